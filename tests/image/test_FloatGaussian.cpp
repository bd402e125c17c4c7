// The float Gaussian against a sum per value: the same floats, bit for bit, at every size and radius,
// vector level, and for several planes at once.
#include "image/FloatGaussian.h"

#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Each value summed on its own, taps in kernel order, edges repeated, with the weights the plane's
// Gaussian uses: only the order of the sums is under test.
std::vector<float> GaussianPerValue(const std::vector<float>& In, int32_t W, int32_t H, double Sigma)
{
    const std::vector<float> kernel = FloatGaussianKernel(Sigma);
    const int32_t radius = int32_t(kernel.size()) / 2;
    std::vector<float> rows(In.size()), out(In.size());
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            float sum = 0;
            for (int32_t i = -radius; i <= radius; ++i)
                sum += kernel[size_t(i + radius)] * In[size_t(y) * W + std::clamp(x + i, 0, W - 1)];
            rows[size_t(y) * W + x] = sum;
        }
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            float sum = 0;
            for (int32_t i = -radius; i <= radius; ++i)
                sum += kernel[size_t(i + radius)] * rows[size_t(std::clamp(y + i, 0, H - 1)) * W + x];
            out[size_t(y) * W + x] = sum;
        }
    return out;
}

} // namespace

TEST(FloatGaussian, SameFloatsAsASumPerValue)
{
    struct TCase {
        int32_t W, H;
        double Sigma;
    };
    // Radii shorter than the plane, and far longer than it, where most taps read a repeated edge.
    const TCase cases[] = {{1, 1, 0.5},   {7, 3, 0.5},     {33, 17, 1.3},   {61, 45, 5.7},
                           {9, 70, 12.0}, {130, 11, 36.4}, {257, 129, 18.2}};
    uint32_t seed = 7;
    for (const TCase& c : cases) {
        std::vector<float> in(size_t(c.W) * c.H);
        for (float& v : in) {
            seed = seed * 1664525u + 1013904223u;
            v = float(seed >> 8) / float(1 << 24) * 255.0f;
        }
        // Three planes at once: the input, its values reversed, and their squares' tenths.
        std::vector<float> reversed(in.rbegin(), in.rend()), squares(in);
        for (float& v : squares)
            v = v * v / 10;
        const std::vector<float> slow = GaussianPerValue(in, c.W, c.H, c.Sigma);
        const std::vector<std::vector<float>> slowPlanes{slow, GaussianPerValue(reversed, c.W, c.H, c.Sigma),
                                                         GaussianPerValue(squares, c.W, c.H, c.Sigma)};
        ForEachVectorLevel([&](const std::string& Level) {
            const std::vector<float> fast = FloatGaussian(in, c.W, c.H, c.Sigma);
            ASSERT_EQ(fast.size(), slow.size());
            EXPECT_EQ(std::memcmp(fast.data(), slow.data(), fast.size() * sizeof(float)), 0)
                << c.W << "x" << c.H << " sigma " << c.Sigma << " " << Level;
            const std::vector<float> serial = FloatGaussian(in, c.W, c.H, c.Sigma, true);
            EXPECT_EQ(std::memcmp(serial.data(), slow.data(), serial.size() * sizeof(float)), 0)
                << c.W << "x" << c.H << " sigma " << c.Sigma << " on the calling thread " << Level;
            std::vector<std::vector<float>> planes{in, reversed, squares};
            FloatGaussianPlanes({&planes[0], &planes[1], &planes[2]}, c.W, c.H, c.Sigma);
            for (size_t p = 0; p < planes.size(); ++p)
                EXPECT_EQ(planes[p], slowPlanes[p])
                    << c.W << "x" << c.H << " sigma " << c.Sigma << " plane " << p;
        });
    }
}

TEST(FloatGaussian, KernelReachesThreeSigmasIsSymmetricAndSumsToOne)
{
    for (const double sigma : {0.2, 1.0, 1.5, 4.0}) {
        const std::vector<float> kernel = FloatGaussianKernel(sigma);
        const size_t radius = size_t(std::max(1.0, std::ceil(3 * sigma)));
        ASSERT_EQ(kernel.size(), 2 * radius + 1) << sigma;
        double total = 0;
        for (size_t i = 0; i < kernel.size(); ++i) {
            EXPECT_EQ(kernel[i], kernel[kernel.size() - 1 - i]) << sigma;
            EXPECT_LE(kernel[i], kernel[radius]) << sigma;
            total += kernel[i];
        }
        EXPECT_NEAR(total, 1.0, 1e-6) << sigma;
    }
}

// A part gives the whole plane's floats where it lies on the plane and 0 off it: parts inside, touching
// each edge, thinner than the kernel's reach, reaching off the plane, and off it altogether.
TEST(FloatGaussian, PartHasTheWholePlanesFloats)
{
    constexpr int32_t W = 67, H = 41;
    std::vector<float> in(size_t(W) * H);
    uint32_t seed = 11;
    for (float& v : in) {
        seed = seed * 1664525u + 1013904223u;
        v = float(seed >> 8) / float(1 << 24) * 255.0f;
    }
    const TFloatPart parts[] = {{0, 0, W, H},    {10, 7, 30, 19},        {0, 0, 5, 3},
                                {60, 30, W, H},  {20, 0, 21, H},         {0, 20, W, 21},
                                {-6, -4, 12, 9}, {55, 35, W + 8, H + 5}, {W + 2, 3, W + 9, 8}};
    for (const double sigma : {0.7, 3.3, 14.0}) {
        const std::vector<float> whole = FloatGaussian(in, W, H, sigma);
        for (const TFloatPart& p : parts) {
            const std::vector<float> part = FloatGaussianPart(in, W, H, sigma, p);
            const int32_t pw = p.Right - p.Left;
            ASSERT_EQ(part.size(), size_t(pw) * size_t(p.Bottom - p.Top));
            for (int32_t y = p.Top; y < p.Bottom; ++y)
                for (int32_t x = p.Left; x < p.Right; ++x) {
                    const float got = part[size_t(y - p.Top) * pw + size_t(x - p.Left)];
                    const bool on = x >= 0 && x < W && y >= 0 && y < H;
                    const float want = on ? whole[size_t(y) * W + x] : 0.0f;
                    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                        << "sigma " << sigma << " part " << p.Left << "," << p.Top << " at " << x << "," << y;
                }
        }
    }
}
