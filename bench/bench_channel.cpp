// Whole-plane passes on 24-megapixel planes, each beside OpenCV's function for the same job.
#include "bench_support.h"
#include "image/Channel.h"
#include "image/HugePages.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

// Every iteration copies the same source over the target, so each pass does the same work.
static void BM_CopyMasked(benchmark::State& state)
{
    const TChannel source = BenchPlane(1);
    const TChannel mask = BenchMask(2);
    TChannel target = BenchPlane(3);
    for (auto _ : state) {
        target.CopyMasked(source, &mask);
        benchmark::DoNotOptimize(target.FPixels.Data());
    }
    // Counts each pixel of one plane once per iteration, which gives the throughput of the plane
    // copy.
    state.SetBytesProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_CopyMasked)->Unit(benchmark::kMillisecond);

static void BM_CopyMasked_OpenCV(benchmark::State& state)
{
    const TChannel sourcePlane = BenchPlane(1), maskPlane = BenchMask(2);
    TChannel targetPlane = BenchPlane(3);
    const cv::Mat source = AsMat(sourcePlane), mask = AsMat(maskPlane);
    cv::Mat target = AsMat(targetPlane);
    for (auto _ : state) {
        // The target already has the source's size and type, so copyTo writes into it without
        // reallocating and changes only pixels where the mask is nonzero.
        source.copyTo(target, mask);
        benchmark::DoNotOptimize(target.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_CopyMasked_OpenCV)->Unit(benchmark::kMillisecond);

// The program's own start, so that the operations are measured with its heap.
int main(int argc, char** argv)
{
    // Runs before benchmark::Initialize, so the heap is set up before any benchmark allocates a
    // plane.
    TuneHeapForPlanes();
    benchmark::Initialize(&argc, argv);
    // Exits with 1 when the command line holds flags the library does not know.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
