// Recording steps of the layers and selections an owner names by kind, within the memory budget, and
// the scoped step's one rule for a failed edit: the target goes back to its snapshot.
#include "engine/UndoRecorder.h"

#include "image/common.h"

namespace
{

int64_t Area(const TRect& R)
{
    // Width and height are multiplied in 64 bits: a 50000 x 50000 rectangle has 2.5e9 pixels, past
    // int32; an empty rectangle counts 0.
    return R.IsEmpty() ? 0 : int64_t(R.Width()) * int64_t(R.Height());
}

int64_t Area(const TKIVBase& Element)
{
    return int64_t(Element.FWidth) * int64_t(Element.FHeight);
}

// Bytes per pixel of the history rectangle that both states of a step store, by buffer kind.
int64_t BytesPerPixel(Byte BufferKind)
{
    // Kinds not listed give 0, so their estimate never causes pruning.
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
    // A change of size or of alpha presence always needs whole layers. With those equal, a move
    // needs them too, except for a step of kind hbkPosition.
    if (!SameSize(Before, After) || Before.FHasAlpha != After.FHasAlpha)
        return true;
    return BufferKind != hbkPosition && !SamePlace(Before, After);
}

void CopyCorners(TKIVLayer& Dest, const TKIVLayer& Source)
{
    const TPoint* corners = Source.FRed->FCorners;
    Dest.SetCornerPoints(corners[0], corners[1], corners[2], corners[3]);
}

// The layer becomes the snapshot again: pixels, size, place, alpha and corners.
void PutBack(TKIVLayer& Layer, const TKIVLayer& Snapshot)
{
    // With the same place and alpha presence a plain CopyFrom does; otherwise the layer takes the
    // snapshot's pixel arrays, size and origin.
    if (SamePlace(Layer, Snapshot) && Layer.FHasAlpha == Snapshot.FHasAlpha) {
        Layer.CopyFrom(Snapshot);
    } else {
        // The alpha plane is freed first when the snapshot has none, so the layer ends without
        // alpha as the snapshot does.
        if (!Snapshot.FHasAlpha)
            Layer.FreeAlpha();
        Layer.AdoptPixelArrays(Snapshot.FRed->FPixels, Snapshot.FGreen->FPixels, Snapshot.FBlue->FPixels,
                               Snapshot.FHasAlpha ? Snapshot.FAlpha->FPixels : TPixelArray(), Snapshot.FWidth,
                               Snapshot.FHeight);
        Layer.SetOrigin(Snapshot.FLeft, Snapshot.FTop);
    }
    // Corners are copied in both cases.
    CopyCorners(Layer, Snapshot);
}

} // namespace

// ---- The recorder -------------------------------------------------------------------------------

void TUndoRecorder::Changed() const
{
    // OnChanged is optional; an empty function is skipped.
    if (OnChanged)
        OnChanged();
}

void TUndoRecorder::Open(int32_t Width, int32_t Height)
{
    FHistory = std::make_unique<THistory>(Width, Height);
    Changed();
}

void TUndoRecorder::Close()
{
    // The pending rectangle and payload go too, so a later Open starts without traces of a step on
    // the old pictures.
    FHistory.reset();
    FHistoryRect = TRect();
    FPendingPayload.reset();
    Changed();
}

void TUndoRecorder::RotateSize()
{
    if (!FHistory)
        return;
    FHistory->RotateSize();
    Changed();
}

void TUndoRecorder::AddChangedRect(const TRect& R)
{
    // The first rectangle is taken as it is; later ones widen the bounding box. (10,10,20,20) then
    // (15,5,30,12) gives (10,5,30,20).
    FHistoryRect =
        FHistoryRect.IsEmpty()
            ? R
            : TRect{std::min(FHistoryRect.Left, R.Left), std::min(FHistoryRect.Top, R.Top),
                    std::max(FHistoryRect.Right, R.Right), std::max(FHistoryRect.Bottom, R.Bottom)};
}

