// The canvas as an editor: mouse strokes framed by one undo step, stroke spacing, the brush circle,
// the window's keys, select mode, the command dispatcher and the small handlers around them.
#include "editors/frame/Art.h"
#include "editors/frame/BrushOptions.h"
#include "editors/frame/Canvas.h"
#include "editors/frame/ZoomView.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/SourcePoint.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/myshape.h"

#include "engine/SelectionBorder.h"
#include "engine/core.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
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

void TForm1::ConnectToolActions()
{
    for (const TToolRow& row : FTools->Rows()) {
        QToolButton* button = row.Button ? ToolButton(row.Button) : nullptr;
        QAction* action = row.Action ? Action(row.Action) : nullptr;
        if (!button || !action)
            continue;
        button->setIcon(ToolIcon(row.Button));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(24, 24));
        // The button shows its action's caption as its tooltip, in whatever language is chosen.
        const bool needsSource = row.Code == tcCloneStamp || row.Code == tcHeal;
        connect(action, &QAction::changed, button, [button, action, needsSource] {
            button->setToolTip(needsSource ? SourcePointToolTip(action->text()) : action->text());
        });
        const int32_t code = row.Code;
        connect(action, &QAction::triggered, this, [this, button, code] {
            Command(
                "Tool",
                [&] {
                    // A pending placement is applied or dropped first; Cancel keeps it and the tool.
                    if (!FinishEyebrowPlacement(true, true))
                        return;
                    ReleaseToolButtons();
                    button->setChecked(true);
                    if (const TToolRow* chosen = FTools->Row(code); chosen && chosen->Chosen)
                        chosen->Chosen();
                    UpdateCirCursor();
                    ToolFromButtons();
                },
                true);
        });
    }
}

bool TForm1::RefuseWhileBusy()
{
    if (!FDocument || !FinishEyebrowPlacement(true, true))
        return true;
    // A step still pending belongs to a stroke or a dialog that has not finished; nothing may mix into it.
    if (FTools->FStrokeActive || FDocument->IsHistoryPending()) {
        StatusBar->showMessage("Finish the current stroke or dialog first.", 3000);
        return true;
    }
    return false;
}

void TForm1::RunSelectionCommand(int32_t Code, const char* Caption)
{
    if (RefuseWhileBusy())
        return;
    ToolFromButtons();
    try {
        TUndoStep step(FDocument->History, lkSelection);
        DoCommand(Code, 0, 0);
        if (!FSelectMode) {
            FSelectionBorder->CollectEdge(*FDocument->GetSelection());
            DrawSelectionBorder(true);
        }
        step.Commit(Caption, hbkSelection);
    } catch (const std::exception& error) {
        ShowMessage(this, TMessageKind::Error, QString::fromUtf8(error.what()));
    }
    FillHistoryList();
}

void TForm1::actSelectAllExecute()
{
    RunSelectionCommand(9, "Select All");
}

void TForm1::actDeselectExecute()
{
    RunSelectionCommand(10, "Deselect");
}

void TForm1::ActReselectExecute()
{
    if (RefuseWhileBusy())
        return;
    ToolFromButtons();
    try {
        DoCommand(31, 0, 0);
    } catch (const std::exception& error) {
        ShowMessage(this, TMessageKind::Error, QString::fromUtf8(error.what()));
        return;
    }
    if (FSelectMode) {
        ReleaseToolButtons();
        ToolButton("btnHand")->setChecked(true);
    }
    ToolFromButtons();
    FSelectionBorder->CollectEdge(*FDocument->GetSelection());
    RenderView(false);
    DrawSelectionBorder(true);
    UpdateSelectionActions();
}

void TForm1::UpdateSelectionActions()
{
    // Nothing to deselect is nothing to offer.
    if (FDocument && !FDocument->GetSelection()->FActive)
        Action("actDeselect")->setEnabled(false);
    else if (FDocument && (FStep == wsLoaded || FStep == wsFinal))
        Action("actDeselect")->setEnabled(true);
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
    const QColor chosen = QColorDialog::getColor(current.isValid() ? current : QColor(Qt::white), this);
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
    // The overlay steps aside while the right button is held, to show the picture beneath.
    if (Button == Qt::RightButton && FEyebrowShown)
        ZvShape1->hide();
    if (Button == Qt::LeftButton && !FTools->FStrokeActive && Tool() == tcEyebrow) {
        if (FEyebrowShown)
            EyebrowDragPress(Position);
        else if (!FDocument->IsHistoryPending())
            DoCommand(tcEyebrow, DocumentPoint(Position).X, DocumentPoint(Position).Y);
        return;
    }
    // A step still pending belongs to another command; a stroke may not mix into it.
    if (Button == Qt::LeftButton && !FTools->FStrokeActive && Tool() != tcHand &&
        FDocument->IsHistoryPending()) {
        StatusBar->showMessage("Another command is still running.", 3000);
        return;
    }
    FTools->MousePress(Button, Position, Modifiers);
}

