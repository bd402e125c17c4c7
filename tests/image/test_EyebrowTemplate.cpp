// Eyebrow and eyelash template placement: marker search, curve tables, where template pixels land
// when placed straight, turned and bent, what each form does to the template, the cases that draw
// nothing, placements partly off the layer, and both forms against a literal per-pixel reference.
#include "image/EyebrowTemplate.h"
#include "image/common.h"
#include "image/kivElement.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>

using fixtures::Copy;
using fixtures::GreyLayer;

namespace
{

// ---- Fixtures ---------------------------------------------------------------------------------------

// An opaque template whose colour tells where a pixel came from: red 10 + x, green 20 + y, blue 77.
TKIVLayer CodedTemplate(int32_t W, int32_t H, TPoint Anchor, TPoint End, TPoint Curve)
{
    // A W × H layer with an alpha plane.
    TKIVLayer t(W, H);
    t.CreateAlpha();
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            t.FRed->Row(y)[x] = Byte(10 + x);
            t.FGreen->Row(y)[x] = Byte(20 + y);
            t.FBlue->Row(y)[x] = 77;
        }
    // A marker colour is written over the coded colour at one point; alpha is left as it was.
    const auto mark = [&](TPoint P, const Byte* Colour) {
        t.FRed->Row(P.Y)[P.X] = Colour[0];
        t.FGreen->Row(P.Y)[P.X] = Colour[1];
        t.FBlue->Row(P.Y)[P.X] = Colour[2];
    };
    mark(Anchor, AnchorMarkerColour);
    mark(End, EndMarkerColour);
    mark(Curve, CurveMarkerColour);
    return t;
}

// Left-hand: the end marker 60 pixels left of the anchor marker, on its row, with the curve marker
// between them; columns 0..9 and 71..89 lie beyond the markers.
TKIVLayer LeftTemplate()
{
    // The anchor at (70, 8) and the end at (10, 8) are 60 columns apart, so a 60-pixel baseline
    // gives scale 1.
    return CodedTemplate(90, 17, {70, 8}, {10, 8}, {40, 8});
}
TKIVLayer RightTemplate()
{
    // This is the mirror image: the anchor is at the left and the end 60 columns to its right.
    return CodedTemplate(90, 17, {10, 8}, {70, 8}, {40, 8});
}

// The template colour at full alpha and opacity over a black target: 254 / 256 of it.
TColor OverBlack(int R, int G, int B)
{
    // Opacity 255 times alpha 255, shifted right by 8, gives a = 254, and the blend over black is
    // (254 × S) >> 8.
    return RGBColor(Byte((254 * R) >> 8), Byte((254 * G) >> 8), Byte((254 * B) >> 8));
}
TColor CodedOverBlack(int32_t U, int32_t V)
{
    return OverBlack(10 + U, 20 + V, 77);
}

TColor At(const TKIVLayer& L, int32_t X, int32_t Y)
{
    return L.GetColorAt(X, Y, 0);
}

// Only the size and the red, green and blue bytes are compared; alpha and origin are not.
bool SameColours(const TKIVLayer& A, const TKIVLayer& B)
{
    if (A.FWidth != B.FWidth || A.FHeight != B.FHeight)
        return false;
    for (auto [a, b] : {std::pair{A.FRed.get(), B.FRed.get()}, std::pair{A.FGreen.get(), B.FGreen.get()},
                        std::pair{A.FBlue.get(), B.FBlue.get()}})
        if (std::memcmp(a->FPixels.Data(), b->FPixels.Data(), a->FPixels.Count()) != 0)
            return false;
    return true;
}

enum class TForm { Smooth, Fast };

// Both forms take the same arguments, so each test can run them in a loop.
void Place(TForm Form, TKIVLayer& Target, TKIVLayer& Template, int32_t X0, int32_t Y0, int32_t XC, int32_t YC,
           int32_t X1, int32_t Y1, Byte Opacity, TRect& Rect, bool LeftSide)
{
    if (Form == TForm::Smooth)
        Target.PlaceEyebrowTemplate(Template, X0, Y0, XC, YC, X1, Y1, Opacity, Rect, LeftSide);
    else
        Target.PlaceEyebrowTemplateFast(Template, X0, Y0, XC, YC, X1, Y1, Opacity, Rect, LeftSide);
}

const char* Name(TForm Form)
{
    return Form == TForm::Smooth ? "smooth" : "fast";
}

