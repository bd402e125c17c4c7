// The engine's brush strokes, heal fill and geometry on a 24-megapixel document: a 60-stamp stroke of
// each brush kind at radius 100 with its undo step around it ("stamp" counts the time per stamp), the
// heal brush's fill of a 14,000-pixel spot, the quarter turn of the document and the layer rotation,
// each beside OpenCV's nearest counterpart where one exists.
#include "bench_support.h"
#include "engine/core.h"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <cmath>
#include <functional>

namespace
{

constexpr int32_t StrokeStamps = 60;
constexpr int32_t StrokeRadius = 100;
constexpr int32_t StrokeStartX = 1000;

std::unique_ptr<TMyFilter> BenchDocument()
{
    const TChannel r = BenchPlane(1), g = BenchPlane(2), b = BenchPlane(3);
    return std::make_unique<TMyFilter>(r.FPixels.Data(), g.FPixels.Data(), b.FPixels.Data(), BenchWidth,
                                       BenchHeight);
}

using TStamp = std::function<void(TMyFilter&, int32_t, int32_t)>;

struct TBrushKind {
    const char* Name;
    TStamp Stamp;
    TLayerKind Kind;
};

const std::vector<TBrushKind>& BrushKinds()
{
    static const std::vector<TBrushKind> kinds = {
        {"brush", [](TMyFilter& E, int32_t X, int32_t Y) { E.BrushAt(X, Y); }, lkWorking},
        {"colour", [](TMyFilter& E, int32_t X, int32_t Y) { E.ColorBrushAt(X, Y); }, lkWorking},
        {"automatic colour", [](TMyFilter& E, int32_t X, int32_t Y) { E.AutoColorBrushAt(X, Y); }, lkWorking},
        {"multiply colour", [](TMyFilter& E, int32_t X, int32_t Y) { E.MultiplyColorBrushAt(X, Y); },
         lkWorking},
        {"burn", [](TMyFilter& E, int32_t X, int32_t Y) { E.BurnAt(X, Y, trMidtones); }, lkWorking},
        {"dodge", [](TMyFilter& E, int32_t X, int32_t Y) { E.DodgeAt(X, Y, trMidtones); }, lkWorking},
        {"desaturate", [](TMyFilter& E, int32_t X, int32_t Y) { E.DesaturateAt(X, Y); }, lkWorking},
        {"saturate", [](TMyFilter& E, int32_t X, int32_t Y) { E.SaturateAt(X, Y); }, lkWorking},
        {"history brush", [](TMyFilter& E, int32_t X, int32_t Y) { E.HistoryBrushAt(X, Y); }, lkWorking},
        {"clone stamp", [](TMyFilter& E, int32_t X, int32_t Y) { E.CloneStampAt(X, Y, 300, 200); },
         lkWorking},
        {"heal stamp", [](TMyFilter& E, int32_t X, int32_t Y) { E.InpaintBrush(X, Y, 300, 200, 255, false); },
         lkWorking},
        // One line of 60 stamps half a radius apart, made by the first "stamp" of the stroke.
        {"line",
         [](TMyFilter& E, int32_t X, int32_t Y) {
             if (X == StrokeStartX)
                 E.BrushLine(X, Y, X + (StrokeStamps - 1) * (StrokeRadius / 2 + 1), Y);
         },
         lkWorking},
        {"select", [](TMyFilter& E, int32_t X, int32_t Y) { E.SelectAt(X, Y); }, lkSelection},
        {"erase selection", [](TMyFilter& E, int32_t X, int32_t Y) { E.EraseSelectionAt(X, Y); },
         lkSelection},
        {"warp", [](TMyFilter& E, int32_t X, int32_t Y) { E.WarpBrushAt(X - 10, Y, X, Y); }, lkWorking},
    };
    return kinds;
}

} // namespace

