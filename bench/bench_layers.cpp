// Layer passes on 24-megapixel layers: splitting a bitmap into planes, joining it back, and
// compositing, each beside OpenCV's nearest equivalent.
#include "bench_support.h"
#include "image/kivElement.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace
{

// With WithAlpha false the layer is returned as BenchLayer makes it; every caller in this file
// passes true.
TKIVLayer BenchLayerWithAlpha(uint32_t Seed, bool WithAlpha)
{
    TKIVLayer layer = BenchLayer(Seed);
    if (WithAlpha) {
        // CreateAlpha runs first so FAlpha points to a plane before the mask is assigned into it.
        layer.CreateAlpha();
        *layer.FAlpha = BenchMask(Seed + 3);
    }
    return layer;
}

QImage BenchBitmap()
{
    QImage bitmap;
    // The temporary layer lasts only for this statement; the bitmap keeps what SaveToBitmap wrote
    // into it.
    BenchLayerWithAlpha(1, true).SaveToBitmap(bitmap);
    return bitmap;
}

// The matrix wraps the bitmap's memory without copying, with bytesPerLine as the row step so any
// row padding is skipped; it assumes four bytes per pixel and is valid only while Bitmap keeps the
// same buffer.
cv::Mat AsMat(QImage& Bitmap)
{
    return cv::Mat(Bitmap.height(), Bitmap.width(), CV_8UC4, Bitmap.bits(), size_t(Bitmap.bytesPerLine()));
}

} // namespace

static void BM_LayerLoadFromGraphic(benchmark::State& state)
{
    // The bitmap is built once, before timing starts, and every iteration reads the same pixels.
    QImage bitmap = BenchBitmap();
    TKIVLayer layer(BenchWidth, BenchHeight);
    for (auto _ : state) {
        // The layer is allocated at bench size before the loop, so each iteration loads into
        // existing planes.
        layer.LoadFromGraphic(bitmap);
        benchmark::DoNotOptimize(layer.FRed->FPixels.Data());
    }
    // Four bytes per pixel count the blue, green, red and alpha bytes of each bitmap pixel.
    state.SetBytesProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight * 4);
}
BENCHMARK(BM_LayerLoadFromGraphic)->Unit(benchmark::kMillisecond);

static void BM_LayerLoadFromGraphic_OpenCV(benchmark::State& state)
{
    QImage bitmap = BenchBitmap();
    const cv::Mat source = AsMat(bitmap);
    std::vector<cv::Mat> planes;
    for (auto _ : state) {
        // After the first iteration the vector already holds planes of the right size and type, so
        // split reuses them and later iterations only copy.
        cv::split(source, planes);
        benchmark::DoNotOptimize(planes[0].data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight * 4);
}
BENCHMARK(BM_LayerLoadFromGraphic_OpenCV)->Unit(benchmark::kMillisecond);

static void BM_LayerSaveToBitmap(benchmark::State& state)
{
    const TKIVLayer layer = BenchLayerWithAlpha(1, true);
    QImage bitmap;
    for (auto _ : state) {
        layer.SaveToBitmap(bitmap);
        benchmark::DoNotOptimize(bitmap.constBits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight * 4);
}
BENCHMARK(BM_LayerSaveToBitmap)->Unit(benchmark::kMillisecond);

static void BM_LayerSaveToBitmap_OpenCV(benchmark::State& state)
{
    const TKIVLayer layer = BenchLayerWithAlpha(1, true);
    // Blue, green, red, alpha is the byte order of a 32-bit ARGB pixel in memory on little-endian
    // machines, so merge yields the same layout as the bitmap.
    const std::vector<cv::Mat> planes = {AsMat(*layer.FBlue), AsMat(*layer.FGreen), AsMat(*layer.FRed),
                                         AsMat(*layer.FAlpha)};
    cv::Mat bitmap;
    for (auto _ : state) {
        // The merged matrix is allocated on the first iteration and reused afterwards, since its
        // size and type do not change.
        cv::merge(planes, bitmap);
        benchmark::DoNotOptimize(bitmap.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight * 4);
}
BENCHMARK(BM_LayerSaveToBitmap_OpenCV)->Unit(benchmark::kMillisecond);

static void BM_LayerCompositeOver(benchmark::State& state)
{
    const TKIVLayer under = BenchLayerWithAlpha(1, true);
    const TKIVLayer over = BenchLayerWithAlpha(5, true);
    // The target has its own seed and alpha, so it is neither input and the composite never reads
    // what it writes.
    TKIVLayer target = BenchLayerWithAlpha(9, true);
    for (auto _ : state) {
        target.CompositeOver(under, over, Rect(0, 0, BenchWidth, BenchHeight));
        benchmark::DoNotOptimize(target.FRed->FPixels.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_LayerCompositeOver)->Unit(benchmark::kMillisecond);

// Weighted sum of two planes by a per-pixel weight: the arithmetic core of compositing each colour.
static void BM_LayerCompositeOver_OpenCV(benchmark::State& state)
{
    const TKIVLayer under = BenchLayerWithAlpha(1, true);
    const TKIVLayer over = BenchLayerWithAlpha(5, true);
    cv::Mat overWeight, underWeight, result;
    // Alpha 0..255 becomes a weight in 0..1, for example 128 becomes about 0.502; the conversion
    // is done once, outside the timed loop.
    AsMat(*over.FAlpha).convertTo(overWeight, CV_32F, 1.0 / 255);
    // The under weight is one minus the over weight, so the two weights of each pixel sum to 1.
    cv::subtract(1.0, overWeight, underWeight);
    const std::pair<const TChannel*, const TChannel*> colours[] = {{under.FRed.get(), over.FRed.get()},
                                                                   {under.FGreen.get(), over.FGreen.get()},
                                                                   {under.FBlue.get(), over.FBlue.get()}};
    for (auto _ : state) {
        // blendLinear gives over times its weight plus under times its weight; result is reused
        // for each colour, so after the loop it holds the blue blend.
        for (const auto& [u, o] : colours)
            cv::blendLinear(AsMat(*o), AsMat(*u), overWeight, underWeight, result);
        benchmark::DoNotOptimize(result.data);
    }
    // Items count pixels, not bytes, so the rate reads as pixels per second for all three colours
    // together.
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_LayerCompositeOver_OpenCV)->Unit(benchmark::kMillisecond);
