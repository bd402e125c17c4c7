// The scanned picture's final geometry as one affine map, sampled once with bilinear weights, and the
// automatic levels of the preview.
#include "image/ScanOutput.h"

#include "image/Parallel.h"
#include "image/VectorDispatch.h"
#include "image/common.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{
// The Outside colour of RenderGeometry: every output pixel whose 2 x 2 block lies wholly off the
// source comes out white, and a block that straddles the edge is blended with white.
constexpr QRgb White = 0xFFFFFFFFu;

// a + (b - a) x W / 256 on the four bytes at once, two at a time in 16-bit lanes.
inline uint32_t Lerp(uint32_t A, uint32_t B, uint32_t W)
{
    // W runs 0 .. 255 (the top fraction byte), so W = 0 gives A exactly: (A x 256 + 128) >> 8. The
    // red and blue bytes stay in the low byte of their 16-bit lanes, and no lane sum passes 255 x
    // 256 + 128, so none carries into its neighbour. Example: red 0 to 255 at W = 128 gives (255 x
    // 128 + 128) >> 8 = 128.
    const uint32_t keep = 256 - W;
    const uint32_t rb = (((A & 0x00FF00FFu) * keep + (B & 0x00FF00FFu) * W + 0x00800080u) >> 8) & 0x00FF00FFu;
    // Alpha and green are shifted down into the low bytes, and masking with 0xFF00FF00 takes each
    // lane's high byte in place, which equals >> 8 followed by << 8.
    const uint32_t ag =
        (((A >> 8) & 0x00FF00FFu) * keep + ((B >> 8) & 0x00FF00FFu) * W + 0x00800080u) & 0xFF00FF00u;
    return rb | ag;
}

// Coordinates with 32 fraction bits: exact enough that stepping along a row of any length drifts by far
// less than a weight step.
constexpr double FixedOne = 4294967296.0;

double Distance(TPoint A, TPoint B)
{
    return std::hypot(double(A.X - B.X), double(A.Y - B.Y));
}

// Source as the resample reads it; positions are sample indices (pixel centres at whole numbers) with
// 32 fraction bits, of which the top 8 weigh.
struct TResampleSource {
    // Stride counts 32-bit words per row, not bytes.
    const uint32_t* Words;
    int64_t Width, Height;
    size_t Stride;
    uint32_t Outside;

    // The unsigned casts send negative X or Y far above Width or Height, so one comparison per
    // axis rejects both sides.
    uint32_t Pixel(int64_t X, int64_t Y) const
    {
        if (uint64_t(X) >= uint64_t(Width) || uint64_t(Y) >= uint64_t(Height))
            return Outside;
        return Words[size_t(Y) * Stride + size_t(X)];
    }

    // The shifts floor toward minus infinity, so Fx = -0.5 (fixed) gives x0 = -1 and weight 128.
    // Only bits 24 .. 31 of the fraction weigh, which gives 256 weight steps.
    uint32_t Sample(int64_t Fx, int64_t Fy) const
    {
        const int64_t x0 = Fx >> 32, y0 = Fy >> 32;
        const uint32_t wx = uint32_t(Fx >> 24) & 0xFF, wy = uint32_t(Fy >> 24) & 0xFF;
        // Fast path: x0 in 0 .. Width - 2, so x0 + 1 is still a column. The same holds for rows.
        // One-pixel-wide sources never take it.
        if (uint64_t(x0) < uint64_t(Width - 1) && uint64_t(y0) < uint64_t(Height - 1)) {
            const uint32_t* r0 = Words + size_t(y0) * Stride + size_t(x0);
            const uint32_t* r1 = r0 + Stride;
            return Lerp(Lerp(r0[0], r0[1], wx), Lerp(r1[0], r1[1], wx), wy);
        }
        // All four samples off the source: the blend of Outside with itself is Outside.
        if (x0 < -1 || y0 < -1 || x0 >= Width || y0 >= Height)
            return Outside;
        // Edge blocks read each corner through Pixel, so the corners off the source count as
        // Outside. Example: x0 = -1 and wx = 128 give half Outside and half column 0.
        return Lerp(Lerp(Pixel(x0, y0), Pixel(x0 + 1, y0), wx),
                    Lerp(Pixel(x0, y0 + 1), Pixel(x0 + 1, y0 + 1), wx), wy);
    }

    // The condition of Sample's fast path. ResampleSpan uses it to decide whether a vector run may
    // start at a pixel.
    bool Interior(int64_t Fx, int64_t Fy) const
    {
        return uint64_t(Fx >> 32) < uint64_t(Width - 1) && uint64_t(Fy >> 32) < uint64_t(Height - 1);
    }

