// The batch window's parameter groups: the controls, what each writes into the selected files' sets,
// the defaults and the stored batch settings.
#include "batch/SaveOptionDLG.h"
#include "batch/frmBatchprocessing.h"

#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

// Captions keyed by the object names given through Named. Each pair is picked by the language
// index passed to ApplyLanguage. Entries marked Hint go to the target TCaptionTarget::Hint names
// instead of the default one.
const TNamedCaption BatchCaptions[] = {
    {"", {" ปรับแต่งหลายภาพ ", " Batch processing "}},
    {"pageParameters", {"พารามิเตอร์", "Parameters"}},
    {"pageLevels", {"ระดับสี", "Levels"}},
    {"pageColor", {"สี", "Color"}},
    {"pageOthers", {"อื่น ๆ", "Others"}},
    {"chkretouch", {"ปรับแต่งผิวหน้าอัตโนมัติ", "Automatic Face Retouching"}},
    {"btnFineSkin", {"ผิวละเอียด", "Fine"}},
    {"btnMediumSkin", {"ผิวปานกลาง", "Medium"}},
    {"grpLight", {"การกระจายแสง", "Diffuse"}},
    {"rbtnSoftlight", {"นุ่ม", "Soft"}},
    {"rbtnNormallight", {"ปานกลาง", "Medium"}},
    {"RbtnHardLight", {"แข็ง", "Hard"}},
    {"lblSkinMultiplier", {"ตัวคูณขนาดผิว", "Skin size multiplier"}},
    {"lblSmoothness", {"ความเรียบ", "Smoothness"}},
    {"grpSkinType", {"ลักษณะผิวที่ปรับแต่ง", "Retouched Skin Types"}},
    {"rbtnNatural", {"ธรรมชาติ", "Natural"}},
    {"rbtnSmooth", {"เรียบ", "Smooth"}},
    {"rbtnTexture", {"มีผิวสัมผัส", "Texture"}},
    {"chkUseHighContrast", {"เพิ่มความคมของผิว", "Enhance skin sharpness"}},
    {"btnSetasDefault", {" ตั้งเป็นค่าเริ่มต้น ", " Set as Default "}},
    {"lblLevelLow", {"ระดับต่ำ", "Low Input"}},
    {"lblLevelHigh", {"ระดับสูง", "High Input"}},
    {"lblGamma", {"แกมมา", "Gamma"}},
    {"lblCyanRed", {"ฟ้า - แดง", "Cyan - Red"}},
    {"lblMagentaGreen", {"ม่วงแดง - เขียว", "Magenta - Green"}},
    {"lblYellowBlue", {"เหลือง - น้ำเงิน", "Yellow - Blue"}},
    {"chkpreserveL", {"รักษาความสว่าง", "Preserve Luminance"}},
    {"rbtnSHighlight", {"สว่างมาก", "Super Highlights"}},
    {"rbtnHighlight", {"ส่วนสว่าง", "Highlights"}},
    {"rbtnMidtone", {"ส่วนกลาง", "Midtones"}},
    {"rbtnShadow", {"ส่วนมืด", "Shadows"}},
    {"GroupBox2", {" ปรับสีผิวหน้า ", " Face Color Adjust "}},
    {"btnColorpick", {"เลือกสีในบริเวณใบหน้า", "Select color in face region."}, TCaptionTarget::Hint},
    {"Shape7", {"สีที่เลือก", "Picked colour"}, TCaptionTarget::Hint},
    {"Shape8", {"สีเป้าหมาย", "Target colour"}, TCaptionTarget::Hint},
    {"btnRotateCWall", {"หมุนตามเข็ม", "Rotate CW"}},
    {"btnRotateCCWAll", {"หมุนทวนเข็ม", "Rotate CCW"}},
    {"btnSaveOption", {"ตัวเลือกการบันทึก…", "Save Options…"}},
    {"btnAddFolder", {" เพิ่มโฟลเดอร์… ", " Add Folder… "}},
    {"btnAddFiles", {" เพิ่มไฟล์… ", " Add Files… "}},
    {"btnRemove", {" ลบ", " Remove"}},
    {"btnRemoveAll", {" ลบทั้งหมด", " Remove All"}},
    {"btnPreview", {"ดูผลการปรับแต่ง", "Retouching Preview"}},
    {"btnSelectAll", {"เลือกทั้งหมด", "Select All"}},
    {"btnReset", {"ค่าเริ่มต้น", "Reset"}},
    {"btnOrig", {"ภาพต้นฉบับ", "Original"}},
    {"btnList", {"รายการ", "List"}, TCaptionTarget::Hint},
    {"btnThumb", {"ภาพย่อ", "Thumbnail"}, TCaptionTarget::Hint},
    {"btnReport", {"รายละเอียด", "Report"}, TCaptionTarget::Hint},
    {"grpAutoAdjust", {"ปรับอัตโนมัติ", "Auto Adjust"}},
    {"rbtnNoadjust", {"ไม่ปรับ", "None"}},
    {"rbtnAutoLevel", {"ปรับระดับอัตโนมัติ", "Auto Levels"}},
    {"rbtnAutoColor", {"ปรับสีและสมดุลอัตโนมัติ", "Auto Color && balance"}},
    {"BitBtn1", Captions::Ok},
    {"BitBtn2", Captions::Cancel},
};
// The tonal ranges again, as the items of the hidden range box that mirrors the radio buttons.
const TCaptionPair ToneRangeCaptions[] = {{"สว่างมาก", "Super Highlights"},
                                          {"ส่วนสว่าง", "Highlights"},
                                          {"ส่วนกลาง", "Midtones"},
                                          {"ส่วนมืด", "Shadows"}};
