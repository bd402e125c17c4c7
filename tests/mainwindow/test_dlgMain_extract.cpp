// The background change from the main window: the portrait cut out, set on a shipped background that
// is turned and scaled, becomes one history line "Extract" that Undo takes back exactly; Cancel
// leaves the document as it was.
#include "mainwindow/dlgMain.h"

#include "editors/frame/BrushOptions.h"
#include "editors/frmImageWarp.h"
#include "editors/frmXtract.h"
#include "engine/core.h"
#include "files/ImportBg.h"
#include "platform/widgets/Canvas.h"
#include "support/layer_bytes.h"
#include "support/widgets/main_window_fixture.h"
#include "support/widgets/ui_events.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <cmath>

using testsupport::Find;

namespace
{

using testsupport::LayerBytes;
using ExtractRoadTest = testsupport::TMainWindowTest;

// Wand on the background's corner, then Extract.
void CutOut(TFrmExtract& Editor)
{
    Editor.Image1MouseDown(Qt::LeftButton, Editor.View().CanvasPoint({4, 4}));
    Editor.Image1MouseUp(Qt::LeftButton, Editor.View().CanvasPoint({4, 4}));
    EXPECT_TRUE(Editor.FCutReady);
    Editor.Button1->click();
}

// The background browser, when it opens, takes the library's first background.
void ChooseFirstBackground(testsupport::TModalAnswers& Modal)
{
    Modal.OnShown<TFormImportBg>([](TFormImportBg& Browser) {
        Browser.ListViewThumb->setCurrentRow(0);
        Browser.btnSelect->click();
    });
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
    const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();

    // Cancel after a cut-out: nothing changed, no line.
    bool opened = false;
    FModal.OnShown<TFrmExtract>([&](TFrmExtract& Editor) {
        opened = true;
        CutOut(Editor);
        Editor.RzBitBtn2->click();
    });
    extract->trigger();
    EXPECT_TRUE(opened);
    EXPECT_EQ(LayerBytes(*doc.FWorking), before);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines);
    EXPECT_FALSE(doc.FWorking->FHasAlpha);
    EXPECT_FALSE(doc.IsHistoryPending());

    // The whole road: wand, Extract, a shipped background, turned 10 degrees and scaled, OK.
    bool chosen = false;
    FModal.OnShown<TFrmExtract>([&](TFrmExtract& Editor) {
        CutOut(Editor);
        ChooseFirstBackground(FModal);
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
    ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(lines)->text(), "Extract");
    const std::vector<Byte> after = LayerBytes(*doc.FWorking);
    EXPECT_NE(after, before);
    EXPECT_EQ((TPoint{doc.FWorking->FLeft, doc.FWorking->FTop}), origin);
    EXPECT_FALSE(doc.FWorking->FHasAlpha);
    EXPECT_TRUE(doc.FModified);

    Find<QPushButton>(*FForm, "btnUndo")->click();
    EXPECT_EQ(LayerBytes(*doc.FWorking), before);
    EXPECT_EQ((TPoint{doc.FWorking->FLeft, doc.FWorking->FTop}), origin);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->currentRow(), lines - 1);
    Find<QPushButton>(*FForm, "btnRedo")->click();
    EXPECT_EQ(LayerBytes(*doc.FWorking), after);
}

// The background browser of the next use, like the clothing browser, comes up with the background
// chosen last: the editor shows the main window's own browser rather than a new one each time.
TEST_F(ExtractRoadTest, TheBackgroundBrowserOffersTheLastChoiceAgain)
{
    ShowAt(1366, 768);
    Open();
    QAction* extract = FForm->findChild<QAction*>("ActExtract");
    ASSERT_NE(extract, nullptr);
    QString chosen;
    std::vector<QString> offered;
    FModal.OnShown<TFormImportBg>([&](TFormImportBg& Browser) {
        offered.push_back(Browser.SelectedItemPath());
        if (!chosen.isEmpty()) {
            Browser.btnCancel->click();
            return;
        }
        ASSERT_GT(Browser.ListViewThumb->count(), 0);
        Browser.ListViewThumb->setCurrentRow(Browser.ListViewThumb->count() - 1);
        chosen = Browser.SelectedItemPath();
        Browser.btnSelect->click();
    });
    FModal.OnShown<TFrmExtract>([&](TFrmExtract& Editor) {
        CutOut(Editor);
        Editor.btnNextstep->click();
        Editor.RzBitBtn2->click();
    });
    for (int use = 0; use < 2; ++use)
        extract->trigger();
    ASSERT_EQ(offered.size(), 2u);
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_EQ(offered[1], chosen);
}