    // The vector path gathers at 32-bit word offsets.
    bool Gatherable() const
    {
        // Both sizes of at least 2 keep Width - 2 and Height - 2 non-negative as the vector
        // bounds. The limit keeps every gather index y0 x Stride + x0 within int32, even from the
        // base one row down.
        return Width >= 2 && Height >= 2 && int64_t(Stride) * (Height + 1) < INT32_MAX;
    }
};

// Words a0..a3 b0..b3 of each 128-bit lane blended as (a (256 - w) + b w + 128) >> 8 into its low four
// words, Weights holding 256 - w four times and then w four times: the rounding of Lerp, since no sum
// passes 255 x 256 + 128.
VISTREL_TARGET_AVX2 inline __m256i BlendHalves(__m256i Words, __m256i Weights)
{
    // Each lane's low four words become a x (256 - w) and its high four b x w. The byte shift
    // lines them up, so only the low four words of each lane are meaningful, and callers keep only
    // those.
    const __m256i p = _mm256_mullo_epi16(Words, Weights);
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(p, _mm256_bsrli_epi128(p, 8)), _mm256_set1_epi16(128)), 8);
}

// The weights of four positions (one per 64-bit lane) as BlendHalves takes them: Low for the first
// position of each 128-bit lane, High for the second.
VISTREL_TARGET_AVX2 inline void SpreadWeights(__m256i F, __m256i& Low, __m256i& High)
{
    // Bits 24 .. 31 of each position are its weight w. Word 0 of each 64-bit lane then holds w and
    // word 1 holds 256 - w.
    const __m256i w = _mm256_and_si256(_mm256_srli_epi64(F, 24), _mm256_set1_epi64x(0xFF));
    const __m256i both =
        _mm256_or_si256(w, _mm256_slli_epi64(_mm256_sub_epi64(_mm256_set1_epi64x(256), w), 16));
    // Bytes 0 .. 7 of each 128-bit lane belong to its first position. The shuffle repeats 256 - w
    // four times and then w four times, as BlendHalves expects; High does the same from bytes 8 ..
    // 15.
    Low = _mm256_shuffle_epi8(both, _mm256_setr_epi8(2, 3, 2, 3, 2, 3, 2, 3, 0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2,
                                                     3, 2, 3, 2, 3, 0, 1, 0, 1, 0, 1, 0, 1));
    High =
        _mm256_shuffle_epi8(both, _mm256_setr_epi8(10, 11, 10, 11, 10, 11, 10, 11, 8, 9, 8, 9, 8, 9, 8, 9, 10,
                                                   11, 10, 11, 10, 11, 10, 11, 8, 9, 8, 9, 8, 9, 8, 9));
}

// The whole parts of four positions, one per 64-bit lane, as 32-bit lanes.
VISTREL_TARGET_AVX2 inline __m128i WholeParts(__m256i F)
{
    // The odd 32-bit halves are the high words of the 64-bit positions, that is Fx >> 32 cut to 32
    // bits, packed into the low 128 bits.
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(F, _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7)));
}

// Four interior pixels at positions (Fx, Fy) as 16-bit words: pixels 0 and 1 in the low lane, 2 and 3 in
// the high one.
VISTREL_TARGET_AVX2 inline __m256i FourInterior(const TResampleSource& S, __m128i Index, __m256i Fx,
                                                __m256i Fy)
{
    // One 64-bit gather fetches the two neighbouring pixels x0 and x0 + 1 of a row. The second
    // base, one stride on, fetches the same pair from row y0 + 1. Indices count 32-bit words,
    // hence scale 4.
    const auto* upper = reinterpret_cast<const long long*>(S.Words);
    const auto* lower = reinterpret_cast<const long long*>(S.Words + S.Stride);
    const __m256i top = _mm256_i32gather_epi64(upper, Index, 4),
                  bottom = _mm256_i32gather_epi64(lower, Index, 4);
    __m256i wxLow, wxHigh, wyLow, wyHigh;
    SpreadWeights(Fx, wxLow, wxHigh);
    SpreadWeights(Fy, wyLow, wyHigh);
    const __m256i zero = _mm256_setzero_si256();
    // Widening to 16-bit words places the left pixel of a pair in words 0 .. 3 and the right one
    // in 4 .. 7. This horizontal blend covers each lane's first position, and the unpackhi one
    // below covers its second.
    const __m256i t0 = BlendHalves(_mm256_unpacklo_epi8(top, zero), wxLow);
    const __m256i t1 = BlendHalves(_mm256_unpackhi_epi8(top, zero), wxHigh);
    const __m256i b0 = BlendHalves(_mm256_unpacklo_epi8(bottom, zero), wxLow);
    const __m256i b1 = BlendHalves(_mm256_unpackhi_epi8(bottom, zero), wxHigh);
    // The top and bottom horizontal results of the same positions are paired and blended
    // vertically. v0 then holds positions 0 and 2, and v1 holds 1 and 3.
    const __m256i v0 = BlendHalves(_mm256_unpacklo_epi64(t0, b0), wyLow);
    const __m256i v1 = BlendHalves(_mm256_unpacklo_epi64(t1, b1), wyHigh);
    return _mm256_unpacklo_epi64(v0, v1);
}