void TForm1::Image1MouseMove(Qt::MouseButtons Buttons, QPoint Position)
{
    if (!FDocument || Tool() == tcEyebrow) {
        FTools->FMousePos = Position;
        if (!FDocument)
            return;
        if (!FEyebrowShown)
            updateLine();
        else if ((Buttons & Qt::LeftButton) && FTools->FStrokeActive)
            EyebrowDragMove(Position);
        return;
    }
    FTools->MouseMove(Buttons, Position);
}

void TForm1::Image1MouseUp(Qt::MouseButton Button, QPoint Position)
{
    if (Button == Qt::RightButton && FEyebrowShown)
        ZvShape1->show();
    if (Button == Qt::LeftButton && Tool() == tcEyebrow && FTools->FStrokeActive)
        EyebrowDragRelease();
    FTools->MouseRelease(Button, Position);
}

bool TForm1::UndoPending() const
{
    return FDocument && FDocument->IsHistoryPending();
}

void TForm1::PrepareUndo(int32_t Kind)
{
    FStrokeStep = std::make_unique<TUndoStep>(FDocument->History, Kind);
}

void TForm1::AddUndo(int32_t, const std::string& Caption, THistoryBufferKind BufferKind)
{
    FStrokeStep->Commit(Caption, BufferKind);
    FStrokeStep.reset();
}

void TForm1::RollBackUndo()
{
    FStrokeStep.reset();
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
    if (!FLineAnchored) {
        FLineStart = {X, Y};
        FLineAnchored = true;
        RzLine1->setVisible(true);
    } else {
        TUndoStep step(FDocument->History, FDocument->FCurrentKind);
        FLineAnchored = false;
        RzLine1->setVisible(false);
        FDocument->BrushLine(FLineStart.X, FLineStart.Y, X, Y);
        FDocument->ClearStrokeCoverage();
        step.Commit("Nose Line Tool", hbkColor);
        RenderView(true);
        FillHistoryList();
        FDocument->FModified = true;
    }
    // The line records its own step; the release adds nothing.
    FTools->FStrokeActive = false;
    UpdateCirCursor();
}

// ---- Brush circle and select mode -----------------------------------------------------------------

void TForm1::UpdateCirCursor()
{
    FTools->UpdateCirCursor();
}

void TForm1::CreateToolHost()
{
    TToolHostConfig config;
    config.HandTool = tcHand;
    config.ZoomInTool = tcZoomIn;
    config.ZoomOutTool = tcZoomOut;
    config.HideSmallCircle = true;
    config.AltTool = tcEyedropper;
    config.CtrlZoomKeys = false; // the window's zoom shortcuts step about the middle of the view
    config.PopupTimerName = "tmrBrushOptionsPoll";
    config.PopupPollInterval = 200;
    FTools = std::make_unique<TToolHost>(*this, *FView, static_cast<IToolUndo*>(this), ToolRows(), config);
    FTools->AdoptButtons();
    FTools->SetCircle(CirCursor);
    FTools->BrushSizeStep = NextBrushSizeStep;
    FTools->OnApply = [this](int32_t Tool, int32_t X, int32_t Y) { DoCommand(Tool, X, Y); };
    FTools->ToolWithoutButton = [this](int32_t Current) {
        return FEyebrowMode ? int32_t(tcEyebrow) : Current;
    };
    FTools->CanChoose = [this](int32_t Code) {
        const TToolRow* row = FTools->Row(Code);
        if (!row || !row->Enabler)
            return false;
        const QString enabler = QString::fromLatin1(row->Enabler);
        // A command that keeps the window disabled while it runs may change the tool: what counts is
        // whether the button would take clicks once the window takes input again.
        return enabler.startsWith("btn") ? ToolButton(enabler)->isEnabledTo(this)
                                         : Action(enabler)->isEnabled();
    };
    FTools->OnToolChanged = [this](int32_t Code) { ToolChanged(TToolCode(Code)); };
    FTools->OnStrokeEnded = [this] { FillHistoryList(); };
    FTools->OnStrokeFailed = [this](const QString& Message) {
        try {
            FDocument->ClearStrokeCoverage();
        } catch (const std::exception&) {
        }
        FStampStroke = false;
        FHealStroke = false;
        ShowMessage(this, TMessageKind::Error, QString("The stroke could not be finished: %1").arg(Message));
    };
    FTools->OnCircleMoved = [this](bool Shown) {
        updateLine();
        // While clone or heal paints, a second circle marks where the stroke takes its pixels from.
        const bool sourceShown =
            Shown && ((Tool() == tcCloneStamp && FStampStroke) || (Tool() == tcHeal && FHealStroke));
        if (sourceShown) {
            const TPoint offset = Tool() == tcCloneStamp ? FStampOffset : FHealOffset;
            StampOrigCursor->setGeometry(CirCursor->geometry().translated(
                -Round(offset.X * double(Zoom()) / 100), -Round(offset.Y * double(Zoom()) / 100)));
            StampOrigCursor->raise();
        }
        StampOrigCursor->setVisible(sourceShown);
    };
    FTools->FillPopup = [this](TfrmBrushOptions& Popup) {
        if (FPresetIndex < 0 || FPresetIndex > 15)
            return false;
        const TBrushSetting& slot = FBrushPresets[size_t(FPresetIndex)];
        Popup.SetBrushSize(slot.Size);
        if (FTools->CurrentRow()->PopupLayout == 2) {
            Popup.SetFeather(trbFeather->value());
        } else {
            Popup.SetBrushOpacity(slot.Opacity);
            Popup.SetBrushHardness(slot.Hardness);
        }
        return true;
    };
    FTools->TakePopup = [this](const TfrmBrushOptions& Popup) {
        if (Tool() == tcSelect || Tool() == tcEraseSelection) {
            trbSelBrushSize->setValue(Popup.FBrushSize);
            trbFeather->setValue(Popup.FFeather);
        } else if (FPresetIndex >= 0 && FPresetIndex <= 15) {
            trbBrushSize->setValue(Popup.FBrushSize);
            FBrushPresets[size_t(FPresetIndex)].Hardness = std::min(Popup.FBrushHardness, 254);
            (Tool() == tcCloneStamp ? trbStampBrushOpacity : trbBrushOpacity)->setValue(Popup.FBrushOpacity);
            SyncBrush();
        }
    };
    FTools->RouteCanvasMouse(
        [this](QMouseEvent& Event) {
            Image1MouseDown(Event.button(), Event.position().toPoint(), Event.modifiers());
        },
        [this](QMouseEvent& Event) { Image1MouseMove(Event.buttons(), Event.position().toPoint()); },
        [this](QMouseEvent& Event) { Image1MouseUp(Event.button(), Event.position().toPoint()); });
}

