// The jacket layer's whole-layer operations: building, width fit, warp push, polygon cut and the
// one-pass affine resample.
#include "image/JacketOps.h"

#include "image/Parallel.h"
#include "image/VectorDispatch.h"
#include "image/common.h"
#include "image/kivSelect.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace
{

// Transparent white: the band above a jacket and whatever a transform brings in from outside it.
constexpr uint32_t Clear = 0x00FFFFFFu;

// Row pieces of N pixels as B, G, R, A words (A 255 without an alpha plane).
VISTREL_INLINE void PackPiece(const Byte* R, const Byte* G, const Byte* B, const Byte* A, int64_t N,
                              uint32_t* Out)
{
    if (A)
        for (int64_t x = 0; x < N; ++x)
            Out[x] = uint32_t(B[x]) | uint32_t(G[x]) << 8 | uint32_t(R[x]) << 16 | uint32_t(A[x]) << 24;
    else
        for (int64_t x = 0; x < N; ++x)
            Out[x] = uint32_t(B[x]) | uint32_t(G[x]) << 8 | uint32_t(R[x]) << 16 | 0xFF000000u;
}

// The B, G, R, A words of the layer's block of Width x Height pixels from (Left, Top), rows contiguous.
void PackBlock(const TKIVLayer& Layer, int64_t Left, int64_t Top, int64_t Width, int64_t Height,
               uint32_t* Out)
{
    for (int64_t y = 0; y < Height; ++y) {
        const int32_t row = int32_t(Top + y);
        CallBuiltForLevel<&PackPiece>(
            Layer.FRed->Row(row) + Left, Layer.FGreen->Row(row) + Left, Layer.FBlue->Row(row) + Left,
            Layer.FAlpha ? Layer.FAlpha->Row(row) + Left : nullptr, Width, Out + y * Width);
    }
}

// The layer's four planes as one B, G, R, A word per pixel, rows contiguous; left unfilled, so that the
// threads that write its rows touch its pages first.
TArray2D<uint32_t> PackLayer(const TKIVLayer& Layer)
{
    TArray2D<uint32_t> packed = TArray2D<uint32_t>::Uninitialised(Layer.FWidth, Layer.FHeight);
    ParallelRows(0, Layer.FHeight, [&](int32_t First, int32_t Last) {
        PackBlock(Layer, 0, First, Layer.FWidth, Last - First, packed.Row(First));
    });
    return packed;
}

// Words First .. of B, G, R, A bytes split into four planes' rows, eight at a time; returns the first
// word left.
VISTREL_TARGET_AVX2 int32_t SplitWordsAvx2(const uint32_t* In, Byte* B, Byte* G, Byte* R, Byte* A,
                                           int32_t First, int32_t Last)
{
    // Each lane's four words regrouped by byte, then the lanes' groups put side by side.
    const __m256i group = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12,
                                           1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int32_t x = First;
    for (; x + 8 <= Last; x += 8) {
        const __m256i v = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(In + x)), group), order);
        const __m128i low = _mm256_castsi256_si128(v), high = _mm256_extracti128_si256(v, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(B + x), low);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(G + x), _mm_srli_si128(low, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(R + x), high);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(A + x), _mm_srli_si128(high, 8));
    }
    return x;
}

double Cross(double AX, double AY, double BX, double BY)
{
    return AX * BY - AY * BX;
}

} // namespace

TKIVLayer BuildJacketLayer(const QImage& Picture)
{
    const QImage picture = Picture.convertToFormat(QImage::Format_ARGB32);
    // Qt says a conversion it had no memory for only by an empty picture.
    if (picture.isNull() && !Picture.isNull())
        throw std::bad_alloc();
    const int32_t w = picture.width(), h = picture.height();
    const int32_t band = h / 10;
    TKIVLayer layer(w, h + band);
    layer.CreateAlpha();
    for (int32_t y = 0; y < band; ++y) {
        std::fill_n(layer.FRed->Row(y), w, Byte(255));
        std::fill_n(layer.FGreen->Row(y), w, Byte(255));
        std::fill_n(layer.FBlue->Row(y), w, Byte(255));
        std::fill_n(layer.FAlpha->Row(y), w, Byte(0));
    }
    ParallelRows(0, h, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const auto* in = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
            Byte* r = layer.FRed->Row(y + band);
            Byte* g = layer.FGreen->Row(y + band);
            Byte* b = layer.FBlue->Row(y + band);
            Byte* a = layer.FAlpha->Row(y + band);
            for (int32_t x = 0; x < w; ++x) {
                b[x] = Byte(in[x]);
                g[x] = Byte(in[x] >> 8);
                r[x] = Byte(in[x] >> 16);
                a[x] = Byte(in[x] >> 24);
            }
        }
    });
    return layer;
}

