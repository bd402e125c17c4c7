// The main window's adjustment commands: the shared run of a dialog with a live preview of the visible
// area, one undo step on OK and the untouched document on Cancel, and the commands that use it.
#include "editors/frame/Levels.h"
#include "editors/frame/ParamDialog.h"
#include "mainwindow/AdjustColor.h"
#include "mainwindow/RenamePreset.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"

#include "engine/SelectionBorder.h"
#include "engine/core.h"
#include "image/Finally.h"
#include "image/kivSelect.h"

#include <QTimer>
#include <QToolButton>

void TForm1::ConnectAdjustCommands()
{
    // The dialog commands show the busy cursor themselves, only while they prepare and apply.
    const auto bind = [this](const char* Name, const char* Caption, void (TForm1::*Handler)(), bool Dialog) {
        connect(Action(Name), &QAction::triggered, this, [this, Caption, Handler, Dialog] {
            Command(
                Caption, [&] { (this->*Handler)(); }, Dialog);
        });
    };
    bind("actDesaturate", "Desaturate", &TForm1::actDesaturateExecute, false);
    bind("actOrigLevel", "Levels", &TForm1::actOrigLevelExecute, true);
    bind("actLevel", "Levels", &TForm1::actLevelExecute, true);
    bind("actAdjustColor", "Color Balance", &TForm1::actAdjustColorExecute, true);
    frmLevels = new TfrmLevels(this);
    frmLevels->FPickCanvas = Image1;
    frmLevels->FPickColor = [this](QPoint Point, TColor& Color) { return PickPreviewColor(Point, Color); };
    frmAdjustColor = new TfrmAdjustColor(this, QString::fromStdString(AppFolder() + "colorbalance.cps"),
                                         FColorPresets->NamePrompt());
    Command("Color Balance Presets", [&] { frmAdjustColor->LoadPresets(); });
    frmAdjustColor->FPickCanvas = Image1;
    frmAdjustColor->FPickColor = [this](QPoint Point, TColor& Color) {
        return PickPreviewColor(Point, Color);
    };
    FAdjust =
        std::make_unique<TAdjustRun>(*this, static_cast<IAdjustHost&>(*this),
                                     FTimers.value("tmrOrigLevelPreview"), FTimers.value("tmrLevelPreview"));
    connect(FTimers.value("tmrOrigLevelPreview"), &QTimer::timeout, this, [this] {
        Command(
            "Preview", [&] { tmrOrigLevelPreviewTimer(); }, true);
    });
    connect(FTimers.value("tmrLevelPreview"), &QTimer::timeout, this, [this] {
        Command(
            "Preview", [&] { tmrLevelPreviewTimer(); }, true);
    });
}

void TForm1::LeaveSelectModeForDialog()
{
    if (!FSelectMode)
        return;
    SetSelectMode(false);
    ReleaseToolButtons();
    ToolButton("btnHand")->setChecked(true);
    ToolFromButtons();
}

// ---- The window's side of the frame's adjustment run ---------------------------------------------

bool TForm1::RunAdjustCommand(const TAdjustCommand& Run)
{
    return FAdjust->Run(Run);
}

bool TForm1::CanStartAdjust()
{
    if (RefuseWhileBusy())
        return false;
    LeaveSelectModeForDialog();
    return true;
}

void TForm1::BeginAdjust(const TAdjustCommand& Run)
{
    TMyFilter& document = *FDocument;
    FAdjustSelectedAll = false;
    if (Run.SelectAllWhenEmpty && document.GetSelectionMaskBounds().IsEmpty()) {
        document.SelectAll();
        FAdjustSelectedAll = true;
    }
    if (Run.FullSize) {
        document.BackupLayer(document.FCurrentKind);
    } else {
        if (Run.RepaintFirst)
            RenderView(false);
        const QImage& picture = Image1->Picture();
        document.CreatePreviewLayer(Zoom(), ViewOrigin(), {0, 0, picture.width(), picture.height()});
        document.BackupLayer(lkPreview);
    }
    // The marching outline would paint over the preview.
    if (!FShowSelection)
        FTimers.value("tmrUpdateImage")->stop();
}

void TForm1::RestoreUnadjusted(const TAdjustCommand&)
{
    FDocument->RestoreBackup();
}

void TForm1::ShowAdjusted(const TAdjustCommand& Run, bool Preview)
{
    if (Run.FullSize) {
        RenderView(false);
    } else if (Preview) {
        PaintPreviewLayer();
    } else {
        RenderView(false);
        DrawSelectionBorder(false);
    }
}

TUndoRecorder& TForm1::AdjustRecorder()
{
    return FDocument->History;
}

int32_t TForm1::AdjustKind()
{
    return FDocument->FCurrentKind;
}

void TForm1::AdjustApplied(const TAdjustCommand&)
{
    FDocument->FModified = true;
}

void TForm1::EndAdjust(const TAdjustCommand& Run)
{
    TMyFilter& document = *FDocument;
    if (Run.Reblend)
        document.UpdateRetouchPreview(false);
    if (FAdjustSelectedAll)
        document.Deselect();
    FAdjustSelectedAll = false;
    document.FreeBackup();
    document.FreePreviewLayer();
    RenderView(false);
    DrawSelectionBorder(false);
    FTimers.value("tmrUpdateImage")->start();
}

void TForm1::RenderAdjustPreview()
{
    FAdjust->RenderPreview();
}

