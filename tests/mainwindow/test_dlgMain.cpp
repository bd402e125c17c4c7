// The main window driven headless: settings round trips, the first-run question, steps and brush controls.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/SourcePoint.h"
#include "platform/widgets/WindowKit.h"
#include "support/widgets/modal_answers.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <array>

#include "support/widgets/find_control.h"

using testsupport::Find;

namespace
{

class MainWindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Clearing the store makes every window in a test start as on a first run; keys left by an
        // earlier test would otherwise change what a new window reads and whether the first-run
        // question appears.
        QSettings settings("Talvor", "Vistrel");
        settings.clear();
        FQuestions = 0;
        // Each showing of the first-run dialog is counted and answered Rejected, so a test never
        // waits on a modal window.
        FModal.On<TFrmCMSFirstTime>([this](TFrmCMSFirstTime&) {
            ++FQuestions;
            return int(QDialog::Rejected);
        });
    }
    // Cleared again so a window's saved settings do not reach the next test.
    void TearDown() override { QSettings("Talvor", "Vistrel").clear(); }
    int FQuestions = 0;
    testsupport::TModalAnswers FModal;
};

using MainWindowBrush = MainWindowTest;

// A tool's brush slot as the window keeps it: size, opacity, hardness.
std::array<int32_t, 3> Brush(const TForm1& Form, TToolCode Tool)
{
    // Each value starts at -1, so any value BrushSlot leaves unwritten shows as -1 rather than as
    // a plausible brush value.
    std::array<int32_t, 3> slot{-1, -1, -1};
    Form.FTools->BrushSlot(Tool, slot[0], slot[1], slot[2]);
    return slot;
}

} // namespace

// The first window meets an empty store, so it asks the first-run question once and stores Path as
// AppFolder(). Changes made through the controls are expected back in a second window, which must
// not ask again: FQuestions staying at 1 shows the first window left the first run behind it.
TEST_F(MainWindowTest, FirstRunAsksOnceAndSettingsSurviveARestart)
{
    {
        TForm1 form;
        EXPECT_EQ(FQuestions, 1);
        EXPECT_EQ(QSettings("Talvor", "Vistrel").value("Path").toString().toStdString(), AppFolder());
        Find<TNumEdit>(form, "edtContrastOpacity")->SetValue(50);
        // Setting the value by code moves no focus, so the exit handler that takes the value is
        // called by hand.
        form.Retouch().edtContrastOpacityExit();
        Find<QRadioButton>(form, "RbtnHardLight")->setChecked(true);
        Find<QCheckBox>(form, "chkHighlightClip")->setChecked(true);
        const std::array<int32_t, 3> stamp = Brush(form, tcCloneStamp);
        // Only the size changes; opacity and hardness are written back as read, so the check on
        // the second window concerns the size alone.
        form.FTools->SetBrushSlot(tcCloneStamp, 321, stamp[1], stamp[2]);
        // The settings are expected in the next window, so this window is closed inside the block
        // before it is destroyed.
        form.close();
    }
    TForm1 again;
    EXPECT_EQ(FQuestions, 1);
    EXPECT_EQ(Find<TNumEdit>(again, "edtContrastOpacity")->IntValue(), 50);
    EXPECT_TRUE(Find<QRadioButton>(again, "RbtnHardLight")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(again, "chkHighlightClip")->isChecked());
    EXPECT_EQ(Brush(again, tcCloneStamp)[0], 321);
}

TEST_F(MainWindowTest, LightChoiceIsReadByThresholds)
{
    // Each stored Light text and the radio button it must check. 2.0 picks soft; 4.0 and 5.0 pick
    // medium; 5.5 and 6.0 pick hard; a text that is no number falls back to medium.
    const std::pair<const char*, const char*> cases[] = {
        {"2.0", "rbtnSoftLight"}, {"4.0", "RbtnMediumLight"}, {"5.0", "RbtnMediumLight"},
        {"5.5", "RbtnHardLight"}, {"6.0", "RbtnHardLight"},   {"loud", "RbtnMediumLight"},
    };
    for (auto [stored, expected] : cases) {
        // A window reads Light only as it is made, so the value is written before each new window.
        QSettings("Talvor", "Vistrel").setValue("Light", stored);
        TForm1 form;
        EXPECT_TRUE(form.findChild<QRadioButton*>(expected)->isChecked()) << stored;
    }
}

