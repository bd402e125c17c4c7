// The main window's filter commands: hue/saturation, dust removal, soft blur, unsharp mask,
// shadow/highlight and sepia through the shared adjustment run, and the oval vignette with its window.
#include "editors/frame/frmHueSat.h"
#include "mainwindow/dlgMain.h"
#include "mainwindow/frmFloatPic.h"
#include "mainwindow/frmMedian.h"
#include "mainwindow/frmSepia.h"
#include "mainwindow/frmShadowHighlight.h"
#include "mainwindow/frmSoftBlur.h"
#include "mainwindow/frmUnsharp.h"

#include "engine/core.h"
#include "platform/widgets/WindowKit.h"

#include <QCheckBox>

namespace
{

namespace FilterCaptions
{
// Each pair holds the two language forms of a dialog and step caption, and Caption picks the one
// in use.
constexpr TCaptionPair HueSat = {"สีสันและความสด", "Hue/Saturation"};
constexpr TCaptionPair Median = {"ลบฝุ่นและรอยขีด", "Dust and Scratches"};
constexpr TCaptionPair SoftBlur = {"ทำภาพนุ่ม", "Soften Filter"};
constexpr TCaptionPair Unsharp = {"เพิ่มความคม", "Unsharp Mask"};
constexpr TCaptionPair ShadowHighlight = {"เงาและส่วนสว่าง", "Shadow/Highlight"};
constexpr TCaptionPair Sepia = {"โทนซีเปีย", "Sepia Toning"};
constexpr TCaptionPair Vignette = {"ขอบภาพจาง", "Vignette Filter"};
} // namespace FilterCaptions

// The kind of the layer the view shows, so that the vignette's step records the layer it writes.
TLayerKind KindOfLayer(const TMyFilter& Document, const TKIVLayer* Layer)
{
    // The displayed layer keeps the document's current kind; the original maps to lkOriginal, and
    // any other layer, null included, counts as lkWorking.
    if (Layer == Document.FCurrent)
        return Document.FCurrentKind;
    if (Layer == Document.FOriginal.get())
        return lkOriginal;
    return lkWorking;
}

} // namespace

void TForm1::ConnectFilterCommands()
{
    // The dialogs are made once, owned by the window, and reused by every run of their command.
    frmHueSat = new TfrmHueSat(this);
    frmMedian = new TfrmMedian(this);
    frmSoftBlurs = new TfrmSoftBlurs(this);
    frmUnsharps = new TfrmUnsharps(this);
    frmShadowHighlights = new TfrmShadowHighlights(this);
    frmSepias = new TfrmSepias(this);
    frmFloatpicture = new TFrmFloatpicture(this);
    // A switched Preview box shows the last preview again, or the document without it.
    const auto followPreviewBox = [this](QCheckBox* Box, bool* Toggled) {
        connect(Box, &QCheckBox::toggled, this, [this, Toggled] {
            *Toggled = false;
            FAdjustments->AdjustPreviewToggled();
        });
    };
    // Only these four dialogs are wired; hue/saturation and sepia have no box handled here.
    followPreviewBox(frmMedian->CBPreview, &frmMedian->FPreviewToggled);
    followPreviewBox(frmSoftBlurs->CBPreview, &frmSoftBlurs->FPreviewToggled);
    followPreviewBox(frmUnsharps->CBPreview, &frmUnsharps->FPreviewToggled);
    followPreviewBox(frmShadowHighlights->CBPreview, &frmShadowHighlights->FPreviewToggled);

    const auto bind = [this](const char* Name, const char* Caption, void (TForm1::*Handler)()) {
        // The handler is a member pointer, called on this inside the command.
        connect(Action(Name), &QAction::triggered, this, [this, Caption, Handler] {
            // The commands show the busy cursor themselves, only while they prepare and apply.
            Command(
                Caption, [&] { (this->*Handler)(); }, true);
        });
    };
    bind("actHueSat", "Hue/Saturation", &TForm1::actHueSatExecute);
    bind("actMedian", "Dust and Scratches", &TForm1::actMedianExecute);
    bind("actSoftBlur", "Soften Filter", &TForm1::actSoftBlurExecute);
    bind("actUnsharp", "Unsharp Mask", &TForm1::actUnsharpExecute);
    bind("actShadowHighlight", "Shadow/Highlight", &TForm1::actShadowHighlightExecute);
    bind("actSepia", "Sepia Toning", &TForm1::actSepiaExecute);
    bind("actFloatPic", "Vignette Filter", &TForm1::actFloatPicExecute);
}

