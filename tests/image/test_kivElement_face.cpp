// Skin and face-feature analysis: dominant-chroma skin selection, dark-blob eyes (also past 255 blobs),
// eye-sized dark spots (a light iris in grey or sepia too, an iris beside a glasses' frame on a small
// face), the mouth on the eyes' bisector with its undefined cases, and the three on a real portrait.
#include "image/kivElement.h"
#include "image/kivSelect.h"
#include "support/memory_limit.h"
#include "support/tone_copies.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace
{

struct TColour {
    Byte R, G, B;
};

TKIVLayer FlatLayer(int32_t W, int32_t H, TColour C)
{
    TKIVLayer layer(W, H);
    layer.FRed->FPixels.Fill(C.R);
    layer.FGreen->FPixels.Fill(C.G);
    layer.FBlue->FPixels.Fill(C.B);
    return layer;
}

void FillRect(TKIVLayer& Layer, const TRect& R, TColour C)
{
    for (int32_t y = R.Top; y < R.Bottom; ++y)
        for (int32_t x = R.Left; x < R.Right; ++x) {
            Layer.FRed->SetPixel(x, y, C.R);
            Layer.FGreen->SetPixel(x, y, C.G);
            Layer.FBlue->SetPixel(x, y, C.B);
        }
}

void FillDisc(TKIVLayer& Layer, int32_t X, int32_t Y, int32_t Radius, TColour C)
{
    for (int32_t dy = -Radius; dy <= Radius; ++dy)
        for (int32_t dx = -Radius; dx <= Radius; ++dx)
            if (dx * dx + dy * dy <= Radius * Radius)
                FillRect(Layer, {X + dx, Y + dy, X + dx + 1, Y + dy + 1}, C);
}

int32_t CountCoverage(const TKIVSelect& Sel, const TRect& R, Byte Value)
{
    int32_t n = 0;
    for (int32_t y = R.Top; y < R.Bottom; ++y)
        for (int32_t x = R.Left; x < R.Right; ++x)
            n += Sel.FCoverage->GetPixel(x, y) == Value;
    return n;
}

constexpr TColour LightSkin{224, 172, 140};
constexpr TColour RuddySkin{120, 55, 20}; // transformed chroma far from LightSkin's
constexpr TColour Black{0, 0, 0};
constexpr TColour Lips{190, 70, 90};

// A colour with R + 2 G + B = Sum that the skin table grades above 0.1.
bool FindSkinColourWithSum(int32_t Sum, TColour& Found)
{
    for (int32_t g = 0; g <= 255 && 2 * g <= Sum; ++g)
        for (int32_t r = 0; r <= 255; ++r) {
            const int32_t b = Sum - 2 * g - r;
            if (b < 0 || b > 255)
                continue;
            if (SkinProbability(Byte(r), Byte(g), Byte(b)) > 0.3) {
                Found = {Byte(r), Byte(g), Byte(b)};
                return true;
            }
        }
    return false;
}

} // namespace

// ---- Skin ----------------------------------------------------------------------------------------

TEST(SelectSkin, KeepsOnlyTheDominantTone)
{
    TKIVLayer layer = FlatLayer(90, 60, LightSkin);
    FillRect(layer, {60, 0, 90, 60}, RuddySkin);
    TKIVSelect sel(90, 60, true);
    layer.SetSelection(&sel);
    const int32_t n = layer.SelectSkin({0, 0, 90, 60});
    EXPECT_EQ(n, 60 * 60);
    EXPECT_EQ(CountCoverage(sel, {0, 0, 60, 60}, 255), 60 * 60);
    EXPECT_EQ(CountCoverage(sel, {60, 0, 90, 60}, 0), 30 * 60);
    EXPECT_TRUE(sel.FActive);
    EXPECT_TRUE(sel.MaskAt(10, 10));
    EXPECT_FALSE(sel.MaskAt(70, 10));
}

