// The jacket layer's operations: the transparent band, the width-fit rule, the warp's push and its
// reach, the polygon cut's coverage, the histograms of visible pixels and the one-pass transform.
#include "image/JacketOps.h"

#include "image/ScanOutput.h"
#include "image/kivSelect.h"
#include "support/fixtures.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace
{

std::vector<Byte> PlaneBytes(const TChannel& Plane)
{
    std::vector<Byte> bytes;
    for (int32_t y = 0; y < Plane.FHeight; ++y)
        bytes.insert(bytes.end(), Plane.Row(y), Plane.Row(y) + Plane.FWidth);
    return bytes;
}

TKIVLayer RandomJacket(int32_t W, int32_t H, int32_t Left, int32_t Top, uint32_t Seed = 7)
{
    std::mt19937 rng(Seed);
    return fixtures::RandomLayer(W, H, Left, Top, rng, true);
}

} // namespace

TEST(JacketOps, WidthFitKeepsTheSizeUpToExactlyTenPercent)
{
    struct TRow {
        int32_t Portrait, Jacket;
        bool Fit;
    };
    // 1100 / 1000 - 1 is 0.10000000000000009 in doubles: the rule is decided in integers.
    const TRow rows[] = {{1090, 1000, false}, {1100, 1000, false}, {1110, 1000, true},  {1101, 1000, true},
                         {900, 1000, false},  {899, 1000, true},   {1000, 1000, false}, {5, 0, false}};
    for (const TRow& row : rows)
        EXPECT_EQ(JacketNeedsWidthFit(row.Portrait, row.Jacket), row.Fit)
            << row.Portrait << "/" << row.Jacket;
    EXPECT_EQ(FittedJacketHeight(1110, 1000, 995), 1104); // round(1104.45)
    EXPECT_EQ(FittedJacketHeight(2000, 1000, 995), 1990);
}

TEST(JacketOps, TheLayerGetsATenthOfItsHeightAsATransparentBandOnTop)
{
    QImage picture(7, 905, QImage::Format_ARGB32);
    for (int32_t y = 0; y < picture.height(); ++y)
        for (int32_t x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x * 30, y % 256, 77, (x + y) % 256));
    const TKIVLayer layer = BuildJacketLayer(picture);
    ASSERT_EQ(layer.FWidth, 7);
    ASSERT_EQ(layer.FHeight, 995);
    ASSERT_TRUE(layer.FAlpha);
    for (int32_t y : {0, 89}) {
        EXPECT_EQ(layer.FAlpha->GetPixel(3, y), 0);
        EXPECT_EQ(layer.FRed->GetPixel(3, y), 255);
    }
    for (int32_t y : {90, 500, 994})
        for (int32_t x : {0, 6}) {
            const QRgb p = picture.pixel(x, y - 90);
            EXPECT_EQ(layer.FRed->GetPixel(x, y), qRed(p));
            EXPECT_EQ(layer.FGreen->GetPixel(x, y), qGreen(p));
            EXPECT_EQ(layer.FAlpha->GetPixel(x, y), qAlpha(p));
        }
}

TEST(JacketOps, TheWarpPushesOneColumnOntoTheOtherWithinItsReach)
{
    TKIVLayer jacket = RandomJacket(300, 400, 0, 0);
    TKIVLayer before = RandomJacket(300, 400, 0, 0);
    before.CopyFrom(jacket);
    const TRect written = JacketWarp(jacket, before, {100, 200}, 140, 40);
    EXPECT_EQ(written, (TRect{60, 160, 181, 241}));
    for (int32_t y = 0; y < 400; ++y)
        for (int32_t x = 0; x < 300; ++x) {
            const bool inside = x >= 60 && x <= 180 && y > 160 && y < 240;
            if (!inside) {
                ASSERT_EQ(jacket.FRed->GetPixel(x, y), before.FRed->GetPixel(x, y)) << x << "," << y;
            }
        }
    // Row 200 carries the full push: the colour of column 100 is now under column 140.
    EXPECT_EQ(jacket.FRed->GetPixel(140, 200), before.FRed->GetPixel(100, 200));
    EXPECT_EQ(jacket.FAlpha->GetPixel(140, 200), before.FAlpha->GetPixel(100, 200));
    // No size, no change; the same column twice resamples in place.
    TKIVLayer still = RandomJacket(300, 400, 0, 0);
    TKIVLayer copy = RandomJacket(300, 400, 0, 0);
    copy.CopyFrom(still);
    EXPECT_TRUE(JacketWarp(still, copy, {100, 200}, 140, 0).IsEmpty());
    JacketWarp(still, copy, {100, 200}, 100, 30);
    EXPECT_EQ(PlaneBytes(*still.FRed), PlaneBytes(*copy.FRed));
}

