// The editors' views on a 24-megapixel portrait in a full-HD window, as the operator meets them: a full
// redraw of the background editor's view at 25 %, and one preview of the colour painting editor's Paint
// dialog after a release of one region's hue slider (0 skin, 1 hair, 2 lips, 3 clothing, 4 background),
// through the editor's preview timer and the repaint of its view. The bar of each is one frame (16 ms).
#include "bench_support.h"
#include "bench_window.h"

#include "editors/frmAdjustPaintColor.h"
#include "editors/frmColorPainting.h"
#include "editors/frmXtract.h"
#include "image/kivSelect.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/ZoomView.h"

#include <QApplication>
#include <QRadioButton>
#include <QSlider>
#include <benchmark/benchmark.h>

namespace
{

// The editors' inputs: the picture as opened, the working copy with its stroke plane, and the
// document's (inactive) selection.
struct TEditorSources {
    TEditorSources()
        : Original(BenchLayer(11)), Working(BenchLayer(11)), Stroke(BenchWidth, BenchHeight),
          Selection(BenchWidth, BenchHeight, true)
    {
        Working.AttachStrokeMask(&Stroke);
        Working.SetSelection(&Selection);
        Selection.Clear();
    }
    TKIVLayer Original, Working;
    TChannel Stroke;
    TKIVSelect Selection;
};

// Shown in a full-HD window at 25 %, where the whole portrait nearly fills the view.
template <class TEditor> void ShowFullHd(TEditor& Editor, TEditorSources& Sources)
{
    Editor.SetSources({Sources.Original, Sources.Working, Sources.Selection});
    // An editor takes the screen's free area when shown; the benchmark screen is smaller than full HD.
    Editor.show();
    QApplication::processEvents();
    Editor.resize(1920, 1080);
    QApplication::processEvents();
    Editor.ZoomTo(25, BenchWidth / 2, BenchHeight / 2);
    QApplication::processEvents();
}

} // namespace

static void BM_ExtractViewRedraw25(benchmark::State& State)
{
    BenchApplication();
    TEditorSources sources;
    TFrmExtract editor;
    ShowFullHd(editor, sources);
    TProcessCpu cpu;
    State.counters["ViewPixels"] = double(editor.View().Canvas().width()) * editor.View().Canvas().height();
    for (auto _ : State) {
        editor.View().RenderAll();
        editor.View().Canvas().repaint();
    }
    cpu.Report(State);
    editor.hide();
    editor.FreeWorkObjects();
}
BENCHMARK(BM_ExtractViewRedraw25)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_PaintDialogPreview(benchmark::State& State)
{
    BenchApplication();
    TEditorSources sources;
    TfrmColorPainting editor;
    ShowFullHd(editor, sources);
    LabelPortraitRegions(*editor.FRegionMask->FCoverage);
    bool ran = false;
    SetModalDialogRunner([&](QDialog& Opened) {
        auto* dialog = qobject_cast<TfrmAdjustPaintColors*>(&Opened);
        if (!dialog || ran)
            return int(QDialog::Rejected);
        ran = true;
        // Shown as the program shows it: modal, so that the editor's preview timer serves it.
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
        QApplication::processEvents();
        // The region whose saturation slider moves: every region is painted over the ones before it,
        // so the skin's slider repaints all and the background's only itself.
        QRadioButton* const regions[] = {dialog->RbtnSkin, dialog->RBtnHair, dialog->RBtnLip,
                                         dialog->RBtnShirt, dialog->rbtnBg};
        regions[State.range(0)]->click();
        bool flip = false;
        TProcessCpu cpu;
        for (auto _ : State) {
            // The hue: every region's colour turns with it, where a saturation can stay clamped.
            dialog->trbHue->setValue(flip ? 20 : 60);
            flip = !flip;
            dialog->trbHueMouseUp();
            editor.TmrPreviewTimer();
            editor.View().Canvas().repaint();
        }
        cpu.Report(State);
        State.counters["ViewPixels"] =
            double(editor.View().Canvas().width()) * editor.View().Canvas().height();
        if (QApplication::activeModalWidget() != dialog)
            State.SkipWithError("the Paint dialog was not the modal window");
        dialog->hide();
        return int(QDialog::Rejected);
    });
    editor.Button1Click();
    SetModalDialogRunner({});
    if (!ran)
        State.SkipWithError("the Paint dialog did not open");
    editor.hide();
    editor.FreeWorkObjects();
}
BENCHMARK(BM_PaintDialogPreview)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
