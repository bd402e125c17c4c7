// The vector paths keep the scalar rule's operations one for one: the luma in Double rounded once to
// Single, every other step in Single in the same order without fused multiply-adds, rounding halves to
// even, and a value beyond the integer range converting to the integer indefinite as the scalar cast
// does (ClampByte then makes it 0).
#include "image/LumaKeepRow.h"

#include "image/VectorDispatch.h"
#include "image/common.h"

namespace
{

// The scalar rule, which also finishes the pixels left after the vector blocks. It reads the
// colour and the luma before it stores, so Out may be any of the input planes.
void KeepOne(const TLumaKeepRow& P, int32_t X)
{
    Byte r = P.R[X], g = P.G[X], b = P.B[X];
    // A Byte times a double literal makes this luma a Double. The vector paths reproduce that
    // precision with their Double lanes.
    SetLumaKeepChroma(r, g, b, 0.299 * P.LumaR[X] + 0.587 * P.LumaG[X] + 0.114 * P.LumaB[X]);
    P.OutR[X] = r;
    P.OutG[X] = g;
    P.OutB[X] = b;
}

// ---- AVX-512: sixteen pixels --------------------------------------------------------------------

// GCC 12's AVX-512 conversions start from an undefined register, which its flow analysis takes for
// an uninitialised read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

VISTREL_TARGET_AVX512 VISTREL_INLINE __m512i Words512(const Byte* At)
{
    // Sixteen bytes from At, zero-extended to sixteen 32-bit lanes.
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(At)));
}

VISTREL_TARGET_AVX512 VISTREL_INLINE __m256 Luma8Of512(__m256i R, __m256i G, __m256i B)
{
    // Each half of a sixteen-pixel block is worked as eight Double lanes and summed as (R + G) +
    // B, like the scalar expression, then rounded once to Single.
    const __m512d r = _mm512_mul_pd(_mm512_set1_pd(0.299), _mm512_cvtepi32_pd(R));
    const __m512d g = _mm512_mul_pd(_mm512_set1_pd(0.587), _mm512_cvtepi32_pd(G));
    const __m512d b = _mm512_mul_pd(_mm512_set1_pd(0.114), _mm512_cvtepi32_pd(B));
    return _mm512_cvtpd_ps(_mm512_add_pd(_mm512_add_pd(r, g), b));
}

VISTREL_TARGET_AVX512 VISTREL_INLINE __m512 Times512(float K, __m512 V)
{
    return _mm512_mul_ps(_mm512_set1_ps(K), V);
}

