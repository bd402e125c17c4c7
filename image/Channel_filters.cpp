// Separable Gaussian blurs of a plane: the integer kernel, the plain masked blur and its weighted,
// high-pass and tone-weighted variants. Each pass runs along rows over raw row pointers.
#include "image/Channel.h"
#include "image/Parallel.h"
#include "image/PlaneKernelSupport.h"
#include "image/common.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

using namespace KernelSupport;

namespace
{

// Pixels per accumulator block: small enough for the block and its rows to stay in the first cache.
constexpr int32_t Chunk = 512;
// Beyond this the kernel would not fit in memory, and Round(3 * Sigma) would leave the integers.
constexpr double MaxSigma = 1e6;

// Pixels outside the band end up equal to Source: the rows Source reaches are copied over first.
void CopySourceOutsideBand(TChannel& Self, const TChannel& Source, const TRectView& SourceView,
                           const TBand& Band)
{
    // A plane without columns has no row store to copy into.
    if (Band.Covers(Self) || &Source == &Self || Self.FWidth <= 0)
        return;
    const int64_t rows = std::min<int64_t>(Self.FHeight, int64_t(Source.FHeight) + Source.FTop - Self.FTop);
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(Self.Row(y), SourceView.Row(y), size_t(Self.FWidth));
}

// ---- Plain kernel: tap pairs in 16-bit lanes ----------------------------------------------------

// The folded kernel's weights two taps to a 32-bit word, low half first, for 16-bit multiply-adds.
struct TPairedKernel {
    std::vector<int32_t> Pairs;
    bool Usable = false;
    bool Wide = false; // 512-bit registers as well
    // Whether the 512-bit sums may be divided in single precision (RoundSums16), and the divisor's
    // reciprocal and half there; whether the product alone already rounds every half to even.
    bool Rounded = false;
    float Inverse = 0, Half = 0;
    bool HalvesExact = false;

    explicit TPairedKernel(const TKernel& K)
    {
        Usable = VectorLevel() >= TVectorLevel::Avx2;
        Wide = VectorLevel() >= TVectorLevel::Avx512;
        for (int32_t k = 0; k <= K.Half; k += 2) {
            const int32_t low = K.Weights[size_t(k)], high = k + 1 <= K.Half ? K.Weights[size_t(k) + 1] : 0;
            Usable = Usable && low <= INT16_MAX && high <= INT16_MAX;
            Pairs.push_back(int32_t(uint32_t(uint16_t(low)) | uint32_t(high) << 16));
        }
        Rounded = Usable && Wide && K.Sum > 0 && K.Sum <= MaxRoundedSum;
        Inverse = 1.0f / float(K.Sum);
        Half = float(K.Sum) / 2;
        // An odd divisor has no halves; for an even one the 255 halves below 256 are all there are.
        HalvesExact = true;
        for (int32_t m = 0; Rounded && K.Sum % 2 == 0 && m < 255; ++m) {
            const float n = float((2 * m + 1) * (K.Sum / 2));
            HalvesExact = HalvesExact && int32_t(std::nearbyint(n * Inverse)) == (m % 2 == 0 ? m : m + 1);
        }
    }

    // A quotient below 256 computed as N times the rounded reciprocal, both in single precision, is
    // within 256 x 2^-23 of N / D; every N / D that is not a half lies at least 1 / (2 D) from one, so
    // below this divisor the product rounds the same way, and only halves need the exact check.
    static constexpr int64_t MaxRoundedSum = 8192;
};

VISTREL_TARGET_AVX2 inline __m256i LoadWords(const Byte* At)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(At)));
}

// The tap sum of offset pair K (the centre alone for K = 0), sixteen pixels from C.
VISTREL_TARGET_AVX2 inline __m256i TapSum(const Byte* C, ptrdiff_t Step, int32_t K, int32_t Half)
{
    if (K == 0)
        return LoadWords(C);
    if (K > Half)
        return _mm256_setzero_si256();
    return _mm256_add_epi16(LoadWords(C - K * Step), LoadWords(C + K * Step));
}

// Acc[j] = w0 C[j] + sum over k of wk (C[j - k Step] + C[j + k Step]) for j in [First, N), every tap
// inside, sixteen pixels at a time; returns the first pixel left. Each tap sum fits 16 bits, so two
// taps go through one multiply-add into 32-bit lanes: the same integers as the plain loop, in about
// half the instructions.
VISTREL_TARGET_AVX2 int32_t AccumulatePairs(const Byte* C, ptrdiff_t Step, const TKernel& K,
                                            const TPairedKernel& Paired, int32_t First, int32_t N,
                                            int32_t* Acc)
{
    int32_t j = First;
    for (; j + 16 <= N; j += 16) {
        __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
        for (int32_t k = 0; k <= K.Half; k += 2) {
            const __m256i a = TapSum(C + j, Step, k, K.Half), b = TapSum(C + j, Step, k + 1, K.Half);
            const __m256i weights = _mm256_set1_epi32(Paired.Pairs[size_t(k / 2)]);
            low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), weights));
            high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), weights));
        }
        // The unpacks took pixels 0-3 and 8-11 into the low sums, 4-7 and 12-15 into the high ones.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Acc + j), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Acc + j + 8),
                            _mm256_permute2x128_si256(low, high, 0x31));
    }
    return j;
}

// The same sums thirty-two pixels at a time in 512-bit registers; returns the first pixel left.
// (GCC 12 warns of its own 512-bit intrinsics here.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
VISTREL_TARGET_AVX512 inline __m512i Words512(const Byte* At)
{
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(At)));
}

// The sums of the thirty-two pixels from C, each 128-bit lane's pixels 0-3 in Low and 4-7 in High
// (the order of the 16-bit unpacks).
VISTREL_TARGET_AVX512 inline void PairSums512(const Byte* C, ptrdiff_t Step, const TKernel& K,
                                              const TPairedKernel& Paired, __m512i& Low, __m512i& High)
{
    Low = _mm512_setzero_si512();
    High = _mm512_setzero_si512();
    for (int32_t k = 0; k <= K.Half; k += 2) {
        const __m512i a =
            k == 0 ? Words512(C) : _mm512_add_epi16(Words512(C - k * Step), Words512(C + k * Step));
        const __m512i b = k + 1 > K.Half
                              ? _mm512_setzero_si512()
                              : _mm512_add_epi16(Words512(C - (k + 1) * Step), Words512(C + (k + 1) * Step));
        const __m512i weights = _mm512_set1_epi32(Paired.Pairs[size_t(k / 2)]);
        Low = _mm512_add_epi32(Low, _mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), weights));
        High = _mm512_add_epi32(High, _mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), weights));
    }
}