TEST(SelectSkin, BoxesWithoutSkinSelectNothing)
{
    struct Row {
        const char* What;
        TColour Fill;
        TRect Box;
    };
    const Row rows[] = {
        {"no sample inside the chroma window", {30, 60, 240}, {5, 5, 45, 35}},
        {"grey", {128, 128, 128}, {0, 0, 50, 40}},
        {"box off the layer", LightSkin, {60, 50, 90, 80}},
        {"empty box", LightSkin, {20, 20, 20, 30}},
    };
    for (const Row& r : rows) {
        TKIVLayer layer = FlatLayer(50, 40, r.Fill);
        TKIVSelect sel(50, 40, false);
        sel.FCoverage->FPixels.Fill(255);
        layer.SetSelection(&sel);
        EXPECT_EQ(layer.SelectSkin(r.Box), 0) << r.What;
        EXPECT_TRUE(sel.FActive) << r.What;
        const TRect inside = IntersectRect(r.Box, {0, 0, 50, 40});
        EXPECT_EQ(CountCoverage(sel, inside, 0), inside.Width() * inside.Height()) << r.What;
    }
}

TEST(SelectSkin, DarkLimitIsASumOf160)
{
    TColour at161, at160;
    ASSERT_TRUE(FindSkinColourWithSum(161, at161));
    ASSERT_TRUE(FindSkinColourWithSum(160, at160));
    for (auto [colour, expected] : {std::pair{at161, 20 * 20}, std::pair{at160, 0}}) {
        TKIVLayer layer = FlatLayer(20, 20, colour);
        TKIVSelect sel(20, 20, false);
        layer.SetSelection(&sel);
        EXPECT_EQ(layer.SelectSkin({0, 0, 20, 20}), expected)
            << int(colour.R) << "," << int(colour.G) << "," << int(colour.B);
    }
}

TEST(SelectSkin, WithoutSelectionReturnsZero)
{
    TKIVLayer layer = FlatLayer(10, 10, LightSkin);
    EXPECT_EQ(layer.SelectSkin({0, 0, 10, 10}), 0);
}

// ---- Eyes ----------------------------------------------------------------------------------------

namespace
{

// A skin box at (20, 40) of W x H with black discs of radius 6 at the given box positions.
struct TEyeBox {
    TKIVLayer Layer;
    TRect Box;
};
TEyeBox EyeBox(int32_t W, int32_t H, std::initializer_list<TPoint> Discs)
{
    TEyeBox e{FlatLayer(W + 60, H + 80, LightSkin), {20, 40, 20 + W, 40 + H}};
    for (const TPoint& d : Discs)
        FillDisc(e.Layer, e.Box.Left + d.X, e.Box.Top + d.Y, 6, Black);
    return e;
}

void ExpectNear(const TPoint& P, int32_t X, int32_t Y)
{
    EXPECT_LE(std::abs(P.X - X), 1) << P.X << "," << P.Y << " vs " << X << "," << Y;
    EXPECT_LE(std::abs(P.Y - Y), 1) << P.X << "," << P.Y << " vs " << X << "," << Y;
}

} // namespace

TEST(FindEyes, TwoBlobsNearTheAnchors)
{
    TEyeBox e = EyeBox(200, 60, {{44, 30}, {156, 30}});
    TPoint eye1, eye2;
    e.Layer.FindEyes(e.Box, eye1, eye2);
    ExpectNear(eye1, 20 + 44, 40 + 30);
    ExpectNear(eye2, 20 + 156, 40 + 30);
}

TEST(FindEyes, OneBlobIsMirroredAndNoneGivesTheMarkers)
{
    TEyeBox one = EyeBox(200, 60, {{60, 30}});
    TPoint eye1, eye2;
    one.Layer.FindEyes(one.Box, eye1, eye2);
    ExpectNear(eye1, 20 + 60, 40 + 30);
    EXPECT_EQ(eye2.X, 20 + 220 - eye1.X);
    EXPECT_EQ(eye2.Y, eye1.Y);

    TEyeBox none = EyeBox(200, 60, {});
    none.Layer.FindEyes(none.Box, eye1, eye2);
    EXPECT_EQ(eye1, (TPoint{-1000, -1000}));
    EXPECT_EQ(eye2, (TPoint{20 + 220 + 1000, -1000}));

    TKIVLayer layer = FlatLayer(10, 10, LightSkin);
    layer.FindEyes({50, 50, 80, 80}, eye1, eye2);
    EXPECT_EQ(eye1, (TPoint{-1000, -1000}));
}

