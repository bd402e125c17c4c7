// The display transform as a repaint applies it: a full-HD 32-bit view, one call per row, in place,
// beside OpenCV's per-pixel channel swap as a rough floor for touching every pixel.
#include "files/myCMS.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <random>

namespace
{

constexpr int32_t ViewWidth = 1920;
constexpr int32_t ViewHeight = 1080;

cv::Mat ViewPixels()
{
    cv::Mat view(ViewHeight, ViewWidth, CV_8UC4);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int32_t y = 0; y < ViewHeight; ++y) {
        Byte* row = view.ptr<Byte>(y);
        for (int32_t x = 0; x < ViewWidth * 4; ++x)
            row[x] = (x % 4 == 3) ? 255 : Byte(((x / 4) ^ y) % 200 + byte(rng) % 40);
    }
    return view;
}

} // namespace

// Built-in sRGB to itself changes no colour, so the display table skips the rows altogether.
static void BM_CmsDoTransform(benchmark::State& state)
{
    TmyCMS cms; // empty paths: built-in sRGB to built-in sRGB
    cv::Mat view = ViewPixels();
    for (auto _ : state) {
        for (int32_t y = 0; y < ViewHeight; ++y) {
            Byte* row = view.ptr<Byte>(y);
            cms.DoTransform(row, row, ViewWidth);
        }
        benchmark::DoNotOptimize(view.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ViewWidth * ViewHeight);
}
BENCHMARK(BM_CmsDoTransform)->Unit(benchmark::kMillisecond);

static void BM_CmsDoTransform_OpenCV(benchmark::State& state)
{
    cv::Mat view = ViewPixels();
    cv::Mat swapped(ViewHeight, ViewWidth, CV_8UC4);
    for (auto _ : state) {
        cv::cvtColor(view, swapped, cv::COLOR_BGRA2RGBA);
        cv::cvtColor(swapped, view, cv::COLOR_RGBA2BGRA);
        benchmark::DoNotOptimize(view.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ViewWidth * ViewHeight);
}
BENCHMARK(BM_CmsDoTransform_OpenCV)->Unit(benchmark::kMillisecond);

// A transform that changes colours, through the display table: one lookup per pixel.
static void BM_CmsDoTransform_AdobeRGB(benchmark::State& state)
{
    TmyCMS cms;
    TICCProfileProperties props;
    cms.GetProperties(props);
    props.MonitorICC = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
    cms.SetProperties(props);
    cv::Mat view = ViewPixels();
    for (auto _ : state) {
        for (int32_t y = 0; y < ViewHeight; ++y) {
            Byte* row = view.ptr<Byte>(y);
            cms.DoTransform(row, row, ViewWidth);
        }
        benchmark::DoNotOptimize(view.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ViewWidth * ViewHeight);
}
BENCHMARK(BM_CmsDoTransform_AdobeRGB)->Unit(benchmark::kMillisecond);
