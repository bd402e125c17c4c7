// The engine's side of the undo protocol: preparing the before-snapshot, recording a step within the
// memory budget, cancelling, and moving through the steps.
#include "engine/core.h"

#include "image/common.h"

namespace
{

bool IsHistoryLayerKind(TLayerKind Kind)
{
    switch (Kind) {
    case lkWorking:
    case lkOriginal:
    case lkBackground:
    case lkJacket:
    case lkRetouchDetail:
    case lkRetouchSmooth:
        return true;
    default:
        return false;
    }
}

int64_t Area(const TRect& R)
{
    return R.IsEmpty() ? 0 : int64_t(R.Width()) * int64_t(R.Height());
}

int64_t Area(const TKIVBase& Element)
{
    return int64_t(Element.FWidth) * int64_t(Element.FHeight);
}

// Bytes per pixel of the history rectangle that both states of a step store, by buffer kind.
int64_t BytesPerPixel(Byte BufferKind)
{
    switch (BufferKind) {
    case hbkSelection:
        return 3;
    case hbkAlpha:
        return 2;
    case hbkColor:
        return 6;
    case hbkColorAlpha:
        return 8;
    default:
        return 0;
    }
}

bool SamePlace(const TKIVLayer& A, const TKIVLayer& B)
{
    return A.FLeft == B.FLeft && A.FTop == B.FTop && A.FWidth == B.FWidth && A.FHeight == B.FHeight;
}

bool SameSize(const TKIVLayer& A, const TKIVLayer& B)
{
    return A.FWidth == B.FWidth && A.FHeight == B.FHeight;
}

// A step that resized, moved or gave or took alpha from a layer cannot be replayed from one region:
// both states are kept whole. A pure move stored without pixels replays from its place alone.
bool NeedsWholeLayer(const TKIVLayer& Before, const TKIVLayer& After, Byte BufferKind)
{
    if (!SameSize(Before, After) || Before.FHasAlpha != After.FHasAlpha)
        return true;
    return BufferKind != hbkPosition && !SamePlace(Before, After);
}

} // namespace

// ---- Preparing, recording, cancelling -----------------------------------------------------------

void TMyFilter::PrepareHistoryEvent(TLayerKind Kind)
{
    if (!History.FHistory)
        return;
    THistory& history = *History.FHistory;
    if (history.FPending)
        throw EVistrelError("PrepareHistoryEvent: Double call to this function");
    history.FPending = true;
    history.FRecordKind = Kind;
    if (Kind == lkSelection) {
        auto& snapshot = history.FSnapshotSelection;
        if (!snapshot || snapshot->FWidth != FSelection->FWidth || snapshot->FHeight != FSelection->FHeight)
            snapshot = std::make_unique<TKIVSelect>(FSelection->FWidth, FSelection->FHeight, false);
        snapshot->CopyFrom(*FSelection);
        return;
    }
    const TKIVLayer* layer = IsHistoryLayerKind(Kind) ? LayerOfKind(Kind) : nullptr;
    if (!layer)
        throw EVistrelError("prepareHistoryTEvent: Unsupported Layer");
    auto& snapshot = history.FSnapshot;
    if (!snapshot || !SameSize(*snapshot, *layer))
        snapshot = std::make_unique<TKIVLayer>(layer->FWidth, layer->FHeight);
    snapshot->SetOrigin(layer->FLeft, layer->FTop);
    // The snapshot must not keep an alpha plane of an earlier layer: undo would hand it back.
    if (!layer->FHasAlpha)
        snapshot->FreeAlpha();
    snapshot->CopyFrom(*layer);
    const TPoint* corners = layer->FRed->FCorners;
    snapshot->SetCornerPoints(corners[0], corners[1], corners[2], corners[3]);
}

