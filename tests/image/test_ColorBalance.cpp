// Colour balance: the measured range weights, the face-colour spread, the per-range offsets, the
// luminance-keeping rescale against exact fractions, and the layer operation against a literal
// per-pixel reference on random layers and selections.
#include "image/ColorBalance.h"
#include "image/common.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"
#include "support/fixtures.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>

using fixtures::Copy;
using fixtures::RandomLayer;
using fixtures::SameLayer;

namespace
{

// ---- Weights ------------------------------------------------------------------------------------

TEST(ToneRangeWeights, MatchTheMeasuredLevelsAndPeaks)
{
    // Seventeen sample levels, every sixteenth plus the top level 255, index the columns of each
    // row of measured below.
    const int levels[] = {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 255};
    const double measured[3][17] = {{0.0000, 0.2366, 0.6240, 0.7876, 0.8883, 0.9596, 1.0023, 1.0337, 1.0454,
                                     1.0500, 1.0477, 1.0289, 1.0104, 0.9907, 0.9747, 0.9587, 0.9437},
                                    {0.0000, 0.2485, 0.4510, 0.6218, 0.7600, 0.8634, 0.9219, 0.9618, 0.9522,
                                     0.9288, 0.8819, 0.7984, 0.7047, 0.5684, 0.4143, 0.2351, 0.0000},
                                    {0.0000, 0.4093, 0.8068, 0.9391, 0.9875, 0.9884, 0.9693, 0.9255, 0.8672,
                                     0.7928, 0.6990, 0.6073, 0.4969, 0.3899, 0.2741, 0.1511, 0.0000}};
    // The level where each table peaks, found by position with max_element, which reports the
    // earliest level if two levels tie for the top.
    const int peakLevel[3] = {138, 115, 76};
    const double peak[3] = {1.0553, 0.96826, 0.99589};
    // Each table must meet the measured values within 5e-5, peak at the stated level, be zero at
    // level 0 and never go negative.
    for (int t = 0; t < 3; ++t) {
        for (int i = 0; i < 17; ++i)
            EXPECT_NEAR(ToneRangeWeights[t][levels[i]], measured[t][i], 5e-5)
                << "table " << t << " level " << levels[i];
        const auto top = std::max_element(ToneRangeWeights[t].begin(), ToneRangeWeights[t].end());
        EXPECT_EQ(top - ToneRangeWeights[t].begin(), peakLevel[t]) << "table " << t;
        EXPECT_NEAR(*top, peak[t], 5e-6);
        EXPECT_EQ(ToneRangeWeights[t][0], 0.0);
        for (double w : ToneRangeWeights[t])
            EXPECT_GE(w, 0.0);
        // Range 0 is the broad range, which has no table here, so table t is reached through range
        // t + 1.
        EXPECT_EQ(ToneRangeWeightAt(TToneRange(t + 1), 200), ToneRangeWeights[t][200]);
    }
}

// The broad range is not a table but a curve in the distance of the level above 25.
TEST(ToneRangeWeights, BroadRangeSparesTheDeepShadows)
{
    for (int level = 0; level < 25; ++level)
        EXPECT_EQ(ToneRangeWeightAt(trBroad, Byte(level)), 0.0) << level;
    // At 115 the distance is 90, so the weight is 1 - e^-2, about 0.8647.
    EXPECT_NEAR(ToneRangeWeightAt(trBroad, 115), 0.8647, 1e-4);
    EXPECT_NEAR(ToneRangeWeightAt(trBroad, 255), 1.0, 1e-4);
    // Level 70 lies 45 above 25; the weight reads 1 - exp(-2 d² / 90²) with d = level - 25, taken
    // exactly to 1e-12.
    EXPECT_NEAR(ToneRangeWeightAt(trBroad, 70), 1 - std::exp(-2.0 * 45 * 45 / (90.0 * 90.0)), 1e-12);
    // From 26 upward each level must weigh strictly more than the one below, so the curve rises
    // without a flat step.
    for (int level = 26; level < 256; ++level)
        EXPECT_GT(ToneRangeWeightAt(trBroad, Byte(level)), ToneRangeWeightAt(trBroad, Byte(level - 1)));
}

// ---- Face-colour spread --------------------------------------------------------------------------

TEST(SpreadFaceDelta, SharesFollowTheWeightsAtTheTargetLevel)
{
    // The four slots run broad, highlights, midtones, shadows, the order of the shares below;
    // starting from zero sliders makes each slot equal to its rounded share.
    TToneSliders cr{}, mg{}, yb{};
    // Deltas of 40, -40 and 10 are spread at target level 128.
    SpreadFaceDelta(cr, mg, yb, 40, -40, 10, 128);
    // At level 128: broad 0.8647.. x1, highlights 1.0454 x0.7, midtones 0.9522 x0.5, shadows 0.8672 x1.
    const double shares[4] = {ToneRangeWeightAt(trBroad, 128), 0.7 * ToneRangeWeightAt(trHighlights, 128),
                              0.5 * ToneRangeWeightAt(trMidtones, 128), ToneRangeWeightAt(trShadows, 128)};
    // Dividing by the sum splits each delta across the four ranges in proportion to the weighted
    // shares, so the shares add up to the whole delta before rounding.
    const double sum = shares[0] + shares[1] + shares[2] + shares[3];
    for (int j = 0; j < 4; ++j) {
        // Each share is rounded on its own.
        EXPECT_EQ(cr[j], Round(shares[j] * 40 / sum)) << j;
        EXPECT_EQ(mg[j], Round(shares[j] * -40 / sum)) << j;
        EXPECT_EQ(yb[j], Round(shares[j] * 10 / sum)) << j;
    }
    // For these numbers the four rounded red shares still add up to exactly 40.
    EXPECT_EQ(cr[0] + cr[1] + cr[2] + cr[3], 40);
}

// Every weight is zero at level 0, as the weight tests show, so there is nothing to share out; the
// sliders must come back exactly as they were.
TEST(SpreadFaceDelta, LevelZeroIgnoresTheDeltas)
{
    TToneSliders cr{1, 2, 3, 4}, mg{-5, 6, 7, 8}, yb{9, 10, -11, 12};
    SpreadFaceDelta(cr, mg, yb, 100, -100, 50, 0);
    EXPECT_EQ(cr, (TToneSliders{1, 2, 3, 4}));
    EXPECT_EQ(mg, (TToneSliders{-5, 6, 7, 8}));
    EXPECT_EQ(yb, (TToneSliders{9, 10, -11, 12}));
}

// A slider near the end of its range plus its share would wrap round into the opposite colour.
TEST(SpreadFaceDelta, SumsSaturateInsteadOfWrapping)
{
    // The sliders start 120 away from zero, close to the ends of the int8 range.
    TToneSliders cr{120, 120, 120, 120}, mg{-120, -120, -120, -120}, yb{};
    // At level 255 the midtones and shadows weigh 0, so those slots keep their 120.
    SpreadFaceDelta(cr, mg, yb, 127, -128, 0, 255);
    for (int j = 0; j < 4; ++j) {
        // Staying above 119 in every slot rules out a wrap to a negative value.
        EXPECT_GT(cr[j], 119) << j;
        EXPECT_LT(mg[j], -119) << j;
    }
    // Broad weighs about 1 and highlights 0.7 × 0.9437 at level 255, so broad gets about 127 /
    // 1.66, roughly 76; 120 + 76 = 196 cannot be held and must stop at 127.
    EXPECT_EQ(cr[0], 127);
    EXPECT_EQ(mg[0], -128);
}

// ---- Range offsets -------------------------------------------------------------------------------

struct TOffsetCase {
    const char* Name;
    TToneSliders CyanRed, MagentaGreen, YellowBlue;
    bool Preserve;
    std::array<int32_t, 4> R, G, B;
};

TEST(RangeOffsets, FollowTheRulesOfEachRange)
{
    // A slider toward red lifts red, one toward cyan lifts green and blue, and magenta and yellow
    // work the same way on the other pairs. A highlights push toward a colour also moves the
    // shadows of the lifted channels by minus a ninth of it, rounded: 20 / 9 gives 2, 14 / 9 ≈
    // 1.56 gives 2, and 5 / 9 ≈ 0.56 gives 1. A shadows push does the mirror: 30 / 9 ≈ 3.3 lifts
    // the highlights by 3.
    const TOffsetCase cases[] = {
        {"broad lifts red", {20, 0, 0, 0}, {}, {}, false, {20, 0, 0, 0}, {}, {}},
        {"broad toward cyan lifts green and blue",
         {-20, 0, 0, 0},
         {},
         {},
         false,
         {},
         {20, 0, 0, 0},
         {20, 0, 0, 0}},
        {"broad toward magenta and yellow",
         {},
         {-10, 0, 0, 0},
         {-6, 0, 0, 0},
         false,
         {16, 0, 0, 0},
         {6, 0, 0, 0},
         {10, 0, 0, 0}},
        {"highlights lift red", {0, 20, 0, 0}, {}, {}, false, {0, 20, 0, 0}, {}, {}},
        {"highlights toward cyan leak a ninth into the shadows",
         {0, -20, 0, 0},
         {},
         {},
         false,
         {},
         {0, 20, 0, -2},
         {0, 20, 0, -2}},
        {"highlights toward magenta", {}, {0, -14, 0, 0}, {}, false, {0, 14, 0, -2}, {}, {0, 14, 0, -2}},
        {"highlights toward yellow", {}, {}, {0, -5, 0, 0}, false, {0, 5, 0, -1}, {0, 5, 0, -1}, {}},
        {"shadows toward cyan lower red", {0, 0, 0, -20}, {}, {}, false, {0, 0, 0, -20}, {}, {}},
        {"shadows toward red lower green and blue, lift them a ninth in the highlights",
         {0, 0, 0, 18},
         {},
         {},
         false,
         {},
         {0, 2, 0, -18},
         {0, 2, 0, -18}},
        {"shadows toward green", {}, {0, 0, 0, 30}, {}, false, {0, 3, 0, -30}, {}, {0, 3, 0, -30}},
        {"shadows toward blue", {}, {}, {0, 0, 0, 13}, false, {0, 1, 0, -13}, {0, 1, 0, -13}, {}},
        {"midtones mix all three",
         {0, 0, 7, 0},
         {0, 0, -3, 0},
         {0, 0, 1, 0},
         false,
         {0, 0, Round(0.8 * 7 + 0.4 * 3 - 0.4), 0},
         {0, 0, Round(-0.8 * 3 - 0.4 * 7 - 0.4), 0},
         {0, 0, Round(0.8 + 0.4 * 3 - 0.4 * 7), 0}},
        // Truncation of the own part, rounding of the others: -5.6 truncates to -5, rounds to -6.
        {"luminosity: own part truncated, others rounded",
         {-7, 10, 0, 3},
         {0, 0, 5, 0},
         {0, 0, 0, 4},
         true,
         {-5, 8, -2, 0},
         {3, -4, 4, -3},
         {3, -4, -2, 2}},
    };
    // The midtones case checks the 0.8 and 0.4 mix of all three sliders per channel; the last case
    // turns on luminosity keeping, where a channel's own slider part is truncated and the parts
    // from the other sliders are rounded.
    for (const TOffsetCase& c : cases) {
        const TRangeOffsets d = RangeOffsets(c.CyanRed, c.MagentaGreen, c.YellowBlue, c.Preserve);
        EXPECT_EQ(d.R, c.R) << c.Name;
        EXPECT_EQ(d.G, c.G) << c.Name;
        EXPECT_EQ(d.B, c.B) << c.Name;
    }
}

// Each table entry is the range's offset times that range's weight at the level, rounded; range 0
// is broad, whose weight is still zero at 24 and 25.
TEST(ToneOffsetTables, ScaleEachOffsetByItsRangesWeight)
{
    TRangeOffsets d;
    d.R = {10, -20, 30, -40};
    // Green moves only in the shadows, and blue has no offsets, so every blue entry must be zero.
    d.G = {0, 0, 0, 127};
    const TToneOffsetTables t = ToneOffsetTables(d);
    for (int level : {0, 24, 25, 64, 128, 200, 255})
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(t.R[j][level], Round(d.R[j] * ToneRangeWeightAt(TToneRange(j), Byte(level))))
                << j << " " << level;
            EXPECT_EQ(t.G[j][level], Round(d.G[j] * ToneRangeWeightAt(TToneRange(j), Byte(level))))
                << j << " " << level;
            EXPECT_EQ(t.B[j][level], 0);
        }
}

