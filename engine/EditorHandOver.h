// Opening an editor that works on the document's displayed layer in place (extraction, jacket,
// colour painting): what the document hands over, and how the session ends in exactly one undo step
// or none.
#pragma once

#include <functional>
#include <string>

class TKIVLayer;
class TKIVSelect;
class TMyFilter;

// How an editor's window was closed.
enum class TEditorOutcome { Ok, Cancel, Retry };

// What the main window needs of such an editor; each editor implements it over its own window.
class TPortraitEditor
{
  public:
    virtual ~TPortraitEditor() = default;
    // Keeps the references for the session: the layer as it was (read only), the layer to write the
    // result into, and the document selection (inactive while the editor is open). Both layers are
    // placed at (0, 0) for the session.
    virtual void SetSources(const TKIVLayer& Original, TKIVLayer& Working, TKIVSelect& Selection) = 0;
    virtual TEditorOutcome ShowModal() = 0;
    // After OK: writes the result into the working layer; false when there was nothing to apply.
    virtual bool ApplyResult() = 0;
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