TEST(FindEyes, TiltedPairStartsTheSecondAttemptWhoseResultStands)
{
    // Near-black blobs tilted by 0.526 rad; grey blobs that only the second threshold (90) marks.
    constexpr TColour NearBlack{10, 10, 10}, Grey{25, 25, 25};
    for (bool withGrey : {true, false}) {
        TEyeBox e = EyeBox(200, 100, {});
        FillDisc(e.Layer, e.Box.Left + 44, e.Box.Top + 20, 6, NearBlack);
        FillDisc(e.Layer, e.Box.Left + 156, e.Box.Top + 85, 6, NearBlack);
        if (withGrey) {
            FillDisc(e.Layer, e.Box.Left + 44, e.Box.Top + 50, 6, Grey);
            FillDisc(e.Layer, e.Box.Left + 156, e.Box.Top + 50, 6, Grey);
        }
        TPoint eye1, eye2;
        e.Layer.FindEyes(e.Box, eye1, eye2);
        ExpectNear(eye1, e.Box.Left + 44, e.Box.Top + (withGrey ? 50 : 20));
        ExpectNear(eye2, e.Box.Left + 156, e.Box.Top + (withGrey ? 50 : 85));
    }
}

TEST(FindEyes, MoreThan255BlobsStillFindTheEyesQuickly)
{
    // Six rows of small dots: over 300 blobs lie left of the right eye's column, so that eye is met
    // after the labels have run out.
    const int32_t W = 600, H = 100;
    TEyeBox e = EyeBox(W, H, {{132, 50}, {468, 50}});
    for (int32_t y : {4, 12, 20, 76, 84, 92})
        for (int32_t x = 8; x < W - 4; x += 8)
            FillRect(e.Layer, {e.Box.Left + x, e.Box.Top + y, e.Box.Left + x + 2, e.Box.Top + y + 2}, Black);
    TPoint eye1, eye2;
    const auto start = std::chrono::steady_clock::now();
    e.Layer.FindEyes(e.Box, eye1, eye2);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ExpectNear(eye1, e.Box.Left + 132, e.Box.Top + 50);
    ExpectNear(eye2, e.Box.Left + 468, e.Box.Top + 50);
    // The bound catches a search that grows with the square of the blobs, not a slow build.
    EXPECT_LT(seconds, memorylimit::UnderAddressSanitizer() ? 5.0 : 1.0);
}

// An eye joined by the dark blob search to its brow and to the shade at the face's side is found at the
// eye itself by its size; a box without two eye-sized spots, one on each side, has no eyes.
TEST(FindEyeSpots, FindsEachEyeByItsSizeOrNone)
{
    // Each eye touches a long brow above it.
    TEyeBox joined = EyeBox(200, 60, {});
    for (int32_t x : {44, 156}) {
        FillDisc(joined.Layer, joined.Box.Left + x, joined.Box.Top + 38, 7, Black);
        FillRect(
            joined.Layer,
            {joined.Box.Left + x - 32, joined.Box.Top + 27, joined.Box.Left + x + 47, joined.Box.Top + 31},
            Black);
    }
    TPoint eye1, eye2;
    joined.Layer.FindEyes(joined.Box, eye1, eye2);
    EXPECT_GT(std::hypot(eye1.X - (joined.Box.Left + 44), eye1.Y - (joined.Box.Top + 38)), 7)
        << "the blobs' bounding box lies off the eye";
    ASSERT_TRUE(joined.Layer.FindEyeSpots(joined.Box, eye1, eye2));
    // The brow draws the spot up a little, but it stays on the eye.
    const auto onEye = [&](const TPoint& P, int32_t X) {
        return std::hypot(P.X - (joined.Box.Left + X), P.Y - (joined.Box.Top + 38)) < 7;
    };
    EXPECT_TRUE(onEye(eye1, 44)) << eye1.X << "," << eye1.Y;
    EXPECT_TRUE(onEye(eye2, 156)) << eye2.X << "," << eye2.Y;

    struct TCase {
        const char* Name;
        std::vector<TPoint> Discs;
    };
    for (const TCase& c : std::vector<TCase>{{"no spot", {}},
                                             {"one eye", {{44, 38}}},
                                             {"too close", {{92, 30}, {108, 30}}},
                                             // Far enough apart, but one is the shade beside the nose.
                                             {"one by the middle", {{88, 30}, {160, 30}}},
                                             // Or the dark bridge of a pair of wire glasses.
                                             {"one at the glasses' bridge", {{72, 30}, {160, 30}}},
                                             {"too tilted", {{60, 5}, {140, 55}}}}) {
        TEyeBox e = EyeBox(200, 60, {});
        for (const TPoint& d : c.Discs)
            FillDisc(e.Layer, e.Box.Left + d.X, e.Box.Top + d.Y, 9, Black);
        TPoint a{1, 2}, b{3, 4};
        EXPECT_FALSE(e.Layer.FindEyeSpots(e.Box, a, b)) << c.Name;
        EXPECT_EQ(a, (TPoint{1, 2})) << c.Name;
        EXPECT_EQ(b, (TPoint{3, 4})) << c.Name;
    }
}

