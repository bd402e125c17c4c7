// The editors' view sampling.
#include "editors/frame/ViewSampling.h"

#include "image/Parallel.h"
#include "image/common.h"
#include "image/kivElement.h"

#include <QImage>

#include <algorithm>
#include <vector>

// Canvas pixel D covers picture positions floor(D*100/Zoom) through floor((D+1)*100/Zoom)-1, never
// fewer than one. At Zoom 50, D=3 gives 12 to 15 with middle 13; at Zoom 200, D=2 and D=3 both
// give 1 to 1.
std::array<int32_t, 3> ViewSpan(int64_t Distance, int32_t Zoom)
{
    const auto at = [&](int64_t D) {
        const int64_t n = D * 100;
        // Floors instead of truncating for negative canvas distances: n=-150 at Zoom 100 divides
        // to -1, then steps down to -2.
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
    const TChannel& red = *Layer.FRed;
    const TChannel& green = *Layer.FGreen;
    const TChannel& blue = *Layer.FBlue;
    SampleIntoView(Image, Layer.FWidth, Layer.FHeight, Zoom, Origin, Rect, Smooth, OutsideGrey, UseCMS,
                   [&](const TPoint* Points, int32_t Count, Byte* Out) {
                       int32_t r = 0, g = 0, b = 0;
                       for (int32_t p = 0; p < Count; ++p) {
                           r += red.GetPixel(Points[p].X, Points[p].Y);
                           g += green.GetPixel(Points[p].X, Points[p].Y);
                           b += blue.GetPixel(Points[p].X, Points[p].Y);
                       }
                       // Turns the channel sums into means by a shift. ViewSamplePoints only
                       // yields 1, 4 or 8, so the shift is 0, 2 or 3.
                       const int32_t shift = Count == 8 ? 3 : (Count == 4 ? 2 : 0);
                       Out[0] = Byte(b >> shift);
                       Out[1] = Byte(g >> shift);
                       Out[2] = Byte(r >> shift);
                       Out[3] = 255;
                   });
}
