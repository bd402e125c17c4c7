// One-click commands of the main window: automatic levels, colour and balance as one undo step each,
// and the quarter and half turns of the whole document.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/ZoomView.h"

#include "engine/SelectionBorder.h"
#include "engine/core.h"
#include "image/Properties.h"

#include <QAction>
#include <QLabel>

namespace
{

const TCaptionPair AutoLevelCaption = {"ระดับแสงอัตโนมัติ", "Auto Levels"};
const TCaptionPair AutoColorCaption = {"สีอัตโนมัติ", "Auto Color"};
const TCaptionPair AutoBalanceCaption = {"สมดุลสีอัตโนมัติ", "Auto Balance"};

} // namespace

void TForm1::RunAutoCorrection(const TCaptionPair& StepCaption,
                               const std::function<void(TMyFilter&)>& Correct)
{
    if (RefuseWhileBusy())
        return;
    TMyFilter& document = *FDocument;
    const TLayerKind kind = document.FCurrentKind;
    try {
        TUndoStep step(document.History, kind);
        Correct(document);
        step.Commit(Caption(StepCaption), hbkColor);
        document.FModified = true;
    } catch (...) {
        RenderView(false);
        throw;
    }
    document.UpdateRetouchPreview(false);
    RenderView(false);
}

void TForm1::actAutoLevelExecute()
{
    RunAutoCorrection(AutoLevelCaption, [](TMyFilter& Document) { Document.AutoLevel(); });
}

void TForm1::actAutoColorExecute()
{
    const TPropertiesSettings& clips = PropertiesSettings();
    RunAutoCorrection(AutoColorCaption, [&](TMyFilter& Document) {
        Document.AutoColor(clips.FAutoColorQuantityClip, clips.FAutoColorLimited, clips.FAutoColorBlackClip,
                           clips.FAutoColorWhiteClip);
    });
}

void TForm1::actAutoBalanceExecute()
{
    const TPropertiesSettings& clips = PropertiesSettings();
    RunAutoCorrection(AutoBalanceCaption, [&](TMyFilter& Document) {
        Document.AutoBalance(clips.FAutoBalanceBlackClip, clips.FAutoBalanceWhiteClip);
    });
}

void TForm1::RunRotation(TRotation Direction)
{
    FRotateTag = Direction;
    actRotateExecute();
}

void TForm1::actRotateExecute()
{
    const TRotation direction = FRotateTag;
    FRotateTag = TRotation::None;
    if (direction == TRotation::None || RefuseWhileBusy())
        return;
    TCommandOptions options;
    options.DisableWindow = true;
    // Whatever turned before a failure is shown as it is, with an outline that fits the document.
    options.Restore = [this] {
        if (!FDocument)
            return;
        FSelectionBorder = std::make_unique<TSelectionBorder>(FDocument->GetWidth(), FDocument->GetHeight());
        RenderView(false);
    };
    RunCommand(
        this,
        Action(direction == TRotation::Clockwise          ? "ActRotateCW"
               : direction == TRotation::CounterClockwise ? "ActRotateCCW"
                                                          : "ActRotate180")
            ->text(),
        [&] {
            TMyFilter& document = *FDocument;
            if (direction == TRotation::HalfTurn) {
                document.Rotate90(true);
                document.Rotate90(true);
            } else {
                document.Rotate90(direction == TRotation::CounterClockwise);
            }
            // The turn empties the history, so the file on disk no longer matches what undo could reach.
            document.FModified = true;
            FSelectionBorder = std::make_unique<TSelectionBorder>(document.GetWidth(), document.GetHeight());
            FSelectionBorder->CollectEdge(*document.GetSelection());
            if (auto* size = findChild<QLabel*>("StatusImageSize"))
                size->setText(QString("%1x%2 px").arg(document.GetWidth()).arg(document.GetHeight()));
            FView->SetState(Zoom(), {0, 0});
            SetZoom(Zoom(), 0, 0);
            RenderView(false);
            UpdateCirCursor();
            DrawSelectionBorder(true);
        },
        options);
}

void TForm1::ConnectAutoCorrections()
{
    const auto bind = [this](const char* Name, void (TForm1::*Handler)()) {
        QAction* action = Action(Name);
        connect(action, &QAction::triggered, this,
                [this, action, Handler] { RunCommand(this, action->text(), [&] { (this->*Handler)(); }); });
    };
    bind("actAutoLevel", &TForm1::actAutoLevelExecute);
    bind("actAutoColor", &TForm1::actAutoColorExecute);
    bind("actAutoBalance", &TForm1::actAutoBalanceExecute);
    bind("ActRotateCCW", &TForm1::ActRotateCCWExecute);
    bind("ActRotateCW", &TForm1::ActRotateCWExecute);
    bind("ActRotate180", &TForm1::ActRotate180Execute);
}
