// The selection's core: construction, clearing, select-all, copying, the hard stamp, loading,
// bounds and the mask from a thresholded plane.
#include "image/kivSelect.h"

#include "image/Parallel.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{

// Copies the overlap of two masks, each placed with its element (0, 0) at its own image origin.
void CopyMaskOverlap(TBoolArray& Dest, TPoint DestOrigin, const TBoolArray& Source, TPoint SourceOrigin)
{
    // The two placements are intersected in image coordinates; each row is then mapped back into
    // each mask by subtracting its origin.
    const TRect overlap = IntersectRect(
        Rect(DestOrigin.X, DestOrigin.Y, DestOrigin.X + Dest.Width(), DestOrigin.Y + Dest.Height()),
        Rect(SourceOrigin.X, SourceOrigin.Y, SourceOrigin.X + Source.Width(),
             SourceOrigin.Y + Source.Height()));
    if (overlap.IsEmpty())
        return;
    // Rows are independent: a document's mask is tens of megabytes, copied before every selection step.
    ParallelRows(overlap.Top, overlap.Bottom, [&](int32_t First, int32_t Last) {
        // Example: Dest origin (10, 0) and Source origin (0, 0) with width 20 overlap in columns
        // 10..19, read from Source column 10 and written to Dest column 0.
        for (int32_t y = First; y < Last; ++y)
            std::memmove(Dest.Row(y - DestOrigin.Y) + (overlap.Left - DestOrigin.X),
                         Source.Row(y - SourceOrigin.Y) + (overlap.Left - SourceOrigin.X),
                         size_t(overlap.Width()) * sizeof(bool));
    });
}

uint64_t WordAt(const Byte* At)
{
    uint64_t word;
    // memcpy reads the eight bytes at any alignment; byte order does not matter to either any-byte
    // test.
    std::memcpy(&word, At, sizeof(word));
    return word;
}

// The bounds scans' byte tests, with a test of eight bytes at once that lets runs of misses go by.
struct TNonZero {
    bool At(Byte V) const { return V != 0; }
    bool AnyIn(uint64_t Word) const { return Word != 0; }
};

struct TEqualTo {
    Byte Value;
    uint64_t Pattern; // Value in every byte
    bool At(Byte V) const { return V == Value; }
    // A byte equal to Value is a zero byte of Word ^ Pattern, which the borrow test finds exactly.
    bool AnyIn(uint64_t Word) const
    {
        const uint64_t x = Word ^ Pattern;
        // Example: Value 5 makes a byte equal to 5 into 0, and 0 minus 1 borrows, setting that
        // byte's top bit while ~x also has it.
        return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
    }
};

} // namespace

// The coverage plane is built first because SizeFromCoverage copies its size into FWidth and
// FHeight, and the mask is then given that same size.
TKIVSelect::TKIVSelect(int32_t Width, int32_t Height, bool WithMask)
    : FCoverage(std::make_unique<TChannel>(Width, Height))
{
    SizeFromCoverage();
    if (WithMask) {
        FMask.SetSize(FWidth, FHeight);
        FHasMask = true;
    }
}

TKIVSelect TKIVSelect::CreateWithOrigin(int32_t Width, int32_t Height, int32_t Left, int32_t Top,
                                        bool WithMask)
{
    TKIVSelect selection(Width, Height, WithMask);
    selection.SetPosition(Left, Top);
    // The selection's position and the coverage plane's origin are both set to (Left, Top), so
    // coverage element (0, 0) and mask element (0, 0) lie at image (Left, Top).
    selection.FCoverage->SetOrigin(Left, Top);
    return selection;
}