void TForm1::FeatherAndOutline()
{
    FDocument->FeatherSelection(edtFeather->IntValue());
    FSelectionBorder->CollectEdge(*FDocument->GetSelection());
    DrawSelectionBorder(true);
}

void TForm1::SetSelectMode(bool On)
{
    if (!FDocument)
        return;
    if (On == FSelectMode) {
        // The feather slider moved while the selection was shown as it is: apply it now.
        if (!On && FFeatherPending)
            FeatherAndOutline();
        FFeatherPending = false;
        return;
    }
    FSelectMode = On;
    LogLine(On ? "Enter Select Mode" : "Leave Select Mode");
    FDocument->View.FViewMode = On ? vmTinted : vmWorking;
    if (FStep == wsLoaded || FStep == wsFinal) {
        grpHistory->setEnabled(true);
        grpBrushOption->setVisible(!On);
        grpSelOption->setVisible(On);
        grpEBAdding->setVisible(false);
        FShowSelection = On ? false : chkShowSelection->isChecked();
    }
    FFeatherPending = false;
    RenderView(false);
    if (!On) {
        FeatherAndOutline();
    }
    ArrangeSidePanels();
}

// ---- Keys -----------------------------------------------------------------------------------------

bool TForm1::eventFilter(QObject* Watched, QEvent* Event)
{
    const QEvent::Type type = Event->type();
    if (type == QEvent::ApplicationDeactivate || (Watched == this && type == QEvent::WindowDeactivate)) {
        // Keys released while another window had the focus never reach us: forget the modifiers.
        TToolHost& tools = *FTools;
        if (tools.FAltDown || tools.FCtrlDown || tools.FSpaceDown || tools.FShiftDown) {
            tools.FAltDown = tools.FCtrlDown = tools.FSpaceDown = tools.FShiftDown = false;
            ToolFromButtons();
        }
        return false;
    }
    // A right release anywhere brings back the overlay that the right press put aside.
    if (type == QEvent::MouseButtonRelease && FEyebrowShown &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::RightButton) {
        ZvShape1->show();
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // An open list (a combo box's drop-down) keeps its keys: Escape there only closes the list and must
    // not also drop an eyebrow placement or anything else the window would do with it. The key still
    // travels through the list's own window once the list has closed.
    const auto* receiver = qobject_cast<const QWidget*>(Watched);
    const bool forPopup =
        QApplication::activePopupWidget() || (receiver && receiver->window()->windowType() == Qt::Popup);
    if (!isActiveWindow() || !isEnabled() || QApplication::activeModalWidget() || forPopup)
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
        } else if (FEyebrowMode) {
            FinishEyebrowPlacement(true, false);
        } else if (btnstep->isVisible() && btnstep->isEnabled()) {
            btnstep->click();
        }
        break;
    case Qt::Key_Escape:
        if (FEyebrowMode)
            FinishEyebrowPlacement(false, false);
        break;
    case Qt::Key_Delete:
        if (Tool() != tcNoseLine)
            return false;
        FLineAnchored = false;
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
    if (!FDocument || FTools->FStrokeActive || FDocument->IsHistoryPending())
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
