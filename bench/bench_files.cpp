// Loading a 24-megapixel JPEG into pixels, and saving one as JPEG and TIFF (through the checked,
// synced replacement of the target), beside OpenCV's reader and writers of the same pictures.
#include "bench_support.h"
#include "files/TiffWriter.h"
#include "platform/PictureFile.h"

#include <QDir>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

namespace
{

// Each iteration decodes the whole file through LoadPicture, so the time includes reading the file
// as well as decoding it; the result is touched so the decode is not optimised away.
void BM_LoadJpeg(benchmark::State& state)
{
    const std::string& path = BenchJpegPath();
    for (auto _ : state) {
        TPicture picture = LoadPicture(path);
        benchmark::DoNotOptimize(picture.Image.constBits());
    }
    // The iteration count is widened to int64_t before multiplying, so iterations × BenchWidth ×
    // BenchHeight cannot wrap in 32 bits; the reported rate is in pixels, the same measure as the
    // OpenCV counterpart.
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond);

void BM_LoadJpeg_OpenCV(benchmark::State& state)
{
    const std::string& path = BenchJpegPath();
    for (auto _ : state) {
        // IMREAD_COLOR always yields three 8-bit channels, whatever the file holds.
        cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
        benchmark::DoNotOptimize(image.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_LoadJpeg_OpenCV)->Unit(benchmark::kMillisecond);

// The benchmark picture as pixels, once for our writers and once as OpenCV's matrix.
const QImage& BenchPicture()
{
    // Decoded once on first use and shared by the save benchmarks, so each one's first call falls
    // before its timed loop and the load is never timed.
    static const QImage image = LoadPicture(BenchJpegPath()).Image;
    return image;
}

const cv::Mat& BenchMat()
{
    static const cv::Mat mat = cv::imread(BenchJpegPath(), cv::IMREAD_COLOR);
    return mat;
}

// Writes go to the system temp folder; each benchmark has its own name, so each iteration replaces
// only its own file.
std::string BenchOutput(const char* Name)
{
    return QDir::temp().filePath(Name).toStdString();
}

void BM_SaveJpeg(benchmark::State& state)
{
    const QImage& image = BenchPicture();
    const std::string path = BenchOutput("vistrel_bench_save.jpg");
    TProcessCpu cpu;
    for (auto _ : state)
        SaveJpeg(path, image, 90);
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
    cpu.Report(state);
}
BENCHMARK(BM_SaveJpeg)->Unit(benchmark::kMillisecond);

void BM_SaveJpeg_OpenCV(benchmark::State& state)
{
    const cv::Mat& mat = BenchMat();
    const std::string path = BenchOutput("vistrel_bench_save_cv.jpg");
    TProcessCpu cpu;
    for (auto _ : state)
        cv::imwrite(path, mat, {cv::IMWRITE_JPEG_QUALITY, 90});
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
    cpu.Report(state);
}
BENCHMARK(BM_SaveJpeg_OpenCV)->Unit(benchmark::kMillisecond);

void BM_SaveTiff(benchmark::State& state)
{
    const QImage& image = BenchPicture();
    const std::string path = BenchOutput("vistrel_bench_save.tif");
    TTiffWriteParams params;
    for (auto _ : state)
        SaveTiffWithProfile(path, {}, image, params);
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_SaveTiff)->Unit(benchmark::kMillisecond);

void BM_SaveTiff_OpenCV(benchmark::State& state)
{
    const cv::Mat& mat = BenchMat();
    const std::string path = BenchOutput("vistrel_bench_save_cv.tif");
    for (auto _ : state)
        cv::imwrite(path, mat, {cv::IMWRITE_TIFF_COMPRESSION, 1});
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_SaveTiff_OpenCV)->Unit(benchmark::kMillisecond);

} // namespace
