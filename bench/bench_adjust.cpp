// Layer adjustments on 24-megapixel layers beside OpenCV: the levels stretch against a histogram and
// lookup, colorizing and the hue/saturation recolouring against HLS conversions, the unsharp mask
// against a Gaussian blur and a weighted sum.
#include "bench_support.h"
#include "image/HueSaturation.h"
#include "image/kivElement.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace
{

// The area passed to Colorize and UnsharpMask covers the whole layer, so the benchmarks skip no
// selection handling.
constexpr TRect Whole{0, 0, BenchWidth, BenchHeight};

// Throughput is counted as iterations times layer pixels, so the library and OpenCV results
// compare per pixel.
void CountPixels(benchmark::State& State)
{
    State.SetItemsProcessed(int64_t(State.iterations()) * BenchWidth * BenchHeight);
}

} // namespace

// The stretch changes the layer, so each round starts from a fresh copy outside the timing.
static void BM_AutoLevels(benchmark::State& state)
{
    const TKIVLayer source = BenchLayer(1);
    TKIVLayer layer(BenchWidth, BenchHeight);
    for (auto _ : state) {
        state.PauseTiming();
        layer.CopyFrom(source);
        state.ResumeTiming();
        layer.AutoLevels();
        benchmark::DoNotOptimize(layer.FRed->FPixels.Data());
    }
    CountPixels(state);
}
BENCHMARK(BM_AutoLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_AutoLevels_OpenCV(benchmark::State& state)
{
    const TKIVLayer layer = BenchLayer(1);
    // The three channel planes are read separately, and each gets its own output matrix.
    const cv::Mat planes[3] = {AsMat(*layer.FRed), AsMat(*layer.FGreen), AsMat(*layer.FBlue)};
    cv::Mat out[3];
    // These are 256 bins over [0, 256) of channel 0 of a single-channel plane, one bin per level.
    const int size = 256;
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    const int channel = 0;
    for (auto _ : state) {
        // The sum is reset each round, and the three channel histograms are added into one.
        cv::Mat sum = cv::Mat::zeros(256, 1, CV_32F), hist;
        for (const cv::Mat& p : planes) {
            cv::calcHist(&p, 1, &channel, cv::Mat(), hist, 1, &size, ranges);
            sum += hist;
        }
        // Levels 0 and 255 are left out of the total, and the threshold is 0.05 % of the rest. For
        // example, 1,000,000 counted values give a threshold of 500.
        const float threshold = float(cv::sum(sum.rowRange(1, 255))[0] * 0.0005);
        // first moves up to the lowest level above the threshold and stops at 254. last moves down
        // to the highest such level and never passes first.
        int first = 1, last = 254;
        while (first < 254 && sum.at<float>(first) <= threshold)
            ++first;
        while (last > first && sum.at<float>(last) <= threshold)
            --last;
        cv::Mat lut(1, 256, CV_8U);
        for (int i = 0; i < 256; ++i)
            lut.at<uchar>(i) = cv::saturate_cast<uchar>((i - (first - 1)) * 255.0 / (last - first + 2));
        // The same table stretches all three planes.
        for (int c = 0; c < 3; ++c)
            cv::LUT(planes[c], lut, out[c]);
        benchmark::DoNotOptimize(out[2].data);
    }
    CountPixels(state);
}
BENCHMARK(BM_AutoLevels_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Colorize(benchmark::State& state)
{
    TKIVLayer layer = BenchLayer(4);
    for (auto _ : state) {
        // Colorize runs in place, so each round colours the previous round's result.
        layer.Colorize({35, 30, 5}, Whole);
        benchmark::DoNotOptimize(layer.FRed->FPixels.Data());
    }
    CountPixels(state);
}
BENCHMARK(BM_Colorize)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Colorize_OpenCV(benchmark::State& state)
{
    const cv::Mat source = Interleaved(BenchLayer(4));
    cv::Mat hls, out;
    std::vector<cv::Mat> parts;
    for (auto _ : state) {
        cv::cvtColor(source, hls, cv::COLOR_BGR2HLS);
        cv::split(hls, parts);
        // In 8-bit HLS, OpenCV stores hue as 0..180, so 35 degrees becomes 35 / 2 = 17 by integer
        // division.
        parts[0].setTo(35 / 2);
        // Lightness shifts by 5 % of 255 (12.75). The conversion saturates, so values near 255
        // stop at 255.
        parts[1].convertTo(parts[1], -1, 1, 5 * 2.55);
        // A saturation of 30 % is scaled onto 0..255.
        parts[2].setTo(cvRound(30 * 2.55));
        cv::merge(parts, hls);
        cv::cvtColor(hls, out, cv::COLOR_HLS2BGR);
        benchmark::DoNotOptimize(out.data);
    }
    CountPixels(state);
}
BENCHMARK(BM_Colorize_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_HueSaturationApply(benchmark::State& state)
{
    TKIVLayer layer = BenchLayer(7);
    THueSaturation hs;
    hs.SetEntry(0, 0, 30, 0);
    for (auto _ : state) {
        hs.Apply(*layer.FRed, *layer.FGreen, *layer.FBlue, BenchWidth, BenchHeight);
        benchmark::DoNotOptimize(layer.FRed->FPixels.Data());
    }
    CountPixels(state);
}
BENCHMARK(BM_HueSaturationApply)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_HueSaturationApply_OpenCV(benchmark::State& state)
{
    const cv::Mat source = Interleaved(BenchLayer(7));
    cv::Mat lut(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        lut.at<uchar>(i) = cv::saturate_cast<uchar>(i * 1.3);
    cv::Mat hls, out;
    std::vector<cv::Mat> parts;
    for (auto _ : state) {
        // The _FULL conversions keep hue on 0..255, and only the saturation plane passes through
        // the table.
        cv::cvtColor(source, hls, cv::COLOR_BGR2HLS_FULL);
        cv::split(hls, parts);
        cv::LUT(parts[2], lut, parts[2]);
        cv::merge(parts, hls);
        cv::cvtColor(hls, out, cv::COLOR_HLS2BGR_FULL);
        benchmark::DoNotOptimize(out.data);
    }
    CountPixels(state);
}
BENCHMARK(BM_HueSaturationApply_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_UnsharpMask(benchmark::State& state)
{
    TKIVLayer layer = BenchLayer(10);
    for (auto _ : state) {
        layer.UnsharpMask({2, 0.8, 0}, Whole, 1);
        benchmark::DoNotOptimize(layer.FRed->FPixels.Data());
    }
    CountPixels(state);
}
BENCHMARK(BM_UnsharpMask)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_UnsharpMask_OpenCV(benchmark::State& state)
{
    const cv::Mat source = Interleaved(BenchLayer(10));
    cv::Mat blurred, out;
    for (auto _ : state) {
        // An empty size lets OpenCV derive the kernel size from the sigma of 2.
        cv::GaussianBlur(source, blurred, cv::Size(), 2);
        // Weights of 1.8 and -0.8 give source + 0.8 × (source − blur). For example, 100 with a
        // blur of 90 becomes 180 − 72 = 108.
        cv::addWeighted(source, 1.8, blurred, -0.8, 0, out);
        benchmark::DoNotOptimize(out.data);
    }
    CountPixels(state);
}
BENCHMARK(BM_UnsharpMask_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only the per-pixel step, from a kept blur: what a preview re-runs when the amount moves.
static void BM_UnsharpMaskFromCache(benchmark::State& state)
{
    TKIVLayer layer = BenchLayer(10);
    // The kept blur comes from another generated layer, so the timing covers only the per-pixel
    // combination.
    TKIVLayer cache = BenchLayer(13);
    for (auto _ : state) {
        layer.UnsharpMaskFromCache(cache, {2, 0.8, 4}, Whole);
        benchmark::DoNotOptimize(layer.FRed->FPixels.Data());
    }
    CountPixels(state);
}
BENCHMARK(BM_UnsharpMaskFromCache)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_UnsharpMaskFromCache_OpenCV(benchmark::State& state)
{
    const cv::Mat source = Interleaved(BenchLayer(10));
    const cv::Mat cache = Interleaved(BenchLayer(13));
    cv::Mat out;
    for (auto _ : state) {
        // The blur is not recomputed here: only the weighted sum against the kept layer is timed.
        cv::addWeighted(source, 1.8, cache, -0.8, 0, out);
        benchmark::DoNotOptimize(out.data);
    }
    CountPixels(state);
}
BENCHMARK(BM_UnsharpMaskFromCache_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