// The two column headers of ListView1, set in ApplyLanguage.
constexpr TCaptionPair FileNameCaption = {"ชื่อไฟล์", "File Name"};
constexpr TCaptionPair FolderCaption = {"โฟลเดอร์", "Folder"};

// The fourteen preset target colours. BuildColorGroup shows them as Shape9 to Shape22 in two rows
// of seven.
constexpr TColor Swatches[14] = {12374783, 11847156, 11909858, 11256307, 6776464, 7113155,  8030147,
                                 7967695,  9873893,  9875430,  3889554,  3356758, 11386343, 5724540};

// Splits a TColor into its red, green and blue bytes with GetRValue, GetGValue and GetBValue.
QColor ToQColor(TColor C)
{
    return QColor(GetRValue(C), GetGValue(C), GetBValue(C));
}

// Shows the colour as the button's background through a style sheet. QColor::name gives it in
// #rrggbb form.
void PaintSwatch(QToolButton* Button, TColor Color)
{
    Button->setStyleSheet(
        QString("QToolButton { background: %1; border: 1px solid #555; }").arg(ToQColor(Color).name()));
}

QToolButton* SwatchButton(QWidget* Parent, const char* Name, TColor Color)
{
    auto* button = Named(new QToolButton(Parent), Name);
    button->setFixedSize(22, 22);
    PaintSwatch(button, Color);
    return button;
}

// Parents the radio to Parent and adds it to Layout, so the group box and its layout can be passed
// separately.
QRadioButton* Radio(QWidget* Parent, const char* Name, QLayout* Layout)
{
    auto* radio = Named(new QRadioButton(Parent), Name);
    Layout->addWidget(radio);
    return radio;
}

} // namespace

// Sets the starting retouch choices: retouching on, medium skin, normal light and natural skin.
// The multiplier slider runs from 50 to 250 starting at 100, smoothness from 5 to 30 starting at
// 15, and contrast from 1 to 255 starting at 77. These controls are wired in
// ConnectParameterControls through RetouchControls.
QWidget* TfrmBatch::BuildParametersGroup()
{
    auto* page = Named(new QWidget(this), "pageParameters");
    auto* column = new QVBoxLayout(page);
    chkretouch = Named(new QCheckBox(page), "chkretouch");
    chkretouch->setChecked(true);
    column->addWidget(chkretouch);
    auto* skinRow = new QHBoxLayout();
    btnFineSkin = Named(new QToolButton(page), "btnFineSkin");
    btnMediumSkin = Named(new QToolButton(page), "btnMediumSkin");
    // Makes the fine and medium skin buttons exclusive, so exactly one of them stays checked.
    auto* skinGroup = new QButtonGroup(page);
    for (QToolButton* button : {btnFineSkin, btnMediumSkin}) {
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        skinGroup->addButton(button);
        skinRow->addWidget(button);
    }
    btnMediumSkin->setChecked(true);
    column->addLayout(skinRow);
    auto* light = Named(new QGroupBox(page), "grpLight");
    auto* lightLayout = new QHBoxLayout(light);
    rbtnSoftlight = Radio(light, "rbtnSoftlight", lightLayout);
    rbtnNormallight = Radio(light, "rbtnNormallight", lightLayout);
    RbtnHardLight = Radio(light, "RbtnHardLight", lightLayout);
    rbtnNormallight->setChecked(true);
    column->addWidget(light);
    trbSkinMultiplier = MakeSlider(page, "trbSkinMultiplier", 50, 250, 100);
    edtSkinMultiplier = Named(new TNumEdit(page), "edtSkinMultiplier");
    column->addWidget(Named(new QLabel(page), "lblSkinMultiplier"));
    column->addWidget(SliderRow(page, nullptr, trbSkinMultiplier, edtSkinMultiplier));
    trbSmoothness = MakeSlider(page, "trbSmoothness", 5, 30, 15);
    edtSmoothness = Named(new TNumEdit(page), "edtSmoothness");
    column->addWidget(Named(new QLabel(page), "lblSmoothness"));
    column->addWidget(SliderRow(page, nullptr, trbSmoothness, edtSmoothness));
    auto* types = Named(new QGroupBox(page), "grpSkinType");
    auto* typesLayout = new QHBoxLayout(types);
    rbtnNatural = Radio(types, "rbtnNatural", typesLayout);
    rbtnSmooth = Radio(types, "rbtnSmooth", typesLayout);
    rbtnTexture = Radio(types, "rbtnTexture", typesLayout);
    rbtnNatural->setChecked(true);
    column->addWidget(types);
    chkUseHighContrast = Named(new QCheckBox(page), "chkUseHighContrast");
    column->addWidget(chkUseHighContrast);
    trbHighContrast = MakeSlider(page, "trbHighContrast", 1, 255, 77);
    edtHighContrast = Named(new TNumEdit(page), "edtHighContrast");
    column->addWidget(SliderRow(page, nullptr, trbHighContrast, edtHighContrast));
    auto* setDefault = Named(new QPushButton(page), "btnSetasDefault");
    column->addWidget(setDefault);
    // Set as Default copies the current retouch choices into the stored defaults.
    ConnectCommand(setDefault, &QPushButton::clicked, this, "Set as Default",
                   &TfrmBatch::btnSetasDefaultClick);
    column->addStretch(1);
    return page;
}

