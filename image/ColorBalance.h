// The offset tables of the colour balance: per tonal range and channel, how far each level moves.
// The layer operation and the batch preview both build their tables here, so the two agree.
#pragma once

#include "image/types.h"

#include <array>
#include <cstdint>

// One slider value per tonal range: broad, highlights, midtones, shadows.
using TToneSliders = std::array<int8_t, 4>;
inline constexpr int32_t ToneRangeCount = 4;

// The weight of a level in a range 0 .. 3: the broad range's computed curve for range 0, the
// measured highlights, midtones and shadows curves for ranges 1 .. 3.
double ToneRangeWeightAt(int32_t Range, Byte Level);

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

// Rescales a balanced pixel (R, G, B) to the luminance of its old colour (R0, G0, B0), pulling it
// toward grey of that luminance as far as needed to fit in 0..255; a balanced pixel of luminance 0
// becomes black.
void KeepLuminosity(Byte R0, Byte G0, Byte B0, Byte& R, Byte& G, Byte& B);
