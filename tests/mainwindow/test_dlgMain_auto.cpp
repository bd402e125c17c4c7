// The one-click corrections and the turns from the main window: one undo step each with the clip
// settings of the preferences, the modified flag, and turns that keep the document and its view whole.
#include "mainwindow/dlgMain.h"

#include "engine/SelectionBorder.h"
#include "engine/core.h"
#include "image/Properties.h"
#include "support/layer_bytes.h"
#include "support/widgets/main_window_fixture.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

using testsupport::Find;

namespace
{

using testsupport::LayerBytes;
using MainWindowFixture = testsupport::TMainWindowTest;

// Each test starts with the window shown at 1366x768 and the fixture's picture open.
class AutoCommandsTest : public MainWindowFixture
{
  protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ShowAt(1366, 768);
        Open();
    }
    TMyFilter& Document() { return *FForm->FDocument; }
};

TEST_F(AutoCommandsTest, EachCorrectionIsOneStepThatUndoesExactlyAndMarksTheDocumentModified)
{
    struct TRow {
        const char* Action;
        const char* Caption;
    };
    const TRow rows[] = {
        {"actAutoLevel", "Auto Levels"}, {"actAutoColor", "Auto Color"}, {"actAutoBalance", "Auto Balance"}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Action);
        // Opened anew for each row, so every correction starts from the same picture and a history
        // of one entry.
        Open();
        // Cleared so that only the correction can set the flag checked below.
        Document().FModified = false;
        const std::vector<Byte> before = LayerBytes(*Document().FWorking);
        ASSERT_TRUE(FForm->Action(row.Action)->isEnabled());
        FForm->Action(row.Action)->trigger();
        EXPECT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
        EXPECT_TRUE(Document().FModified);
        EXPECT_FALSE(Document().IsHistoryPending());
        // Two entries: the opening one and the correction's single step.
        ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), 2);
        EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(1)->text(), row.Caption);
        EXPECT_TRUE(LayerBytes(*Document().FWorking) != before) << "the portrait is not already corrected";
        Find<QPushButton>(*FForm, "btnUndo")->click();
        EXPECT_TRUE(LayerBytes(*Document().FWorking) == before);
    }
}

TEST_F(AutoCommandsTest, ClipSettingsOfThePreferencesReachTheEngine)
{
    // Copies the working layer's three planes, width times height bytes each from row 0, into a
    // document without history and runs AutoBalance there with the given clips; the bytes serve as
    // the expected result.
    const auto correctedCopy = [&](double Black, double White) {
        const TKIVLayer& working = *Document().FWorking;
        std::vector<Byte> r(working.FRed->Row(0),
                            working.FRed->Row(0) + size_t(working.FWidth) * working.FHeight);
        std::vector<Byte> g(working.FGreen->Row(0),
                            working.FGreen->Row(0) + size_t(working.FWidth) * working.FHeight);
        std::vector<Byte> b(working.FBlue->Row(0),
                            working.FBlue->Row(0) + size_t(working.FWidth) * working.FHeight);
        auto copy = TMyFilter::CreateNoHistory(r.data(), g.data(), b.data(), working.FWidth, working.FHeight);
        copy->AutoBalance(Black, White);
        return LayerBytes(*copy->FWorking);
    };
    const std::vector<Byte> strong = correctedCopy(20, 15);
    const std::vector<Byte> standard = correctedCopy(5, 5);
    // The two clip pairs must give different pictures, or the test could not tell which pair
    // reached the engine.
    ASSERT_NE(strong, standard);

    // The preferences in force, as the preferences dialog leaves them on OK.
    TPropertiesSettings& preferences = PropertiesSettings();
    // The settings are shared, so the values in force are kept and put back after the stronger
    // clips have been tried.
    const TPropertiesSettings kept = preferences;
    preferences.FAutoBalanceBlackClip = 20;
    preferences.FAutoBalanceWhiteClip = 15;
    FForm->Action("actAutoBalance")->trigger();
    EXPECT_TRUE(LayerBytes(*Document().FWorking) == strong);

    // Undone first, so the second run starts from the same picture the copies were made from.
    Find<QPushButton>(*FForm, "btnUndo")->click();
    preferences = kept;
    FForm->Action("actAutoBalance")->trigger();
    EXPECT_TRUE(LayerBytes(*Document().FWorking) == standard);
}

