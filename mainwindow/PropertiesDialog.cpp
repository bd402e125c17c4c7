// The preferences dialog: save folders, history length, export destinations, the automatic retouch's two
// parameter sets and the automatic corrections' clips.
#include "mainwindow/PropertiesDialog.h"

#include "image/common.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace
{

// A typed number outside [Min, Max] is taken as the nearest limit, and the edit shows what was taken.
void HoldInRange(TNumEdit* Edit, double Min, double Max)
{
    // An empty edit is left as it is rather than clamped; with limits 0 and 100, a typed 150
    // becomes 100 when editing finishes.
    QObject::connect(Edit, &QLineEdit::editingFinished, Edit, [Edit, Min, Max] {
        if (Edit->text().trimmed().isEmpty())
            return;
        Edit->SetValue(std::clamp(Edit->Value(), Min, Max));
    });
}

TNumEdit* NumEdit(QWidget* Parent, const char* Name, double Min, double Max)
{
    // Every numeric edit of the dialog is clamped to its range this way, and is narrowed so the
    // edits fit in their group rows.
    auto* edit = Named(new TNumEdit(Parent), Name);
    edit->setMaximumWidth(64);
    HoldInRange(edit, Min, Max);
    return edit;
}

QString FolderText(const std::string& Folder)
{
    return QString::fromStdString(Folder);
}

// Percent edits over 0..255 opacities: the edit shows position * 100 div 255 and a typed percent goes
// back as percent * 255 div 100.
int OpacityToPercent(int Position)
{
    // Integer division truncates: 255 gives 100, and 77 gives 30.
    return Position * 100 / 255;
}

int PercentToOpacity(double Percent)
{
    // The percent is truncated before scaling, so 30 gives 76, not the 77 that showed as 30.
    return int(Percent) * 255 / 100;
}

} // namespace

TfrmProperties::TfrmProperties(QWidget* Parent) : TParamDialog(Parent)
{
    setObjectName("frmProperties");
    setModal(true);
    // The base's grid holds the two columns and the button row.
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* left = new QVBoxLayout;
    left->addWidget(CreateSaveFolderGroup());
    left->addWidget(CreateHistoryGroup());
    // Creates the group and also fills FSaveGroup, edtPsFolder and btnBrowse2 through its
    // reference parameters, which UpdateEnabled, WriteControls and ReadControls use later.
    RadioGrpSave = CreateExportGroup("RadioGrpSave", "edtPsFolder", "btnBrowse2", FSaveGroup, edtPsFolder,
                                     btnBrowse2, &TPropertiesSettings::FSaveFolder);
    // The export to the outside editors always saves into the temporary folder for now; its choice stays
    // hidden as it was designed.
    RadioGrpSave->setVisible(false);
    left->addWidget(RadioGrpSave);
    left->addWidget(CreateExportGroup("RadioGrpAlbrine", "edtZvFolder", "btnBrowse3", FZvGroup, edtZvFolder,
                                      btnBrowse3, &TPropertiesSettings::FSaveZvFolder));
    left->addWidget(CreateAutoColorGroup());
    left->addWidget(CreateAutoBalanceGroup());
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    // true builds the fine-skin set, kept at index 0 of the slider arrays; false builds the
    // medium-skin set at index 1.
    right->addWidget(CreateParameterGroup("GrpBoxParam", true));
    right->addWidget(CreateParameterGroup("RzGroupBox3", false));
    right->addWidget(CreatePresetGroup());
    right->addStretch(1);
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);

    auto* buttons = new QHBoxLayout;
    auto* reset = Named(new QPushButton(this), "btnReset");
    connect(reset, &QPushButton::clicked, this, &TfrmProperties::btnResetClick);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    auto* box = new QDialogButtonBox(this);
    QPushButton* ok = box->addButton(QString(), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = box->addButton(QString(), QDialogButtonBox::RejectRole);
    ok->setObjectName("btnOK");
    cancel->setObjectName("btnCancel");
    ok->setDefault(true);
    // The controls are read into FFields before accept, so ShowModalFor finds them there once the
    // dialog reports Accepted.
    connect(ok, &QPushButton::clicked, this, [this] {
        ReadControls();
        accept();
    });
    // Cancel leaves FFields unused, and ShowModalFor returns without touching the global settings.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(box);
    grid->addLayout(buttons, 1, 0, 1, 2);
    // Captions are applied by object name, so this must come after every named widget exists.
    ApplyLanguage();
}

