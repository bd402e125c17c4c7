// The automatic retouch of a 24-megapixel portrait: face finding and skin mask, the retouch layers,
// one option change, and the batch's one-shot retouch, beside OpenCV's bilateral filter over the face
// and its cascade detector on the same reduced copy, and the Haar cascade's search, ours and OpenCV's.
#include "bench_support.h"
#include "engine/core.h"
#include "image/common.h"
#include "platform/CascadeSearch.h"
#include "platform/FaceDetect.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace
{

constexpr const char* PortraitFile = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

struct TPortrait {
    std::vector<Byte> R, G, B;
};

// The portrait enlarged evenly to 6000 pixels wide and cut to 4000 rows around the face.
const TPortrait& Portrait()
{
    static const TPortrait portrait = [] {
        const QImage source(PortraitFile);
        const QImage wide = source.scaledToWidth(BenchWidth, Qt::SmoothTransformation)
                                .copy(0, 500, BenchWidth, BenchHeight)
                                .convertToFormat(QImage::Format_RGB32);
        TPortrait p;
        for (auto* plane : {&p.R, &p.G, &p.B})
            plane->resize(size_t(BenchWidth) * BenchHeight);
        for (int32_t y = 0; y < BenchHeight; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(wide.constScanLine(y));
            for (int32_t x = 0; x < BenchWidth; ++x) {
                const size_t i = size_t(y) * BenchWidth + size_t(x);
                p.R[i] = Byte(qRed(row[x]));
                p.G[i] = Byte(qGreen(row[x]));
                p.B[i] = Byte(qBlue(row[x]));
            }
        }
        return p;
    }();
    return portrait;
}

void UseRealDetector()
{
    SetFaceDetector([](int32_t W, int32_t H, int32_t Bits, const Byte* Buffer, const char*, int32_t* Faces,
                       int32_t Capacity) {
        return detectface(W, H, Bits, Buffer, ProgramCascadePath().c_str(), Faces, Capacity);
    });
}

std::unique_ptr<TMyFilter> BatchEngine()
{
    const TPortrait& p = Portrait();
    return TMyFilter::CreateNoHistory(p.R.data(), p.G.data(), p.B.data(), BenchWidth, BenchHeight);
}

// What the main window derives for a face of FaceSize pixels, medium light, blur 10.
TRetouchParams ParamsForFace(int32_t FaceSize)
{
    TRetouchParams params;
    params.SizeClass = FaceSize > 1200 ? 600 : FaceSize > 400 ? FaceSize / 2 : 200;
    params.LightFactor = 4.0;
    params.SkinGrain = 2.0;
    const int32_t blur = 10;
    params.BlurThreshold = Byte(std::max(2 * blur, 10));
    params.BlurRadius = Round(double(blur) * params.SizeClass / 600);
    params.FeatherRadius = 15;
    params.FaceSize = FaceSize;
    return params;
}

// The detector's face box in document pixels, from the measured size and centre.
cv::Rect FaceRect(const TMyFilter& Engine)
{
    const int32_t side = Round(Engine.Face.FFaceSize / 0.8);
    return cv::Rect(Engine.Face.FFaceCenterX - side / 2, Engine.Face.FFaceCenterY - side / 2, side, side) &
           cv::Rect(0, 0, Engine.GetWidth(), Engine.GetHeight());
}

} // namespace

static void BM_DetectFaceSkinMask(benchmark::State& state)
{
    UseRealDetector();
    auto engine = BatchEngine();
    for (auto _ : state)
        engine->DetectFaceSkinMask();
    state.counters["FaceSize"] = engine->Face.FFaceSize;
    SetFaceDetector({});
}
BENCHMARK(BM_DetectFaceSkinMask)->Unit(benchmark::kMillisecond);

namespace
{
// The copy the detector is given: the portrait reduced to 1000 rows, blue, green and red.
constexpr int ReducedWidth = 1500, ReducedHeight = 1000;
std::vector<Byte> ReducedCopy()
{
    const TPortrait& p = Portrait();
    TKIVLayer document(BenchWidth, BenchHeight);
    document.LoadFromBuffers(p.R.data(), p.G.data(), p.B.data(), BenchWidth, BenchHeight);
    TKIVLayer copy(ReducedWidth, ReducedHeight);
    copy.ResampleFromRect(document, {0, 0, BenchWidth, BenchHeight});
    std::vector<Byte> buffer;
    LayerRectToRGB24(copy, buffer, {0, 0, copy.FWidth, copy.FHeight});
    return buffer;
}
} // namespace

static void BM_DetectFaceSkinMask_OpenCV(benchmark::State& state)
{
    std::vector<Byte> buffer = ReducedCopy();
    cv::CascadeClassifier cascade(ProgramCascadePath());
    std::vector<cv::Rect> found;
    for (auto _ : state) {
        const cv::Mat bgr(ReducedHeight, ReducedWidth, CV_8UC3, buffer.data());
        cv::Mat grey;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        cv::equalizeHist(grey, grey);
        cascade.detectMultiScale(grey, found, 1.1, 3, cv::CASCADE_SCALE_IMAGE, cv::Size(30, 30));
    }
    state.counters["Faces"] = double(found.size());
}
BENCHMARK(BM_DetectFaceSkinMask_OpenCV)->Unit(benchmark::kMillisecond);

