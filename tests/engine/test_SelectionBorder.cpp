// The selection outline: which pixels carry it, how it maps to a zoom, and how its dashes move.
#include "engine/SelectionBorder.h"
#include "image/Channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace
{

TChannel Coverage(int32_t W, int32_t H, Byte Fill = 0)
{
    TChannel c(W, H);
    c.FPixels.Fill(Fill);
    return c;
}

uint32_t Pixel(const QImage& Image, int X, int Y)
{
    return Image.pixel(X, Y) & 0xFFFFFF;
}

} // namespace

TEST(SelectionBorder, InactiveAndWholeImageSelections)
{
    TSelectionBorder border(6, 4);
    const TChannel all = Coverage(6, 4, 255);
    border.CollectEdge(all, false);
    EXPECT_EQ(border.EdgeCount(), 0);
    border.CollectEdge(all, true);
    // Only the four borders: 4 + 4 side pixels, 6 + 6 top and bottom pixels.
    EXPECT_EQ(border.EdgeCount(), 20);
    for (int i = 0; i < border.EdgeCount(); ++i) {
        const TBorderEdgePoint& p = border.EdgePoint(i);
        EXPECT_TRUE(p.X == 0 || p.Y == 0 || p.X == 5 || p.Y == 3);
    }
    // 128 counts as selected inside, but not on the image border.
    border.CollectEdge(Coverage(6, 4, 128), true);
    EXPECT_EQ(border.EdgeCount(), 0);
}

TEST(SelectionBorder, IsolatedHoleGetsAllFourSides)
{
    TChannel c = Coverage(5, 5, 255);
    c.SetPixel(2, 2, 0);
    TSelectionBorder border(5, 5);
    border.CollectEdge(c, true);
    int holes = 0;
    for (int i = 0; i < border.EdgeCount(); ++i)
        if (border.EdgePoint(i).X == 2 && border.EdgePoint(i).Y == 2) {
            EXPECT_EQ(border.EdgePoint(i).Flags, 15);
            ++holes;
        }
    EXPECT_EQ(holes, 1);
    // At 100 % the hole's four sides are four copies of the pixel itself.
    border.CollectValue(c, true, 0);
    ASSERT_EQ(border.EdgeCount(), 1);
    border.MapToZoom(100);
    EXPECT_EQ(border.ScreenCount(), 1);
}

TEST(SelectionBorder, ZoomedBlocksAndRightSide)
{
    TChannel c = Coverage(4, 4);
    c.SetPixel(2, 1, 255);
    TSelectionBorder border(4, 4);
    border.CollectEdge(c, true);
    // The unselected pixel left of the selected one carries the outline on its right side.
    int index = -1;
    for (int i = 0; i < border.EdgeCount(); ++i)
        if (border.EdgePoint(i).X == 1 && border.EdgePoint(i).Y == 1)
            index = i;
    ASSERT_GE(index, 0);
    EXPECT_EQ(border.EdgePoint(index).Flags, 2);
    border.MapToZoom(200);
    std::vector<std::pair<int, int>> fromPixel;
    for (int i = 0; i < border.ScreenCount(); ++i)
        if (border.ScreenPoint(i).EdgeIndex == index)
            fromPixel.emplace_back(border.ScreenPoint(i).X, border.ScreenPoint(i).Y);
    EXPECT_EQ(fromPixel, (std::vector<std::pair<int, int>>{{3, 2}, {3, 3}}));
}

TEST(SelectionBorder, DashesSwapAfterFourPhasesAndSkipOutsidePixels)
{
    TChannel c = Coverage(16, 3);
    for (int x = 0; x < 16; ++x)
        c.SetPixel(x, 2, 255);
    TSelectionBorder border(16, 3);
    border.CollectEdge(c, true);
    border.MapToZoom(100);
    QImage image(16, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    border.DrawMapped(image, {0, 0});
    std::vector<uint32_t> first;
    for (int x = 1; x < 15; ++x)
        first.push_back(Pixel(image, x, 1));
    EXPECT_NE(std::count(first.begin(), first.end(), 0u), 0);
    EXPECT_NE(std::count(first.begin(), first.end(), 0xFFFFFFu), 0);
    for (int i = 0; i < 4; ++i)
        border.NextPhase();
    border.DrawMapped(image, {0, 0});
    for (int x = 1; x < 15; ++x)
        EXPECT_EQ(Pixel(image, x, 1), first[size_t(x - 1)] ^ 0xFFFFFFu) << x;
    for (int i = 0; i < 4; ++i)
        border.NextPhase();
    border.DrawMapped(image, {0, 0});
    for (int x = 1; x < 15; ++x)
        EXPECT_EQ(Pixel(image, x, 1), first[size_t(x - 1)]) << x;

    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(Qt::red);
    border.DrawMapped(small, {-20, -20}); // everything lands outside
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Pixel(small, x, y), 0xFF0000u);
    border.DrawZoomed(small, 300, {0, 0}); // blocks reaching past the edge are skipped whole
    EXPECT_EQ(Pixel(small, 3, 3), 0xFF0000u);
}

