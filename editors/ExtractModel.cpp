// The background-change editor's computations.
#include "editors/ExtractModel.h"

#include "image/Parallel.h"
#include "image/VectorDispatch.h"
#include "image/common.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <array>
#include <bit>
#include <cmath>

namespace
{

// A layer as the background's turn samples it: bilinear, the colours weighed by their alpha where the
// layer has one or the block reaches past its edge, so that the transparent outside does not darken the rim.
struct TBackgroundSource {
    explicit TBackgroundSource(const TKIVLayer& Layer)
        : Src{Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get(),
              Layer.FHasAlpha ? Layer.FAlpha.get() : nullptr},
          Sw(Layer.FWidth), Sh(Layer.FHeight)
    {
        const auto sized = [&](const TChannel* P) { return P->FWidth == Sw && P->FHeight == Sh; };
        // The eight-at-a-time path reads opaque layers through 32-bit offsets.
        Eight = !Src[3] && Sw >= 2 && Sh >= 2 && int64_t(Sw) * Sh < INT32_MAX && sized(Src[0]) &&
                sized(Src[1]) && sized(Src[2]) && VectorLevel() >= TVectorLevel::Avx2;
        Sixteen = Eight && VectorLevel() >= TVectorLevel::Avx512Vbmi;
    }

    // Red, green, blue and alpha at source position (Sx, Sy).
    std::array<Byte, 4> Sample(double Sx, double Sy) const
    {
        // A position a rounding error short of a pixel centre reads that pixel alone.
        const double fx = std::floor(Sx + 1e-7), fy = std::floor(Sy + 1e-7);
        const int32_t x0 = int32_t(fx), y0 = int32_t(fy);
        if (x0 < -1 || y0 < -1 || x0 >= Sw || y0 >= Sh)
            return {0, 0, 0, 0};
        const int32_t ax = std::max(int32_t((Sx - fx) * 256), 0), ay = std::max(int32_t((Sy - fy) * 256), 0);
        const int32_t wts[4] = {(256 - ax) * (256 - ay), ax * (256 - ay), (256 - ax) * ay, ax * ay};
        std::array<Byte, 4> out{};
        if (!Src[3] && x0 >= 0 && y0 >= 0 && x0 + 1 < Sw && y0 + 1 < Sh) {
            // Inside an opaque source: the plain bilinear mean, every weight counted.
            for (size_t p = 0; p < 3; ++p) {
                const Byte* top = Src[p]->Row(y0) + x0;
                const Byte* bottom = Src[p]->Row(y0 + 1) + x0;
                out[p] = Byte(
                    (wts[0] * top[0] + wts[1] * top[1] + wts[2] * bottom[0] + wts[3] * bottom[1] + 32768) >>
                    16);
            }
            out[3] = 255;
            return out;
        }
        const bool in[4] = {x0 >= 0 && y0 >= 0, x0 + 1 < Sw && y0 >= 0, x0 >= 0 && y0 + 1 < Sh,
                            x0 + 1 < Sw && y0 + 1 < Sh};
        const int32_t xs[4] = {x0, x0 + 1, x0, x0 + 1}, ys[4] = {y0, y0, y0 + 1, y0 + 1};
        int32_t acc[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < 4; ++k) {
            if (!in[k])
                continue;
            const int32_t a = Src[3] ? Src[3]->FPixels(xs[k], ys[k]) : 255;
            const int32_t wa = wts[k] * a >> 8;
            acc[3] += wts[k] * a;
            for (size_t p = 0; p < 3; ++p)
                acc[p] += wa * Src[p]->FPixels(xs[k], ys[k]);
        }
        out[3] = Byte((acc[3] + 32768) >> 16);
        const int32_t total = acc[3] >> 8;
        for (size_t p = 0; p < 3; ++p)
            out[p] = total > 0 ? Byte(std::min((acc[p] + total / 2) / total, 255)) : Byte(0);
        return out;
    }

    void Pixel(double Sx, double Sy, Byte* const* Rows, int32_t X) const
    {
        const std::array<Byte, 4> v = Sample(Sx, Sy);
        for (size_t p = 0; p < 4; ++p)
            Rows[p][X] = v[p];
    }

    // The mean of the footprint's taps around (Sx, Sy), colours weighed by their alpha as in a single
    // sample, so that the transparent outside thins the rim without darkening it.
    void Average(const TFootprintTaps& Taps, double Sx, double Sy, Byte* const* Rows, int32_t X) const
    {
        uint64_t colour[3] = {}, alpha = 0;
        for (const TPointF& v : Taps.V)
            for (const TPointF& u : Taps.U) {
                const std::array<Byte, 4> s = Sample(Sx + v.X + u.X, Sy + v.Y + u.Y);
                alpha += s[3];
                for (size_t p = 0; p < 3; ++p)
                    colour[p] += uint64_t(s[3]) * s[p];
            }
        const uint64_t n = uint64_t(Taps.U.size()) * Taps.V.size();
        for (size_t p = 0; p < 3; ++p)
            Rows[p][X] = alpha > 0 ? Byte((colour[p] + alpha / 2) / alpha) : Byte(0);
        Rows[3][X] = Byte((alpha + n / 2) / n);
    }

    const TChannel* Src[4];
    int32_t Sw, Sh;
    bool Eight = false, Sixteen = false;
};

// The four bytes at 32-bit offsets At, two of them as 16-bit lanes: bytes Shift / 8 and Shift / 8 + 1.
VISTREL_TARGET_AVX2 inline __m256i GatherPair(const Byte* Base, const __m256i& At, int Shift)
{
    const __m256i words = _mm256_srl_epi32(_mm256_i32gather_epi32(reinterpret_cast<const int*>(Base), At, 1),
                                           _mm_cvtsi32_si128(Shift));
    const __m256i low = _mm256_set1_epi32(0xFF);
    return _mm256_or_si256(_mm256_and_si256(words, low),
                           _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(words, 8), low), 16));
}