VISTREL_TARGET_AVX512 int32_t AccumulatePairs512(const Byte* C, ptrdiff_t Step, const TKernel& K,
                                                 const TPairedKernel& Paired, int32_t First, int32_t N,
                                                 int32_t* Acc)
{
    int32_t j = First;
    for (; j + 32 <= N; j += 32) {
        __m512i low, high;
        PairSums512(C + j, Step, K, Paired, low, high);
        // Each 128-bit lane's unpacks took its pixels 0-3 into the low sums and 4-7 into the high ones.
        const __m512i first =
            _mm512_permutex2var_epi64(low, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), high);
        const __m512i second =
            _mm512_permutex2var_epi64(low, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), high);
        _mm512_storeu_si512(Acc + j, first);
        _mm512_storeu_si512(Acc + j + 16, second);
    }
    return j;
}

// Round(N / D) with halves to even on sixteen sums 0 <= N <= 255 D, for the kernel's sum D (see
// MaxRoundedSum): the rounded product is right but for halves, which it may round either way unless
// the kernel's check found them all right; the remainder, exact in single precision, is then plus
// or minus D / 2, and an odd quotient moves to the even one on the half's other side.
template <bool HalvesExact>
VISTREL_TARGET_AVX512 inline __m512i RoundSums16(__m512i N, const TPairedKernel& Paired)
{
    const __m512 n = _mm512_cvtepi32_ps(N);
    const __m512i q = _mm512_cvtps_epi32(_mm512_mul_ps(n, _mm512_set1_ps(Paired.Inverse)));
    if constexpr (HalvesExact)
        return q;
    const __m512 rest = _mm512_fnmadd_ps(_mm512_cvtepi32_ps(q), _mm512_set1_ps(2 * Paired.Half), n);
    const __mmask16 odd = _mm512_test_epi32_mask(q, _mm512_set1_epi32(1));
    const __mmask16 up = odd & _mm512_cmp_ps_mask(rest, _mm512_set1_ps(Paired.Half), _CMP_EQ_OQ);
    const __mmask16 down = odd & _mm512_cmp_ps_mask(rest, _mm512_set1_ps(-Paired.Half), _CMP_EQ_OQ);
    const __m512i one = _mm512_set1_epi32(1);
    return _mm512_mask_sub_epi32(_mm512_mask_add_epi32(q, up, q, one), down, q, one);
}

// Out[j] = Round(Acc[j] / K.Sum) for the sums of AccumulatePairs512, thirty-two pixels at a time
// without storing the sums; returns the first pixel left. Needs Paired.Rounded.
template <bool HalvesExact>
VISTREL_TARGET_AVX512 int32_t RoundedPairsAs512(const Byte* C, ptrdiff_t Step, const TKernel& K,
                                                const TPairedKernel& Paired, int32_t First, int32_t N,
                                                Byte* Out)
{
    int32_t j = First;
    for (; j + 32 <= N; j += 32) {
        __m512i low, high;
        PairSums512(C + j, Step, K, Paired, low, high);
        // Each 128-bit lane holds its pixels 0-3 in the low sums and 4-7 in the high ones, which the
        // lane-wise pack puts back in order.
        const __m512i words =
            _mm512_packs_epi32(RoundSums16<HalvesExact>(low, Paired), RoundSums16<HalvesExact>(high, Paired));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + j), _mm512_cvtepi16_epi8(words));
    }
    return j;
}

int32_t RoundedPairs512(const Byte* C, ptrdiff_t Step, const TKernel& K, const TPairedKernel& Paired,
                        int32_t First, int32_t N, Byte* Out)
{
    if (Paired.HalvesExact)
        return RoundedPairsAs512<true>(C, Step, K, Paired, First, N, Out);
    return RoundedPairsAs512<false>(C, Step, K, Paired, First, N, Out);
}
#pragma GCC diagnostic pop

// The unmasked sums, through tap pairs where the processor and the kernel allow; Step 1 runs along a
// row, a row's stride down a column (every tap inside).
template <class TAcc>
VISTREL_INLINE void AccumulatePlain(const Byte* C, ptrdiff_t Step, const TKernel& K,
                                    const TPairedKernel& Paired, int32_t N, TAcc* Acc)
{
    if constexpr (std::is_same_v<TAcc, int32_t>) {
        if (Paired.Usable) {
            int32_t j = 0;
            if (Paired.Wide)
                j = AccumulatePairs512(C, Step, K, Paired, j, N, Acc);
            j = AccumulatePairs(C, Step, K, Paired, j, N, Acc);
            for (; j < N; ++j) {
                int32_t sum = K.Weights[0] * C[j];
                for (int32_t k = 1; k <= K.Half; ++k)
                    sum += K.Weights[size_t(k)] * (C[j - k * Step] + C[j + k * Step]);
                Acc[j] = sum;
            }
            return;
        }
    }
    const TAcc centre = K.Weights[0];
    for (int32_t j = 0; j < N; ++j)
        Acc[j] = centre * C[j];
    for (int32_t k = 1; k <= K.Half; ++k) {
        const TAcc w = K.Weights[size_t(k)];
        const Byte* a = C - k * Step;
        const Byte* b = C + k * Step;
        for (int32_t j = 0; j < N; ++j)
            Acc[j] += w * (TAcc(a[j]) + TAcc(b[j]));
    }
}

// ---- Plain kernel: horizontal pass --------------------------------------------------------------

// A tap the mask does not pass lends the centre's own value.
template <class TAcc>
VISTREL_INLINE void AccumulateRowMasked(const Byte* S, const Byte* M, const TKernel& K, int32_t N, TAcc* Acc)
{
    const TAcc centre = K.Weights[0];
    for (int32_t j = 0; j < N; ++j)
        Acc[j] = centre * S[j];
    for (int32_t k = 1; k <= K.Half; ++k) {
        const TAcc w = K.Weights[size_t(k)];
        const Byte *a = S - k, *b = S + k, *ma = M - k, *mb = M + k;
        // Every operand is loaded unconditionally so that the selects vectorise.
        for (int32_t j = 0; j < N; ++j) {
            const TAcc c = S[j], va = a[j], vb = b[j];
            Acc[j] += w * ((ma[j] ? va : c) + (mb[j] ? vb : c));
        }
    }
}

// A pixel near the band's ends: the kernel renormalised to the taps inside [Left, Right).
int64_t BorderTaps(const Byte* S, const Byte* M, const TKernel& K, int32_t X, int32_t Left, int32_t Right,
                   int64_t& Weight)
{
    const int32_t lo = std::max(Left, X - K.Half), hi = std::min(Right - 1, X + K.Half);
    const Byte c = S[X];
    int64_t t = 0;
    Weight = 0;
    for (int32_t q = lo; q <= hi; ++q) {
        const int64_t w = K.Weights[size_t(std::abs(q - X))];
        t += w * ((!M || M[q]) ? S[q] : c);
        Weight += w;
    }
    return t;
}

