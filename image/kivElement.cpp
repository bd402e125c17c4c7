// The layer's core: construction, size, alpha, stroke mask, origin, copies, buffers and the queries.
#include "image/kivElement.h"
#include "image/Parallel.h"

#include "image/kivSelect.h"

#include <cstring>

namespace
{

// Each plane is created with its own origin, so layer and plane coordinates agree from the start.
std::unique_ptr<TChannel> NewPlane(int32_t Width, int32_t Height, int32_t Left, int32_t Top)
{
    return std::make_unique<TChannel>(TChannel::CreateWithOrigin(Width, Height, Left, Top));
}

// Histogram sampling step: every pixel on small layers, up to one in five each way on large ones.
int32_t HistogramStep(int64_t PixelCount)
{
    // For example, 2 000 x 1 250 is 2 500 000 pixels, so every third row and column is sampled.
    if (PixelCount < 1000000)
        return 1;
    if (PixelCount < 2000000)
        return 2;
    if (PixelCount < 3000000)
        return 3;
    if (PixelCount < 4000000)
        return 4;
    return 5;
}

void StoreLargestCount(THistogram257& Hist)
{
    // Entry 256 keeps the largest of the 256 counts, so a caller gets the peak without rescanning.
    Hist[256] = *std::max_element(Hist.begin(), Hist.begin() + 256);
}

} // namespace

void CopyPlaneOverlap(TChannel& Dest, const TChannel& Source)
{
    // Bounds are in shared coordinates, so planes with different origins copy only the pixels both
    // cover; nothing is copied when they do not overlap.
    const TRect overlap = IntersectRect(Dest.Bounds(), Source.Bounds());
    if (overlap.IsEmpty())
        return;
    const size_t run = size_t(overlap.Width());
    // Rows are independent, so big copies share the page faults of fresh planes among the cores.
    ParallelRows(overlap.Top, overlap.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y)
            std::memmove(Dest.RowAt(y, overlap.Left), Source.RowAt(y, overlap.Left), run);
    });
}

// ---- Construction and size ---------------------------------------------------------------------

TKIVLayer::TKIVLayer(int32_t Width, int32_t Height)
{
    // A new layer has three colour planes at origin (0, 0), no alpha and no stroke mask; its size
    // is then read back from the red plane.
    FRed = NewPlane(Width, Height, 0, 0);
    FGreen = NewPlane(Width, Height, 0, 0);
    FBlue = NewPlane(Width, Height, 0, 0);
    SizeFromPlanes();
}

TKIVLayer TKIVLayer::CreateWithOrigin(int32_t Width, int32_t Height, int32_t Left, int32_t Top)
{
    TKIVLayer layer(Width, Height);
    layer.SetOrigin(Left, Top);
    return layer;
}

TKIVLayer TKIVLayer::CreateForOverwrite(int32_t Width, int32_t Height, int32_t Left, int32_t Top)
{
    // Starts from a 1 x 1 layer with alpha so that AdoptPixelArrays has four planes to fill. The
    // adopted arrays are uninitialised, so the caller must write every pixel of all four.
    TKIVLayer layer = CreateWithOrigin(1, 1, Left, Top);
    layer.CreateAlpha();
    layer.AdoptPixelArrays(
        TPixelArray::Uninitialised(Width, Height), TPixelArray::Uninitialised(Width, Height),
        TPixelArray::Uninitialised(Width, Height), TPixelArray::Uninitialised(Width, Height), Width, Height);
    return layer;
}

void TKIVLayer::SizeFromPlanes()
{
    FWidth = FRed->FWidth;
    FHeight = FRed->FHeight;
}

void TKIVLayer::SetSize(int32_t Width, int32_t Height)
{
    // The same size keeps the pixels; any other size discards them, because fresh planes replace
    // the old ones.
    if (Width == FWidth && Height == FHeight)
        return;
    // Every plane at the layer's origin, so the planes agree with the layer even before the caller
    // moves it.
    FRed = NewPlane(Width, Height, FLeft, FTop);
    FGreen = NewPlane(Width, Height, FLeft, FTop);
    FBlue = NewPlane(Width, Height, FLeft, FTop);
    SizeFromPlanes();
    // Alpha, when present, is rebuilt opaque at the new size and origin.
    if (FHasAlpha)
        CreateAlpha();
}

