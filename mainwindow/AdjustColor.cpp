// The colour balance dialog: tone-range balances, brightness and contrast, the skin-tone match from a
// picked face colour and a target swatch, and the presets with their name prompt.
#include "mainwindow/AdjustColor.h"

#include "editors/frame/Art.h"
#include "image/common.h"
#include "mainwindow/RenamePreset.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>

#include <algorithm>

namespace
{

// Sliders run from -255 to 255 and the edits from -100 to 100, so a percent is multiplied by this
// to place the slider: 100 gives 255, -40 gives -102.
constexpr double SliderScale = 2.55;
constexpr int TargetAtShow = 4; // the fifth swatch

// Clamps before narrowing, so an out-of-range value such as 150 is stored as 100 and cannot wrap
// around in the int8_t.
int8_t Percent(int Value)
{
    return int8_t(std::clamp(Value, -100, 100));
}

// The byte order is red, green, blue, the same order GetRValue, GetGValue and GetBValue read from
// a TColor.
TColor ColorOf(const std::array<Byte, 3>& Bytes)
{
    return RGBColor(Bytes[0], Bytes[1], Bytes[2]);
}

std::array<Byte, 3> BytesOf(TColor Color)
{
    return {GetRValue(Color), GetGValue(Color), GetBValue(Color)};
}

constexpr TCaptionPair AddPresetCaption = {"เพิ่มค่าสำเร็จรูป", "Add Preset"};

// Besides painting the button, stores the colour in its "color" property. That property is what
// the Shape2 click and MatchSkinToneOnPick read back as the target colour, so every change of the
// target swatch must go through here.
void ShowSwatch(QToolButton* Swatch, TColor Color)
{
    const QColor colour(GetRValue(Color), GetGValue(Color), GetBValue(Color));
    Swatch->setProperty("color", colour);
    Swatch->setStyleSheet(QString("background-color: %1; border: 1px solid gray").arg(colour.name()));
}

// Asks for a name with the prompt, under Caption for this call only; Name is the edit's starting text
// and, on OK, the trimmed name. An empty name counts as no answer.
bool AskName(TfrmRenamePreset& Prompt, const QString& Caption, QString& Name)
{
    // Runs before the title is saved, so the restored title is the prompt's own caption in the
    // current language.
    Prompt.ApplyLanguage();
    const QString caption = Prompt.windowTitle();
    if (!Caption.isEmpty())
        Prompt.setWindowTitle(Caption);
    Prompt.LabeledEdit1->setText(Name);
    const bool ok = Prompt.Execute();
    // Restored whether or not the prompt was accepted, so a one-off caption never sticks to the
    // shared prompt.
    Prompt.setWindowTitle(caption);
    const QString name = Prompt.LabeledEdit1->text().trimmed();
    if (!ok || name.isEmpty())
        return false;
    Name = name;
    return true;
}

} // namespace

const std::array<TColor, 15> TfrmAdjustColor::TargetSwatches = {
    RGBColor(255, 210, 188), RGBColor(244, 197, 180), RGBColor(243, 193, 171), RGBColor(226, 186, 181),
    RGBColor(231, 189, 173), RGBColor(230, 175, 150), RGBColor(229, 169, 150), RGBColor(207, 147, 121),
    RGBColor(195, 135, 122), RGBColor(195, 137, 108), RGBColor(209, 159, 134), RGBColor(144, 102, 103),
    RGBColor(124, 89, 87),   RGBColor(146, 89, 59),   RGBColor(86, 56, 51)};

