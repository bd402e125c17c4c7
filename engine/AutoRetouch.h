// The automatic retouch's parameters derived from the size of the face: the one place of these formulas,
// which the main window's automatic buttons and the batch runner's options both use.
#pragma once

#include "engine/core.h"

// One of the two stored retouch presets: the large set for fine skin, the small set for medium skin.
struct TAutoRetouchPreset {
    int32_t Blur = 15;            // smoothness, 5 .. 30
    double Multiplier = 1.0;      // skin size multiplier, 0.5 .. 2
    bool HighContrast = true;     // enhance skin sharpness
    int32_t ContrastOpacity = 77; // 0 .. 255
    bool MediumSkin = false;      // the small set: the skin grain counts one and a half times
};

// What a face of a given size gives the retouch controls.
struct TFaceDrivenValues {
    int32_t FaceSize = 0;
    int32_t Feather = 0;  // selection feather radius, never negative
    double SkinGrain = 0; // sigma of the high-pass that keeps the skin's own grain
    int32_t Blur = 0;     // smoothness
    bool HighContrast = false;
    int32_t ContrastOpacity = 0;
};

// The estimated area of the face box of a face FaceWidth pixels wide.
inline double FaceBoxArea(int32_t FaceWidth)
{
    return 1.7 * double(FaceWidth) * double(FaceWidth);
}

// Feather, skin grain and the preset's values for a face FaceWidth pixels wide whose box covers
// FaceArea pixels (FaceBoxArea for a detected face, the selection's bounds for a measured one).
// FaceWidth and FaceArea must be positive.
TFaceDrivenValues FaceDrivenRetouchValues(int32_t FaceWidth, double FaceArea,
                                          const TAutoRetouchPreset& Preset);

// The least width of the feather's inner half on a face FaceSize pixels wide (0 for no face): the 3
// pixels of a 250-pixel face, shrunk with the square root of a smaller face.
int32_t RetouchInnerFeather(int32_t FaceSize);

// Feathers Selection as the retouch of Params starts: by Params.FeatherRadius, and where that is above 0
// but below RetouchInnerFeather of the face, the inside of the border with the wider feather, the outside
// still with Params.FeatherRadius.
void FeatherRetouchSelection(TKIVSelect& Selection, const TRetouchParams& Params);

// The lifts of RetouchDetailLift count in 256ths of a level.
constexpr int32_t FineLiftUnit = 256;

// What each detail value adds to the smooth layer in the retouch recombination (TChannel::ApplyFineDetail),
// in FineLiftUnit: the highlight clip as chosen, the small values that make the skin's fine texture
// whole, and only the larger ones (features' edges) lifted by the sharpness enhancement.
std::array<int32_t, 256> RetouchDetailLift(const TRetouchParams& Params);

// The working face width of the smooth layer: 600 above 1200 pixels, half the face above 400, else 200.
int32_t RetouchSizeClass(int32_t FaceSize);

enum class TRetouchLight : int32_t { Soft = 0, Medium = 1, Hard = 2 };

// LightFactor, BlurThreshold and BlurRadius from the smoothness and the light choice, at Params.SizeClass.
void SetRetouchLight(TRetouchParams& Params, int32_t Smoothness, TRetouchLight Light);
