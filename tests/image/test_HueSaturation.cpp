// Hue/saturation by hue sector: the tables, the sector bounds, the exact rounding of 255 V, and the
// recolouring against a literal per-pixel reference on random planes.
#include "image/HueSaturation.h"
#include "image/VectorDispatch.h"
#include "image/common.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using fixtures::RandomPlane;

namespace
{

int32_t RoundExtended(double V)
{
    // The product is taken in long double and rounded by std::nearbyint under the default mode,
    // ties to even, so a product such as 255 * (1 / 510.0) lands on 0.5 and gives 0, and one a
    // little above it gives 1.
    return int32_t(std::nearbyint(255.0L * V));
}

// The recolouring as written: bottom row first, right to left, every step in extended precision.
void ApplyLiterally(const THueSaturation& HS, TChannel& R, TChannel& G, TChannel& B, int32_t W, int32_t H)
{
    for (int32_t y = H - 1; y >= 0; --y)
        for (int32_t x = W - 1; x >= 0; --x) {
            double h, s, l, r, g, b;
            // Each channel goes in as a fraction of 255, and h, s and l come back on the same unit
            // scale, since they are turned into table indices by multiplying by 255.
            RGBToHSL(R.Row(y)[x] / 255.0, G.Row(y)[x] / 255.0, B.Row(y)[x] / 255.0, h, s, l);
            const int32_t hi = RoundExtended(h);
            // Hue indices at either end (0..20 and 234..255) both fall in sector 0, because index
            // 0 and index 255 are the same red; for example, hi = 100 falls in sector 2.
            // SectorBounds checks these same bounds against HueSector.
            const int32_t sector = (hi <= 20 || hi >= 234) ? 0
                                   : hi <= 63              ? 1
                                   : hi <= 105             ? 2
                                   : hi <= 148             ? 3
                                   : hi <= 191             ? 4
                                                           : 5;
            // The tables hold byte-scale integers and are indexed by sector and then by the
            // rounded index, so each entry is divided by 255 to get back a unit value for
            // HSLToRGB.
            HSLToRGB(HS.FHueTable[size_t(sector)][size_t(hi)] / 255.0,
                     HS.FSaturationTable[size_t(sector)][size_t(RoundExtended(s))] / 255.0,
                     HS.FLightnessTable[size_t(sector)][size_t(RoundExtended(l))] / 255.0, r, g, b);
            // Each pixel is written back in place after it has been read. No pixel reads another,
            // so the visiting order does not change the result.
            R.Row(y)[x] = Byte(RoundExtended(r));
            G.Row(y)[x] = Byte(RoundExtended(g));
            B.Row(y)[x] = Byte(RoundExtended(b));
        }
}

struct TPixel {
    Byte R, G, B;
};

TPixel ApplyToPixel(const THueSaturation& HS, TPixel P)
{
    // A 1 by 1 plane per channel lets Apply be checked on one colour without building a larger
    // image.
    TChannel r(1, 1), g(1, 1), b(1, 1);
    r.Row(0)[0] = P.R;
    g.Row(0)[0] = P.G;
    b.Row(0)[0] = P.B;
    HS.Apply(r, g, b, 1, 1);
    return {r.Row(0)[0], g.Row(0)[0], b.Row(0)[0]};
}

} // namespace

TEST(RoundTimes255, MatchesTheExtendedProductOnRandomValuesAndNearHalves)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Random values are compared against the long double reference; the seed is fixed, so a
    // failure repeats.
    for (int i = 0; i < 200000; ++i) {
        const double v = unit(rng);
        ASSERT_EQ(RoundTimes255(v), RoundExtended(v)) << v;
    }
    // Values whose product lies on or right beside a half, where a double product can round onto it.
    for (int k = 0; k < 255; ++k) {
        // 255 * (2k + 1) / 510 is k + 0.5, so each half is a tie point; for example, k = 3 gives 7
        // / 510 and a product of 3.5. The values one and two steps away on either side also test
        // the rounding just beside the tie.
        const double half = (2 * k + 1) / 510.0;
        for (double v :
             {half, std::nextafter(half, 0.0), std::nextafter(half, 1.0),
              std::nextafter(std::nextafter(half, 0.0), 0.0), std::nextafter(std::nextafter(half, 1.0), 1.0)})
            ASSERT_EQ(RoundTimes255(v), RoundExtended(v)) << "k " << k << " v " << v;
    }
    EXPECT_EQ(RoundTimes255(0.0), 0);
    EXPECT_EQ(RoundTimes255(1.0), 255);
}

