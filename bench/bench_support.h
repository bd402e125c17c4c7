// Shared inputs for the benchmarks: 6000 x 4000 planes with repeatable content.
#pragma once

#include "image/Channel.h"
#include "image/Parallel.h"
#include "image/kivElement.h"
#include "platform/PictureFile.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QDir>
#include <QImage>

#include <opencv2/core.hpp>

#include <vector>

// CPU time of every thread of the process over a benchmark's loop, per iteration: on a machine that
// other work shares, wall time says little, while the work done by all threads together stays put.
class TProcessCpu
{
  public:
    TProcessCpu() : FStart(Now()) {}
    void Report(benchmark::State& State) const
    {
        if (State.iterations() > 0)
            State.counters["CpuMsAllThreads"] = (Now() - FStart) * 1000 / double(State.iterations());
    }

  private:
    static double Now()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    double FStart;
};

// A run that only shows every benchmark reaching its end (the suite's test sets VISTREL_BENCH_SMOKE):
// benchmarks over many files take a few of them, which runs the same code.
inline bool SmokeRun()
{
    static const bool smoke = qEnvironmentVariableIsSet("VISTREL_BENCH_SMOKE");
    return smoke;
}

// A benchmark's fixed iteration count, or one in such a run.
inline int64_t BenchIterations(int64_t Count)
{
    return SmokeRun() ? 1 : Count;
}

inline constexpr int32_t BenchWidth = 6000;
inline constexpr int32_t BenchHeight = 4000;

// Repeatable noise for row Y of the plane made from Seed, drawn row by row so that the rows are made
// side by side: a 24-megapixel input is made in milliseconds rather than a second.
class TRowNoise
{
  public:
    TRowNoise(uint32_t Seed, int32_t Y) : FState(uint64_t(Seed) << 32 ^ uint64_t(uint32_t(Y))) {}
    uint32_t Next()
    {
        uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return uint32_t((z ^ (z >> 31)) >> 32);
    }

  private:
    uint64_t FState;
};

// A plane with smooth structure and noise, like a photograph's channel.
inline TChannel BenchPlane(uint32_t Seed)
{
    TChannel plane = TChannel(BenchWidth, BenchHeight);
    ParallelRows(0, BenchHeight, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            TRowNoise noise(Seed, y);
            Byte* row = plane.Row(y);
            for (int32_t x = 0; x < BenchWidth; ++x) {
                const int v = ((x / 7) ^ (y / 5)) % 200 + 28 + int(noise.Next() % 25) - 12;
                row[x] = Byte(std::clamp(v, 0, 255));
            }
        }
    });
    return plane;
}

// A mask of soft-edged blobs: about half the pixels pass.
inline TChannel BenchMask(uint32_t Seed)
{
    TChannel plane(BenchWidth, BenchHeight);
    ParallelRows(0, BenchHeight, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            TRowNoise noise(Seed, y);
            Byte* row = plane.Row(y);
            for (int32_t x = 0; x < BenchWidth; ++x)
                row[x] = (((x / 64) + (y / 64)) % 2 == 0 || (noise.Next() & 1) != 0) ? 255 : 0;
        }
    });
    return plane;
}

// Region labels of the colour painting editor painted as rectangles [Left, Right) x [Top, Bottom).
inline void FillLabel(TChannel& Map, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, Byte Value)
{
    for (int32_t y = Top; y < Bottom; ++y)
        std::fill(Map.Row(y) + Left, Map.Row(y) + Right, Value);
}

// An upright portrait's regions in the landscape 24-megapixel frame: hair over the head, the face with
// two eyes and a mouth, and the shirt across the bottom.
inline void LabelPortraitRegions(TChannel& Map)
{
    FillLabel(Map, 2100, 300, 3900, 900, rlHair);
    FillLabel(Map, 2200, 800, 3800, 2700, rlFace);
    FillLabel(Map, 2500, 1500, 2800, 1650, rlEyes);
    FillLabel(Map, 3200, 1500, 3500, 1650, rlEyes);
    FillLabel(Map, 2750, 2200, 3250, 2400, rlMouth);
    FillLabel(Map, 1200, 3000, 4800, 4000, rlShirt);
}

// A view of the plane's store, shared, for OpenCV's functions.
inline cv::Mat AsMat(const TChannel& Plane)
{
    return cv::Mat(Plane.FHeight, Plane.FWidth, CV_8UC1, const_cast<Byte*>(Plane.FPixels.Data()));
}

// Written once per run from three benchmark planes, so that both readers see the same file.
inline const std::string& BenchJpegPath()
{
    static const std::string path = [] {
        const TChannel red = BenchPlane(1), green = BenchPlane(2), blue = BenchPlane(3);
        QImage image(BenchWidth, BenchHeight, QImage::Format_RGB32);
        for (int32_t y = 0; y < BenchHeight; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int32_t x = 0; x < BenchWidth; ++x)
                row[x] = qRgb(red.Row(y)[x], green.Row(y)[x], blue.Row(y)[x]);
        }
        const std::string file = QDir::temp().filePath("vistrel_bench_24mp.jpg").toStdString();
        SaveJpeg(file, image, 90);
        return file;
    }();
    return path;
}

// A 6000 x 4000 layer of three benchmark planes.
inline TKIVLayer BenchLayer(uint32_t Seed)
{
    TKIVLayer layer(BenchWidth, BenchHeight);
    *layer.FRed = BenchPlane(Seed);
    *layer.FGreen = BenchPlane(Seed + 1);
    *layer.FBlue = BenchPlane(Seed + 2);
    return layer;
}

// The layer as one interleaved 3-channel image, as OpenCV's filters take colour.
inline cv::Mat Interleaved(const TKIVLayer& Layer)
{
    cv::Mat out;
    cv::merge(std::vector<cv::Mat>{AsMat(*Layer.FBlue), AsMat(*Layer.FGreen), AsMat(*Layer.FRed)}, out);
    return out;
}
