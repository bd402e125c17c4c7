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

namespace
{

// Each tool action presses its button; the tool then follows from the pressed buttons.
struct TToolAction {
    const char* Action;
    const char* Button;
    TToolCode Code;
};

const TToolAction ToolActions[] = {
    {"actSelect", "btnSelect", tcSelect},
    {"actESelect", "btnESelect", tcEraseSelection},
    {"actFill", "btnFillSelect", tcFillSelection},
    {"actBrush", "btnBrush", tcBrush},
    {"actHBrush", "btnHBrush", tcHistoryBrush},
    {"actEyeDrop", "btnEyedrop", tcEyedropper},
    {"actLine", "btnLine", tcNoseLine},
    {"actStamp", "btnStamp", tcCloneStamp},
    {"actZoom", "btnZoom", tcZoomIn},
    {"actHand", "btnHand", tcHand},
    {"actColorBrush", "btnColorBrush", tcColorBrush},
    {"actDodge", "btnDodge", tcDodge},
    {"actBurn", "btnBurn", tcBurn},
    {"ActSatDesat", "btnSatDesat", tcSponge},
    {"actHealBrush", "btnHealBrush", tcHeal},
    {"actReprocess", "btnReprocess", tcReretouch},
    {"ActBrush2", "btnBrush2", tcPencil},
};

bool IsBrushCircleTool(TToolCode Code)
{
    switch (Code) {
    case tcSelect:
    case tcEraseSelection:
    case tcBrush:
    case tcHistoryBrush:
    case tcReretouch:
    case tcColorBrush:
    case tcDodge:
    case tcBurn:
    case tcSponge:
    case tcPencil:
        return true;
    default:
        return false;
    }
}

bool IsLayerStrokeTool(TToolCode Code)
{
    switch (Code) {
    case tcBrush:
    case tcHistoryBrush:
    case tcColorBrush:
    case tcDodge:
    case tcBurn:
    case tcSponge:
    case tcPencil:
        return true;
    default:
        return false;
    }
}

bool IsUnset(const TPoint& P)
{
    return P.X == TForm1::UnsetCoordinate && P.Y == TForm1::UnsetCoordinate;
}

} // namespace

bool TForm1::ToolIsBuilt(TToolCode Code)
{
    switch (Code) {
    case tcSelect:
    case tcEraseSelection:
    case tcBrush:
    case tcHistoryBrush:
    case tcEyedropper:
    case tcZoomIn:
    case tcZoomOut:
    case tcHand:
    case tcFillSelection:
    case tcNoseLine:
    case tcCloneStamp:
    case tcStampSource:
    case tcColorBrush:
    case tcDodge:
    case tcBurn:
    case tcSponge:
    case tcHeal:
    case tcHealSource:
    case tcReretouch:
    case tcPencil:
        return true;
    default:
        return false;
    }
}

const char* TForm1::StrokeCaption(TToolCode Code)
{
    switch (Code) {
    case tcSelect:
        return "Select Tool";
    case tcEraseSelection:
        return "Erase Selection Tool";
    case tcFillSelection:
        return "Fill Selection Tool";
    case tcBrush:
        return "Brush Tool";
    case tcHistoryBrush:
        return "History Brush Tool";
    case tcColorBrush:
        return "Color Brush Tool";
    case tcDodge:
        return "Dodge Tool";
    case tcBurn:
        return "Burn Tool";
    case tcSponge:
        return "Sponge Tool";
    case tcPencil:
        return "Pencil";
    case tcCloneStamp:
        return "Stamp Tool";
    case tcHeal:
        return "Repair Brush";
    case tcReretouch:
        return "Retouch";
    default:
        return "";
    }
}