// Checks every target pixel against Expected(x, y), which gives the template position (u, v) the
// pixel should show, or false where the target must stay black.
template <class Fn>
void ExpectPlacement(const TKIVLayer& Target, TForm Form, const TKIVLayer& Original, Fn Expected)
{
    // The markers are found on the unplaced original, so the check knows which template positions
    // are markers.
    const TTemplateMarkers markers = FindTemplateMarkers(Original);
    for (int32_t y = 0; y < Target.FHeight; ++y)
        for (int32_t x = 0; x < Target.FWidth; ++x) {
            int32_t u = 0, v = 0;
            TColor want = 0;
            // A position outside the template, or one the predicate rejects, expects black.
            if (Expected(x, y, u, v) && u >= 0 && v >= 0 && u < Original.FWidth && v < Original.FHeight) {
                const TPoint p{u, v};
                const bool marker = p == markers.Anchor || p == markers.End || p == markers.Curve;
                // The fast form hides a marker; the smooth form shows the mean of its neighbours,
                // which for the coded template is the marker's own code.
                want = marker && Form == TForm::Fast ? 0 : CodedOverBlack(u, v);
            }
            // The first wrong pixel stops the check, so a bad placement gives one failure instead
            // of thousands.
            ASSERT_EQ(At(Target, x, y), want) << Name(Form) << " at (" << x << ", " << y << ")";
        }
}

// ---- Markers and curves -----------------------------------------------------------------------------

TEST(FindTemplateMarkers, ScansColumnsAndKeepsTheLastOfEachColour)
{
    // The anchor is at (5, 9), the end at (15, 2) and the curve at (9, 4).
    TKIVLayer t = CodedTemplate(20, 10, {5, 9}, {15, 2}, {9, 4});
    // A second anchor later in column order wins; one earlier in its column order loses.
    t.FRed->Row(0)[6] = 0, t.FGreen->Row(0)[6] = 255, t.FBlue->Row(0)[6] = 0;
    // Column 15, row 1 comes before row 2 in that column's order, so the end found later at (15,
    // 2) wins.
    t.FRed->Row(1)[15] = 255, t.FGreen->Row(1)[15] = 0, t.FBlue->Row(1)[15] = 0;
    // A marker colour that is not fully opaque is not a marker.
    t.FRed->Row(3)[18] = 0, t.FGreen->Row(3)[18] = 0, t.FBlue->Row(3)[18] = 255;
    // With alpha 254 the pixel at (18, 3) is skipped, and the curve stays at (9, 4).
    t.FAlpha->Row(3)[18] = 254;
    const TTemplateMarkers m = FindTemplateMarkers(t);
    EXPECT_TRUE(m.HasAnchor && m.HasEnd && m.HasCurve);
    EXPECT_EQ(m.Anchor, (TPoint{6, 0}));
    EXPECT_EQ(m.End, (TPoint{15, 2}));
    EXPECT_EQ(m.Curve, (TPoint{9, 4}));
}

TEST(FindTemplateMarkers, MissingCurveLiesOnTheAnchorAndNoAlphaFindsNothing)
{
    TKIVLayer t = CodedTemplate(20, 10, {5, 9}, {15, 2}, {9, 4});
    // Changing blue breaks the curve marker's colour.
    t.FBlue->Row(4)[9] = 1;
    TTemplateMarkers m = FindTemplateMarkers(t);
    EXPECT_FALSE(m.HasCurve);
    EXPECT_EQ(m.Curve, m.Anchor);
    // Markers are looked for only on a template with an alpha plane.
    t.FreeAlpha();
    m = FindTemplateMarkers(t);
    EXPECT_FALSE(m.HasAnchor || m.HasEnd || m.HasCurve);
}

TEST(BezierColumnTable, FollowsTheCurveColumnByColumn)
{
    // A control point on the line gives the line.
    for (float v : BezierColumnTable({10, 50}, {17, 50}, {30, 50}, 10))
        EXPECT_EQ(v, 50.0f);
    // Control above the middle: y = 80 t (1 - t) at x = 100 t, exact at the samples, close between.
    const std::vector<float> arc = BezierColumnTable({0, 0}, {50, 40}, {100, 0}, 30);
    // The table holds one y per whole column from the left end to the right end, both included:
    // 101 entries for x = 0..100.
    ASSERT_EQ(arc.size(), 101u);
    EXPECT_EQ(arc[0], 0.0f);
    // At t = 0.5, x = 50 and y = 80 × 0.25 = 20, one of the samples.
    EXPECT_EQ(arc[50], 20.0f);
    EXPECT_NEAR(arc[100], 0.0f, 1e-5);
    for (int k = 0; k <= 100; ++k)
        EXPECT_NEAR(arc[size_t(k)], 80 * (k / 100.0) * (1 - k / 100.0), 0.25) << k;
    // Ten samples follow the curve more loosely.
    const std::vector<float> coarse = BezierColumnTable({0, 0}, {50, 40}, {100, 0}, 10);
    EXPECT_EQ(coarse[50], 20.0f);
    // At x = 25, t = 0.25 and the true y is 80 × 0.25 × 0.75 = 15.
    EXPECT_NEAR(coarse[25], 15.0f, 0.5);
    // With fewer samples the coarse table must stray further from 15 than the fine one.
    EXPECT_GT(std::fabs(coarse[25] - 15.0f), std::fabs(arc[25] - 15.0f));
}