// ---- Luminance keeping ---------------------------------------------------------------------------

// The rescale in exact fractions: luma is N / 1000 with integer N.
void ExactKeepLuminosity(int R0, int G0, int B0, int& R, int& G, int& B)
{
    // Both lumas are scaled by 1000 with the 0.299, 0.587 and 0.114 luma weights, so they stay
    // integers: n0 belongs to the colour before the balance and n1 to the colour after it.
    const int64_t n0 = 299 * R0 + 587 * G0 + 114 * B0, n1 = 299 * R + 587 * G + 114 * B;
    // A colour balanced to black has no luma to scale; it stays black.
    if (n1 == 0) {
        R = G = B = 0;
        return;
    }
    const int top = std::max({R, G, B});
    int* channels[3] = {&R, &G, &B};
    // This tests top × n0 / n1 > 255 without dividing, that is, whether the plain rescale would
    // push the largest channel past 255.
    if (int64_t(top) * n0 > 255 * n1) {
        // Pulled toward grey until the largest channel lands on 255.
        const int64_t den = 1000 * (1000 * int64_t(top) - n1);
        for (int* c : channels)
            *c = int((n0 * (1000 * int64_t(top) - n1) + (255000 - n0) * (1000 * int64_t(*c) - n1)) / den);
    } else {
        // Each channel is multiplied by n0 / n1 and truncated.
        for (int* c : channels)
            *c = int(int64_t(*c) * n0 / n1);
    }
}

