// The automatic face retouch of a 24-megapixel portrait through the main window, in colour and in grey,
// from the action to the repainted canvas, and one change of the retouch blend's slider until the canvas
// is repainted.
#include "bench_support.h"
#include "bench_window.h"
#include "engine/core.h"
#include "mainwindow/dlgMain.h"
#include "platform/FaceDetect.h"

#include <QAction>
#include <QCheckBox>
#include <QSlider>
#include <benchmark/benchmark.h>

namespace
{

constexpr const char* PortraitFile = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// The portrait enlarged evenly to 4000 pixels wide and cut to 6000 rows: 24 megapixels, upright.
const QImage& Portrait24()
{
    static const QImage portrait = QImage(PortraitFile)
                                       .scaledToWidth(BenchHeight, Qt::SmoothTransformation)
                                       .copy(0, 0, BenchHeight, BenchWidth)
                                       .convertToFormat(QImage::Format_RGB32);
    return portrait;
}

// The same portrait in grey, whose skin the retouch selects by light and whose pores' band it gives back on
// all the skin.
const QImage& GreyPortrait24()
{
    static const QImage portrait = [] {
        QImage grey = Portrait24();
        for (int y = 0; y < grey.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(grey.scanLine(y));
            for (int x = 0; x < grey.width(); ++x) {
                const int l = (299 * qRed(row[x]) + 587 * qGreen(row[x]) + 114 * qBlue(row[x]) + 500) / 1000;
                row[x] = qRgb(l, l, l);
            }
        }
        return grey;
    }();
    return portrait;
}

// A main window at 1920 x 1080 with the Picture open; the detector reads the cascades linked in beside the
// benchmarks, as the program reads those beside itself.
class TWindowWithPortrait
{
  public:
    explicit TWindowWithPortrait(const QImage& Picture = Portrait24())
    {
        SetFaceDetector([](int32_t W, int32_t H, int32_t Bits, const Byte* Buffer, const char*,
                           int32_t* Faces, int32_t Capacity) {
            return detectface(W, H, Bits, Buffer, ProgramCascadePath().c_str(), Faces, Capacity);
        });
        Form.LoadImageFile("portrait.png", &Picture, 300);
    }
    ~TWindowWithPortrait() { SetFaceDetector({}); }

  private:
    TBenchWindow FWindow{1920, 1080};

  public:
    TForm1& Form = FWindow.Form();
};

// The automatic face retouch of Picture through the window, from the action to the repainted canvas.
void AutoFaceRetouchWindow(benchmark::State& state, const QImage& Picture)
{
    TWindowWithPortrait window(Picture);
    TForm1& form = window.Form;
    for (auto _ : state) {
        form.Action("actAutoRetouch")->trigger();
        if (form.FStep != wsRetouch) {
            state.SkipWithError("no face was retouched");
            break;
        }
        state.PauseTiming();
        form.Action("actBackToStep1")->trigger();
        state.ResumeTiming();
    }
    state.counters["FaceSize"] = form.Retouch().FaceSize();
}

} // namespace

static void BM_AutoFaceRetouchWindow(benchmark::State& state)
{
    AutoFaceRetouchWindow(state, Portrait24());
}
BENCHMARK(BM_AutoFaceRetouchWindow)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));

static void BM_AutoFaceRetouchWindowGrey(benchmark::State& state)
{
    AutoFaceRetouchWindow(state, GreyPortrait24());
}
BENCHMARK(BM_AutoFaceRetouchWindowGrey)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));

static void BM_ContrastSliderRepaint(benchmark::State& state)
{
    TWindowWithPortrait window;
    TForm1& form = window.Form;
    form.Action("actAutoRetouch")->trigger();
    auto* contrast = form.findChild<QSlider*>("trbContrastOpacity");
    if (form.FStep != wsRetouch || !form.findChild<QCheckBox*>("chkHighContrast")->isChecked()) {
        state.SkipWithError("no retouch to blend");
        return;
    }
    int value = contrast->value();
    for (auto _ : state) {
        value = value == 77 ? 78 : 77;
        contrast->setValue(value);
    }
}
BENCHMARK(BM_ContrastSliderRepaint)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(20));