// One stroke per iteration: the step prepared (the stroke base's snapshot), 60 stamps 10 pixels
// apart (the window's spacing of a tenth of the radius), the stroke plane cleared and the step added.
static void BM_EngineBrushStroke(benchmark::State& state)
{
    const TBrushKind& kind = BrushKinds()[size_t(state.range(0))];
    state.SetLabel(kind.Name);
    auto engine = BenchDocument();
    const TBrushSettings brush{StrokeRadius, 128, 200, RGBColor(230, 150, 120)};
    engine->SetBrushParams(brush, TBrushTarget::CurrentLayer);
    engine->SetBrushParams(brush, TBrushTarget::Selection);
    engine->SetBrushParams(brush, TBrushTarget::BrushMask);
    if (std::string(kind.Name) == "warp") {
        engine->Warp.FWarpVector = std::make_unique<TKIVWVector>(BenchWidth, BenchHeight);
        engine->Warp.FWarpVector->SetBrushSize(StrokeRadius);
        engine->Warp.FWarpVector->SetOpacity(200);
        engine->Caches.FBackup = std::make_unique<TKIVLayer>(BenchWidth, BenchHeight);
        engine->Caches.FBackup->CopyFrom(*engine->FWorking);
    }
    RandomSeed(1);
    int32_t row = 0;
    for (auto _ : state) {
        const int32_t y = 1000 + (row++ % 20) * 100;
        TUndoStep step(engine->History, kind.Kind);
        for (int32_t i = 0; i < StrokeStamps; ++i)
            kind.Stamp(*engine, StrokeStartX + 10 * i, y);
        if (kind.Kind != lkSelection)
            engine->ClearStrokeCoverage();
        step.Commit(kind.Name, kind.Kind == lkSelection ? hbkSelection : hbkColor);
        if (engine->Retouch.FRetouchMask)
            engine->Retouch.FRetouchMask->Clear();
    }
    state.counters["stamp"] = benchmark::Counter(double(state.iterations()) * StrokeStamps,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineBrushStroke)->DenseRange(0, 14)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace
{

// A round spot of about 14,000 pixels in the middle of the document.
constexpr int32_t SpotX = 3000, SpotY = 2000, SpotRadius = 67;

bool InSpot(int32_t X, int32_t Y)
{
    return (X - SpotX) * (X - SpotX) + (Y - SpotY) * (Y - SpotY) <= SpotRadius * SpotRadius;
}

} // namespace

// The heal brush's fill at the end of a stroke; the stroke's painted mask is set up untimed.
static void BM_InpaintBrush(benchmark::State& state)
{
    auto engine = BenchDocument();
    engine->SetBrushParams({20, 200, 255, 0}, TBrushTarget::CurrentLayer);
    TChannel& mask = *engine->Retouch.FRetouchMask->FCoverage;
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t y = SpotY - SpotRadius; y <= SpotY + SpotRadius; ++y)
            for (int32_t x = SpotX - SpotRadius; x <= SpotX + SpotRadius; ++x)
                mask.Row(y)[x] = InSpot(x, y) ? 255 : 0;
        TUndoStep step(engine->History, lkWorking);
        // What the stroke's stamps would have reported.
        engine->UnionDirtyRect(SpotX - SpotRadius, SpotY - SpotRadius, SpotX + SpotRadius + 1,
                               SpotY + SpotRadius + 1);
        TMyFilter::ClearRect(engine->FDirtyRect);
        state.ResumeTiming();
        engine->InpaintBrush(0, 0, 300, 200, 255, true);
        state.PauseTiming();
        step.Cancel();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InpaintBrush)->Unit(benchmark::kMillisecond)->UseRealTime();

