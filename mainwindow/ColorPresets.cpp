/*
 * Manages the colour brush's presets. The four built-in presets are added to the preset box first,
 * and the operator's own presets follow them from a TBrushOptionPresetList that is read from and
 * saved to a file. The constructor builds the controls, Load fills the list and the box, and
 * Connect routes every control through the host's Command. A box index i of 4 or more is list item
 * i − 4. The handlers apply a preset, or just its size, to the current tool's brush through the
 * host and enable the colour and opacity controls to match. Each change that goes through rewrites
 * the whole file.
 */
#include "mainwindow/ColorPresets.h"

#include "files/StoredItems.h"
#include "mainwindow/RenamePreset.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <algorithm>

namespace
{

// The boundary between the two kinds of item in the box: indices below it are built-in presets,
// and index FixedPresetCount + n is the operator's preset n.
constexpr int32_t FixedPresetCount = 4;
constexpr TCaptionPair PresetNamePrompt = {"ใส่ชื่อสีสำเร็จรูป", "Enter Color Preset Name."};
// Captions in the box's order, which is the order of FixedColorPresets; ApplyLanguage writes them
// over the first four items.
const TCaptionPair FixedPresetItems[FixedPresetCount] = {{"สีผิว", "Skin Color"},
                                                         {"สีผม", "Hair Color"},
                                                         {"ตา คิ้ว ฟัน", "Eyes, Eyebrows, Teeth"},
                                                         {"สีริมฝีปาก", "Lip Color"}};

} // namespace

TColorPresets::TColorPresets(THost Host, QWidget* Panel, QBoxLayout* Layout)
    : FHost(std::move(Host)), FPanel(Panel), FMultiply(Named(new QCheckBox(Panel), "chkMultiplyColor")),
      FAutomatic(Named(new QCheckBox(Panel), "chkAutoColorBrush")),
      FBox(Named(new QComboBox(Panel), "cmbColorPreset")), FList(std::make_unique<TBrushOptionPresetList>())
{
    // The built-in names go in before any of the operator's presets, which gives them indices
    // 0..3.
    for (const TFixedColorPreset& preset : FixedColorPresets)
        FBox->addItem(preset.Name);
    // Connect finds this button again by its object name, so the name must stay as it is.
    auto* add = Named(new QPushButton(Panel), "btnColorPreset");
    // The two choices share a row: the colour brush's panel is the tallest of the side panel.
    auto* choices = new QHBoxLayout;
    choices->addWidget(FMultiply);
    choices->addWidget(FAutomatic);
    Layout->addLayout(choices);
    Layout->addWidget(FBox);
    Layout->addWidget(add);
}

TColorPresets::~TColorPresets() = default;

std::string TColorPresets::File()
{
    return ProgramDataFolder() + "color.bps";
}

void TColorPresets::Load()
{
    // Starts from an empty list, so a second Load never keeps items from the first.
    FList = std::make_unique<TBrushOptionPresetList>();
    // Until the operator saves presets of their own, the ones shipped in the program folder are offered.
    std::string path = File();
    const std::string shipped = AppFolder() + "color.bps";
    // The shipped file is read only while the operator's file does not exist yet.
    if (!QFileInfo(QString::fromStdString(path)).exists())
        path = shipped;
    try {
        FList->LoadFromFile(path);
    } catch (const std::exception& error) {
        // Clears anything read before the failure, so the box falls back to the built-in presets
        // alone.
        FList->Clear();
        ShowMessage(FHost.Window, TMessageKind::Warning,
                    QString("The colour presets could not be read: %1\nThe built-in presets are used.")
                        .arg(QString::fromUtf8(error.what())));
    }
    TComboItems items(FBox);
    // Rebuilds the box's items after the first four from the list just read.
    FList->FillComboBox(items, FixedPresetCount);
}

