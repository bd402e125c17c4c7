// The main window's side of the adjustment commands: what they reach of it, and leaving the selection
// mode before a dialog previews the picture.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"

#include "engine/core.h"

#include <QTimer>
#include <QToolButton>

// Builds the adjustment commands' host from the window's parts. The lambdas capture this, so they
// read FDocument when called, not when built. The timers are looked up by name, and FColorPresets
// is dereferenced, so CreateTimers and CreateColorPresets must have run first; otherwise the
// timers come out null.
void TForm1::ConnectAdjustCommands()
{
    TAdjustCommands::THost host;
    host.Window = this;
    host.Document = [this] { return FDocument.get(); };
    // Command's bool result is dropped, because the host's Command returns nothing.
    host.Command = [this](const char* Caption, const std::function<void()>& Work, bool Quiet) {
        Command(Caption, Work, Quiet);
    };
    host.Action = [this](const char* Name) { return Action(Name); };
    host.Canvas = Image1;
    host.View = FView.get();
    host.Render = [this](bool UpdateRectOnly) { RenderView(UpdateRectOnly); };
    host.DrawOutline = [this](bool Remap) { DrawSelectionBorder(Remap); };
    host.RefuseWhileBusy = [this] { return RefuseWhileBusy(); };
    host.LeaveSelectMode = [this] { LeaveSelectModeForDialog(); };
    host.SelectionShown = [this] { return FShowSelection; };
    host.OutlineTimer = FTimers.value("tmrUpdateImage");
    host.PreviewTimer = FTimers.value("tmrOrigLevelPreview");
    host.FullSizeTimer = FTimers.value("tmrLevelPreview");
    host.NamePrompt = FColorPresets->NamePrompt();
    FAdjustments = std::make_unique<TAdjustCommands>(std::move(host));
}

// Outside the selection mode this does nothing, and the current tool stays.
void TForm1::LeaveSelectModeForDialog()
{
    if (!FSelectMode)
        return;
    SetSelectMode(false);
    // The buttons are released before the hand's is checked, so that ToolFromButtons reads the
    // hand as the one tool down.
    ReleaseToolButtons();
    ToolButton("btnHand")->setChecked(true);
    ToolFromButtons();
}
