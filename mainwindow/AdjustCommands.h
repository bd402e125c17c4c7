// The main window's adjustment commands: the shared run of a dialog with a live preview of the visible
// area, one undo step on OK and the untouched document on Cancel; levels, colour balance and desaturate.
#pragma once

#include "editors/frame/AdjustRun.h"
#include "image/types.h"

#include <QPoint>

#include <functional>
#include <memory>

class QAction;
class QTimer;
class QWidget;
class TCanvas;
class TMyFilter;
class TZoomView;
class TfrmAdjustColor;
class TfrmLevels;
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

    void actOrigLevelExecute();
    void actLevelExecute();
    void actAdjustColorExecute();
    void actDesaturateExecute();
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
    bool FAdjustSelectedAll = false;
};
