// The oval vignette: outside an oval the picture is blended with a colour, the border softened by a
// feather. The mask spans the picture and 8 pixels around it, so that a feather reaches the edges evenly.
#pragma once

#include "image/AdjustParams.h"
#include "image/kivSelect.h"

#include <functional>

class TKIVLayer;

// Margin of the vignette masks around the picture.
inline constexpr int32_t VignetteMargin = 8;

// Pixel (x, y) lies in the oval inscribed in Frame (right and bottom exclusive) when its centre does.
// Writes, row by row of Coverage, Outside for the pixels outside the oval and 0 inside; Coverage keeps
// its origin. A frame without area has no inside.
void FillOvalSurround(TChannel& Coverage, const TRect& Frame, Byte Outside);

// A mask of Width x Height plus the margin (origin (-8, -8)): Outside around the oval inscribed in Frame,
// active and feathered by Feather (a feather below 0 counts as 0). RowDone, when given, runs after each
// mask row.
TKIVSelect BuildVignetteMask(int32_t Width, int32_t Height, const TRect& Frame, Byte Outside, double Feather,
                             const std::function<void()>& RowDone = {});

// Layer pixel (x, y) (layer coordinates from 0) with coverage s (mask pixel (x + 8, y + 8)) other than 0
// becomes Round(c (1 - e) + e k) with e = p s / 25500, p the opacity in percent held within 0 .. 100.
// RowDone, when given, runs once per layer row, on the calling thread.
void BlendVignette(TKIVLayer& Layer, const TKIVSelect& Mask, TColor Color, double Opacity,
                   const std::function<void()>& RowDone = {});

// The vignette of Params on the whole layer: the mask at the layer's size with 255 around the oval,
// feathered in layer pixels, then the blend.
void ApplyOvalVignette(TKIVLayer& Layer, const TVignetteParams& Params,
                       const std::function<void()>& RowDone = {});
