// Plane geometry: quarter turns, the mirror and rotation by a free angle with its sharpening.
#include "image/Channel.h"

#include "image/Parallel.h"
#include "image/VectorDispatch.h"
#include "image/common.h"

#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace
{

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

// ---- The turn's sample, sixteen pixels of a wave at once --------------------------------------

// Along a wave, pixel k of a run lies at (i + k, j - 2k), so its position in the source moves by k
// steps of (C - 2S, -2C - S). Each lane's position is the run's first position, split into a whole
// part and a fraction, plus k steps, all in fixed point with 24 fraction bits: each lane is then
// within one unit (6e-8) of the double-precision position, whose own error is far smaller. The
// fraction converts to single precision exactly, and the blend runs in fused multiply-adds:
// three roundings of at most 2^-17 each for values below 256, and 255 times the two positions'
// errors, keep the blended value within 6e-5 of the double-precision one. A lane is kept when its
// value lies farther than HalfMargin from a half, so that both round alike and the double-precision
// form would not have deferred to the literal one; the others take the scalar path.
//
// Near a whole number the two positions may fall in neighbouring cells; the bilinear value is
// continuous across cells, and across the plane's border too (the outside reads 0), so the values
// still agree within the bound above.
constexpr float HalfMargin = 1e-4f;
constexpr int32_t FixedBits = 24;
constexpr double FixedOne = 1 << FixedBits;
// Positions beyond this are left to the scalar path, so that whole parts stay exact in 32 bits.
constexpr double MaxFastPosition = 1 << 24;
// A strip's waves move through the source about a row at a time, so each wave meets source lines
// the strip has not read yet, and the gathers would wait for them. The first lane of every eight
// asks for the lines it will read this many waves on.
constexpr int32_t PrefetchWaves = 32;

// The steps for lanes 0 .. 15 in fixed point (at most 15 x 2.24 x 2^24, within 32 bits), worked out
// once per turn.
struct TWaveSteps {
    alignas(32) int32_t X[16];
    alignas(32) int32_t Y[16];
    ptrdiff_t Ahead;

    TWaveSteps(const TRotation& Turn, int32_t Stride)
    {
        // The next wave lies one target row down: one step of (S, C) in the source.
        Ahead = std::lround(PrefetchWaves * Turn.S) + std::lround(PrefetchWaves * Turn.C) * ptrdiff_t(Stride);
        for (int32_t k = 0; k < 16; ++k) {
            X[k] = int32_t(std::llround(k * (Turn.C - 2 * Turn.S) * FixedOne));
            Y[k] = int32_t(std::llround(k * (-2 * Turn.C - Turn.S) * FixedOne));
        }
    }
};

struct TWaveFrame {
    __m256i StepX[2], StepY[2];    // lanes 0 .. 7 and 8 .. 15
    __m256i InnerColumn, InnerRow; // the last whole part with a pixel right of and below it
    const Byte* Pixels;
    int32_t Width, Height; // the width is also the row stride
    // From a lane's source pixel to roughly where the same lane reads PrefetchWaves waves later.
    ptrdiff_t Ahead;
};

VISTREL_TARGET_AVX2 inline TWaveFrame MakeWaveFrame(const TChannel& Source, const TWaveSteps& Steps)
{
    const __m256i* x = reinterpret_cast<const __m256i*>(Steps.X);
    const __m256i* y = reinterpret_cast<const __m256i*>(Steps.Y);
    return {{_mm256_load_si256(x), _mm256_load_si256(x + 1)},
            {_mm256_load_si256(y), _mm256_load_si256(y + 1)},
            _mm256_set1_epi32(Source.FWidth - 2),
            _mm256_set1_epi32(Source.FHeight - 2),
            Source.FPixels.Data(),
            Source.FWidth,
            Source.FHeight,
            Steps.Ahead};
}

// A run's first position: whole part and fraction in fixed point (the fraction may round up to one).
struct TFixedStart {
    int32_t Whole, Fraction;
    explicit TFixedStart(double Position)
    {
        const double whole = std::floor(Position);
        Whole = int32_t(whole);
        Fraction = _mm_cvtsd_si32(_mm_set_sd((Position - whole) * FixedOne));
    }
};

struct TWaveLanes {
    __m256i Values;
    int32_t Done; // bit k set when lane k holds its final value
};

// Asks for the two source lines at Index + Ahead and the row below. Only a hint: an address off the
// plane is never read.
inline void PrefetchAhead(const void* Pixels, int32_t Index, ptrdiff_t Ahead, int32_t Stride)
{
    const uintptr_t at = uintptr_t(Pixels) + uintptr_t(Index + Ahead);
    _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(at + uintptr_t(Stride)), _MM_HINT_T0);
}

// A >= 0 and A <= Limit, as unsigned 32-bit numbers.
VISTREL_TARGET_AVX2 inline __m256i AtMost(__m256i A, __m256i Limit)
{
    return _mm256_cmpeq_epi32(_mm256_min_epu32(A, Limit), A);
}