void TfrmProperties::ApplyLanguage()
{
    const TCaptionPair browse = {"เรียกดู...", "Browse..."};
    const TCaptionPair temporary = {"โฟลเดอร์ชั่วคราว", "Temp folder"};
    const TCaptionPair replace = {"แทนที่ไฟล์ต้นฉบับ", "Replace original file"};
    const TCaptionPair custom = {"โฟลเดอร์ที่กำหนดเอง", "Custom folder"};
    const TCaptionPair smoothness = {"ความเนียน", "Smoothness"};
    const TCaptionPair multiplier = {"ตัวคูณขนาดผิว", "Skin size multiplier"};
    const TCaptionPair sharpness = {"เพิ่มความคมของผิว", "Enhance skin sharpness"};
    const TCaptionPair opacity = {"ความทึบ", "Opacity"};
    const TCaptionPair blackClip = {"ตัดส่วนมืด", "Black clip"};
    const TCaptionPair whiteClip = {"ตัดส่วนสว่าง", "White clip"};
    // Each entry pairs an object name with a caption pair; the radio names follow
    // CreateExportGroup's Name_index scheme.
    ApplyNamedCaptions(
        *this,
        {
            {"", {"กำหนดค่า", "Preferences"}},
            {"RzGroupBox1", {" โฟลเดอร์สำหรับบันทึก ", " Save folder "}},
            {"rdbOldFolder", {"โฟลเดอร์ล่าสุด", "Last folder"}},
            {"rdbFixFolder", custom},
            {"btnBrowse", browse},
            {"RzGroupBox2", {" จำนวนขั้นของประวัติการทำงาน ", " Number of history states "}},
            {"chkUnlimHistory", {"ไม่จำกัด", "Unlimited"}},
            {"RadioGrpSave",
             {"เลือกที่บันทึกก่อนส่งออกไป PS หรือ PE", "Choose save destination before export to PS or PE"}},
            {"RadioGrpSave_0", temporary},
            {"RadioGrpSave_1", replace},
            {"RadioGrpSave_2", custom},
            {"btnBrowse2", browse},
            {"RadioGrpAlbrine",
             {"เลือกที่บันทึกก่อนส่งไป Talvor Albrine", "Choose save destination before export to Talvor Albrine"}},
            {"RadioGrpAlbrine_0", temporary},
            {"RadioGrpAlbrine_1", replace},
            {"RadioGrpAlbrine_2", custom},
            {"btnBrowse3", browse},
            {"GrpBoxParam", {"ค่าตัวแปร (ผิวละเอียด)", "Parameters(fine skin)"}},
            {"RzGroupBox3", {"ค่าตัวแปร (ผิวปานกลาง)", "Parameters(medium skin)"}},
            {"Label12", smoothness},
            {"Label1", smoothness},
            {"Label3", multiplier},
            {"Label2", multiplier},
            {"chkHighContrastLarge", sharpness},
            {"chkHighContrastSmall", sharpness},
            {"lblContrastLarge", opacity},
            {"lblContrastSmall", opacity},
            {"RzGroupBox5", {"ค่าเริ่มต้นของการตกแต่งอัตโนมัติ", "Choose default preset for auto retouching"}},
            {"rbtnAutoSmall", {"ค่าสำเร็จรูปผิวปานกลาง", "Medium skin's preset"}},
            {"rbtnAutoLarge", {"ค่าสำเร็จรูปผิวละเอียด", "Fine skin's preset"}},
            {"RzGroupBox4", {"ค่าตัวแปรของสีอัตโนมัติ", "Autocolor's parameters"}},
            {"Label5", blackClip},
            {"Label4", whiteClip},
            {"chkQuantityClip", {"ตัดตามร้อยละของจำนวนพิกเซล", "Use percentage of pixels for clipping"}},
            {"chkLimitAdjust", {"จำกัดการปรับสีอัตโนมัติ", "Limit autocolor adjustment"}},
            {"RzGroupBox6", {"ค่าตัวแปรของสมดุลสีอัตโนมัติ", "Autobalance's parameters"}},
            {"Label9", blackClip},
            {"Label8", whiteClip},
            {"btnReset", {"คืนค่าเริ่มต้น", "Reset to default"}},
            {"btnOK", Captions::Ok},
            {"btnCancel", Captions::Cancel},
        });
}

