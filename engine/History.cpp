// Recording and restoring undo steps as row runs of the changed region, and the step list's upkeep.
#include "engine/History.h"

#include "image/Parallel.h"
#include "image/common.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{

// Turns an array's origin and size into its rect in image coordinates.
TRect ArrayRect(int32_t Left, int32_t Top, int32_t Width, int32_t Height)
{
    return {Left, Top, Left + Width, Top + Height};
}

// Copies the part of Region that both arrays cover; each array sits at its own image origin.
template <class T>
void CopyOverlap(TArray2D<T>& Dest, TPoint DestOrigin, const TArray2D<T>& Source, TPoint SourceOrigin,
                 const TRect& Region)
{
    // The copy is clipped to Region and to both arrays, so neither is read or written outside its
    // own extent.
    TRect overlap = IntersectRect(Region, ArrayRect(DestOrigin.X, DestOrigin.Y, Dest.Width(), Dest.Height()));
    overlap =
        IntersectRect(overlap, ArrayRect(SourceOrigin.X, SourceOrigin.Y, Source.Width(), Source.Height()));
    if (overlap.IsEmpty())
        return;
    const size_t run = size_t(overlap.Width()) * sizeof(T);
    // Each row is one run, addressed through each array's own origin.
    for (int32_t y = overlap.Top; y < overlap.Bottom; ++y)
        std::memcpy(Dest.Row(y - DestOrigin.Y) + (overlap.Left - DestOrigin.X),
                    Source.Row(y - SourceOrigin.Y) + (overlap.Left - SourceOrigin.X), run);
}

// Region's pixels of an array placed at Origin, into Stored (Region's size).
template <class T>
void StoreRegion(TArray2D<T>& Stored, const TArray2D<T>& Source, TPoint Origin, const TRect& Region)
{
    // Stored is sized to Region and placed at Region's corner, so its element (0, 0) is
    // Region.Left, Region.Top.
    Stored.SetSize(Region.Width(), Region.Height());
    CopyOverlap(Stored, {Region.Left, Region.Top}, Source, Origin, Region);
}

// The counterpart of StoreRegion: Stored is read as placed at Region's corner.
template <class T>
void RestoreRegion(TArray2D<T>& Dest, TPoint Origin, const TArray2D<T>& Stored, const TRect& Region)
{
    CopyOverlap(Dest, Origin, Stored, {Region.Left, Region.Top}, Region);
}

// Sets Region's elements outside Keep to zero, in an array placed at Origin.
template <class T> void ClearAround(TArray2D<T>& Array, TPoint Origin, const TRect& Region, const TRect& Keep)
{
    const TRect r = IntersectRect(Region, ArrayRect(Origin.X, Origin.Y, Array.Width(), Array.Height()));
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        // The row pointer is shifted by the origin so that it can be indexed with image x.
        T* row = Array.Row(y - Origin.Y) - Origin.X;
        // Rows outside Keep, or any row when Keep is empty, are cleared in full; otherwise only
        // the parts left and right of Keep, clamped to r.
        if (y < Keep.Top || y >= Keep.Bottom || Keep.IsEmpty()) {
            std::fill(row + r.Left, row + r.Right, T{});
            continue;
        }
        std::fill(row + r.Left, row + std::max(r.Left, std::min(Keep.Left, r.Right)), T{});
        std::fill(row + std::min(r.Right, std::max(Keep.Right, r.Left)), row + r.Right, T{});
    }
}

// Whether any of N bytes is nonzero, a word at a time.
bool AnyNonzero(const Byte* Bytes, int32_t N)
{
    // Bytes are read eight at a time through memcpy, so no alignment is needed; the tail is read
    // byte by byte.
    int32_t i = 0;
    for (; i + 8 <= N; i += 8) {
        uint64_t word;
        std::memcpy(&word, Bytes + i, 8);
        if (word)
            return true;
    }
    for (; i < N; ++i)
        if (Bytes[i])
            return true;
    return false;
}

