// The background editor's long steps on a 24-megapixel portrait: the cut-out, the wand and an applied
// background transform, each beside OpenCV's nearest counterpart on the same input.
#include "bench_support.h"
#include "editors/ExtractModel.h"
#include "image/kivSelect.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace
{

// A portrait: a textured person (an upright ellipse) on a smooth background.
const TKIVLayer& Portrait()
{
    static const TKIVLayer layer = [] {
        TKIVLayer l = BenchLayer(11);
        for (int32_t y = 0; y < BenchHeight; ++y)
            for (int32_t x = 0; x < BenchWidth; ++x) {
                const double dx = (x - 3000) / 1400.0, dy = (y - 2400) / 1700.0;
                if (dx * dx + dy * dy >= 1) {
                    l.FRed->Row(y)[x] = Byte(60 + x / 200);
                    l.FGreen->Row(y)[x] = Byte(90 + y / 100);
                    l.FBlue->Row(y)[x] = Byte(160 + (x + y) / 400);
                }
            }
        return l;
    }();
    return layer;
}

// The trimap an operator leaves: the person, a 12-pixel edge band around it and a 120-pixel hair band
// over the head.
const TKIVSelect& Trimap()
{
    static const TKIVSelect trimap = [] {
        TKIVSelect t(BenchWidth, BenchHeight, true);
        t.Clear();
        for (int32_t y = 0; y < BenchHeight; ++y) {
            Byte* row = t.FCoverage->Row(y);
            for (int32_t x = 0; x < BenchWidth; ++x) {
                const double dx = x - 3000.0, dy = y - 2400.0;
                const double r = std::sqrt(dx * dx / (1400.0 * 1400) + dy * dy / (1700.0 * 1700)) * 1550;
                const bool head = y < 1200;
                if (r < 1550 - (head ? 60 : 6))
                    row[x] = tmPerson;
                else if (r < 1550 + (head ? 60 : 6))
                    row[x] = head ? tmHairBand : tmEdgeBand;
            }
        }
        t.FActive = true;
        return t;
    }();
    return trimap;
}

} // namespace

