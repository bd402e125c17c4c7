// Layer blurs and noise filters: the fast dust filter and edge-preserving blur against literal per-pixel
// references on random layers, the weight and rank rules, the reduced-scale blur's sizes, the colour
// rules and the inactive-selection behaviour of the wrappers.
#include "image/SampleStream.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"
#include "support/fixtures.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using fixtures::Copy;
using fixtures::FlatLayer;
using fixtures::SameLayer;

namespace
{

// Smooth random content with noise, so that thresholds both accept and reject neighbours.
void FillTextured(TChannel& Plane, std::mt19937& Rng)
{
    std::uniform_int_distribution<int> noise(-20, 20);
    // Each plane gets its own horizontal phase, so the three channels of one pixel differ and
    // colour thresholds are exercised.
    const int phase = int(Rng() % 50);
    for (int32_t y = 0; y < Plane.FHeight; ++y)
        for (int32_t x = 0; x < Plane.FWidth; ++x)
            Plane.Row(y)[x] =
                Byte(std::clamp(((x + phase) / 5 * 37 + y / 4 * 23) % 200 + 20 + noise(Rng), 0, 255));
}

TKIVLayer TexturedLayer(int32_t W, int32_t H, int32_t Left, int32_t Top, std::mt19937& Rng)
{
    TKIVLayer layer = TKIVLayer::CreateWithOrigin(W, H, Left, Top);
    for (TChannel* plane : {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get()})
        FillTextured(*plane, Rng);
    return layer;
}

// Coverage of 0, 255 and partial values in patches.
void FillCoverage(TKIVSelect& Sel, std::mt19937& Rng)
{
    std::uniform_int_distribution<int> partial(1, 254);
    TChannel& c = *Sel.FCoverage;
    for (int32_t y = 0; y < c.FHeight; ++y)
        for (int32_t x = 0; x < c.FWidth; ++x) {
            // About a quarter of pixels step one place along the 0, 255, partial cycle, scattering
            // odd coverage values through each stripe.
            const int k = ((x / 6) * 7 + (y / 5) * 3 + int(Rng() % 4 == 0)) % 3;
            c.Row(y)[x] = Byte(k == 0 ? 0 : k == 1 ? 255 : partial(Rng));
        }
}

Byte Px(const TChannel& P, int32_t X, int32_t Y)
{
    return P.GetPixel(X, Y);
}

// ---- Literal references -------------------------------------------------------------------------

// The dust filter pixel by pixel: the rank value counted from a fresh window histogram.
void ReferenceMedian(TKIVLayer& Self, const TKIVLayer& Src, int32_t Radius, int32_t Threshold,
                     const TRect& Rect)
{
    // q = 2R² is the rank sought in a window of (2R + 1)² pixels. R = 1 gives q = 2, the third
    // smallest of 9, and R = 2 gives 8, the ninth of 25.
    const int32_t q = 2 * Radius * Radius;
    double wd[256];
    for (int d = 0; d < 256; ++d)
        wd[d] = Threshold <= 0  ? 1
                : d < Threshold ? 0
                                : 1 - std::exp(-double(d - Threshold) * (d - Threshold) / 200);
    const bool active = Self.FSelection && Self.FSelection->FActive;
    const TChannel* sp[3] = {Src.FRed.get(), Src.FGreen.get(), Src.FBlue.get()};
    TChannel* tp[3] = {Self.FRed.get(), Self.FGreen.get(), Self.FBlue.get()};
    for (int32_t y = Rect.Top; y < Rect.Bottom; ++y)
        for (int32_t x = Rect.Left; x < Rect.Right; ++x) {
            int32_t m[3];
            for (int c = 0; c < 3; ++c) {
                int32_t hist[256] = {};
                for (int32_t dy = -Radius; dy <= Radius; ++dy)
                    for (int32_t dx = -Radius; dx <= Radius; ++dx)
                        hist[Px(*sp[c], x + dx, y + dy)]++;
                int32_t cum = 0, v = 0;
                // The walk stops at the first level whose count pushes the running total past q;
                // that level is the rank value.
                while (cum + hist[v] <= q)
                    cum += hist[v++];
                m[c] = v;
            }
            int32_t d = 0;
            // One weight serves all three channels. It comes from the largest distance between any
            // source channel and its rank value.
            for (int c = 0; c < 3; ++c)
                d = std::max(d, std::abs(Px(*sp[c], x, y) - m[c]));
            // Negative and large distances never occur here, because d lies in 0..255 and the
            // table covers all of those values.
            const double w = wd[d];
            const int32_t cov = active ? Self.FSelection->FCoverage->GetPixel(x, y) : 255;
            for (int c = 0; c < 3; ++c) {
                // The blend starts from the target's own value, not the source's. Source and
                // target can differ, so the pull mixes the target toward the source's rank value.
                const int32_t V = tp[c]->GetPixel(x, y);
                int32_t out = V;
                if (cov > 0 && cov < 255) {
                    // Weights above 0.98 replace the value outright instead of mixing, so
                    // near-certain outliers land exactly on the rank value.
                    if (w > 0.98)
                        out = ((256 - cov) * V + cov * m[c]) >> 8;
                    else if (w > 0)
                        out = ((256 - cov) * V + cov * Round(V * (1 - w) + w * m[c])) >> 8;
                } else if (cov == 255) {
                    if (w > 0.98)
                        out = m[c];
                    else if (w > 0)
                        out = Round(V * (1 - w) + w * m[c]);
                }
                // Zero coverage falls through both branches and writes the target value back
                // unchanged.
                tp[c]->SetPixel(x, y, Byte(out));
            }
        }
}

// The edge-preserving blur column by column, with the same per-column streams as the filter.
void ReferenceSelectiveBlur(TKIVLayer& Self, const TKIVLayer& Src, int32_t Radius, int32_t T,
                            const TRect& Rect)
{
    const uint64_t seed = DrawCallSeed();
    const bool active = Self.FSelection && Self.FSelection->FActive;
    const auto cov = [&](int32_t x, int32_t y) {
        return active ? Self.FSelection->FCoverage->GetPixel(x, y) : 255;
    };
    const TChannel* sp[3] = {Src.FRed.get(), Src.FGreen.get(), Src.FBlue.get()};
    TChannel* tp[3] = {Self.FRed.get(), Self.FGreen.get(), Self.FBlue.get()};
    for (int32_t x = Rect.Left; x < Rect.Right; ++x) {
        // Each column draws from its own stream, keyed by its offset from the rectangle's left
        // edge. A column's draws therefore do not depend on which columns were done before it.
        TColumnRandom rng(seed, x - Rect.Left);
        for (int32_t y = Rect.Top; y < Rect.Bottom; ++y) {
            int32_t centre[3], sum[3] = {0, 0, 0}, n = 0;
            for (int c = 0; c < 3; ++c)
                centre[c] = Px(*sp[c], x, y);
            // A neighbour counts only if every channel lies within T of the centre's channel and
            // its own coverage is not zero.
            const auto consider = [&](int32_t cx, int32_t cy) {
                for (int c = 0; c < 3; ++c)
                    if (std::abs(Px(*sp[c], cx, cy) - centre[c]) > T)
                        return;
                if (cov(cx, cy) == 0)
                    return;
                for (int c = 0; c < 3; ++c)
                    sum[c] += Px(*sp[c], cx, cy);
                ++n;
            };
            // A pixel with zero coverage takes no neighbours; with n = 0 below, it gets the
            // source's centre value.
            if (cov(x, y) != 0) {
                // g first becomes the distance to the left edge when the window crosses it,
                // otherwise the distance to the right edge. The vertical checks then cut it
                // further. In a 31-wide rectangle from 0, x = 2 gives g = 2, while x = 15 keeps a
                // radius of 8.
                int32_t g = Radius;
                if (x - Radius < Rect.Left)
                    g = x - Rect.Left;
                else if (x + Radius > Rect.Right - 1)
                    g = Rect.Right - x - 1;
                if (y - g < Rect.Top)
                    g = y - Rect.Top;
                else if (y + g > Rect.Bottom - 1)
                    g = Rect.Bottom - y - 1;
                // From 5 upward the window is sampled: 2·Radius rounds of two drawn points, so
                // 4·Radius candidates. Below 5, every pixel of the (2g + 1)² window is read.
                if (g >= 5) {
                    for (int32_t k = 0; k < 2 * Radius; ++k) {
                        int32_t d[4];
                        // The draw width comes from g, but the number of rounds comes from Radius,
                        // so a cut window is still sampled 4·Radius times.
                        rng.NextQuad(2 * g, d);
                        consider(x + d[0] - g, y + d[1] - g);
                        consider(x + d[2] - g, y + d[3] - g);
                    }
                } else {
                    for (int32_t dy = -g; dy <= g; ++dy)
                        for (int32_t dx = -g; dx <= g; ++dx)
                            consider(x + dx, y + dy);
                }
            }
            for (int c = 0; c < 3; ++c)
                tp[c]->SetPixel(x, y, Byte(n ? Round(double(sum[c]) / n) : centre[c]));
        }
    }
}

struct TFilterCase {
    int32_t W, H, Left, Top;
    TRect Rect;
    int32_t Radius, Threshold;
    int Selection; // 0 none, 1 active with patches, 2 inactive with patches, 3 active on a smaller plane
};

// Offsets, negative origins and rectangles partly off the layer exercise coordinate handling.
// Thresholds 0 and 255 mark the ends of the weight table.
const TFilterCase FilterCases[] = {
    {37, 29, 5, 3, {5, 3, 42, 32}, 1, 0, 0},
    {41, 33, 7, 11, {9, 12, 40, 41}, 2, 10, 1},
    {53, 31, -4, 6, {-10, 0, 60, 50}, 3, 20, 1}, // rectangle reaching past the layer
    {29, 47, 13, 2, {15, 5, 38, 44}, 5, 0, 2},
    {64, 40, 0, 0, {3, 4, 61, 37}, 3, 255, 1},
    {23, 19, 100, 50, {100, 50, 123, 69}, 8, 30, 1}, // radius larger than half the rectangle
    {31, 27, 2, 1, {4, 3, 29, 26}, 0, 5, 0},
    {45, 39, 6, 9, {6, 9, 51, 48}, 6, 40, 3},
    {45, 39, 6, 9, {8, 10, 49, 47}, 2, 12, 3},
    // Wide enough for whole four-column tiles with windows inside: sampled and read-whole windows.
    {96, 70, 3, 2, {3, 2, 99, 72}, 10, 25, 3},
    {70, 50, -5, 4, {-3, 5, 64, 52}, 4, 18, 1},
    {61, 44, 0, 0, {2, 1, 60, 43}, 5, 30, 0},
    // Radius 1 has a path of its own: odd sizes and origins, every selection kind, rectangles off the layer.
    {33, 17, -7, 5, {-9, 3, 30, 25}, 1, 10, 1},
    {19, 23, 3, -11, {4, -10, 21, 11}, 1, 12, 2},
    {45, 39, 6, 9, {6, 9, 51, 48}, 1, 0, 3},
    {1, 1, 2, 3, {2, 3, 3, 4}, 1, 10, 0},
    {7, 3, 0, 0, {1, 1, 6, 2}, 1, 255, 1},
};

// The selection of a case; kind 3 covers the layer less 3 columns and 2 rows on each side, so that
// reads fall off the coverage inside the layer.
TKIVSelect CaseSelection(const TFilterCase& C, std::mt19937& Rng)
{
    // Kind 3 shrinks the coverage plane by 3 columns and 2 rows on every side and moves its origin
    // inward by the same amounts.
    const int32_t inset = C.Selection == 3 ? 3 : 0, insetY = C.Selection == 3 ? 2 : 0;
    TKIVSelect sel = TKIVSelect::CreateWithOrigin(C.W - 2 * inset, C.H - 2 * insetY, C.Left + inset,
                                                  C.Top + insetY, false);
    FillCoverage(sel, Rng);
    // Kind 2 keeps patchy coverage but inactive, so the filters must ignore it.
    sel.FActive = C.Selection == 1 || C.Selection == 3;
    return sel;
}

} // namespace

