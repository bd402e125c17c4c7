// Colour-balance tables: the face-colour spread over the tonal ranges, the per-range channel offsets
// and their level tables.
#include "image/ColorBalance.h"

#include <cmath>
#include <limits>

namespace
{

// Round of an extended value, halves to even, without first narrowing it to a double.
int32_t RoundExtended(long double Value)
{
    // This relies on the default rounding mode: 0.5 gives 0, 1.5 gives 2 and -2.5 gives -2.
    return int32_t(std::nearbyint(Value));
}

// The sum is clamped before narrowing, so a slider of 120 plus a share of 20 gives 127 rather than
// wrapping to a negative value.
int8_t SaturateShortInt(int32_t Value)
{
    return int8_t(
        std::clamp<int32_t>(Value, std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max()));
}

// The broad range leaves the deep shadows alone and reaches full weight toward white.
std::array<double, 256> MakeBroadRangeWeights()
{
    // Levels below 25 keep weight 0. middle is 115, so the curve's scale is 90: level 115 weighs 1
    // - e^-2, about 0.865, and level 255 weighs almost exactly 1.
    constexpr int32_t low = 25;
    constexpr int32_t middle = (255 - low) / 2;
    std::array<double, 256> weights{};
    for (int32_t level = low; level < 256; ++level) {
        const long double offset = level - low;
        weights[size_t(level)] =
            double(1.0L - std::exp(-2.0L * offset * offset / ((long double)(middle - low) * (middle - low))));
    }
    return weights;
}

// The curve is built once at static initialization, and RangeWeights hands out references to it.
const std::array<double, 256> BroadRangeWeights = MakeBroadRangeWeights();

// How strongly a face-colour correction pulls on each range.
constexpr long double RangeFactors[ToneRangeCount] = {1.0L, 0.7L, 0.5L, 1.0L};

const std::array<double, 256>& RangeWeights(int32_t Range)
{
    // Range 0 selects the computed curve, and ranges 1..3 select entries 0..2 of ToneRangeWeights.
    return Range == 0 ? BroadRangeWeights : ToneRangeWeights[size_t(Range - 1)];
}

// Cyan, magenta and yellow are the absence of red, green and blue: lifting a range toward one of them
// lifts the two other channels instead, so that corrections here never darken.
void LiftOnly(int32_t C, int32_t M, int32_t Y, int32_t& DR, int32_t& DG, int32_t& DB)
{
    // With C = 10, R rises by 10. With C = -10 (toward cyan), G and B each rise by 10 and R stays
    // as it is.
    if (C > 0)
        DR += C;
    else {
        DG -= C;
        DB -= C;
    }
    if (M > 0)
        DG += M;
    else {
        DR -= M;
        DB -= M;
    }
    if (Y > 0)
        DB += Y;
    else {
        DR -= Y;
        DG -= Y;
    }
}

} // namespace

double ToneRangeWeightAt(TToneRange Range, Byte Level)
{
    return RangeWeights(Range)[Level];
}

void SpreadFaceDelta(TToneSliders& CyanRed, TToneSliders& MagentaGreen, TToneSliders& YellowBlue,
                     int8_t DeltaR, int8_t DeltaG, int8_t DeltaB, Byte TargetLevel)
{
    // Each range's share is its factor times its weight at TargetLevel. Dividing by the sum makes
    // the shares of a delta add up to that delta before rounding. With shares 0.5 and 0.35, a
    // DeltaR of 17 gives 10 and 7.
    long double shares[ToneRangeCount];
    long double sum = 0;
    for (int32_t j = 0; j < ToneRangeCount; ++j) {
        shares[j] = RangeFactors[j] * RangeWeights(j)[TargetLevel];
        sum += shares[j];
    }
    if (sum == 0)
        return;
    for (size_t j = 0; j < ToneRangeCount; ++j) {
        CyanRed[j] = SaturateShortInt(CyanRed[j] + RoundExtended(shares[j] * DeltaR / sum));
        MagentaGreen[j] = SaturateShortInt(MagentaGreen[j] + RoundExtended(shares[j] * DeltaG / sum));
        YellowBlue[j] = SaturateShortInt(YellowBlue[j] + RoundExtended(shares[j] * DeltaB / sum));
    }
}