// A blue iris is lighter than a brown brow close above it, and lashes at the eye's outer corner are as
// dark as a brown iris: either once drew the spot off the iris. Each eye here has its white, a light or
// a dark iris, a brow above and lashes beside the outer corner; the spot is the iris's centre.
TEST(FindEyeSpots, TheSpotIsTheIrisNotTheBrowOrTheLashes)
{
    constexpr TColour White{200, 200, 205}, Blue{100, 118, 130}, Brown{55, 35, 30}, Brow{90, 65, 45};
    for (const TColour iris : {Blue, Brown}) {
        TEyeBox e = EyeBox(200, 60, {});
        for (const int32_t x : {44, 156}) {
            const int32_t cx = e.Box.Left + x, cy = e.Box.Top + 36, outward = x < 100 ? -1 : 1;
            FillRect(e.Layer, {cx - 22, cy - 7, cx + 23, cy + 8}, White);
            FillDisc(e.Layer, cx, cy, 10, iris);
            FillRect(e.Layer, {cx - 35, cy - 20, cx + 36, cy - 13}, Brow);
            // The upper lash line, thickening toward the outer corner.
            FillRect(e.Layer, {cx - 22, cy - 10, cx + 23, cy - 7}, Brown);
            const int32_t corner = cx + outward * 21;
            FillRect(e.Layer, {corner - 9, cy - 10, corner + 10, cy - 3}, Brown);
        }
        TPoint eye1, eye2;
        ASSERT_TRUE(e.Layer.FindEyeSpots(e.Box, eye1, eye2));
        // Within a third of the iris's width of its centre.
        for (const auto& [eye, x] : {std::pair{eye1, 44}, std::pair{eye2, 156}})
            EXPECT_LE(std::hypot(eye.X - (e.Box.Left + x), eye.Y - (e.Box.Top + 36)), 20.0 / 3)
                << (iris.R == Blue.R ? "blue" : "brown") << " iris, spot at " << eye.X << "," << eye.Y;
    }
}

// Where the box sits low on a face, a thick brow just above it joins the eye under it into one spot on
// the box's top edge, and the roundest spot around that was the brow: its hole was cut and the eye was
// selected. The eye is found under such a brow on either side; and eyes that themselves lie above the
// box, under brows far above them, are still found there.
TEST(FindEyeSpots, TheEyeUnderABrowAtTheBoxsTopNotTheBrow)
{
    constexpr TColour White{200, 200, 205}, Iris{80, 98, 115}, Brow{40, 28, 22};
    const struct {
        const char* Name;
        int32_t EyeY;          // from the box's top
        int32_t BrowBottom[2]; // each eye's brow's lower edge, from the box's top
    } cases[] = {{"the left brow at the top", 9, {-2, -26}},
                 {"the right brow at the top", 9, {-26, -2}},
                 {"both eyes above the box", -4, {-26, -26}}};
    for (const auto& c : cases) {
        // Skin whose pixels differ in warmth at one light, as a photograph's do: of one warmth at each
        // light, the box is searched as a grey or sepia print's.
        TEyeBox e = EyeBox(200, 60, {});
        for (int32_t y = 0; y < e.Layer.FHeight; ++y)
            for (int32_t x = 0; x < e.Layer.FWidth; ++x) {
                const int32_t blue = ((x * 7 + y * 13) % 3 - 1) * 12;
                FillRect(e.Layer, {x, y, x + 1, y + 1},
                         {LightSkin.R, Byte(LightSkin.G - blue / 6), Byte(LightSkin.B + blue)});
            }
        for (const int32_t side : {0, 1}) {
            const int32_t cx = e.Box.Left + (side == 0 ? 44 : 156), cy = e.Box.Top + c.EyeY,
                          brow = e.Box.Top + c.BrowBottom[side];
            FillRect(e.Layer, {cx - 22, cy - 6, cx + 23, cy + 7}, White);
            FillDisc(e.Layer, cx, cy, 4, Iris);
            FillRect(e.Layer, {cx - 26, brow - 12, cx + 27, brow}, Brow);
        }
        TPoint eye1, eye2;
        ASSERT_TRUE(e.Layer.FindEyeSpots(e.Box, eye1, eye2)) << c.Name;
        for (const auto& [eye, x] : {std::pair{eye1, 44}, std::pair{eye2, 156}})
            EXPECT_LE(std::hypot(eye.X - (e.Box.Left + x), eye.Y - (e.Box.Top + c.EyeY)), 4.0)
                << c.Name << ", spot at " << eye.X << "," << eye.Y;
    }
}

