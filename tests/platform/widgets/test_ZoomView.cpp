// The zoom view's rules that the smaller viewers choose: fit rules, point mappings, a picture the view
// draws itself, its chessboard, its scroll bars and the wheel.
#include "platform/widgets/Canvas.h"
#include "platform/widgets/ZoomView.h"
#include "support/widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QScrollBar>

#include <array>
#include <span>
#include <vector>

namespace
{

// The wheel over the view, as a mouse and a touchpad send it through the window: it scrolls, sideways
// with Shift, and with Ctrl zooms through the view's step table, no further than its largest zoom, about
// the picture point under the pointer; parts of a notch add up.
TEST(ZoomView, TheWheelScrollsAndCtrlZoomsAboutThePointer)
{
    struct TTurn {
        QPoint Angle;
        QPoint Pixels = {};
        Qt::KeyboardModifiers Modifiers = Qt::NoModifier;
    };
    static constexpr std::array<int32_t, 3> FewSteps = {25, 100, 400};
    struct TRow {
        const char* Name;
        std::vector<TTurn> Turns;
        int32_t Zoom;
        // The origin's move, for the rows that only scroll.
        QPoint Moved = {};
        int32_t MaxZoom = 1600;
        std::span<const int32_t> Steps = ZoomSteps;
    };
    // A notch scrolls as many lines of the scroll bars' step as the system says.
    const int32_t line = QApplication::wheelScrollLines() * 20;
    const TTurn eighth{{0, -3}};
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const TRow rows[] = {
        {"a notch down", {{{0, -120}}}, 100, {0, -line}},
        {"a notch up", {{{0, 120}}}, 100, {0, line}},
        {"Shift turns it sideways", {{{0, -120}, {}, Qt::ShiftModifier}}, 100, {-line, 0}},
        {"a wheel tilted sideways", {{{-120, 0}}}, 100, {-line, 0}},
        {"a touchpad's own pixels", {{{0, -24}, {3, -7}}}, 100, {3, -7}},
        {"eighths of a notch add up", {eighth, eighth, eighth, eighth}, 100, {0, -(line * 12 / 120)}},
        {"Ctrl zooms a step a notch", {{{0, 120}, {}, ctrl}}, 150},
        {"two notches at once, out", {{{0, -240}, {}, ctrl}}, 50},
        {"parts of a notch zoom once whole",
         {{{0, 40}, {}, ctrl}, {{0, 40}, {}, ctrl}, {{0, 40}, {}, ctrl}},
         150},
        {"a turn back starts the count anew",
         {{{0, 100}, {}, ctrl}, {{0, -30}, {}, ctrl}, {{0, 50}, {}, ctrl}},
         100},
        {"the view's own steps", {{{0, 120}, {}, ctrl}}, 400, {}, 1600, FewSteps},
        {"no further than the largest zoom", {{{0, 240}, {}, ctrl}}, 150, {}, 150},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TCanvas canvas;
        canvas.resize(400, 300);
        canvas.show();
        QApplication::processEvents();
        ASSERT_EQ(canvas.Picture().size(), QSize(400, 300));
        TZoomViewConfig config;
        config.MaxZoom = row.MaxZoom;
        config.Steps = row.Steps;
        TZoomView view(canvas, config);
        QComboBox box;
        box.setEditable(true);
        view.SetZoomBox(&box);
        view.SetImageSize(2000, 1500);
        view.SetState(100, {-500, -400});
        const QPoint at(100, 80);
        const TPoint under = view.ImagePoint(at);
        for (const TTurn& turn : row.Turns)
            testsupport::Wheel(&canvas, at, turn.Angle, turn.Modifiers, turn.Pixels);
        EXPECT_EQ(view.Zoom(), row.Zoom);
        if (row.Zoom == 100) {
            EXPECT_EQ(view.Origin().X, -500 + row.Moved.x());
            EXPECT_EQ(view.Origin().Y, -400 + row.Moved.y());
        } else {
            EXPECT_EQ(box.currentText(), QString("%1%").arg(row.Zoom));
            const TPoint now = view.ImagePoint(at);
            EXPECT_NEAR(now.X, under.X, 1);
            EXPECT_NEAR(now.Y, under.Y, 1);
        }
    }
}

TEST(ZoomView, FitRulesGiveTheirZoom)
{
    struct TRow {
        TFitRule Rule;
        int32_t ViewWidth, ViewHeight, Width, Height;
        int32_t Zoom;
    };
    const TRow rows[] = {
        // 90 % of the width's fit, the height not looked at; 100 % when the width fits.
        {TFitRule::NinetyPercentOfWidth, 359, 410, 3000, 200, 10},
        {TFitRule::NinetyPercentOfWidth, 361, 410, 361, 5000, 100},
        {TFitRule::NinetyPercentOfWidth, 361, 410, 362, 100, 89},
        {TFitRule::NinetyPercentOfWidth, 361, 410, 40000, 100, 1},
        {TFitRule::Editor, 500, 400, 1000, 800, 49},
        {TFitRule::EditorRounded, 500, 400, 1000, 799, 50},
        // One below the rounded fit: 26.7 % gives 26, where truncating would give 25.
        {TFitRule::RoundedLessOne, 400, 300, 1500, 600, 26},
        {TFitRule::RoundedLessOne, 400, 300, 1000, 800, 37},
        {TFitRule::RoundedLessOne, 400, 300, 400, 300, 100},
        {TFitRule::RoundedLessOne, 10, 10, 100000, 10, 1},
        {TFitRule::MainWindow, 500, 400, 1000, 800, 49},
        {TFitRule::ActualSize, 10, 10, 1000, 800, 100},
        {TFitRule::Editor, 500, 400, 0, 0, 100},
    };
    for (const TRow& row : rows)
        EXPECT_EQ(FitZoomOf(row.Rule, row.ViewWidth, row.ViewHeight, row.Width, row.Height), row.Zoom)
            << int(row.Rule) << " " << row.Width << "x" << row.Height;
}

TEST(ZoomView, PointMappingsRoundAsConfigured)
{
    TCanvas canvas;
    canvas.Picture() = QImage(200, 200, QImage::Format_RGB32);
    struct TRow {
        TPointMapping Mapping;
        int32_t Zoom;
        int32_t CanvasX;
        int32_t PictureX;
        int32_t BackX; // the canvas point of PictureX's corner
    };
    const TRow rows[] = {
        // Truncated toward zero: the pixel just left of the picture counts as pixel 0.
        {TPointMapping::TruncRound, 300, 19, 0, 20},
        {TPointMapping::TruncRound, 300, 25, 1, 23},
        {TPointMapping::TruncRound, 150, 23, 2, 23},
        {TPointMapping::TruncRound, 150, 22, 1, 22},
        // Nearest both ways: 2/3 of a pixel rounds up, 1/3 down; halves to even.
        {TPointMapping::Nearest, 300, 22, 1, 23},
        {TPointMapping::Nearest, 300, 21, 0, 20},
        {TPointMapping::Nearest, 200, 21, 0, 20},
        {TPointMapping::Nearest, 200, 23, 2, 24},
        {TPointMapping::Nearest, 50, 17, -6, 17},
        {TPointMapping::Floor, 300, 19, -1, 17},
    };
    for (const TRow& row : rows) {
        TZoomViewConfig config;
        config.Mapping = row.Mapping;
        TZoomView view(canvas, config);
        view.SetImageSize(100, 100);
        view.SetState(row.Zoom, {20, 20});
        EXPECT_EQ(view.ImagePoint({row.CanvasX, row.CanvasX}).X, row.PictureX)
            << int(row.Mapping) << " " << row.Zoom << " " << row.CanvasX;
        EXPECT_EQ(view.CanvasPoint({row.PictureX, row.PictureX}).x(), row.BackX)
            << int(row.Mapping) << " " << row.Zoom << " " << row.PictureX;
    }
}

// A view without a render callback draws the picture it was given, its own grey around it, and draws
// the same bytes whether the whole view or strips of it are painted.
TEST(ZoomView, ShownPictureIsDrawnScaledWithTheGreyAround)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) % 256));
    for (const TPictureSampling sampling : {TPictureSampling::Nearest, TPictureSampling::Linear}) {
        TCanvas canvas;
        canvas.Picture() = QImage(100, 80, QImage::Format_RGB32);
        TZoomViewConfig config;
        config.OutsideGrey = 96;
        config.Sampling = sampling;
        TZoomView view(canvas, config);
        view.ShowPicture(picture);
        EXPECT_EQ(view.ImageWidth(), 40);
        view.ZoomTo(150, 30, 22);
        const TRect area = view.PictureArea();
        EXPECT_EQ(area.Right - area.Left, 60);
        EXPECT_EQ(area.Left, 20) << "centred";
        const QImage whole = canvas.Picture().copy();
        EXPECT_EQ(whole.pixel(area.Left - 1, area.Top), qRgb(96, 96, 96));
        EXPECT_EQ(whole.pixel(area.Right, area.Bottom - 1), qRgb(96, 96, 96));
        if (sampling == TPictureSampling::Nearest) {
            EXPECT_EQ(whole.pixel(area.Left + 59, area.Top + 44), picture.pixel(39, 29));
        }
        canvas.Picture().fill(Qt::black);
        for (int32_t x = 0; x < 100; x += 7)
            view.RenderRect({x, 0, x + 7, 80});
        EXPECT_EQ(canvas.Picture(), whole) << "strips give the bytes of the whole";
    }
}

