// The automatic corrections: flat pictures stay, known extremes give known stretch points, crossed
// cuts leave a channel alone, and the candidate list routines.
#include "engine_fixture.h"
#include "support/vector_levels.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace enginetest;

namespace
{

// Empty fixture: every test here runs with the plain EngineTest setup and teardown.
class AutoCorrection : public EngineTest
{
};

// Gathers each line the engine reports through the progress target, in order. Lines build up
// across calls until a test clears them.
struct TLines : ILogLines {
    std::vector<std::string> Lines;
    void AddLine(const std::string& Line) override { Lines.push_back(Line); }
};

// Builds an engine over a W by H picture whose every pixel is (R, G, B). The plane size is worked
// out in size_t, so the product W*H is not formed in 32 bits.
std::unique_ptr<TMyFilter> FlatDocument(int32_t W, int32_t H, Byte R, Byte G, Byte B)
{
    const std::vector<Byte> r(size_t(W) * H, R), g(size_t(W) * H, G), b(size_t(W) * H, B);
    return std::make_unique<TMyFilter>(r.data(), g.data(), b.data(), W, H);
}

// Paints a half-open rectangle, with Right and Bottom excluded, on all three planes. For example
// {200, 150, 212, 162} paints a 12 by 12 patch.
void Fill(TKIVLayer& Layer, const TRect& R, Byte Red, Byte Green, Byte Blue)
{
    for (int32_t y = R.Top; y < R.Bottom; ++y)
        for (int32_t x = R.Left; x < R.Right; ++x) {
            Layer.FRed->SetPixel(x, y, Red);
            Layer.FGreen->SetPixel(x, y, Green);
            Layer.FBlue->SetPixel(x, y, Blue);
        }
}

// Gives a layer of the same size and origin holding the same pixels, so an expected result can be
// built on it without touching the engine's layer.
TKIVLayer CopyOf(const TKIVLayer& Layer)
{
    TKIVLayer copy = TKIVLayer::CreateWithOrigin(Layer.FWidth, Layer.FHeight, Layer.FLeft, Layer.FTop);
    copy.CopyFrom(Layer);
    return copy;
}

} // namespace

// Every correction in the list, on every flat grey picture, must leave the working layer byte for
// byte as it was. The tiny 3x2 picture and the near-white grey 250 are included among them.
TEST_F(AutoCorrection, FlatPicturesComeOutUnchanged)
{
    const std::vector<std::pair<std::string, std::function<void(TMyFilter&)>>> corrections = {
        {"AutoColor by count", [](TMyFilter& E) { E.AutoColor(true, false, 0.5, 0.5); }},
        {"AutoColor by count, no clip", [](TMyFilter& E) { E.AutoColor(true, true, 0, 0); }},
        {"AutoColor by level", [](TMyFilter& E) { E.AutoColor(false, false, 0.5, 0.5); }},
        {"AutoColor by level, limited", [](TMyFilter& E) { E.AutoColor(false, true, 2, 2); }},
        {"AutoLevel", [](TMyFilter& E) { E.AutoLevel(); }},
        {"AutoBalance 5/5", [](TMyFilter& E) { E.AutoBalance(5, 5); }},
        {"AutoBalance 0/0", [](TMyFilter& E) { E.AutoBalance(0, 0); }},
    };
    const struct {
        int32_t W, H;
        Byte Grey;
    } pictures[] = {{40, 30, 128}, {640, 480, 128}, {640, 480, 37}, {300, 700, 250}, {3, 2, 90}};
    // A log target is attached so corrections that report lines have somewhere to write. It is
    // detached again at the end.
    TLines log;
    SetProgressTarget(nullptr, &log);
    for (const auto& p : pictures)
        for (const auto& [name, correct] : corrections) {
            SCOPED_TRACE(name + " on " + std::to_string(p.W) + "x" + std::to_string(p.H) + " grey " +
                         std::to_string(p.Grey));
            // A fresh engine for each pair, so one correction's result never feeds the next.
            auto engine = FlatDocument(p.W, p.H, p.Grey, p.Grey, p.Grey);
            const TLayerState before = LayerState(*engine->FWorking);
            correct(*engine);
            // On failure, the message prints the top-left pixel to show what the grey became.
            EXPECT_TRUE(LayerState(*engine->FWorking) == before)
                << "became " << int(engine->FWorking->FRed->GetPixel(0, 0)) << ", "
                << int(engine->FWorking->FGreen->GetPixel(0, 0)) << ", "
                << int(engine->FWorking->FBlue->GetPixel(0, 0));
        }
    SetProgressTarget(nullptr, nullptr);
}

