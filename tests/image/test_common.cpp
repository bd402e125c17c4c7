// Rounding words, colour conversions, the skin model, the point queue, settings and small helpers.
#include "image/common.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

TEST(Common, RoundIsHalfToEvenAndTruncIsTowardZero)
{
    // Halves go to the even neighbour: 2.5 gives 2, 11.5 gives 12, -1.5 gives -2. Values off the
    // half round normally: 2.4999 gives 2, -2.6 gives -3.
    const std::pair<double, int> rounds[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},    {-0.5, 0}, {-1.5, -2},
                                             {10.5, 10}, {11.5, 12}, {2.4999, 2}, {-2.6, -3}};
    for (auto [v, r] : rounds)
        EXPECT_EQ(Round(v), r) << v;
    const std::pair<double, int> truncs[] = {{2.9, 2}, {-2.9, -2}, {0.999, 0}, {-0.5, 0}};
    for (auto [v, r] : truncs)
        EXPECT_EQ(Trunc(v), r) << v;
    EXPECT_EQ(ClampByte(-1), 0);
    EXPECT_EQ(ClampByte(256), 255);
    EXPECT_EQ(ClampByte(17), 17);
    // -1 has every bit set. A logical shift by 28 leaves the top four bits as 15, where an
    // arithmetic shift would give -1.
    EXPECT_EQ(ShrLogical(-1, 28), 15);
}

// The written-out rounding must be the library's to the bit wherever it is used: halves and their
// neighbours at every scale, both signs, both zeros, the edges of the shifted range, the int32 and int64
// ends, infinities and NaN.
TEST(Common, NearestWholeIsNearbyintToTheBit)
{
    std::vector<double> values = {0.0,
                                  -0.0,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  2147483647.0,
                                  2147483647.5,
                                  -2147483648.5,
                                  9.2233720368547748e18};
    // For each power-of-two scale up past 1e19, the halfway points near it are tested with their
    // next doubles toward zero and away from it, in both signs. These are the values where
    // rounding direction flips.
    for (double scale = 0.25; scale < 2e19; scale *= 2)
        for (double base : {scale, scale + 0.5, scale - 0.5, scale * 1.5 + 0.5, scale * 3 + 0.5})
            for (double v : {base, std::nextafter(base, 0.0), std::nextafter(base, 1e300)})
                for (double sign : {1.0, -1.0})
                    values.push_back(sign * v);
    // Exact halves, quarters, tenths and byte fractions across ±600 cover the steps image code
    // rounds most.
    for (int32_t k = -600; k <= 600; ++k)
        for (double v : {k + 0.5, k + 0.25, k * 0.1, k / 255.0})
            values.push_back(v);
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<uint64_t> bits;
    // Random bit patterns reach every exponent, including subnormals, infinities and NaNs.
    for (int32_t i = 0; i < 200000; ++i)
        values.push_back(std::bit_cast<double>(bits(rng)));
    for (double v : values) {
        const double expected = std::nearbyint(v), got = NearestWhole(v);
        if (std::isnan(v)) {
            ASSERT_TRUE(std::isnan(got)) << v;
        } else {
            // Comparing bits tells -0.0 from 0.0. A NaN is checked only for being NaN, since its
            // payload may differ.
            ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected)) << std::hexfloat << v;
        }
        if (std::fabs(v) < 2147483647.5) {
            // Round is checked only where the rounded result fits in int32; converting a larger
            // double to int32 is undefined.
            ASSERT_EQ(Round(v), int32_t(expected)) << std::hexfloat << v;
        }
        if (std::fabs(v) < 9.2233720368547758e18) {
            // The same holds for Round64, with the bound just below 2^63.
            ASSERT_EQ(Round64(v), int64_t(expected)) << std::hexfloat << v;
        }
    }
}

