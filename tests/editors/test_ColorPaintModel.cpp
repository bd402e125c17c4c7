// The colour painting editor's model: slider mappings both ways, offsets kept in range, the region
// colours and brush strengths they give, and the one-level undo.
#include "editors/ColorPaintModel.h"
#include "image/BrushSettings.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

using namespace fixtures;

// Each region's offset ranges are mapped linearly onto slider positions from -255 to 255: skin hue
// 2 of 5 gives 255 * 2 / 5 = 102, lips saturation 10 of 40 gives 63.75, rounded to 64. Clothing's
// saturation runs from -220 to 0, so -110 sits at 0 and 0 at 255; clothing hue 90 of 180 is 127.5,
// again a tie to even, giving 128.
TEST(ColorPaintModel, SlidersMapOffsetsBothWays)
{
    struct TRow {
        TPaintRegion Region;
        int32_t Hue, Sat;       // offsets
        int32_t HuePos, SatPos; // slider positions
    } rows[] = {
        {pgSkin, 5, 40, 255, 255},          {pgSkin, -5, -40, -255, -255},  {pgSkin, 0, 0, 0, 0},
        {pgSkin, 2, 20, 102, 128}, // 255 * 20 / 40 = 127.5, a tie to even
        {pgHair, 180, -80, 255, -255},      {pgLips, 85, 40, 255, 255},     {pgLips, 0, 10, 0, 64},
        {pgClothing, 0, 0, 0, 255},         {pgClothing, 0, -220, 0, -255}, {pgClothing, 90, -110, 128, 0},
        {pgBackground, -180, 0, -255, 255},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.Region) + ": " + std::to_string(row.Hue) + ", " +
                     std::to_string(row.Sat));
        EXPECT_EQ(SliderPositionsFor(row.Region, row.Hue, row.Sat),
                  (TSliderPositions{row.HuePos, row.SatPos}));
        // Both outputs start at 99, so a row passes only if OffsetsFromSliders writes each of
        // them.
        int32_t hue = 99, sat = 99;
        OffsetsFromSliders(row.Region, {row.HuePos, row.SatPos}, hue, sat);
        EXPECT_EQ(hue, row.Hue);
        EXPECT_EQ(sat, row.Sat);
    }
    // The ends of the sliders, and positions beyond them, store the ends of each range.
    int32_t hue = 0, sat = 0;
    OffsetsFromSliders(pgSkin, {255, -255}, hue, sat);
    EXPECT_EQ(hue, 5);
    EXPECT_EQ(sat, -40);
    // Positions beyond 255 either way are held: -400 gives the background's lowest hue of -180 and
    // 400 its highest saturation of 0.
    OffsetsFromSliders(pgBackground, {-400, 400}, hue, sat);
    EXPECT_EQ(hue, -180);
    EXPECT_EQ(sat, 0);
    // An offset above its range is held likewise, to the slider's end.
    EXPECT_EQ(SliderPositionsFor(pgClothing, 0, 100), (TSliderPositions{0, 255}));
}

TEST(ColorPaintModel, OffsetsAreKeptWithinTheDialogsRanges)
{
    TRegionHueSat pairs{};
    RegionHue(pairs, pgSkin) = 50;
    RegionSat(pairs, pgSkin) = -41;
    RegionSat(pairs, pgHair) = 200;
    RegionHue(pairs, pgLips) = -90;
    RegionSat(pairs, pgLips) = 1000;
    RegionSat(pairs, pgClothing) = 30;
    RegionSat(pairs, pgBackground) = -300;
    // Each value is held to its region's range: skin's 50 and -41 become 5 and -40, hair
    // saturation 200 becomes 80, lips hue -90 and saturation 1000 become -85 and 40, clothing
    // saturation 30 becomes 0 and background saturation -300 becomes -220.
    ClampRegionHueSat(pairs);
    const TRegionHueSat expected = {5, -40, 0, 80, 0, 0, -85, 40, 0, 0, 0, -220};
    EXPECT_EQ(pairs, expected);
}