// Pixels First .. of a row eight at a time while all eight 2 x 2 blocks lie inside the source; Fx and Fy
// are the position of pixel First. Returns the first pixel left.
VISTREL_TARGET_AVX2 int32_t ResampleInteriorAvx2(const TResampleSource& S, int64_t Fx, int64_t Fy,
                                                 int64_t StepX, int64_t StepY, uint32_t* Out, int32_t First,
                                                 int32_t Last)
{
    // The multiplication is done unsigned so that an extreme step wraps instead of overflowing a
    // signed value.
    const auto times = [](int64_t Step, uint64_t N) { return int64_t(uint64_t(Step) * N); };
    // fx covers pixels x .. x + 3 and fx2 covers x + 4 .. x + 7. Each round advances both by eight
    // steps.
    const __m256i offsetX = _mm256_setr_epi64x(0, StepX, times(StepX, 2), times(StepX, 3));
    const __m256i offsetY = _mm256_setr_epi64x(0, StepY, times(StepY, 2), times(StepY, 3));
    const __m256i fourX = _mm256_set1_epi64x(times(StepX, 4)), fourY = _mm256_set1_epi64x(times(StepY, 4));
    const __m128i stride = _mm_set1_epi32(int32_t(S.Stride));
    // Whole parts up to Width - 2 and Height - 2 keep the right and lower neighbours inside the
    // source.
    const __m128i lastX = _mm_set1_epi32(int32_t(S.Width - 2)), lastY = _mm_set1_epi32(int32_t(S.Height - 2));
    __m256i fx = _mm256_add_epi64(_mm256_set1_epi64x(Fx), offsetX);
    __m256i fy = _mm256_add_epi64(_mm256_set1_epi64x(Fy), offsetY);
    int32_t x = First;
    for (; x + 8 <= Last; x += 8) {
        const __m256i fx2 = _mm256_add_epi64(fx, fourX), fy2 = _mm256_add_epi64(fy, fourY);
        const __m128i x0 = WholeParts(fx), y0 = WholeParts(fy), x1 = WholeParts(fx2), y1 = WholeParts(fy2);
        // Whole parts in 0 .. size - 2 as unsigned numbers: below zero wraps far above.
        const __m128i inside = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(_mm_min_epu32(x0, lastX), x0),
                                                           _mm_cmpeq_epi32(_mm_min_epu32(y0, lastY), y0)),
                                             _mm_and_si128(_mm_cmpeq_epi32(_mm_min_epu32(x1, lastX), x1),
                                                           _mm_cmpeq_epi32(_mm_min_epu32(y1, lastY), y1)));
        // A single block off the interior ends the vector run. The caller then goes on pixel by
        // pixel with Sample from the returned x.
        if (_mm_movemask_epi8(inside) != 0xFFFF)
            break;
        // Word index y0 x Stride + x0. Gatherable guarantees that it fits 32 bits.
        const __m256i a = FourInterior(S, _mm_add_epi32(_mm_mullo_epi32(y0, stride), x0), fx, fy);
        const __m256i b = FourInterior(S, _mm_add_epi32(_mm_mullo_epi32(y1, stride), x1), fx2, fy2);
        // Packing a and b lane by lane gives the 64-bit pixel pairs in the order 01, 45, 23, 67.
        // The permute 0xD8 picks pairs 0, 2, 1, 3 and so restores 01 23 45 67.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + x),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
        fx = _mm256_add_epi64(fx2, fourX);
        fy = _mm256_add_epi64(fy2, fourY);
    }
    return x;
}

