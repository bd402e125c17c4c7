// The face-size-driven retouch parameters.
#include "engine/AutoRetouch.h"

#include "image/common.h"

#include <algorithm>
#include <cmath>

namespace
{

// The skin grain's base never falls below 1.2 pixels on a face of 250 pixels or more, where the
// logarithmic formula reaches it. On smaller faces a fixed 1.2 pixels is as wide as the smooth layer's own
// blur, so smooth + detail would sharpen the skin instead of smoothing it: there the floor shrinks with
// the face, like every other size of the retouch.
constexpr double MinGrainBase = 1.2;
constexpr double MinGrainFace = 250;

} // namespace

TFaceDrivenValues FaceDrivenRetouchValues(int32_t FaceWidth, double FaceArea,
                                          const TAutoRetouchPreset& Preset)
{
    const double l = std::log(FaceArea);
    const double floor = MinGrainBase * std::min(1.0, FaceWidth / MinGrainFace);
    const double base = std::max(l * 0.7756 - 7.7897, floor);
    TFaceDrivenValues values;
    values.FaceSize = FaceWidth;
    // Small faces would get a negative radius, which no feather can use.
    values.Feather = std::max(Round(l * 1.6665 - 15.88), 0);
    values.SkinGrain = Preset.Multiplier * (Preset.MediumSkin ? base * 1.5 : base);
    values.Blur = Preset.Blur;
    values.HighContrast = Preset.HighContrast;
    values.ContrastOpacity = Preset.ContrastOpacity;
    return values;
}

int32_t RetouchSizeClass(int32_t FaceSize)
{
    if (FaceSize > 1200)
        return 600;
    if (FaceSize > 400)
        return FaceSize / 2;
    return 200;
}

void SetRetouchLight(TRetouchParams& Params, int32_t Smoothness, TRetouchLight Light)
{
    const double b = Smoothness, s = Params.SizeClass;
    int32_t threshold = 0;
    switch (Light) {
    case TRetouchLight::Soft:
        threshold = std::max(Round(b * 0.8 * 1.2), 10);
        Params.BlurRadius = Round(b * 1.2 * s / 600);
        break;
    case TRetouchLight::Hard:
        threshold = std::max(Round(3 * b * 0.8), 10);
        Params.BlurRadius = Round(b * 0.8 * s / 600);
        break;
    case TRetouchLight::Medium:
    default:
        threshold = std::max(Round(2 * b), 10);
        Params.BlurRadius = Round(b * s / 600);
        break;
    }
    Params.LightFactor = Light == TRetouchLight::Hard ? 6.0 : 4.0;
    Params.BlurThreshold = Byte(threshold & 0xFF);
}
