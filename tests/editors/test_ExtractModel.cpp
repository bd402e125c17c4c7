// The background-change editor's computations: the composite and its tints, the cut-out's constants,
// the line tool's snapping, the background's fit and transform, the polygon cut and the levels tables.
#include "editors/ExtractModel.h"

#include "image/common.h"
#include "support/fixtures.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{

// An Alpha below 0 leaves the layer without an alpha plane; 0 to 255 creates one filled with that
// value.
TKIVLayer Flat(int32_t W, int32_t H, Byte R, Byte G, Byte B, int32_t Alpha = -1)
{
    TKIVLayer layer(W, H);
    layer.FRed->FPixels.Fill(R);
    layer.FGreen->FPixels.Fill(G);
    layer.FBlue->FPixels.Fill(B);
    if (Alpha >= 0) {
        layer.CreateAlpha();
        layer.FAlpha->FPixels.Fill(Byte(Alpha));
    }
    return layer;
}

TEST(ExtractModel, CompositeWeighsJacketPersonBackgroundAndChecker)
{
    // CellSize(100) is 8, and the expected bytes put (3, 3) on a light square of 255 and (3, 10)
    // on a dark one of 180.
    TCheckerTables checker;
    checker.Build(64, 64, 100);
    const TKIVLayer white = Flat(64, 64, 255, 255, 255, 255);
    const TKIVLayer half = Flat(64, 64, 200, 100, 0, 128);
    const TKIVLayer clear = Flat(64, 64, 10, 20, 30, 0);
    TKIVLayer background = Flat(32, 32, 0, 0, 255, 255);
    // Layer reads and writes take picture coordinates: after SetOrigin the background covers 16 to
    // 47, and (20, 20) is a picture point inside it.
    background.SetOrigin(16, 16);
    background.FAlpha->SetPixel(20, 20, 0);
    const TKIVLayer jacket = Flat(64, 64, 0, 255, 0, 255);
    struct TRow {
        const char* Name;
        const TKIVLayer* Person;
        const TKIVLayer* Background;
        const TKIVLayer* Jacket;
        TPoint At;
        TBGR Expected;
    };
    // Half a person over the checker's light square: half its colour, half 255.
    const TRow rows[] = {
        {"white stays white", &white, nullptr, nullptr, {3, 3}, {255, 255, 255}},
        {"half over light checker", &half, nullptr, nullptr, {3, 3}, {127, 177, 227}},
        {"half over dark checker", &half, nullptr, nullptr, {3, 10}, {90, 140, 190}},
        {"clear over background", &clear, &background, nullptr, {30, 30}, {255, 0, 0}},
        {"transparent background pixel shows the checker",
         &clear,
         &background,
         nullptr,
         {20, 20},
         {checker.GreyAt(20, 20), checker.GreyAt(20, 20), checker.GreyAt(20, 20)}},
        {"outside the moved background", &clear, &background, nullptr, {2, 2}, {255, 255, 255}},
        {"outside it, on a dark square", &clear, &background, nullptr, {2, 10}, {180, 180, 180}},
        {"opaque jacket covers all", &half, &background, &jacket, {30, 30}, {0, 255, 0}},
    };
    // For the half person over the light square, alpha 128 leaves 127 for the checker: green is
    // (128 * 100 + 127 * 255 + 127) / 255 = 177 and red (128 * 200 + 127 * 255 + 127) / 255 = 227;
    // over the dark square green is (12800 + 127 * 180 + 127) / 255 = 140.
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TCompositeSources s;
        s.Person = row.Person;
        s.HasPerson = true;
        s.Background = row.Background;
        s.HasBackground = row.Background != nullptr;
        s.Jacket = row.Jacket;
        s.HasJacket = row.Jacket != nullptr;
        EXPECT_EQ(CompositePixel(s, &checker, row.At.X, row.At.Y), row.Expected);
    }
    // A pending transform whose frame has almost no area maps picture points far beyond any whole
    // number of pixels (and a degenerate one to no number at all): the background is simply not there.
    const double inf = std::numeric_limits<double>::infinity();
    // Each map either sends points beyond any int32 pixel or gives infinity or NaN, which fail the
    // in-bounds comparisons; the points tried all lie on light squares, so white shows.
    for (const TAffineMap& map : {TAffineMap{2.15e9, 0, 0, 0, 2.15e9, 0}, TAffineMap{-3e12, 1, 0, 1, 5e11, 0},
                                  TAffineMap{inf, 0, 0, 0, 1, 0}, TAffineMap{0, 0, std::nan(""), 0, 0, 0},
                                  TAffineMap{1, 0, -1e300, 0, 1, 1e300}}) {
        TCompositeSources pending;
        pending.Person = &clear;
        pending.HasPerson = true;
        pending.Background = &background;
        pending.HasBackground = true;
        pending.BackgroundMap = &map;
        for (const TPoint p : {TPoint{0, 0}, TPoint{30, 30}, TPoint{63, 63}})
            EXPECT_EQ(CompositePixel(pending, &checker, p.X, p.Y), (TBGR{255, 255, 255}))
                << map.A << " " << map.C;
    }
    TCompositeSources s;
    s.Jacket = &jacket;
    s.HasJacket = true;
    EXPECT_EQ(OverlayWeight(s, 5, 5), 0);
    TBGR c{10, 20, 30};
    // A tint strength of 0 leaves the colour as it was.
    TintTrimap(c, tmPerson, 0);
    EXPECT_EQ(c, (TBGR{10, 20, 30}));
}