void TColorPresets::Connect()
{
    QWidget* window = FHost.Window;
    // Wraps a member handler in a slot that runs it as the host's command named Caption. Quiet
    // means the command shows no busy cursor, which suits the quick choices; adding a preset and
    // the menu items pass false.
    const auto command = [this](const char* Caption, void (TColorPresets::*Handler)(), bool Quiet) {
        return [this, Caption, Handler, Quiet] {
            FHost.Command(
                Caption, [&] { (this->*Handler)(); }, Quiet);
        };
    };
    QObject::connect(FAutomatic, &QCheckBox::clicked, window,
                     command("Color Preset", &TColorPresets::chkAutoColorBrushClick, true));
    QObject::connect(FMultiply, &QCheckBox::clicked, window,
                     command("Multiply Color", &TColorPresets::chkMultiplyColorClick, true));
    QObject::connect(FBox, &QComboBox::activated, window,
                     command("Color Preset", &TColorPresets::cmbColorPresetChange, true));
    // The add button has no field of its own; it is the one the constructor named.
    QObject::connect(FPanel->findChild<QPushButton*>("btnColorPreset"), &QPushButton::clicked, window,
                     command("Add Preset", &TColorPresets::btnColorPresetClick, false));

    FPopup = Named(new QMenu(FBox), "PopupColorPreset");
    // Offered only while one of the operator's own presets is chosen.
    const auto item = [&](const char* Name, const char* Caption, void (TColorPresets::*Handler)()) {
        auto* action = Named(new QAction(Caption, FPopup), Name);
        // The items start disabled; PopupColorPresetPopup turns them on just before the menu
        // shows, and only when one of the operator's presets is chosen.
        action->setEnabled(false);
        FPopup->addAction(action);
        QObject::connect(action, &QAction::triggered, window, command(Caption, Handler, false));
    };
    item("ActBrushPresetRename", "Rename", &TColorPresets::ActBrushPresetRenameExecute);
    item("ActBrushPresetDelete", "Delete", &TColorPresets::ActBrushPresetDeleteExecute);
    item("ActBrushPresetUpdate", "Update", &TColorPresets::ActBrushPresetUpdateExecute);
    FBox->setContextMenuPolicy(Qt::CustomContextMenu);
    // Refreshes which items are enabled before the menu pops up at the click, mapped from box
    // coordinates to screen coordinates.
    QObject::connect(FBox, &QWidget::customContextMenuRequested, window, [this](const QPoint& At) {
        PopupColorPresetPopup();
        FPopup->popup(FBox->mapToGlobal(At));
    });
    // A single prompt serves both adding and renaming; AskName puts back its captions after each
    // use.
    FNamePrompt = new TfrmRenamePreset(window);
}

bool TColorPresets::Automatic() const
{
    return FAutomatic->isChecked();
}

bool TColorPresets::Multiply() const
{
    return FMultiply->isChecked();
}

int32_t TColorPresets::Chosen() const
{
    return FBox->currentIndex();
}

void TColorPresets::ApplyLanguage(int32_t Language)
{
    ApplyItemCaptions(*FBox, FixedPresetItems, Language);
    // The box goes back to the first built-in preset whenever the language changes.
    FBox->setCurrentIndex(0);
}

void TColorPresets::HideBox()
{
    FBox->setVisible(false);
}

void TColorPresets::Arrange()
{
    // The group's layout stacks whatever is visible; only the preset box follows its check box here.
    QWidget* group = FPanel->parentWidget();
    // The box shows only while the automatic check box is ticked and the panel itself is visible
    // within its group.
    FBox->setVisible(FAutomatic->isChecked() && FPanel->isVisibleTo(group));
    FPanel->updateGeometry();
    group->updateGeometry();
}

// ---- Choosing ----------------------------------------------------------------------------------------

bool TColorPresets::UserPresetChosen() const
{
    return FBox->currentIndex() >= FixedPresetCount;
}

const TBrushOptionPreset* TColorPresets::ChosenUserPreset() const
{
    // For example, box index 5 gives list item 1. An index of −1 (nothing chosen) gives −5, and so
    // does any built-in item, so both return nullptr.
    const int32_t index = FBox->currentIndex() - FixedPresetCount;
    if (index < 0 || index >= FList->Count)
        return nullptr;
    return &FList->Items[size_t(index)];
}

