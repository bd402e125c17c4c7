// The selection outline: which pixels carry it, how it maps to a zoom, and how its dashes move.
#include "engine/SelectionBorder.h"
#include "image/Channel.h"

#include <gtest/gtest.h>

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
