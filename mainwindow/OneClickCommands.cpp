/*
 * Runs the main window's one-click corrections and turns of the open document, each started from a
 * menu action. The constructor ties each action to a handler through RunCommand, with the action's
 * own text as the command's caption. The three automatic corrections go through RunAutoCorrection,
 * which refuses while busy, wraps the change in one undo step and redraws. The three turns set
 * FRotateTag and call actRotateExecute, which reads and clears the tag before turning the document
 * and telling the host it turned.
 */
#include "mainwindow/OneClickCommands.h"

#include "platform/widgets/WindowKit.h"

#include "engine/core.h"
#include "image/Properties.h"

#include <QAction>

namespace
{

const TCaptionPair AutoLevelCaption = {"ระดับแสงอัตโนมัติ", "Auto Levels"};
const TCaptionPair AutoColorCaption = {"สีอัตโนมัติ", "Auto Color"};
const TCaptionPair AutoBalanceCaption = {"สมดุลสีอัตโนมัติ", "Auto Balance"};

} // namespace

TOneClickCommands::TOneClickCommands(THost Host) : FHost(std::move(Host))
{
    // Looks up the named action and connects its trigger so the handler runs inside RunCommand,
    // parented to the window; the member pointer lets one helper serve all six handlers.
    const auto bind = [this](const char* Name, void (TOneClickCommands::*Handler)()) {
        QAction* action = FHost.Action(Name);
        QObject::connect(action, &QAction::triggered, FHost.Window, [this, action, Handler] {
            RunCommand(FHost.Window, action->text(), [&] { (this->*Handler)(); });
        });
    };
    bind("actAutoLevel", &TOneClickCommands::actAutoLevelExecute);
    bind("actAutoColor", &TOneClickCommands::actAutoColorExecute);
    bind("actAutoBalance", &TOneClickCommands::actAutoBalanceExecute);
    bind("ActRotateCCW", &TOneClickCommands::ActRotateCCWExecute);
    bind("ActRotateCW", &TOneClickCommands::ActRotateCWExecute);
    bind("ActRotate180", &TOneClickCommands::ActRotate180Execute);
}

void TOneClickCommands::RunAutoCorrection(const TCaptionPair& StepCaption,
                                          const std::function<void(TMyFilter&)>& Correct)
{
    // A stroke or another step still open would interleave with this one, so nothing happens; the
    // host has already said why.
    if (FHost.RefuseWhileBusy())
        return;
    TMyFilter& document = *FHost.Document();
    // The layer kind is taken before the correction runs, so the undo step records the kind that
    // was current when it began.
    const TLayerKind kind = document.FCurrentKind;
    try {
        // The step is committed only after Correct returns; if Correct throws, Commit is never
        // reached and the document is not marked modified.
        TUndoStep step(document.History, kind);
        Correct(document);
        step.Commit(Caption(StepCaption), hbkColor);
        document.FModified = true;
    } catch (...) {
        // On failure the view is redrawn with whatever state the document is left in, and the
        // exception goes on to the caller.
        FHost.Render(false);
        throw;
    }
    document.UpdateRetouchPreview(false);
    FHost.Render(false);
}

void TOneClickCommands::actAutoLevelExecute()
{
    RunAutoCorrection(AutoLevelCaption, [](TMyFilter& Document) { Document.AutoLevel(); });
}

void TOneClickCommands::actAutoColorExecute()
{
    // Held by reference: the lambda runs synchronously inside RunAutoCorrection, before this
    // function returns.
    const TPropertiesSettings& clips = PropertiesSettings();
    RunAutoCorrection(AutoColorCaption, [&](TMyFilter& Document) {
        Document.AutoColor(clips.FAutoColorQuantityClip, clips.FAutoColorLimited, clips.FAutoColorBlackClip,
                           clips.FAutoColorWhiteClip);
    });
}

void TOneClickCommands::actAutoBalanceExecute()
{
    const TPropertiesSettings& clips = PropertiesSettings();
    RunAutoCorrection(AutoBalanceCaption, [&](TMyFilter& Document) {
        Document.AutoBalance(clips.FAutoBalanceBlackClip, clips.FAutoBalanceWhiteClip);
    });
}

void TOneClickCommands::RunRotation(TRotation Direction)
{
    FRotateTag = Direction;
    actRotateExecute();
}

void TOneClickCommands::actRotateExecute()
{
    // The tag is cleared before the checks, so a refused or failed turn never leaves a direction
    // behind for a later call.
    const TRotation direction = FRotateTag;
    FRotateTag = TRotation::None;
    if (direction == TRotation::None || FHost.RefuseWhileBusy())
        return;
    TCommandOptions options;
    options.DisableWindow = true;
    // Whatever turned before a failure is shown as it is, with an outline that fits the document.
    options.Restore = [this] {
        if (FHost.Document())
            FHost.TurnFailed();
    };
    RunCommand(
        FHost.Window,
        FHost
            .Action(direction == TRotation::Clockwise          ? "ActRotateCW"
                    : direction == TRotation::CounterClockwise ? "ActRotateCCW"
                                                               : "ActRotate180")
            ->text(),
        [&] {
            TMyFilter& document = *FHost.Document();
            if (direction == TRotation::HalfTurn) {
                // A half turn is two quarter turns the same way; the argument is true for
                // counterclockwise, so both turns go counterclockwise.
                document.Rotate90(true);
                document.Rotate90(true);
            } else {
                document.Rotate90(direction == TRotation::CounterClockwise);
            }
            // The turn empties the history, so the file on disk no longer matches what undo could reach.
            document.FModified = true;
            // Runs only after the turn returned without throwing; after a throw, Restore's
            // TurnFailed is used instead.
            FHost.Turned();
        },
        options);
}