TEST_F(AutoCorrection, AutoLevelStretchesEachChannelBetweenItsExtremes)
{
    // Every channel a ramp between its own extremes, all levels between equally common.
    const int32_t W = 400, H = 300;
    auto engine = FlatDocument(W, H, 0, 0, 0);
    TKIVLayer& layer = *engine->FWorking;
    // (x + y*W) modulo (high - low + 1) cycles through every level from low to high. Red's 161
    // levels spread over 120000 pixels, each level held by 745 or 746 of them.
    const int32_t lows[3] = {40, 10, 60}, highs[3] = {200, 240, 120};
    TChannel* planes[3] = {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get()};
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                planes[c]->SetPixel(x, y, Byte(lows[c] + (x + y * W) % (highs[c] - lows[c] + 1)));
    TKIVLayer expected = CopyOf(layer);
    TChannelLevelsParams levels;
    for (size_t c = 0; c < 3; ++c)
        levels.Channels[c] = {Byte(lows[c] - 1), Byte(highs[c] + 1), 0, 255};
    expected.ApplyLevelsPerChannel(expected, levels, false);

    // AutoLevel has to turn the working layer into exactly the copy levelled by hand above.
    engine->AutoLevel();
    EXPECT_EQ(LayerState(layer), LayerState(expected));
    EXPECT_EQ(engine->History.PendingRect(), (TRect{0, 0, W, H})) << "the whole document is flagged";
}

TEST_F(AutoCorrection, AutoLevelLeavesAChannelWhoseCutsCross)
{
    // Red holds only 0 and 255 but for one pixel, too few to pass the cut: its walks cross.
    const int32_t W = 400, H = 300;
    auto engine = FlatDocument(W, H, 0, 0, 0);
    TKIVLayer& layer = *engine->FWorking;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // A checkerboard of 0 and 255, so red's only middle level is the single pixel set
            // below. Green and blue both span 50 to 150, which leaves them room to stretch.
            layer.FRed->SetPixel(x, y, Byte((x + y) % 2 ? 255 : 0));
            layer.FGreen->SetPixel(x, y, Byte(50 + (x + y * W) % 101));
            layer.FBlue->SetPixel(x, y, Byte(50 + (x * 7 + y) % 101));
        }
    layer.FRed->SetPixel(5, 5, 100);
    const TLayerState before = LayerState(layer);
    engine->AutoLevel();
    const TLayerState after = LayerState(layer);
    // Blue is not checked; green stands for the channels that do get stretched.
    EXPECT_EQ(after.R, before.R) << "red keeps its levels";
    EXPECT_NE(after.G, before.G) << "green is stretched";
}

TEST_F(AutoCorrection, AutoColorStretchesBetweenTheDarkestAndBrightestPatches)
{
    // A plain ground with a small dark and a small bright patch inside the examined centre.
    const struct {
        bool Limited;
        TLevelBounds R, G, B;
    } cases[] = {
        {false, {30, 240, 0, 255}, {20, 220, 0, 255}, {10, 205, 0, 255}},
        // White chroma 35: halfway to white. Black hue 30 and chroma 20: three quarters kept.
        {true, {22, 248, 0, 255}, {15, 238, 0, 255}, {8, 230, 0, 255}},
    };
    TLines log;
    SetProgressTarget(nullptr, &log);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Limited ? "limited" : "unlimited");
        // A plain ground of (120, 110, 100), with a 12 by 12 dark patch of (30, 20, 10) and a
        // bright one of (240, 220, 205). In the unlimited case the expected bounds are exactly
        // these two patch colours.
        auto engine = FlatDocument(600, 400, 120, 110, 100);
        TKIVLayer& layer = *engine->FWorking;
        Fill(layer, {200, 150, 212, 162}, 30, 20, 10);
        Fill(layer, {400, 250, 412, 262}, 240, 220, 205);
        TKIVLayer expected = CopyOf(layer);
        // The expected layer gets the case's three bounds through the same per-channel levels
        // routine the engine's result is compared with.
        expected.ApplyLevelsPerChannel(expected, {{c.R, c.G, c.B}, 1.0}, false);
        // Cleared for each case, so the count of two lines belongs to this run alone.
        log.Lines.clear();
        engine->AutoColor(false, c.Limited, 0, 0);
        EXPECT_EQ(LayerState(layer), LayerState(expected));
        ASSERT_EQ(log.Lines.size(), 2u);
        // rfind with position 0 is a starts-with test. The first line must begin with the BP
        // prefix and the second with the WP prefix, in that order.
        EXPECT_EQ(log.Lines[0].rfind("BP@(", 0), 0u) << log.Lines[0];
        EXPECT_EQ(log.Lines[1].rfind("WP@(", 0), 0u) << log.Lines[1];
    }
    SetProgressTarget(nullptr, nullptr);
}

