// The main window's tools and adjustments are rows of two tables; every part the window builds from a row
// is checked here for each row, so that a new row missing a caption, a history caption, its steps, its
// place in the menus or its glyph fails here instead of showing a bare button or a command nobody reaches.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/CaptionTable.h"

#include "engine/core.h"
#include "support/widgets/main_window_fixture.h"
#include "support/widgets/ui_events.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "support/widgets/find_control.h"

using testsupport::Find;

namespace
{

constexpr TWorkflowStep WorkflowSteps[] = {wsLoaded, wsRetouch, wsFinal, wsNoDocument};

bool BothLanguages(const TCaptionPair& Pair)
{
    return Pair[0] && Pair[1] && *Pair[0] && *Pair[1];
}

// Four letters, E or D.
bool StepLetters(const char* Steps)
{
    return Steps && std::string_view(Steps).size() == 4 &&
           std::string_view(Steps).find_first_not_of("ED") == std::string_view::npos;
}

TWorkflowStep FirstEnabledStep(const char* Steps)
{
    for (const TWorkflowStep step : {wsLoaded, wsRetouch, wsFinal})
        if (Steps[step] == 'E')
            return step;
    return wsNoDocument;
}

// The window with a small picture: the rows' commands run on it quickly.
class MainRowsTest : public testsupport::TMainWindowTest
{
  protected:
    static void SetUpTestSuite()
    {
        FFolder = std::make_unique<QTemporaryDir>();
        FSmallPicture = FFolder->filePath("small.jpg");
        ASSERT_TRUE(QImage(testsupport::PortraitFile)
                        .scaledToWidth(96, Qt::SmoothTransformation)
                        .save(FSmallPicture));
    }
    static void TearDownTestSuite() { FFolder.reset(); }
    void SetUp() override
    {
        TMainWindowTest::SetUp();
        FLanguage = LanguageIndex;
        ShowAt(1366, 768);
        Open(FSmallPicture);
    }
    void TearDown() override
    {
        FForm->ApplyLanguage(FLanguage);
        TMainWindowTest::TearDown();
    }
    // The history line of the step the document stands at.
    QString CurrentHistoryLine() const
    {
        const auto* list = Find<QListWidget>(*FForm, "lstHistory");
        const int32_t selected = FForm->FDocument->History.List().Selected;
        return selected < list->count() ? list->item(selected)->text() : QString();
    }
    // Chooses Action as the operator does: from the menu that holds it, else from the button that stands
    // for it (the levels of the retouch step).
    void Choose(QAction& Action)
    {
        for (const char* name : {"N6", "mnuFilter"}) {
            auto* menu = FForm->findChild<QMenu*>(name);
            if (!menu->actions().contains(&Action))
                continue;
            menu->popup(FForm->mapToGlobal(QPoint(40, 40)));
            QApplication::processEvents();
            testsupport::Click(menu, menu->actionGeometry(&Action).center());
            QApplication::processEvents();
            menu->hide();
            return;
        }
        testsupport::Click(Find<QPushButton>(*FForm, "btnLevel"), QPoint(5, 5));
        QApplication::processEvents();
    }

    int32_t FLanguage = 1;
    static inline std::unique_ptr<QTemporaryDir> FFolder;
    static inline QString FSmallPicture;
};

TEST_F(MainRowsTest, EveryToolHasItsButtonActionCaptionsHistoryCaptionStepsAndGlyph)
{
    for (const TToolRow& row : FForm->FTools->Rows()) {
        if (row.Action) {
            EXPECT_NE(ToolFace(row.Code), nullptr) << row.Action << ": a tool's action comes with its face";
        }
        if (row.Button) {
            ASSERT_NE(FForm->ToolButton(row.Button), nullptr) << row.Button;
            EXPECT_FALSE(FForm->ToolButton(row.Button)->icon().isNull()) << row.Button << " has no glyph";
        }
    }
    for (const TToolFace& face : ToolFaces()) {
        SCOPED_TRACE(face.Action ? face.Action : "(no action)");
        const TToolRow* row = FForm->FTools->Row(face.Code);
        ASSERT_NE(row, nullptr) << "a face without its tool's row";
        ASSERT_TRUE(face.Button && face.Action);
        EXPECT_STREQ(row->Button, face.Button);
        EXPECT_STREQ(row->Action, face.Action);
        QToolButton* button = FForm->ToolButton(face.Button);
        QAction* action = FForm->Action(face.Action);
        ASSERT_NE(button, nullptr);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut(), face.Shortcut ? QKeySequence(face.Shortcut) : QKeySequence());
        ASSERT_TRUE(BothLanguages(face.Caption));
        // A tool that records a step records the English caption, which the list shows in either language.
        if (row->UndoCaption) {
            EXPECT_STREQ(row->UndoCaption, face.Undo[1]);
        }
        const bool recordsSteps = face.Undo[0] || face.Undo[1];
        if (recordsSteps) {
            ASSERT_TRUE(BothLanguages(face.Undo));
        }
        for (const int32_t language : {0, 1}) {
            FForm->ApplyLanguage(language);
            EXPECT_EQ(action->text(), CaptionText(face.Caption, language));
            EXPECT_EQ(action->toolTip(), CaptionText(face.Caption, language));
            EXPECT_TRUE(button->toolTip().startsWith(CaptionText(face.Caption, language)))
                << button->toolTip().toStdString();
            if (recordsSteps) {
                for (const char* recorded : face.Undo) {
                    EXPECT_EQ(TForm1::HistoryCaption(recorded), CaptionText(face.Undo, language)) << recorded;
                }
            }
        }
        ASSERT_TRUE(StepLetters(face.Steps));
        for (const TWorkflowStep step : WorkflowSteps) {
            FForm->SetStep(step);
            EXPECT_EQ(action->isEnabled(), face.Steps[step] == 'E') << step;
            EXPECT_EQ(button->isEnabled(), action->isEnabled()) << step;
        }
        FForm->SetStep(wsLoaded);
    }
}