TUndoTarget TUndoRecorder::Target(int32_t Kind) const
{
    // Without a Find function every kind gets an empty target, which Prepare rejects and Add sends
    // to the layer path, which throws.
    return FTargets.Find ? FTargets.Find(Kind) : TUndoTarget();
}

const TUndoPayload* TUndoRecorder::PayloadOf(int32_t Kind) const
{
    const auto found = FPayloads.find(Kind);
    return found != FPayloads.end() ? &found->second : nullptr;
}

TRect TUndoRecorder::ListArea() const
{
    // The whole picture; callers check FHistory first.
    return {0, 0, FHistory->FWidth, FHistory->FHeight};
}

void TUndoRecorder::Prepare(int32_t Kind)
{
    if (!FHistory)
        return;
    THistory& history = *FHistory;
    // The pending flag is set before the target is looked up, so a kind without target throws
    // below with the step still pending; TUndoStep abandons it in that case.
    if (history.FPending)
        throw EVistrelError("PrepareHistoryEvent: Double call to this function");
    history.FPending = true;
    history.FRecordKind = Kind;
    const TUndoPayload* payload = PayloadOf(Kind);
    // A kind without Capture gets an empty value, which RollBack and ApplySet skip.
    FPendingPayload = payload && payload->Capture ? payload->Capture() : std::any();
    const TUndoTarget target = Target(Kind);
    if (target.Selection) {
        const TKIVSelect& selection = *target.Selection;
        auto& snapshot = history.FSnapshotSelection;
        // The snapshot is reused while the size matches and reallocated only when it differs.
        if (!snapshot || snapshot->FWidth != selection.FWidth || snapshot->FHeight != selection.FHeight)
            snapshot = std::make_unique<TKIVSelect>(selection.FWidth, selection.FHeight, false);
        snapshot->CopyFrom(selection);
        // A selection target stops here; the layer snapshot keeps whatever it held.
        return;
    }
    if (!target.Layer)
        throw EVistrelError("prepareHistoryTEvent: Unsupported Layer");
    const TKIVLayer& layer = *target.Layer;
    auto& snapshot = history.FSnapshot;
    if (!snapshot || !SameSize(*snapshot, layer))
        snapshot = std::make_unique<TKIVLayer>(layer.FWidth, layer.FHeight);
    // The origin is set so the snapshot's place matches the layer; corners are copied after the
    // pixels.
    snapshot->SetOrigin(layer.FLeft, layer.FTop);
    // The snapshot must not keep an alpha plane of an earlier layer: undo would hand it back.
    if (!layer.FHasAlpha)
        snapshot->FreeAlpha();
    snapshot->CopyFrom(layer);
    CopyCorners(*snapshot, layer);
}

void TUndoRecorder::Add(int32_t Kind, const std::string& Caption, THistoryBufferKind BufferKind)
{
    if (!FHistory)
        return;
    THistory& history = *FHistory;
    // The step closes here, before any check, so a throw below still leaves it closed.
    history.FPending = false;
    // An edit that reported no changed rectangle records nothing and leaves the list as it is.
    if (FHistoryRect.IsEmpty())
        return;
    if (Kind != history.FRecordKind)
        throw EVistrelError("AddHistoryEvent: Difference Layer try to record history");
    const TUndoTarget target = Target(Kind);
    // A target with a selection is recorded as a selection step; anything else takes the layer
    // path.
    std::unique_ptr<TEvent> event = target.Selection
                                        ? RecordSelectionStep(Kind, *target.Selection, Caption)
                                        : RecordLayerStep(Kind, target.Layer, Caption, BufferKind);
    const bool recorded = event != nullptr;
    if (event) {
        if (const TUndoPayload* payload = PayloadOf(Kind); payload && payload->Capture) {
            // The before-state is the one captured in Prepare; the after-state is captured now,
            // once the edit is done.
            event->FPayloadBefore = std::move(FPendingPayload);
            event->FPayloadAfter = payload->Capture();
        }
        // Size is kept in whole KB, rounded down: 3000 bytes give 2. PruneForMemory sums these.
        event->FSizeKB = int32_t(event->StoredBytes() / 1024);
        history.Push(std::move(event));
    }
    // The pending rectangle is emptied whether or not a step was pushed; OnChanged fires only if
    // one was.
    FHistoryRect = TRect();
    if (recorded)
        Changed();
}

