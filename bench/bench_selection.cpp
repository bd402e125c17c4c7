// Selection painting on 24-megapixel planes, each beside OpenCV's function for the same job.
#include "bench_support.h"
#include "image/SelectionPaint.h"
#include "image/kivSelect.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace
{

// A zero plane crossed by a few walls with gaps, so that the fill has to wind through it.
void ResetFillPlane(TChannel& Plane)
{
    // The plane is cleared whole on each reset; walls stand at x = 500, 1500, ... 5500 and are
    // open where (y / 200) % 5 is 0, giving 200-row gaps at y = 0, 1000, 2000 and 3000.
    std::memset(Plane.FPixels.Data(), 0, Plane.FPixels.Count());
    for (int32_t x = 500; x < BenchWidth; x += 1000)
        for (int32_t y = 0; y < BenchHeight; ++y)
            if ((y / 200) % 5 != 0)
                Plane.Row(y)[x] = 255;
}

} // namespace

static void BM_FloodFillUnselected(benchmark::State& state)
{
    TKIVSelect selection(BenchWidth, BenchHeight, false);
    for (auto _ : state) {
        // The reset sits inside the timing in both fill benchmarks, so their costs stay
        // comparable.
        ResetFillPlane(*selection.FCoverage);
        TRect bounds;
        // The seed (3001, 2000) lies between the walls at 2500 and 3500, so the fill reaches the
        // rest of the plane only through the gaps.
        selection.FloodFillUnselected(BenchWidth / 2 + 1, BenchHeight / 2, bounds);
        benchmark::DoNotOptimize(bounds);
    }
}
BENCHMARK(BM_FloodFillUnselected)->Unit(benchmark::kMillisecond);

static void BM_FloodFillUnselected_OpenCV(benchmark::State& state)
{
    TChannel plane(BenchWidth, BenchHeight);
    cv::Mat mat = AsMat(plane);
    for (auto _ : state) {
        ResetFillPlane(plane);
        cv::Rect bounds;
        // Fills the zero region with 255 at zero tolerance and 4-connectivity, the same job as the
        // unselected fill.
        cv::floodFill(mat, cv::Point(BenchWidth / 2 + 1, BenchHeight / 2), cv::Scalar(255), &bounds,
                      cv::Scalar(0), cv::Scalar(0), 4);
        benchmark::DoNotOptimize(bounds);
    }
}
BENCHMARK(BM_FloodFillUnselected_OpenCV)->Unit(benchmark::kMillisecond);

static void BM_MajorityFilter(benchmark::State& state)
{
    const TChannel source = BenchMask(5);
    TKIVSelect selection(BenchWidth, BenchHeight, false);
    TProcessCpu cpu;
    for (auto _ : state) {
        // The mask is restored before each call so every iteration filters the same input.
        selection.FCoverage->FPixels = source.FPixels;
        selection.MajorityFilter(24);
        benchmark::DoNotOptimize(selection.FCoverage->FPixels.Data());
    }
    cpu.Report(state);
}
BENCHMARK(BM_MajorityFilter)->Unit(benchmark::kMillisecond);

static void BM_MajorityFilter_OpenCV(benchmark::State& state)
{
    const TChannel sourcePlane = BenchMask(5);
    TChannel plane = sourcePlane;
    const cv::Mat source = AsMat(sourcePlane);
    cv::Mat mat = AsMat(plane), mean;
    TProcessCpu cpu;
    for (auto _ : state) {
        source.copyTo(mat);
        // A 49 x 49 window is radius 24 on each side plus the centre; the normalised mean above
        // 127 becomes 255, otherwise 0.
        cv::boxFilter(mat, mean, -1, cv::Size(49, 49), cv::Point(-1, -1), true, cv::BORDER_CONSTANT);
        cv::threshold(mean, mat, 127, 255, cv::THRESH_BINARY);
        benchmark::DoNotOptimize(mat.data);
    }
    cpu.Report(state);
}
BENCHMARK(BM_MajorityFilter_OpenCV)->Unit(benchmark::kMillisecond);

static void BM_Feather(benchmark::State& state)
{
    const TChannel source = BenchMask(6);
    TKIVSelect selection(BenchWidth, BenchHeight, false);
    for (auto _ : state) {
        selection.FCoverage->FPixels = source.FPixels;
        selection.FActive = true;
        selection.Feather(30);
        benchmark::DoNotOptimize(selection.FCoverage->FPixels.Data());
    }
}
BENCHMARK(BM_Feather)->Unit(benchmark::kMillisecond);

static void BM_Feather_OpenCV(benchmark::State& state)
{
    const TChannel sourcePlane = BenchMask(6);
    const cv::Mat source = AsMat(sourcePlane);
    cv::Mat blurred;
    for (auto _ : state) {
        // Sigma 30 matches the feather radius, and the zero size lets OpenCV derive the kernel
        // from sigma.
        cv::GaussianBlur(source, blurred, cv::Size(0, 0), 30);
        benchmark::DoNotOptimize(blurred.data);
    }
}
BENCHMARK(BM_Feather_OpenCV)->Unit(benchmark::kMillisecond);