// The composite of one picture point as it was first written: every plane read through its own
// bounds test. The row-wise composite must give these bytes.
TBGR PlainComposite(const TCompositeSources& S, const TCheckerTables* Checker, int32_t X, int32_t Y)
{
    // A layer without an alpha plane counts as opaque.
    const auto alphaAt = [](const TKIVLayer& L, int32_t Px, int32_t Py) {
        return L.FHasAlpha && L.FAlpha ? int32_t(L.FAlpha->GetPixel(Px, Py)) : 255;
    };
    const auto inside = [](const TKIVLayer& L, int32_t Px, int32_t Py) {
        return Px >= L.FLeft && Py >= L.FTop && Px < L.FLeft + L.FWidth && Py < L.FTop + L.FHeight;
    };
    // The alpha is taken as a share of what is still uncovered: free 127 and alpha 128 give (127 *
    // 128 + 127) / 255 = 64; at free 255 the alpha is used exactly.
    const auto share = [](int32_t Free, int32_t Alpha) {
        return Free == 255 ? Alpha : (Free * Alpha + 127) / 255;
    };
    // free counts, out of 255, how much of the point no layer has covered yet; layers are weighed
    // from the top (jacket, person, background) and the checker takes what remains.
    int32_t b = 0, g = 0, r = 0, free = 255;
    const auto add = [&](int32_t M, const TKIVLayer& L, int32_t Px, int32_t Py) {
        b += M * L.FBlue->GetPixel(Px, Py);
        g += M * L.FGreen->GetPixel(Px, Py);
        r += M * L.FRed->GetPixel(Px, Py);
    };
    if (S.HasJacket && S.ShowJacket && S.Jacket) {
        // The jacket's weight is zero outside its bounds, so it covers nothing there.
        const int32_t m = alphaAt(*S.Jacket, X, Y) * int32_t(inside(*S.Jacket, X, Y));
        add(m, *S.Jacket, X, Y);
        free -= m;
    }
    // Lower layers are skipped once free reaches 0, so an opaque upper layer hides them wholly.
    if (free > 0 && S.HasPerson && S.ShowPerson && S.Person && inside(*S.Person, X, Y)) {
        const int32_t m = share(free, alphaAt(*S.Person, X, Y));
        add(m, *S.Person, X, Y);
        free -= m;
    }
    if (free > 0 && S.HasBackground && S.ShowBackground && S.Background) {
        const TKIVLayer& bg = *S.Background;
        int32_t bx = X, by = Y;
        bool there = true;
        if (S.BackgroundMap) {
            // The pixel's centre is mapped into the background's own grid and floored; it counts
            // only within 0..width and 0..height, and the origin is added back for the read. NaN
            // or infinity fails every comparison and leaves the background out.
            const TPointF p = S.BackgroundMap->Map({X + 0.5, Y + 0.5});
            const double fx = std::floor(p.X), fy = std::floor(p.Y);
            there = fx >= 0 && fy >= 0 && fx < bg.FWidth && fy < bg.FHeight;
            if (there) {
                bx = int32_t(fx) + bg.FLeft;
                by = int32_t(fy) + bg.FTop;
            }
        }
        if (there && inside(bg, bx, by)) {
            // OpaqueBackground takes the background as fully opaque whatever its alpha.
            const int32_t m = share(free, S.OpaqueBackground ? 255 : alphaAt(bg, bx, by));
            add(m, bg, bx, by);
            free -= m;
        }
    }
    if (free > 0) {
        // Without checker tables the uncovered remainder is filled with black.
        const int32_t grey = Checker ? Checker->GreyAt(X, Y) : 0;
        b += free * grey;
        g += free * grey;
        r += free * grey;
    }
    // Each sum is a weight total of 255 times a byte, so adding 127 and dividing by 255 rounds to
    // the nearest byte.
    return {Byte((b + 127) / 255), Byte((g + 127) / 255), Byte((r + 127) / 255)};
}

// Noise with opaque, clear and half-clear patches in the alpha, so that every branch of the
// composite is met along a row.
TKIVLayer Patchy(std::mt19937& Random, int32_t W, int32_t H, int32_t Left, int32_t Top, bool Alpha)
{
    TKIVLayer layer(W, H);
    layer.SetOrigin(Left, Top);
    std::uniform_int_distribution<int32_t> byte(0, 255);
    for (TChannel* plane : {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get()})
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                plane->Row(y)[x] = Byte(byte(Random));
    if (Alpha) {
        layer.CreateAlpha();
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                // Patches 5 wide and 4 tall cycle through opaque, clear, random and opaque again,
                // shifted by three with each band of rows.
                const int32_t patch = ((x / 5) + 3 * (y / 4)) % 4;
                layer.FAlpha->Row(y)[x] = patch == 0   ? 255
                                          : patch == 1 ? 0
                                          : patch == 2 ? Byte(byte(Random))
                                                       : 255;
            }
    }
    return layer;
}

