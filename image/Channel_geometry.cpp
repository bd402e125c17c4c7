// Plane geometry: quarter turns, the mirror and rotation by a free angle with its sharpening.
#include "image/Channel.h"

#include "image/Parallel.h"
#include "image/common.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <numbers>
#include <thread>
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

// Out[i] = Data[Bias[i] + i] for i in First .. Last, eight at a time by 32-bit gathers whose low
// bytes are kept; returns the first column left undone.
__attribute__((target("avx2"))) int32_t GatherRow(const Byte* Data, const int32_t* Bias, int32_t First, int32_t Last,
                                                Byte* Out)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i lowBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                                              -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const int* base = reinterpret_cast<const int*>(Data);
    int32_t i = First;
    for (; i + 8 <= Last; i += 8) {
        const __m256i offsets = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bias + i)),
                                                 _mm256_add_epi32(_mm256_set1_epi32(i), lanes));
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_i32gather_epi32(base, offsets, 1), lowBytes);
        const __m128i eight = _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + i), eight);
    }
    return i;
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
        // Room for the last pixel to be read as a 32-bit word.
        FData.reset(AllocateLarge(size_t(offset) + 3));
        if (offset < INT32_MAX && __builtin_cpu_supports("avx2"))
            for (int32_t t = 0; t < Count(); ++t)
                FRowBias[t & 1].push_back(int32_t(FBias[size_t(t)]));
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
        int32_t i = First;
        // Row J's pixels lie on waves J + 2i, of one parity: their offsets are consecutive there.
        if (!FRowBias[J & 1].empty())
            i = GatherRow(data, FRowBias[J & 1].data() + (J >> 1), First, Last, Out);
        const ptrdiff_t* bias = FBias.data() + J;
        for (; i < Last; ++i)
            Out[i] = data[bias[2 * i] + i];
    }

private:
    struct TRelease {
        void operator()(Byte* Data) const { std::free(Data); }
    };

    // Backed by large pages where the system offers them on request: in small pages the sampling
    // spends much of its time faulting the fresh buffer in. Buffers under one large page stay
    // ordinary.
    static Byte* AllocateLarge(size_t Size)
    {
        constexpr size_t LargePage = size_t(2) << 20;
        if (Size < LargePage) {
            void* data = std::malloc(std::max<size_t>(Size, 1));
            if (!data)
                throw std::bad_alloc();
            return static_cast<Byte*>(data);
        }
        const size_t rounded = (Size + LargePage - 1) / LargePage * LargePage;
        void* data = std::aligned_alloc(LargePage, rounded);
        if (!data)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        madvise(data, rounded, MADV_HUGEPAGE);
#endif
        return static_cast<Byte*>(data);
    }

    int32_t FW, FH;
    std::vector<ptrdiff_t> FBias;
    // The offsets of the even and of the odd waves, in 32 bits, where the buffer allows gathers.
    std::vector<int32_t> FRowBias[2];
    std::unique_ptr<Byte[], TRelease> FData;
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

// ---- The turn's sample, sixteen pixels of a wave at once --------------------------------------

// Along a wave, pixel k of a run lies at (i + k, j - 2k), so its position in the source moves by k
// steps of (C - 2S, -2C - S). From the first pixel's position in double precision, the next fifteen
// are that position's fraction plus the steps in single precision, and the blend runs in single
// precision too. A lane is kept only when its result is certain to equal the double-precision
// sample's: both fractions clear of whole numbers by more than the positions' error (below 4e-6
// for steps up to 15 x 2.3), so that the floors agree, and the blended value clear of a half by more
// than the blend's error (255 times both position errors plus the single-precision rounding: some
// 2e-3), so that
// both round alike and the double-precision form would not have deferred to the literal one. The
// margins below hold these with room to spare; the other lanes take the scalar path.
constexpr float FloorMargin = 1e-5f;
constexpr float HalfMargin = 4e-3f;
// Positions beyond this are left to the scalar path, so that whole parts stay exact in 32 bits.
constexpr double MaxFastPosition = 1 << 24;

struct TWaveFrame {
    __m256 StepX[2], StepY[2]; // k steps along the wave, for lanes k = 0 .. 7 and 8 .. 15
    __m256i LastColumn, LastRow;
    const Byte* Pixels;
    int64_t Stride;
};

