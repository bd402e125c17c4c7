// The document's side of an editor session: the hand-over at (0, 0), one scoped undo step around it,
// and a clean-up that every road goes through once.
#include "engine/EditorHandOver.h"

#include "engine/core.h"
#include "image/common.h"

namespace
{

// Both layers of the session sit at (0, 0) while the editor works and at the layer's own origin
// whenever the step is recorded or rolled back, so the step never sees a move.
class TSessionPlace
{
  public:
    TSessionPlace(TKIVLayer& Layer, TKIVLayer& Snapshot)
        : FLayer(Layer), FSnapshot(Snapshot), FLeft(Layer.FLeft), FTop(Layer.FTop)
    {
    }
    void MoveToZero()
    {
        FLayer.SetOrigin(0, 0);
        FSnapshot.SetOrigin(0, 0);
    }
    void MoveBack()
    {
        FLayer.SetOrigin(FLeft, FTop);
        FSnapshot.SetOrigin(FLeft, FTop);
    }

  private:
    TKIVLayer& FLayer;
    TKIVLayer& FSnapshot;
    int32_t FLeft;
    int32_t FTop;
};

} // namespace

bool RunPortraitEditor(TMyFilter& Document, TPortraitEditor& Editor, const std::string& Caption,
                       const TEditorLaunchHooks& Hooks)
{
    const TLayerKind kind = Document.FCurrentKind;
    TKIVLayer& layer = *Document.GetDisplayLayer();
    TKIVSelect& selection = *Document.GetSelection();
    const bool hadAlpha = layer.FHasAlpha;
    bool cleaned = false;
    // The editor's alpha plane goes before anything is recorded, or Redo would bring it back.
    const auto cleanUp = [&] {
        if (!cleaned) {
            cleaned = true;
            Editor.FreeWorkObjects();
        }
        if (!hadAlpha)
            layer.FreeAlpha();
        TRect bounds;
        selection.GetBounds(bounds);
    };

    TUndoStep step(Document.History, kind);
    TKIVLayer* snapshot = Document.GetSnapshotLayer();
    if (!step.IsOpen() || !snapshot)
        throw EVistrelError("An editor needs a document with an undo history");
    TSessionPlace place(layer, *snapshot);
    try {
        place.MoveToZero();
        selection.FActive = false;
        Editor.SetSources(*snapshot, layer, selection);
        if (Hooks.Showing)
            Hooks.Showing();
        const TEditorOutcome outcome = Editor.ShowModal();
        if (Hooks.Closed)
            Hooks.Closed();
        bool record = false;
        if (outcome == TEditorOutcome::Ok) {
            record = Editor.ApplyResult();
        } else if (outcome == TEditorOutcome::Retry) {
            Editor.RunRetry();
            record = true;
        }
        place.MoveBack();
        cleanUp();
        if (!record) {
            step.RollBack();
            return false;
        }
        Document.MarkCurrentLayerChanged();
        step.Commit(Caption, hbkColor);
        Document.FModified = true;
        return true;
    } catch (...) {
        // Half an editor's work is no step: the layer goes back to how it was before the editor.
        place.MoveBack();
        step.RollBack();
        try {
            cleanUp();
        } catch (...) {
        }
        throw;
    }
}