TEST(ExtractModel, TheRowCompositeGivesThePointCompositesBytes)
{
    // A fixed seed gives the same layers on every run.
    std::mt19937 random(49);
    TCheckerTables checker;
    checker.Build(40, 30, 300);
    const TKIVLayer opaquePerson = Patchy(random, 40, 30, 0, 0, false);
    const TKIVLayer clearPerson = Patchy(random, 40, 30, 0, 0, true);
    const TKIVLayer shiftedPerson = Patchy(random, 31, 22, 4, 3, true);
    const TKIVLayer background = Patchy(random, 36, 27, -3, 2, true);
    const TKIVLayer opaqueBackground = Patchy(random, 50, 40, -5, -5, false);
    const TKIVLayer jacket = Patchy(random, 25, 20, 10, 6, true);
    // A person whose alpha plane covers less than its colour planes: its reads outside give 0.
    TKIVLayer shortAlpha = Patchy(random, 40, 30, 0, 0, true);
    // Moving only the alpha plane's origin to (6, 2) makes it cover less of the picture than the
    // colour planes.
    shortAlpha.FAlpha->SetOrigin(6, 2);
    const TAffineMap turn{0.9, -0.3, 4.5, 0.3, 0.9, -2.0};
    struct TCase {
        const char* Name;
        const TKIVLayer *Person, *Background, *Jacket;
        bool OpaqueBackground, ShowPerson;
        const TAffineMap* Map;
        const TCheckerTables* Checker;
    };
    // In the wand's case the cut-out portrait is passed as an opaque background with ShowPerson
    // off; the black-fill case passes no checker tables.
    const TCase cases[] = {
        {"opaque person alone", &opaquePerson, nullptr, nullptr, false, true, nullptr, &checker},
        {"cut-out person over the checker", &clearPerson, nullptr, nullptr, false, true, nullptr, &checker},
        {"shifted person over a shifted background", &shiftedPerson, &background, nullptr, false, true,
         nullptr, &checker},
        {"under a jacket", &clearPerson, &opaqueBackground, &jacket, false, true, nullptr, &checker},
        {"the wand's opaque portrait", nullptr, &clearPerson, nullptr, true, false, nullptr, &checker},
        {"a background through its pending turn", &clearPerson, &background, nullptr, false, true, &turn,
         &checker},
        {"the result's black fill", &shiftedPerson, &background, &jacket, false, true, nullptr, nullptr},
        {"an alpha plane shorter than the person", &shortAlpha, &opaqueBackground, nullptr, false, true,
         nullptr, &checker},
    };
    // Columns out of every layer on both sides, in an order a zoomed view asks them.
    std::vector<int32_t> xs;
    // Every third column is replaced by its mirror 52 - x, so the columns come out of order and
    // reach from -7 to 58, beyond every layer on both sides: x = -6 becomes 58 and x = 0 becomes
    // 52.
    for (int32_t x = -7; x < 55; ++x)
        xs.push_back(x % 3 == 0 ? 52 - x : x);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TCompositeSources s;
        s.Person = c.Person;
        s.HasPerson = c.Person != nullptr;
        s.ShowPerson = c.ShowPerson;
        s.Background = c.Background;
        s.HasBackground = c.Background != nullptr;
        s.OpaqueBackground = c.OpaqueBackground;
        s.BackgroundMap = c.Map;
        s.Jacket = c.Jacket;
        s.HasJacket = c.Jacket != nullptr;
        // Rows from -4 to 44 also go above and below every layer.
        for (int32_t y = -4; y < 45; ++y) {
            const TCompositeRow row(s, c.Checker, y);
            // The outputs start at 1, 2 and 3 and the check subtracts them, which shows Accumulate
            // adds each point's byte to what is there instead of overwriting it.
            std::vector<int32_t> b(xs.size(), 1), g(xs.size(), 2), r(xs.size(), 3);
            row.Accumulate(xs.data(), int32_t(xs.size()), b.data(), g.data(), r.data());
            for (size_t i = 0; i < xs.size(); ++i) {
                const TBGR want = PlainComposite(s, c.Checker, xs[i], y);
                // At and Accumulate must each give PlainComposite's bytes for every column and
                // row.
                ASSERT_EQ(row.At(xs[i]), want) << xs[i] << "," << y;
                ASSERT_EQ((TBGR{Byte(b[i] - 1), Byte(g[i] - 2), Byte(r[i] - 3)}), want) << xs[i] << "," << y;
            }
        }
    }
}

TEST(ExtractModel, TintsAndCheckerCells)
{
    // The checker's cell shrinks as the value grows: 16 at 50, 8 at 100, 2 at 400.
    EXPECT_EQ(TCheckerTables::CellSize(400), 2);
    EXPECT_EQ(TCheckerTables::CellSize(50), 16);
    EXPECT_EQ(TCheckerTables::CellSize(100), 8);
    struct TRow {
        Byte Code;
        TBGR Expected;
    };
    // A grey of 100 tinted a quarter toward the code's colour.
    const TRow rows[] = {{tmHairBand, {138, 75, 138}},
                         {tmEdgeBand, {75, 138, 75}},
                         {tmBorderLine, {75, 138, 75}},
                         {tmPerson, {138, 75, 75}},
                         {100, {75, 75, 75}}};
    // TBGR lists blue, green, red. A quarter of the way from 100 to 255 is 75 + 63 = 138 in the
    // tinted channels, and 75 in the others; code 100 is no tint code and only gets the darkening.
    for (const TRow& row : rows) {
        TBGR c{100, 100, 100};
        TintTrimap(c, row.Code, 255);
        EXPECT_EQ(c, row.Expected) << int(row.Code);
    }
    TBGR c{100, 100, 100};
    // The wand tint goes halfway: 100 / 2 = 50 in blue and green, and 50 + 127 = 177 in red.
    TintWand(c, 255);
    EXPECT_EQ(c, (TBGR{50, 50, 177}));
}

