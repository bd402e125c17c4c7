// The main window's side of the one-click commands: what they reach of it, and how the window follows
// a turned document.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/ZoomView.h"

#include "engine/SelectionBorder.h"
#include "engine/core.h"

#include <QLabel>

// Builds the one-click commands' host; Turned and TurnFailed are how the window follows a document
// whose size a turn may have changed.
void TForm1::ConnectAutoCorrections()
{
    TOneClickCommands::THost host;
    host.Window = this;
    host.Document = [this] { return FDocument.get(); };
    host.Action = [this](const char* Name) { return Action(Name); };
    host.RefuseWhileBusy = [this] { return RefuseWhileBusy(); };
    host.Render = [this](bool UpdateRectOnly) { RenderView(UpdateRectOnly); };
    host.Turned = [this] {
        TMyFilter& document = *FDocument;
        // The outline is rebuilt at the document's new size and refilled from its selection.
        FSelectionBorder = std::make_unique<TSelectionBorder>(document.GetWidth(), document.GetHeight());
        FSelectionBorder->CollectEdge(*document.GetSelection());
        if (auto* size = findChild<QLabel*>("StatusImageSize"))
            size->setText(QString("%1x%2 px").arg(document.GetWidth()).arg(document.GetHeight()));
        // The view is put back at the origin at the same zoom before it is redrawn.
        FView->SetState(Zoom(), {0, 0});
        SetZoom(Zoom(), 0, 0);
        RenderView(false);
        UpdateCirCursor();
        DrawSelectionBorder(true);
    };
    host.TurnFailed = [this] {
        // After a failed turn the outline is rebuilt empty, with no edge collected.
        FSelectionBorder = std::make_unique<TSelectionBorder>(FDocument->GetWidth(), FDocument->GetHeight());
        RenderView(false);
    };
    FOneClick = std::make_unique<TOneClickCommands>(std::move(host));
}