// In a grey or sepia picture a light iris is lighter than the shade under the brow's inner end beside
// the eye's inner corner, which then is the darkest spot of an eye's size and lies closer to the box's
// middle than an eye does. Each eye here has its white, a light iris with its pupil, the lash line
// above, a brow and that shade; the spot is still the iris's centre, in grey and in a sepia tint.
TEST(FindEyeSpots, InOneToneTheIrisNotTheShadeUnderTheBrow)
{
    const auto tone = [](int32_t Grey, bool Sepia) {
        const auto level = [](double V) { return Byte(std::clamp(std::lround(V), 0L, 255L)); };
        return Sepia ? TColour{level(Grey * 1.08), level(Grey * 0.96), level(Grey * 0.78)}
                     : TColour{Byte(Grey), Byte(Grey), Byte(Grey)};
    };
    for (const bool sepia : {false, true}) {
        TEyeBox e = EyeBox(200, 60, {});
        FillRect(e.Layer, {0, 0, e.Layer.FWidth, e.Layer.FHeight}, tone(175, sepia));
        for (const int32_t x : {44, 156}) {
            const int32_t cx = e.Box.Left + x, cy = e.Box.Top + 36, inward = x < 100 ? 1 : -1;
            FillRect(e.Layer, {cx - 20, cy - 5, cx + 21, cy + 6}, tone(215, sepia));
            FillDisc(e.Layer, cx, cy, 8, tone(120, sepia));
            FillDisc(e.Layer, cx, cy, 3, tone(60, sepia));
            FillRect(e.Layer, {cx - 21, cy - 9, cx + 22, cy - 5}, tone(45, sepia));
            FillRect(e.Layer, {cx - 30, cy - 30, cx + 31, cy - 23}, tone(95, sepia));
            FillDisc(e.Layer, cx + 16 * inward, cy - 14, 9, tone(60, sepia));
        }
        TPoint eye1, eye2;
        ASSERT_TRUE(e.Layer.FindEyeSpots(e.Box, eye1, eye2)) << (sepia ? "sepia" : "grey");
        for (const auto& [eye, x] : {std::pair{eye1, 44}, std::pair{eye2, 156}})
            EXPECT_LE(std::hypot(eye.X - (e.Box.Left + x), eye.Y - (e.Box.Top + 36)), 16.0 / 3)
                << (sepia ? "sepia" : "grey") << ", spot at " << eye.X << "," << eye.Y;
    }
}

// Dark hair beside a face reaches over the eye box's outer edge, above or beside an eye: its darkness
// goes on past the edge, and on the edge it was darker than the eye. The eye on that side is found,
// whichever side the hair lies on and whether it reaches in from the box's top or its side.
TEST(FindEyeSpots, TheEyeNotTheHairReachingOverTheBoxsEdge)
{
    constexpr TColour Iris{70, 50, 40};
    const struct {
        const char* Name;
        TRect Hair; // in box positions
    } cases[] = {{"over the right top corner", {176, -40, 260, 14}},
                 {"over the left top corner", {-60, -40, 24, 14}},
                 {"beside the right eye", {186, 10, 260, 60}},
                 {"beside the left eye", {-60, 10, 14, 60}}};
    for (const auto& c : cases) {
        TEyeBox e = EyeBox(200, 60, {});
        for (const int32_t x : {44, 156})
            FillDisc(e.Layer, e.Box.Left + x, e.Box.Top + 34, 7, Iris);
        FillRect(e.Layer,
                 IntersectRect({e.Box.Left + c.Hair.Left, e.Box.Top + c.Hair.Top, e.Box.Left + c.Hair.Right,
                                e.Box.Top + c.Hair.Bottom},
                               {0, 0, e.Layer.FWidth, e.Layer.FHeight}),
                 Black);
        TPoint eye1, eye2;
        ASSERT_TRUE(e.Layer.FindEyeSpots(e.Box, eye1, eye2)) << c.Name;
        for (const auto& [eye, x] : {std::pair{eye1, 44}, std::pair{eye2, 156}})
            EXPECT_LE(std::hypot(eye.X - (e.Box.Left + x), eye.Y - (e.Box.Top + 34)), 4.0)
                << c.Name << ", spot at " << eye.X << "," << eye.Y;
    }
}