void TForm1::ConnectToolActions()
{
    for (const TToolAction& row : ToolActions) {
        QToolButton* button = ToolButton(row.Button);
        QAction* action = Action(row.Action);
        button->setIcon(ToolIcon(row.Button));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(24, 24));
        // The button shows its action's caption as its tooltip, in whatever language is chosen.
        const bool needsSource = row.Code == tcCloneStamp || row.Code == tcHeal;
        connect(action, &QAction::changed, button, [button, action, needsSource] {
            button->setToolTip(needsSource ? SourcePointToolTip(action->text()) : action->text());
        });
        if (!ToolIsBuilt(row.Code))
            continue;
        const TToolCode code = row.Code;
        connect(action, &QAction::triggered, this, [this, button, code] {
            Command(
                "Tool",
                [&] {
                    // A pending placement is applied or dropped first; Cancel keeps it and the tool.
                    if (!FinishEyebrowPlacement(true, true))
                        return;
                    ReleaseToolButtons();
                    button->setChecked(true);
                    switch (code) {
                    case tcSelect:
                    case tcEraseSelection:
                        grpSelOption->setEnabled(true);
                        break;
                    case tcFillSelection:
                        grpSelOption->setEnabled(false);
                        break;
                    case tcNoseLine:
                        FLineAnchored = false;
                        break;
                    case tcCloneStamp:
                        FStampAligned = false;
                        FStampSource = {UnsetCoordinate, UnsetCoordinate};
                        break;
                    case tcHeal:
                        FHealAligned = false;
                        FHealSource = {UnsetCoordinate, UnsetCoordinate};
                        break;
                    default:
                        break;
                    }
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
    if (FStrokeActive || FDocument->IsHistoryPending()) {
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
    frmBrushOptions = new TfrmBrushOptions(this);
    auto* poll = new QTimer(this);
    poll->setObjectName("tmrBrushOptionsPoll");
    poll->setInterval(200);
    FTimers.insert("tmrBrushOptionsPoll", poll);
    connect(poll, &QTimer::timeout, this, [this] {
        Command(
            "Brush Options", [&] { PollBrushPopup(); }, true);
    });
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

// ---- Strokes --------------------------------------------------------------------------------------

void TForm1::Image1MouseDown(Qt::MouseButton Button, QPoint Position, Qt::KeyboardModifiers Modifiers)
{
    if (!FDocument)
        return;
    if (Button == Qt::RightButton) {
        // The overlay steps aside while the right button is held, to show the picture beneath.
        if (FEyebrowShown)
            ZvShape1->hide();
        OpenBrushPopup(Position);
        return;
    }
    if (Button != Qt::LeftButton || FStrokeActive)
        return;
    if (FTool == tcHand) {
        HandPress(Position);
        return;
    }
    if (FTool == tcEyebrow) {
        if (FEyebrowShown)
            EyebrowDragPress(Position);
        else if (!FDocument->IsHistoryPending())
            DoCommand(tcEyebrow, DocumentPoint(Position).X, DocumentPoint(Position).Y);
        return;
    }
    // A step still pending belongs to another command; a stroke may not mix into it.
    if (FDocument->IsHistoryPending()) {
        StatusBar->showMessage("Another command is still running.", 3000);
        return;
    }
    const TPoint p = DocumentPoint(Position);
    if ((FTool == tcCloneStamp || FTool == tcHeal) && IsSourcePointClick(Modifiers)) {
        DoCommand(FTool == tcCloneStamp ? tcStampSource : tcHealSource, p.X, p.Y);
        return;
    }
    FStrokeActive = true;
    FStrokeKind.reset();
    try {
        switch (FTool) {
        case tcSelect:
        case tcEraseSelection:
        case tcFillSelection:
            FStrokeKind = lkSelection;
            break;
        case tcReretouch:
            FStrokeKind = lkRetouchDetail;
            break;
        case tcCloneStamp:
        case tcHeal: {
            const bool stamp = FTool == tcCloneStamp;
            const TPoint source = stamp ? FStampSource : FHealSource;
            if (IsUnset(source)) {
                ShowMessage(this, TMessageKind::Information, Caption(SourcePointMissingMessage));
                return;
            }
            bool& aligned = stamp ? FStampAligned : FHealAligned;
            TPoint& offset = stamp ? FStampOffset : FHealOffset;
            const bool keepAligned = (stamp ? chkStampAlign : chkHealAlign)->isChecked();
            if (!keepAligned || !aligned) {
                offset = {p.X - source.X, p.Y - source.Y};
                aligned = keepAligned;
            }
            (stamp ? FStampStroke : FHealStroke) = true;
            FStrokeKind = FDocument->FCurrentKind;
            break;
        }
        default:
            if (IsLayerStrokeTool(FTool))
                FStrokeKind = FDocument->FCurrentKind;
            break;
        }
        if (FStrokeKind)
            FStrokeStep = std::make_unique<TUndoStep>(FDocument->History, *FStrokeKind);
        UpdateCirCursor();
        DoCommand(FTool, p.X, p.Y);
    } catch (const std::exception& error) {
        AbandonStroke(error);
    }
}

void TForm1::Image1MouseMove(Qt::MouseButtons Buttons, QPoint Position)
{
    FMousePos = Position;
    if (!FDocument)
        return;
    if (FTool == tcHand) {
        HandMove(Position);
        return;
    }
    const double brushRadius = edtBrushSize->IntValue() / 2;
    const double selectionRadius = edtSelBrushSize->IntValue() / 2;
    double spacing = 0;
    switch (FTool) {
    case tcSelect:
    case tcEraseSelection:
        spacing = selectionRadius * 0.1;
        break;
    case tcBrush:
    case tcCloneStamp:
    case tcReretouch:
    case tcHeal:
    case tcPencil:
        spacing = brushRadius * 0.1;
        break;
    case tcHistoryBrush:
    case tcDodge:
    case tcBurn:
        spacing = brushRadius * 0.1 * 2;
        break;
    case tcSponge:
        spacing = brushRadius * 0.1 * 4;
        break;
    case tcColorBrush:
        spacing = brushRadius < 60 ? brushRadius * 0.1 * 0.7
                                   : (brushRadius > 149 ? brushRadius * 0.4 : brushRadius * 0.1);
        break;
    case tcEyedropper:
        spacing = 5;
        break;
    default:
        break;
    }
    const bool left = Buttons & Qt::LeftButton;
    bool dispatch = false;
    if (IsBrushCircleTool(FTool) || FTool == tcCloneStamp || FTool == tcHeal) {
        UpdateCirCursor();
        dispatch = left && FStrokeActive;
        if (FTool == tcCloneStamp)
            dispatch = dispatch && FStampStroke;
        if (FTool == tcHeal)
            dispatch = dispatch && FHealStroke;
    } else if (FTool == tcEyedropper) {
        dispatch = left && FStrokeActive;
    } else if (FTool == tcPreviewPick) {
        if (left && FStrokeActive) {
            const TPoint p = DocumentPoint(Position);
            try {
                DoCommand(12, p.X, p.Y);
            } catch (const std::exception& error) {
                AbandonStroke(error);
            }
        }
        return;
    } else if (FTool == tcNoseLine) {
        UpdateCirCursor();
        return;
    } else if (FTool == tcEyebrow) {
        if (!FEyebrowShown)
            updateLine();
        else if (left && FStrokeActive)
            EyebrowDragMove(Position);
        return;
    }
    if (!dispatch)
        return;
    const TPoint p = DocumentPoint(Position);
    // The last point starts out unset at -2147483647: the distance is taken in 64 bits and squared in
    // double, so the first move of a stroke never wraps around.
    const double dx = double(int64_t(p.X) - FLastCommandPoint.X);
    const double dy = double(int64_t(p.Y) - FLastCommandPoint.Y);
    if (dx * dx + dy * dy <= spacing * spacing)
        return;
    try {
        DoCommand(FTool, p.X, p.Y);
    } catch (const std::exception& error) {
        AbandonStroke(error);
    }
}

void TForm1::Image1MouseUp(Qt::MouseButton Button, QPoint Position)
{
    if (Button == Qt::RightButton && FEyebrowShown) {
        ZvShape1->show();
    } else if (Button == Qt::LeftButton && FTool == tcHand) {
        HandRelease(Position);
    } else if (Button == Qt::LeftButton && FTool == tcEyebrow) {
        if (FStrokeActive)
            EyebrowDragRelease();
    } else if (Button == Qt::LeftButton && FStrokeActive && FDocument) {
        try {
            const std::string caption = StrokeCaption(FTool);
            switch (FTool) {
            case tcSelect:
            case tcEraseSelection:
            case tcFillSelection:
                FStrokeStep->Commit(caption, hbkSelection);
                break;
            case tcCloneStamp:
                FDocument->ClearStrokeCoverage();
                if (FStampStroke)
                    FStrokeStep->Commit(caption, hbkColor);
                FStampStroke = false;
                StampOrigCursor->setVisible(false);
                break;
            case tcHeal:
                FDocument->ClearStrokeCoverage();
                if (FHealStroke) {
                    // The finish blends with the same opacity as the stamps of the stroke.
                    FDocument->InpaintBrush(0, 0, FHealOffset.X, FHealOffset.Y, trbBrushOpacity->value(),
                                            true);
                    RenderView(true);
                    FStrokeStep->Commit(caption, hbkColor);
                    FDocument->FModified = true;
                }
                FHealStroke = false;
                StampOrigCursor->setVisible(false);
                break;
            case tcReretouch:
                FinishReretouchStroke();
                break;
            default:
                if (IsLayerStrokeTool(FTool)) {
                    FDocument->ClearStrokeCoverage();
                    FStrokeStep->Commit(caption, hbkColor);
                } else if (FStrokeStep) {
                    FStrokeStep->Cancel();
                } else if (FTool == tcPreviewPick) {
                    UpdateRetouchPreviewBox();
                }
                break;
            }
            FStrokeKind.reset();
            FStrokeStep.reset();
            FillHistoryList();
        } catch (const std::exception& error) {
            AbandonStroke(error);
        }
    }
    if (Button == Qt::LeftButton)
        FStrokeActive = false;
    if (FToolChangePending)
        ToolFromButtons();
}

void TForm1::AbandonStroke(const std::exception& Error)
{
    const QString what = QString::fromUtf8(Error.what());
    // The stroke's layer goes back to how it was before the press, and its step closes unrecorded.
    FStrokeStep.reset();
    if (FDocument) {
        try {
            FDocument->ClearStrokeCoverage();
        } catch (const std::exception&) {
        }
    }
    FStrokeActive = false;
    FStampStroke = false;
    FHealStroke = false;
    FStrokeKind.reset();
    FillHistoryList();
    RenderView(false);
    ShowMessage(this, TMessageKind::Error, QString("The stroke could not be finished: %1").arg(what));
}

// ---- The dispatcher -------------------------------------------------------------------------------

void TForm1::DoCommand(int32_t Code, int32_t X, int32_t Y)
{
    FLastCommandPoint = {X, Y};
    QElapsedTimer timer;
    timer.start();
    const auto log = [&](const char* Pattern) { LogLine(QString::asprintf(Pattern, X, Y).toStdString()); };
    const bool inside =
        FDocument && X >= 0 && Y >= 0 && X < FDocument->GetWidth() && Y < FDocument->GetHeight();
    const auto stamped = [&](bool Modifies) {
        RenderView(true);
        if (Modifies)
            FDocument->FModified = true;
    };
    switch (Code) {
    case 0:
        log("Select at (%d,%d)");
        FDocument->SelectAt(X, Y);
        RenderView(true);
        break;
    case 1:
        log("ESelect at (%d,%d)");
        FDocument->EraseSelectionAt(X, Y);
        RenderView(true);
        break;
    case 2:
    case 40:
        log("Brush at (%d,%d)");
        FDocument->BrushAt(X, Y);
        stamped(true);
        break;
    case 3:
        log("HBrush at (%d,%d)");
        FDocument->HistoryBrushAt(X, Y);
        stamped(true);
        break;
    case 13:
        log("Lines...");
        NoseLineClick(X, Y);
        break;
    case 41:
        if (!FEyebrowShown)
            EyebrowBaseLineClick(X, Y);
        break;
    case 15:
        if (!IsUnset(FStampSource)) {
            FDocument->CloneStampAt(X, Y, FStampOffset.X, FStampOffset.Y);
            stamped(true);
        }
        break;
    case 20:
        log("Brush at (%d,%d)");
        if (chkMultiplyColor->isChecked())
            FDocument->MultiplyColorBrushAt(X, Y);
        else if (chkAutoColorBrush->isChecked() && cmbColorPreset->currentIndex() == 0)
            FDocument->AutoColorBrushAt(X, Y);
        else
            FDocument->ColorBrushAt(X, Y);
        stamped(true);
        break;
    case 24:
    case 25: {
        log(Code == 24 ? "Dodge at (%d,%d)" : "Burn at (%d,%d)");
        const TToneRange range = TToneRange(std::clamp(CmbLightZone->currentIndex(), 0, 2) + 1);
        if (Code == 24)
            FDocument->DodgeAt(X, Y, range);
        else
            FDocument->BurnAt(X, Y, range);
        stamped(true);
        break;
    }
    case 27:
        log("Sat/DeSat at (%d,%d)");
        if (CmbSatDeSat->currentIndex() == 1)
            FDocument->SaturateAt(X, Y);
        else
            FDocument->DesaturateAt(X, Y);
        stamped(true);
        break;
    case 35:
        if (!IsUnset(FHealSource)) {
            FDocument->InpaintBrush(X, Y, FHealOffset.X, FHealOffset.Y, trbBrushOpacity->value(), false);
            stamped(true);
        }
        break;
    case 4:
        log("Eyedrop at (%d,%d)");
        if (inside) {
            const TColor color = FDocument->GetColorAt(X, Y);
            const QColor picked(GetRValue(color), GetGValue(color), GetBValue(color));
            Shape1->setProperty("color", picked);
            Shape1->setStyleSheet(QString("background-color: %1").arg(picked.name()));
            SyncBrush();
        }
        break;
    case 8:
        log("Fill Select at (%d,%d)");
        FDocument->FillSelectAt(X, Y);
        RenderView(true);
        break;
    case 9:
        LogLine("Select All");
        FDocument->SelectAll();
        FShowSelection = chkShowSelection->isChecked();
        RenderView(false);
        break;
    case 10:
        LogLine("Deselect");
        FDocument->Deselect();
        RenderView(false);
        break;
    case 31:
        LogLine("reselect");
        FDocument->ToggleSelectionActive();
        RenderView(false);
        break;
    case 5:
    case 6: {
        log(Code == 5 ? "ZoomIn at (%d,%d)" : "ZoomOut at (%d,%d)");
        if (!inside)
            break;
        const int32_t zoom = NextZoomStep(Zoom(), Code == 5);
        SetZoom(zoom, Round(X * double(zoom) / 100), Round(Y * double(zoom) / 100));
        break;
    }
    case 7:
        log("Hand at (%d,%d)");
        break;
    case 16:
        FStampAligned = false;
        FStampSource = {X, Y};
        break;
    case 17:
        // The brush mask changes nothing of the picture until the stroke's area is retouched again.
        FDocument->ReprocessBrushAt(X, Y);
        RenderView(true);
        break;
    case 36:
        FHealAligned = false;
        FHealSource = {X, Y};
        break;
    case 12:
        PickRetouchPreview(X, Y);
        break;
    case 23:
    case 28:
        RenderView(false);
        if (FDocument)
            FDocument->FModified = true;
        break;
    default:
        break;
    }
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
    FStrokeActive = false;
    UpdateCirCursor();
}

// ---- Brush circle and select mode -----------------------------------------------------------------

void TForm1::UpdateCirCursor()
{
    updateLine();
    int32_t diameter = 0;
    switch (FTool) {
    case tcSelect:
    case tcEraseSelection:
        diameter = edtSelBrushSize->IntValue();
        break;
    case tcReretouch:
        diameter = edtBrushSize->IntValue();
        break;
    case tcBrush:
    case tcHistoryBrush:
    case tcNoseLine:
    case tcCloneStamp:
    case tcColorBrush:
    case tcDodge:
    case tcBurn:
    case tcSponge:
    case tcHeal:
    case tcPencil:
        diameter = Round(edtBrushSize->IntValue() * 0.6);
        break;
    default:
        CirCursor->setVisible(false);
        StampOrigCursor->setVisible(false);
        return;
    }
    const int32_t d = std::max(Round(double(diameter) * Zoom() / 100), 1);
    const bool overCanvas = Image1->rect().contains(FMousePos) && FDocument;
    Image1->setCursor(d > 8 && overCanvas ? QCursor(Qt::BlankCursor) : QCursor(Qt::CrossCursor));
    const bool show = d > 8 && overCanvas;
    CirCursor->setGeometry(Image1->x() + FMousePos.x() - d / 2, Image1->y() + FMousePos.y() - d / 2, d, d);
    CirCursor->setVisible(show);
    if (show)
        CirCursor->raise();
    const bool sourceShown = (FTool == tcCloneStamp && FStampStroke) || (FTool == tcHeal && FHealStroke);
    if (sourceShown) {
        const TPoint offset = FTool == tcCloneStamp ? FStampOffset : FHealOffset;
        StampOrigCursor->setGeometry(CirCursor->geometry().translated(
            -Round(offset.X * double(Zoom()) / 100), -Round(offset.Y * double(Zoom()) / 100)));
        StampOrigCursor->raise();
    }
    StampOrigCursor->setVisible(sourceShown && show);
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
        if (FAltDown || FCtrlDown || FSpaceDown || FShiftDown) {
            FAltDown = FCtrlDown = FSpaceDown = FShiftDown = false;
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
    auto* key = static_cast<QKeyEvent*>(Event);
    if (key->isAutoRepeat() && (key->key() == Qt::Key_Space || key->key() == Qt::Key_Alt ||
                                key->key() == Qt::Key_Control || key->key() == Qt::Key_Shift))
        return true;
    // Typing into an edit keeps its keys; the modifiers are still followed.
    const bool typing = qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr;
    if (type == QEvent::KeyPress) {
        const bool modifier =
            key->key() == Qt::Key_Alt || key->key() == Qt::Key_Control || key->key() == Qt::Key_Shift;
        if (typing && !modifier && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        bool handled = false;
        Command(
            "Keyboard", [&] { handled = keyDownProcess(key->key()); }, true);
        return handled && !modifier;
    }
    bool handled = false;
    Command(
        "Keyboard", [&] { handled = keyUpProcess(key->key()); }, true);
    return handled && key->key() == Qt::Key_Space && !typing;
}

bool TForm1::keyDownProcess(int Key)
{
    bool handled = true;
    switch (Key) {
    case Qt::Key_Space:
        FSpaceDown = true;
        break;
    case Qt::Key_Alt:
        FAltDown = true;
        break;
    case Qt::Key_Control:
        FCtrlDown = true;
        break;
    case Qt::Key_Shift:
        FShiftDown = true;
        break;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight: {
        const bool up = Key == Qt::Key_BracketRight;
        switch (FTool) {
        case tcSelect:
        case tcEraseSelection:
            trbSelBrushSize->setValue(NextBrushSizeStep(trbSelBrushSize->value(), up));
            break;
        case tcBrush:
        case tcHistoryBrush:
        case tcNoseLine:
        case tcCloneStamp:
        case tcStampSource:
        case tcReretouch:
        case tcColorBrush:
        case tcDodge:
        case tcBurn:
        case tcSponge:
        case tcHeal:
        case tcHealSource:
        case tcPencil:
            trbBrushSize->setValue(NextBrushSizeStep(trbBrushSize->value(), up));
            break;
        default:
            handled = !up;
            break;
        }
        break;
    }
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
        if (FTool == tcNoseLine) {
            FLineAnchored = false;
            RzLine1->setVisible(false);
        } else {
            handled = false;
        }
        break;
    default:
        handled = false;
        break;
    }
    if (handled) {
        Edit2->setText(QString::number(Key));
        ToolFromButtons();
    }
    return handled;
}

bool TForm1::keyUpProcess(int Key)
{
    switch (Key) {
    case Qt::Key_Space:
        FSpaceDown = false;
        break;
    case Qt::Key_Alt:
        FAltDown = false;
        break;
    case Qt::Key_Control:
        FCtrlDown = false;
        break;
    case Qt::Key_Shift:
        FShiftDown = false;
        break;
    default:
        return false;
    }
    ToolFromButtons();
    return true;
}

// ---- Brush options popup -------------------------------------------------------------------------

int32_t TForm1::BrushPopupLayoutForTool(TToolCode Tool)
{
    switch (Tool) {
    case tcSelect:
    case tcEraseSelection:
        return 2;
    case tcBrush:
    case tcHistoryBrush:
    case tcCloneStamp:
    case tcColorBrush:
    case tcDodge:
    case tcBurn:
    case tcSponge:
    case tcPencil:
        return 1;
    case tcNoseLine:
        return 0;
    case tcReretouch:
        return 3;
    case tcHeal:
        return 4;
    default:
        return -1;
    }
}

void TForm1::OpenBrushPopup(QPoint Position)
{
    QTimer* poll = FTimers.value("tmrBrushOptionsPoll");
    poll->stop();
    if (frmBrushOptions->isVisible()) {
        frmBrushOptions->hide();
        frmBrushOptions->FClosed = true;
        return;
    }
    const TBrushPopupLayout layout = BrushPopupLayoutForTool(FTool);
    if (layout < 0 || FPresetIndex < 0 || FPresetIndex > 15)
        return;
    const TBrushSetting& slot = FBrushPresets[size_t(FPresetIndex)];
    frmBrushOptions->SetBrushSize(slot.Size);
    if (layout == 2) {
        frmBrushOptions->SetFeather(trbFeather->value());
    } else {
        frmBrushOptions->SetBrushOpacity(slot.Opacity);
        frmBrushOptions->SetBrushHardness(slot.Hardness);
    }
    // At the press, but raised so that it never reaches below the view.
    const QPoint panel = pnImage->mapToGlobal(QPoint(0, 0));
    const QPoint press = Image1->mapTo(pnImage, Position);
    frmBrushOptions->ShowForTool(layout);
    const int height = frmBrushOptions->frameGeometry().height();
    int top = panel.y() + press.y();
    if (press.y() > pnImage->height() - height)
        top = panel.y() + pnImage->height() - height;
    frmBrushOptions->move(panel.x() + press.x(), top);
    poll->start();
}

void TForm1::PollBrushPopup()
{
    TfrmBrushOptions& popup = *frmBrushOptions;
    if (popup.isVisible() && popup.FChanged) {
        popup.FChanged = false;
        if (FTool == tcSelect || FTool == tcEraseSelection) {
            trbSelBrushSize->setValue(popup.FBrushSize);
            trbFeather->setValue(popup.FFeather);
        } else if (FPresetIndex >= 0 && FPresetIndex <= 15) {
            trbBrushSize->setValue(popup.FBrushSize);
            FBrushPresets[size_t(FPresetIndex)].Hardness = std::min(popup.FBrushHardness, 254);
            (FTool == tcCloneStamp ? trbStampBrushOpacity : trbBrushOpacity)->setValue(popup.FBrushOpacity);
            SyncBrush();
        }
    }
    if (popup.isVisible() && popup.FMouseOver) {
        popup.FMouseOver = false;
        CirCursor->setVisible(false);
    }
    if (!popup.isVisible() || popup.FClosed) {
        popup.hide();
        popup.FClosed = true;
        FTimers.value("tmrBrushOptionsPoll")->stop();
    }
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
    if (!FDocument || FStrokeActive || FDocument->IsHistoryPending())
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