TEST(HueSaturation, SectorBounds)
{
    // Each sector bound is tested from both sides, including the wrap from 233 (sector 5) to 234
    // (sector 0).
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},   {20, 0},  {21, 1},  {63, 1},  {64, 2},
                                                 {105, 2}, {106, 3}, {148, 3}, {149, 4}, {191, 4},
                                                 {192, 5}, {233, 5}, {234, 0}, {255, 0}};
    for (auto [hue, sector] : cases)
        EXPECT_EQ(HueSector(hue), sector) << "hue index " << hue;
}

TEST(HueSaturation, TablesFollowTheOffsets)
{
    THueSaturation hs;
    for (const auto& t : hs.FHueTable)
        for (int32_t v : t)
            ASSERT_EQ(v, 0) << "tables start as zeros";

    // An all-zero offset on entry 0 must give the identity in every sector; until SetEntry is
    // called, the tables map everything to 0.
    hs.SetEntry(0, 0, 0, 0);
    for (size_t s = 0; s < 6; ++s)
        for (int32_t j = 0; j < 256; ++j) {
            ASSERT_EQ(hs.FHueTable[s][size_t(j)], j);
            ASSERT_EQ(hs.FSaturationTable[s][size_t(j)], j);
            ASSERT_EQ(hs.FLightnessTable[s][size_t(j)], j);
        }

    // A 180 degree turn moves hue indices by about half the cycle: 200 becomes 72 and 0 becomes
    // 127. Saturation is doubled and clamped at 255.
    hs.SetEntry(0, 180, 100, 100);
    EXPECT_EQ(hs.FHueTable[3][0], 127);
    EXPECT_EQ(hs.FHueTable[3][200], 72);
    EXPECT_EQ(hs.FSaturationTable[0][100], 200);
    EXPECT_EQ(hs.FSaturationTable[0][200], 255);
    // +100 % moves each lightness 127/255 of the way to white.
    EXPECT_EQ(hs.FLightnessTable[0][0], 127);
    EXPECT_EQ(hs.FLightnessTable[0][100], 100 + 155 * 127 / 255);
    EXPECT_EQ(hs.FLightnessTable[0][255], 255);

    // A -100 lightness scales by 128/255 in integer arithmetic: 100 gives 12800 / 255 = 50, and
    // 255 gives 128.
    hs.SetEntry(0, 360, -100, -100);
    EXPECT_EQ(hs.FHueTable[1][0], 255) << "index 0 wraps to 255, the same red";
    EXPECT_EQ(hs.FHueTable[1][1], 1);
    EXPECT_EQ(hs.FHueTable[1][255], 255);
    EXPECT_EQ(hs.FSaturationTable[2][255], 0);
    EXPECT_EQ(hs.FLightnessTable[2][255], 128);
    EXPECT_EQ(hs.FLightnessTable[2][100], 100 * 128 / 255);

    // A full turn backwards sends index 255 to 0, the other name of the same red, while 254 stays
    // where it is.
    hs.SetEntry(0, -360, 0, 0);
    EXPECT_EQ(hs.FHueTable[0][255], 0);
    EXPECT_EQ(hs.FHueTable[0][254], 254);
}

TEST(HueSaturation, SectorEntriesAddToTheOverallOneInTheirSectorOnly)
{
    THueSaturation hs;
    hs.SetEntry(0, 0, 50, 0);
    // Entry indices are shifted by one against sectors: entry 0 applies to all sectors, and entry
    // 3 adds to sector 2 only. Sector 2 gets +100 in total and doubles 100 to 200; the others get
    // 100 * 382 / 255 = 149.
    hs.SetEntry(3, 0, 50, 0); // greens
    for (size_t s = 0; s < 6; ++s)
        EXPECT_EQ(hs.FSaturationTable[s][100], s == 2 ? 200 : 100 * (127 + 255) / 255) << "sector " << s;
    // ResetEntry changes only the entry, so the tables keep the old values until BuildTables is
    // called.
    hs.ResetEntry(3);
    EXPECT_EQ(hs.FSaturationTable[2][100], 200) << "resetting an entry leaves the tables";
    hs.BuildTables();
    EXPECT_EQ(hs.FSaturationTable[2][100], 100 * (127 + 255) / 255);
}