VISTREL_TARGET_AVX2 void OpaqueInterior(const TBackgroundSource& S, const __m256i& x0, const __m256i& y0,
                                        const __m128i (*part)[2], Byte* const* Rows, int32_t X);

// Pixels X .. X + 7 of an opaque source when all eight 2 x 2 blocks lie inside it, with the scalar rule's
// operations: its sum of four weighted corners regrouped by rows, which is the same integer. False, with
// nothing written, otherwise.
VISTREL_TARGET_AVX2 bool EightOpaqueAvx2(const TBackgroundSource& S, double& Sx, double& Sy, double StepX,
                                         double StepY, Byte* const* Rows, int32_t X)
{
    // The positions step along the row one addition at a time, as the scalar walk takes them.
    double xs[9], ys[9];
    xs[0] = Sx;
    ys[0] = Sy;
    for (int32_t k = 0; k < 8; ++k) {
        xs[k + 1] = xs[k] + StepX;
        ys[k + 1] = ys[k] + StepY;
    }
    const __m256d nudge = _mm256_set1_pd(1e-7), scale = _mm256_set1_pd(256);
    __m128i whole[2][2], part[2][2];
    for (int32_t half = 0; half < 2; ++half)
        for (int32_t axis = 0; axis < 2; ++axis) {
            const double* at = (axis ? ys : xs) + 4 * half;
            const __m256d p = _mm256_setr_pd(at[0], at[1], at[2], at[3]);
            const __m256d f = _mm256_floor_pd(_mm256_add_pd(p, nudge));
            whole[axis][half] = _mm256_cvttpd_epi32(f);
            part[axis][half] = _mm_max_epi32(_mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(p, f), scale)),
                                             _mm_setzero_si128());
        }
    const __m256i x0 = _mm256_setr_m128i(whole[0][0], whole[0][1]),
                  y0 = _mm256_setr_m128i(whole[1][0], whole[1][1]);
    // Whole parts in 0 .. size - 2 as unsigned numbers: below zero wraps far above.
    const __m256i lastX = _mm256_set1_epi32(S.Sw - 2), lastY = _mm256_set1_epi32(S.Sh - 2);
    const __m256i inside = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(x0, lastX), x0),
                                            _mm256_cmpeq_epi32(_mm256_min_epu32(y0, lastY), y0));
    if (_mm256_movemask_epi8(inside) != -1) {
        // All eight 2 x 2 blocks wholly off the layer: transparent black, as the scalar rule writes.
        const __m256i before = _mm256_set1_epi32(-1);
        const __m256i off =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(before, x0), _mm256_cmpgt_epi32(before, y0)),
                            _mm256_or_si256(_mm256_cmpgt_epi32(x0, _mm256_set1_epi32(S.Sw - 1)),
                                            _mm256_cmpgt_epi32(y0, _mm256_set1_epi32(S.Sh - 1))));
        if (_mm256_movemask_epi8(off) != -1)
            return false;
        for (size_t p = 0; p < 4; ++p)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(Rows[p] + X), _mm_setzero_si128());
    } else {
        OpaqueInterior(S, x0, y0, part, Rows, X);
    }
    Sx = xs[8];
    Sy = ys[8];
    return true;
}

// The bilinear interior of eight pixels whose whole parts are X0, Y0 and fractions Part (x, then y).
VISTREL_TARGET_AVX2 void OpaqueInterior(const TBackgroundSource& S, const __m256i& x0, const __m256i& y0,
                                        const __m128i (*part)[2], Byte* const* Rows, int32_t X)
{
    const __m256i ax = _mm256_setr_m128i(part[0][0], part[0][1]),
                  ay = _mm256_setr_m128i(part[1][0], part[1][1]);
    const __m256i full = _mm256_set1_epi32(256);
    const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(full, ax), _mm256_slli_epi32(ax, 16));
    const __m256i keepY = _mm256_sub_epi32(full, ay);
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(y0, _mm256_set1_epi32(S.Sw)), x0);
    // The lower pair is read as the word ending at x0 + 1, so that no read passes the plane.
    const __m256i below = _mm256_add_epi32(at, _mm256_set1_epi32(S.Sw - 2));
    for (size_t p = 0; p < 3; ++p) {
        const Byte* base = S.Src[p]->FPixels.Data();
        const __m256i top = _mm256_madd_epi16(GatherPair(base, at, 0), wx);
        const __m256i bottom = _mm256_madd_epi16(GatherPair(base, below, 16), wx);
        const __m256i sum =
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(top, keepY), _mm256_mullo_epi32(bottom, ay)),
                             _mm256_set1_epi32(32768));
        const __m256i words = _mm256_packus_epi32(_mm256_srli_epi32(sum, 16), _mm256_setzero_si256());
        const __m256i bytes = _mm256_packus_epi16(words, words);
        _mm_storel_epi64(
            reinterpret_cast<__m128i*>(Rows[p] + X),
            _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Rows[3] + X), _mm_set1_epi8(-1));
}

// (GCC 12 warns of its own 512-bit intrinsics.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// A walk from a position that adds Step once a pixel, sixteen positions at a time. Where the walk stays
// among numbers of one spacing, each addition adds the same rounded step D, so the positions are the
// start plus multiples of D; they are taken once every lane plus Step gives the next lane bit for bit,
// which is the walk itself. Elsewhere (a power of two or zero crossed, a step that rounds to even) the
// additions run one after another.
struct TWalkSixteen {
    VISTREL_TARGET_AVX512_VBMI explicit TWalkSixteen(double S) : Step(S) {}

