// The document's side of the undo protocol: the recorder finds the document's layers and selection,
// and a restored step marks its area for repainting and the retouch preview.
#include "engine/core.h"

#include "image/common.h"

namespace
{

bool IsHistoryLayerKind(int32_t Kind)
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

} // namespace

// Find returns an empty target for any kind that is neither the selection nor one of the six kinds
// IsHistoryLayerKind accepts.
void TMyFilter::ConnectHistory()
{
    TUndoTargets targets;
    targets.Find = [this](int32_t Kind) {
        TUndoTarget target;
        if (Kind == lkSelection)
            target.Selection = FSelection.get();
        else if (IsHistoryLayerKind(Kind))
            target.Layer = LayerOfKind(TLayerKind(Kind));
        return target;
    };
    targets.ActiveSelection = [this] { return static_cast<const TKIVSelect*>(FSelection.get()); };
    targets.Restored = [this](int32_t Kind, const TRect& Area) { HistoryRestored(Kind, Area); };
    History.SetTargets(std::move(targets));
}

void TMyFilter::HistoryRestored(int32_t Kind, const TRect& Area)
{
    // Undo and Redo clear this flag before stepping, so afterwards it tells whether a restored
    // step touched the selection.
    if (Kind == lkSelection)
        History.FSelectionRestored = true;
    UnionDirtyRect(Area);
    // The repaint area is grown by one pixel on each side.
    FUpdateRect = {FUpdateRect.Left - 1, FUpdateRect.Top - 1, FUpdateRect.Right + 1, FUpdateRect.Bottom + 1};
    UpdateRetouchPreview(true);
}

// ---- The list ----------------------------------------------------------------------------------

void TMyFilter::ClearHistory()
{
    History.Clear();
}

void TMyFilter::setHistoryLimit(int32_t N)
{
    History.SetCapacity(N);
}

// ---- Moving through the steps -------------------------------------------------------------------

void TMyFilter::Undo(int32_t N)
{
    // Without a history list, moving through the steps does nothing.
    if (!History.HasList())
        return;
    History.RequireIdle("Undo: called while processing history");
    ClearRect(FUpdateRect);
    History.FSelectionRestored = false;
    History.Undo(N);
    ClearRect(FDirtyRect);
}

void TMyFilter::Redo(int32_t N)
{
    if (!History.HasList())
        return;
    History.RequireIdle("Redo: called while processing history");
    ClearRect(FUpdateRect);
    History.FSelectionRestored = false;
    History.Redo(N);
    ClearRect(FDirtyRect);
}

void TMyFilter::GotoHistory(int32_t StepIndex)
{
    if (!History.HasList())
        return;
    History.RequireIdle("GotoHistory: called while processing history");
    // The position counts one past the current step. At position 5, StepIndex 2 gives d = 2 and
    // two undos, and StepIndex 4 gives d = 0 and no change.
    const int32_t d = History.Steps()->FPosition - StepIndex - 1;
    if (d > 0)
        Undo(d);
    else if (d < 0)
        Redo(-d);
}

THistoryList TMyFilter::FillHistoryList() const
{
    return History.List();
}
