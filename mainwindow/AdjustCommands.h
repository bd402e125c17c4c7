// The main window's adjustment and filter commands: each one's row (action, captions, steps, place in the
// menus, handler), the shared run of a dialog with a live preview of the visible area, one undo step on
// OK and the untouched document on Cancel; levels, colour balance, desaturate, hue/saturation, dust
// removal, soft blur, unsharp mask, shadow/highlight, sepia, and the oval vignette with its window.
#pragma once

#include "editors/frame/AdjustRun.h"
#include "image/common.h"
#include "image/types.h"

#include <QPoint>

#include <functional>
#include <memory>
#include <span>

class QAction;
class QTimer;
class QWidget;
class TCanvas;
class TMyFilter;
class TZoomView;
class TFrmFloatpicture;
class TfrmAdjustColor;
class TfrmHueSat;
class TfrmLevels;
class TfrmMedian;
class TfrmSepias;
class TfrmShadowHighlights;
class TfrmSoftBlurs;
class TfrmUnsharps;
class TfrmRenamePreset;

class TAdjustCommands : private IAdjustHost
{
  public:
    // What the commands reach of their window.
    struct THost {
        // Parents the dialogs and carries the connections.
        QWidget* Window = nullptr;
        std::function<TMyFilter*()> Document;
        // Runs Work as the window's command named Caption; Quiet shows no busy cursor.
        std::function<void(const char* Caption, const std::function<void()>& Work, bool Quiet)> Command;
        std::function<QAction*(const char* Name)> Action;
        TCanvas* Canvas = nullptr;
        TZoomView* View = nullptr;
        std::function<void(bool UpdateRectOnly)> Render;
        std::function<void(bool Remap)> DrawOutline;
        // True (and says why) when a stroke or another command's step is still open.
        std::function<bool()> RefuseWhileBusy;
        // Leaves the selection mode with the hand tool, so that the dialog's preview shows the picture.
        std::function<void()> LeaveSelectMode;
        std::function<bool()> SelectionShown;
        // The marching outline's timer, and the poll timers of a preview-area and a full-size run.
        QTimer* OutlineTimer = nullptr;
        QTimer* PreviewTimer = nullptr;
        QTimer* FullSizeTimer = nullptr;
        // The colour balance's preset names are asked with the window's prompt.
        TfrmRenamePreset* NamePrompt = nullptr;
    };

    explicit TAdjustCommands(THost Host);
    ~TAdjustCommands() override;

    // Runs an adjustment dialog with its live preview; true when applied.
    bool Run(const TAdjustCommand& Command);
    // The run of the open dialog, if any.
    TAdjustRun& Adjust() { return *FAdjust; }
    TfrmLevels* Levels() const { return frmLevels; }
    TfrmAdjustColor* AdjustColor() const { return frmAdjustColor; }
    TfrmHueSat* HueSat() const { return frmHueSat; }
    TfrmMedian* Median() const { return frmMedian; }
    TfrmSoftBlurs* SoftBlurs() const { return frmSoftBlurs; }
    TfrmUnsharps* Unsharps() const { return frmUnsharps; }
    TfrmShadowHighlights* ShadowHighlights() const { return frmShadowHighlights; }
    TfrmSepias* Sepias() const { return frmSepias; }
    TFrmFloatpicture* Floatpicture() const { return frmFloatpicture; }
    // Makes the filter dialogs and wires their commands.
    void CreateFilters();

    void actOrigLevelExecute();
    void actLevelExecute();
    void actAdjustColorExecute();
    void actDesaturateExecute();
    void actHueSatExecute();
    void actMedianExecute();
    void actSoftBlurExecute();
    void actUnsharpExecute();
    void actShadowHighlightExecute();
    void actSepiaExecute();
    void actFloatPicExecute();
    // The preview pass of the open adjustment dialog: renders when its values changed.
    void tmrOrigLevelPreviewTimer();
    // The same pass for the full-size levels of the retouch step.
    void tmrLevelPreviewTimer();
    // A dialog's Preview box was switched: shows the last preview again, or the unadjusted document.
    void AdjustPreviewToggled();
    // The unadjusted colour under a canvas point while an adjustment dialog is open; false when the
    // point lies outside the picture.
    bool PickPreviewColor(QPoint CanvasPoint, TColor& Color);

  private:
    TAdjustCommand LevelsCommand();
    void PaintPreviewLayer();
    bool CanStartAdjust() override;
    void BeginAdjust(const TAdjustCommand& Run) override;
    void RestoreUnadjusted(const TAdjustCommand& Run) override;
    void ShowAdjusted(const TAdjustCommand& Run, bool Preview) override;
    TUndoRecorder& AdjustRecorder() override;
    int32_t AdjustKind() override;
    void AdjustApplied(const TAdjustCommand& Run) override;
    void EndAdjust(const TAdjustCommand& Run) override;

    THost FHost;
    std::unique_ptr<TAdjustRun> FAdjust;
    TfrmLevels* frmLevels = nullptr;
    TfrmAdjustColor* frmAdjustColor = nullptr;
    TfrmHueSat* frmHueSat = nullptr;
    TfrmMedian* frmMedian = nullptr;
    TfrmSoftBlurs* frmSoftBlurs = nullptr;
    TfrmUnsharps* frmUnsharps = nullptr;
    TfrmShadowHighlights* frmShadowHighlights = nullptr;
    TfrmSepias* frmSepias = nullptr;
    TFrmFloatpicture* frmFloatpicture = nullptr;
    bool FAdjustSelectedAll = false;
};

// Where an adjustment's action stands in the menus. The Adjustments menu has three groups: above the
// automatic corrections, below them, and under the separator before the editors; the Filters menu has
// its commands after the retouch. A command in no menu is reached another way (the step's levels
// button).
enum class TAdjustMenu { None, AdjustmentsTop, AdjustmentsColor, AdjustmentsLower, Filters };

// One adjustment command of the main window: everything the window needs to make, show, caption, enable
// and run it. The window builds the actions, menus, captions, steps and history captions from the table.
struct TAdjustRow {
    // The action's object name and shortcut (none: nullptr).
    const char* Action;
    const char* Shortcut;
    // The menu item, and the tool tip where the action has one of its own (none: {}).
    TCaptionPair Caption;
    TCaptionPair Hint;
    // The command's name (the English one) and the history step's caption.
    TCaptionPair Step;
    // Enabled (E) or disabled (D) at each of the four workflow steps.
    const char* Steps;
    // Its place in the menus; in the group, rows stand in the table's order.
    TAdjustMenu Menu;
    // A command with a dialog shows the busy cursor itself, only while it prepares and applies.
    bool Quiet;
    void (TAdjustCommands::*Run)();
};

// Every adjustment command, in the menus' order.
std::span<const TAdjustRow* const> AdjustRows();
