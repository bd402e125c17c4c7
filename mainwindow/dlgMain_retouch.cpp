// The retouch workflow of the main window: the retouch action between the steps, the automatic face
// selection and retouch with their face-driven parameters, the retouch controls that steer the blend
// live, the preview box, and the actions back and "Repeat".
#include "editors/frame/Art.h"
#include "mainwindow/ReprocessDialog.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include "engine/AutoRetouch.h"
#include "engine/SelectionBorder.h"
#include "engine/core.h"
#include "image/Properties.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

const TCaptionPair AutoSelectCaption = {"เลือกใบหน้าอัตโนมัติ", "Automatic Face Selection"};
const TCaptionPair NoFaceMessage = {
    "ไม่พบใบหน้าในภาพนี้ กรุณาเลือกผิวด้วยเครื่องมือเลือกพื้นที่",
    "No face was found in this picture. Select the skin with the selection tools, then go to step 2."};
const TCaptionPair NoSelectionMessage = {
    "กรุณาเลือกผิวก่อน ขนาดผิวจะวัดจากพื้นที่ที่เลือก",
    "Select the skin first: the skin size is measured from the selection."};

// The fine-skin (Large) or medium-skin set of the preferences.
TAutoRetouchPreset PresetOf(const TPropertiesSettings& Settings, bool Large)
{
    TAutoRetouchPreset preset;
    preset.Blur = Large ? Settings.FBlurLarge : Settings.FBlurSmall;
    preset.Multiplier = Large ? Settings.FMultiplierLarge : Settings.FMultiplierSmall;
    preset.HighContrast = Large ? Settings.FUseHighContrastLarge : Settings.FUseHighContrastSmall;
    preset.ContrastOpacity = Large ? Settings.FContrastOpaLarge : Settings.FContrastOpaSmall;
    preset.MediumSkin = !Large;
    return preset;
}

} // namespace

// ---- Building and wiring -------------------------------------------------------------------------

QLayout* TForm1::CreatePreviewRow(QWidget* Group)
{
    TRetouchPreviewBox::THost host;
    host.Document = [this] { return FDocument.get(); };
    host.Zoom = [this] { return Zoom(); };
    host.ViewMiddle = [this] {
        const QImage& view = Image1->Picture();
        return DocumentPoint(QPoint(view.width() / 2, view.height() / 2));
    };
    host.ReadParams = [this](TRetouchParams& Params) { ReadRetouchParams(Params); };
    host.NoiseFix = [this] { return chkNoiseFix->isChecked(); };
    host.FaceSize = [this] { return FFaceSize; };
    FPreviewBox = std::make_unique<TRetouchPreviewBox>(std::move(host));
    return FPreviewBox->CreateRows(Group, ToolButton("btnPreviewPick"));
}

void TForm1::ConnectRetouchActions()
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
    bind("ActRetouch", &TForm1::ActRetouchExecute);
    bind("ActAutoSelect", &TForm1::ActAutoSelectExecute);
    bind("actAutoRetouch", &TForm1::actAutoRetouchExecute);
    bind("actBackToStep1", &TForm1::actBackToStep1Execute);
    bind("actRepeatFilter", &TForm1::actRepeatFilterExecute);

    const auto click = [this](QAbstractButton* Button, const char* Name, void (TForm1::*Handler)()) {
        connect(Button, &QAbstractButton::clicked, this, [this, Name, Handler] {
            Command(
                Name, [&] { (this->*Handler)(); }, true);
        });
    };
    click(findChild<QPushButton*>("btnAutoParam"), "Fine Skin", &TForm1::btnAutoParamClick);
    click(findChild<QPushButton*>("btnAutoSmall"), "Medium Skin", &TForm1::btnAutoSmallClick);
    click(findChild<QPushButton*>("Button2"), "Preview", &TForm1::Button2Click);
    click(ToolButton("btnPreviewPick"), "Pick", &TForm1::btnPreviewPickClick);
    click(chkHighlightClip, "Highlight Clip", &TForm1::chkHighlightClipClick);
    click(chkNoiseFix, "Noise Fix", &TForm1::chkNoiseFixClick);
    connect(trbContrastOpacity, &QSlider::valueChanged, this, [this] {
        Command(
            "Contrast", [&] { ApplyContrastOpacity(); }, true);
    });

    // Once a place was picked, the preview box follows every control the retouch reads.
    const auto refresh = [this] {
        if (FPreviewBox->Shown() && FStep == wsLoaded)
            Command(
                "Preview", [&] { FPreviewBox->Update(); }, true);
    };
    for (QSlider* slider : {trbMedPiw, trbBlur, trbFeather})
        connect(slider, &QSlider::valueChanged, this, refresh);
    for (QRadioButton* radio :
         {rbtnSoftLight, RbtnMediumLight, RbtnHardLight, rbtnNatural, rbtnSmooth, rbtnTexture})
        connect(radio, &QRadioButton::toggled, this, [refresh](bool On) {
            if (On)
                refresh();
        });
    connect(chkHighContrast, &QCheckBox::toggled, this, refresh);
    connect(trbContrastOpacity, &QSlider::valueChanged, this, refresh);
}

