// The selection commands of the menus and the select mode, in which the selection is shown tinted and
// the selection brushes paint it.
#include "mainwindow/dlgMain.h"

#include "engine/SelectionBorder.h"
#include "engine/UndoRecorder.h"
#include "engine/core.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QToolButton>

// Opens one undo step of kind lkSelection around the command and commits it under Caption only if
// nothing throws; a thrown error skips the Commit and its message is shown. The selection's
// outline is collected and drawn again only outside select mode, where the selection is not shown
// tinted.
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
}

void TForm1::actSelectAllExecute()
{
    RunSelectionCommand(tcSelectAll, "Select All");
}

void TForm1::actDeselectExecute()
{
    RunSelectionCommand(tcDeselect, "Deselect");
}

// Unlike Select All and Deselect, this toggle runs outside any undo step. A thrown error returns
// before the tool or the view is touched.
void TForm1::ActReselectExecute()
{
    if (RefuseWhileBusy())
        return;
    ToolFromButtons();
    try {
        DoCommand(tcReselect, 0, 0);
    } catch (const std::exception& error) {
        ShowMessage(this, TMessageKind::Error, QString::fromUtf8(error.what()));
        return;
    }
    // In select mode the hand button is checked, and the ToolFromButtons that follows makes the
    // hand the current tool.
    if (FSelectMode) {
        ReleaseToolButtons();
        ToolButton("btnHand")->setChecked(true);
    }
    ToolFromButtons();
    // The outline is collected in both modes, so the border matches the reselected coverage.
    FSelectionBorder->CollectEdge(*FDocument->GetSelection());
    RenderView(false);
    DrawSelectionBorder(true);
    UpdateSelectionActions();
}

// With no document neither branch runs and the action keeps its state. An active selection enables
// Deselect only at wsLoaded or wsFinal; at other steps it keeps what SetStep gave it.
void TForm1::UpdateSelectionActions()
{
    // Nothing to deselect is nothing to offer.
    if (FDocument && !FDocument->GetSelection()->FActive)
        Action("actDeselect")->setEnabled(false);
    else if (FDocument && (FStep == wsLoaded || FStep == wsFinal))
        Action("actDeselect")->setEnabled(true);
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
    // Asking for the mode already in force changes nothing but the feather left pending from
    // outside select mode.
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
        FEyebrows->Group()->setVisible(false);
        FShowSelection = On ? false : chkShowSelection->isChecked();
    }
    FFeatherPending = false;
    RenderView(false);
    // The feather and outline are applied after the render, once the view has left the tinted
    // mode.
    if (!On) {
        FeatherAndOutline();
    }
    ArrangeSidePanels();
}
