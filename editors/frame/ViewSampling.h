// The editors' sampling of a picture into a view: nearest at 100 % and above, and below it 4 points
// (from 50 %) or 8 points per canvas pixel when smoothing is asked, grey outside the picture, each row
// through the display transform.
#pragma once

#include "image/Parallel.h"
#include "image/common.h"
#include "image/types.h"
#include "platform/widgets/ZoomView.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class TKIVLayer;

// The first, last and middle picture position that canvas pixel Distance (from the picture's origin)
// covers at Zoom, as exact quotients.
std::array<int32_t, 3> ViewSpan(int64_t Distance, int32_t Zoom);
// Points per canvas pixel: 1, 4 or 8.
int32_t ViewSamplePoints(int32_t Zoom, bool Smooth);

// Draws canvas rectangle Rect of Image (Format_RGB32) from Layer's colour planes.
void SampleLayerIntoView(QImage& Image, const TKIVLayer& Layer, int32_t Zoom, TPoint Origin,
                         const TRect& Rect, bool Smooth, Byte OutsideGrey, bool UseCMS);

// The sample points of a canvas pixel as (column, row) of its span: the first is the nearest pixel,
// the first four the corners, all eight add the edge midpoints.
inline constexpr std::array<std::array<int32_t, 2>, 8> ViewSampleOrder = {
    {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {2, 0}, {1, 2}, {2, 1}}};

// The walk of SampleLayerIntoView for any picture of Width x Height: Sample(Points, Count, Out) writes
// the canvas pixel's B, G, R and A bytes at Out from its Count picture points (Points[0] the nearest).
// Rows are drawn in parallel, so Sample must only read shared state.
template <class TSample>
void SampleIntoView(QImage& Image, int32_t Width, int32_t Height, int32_t Zoom, TPoint Origin,
                    const TRect& Rect, bool Smooth, Byte OutsideGrey, bool UseCMS, const TSample& Sample)
{
    Zoom = std::max(Zoom, 1);
    const TRect rect = IntersectRect(Rect, {0, 0, Image.width(), Image.height()});
    if (rect.IsEmpty())
        return;
    const TRect area{Origin.X, Origin.Y, Origin.X + int32_t(int64_t(Width) * Zoom / 100),
                     Origin.Y + int32_t(int64_t(Height) * Zoom / 100)};
    const TRect drawn = IntersectRect(area, rect);
    const int32_t points = ViewSamplePoints(Zoom, Smooth);
    // Picture columns of each sample set, per canvas column of the drawn part.
    std::array<std::vector<int32_t>, 3> columns;
    for (auto& column : columns)
        column.resize(size_t(std::max(drawn.Width(), 0)));
    for (int32_t i = 0; i < drawn.Width(); ++i) {
        const auto span = ViewSpan(int64_t(drawn.Left + i) - Origin.X, Zoom);
        for (size_t s = 0; s < 3; ++s)
            columns[s][size_t(i)] = std::clamp(span[s], 0, std::max(Width - 1, 0));
    }
    const uint32_t grey = 0xFF000000u | (0x010101u * OutsideGrey);
    ParallelRows(rect.Top, rect.Bottom, [&](int32_t First, int32_t Last) {
        std::array<TPoint, 8> at;
        WalkViewRows(Image, rect, drawn, grey, First, Last, [&](int32_t y, uint32_t* row) {
            auto span = ViewSpan(int64_t(y) - Origin.Y, Zoom);
            for (int32_t& v : span)
                v = std::clamp(v, 0, std::max(Height - 1, 0));
            Byte* out = reinterpret_cast<Byte*>(row + drawn.Left);
            for (int32_t i = 0; i < drawn.Width(); ++i, out += 4) {
                for (int32_t p = 0; p < points; ++p)
                    at[size_t(p)] = {columns[size_t(ViewSampleOrder[size_t(p)][0])][size_t(i)],
                                     span[size_t(ViewSampleOrder[size_t(p)][1])]};
                Sample(at.data(), points, out);
            }
            if (UseCMS && CMSEngine)
                CMSEngine->DoTransform(row + drawn.Left, row + drawn.Left, drawn.Width());
        });
    });
}