    double Step, D = 0, Span = 0;
    __m512d Lanes[2] = {}, Next[2] = {};

    VISTREL_TARGET_AVX512_VBMI void Derive(double Start)
    {
        D = (Start + Step) - Start;
        const __m512d d = _mm512_set1_pd(D);
        for (int32_t h = 0; h < 2; ++h) {
            const double k = 8.0 * h;
            Lanes[h] = _mm512_mul_pd(_mm512_setr_pd(k, k + 1, k + 2, k + 3, k + 4, k + 5, k + 6, k + 7), d);
            Next[h] =
                _mm512_mul_pd(_mm512_setr_pd(k + 1, k + 2, k + 3, k + 4, k + 5, k + 6, k + 7, k + 8), d);
        }
        Span = 16.0 * D;
    }

    VISTREL_TARGET_AVX512_VBMI bool Multiples(double& S, __m512d* Out) const
    {
        const __m512d s = _mm512_set1_pd(S), step = _mm512_set1_pd(Step);
        __mmask8 same = 0xFF;
        for (int32_t h = 0; h < 2; ++h) {
            Out[h] = _mm512_add_pd(s, Lanes[h]);
            same &= _mm512_cmpeq_epi64_mask(_mm512_castpd_si512(_mm512_add_pd(Out[h], step)),
                                            _mm512_castpd_si512(_mm512_add_pd(s, Next[h])));
        }
        if (same != 0xFF || std::bit_cast<uint64_t>(_mm512_cvtsd_f64(Out[0])) != std::bit_cast<uint64_t>(S))
            return false;
        S += Span;
        return true;
    }

    VISTREL_TARGET_AVX512_VBMI void Take(double& S, __m512d* Out)
    {
        if (Multiples(S, Out))
            return;
        Derive(S);
        if (Multiples(S, Out))
            return;
        double at[17];
        at[0] = S;
        for (int32_t k = 0; k < 16; ++k)
            at[k + 1] = at[k] + Step;
        Out[0] = _mm512_loadu_pd(at);
        Out[1] = _mm512_loadu_pd(at + 8);
        S = at[16];
    }
};

// Two halves of eight 32-bit lanes as one register.
VISTREL_TARGET_AVX512_VBMI VISTREL_INLINE __m512i Join(const __m256i* Halves)
{
    return _mm512_inserti64x4(_mm512_castsi256_si512(Halves[0]), Halves[1], 1);
}

// Sixteen bytes of each of four rows from From on, a row a quarter of the register.
VISTREL_TARGET_AVX512_VBMI VISTREL_INLINE __m512i FourRows(const Byte* From, ptrdiff_t Stride)
{
    __m512i v = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(From)));
    v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + Stride)), 1);
    v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + 2 * Stride)), 2);
    return _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + 3 * Stride)), 3);
}