TEST(ExtractModel, CutOutConstantsFollowThePortraitsArea)
{
    EXPECT_EQ(CutoutErosionRadius(50, 2000, 2600), 2);
    EXPECT_EQ(CutoutErosionRadius(50, 1000, 1000), 0);
    struct TRow {
        int32_t W, H;
        double Sigma;
    };
    // Sigma steps with the area: 1 and 2.4 million pixels give 0.8, 4 million 1.2, and 5.2 million
    // or more 1.5.
    const TRow rows[] = {
        {1000, 1000, 0.8}, {2000, 1200, 0.8}, {2000, 2000, 1.2}, {2600, 2000, 1.5}, {6000, 4000, 1.5}};
    for (const TRow& row : rows)
        EXPECT_NEAR(CutoutSigma(row.W, row.H), row.Sigma, 1e-12) << row.W << "x" << row.H;
    // The band widens with the area: 3, 5 and 9 for 1, 3 and 12 million pixels.
    EXPECT_EQ(WandBandWidth(1000, 1000), 3);
    EXPECT_EQ(WandBandWidth(2000, 1500), 5);
    EXPECT_EQ(WandBandWidth(4000, 3000), 9);
}

TEST(ExtractModel, CutOutChangesOnlyTheAlpha)
{
    const int32_t W = 80, H = 60;
    TKIVLayer original(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // A disc of radius 20 about (40, 30), with slightly varied colours inside and outside
            // it.
            const bool person = (x - 40) * (x - 40) + (y - 30) * (y - 30) < 400;
            original.FRed->SetPixel(x, y, person ? Byte(200 + x % 7) : Byte(30));
            original.FGreen->SetPixel(x, y, person ? 150 : Byte(90 + y % 5));
            original.FBlue->SetPixel(x, y, person ? 100 : 220);
        }
    TKIVSelect trimap(W, H, true);
    trimap.Clear();
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // The trimap marks the person up to a squared distance of 300 (radius about 17.3) and
            // an edge band up to 500 (about 22.4), so the disc's rim at 20 falls within the band.
            const int32_t d = (x - 40) * (x - 40) + (y - 30) * (y - 30);
            trimap.FCoverage->SetPixel(x, y, d < 300 ? tmPerson : (d < 500 ? tmEdgeBand : tmBackground));
        }
    TKIVLayer working(W, H);
    working.CreateAlpha();
    // working starts with blank colour planes, so the check below also shows CutOut fills them
    // from the original.
    CutOut(original, working, trimap, 50, 50);
    for (const auto& [a, b] : {std::pair{working.FRed.get(), original.FRed.get()},
                               std::pair{working.FGreen.get(), original.FGreen.get()},
                               std::pair{working.FBlue.get(), original.FBlue.get()}})
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                ASSERT_EQ(a->GetPixel(x, y), b->GetPixel(x, y)) << x << "," << y;
    // The centre ends nearly opaque and the far corner nearly clear.
    EXPECT_GT(working.FAlpha->GetPixel(40, 30), 200);
    EXPECT_LT(working.FAlpha->GetPixel(2, 2), 10);
}

TEST(ExtractModel, LinePointsSnapToTheBorderAndToDrawnLines)
{
    struct TRow {
        TPoint In, Out;
    };
    // Within five pixels of an edge the point goes onto it; points outside are brought inside.
    const TRow border[] = {{{3, 50}, {0, 50}},   {{5, 50}, {5, 50}},    {{96, 50}, {99, 50}},
                           {{94, 50}, {94, 50}}, {{-40, 200}, {0, 79}}, {{50, 1}, {50, 0}}};
    // In a 100 by 80 picture an x of 3 goes to 0 while 5 stays, so the snap reaches under five
    // pixels; 96 goes to the last column, 99, and (-40, 200) is held to (0, 79).
    for (const TRow& row : border) {
        const TPoint p = SnapToBorder(row.In, 100, 80);
        EXPECT_EQ(p, row.Out) << row.In.X << "," << row.In.Y;
    }
    TKIVSelect trimap(100, 80, true);
    trimap.Clear();
    trimap.FCoverage->SetPixel(53, 40, tmBorderLine);
    trimap.FCoverage->SetPixel(50, 37, tmBorderLine);
    // The ring at distance 3 is searched from straight up: (50, 37) before (53, 40).
    EXPECT_EQ(SnapToLine(trimap, {50, 40}, 5), (TPoint{50, 37}));
    // With a reach of 2 no line pixel is found and the point stays where it was.
    EXPECT_EQ(SnapToLine(trimap, {50, 40}, 2), (TPoint{50, 40}));
    // (53, 40) lies one pixel from (53, 41) and wins over the farther one.
    EXPECT_EQ(SnapToLine(trimap, {53, 41}, 5), (TPoint{53, 40}));
}

