// The stamps of a brush drawn along a straight segment: the line tool's stroke, and the gap a fast drag
// leaves between two mouse positions far apart.
#pragma once

#include "image/common.h"
#include "image/types.h"

#include <cmath>
#include <cstdlib>

// Walks from From to To one pixel at a time along the longer axis and calls Stamp(X, Y) at each rounded
// point lying farther than Spacing from the point stamped last, which starts as Previous. Returns the
// point stamped last (Previous when the walk stamped none).
template <class TStamp>
TPoint StampAlongSegment(TPoint From, TPoint To, double Spacing, TPoint Previous, TStamp&& Stamp)
{
    const double limit = Spacing * Spacing;
    const auto stampIfFar = [&](int32_t X, int32_t Y) {
        const double dx = double(int64_t(X) - Previous.X), dy = double(int64_t(Y) - Previous.Y);
        if (dx * dx + dy * dy > limit) {
            Previous = {X, Y};
            Stamp(X, Y);
        }
    };
    const int64_t spanX = int64_t(To.X) - From.X, spanY = int64_t(To.Y) - From.Y;
    const int64_t steps = std::max(std::abs(spanX), std::abs(spanY));
    if (steps == 0) {
        stampIfFar(From.X, From.Y);
        return Previous;
    }
    const double sx = double(spanX) / double(steps), sy = double(spanY) / double(steps);
    const double reachX = double(std::abs(spanX)), reachY = double(std::abs(spanY));
    double x = From.X, y = From.Y;
    while (std::fabs(x - From.X) <= reachX && std::fabs(y - From.Y) <= reachY) {
        stampIfFar(Round(x), Round(y));
        x += sx;
        y += sy;
    }
    return Previous;
}