// Pixels X .. End - 1 of an opaque source, sixteen at a time, while each sixteen's 2 x 2 blocks all lie
// inside it within eight rows and sixteen columns, or all off it; returns the first pixel left, with Sx
// and Sy moved on to it. The blocks' bytes come from a table of those rows through byte permutes, in
// place of the gathers; the weights and sums are the scalar rule's integers.
VISTREL_TARGET_AVX512_VBMI int32_t OpaqueRunVbmi(const TBackgroundSource& S, double& Sx, double& Sy,
                                                 double StepX, double StepY, Byte* const* Rows, int32_t X,
                                                 int32_t End)
{
    const Byte* planes[3] = {S.Src[0]->FPixels.Data(), S.Src[1]->FPixels.Data(), S.Src[2]->FPixels.Data()};
    Byte* const out[4] = {Rows[0], Rows[1], Rows[2], Rows[3]};
    const int32_t sw = S.Sw, sh = S.Sh;
    const int64_t count = int64_t(sw) * sh;
    TWalkSixteen walkX(StepX), walkY(StepY);
    walkX.Derive(Sx);
    walkY.Derive(Sy);
    const __m512d nudge = _mm512_set1_pd(1e-7), scale = _mm512_set1_pd(256);
    const __m512i lastX = _mm512_set1_epi32(sw - 2), lastY = _mm512_set1_epi32(sh - 2);
    const __m512i full = _mm512_set1_epi32(256);
    // Each pixel's 32 bits take its left and right byte as 16-bit lanes: upper row, then lower row.
    const __mmask64 lowBytes = 0x5555555555555555ull;
    double sx = Sx, sy = Sy;
    for (; X + 16 <= End; X += 16) {
        double nextX = sx, nextY = sy;
        __m512d px[2], py[2];
        walkX.Take(nextX, px);
        walkY.Take(nextY, py);
        __m256i whole[2][2], part[2][2];
        for (int32_t h = 0; h < 2; ++h)
            for (int32_t axis = 0; axis < 2; ++axis) {
                const __m512d p = axis ? py[h] : px[h];
                const __m512d f =
                    _mm512_roundscale_pd(_mm512_add_pd(p, nudge), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
                whole[axis][h] = _mm512_cvttpd_epi32(f);
                part[axis][h] = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_sub_pd(p, f), scale));
            }
        const __m512i x0 = Join(whole[0]), y0 = Join(whole[1]);
        if ((_mm512_cmple_epu32_mask(x0, lastX) & _mm512_cmple_epu32_mask(y0, lastY)) != 0xFFFF) {
            // All sixteen blocks wholly off the layer: transparent black, as the scalar rule writes.
            const __m512i before = _mm512_set1_epi32(-1);
            const __mmask16 off = _mm512_cmplt_epi32_mask(x0, before) | _mm512_cmplt_epi32_mask(y0, before) |
                                  _mm512_cmpgt_epi32_mask(x0, _mm512_set1_epi32(sw - 1)) |
                                  _mm512_cmpgt_epi32_mask(y0, _mm512_set1_epi32(sh - 1));
            if (off != 0xFFFF)
                break;
            for (Byte* row : out)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + X), _mm_setzero_si128());
        } else {
            // The walk is monotonic, so its ends hold the least whole parts; the check below holds either
            // way.
            const int32_t xmin = std::min(_mm_cvtsi128_si32(_mm512_castsi512_si128(x0)),
                                          _mm_extract_epi32(_mm512_extracti32x4_epi32(x0, 3), 3));
            const int32_t ymin = std::min(_mm_cvtsi128_si32(_mm512_castsi512_si128(y0)),
                                          _mm_extract_epi32(_mm512_extracti32x4_epi32(y0, 3), 3));
            const __m512i rx = _mm512_sub_epi32(x0, _mm512_set1_epi32(xmin)),
                          ry = _mm512_sub_epi32(y0, _mm512_set1_epi32(ymin));
            const int64_t first = int64_t(ymin) * sw + xmin;
            if ((_mm512_cmple_epu32_mask(rx, _mm512_set1_epi32(14)) &
                 _mm512_cmple_epu32_mask(ry, _mm512_set1_epi32(6))) != 0xFFFF)
                break;
            // Blocks within three rows of each other read a table of four rows, one register.
            const bool fourRows = _mm512_cmple_epu32_mask(ry, _mm512_set1_epi32(2)) == 0xFFFF;
            if (first + (fourRows ? 3 : 7) * int64_t(sw) + 16 > count)
                break;
            const __m512i at = _mm512_add_epi32(_mm512_slli_epi32(ry, 4), rx);
            const __m512i upper =
                _mm512_add_epi32(_mm512_or_si512(at, _mm512_slli_epi32(at, 16)), _mm512_set1_epi32(0x10000));
            const __m512i lower = _mm512_add_epi32(upper, _mm512_set1_epi32(0x100010));
            const __m512i ax = _mm512_max_epi32(Join(part[0]), _mm512_setzero_si512()),
                          ay = _mm512_max_epi32(Join(part[1]), _mm512_setzero_si512());
            const __m512i wx = _mm512_or_si512(_mm512_sub_epi32(full, ax), _mm512_slli_epi32(ax, 16));
            const __m512i keepY = _mm512_sub_epi32(full, ay);
            for (size_t p = 0; p < 3; ++p) {
                const Byte* from = planes[p] + first;
                __m512i top, bottom;
                if (fourRows) {
                    const __m512i table = FourRows(from, sw);
                    top = _mm512_maskz_permutexvar_epi8(lowBytes, upper, table);
                    bottom = _mm512_maskz_permutexvar_epi8(lowBytes, lower, table);
                } else {
                    const __m512i table[2] = {FourRows(from, sw), FourRows(from + 4 * ptrdiff_t(sw), sw)};
                    top = _mm512_maskz_permutex2var_epi8(lowBytes, table[0], upper, table[1]);
                    bottom = _mm512_maskz_permutex2var_epi8(lowBytes, table[0], lower, table[1]);
                }
                top = _mm512_madd_epi16(top, wx);
                bottom = _mm512_madd_epi16(bottom, wx);
                const __m512i sum = _mm512_add_epi32(
                    _mm512_add_epi32(_mm512_mullo_epi32(top, keepY), _mm512_mullo_epi32(bottom, ay)),
                    _mm512_set1_epi32(32768));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out[p] + X),
                                 _mm512_cvtepi32_epi8(_mm512_srli_epi32(sum, 16)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3] + X), _mm_set1_epi8(-1));
        }
        sx = nextX;
        sy = nextY;
    }
    Sx = sx;
    Sy = sy;
    return X;
}

#pragma GCC diagnostic pop

Byte AlphaAt(const TKIVLayer& Layer, int32_t X, int32_t Y)
{
    return Layer.FHasAlpha && Layer.FAlpha ? Layer.FAlpha->GetPixel(X, Y) : Byte(255);
}

bool Inside(const TKIVLayer& Layer, int32_t X, int32_t Y)
{
    return X >= Layer.FLeft && Y >= Layer.FTop && X < Layer.FLeft + Layer.FWidth &&
           Y < Layer.FTop + Layer.FHeight;
}

} // namespace

// ---- Composite -----------------------------------------------------------------------------------

int32_t TCheckerTables::CellSize(int32_t Zoom)
{
    return std::max(Round(800.0 / std::max(Zoom, 1) + 0.5), 1);
}

void TCheckerTables::Build(int32_t Width, int32_t Height, int32_t Zoom)
{
    const int32_t cell = CellSize(Zoom);
    Columns.resize(size_t(std::max(Width, 0)));
    Rows.resize(size_t(std::max(Height, 0)));
    for (int32_t x = 0; x < Width; ++x)
        Columns[size_t(x)] = Byte((x / cell) % 2 == 0);
    for (int32_t y = 0; y < Height; ++y)
        Rows[size_t(y)] = Byte((y / cell) % 2 == 0);
}

Byte TCheckerTables::GreyAt(int32_t X, int32_t Y) const
{
    if (X < 0 || Y < 0 || size_t(X) >= Columns.size() || size_t(Y) >= Rows.size())
        return 255;
    return Columns[size_t(X)] == Rows[size_t(Y)] ? 255 : 180;
}

