// Geometry and morphology on 24-megapixel planes, each beside OpenCV's function for the same job.
#include "bench_support.h"
#include "image/Channel.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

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

template <class Operation> void RunOpenCV(benchmark::State& State, Operation Op)
{
    const TChannel source = BenchPlane(1);
    const cv::Mat in = AsMat(source);
    cv::Mat out;
    for (auto _ : State) {
        Op(in, out);
        benchmark::DoNotOptimize(out.data);
    }
    CountPixels(State);
}

cv::Mat Disk() { return cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * BenchRadius + 1, 2 * BenchRadius + 1}); }

} // namespace

static void BM_Erode(benchmark::State& state) { RunOnCopies(state, [](TChannel& p) { p.Erode(BenchRadius); }); }
BENCHMARK(BM_Erode)->Unit(benchmark::kMillisecond);

static void BM_Erode_OpenCV(benchmark::State& state)
{
    const cv::Mat disk = Disk();
    RunOpenCV(state, [&](const cv::Mat& in, cv::Mat& out) { cv::erode(in, out, disk); });
}
BENCHMARK(BM_Erode_OpenCV)->Unit(benchmark::kMillisecond);

static void BM_Dilate(benchmark::State& state) { RunOnCopies(state, [](TChannel& p) { p.Dilate(BenchRadius); }); }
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
    state.SetLabel(interpolation == cv::INTER_AREA ? "INTER_AREA" : "INTER_LINEAR");
    RunOpenCV(state, [&](const cv::Mat& in, cv::Mat& out) {
        cv::resize(in, out, {BenchWidth / 2, BenchHeight / 2}, 0, 0, interpolation);
    });
}
BENCHMARK(BM_ResizeToHalf_OpenCV)->Arg(cv::INTER_LINEAR)->Arg(cv::INTER_AREA)->Unit(benchmark::kMillisecond);

static void BM_RotateAngle(benchmark::State& state) { RunOnCopies(state, [](TChannel& p) { p.RotateAngle(7); }); }
BENCHMARK(BM_RotateAngle)->Unit(benchmark::kMillisecond);

static void BM_RotateAngle_OpenCV(benchmark::State& state)
{
    // The same bounding box and centre as the plane's own rotation.
    const cv::Point2f centre(BenchWidth / 2.0f, BenchHeight / 2.0f);
    cv::Mat turn = cv::getRotationMatrix2D(centre, -7, 1);
    const cv::Rect2f box = cv::RotatedRect(centre, cv::Size2f(BenchWidth, BenchHeight), 7).boundingRect2f();
    turn.at<double>(0, 2) += box.width / 2 - centre.x;
    turn.at<double>(1, 2) += box.height / 2 - centre.y;
    RunOpenCV(state, [&](const cv::Mat& in, cv::Mat& out) {
        cv::warpAffine(in, out, turn, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    });
}
BENCHMARK(BM_RotateAngle_OpenCV)->Unit(benchmark::kMillisecond);

static void BM_Rotate90CW(benchmark::State& state) { RunOnCopies(state, [](TChannel& p) { p.Rotate90CW(); }); }
BENCHMARK(BM_Rotate90CW)->Unit(benchmark::kMillisecond);

static void BM_Rotate90CW_OpenCV(benchmark::State& state)
{
    RunOpenCV(state, [](const cv::Mat& in, cv::Mat& out) { cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE); });
}
BENCHMARK(BM_Rotate90CW_OpenCV)->Unit(benchmark::kMillisecond);
