// The jacket editor's heavy steps at full size: the merge on OK, the applied free transform, and what
// runs per mouse move (the hue preview over a full-HD view, the transform preview, an eraser stamp).
#include "bench_support.h"
#include "bench_window.h"
#include "editors/FrmAddJacket.h"
#include "image/JacketOps.h"
#include "image/kivSelect.h"

#include <QApplication>
#include <QToolButton>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <numbers>

namespace
{

TKIVLayer BenchJacket(int32_t Width, int32_t Height, uint32_t Seed)
{
    TKIVLayer jacket(Width, Height);
    TKIVLayer source = BenchLayer(Seed);
    jacket.CopyFrom(source);
    jacket.CreateAlpha();
    const TChannel mask = BenchMask(Seed + 3);
    for (int32_t y = 0; y < std::min(Height, mask.FHeight); ++y)
        std::copy_n(mask.Row(y), std::min(Width, mask.FWidth), jacket.FAlpha->Row(y));
    return jacket;
}

// The jacket's corners turned by Degrees and scaled by Scale about its middle.
std::array<TPoint, 4> TurnedCorners(const TKIVLayer& Jacket, double Degrees, double Scale)
{
    const double t = Degrees * std::numbers::pi / 180, c = std::cos(t) * Scale, s = std::sin(t) * Scale;
    const double cx = Jacket.FWidth / 2.0, cy = Jacket.FHeight / 2.0;
    std::array<TPoint, 4> corners = LayerContentCorners(Jacket);
    for (TPoint& p : corners) {
        const double dx = p.X - cx, dy = p.Y - cy;
        p = {Round(cx + c * dx - s * dy), Round(cy + s * dx + c * dy)};
    }
    return corners;
}

cv::Mat InterleavedRgba(const TKIVLayer& Layer)
{
    cv::Mat planes[4] = {AsMat(*Layer.FBlue), AsMat(*Layer.FGreen), AsMat(*Layer.FRed), AsMat(*Layer.FAlpha)};
    cv::Mat merged;
    cv::merge(planes, 4, merged);
    return merged;
}

} // namespace

