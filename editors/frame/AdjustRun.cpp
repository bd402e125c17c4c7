// The hosted run of an adjustment dialog with its live preview.
#include "editors/frame/AdjustRun.h"

#include "editors/frame/ParamDialog.h"
#include "engine/UndoRecorder.h"
#include "image/Finally.h"
#include "image/common.h"
#include "platform/widgets/WindowKit.h"

#include <QTimer>

namespace
{

void Stop(QTimer* Timer)
{
    if (Timer)
        Timer->stop();
}

} // namespace

TAdjustRun::TAdjustRun(QWidget& Window, IAdjustHost& Host, QTimer* Preview, QTimer* FullSize)
    : FWindow(Window), FHost(Host), FPreviewTimer(Preview), FFullSizeTimer(FullSize)
{
}

bool TAdjustRun::Run(const TAdjustCommand& Command)
{
    // A command without its dialog is refused with its name before anything changes, rather than failing
    // halfway through its run.
    if (!Command.Dialog)
        throw EVistrelError(std::string(Command.Caption) + ": the command has no dialog");
    if (FActive || !FHost.CanStartAdjust())
        return false;
    const int32_t kind = FHost.AdjustKind();
    bool applied = false;
    QTimer* poll = Command.FullSize ? FFullSizeTimer : FPreviewTimer;
    // Whatever happens from here on, the window gets its picture, view and timers back and the copies
    // are let go.
    const TFinally restore([&] {
        Stop(poll);
        FActive = nullptr;
        Command.Dialog->OnPreview = nullptr;
        Command.Dialog->FChanged = false;
        if (!applied && Command.FullSize)
            FHost.RestoreUnadjusted(Command);
        if (Command.Finish)
            Command.Finish();
        FHost.EndAdjust(Command);
    });
    {
        const TBusyCursor busy;
        FHost.BeginAdjust(Command);
        if (Command.Prepare && !Command.Prepare())
            return false;
    }
    FActive = &Command;
    Command.Dialog->FChanged = false;
    // The dialog asks for a preview as soon as its values change; the timer catches a change that
    // arrived without that request.
    Command.Dialog->OnPreview = [this] {
        TCommandOptions options;
        options.BusyCursor = false;
        RunCommand(
            &FWindow, "Preview", [&] { RenderPreview(); }, options);
    };
    if (poll)
        poll->start();
    const auto apply = [&] {
        const TBusyCursor busy;
        Stop(poll);
        if (Command.FullSize)
            FHost.RestoreUnadjusted(Command);
        if (Command.OwnSteps) {
            Command.Apply();
        } else {
            TUndoStep step(FHost.AdjustRecorder(), kind);
            Command.Apply();
            step.Commit(Command.Caption, hbkColor);
        }
        applied = true;
        FHost.AdjustApplied(Command);
    };
    Command.Dialog->RunModal(apply, {});
    return applied;
}

void TAdjustRun::RenderPreview()
{
    if (!FActive)
        return;
    FActive->Dialog->FChanged = false;
    FHost.RestoreUnadjusted(*FActive);
    FActive->Preview();
    if (FActive->FullSize || !FActive->ShowsPreview || FActive->ShowsPreview())
        FHost.ShowAdjusted(*FActive, true);
}

void TAdjustRun::Poll(bool FullSize)
{
    if (FActive && FActive->FullSize == FullSize && FActive->Dialog->FChanged &&
        (FullSize || FActive->Dialog->isVisible()))
        RenderPreview();
}

void TAdjustRun::PreviewToggled()
{
    if (!FActive || FActive->FullSize || !FActive->Dialog->isVisible())
        return;
    FHost.ShowAdjusted(*FActive, !FActive->ShowsPreview || FActive->ShowsPreview());
}
