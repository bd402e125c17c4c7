// Plane geometry: quarter turns, the mirror and rotation by a free angle with its sharpening.
#include "image/Channel.h"

#include "image/Parallel.h"
#include "image/common.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// Square tiles small enough that a tile of the source and of the target stay in the first-level cache.
constexpr int32_t TurnTile = 64;

// Target(x, y) = Source(column y, row Height - 1 - x) for the clockwise turn, or
// Source(column Width - 1 - y, row x) for the counter-clockwise one.
template <bool Clockwise> TPixelArray QuarterTurn(const TPixelArray& Source)
{
    const int32_t w = Source.Width(), h = Source.Height();
    TPixelArray target;
    target.SetSize(h, w);
    const int32_t tw = h, th = w;
    ParallelRows(0, (th + TurnTile - 1) / TurnTile, [&](int32_t FirstBand, int32_t LastBand) {
        for (int32_t band = FirstBand; band < LastBand; ++band) {
            const int32_t y0 = band * TurnTile, y1 = std::min(th, y0 + TurnTile);
            for (int32_t x0 = 0; x0 < tw; x0 += TurnTile) {
                const int32_t x1 = std::min(tw, x0 + TurnTile);
                for (int32_t y = y0; y < y1; ++y) {
                    Byte* out = target.Row(y);
                    if constexpr (Clockwise) {
                        const Byte* column = Source.Data() + y;
                        for (int32_t x = x0; x < x1; ++x)
                            out[x] = column[size_t(h - 1 - x) * size_t(w)];
                    } else {
                        const Byte* column = Source.Data() + (w - 1 - y);
                        for (int32_t x = x0; x < x1; ++x)
                            out[x] = column[size_t(x) * size_t(w)];
                    }
                }
            }
        }
    });
    return target;
}

// Rounds a real that may lie beyond the integer range, limiting it to that range.
int32_t RoundLimited(long double Value)
{
    const long double r = std::nearbyint(Value);
    if (!(r > INT32_MIN))
        return INT32_MIN;
    if (r > INT32_MAX)
        return INT32_MAX;
    return int32_t(r);
}

// ---- Rotation by a free angle -------------------------------------------------------------------

struct TRotation {
    double C = 1, S = 0, Cx = 0, Cy = 0;

    // The source position of target pixel (I, J) in the unturned frame, exactly as written.
    void SourceOf(int32_t I, int32_t J, double& X, double& Y) const
    {
        const long double dx = (long double)I - Cx, dy = (long double)J - Cy;
        X = double(Cx + dx * C + dy * S);
        Y = double(Cy + dy * C - dx * S);
    }
};

// Bilinear value in double precision; Exact is false when the result lies so near a rounding tie
// that the extended-precision form must decide it.
Byte FastBilinear(const TChannel& Plane, double X, double Y, bool& Exact)
{
    const double fx0 = std::floor(X), fy0 = std::floor(Y);
    const int32_t w = Plane.FWidth, h = Plane.FHeight;
    if (fx0 < -1 || fy0 < -1 || fx0 >= w || fy0 >= h) {
        Exact = true;
        return 0;
    }
    const int32_t x0 = int32_t(fx0), y0 = int32_t(fy0);
    const double fx = X - fx0, fy = Y - fy0;
    int32_t p00, p10, p01, p11;
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
        const Byte* r0 = Plane.FPixels.Row(y0) + x0;
        const Byte* r1 = r0 + w;
        p00 = r0[0], p10 = r0[1], p01 = r1[0], p11 = r1[1];
    } else {
        p00 = Plane.GetPixel(x0, y0), p10 = Plane.GetPixel(x0 + 1, y0);
        p01 = Plane.GetPixel(x0, y0 + 1), p11 = Plane.GetPixel(x0 + 1, y0 + 1);
    }
    const double top = p00 + fx * (p10 - p00);
    const double bottom = p01 + fx * (p11 - p01);
    const double v = top + fy * (bottom - top);
    // Halves to even by the processor's default rounding, without a library call.
    const int32_t r = _mm_cvtsd_si32(_mm_set_sd(v));
    Exact = std::fabs(std::fabs(v - r) - 0.5) > 1e-7;
    return Byte(ClampByte(r));
}

