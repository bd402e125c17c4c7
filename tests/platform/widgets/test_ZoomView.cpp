// The zoom view's rules that the smaller viewers choose: fit rules, point mappings and a picture the view
// draws itself.
#include "platform/widgets/Canvas.h"
#include "platform/widgets/ZoomView.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPainter>

namespace
{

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

} // namespace
