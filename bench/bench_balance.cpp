// The layer colour balance on a 24-megapixel layer beside OpenCV's per-channel table lookup, which
// does the same work as the balance without luminance keeping or a selection.
#include "bench_support.h"
#include "image/ColorBalance.h"
#include "image/kivElement.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

namespace
{

// Both the balance benchmarks and the OpenCV benchmark start from the same three planes, seeded
// 11, 12 and 13.
TKIVLayer BalanceLayer()
{
    TKIVLayer layer(BenchWidth, BenchHeight);
    *layer.FRed = BenchPlane(11);
    *layer.FGreen = BenchPlane(12);
    *layer.FBlue = BenchPlane(13);
    return layer;
}

// The same three slider sets reach both the layer balance and the table build, so both sides work
// from one setting.
const TToneSliders CyanRed{10, -20, 15, 5}, MagentaGreen{-5, 8, 0, -12}, YellowBlue{3, 0, -9, 20};

void RunBalance(benchmark::State& State, bool PreserveLuminosity)
{
    TKIVLayer layer = BalanceLayer();
    for (auto _ : State) {
        // The balance runs in place, so every round after the first works on the previous round's
        // output.
        layer.ApplyColorBalance({CyanRed, MagentaGreen, YellowBlue, 6, -4, 2, 150, 3, PreserveLuminosity},
                                false);
        benchmark::DoNotOptimize(layer.FRed->FPixels.Data());
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * BenchWidth * BenchHeight);
}

} // namespace

static void BM_ApplyColorBalance(benchmark::State& state)
{
    RunBalance(state, false);
}
BENCHMARK(BM_ApplyColorBalance)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ApplyColorBalance_OpenCV(benchmark::State& state)
{
    TKIVLayer layer = BalanceLayer();
    // The tables are built from the sliders and the numbers 6, -4, 2 and 150 that RunBalance
    // passes, with luminance keeping off.
    const TToneOffsetTables offsets =
        BuildColorBalanceTables(CyanRed, MagentaGreen, YellowBlue, 6, -4, 2, 150, false);
    // Each channel's offsets become a 256-entry level table.
    const std::array<Byte, 256> levels[3] = {BalancedLevels(offsets.R), BalancedLevels(offsets.G),
                                             BalancedLevels(offsets.B)};
    cv::Mat tables[3];
    for (int c = 0; c < 3; ++c) {
        tables[c] = cv::Mat(1, 256, CV_8UC1);
        for (int level = 0; level < 256; ++level)
            tables[c].at<Byte>(0, level) = Byte(ClampByte(levels[c][size_t(level)] + 3));
    }
    cv::Mat planes[3] = {AsMat(*layer.FRed), AsMat(*layer.FGreen), AsMat(*layer.FBlue)};
    for (auto _ : state) {
        for (int c = 0; c < 3; ++c)
            cv::LUT(planes[c], tables[c], planes[c]);
        benchmark::DoNotOptimize(layer.FRed->FPixels.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_ApplyColorBalance_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

// Luminance keeping rescales every pixel in floating point; OpenCV has no counterpart.
static void BM_ApplyColorBalancePreserveLuminosity(benchmark::State& state)
{
    // Luminance keeping is turned on here; otherwise the run is the same as BM_ApplyColorBalance.
    RunBalance(state, true);
}
BENCHMARK(BM_ApplyColorBalancePreserveLuminosity)->Unit(benchmark::kMillisecond)->UseRealTime();
