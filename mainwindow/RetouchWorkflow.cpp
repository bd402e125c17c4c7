#include "mainwindow/RetouchWorkflow.h"

#include "editors/frame/Art.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include "engine/AutoRetouch.h"
#include "engine/core.h"
#include "image/Properties.h"
#include "image/SettingsWriter.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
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
const TCaptionPair SkinNotToldMessage = {
    "พบใบหน้าในภาพนี้ แต่ไม่สามารถแยกผิวออกจากผม เสื้อผ้า และพื้นหลังรอบ ๆ ได้: มีเพียง %1% ของใบหน้าที่มี"
    "ความสว่างและความเรียบสม่ำเสมอแบบผิว (ต้องได้ราวหนึ่งในห้า) กรุณาเลือกผิวด้วยเครื่องมือเลือกพื้นที่ "
    "แล้วไปที่ขั้นตอนที่ 2",
    "A face was found in this picture, but its skin could not be told apart from the hair, clothes and "
    "background around it: only %1 % of the face has the even light and smoothness of skin (about a "
    "fifth is needed). Select the skin with the selection tools, then go to step 2."};
const TCaptionPair SkinTooRoughMessage = {
    "พบใบหน้าในภาพนี้ แต่ไม่สามารถแยกผิวออกจากผม เสื้อผ้า และพื้นหลังรอบ ๆ ได้: กลางใบหน้าหยาบกว่าผิว "
    "(เกรนหนาของภาพพิมพ์ ขน หรือรอยขีดเขียนทับ) กรุณาเลือกผิวด้วยเครื่องมือเลือกพื้นที่ แล้วไปที่ขั้นตอนที่ 2",
    "A face was found in this picture, but its skin could not be told apart from the hair, clothes and "
    "background around it: the middle of the face is rougher than skin (a print's heavy grain, fur or marks "
    "drawn over it). Select the skin with the selection tools, then go to step 2."};
const TCaptionPair SkinTooSmallMessage = {
    "ไม่มีใบหน้าในภาพนี้ที่ใหญ่พอจะแยกผิวออกได้โดยไม่มีสี (ภาพขาวดำหรือภาพโทนสีเดียว) "
    "กรุณาเลือกผิวด้วยเครื่องมือเลือกพื้นที่ แล้วไปที่ขั้นตอนที่ 2",
    "No face in this picture is large enough for its skin to be told apart without colour (a black-and-white "
    "or toned picture). Select the skin with the selection tools, then go to step 2."};
const TCaptionPair GoBackQuestion = {"ละทิ้งการแก้ไขทั้งหมดในขั้นนี้และกลับไปขั้นที่ %1 หรือไม่?",
                                     "Discard all changes of this step and go back to step %1?"};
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

void ClampedEditExit(TNumEdit* Edit, QSlider* Bar)
{
    Bar->setValue(std::clamp(Edit->IntValue(), Bar->minimum(), Bar->maximum()));
    Edit->SetValue(Bar->value());
}

void LoadEditSetting(const char* Key, TNumEdit* Edit, const std::function<void()>& Exit)
{
    if (const std::optional<double> value = ReadSettingReal("", Key)) {
        Edit->SetValue(*value);
        Exit();
    }
}

TRetouchWorkflow::TRetouchWorkflow(THost Host) : FHost(std::move(Host))
{
    TRetouchPreviewBox::THost box;
    box.Document = FHost.Document;
    box.Zoom = FHost.Zoom;
    box.ViewMiddle = FHost.ViewMiddle;
    box.ReadParams = [this](TRetouchParams& Params) { ReadRetouchParams(Params); };
    box.NoiseFix = [this] { return NoiseFix(); };
    box.FaceSize = [this] { return FFaceSize; };
    FPreviewBox = std::make_unique<TRetouchPreviewBox>(std::move(box));
}

TRetouchWorkflow::~TRetouchWorkflow() = default;