// ---- The retouch action ---------------------------------------------------------------------------

void TForm1::ActRetouchExecute()
{
    if (RefuseWhileBusy())
        return;
    SetSelectMode(false);
    RunCommand(
        this, Action("ActRetouch")->text(), [&] { AdvanceRetouchStep(); }, RetouchStepOptions());
}

TCommandOptions TForm1::RetouchStepOptions()
{
    TCommandOptions options;
    options.DisableWindow = true;
    // A build that failed at step 1 leaves the engine in normal mode again, with the picture as it was.
    options.Restore = [this] {
        if (FDocument && FStep == wsLoaded && FDocument->GetEditMode() != emNormal &&
            !FDocument->IsHistoryPending())
            FDocument->SetEditMode(emNormal);
        RenderView(false);
    };
    return options;
}

void TForm1::AdvanceRetouchStep()
{
    TMyFilter& document = *FDocument;
    if (FStep == wsLoaded) {
        document.CopyWorkingToOriginal();
        if (!document.GetSelectionMaskBounds().IsEmpty()) {
            TRetouchParams params;
            ReadRetouchParams(params);
            SetSelectMode(false);
            // The retouch feathers what it is given, so it is given the hard mask: the selection shown
            // was feathered already, and feathering it once more spread the retouch a feather's width
            // further onto the hair and collar around the skin. Starting each time from the hard mask
            // also keeps a retouch after going back the same as the first one.
            document.FeatherSelection(0);
            document.SetEditMode(emRetouch);
            SetStep(wsRetouch);
            // The re-retouch brush offers at most the grain the layers were just built with.
            if (frmReprocess)
                frmReprocess->SetMaximum(edtMedPiw->Value());
        } else {
            // Nothing to retouch: straight on to the finishing step.
            document.SetEditMode(emSelectionAside);
            SetStep(wsFinal);
        }
        FStepBeforeFinal = wsLoaded;
        FillHistoryList();
        SyncBrush();
    } else if (FStep == wsRetouch) {
        FStepBeforeFinal = wsRetouch;
        document.SetEditMode(emSelectionAside);
        SetStep(wsFinal);
        FillHistoryList();
        SyncBrush();
    }
    FSelectionBorder->CollectEdge(*document.GetSelection());
    // With the selection hidden, as the retouch stage starts, the border's drawing paints the whole view
    // itself; painted here as well, it was painted twice.
    if (FShowSelection)
        RenderView(false);
    DrawSelectionBorder(true);
    trbFeather->setValue(Trunc(document.GetSelection()->FFeatherRadius));
    document.FModified = true;
}

// ---- Face-driven parameters ---------------------------------------------------------------------

void TForm1::ApplyFaceDrivenValues(const TFaceDrivenValues& Values)
{
    FFaceSize = Values.FaceSize;
    edtFeather->SetValue(Values.Feather);
    edtFeatherExit();
    edtMedPiw->SetValue(Values.SkinGrain);
    trbBlur->setValue(Values.Blur);
    chkHighContrast->setChecked(Values.HighContrast);
    chkHighContrastClick();
    edtContrastOpacity->SetValue(Values.ContrastOpacity * 100 / 255);
    edtContrastOpacityExit();
    // The grain goes to the slider's tenths, clamped to its range, and the edit shows what the slider holds.
    trbMedPiw->setValue(std::clamp(Trunc(Values.SkinGrain * 10), trbMedPiw->minimum(), trbMedPiw->maximum()));
    edtMedPiw->SetValue(trbMedPiw->value() / 10.0);
}

void TForm1::AutoParamsFromSelection(bool Large)
{
    if (!FDocument)
        return;
    const TRect bounds = FDocument->GetSelectionMaskBounds();
    if (bounds.IsEmpty()) {
        ShowMessage(this, TMessageKind::Information, CaptionText(NoSelectionMessage));
        return;
    }
    const double area = double(bounds.Width()) * double(bounds.Height());
    ApplyFaceDrivenValues(
        FaceDrivenRetouchValues(bounds.Width(), area, PresetOf(PropertiesSettings(), Large)));
}

void TForm1::btnAutoParamClick()
{
    AutoParamsFromSelection(true);
}

void TForm1::btnAutoSmallClick()
{
    AutoParamsFromSelection(false);
    edtBlurExit();
}

// ---- Automatic face selection and retouch -------------------------------------------------------

