// Region recolouring: the feather radius, the face's tone range and its repair, the eye weights, the
// luma every recolour keeps, and what the selection and the feathered labels let each pass touch.
#include "image/RecolorPreview.h"
#include "image/kivSelect.h"
#include "support/fixtures.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace fixtures;

namespace
{

double Luma(const TKIVLayer& L, int32_t X, int32_t Y)
{
    return 0.299 * L.FRed->GetPixel(X, Y) + 0.587 * L.FGreen->GetPixel(X, Y) +
           0.114 * L.FBlue->GetPixel(X, Y);
}

void Paint(TKIVSelect& Map, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, Byte Label)
{
    for (int32_t y = Top; y < Bottom; ++y)
        for (int32_t x = Left; x < Right; ++x)
            Map.FCoverage->SetPixel(x, y, Label);
}

// A portrait-like map: face, two eyes, a mouth, hair above and a shirt below, the rest unlabelled.
// max - min of the labelled pixels' columns and rows.
std::pair<int32_t, int32_t> LabelSpan(const TKIVSelect& Map)
{
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (int32_t y = 0; y < Map.FCoverage->FHeight; ++y)
        for (int32_t x = 0; x < Map.FCoverage->FWidth; ++x)
            if (Map.FCoverage->GetPixel(x, y) != 0) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    return {x1 - x0, y1 - y0};
}

TKIVSelect PortraitMap(int32_t W, int32_t H)
{
    TKIVSelect map(W, H, false);
    Paint(map, W / 4, H / 8, 3 * W / 4, H / 4, rlHair);
    Paint(map, W / 4, H / 4, 3 * W / 4, 3 * H / 4, rlFace);
    Paint(map, W / 3, 3 * H / 8, W / 3 + W / 10, 3 * H / 8 + H / 20, rlEyes);
    Paint(map, 2 * W / 3 - W / 10, 3 * H / 8, 2 * W / 3, 3 * H / 8 + H / 20, rlEyes);
    Paint(map, 2 * W / 5, 5 * H / 8, 3 * W / 5, 5 * H / 8 + H / 16, rlMouth);
    Paint(map, W / 8, 3 * H / 4 + 4, 7 * W / 8, H, rlShirt);
    return map;
}

TRegionColors SomeColors()
{
    TRegionColors c;
    c.SkinHue = 3;
    c.SkinSat = -10;
    c.LipColor = RGBColor(237, 35, 28);
    c.LipStrength = 60;
    c.EyeColor = RGBColor(240, 249, 254);
    c.EyeStrength = 51;
    c.HairColor = RGBColor(120, 60, 20);
    c.HairStrength = 255;
    c.ShirtColor = RGBColor(10, 141, 255);
    c.ShirtStrength = 255;
    c.BackgroundColor = RGBColor(0, 161, 255);
    c.BackgroundStrength = 255;
    return c;
}

// A skin-coloured portrait with texture, so that every pass has light and shade to keep.
TKIVLayer TexturedPortrait(int32_t W, int32_t H, uint32_t Seed)
{
    std::mt19937 rng(Seed);
    std::uniform_int_distribution<int> jitter(-40, 40);
    TKIVLayer layer(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const int base = 60 + (150 * x) / W;
            layer.FRed->Row(y)[x] = Byte(ClampByte(base + 60 + jitter(rng)));
            layer.FGreen->Row(y)[x] = Byte(ClampByte(base + 20 + jitter(rng)));
            layer.FBlue->Row(y)[x] = Byte(ClampByte(base + jitter(rng)));
        }
    return layer;
}

} // namespace

TEST(RegionRecolor, FeatherRadiusGrowsWithTheLogOfTheAreaAndNeverGoesNegative)
{
    struct TRow {
        int32_t W, H, N;
    } rows[] = {
        {100, 100, 0},     // Round(ln(1e4) 1.5 - 14.28) = Round(-0.46)
        {1000, 1000, 6},   // Round(6.44)
        {1, 1, 0},         // ln 1 = 0 would give -14
        {20, 30, 0},       // a tiny box: -5 without the floor
        {98, 99, 0},       // just under 9,770 px2
        {0, 50, 0},        // no area: the logarithm is not taken
        {6000, 4000, 11},  // a whole photograph
        {70000, 70000, 19} // beyond 32 bits of area
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.W) + " x " + std::to_string(row.H));
        EXPECT_EQ(RegionFeatherRadius(row.W, row.H), row.N);
    }
}

