// The run of an adjustment dialog with a live preview, as any window hosts it: the dialog previews while
// it is open, OK applies as one undo step, and the window gets its picture and view back whatever
// happens, Cancel and failures included.
#pragma once

#include <cstdint>
#include <functional>

class QTimer;
class QWidget;
class TParamDialog;
class TUndoRecorder;

// What one adjustment command brings to the run: its dialog, what its preview does, what OK applies.
struct TAdjustCommand {
    const char* Caption = "";
    TParamDialog* Dialog = nullptr;
    // Act on the whole picture when nothing is selected (the selection is given back afterwards).
    bool SelectAllWhenEmpty = false;
    // Repaint the view before the preview is taken from it.
    bool RepaintFirst = false;
    // Re-blend the window's derived layers after the dialog closed.
    bool Reblend = true;
    // Preview on the layer itself at full size instead of on a preview of the visible area.
    bool FullSize = false;
    // Apply records its own undo steps (a command that may change more than one layer, or none); the run
    // then opens no step around it.
    bool OwnSteps = false;
    // After the copies exist; false ends the command before the dialog opens.
    std::function<bool()> Prepare;
    // The operation on the preview (or on the layer itself when FullSize), after the unadjusted copy was
    // put back.
    std::function<void()> Preview;
    // False while the dialog's Preview box is unticked: the view then shows the picture as it is.
    std::function<bool()> ShowsPreview;
    // The operation on the picture at full size, inside the undo step.
    std::function<void()> Apply;
    // After the dialog closed, whatever its result (free caches, reset the dialog).
    std::function<void()> Finish;
};

// The window's side of a run.
class IAdjustHost
{
  public:
    virtual ~IAdjustHost() = default;
    // False (having said why) when no command may start now.
    virtual bool CanStartAdjust() = 0;
    // Keeps the unadjusted copy, and unless FullSize builds the preview of the visible area.
    virtual void BeginAdjust(const TAdjustCommand& Run) = 0;
    // Puts the unadjusted copy back where the preview (or a FullSize run) changed it.
    virtual void RestoreUnadjusted(const TAdjustCommand& Run) = 0;
    // Shows the preview, or with Preview false the picture as it is.
    virtual void ShowAdjusted(const TAdjustCommand& Run, bool Preview) = 0;
    // Where OK records its step: the recorder and the kind of the layer the command changes.
    virtual TUndoRecorder& AdjustRecorder() = 0;
    virtual int32_t AdjustKind() = 0;
    // After OK recorded its step.
    virtual void AdjustApplied(const TAdjustCommand& Run) = 0;
    // The dialog closed: frees the copies and gives the window its view back.
    virtual void EndAdjust(const TAdjustCommand& Run) = 0;
};

class TAdjustRun
{
  public:
    // Preview polls the dialog of a preview-area run, FullSize that of a full-size run (either may be
    // null); the run starts and stops them.
    TAdjustRun(QWidget& Window, IAdjustHost& Host, QTimer* Preview, QTimer* FullSize);

    // Shows Command's dialog modally; true when OK applied it.
    bool Run(const TAdjustCommand& Command);
    // The command whose dialog is open; null when none is.
    const TAdjustCommand* Active() const { return FActive; }
    // One preview pass: the unadjusted copy back, the preview operation, the result shown.
    void RenderPreview();
    // A poll timer's tick: a preview pass when the dialog's values changed.
    void Poll(bool FullSize);
    // The dialog's Preview box was switched.
    void PreviewToggled();

  private:
    QWidget& FWindow;
    IAdjustHost& FHost;
    QTimer* FPreviewTimer;
    QTimer* FFullSizeTimer;
    const TAdjustCommand* FActive = nullptr;
};