// Lanes 8 Half + k of the run whose first pixel lies at (X, Y).
VISTREL_TARGET_AVX2 inline TWaveLanes TurnEight(const TWaveFrame& F, TFixedStart X, TFixedStart Y,
                                                int32_t Half)
{
    const __m256i fixedX = _mm256_add_epi32(_mm256_set1_epi32(X.Fraction), F.StepX[Half]);
    const __m256i fixedY = _mm256_add_epi32(_mm256_set1_epi32(Y.Fraction), F.StepY[Half]);
    const __m256i x0 = _mm256_add_epi32(_mm256_set1_epi32(X.Whole), _mm256_srai_epi32(fixedX, FixedBits));
    const __m256i y0 = _mm256_add_epi32(_mm256_set1_epi32(Y.Whole), _mm256_srai_epi32(fixedY, FixedBits));
    const __m256i fractionBits = _mm256_set1_epi32((1 << FixedBits) - 1);
    const __m256 unit = _mm256_set1_ps(float(1.0 / FixedOne));
    const __m256 fx = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(fixedX, fractionBits)), unit);
    const __m256 fy = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(fixedY, fractionBits)), unit);

    // Inside: all four pixels in the plane. Outside: none of them, so the value is 0. Lanes on the
    // border are neither and take the scalar path.
    const __m256i inside = _mm256_and_si256(AtMost(x0, F.InnerColumn), AtMost(y0, F.InnerRow));
    const int32_t insideBits = _mm256_movemask_ps(_mm256_castsi256_ps(inside));
    int32_t outsideBits = 0;
    __m256i outside = _mm256_setzero_si256();
    if (insideBits != 0xFF) {
        const __m256i one = _mm256_set1_epi32(1);
        const __m256i near = _mm256_and_si256(AtMost(_mm256_add_epi32(x0, one), _mm256_set1_epi32(F.Width)),
                                              AtMost(_mm256_add_epi32(y0, one), _mm256_set1_epi32(F.Height)));
        outside = _mm256_xor_si256(near, _mm256_set1_epi32(-1));
        outsideBits = _mm256_movemask_ps(_mm256_castsi256_ps(outside));
    }

    // Each lane's two pixel pairs gathered as 32-bit words: the upper pair from x0, the lower pair
    // ending at x0 + 1 so that no read passes the plane's last byte.
    const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(y0, _mm256_set1_epi32(F.Width)), x0);
    if (insideBits & 1)
        PrefetchAhead(F.Pixels, _mm256_cvtsi256_si32(index), F.Ahead, F.Width);
    const int* base = reinterpret_cast<const int*>(F.Pixels);
    const __m256i upper = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, index, inside, 1);
    const __m256i lower = _mm256_mask_i32gather_epi32(
        _mm256_setzero_si256(), base, _mm256_add_epi32(index, _mm256_set1_epi32(F.Width - 2)), inside, 1);
    const __m256i bytes = _mm256_set1_epi32(0xFF);
    const __m256i p00 = _mm256_and_si256(upper, bytes),
                  p10 = _mm256_and_si256(_mm256_srli_epi32(upper, 8), bytes);
    const __m256i p01 = _mm256_and_si256(_mm256_srli_epi32(lower, 16), bytes),
                  p11 = _mm256_srli_epi32(lower, 24);
    const __m256 top =
        _mm256_fmadd_ps(fx, _mm256_cvtepi32_ps(_mm256_sub_epi32(p10, p00)), _mm256_cvtepi32_ps(p00));
    const __m256 bottom =
        _mm256_fmadd_ps(fx, _mm256_cvtepi32_ps(_mm256_sub_epi32(p11, p01)), _mm256_cvtepi32_ps(p01));
    const __m256 v = _mm256_fmadd_ps(fy, _mm256_sub_ps(bottom, top), top);
    const __m256i r = _mm256_cvtps_epi32(v); // halves to even, the default rounding
    const __m256 off = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(v, _mm256_cvtepi32_ps(r)));
    const int32_t certain =
        _mm256_movemask_ps(_mm256_cmp_ps(off, _mm256_set1_ps(0.5f - HalfMargin), _CMP_LT_OQ));
    return {_mm256_andnot_si256(outside, r), outsideBits | (insideBits & certain)};
}

// The lanes of a run of sixteen from column I whose bit in Done is clear, the scalar way.
inline void FinishLanes(const TChannel& Source, const TRotation& Turn, int32_t MinX, int32_t MinY, int32_t T,
                        int32_t I, int32_t Lanes, uint32_t Done, Byte* Out)
{
    for (uint32_t pending = ~Done & ((1u << Lanes) - 1); pending != 0; pending &= pending - 1) {
        const int32_t k = I + std::countr_zero(pending);
        Out[k] = SampleTurned(Source, Turn, k + MinX, T - 2 * k + MinY);
    }
}

// Stores the first Lanes bytes of Sixteen at Out: the bytes past a short run are not the caller's.
inline void StoreLanes(__m128i Sixteen, int32_t Lanes, Byte* Out)
{
    if (Lanes == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), Sixteen);
        return;
    }
    alignas(16) Byte staged[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(staged), Sixteen);
    std::memcpy(Out, staged, size_t(Lanes));
}

// The source position of the run of sixteen from column I of wave T, when the fast path can take it.
inline bool RunStart(const TRotation& Turn, int32_t MinX, int32_t MinY, int32_t T, int32_t I, double& X,
                     double& Y)
{
    const double dy = (T - 2 * I + MinY) - Turn.Cy, dx = (I + MinX) - Turn.Cx;
    X = Turn.Cx + dy * Turn.S + dx * Turn.C;
    Y = Turn.Cy + dy * Turn.C - dx * Turn.S;
    return std::fabs(X) < MaxFastPosition && std::fabs(Y) < MaxFastPosition;
}

