// Plane resampling: to a width, to a size, from a rectangle of another plane, the two-pass
// least-squares resize, and the resize that blends onto a base plane.
#include "image/Channel.h"

#include "image/Parallel.h"
#include "image/PlaneKernelSupport.h"
#include "image/VectorDispatch.h"
#include "image/common.h"

#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// A quotient taken at extended precision and kept as a 32-bit float, as the steps are defined.
float SingleRatio(int64_t A, int64_t B)
{
    return float((long double)A / (long double)B);
}

// llrint rounds as nearbyint does (halves to even) and only differs in raising the inexact flag, which
// nothing here reads; it converts in the rounding mode in force, where a conversion of rint's result
// would switch the processor to truncation and back for every value.
int64_t RoundL(long double Value)
{
    return std::llrint(Value);
}

// RoundL(A + B) for two doubles, without the extended arithmetic where the double sum is exact (its
// rounding error, found by the two-sum steps, is zero): the extended sum is then the same value, so it
// rounds alike. Box edges of every output column and row are found this way, and the extended
// rounding of them all took a good part of a fast resize.
int64_t RoundSum(double A, double B)
{
    const double sum = A + B;
    const double b = sum - A;
    if ((A - (sum - b)) + (B - b) == 0)
        return _mm_cvtsd_si64(_mm_set_sd(sum)); // halves to even, the default rounding
    return RoundL((long double)A + B);
}

// Positions walked by repeated addition of the step in the position's own precision.
template <class Real> std::vector<Real> WalkPositions(Real Start, Real Step, int32_t Count)
{
    std::vector<Real> positions(size_t(std::max(Count, 0)));
    Real x = Start;
    for (Real& p : positions) {
        p = x;
        x = x + Step;
    }
    return positions;
}

// ---- Edge-extrapolating bilinear sample ---------------------------------------------------------

// Integer part and fraction of each sample position along one axis; Index is -1 where no sample is
// taken (left of or above the source, or past its last pixel).
struct TLinearAxis {
    std::vector<int32_t> Index;
    std::vector<double> Fraction;
};

template <class Real> TLinearAxis LinearAxis(const std::vector<Real>& Positions, int32_t Size)
{
    TLinearAxis axis;
    axis.Index.resize(Positions.size(), -1);
    axis.Fraction.resize(Positions.size(), 0);
    for (size_t k = 0; k < Positions.size(); ++k) {
        const Real x = Positions[k];
        if (x > Real(-1) && x < Real(Size)) {
            axis.Index[k] = int32_t(x);
            axis.Fraction[k] = double(x) - axis.Index[k];
        }
    }
    return axis;
}

// The literal blend at extended precision: shortcuts for equal neighbours, the two row values
// limited to the byte range, then rounding with halves to even.
int32_t BilinearLiteral(int32_t B00, int32_t B10, int32_t B01, int32_t B11, long double Fx, long double Fy)
{
    long double t = B00 == B10 ? B00 : (1 - Fx) * B00 + Fx * B10;
    long double u = B01 == B11 ? B01 : (1 - Fx) * B01 + Fx * B11;
    t = std::clamp<long double>(t, 0, 255);
    u = std::clamp<long double>(u, 0, 255);
    return int32_t(t == u ? RoundL(t) : RoundL((1 - Fy) * t + Fy * u));
}

// The same value in double precision, deferring to the literal form only near a rounding tie.
inline int32_t Bilinear(int32_t B00, int32_t B10, int32_t B01, int32_t B11, double Fx, double Fy)
{
    const double t = std::clamp(B00 + Fx * (B10 - B00), 0.0, 255.0);
    const double u = std::clamp(B01 + Fx * (B11 - B01), 0.0, 255.0);
    const double v = t + Fy * (u - t);
    const int32_t r = _mm_cvtsd_si32(_mm_set_sd(v)); // halves to even, the default rounding
    if (std::fabs(std::fabs(v - r) - 0.5) > 1e-7)
        return r;
    return BilinearLiteral(B00, B10, B01, B11, Fx, Fy);
}

// Rows of the source widened for the extrapolating sample: row y (0 .. H - 1) carries one more value
// past its last pixel, and row H is the extrapolation below the last row. Extrapolated values are
// limited to the byte range when Clamp is set. A plane one pixel wide or high repeats its edge.
class TEdgeRows
{
  public:
    TEdgeRows(const TPixelArray& Source, bool Clamp)
        : FSource(Source), FClamp(Clamp), FW(Source.Width()), FH(Source.Height())
    {
        // Sixteen values past the row's end are readable for the vector path's whole-register loads.
        for (auto& slot : FSlots)
            slot.resize(size_t(FW) + 1 + 16);
    }

    // Values in a row: the source's width and the one past it.
    size_t Length() const { return size_t(FW) + 1; }

    const int32_t* Get(int32_t Y)
    {
        const int32_t slot = Y & 1;
        if (FSlotRow[slot] != Y) {
            Build(Y, FSlots[size_t(slot)].data());
            FSlotRow[slot] = Y;
        }
        return FSlots[size_t(slot)].data();
    }

  private:
    int32_t Extrapolate(int32_t A, int32_t B) const
    {
        const int32_t e = 2 * A - B;
        return FClamp ? ClampByte(e) : e;
    }

    int32_t BeyondLastColumn(const Byte* Row) const
    {
        return FW >= 2 ? Extrapolate(Row[FW - 1], Row[FW - 2]) : Row[0];
    }

    void Build(int32_t Y, int32_t* Out) const
    {
        if (Y < FH) {
            const Byte* row = FSource.Row(Y);
            for (int32_t x = 0; x < FW; ++x)
                Out[x] = row[x];
            Out[FW] = BeyondLastColumn(row);
            return;
        }
        const Byte* last = FSource.Row(FH - 1);
        const Byte* above = FH >= 2 ? FSource.Row(FH - 2) : last;
        for (int32_t x = 0; x < FW; ++x)
            Out[x] = FH >= 2 ? Extrapolate(last[x], above[x]) : last[x];
        Out[FW] = (Out[FW - 1] + BeyondLastColumn(last)) / 2;
    }

    const TPixelArray& FSource;
    const bool FClamp;
    const int32_t FW, FH;
    std::vector<int32_t> FSlots[2];
    int32_t FSlotRow[2] = {-1, -1};
};

// Output column K of a row between Upper and Lower, the scalar way; -1 where nothing is sampled.
inline int16_t BilinearColumn(const int32_t* Upper, const int32_t* Lower, const TLinearAxis& Xs, size_t K,
                              double Fy)
{
    const int32_t x = Xs.Index[K];
    return x < 0 ? int16_t(-1)
                 : int16_t(Bilinear(Upper[x], Upper[x + 1], Lower[x], Lower[x + 1], Xs.Fraction[K], Fy));
}

// Bilinear four columns at a time with the very double-precision operations of Bilinear (no fused
// multiply-adds, which would round differently); a lane near a rounding tie takes the literal form.
// Returns the first column left undone.
VISTREL_TARGET_AVX2 size_t BilinearRowAvx2(const int32_t* Upper, const int32_t* Lower, size_t RowLength,
                                           const TLinearAxis& Xs, double Fy, size_t N, int16_t* Out)
{
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0), fy = _mm256_set1_pd(Fy);
    const __m256d sign = _mm256_set1_pd(-0.0), half = _mm256_set1_pd(0.5), tie = _mm256_set1_pd(1e-7);
    size_t j = 0;
    for (; j + 4 <= N; j += 4) {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Xs.Index.data() + j));
        if (_mm_movemask_ps(_mm_castsi128_ps(x0)) != 0) {
            // Unsampled columns among the four: the scalar way.
            for (size_t k = j; k < j + 4; ++k)
                Out[k] = BilinearColumn(Upper, Lower, Xs, k, Fy);
            continue;
        }
        // Enlarging, the four columns lie within eight source values from the first: two loads and
        // permutes then serve where gathers would be slower.
        __m128i b00, b10, b01, b11;
        const int32_t first = _mm_cvtsi128_si32(x0);
        const __m128i near = _mm_sub_epi32(x0, _mm_set1_epi32(first));
        const __m128i within = _mm_cmpeq_epi32(_mm_min_epu32(near, _mm_set1_epi32(6)), near);
        if (_mm_movemask_ps(_mm_castsi128_ps(within)) == 0xF && size_t(first) + 8 <= RowLength) {
            const __m256i upper = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Upper + first));
            const __m256i lower = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Lower + first));
            const __m256i at = _mm256_castsi128_si256(near);
            const __m256i next = _mm256_castsi128_si256(_mm_add_epi32(near, _mm_set1_epi32(1)));
            b00 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(upper, at));
            b10 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(upper, next));
            b01 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(lower, at));
            b11 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(lower, next));
        } else {
            b00 = _mm_i32gather_epi32(Upper, x0, 4), b10 = _mm_i32gather_epi32(Upper + 1, x0, 4);
            b01 = _mm_i32gather_epi32(Lower, x0, 4), b11 = _mm_i32gather_epi32(Lower + 1, x0, 4);
        }
        const __m256d fx = _mm256_loadu_pd(Xs.Fraction.data() + j);
        // std::clamp(v, 0, 255) keeps v when equal to a bound: max and min return their second operand then.
        const __m256d t = _mm256_min_pd(
            top, _mm256_max_pd(
                     zero, _mm256_add_pd(_mm256_cvtepi32_pd(b00),
                                         _mm256_mul_pd(fx, _mm256_cvtepi32_pd(_mm_sub_epi32(b10, b00))))));
        const __m256d u = _mm256_min_pd(
            top, _mm256_max_pd(
                     zero, _mm256_add_pd(_mm256_cvtepi32_pd(b01),
                                         _mm256_mul_pd(fx, _mm256_cvtepi32_pd(_mm_sub_epi32(b11, b01))))));
        const __m256d v = _mm256_add_pd(t, _mm256_mul_pd(fy, _mm256_sub_pd(u, t)));
        const __m128i r = _mm256_cvtpd_epi32(v); // halves to even, the default rounding
        const __m256d off = _mm256_andnot_pd(sign, _mm256_sub_pd(v, _mm256_cvtepi32_pd(r)));
        const __m256d clear =
            _mm256_cmp_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(off, half)), tie, _CMP_GT_OQ);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + j), _mm_packs_epi32(r, r));
        for (int32_t pending = ~_mm256_movemask_pd(clear) & 0xF; pending != 0; pending &= pending - 1) {
            const size_t k = j + size_t(std::countr_zero(unsigned(pending)));
            const int32_t x = Xs.Index[k];
            Out[k] =
                int16_t(BilinearLiteral(Upper[x], Upper[x + 1], Lower[x], Lower[x + 1], Xs.Fraction[k], Fy));
        }
    }
    return j;
}

