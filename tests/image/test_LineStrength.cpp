// The line strength: a straight line reads its slope, an isolated speck of the same contrast far less,
// flat grey nothing; a quarter turn of the picture turns the strengths with it, and cells of pixels read
// about what single pixels read.
#include "image/LineStrength.h"

#include "image/FloatGaussian.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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

// The products summed pixel by pixel into each cell in reading order, then integrated and taken to their
// coherent part: the same floats at every vector level, over rectangles whose widths leave a part cell
// and a lone end pixel.
TEST(LineStrength, GivesTheFloatsOfTheLiteralScanAtEveryVectorLevel)
{
    std::mt19937 rng(48);
    TKIVLayer picture(61, 45);
    for (TChannel* plane : {picture.FRed.get(), picture.FGreen.get(), picture.FBlue.get()})
        for (int32_t y = 0; y < picture.FHeight; ++y)
            for (int32_t x = 0; x < picture.FWidth; ++x)
                plane->Row(y)[x] = Byte(rng() % 256);
    struct TCase {
        TRect R;
        double Sigma;
        int32_t Cell;
    };
    const TCase cases[] = {{{0, 0, 61, 45}, 1.5, 1},
                           {{3, 2, 60, 43}, 3, 4},
                           {{5, 1, 6, 40}, 2, 3},
                           {{7, 4, 44, 5}, 2.5, 2},
                           {{0, 9, 61, 30}, 6, 5}};
    ForEachVectorLevel([&](const std::string& Level) {
        for (const TCase& c : cases) {
            const int32_t w = c.R.Width(), h = c.R.Height(), cell = c.Cell;
            const int32_t cw = (w + cell - 1) / cell, ch = (h + cell - 1) / cell;
            const auto grey = [&](int32_t X, int32_t Y) {
                const int32_t x = c.R.Left + std::clamp(X, 0, w - 1), y = c.R.Top + std::clamp(Y, 0, h - 1);
                return 0.299f * picture.FRed->Row(y)[x] + 0.587f * picture.FGreen->Row(y)[x] +
                       0.114f * picture.FBlue->Row(y)[x];
            };
            std::vector<float> xx(size_t(cw * ch)), xy(xx.size()), yy(xx.size());
            const float share = 1.0f / float(cell * cell);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const float gx = 0.5f * (grey(x + 1, y) - grey(x - 1, y));
                    const float gy = 0.5f * (grey(x, y + 1) - grey(x, y - 1));
                    const size_t k = size_t(y / cell) * size_t(cw) + size_t(x / cell);
                    xx[k] += share * gx * gx, xy[k] += share * gx * gy, yy[k] += share * gy * gy;
                }
            const double spread =
                std::sqrt(std::max(c.Sigma * c.Sigma - (cell * cell - 1) / 12.0, 0.25)) / cell;
            xx = FloatGaussian(xx, cw, ch, spread);
            xy = FloatGaussian(xy, cw, ch, spread);
            yy = FloatGaussian(yy, cw, ch, spread);
            const TLineStrength s = LineStrength(picture, c.R, c.Sigma, cell);
            ASSERT_EQ(s.Values.size(), xx.size());
            for (size_t i = 0; i < xx.size(); ++i) {
                const float d = xx[i] - yy[i];
                ASSERT_EQ(s.Values[i], std::sqrt(std::sqrt(d * d + 4 * xy[i] * xy[i])))
                    << Level << " cell " << cell << " at " << i;
            }
        }
    });
}