void TForm1::PaintPreviewLayer()
{
    if (!FDocument || !FDocument->FPreview)
        return;
    QImage& picture = Image1->Picture();
    // The preview layer is already at the view's zoom and starts at the first visible pixel.
    const TPoint corner{std::max(ViewOrigin().X, 0), std::max(ViewOrigin().Y, 0)};
    // Its checkerboard is that of its own pixels, whatever a repaint of the document built since.
    FDocument->BuildCheckerPattern(100);
    FDocument->PaintDocument(picture, nullptr, 100, corner, {0, 0, picture.width(), picture.height()}, false,
                             false, vmPreview, true);
    Image1->update();
}

void TForm1::tmrOrigLevelPreviewTimer()
{
    FAdjust->Poll(false);
}

void TForm1::tmrLevelPreviewTimer()
{
    FAdjust->Poll(true);
}

void TForm1::AdjustPreviewToggled()
{
    FAdjust->PreviewToggled();
}

bool TForm1::PickPreviewColor(QPoint CanvasPoint, TColor& Color)
{
    const TAdjustCommand* run = FAdjust->Active();
    if (!run || !FDocument)
        return false;
    TMyFilter& document = *FDocument;
    if (run->FullSize) {
        const TPoint p = DocumentPoint(CanvasPoint);
        if (p.X < 0 || p.Y < 0 || p.X >= document.GetWidth() || p.Y >= document.GetHeight())
            return false;
        // The layer holds the preview; the colour is read from it as it was before.
        document.RestoreBackup();
        Color = document.GetColorAt(p.X, p.Y);
        run->Preview();
        return true;
    }
    const TKIVLayer* preview = document.FPreview.get();
    if (!preview)
        return false;
    const int32_t x = CanvasPoint.x() - std::max(ViewOrigin().X, 0);
    const int32_t y = CanvasPoint.y() - std::max(ViewOrigin().Y, 0);
    if (x < 0 || y < 0 || x >= preview->FWidth || y >= preview->FHeight)
        return false;
    Color = document.GetPreviewColorAt(x, y);
    return true;
}

// ---- Levels ---------------------------------------------------------------------------------------

void TForm1::actOrigLevelExecute()
{
    TAdjustCommand run;
    run.Caption = "Levels";
    run.Dialog = frmLevels;
    run.SelectAllWhenEmpty = true;
    run.RepaintFirst = true;
    run.Prepare = [this] {
        auto& histograms = frmLevels->FHistograms;
        FDocument->LayerHistogram(histograms[0], histograms[1], histograms[2], FDocument->FCurrentKind);
        return true;
    };
    run.Preview = [this] { FDocument->ApplyLevels(frmLevels->Params(), lkPreview); };
    run.Apply = [this] {
        LogLine("Orig Levels...");
        FDocument->ApplyLevels(frmLevels->Params(), lkWorking);
    };
    run.Finish = [this] { frmLevels->ResetLevels(); };
    RunAdjustCommand(run);
}

void TForm1::actLevelExecute()
{
    TAdjustCommand run;
    run.Caption = "Levels";
    run.Dialog = frmLevels;
    run.FullSize = true;
    run.Prepare = [this] {
        auto& histograms = frmLevels->FHistograms;
        FDocument->LayerHistogram(histograms[0], histograms[1], histograms[2], FDocument->FCurrentKind);
        return true;
    };
    // The current layer is its own preview here: each pass starts again from the kept copy.
    run.Preview = [this] { FDocument->ApplyLevels(frmLevels->Params(), lkWorking); };
    run.Apply = [this] {
        LogLine("Levels...");
        FDocument->ApplyLevels(frmLevels->Params(), lkWorking);
    };
    run.Finish = [this] { frmLevels->ResetLevels(); };
    RunAdjustCommand(run);
}

// ---- Colour balance -------------------------------------------------------------------------------

namespace
{

// The balance, then the contrast as a levels pass, on Kind.
void ApplyColorBalanceDialog(TMyFilter& Document, const TfrmAdjustColor& Dialog, TLayerKind Kind)
{
    Document.ApplyColorBalance(Dialog.Params(), Kind);
    if (const std::optional<TLevelsParams> contrast = Dialog.ContrastPass())
        Document.ApplyLevels(*contrast, Kind);
}

} // namespace

void TForm1::actAdjustColorExecute()
{
    TAdjustCommand run;
    run.Caption = "Color Balance";
    run.Dialog = frmAdjustColor;
    run.SelectAllWhenEmpty = true;
    run.Preview = [this] { ApplyColorBalanceDialog(*FDocument, *frmAdjustColor, lkPreview); };
    run.Apply = [this] {
        LogLine("Adjust color...");
        ApplyColorBalanceDialog(*FDocument, *frmAdjustColor, lkWorking);
    };
    run.Finish = [this] { frmAdjustColor->ResetBalance(); };
    RunAdjustCommand(run);
}

// ---- Commands without a dialog --------------------------------------------------------------------

void TForm1::actDesaturateExecute()
{
    if (RefuseWhileBusy())
        return;
    LeaveSelectModeForDialog();
    TMyFilter& document = *FDocument;
    // The step is recorded on the layer the engine greys.
    const TLayerKind kind = document.FCurrentKind;
    const bool selectAll = document.GetSelectionMaskBounds().IsEmpty();
    if (selectAll)
        document.SelectAll();
    const TFinally restore([&] {
        if (selectAll)
            document.Deselect();
        RenderView(false);
        DrawSelectionBorder(false);
    });
    TUndoStep step(document.History, kind);
    LogLine("Desaturate...");
    document.Desaturate(lkWorking);
    step.Commit("Desaturate", hbkColor);
    document.FModified = true;
}
