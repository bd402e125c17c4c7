// The batch preview: the runner's corrections on the preview copy, and the histogram drawing.
#include "batch/BatchPreview.h"

#include "engine/core.h"

#include <QPainter>

#include <cmath>

// Returns true when any correction the runner applies differs from neutral: levels other than
// 0..255, a gamma more than 0.005 from 1, any balance entry, any skin-tone delta or an automatic
// mode. Retouch settings are not looked at.
bool PreviewNeedsAdjusting(const TGeneralParam& P)
{
    if (P.AutoColor || P.AutoLevel || P.LevelLow != 0 || P.LevelHigh <= 254 || std::abs(P.Gamma - 1) > 0.005)
        return true;
    for (int i = 0; i < 4; ++i)
        if (P.BalanceR[i] || P.BalanceG[i] || P.BalanceB[i])
            return true;
    return P.DeltaR || P.DeltaG || P.DeltaB;
}

// The runner works on a history-free document built from the planes, with retouch forced off and
// the set's own auto-colour limit. Its timings and face flag are discarded, and the working layer
// is painted back and returned as RGB32.
QImage RenderPreview(const QImage& Backup, const TGeneralParam& Params, const TAutoColorOptions& AutoColor)
{
    if (Backup.isNull() || !PreviewNeedsAdjusting(Params))
        return Backup;
    QImage bitmap = Backup.convertToFormat(QImage::Format_RGB32);
    TPixelArray r, g, b;
    SplitBitmapPlanes(bitmap, r, g, b);
    auto document = TMyFilter::CreateNoHistory(r.Data(), g.Data(), b.Data(), r.Width(), r.Height());
    TAutoColorOptions options = AutoColor;
    options.Limited = Params.LimitAutoColor;
    TGeneralParam corrections = Params;
    corrections.Retouch = false;
    TBatchTimes times;
    bool face = false;
    TBatchRunner(options).ProcessDocument(*document, corrections, times, face);
    QImage painted(document->GetWidth(), document->GetHeight(), QImage::Format_RGB888);
    document->PaintLayer(painted, vmWorking, false);
    return painted.convertToFormat(QImage::Format_RGB32);
}

// A null image returns the histogram as constructed. Largest keeps each channel's highest bin for
// DrawHistogram's scale.
TPreviewHistogram ComputeHistogram(const QImage& Image)
{
    TPreviewHistogram h;
    if (Image.isNull())
        return h;
    const QImage rgb = Image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            ++h.Bins[0][qRed(row[x])];
            ++h.Bins[1][qGreen(row[x])];
            ++h.Bins[2][qBlue(row[x])];
        }
    }
    for (int c = 0; c < 3; ++c)
        h.Largest[size_t(c)] = *std::max_element(h.Bins[size_t(c)].begin(), h.Bins[size_t(c)].end());
    return h;
}

// Each column samples position 256/w·x, blending a bin with the next one, capped at 255. Dividing
// by Largest + 1 avoids a zero divisor: with h 100, a bin equal to a Largest of 999 reaches row 4.
// The three channels are drawn in black over one another, so each column shows the tallest.
void DrawHistogram(const TPreviewHistogram& Histogram, QImage& Target)
{
    Target.fill(QColor(192, 192, 192));
    QPainter painter(&Target);
    painter.setPen(Qt::black);
    const int w = Target.width(), h = Target.height();
    for (int x = 0; x < w; ++x) {
        const double position = 256.0 / w * x;
        const int bin = Trunc(position);
        const double f = position - bin;
        const int next = std::min(bin + 1, 255);
        for (int c = 0; c < 3; ++c) {
            const auto& n = Histogram.Bins[size_t(c)];
            const double value = (1 - f) * double(n[size_t(bin)]) + f * double(n[size_t(next)]);
            const int top = h - Round(value * (h - 5) / double(Histogram.Largest[size_t(c)] + 1)) - 1;
            painter.drawLine(x, h - 1, x, top);
        }
    }
}