void TCompositeRow::TLayerRow::Find(const TKIVLayer& Layer, int32_t Y)
{
    Shown = Y >= Layer.FTop && Y < Layer.FTop + Layer.FHeight;
    Left = Layer.FLeft;
    Width = uint64_t(std::max(Layer.FWidth, 0));
    HasAlpha = Layer.FHasAlpha && Layer.FAlpha;
    const auto find = [Y](const TChannel* Plane, TPlaneRow& Row) {
        if (!Plane || uint64_t(int64_t(Y) - Plane->FTop) >= uint64_t(Plane->FHeight))
            return;
        Row = {Plane->Row(Y - Plane->FTop), Plane->FLeft, uint64_t(Plane->FWidth)};
    };
    find(Layer.FBlue.get(), B);
    find(Layer.FGreen.get(), G);
    find(Layer.FRed.get(), R);
    if (HasAlpha)
        find(Layer.FAlpha.get(), A);
    const auto spans = [&](const TPlaneRow& Row) {
        return Row.Pixels && Row.Left == Left && Row.Width == Width;
    };
    Direct = Shown && spans(B) && spans(G) && spans(R) && (!HasAlpha || spans(A));
}

TCompositeRow::TCompositeRow(const TCompositeSources& S, const TCheckerTables* Checker, int32_t Y)
    : FSources(S), FY(Y)
{
    if (S.HasJacket && S.ShowJacket && S.Jacket)
        FJacket.Find(*S.Jacket, Y);
    if (S.HasPerson && S.ShowPerson && S.Person)
        FPerson.Find(*S.Person, Y);
    if (S.HasBackground && S.ShowBackground && S.Background) {
        FMapped = S.BackgroundMap != nullptr;
        if (!FMapped)
            FBackground.Find(*S.Background, Y);
    }
    FOpaqueBackground = S.OpaqueBackground;
    if (Checker) {
        FCheckerColumns = Checker->Columns.data();
        FCheckerWidth = Checker->Columns.size();
        if (Y >= 0 && size_t(Y) < Checker->Rows.size())
            FCheckerRow = Checker->Rows[size_t(Y)];
        // A board without columns still answers light everywhere.
        static const Byte none = 0;
        if (!FCheckerColumns)
            FCheckerColumns = &none;
    }
}

// The background's share and colour at picture point (X, Y) through the pending transform.
void TCompositeRow::AddMappedBackground(TSum& Sum, int32_t& Free, int32_t X) const
{
    const TKIVLayer& bg = *FSources.Background;
    // A frame of almost no area maps a point far beyond any whole number: it is tested as a real.
    const TPointF p = FSources.BackgroundMap->Map({X + 0.5, FY + 0.5});
    const double fx = std::floor(p.X), fy = std::floor(p.Y);
    if (!(fx >= 0 && fy >= 0 && fx < bg.FWidth && fy < bg.FHeight))
        return;
    const int32_t bx = int32_t(fx) + bg.FLeft, by = int32_t(fy) + bg.FTop;
    if (!Inside(bg, bx, by))
        return;
    const int32_t m = Share(Free, FSources.OpaqueBackground ? 255 : AlphaAt(bg, bx, by));
    Sum.B += m * bg.FBlue->GetPixel(bx, by);
    Sum.G += m * bg.FGreen->GetPixel(bx, by);
    Sum.R += m * bg.FRed->GetPixel(bx, by);
    Free -= m;
}

void TCompositeRow::Accumulate(const int32_t* Xs, int32_t Count, int32_t* B, int32_t* G, int32_t* R) const
{
    // The first layer the row meets takes all the weight where it is opaque, and (255 v + 127) / 255
    // is v: there the composite is that layer's own bytes.
    const TLayerRow* top = nullptr;
    bool opaque = false;
    if (!FJacket.Shown) {
        if (FPerson.Shown) {
            top = &FPerson;
        } else if (FBackground.Shown && !FMapped) {
            top = &FBackground;
            opaque = FOpaqueBackground;
        }
    }
    if (top && top->Direct) {
        const Byte *b = top->B.Pixels, *g = top->G.Pixels, *r = top->R.Pixels;
        const Byte* a = top->HasAlpha && !opaque ? top->A.Pixels : nullptr;
        for (int32_t i = 0; i < Count; ++i) {
            const uint64_t u = uint64_t(int64_t(Xs[i]) - top->Left);
            if (u < top->Width && (!a || a[u] == 255)) {
                B[i] += b[u];
                G[i] += g[u];
                R[i] += r[u];
            } else {
                const TBGR c = At(Xs[i]);
                B[i] += c.B;
                G[i] += c.G;
                R[i] += c.R;
            }
        }
        return;
    }
    for (int32_t i = 0; i < Count; ++i) {
        const int32_t x = Xs[i];
        if (top && top->Inside(x) && (opaque || top->Alpha(x) == 255)) {
            B[i] += top->B.At(x);
            G[i] += top->G.At(x);
            R[i] += top->R.At(x);
        } else {
            const TBGR c = At(x);
            B[i] += c.B;
            G[i] += c.G;
            R[i] += c.R;
        }
    }
}

TBGR CompositePixel(const TCompositeSources& S, const TCheckerTables* Checker, int32_t X, int32_t Y)
{
    return TCompositeRow(S, Checker, Y).At(X);
}

int32_t OverlayWeight(const TCompositeSources& S, int32_t X, int32_t Y)
{
    return TCompositeRow(S, nullptr, Y).OverlayWeight(X);
}

namespace
{

void Tint(TBGR& C, Byte R, Byte G, Byte B, int32_t Weight)
{
    C.B = Byte((B * Weight + C.B * (256 - Weight)) >> 8);
    C.G = Byte((G * Weight + C.G * (256 - Weight)) >> 8);
    C.R = Byte((R * Weight + C.R * (256 - Weight)) >> 8);
}

} // namespace

void TintTrimap(TBGR& Colour, Byte Code, int32_t Weight)
{
    if (Code == 0 || Weight <= 0)
        return;
    Byte r = 0, g = 0, b = 0;
    switch (Code) {
    case tmHairBand:
        r = 255;
        b = 255;
        break;
    case tmEdgeBand:
    case tmBorderLine:
        g = 255;
        break;
    case tmPerson:
        b = 255;
        break;
    default:
        break;
    }
    Tint(Colour, r, g, b, Weight == 255 ? 64 : Weight * 64 / 255);
}