TEST(ExtractModel, SteepLinesLeaveNoGaps)
{
    TKIVSelect trimap(40, 40, true);
    trimap.Clear();
    std::vector<TPoint> written;
    // The line climbs 35 rows over 20 columns, so every row from 2 to 37 must get a line pixel,
    // ends included; drawing also marks the trimap active.
    DrawTrimapLine(trimap, {30, 2}, {10, 37}, &written);
    EXPECT_TRUE(trimap.FActive);
    for (int32_t y = 2; y <= 37; ++y) {
        int32_t hits = 0;
        for (int32_t x = 0; x < 40; ++x)
            hits += trimap.FCoverage->GetPixel(x, y) == tmBorderLine;
        EXPECT_GE(hits, 1) << y;
    }
    EXPECT_EQ(trimap.FCoverage->GetPixel(30, 2), tmBorderLine);
    EXPECT_EQ(trimap.FCoverage->GetPixel(10, 37), tmBorderLine);
}

TEST(ExtractModel, BackgroundFitCoversThePortraitWithFivePercentToSpare)
{
    struct TRow {
        int32_t W, H, Wb, Hb;
        TBackgroundFit Fit;
    };
    const TRow rows[] = {{800, 1000, 1000, 600, {1750, 1050, -475, -25, true}},
                         {800, 1000, 840, 1050, {840, 1050, -20, -25, false}},
                         {800, 1000, 400, 500, {840, 1050, -20, -25, true}},
                         {800, 600, 3000, 1000, {1890, 630, -545, -15, true}}};
    // For 800 by 1000 the target is 840 by 1050, five percent larger; a 1000 by 600 background
    // scales to height 1050 and width 1000 * 1050 / 600 = 1750, centred at (800 - 1750) / 2 = -475
    // and (1000 - 1050) / 2 = -25. The last field is false only where the background already has
    // the target size.
    for (const TRow& row : rows) {
        const TBackgroundFit fit = FitBackgroundRect(row.W, row.H, row.Wb, row.Hb);
        EXPECT_EQ(fit, row.Fit) << row.Wb << "x" << row.Hb;
    }
}

TEST(ExtractModel, ABackgroundWhoseFitWouldBeTooLargeIsRefusedBeforeAnythingIsRounded)
{
    struct TRow {
        int32_t W, H, Wb, Hb;
        bool Refused;
    };
    // The cap is eight times the portrait's area, 96 million pixels.
    const int64_t cap = 8 * int64_t(3000) * 4000;
    const TRow rows[] = {
        {3000, 4000, 1, 65000, true},      // 1 x 65000 covering 3000 wide: 200 million rows
        {3000, 4000, 12000, 1000, true},   // a panorama: 212 million pixels
        {4000, 3000, 30000, 200, true},    // 1.49 billion pixels
        {4000, 3000, 1, 3000000, true},    // 12 billion rows: beyond any whole number of pixels
        {3000, 4000, 3000, 2000, false},   // an ordinary landscape background
        {3000, 4000, 600, 800, false},     // a small one of the portrait's shape
        {3000, 4000, 90000, 120000, false} // large already, only placed
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.Wb) + "x" + std::to_string(row.Hb));
        if (row.Refused) {
            // A refusal comes as an EVistrelError; getting past the call means none was thrown.
            try {
                FitBackgroundRect(row.W, row.H, row.Wb, row.Hb, cap);
                ADD_FAILURE() << "not refused";
            } catch (const EVistrelError& error) {
                EXPECT_NE(std::string(error.what()).find("does not suit the portrait"), std::string::npos);
            }
        } else {
            const TBackgroundFit fit = FitBackgroundRect(row.W, row.H, row.Wb, row.Hb, cap);
            // An accepted fit stays within the cap, or within the background's own area where that
            // is larger already, as for 90000 by 120000.
            EXPECT_LE(int64_t(fit.Width) * fit.Height, std::max<int64_t>(cap, int64_t(row.Wb) * row.Hb));
        }
    }
}

