// The undo protocol over layers that its owner names by kind: the before-snapshot of the edit in
// progress, recording it as one step within a memory budget, cancelling it, moving through the steps,
// and the scoped step that every undoable command runs in.
#pragma once

#include "engine/History.h"

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The history list as a window shows it: the base line, then one line per recorded step.
struct THistoryList {
    std::vector<std::string> Captions;
    int32_t Selected = 0; // the line of the applied state
};

// What a kind of step records: a layer, or a selection (whose coverage and mask are kept), or
// neither for a kind that cannot be recorded.
struct TUndoTarget {
    TKIVLayer* Layer = nullptr;
    TKIVSelect* Selection = nullptr;
};

// How a recorder finds what it works on; each owner (the document, an editor) names its own layers.
struct TUndoTargets {
    std::function<TUndoTarget(int32_t Kind)> Find;
    // The selection whose active flag every layer step keeps; none keeps the flag cleared.
    std::function<const TKIVSelect*()> ActiveSelection;
    // Told after an undo, a redo or a rolled-back step put pixels back, with the area they cover.
    std::function<void(int32_t Kind, const TRect& Area)> Restored;
};

// State an owner keeps beside a kind's layer (an editor's levels of it, say): taken when a step of that
// kind opens and when it is recorded, and handed back when undo or redo returns to either state or a
// failed step rolls back.
struct TUndoPayload {
    std::function<std::any()> Capture;
    std::function<void(const std::any& State)> Restore;
};

class TUndoRecorder
{
  public:
    // Without a step list (Open not called) every call does nothing: an engine without history.
    TUndoRecorder() = default;
    explicit TUndoRecorder(TUndoTargets Targets) : FTargets(std::move(Targets)) {}
    TUndoRecorder(const TUndoRecorder&) = delete;
    TUndoRecorder& operator=(const TUndoRecorder&) = delete;

    void SetTargets(TUndoTargets Targets) { FTargets = std::move(Targets); }
    void SetPayload(int32_t Kind, TUndoPayload Payload) { FPayloads[Kind] = std::move(Payload); }
    // A step list for pictures of Width x Height with the capacity of the history-limit setting.
    void Open(int32_t Width, int32_t Height);
    bool HasList() const { return FHistory != nullptr; }
    bool IsPending() const { return FHistory && FHistory->FPending; }
    // The before-state of the pending step; none before the first step was prepared.
    TKIVLayer* SnapshotLayer() const { return FHistory ? FHistory->FSnapshot.get() : nullptr; }
    TKIVSelect* SnapshotSelection() const { return FHistory ? FHistory->FSnapshotSelection.get() : nullptr; }
    // Grows the rectangle of the pending step; the owner calls it for every change it makes.
    void AddChangedRect(const TRect& R);

    // Throws Message while a step is pending.
    void RequireIdle(const char* Message) const;
    void Undo(int32_t N);
    void Redo(int32_t N);
    // Undoes or redoes to the state after step StepIndex (-1: the base line).
    void GoToStep(int32_t StepIndex);
    // Throws "Clear History while processing!!" while a step is pending.
    void Clear();
    // Throws "setHistoryLimit: called while processing history" while a step is pending.
    void SetCapacity(int32_t N);
    THistoryList List() const;
    // Lets the step list and the pending rectangle go: the owner's pictures are gone.
    void Close();
    // After a quarter turn of the pictures: the list cleared, its sizes swapped.
    void RotateSize();
    // Union of everything changed since the step was prepared, not clipped.
    const TRect& PendingRect() const { return FHistoryRect; }
    void ClearPendingRect() { FHistoryRect = TRect(); }
    // The kind of the pending step; -1 when none is pending.
    int32_t PendingKind() const { return IsPending() ? FHistory->FRecordKind : -1; }
    // The step list as it stands, for reading; none before Open.
    const THistory* Steps() const { return FHistory.get(); }

    // Told after the list changed (a step recorded, undo or redo, the list opened, cleared, resized or
    // closed), for the history list a window shows.
    std::function<void()> OnChanged;
    // The heap may grow to this many KB with the steps; the oldest steps make room for a new one.
    int32_t FMemoryBudgetKB = 0;
    // The heap in use, as the memory budget sees it; the allocator's count unless replaced.
    std::function<int64_t()> FHeapBytes;

  private:
    // A step is opened, recorded and closed through TUndoStep alone, which never leaves one open.
    friend class TUndoStep;

    // Throws "PrepareHistoryEvent: Double call to this function" while a step is pending, and
    // "prepareHistoryTEvent: Unsupported Layer" (leaving the step pending) for a kind without target.
    void Prepare(int32_t Kind);
    // Records the pending step over the changed rectangle; nothing when that is empty. Throws
    // "AddHistoryEvent: Difference Layer try to record history" for another kind than the prepared
    // one and "addHistoryTEvent: Unsupported Layer" for a kind without target or snapshot.
    void Add(int32_t Kind, const std::string& Caption, THistoryBufferKind BufferKind);
    // Throws "Cancel HistoryEvent: Difference Layer try to record history" for another kind than the
    // prepared one while the changed rectangle is not empty.
    void Cancel(int32_t Kind);
    // Puts the pending step's target back as its snapshot holds it and closes the step unrecorded.
    // Never throws: a failure to put the pixels back still closes the step.
    void RollBack();
    // Closes the pending step, whatever its kind, without recording or restoring anything.
    void Abandon();

    TUndoTarget Target(int32_t Kind) const;

    std::unique_ptr<THistory> FHistory;
    TRect FHistoryRect;
    std::unique_ptr<TEvent> RecordSelectionStep(int32_t Kind, const TKIVSelect& Selection,
                                                const std::string& Caption);
    std::unique_ptr<TEvent> RecordLayerStep(int32_t Kind, const TKIVLayer* Layer, const std::string& Caption,
                                            THistoryBufferKind BufferKind);
    void PruneForMemory(int64_t StepBytes);
    void ApplySet(const TEvent& Event, const TEventBufferSpace& Set, const std::any& Payload);
    TRect ListArea() const;
    const TUndoPayload* PayloadOf(int32_t Kind) const;
    void Changed() const;

    TUndoTargets FTargets;
    std::map<int32_t, TUndoPayload> FPayloads;
    // The owner's state when the pending step opened.
    std::any FPendingPayload;
};

// One undoable edit of one kind: the before-state is taken when the step opens, Commit records it.
// Leaving the scope without Commit (an exception), or a Commit that fails (memory), puts the target
// back from its snapshot and closes the step unrecorded, so a failed edit never changes the picture
// without a step and never leaves a step open. An owner without a step list gets no protection.
class TUndoStep
{
  public:
    TUndoStep(TUndoRecorder& Recorder, int32_t Kind);
    ~TUndoStep();
    TUndoStep(const TUndoStep&) = delete;
    TUndoStep& operator=(const TUndoStep&) = delete;

    int32_t Kind() const { return FKind; }
    bool IsOpen() const { return FOpen; }
    void Commit(const std::string& Caption, THistoryBufferKind BufferKind);
    // Closes the step unrecorded and leaves the target as it is now: for an edit that changed nothing.
    void Cancel();
    // Puts the target back and closes the step unrecorded.
    void RollBack();

  private:
    TUndoRecorder& FRecorder;
    int32_t FKind;
    bool FOpen = false;
};
