// Retouch options from the face width and the operator's choice.
#include "engine/RetouchOptions.h"

#include "image/common.h"

#include <algorithm>
#include <cmath>

TRetouchParams RetouchOptionsForFace(int32_t FaceSize, const TFaceRetouchChoice& Choice)
{
    TRetouchParams p;
    const int64_t area = int64_t(FaceSize) * FaceSize; // 64-bit: a 32-bit square overflows past 46340
    const double l = std::log(1.7 * double(area));
    const double grain = std::max(0.7756 * l - 7.7897, 1.2);
    // Faces of 77 pixels or less would get a negative feather, which the selection cannot take.
    p.FeatherRadius = std::max(Round(1.6665 * l - 15.88), 0);
    p.SkinGrain = Choice.MediumSkin ? grain * 1.5 * Choice.SkinMultiplier : grain * Choice.SkinMultiplier;
    p.SizeClass = FaceSize > 1200 ? 600 : (FaceSize > 400 ? FaceSize / 2 : 200);
    const double s = Choice.Smoothness, sizeClass = p.SizeClass;
    switch (Choice.LightMode) {
    case 0:
        p.LightFactor = 4.0;
        p.BlurThreshold = Byte(std::max(10, Round(s * 0.8 * 1.2)) & 0xFF);
        p.BlurRadius = Round(s * 1.2 * sizeClass / 600);
        break;
    case 2:
        p.LightFactor = 6.0;
        p.BlurThreshold = Byte(std::max(10, Round(3 * s * 0.8)) & 0xFF);
        p.BlurRadius = Round(s * 0.8 * sizeClass / 600);
        break;
    default:
        p.LightFactor = 4.0;
        p.BlurThreshold = Byte(std::max(10, 2 * Choice.Smoothness) & 0xFF);
        p.BlurRadius = Round(s * sizeClass / 600);
        break;
    }
    p.HighContrast = Choice.UseHighContrast;
    p.ContrastOpacity = Choice.HighContrastOpacity;
    p.FaceSize = FaceSize;
    p.SkinType = Choice.SkinType;
    p.HighlightClip = false;
    p.UseCutout = 0;
    return p;
}
