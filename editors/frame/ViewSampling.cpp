// The editors' view sampling.
#include "editors/frame/ViewSampling.h"

#include "image/Parallel.h"
#include "image/common.h"
#include "image/kivElement.h"

#include <QImage>

#include <algorithm>
#include <vector>

namespace
{

// The sample points of a canvas pixel as (column, row) of the span: the first is the nearest pixel, the
// first four the corners, all eight add the edge midpoints.
constexpr std::array<std::array<int32_t, 2>, 8> SamplePoints = {
    {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {2, 0}, {1, 2}, {2, 1}}};

} // namespace

std::array<int32_t, 3> ViewSpan(int64_t Distance, int32_t Zoom)
{
    const auto at = [&](int64_t D) {
        const int64_t n = D * 100;
        return int32_t(n >= 0 || n % Zoom == 0 ? n / Zoom : n / Zoom - 1);
    };
    const int32_t first = at(Distance);
    const int32_t last = std::max(first, at(Distance + 1) - 1);
    return {first, last, (first + last) >> 1};
}

int32_t ViewSamplePoints(int32_t Zoom, bool Smooth)
{
    if (!Smooth || Zoom >= 100)
        return 1;
    return Zoom >= 50 ? 4 : 8;
}

void SampleLayerIntoView(QImage& Image, const TKIVLayer& Layer, int32_t Zoom, TPoint Origin,
                         const TRect& Rect, bool Smooth, Byte OutsideGrey, bool UseCMS)
{
    Zoom = std::max(Zoom, 1);
    const TRect rect = IntersectRect(Rect, {0, 0, Image.width(), Image.height()});
    if (rect.IsEmpty())
        return;
    const int32_t width = Layer.FWidth, height = Layer.FHeight;
    const TRect area{Origin.X, Origin.Y, Origin.X + int32_t(int64_t(width) * Zoom / 100),
                     Origin.Y + int32_t(int64_t(height) * Zoom / 100)};
    const TRect drawn = IntersectRect(area, rect);
    const int32_t points = ViewSamplePoints(Zoom, Smooth);
    // Picture columns of each sample set, per canvas column of the drawn part.
    std::array<std::vector<int32_t>, 3> columns;
    for (auto& column : columns)
        column.resize(size_t(std::max(drawn.Width(), 0)));
    for (int32_t i = 0; i < drawn.Width(); ++i) {
        const auto span = ViewSpan(int64_t(drawn.Left + i) - Origin.X, Zoom);
        for (size_t s = 0; s < 3; ++s)
            columns[s][size_t(i)] = std::clamp(span[s], 0, std::max(width - 1, 0));
    }
    const uint32_t grey = 0xFF000000u | (0x010101u * OutsideGrey);
    const TChannel& red = *Layer.FRed;
    const TChannel& green = *Layer.FGreen;
    const TChannel& blue = *Layer.FBlue;
    ParallelRows(rect.Top, rect.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(Image.scanLine(y));
            if (drawn.IsEmpty() || y < drawn.Top || y >= drawn.Bottom) {
                std::fill(row + rect.Left, row + rect.Right, grey);
                continue;
            }
            std::fill(row + rect.Left, row + drawn.Left, grey);
            std::fill(row + drawn.Right, row + rect.Right, grey);
            auto span = ViewSpan(int64_t(y) - Origin.Y, Zoom);
            for (int32_t& v : span)
                v = std::clamp(v, 0, std::max(height - 1, 0));
            Byte* out = reinterpret_cast<Byte*>(row + drawn.Left);
            for (int32_t i = 0; i < drawn.Width(); ++i, out += 4) {
                int32_t r = 0, g = 0, b = 0;
                for (int32_t p = 0; p < points; ++p) {
                    const int32_t x = columns[size_t(SamplePoints[size_t(p)][0])][size_t(i)];
                    const int32_t v = span[size_t(SamplePoints[size_t(p)][1])];
                    r += red.GetPixel(x, v);
                    g += green.GetPixel(x, v);
                    b += blue.GetPixel(x, v);
                }
                const int32_t shift = points == 8 ? 3 : (points == 4 ? 2 : 0);
                out[0] = Byte(b >> shift);
                out[1] = Byte(g >> shift);
                out[2] = Byte(r >> shift);
                out[3] = 255;
            }
            if (UseCMS && CMSEngine)
                CMSEngine->DoTransform(row + drawn.Left, row + drawn.Left, drawn.Width());
        }
    });
}
