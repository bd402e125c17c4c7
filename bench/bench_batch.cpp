// The batch run on twenty copies of a 24-megapixel portrait (the real one enlarged), with the next
// file decoded ahead and one at a time, and the thumbnail loader over 200 such files while the
// event loop keeps ticking; the per-stage seconds are reported as counters.
#include "batch/BatchRunner.h"
#include "batch/ThreadLoad2ImageList.h"
#include "bench_support.h"
#include "bench_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

namespace
{

// The portrait enlarged to about 24 megapixels, written once; Count hard links to it in Folder.
QStringList PortraitCopies(const QTemporaryDir& Folder, int Count)
{
    static const QString master = [] {
        QImage portrait("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg");
        portrait = portrait.convertToFormat(QImage::Format_RGB32)
                       .scaled(4525, 5303, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QString file = QDir::temp().filePath("vistrel_bench_portrait_24mp.jpg");
        SaveJpeg(file.toStdString(), portrait, 92);
        return file;
    }();
    QStringList files;
    for (int i = 0; i < Count; ++i) {
        const QString file = QDir(Folder.path()).filePath(QString("p%1.jpg").arg(i, 3, 10, QChar('0')));
        if (link(master.toStdString().c_str(), file.toStdString().c_str()) != 0)
            QFile::copy(master, file);
        files << file;
    }
    return files;
}

void RunBatch(benchmark::State& state, bool ReadAhead)
{
    QTemporaryDir folder;
    const QStringList files = PortraitCopies(folder, SmokeRun() ? 2 : 20);
    std::vector<TGeneralParam> items;
    for (const QString& file : files) {
        TGeneralParam p;
        p.FileName = file;
        p.SaveMode = smFolder;
        p.SavePath = QDir(folder.path()).filePath("out");
        p.AutoColor = true;
        p.LevelLow = 4;
        items.push_back(p);
    }
    TBatchReport report;
    int32_t faces = 0;
    for (auto _ : state) {
        TBatchRunner runner;
        runner.FReadAhead = ReadAhead;
        report = runner.Run(items);
    }
    for (const TBatchFileResult& file : report.Files)
        faces += file.FaceFound;
    // A run that retouches no face measures a batch without its longest stage.
    if (!report.FaceProblem.isEmpty() || faces == 0) {
        const std::string why = ("no face was retouched: " + report.FaceProblem).toStdString();
        state.SkipWithError(why.c_str());
    }
    const TBatchTimes t = report.TotalTimes();
    const double n = double(report.Files.size());
    state.counters["SecondsPerFile"] = report.Seconds / n;
    state.counters["Load"] = t.Load / n;
    state.counters["Detect"] = t.Detect / n;
    state.counters["Retouch"] = t.Retouch / n;
    state.counters["Corrections"] = t.Corrections / n;
    state.counters["Save"] = t.Save / n;
    state.counters["FacesFound"] = faces;
}

} // namespace

static void BM_BatchRun(benchmark::State& state)
{
    RunBatch(state, true);
}
BENCHMARK(BM_BatchRun)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

static void BM_BatchRun_OneAtATime(benchmark::State& state)
{
    RunBatch(state, false);
}
BENCHMARK(BM_BatchRun_OneAtATime)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// 200 thumbnails of 24-megapixel JPEGs while a 10 ms timer measures the longest the event loop waited.
static void BM_ThumbnailLoader200(benchmark::State& state)
{
    BenchApplication();
    QTemporaryDir folder;
    const QStringList files = PortraitCopies(folder, SmokeRun() ? 4 : 200);
    double longestGap = 0;
    QElapsedTimer whole;
    whole.start();
    for (auto _ : state) {
        Load2ImagelistThread loader;
        int done = 0;
        QObject::connect(&loader, &Load2ImagelistThread::ThumbnailReady, [&](quint64, QImage) { ++done; });
        for (int i = 0; i < files.size(); ++i)
            loader.Add(uint64_t(i + 1), files[i]);
        QElapsedTimer gap;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout,
                         [&] { longestGap = std::max(longestGap, double(gap.restart())); });
        gap.start();
        tick.start();
        loader.start();
        while (done < files.size())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        tick.stop();
    }
    state.counters["LongestEventGapMs"] = longestGap;
    state.counters["MsPerThumbnail"] = double(whole.elapsed()) / double(files.size() * state.iterations());
}
BENCHMARK(BM_ThumbnailLoader200)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// OpenCV's own reduced decode of the same files (IMREAD_REDUCED_COLOR_8) and an area resize to 128.
static void BM_ThumbnailLoader200_OpenCV(benchmark::State& state)
{
    QTemporaryDir folder;
    const QStringList files = PortraitCopies(folder, SmokeRun() ? 4 : 200);
    QElapsedTimer whole;
    whole.start();
    for (auto _ : state) {
        for (const QString& file : files) {
            cv::Mat reduced = cv::imread(file.toStdString(), cv::IMREAD_REDUCED_COLOR_8);
            cv::Mat thumb;
            const double f = 128.0 / std::max(reduced.cols, reduced.rows);
            cv::resize(reduced, thumb, cv::Size(), f, f, cv::INTER_AREA);
            benchmark::DoNotOptimize(thumb.data);
        }
    }
    state.counters["MsPerThumbnail"] = double(whole.elapsed()) / double(files.size() * state.iterations());
}
BENCHMARK(BM_ThumbnailLoader200_OpenCV)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