TfrmAdjustColor::TfrmAdjustColor(QWidget* Parent, const QString& Presets, TfrmRenamePreset* Prompt,
                                 const QString& Shipped)
    : TParamDialog(Parent), FPresetFile(Presets), FShippedFile(Shipped), FPrompt(Prompt)
{
    setObjectName("frmAdjustColor");
    // Assumes the base dialog installed a QGridLayout; each section below is appended at
    // rowCount() and spans all three columns.
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* levels = new QLabel(this);
    levels->setObjectName("Label1");
    grid->addWidget(levels, 0, 0, 1, 3);
    // Keeps the address of the pair AddSliderPair returns; all five pairs are later read through
    // these pointers by StoreBalance and written by SetPair.
    FRed = &AddSliderPair("Label2", "trbred", "edtRed", -255, 255, 0, SliderScale, -100, 100);
    FGreen = &AddSliderPair("Label3", "trbGreen", "edtGreen", -255, 255, 0, SliderScale, -100, 100);
    FBlue = &AddSliderPair("Label4", "trbBlue", "edtBlue", -255, 255, 0, SliderScale, -100, 100);

    auto* ranges = new QHBoxLayout;
    const char* const rangeNames[4] = {"RbtnNormalMode", "RbtnHighlightMode", "RbtnMidtoneMode",
                                       "RbtnShadowMode"};
    for (size_t i = 0; i < 4; ++i) {
        FRanges[i] = new QRadioButton(this);
        FRanges[i]->setObjectName(rangeNames[i]);
        ranges->addWidget(FRanges[i]);
        // Toggling also fires for the button being switched off, so only the one turned on acts.
        // It shows that range's stored balances without storing the controls first.
        connect(FRanges[i], &QRadioButton::toggled, this, [this, i](bool On) {
            if (!On)
                return;
            EnterPickMode(false);
            FToneRange = int32_t(i);
            ShowRange();
        });
    }
    grid->addLayout(ranges, grid->rowCount(), 0, 1, 3);
    chkPreserve = new QCheckBox(this);
    chkPreserve->setObjectName("chkPreserve");
    grid->addWidget(chkPreserve, grid->rowCount(), 0, 1, 3);
    // clicked fires only for user clicks, so the programmatic setChecked calls in showEvent and
    // ChoosePreset do not store through here.
    connect(chkPreserve, &QCheckBox::clicked, this, [this] {
        EnterPickMode(false);
        StoreBalance();
    });
    FBrightnessPair =
        &AddSliderPair("Label11", "trbBrightness", "edtBrightness", -255, 255, 0, SliderScale, -100, 100);
    FContrastPair =
        &AddSliderPair("Label12", "trbContrast", "edtContrast", -255, 255, 0, SliderScale, -100, 100);
    // Any slider press or edit press, through eventFilter, ends face picking, so adjusting a value
    // never leaves the eyedropper active.
    for (TSliderPair* pair : {FRed, FGreen, FBlue, FBrightnessPair, FContrastPair}) {
        pair->Slider->setMinimumWidth(273);
        connect(pair->Slider, &QSlider::sliderPressed, this, [this] { EnterPickMode(false); });
        pair->Edit->installEventFilter(this);
    }

    auto* face = new QGroupBox(this);
    face->setObjectName("GroupBox2");
    auto* faceGrid = new QGridLayout(face);
    auto* pickLabel = new QLabel(face);
    pickLabel->setObjectName("Label8");
    Shape1 = new QToolButton(face);
    Shape1->setObjectName("Shape1");
    Shape1->setFixedSize(27, 27);
    Shape1->setEnabled(false);
    btnPickOrig = new QToolButton(face);
    btnPickOrig->setObjectName("btnPickOrig");
    btnPickOrig->setCheckable(true);
    btnPickOrig->setIcon(ToolIcon("btnEyedrop"));
    auto* targetLabel = new QLabel(face);
    targetLabel->setObjectName("Label9");
    Shape2 = new QToolButton(face);
    Shape2->setObjectName("Shape2");
    Shape2->setFixedSize(49, 49);
    faceGrid->addWidget(pickLabel, 0, 0, 1, 3);
    faceGrid->addWidget(Shape1, 1, 0);
    faceGrid->addWidget(btnPickOrig, 1, 1);
    faceGrid->addWidget(targetLabel, 2, 0, 1, 2);
    faceGrid->addWidget(Shape2, 3, 0, 2, 2);
    auto* swatches = new QGridLayout;
    swatches->setSpacing(1);
    for (size_t i = 0; i < TargetSwatches.size(); ++i) {
        auto* swatch = new QToolButton(face);
        // Names run from Shape3 to Shape17; ApplyLanguage finds the swatches again by these names
        // to set their tooltips.
        swatch->setObjectName(QString("Shape%1").arg(i + 3));
        swatch->setFixedSize(17, 17);
        ShowSwatch(swatch, TargetSwatches[i]);
        // Eleven swatches fill the first row and the other four start the second: swatch 12 goes
        // to row 1, column 1.
        swatches->addWidget(swatch, i < 11 ? 0 : 1, i < 11 ? int(i) : int(i - 11));
        connect(swatch, &QToolButton::clicked, this, [this, i] { ChooseTarget(TargetSwatches[i]); });
    }
    faceGrid->addLayout(swatches, 1, 2, 3, 1, Qt::AlignTop);
    grid->addWidget(face, grid->rowCount(), 0, 1, 3);
    // EnterPickMode sets this button's check state with its signals blocked, so the handler does
    // not re-enter itself.
    connect(btnPickOrig, &QToolButton::toggled, this, [this](bool On) { EnterPickMode(On); });
    connect(Shape2, &QToolButton::clicked, this, [this] {
        // The colour dialog starts from the target stored on the swatch; an invalid colour, as on
        // cancel, changes nothing.
        const QColor chosen = AskColor(this, Shape2->property("color").value<QColor>());
        if (chosen.isValid())
            ChooseTarget(RGBColor(Byte(chosen.red()), Byte(chosen.green()), Byte(chosen.blue())));
    });

    auto* presets = new QHBoxLayout;
    cmbColorBalancePreset = new QComboBox(this);
    cmbColorBalancePreset->setObjectName("cmbColorBalancePreset");
    cmbColorBalancePreset->setMinimumWidth(160);
    // With this policy the three actions added below appear as the combo's right-click menu.
    cmbColorBalancePreset->setContextMenuPolicy(Qt::ActionsContextMenu);
    const std::pair<const char*, void (TfrmAdjustColor::*)()> menu[] = {
        {"NRename", &TfrmAdjustColor::RenamePreset},
        {"NDelete", &TfrmAdjustColor::DeletePreset},
        {"NUpdate", &TfrmAdjustColor::UpdatePreset}};
    for (size_t i = 0; i < 3; ++i) {
        auto* action = new QAction(cmbColorBalancePreset);
        action->setObjectName(menu[i].first);
        // Each action calls its member function through the pointer captured from the table above.
        connect(action, &QAction::triggered, this, [this, handler = menu[i].second] { (this->*handler)(); });
        cmbColorBalancePreset->addAction(action);
    }
    // activated fires only on a user choice, so a selection set by RefillPresets does not apply a
    // preset.
    connect(cmbColorBalancePreset, &QComboBox::activated, this, [this](int Index) { ChoosePreset(Index); });
    // Rename, Delete and Update act on the chosen preset; with none chosen they are off.
    connect(cmbColorBalancePreset, &QComboBox::currentIndexChanged, this, [this](int Index) {
        for (QAction* action : cmbColorBalancePreset->actions())
            action->setEnabled(Index >= 0);
    });
    btnAddPreset = new QPushButton(this);
    btnAddPreset->setObjectName("btnAddPreset");
    btnAddPreset->setAutoDefault(false);
    connect(btnAddPreset, &QPushButton::clicked, this, [this] { AddPreset(); });
    presets->addWidget(cmbColorBalancePreset, 1);
    presets->addWidget(btnAddPreset);
    grid->addLayout(presets, grid->rowCount(), 0, 1, 3);
    QPushButton* reset = AddButtons(TOkRule::StoreFirst, "btnOK", "btnCancel", "btnReset").Reset;
    // The preserve checkbox is left as it is, and StoreBalance then hands the zeroed values on to
    // the base Store.
    connect(reset, &QPushButton::clicked, this, [this] {
        EnterPickMode(false);
        ResetBalance();
        StoreBalance();
    });

    // Fills the combo with no selection, so the preset actions start disabled.
    RefillPresets(-1);
    // Signals are live here, so the range lambda runs and sets FToneRange to 1, the highlights
    // range.
    FRanges[1]->setChecked(true);
    ShowSwatch(Shape1, RGBColor(255, 255, 255));
    ShowSwatch(Shape2, RGBColor(255, 255, 255));
    ApplyLanguage();
}