// ---- Dust and noise filter ------------------------------------------------------------------------

TEST(LayerMedian, MatchesLiteralRankAndPullOnRandomLayers)
{
    std::mt19937 rng(11);
    for (const TFilterCase& c : FilterCases) {
        SCOPED_TRACE(::testing::Message() << c.W << "x" << c.H << " r" << c.Radius << " t" << c.Threshold);
        const TKIVLayer source = TexturedLayer(c.W, c.H, c.Left, c.Top, rng);
        // Target and source are different random layers, so a wrong read of the target where the
        // source belongs would show.
        TKIVLayer fast = TexturedLayer(c.W, c.H, c.Left, c.Top, rng);
        TKIVLayer slow = Copy(fast);
        TKIVSelect sel = CaseSelection(c, rng);
        if (c.Selection) {
            fast.SetSelection(&sel);
            slow.SetSelection(&sel);
        }
        fast.MedianFilterRect(source, {c.Radius, c.Threshold}, c.Rect);
        ReferenceMedian(slow, source, c.Radius, c.Threshold, c.Rect);
        EXPECT_TRUE(SameLayer(fast, slow));
    }
}

TEST(LayerMedian, ThresholdDecidesHowFarAnOutlierMoves)
{
    // Eight neighbours of 100 around a centre S: with Radius 1 the rank value is the 3rd smallest, 100.
    const int32_t t = 20;
    struct Row {
        int32_t Centre;
        int32_t Expected;
    };
    const Row rows[] = {
        {100 + t + 28, 100}, // weight above 0.98: replaced
        {100 + t + 10,
         Round((100 + t + 10) * std::exp(-0.5) + (1 - std::exp(-0.5)) * 100)}, // 39 % of the way
        {100 + t, 100 + t},                                                    // at the threshold: kept
        {100 + t - 5, 100 + t - 5},
    };
    for (const Row& r : rows) {
        // All three channels share the centre value, so the distance used for the weight is the
        // same number in each.
        TKIVLayer source = FlatLayer(3, 3, 100, 100, 100);
        for (TChannel* p : {source.FRed.get(), source.FGreen.get(), source.FBlue.get()})
            p->SetPixel(1, 1, Byte(r.Centre));
        TKIVLayer target = Copy(source);
        target.MedianFilterRect(source, {1, t}, {1, 1, 2, 2});
        EXPECT_EQ(target.FRed->GetPixel(1, 1), r.Expected) << "centre " << r.Centre;
        EXPECT_EQ(target.FBlue->GetPixel(1, 1), r.Expected) << "centre " << r.Centre;
    }
}