TEST(HueSaturation, OffsetsBeyondAnyRangeStayInsideTheTables)
{
    THueSaturation hs;
    hs.SetEntry(0, 90, 0, 0);
    const auto quarter = hs.FHueTable;
    // An offset of two extra turns maps to the same hue table, and huge saturation and lightness
    // offsets must still keep every entry within 0..255.
    hs.SetEntry(0, 360 + 360 + 90, 1e300, -1e300);
    EXPECT_EQ(hs.FHueTable, quarter) << "two more turns change nothing";
    hs.SetEntry(0, -5000, 0, 0);
    hs.SetEntry(2, -5000, 0, 0);
    for (const auto& table : {hs.FHueTable, hs.FSaturationTable, hs.FLightnessTable})
        for (const auto& t : table)
            for (int32_t v : t)
                ASSERT_TRUE(v >= 0 && v <= 255) << v;
    // Entries outside 0..6 would lie beyond the arrays.
    const auto before = hs.FHue;
    const auto tables = hs.FHueTable;
    hs.SetEntry(7, 10, 10, 10);
    hs.SetEntry(-1, 10, 10, 10);
    hs.ResetEntry(9);
    EXPECT_EQ(hs.FHue, before);
    EXPECT_EQ(hs.FHueTable, tables);

    // NaN offsets on entry 0, once the tables are rebuilt by a later SetEntry, are expected to act
    // like zero at index 17.
    hs.SetEntry(0, std::nan(""), std::nan(""), std::nan(""));
    hs.SetEntry(2, 0, 0, 0);
    EXPECT_EQ(hs.FHueTable[0][17], 17);
    EXPECT_EQ(hs.FSaturationTable[0][17], 17);
}

TEST(HueSaturation, ApplyMatchesTheLiteralLoop)
{
    std::mt19937 rng(11);
    const struct {
        int32_t Index;
        double Hue, Saturation, Lightness;
    } settings[][3] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 40, 0}, {0, 0, 40, 0}, {0, 0, 40, 0}},
        {{0, 25, -30, 12}, {2, -40, 60, -20}, {5, 100, 0, 35}},
        {{1, 180, 100, -100}, {4, -90, -100, 100}, {6, 300, 20, 5}},
    };
    for (const auto& entries : settings) {
        THueSaturation hs;
        for (const auto& e : entries)
            hs.SetEntry(e.Index, e.Hue, e.Saturation, e.Lightness);
        // The planes are larger than the 61 by 27 area being recoloured. Because the whole buffers
        // are compared, the margins are also checked to stay as they were copied.
        TChannel r = RandomPlane(67, 29, 13, -5, rng), g = RandomPlane(67, 29, 13, -5, rng),
                 b = RandomPlane(67, 29, 13, -5, rng);
        TChannel er = r, eg = g, eb = b;
        hs.Apply(r, g, b, 61, 27);
        ApplyLiterally(hs, er, eg, eb, 61, 27);
        ASSERT_EQ(std::memcmp(r.FPixels.Data(), er.FPixels.Data(), r.FPixels.Count()), 0);
        ASSERT_EQ(std::memcmp(g.FPixels.Data(), eg.FPixels.Data(), g.FPixels.Count()), 0);
        ASSERT_EQ(std::memcmp(b.FPixels.Data(), eb.FPixels.Data(), b.FPixels.Count()), 0);
    }
}

// The four-pixel path against the scalar one on every colour there is, for a plain and a mixed
// setting: its selects must reproduce every branch of the conversions, ties and greys included.
TEST(HueSaturation, VectorPathMatchesTheScalarOneOnEveryColour)
{
    if (!TVectorLimit(TVectorLevel::Avx2).Reached())
        GTEST_SKIP() << "no AVX2 on this processor";
    // 4096 squared is 2^24 pixels, so the low, middle and high bytes of i (red, green and blue)
    // cover every RGB colour exactly once.
    constexpr int32_t Side = 4096;
    TChannel r(Side, Side), g(Side, Side), b(Side, Side);
    for (int32_t i = 0; i < Side * Side; ++i) {
        r.FPixels.Data()[i] = Byte(i);
        g.FPixels.Data()[i] = Byte(i >> 8);
        b.FPixels.Data()[i] = Byte(i >> 16);
    }
    for (int32_t setting = 0; setting < 2; ++setting) {
        THueSaturation hs;
        hs.SetEntry(0, 0, 40, 0);
        if (setting == 1) {
            hs.SetEntry(0, 25, -30, 12);
            hs.SetEntry(2, -40, 60, -20);
            hs.SetEntry(5, 100, 0, 35);
        }
        TChannel vr = r, vg = g, vb = b, sr = r, sg = g, sb = b;
        {
            // Each TVectorLimit sets the dispatch level only within its braces, so one Apply runs
            // the AVX2 path and the other runs the scalar path on identical copies.
            const TVectorLimit avx2(TVectorLevel::Avx2);
            hs.Apply(vr, vg, vb, Side, Side);
        }
        {
            const TVectorLimit scalar(TVectorLevel::Scalar);
            hs.Apply(sr, sg, sb, Side, Side);
        }
        for (const auto& [vector, scalar] : {std::pair{&vr, &sr}, {&vg, &sg}, {&vb, &sb}})
            ASSERT_EQ(std::memcmp(vector->FPixels.Data(), scalar->FPixels.Data(), vector->FPixels.Count()), 0)
                << "setting " << setting;
    }
}

