// The turnable frame: placement, drawing with an aspect, every drag kind, fitting to an aspect, and the
// drags that would divide by a side of no length.
#include "image/FrameGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TFrame Upright(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom)
{
    TFrame frame;
    frame.P = {TPoint{Left, Top}, TPoint{Left, Bottom}, TPoint{Right, Top}, TPoint{Right, Bottom}};
    frame.Centre = FrameCentre(frame.P);
    return frame;
}

TEST(FrameGeometry, TheInitialFrameIsTheLargestOfTheAspectCentredInThePicture)
{
    // 4x6 on a 600 x 800 preview: 900 rows would be needed, so the height decides.
    EXPECT_EQ(InitialFrame(600, 800, 4, 6), Upright(33, 0, 566, 800));
    // On a wide picture the width decides.
    EXPECT_EQ(InitialFrame(600, 1000, 4, 6), Upright(0, 50, 600, 950));
    // Free: the whole picture.
    EXPECT_EQ(InitialFrame(600, 800, 0, 0), Upright(0, 0, 600, 800));
}

TEST(FrameGeometry, ADrawnFrameKeepsTheAspectAndGrowsTowardsTheMouse)
{
    struct TCase {
        TPoint Mouse;
        double Width, Height;
        TPoint Corner;
    };
    const TCase cases[] = {
        {{50, 200}, 0, 0, {50, 200}},    // free: the mouse is the corner
        {{50, 200}, 4, 6, {50, 70}},     // the mouse reaches further down: the width decides
        {{100, 40}, 4, 6, {30, 40}},     // further across: the height decides
        {{-30, -190}, 4, 6, {-30, -50}}, // up and left, the frame goes up and left
        {{-30, 190}, 4, 6, {-30, 70}},   // down and left, it goes down
        {{100, -40}, 4, 6, {43, -40}},   // up and right
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Mouse.X) + "," + std::to_string(c.Mouse.Y));
        const TFrame frame = DrawnFrame({10, 10}, c.Mouse, c.Width, c.Height);
        EXPECT_EQ(frame.P[0], (TPoint{10, 10}));
        EXPECT_EQ(frame.P[3], c.Corner);
        EXPECT_EQ(frame.P[1], (TPoint{10, c.Corner.Y}));
        EXPECT_EQ(frame.P[2], (TPoint{c.Corner.X, 10}));
    }
}