void TintWand(TBGR& Colour, int32_t Weight)
{
    if (Weight > 0)
        Tint(Colour, 255, 0, 0, Weight == 255 ? 128 : Weight * 128 / 255);
}

// ---- Cut-out -------------------------------------------------------------------------------------

int32_t CutoutErosionRadius(int32_t E, int32_t Width, int32_t Height)
{
    return Trunc(double(E) * Width * Height / 1.04e8);
}

double CutoutSigma(int32_t Width, int32_t Height)
{
    double s = double(Width) * Height / 4e6 - 0.5;
    if (s <= 0.1)
        s = 0.1;
    s += 0.7;
    return std::min(s, 1.5);
}

void RestorePersonColors(const TKIVLayer& Original, TKIVLayer& Working)
{
    CopyPlaneOverlap(*Working.FRed, *Original.FRed);
    CopyPlaneOverlap(*Working.FGreen, *Original.FGreen);
    CopyPlaneOverlap(*Working.FBlue, *Original.FBlue);
}

void CutOut(const TKIVLayer& Original, TKIVLayer& Working, const TKIVSelect& Trimap, int32_t E, int32_t Hf)
{
    const int32_t W = Trimap.FWidth, H = Trimap.FHeight;
    TRect band;
    const_cast<TKIVSelect&>(Trimap).GetValueBounds(tmHairBand, band);
    const int32_t bw = band.IsEmpty() ? 0 : std::max(0, band.Right - band.Left);
    if (ProgressTarget) {
        ProgressTarget->SetTotalParts(2 * H + 13 * W + 20 * bw);
        ProgressTarget->SetPartsComplete(0);
    }
    Working.CopyFrom(Original);
    if (!Working.FHasAlpha)
        Working.CreateAlpha();
    // Stretched and sharpened colours find the edge better; only the alpha they give is kept.
    Working.AutoLevels();
    if (!band.IsEmpty())
        Working.UnsharpMask(TUnsharpParams{1.0, 1.0, 0}, band, 1.0);
    Working.MatteFromTrimap(Trimap, E, Hf);
    TChannel& alpha = *Working.FAlpha;
    alpha.ErodeMasked(CutoutErosionRadius(E, W, H), Trimap.FCoverage.get(), tmHairBand);
    alpha.GaussianBlurInPlace({0, 0, W, H}, CutoutSigma(W, H));
    // No trimap code is 1: the whole plane loses one pixel.
    alpha.ErodeMasked(1, nullptr, 1);
    RestorePersonColors(Original, Working);
}

int32_t WandBandWidth(int32_t Width, int32_t Height)
{
    return Round(double(Width) * Height * 2 / 4e6) + 3;
}

// ---- Trimap lines --------------------------------------------------------------------------------

TPoint SnapToBorder(TPoint P, int32_t Width, int32_t Height)
{
    const auto snap = [](int32_t V, int32_t Size) {
        if (V > 0 && V < 5)
            return 0;
        if (V > Size - 6 && V < Size)
            return Size - 1;
        return std::clamp(V, 0, std::max(Size - 1, 0));
    };
    return {snap(P.X, Width), snap(P.Y, Height)};
}

TPoint SnapToLine(const TKIVSelect& Trimap, TPoint P, int32_t Reach)
{
    const TChannel& c = *Trimap.FCoverage;
    const auto hit = [&](int32_t X, int32_t Y) { return c.GetPixel(X, Y) == tmBorderLine; };
    if (hit(P.X, P.Y))
        return P;
    const int32_t X = P.X, Y = P.Y;
    for (int32_t a = 1; a <= Reach; ++a) {
        for (TPoint q : {TPoint{X, Y - a}, TPoint{X + a, Y}, TPoint{X, Y + a}, TPoint{X - a, Y}})
            if (hit(q.X, q.Y))
                return q;
        for (int32_t k = 1; k < a; ++k)
            for (TPoint q :
                 {TPoint{X - k, Y - a}, TPoint{X + k, Y - a}, TPoint{X + a, Y - k}, TPoint{X + a, Y + k},
                  TPoint{X - k, Y + a}, TPoint{X + k, Y + a}, TPoint{X - a, Y - k}, TPoint{X - a, Y + k}})
                if (hit(q.X, q.Y))
                    return q;
        for (TPoint q :
             {TPoint{X + a, Y - a}, TPoint{X + a, Y + a}, TPoint{X - a, Y + a}, TPoint{X - a, Y - a}})
            if (hit(q.X, q.Y))
                return q;
    }
    return P;
}

void DrawTrimapLine(TKIVSelect& Trimap, TPoint A, TPoint B, std::vector<TPoint>* Written)
{
    TChannel& c = *Trimap.FCoverage;
    const auto put = [&](int32_t X, int32_t Y) {
        c.SetPixel(X, Y, tmBorderLine);
        if (Trimap.FHasMask) {
            const int32_t x = X - c.FLeft, y = Y - c.FTop;
            if (x >= 0 && y >= 0 && x < Trimap.FMask.Width() && y < Trimap.FMask.Height())
                Trimap.FMask(x, y) = true;
        }
        if (Written)
            Written->push_back({X, Y});
    };
    if (A == B) {
        put(A.X, A.Y);
    } else if (A.X == B.X) {
        for (int32_t y = std::min(A.Y, B.Y); y <= std::max(A.Y, B.Y); ++y)
            put(A.X, y);
    } else {
        if (B.X < A.X)
            std::swap(A, B);
        const double k = double(B.Y - A.Y) / (B.X - A.X);
        int32_t previous = A.Y;
        for (int32_t g = A.X; g <= B.X; ++g) {
            const int32_t j = Round((g - A.X) * k + A.Y);
            for (int32_t y = std::min(previous, j); y <= std::max(previous, j); ++y)
                put(g, y);
            previous = j;
        }
    }
    Trimap.FActive = true;
}

