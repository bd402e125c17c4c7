// Loading a 24-megapixel JPEG into pixels, beside OpenCV's reader of the same file.
#include "bench_support.h"
#include "platform/PictureFile.h"

#include <QDir>
#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

namespace
{

// Written once per run from three benchmark planes, so that both readers see the same file.
const std::string& BenchJpegPath()
{
    static const std::string path = [] {
        const TChannel red = BenchPlane(1), green = BenchPlane(2), blue = BenchPlane(3);
        QImage image(BenchWidth, BenchHeight, QImage::Format_RGB32);
        for (int32_t y = 0; y < BenchHeight; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int32_t x = 0; x < BenchWidth; ++x)
                row[x] = qRgb(red.Row(y)[x], green.Row(y)[x], blue.Row(y)[x]);
        }
        const std::string file = QDir::temp().filePath("vistrel_bench_24mp.jpg").toStdString();
        SaveJpeg(file, image, 90);
        return file;
    }();
    return path;
}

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