// Fills Out (one value per output column) for output row Row; -1 marks pixels not sampled.
void BilinearRow(TEdgeRows& Rows, const TLinearAxis& Xs, const TLinearAxis& Ys, int32_t Row, int16_t* Out)
{
    const int32_t y0 = Ys.Index[size_t(Row)];
    const size_t n = Xs.Index.size();
    if (y0 < 0) {
        std::fill_n(Out, n, int16_t(-1));
        return;
    }
    const int32_t* upper = Rows.Get(y0);
    const int32_t* lower = Rows.Get(y0 + 1);
    const double fy = Ys.Fraction[size_t(Row)];
    size_t j = 0;
    if (VectorLevel() >= TVectorLevel::Avx2)
        j = BilinearRowAvx2(upper, lower, Rows.Length(), Xs, fy, n, Out);
    for (; j < n; ++j)
        Out[j] = BilinearColumn(upper, lower, Xs, j, fy);
}

// ---- Box averages -------------------------------------------------------------------------------

// For each output position along one axis: the source range summed (clipped to the source) and the
// number of pixels the average divides by (pixels outside the source count as zeros); a count of 0
// or less marks an empty box.
struct TBoxAxis {
    std::vector<int32_t> First, Last, Count;
};

TBoxAxis BoxAxis(size_t Size)
{
    TBoxAxis axis;
    axis.First.resize(Size);
    axis.Last.resize(Size);
    axis.Count.resize(Size);
    return axis;
}

void SetBox(TBoxAxis& Axis, size_t K, int64_t First, int64_t Last, int32_t SourceSize)
{
    Axis.Count[K] = int32_t(std::clamp<int64_t>(Last - First + 1, 0, INT32_MAX));
    Axis.First[K] = int32_t(std::clamp<int64_t>(First, 0, SourceSize));
    Axis.Last[K] = int32_t(std::clamp<int64_t>(Last, -1, int64_t(SourceSize) - 1));
}

// The centred box: Round(x - s/2) .. Round(x + s/2), limited to the source.
template <class Real>
TBoxAxis CentredBoxAxis(const std::vector<Real>& Positions, Real Step, int32_t SourceSize)
{
    static_assert(sizeof(Real) <= sizeof(double), "positions and the half step are exact in double");
    TBoxAxis axis = BoxAxis(Positions.size());
    const double half = Step / Real(2);
    for (size_t k = 0; k < Positions.size(); ++k) {
        const int64_t first = std::max<int64_t>(0, RoundSum(Positions[k], -half));
        const int64_t last = std::min<int64_t>(int64_t(SourceSize) - 1, RoundSum(Positions[k], half));
        SetBox(axis, k, first, last, SourceSize);
    }
    return axis;
}

// The box from the sample along columns: Trunc(x) .. Round(x + s) - 1.
template <class Real>
TBoxAxis SampleBoxColumns(const std::vector<Real>& Positions, Real Step, int32_t SourceSize)
{
    TBoxAxis axis = BoxAxis(Positions.size());
    for (size_t k = 0; k < Positions.size(); ++k)
        SetBox(axis, k, int64_t(Positions[k]), RoundSum(Positions[k], Step) - 1, SourceSize);
    return axis;
}

// The box from the sample along rows: Trunc(y) .. Round((r + 1) * s) - 1.
template <class Real>
TBoxAxis SampleBoxRows(const std::vector<Real>& Positions, Real Step, int32_t SourceSize)
{
    TBoxAxis axis = BoxAxis(Positions.size());
    for (size_t k = 0; k < Positions.size(); ++k)
        SetBox(axis, k, int64_t(Positions[k]), RoundL((long double)(k + 1) * Step) - 1, SourceSize);
    return axis;
}

// Sum divided by count in single precision, rounded with halves to even. Below 2^15 pixels the float
// quotient of exact operands is the extended quotient rounded to single; larger boxes take that
// route literally.
inline int32_t BoxAverage(int64_t Sum, int64_t Count)
{
    if (Count <= 32768)
        return _mm_cvtss_si32(_mm_set_ss(float(Sum) / float(Count))); // halves to even
    return int32_t(std::nearbyint(float((long double)Sum / (long double)Count)));
}

// Box sums of one output row at a time, keeping the column sums of the last two source rows so that
// boxes sharing a boundary row do not sum it twice.
class TBoxRows
{
  public:
    TBoxRows(const TPixelArray& Source, const TBoxAxis& Columns)
        : FSource(Source), FColumns(Columns), FPrefix(size_t(Source.Width()) + 1), FSum(Columns.Count.size())
    {
        for (auto& slot : FSlots)
            slot.resize(Columns.Count.size());
    }

    void Row(const TBoxAxis& Rows, size_t R, int16_t* Out)
    {
        const size_t n = FSum.size();
        const int32_t rowCount = Rows.Count[R];
        if (rowCount <= 0) {
            std::fill_n(Out, n, int16_t(255));
            return;
        }
        std::fill(FSum.begin(), FSum.end(), 0);
        for (int32_t y = Rows.First[R]; y <= Rows.Last[R]; ++y) {
            const int64_t* sums = ColumnSums(y);
            for (size_t j = 0; j < n; ++j)
                FSum[j] += sums[j];
        }
        for (size_t j = 0; j < n; ++j) {
            const int32_t columnCount = FColumns.Count[j];
            Out[j] = columnCount <= 0 ? int16_t(255)
                                      : int16_t(BoxAverage(FSum[j], int64_t(columnCount) * rowCount));
        }
    }

  private:
    const int64_t* ColumnSums(int32_t Y)
    {
        const int32_t slot = Y & 1;
        std::vector<int64_t>& sums = FSlots[size_t(slot)];
        if (FSlotRow[slot] == Y)
            return sums.data();
        const Byte* row = FSource.Row(Y);
        int64_t running = 0;
        FPrefix[0] = 0;
        for (int32_t x = 0; x < FSource.Width(); ++x)
            FPrefix[size_t(x) + 1] = running += row[x];
        for (size_t j = 0; j < sums.size(); ++j) {
            const int32_t a = FColumns.First[j], b = FColumns.Last[j];
            sums[j] = b >= a ? FPrefix[size_t(b) + 1] - FPrefix[size_t(a)] : 0;
        }
        FSlotRow[slot] = Y;
        return sums.data();
    }

    const TPixelArray& FSource;
    const TBoxAxis& FColumns;
    std::vector<int64_t> FPrefix;
    std::vector<int64_t> FSum;
    std::vector<int64_t> FSlots[2];
    int32_t FSlotRow[2] = {-1, -1};
};

// Runs a row sampler over the output rows in parallel and stores the sampled pixels; pixels the
// sampler marks with -1 keep their value in Target.
template <class MakeSampler> void StoreRows(TPixelArray& Target, MakeSampler Make)
{
    ParallelRows(0, Target.Height(), [&](int32_t First, int32_t Last) {
        auto sample = Make();
        std::vector<int16_t> values(size_t(Target.Width()));
        for (int32_t i = First; i < Last; ++i) {
            sample(i, values.data());
            Byte* out = Target.Row(i);
            for (size_t j = 0; j < values.size(); ++j)
                if (values[j] >= 0)
                    out[j] = Byte(values[j]);
        }
    });
}

// ---- Bilinear resample in two steps ------------------------------------------------------------

// Bilinear's blend taken in two steps: the horizontal values of each source row once per output
// column, then each output pixel from the two rows around it. The operations are Bilinear's own, in
// its order and precision, so the bytes are the same; enlarging, each source row then serves several
// output rows. A lane near a rounding tie takes the literal form from the integer rows.

// What a pixel that no sample falls on is left with.
enum class TUnsampled { Kept, Zero };

// The horizontal value at output column J of an edge row.
VISTREL_INLINE double AcrossValue(const int32_t* Row, const TLinearAxis& Xs, size_t J)
{
    const int32_t x = Xs.Index[J];
    return std::clamp(Row[x] + Xs.Fraction[J] * (Row[x + 1] - Row[x]), 0.0, 255.0);
}

// std::clamp(v, 0, 255) keeps v when equal to a bound: max and min return their second operand then.
VISTREL_TARGET_AVX2 size_t AcrossAvx2(const int32_t* Row, const TLinearAxis& Xs, size_t First, size_t Last,
                                      double* Out)
{
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255.0);
    size_t j = First;
    for (; j + 4 <= Last; j += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Xs.Index.data() + j));
        const __m128i a = _mm_i32gather_epi32(Row, x, 4), b = _mm_i32gather_epi32(Row + 1, x, 4);
        const __m256d fx = _mm256_loadu_pd(Xs.Fraction.data() + j);
        const __m256d t =
            _mm256_add_pd(_mm256_cvtepi32_pd(a), _mm256_mul_pd(fx, _mm256_cvtepi32_pd(_mm_sub_epi32(b, a))));
        _mm256_storeu_pd(Out + j, _mm256_min_pd(top, _mm256_max_pd(zero, t)));
    }
    return j;
}

// GCC 12 warns of the undefined pass-through operand inside its own 512-bit intrinsics.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
VISTREL_TARGET_AVX512 size_t AcrossAvx512(const int32_t* Row, const TLinearAxis& Xs, size_t First,
                                          size_t Last, double* Out)
{
    const __m512d zero = _mm512_setzero_pd(), top = _mm512_set1_pd(255.0);
    const __m512i one = _mm512_set1_epi32(1);
    size_t j = First;
    // Enlarging, sixteen columns read few source values: one load and permutes serve where they lie
    // within sixteen values of the first (the row has sixteen readable values past its end).
    for (; j + 16 <= Last; j += 16) {
        const __m512i x = _mm512_loadu_si512(Xs.Index.data() + j);
        const int32_t x0 = _mm512_reduce_min_epi32(x);
        if (_mm512_reduce_max_epi32(x) - x0 >= 15)
            break;
        const __m512i at = _mm512_sub_epi32(x, _mm512_set1_epi32(x0));
        const __m512i values = _mm512_loadu_si512(Row + x0);
        const __m512i a = _mm512_permutexvar_epi32(at, values);
        const __m512i step = _mm512_sub_epi32(_mm512_permutexvar_epi32(_mm512_add_epi32(at, one), values), a);
        for (int32_t h = 0; h < 2; ++h) {
            const __m512d fx = _mm512_loadu_pd(Xs.Fraction.data() + j + 8 * h);
            const __m256i ah = h == 0 ? _mm512_castsi512_si256(a) : _mm512_extracti64x4_epi64(a, 1);
            const __m256i sh = h == 0 ? _mm512_castsi512_si256(step) : _mm512_extracti64x4_epi64(step, 1);
            const __m512d t =
                _mm512_add_pd(_mm512_cvtepi32_pd(ah), _mm512_mul_pd(fx, _mm512_cvtepi32_pd(sh)));
            _mm512_storeu_pd(Out + j + 8 * h, _mm512_min_pd(top, _mm512_max_pd(zero, t)));
        }
    }
    for (; j + 8 <= Last; j += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Xs.Index.data() + j));
        const __m256i a = _mm256_i32gather_epi32(Row, x, 4), b = _mm256_i32gather_epi32(Row + 1, x, 4);
        const __m512d fx = _mm512_loadu_pd(Xs.Fraction.data() + j);
        const __m512d t = _mm512_add_pd(_mm512_cvtepi32_pd(a),
                                        _mm512_mul_pd(fx, _mm512_cvtepi32_pd(_mm256_sub_epi32(b, a))));
        _mm512_storeu_pd(Out + j, _mm512_min_pd(top, _mm512_max_pd(zero, t)));
    }
    return j;
}
#pragma GCC diagnostic pop

