// The colour model conversions of the per-pixel HSL rules, several pixels at a time: the scalar
// RGBToHSL and HSLToRGB in their very operations in double precision (no fused multiply-adds, which
// would round differently), their branches turned into selects. Written with the compiler's vector
// types and their operators, so that one text builds for whichever vector level the calling loop is
// built for; V is a vector of doubles (__m256d, __m512d). Vectors go by reference, never by value,
// since these functions carry no vector level of their own.
#pragma once

#include "image/VectorDispatch.h"

namespace HslLanes
{

// RGBToHSL of fractions R, G, B. Maxima and minima select as the max and min instructions do, the
// first operand where it is the greater (the lesser).
template <class V> VISTREL_INLINE void RgbToHsl(const V& R, const V& G, const V& B, V& H, V& S, V& L)
{
    const V zero{};
    const V greenBlueMax = G > B ? G : B, greenBlueMin = G < B ? G : B;
    const V mx = R > greenBlueMax ? R : greenBlueMax, mn = R < greenBlueMin ? R : greenBlueMin;
    const V sum = mx + mn;
    L = sum / 2;
    const auto grey = mx == mn;
    const V d = mx - mn;
    const V s = d / (L < 0.5 ? sum : (2 - mx) - mn);
    // Red first, then green: the inner select only counts where red is not the maximum. (Masks
    // combined by bit operations would leave the compiler's 512-bit build to lane-by-lane code.)
    const auto redMax = R == mx, greenMax = G == mx;
    const V numerator = redMax ? G - B : (greenMax ? B - R : R - G);
    const V offset = redMax ? zero : (greenMax ? zero + 2 : zero + 4);
    // Adding 0 changes nothing: a difference of equal values is +0, never -0.
    V h = (numerator / d + offset) / 6;
    h = h < 0 ? h + 1 : h;
    H = grey ? zero : h;
    S = grey ? zero : s;
}

// HueToChannel; the last case that holds is applied first, so that the first one wins.
template <class V> VISTREL_INLINE void HueToChannel(const V& P, const V& Q, const V& Hue, V& Channel)
{
    V t = Hue < 0 ? Hue + 1 : Hue;
    t = t > 1 ? t - 1 : t;
    const V k = 6 * t;
    const V span = Q - P;
    V v = k < 4 ? P + span * (4 - k) : P;
    v = t < 0.5 ? Q : v;
    Channel = k < 1 ? P + span * k : v;
}

// HSLToRGB to fractions R, G, B.
template <class V> VISTREL_INLINE void HslToRgb(const V& H, const V& S, const V& L, V& R, V& G, V& B)
{
    const V q = L > 0.5 ? (L + S) - L * S : L * (1 + S);
    const V p = 2 * L - q;
    const auto flat = S == 0;
    const V third = V{} + 1.0 / 3.0;
    HueToChannel(p, q, H + third, R);
    HueToChannel(p, q, H, G);
    HueToChannel(p, q, H - third, B);
    R = flat ? L : R;
    G = flat ? L : G;
    B = flat ? L : B;
}

} // namespace HslLanes
