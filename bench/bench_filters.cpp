// Plane filters on 24-megapixel planes, each beside OpenCV's function for the same job.
#include "bench_support.h"
#include "image/Channel.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

// state.range(0) is Sigma in tenths.
static void BM_GaussianBlur(benchmark::State& state)
{
    // Arg(20) becomes a sigma of 2.0 and Arg(100) a sigma of 10.0, so the two registered runs
    // compare a small and a large blur.
    const double sigma = double(state.range(0)) / 10;
    const TChannel source = BenchPlane(1);
    TChannel target(BenchWidth, BenchHeight);
    // The rectangle spans the whole plane, so every pixel is filtered, as in the OpenCV run, which
    // takes no region.
    const TRect rect{0, 0, BenchWidth, BenchHeight};
    TProcessCpu cpu;
    for (auto _ : state) {
        // A null mask selects the unmasked blur; BM_GaussianBlurMasked times the same call with a
        // mask.
        target.GaussianBlur(source, nullptr, sigma, rect);
        // Passing the target's pixel pointer to DoNotOptimize keeps the compiler from discarding
        // the blur as unused work.
        benchmark::DoNotOptimize(target.FPixels.Data());
    }
    // The cast to int64_t comes first so the product is formed in 64 bits; at 24 million bytes per
    // iteration a 32-bit product would overflow after about 89 iterations.
    state.SetBytesProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
    cpu.Report(state);
}
// UseRealTime reports wall-clock time rather than the calling thread's CPU time.
BENCHMARK(BM_GaussianBlur)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_GaussianBlur_OpenCV(benchmark::State& state)
{
    const double sigma = double(state.range(0)) / 10;
    const TChannel sourcePlane = BenchPlane(1);
    TChannel targetPlane(BenchWidth, BenchHeight);
    const cv::Mat source = AsMat(sourcePlane);
    cv::Mat target = AsMat(targetPlane);
    TProcessCpu cpu;
    for (auto _ : state) {
        // A zero cv::Size makes OpenCV derive the kernel size from sigma, and BORDER_REPLICATE
        // repeats the edge pixels outward.
        cv::GaussianBlur(source, target, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(target.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
    cpu.Report(state);
}
BENCHMARK(BM_GaussianBlur_OpenCV)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_GaussianBlurMasked(benchmark::State& state)
{
    const double sigma = double(state.range(0)) / 10;
    // The mask comes from a different seed than the source, so its values do not follow the
    // picture.
    const TChannel source = BenchPlane(1), mask = BenchMask(2);
    TChannel target(BenchWidth, BenchHeight);
    const TRect rect{0, 0, BenchWidth, BenchHeight};
    for (auto _ : state) {
        target.GaussianBlur(source, &mask, sigma, rect);
        benchmark::DoNotOptimize(target.FPixels.Data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
// Only sigma 2.0 is timed with a mask.
BENCHMARK(BM_GaussianBlurMasked)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ApplyLevels(benchmark::State& state)
{
    const TChannel source = BenchPlane(1);
    TChannel target(BenchWidth, BenchHeight);
    for (auto _ : state) {
        // The level settings are fixed constants, so every iteration does identical work on the
        // same source.
        target.ApplyLevels(source, 12, 240, 5, 250, 0.8, nullptr);
        benchmark::DoNotOptimize(target.FPixels.Data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_ApplyLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ApplyLevels_OpenCV(benchmark::State& state)
{
    const TChannel sourcePlane = BenchPlane(1);
    TChannel targetPlane(BenchWidth, BenchHeight);
    const cv::Mat source = AsMat(sourcePlane);
    cv::Mat target = AsMat(targetPlane);
    // The table is built once, outside the timed loop; only the lookup is measured.
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        table.at<uchar>(i) = cv::saturate_cast<uchar>(255 - i / 2);
    for (auto _ : state) {
        // LUT replaces each pixel by its table entry, one lookup per pixel whatever the table
        // holds.
        cv::LUT(source, table, target);
        benchmark::DoNotOptimize(target.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_ApplyLevels_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