TEST(KeepLuminosity, GivesTheExactResultOfTheRescale)
{
    // The seed is fixed, so a failure repeats with the same colours.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255), shift(-120, 120);
    for (int n = 0; n < 3000000; ++n) {
        const int r0 = byte(rng), g0 = byte(rng), b0 = byte(rng);
        // Balanced values near the old ones, as the balance makes them, and anywhere.
        const bool near = n % 2 == 0;
        int r = near ? ClampByte(r0 + shift(rng) / 8) : byte(rng);
        int g = near ? ClampByte(g0 + shift(rng) / 8) : byte(rng);
        int b = near ? ClampByte(b0 + shift(rng) / 8) : byte(rng);
        Byte fr = Byte(r), fg = Byte(g), fb = Byte(b);
        // KeepLuminosity reads the original colour and rewrites the balanced one in place.
        KeepLuminosity(Byte(r0), Byte(g0), Byte(b0), fr, fg, fb);
        ExactKeepLuminosity(r0, g0, b0, r, g, b);
        ASSERT_EQ(fr, r) << r0 << " " << g0 << " " << b0;
        ASSERT_EQ(fg, g) << r0 << " " << g0 << " " << b0;
        ASSERT_EQ(fb, b) << r0 << " " << g0 << " " << b0;
    }
}