TEST(LayerMedian, RankIsTheThirdSmallestOfNineAndFrameStays)
{
    // Values 10..90 in a 3 x 3 block: the rank value of the centre is 30.
    TKIVLayer source(3, 3);
    for (int32_t i = 0; i < 9; ++i)
        for (TChannel* p : {source.FRed.get(), source.FGreen.get(), source.FBlue.get()})
            p->SetPixel(i % 3, i / 3, Byte(10 * (8 - i) + 10));
    TKIVLayer target = Copy(source);
    target.MedianFilter(source, {1, 0});
    EXPECT_EQ(target.FGreen->GetPixel(1, 1), 30);
    for (int32_t i = 0; i < 9; ++i) {
        if (i == 4)
            continue;
        EXPECT_EQ(target.FGreen->GetPixel(i % 3, i / 3), source.FGreen->GetPixel(i % 3, i / 3));
    }

    // Threshold 255 gives every difference a weight of 0: nothing changes.
    std::mt19937 rng(5);
    const TKIVLayer noisy = TexturedLayer(20, 20, 0, 0, rng);
    TKIVLayer kept = Copy(noisy);
    // Every distance lies in 0..255. Below 255 the weight is 0 by the threshold, and at 255 it is
    // 1 - e^0 = 0, so no pixel moves.
    kept.MedianFilter(noisy, {2, 255});
    EXPECT_TRUE(SameLayer(kept, noisy));
}

