// Per-pixel plane filters: levels through a table, detail recombination, mask blends, the
// tone-range blends and the ellipse fill.
#include "image/AdjustParams.h"
#include "image/Channel.h"
#include "image/Parallel.h"
#include "image/PlaneKernelSupport.h"
#include "image/VectorDispatch.h"
#include "image/common.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace KernelSupport;

namespace
{

constexpr std::array<Byte, 256> MakeDetailToneCurve()
{
    // Upper ends of the index ranges above 133 and the value each range maps to.
    constexpr int32_t ends[] = {134, 136, 139, 143, 148, 155, 164, 175, 188, 203, 220, 235, 248, 255};
    constexpr Byte values[] = {133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 142, 141, 140};
    std::array<Byte, 256> curve{};
    for (int32_t i = 0; i <= 133; ++i)
        curve[size_t(i)] = Byte(i);
    int32_t i = 134;
    for (size_t r = 0; r < std::size(ends); ++r)
        for (; i <= ends[r]; ++i)
            curve[size_t(i)] = values[r];
    return curve;
}

using TTable = std::array<Byte, 256>;

// Runs Body(y, first, last) over the rows of Band in parallel, [first, last) in plane columns.
template <class TBody> void ForBandRows(const TBand& Band, const TBody& Body)
{
    if (Band.Empty())
        return;
    ParallelRows(Band.Top, Band.Bottom, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            Body(y, Band.Left, Band.Right);
    });
}

// The detail recombination of ApplyDetail, 64 pixels at a time from First; returns the first pixel
// left. A lift beyond +-255 only saturates the clamp, so each lift is a rise or a fall of one byte
// and ClampByte(s + lift) two saturating byte steps; both blends stay below 65536 in 16-bit lanes,
// and a coverage of 0 gives the base through the blend itself.
VISTREL_TARGET_AVX512_VBMI int32_t ApplyDetailVbmi(const Byte* D, const Byte* S, const Byte* B, const Byte* M,
                                                   int32_t First, int32_t Last, const TTable& Rise,
                                                   const TTable& Fall, int32_t Opacity, Byte* Out);

// The fine recombination of ApplyFineDetail, 64 pixels at a time from First; returns the first pixel
// left. Rise and Fall hold the whole levels of each lift (one of them 0), Part its 256ths; Above holds
// the 64 thresholds 255 - t from First on, which repeat along the row: a part above its threshold
// carries one level more.
VISTREL_TARGET_AVX512_VBMI int32_t ApplyFineDetailVbmi(const Byte* D, const Byte* S, const Byte* B,
                                                       const Byte* M, int32_t First, int32_t Last,
                                                       const TTable& Rise, const TTable& Fall,
                                                       const TTable& Part, const TTable& Sign,
                                                       const Byte* Above, Byte* Out);

TTable LevelsTable(int32_t InLow, int32_t InHigh, int32_t OutLow, int32_t OutHigh, double Gamma)
{
    TTable table{};
    for (int32_t i = 0; i < 256; ++i) {
        if (i < InLow) {
            table[size_t(i)] = Byte(OutLow);
        } else if (i < InHigh) {
            const long double f = std::pow((long double)(i - InLow) / (InHigh - InLow), (long double)Gamma);
            // A gamma at or below 0 sends the curve beyond the output range: it stops at its ends.
            const long double v = f * (OutHigh - OutLow) + OutLow;
            table[size_t(i)] = Byte(std::isnan(v) ? OutLow : std::nearbyint(std::clamp(v, 0.0L, 255.0L)));
        } else {
            table[size_t(i)] = Byte(OutHigh);
        }
    }
    return table;
}

// A pass that ApplyLevelsRect would skip, as the curve is flat or the identity.
bool LevelsPassIsIdle(const TLevelBounds& B, double Gamma)
{
    return B.InHigh == B.InLow || (B.InHigh - B.InLow == 255 && B.OutHigh - B.OutLow == 255 && Gamma == 1);
}

TTable LevelsPassTable(const TLevelBounds& B, double Gamma)
{
    if (!LevelsPassIsIdle(B, Gamma))
        return LevelsTable(B.InLow, B.InHigh, B.OutLow, B.OutHigh, Gamma);
    TTable identity{};
    for (int32_t i = 0; i < 256; ++i)
        identity[size_t(i)] = Byte(i);
    return identity;
}

// (T * M + S * (256 - M)) >> 8 in 16-bit lanes.
VISTREL_TARGET_AVX512_VBMI VISTREL_INLINE __m512i BlendWords(__m512i T, __m512i S, __m512i M)
{
    const __m512i weight = _mm512_sub_epi16(_mm512_set1_epi16(256), M);
    return _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(T, M), _mm512_mullo_epi16(S, weight)), 8);
}

