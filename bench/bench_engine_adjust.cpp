// The adjustment commands on a 24-megapixel document: one live preview update of each cached dialog
// (the 1920 x 1080 view at the fitted zoom, after a change of a later stage), and each command applied
// to the whole document beside its OpenCV counterpart.
#include "bench_support.h"
#include "engine/core.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace
{

// The view's zoom that fits 6000 x 4000 into 1920 x 1080, in percent.
constexpr int32_t FittedZoom = 27;
constexpr double FittedScale = FittedZoom / 100.0;

std::unique_ptr<TMyFilter> BenchDocument()
{
    // The same plane arguments as the other documents, so the engine benchmarks and their OpenCV
    // counterparts start from the same pixels.
    const TChannel r = BenchPlane(1), g = BenchPlane(2), b = BenchPlane(3);
    return std::make_unique<TMyFilter>(r.FPixels.Data(), g.FPixels.Data(), b.FPixels.Data(), BenchWidth,
                                       BenchHeight);
}

// A document whose preview of the fitted view is built and backed up, as a dialog finds it open.
std::unique_ptr<TMyFilter> PreviewingDocument()
{
    auto engine = BenchDocument();
    engine->CreatePreviewLayer(FittedZoom, {0, 0}, {0, 0, 1920, 1080});
    // The untouched preview is kept so that each iteration's RestoreBackup can start again from
    // it.
    engine->BackupLayer(lkPreview);
    return engine;
}

void CountDocument(benchmark::State& State)
{
    // Items are document pixels per iteration, so every whole-document rate is in pixels per
    // second whatever the filter.
    State.SetItemsProcessed(State.iterations() * int64_t(BenchWidth) * BenchHeight);
}

// One parameter set shared by the preview and whole-document shadow/highlight benchmarks; the
// previews copy it and vary single fields.
const TShadowHighlightParams ShadowHighlight{
    20, {0.5, 0.2, 60, {10, 105, 105, 200}}, {0.3, 1.11, 60, {55, 155, 155, 255}}};

cv::Mat DocumentMat(const TMyFilter& Engine)
{
    // The working layer interleaved, so the OpenCV counterpart filters the same pixels as the
    // engine.
    return Interleaved(*Engine.FWorking);
}

} // namespace

// ---- One preview update each ----------------------------------------------------------------------