TEST(LayerMedian, FilteringFromItselfReadsTheUnfilteredLayer)
{
    std::mt19937 rng(8);
    TKIVLayer layer = TexturedLayer(25, 21, 3, 4, rng);
    const TKIVLayer before = Copy(layer);
    TKIVLayer expected = Copy(layer);
    expected.MedianFilter(before, {2, 0});
    // Passing the layer as its own source must give the same result as filtering from a separate
    // unfiltered copy, so no written pixel may feed a later window.
    layer.MedianFilter(layer, {2, 0});
    EXPECT_TRUE(SameLayer(layer, expected));
}

// ---- Edge-preserving blur -------------------------------------------------------------------------

// Every case blurred at every vector level equals the literal sampling from the same seed.
template <size_t N>
void ExpectSelectiveBlurMatchesLiteral(const TFilterCase (&Cases)[N], uint32_t LayerSeed, uint32_t DrawSeed)
{
    // The generator is created once outside the level loop, so each level runs on newly drawn
    // layers, each checked against its own literal result.
    std::mt19937 rng(LayerSeed);
    ForEachVectorLevel([&](const std::string& Level) {
        SCOPED_TRACE(Level);
        for (const TFilterCase& c : Cases) {
            SCOPED_TRACE(::testing::Message()
                         << c.W << "x" << c.H << " r" << c.Radius << " t" << c.Threshold);
            const TKIVLayer source = TexturedLayer(c.W, c.H, c.Left, c.Top, rng);
            TKIVLayer fast = TexturedLayer(c.W, c.H, c.Left, c.Top, rng);
            TKIVLayer slow = Copy(fast);
            TKIVSelect sel = CaseSelection(c, rng);
            if (c.Selection) {
                fast.SetSelection(&sel);
                slow.SetSelection(&sel);
            }
            // Thresholds above 255 are cut to fit a Byte; the case table holds none, so values
            // pass through.
            const Byte threshold = Byte(std::min(c.Threshold, 255));
            // Reseeding before each run gives the fast call and the reference the same draws.
            RandomSeed(DrawSeed);
            fast.SelectiveBlurRect(source, c.Radius, threshold, c.Rect);
            RandomSeed(DrawSeed);
            ReferenceSelectiveBlur(slow, source, c.Radius, threshold, c.Rect);
            EXPECT_TRUE(SameLayer(fast, slow));
        }
    });
}

TEST(LayerSelectiveBlur, MatchesLiteralSamplingOnRandomLayers)
{
    ExpectSelectiveBlurMatchesLiteral(FilterCases, 21, 77);
}

// Photograph-sized tiles of the blur's wide paths: rectangles meeting the layer's edges, widths that
// leave part-filled column groups, windows cut differently per column, a radius whose draws outrun
// the narrow sums, and a layer too wide for the vector path's 16-bit row offsets.
const TFilterCase WideBlurCases[] = {
    {400, 300, 0, 0, {0, 0, 400, 300}, 10, 20, 0},  {400, 300, 5, 7, {150, 40, 405, 307}, 10, 25, 1},
    {300, 220, -6, 3, {-6, 3, 294, 223}, 4, 18, 3}, {77, 61, -3, 2, {-3, 2, 74, 63}, 5, 15, 1},
    {50, 44, 0, 0, {4, 4, 45, 40}, 7, 30, 2},       {60, 420, 0, 0, {10, 10, 50, 410}, 150, 40, 1},
    {33000, 4, 0, 0, {0, 0, 33000, 4}, 5, 20, 0},
};