// Table[Index] for 64 bytes from a 256-entry table in four vectors; Upper marks indices of 128 and up.
VISTREL_TARGET_AVX512_VBMI VISTREL_INLINE __m512i TableBytes(const __m512i (&Table)[4], __m512i Index,
                                                             __mmask64 Upper)
{
    return _mm512_mask_blend_epi8(Upper, _mm512_permutex2var_epi8(Table[0], Index, Table[1]),
                                  _mm512_permutex2var_epi8(Table[2], Index, Table[3]));
}

// (Table[S] * M + S * (256 - M)) >> 8 for 64 pixels: the masked levels step, which leaves S where M
// is 0. Both products and their sum stay below 65536, so 16-bit lanes hold them.
VISTREL_TARGET_AVX512_VBMI VISTREL_INLINE __m512i LevelsStep(__m512i S, __m512i M, const __m512i (&Q)[4])
{
    const __m512i t = TableBytes(Q, S, _mm512_movepi8_mask(S));
    // Words interleaved within each 128-bit lane; the pack puts the bytes back in their order.
    const __m512i zero = _mm512_setzero_si512();
    const __m512i low16 = BlendWords(_mm512_unpacklo_epi8(t, zero), _mm512_unpacklo_epi8(S, zero),
                                     _mm512_unpacklo_epi8(M, zero));
    const __m512i high16 = BlendWords(_mm512_unpackhi_epi8(t, zero), _mm512_unpackhi_epi8(S, zero),
                                      _mm512_unpackhi_epi8(M, zero));
    return _mm512_packus_epi16(low16, high16);
}

// Both masked levels steps over Out[First, Last), 64 pixels at a time; returns the first pixel left.
VISTREL_TARGET_AVX512_VBMI int32_t LevelsTwiceMasked(Byte* Out, const Byte* M, int32_t First, int32_t Last,
                                                     const TTable& T1, const TTable& T2)
{
    __m512i q1[4], q2[4];
    for (int i = 0; i < 4; ++i) {
        q1[i] = _mm512_loadu_si512(T1.data() + 64 * i);
        q2[i] = _mm512_loadu_si512(T2.data() + 64 * i);
    }
    int32_t x = First;
    for (; x + 64 <= Last; x += 64) {
        const __m512i m = _mm512_loadu_si512(M + x);
        const __m512i once = LevelsStep(_mm512_loadu_si512(Out + x), m, q1);
        _mm512_storeu_si512(Out + x, LevelsStep(once, m, q2));
    }
    return x;
}

// Weights of the tone trapezoid: 1 outside (T1, T4), rising to 256 at T2, 256 up to T3, falling after.
std::array<int32_t, 256> TrapezoidTable(int32_t T1, int32_t T2, int32_t T3, int32_t T4)
{
    T2 = std::max(T2, T1);
    T3 = std::max(T3, T2);
    T4 = std::max(T4, T3);
    std::array<int32_t, 256> w{};
    // Thresholds may lie outside 0..255: each run is cut to the table.
    const auto fill = [&](int64_t From, int64_t To, const auto& Value) {
        for (int64_t i = std::max<int64_t>(From, 0); i <= std::min<int64_t>(To, 255); ++i)
            w[size_t(i)] = Value(i);
    };
    const auto constant = [](int32_t V) { return [V](int64_t) { return V; }; };
    fill(0, T1, constant(1));
    if (T2 > T1)
        fill(int64_t(T1) + 1, int64_t(T2) - 1, [&](int64_t i) {
            return int32_t(std::nearbyint((long double)(i - T1) * 256 / ((long double)T2 - T1)));
        });
    if (T2 == 0 && T1 == 0)
        w[0] = 256;
    fill(T2, T3, constant(256));
    if (T4 > T3)
        fill(int64_t(T3) + 1, int64_t(T4) - 1, [&](int64_t i) {
            return int32_t(std::nearbyint(((long double)T4 - i) * 256 / ((long double)T4 - T3)));
        });
    fill(T4, 255, constant(1));
    if (T4 == 255 && T3 == 255)
        w[255] = 256;
    return w;
}

// Overlay of two bytes; the image value chooses the branch.
inline int32_t Overlay(int32_t I, int32_t O)
{
    return I >= 128 ? 255 - (((255 - I) * (255 - O)) >> 7) : (I * O) >> 7;
}

struct TToneInputs {
    TRectView Overlay, Image, Base, Tone, Mask;
};

struct TToneRow {
    const Byte *Overlay, *Image, *Base, *Tone, *Mask;
    Byte *Out, *OverlayOut;
};