// The box always ends showing the zoom, also when a typed zoom is held to the zoom already shown.
TEST(ZoomView, TheZoomBoxShowsTheZoomAfterEveryEntry)
{
    TCanvas canvas;
    canvas.Picture() = QImage(200, 150, QImage::Format_RGB32);
    QComboBox box;
    box.setEditable(true);
    TZoomView view(canvas, {});
    view.SetImageSize(100, 100);
    view.SetZoomBox(&box);
    struct TRow {
        const char* Typed;
        int32_t Zoom;
        const char* Shown;
    };
    const TRow rows[] = {{"5000", 1600, "1600%"}, {"5000", 1600, "1600%"}, {"abc", 1600, "1600%"},
                         {"0", 1, "1%"},          {"-3", 1, "1%"},         {" 75% ", 75, "75%"}};
    for (const TRow& row : rows) {
        box.setEditText(row.Typed);
        view.ZoomBoxExit();
        EXPECT_EQ(view.Zoom(), row.Zoom) << row.Typed;
        EXPECT_EQ(box.currentText(), row.Shown) << row.Typed;
    }
}

// Transparent parts show a chessboard of 8-pixel squares that starts at the picture's corner and
// scrolls with it; opaque parts show the picture, and strips give the bytes of the whole.
TEST(ZoomView, TransparentPartsShowAChessboardThatMovesWithThePicture)
{
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (int x = 20; x < 40; ++x)
        picture.setPixel(x, 10, qRgba(200, 10, 30, 255));
    TCanvas canvas;
    canvas.Picture() = QImage(100, 80, QImage::Format_RGB32);
    TZoomViewConfig config;
    config.Checkerboard = true;
    TZoomView view(canvas, config);
    view.ShowPicture(picture);
    view.ZoomTo(100, 20, 15);
    const TRect area = view.PictureArea();
    ASSERT_EQ(area.Left, 30);
    const QImage& shown = canvas.Picture();
    const QRgb grey = qRgb(204, 204, 204), white = qRgb(255, 255, 255);
    EXPECT_EQ(shown.pixel(area.Left, area.Top), grey);
    EXPECT_EQ(shown.pixel(area.Left + 7, area.Top + 7), grey);
    EXPECT_EQ(shown.pixel(area.Left + 8, area.Top), white);
    EXPECT_EQ(shown.pixel(area.Left, area.Top + 8), white);
    EXPECT_EQ(shown.pixel(area.Left + 8, area.Top + 8), grey);
    EXPECT_EQ(shown.pixel(area.Left + 25, area.Top + 10), qRgb(200, 10, 30));
    EXPECT_EQ(shown.pixel(area.Left - 1, area.Top), qRgb(127, 127, 127));

    // Drawing again over what is there gives the same bytes: nothing shows through twice.
    const QImage whole = shown.copy();
    for (int32_t x = 0; x < 100; x += 9)
        view.RenderRect({x, 0, x + 9, 80});
    EXPECT_EQ(canvas.Picture(), whole);

    // Without the chessboard in the config an opaque picture is drawn as before.
    TZoomView plain(canvas, {});
    plain.ShowPicture(picture.convertToFormat(QImage::Format_RGB32));
    plain.ZoomTo(100, 20, 15);
    EXPECT_EQ(canvas.Picture().pixel(30, 25), qRgb(0, 0, 0));
}

