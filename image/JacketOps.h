// What the jacket editor does to a jacket layer as a whole or in one sweep: building it from a stored
// picture, the width fit, the sideways push of the warp, the feathered polygon cut and the one-pass
// affine resample of a free transform.
#pragma once

#include "image/ScanOutput.h"
#include "image/kivElement.h"

#include <QImage>

#include <array>
#include <vector>

class TKIVSelect;

// A jacket layer (with alpha) from a stored picture of w x h: h div 10 transparent white rows on top,
// then the picture's rows unchanged, so that the collar can be raised above the picture's own edge.
TKIVLayer BuildJacketLayer(const QImage& Picture);

// Whether a jacket of JacketWidth is resampled to the portrait's width: when they are more than 10 %
// apart (exactly 10 % keeps the jacket's size), decided in integers.
bool JacketNeedsWidthFit(int32_t PortraitWidth, int32_t JacketWidth);
// The height a jacket of JacketWidth x JacketHeight takes when fitted to PortraitWidth.
int32_t FittedJacketHeight(int32_t PortraitWidth, int32_t JacketWidth, int32_t JacketHeight);

// The warp's horizontal push: the column under First moves under (SecondX, First.Y) with a
// raised-cosine profile Size pixels wide on either side and a vertical fall-off that vanishes at
// First.Y +- Size. Jacket's colour and alpha are resampled from Before (the jacket as it was, at the
// same place and size). Returns the rectangle written (empty when nothing was).
TRect JacketWarp(TKIVLayer& Jacket, const TKIVLayer& Before, TPoint First, int32_t SecondX, int32_t Size);

// The polygon of Points (image coordinates) filled, its outline included, into Scratch's coverage
// (255 inside) over the part of Scratch it covers; Scratch is cleared first and made active when any
// pixel was set. Collinear points still give their line.
void FillPolygonIntoSelection(TKIVSelect& Scratch, const std::vector<TPoint>& Points);

// A layer's content corners in image coordinates (its red plane's corners plus its origin): top-left,
// bottom-left, top-right, bottom-right.
std::array<TPoint, 4> LayerContentCorners(const TKIVLayer& Layer);
// The map that takes a layer's content corners P0, P1, P2 (as LayerContentCorners) to the corners
// To[0], To[1], To[2]; false when either triangle is degenerate.
bool ContentMap(const std::array<TPoint, 4>& From, const std::array<TPoint, 4>& To, TAffineMap& Map);
// Source resampled through Map (from Source's image coordinates to the target's) into a new layer
// with alpha that just holds the corners To, at their smallest x and y; its corner points become To.
// Bilinear, one pass; what falls outside Source is transparent white.
TKIVLayer TransformLayer(const TKIVLayer& Source, const std::array<TPoint, 4>& To);

// Red, green and blue histograms of the jacket's visible pixels (alpha above 0); entry 256 is the
// largest count.
void JacketHistograms(const TKIVLayer& Jacket, THistogram257& Red, THistogram257& Green, THistogram257& Blue);
