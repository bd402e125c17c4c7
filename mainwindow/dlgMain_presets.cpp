// Colour-brush presets of the main window: the four built-in ones and the operator's own, kept in
// "color.bps" beside the program's library; choosing, adding, renaming, updating and deleting them.
#include "mainwindow/RenamePreset.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/WindowKit.h"

#include "files/StoredItems.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace
{

constexpr int32_t FixedPresetCount = 4;
constexpr TCaptionPair PresetNamePrompt = {"ใส่ชื่อสีสำเร็จรูป", "Enter Color Preset Name."};

} // namespace

std::string TForm1::ColorPresetFile()
{
    return ProgramDataFolder() + "color.bps";
}

void TForm1::LoadBrushPresetFile()
{
    FBrushPresetList = std::make_unique<TBrushOptionPresetList>();
    // Until the operator saves presets of their own, the ones shipped in the program folder are offered.
    std::string path = ColorPresetFile();
    const std::string shipped = AppFolder() + "color.bps";
    if (!QFileInfo(QString::fromStdString(path)).exists())
        path = shipped;
    try {
        FBrushPresetList->LoadFromFile(path);
    } catch (const std::exception& error) {
        FBrushPresetList->Clear();
        ShowMessage(this, TMessageKind::Warning,
                    QString("The colour presets could not be read: %1\nThe built-in presets are used.")
                        .arg(QString::fromUtf8(error.what())));
    }
    TComboItems items(cmbColorPreset);
    FBrushPresetList->FillComboBox(items, FixedPresetCount);
}

void TForm1::ConnectPresetControls()
{
    for (QSlider* slider : {trbBrushSize, trbBrushOpacity, trbStampBrushOpacity, trbSelBrushSize})
        JumpOnClick(slider);
    connect(chkAutoColorBrush, &QCheckBox::clicked, this, [this] {
        Command(
            "Color Preset", [&] { chkAutoColorBrushClick(); }, true);
    });
    connect(chkMultiplyColor, &QCheckBox::clicked, this, [this] {
        Command(
            "Multiply Color", [&] { chkMultiplyColorClick(); }, true);
    });
    connect(cmbColorPreset, &QComboBox::activated, this, [this] {
        Command(
            "Color Preset", [&] { cmbColorPresetChange(); }, true);
    });
    auto* add = findChild<QPushButton*>("btnColorPreset");
    connect(add, &QPushButton::clicked, this,
            [this] { Command("Add Preset", [&] { btnColorPresetClick(); }); });

    PopupColorPreset = Named(new QMenu(cmbColorPreset), "PopupColorPreset");
    // Offered only while one of the operator's own presets is chosen.
    const auto item = [this](const char* Name, const char* Caption, void (TForm1::*Handler)()) {
        auto* action = Named(new QAction(Caption, PopupColorPreset), Name);
        action->setEnabled(false);
        PopupColorPreset->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, Caption, Handler] { Command(Caption, [&] { (this->*Handler)(); }); });
    };
    item("ActBrushPresetRename", "Rename", &TForm1::ActBrushPresetRenameExecute);
    item("ActBrushPresetDelete", "Delete", &TForm1::ActBrushPresetDeleteExecute);
    item("ActBrushPresetUpdate", "Update", &TForm1::ActBrushPresetUpdateExecute);
    cmbColorPreset->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cmbColorPreset, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        PopupColorPresetPopup();
        PopupColorPreset->popup(cmbColorPreset->mapToGlobal(At));
    });
    frmRenamePreset = new TfrmRenamePreset(this);
}

// ---- Choosing ----------------------------------------------------------------------------------------

bool TForm1::UserPresetChosen() const
{
    return cmbColorPreset->currentIndex() >= FixedPresetCount;
}

const TBrushOptionPreset* TForm1::ChosenUserPreset() const
{
    const int32_t index = cmbColorPreset->currentIndex() - FixedPresetCount;
    if (index < 0 || index >= FBrushPresetList->Count)
        return nullptr;
    return &FBrushPresetList->Items[size_t(index)];
}

void TForm1::UseChosenUserPreset()
{
    const TBrushOptionPreset* preset = ChosenUserPreset();
    if (!preset || FPresetIndex < 0 || FPresetIndex > 15)
        return;
    FBrushPresets[size_t(FPresetIndex)] = preset->Setting;
    ApplyBrushPreset(FPresetIndex);
}

void TForm1::UseFixedPresetSize()
{
    const int32_t index = cmbColorPreset->currentIndex();
    if (index >= 0 && index < FixedPresetCount)
        trbBrushSize->setValue(FixedColorPresets[index].Size);
}

// Which of the brush controls a built-in preset leaves to the operator: its own colour and opacity
// take over while colour presets are used, unless the colour is multiplied.
void TForm1::EnableFixedPresetControls()
{
    const bool automatic = chkAutoColorBrush->isChecked();
    const bool opacity = !automatic || chkMultiplyColor->isChecked();
    trbBrushOpacity->setEnabled(opacity);
    edtBrushOpacity->setEnabled(opacity);
    Shape1->setEnabled(!automatic);
}

void TForm1::EnableUserPresetControls()
{
    trbBrushOpacity->setEnabled(true);
    edtBrushOpacity->setEnabled(true);
    if (auto* label = findChild<QLabel*>("Label3"))
        label->setEnabled(true);
    Shape1->setEnabled(true);
}