// Truncating the quotients as they come out of floating point would lose a level on about one
// pixel in twenty even when the balance changes nothing.
TEST(KeepLuminosity, LeavesAnUnchangedColourAlone)
{
    // Red in steps of 3, every green and blue in steps of 5 cover a spread sample of the colour
    // cube.
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; b += 5) {
                // The balanced colour equals the original, so n0 equals n1 and the rescale must
                // leave every channel as it was.
                Byte nr = Byte(r), ng = Byte(g), nb = Byte(b);
                KeepLuminosity(Byte(r), Byte(g), Byte(b), nr, ng, nb);
                ASSERT_EQ(RGBColor(nr, ng, nb), RGBColor(Byte(r), Byte(g), Byte(b)))
                    << r << " " << g << " " << b;
            }
}

TEST(KeepLuminosity, PullsAnOverflowingColourTowardGrey)
{
    // White shifted toward red keeps luminance 255, so it stays white.
    Byte r = 255, g = 247, b = 247;
    // The original white gives n0 = 255000, so the second term of the pull vanishes and every
    // channel comes out n0 / 1000 = 255, whatever green and blue were.
    KeepLuminosity(255, 255, 255, r, g, b);
    EXPECT_EQ(RGBColor(r, g, b), RGBColor(255, 255, 255));
    // A bright orange made redder: red lands on 255, luminance stays.
    r = 255, g = 140, b = 40;
    // Here n0 = 171380 and n1 = 162985; the plain rescale would give red 255 × 171380 / 162985 ≈
    // 268, so the pull toward grey takes over and pins red at 255.
    KeepLuminosity(240, 160, 50, r, g, b);
    EXPECT_EQ(r, 255);
    EXPECT_GT(g, 140);
    // Truncating each channel can lose less than one level of luma, so a tolerance of 1 is enough.
    EXPECT_NEAR(0.299 * r + 0.587 * g + 0.114 * b, 0.299 * 240 + 0.587 * 160 + 0.114 * 50, 1.0);
    // Balanced to black: nothing to rescale.
    r = g = b = 0;
    // The balanced colour is black, so n1 is 0 and the result stays black.
    KeepLuminosity(10, 10, 10, r, g, b);
    EXPECT_EQ(RGBColor(r, g, b), 0u);
}

