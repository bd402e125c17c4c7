// The face-size-driven retouch parameters.
#include "engine/AutoRetouch.h"

#include "image/Parallel.h"
#include "image/common.h"

#include <algorithm>
#include <cmath>

namespace
{

// The skin grain's base never falls below 1.2 pixels on a face of 250 pixels or more, where the
// logarithmic formula reaches it. On smaller faces a fixed 1.2 pixels is as wide as the smooth layer's own
// blur, so smooth + detail would sharpen the skin instead of smoothing it: there the floor shrinks with
// the square root of the face. Shrunk in proportion it came to half a pixel at 100 pixels, a high-pass
// that holds a fifth of the pores: the smoothing then took half the skin's fine texture and a fifth of
// the feature lines (nostrils, lids, the chin crease) on real faces of about 100 pixels.
constexpr double MinGrainBase = 1.2;
constexpr double MinGrainFace = 250;
constexpr double MinFeather = 3;

// Detail that adds up to 16 levels to the smooth layer is the skin's fine texture: pores, fine lines and
// the picture's noise. Beyond it are the edges of features inside the selection (eyebrows, glasses'
// frames, nostrils), which keep their full strength whatever the face.
constexpr double FineTextureLift = 16;

// On faces of 200 pixels and more the grain's band holds the pores and the fine lines that read as rough
// skin: putting all of it back left the texture within 6-9 % of the original once the smoothing kept the
// feature lines. A quarter of it goes; below 100 pixels, where the grain is a fraction of a pixel and the
// smoothing already takes half the texture, all of it stays. At 0.7 a face of 250 pixels under a hat
// lost 38-41 % of its fine texture, too near the half at which skin turns to wax.
constexpr double MidFaceDetailWeight = 0.75;
constexpr double FullDetailFace = 100;
constexpr double MidDetailFace = 200;

// Half a level comes off every step the detail adds, either way, so that the faintest texture (steps of
// one or two levels) fades while features' edges keep their strength. The recombination used to drop
// the last level of each brightening step alone (it weighed the result 255/256 and cut it down to a
// whole level): that took about as much faint texture out, but darkened the skin along with it.
constexpr double FaintTextureCut = 0.5;

// Pores on a real face of many hundred pixels are several pixels wide and well under the fine-texture
// lift: weighing them by the floor over the grain base alone (0.275 on a face of 1936 pixels) took 80 %
// of them out and left wax. At least 45 % of the fine texture stays; half, as it was, left faces enlarged
// ten times and more within 3-4 % of their texture once the recombination stopped darkening the
// brightening detail.
constexpr double MinDetailWeight = 0.45;

// The logarithmic grain base before its floor.
double GrainBase(double FaceArea)
{
    return std::log(FaceArea) * 0.7756 - 7.7897;
}

} // namespace

TFaceDrivenValues FaceDrivenRetouchValues(int32_t FaceWidth, double FaceArea,
                                          const TAutoRetouchPreset& Preset)
{
    const double l = std::log(FaceArea);
    const double floor = MinGrainBase * std::sqrt(std::min(1.0, FaceWidth / MinGrainFace));
    const double base = std::max(GrainBase(FaceArea), floor);
    TFaceDrivenValues values;
    values.FaceSize = FaceWidth;
    // The formula reaches 0 below about 110 pixels (and would go negative, which no feather can use):
    // the hard border then showed the smoothing as a rim of 4 grey levels against the collar and the
    // hair on a face of 100 pixels. The feather never falls below the 3 pixels of a 250-pixel face scaled
    // with the face, as the grain's floor does.
    const int32_t leastFeather = Round(MinFeather * std::min(1.0, FaceWidth / MinGrainFace));
    values.Feather = std::max(Round(l * 1.6665 - 15.88), leastFeather);
    values.SkinGrain = Preset.Multiplier * (Preset.MediumSkin ? base * 1.5 : base);
    values.Blur = Preset.Blur;
    values.HighContrast = Preset.HighContrast;
    values.ContrastOpacity = Preset.ContrastOpacity;
    return values;
}

