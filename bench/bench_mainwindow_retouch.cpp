// The automatic face retouch of a 24-megapixel portrait through the main window, from the action to
// the repainted canvas, and one change of the retouch blend's slider until the canvas is repainted.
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
// The benchmarks do not run from the program folder, which holds the cascade the window looks for.
constexpr const char* CascadeFile = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";

// The portrait enlarged evenly to 4000 pixels wide and cut to 6000 rows: 24 megapixels, upright.
const QImage& Portrait24()
{
    static const QImage portrait = QImage(PortraitFile)
                                       .scaledToWidth(BenchHeight, Qt::SmoothTransformation)
                                       .copy(0, 0, BenchHeight, BenchWidth)
                                       .convertToFormat(QImage::Format_RGB32);
    return portrait;
}

// A main window at 1920 x 1080 with the portrait open; the detector reads the system's cascade.
class TWindowWithPortrait
{
  public:
    TWindowWithPortrait()
    {
        SetFaceDetector(
            [](int32_t W, int32_t H, int32_t Bits, const Byte* Buffer, const char*, int32_t* Faces,
               int32_t Capacity) { return detectface(W, H, Bits, Buffer, CascadeFile, Faces, Capacity); });
        Form.LoadImageFile("portrait.png", &Portrait24(), 300);
    }
    ~TWindowWithPortrait() { SetFaceDetector({}); }

  private:
    TBenchWindow FWindow{1920, 1080};

  public:
    TForm1& Form = FWindow.Form();
};

} // namespace

static void BM_AutoFaceRetouchWindow(benchmark::State& state)
{
    TWindowWithPortrait window;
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
BENCHMARK(BM_AutoFaceRetouchWindow)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));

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
