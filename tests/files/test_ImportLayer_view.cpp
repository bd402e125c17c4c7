// The import windows' preview as the user drives it: the first zoom, the zoom steps of a left and a
// right click, the picture point under a click kept there, the drag and the scroll bars, and clicks
// beside the picture doing nothing.
#include "files/ImportLayer.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/ZoomView.h"
#include "support/picture_fixtures.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fixtures;

namespace
{

class ImportPreview : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        LanguageIndex = 1;
        ASSERT_TRUE(FTemp.isValid());
        SetMessageBoxFunction([this](QWidget*, TMessageKind, const QString& Text) {
            FMessages.push_back(Text);
            return TMessageAnswer::Ok;
        });
        FWindow = std::make_unique<TFormImportBgLayer>(FTemp.filePath("StoredImages").toStdString());
        // A preview of a known size, whatever the window's layout gives it.
        FWindow->ImageEnShow->setFixedSize(400, 300);
        FWindow->show();
        QApplication::processEvents();
        ASSERT_EQ(FWindow->ImageEnShow->Picture().size(), QSize(400, 300));
    }
    void TearDown() override { SetMessageBoxFunction({}); }

    // Opens a flat picture of Width x Height.
    void Open(int Width, int Height)
    {
        const QString file = FTemp.filePath(QString("picture %1x%2.tif").arg(Width).arg(Height));
        WriteTiffWithLibtiff(file, Gradient(Width, Height), TiffSpec(2));
        FWindow->OpenSourceFile(file);
        ASSERT_EQ(FWindow->FLayers.size(), 1u) << (FMessages.empty() ? "" : FMessages.back().toStdString());
    }
    void Mouse(QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::MouseButtons Held)
    {
        TCanvas* canvas = FWindow->ImageEnShow;
        QMouseEvent event(Type, QPointF(At), canvas->mapToGlobal(QPointF(At)), Button, Held, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
    }
    void Click(QPoint At, Qt::MouseButton Button)
    {
        Mouse(QEvent::MouseButtonPress, At, Button, Button);
        Mouse(QEvent::MouseButtonRelease, At, Button, Qt::NoButton);
    }
    void Drag(QPoint From, QPoint To)
    {
        Mouse(QEvent::MouseButtonPress, From, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseMove, (From + To) / 2, Qt::NoButton, Qt::LeftButton);
        Mouse(QEvent::MouseMove, To, Qt::NoButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, To, Qt::LeftButton, Qt::NoButton);
    }
    TZoomView& View() { return FWindow->View(); }
    QPoint Middle()
    {
        const TRect area = View().PictureArea();
        return {(area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2};
    }

    QTemporaryDir FTemp;
    std::vector<QString> FMessages;
    std::unique_ptr<TFormImportBgLayer> FWindow;
};

// The first zoom: 100 % for a picture that fits, else one percent below the rounded fit, with the
// picture centred and no scroll bars; the status bar tells the zoom and the size.
TEST_F(ImportPreview, APictureOpensAtTheZoomThatShowsItWhole)
{
    struct TRow {
        int Width, Height;
        int32_t Zoom;
    };
    // 400 x 300 view: 1500 x 600 fits at 26.7 % (26), 1000 x 800 at 37.5 % (37), 4000 x 100 at 10 % (9).
    const TRow rows[] = {{300, 200, 100}, {400, 300, 100}, {1500, 600, 26}, {1000, 800, 37}, {4000, 100, 9}};
    for (const TRow& row : rows) {
        Open(row.Width, row.Height);
        EXPECT_EQ(FWindow->Zoom(), row.Zoom) << row.Width << "x" << row.Height;
        EXPECT_TRUE(View().HorizontalScrollBar()->isHidden());
        EXPECT_TRUE(View().VerticalScrollBar()->isHidden());
        const TRect area = View().PictureArea();
        EXPECT_NEAR(area.Left, 400 - area.Right, 1) << "centred";
        EXPECT_NEAR(area.Top, 300 - area.Bottom, 1) << "centred";
        EXPECT_EQ(FWindow->StatusPanels[0]->text(), QString("%1%").arg(row.Zoom));
        EXPECT_EQ(FWindow->StatusPanels[1]->text(), QString("%1 x %2").arg(row.Width).arg(row.Height));
    }
    // The picture is drawn where the view says.
    Open(300, 200);
    const QImage shown = FWindow->ImageEnShow->Picture();
    const QImage picture = FWindow->FLayers.front();
    EXPECT_EQ(shown.pixel(50 + 299, 50 + 199), picture.pixel(299, 199));
    EXPECT_EQ(shown.pixel(50, 50), picture.pixel(0, 0));
}

// A left click steps in, a right click out, through the window's own table, with the ends held.
TEST_F(ImportPreview, ClicksStepThroughTheZoomTable)
{
    Open(300, 200);
    struct TRow {
        int32_t From;
        Qt::MouseButton Button;
        int32_t To;
    };
    const TRow rows[] = {{100, Qt::LeftButton, 150},   {100, Qt::RightButton, 75}, {90, Qt::LeftButton, 100},
                         {90, Qt::RightButton, 75},    {800, Qt::LeftButton, 800}, {2, Qt::RightButton, 2},
                         {1600, Qt::RightButton, 800}, {1, Qt::LeftButton, 2}};
    for (const TRow& row : rows) {
        FWindow->SetZoom(row.From);
        ASSERT_EQ(FWindow->Zoom(), row.From);
        Click(Middle(), row.Button);
        EXPECT_EQ(FWindow->Zoom(), row.To) << row.From << (row.Button == Qt::LeftButton ? " in" : " out");
        EXPECT_EQ(FWindow->StatusPanels[0]->text(), QString("%1%").arg(row.To));
    }
}

// The picture pixel under a click stays under the mouse as far as the picture's edges allow, and a
// click beside the picture does nothing.
TEST_F(ImportPreview, AClickZoomsAboutThePixelUnderIt)
{
    Open(300, 200);
    struct TRow {
        TPoint Pixel;
        Qt::MouseButton Button;
    };
    const TRow rows[] = {{{150, 100}, Qt::LeftButton},
                         {{120, 80}, Qt::LeftButton},
                         {{200, 150}, Qt::LeftButton},
                         {{160, 90}, Qt::RightButton}};
    for (const TRow& row : rows) {
        const QPoint at = View().CanvasPoint(row.Pixel);
        ASSERT_EQ(View().ImagePoint(at), row.Pixel);
        Click(at, row.Button);
        const TPoint under = View().ImagePoint(at);
        EXPECT_NEAR(under.X, row.Pixel.X, 1) << FWindow->Zoom();
        EXPECT_NEAR(under.Y, row.Pixel.Y, 1) << FWindow->Zoom();
    }

    FWindow->SetZoom(100);
    for (const QPoint beside : {QPoint(49, 150), QPoint(200, 250), QPoint(5, 5)}) {
        Click(beside, Qt::LeftButton);
        Click(beside, Qt::RightButton);
        EXPECT_EQ(FWindow->Zoom(), 100);
    }
}

// A picture larger than the box scrolls by dragging and by its scroll bars, which follow each other;
// a press that barely moves is still a click.
TEST_F(ImportPreview, ALargePictureScrollsByDragAndScrollBars)
{
    Open(300, 200);
    FWindow->SetZoom(400);
    QScrollBar* horz = View().HorizontalScrollBar();
    QScrollBar* vert = View().VerticalScrollBar();
    ASSERT_FALSE(horz->isHidden());
    ASSERT_FALSE(vert->isHidden());
    const QSize view = View().ViewSize();
    EXPECT_EQ(horz->maximum(), 1200 - view.width());
    EXPECT_EQ(vert->maximum(), 800 - view.height());

    const TPoint before = View().Origin();
    Drag({200, 150}, {150, 110});
    EXPECT_EQ(FWindow->Zoom(), 400) << "a drag does not zoom";
    EXPECT_EQ(View().Origin().X, before.X - 50);
    EXPECT_EQ(View().Origin().Y, before.Y - 40);
    EXPECT_EQ(horz->value(), -View().Origin().X);
    EXPECT_EQ(vert->value(), -View().Origin().Y);

    // Past the edge the picture stops at it.
    for (int i = 0; i < 3; ++i)
        Drag({10, 10}, {390, 290});
    EXPECT_EQ(View().Origin().X, 0);
    EXPECT_EQ(View().Origin().Y, 0);

    horz->setValue(horz->maximum());
    EXPECT_EQ(View().Origin().X, view.width() - 1200);
    EXPECT_EQ(View().ImagePoint({view.width() - 1, 0}).X, 299) << "the last column at the right edge";
    const QImage scrolled = FWindow->ImageEnShow->Picture().copy(0, 0, view.width(), view.height());
    View().RenderAll();
    EXPECT_EQ(FWindow->ImageEnShow->Picture().copy(0, 0, view.width(), view.height()), scrolled)
        << "scrolling paints what a whole render paints";

    Drag({200, 150}, {201, 150});
    EXPECT_EQ(FWindow->Zoom(), 600) << "a press that barely moved is a click";

    // Another file starts again from its own fit, without bars.
    Open(100, 80);
    EXPECT_EQ(FWindow->Zoom(), 100);
    EXPECT_TRUE(horz->isHidden());
    EXPECT_TRUE(vert->isHidden());
}

} // namespace
