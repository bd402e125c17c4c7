// Loading a 24-megapixel JPEG into pixels, beside OpenCV's reader of the same file.
#include "bench_support.h"
#include "platform/PictureFile.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

namespace
{

void BM_LoadJpeg(benchmark::State& state)
{
    const std::string& path = BenchJpegPath();
    for (auto _ : state) {
        TPicture picture = LoadPicture(path);
        benchmark::DoNotOptimize(picture.Image.constBits());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond);

void BM_LoadJpeg_OpenCV(benchmark::State& state)
{
    const std::string& path = BenchJpegPath();
    for (auto _ : state) {
        cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
        benchmark::DoNotOptimize(image.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_LoadJpeg_OpenCV)->Unit(benchmark::kMillisecond);

} // namespace