// The steps for lanes 0 .. 15, worked out once per turn.
struct TWaveSteps {
    alignas(32) float X[16];
    alignas(32) float Y[16];

    explicit TWaveSteps(const TRotation& Turn)
    {
        for (int32_t k = 0; k < 16; ++k) {
            X[k] = float(k * (Turn.C - 2 * Turn.S));
            Y[k] = float(k * (-2 * Turn.C - Turn.S));
        }
    }
};

__attribute__((target("avx2"))) inline TWaveFrame MakeWaveFrame(const TChannel& Source, const TWaveSteps& Steps)
{
    return {{_mm256_load_ps(Steps.X), _mm256_load_ps(Steps.X + 8)},
            {_mm256_load_ps(Steps.Y), _mm256_load_ps(Steps.Y + 8)},
            _mm256_set1_epi32(Source.FWidth - 1),
            _mm256_set1_epi32(Source.FHeight - 1),
            Source.FPixels.Data(),
            Source.FWidth};
}

struct TWaveLanes {
    __m256i Values;
    int32_t Done; // bit k set when lane k holds its final value
};

// Whole parts and fractions of Start plus the steps; Clear marks the lanes whose fraction is far
// enough from a whole number.
struct TSplitAxis {
    __m256i Whole;
    __m256 Fraction, Clear;
};

__attribute__((target("avx2"))) inline TSplitAxis SplitAxis(double Start, __m256 Steps)
{
    const double whole = std::floor(Start);
    const __m256 position = _mm256_add_ps(_mm256_set1_ps(float(Start - whole)), Steps);
    const __m256 floor = _mm256_floor_ps(position);
    const __m256 fraction = _mm256_sub_ps(position, floor);
    const __m256 clear = _mm256_and_ps(_mm256_cmp_ps(fraction, _mm256_set1_ps(FloorMargin), _CMP_GT_OQ),
                                       _mm256_cmp_ps(fraction, _mm256_set1_ps(1 - FloorMargin), _CMP_LT_OQ));
    return {_mm256_add_epi32(_mm256_set1_epi32(int32_t(whole)), _mm256_cvttps_epi32(floor)), fraction, clear};
}

// Lanes 8 Half + k of the run whose first pixel lies at (X, Y).
__attribute__((target("avx2"))) inline TWaveLanes TurnEight(const TWaveFrame& F, double X, double Y, int32_t Half)
{
    const TSplitAxis x = SplitAxis(X, F.StepX[Half]), y = SplitAxis(Y, F.StepY[Half]);
    const __m256i minusOne = _mm256_set1_epi32(-1);
    const __m256i outside =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(minusOne, x.Whole), _mm256_cmpgt_epi32(minusOne, y.Whole)),
                        _mm256_or_si256(_mm256_cmpgt_epi32(x.Whole, F.LastColumn),
                                        _mm256_cmpgt_epi32(y.Whole, F.LastRow)));
    const __m256i inside =
        _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(x.Whole, minusOne), _mm256_cmpgt_epi32(y.Whole, minusOne)),
                         _mm256_and_si256(_mm256_cmpgt_epi32(F.LastColumn, x.Whole),
                                          _mm256_cmpgt_epi32(F.LastRow, y.Whole)));
    // Each lane's two pixel pairs gathered as 32-bit words: the upper pair from x0, the lower pair
    // ending at x0 + 1 so that no read passes the plane's last byte.
    const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(y.Whole, _mm256_set1_epi32(int32_t(F.Stride))), x.Whole);
    const int* base = reinterpret_cast<const int*>(F.Pixels);
    const __m256i upper = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, index, inside, 1);
    const __m256i lower = _mm256_srli_epi32(
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base,
                                    _mm256_add_epi32(index, _mm256_set1_epi32(int32_t(F.Stride) - 2)), inside, 1),
        16);
    const __m256i bytes = _mm256_set1_epi32(0xFF);
    const __m256i p00 = _mm256_and_si256(upper, bytes), p10 = _mm256_and_si256(_mm256_srli_epi32(upper, 8), bytes);
    const __m256i p01 = _mm256_and_si256(lower, bytes), p11 = _mm256_srli_epi32(lower, 8);
    const __m256 top = _mm256_add_ps(_mm256_cvtepi32_ps(p00),
                                     _mm256_mul_ps(x.Fraction, _mm256_cvtepi32_ps(_mm256_sub_epi32(p10, p00))));
    const __m256 bottom = _mm256_add_ps(_mm256_cvtepi32_ps(p01),
                                        _mm256_mul_ps(x.Fraction, _mm256_cvtepi32_ps(_mm256_sub_epi32(p11, p01))));
    const __m256 v = _mm256_add_ps(top, _mm256_mul_ps(y.Fraction, _mm256_sub_ps(bottom, top)));
    const __m256i r = _mm256_cvtps_epi32(v); // halves to even, the default rounding
    const __m256 off = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(v, _mm256_cvtepi32_ps(r)));
    const __m256 certain = _mm256_cmp_ps(off, _mm256_set1_ps(0.5f - HalfMargin), _CMP_LT_OQ);
    const int32_t clear = _mm256_movemask_ps(_mm256_and_ps(x.Clear, y.Clear));
    const int32_t outsideBits = _mm256_movemask_ps(_mm256_castsi256_ps(outside));
    const int32_t insideBits = _mm256_movemask_ps(_mm256_castsi256_ps(inside));
    return {_mm256_andnot_si256(outside, r), clear & (outsideBits | (insideBits & _mm256_movemask_ps(certain)))};
}