// ---- The layer operation ----------------------------------------------------------------------------

// A level ramp along x in every channel, 256 columns.
TKIVLayer Ramp()
{
    // A 256 × 3 layer in which every channel of pixel (x, y) holds level x, so column x tests
    // level x on any row.
    TKIVLayer layer(256, 3);
    for (TChannel* plane : {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get()})
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 256; ++x)
                plane->Row(y)[x] = Byte(x);
    return layer;
}

// These defaults are neutral: zero sliders and deltas, no brightness, target level 128.
struct TBalanceArgs {
    TToneSliders CyanRed{}, MagentaGreen{}, YellowBlue{};
    int8_t DeltaR = 0, DeltaG = 0, DeltaB = 0;
    Byte TargetLevel = 128;
    int8_t Brightness = 0;
    bool Preserve = false;
    bool UseSelection = false;
};

// The first nine values go to the settings in the order ApplyColorBalance takes them; UseSelection
// is passed on its own.
void Apply(TKIVLayer& Layer, const TBalanceArgs& A)
{
    Layer.ApplyColorBalance({A.CyanRed, A.MagentaGreen, A.YellowBlue, A.DeltaR, A.DeltaG, A.DeltaB,
                             A.TargetLevel, A.Brightness, A.Preserve},
                            A.UseSelection);
}

// Column by column through the bounded pixel accessors, in extended precision, as the rule reads.
void ReferenceBalance(TKIVLayer& Layer, const TBalanceArgs& A)
{
    // The same tables the layer operation uses, with slider offsets and the face-colour deltas
    // folded into four per-range tables per channel.
    const TToneOffsetTables t = BuildColorBalanceTables(A.CyanRed, A.MagentaGreen, A.YellowBlue, A.DeltaR,
                                                        A.DeltaG, A.DeltaB, A.TargetLevel, A.Preserve);
    const TKIVSelect* sel = Layer.FSelection;
    // A selection counts only when one is set and marked active; otherwise every pixel has full
    // coverage.
    const bool active = sel && sel->FActive;
    for (int32_t x = Layer.FLeft; x < Layer.FLeft + Layer.FWidth; ++x)
        for (int32_t y = Layer.FTop; y < Layer.FTop + Layer.FHeight; ++y) {
            const int s = active ? sel->FCoverage->GetPixel(x, y) : 255;
            // A pixel is skipped only when it is asked to follow the selection and has zero
            // coverage. Without UseSelection a zero-coverage pixel still runs through, and the
            // blend with s = 0 gives back (r × 256) >> 8 = r.
            if (A.UseSelection && s == 0 && active)
                continue;
            const int r = Layer.FRed->GetPixel(x, y), g = Layer.FGreen->GetPixel(x, y),
                      b = Layer.FBlue->GetPixel(x, y);
            // Each channel looks up all four range tables at its own level, and the sum is clamped
            // once at the end.
            int nr = ClampByte(r + t.R[0][r] + t.R[1][r] + t.R[2][r] + t.R[3][r]);
            int ng = ClampByte(g + t.G[0][g] + t.G[1][g] + t.G[2][g] + t.G[3][g]);
            int nb = ClampByte(b + t.B[0][b] + t.B[1][b] + t.B[2][b] + t.B[3][b]);
            // This is the same rescale as the exact integer version, in long double: scale by y0 /
            // y1, then, if any channel overflows, pull all three toward y0 by the smallest factor
            // that brings the largest back to 255.
            if (A.Preserve) {
                const long double y0 = 0.299L * r + 0.587L * g + 0.114L * b;
                const long double y1 = 0.299L * nr + 0.587L * ng + 0.114L * nb;
                long double v[3] = {0, 0, 0};
                if (y1 > 0) {
                    v[0] = nr * y0 / y1;
                    v[1] = ng * y0 / y1;
                    v[2] = nb * y0 / y1;
                    long double q = 1.0L;
                    for (long double value : v)
                        if (value > 255)
                            q = std::min(q, (255 - y0) / (value - y0));
                    for (long double& value : v)
                        value = value * q + (1 - q) * y0;
                }
                // The 1e-9 keeps a value that is a whole number in exact arithmetic, but lands a
                // hair below it, from truncating to one level less.
                nr = int(v[0] + 1e-9L);
                ng = int(v[1] + 1e-9L);
                nb = int(v[2] + 1e-9L);
            }
            // Brightness is added after the luminosity step and clamped on its own.
            if (A.Brightness != 0) {
                nr = ClampByte(nr + A.Brightness);
                ng = ClampByte(ng + A.Brightness);
                nb = ClampByte(nb + A.Brightness);
            }
            // Full coverage must skip the blend: (r × 1 + nr × 255) >> 8 with r = 0 and nr = 255
            // gives 254, not 255.
            if (active && s != 255) {
                nr = (r * (256 - s) + nr * s) >> 8;
                ng = (g * (256 - s) + ng * s) >> 8;
                nb = (b * (256 - s) + nb * s) >> 8;
            }
            Layer.FRed->SetPixel(x, y, Byte(nr));
            Layer.FGreen->SetPixel(x, y, Byte(ng));
            Layer.FBlue->SetPixel(x, y, Byte(nb));
        }
}