QWidget* TfrmBatch::BuildLevelsGroup()
{
    auto* page = Named(new QWidget(this), "pageLevels");
    auto* column = new QVBoxLayout(page);
    Image1 = Named(new QLabel(page), "Image1");
    // The histogram area has a fixed size of 161 by 79.
    Image1->setFixedSize(161, 79);
    column->addWidget(Image1, 0, Qt::AlignHCenter);
    const auto row = [&](QSlider*& Slider, TNumEdit*& Edit, const char* SliderName, const char* EditName,
                         const char* LabelName, int Min, int Max, int Value) {
        Slider = MakeSlider(page, SliderName, Min, Max, Value);
        Edit = Named(new TNumEdit(page), EditName);
        // The edits only show the slider values. The handlers in ConnectParameterControls keep
        // them in step.
        Edit->setReadOnly(true);
        column->addWidget(Named(new QLabel(page), LabelName));
        column->addWidget(SliderRow(page, nullptr, Slider, Edit));
    };
    row(trbLevelLow, edtLevelLow, "trbLevelLow", "edtLevelLow", "lblLevelLow", 0, 255, 0);
    row(trbLevelHigh, edtLevelHigh, "trbLevelHigh", "edtLevelHigh", "lblLevelHigh", 0, 255, 255);
    // The slider position is turned into a gamma value by GammaFromSlider.
    row(trbGamma, edtGamma, "trbGamma", "edtGamma", "lblGamma", 0, 510, 255);
    column->addStretch(1);
    return page;
}

