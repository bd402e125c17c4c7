// The colour balance dialog on its own: slider and edit scales, tone ranges, the skin-tone match, and the
// presets saved and loaded through the name prompt.
#include "mainwindow/AdjustColor.h"
#include "mainwindow/RenamePreset.h"
#include "platform/widgets/WindowKit.h"
#include "support/widgets/modal_answers.h"

#include "image/common.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace
{

// Fixture for the colour balance dialog alone: each test gets its own preset file in a temporary
// folder and a rename prompt whose modal run is answered from a queue of names.
class AdjustColorTest : public ::testing::Test
{
  protected:
    // The prompt handler records the caption and text the prompt shows when it opens. It then
    // takes the front of FAnswers as the typed name and accepts; an empty queue cancels the prompt
    // instead.
    void SetUp() override
    {
        // English, as the main window chooses before it makes any dialog.
        FLanguage = LanguageIndex;
        // Saved in SetUp and put back in TearDown, because LanguageIndex is shared by every test
        // in the process.
        LanguageIndex = 1;
        ASSERT_TRUE(FFolder.isValid());
        FFile = FFolder.filePath("colorbalance.cps");
        FModal.On<TfrmRenamePreset>([this](TfrmRenamePreset& Prompt) {
            FPromptCaptions.push_back(Prompt.windowTitle());
            FPromptTexts.push_back(Prompt.LabeledEdit1->text());
            if (FAnswers.empty())
                return int(QDialog::Rejected);
            Prompt.LabeledEdit1->setText(FAnswers.front());
            FAnswers.erase(FAnswers.begin());
            return int(QDialog::Accepted);
        });
    }
    void TearDown() override { LanguageIndex = FLanguage; }
    // The language that was active before the test, restored in TearDown.
    int32_t FLanguage = 1;
    // Builds the dialog on the test's file and prompt, then loads presets before showing it, as
    // the main window would.
    std::unique_ptr<TfrmAdjustColor> Make()
    {
        // The fixture's own prompt is passed in, so FModal's handler answers it rather than a
        // prompt the dialog makes itself.
        auto dialog = std::make_unique<TfrmAdjustColor>(nullptr, FFile, &FPrompt);
        dialog->LoadPresets();
        dialog->show();
        return dialog;
    }
    static QSlider* Slider(TfrmAdjustColor& Dialog, const char* Name)
    {
        return Dialog.findChild<QSlider*>(Name);
    }
    static TNumEdit* Edit(TfrmAdjustColor& Dialog, const char* Name)
    {
        return Dialog.findChild<TNumEdit*>(Name);
    }

    // Deleted with the fixture, so presets written here never reach a real preset file.
    QTemporaryDir FFolder;
    QString FFile;
    testsupport::TModalAnswers FModal;
    TfrmRenamePreset FPrompt;
    // FAnswers is consumed from the front, one name per prompt; the other two grow by one entry
    // for each prompt shown.
    std::vector<QString> FAnswers, FPromptCaptions, FPromptTexts;
};

// The slider runs from -255 to 255 and the edit in percent. So 255 shows as 100, a typed -40 moves
// the slider to -40 × 2.55 = -102, and 51 gives 20. Index 1 is the highlights range shown at
// start; index 3 is shadows.
TEST_F(AdjustColorTest, SlidersEditsAndToneRangesKeepTheirOwnValues)
{
    auto dialog = Make();
    Slider(*dialog, "trbred")->setValue(255);
    EXPECT_EQ(Edit(*dialog, "edtRed")->IntValue(), 100);
    Edit(*dialog, "edtGreen")->setText("-40");
    emit Edit(*dialog, "edtGreen")->editingFinished();
    EXPECT_EQ(Slider(*dialog, "trbGreen")->value(), -102);
    EXPECT_EQ(dialog->FRedBalance[1], 100);
    EXPECT_EQ(dialog->FGreenBalance[1], -40);
    dialog->findChild<QRadioButton*>("RbtnShadowMode")->setChecked(true);
    // A newly shown range loads its own stored value, here still 0, not the slider position left
    // by highlights.
    EXPECT_EQ(Slider(*dialog, "trbred")->value(), 0);
    Slider(*dialog, "trbBlue")->setValue(51);
    EXPECT_EQ(dialog->FBlueBalance[3], 20);
    dialog->findChild<QRadioButton*>("RbtnHighlightMode")->setChecked(true);
    EXPECT_EQ(Slider(*dialog, "trbred")->value(), 255);
    EXPECT_EQ(Edit(*dialog, "edtGreen")->IntValue(), -40);
    EXPECT_EQ(dialog->FBlueBalance[3], 20) << "the other range keeps its value";
    // Params carries the per-range arrays out unchanged, red into CyanRed and blue into
    // YellowBlue.
    const TColorBalanceParams params = dialog->Params();
    EXPECT_EQ(params.CyanRed[1], 100);
    EXPECT_EQ(params.YellowBlue[3], 20);
}

TEST_F(AdjustColorTest, SkinToneMatchAndResetKeepingTheSwatches)
{
    auto dialog = Make();
    EXPECT_TRUE(dialog->FTargetChosen) << "a target is chosen at show";
    EXPECT_EQ(dialog->FSkinDelta, (std::array<int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(dialog->FTargetColor, (std::array<Byte, 3>{0, 0, 0})) << "no target colour before a pick";
    const TColor face = RGBColor(180, 120, 100);
    // Picking a face colour sets the target to the swatch chosen at show and computes the delta
    // from that face.
    dialog->PickFaceColor(face);
    EXPECT_EQ(dialog->FTargetColor, (std::array<Byte, 3>{231, 189, 173})) << "the swatch shown at show";
    Byte r = 231, g = 189, b = 173;
    // Expected delta: the target recoloured to the face's luma (0.299 R + 0.587 G + 0.114 B of
    // 180,120,100), minus the face.
    SetLumaKeepChroma(r, g, b, 0.299 * 180 + 0.587 * 120 + 0.114 * 100);
    EXPECT_EQ(dialog->FSkinDelta, (std::array<int32_t, 3>{r - 180, g - 120, b - 100}));
    // A new target keeps the picked face, so only the target side of the delta changes.
    dialog->ChooseTarget(RGBColor(195, 137, 108));
    r = 195, g = 137, b = 108;
    SetLumaKeepChroma(r, g, b, 0.299 * 180 + 0.587 * 120 + 0.114 * 100);
    EXPECT_EQ(dialog->FSkinDelta, (std::array<int32_t, 3>{r - 180, g - 120, b - 100}));
    EXPECT_EQ(dialog->FTargetColor, (std::array<Byte, 3>{195, 137, 108})) << "the swatch's own colour";
    // Reset zeroes the delta but keeps the target swatch, and marks the dialog changed so the
    // defaults are previewed.
    dialog->findChild<QPushButton*>("btnReset")->click();
    EXPECT_EQ(dialog->FSkinDelta, (std::array<int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(dialog->FTargetColor, (std::array<Byte, 3>{195, 137, 108}));
    EXPECT_TRUE(dialog->FChanged) << "reset previews the defaults";
}

// Any press that is not on the picture ends picking, whether in one of the five edits or in the
// frame's non-client area.
TEST_F(AdjustColorTest, PressesInTheEditsOrOnTheTitleBarEndPicking)
{
    auto dialog = Make();
    auto* pick = dialog->findChild<QToolButton*>("btnPickOrig");
    ASSERT_TRUE(pick->isChecked()) << "ready to pick at show";
    for (const char* name : {"edtRed", "edtGreen", "edtBlue", "edtBrightness", "edtContrast"}) {
        pick->setChecked(true);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Edit(*dialog, name), &press);
        EXPECT_FALSE(pick->isChecked()) << name;
    }
    pick->setChecked(true);
    // A negative y places the press above the client area, on the title bar.
    QMouseEvent title(QEvent::NonClientAreaMouseButtonPress, QPointF(10, -10), QPointF(10, -10),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog.get(), &title);
    EXPECT_FALSE(pick->isChecked());
}

// The first dialog saves a preset to the file; the second reads it back from that file.
TEST_F(AdjustColorTest, PresetsSaveAndLoadThroughTheNamePromptAndTheirValuesStand)
{
    {
        auto dialog = Make();
        Slider(*dialog, "trbred")->setValue(51); // 20 in highlights
        Slider(*dialog, "trbBrightness")->setValue(102);
        Slider(*dialog, "trbContrast")->setValue(-51);
        dialog->findChild<QCheckBox*>("chkPreserve")->click();
        dialog->findChild<QRadioButton*>("RbtnShadowMode")->setChecked(true);
        Slider(*dialog, "trbGreen")->setValue(-77); // -30 in shadows
        dialog->PickFaceColor(RGBColor(170, 120, 90));
        FAnswers = {"Warm"};
        dialog->findChild<QPushButton*>("btnAddPreset")->click();
        FAnswers = {};
        // An empty answer queue cancels this prompt, so the preset count stays at 1.
        dialog->findChild<QPushButton*>("btnAddPreset")->click(); // cancelled: nothing added
        ASSERT_EQ(FPromptCaptions.size(), 2u);
        EXPECT_EQ(FPromptCaptions[0], "Add Preset");
        // The prompt is shown captioned "Add Preset" but gets back its own caption afterwards. Its
        // edit still holds "Warm" the second time it opens.
        EXPECT_EQ(FPrompt.windowTitle(), "Preset Rename") << "the prompt gets its own caption back";
        EXPECT_EQ(FPromptTexts[1], "Warm") << "the edit keeps the last name";
        EXPECT_EQ(dialog->FPresets.Count, 1);
    }
    auto dialog = Make();
    auto* combo = dialog->findChild<QComboBox*>("cmbColorBalancePreset");
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->itemText(0), "Warm");
    EXPECT_EQ(combo->currentIndex(), -1) << "nothing is chosen at show";
    // Chosen while the shadows range is shown: the preset's values stand, in every range.
    dialog->findChild<QRadioButton*>("RbtnShadowMode")->setChecked(true);
    // The green value set here in shadows must be replaced by the preset's -30.
    Slider(*dialog, "trbGreen")->setValue(200);
    dialog->ChoosePreset(0);
    EXPECT_EQ(dialog->FRedBalance[1], 20);
    EXPECT_EQ(dialog->FGreenBalance[3], -30);
    EXPECT_EQ(Edit(*dialog, "edtGreen")->IntValue(), -30);
    EXPECT_EQ(dialog->FBrightness, 40);
    // A brightness of 40 percent puts its slider at 40 × 2.55 = 102.
    EXPECT_EQ(Slider(*dialog, "trbBrightness")->value(), 102);
    EXPECT_EQ(dialog->FContrast, -20);
    EXPECT_TRUE(dialog->FPreserveLuminosity);
    EXPECT_NE(dialog->FSkinDelta, (std::array<int32_t, 3>{0, 0, 0}));
    // The preset stores the swatch picked at show as its target.
    EXPECT_EQ(dialog->FTargetColor, (std::array<Byte, 3>{231, 189, 173}));
    // Rename, then delete the only preset: the list is empty and nothing is applied.
    combo->setCurrentIndex(0);
    FAnswers = {"Warmer"};
    dialog->RenamePreset();
    EXPECT_EQ(combo->itemText(0), "Warmer");
    // Zeroed before deleting, so a nonzero value afterwards would mean deleting had applied some
    // preset.
    dialog->FBrightness = 0;
    dialog->DeletePreset();
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(dialog->FBrightness, 0);
    // A fresh dialog on the same file sees no presets, so deleting also rewrote the file.
    auto reread = Make();
    EXPECT_EQ(reread->FPresets.Count, 0) << "the file was rewritten";
}

// A file one byte over MaxPresetFileSize makes LoadPresets throw. Adding a preset afterwards still
// works in memory, but the file keeps its size, so it was not written over.
TEST_F(AdjustColorTest, AnUnreadablePresetFileIsReportedAndNeverOverwritten)
{
    {
        QFile file(FFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(MaxPresetFileSize + 1));
    }
    auto dialog = std::make_unique<TfrmAdjustColor>(nullptr, FFile, &FPrompt);
    EXPECT_ANY_THROW(dialog->LoadPresets());
    FAnswers = {"New"};
    dialog->AddPreset();
    EXPECT_EQ(dialog->FPresets.Count, 1);
    EXPECT_EQ(QFileInfo(FFile).size(), MaxPresetFileSize + 1);
}

} // namespace
