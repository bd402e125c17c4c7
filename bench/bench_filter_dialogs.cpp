// The filter dialogs of the main window on a 24-megapixel document in a full-HD window: one live preview
// update after a value change, through the dialog and the engine's preview layer as the operator drives
// it, at the fitted zoom and at 100 % (where the preview covers the whole view); and the oval vignette
// on the whole document.
#include "bench_support.h"
#include "bench_window.h"
#include "editors/frame/frmHueSat.h"
#include "mainwindow/dlgMain.h"
#include "mainwindow/frmMedian.h"
#include "mainwindow/frmSepia.h"
#include "mainwindow/frmShadowHighlight.h"
#include "mainwindow/frmSoftBlur.h"
#include "mainwindow/frmUnsharp.h"

#include "image/Vignette.h"

#include <QApplication>
#include <QSlider>
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

namespace
{

// The slider a preview benchmark moves, given the window; it alternates between two positions.
using TSliderOf = std::function<QSlider*(TForm1&)>;

// Opens the dialog of Action in a 1920 x 1080 window holding the 24-megapixel picture at Zoom (0: fitted)
// and measures, per iteration, one slider move until its preview is painted.
void RunPreview(benchmark::State& State, const char* Action, const TSliderOf& SliderOf, int A, int B,
                int32_t Zoom)
{
    TBenchWindow window(1920, 1080);
    {
        TForm1& form = window.Form();
        form.LoadImageFile(QString::fromStdString(BenchJpegPath()), nullptr, -1);
        if (Zoom > 0)
            form.SetZoom(Zoom, 0, 0);
        QApplication::processEvents();
        QSlider* slider = SliderOf(form);
        auto* dialog = qobject_cast<QDialog*>(slider->window());
        bool ran = false;
        // The window opens its dialogs through the modal runner: this one is shown and driven for
        // the loop, then cancelled, as the operator would; any other dialog is answered Cancel.
        SetModalDialogRunner([&](QDialog& Opened) {
            if (&Opened != dialog || ran)
                return int(QDialog::Rejected);
            ran = true;
            Opened.show();
            QApplication::processEvents();
            bool flip = false;
            const TProcessCpu cpu;
            for (auto _ : State) {
                slider->setValue(flip ? A : B);
                flip = !flip;
                // The dialog asks for its preview on the next turn of the event loop.
                QApplication::processEvents();
            }
            cpu.Report(State);
            Opened.hide();
            return int(QDialog::Rejected);
        });
        form.Action(Action)->trigger();
        SetModalDialogRunner([](QDialog&) { return int(QDialog::Rejected); });
        if (!ran)
            State.SkipWithError("the dialog did not open");
    }
}

void Previews(benchmark::internal::Benchmark* Bench)
{
    Bench->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchIterations(20));
}

} // namespace

static void BM_PreviewDialog_HueSat(benchmark::State& state)
{
    RunPreview(
        state, "actHueSat", [](TForm1& F) { return F.Adjustments().HueSat()->Hue().Slider; }, 40, 80,
        state.range(0));
}
BENCHMARK(BM_PreviewDialog_HueSat)->Apply(Previews);

static void BM_PreviewDialog_Median(benchmark::State& state)
{
    RunPreview(
        state, "actMedian",
        [](TForm1& F) {
            F.Adjustments().Median()->Radius().Slider->setValue(3);
            return F.Adjustments().Median()->Threshold().Slider;
        },
        10, 20, state.range(0));
}
BENCHMARK(BM_PreviewDialog_Median)->Apply(Previews);

static void BM_PreviewDialog_SoftBlur(benchmark::State& state)
{
    RunPreview(
        state, "actSoftBlur", [](TForm1& F) { return F.Adjustments().SoftBlurs()->Radius().Slider; }, 30, 60,
        state.range(0));
}
BENCHMARK(BM_PreviewDialog_SoftBlur)->Apply(Previews);