// Samples wave T's columns First .. Last - 1 into Out (indexed by column).
VISTREL_TARGET_AVX2 void SampleWaveRunAvx2(const TChannel& Source, const TRotation& Turn,
                                           const TWaveSteps& Steps, int32_t MinX, int32_t MinY, int32_t T,
                                           int32_t First, int32_t Last, Byte* Out)
{
    const TWaveFrame frame = MakeWaveFrame(Source, Steps);
    for (int32_t i = First; i < Last; i += 16) {
        const int32_t lanes = std::min(16, Last - i);
        double x, y;
        uint32_t done = 0;
        if (RunStart(Turn, MinX, MinY, T, i, x, y)) {
            const TFixedStart startX(x), startY(y);
            const TWaveLanes low = TurnEight(frame, startX, startY, 0),
                             high = TurnEight(frame, startX, startY, 1);
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low.Values, high.Values), 0xD8);
            StoreLanes(
                _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08)),
                lanes, Out + i);
            done = uint32_t(low.Done | high.Done << 8);
        }
        FinishLanes(Source, Turn, MinX, MinY, T, i, lanes, done, Out);
    }
}

// The same sixteen lanes at once in 512-bit registers, where the processor has them. (GCC 12 warns
// of the undefined pass-through operand inside its own 512-bit intrinsics.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
VISTREL_TARGET_AVX512 void SampleWaveRunAvx512(const TChannel& Source, const TRotation& Turn,
                                               const TWaveSteps& Steps, int32_t MinX, int32_t MinY, int32_t T,
                                               int32_t First, int32_t Last, Byte* Out)
{
    const __m512i stepX = _mm512_loadu_si512(Steps.X), stepY = _mm512_loadu_si512(Steps.Y);
    const __m512i innerColumn = _mm512_set1_epi32(Source.FWidth - 2),
                  innerRow = _mm512_set1_epi32(Source.FHeight - 2);
    // The width is also the row stride.
    const __m512i width = _mm512_set1_epi32(Source.FWidth), height = _mm512_set1_epi32(Source.FHeight);
    const __m512i lowerOffset = _mm512_set1_epi32(Source.FWidth - 2);
    const __m512i fractionBits = _mm512_set1_epi32((1 << FixedBits) - 1), bytes = _mm512_set1_epi32(0xFF);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512 unit = _mm512_set1_ps(float(1.0 / FixedOne));
    const int* base = reinterpret_cast<const int*>(Source.FPixels.Data());
    for (int32_t i = First; i < Last; i += 16) {
        const int32_t lanes = std::min(16, Last - i);
        double x, y;
        uint32_t done = 0;
        if (RunStart(Turn, MinX, MinY, T, i, x, y)) {
            const TFixedStart startX(x), startY(y);
            const __m512i fixedX = _mm512_add_epi32(_mm512_set1_epi32(startX.Fraction), stepX);
            const __m512i fixedY = _mm512_add_epi32(_mm512_set1_epi32(startY.Fraction), stepY);
            const __m512i x0 =
                _mm512_add_epi32(_mm512_set1_epi32(startX.Whole), _mm512_srai_epi32(fixedX, FixedBits));
            const __m512i y0 =
                _mm512_add_epi32(_mm512_set1_epi32(startY.Whole), _mm512_srai_epi32(fixedY, FixedBits));
            const __m512 fx = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(fixedX, fractionBits)), unit);
            const __m512 fy = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(fixedY, fractionBits)), unit);
            const __mmask16 inside =
                _mm512_cmple_epu32_mask(x0, innerColumn) & _mm512_cmple_epu32_mask(y0, innerRow);
            __mmask16 outside = 0;
            if (inside != 0xFFFF)
                outside = __mmask16(~(_mm512_cmple_epu32_mask(_mm512_add_epi32(x0, one), width) &
                                      _mm512_cmple_epu32_mask(_mm512_add_epi32(y0, one), height)));
            const __m512i index = _mm512_add_epi32(_mm512_mullo_epi32(y0, width), x0);
            if (inside & 1)
                PrefetchAhead(base, _mm_cvtsi128_si32(_mm512_castsi512_si128(index)), Steps.Ahead,
                              Source.FWidth);
            if (inside >> 8 & 1)
                PrefetchAhead(base, _mm_cvtsi128_si32(_mm512_extracti32x4_epi32(index, 2)), Steps.Ahead,
                              Source.FWidth);
            const __m512i upper = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside, index, base, 1);
            const __m512i lower = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inside,
                                                              _mm512_add_epi32(index, lowerOffset), base, 1);
            const __m512i p00 = _mm512_and_si512(upper, bytes),
                          p10 = _mm512_and_si512(_mm512_srli_epi32(upper, 8), bytes);
            const __m512i p01 = _mm512_and_si512(_mm512_srli_epi32(lower, 16), bytes),
                          p11 = _mm512_srli_epi32(lower, 24);
            const __m512 top =
                _mm512_fmadd_ps(fx, _mm512_cvtepi32_ps(_mm512_sub_epi32(p10, p00)), _mm512_cvtepi32_ps(p00));
            const __m512 bottom =
                _mm512_fmadd_ps(fx, _mm512_cvtepi32_ps(_mm512_sub_epi32(p11, p01)), _mm512_cvtepi32_ps(p01));
            const __m512 v = _mm512_fmadd_ps(fy, _mm512_sub_ps(bottom, top), top);
            const __m512i r = _mm512_cvtps_epi32(v); // halves to even, the default rounding
            const __m512 off = _mm512_abs_ps(_mm512_sub_ps(v, _mm512_cvtepi32_ps(r)));
            const __mmask16 certain = _mm512_cmp_ps_mask(off, _mm512_set1_ps(0.5f - HalfMargin), _CMP_LT_OQ);
            // Inside lanes hold 0 .. 255 and the others 0, so keeping the low bytes loses nothing.
            StoreLanes(_mm512_cvtepi32_epi8(_mm512_maskz_mov_epi32(__mmask16(~outside), r)), lanes, Out + i);
            done = uint32_t(outside | (inside & certain));
        }
        FinishLanes(Source, Turn, MinX, MinY, T, i, lanes, done, Out);
    }
}
#pragma GCC diagnostic pop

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

    template <class TStore>
    TWaveNeighbours(const TStore& Waves, int32_t T)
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