// A detector's pure blue rings drawn around the eyes are cooler than any iris, and counted by that
// coolness darker than the pupils. Under a cast that fades the picture's chroma by half they lie only a
// little farther over the coolness of what lies around (here a grey wall above and below the face's band)
// than a blue iris does in colour, and both spots were found on the rings. The spots lie on the irises, in
// colour and under each cast.
TEST(FindEyeSpots, TheIrisNotTheBlueRingDrawnAroundIt)
{
    constexpr int32_t IrisY = 80, Ring = 17;
    constexpr int32_t IrisX[2] = {84, 196};
    QImage drawn(280, 200, QImage::Format_RGB32);
    drawn.fill(qRgb(128, 128, 128));
    for (int32_t y = 40; y < 120; ++y)
        for (int32_t x = 0; x < drawn.width(); ++x)
            drawn.setPixel(x, y, qRgb(224, 172, 140));
    const auto disc = [&](int32_t X, int32_t Y, int32_t Outer, int32_t Inner, QRgb C) {
        for (int32_t y = Y - Outer; y <= Y + Outer; ++y)
            for (int32_t x = X - Outer; x <= X + Outer; ++x)
                if (const int32_t d = (x - X) * (x - X) + (y - Y) * (y - Y);
                    d <= Outer * Outer && d >= Inner * Inner)
                    drawn.setPixel(x, y, C);
    };
    for (const int32_t x : IrisX) {
        for (int32_t dx = -14; dx <= 14; ++dx)
            disc(x + dx, IrisY, 4, 0, qRgb(215, 210, 210));
        disc(x, IrisY, 6, 0, qRgb(90, 110, 130));
        disc(x, IrisY, 2, 0, qRgb(20, 20, 25));
        disc(x, IrisY, Ring, Ring - 2, qRgb(0, 0, 255));
    }
    using testsupport::TTone;
    for (const TTone tone : {TTone::Colour, TTone::OrangeCast, TTone::GreenCast, TTone::BlueVioletCast}) {
        QImage image = drawn.copy();
        testsupport::Retone(image, tone);
        TKIVLayer layer(image.width(), image.height());
        layer.LoadFromGraphic(image);
        TPoint eye1, eye2;
        ASSERT_TRUE(layer.FindEyeSpots({40, 55, 240, 105}, eye1, eye2)) << testsupport::ToneName(tone);
        for (const auto& [eye, x] : {std::pair{eye1, IrisX[0]}, std::pair{eye2, IrisX[1]}})
            EXPECT_LE(std::hypot(eye.X - x, eye.Y - IrisY), 3.0)
                << testsupport::ToneName(tone) << ", spot at " << eye.X << "," << eye.Y;
    }
}

// ---- Mouth ---------------------------------------------------------------------------------------