std::unique_ptr<TEvent> TUndoRecorder::RecordSelectionStep(int32_t Kind, const TKIVSelect& Selection,
                                                           const std::string& Caption)
{
    THistory& history = *FHistory;
    // The step covers the changed rectangle clipped to the selection; with nothing left, or no
    // snapshot taken, no step is made.
    const TRect rect = IntersectRect(FHistoryRect, Selection.Bounds());
    if (rect.IsEmpty() || !history.FSnapshotSelection)
        return nullptr;
    auto event = std::make_unique<TEvent>(rect, Caption, hbkSelection, Kind);
    // Redo steps are dropped before pruning and recording, as a new step ends the redo branch; the
    // estimate uses the unclipped pending rectangle.
    history.DropRedo();
    PruneForMemory(Area(FHistoryRect) * BytesPerPixel(hbkSelection));
    event->RecordSelectionRegion(event->FBefore[0], rect, *history.FSnapshotSelection);
    event->RecordSelectionRegion(event->FAfter[0], rect, Selection);
    return event;
}

std::unique_ptr<TEvent> TUndoRecorder::RecordLayerStep(int32_t Kind, const TKIVLayer* Layer,
                                                       const std::string& Caption,
                                                       THistoryBufferKind BufferKind)
{
    THistory& history = *FHistory;
    const TKIVLayer* snapshot = history.FSnapshot.get();
    if (!Layer || !snapshot)
        throw EVistrelError("addHistoryTEvent: Unsupported Layer");
    const bool whole = NeedsWholeLayer(*snapshot, *Layer, BufferKind);
    // Whole-layer steps span both the old and new bounds; region steps span the changed rectangle
    // clipped to the current layer.
    const TRect rect =
        whole ? UnionRect(snapshot->Bounds(), Layer->Bounds()) : IntersectRect(FHistoryRect, Layer->Bounds());
    if (rect.IsEmpty())
        return nullptr;
    auto event = std::make_unique<TEvent>(rect, Caption, BufferKind, Kind);
    history.DropRedo();
    // A whole step counts both layers at 4 bytes a pixel when either has alpha, else 3; a position
    // step over a region prunes nothing.
    if (whole)
        PruneForMemory((Area(*snapshot) + Area(*Layer)) * (Layer->FHasAlpha || snapshot->FHasAlpha ? 4 : 3));
    else if (BufferKind != hbkPosition)
        PruneForMemory(Area(FHistoryRect) * BytesPerPixel(BufferKind));
    TEventBufferSpace& before = event->FBefore[0];
    TEventBufferSpace& after = event->FAfter[0];
    if (whole) {
        event->RecordWholeLayer(before, *snapshot);
        event->RecordWholeLayer(after, *Layer);
    } else {
        event->RecordLayerRegion(before, rect, *snapshot);
        event->RecordLayerRegion(after, rect, *Layer);
    }
    const TKIVSelect* selection = FTargets.ActiveSelection ? FTargets.ActiveSelection() : nullptr;
    // Both sets take the active flag of the selection as it is now, or false without one.
    before.SelActive = after.SelActive = selection && selection->FActive;
    return event;
}

void TUndoRecorder::PruneForMemory(int64_t StepBytes)
{
    THistory& history = *FHistory;
    const int64_t heap = FHeapBytes ? FHeapBytes() : 0;
    // Heap and step bytes together must fit the budget; without FHeapBytes the heap counts 0.
    const int64_t needKB = (heap + StepBytes) / 1024;
    const int64_t budgetKB = FMemoryBudgetKB;
    if (budgetKB >= needKB)
        return;
    // Frees 5 % more than the excess: budget 100000 KB and need 110000 KB give a target of 10500
    // KB. The oldest steps are counted until their sizes reach it, never beyond FPosition, so only
    // undoable steps are dropped.
    const int64_t targetKB = (needKB - budgetKB) * 105 / 100;
    int32_t counted = 0;
    int64_t freedKB = 0;
    while (counted < history.FPosition && freedKB < targetKB) {
        freedKB += history.FItems[size_t(counted)]->FSizeKB;
        ++counted;
    }
    history.DropOldest(counted);
}