void TKIVLayer::Renew(int32_t Width, int32_t Height, int32_t Left, int32_t Top, bool KeptPlanesAreZeroed)
{
    const auto sized = [&](const std::unique_ptr<TChannel>& Plane) {
        // A negative size is compared as 0.
        return Plane && Plane->FWidth == std::max(Width, 0) && Plane->FHeight == std::max(Height, 0);
    };
    if (!sized(FRed) || !sized(FGreen) || !sized(FBlue)) {
        *this = CreateWithOrigin(Width, Height, Left, Top);
        return;
    }
    // Otherwise the planes are kept, and the base state, alpha, stroke mask, selection and tone
    // measurement are reset as a new layer would have them.
    TKIVBase::operator=(TKIVBase());
    FreeAlpha();
    AttachStrokeMask(nullptr);
    SetSelection(nullptr);
    FToneLow = UnmeasuredToneLow;
    FToneHigh = UnmeasuredToneHigh;
    for (TChannel* plane : {FRed.get(), FGreen.get(), FBlue.get()}) {
        plane->ResetCorners();
        // When KeptPlanesAreZeroed is true, the kept planes are cleared; when false, they keep
        // their old pixels.
        if (KeptPlanesAreZeroed)
            plane->Clear();
    }
    SizeFromPlanes();
    SetOrigin(Left, Top);
}

// ---- Alpha ---------------------------------------------------------------------------------------

void TKIVLayer::CreateAlpha()
{
    // Replaces any earlier alpha; it starts fully opaque and takes the red plane's corners so the
    // outlines match.
    FAlpha = NewPlane(FWidth, FHeight, FLeft, FTop);
    FAlpha->FPixels.Fill(255);
    std::copy(std::begin(FRed->FCorners), std::end(FRed->FCorners), std::begin(FAlpha->FCorners));
    FHasAlpha = true;
}

void TKIVLayer::FillAlphaOpaque()
{
    if (FHasAlpha)
        FAlpha->FPixels.Fill(255);
}

void TKIVLayer::FreeAlpha()
{
    FAlpha.reset();
    FHasAlpha = false;
}

// ---- Stroke mask ---------------------------------------------------------------------------------

void TKIVLayer::AttachStrokeMask(TChannel* Mask)
{
    // Only the pointer is kept, so the caller must keep the plane alive while it is attached;
    // nullptr detaches it.
    FStrokeMask = Mask;
    FHasStrokeMask = Mask != nullptr;
}

void TKIVLayer::ClearStrokeMaskRect(const TRect& R)
{
    if (!FHasStrokeMask)
        return;
    // R is in mask coordinates and is clipped to the mask, so any part outside is ignored.
    const TRect clip = IntersectRect(R, FStrokeMask->Bounds());
    for (int32_t y = clip.Top; y < clip.Bottom; ++y)
        std::memset(FStrokeMask->RowAt(y, clip.Left), 0, size_t(clip.Width()));
}

void TKIVLayer::ClearStrokeMask()
{
    if (FHasStrokeMask)
        FStrokeMask->Clear();
}

// ---- Origin and outline --------------------------------------------------------------------------

void TKIVLayer::SetOrigin(int32_t Left, int32_t Top)
{
    SetPosition(Left, Top);
    for (TChannel* plane : {FRed.get(), FGreen.get(), FBlue.get(), FAlpha.get()})
        if (plane)
            plane->SetOrigin(Left, Top);
}

void TKIVLayer::GetCenter(TPoint& P) const
{
    // Integer division rounds the half-size down: a layer 5 wide at left 10 has its centre at x
    // 12.
    P = {FLeft + FWidth / 2, FTop + FHeight / 2};
}

void TKIVLayer::SetCornerPoints(TPoint TopLeft, TPoint BottomLeft, TPoint TopRight, TPoint BottomRight)
{
    for (TChannel* plane : {FRed.get(), FGreen.get(), FBlue.get(), FAlpha.get()}) {
        if (!plane)
            continue;
        // FCorners is ordered top-left, bottom-left, top-right, bottom-right.
        plane->FCorners[0] = TopLeft;
        plane->FCorners[1] = BottomLeft;
        plane->FCorners[2] = TopRight;
        plane->FCorners[3] = BottomRight;
    }
}

// ---- Copies and buffers --------------------------------------------------------------------------

void TKIVLayer::CopyFrom(const TKIVLayer& Source)
{
    // First the alpha state is made to match the source: an opaque alpha is added, or ours is
    // reset to opaque when the source has none.
    if (Source.FHasAlpha && !FHasAlpha)
        CreateAlpha();
    else if (FHasAlpha && !Source.FHasAlpha)
        FillAlphaOpaque();
    // Sizes are not changed; only pixels in the overlap of the two layers' bounds are copied.
    CopyPlaneOverlap(*FRed, *Source.FRed);
    CopyPlaneOverlap(*FGreen, *Source.FGreen);
    CopyPlaneOverlap(*FBlue, *Source.FBlue);
    if (Source.FHasAlpha)
        CopyPlaneOverlap(*FAlpha, *Source.FAlpha);
}