// (GCC 12 warns of its own 512-bit intrinsics here.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// BlendHalves, SpreadWeights and FourInterior over four 128-bit lanes: eight pixels, two to a lane.
VISTREL_TARGET_AVX512 inline __m512i BlendHalvesWide(__m512i Words, __m512i Weights)
{
    const __m512i p = _mm512_mullo_epi16(Words, Weights);
    return _mm512_srli_epi16(
        _mm512_add_epi16(_mm512_add_epi16(p, _mm512_bsrli_epi128(p, 8)), _mm512_set1_epi16(128)), 8);
}

VISTREL_TARGET_AVX512 inline void SpreadWeightsWide(__m512i F, __m512i& Low, __m512i& High)
{
    const __m512i w = _mm512_and_si512(_mm512_srli_epi64(F, 24), _mm512_set1_epi64(0xFF));
    const __m512i both =
        _mm512_or_si512(w, _mm512_slli_epi64(_mm512_sub_epi64(_mm512_set1_epi64(256), w), 16));
    Low = _mm512_shuffle_epi8(
        both, _mm512_broadcast_i32x4(_mm_setr_epi8(2, 3, 2, 3, 2, 3, 2, 3, 0, 1, 0, 1, 0, 1, 0, 1)));
    High = _mm512_shuffle_epi8(
        both, _mm512_broadcast_i32x4(_mm_setr_epi8(10, 11, 10, 11, 10, 11, 10, 11, 8, 9, 8, 9, 8, 9, 8, 9)));
}

// Lane k of the result holds the 16-bit words of positions 2k and 2k + 1. The gather here takes
// the index vector before the base, unlike the 256-bit form.
VISTREL_TARGET_AVX512 inline __m512i EightInteriorWide(const TResampleSource& S, __m256i Index, __m512i Fx,
                                                       __m512i Fy)
{
    const auto* upper = reinterpret_cast<const long long*>(S.Words);
    const auto* lower = reinterpret_cast<const long long*>(S.Words + S.Stride);
    const __m512i top = _mm512_i32gather_epi64(Index, upper, 4),
                  bottom = _mm512_i32gather_epi64(Index, lower, 4);
    __m512i wxLow, wxHigh, wyLow, wyHigh;
    SpreadWeightsWide(Fx, wxLow, wxHigh);
    SpreadWeightsWide(Fy, wyLow, wyHigh);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i t0 = BlendHalvesWide(_mm512_unpacklo_epi8(top, zero), wxLow);
    const __m512i t1 = BlendHalvesWide(_mm512_unpackhi_epi8(top, zero), wxHigh);
    const __m512i b0 = BlendHalvesWide(_mm512_unpacklo_epi8(bottom, zero), wxLow);
    const __m512i b1 = BlendHalvesWide(_mm512_unpackhi_epi8(bottom, zero), wxHigh);
    const __m512i v0 = BlendHalvesWide(_mm512_unpacklo_epi64(t0, b0), wyLow);
    const __m512i v1 = BlendHalvesWide(_mm512_unpacklo_epi64(t1, b1), wyHigh);
    return _mm512_unpacklo_epi64(v0, v1);
}

