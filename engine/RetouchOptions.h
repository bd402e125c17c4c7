// The skin-retouch options that follow from a detected face's width and the operator's choice of skin,
// light and smoothness, as the batch runner and its before/after preview derive them.
#pragma once

#include "engine/core.h"

// What the operator chooses for a face-driven retouch; the rest follows from the face.
struct TFaceRetouchChoice {
    bool MediumSkin = true; // coarser grain: 1.5 times the fine skin's
    int32_t LightMode = 1;  // 0 soft, 1 normal, 2 hard
    int32_t SkinType = 0;   // 0 natural, 1 smooth, 2 texture
    double SkinMultiplier = 1.0;
    int32_t Smoothness = 15;
    bool UseHighContrast = false;
    int32_t HighContrastOpacity = 77;
};

// Options for a face FaceSize pixels wide (FaceSize > 0). The grain and feather grow with the log of
// the face's area; a small face's feather never goes below 0.
TRetouchParams RetouchOptionsForFace(int32_t FaceSize, const TFaceRetouchChoice& Choice);