static void BM_PreviewMedian(benchmark::State& state)
{
    auto engine = PreviewingDocument();
    for (auto _ : state) {
        // Without the restore each pass would filter the previous pass's output, and the cost
        // could drift as the picture changed.
        engine->RestoreBackup();
        engine->ApplyMedian({Round(3 * FittedScale), 10}, lkPreview);
        benchmark::DoNotOptimize(engine->FPreview->FRed->FPixels.Data());
    }
}
BENCHMARK(BM_PreviewMedian)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_PreviewSoftBlur(benchmark::State& state)
{
    auto engine = PreviewingDocument();
    // The proxy is built and backed up once, then restored on every iteration together with the
    // preview.
    engine->CreateProxy();
    engine->BackupProxy();
    // Built before the loop and reported after it, so the process CPU covers the whole run and can
    // be set beside the real time.
    const TProcessCpu cpu;
    for (auto _ : state) {
        engine->RestoreBackup();
        engine->RestoreProxy();
        engine->PreviewSoftBlur({20, 0, 30, 0.4, 0}, FittedScale);
        benchmark::DoNotOptimize(engine->FPreview->FRed->FPixels.Data());
    }
    cpu.Report(state);
}
BENCHMARK(BM_PreviewSoftBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

// The amount moved: the kept blur serves it.
static void BM_PreviewUnsharpMask(benchmark::State& state)
{
    auto engine = PreviewingDocument();
    engine->CreateUnsharpBuffers();
    // The first call, with true, builds the blur that the timed calls, with false, reuse.
    engine->PreviewUnsharpMask({2, 0.8, 0}, true, FittedScale);
    double amount = 0.8;
    for (auto _ : state) {
        engine->RestoreBackup();
        // Amount goes 0.9, 1.0 and so on in steps of 0.1, back to 0.8 once it passes 2, so every
        // call sees a new value.
        amount = amount > 2 ? 0.8 : amount + 0.1;
        engine->PreviewUnsharpMask({2, amount, 0}, false, FittedScale);
        benchmark::DoNotOptimize(engine->FPreview->FRed->FPixels.Data());
    }
}
BENCHMARK(BM_PreviewUnsharpMask)->Unit(benchmark::kMillisecond)->UseRealTime();

// The radius moved, on the full-HD view at 100 %: the blur is made anew.
static void BM_PreviewUnsharpMaskRadius(benchmark::State& state)
{
    auto engine = BenchDocument();
    engine->CreatePreviewLayer(100, {-1000, -1000}, {0, 0, 1920, 1080});
    engine->BackupLayer(lkPreview);
    engine->CreateUnsharpBuffers();
    double radius = 1;
    const TProcessCpu cpu;
    for (auto _ : state) {
        engine->RestoreBackup();
        // Radius cycles 1.5, 2, 2.5, 3, then 1, because 3 > 2.5 resets it; each call passes true,
        // so the blur is rebuilt every time.
        radius = radius > 2.5 ? 1 : radius + 0.5;
        engine->PreviewUnsharpMask({radius, 1.0, 0}, true, 1.0);
        benchmark::DoNotOptimize(engine->FPreview->FRed->FPixels.Data());
    }
    cpu.Report(state);
}
BENCHMARK(BM_PreviewUnsharpMaskRadius)->Unit(benchmark::kMillisecond)->UseRealTime();

// The highlight range moved: the kept stages are recombined.
static void BM_PreviewShadowHighlight(benchmark::State& state)
{
    auto engine = PreviewingDocument();
    engine->CreateShadowHighlightBuffers();
    // All five stage flags are set on the first call, so every stage exists before the timed calls
    // ask only for the last one.
    engine->PreviewShadowHighlight(ShadowHighlight, FittedScale, {true, true, true, true, true});
    TShadowHighlightParams params = ShadowHighlight;
    const TProcessCpu cpu;
    for (auto _ : state) {
        engine->RestoreBackup();
        // T2 and T3 move together by 5 and wrap to 100 once T2 passes 200, so the range changes on
        // every iteration.
        params.Highlight.Tones.T2 = params.Highlight.Tones.T3 =
            params.Highlight.Tones.T2 > 200 ? 100 : params.Highlight.Tones.T2 + 5;
        engine->PreviewShadowHighlight(params, FittedScale, {false, false, false, false, true});
        benchmark::DoNotOptimize(engine->FPreview->FRed->FPixels.Data());
    }
    cpu.Report(state);
}
BENCHMARK(BM_PreviewShadowHighlight)->Unit(benchmark::kMillisecond)->UseRealTime();

// The shadow detail moved, the highlights off as the dialog opens: the shadow pass is made anew.
static void BM_PreviewShadowDetail(benchmark::State& state)
{
    auto engine = PreviewingDocument();
    engine->CreateShadowHighlightBuffers();
    TShadowHighlightParams params = ShadowHighlight;
    // With the highlight amount at 0 only the shadow side does work, as when the dialog opens.
    params.Highlight.Amount = 0;
    engine->PreviewShadowHighlight(params, FittedScale, {true, true, true, true, true});
    const TProcessCpu cpu;
    for (auto _ : state) {
        engine->RestoreBackup();
        // Radius alternates between 60 and 80, and the first two flags make the shadow stages be
        // computed anew.
        params.Shadow.Radius = params.Shadow.Radius == 60 ? 80 : 60;
        engine->PreviewShadowHighlight(params, FittedScale, {true, true, false, false, false});
        benchmark::DoNotOptimize(engine->FPreview->FRed->FPixels.Data());
    }
    cpu.Report(state);
}
BENCHMARK(BM_PreviewShadowDetail)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_PreviewSepia(benchmark::State& state)
{
    auto engine = PreviewingDocument();
    int32_t hue = 30;
    for (auto _ : state) {
        engine->RestoreBackup();
        // Hue steps by 7 modulo 360 (37, 44, ...), so no two neighbouring calls repeat a value.
        hue = (hue + 7) % 360;
        engine->ApplySepia({hue, 25, 0}, lkPreview);
        benchmark::DoNotOptimize(engine->FPreview->FRed->FPixels.Data());
    }
}
BENCHMARK(BM_PreviewSepia)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Applied to the whole document, beside OpenCV -------------------------------------------------

static void BM_ApplyMedian(benchmark::State& state)
{
    auto engine = BenchDocument();
    for (auto _ : state)
        engine->ApplyMedian({3, 0}, lkWorking);
    CountDocument(state);
}
BENCHMARK(BM_ApplyMedian)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ApplyMedian_OpenCV(benchmark::State& state)
{
    const cv::Mat source = DocumentMat(*BenchDocument());
    cv::Mat out;
    for (auto _ : state) {
        // Aperture 7 is the 2 x 3 + 1 window of the engine's radius 3.
        cv::medianBlur(source, out, 7);
        benchmark::DoNotOptimize(out.data);
    }
    CountDocument(state);
}
BENCHMARK(BM_ApplyMedian_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ApplySoftBlur(benchmark::State& state)
{
    auto engine = BenchDocument();
    const TProcessCpu cpu;
    for (auto _ : state)
        engine->ApplySoftBlur({20, 0, 3.0, 0.4, 0});
    CountDocument(state);
    cpu.Report(state);
}
BENCHMARK(BM_ApplySoftBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ApplySoftBlur_OpenCV(benchmark::State& state)
{
    const cv::Mat source = DocumentMat(*BenchDocument());
    cv::Mat out;
    const TProcessCpu cpu;
    for (auto _ : state) {
        // An empty Size lets OpenCV derive the kernel from sigma 3.0, the same figure the soft
        // blur is given.
        cv::GaussianBlur(source, out, cv::Size(), 3.0);
        benchmark::DoNotOptimize(out.data);
    }
    CountDocument(state);
    cpu.Report(state);
}
BENCHMARK(BM_ApplySoftBlur_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ApplyUnsharpMask(benchmark::State& state)
{
    auto engine = BenchDocument();
    const TProcessCpu cpu;
    for (auto _ : state)
        engine->ApplyUnsharpMask({2, 0.8, 0}, lkWorking, 1.0);
    cpu.Report(state);
    CountDocument(state);
}
BENCHMARK(BM_ApplyUnsharpMask)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ApplyUnsharpMask_OpenCV(benchmark::State& state)
{
    const cv::Mat source = DocumentMat(*BenchDocument());
    cv::Mat blurred, out;
    const TProcessCpu cpu;
    for (auto _ : state) {
        cv::GaussianBlur(source, blurred, cv::Size(), 2);
        // 1.8 x source - 0.8 x blur equals source + 0.8 x (source - blur), the amount 0.8 at
        // radius 2 passed to the engine.
        cv::addWeighted(source, 1.8, blurred, -0.8, 0, out);
        benchmark::DoNotOptimize(out.data);
    }
    cpu.Report(state);
    CountDocument(state);
}
BENCHMARK(BM_ApplyUnsharpMask_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ApplySepia(benchmark::State& state)
{
    auto engine = BenchDocument();
    for (auto _ : state)
        engine->ApplySepia({30, 25, 0}, lkWorking);
    CountDocument(state);
}
BENCHMARK(BM_ApplySepia)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ApplySepia_OpenCV(benchmark::State& state)
{
    const cv::Mat source = DocumentMat(*BenchDocument());
    // Each output channel is a weighted sum of the three input channels, one matrix row per output
    // channel.
    const cv::Matx33f sepia(0.131f, 0.534f, 0.272f, 0.168f, 0.686f, 0.349f, 0.189f, 0.769f, 0.393f);
    cv::Mat out;
    for (auto _ : state) {
        cv::transform(source, out, sepia);
        benchmark::DoNotOptimize(out.data);
    }
    CountDocument(state);
}
BENCHMARK(BM_ApplySepia_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ApplyShadowHighlight(benchmark::State& state)
{
    auto engine = BenchDocument();
    const TProcessCpu cpu;
    for (auto _ : state)
        engine->ApplyShadowHighlight(ShadowHighlight, 1.0, lkWorking);
    CountDocument(state);
    cpu.Report(state);
}
BENCHMARK(BM_ApplyShadowHighlight)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Automatic corrections, beside a per-channel stretch ------------------------------------------

static void BM_AutoColor(benchmark::State& state)
{
    auto engine = BenchDocument();
    for (auto _ : state)
        engine->AutoColor(true, true, 0.5, 0.5);
    CountDocument(state);
}
BENCHMARK(BM_AutoColor)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_AutoLevel(benchmark::State& state)
{
    auto engine = BenchDocument();
    for (auto _ : state)
        engine->AutoLevel();
    CountDocument(state);
}
BENCHMARK(BM_AutoLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_AutoBalance(benchmark::State& state)
{
    auto engine = BenchDocument();
    for (auto _ : state)
        engine->AutoBalance(5, 5);
    CountDocument(state);
}
BENCHMARK(BM_AutoBalance)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_AutoLevel_OpenCV(benchmark::State& state)
{
    // The same plane arguments as BenchDocument, so the stretch sees the engine's pixels.
    const TChannel r = BenchPlane(1), g = BenchPlane(2), b = BenchPlane(3);
    // Cloned so the Mats own storage that normalize can overwrite in place; after the first pass
    // every plane already spans 0 to 255, yet each pass still scans the whole plane.
    std::vector<cv::Mat> planes = {AsMat(r).clone(), AsMat(g).clone(), AsMat(b).clone()};
    for (auto _ : state) {
        for (cv::Mat& plane : planes)
            cv::normalize(plane, plane, 0, 255, cv::NORM_MINMAX);
        benchmark::DoNotOptimize(planes[0].data);
    }
    CountDocument(state);
}
BENCHMARK(BM_AutoLevel_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