static void BM_ExtractCutout(benchmark::State& state)
{
    const TKIVLayer& original = Portrait();
    const TKIVSelect& trimap = Trimap();
    TKIVLayer working(BenchWidth, BenchHeight);
    working.CreateAlpha();
    TProcessCpu cpu;
    for (auto _ : state) {
        CutOut(original, working, trimap, 50, 50);
        benchmark::DoNotOptimize(working.FAlpha->FPixels.Data());
    }
    cpu.Report(state);
}
BENCHMARK(BM_ExtractCutout)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ToleranceFill(benchmark::State& state)
{
    TKIVLayer layer(BenchWidth, BenchHeight);
    layer.CopyFrom(Portrait());
    TKIVSelect selection(BenchWidth, BenchHeight, true);
    layer.SetSelection(&selection);
    for (auto _ : state) {
        selection.Clear();
        TRect filled;
        layer.ToleranceFill(10, 10, 30, &filled);
        benchmark::DoNotOptimize(filled);
    }
}
BENCHMARK(BM_ToleranceFill)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ToleranceFill_OpenCV(benchmark::State& state)
{
    const cv::Mat image = Interleaved(Portrait());
    cv::Mat mask(BenchHeight + 2, BenchWidth + 2, CV_8UC1);
    for (auto _ : state) {
        mask.setTo(0);
        cv::Rect bounds;
        cv::floodFill(image, mask, cv::Point(10, 10), cv::Scalar(), &bounds, cv::Scalar(30, 30, 30),
                      cv::Scalar(30, 30, 30),
                      4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
        benchmark::DoNotOptimize(bounds);
    }
}
BENCHMARK(BM_ToleranceFill_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace
{

// The frame of a layer turned by 10 degrees and scaled by 1.2 about its centre.
TFrame TurnedFrame(const TKIVLayer& Layer)
{
    TFrame frame = LayerFrame(Layer);
    const double a = 10 * std::acos(-1.0) / 180, k = 1.2;
    for (TPoint& p : frame.P) {
        const double dx = (p.X - frame.Centre.X) * k, dy = (p.Y - frame.Centre.Y) * k;
        p = {int32_t(std::lround(frame.Centre.X + dx * std::cos(a) - dy * std::sin(a))),
             int32_t(std::lround(frame.Centre.Y + dx * std::sin(a) + dy * std::cos(a)))};
    }
    return frame;
}

} // namespace

static void BM_ApplyTransform(benchmark::State& state)
{
    const TKIVLayer& layer = Portrait();
    const TFrame frame = TurnedFrame(layer);
    TProcessCpu cpu;
    for (auto _ : state) {
        TKIVLayer turned = TransformLayer(layer, frame, int64_t(1) << 30);
        benchmark::DoNotOptimize(turned.FRed->FPixels.Data());
    }
    cpu.Report(state);
}
BENCHMARK(BM_ApplyTransform)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ApplyTransform_OpenCV(benchmark::State& state)
{
    const TKIVLayer& layer = Portrait();
    const TFrame frame = TurnedFrame(layer);
    const TAffineMap map = FrameMap(layer, frame);
    int32_t minX = frame.P[0].X, maxX = minX, minY = frame.P[0].Y, maxY = minY;
    for (const TPoint& p : frame.P) {
        minX = std::min(minX, p.X);
        maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    }
    // OpenCV's pixel centres sit on integers, ours half a pixel in: the same map in its terms.
    const cv::Mat m = (cv::Mat_<double>(2, 3) << map.A, map.B, map.C - minX + 0.5 * (map.A + map.B) - 0.5,
                       map.D, map.E, map.F - minY + 0.5 * (map.D + map.E) - 0.5);
    const cv::Mat image = Interleaved(layer);
    cv::Mat out;
    TProcessCpu cpu;
    for (auto _ : state) {
        cv::warpAffine(image, out, m, cv::Size(maxX - minX, maxY - minY), cv::INTER_LINEAR,
                       cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
    cpu.Report(state);
}
BENCHMARK(BM_ApplyTransform_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The background editor's other long steps -----------------------------------------------------

namespace
{

// The wand's mask as an operator leaves it: the person's ellipse, ragged at its edge, with specks.
const TBoolArray& WandMask()
{
    static const TBoolArray mask = [] {
        TBoolArray m(BenchWidth, BenchHeight);
        const TChannel noise = BenchPlane(41);
        for (int32_t y = 0; y < BenchHeight; ++y)
            for (int32_t x = 0; x < BenchWidth; ++x) {
                const double dx = (x - 3000) / 1400.0, dy = (y - 2400) / 1700.0;
                const double d = dx * dx + dy * dy + (noise.Row(y)[x] - 128) / 1500.0;
                m(x, y) = d < 1;
            }
        return m;
    }();
    return mask;
}

} // namespace

// Leaving the wand: its mask smoothed by the majority vote and made into the trimap's bands.
static void BM_LeaveWand(benchmark::State& state)
{
    TKIVSelect trimap(BenchWidth, BenchHeight, true);
    TProcessCpu cpu;
    for (auto _ : state) {
        state.PauseTiming();
        trimap.FMask = WandMask();
        state.ResumeTiming();
        trimap.MajorityFilter(3);
        trimap.BuildTrimap(WandBandWidth(BenchWidth, BenchHeight), {0, 0, BenchWidth, BenchHeight});
        benchmark::DoNotOptimize(trimap.FCoverage->FPixels.Data());
    }
    cpu.Report(state);
}
BENCHMARK(BM_LeaveWand)->Unit(benchmark::kMillisecond)->UseRealTime();

// The background blurred by the Gaussian Blur dialog's OK at radius 33.
static void BM_BlurBackground(benchmark::State& state)
{
    const TKIVLayer& source = Portrait();
    TKIVLayer background(BenchWidth, BenchHeight);
    TProcessCpu cpu;
    for (auto _ : state) {
        background.BlurScaled(source, false, 33);
        benchmark::DoNotOptimize(background.FRed->FPixels.Data());
    }
    cpu.Report(state);
}
BENCHMARK(BM_BlurBackground)->Unit(benchmark::kMillisecond)->UseRealTime();

// The Levels dialog's OK on the person: its colours put back from the portrait, the levels applied,
// and the hair rim blended again toward the background's colour.
static void BM_PersonLevelsApply(benchmark::State& state)
{
    const TKIVLayer& original = Portrait();
    const TKIVSelect& trimap = Trimap();
    TKIVLayer working(BenchWidth, BenchHeight);
    working.CreateAlpha();
    CutOut(original, working, trimap, 50, 50);
    const TKIVLayer background = BenchLayer(31);
    // The editor's blend amount at the default hair fuzziness.
    const double amount = (50 / 5.0 + 1) * BenchWidth * BenchHeight / 4e6;
    TProcessCpu cpu;
    for (auto _ : state) {
        RestorePersonColors(original, working);
        working.ApplyLevels(working, 12, 240, 0, 255, 1.2, false);
        benchmark::DoNotOptimize(background.MeanColorOfLabel(trimap, tmHairBand));
        working.BlendEdgeToBackground(background, original, trimap, amount, true);
        benchmark::DoNotOptimize(working.FRed->FPixels.Data());
    }
    cpu.Report(state);
}
BENCHMARK(BM_PersonLevelsApply)->Unit(benchmark::kMillisecond)->UseRealTime();