TEST(FrameGeometry, EveryDragKindMovesTheCornersItShould)
{
    const TFrame start = Upright(100, 100, 200, 300);
    struct TCase {
        const char* Name;
        TFrameHandle Handle;
        bool Scale;
        TPoint Press, Mouse;
        TFrameDragKind Kind;
        TFrame Expected;
    };
    const auto frame = [](TPoint P0, TPoint P1, TPoint P2, TPoint P3, TPoint C) {
        return TFrame{{P0, P1, P2, P3}, C};
    };
    const TCase cases[] = {
        {"move from outside", 0, true, {0, 0}, {10, 5}, fdMove, Upright(110, 105, 210, 305)},
        // A quarter turn clockwise on the screen about the centre (150, 200).
        {"rotate",
         1,
         true,
         {250, 200},
         {150, 300},
         fdRotate,
         frame({250, 150}, {50, 150}, {250, 250}, {50, 250}, {150, 200})},
        {"scale from P3",
         5,
         true,
         {200, 300},
         {300, 350},
         fdScale,
         frame({100, 100}, {100, 350}, {225, 100}, {225, 350}, {162, 225})},
        // The middle of P1-P3 scales about P0, the middle of P2-P0 about P3.
        {"scale from the middle of P1-P3",
         7,
         true,
         {150, 300},
         {150, 400},
         fdScale,
         frame({100, 100}, {100, 400}, {250, 100}, {250, 400}, {175, 250})},
        {"scale from the middle of P2-P0",
         8,
         true,
         {150, 100},
         {150, 0},
         fdScale,
         frame({50, 0}, {50, 300}, {200, 0}, {200, 300}, {125, 150})},
        {"scale from the middle of P0-P1",
         6,
         true,
         {100, 200},
         {50, 200},
         fdScale,
         frame({50, 0}, {50, 300}, {200, 0}, {200, 300}, {125, 150})},
        {"corner P3 alone", 5, false, {200, 300}, {260, 350}, fdCornerP3, Upright(100, 100, 260, 350)},
        {"corner P0 alone", 2, false, {100, 100}, {80, 60}, fdCornerP0, Upright(80, 60, 200, 300)},
        {"side P3-P2", 9, false, {200, 200}, {300, 123}, fdSideP2P3, Upright(100, 100, 300, 300)},
        {"side P0-P1", 6, false, {100, 200}, {40, 250}, fdSideP0P1, Upright(40, 100, 200, 300)},
        {"side P1-P3", 7, false, {150, 300}, {170, 360}, fdSideP1P3, Upright(100, 100, 200, 360)},
        {"side P2-P0", 8, false, {150, 100}, {0, 150}, fdSideP0P2, Upright(100, 150, 200, 300)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFrame moved = start;
        TFrameDrag drag = BeginFrameDrag(moved, c.Handle, c.Press, c.Scale, c.Scale);
        EXPECT_EQ(drag.Kind, c.Kind);
        DragFrame(moved, drag, c.Mouse);
        EXPECT_EQ(moved, c.Expected);
    }
}

TEST(FrameGeometry, AMoveFollowsTheMouseStepByStep)
{
    TFrame frame = Upright(0, 0, 10, 10);
    TFrameDrag drag = BeginFrameDrag(frame, 0, {5, 5}, true, true);
    DragFrame(frame, drag, {6, 5});
    DragFrame(frame, drag, {8, 9});
    EXPECT_EQ(frame, Upright(3, 4, 13, 14));
}

// A crop frame keeps on its picture (600 x 800 here): a move stops at the edge it reached, another drag
// follows the mouse as far as the frame stays on the picture, and a frame already partly off it goes no
// further off.
TEST(FrameGeometry, AFrameKeepsOnItsPicture)
{
    const TFrame inside = Upright(100, 100, 300, 400);
    struct TCase {
        const char* Name;
        TFrame Start;
        TFrameHandle Handle;
        bool Fixed; // the aspect is fixed: corners scale
        TPoint Press, Mouse;
        TFrame Expected;
    };
    const TFrame whole = Upright(0, 0, 600, 800), partlyOff = Upright(100, -20, 300, 400);
    const TCase cases[] = {
        {"move on it", inside, 0, false, {200, 200}, {250, 220}, Upright(150, 120, 350, 420)},
        {"move above the top", inside, 0, false, {200, 200}, {200, 40}, Upright(100, 0, 300, 300)},
        {"move past a corner", inside, 0, false, {200, 200}, {700, 900}, Upright(400, 500, 600, 800)},
        {"move of the whole", whole, 0, false, {300, 300}, {290, 310}, whole},
        {"corner on it", inside, 2, false, {100, 100}, {100, 20}, Upright(100, 20, 300, 400)},
        {"corner off it", inside, 2, false, {100, 100}, {100, -50}, Upright(100, 0, 300, 400)},
        {"side off it", inside, 7, false, {200, 400}, {200, 1000}, Upright(100, 100, 300, 800)},
        {"scale to the edge", inside, 5, true, {300, 400}, {500, 1000}, Upright(100, 100, 567, 800)},
        {"turn of the whole", whole, 1, false, {300, 0}, {330, 0}, whole},
        {"off, no further", partlyOff, 7, false, {200, 400}, {200, 500}, Upright(100, -20, 300, 500)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFrame frame = c.Start;
        TFrameDrag drag = BeginFrameDrag(frame, c.Handle, c.Press, c.Fixed, c.Fixed);
        DragFrameOn(frame, drag, c.Mouse, 600, 800);
        EXPECT_EQ(frame, c.Expected);
    }
    // A frame drawn past the picture's corner stops at it; with an aspect it stops where the first side
    // reaches an edge.
    EXPECT_EQ(DrawnFrameOn({100, 100}, {900, 1200}, 0, 0, 600, 800), Upright(100, 100, 600, 800));
    EXPECT_EQ(DrawnFrameOn({100, 100}, {900, 1200}, 4, 6, 600, 800).P[3], (TPoint{566, 800}));
    EXPECT_EQ(PointOn({-5, 900}, 600, 800), (TPoint{0, 800}));
    EXPECT_EQ(PointOn({30, 40}, 600, 800), (TPoint{30, 40}));
}

TEST(FrameGeometry, DragsOnAFrameWithoutSizeNeitherDivideByZeroNorMoveIt)
{
    // A frame drawn by a click: every corner at one point.
    const TFrame dot = Upright(50, 50, 50, 50);
    for (TFrameHandle handle = 0; handle <= 9; ++handle)
        for (const bool scale : {false, true}) {
            SCOPED_TRACE(std::to_string(handle) + (scale ? " scale" : " free"));
            TFrame frame = dot;
            TFrameDrag drag = BeginFrameDrag(frame, handle, {50, 50}, scale, scale);
            DragFrame(frame, drag, {90, 70});
            for (const TPoint& p : frame.P) {
                EXPECT_LT(std::abs(p.X), 1000);
                EXPECT_LT(std::abs(p.Y), 1000);
            }
            if (drag.Kind == fdScale || drag.Kind >= fdSideP0P1) {
                EXPECT_EQ(frame, dot);
            }
        }
    // A frame without width, scaled from the middle of its right side while the mouse moves mostly
    // across: the vertical reach decides instead of a division by the zero width.
    TFrame line = Upright(100, 100, 100, 300);
    TFrameDrag drag = BeginFrameDrag(line, 9, {100, 200}, true, true);
    ASSERT_EQ(drag.Kind, fdScale);
    DragFrame(line, drag, {200, 150});
    EXPECT_EQ(line, Upright(100, 100, 100, 200));
    EXPECT_TRUE(FrameIsEmpty(line));
    EXPECT_FALSE(FrameIsEmpty(Upright(0, 0, 1, 1)));
}

TEST(FrameGeometry, FittingToAnAspectKeepsTheWidthSideAndTheAngle)
{
    // A frame turned by about 30 degrees whose height side does not match 4:6.
    TFrame turned;
    turned.P = {TPoint{100, 100}, TPoint{50, 187}, TPoint{187, 150}, TPoint{137, 237}};
    turned.Centre = FrameCentre(turned.P);
    const TFrame fitted = FitFrameToAspect(turned, 4, 6);
    EXPECT_EQ(fitted.P[0], turned.P[0]);
    EXPECT_EQ(fitted.P[2], turned.P[2]);
    EXPECT_NEAR(FrameHeight(fitted), FrameWidth(fitted) * 1.5, 1);
    // Still at right angles: the height side is perpendicular to the width side.
    const double wx = fitted.P[2].X - fitted.P[0].X, wy = fitted.P[2].Y - fitted.P[0].Y;
    const double hx = fitted.P[1].X - fitted.P[0].X, hy = fitted.P[1].Y - fitted.P[0].Y;
    EXPECT_NEAR((wx * hx + wy * hy) / (FrameWidth(fitted) * FrameHeight(fitted)), 0, 0.02);
    EXPECT_EQ(fitted.Centre, FrameCentre(fitted.P));

    // A frame that has lost its height is given the upright one; one without width stays; a free
    // aspect changes nothing.
    EXPECT_EQ(FitFrameToAspect(Upright(10, 10, 50, 10), 4, 6), Upright(10, 10, 50, 70));
    EXPECT_EQ(FitFrameToAspect(Upright(10, 10, 10, 40), 4, 6), Upright(10, 10, 10, 40));
    EXPECT_EQ(FitFrameToAspect(turned, 0, 0), turned);
}

TEST(FrameGeometry, ViewAndPictureCoordinatesGoBothWays)
{
    struct TCase {
        double Zoom, Origin;
        int32_t Picture, View;
    };
    const TCase cases[] = {{100, 0, 37, 37}, {150, 10, 37, 66}, {50, -20, 100, 30}, {25, 4, 8, 6}};
    for (const TCase& c : cases) {
        EXPECT_EQ(PictureToView(c.Picture, c.Zoom, c.Origin), c.View);
        EXPECT_EQ(ViewToPicture(c.View, c.Zoom, c.Origin), c.Picture);
    }
    EXPECT_EQ(ViewToPicture(10, 0, 0), 0);
}

} // namespace