QWidget* TRetouchWorkflow::CreateContrastPanel(QWidget* Parent)
{
    pnHighContrast = Named(new QWidget(Parent), "pnHighContrast");
    auto* hc = new QVBoxLayout(pnHighContrast);
    hc->setContentsMargins(0, 0, 0, 0);
    chkHighContrast = Named(new QCheckBox(pnHighContrast), "chkHighContrast");
    chkHighlightClip = Named(new QCheckBox(pnHighContrast), "chkHighlightClip");
    trbContrastOpacity = MakeSlider(pnHighContrast, "trbContrastOpacity", 0, 255, 76);
    JumpOnClick(trbContrastOpacity);
    edtContrastOpacity = Named(new TNumEdit(pnHighContrast), "edtContrastOpacity");
    edtContrastOpacity->SetValue(30);
    hc->addWidget(chkHighContrast);
    hc->addWidget(SliderRow(pnHighContrast, nullptr, trbContrastOpacity, edtContrastOpacity));
    hc->addWidget(chkHighlightClip);
    trbContrastOpacity->hide();
    edtContrastOpacity->hide();
    return pnHighContrast;
}

QGroupBox* TRetouchWorkflow::CreateGroup(QWidget* Panel)
{
    grpFilter = Named(new QGroupBox(Panel), "grpFilter");
    auto* l = new QVBoxLayout(grpFilter);
    auto* lights = new QHBoxLayout;
    lights->addWidget(Named(new QLabel(grpFilter), "Label5"));
    rbtnSoftLight = Named(new QRadioButton(grpFilter), "rbtnSoftLight");
    RbtnMediumLight = Named(new QRadioButton(grpFilter), "RbtnMediumLight");
    RbtnHardLight = Named(new QRadioButton(grpFilter), "RbtnHardLight");
    RbtnMediumLight->setChecked(true);
    lights->addWidget(rbtnSoftLight);
    lights->addWidget(RbtnMediumLight);
    lights->addWidget(RbtnHardLight);
    l->addLayout(lights);
    trbMedPiw = MakeSlider(grpFilter, "trbMedPiw", 5, 80, 20);
    JumpOnClick(trbMedPiw);
    edtMedPiw = Named(new TNumEdit(grpFilter), "edtMedPiw");
    edtMedPiw->SetValue(2);
    edtMedPiw->AcceptNumbers(trbMedPiw->minimum() / 10.0, trbMedPiw->maximum() / 10.0, 1);
    l->addWidget(SliderRow(grpFilter, Named(new QLabel(grpFilter), "Label2"), trbMedPiw, edtMedPiw));
    trbBlur = MakeSlider(grpFilter, "trbBlur", 5, 30, 10);
    JumpOnClick(trbBlur);
    edtBlur = Named(new TNumEdit(grpFilter), "edtBlur");
    edtBlur->SetValue(10);
    l->addWidget(SliderRow(grpFilter, Named(new QLabel(grpFilter), "Label12"), trbBlur, edtBlur));
    auto* presets = new QHBoxLayout;
    for (const char* name : {"btnAutoParam", "btnAutoSmall", "btnPreset"})
        presets->addWidget(Named(new QPushButton(grpFilter), name));
    l->addLayout(presets);
    l->addLayout(FPreviewBox->CreateRows(grpFilter, FHost.PickButton));
    grpSType = Named(new QGroupBox(grpFilter), "grpSType");
    auto* types = new QHBoxLayout(grpSType);
    rbtnNatural = Named(new QRadioButton(grpSType), "rbtnNatural");
    rbtnSmooth = Named(new QRadioButton(grpSType), "rbtnSmooth");
    rbtnTexture = Named(new QRadioButton(grpSType), "rbtnTexture");
    rbtnNatural->setChecked(true);
    types->addWidget(rbtnNatural);
    types->addWidget(rbtnSmooth);
    types->addWidget(rbtnTexture);
    l->addWidget(grpSType);
    // Hidden controls whose values still travel with the retouch options.
    edtCutout = Named(new TNumEdit(grpFilter), "edtCutout");
    edtPreBlur = Named(new TNumEdit(grpFilter), "edtPreBlur");
    chkCutout = Named(new QCheckBox(grpFilter), "chkCutout");
    for (QWidget* hidden : std::initializer_list<QWidget*>{edtCutout, edtPreBlur, chkCutout})
        hidden->hide();
    chkNoiseFix = Named(new QCheckBox(grpFilter), "chkNoiseFix");
    chkNoiseFix->setChecked(true);
    chkNoiseFix->hide();
    return grpFilter;
}

