// Colour-brush presets from the main window, headless: adding, renaming, updating and deleting them
// survive a restart, names stay names, and an unreadable preset file leaves the built-in presets; the
// colour balance presets are kept in the same data folder.
#include "mainwindow/AdjustColor.h"
#include "mainwindow/AdjustCommands.h"
#include "mainwindow/RenamePreset.h"
#include "mainwindow/dlgMain.h"
#include "support/widgets/main_window_fixture.h"

#include "files/StoredItems.h"
#include "image/common.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

#include <optional>
#include <string>
#include <vector>

using testsupport::Find;

namespace
{

// Fixture whose data folder is a fresh temporary folder. The rename prompt records its caption and
// starting text: it is cancelled when FAnswerName is empty, and otherwise gets that name and is
// accepted.
class PresetTest : public testsupport::TMainWindowTest
{
  protected:
    void SetUp() override
    {
        // The window reads its presets as it is made: the data folder is ours before that.
        SetProgramDataFolderForTests(FData.path().toStdString());
        // The prompt's handler and the data folder are set before the base SetUp, so both are
        // already in place for the window that SetUp goes on to create.
        FModal.On<TfrmRenamePreset>([this](TfrmRenamePreset& Prompt) {
            FPromptCaptions.push_back(Prompt.windowTitle());
            FPromptStarts.push_back(Prompt.LabeledEdit1->text());
            if (!FAnswerName)
                return int(QDialog::Rejected);
            Prompt.LabeledEdit1->setText(*FAnswerName);
            return int(QDialog::Accepted);
        });
        TMainWindowTest::SetUp();
    }
    void TearDown() override
    {
        TMainWindowTest::TearDown();
        // The data folder is reset after the window is gone, so no later test uses this deleted
        // temporary folder.
        SetProgramDataFolderForTests("");
    }
    // A new window reads the preset files again, which is how the tests check that changes were
    // saved.
    void Restart() { FForm = std::make_unique<TForm1>(); }
    // The colour brush on an open portrait, with colour presets in use.
    void ColourBrush()
    {
        ShowAt(1366, 768);
        Open();
        FForm->Action("actColorBrush")->trigger();
        ASSERT_EQ(FForm->Tool(), tcColorBrush);
    }
    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < FForm->findChild<QComboBox*>("cmbColorPreset")->count(); ++i)
            items << FForm->findChild<QComboBox*>("cmbColorPreset")->itemText(i);
        return items;
    }
    // The combo index is set, and the change handler is then called directly as well.
    void Choose(int Index)
    {
        FForm->findChild<QComboBox*>("cmbColorPreset")->setCurrentIndex(Index);
        FForm->ColorPresets().cmbColorPresetChange();
    }
    void AddPreset(const QString& Name)
    {
        FAnswerName = Name;
        FForm->findChild<QPushButton*>("btnColorPreset")->click();
    }
    QAction* PopupAction(const char* Name) const
    {
        return FForm->findChild<QMenu*>("PopupColorPreset")->findChild<QAction*>(Name);
    }
    // The own colour presets file sits in the data folder, unlike the shipped file in AppFolder().
    std::string File() const { return FData.path().toStdString() + "/color.bps"; }

    QTemporaryDir FData;
    std::optional<QString> FAnswerName;
    std::vector<QString> FPromptCaptions, FPromptStarts;
};

// The combo lists these four first. Own presets follow, so own preset i sits at combo index i + 4.
const QStringList BuiltIn = {"Skin Color", "Hair Color", "Eyes, Eyebrows, Teeth", "Lip Color"};