TEST(ExtractModel, TransformPutsTheContentIntoTheFrameInOnePass)
{
    TKIVLayer layer(40, 20);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            layer.FRed->SetPixel(x, y, Byte(x * 6));
            layer.FGreen->SetPixel(x, y, Byte(y * 12));
            layer.FBlue->SetPixel(x, y, 77);
        }
    layer.SetOrigin(5, 7);
    // LayerFrame takes the layer's corners: P[0] at its origin (5, 7) and P[3] at the far corner
    // (45, 27).
    const TFrame start = LayerFrame(layer);
    EXPECT_EQ(start.P[0], (TPoint{5, 7}));
    EXPECT_EQ(start.P[3], (TPoint{45, 27}));

    // Moved by a vector: the same bytes at the new place.
    TFrame moved = start;
    for (TPoint& p : moved.P)
        p = {p.X + 3, p.Y - 2};
    // Shifted by (3, -2), the frame counts as only moved: the bytes carry over unchanged to origin
    // (8, 5), and the result gets an alpha plane of 255.
    EXPECT_TRUE(FrameOnlyMoved(start, moved));
    const TKIVLayer same = TransformLayer(layer, moved, 1 << 20);
    EXPECT_EQ(same.FLeft, 8);
    EXPECT_EQ(same.FTop, 5);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            ASSERT_EQ(same.FRed->FPixels(x, y), layer.FRed->FPixels(x, y));
            ASSERT_EQ(same.FAlpha->FPixels(x, y), 255);
        }

    // A quarter turn: the top-left corner goes to the top-right.
    TFrame turned;
    turned.P = {TPoint{30, 0}, TPoint{10, 0}, TPoint{30, 40}, TPoint{10, 40}};
    turned.Centre = FrameCentre(turned.P);
    EXPECT_FALSE(FrameOnlyMoved(start, turned));
    const TKIVLayer quarter = TransformLayer(layer, turned, 1 << 20);
    // Width and height swap to 20 by 40; source (0, 0) lands at local (19, 0) and source (39, 19)
    // at (0, 39), and the result's own frame starts at the same P[0].
    EXPECT_EQ(quarter.FWidth, 20);
    EXPECT_EQ(quarter.FHeight, 40);
    EXPECT_EQ(quarter.FRed->FPixels(19, 0), layer.FRed->FPixels(0, 0));
    EXPECT_EQ(quarter.FGreen->FPixels(0, 39), layer.FGreen->FPixels(39, 19));
    EXPECT_EQ(LayerFrame(quarter).P[0], turned.P[0]);

    // Turned 45 degrees and transformed again from the turned corners: no failure, transparent corners.
    TFrame diagonal;
    diagonal.P = {TPoint{20, 0}, TPoint{6, 14}, TPoint{48, 28}, TPoint{34, 42}};
    diagonal.Centre = FrameCentre(diagonal.P);
    const TKIVLayer once = TransformLayer(layer, diagonal, 1 << 20);
    // The result spans the diamond's box, so points near its corners such as (7, 1) lie outside
    // the turned picture and stay clear.
    EXPECT_EQ(once.FAlpha->GetPixel(7, 1), 0);
    TFrame again = LayerFrame(once);
    for (TPoint& p : again.P)
        p = {p.X * 2, p.Y * 2};
    EXPECT_NO_THROW(TransformLayer(once, again, 1 << 20));

    // Too large, or collapsed to a line: refused.
    TFrame huge = start;
    // Scaled by 100 the frame spans 4000 by 2000, 8 million pixels, beyond the 1 << 20 limit of
    // 1,048,576.
    for (TPoint& p : huge.P)
        p = {p.X * 100, p.Y * 100};
    EXPECT_THROW(TransformLayer(layer, huge, 1 << 20), EVistrelError);
    TFrame flat = start;
    // Joining corners 0 and 1, and 2 and 3, collapses the frame to a line.
    flat.P[1] = flat.P[0];
    flat.P[3] = flat.P[2];
    EXPECT_THROW(TransformLayer(layer, flat, 1 << 20), EVistrelError);
}

namespace
{

// The background's turn pixel by pixel, as it was written before it took eight opaque pixels at a time.
TKIVLayer ReferenceTransform(const TKIVLayer& Layer, const TFrame& Frame)
{
    // The output is the box around the frame's corners; each output pixel is traced back into the
    // source through the inverse of the frame's map.
    int32_t minX = Frame.P[0].X, maxX = minX, minY = Frame.P[0].Y, maxY = minY;
    for (const TPoint& p : Frame.P) {
        minX = std::min(minX, p.X);
        maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    }
    const int32_t w = maxX - minX, h = maxY - minY;
    const TAffineMap toSource = FrameMap(Layer, Frame).Inverse();
    TKIVLayer out = TKIVLayer::CreateWithOrigin(w, h, minX, minY);
    out.CreateAlpha();
    const int32_t sw = Layer.FWidth, sh = Layer.FHeight;
    const TChannel* src[4] = {Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get(),
                              Layer.FHasAlpha ? Layer.FAlpha.get() : nullptr};
    TChannel* dst[4] = {out.FRed.get(), out.FGreen.get(), out.FBlue.get(), out.FAlpha.get()};
    for (int32_t y = 0; y < h; ++y) {
        // Each row starts from its first pixel's centre mapped back; subtracting 0.5 puts it on
        // the source's pixel grid, and each step right adds the inverse map's A and D.
        const TPointF start = toSource.Map({minX + 0.5, minY + y + 0.5});
        double sx = start.X - 0.5, sy = start.Y - 0.5;
        for (int32_t x = 0; x < w; ++x, sx += toSource.A, sy += toSource.D) {
            // A value a hair below a whole number, as repeated addition can leave, floors to that
            // whole number.
            const double fx = std::floor(sx + 1e-7), fy = std::floor(sy + 1e-7);
            const int32_t x0 = int32_t(fx), y0 = int32_t(fy);
            // A cell from -1 up to the last index still touches the picture through at least one
            // of its four pixels; beyond that the output is clear.
            if (x0 < -1 || y0 < -1 || x0 >= sw || y0 >= sh) {
                dst[3]->FPixels(x, y) = 0;
                continue;
            }
            // The fractions are cut to 1/256 steps, so the four weights sum to 65536: ax 64 and ay
            // 128 give 24576, 8192, 24576 and 8192.
            const int32_t ax = std::max(int32_t((sx - fx) * 256), 0),
                          ay = std::max(int32_t((sy - fy) * 256), 0);
            const int32_t wts[4] = {(256 - ax) * (256 - ay), ax * (256 - ay), (256 - ax) * ay, ax * ay};
            const bool in[4] = {x0 >= 0 && y0 >= 0, x0 + 1 < sw && y0 >= 0, x0 >= 0 && y0 + 1 < sh,
                                x0 + 1 < sw && y0 + 1 < sh};
            const int32_t xs[4] = {x0, x0 + 1, x0, x0 + 1}, ys[4] = {y0, y0, y0 + 1, y0 + 1};
            // Without an alpha plane, the first and last of the four pixels inside means all four
            // are, so a plain weighted mean rounded by adding 32768 before the shift by 16 gives
            // the colour, and the pixel is opaque.
            if (!src[3] && in[0] && in[3]) {
                for (size_t p = 0; p < 3; ++p) {
                    int32_t sum = 32768;
                    for (size_t k = 0; k < 4; ++k)
                        sum += wts[k] * src[p]->FPixels(xs[k], ys[k]);
                    dst[p]->FPixels(x, y) = Byte(sum >> 16);
                }
                dst[3]->FPixels(x, y) = 255;
                continue;
            }
            // Otherwise colours are weighted by alpha as well and missing pixels count as clear,
            // so the alpha thins at the rim while the colour is the alpha-weighted mean of what is
            // there.
            int32_t acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < 4; ++k) {
                if (!in[k])
                    continue;
                const int32_t a = src[3] ? src[3]->FPixels(xs[k], ys[k]) : 255;
                acc[3] += wts[k] * a;
                for (size_t p = 0; p < 3; ++p)
                    acc[p] += (wts[k] * a >> 8) * src[p]->FPixels(xs[k], ys[k]);
            }
            dst[3]->FPixels(x, y) = Byte((acc[3] + 32768) >> 16);
            // total is the alpha sum in the units of the colour sums, whose terms were each
            // shifted by 8; a total of 0 gives black.
            const int32_t total = acc[3] >> 8;
            for (size_t p = 0; p < 3; ++p)
                dst[p]->FPixels(x, y) =
                    total > 0 ? Byte(std::min((acc[p] + total / 2) / total, 255)) : Byte(0);
        }
    }
    return out;
}