TEST(RegionRecolor, EyeWeightsFollowTheLumaFromTheirBase)
{
    struct TRow {
        double Y;
        int32_t Base, Weight;
    } rows[] = {
        // the single-region tone recolour
        {40, 90, 90},
        {100, 90, 130},
        {200, 90, 170},
        // the all-regions pass
        {40, 70, 70},
        {100, 70, 110},
        {200, 70, 150},
        {50, 70, 70},
        {150, 70, 150},
    };
    for (const TRow& row : rows)
        EXPECT_EQ(EyeRecolorWeight(row.Y, row.Base), row.Weight) << row.Y << " from " << row.Base;
}

TEST(RegionRecolor, ToneRangeIsTheDarkestAndBrightestFacePatchInsideTheInnerBox)
{
    // 40 x 40 of face: the inner box drops 39 div 8 = 4 pixels on every side, so [4, 35].
    auto layer = GreyLayer(40, 40, 150);
    TKIVSelect map(40, 40, false);
    Paint(map, 0, 0, 40, 40, rlFace);
    const auto patch = [&](int32_t X, int32_t Y, Byte V) {
        for (int32_t y = Y - 1; y <= Y + 1; ++y)
            for (int32_t x = X - 1; x <= X + 1; ++x)
                for (TChannel* p : {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get()})
                    p->SetPixel(x, y, V);
    };
    patch(10, 10, 90);  // darkest counted
    patch(30, 12, 220); // brightest counted
    patch(20, 20, 79);  // at or below 80: left out
    patch(20, 30, 231); // at or above 230: left out
    patch(2, 30, 85);   // outside the inner box
    patch(37, 20, 225); // outside the inner box
    patch(25, 25, 84);  // inside, but labelled eyes
    Paint(map, 24, 24, 27, 27, rlEyes);
    layer.MeasureToneRange(map);
    EXPECT_NEAR(layer.GetToneLow(), 90, 1e-9);
    EXPECT_NEAR(layer.GetToneHigh(), 220, 1e-9);

    // A face too dark to measure keeps the unmeasured bounds, and so does an empty map.
    auto dark = GreyLayer(40, 40, 70);
    dark.SetToneRange(120, 180);
    dark.MeasureToneRange(map);
    EXPECT_EQ(dark.GetToneLow(), 230);
    EXPECT_EQ(dark.GetToneHigh(), 80);
    TKIVSelect empty(40, 40, false);
    layer.MeasureToneRange(empty);
    EXPECT_EQ(layer.GetToneLow(), 230);
    EXPECT_EQ(layer.GetToneHigh(), 80);
    EXPECT_EQ(TKIVLayer(4, 4).GetToneLow(), 230);
    EXPECT_EQ(TKIVLayer(4, 4).GetToneHigh(), 80);
}

TEST(RegionRecolor, SingleRegionRecoloursRepairAnUnmeasuredRangeWhileTheWholePassUsesItAsMeasured)
{
    const TKIVSelect map = PortraitMap(60, 80);
    const auto source = GreyLayer(60, 80, 60); // every face patch at or below 80
    const std::function<void(TKIVLayer&)> repairing[] = {
        [&](TKIVLayer& L) { L.RecolorRegionTone(source, map, rlHair, 1, 0, 0, RGBColor(90, 50, 20), 128); },
        [&](TKIVLayer& L) { L.RecolorLips(map, 1, 0, 0, RGBColor(237, 35, 28), 60); },
    };
    for (const auto& recolor : repairing) {
        auto layer = Copy(source);
        recolor(layer);
        EXPECT_EQ(layer.GetToneLow(), 100);
        EXPECT_EQ(layer.GetToneHigh(), 200);
    }
    auto layer = Copy(source);
    layer.SetToneRange(120, 180);
    layer.RecolorAllRegions(source, map, SomeColors());
    EXPECT_EQ(layer.GetToneLow(), 230);
    EXPECT_EQ(layer.GetToneHigh(), 80);
    // The preview keeps whatever it was handed.
    auto preview = Copy(source);
    preview.SetToneRange(231, 20);
    preview.RecolorAllRegionsPreview(source, map, SomeColors());
    EXPECT_EQ(preview.GetToneLow(), 231);
    EXPECT_EQ(preview.GetToneHigh(), 20);
}

