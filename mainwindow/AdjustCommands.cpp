/*
 * Builds the main window's adjustment and filter commands from a table of rows and runs them. The
 * constructor links each row's action to its handler through the host's Command. Most dialog
 * commands fill a TAdjustCommand with Prepare, Preview, Apply and Finish callbacks and hand it to
 * TAdjustRun. TAdjustRun then calls back this class's IAdjustHost methods in order:
 * CanStartAdjust, BeginAdjust, RestoreUnadjusted and ShowAdjusted for each preview pass,
 * AdjustApplied, and EndAdjust. FAdjustSelectedAll carries state from BeginAdjust to EndAdjust.
 * Desaturate and the vignette skip TAdjustRun and open their own undo step, and CreateFilters must
 * have run before any filter command dereferences its dialog.
 */
#include "mainwindow/AdjustCommands.h"

#include "editors/frame/Levels.h"
#include "editors/frame/ParamDialog.h"
#include "editors/frame/frmHueSat.h"
#include "mainwindow/AdjustColor.h"
#include "mainwindow/RenamePreset.h"
#include "mainwindow/frmFloatPic.h"
#include "mainwindow/frmMedian.h"
#include "mainwindow/frmSepia.h"
#include "mainwindow/frmShadowHighlight.h"
#include "mainwindow/frmSoftBlur.h"
#include "mainwindow/frmUnsharp.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/ZoomView.h"

#include "engine/SelectionBorder.h"
#include "engine/core.h"
#include "files/StoredItems.h"
#include "image/Finally.h"
#include "image/kivSelect.h"

#include <QCheckBox>
#include <QTimer>
#include <QToolButton>