bool JacketNeedsWidthFit(int32_t PortraitWidth, int32_t JacketWidth)
{
    return JacketWidth > 0 && 10 * std::abs(int64_t(PortraitWidth) - JacketWidth) > int64_t(JacketWidth);
}

int32_t FittedJacketHeight(int32_t PortraitWidth, int32_t JacketWidth, int32_t JacketHeight)
{
    if (JacketWidth <= 0)
        return JacketHeight;
    return std::max(Round(double(int64_t(JacketHeight) * PortraitWidth) / JacketWidth), 1);
}

TRect JacketWarp(TKIVLayer& Jacket, const TKIVLayer& Before, TPoint First, int32_t SecondX, int32_t Size)
{
    const int32_t x1 = First.X, y1 = First.Y, x2 = SecondX, s = std::max(Size, 0);
    const bool rightward = x1 < x2;
    const int32_t start = rightward ? x1 - s : x1 + s;
    const int32_t end = rightward ? x2 + s : x2 - s;
    const int32_t sign = rightward ? -1 : 1;
    const int32_t n = std::abs(end - start);
    const double dx = std::abs(x2 - x1);
    std::vector<double> d(size_t(n) + 1, 0.0);
    const int32_t rise = std::max(std::abs(x2 - start) - s / 4, 0);
    const int32_t m = std::min(std::abs(s / 2 + rise), n);
    for (int32_t i = 0; i < n; ++i) {
        if (i < rise)
            d[size_t(i)] = std::fabs((1 - std::cos(std::numbers::pi * i / rise)) * dx / 2);
        else if (i < m)
            d[size_t(i)] = dx;
        else
            d[size_t(i)] = std::fabs((1 + std::cos(std::numbers::pi * (i - m) / (n - m))) * dx / 2);
    }
    const TRect bounds = Jacket.Bounds();
    const int32_t c0 = std::max(std::min(start, end), bounds.Left);
    const int32_t c1 = std::min(std::max(start, end), bounds.Right - 1);
    const int32_t r0 = std::max(y1 - s, bounds.Top);
    const int32_t r1 = std::min(y1 + s, bounds.Bottom - 1);
    if (c1 - c0 < 1 || r1 - r0 < 1)
        return {};
    TChannel* planes[] = {Jacket.FRed.get(), Jacket.FGreen.get(), Jacket.FBlue.get(), Jacket.FAlpha.get()};
    const TChannel* sources[] = {Before.FRed.get(), Before.FGreen.get(), Before.FBlue.get(),
                                 Before.FAlpha.get()};
    for (int32_t j = r0; j <= r1; ++j) {
        const double w = (1 - std::cos(2 * std::numbers::pi * (j - (y1 - s)) / (2.0 * s))) / 2;
        for (int32_t c = c0; c <= c1; ++c) {
            const double sourceX = c + sign * d[size_t(std::abs(c - start))] * w;
            for (size_t p = 0; p < 4; ++p)
                if (planes[p] && sources[p])
                    planes[p]->SetPixel(c, j, TChannel::SampleBilinear(sources[p], sourceX, j));
        }
    }
    return {c0, r0, c1 + 1, r1 + 1};
}

void FillPolygonIntoSelection(TKIVSelect& Scratch, const std::vector<TPoint>& Points)
{
    Scratch.Clear();
    if (Points.empty())
        return;
    int32_t minX = Points[0].X, maxX = minX, minY = Points[0].Y, maxY = minY;
    for (const TPoint& p : Points) {
        minX = std::min(minX, p.X);
        maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    }
    const TRect box = IntersectRect({minX, minY, maxX + 1, maxY + 1}, Scratch.Bounds());
    if (box.IsEmpty())
        return;
    // The last column and row belong to the polygon too: the picture holds maxX and maxY.
    QImage mask(box.Width(), box.Height(), QImage::Format_Grayscale8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::white, 0));
        painter.setBrush(Qt::white);
        QPolygon polygon;
        for (const TPoint& p : Points)
            polygon << QPoint(p.X - box.Left, p.Y - box.Top);
        if (Points.size() == 1)
            painter.drawPoint(polygon[0]);
        else
            painter.drawPolygon(polygon);
    }
    bool any = false;
    for (int32_t y = 0; y < box.Height(); ++y) {
        const Byte* in = mask.constScanLine(y);
        Byte* out = Scratch.FCoverage->RowAt(box.Top + y, box.Left);
        for (int32_t x = 0; x < box.Width(); ++x) {
            out[x] = in[x] >= 128 ? 255 : 0;
            any = any || out[x] != 0;
        }
    }
    Scratch.FActive = any;
}