TEST_F(AutoCorrection, AutoBalanceStretchesAndLogs)
{
    // A dull, dark picture: the stretch widens its range and the gamma lifts it.
    const int32_t W = 400, H = 300;
    auto engine = FlatDocument(W, H, 0, 0, 0);
    TKIVLayer& layer = *engine->FWorking;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // Constant over 4 by 4 blocks, with v cycling from 40 to 99. Green is v + 5 and blue v
            // - 5, so blue runs from 35 to 94 and never wraps.
            const Byte v = Byte(40 + (x / 4 + y / 4) % 60);
            Fill(layer, {x, y, x + 1, y + 1}, v, Byte(v + 5), Byte(v - 5));
        }
    TLines log;
    SetProgressTarget(nullptr, &log);
    // The green sum before and after stands in for overall brightness.
    int64_t before = 0;
    for (Byte v : LayerState(layer).G)
        before += v;
    engine->AutoBalance(5, 5);
    SetProgressTarget(nullptr, nullptr);
    int64_t after = 0;
    Byte lowest = 255, highest = 0;
    for (Byte v : LayerState(layer).G) {
        after += v;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_GT(after, before);
    // Green starts in 45..104. After the correction its darkest value must fall below 45 and its
    // brightest rise above 200.
    EXPECT_LT(lowest, 45);
    EXPECT_GT(highest, 200);
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0].rfind("Balance m=", 0), 0u) << log.Lines[0];
}

TEST_F(AutoCorrection, AutoBalanceGivesPinnedBytes)
{
    // A dull, dark, noisy picture whose width leaves blocks past the last full group of a vector step:
    // the stretch, the gamma and the saturation step all act. The bytes were taken from the plain
    // per-block and per-pixel loops.
    const int32_t W = 283, H = 197;
    // The body runs once per vector level. Each run builds its own engine and its own generator
    // with seed 41, so every level works on the same picture and must give the same log line and
    // hash.
    ForEachVectorLevel([&](const std::string& Level) {
        SCOPED_TRACE(Level);
        auto engine = FlatDocument(W, H, 0, 0, 0);
        TKIVLayer& layer = *engine->FWorking;
        std::mt19937 rng(41);
        std::uniform_int_distribution<int> noise(-9, 9);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                // t cycles over 0..59 in 3 by 5 blocks, and v = 20 + t*t/16 rises from 20 to 237.
                // At t = 30, v is 76, so most of the picture lies in the dark half.
                const int t = (x / 3 + y / 5) % 60, v = 20 + t * t / 16;
                // Drawn one by one, in a fixed order: the order in which a call's arguments are
                // evaluated differs between compilers, and with it the picture.
                const int nb = noise(rng), ng = noise(rng), nr = noise(rng);
                // Red is raised by 12 and blue lowered by 15, each plus its own noise and clamped
                // to 0..255.
                Fill(layer, {x, y, x + 1, y + 1}, Byte(std::clamp(v + 12 + nr, 0, 255)),
                     Byte(std::clamp(v + ng, 0, 255)), Byte(std::clamp(v - 15 + nb, 0, 255)));
            }
        TLines log;
        SetProgressTarget(nullptr, &log);
        engine->AutoBalance(5, 5);
        SetProgressTarget(nullptr, nullptr);
        ASSERT_EQ(log.Lines.size(), 1u);
        EXPECT_EQ(log.Lines[0], "Balance m=102 level- (1, 249, 0.803125)");
        const TLayerState state = LayerState(layer);
        // Every byte of R, then G, then B is folded into one 64-bit value by xor and multiply. Any
        // changed byte, or any change in plane order, alters it.
        uint64_t hash = 1469598103934665603ull;
        for (const auto* plane : {&state.R, &state.G, &state.B})
            for (Byte v : *plane)
                hash = (hash ^ v) * 1099511628211ull;
        EXPECT_EQ(hash, 5231567504391928106ull);
    });
}

// The list is filled with X = 0..9. The second argument is the last place used and the fourth is
// the insertion place.
TEST(CandidateLists, InsertAndRemoveByShifting)
{
    TCandidateList list;
    for (int32_t i = 0; i < 10; ++i)
        list[size_t(i)].X = i;
    TColorCandidate c;
    c.X = 99;
    TCandidateList dropLast = list;
    // Inserting at place 3 shifts 3..8 up one and drops the old last entry, 9.
    InsertCandidateDroppingLast(dropLast, 9, c, 3);
    const std::vector<int32_t> expectLast = {0, 1, 2, 99, 3, 4, 5, 6, 7, 8};
    TCandidateList dropFirst = list;
    // The dropping-first form removes the entry at place 3, shifts 4..9 down one and puts the new
    // candidate at the last place, 9.
    InsertCandidateDroppingFirst(dropFirst, 9, c, 3);
    const std::vector<int32_t> expectFirst = {0, 1, 2, 4, 5, 6, 7, 8, 9, 99};
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(dropLast[i].X, expectLast[i]) << i;
        EXPECT_EQ(dropFirst[i].X, expectFirst[i]) << i;
    }
    TCandidateList untouched = list;
    // A place past the last one, and a last place of 12 beyond the list's 10 used entries, are
    // both refused, leaving the list unchanged.
    InsertCandidateDroppingLast(untouched, 9, c, 10);
    InsertCandidateDroppingFirst(untouched, 12, c, 0);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(untouched[i].X, int32_t(i)) << "out-of-range places change nothing";
}
