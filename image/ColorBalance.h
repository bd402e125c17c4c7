// The offset tables of the colour balance: per tonal range and channel, how far each level moves.
// The layer operation and the batch preview both build their tables here, so the two agree.
#pragma once

#include "image/common.h"
#include "image/types.h"

#include <algorithm>
#include <array>
#include <cstdint>

// One slider value per tonal range: broad, highlights, midtones, shadows.
using TToneSliders = std::array<int8_t, 4>;
inline constexpr int32_t ToneRangeCount = 4;

// The weight of a level in a range 0 .. 3: the broad range's computed curve for range 0, the
// measured highlights, midtones and shadows curves for ranges 1 .. 3.
double ToneRangeWeightAt(TToneRange Range, Byte Level);

// Spreads a face-colour correction over the four ranges by the ranges' weights at TargetLevel and
// adds each share to the sliders. A sum beyond a signed byte saturates; a level at which every
// range weighs 0 leaves the sliders as they are.
void SpreadFaceDelta(TToneSliders& CyanRed, TToneSliders& MagentaGreen, TToneSliders& YellowBlue,
                     int8_t DeltaR, int8_t DeltaG, int8_t DeltaB, Byte TargetLevel);

// The full-weight offset of each channel in each range. Without luminance keeping, corrections of
// the broad range and the highlights only lift channels and those of the shadows only lower them;
// highlight corrections toward cyan, magenta or yellow and shadow corrections away from them also
// move the opposite end by a ninth.
struct TRangeOffsets {
    std::array<int32_t, ToneRangeCount> R{};
    std::array<int32_t, ToneRangeCount> G{};
    std::array<int32_t, ToneRangeCount> B{};
};
TRangeOffsets RangeOffsets(const TToneSliders& CyanRed, const TToneSliders& MagentaGreen,
                           const TToneSliders& YellowBlue, bool PreserveLuminosity);

// Offsets[range][level] = Round(offset of the range x the range's weight at the level), per channel.
using TLevelOffsets = std::array<std::array<int32_t, 256>, ToneRangeCount>;
struct TToneOffsetTables {
    TLevelOffsets R{};
    TLevelOffsets G{};
    TLevelOffsets B{};
};
TToneOffsetTables ToneOffsetTables(const TRangeOffsets& Offsets);

// The face-colour spread, the range offsets and their level tables in one go, from the arguments
// of the layer's colour balance.
TToneOffsetTables BuildColorBalanceTables(TToneSliders CyanRed, TToneSliders MagentaGreen,
                                          TToneSliders YellowBlue, int8_t DeltaR, int8_t DeltaG,
                                          int8_t DeltaB, Byte TargetLevel, bool PreserveLuminosity);

// The level a channel byte moves to: its own value plus its four range offsets, clamped to 0..255.
std::array<Byte, 256> BalancedLevels(const TLevelOffsets& Offsets);

// The luminance rescale runs once per pixel, so it is defined here where the layer's loop can
// inline it.
namespace ColorBalanceDetail
{
// Tolerance of the truncation after the luminance rescale. Its exact results are fractions whose
// denominators stay below 2.6e8, so one that is not a whole number lies at least 3.9e-9 from one,
// while the rounding errors of the double arithmetic stay below 2e-10. Truncating with this
// tolerance gives the exact result, so a colour the balance leaves alone keeps its bytes instead of
// losing a level to a quotient that comes out a hair below a whole number.
inline constexpr double TruncTolerance = 1e-9;

inline int32_t TruncExact(double Value)
{
    return ClampByte(Trunc(Value + TruncTolerance));
}

inline double Luma(int32_t R, int32_t G, int32_t B)
{
    return 0.299 * R + 0.587 * G + 0.114 * B;
}

} // namespace ColorBalanceDetail

// Rescales a balanced pixel (R, G, B) to the luminance of its old colour (R0, G0, B0), pulling it
// toward grey of that luminance as far as needed to fit in 0..255; a balanced pixel of luminance 0
// becomes black.
inline void KeepLuminosity(Byte R0, Byte G0, Byte B0, Byte& R, Byte& G, Byte& B)
{
    const double y0 = ColorBalanceDetail::Luma(R0, G0, B0);
    const double y1 = ColorBalanceDetail::Luma(R, G, B);
    if (y1 <= 0) {
        R = G = B = 0;
        return;
    }
    const double ratio = y0 / y1;
    double v[3] = {R * ratio, G * ratio, B * ratio};
    double q = 1.0;
    for (const double value : v)
        if (value > 255)
            q = std::min(q, (255 - y0) / (value - y0));
    for (double& value : v)
        value = value * q + (1 - q) * y0;
    R = Byte(ColorBalanceDetail::TruncExact(v[0]));
    G = Byte(ColorBalanceDetail::TruncExact(v[1]));
    B = Byte(ColorBalanceDetail::TruncExact(v[2]));
}