QWidget* TfrmBatch::BuildColorGroup()
{
    auto* page = Named(new QWidget(this), "pageColor");
    auto* column = new QVBoxLayout(page);
    const auto row = [&](QSlider*& Slider, TNumEdit*& Edit, const char* SliderName, const char* EditName,
                         const char* LabelName) {
        // Each balance slider runs from -100 to 100 and starts at 0.
        Slider = MakeSlider(page, SliderName, -100, 100, 0);
        Edit = Named(new TNumEdit(page), EditName);
        Edit->setReadOnly(true);
        column->addWidget(Named(new QLabel(page), LabelName));
        column->addWidget(SliderRow(page, nullptr, Slider, Edit));
    };
    row(trbred, edtred, "trbred", "edtred", "lblCyanRed");
    row(trbgre, edtgre, "trbgre", "edtgre", "lblMagentaGreen");
    row(trbBlu, edtBlu, "trbBlu", "edtBlu", "lblYellowBlue");
    auto* ranges = Named(new QGroupBox(page), "grpToneRange");
    auto* rangesLayout = new QGridLayout(ranges);
    const char* const names[4] = {"rbtnSHighlight", "rbtnHighlight", "rbtnMidtone", "rbtnShadow"};
    // The radios are placed in a two-by-two grid: row i/2, column i%2. None of them starts
    // checked, so CheckedRange falls back to index 1 until one is clicked.
    for (int i = 0; i < 4; ++i) {
        FRangeRadios[size_t(i)] = Named(new QRadioButton(ranges), names[i]);
        rangesLayout->addWidget(FRangeRadios[size_t(i)], i / 2, i % 2);
        // A click loads that range's stored balance from FCurrent into the three sliders.
        ConnectCommand(FRangeRadios[size_t(i)], &QRadioButton::clicked, this, "Color",
                       [this, i] { SetRange(i); });
    }
    RzComboBox1 = Named(new QComboBox(ranges), "RzComboBox1");
    RzComboBox1->hide(); // the radio buttons show the same choice
    column->addWidget(ranges);
    chkpreserveL = Named(new QCheckBox(page), "chkpreserveL");
    column->addWidget(chkpreserveL);
    auto* face = Named(new QGroupBox(page), "GroupBox2");
    auto* faceLayout = new QGridLayout(face);
    Shape7 = SwatchButton(face, "Shape7", 0xFFFFFF);
    // Disabled because it only shows the picked colour.
    Shape7->setEnabled(false);
    btnColorpick = Named(new QToolButton(face), "btnColorpick");
    // Checkable so it can stay down while the operator clicks in the preview. The toggle handler
    // swaps Image2's cursor.
    btnColorpick->setCheckable(true);
    QPixmap dropper(16, 16);
    dropper.fill(Qt::transparent);
    {
        QPainter painter(&dropper);
        painter.setPen(QPen(Qt::black, 2));
        painter.drawLine(3, 13, 11, 5);
        painter.drawEllipse(10, 2, 4, 4);
    }
    btnColorpick->setIcon(QIcon(dropper));
    Shape8 = SwatchButton(face, "Shape8", FTargetColor);
    faceLayout->addWidget(Shape7, 0, 0);
    faceLayout->addWidget(btnColorpick, 0, 1);
    faceLayout->addWidget(Shape8, 0, 2);
    for (int i = 0; i < 14; ++i) {
        // The names run from Shape9 to Shape22.
        const QByteArray name = "Shape" + QByteArray::number(9 + i);
        QToolButton* swatch = SwatchButton(face, name.constData(), Swatches[i]);
        faceLayout->addWidget(swatch, 1 + i / 7, i % 7);
        ConnectCommand(swatch, &QToolButton::clicked, this, "Face Color Adjust", [this, i] {
            SetTargetColor(Swatches[i]);
            // Without a picked face colour there is no difference to compute, so the files are
            // left untouched.
            if (FColorPicked)
                ApplyToSelected(TParamGroup::Color, true);
        });
    }
    // A cancelled colour dialog returns an invalid colour, which keeps the old target. A chosen
    // colour only sets the target; the files take it on their next Color apply.
    ConnectCommand(Shape8, &QToolButton::clicked, this, "Face Color Adjust", [this] {
        const QColor chosen = AskColor(this, ToQColor(FTargetColor));
        if (chosen.isValid())
            SetTargetColor(RGBColor(Byte(chosen.red()), Byte(chosen.green()), Byte(chosen.blue())));
    });
    column->addWidget(face);
    column->addStretch(1);
    return page;
}

QWidget* TfrmBatch::BuildOthersGroup()
{
    auto* page = Named(new QWidget(this), "pageOthers");
    auto* column = new QVBoxLayout(page);
    auto* cw = Named(new QPushButton(page), "btnRotateCWall");
    auto* ccw = Named(new QPushButton(page), "btnRotateCCWAll");
    auto* save = Named(new QPushButton(page), "btnSaveOption");
    column->addWidget(cw);
    column->addWidget(ccw);
    column->addWidget(save);
    ConnectCommand(cw, &QPushButton::clicked, this, "Rotate CW", [this] { Rotate(true); });
    ConnectCommand(ccw, &QPushButton::clicked, this, "Rotate CCW", [this] { Rotate(false); });
    ConnectCommand(save, &QPushButton::clicked, this, "Save Options", &TfrmBatch::btnSaveOptionClick);
    auto* automatic = Named(new QGroupBox(page), "grpAutoAdjust");
    auto* autoLayout = new QVBoxLayout(automatic);
    rbtnNoadjust = Radio(automatic, "rbtnNoadjust", autoLayout);
    rbtnAutoLevel = Radio(automatic, "rbtnAutoLevel", autoLayout);
    rbtnAutoColor = Radio(automatic, "rbtnAutoColor", autoLayout);
    rbtnNoadjust->setChecked(true);
    column->addWidget(automatic);
    // Hidden but checked. ReadControls still reads it into LimitAutoColor.
    chklimitAutoColor = Named(new QCheckBox(page), "chklimitAutoColor");
    chklimitAutoColor->setChecked(true);
    chklimitAutoColor->hide();
    column->addWidget(chklimitAutoColor);
    column->addStretch(1);
    return page;
}