TEST(BezierColumnTable, ACurveSwingingFarOutWritesOnlyTheTable)
{
    // The control point's x is near the int32 limit, yet only the 11 entries for x = 0..10 are
    // written, all finite.
    const std::vector<float> table = BezierColumnTable({0, 0}, {2000000000, 5}, {10, 0}, 30);
    ASSERT_EQ(table.size(), 11u);
    for (float v : table)
        EXPECT_TRUE(std::isfinite(v));
}

// ---- Where the template lands ---------------------------------------------------------------------

TEST(PlaceEyebrowTemplate, StraightBaselineAtScaleOneCopiesTheTemplate)
{
    for (TForm form : {TForm::Smooth, TForm::Fast}) {
        TKIVLayer target = GreyLayer(200, 150, 0);
        TKIVLayer t = LeftTemplate();
        TRect rect{-1, -1, -1, -1};
        // The baseline runs 60 pixels left from (100, 100) to (40, 100), with the control point on
        // it, so nothing is turned, scaled or bent.
        Place(form, target, t, 100, 100, 70, 100, 40, 100, 255, rect, true);
        // Anchor marker (70, 8) on (100, 100): the template's origin is (30, 92).
        EXPECT_EQ(rect, (TRect{30, 92, 120, 109})) << Name(form);
        // Every target pixel shows the template pixel 30 columns and 92 rows back.
        ExpectPlacement(target, form, LeftTemplate(), [](int32_t x, int32_t y, int32_t& u, int32_t& v) {
            u = x - 30;
            v = y - 92;
            return true;
        });
    }
}

TEST(PlaceEyebrowTemplate, EndPointAboveTheAnchorTurnsTheTemplateAQuarter)
{
    for (TForm form : {TForm::Smooth, TForm::Fast}) {
        TKIVLayer target = GreyLayer(200, 150, 0);
        TKIVLayer t = LeftTemplate();
        TRect rect{};
        // The end lies 60 pixels straight above the anchor, so the left-hand template is turned a
        // quarter about (100, 100).
        Place(form, target, t, 100, 100, 100, 70, 100, 40, 255, rect, true);
        // The template's row 8 runs up the column x = 100, its end marker at (100, 40).
        EXPECT_EQ(At(target, 100, 69), CodedOverBlack(39, 8)) << Name(form);
        EXPECT_EQ(At(target, 100, 41), CodedOverBlack(11, 8)) << Name(form);
        ExpectPlacement(target, form, LeftTemplate(), [](int32_t x, int32_t y, int32_t& u, int32_t& v) {
            u = y - 30;
            v = 108 - x;
            return true;
        });
        // The straight box, 30..120 across and 92..109 down, turned about (100, 100), spans
        // 30..120 down and 91..108 across.
        EXPECT_EQ(rect, (TRect{91, 30, 108, 120})) << Name(form);
    }
}

TEST(PlaceEyebrowTemplate, RightHandTemplateWithTheEndOnTheLeftIsTurnedAHalf)
{
    for (TForm form : {TForm::Smooth, TForm::Fast}) {
        TKIVLayer target = GreyLayer(200, 150, 0);
        TKIVLayer t = RightTemplate();
        TRect rect{};
        // A right-hand template runs rightward from its anchor, so an end at the left turns it a
        // half, and u = 110 - x, v = 108 - y puts the anchor at (100, 100).
        Place(form, target, t, 100, 100, 70, 100, 40, 100, 255, rect, false);
        EXPECT_EQ(At(target, 69, 100), CodedOverBlack(41, 8)) << Name(form);
        ExpectPlacement(target, form, RightTemplate(), [](int32_t x, int32_t y, int32_t& u, int32_t& v) {
            u = 110 - x;
            v = 108 - y;
            return true;
        });
    }
}

TEST(PlaceEyebrowTemplate, TheControlPointBendsOnlyTheColumnsBetweenTheEnds)
{
    for (TForm form : {TForm::Smooth, TForm::Fast}) {
        TKIVLayer target = GreyLayer(200, 150, 0);
        TKIVLayer t = LeftTemplate();
        TRect rect{};
        // The user's curve peaks 10 pixels above the baseline at x = 70.
        Place(form, target, t, 100, 100, 70, 80, 40, 100, 255, rect, true);
        // The template's curve marker at (40, 8) lands on (70, 100), and the user's curve passes
        // 10 higher. The template is shifted 10 rows there, so pixel (70, 91) samples row 91 + 10
        // - 92 = 9.
        EXPECT_EQ(At(target, 70, 91), CodedOverBlack(40, 9)) << Name(form);
        EXPECT_EQ(At(target, 70, 95), CodedOverBlack(40, 13)) << Name(form);
        // Beyond the end and the anchor the template keeps its place.
        EXPECT_EQ(At(target, 35, 95), CodedOverBlack(5, 3)) << Name(form);
        EXPECT_EQ(At(target, 110, 95), CodedOverBlack(80, 3)) << Name(form);
        // The box is widened by the bend: m = Round(10 + 0.5) = 10.
        EXPECT_EQ(rect, (TRect{20, 82, 130, 119})) << Name(form);
    }
}