bool TForm1::DetectFaceAsStep(bool ForRetouch)
{
    TMyFilter& document = *FDocument;
    bool found = false;
    {
        TUndoStep step(document.History, lkSelection);
        document.DetectFaceSkinMask();
        found = document.Face.FFaceSize > 0;
        // A face found for the retouch goes on to the retouch stage, whose history starts afresh: the
        // selection's step, a copy of the whole selection before and after, was dropped at once.
        if (ForRetouch && found)
            step.Cancel();
        else
            step.Commit(CaptionText(AutoSelectCaption).toStdString(), hbkSelection);
    }
    FillHistoryList();
    const int32_t face = document.Face.FFaceSize;
    if (face > 0) {
        const TPropertiesSettings& settings = PropertiesSettings();
        const TAutoRetouchPreset preset = PresetOf(settings, settings.FAutoRetouchIndex == 1);
        ApplyFaceDrivenValues(FaceDrivenRetouchValues(face, FaceBoxArea(face), preset));
    }
    if (!FSelectMode) {
        document.View.FViewMode = vmWorking;
        FShowSelection = chkShowSelection->isChecked();
        // A face's skin goes on hard to the retouch, which feathers it by its own rule and paints the
        // window once the layers are built: feathered, outlined and painted here first, the selection
        // was painted over before the window could show it.
        if (!(ForRetouch && found && document.NoteSelectionFeather(edtFeather->IntValue())))
            ShowFeatheredSelection();
        FFeatherPending = false;
    }
    return found;
}

void TForm1::ShowFeatheredSelection()
{
    FDocument->FeatherSelection(edtFeather->IntValue());
    FSelectionBorder->CollectEdge(*FDocument->GetSelection());
    RenderView(false);
    DrawSelectionBorder(true);
}

void TForm1::SayNoFaceFound()
{
    const std::string& error = FDocument->Face.FFaceDetectError;
    ShowMessage(this, error.empty() ? TMessageKind::Information : TMessageKind::Error,
                error.empty() ? CaptionText(NoFaceMessage) : QString::fromStdString(error));
    // The skin is then for the operator to select by hand.
    if (QAction* select = Action("actSelect"); select && select->isEnabled())
        select->trigger();
}

void TForm1::ActAutoSelectExecute()
{
    if (RefuseWhileBusy())
        return;
    TCommandOptions options;
    options.DisableWindow = true;
    bool found = true;
    if (RunCommand(
            this, CaptionText(AutoSelectCaption), [&] { found = DetectFaceAsStep(); }, options) &&
        !found)
        SayNoFaceFound();
}

void TForm1::actAutoRetouchExecute()
{
    if (RefuseWhileBusy() || FStep != wsLoaded)
        return;
    // The detection and the step into the retouch are one command with one busy spell: run as two, the
    // window took input again between them and was disabled once more for the build, so it flashed
    // from disabled to enabled and back in the middle of one action.
    bool found = false;
    const bool done = RunCommand(
        this, Action("actAutoRetouch")->text(),
        [&] {
            found = DetectFaceAsStep(true);
            if (found) {
                SetSelectMode(false);
                AdvanceRetouchStep();
            }
        },
        RetouchStepOptions());
    if (done && !found)
        SayNoFaceFound();
}

// ---- Back and repeat ----------------------------------------------------------------------------

void TForm1::actBackToStep1Execute()
{
    if (RefuseWhileBusy())
        return;
    TMyFilter& document = *FDocument;
    if (FStep == wsRetouch) {
        SetStep(wsLoaded);
        document.SetEditMode(emNormal);
    } else if (FStep == wsFinal) {
        const TWorkflowStep back = FStepBeforeFinal == wsRetouch ? wsRetouch : wsLoaded;
        SetStep(back);
        document.SetEditMode(back == wsRetouch ? emRetouch : emNormal);
    } else {
        return;
    }
    ApplyZoomText();
    SyncBrush();
    SetSelectMode(false);
    FSelectionBorder->CollectEdge(*document.GetSelection());
    DrawSelectionBorder(true);
    RenderView(false);
    trbFeather->setValue(Trunc(document.GetSelection()->FFeatherRadius));
    UpdateCirCursor();
    FillHistoryList();
}

void TForm1::actRepeatFilterExecute()
{
    if (RefuseWhileBusy() || FStep < wsRetouch)
        return;
    TMyFilter& document = *FDocument;
    document.CommitToOriginal();
    SetStep(wsLoaded);
    document.SetEditMode(emNormal);
    FShowSelection = false;
    SetSelectMode(false);
    ApplyZoomText();
    SyncBrush();
    FSelectionBorder->CollectEdge(*document.GetSelection());
    RenderView(false);
    UpdateCirCursor();
    FillHistoryList();
}

// ---- Live controls of the retouch blend ----------------------------------------------------------

void TForm1::ApplyContrastOpacity()
{
    if (!FDocument || FStep != wsRetouch || !chkHighContrast->isChecked())
        return;
    FDocument->SetHighContrast(true, trbContrastOpacity->value());
    RenderView(false);
}

void TForm1::chkHighlightClipClick()
{
    if (!FDocument || FStep != wsRetouch)
        return;
    const TBusyCursor busy;
    FDocument->SetHighlightClip(chkHighlightClip->isChecked());
    RenderView(false);
}

void TForm1::chkNoiseFixClick()
{
    RenderView(false);
}

// ---- The preview box ----------------------------------------------------------------------------

void TForm1::btnPreviewPickClick()
{
    ReleaseToolButtons();
    ToolButton("btnPreviewPick")->setChecked(true);
    SetSelectMode(false);
    ToolFromButtons();
}

void TForm1::Button2Click()
{
    SetSelectMode(false);
    FPreviewBox->ShowCurrent();
}