// Twenty-four rounds of random layers, origins, selections and settings, each compared against the
// literal rule.
TEST(ApplyColorBalance, MatchesTheLiteralRuleOnRandomLayers)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> slider(-100, 100), coin(0, 1), bright(-60, 60), level(0, 255);
    for (int round = 0; round < 24; ++round) {
        // Widths run 37..126 and heights 33..112, with origins within 20 of zero.
        const int32_t w = 37 + int32_t(rng() % 90), h = 33 + int32_t(rng() % 80);
        const int32_t left = int32_t(rng() % 41) - 20, top = int32_t(rng() % 41) - 20;
        const TKIVLayer original = RandomLayer(w, h, left, top, rng);
        // Selections that cover the layer exactly, only part of it (origin off the layer's), or none.
        const int shape = round % 4;
        std::optional<TKIVSelect> sel;
        if (shape != 3) {
            const int32_t sw = shape == 0 ? w : w - 9, sh = shape == 0 ? h : h + 5;
            sel.emplace(TKIVSelect::CreateWithOrigin(sw, sh, shape == 0 ? left : left + 7,
                                                     shape == 0 ? top : top - 3, false));
            for (int32_t y = 0; y < sh; ++y)
                for (int32_t x = 0; x < sw; ++x) {
                    // About a third of the coverage is 0, a third is 255, and a third is partial,
                    // 1..254, so all three branches of the blend run.
                    const int k = int(rng() % 3);
                    sel->FCoverage->Row(y)[x] = Byte(k == 0 ? 0 : k == 1 ? 255 : 1 + rng() % 254);
                }
            sel->FActive = shape != 2;
        }
        TBalanceArgs a;
        for (int j = 0; j < 4; ++j) {
            a.CyanRed[j] = int8_t(slider(rng));
            a.MagentaGreen[j] = int8_t(slider(rng));
            a.YellowBlue[j] = int8_t(slider(rng));
        }
        a.DeltaR = int8_t(slider(rng) / 2);
        a.DeltaG = int8_t(slider(rng) / 2);
        a.DeltaB = int8_t(slider(rng) / 2);
        a.TargetLevel = Byte(level(rng));
        // Every third round has zero brightness, so the path with no brightness change is tested
        // too.
        a.Brightness = int8_t(round % 3 == 0 ? 0 : bright(rng));
        a.Preserve = coin(rng);
        a.UseSelection = coin(rng);

        TKIVLayer reference = Copy(original);
        if (sel)
            reference.SetSelection(&*sel);
        ReferenceBalance(reference, a);
        // Each call starts from a fresh copy of the original and must match the same reference;
        // Level only labels a failure.
        ForEachVectorLevel([&](const std::string& Level) {
            TKIVLayer fast = Copy(original);
            if (sel)
                fast.SetSelection(&*sel);
            Apply(fast, a);
            EXPECT_TRUE(SameLayer(fast, reference)) << "round " + std::to_string(round) + ", " + Level;
        });
    }
}