void TColorPresets::UseChosenUserPreset()
{
    const TBrushOptionPreset* preset = ChosenUserPreset();
    // Nothing happens for a tool without a brush.
    if (!preset || !FHost.Slot())
        return;
    FHost.ApplySlot(preset->Setting);
}

void TColorPresets::UseFixedPresetSize()
{
    const int32_t index = FBox->currentIndex();
    // A built-in preset brings only its size to the brush here.
    if (index >= 0 && index < FixedPresetCount)
        FHost.SetBrushSize(FixedColorPresets[index].Size);
}

// Which of the brush controls a built-in preset leaves to the operator: its own colour and opacity
// take over while colour presets are used, unless the colour is multiplied.
void TColorPresets::EnableFixedPresetControls()
{
    // For example, with automatic ticked and multiply unticked, both controls are disabled.
    // Ticking multiply enables opacity while the colour stays with the preset.
    const bool automatic = FAutomatic->isChecked();
    FHost.EnableOpacity(!automatic || FMultiply->isChecked());
    FHost.EnableColour(!automatic);
}

void TColorPresets::EnableUserPresetControls()
{
    FHost.EnableOpacity(true);
    // The label is looked up in the panel's parent and is skipped when that parent has none.
    if (auto* label = FPanel->parentWidget()->findChild<QLabel*>("Label3"))
        label->setEnabled(true);
    FHost.EnableColour(true);
}

void TColorPresets::chkAutoColorBrushClick()
{
    const bool ticked = FAutomatic->isChecked();
    // The box follows the tick straight away; Arrange is not needed for that.
    FBox->setVisible(ticked);
    // The operator's presets bring a whole brush setting, but a built-in one brings only its size.
    // That is why only the built-in branch syncs the brush from the controls afterwards.
    if (UserPresetChosen()) {
        EnableUserPresetControls();
        if (ticked)
            UseChosenUserPreset();
    } else {
        EnableFixedPresetControls();
        if (ticked)
            UseFixedPresetSize();
        FHost.SyncBrush();
    }
    FHost.ArrangePanels();
}

void TColorPresets::cmbColorPresetChange()
{
    // Refreshes the menu items' state, because the choice may have moved between the two kinds of
    // preset.
    PopupColorPresetPopup();
    if (const TBrushOptionPreset* preset = ChosenUserPreset()) {
        EnableUserPresetControls();
        // The multiply check box takes on the preset's stored flag before the preset's setting is
        // applied.
        FMultiply->setChecked(preset->MultiplyColor > 0);
        UseChosenUserPreset();
    } else {
        EnableFixedPresetControls();
        UseFixedPresetSize();
        FHost.SyncBrush();
    }
}

void TColorPresets::chkMultiplyColorClick()
{
    // Opacity stays disabled only while automatic is ticked, a built-in preset is chosen and
    // multiply is off.
    FHost.EnableOpacity(!FAutomatic->isChecked() || FMultiply->isChecked() || UserPresetChosen());
    FHost.SyncBrush();
}

void TColorPresets::PopupColorPresetPopup()
{
    for (QAction* action : FPopup->actions())
        action->setEnabled(UserPresetChosen());
}

// ---- Adding, renaming, updating, deleting ------------------------------------------------------------

void TColorPresets::Save()
{
    FList->SaveToFile(File());
}

void TColorPresets::Choose(int32_t Index)
{
    TComboItems items(FBox);
    FList->FillComboBox(items, FixedPresetCount);
    // The clamp keeps the index inside the refilled box. For example, deleting the last of three
    // of the operator's presets at index 6 leaves six items, so index 5 is chosen.
    FBox->setCurrentIndex(std::clamp(Index, 0, FBox->count() - 1));
}