TEST(Common, HslRoundTripsAndKnownValues)
{
    double h, s, l;
    // Grey has no saturation, and its hue is reported as 0.
    RGBToHSL(0.5, 0.5, 0.5, h, s, l);
    EXPECT_DOUBLE_EQ(h, 0);
    EXPECT_DOUBLE_EQ(s, 0);
    EXPECT_DOUBLE_EQ(l, 0.5);
    RGBToHSL(0, 0, 1, h, s, l);
    // Hue is measured in whole turns, so blue sits at two thirds.
    EXPECT_DOUBLE_EQ(h, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(s, 1);
    EXPECT_DOUBLE_EQ(l, 0.5);
    RGBToHSL(1, 0, 0.5, h, s, l); // hue comes out negative before the wrap
    EXPECT_GT(h, 0.9);
    EXPECT_LT(h, 1);

    // Bytes survive HSL and back within one step of truncation.
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17) {
                // Steps of 17 reach both 0 and 255, giving sixteen levels per channel.
                RGBBytesToHSL(Byte(r), Byte(g), Byte(b), h, s, l);
                double R, G, B;
                HSLToRGB(h, s, l, R, G, B);
                ASSERT_NEAR(R * 255, r, 1e-6);
                ASSERT_NEAR(G * 255, g, 1e-6);
                ASSERT_NEAR(B * 255, b, 1e-6);
            }
    Byte R, G, B;
    HSLToRGBBytes(0, 0, 0.999, R, G, B); // truncates: 0.999 * 255 = 254.7
    EXPECT_EQ(R, 254);
}