void TfrmBatch::ConnectParameterControls()
{
    // The first callback copies the retouch group into the selected files without refreshing the
    // preview. The second updates which retouch controls are enabled.
    RetouchControls().Connect(
        this, "Parameters", [this] { ApplyToSelected(TParamGroup::Retouch, false); },
        [this] { EnableRetouchControls(); });
    ConnectCommand(chkretouch, &QCheckBox::clicked, this, "Automatic Face Retouching", [this] {
        // The controls are enabled or disabled before the apply, so they match the new checkbox
        // state.
        EnableRetouchControls();
        ApplyToSelected(TParamGroup::Retouch, true);
    });

    // Levels: the bounds keep two levels apart; the files take the values on release.
    ConnectCommand(
        trbLevelLow, &QSlider::valueChanged, this, "Levels",
        [this](int Position) {
            // Holds the low level at least two below the high one. For example, with the high
            // level at 100, a drag to 99 is set back to 98. That nested setValue re-enters this
            // handler with 98, which passes and updates the edit, and the return keeps 99 out of
            // the edit.
            if (Position > trbLevelHigh->value() - 2) {
                trbLevelLow->setValue(trbLevelHigh->value() - 2);
                return;
            }
            edtLevelLow->SetValue(Position);
        },
        QuietCommand);
    ConnectCommand(
        trbLevelHigh, &QSlider::valueChanged, this, "Levels",
        [this](int Position) {
            // The mirror of the low-level bound. With the low level at 50, a drag of the high
            // level to 51 is set back to 52.
            if (Position < trbLevelLow->value() + 2) {
                trbLevelHigh->setValue(trbLevelLow->value() + 2);
                return;
            }
            edtLevelHigh->SetValue(Position);
        },
        QuietCommand);
    ConnectCommand(
        trbGamma, &QSlider::valueChanged, this, "Levels",
        [this](int Position) { edtGamma->setText(QString::asprintf("%.2f", 1 / GammaFromSlider(Position))); },
        QuietCommand);
    for (QSlider* slider : {trbLevelLow, trbLevelHigh, trbGamma}) {
        ConnectCommand(slider, &QSlider::sliderReleased, this, "Parameters",
                       [this] { ApplyToSelected(TParamGroup::Levels, true); });
        ConnectCommand(
            slider, &QSlider::actionTriggered, this, "Parameters",
            [this, slider](int Action) {
                // Keyboard and page steps end at once, like a release.
                if (Action != QAbstractSlider::SliderMove)
                    QTimer::singleShot(0, this, [this, slider] {
                        // actionTriggered fires before the slider takes its new value. The
                        // zero-delay shot waits for the value to settle, and a slider still held
                        // down is left to its release signal.
                        if (!slider->isSliderDown())
                            ApplyToSelected(TParamGroup::Levels, true);
                    });
            },
            QuietCommand);
    }
    // The edit follows every move quietly. The files take the balance only when the slider is
    // released.
    const auto colourEdit = [this](QSlider* Slider, TNumEdit* Edit) {
        ConnectCommand(
            Slider, &QSlider::valueChanged, this, "Color", [Edit](int Position) { Edit->SetValue(Position); },
            QuietCommand);
        ConnectCommand(Slider, &QSlider::sliderReleased, this, "Color",
                       [this] { ApplyToSelected(TParamGroup::Color, true); });
    };
    colourEdit(trbred, edtred);
    colourEdit(trbgre, edtgre);
    colourEdit(trbBlu, edtBlu);
    ConnectCommand(chkpreserveL, &QCheckBox::clicked, this, "Preserve Luminance",
                   [this] { ApplyToSelected(TParamGroup::Color, true); });
    for (QRadioButton* radio : {rbtnNoadjust, rbtnAutoLevel, rbtnAutoColor})
        ConnectCommand(radio, &QRadioButton::clicked, this, "Parameters",
                       [this] { ApplyToSelected(TParamGroup::AutoMode, true); });
    ConnectCommand(chklimitAutoColor, &QCheckBox::clicked, this, "Auto Adjust", [this] {
        // Writes the field straight into each selected set without reading the other controls or
        // refreshing the preview.
        ForSelected([this](TGeneralParam& P, int32_t) { P.LimitAutoColor = chklimitAutoColor->isChecked(); });
    });
    ConnectCommand(btnColorpick, &QToolButton::toggled, this, "Face Color Adjust",
                   [this](bool Down) { Image2->setCursor(Down ? Qt::CrossCursor : Qt::ArrowCursor); });
}

void TfrmBatch::SyncEdits()
{
    // Shows the multiplier as a factor: 100 becomes x1.00 and 250 becomes x2.50.
    edtSkinMultiplier->setText(QString::asprintf("x%.2f", trbSkinMultiplier->value() / 100.0));
    edtSmoothness->SetValue(trbSmoothness->value());
    // Shows the contrast as a percentage of 255 with integer division: 77 gives 7700/255 = 30.
    edtHighContrast->SetValue(trbHighContrast->value() * 100 / 255);
    edtLevelLow->SetValue(trbLevelLow->value());
    edtLevelHigh->SetValue(trbLevelHigh->value());
    edtGamma->setText(QString::asprintf("%.2f", 1 / GammaFromSlider(trbGamma->value())));
    edtred->SetValue(trbred->value());
    edtgre->SetValue(trbgre->value());
    edtBlu->SetValue(trbBlu->value());
}

// Bundles the retouch widgets for TRetouchControls' Connect, Read and Show. A fresh bundle is
// built on each call.
TRetouchControls TfrmBatch::RetouchControls() const
{
    return {btnFineSkin,     btnMediumSkin,     rbtnSoftlight, rbtnNormallight,   RbtnHardLight,
            rbtnNatural,     rbtnSmooth,        rbtnTexture,   trbSkinMultiplier, trbSmoothness,
            trbHighContrast, edtSkinMultiplier, edtSmoothness, edtHighContrast,   chkUseHighContrast};
}

