// The jacket editor's view: the jacket composited over the portrait (a checkerboard where neither
// covers), sampled at the view's zoom, and the same with the jacket seen through a pending transform.
#include "editors/FrmAddJacket.h"

#include "editors/frame/ViewSampling.h"
#include "image/Parallel.h"
#include "image/common.h"

#include <QImage>

#include <algorithm>
#include <vector>

namespace
{

// The picture rows or columns a canvas pixel samples: first, last and middle, within the picture; at
// a coarse level only the first, with its lowest Coarse bits cleared.
std::array<int32_t, 3> Span(int64_t Distance, int32_t Zoom, int32_t Size, int32_t Coarse)
{
    std::array<int32_t, 3> span = ViewSpan(Distance, Zoom);
    if (Coarse > 0)
        span[0] &= ~((1 << Coarse) - 1);
    for (int32_t& v : span)
        v = std::clamp(v, 0, std::max(Size - 1, 0));
    return span;
}

// The sample points of a canvas pixel as (column, row) indices into the spans: the first is the
// nearest pixel, the first four the corners, all eight add the edge midpoints.
constexpr std::array<std::array<int32_t, 2>, 8> SamplePoints = {
    {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {2, 0}, {1, 2}, {2, 1}}};

} // namespace

void TFrmAddJackets::RenderView(QImage& Image, int32_t Zoom, bool, bool, bool, const TRect& Rect,
                                TPoint Origin)
{
    if (!FWorking) {
        View().FillOutside(Image, Rect);
        return;
    }
    TAffineMap map;
    const bool transformed = FTransform.Active && FJacket && FShowComposite && FShowEdited &&
                             ContentMap(FTransform.Frame.P, LayerContentCorners(*FJacket), map);
    if (transformed)
        map = TAffineMap{1, 0, -double(FJacket->FLeft), 0, 1, -double(FJacket->FTop)}.After(map);
    RenderComposite(Image, Rect, Zoom, Origin, transformed ? &map : nullptr,
                    transformed ? FPreviewCoarse : 0);
}

void TFrmAddJackets::RenderComposite(QImage& Image, const TRect& Rect, int32_t Zoom, TPoint Origin,
                                     const TAffineMap* JacketMap, int32_t Coarse, bool UseCMS)
{
    Zoom = std::max(Zoom, 1);
    const TRect rect = IntersectRect(Rect, {0, 0, Image.width(), Image.height()});
    if (rect.IsEmpty())
        return;
    const int32_t width = FWorking->FWidth, height = FWorking->FHeight;
    const TRect area{Origin.X, Origin.Y, Origin.X + int32_t(int64_t(width) * Zoom / 100),
                     Origin.Y + int32_t(int64_t(height) * Zoom / 100)};
    const TRect drawn = IntersectRect(area, rect);
    const int32_t points = Coarse > 0 ? 1 : ViewSamplePoints(Zoom, true);
    const int32_t shift = points == 8 ? 3 : (points == 4 ? 2 : 0);
    std::array<std::vector<int32_t>, 3> columns;
    for (auto& column : columns)
        column.resize(size_t(std::max(drawn.Width(), 0)));
    for (int32_t i = 0; i < drawn.Width(); ++i) {
        const auto span = Span(int64_t(drawn.Left + i) - Origin.X, Zoom, width, Coarse);
        for (size_t s = 0; s < 3; ++s)
            columns[s][size_t(i)] = span[s];
    }
    const int32_t cell = std::max(Round(800.0 / Zoom + 0.5), 1);
    // "Original" held: the portrait as it was handed over, without the jacket.
    const bool showComposite = FShowComposite && FShowEdited;
    const TKIVLayer& portrait = showComposite ? *FWorking : *FSource;
    const TKIVLayer* jacket = showComposite ? FJacket.get() : nullptr;
    const uint32_t grey = 0xFF000000u | (0x010101u * View().Config().OutsideGrey);

    // One composite pixel: the jacket by its alpha, the portrait by its alpha under what is left, and
    // the checkerboard under both.
    const auto composite = [&](int32_t X, int32_t Y, int32_t& R, int32_t& G, int32_t& B) {
        const int32_t pr = portrait.FRed->Row(Y)[X], pg = portrait.FGreen->Row(Y)[X],
                      pb = portrait.FBlue->Row(Y)[X];
        if (!showComposite) {
            R += pr;
            G += pg;
            B += pb;
            return;
        }
        int32_t a = 0, jr = 0, jg = 0, jb = 0;
        if (jacket) {
            int64_t lx, ly;
            if (JacketMap) {
                const TPointF p = JacketMap->Map({X + 0.5, Y + 0.5});
                lx = int64_t(std::floor(p.X));
                ly = int64_t(std::floor(p.Y));
            } else {
                lx = int64_t(X) - jacket->FLeft;
                ly = int64_t(Y) - jacket->FTop;
            }
            if (uint64_t(lx) < uint64_t(jacket->FWidth) && uint64_t(ly) < uint64_t(jacket->FHeight)) {
                const size_t x = size_t(lx);
                a = jacket->FAlpha ? jacket->FAlpha->Row(int32_t(ly))[x] : 255;
                jr = jacket->FRed->Row(int32_t(ly))[x];
                jg = jacket->FGreen->Row(int32_t(ly))[x];
                jb = jacket->FBlue->Row(int32_t(ly))[x];
            }
        }
        const int32_t rest = 255 - a;
        const int32_t pa = portrait.FAlpha ? portrait.FAlpha->Row(Y)[X] : 255;
        const int32_t w = rest * pa / 255;
        const int32_t remainder = rest - w;
        const int32_t level = ((X / cell) & 1) == ((Y / cell) & 1) ? 255 : 180;
        R += (a * jr + w * pr + remainder * level + 127) / 255;
        G += (a * jg + w * pg + remainder * level + 127) / 255;
        B += (a * jb + w * pb + remainder * level + 127) / 255;
    };

    ParallelRows(rect.Top, rect.Bottom, [&](int32_t First, int32_t Last) {
        int32_t previousRow = -1;
        WalkViewRows(Image, rect, drawn, grey, First, Last, [&](int32_t y, uint32_t* row) {
            const auto span = Span(int64_t(y) - Origin.Y, Zoom, height, Coarse);
            uint32_t* out = row + drawn.Left;
            // A coarse preview repeats what it has already drawn for the same picture row or column.
            if (Coarse > 0 && previousRow == span[0] && y > First) {
                const uint32_t* above =
                    reinterpret_cast<const uint32_t*>(Image.constScanLine(y - 1)) + drawn.Left;
                std::copy(above, above + drawn.Width(), out);
                return;
            }
            previousRow = span[0];
            int32_t previousColumn = -1;
            uint32_t previousPixel = 0;
            for (int32_t i = 0; i < drawn.Width(); ++i) {
                if (Coarse > 0 && columns[0][size_t(i)] == previousColumn) {
                    out[i] = previousPixel;
                    continue;
                }
                int32_t r = 0, g = 0, b = 0;
                for (int32_t p = 0; p < points; ++p)
                    composite(columns[size_t(SamplePoints[size_t(p)][0])][size_t(i)],
                              span[size_t(SamplePoints[size_t(p)][1])], r, g, b);
                out[i] = 0xFF000000u | uint32_t(r >> shift) << 16 | uint32_t(g >> shift) << 8 |
                         uint32_t(b >> shift);
                previousColumn = columns[0][size_t(i)];
                previousPixel = out[i];
            }
            if (UseCMS && CMSEngine)
                CMSEngine->DoTransform(out, out, drawn.Width());
        });
    });
}
