// The adjustments' value sets: the contrast levels pass and the colour balance kept in presets.
#include "image/AdditionalUI.h"
#include "image/AdjustParams.h"

#include <gtest/gtest.h>

// Positive contrast moves both input ends inward by the same amount, and negative contrast does
// the same to the output ends. So 40 gives input 40..215 and -40 gives output 40..215. From 127
// up, or from -128 down, the pair stops at 127..128, which keeps each low end below its high end.
TEST(ContrastBounds, CutsInputOrNarrowsOutputAndNeverCrosses)
{
    struct TRow {
        int32_t Contrast;
        TLevelBounds Expected;
    };
    const TRow rows[] = {
        {0, {0, 255, 0, 255}},      {40, {40, 215, 0, 255}},    {-40, {0, 255, 40, 215}},
        {127, {127, 128, 0, 255}},  {128, {127, 128, 0, 255}},  {200, {127, 128, 0, 255}},
        {-128, {0, 255, 127, 128}}, {-300, {0, 255, 127, 128}},
    };
    for (const TRow& r : rows) {
        const TLevelBounds b = ContrastBounds(r.Contrast);
        EXPECT_EQ(b, r.Expected) << "contrast " << r.Contrast;
        EXPECT_LT(b.InLow, b.InHigh) << "contrast " << r.Contrast;
        EXPECT_LT(b.OutLow, b.OutHigh) << "contrast " << r.Contrast;
    }
}

TEST(ColorBalancePreset, RoundTripsThroughThePresetRecord)
{
    TColorandLevelPreset preset;
    preset.Name = "warm";
    preset.Contrast = 12;
    preset.TargetR = 231;
    preset.TargetG = 189;
    preset.TargetB = 173;
    const TColorBalanceParams params{
        {10, -20, 30, -40}, {1, 2, 3, 4}, {-5, -6, -7, -8}, 9, -10, 11, 0, -25, true};
    SetColorBalance(preset, params);
    EXPECT_EQ(preset.Name, "warm");
    EXPECT_EQ(preset.Contrast, 12) << "the contrast is the preset's own";
    EXPECT_EQ(preset.PreserveLuminosity, 1);

    // ColorBalanceOf derives TargetLevel from the preset's own TargetR, TargetG and TargetB rather
    // than keeping what SetColorBalance was given, so that is the only field expected to differ
    // from params.
    TColorBalanceParams expected = params;
    expected.TargetLevel = 198; // Round((231 + 189 + 173) / 3) = Round(197.67)
    EXPECT_EQ(ColorBalanceOf(preset), expected);
}

TEST(ColorBalancePreset, ValuesBeyondASignedByteStopAtItsEnds)
{
    TColorandLevelPreset preset;
    preset.CyanRed = {300, -300, 127, -128};
    preset.DeltaG = 1000;
    preset.Brightness = -999;
    preset.PreserveLuminosity = 2; // only 1 switches it on
    const TColorBalanceParams params = ColorBalanceOf(preset);
    // 300 and -300 stop at 127 and -128, while 127 and -128 already fit and pass unchanged.
    EXPECT_EQ(params.CyanRed, (std::array<int8_t, 4>{127, -128, 127, -128}));
    EXPECT_EQ(params.DeltaG, 127);
    EXPECT_EQ(params.Brightness, -128);
    EXPECT_FALSE(params.PreserveLuminosity);
}