TEST(RegionRecolor, EveryWrittenPixelKeepsItsLuma)
{
    const int32_t W = 97, H = 131;
    const TKIVSelect map = PortraitMap(W, H);
    const auto source = TexturedPortrait(W, H, 7);
    struct TCase {
        const char* Name;
        std::function<void(TKIVLayer&)> Recolor;
        double
            Tolerance; // half a level per pass that restores the luma it found (the whole pass: two overlap)
    } cases[] = {
        {"all regions", [&](TKIVLayer& L) { L.RecolorAllRegions(source, map, SomeColors()); }, 1.0},
        {"preview", [&](TKIVLayer& L) { L.RecolorAllRegionsPreview(source, map, SomeColors()); }, 1.0},
        {"flat shirt",
         [&](TKIVLayer& L) { L.RecolorRegionFlat(source, map, rlShirt, RGBColor(0, 255, 0), 200); }, 0.5},
        {"flat background",
         [&](TKIVLayer& L) { L.RecolorRegionFlat(source, map, rlBackground, RGBColor(255, 0, 255), 255); },
         0.5},
        {"tone face",
         [&](TKIVLayer& L) {
             L.RecolorRegionTone(source, map, rlFace, 1, 10, 20, RGBColor(200, 120, 90), 255);
         },
         0.5},
        {"tone eyes",
         [&](TKIVLayer& L) { L.RecolorRegionTone(source, map, rlEyes, 1, 0, 0, RGBColor(20, 90, 200), 0); },
         0.5},
        {"tone hair",
         [&](TKIVLayer& L) { L.RecolorRegionTone(source, map, rlHair, 1, 0, 0, RGBColor(90, 50, 20), 128); },
         0.5},
        {"lips", [&](TKIVLayer& L) { L.RecolorLips(map, 1, -20, 40, RGBColor(237, 35, 28), 200); }, 0.5},
        {"lips at full strength",
         [&](TKIVLayer& L) { L.RecolorLips(map, 1, 0, 0, RGBColor(237, 35, 28), 255); }, 0.5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        RandomSeed(11);
        // Without a stroke plane: the face's red stamps are the luma-keeping stamp's own, and each
        // would keep the luma it found once more.
        auto layer = Copy(source);
        layer.MeasureToneRange(map);
        c.Recolor(layer);
        int32_t changed = 0;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                if (layer.GetColorAt(x, y, 0) == source.GetColorAt(x, y, 0))
                    continue;
                ++changed;
                ASSERT_NEAR(Luma(layer, x, y), Luma(source, x, y), c.Tolerance) << "at " << x << ", " << y;
            }
        EXPECT_GT(changed, 0);
    }
}

TEST(RegionRecolor, AMapWithoutAnAreaChangesNothing)
{
    const auto source = TexturedPortrait(30, 20, 3);
    TKIVSelect empty(30, 20, false);
    TKIVSelect onePixel(30, 20, false);
    onePixel.FCoverage->SetPixel(12, 7, rlFace);
    TKIVSelect oneRow(30, 20, false);
    Paint(oneRow, 3, 9, 25, 10, rlMouth);
    const TRegionColors colors = SomeColors();
    const std::function<void(TKIVLayer&, const TKIVSelect&)> recolors[] = {
        [&](TKIVLayer& L, const TKIVSelect& M) { L.RecolorAllRegions(source, M, colors); },
        [&](TKIVLayer& L, const TKIVSelect& M) { L.RecolorAllRegionsPreview(source, M, colors); },
        [&](TKIVLayer& L, const TKIVSelect& M) {
            L.RecolorRegionFlat(source, M, rlBackground, 0xFF00FF, 255);
        },
        [&](TKIVLayer& L, const TKIVSelect& M) {
            L.RecolorRegionTone(source, M, rlFace, 1, 0, 0, 0xFF, 255);
        },
        [&](TKIVLayer& L, const TKIVSelect& M) { L.RecolorLips(M, 1, 0, 0, 0xFF, 255); },
    };
    for (const TKIVSelect* map : {&empty, &onePixel, &oneRow})
        for (const auto& recolor : recolors) {
            auto layer = Copy(source);
            TChannel stroke(30, 20);
            layer.AttachStrokeMask(&stroke);
            layer.SetToneRange(120, 180);
            recolor(layer, *map);
            EXPECT_TRUE(SameLayer(layer, source));
            EXPECT_EQ(layer.GetToneLow(), 120);
            EXPECT_EQ(layer.GetToneHigh(), 180);
        }
}

