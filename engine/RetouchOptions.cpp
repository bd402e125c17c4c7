// Retouch options from the face width and the operator's choice.
#include "engine/RetouchOptions.h"

#include "engine/AutoRetouch.h"

// The preset exists only to feed FaceDrivenRetouchValues; feather, grain and the high-contrast
// values are taken from its result, not from the choice.
TRetouchParams RetouchOptionsForFace(int32_t FaceSize, const TFaceRetouchChoice& Choice)
{
    TAutoRetouchPreset preset;
    preset.Blur = Choice.Smoothness;
    preset.Multiplier = Choice.SkinMultiplier;
    preset.HighContrast = Choice.UseHighContrast;
    preset.ContrastOpacity = Choice.HighContrastOpacity;
    preset.MediumSkin = Choice.MediumSkin;
    const TFaceDrivenValues values = FaceDrivenRetouchValues(FaceSize, FaceBoxArea(FaceSize), preset);
    TRetouchParams p;
    p.FeatherRadius = values.Feather;
    p.SkinGrain = values.SkinGrain;
    p.SizeClass = RetouchSizeClass(FaceSize);
    // 0 gives soft and 2 hard; 1 or any other value gives medium.
    const TRetouchLight light = Choice.LightMode == 0   ? TRetouchLight::Soft
                                : Choice.LightMode == 2 ? TRetouchLight::Hard
                                                        : TRetouchLight::Medium;
    SetRetouchLight(p, Choice.Smoothness, light);
    p.HighContrast = values.HighContrast;
    p.ContrastOpacity = values.ContrastOpacity;
    p.FaceSize = FaceSize;
    p.SkinType = Choice.SkinType;
    // Highlight clipping and the cutout are always off here.
    p.HighlightClip = false;
    p.UseCutout = 0;
    return p;
}
