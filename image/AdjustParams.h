// The value sets of the adjustments, one plain struct each, so that a dialog's result fields, the
// engine command, the batch runner's per-file set, the preset files and an undo record carry one value.
#pragma once

#include "image/types.h"

#include <algorithm>
#include <array>
#include <cstdint>

// ---- Levels ---------------------------------------------------------------------------------------

// Input and output bounds of one levels curve; the defaults leave every level where it is.
struct TLevelBounds {
    Byte InLow = 0;
    Byte InHigh = 255;
    Byte OutLow = 0;
    Byte OutHigh = 255;
    friend bool operator==(const TLevelBounds&, const TLevelBounds&) = default;
};

// Red, green and blue curves of their own under one gamma.
struct TChannelLevelsParams {
    std::array<TLevelBounds, 3> Channels{};
    double Gamma = 1.0;
    friend bool operator==(const TChannelLevelsParams&, const TChannelLevelsParams&) = default;
};

// The levels dialog's set: a per-channel pass without gamma, then the overall curve with Gamma
// (1 / the gamma the dialog shows).
struct TLevelsParams {
    TLevelBounds Overall{};
    std::array<TLevelBounds, 3> Channels{};
    double Gamma = 1.0;
    friend bool operator==(const TLevelsParams&, const TLevelsParams&) = default;
};

// The levels pass of a contrast setting: a positive value cuts the input range from both ends, a
// negative one narrows the output range. Beyond +-127 the bounds would cross and turn the picture
// into its negative, so the setting stops there.
inline TLevelBounds ContrastBounds(int32_t Contrast)
{
    const int32_t c = std::clamp(Contrast, -127, 127);
    TLevelBounds bounds;
    if (c > 0) {
        bounds.InLow = Byte(c);
        bounds.InHigh = Byte(255 - c);
    } else if (c < 0) {
        bounds.OutLow = Byte(-c);
        bounds.OutHigh = Byte(255 + c);
    }
    return bounds;
}

// ---- Colour ---------------------------------------------------------------------------------------

// Colour balance per tonal range (broad, highlights, midtones, shadows; positive toward red, green,
// blue), the face-colour correction (target minus picked) read at TargetLevel, and brightness.
struct TColorBalanceParams {
    std::array<int8_t, 4> CyanRed{};
    std::array<int8_t, 4> MagentaGreen{};
    std::array<int8_t, 4> YellowBlue{};
    int8_t DeltaR = 0;
    int8_t DeltaG = 0;
    int8_t DeltaB = 0;
    Byte TargetLevel = 128;
    int8_t Brightness = 0;
    bool PreserveLuminosity = false;
    friend bool operator==(const TColorBalanceParams&, const TColorBalanceParams&) = default;
};

// Hue in degrees; saturation and lightness shifts in steps of 1/240.
struct THueSaturationParams {
    int32_t Hue = 0;
    int32_t Saturation = 0;
    int32_t Lightness = 0;
    friend bool operator==(const THueSaturationParams&, const THueSaturationParams&) = default;
};

// Colorize: hue in degrees (0..360), saturation in percent (0..100), lightness shift in percent
// (-100..100).
struct TSepiaParams {
    int32_t Hue = 0;
    int32_t Saturation = 25;
    int32_t Lightness = 0;
    friend bool operator==(const TSepiaParams&, const TSepiaParams&) = default;
};

// ---- Filters --------------------------------------------------------------------------------------

// Dust removal: the window radius and the difference below which a pixel is kept.
struct TMedianParams {
    int32_t Radius = 1;
    int32_t Threshold = 0;
    friend bool operator==(const TMedianParams&, const TMedianParams&) = default;
};

// Soft blur: edge-keeping strength, brightness and contrast (-100..100) before the blur, blur
// radius in pixels, and the opacity (0..1) with which the blurred picture covers the original.
struct TSoftBlurParams {
    int32_t Soft = 1;
    int32_t Brightness = 0;
    double Radius = 3.0;
    double Opacity = 0.4;
    int32_t Contrast = 0;
    friend bool operator==(const TSoftBlurParams&, const TSoftBlurParams&) = default;
};

// Unsharp mask: blur radius in pixels, amount as a factor, and the threshold below which twice a
// difference is left alone.
struct TUnsharpParams {
    double Radius = 1.0;
    double Amount = 0.5;
    int32_t Threshold = 0;
    friend bool operator==(const TUnsharpParams&, const TUnsharpParams&) = default;
};

// The tonal trapezoid of one shadow/highlight pass: weight rising over T1..T2, full over T2..T3,
// falling over T3..T4.
struct TToneTrapezoid {
    int32_t T1 = 0;
    int32_t T2 = 0;
    int32_t T3 = 0;
    int32_t T4 = 0;
    friend bool operator==(const TToneTrapezoid&, const TToneTrapezoid&) = default;
};

// One pass: Amount is a fraction (0 skips the pass), Gamma the tonal width, Radius in pixels.
struct TShadowHighlightPassParams {
    double Amount = 0;
    double Gamma = 1.0;
    double Radius = 0;
    TToneTrapezoid Tones{};
    friend bool operator==(const TShadowHighlightPassParams&, const TShadowHighlightPassParams&) = default;
};

// Shadow pass, then highlight pass, both with the colour correction (a saturation change in percent,
// -100..100). The defaults are the dialog's for a portrait.
struct TShadowHighlightParams {
    int32_t ColorCorrection = 0;
    TShadowHighlightPassParams Shadow{0.5, 0.2, 60, {0, 100, 100, 200}};
    TShadowHighlightPassParams Highlight{0, 1.11, 60, {55, 155, 155, 255}};
    friend bool operator==(const TShadowHighlightParams&, const TShadowHighlightParams&) = default;
};

// ---- Oval vignette --------------------------------------------------------------------------------

// The oval inscribed in Frame keeps the picture; outside it the picture is blended with Color at
// Opacity percent, the border softened by Feather document pixels.
struct TVignetteParams {
    TRect Frame{};
    TColor Color = 0;
    double Opacity = 100;
    double Feather = 125;
    friend bool operator==(const TVignetteParams&, const TVignetteParams&) = default;
};