namespace
{
// The detector's first look at the reduced copy: its equalised luma, searched from windows of 30 pixels.
cv::Mat EqualisedCopy()
{
    std::vector<Byte> buffer = ReducedCopy();
    cv::Mat grey;
    cv::cvtColor(cv::Mat(ReducedHeight, ReducedWidth, CV_8UC3, buffer.data()), grey, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(grey, grey);
    return grey;
}
} // namespace

// The Haar cascade's raw hits on one thread, ours and OpenCV's, before grouping.
static void BM_HaarHits(benchmark::State& state)
{
    const cv::Mat grey = EqualisedCopy();
    const std::shared_ptr<const TStumpCascade> cascade = LoadStumpCascade(ProgramCascadePath());
    std::vector<cv::Rect> hits;
    for (auto _ : state)
        CascadeHits(*cascade, grey, 1.1, cv::Size(30, 30), {}, hits);
    state.counters["Hits"] = double(hits.size());
}
BENCHMARK(BM_HaarHits)->Unit(benchmark::kMillisecond);

static void BM_HaarHits_OpenCV(benchmark::State& state)
{
    const cv::Mat grey = EqualisedCopy();
    cv::CascadeClassifier cascade(ProgramCascadePath());
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    std::vector<cv::Rect> hits;
    std::vector<int> ones;
    for (auto _ : state)
        cascade.cc->detectMultiScale(grey, hits, ones, 1.1, 0, cv::CASCADE_SCALE_IMAGE, cv::Size(30, 30), {});
    cv::setNumThreads(threads);
    state.counters["Hits"] = double(hits.size());
}
BENCHMARK(BM_HaarHits_OpenCV)->Unit(benchmark::kMillisecond);

// The interactive build in retouch mode: both layers and the blend over the whole working layer.
static void BM_BuildRetouchLayers(benchmark::State& state)
{
    UseRealDetector();
    const TPortrait& p = Portrait();
    TMyFilter engine(p.R.data(), p.G.data(), p.B.data(), BenchWidth, BenchHeight);
    engine.DetectFaceSkinMask();
    engine.SetFilterOptions(ParamsForFace(engine.Face.FFaceSize));
    engine.SetEditMode(emRetouch);
    const TProcessCpu cpu;
    for (auto _ : state)
        engine.BuildRetouchLayers();
    cpu.Report(state);
    state.counters["SmoothWidth"] = engine.Retouch.FSmoothWidth;
    state.counters["LayerWidth"] = engine.Retouch.FRetouchSmooth->FWidth;
    state.counters["LayerHeight"] = engine.Retouch.FRetouchSmooth->FHeight;
    SetFaceDetector({});
}
BENCHMARK(BM_BuildRetouchLayers)->Unit(benchmark::kMillisecond);

static void BM_UpdateRetouchPreview(benchmark::State& state)
{
    UseRealDetector();
    const TPortrait& p = Portrait();
    TMyFilter engine(p.R.data(), p.G.data(), p.B.data(), BenchWidth, BenchHeight);
    engine.DetectFaceSkinMask();
    engine.SetFilterOptions(ParamsForFace(engine.Face.FFaceSize));
    engine.SetEditMode(emRetouch);
    bool high = false;
    for (auto _ : state) {
        high = !high;
        engine.SetHighContrast(high, 128);
    }
    SetFaceDetector({});
}
BENCHMARK(BM_UpdateRetouchPreview)->Unit(benchmark::kMillisecond);

// The bilateral filter is OpenCV's nearest edge-preserving smoothing; it runs over the face alone.
static void BM_BuildRetouchLayers_OpenCV(benchmark::State& state)
{
    UseRealDetector();
    auto engine = BatchEngine();
    engine->DetectFaceSkinMask();
    const cv::Rect face = FaceRect(*engine);
    const TPortrait& p = Portrait();
    cv::Mat bgr;
    cv::merge(std::vector<cv::Mat>{cv::Mat(BenchHeight, BenchWidth, CV_8UC1, const_cast<Byte*>(p.B.data())),
                                   cv::Mat(BenchHeight, BenchWidth, CV_8UC1, const_cast<Byte*>(p.G.data())),
                                   cv::Mat(BenchHeight, BenchWidth, CV_8UC1, const_cast<Byte*>(p.R.data()))},
              bgr);
    const cv::Mat region = bgr(face).clone();
    cv::Mat smoothed;
    const TProcessCpu cpu;
    for (auto _ : state)
        cv::bilateralFilter(region, smoothed, 9, 40, 9);
    cpu.Report(state);
    state.counters["FaceWidth"] = face.width;
    SetFaceDetector({});
}
BENCHMARK(BM_BuildRetouchLayers_OpenCV)->Unit(benchmark::kMillisecond);

// The batch runner's one-shot retouch after the face was found.
static void BM_ApplyRetouch(benchmark::State& state)
{
    UseRealDetector();
    auto engine = BatchEngine();
    engine->DetectFaceSkinMask();
    const TKIVSelect detected = [&] {
        TKIVSelect copy(BenchWidth, BenchHeight, true);
        copy.CopyFrom(*engine->FSelection);
        return copy;
    }();
    engine->SetFilterOptions(ParamsForFace(engine->Face.FFaceSize));
    for (auto _ : state) {
        state.PauseTiming();
        engine->FSelection->CopyFrom(detected);
        state.ResumeTiming();
        engine->ApplyRetouch();
    }
    SetFaceDetector({});
}
BENCHMARK(BM_ApplyRetouch)->Unit(benchmark::kMillisecond);

// The whole automatic retouch of one file: face, skin mask, options and the one-shot retouch.
static void BM_AutomaticRetouch(benchmark::State& state)
{
    UseRealDetector();
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = BatchEngine();
        state.ResumeTiming();
        engine->DetectFaceSkinMask();
        engine->SetFilterOptions(ParamsForFace(engine->Face.FFaceSize));
        engine->ApplyRetouch();
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    SetFaceDetector({});
}
BENCHMARK(BM_AutomaticRetouch)->Unit(benchmark::kMillisecond);