// The two integer rows an output row lies between, for the lanes near a rounding tie.
struct TTieRows {
    const int32_t* Upper;
    const int32_t* Lower;
    const TLinearAxis& Xs;
    double Fy;

    Byte Literal(size_t K) const
    {
        const int32_t x = Xs.Index[K];
        return Byte(BilinearLiteral(Upper[x], Upper[x + 1], Lower[x], Lower[x + 1], Xs.Fraction[K], Fy));
    }
};

// Output pixel J from the horizontal values T above and U below: rounded with halves to even (the
// default rounding), or the literal form near a tie.
VISTREL_INLINE Byte DownValue(const double* T, const double* U, const TTieRows& Ties, size_t J)
{
    const double v = T[J] + Ties.Fy * (U[J] - T[J]);
    const int32_t r = _mm_cvtsd_si32(_mm_set_sd(v));
    return std::fabs(std::fabs(v - r) - 0.5) > 1e-7 ? Byte(r) : Ties.Literal(J);
}

VISTREL_TARGET_AVX2 size_t DownAvx2(const double* T, const double* U, const TTieRows& Ties, size_t First,
                                    size_t Last, Byte* Out)
{
    const __m256d fy = _mm256_set1_pd(Ties.Fy), sign = _mm256_set1_pd(-0.0), half = _mm256_set1_pd(0.5),
                  tie = _mm256_set1_pd(1e-7);
    size_t j = First;
    for (; j + 4 <= Last; j += 4) {
        const __m256d t = _mm256_loadu_pd(T + j), u = _mm256_loadu_pd(U + j);
        const __m256d v = _mm256_add_pd(t, _mm256_mul_pd(fy, _mm256_sub_pd(u, t)));
        const __m128i r = _mm256_cvtpd_epi32(v);
        const __m256d off = _mm256_andnot_pd(sign, _mm256_sub_pd(v, _mm256_cvtepi32_pd(r)));
        const __m256d clear =
            _mm256_cmp_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(off, half)), tie, _CMP_GT_OQ);
        const int32_t bytes =
            _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(r, r), _mm_setzero_si128()));
        std::memcpy(Out + j, &bytes, 4);
        for (int32_t pending = ~_mm256_movemask_pd(clear) & 0xF; pending != 0; pending &= pending - 1) {
            const size_t k = j + size_t(std::countr_zero(unsigned(pending)));
            Out[k] = Ties.Literal(k);
        }
    }
    return j;
}

// GCC 12 warns of the undefined pass-through operand inside its own 512-bit intrinsics.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
VISTREL_TARGET_AVX512 size_t DownAvx512(const double* T, const double* U, const TTieRows& Ties, size_t First,
                                        size_t Last, Byte* Out)
{
    const __m512d fy = _mm512_set1_pd(Ties.Fy), tie = _mm512_set1_pd(1e-7);
    size_t j = First;
    for (; j + 8 <= Last; j += 8) {
        const __m512d t = _mm512_loadu_pd(T + j), u = _mm512_loadu_pd(U + j);
        const __m512d v = _mm512_add_pd(t, _mm512_mul_pd(fy, _mm512_sub_pd(u, t)));
        // Where the values a margin either side round alike, no half lies near and that is the rounding
        // of v (halves to even); elsewhere the literal form decides.
        const __m256i r = _mm512_cvtpd_epi32(_mm512_sub_pd(v, tie));
        const __mmask8 clear = _mm256_cmpeq_epi32_mask(r, _mm512_cvtpd_epi32(_mm512_add_pd(v, tie)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + j), _mm256_cvtepi32_epi8(r));
        for (uint32_t pending = ~uint32_t(clear) & 0xFF; pending != 0; pending &= pending - 1) {
            const size_t k = j + size_t(std::countr_zero(pending));
            Out[k] = Ties.Literal(k);
        }
    }
    return j;
}
#pragma GCC diagnostic pop

// The horizontal values of two edge rows at a time, kept while consecutive output rows share them.
class TAcrossRows
{
  public:
    TAcrossRows(TEdgeRows& Edges, const TLinearAxis& Xs, size_t First, size_t Last)
        : FEdges(Edges), FXs(Xs), FFirst(First), FLast(Last)
    {
        for (auto& slot : FSlots)
            slot.resize(Xs.Index.size());
    }

    const double* Get(int32_t Y)
    {
        const int32_t slot = Y & 1;
        if (FSlotRow[slot] != Y) {
            Build(FEdges.Get(Y), FSlots[size_t(slot)].data());
            FSlotRow[slot] = Y;
        }
        return FSlots[size_t(slot)].data();
    }

  private:
    void Build(const int32_t* Row, double* Out) const
    {
        const TVectorLevel level = VectorLevel();
        size_t j = FFirst;
        if (level >= TVectorLevel::Avx512)
            j = AcrossAvx512(Row, FXs, j, FLast, Out);
        if (level >= TVectorLevel::Avx2)
            j = AcrossAvx2(Row, FXs, j, FLast, Out);
        for (; j < FLast; ++j)
            Out[j] = AcrossValue(Row, FXs, j);
    }

    TEdgeRows& FEdges;
    const TLinearAxis& FXs;
    const size_t FFirst, FLast;
    std::vector<double> FSlots[2];
    int32_t FSlotRow[2] = {-1, -1};
};

// The sampled positions of an axis: the sample positions rise (or fall) monotonically, so the ones
// inside the source form one run.
std::pair<size_t, size_t> SampledRun(const TLinearAxis& Axis)
{
    const auto sampled = [](int32_t Index) { return Index >= 0; };
    const auto first = std::find_if(Axis.Index.begin(), Axis.Index.end(), sampled);
    const auto last = std::find_if(Axis.Index.rbegin(), Axis.Index.rend(), sampled).base();
    return first < last ? std::pair{size_t(first - Axis.Index.begin()), size_t(last - Axis.Index.begin())}
                        : std::pair{size_t(0), size_t(0)};
}

// Output row I of the bilinear resample (Width pixels) into Out, through one thread's source rows.
// Columns outside [First, Last) and rows no sample falls on are zeroed when Zero is set.
void BilinearOutputRow(TEdgeRows& Edges, TAcrossRows& Across, const TLinearAxis& Columns,
                       const TLinearAxis& Rows, size_t First, size_t Last, bool Zero, int32_t I, Byte* Out,
                       size_t Width)
{
    const int32_t y0 = Rows.Index[size_t(I)];
    if (y0 < 0 || First == Last) {
        if (Zero)
            std::memset(Out, 0, Width);
        return;
    }
    if (Zero) {
        std::memset(Out, 0, First);
        std::memset(Out + Last, 0, Width - Last);
    }
    const double* upper = Across.Get(y0);
    const double* lower = Across.Get(y0 + 1);
    const TTieRows ties{Edges.Get(y0), Edges.Get(y0 + 1), Columns, Rows.Fraction[size_t(I)]};
    const TVectorLevel level = VectorLevel();
    size_t j = First;
    if (level >= TVectorLevel::Avx512)
        j = DownAvx512(upper, lower, ties, j, Last, Out);
    if (level >= TVectorLevel::Avx2)
        j = DownAvx2(upper, lower, ties, j, Last, Out);
    for (; j < Last; ++j)
        Out[j] = DownValue(upper, lower, ties, j);
}

template <class Real>
void BilinearInto(const TPixelArray& Source, const std::vector<Real>& Xs, const std::vector<Real>& Ys,
                  TPixelArray& Target, TUnsampled Unsampled)
{
    // Positions in (-1, 0) truncate to index 0, which an empty source does not have.
    if (Source.Empty()) {
        if (Unsampled == TUnsampled::Zero)
            Target.Fill(0);
        return;
    }
    const TLinearAxis columns = LinearAxis(Xs, Source.Width());
    const TLinearAxis rows = LinearAxis(Ys, Source.Height());
    const std::pair<size_t, size_t> run = SampledRun(columns);
    const size_t width = size_t(Target.Width());
    const bool zero = Unsampled == TUnsampled::Zero;
    ParallelRows(0, Target.Height(), [&](int32_t FirstRow, int32_t LastRow) {
        TEdgeRows edges(Source, true);
        TAcrossRows across(edges, columns, run.first, run.second);
        for (int32_t i = FirstRow; i < LastRow; ++i)
            BilinearOutputRow(edges, across, columns, rows, run.first, run.second, zero, i, Target.Row(i),
                              width);
    });
}

// ---- Box averages: the integer path -------------------------------------------------------------

// Boxes up to this many pixels are summed in 32 bits and divided through a reciprocal; each box size
// is checked against BoxAverage for every sum it can hold before it is used, which keeps the checks
// well below the cost of the resample they stand in for.
constexpr int64_t MaxIntegerBox = 256;
// Beyond this many different box sizes the checks would cost more than the resample.
constexpr size_t MaxBoxSizes = 16;
// Sums checked per task when the checks are spread over threads.
constexpr int64_t SumsPerCheck = 4096;

std::vector<int32_t> DistinctPositive(const std::vector<int32_t>& Counts)
{
    std::vector<int32_t> distinct;
    int32_t previous = 0;
    for (int32_t c : Counts) {
        // Neighbouring boxes mostly have the same size.
        if (c == previous)
            continue;
        previous = c;
        if (c > 0 && std::find(distinct.begin(), distinct.end(), c) == distinct.end()) {
            distinct.push_back(c);
            if (distinct.size() > MaxBoxSizes)
                break;
        }
    }
    return distinct;
}

// Whether the reciprocal division of every sum in [First, Last) of the sizes laid end to end (size
// Sizes[k] holding the sums 0 .. 255 Sizes[k] from Starts[k] on) gives BoxAverage's result.
bool ReciprocalDivisionExact(const std::vector<int32_t>& Sizes, const std::vector<int64_t>& Starts,
                             int64_t First, int64_t Last)
{
    for (size_t k = 0; k < Sizes.size(); ++k) {
        const int32_t count = Sizes[k];
        const float inverse = 1.0f / float(count);
        const int64_t from = std::max(First, Starts[k]),
                      to = std::min(Last, Starts[k] + 255 * int64_t(count) + 1);
        for (int64_t i = from; i < to; ++i) {
            const int32_t sum = int32_t(i - Starts[k]);
            if (KernelSupport::RoundDivFast(sum, count, inverse) != BoxAverage(sum, count))
                return false;
        }
    }
    return true;
}

// Box sizes found to divide exactly: a size divides alike in every resample, so each is checked once
// in the process rather than on every call, where the checks would hold up a fast resize.
std::array<std::atomic<bool>, MaxIntegerBox + 1> ExactBoxSizes{};