// ---- Background fit and transform ----------------------------------------------------------------

TBackgroundFit FitBackgroundRect(int32_t Width, int32_t Height, int32_t Wb, int32_t Hb, int64_t MaxPixels)
{
    TBackgroundFit fit{Wb, Hb, 0, 0, false};
    if (Wb <= 0 || Hb <= 0)
        return fit;
    // A background far narrower or flatter than the portrait grows to cover it along its short side;
    // its size is checked before anything is rounded to pixels or made.
    const double coverW = std::max(double(Width), double(Wb) * Height / Hb) * 1.05;
    const double coverH = std::max(double(Height), double(Width) * Hb / Wb) * 1.05;
    if ((coverW * coverH > double(MaxPixels) || std::max(coverW, coverH) > 1e9) &&
        std::abs(coverW / Wb - 1) > 0.02)
        throw EVistrelError(
            "The background's shape does not suit the portrait: made to cover it, it would be " +
            std::to_string(std::llround(coverW)) + " x " + std::to_string(std::llround(coverH)) + " pixels.");
    int32_t a = Width;
    int32_t d = Round(double(Width) * Hb / Wb);
    if (d < Height) {
        a = Round(double(Wb) * Height / Hb);
        d = Height;
    }
    const int32_t e = Round(a * 1.05);
    if (std::abs(double(e) / Wb - 1) > 0.02) {
        fit.Width = e;
        fit.Height = Round(d * 1.05);
        fit.Resize = true;
    }
    fit.Left = (Width - fit.Width) / 2;
    fit.Top = (Height - fit.Height) / 2;
    return fit;
}

TFrame LayerFrame(const TKIVLayer& Layer)
{
    TFrame frame;
    const TPoint* c = Layer.FRed->FCorners;
    // The plane's corners are top-left, bottom-left, top-right, bottom-right, as the frame's.
    for (size_t i = 0; i < 4; ++i)
        frame.P[i] = {c[i].X + Layer.FLeft, c[i].Y + Layer.FTop};
    frame.Centre = FrameCentre(frame.P);
    return frame;
}

TAffineMap FrameMap(const TKIVLayer& Layer, const TFrame& Frame)
{
    const TPoint* c = Layer.FRed->FCorners;
    // Content vectors (plane) and frame vectors (picture) along the width and height sides.
    const double ux = c[2].X - c[0].X, uy = c[2].Y - c[0].Y;
    const double vx = c[1].X - c[0].X, vy = c[1].Y - c[0].Y;
    const double Ux = Frame.P[2].X - Frame.P[0].X, Uy = Frame.P[2].Y - Frame.P[0].Y;
    const double Vx = Frame.P[1].X - Frame.P[0].X, Vy = Frame.P[1].Y - Frame.P[0].Y;
    const double det = ux * vy - vx * uy;
    if (std::abs(det) < 1e-12)
        throw EVistrelError("The layer has no area to transform");
    // L = [U V] [u v]^-1
    const double i00 = vy / det, i01 = -vx / det, i10 = -uy / det, i11 = ux / det;
    TAffineMap m;
    m.A = Ux * i00 + Vx * i10;
    m.B = Ux * i01 + Vx * i11;
    m.D = Uy * i00 + Vy * i10;
    m.E = Uy * i01 + Vy * i11;
    m.C = Frame.P[0].X - (m.A * c[0].X + m.B * c[0].Y);
    m.F = Frame.P[0].Y - (m.D * c[0].X + m.E * c[0].Y);
    return m;
}

bool FrameOnlyMoved(const TFrame& Before, const TFrame& After)
{
    const int32_t dx = After.P[0].X - Before.P[0].X, dy = After.P[0].Y - Before.P[0].Y;
    for (size_t i = 1; i < 4; ++i)
        if (After.P[i].X - Before.P[i].X != dx || After.P[i].Y - Before.P[i].Y != dy)
            return false;
    return true;
}