// Blocks of this many pixels whose every tap the mask passes take the unmasked sums, which are then
// the same integers: inside a selection the masked form only costs.
constexpr int32_t PassBlock = 64;

// Whether the mask passes each of the N bytes from M.
VISTREL_INLINE bool AllPass(const Byte* M, int32_t N)
{
    Byte low = 255;
    for (int32_t j = 0; j < N; ++j)
        low = std::min(low, M[j]);
    return low != 0;
}

// AccumulateRowMasked, block by block, unmasked where the mask passes every tap of the block.
template <class TAcc>
VISTREL_INLINE void AccumulateRowMaskedOrPlain(const Byte* S, const Byte* M, const TKernel& K,
                                               const TPairedKernel& Paired, int32_t N, TAcc* Acc)
{
    for (int32_t j = 0; j < N; j += PassBlock) {
        const int32_t n = std::min(PassBlock, N - j);
        if (AllPass(M + j - K.Half, n + 2 * K.Half))
            AccumulatePlain(S + j, 1, K, Paired, n, Acc + j);
        else
            AccumulateRowMasked(S + j, M + j, K, n, Acc + j);
    }
}

// One band row of Source into Out (indexed from the band's left); with a mask only the columns it
// passes between are worked out. A masked pass writes the source itself where its mask passes nothing,
// and neither pass reads the other's results there (a tap the mask does not pass lends the centre's
// value): a face's skin leaves a fifth or more of its rectangle out.
template <class TAcc>
VISTREL_INLINE void BlurRow(const Byte* S, const Byte* M, const TKernel& K, const TPairedKernel& Paired,
                            int32_t Left, int32_t Right, Byte* Out)
{
    int32_t from = Left, to = Right;
    if (M)
        NonzeroEnds(M, Left, Right, from, to);
    const int32_t first = Left + K.Half, last = Right - K.Half;
    const int32_t inner = std::max(first, from), outer = std::min(last, to);
    const TAcc sum = TAcc(K.Sum);
    const float inverse = 1.0f / float(K.Sum);
    TAcc acc[Chunk];
    int32_t rounded = inner;
    if constexpr (std::is_same_v<TAcc, int32_t>)
        if (!M && Paired.Rounded && last > first)
            rounded = first + RoundedPairs512(S + first, 1, K, Paired, 0, last - first, Out + (first - Left));
    for (int32_t x0 = rounded; x0 < outer; x0 += Chunk) {
        const int32_t n = std::min(Chunk, outer - x0);
        if (M)
            AccumulateRowMaskedOrPlain(S + x0, M + x0, K, Paired, n, acc);
        else
            AccumulatePlain(S + x0, 1, K, Paired, n, acc);
        Byte* o = Out + (x0 - Left);
        for (int32_t j = 0; j < n; ++j)
            o[j] = Byte(TDivide<TAcc>::Round(acc[j], sum, inverse));
    }
    const auto border = [&](int32_t X) {
        int64_t w = 0;
        const int64_t t = BorderTaps(S, M, K, X, Left, Right, w);
        Out[X - Left] = Byte(RoundDiv(t, w));
    };
    const int32_t leftEnd = std::min(first, Right);
    for (int32_t x = from; x < std::min(leftEnd, to); ++x)
        border(x);
    for (int32_t x = std::max(std::max(last, leftEnd), from); x < to; ++x)
        border(x);
}

// ---- Plain kernel: vertical pass ----------------------------------------------------------------

// Column sums for band row R of the buffer over N columns from C; returns the weight of the taps
// inside the band (the same for every column of the row).
template <class TAcc>
VISTREL_INLINE TAcc AccumulateColumns(const Byte* C, ptrdiff_t Stride, int32_t R, int32_t Rows,
                                      const TKernel& K, int32_t N, TAcc* Acc)
{
    TAcc weight = K.Weights[0];
    for (int32_t j = 0; j < N; ++j)
        Acc[j] = weight * C[j];
    for (int32_t k = 1; k <= K.Half; ++k) {
        const TAcc w = K.Weights[size_t(k)];
        const bool up = R - k >= 0, down = R + k < Rows;
        const Byte *a = C - k * Stride, *b = C + k * Stride;
        if (up && down) {
            for (int32_t j = 0; j < N; ++j)
                Acc[j] += w * (TAcc(a[j]) + TAcc(b[j]));
        } else if (up || down) {
            const Byte* o = up ? a : b;
            for (int32_t j = 0; j < N; ++j)
                Acc[j] += w * TAcc(o[j]);
        }
        weight += w * (TAcc(up) + TAcc(down));
    }
    return weight;
}

// As above, a tap at a row the mask does not pass lending the centre's value. M is the mask at
// the centre row; MStride steps between mask rows.
template <class TAcc>
VISTREL_INLINE TAcc AccumulateColumnsMasked(const Byte* C, ptrdiff_t Stride, const Byte* M, ptrdiff_t MStride,
                                            int32_t R, int32_t Rows, const TKernel& K, int32_t N, TAcc* Acc)
{
    TAcc weight = K.Weights[0];
    for (int32_t j = 0; j < N; ++j)
        Acc[j] = weight * C[j];
    for (int32_t k = 1; k <= K.Half; ++k) {
        const TAcc w = K.Weights[size_t(k)];
        const bool up = R - k >= 0, down = R + k < Rows;
        const Byte *a = C - k * Stride, *b = C + k * Stride;
        const Byte *ma = M - k * MStride, *mb = M + k * MStride;
        if (up && down) {
            for (int32_t j = 0; j < N; ++j) {
                const TAcc c = C[j], va = a[j], vb = b[j];
                Acc[j] += w * ((ma[j] ? va : c) + (mb[j] ? vb : c));
            }
        } else if (up || down) {
            const Byte* o = up ? a : b;
            const Byte* mo = up ? ma : mb;
            for (int32_t j = 0; j < N; ++j) {
                const TAcc c = C[j], v = o[j];
                Acc[j] += w * (mo[j] ? v : c);
            }
        }
        weight += w * (TAcc(up) + TAcc(down));
    }
    return weight;
}

// AccumulateColumnsMasked for a row whose every tap lies inside the band, block by block, unmasked
// where the mask passes every tap of the block; the weight is the kernel's sum.
template <class TAcc>
VISTREL_INLINE void AccumulateColumnsInsideMaskedOrPlain(const Byte* C, ptrdiff_t Stride, const Byte* M,
                                                         ptrdiff_t MStride, int32_t R, int32_t Rows,
                                                         const TKernel& K, const TPairedKernel& Paired,
                                                         int32_t N, TAcc* Acc)
{
    for (int32_t j = 0; j < N; j += PassBlock) {
        const int32_t n = std::min(PassBlock, N - j);
        bool pass = true;
        for (int32_t k = -K.Half; k <= K.Half && pass; ++k)
            pass = AllPass(M + j + k * MStride, n);
        if (pass)
            AccumulatePlain(C + j, Stride, K, Paired, n, Acc + j);
        else
            AccumulateColumnsMasked(C + j, Stride, M + j, MStride, R, Rows, K, n, Acc + j);
    }
}