void TfrmAdjustColor::ApplyLanguage()
{
    const TCaptionPair target = {"สีผิวเป้าหมาย", "Target skin colour"};
    ApplyNamedCaptions(
        *this, {
                   {"", {"สมดุลสี", "Color Balance"}},
                   {"Label1", {"ระดับสี", "Color Levels"}},
                   {"Label2", {"ไซแอน / แดง", "Cyan / Red"}},
                   {"Label3", {"มาเจนตา / เขียว", "Magenta / Green"}},
                   {"Label4", {"เหลือง / น้ำเงิน", "Yellow / Blue"}},
                   {"RbtnNormalMode", {"ส่วนสว่างมาก", "Super Highlights"}},
                   {"RbtnHighlightMode", {"ส่วนสว่าง", "Highlights"}},
                   {"RbtnMidtoneMode", {"โทนกลาง", "Midtones"}},
                   {"RbtnShadowMode", {"ส่วนมืด", "Shadows"}},
                   {"chkPreserve", {"คงความสว่างเดิม", "Preserve Luminance"}},
                   {"Label11", {"ความสว่าง", "Brightness"}},
                   {"Label12", {"ความเปรียบต่าง", "Contrast"}},
                   {"GroupBox2", {" ปรับสีใบหน้า ", " Face Color Adjust "}},
                   {"Label8", {"เลือกสีในบริเวณใบหน้า", "Select color in face region."}},
                   {"Shape1", {"สีใบหน้าที่เลือกไว้", "The face colour picked"}, TCaptionTarget::Hint},
                   {"btnPickOrig",
                    {"ดูดสีใบหน้าจากภาพ", "Pick the face colour from the picture"},
                    TCaptionTarget::Hint},
                   {"Label9", {"ชุดสีผิวหน้า", "Face Color Set"}},
                   {"Shape2",
                    {"สีผิวเป้าหมาย: คลิกเพื่อเลือกสีอื่น", "The target skin colour: click to choose any colour"},
                    TCaptionTarget::Hint},
                   {"cmbColorBalancePreset",
                    {"ค่าสำเร็จรูป: คลิกขวาเพื่อเปลี่ยนชื่อ ลบ หรือปรับปรุงค่าที่เลือก",
                     "Presets; right-click to rename, delete or update the chosen one"},
                    TCaptionTarget::Hint},
                   {"NRename", {"เปลี่ยนชื่อ", "Rename"}},
                   {"NDelete", {"ลบ", "Delete"}},
                   {"NUpdate", {"ปรับปรุง", "Update"}},
                   {"btnAddPreset", AddPresetCaption},
                   {"btnOK", Captions::Ok},
                   {"btnCancel", Captions::Cancel},
                   {"btnReset", Captions::Reset},
               });
    // The swatches are not in the caption table, so each one gets the shared target tooltip here.
    for (size_t i = 0; i < TargetSwatches.size(); ++i)
        if (auto* swatch = findChild<QToolButton*>(QString("Shape%1").arg(i + 3)))
            swatch->setToolTip(Caption(target));
}

