// The main window opening an editor on the displayed layer: one history line on OK, none on Cancel,
// a failing editor reported with the picture as it was, Esc in every editor as Cancel, and every
// editor of the table in the window.
#include "mainwindow/dlgMain.h"

#include "editors/ColorPaintModel.h"
#include "editors/FrmAddJacket.h"
#include "editors/frame/EditorWindow.h"
#include "engine/EditorHandOver.h"
#include "engine/core.h"
#include "files/LibraryDialogKit.h"
#include "support/layer_bytes.h"
#include "support/widgets/main_window_fixture.h"
#include "support/widgets/ui_events.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>

#include <stdexcept>

using testsupport::Find;

namespace
{

using testsupport::LayerBytes;

// A portrait editor whose modal run paints into the working layer it was handed. It notes whether
// the main window stayed enabled while it was shown. It then throws or returns the chosen outcome,
// so the test can see what the main window keeps and what it rolls back.
class TPaintingEditor : public TPortraitEditor
{
  public:
    // Returned by ShowModal when Fails is false; Cancel must leave the painted layer unrecorded.
    TEditorOutcome Outcome = TEditorOutcome::Ok;
    // When true, ShowModal throws after it has already painted, so the main window has to restore
    // a layer that was changed.
    bool Fails = false;
    // Written by ShowModal from Parent; every case expects true, since the main window is not
    // disabled while the editor runs.
    bool ParentEnabledWhileShown = false;
    // Must be set before ShowModal, which reads it without a null check.
    QWidget* Parent = nullptr;
    // Set by SetSources to the hand-over's working layer; the main window must call SetSources
    // before ShowModal, which writes through this pointer.
    TKIVLayer* Working = nullptr;

    void SetSources(const TEditorHandOver& HandOver) override { Working = &HandOver.Working; }
    TEditorOutcome ShowModal() override
    {
        ParentEnabledWhileShown = Parent->isEnabled();
        // Zeroes the green plane from x 10 to 59 on row 20, 50 pixels in all, so the layer differs
        // from the snapshot in every case, including Cancel and the throw.
        for (int32_t x = 10; x < 60; ++x)
            Working->FGreen->SetPixel(x, 20, 0);
        if (Fails)
            throw std::runtime_error("The editor stopped");
        return Outcome;
    }
    // Reports success without doing work of its own; the only change the test sees is the painting
    // done in ShowModal.
    bool ApplyResult() override { return true; }
    void FreeWorkObjects() override {}
};

using OpenEditorTest = testsupport::TMainWindowTest;

TEST_F(OpenEditorTest, OneHistoryLineOnOkNoneOnCancelOrFailure)
{
    // NewLines is how many history lines the case adds: 1 only for OK without a throw.
    struct TCase {
        const char* Name;
        TEditorOutcome Outcome;
        bool Fails;
        int NewLines;
    };
    const TCase cases[] = {
        {"OK", TEditorOutcome::Ok, false, 1},
        {"Cancel", TEditorOutcome::Cancel, false, 0},
        {"failure", TEditorOutcome::Ok, true, 0},
    };
    ShowAt(1366, 768);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case opens the document again and clears the messages before anything is measured.
        Open();
        FMessages.clear();
        FForm->FTools->KeyDown(Qt::Key_Alt);
        const std::vector<Byte> before = LayerBytes(*FForm->FDocument->FWorking);
        const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();
        TPaintingEditor editor;
        editor.Parent = FForm.get();
        editor.Outcome = c.Outcome;
        editor.Fails = c.Fails;
        // OpenPortraitEditor returns true only in the OK case, the one case that adds a history
        // line.
        EXPECT_EQ(FForm->OpenPortraitEditor(editor, "Extract"), c.NewLines == 1);
        EXPECT_TRUE(editor.ParentEnabledWhileShown);
        EXPECT_TRUE(FForm->isEnabled());
        EXPECT_FALSE(FForm->FTools->AltDown());
        // No undo step may be left pending, not even after the editor threw.
        EXPECT_FALSE(FForm->FDocument->IsHistoryPending());
        ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines + c.NewLines);
        // A throwing editor is reported with exactly one message; OK and Cancel report none.
        EXPECT_EQ(FMessages.size(), c.Fails ? 1u : 0u);
        // For Cancel and failure, the 50 painted pixels must be gone and the bytes must match the
        // snapshot. Those cases skip the OK-only checks below.
        if (c.NewLines == 0) {
            EXPECT_TRUE(LayerBytes(*FForm->FDocument->FWorking) == before);
            continue;
        }
        // The new line is appended at index lines and carries the caption passed to
        // OpenPortraitEditor.
        EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(lines)->text(), "Extract");
        EXPECT_TRUE(FForm->FDocument->FModified);
        EXPECT_FALSE(LayerBytes(*FForm->FDocument->FWorking) == before);
    }
}