// Every handler runs under the window's command guard; value changes and edits are quiet commands.
void TRetouchWorkflow::Connect()
{
    QWidget* window = FHost.Window;
    const auto quiet = [this](const char* Name, auto Handler) {
        return [this, Name, Handler](auto... Arguments) {
            FHost.Command(
                Name, [&] { Handler(Arguments...); }, true);
        };
    };
    QObject::connect(trbMedPiw, &QSlider::valueChanged, window,
                     quiet("Skin Grain", [this](int Position) { trbMedPiwChange(Position); }));
    QObject::connect(edtMedPiw, &QLineEdit::editingFinished, window,
                     quiet("Skin Grain", [this] { edtMedPiwExit(); }));
    QObject::connect(trbBlur, &QSlider::valueChanged, window,
                     quiet("Smoothing", [this](int Position) { trbBlurChange(Position); }));
    QObject::connect(edtBlur, &QLineEdit::editingFinished, window,
                     quiet("Smoothing", [this] { edtBlurExit(); }));
    QObject::connect(trbContrastOpacity, &QSlider::valueChanged, window,
                     quiet("Contrast", [this](int Position) { trbContrastOpacityChange(Position); }));
    QObject::connect(edtContrastOpacity, &QLineEdit::editingFinished, window,
                     quiet("Contrast", [this] { edtContrastOpacityExit(); }));
    QObject::connect(chkHighContrast, &QCheckBox::clicked, window,
                     quiet("High Contrast", [this](bool) { chkHighContrastClick(); }));

    const auto bind = [this, window](const char* Name, void (TRetouchWorkflow::*Handler)()) {
        QAction* action = FHost.Action(Name);
        QObject::connect(action, &QAction::triggered, window, [this, window, action, Handler] {
            RunCommand(window, action->text(), [&] { (this->*Handler)(); });
        });
    };
    bind("ActRetouch", &TRetouchWorkflow::ActRetouchExecute);
    bind("ActAutoSelect", &TRetouchWorkflow::ActAutoSelectExecute);
    bind("actAutoRetouch", &TRetouchWorkflow::actAutoRetouchExecute);
    bind("actBackToStep1", &TRetouchWorkflow::actBackToStep1Execute);
    bind("actRepeatFilter", &TRetouchWorkflow::actRepeatFilterExecute);

    const auto click = [&](QAbstractButton* Button, const char* Name, void (TRetouchWorkflow::*Handler)()) {
        QObject::connect(Button, &QAbstractButton::clicked, window,
                         quiet(Name, [this, Handler](bool) { (this->*Handler)(); }));
    };
    click(grpFilter->findChild<QPushButton*>("btnAutoParam"), "Fine Skin",
          &TRetouchWorkflow::btnAutoParamClick);
    click(grpFilter->findChild<QPushButton*>("btnAutoSmall"), "Medium Skin",
          &TRetouchWorkflow::btnAutoSmallClick);
    click(grpFilter->findChild<QPushButton*>("Button2"), "Preview", &TRetouchWorkflow::Button2Click);
    click(FHost.PickButton, "Pick", &TRetouchWorkflow::btnPreviewPickClick);
    click(chkHighlightClip, "Highlight Clip", &TRetouchWorkflow::chkHighlightClipClick);
    click(chkNoiseFix, "Noise Fix", &TRetouchWorkflow::chkNoiseFixClick);
    QObject::connect(trbContrastOpacity, &QSlider::valueChanged, window,
                     quiet("Contrast", [this](int) { ApplyContrastOpacity(); }));

    // Once a place was picked, the preview box follows every control the retouch reads.
    const auto refresh = [this] {
        if (FPreviewBox->Shown() && FHost.Step() == wsLoaded)
            FHost.Command(
                "Preview", [&] { FPreviewBox->Update(); }, true);
    };
    for (QSlider* slider : {trbMedPiw, trbBlur, FHost.FeatherSlider})
        QObject::connect(slider, &QSlider::valueChanged, window, refresh);
    for (QRadioButton* radio :
         {rbtnSoftLight, RbtnMediumLight, RbtnHardLight, rbtnNatural, rbtnSmooth, rbtnTexture})
        QObject::connect(radio, &QRadioButton::toggled, window, [refresh](bool On) {
            if (On)
                refresh();
        });
    QObject::connect(chkHighContrast, &QCheckBox::toggled, window, refresh);
    QObject::connect(trbContrastOpacity, &QSlider::valueChanged, window, refresh);
}

