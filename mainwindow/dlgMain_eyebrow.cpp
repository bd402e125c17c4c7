// The main window's side of the eyebrow and eyelash placement: what the placement reaches of it, the
// tool's action and the guide line it shares with the nose line.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/ZoomView.h"

#include "engine/core.h"

#include <QAction>
#include <QGroupBox>
#include <QProgressBar>
#include <QToolButton>

// Every callback captures this and reads the window's members when it is called, so the placement
// always sees the document, view and tools current at that moment, including a null document after
// closing. The placement is built before its action is connected, and Connect runs only once
// FEyebrows holds it.
void TForm1::CreateEyebrowPlacement(QWidget* Panel)
{
    TEyebrowPlacement::THost host;
    host.Window = this;
    host.Document = [this] { return FDocument.get(); };
    host.View = [this]() -> TZoomView& { return *FView; };
    host.Tools = [this]() -> TToolHost& { return *FTools; };
    host.Command = [this](const char* Caption, const std::function<void()>& Work, bool Quiet) {
        Command(Caption, Work, Quiet);
    };
    host.Render = [this](bool UpdateRectOnly) { RenderView(UpdateRectOnly); };
    host.ToolOn = [this] { return Tool() == tcEyebrow; };
    host.Click = [this](TPoint Point) { DoCommand(tcEyebrow, Point.X, Point.Y); };
    host.Press = [this](Qt::MouseButton Button, QPoint Position) { Image1MouseDown(Button, Position); };
    host.Move = [this](Qt::MouseButtons Buttons, QPoint Position) { Image1MouseMove(Buttons, Position); };
    host.Release = [this](Qt::MouseButton Button, QPoint Position) { Image1MouseUp(Button, Position); };
    host.UpdateLine = [this] { updateLine(); };
    // While the placement is open, the brush and selection options are hidden and the history and
    // retouch groups are greyed, so no other step can be recorded over the placement's pending
    // list.
    host.Entering = [this] {
        grpBrushOption->setVisible(false);
        grpSelOption->setVisible(false);
        grpHistory->setEnabled(false);
        FRetouch->Group()->setEnabled(false);
    };
    host.ArrangePanels = [this] { ArrangeSidePanels(); };
    // Leaving restores each panel from the current step: brush options and history come back only
    // with a document, retouch only at wsLoaded, and the hand tool is chosen only when a document
    // is open.
    host.Left = [this] {
        grpSelOption->setVisible(false);
        grpBrushOption->setVisible(FStep != wsNoDocument);
        ReleaseToolButtons();
        if (QToolButton* hand = ToolButton("btnHand"); hand && FDocument) {
            hand->setChecked(true);
            ToolFromButtons();
        }
        grpHistory->setEnabled(FStep != wsNoDocument);
        FRetouch->Group()->setEnabled(FStep == wsLoaded);
        ArrangeSidePanels();
    };
    host.Drawn = [this] { ProgressBar1->setValue(ProgressBar1->maximum()); };
    host.Canvas = Image1;
    host.Area = pnImage;
    host.Guide = RzLine1;
    host.Line = &FLine;
    FEyebrows = std::make_unique<TEyebrowPlacement>(std::move(host), Panel);
    connect(Action("actAddEB"), &QAction::triggered, this, [this] {
        // Quiet is passed as true, so the command shows no busy cursor for what is only a change
        // of tool.
        Command(
            "Add Eyebrows or Eyelash", [&] { actAddEBExecute(); }, true);
    });
    FEyebrows->Connect();
}

void TForm1::actAddEBExecute()
{
    ReleaseToolButtons();
    // The tool is not switched while the history has a pending step, but the cursor is refreshed
    // either way.
    if (FDocument && !FDocument->IsHistoryPending())
        SetTool(tcEyebrow);
    UpdateCirCursor();
}

void TForm1::updateLine()
{
    // The guide shows only from an anchored start, for the nose line tool or for the eyebrow tool
    // before its placement panel is shown.
    const bool guided =
        FLine.Anchored && (Tool() == tcNoseLine || (Tool() == tcEyebrow && !FEyebrows->Shown()));
    if (!guided) {
        RzLine1->hide();
        return;
    }
    // The start is turned from document to view pixels: Start.X 200 at zoom 50 with origin X 10
    // gives 200*0.5+10 = 110.
    const QPoint a(Trunc(FLine.Start.X * Zoom() / 100.0 + ViewOrigin().X),
                   Trunc(FLine.Start.Y * Zoom() / 100.0 + ViewOrigin().Y));
    const QPoint b = FTools->MousePos();
    auto* line = static_cast<TGuideLine*>(RzLine1);
    // The slope is true when the mouse lies down-right or up-left of the start; a point level with
    // it on either axis gives false.
    line->SetSlope((b.x() > a.x() && b.y() > a.y()) || (b.x() < a.x() && b.y() < a.y()));
    // A 10-pixel margin is kept on every side, so width and height grow by 20: a=(110,60) and
    // b=(150,40) give top-left (100,30) in canvas pixels and a 60x40 box.
    const QPoint topLeft =
        Image1->mapTo(pnImage, QPoint(std::min(a.x(), b.x()) - 10, std::min(a.y(), b.y()) - 10));
    line->setGeometry(topLeft.x(), topLeft.y(), std::abs(b.x() - a.x()) + 20, std::abs(b.y() - a.y()) + 20);
    line->show();
    // Raised so the guide stays above the canvas inside the image panel.
    line->raise();
}