// ---- Values ---------------------------------------------------------------------------------------

TColorandLevelPreset TfrmAdjustColor::CurrentAsPreset() const
{
    // Name, Levels and Gamma stay as a default-constructed preset has them; AddPreset and
    // UpdatePreset supply those fields.
    TColorandLevelPreset preset;
    for (size_t i = 0; i < 4; ++i) {
        preset.CyanRed[i] = FRedBalance[i];
        preset.MagentaGreen[i] = FGreenBalance[i];
        preset.YellowBlue[i] = FBlueBalance[i];
    }
    preset.DeltaR = FSkinDelta[0];
    preset.DeltaG = FSkinDelta[1];
    preset.DeltaB = FSkinDelta[2];
    preset.Brightness = FBrightness;
    preset.Contrast = FContrast;
    preset.PreserveLuminosity = FPreserveLuminosity ? 1 : 0;
    preset.TargetR = FTargetColor[0];
    preset.TargetG = FTargetColor[1];
    preset.TargetB = FTargetColor[2];
    return preset;
}

TColorBalanceParams TfrmAdjustColor::Params() const
{
    // Goes through the preset form, so the live dialog and a saved preset map to engine parameters
    // in one way.
    return ColorBalanceOf(CurrentAsPreset());
}

std::optional<TLevelsParams> TfrmAdjustColor::ContrastPass() const
{
    if (FContrast == 0)
        return std::nullopt;
    TLevelsParams params;
    // A contrast of 0 yields no pass at all rather than an identity levels pass.
    params.Overall = ContrastBounds(FContrast);
    return params;
}