static void BM_MergeJacket(benchmark::State& state)
{
    TKIVLayer working = BenchLayer(1);
    working.CreateAlpha();
    working.FillAlphaOpaque();
    const TKIVLayer jacket = BenchJacket(BenchWidth, BenchHeight, 5);
    for (auto _ : state) {
        working.CompositeOver(working, jacket, {0, 0, BenchWidth, BenchHeight});
        benchmark::DoNotOptimize(working.FRed->FPixels.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_MergeJacket)->Unit(benchmark::kMillisecond)->UseRealTime();

// The jacket's colours weighed by its alpha over the portrait's, plane by plane.
static void BM_MergeJacket_OpenCV(benchmark::State& state)
{
    const TKIVLayer working = BenchLayer(1);
    const TKIVLayer jacket = BenchJacket(BenchWidth, BenchHeight, 5);
    cv::Mat overWeight, underWeight, result;
    AsMat(*jacket.FAlpha).convertTo(overWeight, CV_32F, 1.0 / 255);
    cv::subtract(1.0, overWeight, underWeight);
    const std::pair<const TChannel*, const TChannel*> colours[] = {
        {working.FRed.get(), jacket.FRed.get()},
        {working.FGreen.get(), jacket.FGreen.get()},
        {working.FBlue.get(), jacket.FBlue.get()}};
    for (auto _ : state) {
        for (const auto& [u, o] : colours)
            cv::blendLinear(AsMat(*o), AsMat(*u), overWeight, underWeight, result);
        benchmark::DoNotOptimize(result.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_MergeJacket_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_JacketApplyTransform(benchmark::State& state)
{
    const TKIVLayer jacket = BenchJacket(6000, 4500, 7);
    const auto corners = TurnedCorners(jacket, 10, 1.1);
    TProcessCpu cpu;
    for (auto _ : state) {
        TKIVLayer turned = TransformLayer(jacket, corners);
        benchmark::DoNotOptimize(turned.FRed->FPixels.Data());
    }
    cpu.Report(state);
}
BENCHMARK(BM_JacketApplyTransform)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same turn and scale of the same RGBA picture, bilinear, into the same bounding box.
static void BM_JacketApplyTransform_OpenCV(benchmark::State& state)
{
    const TKIVLayer jacket = BenchJacket(6000, 4500, 7);
    const cv::Mat source = InterleavedRgba(jacket);
    const auto corners = TurnedCorners(jacket, 10, 1.1);
    int32_t minX = corners[0].X, maxX = minX, minY = corners[0].Y, maxY = minY;
    for (const TPoint& p : corners) {
        minX = std::min(minX, p.X);
        maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    }
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(3000, 2250), -10, 1.1);
    m.at<double>(0, 2) -= minX;
    m.at<double>(1, 2) -= minY;
    cv::Mat result;
    TProcessCpu cpu;
    for (auto _ : state) {
        cv::warpAffine(source, result, m, cv::Size(maxX - minX, maxY - minY), cv::INTER_LINEAR,
                       cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255, 0));
        benchmark::DoNotOptimize(result.data);
    }
    cpu.Report(state);
}
BENCHMARK(BM_JacketApplyTransform_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

// One preview of a hue shift over a full-HD view, weighed by the jacket's cover.
static void BM_JacketHuePreview(benchmark::State& state)
{
    TKIVLayer base(1920, 1080), preview(1920, 1080);
    const TKIVLayer source = BenchLayer(3);
    base.CopyFrom(source);
    TKIVSelect cover(1920, 1080, false);
    const TChannel mask = BenchMask(4);
    for (int32_t y = 0; y < 1080; ++y)
        std::copy_n(mask.Row(y), 1920, cover.FCoverage->Row(y));
    cover.FActive = true;
    preview.SetSelection(&cover);
    for (auto _ : state) {
        preview.CopyFrom(base);
        preview.ShiftHSL({40, 20, -10}, true);
        benchmark::DoNotOptimize(preview.FRed->FPixels.Data());
    }
}
BENCHMARK(BM_JacketHuePreview)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same shift through OpenCV's HLS conversion and back.
static void BM_JacketHuePreview_OpenCV(benchmark::State& state)
{
    const TKIVLayer source = BenchLayer(3);
    cv::Mat planes[3] = {AsMat(*source.FBlue)(cv::Rect(0, 0, 1920, 1080)),
                         AsMat(*source.FGreen)(cv::Rect(0, 0, 1920, 1080)),
                         AsMat(*source.FRed)(cv::Rect(0, 0, 1920, 1080))};
    cv::Mat bgr, hls, back;
    cv::merge(planes, 3, bgr);
    for (auto _ : state) {
        cv::cvtColor(bgr, hls, cv::COLOR_BGR2HLS_FULL);
        cv::add(hls, cv::Scalar(28, -10, 20), hls);
        cv::cvtColor(hls, back, cv::COLOR_HLS2BGR_FULL);
        benchmark::DoNotOptimize(back.data);
    }
}
BENCHMARK(BM_JacketHuePreview_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace
{

// The editor shown at full HD on a 24-megapixel portrait with a jacket as large.
struct TBenchJacketEditor {
    TBenchJacketEditor()
        : Source(BenchLayer(1)), Working(BenchLayer(1)), Selection(BenchWidth, BenchHeight, true)
    {
        Editor.FChooseJacketFile = [] { return QString(); };
        Editor.SetSources(Source, Working, Selection);
        Editor.setWindowState(Qt::WindowNoState);
        Editor.resize(1920, 1080);
        Editor.show();
        QApplication::processEvents();
        Editor.FJacket = std::make_unique<TKIVLayer>(BenchJacket(BenchWidth, BenchHeight, 9));
        Editor.FJacket->AttachStrokeMask(Working.FStrokeMask);
        Editor.UpdateJacketActions();
    }
    ~TBenchJacketEditor()
    {
        Editor.hide();
        Editor.FreeWorkObjects();
    }
    // The application exists before any window of the editor is made.
    QApplication& Application = BenchApplication();
    TKIVLayer Source, Working;
    TKIVSelect Selection;
    TFrmAddJackets Editor;
};

} // namespace

// The picture under a dragged transform frame, at the fitted zoom's coarseness and at full quality.
static void BM_JacketTransformPreview(benchmark::State& state)
{
    TBenchJacketEditor bench;
    TFrmAddJackets& editor = bench.Editor;
    // Choosing the tool prepares what every drag reuses: its time is the StartMs counter.
    const auto started = std::chrono::steady_clock::now();
    editor.Tools().Button(jtFreeTransform)->click();
    state.counters["StartMs"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    editor.FTransform.Frame.P = TurnedCorners(*editor.FJacket, 10, 1.1);
    QImage& canvas = editor.Image1->Picture();
    const TRect all{0, 0, canvas.width(), canvas.height()};
    const bool coarse = state.range(0) != 0;
    // The mouse goes to and fro between two points: a move to where it already is changes nothing.
    const QPoint moves[2] = {editor.View().CanvasPoint({100, 100}), editor.View().CanvasPoint({400, 300})};
    size_t move = 0;
    TProcessCpu cpu;
    for (auto _ : state) {
        if (coarse)
            editor.FreeTransformMove(moves[move++ % 2]);
        else
            editor.RenderView(canvas, editor.View().Zoom(), true, true, false, all, editor.View().Origin());
        benchmark::DoNotOptimize(canvas.bits());
    }
    cpu.Report(state);
    state.SetLabel("zoom " + std::to_string(editor.View().Zoom()) + "%");
    state.counters["ViewPixels"] = double(canvas.width()) * canvas.height();
}
BENCHMARK(BM_JacketTransformPreview)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// One eraser stamp of a 200-pixel brush and the repaint of what it changed, as a mouse move does.
static void BM_JacketEraserMove(benchmark::State& state)
{
    TBenchJacketEditor bench;
    TFrmAddJackets& editor = bench.Editor;
    editor.Tools().Button(jtEraser)->click();
    editor.trbBrushSize->setValue(200);
    editor.ZoomTo(100, 3000, 2000);
    TUndoStep stroke(editor.Undo(), JacketUndoJacket);
    int32_t x = 2000;
    for (auto _ : state) {
        editor.ApplyToolAt(jtEraser, x, 2000);
        editor.RenderDirty();
        x = x >= 4000 ? 2000 : x + 10;
    }
    stroke.Cancel();
}
BENCHMARK(BM_JacketEraserMove)->Unit(benchmark::kMillisecond)->UseRealTime();
