// Warp rendering of a 24-megapixel layer through a smooth field, beside OpenCV's remap of the same field.
#include "bench_support.h"
#include "image/kivElement.h"
#include "image/kivWVector.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace
{

// Pushes of up to about 12 pixels that change slowly across the picture, kept inside it.
TKIVWVector BenchField()
{
    // Each pixel of the field holds a push, X and Y, relative to that pixel; it is filled once
    // before any timing starts.
    TKIVWVector field(BenchWidth, BenchHeight);
    for (int32_t y = 0; y < BenchHeight; ++y)
        for (int32_t x = 0; x < BenchWidth; ++x) {
            // The sines and cosines change slowly across the picture, so neighbouring pixels get
            // nearly equal pushes; dx peaks at 12 pixels and dy at 9.
            const double dx = 12 * std::sin(x * 0.0031 + 0.7) * std::cos(y * 0.0023);
            const double dy = 9 * std::cos(x * 0.0017) * std::sin(y * 0.0029 + 1.3);
            // Clamping keeps x + dx within 0 to BenchWidth - 1 (likewise for y), so every push
            // points inside the picture; at x = 0, for example, any leftward push becomes 0.
            field.FVector.X(x, y) = float(std::clamp(dx, -double(x), double(BenchWidth - 1 - x)));
            field.FVector.Y(x, y) = float(std::clamp(dy, -double(y), double(BenchHeight - 1 - y)));
        }
    return field;
}

void CountPixels(benchmark::State& State)
{
    // One item per picture pixel per iteration, so both benchmarks report pixels per second.
    State.SetItemsProcessed(int64_t(State.iterations()) * BenchWidth * BenchHeight);
}

} // namespace

static void BM_RenderWarp(benchmark::State& state)
{
    // The field and the source are built outside the loop, so only the render is timed.
    const TKIVWVector field = BenchField();
    const TKIVLayer source = BenchLayer(1);
    TKIVLayer out(BenchWidth, BenchHeight);
    for (auto _ : state) {
        out.RenderWarp(field, source, Rect(0, 0, BenchWidth, BenchHeight), 0, 0, 1, ipBilinear);
        benchmark::DoNotOptimize(out.FRed->FPixels.Data());
    }
    CountPixels(state);
}
BENCHMARK(BM_RenderWarp)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_RenderWarp_OpenCV(benchmark::State& state)
{
    const TKIVWVector field = BenchField();
    const TKIVLayer source = BenchLayer(1);
    cv::Mat planes[3] = {AsMat(*source.FBlue), AsMat(*source.FGreen), AsMat(*source.FRed)};
    cv::Mat image;
    cv::merge(planes, 3, image);
    cv::Mat mapX(BenchHeight, BenchWidth, CV_32FC1), mapY(BenchHeight, BenchWidth, CV_32FC1);
    for (int32_t y = 0; y < BenchHeight; ++y)
        for (int32_t x = 0; x < BenchWidth; ++x) {
            // remap takes absolute coordinates to read each output pixel from, so the relative
            // push is added to the pixel's own position.
            mapX.at<float>(y, x) = float(x + field.FVector.X(x, y));
            mapY.at<float>(y, x) = float(y + field.FVector.Y(x, y));
        }
    cv::Mat out;
    for (auto _ : state) {
        // Because the field is clamped, sample points stay inside the picture and the border mode
        // seldom comes into play.
        cv::remap(image, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    CountPixels(state);
}
BENCHMARK(BM_RenderWarp_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