TEST(FindMouth, UndefinedCasesGiveDefinedPoints)
{
    TKIVLayer layer = FlatLayer(100, 100, LightSkin);
    TKIVSelect sel(100, 100, false);
    layer.SetSelection(&sel);
    TPoint mouth{5, 5};
    // Nothing selected in the box: no mouth, and a point far off the picture.
    EXPECT_FALSE(layer.FindMouth({20, 60, 80, 90}, {30, 30}, {70, 30}, mouth));
    EXPECT_EQ(mouth, (TPoint{-1000, -1000}));

    sel.SelectAll();
    // Eyes one above the other: their midpoint.
    EXPECT_TRUE(layer.FindMouth({20, 60, 80, 90}, {40, 20}, {40, 50}, mouth));
    EXPECT_EQ(mouth, (TPoint{40, 35}));
    // A profile of one row: the mouth lies on it, on the level eyes' middle column.
    EXPECT_TRUE(layer.FindMouth({20, 60, 80, 61}, {30, 30}, {71, 30}, mouth));
    EXPECT_EQ(mouth, (TPoint{50, 60}));
    // Eyes almost one above the other, and far off: the bisector runs off the layer, the point stays defined.
    EXPECT_TRUE(layer.FindMouth({20, 60, 80, 90}, {40, 20}, {41, 2000000000}, mouth));
    EXPECT_GE(mouth.Y, 60);
    EXPECT_LT(mouth.Y, 90);
    EXPECT_TRUE(layer.FindMouth({20, 60, 80, 90}, {2000000000, 20}, {2100000000, 30}, mouth));
    EXPECT_GE(mouth.Y, 60);
    // No layer without a selection to measure.
    TKIVLayer bare = FlatLayer(10, 10, LightSkin);
    EXPECT_FALSE(bare.FindMouth({0, 0, 10, 10}, {2, 2}, {8, 2}, mouth));
}

// A smile showing teeth under a shaded nose, above a line drawn across the chin: the mouth lies on the
// lips, not on the line, which is one row high, nor between a lip and the nose's shade.
TEST(FindMouth, OpenSmileBelowTheNoseAboveALine)
{
    constexpr TColour Shade{210, 120, 110}, Teeth{235, 230, 220}, Line{230, 20, 60};
    TKIVLayer layer = FlatLayer(200, 160, LightSkin);
    FillRect(layer, {60, 83, 140, 87}, Shade);
    FillRect(layer, {40, 100, 160, 106}, Lips);
    FillRect(layer, {40, 106, 160, 120}, Teeth);
    FillRect(layer, {40, 120, 160, 126}, Lips);
    FillRect(layer, {0, 149, 200, 150}, Line);
    TKIVSelect sel(200, 160, false);
    sel.SelectAll();
    layer.SetSelection(&sel);
    TPoint mouth;
    ASSERT_TRUE(layer.FindMouth({40, 60, 160, 150}, {60, 20}, {140, 20}, mouth));
    EXPECT_GE(mouth.Y, 100);
    EXPECT_LT(mouth.Y, 126);
}

TEST(FindMouth, FindsLipsOnTheBisector)
{
    struct Row {
        TPoint Eye1, Eye2;
    };
    const Row rows[] = {{{60, 20}, {140, 20}}, {{60, 14}, {140, 26}}, {{60, 26}, {140, 14}}};
    for (const Row& r : rows) {
        TKIVLayer layer = FlatLayer(200, 160, LightSkin);
        FillRect(layer, {40, 104, 160, 112}, Lips);
        TKIVSelect sel(200, 160, false);
        sel.SelectAll();
        layer.SetSelection(&sel);
        TPoint mouth;
        ASSERT_TRUE(layer.FindMouth({40, 60, 160, 150}, r.Eye1, r.Eye2, mouth));
        EXPECT_GE(mouth.Y, 100);
        EXPECT_LE(mouth.Y, 114);
        const double mx = (r.Eye1.X + r.Eye2.X) / 2, my = (r.Eye1.Y + r.Eye2.Y) / 2;
        if (r.Eye1.Y == r.Eye2.Y) {
            EXPECT_EQ(mouth.X, int32_t(mx));
        } else {
            const double k = double(r.Eye2.X - r.Eye1.X) / (r.Eye2.Y - r.Eye1.Y);
            EXPECT_EQ(mouth.X, Round(mx - (mouth.Y - my) / k));
        }
    }
}

// ---- A real portrait -----------------------------------------------------------------------------

namespace
{

// The face box the detector reports for this portrait (left, top, right, bottom).
constexpr TRect PortraitFace{151, 105, 380, 334};

class PortraitAnalysis : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        QImage image("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg");
        ASSERT_FALSE(image.isNull());
        Layer = new TKIVLayer(image.width(), image.height());
        Layer->LoadFromGraphic(image);
        Selection = new TKIVSelect(image.width(), image.height(), false);
        Layer->SetSelection(Selection);
    }
    static void TearDownTestSuite()
    {
        delete Layer;
        delete Selection;
        Layer = nullptr;
        Selection = nullptr;
    }
    static TKIVLayer* Layer;
    static TKIVSelect* Selection;
};
TKIVLayer* PortraitAnalysis::Layer = nullptr;
TKIVSelect* PortraitAnalysis::Selection = nullptr;

} // namespace