TEST(LayerSelectiveBlur, WidePathsMatchLiteralSampling)
{
    ExpectSelectiveBlurMatchesLiteral(WideBlurCases, 31, 78);
}

TEST(LayerSelectiveBlur, HugeRadiusStillAveragesBrightPixels)
{
    // 4 Radius draws of 255 exceed what a narrow per-channel sum holds; the mean must stay 255. The
    // layer reaches past every window, which the cut leaves up to twice the rectangle's size.
    const TKIVLayer source = FlatLayer(60, 50, 255, 255, 254);
    // The call runs once under each listed TVectorLimit level; every level must return the flat
    // layer unchanged.
    for (TVectorLevel level : {TVectorLevel::Scalar, TVectorLevel::Avx2, TVectorLevel::Avx512}) {
        const TVectorLimit limit(level);
        TKIVLayer target = Copy(source);
        // Threshold 255 accepts every neighbour, and a flat 255 layer must average back to 255
        // however many draws are summed.
        target.SelectiveBlurRect(source, 3000, 255, {0, 0, 20, 16});
        EXPECT_TRUE(SameLayer(target, source)) << "level " << int(level);
    }
}

TEST(LayerSelectiveBlur, RepeatableUnderOneSeedAndVariedAcrossSeeds)
{
    std::mt19937 rng(3);
    const TKIVLayer source = TexturedLayer(60, 50, 0, 0, rng);
    TKIVLayer a(60, 50), b(60, 50), c(60, 50);
    RandomSeed(1);
    a.SelectiveBlur(source, 10, 60);
    RandomSeed(1);
    b.SelectiveBlur(source, 10, 60);
    RandomSeed(2);
    c.SelectiveBlur(source, 10, 60);
    EXPECT_TRUE(SameLayer(a, b));
    // Seeds 1 and 2 must give different red planes, so the seed actually reaches the draws.
    EXPECT_NE(std::memcmp(a.FRed->FPixels.Data(), c.FRed->FPixels.Data(), 60 * 50), 0);
}

TEST(LayerSelectiveBlur, ThresholdZeroKeepsAnIsolatedPixel)
{
    // g <= 4 near the rectangle's edge and g >= 5 in its middle: both keep a pixel unlike the rest.
    for (const TPoint at : {TPoint{2, 2}, TPoint{15, 15}}) {
        TKIVLayer source = FlatLayer(31, 31, 50, 60, 70);
        source.FRed->SetPixel(at.X, at.Y, 200);
        TKIVLayer target(31, 31);
        // Threshold 0 accepts only neighbours equal in every channel. The changed pixel therefore
        // keeps 200, and its neighbour, which rejects it, stays 50.
        target.SelectiveBlur(source, 8, 0);
        EXPECT_EQ(target.FRed->GetPixel(at.X, at.Y), 200);
        EXPECT_EQ(target.FGreen->GetPixel(at.X, at.Y), 60);
        EXPECT_EQ(target.FRed->GetPixel(at.X + 1, at.Y), 50);
    }
}

TEST(LayerSelectiveBlur, InactiveSelectionBlursEverywhere)
{
    std::mt19937 rng(4);
    const TKIVLayer source = TexturedLayer(40, 30, 0, 0, rng);
    TKIVSelect stale(40, 30, false); // inactive, coverage all 0
    TKIVLayer withStale(40, 30), without(40, 30);
    withStale.SetSelection(&stale);
    RandomSeed(9);
    // The inactive selection's zero coverage would block every neighbour if it were read. The
    // result must instead match a layer with no selection.
    withStale.SelectiveBlur(source, 3, 255);
    RandomSeed(9);
    without.SelectiveBlur(source, 3, 255);
    EXPECT_TRUE(SameLayer(withStale, without));
    // The blur must also change something, or the equality above would hold trivially.
    EXPECT_NE(std::memcmp(without.FRed->FPixels.Data(), source.FRed->FPixels.Data(), 40 * 30), 0);
}

// ---- Wrappers under an inactive selection ---------------------------------------------------------