TEST_F(AutoCommandsTest, ACorrectionThatCannotStartLeavesNoPendingStepAndTheDocumentUsable)
{
    const std::vector<Byte> before = LayerBytes(*Document().FWorking);
    Document().FCurrentKind = lkPreview; // a layer the history cannot record
    FForm->Action("actAutoLevel")->trigger();
    // The refused correction reports one message and leaves no step open and the picture
    // unchanged.
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_FALSE(Document().IsHistoryPending());
    EXPECT_TRUE(LayerBytes(*Document().FWorking) == before);
    // With the working layer back, the same command runs and adds its one step.
    Document().FCurrentKind = lkWorking;
    FForm->Action("actAutoLevel")->trigger();
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), 2);
}

TEST_F(AutoCommandsTest, TurnsKeepThePictureWholeEmptyTheHistoryAndMarkTheDocumentModified)
{
    const int32_t w = Document().GetWidth(), h = Document().GetHeight();
    const std::vector<Byte> upright = LayerBytes(*Document().FWorking);
    // A correction made and undone leaves more than one entry, so the turn is seen to empty the
    // history.
    FForm->Action("actSelectAll")->trigger();
    FForm->Action("actAutoLevel")->trigger();
    Find<QPushButton>(*FForm, "btnUndo")->click();
    ASSERT_GT(Find<QListWidget>(*FForm, "lstHistory")->count(), 1);
    Document().FModified = false;
    // Zoom is set to 50 so the turn can be checked to keep it.
    FForm->SetZoom(50, 0, 0);

    FForm->Action("ActRotateCW")->trigger();
    EXPECT_TRUE(FMessages.empty());
    EXPECT_EQ(Document().GetWidth(), h);
    EXPECT_EQ(Document().GetHeight(), w);
    EXPECT_TRUE(Document().FModified) << "nothing in the history leads back to the file any more";
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), 1);
    EXPECT_EQ(FForm->Zoom(), 50);
    EXPECT_EQ(FForm->findChild<QLabel*>("StatusImageSize")->text(), QString("%1x%2 px").arg(h).arg(w));
    // The top-left pixel of the turned picture is the bottom-left one of the upright picture.
    const TKIVLayer& turned = *Document().FWorking;
    // For a picture 4 wide and 3 high, index (3-1)*4 = 8 is the first pixel of the upright
    // picture's bottom row.
    EXPECT_EQ(turned.FRed->GetPixel(0, 0), upright[size_t(h - 1) * w]);
    EXPECT_TRUE(Document().GetSelection()->FActive);

    // Two clockwise turns give the half-turned picture; two counter-clockwise turns bring back the
    // upright one, from which ActRotate180 must match the half turn.
    FForm->Action("ActRotateCW")->trigger();
    const std::vector<Byte> twice = LayerBytes(*Document().FWorking);
    FForm->Action("ActRotateCCW")->trigger();
    FForm->Action("ActRotateCCW")->trigger();
    EXPECT_TRUE(LayerBytes(*Document().FWorking) == upright);
    FForm->Action("ActRotate180")->trigger();
    EXPECT_TRUE(LayerBytes(*Document().FWorking) == twice) << "a half turn is two quarter turns";
    // The direction tag is back at None after each turn, so a direct call with no direction leaves
    // the picture as it is.
    EXPECT_EQ(FForm->OneClick().FRotateTag, TOneClickCommands::TRotation::None);

    // With no direction the turn does nothing.
    FForm->OneClick().actRotateExecute();
    EXPECT_TRUE(LayerBytes(*Document().FWorking) == twice);
}

TEST_F(AutoCommandsTest, TurnsWaitForAPendingStep)
{
    // An open undo step keeps the history pending; the turn must neither change the width nor end
    // the step.
    TUndoStep edit(Document().History, lkWorking);
    const int32_t w = Document().GetWidth();
    FForm->Action("ActRotateCW")->trigger();
    EXPECT_EQ(Document().GetWidth(), w);
    EXPECT_TRUE(Document().IsHistoryPending());
    // The step is cancelled so the fixture's teardown does not meet an open step.
    edit.Cancel();
}

} // namespace