// A frame turned by Degrees and scaled by Scale about the layer's middle.
TFrame TurnedFrame(const TKIVLayer& Layer, double Degrees, double Scale)
{
    TFrame frame = LayerFrame(Layer);
    // Each corner is turned and scaled about the frame's centre and rounded to whole pixels, so
    // the centre is worked out again from the rounded corners.
    const double a = Degrees * std::acos(-1.0) / 180;
    for (TPoint& p : frame.P) {
        const double dx = (p.X - frame.Centre.X) * Scale, dy = (p.Y - frame.Centre.Y) * Scale;
        p = {int32_t(std::lround(frame.Centre.X + dx * std::cos(a) - dy * std::sin(a))),
             int32_t(std::lround(frame.Centre.Y + dx * std::sin(a) + dy * std::cos(a)))};
    }
    frame.Centre = FrameCentre(frame.P);
    return frame;
}

} // namespace

TEST(ExtractModel, TransformKeepsItsBytesAtEveryVectorLevel)
{
    std::mt19937 rng(5);
    for (const bool alpha : {false, true}) {
        // A random 83 by 57 layer, once without alpha and once with it, meets both the opaque path
        // and the weighted path of the reference.
        const TKIVLayer layer = fixtures::RandomLayer(83, 57, 13, -9, rng, alpha);
        for (const auto& [degrees, scale] :
             {std::pair{10.0, 1.2}, {-33.0, 0.7}, {0.0, 1.0}, {90.0, 1.5}, {7.0, 3.1}, {25.0, 1.3}}) {
            TFrame frame = TurnedFrame(layer, degrees, scale);
            // With no turn and a scale of 1 the frame is shifted by (3, 1).
            if (degrees == 0)
                for (TPoint& p : frame.P)
                    p = {p.X + 3, p.Y + 1};
            const TKIVLayer expected = ReferenceTransform(layer, frame);
            const std::string turn = std::to_string(degrees);
            // The transform runs once per vector level that ForEachVectorLevel offers, and must
            // give the reference's bounds and all four planes' bytes at each.
            ForEachVectorLevel([&](const std::string& Level) {
                SCOPED_TRACE(Level + (alpha ? ", with alpha, " : ", opaque, ") + turn);
                const TKIVLayer turned = TransformLayer(layer, frame, 1 << 20);
                ASSERT_EQ(turned.Bounds(), expected.Bounds());
                const std::pair<const TChannel*, const TChannel*> planes[] = {
                    {turned.FRed.get(), expected.FRed.get()},
                    {turned.FGreen.get(), expected.FGreen.get()},
                    {turned.FBlue.get(), expected.FBlue.get()},
                    {turned.FAlpha.get(), expected.FAlpha.get()}};
                for (const auto& [got, want] : planes)
                    for (int32_t y = 0; y < want->FHeight; ++y)
                        ASSERT_TRUE(std::equal(want->Row(y), want->Row(y) + want->FWidth, got->Row(y))) << y;
            });
        }
    }
}