TKIVSelect TKIVSelect::CreateForOverwrite(int32_t Width, int32_t Height, int32_t Left, int32_t Top)
{
    // A zero-size selection zeroes nothing; its empty plane is then replaced by uninitialised
    // pixels, and the size is read back only after the swap.
    TKIVSelect selection(0, 0, false);
    selection.FCoverage->AssignPixels(TPixelArray::Uninitialised(Width, Height));
    selection.FCoverage->ResetCorners();
    selection.SizeFromCoverage();
    selection.SetPosition(Left, Top);
    selection.FCoverage->SetOrigin(Left, Top);
    return selection;
}

// Must follow every change of the coverage plane's size, since the mask and the bounds scans use
// FWidth and FHeight.
void TKIVSelect::SizeFromCoverage()
{
    FWidth = FCoverage->FWidth;
    FHeight = FCoverage->FHeight;
}

void TKIVSelect::Clear()
{
    FCoverage->Clear();
    ParallelRows(0, FMask.Height(),
                 [&](int32_t First, int32_t Last) { std::fill(FMask.Row(First), FMask.Row(Last), false); });
    // The mask, FHasMask, the sizes and the origin are kept; only the contents and the active flag
    // are reset.
    FActive = false;
}

void TKIVSelect::SelectAll()
{
    FCoverage->FPixels.Fill(255);
    FMask.Fill(true);
    FActive = true;
}

void TKIVSelect::CopyFrom(const TKIVSelect& Source)
{
    // The mask is created at this selection's size before copying; a source without a mask leaves
    // this mask as it was.
    if (Source.FHasMask && !FHasMask) {
        FMask.SetSize(FWidth, FHeight);
        FHasMask = true;
    }
    CopyPlaneOverlap(*FCoverage, *Source.FCoverage);
    if (Source.FHasMask)
        CopyMaskOverlap(FMask, {FCoverage->FLeft, FCoverage->FTop}, Source.FMask,
                        {Source.FCoverage->FLeft, Source.FCoverage->FTop});
    FActive = Source.FActive;
}

void TKIVSelect::StampWithin(int32_t X, int32_t Y, const TKIVSelect* Limit)
{
    FActive = true;
    // A zero hardness writes nothing, but the selection has already been made active.
    if (FHardness == 0)
        return;
    EnsureBrushTables();
    const int32_t r = FBrushSize;
    // Example: r = 2 and X = 10 give columns 8 to 12, and rows likewise; the square is then
    // clipped to the plane.
    const TRect square = IntersectRect(Rect(X - r, Y - r, X + r + 1, Y + r + 1), FCoverage->Bounds());
    const TChannel* limit = ActiveCoverage(Limit);
    // Only the low byte of the opacity is written, so 300 becomes 44.
    const Byte value = Byte(FOpacity & 0xFF);
    const bool masked = FHasMask;
    for (int32_t y = square.Top; y < square.Bottom; ++y) {
        const int32_t* distances = FDistanceTable.Row(y - Y + r);
        Byte* coverage = FCoverage->Row(y - FCoverage->FTop);
        bool* mask = masked ? FMask.Row(y - FCoverage->FTop) : nullptr;
        for (int32_t x = square.Left; x < square.Right; ++x) {
            // The distance table is indexed from the square's corner, and entries above r * r lie
            // outside the disc; the limit is read in image coordinates.
            if (distances[x - X + r] > r * r || (limit && limit->GetPixel(x, y) == 0))
                continue;
            coverage[x - FCoverage->FLeft] = value;
            if (mask)
                mask[x - FCoverage->FLeft] = value != 0;
        }
    }
}

void TKIVSelect::LoadFromBuffer(const Byte* Data, int32_t Width, int32_t Height)
{
    // Neither FWidth, FHeight nor the mask is updated here.
    FCoverage->LoadFromBuffer(Data, Width, Height);
}

