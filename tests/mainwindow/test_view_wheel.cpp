// The wheel in the windows that show a picture: the main window, an editor and the batch's before and
// after view turn it into the same scrolling and zooming, and each window's zoom box follows.
#include "batch/BatchParams.h"
#include "batch/frmImageViewer.h"
#include "editors/frmImageWarp.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"
#include "support/widgets/main_window_fixture.h"
#include "support/widgets/shown_window.h"
#include "support/widgets/ui_events.h"

#include "image/kivSelect.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace
{

using WheelTest = testsupport::TMainWindowTest;

// What a row's window shows: the canvas the wheel turns over, the zoom box, the view's state, and the
// window itself, kept for the row's length.
struct TWheelTarget {
    QWidget* Canvas = nullptr;
    QComboBox* ZoomBox = nullptr;
    std::function<int32_t()> Zoom;
    std::function<TPoint()> Origin;
    std::shared_ptr<QWidget> Keep;
};

// The picture point under canvas point At, in fractions of a picture pixel.
QPointF PictureUnder(const TWheelTarget& Target, QPoint At)
{
    const TPoint origin = Target.Origin();
    return QPointF(At.x() - origin.X, At.y() - origin.Y) * 100.0 / Target.Zoom();
}

TEST_F(WheelTest, TheWheelScrollsAndCtrlZoomsAboutThePointerInEveryWindow)
{
    struct TRow {
        const char* Name;
        std::function<TWheelTarget()> Show;
    };
    const TRow rows[] = {
        {"main window",
         [this] {
             ShowAt(1366, 768);
             Open();
             return TWheelTarget{testsupport::Find<TCanvas>(*FForm, "Image1"),
                                 testsupport::Find<QComboBox>(*FForm, "cmbZoom"),
                                 [this] { return FForm->Zoom(); }, [this] { return FForm->ViewOrigin(); },
                                 nullptr};
         }},
        {"warp editor",
         [] {
             auto editor = std::make_shared<TFrmImageWarp>();
             QImage picture = QImage(testsupport::PortraitFile)
                                  .scaled(1000, 800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_RGB32);
             editor->FWorking = std::make_unique<TKIVLayer>(1000, 800);
             editor->FWorking->LoadFromGraphic(picture);
             editor->FRegion = std::make_unique<TKIVSelect>(1000, 800, false);
             editor->FRegion->SelectAll();
             editor->FWorking->SetSelection(editor->FRegion.get());
             testsupport::ShowAtSize(*editor, {900, 600});
             TFrmImageWarp* shown = editor.get();
             return TWheelTarget{shown->Image1, shown->cmbZoom, [shown] { return shown->View().Zoom(); },
                                 [shown] { return shown->View().Origin(); }, editor};
         }},
        {"batch viewer",
         [] {
             auto viewer = std::make_shared<TImageViewDlg>();
             TGeneralParam params;
             params.FileName = testsupport::PortraitFile;
             viewer->AddParams(params);
             viewer->show();
             viewer->tmrOneshot->stop();
             viewer->LoadAndProcess();
             QApplication::processEvents();
             TImageViewDlg* shown = viewer.get();
             return TWheelTarget{shown->ImOriginal, shown->cmbZoom, [shown] { return shown->Zoom(); },
                                 [shown] { return shown->Origin(); }, viewer};
         }},
    };
    const int32_t line = QApplication::wheelScrollLines() * 20;
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const TWheelTarget target = row.Show();
        ASSERT_TRUE(target.Canvas && target.Canvas->isVisible());
        const QPoint middle = target.Canvas->rect().center();
        // Three notches in with Ctrl: the picture larger than the view, so that it scrolls.
        const int32_t fitted = target.Zoom();
        testsupport::Wheel(target.Canvas, middle, {0, 360}, Qt::ControlModifier);
        ASSERT_GT(target.Zoom(), fitted);

        // A notch in about a point off the middle: that picture point stays under the pointer.
        const QPoint at = middle + QPoint(40, 30);
        const QPointF under = PictureUnder(target, at);
        const int32_t before = target.Zoom();
        testsupport::Wheel(target.Canvas, at, {0, 120}, Qt::ControlModifier);
        EXPECT_GT(target.Zoom(), before);
        EXPECT_EQ(target.ZoomBox->currentText(), QString("%1%").arg(target.Zoom()));
        const QPointF now = PictureUnder(target, at);
        EXPECT_NEAR(now.x(), under.x(), 1.0);
        EXPECT_NEAR(now.y(), under.y(), 1.0);

        // A notch down scrolls the picture up, with Shift to the left.
        const TPoint origin = target.Origin();
        testsupport::Wheel(target.Canvas, at, {0, -120});
        EXPECT_EQ(target.Origin().X, origin.X);
        EXPECT_EQ(target.Origin().Y, origin.Y - line);
        testsupport::Wheel(target.Canvas, at, {0, -120}, Qt::ShiftModifier);
        EXPECT_EQ(target.Origin().X, origin.X - line);
        EXPECT_EQ(target.Origin().Y, origin.Y - line);
    }
}