bool TRetouchWorkflow::Run(const QString& Caption, const std::function<void()>& Work,
                           const TCommandOptions& Options)
{
    return RunCommand(FHost.Window, Caption, Work, Options);
}

// ---- Settings and what the window reads -----------------------------------------------------------

void TRetouchWorkflow::LoadSettings()
{
    if (const std::optional<double> light = ReadSettingReal("", "Light")) {
        const double value = *light;
        if (value > 5)
            RbtnHardLight->setChecked(true);
        else if (value > 3)
            RbtnMediumLight->setChecked(true);
        else
            rbtnSoftLight->setChecked(true);
    }
    LoadEditSetting("Skin", edtMedPiw, [this] { edtMedPiwExit(); });
    LoadEditSetting("SBlurRadius", edtBlur, [this] { edtBlurExit(); });
    LoadEditSetting("ConstrastOpacity", edtContrastOpacity, [this] { edtContrastOpacityExit(); });
    chkHighlightClip->setChecked(ReadSettingBool("", "UseHighlightclip", false));
}

void TRetouchWorkflow::SaveSettings(TSettingsWriter& Settings) const
{
    Settings.Set("Light", RbtnMediumLight->isChecked() ? 4.0 : (rbtnSoftLight->isChecked() ? 2.0 : 6.0));
    Settings.Set("Skin", edtMedPiw->Value());
    Settings.Set("ConstrastOpacity", edtContrastOpacity->Value());
    Settings.Set("UseHighlightclip", chkHighlightClip->isChecked());
    Settings.Set("SBlurRadius", edtBlur->Value());
}

double TRetouchWorkflow::SkinGrain() const
{
    return edtMedPiw->Value();
}

bool TRetouchWorkflow::NoiseFix() const
{
    return chkNoiseFix->isChecked();
}

int32_t TRetouchWorkflow::SizeClassOf(int32_t FaceSize)
{
    return RetouchSizeClass(FaceSize);
}

void TRetouchWorkflow::ReadRetouchParams(TRetouchParams& Params)
{
    Params = TRetouchParams{};
    Params.Cutout = Trunc(edtCutout->Value());
    Params.PreBlur = edtPreBlur->Value();
    Params.SkinGrain = edtMedPiw->Value();
    Params.UseCutout = chkCutout->isChecked() ? 1 : 0;
    Params.FeatherRadius = Round(FHost.FeatherBox->Value());
    Params.HighContrast = chkHighContrast->isChecked();
    Params.ContrastOpacity = trbContrastOpacity->value();
    Params.FaceSize = FFaceSize;
    Params.SizeClass = SizeClassOf(FFaceSize);
    const TRetouchLight light = rbtnSoftLight->isChecked()   ? TRetouchLight::Soft
                                : RbtnHardLight->isChecked() ? TRetouchLight::Hard
                                                             : TRetouchLight::Medium;
    SetRetouchLight(Params, edtBlur->IntValue(), light);
    Params.SkinType = rbtnSmooth->isChecked() ? 1 : (rbtnTexture->isChecked() ? 2 : 0);
    Params.HighlightClip = chkHighlightClip->isChecked();
    if (TMyFilter* document = FHost.Document())
        document->SetFilterOptions(Params);
}

// ---- The retouch controls ---------------------------------------------------------------------------

void TRetouchWorkflow::trbMedPiwChange(int Position)
{
    edtMedPiw->SetValue(Position / 10.0);
}

void TRetouchWorkflow::edtMedPiwExit()
{
    // The slider holds a typed value to its range, and the edit then shows where it went.
    trbMedPiw->setValue(
        std::clamp(Trunc(edtMedPiw->Value() * 10), trbMedPiw->minimum(), trbMedPiw->maximum()));
    edtMedPiw->SetValue(trbMedPiw->value() / 10.0);
}

void TRetouchWorkflow::trbBlurChange(int Position)
{
    edtBlur->SetValue(Position);
}

