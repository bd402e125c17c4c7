// The luma-keeping step over a row against the pixel rule, at every vector level.
#include "image/LumaKeepRow.h"
#include "image/common.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

struct TPixels {
    std::vector<Byte> LumaR, LumaG, LumaB, R, G, B, Write;
    void Add(Byte LR, Byte LG, Byte LB, Byte CR, Byte CG, Byte CB, Byte W)
    {
        LumaR.push_back(LR);
        LumaG.push_back(LG);
        LumaB.push_back(LB);
        R.push_back(CR);
        G.push_back(CG);
        B.push_back(CB);
        Write.push_back(W);
    }
    int32_t Size() const { return int32_t(R.size()); }
};

// The channels that decide the range: the ends, both sides of the middle, and near-ends.
constexpr Byte Levels[] = {0, 1, 2, 37, 127, 128, 200, 253, 254, 255};

TPixels Table()
{
    TPixels p;
    std::mt19937 rng(1108);
    for (Byte lr : Levels)
        for (Byte lg : Levels)
            for (Byte lb : {Byte(0), Byte(128), Byte(255)})
                for (Byte cr : Levels)
                    for (Byte cg : {Byte(0), Byte(90), Byte(255)})
                        for (Byte cb : Levels)
                            p.Add(lr, lg, lb, cr, cg, cb, Byte(rng() % 5 != 0));
    // Greys and near-greys, whose chroma is a rounding residue, moved to every luma.
    for (int v = 0; v < 256; v += 3)
        for (int l = 0; l < 256; l += 5)
            p.Add(Byte(l), Byte(l), Byte(l), Byte(v), Byte(std::min(v + (l & 1), 255)), Byte(v), 1);
    for (int k = 0; k < 200000; ++k)
        p.Add(Byte(rng()), Byte(rng()), Byte(rng()), Byte(rng()), Byte(rng()), Byte(rng()), Byte(rng() % 7));
    return p;
}

// Where the pixel rule lands on a rounding half or leaves the range, so that the table keeps showing both.
struct TCases {
    int32_t Halves = 0, Above = 0, Below = 0;
};

TCases Classify(const TPixels& P)
{
    TCases cases;
    for (int32_t i = 0; i < P.Size(); ++i) {
        const double target = 0.299 * P.LumaR[i] + 0.587 * P.LumaG[i] + 0.114 * P.LumaB[i];
        const float y0 = 0.299f * P.R[i] + 0.587f * P.G[i] + 0.114f * P.B[i];
        const float delta = float(target) - y0;
        bool above = false, below = false, half = false;
        for (Byte v : {P.R[i], P.G[i], P.B[i]}) {
            const float c = v + delta;
            above |= c > 255;
            below |= c < 0;
            half |= c - std::floor(c) == 0.5f;
        }
        cases.Above += above;
        cases.Below += below && !above;
        cases.Halves += half && !above && !below;
    }
    return cases;
}

} // namespace

TEST(LumaKeepRow, GivesThePixelRulesBytesAtEveryVectorLevel)
{
    const TPixels p = Table();
    const TCases cases = Classify(p);
    EXPECT_GT(cases.Halves, 10);
    EXPECT_GT(cases.Above, 1000);
    EXPECT_GT(cases.Below, 1000);
    const int32_t n = p.Size();
    std::vector<Byte> expected[3] = {p.R, p.G, p.B};
    for (int32_t i = 0; i < n; ++i) {
        Byte r = p.R[i], g = p.G[i], b = p.B[i];
        SetLumaKeepChroma(r, g, b, 0.299 * p.LumaR[i] + 0.587 * p.LumaG[i] + 0.114 * p.LumaB[i]);
        if (p.Write[i] != 0) {
            expected[0][i] = r;
            expected[1][i] = g;
            expected[2][i] = b;
        } else {
            // Unwritten pixels keep what the output held.
            expected[0][i] = expected[1][i] = expected[2][i] = 99;
        }
    }
    ForEachVectorLevel([&](const std::string& Level) {
        // Separate outputs, from an offset so that the vector paths start unaligned and end in a tail.
        for (int32_t first : {0, 3, 17}) {
            std::vector<Byte> out[3];
            for (auto& plane : out)
                plane.assign(size_t(n), 99);
            SetLumaKeepChromaRow({p.LumaR.data(), p.LumaG.data(), p.LumaB.data(), p.R.data(), p.G.data(),
                                  p.B.data(), p.Write.data(), out[0].data(), out[1].data(), out[2].data()},
                                 first, n - first % 5);
            for (int32_t c = 0; c < 3; ++c)
                for (int32_t i = 0; i < n; ++i) {
                    const Byte want = i >= first && i < n - first % 5 ? expected[c][i] : Byte(99);
                    ASSERT_EQ(out[c][i], want)
                        << Level << ", channel " << c << ", pixel " << i << " from " << first;
                }
        }
        // In place: the output planes are the luma planes.
        std::vector<Byte> own[3] = {p.LumaR, p.LumaG, p.LumaB};
        SetLumaKeepChromaRow({own[0].data(), own[1].data(), own[2].data(), p.R.data(), p.G.data(), p.B.data(),
                              p.Write.data(), own[0].data(), own[1].data(), own[2].data()},
                             0, n);
        const std::vector<Byte>* luma[3] = {&p.LumaR, &p.LumaG, &p.LumaB};
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t i = 0; i < n; ++i)
                ASSERT_EQ(own[c][i], p.Write[i] != 0 ? expected[c][i] : (*luma[c])[i])
                    << Level << ", in place, channel " << c << ", pixel " << i;
    });
}