// What a blur writes per pixel from its column sum: the blur itself or a detail plane. Out, S and
// M are the rows of Self, Source and Mask at the block's first column; M may be null.
struct TBlurWrite {
    template <class TAcc>
    VISTREL_INLINE void operator()(Byte* Out, const Byte* S, const Byte* M, const TAcc* Acc, int32_t N,
                                   TAcc W, int32_t, int32_t) const
    {
        const float inverse = 1.0f / float(W);
        if (!M) {
            for (int32_t j = 0; j < N; ++j)
                Out[j] = Byte(TDivide<TAcc>::Round(Acc[j], W, inverse));
            return;
        }
        for (int32_t j = 0; j < N; ++j) {
            const Byte v = Byte(TDivide<TAcc>::Round(Acc[j], W, inverse)), s = S[j];
            Out[j] = M[j] ? v : s;
        }
    }
};

struct THighPassWrite {
    template <class TAcc>
    VISTREL_INLINE void operator()(Byte* Out, const Byte* S, const Byte* M, const TAcc* Acc, int32_t N,
                                   TAcc W, int32_t, int32_t) const
    {
        const float inverse = 1.0f / float(W);
        for (int32_t j = 0; j < N; ++j) {
            const int32_t blur = int32_t(TDivide<TAcc>::Trunc(Acc[j], W, inverse));
            const Byte s = S[j];
            const Byte v = Byte(128 + ((int32_t(s) - blur) >> 1));
            Out[j] = (!M || M[j]) ? v : s;
        }
    }
};

// The relief term reads Source two pixels along the diagonal, inside the plane only.
struct TReliefWrite {
    const TRectView& Source;
    int32_t Width;
    int32_t Height;

    template <class TAcc>
    VISTREL_INLINE void operator()(Byte* Out, const Byte* S, const Byte* M, const TAcc* Acc, int32_t N,
                                   TAcc W, int32_t X0, int32_t Y) const
    {
        const float inverse = 1.0f / float(W);
        const bool rowInside = Y >= 3 && Y <= Height - 4;
        const Byte* below = rowInside ? Source.Row(Y + 2) + X0 + 2 : nullptr;
        const Byte* above = rowInside ? Source.Row(Y - 2) + X0 - 2 : nullptr;
        for (int32_t j = 0; j < N; ++j) {
            if (M && !M[j]) {
                Out[j] = S[j];
                continue;
            }
            const int32_t s0 = S[j];
            const int32_t d = s0 - int32_t(TDivide<TAcc>::Round(Acc[j], W, inverse));
            const int32_t x = X0 + j;
            if (rowInside && x >= 3 && x <= Width - 4) {
                const int32_t h = 128 + (d >> 1);
                const int32_t r = 128 + s0 / 2 - below[j] / 4 - above[j] / 4;
                Out[j] = Byte((80 * h + 127 * r + 6144) >> 8);
            } else {
                Out[j] = Byte(128 + (d >> 2));
            }
        }
    }
};

// The plane's inputs seen over its own rectangle, and the band's buffer of horizontal results.
struct TPassInputs {
    const TRectView& Source;
    const TRectView& Mask;
    TBand Band;
    std::vector<Byte> Buffer; // band rows, band width each

    Byte* BufferRow(int32_t Y) { return Buffer.data() + size_t(Y - Band.Top) * size_t(Band.Width()); }
};

template <class TAcc> void HorizontalPass(TPassInputs& In, const TKernel& K, const TPairedKernel& Paired)
{
    ParallelRows(In.Band.Top, In.Band.Bottom, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            CallBuiltForLevel<&BlurRow<TAcc>>(In.Source.Row(y), In.Mask ? In.Mask.Row(y) : nullptr, K, Paired,
                                              In.Band.Left, In.Band.Right, In.BufferRow(y));
    });
}

// Band rows [Y0, Y1) of the vertical pass, reading the horizontal results from Rows, whose first row
// is plane row RowsTop.
template <class TAcc, class TWrite>
VISTREL_INLINE void VerticalRows(TChannel& Self, TPassInputs& In, const TKernel& K,
                                 const TPairedKernel& Paired, const TWrite& Write, int32_t Y0, int32_t Y1,
                                 const Byte* Rows, int32_t RowsTop)
{
    const TBand band = In.Band;
    const ptrdiff_t stride = band.Width();
    const ptrdiff_t maskStride = In.Mask.Stride();
    TAcc acc[Chunk];
    for (int32_t y = Y0; y < Y1; ++y) {
        const Byte* source = In.Source.Row(y);
        const Byte* mask = In.Mask ? In.Mask.Row(y) : nullptr;
        const int32_t r = y - band.Top;
        const bool inside = r >= K.Half && r + K.Half < band.Height();
        int32_t from = band.Left, to = band.Right;
        if (mask) {
            // Every write gives the source itself where the mask passes nothing.
            NonzeroEnds(mask, band.Left, band.Right, from, to);
            Byte* out = Self.Row(y);
            if (out != source) {
                std::memcpy(out + band.Left, source + band.Left, size_t(from - band.Left));
                std::memcpy(out + to, source + to, size_t(band.Right - to));
            }
        }
        int32_t rounded = from;
        if constexpr (std::is_same_v<TAcc, int32_t> && std::is_same_v<TWrite, TBlurWrite>)
            if (!mask && inside && Paired.Rounded)
                rounded += RoundedPairs512(Rows + ptrdiff_t(y - RowsTop) * stride, stride, K, Paired, 0,
                                           band.Width(), Self.Row(y) + band.Left);
        for (int32_t x0 = rounded; x0 < to; x0 += Chunk) {
            const int32_t n = std::min(Chunk, to - x0);
            const Byte* centre = Rows + ptrdiff_t(y - RowsTop) * stride + (x0 - band.Left);
            TAcc w = TAcc(K.Sum);
            if (mask && inside)
                AccumulateColumnsInsideMaskedOrPlain(centre, stride, mask + x0, maskStride, r, band.Height(),
                                                     K, Paired, n, acc);
            else if (mask)
                w = AccumulateColumnsMasked(centre, stride, mask + x0, maskStride, r, band.Height(), K, n,
                                            acc);
            else if (inside)
                AccumulatePlain(centre, stride, K, Paired, n, acc);
            else
                w = AccumulateColumns(centre, stride, r, band.Height(), K, n, acc);
            Write(Self.Row(y) + x0, source + x0, mask ? mask + x0 : nullptr, acc, n, w, x0, y);
        }
    }
}