TEST(LayerWrappers, InactiveSelectionActsOnTheWholeLayer)
{
    TKIVSelect stale(16, 12, false); // inactive with zero coverage: means "everything"
    const TKIVLayer flat = FlatLayer(16, 12, 90, 90, 90);

    TKIVLayer detail(16, 12);
    detail.SetSelection(&stale);
    // A flat source has no detail, so the high pass sits at the mid level 128 everywhere, edges
    // included.
    detail.HighPass(flat, 2.0);
    EXPECT_EQ(detail.FRed->GetPixel(8, 6), 128);
    EXPECT_EQ(detail.FBlue->GetPixel(0, 0), 128);

    TKIVLayer relief(16, 12);
    relief.SetSelection(&stale);
    relief.HighPassReliefRect(flat, {0, 0, 16, 12}, 2.0);
    EXPECT_EQ(relief.FGreen->GetPixel(8, 6), 127);

    // Detail 128 over a smooth 200 gives 200 (opacity 1 as weight 255) instead of Base's 10.
    const TKIVLayer smooth = FlatLayer(16, 12, 200, 200, 200), base = FlatLayer(16, 12, 10, 10, 10);
    TKIVLayer mixed(16, 12);
    mixed.SetSelection(&stale);
    mixed.ApplyDetail(detail, smooth, base, 1.0, 0.0, false);
    // Opacity 1 becomes weight 255, so the smooth value takes nearly all of the mix: (200 + 200 ×
    // 255) >> 8 = 200.
    EXPECT_EQ(mixed.FRed->GetPixel(3, 3), (200 * 1 + 200 * 255) >> 8);

    // With the selection active and zero coverage the base is kept.
    stale.FActive = true;
    mixed.ApplyDetail(detail, smooth, base, 1.0, 0.0, false);
    EXPECT_EQ(mixed.FRed->GetPixel(3, 3), 10);
}

// ---- Reduced-scale blur ---------------------------------------------------------------------------

namespace
{

// FFirstTotal keeps only the first total announced, so a test can check the size planned before
// later calls change the total.
class TRecordingBar : public IProgressBar
{
  public:
    void SetTotalParts(int32_t Total) override
    {
        FTotal = Total;
        if (FFirstTotal < 0)
            FFirstTotal = Total;
    }
    int32_t TotalParts() const override { return FTotal; }
    void SetPartsComplete(int32_t Parts) override { FComplete = Parts; }
    int32_t PartsComplete() const override { return FComplete; }
    int32_t FTotal = 0, FComplete = 0, FFirstTotal = -1;
};

} // namespace

TEST(LayerBlurScaled, ScaleAndPartsFollowPixelCountAndRadius)
{
    struct Row {
        int32_t W, H;
        double Radius;
        int32_t Shrunk; // Round(W * f) for a square layer
    };
    const Row rows[] = {
        {1000, 1000, 12, 550}, // f = 0.75 - 0.5 * 12 / 30 = 0.55
        {1000, 1000, 40, 250}, // f = 0.25 above radius 30
        {2000, 2000, 30, 200}, // 4 000 000 pixels: f = 0.6 - 0.5 = 0.1
        {2500, 2500, 6, 1025}, // 6 250 000 pixels: f = 0.5 - 0.09 = 0.41
    };
    for (const Row& r : rows) {
        TRecordingBar bar;
        SetProgressTarget(&bar, nullptr);
        TKIVLayer layer = FlatLayer(r.W, r.H, 40, 80, 120);
        const TKIVLayer base = Copy(layer);
        layer.BlurScaled(base, false, r.Radius);
        SetProgressTarget(nullptr, nullptr);
        // For 1000 with radius 12 this is 3 × 550 + 3 × 1000 + 6 × 550 = 7950.
        EXPECT_EQ(bar.FFirstTotal, 3 * r.Shrunk + 3 * r.H + 6 * r.Shrunk) << r.W << " r" << r.Radius;
        // However the total changes during the call, the parts must end equal to the last total.
        EXPECT_EQ(bar.FComplete, bar.FTotal);
        // The layer and its planes must return to full size after the reduced-scale work.
        EXPECT_EQ(layer.FWidth, r.W);
        EXPECT_EQ(layer.FHeight, r.H);
        EXPECT_EQ(layer.FRed->FWidth, r.W);
    }
}

TEST(LayerBlurScaled, ThroughSelectionKeepsBaseWhereUnselected)
{
    std::mt19937 rng(6);
    TKIVLayer layer = TexturedLayer(120, 80, 0, 0, rng);
    const TKIVLayer base = FlatLayer(120, 80, 77, 66, 55);
    TKIVSelect sel(120, 80, false);
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 60; ++x)
            sel.FCoverage->SetPixel(x, y, 255);
    sel.FActive = true;
    layer.SetSelection(&sel);
    layer.BlurScaled(base, true, 10);
    EXPECT_EQ(layer.FWidth, 120);
    // The layer must end attached to the same selection object it started with.
    EXPECT_EQ(layer.FSelection, &sel);
    for (int32_t y = 0; y < 80; y += 7)
        for (int32_t x = 61; x < 120; x += 5)
            ASSERT_EQ(layer.FRed->GetPixel(x, y), 77);

    TKIVLayer untouched = Copy(layer);
    // Radius 0 must leave a layer unchanged.
    untouched.BlurScaled(base, true, 0);
    EXPECT_TRUE(SameLayer(untouched, layer));
}