// Esc is the editor's Cancel: at once when nothing was done, after a question when there is work to
// lose, where No keeps the editor open with its work. Either way the document stays as it was.
TEST_F(OpenEditorTest, EscCancelsEveryEditorAndAsksFirstWhenThereIsWorkToLose)
{
    // Converts a document point into the editor view's widget coordinates, so clicks and drags hit
    // that picture point.
    const auto spot = [](TEditorWindow& Editor, TPoint P) {
        return testsupport::ViewPoint(Editor.View(), P);
    };
    const auto choose = [](TEditorWindow& Editor, int32_t Tool) {
        QToolButton* button = Editor.Tools().Button(Tool);
        testsupport::Click(button, button->rect().center());
    };
    struct TRow {
        const char* Action;
        // What an operator does in the editor that Cancel would throw away.
        std::function<void(TEditorWindow&)> Work;
    };
    // The jacket row's work runs before the trigger, because that editor asks for its file as it
    // shows. The other rows work inside the shown editor.
    const TRow rows[] = {
        {"ActExtract",
         [&](TEditorWindow& E) {
             testsupport::Click(E.Image1, spot(E, {5, 5}));
         }},
        {"actImageWarp",
         [&](TEditorWindow& E) {
             testsupport::Drag(E.Image1, {spot(E, {200, 200}), spot(E, {240, 200}), spot(E, {280, 200}),
                                          spot(E, {320, 200})});
         }},
        {"ActColorPainting",
         [&](TEditorWindow& E) {
             choose(E, ptLipSelect);
             testsupport::Drag(E.Image1, {spot(E, {250, 420}), spot(E, {270, 420})});
         }},
        {"actAddJacket",
         [this](TEditorWindow&) {
             // The jacket the editor asks for as it shows is work that Cancel drops.
             KeptClothingEditor(*FForm).FChooseJacketFile = [] {
                 return QString::fromStdString(DefaultLibraryRoot() + "Jackets/Suits/Black suit.zvt");
             };
         }},
    };
    ShowAt(1366, 768);
    Open();
    const auto noJacket = [] { return QString(); };
    // The file chooser starts out returning no file, so an untouched jacket run does not load a
    // jacket.
    KeptClothingEditor(*FForm).FChooseJacketFile = noJacket;
    const std::vector<Byte> before = LayerBytes(*FForm->FDocument->FWorking);
    const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();
    for (const TRow& row : rows) {
        // Each editor is run twice: once with Esc right away, once after work that Esc would throw
        // away.
        for (const bool worked : {false, true}) {
            SCOPED_TRACE(std::string(row.Action) + (worked ? " after work" : " untouched"));
            FMessages.clear();
            FAnswer = TMessageAnswer::No;
            bool opened = false, closedAtOnce = false, keptOnNo = false, closedOnYes = false;
            if (worked && std::string(row.Action) == "actAddJacket")
                row.Work(KeptClothingEditor(*FForm));
            // All checks inside the shown editor are stored in flags and asserted only after the
            // trigger returns.
            FModal.OnShown<TEditorWindow>([&](TEditorWindow& Editor) {
                opened = true;
                ASSERT_TRUE(testsupport::Activate(&Editor));
                if (worked && std::string(row.Action) != "actAddJacket")
                    row.Work(Editor);
                testsupport::Key(&Editor, Qt::Key_Escape);
                if (!worked) {
                    // Closed at once means hidden with no question asked.
                    closedAtOnce = !Editor.isVisible() && FMessages.empty();
                    return;
                }
                // After No, the editor must still be visible with exactly one question asked.
                keptOnNo = Editor.isVisible() && FMessages.size() == 1;
                FAnswer = TMessageAnswer::Yes;
                testsupport::Key(&Editor, Qt::Key_Escape);
                closedOnYes = !Editor.isVisible();
            });
            FForm->Action(row.Action)->trigger();
            // Puts back the empty chooser so the next pass does not reuse the jacket file.
            KeptClothingEditor(*FForm).FChooseJacketFile = noJacket;
            ASSERT_TRUE(opened);
            if (worked) {
                EXPECT_TRUE(keptOnNo) << FMessages.size();
                EXPECT_TRUE(closedOnYes);
            } else {
                EXPECT_TRUE(closedAtOnce) << FMessages.size();
            }
            // Across all eight passes, neither the history nor the layer bytes change.
            EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines);
            EXPECT_TRUE(LayerBytes(*FForm->FDocument->FWorking) == before);
        }
    }
}

TEST_F(OpenEditorTest, EveryEditorOfTheTableIsInTheAdjustmentsMenuWithItsCaptionsShortcutAndSteps)
{
    ShowAt(1366, 768);
    Open();
    // Saved here because the loop switches languages; it is restored at the end.
    const int32_t language = LanguageIndex;
    const QMenu* adjust = FForm->findChild<QMenu*>("N6");
    ASSERT_NE(adjust, nullptr);
    for (const TEditorRow* row : EditorRows()) {
        SCOPED_TRACE(row->Action);
        QAction* action = FForm->Action(row->Action);
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(adjust->actions().contains(action));
        // A row without a shortcut expects an empty key sequence.
        EXPECT_EQ(action->shortcut(), row->Shortcut ? QKeySequence(row->Shortcut) : QKeySequence());
        for (const int32_t index : {0, 1}) {
            FForm->ApplyLanguage(index);
            EXPECT_EQ(action->text(), CaptionText(row->Caption, index));
            // Rows with an empty hint skip the tooltip check.
            if (row->Hint[0]) {
                EXPECT_EQ(action->toolTip(), CaptionText(row->Hint, index));
            }
            EXPECT_EQ(TForm1::HistoryCaption(row->Step[1]), CaptionText(row->Step, index));
        }
        // Steps has one character per workflow step, indexed by the step value; 'E' means the
        // action is enabled in that step.
        for (const TWorkflowStep step : {wsLoaded, wsRetouch, wsFinal, wsNoDocument}) {
            FForm->SetStep(step);
            EXPECT_EQ(action->isEnabled(), row->Steps[step] == 'E') << step;
        }
        // Returns to wsLoaded so the next row starts from the same step.
        FForm->SetStep(wsLoaded);
    }
    FForm->ApplyLanguage(language);
}

} // namespace