VISTREL_TARGET_AVX2 inline __m256i LoadWords(const Byte* At)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(At)));
}

VISTREL_TARGET_AVX2 inline __m128i SharpenSixteen(const TWaveNeighbours& N, const Byte* P, int32_t I)
{
    const __m256i n = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_add_epi16(LoadWords(N.UpLeft + I), LoadWords(N.Up + I)),
                         _mm256_add_epi16(LoadWords(N.UpRight + I), LoadWords(N.Left + I))),
        _mm256_add_epi16(_mm256_add_epi16(LoadWords(N.Right + I), LoadWords(N.DownLeft + I)),
                         _mm256_add_epi16(LoadWords(N.Down + I), LoadWords(N.DownRight + I))));
    const __m256i p = LoadWords(P + I);
    const __m256i d = _mm256_sub_epi16(_mm256_slli_epi16(p, 3), n);
    const __m256i q = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_abs_epi16(d), _mm256_set1_epi16(12)),
                                         _mm256_set1_epi16(2622));
    const __m256i sharpened = _mm256_add_epi16(p, _mm256_sign_epi16(q, d));
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(sharpened, sharpened), 0xD8));
}

// Sixteen pixels at a time: Round(d / 25) as the sign of d times (|d| + 12) div 25, the quotient
// by a 16-bit reciprocal that is exact for |d| + 12 up to 2052. A wave reads only other waves, so a
// run's last sixteen may overlap the ones before as long as all are read before any is written.
VISTREL_TARGET_AVX2 void SharpenWaveAvx2(const TWaveNeighbours& N, Byte* P, int32_t First, int32_t Last)
{
    if (Last - First < 16) {
        SharpenPixels(N, P, First, Last);
        return;
    }
    const __m128i tail = SharpenSixteen(N, P, Last - 16);
    for (int32_t i = First; i + 16 < Last; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(P + i), SharpenSixteen(N, P, i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(P + Last - 16), tail);
}

// The same thirty-two pixels at a time in 512-bit registers, which have no sign instruction: the
// quotient is negated where d is negative, and the sum kept to 0 .. 255 by a maximum and the
// unsigned narrowing. (GCC 12 warns of its own 512-bit intrinsics here.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
VISTREL_TARGET_AVX512 inline __m512i Words512(const Byte* At)
{
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(At)));
}

VISTREL_TARGET_AVX512 inline __m256i SharpenThirtyTwo(const TWaveNeighbours& N, const Byte* P, int32_t I)
{
    const __m512i n =
        _mm512_add_epi16(_mm512_add_epi16(_mm512_add_epi16(Words512(N.UpLeft + I), Words512(N.Up + I)),
                                          _mm512_add_epi16(Words512(N.UpRight + I), Words512(N.Left + I))),
                         _mm512_add_epi16(_mm512_add_epi16(Words512(N.Right + I), Words512(N.DownLeft + I)),
                                          _mm512_add_epi16(Words512(N.Down + I), Words512(N.DownRight + I))));
    const __m512i p = Words512(P + I), zero = _mm512_setzero_si512();
    const __m512i d = _mm512_sub_epi16(_mm512_slli_epi16(p, 3), n);
    const __m512i q = _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_abs_epi16(d), _mm512_set1_epi16(12)),
                                         _mm512_set1_epi16(2622));
    const __m512i step = _mm512_mask_sub_epi16(q, _mm512_cmplt_epi16_mask(d, zero), zero, q);
    return _mm512_cvtusepi16_epi8(_mm512_max_epi16(_mm512_add_epi16(p, step), zero));
}