// True when every box size of the resample is small enough and divides exactly through its reciprocal.
bool IntegerBoxesExact(const TBoxAxis& Columns, const TBoxAxis& Rows)
{
    const std::vector<int32_t> columns = DistinctPositive(Columns.Count), rows = DistinctPositive(Rows.Count);
    if (columns.size() * rows.size() > MaxBoxSizes)
        return false;
    std::vector<int32_t> sizes;
    std::vector<int64_t> starts;
    int64_t total = 0;
    for (int32_t c : columns)
        for (int32_t r : rows) {
            if (int64_t(c) * r > MaxIntegerBox)
                return false;
            const int32_t size = c * r;
            if (ExactBoxSizes[size_t(size)].load(std::memory_order_relaxed) ||
                std::find(sizes.begin(), sizes.end(), size) != sizes.end())
                continue;
            sizes.push_back(size);
            starts.push_back(total);
            total += 255 * int64_t(size) + 1;
        }
    std::atomic<bool> exact{true};
    ParallelRows(0, int32_t((total + SumsPerCheck - 1) / SumsPerCheck), [&](int32_t First, int32_t Last) {
        if (!ReciprocalDivisionExact(sizes, starts, First * SumsPerCheck,
                                     std::min(total, Last * SumsPerCheck)))
            exact = false;
    });
    if (exact)
        for (int32_t size : sizes)
            ExactBoxSizes[size_t(size)].store(true, std::memory_order_relaxed);
    return exact;
}

VISTREL_INLINE Byte IntegerBoxAverage(uint32_t Sum, int32_t Count)
{
    return Byte(KernelSupport::RoundDivFast(int32_t(Sum), Count, 1.0f / float(Count)));
}

// Column sums of source rows Y0 .. Y1 over every column, in TSum: 16 bits serve a box of the integer
// path, which holds at most 256 pixels, whose sum fits.
template <class TSum>
VISTREL_INLINE void ColumnSums(const TPixelArray& Source, int32_t Y0, int32_t Y1, TSum* Sums)
{
    const int32_t w = Source.Width();
    if (Y1 < Y0) {
        std::fill_n(Sums, w, TSum(0));
        return;
    }
    const Byte* first = Source.Row(Y0);
    for (int32_t x = 0; x < w; ++x)
        Sums[x] = first[x];
    for (int32_t y = Y0 + 1; y <= Y1; ++y) {
        const Byte* row = Source.Row(y);
        for (int32_t x = 0; x < w; ++x)
            Sums[x] = TSum(Sums[x] + row[x]);
    }
}

// Boxes up to this many source columns wide (after clipping) are averaged by the vector path, which
// reads this many column sums past the last column.
constexpr int32_t MaxGatheredColumns = 16;
constexpr size_t ColumnSumsPadding = 64;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// IntegerBoxAverage of output columns [0, N), sixteen at a time, from the 16-bit column sums (Length
// of them, ColumnSumsPadding more readable): each box's columns are picked by word permutes from the
// 64 sums from the block's first column where the block's boxes lie within them, else gathered
// (boxes at most Widest columns wide); then RoundDivFast lane by lane in its own operations (no fused
// multiply-adds). An empty box gives 255. Returns the first column left.
VISTREL_TARGET_AVX512 size_t BoxAveragesAvx512(const uint16_t* Sums, const TBoxAxis& Columns, int32_t Widest,
                                               int32_t RowCount, size_t N, Byte* Out)
{
    const __m512i rows = _mm512_set1_epi32(RowCount), one = _mm512_set1_epi32(1);
    const __m512 half = _mm512_set1_ps(0.5f), unit = _mm512_set1_ps(1.0f);
    size_t j = 0;
    for (; j + 16 <= N; j += 16) {
        const __m512i first = _mm512_loadu_si512(Columns.First.data() + j);
        const __m512i last = _mm512_loadu_si512(Columns.Last.data() + j);
        const __m512i count = _mm512_loadu_si512(Columns.Count.data() + j);
        const int32_t base = _mm512_reduce_min_epi32(first);
        __m512i sum;
        if (_mm512_reduce_max_epi32(last) - base < 64) {
            const __m512i low = _mm512_loadu_si512(Sums + base), high = _mm512_loadu_si512(Sums + base + 32);
            const __m512i offset = _mm512_set1_epi32(base);
            __m256i at = _mm512_cvtepi32_epi16(_mm512_sub_epi32(first, offset));
            const __m256i end = _mm512_cvtepi32_epi16(_mm512_sub_epi32(last, offset));
            __m256i sum16 = _mm256_setzero_si256();
            for (int32_t k = 0; k < Widest; ++k) {
                const __m256i picked =
                    _mm512_castsi512_si256(_mm512_permutex2var_epi16(low, _mm512_castsi256_si512(at), high));
                sum16 = _mm256_mask_add_epi16(sum16, _mm256_cmple_epi16_mask(at, end), sum16, picked);
                at = _mm256_add_epi16(at, _mm256_set1_epi16(1));
            }
            sum = _mm512_cvtepu16_epi32(sum16);
        } else {
            sum = _mm512_setzero_si512();
            for (int32_t k = 0; k < Widest; ++k) {
                const __m512i x = _mm512_add_epi32(first, _mm512_set1_epi32(k));
                const __mmask16 inside = _mm512_cmple_epi32_mask(x, last);
                sum = _mm512_add_epi32(sum, _mm512_and_si512(_mm512_mask_i32gather_epi32(
                                                                 _mm512_setzero_si512(), inside, x, Sums, 2),
                                                             _mm512_set1_epi32(0xFFFF)));
            }
        }
        const __mmask16 boxed = _mm512_cmpgt_epi32_mask(count, _mm512_setzero_si512());
        const __m512i d = _mm512_mullo_epi32(count, rows);
        const __m512 inverse = _mm512_div_ps(unit, _mm512_cvtepi32_ps(d));
        __m512i q = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(sum), inverse), half));
        const __m512i r2 = _mm512_slli_epi32(_mm512_sub_epi32(sum, _mm512_mullo_epi32(q, d)), 1);
        const __m512i minusD = _mm512_sub_epi32(_mm512_setzero_si512(), d);
        const __mmask16 odd = _mm512_test_epi32_mask(q, one);
        const __mmask16 up = _mm512_cmpgt_epi32_mask(r2, d) | (_mm512_cmpeq_epi32_mask(r2, d) & odd);
        const __mmask16 down =
            _mm512_cmplt_epi32_mask(r2, minusD) | (_mm512_cmpeq_epi32_mask(r2, minusD) & odd);
        q = _mm512_mask_add_epi32(q, up, q, one);
        q = _mm512_mask_sub_epi32(q, down, q, one);
        q = _mm512_mask_blend_epi32(boxed, _mm512_set1_epi32(255), q);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + j), _mm512_cvtepi32_epi8(q));
    }
    return j;
}
#pragma GCC diagnostic pop

uint32_t DirectBoxSum(const TPixelArray& Source, int32_t X0, int32_t X1, int32_t Y0, int32_t Y1)
{
    uint32_t sum = 0;
    for (int32_t y = Y0; y <= Y1; ++y)
        for (int32_t x = X0; x <= X1; ++x)
            sum += Source.Row(y)[x];
    return sum;
}

// The half-size step: boxes 2j - 1 .. 2j + 1 over the columns j of [First, Last).
struct TPairRun {
    int32_t First = 0, Last = 0;
};

TPairRun HalfStepRun(const TBoxAxis& Columns)
{
    const int32_t n = int32_t(Columns.Count.size());
    const auto matches = [&](int32_t j) {
        return Columns.Count[size_t(j)] == 3 && Columns.First[size_t(j)] == 2 * j - 1 &&
               Columns.Last[size_t(j)] == 2 * j + 1;
    };
    TPairRun run;
    run.First = 0;
    while (run.First < n && !matches(run.First))
        ++run.First;
    run.Last = run.First;
    while (run.Last < n && matches(run.Last))
        ++run.Last;
    return run;
}

// Sixteen half-step boxes at a time in 16-bit lanes: pair sums by byte multiply-adds, then the exact
// rounded quotient by the box size through a 16-bit reciprocal. An odd size has no halves, so the
// quotient is (Sum + (Count - 1) / 2) div Count in one multiply; an even size corrects an estimate
// of the floor and breaks ties to even.
struct THalfStepDivisor {
    uint16_t Count = 0;
    uint16_t Reciprocal = 0;
    int32_t Shift = 0;
    bool Odd = false;
};

THalfStepDivisor MakeHalfStepDivisor(int32_t Count, int32_t Shift)
{
    if (Count % 2 == 0)
        return {uint16_t(Count), uint16_t(65536 / Count), 0, false};
    const int64_t scaled = ((int64_t(1) << (16 + Shift)) + Count - 1) / Count;
    return {uint16_t(Count), uint16_t(std::min<int64_t>(scaled, 65535)), Shift, true};
}

VISTREL_TARGET_AVX2 inline __m256i DivideHalfStep(__m256i Sum, const THalfStepDivisor& D)
{
    const __m256i count = _mm256_set1_epi16(int16_t(D.Count));
    const __m256i reciprocal = _mm256_set1_epi16(int16_t(D.Reciprocal));
    if (D.Odd) {
        const __m256i biased = _mm256_add_epi16(Sum, _mm256_set1_epi16(int16_t(D.Count / 2)));
        return _mm256_srl_epi16(_mm256_mulhi_epu16(biased, reciprocal), _mm_cvtsi32_si128(D.Shift));
    }
    const __m256i one = _mm256_set1_epi16(1);
    __m256i q = _mm256_mulhi_epu16(Sum, reciprocal);
    __m256i rem = _mm256_sub_epi16(Sum, _mm256_mullo_epi16(q, count));
    // The estimate is the floor or one below it.
    const __m256i low = _mm256_cmpgt_epi16(rem, _mm256_sub_epi16(count, one));
    q = _mm256_sub_epi16(q, low);
    rem = _mm256_sub_epi16(rem, _mm256_and_si256(low, count));
    const __m256i twice = _mm256_add_epi16(rem, rem);
    const __m256i odd = _mm256_cmpeq_epi16(_mm256_and_si256(q, one), one);
    const __m256i up = _mm256_or_si256(_mm256_cmpgt_epi16(twice, count),
                                       _mm256_and_si256(_mm256_cmpeq_epi16(twice, count), odd));
    return _mm256_sub_epi16(q, up);
}

VISTREL_TARGET_AVX2 bool HalfStepDivisionExact(const THalfStepDivisor& D)
{
    const int32_t last = 255 * D.Count;
    alignas(32) uint16_t sums[16], quotients[16];
    for (int32_t s0 = 0; s0 <= last; s0 += 16) {
        for (int32_t k = 0; k < 16; ++k)
            sums[k] = uint16_t(std::min(s0 + k, last));
        const __m256i q = DivideHalfStep(_mm256_load_si256(reinterpret_cast<const __m256i*>(sums)), D);
        _mm256_store_si256(reinterpret_cast<__m256i*>(quotients), q);
        for (int32_t k = 0; k < 16; ++k)
            if (quotients[k] != BoxAverage(sums[k], D.Count))
                return false;
    }
    return true;
}