// Sixteen bytes widened to 32-bit lanes.
VISTREL_TARGET_AVX512 VISTREL_INLINE __m512i Widen16(const Byte* At)
{
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(At)));
}

// The per-pixel rule of ToneRangeRow sixteen pixels at a time (every product stays below 2^16, so the
// 32-bit lanes are exact); pixels the mask leaves out are not written. Returns the first pixel left.
// (GCC 12 warns of the undefined pass-through operand inside its own 512-bit intrinsics.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
VISTREL_TARGET_AVX512 int32_t ToneRangeAvx512(const TToneRow& R, const std::array<int32_t, 256>& W,
                                              int32_t First, int32_t Last)
{
    const __m512i c255 = _mm512_set1_epi32(255), c256 = _mm512_set1_epi32(256), c128 = _mm512_set1_epi32(128);
    int32_t x = First;
    for (; x + 16 <= Last; x += 16) {
        const __m512i i = Widen16(R.Image + x), o = Widen16(R.Overlay + x), b = Widen16(R.Base + x);
        const __m512i screen = _mm512_sub_epi32(
            c255,
            _mm512_srli_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(c255, i), _mm512_sub_epi32(c255, o)), 7));
        const __m512i multiply = _mm512_srli_epi32(_mm512_mullo_epi32(i, o), 7);
        const __m512i h = _mm512_mask_blend_epi32(_mm512_cmpge_epi32_mask(i, c128), multiply, screen);
        const __m512i w = _mm512_i32gather_epi32(Widen16(R.Tone + x), W.data(), 4);
        __m512i r = _mm512_srli_epi32(
            _mm512_add_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(c256, w), b), _mm512_mullo_epi32(h, w)), 8);
        __mmask16 write = 0xFFFF;
        if (R.Mask) {
            const __m512i m = Widen16(R.Mask + x);
            const __m512i mixed = _mm512_srli_epi32(
                _mm512_add_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(c256, m), b), _mm512_mullo_epi32(r, m)),
                8);
            r = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(m, c255), mixed, r);
            write = _mm512_test_epi32_mask(m, m);
        }
        _mm_mask_storeu_epi8(R.Out + x, write, _mm512_cvtepi32_epi8(r));
        if (R.OverlayOut)
            _mm_mask_storeu_epi8(R.OverlayOut + x, write, _mm512_cvtepi32_epi8(h));
    }
    return x;
}
#pragma GCC diagnostic pop

// ToneRangeBlend and its dual form: OverlayRow, when given, receives the overlay wherever Self is written.
void ToneRangeRow(const TToneInputs& In, const std::array<int32_t, 256>& W, int32_t Y, int32_t First,
                  int32_t Last, Byte* Out, Byte* OverlayRow)
{
    const Byte *ov = In.Overlay.Row(Y), *im = In.Image.Row(Y), *base = In.Base.Row(Y), *tone = In.Tone.Row(Y);
    const Byte* mask = In.Mask ? In.Mask.Row(Y) : nullptr;
    if (VectorLevel() >= TVectorLevel::Avx512)
        First = ToneRangeAvx512({ov, im, base, tone, mask, Out, OverlayRow}, W, First, Last);
    for (int32_t x = First; x < Last; ++x) {
        const int32_t m = mask ? mask[x] : 255;
        if (m == 0)
            continue;
        const int32_t h = Overlay(im[x], ov[x]);
        const int32_t w = W[tone[x]];
        const int32_t r = ((256 - w) * base[x] + h * w) >> 8;
        Out[x] = Byte(!mask || m == 255 ? r : ((256 - m) * base[x] + r * m) >> 8);
        if (OverlayRow)
            OverlayRow[x] = Byte(h);
    }
}

void RunToneRange(TChannel& Self, const TToneInputs& In, int32_t T1, int32_t T2, int32_t T3, int32_t T4,
                  const TRect& Rect, TChannel* OverlayOut)
{
    const auto w = TrapezoidTable(T1, T2, T3, T4);
    if (!OverlayOut) {
        ForBandRows(ClipToPlane(Self, Rect), [&](int32_t y, int32_t a, int32_t b) {
            ToneRangeRow(In, w, y, a, b, Self.Row(y), nullptr);
        });
        return;
    }
    // The overlay plane may have any extent: rows are staged in Self's coordinates and copied to the
    // part of it they reach. Each row writes its own overlay row only, and inputs that are the
    // overlay plane were copied beforehand, so rows run side by side.
    const TBand band = ClipToPlane(Self, Rect);
    if (band.Empty())
        return;
    ParallelRows(band.Top, band.Bottom, [&](int32_t y0, int32_t y1) {
        std::vector<Byte> row(size_t(std::max(Self.FWidth, 0)));
        for (int32_t y = y0; y < y1; ++y) {
            ToneRangeRow(In, w, y, band.Left, band.Right, Self.Row(y), row.data());
            const int64_t oy = int64_t(y) + Self.FTop - OverlayOut->FTop;
            if (oy < 0 || oy >= OverlayOut->FHeight)
                continue;
            const int64_t shift = int64_t(Self.FLeft) - OverlayOut->FLeft;
            const int32_t first = int32_t(std::max<int64_t>(band.Left, -shift));
            const int32_t last = int32_t(std::min<int64_t>(band.Right, OverlayOut->FWidth - shift));
            const Byte* mask = In.Mask ? In.Mask.Row(y) : nullptr;
            Byte* out = OverlayOut->Row(int32_t(oy));
            for (int32_t x = first; x < last; ++x)
                if (!mask || mask[x])
                    out[x + shift] = row[size_t(x)];
        }
    });
}