TEST(SelectionBorder, AddPointAndGrowth)
{
    TSelectionBorder border(3, 3);
    border.AddPoint(5, 1, 100);
    border.AddPoint(-1, 1, 100);
    EXPECT_EQ(border.EdgeCount(), 0);
    for (int i = 0; i < 100; ++i)
        border.AddPoint(i % 3, (i / 3) % 3, 400);
    EXPECT_EQ(border.EdgeCount(), 100);
    EXPECT_EQ(border.ScreenCount(), 1600);
    EXPECT_EQ(border.ScreenPoint(1599).Counter, border.EdgePoint(99).X + border.EdgePoint(99).Y);
}

namespace
{

// The outline walked column by column, pixel by pixel: the order and flags the fast walk must keep.
std::vector<std::tuple<int, int, int>> ReferenceOutline(const TChannel& C, int32_t Width, int32_t Height)
{
    std::vector<std::tuple<int, int, int>> points;
    const int32_t w = std::min(Width, C.FWidth), h = std::min(Height, C.FHeight);
    const auto selected = [&](int32_t x, int32_t y) { return C.Row(y)[x] >= 128; };
    for (int32_t x = 1; x <= w - 2; ++x)
        for (int32_t y = 1; y <= h - 2; ++y) {
            if (selected(x, y))
                continue;
            const int flags = (selected(x + 1, y) ? 2 : 0) | (selected(x, y - 1) ? 1 : 0) |
                              (selected(x - 1, y) ? 4 : 0) | (selected(x, y + 1) ? 8 : 0);
            if (flags)
                points.emplace_back(x, y, flags);
        }
    for (int32_t y = 0; y < h; ++y) {
        if (C.Row(y)[0] > 128)
            points.emplace_back(0, y, 4);
        if (C.Row(y)[w - 1] > 128)
            points.emplace_back(w - 1, y, 2);
    }
    for (int32_t x = 0; x < w; ++x) {
        if (C.Row(0)[x] > 128)
            points.emplace_back(x, 0, 1);
        if (C.Row(h - 1)[x] > 128)
            points.emplace_back(x, h - 1, 8);
    }
    return points;
}

} // namespace

TEST(SelectionBorder, OutlineMatchesColumnWalkOnRandomCoverage)
{
    struct TCase {
        int32_t BorderW, BorderH, PlaneW, PlaneH;
    };
    // Odd sizes, planes smaller and larger than the document, and widths around the 8-pixel steps.
    const TCase cases[] = {{37, 23, 37, 23}, {64, 9, 64, 9}, {65, 17, 50, 12},  {9, 40, 13, 45},
                           {3, 3, 3, 3},     {2, 7, 2, 7},   {120, 71, 120, 71}};
    uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const Byte values[] = {0, 0, 0, 127, 128, 129, 255, 255};
    for (const TCase& c : cases) {
        TChannel plane(c.PlaneW, c.PlaneH);
        // Blobs of one value over a random ground, so the outline has long runs and single pixels.
        for (int32_t y = 0; y < c.PlaneH; ++y)
            for (int32_t x = 0; x < c.PlaneW; ++x)
                plane.Row(y)[x] = values[next() % 8];
        for (int blob = 0; blob < 6; ++blob) {
            const int32_t x0 = int32_t(next() % uint32_t(c.PlaneW)),
                          y0 = int32_t(next() % uint32_t(c.PlaneH));
            const Byte v = (blob & 1) ? 255 : 0;
            for (int32_t y = y0; y < std::min(c.PlaneH, y0 + 9); ++y)
                for (int32_t x = x0; x < std::min(c.PlaneW, x0 + 11); ++x)
                    plane.Row(y)[x] = v;
        }
        TSelectionBorder border(c.BorderW, c.BorderH);
        border.CollectEdge(plane, true);
        std::vector<std::tuple<int, int, int>> got;
        for (int32_t i = 0; i < border.EdgeCount(); ++i)
            got.emplace_back(border.EdgePoint(i).X, border.EdgePoint(i).Y, border.EdgePoint(i).Flags);
        EXPECT_EQ(got, ReferenceOutline(plane, c.BorderW, c.BorderH)) << c.BorderW << "x" << c.BorderH;
        // The room left for more points follows the point-by-point growth.
        EXPECT_GE(int64_t(border.FEdgePoints.size()) - 10, border.EdgeCount());
    }
}