void TfrmAdjustColor::StoreBalance()
{
    // Only the selected range's three slots are written; the other ranges keep what was stored for
    // them.
    const auto i = size_t(FToneRange);
    // Values come from the edits, not the sliders, and Percent keeps them within -100..100.
    FRedBalance[i] = Percent(FRed->Edit->IntValue());
    FGreenBalance[i] = Percent(FGreen->Edit->IntValue());
    FBlueBalance[i] = Percent(FBlue->Edit->IntValue());
    FBrightness = Percent(FBrightnessPair->Edit->IntValue());
    FContrast = Percent(FContrastPair->Edit->IntValue());
    FPreserveLuminosity = chkPreserve->isChecked();
    TParamDialog::Store();
}

void TfrmAdjustColor::SetPair(TSliderPair& Pair, int Value)
{
    // Blocks the slider so that moving it here does not feed a value back; for example, a value of
    // 40 puts the slider at 102.
    const QSignalBlocker quiet(Pair.Slider);
    Pair.Slider->setValue(Round(Value * SliderScale));
    Pair.Edit->SetValue(Value);
}

void TfrmAdjustColor::ShowRange()
{
    const auto i = size_t(FToneRange);
    SetPair(*FRed, FRedBalance[i]);
    SetPair(*FGreen, FGreenBalance[i]);
    SetPair(*FBlue, FBlueBalance[i]);
}

void TfrmAdjustColor::ResetBalance()
{
    // Clears all four ranges, brightness, contrast and the skin delta. The picked colour, the
    // target colour and the preserve flag are left alone.
    for (TSliderPair* pair : {FRed, FGreen, FBlue, FBrightnessPair, FContrastPair})
        SetPair(*pair, 0);
    FRedBalance.fill(0);
    FGreenBalance.fill(0);
    FBlueBalance.fill(0);
    FBrightness = FContrast = 0;
    FSkinDelta.fill(0);
}

void TfrmAdjustColor::showEvent(QShowEvent* Event)
{
    // The language may have changed since the window was made.
    ApplyLanguage();
    {
        // Blocked so the range lambda does not run with stale values before the reset below.
        const QSignalBlocker quiet(FRanges[1]);
        FRanges[1]->setChecked(true);
    }
    FToneRange = 1;
    chkPreserve->setChecked(false);
    FPreserveLuminosity = false;
    ResetBalance();
    FPickedColor.fill(0);
    FTargetColor.fill(0);
    FFacePicked = FTargetChosen = false;
    ShowSwatch(Shape1, RGBColor(255, 255, 255));
    RefillPresets(-1);
    // The swatch is shown as the target; the target colour itself stays unset until a face pick, a
    // preset or a later target choice with a picked face.
    ShowSwatch(Shape2, TargetSwatches[TargetAtShow]);
    // Marks the target as chosen; with no face picked yet, it computes nothing.
    MatchSkinToneOnTarget();
    // Cleared after the reset, so the dialog does not count its own opening state as a change.
    FChanged = false;
    TParamDialog::showEvent(Event);
    // Ready to pick the face at once.
    btnPickOrig->setChecked(true);
}

// ---- Skin tone ------------------------------------------------------------------------------------

void TfrmAdjustColor::MatchSkinToneOnPick()
{
    // A correction needs both a picked face and a chosen target; whichever arrives second triggers
    // the computation.
    FFacePicked = true;
    if (!FTargetChosen)
        return;
    // The target is read from the swatch property, which ShowSwatch keeps current for presets,
    // swatches and the colour dialog alike.
    const QColor target = Shape2->property("color").value<QColor>();
    FTargetColor = {Byte(target.red()), Byte(target.green()), Byte(target.blue())};
    // The target at the face's own luminance, so that the correction moves the hue and not the light.
    const double y = 0.299 * FPickedColor[0] + 0.587 * FPickedColor[1] + 0.114 * FPickedColor[2];
    Byte r = FTargetColor[0], g = FTargetColor[1], b = FTargetColor[2];
    SetLumaKeepChroma(r, g, b, y);
    // Each component may be negative: an adjusted target of (190, 150, 130) against a face of
    // (200, 150, 120) gives (-10, 0, 10).
    FSkinDelta = {r - FPickedColor[0], g - FPickedColor[1], b - FPickedColor[2]};
    StoreBalance();
}