std::array<TPoint, 4> LayerContentCorners(const TKIVLayer& Layer)
{
    std::array<TPoint, 4> corners;
    for (size_t i = 0; i < 4; ++i)
        corners[i] = {Layer.FRed->FCorners[i].X + Layer.FLeft, Layer.FRed->FCorners[i].Y + Layer.FTop};
    return corners;
}

bool ContentMap(const std::array<TPoint, 4>& From, const std::array<TPoint, 4>& To, TAffineMap& Map)
{
    // Content coordinates (u, v): P0 + u (P2 - P0) + v (P1 - P0) on either side.
    const double fux = From[2].X - From[0].X, fuy = From[2].Y - From[0].Y;
    const double fvx = From[1].X - From[0].X, fvy = From[1].Y - From[0].Y;
    const double tux = To[2].X - To[0].X, tuy = To[2].Y - To[0].Y;
    const double tvx = To[1].X - To[0].X, tvy = To[1].Y - To[0].Y;
    const double fromArea = Cross(fux, fuy, fvx, fvy);
    const double toArea = Cross(tux, tuy, tvx, tvy);
    if (std::fabs(fromArea) < 1 || std::fabs(toArea) < 1)
        return false;
    // Image point of From -> (u, v): the inverse of [[fux, fvx], [fuy, fvy]].
    const TAffineMap toContent{
        fvy / fromArea,  -fvx / fromArea, -(fvy * From[0].X - fvx * From[0].Y) / fromArea,
        -fuy / fromArea, fux / fromArea,  -(-fuy * From[0].X + fux * From[0].Y) / fromArea};
    const TAffineMap fromContent{tux, tvx, double(To[0].X), tuy, tvy, double(To[0].Y)};
    Map = fromContent.After(toContent);
    return true;
}

namespace
{

// Row Row's words X .. X + N - 1 into the target's four planes.
void SplitRow(const uint32_t* Words, TKIVLayer& Target, int32_t Row, int32_t X, int32_t N)
{
    Byte* r = Target.FRed->Row(Row) + X;
    Byte* g = Target.FGreen->Row(Row) + X;
    Byte* b = Target.FBlue->Row(Row) + X;
    Byte* a = Target.FAlpha->Row(Row) + X;
    int32_t x = VectorLevel() >= TVectorLevel::Avx2 ? SplitWordsAvx2(Words, b, g, r, a, 0, N) : 0;
    for (; x < N; ++x) {
        const uint32_t v = Words[size_t(x)];
        b[x] = Byte(v);
        g[x] = Byte(v >> 8);
        r[x] = Byte(v >> 16);
        a[x] = Byte(v >> 24);
    }
}

// The resample of Target's rows from the whole source packed at once: a shrink below half averages
// taps that reach past the 2 x 2 block of a sample.
void ResampleWhole(const TKIVLayer& Source, const TAffineMap& ToSource, TKIVLayer& Target)
{
    const TArray2D<uint32_t> packed = PackLayer(Source);
    ParallelRows(0, Target.FHeight, [&](int32_t First, int32_t Last) {
        std::vector<uint32_t> line(static_cast<size_t>(Target.FWidth));
        for (int32_t row = First; row < Last; ++row) {
            ResampleRow(packed.Data(), Source.FWidth, Source.FHeight, size_t(Source.FWidth), Clear, ToSource,
                        row, line.data(), Target.FWidth);
            SplitRow(line.data(), Target, row, 0, Target.FWidth);
        }
    });
}

// The resample of Target's rows by tiles of a band of rows: each tile packs only the block of source
// words its samples read, so no packed copy of the whole source is made (fresh memory costs more than
// the packing) and the tile's reads stay in the cache. The bytes are those of whole rows.
void ResampleByTiles(const TKIVLayer& Source, const TAffineMap& ToSource, TKIVLayer& Target)
{
    constexpr int32_t BandRows = 128, TileColumns = 256;
    const int64_t sw = Source.FWidth, sh = Source.FHeight;
    ParallelRows(0, Target.FHeight, [&](int32_t First, int32_t Last) {
        std::vector<uint32_t> block, words(size_t(BandRows) * TileColumns);
        TRowWalk walks[BandRows];
        for (int32_t band = First; band < Last; band += BandRows) {
            const int32_t rows = std::min(BandRows, Last - band);
            for (int32_t r = 0; r < rows; ++r)
                walks[r] = RowWalk(ToSource, band + r);
            for (int32_t x0 = 0; x0 < Target.FWidth; x0 += TileColumns) {
                const int32_t n = std::min(TileColumns, Target.FWidth - x0);
                // The whole parts at the ends of each row's span bound the samples', which lie between.
                int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN;
                for (int32_t r = 0; r < rows; ++r)
                    for (const int32_t x : {x0, x0 + n - 1}) {
                        const int64_t sx = walks[r].X(x) >> 32, sy = walks[r].Y(x) >> 32;
                        left = std::min(left, sx);
                        right = std::max(right, sx + 1);
                        top = std::min(top, sy);
                        bottom = std::max(bottom, sy + 1);
                    }
                left = std::max<int64_t>(left, 0);
                top = std::max<int64_t>(top, 0);
                right = std::min(right, sw - 1);
                bottom = std::min(bottom, sh - 1);
                if (left > right || top > bottom) {
                    // No sample reads a source word: all of them are the outside.
                    std::fill(words.begin(), words.begin() + n, Clear);
                    for (int32_t r = 0; r < rows; ++r)
                        SplitRow(words.data(), Target, band + r, x0, n);
                    continue;
                }
                const int64_t bw = right - left + 1, bh = bottom - top + 1;
                block.resize(size_t(bw * bh));
                PackBlock(Source, left, top, bw, bh, block.data());
                // Where the source's first word would lie if the block were all of it.
                const uint32_t* origin = block.data() - (top * bw + left);
                for (int32_t r = 0; r < rows; ++r) {
                    uint32_t* out = words.data() + size_t(r) * TileColumns;
                    ResampleSpan(origin, Source.FWidth, Source.FHeight, size_t(bw), Clear, ToSource, band + r,
                                 out - x0, x0, x0 + n);
                    SplitRow(out, Target, band + r, x0, n);
                }
            }
        }
    });
}

} // namespace