namespace
{

// Steps "DEDE" means disabled at step 0, enabled at step 1, disabled at step 2 and enabled at step
// 3. The empty hint leaves this action with no tool tip of its own, and Quiet true lets the dialog
// show the busy cursor itself.
const TAdjustRow OrigLevelsRow = {"actOrigLevel",
                                  "Ctrl+Shift+L",
                                  {"ระดับแสง...", "Levels..."},
                                  {},
                                  {"ระดับแสง", "Levels"},
                                  "DEDE",
                                  TAdjustMenu::AdjustmentsTop,
                                  true,
                                  &TAdjustCommands::actOrigLevelExecute};
// The working layer's levels of the retouch step, reached from the step's levels button.
const TAdjustRow WorkingLevelsRow = {"actLevel",
                                     nullptr,
                                     {"ระดับแสง...", "Levels..."},
                                     {"ระดับแสง", "Levels"},
                                     {"ระดับแสง", "Levels"},
                                     "DDED",
                                     TAdjustMenu::None,
                                     true,
                                     &TAdjustCommands::actLevelExecute};
// Unlike most rows, colour balance carries a tool tip of its own.
const TAdjustRow ColorBalanceRow = {"actAdjustColor",
                                    nullptr,
                                    {"สมดุลสี...", "Color Balance..."},
                                    {"สมดุลสี", "Color Balance"},
                                    {"สมดุลสี", "Color Balance"},
                                    "DEDE",
                                    TAdjustMenu::AdjustmentsColor,
                                    true,
                                    &TAdjustCommands::actAdjustColorExecute};
const TAdjustRow HueSatRow = {"actHueSat",
                              nullptr,
                              {"สีสันและความสด...", "Hue/Saturation..."},
                              {},
                              {"สีสันและความสด", "Hue/Saturation"},
                              "DEDE",
                              TAdjustMenu::AdjustmentsColor,
                              true,
                              &TAdjustCommands::actHueSatExecute};
// Quiet is false because this command has no dialog, so the host shows the busy cursor for the
// whole command.
const TAdjustRow DesaturateRow = {"actDesaturate",
                                  nullptr,
                                  {"ลดสี", "Desaturate"},
                                  {"ลดสี", "Desaturate"},
                                  {"ลดสี", "Desaturate"},
                                  "DEDE",
                                  TAdjustMenu::AdjustmentsColor,
                                  false,
                                  &TAdjustCommands::actDesaturateExecute};
const TAdjustRow ShadowHighlightRow = {"actShadowHighlight",
                                       nullptr,
                                       {"เงาและส่วนสว่าง...", "Shadow/Highlight..."},
                                       {},
                                       {"เงาและส่วนสว่าง", "Shadow/Highlight"},
                                       "DEDE",
                                       TAdjustMenu::AdjustmentsColor,
                                       true,
                                       &TAdjustCommands::actShadowHighlightExecute};
const TAdjustRow SepiaRow = {"actSepia",
                             nullptr,
                             {"โทนซีเปีย...", "Sepia Toning..."},
                             {},
                             {"โทนซีเปีย", "Sepia Toning"},
                             "DEDE",
                             TAdjustMenu::AdjustmentsColor,
                             true,
                             &TAdjustCommands::actSepiaExecute};
const TAdjustRow MedianRow = {"actMedian",
                              nullptr,
                              {"ลบฝุ่นและรอยขีด...", "Dust and Scratches..."},
                              {},
                              {"ลบฝุ่นและรอยขีด", "Dust and Scratches"},
                              "DEDE",
                              TAdjustMenu::AdjustmentsColor,
                              true,
                              &TAdjustCommands::actMedianExecute};
// The action keeps the name actFloatPic while its captions name the vignette filter.
const TAdjustRow VignetteRow = {"actFloatPic",
                                nullptr,
                                {"ขอบภาพจาง...", "Vignette Filter..."},
                                {},
                                {"ขอบภาพจาง", "Vignette Filter"},
                                "DEDE",
                                TAdjustMenu::AdjustmentsLower,
                                true,
                                &TAdjustCommands::actFloatPicExecute};
const TAdjustRow SoftBlurRow = {"actSoftBlur",
                                nullptr,
                                {"ทำภาพนุ่ม...", "Soften Filter..."},
                                {},
                                {"ทำภาพนุ่ม", "Soften Filter"},
                                "DEDE",
                                TAdjustMenu::Filters,
                                true,
                                &TAdjustCommands::actSoftBlurExecute};
const TAdjustRow UnsharpRow = {"actUnsharp",
                               nullptr,
                               {"เพิ่มความคม...", "Unsharp Mask..."},
                               {},
                               {"เพิ่มความคม", "Unsharp Mask"},
                               "DEDE",
                               TAdjustMenu::Filters,
                               true,
                               &TAdjustCommands::actUnsharpExecute};

// Within each menu group the rows stand in this order, and the constructor connects each of the 11
// actions from this array.
const TAdjustRow* const Adjustments[] = {&OrigLevelsRow, &WorkingLevelsRow,   &ColorBalanceRow, &HueSatRow,
                                         &DesaturateRow, &ShadowHighlightRow, &SepiaRow,        &MedianRow,
                                         &VignetteRow,   &SoftBlurRow,        &UnsharpRow};

// The kind of the layer the view shows, so that the vignette's step records the layer it writes.
TLayerKind KindOfLayer(const TMyFilter& Document, const TKIVLayer* Layer)
{
    // The current layer is tested first, so a current layer that is also the original reports
    // FCurrentKind. Any layer that is neither current nor original counts as working.
    if (Layer == Document.FCurrent)
        return Document.FCurrentKind;
    if (Layer == Document.FOriginal.get())
        return lkOriginal;
    return lkWorking;
}

} // namespace

// Returns a view over the static array, so the rows live for the whole program and nothing is
// copied.
std::span<const TAdjustRow* const> AdjustRows()
{
    return Adjustments;
}

