// Opening a 24-megapixel JPEG in the main window until it is painted, beside OpenCV reading the same file.
#include "bench_support.h"
#include "mainwindow/dlgMain.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

namespace
{

QApplication& Application()
{
    static int argc = 1;
    static char name[] = "benchmarks";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(argc, argv);
    return application;
}

} // namespace

static void BM_OpenPortrait(benchmark::State& state)
{
    Application();
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    TFrmCMSFirstTime::SetAnswerFunction([](QWidget*) { return false; });
    TForm1 form;
    form.setWindowState(Qt::WindowNoState);
    form.resize(1920, 1080);
    form.show();
    QApplication::processEvents();
    const QString file = QString::fromStdString(BenchJpegPath());
    for (auto _ : state) {
        form.LoadImageFile(file, nullptr, -1);
        benchmark::DoNotOptimize(form.FDocument.get());
    }
    TFrmCMSFirstTime::SetAnswerFunction({});
}
BENCHMARK(BM_OpenPortrait)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_OpenPortrait_OpenCV(benchmark::State& state)
{
    const std::string file = BenchJpegPath();
    for (auto _ : state) {
        cv::Mat image = cv::imread(file, cv::IMREAD_COLOR);
        benchmark::DoNotOptimize(image.data);
    }
}
BENCHMARK(BM_OpenPortrait_OpenCV)->Unit(benchmark::kMillisecond)->Iterations(5);