// Values that are no number, or out of range, are ignored: edtBrushSize keeps 20, tcReretouch's
// size keeps 200 despite brushSize3, and tcNoseLine's opacity keeps 64 despite brushOpacity4 being
// 9999.
TEST_F(MainWindowTest, BadSettingValuesKeepTheDesignValues)
{
    {
        QSettings settings("Talvor", "Vistrel");
        settings.setValue("BrushSize", "huge");
        settings.setValue("brushSize3", "x");
        settings.setValue("brushOpacity4", 9999);
    }
    TForm1 form;
    EXPECT_EQ(Find<TNumEdit>(form, "edtBrushSize")->IntValue(), 20);
    EXPECT_EQ(Brush(form, tcReretouch)[0], 200);
    EXPECT_EQ(Brush(form, tcNoseLine)[1], 64); // out of range reads as the slot's start value
}

TEST_F(MainWindowTest, StepZeroDisablesTheDocumentAndStepsFollowTheirTables)
{
    TForm1 form;
    form.ApplyLanguage(1);
    // With no document the image and both panels are disabled, the history is empty and Save As is
    // off.
    form.SetStep(wsNoDocument);
    EXPECT_FALSE(Find<QWidget>(form, "pnImage")->isEnabled());
    EXPECT_FALSE(Find<QWidget>(form, "Panel3")->isEnabled());
    EXPECT_FALSE(Find<QWidget>(form, "Panel4")->isEnabled());
    EXPECT_EQ(Find<QListWidget>(form, "lstHistory")->count(), 0);
    EXPECT_FALSE(form.Action("FileSaveAs1")->isEnabled());
    // An action the step table enables is enabled once something handles it.
    const auto handled = [&form](const char* Name) {
        // An action is enabled only when its step allows it and a handler is attached, so the
        // checks compare against IsHandled instead of fixing the result.
        return static_cast<TAction*>(form.Action(Name))->IsHandled();
    };
    EXPECT_EQ(form.Action("mnuProperties")->isEnabled(), handled("mnuProperties"));
    EXPECT_EQ(form.Tool(), tcNone);
    EXPECT_FALSE(form.findChild<QLabel*>("imgstep0e")->isHidden());

    struct Case {
        TWorkflowStep Step;
        TToolCode Tool;
        const char* Enabled;
        const char* Disabled;
    };
    // Each row names a step, the tool the step selects, one action its table enables and one it
    // disables.
    const Case cases[] = {
        {wsLoaded, tcHand, "actSelect", "actLevel"},
        {wsRetouch, tcBrush, "actLevel", "actSelect"},
        {wsFinal, tcHistoryBrush, "actHBrush", "actBrush"},
    };
    for (const Case& c : cases) {
        form.SetStep(c.Step);
        EXPECT_EQ(form.FStep, c.Step);
        EXPECT_EQ(form.Tool(), c.Tool) << "step " << c.Step;
        EXPECT_EQ(form.Action(c.Enabled)->isEnabled(), handled(c.Enabled)) << c.Enabled;
        EXPECT_FALSE(form.Action(c.Disabled)->isEnabled()) << c.Disabled;
        // The repeat-filter button is hidden for every step ordered before wsRetouch.
        EXPECT_EQ(Find<QPushButton>(form, "btnRepeatFilter")->isHidden(), c.Step < wsRetouch);
    }
    // With wsRetouch recorded as the step before the last one, the back button at wsFinal reads
    // "Back to step 2" and the forward step button is hidden.
    form.Retouch().SetStepBeforeFinal(wsRetouch);
    form.SetStep(wsFinal);
    EXPECT_EQ(Find<QPushButton>(form, "btnBackToStep1")->text(), "Back to step 2");
    EXPECT_TRUE(Find<QPushButton>(form, "btnstep")->isHidden());
    EXPECT_FALSE(form.Action("ActRetouch")->isEnabled()) << "nothing is left to retouch at the last step";
    form.SetStep(wsRetouch);
    EXPECT_EQ(form.Action("ActRetouch")->isEnabled(), handled("ActRetouch"));
    form.SetStep(wsLoaded);
    EXPECT_EQ(Find<QPushButton>(form, "btnstep")->text(), "Go to step 2");
    EXPECT_TRUE(Find<QCheckBox>(form, "chkShowSelection")->isChecked());

    // Language 0 is Thai here; with no document every picture in FStepPictures is hidden, while in
    // English imgstep0e showed.
    form.ApplyLanguage(0);
    form.SetStep(wsNoDocument);
    for (QLabel* picture : form.FStepPictures)
        EXPECT_TRUE(picture->isHidden());
}