TEST(PlaceEyebrowTemplate, OpacityScalesTheAlphaAndZeroLeavesTheTarget)
{
    for (TForm form : {TForm::Smooth, TForm::Fast}) {
        TKIVLayer target = GreyLayer(200, 150, 40);
        TKIVLayer t = LeftTemplate();
        TRect rect{};
        // At opacity 0 every blend weight is zero, so the target stays grey; the box is still
        // reported.
        Place(form, target, t, 100, 100, 70, 100, 40, 100, 0, rect, true);
        EXPECT_TRUE(SameColours(target, GreyLayer(200, 150, 40))) << Name(form);
        EXPECT_EQ(rect, (TRect{30, 92, 120, 109})) << Name(form);

        TKIVLayer half = LeftTemplate();
        half.FAlpha->FPixels.Fill(200);
        // Markers are found only at full alpha, so these three points stay at 255 while the rest
        // of the template is at 200.
        for (TPoint p : {TPoint{70, 8}, TPoint{10, 8}, TPoint{40, 8}})
            half.FAlpha->Row(p.Y)[p.X] = 255;
        Place(form, target, half, 100, 100, 70, 100, 40, 100, 128, rect, true);
        // a = (128 × 200) >> 8 = 100; pixel (50, 95) shows template column 20, whose red is 30,
        // over a target red of 40.
        const int a = (128 * 200) >> 8;
        EXPECT_EQ(GetRValue(At(target, 50, 95)), ((256 - a) * 40 + a * (10 + 20)) >> 8) << Name(form);
    }
}

// ---- What each form does to the template -------------------------------------------------------------

TEST(PlaceEyebrowTemplate, SmoothFormConsumesTheTemplate)
{
    TKIVLayer target = GreyLayer(300, 200, 0);
    TKIVLayer t = LeftTemplate();
    TRect rect{};
    // Scale 2: the baseline is 120 pixels long.
    target.PlaceEyebrowTemplate(t, 200, 100, 140, 100, 80, 100, 255, rect, true);
    EXPECT_EQ(t.FWidth, 180);
    EXPECT_EQ(t.FHeight, TChannel::ScaledHeightForWidth(90, 17, 180));
    // The origin puts the scaled anchor (140, 16) on (200, 100).
    EXPECT_EQ(t.FLeft, 200 - 140);
    EXPECT_EQ(t.FTop, 100 - 16);
    const TTemplateMarkers m = FindTemplateMarkers(t);
    // Before the resize, the smooth form overwrote every marker with the mean of its four
    // neighbours, so none is found again.
    EXPECT_FALSE(m.HasAnchor || m.HasEnd || m.HasCurve);
}

TEST(PlaceEyebrowTemplateFast, LeavesTheTemplateReusable)
{
    TKIVLayer target = GreyLayer(300, 200, 0);
    TKIVLayer t = LeftTemplate();
    t.SetOrigin(13, -4);
    TRect rect{};
    // This placement is turned and bent, not straight.
    target.PlaceEyebrowTemplateFast(t, 200, 100, 140, 80, 80, 110, 255, rect, true);
    // The fast form sets the template's origin back to (0, 0) but leaves its pixels and alpha as
    // they were.
    EXPECT_EQ(t.FLeft, 0);
    EXPECT_EQ(t.FTop, 0);
    const TKIVLayer original = LeftTemplate();
    EXPECT_TRUE(SameColours(t, original));
    EXPECT_EQ(
        0, std::memcmp(t.FAlpha->FPixels.Data(), original.FAlpha->FPixels.Data(), t.FAlpha->FPixels.Count()));
    // The same placement again on a fresh target gives the same picture.
    TKIVLayer again = GreyLayer(300, 200, 0);
    TRect rect2{};
    again.PlaceEyebrowTemplateFast(t, 200, 100, 140, 80, 80, 110, 255, rect2, true);
    EXPECT_TRUE(SameColours(target, again));
    EXPECT_EQ(rect, rect2);
    // Scaled up twice, no target pixel shows a marker colour.
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            const TColor c = At(target, x, y);
            ASSERT_LT(std::max({GetRValue(c), GetGValue(c), GetBValue(c)}), 200) << x << ", " << y;
        }
}

// ---- Nothing to place -----------------------------------------------------------------------------

