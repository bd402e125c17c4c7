// A selection: a 0..255 coverage plane, an optional hard mask of the same size, and an active flag;
// an inactive selection stands for the whole image.
#pragma once

#include "image/kivElement.h"

class TKIVSelect : public TKIVBase
{
  public:
    TKIVSelect(int32_t Width, int32_t Height, bool WithMask);
    static TKIVSelect CreateWithOrigin(int32_t Width, int32_t Height, int32_t Left, int32_t Top,
                                       bool WithMask);
    // The same without a mask and with its coverage left undefined: for a scratch selection every
    // pixel of which is written next, where zeroing a large plane costs as much as filling it.
    static TKIVSelect CreateForOverwrite(int32_t Width, int32_t Height, int32_t Left, int32_t Top);
    TKIVSelect(TKIVSelect&&) noexcept = default;
    TKIVSelect& operator=(TKIVSelect&&) noexcept = default;

    // Inactive and empty; the feather radius stays.
    void Clear();
    void SelectAll();
    // Copies the overlap of coverage (and mask, when Source has one) and the active flag.
    void CopyFrom(const TKIVSelect& Source);
    // One hard stamp of the brush at image (X, Y), only where Limit (absent or inactive: anywhere)
    // has coverage; makes the selection active even when nothing is written.
    void StampWithin(int32_t X, int32_t Y, const TKIVSelect* Limit);
    void LoadFromBuffer(const Byte* Data, int32_t Width, int32_t Height);
    // The mask follows the coverage through every resize and turn, so it always has the selection's size.
    void ResizeToWidth(int32_t NewWidth);
    void ResizeTo(int32_t NewWidth, int32_t NewHeight);
    void Rotate90(bool CounterClockwise);
    // Bounding rectangle of nonzero coverage in image coordinates; empty: (FWidth, FHeight, 0, 0).
    // FActive := the result is not empty.
    void GetBounds(TRect& R);
    void GetValueBounds(Byte Value, TRect& R);
    // mask := Channel above Threshold, pixel by pixel; creates the mask when missing.
    void MaskFromChannel(const TChannel& Channel, Byte Threshold);

    // Whether image (X, Y) is in the hard mask; false without a mask or outside it.
    bool MaskAt(int32_t X, int32_t Y) const
    {
        const uint32_t x = uint32_t(X - FCoverage->FLeft);
        const uint32_t y = uint32_t(Y - FCoverage->FTop);
        return FHasMask && x < uint32_t(FMask.Width()) && y < uint32_t(FMask.Height()) &&
               FMask(int32_t(x), int32_t(y));
    }

    // ---- Painting, fills, feathering and trimaps (kivSelect_paint.cpp) --------------------------
    // One stamp of the brush at image (X, Y): hard brushes write the opacity (and the mask), soft
    // ones blend toward it by the profile. Makes the selection active.
    void Stamp(int32_t X, int32_t Y);
    // Fills the 4-connected unselected region around (X, Y) with 255; Bounds: the filled pixels.
    void FloodFillUnselected(int32_t X, int32_t Y, TRect& Bounds);
    // Fills the 8-connected region of coverage outside [Low, High] around (X, Y) with Value.
    void FillOutsideRange(int32_t X, int32_t Y, Byte Value, Byte Low, Byte High, TRect& Bounds);
    // This selection := Source blurred by Radius (at reduced size for large radii).
    void FeatherFrom(const TKIVSelect& Source, int32_t Radius);
    void Feather(double Radius);
    // Coverage := 255 where Source's coverage lies in [Low, High], else 0; then blurred by Radius.
    void SelectCoverageRange(const TKIVSelect& Source, int32_t Radius, Byte Low, Byte High);
    void MajorityFilter(int32_t Radius);
    void MajorityFilterRect(int32_t Radius, const TRect& Rect);
    // Trimap codes from the mask (set = background) inside Rect; nothing without a mask.
    void BuildTrimap(int32_t BandWidth, const TRect& Rect);
    // ---- end of painting -----------------------------------------------------------------------

    std::unique_ptr<TChannel> FCoverage;
    // Shares the coverage plane's frame: element (x, y) belongs to image (x + FCoverage->FLeft, ...).
    TBoolArray FMask;
    bool FActive = false;
    bool FHasMask = false;
    double FFeatherRadius = 0;

  private:
    // Value test over the coverage; the shared scan of GetBounds and GetValueBounds.
    template <class Hit> void ScanBounds(Hit IsHit, TRect& R);
    void SizeFromCoverage();

    // ---- Painting helpers (kivSelect_paint.cpp) ------------------------------------------------
    // Writes the coverage from the hard mask and returns the mask's bounds (empty when none is set).
    TRect CoverageFromMask();
    void BlurAtScale(const TRect& Box, double Sigma, int32_t Scale, bool ResizeWholeToScale,
                     bool BoxRelativeToOrigin, bool Log);
};

// The coverage that limits an operation, or none when nothing is selected: an absent or inactive
// selection stands for the whole image.
inline const TChannel* ActiveCoverage(const TKIVSelect* Selection)
{
    return Selection && Selection->FActive ? Selection->FCoverage.get() : nullptr;
}