template <class Hit> void TKIVSelect::ScanBounds(Hit IsHit, TRect& R)
{
    // Starts inverted, so that every min and max only narrows it.
    R = Rect(FWidth, FHeight, 0, 0);
    const int32_t w = FCoverage->FWidth;
    std::mutex merge;
    // Rows are independent and the bounds a minimum and a maximum, so any split gives the same result.
    ParallelRows(0, FCoverage->FHeight, [&](int32_t First, int32_t Last) {
        TRect found = Rect(FWidth, FHeight, 0, 0);
        for (int32_t y = First; y < Last; ++y) {
            const Byte* row = FCoverage->Row(y);
            int32_t first = 0;
            while (first + 8 <= w && !IsHit.AnyIn(WordAt(row + first)))
                first += 8;
            while (first < w && !IsHit.At(row[first]))
                ++first;
            if (first == w)
                continue;
            int32_t last = w - 1;
            // Stopping while last - 7 > first keeps each tested word to the right of first;
            // row[first] is a hit, so the byte loop below stops at first at the latest.
            while (last - 7 > first && !IsHit.AnyIn(WordAt(row + last - 7)))
                last -= 8;
            while (!IsHit.At(row[last]))
                --last;
            found.Left = std::min(found.Left, first);
            found.Right = std::max(found.Right, last + 1);
            found.Top = std::min(found.Top, y);
            // Rows rise within a share, so the latest hit row is the bottom.
            found.Bottom = y + 1;
        }
        if (found.Left >= found.Right)
            return;
        const std::lock_guard<std::mutex> hold(merge);
        R.Left = std::min(R.Left, found.Left);
        R.Right = std::max(R.Right, found.Right);
        R.Top = std::min(R.Top, found.Top);
        R.Bottom = std::max(R.Bottom, found.Bottom);
    });
    // The shift to image coordinates is applied only when the result is not empty, so an empty
    // result stays (FWidth, FHeight, 0, 0).
    FActive = R.Left < R.Right;
    if (FActive) {
        R.Left += FCoverage->FLeft;
        R.Right += FCoverage->FLeft;
        R.Top += FCoverage->FTop;
        R.Bottom += FCoverage->FTop;
    }
}

void TKIVSelect::GetBounds(TRect& R)
{
    ScanBounds(TNonZero{}, R);
}

void TKIVSelect::GetValueBounds(Byte Value, TRect& R)
{
    // The multiplication puts Value in every byte, so 0x2A gives 0x2A2A2A2A2A2A2A2A.
    ScanBounds(TEqualTo{Value, 0x0101010101010101ull * Value}, R);
}

void TKIVSelect::MaskFromChannel(const TChannel& Channel, Byte Threshold)
{
    if (!FHasMask) {
        FMask.SetSize(FWidth, FHeight);
        FHasMask = true;
    }
    // Mask element (x, y) reads the channel at image (x + FCoverage->FLeft, y + FCoverage->FTop); the
    // channel reads 0 off its own rectangle, which no threshold passes.
    const int64_t dx = int64_t(FCoverage->FLeft) - Channel.FLeft,
                  dy = int64_t(FCoverage->FTop) - Channel.FTop;
    const int32_t w = FMask.Width();
    // x0 is the first mask column over the channel and x1 the first column past it. Example:
    // coverage left 10, channel left 15, channel width 100 and mask width 50 give dx = -5, x0 = 5
    // and x1 = 50.
    const int32_t x0 = int32_t(std::clamp<int64_t>(-dx, 0, w));
    const int32_t x1 = int32_t(std::clamp<int64_t>(int64_t(Channel.FWidth) - dx, x0, w));
    ParallelRows(0, FMask.Height(), [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            bool* mask = FMask.Row(y);
            const int64_t cy = y + dy;
            if (cy < 0 || cy >= Channel.FHeight) {
                std::fill(mask, mask + w, false);
                continue;
            }
            std::fill(mask, mask + x0, false);
            if (x0 < x1) {
                const Byte* row = Channel.Row(int32_t(cy)) + (x0 + dx);
                for (int32_t x = x0; x < x1; ++x)
                    mask[x] = row[x - x0] > Threshold;
            }
            std::fill(mask + x1, mask + w, false);
        }
    });
}
