// The pieces of eyebrow and eyelash template placement that stand on their own: finding the
// template's marker pixels and the column table of a quadratic curve.
#pragma once

#include "image/types.h"

#include <vector>

class TKIVLayer;

// Marker colours of the templates' fully opaque marker pixels, as red, green and blue.
inline constexpr Byte AnchorMarkerColour[3] = {0, 255, 0};
inline constexpr Byte EndMarkerColour[3] = {255, 0, 0};
inline constexpr Byte CurveMarkerColour[3] = {0, 0, 255};

// Marker positions in the template's plane coordinates.
struct TTemplateMarkers {
    TPoint Anchor;
    TPoint End;
    TPoint Curve;
    bool HasAnchor = false;
    bool HasEnd = false;
    bool HasCurve = false;
};

// Scans column by column, rows inner; where a colour occurs more than once the last one found
// counts. A template without a curve marker gets the anchor's position as its curve, so that its
// curve lies on the baseline. A template without an alpha plane has no markers.
TTemplateMarkers FindTemplateMarkers(const TKIVLayer& Template);

// The row of the quadratic Bezier curve from Left to Right (Right.X >= Left.X) with the control
// point, per integer column Left.X .. Right.X: the curve is sampled at Samples even steps of its
// parameter and joined by straight lines, and columns the samples never cross stay 0.
std::vector<float> BezierColumnTable(TPoint Left, TPoint Control, TPoint Right, int32_t Samples);