void TForm1::actHueSatExecute()
{
    TfrmHueSat& dialog = *frmHueSat;
    TAdjustCommand run;
    run.Caption = Caption(FilterCaptions::HueSat);
    run.Dialog = &dialog;
    // Hue/saturation alone asks the run to select everything when the selection is empty.
    run.SelectAllWhenEmpty = true;
    run.Preview = [&] { FDocument->ApplyHueSaturation(dialog.Params(), lkPreview); };
    run.Apply = [&] { FDocument->ApplyHueSaturation(dialog.Params(), lkWorking); };
    FAdjustments->Run(run);
}

void TForm1::actMedianExecute()
{
    TfrmMedian& dialog = *frmMedian;
    TAdjustCommand run;
    run.Caption = Caption(FilterCaptions::Median);
    run.Dialog = &dialog;
    run.RepaintFirst = true;
    // The radius is in document pixels; the preview is at the view's zoom.
    run.Preview = [&] {
        TMedianParams params = dialog.Params();
        // At zoom 50 a radius of 10 previews as 5; at zoom 200 it previews as 20.
        params.Radius = Round(params.Radius * Zoom() / 100.0);
        FDocument->ApplyMedian(params, lkPreview);
    };
    run.ShowsPreview = [&] { return dialog.PreviewOn(); };
    // The applied result uses the dialog's radius unscaled, on the working layer.
    run.Apply = [&] { FDocument->ApplyMedian(dialog.Params(), lkWorking); };
    FAdjustments->Run(run);
}

void TForm1::actSoftBlurExecute()
{
    TfrmSoftBlurs& dialog = *frmSoftBlurs;
    TAdjustCommand run;
    run.Caption = Caption(FilterCaptions::SoftBlur);
    run.Dialog = &dialog;
    run.RepaintFirst = true;
    run.Reblend = false;
    // The proxy is backed up once, and each preview restores it before blurring, so repeated
    // previews do not blur an already blurred proxy. Finish frees both copies.
    run.Prepare = [this] {
        FDocument->CreateProxy();
        FDocument->BackupProxy();
        return true;
    };
    run.Preview = [&] {
        FDocument->RestoreProxy();
        FDocument->PreviewSoftBlur(dialog.Params(), Zoom() / 100.0);
    };
    run.ShowsPreview = [&] { return dialog.PreviewOn(); };
    run.Apply = [&] { FDocument->ApplySoftBlur(dialog.Params()); };
    run.Finish = [this] {
        FDocument->FreeProxy();
        FDocument->FreeProxyBackup();
    };
    FAdjustments->Run(run);
}

void TForm1::actUnsharpExecute()
{
    TfrmUnsharps& dialog = *frmUnsharps;
    TAdjustCommand run;
    run.Caption = Caption(FilterCaptions::Unsharp);
    run.Dialog = &dialog;
    run.RepaintFirst = true;
    run.Reblend = false;
    run.Prepare = [this] { return FDocument->CreateUnsharpBuffers(); };
    // Only a new radius blurs again; an amount alone reuses the kept blur.
    run.Preview = [&] {
        // The dialog's radius-changed flag chooses between a new blur and the kept one, and the
        // dialog is told once the preview is drawn.
        FDocument->PreviewUnsharpMask(dialog.Params(), dialog.FRadiusChanged, Zoom() / 100.0);
        dialog.PreviewShown();
    };
    run.ShowsPreview = [&] { return dialog.PreviewOn(); };
    // Applied at scale 1.0 on the working layer, where the preview used the zoom.
    run.Apply = [&] { FDocument->ApplyUnsharpMask(dialog.Params(), lkWorking, 1.0); };
    run.Finish = [this] { FDocument->FreeUnsharpBuffers(); };
    FAdjustments->Run(run);
}