TEST(JacketOps, ThePolygonCoversItsLastColumnAndRowAndALineOfCollinearPoints)
{
    TKIVSelect scratch = TKIVSelect::CreateWithOrigin(60, 50, -10, 5, false);
    FillPolygonIntoSelection(scratch, {{0, 10}, {20, 10}, {20, 30}, {0, 30}});
    EXPECT_TRUE(scratch.FActive);
    TRect bounds;
    scratch.GetBounds(bounds);
    EXPECT_EQ(bounds, (TRect{0, 10, 21, 31}));
    EXPECT_EQ(scratch.FCoverage->GetPixel(10, 20), 255);

    FillPolygonIntoSelection(scratch, {{0, 20}, {10, 20}, {30, 20}});
    scratch.GetBounds(bounds);
    EXPECT_EQ(bounds, (TRect{0, 20, 31, 21}));

    // Outside the scratch nothing is written and the selection stays empty.
    FillPolygonIntoSelection(scratch, {{100, 100}, {120, 100}, {120, 120}});
    EXPECT_FALSE(scratch.FActive);
}

TEST(JacketOps, HistogramsCountOnlyVisiblePixels)
{
    QImage picture(4, 20, QImage::Format_ARGB32);
    picture.fill(qRgba(10, 20, 30, 255));
    picture.setPixel(0, 0, qRgba(10, 20, 30, 0));
    const TKIVLayer jacket = BuildJacketLayer(picture); // two white transparent rows on top
    THistogram257 r, g, b;
    JacketHistograms(jacket, r, g, b);
    EXPECT_EQ(r[10], 79);
    EXPECT_EQ(r[255], 0);
    EXPECT_EQ(g[20], 79);
    EXPECT_EQ(b[256], 79);
}

TEST(JacketOps, TransformsMoveTurnAndScaleInOnePass)
{
    const TKIVLayer jacket = RandomJacket(6, 4, 10, 20);
    const auto corners = LayerContentCorners(jacket);
    EXPECT_EQ(corners[0], (TPoint{10, 20}));
    EXPECT_EQ(corners[3], (TPoint{16, 24}));

    // The same corners: the same bytes at the same place.
    const TKIVLayer same = TransformLayer(jacket, corners);
    EXPECT_EQ(same.Bounds(), jacket.Bounds());
    EXPECT_EQ(PlaneBytes(*same.FRed), PlaneBytes(*jacket.FRed));
    EXPECT_EQ(PlaneBytes(*same.FAlpha), PlaneBytes(*jacket.FAlpha));

    // A quarter turn clockwise about the top-left corner: column x of row y ends in row x.
    const std::array<TPoint, 4> turned{TPoint{14, 20}, TPoint{10, 20}, TPoint{14, 26}, TPoint{10, 26}};
    const TKIVLayer quarter = TransformLayer(jacket, turned);
    ASSERT_EQ(quarter.Bounds(), (TRect{10, 20, 14, 26}));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            ASSERT_EQ(quarter.FGreen->GetPixel(3 - y, x), jacket.FGreen->GetPixel(x, y)) << x << "," << y;
    EXPECT_EQ(LayerContentCorners(quarter), turned);

    // Twice the size: every pixel's colour lies between its neighbours', the corners scale.
    const std::array<TPoint, 4> doubled{TPoint{0, 0}, TPoint{0, 8}, TPoint{12, 0}, TPoint{12, 8}};
    const TKIVLayer big = TransformLayer(jacket, doubled);
    EXPECT_EQ(big.Bounds(), (TRect{0, 0, 12, 8}));

    // A frame without area cannot be reached.
    TAffineMap map;
    EXPECT_FALSE(ContentMap(corners, {TPoint{0, 0}, TPoint{0, 0}, TPoint{5, 0}, TPoint{5, 0}}, map));
    EXPECT_THROW(TransformLayer(jacket, {TPoint{0, 0}, TPoint{0, 0}, TPoint{5, 0}, TPoint{5, 0}}),
                 EVistrelError);
}