void TMyFilter::AddHistoryEvent(TLayerKind Kind, const std::string& Caption, THistoryBufferKind BufferKind)
{
    if (!History.FHistory)
        return;
    THistory& history = *History.FHistory;
    history.FPending = false;
    if (History.FHistoryRect.IsEmpty())
        return;
    if (Kind != history.FRecordKind)
        throw EVistrelError("AddHistoryEvent: Difference Layer try to record history");
    std::unique_ptr<TEvent> event =
        Kind == lkSelection ? RecordSelectionStep(Caption) : RecordLayerStep(Kind, Caption, BufferKind);
    if (event) {
        event->FSizeKB = int32_t(event->StoredBytes() / 1024);
        history.Push(std::move(event));
    }
    ClearRect(History.FHistoryRect);
}

std::unique_ptr<TEvent> TMyFilter::RecordSelectionStep(const std::string& Caption)
{
    THistory& history = *History.FHistory;
    const TRect rect = IntersectRect(History.FHistoryRect, FSelection->Bounds());
    if (rect.IsEmpty() || !history.FSnapshotSelection)
        return nullptr;
    auto event = std::make_unique<TEvent>(rect, Caption, hbkSelection, lkSelection);
    history.DropRedo();
    PruneForMemory(Area(History.FHistoryRect) * BytesPerPixel(hbkSelection));
    event->RecordSelectionRegion(event->FBefore[0], rect, *history.FSnapshotSelection);
    event->RecordSelectionRegion(event->FAfter[0], rect, *FSelection);
    return event;
}

std::unique_ptr<TEvent> TMyFilter::RecordLayerStep(TLayerKind Kind, const std::string& Caption,
                                                   THistoryBufferKind BufferKind)
{
    THistory& history = *History.FHistory;
    const TKIVLayer* layer = IsHistoryLayerKind(Kind) ? LayerOfKind(Kind) : nullptr;
    const TKIVLayer* snapshot = history.FSnapshot.get();
    if (!layer || !snapshot)
        throw EVistrelError("addHistoryTEvent: Unsupported Layer");
    const bool whole = NeedsWholeLayer(*snapshot, *layer, BufferKind);
    const TRect rect = whole ? UnionRect(snapshot->Bounds(), layer->Bounds())
                             : IntersectRect(History.FHistoryRect, layer->Bounds());
    if (rect.IsEmpty())
        return nullptr;
    auto event = std::make_unique<TEvent>(rect, Caption, BufferKind, Kind);
    history.DropRedo();
    if (whole)
        PruneForMemory((Area(*snapshot) + Area(*layer)) * (layer->FHasAlpha || snapshot->FHasAlpha ? 4 : 3));
    else if (BufferKind != hbkPosition)
        PruneForMemory(Area(History.FHistoryRect) * BytesPerPixel(BufferKind));
    TEventBufferSpace& before = event->FBefore[0];
    TEventBufferSpace& after = event->FAfter[0];
    if (whole) {
        event->RecordWholeLayer(before, *snapshot);
        event->RecordWholeLayer(after, *layer);
    } else {
        event->RecordLayerRegion(before, rect, *snapshot);
        event->RecordLayerRegion(after, rect, *layer);
    }
    before.SelActive = after.SelActive = FSelection->FActive;
    return event;
}

void TMyFilter::PruneForMemory(int64_t StepBytes)
{
    THistory& history = *History.FHistory;
    const int64_t needKB = (History.FHeapBytes() + StepBytes) / 1024;
    const int64_t budgetKB = History.FMemoryBudgetKB;
    if (budgetKB >= needKB)
        return;
    const int64_t targetKB = (needKB - budgetKB) * 105 / 100;
    int32_t counted = 0;
    int64_t freedKB = 0;
    while (counted < history.FPosition && freedKB < targetKB) {
        freedKB += history.FItems[size_t(counted)]->FSizeKB;
        ++counted;
    }
    history.DropOldest(counted);
}

