// The editors' box view.
#include "editors/frame/BoxRenderer.h"

#include "image/Parallel.h"
#include "image/VectorDispatch.h"
#include "image/common.h"
#include "image/kivElement.h"
#include "platform/widgets/ZoomView.h"

#include <QImage>

#include <algorithm>
#include <vector>

namespace
{

// Floor of D 100 / Zoom for Zoom > 0: the first picture position of canvas distance D.
int32_t PicturePos(int64_t D, int32_t Zoom)
{
    // C++ division truncates toward zero, so a negative product that is not a multiple of Zoom is
    // stepped down by one to get the floor: D -1 at Zoom 300 gives n -100, and -100 / 300 is 0, so
    // the result is -1.
    const int64_t n = D * 100;
    return int32_t(n >= 0 || n % Zoom == 0 ? n / Zoom : n / Zoom - 1);
}

Byte TintByte(const TTintChannel& C, int64_t B, int64_t G, int64_t R, int64_t Area)
{
    // The weighted sum is averaged over the block by truncating division before Add. With
    // HalfTowards's blue rule and tint byte 255, Add is 254, so a pixel of blue 201 gives (201 +
    // 254) / 2 = 227, the same as 100 + 127.
    const int64_t v = (C.WB * B + C.WG * G + C.WR * R) / Area + C.Add;
    // A Divisor of zero or below leaves v undivided; the clamp catches both negative weights and
    // sums above 255.
    return Byte(std::clamp<int64_t>(C.Divisor > 0 ? v / C.Divisor : v, 0, 255));
}

// The picture span of each drawn canvas column: [First, Last) clamped to the picture.
struct TColumnSpans {
    std::vector<int32_t> First, Last;
};

// Each span holds at least one picture column, so a canvas column is never left without a source
// pixel. At Zoom 50, canvas column 3 (d 3) covers picture columns [6, 8). At Zoom 300, canvas
// column 4 gives first 1 and last 1, which the clamp raises to [1, 2). Width must be at least 1
// for the clamps to be ordered.
TColumnSpans ColumnSpans(int32_t Left, int32_t Count, int32_t OriginX, int32_t Zoom, int32_t Width)
{
    TColumnSpans spans;
    spans.First.resize(size_t(Count));
    spans.Last.resize(size_t(Count));
    for (int32_t i = 0; i < Count; ++i) {
        const int64_t d = int64_t(Left + i) - OriginX;
        const int32_t first = std::clamp(PicturePos(d, Zoom), 0, Width - 1);
        spans.First[size_t(i)] = first;
        spans.Last[size_t(i)] = std::clamp(PicturePos(d + 1, Zoom), first + 1, Width);
    }
    return spans;
}

// Opaque B, G, R words from three plane rows.
VISTREL_INLINE void InterleaveOpaque(const Byte* B, const Byte* G, const Byte* R, uint32_t* Out,
                                     int32_t Count)
{
    // Each word has the layout of a Format_RGB32 pixel, 0xAARRGGBB, with alpha forced to 255.
    for (int32_t i = 0; i < Count; ++i)
        Out[i] = 0xFF000000u | uint32_t(R[i]) << 16 | uint32_t(G[i]) << 8 | uint32_t(B[i]);
}

} // namespace

TLabelTint TLabelTint::HalfTowards(const TChannel& Labels, Byte TintBlue, Byte TintGreen, Byte TintRed)
{
    TLabelTint tint;
    // Only a pointer to the plane is kept, so Labels must outlive the returned tint.
    tint.Labels = &Labels;
    // c div 2 + t div 2 is (c + 2 (t div 2)) div 2 for every byte c.
    const auto half = [](int32_t WB, int32_t WG, int32_t WR, Byte T) {
        // The weight is 1 on the pixel's own channel, Add is the tint byte rounded down to even,
        // and Divisor is 2.
        return TTintChannel{WB, WG, WR, (T / 2) * 2, 2};
    };
    TTintRule rule;
    rule.Blue = half(1, 0, 0, TintBlue);
    rule.Green = half(0, 1, 0, TintGreen);
    rule.Red = half(0, 0, 1, TintRed);
    // Label 0 is never given a rule, so its Tinted entry stays false and unmarked pixels draw
    // unchanged.
    for (int32_t label = 1; label < 256; ++label)
        tint.SetRule(label, rule);
    return tint;
}