VISTREL_TARGET_AVX512 void SharpenWaveAvx512(const TWaveNeighbours& N, Byte* P, int32_t First, int32_t Last)
{
    if (Last - First < 32) {
        SharpenWaveAvx2(N, P, First, Last);
        return;
    }
    const __m256i tail = SharpenThirtyTwo(N, P, Last - 32);
    for (int32_t i = First; i + 32 < Last; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(P + i), SharpenThirtyTwo(N, P, i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(P + Last - 32), tail);
}
#pragma GCC diagnostic pop

// ---- Sampling and sharpening in strips of columns -----------------------------------------------

// The sharpening runs in place column by column, top to bottom, so pixel (i, j) sees the sharpened
// values of column i - 1 and of the pixel above, and the unsharpened ones of column i + 1 and below.
// Pixels on one wave t = j + 2i do not depend on one another, and a wave's neighbours lie on waves
// t - 3 .. t + 3. The target is cut into strips of columns, each swept wave by wave: a strip samples
// its columns of the waves ahead into a small ring of waves, sharpens wave t, and copies out the
// row its last column has just finished. A strip's wave t reads the sharpened last column of the
// strip on its left at waves t - 3 .. t - 1, so it waits until that strip is through wave t - 1;
// meanwhile it samples further ahead, which needs nothing from its neighbours. Threads take the
// strips in turn, each trailing the one on its left.
class TStripTurn
{
  public:
    TStripTurn(const TChannel& Source, const TRotation& Turn, int32_t MinX, int32_t MinY, TPixelArray& Target)
        : FSource(Source), FTurn(Turn), FSteps(Turn, Source.FWidth), FMinX(MinX), FMinY(MinY),
          FTarget(Target), FW(Target.Width()), FH(Target.Height()),
          FLevel(Source.FWidth < 2 || Source.FHeight < 2 || !OffsetsFit(Source) ? TVectorLevel::Scalar
                                                                                : VectorLevel())
    {
    }

    // Samples a plane too thin to sharpen at once; otherwise sets up the strips, which Sweep then
    // takes in order. Returns the number of strips.
    int32_t Prepare()
    {
        if (FW < 3 || FH < 3) {
            SampleSmall();
            return 0;
        }
        // Waves are numbered in 32 bits; a plane that wide could not be held anyway.
        if (2 * int64_t(FW) + FH + RingWaves >= INT32_MAX)
            throw std::length_error("RotateAngle: the turned plane is too large");
        FStrips = int32_t((int64_t(FW) - 2 + StripWidth - 1) / StripWidth);
        FProgress = std::vector<TProgress>(size_t(FStrips));
        // Column i1 - 1 of each strip at its rows 0 .. H - 1, for the strip on its right.
        FBoundary = TPixelArray::Uninitialised(FH, FStrips);
        return FStrips;
    }

    TPixelArray& Target() const { return FTarget; }

    // Strip Strip, once the strip on its left has been taken by some thread, in a ring of RingBytes.
    void Sweep(int32_t Strip, Byte* Ring) { SweepStrip(Strip, Ring); }

    // How many waves strip Strip is through its own, from far below zero before it starts to far
    // above once it is done: a strip next to one with little headway would soon wait for it.
    int64_t Headway(int32_t Strip) const
    {
        return int64_t(FProgress[size_t(Strip)].Wave.load(std::memory_order_relaxed)) -
               2 * (1 + int64_t(Strip) * StripWidth);
    }

    static constexpr size_t RingBytes = size_t(1024) * 256;

  private:
    // The sharpened columns of a strip; with the first column of the strip on its right, a wave's
    // run in the strip is twelve full runs of sixteen. A strip writes its piece of every target row
    // and reads a band of the source as long: a large plane costs several times as much in pieces
    // of 64 bytes as in pieces of a few hundred (a turn of 24 megapixels took an eighth longer
    // with strips of 63 columns).
    static constexpr int32_t StripWidth = 191;
    // Waves kept: a row is copied out StripWidth + 1 columns, so 2 StripWidth + 2 waves, after its
    // first pixel's wave; the rest holds waves sampled ahead.
    static constexpr int32_t RingWaves = 1024;
    static constexpr int32_t SampleAhead = RingWaves - 2 * (StripWidth + 2) - 4;
    // Waves sampled ahead of the one sharpened while nothing is waited for. The sharpening reads the
    // three waves after its own; read right after the sampling stored them, they stalled on stores
    // still on their way to the cache, which cost a tenth of the turn.
    static constexpr int32_t SampleLead = 32;
    static constexpr int32_t RingStride = 256; // columns i0 - 1 .. i1 and room for 16-byte reads
    static constexpr int32_t HaloBatch = 64;
    // A strip that must sleep for its left neighbour sleeps until the neighbour is this many waves
    // ahead: waking costs as much as sharpening some hundred waves.
    static constexpr int32_t SleepBatch = 256;
    static_assert(RingBytes == size_t(RingWaves) * RingStride);
    static_assert(SampleAhead > SampleLead && SampleLead >= 3 && RingStride >= StripWidth + 2 + 16);
    static_assert(std::has_single_bit(unsigned(RingWaves)) && std::has_single_bit(unsigned(RingStride)));

    // The ring's wave T, indexed by column: column I0 - 1 is its first byte.
    struct TRing {
        Byte* Data;
        int32_t I0;
        Byte* Wave(int32_t T) const { return Data + ptrdiff_t(T & (RingWaves - 1)) * RingStride - (I0 - 1); }
    };

    // Columns First(T) .. Last(T) lie on wave T.
    int32_t First(int32_t T) const { return std::max(0, (T - (FH - 1) + 1) >> 1); }
    int32_t Last(int32_t T) const { return std::min(FW - 1, T >> 1); }

    void Sample(int32_t T, int32_t First, int32_t Last, Byte* Out) const
    {
        if (FLevel >= TVectorLevel::Avx512)
            SampleWaveRunAvx512(FSource, FTurn, FSteps, FMinX, FMinY, T, First, Last, Out);
        else if (FLevel >= TVectorLevel::Avx2)
            SampleWaveRunAvx2(FSource, FTurn, FSteps, FMinX, FMinY, T, First, Last, Out);
        else
            for (int32_t i = First; i < Last; ++i)
                Out[i] = SampleTurned(FSource, FTurn, i + FMinX, T - 2 * i + FMinY);
    }

    // The vector samplers gather at 32-bit offsets into the source, up to a row past a pixel.
    static bool OffsetsFit(const TChannel& Source)
    {
        return int64_t(Source.FWidth) * (int64_t(Source.FHeight) + 1) < INT32_MAX;
    }

    // Planes too thin to sharpen are only sampled.
    void SampleSmall()
    {
        for (int32_t j = 0; j < FH; ++j)
            for (int32_t i = 0; i < FW; ++i)
                FTarget(i, j) = SampleTurned(FSource, FTurn, i + FMinX, j + FMinY);
    }

    void SweepStrip(int32_t Strip, Byte* RingData)
    {
        // Sharpened columns i0 .. i1 - 1; sampled a0 .. i1; copied out a0 .. o1 - 1. The first strip
        // also owns column 0 and the last one column W - 1, which are never sharpened.
        const int32_t i0 = 1 + Strip * StripWidth, i1 = std::min(FW - 1, i0 + StripWidth);
        const bool first = Strip == 0, last = Strip == FStrips - 1;
        const int32_t a0 = first ? 0 : i0, o1 = last ? FW : i1;
        const TRing ring{RingData, i0};
        const Byte* leftColumn = first ? nullptr : FBoundary.Row(Strip - 1);
        Byte* ownColumn = last ? nullptr : FBoundary.Row(Strip);
        // From the first column's top row to the last sampled column's bottom row.
        const int32_t tFirst = 2 * a0, tLast = 2 * i1 + FH - 1;
        int32_t sampled = tFirst - 1, leftDone = first ? INT32_MAX : INT32_MIN, haloDone = tFirst - 3;
        const auto sampleNext = [&] {
            const int32_t s = ++sampled, a = std::max(a0, First(s)), b = std::min(i1, Last(s));
            if (a <= b)
                Sample(s, a, b + 1, ring.Wave(s));
        };
        for (int32_t t = tFirst; t <= tLast; ++t) {
            while (sampled < std::min(tLast, t + SampleLead))
                sampleNext();
            if (!first && haloDone < t - 1) {
                // Column i0 - 1 from the strip on the left, a batch of waves at a time: its progress
                // and its last column are written at every wave, and reading them at every wave too
                // would move their cache lines between the two threads each time.
                const int32_t want = std::min(t - 1 + std::max(HaloBatch, SleepBatch), t + SampleAhead - 1);
                // Once the left strip is through wave t - 1, one more wave of our own gives it the
                // chance to get a batch ahead before its progress is read again.
                TProgress& left = FProgress[size_t(Strip - 1)];
                for (int32_t spins = 0; leftDone < want; ++spins) {
                    leftDone = left.Wave.load(std::memory_order_acquire);
                    if (leftDone >= t - 1 && (spins > 0 || leftDone >= want))
                        break;
                    if (sampled < std::min(tLast, t + SampleAhead))
                        sampleNext();
                    else if (spins < 64)
                        _mm_pause();
                    else
                        leftDone = left.Await(std::min(want, t - 1 + SleepBatch));
                }
                for (const int32_t until = std::min(leftDone, want); haloDone < until; ++haloDone) {
                    const int32_t row = haloDone + 1 - 2 * (i0 - 1);
                    if (row >= 0 && row < FH)
                        ring.Wave(haloDone + 1)[i0 - 1] = leftColumn[row];
                }
            }
            // Columns of this strip whose row t - 2i lies in 1 .. H - 2.
            const int32_t a = std::max(i0, (t - (FH - 2) + 1) >> 1), b = std::min(i1 - 1, (t - 1) >> 1) + 1;
            if (a < b) {
                const TWaveNeighbours neighbours(ring, t);
                if (FWideSharpen)
                    SharpenWaveAvx512(neighbours, ring.Wave(t), a, b);
                else if (FSharpen)
                    SharpenWaveAvx2(neighbours, ring.Wave(t), a, b);
                else
                    SharpenPixels(neighbours, ring.Wave(t), a, b);
            }
            const int32_t lastRow = t - 2 * (i1 - 1);
            if (ownColumn && lastRow >= 0 && lastRow < FH)
                ownColumn[lastRow] = ring.Wave(t)[i1 - 1];
            FProgress[size_t(Strip)].Publish(t);
            // Row j is through once its pixel in column o1 - 1 is.
            const int32_t j = t - 2 * (o1 - 1);
            if (j >= 0 && j < FH)
                CopyRow(ring, j, a0, o1, FTarget.Row(j));
        }
        FProgress[size_t(Strip)].Publish(INT32_MAX);
    }

    // Pixels First .. Last - 1 of row J, from the waves J + 2i where they lie.
    void CopyRow(const TRing& Ring, int32_t J, int32_t First, int32_t Last, Byte* Out) const
    {
        int32_t i = First;
        if (FLevel >= TVectorLevel::Avx512)
            i = CopyRowAvx512(Ring, J, First, Last, Out);
        if (FSharpen)
            i = CopyRowAvx2(Ring, J, i, Last, Out);
        for (; i < Last; ++i)
            Out[i] = Ring.Wave(J + 2 * i)[i];
    }

    // Sixteen at a time, the last sixteen ending at Last; returns the first column left (First when
    // there are fewer than sixteen). (GCC 12 warns of its own intrinsics here.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    VISTREL_TARGET_AVX512 static int32_t CopyRowAvx512(const TRing& Ring, int32_t J, int32_t First,
                                                       int32_t Last, Byte* Out)
    {
        const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m512i waveMask = _mm512_set1_epi32(RingWaves - 1), bias = _mm512_set1_epi32(Ring.I0 - 1);
        const int* base = reinterpret_cast<const int*>(Ring.Data);
        if (Last - First < 16)
            return First;
        // The last sixteen end at Last, copying some columns twice with the same bytes.
        for (int32_t i = First; i < Last; i += 16) {
            const int32_t at = std::min(i, Last - 16);
            const __m512i c = _mm512_add_epi32(_mm512_set1_epi32(at), lanes);
            const __m512i wave =
                _mm512_and_si512(_mm512_add_epi32(_mm512_set1_epi32(J), _mm512_add_epi32(c, c)), waveMask);
            const __m512i offsets = _mm512_add_epi32(
                _mm512_slli_epi32(wave, std::countr_zero(unsigned(RingStride))), _mm512_sub_epi32(c, bias));
            const __m512i words = _mm512_i32gather_epi32(offsets, base, 1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + at), _mm512_cvtepi32_epi8(words));
        }
        return Last;
    }
