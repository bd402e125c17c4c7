// Brush stamps on a 24-megapixel layer: a soft brush of 200 pixels across (radius 100) dragged over
// the layer in 100 stamps per stroke. There is no OpenCV counterpart; "stamp" reports the time per stamp.
#include "bench_support.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace
{

constexpr int32_t StampsPerStroke = 100;
constexpr int32_t BrushRadius = 100;

std::unique_ptr<TKIVLayer> BenchLayer(uint32_t Seed)
{
    auto layer = std::make_unique<TKIVLayer>(BenchWidth, BenchHeight);
    layer->AdoptPixelArrays(std::move(BenchPlane(Seed).FPixels), std::move(BenchPlane(Seed + 1).FPixels),
                            std::move(BenchPlane(Seed + 2).FPixels), TPixelArray(), BenchWidth, BenchHeight);
    return layer;
}

// The document's layers: the stamped one, the stroke base and a source, one document-size stroke
// plane and the selection (inactive unless asked for).
struct TStrokeBench {
    std::unique_ptr<TKIVLayer> Layer = BenchLayer(1);
    std::unique_ptr<TKIVLayer> Base = BenchLayer(1);
    std::unique_ptr<TKIVLayer> Source = BenchLayer(7);
    TChannel Stroke{BenchWidth, BenchHeight};
    TKIVSelect Selection{BenchWidth, BenchHeight, false};

    explicit TStrokeBench(bool ActiveSelection)
    {
        if (ActiveSelection) {
            Selection.FCoverage->FPixels = BenchMask(3).FPixels;
            Selection.FActive = true;
        }
        Layer->SetSelection(&Selection);
        Layer->AttachStrokeMask(&Stroke);
        Layer->SetBrushSize(BrushRadius);
        Layer->SetHardness(0);
        Layer->SetOpacity(200);
        Layer->SetColor(RGBColor(230, 150, 120));
    }
};

// One stroke from the top-left corner to the bottom-right per iteration; the stroke plane is
// cleared between strokes, outside the timing, as the engine does when a stroke ends.
void RunStrokes(benchmark::State& State, TStrokeBench& Bench,
                const std::function<void(int32_t, int32_t)>& Stamp)
{
    RandomSeed(1);
    for (auto _ : State) {
        for (int32_t i = 0; i < StampsPerStroke; ++i)
            Stamp(i * BenchWidth / StampsPerStroke, i * BenchHeight / StampsPerStroke);
        State.PauseTiming();
        Bench.Layer->ClearStrokeMask();
        State.ResumeTiming();
    }
    benchmark::DoNotOptimize(Bench.Layer->FRed->FPixels.Data());
    State.counters["stamp"] = benchmark::Counter(
        StampsPerStroke, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

static void BM_StampRestore(benchmark::State& state)
{
    TStrokeBench bench(false);
    RunStrokes(state, bench,
               [&](int32_t X, int32_t Y) { bench.Layer->StampRestore(X, Y, *bench.Base, *bench.Source); });
}
BENCHMARK(BM_StampRestore)->Unit(benchmark::kMillisecond);

static void BM_StampRestoreInSelection(benchmark::State& state)
{
    TStrokeBench bench(true);
    RunStrokes(state, bench,
               [&](int32_t X, int32_t Y) { bench.Layer->StampRestore(X, Y, *bench.Base, *bench.Source); });
}
BENCHMARK(BM_StampRestoreInSelection)->Unit(benchmark::kMillisecond);

static void BM_StampColorDithered(benchmark::State& state)
{
    TStrokeBench bench(false);
    RunStrokes(state, bench, [&](int32_t X, int32_t Y) { bench.Layer->StampColorDithered(X, Y); });
}
BENCHMARK(BM_StampColorDithered)->Unit(benchmark::kMillisecond);

static void BM_StampColorKeepLuma(benchmark::State& state)
{
    TStrokeBench bench(false);
    RunStrokes(state, bench,
               [&](int32_t X, int32_t Y) { bench.Layer->StampColorKeepLuma(*bench.Base, X, Y); });
}
BENCHMARK(BM_StampColorKeepLuma)->Unit(benchmark::kMillisecond);

static void BM_StampBurn(benchmark::State& state)
{
    TStrokeBench bench(false);
    RunStrokes(state, bench,
               [&](int32_t X, int32_t Y) { bench.Layer->StampBurn(*bench.Base, X, Y, trMidtones); });
}
BENCHMARK(BM_StampBurn)->Unit(benchmark::kMillisecond);

static void BM_StampDesaturate(benchmark::State& state)
{
    TStrokeBench bench(false);
    RunStrokes(state, bench, [&](int32_t X, int32_t Y) { bench.Layer->StampDesaturate(*bench.Base, X, Y); });
}
BENCHMARK(BM_StampDesaturate)->Unit(benchmark::kMillisecond);

static void BM_StampClone(benchmark::State& state)
{
    TStrokeBench bench(false);
    RunStrokes(state, bench, [&](int32_t X, int32_t Y) {
        bench.Layer->StampClone(X, Y, 150, -40, *bench.Layer, nullptr, nullptr, 0, true);
    });
}
BENCHMARK(BM_StampClone)->Unit(benchmark::kMillisecond);