// The same half-step rules, 32 boxes at a time.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
VISTREL_TARGET_AVX512 inline __m512i DivideHalfStep512(__m512i Sum, const THalfStepDivisor& D)
{
    const __m512i count = _mm512_set1_epi16(int16_t(D.Count));
    const __m512i reciprocal = _mm512_set1_epi16(int16_t(D.Reciprocal));
    if (D.Odd) {
        const __m512i biased = _mm512_add_epi16(Sum, _mm512_set1_epi16(int16_t(D.Count / 2)));
        return _mm512_srl_epi16(_mm512_mulhi_epu16(biased, reciprocal), _mm_cvtsi32_si128(D.Shift));
    }
    const __m512i one = _mm512_set1_epi16(1);
    __m512i q = _mm512_mulhi_epu16(Sum, reciprocal);
    __m512i rem = _mm512_sub_epi16(Sum, _mm512_mullo_epi16(q, count));
    const __mmask32 low = _mm512_cmpgt_epi16_mask(rem, _mm512_sub_epi16(count, one));
    q = _mm512_mask_add_epi16(q, low, q, one);
    rem = _mm512_mask_sub_epi16(rem, low, rem, count);
    const __m512i twice = _mm512_add_epi16(rem, rem);
    const __mmask32 up = _mm512_cmpgt_epi16_mask(twice, count) |
                         (_mm512_cmpeq_epi16_mask(twice, count) & _mm512_test_epi16_mask(q, one));
    return _mm512_mask_add_epi16(q, up, q, one);
}

// One vector width of the half step, Columns boxes at a time in 16-bit lanes. RowSums: the box row
// sums from Row + 2j, the pairs (2j - 1, 2j) by a multiply-add, then 2j + 1. Store: the quotients as
// bytes.
//
// The loops read three to five rows side by side, more streams than the processor's own prefetch
// keeps ahead of when every core does the same: each row is asked for this far ahead.
constexpr ptrdiff_t HalfStepPrefetch = 512;

struct THalfStep256 {
    using TSums = __m256i;
    static constexpr int32_t Columns = 16;
    VISTREL_TARGET_AVX2 static void Zero(TSums& S) { S = _mm256_setzero_si256(); }
    VISTREL_TARGET_AVX2 static void Add(TSums& S, const TSums& B) { S = _mm256_add_epi16(S, B); }
    VISTREL_TARGET_AVX2 static void SetRow(TSums& S, const Byte* Row) { S = RowSums(Row); }
    VISTREL_TARGET_AVX2 static void AddRow(TSums& S, const Byte* Row)
    {
        S = _mm256_add_epi16(S, RowSums(Row));
    }
    VISTREL_TARGET_AVX2 static TSums RowSums(const Byte* Row)
    {
        _mm_prefetch(reinterpret_cast<const char*>(Row + HalfStepPrefetch), _MM_HINT_T0);
        const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Row - 1));
        const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Row + 1));
        return _mm256_add_epi16(_mm256_maddubs_epi16(left, _mm256_set1_epi16(0x0101)),
                                _mm256_and_si256(right, _mm256_set1_epi16(0x00FF)));
    }
    VISTREL_TARGET_AVX2 static void Store(const TSums& Sums, const THalfStepDivisor& D, Byte* Out)
    {
        const __m256i q = DivideHalfStep(Sums, D);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm256_castsi256_si128(bytes));
    }
};

struct THalfStep512 {
    using TSums = __m512i;
    static constexpr int32_t Columns = 32;
    VISTREL_TARGET_AVX512 static void Zero(TSums& S) { S = _mm512_setzero_si512(); }
    VISTREL_TARGET_AVX512 static void Add(TSums& S, const TSums& B) { S = _mm512_add_epi16(S, B); }
    VISTREL_TARGET_AVX512 static void SetRow(TSums& S, const Byte* Row) { S = RowSums(Row); }
    VISTREL_TARGET_AVX512 static void AddRow(TSums& S, const Byte* Row)
    {
        S = _mm512_add_epi16(S, RowSums(Row));
    }
    VISTREL_TARGET_AVX512 static TSums RowSums(const Byte* Row)
    {
        _mm_prefetch(reinterpret_cast<const char*>(Row + HalfStepPrefetch), _MM_HINT_T0);
        const __m512i left = _mm512_loadu_si512(Row - 1);
        const __m512i right = _mm512_loadu_si512(Row + 1);
        return _mm512_add_epi16(_mm512_maddubs_epi16(left, _mm512_set1_epi16(0x0101)),
                                _mm512_and_si512(right, _mm512_set1_epi16(0x00FF)));
    }
    VISTREL_TARGET_AVX512 static void Store(const TSums& Sums, const THalfStepDivisor& D, Byte* Out)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out),
                            _mm512_cvtepi16_epi8(DivideHalfStep512(Sums, D)));
    }
};

// The loops below are written once for both widths and carry no vector level of their own: each is
// only ever inlined, with the width's operations, into a function built for that width (flatten). The
// operations take and give their vectors by reference, since clang refuses a vector passed by value
// from a function without the vector's level, inlined or not.

// Output columns First .. Last - 1 of the half step over source rows Y0 .. Y1, two blocks at a time
// while they last; reads source columns 2 * First - 1 .. 2 * Last. Returns the first column left.
template <class W>
VISTREL_INLINE int32_t HalfStepRowOf(const TPixelArray& Source, int32_t Y0, int32_t Y1, int32_t First,
                                     int32_t Last, const THalfStepDivisor& D, Byte* Out)
{
    constexpr int32_t n = W::Columns;
    const ptrdiff_t stride = Source.Width();
    int32_t j = First;
    for (; j + 2 * n <= Last; j += 2 * n) {
        const Byte* row = Source.Row(Y0) + 2 * j;
        typename W::TSums a, b;
        W::SetRow(a, row);
        W::SetRow(b, row + 2 * n);
        for (int32_t y = Y0 + 1; y <= Y1; ++y) {
            row += stride;
            W::AddRow(a, row);
            W::AddRow(b, row + 2 * n);
        }
        W::Store(a, D, Out + j);
        W::Store(b, D, Out + j + n);
    }
    for (; j + n <= Last; j += n) {
        const Byte* row = Source.Row(Y0) + 2 * j;
        typename W::TSums a;
        W::SetRow(a, row);
        for (int32_t y = Y0 + 1; y <= Y1; ++y)
            W::AddRow(a, row += stride);
        W::Store(a, D, Out + j);
    }
    return j;
}

// Output columns First .. Last - 1 of two consecutive output rows at once, over source rows A0 .. A1
// and B0 .. B1 with A0 <= B0 and A1 <= B1: the rows both boxes share are summed once.
template <class W>
VISTREL_INLINE int32_t HalfStepRowPairOf(const TPixelArray& Source, int32_t A0, int32_t A1, int32_t B0,
                                         int32_t B1, int32_t First, int32_t Last, const THalfStepDivisor& DA,
                                         const THalfStepDivisor& DB, Byte* OutA, Byte* OutB)
{
    const ptrdiff_t stride = Source.Width();
    const int32_t sharedFirst = std::max(A0, B0), sharedLast = std::min(A1, B1);
    int32_t j = First;
    for (; j + W::Columns <= Last; j += W::Columns) {
        const Byte* column = Source.Row(0) + 2 * j;
        typename W::TSums a, b, shared;
        W::Zero(a);
        W::Zero(b);
        W::Zero(shared);
        for (int32_t y = A0; y <= std::min(A1, B0 - 1); ++y)
            W::AddRow(a, column + y * stride);
        for (int32_t y = sharedFirst; y <= sharedLast; ++y)
            W::AddRow(shared, column + y * stride);
        for (int32_t y = std::max(A1 + 1, B0); y <= B1; ++y)
            W::AddRow(b, column + y * stride);
        W::Add(a, shared);
        W::Add(b, shared);
        W::Store(a, DA, OutA + j);
        W::Store(b, DB, OutB + j);
    }
    return j;
}

VISTREL_TARGET_AVX2 __attribute__((flatten)) int32_t HalfStepRow(const TPixelArray& Source, int32_t Y0,
                                                                 int32_t Y1, int32_t First, int32_t Last,
                                                                 const THalfStepDivisor& D, Byte* Out)
{
    return HalfStepRowOf<THalfStep256>(Source, Y0, Y1, First, Last, D, Out);
}

VISTREL_TARGET_AVX512 __attribute__((flatten)) int32_t HalfStepRow512(const TPixelArray& Source, int32_t Y0,
                                                                      int32_t Y1, int32_t First, int32_t Last,
                                                                      const THalfStepDivisor& D, Byte* Out)
{
    return HalfStepRowOf<THalfStep512>(Source, Y0, Y1, First, Last, D, Out);
}

VISTREL_TARGET_AVX2 __attribute__((flatten)) int32_t
HalfStepRowPair(const TPixelArray& Source, int32_t A0, int32_t A1, int32_t B0, int32_t B1, int32_t First,
                int32_t Last, const THalfStepDivisor& DA, const THalfStepDivisor& DB, Byte* OutA, Byte* OutB)
{
    return HalfStepRowPairOf<THalfStep256>(Source, A0, A1, B0, B1, First, Last, DA, DB, OutA, OutB);
}

VISTREL_TARGET_AVX512 __attribute__((flatten)) int32_t
HalfStepRowPair512(const TPixelArray& Source, int32_t A0, int32_t A1, int32_t B0, int32_t B1, int32_t First,
                   int32_t Last, const THalfStepDivisor& DA, const THalfStepDivisor& DB, Byte* OutA,
                   Byte* OutB)
{
    return HalfStepRowPairOf<THalfStep512>(Source, A0, A1, B0, B1, First, Last, DA, DB, OutA, OutB);
}
#pragma GCC diagnostic pop

// Rows of up to this many source rows keep their half-step sums within 16 bits.
constexpr int32_t MaxHalfStepRows = 85;

// The half-step divisor of a box of Count pixels, false where no shift makes it exact. Each count is
// looked into once in the process: the check costs more than a small resize.
bool FindHalfStepDivisor(int32_t Count, THalfStepDivisor& Divisor)
{
    // Per count: 0 while unchecked, -1 where no shift serves, else the shift plus one.
    static std::array<std::atomic<int8_t>, 3 * MaxHalfStepRows + 1> found{};
    std::atomic<int8_t>& entry = found[size_t(Count)];
    int8_t known = entry.load(std::memory_order_relaxed);
    if (known == 0) {
        known = -1;
        for (int32_t shift = 0; shift < 4 && known < 0; ++shift)
            if (HalfStepDivisionExact(MakeHalfStepDivisor(Count, shift)))
                known = int8_t(shift + 1);
        entry.store(known, std::memory_order_relaxed);
    }
    if (known < 0)
        return false;
    Divisor = MakeHalfStepDivisor(Count, known - 1);
    return true;
}