// ResampleInteriorAvx2 sixteen pixels at a time.
VISTREL_TARGET_AVX512 int32_t ResampleInteriorAvx512(const TResampleSource& S, int64_t Fx, int64_t Fy,
                                                     int64_t StepX, int64_t StepY, uint32_t* Out,
                                                     int32_t First, int32_t Last)
{
    const auto times = [](int64_t Step, uint64_t N) { return int64_t(uint64_t(Step) * N); };
    const __m512i offsetX = _mm512_setr_epi64(0, StepX, times(StepX, 2), times(StepX, 3), times(StepX, 4),
                                              times(StepX, 5), times(StepX, 6), times(StepX, 7));
    const __m512i offsetY = _mm512_setr_epi64(0, StepY, times(StepY, 2), times(StepY, 3), times(StepY, 4),
                                              times(StepY, 5), times(StepY, 6), times(StepY, 7));
    const __m512i eightX = _mm512_set1_epi64(times(StepX, 8)), eightY = _mm512_set1_epi64(times(StepY, 8));
    const __m256i stride = _mm256_set1_epi32(int32_t(S.Stride));
    const __m256i lastX = _mm256_set1_epi32(int32_t(S.Width - 2)),
                  lastY = _mm256_set1_epi32(int32_t(S.Height - 2));
    __m512i fx = _mm512_add_epi64(_mm512_set1_epi64(Fx), offsetX);
    __m512i fy = _mm512_add_epi64(_mm512_set1_epi64(Fy), offsetY);
    int32_t x = First;
    for (; x + 16 <= Last; x += 16) {
        const __m512i fx2 = _mm512_add_epi64(fx, eightX), fy2 = _mm512_add_epi64(fy, eightY);
        // The whole parts, in 0 .. size - 2 as unsigned numbers: below zero wraps far above.
        const __m256i x0 = _mm512_cvtepi64_epi32(_mm512_srai_epi64(fx, 32)),
                      y0 = _mm512_cvtepi64_epi32(_mm512_srai_epi64(fy, 32)),
                      x1 = _mm512_cvtepi64_epi32(_mm512_srai_epi64(fx2, 32)),
                      y1 = _mm512_cvtepi64_epi32(_mm512_srai_epi64(fy2, 32));
        // One mask bit per position. All eight bits are needed in all four comparisons for the
        // sixteen pixels to be interior.
        const __mmask8 inside = _mm256_cmple_epu32_mask(x0, lastX) & _mm256_cmple_epu32_mask(y0, lastY) &
                                _mm256_cmple_epu32_mask(x1, lastX) & _mm256_cmple_epu32_mask(y1, lastY);
        if (inside != 0xFF)
            break;
        const __m512i a = EightInteriorWide(S, _mm256_add_epi32(_mm256_mullo_epi32(y0, stride), x0), fx, fy);
        const __m512i b =
            EightInteriorWide(S, _mm256_add_epi32(_mm256_mullo_epi32(y1, stride), x1), fx2, fy2);
        // After the pack, 64-bit element 2k is pair k of a and element 2k + 1 is pair k of b.
        // Indices 0, 2, 4, 6, 1, 3, 5, 7 put pixels 0 .. 15 in order.
        _mm512_storeu_si512(Out + x, _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
                                                              _mm512_packus_epi16(a, b)));
        fx = _mm512_add_epi64(fx2, eightX);
        fy = _mm512_add_epi64(fy2, eightY);
    }
    return x;
}
#pragma GCC diagnostic pop

// The footprint's taps in the fixed-point steps of the row walk.
struct TFixedTaps {
    // The tap offsets along the source step per output column (U) and per output row (V), in the
    // same 32-fraction-bit fixed point as the row walk.
    std::vector<int64_t> UX, UY, VX, VY;

    explicit TFixedTaps(const TFootprintTaps& Taps)
    {
        const auto fixed = [](const std::vector<TPointF>& Points, std::vector<int64_t>& X,
                              std::vector<int64_t>& Y) {
            for (const TPointF& p : Points) {
                X.push_back(std::llround(p.X * FixedOne));
                Y.push_back(std::llround(p.Y * FixedOne));
            }
        };
        fixed(Taps.U, UX, UY);
        fixed(Taps.V, VX, VY);
    }

    // Every U tap is combined with every V tap. Each is bilinearly sampled, and the four bytes are
    // summed separately. Example: a 3 x 3 grid gives n = 9, and each byte is (sum + 4) / 9.
    uint32_t Average(const TResampleSource& S, int64_t Fx, int64_t Fy) const
    {
        uint64_t sum[4] = {};
        for (size_t j = 0; j < VX.size(); ++j)
            for (size_t i = 0; i < UX.size(); ++i) {
                // The additions are done unsigned to avoid signed overflow far off the source.
                // Sample then treats the wrapped result as an ordinary position.
                const uint32_t v = S.Sample(int64_t(uint64_t(Fx) + uint64_t(VX[j]) + uint64_t(UX[i])),
                                            int64_t(uint64_t(Fy) + uint64_t(VY[j]) + uint64_t(UY[i])));
                for (size_t c = 0; c < 4; ++c)
                    sum[c] += (v >> (8 * c)) & 0xFF;
            }
        const uint64_t n = uint64_t(UX.size()) * VX.size();
        uint32_t out = 0;
        for (size_t c = 0; c < 4; ++c)
            out |= uint32_t((sum[c] + n / 2) / n) << (8 * c);
        return out;
    }
};

} // namespace

TFootprintTaps FootprintTaps(const TAffineMap& ToSource)
{
    // Dx, Dy is how far one output pixel's side reaches in the source. Up to 2 source pixels, a
    // single tap at the centre is used. Beyond that, ceil(length) taps are placed, at most a
    // million.
    const auto spread = [](double Dx, double Dy, std::vector<TPointF>& Taps) {
        const double length = std::hypot(Dx, Dy);
        const int64_t n = length > 2 ? int64_t(std::ceil(std::min(length, 1e6))) : 1;
        Taps.reserve(size_t(n));
        for (int64_t i = 0; i < n; ++i) {
            // The taps sit at the centres of n equal parts of -1/2 .. 1/2. Example: a length of
            // 3.2 gives n = 4 and t = -3/8, -1/8, 1/8, 3/8.
            const double t = (2.0 * double(i) + 1 - double(n)) / (2.0 * double(n));
            Taps.push_back({t * Dx, t * Dy});
        }
    };
    TFootprintTaps taps;
    // A and D move the source position per output column, and B and E move it per output row.
    spread(ToSource.A, ToSource.D, taps.U);
    spread(ToSource.B, ToSource.E, taps.V);
    return taps;
}