void RenderBoxView(QImage& Image, const TRect& Rect, const TKIVLayer& Source, const TBoxViewParams& Params)
{
    const TRect rect = IntersectRect(Rect, {0, 0, Image.width(), Image.height()});
    if (rect.IsEmpty())
        return;
    // A Zoom of 0 or below is treated as 1, so PicturePos never divides by zero.
    const int32_t zoom = std::max(Params.Zoom, 1);
    const int32_t width = Source.FWidth, height = Source.FHeight;
    const bool hasPicture = width > 0 && height > 0 && Source.FRed && Source.FGreen && Source.FBlue;
    const TPoint origin = Params.Origin;
    // The product is taken in 64 bits before narrowing. For example, a picture 1000 pixels wide at
    // Zoom 33 spans 330 canvas columns.
    const TRect area{origin.X, origin.Y, origin.X + int32_t(int64_t(width) * zoom / 100),
                     origin.Y + int32_t(int64_t(height) * zoom / 100)};
    const TRect drawn = hasPicture ? IntersectRect(area, rect) : TRect{};
    // The grey byte is copied into blue, green and red: 127 gives 0xFF7F7F7F.
    const uint32_t grey = 0xFF000000u | (0x010101u * Params.OutsideGrey);
    // At 100 % a block is one pixel, its average the pixel itself.
    const bool box = Params.Smooth && zoom < 100;
    // Spans are computed once and are only read by the row workers.
    const TColumnSpans columns =
        drawn.IsEmpty() ? TColumnSpans{} : ColumnSpans(drawn.Left, drawn.Width(), origin.X, zoom, width);
    // A tint without a label plane is ignored.
    const TLabelTint* tint = Params.Tint && Params.Tint->Labels ? Params.Tint : nullptr;
    const bool useCMS = Params.UseCMS && CMSEngine;

    ParallelRows(rect.Top, rect.Bottom, [&](int32_t FirstRow, int32_t LastRow) {
        // Per picture column of the drawn span: the sums of its block rows, blue, green, red.
        const int32_t sumLeft = drawn.IsEmpty() ? 0 : columns.First.front();
        const int32_t sumRight = drawn.IsEmpty() ? 0 : columns.Last.back();
        std::vector<int32_t> sums(box ? size_t(sumRight - sumLeft) * 3 : 0);
        WalkViewRows(Image, rect, drawn, grey, FirstRow, LastRow, [&](int32_t y, uint32_t* row) {
            const int64_t d = int64_t(y) - origin.Y;
            // This is the first picture row of canvas row y. Without box averaging, the block is
            // just that row.
            const int32_t top = std::clamp(PicturePos(d, zoom), 0, height - 1);
            const int32_t bottom = box ? std::clamp(PicturePos(d + 1, zoom), top + 1, height) : top + 1;
            const Byte* labels = nullptr;
            int32_t labelWidth = 0;
            // A label plane shorter than the picture leaves its lower rows with no labels, and
            // those rows read as label 0.
            if (tint && top < tint->Labels->FHeight) {
                labels = tint->Labels->Row(top);
                labelWidth = tint->Labels->FWidth;
            }
            // Pixels are written as bytes in the order blue, green, red, alpha. That is the memory
            // order of a Format_RGB32 word on a little-endian machine.
            Byte* out = reinterpret_cast<Byte*>(row + drawn.Left);
            const int32_t count = drawn.Width();
            if (box) {
                // Each canvas row covers its own band of picture rows, so the column sums restart
                // for every row.
                std::fill(sums.begin(), sums.end(), 0);
                for (int32_t v = top; v < bottom; ++v) {
                    const Byte* b = Source.FBlue->Row(v) + sumLeft;
                    const Byte* g = Source.FGreen->Row(v) + sumLeft;
                    const Byte* r = Source.FRed->Row(v) + sumLeft;
                    int32_t* s = sums.data();
                    for (int32_t x = 0, n = sumRight - sumLeft; x < n; ++x, s += 3) {
                        s[0] += b[x];
                        s[1] += g[x];
                        s[2] += r[x];
                    }
                }
            }
            const Byte* blueRow = Source.FBlue->Row(top);
            const Byte* greenRow = Source.FGreen->Row(top);
            const Byte* redRow = Source.FRed->Row(top);
            const int32_t rows = bottom - top;
            // At 100 % box averaging is off and each span is one column, with the spans running
            // consecutively.
            if (zoom == 100) {
                // One picture pixel a canvas pixel, the drawn columns side by side: a row copied whole,
                // its tinted pixels then redone.
                const int32_t first = columns.First.front();
                CallBuiltForLevel<&InterleaveOpaque>(blueRow + first, greenRow + first, redRow + first,
                                                     row + drawn.Left, count);
                // Tinted pixels are recomputed from the source bytes with an area of 1. Columns
                // past the label plane's width are left as copied.
                for (int32_t i = 0; labels && i < count && first + i < labelWidth; ++i) {
                    const int32_t label = labels[first + i];
                    if (!tint->Tinted[size_t(label)])
                        continue;
                    const TTintRule& rule = tint->Rules[size_t(label)];
                    const int64_t b = blueRow[first + i], g = greenRow[first + i], r = redRow[first + i];
                    Byte* pixel = out + 4 * size_t(i);
                    pixel[0] = TintByte(rule.Blue, b, g, r, 1);
                    pixel[1] = TintByte(rule.Green, b, g, r, 1);
                    pixel[2] = TintByte(rule.Red, b, g, r, 1);
                }
            }
            // At 100 % the row is already filled, so this loop runs zero times.
            for (int32_t i = 0; i < (zoom == 100 ? 0 : count); ++i, out += 4) {
                const int32_t first = columns.First[size_t(i)];
                int64_t b, g, r, blockArea;
                if (box) {
                    const int32_t last = columns.Last[size_t(i)];
                    b = g = r = 0;
                    const int32_t* s = sums.data() + size_t(first - sumLeft) * 3;
                    for (int32_t x = first; x < last; ++x, s += 3) {
                        b += s[0];
                        g += s[1];
                        r += s[2];
                    }
                    // At Zoom 50 a block is 2 columns by 2 rows, an area of 4.
                    blockArea = int64_t(last - first) * rows;
                } else {
                    b = blueRow[first];
                    g = greenRow[first];
                    r = redRow[first];
                    blockArea = 1;
                }
                // The block takes the label of its top-left picture pixel. A column past the
                // plane's width counts as label 0.
                const int32_t label = labels && first < labelWidth ? labels[first] : 0;
                if (tint && tint->Tinted[size_t(label)]) {
                    const TTintRule& rule = tint->Rules[size_t(label)];
                    out[0] = TintByte(rule.Blue, b, g, r, blockArea);
                    out[1] = TintByte(rule.Green, b, g, r, blockArea);
                    out[2] = TintByte(rule.Red, b, g, r, blockArea);
                } else {
                    // The average is truncated: column sums of 10, 11, 12 and 13 give 46 / 4 = 11.
                    out[0] = Byte(b / blockArea);
                    out[1] = Byte(g / blockArea);
                    out[2] = Byte(r / blockArea);
                }
                out[3] = 255;
            }
            // The transform runs in place after the whole span is written, so tinted pixels pass
            // through it as well.
            if (useCMS)
                CMSEngine->DoTransform(row + drawn.Left, row + drawn.Left, count);
        });
    });
}