class TIntegerBoxes
{
  public:
    TIntegerBoxes(const TPixelArray& Source, const TBoxAxis& Columns, const TBoxAxis& Rows)
        : FSource(Source), FColumns(Columns), FRows(Rows)
    {
        for (size_t j = 0; j < Columns.Count.size(); ++j)
            FWidest = std::max(FWidest, Columns.Last[j] - Columns.First[j] + 1);
        if (VectorLevel() < TVectorLevel::Avx2)
            return;
        FRun = HalfStepRun(Columns);
        for (int32_t r : DistinctPositive(Rows.Count)) {
            THalfStepDivisor d;
            if (r <= MaxHalfStepRows && FindHalfStepDivisor(3 * r, d))
                FHalfStep.push_back(d);
        }
    }

    // Two consecutive output rows R and R + 1 through the shared half-step sums; false (with nothing
    // written) where either row cannot take that path.
    bool RowPair(size_t R, Byte* OutA, Byte* OutB) const
    {
        const int32_t countA = FRows.Count[R], countB = FRows.Count[R + 1];
        const int32_t a0 = FRows.First[R], a1 = FRows.Last[R], b0 = FRows.First[R + 1],
                      b1 = FRows.Last[R + 1];
        const THalfStepDivisor* da = countA > 0 ? HalfStepDivisor(3 * countA) : nullptr;
        const THalfStepDivisor* db = countB > 0 ? HalfStepDivisor(3 * countB) : nullptr;
        if (!da || !db || FRun.Last - FRun.First < 16 || a0 > b0 || a1 > b1)
            return false;
        const int32_t last = std::min(FRun.Last, (FSource.Width() - 1) / 2);
        int32_t j = FRun.First;
        if (VectorLevel() >= TVectorLevel::Avx512)
            j = HalfStepRowPair512(FSource, a0, a1, b0, b1, j, last, *da, *db, OutA, OutB);
        j = HalfStepRowPair(FSource, a0, a1, b0, b1, j, last, *da, *db, OutA, OutB);
        // Fewer than sixteen columns left: one more block that ends at the last, rewriting some columns
        // with the same values, costs less than those columns box by box.
        if (j < last && last - 16 >= FRun.First)
            j = HalfStepRowPair(FSource, a0, a1, b0, b1, last - 16, last, *da, *db, OutA, OutB);
        DirectOutside(j, a0, a1, countA, OutA);
        DirectOutside(j, b0, b1, countB, OutB);
        return true;
    }

    // Sums holds a sum per source column, Narrow as many and ColumnSumsPadding more.
    void Row(size_t R, uint32_t* Sums, uint16_t* Narrow, Byte* Out) const
    {
        const size_t n = FColumns.Count.size();
        const int32_t rowCount = FRows.Count[R], y0 = FRows.First[R], y1 = FRows.Last[R];
        if (rowCount <= 0) {
            std::fill_n(Out, n, Byte(255));
            return;
        }
        const THalfStepDivisor* d = HalfStepDivisor(3 * rowCount);
        if (!d || FRun.Last - FRun.First < 16) {
            if (FWidest <= MaxGatheredColumns && VectorLevel() >= TVectorLevel::Avx512) {
                CallBuiltForLevel<&ColumnSums<uint16_t>>(FSource, y0, y1, Narrow);
                size_t j = BoxAveragesAvx512(Narrow, FColumns, FWidest, rowCount, n, Out);
                for (; j < n; ++j) {
                    uint32_t sum = 0;
                    for (int32_t x = FColumns.First[j]; x <= FColumns.Last[j]; ++x)
                        sum += Narrow[x];
                    Out[j] = Average(sum, j, rowCount);
                }
                return;
            }
            CallBuiltForLevel<&ColumnSums<uint32_t>>(FSource, y0, y1, Sums);
            for (size_t j = 0; j < n; ++j)
                Out[j] = Average(SumOf(Sums, j), j, rowCount);
            return;
        }
        // The last block reads one column past its last box, which must still lie in the source.
        const int32_t last = std::min(FRun.Last, (FSource.Width() - 1) / 2);
        int32_t j = FRun.First;
        if (VectorLevel() >= TVectorLevel::Avx512)
            j = HalfStepRow512(FSource, y0, y1, j, last, *d, Out);
        j = HalfStepRow(FSource, y0, y1, j, last, *d, Out);
        if (j < last && last - 16 >= FRun.First) // as in RowPair
            j = HalfStepRow(FSource, y0, y1, last - 16, last, *d, Out);
        DirectOutside(j, y0, y1, rowCount, Out);
    }

  private:
    // The columns left of the half-step run and from Done on, box by box.
    void DirectOutside(int32_t Done, int32_t Y0, int32_t Y1, int32_t RowCount, Byte* Out) const
    {
        const auto direct = [&](size_t k) {
            Out[k] = Average(DirectBoxSum(FSource, FColumns.First[k], FColumns.Last[k], Y0, Y1), k, RowCount);
        };
        for (size_t k = 0; k < size_t(FRun.First); ++k)
            direct(k);
        for (size_t k = size_t(Done); k < FColumns.Count.size(); ++k)
            direct(k);
    }

    const THalfStepDivisor* HalfStepDivisor(int32_t Count) const
    {
        for (const THalfStepDivisor& d : FHalfStep)
            if (d.Count == Count)
                return &d;
        return nullptr;
    }

    uint32_t SumOf(const uint32_t* Sums, size_t J) const
    {
        uint32_t sum = 0;
        for (int32_t x = FColumns.First[J]; x <= FColumns.Last[J]; ++x)
            sum += Sums[x];
        return sum;
    }

    Byte Average(uint32_t Sum, size_t J, int32_t RowCount) const
    {
        const int32_t columnCount = FColumns.Count[J];
        return columnCount <= 0 ? Byte(255) : IntegerBoxAverage(Sum, columnCount * RowCount);
    }

    const TPixelArray& FSource;
    const TBoxAxis& FColumns;
    const TBoxAxis& FRows;
    TPairRun FRun;
    std::vector<THalfStepDivisor> FHalfStep;
    // The most source columns a box spans.
    int32_t FWidest = 0;
};

void BoxInto(const TPixelArray& Source, const TBoxAxis& Columns, const TBoxAxis& Rows, TPixelArray& Target)
{
    if (!IntegerBoxesExact(Columns, Rows)) {
        StoreRows(Target, [&] {
            return [&, box = std::make_shared<TBoxRows>(Source, Columns)](int32_t Row, int16_t* Out) {
                box->Row(Rows, size_t(Row), Out);
            };
        });
        return;
    }
    const TIntegerBoxes boxes(Source, Columns, Rows);
    ParallelRows(0, Target.Height(), [&](int32_t First, int32_t Last) {
        // Column sums serve only rows off the half-step path; the half step itself needs none.
        std::vector<uint32_t> sums;
        std::vector<uint16_t> narrow;
        for (int32_t i = First; i < Last; ++i) {
            if (i + 1 < Last && boxes.RowPair(size_t(i), Target.Row(i), Target.Row(i + 1))) {
                ++i;
                continue;
            }
            if (sums.empty()) {
                sums.resize(size_t(Source.Width()));
                narrow.resize(size_t(Source.Width()) + ColumnSumsPadding);
            }
            boxes.Row(size_t(i), sums.data(), narrow.data(), Target.Row(i));
        }
    });
}

void StepProgress(int32_t Steps)
{
    for (int32_t k = 0; k < Steps; ++k)
        ProgressStep();
}

// Source resampled to Target's size, every pixel of Target written: boxes from a step of two on,
// else the bilinear sample, with 0 where no sample falls.
void ResizePixels(const TPixelArray& Source, TPixelArray& Target)
{
    const int32_t w = Target.Width(), h = Target.Height();
    const float sx = SingleRatio(Source.Width(), w), sy = SingleRatio(Source.Height(), h);
    const std::vector<float> xs = WalkPositions(0.0f, sx, w), ys = WalkPositions(0.0f, sy, h);
    if (sx >= 2)
        BoxInto(Source, CentredBoxAxis(xs, sx, Source.Width()), CentredBoxAxis(ys, sy, Source.Height()),
                Target);
    else
        BilinearInto(Source, xs, ys, Target, TUnsampled::Zero);
}

// Corner coordinates scaled per axis by single-precision factors.
void ScaleCorners(TPoint (&Corners)[4], float FactorX, float FactorY)
{
    for (TPoint& corner : Corners) {
        corner.X = int32_t(RoundL((long double)corner.X * FactorX));
        corner.Y = int32_t(RoundL((long double)corner.Y * FactorY));
    }
}

} // namespace

int32_t TChannel::ScaledHeightForWidth(int32_t Width, int32_t Height, int32_t NewWidth)
{
    if (Width <= 0 || NewWidth <= 0)
        return Height;
    const long double height = (long double)Height * SingleRatio(NewWidth, Width);
    return int32_t(std::clamp<long double>(std::trunc(height), 0, INT32_MAX));
}

void TChannel::ResizeToWidth(int32_t NewWidth)
{
    if (FWidth <= 0 || NewWidth <= 0)
        return;
    const float c = SingleRatio(NewWidth, FWidth), d = SingleRatio(FWidth, NewWidth);
    const int32_t newHeight = ScaledHeightForWidth(FWidth, FHeight, NewWidth);
    const std::vector<float> xs = WalkPositions(0.0f, d, NewWidth), ys = WalkPositions(0.0f, d, newHeight);
    TPixelArray resized(NewWidth, newHeight);
    if (c > 1)
        BilinearInto(FPixels, xs, ys, resized, TUnsampled::Kept);
    else
        BoxInto(FPixels, SampleBoxColumns(xs, d, FWidth), SampleBoxRows(ys, d, FHeight), resized);
    StepProgress(newHeight);
    AssignPixels(std::move(resized));
    ScaleCorners(FCorners, c, c);
}

void TChannel::ResizeTo(int32_t NewWidth, int32_t NewHeight)
{
    if (FWidth <= 0 || NewWidth <= 0 || NewHeight <= 0)
        return;
    TPixelArray resized = TPixelArray::Uninitialised(NewWidth, NewHeight);
    ResizePixels(FPixels, resized);
    StepProgress(NewHeight);
    const float factorX = SingleRatio(NewWidth, FWidth);
    const float factorY = FHeight > 0 ? SingleRatio(NewHeight, FHeight) : 0.0f;
    AssignPixels(std::move(resized));
    ScaleCorners(FCorners, factorX, factorY);
}

void TChannel::ResizeInto(TChannel& Target) const
{
    if (FWidth <= 0 || Target.FWidth <= 0 || Target.FHeight <= 0)
        return;
    ResizePixels(FPixels, Target.FPixels);
    StepProgress(Target.FHeight);
    const float factorX = SingleRatio(Target.FWidth, FWidth);
    const float factorY = FHeight > 0 ? SingleRatio(Target.FHeight, FHeight) : 0.0f;
    std::copy(std::begin(FCorners), std::end(FCorners), std::begin(Target.FCorners));
    ScaleCorners(Target.FCorners, factorX, factorY);
}

struct TResizedRows::TPlan {
    explicit TPlan(const TPixelArray& From) : Source(From) {}
    const TPixelArray& Source;
    int32_t Width = 0;
    // Enlarging (a step below 2): sampled row by row; else the box resize is made whole once.
    bool Bilinear = false;
    TLinearAxis Columns, Rows;
    std::pair<size_t, size_t> Run{0, 0};
    TPixelArray Whole;
};

