// The warp editor opened from the main window: the scaled copy it gets, one history step equal to the
// engine's render of the returned field on OK, an exact Undo, and nothing at all on Cancel.
#include "mainwindow/dlgMain.h"

#include "editors/frmImageWarp.h"
#include "engine/core.h"
#include "support/widgets/main_window_fixture.h"

#include <QApplication>
#include <QListWidget>
#include <QTemporaryDir>

using testsupport::Find;

namespace
{

using WarpCommandTest = testsupport::TMainWindowTest;
using testsupport::WorkingBytes;

TEST(WarpCopy, TheLongSideIsBroughtToAboutSixteenHundred)
{
    struct TRow {
        int32_t Width, Height, Percent;
    };
    const TRow rows[] = {
        {4000, 3000, 40}, {1600, 1200, 100}, {1601, 100, 100}, {3000, 6000, 27}, {10, 10, 100}};
    for (const TRow& row : rows)
        EXPECT_EQ(TFrmImageWarp::CopyPercent(row.Width, row.Height), row.Percent)
            << row.Width << "x" << row.Height;
}

// A push through the middle of the copy, as the operator drags it.
void Push(TFrmImageWarp& Editor)
{
    Editor.setWindowState(Qt::WindowNoState);
    Editor.resize(1000, 700);
    Editor.show();
    QApplication::processEvents();
    const auto at = [&](TPoint P) { return Editor.View().CanvasPoint(P); };
    Editor.Image1MouseDown(Qt::LeftButton, at({300, 300}));
    Editor.Image1MouseMove(Qt::LeftButton, at({340, 310}));
    Editor.Image1MouseMove(Qt::LeftButton, at({380, 320}));
    Editor.Image1MouseUp(Qt::LeftButton, at({380, 320}));
    Editor.hide();
}

TEST_F(WarpCommandTest, OkRecordsOneStepEqualToTheEnginesRenderUndoIsExactAndCancelTouchesNothing)
{
    // A 4000 x 3000 portrait.
    QTemporaryDir folder;
    const QString file = folder.filePath("large.bmp");
    ASSERT_TRUE(QImage(testsupport::PortraitFile)
                    .scaled(4000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_RGB32)
                    .save(file));
    ShowAt(1366, 768);
    ASSERT_TRUE(FForm->LoadImageFile(file, nullptr, -1));
    TMyFilter& document = *FForm->FDocument;
    ASSERT_EQ(document.FWidth, 4000);
    const std::vector<Byte> before = WorkingBytes(document);
    const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();

    // Cancel after a stroke: the document and its history as they were.
    FModal.On<TFrmImageWarp>([&](TFrmImageWarp& Editor) {
        Push(Editor);
        return int(QDialog::Rejected);
    });
    FForm->Action("actImageWarp")->trigger();
    EXPECT_TRUE(WorkingBytes(document) == before);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines);
    EXPECT_FALSE(document.IsHistoryPending());

    // OK without a stroke, or after Reset: no step either.
    for (const bool reset : {false, true}) {
        FModal.On<TFrmImageWarp>([&](TFrmImageWarp& Editor) {
            if (reset) {
                Push(Editor);
                Editor.BtnResetClick();
            }
            return int(QDialog::Accepted);
        });
        FForm->Action("actImageWarp")->trigger();
        EXPECT_TRUE(WorkingBytes(document) == before) << reset;
        EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines) << reset;
    }

    TVectorArray field;
    TRect touched;
    QSize copy;
    FModal.On<TFrmImageWarp>([&](TFrmImageWarp& Editor) {
        copy = QSize(Editor.FWorking->FWidth, Editor.FWorking->FHeight);
        Push(Editor);
        field = Editor.FWarpField->FVector;
        touched = Editor.FTouchedRect;
        return int(QDialog::Accepted);
    });
    FForm->Action("actImageWarp")->trigger();
    EXPECT_EQ(copy, QSize(1600, 1200));
    ASSERT_TRUE(!touched.IsEmpty());
    const std::vector<Byte> after = WorkingBytes(document);
    ASSERT_FALSE(after == before);
    ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(lines)->text(), "Portrait Warping");
    EXPECT_TRUE(FForm->isEnabled());

    // The same field rendered by the engine on the same picture at 0.4 gives the same bytes.
    const size_t plane = size_t(4000) * 3000;
    TMyFilter engine(before.data(), before.data() + plane, before.data() + 2 * plane, 4000, 3000);
    TKIVWVector vector(1600, 1200);
    vector.FVector = field;
    {
        TUndoStep step(engine.History, lkWorking);
        engine.GetSelection()->FActive = false;
        engine.ApplyWarp(vector, touched, 0, 0, 0.4, false);
        step.Commit("Portrait Warping", hbkColor);
    }
    EXPECT_TRUE(WorkingBytes(engine) == after);

    FForm->MoveInHistory(-1);
    EXPECT_TRUE(WorkingBytes(document) == before);
    FForm->MoveInHistory(1);
    EXPECT_TRUE(WorkingBytes(document) == after);
}

} // namespace
