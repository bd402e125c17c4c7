// The undo list: steps that keep the before and after pixels of the rectangle an edit changed, and the
// list of steps with its capacity, position and the before-snapshot of the edit in progress.
#pragma once

#include "image/kivElement.h"
#include "image/kivSelect.h"
#include "image/types.h"

#include <any>
#include <memory>
#include <string>
#include <vector>

// What a step stores (a Byte in the callers' hands).
enum THistoryBufferKind : Byte {
    hbkSelection = 0,  // coverage rows, mask rows and the active flag
    hbkAlpha = 1,      // the alpha plane of a layer
    hbkColor = 2,      // red, green and blue
    hbkColorAlpha = 3, // red, green, blue and alpha
    hbkPosition = 4,   // no pixels: origin, size and corners only
};

// One state (before or after) of the stored region.
struct TEventBufferSpace {
    TPixelArray R; // red, or a selection's coverage
    TPixelArray G;
    TPixelArray B;
    TPixelArray A; // alpha
    TBoolArray Mask;
    bool SelActive = false;
    bool HasAlpha = false;
    // The element's origin and size when recorded.
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    TRect Region; // the clipped region actually stored, in image coordinates
    // A selection state keeps only the part of Region that holds coverage or mask; the rest of Region
    // is unselected. A face found on a large picture is a small part of the whole picture it changes.
    TRect Content;
    bool HasMask = false;
    TPoint Corners[4]; // top-left, bottom-left, top-right, bottom-right
    THistoryBufferKind BufferKind = hbkSelection;
    // The element changed its size, place or alpha within the step: every plane of it is kept, so that
    // the state comes back exactly whatever the other state looks like.
    bool WholeLayer = false;

    int64_t StoredBytes() const;
};

// The kind of element a step's buffers belong to.
enum class TBufferClass { None, Select, Channel, Layer };

// One undo step.
class TEvent
{
  public:
    // Throws "TEvent: Unsupported Layer" for a buffer kind above 4.
    TEvent(const TRect& R, const std::string& Caption, THistoryBufferKind BufferKind, int32_t LayerKind);

    // The part of R inside the layer, as row runs of the planes the buffer kind names.
    void RecordLayerRegion(TEventBufferSpace& Buf, const TRect& R, const TKIVLayer& Layer);
    // Every plane of the layer, whatever the buffer kind.
    void RecordWholeLayer(TEventBufferSpace& Buf, const TKIVLayer& Layer);
    void RecordSelectionRegion(TEventBufferSpace& Buf, const TRect& R, const TKIVSelect& Selection);
    // Writes the stored state back; the stored region and place are used.
    void RestoreLayerRegion(const TEventBufferSpace& Buf, TKIVLayer& Layer) const;
    // The active flag is the caller's to restore.
    void RestoreSelectionRegion(const TEventBufferSpace& Buf, TKIVSelect& Selection) const;

    // Bytes of both states; fixed once the step is recorded.
    int64_t StoredBytes() const { return FBefore[0].StoredBytes() + FAfter[0].StoredBytes(); }
    // The document area the step touches: its rectangle and, for a whole-layer step, both extents.
    TRect ChangedRect() const;

    TEventBufferSpace FBefore[1];
    TEventBufferSpace FAfter[1];
    // The owner's state beside the layer in each state, for a kind with a payload (see TUndoPayload).
    std::any FPayloadBefore, FPayloadAfter;
    bool FHasData = false;
    TRect FRect;
    Byte FLayerKind = 0;
    int32_t FSizeKB = 0;
    std::string FCaption;
    TBufferClass FBufferClass = TBufferClass::None;
    int32_t FBufferCount = 1;

  private:
    bool StoresColor() const;
    bool StoresAlpha() const;
};

// The list of steps. Slots [0, FCount) hold steps, [0, FPosition) of them applied.
class THistory
{
  public:
    // Capacity from the history-limit setting; at least one slot.
    THistory(int32_t Width, int32_t Height);

    // Throws "Clear History while processing!!" while a step is pending.
    void Clear();
    // After a quarter turn of the document: cleared, sizes swapped, snapshots made anew when needed.
    void RotateSize();

    int32_t Capacity() const { return int32_t(FItems.size()); }
    // Frees the undone steps that a new step replaces.
    void DropRedo();
    // Frees the N oldest steps; the newest of them becomes the base line.
    void DropOldest(int32_t N);
    // Appends after the applied steps, dropping the oldest when every slot is in use.
    void Push(std::unique_ptr<TEvent> Event);
    // The setting's rule: N <= 0 or N = capacity changes nothing; applied steps beyond N drop the
    // oldest; slots beyond N are freed.
    void SetCapacity(int32_t N);
    // A running count of the bytes the recorded steps hold.
    int64_t StoredBytes() const { return FStoredBytes; }

    std::vector<std::unique_ptr<TEvent>> FItems;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FCount = 0;
    int32_t FPosition = 0;
    // Made when the first edit is prepared, so an opened document does not pay for them up front.
    std::unique_ptr<TKIVLayer> FSnapshot;
    std::unique_ptr<TKIVSelect> FSnapshotSelection;
    int32_t FRecordKind = -1;
    bool FPending = false;
    std::string FBaseCaption;

  private:
    void FreeSlot(int32_t Index);
    int64_t FStoredBytes = 0;
};