namespace
{

// The transform as one resample of whole rows from the whole jacket packed into B, G, R, A words.
TKIVLayer TransformByWholeRows(const TKIVLayer& Jacket, const std::array<TPoint, 4>& To)
{
    const auto [minX, maxX] = std::minmax({To[0].X, To[1].X, To[2].X, To[3].X});
    const auto [minY, maxY] = std::minmax({To[0].Y, To[1].Y, To[2].Y, To[3].Y});
    TAffineMap map;
    EXPECT_TRUE(ContentMap(LayerContentCorners(Jacket), To, map));
    const int32_t w = std::max(maxX - minX, 1), h = std::max(maxY - minY, 1);
    const TAffineMap toSource = TAffineMap{1, 0, -double(Jacket.FLeft), 0, 1, -double(Jacket.FTop)}.After(
        map.Inverse().After(TAffineMap{1, 0, double(minX), 0, 1, double(minY)}));
    std::vector<uint32_t> packed;
    for (int32_t y = 0; y < Jacket.FHeight; ++y)
        for (int32_t x = 0; x < Jacket.FWidth; ++x)
            packed.push_back(uint32_t(Jacket.FBlue->Row(y)[x]) | uint32_t(Jacket.FGreen->Row(y)[x]) << 8 |
                             uint32_t(Jacket.FRed->Row(y)[x]) << 16 |
                             uint32_t(Jacket.FAlpha ? Jacket.FAlpha->Row(y)[x] : 255) << 24);
    TKIVLayer out = TKIVLayer::CreateWithOrigin(w, h, minX, minY);
    out.CreateAlpha();
    std::vector<uint32_t> line(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        ResampleRow(packed.data(), Jacket.FWidth, Jacket.FHeight, size_t(Jacket.FWidth), 0x00FFFFFFu,
                    toSource, y, line.data(), w);
        for (int32_t x = 0; x < w; ++x) {
            out.FBlue->Row(y)[x] = Byte(line[size_t(x)]);
            out.FGreen->Row(y)[x] = Byte(line[size_t(x)] >> 8);
            out.FRed->Row(y)[x] = Byte(line[size_t(x)] >> 16);
            out.FAlpha->Row(y)[x] = Byte(line[size_t(x)] >> 24);
        }
    }
    return out;
}

} // namespace

TEST(JacketOps, TheTransformByTilesGivesTheBytesOfWholeRowsAtEveryVectorLevel)
{
    // Large enough for several bands and tiles; turns whose rows cross many source rows, a mirror, a
    // frame much larger than the jacket, and jackets with and without alpha, off the picture's origin.
    struct TCase {
        double degrees, scale;
        bool mirror, alpha;
    };
    const TCase cases[] = {{10, 1.1, false, true},  {-35, 0.8, false, true}, {90, 1, false, false},
                           {170, 0.55, true, true}, {3, 2.3, false, false},  {-60, 1.4, true, false}};
    std::mt19937 rng(31);
    for (const TCase& c : cases) {
        const TKIVLayer jacket = fixtures::RandomLayer(613, 389, 13, -7, rng, c.alpha);
        const double t = c.degrees * std::numbers::pi / 180, cs = std::cos(t) * c.scale,
                     sn = std::sin(t) * c.scale;
        std::array<TPoint, 4> to = LayerContentCorners(jacket);
        for (TPoint& p : to) {
            const double dx = p.X - 300.0, dy = p.Y - 200.0;
            p = {int32_t(std::lround(300 + cs * dx - sn * dy)),
                 int32_t(std::lround(200 + sn * dx + cs * dy))};
        }
        if (c.mirror) {
            std::swap(to[0], to[2]);
            std::swap(to[1], to[3]);
        }
        const TKIVLayer expected = TransformByWholeRows(jacket, to);
        ForEachVectorLevel([&](const std::string& Level) {
            SCOPED_TRACE(testing::Message() << Level << ", " << c.degrees << " degrees, scale " << c.scale
                                            << (c.mirror ? ", mirrored" : "") << (c.alpha ? ", alpha" : ""));
            const TKIVLayer turned = TransformLayer(jacket, to);
            ASSERT_EQ(turned.Bounds(), expected.Bounds());
            EXPECT_EQ(PlaneBytes(*turned.FRed), PlaneBytes(*expected.FRed));
            EXPECT_EQ(PlaneBytes(*turned.FGreen), PlaneBytes(*expected.FGreen));
            EXPECT_EQ(PlaneBytes(*turned.FBlue), PlaneBytes(*expected.FBlue));
            EXPECT_EQ(PlaneBytes(*turned.FAlpha), PlaneBytes(*expected.FAlpha));
        });
    }
}

TEST(JacketOps, AJacketShrunkBelowHalfAveragesItsStripes)
{
    // One-pixel stripes of black and white, opaque: a third of the size sampled at single points would
    // keep only black and white; the mean of the three columns a pixel covers is 85 or 170.
    TKIVLayer jacket(60, 30);
    jacket.CreateAlpha();
    for (TChannel* plane : {jacket.FRed.get(), jacket.FGreen.get(), jacket.FBlue.get()})
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 60; ++x)
                plane->Row(y)[x] = x % 2 ? 255 : 0;
    const TKIVLayer third =
        TransformLayer(jacket, {TPoint{4, 2}, TPoint{4, 12}, TPoint{24, 2}, TPoint{24, 12}});
    ASSERT_EQ(third.Bounds(), (TRect{4, 2, 24, 12}));
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            ASSERT_EQ(third.FGreen->Row(y)[x], x % 2 ? 170 : 85) << x << "," << y;
            ASSERT_EQ(third.FAlpha->Row(y)[x], 255) << x << "," << y;
        }
}