TEST(PlaceEyebrowTemplate, DegenerateInputsDrawNothingAndLeaveRectAndTemplate)
{
    // Each case moves the end point or spoils the template so that the placement has nothing to
    // draw.
    struct TCase {
        const char* Name;
        int32_t X1, Y1;
        void (*Spoil)(TKIVLayer&);
    };
    const TCase cases[] = {
        {"zero baseline", 100, 100, [](TKIVLayer&) {}},
        {"no alpha plane", 40, 100, [](TKIVLayer& T) { T.FreeAlpha(); }},
        {"no end marker", 40, 100, [](TKIVLayer& T) { T.FGreen->Row(8)[10] = 1; }},
        {"no anchor marker", 40, 100, [](TKIVLayer& T) { T.FAlpha->Row(8)[70] = 254; }},
        {"anchor and end in one column", 40, 100,
         [](TKIVLayer& T) {
             T.FRed->Row(3)[70] = 255, T.FGreen->Row(3)[70] = 0, T.FBlue->Row(3)[70] = 0;
             T.FGreen->Row(8)[10] = 1;
         }},
    };
    for (const TCase& c : cases)
        for (TForm form : {TForm::Smooth, TForm::Fast}) {
            TKIVLayer target = GreyLayer(200, 150, 0);
            TKIVLayer t = LeftTemplate();
            c.Spoil(t);
            // An origin of (3, 4) shows that an early return does not reset the origin, which the
            // fast form does when it draws.
            t.SetOrigin(3, 4);
            const TKIVLayer before = Copy(t);
            // The rect holds 7s, which an early return must leave as they are.
            TRect rect{7, 7, 7, 7};
            Place(form, target, t, 100, 100, 70, 100, c.X1, c.Y1, 255, rect, true);
            EXPECT_EQ(rect, (TRect{7, 7, 7, 7})) << c.Name << ", " << Name(form);
            EXPECT_TRUE(SameColours(target, GreyLayer(200, 150, 0))) << c.Name << ", " << Name(form);
            EXPECT_EQ(t.FWidth, 90) << c.Name;
            EXPECT_EQ(t.FLeft, 3) << c.Name;
            EXPECT_TRUE(SameColours(t, before)) << c.Name << ", " << Name(form);
        }
}

// ---- Partly off the layer ---------------------------------------------------------------------------

// A template turned a quarter near the layer's right edge reaches far past that edge in the unturned
// frame; it must still be drawn wherever it covers the layer, the same as on a larger layer.
TEST(PlaceEyebrowTemplate, TurnedTemplateNearTheEdgeIsDrawnWhereverItCoversTheLayer)
{
    for (TForm form : {TForm::Smooth, TForm::Fast}) {
        TKIVLayer large = GreyLayer(400, 400, 0);
        TKIVLayer t1 = RightTemplate();
        TRect largeRect{};
        // The anchor is at (110, 20) and the end straight below it at (110, 150), so the
        // right-hand template is turned a quarter.
        Place(form, large, t1, 110, 20, 90, 80, 110, 150, 255, largeRect, false);

        // The small layer sits off the origin and ends just right of the anchor.
        TKIVLayer small = GreyLayer(60, 170, 0, 70, 5);
        TKIVLayer t2 = RightTemplate();
        TRect smallRect{};
        Place(form, small, t2, 110, 20, 90, 80, 110, 150, 255, smallRect, false);

        int drawn = 0;
        for (int32_t y = 5; y < 175; ++y)
            for (int32_t x = 70; x < 130; ++x) {
                ASSERT_EQ(At(small, x, y), At(large, x, y)) << Name(form) << " at (" << x << ", " << y << ")";
                drawn += At(small, x, y) != 0;
            }
        // More than 1500 drawn pixels show that the check above did not pass on an empty picture.
        EXPECT_GT(drawn, 1500) << Name(form);
        // The small layer's box is the large one clipped to its bounds, with Right and Bottom
        // clipped to one past its last column and row.
        EXPECT_EQ(smallRect, (TRect{std::max(largeRect.Left, 70), std::max(largeRect.Top, 5),
                                    std::min(largeRect.Right, 130), std::min(largeRect.Bottom, 175)}));
    }
}

TEST(PlaceEyebrowTemplate, TemplateEntirelyOffTheLayerGivesAnEmptyRect)
{
    for (TForm form : {TForm::Smooth, TForm::Fast}) {
        TKIVLayer target = GreyLayer(50, 50, 0);
        TKIVLayer t = LeftTemplate();
        TRect rect{};
        // The whole baseline lies near (300, 300), far outside the 50 × 50 layer.
        Place(form, target, t, 300, 300, 270, 300, 240, 300, 255, rect, true);
        // Clipping the far-off box to the layer leaves Right at 50 but Left far beyond it, so the
        // box is empty.
        EXPECT_TRUE(rect.Right < rect.Left || rect.Bottom < rect.Top) << Name(form);
        EXPECT_TRUE(SameColours(target, GreyLayer(50, 50, 0))) << Name(form);
    }
}