void TfrmBatch::EnableRetouchControls()
{
    const bool on = chkretouch->isChecked();
    // The preview button is in this list too, so it is disabled while retouching is off.
    for (QWidget* control : std::initializer_list<QWidget*>{
             btnFineSkin, btnMediumSkin, rbtnSoftlight, rbtnNormallight, RbtnHardLight, rbtnNatural,
             rbtnSmooth, rbtnTexture, trbSkinMultiplier, edtSkinMultiplier, trbSmoothness, edtSmoothness,
             chkUseHighContrast, btnPreview})
        control->setEnabled(on);
    // The contrast slider and edit need both retouching and the sharpness checkbox to be on.
    trbHighContrast->setEnabled(on && chkUseHighContrast->isChecked());
    edtHighContrast->setEnabled(on && chkUseHighContrast->isChecked());
}

int32_t TfrmBatch::CheckedRange() const
{
    for (int i = 0; i < 4; ++i)
        if (FRangeRadios[size_t(i)]->isChecked())
            return i;
    return 1;
}

// Range must be 0 to 3, because it indexes FRangeRadios and the Balance arrays without a check.
// The values come from FCurrent, not from a file's set.
void TfrmBatch::SetRange(int32_t Range)
{
    FRangeRadios[size_t(Range)]->setChecked(true);
    RzComboBox1->setCurrentIndex(Range);
    // Blocks the sliders' signals so that loading a range does not run the slider handlers. The
    // edits are therefore set by hand below.
    const QSignalBlocker r(trbred), g(trbgre), b(trbBlu);
    trbred->setValue(FCurrent.BalanceR[size_t(Range)]);
    trbgre->setValue(FCurrent.BalanceG[size_t(Range)]);
    trbBlu->setValue(FCurrent.BalanceB[size_t(Range)]);
    edtred->SetValue(trbred->value());
    edtgre->SetValue(trbgre->value());
    edtBlu->SetValue(trbBlu->value());
}

// Only stores and paints the target. The files take it through the next Color apply.
void TfrmBatch::SetTargetColor(TColor Color)
{
    FTargetColor = Color;
    PaintSwatch(Shape8, Color);
}

void TfrmBatch::ReadControls(bool Refresh)
{
    // Fills FCurrent from every control and copies the save dialog's settings into FSettings. A
    // preview refresh happens only when Refresh is set and the list has files.
    TBusyCursor busy;
    TGeneralParam& c = FCurrent;
    c.Retouch = chkretouch->isChecked();
    RetouchControls().Read(c);
    c.LevelLow = Byte(trbLevelLow->value());
    c.LevelHigh = Byte(trbLevelHigh->value());
    c.Gamma = GammaFromSlider(trbGamma->value());
    // Only the checked range's balance is read. The other three ranges keep what FCurrent already
    // holds.
    const size_t range = size_t(CheckedRange());
    c.BalanceR[range] = int8_t(trbred->value());
    c.BalanceG[range] = int8_t(trbgre->value());
    c.BalanceB[range] = int8_t(trbBlu->value());
    if (FColorPicked) {
        // The target's channels and the picked colour's luma go to SetLumaKeepChroma. For a white
        // pick the luma is 0.299·255 + 0.587·255 + 0.114·255 = 255.
        Byte r = GetRValue(FTargetColor), g = GetGValue(FTargetColor), b = GetBValue(FTargetColor);
        const double luma = 0.299 * GetRValue(FPickedColor) + 0.587 * GetGValue(FPickedColor) +
                            0.114 * GetBValue(FPickedColor);
        SetLumaKeepChroma(r, g, b, luma);
        // Far-apart colours give differences beyond a signed byte: they are held at its ends.
        c.DeltaR = ClampDelta(int32_t(r) - GetRValue(FPickedColor));
        c.DeltaG = ClampDelta(int32_t(g) - GetGValue(FPickedColor));
        c.DeltaB = ClampDelta(int32_t(b) - GetBValue(FPickedColor));
        // The plain mean of the target's channels, rounded. For example, 200, 150 and 100 give
        // 150.
        c.TargetMean =
            Byte(Round((GetRValue(FTargetColor) + GetGValue(FTargetColor) + GetBValue(FTargetColor)) / 3.0));
    }
    c.PreserveLuminosity = chkpreserveL->isChecked();
    c.LimitAutoColor = chklimitAutoColor->isChecked();
    // No radio checked keeps the mode in force rather than storing a mode the runner does not know.
    const uint8_t mode = SaveOptionDialog->SaveMode();
    if (mode != smNone)
        FSettings.SaveMode = mode;
    // The folder is taken only in folder mode. In the other modes the stored path stays as it was.
    if (FSettings.SaveMode == smFolder)
        FSettings.SavePath = SaveOptionDialog->Folder();
    FSettings.SavePrefix = SaveOptionDialog->Prefix();
    FSettings.SaveSuffix = SaveOptionDialog->Suffix();
    c.SaveMode = FSettings.SaveMode;
    c.SavePath = FSettings.SavePath;
    c.AutoLevel = rbtnAutoLevel->isChecked();
    c.AutoColor = rbtnAutoColor->isChecked();
    if (Refresh && FCount > 0)
        RefreshPreview();
}