void TKIVLayer::AdoptPixelArrays(TPixelArray R, TPixelArray G, TPixelArray B, TPixelArray A, int32_t Width,
                                 int32_t Height)
{
    const auto fits = [&](const TPixelArray& P) { return P.Width() == Width && P.Height() == Height; };
    // Every array is checked before any is adopted, so a mismatch throws with the layer unchanged;
    // an empty A means no new alpha.
    if (!fits(R) || !fits(G) || !fits(B) || !(A.Empty() || fits(A)))
        throw EVistrelError("AdoptPixelArrays: Array size does not match the layer size");
    FRed->AssignPixels(std::move(R));
    FGreen->AssignPixels(std::move(G));
    FBlue->AssignPixels(std::move(B));
    FWidth = Width;
    FHeight = Height;
    if (!A.Empty()) {
        if (!FHasAlpha)
            CreateAlpha();
        FAlpha->AssignPixels(std::move(A));
    } else if (FHasAlpha && (FAlpha->FWidth != Width || FAlpha->FHeight != Height)) {
        CreateAlpha();
    }
}

void TKIVLayer::LoadFromBuffers(const Byte* R, const Byte* G, const Byte* B, int32_t Width, int32_t Height)
{
    FRed->LoadFromBuffer(R, Width, Height);
    FGreen->LoadFromBuffer(G, Width, Height);
    FBlue->LoadFromBuffer(B, Width, Height);
}

// ---- Queries -------------------------------------------------------------------------------------

const TChannel* TKIVLayer::ActiveSelectionCoverage() const
{
    return ActiveCoverage(FSelection);
}

const TChannel* TKIVLayer::SelectionCoverage() const
{
    // Returns the coverage whether or not the selection is active; nullptr when there is no
    // selection.
    return FSelection ? FSelection->FCoverage.get() : nullptr;
}

void TKIVLayer::GetHistograms(THistogram257& HistR, THistogram257& HistG, THistogram257& HistB,
                              bool SelectedOnly) const
{
    HistR.fill(0);
    HistG.fill(0);
    HistB.fill(0);
    // Only every step-th row and column is counted, and the counts are not scaled back up.
    const int32_t step = HistogramStep(int64_t(FWidth) * int64_t(FHeight));
    const TChannel* coverage = SelectedOnly ? ActiveSelectionCoverage() : nullptr;
    for (int32_t y = 0; y < FHeight; y += step) {
        const Byte* red = FRed->Row(y);
        const Byte* green = FGreen->Row(y);
        const Byte* blue = FBlue->Row(y);
        for (int32_t x = 0; x < FWidth; x += step) {
            // Rows are indexed from 0 while coverage is in document coordinates, hence the origin
            // offset; pixels with zero coverage are skipped.
            if (coverage && coverage->GetPixel(x + FLeft, y + FTop) == 0)
                continue;
            ++HistR[red[x]];
            ++HistG[green[x]];
            ++HistB[blue[x]];
        }
    }
    StoreLargestCount(HistR);
    StoreLargestCount(HistG);
    StoreLargestCount(HistB);
}

TColor TKIVLayer::GetColorAt(int32_t X, int32_t Y, int32_t Mode) const
{
    if (Mode == 0)
        return RGBColor(FRed->GetPixel(X, Y), FGreen->GetPixel(X, Y), FBlue->GetPixel(X, Y));
    if (Mode != 1)
        return 0;
    int32_t r = 0, g = 0, b = 0, count = 0;
    for (int32_t y = Y - 1; y <= Y + 1; ++y)
        for (int32_t x = X - 1; x <= X + 1; ++x) {
            // Mode 1 averages the in-bounds pixels of the 3 x 3 block, so at a corner only 4
            // count.
            if (x < FLeft || x >= FLeft + FWidth || y < FTop || y >= FTop + FHeight)
                continue;
            r += FRed->GetPixel(x, y);
            g += FGreen->GetPixel(x, y);
            b += FBlue->GetPixel(x, y);
            ++count;
        }
    if (count == 0)
        return 0;
    // Integer division truncates the mean: 10, 11, 11 and 11 give 43 / 4 = 10.
    return RGBColor(Byte(r / count), Byte(g / count), Byte(b / count));
}