// Samples wave T's columns First .. Last - 1 into Out (indexed by column).
__attribute__((target("avx2"))) void SampleWaveRunAvx2(const TChannel& Source, const TRotation& Turn,
                                                       const TWaveSteps& Steps, int32_t MinX, int32_t MinY, int32_t T,
                                                       int32_t First, int32_t Last, Byte* Out)
{
    const TWaveFrame frame = MakeWaveFrame(Source, Steps);
    const TRotation turn = Turn;
    // Lanes whose bit in Done is clear, from column I on, the scalar way.
    const auto finish = [&](int32_t I, int32_t Lanes, int32_t Done) {
        for (int32_t k = 0; k < Lanes; ++k)
            if (!(Done >> k & 1))
                Out[I + k] = SampleTurned(Source, turn, I + k + MinX, T - 2 * (I + k) + MinY);
    };
    int32_t i = First;
    for (; i + 16 <= Last; i += 16) {
        const double dy = (T - 2 * i + MinY) - turn.Cy, dx = (i + MinX) - turn.Cx;
        const double x = turn.Cx + dy * turn.S + dx * turn.C, y = turn.Cy + dy * turn.C - dx * turn.S;
        int32_t done = 0;
        if (std::fabs(x) < MaxFastPosition && std::fabs(y) < MaxFastPosition) {
            const TWaveLanes low = TurnEight(frame, x, y, 0), high = TurnEight(frame, x, y, 1);
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low.Values, high.Values), 0xD8);
            const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), _mm256_castsi256_si128(bytes));
            done = low.Done | high.Done << 8;
        }
        if (done != 0xFFFF)
            finish(i, 16, done);
    }
    for (; i + 8 <= Last; i += 8) {
        const double dy = (T - 2 * i + MinY) - turn.Cy, dx = (i + MinX) - turn.Cx;
        const double x = turn.Cx + dy * turn.S + dx * turn.C, y = turn.Cy + dy * turn.C - dx * turn.S;
        int32_t done = 0;
        if (std::fabs(x) < MaxFastPosition && std::fabs(y) < MaxFastPosition) {
            const TWaveLanes lanes = TurnEight(frame, x, y, 0);
            const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(lanes.Values),
                                                  _mm256_extracti128_si256(lanes.Values, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + i), _mm_packus_epi16(words, words));
            done = lanes.Done;
        }
        if (done != 0xFF)
            finish(i, 8, done);
    }
    finish(i, Last - i, 0);
}

