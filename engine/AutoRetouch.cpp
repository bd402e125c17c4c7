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
// frames, nostrils), the only detail the sharpness enhancement lifts.
constexpr double FineTextureLift = 16;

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
    // The feather reads and writes the coverage alone; the hard mask, as large again, is not copied. The
    // copy writes every byte of the plane, which is left unset until then: zeroed first, it was the size
    // of the document and held up the other threads on the calling one.
    TKIVSelect outer = TKIVSelect::CreateForOverwrite(plane.FWidth, plane.FHeight, plane.FLeft, plane.FTop);
    CopyPlaneOverlap(*outer.FCoverage, plane);
    outer.FActive = Selection.FActive;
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

// The skin's fine texture goes back whole, as the recombination gives it, at every face size: the pores
// are what a retoucher keeps, and the blotches the smooth layer takes out. Weighing it down on faces of
// 200 pixels and more (to 0.75, and 0.45 on the largest) and cutting half a level from every detail
// step took 29-47 % of the pores on real faces of 200 to 420 pixels and left the cheeks as wax beside the
// untouched ears and neck.
std::array<int32_t, 256> RetouchDetailLift(const TRetouchParams& Params)
{
    const double enhance = Params.HighContrast ? Params.ContrastOpacity / 255.0 : 0.0;
    const std::array<int32_t, 256> plain = TChannel::DetailLift(0, Params.HighlightClip);
    std::array<int32_t, 256> lift{};
    for (size_t i = 0; i < lift.size(); ++i) {
        const int32_t v = plain[i];
        const double a = std::abs(v);
        // The sharpness enhancement lifts what stands out of the skin (brows, lids, nostrils, lashes);
        // multiplying the fine texture too put back 1.3 times the pores the smoothing had taken out, and
        // the skin came out rougher than it went in.
        const double lifted =
            a <= FineTextureLift ? a : FineTextureLift + (a - FineTextureLift) * (1 + enhance);
        const int32_t fine = Round(lifted * FineLiftUnit);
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