TRangeOffsets RangeOffsets(const TToneSliders& CyanRed, const TToneSliders& MagentaGreen,
                           const TToneSliders& YellowBlue, bool PreserveLuminosity)
{
    TRangeOffsets d;
    if (PreserveLuminosity) {
        for (size_t j = 0; j < ToneRangeCount; ++j) {
            const int32_t c = CyanRed[j], m = MagentaGreen[j], y = YellowBlue[j];
            // The slider's own part is truncated toward zero, while the cross part is rounded. For
            // c = 10 and m = y = 0 this gives R = 8, G = -4 and B = -4.
            d.R[j] = int32_t(0.8L * c) - RoundExtended(0.4L * m + 0.4L * y);
            d.G[j] = int32_t(0.8L * m) - RoundExtended(0.4L * c + 0.4L * y);
            d.B[j] = int32_t(0.8L * y) - RoundExtended(0.4L * c + 0.4L * m);
        }
        return d;
    }

    LiftOnly(CyanRed[0], MagentaGreen[0], YellowBlue[0], d.R[0], d.G[0], d.B[0]);

    const int32_t c1 = CyanRed[1], m1 = MagentaGreen[1], y1 = YellowBlue[1];
    LiftOnly(c1, m1, y1, d.R[1], d.G[1], d.B[1]);
    // For c1 = -18, the highlights' G and B rise by 18, and these lines lower the shadows' G and B
    // by 2.
    if (c1 <= 0) {
        d.G[3] += RoundExtended(c1 / 9.0L);
        d.B[3] += RoundExtended(c1 / 9.0L);
    }
    if (m1 <= 0) {
        d.R[3] += RoundExtended(m1 / 9.0L);
        d.B[3] += RoundExtended(m1 / 9.0L);
    }
    if (y1 <= 0) {
        d.R[3] += RoundExtended(y1 / 9.0L);
        d.G[3] += RoundExtended(y1 / 9.0L);
    }

    const int32_t c2 = CyanRed[2], m2 = MagentaGreen[2], y2 = YellowBlue[2];
    // The midtones use the same 0.8/0.4 mix in both modes, but here the whole expression is
    // rounded once.
    d.R[2] = RoundExtended(0.8L * c2 - 0.4L * m2 - 0.4L * y2);
    d.G[2] = RoundExtended(0.8L * m2 - 0.4L * c2 - 0.4L * y2);
    d.B[2] = RoundExtended(0.8L * y2 - 0.4L * m2 - 0.4L * c2);

    // The shadows only lower channels; a correction away from cyan, magenta or yellow lowers the
    // two other channels and lifts them a ninth as much in the highlights.
    const int32_t c3 = CyanRed[3], m3 = MagentaGreen[3], y3 = YellowBlue[3];
    // For c3 = -9, the shadows' R drops by 9. For c3 = 18, the shadows' G and B drop by 18 and the
    // highlights' G and B rise by 2.
    if (c3 < 0)
        d.R[3] += c3;
    else {
        d.G[3] -= c3;
        d.B[3] -= c3;
        d.G[1] += RoundExtended(c3 / 9.0L);
        d.B[1] += RoundExtended(c3 / 9.0L);
    }
    if (m3 < 0)
        d.G[3] += m3;
    else {
        d.R[3] -= m3;
        d.B[3] -= m3;
        d.R[1] += RoundExtended(m3 / 9.0L);
        d.B[1] += RoundExtended(m3 / 9.0L);
    }
    if (y3 < 0)
        d.B[3] += y3;
    else {
        d.R[3] -= y3;
        d.G[3] -= y3;
        d.R[1] += RoundExtended(y3 / 9.0L);
        d.G[1] += RoundExtended(y3 / 9.0L);
    }
    return d;
}

TToneOffsetTables ToneOffsetTables(const TRangeOffsets& Offsets)
{
    TToneOffsetTables tables;
    for (size_t j = 0; j < ToneRangeCount; ++j) {
        const std::array<double, 256>& weights = RangeWeights(int32_t(j));
        for (size_t level = 0; level < 256; ++level) {
            const long double w = weights[level];
            // An offset of 20 at weight 0.865 gives 17.3, which rounds to 17.
            tables.R[j][level] = RoundExtended(Offsets.R[j] * w);
            tables.G[j][level] = RoundExtended(Offsets.G[j] * w);
            tables.B[j][level] = RoundExtended(Offsets.B[j] * w);
        }
    }
    return tables;
}

TToneOffsetTables BuildColorBalanceTables(TToneSliders CyanRed, TToneSliders MagentaGreen,
                                          TToneSliders YellowBlue, int8_t DeltaR, int8_t DeltaG,
                                          int8_t DeltaB, Byte TargetLevel, bool PreserveLuminosity)
{
    // The sliders arrive by value, so the face-colour spread changes only these copies.
    SpreadFaceDelta(CyanRed, MagentaGreen, YellowBlue, DeltaR, DeltaG, DeltaB, TargetLevel);
    return ToneOffsetTables(RangeOffsets(CyanRed, MagentaGreen, YellowBlue, PreserveLuminosity));
}

std::array<Byte, 256> BalancedLevels(const TLevelOffsets& Offsets)
{
    std::array<Byte, 256> levels{};
    for (size_t level = 0; level < 256; ++level) {
        // The four range offsets are summed before a single clamp. Level 250 with offsets 10 and
        // -8 gives 252, rather than saturating at 255 partway through.
        int32_t value = int32_t(level);
        for (size_t j = 0; j < ToneRangeCount; ++j)
            value += Offsets[j][level];
        levels[level] = Byte(ClampByte(value));
    }
    return levels;
}
