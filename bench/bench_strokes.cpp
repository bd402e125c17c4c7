// A stroke through the main window on a 24-megapixel portrait: one mouse move of the brush and of the
// clone stamp from the event to the repainted canvas, and the undo of a whole stroke.
#include "bench_support.h"
#include "bench_window.h"
#include "platform/widgets/Canvas.h"

#include "engine/core.h"

#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

const char* const PortraitFile = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// The real portrait enlarged to 4000 x 6000, so that strokes meet skin, hair and edges as they do.
const QImage& Portrait24()
{
    static const QImage picture =
        QImage(PortraitFile).scaled(4000, 6000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

// A window at 1920 x 1080 with the portrait open at 100 % around the face, the tool of Action chosen
// at radius 100 and full opacity; the clone stamp gets its source 300 pixels to the left.
void PrepareStroke(TBenchWindow& Window, const char* Action, TWorkflowStep Step)
{
    TForm1& Form = Window.Form();
    Form.LoadImageFile("portrait.jpg", &Portrait24(), 300);
    Form.SetStep(Step);
    Form.SetZoom(100, 2000, 2400);
    Form.Action(Action)->trigger();
    Window.Control<QSlider>("trbBrushSize").setValue(200);
    Window.Control<QSlider>("trbBrushOpacity").setValue(255);
    Window.Control<QSlider>("trbStampBrushOpacity").setValue(255);
    QApplication::processEvents();
}

QPoint CanvasAt(const TForm1& Form, double X, double Y)
{
    return QPoint(Form.ViewOrigin().X + int(X) * Form.Zoom() / 100,
                  Form.ViewOrigin().Y + int(Y) * Form.Zoom() / 100);
}

// The n-th point of a wavy stroke over the face, 12 document pixels apart (beyond the spacing of a
// radius-100 brush, so every move stamps).
QPoint StrokePoint(const TForm1& Form, int N)
{
    const int i = N % 120;
    const double x = 1700 + (i < 60 ? i : 120 - i) * 12;
    return CanvasAt(Form, x, 2400 + 40 * std::sin(N * 0.2));
}

// A benchmark that measured nothing says so.
void CheckStroke(benchmark::State& State, TBenchWindow& Window, bool Stamp)
{
    const TForm1& Form = Window.Form();
    const QListWidget& history = Window.Control<QListWidget>("lstHistory");
    const int lines = history.count();
    const QString caption = Stamp ? "Stamp Tool" : "Brush Tool";
    if (!Form.FDocument || Form.FDocument->GetWidth() != 4000 || lines < 2 ||
        history.item(lines - 1)->text() != caption)
        State.SkipWithError("the stroke left no step");
}

void SetStampSource(TForm1& Form)
{
    Form.keyDownProcess(Qt::Key_Alt);
    Form.Image1MouseDown(Qt::LeftButton, CanvasAt(Form, 1400, 2400));
    Form.Image1MouseUp(Qt::LeftButton, CanvasAt(Form, 1400, 2400));
    Form.keyUpProcess(Qt::Key_Alt);
}

// One iteration: one mouse move of a running stroke, until the canvas is painted on the screen.
void StrokeMoves(benchmark::State& State, const char* Action, TWorkflowStep Step, bool Stamp)
{
    TBenchWindow window(1920, 1080);
    TForm1& form = window.Form();
    PrepareStroke(window, Action, Step);
    TCanvas& canvas = window.Control<TCanvas>("Image1");
    if (Stamp)
        SetStampSource(form);
    int n = 0;
    form.Image1MouseDown(Qt::LeftButton, StrokePoint(form, n++));
    for (auto _ : State) {
        form.Image1MouseMove(Qt::LeftButton, StrokePoint(form, n++));
        canvas.repaint();
    }
    form.Image1MouseUp(Qt::LeftButton, StrokePoint(form, n));
    CheckStroke(State, window, Stamp);
}

// One iteration: the undo of a 60-point stroke from the history list, until the canvas is painted.
void StrokeUndo(benchmark::State& State, const char* Action, TWorkflowStep Step, bool Stamp)
{
    TBenchWindow window(1920, 1080);
    TForm1& form = window.Form();
    PrepareStroke(window, Action, Step);
    TCanvas& canvas = window.Control<TCanvas>("Image1");
    if (Stamp)
        SetStampSource(form);
    for (auto _ : State) {
        State.PauseTiming();
        form.Image1MouseDown(Qt::LeftButton, StrokePoint(form, 0));
        for (int n = 1; n < 60; ++n)
            form.Image1MouseMove(Qt::LeftButton, StrokePoint(form, n));
        form.Image1MouseUp(Qt::LeftButton, StrokePoint(form, 59));
        CheckStroke(State, window, Stamp);
        const int line = window.Control<QListWidget>("lstHistory").count() - 2;
        QApplication::processEvents();
        State.ResumeTiming();
        form.MoveInHistory(0, line);
        canvas.repaint();
    }
}

} // namespace

static void BM_BrushStrokeMove(benchmark::State& state)
{
    StrokeMoves(state, "actBrush", wsRetouch, false);
}
BENCHMARK(BM_BrushStrokeMove)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(120));

static void BM_CloneStampStrokeMove(benchmark::State& state)
{
    StrokeMoves(state, "actStamp", wsLoaded, true);
}
BENCHMARK(BM_CloneStampStrokeMove)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(120));

static void BM_BrushStrokeUndo(benchmark::State& state)
{
    StrokeUndo(state, "actBrush", wsRetouch, false);
}
BENCHMARK(BM_BrushStrokeUndo)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));

static void BM_CloneStampStrokeUndo(benchmark::State& state)
{
    StrokeUndo(state, "actStamp", wsLoaded, true);
}
BENCHMARK(BM_CloneStampStrokeUndo)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));