TEST(LayerBlurScaled, TinyLayerStaysUsable)
{
    TKIVLayer layer = FlatLayer(3, 2, 10, 20, 30);
    const TKIVLayer base = Copy(layer);
    // Radius 50 on a 3 x 2 layer must still leave it 3 x 2 with planes of that size.
    layer.BlurScaled(base, false, 50);
    EXPECT_EQ(layer.FWidth, 3);
    EXPECT_EQ(layer.FHeight, 2);
    EXPECT_EQ(layer.FRed->FWidth, 3);
}

TEST(LayerResizeOnto, InactiveSelectionBlendsAlphaEverywhere)
{
    TKIVLayer layer = FlatLayer(10, 10, 200, 200, 200);
    layer.CreateAlpha();
    layer.FAlpha->FPixels.Fill(255);
    TKIVLayer base = FlatLayer(10, 10, 0, 0, 0);
    base.CreateAlpha();
    base.FAlpha->FPixels.Fill(0);
    TKIVSelect stale(10, 10, false);
    TKIVSelect other(10, 10, false);
    layer.SetSelection(&other);
    // The inactive selection passed in must count as covering everything. Red becomes (200 × 255)
    // >> 8 = 199 and alpha (255 × 255) >> 8 = 254, and the layer ends attached to that selection.
    layer.ResizeOnto(10, 10, base, &stale, 1.0);
    EXPECT_EQ(layer.FRed->GetPixel(4, 4), (200 * 255) >> 8);
    EXPECT_EQ(layer.FAlpha->GetPixel(4, 4), (255 * 255) >> 8);
    EXPECT_EQ(layer.FSelection, &stale);
}

// ---- Colour rules ---------------------------------------------------------------------------------

TEST(LayerColourRules, DesaturateByCoverage)
{
    struct Row {
        int32_t Coverage;
        bool Active, OnlySelected;
        Byte Expected; // red after the call; red 200, green 100, blue 50: grey 124
    };
    // Zero coverage keeps 200 whether or not the call is limited to the selection: (200 × 256) >>
    // 8 = 200. Coverage 128 gives (200 × 128 + 124 × 128) >> 8 = 162. An inactive selection greys
    // everything.
    const Row rows[] = {
        {255, true, false, 124},
        {0, true, true, 200},
        {0, true, false, Byte((200 * 256) >> 8)},
        {128, true, true, Byte((200 * 128 + 124 * 128) >> 8)},
        {0, false, true, 124},
    };
    for (const Row& r : rows) {
        TKIVLayer layer = FlatLayer(4, 3, 200, 100, 50);
        TKIVSelect sel(4, 3, false);
        sel.FCoverage->FPixels.Fill(Byte(r.Coverage));
        sel.FActive = r.Active;
        layer.SetSelection(&sel);
        layer.Desaturate(r.OnlySelected);
        EXPECT_EQ(layer.FRed->GetPixel(2, 1), r.Expected)
            << r.Coverage << " " << r.Active << " " << r.OnlySelected;
    }
}

TEST(LayerColourRules, ShiftHSLTurnsHues)
{
    struct Row {
        int32_t Hue, Sat, Light;
        Byte R, G, B;
        Byte ER, EG, EB;
    };
    const Row rows[] = {
        {120, 0, 0, 255, 0, 0, 0, 255, 0},     // red to green
        {360, 0, 0, 255, 0, 0, 255, 0, 0},     // a full turn keeps the colour (hue 0 becomes 1)
        {720, 0, 0, 10, 200, 90, 10, 200, 90}, // two turns too
        {-360, 0, 0, 10, 200, 90, 10, 200, 90},
        {0, -240, 0, 255, 0, 0, 128, 128, 128}, // no saturation left: grey at lightness 0.5
        {0, 0, 240, 20, 40, 60, 255, 255, 255}, // full lightness: white
    };
    for (const Row& r : rows) {
        TKIVLayer layer = FlatLayer(3, 3, r.R, r.G, r.B);
        // The inactive selection makes the shift apply to every pixel even though the call is
        // limited to the selection.
        TKIVSelect none(3, 3, false);
        layer.SetSelection(&none);
        layer.ShiftHSL({r.Hue, r.Sat, r.Light}, true);
        EXPECT_EQ(layer.FRed->GetPixel(1, 1), r.ER) << r.Hue << " " << r.Sat << " " << r.Light;
        EXPECT_EQ(layer.FGreen->GetPixel(1, 1), r.EG) << r.Hue << " " << r.Sat << " " << r.Light;
        EXPECT_EQ(layer.FBlue->GetPixel(1, 1), r.EB) << r.Hue << " " << r.Sat << " " << r.Light;
    }
}