// Every control is read, but only Group's fields reach the selected sets; their other fields stay
// as they were. The read must come first so that FCurrent is current when it is copied.
void TfrmBatch::ApplyToSelected(TParamGroup Group, bool Refresh)
{
    ReadControls(Refresh);
    ForSelected([this, Group](TGeneralParam& P, int32_t) { CopyParamGroup(Group, FCurrent, P); });
}

void TfrmBatch::InitItemParams(int32_t First, int32_t Last)
{
    const TGeneralParam& d = FSettings.Defaults;
    for (int32_t i = std::max(First, 0); i <= Last && i < int32_t(FItemParams.size()); ++i) {
        TGeneralParam& p = FItemParams[size_t(i)];
        const QString name = p.FileName;
        // Everything but the file name starts from default values. The save target then comes from
        // FCurrent and the retouch choices from the stored defaults.
        p = TGeneralParam{};
        p.FileName = name;
        p.SaveMode = FCurrent.SaveMode;
        p.SavePath = FCurrent.SavePath;
        CopyParamGroup(TParamGroup::SkinChoice, d, p);
    }
}

// Puts the set of file FPendingIndex into the controls, then syncs FCurrent with them without a
// refresh.
void TfrmBatch::ShowItemParams()
{
    if (FPendingIndex < 0 || FPendingIndex >= FCount)
        return;
    const TGeneralParam& p = FItemParams[size_t(FPendingIndex)];
    // With the low and high level signals blocked, the clamp handlers do not run, so the stored
    // pair is shown exactly as it is.
    const QSignalBlocker low(trbLevelLow), high(trbLevelHigh);
    chkretouch->setChecked(p.Retouch);
    // Cleared before ReadControls below, so that the read does not recompute the face-colour
    // differences from a pick made on another file.
    FColorPicked = false;
    trbLevelLow->setValue(0);
    trbLevelHigh->setValue(255);
    trbLevelHigh->setValue(p.LevelHigh);
    trbLevelLow->setValue(p.LevelLow);
    edtLevelLow->SetValue(p.LevelLow);
    edtLevelHigh->SetValue(p.LevelHigh);
    trbGamma->setValue(SliderFromGamma(p.Gamma));
    const size_t range = size_t(CheckedRange());
    // Only the checked range is copied from the file into FCurrent. SetRange then shows it.
    FCurrent.BalanceR[range] = p.BalanceR[range];
    FCurrent.BalanceG[range] = p.BalanceG[range];
    FCurrent.BalanceB[range] = p.BalanceB[range];
    SetRange(int32_t(range));
    chkpreserveL->setChecked(p.PreserveLuminosity);
    RetouchControls().Show(p);
    EnableRetouchControls();
    (p.AutoLevel ? rbtnAutoLevel : p.AutoColor ? rbtnAutoColor : rbtnNoadjust)->setChecked(true);
    chklimitAutoColor->setChecked(p.LimitAutoColor);
    SyncEdits();
    ReadControls(false);
    // The face-colour correction of the file, which the controls do not show.
    FCurrent.DeltaR = p.DeltaR;
    FCurrent.DeltaG = p.DeltaG;
    FCurrent.DeltaB = p.DeltaB;
    FCurrent.TargetMean = p.TargetMean;
}

// Only the retouch part of the defaults goes to the controls. The save dialog is filled only when
// the stored settings include save settings.
void TfrmBatch::LoadBatchSettings()
{
    LoadBatchSettingsFrom(FSettings);
    const TGeneralParam& d = FSettings.Defaults;
    RetouchControls().Show(d);
    SyncEdits();
    EnableRetouchControls();
    if (FSettings.HasSaveSettings)
        SaveOptionDialog->ShowSettings(FSettings.SaveMode, FSettings.SavePath, FSettings.SavePrefix,
                                       FSettings.SaveSuffix);
}

void TfrmBatch::SaveBatchSettings()
{
    SaveBatchSettingsTo(FSettings);
}

void TfrmBatch::btnSetasDefaultClick()
{
    ReadControls(false);
    CopyParamGroup(TParamGroup::SkinChoice, FCurrent, FSettings.Defaults);
    SaveBatchSettings();
    // Resets only the sets from FCount to the end of FItemParams. Files already in the list keep
    // their sets. For example, with 3 files and 10 sets, sets 3 to 9 are reset; with no sets past
    // FCount, nothing changes.
    InitItemParams(FCount, int32_t(FItemParams.size()) - 1);
}

