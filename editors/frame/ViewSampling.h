// The editors' sampling of a picture into a view: nearest at 100 % and above, and below it 4 points
// (from 50 %) or 8 points per canvas pixel when smoothing is asked, grey outside the picture, each row
// through the display transform.
#pragma once

#include "image/types.h"

#include <array>
#include <cstdint>
#include <functional>

class QImage;
class TKIVLayer;

// The first, last and middle picture position that canvas pixel Distance (from the picture's origin)
// covers at Zoom, as exact quotients.
std::array<int32_t, 3> ViewSpan(int64_t Distance, int32_t Zoom);
// Points per canvas pixel: 1, 4 or 8.
int32_t ViewSamplePoints(int32_t Zoom, bool Smooth);

// Draws canvas rectangle Rect of Image (Format_RGB32) from Layer's colour planes.
void SampleLayerIntoView(QImage& Image, const TKIVLayer& Layer, int32_t Zoom, TPoint Origin,
                         const TRect& Rect, bool Smooth, Byte OutsideGrey, bool UseCMS);
