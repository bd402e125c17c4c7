// Geometry and morphology on 24-megapixel planes, each beside OpenCV's function for the same job.
#include "bench_support.h"
#include "image/Channel.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

namespace
{

constexpr int32_t BenchRadius = 9;

void CountPixels(benchmark::State& State)
{
    State.SetItemsProcessed(int64_t(State.iterations()) * BenchWidth * BenchHeight);
}

// Runs Operation on a fresh copy of the bench plane each iteration; the copy is not timed.
template <class Operation> void RunOnCopies(benchmark::State& State, Operation Op)
{
    const TChannel source = BenchPlane(1);
    for (auto _ : State) {
        State.PauseTiming();
        TChannel plane = source;
        State.ResumeTiming();
        Op(plane);
        benchmark::DoNotOptimize(plane.FPixels.Data());
    }
    CountPixels(State);
}

// With Fresh set, each iteration works like the plane's own operations under RunOnCopies: on an
// untimed copy of the input, which the caches have not yet been warmed with by earlier iterations,
// and into a new output store, whose pages are faulted in during the call.
template <class Operation> void RunOpenCV(benchmark::State& State, Operation Op, bool Fresh = false)
{
    const TChannel source = BenchPlane(1);
    const cv::Mat original = AsMat(source);
    cv::Mat in = original, out;
    for (auto _ : State) {
        if (Fresh) {
            State.PauseTiming();
            in = original.clone();
            out.release();
            State.ResumeTiming();
        }
        Op(in, out);
        benchmark::DoNotOptimize(out.data);
    }
    CountPixels(State);
}

cv::Mat Disk()
{
    return cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * BenchRadius + 1, 2 * BenchRadius + 1});
}

} // namespace

static void BM_Erode(benchmark::State& state)
{
    RunOnCopies(state, [](TChannel& p) { p.Erode(BenchRadius); });
}
BENCHMARK(BM_Erode)->Unit(benchmark::kMillisecond);

static void BM_Erode_OpenCV(benchmark::State& state)
{
    const cv::Mat disk = Disk();
    RunOpenCV(state, [&](const cv::Mat& in, cv::Mat& out) { cv::erode(in, out, disk); });
}
BENCHMARK(BM_Erode_OpenCV)->Unit(benchmark::kMillisecond);

static void BM_Dilate(benchmark::State& state)
{
    RunOnCopies(state, [](TChannel& p) { p.Dilate(BenchRadius); });
}
BENCHMARK(BM_Dilate)->Unit(benchmark::kMillisecond);

static void BM_Dilate_OpenCV(benchmark::State& state)
{
    const cv::Mat disk = Disk();
    RunOpenCV(state, [&](const cv::Mat& in, cv::Mat& out) { cv::dilate(in, out, disk); });
}
BENCHMARK(BM_Dilate_OpenCV)->Unit(benchmark::kMillisecond);

static void BM_ResizeToHalf(benchmark::State& state)
{
    RunOnCopies(state, [](TChannel& p) { p.ResizeTo(BenchWidth / 2, BenchHeight / 2); });
}
BENCHMARK(BM_ResizeToHalf)->Unit(benchmark::kMillisecond);

static void BM_ResizeToHalf_OpenCV(benchmark::State& state)
{
    const int32_t interpolation = int32_t(state.range(0));
    const bool fresh = state.range(1) != 0;
    state.SetLabel(std::string(interpolation == cv::INTER_AREA ? "INTER_AREA" : "INTER_LINEAR") +
                   (fresh ? " fresh input and output" : " reused input and output"));
    RunOpenCV(
        state,
        [&](const cv::Mat& in, cv::Mat& out) {
            cv::resize(in, out, {BenchWidth / 2, BenchHeight / 2}, 0, 0, interpolation);
        },
        fresh);
}
BENCHMARK(BM_ResizeToHalf_OpenCV)
    ->ArgsProduct({{cv::INTER_LINEAR, cv::INTER_AREA}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

static void BM_RotateAngle(benchmark::State& state)
{
    RunOnCopies(state, [](TChannel& p) { p.RotateAngle(7); });
}
BENCHMARK(BM_RotateAngle)->Unit(benchmark::kMillisecond);

static void BM_RotateAngle_OpenCV(benchmark::State& state)
{
    // The same bounding box and centre as the plane's own rotation.
    const cv::Point2f centre(BenchWidth / 2.0f, BenchHeight / 2.0f);
    cv::Mat turn = cv::getRotationMatrix2D(centre, -7, 1);
    const cv::Rect2f box = cv::RotatedRect(centre, cv::Size2f(BenchWidth, BenchHeight), 7).boundingRect2f();
    turn.at<double>(0, 2) += box.width / 2 - centre.x;
    turn.at<double>(1, 2) += box.height / 2 - centre.y;
    const bool fresh = state.range(0) != 0;
    state.SetLabel(fresh ? "fresh input and output" : "reused input and output");
    RunOpenCV(
        state,
        [&](const cv::Mat& in, cv::Mat& out) {
            cv::warpAffine(in, out, turn, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        },
        fresh);
}
BENCHMARK(BM_RotateAngle_OpenCV)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_Rotate90CW(benchmark::State& state)
{
    RunOnCopies(state, [](TChannel& p) { p.Rotate90CW(); });
}
BENCHMARK(BM_Rotate90CW)->Unit(benchmark::kMillisecond);

static void BM_Rotate90CW_OpenCV(benchmark::State& state)
{
    RunOpenCV(state, [](const cv::Mat& in, cv::Mat& out) { cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE); });
}
BENCHMARK(BM_Rotate90CW_OpenCV)->Unit(benchmark::kMillisecond);