// cv::inpaint on the same picture and mask; Arg 1 gives it only the spot's neighbourhood instead.
static void BM_InpaintBrush_OpenCV(benchmark::State& state)
{
    const bool cropped = state.range(0) != 0;
    state.SetLabel(cropped ? "spot neighbourhood only" : "whole picture");
    const TChannel r = BenchPlane(1), g = BenchPlane(2), b = BenchPlane(3);
    cv::Mat picture;
    cv::merge(std::vector<cv::Mat>{AsMat(b), AsMat(g), AsMat(r)}, picture);
    cv::Mat mask(BenchHeight, BenchWidth, CV_8UC1, cv::Scalar(0));
    cv::circle(mask, {SpotX, SpotY}, SpotRadius, cv::Scalar(255), cv::FILLED);
    const cv::Rect near(SpotX - 2 * SpotRadius, SpotY - 2 * SpotRadius, 4 * SpotRadius, 4 * SpotRadius);
    cv::Mat out;
    for (auto _ : state) {
        if (cropped)
            cv::inpaint(picture(near), mask(near), out, 5, cv::INPAINT_TELEA);
        else
            cv::inpaint(picture, mask, out, 5, cv::INPAINT_TELEA);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_InpaintBrush_OpenCV)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A quarter turn of the whole document: original, working, selection (coverage and mask), brush mask,
// a fresh stroke plane.
static void BM_DocumentRotate90(benchmark::State& state)
{
    auto engine = BenchDocument();
    for (auto _ : state)
        engine->Rotate90(false);
}
BENCHMARK(BM_DocumentRotate90)->Unit(benchmark::kMillisecond)->UseRealTime();

// cv::rotate of the same planes: six colour planes, the selection's coverage and mask, the brush mask.
static void BM_DocumentRotate90_OpenCV(benchmark::State& state)
{
    std::vector<cv::Mat> planes, turned(9);
    for (uint32_t i = 0; i < 9; ++i) {
        const TChannel plane = BenchPlane(i + 1);
        planes.push_back(AsMat(plane).clone());
    }
    for (auto _ : state)
        for (size_t i = 0; i < planes.size(); ++i) {
            cv::rotate(planes[i], turned[i], cv::ROTATE_90_CLOCKWISE);
            std::swap(planes[i], turned[i]);
        }
}
BENCHMARK(BM_DocumentRotate90_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

// The current layer turned by 7 degrees about its centre; a fresh upright layer each time, untimed.
static void BM_RotateLayer(benchmark::State& state)
{
    auto engine = BenchDocument();
    const TKIVLayer upright = [&] {
        TKIVLayer copy(BenchWidth, BenchHeight);
        copy.CopyFrom(*engine->FWorking);
        return copy;
    }();
    TProcessCpu cpu;
    for (auto _ : state) {
        state.PauseTiming();
        engine->ReplaceLayer(upright, lkWorking);
        state.ResumeTiming();
        engine->RotateLayer(7);
    }
    cpu.Report(state);
}
BENCHMARK(BM_RotateLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// cv::warpAffine of the three colour planes into the same bounding box, bilinear.
static void BM_RotateLayer_OpenCV(benchmark::State& state)
{
    const cv::Point2f centre(BenchWidth / 2.0f, BenchHeight / 2.0f);
    cv::Mat turn = cv::getRotationMatrix2D(centre, -7, 1);
    const cv::Rect2f box = cv::RotatedRect(centre, cv::Size2f(BenchWidth, BenchHeight), 7).boundingRect2f();
    turn.at<double>(0, 2) += box.width / 2 - centre.x;
    turn.at<double>(1, 2) += box.height / 2 - centre.y;
    const TChannel r = BenchPlane(1), g = BenchPlane(2), b = BenchPlane(3);
    cv::Mat out[3];
    TProcessCpu cpu;
    for (auto _ : state) {
        const TChannel* planes[3] = {&r, &g, &b};
        for (int i = 0; i < 3; ++i)
            cv::warpAffine(AsMat(*planes[i]), out[i], turn, box.size(), cv::INTER_LINEAR,
                           cv::BORDER_CONSTANT);
    }
    cpu.Report(state);
}
BENCHMARK(BM_RotateLayer_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace
{

// The face editor's field at a quarter of the document's size: pushes of up to about 12 document
// pixels that change slowly across the picture, kept inside the grid.
constexpr double WarpScale = 0.25;

TKIVWVector QuarterField()
{
    TKIVWVector field(int32_t(BenchWidth * WarpScale), int32_t(BenchHeight * WarpScale));
    for (int32_t y = 0; y < field.FGridHeight; ++y)
        for (int32_t x = 0; x < field.FGridWidth; ++x) {
            const double dx = 3 * std::sin(x * 0.0124 + 0.7) * std::cos(y * 0.0092);
            const double dy = 2.25 * std::cos(x * 0.0068) * std::sin(y * 0.0116 + 1.3);
            field.FVector.X(x, y) = float(std::clamp(dx, -double(x), double(field.FGridWidth - 1 - x)));
            field.FVector.Y(x, y) = float(std::clamp(dy, -double(y), double(field.FGridHeight - 1 - y)));
        }
    return field;
}

} // namespace

// The editor's warp applied to the whole document through the field's scale, bilinear; the undo step
// around it is prepared and cancelled untimed.
static void BM_ApplyWarp(benchmark::State& state)
{
    auto engine = BenchDocument();
    const TKIVWVector field = QuarterField();
    TProcessCpu cpu;
    for (auto _ : state) {
        state.PauseTiming();
        TUndoStep step(engine->History, lkWorking);
        state.ResumeTiming();
        engine->ApplyWarp(field, Rect(0, 0, field.FGridWidth, field.FGridHeight), 0, 0, WarpScale, false);
        state.PauseTiming();
        step.Cancel();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
    cpu.Report(state);
}
BENCHMARK(BM_ApplyWarp)->Unit(benchmark::kMillisecond)->UseRealTime();

// cv::remap of the same picture through the field brought to the document's size, bilinear.
static void BM_ApplyWarp_OpenCV(benchmark::State& state)
{
    const TKIVWVector field = QuarterField();
    cv::Mat fieldX(field.FGridHeight, field.FGridWidth, CV_32FC1),
        fieldY(field.FGridHeight, field.FGridWidth, CV_32FC1);
    for (int32_t y = 0; y < field.FGridHeight; ++y)
        for (int32_t x = 0; x < field.FGridWidth; ++x) {
            fieldX.at<float>(y, x) = field.FVector.X(x, y);
            fieldY.at<float>(y, x) = field.FVector.Y(x, y);
        }
    cv::Mat mapX, mapY;
    cv::resize(fieldX, mapX, cv::Size(BenchWidth, BenchHeight), 0, 0, cv::INTER_LINEAR);
    cv::resize(fieldY, mapY, cv::Size(BenchWidth, BenchHeight), 0, 0, cv::INTER_LINEAR);
    for (int32_t y = 0; y < BenchHeight; ++y)
        for (int32_t x = 0; x < BenchWidth; ++x) {
            mapX.at<float>(y, x) = float(x + mapX.at<float>(y, x) / WarpScale);
            mapY.at<float>(y, x) = float(y + mapY.at<float>(y, x) / WarpScale);
        }
    const TChannel r = BenchPlane(1), g = BenchPlane(2), b = BenchPlane(3);
    cv::Mat picture;
    cv::merge(std::vector<cv::Mat>{AsMat(b), AsMat(g), AsMat(r)}, picture);
    cv::Mat out;
    TProcessCpu cpu;
    for (auto _ : state) {
        cv::remap(picture, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
    cpu.Report(state);
}
BENCHMARK(BM_ApplyWarp_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