// Target pixel (I, J) of the turn, in the unturned plane's frame: the fast sample, or the literal
// one where the fast one lies too near a rounding tie.
inline Byte SampleTurned(const TChannel& Source, const TRotation& Turn, int32_t I, int32_t J)
{
    const double dy = J - Turn.Cy;
    const double baseX = Turn.Cx + dy * Turn.S, baseY = Turn.Cy + dy * Turn.C;
    const double dx = I - Turn.Cx;
    bool exact;
    const Byte value = FastBilinear(Source, baseX + dx * Turn.C, baseY - dx * Turn.S, exact);
    if (exact)
        return value;
    double x, y;
    Turn.SourceOf(I, J, x, y);
    return TChannel::SampleBilinear(&Source, x, y);
}

// ---- The sharpening's wave layout ---------------------------------------------------------------

// The sharpening runs in place column by column, top to bottom, so pixel (i, j) sees the sharpened
// values of column i - 1 and of the pixel above, and the unsharpened ones of column i + 1 and below.
// Pixels on one wave t = j + 2i do not depend on one another: stored wave by wave, each wave's
// columns contiguous, one wave is one run of bytes and its neighbours lie on waves t - 3 .. t + 3.
class TWaves {
public:
    TWaves(int32_t W, int32_t H) : FW(W), FH(H), FBias(size_t(W > 0 && H > 0 ? H + 2 * W - 2 : 0))
    {
        ptrdiff_t offset = 0;
        for (int32_t t = 0; t < Count(); ++t) {
            FBias[size_t(t)] = offset - First(t);
            offset += Last(t) - First(t) + 1;
        }
        FData.reset(new Byte[size_t(offset)]);
    }

    int32_t Width() const { return FW; }
    int32_t Height() const { return FH; }
    int32_t Count() const { return int32_t(FBias.size()); }
    // Columns First(T) .. Last(T) lie on wave T.
    int32_t First(int32_t T) const { return std::max(0, (T - (FH - 1) + 1) >> 1); }
    int32_t Last(int32_t T) const { return std::min(FW - 1, T >> 1); }
    // Indexed by column.
    Byte* Wave(int32_t T) { return FData.get() + FBias[size_t(T)]; }
    const Byte* Wave(int32_t T) const { return FData.get() + FBias[size_t(T)]; }
    // Asks for the waves' bytes of rows J0 .. J1 - 1 and columns I0 .. I1 - 1 to be fetched.
    void Prefetch(int32_t J0, int32_t J1, int32_t I0, int32_t I1) const
    {
        if (I0 >= I1)
            return;
        for (int32_t t = J0 + 2 * I0; t <= J1 - 1 + 2 * (I1 - 1); ++t) {
            const int32_t first = std::max(I0, (t - (J1 - 1) + 1) >> 1), last = std::min(I1 - 1, (t - J0) >> 1);
            if (first <= last) {
                _mm_prefetch(reinterpret_cast<const char*>(Wave(t) + first), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(Wave(t) + last), _MM_HINT_T0);
            }
        }
    }
    // Pixels First .. Last - 1 of plane row J into Out (indexed by column).
    void CopyRow(int32_t J, int32_t First, int32_t Last, Byte* Out) const
    {
        const Byte* data = FData.get();
        const ptrdiff_t* bias = FBias.data() + J;
        for (int32_t i = First; i < Last; ++i)
            Out[i] = data[bias[2 * i] + i];
    }

private:
    int32_t FW, FH;
    std::vector<ptrdiff_t> FBias;
    std::unique_ptr<Byte[]> FData;
};

// Runs Body(T, First, Last) over every wave run in tiles of WaveTile waves by WaveTile columns, the
// tiles spread over threads: a tile's pixels lie close together in the plane and in the source.
constexpr int32_t WaveTile = 64;

