// Plane-level kernels behind selection painting: the soft stamp rule, the two region fills, the
// majority filter, bounding boxes and the trimap with its codes.
#pragma once

#include "image/Channel.h"
#include "image/types.h"

#include <algorithm>
#include <cstdint>

// Trimap codes: the coverage values of an extraction trimap, read by the matting and the editors.
enum TTrimapCode : Byte {
    TrimapOutside = 0,    // background to be cut away
    TrimapHairBand = 64,  // mixed zone matted with the hair fuzziness
    TrimapEdgeBand = 128, // mixed zone matted with the edge fuzziness
    TrimapOutline = 196,  // drawn outline, kept
    TrimapInside = 255,   // kept
};

// The "nothing changed" rectangle that the fills start from and return when they fill nothing.
inline constexpr TRect EmptyFillBounds{2147483647, 2147483647, -2147483647, -2147483647};

// One soft-brush pixel: P is the profile weight 0..255 at the pixel. Where the brush does not reach
// (P = 0) the coverage is left as it is. Opacity is taken within 0..255, so the result stays a byte.
inline Byte SoftStampValue(Byte Coverage, int32_t P, int32_t Opacity)
{
    if (P <= 0)
        return Coverage;
    P = std::min(P, 255);
    const uint32_t opacity = uint32_t(std::clamp(Opacity, 0, 255));
    return Byte((uint32_t(Coverage) * uint32_t(255 - P) + uint32_t(P) * opacity) >> 8);
}

// Fills the 4-connected region of zero pixels around image (X, Y) with 255. A seed just outside the
// plane may still enter it through its neighbours. Bounds (image coordinates, Right/Bottom exclusive)
// covers the filled pixels, or is EmptyFillBounds when nothing was filled.
void FloodFillZeros(TChannel& Plane, int32_t X, int32_t Y, TRect& Bounds);

// Fills the 8-connected region of pixels whose value lies outside [Low, High] around image (X, Y)
// with Value; a pixel is judged by its value before the fill. Bounds as for FloodFillZeros.
void FillOutsideRangeRegion(TChannel& Plane, int32_t X, int32_t Y, Byte Value, Byte Low, Byte High,
                            TRect& Bounds);

// Bounding box, in image coordinates, of the nonzero pixels of Plane inside the image rectangle
// Within; an empty TRect when there are none.
TRect NonzeroBounds(const TChannel& Plane, const TRect& Within);
// Bounding box of the set pixels of Mask, whose element (x, y) belongs to image (x + Left, y + Top).
TRect MaskBounds(const TBoolArray& Mask, int32_t Left, int32_t Top);
// The same over the mask's rows [FirstRow, LastRow) alone.
TRect MaskBounds(const TBoolArray& Mask, int32_t Left, int32_t Top, int32_t FirstRow, int32_t LastRow);

// Target := 255 where Source (read at the same image position, 0 outside it) lies in [Low, High], else 0,
// over the whole of Target. Returns the bounding box of the 255 pixels, empty when there are none.
TRect SelectValueRange(TChannel& Target, const TChannel& Source, Byte Low, Byte High);

// R grown by Margin on every side and clipped to Limit.
TRect GrowAndClip(const TRect& R, int32_t Margin, const TRect& Limit);

// Majority vote over the (2 Radius + 1)^2 window clipped to the plane: a pixel becomes set when the
// set pixels of its window are at least as many as the unset ones. A negative radius counts as 0.
// Coverage: set = nonzero, written back as 255 / 0. Mask: set = true.
void MajorityFilterCoverage(TPixelArray& Coverage, int32_t Radius);
void MajorityFilterMask(TBoolArray& Mask, int32_t Radius);

// Trimap codes over Rect (image coordinates) from a mask whose set pixels are background: an edge band
// of every pixel within max(1, BandWidth) 8-neighbour steps (inside Rect) of a set pixel touching a
// clear one, TrimapOutside on the rest of the set pixels and TrimapInside on the clear ones. Coverage
// is cleared first; outside Rect it stays 0. Mask element (x, y) belongs to image (x + Coverage.FLeft,
// y + Coverage.FTop).
void BuildTrimapCodes(TChannel& Coverage, const TBoolArray& Mask, int32_t BandWidth, const TRect& Rect);

// The band width the extraction and jacket editors pass for a picture of Width x Height.
int32_t TrimapBandWidth(int32_t Width, int32_t Height);
