// The settings of one round brush as the brush controls, the brush popup, the presets and the engine
// pass them together: radius, hardness, opacity and colour.
#pragma once

#include "image/kivElement.h"

struct TBrushSettings {
    int32_t Size = 0;     // the radius in pixels; the windows pass half their size box
    int32_t Hardness = 0; // 0 soft .. 255 hard
    int32_t Opacity = 0;  // 0 .. 255
    TColor Color = 0;

    friend bool operator==(const TBrushSettings&, const TBrushSettings&) = default;

    // Colour, hardness, radius, then opacity: each setter rebuilds the brush tables only when its
    // value changes.
    void ApplyTo(TKIVBase& Element) const
    {
        Element.SetColor(Color);
        Element.SetHardness(Hardness);
        Element.SetBrushSize(Size);
        Element.SetOpacity(Opacity);
    }
};

// The base colours of the colour-painting regions, with the brush size and opacity of each row.
struct TPaintRegionColor {
    TColor Color;
    int32_t BrushSize;
    int32_t Opacity;
};

// Rows of PaintRegionColors.
enum TPaintRegionRow : int32_t {
    prSkin = 0,
    prHair = 1,
    prEyes = 2,
    prLip = 3,
    prClothing = 4,
    prBackground = 5,
};

inline constexpr TPaintRegionColor PaintRegionColors[6] = {
    {RGBColor(246, 201, 178), 150, 255}, // skin
    {RGBColor(240, 249, 254), 150, 255}, // hair
    {RGBColor(240, 249, 254), 70, 51},   // eyes
    {RGBColor(237, 28, 36), 150, 14},    // lip
    {RGBColor(10, 141, 255), 150, 255},  // clothing
    {RGBColor(0, 161, 255), 150, 255},   // background
};
