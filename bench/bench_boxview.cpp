// The editors' box view of a 24-megapixel layer into a full-HD canvas at 100 %, 67 % and 25 % (exact
// block averages below 100 %), beside OpenCV's area resize of the same region widened to BGRA.
#include "bench_support.h"

#include "editors/frame/BoxRenderer.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

namespace
{

constexpr int32_t ViewWidth = 1920;
constexpr int32_t ViewHeight = 1080;

struct TBoxInput {
    TKIVLayer Layer{BenchWidth, BenchHeight};
    cv::Mat Interleaved;
};

TBoxInput& Input()
{
    static TBoxInput input = [] {
        TBoxInput in;
        *in.Layer.FRed = BenchPlane(1);
        *in.Layer.FGreen = BenchPlane(2);
        *in.Layer.FBlue = BenchPlane(3);
        cv::merge(
            std::vector<cv::Mat>{AsMat(*in.Layer.FBlue), AsMat(*in.Layer.FGreen), AsMat(*in.Layer.FRed)},
            in.Interleaved);
        return in;
    }();
    return input;
}

TPoint Origin(int32_t Zoom)
{
    const int32_t shownWidth = BenchWidth * Zoom / 100, shownHeight = BenchHeight * Zoom / 100;
    return {std::min(0, (ViewWidth - shownWidth) / 2), std::min(0, (ViewHeight - shownHeight) / 2)};
}

} // namespace

static void BM_RenderBoxView(benchmark::State& State)
{
    const int32_t zoom = int32_t(State.range(0));
    const TKIVLayer& layer = Input().Layer;
    QImage view(ViewWidth, ViewHeight, QImage::Format_RGB32);
    TBoxViewParams params;
    params.Zoom = zoom;
    params.Origin = Origin(zoom);
    params.UseCMS = false;
    for (auto _ : State) {
        RenderBoxView(view, {0, 0, ViewWidth, ViewHeight}, layer, params);
        benchmark::DoNotOptimize(view.constBits());
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * ViewWidth * ViewHeight);
}
BENCHMARK(BM_RenderBoxView)->Arg(100)->Arg(67)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_RenderBoxView_OpenCV(benchmark::State& State)
{
    const int32_t zoom = int32_t(State.range(0));
    const cv::Mat& source = Input().Interleaved;
    const TPoint origin = Origin(zoom);
    const int32_t viewWidth = std::min(ViewWidth, BenchWidth * zoom / 100);
    const int32_t viewHeight = std::min(ViewHeight, BenchHeight * zoom / 100);
    const cv::Rect region(-origin.X * 100 / zoom, -origin.Y * 100 / zoom, viewWidth * 100 / zoom,
                          viewHeight * 100 / zoom);
    cv::Mat scaled, view;
    for (auto _ : State) {
        cv::resize(source(region), scaled, cv::Size(viewWidth, viewHeight), 0, 0,
                   zoom >= 100 ? cv::INTER_NEAREST : cv::INTER_AREA);
        cv::cvtColor(scaled, view, cv::COLOR_BGR2BGRA);
        benchmark::DoNotOptimize(view.data);
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * ViewWidth * ViewHeight);
}
BENCHMARK(BM_RenderBoxView_OpenCV)->Arg(100)->Arg(67)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();