template <class TBody> void ForWaveTiles(const TWaves& Waves, TBody Body)
{
    std::vector<std::pair<int32_t, int32_t>> tiles;
    for (int32_t t0 = 0; t0 < Waves.Count(); t0 += WaveTile) {
        const int32_t t1 = std::min(Waves.Count(), t0 + WaveTile);
        for (int32_t i0 = Waves.First(t0); i0 <= Waves.Last(t1 - 1); i0 += WaveTile)
            tiles.emplace_back(t0, i0);
    }
    ParallelRows(0, int32_t(tiles.size()), [&](int32_t First, int32_t Last) {
        for (int32_t k = First; k < Last; ++k) {
            const auto [t0, i0] = tiles[size_t(k)];
            for (int32_t t = t0; t < std::min(Waves.Count(), t0 + WaveTile); ++t) {
                const int32_t a = std::max(i0, Waves.First(t)), b = std::min(i0 + WaveTile - 1, Waves.Last(t));
                if (a <= b)
                    Body(t, a, b + 1);
            }
        }
    });
}

// The turn and the source as broadcast constants, held apart from the planes so that byte stores
// into the target cannot make the compiler reload them.
struct TTurnFrame {
    __m256d Cx, Cy, C, S;
    __m128i LastColumn, LastRow, Width, Height;
    const Byte* Pixels;
    int64_t Stride;
};

__attribute__((target("avx2"))) inline TTurnFrame MakeTurnFrame(const TChannel& Source, const TRotation& Turn)
{
    return {_mm256_set1_pd(Turn.Cx),
            _mm256_set1_pd(Turn.Cy),
            _mm256_set1_pd(Turn.C),
            _mm256_set1_pd(Turn.S),
            _mm_set1_epi32(Source.FWidth - 1),
            _mm_set1_epi32(Source.FHeight - 1),
            _mm_set1_epi32(Source.FWidth),
            _mm_set1_epi32(Source.FHeight),
            Source.FPixels.Data(),
            Source.FWidth};
}

// Four target pixels (I + k, J - 2k) of one wave at once, with the fast sample's arithmetic in the
// same order. Lanes that need the plane's edge or the literal sample are left to the caller.
struct TTurnLanes {
    __m128i Values;
    int32_t Done; // bit k set when lane k holds its final value
};