void TfrmAdjustColor::MatchSkinToneOnTarget()
{
    FTargetChosen = true;
    if (FFacePicked)
        MatchSkinToneOnPick();
}

void TfrmAdjustColor::PickFaceColor(TColor Color)
{
    // The face colour is shown and stored before matching, since MatchSkinToneOnPick reads
    // FPickedColor.
    ShowSwatch(Shape1, Color);
    FPickedColor = BytesOf(Color);
    MatchSkinToneOnPick();
}

void TfrmAdjustColor::ChooseTarget(TColor Color)
{
    // Painting first matters: the match reads the new colour back from this swatch.
    ShowSwatch(Shape2, Color);
    MatchSkinToneOnTarget();
}

bool TfrmAdjustColor::event(QEvent* Event)
{
    // A press on the title bar, where the window system reports it, ends picking.
    if (Event->type() == QEvent::NonClientAreaMouseButtonPress)
        EnterPickMode(false);
    // Every event still reaches the base class; this only ends picking on the way.
    return TParamDialog::event(Event);
}

bool TfrmAdjustColor::eventFilter(QObject* Watched, QEvent* Event)
{
    // A press in one of the value edits means typing a value, not picking the face.
    if (Event->type() == QEvent::MouseButtonPress)
        for (const TSliderPair* pair : {FRed, FGreen, FBlue, FBrightnessPair, FContrastPair})
            if (Watched == pair->Edit)
                EnterPickMode(false);
    return TParamDialog::eventFilter(Watched, Event);
}

void TfrmAdjustColor::EnterPickMode(bool On)
{
    {
        // Blocked so that setting the check does not call back into this method through the
        // toggled handler.
        const QSignalBlocker quiet(btnPickOrig);
        btnPickOrig->setChecked(On);
    }
    if (!On) {
        StopPicking();
        return;
    }
    // Starts only when the opener has supplied a canvas and picking is not already running, so
    // repeated calls do not stack pickers.
    if (FPickCanvas && !IsPicking())
        StartPicking(FPickCanvas, [this](QPoint Point) {
            TColor colour = 0;
            // A missing reader, or one that returns false for the point, leaves the face colour
            // unchanged.
            if (FPickColor && FPickColor(Point, colour))
                PickFaceColor(colour);
        });
}

// ---- Presets --------------------------------------------------------------------------------------

void TfrmAdjustColor::LoadPresets()
{
    // The operator's file is read when it exists or when no shipped file is given; otherwise the
    // shipped file is. Later saves still go to FPresetFile, which creates it.
    const QString file = QFile::exists(FPresetFile) || FShippedFile.isEmpty() ? FPresetFile : FShippedFile;
    // Without a preset path nothing is loaded, not even the shipped file.
    if (FPresetFile.isEmpty() || !QFile::exists(file))
        return;
    try {
        FPresets.LoadFromFile(file.toStdString());
    } catch (...) {
        // A file this dialog cannot read is left as it is: the presets made now stay in memory only.
        // (An unreadable shipped file leaves the operator's own file, not yet made, to be made.)
        if (file == FPresetFile)
            FPresetFile.clear();
        FPresets.Clear();
        RefillPresets(-1);
        // The list is emptied and shown empty before rethrowing, so the caller sees the error with
        // the dialog in a consistent state.
        throw;
    }
    RefillPresets(-1);
}

void TfrmAdjustColor::RefillPresets(int Select)
{
    // Signals are blocked, so the action states are set by hand below instead of by the
    // currentIndexChanged handler.
    const QSignalBlocker quiet(cmbColorBalancePreset);
    TComboItems items(cmbColorBalancePreset);
    FPresets.FillComboBox(items);
    // A Select past the end, or -1, leaves nothing selected: Select 3 with 3 items gives -1.
    cmbColorBalancePreset->setCurrentIndex(Select < cmbColorBalancePreset->count() ? Select : -1);
    for (QAction* action : cmbColorBalancePreset->actions())
        action->setEnabled(cmbColorBalancePreset->currentIndex() >= 0);
}

void TfrmAdjustColor::SavePresets()
{
    // An empty path, as after a failed load, means the presets stay in memory only.
    if (!FPresetFile.isEmpty())
        FPresets.SaveToFile(FPresetFile.toStdString());
}