// Each lambda captures the row pointer by value; the row is static, so the pointer stays valid as
// long as the connection. Step[1] names the host command.
TAdjustCommands::TAdjustCommands(THost Host) : FHost(std::move(Host))
{
    QWidget* window = FHost.Window;
    for (const TAdjustRow* row : AdjustRows())
        QObject::connect(FHost.Action(row->Action), &QAction::triggered, window, [this, row] {
            FHost.Command(
                row->Step[1], [&] { (this->*row->Run)(); }, row->Quiet);
        });
    // The levels dialog is made here, unlike the filter dialogs that CreateFilters makes.
    frmLevels = new TfrmLevels(window);
    frmLevels->FPickCanvas = FHost.Canvas;
    // An eyedropper click in the dialog reads its colour through PickPreviewColor, which answers
    // false outside the picture.
    frmLevels->FPickColor = [this](QPoint Point, TColor& Color) { return PickPreviewColor(Point, Color); };
    // The presets are the operator's where the program keeps its data; the shipped ones until then.
    frmAdjustColor =
        new TfrmAdjustColor(window, QString::fromStdString(ProgramDataFolder() + "colorbalance.cps"),
                            FHost.NamePrompt, QString::fromStdString(AppFolder() + "colorbalance.cps"));
    // Loading is wrapped as a host command with a busy cursor, so the presets are in place before
    // the dialog first opens.
    FHost.Command(
        "Color Balance Presets", [&] { frmAdjustColor->LoadPresets(); }, false);
    frmAdjustColor->FPickCanvas = FHost.Canvas;
    frmAdjustColor->FPickColor = [this](QPoint Point, TColor& Color) {
        return PickPreviewColor(Point, Color);
    };
    // IAdjustHost is a private base, and the cast is allowed only here inside the class. The run
    // keeps both poll timers so it can drive either kind of preview.
    FAdjust = std::make_unique<TAdjustRun>(*window, static_cast<IAdjustHost&>(*this), FHost.PreviewTimer,
                                           FHost.FullSizeTimer);
    // The preview-area timer polls with false; the full-size timer below polls with true. Both run
    // quietly under the name "Preview".
    QObject::connect(FHost.PreviewTimer, &QTimer::timeout, window, [this] {
        FHost.Command(
            "Preview", [&] { tmrOrigLevelPreviewTimer(); }, true);
    });
    QObject::connect(FHost.FullSizeTimer, &QTimer::timeout, window, [this] {
        FHost.Command(
            "Preview", [&] { tmrLevelPreviewTimer(); }, true);
    });
}

// Defined here, where TAdjustRun is complete, so the unique_ptr can destroy it.
TAdjustCommands::~TAdjustCommands() = default;

// ---- The window's side of the frame's adjustment run ---------------------------------------------

bool TAdjustCommands::Run(const TAdjustCommand& Command)
{
    return FAdjust->Run(Command);
}

// When the host is busy this refuses and changes nothing; otherwise it leaves selection mode
// before the run begins.
bool TAdjustCommands::CanStartAdjust()
{
    if (FHost.RefuseWhileBusy())
        return false;
    FHost.LeaveSelectMode();
    return true;
}

