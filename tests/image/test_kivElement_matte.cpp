// Matting and colour selection on small fixtures: alpha from a trimap, the hair rim blended toward a
// background, the magic wand (which only adds to a selection) and the colour-range selection.
#include "image/kivElement.h"
#include "image/kivSelect.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

namespace
{

void SetPixel(TKIVLayer& Layer, int32_t X, int32_t Y, Byte R, Byte G, Byte B)
{
    Layer.FRed->SetPixel(X, Y, R);
    Layer.FGreen->SetPixel(X, Y, G);
    Layer.FBlue->SetPixel(X, Y, B);
}

// Columns below Split are (R1, G1, B1), the others (R2, G2, B2).
TKIVLayer TwoColumns(int32_t W, int32_t H, int32_t Split, TColor Left, TColor Right, int32_t X0 = 0,
                     int32_t Y0 = 0)
{
    TKIVLayer layer = TKIVLayer::CreateWithOrigin(W, H, X0, Y0);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const TColor c = x < Split ? Left : Right;
            SetPixel(layer, X0 + x, Y0 + y, GetRValue(c), GetGValue(c), GetBValue(c));
        }
    return layer;
}

// Codes by column: Outside below A, Band in [A, B), Inside from B on.
TKIVSelect ColumnTrimap(int32_t W, int32_t H, int32_t A, int32_t B, Byte Band)
{
    TKIVSelect trimap(W, H, false);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            trimap.FCoverage->Row(y)[x] = x < A ? 0 : x < B ? Band : 255;
    return trimap;
}

int32_t CountCoverage(const TKIVSelect& S, Byte Value)
{
    int32_t n = 0;
    for (int32_t y = 0; y < S.FCoverage->FHeight; ++y)
        for (int32_t x = 0; x < S.FCoverage->FWidth; ++x)
            n += S.FCoverage->Row(y)[x] == Value;
    return n;
}

bool SamePlane(const TChannel& A, const TChannel& B)
{
    if (A.FWidth != B.FWidth || A.FHeight != B.FHeight)
        return false;
    for (int32_t y = 0; y < A.FHeight; ++y)
        if (!std::equal(A.Row(y), A.Row(y) + A.FWidth, B.Row(y)))
            return false;
    return true;
}

const TColor Blue = RGBColor(0, 0, 255);
const TColor Yellow = RGBColor(255, 255, 0);

} // namespace

TEST(MatteFromTrimap, ZonesOnlyGiveHardAlpha)
{
    RandomSeed(7);
    TKIVLayer layer = TwoColumns(16, 12, 8, Blue, Yellow);
    layer.CreateAlpha();
    const TKIVSelect trimap = ColumnTrimap(16, 12, 5, 5, 128);
    layer.MatteFromTrimap(trimap, 50, 50);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(layer.FAlpha->Row(y)[x], x < 5 ? 0 : 255) << x << "," << y;
}

TEST(MatteFromTrimap, BandPixelsByTheirDifferenceFromTheOutside)
{
    // Blue outside, yellow inside, the band straddles the colour edge: the blue band pixels match
    // the outside colour (alpha 0), the yellow ones differ beyond every tolerance (alpha 255). The
    // drawn outline counts as inside.
    for (const Byte band : {Byte(128), Byte(64)}) {
        RandomSeed(11);
        TKIVLayer layer = TwoColumns(20, 10, 10, Blue, Yellow);
        layer.CreateAlpha();
        TKIVSelect trimap = ColumnTrimap(20, 10, 7, 13, band);
        trimap.FCoverage->Row(0)[15] = 196;
        layer.MatteFromTrimap(trimap, 40, 40);
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 20; ++x)
                ASSERT_EQ(layer.FAlpha->Row(y)[x], x < 10 ? 0 : 255) << int(band) << " at " << x << "," << y;
    }
}