TKIVLayer TransformLayer(const TKIVLayer& Source, const std::array<TPoint, 4>& To)
{
    int32_t minX = To[0].X, maxX = minX, minY = To[0].Y, maxY = minY;
    for (const TPoint& p : To) {
        minX = std::min(minX, p.X);
        maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    }
    TAffineMap map;
    if (!ContentMap(LayerContentCorners(Source), To, map))
        throw EVistrelError("The jacket's frame has no size.");
    const int32_t width = std::max(maxX - minX, 1), height = std::max(maxY - minY, 1);
    TKIVLayer target = TKIVLayer::CreateForOverwrite(width, height, minX, minY);
    // Target pixel centres in Source's own pixel grid.
    const TAffineMap toSource = TAffineMap{1, 0, -double(Source.FLeft), 0, 1, -double(Source.FTop)}.After(
        map.Inverse().After(TAffineMap{1, 0, double(minX), 0, 1, double(minY)}));
    if (FootprintTaps(toSource).Averaging())
        ResampleWhole(Source, toSource, target);
    else
        ResampleByTiles(Source, toSource, target);
    target.SetCornerPoints({To[0].X - minX, To[0].Y - minY}, {To[1].X - minX, To[1].Y - minY},
                           {To[2].X - minX, To[2].Y - minY}, {To[3].X - minX, To[3].Y - minY});
    return target;
}

void JacketHistograms(const TKIVLayer& Jacket, THistogram257& Red, THistogram257& Green, THistogram257& Blue)
{
    Red.fill(0);
    Green.fill(0);
    Blue.fill(0);
    for (int32_t y = 0; y < Jacket.FHeight; ++y) {
        const Byte* r = Jacket.FRed->Row(y);
        const Byte* g = Jacket.FGreen->Row(y);
        const Byte* b = Jacket.FBlue->Row(y);
        const Byte* a = Jacket.FAlpha ? Jacket.FAlpha->Row(y) : nullptr;
        for (int32_t x = 0; x < Jacket.FWidth; ++x) {
            if (a && a[x] == 0)
                continue;
            ++Red[r[x]];
            ++Green[g[x]];
            ++Blue[b[x]];
        }
    }
    for (THistogram257* histogram : {&Red, &Green, &Blue})
        (*histogram)[256] = *std::max_element(histogram->begin(), histogram->begin() + 256);
}