TKIVLayer TransformLayer(const TKIVLayer& Layer, const TFrame& Frame, int64_t MaxPixels)
{
    if (FrameIsEmpty(Frame))
        throw EVistrelError("The background cannot be made that small");
    int32_t minX = Frame.P[0].X, maxX = minX, minY = Frame.P[0].Y, maxY = minY;
    for (const TPoint& p : Frame.P) {
        minX = std::min(minX, p.X);
        maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    }
    const int64_t w = int64_t(maxX) - minX, h = int64_t(maxY) - minY;
    if (w < 1 || h < 1 || w * h > MaxPixels)
        throw EVistrelError("The background would become too large; make it smaller");
    // Plane coordinates of the source for each result pixel centre.
    const TAffineMap toSource = FrameMap(Layer, Frame).Inverse();
    TKIVLayer out = TKIVLayer::CreateForOverwrite(int32_t(w), int32_t(h), minX, minY);
    TChannel* dst[4] = {out.FRed.get(), out.FGreen.get(), out.FBlue.get(), out.FAlpha.get()};
    const TBackgroundSource source(Layer);
    const TFootprintTaps taps = FootprintTaps(toSource);
    // Pixels X .. End - 1 of one row, the walk's position (Sx, Sy) moved on past them.
    const auto span = [&](Byte* const* Rows, double& Sx, double& Sy, int32_t X, int32_t End) {
        for (; X < End; X += 8) {
            if (source.Sixteen) {
                X = OpaqueRunVbmi(source, Sx, Sy, toSource.A, toSource.D, Rows, X, End);
                if (X >= End)
                    break;
            }
            const int32_t n = std::min(8, End - X);
            if (n == 8 && source.Eight && EightOpaqueAvx2(source, Sx, Sy, toSource.A, toSource.D, Rows, X))
                continue;
            for (int32_t k = 0; k < n; ++k, Sx += toSource.A, Sy += toSource.D)
                source.Pixel(Sx, Sy, Rows, X + k);
        }
    };
    ParallelRowsFine(0, int32_t(h), [&](int32_t First, int32_t Last) {
        // A band of rows goes across in tiles, each row's walk carried from tile to tile, so that the
        // source the band reads along its turned rows stays in the cache from one row to the next.
        constexpr int32_t BandRows = 32, TileColumns = 256;
        for (int32_t band = First; band < Last; band += BandRows) {
            const int32_t rowsInBand = std::min(BandRows, Last - band);
            Byte* rows[BandRows][4];
            double sx[BandRows], sy[BandRows];
            for (int32_t r = 0; r < rowsInBand; ++r) {
                const int32_t y = band + r;
                for (size_t p = 0; p < 4; ++p)
                    rows[r][p] = dst[p]->Row(y);
                // Pixel centres of the result in picture coordinates, mapped back and shifted to sample
                // between source pixel centres, one addition a pixel: the samples depend on those roundings.
                const TPointF start = toSource.Map({minX + 0.5, minY + y + 0.5});
                sx[r] = start.X - 0.5;
                sy[r] = start.Y - 0.5;
                if (taps.Averaging())
                    for (int32_t x = 0; x < int32_t(w); ++x, sx[r] += toSource.A, sy[r] += toSource.D)
                        source.Average(taps, sx[r], sy[r], rows[r], x);
            }
            if (taps.Averaging())
                continue;
            for (int32_t tile = 0; tile < int32_t(w); tile += TileColumns)
                for (int32_t r = 0; r < rowsInBand; ++r)
                    span(rows[r], sx[r], sy[r], tile, int32_t(std::min<int64_t>(tile + TileColumns, w)));
        }
    });
    out.SetCornerPoints(
        {Frame.P[0].X - minX, Frame.P[0].Y - minY}, {Frame.P[1].X - minX, Frame.P[1].Y - minY},
        {Frame.P[2].X - minX, Frame.P[2].Y - minY}, {Frame.P[3].X - minX, Frame.P[3].Y - minY});
    return out;
}

// ---- Polygon cut ---------------------------------------------------------------------------------

double FeatherOfPosition(int32_t Position)
{
    const double p = Position / 100.0;
    return 5 * p * p + 1;
}

int32_t PositionOfFeather(double Feather)
{
    // A feather below 1 would ask for the root of a negative number.
    const double f = std::isfinite(Feather) ? std::clamp(Feather, 1.0, 100.0) : 1.0;
    return std::clamp(Round(100 * std::sqrt((f - 1) / 5)), 0, 445);
}

TKIVSelect PolygonCoverage(const std::vector<TPoint>& Polygon, int32_t Width, int32_t Height, double Feather)
{
    TKIVSelect coverage(Width, Height, false);
    coverage.Clear();
    if (Polygon.empty())
        return coverage;
    int32_t minX = Polygon[0].X, maxX = minX, minY = Polygon[0].Y, maxY = minY;
    for (const TPoint& p : Polygon) {
        minX = std::min(minX, p.X);
        maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    }
    // Only the part inside the picture is drawn; the bitmap holds the points' last row and column too.
    const int32_t left = std::max(minX, 0), top = std::max(minY, 0);
    const int32_t right = std::min(maxX + 1, Width), bottom = std::min(maxY + 1, Height);
    if (right <= left || bottom <= top)
        return coverage;
    QImage mask(right - left, bottom - top, QImage::Format_Grayscale8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::white);
        QPolygon shape;
        for (const TPoint& p : Polygon)
            shape << QPoint(p.X - left, p.Y - top);
        painter.drawPolygon(shape);
    }
    TChannel& c = *coverage.FCoverage;
    for (int32_t y = top; y < bottom; ++y) {
        const uchar* row = mask.constScanLine(y - top);
        std::copy(row, row + (right - left), c.RowAt(y, left));
    }
    coverage.FActive = true;
    coverage.Feather(std::max(Feather, 1.0));
    return coverage;
}

void CutAlphaByCoverage(TKIVLayer& Working, const TKIVSelect& Coverage, const TRect& R)
{
    if (!Working.FHasAlpha)
        Working.CreateAlpha();
    TChannel& alpha = *Working.FAlpha;
    const TChannel& c = *Coverage.FCoverage;
    const TRect r = IntersectRect(IntersectRect(R, alpha.Bounds()), c.Bounds());
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        Byte* a = alpha.RowAt(y, r.Left);
        const Byte* k = c.RowAt(y, r.Left);
        for (int32_t x = 0; x < r.Width(); ++x)
            a[x] = Byte(a[x] * (255 - k[x]) / 255);
    }
}

// ---- Levels preview ------------------------------------------------------------------------------

std::array<Byte, 256> LevelTable(Byte Low, Byte High, double Gamma)
{
    std::array<Byte, 256> table{};
    for (int32_t i = 0; i < 256; ++i)
        table[size_t(i)] = Byte(i);
    if (High <= Low || !std::isfinite(Gamma) || Gamma <= 0)
        return table;
    for (int32_t i = 0; i < 256; ++i) {
        if (i < Low)
            table[size_t(i)] = 0;
        else if (i < High)
            table[size_t(i)] = Byte(Round(255 * std::pow(double(i - Low) / (High - Low), Gamma)));
        else
            table[size_t(i)] = 255;
    }
    return table;
}