VISTREL_TARGET_AVX512_VBMI int32_t ApplyDetailVbmi(const Byte* D, const Byte* S, const Byte* B, const Byte* M,
                                                   int32_t First, int32_t Last, const TTable& Rise,
                                                   const TTable& Fall, int32_t Opacity, Byte* Out)
{
    const __m512i rise[4] = {_mm512_loadu_si512(Rise.data()), _mm512_loadu_si512(Rise.data() + 64),
                             _mm512_loadu_si512(Rise.data() + 128), _mm512_loadu_si512(Rise.data() + 192)};
    const __m512i fall[4] = {_mm512_loadu_si512(Fall.data()), _mm512_loadu_si512(Fall.data() + 64),
                             _mm512_loadu_si512(Fall.data() + 128), _mm512_loadu_si512(Fall.data() + 192)};
    const __m512i opacity = _mm512_set1_epi16(int16_t(Opacity)), zero = _mm512_setzero_si512();
    const __m512i full = _mm512_set1_epi8(char(255));
    int32_t x = First;
    for (; x + 64 <= Last; x += 64) {
        const __m512i d = _mm512_loadu_si512(D + x), s = _mm512_loadu_si512(S + x),
                      b = _mm512_loadu_si512(B + x);
        const __mmask64 upper = _mm512_movepi8_mask(d);
        const __m512i up = TableBytes(rise, d, upper), down = TableBytes(fall, d, upper);
        const __m512i v = _mm512_subs_epu8(_mm512_adds_epu8(s, up), down);
        // Words interleaved within each 128-bit lane; the packs put the bytes back in their order.
        const __m512i fLow =
            BlendWords(_mm512_unpacklo_epi8(v, zero), _mm512_unpacklo_epi8(s, zero), opacity);
        const __m512i fHigh =
            BlendWords(_mm512_unpackhi_epi8(v, zero), _mm512_unpackhi_epi8(s, zero), opacity);
        __m512i result = _mm512_packus_epi16(fLow, fHigh);
        if (M) {
            const __m512i m = _mm512_loadu_si512(M + x);
            const __m512i low =
                BlendWords(fLow, _mm512_unpacklo_epi8(b, zero), _mm512_unpacklo_epi8(m, zero));
            const __m512i high =
                BlendWords(fHigh, _mm512_unpackhi_epi8(b, zero), _mm512_unpackhi_epi8(m, zero));
            result = _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(m, full), _mm512_packus_epi16(low, high),
                                            result);
        }
        _mm512_storeu_si512(Out + x, result);
    }
    return x;
}

VISTREL_TARGET_AVX512_VBMI int32_t ApplyFineDetailVbmi(const Byte* D, const Byte* S, const Byte* B,
                                                       const Byte* M, int32_t First, int32_t Last,
                                                       const TTable& Rise, const TTable& Fall,
                                                       const TTable& Part, const TTable& Sign,
                                                       const Byte* Above, Byte* Out)
{
    __m512i rise[4], fall[4], part[4], sign[4];
    for (size_t i = 0; i < 4; ++i) {
        sign[i] = _mm512_loadu_si512(Sign.data() + 64 * i);
        rise[i] = _mm512_loadu_si512(Rise.data() + 64 * i);
        fall[i] = _mm512_loadu_si512(Fall.data() + 64 * i);
        part[i] = _mm512_loadu_si512(Part.data() + 64 * i);
    }
    const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi8(1);
    const __m512i full = _mm512_set1_epi8(char(255)), above = _mm512_loadu_si512(Above);
    int32_t x = First;
    for (; x + 64 <= Last; x += 64) {
        const __m512i d = _mm512_loadu_si512(D + x), s = _mm512_loadu_si512(S + x);
        const __mmask64 upper = _mm512_movepi8_mask(d);
        __m512i up = TableBytes(rise, d, upper), down = TableBytes(fall, d, upper);
        // The carried level lengthens the step in use; a step of 255 levels has no part, so neither
        // wraps and the two saturating steps stay the clamp of the sum.
        const __mmask64 carry = _mm512_cmpgt_epu8_mask(TableBytes(part, d, upper), above);
        const __mmask64 falling = _mm512_test_epi8_mask(TableBytes(sign, d, upper), full);
        up = _mm512_mask_add_epi8(up, carry & ~falling, up, one);
        down = _mm512_mask_add_epi8(down, carry & falling, down, one);
        __m512i result = _mm512_subs_epu8(_mm512_adds_epu8(s, up), down);
        if (M) {
            const __m512i m = _mm512_loadu_si512(M + x), b = _mm512_loadu_si512(B + x);
            const __m512i low = BlendWords(_mm512_unpacklo_epi8(result, zero), _mm512_unpacklo_epi8(b, zero),
                                           _mm512_unpacklo_epi8(m, zero));
            const __m512i high = BlendWords(_mm512_unpackhi_epi8(result, zero), _mm512_unpackhi_epi8(b, zero),
                                            _mm512_unpackhi_epi8(m, zero));
            result = _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(m, full), _mm512_packus_epi16(low, high),
                                            result);
        }
        _mm512_storeu_si512(Out + x, result);
    }
    return x;
}

} // namespace

