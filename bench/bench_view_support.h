// What the view benchmarks share: the full-HD view scrolled into the middle of a benchmark picture, and
// OpenCV's counterpart of a repaint, the same region scaled to the view (nearest at 100 %, area
// averaging below) and widened to BGRA.
#pragma once

#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>

inline constexpr int32_t ViewWidth = 1920;
inline constexpr int32_t ViewHeight = 1080;

// The view's origin at Zoom, centred on the picture as far as the picture reaches.
inline TPoint ViewOrigin(int32_t Zoom)
{
    const int32_t shownWidth = BenchWidth * Zoom / 100, shownHeight = BenchHeight * Zoom / 100;
    return {std::min(0, (ViewWidth - shownWidth) / 2), std::min(0, (ViewHeight - shownHeight) / 2)};
}

// Times OpenCV repainting the view from Source (the picture as one B, G, R image) at State's zoom.
inline void ScaleViewOpenCV(benchmark::State& State, const cv::Mat& Source)
{
    const int32_t zoom = int32_t(State.range(0));
    const TPoint origin = ViewOrigin(zoom);
    const int32_t viewWidth = std::min(ViewWidth, BenchWidth * zoom / 100);
    const int32_t viewHeight = std::min(ViewHeight, BenchHeight * zoom / 100);
    const cv::Rect region(-origin.X * 100 / zoom, -origin.Y * 100 / zoom, viewWidth * 100 / zoom,
                          viewHeight * 100 / zoom);
    cv::Mat scaled, view;
    for (auto _ : State) {
        cv::resize(Source(region), scaled, cv::Size(viewWidth, viewHeight), 0, 0,
                   zoom >= 100 ? cv::INTER_NEAREST : cv::INTER_AREA);
        cv::cvtColor(scaled, view, cv::COLOR_BGR2BGRA);
        benchmark::DoNotOptimize(view.data);
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * ViewWidth * ViewHeight);
}
