// The background change from the main window: the portrait cut out, set on a shipped background that
// is turned and scaled, becomes one history line "Extract" that Undo takes back exactly; Cancel
// leaves the document as it was.
#include "mainwindow/dlgMain.h"

#include "editors/frmXtract.h"
#include "engine/core.h"
#include "files/ImportBg.h"
#include "layer_bytes.h"
#include "support/widgets/main_window_fixture.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace
{

using namespace mainwindowtest;
using ExtractRoadTest = testsupport::TMainWindowTest;

// Runs Work on the editor once it is open; the editor is closed whatever Work does.
void WhenEditorOpens(const std::function<void(TFrmExtract&)>& Work)
{
    QTimer::singleShot(0, [Work] {
        auto* editor = qobject_cast<TFrmExtract*>(QApplication::activeModalWidget());
        if (!editor) {
            ADD_FAILURE() << "the editor did not open";
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        Work(*editor);
        if (editor->isVisible())
            editor->reject();
    });
}

// Wand on the background's corner, then Extract.
void CutOut(TFrmExtract& Editor)
{
    Editor.Image1MouseDown(Qt::LeftButton, Editor.View().CanvasPoint({4, 4}));
    Editor.Image1MouseUp(Qt::LeftButton, Editor.View().CanvasPoint({4, 4}));
    EXPECT_TRUE(Editor.FCutReady);
    Editor.Button1->click();
}

TEST_F(ExtractRoadTest, OkRecordsOneStepThatUndoTakesBackAndCancelChangesNothing)
{
    ShowAt(1366, 768);
    Open();
    TMyFilter& doc = *FForm->FDocument;
    QAction* extract = FForm->findChild<QAction*>("ActExtract");
    ASSERT_NE(extract, nullptr);
    EXPECT_TRUE(extract->isEnabled());
    EXPECT_EQ(extract->shortcut(), QKeySequence("Ctrl+Alt+X"));
    const std::vector<Byte> before = LayerBytes(*doc.FWorking);
    const TPoint origin{doc.FWorking->FLeft, doc.FWorking->FTop};
    const int lines = FForm->lstHistory->count();

    // Cancel after a cut-out: nothing changed, no line.
    WhenEditorOpens([](TFrmExtract& Editor) {
        CutOut(Editor);
        Editor.RzBitBtn2->click();
    });
    extract->trigger();
    EXPECT_EQ(LayerBytes(*doc.FWorking), before);
    EXPECT_EQ(FForm->lstHistory->count(), lines);
    EXPECT_FALSE(doc.FWorking->FHasAlpha);
    EXPECT_FALSE(doc.IsHistoryPending());

    // The whole road: wand, Extract, a shipped background, turned 10 degrees and scaled, OK.
    bool chosen = false;
    WhenEditorOpens([&](TFrmExtract& Editor) {
        CutOut(Editor);
        QTimer::singleShot(0, [&] {
            auto* browser = qobject_cast<TFormImportBg*>(QApplication::activeModalWidget());
            if (!browser) {
                ADD_FAILURE() << "the background browser did not open";
                return;
            }
            browser->ListViewThumb->setCurrentRow(0);
            browser->btnSelect->click();
            if (browser->isVisible())
                browser->reject();
        });
        Editor.btnNextstep->click();
        chosen = Editor.FStep == 1;
        if (!chosen)
            return;
        Editor.Tools().Button(etFreeTransform)->click();
        TFrame frame = Editor.TransformFrame();
        const double a = 10 * std::acos(-1.0) / 180, k = 1.2;
        for (TPoint& p : frame.P) {
            const double dx = (p.X - frame.Centre.X) * k, dy = (p.Y - frame.Centre.Y) * k;
            p = {int32_t(std::lround(frame.Centre.X + dx * std::cos(a) - dy * std::sin(a))),
                 int32_t(std::lround(frame.Centre.Y + dx * std::sin(a) + dy * std::cos(a)))};
        }
        Editor.SetTransformFrame(frame);
        Editor.Button2->click();
        EXPECT_FALSE(Editor.FTransforming);
        // Turned, the background's corners are transparent.
        EXPECT_TRUE(Editor.FBackground->FHasAlpha);
        Editor.RzBitBtn1->click();
    });
    extract->trigger();
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(FMessages.empty()) << (FMessages.empty() ? "" : FMessages.front().toStdString());
    ASSERT_EQ(FForm->lstHistory->count(), lines + 1);
    EXPECT_EQ(FForm->lstHistory->item(lines)->text(), "Extract");
    const std::vector<Byte> after = LayerBytes(*doc.FWorking);
    EXPECT_NE(after, before);
    EXPECT_EQ((TPoint{doc.FWorking->FLeft, doc.FWorking->FTop}), origin);
    EXPECT_FALSE(doc.FWorking->FHasAlpha);
    EXPECT_TRUE(doc.FModified);

    FForm->btnUndo->click();
    EXPECT_EQ(LayerBytes(*doc.FWorking), before);
    EXPECT_EQ((TPoint{doc.FWorking->FLeft, doc.FWorking->FTop}), origin);
    EXPECT_EQ(FForm->lstHistory->count(), lines + 1);
    EXPECT_EQ(FForm->lstHistory->currentRow(), lines - 1);
    FForm->btnRedo->click();
    EXPECT_EQ(LayerBytes(*doc.FWorking), after);
}

} // namespace