TEST_F(MainWindowBrush, SizeStepsAndOpacityRoundTrip)
{
    // Each row is start size, direction, expected size. 22 snaps to the next step either way (25
    // up, 20 down); 1000 up and 1 down stay put.
    const std::tuple<int, bool, int> steps[] = {{20, true, 25}, {20, false, 15}, {1000, true, 1000},
                                                {22, true, 25}, {22, false, 20}, {1, false, 1}};
    for (auto [size, up, expected] : steps)
        EXPECT_EQ(NextBrushSizeStep(size, up), expected) << size << (up ? " up" : " down");

    TForm1 form;
    Find<TNumEdit>(form, "edtBrushOpacity")->SetValue(1);
    // The exit handler takes the edit's value; a value of 1 puts the slider at 3.
    form.edtBrushOpacityExit();
    EXPECT_EQ(Find<QSlider>(form, "trbBrushOpacity")->value(), 3);
    EXPECT_EQ(Find<TNumEdit>(form, "edtBrushOpacity")->IntValue(), 1);
    Find<TNumEdit>(form, "edtBrushOpacity")->SetValue(150);
    form.edtBrushOpacityExit();
    // 150 is refused: the slider stays at 3 and the edit goes back to 1, the last accepted value.
    EXPECT_EQ(Find<QSlider>(form, "trbBrushOpacity")->value(), 3);
    EXPECT_EQ(Find<TNumEdit>(form, "edtBrushOpacity")->IntValue(), 1);
}

TEST_F(MainWindowTest, ShippedColourPresetsFollowTheFourFixedOnes)
{
    TForm1 form;
    // Four fixed presets come first (Skin Color at 0, Lip Color at 3), the shipped ones follow,
    // and the first entry starts selected.
    ASSERT_GT(form.findChild<QComboBox*>("cmbColorPreset")->count(), 4);
    EXPECT_EQ(form.findChild<QComboBox*>("cmbColorPreset")->itemText(0), "Skin Color");
    EXPECT_EQ(form.findChild<QComboBox*>("cmbColorPreset")->itemText(3), "Lip Color");
    EXPECT_EQ(form.findChild<QComboBox*>("cmbColorPreset")->count(), 4 + form.ColorPresets().List().Count);
    EXPECT_EQ(form.findChild<QComboBox*>("cmbColorPreset")->currentIndex(), 0);
}

TEST_F(MainWindowBrush, FreshSlots)
{
    TForm1 form;
    // A window on an empty store holds these start values in its slots.
    EXPECT_EQ(Brush(form, tcCloneStamp)[0], 200);
    EXPECT_EQ(Brush(form, tcCloneStamp)[1], 255);
    EXPECT_EQ(Brush(form, tcHistoryBrush)[1], 64);
    EXPECT_EQ(Brush(form, tcNoseLine)[0], 60);
}

// Brushes that an earlier version stored under its slot numbers, beside the sliders' own keys, come
// over to their tools once; after that only the tools' keys count.
TEST_F(MainWindowBrush, NumberedBrushesOfAnEarlierVersionAreCarriedOverOnce)
{
    {
        QSettings store("Talvor", "Vistrel");
        // Slot 6's size, opacity and hardness are expected on the clone stamp, slot 0's size on
        // the select brush and slot 9's size on the dodge brush.
        store.setValue("brushSize6", 321);
        store.setValue("brushOpacity6", 100);
        store.setValue("brushHardness6", 50);
        store.setValue("brushSize0", 77);
        store.setValue("brushOpacity12", 9999); // beyond the range: the heal brush's own stays
        store.setValue("brushSize9", 140);
        // Both older keys are expected to be removed when the window starts.
        store.setValue("BrushSize", 333);
        store.setValue("StampOpacity", 12);
    }
    {
        TForm1 form;
        EXPECT_EQ(Brush(form, tcCloneStamp), (std::array<int32_t, 3>{321, 100, 50}));
        EXPECT_EQ(Brush(form, tcSelect)[0], 77);
        EXPECT_EQ(Find<TNumEdit>(form, "edtSelBrushSize")->IntValue(), 77);
        EXPECT_EQ(Brush(form, tcHeal)[1], 200);
        EXPECT_EQ(Brush(form, tcDodge)[0], 140);
        // brushSize9 reaches the dodge brush only, so the burn brush keeps its start size of 200.
        EXPECT_EQ(Brush(form, tcBurn)[0], 200) << "each number was one tool's";
        QSettings store("Talvor", "Vistrel");
        // Every older key is removed, the refused 9999 too, so a later start has nothing left to
        // carry over.
        for (const char* gone : {"brushSize6", "brushOpacity6", "brushHardness6", "brushSize0",
                                 "brushOpacity12", "brushSize9", "BrushSize", "StampOpacity"})
            EXPECT_FALSE(store.contains(gone)) << gone;
        EXPECT_EQ(store.value("Brushes/brushSize" + QString::number(tcCloneStamp)).toInt(), 321)
            << "kept at once under the tool's key";
        form.FTools->SetBrushSlot(tcCloneStamp, 222, 100, 50);
        form.close();
    }
    // A numbered key written again later is no brush of this version's.
    QSettings("Talvor", "Vistrel").setValue("brushSize6", 99);
    // This window reads the tool key (222) and takes nothing from the numbered key written after
    // the carry-over.
    TForm1 again;
    EXPECT_EQ(Brush(again, tcCloneStamp)[0], 222);
}