TEST(LayerColourRules, ShiftHSLMatchesLiteralConversionOnRandomLayers)
{
    struct Row {
        int32_t Hue, Sat, Light;
        bool Active, OnlySelected;
    };
    const Row rows[] = {
        {0, 10, 0, true, true},      {37, -25, 14, true, false},      {-200, 240, -60, false, true},
        {725, 3, -3, true, true},    {-1000, -240, 240, true, false}, {0, 10, 0, false, true},
        {37, -25, 14, false, false}, {300, 0, 0, false, true},        {-90, 240, 0, false, false},
    };
    std::mt19937 rng(23);
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.Hue << " " << r.Sat << " " << r.Light);
        TKIVLayer layer = TexturedLayer(61, 37, -5, 9, rng);
        TKIVSelect sel = TKIVSelect::CreateWithOrigin(61, 37, -5, 9, false);
        FillCoverage(sel, rng);
        sel.FActive = r.Active;
        layer.SetSelection(&sel);
        TKIVLayer expected = Copy(layer);
        const TKIVLayer original = Copy(layer);

        // Only shifts beyond a full turn are reduced: 725 becomes 5, and -1000 becomes -280, since
        // % keeps the sign. A shift of 360 stays 360 and moves hue 0 to 1, which the wrap below
        // leaves.
        const int32_t shift = (r.Hue > 360 || r.Hue < -360) ? r.Hue % 360 : r.Hue;
        TChannel* planes[3] = {expected.FRed.get(), expected.FGreen.get(), expected.FBlue.get()};
        for (int32_t y = 9; y < 9 + 37; ++y)
            for (int32_t x = -5; x < -5 + 61; ++x) {
                const int32_t c = r.Active ? sel.FCoverage->GetPixel(x, y) : 255;
                if (r.OnlySelected && c == 0)
                    continue;
                const int32_t old[3] = {Px(*planes[0], x, y), Px(*planes[1], x, y), Px(*planes[2], x, y)};
                double h, s, l, rgb[3];
                RGBToHSL(old[0] / 255.0, old[1] / 255.0, old[2] / 255.0, h, s, l);
                // The hue wraps once each way, which suffices because the reduced shift stays
                // within one turn.
                h += shift / 360.0;
                if (h > 1)
                    h -= 1;
                else if (h < 0)
                    h += 1;
                // Saturation and lightness shifts count in 240ths, so ±240 reaches either end.
                s = std::clamp(s + r.Sat / 240.0, 0.0, 1.0);
                l = std::clamp(l + r.Light / 240.0, 0.0, 1.0);
                HSLToRGB(h, s, l, rgb[0], rgb[1], rgb[2]);
                for (int k = 0; k < 3; ++k) {
                    const int32_t v = Round(255 * rgb[k]);
                    // Full coverage writes the new value. Coverage 0 reached here gives (old ×
                    // 256) >> 8, the old value.
                    planes[k]->SetPixel(x, y, Byte(c == 255 ? v : (old[k] * (256 - c) + v * c) >> 8));
                }
            }
        ForEachVectorLevel([&](const std::string& Level) {
            TKIVLayer shifted = Copy(original);
            shifted.SetSelection(&sel);
            shifted.ShiftHSL({r.Hue, r.Sat, r.Light}, r.OnlySelected);
            EXPECT_TRUE(SameLayer(shifted, expected)) << Level;
        });
    }
}

TEST(LayerColourRules, ShiftHSLLeavesUnselectedPixelsWhenLimited)
{
    TKIVLayer layer = FlatLayer(4, 4, 255, 0, 0);
    TKIVSelect sel(4, 4, false);
    sel.FCoverage->SetPixel(1, 1, 255);
    sel.FActive = true;
    layer.SetSelection(&sel);
    // Only (1, 1) is covered, so it alone turns from red to green; (2, 2) stays pure red.
    layer.ShiftHSL({120, 0, 0}, true);
    EXPECT_EQ(layer.FGreen->GetPixel(1, 1), 255);
    EXPECT_EQ(layer.FRed->GetPixel(2, 2), 255);
    EXPECT_EQ(layer.FGreen->GetPixel(2, 2), 0);
}

TEST(LayerColourRules, MeanColorOfLabel)
{
    TKIVLayer layer = FlatLayer(40, 30, 9, 9, 9);
    TKIVSelect labels(40, 30, false);
    for (int32_t y = 5; y < 20; ++y)
        for (int32_t x = 10; x < 30; ++x) {
            labels.FCoverage->SetPixel(x, y, 64);
            layer.FRed->SetPixel(x, y, 100);
            layer.FGreen->SetPixel(x, y, 150);
            layer.FBlue->SetPixel(x, y, 201);
        }
    layer.FRed->SetPixel(20, 15, 33);
    // Fixing the seed keeps any random choices inside the calls the same from run to run.
    RandomSeed(4);
    // A region of one colour averages to exactly that colour.
    EXPECT_EQ(layer.MeanColorOfLabel(labels, 64) & 0xFFFF00, RGBColor(0, 150, 201));
    // A value no pixel holds gives the colour at the layer's centre.
    EXPECT_EQ(layer.MeanColorOfLabel(labels, 128), RGBColor(33, 150, 201));
}
