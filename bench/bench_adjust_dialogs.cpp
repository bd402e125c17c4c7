// The levels and colour balance dialogs of the main window: one preview pass on a full-HD view of a
// 24-megapixel document (the dialog's values, the preview layer put back and adjusted, the view painted),
// and OK on the whole document beside OpenCV's table lookup.
#include "bench_support.h"
#include "bench_window.h"

#include "editors/frame/Levels.h"
#include "engine/core.h"
#include "files/myCMS.h"
#include "image/common.h"
#include "mainwindow/AdjustColor.h"
#include "mainwindow/RenamePreset.h"

#include <QApplication>
#include <QImage>
#include <QSlider>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

namespace
{

constexpr int32_t ViewWidth = 1920;
constexpr int32_t ViewHeight = 1080;
// Half size: the document reaches past the view on every side.
constexpr int32_t PreviewZoom = 50;

std::unique_ptr<TMyFilter> NewDocument()
{
    const TChannel r = BenchPlane(1), g = BenchPlane(2), b = BenchPlane(3);
    return std::make_unique<TMyFilter>(r.FPixels.Data(), g.FPixels.Data(), b.FPixels.Data(), BenchWidth,
                                       BenchHeight);
}

// The preview pass a dialog's change runs: Adjust reads the dialog and adjusts the preview layer.
void PreviewPasses(benchmark::State& State, const std::function<void(TMyFilter&, int)>& Adjust)
{
    BenchApplication();
    const std::unique_ptr<TMyFilter> document = NewDocument();
    TmyCMS cms;
    CMSEngine = &cms;
    const int32_t shownWidth = BenchWidth * PreviewZoom / 100, shownHeight = BenchHeight * PreviewZoom / 100;
    const TPoint origin{(ViewWidth - shownWidth) / 2, (ViewHeight - shownHeight) / 2};
    const TRect view{0, 0, ViewWidth, ViewHeight};
    document->SelectAll();
    document->CreatePreviewLayer(PreviewZoom, origin, view);
    document->BackupLayer(lkPreview);
    QImage picture(ViewWidth, ViewHeight, QImage::Format_RGB32);
    int step = 0;
    for (auto _ : State) {
        document->RestoreBackup();
        Adjust(*document, ++step % 50);
        document->PaintDocument(picture, nullptr, 100, {0, 0}, view, false, false, vmPreview, true);
        benchmark::DoNotOptimize(picture.constBits());
    }
    CMSEngine = nullptr;
    State.SetItemsProcessed(int64_t(State.iterations()) * ViewWidth * ViewHeight);
}

// Per channel black and white points, overall points and a gamma, as the dialog makes them.
TLevelsParams SomeLevels(TfrmLevels& Dialog, int Step)
{
    Dialog.findChild<QSlider*>("trbInputLow")->setValue(10 + Step);
    Dialog.findChild<QSlider*>("trbGamma")->setValue(200);
    Dialog.FBlackColor = RGBColor(12, 8, 20);
    Dialog.SetBlackPointFromColor();
    return Dialog.Params();
}

void SomeBalance(TfrmAdjustColor& Dialog, int Step)
{
    Dialog.findChild<QSlider*>("trbred")->setValue(40 + Step);
    Dialog.findChild<QSlider*>("trbBlue")->setValue(-60);
    Dialog.findChild<QSlider*>("trbContrast")->setValue(30);
    Dialog.PickFaceColor(RGBColor(200, 150, 120));
}

void ApplyBalance(TMyFilter& Document, const TfrmAdjustColor& Dialog, TLayerKind Kind)
{
    Document.ApplyColorBalance(Dialog.Params(), Kind);
    if (const std::optional<TLevelsParams> contrast = Dialog.ContrastPass())
        Document.ApplyLevels(*contrast, Kind);
}

// Whole-document lookups through cv::LUT, one table per channel.
void LookUpPlanes(benchmark::State& State, int Passes)
{
    const std::unique_ptr<TMyFilter> document = NewDocument();
    TKIVLayer& layer = *document->FWorking;
    cv::Mat planes[3] = {AsMat(*layer.FRed), AsMat(*layer.FGreen), AsMat(*layer.FBlue)};
    cv::Mat tables[3];
    for (int c = 0; c < 3; ++c) {
        tables[c] = cv::Mat(1, 256, CV_8UC1);
        for (int i = 0; i < 256; ++i)
            tables[c].at<uchar>(i) = uchar(255 - (i * (c + 1)) % 256);
    }
    const TProcessCpu cpu;
    for (auto _ : State) {
        for (int pass = 0; pass < Passes; ++pass)
            for (int c = 0; c < 3; ++c)
                cv::LUT(planes[c], tables[c], planes[c]);
        benchmark::DoNotOptimize(planes[0].data);
    }
    cpu.Report(State);
    State.SetItemsProcessed(int64_t(State.iterations()) * BenchWidth * BenchHeight);
}

} // namespace

static void BM_LevelsDialogPreview(benchmark::State& state)
{
    BenchApplication();
    TfrmLevels dialog;
    PreviewPasses(state, [&](TMyFilter& Document, int Step) {
        Document.ApplyLevels(SomeLevels(dialog, Step), lkPreview);
    });
}
BENCHMARK(BM_LevelsDialogPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_ColorBalanceDialogPreview(benchmark::State& state)
{
    BenchApplication();
    TfrmRenamePreset prompt;
    TfrmAdjustColor dialog(nullptr, QString(), &prompt);
    dialog.show();
    PreviewPasses(state, [&](TMyFilter& Document, int Step) {
        SomeBalance(dialog, Step);
        ApplyBalance(Document, dialog, lkPreview);
    });
}
BENCHMARK(BM_ColorBalanceDialogPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

// OK: the levels once over the whole document (the whole selection, as the command makes it).
static void BM_LevelsDialogApply(benchmark::State& state)
{
    BenchApplication();
    TfrmLevels dialog;
    const TLevelsParams params = SomeLevels(dialog, 0);
    const std::unique_ptr<TMyFilter> document = NewDocument();
    document->SelectAll();
    const TProcessCpu cpu;
    for (auto _ : state) {
        document->ApplyLevels(params, lkWorking);
        benchmark::DoNotOptimize(document->FWorking->FRed->FPixels.Data());
    }
    cpu.Report(state);
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_LevelsDialogApply)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_LevelsDialogApply_OpenCV(benchmark::State& state)
{
    LookUpPlanes(state, 1);
}
BENCHMARK(BM_LevelsDialogApply_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

// OK: the balance and the contrast's levels pass over the whole document.
static void BM_ColorBalanceDialogApply(benchmark::State& state)
{
    BenchApplication();
    TfrmRenamePreset prompt;
    TfrmAdjustColor dialog(nullptr, QString(), &prompt);
    dialog.show();
    SomeBalance(dialog, 0);
    const std::unique_ptr<TMyFilter> document = NewDocument();
    document->SelectAll();
    for (auto _ : state) {
        ApplyBalance(*document, dialog, lkWorking);
        benchmark::DoNotOptimize(document->FWorking->FRed->FPixels.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * BenchWidth * BenchHeight);
}
BENCHMARK(BM_ColorBalanceDialogApply)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two table passes: the balance's and the contrast's.
static void BM_ColorBalanceDialogApply_OpenCV(benchmark::State& state)
{
    LookUpPlanes(state, 2);
}
BENCHMARK(BM_ColorBalanceDialogApply_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