void TUndoRecorder::Cancel(int32_t Kind)
{
    if (!FHistory)
        return;
    // Pending clears first; with an empty rectangle the kind is not checked.
    FHistory->FPending = false;
    if (FHistoryRect.IsEmpty())
        return;
    if (Kind != FHistory->FRecordKind)
        throw EVistrelError("Cancel HistoryEvent: Difference Layer try to record history");
    // The edit stays in the picture; only the pending rectangle is discarded.
    FHistoryRect = TRect();
}

void TUndoRecorder::Abandon()
{
    if (FHistory)
        FHistory->FPending = false;
    // The pending payload goes too, so a later RollBack has none to restore.
    FHistoryRect = TRect();
    FPendingPayload.reset();
}

void TUndoRecorder::RollBack()
{
    if (!FHistory)
        return;
    const int32_t kind = FHistory->FRecordKind;
    try {
        const TUndoTarget target = Target(kind);
        // The reported area starts as the whole picture; a layer step widens it by the layer's and
        // the snapshot's bounds, which can lie outside it.
        TRect area = ListArea();
        if (target.Selection && FHistory->FSnapshotSelection) {
            target.Selection->CopyFrom(*FHistory->FSnapshotSelection);
            // The active flag is set from the snapshot as well.
            target.Selection->FActive = FHistory->FSnapshotSelection->FActive;
        } else if (target.Layer && FHistory->FSnapshot) {
            area = UnionRect(area, UnionRect(target.Layer->Bounds(), FHistory->FSnapshot->Bounds()));
            PutBack(*target.Layer, *FHistory->FSnapshot);
        }
        // The payload comes back only when Prepare captured one.
        if (const TUndoPayload* payload = PayloadOf(kind);
            payload && payload->Restore && FPendingPayload.has_value())
            payload->Restore(FPendingPayload);
        if (FTargets.Restored)
            FTargets.Restored(kind, area);
    } catch (...) {
        // The step must close even when its pixels cannot come back: an open step blocks every later
        // edit, and the owner's own error handling shows the failure that brought us here.
    }
    // Reached after success and after any failure alike.
    Abandon();
}

void TUndoRecorder::RequireIdle(const char* Message) const
{
    // Replaying a step while another edit is half done would mix the two and break the snapshot.
    if (IsPending())
        throw EVistrelError(Message);
}

void TUndoRecorder::ApplySet(const TEvent& Event, const TEventBufferSpace& Set, const std::any& Payload)
{
    // A selection target has its active flag set before its region is restored; a kind with
    // neither target throws.
    const TUndoTarget target = Target(Event.FLayerKind);
    if (target.Selection) {
        target.Selection->FActive = Set.SelActive;
        Event.RestoreSelectionRegion(Set, *target.Selection);
    } else if (target.Layer) {
        Event.RestoreLayerRegion(Set, *target.Layer);
    } else {
        throw EVistrelError("prepareHistoryTEvent: Unsupported Layer");
    }
    if (const TUndoPayload* payload = PayloadOf(Event.FLayerKind);
        payload && payload->Restore && Payload.has_value())
        payload->Restore(Payload);
    if (FTargets.Restored)
        FTargets.Restored(Event.FLayerKind, Event.FHasData ? Event.ChangedRect() : ListArea());
    // The pending rectangle is emptied after a restore, so the next step starts from an empty one.
    FHistoryRect = TRect();
}

void TUndoRecorder::Undo(int32_t N)
{
    if (!FHistory)
        return;
    RequireIdle("Undo: called while processing history");
    THistory& history = *FHistory;
    const int32_t from = history.FPosition;
    // Each pass applies the before-state of the step just below the position and moves down; N of
    // 0 or less, or position 0, does nothing.
    for (int32_t i = 0; i < N && history.FPosition >= 1; ++i) {
        const TEvent& event = *history.FItems[size_t(history.FPosition - 1)];
        ApplySet(event, event.FBefore[0], event.FPayloadBefore);
        --history.FPosition;
    }
    // OnChanged fires only if the position moved.
    if (history.FPosition != from)
        Changed();
}

