// The fixed tone curves of the layer stamps: three burn curves by tonal range and the weight that
// mixes the multiply-colour stamp in most strongly in the light tones.
#pragma once

#include "image/types.h"

#include <array>

// Burn curves for highlights (1), midtones (2) and shadows (3), indexed by a channel value; the
// dodges read them mirrored.
extern const std::array<Byte, 256> ZoneCurve1;
extern const std::array<Byte, 256> ZoneCurve2;
extern const std::array<Byte, 256> ZoneCurve3;
// Weight of the multiply-colour stamp, indexed by the luma (R + 2G + B) / 4 of the base pixel.
extern const std::array<Byte, 256> MultiplyColorCurve;