template <class TAcc, class TWrite>
void TwoPasses(TChannel& Self, TPassInputs& In, const TKernel& K, const TPairedKernel& Paired,
               const TWrite& Write)
{
    In.Buffer.resize(size_t(In.Band.Width()) * size_t(In.Band.Height()));
    HorizontalPass<TAcc>(In, K, Paired);
    ParallelRows(In.Band.Top, In.Band.Bottom, [&](int32_t y0, int32_t y1) {
        CallBuiltForLevel<&VerticalRows<TAcc, TWrite>>(Self, In, K, Paired, Write, y0, y1, In.Buffer.data(),
                                                       In.Band.Top);
    });
}

// Rows per strip of the fused passes: with the kernel's reach above and below, a strip's horizontal
// results stay in the second-level cache until the vertical pass has used them.
constexpr int32_t StripRows = 64;

// Both passes strip by strip, each thread keeping the horizontal rows its strips need and moving
// the ones the next strip shares instead of computing them again. Source must not be Self, whose
// rows are written while neighbouring strips still read theirs.
// The band rows [First, Last) of both passes, in strips; Rows is the strip's store of horizontal results.
template <class TAcc, class TWrite>
void FusedRows(TChannel& Self, TPassInputs& In, const TKernel& K, const TPairedKernel& Paired,
               const TWrite& Write, int32_t First, int32_t Last, std::vector<Byte>& Rows)
{
    const TBand band = In.Band;
    const size_t width = size_t(band.Width());
    const int64_t capacity = std::min<int64_t>(band.Height(), StripRows + 2 * int64_t(K.Half));
    Rows.resize(size_t(capacity) * width);
    int32_t top = std::max(band.Top, First - K.Half), bottom = top; // Rows holds [top, bottom)
    for (int32_t y0 = First; y0 < Last; y0 += StripRows) {
        const int32_t y1 = std::min(Last, y0 + StripRows);
        const int32_t needed = std::max(band.Top, y0 - K.Half);
        if (needed > top) {
            std::memmove(Rows.data(), Rows.data() + size_t(needed - top) * width,
                         size_t(bottom - needed) * width);
            top = needed;
        }
        for (; bottom < std::min<int64_t>(band.Bottom, int64_t(y1) + K.Half); ++bottom)
            CallBuiltForLevel<&BlurRow<TAcc>>(In.Source.Row(bottom), In.Mask ? In.Mask.Row(bottom) : nullptr,
                                              K, Paired, band.Left, band.Right,
                                              Rows.data() + size_t(bottom - top) * width);
        CallBuiltForLevel<&VerticalRows<TAcc, TWrite>>(Self, In, K, Paired, Write, y0, y1,
                                                       static_cast<const Byte*>(Rows.data()), top);
    }
}

template <class TAcc, class TWrite>
void FusedPasses(TChannel& Self, TPassInputs& In, const TKernel& K, const TPairedKernel& Paired,
                 const TWrite& Write)
{
    ParallelRows(In.Band.Top, In.Band.Bottom, [&](int32_t First, int32_t Last) {
        std::vector<Byte> rows;
        FusedRows<TAcc>(Self, In, K, Paired, Write, First, Last, rows);
    });
}

template <class TAcc, class TWrite>
void BothPasses(TChannel& Self, TPassInputs& In, const TKernel& K, bool Fuse, const TWrite& Write)
{
    const TPairedKernel paired(K);
    if (Fuse)
        FusedPasses<TAcc>(Self, In, K, paired, Write);
    else
        TwoPasses<TAcc>(Self, In, K, paired, Write);
}

template <class TWrite>
void SeparableBlur(TChannel& Self, TPassInputs& In, const TKernel& K, bool Fuse, const TWrite& Write)
{
    if (Fits32(K))
        BothPasses<int32_t>(Self, In, K, Fuse, Write);
    else
        BothPasses<int64_t>(Self, In, K, Fuse, Write);
    ProgressSteps(In.Band.Height());
    ProgressSteps(In.Band.Width());
}

// Shared frame of the plain-kernel blurs: band, copy of what lies outside it, both passes.
template <class TWrite>
void RunPlainBlur(TChannel& Self, const TChannel& Source, const TChannel* Mask, const TRect& Rect,
                  const TKernel& K, bool CopySourceForRelief, const TWrite& MakeWrite)
{
    const TRectView source(Self, &Source, CopySourceForRelief && &Source == &Self);
    const TRectView mask(Self, Mask, Mask == &Self);
    TPassInputs in{source, mask, ClipToPlane(Self, Rect), {}};
    CopySourceOutsideBand(Self, Source, source, in.Band);
    if (in.Band.Empty())
        return;
    // Reading Source in place while writing Self rules out the fused passes.
    const bool fuse = &Source != &Self || CopySourceForRelief;
    SeparableBlur(Self, in, K, fuse, MakeWrite(source));
}

// ---- Per-tap weights: brightness- and tone-weighted blurs ----------------------------------------

using TWeightTable = std::array<int64_t, 256>;

// Chooses, per output pixel, the tap weight table and the value written when no tap has weight.
// Centre is the pass's own value at the pixel; Tone the Source value there.
struct TWeightChoice {
    const TWeightTable* Table;
    Byte Fallback;
};

struct TBrightnessWeights {
    TWeightTable Table;
    TWeightChoice operator()(Byte Centre, Byte) const { return {&Table, Centre}; }
};

struct TToneWeights {
    TWeightTable Table;
    TWeightTable Plain;
    Byte Low;
    Byte High;
    TWeightChoice operator()(Byte, Byte Tone) const
    {
        return {(Tone < Low || Tone > High) ? &Plain : &Table, Tone};
    }
};

// A weighted blur's tables in 32 bits and its choice per pixel, for the vector paths: with Tone, the
// plain table (all ones) outside [Low, High] and the tone as the fallback; else one table and the
// centre as the fallback.
struct TLaneWeights {
    std::array<int32_t, 256> Table;
    bool Tone = false;
    int32_t Low = 0, High = 255;
};

// Only where every weighted sum of 255s stays within 31 bits.
bool LanesFit(const TWeightTable& Table, const TKernel& K, TLaneWeights& Lanes)
{
    int64_t largest = 1;
    for (size_t v = 0; v < 256; ++v) {
        largest = std::max(largest, Table[v]);
        Lanes.Table[v] = int32_t(std::min<int64_t>(Table[v], INT32_MAX));
    }
    return K.Sum > 0 && K.Sum <= (int64_t(1) << 30) / 255 / largest;
}

std::optional<TLaneWeights> LaneWeights(const TBrightnessWeights& Policy, const TKernel& K)
{
    TLaneWeights lanes;
    if (!LanesFit(Policy.Table, K, lanes))
        return std::nullopt;
    return lanes;
}