TEST(ColorPaintModel, RegionColorsFollowTheirOffsets)
{
    TRegionHueSat pairs{};
    // With no offsets the lip strength is 50, the eye strength 51 and every other strength 255.
    TRegionColors c = ComputeRegionColors(pairs);
    EXPECT_EQ(c.LipStrength, 50);
    EXPECT_EQ(c.EyeColor, PaintRegionColors[prEyes].Color);
    EXPECT_EQ(c.EyeStrength, 51);
    EXPECT_EQ(c.HairStrength, 255);
    EXPECT_EQ(c.ShirtStrength, 255);
    EXPECT_EQ(c.BackgroundStrength, 255);
    // No offset: the base colours come back through HSL within a step.
    const auto near = [](TColor A, TColor B) {
        return std::abs(GetRValue(A) - GetRValue(B)) <= 1 && std::abs(GetGValue(A) - GetGValue(B)) <= 1 &&
               std::abs(GetBValue(A) - GetBValue(B)) <= 1;
    };
    EXPECT_TRUE(near(c.LipColor, LipBaseColor));
    EXPECT_TRUE(near(c.ShirtColor, PaintRegionColors[prClothing].Color));

    // Lip saturation moves the strength by a quarter of the offset: +40 gives 60 and -40 gives 40.
    RegionSat(pairs, pgLips) = 40;
    EXPECT_EQ(ComputeRegionColors(pairs).LipStrength, 60);
    RegionSat(pairs, pgLips) = -40;
    EXPECT_EQ(ComputeRegionColors(pairs).LipStrength, 40);
    // Clothing fully desaturated turns grey; a half turn of hue moves the background's blue to orange.
    RegionSat(pairs, pgClothing) = -220;
    RegionHue(pairs, pgBackground) = 180;
    // Skin offsets are handed on unchanged as SkinHue and SkinSat instead of being turned into a
    // colour.
    RegionHue(pairs, pgSkin) = -3;
    RegionSat(pairs, pgSkin) = 12;
    c = ComputeRegionColors(pairs);
    EXPECT_LE(std::abs(GetRValue(c.ShirtColor) - GetBValue(c.ShirtColor)), 80);
    EXPECT_GT(GetRValue(c.BackgroundColor), GetBValue(c.BackgroundColor));
    EXPECT_EQ(c.SkinHue, -3);
    EXPECT_EQ(c.SkinSat, 12);
    // Offsets beyond the dialog's range cannot wrap the strength.
    EXPECT_EQ(LipOpacity(1000), 255);
    EXPECT_EQ(LipOpacity(-1000), 0);
}