void TfrmAdjustColor::ChoosePreset(int Index)
{
    // Out-of-range indexes, including -1 from an empty combo, are ignored.
    if (Index < 0 || Index >= FPresets.Count)
        return;
    const TColorandLevelPreset& preset = FPresets.Items[size_t(Index)];
    // The preset's skin delta is taken as stored, not recomputed from the picked face.
    FSkinDelta = {preset.DeltaR, preset.DeltaG, preset.DeltaB};
    FBrightness = Percent(preset.Brightness);
    FContrast = Percent(preset.Contrast);
    for (size_t i = 0; i < 4; ++i) {
        FRedBalance[i] = Percent(preset.CyanRed[i]);
        FGreenBalance[i] = Percent(preset.MagentaGreen[i]);
        FBlueBalance[i] = Percent(preset.YellowBlue[i]);
    }
    FTargetColor = {preset.TargetR, preset.TargetG, preset.TargetB};
    // Only exactly 1 counts as on.
    FPreserveLuminosity = preset.PreserveLuminosity == 1;
    // The controls show the preset whatever range is selected, so that storing them keeps its values.
    {
        const QSignalBlocker quiet(chkPreserve);
        chkPreserve->setChecked(FPreserveLuminosity);
    }
    ShowRange();
    SetPair(*FBrightnessPair, FBrightness);
    SetPair(*FContrastPair, FContrast);
    ShowSwatch(Shape2, ColorOf(FTargetColor));
    // Writes the shown range's values back unchanged and passes the new settings to the base
    // Store.
    StoreBalance();
}

void TfrmAdjustColor::AddPreset()
{
    EnterPickMode(false);
    // The prompt starts from whatever name it last held.
    QString name = FPrompt->LabeledEdit1->text();
    if (!AskName(*FPrompt, Caption(AddPresetCaption), name))
        return;
    TColorandLevelPreset preset = CurrentAsPreset();
    FPresets.Add();
    // The freshly added default preset supplies Levels and Gamma, and the target when none was
    // chosen, before the current settings replace it.
    TColorandLevelPreset& added = FPresets.Items[size_t(FPresets.Count - 1)];
    const TColorandLevelPreset defaults = added;
    preset.Name = name.toStdString();
    preset.Levels = defaults.Levels;
    preset.Gamma = defaults.Gamma;
    if (!FTargetChosen) {
        preset.TargetR = defaults.TargetR;
        preset.TargetG = defaults.TargetG;
        preset.TargetB = defaults.TargetB;
    }
    added = preset;
    // Selects the new preset last in the list and saves the whole list to the preset file.
    RefillPresets(FPresets.Count - 1);
    SavePresets();
}

void TfrmAdjustColor::RenamePreset()
{
    const int index = cmbColorBalancePreset->currentIndex();
    if (index < 0 || index >= FPresets.Count)
        return;
    QString name = QString::fromStdString(FPresets.Items[size_t(index)].Name);
    // No caption is passed, so the prompt keeps its own title; an empty or cancelled name leaves
    // the preset as it was.
    if (!AskName(*FPrompt, QString(), name))
        return;
    FPresets.Items[size_t(index)].Name = name.toStdString();
    RefillPresets(index);
    SavePresets();
}

void TfrmAdjustColor::DeletePreset()
{
    const int index = cmbColorBalancePreset->currentIndex();
    if (index < 0 || index >= FPresets.Count)
        return;
    FPresets.Delete(index);
    // The next preset slides into the deleted slot, or the last remains: deleting index 2 of 3
    // selects 1, and deleting the only one selects nothing.
    const int next = std::min(index, FPresets.Count - 1);
    RefillPresets(next);
    SavePresets();
    // The list is saved before the next preset is applied to the controls; with nothing left, the
    // current settings stay as they are.
    if (next >= 0)
        ChoosePreset(next);
}

void TfrmAdjustColor::UpdatePreset()
{
    const int index = cmbColorBalancePreset->currentIndex();
    if (index < 0 || index >= FPresets.Count)
        return;
    TColorandLevelPreset& preset = FPresets.Items[size_t(index)];
    TColorandLevelPreset current = CurrentAsPreset();
    // Only the values change, so the combo text is still correct and no refill is needed.
    current.Name = preset.Name;
    current.Levels = preset.Levels;
    current.Gamma = preset.Gamma;
    preset = current;
    SavePresets();
}