TRowWalk RowWalk(const TAffineMap& ToSource, int32_t Row)
{
    // The centre of the row's first pixel, less half a pixel: sample indices are pixel centres.
    const TPointF start = ToSource.Map({0.5, Row + 0.5});
    // Example: with the identity map and Row 3, the start is (0.5, 3.5), which becomes sample
    // index (0, 3) and in fixed point (0, 3 x 2^32).
    return {std::llround((start.X - 0.5) * FixedOne), std::llround((start.Y - 0.5) * FixedOne),
            std::llround(ToSource.A * FixedOne), std::llround(ToSource.D * FixedOne)};
}

void ResampleRow(const uint32_t* Source, int32_t SourceWidth, int32_t SourceHeight, size_t Stride,
                 uint32_t Outside, const TAffineMap& ToSource, int32_t Row, uint32_t* Out, int32_t Width)
{
    // The footprint depends only on the map, so one is computed per call. Rows of a call without
    // averaging all take the bilinear span path.
    const TFootprintTaps footprint = FootprintTaps(ToSource);
    if (!footprint.Averaging()) {
        ResampleSpan(Source, SourceWidth, SourceHeight, Stride, Outside, ToSource, Row, Out, 0, Width);
        return;
    }
    const TResampleSource source{Source, SourceWidth, SourceHeight, Stride, Outside};
    const TRowWalk walk = RowWalk(ToSource, Row);
    const TFixedTaps taps(footprint);
    // The averaging path is scalar, one footprint average per output pixel.
    for (int32_t x = 0; x < Width; ++x)
        Out[x] = taps.Average(source, walk.X(x), walk.Y(x));
}

void ResampleSpan(const uint32_t* Source, int32_t SourceWidth, int32_t SourceHeight, size_t Stride,
                  uint32_t Outside, const TAffineMap& ToSource, int32_t Row, uint32_t* Out, int32_t First,
                  int32_t Last)
{
    const TResampleSource source{Source, SourceWidth, SourceHeight, Stride, Outside};
    const TRowWalk walk = RowWalk(ToSource, Row);
    // The vector paths need AVX2 at least, and a source small enough for 32-bit gather indices.
    const bool vector = VectorLevel() >= TVectorLevel::Avx2 && source.Gatherable();
    const bool wide = vector && VectorLevel() >= TVectorLevel::Avx512;
    for (int32_t x = First; x < Last;) {
        const int64_t fx = walk.X(x), fy = walk.Y(x);
        // A vector run only starts where the current pixel's block is interior.
        if (vector && source.Interior(fx, fy)) {
            int32_t done = x;
            // The AVX-512 path takes sixteen pixels at a time. The AVX2 path then continues from
            // wherever it stopped, in eights, with positions recomputed from the walk.
            if (wide)
                done = ResampleInteriorAvx512(source, fx, fy, walk.StepX, walk.StepY, Out, x, Last);
            done = ResampleInteriorAvx2(source, walk.X(done), walk.Y(done), walk.StepX, walk.StepY, Out, done,
                                        Last);
            // Neither path moved when fewer than eight pixels remain or a block among the next
            // eight leaves the source. One pixel then goes through Sample and the vector paths are
            // tried again at the next one.
            if (done > x) {
                x = done;
                continue;
            }
        }
        Out[x++] = source.Sample(fx, fy);
    }
}

TAffineMap TAffineMap::After(const TAffineMap& First) const
{
    // The composition "this after First": a point is mapped by First and then by this. The
    // translation is First's translation carried through this, plus this map's own.
    return {A * First.A + B * First.D, A * First.B + B * First.E, A * First.C + B * First.F + C,
            D * First.A + E * First.D, D * First.B + E * First.E, D * First.C + E * First.F + F};
}

TAffineMap TAffineMap::Inverse() const
{
    const double det = A * E - B * D;
    // A zero or non-finite determinant means the map collapses the picture, so no inverse is
    // taken.
    if (det == 0 || !std::isfinite(det))
        throw EVistrelError("The picture's geometry has no size.");
    // This is the inverse of the 2 x 2 part. The new translation sends the old translation (C, F)
    // back to the origin.
    const double a = E / det, b = -B / det, d = -D / det, e = A / det;
    return {a, b, -(a * C + b * F), d, e, -(d * C + e * F)};
}