TEST(RegionRecolor, ATinyRegionIsRecolouredWithoutFeather)
{
    // A 12 x 12 face spans 121 px2: its radius is 0, and halving it must not turn it into a huge one.
    const auto source = GreyLayer(40, 40, 140);
    TKIVSelect map(40, 40, false);
    Paint(map, 10, 10, 22, 22, rlFace);
    Paint(map, 14, 14, 16, 16, rlEyes);
    auto layer = Copy(source);
    layer.RecolorAllRegionsPreview(source, map, SomeColors());
    // Every labelled pixel, the last row and column included, took the skin or eye colour.
    for (int32_t y = 10; y < 22; ++y)
        for (int32_t x = 10; x < 22; ++x)
            ASSERT_NE(layer.GetColorAt(x, y, 0), source.GetColorAt(x, y, 0)) << x << ", " << y;
    // Without feather the skin and eyes stop at their labels: the grey just outside is background.
    TKIVLayer background = Copy(source);
    background.RecolorRegionFlat(source, map, rlBackground, SomeColors().BackgroundColor, 255);
    EXPECT_EQ(layer.GetColorAt(9, 15, 0), background.GetColorAt(9, 15, 0));
    EXPECT_EQ(layer.GetColorAt(22, 15, 0), background.GetColorAt(22, 15, 0));
}

TEST(RegionRecolor, TheSelectionLimitsEveryPassAndBlendsItsPartialCover)
{
    const int32_t W = 64, H = 72;
    const TKIVSelect map = PortraitMap(W, H);
    const auto source = TexturedPortrait(W, H, 5);
    auto everywhere = Copy(source);
    everywhere.RecolorAllRegionsPreview(source, map, SomeColors());

    // Left third fully covered, middle third not at all, right third at half.
    TKIVSelect selection(W, H, false);
    selection.FActive = true;
    Paint(selection, 0, 0, W / 3, H, 255);
    Paint(selection, 2 * W / 3, 0, W, H, 128);
    auto limited = Copy(source);
    limited.SetSelection(&selection);
    limited.RecolorAllRegionsPreview(source, map, SomeColors());
    int32_t blended = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const TColor got = limited.GetColorAt(x, y, 0);
            if (x < W / 3)
                ASSERT_EQ(got, everywhere.GetColorAt(x, y, 0)) << x << ", " << y;
            else if (x < 2 * W / 3)
                ASSERT_EQ(got, source.GetColorAt(x, y, 0)) << x << ", " << y;
            else
                blended += got != everywhere.GetColorAt(x, y, 0);
        }
    EXPECT_GT(blended, 0);
}

TEST(RegionRecolor, SingleRegionsTouchOnlyTheirFeatheredLabelWhereAnActiveSelectionCovers)
{
    // The hair label sits in a box widened by the other labels; with the whole picture selected the
    // rest of that box must stay as it was.
    const int32_t W = 80, H = 90;
    const TKIVSelect map = PortraitMap(W, H);
    const auto source = TexturedPortrait(W, H, 9);
    TKIVSelect all(W, H, false);
    all.SelectAll();
    const auto [bw, bh] = LabelSpan(map);
    const int32_t radii[] = {RegionFeatherRadius(bw, bh),
                             std::max(Round((std::log(double(bw) * bh) * 1.5 - 14.28) / 8), 0)};
    const std::function<void(TKIVLayer&)> recolors[] = {
        [&](TKIVLayer& L) { L.RecolorRegionTone(source, map, rlHair, 1, 0, 0, RGBColor(90, 50, 20), 128); },
        [&](TKIVLayer& L) { L.RecolorLips(map, 1, 0, 0, RGBColor(237, 35, 28), 120); },
    };
    const Byte labels[] = {rlHair, rlMouth};
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(int(labels[k]));
        TKIVSelect feathered(W, H, false);
        feathered.SelectCoverageRange(map, radii[k], Byte(labels[k] - 1), Byte(labels[k] + 1));
        auto layer = Copy(source);
        layer.SetToneRange(100, 200);
        layer.SetSelection(&all);
        recolors[k](layer);
        int32_t inside = 0;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                if (feathered.FCoverage->GetPixel(x, y) == 0)
                    ASSERT_EQ(layer.GetColorAt(x, y, 0), source.GetColorAt(x, y, 0)) << x << ", " << y;
                else
                    inside += layer.GetColorAt(x, y, 0) != source.GetColorAt(x, y, 0);
            }
        EXPECT_GT(inside, 0);
    }
}