void TMyFilter::CancelHistoryEvent(TLayerKind Kind)
{
    if (!History.FHistory)
        return;
    History.FHistory->FPending = false;
    if (History.FHistoryRect.IsEmpty())
        return;
    if (Kind != History.FHistory->FRecordKind)
        throw EVistrelError("Cancel HistoryEvent: Difference Layer try to record history");
    ClearRect(History.FHistoryRect);
}

void TMyFilter::ClearHistory()
{
    if (History.FHistory)
        History.FHistory->Clear();
}

void TMyFilter::setHistoryLimit(int32_t N)
{
    if (!History.FHistory)
        return;
    if (History.FHistory->FPending)
        throw EVistrelError("setHistoryLimit: called while processing history");
    History.FHistory->SetCapacity(N);
}

// ---- Moving through the steps -------------------------------------------------------------------

void TMyFilter::RequireIdleHistory(const char* Message) const
{
    // Replaying a step while another edit is half done would mix the two and break the snapshot.
    if (History.FHistory->FPending)
        throw EVistrelError(Message);
}

void TMyFilter::ApplyHistorySet(const TEvent& Event, const TEventBufferSpace& Set)
{
    if (Event.FLayerKind == lkSelection) {
        FSelection->FActive = Set.SelActive;
        Event.RestoreSelectionRegion(Set, *FSelection);
        History.FSelectionRestored = true;
    } else {
        const TLayerKind kind = TLayerKind(Event.FLayerKind);
        TKIVLayer* layer = IsHistoryLayerKind(kind) ? LayerOfKind(kind) : nullptr;
        if (!layer)
            throw EVistrelError("prepareHistoryTEvent: Unsupported Layer");
        Event.RestoreLayerRegion(Set, *layer);
    }
    UnionDirtyRect(Event.FHasData ? Event.ChangedRect() : TRect{0, 0, FWidth, FHeight});
    FUpdateRect = {FUpdateRect.Left - 1, FUpdateRect.Top - 1, FUpdateRect.Right + 1, FUpdateRect.Bottom + 1};
    UpdateRetouchPreview(true);
    ClearRect(History.FHistoryRect);
}

void TMyFilter::Undo(int32_t N)
{
    if (!History.FHistory)
        return;
    RequireIdleHistory("Undo: called while processing history");
    THistory& history = *History.FHistory;
    ClearRect(FUpdateRect);
    History.FSelectionRestored = false;
    for (int32_t i = 0; i < N && history.FPosition >= 1; ++i) {
        const TEvent& event = *history.FItems[size_t(history.FPosition - 1)];
        ApplyHistorySet(event, event.FBefore[0]);
        --history.FPosition;
    }
    ClearRect(FDirtyRect);
}

void TMyFilter::Redo(int32_t N)
{
    if (!History.FHistory)
        return;
    RequireIdleHistory("Redo: called while processing history");
    THistory& history = *History.FHistory;
    ClearRect(FUpdateRect);
    History.FSelectionRestored = false;
    for (int32_t i = 0; i < N && history.FPosition < history.FCount; ++i) {
        const TEvent& event = *history.FItems[size_t(history.FPosition)];
        ApplyHistorySet(event, event.FAfter[0]);
        ++history.FPosition;
    }
    ClearRect(FDirtyRect);
}

void TMyFilter::GotoHistory(int32_t StepIndex)
{
    if (!History.FHistory)
        return;
    RequireIdleHistory("GotoHistory: called while processing history");
    const int32_t d = History.FHistory->FPosition - StepIndex - 1;
    if (d > 0)
        Undo(d);
    else if (d < 0)
        Redo(-d);
}

THistoryList TMyFilter::FillHistoryList() const
{
    THistoryList list;
    if (!History.FHistory)
        return list;
    list.Captions.push_back(History.FHistory->FBaseCaption);
    for (int32_t i = 0; i < History.FHistory->FCount; ++i)
        list.Captions.push_back(History.FHistory->FItems[size_t(i)]->FCaption);
    list.Selected = History.FHistory->FPosition;
    return list;
}
