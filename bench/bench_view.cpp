// Repainting a full-HD view of a 24-megapixel document at 100 %, 67 % (4-point) and 25 % (8-point),
// without and with a display transform (equal profiles, and sRGB to Adobe RGB), beside OpenCV resizing the
// same region and widening it to BGRA.
#include "bench_view_support.h"

#include "engine/core.h"
#include "files/myCMS.h"
#include "image/common.h"

#include <QImage>
#include <benchmark/benchmark.h>

namespace
{

struct TViewDocument {
    std::unique_ptr<TMyFilter> Engine;
    cv::Mat Interleaved; // the same pixels as one B, G, R image
};

TViewDocument& Document()
{
    static TViewDocument document = [] {
        const TChannel r = BenchPlane(1), g = BenchPlane(2), b = BenchPlane(3);
        TViewDocument d;
        d.Engine = std::make_unique<TMyFilter>(r.FPixels.Data(), g.FPixels.Data(), b.FPixels.Data(),
                                               BenchWidth, BenchHeight);
        cv::merge(std::vector<cv::Mat>{AsMat(b), AsMat(g), AsMat(r)}, d.Interleaved);
        return d;
    }();
    return document;
}

// Monitor: none, "" for the built-in sRGB profile (a transform that changes no colour), or a file.
void PaintView(benchmark::State& State, const char* Monitor)
{
    const int32_t zoom = int32_t(State.range(0));
    TMyFilter& engine = *Document().Engine;
    TmyCMS cms;
    TICCProfileProperties props;
    cms.GetProperties(props);
    props.MonitorICC = Monitor ? Monitor : "";
    cms.SetProperties(props);
    CMSEngine = &cms;
    const bool useCMS = Monitor != nullptr;
    QImage view(ViewWidth, ViewHeight, QImage::Format_RGB32);
    const TPoint origin = ViewOrigin(zoom);
    for (auto _ : State) {
        engine.PaintDocument(view, nullptr, zoom, origin, {0, 0, ViewWidth, ViewHeight}, false, true,
                             vmWorking, useCMS);
        benchmark::DoNotOptimize(view.constBits());
    }
    CMSEngine = nullptr;
    State.SetItemsProcessed(int64_t(State.iterations()) * ViewWidth * ViewHeight);
}

} // namespace

static void BM_PaintDocument(benchmark::State& State)
{
    PaintView(State, nullptr);
}
BENCHMARK(BM_PaintDocument)->Arg(100)->Arg(67)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_PaintDocumentCMS_sRGB(benchmark::State& State)
{
    PaintView(State, "");
}
BENCHMARK(BM_PaintDocumentCMS_sRGB)->Arg(100)->Arg(67)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_PaintDocumentCMS_AdobeRGB(benchmark::State& State)
{
    PaintView(State, "/usr/share/color/icc/colord/AdobeRGB1998.icc");
}
BENCHMARK(BM_PaintDocumentCMS_AdobeRGB)
    ->Arg(100)
    ->Arg(67)
    ->Arg(25)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same region scaled to the same view size (nearest at 100 %, area averaging below), then BGRA.
static void BM_PaintDocument_OpenCV(benchmark::State& State)
{
    ScaleViewOpenCV(State, Document().Interleaved);
}
BENCHMARK(BM_PaintDocument_OpenCV)->Arg(100)->Arg(67)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();

// The drag preview of the current layer moved, turned and scaled, over the full-HD view.
static void BM_PaintTransformed(benchmark::State& State)
{
    const int32_t zoom = int32_t(State.range(0));
    TMyFilter& engine = *Document().Engine;
    QImage view(ViewWidth, ViewHeight, QImage::Format_RGB32);
    const TPoint origin = ViewOrigin(zoom);
    for (auto _ : State) {
        engine.PaintTransformed(view, 30, -12, 0.2, 1.3, 0.9, zoom, origin, {0, 0, ViewWidth, ViewHeight}, 0,
                                vmWorking);
        benchmark::DoNotOptimize(view.constBits());
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * ViewWidth * ViewHeight);
}
BENCHMARK(BM_PaintTransformed)->Arg(100)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();