void TRetouchWorkflow::edtBlurExit()
{
    ClampedEditExit(edtBlur, trbBlur);
}

void TRetouchWorkflow::trbContrastOpacityChange(int Position)
{
    edtContrastOpacity->SetValue(Position * 100 / 255);
}

void TRetouchWorkflow::edtContrastOpacityExit()
{
    // Unlike the brush opacities, the contrast level is the truncated one: 40 % is 102. The edit keeps
    // the typed percent, which is what the settings store: showing the level's percent back (50 % is
    // 127, shown as 49) would lower the stored value by one at every restart.
    const int typed = edtContrastOpacity->IntValue();
    const int level = typed * 255 / 100;
    if (level < trbContrastOpacity->minimum() || level > trbContrastOpacity->maximum()) {
        edtContrastOpacity->SetValue(trbContrastOpacity->value() * 100 / 255);
        return;
    }
    trbContrastOpacity->setValue(level);
    edtContrastOpacity->SetValue(typed);
}

void TRetouchWorkflow::chkHighContrastClick()
{
    trbContrastOpacity->setVisible(chkHighContrast->isChecked());
    edtContrastOpacity->setVisible(chkHighContrast->isChecked());
    // In the retouch stage the blend follows the box at once.
    TMyFilter* document = FHost.Document();
    if (document && FHost.Step() == wsRetouch) {
        const TBusyCursor busy;
        document->SetHighContrast(chkHighContrast->isChecked(), trbContrastOpacity->value());
        FHost.Render(false);
    }
}

// ---- The retouch action ---------------------------------------------------------------------------

void TRetouchWorkflow::ActRetouchExecute()
{
    if (FHost.RefuseWhileBusy())
        return;
    FHost.SetSelectMode(false);
    Run(
        FHost.Action("ActRetouch")->text(), [&] { AdvanceRetouchStep(); }, RetouchStepOptions());
}

TCommandOptions TRetouchWorkflow::RetouchStepOptions()
{
    TCommandOptions options;
    options.DisableWindow = true;
    // A build that failed at step 1 leaves the engine in normal mode again, with the picture as it was.
    options.Restore = [this] {
        TMyFilter* document = FHost.Document();
        if (document && FHost.Step() == wsLoaded && document->GetEditMode() != emNormal &&
            !document->IsHistoryPending())
            document->SetEditMode(emNormal);
        FHost.Render(false);
    };
    return options;
}

void TRetouchWorkflow::AdvanceRetouchStep(bool CoverageIsHardMask)
{
    TMyFilter& document = *FHost.Document();
    const TWorkflowStep step = FHost.Step();
    if (step == wsLoaded) {
        if (!document.GetSelectionMaskBounds().IsEmpty()) {
            TRetouchParams params;
            ReadRetouchParams(params);
            FHost.SetSelectMode(false);
            // The retouch feathers what it is given, so it is given the hard mask: the selection shown
            // was feathered already, and feathering it once more spread the retouch a feather's width
            // further onto the hair and collar around the skin. Starting each time from the hard mask
            // also keeps a retouch after going back the same as the first one.
            if (!CoverageIsHardMask)
                document.FeatherSelection(0);
            document.EnterRetouchFromWorking();
            FHost.SetStep(wsRetouch);
            FHost.GrainBuilt(edtMedPiw->Value());
        } else {
            // Nothing to retouch: straight on to the finishing step.
            document.CopyWorkingToOriginal();
            document.SetEditMode(emSelectionAside);
            FHost.SetStep(wsFinal);
        }
        FStepBeforeFinal = wsLoaded;
        FHost.SyncBrush();
    } else if (step == wsRetouch) {
        FStepBeforeFinal = wsRetouch;
        document.SetEditMode(emSelectionAside);
        FHost.SetStep(wsFinal);
        FHost.SyncBrush();
    }
    FHost.CollectOutline();
    // With the selection hidden, as the retouch stage starts, the border's drawing paints the whole view
    // itself; painted here as well, it was painted twice.
    if (FHost.SelectionShown())
        FHost.Render(false);
    FHost.DrawOutline();
    FHost.FeatherSlider->setValue(Trunc(document.GetSelection()->FFeatherRadius));
    document.FModified = true;
}

// ---- Face-driven parameters ---------------------------------------------------------------------

