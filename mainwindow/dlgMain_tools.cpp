// The canvas as an editor: the window's side of the frame's strokes (the eyebrow placement's drags, the
// stroke's undo step), the window's keys, the command dispatcher and the small handlers around them.
#include "editors/frame/Art.h"
#include "editors/frame/BrushOptions.h"
#include "editors/frame/ParamDialog.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/SourcePoint.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/ZoomView.h"
#include "platform/widgets/myshape.h"

#include "engine/SelectionBorder.h"
#include "engine/core.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <cmath>

bool TForm1::RefuseUnderDialog()
{
    // The dialog holds the window's input; this is for whatever gets past it. The dialog's step opens
    // only on its OK, so no pending step tells of it.
    if (!FAdjustments || !FAdjustments->Adjust().Active())
        return false;
    StatusBar->showMessage("Finish the current stroke or dialog first.", 3000);
    return true;
}

bool TForm1::RefuseWhileBusy()
{
    if (!FDocument || RefuseUnderDialog() || !FinishEyebrowPlacement(true, true))
        return true;
    // A step still pending belongs to a stroke or a dialog that has not finished; nothing may mix into it.
    if (FTools->StrokeActive() || FDocument->IsHistoryPending()) {
        StatusBar->showMessage("Finish the current stroke or dialog first.", 3000);
        return true;
    }
    return false;
}

void TForm1::ConnectCommands()
{
    connect(Action("actSelectAll"), &QAction::triggered, this,
            [this] { Command("Select All", [&] { actSelectAllExecute(); }); });
    connect(Action("actDeselect"), &QAction::triggered, this,
            [this] { Command("Deselect", [&] { actDeselectExecute(); }); });
    connect(Action("ActReselect"), &QAction::triggered, this,
            [this] { Command("Reselect", [&] { ActReselectExecute(); }); });
    connect(btnShowOrig, &QToolButton::pressed, this,
            [this] { Command("Show Original", [&] { btnShowOrigMouseDown(); }); });
    connect(btnShowOrig, &QToolButton::released, this,
            [this] { Command("Show Original", [&] { btnShowOrigMouseUp(); }); });
    QPushButton* reset = findChild<QPushButton*>("Button1");
    connect(reset, &QPushButton::clicked, this, [this] { Command("Reset", [&] { Button1Click(); }); });
    connect(Action("actReset"), &QAction::triggered, this,
            [this] { Command("Reset", [&] { Button1Click(); }); });
    connect(Shape1, &QToolButton::clicked, this,
            [this] { Command("Brush Colour", [&] { Shape1MouseDown(); }); });
    frmBrushOptions = &FTools->BrushPopup();
    qApp->installEventFilter(this);
    // Buttons whose commands the window does not run yet stay disabled rather than doing nothing.
    for (const char* name : {"btnPreset"})
        if (auto* button = findChild<QPushButton*>(name))
            button->setEnabled(false);
}

void TForm1::Shape1MouseDown()
{
    const QColor current = Shape1->property("color").value<QColor>();
    const QColor chosen = AskColor(this, current.isValid() ? current : QColor(Qt::white));
    if (!chosen.isValid())
        return;
    Shape1->setProperty("color", chosen);
    Shape1->setStyleSheet(QString("background-color: %1").arg(chosen.name()));
    SyncBrush();
}

void TForm1::DisableUnhandledActions()
{
    for (QAction* action : FActions)
        if (auto* handled = qobject_cast<TAction*>(action); handled && !handled->IsHandled())
            handled->setEnabled(false);
}

TPoint TForm1::DocumentPoint(QPoint CanvasPoint) const
{
    return FView->ImagePoint(CanvasPoint);
}

// ---- Strokes: the frame's tool host runs them; the window adds the eyebrow placement's drags --------

void TForm1::Image1MouseDown(Qt::MouseButton Button, QPoint Position, Qt::KeyboardModifiers Modifiers)
{
    if (!FDocument)
        return;
    if (FEyebrows->CanvasPress(Button, Position))
        return;
    // A step still pending belongs to another command; a stroke may not mix into it.
    if (Button == Qt::LeftButton && !FTools->StrokeActive() && Tool() != tcHand &&
        FDocument->IsHistoryPending()) {
        StatusBar->showMessage("Another command is still running.", 3000);
        return;
    }
    FTools->MousePress(Button, Position, Modifiers);
}

void TForm1::Image1MouseMove(Qt::MouseButtons Buttons, QPoint Position)
{
    if (!FDocument || Tool() == tcEyebrow) {
        FTools->NoteMousePos(Position);
        if (FDocument)
            FEyebrows->CanvasMove(Buttons, Position);
        return;
    }
    FTools->MouseMove(Buttons, Position);
}

void TForm1::Image1MouseUp(Qt::MouseButton Button, QPoint Position)
{
    FEyebrows->CanvasRelease(Button, Position);
    FTools->MouseRelease(Button, Position);
}

// ---- The dispatcher -------------------------------------------------------------------------------