// With neutral settings the tables are all zero, and with luminosity keeping the colour is
// unchanged, so the rescale is the identity tested above.
TEST(ApplyColorBalance, NeutralSettingsChangeNothing)
{
    std::mt19937 rng(3);
    const TKIVLayer original = RandomLayer(61, 47, 5, -4, rng);
    for (bool preserve : {false, true}) {
        TKIVLayer layer = Copy(original);
        TBalanceArgs a;
        a.Preserve = preserve;
        Apply(layer, a);
        EXPECT_TRUE(SameLayer(layer, original)) << (preserve ? "keeping luminosity" : "plain");
    }
}

TEST(ApplyColorBalance, RangesActWhereTheirWeightsSay)
{
    // Highlights toward red: red lifted by 20 x the highlights weight, never at level 0.
    {
        TKIVLayer layer = Ramp();
        TBalanceArgs a;
        a.CyanRed = {0, 20, 0, 0};
        Apply(layer, a);
        // Every table weighs zero at level 0, so black stays black.
        EXPECT_EQ(layer.FRed->GetPixel(0, 1), 0);
        for (int level = 0; level < 256; ++level) {
            EXPECT_EQ(layer.FRed->GetPixel(level, 1),
                      ClampByte(level + Round(20 * ToneRangeWeightAt(trHighlights, Byte(level)))));
            EXPECT_EQ(layer.FGreen->GetPixel(level, 1), level);
        }
        // The highlights weight is just over 1 around level 100, so red rises by at least 20.
        EXPECT_GE(layer.FRed->GetPixel(100, 0) - 100, 20);
        // At level 10 the highlights weight is below 0.2366, so red rises by at most 5.
        EXPECT_LE(layer.FRed->GetPixel(10, 0) - 10, 5);
    }
    // Shadows toward cyan: red lowered by about 20 at 64..80, never raised.
    {
        TKIVLayer layer = Ramp();
        TBalanceArgs a;
        // A shadows push toward cyan only lowers red.
        a.CyanRed = {0, 0, 0, -20};
        Apply(layer, a);
        for (int level = 0; level < 256; ++level)
            EXPECT_LE(layer.FRed->GetPixel(level, 0), level);
        // The shadows weight is about 0.988 from level 64 to 80, and -20 × 0.988 rounds to -20.
        for (int level = 64; level <= 80; ++level)
            EXPECT_EQ(layer.FRed->GetPixel(level, 0), level - 20);
        // The shadows weight is zero at 255.
        EXPECT_EQ(layer.FRed->GetPixel(255, 0), 255);
    }
    // Shadows toward red: green and blue lowered in the shadows, lifted by 2 x weight in the highlights.
    {
        TKIVLayer layer = Ramp();
        TBalanceArgs a;
        // As in the offset cases, 18 toward red lowers green and blue by 18 in the shadows and
        // lifts them by 18 / 9 = 2 in the highlights.
        a.CyanRed = {0, 0, 0, 18};
        Apply(layer, a);
        for (int level = 0; level < 256; ++level) {
            const int expected = ClampByte(level - Round(18 * ToneRangeWeightAt(trShadows, Byte(level))) +
                                           Round(2 * ToneRangeWeightAt(trHighlights, Byte(level))));
            EXPECT_EQ(layer.FGreen->GetPixel(level, 2), expected) << level;
            EXPECT_EQ(layer.FBlue->GetPixel(level, 2), expected) << level;
            EXPECT_EQ(layer.FRed->GetPixel(level, 2), level) << level;
        }
    }
}

TEST(ApplyColorBalance, KeepingLuminosityLeavesWhiteWhite)
{
    // A white 4 × 2 layer pushed toward red in every range; with luminosity kept it must come back
    // white.
    TKIVLayer layer(4, 2);
    layer.FRed->FPixels.Fill(255);
    layer.FGreen->FPixels.Fill(255);
    layer.FBlue->FPixels.Fill(255);
    TBalanceArgs a;
    a.CyanRed = {40, 40, 40, 40};
    a.Preserve = true;
    Apply(layer, a);
    EXPECT_EQ(layer.GetColorAt(1, 1, 0), RGBColor(255, 255, 255));
}