void TfrmProperties::showEvent(QShowEvent* Event)
{
    // The language may have changed since the window was made.
    ApplyLanguage();
    TParamDialog::showEvent(Event);
}

QGroupBox* TfrmProperties::CreateSaveFolderGroup()
{
    auto* group = Named(new QGroupBox(this), "RzGroupBox1");
    auto* layout = new QGridLayout(group);
    rdbOldFolder = Named(new QRadioButton(group), "rdbOldFolder");
    rdbFixFolder = Named(new QRadioButton(group), "rdbFixFolder");
    edtFixFolder = Named(new QLineEdit(group), "edtFixFolder");
    btnBrowse = Named(new QPushButton(group), "btnBrowse");
    layout->addWidget(rdbOldFolder, 0, 0, 1, 2);
    layout->addWidget(rdbFixFolder, 1, 0, 1, 2);
    layout->addWidget(edtFixFolder, 2, 0);
    layout->addWidget(btnBrowse, 2, 1);
    // Either radio changing enables or disables the fixed folder's edit and browse button.
    for (QRadioButton* radio : {rdbOldFolder, rdbFixFolder})
        connect(radio, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
    // A cancelled choice leaves the edit as it was; a chosen folder is shown with native
    // separators.
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        const QString chosen = ChooseFolder(edtFixFolder->text());
        if (!chosen.isEmpty())
            edtFixFolder->setText(QDir::toNativeSeparators(chosen));
    });
    return group;
}