const std::array<Byte, 256> DetailToneCurve = MakeDetailToneCurve();

void TChannel::ApplyLevelsRect(const TChannel& Source, Byte InLow, Byte InHigh, Byte OutLow, Byte OutHigh,
                               double Gamma, const TChannel* Mask, const TRect& Rect)
{
    if (InHigh == InLow || (InHigh - InLow == 255 && OutHigh - OutLow == 255 && Gamma == 1))
        return;
    const TTable table = LevelsTable(InLow, InHigh, OutLow, OutHigh, Gamma);
    const TRectView source(*this, &Source), mask(*this, Mask);
    ForBandRows(ClipToPlane(*this, Rect), [&](int32_t y, int32_t a, int32_t b) {
        const Byte* s = source.Row(y);
        Byte* out = Row(y);
        if (!mask) {
            LookupBytes(s + a, out + a, size_t(b - a), table);
            return;
        }
        const Byte* m = mask.Row(y);
        for (int32_t x = a; x < b; ++x)
            if (m[x])
                out[x] = Byte((table[s[x]] * m[x] + s[x] * (256 - m[x])) >> 8);
    });
    ProgressSteps(std::max<int64_t>(0, int64_t(Rect.Right) - Rect.Left));
}

void TChannel::ApplyLevels(const TChannel& Source, Byte InLow, Byte InHigh, Byte OutLow, Byte OutHigh,
                           double Gamma, const TChannel* Mask)
{
    ApplyLevelsRect(Source, InLow, InHigh, OutLow, OutHigh, Gamma, Mask, Bounds());
}

void TChannel::ApplyLevelsTwice(const TLevelBounds& First, double FirstGamma, const TLevelBounds& Second,
                                double SecondGamma, const TChannel* Mask)
{
    const int32_t passes =
        int32_t(!LevelsPassIsIdle(First, FirstGamma)) + !LevelsPassIsIdle(Second, SecondGamma);
    if (passes == 0)
        return;
    const TTable t1 = LevelsPassTable(First, FirstGamma), t2 = LevelsPassTable(Second, SecondGamma);
    // Unmasked, both steps are maps of the byte alone and compose into one table.
    TTable both{};
    for (size_t i = 0; i < 256; ++i)
        both[i] = t2[t1[i]];
    const TRectView mask(*this, Mask);
    const bool vector = VectorLevel() >= TVectorLevel::Avx512Vbmi;
    ForBandRows(ClipToPlane(*this, Bounds()), [&](int32_t y, int32_t a, int32_t b) {
        Byte* out = Row(y);
        if (!mask) {
            LookupBytes(out + a, out + a, size_t(b - a), both);
            return;
        }
        const Byte* m = mask.Row(y);
        int32_t x = vector ? LevelsTwiceMasked(out, m, a, b, t1, t2) : a;
        for (; x < b; ++x) {
            const int32_t mv = m[x];
            if (!mv)
                continue;
            const int32_t once = (t1[out[x]] * mv + out[x] * (256 - mv)) >> 8;
            out[x] = Byte((t2[size_t(once)] * mv + once * (256 - mv)) >> 8);
        }
    });
    ProgressSteps(int64_t(passes) * std::max(FWidth, 0));
}