// The box of Region's nonzero elements of an array placed at Origin; empty when there are none.
template <class T> TRect NonzeroBox(const TArray2D<T>& Array, TPoint Origin, const TRect& Region)
{
    static_assert(sizeof(T) == 1, "read as bytes");
    const TRect r = IntersectRect(Region, ArrayRect(Origin.X, Origin.Y, Array.Width(), Array.Height()));
    if (r.IsEmpty())
        return {};
    const int32_t width = r.Width();
    // Starts inverted, right of and below r, so any nonzero row shrinks it into place; an
    // untouched box stays with Left >= Right.
    TRect found{r.Right, r.Bottom, r.Left, r.Top};
    std::mutex merge;
    // A minimum and a maximum over rows: any split gives the same box.
    ParallelRows(r.Top, r.Bottom, [&](int32_t First, int32_t Last) {
        TRect part{r.Right, r.Bottom, r.Left, r.Top};
        for (int32_t y = First; y < Last; ++y) {
            const Byte* row = reinterpret_cast<const Byte*>(Array.Row(y - Origin.Y)) + (r.Left - Origin.X);
            if (!AnyNonzero(row, width))
                continue;
            // Both scans stop, since AnyNonzero has found a nonzero byte in the row.
            int32_t first = 0, last = width - 1;
            while (!row[first])
                ++first;
            while (!row[last])
                --last;
            part = {std::min(part.Left, r.Left + first), std::min(part.Top, y),
                    std::max(part.Right, r.Left + last + 1), std::max(part.Bottom, y + 1)};
        }
        const std::lock_guard<std::mutex> hold(merge);
        found = {std::min(found.Left, part.Left), std::min(found.Top, part.Top),
                 std::max(found.Right, part.Right), std::max(found.Bottom, part.Bottom)};
    });
    return found.Left < found.Right ? found : TRect{};
}

// The part of Region that holds coverage or, with a mask, mask elements.
TRect SelectedContent(const TKIVSelect& Selection, const TRect& Region)
{
    // The coverage and the mask each sit at their own origin; the mask's box counts only when the
    // selection has one.
    const TChannel& coverage = *Selection.FCoverage;
    const TRect covered = NonzeroBox(coverage.FPixels, {coverage.FLeft, coverage.FTop}, Region);
    return !Selection.FHasMask
               ? covered
               : UnionRect(covered, NonzeroBox(Selection.FMask, {Selection.FLeft, Selection.FTop}, Region));
}

TPoint PlaneOrigin(const TChannel& Plane)
{
    return {Plane.FLeft, Plane.FTop};
}

void StorePlane(TPixelArray& Stored, const TChannel& Plane, const TRect& Region)
{
    StoreRegion(Stored, Plane.FPixels, PlaneOrigin(Plane), Region);
}

void RestorePlane(TChannel& Plane, const TPixelArray& Stored, const TRect& Region)
{
    RestoreRegion(Plane.FPixels, PlaneOrigin(Plane), Stored, Region);
}

void SetPlace(TEventBufferSpace& Buf, const TKIVBase& Element)
{
    Buf.Left = Element.FLeft;
    Buf.Top = Element.FTop;
    Buf.Width = Element.FWidth;
    Buf.Height = Element.FHeight;
}

void CopyCorners(TEventBufferSpace& Buf, const TKIVLayer& Layer)
{
    std::copy(std::begin(Layer.FRed->FCorners), std::end(Layer.FRed->FCorners), Buf.Corners);
}

void WriteCorners(const TEventBufferSpace& Buf, TKIVLayer& Layer)
{
    Layer.SetCornerPoints(Buf.Corners[0], Buf.Corners[1], Buf.Corners[2], Buf.Corners[3]);
}

} // namespace

// ---- TEventBufferSpace --------------------------------------------------------------------------

int64_t TEventBufferSpace::StoredBytes() const
{
    // Pixel planes count their elements, and the mask counts sizeof(bool) for each element.
    return int64_t(R.Count() + G.Count() + B.Count() + A.Count()) + int64_t(Mask.Count() * sizeof(bool));
}

// ---- TEvent -------------------------------------------------------------------------------------

TEvent::TEvent(const TRect& R, const std::string& Caption, THistoryBufferKind BufferKind, int32_t LayerKind)
    : FRect(R), FLayerKind(Byte(LayerKind)), FCaption(Caption)
{
    // The history buffer kind decides which kind of object the step restores; an unknown kind
    // throws.
    switch (BufferKind) {
    case hbkSelection:
        FBufferClass = TBufferClass::Select;
        break;
    case hbkAlpha:
        FBufferClass = TBufferClass::Channel;
        break;
    case hbkColor:
    case hbkColorAlpha:
        FBufferClass = TBufferClass::Layer;
        break;
    case hbkPosition:
        FBufferClass = TBufferClass::None;
        break;
    default:
        throw EVistrelError("TEvent: Unsupported Layer");
    }
    // A position step stores place and corners but no pixels.
    FHasData = BufferKind != hbkPosition;
    // StoresColor and StoresAlpha read the kind from FBefore[0].
    FBefore[0].BufferKind = BufferKind;
    FAfter[0].BufferKind = BufferKind;
}

