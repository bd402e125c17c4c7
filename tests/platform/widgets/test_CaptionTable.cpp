// Caption tables: each kind of control takes its row's text in the language asked for, captions and
// tool tips go where the row says, and a window's table leaves alone the controls of a dialog it owns.
#include "platform/widgets/CaptionTable.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBox>
#include <gtest/gtest.h>

#include <functional>

namespace
{

// A window holding one control of each kind, and a dialog of its own that reuses a name.
class CaptionTable : public ::testing::Test
{
  protected:
    // Builds the window fresh for each test; every control is a child of FWindow, so the window's
    // destruction frees them all.
    void SetUp() override
    {
        Named(new QPushButton(&FWindow), "btnGo");
        Named(new QLabel(&FWindow), "lblSize");
        Named(new QGroupBox(&FWindow), "grpBrush");
        Named(new QAction(&FWindow), "actOpen");
        Named(new QMenu(&FWindow), "mnuFile");
        auto* tabs = new QTabWidget(&FWindow);
        // Named returns its argument, so a page can be named and handed to addTab in one
        // expression; the tab widget then takes the page as its child.
        tabs->addTab(Named(new QWidget, "pageLayers"), "x");
        auto* box = new QToolBox(&FWindow);
        box->addItem(Named(new QWidget, "pageLevels"), "x");
        // The dialog is a child of FWindow, so findChild on the window can reach its button, which
        // deliberately shares the name "btnGo" with the window's own button.
        auto* owned = new QDialog(&FWindow);
        Named(new QPushButton(owned), "btnGo")->setText("own");
    }
    template <class T> static T* Named(T* Object, const char* Name)
    {
        Object->setObjectName(Name);
        return Object;
    }
    QWidget FWindow;
};

TEST_F(CaptionTable, EveryKindOfControlTakesItsRowInEitherLanguage)
{
    // The row with an empty name sets the window's own title; table[0] is checked against
    // windowTitle below.
    const TNamedCaption table[] = {
        {"", {"หน้าต่าง", "Window"}},
        {"btnGo", {"ไป", "Go"}},
        {"lblSize", {"ขนาด", "Size"}, TCaptionTarget::CaptionAndHint},
        {"grpBrush", {"แปรง", "Brush"}},
        {"actOpen", {"เปิด", "Open"}, TCaptionTarget::CaptionAndHint},
        {"mnuFile", {"แฟ้ม", "File"}},
        {"pageLayers", {"เลเยอร์", "Layers"}},
        {"pageLevels", {"ระดับ", "Levels"}},
    };
    struct TRead {
        const char* What;
        std::function<QString(QWidget&)> Text;
        TCaptionPair Expected;
    };
    // The text of the control named Name of kind T, as Get reads it.
    const auto read = []<class T>(const char* Name, QString (T::*Get)() const) {
        return [Name, Get](QWidget& W) { return (W.findChild<T*>(Name)->*Get)(); };
    };
    const std::vector<TRead> reads = {
        {"window title", [](QWidget& W) { return W.windowTitle(); }, table[0].Text},
        {"button", read.operator()<QPushButton>("btnGo", &QPushButton::text), table[1].Text},
        {"label", read.operator()<QLabel>("lblSize", &QLabel::text), table[2].Text},
        {"label hint", read.operator()<QLabel>("lblSize", &QLabel::toolTip), table[2].Text},
        {"group", read.operator()<QGroupBox>("grpBrush", &QGroupBox::title), table[3].Text},
        {"action", read.operator()<QAction>("actOpen", &QAction::text), table[4].Text},
        {"action hint", read.operator()<QAction>("actOpen", &QAction::toolTip), table[4].Text},
        {"menu", read.operator()<QMenu>("mnuFile", &QMenu::title), table[5].Text},
        {"tab", [](QWidget& W) { return W.findChild<QTabWidget*>()->tabText(0); }, table[6].Text},
        {"tool box page", [](QWidget& W) { return W.findChild<QToolBox*>()->itemText(0); }, table[7].Text},
    };
    // Language 0, then 1, then 0 again: the second pass to 0 shows that a later call overwrites
    // the text of an earlier one rather than only filling blanks.
    for (int32_t language : {0, 1, 0}) {
        ApplyNamedCaptions(FWindow, table, language);
        for (const TRead& read : reads)
            EXPECT_EQ(read.Text(FWindow), QString::fromUtf8(read.Expected[language]))
                << read.What << " in language " << language;
    }
    // The dialog's "btnGo" still reads "own" after three passes, though the table has a "btnGo"
    // row.
    EXPECT_EQ(FWindow.findChild<QDialog*>()->findChild<QPushButton*>("btnGo")->text(), "own")
        << "a dialog the window owns keeps its own captions";
}

TEST_F(CaptionTable, HintRowsLeaveTheCaptionAndCaptionRowsLeaveTheHint)
{
    auto* button = FWindow.findChild<QPushButton*>("btnGo");
    button->setText("caption");
    button->setToolTip("hint");
    // A Hint row changes only the tool tip, so the caption set just above survives.
    ApplyNamedCaptions(FWindow, {{"btnGo", {"คำแนะนำ", "Advice"}, TCaptionTarget::Hint}}, 1);
    EXPECT_EQ(button->text(), "caption");
    EXPECT_EQ(button->toolTip(), "Advice");
    // A row with no target changes only the caption, so the tool tip "Advice" is kept.
    ApplyNamedCaptions(FWindow, {{"btnGo", {"ไป", "Go"}}}, 0);
    EXPECT_EQ(button->text(), QString::fromUtf8("ไป"));
    EXPECT_EQ(button->toolTip(), "Advice");
}

TEST_F(CaptionTable, AWindowTitleLeavesOutThePaddingAroundItsCaption)
{
    // Both rows carry a leading and trailing space; only the window title is trimmed.
    ApplyNamedCaptions(FWindow,
                       {{"", {" ปรับแต่ง ", " Batch processing "}}, {"grpBrush", {" แปรง ", " Brush "}}}, 1);
    EXPECT_EQ(FWindow.windowTitle(), "Batch processing");
    EXPECT_EQ(FWindow.findChild<QGroupBox*>("grpBrush")->title(), " Brush ") << "a control keeps its padding";
}

TEST(CaptionItems, TheFixedItemsChangeLanguageAndTheRestStay)
{
    static const TCaptionPair items[] = {{"สว่าง", "Highlights"}, {"กลาง", "Midtones"}, {"เงา", "Shadows"}};
    QComboBox box;
    box.addItem("Highlights");
    // The box starts with one item; applying the three fixed items leaves three, so adding "my
    // preset" makes index 3 and the count 4.
    ApplyItemCaptions(box, items, 1);
    box.addItem("my preset");
    box.setCurrentIndex(1);
    // The second pass renames only indices 0 to 2, leaves "my preset" at index 3, and keeps the
    // current index at 1.
    ApplyItemCaptions(box, items, 0);
    ASSERT_EQ(box.count(), 4);
    EXPECT_EQ(box.itemText(0), QString::fromUtf8("สว่าง"));
    EXPECT_EQ(box.itemText(2), QString::fromUtf8("เงา"));
    EXPECT_EQ(box.itemText(3), "my preset");
    EXPECT_EQ(box.currentIndex(), 1);
}

TEST(CaptionText, AnIndexOtherThanThaiReadsAsEnglish)
{
    const TCaptionPair pair = {"ตกลง", "OK"};
    EXPECT_EQ(CaptionText(pair, 0), QString::fromUtf8("ตกลง"));
    // Only index 0 picks the Thai text; 1, the out-of-range 2 and the negative -1 all give the
    // English one.
    for (int32_t language : {1, 2, -1})
        EXPECT_EQ(CaptionText(pair, language), "OK");
}

} // namespace