TEST(Common, HsvAndYCbCr)
{
    double h, s, v;
    // This form takes 0..255 channels and gives hue in degrees, with s and v in 0..1. Black has
    // hue and saturation 0.
    RGBToHSV(0, 0, 0, h, s, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(v, 0);
    RGBToHSV(255, 0, 0, h, s, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(v, 1);
    RGBToHSV(255, 0, 10, h, s, v);
    // Blue above green puts the hue just under a full turn: 360 - 60 * 10 / 255, about 357.65.
    EXPECT_NEAR(h, 360 - 60.0 * 10 / 255, 1e-9);

    double y, cb, cr;
    RGBToYCbCr(128, 128, 128, y, cb, cr);
    // Mid grey has no chroma, so Cb and Cr sit at their offset of 128, equal to Y.
    EXPECT_NEAR(y, 128, 1e-9);
    EXPECT_NEAR(cb, 128, 1e-9);
    EXPECT_NEAR(cr, 128, 1e-9);
}

TEST(Common, SkinTransformBoundaries)
{
    // Y from 125 to 188 inclusive leaves all three values unchanged.
    for (double y : {125.0, 150.0, 188.0}) {
        double Y = y, cb = 100, cr = 150;
        SkinCbCrTransform(Y, cb, cr);
        EXPECT_EQ(cb, 100);
        EXPECT_EQ(cr, 150);
        EXPECT_EQ(Y, y);
    }
    // Both just outside that band and far from it, Cb and Cr are moved.
    for (double y : {124.99, 188.01, 40.0, 230.0}) {
        double Y = y, cb = 100, cr = 150;
        SkinCbCrTransform(Y, cb, cr);
        EXPECT_NE(cb, 100) << y;
        EXPECT_NE(cr, 150) << y;
    }
    // Just below 125 the lower branch sits 5.78 away from the unchanged middle.
    double Y = 124.999999, cb = 108, cr = 154;
    SkinCbCrTransform(Y, cb, cr);
    // Cb drops and Cr rises by the same 5.78.
    EXPECT_NEAR(cb, 102.22, 1e-4);
    EXPECT_NEAR(cr, 159.78, 1e-4);
}

TEST(Common, SkinProbability)
{
    EXPECT_EQ(SkinProbability(128, 128, 128), 0); // grey lies below the table's Cr' rows
    EXPECT_EQ(SkinProbability(0, 0, 255), 0);
    EXPECT_EQ(SkinProbability(0, 0, 0), 0);
    // Find a pixel in the unchanged band whose chroma rounds to (Cb' 100, Cr' 160).
    bool found = false;
    // The search keeps Y between 126 and 187, inside the unchanged band with a margin, so the
    // rounded Cb and Cr reach the table as computed.
    for (int r = 100; r < 256 && !found; ++r)
        for (int g = 60; g < 256 && !found; ++g)
            for (int b = 40; b < 256 && !found; ++b) {
                double y, cb, cr;
                RGBBytesToYCbCr(Byte(r), Byte(g), Byte(b), y, cb, cr);
                if (y < 126 || y > 187 || Round(cb) != 100 || Round(cr) != 160)
                    continue;
                found = true;
                // The table row at Cr' 160 holds 255 at column 100 - 69 = 31. The probability is
                // that entry over 256.
                EXPECT_DOUBLE_EQ(SkinProbability(Byte(r), Byte(g), Byte(b)), 255.0 / 256.0);
            }
    EXPECT_TRUE(found);
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5) {
                const double p = SkinProbability(Byte(r), Byte(g), Byte(b));
                ASSERT_GE(p, 0);
                // Entries are at most 255 and are divided by 256, so no probability reaches 1.
                ASSERT_LT(p, 1);
            }
}

TEST(Common, SetLumaKeepChroma)
{
    const auto luma = [](Byte r, Byte g, Byte b) { return 0.299 * r + 0.587 * g + 0.114 * b; };
    for (auto [r, g, b] : {std::tuple{200, 100, 50}, {10, 200, 30}, {90, 90, 90}, {0, 0, 255}}) {
        Byte R = Byte(r), G = Byte(g), B = Byte(b);
        // Asking for a colour's own luma must return the colour within one step.
        SetLumaKeepChroma(R, G, B, luma(Byte(r), Byte(g), Byte(b)));
        EXPECT_NEAR(R, r, 1);
        EXPECT_NEAR(G, g, 1);
        EXPECT_NEAR(B, b, 1);
    }
    Byte R = 250, G = 40, B = 30; // saturated red pushed bright
    // Raising this red to luma 200 pushes its largest channel to the byte's top. The luma is then
    // met by raising the other channels, which pales the colour.
    SetLumaKeepChroma(R, G, B, 200);
    EXPECT_EQ(std::max({R, G, B}), 255);
    EXPECT_NEAR(luma(R, G, B), 200, 1.5);
    EXPECT_GT(R, G); // still reddish, but paler
    EXPECT_GT(G, 40);
    R = 20, G = 200, B = 220;
    SetLumaKeepChroma(R, G, B, 5);
    EXPECT_EQ(std::min({R, G, B}), 0);
    EXPECT_NEAR(luma(R, G, B), 5, 1.5);
}

TEST(Common, SetLumaKeepChromaTakesItsShortCutOnlyWhereTheChromaWouldNotMatter)
{
    // The inline form skips the chroma when no channel leaves the range; against the full routine on
    // colours and targets from every part of the range, the ends and the halves included.
    std::mt19937 rng(29);
    // Targets run from -1 to 256 in steps of an eighth, just past both ends of the byte range.
    // Every seventh target is a whole byte.
    std::uniform_int_distribution<int> byte(0, 255), eighth(-8, 2048);
    int32_t scaled = 0;
    for (int32_t i = 0; i < 200000; ++i) {
        const Byte r = Byte(byte(rng)), g = Byte(byte(rng)), b = Byte(byte(rng));
        const double target = i % 7 == 0 ? double(byte(rng)) : eighth(rng) / 8.0;
        Byte R1 = r, G1 = g, B1 = b, R2 = r, G2 = g, B2 = b;
        SetLumaKeepChroma(R1, G1, B1, target);
        SetLumaKeepChromaScaled(R2, G2, B2, target);
        ASSERT_EQ(RGBColor(R1, G1, B1), RGBColor(R2, G2, B2))
            << int(r) << " " << int(g) << " " << int(b) << " to " << target;
        // This counts results touching 0 or 255, to show that the path where channels leave the
        // range was actually exercised.
        scaled += std::min({R2, G2, B2}) == 0 || std::max({R2, G2, B2}) == 255;
    }
    EXPECT_GT(scaled, 1000);
}

TEST(Common, CubicBSpline)
{
    const std::pair<double, double> cases[] = {
        {0, 2.0 / 3}, {1, 1.0 / 6}, {-1, 1.0 / 6}, {2, 0}, {-2, 0}, {2.5, 0}, {0.5, 0.0625 - 0.25 + 2.0 / 3}};
    for (auto [x, w] : cases)
        EXPECT_NEAR(CubicBSpline(x), w, 1e-12) << x;
}

TEST(Common, PointQueueWrapsAndReportsMisuse)
{
    TPointQueue queue(2);
    queue.Push(1, 1);
    queue.Push(2, 2);
    TPoint p;
    queue.Pop(p);
    EXPECT_EQ(p, (TPoint{1, 1}));
    queue.Push(3, 3); // the tail wraps to slot 0
    EXPECT_TRUE(queue.IsFull());
    try {
        queue.Push(4, 4);
        FAIL() << "no overflow";
    } catch (const EVistrelError& e) {
        EXPECT_STREQ(e.what(), "TPointQueue overflow");
    }
    queue.Pop(p);
    EXPECT_EQ(p, (TPoint{2, 2}));
    queue.Pop(p);
    EXPECT_EQ(p, (TPoint{3, 3}));
    EXPECT_TRUE(queue.IsEmpty());
    try {
        queue.Pop(p);
        FAIL() << "no underflow";
    } catch (const EVistrelError& e) {
        EXPECT_STREQ(e.what(), "TPointQueue underflow");
    }
    // A failed Pop leaves p as it was.
    EXPECT_EQ(p, (TPoint{3, 3}));
    // A queue of capacity 0 is full from the start, so the first Push throws.
    TPointQueue empty(0);
    EXPECT_THROW(empty.Push(0, 0), EVistrelError);
}

TEST(Common, HistogramsNonEmptyIgnoresTheLastEntry)
{
    THistogram257 a{}, b{}, c{};
    a[0] = 1;
    b[255] = 3;
    c[256] = 9;
    // With only a[0], b[255] and c[256] set, the histograms still read as empty; c[100] alone
    // turns the result true.
    EXPECT_FALSE(HistogramsNonEmpty(a, b, c));
    c[100] = 1;
    EXPECT_TRUE(HistogramsNonEmpty(a, b, c));
}

TEST(Common, HistoryLimitSetting)
{
    struct Case {
        const char* Stored; // nullptr: no value
        int Expected;
    };
    // A limit beyond the unlimited length would have every new document allocate that many slots.
    const Case cases[] = {{nullptr, 20},       {"35", 35},     {"-1", -1},     {"many", 20},        {"", 20},
                          {"99999999999", 20}, {"1000", 1000}, {"1001", 1000}, {"2000000000", 1000}};
    // Unset, non-numeric, empty and overflowing values give 20. Values above 1000 are held at
    // 1000, and -1 is kept as stored.
    for (const Case& c : cases) {
        {
            // The inner scope ends the QSettings object, which writes the change out before
            // LoadHistoryLimit reads it.
            QSettings settings("Talvor", "Vistrel");
            settings.remove("Properties/HistoryLimit");
            if (c.Stored)
                settings.setValue("Properties/HistoryLimit", c.Stored);
        }
        // Presetting 7 makes a loader that skipped the assignment fail every case.
        HistoryLimitSetting.Limit = 7;
        LoadHistoryLimit();
        EXPECT_EQ(HistoryLimitSetting.Limit, c.Expected) << (c.Stored ? c.Stored : "(none)");
        EXPECT_EQ(HistoryLimitSetting.UnlimitedLength, 1000);
    }
    // The stored key is removed at the end so later runs start from no value.
    QSettings("Talvor", "Vistrel").remove("Properties/HistoryLimit");
}

TEST(Common, RandomIsSeededAndInRange)
{
    RandomSeed(42);
    const double first = Random();
    // Reseeding with the same value must replay the same sequence.
    RandomSeed(42);
    EXPECT_EQ(Random(), first);
    for (int i = 0; i < 1000; ++i) {
        const double r = Random();
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 1);
        const int n = Random(7);
        ASSERT_GE(n, 0);
        ASSERT_LT(n, 7);
    }
    // Random(0) returns 0.
    EXPECT_EQ(Random(0), 0);
}