#pragma GCC diagnostic pop

    // Eight at a time by 32-bit gathers whose low bytes are kept; returns the first column left.
    VISTREL_TARGET_AVX2 static int32_t CopyRowAvx2(const TRing& Ring, int32_t J, int32_t First, int32_t Last,
                                                   Byte* Out)
    {
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i lowBytes =
            _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1, -1,
                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const int* base = reinterpret_cast<const int*>(Ring.Data);
        int32_t i = First;
        for (; i + 8 <= Last; i += 8) {
            // Column c of wave J + 2c lies at ((J + 2c) mod RingWaves) x RingStride + c - (I0 - 1).
            const __m256i c = _mm256_add_epi32(_mm256_set1_epi32(i), lanes);
            const __m256i wave =
                _mm256_and_si256(_mm256_add_epi32(_mm256_set1_epi32(J), _mm256_add_epi32(c, c)),
                                 _mm256_set1_epi32(RingWaves - 1));
            const __m256i offsets =
                _mm256_add_epi32(_mm256_slli_epi32(wave, std::countr_zero(unsigned(RingStride))),
                                 _mm256_sub_epi32(c, _mm256_set1_epi32(Ring.I0 - 1)));
            const __m256i bytes = _mm256_shuffle_epi8(_mm256_i32gather_epi32(base, offsets, 1), lowBytes);
            const __m128i eight =
                _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + i), eight);
        }
        return i;
    }

    // Each on lines of its own: one strip's progress is written at every wave while the strips
    // around it write theirs. A strip that has nothing left to do before its left neighbour moves on
    // sleeps until the neighbour is through the wave it needs: spinning or yielding there kept the
    // processor from the very thread it waited for whenever the machine had fewer free processors than
    // threads, and a turn took five times as long. The waiter states the wave it needs before it
    // looks at the progress, the writer looks at that wave after each store. At every FullOrderWaves-th
    // wave and at the end both happen in sequential order, so that one of them always sees the other:
    // a wake the waves between miss comes at most that many waves late. (The full order at every
    // wave cost a tenth of the sweep.)
    static constexpr int32_t FullOrderWaves = 16;
    struct alignas(128) TProgress {
        std::atomic<int32_t> Wave{INT32_MIN};
        std::atomic<int32_t> Needed{INT32_MAX};

        void Publish(int32_t T)
        {
            int32_t needed;
            if (T % FullOrderWaves == 0 || T == INT32_MAX) {
                Wave.store(T, std::memory_order_seq_cst);
                needed = Needed.load(std::memory_order_seq_cst);
            } else {
                Wave.store(T, std::memory_order_release);
                needed = Needed.load(std::memory_order_relaxed);
            }
            if (T >= needed)
                Wave.notify_all();
        }
        // Returns the progress, at least Until.
        int32_t Await(int32_t Until)
        {
            int32_t seen;
            for (;;) {
                Needed.store(Until, std::memory_order_seq_cst);
                seen = Wave.load(std::memory_order_seq_cst);
                if (seen >= Until)
                    break;
                Wave.wait(seen, std::memory_order_acquire);
            }
            Needed.store(INT32_MAX, std::memory_order_relaxed);
            return seen;
        }
    };

    const TChannel& FSource;
    const TRotation FTurn;
    const TWaveSteps FSteps;
    const int32_t FMinX, FMinY;
    TPixelArray& FTarget;
    const int32_t FW, FH;
    // Sampling needs a plane of at least 2 x 2 for its vector loops; the sharpening and the copy
    // need AVX2 only (the sharpening takes 512-bit registers where the processor has them).
    const TVectorLevel FLevel;
    const bool FSharpen = VectorLevel() >= TVectorLevel::Avx2;
    const bool FWideSharpen = VectorLevel() >= TVectorLevel::Avx512;
    int32_t FStrips = 0;
    std::vector<TProgress> FProgress;
    TPixelArray FBoundary;
};