std::optional<TLaneWeights> LaneWeights(const TToneWeights& Policy, const TKernel& K)
{
    TLaneWeights lanes;
    if (!LanesFit(Policy.Table, K, lanes) ||
        std::any_of(Policy.Plain.begin(), Policy.Plain.end(), [](int64_t w) { return w != 1; }))
        return std::nullopt;
    lanes.Tone = true;
    lanes.Low = Policy.Low;
    lanes.High = Policy.High;
    return lanes;
}

// (GCC 12 warns of the undefined pass-through operand inside its own 512-bit intrinsics.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
VISTREL_TARGET_AVX512 VISTREL_INLINE __m512i Bytes16(const Byte* At)
{
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(At)));
}

// RoundDiv on sixteen lanes with 0 <= N < 2^31 and 0 < D < 2^31: the double quotient's floor is exact
// for such operands, and the remainder decides the rounding.
VISTREL_TARGET_AVX512 VISTREL_INLINE __m256i FloorQuotient8(__m256i N, __m256i D)
{
    const __m512d q = _mm512_div_pd(_mm512_cvtepi32_pd(N), _mm512_cvtepi32_pd(D));
    return _mm512_cvttpd_epi32(_mm512_roundscale_pd(q, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

VISTREL_TARGET_AVX512 VISTREL_INLINE __m512i RoundDiv16(__m512i N, __m512i D)
{
    const __m512i q = _mm512_inserti64x4(
        _mm512_castsi256_si512(FloorQuotient8(_mm512_castsi512_si256(N), _mm512_castsi512_si256(D))),
        FloorQuotient8(_mm512_extracti64x4_epi64(N, 1), _mm512_extracti64x4_epi64(D, 1)), 1);
    const __m512i r2 = _mm512_slli_epi32(_mm512_sub_epi32(N, _mm512_mullo_epi32(q, D)), 1);
    const __mmask16 up = _mm512_cmpgt_epi32_mask(r2, D) |
                         (_mm512_cmpeq_epi32_mask(r2, D) & _mm512_test_epi32_mask(q, _mm512_set1_epi32(1)));
    return _mm512_mask_add_epi32(q, up, q, _mm512_set1_epi32(1));
}

// The lanes that weigh every tap alike (the plain table), given each pixel's tone.
VISTREL_TARGET_AVX512 VISTREL_INLINE __mmask16 PlainLanes(const TLaneWeights& L, __m512i Tone)
{
    if (!L.Tone)
        return 0;
    return _mm512_cmplt_epi32_mask(Tone, _mm512_set1_epi32(L.Low)) |
           _mm512_cmpgt_epi32_mask(Tone, _mm512_set1_epi32(L.High));
}

// One tap on sixteen lanes: the value (the centre where the mask leaves it out) weighed by the
// kernel and the table.
VISTREL_TARGET_AVX512 VISTREL_INLINE void WeighTap(const TLaneWeights& L, __m512i V, __m512i Centre,
                                                   const Byte* M, __mmask16 Plain, int32_t KernelWeight,
                                                   __m512i& Num, __m512i& Den)
{
    if (M)
        V = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(Bytes16(M), _mm512_setzero_si512()), V, Centre);
    const __m512i t =
        _mm512_mask_blend_epi32(Plain, _mm512_i32gather_epi32(V, L.Table.data(), 4), _mm512_set1_epi32(1));
    const __m512i w = _mm512_mullo_epi32(t, _mm512_set1_epi32(KernelWeight));
    Num = _mm512_add_epi32(Num, _mm512_mullo_epi32(V, w));
    Den = _mm512_add_epi32(Den, w);
}

// The quotient where any tap weighed something, else the fallback.
VISTREL_TARGET_AVX512 VISTREL_INLINE __m512i WeightedResult(__m512i Num, __m512i Den, __m512i Fallback)
{
    const __mmask16 none = _mm512_cmpeq_epi32_mask(Den, _mm512_setzero_si512());
    const __m512i den = _mm512_mask_blend_epi32(none, Den, _mm512_set1_epi32(1));
    return _mm512_mask_blend_epi32(none, RoundDiv16(Num, den), Fallback);
}

// The interior pixels [First, Last) of a row of the horizontal pass (all taps inside the band),
// sixteen at a time; the tone is the source itself. Returns the first pixel left.
VISTREL_TARGET_AVX512 int32_t WeightedRowAvx512(const Byte* S, const Byte* M, const TKernel& K,
                                                const TLaneWeights& L, int32_t First, int32_t Last,
                                                int32_t Left, Byte* Out)
{
    int32_t x = First;
    for (; x + 16 <= Last; x += 16) {
        const __m512i centre = Bytes16(S + x);
        const __mmask16 plain = PlainLanes(L, centre);
        __m512i num = _mm512_setzero_si512(), den = _mm512_setzero_si512();
        for (int32_t d = -K.Half; d <= K.Half; ++d)
            WeighTap(L, Bytes16(S + x + d), centre, M ? M + x + d : nullptr, plain,
                     K.Weights[size_t(std::abs(d))], num, den);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + (x - Left)),
                         _mm512_cvtepi32_epi8(WeightedResult(num, den, centre)));
    }
    return x;
}
#pragma GCC diagnostic pop

template <class TPolicy>
void WeightedRow(const Byte* S, const Byte* M, const Byte* Tone, const TKernel& K, const TPolicy& Policy,
                 int32_t Left, int32_t Right, Byte* Out, const TLaneWeights* Lanes = nullptr)
{
    // Pixels whose taps all lie inside the band go sixteen at a time when they can (the tone is then
    // the source row itself).
    int32_t vectorFirst = Right, vectorLast = Right;
    if (Lanes && Tone == S && VectorLevel() >= TVectorLevel::Avx512 && int64_t(Left) + K.Half < Right) {
        vectorFirst = Left + K.Half;
        vectorLast = WeightedRowAvx512(S, M, K, *Lanes, vectorFirst, Right - K.Half, Left, Out);
    }
    for (int32_t x = Left; x < Right; ++x) {
        if (x == vectorFirst && vectorLast > vectorFirst) {
            x = vectorLast - 1;
            continue;
        }
        const Byte c = S[x];
        const TWeightChoice choice = Policy(c, Tone[x]);
        const int32_t lo = std::max(Left, x - K.Half), hi = std::min(Right - 1, x + K.Half);
        int64_t num = 0, den = 0;
        for (int32_t q = lo; q <= hi; ++q) {
            const Byte v = (!M || M[q]) ? S[q] : c;
            const int64_t w = K.Weights[size_t(std::abs(q - x))] * (*choice.Table)[v];
            num += v * w;
            den += w;
        }
        Out[x - Left] = den > 0 ? Byte(RoundDiv(num, den)) : choice.Fallback;
    }
}