// FAdjustSelectedAll is cleared on every start. A selection the operator made therefore survives
// EndAdjust, and only the one made here is dropped.
void TAdjustCommands::BeginAdjust(const TAdjustCommand& Run)
{
    TMyFilter& document = *FHost.Document();
    FAdjustSelectedAll = false;
    // With empty selection bounds, a command that asks for it selects everything, so the whole
    // image is adjusted.
    if (Run.SelectAllWhenEmpty && document.GetSelectionMaskBounds().IsEmpty()) {
        document.SelectAll();
        FAdjustSelectedAll = true;
    }
    // A full-size run keeps a copy of the current layer itself. Any other run builds a preview
    // layer the size of the canvas at the view's zoom and origin and keeps its copy, so each pass
    // restarts from unadjusted pixels.
    if (Run.FullSize) {
        document.BackupLayer(document.FCurrentKind);
    } else {
        // RepaintFirst renders the document before the canvas picture is measured for the preview
        // layer.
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
    // Puts back whichever copy BeginAdjust kept, either the current layer or the preview layer.
    FHost.Document()->RestoreBackup();
}

void TAdjustCommands::ShowAdjusted(const TAdjustCommand& Run, bool Preview)
{
    // A full-size run has adjusted the document itself, so a plain render shows it. A preview pass
    // paints only the preview layer, and otherwise the document and its outline are redrawn.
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
    // Undo steps of dialog runs go to the document's own history.
    return FHost.Document()->History;
}

int32_t TAdjustCommands::AdjustKind()
{
    return FHost.Document()->FCurrentKind;
}

void TAdjustCommands::AdjustApplied(const TAdjustCommand&)
{
    // The document counts as modified only once a run is applied, never after a cancel.
    FHost.Document()->FModified = true;
}

void TAdjustCommands::EndAdjust(const TAdjustCommand& Run)
{
    TMyFilter& document = *FHost.Document();
    // The reblend runs before deselecting and freeing the copies; commands that set Reblend false
    // skip it.
    if (Run.Reblend)
        document.UpdateRetouchPreview(false);
    if (FAdjustSelectedAll)
        document.Deselect();
    FAdjustSelectedAll = false;
    // Both the kept copy and the preview layer are freed, so the next run starts clean. The
    // outline timer restarts whether or not BeginAdjust stopped it.
    document.FreeBackup();
    document.FreePreviewLayer();
    FHost.Render(false);
    FHost.DrawOutline(false);
    FHost.OutlineTimer->start();
}

void TAdjustCommands::PaintPreviewLayer()
{
    TMyFilter* document = FHost.Document();
    // Returns quietly when no document or preview layer exists, such as after the run ended.
    if (!document || !document->FPreview)
        return;
    QImage& picture = FHost.Canvas->Picture();
    // The preview layer is already at the view's zoom and starts at the first visible pixel.
    const TPoint origin = FHost.View->Origin();
    // Negative origin parts clamp to zero. For example, origin (-40, 25) gives corner (0, 25).
    const TPoint corner{std::max(origin.X, 0), std::max(origin.Y, 0)};
    // Its checkerboard is that of its own pixels, whatever a repaint of the document built since.
    document->BuildCheckerPattern(100);
    // It is painted at 100 because its pixels are already at the view's zoom, and vmPreview draws
    // the preview layer.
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
    // With no open run or no document, no colour is picked.
    const TAdjustCommand* run = FAdjust->Active();
    TMyFilter* filter = FHost.Document();
    if (!run || !filter)
        return false;
    TMyFilter& document = *filter;
    if (run->FullSize) {
        // A full-size run maps the point to image pixels and refuses any point outside the
        // document's width and height.
        const TPoint p = FHost.View->ImagePoint(CanvasPoint);
        if (p.X < 0 || p.Y < 0 || p.X >= document.GetWidth() || p.Y >= document.GetHeight())
            return false;
        // The layer holds the preview; the colour is read from it as it was before.
        document.RestoreBackup();
        Color = document.GetColorAt(p.X, p.Y);
        // The preview pass runs again over the restored layer, so the view keeps showing the
        // adjustment after the read.
        run->Preview();
        return true;
    }
    const TKIVLayer* preview = document.FPreview.get();
    if (!preview)
        return false;
    const TPoint origin = FHost.View->Origin();
    // The point becomes relative to the preview layer's corner, computed as in PaintPreviewLayer.
    // For example, point (150, 80) with origin (-40, 25) gives (150, 55).
    const int32_t x = CanvasPoint.x() - std::max(origin.X, 0);
    const int32_t y = CanvasPoint.y() - std::max(origin.Y, 0);
    if (x < 0 || y < 0 || x >= preview->FWidth || y >= preview->FHeight)
        return false;
    Color = document.GetPreviewColorAt(x, y);
    return true;
}

// ---- Levels ---------------------------------------------------------------------------------------

// What both levels commands share: the dialog, its histograms of the current layer, and its reset.
TAdjustCommand TAdjustCommands::LevelsCommand()
{
    // Both levels commands take the caption of OrigLevelsRow.
    TAdjustCommand run;
    run.Caption = OrigLevelsRow.Step[1];
    run.Dialog = frmLevels;
    // Fills the dialog's three histograms from the current layer before it opens; this Prepare
    // always answers true.
    run.Prepare = [this] {
        auto& histograms = frmLevels->FHistograms;
        FHost.Document()->LayerHistogram(histograms[0], histograms[1], histograms[2],
                                         FHost.Document()->FCurrentKind);
        return true;
    };
    run.Finish = [this] { frmLevels->ResetLevels(); };
    return run;
}

void TAdjustCommands::actOrigLevelExecute()
{
    // The preview pass works on the small preview layer, while Apply writes the working layer.
    TAdjustCommand run = LevelsCommand();
    run.SelectAllWhenEmpty = true;
    run.RepaintFirst = true;
    run.Preview = [this] { FHost.Document()->ApplyLevels(frmLevels->Params(), lkPreview); };
    run.Apply = [this] {
        LogLine("Orig Levels...");
        FHost.Document()->ApplyLevels(frmLevels->Params(), lkWorking);
    };
    Run(run);
}

void TAdjustCommands::actLevelExecute()
{
    // Nothing is auto-selected here, so an empty selection stays empty. Preview and Apply write
    // the same layer with the same parameters.
    TAdjustCommand run = LevelsCommand();
    run.FullSize = true;
    // The current layer is its own preview here: each pass starts again from the kept copy.
    run.Preview = [this] { FHost.Document()->ApplyLevels(frmLevels->Params(), lkWorking); };
    run.Apply = [this] {
        LogLine("Levels...");
        FHost.Document()->ApplyLevels(frmLevels->Params(), lkWorking);
    };
    Run(run);
}

// ---- Colour balance -------------------------------------------------------------------------------

namespace
{

// The balance, then the contrast as a levels pass, on Kind.
void ApplyColorBalanceDialog(TMyFilter& Document, const TfrmAdjustColor& Dialog, TLayerKind Kind)
{
    // Preview and Apply both use this one helper, so the contrast pass always follows the balance
    // and the preview matches the result.
    Document.ApplyColorBalance(Dialog.Params(), Kind);
    if (const std::optional<TLevelsParams> contrast = Dialog.ContrastPass())
        Document.ApplyLevels(*contrast, Kind);
}

} // namespace

void TAdjustCommands::actAdjustColorExecute()
{
    TAdjustCommand run;
    // Colour balance does not set RepaintFirst, so its preview layer is sized from the canvas as
    // last drawn.
    run.Caption = ColorBalanceRow.Step[1];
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
    // Desaturate has no dialog, so it checks for a busy host and leaves select mode itself instead
    // of going through TAdjustRun.
    if (FHost.RefuseWhileBusy())
        return;
    FHost.LeaveSelectMode();
    TMyFilter& document = *FHost.Document();
    // The step is recorded on the layer the engine greys.
    const TLayerKind kind = document.FCurrentKind;
    const bool selectAll = document.GetSelectionMaskBounds().IsEmpty();
    if (selectAll)
        document.SelectAll();
    // This runs on every exit, exceptions included, and deselects only a selection made just
    // above. It is declared before the step, so the step is destroyed first and the repaint comes
    // after it.
    const TFinally restore([&] {
        if (selectAll)
            document.Deselect();
        FHost.Render(false);
        FHost.DrawOutline(false);
    });
    TUndoStep step(document.History, kind);
    LogLine("Desaturate...");
    document.Desaturate(lkWorking);
    step.Commit(DesaturateRow.Step[1], hbkColor);
    // The document is marked modified only after the step is committed.
    document.FModified = true;
}

// ---- Filters ------------------------------------------------------------------------------------

void TAdjustCommands::CreateFilters()
{
    // Every filter dialog is parented to the window. Until this runs, the filter commands have no
    // dialog to open.
    QWidget* window = FHost.Window;
    frmHueSat = new TfrmHueSat(window);
    frmMedian = new TfrmMedian(window);
    frmSoftBlurs = new TfrmSoftBlurs(window);
    frmUnsharps = new TfrmUnsharps(window);
    frmShadowHighlights = new TfrmShadowHighlights(window);
    frmSepias = new TfrmSepias(window);
    frmFloatpicture = new TFrmFloatpicture(window);
    // A switched Preview box shows the last preview again, or the document without it.
    for (QCheckBox* box : {frmMedian->CBPreview, frmSoftBlurs->CBPreview, frmUnsharps->CBPreview,
                           frmShadowHighlights->CBPreview})
        QObject::connect(box, &QCheckBox::toggled, window, [this] { AdjustPreviewToggled(); });
}

void TAdjustCommands::actHueSatExecute()
{
    TfrmHueSat& dialog = *frmHueSat;
    TAdjustCommand run;
    run.Caption = Caption(HueSatRow.Step);
    run.Dialog = &dialog;
    run.SelectAllWhenEmpty = true;
    // The lambdas hold the dialog by reference, and the dialog lives as long as the window.
    run.Preview = [&] { FHost.Document()->ApplyHueSaturation(dialog.Params(), lkPreview); };
    run.Apply = [&] { FHost.Document()->ApplyHueSaturation(dialog.Params(), lkWorking); };
    Run(run);
}

void TAdjustCommands::actMedianExecute()
{
    TfrmMedian& dialog = *frmMedian;
    TAdjustCommand run;
    run.Caption = Caption(MedianRow.Step);
    run.Dialog = &dialog;
    run.RepaintFirst = true;
    // The radius is in document pixels; the preview is at the view's zoom.
    run.Preview = [&] {
        TMedianParams params = dialog.Params();
        // The radius scales with zoom for the preview only, while Apply keeps the dialog's radius.
        // For example, radius 10 at zoom 50 gives Round(5.0) = 5, and at zoom 200 gives 20.
        params.Radius = Round(params.Radius * FHost.View->Zoom() / 100.0);
        FHost.Document()->ApplyMedian(params, lkPreview);
    };
    // The run asks the dialog's Preview box whether a preview should be shown at all.
    run.ShowsPreview = [&] { return dialog.PreviewOn(); };
    run.Apply = [&] { FHost.Document()->ApplyMedian(dialog.Params(), lkWorking); };
    Run(run);
}

void TAdjustCommands::actSoftBlurExecute()
{
    TfrmSoftBlurs& dialog = *frmSoftBlurs;
    TAdjustCommand run;
    run.Caption = Caption(SoftBlurRow.Step);
    run.Dialog = &dialog;
    run.RepaintFirst = true;
    run.Reblend = false;
    // A proxy and a copy of it are made before the dialog opens. Each preview pass restores the
    // proxy first, so the blurs do not pile up.
    run.Prepare = [this] {
        FHost.Document()->CreateProxy();
        FHost.Document()->BackupProxy();
        return true;
    };
    run.Preview = [&] {
        FHost.Document()->RestoreProxy();
        // The zoom passes as a factor; for example, zoom 25 gives 0.25.
        FHost.Document()->PreviewSoftBlur(dialog.Params(), FHost.View->Zoom() / 100.0);
    };
    run.ShowsPreview = [&] { return dialog.PreviewOn(); };
    run.Apply = [&] { FHost.Document()->ApplySoftBlur(dialog.Params()); };
    // Both the proxy and its copy are released when the run ends.
    run.Finish = [this] {
        FHost.Document()->FreeProxy();
        FHost.Document()->FreeProxyBackup();
    };
    Run(run);
}

void TAdjustCommands::actUnsharpExecute()
{
    TfrmUnsharps& dialog = *frmUnsharps;
    TAdjustCommand run;
    run.Caption = Caption(UnsharpRow.Step);
    run.Dialog = &dialog;
    run.RepaintFirst = true;
    run.Reblend = false;
    // Prepare's answer is whatever CreateUnsharpBuffers returns.
    run.Prepare = [this] { return FHost.Document()->CreateUnsharpBuffers(); };
    // Only a new radius blurs again; an amount alone reuses the kept blur.
    run.Preview = [&] {
        FHost.Document()->PreviewUnsharpMask(dialog.Params(), dialog.FRadiusChanged,
                                             FHost.View->Zoom() / 100.0);
        // PreviewShown follows each pass, after FRadiusChanged has been read for it.
        dialog.PreviewShown();
    };
    run.ShowsPreview = [&] { return dialog.PreviewOn(); };
    // Apply works at factor 1.0, full document scale, where the preview used the view's zoom.
    run.Apply = [&] { FHost.Document()->ApplyUnsharpMask(dialog.Params(), lkWorking, 1.0); };
    run.Finish = [this] { FHost.Document()->FreeUnsharpBuffers(); };
    Run(run);
}

void TAdjustCommands::actShadowHighlightExecute()
{
    TfrmShadowHighlights& dialog = *frmShadowHighlights;
    TAdjustCommand run;
    run.Caption = Caption(ShadowHighlightRow.Step);
    run.Dialog = &dialog;
    run.RepaintFirst = true;
    run.Reblend = false;
    run.Prepare = [this] { return FHost.Document()->CreateShadowHighlightBuffers(); };
    run.Preview = [&] {
        FHost.Document()->PreviewShadowHighlight(dialog.Params(), FHost.View->Zoom() / 100.0,
                                                 dialog.FRecompute);
        dialog.PreviewShown();
    };
    run.ShowsPreview = [&] { return dialog.PreviewOn(); };
    run.Apply = [&] { FHost.Document()->ApplyShadowHighlight(dialog.Params(), 1.0, lkWorking); };
    // The buffers made in Prepare are freed when the run ends.
    run.Finish = [this] { FHost.Document()->FreeShadowHighlightBuffers(); };
    Run(run);
}

void TAdjustCommands::actSepiaExecute()
{
    TfrmSepias& dialog = *frmSepias;
    TAdjustCommand run;
    run.Caption = Caption(SepiaRow.Step);
    run.Dialog = &dialog;
    run.RepaintFirst = true;
    run.Reblend = false;
    // Sepia previews on the preview layer and applies to the working layer, with no Prepare or
    // Finish.
    run.Preview = [&] { FHost.Document()->ApplySepia(dialog.Params(), lkPreview); };
    run.Apply = [&] { FHost.Document()->ApplySepia(dialog.Params(), lkWorking); };
    Run(run);
}

void TAdjustCommands::actFloatPicExecute()
{
    // The vignette runs its own modal window and undo step instead of TAdjustRun.
    if (FHost.RefuseWhileBusy())
        return;
    FHost.LeaveSelectMode();
    TMyFilter& document = *FHost.Document();
    const int32_t w = document.GetWidth(), h = document.GetHeight();
    // The window works on a flattened picture of the document, without the checkerboard under it.
    QImage picture(w, h, QImage::Format_RGB32);
    {
        const TBusyCursor busy;
        // The checkerboard is switched off for the flattened paint, then rebuilt at the view's
        // zoom on both the normal and the exception path.
        document.BuildCheckerPattern(-1);
        try {
            document.PaintDocument(picture, nullptr, 100, {0, 0}, {0, 0, w, h}, false, false, vmWorking,
                                   false);
        } catch (...) {
            document.BuildCheckerPattern(FHost.View->Zoom());
            throw;
        }
        document.BuildCheckerPattern(FHost.View->Zoom());
    }
    TFrmFloatpicture& window = *frmFloatpicture;
    // The window holds a pointer to this local picture. TRelease is declared after the picture, so
    // it is destroyed first and releases the pointer on every exit, including cancel and
    // exceptions.
    window.SetSourcePicture(&picture);
    struct TRelease {
        TFrmFloatpicture& Window;
        ~TRelease() { Window.ReleaseSourcePicture(); }
    } release{window};
    window.setWindowState(Qt::WindowMaximized);
    // A window not accepted returns with the document unchanged.
    if (RunModalDialog(window) != QDialog::Accepted)
        return;

    const TBusyCursor busy;
    // For example, w = 4000 and h = 3000 give 12000 + 750 + 1000 = 13750 progress units.
    ProgressSetTotal(4 * h + h / 4 + w / 4);
    // The vignette is written to the displayed layer, and KindOfLayer gives the undo step that
    // layer's kind.
    TKIVLayer* layer = document.GetDisplayLayer();
    const TLayerKind kind = KindOfLayer(document, layer);
    try {
        TUndoStep step(document.History, kind);
        window.ApplyVignetteToLayer(*layer);
        document.MarkRectChanged({0, 0, w, h});
        step.Commit(Caption(VignetteRow.Step), hbkColor);
    } catch (...) {
        // On failure the view is repainted and the exception passes on; ProgressFinish and
        // FModified are then not reached.
        FHost.Render(false);
        throw;
    }
    FHost.Render(false);
    ProgressFinish();
    document.FModified = true;
}
