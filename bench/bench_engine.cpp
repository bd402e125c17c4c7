// One brush-sized undo step on a 24-megapixel document: the snapshot copy, and the record, undo and
// redo of the changed rectangle alone.
#include "bench_support.h"
#include "engine/core.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{

std::unique_ptr<TMyFilter> BenchDocument()
{
    const TChannel r = BenchPlane(1), g = BenchPlane(2), b = BenchPlane(3);
    return std::make_unique<TMyFilter>(r.FPixels.Data(), g.FPixels.Data(), b.FPixels.Data(), BenchWidth,
                                       BenchHeight);
}

// A 500 x 500 dab, the size of a large brush stroke.
void PaintDab(TMyFilter& Engine, Byte Value)
{
    const TRect dab{2000, 1500, 2500, 2000};
    TKIVLayer& layer = *Engine.FWorking;
    for (TChannel* plane : {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get()})
        for (int32_t y = dab.Top; y < dab.Bottom; ++y)
            std::memset(plane->Row(y) + dab.Left, Value, size_t(dab.Width()));
    Engine.UnionDirtyRect(dab);
}

} // namespace

static void BM_HistoryStep(benchmark::State& state)
{
    auto engine = BenchDocument();
    Byte value = 0;
    for (auto _ : state) {
        {
            TUndoStep step(engine->History, lkWorking);
            PaintDab(*engine, ++value);
            step.Commit("Brush", hbkColor);
        }
        engine->Undo(1);
        engine->Redo(1);
        benchmark::DoNotOptimize(engine->FWorking->FRed->FPixels.Data());
    }
}
BENCHMARK(BM_HistoryStep)->Unit(benchmark::kMillisecond);

// The same step without the before-snapshot, which is the only part that grows with the document.
static void BM_HistoryStep_RecordUndoRedo(benchmark::State& state)
{
    auto engine = BenchDocument();
    Byte value = 0;
    for (auto _ : state) {
        {
            state.PauseTiming();
            TUndoStep step(engine->History, lkWorking);
            PaintDab(*engine, ++value);
            state.ResumeTiming();
            step.Commit("Brush", hbkColor);
        }
        engine->Undo(1);
        engine->Redo(1);
        benchmark::DoNotOptimize(engine->FWorking->FRed->FPixels.Data());
    }
}
BENCHMARK(BM_HistoryStep_RecordUndoRedo)->Unit(benchmark::kMicrosecond);
