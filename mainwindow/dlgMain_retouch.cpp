// The main window's side of the retouch workflow: what the workflow reaches of it.
#include "mainwindow/ReprocessDialog.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/ZoomView.h"

#include "engine/SelectionBorder.h"
#include "engine/core.h"

#include <QAction>
#include <QCheckBox>
#include <QToolButton>

// The workflow reaches the window only through this host. The window's fields and controls are
// read whenever a callback runs, not copied into the host. Document can return null when no
// document is open.
void TForm1::CreateRetouchWorkflow()
{
    TRetouchWorkflow::THost host;
    host.Window = this;
    host.Document = [this] { return FDocument.get(); };
    host.Command = [this](const char* Caption, const std::function<void()>& Work, bool Quiet) {
        Command(Caption, Work, Quiet);
    };
    host.Action = [this](const char* Name) { return Action(Name); };
    host.Step = [this] { return FStep; };
    host.SetStep = [this](TWorkflowStep Step) { SetStep(Step); };
    host.RefuseWhileBusy = [this] { return RefuseWhileBusy(); };
    host.SelectMode = [this] { return FSelectMode; };
    host.SetSelectMode = [this](bool On) { SetSelectMode(On); };
    host.ShowSelectionAsBoxSays = [this] { FShowSelection = chkShowSelection->isChecked(); };
    host.HideSelectionTint = [this] { FShowSelection = false; };
    host.SelectionShown = [this] { return FShowSelection; };
    // The selection is feathered by the value in the feather box, and its edge is then collected
    // from the changed selection. The border is drawn after the view has been rendered.
    host.ShowFeatheredSelection = [this] {
        FDocument->FeatherSelection(edtFeather->IntValue());
        FSelectionBorder->CollectEdge(*FDocument->GetSelection());
        RenderView(false);
        DrawSelectionBorder(true);
    };
    host.FeatherApplied = [this] { FFeatherPending = false; };
    host.FeatherBox = edtFeather;
    host.FeatherBoxLeft = [this] { edtFeatherExit(); };
    host.FeatherSlider = trbFeather;
    host.CollectOutline = [this] { FSelectionBorder->CollectEdge(*FDocument->GetSelection()); };
    host.DrawOutline = [this] { DrawSelectionBorder(true); };
    host.Render = [this](bool UpdateRectOnly) { RenderView(UpdateRectOnly); };
    host.ApplyZoomText = [this] { ApplyZoomText(); };
    host.SyncBrush = [this] { SyncBrush(); };
    host.UpdateCirCursor = [this] { UpdateCirCursor(); };
    host.PickButton = ToolButton("btnPreviewPick");
    host.ReleaseToolButtons = [this] { ReleaseToolButtons(); };
    host.ToolFromButtons = [this] { ToolFromButtons(); };
    // The dialog is created in ConnectPreferences, so the grain is passed on only once the dialog
    // exists. It becomes the maximum that FinishReretouchStroke would otherwise take from the side
    // panel's grain.
    host.GrainBuilt = [this](double Grain) {
        if (frmReprocess)
            frmReprocess->SetMaximum(Grain);
    };
    host.Zoom = [this] { return Zoom(); };
    // This takes the middle of the displayed picture in view pixels, for example (400, 300) for an
    // 800×600 view, and maps it to document coordinates.
    host.ViewMiddle = [this] {
        const QImage& view = Image1->Picture();
        return DocumentPoint(QPoint(view.width() / 2, view.height() / 2));
    };
    FRetouch = std::make_unique<TRetouchWorkflow>(std::move(host));
}
