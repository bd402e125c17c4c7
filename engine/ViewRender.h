// The view's painter over layers that their owner names: one layer in colour (with the selection or a
// brush mask tinted over it), a grey plane, or up to three layers composited, over a grey checkerboard
// where they are transparent, at any zoom (nearest from 100 %, 4 or 8 samples per pixel below it when
// smoothing), grey outside the picture, colour-managed rows, on all cores.
#pragma once

#include "image/types.h"

#include <array>
#include <cstdint>
#include <vector>

class QImage;
class TChannel;
class TKIVLayer;
class TKIVSelect;

enum class TViewElementKind { Colour, Grey, Composite };
enum class TViewTint { None, Red, Blue };

struct TViewLayers {
    TViewElementKind Kind = TViewElementKind::Colour;
    // Colour: the layer shown; Grey of a layer without alpha: the layer whose opaque stand-in shows.
    const TKIVLayer* Layer = nullptr;
    // Grey: the plane shown (null: the opaque stand-in of Layer).
    const TChannel* Grey = nullptr;
    // Composite: the layers from the bottom up; null for one that is absent.
    std::array<const TKIVLayer*, 3> Composite{};
    // Red tints the selection's mask while the selection is active; blue tints BrushMask while it is.
    TViewTint Tint = TViewTint::None;
    // The picture size the view shows.
    int32_t Width = 0;
    int32_t Height = 0;
    // Its coverage goes to the mask output; none counts as an empty selection.
    const TKIVSelect* Selection = nullptr;
    const TKIVSelect* BrushMask = nullptr;
    // The checkerboard's cells: a flag per picture column and row, light where the two agree.
    const std::vector<bool>* CheckerCols = nullptr;
    const std::vector<bool>* CheckerRows = nullptr;
};

// Paints Region (canvas pixels, clipped to Image) of Image, Format_RGB32, for Zoom and Origin (the canvas
// position of picture pixel (0, 0)); the fourth byte of each pixel is left alone. MaskOut, when given
// (one byte per canvas pixel), receives the selection's coverage of the pixels painted.
void PaintViewLayers(QImage& Image, std::vector<Byte>* MaskOut, const TViewLayers& Layers, int32_t Zoom,
                     const TPoint& Origin, const TRect& Region, bool Smooth, bool UseCMS);