TResizedRows::TResizedRows(const TChannel& Plane, int32_t NewWidth, int32_t NewHeight)
    : FPlan(std::make_unique<TPlan>(Plane.FPixels))
{
    TPlan& plan = *FPlan;
    plan.Width = std::max(NewWidth, 0);
    const int32_t height = std::max(NewHeight, 0);
    const float sx = SingleRatio(Plane.FWidth, std::max(NewWidth, 1));
    const float sy = SingleRatio(Plane.FHeight, std::max(NewHeight, 1));
    plan.Bilinear = sx < 2;
    if (!plan.Bilinear) {
        plan.Whole = TPixelArray::Uninitialised(plan.Width, height);
        if (Plane.FWidth > 0 && plan.Width > 0 && height > 0)
            ResizePixels(plan.Source, plan.Whole);
        return;
    }
    // Positions in (-1, 0) truncate to index 0, which an empty source does not have: every row is 0.
    if (plan.Source.Empty()) {
        plan.Rows.Index.assign(size_t(height), -1);
        return;
    }
    plan.Columns = LinearAxis(WalkPositions(0.0f, sx, plan.Width), Plane.FWidth);
    plan.Rows = LinearAxis(WalkPositions(0.0f, sy, height), Plane.FHeight);
    plan.Run = SampledRun(plan.Columns);
}

TResizedRows::~TResizedRows() = default;

struct TResizedRows::TReader::TState {
    const TPlan& Plan;
    TEdgeRows Edges;
    TAcrossRows Across;

    explicit TState(const TPlan& P)
        : Plan(P), Edges(P.Source, true), Across(Edges, P.Columns, P.Run.first, P.Run.second)
    {
    }
};

TResizedRows::TReader::TReader(const TResizedRows& Rows) : FState(std::make_unique<TState>(*Rows.FPlan)) {}

TResizedRows::TReader::~TReader() = default;

void TResizedRows::TReader::Read(int32_t Row, Byte* Out)
{
    TState& state = *FState;
    const TPlan& plan = state.Plan;
    if (!plan.Bilinear) {
        std::memcpy(Out, plan.Whole.Row(Row), size_t(plan.Width));
        return;
    }
    BilinearOutputRow(state.Edges, state.Across, plan.Columns, plan.Rows, plan.Run.first, plan.Run.second,
                      true, Row, Out, size_t(plan.Width));
}

void TChannel::ResampleFromRect(const TChannel& Source, const TRect& Rect)
{
    if (FWidth <= 0 || FHeight <= 0)
        return;
    if (&Source == this) {
        const TChannel copy = Source;
        ResampleFromRect(copy, Rect);
        return;
    }
    const float sx = SingleRatio(int64_t(Rect.Right) - Rect.Left, FWidth);
    const float sy = SingleRatio(int64_t(Rect.Bottom) - Rect.Top, FHeight);
    const std::vector<float> xs = WalkPositions(float(int64_t(Rect.Left) - Source.FLeft), sx, FWidth);
    const std::vector<float> ys = WalkPositions(float(int64_t(Rect.Top) - Source.FTop), sy, FHeight);
    if (sx >= 2)
        BoxInto(Source.FPixels, CentredBoxAxis(xs, sx, Source.FWidth), CentredBoxAxis(ys, sy, Source.FHeight),
                FPixels);
    else
        BilinearInto(Source.FPixels, xs, ys, FPixels, TUnsampled::Kept);
    StepProgress(FHeight);
}

// ---- Two-pass resize ----------------------------------------------------------------------------

namespace
{

// One output sample of a line resampled with least-squares fitting or linear interpolation, the
// line being given through its sums (for the fit) or its neighbours (for the interpolation).
struct TFitSums {
    int64_t N = 0, Sk = 0, Skk = 0, Sv = 0, Skv = 0;
};

int32_t FitValue(const TFitSums& S, float X)
{
    const long double n = S.N, sk = S.Sk, sv = S.Sv;
    const long double b = (S.Skv - sk * sv / n) / (S.Skk - sk * sk / n);
    const long double a = (sv - sk * b) / n;
    return ClampByte(int32_t(std::clamp<long double>(std::nearbyint(a + b * X), -1, 256)));
}

int32_t LinearValue(int32_t M0, int32_t M1, double Fx)
{
    if (M0 == M1)
        return M0;
    return ClampByte(int32_t(RoundL(M0 * (1 - (long double)Fx) + M1 * (long double)Fx)));
}

// Where each output sample of one axis reads: a fitting range K0 .. K1 (when the step is 2 or more
// and the range holds two samples or more), else the sample Index and its fraction; Index is -1 for
// samples past the line's end.
struct TLineAxis {
    std::vector<int32_t> Index, K0, K1;
    std::vector<double> Fraction;
    std::vector<float> Position;
    bool Fit = false;
};

TLineAxis LineAxis(int32_t Size, int32_t NewSize)
{
    TLineAxis axis;
    const float step = SingleRatio(Size, NewSize);
    axis.Fit = step >= 2;
    axis.Position = WalkPositions(0.0f, step, NewSize);
    const size_t n = axis.Position.size();
    axis.Index.assign(n, -1);
    axis.K0.assign(n, 0);
    axis.K1.assign(n, -1);
    axis.Fraction.assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
        const float x = axis.Position[k];
        if (!(x < float(Size)))
            continue;
        axis.Index[k] = int32_t(x);
        axis.Fraction[k] = double(x) - axis.Index[k];
        if (axis.Fit) {
            axis.K0[k] = int32_t(std::max<int64_t>(0, RoundSum(x, -(step / 2))));
            axis.K1[k] = int32_t(std::min<int64_t>(Size - 1, RoundSum(x, step / 2)));
        }
    }
    return axis;
}

TFitSums RangeSums(int64_t K0, int64_t K1)
{
    TFitSums s;
    s.N = K1 - K0 + 1;
    for (int64_t k = K0; k <= K1; ++k)
        s.Sk += k, s.Skk += k * k;
    return s;
}

// Linear neighbour past the last sample: extrapolated and limited, or the sample itself on a line
// of one sample.
int32_t NextOrExtrapolated(int32_t M0, const Byte* Next, const Byte* Previous)
{
    if (Next)
        return *Next;
    return Previous ? ClampByte(2 * M0 - *Previous) : M0;
}

void HorizontalPass(const TPixelArray& Source, const TLineAxis& Axis, TPixelArray& Target)
{
    const int32_t w = Source.Width();
    std::vector<TFitSums> shapes(Axis.Position.size());
    for (size_t j = 0; j < shapes.size(); ++j)
        if (Axis.Fit && Axis.K1[j] > Axis.K0[j])
            shapes[j] = RangeSums(Axis.K0[j], Axis.K1[j]);
    ParallelRows(0, Source.Height(), [&](int32_t First, int32_t Last) {
        std::vector<int64_t> sumV(size_t(w) + 1), sumKV(size_t(w) + 1);
        for (int32_t y = First; y < Last; ++y) {
            const Byte* in = Source.Row(y);
            Byte* out = Target.Row(y);
            if (Axis.Fit)
                for (int32_t k = 0; k < w; ++k) {
                    sumV[size_t(k) + 1] = sumV[size_t(k)] + in[k];
                    sumKV[size_t(k) + 1] = sumKV[size_t(k)] + int64_t(k) * in[k];
                }
            for (size_t j = 0; j < shapes.size(); ++j) {
                const int32_t x0 = Axis.Index[j];
                if (x0 < 0)
                    continue;
                if (!Axis.Fit) {
                    const int32_t m1 = NextOrExtrapolated(in[x0], x0 + 1 < w ? in + x0 + 1 : nullptr,
                                                          x0 > 0 ? in + x0 - 1 : nullptr);
                    out[j] = Byte(LinearValue(in[x0], m1, Axis.Fraction[j]));
                } else if (shapes[j].N == 0) {
                    out[j] = in[x0];
                } else {
                    TFitSums s = shapes[j];
                    const size_t a = size_t(Axis.K0[j]), b = size_t(Axis.K1[j]) + 1;
                    s.Sv = sumV[b] - sumV[a];
                    s.Skv = sumKV[b] - sumKV[a];
                    out[j] = Byte(FitValue(s, Axis.Position[j]));
                }
            }
        }
    });
}

void VerticalPass(const TPixelArray& Source, const TLineAxis& Axis, TPixelArray& Target)
{
    const int32_t h = Source.Height();
    const size_t w = size_t(Source.Width());
    ParallelRows(0, Target.Height(), [&](int32_t First, int32_t Last) {
        std::vector<int64_t> sumV(w), sumKV(w);
        for (int32_t i = First; i < Last; ++i) {
            const int32_t y0 = Axis.Index[size_t(i)];
            if (y0 < 0)
                continue;
            Byte* out = Target.Row(i);
            const Byte* row0 = Source.Row(y0);
            if (!Axis.Fit) {
                const Byte* next = y0 + 1 < h ? Source.Row(y0 + 1) : nullptr;
                const Byte* previous = y0 > 0 ? Source.Row(y0 - 1) : nullptr;
                for (size_t j = 0; j < w; ++j) {
                    const int32_t m1 = NextOrExtrapolated(row0[j], next ? next + j : nullptr,
                                                          previous ? previous + j : nullptr);
                    out[j] = Byte(LinearValue(row0[j], m1, Axis.Fraction[size_t(i)]));
                }
                continue;
            }
            const int32_t k0 = Axis.K0[size_t(i)], k1 = Axis.K1[size_t(i)];
            if (k1 <= k0) {
                std::copy_n(row0, w, out);
                continue;
            }
            std::fill(sumV.begin(), sumV.end(), 0);
            std::fill(sumKV.begin(), sumKV.end(), 0);
            for (int32_t k = k0; k <= k1; ++k) {
                const Byte* in = Source.Row(k);
                for (size_t j = 0; j < w; ++j) {
                    sumV[j] += in[j];
                    sumKV[j] += int64_t(k) * in[j];
                }
            }
            TFitSums s = RangeSums(k0, k1);
            for (size_t j = 0; j < w; ++j) {
                s.Sv = sumV[j];
                s.Skv = sumKV[j];
                out[j] = Byte(FitValue(s, Axis.Position[size_t(i)]));
            }
        }
    });
}

} // namespace

void TChannel::ResizeTwoPass(int32_t NewWidth, int32_t NewHeight)
{
    if (FWidth <= 0 || FHeight <= 0 || NewWidth <= 0 || NewHeight <= 0)
        return;
    TPixelArray across(NewWidth, FHeight);
    HorizontalPass(FPixels, LineAxis(FWidth, NewWidth), across);
    TPixelArray resized(NewWidth, NewHeight);
    VerticalPass(across, LineAxis(FHeight, NewHeight), resized);
    StepProgress(NewWidth);
    const float factorX = SingleRatio(NewWidth, FWidth), factorY = SingleRatio(NewHeight, FHeight);
    AssignPixels(std::move(resized));
    ScaleCorners(FCorners, factorX, factorY);
}

// ---- Resize onto a base -------------------------------------------------------------------------