TEST(RegionRecolor, FlatRecolourReachesTheFirstAndLastLabels)
{
    // Background (0) and face (255) sit at the ends of the byte range; their neighbour ranges must not
    // wrap around into an empty one.
    const int32_t W = 50, H = 40;
    TKIVSelect map(W, H, false);
    Paint(map, 10, 10, 30, 30, rlFace);
    const auto source = GreyLayer(W, H, 128);
    for (const Byte label : {Byte(rlBackground), Byte(rlFace)}) {
        auto layer = Copy(source);
        layer.RecolorRegionFlat(source, map, label, RGBColor(0, 0, 255), 255);
        const bool face = label == rlFace;
        EXPECT_EQ(layer.GetColorAt(20, 20, 0) != source.GetColorAt(20, 20, 0), face) << int(label);
        EXPECT_EQ(layer.GetColorAt(2, 2, 0) != source.GetColorAt(2, 2, 0), !face) << int(label);
    }
}

TEST(RegionRecolor, EyesHairAndBackgroundStrengthsWeighNothing)
{
    // The eyes take their weight from their luma, hair and background are painted in full: the
    // strengths the editor hands over for them must not change a byte.
    const int32_t W = 70, H = 90;
    const TKIVSelect map = PortraitMap(W, H);
    const auto source = TexturedPortrait(W, H, 13);
    TRegionColors weak = SomeColors();
    weak.EyeStrength = weak.HairStrength = weak.BackgroundStrength = 0;
    TRegionColors strong = weak;
    strong.EyeStrength = strong.HairStrength = strong.BackgroundStrength = 255;
    auto a = Copy(source), b = Copy(source);
    TChannel strokeA(W, H), strokeB(W, H);
    a.AttachStrokeMask(&strokeA);
    b.AttachStrokeMask(&strokeB);
    RandomSeed(5);
    a.RecolorAllRegions(source, map, weak);
    RandomSeed(5);
    b.RecolorAllRegions(source, map, strong);
    EXPECT_TRUE(SameLayer(a, b));
}

TEST(RegionRecolor, EyesTakeTheirLumaWeightInTheWholePass)
{
    // Three flat eye patches of luma 40, 100 and 200 inside a face: after the skin tones, each moves
    // toward the eye colour by 70, 110 and 150 (not by the single-region 90, 130, 170).
    const int32_t W = 120, H = 60;
    TKIVSelect map(W, H, false);
    Paint(map, 0, 0, W, H, rlFace);
    const Byte greys[] = {40, 100, 200};
    auto source = GreyLayer(W, H, 150);
    for (int32_t k = 0; k < 3; ++k) {
        Paint(map, 10 + 40 * k, 20, 30 + 40 * k, 40, rlEyes);
        for (TChannel* p : {source.FRed.get(), source.FGreen.get(), source.FBlue.get()})
            for (int32_t y = 20; y < 40; ++y)
                for (int32_t x = 10 + 40 * k; x < 30 + 40 * k; ++x)
                    p->SetPixel(x, y, greys[k]);
    }
    TRegionColors colors = SomeColors();
    colors.EyeColor = RGBColor(20, 90, 200);
    auto layer = Copy(source);
    layer.SetToneRange(100, 200);
    layer.RecolorAllRegionsPreview(source, map, colors);

    std::array<Byte, 256> tr, tg, tb;
    TKIVLayer::BuildSkinToneLUTs(tr, tg, tb, 200, 100, 0, colors.SkinHue, colors.SkinSat);
    const int32_t expectedWeights[] = {70, 110, 150};
    for (int32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(int(greys[k]));
        // The skin pass: the table colour at the grey's level, moved back to the grey's luma.
        const size_t level = greys[k];
        Byte r = tr[level], g = tg[level], b = tb[level];
        SetLumaKeepChroma(r, g, b, greys[k]);
        const double y = 0.299 * r + 0.587 * g + 0.114 * b;
        const int32_t e = EyeRecolorWeight(y, 70);
        EXPECT_EQ(e, expectedWeights[k]);
        Byte er = Byte((r * (256 - e) + 20 * e) >> 8), eg = Byte((g * (256 - e) + 90 * e) >> 8),
             eb = Byte((b * (256 - e) + 200 * e) >> 8);
        SetLumaKeepChroma(er, eg, eb, y);
        EXPECT_EQ(layer.GetColorAt(20 + 40 * k, 30, 0), RGBColor(er, eg, eb));
    }
}