// The brush popup, a child of the window, reuses control names of the side panel; captions must reach
// the window's own controls and its menus all the same.
TEST_F(MainWindowTest, CaptionsReachTheWindowsOwnControlsAndMenus)
{
    TForm1 form;
    for (const auto& [name, caption] : {std::pair{"Label8", "Feather"}, std::pair{"Label2", "Skin Size"}}) {
        QLabel* own = nullptr;
        // findChildren also returns the popup's labels of the same name, so only the label whose
        // window is the form itself is checked.
        for (QLabel* label : form.findChildren<QLabel*>(name))
            if (label->window() == &form)
                own = label;
        ASSERT_NE(own, nullptr) << name;
        EXPECT_EQ(own->text(), caption);
    }
    // Every top-level menu must end up with a caption.
    for (QAction* menu : form.menuBar()->actions())
        EXPECT_FALSE(menu->text().isEmpty());
}

TEST_F(MainWindowTest, ThaiReachesTheUndoCaptionsTheToneChoicesAndTheSourcePointMessage)
{
    TForm1 form;
    // Language 0 is Thai; the undo captions, the combo boxes and the source-point message are all
    // expected to follow it.
    form.ApplyLanguage(0);
    const std::pair<const char*, const char*> undo[] = {{"Brush Tool", "บรัชแต่งแสง"},
                                                        {"Sponge Tool", "บรัชแต่งเพิ่ม/ลดความอิ่มสี"},
                                                        {"Repair Brush", "บรัชซ่อมภาพ"},
                                                        {"Nose Line Tool", "ลากเส้นจมูก"},
                                                        {"Open", "เปิด"},
                                                        {"Vignette 3", "Vignette 3"}};
    // Each recorded English name maps to the caption shown; "Vignette 3" has no translation and is
    // shown as recorded.
    for (const auto& [recorded, shown] : undo)
        EXPECT_EQ(TForm1::HistoryCaption(recorded), QString::fromUtf8(shown)) << recorded;
    const auto items = [](QComboBox* Box) {
        QStringList texts;
        for (int i = 0; i < Box->count(); ++i)
            texts << Box->itemText(i);
        return texts;
    };
    EXPECT_EQ(items(Find<QComboBox>(form, "CmbLightZone")), QStringList({"สว่าง", "กลาง", "เงา"}));
    EXPECT_EQ(items(Find<QComboBox>(form, "CmbSatDeSat")), QStringList({"ลดความอิ่มสี", "เพิ่มความอิ่มสี"}));
    EXPECT_TRUE(QString::fromUtf8(Caption(SourcePointMissingMessage)).startsWith("กรุณาเลือกจุดต้นแบบก่อน"));
    form.ApplyLanguage(1);
    // Back in English, a Thai caption maps back to the English one, so history entries made in
    // either language show in the current one.
    EXPECT_EQ(TForm1::HistoryCaption("บรัชแต่งแสง"), "Brush Tool")
        << "a step keeps its place in either language";
    EXPECT_EQ(items(Find<QComboBox>(form, "CmbLightZone")),
              QStringList({"Highlights", "Midtones", "Shadows"}));
}

TEST_F(MainWindowTest, ToolBarCommandsShowIconsAndTips)
{
    TForm1 form;
    for (QAction* command : Find<QToolBar>(form, "RzToolbar1")->actions()) {
        // Toolbar entries without text are skipped; every other command needs both an icon and a
        // tool tip.
        if (command->text().isEmpty())
            continue;
        EXPECT_FALSE(command->icon().isNull()) << command->objectName().toStdString();
        EXPECT_FALSE(command->toolTip().isEmpty()) << command->objectName().toStdString();
    }
}