__attribute__((target("avx2"))) inline TTurnLanes TurnFour(const TTurnFrame& F, __m256d I, __m256d J)
{
    const __m256d dy = _mm256_sub_pd(J, F.Cy);
    const __m256d baseX = _mm256_add_pd(F.Cx, _mm256_mul_pd(dy, F.S));
    const __m256d baseY = _mm256_add_pd(F.Cy, _mm256_mul_pd(dy, F.C));
    const __m256d dx = _mm256_sub_pd(I, F.Cx);
    const __m256d x = _mm256_add_pd(baseX, _mm256_mul_pd(dx, F.C));
    const __m256d y = _mm256_sub_pd(baseY, _mm256_mul_pd(dx, F.S));
    const __m256d fx0 = _mm256_floor_pd(x), fy0 = _mm256_floor_pd(y);
    // Whole floors beyond the 32-bit range convert to INT32_MIN, which every test below reads as outside.
    const __m128i x0 = _mm256_cvttpd_epi32(fx0), y0 = _mm256_cvttpd_epi32(fy0);
    const __m128i minusOne = _mm_set1_epi32(-1);
    const __m128i outside =
        _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(x0, minusOne), _mm_cmplt_epi32(y0, minusOne)),
                     _mm_or_si128(_mm_cmpgt_epi32(x0, F.LastColumn), _mm_cmpgt_epi32(y0, F.LastRow)));
    const __m128i inside =
        _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(x0, minusOne), _mm_cmpgt_epi32(y0, minusOne)),
                      _mm_and_si128(_mm_cmpgt_epi32(F.LastColumn, x0), _mm_cmpgt_epi32(F.LastRow, y0)));
    const __m256i index = _mm256_add_epi64(
        _mm256_mul_epi32(_mm256_cvtepi32_epi64(_mm_and_si128(y0, inside)), _mm256_set1_epi64x(F.Stride)),
        _mm256_cvtepi32_epi64(_mm_and_si128(x0, inside)));
    // Each lane's two pixel pairs by plain loads, which beat gathers here; a lane not inside reads the
    // pairs at (0, 0), which exist since the caller only comes here for planes of 2 x 2 or more.
    alignas(32) int64_t at[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    uint16_t pairs[8];
    for (int32_t k = 0; k < 4; ++k) {
        std::memcpy(&pairs[k], F.Pixels + at[k], 2);
        std::memcpy(&pairs[k + 4], F.Pixels + at[k] + F.Stride, 2);
    }
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs));
    const __m128i upper = _mm_cvtepu16_epi32(words), lower = _mm_cvtepu16_epi32(_mm_srli_si128(words, 8));
    const __m128i bytes = _mm_set1_epi32(0xFF);
    const __m128i p00 = _mm_and_si128(upper, bytes), p10 = _mm_srli_epi32(upper, 8);
    const __m128i p01 = _mm_and_si128(lower, bytes), p11 = _mm_srli_epi32(lower, 8);
    const __m256d fx = _mm256_sub_pd(x, fx0), fy = _mm256_sub_pd(y, fy0);
    const __m256d top =
        _mm256_add_pd(_mm256_cvtepi32_pd(p00), _mm256_mul_pd(fx, _mm256_cvtepi32_pd(_mm_sub_epi32(p10, p00))));
    const __m256d bottom =
        _mm256_add_pd(_mm256_cvtepi32_pd(p01), _mm256_mul_pd(fx, _mm256_cvtepi32_pd(_mm_sub_epi32(p11, p01))));
    const __m256d v = _mm256_add_pd(top, _mm256_mul_pd(fy, _mm256_sub_pd(bottom, top)));
    const __m128i r = _mm256_cvtpd_epi32(v); // halves to even, the default rounding
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256d off = _mm256_and_pd(_mm256_sub_pd(v, _mm256_cvtepi32_pd(r)), magnitude);
    const int32_t clear = _mm256_movemask_pd(
        _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(off, _mm256_set1_pd(0.5)), magnitude), _mm256_set1_pd(1e-7),
                      _CMP_GT_OQ));
    const int32_t outsideBits = _mm_movemask_ps(_mm_castsi128_ps(outside));
    const int32_t insideBits = _mm_movemask_ps(_mm_castsi128_ps(inside));
    return {_mm_andnot_si128(outside, r), outsideBits | (insideBits & clear)};
}

// Samples wave T's columns First .. Last - 1 into Out (indexed by column).
__attribute__((target("avx2"))) void SampleWaveRunAvx2(const TChannel& Source, const TRotation& Turn, int32_t MinX,
                                                       int32_t MinY, int32_t T, int32_t First, int32_t Last, Byte* Out)
{
    const TTurnFrame frame = MakeTurnFrame(Source, Turn);
    const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i minX = _mm_set1_epi32(MinX), rowBase = _mm_set1_epi32(T + MinY);
    int32_t i = First;
    for (; i + 4 <= Last; i += 4) {
        const __m128i columns = _mm_add_epi32(_mm_set1_epi32(i), steps);
        const __m128i rows = _mm_sub_epi32(rowBase, _mm_add_epi32(columns, columns));
        const TTurnLanes lanes =
            TurnFour(frame, _mm256_cvtepi32_pd(_mm_add_epi32(columns, minX)), _mm256_cvtepi32_pd(rows));
        const __m128i words = _mm_packs_epi32(lanes.Values, lanes.Values);
        const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(Out + i, &four, 4);
        if (lanes.Done != 15)
            for (int32_t k = 0; k < 4; ++k)
                if (!(lanes.Done >> k & 1))
                    Out[i + k] = SampleTurned(Source, Turn, i + k + MinX, T - 2 * (i + k) + MinY);
    }
    for (; i < Last; ++i)
        Out[i] = SampleTurned(Source, Turn, i + MinX, T - 2 * i + MinY);
}