TEST(RegionRecolor, FaceStampsNeedAStrokePlaneAndLeaveItEmpty)
{
    const int32_t W = 90, H = 120;
    const TKIVSelect map = PortraitMap(W, H);
    const auto source = TexturedPortrait(W, H, 17);
    auto withStamps = Copy(source), without = Copy(source);
    TChannel stroke(W, H);
    stroke.FPixels.Fill(77);
    withStamps.AttachStrokeMask(&stroke);
    RandomSeed(3);
    withStamps.RecolorAllRegions(source, map, SomeColors());
    RandomSeed(3);
    without.RecolorAllRegions(source, map, SomeColors());
    EXPECT_EQ(std::count(stroke.FPixels.Data(), stroke.FPixels.Data() + W * H, Byte(0)), W * H);
    // The stamps land on the face: nothing changes beyond its box grown by the stamp radius.
    const auto [bw, bh] = LabelSpan(map);
    const int32_t r = std::min(bw, bh) / 6;
    int32_t differ = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            if (withStamps.GetColorAt(x, y, 0) == without.GetColorAt(x, y, 0))
                continue;
            ++differ;
            ASSERT_TRUE(x >= W / 4 - r - 1 && x < 3 * W / 4 + r + 1 && y >= H / 4 - r - 1 &&
                        y < 3 * H / 4 + r + 1)
                << x << ", " << y;
        }
    EXPECT_GT(differ, 0);
}

TEST(RegionRecolor, EveryRecolourKeepsItsBytesAtEveryVectorLevel)
{
    // Hashes of the three planes, recorded from the pixel-by-pixel passes; the pictures are odd-sized,
    // so every row ends in a scalar tail, and their bright background and shirt push most painted
    // pixels out of the byte range, where the luma step scales the chroma.
    const int32_t W = 93, H = 121;
    const TKIVSelect map = PortraitMap(W, H);
    const auto source = TexturedPortrait(W, H, 31);
    TKIVSelect selection(W, H, false);
    selection.FActive = true;
    // Diagonal bands of full, no and partial cover cross every region.
    const Byte cover[] = {255, 0, 77};
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            selection.FCoverage->Row(y)[x] = cover[(x / 2 + y / 3) % 3];
    TChannel stroke(W, H);
    const TRegionColors colors = SomeColors();
    const std::function<void(TKIVLayer&)> operations[] = {
        [&](TKIVLayer& L) { L.RecolorAllRegions(source, map, colors); },
        [&](TKIVLayer& L) { L.RecolorAllRegionsPreview(source, map, colors); },
        [&](TKIVLayer& L) { L.RecolorRegionFlat(source, map, rlShirt, colors.ShirtColor, 200); },
        [&](TKIVLayer& L) { L.RecolorRegionTone(source, map, rlHair, 0, 4, -6, colors.HairColor, 180); },
        [&](TKIVLayer& L) { L.RecolorRegionTone(source, map, rlEyes, 0, 4, -6, colors.EyeColor, 255); },
        [&](TKIVLayer& L) {
            L.RecolorRegionTone(source, map, rlFace, 0, 4, -6, RGBColor(200, 150, 120), 90);
        },
        [&](TKIVLayer& L) { L.RecolorLips(map, 0, 2, 5, colors.LipColor, 140); },
    };
    const uint64_t expected[2][std::size(operations)] = {
        {0xa45f07985509067full, 0x5644a6e24035a7b0ull, 0x96997a57beac962eull, 0xae30782dd54d0782ull,
         0xaa98471da41ac86aull, 0xc950d196a3d3148bull, 0x92d402fc106181bdull},
        {0xf3cee63bf8ab311cull, 0x658cfeb8ea1f9e94ull, 0x21a62192d2220f5dull, 0x99836f68f310b1fbull,
         0xe8557ece8d7c6b9cull, 0x117c8188abfd8246ull, 0x8ba8f94e3d3f4a4full}};
    ForEachVectorLevel([&](const std::string& Level) {
        for (int32_t selected = 0; selected < 2; ++selected)
            for (size_t k = 0; k < std::size(operations); ++k) {
                auto layer = Copy(source);
                stroke.FPixels.Fill(0);
                layer.AttachStrokeMask(&stroke);
                if (selected)
                    layer.SetSelection(&selection);
                layer.SetToneRange(95, 185);
                RandomSeed(7);
                operations[k](layer);
                uint64_t hash = 14695981039346656037ull;
                for (const TChannel* plane : {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get()})
                    for (int32_t y = 0; y < H; ++y)
                        for (int32_t x = 0; x < W; ++x)
                            hash = (hash ^ plane->Row(y)[x]) * 1099511628211ull;
                EXPECT_EQ(hash, expected[selected][k])
                    << Level << ", operation " << k << (selected ? ", selected" : "");
            }
    });
}