TEST(Common, FoldersAndCaptions)
{
    const std::string folder = AppFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(SafeDirectoryExists(folder));
    EXPECT_FALSE(SafeDirectoryExists(folder + "no such folder"));
    EXPECT_FALSE(SafeDirectoryExists(""));
    const int saved = LanguageIndex;
    // LanguageIndex picks the caption table. It is restored afterwards because it is shared by the
    // rest of the program.
    LanguageIndex = 0;
    EXPECT_STREQ(Caption(Captions::Open), "เปิด");
    LanguageIndex = 1;
    EXPECT_STREQ(Caption(Captions::NewPreset), "New Preset");
    LanguageIndex = saved;
}

TEST(Common, SkinTableShape)
{
    // clang-format off
    const std::vector<int> cr140 = {0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,4,6,7,10,12,15,21,29,41,56,72,86,104,118,134,145,157,164,167,168,165,162,154,140,125,99,79,58,46,38,32,26,24,20,22,21,20,22,21,21,18,14,9,7,3,2,2,0,0,0,0};
    // Rows are indexed by Cr' - 132 and columns by Cb' - 69. These three rows are checked entry by
    // entry.
    const std::vector<int> cr160 = {0,0,1,5,8,10,13,18,26,40,58,83,110,140,168,195,214,231,239,247,251,252,255,255,255,255,255,255,255,255,255,255,255,255,255,255,255,255,255,255,255,255,254,253,251,247,240,234,224,211,191,161,126,90,58,35,20,13,10,7,6,4,1,0,0,0,0,0};
    const std::vector<int> cr180 = {0,1,4,7,9,10,14,20,27,42,58,79,100,126,146,166,181,196,206,212,214,215,215,214,213,208,201,196,186,176,165,150,137,122,108,92,77,63,48,38,29,22,17,14,12,9,7,4,3,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0};
    // clang-format on
    for (auto [cr, row] : {std::pair{140, &cr140}, {160, &cr160}, {180, &cr180}})
        for (int c = 0; c < SkinTableColumns; ++c)
            ASSERT_EQ(skinFuzzymember[cr - 132][c], (*row)[size_t(c)]) << "Cr' " << cr << " column " << c;

    // Every row and column must hold some nonzero entry. The 366 entries of 255 must all lie
    // within Cr' 152..175 and Cb' 87..113.
    int plateau = 0, minCr = 999, maxCr = 0, minCb = 999, maxCb = 0;
    for (int r = 0; r < SkinTableRows; ++r) {
        bool rowNonZero = false;
        for (int c = 0; c < SkinTableColumns; ++c) {
            rowNonZero |= skinFuzzymember[r][c] != 0;
            if (skinFuzzymember[r][c] == 255) {
                ++plateau;
                minCr = std::min(minCr, r + 132);
                maxCr = std::max(maxCr, r + 132);
                minCb = std::min(minCb, c + 69);
                maxCb = std::max(maxCb, c + 69);
            }
        }
        EXPECT_TRUE(rowNonZero) << "row " << r;
    }
    for (int c = 0; c < SkinTableColumns; ++c) {
        bool columnNonZero = false;
        for (int r = 0; r < SkinTableRows; ++r)
            columnNonZero |= skinFuzzymember[r][c] != 0;
        EXPECT_TRUE(columnNonZero) << "column " << c;
    }
    EXPECT_EQ(plateau, 366);
    EXPECT_EQ(minCr, 152);
    EXPECT_EQ(maxCr, 175);
    EXPECT_EQ(minCb, 87);
    EXPECT_EQ(maxCb, 113);
}