TEST_F(MainRowsTest, EveryAdjustmentHasItsActionCaptionsHistoryCaptionStepsAndMenuPlace)
{
    const QMenu* adjustments = FForm->findChild<QMenu*>("N6");
    const QMenu* filters = FForm->findChild<QMenu*>("mnuFilter");
    // Within its menu, a row stands after the rows before it in the table.
    int64_t lastInAdjustments = -1, lastInFilters = -1;
    for (const TAdjustRow* row : AdjustRows()) {
        SCOPED_TRACE(row->Action);
        QAction* action = FForm->Action(row->Action);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut(), row->Shortcut ? QKeySequence(row->Shortcut) : QKeySequence());
        const int64_t inAdjustments = adjustments->actions().indexOf(action);
        const int64_t inFilters = filters->actions().indexOf(action);
        switch (row->Menu) {
        case TAdjustMenu::None:
            EXPECT_EQ(inAdjustments, -1);
            EXPECT_EQ(inFilters, -1);
            break;
        case TAdjustMenu::Filters:
            EXPECT_GT(inFilters, lastInFilters);
            lastInFilters = inFilters;
            break;
        case TAdjustMenu::AdjustmentsTop:
        case TAdjustMenu::AdjustmentsColor:
        case TAdjustMenu::AdjustmentsLower:
            EXPECT_GT(inAdjustments, lastInAdjustments);
            lastInAdjustments = inAdjustments;
            break;
        }
        ASSERT_TRUE(BothLanguages(row->Caption));
        ASSERT_TRUE(BothLanguages(row->Step));
        if (row->Hint[0] || row->Hint[1]) {
            ASSERT_TRUE(BothLanguages(row->Hint));
        }
        for (const int32_t language : {0, 1}) {
            FForm->ApplyLanguage(language);
            EXPECT_EQ(action->text(), CaptionText(row->Caption, language));
            if (row->Hint[0]) {
                EXPECT_EQ(action->toolTip(), CaptionText(row->Hint, language));
            }
            for (const char* recorded : row->Step) {
                EXPECT_EQ(TForm1::HistoryCaption(recorded), CaptionText(row->Step, language)) << recorded;
            }
        }
        ASSERT_TRUE(StepLetters(row->Steps));
        for (const TWorkflowStep step : WorkflowSteps) {
            FForm->SetStep(step);
            EXPECT_EQ(action->isEnabled(), row->Steps[step] == 'E') << step;
        }
        FForm->SetStep(wsLoaded);
    }
}

// Each command chosen from its menu at a step that enables it, its dialog (if any) answered with OK: one
// step with its caption in the list, and undo gives the document back for the next.
TEST_F(MainRowsTest, EveryAdjustmentRunsFromItsMenuAndRecordsItsStepInEitherLanguage)
{
    int32_t dialogs = 0;
    FModal.OnShown<QDialog>([&](QDialog& Dialog) {
        ++dialogs;
        Dialog.accept();
    });
    for (const int32_t language : {1, 0}) {
        FForm->ApplyLanguage(language);
        for (const TAdjustRow* row : AdjustRows()) {
            SCOPED_TRACE(std::string(row->Action) + (language == 0 ? " in Thai" : " in English"));
            FForm->SetStep(FirstEnabledStep(row->Steps));
            const int32_t selected = FForm->FDocument->History.List().Selected;
            const size_t messages = FMessages.size();
            Choose(*FForm->Action(row->Action));
            ASSERT_EQ(FMessages.size(), messages) << FMessages.back().toStdString();
            ASSERT_EQ(FForm->FDocument->History.List().Selected, selected + 1) << "no step recorded";
            EXPECT_EQ(CurrentHistoryLine(), CaptionText(row->Step, language));
            FForm->MoveInHistory(-1);
            EXPECT_EQ(FForm->FDocument->History.List().Selected, selected);
        }
    }
    EXPECT_GT(dialogs, 0);
}

} // namespace