// ---- Literal reference ------------------------------------------------------------------------------

long double RoundL(long double V)
{
    // nearbyint rounds in the current rounding mode, which by default is to nearest with ties to
    // even.
    return std::nearbyint(V);
}

// The placement as the rule reads, through the bounded pixel accessors, columns outer.
void ReferencePlace(TForm Form, TKIVLayer& Target, TKIVLayer& T, int32_t X0, int32_t Y0, int32_t XC,
                    int32_t YC, int32_t X1, int32_t Y1, Byte Opacity, TRect& Rect, bool LeftSide)
{
    // The baseline length is rounded to whole pixels and gives the scaled marker distance.
    const int32_t L =
        int32_t(RoundL(std::sqrt((long double)(X1 - X0) * (X1 - X0) + (long double)(Y1 - Y0) * (Y1 - Y0))));
    const TTemplateMarkers mk = FindTemplateMarkers(T);
    // The same four cases as the degenerate test return at once, with the rect and the template
    // untouched.
    if (L == 0 || !mk.HasAnchor || !mk.HasEnd || mk.Anchor.X == mk.End.X)
        return;
    // The y difference is flipped because image rows grow downward, so theta is the baseline's
    // usual angle.
    const long double theta = std::atan2((long double)(Y0 - Y1), (long double)(X1 - X0));
    // A left-hand template runs leftward from its anchor, so it takes an extra half turn.
    const long double s = LeftSide ? std::numbers::pi_v<long double> - theta : -theta;
    const long double c = std::cos(s), n = std::sin(s);
    // The lambda turns a point about (X0, Y0) by s. Passing -n for the sine turns it back, from
    // the straight frame to the target.
    const auto turn = [&](long double x, long double y, long double sn, long double& I, long double& J) {
        I = X0 + (x - X0) * c + (y - Y0) * sn;
        J = Y0 + (y - Y0) * c - (x - X0) * sn;
    };
    // In the straight frame the baseline lies along row Y0, L pixels from the anchor on the
    // template's side.
    const TPoint rEnd{LeftSide ? X0 - L : X0 + L, Y0};
    long double cx, cy;
    // The user's control point is turned into the straight frame and rounded.
    turn(XC, YC, n, cx, cy);
    const TPoint cPrime{int32_t(RoundL(cx)), int32_t(RoundL(cy))};

    // The smooth form replaces each marker, in all four planes including alpha, by the truncated
    // mean of its four neighbours. At an edge the missing neighbour is taken from the opposite
    // side.
    if (Form == TForm::Smooth) {
        std::vector<TPoint> found{mk.Anchor, mk.End};
        if (mk.HasCurve)
            found.push_back(mk.Curve);
        for (TPoint p : found)
            for (TChannel* plane : {T.FAlpha.get(), T.FRed.get(), T.FGreen.get(), T.FBlue.get()}) {
                const TPixelArray& a = plane->FPixels;
                const int l = p.X > 0 ? a(p.X - 1, p.Y) : a(p.X + 1, p.Y);
                const int r = p.X < a.Width() - 1 ? a(p.X + 1, p.Y) : a(p.X - 1, p.Y);
                const int u = p.Y > 0 ? a(p.X, p.Y - 1) : a(p.X, p.Y + 1);
                const int d = p.Y < a.Height() - 1 ? a(p.X, p.Y + 1) : a(p.X, p.Y - 1);
                plane->FPixels(p.X, p.Y) = Byte((l + r + u + d) / 4);
            }
    }
    // The scale is baseline length over marker distance; 60 / 60 gives 1 in the straight tests.
    const double scale = double(L) / std::abs(mk.Anchor.X - mk.End.X);
    // The origin puts the scaled anchor exactly on (X0, Y0).
    const TPoint origin{int32_t(RoundL(X0 - mk.Anchor.X * (long double)scale)),
                        int32_t(RoundL(Y0 - mk.Anchor.Y * (long double)scale))};
    // This is the template's own curve marker in the straight frame. Without one, Curve equals
    // Anchor, so it lies on the anchor.
    const TPoint bPrime{int32_t(RoundL((long double)scale * mk.Curve.X + origin.X)),
                        int32_t(RoundL((long double)scale * mk.Curve.Y + origin.Y))};
    int32_t w, h;
    // The smooth form resizes the template itself; the fast form leaves it alone and maps back
    // through the scale for each pixel.
    if (Form == TForm::Smooth) {
        T.ResizeToWidth(Round(scale * T.FWidth));
        T.SetOrigin(origin.X, origin.Y);
        w = T.FWidth;
        h = T.FHeight;
    } else {
        T.SetOrigin(0, 0);
        w = Round(T.FWidth * scale);
        h = Round(T.FHeight * scale);
    }
    // The two ends are ordered by x, since the column tables run from left to right.
    const TPoint left = rEnd.X < X0 ? rEnd : TPoint{X0, Y0};
    const TPoint right = rEnd.X < X0 ? TPoint{X0, Y0} : rEnd;
    const int samples = Form == TForm::Smooth ? 30 : 10;
    // The target table follows the user's curve, and diff first follows the template's own curve.
    // Their difference is how far each column must be shifted.
    const std::vector<float> target = BezierColumnTable(left, cPrime, right, samples);
    std::vector<float> diff = BezierColumnTable(left, bPrime, right, samples);
    float M = 0;
    for (size_t k = 0; k < diff.size(); ++k) {
        diff[k] = diff[k] - target[k];
        M = std::max(M, std::fabs(diff[k]));
    }
    // The largest shift, rounded up by half, widens the box on every side so that a bent template
    // still fits.
    const int32_t m = Round(M + 0.5);
    const int32_t bl = origin.X - m, bt = origin.Y - m, br = origin.X + w + m, bb = origin.Y + h + m;
    TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    // The four corners of the widened box are turned back into the target frame, and their bounds
    // give the box.
    for (TPoint p : {TPoint{bl, bt}, TPoint{br, bt}, TPoint{bl, bb}, TPoint{br, bb}}) {
        long double x, y;
        turn(p.X, p.Y, -n, x, y);
        box.Left = std::min(box.Left, int32_t(RoundL(x)));
        box.Right = std::max(box.Right, int32_t(RoundL(x)));
        box.Top = std::min(box.Top, int32_t(RoundL(y)));
        box.Bottom = std::max(box.Bottom, int32_t(RoundL(y)));
    }
    // Right and Bottom are clipped to one past the layer's last column and row, and the loops
    // below include them.
    Rect = {std::max(box.Left, Target.FLeft), std::max(box.Top, Target.FTop),
            std::min(box.Right, Target.FLeft + Target.FWidth),
            std::min(box.Bottom, Target.FTop + Target.FHeight)};

    for (int32_t x = Rect.Left; x <= Rect.Right; ++x)
        for (int32_t y = Rect.Top; y <= Rect.Bottom; ++y) {
            long double I, J;
            turn(x, y, n, I, J);
            const long double k = I - left.X;
            long double d = 0;
            // Only columns on the baseline are shifted; past either end d stays 0, as the bend
            // test shows.
            if (k >= 0 && k <= L) {
                // The table has L + 1 entries, so k = L must not read entry kt + 1.
                if (k == L)
                    d = diff[size_t(L)];
                else {
                    const int32_t kt = int32_t(k);
                    const long double f = k - kt;
                    // Between two whole columns the shift is a straight-line blend of the two
                    // table entries.
                    d = (1 - f) * diff[size_t(kt)] + f * diff[size_t(kt) + 1];
                }
            }
            int a;
            Byte sr, sg, sb;
            if (Form == TForm::Smooth) {
                // The smooth form samples the resized template bilinearly at the straight-frame
                // point shifted by d; the sampled alpha is scaled by the opacity.
                a = (Opacity * TChannel::SampleBilinear(T.FAlpha.get(), double(I), double(J + d))) >> 8;
                sr = TChannel::SampleBilinear(T.FRed.get(), double(I), double(J + d));
                sg = TChannel::SampleBilinear(T.FGreen.get(), double(I), double(J + d));
                sb = TChannel::SampleBilinear(T.FBlue.get(), double(I), double(J + d));
            } else {
                // The fast form takes the nearest template pixel after removing the origin and
                // dividing out the scale.
                const TPoint at{int32_t(RoundL((I - origin.X) / scale)),
                                int32_t(RoundL((J + d - origin.Y) / scale))};
                a = (Opacity * T.FAlpha->GetPixel(at.X, at.Y)) >> 8;
                // A marker position gets zero alpha, so the fast form never shows one.
                if (at == mk.Anchor || at == mk.End || at == mk.Curve)
                    a = 0;
                sr = T.FRed->GetPixel(at.X, at.Y);
                sg = T.FGreen->GetPixel(at.X, at.Y);
                sb = T.FBlue->GetPixel(at.X, at.Y);
            }
            // A pixel with zero weight keeps the target's colour.
            if (a == 0)
                continue;
            // The blend is ((256 - a) × target + a × source) >> 8 on each channel.
            const auto blend = [&](TChannel& P, Byte S) {
                P.SetPixel(x, y, Byte(((256 - a) * P.GetPixel(x, y) + a * S) >> 8));
            };
            blend(*Target.FRed, sr);
            blend(*Target.FGreen, sg);
            blend(*Target.FBlue, sb);
        }
}

