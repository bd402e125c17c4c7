// Marker search and curve tables for placing eyebrow and eyelash templates.
#include "image/EyebrowTemplate.h"

#include "image/kivElement.h"

namespace
{

bool IsMarker(const Byte Colour[3], Byte R, Byte G, Byte B)
{
    return R == Colour[0] && G == Colour[1] && B == Colour[2];
}

} // namespace

TTemplateMarkers FindTemplateMarkers(const TKIVLayer& Template)
{
    TTemplateMarkers markers;
    if (!Template.FAlpha)
        return markers;
    const TPixelArray& alpha = Template.FAlpha->FPixels;
    const TPixelArray& red = Template.FRed->FPixels;
    const TPixelArray& green = Template.FGreen->FPixels;
    const TPixelArray& blue = Template.FBlue->FPixels;
    for (int32_t x = 0; x < alpha.Width(); ++x)
        for (int32_t y = 0; y < alpha.Height(); ++y) {
            // Only fully opaque pixels can be markers; a pixel of a marker colour at any lower
            // alpha is ignored.
            if (alpha(x, y) != 255)
                continue;
            const Byte r = red(x, y), g = green(x, y), b = blue(x, y);
            if (IsMarker(AnchorMarkerColour, r, g, b)) {
                markers.Anchor = {x, y};
                markers.HasAnchor = true;
            } else if (IsMarker(EndMarkerColour, r, g, b)) {
                markers.End = {x, y};
                markers.HasEnd = true;
            } else if (IsMarker(CurveMarkerColour, r, g, b)) {
                markers.Curve = {x, y};
                markers.HasCurve = true;
            }
        }
    if (!markers.HasCurve)
        markers.Curve = markers.Anchor;
    return markers;
}

std::vector<float> BezierColumnTable(TPoint Left, TPoint Control, TPoint Right, int32_t Samples)
{
    const int32_t L = Right.X - Left.X;
    // One entry per column from Left.X to Right.X; a Right lying left of Left still gets a single
    // entry.
    std::vector<float> table(size_t(std::max(L, 0)) + 1, 0.0f);
    const long double x0 = Left.X, y0 = Left.Y, x1 = Control.X, y1 = Control.Y, x2 = Right.X, y2 = Right.Y;
    long double px = x0, py = y0;
    for (int32_t j = 1; j <= Samples; ++j) {
        const long double t = (long double)j / Samples;
        // The quadratic Bezier written as t((P0 + P2 - 2P1)t + 2(P1 - P0)) + P0; with Left (0,0),
        // Control (5,10), Right (10,0) and t = 0.5 it gives (5, 5).
        const long double x = t * ((x0 + x2 - 2 * x1) * t + 2 * (x1 - x0)) + x0;
        const long double y = t * ((y0 + y2 - 2 * y1) * t + 2 * (y1 - y0)) + y0;
        const int64_t from = int64_t(px), to = int64_t(x);
        // Columns are written only where the truncated x changes, which also keeps x - px nonzero
        // for the slope.
        if (from != to) {
            const long double slope = (y - py) / (x - px);
            // Only columns of the table are written, so a curve that swings far out costs nothing.
            for (int64_t i = std::max<int64_t>(from, Left.X); i <= std::min<int64_t>(to, Right.X); ++i)
                table[size_t(i - Left.X)] = float(py + (i - px) * slope);
        }
        // Each segment starts where the last one ended, so the joined lines leave no gaps.
        px = x;
        py = y;
    }
    return table;
}