// Before an editor opens the main window's level preview stops and its brush popup closes; the result is
// taken over with the progress counting the document's columns; the warp editor has a tool button.
TEST_F(ExtractRoadTest, TheMainWindowStepsAsideForAnEditorAndCountsItsResult)
{
    ShowAt(1366, 768);
    Open();
    TMyFilter& doc = *FForm->FDocument;
    auto* preview = FForm->findChild<QTimer*>("tmrOrigLevelPreview");
    ASSERT_NE(preview, nullptr);
    preview->start();
    FForm->frmBrushOptions->show();
    bool previewing = true, popup = true;
    FModal.OnShown<TFrmExtract>([&](TFrmExtract& Editor) {
        previewing = preview->isActive();
        popup = FForm->frmBrushOptions->isVisible();
        CutOut(Editor);
        ChooseFirstBackground(FModal);
        Editor.btnNextstep->click();
        Editor.RzBitBtn1->click();
    });
    ProgressSetTotal(7);
    FForm->findChild<QAction*>("ActExtract")->trigger();
    EXPECT_FALSE(previewing);
    EXPECT_FALSE(popup);
    ASSERT_NE(ProgressTarget, nullptr);
    EXPECT_EQ(ProgressTarget->TotalParts(), doc.FWidth);
    EXPECT_EQ(ProgressTarget->PartsComplete(), doc.FWidth);

    auto* warpButton = FForm->findChild<QToolButton*>("ToolWarp");
    ASSERT_NE(warpButton, nullptr);
    EXPECT_FALSE(warpButton->icon().isNull());
    bool warped = false;
    FModal.OnShown<TFrmImageWarp>([&](TFrmImageWarp&) { warped = true; });
    testsupport::Click(warpButton, warpButton->rect().center());
    EXPECT_TRUE(warped);
}

// Ctrl and Alt held for the shortcut make the colour brush the eyedropper; the operator lets go of them
// while the editor is up, so the main window never sees the releases. Back from the editor the brush
// paints again, with its brush controls taking input.
TEST_F(ExtractRoadTest, TheBrushThatOpenedTheEditorByItsShortcutPaintsAfterCancel)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsFinal);
    ASSERT_TRUE(testsupport::Activate(FForm.get()));
    QToolButton* brush = Find<QToolButton>(*FForm, "btnColorBrush");
    testsupport::Click(brush, brush->rect().center());
    ASSERT_EQ(FForm->Tool(), tcColorBrush);
    bool opened = false;
    FModal.OnShown<TFrmExtract>([&](TFrmExtract& Editor) {
        opened = true;
        testsupport::KeyUp(&Editor, Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
        testsupport::Click(Editor.RzBitBtn2, Editor.RzBitBtn2->rect().center());
    });
    testsupport::KeyDown(FForm.get(), Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(opened);
    EXPECT_EQ(FForm->Tool(), tcColorBrush);
    EXPECT_TRUE(Find<QSlider>(*FForm, "trbBrushSize")->isEnabled());
    EXPECT_TRUE(Find<QSlider>(*FForm, "trbBrushOpacity")->isEnabled());

    const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();
    testsupport::Drag(Find<TCanvas>(*FForm, "Image1"),
                      {CanvasAt(100, 100), CanvasAt(130, 100), CanvasAt(160, 100)});
    ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(lines)->text(), "Color Brush Tool");
}

} // namespace