namespace
{

// A run of Plane read through its origin: Count pixels from image (X, Y) onwards, 0 outside.
void ReadRun(const TChannel& Plane, int32_t X, int32_t Y, int32_t Count, Byte* Out)
{
    std::fill_n(Out, Count, Byte(0));
    const int64_t y = int64_t(Y) - Plane.FTop;
    if (y < 0 || y >= Plane.FHeight)
        return;
    const int64_t first = std::max<int64_t>(0, int64_t(Plane.FLeft) - X);
    const int64_t last = std::min<int64_t>(Count, int64_t(Plane.FLeft) + Plane.FWidth - X);
    if (last > first)
        std::copy_n(Plane.Row(int32_t(y)) + (X + first - Plane.FLeft), last - first, Out + first);
}

// The opacity as a weight p of 0 .. 255 (Round(Opacity * 255), limited).
int32_t OpacityWeight(double Opacity)
{
    const long double weight = (long double)Opacity * 255;
    if (!(weight > 0))
        return 0;
    return weight >= 255 ? 255 : int32_t(RoundL(weight));
}

// Where each output pixel of a resize onto a base samples the plane, and the opacity weights.
struct TOntoAxes {
    int32_t P = 0, Q = 0;
    bool Enlarging = false;
    // Every output column lies on the plane: the rows can be interpolated once per source row.
    bool EveryColumn = false;
    TLinearAxis LinearX, LinearY;
    TBoxAxis BoxX, BoxY;
};

TOntoAxes OntoAxes(int32_t Width, int32_t Height, int32_t NewWidth, int32_t NewHeight, double Opacity)
{
    TOntoAxes a;
    const double sx = double((long double)Width / NewWidth), sy = double((long double)Height / NewHeight);
    a.P = OpacityWeight(Opacity);
    a.Q = 255 - a.P;
    const std::vector<double> xs = WalkPositions(0.0, sx, NewWidth), ys = WalkPositions(0.0, sy, NewHeight);
    a.Enlarging = NewWidth > Width;
    if (a.Enlarging) {
        a.LinearX = LinearAxis(xs, Width);
        a.LinearY = LinearAxis(ys, Height);
        a.EveryColumn =
            std::all_of(a.LinearX.Index.begin(), a.LinearX.Index.end(), [](int32_t x) { return x >= 0; });
    } else {
        a.BoxX = SampleBoxColumns(xs, sx, Width);
        a.BoxY = SampleBoxRows(ys, sy, Height);
    }
    return a;
}

// The blend of one resampled value over its base pixel, through the mask value when there is a mask.
inline Byte OntoPixel(int32_t Value, int32_t Base, const Byte* Mask, size_t J, int32_t P, int32_t Q)
{
    const int32_t r = (Q * Base + P * Value) >> 8;
    if (!Mask)
        return Byte(r);
    return Mask[J] == 0 ? Byte(Base) : Byte((Base * (256 - Mask[J]) + r * Mask[J]) >> 8);
}

// How near a rounding tie the double result must come before the literal form decides. Rows are
// interpolated from values within [-255, 510], so the double steps stay within 4e-13 of the extended
// ones; beyond 1e-11 both round alike. (Positions walked by repeated addition drift by up to about
// 1e-10 from their decimal values, so the near-ties a wider margin would catch are mostly not ties.)
constexpr double OntoTie = 1e-11;

struct TOntoRow {
    const double* T;
    const double* U;
    double Fy;
    const Byte* Base;
    const Byte* Mask;
    Byte* Out;
    size_t N;
};

// Sixteen output pixels: the vertical step of Bilinear on two sets of eight lanes, rounded with halves
// to even, then the blend. Lanes near a rounding tie are returned for the literal form. (GCC 12 warns
// of the undefined pass-through operand inside its own 512-bit intrinsics.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
VISTREL_TARGET_AVX512 VISTREL_INLINE uint32_t OntoSixteen(const TOntoRow& R, size_t J, __m512i P, __m512i Q)
{
    const __m512d fy = _mm512_set1_pd(R.Fy), tie = _mm512_set1_pd(OntoTie);
    __m256i rounded[2];
    uint32_t ties = 0;
    for (int32_t h = 0; h < 2; ++h) {
        const __m512d t = _mm512_loadu_pd(R.T + J + 8 * h), u = _mm512_loadu_pd(R.U + J + 8 * h);
        const __m512d v = _mm512_add_pd(t, _mm512_mul_pd(fy, _mm512_sub_pd(u, t)));
        // Halves to even, the default rounding: the values a margin either side round alike unless a
        // half lies near.
        rounded[h] = _mm512_cvtpd_epi32(_mm512_sub_pd(v, tie));
        const __m256i above = _mm512_cvtpd_epi32(_mm512_add_pd(v, tie));
        ties |= uint32_t(uint8_t(~_mm256_cmpeq_epi32_mask(rounded[h], above))) << (8 * h);
    }
    const __m512i value = _mm512_inserti64x4(_mm512_castsi256_si512(rounded[0]), rounded[1], 1);
    const __m512i base = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(R.Base + J)));
    __m512i r =
        _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(Q, base), _mm512_mullo_epi32(P, value)), 8);
    if (R.Mask) {
        const __m512i m = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(R.Mask + J)));
        const __m512i mixed = _mm512_srli_epi32(
            _mm512_add_epi32(_mm512_mullo_epi32(base, _mm512_sub_epi32(_mm512_set1_epi32(256), m)),
                             _mm512_mullo_epi32(r, m)),
            8);
        r = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(m, _mm512_setzero_si512()), mixed, base);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(R.Out + J), _mm512_cvtepi32_epi8(r));
    return ties;
}

// Columns from 0 on, sixteen at a time; returns the first column left undone. Tie lanes are redone by
// Literal(column).
template <class TLiteral>
VISTREL_TARGET_AVX512 size_t OntoRowAvx512(const TOntoRow& R, int32_t P, int32_t Q, const TLiteral& Literal)
{
    const __m512i p = _mm512_set1_epi32(P), q = _mm512_set1_epi32(Q);
    size_t j = 0;
    for (; j + 16 <= R.N; j += 16)
        for (uint32_t ties = OntoSixteen(R, j, p, q); ties != 0; ties &= ties - 1)
            Literal(j + size_t(std::countr_zero(ties)));
    return j;
}
#pragma GCC diagnostic pop

// Output rows [First, Last) of Small resized onto Base into Target's rows; Target may be Base's own
// store, each row of which is read before it is written.
void OntoRows(const TChannel& Small, const TOntoAxes& A, const TChannel& Base, const TChannel* Mask,
              TPixelArray& Target, int32_t First, int32_t Last)
{
    const int32_t n = Target.Width();
    std::vector<Byte> base(static_cast<size_t>(n)), mask(static_cast<size_t>(n));
    const auto readRow = [&](int32_t I) {
        ReadRun(Base, Small.FLeft, I + Small.FTop, n, base.data());
        if (Mask)
            ReadRun(*Mask, Small.FLeft, I + Small.FTop, n, mask.data());
    };
    if (A.Enlarging && A.EveryColumn && VectorLevel() >= TVectorLevel::Avx512) {
        // Each source row's horizontal step is done once for all the output rows that read it.
        TEdgeRows edges(Small.FPixels, false);
        TAcrossRows rows(edges, A.LinearX, 0, size_t(n));
        for (int32_t i = First; i < Last; ++i) {
            readRow(i);
            Byte* out = Target.Row(i);
            const int32_t y0 = A.LinearY.Index[size_t(i)];
            if (y0 < 0) {
                // Rows past the plane are not sampled: their pixels are 0.
                std::fill_n(out, n, Byte(0));
                continue;
            }
            const double fy = A.LinearY.Fraction[size_t(i)];
            const TOntoRow row{rows.Get(y0), rows.Get(y0 + 1), fy, base.data(), Mask ? mask.data() : nullptr,
                               out,          size_t(n)};
            const auto literal = [&](size_t J) {
                const int32_t* upper = edges.Get(y0);
                const int32_t* lower = edges.Get(y0 + 1);
                const int32_t x = A.LinearX.Index[J];
                const int32_t v = BilinearLiteral(upper[x], upper[x + 1], lower[x], lower[x + 1],
                                                  A.LinearX.Fraction[J], fy);
                out[J] = OntoPixel(v, base[J], row.Mask, J, A.P, A.Q);
            };
            size_t j = OntoRowAvx512(row, A.P, A.Q, literal);
            for (; j < size_t(n); ++j) {
                const double v = row.T[j] + fy * (row.U[j] - row.T[j]);
                const int32_t r = _mm_cvtsd_si32(_mm_set_sd(v));
                if (std::fabs(std::fabs(v - r) - 0.5) > OntoTie)
                    out[j] = OntoPixel(r, base[j], row.Mask, j, A.P, A.Q);
                else
                    literal(j);
            }
        }
        return;
    }
    TEdgeRows edges(Small.FPixels, false);
    TBoxRows box(Small.FPixels, A.BoxX);
    std::vector<int16_t> values(static_cast<size_t>(n));
    for (int32_t i = First; i < Last; ++i) {
        if (A.Enlarging)
            BilinearRow(edges, A.LinearX, A.LinearY, i, values.data());
        else
            box.Row(A.BoxY, size_t(i), values.data());
        readRow(i);
        Byte* out = Target.Row(i);
        for (size_t j = 0; j < values.size(); ++j)
            out[j] = values[j] < 0 ? Byte(0)
                                   : OntoPixel(values[j], base[j], Mask ? mask.data() : nullptr, j, A.P, A.Q);
    }
}

} // namespace

void TChannel::ResizeOnto(int32_t NewWidth, int32_t NewHeight, const TChannel& Base, const TChannel* Mask,
                          double Opacity)
{
    if (FWidth <= 0 || FHeight <= 0 || NewWidth <= 0 || NewHeight <= 0)
        return;
    const TOntoAxes axes = OntoAxes(FWidth, FHeight, NewWidth, NewHeight, Opacity);
    TPixelArray resized = TPixelArray::Uninitialised(NewWidth, NewHeight);
    ParallelRows(0, NewHeight, [&](int32_t First, int32_t Last) {
        OntoRows(*this, axes, Base, Mask, resized, First, Last);
    });
    StepProgress(NewHeight);
    AssignPixels(std::move(resized));
}

void TChannel::ResizeOntoInPlace(TChannel& Base, const TChannel* Mask, double Opacity) const
{
    if (Base.FLeft != FLeft || Base.FTop != FTop)
        throw EVistrelError("ResizeOntoInPlace: the base does not lie at the plane's origin");
    if (FWidth <= 0 || FHeight <= 0 || Base.FWidth <= 0 || Base.FHeight <= 0)
        return;
    const TOntoAxes axes = OntoAxes(FWidth, FHeight, Base.FWidth, Base.FHeight, Opacity);
    ParallelRows(0, Base.FHeight, [&](int32_t First, int32_t Last) {
        OntoRows(*this, axes, Base, Mask, Base.FPixels, First, Last);
    });
    StepProgress(Base.FHeight);
}