QGroupBox* TfrmProperties::CreateHistoryGroup()
{
    auto* group = Named(new QGroupBox(this), "RzGroupBox2");
    auto* layout = new QHBoxLayout(group);
    // The history limit is clamped to the settings' own minimum and maximum.
    edtHistoryLimit =
        NumEdit(group, "edtHistoryLimit", TPropertiesSettings::MinHistory, TPropertiesSettings::MaxHistory);
    chkUnlimHistory = Named(new QCheckBox(group), "chkUnlimHistory");
    layout->addWidget(edtHistoryLimit);
    layout->addWidget(chkUnlimHistory);
    layout->addStretch(1);
    connect(chkUnlimHistory, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    return group;
}

QGroupBox* TfrmProperties::CreateExportGroup(const char* Name, const char* EditName, const char* BrowseName,
                                             QButtonGroup*& Group, QLineEdit*& Edit, QPushButton*& Browse,
                                             std::string TPropertiesSettings::*Folder)
{
    auto* box = Named(new QGroupBox(this), Name);
    auto* layout = new QGridLayout(box);
    // Ids 0 to 2 are the button positions and match the methods FolderFor reads: 0 temporary
    // folder, 1 beside the original, 2 the chosen folder.
    Group = new QButtonGroup(box);
    for (int i = 0; i < 3; ++i) {
        auto* radio = Named(new QRadioButton(box), (std::string(Name) + "_" + std::to_string(i)).c_str());
        Group->addButton(radio, i);
        layout->addWidget(radio, 0, i);
    }
    Edit = Named(new QLineEdit(box), EditName);
    Browse = Named(new QPushButton(box), BrowseName);
    layout->addWidget(Edit, 1, 0, 1, 2);
    layout->addWidget(Browse, 1, 2);
    // The pointer's value is copied so the lambdas hold the edit itself, not the caller's
    // reference.
    QLineEdit* edit = Edit;
    // The folder follows the edit at once, with its trailing separator; OK decides whether it is kept.
    connect(Edit, &QLineEdit::textEdited, this, [this, Folder](const QString& Text) {
        FFields.*Folder = WithTrailingSeparator(Text.toStdString());
    });
    connect(Browse, &QPushButton::clicked, this, [this, edit, Folder] {
        const QString chosen = ChooseFolder(edit->text());
        if (chosen.isEmpty())
            return;
        // The chosen folder is stored first and then shown, so the edit shows exactly what FFields
        // holds.
        FFields.*Folder = WithTrailingSeparator(QDir::toNativeSeparators(chosen).toStdString());
        edit->setText(FolderText(FFields.*Folder));
    });
    // Picking the chosen-folder option moves focus to its edit so the folder can be typed straight
    // away.
    connect(Group, &QButtonGroup::idClicked, this, [this, edit](int Id) {
        UpdateEnabled();
        if (Id == 2)
            edit->setFocus();
    });
    return box;
}

QGroupBox* TfrmProperties::CreateParameterGroup(const char* Name, bool Large)
{
    auto* group = Named(new QGroupBox(this), Name);
    auto* grid = new QGridLayout(group);
    // Index of this set in FBlur, FMultiplier, FContrast and FHighContrast.
    const int set = Large ? 0 : 1;
    TSliderPair& blur = AddSliderPairIn(
        grid, 0, Large ? "Label12" : "Label1", Large ? "trbBlurLarge" : "trbBlurSmall",
        Large ? "edtBlurLarge" : "edtBlurSmall", TPropertiesSettings::MinBlur, TPropertiesSettings::MaxBlur,
        15, 1, TPropertiesSettings::MinBlur, TPropertiesSettings::MaxBlur);
    TSliderPair& multiplier = AddSliderPairIn(
        grid, 1, Large ? "Label3" : "Label2", Large ? "trbMultiplierLarge" : "trbMultiplierSmall",
        Large ? "edtMultiplierLarge" : "edtMultiplierSmall", 50, 200, 100, 100,
        TPropertiesSettings::MinMultiplier, TPropertiesSettings::MaxMultiplier);
    // The multiplier slider works in hundredths: position 150 shows as 1.5.
    multiplier.ToValue = [](int Position) { return Position / 100.0; };
    multiplier.Edit->SetValue(1.0);
    auto* check = Named(new QCheckBox(group), Large ? "chkHighContrastLarge" : "chkHighContrastSmall");
    grid->addWidget(check, 2, 0, 1, 3);
    TSliderPair& contrast =
        AddSliderPairIn(grid, 3, Large ? "lblContrastLarge" : "lblContrastSmall",
                        Large ? "trbContrastLarge" : "trbContrastSmall",
                        Large ? "edtContrastLarge" : "edtcontrastsmall", 0, 255, 77, 2.55, 0, 100);
    // The contrast edit shows a truncated percent of the 0..255 slider position, and a typed
    // percent maps back through PercentToOpacity.
    contrast.ToValue = [](int Position) { return double(OpacityToPercent(Position)); };
    contrast.ToPosition = PercentToOpacity;
    // The default position 77 shows as 30.
    contrast.Edit->SetValue(OpacityToPercent(77));
    grid->addWidget(new QLabel("%", group), 3, 3);
    // Turning sharpening off disables the opacity slider, edit and label of this set only.
    connect(check, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    for (TSliderPair* pair : {&blur, &multiplier, &contrast})
        pair->Slider->setMinimumWidth(140);
    // The arrays keep pointers into pairs that AddSliderPairIn hands out by reference.
    FBlur[set] = &blur;
    FMultiplier[set] = &multiplier;
    FContrast[set] = &contrast;
    FHighContrast[set] = check;
    return group;
}

QGroupBox* TfrmProperties::CreatePresetGroup()
{
    auto* group = Named(new QGroupBox(this), "RzGroupBox5");
    auto* layout = new QVBoxLayout(group);
    rbtnAutoSmall = Named(new QRadioButton(group), "rbtnAutoSmall");
    rbtnAutoLarge = Named(new QRadioButton(group), "rbtnAutoLarge");
    layout->addWidget(rbtnAutoSmall);
    layout->addWidget(rbtnAutoLarge);
    return group;
}

QGroupBox* TfrmProperties::CreateAutoColorGroup()
{
    auto* group = Named(new QGroupBox(this), "RzGroupBox4");
    auto* grid = new QGridLayout(group);
    edtBlackclip = NumEdit(group, "edtBlackclip", 0, 100);
    edtWhiteClip = NumEdit(group, "edtWhiteClip", 0, 100);
    grid->addWidget(Named(new QLabel(group), "Label5"), 0, 0);
    grid->addWidget(edtBlackclip, 0, 1);
    grid->addWidget(new QLabel("%", group), 0, 2);
    grid->addWidget(Named(new QLabel(group), "Label4"), 0, 3);
    grid->addWidget(edtWhiteClip, 0, 4);
    grid->addWidget(new QLabel("%", group), 0, 5);
    chkQuantityClip = Named(new QCheckBox(group), "chkQuantityClip");
    chkLimitAdjust = Named(new QCheckBox(group), "chkLimitAdjust");
    grid->addWidget(chkQuantityClip, 1, 0, 1, 6);
    grid->addWidget(chkLimitAdjust, 2, 0, 1, 6);
    grid->setColumnStretch(6, 1);
    return group;
}

QGroupBox* TfrmProperties::CreateAutoBalanceGroup()
{
    auto* group = Named(new QGroupBox(this), "RzGroupBox6");
    auto* grid = new QGridLayout(group);
    edtAutoBalanceBlack = NumEdit(group, "edtAutoBalanceBlack", 0, 100);
    edtAutoBalanceWhite = NumEdit(group, "edtAutoBalanceWhite", 0, 100);
    grid->addWidget(Named(new QLabel(group), "Label9"), 0, 0);
    grid->addWidget(edtAutoBalanceBlack, 0, 1);
    grid->addWidget(new QLabel("%", group), 0, 2);
    grid->addWidget(Named(new QLabel(group), "Label8"), 0, 3);
    grid->addWidget(edtAutoBalanceWhite, 0, 4);
    grid->addWidget(new QLabel("%", group), 0, 5);
    grid->setColumnStretch(6, 1);
    return group;
}

QString TfrmProperties::ChooseFolder(const QString& Start)
{
    // The Start.isEmpty test is needed because QDir("") refers to the current directory and so
    // always exists.
    const QString start = QDir(Start).exists() && !Start.isEmpty() ? Start : DefaultDialogFolder();
    // When FFolderDialog is set it replaces the system folder dialog.
    if (FFolderDialog)
        return FFolderDialog(start);
    return AskFolder(this, Caption({"เรียกดู", "Browse"}), start);
}

void TfrmProperties::UpdateEnabled()
{
    const bool fixed = rdbFixFolder->isChecked();
    edtFixFolder->setEnabled(fixed);
    btnBrowse->setEnabled(fixed);
    edtHistoryLimit->setEnabled(!chkUnlimHistory->isChecked());
    for (auto [group, edit, browse] :
         {std::tuple{FSaveGroup, edtPsFolder, btnBrowse2}, std::tuple{FZvGroup, edtZvFolder, btnBrowse3}}) {
        // checkedId is -1 when no option is checked, which also disables the edit and browse
        // button.
        const bool chosen = group->checkedId() == 2;
        edit->setEnabled(chosen);
        browse->setEnabled(chosen);
    }
    for (int set = 0; set < 2; ++set) {
        const bool on = FHighContrast[set]->isChecked();
        FContrast[set]->Slider->setEnabled(on);
        FContrast[set]->Edit->setEnabled(on);
        FContrast[set]->Label->setEnabled(on);
    }
}

void TfrmProperties::WriteControls()
{
    TPropertiesSettings& f = FFields;
    // A negative limit means unlimited; the edit then shows the minimum so it holds a valid number
    // while disabled.
    const bool unlimited = f.FHistoryLimit < 0;
    chkUnlimHistory->setChecked(unlimited);
    edtHistoryLimit->SetValue(unlimited ? TPropertiesSettings::MinHistory : f.FHistoryLimit);
    (f.FUseFixSaveFolder ? rdbFixFolder : rdbOldFolder)->setChecked(true);
    if (f.FUseFixSaveFolder)
        edtFixFolder->setText(FolderText(f.FFixSaveFolder));
    // An out-of-range method is reset to 0 before button() is called, since button() returns null
    // for an id that was never added.
    if (f.FSaveMethod < 0 || f.FSaveMethod > 2)
        f.FSaveMethod = 0;
    if (f.FSaveZvMethod < 0 || f.FSaveZvMethod > 2)
        f.FSaveZvMethod = 0;
    FSaveGroup->button(f.FSaveMethod)->setChecked(true);
    edtPsFolder->setText(FolderText(f.FSaveFolder));
    FZvGroup->button(f.FSaveZvMethod)->setChecked(true);
    edtZvFolder->setText(FolderText(f.FSaveZvFolder));
    const int blur[2] = {f.FBlurLarge, f.FBlurSmall};
    const double multiplier[2] = {f.FMultiplierLarge, f.FMultiplierSmall};
    const bool contrast[2] = {f.FUseHighContrastLarge, f.FUseHighContrastSmall};
    const int opacity[2] = {f.FContrastOpaLarge, f.FContrastOpaSmall};
    for (int set = 0; set < 2; ++set) {
        FBlur[set]->Slider->setValue(blur[set]);
        // The edit is set from the slider's value after setValue, which the slider keeps within
        // its own range, so the edit never shows an out-of-range blur.
        FBlur[set]->Edit->SetValue(FBlur[set]->Slider->value());
        // Stored as a factor and shown in hundredths on the slider: 1.25 becomes position 125.
        FMultiplier[set]->Slider->setValue(Round(multiplier[set] * 100));
        FMultiplier[set]->Edit->SetValue(multiplier[set]);
        FHighContrast[set]->setChecked(contrast[set]);
        FContrast[set]->Slider->setValue(opacity[set]);
        FContrast[set]->Edit->SetValue(OpacityToPercent(FContrast[set]->Slider->value()));
    }
    // An index other than 0 or 1 leaves both preset radios as they were.
    if (f.FAutoRetouchIndex == 0)
        rbtnAutoSmall->setChecked(true);
    else if (f.FAutoRetouchIndex == 1)
        rbtnAutoLarge->setChecked(true);
    edtBlackclip->SetValue(f.FAutoColorBlackClip);
    edtWhiteClip->SetValue(f.FAutoColorWhiteClip);
    chkQuantityClip->setChecked(f.FAutoColorQuantityClip);
    chkLimitAdjust->setChecked(f.FAutoColorLimited);
    edtAutoBalanceBlack->SetValue(f.FAutoBalanceBlackClip);
    edtAutoBalanceWhite->SetValue(f.FAutoBalanceWhiteClip);
    // Run last so the enabled states follow the values just written.
    UpdateEnabled();
}

void TfrmProperties::ReadControls()
{
    // Text typed but not yet committed counts as committed; an edit that shows its slider is left alone,
    // since the percent edits do not lead back to the same position.
    for (TSliderPair& pair : Pairs()) {
        const int position = pair.Slider->value();
        // Without its own conversion, a pair shows position divided by its scale, rounded.
        const double shown = pair.ToValue ? pair.ToValue(position) : Round(position / pair.Scale);
        // Only an edit whose value differs from its slider's is committed; a contrast edit at 30
        // left alone keeps position 77 instead of turning it into 76.
        if (pair.Edit->Value() != shown)
            CommitEdit(pair);
    }
    // Firing editingFinished runs HoldInRange, so text typed but not yet confirmed is clamped
    // before it is read.
    for (TNumEdit* edit :
         {edtHistoryLimit, edtBlackclip, edtWhiteClip, edtAutoBalanceBlack, edtAutoBalanceWhite})
        emit edit->editingFinished();
    TPropertiesSettings& f = FFields;
    // Checking the unlimited option stores -1, whatever number the edit holds.
    f.FHistoryLimit = chkUnlimHistory->isChecked() ? -1 : edtHistoryLimit->IntValue();
    f.FUseFixSaveFolder = rdbFixFolder->isChecked();
    f.FFixSaveFolder = edtFixFolder->text().trimmed().toStdString();
    // -1, meaning no option checked, becomes 0, the temporary folder.
    f.FSaveMethod = std::max(FSaveGroup->checkedId(), 0);
    f.FSaveZvMethod = std::max(FZvGroup->checkedId(), 0);
    // A chosen folder that is empty would send the pictures nowhere.
    for (auto [method, edit] :
         {std::pair{&f.FSaveMethod, edtPsFolder}, std::pair{&f.FSaveZvMethod, edtZvFolder}})
        if (*method == 2 && edit->text().trimmed().isEmpty()) {
            ShowMessage(
                this, TMessageKind::Warning,
                Caption({"กรุณาเลือกโฟลเดอร์และชื่อไฟล์สำหรับบันทึก", "Please Choose folder and file name to save."}));
            *method = 0;
        }
    f.FBlurLarge = FBlur[0]->Slider->value();
    f.FBlurSmall = FBlur[1]->Slider->value();
    // Read from the sliders, not the edits: a multiplier at position 125 is stored as 1.25.
    f.FMultiplierLarge = FMultiplier[0]->Slider->value() / 100.0;
    f.FMultiplierSmall = FMultiplier[1]->Slider->value() / 100.0;
    f.FUseHighContrastLarge = FHighContrast[0]->isChecked();
    f.FUseHighContrastSmall = FHighContrast[1]->isChecked();
    f.FContrastOpaLarge = FContrast[0]->Slider->value();
    f.FContrastOpaSmall = FContrast[1]->Slider->value();
    f.FAutoColorBlackClip = edtBlackclip->Value();
    f.FAutoColorWhiteClip = edtWhiteClip->Value();
    f.FAutoColorLimited = chkLimitAdjust->isChecked();
    f.FAutoColorQuantityClip = chkQuantityClip->isChecked();
    f.FAutoBalanceBlackClip = edtAutoBalanceBlack->Value();
    f.FAutoBalanceWhiteClip = edtAutoBalanceWhite->Value();
    // Any state other than the fine-skin preset being checked, including neither radio checked,
    // stores 0.
    f.FAutoRetouchIndex = rbtnAutoLarge->isChecked() ? 1 : 0;
}

void TfrmProperties::btnResetClick()
{
    // Only the dialog's copy is reset; nothing reaches the global settings until OK and
    // ShowModalFor.
    FFields.ResetToDefaults();
    WriteControls();
}

int TfrmProperties::ShowModalFor()
{
    // The dialog always works on a fresh copy of the global settings, so changes from an earlier
    // cancelled run are dropped.
    FFields = PropertiesSettings();
    WriteControls();
    const int result = RunModalDialog(*this);
    if (result != QDialog::Accepted)
        return result;
    // The copy replaces the global settings before saving, so the new values are in use even when
    // saving fails.
    PropertiesSettings() = FFields;
    if (!PropertiesSettings().SaveSettings())
        ShowMessage(
            parentWidget(), TMessageKind::Error,
            Caption({"ค่าที่กำหนดใช้งานได้แล้ว แต่บันทึกไว้ใช้ในครั้งต่อไปไม่ได้",
                     "The preferences are in use now, but they could not be stored for the next start."}));
    return result;
}
