#include "mainwindow/AdjustCommands.h"

#include "editors/frame/Levels.h"
#include "editors/frame/ParamDialog.h"
#include "mainwindow/AdjustColor.h"
#include "mainwindow/RenamePreset.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/ZoomView.h"

#include "engine/SelectionBorder.h"
#include "engine/core.h"
#include "image/Finally.h"
#include "image/kivSelect.h"

#include <QTimer>
#include <QToolButton>

TAdjustCommands::TAdjustCommands(THost Host) : FHost(std::move(Host))
{
    QWidget* window = FHost.Window;
    // The dialog commands show the busy cursor themselves, only while they prepare and apply.
    const auto bind = [this, window](const char* Name, const char* Caption,
                                     void (TAdjustCommands::*Handler)(), bool Dialog) {
        QObject::connect(FHost.Action(Name), &QAction::triggered, window, [this, Caption, Handler, Dialog] {
            FHost.Command(
                Caption, [&] { (this->*Handler)(); }, Dialog);
        });
    };
    bind("actDesaturate", "Desaturate", &TAdjustCommands::actDesaturateExecute, false);
    bind("actOrigLevel", "Levels", &TAdjustCommands::actOrigLevelExecute, true);
    bind("actLevel", "Levels", &TAdjustCommands::actLevelExecute, true);
    bind("actAdjustColor", "Color Balance", &TAdjustCommands::actAdjustColorExecute, true);
    frmLevels = new TfrmLevels(window);
    frmLevels->FPickCanvas = FHost.Canvas;
    frmLevels->FPickColor = [this](QPoint Point, TColor& Color) { return PickPreviewColor(Point, Color); };
    frmAdjustColor = new TfrmAdjustColor(window, QString::fromStdString(AppFolder() + "colorbalance.cps"),
                                         FHost.NamePrompt);
    FHost.Command(
        "Color Balance Presets", [&] { frmAdjustColor->LoadPresets(); }, false);
    frmAdjustColor->FPickCanvas = FHost.Canvas;
    frmAdjustColor->FPickColor = [this](QPoint Point, TColor& Color) {
        return PickPreviewColor(Point, Color);
    };
    FAdjust = std::make_unique<TAdjustRun>(*window, static_cast<IAdjustHost&>(*this), FHost.PreviewTimer,
                                           FHost.FullSizeTimer);
    QObject::connect(FHost.PreviewTimer, &QTimer::timeout, window, [this] {
        FHost.Command(
            "Preview", [&] { tmrOrigLevelPreviewTimer(); }, true);
    });
    QObject::connect(FHost.FullSizeTimer, &QTimer::timeout, window, [this] {
        FHost.Command(
            "Preview", [&] { tmrLevelPreviewTimer(); }, true);
    });
}

TAdjustCommands::~TAdjustCommands() = default;

// ---- The window's side of the frame's adjustment run ---------------------------------------------

bool TAdjustCommands::Run(const TAdjustCommand& Command)
{
    return FAdjust->Run(Command);
}

bool TAdjustCommands::CanStartAdjust()
{
    if (FHost.RefuseWhileBusy())
        return false;
    FHost.LeaveSelectMode();
    return true;
}

void TAdjustCommands::BeginAdjust(const TAdjustCommand& Run)
{
    TMyFilter& document = *FHost.Document();
    FAdjustSelectedAll = false;
    if (Run.SelectAllWhenEmpty && document.GetSelectionMaskBounds().IsEmpty()) {
        document.SelectAll();
        FAdjustSelectedAll = true;
    }
    if (Run.FullSize) {
        document.BackupLayer(document.FCurrentKind);
    } else {
        if (Run.RepaintFirst)
            FHost.Render(false);
        const QImage& picture = FHost.Canvas->Picture();
        document.CreatePreviewLayer(FHost.View->Zoom(), FHost.View->Origin(),
                                    {0, 0, picture.width(), picture.height()});
        document.BackupLayer(lkPreview);
    }
    // The marching outline would paint over the preview.
    if (!FHost.SelectionShown())
        FHost.OutlineTimer->stop();
}

void TAdjustCommands::RestoreUnadjusted(const TAdjustCommand&)
{
    FHost.Document()->RestoreBackup();
}

void TAdjustCommands::ShowAdjusted(const TAdjustCommand& Run, bool Preview)
{
    if (Run.FullSize) {
        FHost.Render(false);
    } else if (Preview) {
        PaintPreviewLayer();
    } else {
        FHost.Render(false);
        FHost.DrawOutline(false);
    }
}

TUndoRecorder& TAdjustCommands::AdjustRecorder()
{
    return FHost.Document()->History;
}

int32_t TAdjustCommands::AdjustKind()
{
    return FHost.Document()->FCurrentKind;
}

void TAdjustCommands::AdjustApplied(const TAdjustCommand&)
{
    FHost.Document()->FModified = true;
}

void TAdjustCommands::EndAdjust(const TAdjustCommand& Run)
{
    TMyFilter& document = *FHost.Document();
    if (Run.Reblend)
        document.UpdateRetouchPreview(false);
    if (FAdjustSelectedAll)
        document.Deselect();
    FAdjustSelectedAll = false;
    document.FreeBackup();
    document.FreePreviewLayer();
    FHost.Render(false);
    FHost.DrawOutline(false);
    FHost.OutlineTimer->start();
}