TEST(RegionRecolor, TheRepeatedPreviewGivesAFreshPreviewsBytesAfterEveryChange)
{
    // Large enough for feathered edges, where the strengths weigh.
    const int32_t W = 300, H = 400;
    const TKIVSelect map = PortraitMap(W, H);
    const auto source = TexturedPortrait(W, H, 9);
    TKIVSelect partial(W, H, false);
    partial.FActive = true;
    Paint(partial, 0, 0, W / 2, H, 255);
    Paint(partial, W / 2, 0, W, H, 90);
    // One slider after another, as the paint dialog moves them, with repeats and returns.
    std::vector<std::pair<const char*, TRegionColors>> steps;
    TRegionColors c = SomeColors();
    const auto step = [&](const char* Name) { steps.emplace_back(Name, c); };
    step("first");
    c.BackgroundColor = RGBColor(200, 40, 90);
    step("background");
    c.ShirtColor = RGBColor(30, 200, 60);
    step("shirt colour");
    c.ShirtStrength = 120;
    step("shirt strength alone");
    step("nothing changed");
    c.LipStrength = 90;
    step("lip strength alone");
    c.LipColor = RGBColor(150, 20, 60);
    step("lip colour");
    c.EyeColor = RGBColor(90, 120, 200);
    step("eye colour");
    c.HairColor = RGBColor(60, 30, 10);
    step("hair");
    c.SkinSat = 25;
    step("skin saturation");
    c.BackgroundColor = SomeColors().BackgroundColor;
    step("background back");
    c.SkinHue = -7;
    step("skin hue");
    for (TKIVSelect* selection : {static_cast<TKIVSelect*>(nullptr), &partial}) {
        SCOPED_TRACE(selection ? "under a partial selection" : "without a selection");
        TRecolorPreview preview(source, map);
        auto layer = Copy(source);
        layer.SetSelection(selection);
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(steps[i].first);
            // Halfway the face is measured anew: the skin's tone tables change with it.
            const double low = i < steps.size() / 2 ? 110 : 125, high = i < steps.size() / 2 ? 190 : 170;
            layer.SetToneRange(low, high);
            preview.Render(layer, steps[i].second);
            auto fresh = Copy(source);
            fresh.SetSelection(selection);
            fresh.SetToneRange(low, high);
            fresh.RecolorAllRegionsPreview(source, map, steps[i].second);
            ASSERT_TRUE(SameLayer(layer, fresh));
        }
    }
    // Without labels to paint it is the base, whatever the layer held.
    const TKIVSelect empty(W, H, false);
    TRecolorPreview nothing(source, empty);
    auto layer = GreyLayer(W, H, 10);
    nothing.Render(layer, SomeColors());
    EXPECT_TRUE(SameLayer(layer, source));
}