// Sixteen columns from X0 of the vertical pass at row Y (band row R), into Out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
VISTREL_TARGET_AVX512 void WeightedColumnsAvx512(const TPassInputs& In, const TKernel& K,
                                                 const TLaneWeights& L, int32_t Y, int32_t X0,
                                                 const Byte* Centre, Byte* Out)
{
    const TBand band = In.Band;
    const int32_t r = Y - band.Top;
    const ptrdiff_t stride = band.Width();
    const __m512i centre = Bytes16(Centre), tone = Bytes16(In.Source.Row(Y) + X0);
    const __mmask16 plain = PlainLanes(L, tone);
    __m512i num = _mm512_setzero_si512(), den = _mm512_setzero_si512();
    for (int32_t s = -std::min(K.Half, r); s <= std::min(K.Half, band.Height() - 1 - r); ++s)
        WeighTap(L, Bytes16(Centre + ptrdiff_t(s) * stride), centre,
                 In.Mask ? In.Mask.Row(Y + s) + X0 : nullptr, plain, K.Weights[size_t(std::abs(s))], num,
                 den);
    __m512i result = WeightedResult(num, den, L.Tone ? tone : centre);
    if (In.Mask)
        result = _mm512_mask_blend_epi32(
            _mm512_cmpeq_epi32_mask(Bytes16(In.Mask.Row(Y) + X0), _mm512_setzero_si512()), result, tone);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), _mm512_cvtepi32_epi8(result));
}
#pragma GCC diagnostic pop

template <class TPolicy>
void WeightedColumns(TChannel& Self, TPassInputs& In, const TKernel& K, const TPolicy& Policy, int32_t Y,
                     const TLaneWeights* Lanes = nullptr)
{
    const TBand band = In.Band;
    const int32_t r = Y - band.Top;
    const Byte* source = In.Source.Row(Y);
    const Byte* mask = In.Mask ? In.Mask.Row(Y) : nullptr;
    int64_t num[Chunk], den[Chunk];
    TWeightChoice choice[Chunk];
    int32_t x0 = band.Left;
    if (Lanes && VectorLevel() >= TVectorLevel::Avx512)
        for (; x0 + 16 <= band.Right; x0 += 16)
            WeightedColumnsAvx512(In, K, *Lanes, Y, x0, In.BufferRow(Y) + (x0 - band.Left), Self.Row(Y) + x0);
    for (; x0 < band.Right; x0 += Chunk) {
        const int32_t n = std::min(Chunk, band.Right - x0);
        const Byte* centre = In.BufferRow(Y) + (x0 - band.Left);
        for (int32_t j = 0; j < n; ++j) {
            choice[j] = Policy(centre[j], source[x0 + j]);
            num[j] = den[j] = 0;
        }
        for (int32_t s = -std::min(K.Half, r); s <= std::min(K.Half, band.Height() - 1 - r); ++s) {
            const Byte* row = centre + ptrdiff_t(s) * band.Width();
            const Byte* m = In.Mask ? In.Mask.Row(Y + s) + x0 : nullptr;
            const int64_t k = K.Weights[size_t(std::abs(s))];
            for (int32_t j = 0; j < n; ++j) {
                const Byte v = (!m || m[j]) ? row[j] : centre[j];
                const int64_t w = k * (*choice[j].Table)[v];
                num[j] += v * w;
                den[j] += w;
            }
        }
        Byte* out = Self.Row(Y) + x0;
        for (int32_t j = 0; j < n; ++j) {
            if (mask && !mask[x0 + j])
                out[j] = source[x0 + j];
            else
                out[j] = den[j] > 0 ? Byte(RoundDiv(num[j], den[j])) : choice[j].Fallback;
        }
    }
}

template <class TPolicy>
void RunWeightedBlur(TChannel& Self, const TChannel& Source, const TChannel* Mask, const TRect& Rect,
                     const TKernel& K, const TPolicy& Policy)
{
    const TRectView source(Self, &Source);
    const TRectView mask(Self, Mask, Mask == &Self);
    TPassInputs in{source, mask, ClipToPlane(Self, Rect), {}};
    CopySourceOutsideBand(Self, Source, source, in.Band);
    if (in.Band.Empty())
        return;
    in.Buffer.resize(size_t(in.Band.Width()) * size_t(in.Band.Height()));
    const std::optional<TLaneWeights> lanes = LaneWeights(Policy, K);
    const TLaneWeights* vector = lanes ? &*lanes : nullptr;
    ParallelRows(in.Band.Top, in.Band.Bottom, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            WeightedRow(source.Row(y), mask ? mask.Row(y) : nullptr, source.Row(y), K, Policy, in.Band.Left,
                        in.Band.Right, in.BufferRow(y), vector);
    });
    ProgressSteps(in.Band.Height());
    ParallelRows(in.Band.Top, in.Band.Bottom, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            WeightedColumns(Self, in, K, Policy, y, vector);
    });
    ProgressSteps(in.Band.Width());
}

// Strengths far outside 0..100 only scale the table further; the bound keeps its products in range.
constexpr int32_t MaxStrength = 10000;

// Brightness weights; a negative weight (Strength below 0) counts as none.
TWeightTable BrightnessTable(int32_t Strength)
{
    const long double b = 1.0L - std::clamp(Strength, -MaxStrength, MaxStrength) / 100.0L;
    const long double c = std::nearbyint(255.0L - 255.0L * b);
    TWeightTable table{};
    for (int32_t v = 0; v < 256; ++v)
        table[size_t(v)] = std::max<int64_t>(0, int64_t(v * b + c));
    return table;
}

// Rises from 0 to full weight over 0..Low, stays full up to High, falls to 0 at 255.
TWeightTable ToneTable(Byte Low, Byte High)
{
    TWeightTable table{};
    if (Low > 0) {
        for (int32_t i = 0; i <= Low; ++i)
            table[size_t(i)] = int64_t(std::nearbyint(256.0L * i / Low));
    } else {
        table[0] = 256;
    }
    for (int32_t i = Low; i <= High; ++i)
        table[size_t(i)] = 256;
    if (High == 255) {
        table[255] = 256;
    } else {
        for (int32_t i = High; i <= 255; ++i)
            table[size_t(i)] = int64_t(std::nearbyint(256.0L * (i - 255) / (High - 255)));
    }
    return table;
}

// The one-tap kernel of a blur that leaves every value as it is.
TKernel IdentityKernel()
{
    return TKernel{{1}, 0, 1};
}

TKernel KernelAtLeastHalf(double Sigma)
{
    TKernel kernel;
    BuildKernel(Sigma < 0.5 ? 0.5 : Sigma, kernel);
    return kernel;
}

} // namespace