TEST_F(PresetTest, TheShippedPresetsAreOfferedUntilTheOperatorSavesOwnOnes)
{
    TBrushOptionPresetList shipped;
    // With no file in the data folder, the shipped file's presets are offered after the built-in
    // four, and nothing is written.
    shipped.LoadFromFile(AppFolder() + "color.bps");
    ASSERT_GT(shipped.Count, 0);
    EXPECT_EQ(Items().size(), 4 + shipped.Count);
    EXPECT_EQ(Items().mid(0, 4), BuiltIn);
    EXPECT_EQ(Items()[4].toStdString(), shipped.Items[0].Name);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(File())));
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(PresetTest, AddRenameUpdateAndDeleteSurviveARestart)
{
    QFile::remove(QString::fromStdString(File()));
    TBrushOptionPresetList empty;
    // An empty own file in the data folder replaces the shipped list, so after the restart only
    // the built-ins are offered.
    empty.SaveToFile(File());
    Restart();
    ColourBrush();
    ASSERT_EQ(Items(), BuiltIn);
    // Adding while a built-in preset is chosen stores the tool's own slot and chooses the new preset.
    Choose(1);
    Find<QSlider>(*FForm, "trbBrushOpacity")->setValue(77);
    Find<QSlider>(*FForm, "trbBrushSize")->setValue(40);
    AddPreset("Rosy cheeks");
    EXPECT_EQ(FPromptCaptions.back(), "Enter Color Preset Name.");
    EXPECT_EQ(FForm->findChild<TfrmRenamePreset*>("frmRenamePreset")->windowTitle(), "Preset Rename")
        << "the prompt's captions come back";
    EXPECT_EQ(Items().size(), 5);
    // The new preset is chosen: index 4 is the first place after the four built-ins.
    EXPECT_EQ(FForm->findChild<QComboBox*>("cmbColorPreset")->currentIndex(), 4);
    EXPECT_TRUE(FForm->findChild<QCheckBox*>("chkAutoColorBrush")->isChecked());
    // A name that looks like a path is a name and nothing more.
    FForm->findChild<QCheckBox*>("chkMultiplyColor")->setChecked(true);
    AddPreset("../../etc/passwd");
    AddPreset("Third");
    EXPECT_EQ(Items().mid(4), (QStringList{"Rosy cheeks", "../../etc/passwd", "Third"}));
    // The path-like name created no file of its own; color.bps is still the only file in the data
    // folder.
    EXPECT_EQ(QDir(FData.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"color.bps"});

    Restart();
    ColourBrush();
    ASSERT_EQ(Items().mid(4), (QStringList{"Rosy cheeks", "../../etc/passwd", "Third"}));
    const TBrushOptionPreset first = FForm->ColorPresets().List().Items[0];
    EXPECT_EQ(first.Setting.Opacity, 77);
    EXPECT_EQ(first.Setting.Size, 40);
    // The first preset was added before Multiply was checked and stores 0. The second was added
    // after and stores 1.
    EXPECT_EQ(first.MultiplyColor, 0);
    EXPECT_EQ(FForm->ColorPresets().List().Items[1].MultiplyColor, 1);

    // Choosing a preset puts its setting on the controls.
    Choose(4);
    EXPECT_EQ(Find<QSlider>(*FForm, "trbBrushOpacity")->value(), 77);
    EXPECT_EQ(Find<QSlider>(*FForm, "trbBrushSize")->value(), 40);
    EXPECT_FALSE(FForm->findChild<QCheckBox*>("chkMultiplyColor")->isChecked());

    // Rename starts from the old name; update changes only the chosen preset.
    FAnswerName = "Soft blush";
    // Rename acts on the preset chosen at combo index 4, "Rosy cheeks", and starts the prompt from
    // that name.
    PopupAction("ActBrushPresetRename")->trigger();
    EXPECT_EQ(FPromptStarts.back(), "Rosy cheeks");
    // Index 5 is own preset 1. Only its opacity may change with the update; preset 2 must stay
    // equal to its copy taken before.
    Choose(5);
    const TBrushOptionPreset before = FForm->ColorPresets().List().Items[2];
    Find<QSlider>(*FForm, "trbBrushOpacity")->setValue(200);
    // The popup handler sets which actions are enabled for the chosen preset; the next test shows
    // it disabling them for built-ins.
    FForm->ColorPresets().PopupColorPresetPopup();
    PopupAction("ActBrushPresetUpdate")->trigger();
    EXPECT_EQ(FForm->ColorPresets().List().Items[1].Setting.Opacity, 200);
    EXPECT_EQ(FForm->ColorPresets().List().Items[2], before);

    // Deleting the last of three chooses the one before it.
    Choose(6);
    PopupAction("ActBrushPresetDelete")->trigger();
    EXPECT_EQ(FForm->findChild<QComboBox*>("cmbColorPreset")->currentIndex(), 5);

    Restart();
    ColourBrush();
    // After the restart the rename and the update persist, and the deleted preset is gone.
    EXPECT_EQ(Items().mid(4), (QStringList{"Soft blush", "../../etc/passwd"}));
    EXPECT_EQ(FForm->ColorPresets().List().Items[1].Setting.Opacity, 200);
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(PresetTest, BuiltInPresetsCannotBeRenamedOrDeleted)
{
    ColourBrush();
    Choose(2);
    FForm->ColorPresets().PopupColorPresetPopup();
    for (const char* name : {"ActBrushPresetRename", "ActBrushPresetDelete", "ActBrushPresetUpdate"})
        EXPECT_FALSE(PopupAction(name)->isEnabled()) << name;
    // Calling the handlers directly, around the disabled actions, still refuses with one message
    // each, and the built-ins stay.
    FForm->ColorPresets().ActBrushPresetRenameExecute();
    FForm->ColorPresets().ActBrushPresetDeleteExecute();
    EXPECT_EQ(FMessages, (std::vector<QString>{"Cannot Rename Default Color Preset.",
                                               "Cannot Delete Default Color Preset."}));
    EXPECT_EQ(Items().mid(0, 4), BuiltIn);
    Choose(4);
    FForm->ColorPresets().PopupColorPresetPopup();
    EXPECT_TRUE(PopupAction("ActBrushPresetDelete")->isEnabled());
}

TEST_F(PresetTest, DeletingTheOnlyOwnPresetChoosesTheLastBuiltInOne)
{
    TBrushOptionPresetList one;
    // A file holding one default preset, so after the restart the own list has a single entry at
    // index 4.
    one.Add();
    one.SaveToFile(File());
    Restart();
    ColourBrush();
    Choose(4);
    FForm->ColorPresets().ActBrushPresetDeleteExecute();
    // With no own preset left, the choice falls back to index 3, the last built-in.
    EXPECT_EQ(FForm->findChild<QComboBox*>("cmbColorPreset")->currentIndex(), 3);
    EXPECT_EQ(Items(), BuiltIn);
}

TEST_F(PresetTest, AnUnreadablePresetFileIsReportedAndTheBuiltInPresetsRemain)
{
    // Neither file can be read as a preset list.
    for (const char* bytes : {"Broken\nnot a number\n", "Half\n12\n3x4\n"}) {
        QFile file(QString::fromStdString(File()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        // Messages are cleared before the restart because the report comes while the new window is
        // being made.
        FMessages.clear();
        Restart();
        ASSERT_EQ(FMessages.size(), 1u) << bytes;
        EXPECT_TRUE(FMessages[0].startsWith("The colour presets could not be read"))
            << FMessages[0].toStdString();
        EXPECT_EQ(Items(), BuiltIn);
    }
}

TEST_F(PresetTest, TheAutomaticColourAndMultiplyBoxesGateTheBrushControls)
{
    ColourBrush();
    Choose(0);
    FForm->findChild<QCheckBox*>("chkAutoColorBrush")->setChecked(true);
    // The click handler is called directly after the box changes. Automatic colour shows the
    // preset combo, locks opacity and Shape1, and takes the size from the first fixed preset.
    FForm->ColorPresets().chkAutoColorBrushClick();
    EXPECT_TRUE(FForm->findChild<QComboBox*>("cmbColorPreset")->isVisible());
    EXPECT_FALSE(Find<QSlider>(*FForm, "trbBrushOpacity")->isEnabled());
    EXPECT_FALSE(Find<QToolButton>(*FForm, "Shape1")->isEnabled());
    EXPECT_EQ(Find<QSlider>(*FForm, "trbBrushSize")->value(), FixedColorPresets[0].Size);
    // Screenshots are saved only when the render folder variable is set.
    if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty())
        for (QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
            ShowAt(size.width(), size.height());
            FForm->grab().save(QString("%1/colour_presets_%2.png").arg(folder).arg(size.width()));
        }
    FForm->findChild<QCheckBox*>("chkMultiplyColor")->setChecked(true);
    // Multiply gives opacity back. Turning automatic colour off hides the combo again and frees
    // Shape1.
    FForm->ColorPresets().chkMultiplyColorClick();
    EXPECT_TRUE(Find<QSlider>(*FForm, "trbBrushOpacity")->isEnabled());
    FForm->findChild<QCheckBox*>("chkAutoColorBrush")->setChecked(false);
    FForm->ColorPresets().chkAutoColorBrushClick();
    EXPECT_FALSE(FForm->findChild<QComboBox*>("cmbColorPreset")->isVisible());
    EXPECT_TRUE(Find<QToolButton>(*FForm, "Shape1")->isEnabled());
}

// The colour balance presets live beside the colour brush's, in the program's data folder: the
// shipped ones are offered until the operator adds one, which is saved there, never into the program
// folder's file.
TEST_F(PresetTest, ColourBalancePresetsAreSavedInTheDataFolderAndTheShippedOnesKept)
{
    const QString shipped = QString::fromStdString(AppFolder()) + "colorbalance.cps";
    QFile file(shipped);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The shipped file's bytes are kept, so the end of the test can show that the file was not
    // written.
    const QByteArray shippedBytes = file.readAll();
    TColorandLevelPresetList offered;
    offered.LoadFromFile(shipped.toStdString());
    ASSERT_GT(offered.Count, 0);
    TfrmAdjustColor& dialog = *FForm->Adjustments().AdjustColor();
    auto* combo = dialog.findChild<QComboBox*>("cmbColorBalancePreset");
    // No colour balance file exists in the data folder yet, so the dialog offers exactly the
    // shipped presets.
    ASSERT_EQ(combo->count(), offered.Count);
    EXPECT_EQ(combo->itemText(0).toStdString(), offered.Items[0].Name);
    FAnswerName = "Warm studio";
    dialog.findChild<QPushButton*>("btnAddPreset")->click();
    TColorandLevelPresetList saved;
    saved.LoadFromFile(FData.filePath("colorbalance.cps").toStdString());
    // The file saved in the data folder holds the shipped presets followed by the new one.
    ASSERT_EQ(saved.Count, offered.Count + 1);
    EXPECT_EQ(saved.Items[size_t(saved.Count - 1)].Name, "Warm studio");
    // The same open file is read again from its start, so any write to the shipped file would show
    // as changed bytes.
    file.seek(0);
    EXPECT_EQ(file.readAll(), shippedBytes);
}

TEST_F(PresetTest, APressOnASliderJumpsToThePressedPoint)
{
    ShowAt(1366, 768);
    QSlider* slider = Find<QSlider>(*FForm, "trbBrushOpacity");
    // Seven pixels from the left edge gives the minimum; eleven pixels short of the right edge
    // gives the maximum.
    EXPECT_EQ(ClickToPosition(slider, 7), slider->minimum());
    EXPECT_EQ(ClickToPosition(slider, slider->width() - 11), slider->maximum());
}

} // namespace
