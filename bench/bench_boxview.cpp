// The editors' box view of a 24-megapixel layer into a full-HD canvas at 100 %, 67 % and 25 % (exact
// block averages below 100 %), beside OpenCV's area resize of the same region widened to BGRA.
#include "bench_view_support.h"

#include "editors/frame/BoxRenderer.h"

#include <QImage>
#include <benchmark/benchmark.h>

namespace
{

// Holds the layer the editor renders from and the same three planes interleaved for OpenCV, so
// both benchmarks scale identical pixels.
struct TBoxInput {
    TKIVLayer Layer{BenchWidth, BenchHeight};
    cv::Mat Interleaved;
};

TBoxInput& Input()
{
    // Built once on the first call and shared by both benchmarks; that call comes before any timed
    // loop, so building the planes is never measured.
    static TBoxInput input = [] {
        TBoxInput in;
        *in.Layer.FRed = BenchPlane(1);
        *in.Layer.FGreen = BenchPlane(2);
        *in.Layer.FBlue = BenchPlane(3);
        // Blue, green, red is the channel order OpenCV expects in an interleaved colour Mat.
        cv::merge(
            std::vector<cv::Mat>{AsMat(*in.Layer.FBlue), AsMat(*in.Layer.FGreen), AsMat(*in.Layer.FRed)},
            in.Interleaved);
        return in;
    }();
    return input;
}

} // namespace

static void BM_RenderBoxView(benchmark::State& State)
{
    // The zoom in percent from the benchmark's Arg: 100, 67 or 25.
    const int32_t zoom = int32_t(State.range(0));
    const TKIVLayer& layer = Input().Layer;
    QImage view(ViewWidth, ViewHeight, QImage::Format_RGB32);
    TBoxViewParams params;
    params.Zoom = zoom;
    params.Origin = ViewOrigin(zoom);
    params.UseCMS = false;
    // The same view image is rendered into on every iteration, so only the rendering is timed, not
    // the allocation.
    for (auto _ : State) {
        RenderBoxView(view, {0, 0, ViewWidth, ViewHeight}, layer, params);
        benchmark::DoNotOptimize(view.constBits());
    }
    // Counted in view pixels, not layer pixels, so the rate stays comparable across the three
    // zooms.
    State.SetItemsProcessed(int64_t(State.iterations()) * ViewWidth * ViewHeight);
}
// Real time is wall-clock time, so rendering spread over several threads is not undercounted.
BENCHMARK(BM_RenderBoxView)->Arg(100)->Arg(67)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_RenderBoxView_OpenCV(benchmark::State& State)
{
    ScaleViewOpenCV(State, Input().Interleaved);
}
BENCHMARK(BM_RenderBoxView_OpenCV)->Arg(100)->Arg(67)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();
