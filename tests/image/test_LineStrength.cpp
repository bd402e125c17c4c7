// The line strength: a straight line reads its slope, an isolated speck of the same contrast far less,
// flat grey nothing; a quarter turn of the picture turns the strengths with it, and cells of pixels read
// about what single pixels read.
#include "image/LineStrength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

constexpr int32_t Size = 41;

// Grey 150 with what Dark marks at 110.
template <class TDark> TKIVLayer Picture(const TDark& Dark)
{
    TKIVLayer layer(Size, Size);
    for (TChannel* plane : {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get()})
        for (int32_t y = 0; y < Size; ++y)
            for (int32_t x = 0; x < Size; ++x)
                plane->Row(y)[x] = Dark(x, y) ? 110 : 150;
    return layer;
}

float Peak(const TLineStrength& Strength)
{
    return *std::max_element(Strength.Values.begin(), Strength.Values.end());
}

const auto VerticalLine = [](int32_t X, int32_t) { return X >= 19 && X <= 21; };

} // namespace

TEST(LineStrength, ALineStandsOutOfASpeckOfTheSameContrast)
{
    const TRect all{0, 0, Size, Size};
    const double sigma = 1.5;
    const TLineStrength line = LineStrength(Picture(VerticalLine), all, sigma, 1);
    const TLineStrength speck =
        LineStrength(Picture([](int32_t X, int32_t Y) { return X >= 19 && X <= 21 && Y >= 19 && Y <= 21; }),
                     all, sigma, 1);
    const TLineStrength flat = LineStrength(Picture([](int32_t, int32_t) { return false; }), all, sigma, 1);
    ASSERT_EQ(line.Values.size(), size_t(Size * Size));
    // 40 levels over the line's two flanks, each of a slope of 20 levels per pixel.
    EXPECT_GT(Peak(line), 10);
    EXPECT_LT(Peak(line), 20);
    EXPECT_LT(Peak(speck), Peak(line) / 2);
    EXPECT_EQ(Peak(flat), 0);
    // Far from the line nothing reads.
    EXPECT_LT(line.At(5, 20), 0.01f);
}

TEST(LineStrength, AQuarterTurnTurnsTheStrengths)
{
    const auto dark = [](int32_t X, int32_t Y) { return (X * 7 + Y * 3) % 11 < 3 || X == 30; };
    const auto turned = [&](int32_t X, int32_t Y) { return dark(Y, X); };
    const TRect all{0, 0, Size, Size};
    const TLineStrength a = LineStrength(Picture(dark), all, 2, 1),
                        b = LineStrength(Picture(turned), all, 2, 1);
    for (int32_t y = 0; y < Size; ++y)
        for (int32_t x = 0; x < Size; ++x)
            EXPECT_NEAR(a.At(x, y), b.At(y, x), 1e-3f) << x << "," << y;
}

TEST(LineStrength, CellsReadAboutWhatPixelsRead)
{
    const TRect all{0, 0, Size, Size};
    const TLineStrength pixels = LineStrength(Picture(VerticalLine), all, 3, 1);
    for (int32_t cell : {2, 3}) {
        const TLineStrength cells = LineStrength(Picture(VerticalLine), all, 3, cell);
        EXPECT_EQ(cells.Width, (Size + cell - 1) / cell);
        for (int32_t x = 0; x < Size; ++x)
            EXPECT_NEAR(cells.At(x, 20), pixels.At(x, 20), 0.15 * Peak(pixels))
                << "cell " << cell << ", " << x;
    }
}

TEST(LineStrength, ReadsOnlyTheRectangleAsked)
{
    // The line lies outside the rectangle.
    const TLineStrength part =
        LineStrength(Picture([](int32_t X, int32_t) { return X == 2; }), {10, 5, 30, 25}, 1.5, 1);
    ASSERT_EQ(part.Values.size(), size_t(20 * 20));
    EXPECT_EQ(Peak(part), 0);
}