void SampleIntoWaves(const TChannel& Source, const TRotation& Turn, int32_t MinX, int32_t MinY, TWaves& Waves)
{
    const bool avx2 = __builtin_cpu_supports("avx2") && Source.FWidth >= 2 && Source.FHeight >= 2;
    ForWaveTiles(Waves, [&](int32_t T, int32_t First, int32_t Last) {
        Byte* out = Waves.Wave(T);
        if (avx2)
            SampleWaveRunAvx2(Source, Turn, MinX, MinY, T, First, Last, out);
        else
            for (int32_t i = First; i < Last; ++i)
                out[i] = SampleTurned(Source, Turn, i + MinX, T - 2 * i + MinY);
    });
}

// Round(d * 0.04) for d = 8p - n in -2040 .. 2040: d / 25 never lies on a half, so this is exact.
struct TSharpenTable {
    int8_t Step[4081];
    TSharpenTable()
    {
        for (int32_t d = -2040; d <= 2040; ++d)
            Step[d + 2040] = int8_t(d >= 0 ? (d + 12) / 25 : -((12 - d) / 25));
    }
};
const TSharpenTable SharpenTable;

// The neighbours of wave T's pixels: the waves around it, each read at the column it shares.
struct TWaveNeighbours {
    const Byte *UpLeft, *Up, *UpRight, *Left, *Right, *DownLeft, *Down, *DownRight;

    TWaveNeighbours(const TWaves& Waves, int32_t T)
        : UpLeft(Waves.Wave(T - 3) - 1), Up(Waves.Wave(T - 1)), UpRight(Waves.Wave(T + 1) + 1),
          Left(Waves.Wave(T - 2) - 1), Right(Waves.Wave(T + 2) + 1), DownLeft(Waves.Wave(T - 1) - 1),
          Down(Waves.Wave(T + 1)), DownRight(Waves.Wave(T + 3) + 1)
    {
    }
};

inline void SharpenPixels(const TWaveNeighbours& N, Byte* P, int32_t First, int32_t Last)
{
    for (int32_t i = First; i < Last; ++i) {
        const int32_t n = N.UpLeft[i] + N.Up[i] + N.UpRight[i] + N.Left[i] + N.Right[i] + N.DownLeft[i] +
                          N.Down[i] + N.DownRight[i];
        P[i] = Byte(ClampByte(P[i] + SharpenTable.Step[8 * P[i] - n + 2040]));
    }
}

__attribute__((target("avx2"))) inline __m256i LoadWords(const Byte* At)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(At)));
}

// Sixteen pixels at a time: Round(d / 25) as the sign of d times (|d| + 12) div 25, the quotient
// by a 16-bit reciprocal that is exact for |d| + 12 up to 2052.
__attribute__((target("avx2"))) void SharpenWaveAvx2(const TWaveNeighbours& N, Byte* P, int32_t First, int32_t Last)
{
    int32_t i = First;
    for (; i + 16 <= Last; i += 16) {
        const __m256i n = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_add_epi16(LoadWords(N.UpLeft + i), LoadWords(N.Up + i)),
                             _mm256_add_epi16(LoadWords(N.UpRight + i), LoadWords(N.Left + i))),
            _mm256_add_epi16(_mm256_add_epi16(LoadWords(N.Right + i), LoadWords(N.DownLeft + i)),
                             _mm256_add_epi16(LoadWords(N.Down + i), LoadWords(N.DownRight + i))));
        const __m256i p = LoadWords(P + i);
        const __m256i d = _mm256_sub_epi16(_mm256_slli_epi16(p, 3), n);
        const __m256i q = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_abs_epi16(d), _mm256_set1_epi16(12)),
                                             _mm256_set1_epi16(2622));
        const __m256i sharpened = _mm256_add_epi16(p, _mm256_sign_epi16(q, d));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(sharpened, sharpened), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(P + i), _mm256_castsi256_si128(bytes));
    }
    SharpenPixels(N, P, i, Last);
}