std::array<int32_t, 256> TChannel::DetailLift(double Boost, bool UseToneCurve)
{
    // Beyond +-1000 a contribution only saturates the clamp of the recombination.
    std::array<int32_t, 256> lift{};
    for (int32_t d = 0; d < 256; ++d) {
        const int32_t dd = UseToneCurve ? DetailToneCurve[size_t(d)] : d;
        const long double v = ((long double)Boost + 1) * 2 * (dd - 128);
        lift[size_t(d)] = std::isnan(v) ? 0 : int32_t(std::nearbyint(std::clamp(v, -1000.0L, 1000.0L)));
    }
    return lift;
}

void TChannel::ApplyDetail(const TChannel& Detail, const TChannel& Smooth, const TChannel& Base,
                           const TChannel* Mask, double Opacity, double Boost, const TRect& Rect,
                           bool UseToneCurve)
{
    ApplyDetailLift(Detail, Smooth, Base, Mask, Opacity, DetailLift(Boost, UseToneCurve), Rect);
}

void TChannel::ApplyDetailLift(const TChannel& Detail, const TChannel& Smooth, const TChannel& Base,
                               const TChannel* Mask, double Opacity, const std::array<int32_t, 256>& Lift,
                               const TRect& Rect)
{
    const int32_t o =
        std::isnan(Opacity) ? 0 : int32_t(std::nearbyint(std::clamp(Opacity * 256, 0.0, 255.0)));
    // The inputs are seen over the clipped rectangle only: retouch layers that cover just that part of
    // a document-sized target are read in place rather than copied out to the target's size.
    const TBand band = ClipToPlane(*this, Rect);
    if (band.Empty())
        return;
    const TRect frame{FLeft + band.Left, FTop + band.Top, FLeft + band.Right, FTop + band.Bottom};
    const TRectView detail(frame, &Detail), smooth(frame, &Smooth), base(frame, &Base), mask(frame, Mask);
    const TBand local{0, 0, band.Width(), band.Height()};
    const bool vector = VectorLevel() >= TVectorLevel::Avx512Vbmi;
    TTable rise{}, fall{};
    for (size_t d = 0; d < 256; ++d) {
        const int32_t lift = std::clamp(Lift[d], -255, 255);
        rise[d] = Byte(std::max(lift, 0));
        fall[d] = Byte(std::max(-lift, 0));
    }
    ForBandRows(local, [&](int32_t y, int32_t a, int32_t b) {
        const Byte *d = detail.Row(y), *s = smooth.Row(y), *bs = base.Row(y);
        const Byte* m = mask ? mask.Row(y) : nullptr;
        Byte* out = Row(band.Top + y) + band.Left;
        const int32_t done = vector ? ApplyDetailVbmi(d, s, bs, m, a, b, rise, fall, o, out) : a;
        for (int32_t x = done; x < b; ++x) {
            const int32_t mv = m ? m[x] : 255;
            if (mv == 0) {
                out[x] = bs[x];
                continue;
            }
            const int32_t v = ClampByte(s[x] + Lift[d[x]]);
            const int32_t f = (s[x] * (256 - o) + v * o) >> 8;
            out[x] = Byte(mv == 255 ? f : (bs[x] * (256 - mv) + f * mv) >> 8);
        }
    });
}