bool TColorPresets::AskName(QString& Name)
{
    // The prompt is shared: what it said before is put back whatever the answer.
    FNamePrompt->ApplyLanguage();
    // Keeps the prompt's current captions, taken after ApplyLanguage, so that they can be put back
    // after this use.
    const QString caption = FNamePrompt->windowTitle();
    const QString label = FNamePrompt->LabeledEdit1Label->text();
    FNamePrompt->setWindowTitle(Caption(PresetNamePrompt));
    FNamePrompt->LabeledEdit1Label->setText(Caption(PresetNamePrompt));
    FNamePrompt->LabeledEdit1->setText(Name);
    const bool ok = FNamePrompt->Execute();
    FNamePrompt->setWindowTitle(caption);
    FNamePrompt->LabeledEdit1Label->setText(label);
    if (ok)
        Name = FNamePrompt->LabeledEdit1->text();
    return ok;
}

void TColorPresets::btnColorPresetClick()
{
    // The prompt starts with whatever was typed into it last.
    QString name = FNamePrompt->LabeledEdit1->text();
    if (!AskName(name) || !FHost.Slot())
        return;
    // Brings the brush up to date with the controls first, so that Slot returns what the operator
    // sees.
    FHost.SyncBrush();
    FList->Add();
    // Add appends, so the new preset is always the last item of the list.
    TBrushOptionPreset& preset = FList->Items[size_t(FList->Count - 1)];
    // The name is kept as typed; a blank one keeps the list's own numbered name.
    if (!name.trimmed().isEmpty())
        preset.Name = name.toStdString();
    preset.MultiplyColor = FMultiply->isChecked() ? 1 : 0;
    preset.Setting = *FHost.Slot();
    // For example, with two presets before this one, Count is 3 and the new item is at box index 3
    // + 4 − 1 = 6.
    Choose(FList->Count + FixedPresetCount - 1);
    // Ticks automatic and shows the box, then runs the change handler to apply the new preset as
    // if it had just been chosen.
    FAutomatic->setChecked(true);
    FBox->setVisible(true);
    cmbColorPresetChange();
    FHost.ArrangePanels();
    Save();
}

int32_t TColorPresets::OwnChosen(const char* Refusal)
{
    if (UserPresetChosen())
        return FBox->currentIndex();
    ShowMessage(FHost.Window, TMessageKind::Information, Refusal);
    return -1;
}

void TColorPresets::ActBrushPresetRenameExecute()
{
    const int32_t item = OwnChosen("Cannot Rename Default Color Preset.");
    if (item < 0)
        return;
    TBrushOptionPreset& preset = FList->Items[size_t(item - FixedPresetCount)];
    QString name = QString::fromStdString(preset.Name);
    // A cancelled prompt or a blank answer keeps the old name.
    if (!AskName(name) || name.trimmed().isEmpty())
        return;
    preset.Name = name.toStdString();
    Choose(item);
    Save();
}

void TColorPresets::ActBrushPresetDeleteExecute()
{
    const int32_t item = OwnChosen("Cannot Delete Default Color Preset.");
    if (item < 0)
        return;
    FList->Delete(item - FixedPresetCount);
    // Chooses the item that moved into the deleted one's place, or the new last item. If the only
    // one of the operator's presets at index 4 is deleted, the clamp lands on built-in index 3,
    // which the next line then applies.
    Choose(item);
    cmbColorPresetChange();
    Save();
}

void TColorPresets::ActBrushPresetUpdateExecute()
{
    const int32_t item = FBox->currentIndex();
    // Updating needs both a chosen preset of the operator's and a tool with a brush; it fails
    // silently, unlike rename and delete.
    if (!UserPresetChosen() || !FHost.Slot())
        return;
    FHost.SyncBrush();
    TBrushOptionPreset& preset = FList->Items[size_t(item - FixedPresetCount)];
    // Only the multiply flag and the brush setting are overwritten. The name, and so the box's
    // text, stays the same.
    preset.MultiplyColor = FMultiply->isChecked() ? 1 : 0;
    preset.Setting = *FHost.Slot();
    Save();
}
