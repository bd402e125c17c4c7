// Shared inputs for the benchmarks: 6000 x 4000 planes with repeatable content.
#pragma once

#include "image/Channel.h"

#include <opencv2/core.hpp>

#include <random>

inline constexpr int32_t BenchWidth = 6000;
inline constexpr int32_t BenchHeight = 4000;

// A plane with smooth structure and noise, like a photograph's channel.
inline TChannel BenchPlane(uint32_t Seed)
{
    TChannel plane(BenchWidth, BenchHeight);
    std::mt19937 rng(Seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int32_t y = 0; y < BenchHeight; ++y) {
        Byte* row = plane.Row(y);
        for (int32_t x = 0; x < BenchWidth; ++x) {
            const int v = ((x / 7) ^ (y / 5)) % 200 + 28 + noise(rng);
            row[x] = Byte(std::clamp(v, 0, 255));
        }
    }
    return plane;
}

// A mask of soft-edged blobs: about half the pixels pass.
inline TChannel BenchMask(uint32_t Seed)
{
    TChannel plane(BenchWidth, BenchHeight);
    std::mt19937 rng(Seed);
    std::uniform_int_distribution<int> bit(0, 1);
    for (int32_t y = 0; y < BenchHeight; ++y) {
        Byte* row = plane.Row(y);
        for (int32_t x = 0; x < BenchWidth; ++x)
            row[x] = (((x / 64) + (y / 64)) % 2 == 0 || bit(rng)) ? 255 : 0;
    }
    return plane;
}

// A view of the plane's store, shared, for OpenCV's functions.
inline cv::Mat AsMat(const TChannel& Plane)
{
    return cv::Mat(Plane.FHeight, Plane.FWidth, CV_8UC1, const_cast<Byte*>(Plane.FPixels.Data()));
}