void TForm1::DoCommand(int32_t Code, int32_t X, int32_t Y)
{
    QElapsedTimer timer;
    timer.start();
    FTools->ApplyToolAt(Code, X, Y);
    Edit2->setText(QString::asprintf("command time = %.3f sec", timer.elapsed() / 1000.0));
}

void TForm1::NoseLineClick(int32_t X, int32_t Y)
{
    if (!FLine.Anchored) {
        FLine.Start = {X, Y};
        FLine.Anchored = true;
        RzLine1->setVisible(true);
    } else {
        TUndoStep step(FDocument->History, FDocument->FCurrentKind);
        FLine.Anchored = false;
        RzLine1->setVisible(false);
        FDocument->BrushLine(FLine.Start.X, FLine.Start.Y, X, Y);
        FDocument->ClearStrokeCoverage();
        step.Commit(ToolFace(tcNoseLine)->Undo[1], hbkColor);
        RenderView(true);
        FDocument->FModified = true;
    }
    // The line records its own step; the release adds nothing.
    FTools->SetStrokeActive(false);
    UpdateCirCursor();
}

// ---- Brush circle and select mode -----------------------------------------------------------------

void TForm1::UpdateCirCursor()
{
    FTools->UpdateCirCursor();
}

// ---- Keys -----------------------------------------------------------------------------------------

bool TForm1::eventFilter(QObject* Watched, QEvent* Event)
{
    const QEvent::Type type = Event->type();
    if (type == QEvent::EnabledChange && (Watched == btnUndo || Watched == btnRedo)) {
        UpdateUndoActions();
        return false;
    }
    // A right release anywhere brings back the overlay that the right press put aside.
    if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(Event)->button() == Qt::RightButton &&
        FEyebrows->OverlayBack())
        return false;
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // An open list (a combo box's drop-down) keeps its keys: Escape there only closes the list and must
    // not also drop an eyebrow placement or anything else the window would do with it. The key still
    // travels through the list's own window once the list has closed.
    const auto* receiver = qobject_cast<const QWidget*>(Watched);
    const bool forPopup =
        QApplication::activePopupWidget() || (receiver && receiver->window()->windowType() == Qt::Popup);
    // An adjustment dialog holds the window's keys while it is open, whichever filter the application
    // asks first.
    if (!isActiveWindow() || !isEnabled() || QApplication::activeModalWidget() || forPopup ||
        TParamDialog::HoldsInputOf(*this))
        return false;
    return TToolHost::FilterKey(*static_cast<QKeyEvent*>(Event), [this](int Key, bool Down) {
        bool handled = false;
        Command(
            "Keyboard", [&] { handled = Down ? keyDownProcess(Key) : keyUpProcess(Key); }, true);
        return handled;
    });
}

bool TForm1::keyDownProcess(int Key)
{
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (cmbZoom->hasFocus() || cmbZoom->lineEdit()->hasFocus()) {
            cmbZoomExit();
            Panel3->setFocus();
        } else if (qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
            QApplication::focusWidget()->clearFocus(); // commits the edit through its exit handler
        } else if (FEyebrows->Active()) {
            FinishEyebrowPlacement(true, false);
        } else if (btnstep->isVisible() && btnstep->isEnabled()) {
            btnstep->click();
        }
        break;
    case Qt::Key_Escape:
        if (FEyebrows->Active())
            FinishEyebrowPlacement(false, false);
        break;
    case Qt::Key_Delete:
        if (Tool() != tcNoseLine)
            return false;
        FLine.Anchored = false;
        RzLine1->setVisible(false);
        break;
    default:
        // The modifiers, the bracket keys.
        if (!FTools->KeyDown(Key))
            return false;
        Edit2->setText(QString::number(Key));
        return true;
    }
    Edit2->setText(QString::number(Key));
    ToolFromButtons();
    return true;
}

bool TForm1::keyUpProcess(int Key)
{
    return FTools->KeyUp(Key);
}

void TForm1::PollBrushPopup()
{
    FTools->PollBrushPopup();
}

// ---- Small handlers -------------------------------------------------------------------------------

void TForm1::btnShowOrigMouseDown()
{
    if (!FDocument)
        return;
    FDocument->View.FViewMode = vmOriginal;
    RenderView(false);
}

void TForm1::btnShowOrigMouseUp()
{
    if (!FDocument)
        return;
    FDocument->View.FViewMode = FSelectMode ? vmTinted : vmWorking;
    RenderView(false);
    DrawSelectionBorder(false);
}

void TForm1::Button1Click()
{
    if (!FDocument || FTools->StrokeActive() || FDocument->IsHistoryPending())
        return;
    if (FFileName.isEmpty() || !QFileInfo(FFileName).isFile()) {
        // Reloading a picture that is gone would close the document and lose the work.
        ShowMessage(this, TMessageKind::Information, "The picture has no file to be reloaded from.");
        return;
    }
    if (FDocument->FModified &&
        ShowMessage(this, TMessageKind::Confirmation,
                    "Discard all changes and reload the picture from its file?") != TMessageAnswer::Yes)
        return;
    LoadImageFile(FFileName, nullptr, -1);
}