void TUndoRecorder::Redo(int32_t N)
{
    if (!FHistory)
        return;
    RequireIdle("Redo: called while processing history");
    THistory& history = *FHistory;
    const int32_t from = history.FPosition;
    for (int32_t i = 0; i < N && history.FPosition < history.FCount; ++i) {
        // The step at the position holds the next state; its after-set is applied.
        const TEvent& event = *history.FItems[size_t(history.FPosition)];
        ApplySet(event, event.FAfter[0], event.FPayloadAfter);
        ++history.FPosition;
    }
    if (history.FPosition != from)
        Changed();
}

void TUndoRecorder::GoToStep(int32_t StepIndex)
{
    if (!FHistory)
        return;
    RequireIdle("GotoHistory: called while processing history");
    // Step i sits at FItems[i], so the state after it is position i + 1. Position 5 and StepIndex
    // 2 give d = 2, two undos; StepIndex -1 undoes all.
    const int32_t d = FHistory->FPosition - StepIndex - 1;
    if (d > 0)
        Undo(d);
    else if (d < 0)
        Redo(-d);
}

void TUndoRecorder::Clear()
{
    if (!FHistory)
        return;
    FHistory->Clear();
    Changed();
}

void TUndoRecorder::SetCapacity(int32_t N)
{
    if (!FHistory)
        return;
    if (FHistory->FPending)
        throw EVistrelError("setHistoryLimit: called while processing history");
    FHistory->SetCapacity(N);
    Changed();
}

THistoryList TUndoRecorder::List() const
{
    THistoryList list;
    if (!FHistory)
        return list;
    // The base caption comes first, so Selected = FPosition marks the base line at position 0 and
    // the line of step i at position i + 1.
    list.Captions.push_back(FHistory->FBaseCaption);
    for (int32_t i = 0; i < FHistory->FCount; ++i)
        list.Captions.push_back(FHistory->FItems[size_t(i)]->FCaption);
    list.Selected = FHistory->FPosition;
    return list;
}

// ---- The scoped step ----------------------------------------------------------------------------

TUndoStep::TUndoStep(TUndoRecorder& Recorder, int32_t Kind) : FRecorder(Recorder), FKind(Kind)
{
    // Whether a step was already pending decides below whether a failed Prepare may close it.
    const bool taken = FRecorder.IsPending();
    try {
        FRecorder.Prepare(Kind);
    } catch (...) {
        // Nothing was changed yet; a prepare that failed half-way must not leave the step open. A
        // step that was already open belongs to someone else and stays.
        if (!taken)
            FRecorder.Abandon();
        throw;
    }
    // Open only with a step list; without one the step never rolls back, commits or cancels
    // anything.
    FOpen = FRecorder.HasList();
}

TUndoStep::~TUndoStep()
{
    // Still open means neither Commit nor Cancel finished: the target goes back from its snapshot.
    if (FOpen)
        FRecorder.RollBack();
}

void TUndoStep::Commit(const std::string& Caption, THistoryBufferKind BufferKind)
{
    if (!FOpen)
        return;
    try {
        FRecorder.Add(FKind, Caption, BufferKind);
    } catch (...) {
        // RollBack puts the target back and clears FOpen before the error goes on.
        RollBack();
        throw;
    }
    // Cleared only after Add succeeds; on failure the catch above has already closed the step.
    FOpen = false;
}

void TUndoStep::Cancel()
{
    if (!FOpen)
        return;
    // Cleared before the call, so even when it throws the destructor does not roll the edit back;
    // Abandon then closes the step.
    FOpen = false;
    try {
        FRecorder.Cancel(FKind);
    } catch (...) {
        FRecorder.Abandon();
        throw;
    }
}

void TUndoStep::RollBack()
{
    if (!FOpen)
        return;
    // Cleared first, so a second RollBack or the destructor does nothing.
    FOpen = false;
    FRecorder.RollBack();
}