TKIVLayer RandomTemplate(std::mt19937& Rng, bool LeftHand)
{
    // Widths run 21..60 and heights 9..28.
    const int32_t w = 21 + int32_t(Rng() % 40), h = 9 + int32_t(Rng() % 20);
    TKIVLayer t(w, h);
    t.CreateAlpha();
    // Random values stop at 254, so no random pixel has full alpha and none can be taken for a
    // marker.
    std::uniform_int_distribution<int> byte(0, 254);
    for (TChannel* plane : {t.FRed.get(), t.FGreen.get(), t.FBlue.get(), t.FAlpha.get()})
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                plane->Row(y)[x] = Byte(byte(Rng));
    // The marker row lies between 2 and h - 3.
    const int32_t row = 2 + int32_t(Rng() % uint32_t(h - 4));
    // One marker sits 1..4 columns from the left and the other 1..4 from the right; a left-hand
    // template has its anchor at the right.
    const int32_t near = 1 + int32_t(Rng() % 4), far = w - 2 - int32_t(Rng() % 4);
    const TPoint anchor{LeftHand ? far : near, row}, end{LeftHand ? near : far, row};
    // The curve marker sits in the middle column, on any row.
    const TPoint curve{(near + far) / 2, int32_t(Rng() % uint32_t(h))};
    // The three markers get full alpha, which the search needs.
    for (auto [p, colour] : {std::pair{anchor, AnchorMarkerColour}, std::pair{end, EndMarkerColour},
                             std::pair{curve, CurveMarkerColour}}) {
        t.FRed->Row(p.Y)[p.X] = colour[0];
        t.FGreen->Row(p.Y)[p.X] = colour[1];
        t.FBlue->Row(p.Y)[p.X] = colour[2];
        t.FAlpha->Row(p.Y)[p.X] = 255;
    }
    return t;
}

