// RGB to HSV written inline, for a loop that must not call out: a call from a loop keeps the loop's
// floating-point values in memory rather than in registers. RGBToHSV in common.h is this function.
#pragma once

#include <algorithm>

// H in degrees [0, 360), S and V in [0, 1], from R, G, B in [0, 255].
[[gnu::always_inline]] inline void RGBToHSVInline(double R, double G, double B, double& H, double& S,
                                                  double& V)
{
    const double mx = std::max({R, G, B});
    const double mn = std::min({R, G, B});
    V = mx / 255;
    S = mx == 0 ? 0 : (mx - mn) / mx;
    if (S == 0) {
        H = 0;
        return;
    }
    const double d = mx - mn;
    if (R == mx)
        H = 60 * (G - B) / d;
    else if (G == mx)
        H = 60 * (B - R) / d + 120;
    else
        H = 60 * (R - G) / d + 240;
    if (H < 0)
        H += 360;
}
