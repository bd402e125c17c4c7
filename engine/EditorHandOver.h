// Opening an editor that works on the document's displayed layer (extraction, jacket, warp, colour
// painting): what the document hands over, and how the session ends in exactly one undo step or none.
#pragma once

#include "image/types.h"

#include <functional>
#include <memory>
#include <string>

class TKIVLayer;
class TKIVSelect;
class TKIVWVector;
class TMyFilter;

// What the document hands an editor for a session. Both layers are placed at (0, 0) for the session.
struct TEditorHandOver {
    // Without a document area, the document is the working layer's size.
    TEditorHandOver(const TKIVLayer& Original, TKIVLayer& Working, TKIVSelect& Selection,
                    TRect Document = {});

    // The layer as it was (read only), and the layer to write the result into.
    const TKIVLayer& Original;
    TKIVLayer& Working;
    // The document selection, inactive while the editor is open.
    TKIVSelect& Selection;
    // The document's area in the session's coordinates: where the layer lay decides what of it shows.
    TRect Document;
};

// How an editor's window was closed.
enum class TEditorOutcome { Ok, Cancel, Retry };

// What the main window needs of such an editor; each editor implements it over its own window.
class TPortraitEditor
{
  public:
    virtual ~TPortraitEditor() = default;
    // Keeps the references for the session.
    virtual void SetSources(const TEditorHandOver& HandOver) = 0;
    virtual TEditorOutcome ShowModal() = 0;
    // After OK: writes the result into the working layer; false when there was nothing to apply.
    virtual bool ApplyResult() = 0;
    // The part of the working layer the result changed, in the session's coordinates; empty for all of
    // it. The step keeps no more than this of the layer.
    virtual TRect ChangedArea() const { return {}; }
    // After Retry: the editor's follow-up (another editor on the same working layer); what it leaves
    // in the working layer is recorded. Editors without one never answer Retry.
    virtual void RunRetry() {}
    // Releases what the editor made for the session; must be safe to call again.
    virtual void FreeWorkObjects() = 0;
};

// The window's part around the session.
struct TEditorLaunchHooks {
    // Just before the editor shows: the normal cursor back, the window enabled.
    std::function<void()> Showing;
    // Once the editor is closed and the result is taken over: the busy cursor.
    std::function<void()> Closed;
};

// Runs the editor on the displayed layer. OK (with something applied) and Retry record one step
// named Caption; Cancel, OK with nothing applied and any exception leave the layer as it was and no
// step. Whatever the road, the layer ends at its own origin, without the alpha plane the editor
// gave it, and the selection is active again when it covers a pixel. True when a step was recorded.
bool RunPortraitEditor(TMyFilter& Document, TPortraitEditor& Editor, const std::string& Caption,
                       const TEditorLaunchHooks& Hooks = {});

// An editor working on a scaled copy (the warp editor): the part of Layer inside Area, scaled to
// Percent, with an all-selected selection of that size which the copy borrows; Region: where the part
// lies. Both are left empty when the part or its scaled size is empty.
void CopyLayerRegionScaled(const TKIVLayer& Layer, const TRect& Area, int32_t Percent,
                           std::unique_ptr<TKIVLayer>& Copy, std::unique_ptr<TKIVSelect>& Selection,
                           TRect& Region);
// What a warp field painted on such a copy (scaled by Scale, placed at (Left, Top)) changes of the
// layer: Area of the copy's pixels in the layer's, clipped to Clip.
TRect WarpedArea(const TRect& Area, int32_t Left, int32_t Top, double Scale, const TRect& Clip);
// Renders the field into Layer over Rect from the unwarped Base, and softens the closed mouth's seam.
void RenderWarpArea(TKIVLayer& Layer, const TKIVLayer& Base, const TKIVWVector& Vector, const TRect& Rect,
                    int32_t Left, int32_t Top, double Scale, bool Bicubic);