TEST(ColorPaintModel, BrushesTakeTheirRegionsColourAndStrength)
{
    TRegionHueSat pairs{};
    RegionSat(pairs, pgLips) = 40;
    const TRegionColors colors = ComputeRegionColors(pairs);
    const TColor swatch = RGBColor(1, 2, 3);
    // The lip brush takes a fixed 30 unless Multiply is set, when it takes the opacity passed in
    // (77); the face brush paints the plain skin colour at 255, and the colour brush the swatch at
    // the passed opacity.
    struct TRow {
        int32_t Tool;
        bool Multiply;
        TColor Color;
        int32_t Opacity;
    } rows[] = {
        {ptLipBrush, false, colors.LipColor, 30},
        {ptLipBrush, true, colors.LipColor, 77},
        {ptFaceBrush, false, PaintRegionColors[prSkin].Color, 255},
        {ptEyesBrush, false, colors.EyeColor, 51},
        {ptHairBrush, false, colors.HairColor, 255},
        {ptClothingBrush, false, colors.ShirtColor, 255},
        {ptBackgroundBrush, false, colors.BackgroundColor, 255},
        {ptColorBrush, false, swatch, 77},
    };
    for (const TRow& row : rows) {
        const TPaintBrushColor brush = PaintBrushColor(row.Tool, colors, swatch, 77, row.Multiply);
        EXPECT_EQ(brush.Color, row.Color) << row.Tool;
        EXPECT_EQ(brush.Opacity, row.Opacity) << row.Tool;
    }
    // Hardness is held to at most 254, for 255 and anything above it.
    EXPECT_EQ(EffectiveBrushHardness(255), 254);
    EXPECT_EQ(EffectiveBrushHardness(300), 254);
    EXPECT_EQ(EffectiveBrushHardness(254), 254);
    EXPECT_EQ(EffectiveBrushHardness(0), 0);
    // Spacing follows the tool: the face selection steps 20 at size 200, the colour brush 0.07 of
    // its size below 60 but 6 at 60, and the hair brush 60 at 150.
    EXPECT_DOUBLE_EQ(StampSpacing(ptFaceSelect, 200), 20);
    EXPECT_DOUBLE_EQ(StampSpacing(ptColorBrush, 59), 0.07 * 59);
    EXPECT_DOUBLE_EQ(StampSpacing(ptColorBrush, 60), 6);
    EXPECT_DOUBLE_EQ(StampSpacing(ptHairBrush, 150), 60);
    // Region selection tools name the label they write: lips the mouth, clothing the shirt and the
    // eraser the background.
    EXPECT_EQ(RegionToolLabel(ptLipSelect), rlMouth);
    EXPECT_EQ(RegionToolLabel(ptClothingSelect), rlShirt);
    EXPECT_EQ(RegionToolLabel(ptEraseSelect), rlBackground);
}

TEST(ColorPaintModel, UndoExchangesTheStatesAndASecondUndoBringsTheFirstBack)
{
    std::mt19937 rng(4);
    auto working = RandomLayer(37, 23, 0, 0, rng);
    const auto opened = Copy(working);
    // The address of the red store is kept to tell when the undo has moved stores instead of
    // copying bytes.
    const Byte* ownRed = working.FRed->FPixels.Data();
    TRegionHueSat pairs{};
    bool painted = false;
    TPaintUndo undo;
    undo.Start(working, pairs, painted);

    // Right after opening, Undo changes nothing, and neither does a second one.
    undo.Swap(working, pairs, painted);
    EXPECT_TRUE(SameLayer(working, opened));
    undo.Swap(working, pairs, painted);
    EXPECT_TRUE(SameLayer(working, opened));

    // A stroke: snapshot, then paint.
    undo.Snapshot(working, pairs, painted);
    working.FRed->FPixels.Fill(9);
    RegionHue(pairs, pgHair) = 120;
    painted = true;
    const auto strokeDone = Copy(working);
    undo.Swap(working, pairs, painted);
    EXPECT_TRUE(SameLayer(working, opened));
    EXPECT_EQ(RegionHue(pairs, pgHair), 0);
    EXPECT_FALSE(painted);
    undo.Swap(working, pairs, painted);
    EXPECT_TRUE(SameLayer(working, strokeDone));
    EXPECT_EQ(RegionHue(pairs, pgHair), 120);
    EXPECT_TRUE(painted);

    // The exchange moves stores, and finishing gives the layer its own stores back with what it shows.
    undo.Swap(working, pairs, painted);
    EXPECT_NE(working.FRed->FPixels.Data(), ownRed);
    undo.Finish(working);
    EXPECT_EQ(working.FRed->FPixels.Data(), ownRed);
    EXPECT_TRUE(SameLayer(working, opened));
    EXPECT_EQ(undo.Layer(), nullptr);

    // A snapshot of another size is never exchanged into the layer.
    auto other = RandomLayer(10, 10, 0, 0, rng);
    const auto otherBefore = Copy(other);
    // Started on the 37 by 23 layer, the undo holds a snapshot of that size, so swapping with the
    // 10 by 10 layer leaves its pixels alone.
    undo.Start(working, pairs, painted);
    undo.Swap(other, pairs, painted);
    EXPECT_TRUE(SameLayer(other, otherBefore));
}