TPictureGeometry MirroredAndTurned(const TPictureGeometry& Picture, bool Mirror, int32_t Turns)
{
    TPictureGeometry result = Picture;
    const double w = Picture.Width, h = Picture.Height;
    // The mirror sends x to w - x and is applied before the turn.
    if (Mirror)
        result.Map = TAffineMap{-1, 0, w, 0, 1, 0}.After(result.Map);
    // Negative turns are normalised: -1 becomes 3, a clockwise quarter turn. The turn formulas use
    // the size before the width and height are swapped.
    switch (((Turns % 4) + 4) % 4) {
    case 1: // counter-clockwise: (x, y) -> (y, W - x)
        result.Map = TAffineMap{0, 1, 0, -1, 0, w}.After(result.Map);
        std::swap(result.Width, result.Height);
        break;
    case 2:
        result.Map = TAffineMap{-1, 0, w, 0, -1, h}.After(result.Map);
        break;
    case 3: // clockwise: (x, y) -> (H - y, x)
        result.Map = TAffineMap{0, -1, h, 1, 0, 0}.After(result.Map);
        std::swap(result.Width, result.Height);
        break;
    default:
        break;
    }
    return result;
}

TPictureGeometry CroppedByFrame(const TPictureGeometry& Picture, const std::array<TPoint, 4>& Corners,
                                bool KeepWidthSide, double AspectWidth, double AspectHeight)
{
    // The frame's centre is the middle of the four corners' bounding box.
    const auto [minX, maxX] = std::minmax({Corners[0].X, Corners[1].X, Corners[2].X, Corners[3].X});
    const auto [minY, maxY] = std::minmax({Corners[0].Y, Corners[1].Y, Corners[2].Y, Corners[3].Y});
    const double cx = (double(minX) + maxX) / 2, cy = (double(minY) + maxY) / 2;
    const TPoint& p0 = Corners[0];
    const TPoint& p2 = Corners[2];
    // The side p0 to p2 is oriented to point rightward, so its angle stays within -90 .. 90
    // degrees.
    const double dx = p0.X < p2.X ? p2.X - p0.X : p0.X - p2.X;
    const double dy = p0.X < p2.X ? p2.Y - p0.Y : p0.Y - p2.Y;
    double angle = std::atan2(dy, dx) * 180 / std::numbers::pi;
    const double side02 = Distance(p0, p2), side01 = Distance(p0, Corners[1]);
    int32_t width, height;
    // Side p0 to p2 becomes the width. Its height follows from the aspect when one is given, or
    // else from side p0 to p1.
    if (KeepWidthSide) {
        width = Round(side02);
        height = AspectWidth > 0 ? Round(width * AspectHeight / AspectWidth) : Round(side01);
    } else if (angle > 45 || angle < -45) {
        width = Round(side01);
        height = Round(side02);
        angle += angle > 45 ? -90 : 90;
    } else {
        width = Round(side02);
        height = Round(side01);
    }
    // Turning the picture counter-clockwise on the screen (y down) by the angle lays the width side
    // level; the frame's centre becomes the middle of the result.
    const double rad = angle * std::numbers::pi / 180, cs = std::cos(rad), sn = std::sin(rad);
    // Checked: the map sends (cx, cy) to exactly (width / 2, height / 2).
    const TAffineMap crop{cs,  sn, -(cs * cx + sn * cy) + width / 2.0,
                          -sn, cs, -(-sn * cx + cs * cy) + height / 2.0};
    return {std::max(width, 0), std::max(height, 0), crop.After(Picture.Map)};
}

TPictureGeometry ScaledTo(const TPictureGeometry& Picture, int32_t Width, int32_t Height)
{
    // An empty picture gives no ratio, so only the size changes and the map is kept.
    if (Picture.Width <= 0 || Picture.Height <= 0)
        return {Width, Height, Picture.Map};
    // Each axis is stretched on its own, so the aspect may change.
    const TAffineMap scale{double(Width) / Picture.Width, 0, 0, 0, double(Height) / Picture.Height, 0};
    return {Width, Height, scale.After(Picture.Map)};
}