// Interior pixels only: columns 1 .. W - 2 and rows 1 .. H - 2 of each wave, waves in order.
void SharpenWaves(TWaves& Waves)
{
    const int32_t w = Waves.Width(), h = Waves.Height();
    if (w < 3 || h < 3)
        return;
    const bool avx2 = __builtin_cpu_supports("avx2");
    for (int32_t t = 3; t <= (h - 2) + 2 * (w - 2); ++t) {
        const int32_t first = std::max(1, (t - (h - 2) + 1) >> 1), last = std::min(w - 2, (t - 1) >> 1) + 1;
        const TWaveNeighbours neighbours(Waves, t);
        if (avx2)
            SharpenWaveAvx2(neighbours, Waves.Wave(t), first, last);
        else
            SharpenPixels(neighbours, Waves.Wave(t), first, last);
    }
}

// Back to rows, in tiles that keep the waves they read in the caches.
void WavesToRows(const TWaves& Waves, TPixelArray& Target)
{
    constexpr int32_t TileRows = 128, TileColumns = 256;
    const int32_t w = Target.Width(), h = Target.Height();
    ParallelRows(0, (h + TileRows - 1) / TileRows, [&](int32_t First, int32_t Last) {
        for (int32_t j0 = First * TileRows; j0 < std::min(h, Last * TileRows); j0 += TileRows) {
            const int32_t j1 = std::min(h, j0 + TileRows);
            Waves.Prefetch(j0, j1, 0, std::min(w, TileColumns));
            for (int32_t i0 = 0; i0 < w; i0 += TileColumns) {
                // The tile reads one short run from each of some 250 waves, too scattered for the
                // processor to fetch ahead by itself.
                Waves.Prefetch(j0, j1, i0 + TileColumns, std::min(w, i0 + 2 * TileColumns));
                for (int32_t j = j0; j < j1; ++j)
                    Waves.CopyRow(j, i0, std::min(w, i0 + TileColumns), Target.Row(j));
            }
        }
    });
}

void StepProgress(int32_t Steps)
{
    for (int32_t k = 0; k < Steps; ++k)
        ProgressStep();
}

} // namespace

void TChannel::Rotate90CW()
{
    AssignPixels(QuarterTurn<true>(FPixels));
    ResetCorners();
}

void TChannel::Rotate90CCW()
{
    AssignPixels(QuarterTurn<false>(FPixels));
    ResetCorners();
}

void TChannel::FlipHorizontal()
{
    ParallelRows(0, FHeight, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y)
            std::reverse(Row(y), Row(y) + FWidth);
    });
    // The content spans plane columns 0 .. FWidth, so its mirror image is FWidth - x.
    for (TPoint& corner : FCorners)
        corner.X = FWidth - corner.X;
}

void TChannel::RotateAngle(double Degrees)
{
    if (!std::isfinite(Degrees))
        return;
    const double a = Degrees * std::numbers::pi / 180;
    TRotation turn{std::cos(a), std::sin(a), FWidth / 2.0, FHeight / 2.0};
    SetOrigin(0, 0);

    int32_t minX = FWidth, maxX = 0, minY = FHeight, maxY = 0;
    for (TPoint& corner : FCorners) {
        const long double dx = (long double)corner.X - turn.Cx, dy = (long double)corner.Y - turn.Cy;
        corner = {RoundLimited(turn.Cx + dx * turn.C - dy * turn.S), RoundLimited(turn.Cy + dx * turn.S + dy * turn.C)};
        minX = std::min(minX, corner.X), maxX = std::max(maxX, corner.X);
        minY = std::min(minY, corner.Y), maxY = std::max(maxY, corner.Y);
    }
    for (TPoint& corner : FCorners)
        corner = {corner.X - minX, corner.Y - minY};
    const int32_t nw = int32_t(std::min<int64_t>(int64_t(maxX) - minX, INT32_MAX));
    const int32_t nh = int32_t(std::min<int64_t>(int64_t(maxY) - minY, INT32_MAX));

    TWaves waves(nw, nh);
    SampleIntoWaves(*this, turn, minX, minY, waves);
    StepProgress(nw);
    SharpenWaves(waves);
    TPixelArray rotated = TPixelArray::Uninitialised(nw, nh);
    WavesToRows(waves, rotated);
    StepProgress(std::max(0, nw - 2));

    AssignPixels(std::move(rotated));
    SetOrigin(minX, minY);
}