struct TRelease {
    void operator()(Byte* Data) const { std::free(Data); }
};

// Sweeps the strips of several planes on at most Threads threads. Each plane's strips are taken in
// order, each waiting only for the strip on its left, which some thread took earlier: any number of
// threads gets through them, so a thread that cannot be started only costs speed. A thread takes the
// next strip of the plane whose latest strip is furthest through its waves: a thread that falls
// behind, or loses its processor to another program, then holds up only the one strip that follows
// it, while the other threads go on with the other planes.
void SweepTogether(const std::vector<TStripTurn*>& Turns, int32_t Threads)
{
    std::vector<int32_t> strips;
    int32_t total = 0;
    for (TStripTurn* turn : Turns)
        total += strips.emplace_back(turn->Prepare());
    if (total == 0)
        return;
    std::mutex choosing;
    std::vector<int32_t> taken(Turns.size(), 0);
    const auto take = [&]() -> std::pair<TStripTurn*, int32_t> {
        const std::lock_guard<std::mutex> hold(choosing);
        size_t best = Turns.size();
        int64_t bestHeadway = 0;
        for (size_t i = 0; i < Turns.size(); ++i) {
            if (taken[i] == strips[i])
                continue;
            const int64_t headway = taken[i] == 0 ? INT64_MAX : Turns[i]->Headway(taken[i] - 1);
            if (best == Turns.size() || headway > bestHeadway)
                best = i, bestHeadway = headway;
        }
        if (best == Turns.size())
            return {nullptr, 0};
        return {Turns[best], taken[best]++};
    };
    const int32_t workers = std::clamp(total, 1, std::max(Threads, 1));
    // Zeroed so that no read ever meets undefined bytes.
    std::unique_ptr<Byte, TRelease> rings(
        static_cast<Byte*>(std::calloc(size_t(workers), TStripTurn::RingBytes)));
    if (!rings)
        throw std::bad_alloc();
    const auto work = [&](Byte* Ring) {
        for (auto next = take(); next.first; next = take())
            next.first->Sweep(next.second, Ring);
    };
    std::vector<std::thread> threads;
    try {
        for (int32_t k = 1; k < workers; ++k)
            threads.emplace_back(work, rings.get() + size_t(k) * TStripTurn::RingBytes);
    } catch (const std::system_error&) {
    }
    work(rings.get());
    for (auto& t : threads)
        t.join();
}