bool TEvent::StoresColor() const
{
    const THistoryBufferKind kind = FBefore[0].BufferKind;
    return kind == hbkColor || kind == hbkColorAlpha;
}

bool TEvent::StoresAlpha() const
{
    const THistoryBufferKind kind = FBefore[0].BufferKind;
    return kind == hbkAlpha || kind == hbkColorAlpha;
}

void TEvent::RecordLayerRegion(TEventBufferSpace& Buf, const TRect& R, const TKIVLayer& Layer)
{
    SetPlace(Buf, Layer);
    Buf.Region = IntersectRect(R, Layer.Bounds());
    CopyCorners(Buf, Layer);
    // Alpha is stored only when the step stores alpha and the layer has a plane; otherwise A is
    // emptied so that nothing left over is kept or counted in StoredBytes.
    Buf.HasAlpha = FHasData && StoresAlpha() && Layer.FHasAlpha && Layer.FAlpha;
    if (!Buf.HasAlpha)
        Buf.A = TPixelArray();
    if (!FHasData)
        return;
    if (StoresColor()) {
        StorePlane(Buf.R, *Layer.FRed, Buf.Region);
        StorePlane(Buf.G, *Layer.FGreen, Buf.Region);
        StorePlane(Buf.B, *Layer.FBlue, Buf.Region);
    }
    if (Buf.HasAlpha)
        StorePlane(Buf.A, *Layer.FAlpha, Buf.Region);
}

void TEvent::RecordWholeLayer(TEventBufferSpace& Buf, const TKIVLayer& Layer)
{
    // A whole-layer record always holds pixels, even in a step made for position alone.
    FHasData = true;
    SetPlace(Buf, Layer);
    Buf.WholeLayer = true;
    Buf.Region = Layer.Bounds();
    CopyCorners(Buf, Layer);
    Buf.R = Layer.FRed->FPixels;
    Buf.G = Layer.FGreen->FPixels;
    Buf.B = Layer.FBlue->FPixels;
    Buf.HasAlpha = Layer.FHasAlpha && Layer.FAlpha;
    Buf.A = Buf.HasAlpha ? Layer.FAlpha->FPixels : TPixelArray();
}

void TEvent::RecordSelectionRegion(TEventBufferSpace& Buf, const TRect& R, const TKIVSelect& Selection)
{
    SetPlace(Buf, Selection);
    Buf.Region = IntersectRect(R, Selection.Bounds());
    Buf.SelActive = Selection.FActive;
    // Only the box of the selection's nonzero content inside Region is stored; everything else in
    // Region was zero and is cleared again on restore.
    Buf.Content = SelectedContent(Selection, Buf.Region);
    StorePlane(Buf.R, *Selection.FCoverage, Buf.Content);
    // No mask is stored when Region is empty, even for a selection that has one.
    Buf.HasMask = Selection.FHasMask && !Buf.Region.IsEmpty();
    if (Buf.HasMask)
        StoreRegion(Buf.Mask, Selection.FMask, {Selection.FLeft, Selection.FTop}, Buf.Content);
    else
        Buf.Mask = TBoolArray();
}

void TEvent::RestoreLayerRegion(const TEventBufferSpace& Buf, TKIVLayer& Layer) const
{
    if (Buf.WholeLayer) {
        // The stored planes stay with the step for the next undo or redo, so the layer gets copies.
        if (!Buf.HasAlpha)
            Layer.FreeAlpha();
        Layer.AdoptPixelArrays(Buf.R, Buf.G, Buf.B, Buf.HasAlpha ? Buf.A : TPixelArray(), Buf.Width,
                               Buf.Height);
        Layer.SetOrigin(Buf.Left, Buf.Top);
        WriteCorners(Buf, Layer);
        return;
    }
    // Before the planes are written, the origin goes back to the recorded one, then only the
    // stored Region is written.
    Layer.SetOrigin(Buf.Left, Buf.Top);
    if (FHasData) {
        if (StoresColor()) {
            RestorePlane(*Layer.FRed, Buf.R, Buf.Region);
            RestorePlane(*Layer.FGreen, Buf.G, Buf.Region);
            RestorePlane(*Layer.FBlue, Buf.B, Buf.Region);
        }
        if (StoresAlpha() && Buf.HasAlpha) {
            // A layer without alpha gets a plane before the stored alpha is written into it.
            if (!Layer.FHasAlpha)
                Layer.CreateAlpha();
            RestorePlane(*Layer.FAlpha, Buf.A, Buf.Region);
        }
    }
    WriteCorners(Buf, Layer);
}