TEST_F(PortraitAnalysis, SkinEyesAndMouth)
{
    const TRect f = PortraitFace;
    const int32_t w = f.Width(), h = f.Height();
    Selection->Clear();
    const int32_t skin = Layer->SelectSkin(f);
    EXPECT_GT(skin, w * h / 2) << "skin pixels " << skin << " of " << w * h;

    TPoint eye1, eye2;
    Layer->FindEyes({f.Left + w * 15 / 100, f.Top + h / 4, f.Right - w * 15 / 100, f.Top + h / 2}, eye1,
                    eye2);
    const int32_t centreX = (f.Left + f.Right) / 2;
    EXPECT_LT(eye1.X, centreX);
    EXPECT_GT(eye2.X, centreX);
    for (const TPoint& e : {eye1, eye2}) {
        EXPECT_GE(e.Y, f.Top);
        EXPECT_LT(e.Y, f.Top + h / 2);
    }

    TPoint mouth;
    ASSERT_TRUE(Layer->FindMouth(
        {f.Left + w * 15 / 100, f.Top + h * 6 / 10, f.Right - w * 15 / 100, f.Bottom}, eye1, eye2, mouth));
    EXPECT_GT(mouth.Y, std::max(eye1.Y, eye2.Y) + h / 5);
    EXPECT_LT(mouth.Y, f.Bottom);
    EXPECT_GT(mouth.X, f.Left + w / 4);
    EXPECT_LT(mouth.X, f.Right - w / 4);
}

// On a small face in glasses the frame's rim by the nose, the eye's inner corner and the shade in the
// socket behind the lens are one dark mass with the iris, and the darkest spot of an eye's size lay on the
// rim, 11 pixels off the iris, in colour, grey and sepia. Each case's eye box is the one the face's
// detector box gives at that size.
TEST(FindEyeSpots, OnASmallFaceInGlassesTheIrisNotTheFrame)
{
    using testsupport::TTone;
    QImage source("/usr/share/doc/opencv-doc/opencv4/html/example.jpg");
    if (source.isNull())
        GTEST_SKIP() << "the portrait in glasses is not installed";
    source = source.copy(0, 0, 387, 580).convertToFormat(QImage::Format_RGB32);
    // The irises' centres and radius marked on the picture as installed, whose face is 259 pixels wide.
    constexpr double Face = 259, IrisY = 289, IrisRadius = 8;
    constexpr double IrisX[2] = {118, 259};
    struct TCase {
        int32_t Face;
        TTone Tone;
        TRect Box;
    };
    for (const TCase& c :
         {TCase{60, TTone::Colour, {19, 55, 72, 74}}, TCase{60, TTone::Grey, {19, 55, 72, 74}},
          TCase{60, TTone::Sepia, {20, 55, 72, 74}}, TCase{75, TTone::Grey, {23, 70, 89, 94}}}) {
        QImage image = source.copy();
        testsupport::Retone(image, c.Tone);
        const double k = c.Face / Face;
        image = image.scaled(int(std::lround(image.width() * k)), int(std::lround(image.height() * k)),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        TKIVLayer layer(image.width(), image.height());
        layer.LoadFromGraphic(image);
        TPoint eye1, eye2;
        const std::string name = std::to_string(c.Face) + " px " + testsupport::ToneName(c.Tone);
        ASSERT_TRUE(layer.FindEyeSpots(c.Box, eye1, eye2)) << name;
        for (const auto& [eye, x] : {std::pair{eye1, IrisX[0]}, std::pair{eye2, IrisX[1]}}) {
            // The mark's pixel centre on the scaled picture.
            const double mx = (x + 0.5) * k - 0.5, my = (IrisY + 0.5) * k - 0.5;
            EXPECT_LE(std::hypot(eye.X - mx, eye.Y - my), std::max(1.5, IrisRadius * k))
                << name << ": spot at " << eye.X << "," << eye.Y << ", iris at " << mx << "," << my;
        }
    }
}