int32_t RetouchInnerFeather(int32_t FaceSize)
{
    if (FaceSize <= 0)
        return 0;
    return Round(MinFeather * std::sqrt(std::min(1.0, FaceSize / MinGrainFace)));
}

// A face of about 100 pixels has a feather of a pixel, and its border stayed nearly hard: the skin's last
// pixels took the smoothing in full, and where they lie against a shade or a bright collar the change
// showed as a light line up to 8 levels strong (a grey-haired sitter's neck above her white collar).
// Widening the whole feather to the inner floor softened that, but spread the retouch a pixel further
// onto the hair, the collar and the background beside the skin; the outer half keeps the feather asked
// for, and only the inner half takes the wider one, the lesser of the two feathered coverages.
void FeatherRetouchSelection(TKIVSelect& Selection, const TRetouchParams& Params)
{
    const int32_t radius = Params.FeatherRadius;
    const int32_t inner = RetouchInnerFeather(Params.FaceSize);
    if (radius <= 0 || radius >= inner || !Selection.FActive) {
        Selection.FeatherFrom(Selection, radius);
        return;
    }
    const TChannel& plane = *Selection.FCoverage;
    TKIVSelect outer =
        TKIVSelect::CreateWithOrigin(plane.FWidth, plane.FHeight, plane.FLeft, plane.FTop, false);
    outer.CopyFrom(Selection);
    outer.FeatherFrom(outer, radius);
    Selection.FeatherFrom(Selection, inner);
    TChannel& wide = *Selection.FCoverage;
    const TChannel& narrow = *outer.FCoverage;
    ParallelRows(0, wide.FHeight, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            Byte* row = wide.Row(y);
            const Byte* limit = narrow.Row(y);
            for (int32_t x = 0; x < wide.FWidth; ++x)
                row[x] = std::min(row[x], limit[x]);
        }
    });
}

// Above 250 pixels the grain grows past the few pixels that make the skin's finest texture, so the
// detail layer holds all of that texture besides the pores it is meant to keep; put back whole (and
// with the sharpness enhancement, 1.3 times) it left the skin rougher than it was: 1.9 times as rough
// on a face of 1000 pixels. Weighing it by the floor over the grain base keeps the share of that
// texture the detail has at 250 pixels, where the recombination already did well.
double RetouchDetailWeight(int32_t FaceSize)
{
    if (FaceSize <= 0)
        return 1;
    const double base = GrainBase(FaceBoxArea(FaceSize));
    const double byGrain = base > MinGrainBase ? std::max(MinDetailWeight, MinGrainBase / base) : 1;
    const double along = std::clamp((FaceSize - FullDetailFace) / (MidDetailFace - FullDetailFace), 0.0, 1.0);
    return std::min(byGrain, 1 - (1 - MidFaceDetailWeight) * along);
}

std::array<int32_t, 256> RetouchDetailLift(const TRetouchParams& Params)
{
    const double enhance = Params.HighContrast ? Params.ContrastOpacity / 255.0 : 0.0;
    const std::array<int32_t, 256> plain = TChannel::DetailLift(0, Params.HighlightClip);
    const double weight = std::min(1.0, RetouchDetailWeight(Params.FaceSize));
    std::array<int32_t, 256> lift{};
    for (size_t i = 0; i < lift.size(); ++i) {
        const int32_t v = plain[i];
        const double a = std::abs(v);
        // The sharpness enhancement lifts what stands out of the skin (brows, lids, nostrils, lashes);
        // multiplying the fine texture too put back 1.3 times the pores the smoothing had taken out, and
        // the skin came out rougher than it went in.
        const double weighed = a <= FineTextureLift
                                   ? a * weight
                                   : FineTextureLift * weight + (a - FineTextureLift) * (1 + enhance);
        const int32_t fine = Round(std::max(0.0, weighed - FaintTextureCut) * FineLiftUnit);
        lift[i] = v < 0 ? -fine : fine;
    }
    return lift;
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