QImage RenderGeometry(const QImage& Source, const TPictureGeometry& Geometry)
{
    // An empty geometry or a null source yields a null image rather than an error.
    if (Geometry.Width <= 0 || Geometry.Height <= 0 || Source.isNull())
        return {};
    // In Format_RGB32, every pixel is one 32-bit word, which is the layout the resample reads.
    const QImage source =
        Source.format() == QImage::Format_RGB32 ? Source : Source.convertToFormat(QImage::Format_RGB32);
    QImage target(Geometry.Width, Geometry.Height, QImage::Format_RGB32);
    if (target.isNull())
        throw EOutOfMemoryError("Not enough memory for a picture of " + std::to_string(Geometry.Width) +
                                " x " + std::to_string(Geometry.Height) + " pixels.");
    // Geometry.Map takes source points to output points. Its inverse lets each output pixel fetch
    // its own source position.
    const TAffineMap toSource = Geometry.Map.Inverse();
    const auto* bits = reinterpret_cast<const uint32_t*>(source.constBits());
    const size_t stride = size_t(source.bytesPerLine()) / sizeof(uint32_t);
    // Each row only writes its own scan line and only reads the source, so the row ranges run in
    // parallel without sharing any state.
    ParallelRows(0, Geometry.Height, [&](int32_t First, int32_t Last) {
        for (int32_t row = First; row < Last; ++row)
            ResampleRow(bits, source.width(), source.height(), stride, White, toSource, row,
                        reinterpret_cast<uint32_t*>(target.scanLine(row)), Geometry.Width);
    });
    return target;
}

// Low is not set here, so it keeps whatever TAutoLevels starts it with when the picture is null.
TAutoLevels FindAutoLevels(const QImage& Picture)
{
    TAutoLevels levels;
    levels.High = {255, 255, 255};
    if (Picture.isNull())
        return levels;
    const QImage picture =
        Picture.format() == QImage::Format_RGB32 ? Picture : Picture.convertToFormat(QImage::Format_RGB32);
    std::array<std::array<int64_t, 256>, 3> histogram{};
    for (int32_t y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int32_t x = 0; x < picture.width(); ++x) {
            ++histogram[0][qRed(row[x])];
            ++histogram[1][qGreen(row[x])];
            ++histogram[2][qBlue(row[x])];
        }
    }
    // The threshold is 0.05 % of the pixels. Example: 1000 x 1000 pixels give t = 500.
    const int64_t t = int64_t(double(picture.width()) * picture.height() * 0.0005);
    for (size_t c = 0; c < 3; ++c) {
        const auto& bins = histogram[c];
        int32_t level = 1;
        int64_t sum = 0;
        // The walk rises from level 1 while the current bin holds fewer than t pixels and the bins
        // passed hold fewer than 4t. Bin 0 is never counted. Example with t = 500: bins 1 .. 9 of
        // 100 each and bin 10 of 600 stop the walk at 10, so Low = 9.
        while (level < 254 && bins[size_t(level)] < t && sum < 4 * t) {
            ++level;
            sum += bins[size_t(level)];
        }
        levels.Low[c] = uint8_t(level - 1);
        level = 254;
        sum = 0;
        // This is the mirror image from level 254 downward. Bin 255 is ignored, and High ends one
        // above the stopping level.
        while (level > 1 && bins[size_t(level)] < t && sum < 4 * t) {
            --level;
            sum += bins[size_t(level)];
        }
        levels.High[c] = uint8_t(level + 1);
    }
    return levels;
}

void ApplyAutoLevels(QImage& Picture, const TAutoLevels& Levels)
{
    if (Picture.isNull())
        return;
    if (Picture.format() != QImage::Format_RGB32)
        Picture = Picture.convertToFormat(QImage::Format_RGB32);
    std::array<std::array<uint8_t, 256>, 3> table{};
    for (size_t c = 0; c < 3; ++c)
        for (int32_t v = 0; v < 256; ++v) {
            // Low maps to 0 and High to 255, clamped in between. Example: with Low 9 and High 246,
            // v = 128 gives 119 x 255 / 237, which rounds to 128. Equal or reversed levels leave
            // the channel unchanged.
            const int32_t low = Levels.Low[c], high = Levels.High[c];
            table[c][size_t(v)] =
                low < high ? uint8_t(ClampByte(Round(double(v - low) * 255 / (high - low)))) : uint8_t(v);
        }
    for (int32_t y = 0; y < Picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(Picture.scanLine(y));
        for (int32_t x = 0; x < Picture.width(); ++x)
            row[x] = qRgb(table[0][size_t(qRed(row[x]))], table[1][size_t(qGreen(row[x]))],
                          table[2][size_t(qBlue(row[x]))]);
    }
}