// The after side of the batch viewer turns the shared view as the before side does, and shows the
// retouched picture at the new zoom, not the copy of the before side that scrolling leaves.
TEST_F(WheelTest, TheBatchViewersAfterSideTurnsTheSharedViewAndFollowsIt)
{
    TImageViewDlg viewer;
    TGeneralParam params;
    params.FileName = testsupport::PortraitFile;
    viewer.AddParams(params);
    viewer.show();
    viewer.tmrOneshot->stop();
    viewer.LoadAndProcess();
    QApplication::processEvents();
    ASSERT_TRUE(viewer.FLoaded);
    const int32_t zoom = viewer.Zoom();
    const QPoint middle = viewer.ImPreview->rect().center();
    testsupport::Wheel(viewer.ImPreview, middle, {0, 240}, Qt::ControlModifier);
    EXPECT_GT(viewer.Zoom(), zoom);
    EXPECT_EQ(viewer.cmbZoom->currentText(), QString("%1%").arg(viewer.Zoom()));
    EXPECT_NE(viewer.ImPreview->Picture(), viewer.ImOriginal->Picture()) << "the after side is retouched";
    const TPoint origin = viewer.Origin();
    testsupport::Wheel(viewer.ImPreview, middle, {0, -120});
    EXPECT_LT(viewer.Origin().Y, origin.Y);
    EXPECT_NE(viewer.ImPreview->Picture(), viewer.ImOriginal->Picture()) << "the after side is retouched";
}

// A wheel turned while the hand drags the picture scrolls it, and the drag goes on from there: measured
// from where the drag began, the next move of the mouse put the view back where the wheel found it.
TEST_F(WheelTest, AWheelTurnedDuringAHandDragKeepsItsScroll)
{
    ShowAt(1366, 768);
    Open();
    auto* canvas = testsupport::Find<TCanvas>(*FForm, "Image1");
    const QPoint middle = canvas->rect().center();
    testsupport::Wheel(canvas, middle, {0, 360}, Qt::ControlModifier);
    auto* hand = testsupport::Find<QToolButton>(*FForm, "btnHand");
    testsupport::Click(hand, hand->rect().center());
    testsupport::Press(canvas, middle);
    testsupport::Move(canvas, middle + QPoint(10, 0));
    const TPoint dragged = FForm->ViewOrigin();
    testsupport::Wheel(canvas, middle + QPoint(10, 0), {0, -120});
    const TPoint wheeled = FForm->ViewOrigin();
    ASSERT_LT(wheeled.Y, dragged.Y) << "the wheel scrolls during the drag";
    testsupport::Move(canvas, middle + QPoint(20, 0));
    EXPECT_EQ(FForm->ViewOrigin().Y, wheeled.Y) << "the wheel's scroll stays";
    EXPECT_EQ(FForm->ViewOrigin().X, wheeled.X + 10) << "the drag goes on";
    testsupport::Release(canvas, middle + QPoint(20, 0));
    EXPECT_EQ(FForm->ViewOrigin().Y, wheeled.Y);
}

} // namespace