// Resets levels, colour balance, auto mode and face colour, and leaves the retouch choices as they
// are. The four groups are applied without a refresh, and a single refresh follows at the end.
void TfrmBatch::btnResetClick()
{
    FCurrent.AutoColor = FCurrent.AutoLevel = false;
    FCurrent.LevelLow = 0;
    FCurrent.LevelHigh = 255;
    FCurrent.Gamma = 1.0;
    FCurrent.BalanceR = FCurrent.BalanceG = FCurrent.BalanceB = {};
    FCurrent.DeltaR = FCurrent.DeltaG = FCurrent.DeltaB = 0;
    FCurrent.TargetMean = 128;
    FColorPicked = false;
    FCurrent.PreserveLuminosity = false;
    {
        const QSignalBlocker low(trbLevelLow), high(trbLevelHigh);
        trbLevelLow->setValue(0);
        trbLevelHigh->setValue(255);
    }
    edtLevelLow->SetValue(0);
    edtLevelHigh->SetValue(255);
    trbGamma->setValue(255);
    // setValue emits nothing when the slider is already at 255. The explicit emit makes the gamma
    // edit update in either case.
    trbGamma->valueChanged(255);
    chkpreserveL->setChecked(false);
    rbtnNoadjust->setChecked(true);
    // Shows the highlights range with the balance just zeroed in FCurrent.
    SetRange(1);
    FPickedColor = 0xFFFFFF;
    PaintSwatch(Shape7, FPickedColor);
    SetTargetColor(Swatches[3]);
    SyncEdits();
    // Each apply re-reads the controls. FColorPicked is already false, so the zeroed differences
    // are kept.
    ApplyToSelected(TParamGroup::Retouch, false);
    ApplyToSelected(TParamGroup::Levels, false);
    ApplyToSelected(TParamGroup::Color, false);
    ApplyToSelected(TParamGroup::AutoMode, false);
    if (FCount > 0)
        RefreshPreview();
}

void TfrmBatch::Rotate(bool Clockwise)
{
    // A clockwise turn is -90 degrees.
    const double delta = Clockwise ? -90 : 90;
    // Both cached pictures are turned so the preview changes without a reload.
    Backupim = RotatePicture(Backupim, delta);
    FShownPicture = RotatePicture(FShownPicture, delta);
    ShowPicture();
    ForSelected([&](TGeneralParam& P, int32_t Index) {
        // The turn accumulates into each selected file's rotation through AddRotation.
        P.Rotation = AddRotation(P.Rotation, delta);
        if (FThumbLoaded[size_t(Index)])
            RotateThumbnail(Index, P.Rotation);
    });
}

void TfrmBatch::btnSaveOptionClick()
{
    // On OK, the controls are re-read so FSettings and FCurrent take the dialog's save settings.
    if (RunModalDialog(*SaveOptionDialog) == QDialog::Accepted)
        ReadControls(true);
}

void TfrmBatch::PickFaceColor(QPoint ImagePoint)
{
    const int x = ImagePoint.x(), y = ImagePoint.y();
    // The point is in Backupim's coordinates. It needs a one-pixel margin for the 3×3 window, so a
    // click on the border or outside the picture does nothing.
    if (Backupim.isNull() || x < 1 || y < 1 || x >= Backupim.width() - 1 || y >= Backupim.height() - 1)
        return;
    int r = 0, g = 0, b = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QRgb pixel = Backupim.pixel(x + dx, y + dy);
            r += qRed(pixel);
            g += qGreen(pixel);
            b += qBlue(pixel);
        }
    // The average over nine pixels uses integer division. For example, channel sums of 1800 give
    // 200, and 1805 also gives 200.
    FPickedColor = RGBColor(Byte(r / 9), Byte(g / 9), Byte(b / 9));
    PaintSwatch(Shape7, FPickedColor);
    FColorPicked = true;
    ApplyToSelected(TParamGroup::Color, true);
}

bool TfrmBatch::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == Image2 && Event->type() == QEvent::MouseButtonPress && btnColorpick->isChecked()) {
        const auto* mouse = static_cast<QMouseEvent*>(Event);
        const QImage& picture = FShownPicture;
        // Assumes the picture is centred in Image2. With Image2 400 wide and the picture 300 wide,
        // the offset is 50, so a click at x 60 lands on picture x 10.
        const QPoint offset((Image2->width() - picture.width()) / 2,
                            (Image2->height() - picture.height()) / 2);
        PickFaceColor(mouse->position().toPoint() - offset);
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TfrmBatch::ApplyLanguage(int32_t Index)
{
    ApplyNamedCaptions(*this, BatchCaptions, Index);
    // Refilling the items of the hidden box can move its current item. It is then set back to the
    // checked radio.
    ApplyItemCaptions(*RzComboBox1, ToneRangeCaptions, Index);
    RzComboBox1->setCurrentIndex(CheckedRange());
    ListView1->setHeaderLabels({CaptionText(FileNameCaption, Index), CaptionText(FolderCaption, Index)});
}
