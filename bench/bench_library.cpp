// The library's thumbnail maker on a 24-megapixel picture beside OpenCV's area resize, and the
// container's writing and reading of the same picture.
#include "bench_support.h"
#include "files/StoredItems.h"
#include "platform/TiffContainer.h"

#include <QBuffer>
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

namespace
{

const QImage& BenchPicture()
{
    // The static local is built on the first call and shared by every benchmark in the file; C++
    // guarantees its one-time construction, so the first caller pays the build cost before its
    // timed loop.
    static const QImage picture = [] {
        const TChannel red = BenchPlane(1), green = BenchPlane(2), blue = BenchPlane(3);
        QImage image(BenchWidth, BenchHeight, QImage::Format_ARGB32);
        for (int32_t y = 0; y < BenchHeight; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int32_t x = 0; x < BenchWidth; ++x)
                row[x] = qRgba(red.Row(y)[x], green.Row(y)[x], blue.Row(y)[x], (x + y) & 0xFF);
        }
        return image;
    }();
    return picture;
}

void BM_MakeThumbnail(benchmark::State& state)
{
    const QImage& source = BenchPicture();
    for (auto _ : state) {
        QImage thumbnail = LibraryThumbnail(source);
        benchmark::DoNotOptimize(thumbnail.constBits());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_MakeThumbnail)->Unit(benchmark::kMillisecond);

void BM_MakeThumbnail_OpenCV(benchmark::State& state)
{
    const QImage& source = BenchPicture();
    // The const_cast is only to fit the cv::Mat constructor; the loop only reads view.
    const cv::Mat view(source.height(), source.width(), CV_8UC4, const_cast<uchar*>(source.constBits()),
                       size_t(source.bytesPerLine()));
    for (auto _ : state) {
        // The thumbnail is allocated and filled with opaque white inside the loop, so that cost is
        // timed along with the resize.
        cv::Mat thumbnail(96, 96, CV_8UC4, cv::Scalar(255, 255, 255, 255)), scaled;
        cv::resize(view, scaled, cv::Size(96, 64), 0, 0, cv::INTER_AREA);
        // The 96 x 64 scale goes 16 rows down, leaving 16 white rows above and below: 16 + 64 + 16
        // = 96.
        scaled.copyTo(thumbnail(cv::Rect(0, 16, 96, 64)));
        benchmark::DoNotOptimize(thumbnail.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_MakeThumbnail_OpenCV)->Unit(benchmark::kMillisecond);

void BM_ContainerRoundTrip(benchmark::State& state)
{
    const QImage& source = BenchPicture();
    const QImage thumbnail = LibraryThumbnail(source);
    for (auto _ : state) {
        // A new buffer each iteration makes every write start from an empty byte array, and its
        // growth is timed.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Both the full picture and its thumbnail are written into the one container.
        WriteTiffContainer(buffer, source, thumbnail);
        TZvTIFFGraphic graphic;
        QImage page;
        // The reader decodes from the bytes just written, into page, so one iteration times a full
        // write and read.
        graphic.LoadFromStream(reinterpret_cast<const Byte*>(bytes.constData()), size_t(bytes.size()), page);
        benchmark::DoNotOptimize(page.constBits());
    }
    // Items count source pixels once, although each iteration both writes and reads them.
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_ContainerRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace
