// The scanner window's final picture from a 24-megapixel scan: straightened by a frame turned 10
// degrees, cropped and scaled to the print, in one pass beside OpenCV's turn and resize.
#include "batch/AcquireRules.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>

namespace
{

// Packs the three planes seeded 1, 2 and 3 as red, green and blue into one 32-bit RGB image, built
// once outside the timing by each benchmark.
QImage BenchScan()
{
    const TChannel red = BenchPlane(1), green = BenchPlane(2), blue = BenchPlane(3);
    QImage scan(BenchWidth, BenchHeight, QImage::Format_RGB32);
    for (int32_t y = 0; y < BenchHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(scan.scanLine(y));
        for (int32_t x = 0; x < BenchWidth; ++x)
            row[x] = qRgb(red.Row(y)[x], green.Row(y)[x], blue.Row(y)[x]);
    }
    return scan;
}

// A 4800 x 3200 frame turned by 10 degrees about the scan's centre.
std::array<TPoint, 4> BenchFrame()
{
    // Ten degrees in radians.
    const double a = 10 * std::numbers::pi / 180;
    const auto corner = [&](double X, double Y) {
        // Turns a corner offset (X, Y) about the scan's centre (3000, 2000) and rounds it; for
        // (-2400, -1600) this gives (914, 8), just inside the top of the scan.
        return TPoint{int32_t(std::lround(3000 + X * std::cos(a) - Y * std::sin(a))),
                      int32_t(std::lround(2000 + X * std::sin(a) + Y * std::cos(a)))};
    };
    // Corners in the order top-left, bottom-left, top-right, bottom-right of the unturned frame.
    return {corner(-2400, -1600), corner(-2400, 1600), corner(2400, -1600), corner(2400, 1600)};
}

// The 15 x 10 inch print at 300 pixels per inch, the size OpenCV's resize is given.
constexpr int32_t PrintWidth = 4500, PrintHeight = 3000;

} // namespace

static void BM_PrepareOutput(benchmark::State& state)
{
    const QImage scan = BenchScan();
    const std::array<TPoint, 4> frame = BenchFrame();
    const TPictureSize print{"", 15, 10, luInches};
    TProcessCpu cpu;
    for (auto _ : state) {
        // The geometry is derived inside the timing, so the measured time covers both working out
        // the map and rendering.
        const TPictureGeometry g =
            FinalGeometry(BenchWidth, BenchHeight, frame, {}, {}, soCustom, print, true, 300, 300);
        QImage result = RenderGeometry(scan, g);
        benchmark::DoNotOptimize(result.bits());
    }
    cpu.Report(state);
}
BENCHMARK(BM_PrepareOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_PrepareOutput_OpenCV(benchmark::State& state)
{
    QImage scan = BenchScan();
    // Views the QImage's own pixels and row stride without copying; four bytes per pixel match
    // Format_RGB32.
    const cv::Mat source(BenchHeight, BenchWidth, CV_8UC4, scan.bits(), size_t(scan.bytesPerLine()));
    const std::array<TPoint, 4> frame = BenchFrame();
    // Only the crop's affine map is taken from the program, so OpenCV does the turn and the
    // scaling as two separate passes.
    const TPictureGeometry crop = CroppedByFrame({BenchWidth, BenchHeight, {}}, frame, false, 0, 0);
    const cv::Mat map =
        (cv::Mat_<double>(2, 3) << crop.Map.A, crop.Map.B, crop.Map.C, crop.Map.D, crop.Map.E, crop.Map.F);
    TProcessCpu cpu;
    for (auto _ : state) {
        cv::Mat turned, result;
        // Pixels that fall outside the scan are filled with white.
        cv::warpAffine(source, turned, map, cv::Size(crop.Width, crop.Height), cv::INTER_LINEAR,
                       cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255, 255));
        cv::resize(turned, result, cv::Size(PrintWidth, PrintHeight), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(result.data);
    }
    cpu.Report(state);
}
BENCHMARK(BM_PrepareOutput_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
