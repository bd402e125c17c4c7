// The overlay control: frame and curve hit tests with their strict zones and precedence, the frame's
// derived handles, the default points, what each shape paints, and when it repaints.
#include "platform/widgets/myshape.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>

namespace
{

class PaintCounter : public QObject
{
  public:
    int Count = 0;
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint)
            ++Count;
        return false;
    }
};

// The overlay drawn over a picture filled with Background.
QImage Rendered(TZvShape& Shape, QColor Background)
{
    QImage image(Shape.size(), QImage::Format_RGB32);
    image.fill(Background);
    QPainter painter(&image);
    Shape.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

TEST(ZvShape, FrameHandlesAreHitInsideStrictZonesCornersFirst)
{
    TZvShape shape;
    shape.SetFrame({0, 0}, {0, 100}, {200, 0}, {200, 100}, {100, 50});
    EXPECT_EQ(shape.FMidpoints[3], (TPoint{100, 0}));
    EXPECT_EQ(shape.FRotationHandle, (TPoint{100, 15}));
    struct Case {
        int X, Y;
        TFrameHitCode Code;
    };
    const std::vector<Case> cases = {
        {4, 0, 2},    {5, 0, 0},    {-4, -4, 2}, {0, 104, 3},  {200, -3, 4}, {203, 103, 5}, {0, 46, 6},
        {100, 96, 7}, {196, 50, 9}, {100, 4, 8}, {100, 10, 1}, {109, 24, 1}, {110, 15, 0},  {50, 50, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shape.HitTestFrame(c.X, c.Y), c.Code) << c.X << "," << c.Y;

    // A small frame: a point near a corner and a midpoint, or near a corner and the rotation handle,
    // is the corner's.
    shape.SetFrame({0, 0}, {0, 8}, {8, 0}, {8, 8}, {4, 4});
    EXPECT_EQ(shape.HitTestFrame(1, 3), 2);
    EXPECT_EQ(shape.HitTestFrame(7, 1), 4);
    // Midpoints truncate toward zero.
    shape.SetFrame({-3, -3}, {-3, 0}, {0, -3}, {0, 0}, {0, 0});
    EXPECT_EQ(shape.FMidpoints[0], (TPoint{-3, -1}));
}

TEST(ZvShape, CurveHandlesBeforeBoxesAndLowerLidsOnlyOnEyes)
{
    TZvShape shape;
    // The defaults for a 300 x 300 control.
    EXPECT_EQ(shape.FCurveA[0], (TPoint{145, 225}));
    EXPECT_EQ(shape.FCurveA[3], (TPoint{75, 300}));
    EXPECT_EQ(shape.FCurveB[0], (TPoint{300, 150}));
    EXPECT_EQ(shape.FCurveB[2], (TPoint{155, 225}));

    shape.SetShape(stEyeShape);
    shape.SetEyePoints({10, 50}, {40, 20}, {70, 50}, {40, 80}, {60, 50}, {90, 20}, {120, 50}, {90, 80});
    struct Case {
        TShapeType Shape;
        int X, Y;
        TCurveHitCode Code;
    };
    const std::vector<Case> cases = {
        {stEyeShape, 10, 50, 3},
        {stEyeShape, 123, 53, 8},
        {stEyeShape, 40, 86, 9},
        {stEyeShape, 90, 86, 10},
        {stEyeShape, 30, 60, 1},
        {stEyeShape, 100, 60, 2},
        // B0 lies inside A's box: the handle wins.
        {stEyeShape, 60, 50, 4},
        {stEyeShape, 40, 88, 0},
        {stEyebrowcurve, 40, 80, 0},
        {stEyebrowcurve, 30, 60, 0},
        {stEyebrowcurve, 30, 40, 1},
        {stEyebrowcurve, 66, 50, 4},
    };
    for (const Case& c : cases) {
        shape.SetShape(c.Shape);
        EXPECT_EQ(shape.HitTestCurve(c.X, c.Y), c.Code) << int(c.Shape) << " at " << c.X << "," << c.Y;
    }
    // Eyebrow points keep the lower-lid points.
    shape.SetEyebrowPoints({1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6});
    EXPECT_EQ(shape.FCurveA[3], (TPoint{40, 80}));
}

TEST(ZvShape, ShapesPaintTheirHandlesInversePenShowsOnLightAndDark)
{
    TZvShape shape;
    shape.resize(240, 160);
    QPen pen(QColor(0, 255, 0));
    pen.setWidth(1);
    shape.SetPen(pen);
    shape.SetBrush(Qt::NoBrush);
    shape.SetPenMode(TPenMode::pmNotMerge);
    shape.SetShape(stLayerFrame);
    shape.SetFrame({20, 20}, {20, 140}, {220, 20}, {220, 140}, {120, 80});

    const QImage white = Rendered(shape, Qt::white), black = Rendered(shape, Qt::black);
    // The outline between handles: black on white, magenta on black.
    EXPECT_EQ(white.pixel(70, 20), qRgb(0, 0, 0));
    EXPECT_EQ(black.pixel(70, 20), qRgb(255, 0, 255));
    // A corner handle's outline, the centre's cross, and the solid rotation disc.
    EXPECT_EQ(white.pixel(15, 17), qRgb(0, 0, 0));
    EXPECT_EQ(white.pixel(125, 80), qRgb(0, 0, 0));
    const TPoint r = shape.FRotationHandle;
    EXPECT_EQ(white.pixel(r.X, r.Y), qRgb(0, 0, 0));
    EXPECT_EQ(black.pixel(r.X, r.Y), qRgb(0, 0, 0));
    // Over dark clothing the disc shows by its light ring.
    const QImage dark = Rendered(shape, QColor(30, 30, 30));
    int lightest = 0;
    for (int x = r.X; x <= r.X + 14; ++x)
        lightest = std::max(lightest, qGray(dark.pixel(x, r.Y)));
    EXPECT_GE(lightest, 220);
    // Inside the frame, away from every handle, nothing is drawn.
    EXPECT_EQ(white.pixel(60, 110), qRgb(255, 255, 255));

    // Eyebrows: handles always, guides only when asked.
    shape.SetShape(stEyebrowcurve);
    shape.SetGuideCurves(false, false);
    shape.SetEyebrowPoints({20, 100}, {60, 40}, {100, 100}, {140, 100}, {180, 40}, {220, 100});
    const QImage plain = Rendered(shape, Qt::white);
    shape.SetGuideCurves(true, false);
    const QImage guided = Rendered(shape, Qt::white);
    EXPECT_EQ(plain.pixel(60, 70), qRgb(255, 255, 255));
    EXPECT_NE(guided, plain);
    EXPECT_EQ(guided.copy(121, 0, 119, 160), plain.copy(121, 0, 119, 160));

    // An empty polyline paints nothing; a filled one its segments.
    shape.SetShape(stPolyLine);
    const QImage empty = Rendered(shape, Qt::white);
    QImage allWhite(empty.size(), QImage::Format_RGB32);
    allWhite.fill(Qt::white);
    EXPECT_EQ(empty, allWhite);
    shape.SetPolyLine({{10, 10}, {100, 10}, {100, 90}});
    const QImage line = Rendered(shape, Qt::white);
    EXPECT_EQ(line.pixel(50, 10), qRgb(0, 0, 0));
    EXPECT_EQ(line.pixel(100, 50), qRgb(0, 0, 0));
}

TEST(ZvShape, RepaintsOnChangesButNotForTheSameShapeOrGuidesAlone)
{
    QWidget view;
    view.resize(320, 320);
    TZvShape* shape = new TZvShape(&view);
    PaintCounter counter;
    shape->installEventFilter(&counter);
    view.show();
    QApplication::processEvents();
    const auto paintsAfter = [&](const std::function<void()>& Change) {
        QApplication::processEvents();
        const int before = counter.Count;
        Change();
        QApplication::processEvents();
        return counter.Count - before;
    };
    EXPECT_EQ(paintsAfter([&] { shape->SetShape(stRectangle); }), 0);
    EXPECT_EQ(paintsAfter([&] { shape->SetGuideCurves(true, true); }), 0);
    EXPECT_GT(paintsAfter([&] { shape->SetShape(stEyeShape); }), 0);
    EXPECT_GT(paintsAfter([&] { shape->SetEyePoints({}, {}, {}, {}, {}, {}, {}, {}); }), 0);
    EXPECT_GT(paintsAfter([&] { shape->SetPen(QPen(Qt::red)); }), 0);
}

} // namespace