static void BM_PreviewDialog_UnsharpRadius(benchmark::State& state)
{
    RunPreview(
        state, "actUnsharp", [](TForm1& F) { return F.Adjustments().Unsharps()->Radius().Slider; }, 58, 80,
        state.range(0));
}
BENCHMARK(BM_PreviewDialog_UnsharpRadius)->Apply(Previews);

static void BM_PreviewDialog_UnsharpAmount(benchmark::State& state)
{
    RunPreview(
        state, "actUnsharp", [](TForm1& F) { return F.Adjustments().Unsharps()->Amount().Slider; }, 100, 200,
        state.range(0));
}
BENCHMARK(BM_PreviewDialog_UnsharpAmount)->Apply(Previews);

static void BM_PreviewDialog_ShadowAmount(benchmark::State& state)
{
    RunPreview(
        state, "actShadowHighlight",
        [](TForm1& F) { return F.Adjustments().ShadowHighlights()->ShadowAmount().Slider; }, 50, 70,
        state.range(0));
}
BENCHMARK(BM_PreviewDialog_ShadowAmount)->Apply(Previews);

static void BM_PreviewDialog_ShadowDetail(benchmark::State& state)
{
    RunPreview(
        state, "actShadowHighlight",
        [](TForm1& F) { return F.Adjustments().ShadowHighlights()->ShadowDetail().Slider; }, 120, 160,
        state.range(0));
}
BENCHMARK(BM_PreviewDialog_ShadowDetail)->Apply(Previews);

static void BM_PreviewDialog_Sepia(benchmark::State& state)
{
    RunPreview(
        state, "actSepia", [](TForm1& F) { return F.Adjustments().Sepias()->Hue().Slider; }, 30, 60,
        state.range(0));
}
BENCHMARK(BM_PreviewDialog_Sepia)->Apply(Previews);

// ---- The oval vignette on the whole document ------------------------------------------------------

static void BM_Vignette(benchmark::State& state)
{
    const TKIVLayer source = BenchLayer(1);
    TKIVLayer layer = BenchLayer(1);
    const TVignetteParams params{{300, 200, 5700, 3800}, RGBColor(0, 0, 0), 80, 125};
    for (auto _ : state) {
        state.PauseTiming();
        layer.CopyFrom(source);
        state.ResumeTiming();
        ApplyOvalVignette(layer, params);
        benchmark::DoNotOptimize(layer.FRed->FPixels.Data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(BenchWidth) * BenchHeight);
}
BENCHMARK(BM_Vignette)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same vignette from OpenCV's parts: the filled ellipse, a Gaussian feather, and the blend.
static void BM_Vignette_OpenCV(benchmark::State& state)
{
    const cv::Mat source = Interleaved(BenchLayer(1));
    cv::Mat image;
    const cv::Mat colour(source.size(), CV_8UC3, cv::Scalar(0, 0, 0));
    for (auto _ : state) {
        state.PauseTiming();
        source.copyTo(image);
        state.ResumeTiming();
        cv::Mat mask(source.rows, source.cols, CV_8UC1, cv::Scalar(255));
        cv::ellipse(mask, cv::Point(3000, 2000), cv::Size(2700, 1800), 0, 0, 360, cv::Scalar(0), cv::FILLED);
        // Feathered at an eighth of the size, as large feathers are here too.
        cv::Mat small;
        cv::resize(mask, small, cv::Size(), 0.125, 0.125, cv::INTER_AREA);
        cv::GaussianBlur(small, small, cv::Size(0, 0), 125 / 8.0);
        cv::resize(small, mask, mask.size(), 0, 0, cv::INTER_LINEAR);
        cv::Mat alpha;
        mask.convertTo(alpha, CV_32F, 0.8 / 255);
        const cv::Mat inverse = 1.0 - alpha;
        cv::Mat blended;
        cv::blendLinear(colour, image, alpha, inverse, blended);
        benchmark::DoNotOptimize(blended.data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(BenchWidth) * BenchHeight);
}
BENCHMARK(BM_Vignette_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