TEST(MatteFromTrimap, SkinRuleSkippedForSkinColouredOutside)
{
    // Against a skin-coloured outside a band pixel of that colour stays transparent; the skin rule
    // would otherwise raise its alpha by three quarters of its skin probability.
    const Byte r = 224, g = 172, b = 138;
    ASSERT_GE(SkinProbability(r, g, b), 0.5);
    RandomSeed(3);
    TKIVLayer layer = fixtures::FlatLayer(12, 8, r, g, b);
    layer.CreateAlpha();
    const TKIVSelect trimap = ColumnTrimap(12, 8, 4, 8, 128);
    layer.MatteFromTrimap(trimap, 40, 40);
    for (int32_t x = 4; x < 8; ++x)
        EXPECT_EQ(layer.FAlpha->Row(4)[x], 0) << x;
}

TEST(MatteFromTrimap, LayerWithoutAlphaIsLeftAlone)
{
    TKIVLayer layer = TwoColumns(10, 6, 5, Blue, Yellow);
    const TKIVLayer before = fixtures::Copy(layer);
    layer.MatteFromTrimap(ColumnTrimap(10, 6, 3, 7, 128), 40, 40);
    EXPECT_FALSE(layer.FHasAlpha);
    EXPECT_TRUE(SamePlane(*layer.FRed, *before.FRed));
    EXPECT_TRUE(SamePlane(*layer.FBlue, *before.FBlue));
}

TEST(BlendEdgeToBackground, RecoloursTheSoftHairRimOnly)
{
    // Dark-brown hair: solid (alpha 255) on the left of the band, soft (alpha 100) on its right.
    const int32_t w = 40, h = 20;
    TKIVLayer layer = fixtures::FlatLayer(w, h, 90, 60, 40);
    layer.CreateAlpha();
    const TKIVSelect trimap = ColumnTrimap(w, h, 10, 30, 64); // outside | hair band | inside
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            layer.FAlpha->Row(y)[x] = x < 10 ? 0 : (x >= 14 && x < 18) ? 100 : 255;
    const TKIVLayer source = fixtures::Copy(layer);
    const TKIVLayer background = fixtures::FlatLayer(w, h, 250, 30, 30);
    const TChannel alphaBefore = *layer.FAlpha;

    layer.BlendEdgeToBackground(background, source, trimap, 2.0, false);

    EXPECT_TRUE(SamePlane(*layer.FAlpha, alphaBefore));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < 10; ++x)
            ASSERT_EQ(layer.FRed->Row(y)[x], 90) << "outside " << x << "," << y;
        for (int32_t x = 27; x < w; ++x)
            ASSERT_EQ(layer.FRed->Row(y)[x], 90) << "beyond the rim " << x << "," << y;
        // The soft hair takes on the red background's hue.
        EXPECT_GT(layer.FRed->Row(y)[15] - layer.FGreen->Row(y)[15], 30 + 10) << y;
    }
}

TEST(BlendEdgeToBackground, LayerWithoutAlphaIsLeftAlone)
{
    TKIVLayer layer = fixtures::FlatLayer(12, 12, 90, 60, 40);
    const TKIVLayer other = fixtures::FlatLayer(12, 12, 250, 30, 30);
    layer.BlendEdgeToBackground(other, other, ColumnTrimap(12, 12, 2, 8, 64), 3, true);
    EXPECT_EQ(layer.FRed->Row(5)[5], 90);
}

