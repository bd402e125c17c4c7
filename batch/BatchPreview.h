// The batch window's preview of one file's corrections on a screen-sized copy, and its histogram.
// The preview runs the runner's own engine steps (automatic corrections, levels, colour balance), so
// it shows what the run will write, at screen size; the skin retouch is left to the before/after view.
#pragma once

#include "batch/BatchParams.h"
#include "batch/BatchRunner.h"

#include <QImage>

#include <array>

// Whether any correction is set; without one the preview is the unadjusted copy itself.
bool PreviewNeedsAdjusting(const TGeneralParam& Params);

// Backup (RGB32) with the corrections of Params; the automatic colour takes the file's LimitAutoColor
// and the preferences' clips.
QImage RenderPreview(const QImage& Backup, const TGeneralParam& Params, const TAutoColorOptions& AutoColor);

// Counts of each pixel's R, G and B values, and each channel's largest count.
struct TPreviewHistogram {
    std::array<std::array<int64_t, 256>, 3> Bins{};
    std::array<int64_t, 3> Largest{};
};
TPreviewHistogram ComputeHistogram(const QImage& Image);

// The three channels as one black silhouette on silver, interpolated between bins across Target's
// width.
void DrawHistogram(const TPreviewHistogram& Histogram, QImage& Target);