void TEvent::RestoreSelectionRegion(const TEventBufferSpace& Buf, TKIVSelect& Selection) const
{
    TChannel& coverage = *Selection.FCoverage;
    // The stored content covers only Content, so the rest of Region is cleared first.
    ClearAround(coverage.FPixels, PlaneOrigin(coverage), Buf.Region, Buf.Content);
    RestorePlane(coverage, Buf.R, Buf.Content);
    // The mask is restored only when both the selection and the record have one.
    if (Selection.FHasMask && Buf.HasMask) {
        ClearAround(Selection.FMask, {Selection.FLeft, Selection.FTop}, Buf.Region, Buf.Content);
        RestoreRegion(Selection.FMask, {Selection.FLeft, Selection.FTop}, Buf.Mask, Buf.Content);
    }
}

TRect TEvent::ChangedRect() const
{
    TRect changed = FRect;
    // A whole-layer record can change the layer's size or place, so the extents before and after
    // are joined to the step's rect.
    for (const TEventBufferSpace* buf : {&FBefore[0], &FAfter[0]})
        if (buf->WholeLayer)
            changed = UnionRect(changed, ArrayRect(buf->Left, buf->Top, buf->Width, buf->Height));
    return changed;
}

// ---- THistory -----------------------------------------------------------------------------------

THistory::THistory(int32_t Width, int32_t Height) : FWidth(Width), FHeight(Height)
{
    // A negative limit stands for the unlimited length.
    const int32_t limit =
        HistoryLimitSetting.Limit < 0 ? HistoryLimitSetting.UnlimitedLength : HistoryLimitSetting.Limit;
    // A step being added needs a slot to go into.
    FItems.resize(size_t(std::max(limit, 1)));
    FBaseCaption = Caption(Captions::Open);
}

void THistory::FreeSlot(int32_t Index)
{
    // Each freed step takes its bytes off the running total, which Push adds to.
    if (FItems[size_t(Index)]) {
        FStoredBytes -= FItems[size_t(Index)]->StoredBytes();
        FItems[size_t(Index)].reset();
    }
}

void THistory::Clear()
{
    // Clearing is refused while a step is pending.
    if (FPending)
        throw EVistrelError("Clear History while processing!!");
    for (int32_t i = 0; i < Capacity(); ++i)
        FreeSlot(i);
    FCount = 0;
    FPosition = 0;
    FBaseCaption = Caption(Captions::Open);
}

void THistory::RotateSize()
{
    Clear();
    // Width and height swap, and the snapshots of the old size are dropped.
    std::swap(FWidth, FHeight);
    FSnapshot.reset();
    FSnapshotSelection.reset();
}

void THistory::DropRedo()
{
    // Every step after the position is freed and the count cut to the position.
    for (int32_t i = FPosition; i < FCount; ++i)
        FreeSlot(i);
    FCount = FPosition;
}

void THistory::DropOldest(int32_t N)
{
    N = std::min(N, FCount);
    if (N <= 0)
        return;
    // The base caption becomes that of the last step dropped. The rest move down, leaving null
    // slots behind; with count 5, position 3 and N 2, steps 2 to 4 become 0 to 2, the count is 3
    // and the position 1.
    FBaseCaption = FItems[size_t(N - 1)]->FCaption;
    for (int32_t i = 0; i < N; ++i)
        FreeSlot(i);
    std::move(FItems.begin() + N, FItems.begin() + FCount, FItems.begin());
    FCount -= N;
    FPosition = std::max(FPosition - N, 0);
}

void THistory::Push(std::unique_ptr<TEvent> Event)
{
    DropRedo();
    // A full list drops just enough of the oldest to free one slot: capacity 3 at position 3 drops
    // one, and the new step goes into slot 2.
    if (FPosition >= Capacity())
        DropOldest(FPosition - Capacity() + 1);
    FStoredBytes += Event->StoredBytes();
    FItems[size_t(FPosition)] = std::move(Event);
    ++FPosition;
    FCount = FPosition;
}

void THistory::SetCapacity(int32_t N)
{
    if (N <= 0 || N == Capacity())
        return;
    // Shrinking below the position drops the oldest steps first, then the redo steps, so position
    // and count both end at N: capacity 10, position 7 and count 9 with N 5 drop two old and two
    // redo steps. Otherwise only steps past N are freed and the count is clamped.
    if (N < FPosition) {
        DropOldest(FPosition - N);
        DropRedo();
    } else {
        for (int32_t i = N; i < Capacity(); ++i)
            FreeSlot(i);
        FCount = std::min(FCount, N);
    }
    FItems.resize(size_t(N));
}