TEST(PlaceEyebrowTemplate, BothFormsMatchTheLiteralRuleOnRandomPlacements)
{
    // The seed is fixed, so a failing round repeats.
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> byte(0, 255);
    int drew = 0;
    for (int round = 0; round < 40; ++round) {
        // The hand alternates each round and the form changes every two rounds, so all four
        // pairings occur.
        const bool leftHand = round % 2 == 0;
        const TForm form = round % 4 < 2 ? TForm::Smooth : TForm::Fast;
        const int32_t w = 61 + int32_t(rng() % 80), h = 47 + int32_t(rng() % 70);
        const int32_t left = int32_t(rng() % 31) - 15, top = int32_t(rng() % 31) - 15;
        // The target layer has an origin within 15 of zero and random colours.
        TKIVLayer target = TKIVLayer::CreateWithOrigin(w, h, left, top);
        for (TChannel* plane : {target.FRed.get(), target.FGreen.get(), target.FBlue.get()})
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    plane->Row(y)[x] = Byte(byte(rng));
        // Anchor and end anywhere near the layer, so that some placements hang over its edges.
        const auto coord = [&](int32_t from, int32_t size) {
            return from - 20 + int32_t(rng() % uint32_t(size + 40));
        };
        const int32_t x0 = coord(left, w), y0 = coord(top, h);
        const int32_t x1 = coord(left, w), y1 = coord(top, h);
        // The control point lies within 15 of the baseline's midpoint.
        const int32_t xc = (x0 + x1) / 2 + int32_t(rng() % 31) - 15,
                      yc = (y0 + y1) / 2 + int32_t(rng() % 31) - 15;
        // Every fifth round uses full opacity.
        const Byte opacity = Byte(round % 5 == 0 ? 255 : byte(rng));
        const TKIVLayer tpl = RandomTemplate(rng, leftHand);

        TKIVLayer fast = Copy(target), reference = Copy(target);
        TKIVLayer t1 = Copy(tpl), t2 = Copy(tpl);
        // Both rects start with the same values, so a round that draws nothing must leave both
        // unchanged.
        TRect fastRect{1, 2, 3, 4}, referenceRect{1, 2, 3, 4};
        Place(form, fast, t1, x0, y0, xc, yc, x1, y1, opacity, fastRect, leftHand);
        ReferencePlace(form, reference, t2, x0, y0, xc, yc, x1, y1, opacity, referenceRect, leftHand);
        const std::string what = std::string(Name(form)) + " round " + std::to_string(round);
        EXPECT_EQ(fastRect, referenceRect) << what;
        ASSERT_TRUE(SameColours(fast, reference)) << what;
        // The templates must end alike as well: both resized by the smooth form, or both left
        // alone by the fast one.
        EXPECT_TRUE(SameColours(t1, t2)) << what;
        // This counts the rounds that changed the target; more than 25 of 40 must draw.
        drew += !SameColours(fast, target);
    }
    EXPECT_GT(drew, 25);
}

} // namespace