// Works whole blocks of sixteen from X while they fit before Last, and returns the first pixel it
// did not reach so the narrower paths can finish the row.
VISTREL_TARGET_AVX512 int32_t KeepRow512(const TLumaKeepRow& P, int32_t X, int32_t Last)
{
    const __m512 zero = _mm512_setzero_ps(), top = _mm512_set1_ps(255.0f), one = _mm512_set1_ps(1.0f);
    for (; X + 16 <= Last; X += 16) {
        const __m128i writeBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P.Write + X));
        // One bit per pixel whose Write byte is nonzero; a block with no bits set is skipped
        // without loading or storing anything.
        const __mmask16 write = _mm_test_epi8_mask(writeBytes, writeBytes);
        if (!write)
            continue;
        const __m512i lr = Words512(P.LumaR + X), lg = Words512(P.LumaG + X), lb = Words512(P.LumaB + X);
        const __m256 lumaLow =
            Luma8Of512(_mm512_castsi512_si256(lr), _mm512_castsi512_si256(lg), _mm512_castsi512_si256(lb));
        const __m256 lumaHigh = Luma8Of512(_mm512_extracti64x4_epi64(lr, 1), _mm512_extracti64x4_epi64(lg, 1),
                                           _mm512_extracti64x4_epi64(lb, 1));
        // The two halves' luma, put back together in pixel order.
        const __m512 target = _mm512_insertf32x8(_mm512_castps256_ps512(lumaLow), lumaHigh, 1);
        const __m512 r = _mm512_cvtepi32_ps(Words512(P.R + X)), g = _mm512_cvtepi32_ps(Words512(P.G + X)),
                     b = _mm512_cvtepi32_ps(Words512(P.B + X));
        const __m512 y0 =
            _mm512_add_ps(_mm512_add_ps(Times512(0.299f, r), Times512(0.587f, g)), Times512(0.114f, b));
        // Shifting all three channels by the same delta moves the colour to the target luma, which
        // may push a channel below 0 or above 255.
        const __m512 delta = _mm512_sub_ps(target, y0);
        __m512 c[3] = {_mm512_add_ps(r, delta), _mm512_add_ps(g, delta), _mm512_add_ps(b, delta)};
        __mmask16 above = 0, below = 0;
        for (const __m512& v : c) {
            above |= _mm512_cmp_ps_mask(v, top, _CMP_GT_OQ);
            below |= _mm512_cmp_ps_mask(v, zero, _CMP_LT_OQ);
        }
        // A pixel with one channel above 255 and another below 0 is handled as above only.
        below &= __mmask16(~above);
        // Only written pixels that left the range have their chroma pulled in; every other lane
        // keeps c as it is.
        const __mmask16 scaled = __mmask16((above | below) & write);
        if (scaled) {
            const __m512 I = _mm512_sub_ps(_mm512_sub_ps(Times512(0.596f, c[0]), Times512(0.274f, c[1])),
                                           Times512(0.322f, c[2]));
            const __m512 Q = _mm512_add_ps(_mm512_sub_ps(Times512(0.211f, c[0]), Times512(0.523f, c[1])),
                                           Times512(0.312f, c[2]));
            const __m512 chroma[3] = {_mm512_add_ps(Times512(0.956f, I), Times512(0.621f, Q)),
                                      _mm512_sub_ps(Times512(-0.273f, I), Times512(0.647f, Q)),
                                      _mm512_add_ps(Times512(-1.104f, I), Times512(1.701f, Q))};
            // The bound each out-of-range pixel is pulled to: 255 when above, 0 when below.
            const __m512 limit = _mm512_mask_blend_ps(above, zero, top);
            // k starts at 255 and only ever shrinks toward the smallest candidate factor.
            __m512 k = top;
            for (int i = 0; i < 3; ++i) {
                const __mmask16 outside = __mmask16((_mm512_cmp_ps_mask(c[i], top, _CMP_GT_OQ) & above) |
                                                    (_mm512_cmp_ps_mask(c[i], zero, _CMP_LT_OQ) & below));
                // A channel offers a candidate only if it lies past the chosen bound and its
                // chroma is not 0, so a division by zero is never used.
                const __mmask16 valid = outside & _mm512_cmp_ps_mask(chroma[i], zero, _CMP_NEQ_UQ);
                // v - 1 is the fraction of this channel's chroma to add so that it lands exactly
                // on the limit. For example, c = 270 with chroma 60 gives (255 - 270) / 60 =
                // -0.25, and 270 + 60 * -0.25 = 255.
                const __m512 v = _mm512_add_ps(_mm512_div_ps(_mm512_sub_ps(limit, c[i]), chroma[i]), one);
                // std::min(k, v): v only where it is smaller.
                k = _mm512_mask_min_ps(k, valid, v, k);
            }
            // The smallest factor, less 1, is applied to all three channels. The channel that gave
            // it lands on the bound, and the others move by the same share of their own chroma.
            const __m512 stretch = _mm512_sub_ps(k, one);
            for (int i = 0; i < 3; ++i)
                c[i] = _mm512_mask_add_ps(c[i], scaled, c[i], _mm512_mul_ps(chroma[i], stretch));
        }
        Byte* out[3] = {P.OutR, P.OutG, P.OutB};
        for (int i = 0; i < 3; ++i) {
            // The max with 0 and the min with 255 bring the integers into byte range before the
            // truncating narrowing to 8 bits.
            const __m512i n = _mm512_min_epi32(
                _mm512_max_epi32(_mm512_cvtps_epi32(c[i]), _mm512_setzero_si512()), _mm512_set1_epi32(255));
            // The masked store leaves the output bytes of unwritten pixels untouched.
            _mm_mask_storeu_epi8(out[i] + X, write, _mm512_cvtepi32_epi8(n));
        }
    }
    // The first pixel for the next narrower path.
    return X;
}