void TForm1::actShadowHighlightExecute()
{
    TfrmShadowHighlights& dialog = *frmShadowHighlights;
    TAdjustCommand run;
    run.Caption = Caption(FilterCaptions::ShadowHighlight);
    run.Dialog = &dialog;
    run.RepaintFirst = true;
    run.Reblend = false;
    run.Prepare = [this] { return FDocument->CreateShadowHighlightBuffers(); };
    run.Preview = [&] {
        // FRecompute is the dialog's own flag; the dialog is told after each preview.
        FDocument->PreviewShadowHighlight(dialog.Params(), Zoom() / 100.0, dialog.FRecompute);
        dialog.PreviewShown();
    };
    run.ShowsPreview = [&] { return dialog.PreviewOn(); };
    run.Apply = [&] { FDocument->ApplyShadowHighlight(dialog.Params(), 1.0, lkWorking); };
    run.Finish = [this] { FDocument->FreeShadowHighlightBuffers(); };
    FAdjustments->Run(run);
}

void TForm1::actSepiaExecute()
{
    TfrmSepias& dialog = *frmSepias;
    TAdjustCommand run;
    run.Caption = Caption(FilterCaptions::Sepia);
    run.Dialog = &dialog;
    run.RepaintFirst = true;
    run.Reblend = false;
    run.Preview = [&] { FDocument->ApplySepia(dialog.Params(), lkPreview); };
    run.Apply = [&] { FDocument->ApplySepia(dialog.Params(), lkWorking); };
    FAdjustments->Run(run);
}

void TForm1::actFloatPicExecute()
{
    // The vignette does not go through the shared adjustment run: it keeps its own busy check,
    // window and history step.
    if (RefuseWhileBusy())
        return;
    LeaveSelectModeForDialog();
    TMyFilter& document = *FDocument;
    const int32_t w = document.GetWidth(), h = document.GetHeight();
    // The window works on a flattened picture of the document, without the checkerboard under it.
    QImage picture(w, h, QImage::Format_RGB32);
    {
        const TBusyCursor busy;
        // The checker pattern is switched off while the document is flattened, then rebuilt for
        // the current zoom on both the normal and the throwing path, so the view never keeps the
        // switched-off pattern.
        document.BuildCheckerPattern(-1);
        try {
            document.PaintDocument(picture, nullptr, 100, {0, 0}, {0, 0, w, h}, false, false, vmWorking,
                                   false);
        } catch (...) {
            document.BuildCheckerPattern(Zoom());
            throw;
        }
        document.BuildCheckerPattern(Zoom());
    }
    TFrmFloatpicture& window = *frmFloatpicture;
    window.SetSourcePicture(&picture);
    // The window holds a pointer to the local picture; the guard releases it on every exit,
    // including Cancel and a throw.
    struct TRelease {
        TFrmFloatpicture& Window;
        ~TRelease() { Window.ReleaseSourcePicture(); }
    } release{window};
    window.setWindowState(Qt::WindowMaximized);
    // Anything but Accept leaves the document untouched.
    if (RunModalDialog(window) != QDialog::Accepted)
        return;

    const TBusyCursor busy;
    // The total is 4h + h/4 + w/4 rows: 800x600 gives 2400+150+200 = 2750.
    ProgressSetTotal(4 * h + h / 4 + w / 4);
    TKIVLayer* layer = document.GetDisplayLayer();
    const TLayerKind kind = KindOfLayer(document, layer);
    try {
        // The step is opened before the layer is written and records the displayed layer's kind; a
        // throw leaves before Commit, and the view is rendered again before the error is passed
        // on.
        TUndoStep step(document.History, kind);
        window.ApplyVignetteToLayer(*layer);
        document.MarkRectChanged({0, 0, w, h});
        step.Commit(Caption(FilterCaptions::Vignette), hbkColor);
    } catch (...) {
        RenderView(false);
        throw;
    }
    RenderView(false);
    ProgressFinish();
    // The document is marked modified only after the step was committed and drawn.
    document.FModified = true;
}