namespace
{

constexpr int32_t DitherSize = 64;

// The dither's thresholds over a 64 x 64 tile: a pattern that changes slowly across the tile (a sum of
// triangle waves along five directions), its values replaced by their ranks so that every threshold
// from 0 to 255 comes up equally often. A threshold that changes from pixel to pixel (an ordered or a
// random dither) rounds neighbours apart and adds a speckle of one level, which on a large face read as
// 5-13 % more fine texture than the retouch had left; a slow one rounds a patch of skin alike, so the
// texture keeps its share without a pattern of its own. All in integers: the same bytes everywhere.
struct TDitherTile {
    std::array<Byte, DitherSize * DitherSize> T{};
    TDitherTile()
    {
        const auto wave = [](int32_t P) { return std::abs((P & (DitherSize - 1)) - DitherSize / 2); };
        constexpr size_t count = size_t(DitherSize) * DitherSize;
        std::array<std::pair<int32_t, uint32_t>, count> keys{};
        for (int32_t y = 0; y < DitherSize; ++y)
            for (int32_t x = 0; x < DitherSize; ++x) {
                const size_t i = size_t(y * DitherSize + x);
                const int32_t v = 4 * wave(x + 5) + 4 * wave(y + 19) + 3 * wave(x + y + 41) +
                                  3 * wave(2 * x - y + 7) + 2 * wave(x - 2 * y + 29);
                // Equal values are ranked in a scattered order rather than row by row.
                keys[i] = {v, uint32_t(i) * 2654435761u};
            }
        std::array<uint16_t, count> order{};
        for (size_t i = 0; i < count; ++i)
            order[i] = uint16_t(i);
        std::sort(order.begin(), order.end(), [&](uint16_t A, uint16_t B) { return keys[A] < keys[B]; });
        for (size_t r = 0; r < count; ++r)
            T[order[r]] = Byte(r * 256 / count);
    }
};

const TDitherTile& DitherTile()
{
    static const TDitherTile tile;
    return tile;
}

// The fine recombination of ApplyFineDetail over Count pixels, for the processors without the byte
// lookups of ApplyFineDetailVbmi: Lift holds the lifts held to +-255 levels and Above the 64 thresholds
// from the first pixel on, which repeat along the row; M is the coverage, null for all of it. A coverage
// of 0 gives the base through the blend itself, so that the loop goes through vectors.
VISTREL_INLINE void FineDetailRow(const Byte* __restrict D, const Byte* __restrict S,
                                  const Byte* __restrict B, const Byte* __restrict M,
                                  const int32_t* __restrict Lift, const Byte* __restrict Thresholds,
                                  int32_t Count, Byte* __restrict Out)
{
    for (int32_t x0 = 0; x0 < Count; x0 += DitherSize) {
        const int32_t n = std::min(DitherSize, Count - x0);
        const Byte *d = D + x0, *s = S + x0, *b = B + x0, *m = M ? M + x0 : nullptr;
        Byte* out = Out + x0;
        for (int32_t x = 0; x < n; ++x) {
            const int32_t mv = m ? m[x] : 255;
            const int32_t l = Lift[d[x]], size = (std::abs(l) + Thresholds[x]) >> 8;
            const int32_t v = ClampByte(s[x] + (l < 0 ? -size : size));
            const int32_t blended = (b[x] * (256 - mv) + v * mv) >> 8;
            out[x] = Byte(mv == 255 ? v : blended);
        }
    }
}

} // namespace

int32_t TChannel::FineDetailThreshold(int32_t X, int32_t Y)
{
    return DitherTile().T[size_t((Y & (DitherSize - 1)) * DitherSize + (X & (DitherSize - 1)))];
}

void TChannel::ApplyFineDetail(const TChannel& Detail, const TChannel& Smooth, const TChannel& Base,
                               const TChannel* Mask, const std::array<int32_t, 256>& Lift, const TRect& Rect)
{
    const TBand band = ClipToPlane(*this, Rect);
    if (band.Empty())
        return;
    const TRect frame{FLeft + band.Left, FTop + band.Top, FLeft + band.Right, FTop + band.Bottom};
    const TRectView detail(frame, &Detail), smooth(frame, &Smooth), base(frame, &Base), mask(frame, Mask);
    const TBand local{0, 0, band.Width(), band.Height()};
    const bool vector = VectorLevel() >= TVectorLevel::Avx512Vbmi;
    // Beyond +-255 levels a lift only saturates the clamp.
    std::array<int32_t, 256> lift{};
    TTable rise{}, fall{}, part{}, sign{};
    for (size_t d = 0; d < 256; ++d) {
        lift[d] = std::clamp(Lift[d], -255 * 256, 255 * 256);
        const int32_t whole = std::abs(lift[d]) >> 8;
        rise[d] = Byte(lift[d] > 0 ? whole : 0);
        fall[d] = Byte(lift[d] < 0 ? whole : 0);
        part[d] = Byte(std::abs(lift[d]) & 255);
        sign[d] = Byte(lift[d] < 0 ? 255 : 0);
    }
    const auto& tile = DitherTile().T;
    ForBandRows(local, [&](int32_t y, int32_t a, int32_t b) {
        const Byte *d = detail.Row(y), *s = smooth.Row(y), *bs = base.Row(y);
        const Byte* m = mask ? mask.Row(y) : nullptr;
        Byte* out = Row(band.Top + y) + band.Left;
        // The threshold follows the document's position, so pieces blended apart match one blend.
        const Byte* t = tile.data() + size_t((frame.Top + y) & (DitherSize - 1)) * DitherSize;
        const int32_t phase = frame.Left & (DitherSize - 1);
        int32_t x = a;
        if (vector) {
            // The row's thresholds as 255 - t from column a on; the tile repeats every 64 columns.
            std::array<Byte, DitherSize> above;
            for (size_t i = 0; i < above.size(); ++i)
                above[i] = Byte(255 - t[(size_t(phase + a) + i) & (DitherSize - 1)]);
            x = ApplyFineDetailVbmi(d, s, bs, m, a, b, rise, fall, part, sign, above.data(), out);
        }
        // The rest, the whole row without the byte lookups, through the vectors the compiler makes.
        if (x < b) {
            std::array<Byte, DitherSize> thresholds;
            for (size_t i = 0; i < thresholds.size(); ++i)
                thresholds[i] = t[(size_t(phase + x) + i) & (DitherSize - 1)];
            CallBuiltForLevel<&FineDetailRow>(d + x, s + x, bs + x, m ? m + x : nullptr, lift.data(),
                                              static_cast<const Byte*>(thresholds.data()), b - x, out + x);
        }
    });
}