TEST(ApplyColorBalance, TargetLevelZeroIgnoresTheFaceCorrection)
{
    std::mt19937 rng(8);
    const TKIVLayer original = RandomLayer(23, 19, 0, 0, rng);
    TKIVLayer layer = Copy(original);
    TBalanceArgs a;
    a.DeltaR = 90;
    a.DeltaB = -70;
    a.TargetLevel = 0;
    Apply(layer, a);
    EXPECT_TRUE(SameLayer(layer, original)) << "level 0";
    // The same correction at level 128 does change the layer.
    a.TargetLevel = 128;
    // The layer is still equal to the original, so the second call starts from the same pixels.
    Apply(layer, a);
    int changed = 0;
    for (int32_t y = 0; y < 19; ++y)
        for (int32_t x = 0; x < 23; ++x)
            changed += layer.GetColorAt(x, y, 0) != original.GetColorAt(x, y, 0);
    // More than half of the 437 pixels must change.
    EXPECT_GT(changed, 23 * 19 / 2);
}

TEST(ApplyColorBalance, BrightnessIsClampedAfterTheBalance)
{
    TKIVLayer layer = Ramp();
    TBalanceArgs a;
    // Brightness +100: level 0 becomes 100, while 155 + 100 and 200 + 100 both clamp to 255.
    a.Brightness = 100;
    Apply(layer, a);
    EXPECT_EQ(layer.FRed->GetPixel(0, 0), 100);
    EXPECT_EQ(layer.FGreen->GetPixel(155, 0), 255);
    EXPECT_EQ(layer.FBlue->GetPixel(200, 0), 255);
    // This runs on the brightened layer: 100 - 128 clamps to 0, and 255 - 128 gives 127.
    a.Brightness = -128;
    Apply(layer, a);
    EXPECT_EQ(layer.FRed->GetPixel(0, 0), 0);
    EXPECT_EQ(layer.FRed->GetPixel(200, 0), 127);
}

TEST(ApplyColorBalance, CoverageSkipsAndBlends)
{
    // Three pixels with coverage 0, 128 and 255 and brightness +50: the first is skipped, the
    // second becomes (100 × 128 + 150 × 128) >> 8 = 125, and the third becomes 150.
    TKIVLayer layer(3, 1);
    layer.FRed->FPixels.Fill(100);
    layer.FGreen->FPixels.Fill(100);
    layer.FBlue->FPixels.Fill(100);
    TKIVSelect sel(3, 1, false);
    sel.FCoverage->Row(0)[0] = 0;
    sel.FCoverage->Row(0)[1] = 128;
    sel.FCoverage->Row(0)[2] = 255;
    TBalanceArgs a;
    a.Brightness = 50;
    a.UseSelection = true;

    layer.SetSelection(&sel);
    sel.FActive = true;
    Apply(layer, a);
    EXPECT_EQ(layer.FRed->Row(0)[0], 100);
    EXPECT_EQ(layer.FRed->Row(0)[1], (100 * 128 + 150 * 128) >> 8);
    EXPECT_EQ(layer.FRed->Row(0)[2], 150);

    // An inactive selection, or none at all, stands for the whole layer.
    sel.FActive = false;
    // Now the first pixel changes too, from 100 to 150, and with no selection at all from 150 to
    // 200.
    Apply(layer, a);
    EXPECT_EQ(layer.FRed->Row(0)[0], 150);
    layer.SetSelection(nullptr);
    Apply(layer, a);
    EXPECT_EQ(layer.FRed->Row(0)[0], 200);
}

// A progress bar that keeps the last total and count it was given; -1 means never set.
class TRecordingBar : public IProgressBar
{
  public:
    void SetTotalParts(int32_t Total) override { FTotal = Total; }
    int32_t TotalParts() const override { return FTotal; }
    void SetPartsComplete(int32_t Parts) override { FParts = Parts; }
    int32_t PartsComplete() const override { return FParts; }
    int32_t FTotal = -1;
    int32_t FParts = -1;
};

// One layer of 41 columns must report 41 parts in all and 41 done.
TEST(ApplyColorBalance, StepsProgressOncePerColumn)
{
    TRecordingBar bar;
    // The count starts at 77, so ending at 41 shows it was set and not left alone.
    bar.FParts = 77;
    SetProgressTarget(&bar, nullptr);
    TKIVLayer layer(41, 7);
    Apply(layer, TBalanceArgs{});
    // Clearing the target afterwards keeps the following tests from reporting to a bar that no
    // longer exists.
    SetProgressTarget(nullptr, nullptr);
    EXPECT_EQ(bar.FTotal, 41);
    EXPECT_EQ(bar.FParts, 41);
}

} // namespace