// Fresh target memory is cleared by the system page by page as it is first touched. Every strip
// writes a little of every page, so the first strip of each plane, which all the plane's others
// trail, would meet every page first and clear the whole plane alone; touched here by all threads
// at once, the clearing is shared out and the strips find the pages ready.
void TouchTogether(const std::vector<TStripTurn*>& Turns)
{
    constexpr size_t Block = size_t(2) << 20, Page = 4096;
    std::vector<std::pair<Byte*, size_t>> blocks;
    for (TStripTurn* turn : Turns)
        for (size_t at = 0, n = turn->Target().Count(); at < n; at += Block)
            blocks.emplace_back(turn->Target().Data() + at, std::min(Block, n - at));
    ParallelItems(0, int32_t(blocks.size()), [&](int32_t First, int32_t Last) {
        for (int32_t b = First; b < Last; ++b)
            for (size_t at = 0; at < blocks[size_t(b)].second; at += Page)
                blocks[size_t(b)].first[at] = 0;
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
    RotateTogether({this}, Degrees);
}

void TChannel::RotateTogether(const std::vector<TChannel*>& Planes, double Degrees, int32_t Threads)
{
    if (!std::isfinite(Degrees))
        return;
    const double a = Degrees * std::numbers::pi / 180;
    struct TPlaneTurn {
        TChannel* Plane;
        int32_t MinX, MinY;
        TPixelArray Rotated;
        std::unique_ptr<TStripTurn> Turn;
    };
    std::vector<TPlaneTurn> turns;
    // Each sweep holds its target by reference: the turns must not move.
    turns.reserve(Planes.size());
    std::vector<TStripTurn*> sweeps;
    int32_t steps = 0;
    for (TChannel* plane : Planes) {
        const TRotation turn{std::cos(a), std::sin(a), plane->FWidth / 2.0, plane->FHeight / 2.0};
        plane->SetOrigin(0, 0);
        int32_t minX = plane->FWidth, maxX = 0, minY = plane->FHeight, maxY = 0;
        for (TPoint& corner : plane->FCorners) {
            const long double dx = (long double)corner.X - turn.Cx, dy = (long double)corner.Y - turn.Cy;
            corner = {RoundLimited(turn.Cx + dx * turn.C - dy * turn.S),
                      RoundLimited(turn.Cy + dx * turn.S + dy * turn.C)};
            minX = std::min(minX, corner.X), maxX = std::max(maxX, corner.X);
            minY = std::min(minY, corner.Y), maxY = std::max(maxY, corner.Y);
        }
        for (TPoint& corner : plane->FCorners)
            corner = {corner.X - minX, corner.Y - minY};
        const int32_t nw = int32_t(std::min<int64_t>(int64_t(maxX) - minX, INT32_MAX));
        const int32_t nh = int32_t(std::min<int64_t>(int64_t(maxY) - minY, INT32_MAX));
        TPlaneTurn& t =
            turns.emplace_back(TPlaneTurn{plane, minX, minY, TPixelArray::Uninitialised(nw, nh), {}});
        t.Turn = std::make_unique<TStripTurn>(*plane, turn, minX, minY, t.Rotated);
        sweeps.push_back(t.Turn.get());
        steps += nw + std::max(0, nw - 2);
    }
    TouchTogether(sweeps);
    SweepTogether(sweeps, Threads > 0 ? Threads : UsableCores());
    StepProgress(steps);
    for (TPlaneTurn& t : turns) {
        t.Turn.reset();
        t.Plane->AssignPixels(std::move(t.Rotated));
        t.Plane->SetOrigin(t.MinX, t.MinY);
    }
}