TEST(ToleranceFill, GrowsOverSimilarColourOnly)
{
    // Red on the left eleven columns, blue on the right nine, at origin (5, 7). The columns next to
    // the colour edge are judged by a mixed mean colour, so only the columns beyond them are checked.
    struct TCase {
        const char* Name;
        int32_t SeedX, SeedY, Tolerance;
        bool LeftSide;
        bool SeedOnly;
    };
    const TCase cases[] = {
        {"left half", 8, 12, 30, true, false},
        {"right half", 20, 12, 30, false, false},
        {"seed near the edge is clamped inward", 5, 7, 30, true, false},
        {"tolerance 0 takes the seed only", 9, 12, 0, true, true},
    };
    for (const TCase& c : cases) {
        TKIVLayer layer = TwoColumns(20, 16, 11, RGBColor(200, 30, 30), RGBColor(30, 30, 200), 5, 7);
        TKIVSelect selection = TKIVSelect::CreateWithOrigin(20, 16, 5, 7, true);
        layer.SetSelection(&selection);
        TRect filled;
        layer.ToleranceFill(c.SeedX, c.SeedY, c.Tolerance, &filled);
        EXPECT_TRUE(selection.FActive) << c.Name;
        if (c.SeedOnly) {
            EXPECT_EQ(CountCoverage(selection, 255), 1) << c.Name;
            EXPECT_EQ(selection.FCoverage->GetPixel(c.SeedX, c.SeedY), 255) << c.Name;
            EXPECT_EQ(filled, (TRect{c.SeedX, c.SeedY, c.SeedX + 1, c.SeedY + 1})) << c.Name;
            continue;
        }
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                const bool set = selection.FCoverage->Row(y)[x] == 255;
                ASSERT_EQ(set, selection.FMask(x, y)) << c.Name;
                if (x < 10 || x > 11) {
                    ASSERT_EQ(set, (x < 10) == c.LeftSide) << c.Name << " at " << x << "," << y;
                }
                if (set) {
                    EXPECT_GE(x + 5, filled.Left) << c.Name;
                    EXPECT_LT(x + 5, filled.Right) << c.Name;
                    EXPECT_GE(y + 7, filled.Top) << c.Name;
                    EXPECT_LT(y + 7, filled.Bottom) << c.Name;
                }
            }
    }
}

TEST(ToleranceFill, FillsAUniformPlaneAndLeavesEarlierSelectionAlone)
{
    // The wand adds: a feathered value and a lone selected pixel from before keep their coverage,
    // and a seed on a selected pixel does nothing at all.
    TKIVLayer layer = fixtures::FlatLayer(30, 20, 120, 140, 90);
    layer.FRed->SetPixel(25, 5, 20); // a dark speck, judged by its neighbours' mean colour
    layer.FGreen->SetPixel(25, 5, 20);
    layer.FBlue->SetPixel(25, 5, 20);
    TKIVSelect selection(30, 20, false);
    selection.FCoverage->SetPixel(2, 2, 255);
    selection.FCoverage->SetPixel(20, 15, 77);
    layer.SetSelection(&selection);

    selection.FActive = true;
    TRect filled;
    layer.ToleranceFill(2, 2, 40, &filled); // the clamped seed (3, 3) is not yet selected
    EXPECT_EQ(selection.FCoverage->GetPixel(20, 15), 77);
    EXPECT_EQ(selection.FCoverage->GetPixel(2, 2), 255);
    EXPECT_EQ(filled, (TRect{0, 0, 30, 20}));
    EXPECT_EQ(CountCoverage(selection, 255), 30 * 20 - 1);

    const TChannel before = *selection.FCoverage;
    layer.ToleranceFill(10, 10, 40, &filled);
    EXPECT_TRUE(SamePlane(*selection.FCoverage, before));
    EXPECT_TRUE(filled.IsEmpty());
}

TEST(ColorRangeSelect, SelectsTheColourIntoCoverageOrMask)
{
    for (const bool withMask : {false, true}) {
        TKIVLayer layer = TwoColumns(40, 30, 20, RGBColor(200, 40, 40), RGBColor(40, 180, 60));
        TKIVSelect selection(40, 30, withMask);
        selection.FCoverage->FPixels.Fill(9);
        layer.SetSelection(&selection);
        layer.ColorRangeSelect(200, 40, 40, 40);
        EXPECT_TRUE(selection.FActive);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                // Pixels next to the colour edge are judged by a mixed mean and then by the vote.
                if (x == 19 || x == 20)
                    continue;
                const bool expected = x < 20;
                if (withMask) {
                    ASSERT_EQ(selection.FMask(x, y), expected) << x << "," << y;
                    ASSERT_EQ(selection.FCoverage->Row(y)[x], 0);
                } else {
                    ASSERT_EQ(selection.FCoverage->Row(y)[x], expected ? 255 : 0) << x << "," << y;
                }
            }
    }
}