TEST(HueSaturation, ApplyEdgeCases)
{
    THueSaturation fresh;
    // With all tables still zero, every pixel maps to hue, saturation and lightness 0, which is
    // black.
    for (TPixel p : {TPixel{200, 10, 50}, TPixel{255, 255, 255}, TPixel{1, 2, 3}}) {
        const TPixel q = ApplyToPixel(fresh, p);
        EXPECT_EQ(q.R + q.G + q.B, 0) << "all-zero tables give black";
    }

    THueSaturation hs;
    hs.SetEntry(0, 0, 0, 0);
    for (TPixel p : {TPixel{0, 0, 0}, TPixel{128, 128, 128}, TPixel{255, 255, 255}}) {
        const TPixel q = ApplyToPixel(hs, p);
        EXPECT_TRUE(q.R == p.R && q.G == p.G && q.B == p.B);
    }

    // Greys have saturation 0, so doubling it leaves them unchanged.
    hs.SetEntry(0, 0, 100, 0);
    const TPixel grey = ApplyToPixel(hs, {90, 90, 90});
    EXPECT_TRUE(grey.R == 90 && grey.G == 90 && grey.B == 90);
    // S of about 0.3 at L = 0.5 becomes Round(S * 255) * 2 / 255, about 0.6.
    double h, s, l;
    RGBBytesToHSL(166, 89, 89, h, s, l);
    ASSERT_NEAR(s, 0.3, 0.01);
    // This is the expected saturation: the rounded table index doubled and taken back to the unit
    // scale.
    const double doubled = RoundExtended(s) * 2 / 255.0;
    const TPixel more = ApplyToPixel(hs, {166, 89, 89});
    RGBBytesToHSL(more.R, more.G, more.B, h, s, l);
    EXPECT_NEAR(s, doubled, 0.005);

    hs.SetEntry(0, 0, -100, 0);
    const TPixel grey2 = ApplyToPixel(hs, {200, 40, 90});
    EXPECT_TRUE(grey2.R == grey2.G && grey2.G == grey2.B);
    EXPECT_EQ(grey2.R, 120) << "the pixel's own lightness, (200 + 40) / 2";

    // A red-sector darkening leaves a yellow as the neutral setting does.
    THueSaturation neutral, reds;
    neutral.SetEntry(0, 0, 0, 0);
    // Entry 1 is the reds sector. Pure red has L = 0.5, which gives index 128 (tie to even), then
    // 128 * 128 / 255 = 64, and at full saturation the red channel becomes 2 * 64 = 128.
    reds.SetEntry(1, 0, 0, -100);
    const TPixel red = ApplyToPixel(reds, {255, 0, 0});
    EXPECT_TRUE(red.R == 128 && red.G == 0 && red.B == 0);
    // Yellow's hue, 60 degrees, gives index 42, which is in sector 1, so the reds entry does not
    // apply.
    const TPixel yellow = ApplyToPixel(reds, {255, 255, 0}), plain = ApplyToPixel(neutral, {255, 255, 0});
    EXPECT_TRUE(yellow.R == plain.R && yellow.G == plain.G && yellow.B == plain.B);
}

TEST(HueSaturation, ApplyStaysInsideSmallerPlanes)
{
    std::mt19937 rng(5);
    THueSaturation hs;
    hs.SetEntry(0, 30, 20, 10);
    // The planes differ in size. The test expects Apply, asked for 1000 by 1000, to recolour only
    // the 9 by 5 area they all share and leave the rest unchanged.
    TChannel r = RandomPlane(9, 7, 0, 0, rng), g = RandomPlane(12, 5, 0, 0, rng),
             b = RandomPlane(9, 8, 0, 0, rng);
    TChannel er = r, eg = g, eb = b;
    hs.Apply(r, g, b, 1000, 1000);
    ApplyLiterally(hs, er, eg, eb, 9, 5);
    EXPECT_EQ(std::memcmp(r.FPixels.Data(), er.FPixels.Data(), r.FPixels.Count()), 0);
    EXPECT_EQ(std::memcmp(g.FPixels.Data(), eg.FPixels.Data(), g.FPixels.Count()), 0);
    EXPECT_EQ(std::memcmp(b.FPixels.Data(), eb.FPixels.Data(), b.FPixels.Count()), 0);
}