// The scroll bars: each shows while the picture can scroll along its axis, takes its room from the
// view, follows the origin, and moves the picture when moved.
TEST(ZoomView, ScrollBarsShowWhileThePictureScrollsAndMoveIt)
{
    TCanvas canvas;
    canvas.resize(300, 200);
    canvas.Picture() = QImage(300, 200, QImage::Format_RGB32);
    TZoomViewConfig config;
    config.ScrollBars = true;
    config.Fit = TFitRule::ActualSize;
    TZoomView view(canvas, config);
    QScrollBar* horz = view.HorizontalScrollBar();
    QScrollBar* vert = view.VerticalScrollBar();
    ASSERT_TRUE(horz && vert);
    view.ClampOrigin(); // lays the bars out
    const int32_t bar = vert->width();
    ASSERT_GT(bar, 0);

    struct TRow {
        int32_t Width, Height;
        bool Horz, Vert;
    };
    const TRow rows[] = {
        {300, 200, false, false}, // exactly the canvas: nothing to scroll
        {301, 150, true, false},
        // The horizontal bar leaves the height short.
        {301, 200 - bar + 1, true, true},
        {301, 200 - bar, true, false},
        {100, 900, false, true},
        {0, 0, false, false},
    };
    for (const TRow& row : rows) {
        view.SetImageSize(row.Width, row.Height);
        view.Fit();
        EXPECT_EQ(!horz->isHidden(), row.Horz) << row.Width << "x" << row.Height;
        EXPECT_EQ(!vert->isHidden(), row.Vert) << row.Width << "x" << row.Height;
        EXPECT_EQ(view.ViewSize(), QSize(300 - (row.Vert ? bar : 0), 200 - (row.Horz ? bar : 0)));
    }

    // A picture larger both ways: the bars' ranges are what lies outside the view, their values where
    // the view is, and moving a bar scrolls the picture and paints what a whole render paints.
    QImage picture(500, 400, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    view.ShowPicture(picture);
    view.Fit();
    const QSize viewSize = view.ViewSize();
    EXPECT_EQ(viewSize, QSize(300 - bar, 200 - bar));
    EXPECT_EQ(horz->maximum(), 500 - viewSize.width());
    EXPECT_EQ(vert->maximum(), 400 - viewSize.height());
    EXPECT_EQ(horz->pageStep(), viewSize.width());
    EXPECT_EQ(view.Origin().X, 0);
    EXPECT_EQ(horz->value(), 0);

    horz->setValue(120);
    vert->setValue(vert->maximum() + 50);
    EXPECT_EQ(view.Origin().X, -120);
    EXPECT_EQ(view.Origin().Y, viewSize.height() - 400);
    const QImage scrolled = canvas.Picture().copy(0, 0, viewSize.width(), viewSize.height());
    view.RenderAll();
    EXPECT_EQ(canvas.Picture().copy(0, 0, viewSize.width(), viewSize.height()), scrolled);
    EXPECT_EQ(scrolled.pixel(0, 0), picture.pixel(120, 400 - viewSize.height()));

    // A drag moves the bars along; one past the picture's edge stops at it.
    view.HandPress({100, 100});
    view.HandRelease({130, 90});
    EXPECT_EQ(horz->value(), 90);
    view.HandPress({100, 100});
    view.HandRelease({400, 100});
    EXPECT_EQ(view.Origin().X, 0);
    EXPECT_EQ(horz->value(), 0);

    // A larger canvas that holds the whole picture hides the bars and centres it.
    canvas.resize(600, 500);
    canvas.Picture() = QImage(600, 500, QImage::Format_RGB32);
    view.ClampOrigin();
    EXPECT_TRUE(horz->isHidden());
    EXPECT_TRUE(vert->isHidden());
    EXPECT_EQ(view.Origin().X, 50);
    EXPECT_EQ(view.Origin().Y, 50);
}

// Without scroll bars in the config the view makes none, and its view is the whole canvas.
TEST(ZoomView, ViewsWithoutScrollBarsUseTheWholeCanvas)
{
    TCanvas canvas;
    canvas.Picture() = QImage(300, 200, QImage::Format_RGB32);
    TZoomView view(canvas, {});
    view.SetImageSize(1000, 1000);
    view.ZoomTo(100, 500, 500);
    EXPECT_EQ(view.HorizontalScrollBar(), nullptr);
    EXPECT_TRUE(canvas.findChildren<QScrollBar*>().isEmpty());
    EXPECT_EQ(view.ViewSize(), QSize(300, 200));
    EXPECT_EQ(view.Origin().X, 150 - 500);
}

} // namespace