void TRetouchWorkflow::ApplyFaceDrivenValues(const TFaceDrivenValues& Values)
{
    FFaceSize = Values.FaceSize;
    FHost.FeatherBox->SetValue(Values.Feather);
    FHost.FeatherBoxLeft();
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

void TRetouchWorkflow::AutoParamsFromSelection(bool Large)
{
    TMyFilter* document = FHost.Document();
    if (!document)
        return;
    const TRect bounds = document->GetSelectionMaskBounds();
    if (bounds.IsEmpty()) {
        ShowMessage(FHost.Window, TMessageKind::Information, CaptionText(NoSelectionMessage));
        return;
    }
    const double area = double(bounds.Width()) * double(bounds.Height());
    ApplyFaceDrivenValues(
        FaceDrivenRetouchValues(bounds.Width(), area, PresetOf(PropertiesSettings(), Large)));
}

void TRetouchWorkflow::btnAutoParamClick()
{
    AutoParamsFromSelection(true);
}

void TRetouchWorkflow::btnAutoSmallClick()
{
    AutoParamsFromSelection(false);
    edtBlurExit();
}

// ---- Automatic face selection and retouch -------------------------------------------------------

bool TRetouchWorkflow::DetectFaceAsStep(bool ForRetouch)
{
    TMyFilter& document = *FHost.Document();
    const TChannel skin = document.FindFaceSkin();
    const bool found = document.Face.FFaceSize > 0;
    // A face found for the retouch goes on to the retouch stage, whose history starts afresh: a step for
    // the selection would be dropped at once, so its copy of the whole selection before (fresh memory
    // the size of the document on the first search) is not taken.
    if (ForRetouch && found) {
        // Outside the select mode nothing shows or feathers it before the retouch, which would make the
        // coverage the hard mask's image first: it is written so at once.
        document.SelectFaceSkin(skin, !FHost.SelectMode());
    } else {
        TUndoStep step(document.History, lkSelection);
        document.SelectFaceSkin(skin);
        step.Commit(CaptionText(AutoSelectCaption).toStdString(), hbkSelection);
    }
    const int32_t face = document.Face.FFaceSize;
    if (face > 0) {
        const TPropertiesSettings& settings = PropertiesSettings();
        const TAutoRetouchPreset preset = PresetOf(settings, settings.FAutoRetouchIndex == 1);
        ApplyFaceDrivenValues(FaceDrivenRetouchValues(face, FaceBoxArea(face), preset));
    }
    if (!FHost.SelectMode()) {
        document.View.FViewMode = vmWorking;
        FHost.ShowSelectionAsBoxSays();
        // A face's skin goes on hard to the retouch, which feathers it by its own rule and paints the
        // window once the layers are built: feathered, outlined and painted here first, the selection
        // was painted over before the window could show it.
        if (!(ForRetouch && found && document.NoteSelectionFeather(FHost.FeatherBox->IntValue())))
            FHost.ShowFeatheredSelection();
        FHost.FeatherApplied();
    }
    return found;
}

void TRetouchWorkflow::SayNoFaceFound()
{
    const TMyFilter::TFaceState& face = FHost.Document()->Face;
    const std::string& error = face.FFaceDetectError;
    // A face whose skin could not be selected was found: saying there was none would send the operator
    // looking for what is wrong with the picture instead of selecting the skin.
    const QString message = !error.empty() ? QString::fromStdString(error)
                            : face.FUnselectableSkinShare >= 0
                                ? CaptionText(SkinNotToldMessage).arg(face.FUnselectableSkinShare)
                            : face.FUnselectableSkinRough ? CaptionText(SkinTooRoughMessage)
                            : face.FUnselectableSkinSmall ? CaptionText(SkinTooSmallMessage)
                                                          : CaptionText(NoFaceMessage);
    ShowMessage(FHost.Window, error.empty() ? TMessageKind::Information : TMessageKind::Error, message);
    // The skin is then for the operator to select by hand.
    if (QAction* select = FHost.Action("actSelect"); select && select->isEnabled())
        select->trigger();
}

void TRetouchWorkflow::ActAutoSelectExecute()
{
    if (FHost.RefuseWhileBusy())
        return;
    TCommandOptions options;
    options.DisableWindow = true;
    bool found = true;
    if (Run(
            CaptionText(AutoSelectCaption), [&] { found = DetectFaceAsStep(); }, options) &&
        !found)
        SayNoFaceFound();
}

void TRetouchWorkflow::actAutoRetouchExecute()
{
    if (FHost.RefuseWhileBusy() || FHost.Step() != wsLoaded)
        return;
    // The detection and the step into the retouch are one command with one busy spell: run as two, the
    // window took input again between them and was disabled once more for the build, so it flashed
    // from disabled to enabled and back in the middle of one action.
    bool found = false;
    const bool selecting = FHost.SelectMode();
    const bool done = Run(
        FHost.Action("actAutoRetouch")->text(),
        [&] {
            found = DetectFaceAsStep(true);
            if (found) {
                FHost.SetSelectMode(false);
                // Outside the select mode the search left the coverage as the hard mask's image, and a
                // whole-document pass is spared; leaving the select mode feathered it, so it is made hard.
                AdvanceRetouchStep(!selecting);
            }
        },
        RetouchStepOptions());
    if (done && !found)
        SayNoFaceFound();
}

// ---- Back and repeat ----------------------------------------------------------------------------

void TRetouchWorkflow::actBackToStep1Execute()
{
    if (FHost.RefuseWhileBusy())
        return;
    TMyFilter& document = *FHost.Document();
    const TWorkflowStep step = FHost.Step();
    if (step != wsRetouch && step != wsFinal)
        return;
    const TWorkflowStep back = step == wsFinal && FStepBeforeFinal == wsRetouch ? wsRetouch : wsLoaded;
    // Going back rebuilds the working picture and clears the history: the steps of this stage are lost.
    if (document.FillHistoryList().Captions.size() > 1 &&
        ShowMessage(FHost.Window, TMessageKind::Confirmation, CaptionText(GoBackQuestion).arg(int(back))) !=
            TMessageAnswer::Yes)
        return;
    FHost.SetStep(back);
    document.SetEditMode(back == wsRetouch ? emRetouch : emNormal);
    FHost.ApplyZoomText();
    FHost.SyncBrush();
    FHost.SetSelectMode(false);
    FHost.CollectOutline();
    FHost.DrawOutline();
    FHost.Render(false);
    FHost.FeatherSlider->setValue(Trunc(document.GetSelection()->FFeatherRadius));
    FHost.UpdateCirCursor();
}

void TRetouchWorkflow::actRepeatFilterExecute()
{
    if (FHost.RefuseWhileBusy() || FHost.Step() < wsRetouch)
        return;
    TMyFilter& document = *FHost.Document();
    document.CommitToOriginal();
    FHost.SetStep(wsLoaded);
    document.SetEditMode(emNormal);
    FHost.HideSelectionTint();
    FHost.SetSelectMode(false);
    FHost.ApplyZoomText();
    FHost.SyncBrush();
    FHost.CollectOutline();
    FHost.Render(false);
    FHost.UpdateCirCursor();
}

// ---- Live controls of the retouch blend ----------------------------------------------------------

void TRetouchWorkflow::ApplyContrastOpacity()
{
    TMyFilter* document = FHost.Document();
    if (!document || FHost.Step() != wsRetouch || !chkHighContrast->isChecked())
        return;
    document->SetHighContrast(true, trbContrastOpacity->value());
    FHost.Render(false);
}

void TRetouchWorkflow::chkHighlightClipClick()
{
    TMyFilter* document = FHost.Document();
    if (!document || FHost.Step() != wsRetouch)
        return;
    const TBusyCursor busy;
    document->SetHighlightClip(chkHighlightClip->isChecked());
    FHost.Render(false);
}

void TRetouchWorkflow::chkNoiseFixClick()
{
    FHost.Render(false);
}

// ---- The preview box ----------------------------------------------------------------------------

void TRetouchWorkflow::btnPreviewPickClick()
{
    FHost.ReleaseToolButtons();
    FHost.PickButton->setChecked(true);
    FHost.SetSelectMode(false);
    FHost.ToolFromButtons();
}

void TRetouchWorkflow::Button2Click()
{
    FHost.SetSelectMode(false);
    FPreviewBox->ShowCurrent();
}
