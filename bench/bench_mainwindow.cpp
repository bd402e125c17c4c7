// Opening a 24-megapixel JPEG in the main window until it is painted, beside OpenCV reading the same file.
#include "bench_support.h"
#include "bench_window.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

static void BM_OpenPortrait(benchmark::State& state)
{
    TBenchWindow window(1920, 1080);
    TForm1& form = window.Form();
    const QString file = QString::fromStdString(BenchJpegPath());
    for (auto _ : state) {
        form.LoadImageFile(file, nullptr, -1);
        benchmark::DoNotOptimize(form.FDocument.get());
    }
}
BENCHMARK(BM_OpenPortrait)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));

static void BM_OpenPortrait_OpenCV(benchmark::State& state)
{
    const std::string file = BenchJpegPath();
    for (auto _ : state) {
        cv::Mat image = cv::imread(file, cv::IMREAD_COLOR);
        benchmark::DoNotOptimize(image.data);
    }
}
BENCHMARK(BM_OpenPortrait_OpenCV)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));