TEST(ExtractModel, ShrinkingBelowHalfAveragesTheAreaUnderEachPixel)
{
    // One-pixel stripes sampled at single points alias into bands of black and white; the area they
    // cover is mid grey.
    TKIVLayer stripes(200, 160);
    // Stripes alternate every column, their phase shifting every three rows, so the area mean is
    // half of 255.
    for (int32_t y = 0; y < 160; ++y)
        for (int32_t x = 0; x < 200; ++x)
            for (TChannel* p : {stripes.FRed.get(), stripes.FGreen.get(), stripes.FBlue.get()})
                p->SetPixel(x, y, Byte((x + y / 3) % 2 == 0 ? 0 : 255));
    // All three scales are below one half, where sampling single points would alias.
    for (const auto& [degrees, scale] : {std::pair{0.0, 0.25}, {10.0, 0.3}, {-37.0, 0.45}}) {
        SCOPED_TRACE(std::to_string(degrees) + " degrees at " + std::to_string(scale));
        const TKIVLayer small = TransformLayer(stripes, TurnedFrame(stripes, degrees, scale), 1 << 20);
        int32_t interior = 0;
        for (int32_t y = 0; y < small.FHeight; ++y)
            for (int32_t x = 0; x < small.FWidth; ++x) {
                // Only fully opaque pixels are checked; partly clear rim pixels are left out.
                if (small.FAlpha->FPixels(x, y) != 255)
                    continue;
                ++interior;
                for (const TChannel* p : {small.FRed.get(), small.FGreen.get(), small.FBlue.get()})
                    ASSERT_NEAR(p->FPixels(x, y), 128, 20) << x << ", " << y;
            }
        // More than a third of the result must be such interior pixels.
        EXPECT_GT(interior, small.FWidth * small.FHeight / 3);
    }

    // At the rim the transparent outside thins the alpha but does not darken the colour.
    const TKIVLayer flat = Flat(120, 90, 200, 100, 50, 255);
    const TKIVLayer small = TransformLayer(flat, TurnedFrame(flat, 20, 0.3), 1 << 20);
    int32_t rim = 0;
    for (int32_t y = 0; y < small.FHeight; ++y)
        for (int32_t x = 0; x < small.FWidth; ++x) {
            const Byte a = small.FAlpha->FPixels(x, y);
            if (a == 0)
                continue;
            // Rim pixels with alpha from 1 to 254 must keep the flat colour within 1, so clear
            // neighbours lower only the alpha.
            rim += a < 255;
            ASSERT_NEAR(small.FRed->FPixels(x, y), 200, 1);
            ASSERT_NEAR(small.FGreen->FPixels(x, y), 100, 1);
            ASSERT_NEAR(small.FBlue->FPixels(x, y), 50, 1);
        }
    EXPECT_GT(rim, 0);
}

TEST(ExtractModel, FeatherScaleAndPolygonCut)
{
    // The feather scale runs from 1 at position 0 to about 100 at 445.
    EXPECT_DOUBLE_EQ(FeatherOfPosition(0), 1.0);
    EXPECT_NEAR(FeatherOfPosition(445), 100.0, 0.02);
    struct TRow {
        double Feather;
        int32_t Position;
    };
    // A feather below 1 or not a number reads as 1.
    const TRow rows[] = {{21, 200}, {1, 0}, {0.2, 0}, {-5, 0}, {100, 445}, {1e9, 445}, {NAN, 0}};
    // Feathers below 1 and NaN go to 0, those beyond 100 to 445, and 21 sits at 200.
    for (const TRow& row : rows)
        EXPECT_EQ(PositionOfFeather(row.Feather), row.Position) << row.Feather;

    // The polygon's last column and row are part of the cut.
    const TKIVSelect square = PolygonCoverage({{10, 10}, {20, 10}, {20, 20}, {10, 20}}, 40, 30, 1);
    EXPECT_GT(square.FCoverage->GetPixel(20, 15), 60);
    EXPECT_GT(square.FCoverage->GetPixel(15, 20), 60);
    EXPECT_GT(square.FCoverage->GetPixel(15, 15), 250);
    EXPECT_EQ(square.FCoverage->GetPixel(30, 15), 0);
    TKIVLayer working = Flat(40, 30, 1, 2, 3, 255);
    // CutAlphaByCoverage lowers the alpha where coverage is high: the square's middle drops below
    // 5 while (35, 25), outside it, stays 255.
    CutAlphaByCoverage(working, square, {0, 0, 40, 30});
    EXPECT_LT(working.FAlpha->GetPixel(15, 15), 5);
    EXPECT_EQ(working.FAlpha->GetPixel(35, 25), 255);
    // A polygon wholly outside the picture cuts nothing.
    const TKIVSelect outside = PolygonCoverage({{-50, -50}, {-20, -50}, {-20, -20}}, 40, 30, 3);
    TRect bounds;
    // GetBounds is reached through a const_cast because it is not const on TKIVSelect.
    const_cast<TKIVSelect&>(outside).GetBounds(bounds);
    EXPECT_TRUE(bounds.IsEmpty());
}

TEST(ExtractModel, LevelTables)
{
    // For low 10 and high 245 the table maps 128 to round(255 * 118 / 235) = 128, everything at or
    // below 10 to 0 and 245 to 255.
    const auto table = LevelTable(10, 245, 1.0);
    EXPECT_EQ(table[5], 0);
    EXPECT_EQ(table[10], 0);
    EXPECT_EQ(table[245], 255);
    EXPECT_EQ(table[128], Round(255 * 118.0 / 235));
    const auto dark = LevelTable(0, 255, 2.0);
    // A gamma of 2 darkens: 128 gives round(255 * (128 / 255)^2) = 64.
    EXPECT_EQ(dark[128], Round(255 * std::pow(128 / 255.0, 2.0)));
    // An empty range or a gamma of 0 leaves the levels alone.
    for (const auto& same : {LevelTable(50, 50, 1.0), LevelTable(0, 255, 0.0)})
        for (int32_t i = 0; i < 256; ++i)
            ASSERT_EQ(same[size_t(i)], i);
}

} // namespace
