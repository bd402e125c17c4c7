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