void TChannel::BlendByMask(const TChannel& A, const TChannel& B, const TChannel* Mask, const TRect& Rect)
{
    const TRectView a(*this, &A), b(*this, &B), mask(*this, Mask);
    ForBandRows(ClipToPlane(*this, Rect), [&](int32_t y, int32_t first, int32_t last) {
        const Byte *ra = a.Row(y), *rb = b.Row(y);
        const Byte* m = mask ? mask.Row(y) : nullptr;
        Byte* out = Row(y);
        for (int32_t x = first; x < last; ++x) {
            const int32_t mv = m ? m[x] : 255;
            out[x] = Byte(mv == 0 ? rb[x] : mv == 255 ? ra[x] : (mv * ra[x] + (256 - mv) * rb[x]) >> 8);
        }
    });
}

void TChannel::ToneRangeBlend(const TChannel& Overlay, const TChannel& Image, const TChannel& Base,
                              const TChannel& Tone, const TChannel* Mask, int32_t T1, int32_t T2, int32_t T3,
                              int32_t T4, const TRect& Rect)
{
    const TToneInputs in{{*this, &Overlay}, {*this, &Image}, {*this, &Base}, {*this, &Tone}, {*this, Mask}};
    RunToneRange(*this, in, T1, T2, T3, T4, Rect, nullptr);
}

void TChannel::ToneRangeBlendDual(const TChannel& Overlay, const TChannel& Image, const TChannel& Base,
                                  const TChannel& Tone, TChannel& OverlayOut, const TChannel* Mask,
                                  int32_t T1, int32_t T2, int32_t T3, int32_t T4, const TRect& Rect)
{
    // OverlayOut may be one of the inputs; they are read as they were before the call.
    const auto view = [&](const TChannel* P) { return TRectView(*this, P, P == &OverlayOut); };
    const TToneInputs in{view(&Overlay), view(&Image), view(&Base), view(&Tone), view(Mask)};
    RunToneRange(*this, in, T1, T2, T3, T4, Rect, &OverlayOut);
}

void TChannel::ToneRangeBlendPlain(const TChannel& Corrected, const TChannel& Uncorrected,
                                   const TChannel& Tone, const TChannel* Mask, int32_t T1, int32_t T2,
                                   int32_t T3, int32_t T4, const TRect& Rect)
{
    const auto w = TrapezoidTable(T1, T2, T3, T4);
    const TRectView corrected(*this, &Corrected), uncorrected(*this, &Uncorrected), tone(*this, &Tone),
        mask(*this, Mask);
    ForBandRows(ClipToPlane(*this, Rect), [&](int32_t y, int32_t a, int32_t b) {
        const Byte *c = corrected.Row(y), *u = uncorrected.Row(y), *t = tone.Row(y);
        const Byte* m = mask ? mask.Row(y) : nullptr;
        Byte* out = Row(y);
        for (int32_t x = a; x < b; ++x) {
            const int32_t mv = m ? m[x] : 255;
            if (mv == 0)
                continue;
            const int32_t wt = w[t[x]];
            const int32_t v = (wt * c[x] + (256 - wt) * u[x]) >> 8;
            out[x] = Byte(mv == 255 ? v : ((256 - mv) * u[x] + mv * v) >> 8);
        }
    });
}

void TChannel::FillEllipse(int32_t X, int32_t Y, int32_t RadiusX, int32_t RadiusY, Byte Value)
{
    const int64_t cx = int64_t(X) - FLeft, cy = int64_t(Y) - FTop;
    const auto fillRow = [&](int64_t Row, int64_t HalfWidth) {
        const int64_t first = std::max<int64_t>(0, cx - HalfWidth);
        const int64_t last = std::min<int64_t>(int64_t(FWidth) - 1, cx + HalfWidth);
        if (Row < 0 || Row >= FHeight || first > last)
            return;
        std::memset(this->Row(int32_t(Row)) + first, Value, size_t(last - first + 1));
    };
    // A zero height leaves the one row through the centre.
    if (RadiusY == 0) {
        fillRow(cy, RadiusX);
        return;
    }
    for (int32_t i = 0; i <= RadiusY; ++i) {
        const long double f = (long double)i / RadiusY;
        const int64_t h = int64_t(std::nearbyint(std::sqrt(1 - f * f) * RadiusX));
        fillRow(cy - i, h);
        fillRow(cy + i, h);
    }
}