void TAdjustCommands::PaintPreviewLayer()
{
    TMyFilter* document = FHost.Document();
    if (!document || !document->FPreview)
        return;
    QImage& picture = FHost.Canvas->Picture();
    // The preview layer is already at the view's zoom and starts at the first visible pixel.
    const TPoint origin = FHost.View->Origin();
    const TPoint corner{std::max(origin.X, 0), std::max(origin.Y, 0)};
    // Its checkerboard is that of its own pixels, whatever a repaint of the document built since.
    document->BuildCheckerPattern(100);
    document->PaintDocument(picture, nullptr, 100, corner, {0, 0, picture.width(), picture.height()}, false,
                            false, vmPreview, true);
    FHost.Canvas->update();
}

void TAdjustCommands::tmrOrigLevelPreviewTimer()
{
    FAdjust->Poll(false);
}

void TAdjustCommands::tmrLevelPreviewTimer()
{
    FAdjust->Poll(true);
}

void TAdjustCommands::AdjustPreviewToggled()
{
    FAdjust->PreviewToggled();
}

bool TAdjustCommands::PickPreviewColor(QPoint CanvasPoint, TColor& Color)
{
    const TAdjustCommand* run = FAdjust->Active();
    TMyFilter* filter = FHost.Document();
    if (!run || !filter)
        return false;
    TMyFilter& document = *filter;
    if (run->FullSize) {
        const TPoint p = FHost.View->ImagePoint(CanvasPoint);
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
    const TPoint origin = FHost.View->Origin();
    const int32_t x = CanvasPoint.x() - std::max(origin.X, 0);
    const int32_t y = CanvasPoint.y() - std::max(origin.Y, 0);
    if (x < 0 || y < 0 || x >= preview->FWidth || y >= preview->FHeight)
        return false;
    Color = document.GetPreviewColorAt(x, y);
    return true;
}

// ---- Levels ---------------------------------------------------------------------------------------

void TAdjustCommands::actOrigLevelExecute()
{
    TAdjustCommand run;
    run.Caption = "Levels";
    run.Dialog = frmLevels;
    run.SelectAllWhenEmpty = true;
    run.RepaintFirst = true;
    run.Prepare = [this] {
        auto& histograms = frmLevels->FHistograms;
        FHost.Document()->LayerHistogram(histograms[0], histograms[1], histograms[2],
                                         FHost.Document()->FCurrentKind);
        return true;
    };
    run.Preview = [this] { FHost.Document()->ApplyLevels(frmLevels->Params(), lkPreview); };
    run.Apply = [this] {
        LogLine("Orig Levels...");
        FHost.Document()->ApplyLevels(frmLevels->Params(), lkWorking);
    };
    run.Finish = [this] { frmLevels->ResetLevels(); };
    Run(run);
}

void TAdjustCommands::actLevelExecute()
{
    TAdjustCommand run;
    run.Caption = "Levels";
    run.Dialog = frmLevels;
    run.FullSize = true;
    run.Prepare = [this] {
        auto& histograms = frmLevels->FHistograms;
        FHost.Document()->LayerHistogram(histograms[0], histograms[1], histograms[2],
                                         FHost.Document()->FCurrentKind);
        return true;
    };
    // The current layer is its own preview here: each pass starts again from the kept copy.
    run.Preview = [this] { FHost.Document()->ApplyLevels(frmLevels->Params(), lkWorking); };
    run.Apply = [this] {
        LogLine("Levels...");
        FHost.Document()->ApplyLevels(frmLevels->Params(), lkWorking);
    };
    run.Finish = [this] { frmLevels->ResetLevels(); };
    Run(run);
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

void TAdjustCommands::actAdjustColorExecute()
{
    TAdjustCommand run;
    run.Caption = "Color Balance";
    run.Dialog = frmAdjustColor;
    run.SelectAllWhenEmpty = true;
    run.Preview = [this] { ApplyColorBalanceDialog(*FHost.Document(), *frmAdjustColor, lkPreview); };
    run.Apply = [this] {
        LogLine("Adjust color...");
        ApplyColorBalanceDialog(*FHost.Document(), *frmAdjustColor, lkWorking);
    };
    run.Finish = [this] { frmAdjustColor->ResetBalance(); };
    Run(run);
}

// ---- Commands without a dialog --------------------------------------------------------------------

void TAdjustCommands::actDesaturateExecute()
{
    if (FHost.RefuseWhileBusy())
        return;
    FHost.LeaveSelectMode();
    TMyFilter& document = *FHost.Document();
    // The step is recorded on the layer the engine greys.
    const TLayerKind kind = document.FCurrentKind;
    const bool selectAll = document.GetSelectionMaskBounds().IsEmpty();
    if (selectAll)
        document.SelectAll();
    const TFinally restore([&] {
        if (selectAll)
            document.Deselect();
        FHost.Render(false);
        FHost.DrawOutline(false);
    });
    TUndoStep step(document.History, kind);
    LogLine("Desaturate...");
    document.Desaturate(lkWorking);
    step.Commit("Desaturate", hbkColor);
    document.FModified = true;
}