void SampleIntoWaves(const TChannel& Source, const TRotation& Turn, int32_t MinX, int32_t MinY, TWaves& Waves)
{
    const bool avx2 = __builtin_cpu_supports("avx2") && Source.FWidth >= 2 && Source.FHeight >= 2;
    const TWaveSteps steps(Turn);
    ForWaveTiles(Waves, [&](int32_t T, int32_t First, int32_t Last) {
        Byte* out = Waves.Wave(T);
        if (avx2)
            SampleWaveRunAvx2(Source, Turn, steps, MinX, MinY, T, First, Last, out);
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

// The sharpening over strips of columns, each strip sweeping its part of every wave in order. A
// strip's wave t reads the sharpened column left of it from waves up to t - 1 and the unsharpened
// column right of it from waves from t + 1, so a strip may run as soon as the strip on its left is
// through the wave before; strips go to threads in turn, each trailing its left neighbour.
class TWaveSharpen {
public:
    explicit TWaveSharpen(TWaves& Waves) : FWaves(Waves), FW(Waves.Width()), FH(Waves.Height()) {}

    void Run()
    {
        if (FW < 3 || FH < 3)
            return;
        // A thread takes its next strip when it is through its last one, some H + 2 x width waves
        // on; strips wide enough that the strip then waiting for it has not yet been reached keep
        // every thread busy.
        const int32_t cores = int32_t(std::max(1u, std::thread::hardware_concurrency()));
        FStripWidth = std::max(MinStripWidth, FH / std::max(1, 2 * (cores - 1)) + 1);
        const int32_t strips = int32_t((int64_t(FW) - 2 + FStripWidth - 1) / FStripWidth);
        FProgress = std::vector<std::atomic<int32_t>>(size_t(strips));
        for (auto& p : FProgress)
            p.store(INT32_MIN, std::memory_order_relaxed);
        const int32_t workers = std::min<int32_t>(strips, cores);
        std::vector<std::thread> threads;
        for (int32_t k = 1; k < workers; ++k)
            threads.emplace_back([this, k, workers, strips] { Worker(k, workers, strips); });
        Worker(0, workers, strips);
        for (auto& t : threads)
            t.join();
    }

private:
    static constexpr int32_t MinStripWidth = 64;

    void Worker(int32_t First, int32_t Step, int32_t Strips)
    {
        for (int32_t k = First; k < Strips; k += Step)
            SweepStrip(k);
    }

    // Waits until Strip is through Wave; returns the progress seen.
    int32_t WaitFor(int32_t Strip, int32_t Wave) const
    {
        int32_t seen;
        for (int32_t spins = 0; (seen = FProgress[size_t(Strip)].load(std::memory_order_acquire)) < Wave; ++spins)
            if (spins < 64)
                _mm_pause();
            else
                std::this_thread::yield();
        return seen;
    }

    void SweepStrip(int32_t Strip)
    {
        const int32_t i0 = 1 + Strip * FStripWidth, i1 = int32_t(std::min<int64_t>(FW - 1, int64_t(i0) + FStripWidth));
        const bool avx2 = __builtin_cpu_supports("avx2");
        int32_t leftDone = Strip > 0 ? INT32_MIN : INT32_MAX;
        for (int32_t t = 1 + 2 * i0; t <= (FH - 2) + 2 * (i1 - 1); ++t) {
            if (leftDone < t - 1)
                leftDone = WaitFor(Strip - 1, t - 1);
            // Columns of this strip whose row t - 2i lies in 1 .. H - 2.
            const int32_t first = std::max(i0, (t - (FH - 2) + 1) >> 1), last = std::min(i1 - 1, (t - 1) >> 1) + 1;
            const TWaveNeighbours neighbours(FWaves, t);
            if (avx2)
                SharpenWaveAvx2(neighbours, FWaves.Wave(t), first, last);
            else
                SharpenPixels(neighbours, FWaves.Wave(t), first, last);
            FProgress[size_t(Strip)].store(t, std::memory_order_release);
        }
        FProgress[size_t(Strip)].store(INT32_MAX, std::memory_order_release);
    }

    TWaves& FWaves;
    const int32_t FW, FH;
    int32_t FStripWidth = MinStripWidth;
    std::vector<std::atomic<int32_t>> FProgress;
};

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
    TWaveSharpen(waves).Run();
    TPixelArray rotated = TPixelArray::Uninitialised(nw, nh);
    WavesToRows(waves, rotated);
    StepProgress(std::max(0, nw - 2));

    AssignPixels(std::move(rotated));
    SetOrigin(minX, minY);
}
