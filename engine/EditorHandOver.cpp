// The document's side of an editor session: the hand-over at (0, 0), one scoped undo step around it,
// and a clean-up that every road goes through once.
#include "engine/EditorHandOver.h"

#include "engine/core.h"
#include "image/common.h"
#include "image/kivWVector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// Both layers of the session sit at (0, 0) while the editor works and at the layer's own origin
// whenever the step is recorded or rolled back, so the step never sees a move.
class TSessionPlace
{
  public:
    // The origin is taken once, from the layer alone, before anything moves it; MoveBack then puts
    // the snapshot at that same origin, so both end where the layer began.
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

// An empty document area stands for the working layer's own size at (0, 0).
TEditorHandOver::TEditorHandOver(const TKIVLayer& Original, TKIVLayer& Working, TKIVSelect& Selection,
                                 TRect Document)
    : Original(Original), Working(Working), Selection(Selection),
      Document(Document.IsEmpty() ? TRect{0, 0, Working.FWidth, Working.FHeight} : Document)
{
}

bool RunPortraitEditor(TMyFilter& Document, TPortraitEditor& Editor, const std::string& Caption,
                       const TEditorLaunchHooks& Hooks)
{
    const TLayerKind kind = Document.FCurrentKind;
    TKIVLayer& layer = *Document.GetDisplayLayer();
    TKIVSelect& selection = *Document.GetSelection();
    const bool hadAlpha = layer.FHasAlpha;
    // cleanUp can run twice, once on the normal road and again in the handler if something after
    // it throws; this flag keeps FreeWorkObjects to the first call, while the alpha is freed on
    // every call.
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

    // The step opens before the snapshot is asked for, and both must exist: otherwise this throws
    // before the layer is moved or the selection touched.
    TUndoStep step(Document.History, kind);
    TKIVLayer* snapshot = Document.GetSnapshotLayer();
    if (!step.IsOpen() || !snapshot)
        throw EVistrelError("An editor needs a document with an undo history");
    TSessionPlace place(layer, *snapshot);
    // The document's area as seen from a layer moved to (0, 0); it reads the layer's origin, so it
    // must come before MoveToZero. A layer at (40, 20) in an 800 x 600 document gives {-40, -20,
    // 760, 580}.
    const TRect document{-layer.FLeft, -layer.FTop, Document.FWidth - layer.FLeft,
                         Document.FHeight - layer.FTop};
    try {
        place.MoveToZero();
        selection.FActive = false;
        Editor.SetSources({*snapshot, layer, selection, document});
        if (Hooks.Showing)
            Hooks.Showing();
        const TEditorOutcome outcome = Editor.ShowModal();
        if (Hooks.Closed)
            Hooks.Closed();
        // Cancel records nothing, OK records only what ApplyResult reports, and Retry always
        // records.
        bool record = false;
        if (outcome == TEditorOutcome::Ok) {
            record = Editor.ApplyResult();
        } else if (outcome == TEditorOutcome::Retry) {
            Editor.RunRetry();
            record = true;
        }
        // Taken while the layer is still at (0, 0), so it is in the session's coordinates.
        const TRect changed = record ? Editor.ChangedArea() : TRect();
        // Back at the layer's own origin before the clean-up and before the step is rolled back or
        // committed.
        place.MoveBack();
        cleanUp();
        if (!record) {
            step.RollBack();
            return false;
        }
        // An empty area marks the whole layer; otherwise the area is shifted into document
        // coordinates: {10, 10, 50, 50} on a layer at (40, 20) becomes {50, 30, 90, 70}.
        if (changed.IsEmpty())
            Document.MarkCurrentLayerChanged();
        else
            Document.MarkRectChanged({changed.Left + layer.FLeft, changed.Top + layer.FTop,
                                      changed.Right + layer.FLeft, changed.Bottom + layer.FTop});
        step.Commit(Caption, hbkColor);
        Document.FModified = true;
        return true;
    } catch (...) {
        // Half an editor's work is no step: the layer goes back to how it was before the editor.
        place.MoveBack();
        step.RollBack();
        // The clean-up's own failure is swallowed so that the editor's exception is the one
        // rethrown.
        try {
            cleanUp();
        } catch (...) {
        }
        throw;
    }
}

// ---- The warp editor's copy and render ------------------------------------------------------------

void CopyLayerRegionScaled(const TKIVLayer& Layer, const TRect& Area, int32_t Percent,
                           std::unique_ptr<TKIVLayer>& Copy, std::unique_ptr<TKIVSelect>& Selection,
                           TRect& Region)
{
    const TKIVLayer& current = Layer;
    // Only the part of Area that the layer covers is copied.
    Region = IntersectRect(current.Bounds(), Area);
    const int32_t w = Region.Width(), h = Region.Height();
    // The product is taken in 64 bits and truncated: 33 % of 100 pixels gives 33.
    const int32_t sw = int32_t(int64_t(Percent) * w / 100), sh = int32_t(int64_t(Percent) * h / 100);
    // Both are reset before the early return, so the caller finds them empty when there is nothing
    // to copy.
    Copy.reset();
    Selection.reset();
    // Nothing of the layer inside the document, or a copy scaled to nothing: no copy at all.
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return;
    // The total is the width plus three tenths of it (1300 for 1000 pixels); the first tenth is
    // counted once the copy and the selection exist.
    ProgressSetTotal(w + 3 * Trunc(0.1 * w));
    Copy = std::make_unique<TKIVLayer>(w, h);
    Selection = std::make_unique<TKIVSelect>(sw, sh, true);
    Selection->SelectAll();
    if (ProgressTarget)
        ProgressTarget->SetPartsComplete(Trunc(0.1 * w));
    const std::pair<const TChannel*, TChannel*> planes[3] = {{current.FRed.get(), Copy->FRed.get()},
                                                             {current.FGreen.get(), Copy->FGreen.get()},
                                                             {current.FBlue.get(), Copy->FBlue.get()}};
    for (const auto& [from, to] : planes)
        for (int32_t y = Region.Top; y < Region.Bottom; ++y)
            std::copy_n(from->Row(y - from->FTop) + (Region.Left - from->FLeft), w, to->Row(y - Region.Top));
    // The selection, already at the scaled size, is attached before the copy is resized to that
    // size.
    Copy->SetSelection(Selection.get());
    Copy->ResizeTo(sw, sh);
    ProgressFinish();
}

TRect WarpedArea(const TRect& Area, int32_t Left, int32_t Top, double Scale, const TRect& Clip)
{
    // A zero, negative, NaN or infinite scale changes nothing.
    if (!(Scale > 0) || !std::isfinite(Scale))
        return {};
    const auto toLayer = [&](int32_t V, int32_t Offset, int32_t Extra) {
        // Copy coordinates are divided by the scale and offset by the copy's place; right and
        // bottom add one for the truncated pixel. The clamp keeps the int conversion in range.
        // With Scale 0.5 and Left 100, Left 25 gives 150 and Right 51 gives 203.
        return int32_t(std::clamp(std::trunc(V / Scale) + Extra + Offset, -1e9, 1e9));
    };
    return {std::max(toLayer(Area.Left, Left, 0), Clip.Left), std::max(toLayer(Area.Top, Top, 0), Clip.Top),
            std::min(toLayer(Area.Right, Left, 1), Clip.Right),
            std::min(toLayer(Area.Bottom, Top, 1), Clip.Bottom)};
}

void RenderWarpArea(TKIVLayer& Layer, const TKIVLayer& Base, const TKIVWVector& Vector, const TRect& Rect,
                    int32_t Left, int32_t Top, double Scale, bool Bicubic)
{
    // Progress counts 3 % above the rect's rows.
    ProgressSetTotal(Trunc(1.03 * Rect.Height()));
    char line[96];
    std::snprintf(line, sizeof line, " - blend warp vector (%d,%d,%d,%d)", Rect.Left, Rect.Top, Rect.Right,
                  Rect.Bottom);
    LogLine(line);
    // The field is rendered from Base first, and the mouth's seam is softened afterwards on the
    // rendered layer.
    Layer.RenderWarp(Vector, Base, Rect, Left, Top, Scale, Bicubic ? ipBSpline : ipBilinear);
    LogLine(" * blend warp vector - pass");
    Layer.BlurMouthEdge(Vector, Left, Top, Scale);
    LogLine(" - blur mouth edge - pass");
}