void TChannel::GaussianKernel(dIntArray& Kernel, int32_t& Size, double Sigma)
{
    if (!(std::fabs(Sigma) <= MaxSigma))
        throw EVistrelError("GaussianKernel: Sigma out of range");
    Size = 2 * int32_t(std::nearbyint(3.0L * Sigma)) + 1;
    const int32_t half = Size / 2;
    if (half < 1)
        return;
    std::vector<long double> w(static_cast<size_t>(Size));
    const long double sigma = Sigma;
    w[size_t(half)] = 1;
    for (int32_t i = 1; i <= half; ++i)
        w[size_t(half - i)] = w[size_t(half + i)] = std::exp(-(long double)(i)*i / (2 * sigma * sigma));
    long double scale = 1 / w[size_t(2 * half)];
    if (!(scale <= 2147483647.0L))
        scale = 2147483647.0L;
    Kernel.assign(size_t(Size), 0);
    for (int32_t i = 0; i < Size; ++i)
        Kernel[size_t(i)] = int32_t(std::nearbyint(w[size_t(i)] * scale));
}

void TChannel::GaussianBlur(const TChannel& Source, const TChannel* Mask, double Sigma, const TRect& Rect)
{
    if (Sigma == 0) {
        CopyMasked(Source, Mask);
        return;
    }
    TKernel kernel;
    if (!BuildKernel(Sigma, kernel))
        return;
    RunPlainBlur(*this, Source, Mask, Rect, kernel, false, [](const TRectView&) { return TBlurWrite{}; });
}

void TChannel::HighPass(const TChannel& Source, const TChannel* Mask, double Sigma, const TRect& Rect)
{
    if (Sigma == 0) {
        CopyMasked(Source, Mask);
        return;
    }
    TKernel kernel;
    if (!BuildKernel(Sigma, kernel))
        kernel = IdentityKernel();
    RunPlainBlur(*this, Source, Mask, Rect, kernel, false, [](const TRectView&) { return THighPassWrite{}; });
}

namespace
{

// The fewest rows in one share of a plane's fused passes: below that the kernel's reach above and below
// is most of the share's horizontal work.
constexpr int32_t SegmentRowsAtLeast = 64;

template <class TAcc>
void HighPassPlanesFused(const std::array<TChannel*, 3>& Out, std::array<TPassInputs, 3>& In,
                         const TKernel& K)
{
    const TPairedKernel paired(K);
    const TBand band = In[0].Band;
    // Each share computes the horizontal rows of the kernel's reach above and below it again: shares of
    // one plane's rows, a few per thread, are taller than shares of all three planes' rows would be.
    const int32_t planes = int32_t(Out.size());
    const int32_t segments =
        std::clamp(4 * UsableCores() / planes, 1, std::max(1, band.Height() / SegmentRowsAtLeast));
    ParallelItems(0, planes * segments, [&](int32_t First, int32_t Last) {
        thread_local std::vector<Byte> rows;
        for (int32_t item = First; item < Last; ++item) {
            const size_t p = size_t(item % planes);
            const int32_t segment = item / planes;
            const int32_t y0 = band.Top + int32_t(int64_t(band.Height()) * segment / segments);
            const int32_t y1 = band.Top + int32_t(int64_t(band.Height()) * (segment + 1) / segments);
            FusedRows<TAcc>(*Out[p], In[p], K, paired, THighPassWrite{}, y0, y1, rows);
        }
    });
}

} // namespace

void TChannel::HighPassPlanes(const std::array<TChannel*, 3>& Out,
                              const std::array<const TChannel*, 3>& Sources, const TChannel* Mask,
                              double Sigma, const TRect& Rect)
{
    // The three planes of one layer share each sharing out of the rows: one after another, each plane's
    // end waited for its slowest share. Planes that are not alike, or that read what they write, go
    // one by one.
    bool alike = Sigma != 0;
    for (size_t p = 0; p < Out.size(); ++p)
        alike = alike && Out[p]->Bounds() == Out[0]->Bounds() && Sources[p] != Out[p] && Mask != Out[p];
    if (!alike) {
        for (size_t p = 0; p < Out.size(); ++p)
            Out[p]->HighPass(*Sources[p], Mask, Sigma, Rect);
        return;
    }
    TKernel kernel;
    if (!BuildKernel(Sigma, kernel))
        kernel = IdentityKernel();
    std::vector<TRectView> views;
    views.reserve(2 * Out.size());
    for (size_t p = 0; p < Out.size(); ++p) {
        views.emplace_back(*Out[p], Sources[p]);
        views.emplace_back(*Out[p], Mask);
    }
    const TBand band = ClipToPlane(*Out[0], Rect);
    std::array<TPassInputs, 3> in{TPassInputs{views[0], views[1], band, {}},
                                  TPassInputs{views[2], views[3], band, {}},
                                  TPassInputs{views[4], views[5], band, {}}};
    for (size_t p = 0; p < Out.size(); ++p)
        CopySourceOutsideBand(*Out[p], *Sources[p], views[2 * p], band);
    if (band.Empty())
        return;
    if (Fits32(kernel))
        HighPassPlanesFused<int32_t>(Out, in, kernel);
    else
        HighPassPlanesFused<int64_t>(Out, in, kernel);
    for (size_t p = 0; p < Out.size(); ++p) {
        ProgressSteps(band.Height());
        ProgressSteps(band.Width());
    }
}

void TChannel::HighPassRelief(const TChannel& Source, const TChannel* Mask, double Sigma, const TRect& Rect)
{
    if (Sigma == 0) {
        CopyMasked(Source, Mask);
        return;
    }
    TKernel kernel;
    if (!BuildKernel(Sigma, kernel))
        kernel = IdentityKernel();
    const int32_t width = FWidth, height = FHeight;
    RunPlainBlur(*this, Source, Mask, Rect, kernel, true, [&](const TRectView& View) {
        return TReliefWrite{View, width, height};
    });
}

void TChannel::WeightedBlur(const TChannel& Source, const TChannel* Mask, double Sigma, int32_t Strength,
                            const TRect& Rect)
{
    if (Sigma == 0) {
        CopyMasked(Source, Mask);
        return;
    }
    RunWeightedBlur(*this, Source, Mask, Rect, KernelAtLeastHalf(Sigma),
                    TBrightnessWeights{BrightnessTable(Strength)});
}

void TChannel::ToneWeightedBlur(const TChannel& Source, const TChannel* Mask, double Sigma, Byte Low,
                                Byte High, const TRect& Rect)
{
    if (Sigma == 0) {
        CopyMasked(Source, Mask);
        return;
    }
    TWeightTable plain;
    plain.fill(1);
    RunWeightedBlur(*this, Source, Mask, Rect, KernelAtLeastHalf(Sigma),
                    TToneWeights{ToneTable(Low, High), plain, Low, High});
}