#pragma GCC diagnostic pop

// ---- AVX2: eight pixels -------------------------------------------------------------------------

VISTREL_TARGET_AVX2 VISTREL_INLINE __m256i Words256(const Byte* At)
{
    // Eight bytes from At, zero-extended to eight 32-bit lanes.
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(At)));
}

// Four pixels in Double, as Luma8Of512 does with eight.
VISTREL_TARGET_AVX2 VISTREL_INLINE __m128 Luma4Of256(__m128i R, __m128i G, __m128i B)
{
    const __m256d r = _mm256_mul_pd(_mm256_set1_pd(0.299), _mm256_cvtepi32_pd(R));
    const __m256d g = _mm256_mul_pd(_mm256_set1_pd(0.587), _mm256_cvtepi32_pd(G));
    const __m256d b = _mm256_mul_pd(_mm256_set1_pd(0.114), _mm256_cvtepi32_pd(B));
    return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(r, g), b));
}

VISTREL_TARGET_AVX2 VISTREL_INLINE __m256 Times256(float K, __m256 V)
{
    return _mm256_mul_ps(_mm256_set1_ps(K), V);
}

// The same steps as KeepRow512 over blocks of eight, with all-ones float lanes in place of mask
// bits and blends in place of masked operations.
VISTREL_TARGET_AVX2 int32_t KeepRow256(const TLumaKeepRow& P, int32_t X, int32_t Last)
{
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f), one = _mm256_set1_ps(1.0f);
    for (; X + 8 <= Last; X += 8) {
        // 0xFF in each byte whose Write is 0; the block is skipped when all eight bytes are set.
        const __m128i skipBytes = _mm_cmpeq_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(P.Write + X)), _mm_setzero_si128());
        if ((_mm_movemask_epi8(skipBytes) & 0xFF) == 0xFF)
            continue;
        // The skip bytes sign-extended to 32-bit lanes and inverted, giving all ones where the
        // pixel is written.
        const __m256 write =
            _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_cvtepi8_epi32(skipBytes), _mm256_setzero_si256()));
        const __m256i lr = Words256(P.LumaR + X), lg = Words256(P.LumaG + X), lb = Words256(P.LumaB + X);
        const __m128 lumaLow =
            Luma4Of256(_mm256_castsi256_si128(lr), _mm256_castsi256_si128(lg), _mm256_castsi256_si128(lb));
        const __m128 lumaHigh = Luma4Of256(_mm256_extracti128_si256(lr, 1), _mm256_extracti128_si256(lg, 1),
                                           _mm256_extracti128_si256(lb, 1));
        // _mm256_set_m128 takes the high half first.
        const __m256 target = _mm256_set_m128(lumaHigh, lumaLow);
        const __m256 r = _mm256_cvtepi32_ps(Words256(P.R + X)), g = _mm256_cvtepi32_ps(Words256(P.G + X)),
                     b = _mm256_cvtepi32_ps(Words256(P.B + X));
        const __m256 y0 =
            _mm256_add_ps(_mm256_add_ps(Times256(0.299f, r), Times256(0.587f, g)), Times256(0.114f, b));
        const __m256 delta = _mm256_sub_ps(target, y0);
        __m256 c[3] = {_mm256_add_ps(r, delta), _mm256_add_ps(g, delta), _mm256_add_ps(b, delta)};
        __m256 above = zero, below = zero;
        for (const __m256& v : c) {
            above = _mm256_or_ps(above, _mm256_cmp_ps(v, top, _CMP_GT_OQ));
            below = _mm256_or_ps(below, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
        }
        below = _mm256_andnot_ps(above, below);
        const __m256 scaled = _mm256_and_ps(_mm256_or_ps(above, below), write);
        if (_mm256_movemask_ps(scaled) != 0) {
            const __m256 I = _mm256_sub_ps(_mm256_sub_ps(Times256(0.596f, c[0]), Times256(0.274f, c[1])),
                                           Times256(0.322f, c[2]));
            const __m256 Q = _mm256_add_ps(_mm256_sub_ps(Times256(0.211f, c[0]), Times256(0.523f, c[1])),
                                           Times256(0.312f, c[2]));
            const __m256 chroma[3] = {_mm256_add_ps(Times256(0.956f, I), Times256(0.621f, Q)),
                                      _mm256_sub_ps(Times256(-0.273f, I), Times256(0.647f, Q)),
                                      _mm256_add_ps(Times256(-1.104f, I), Times256(1.701f, Q))};
            // ANDing the mask with 255.0f gives 255 in above lanes and 0 elsewhere, as the blend
            // does in the AVX-512 path.
            const __m256 limit = _mm256_and_ps(above, top);
            __m256 k = top;
            for (int i = 0; i < 3; ++i) {
                const __m256 outside =
                    _mm256_or_ps(_mm256_and_ps(_mm256_cmp_ps(c[i], top, _CMP_GT_OQ), above),
                                 _mm256_and_ps(_mm256_cmp_ps(c[i], zero, _CMP_LT_OQ), below));
                const __m256 valid = _mm256_and_ps(outside, _mm256_cmp_ps(chroma[i], zero, _CMP_NEQ_UQ));
                const __m256 v = _mm256_add_ps(_mm256_div_ps(_mm256_sub_ps(limit, c[i]), chroma[i]), one);
                // With v first, a NaN v leaves k unchanged, as std::min(k, v) and the AVX-512
                // masked min do.
                k = _mm256_blendv_ps(k, _mm256_min_ps(v, k), valid);
            }
            const __m256 stretch = _mm256_sub_ps(k, one);
            for (int i = 0; i < 3; ++i)
                c[i] = _mm256_blendv_ps(c[i], _mm256_add_ps(c[i], _mm256_mul_ps(chroma[i], stretch)), scaled);
        }
        Byte* out[3] = {P.OutR, P.OutG, P.OutB};
        for (int i = 0; i < 3; ++i) {
            const __m256i n = _mm256_min_epi32(
                _mm256_max_epi32(_mm256_cvtps_epi32(c[i]), _mm256_setzero_si256()), _mm256_set1_epi32(255));
            // The values are already between 0 and 255, so the two saturating packs only narrow
            // them to eight bytes in pixel order.
            const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(n), _mm256_extracti128_si256(n, 1));
            const __m128i bytes = _mm_packus_epi16(words, words);
            // All eight output bytes are read and rewritten, with the skipped pixels' bytes put
            // back as they were; the access stays within [X, X + 8), before Last.
            const __m128i kept = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out[i] + X));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out[i] + X), _mm_blendv_epi8(bytes, kept, skipBytes));
        }
    }
    return X;
}

} // namespace

// Each vector path takes whole blocks from x and hands back where it stopped. For example, with
// AVX-512, First 0 and Last 37, the sixteen-pixel path covers 0 to 31, a block of eight no longer
// fits, and the scalar loop does 32 to 36.
void SetLumaKeepChromaRow(const TLumaKeepRow& Row, int32_t First, int32_t Last)
{
    const TVectorLevel level = VectorLevel();
    int32_t x = First;
    if (level >= TVectorLevel::Avx512)
        x = KeepRow512(Row, x, Last);
    if (level >= TVectorLevel::Avx2)
        x = KeepRow256(Row, x, Last);
    // Only the pixels left after the vector blocks: fewer than eight when AVX2 ran, or the whole
    // run when neither vector level applies.
    for (; x < Last; ++x)
        if (Row.Write[x] != 0)
            KeepOne(Row, x);
}
