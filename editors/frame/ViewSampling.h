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
#include <utility>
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

// One canvas row of the drawn part as SampleRowsIntoView hands it: per canvas pixel i the picture
// columns Columns[c][i] (first, last, middle of its span) and the picture rows Rows[r] of the row, to
// be combined in ViewSampleOrder's first Points pairs.
struct TViewRowSamples {
    std::array<const int32_t*, 3> Columns;
    std::array<int32_t, 3> Rows;
    int32_t Count = 0;
    int32_t Points = 1;
    int32_t Column(int32_t Point, int32_t I) const
    {
        return Columns[size_t(ViewSampleOrder[size_t(Point)][0])][size_t(I)];
    }
    int32_t Row(int32_t Point) const { return Rows[size_t(ViewSampleOrder[size_t(Point)][1])]; }
};

// The walk of SampleLayerIntoView for any picture of Width x Height, a canvas row at a time:
// SampleRow(Samples, Out) writes B, G, R and A bytes of Samples.Count canvas pixels from Out on, so
// that a sampler can look up its rows once per canvas row. Rows are drawn in parallel, so SampleRow
// must only read shared state.
template <class TSampleRow>
void SampleRowsIntoView(QImage& Image, int32_t Width, int32_t Height, int32_t Zoom, TPoint Origin,
                        const TRect& Rect, bool Smooth, Byte OutsideGrey, bool UseCMS,
                        const TSampleRow& SampleRow)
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
        WalkViewRows(Image, rect, drawn, grey, First, Last, [&](int32_t y, uint32_t* row) {
            TViewRowSamples samples{{columns[0].data(), columns[1].data(), columns[2].data()},
                                    ViewSpan(int64_t(y) - Origin.Y, Zoom),
                                    drawn.Width(),
                                    points};
            for (int32_t& v : samples.Rows)
                v = std::clamp(v, 0, std::max(Height - 1, 0));
            SampleRow(std::as_const(samples), reinterpret_cast<Byte*>(row + drawn.Left));
            if (UseCMS && CMSEngine)
                CMSEngine->DoTransform(row + drawn.Left, row + drawn.Left, drawn.Width());
        });
    });
}

// As SampleRowsIntoView, a canvas pixel at a time: Sample(Points, Count, Out) writes the canvas pixel's
// B, G, R and A bytes at Out from its Count picture points (Points[0] the nearest).
template <class TSample>
void SampleIntoView(QImage& Image, int32_t Width, int32_t Height, int32_t Zoom, TPoint Origin,
                    const TRect& Rect, bool Smooth, Byte OutsideGrey, bool UseCMS, const TSample& Sample)
{
    SampleRowsIntoView(Image, Width, Height, Zoom, Origin, Rect, Smooth, OutsideGrey, UseCMS,
                       [&](const TViewRowSamples& Samples, Byte* Out) {
                           std::array<TPoint, 8> at;
                           for (int32_t i = 0; i < Samples.Count; ++i, Out += 4) {
                               for (int32_t p = 0; p < Samples.Points; ++p)
                                   at[size_t(p)] = {Samples.Column(p, i), Samples.Row(p)};
                               Sample(at.data(), Samples.Points, Out);
                           }
                       });
}
