// Selection geometry: resizes and quarter turns of the coverage, with the hard mask carried along so
// that it always has the selection's size.
#include "image/kivSelect.h"

namespace
{

// Nearest-neighbour resample of a hard mask: a mask has no in-between values to interpolate.
TBoolArray ResizeMask(const TBoolArray& Mask, int32_t NewWidth, int32_t NewHeight)
{
    TBoolArray result(NewWidth, NewHeight);
    if (Mask.Empty())
        return result;
    for (int32_t y = 0; y < NewHeight; ++y) {
        const bool* source = Mask.Row(int32_t(int64_t(y) * Mask.Height() / NewHeight));
        bool* out = result.Row(y);
        for (int32_t x = 0; x < NewWidth; ++x)
            out[x] = source[int64_t(x) * Mask.Width() / NewWidth];
    }
    return result;
}

// Counter-clockwise new(x, y) = old(W - 1 - y, x); clockwise new(x, y) = old(y, H - 1 - x).
TBoolArray RotateMask(const TBoolArray& Mask, bool CounterClockwise)
{
    const int32_t w = Mask.Width(), h = Mask.Height();
    TBoolArray result(h, w);
    for (int32_t y = 0; y < w; ++y) {
        bool* out = result.Row(y);
        for (int32_t x = 0; x < h; ++x)
            out[x] = CounterClockwise ? Mask(w - 1 - y, x) : Mask(y, h - 1 - x);
    }
    return result;
}

} // namespace

void TKIVSelect::ResizeToWidth(int32_t NewWidth)
{
    if (FWidth <= 0 || NewWidth <= 0)
        return;
    // The same height rule as the planes and layers, so a layer and its selection stay one size.
    ResizeTo(NewWidth, TChannel::ScaledHeightForWidth(FWidth, FHeight, NewWidth));
}

void TKIVSelect::ResizeTo(int32_t NewWidth, int32_t NewHeight)
{
    if (FWidth <= 0 || NewWidth <= 0 || NewHeight <= 0)
        return;
    FCoverage->ResizeTo(NewWidth, NewHeight);
    SizeFromCoverage();
    if (FHasMask)
        FMask = ResizeMask(FMask, FWidth, FHeight);
}

void TKIVSelect::Rotate90(bool CounterClockwise)
{
    if (FHasMask)
        FMask = RotateMask(FMask, CounterClockwise);
    if (CounterClockwise)
        FCoverage->Rotate90CCW();
    else
        FCoverage->Rotate90CW();
    SizeFromCoverage();
}
