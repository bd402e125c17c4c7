// Layer noise filters on 24-megapixel layers beside OpenCV: the dust filter against a 7 x 7 median and
// the edge-preserving blur of a face-sized rectangle against a bilateral filter.
#include "bench_support.h"
#include "image/kivElement.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace
{

// The same rectangle sets the region blurred here and the crop handed to OpenCV, and its Width()
// times Height() is the item count of both blur runs.
constexpr TRect FaceRect{2500, 1500, 3500, 2500};

} // namespace

static void BM_MedianFilterRect(benchmark::State& state)
{
    const TKIVLayer source = BenchLayer(1);
    // The target is a separate layer built from the same seed, so the filter reads one layer and
    // writes another.
    TKIVLayer target = BenchLayer(1);
    for (auto _ : state) {
        target.MedianFilterRect(source, {3, 0}, {0, 0, BenchWidth, BenchHeight});
        benchmark::DoNotOptimize(target.FRed->FPixels.Data());
    }
    // Three bytes per pixel count the red, green and blue planes; alpha is not counted.
    state.SetBytesProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight * 3);
}
BENCHMARK(BM_MedianFilterRect)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_MedianFilterRect_OpenCV(benchmark::State& state)
{
    // Interleaving puts the colour planes into one multi-channel matrix, so medianBlur filters all
    // colours in one call.
    const cv::Mat source = Interleaved(BenchLayer(1));
    cv::Mat target;
    for (auto _ : state) {
        // The aperture of 7 must be odd for medianBlur.
        cv::medianBlur(source, target, 7);
        benchmark::DoNotOptimize(target.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight * 3);
}
BENCHMARK(BM_MedianFilterRect_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_SelectiveBlurRect(benchmark::State& state)
{
    const TKIVLayer source = BenchLayer(4);
    TKIVLayer target = BenchLayer(4);
    const TProcessCpu cpu;
    for (auto _ : state) {
        // The first argument takes Arg(4) or Arg(10); the second stays 20 in both runs.
        target.SelectiveBlurRect(source, int32_t(state.range(0)), 20, FaceRect);
        benchmark::DoNotOptimize(target.FRed->FPixels.Data());
    }
    cpu.Report(state);
    state.SetItemsProcessed(int64_t(state.iterations()) * FaceRect.Width() * FaceRect.Height());
}
BENCHMARK(BM_SelectiveBlurRect)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_SelectiveBlurRect_OpenCV(benchmark::State& state)
{
    const cv::Mat whole = Interleaved(BenchLayer(4));
    // Taking a rectangle of a cv::Mat makes a view into whole's pixels, not a copy.
    const cv::Mat source = whole(cv::Rect(FaceRect.Left, FaceRect.Top, FaceRect.Width(), FaceRect.Height()));
    cv::Mat target;
    const TProcessCpu cpu;
    for (auto _ : state) {
        // The arguments are a neighbourhood diameter of 9, a colour sigma of 20 and a space sigma
        // of 5.
        cv::bilateralFilter(source, target, 9, 20, 5);
        benchmark::DoNotOptimize(target.data);
    }
    cpu.Report(state);
    state.SetItemsProcessed(int64_t(state.iterations()) * FaceRect.Width() * FaceRect.Height());
}
// The OpenCV run has one setting, compared against both radius arguments above.
BENCHMARK(BM_SelectiveBlurRect_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