void TForm1::chkAutoColorBrushClick()
{
    const bool ticked = chkAutoColorBrush->isChecked();
    cmbColorPreset->setVisible(ticked);
    if (UserPresetChosen()) {
        EnableUserPresetControls();
        if (ticked)
            UseChosenUserPreset();
    } else {
        EnableFixedPresetControls();
        if (ticked)
            UseFixedPresetSize();
        SyncBrush();
    }
    ArrangeSidePanels();
}

void TForm1::cmbColorPresetChange()
{
    PopupColorPresetPopup();
    if (const TBrushOptionPreset* preset = ChosenUserPreset()) {
        EnableUserPresetControls();
        chkMultiplyColor->setChecked(preset->MultiplyColor > 0);
        UseChosenUserPreset();
    } else {
        EnableFixedPresetControls();
        UseFixedPresetSize();
        SyncBrush();
    }
}

void TForm1::chkMultiplyColorClick()
{
    const bool opacity =
        !chkAutoColorBrush->isChecked() || chkMultiplyColor->isChecked() || UserPresetChosen();
    trbBrushOpacity->setEnabled(opacity);
    edtBrushOpacity->setEnabled(opacity);
    SyncBrush();
}

void TForm1::PopupColorPresetPopup()
{
    for (QAction* action : PopupColorPreset->actions())
        action->setEnabled(UserPresetChosen());
}

// ---- Adding, renaming, updating, deleting ------------------------------------------------------------

void TForm1::SaveColorPresets()
{
    FBrushPresetList->SaveToFile(ColorPresetFile());
}

void TForm1::ChooseColorPreset(int32_t Index)
{
    TComboItems items(cmbColorPreset);
    FBrushPresetList->FillComboBox(items, FixedPresetCount);
    cmbColorPreset->setCurrentIndex(std::clamp(Index, 0, cmbColorPreset->count() - 1));
}

bool TForm1::AskPresetName(QString& Name)
{
    // The prompt is shared: what it said before is put back whatever the answer.
    frmRenamePreset->ApplyLanguage();
    const QString caption = frmRenamePreset->windowTitle();
    const QString label = frmRenamePreset->LabeledEdit1Label->text();
    frmRenamePreset->setWindowTitle(Caption(PresetNamePrompt));
    frmRenamePreset->LabeledEdit1Label->setText(Caption(PresetNamePrompt));
    frmRenamePreset->LabeledEdit1->setText(Name);
    const bool ok = frmRenamePreset->Execute();
    frmRenamePreset->setWindowTitle(caption);
    frmRenamePreset->LabeledEdit1Label->setText(label);
    if (ok)
        Name = frmRenamePreset->LabeledEdit1->text();
    return ok;
}

void TForm1::btnColorPresetClick()
{
    QString name = frmRenamePreset->LabeledEdit1->text();
    if (!AskPresetName(name) || FPresetIndex < 0 || FPresetIndex > 15)
        return;
    SyncBrush();
    FBrushPresetList->Add();
    TBrushOptionPreset& preset = FBrushPresetList->Items[size_t(FBrushPresetList->Count - 1)];
    // The name is kept as typed; a blank one keeps the list's own numbered name.
    if (!name.trimmed().isEmpty())
        preset.Name = name.toStdString();
    preset.MultiplyColor = chkMultiplyColor->isChecked() ? 1 : 0;
    preset.Setting = FBrushPresets[size_t(FPresetIndex)];
    ChooseColorPreset(FBrushPresetList->Count + FixedPresetCount - 1);
    chkAutoColorBrush->setChecked(true);
    cmbColorPreset->setVisible(true);
    cmbColorPresetChange();
    ArrangeSidePanels();
    SaveColorPresets();
}

void TForm1::ActBrushPresetRenameExecute()
{
    if (!UserPresetChosen()) {
        ShowMessage(this, TMessageKind::Information, "Cannot Rename Default Color Preset.");
        return;
    }
    const int32_t item = cmbColorPreset->currentIndex();
    TBrushOptionPreset& preset = FBrushPresetList->Items[size_t(item - FixedPresetCount)];
    QString name = QString::fromStdString(preset.Name);
    if (!AskPresetName(name) || name.trimmed().isEmpty())
        return;
    preset.Name = name.toStdString();
    ChooseColorPreset(item);
    SaveColorPresets();
}

void TForm1::ActBrushPresetDeleteExecute()
{
    if (!UserPresetChosen()) {
        ShowMessage(this, TMessageKind::Information, "Cannot Delete Default Color Preset.");
        return;
    }
    const int32_t item = cmbColorPreset->currentIndex();
    FBrushPresetList->Delete(item - FixedPresetCount);
    ChooseColorPreset(item);
    cmbColorPresetChange();
    SaveColorPresets();
}

void TForm1::ActBrushPresetUpdateExecute()
{
    const int32_t item = cmbColorPreset->currentIndex();
    if (!UserPresetChosen() || FPresetIndex < 0 || FPresetIndex > 15)
        return;
    SyncBrush();
    TBrushOptionPreset& preset = FBrushPresetList->Items[size_t(item - FixedPresetCount)];
    preset.MultiplyColor = chkMultiplyColor->isChecked() ? 1 : 0;
    preset.Setting = FBrushPresets[size_t(FPresetIndex)];
    SaveColorPresets();
}

// ---- Layout ------------------------------------------------------------------------------------------

void TForm1::ArrangeBrushOptions()
{
    // The group's layout stacks whatever is visible; only the preset box follows its check box here.
    cmbColorPreset->setVisible(chkAutoColorBrush->isChecked() && PnColorBrush->isVisibleTo(grpBrushOption));
    PnColorBrush->updateGeometry();
    grpBrushOption->updateGeometry();
}
