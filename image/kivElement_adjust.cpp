// Tonal adjustments of a layer: unsharp masking, shadow/highlight correction with its cached forms,
// the automatic levels stretch and colorizing.
#include "image/HueSaturation.h"
#include "image/Parallel.h"
#include "image/PlaneKernelSupport.h"
#include "image/VectorDispatch.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace
{

// Target's selection := Source's, or an inactive one when Source has none.
void CopySelection(TKIVSelect* Target, const TKIVSelect* Source)
{
    if (!Target)
        return;
    if (Source)
        Target->CopyFrom(*Source);
    else
        Target->FActive = false;
}

// Factor by which large areas and radii are blurred at reduced scale (1: at full size).
double ReducedScale(int64_t Pixels, double Radius)
{
    double f = Pixels > 4000000   ? 0.3
               : Pixels > 2000000 ? 0.4
               : Pixels > 800000  ? 0.5
               : Pixels > 400000  ? 0.8
                                  : 1;
    const long double step = Radius > 75   ? 0.1L
                             : Radius > 50 ? 0.25L
                             : Radius > 25 ? 0.5L
                             : Radius > 10 ? 0.75L
                                           : 1;
    return double(f * step);
}

// A reduced size of at least one pixel, so that tiny areas are still blurred.
int32_t ReducedSize(double Factor, int32_t Size, bool Rounded)
{
    const long double v = (long double)Factor * Size;
    return std::max(1, int32_t(Rounded ? std::nearbyint(v) : v));
}

// N bytes of Plane's image row Y from image column X, 0 where the plane does not reach. Points into
// the plane when it covers the run, else fills Scratch.
const Byte* RowRun(const TChannel& Plane, int32_t X, int32_t Y, int32_t N, Byte* Scratch)
{
    const int64_t y = int64_t(Y) - Plane.FTop, x = int64_t(X) - Plane.FLeft;
    if (y >= 0 && y < Plane.FHeight && x >= 0 && x + N <= Plane.FWidth)
        return Plane.Row(int32_t(y)) + x;
    std::fill(Scratch, Scratch + N, Byte(0));
    if (y < 0 || y >= Plane.FHeight)
        return Scratch;
    const int64_t first = std::max<int64_t>(x, 0), last = std::min<int64_t>(x + N, Plane.FWidth);
    if (first < last)
        std::copy(Plane.Row(int32_t(y)) + first, Plane.Row(int32_t(y)) + last, Scratch + (first - x));
    return Scratch;
}

// Runs Body(y, scratch) over the image rows of Area on worker threads; each chunk has its own
// scratch rows of Area's width (Count of them).
template <class TBody> void ForAreaRows(const TRect& Area, int32_t Count, const TBody& Body)
{
    if (Area.IsEmpty())
        return;
    ParallelRows(Area.Top, Area.Bottom, [&](int32_t First, int32_t Last) {
        std::vector<Byte> scratch(size_t(Area.Width()) * size_t(Count));
        for (int32_t y = First; y < Last; ++y)
            Body(y, scratch.data());
    });
}

std::array<TChannel*, 3> ColourPlanes(TKIVLayer& Layer)
{
    return {Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get()};
}

std::array<const TChannel*, 3> ColourPlanes(const TKIVLayer& Layer)
{
    return {Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get()};
}

// ---- Unsharp mask --------------------------------------------------------------------------------

// Self's selection coverage over Rect reduced to Sw x Sh, when it is active: only the coverage
// weights the blur, the on/off mask is left out.
std::optional<TKIVSelect> ReducedSelection(const TKIVLayer& Self, const TRect& Rect, int32_t Sw, int32_t Sh)
{
    std::optional<TKIVSelect> reduced;
    if (Self.FSelection && Self.FSelection->FActive) {
        reduced.emplace(
            TKIVSelect::CreateWithOrigin(Rect.Width(), Rect.Height(), Rect.Left, Rect.Top, false));
        reduced->FCoverage->CopyMasked(*Self.FSelection->FCoverage, nullptr);
        reduced->FActive = true;
        reduced->ResizeTo(Sw, Sh);
    }
    return reduced;
}

bool ColourPlanesOn(const TKIVLayer& Layer, const TRect& Rect)
{
    const auto on = [&](const TChannel& Plane) { return Plane.Bounds() == Rect; };
    return !Layer.FHasAlpha && on(*Layer.FRed) && on(*Layer.FGreen) && on(*Layer.FBlue);
}

// The blur of the reduced-scale path, small, when Self's colour planes are exactly Rect without alpha:
// Self is then its own cut and is shrunk straight into the small layer, as a copy's resize would be.
// Empty where the blur runs at full size or Self is not its own cut.
std::optional<TKIVLayer> ReducedBlur(const TKIVLayer& Self, const TRect& Rect, double Radius)
{
    const int32_t w = Rect.Width(), h = Rect.Height();
    const double f = ReducedScale(int64_t(w) * h, Radius);
    if (f >= 1 || !ColourPlanesOn(Self, Rect))
        return std::nullopt;
    const int32_t sw = ReducedSize(f, w, true), sh = ReducedSize(f, h, true);
    std::optional<TKIVSelect> reduced = ReducedSelection(Self, Rect, sw, sh);
    std::optional<TKIVLayer> small(TKIVLayer::CreateWithOrigin(sw, sh, Rect.Left, Rect.Top));
    Self.ResizeInto(*small);
    small->SetSelection(reduced ? &*reduced : nullptr);
    small->GaussianBlurRect(*small, {Rect.Left, Rect.Top, Rect.Left + sw, Rect.Top + sh},
                            std::max(Radius * f, 0.5));
    small->SetSelection(nullptr);
    return small;
}

// Blurred := Self blurred over Rect through Self's selection, at reduced scale when the area or radius
// is large; Blurred covers Rect. At reduced scale the selection is reduced alike in a selection of its
// own, so Blurred's keeps its size and nothing has to be enlarged back.
void BlurForSharpening(const TKIVLayer& Self, TKIVLayer& Blurred, const TRect& Rect, double Radius)
{
    const int32_t w = Rect.Width(), h = Rect.Height();
    const double f = ReducedScale(int64_t(w) * h, Radius);
    const double sigma = std::max(Radius * f, 0.5);
    if (f >= 1) {
        Blurred.CopyFrom(Self);
        CopySelection(Blurred.FSelection, Self.FSelection);
        Blurred.GaussianBlurRect(Blurred, Rect, sigma);
        return;
    }
    if (!Blurred.FHasAlpha && ColourPlanesOn(Blurred, Rect))
        if (std::optional<TKIVLayer> small = ReducedBlur(Self, Rect, Radius)) {
            small->ResizeInto(Blurred);
            return;
        }
    const int32_t sw = ReducedSize(f, w, true), sh = ReducedSize(f, h, true);
    std::optional<TKIVSelect> reduced = ReducedSelection(Self, Rect, sw, sh);
    Blurred.CopyFrom(Self);
    TKIVSelect* const own = Blurred.FSelection;
    Blurred.ResizeTo(sw, sh);
    Blurred.SetSelection(reduced ? &*reduced : nullptr);
    Blurred.GaussianBlurRect(Blurred, {Rect.Left, Rect.Top, Rect.Left + sw, Rect.Top + sh}, sigma);
    Blurred.SetSelection(own);
    Blurred.ResizeTo(w, h);
}

// Round(V) clamped to a byte, halves to even as std::nearbyint rounds them, for V in [-1, 256]: the
// value table has 130 816 entries and a preview builds one for every amount, so the library call
// is left out.
inline Byte RoundToByte(long double V)
{
    if (!(V > 0.5L))
        return 0;
    if (V >= 255.5L)
        return 255;
    const int32_t whole = int32_t(V);
    const long double fraction = V - whole;
    return Byte(fraction > 0.5L || (fraction == 0.5L && (whole & 1)) ? whole + 1 : whole);
}

// How far the sharpening moves a value of each parity, by the size of its difference from the blur.
struct TSharpenSteps {
    std::array<std::array<Byte, 256>, 2> ByParity{};
    bool SameParities = false;
};

// The sharpened value for every source value S and difference d = S - blurred (index d + 255).
class TSharpenTable
{
  public:
    // A preview builds a new table for every amount, so its rows are built side by side.
    // Three bytes past the last entry let the vector path read each entry as the low byte of a word.
    TSharpenTable(int32_t Threshold, double Amount) : FValues(256 * 511 + 3)
    {
        ParallelRows(0, 256, [&](int32_t First, int32_t Last) {
            for (int32_t s = First; s < Last; ++s)
                for (int32_t d = -255; d <= 255; ++d) {
                    const int32_t used = std::abs(2 * d) < Threshold ? 0 : d;
                    // Amount times a difference is exact in extended precision, so the sum rounds as
                    // the per-pixel rule does; beyond the byte range only the clamp matters.
                    const long double v = s + (long double)Amount * used;
                    FValues[size_t(s * 511 + d + 255)] =
                        std::isnan(v) ? Byte(s) : RoundToByte(std::clamp(v, -1.0L, 256.0L));
                }
        });
        // The steps are read off S = 0 and S = 1 moving up; StepsHold checks them on every entry.
        bool upward = true;
        for (int32_t p = 0; p < 2; ++p)
            for (int32_t d = 0; d < 256; ++d) {
                const int32_t moved = FValues[size_t(p * 511 + d + 255)];
                upward = upward && moved >= p;
                FSteps.ByParity[size_t(p)][size_t(d)] = Byte(std::max(moved - p, 0));
            }
        FSteps.SameParities = FSteps.ByParity[0] == FSteps.ByParity[1];
        FStepsHold = upward && StepsHold();
    }
    Byte At(int32_t S, int32_t Blurred) const { return FValues[size_t(S * 511 + S - Blurred + 255)]; }
    const Byte* Data() const { return FValues.data(); }
    // When every entry is S moved by a step that depends only on |S - Blurred| and the parity of S
    // (up when S is at least Blurred, down otherwise, stopping at the byte's ends), the steps by
    // parity; null otherwise. A positive amount gives that form: rounding S + a d with halves to even
    // is S plus the rounded a d but for the halves, where the parity of S decides.
    const TSharpenSteps* Steps() const { return FStepsHold ? &FSteps : nullptr; }

  private:
    bool StepsHold() const
    {
        for (int32_t s = 0; s < 256; ++s) {
            const std::array<Byte, 256>& step = FSteps.ByParity[size_t(s & 1)];
            for (int32_t d = -255; d <= 255; ++d) {
                const int32_t moved =
                    d >= 0 ? std::min(s + step[size_t(d)], 255) : std::max(s - step[size_t(-d)], 0);
                if (FValues[size_t(s * 511 + d + 255)] != moved)
                    return false;
            }
        }
        return true;
    }

    std::vector<Byte> FValues;
    TSharpenSteps FSteps;
    bool FStepsHold = false;
};

// (GCC 12 warns of its own 512-bit intrinsics here.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Sixteen pixels of the sharpening rule: the table entries gathered as words, the pixel kept where the cover
// is 0, the entry taken where it is 255 and the two blended in between.
VISTREL_TARGET_AVX512 VISTREL_INLINE void Sharpen16(Byte* S, const Byte* B, const Byte* M, const Byte* Table)
{
    const __m512i s = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(S)));
    const __m512i b = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(B)));
    const __m512i index =
        _mm512_sub_epi32(_mm512_add_epi32(_mm512_slli_epi32(s, 9), _mm512_set1_epi32(255)), b);
    __m512i v = _mm512_and_si512(_mm512_i32gather_epi32(index, Table, 1), _mm512_set1_epi32(0xFF));
    if (M) {
        const __m512i c = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(M)));
        const __m512i blend = _mm512_srli_epi32(
            _mm512_add_epi32(_mm512_mullo_epi32(s, _mm512_sub_epi32(_mm512_set1_epi32(256), c)),
                             _mm512_mullo_epi32(v, c)),
            8);
        v = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(c, _mm512_set1_epi32(255)), blend, v);
    }
    _mm512_mask_cvtepi32_storeu_epi8(S, __mmask16(0xFFFF), v);
}

// The step of each byte's difference |S - B| (0 .. 255) from one parity's 256-byte table.
VISTREL_TARGET_AVX512_VBMI VISTREL_INLINE __m512i StepOf(const __m512i (&Table)[4], __m512i Difference)
{
    const __m512i low = _mm512_permutex2var_epi8(Table[0], Difference, Table[1]);
    const __m512i high = _mm512_permutex2var_epi8(Table[2], Difference, Table[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(Difference), low, high);
}

// (256 S + C (V - S)) >> 8 in 16-bit lanes, wrapping products included: the value fits 16 bits.
VISTREL_TARGET_AVX512_VBMI VISTREL_INLINE __m512i CoverBlend16(__m512i S, __m512i V, __m512i C)
{
    return _mm512_srli_epi16(
        _mm512_add_epi16(_mm512_slli_epi16(S, 8), _mm512_mullo_epi16(C, _mm512_sub_epi16(V, S))), 8);
}

// The sharpening rule by steps, 64 pixels at a time with byte permutes in place of the table reads:
// S goes up by the step where S >= B and down otherwise, saturating, then the cover blend
// (S (256 - c) + v c) >> 8 is taken as (256 S + c (v - S)) >> 8, whose value fits 16 bits, so that
// wrapping products give it exactly. Returns the first pixel left.
VISTREL_TARGET_AVX512_VBMI int32_t SharpenRowBySteps(Byte* S, const Byte* B, const Byte* M, int32_t N,
                                                     const TSharpenSteps& Steps)
{
    __m512i even[4], odd[4];
    for (size_t k = 0; k < 4; ++k) {
        even[k] = _mm512_loadu_si512(Steps.ByParity[0].data() + 64 * k);
        odd[k] = _mm512_loadu_si512(Steps.ByParity[1].data() + 64 * k);
    }
    const bool sameParities = Steps.SameParities;
    const __m512i one = _mm512_set1_epi8(1), zero = _mm512_setzero_si512();
    int32_t x = 0;
    for (; x + 64 <= N; x += 64) {
        const __m512i s = _mm512_loadu_si512(S + x), b = _mm512_loadu_si512(B + x);
        const __m512i difference = _mm512_or_si512(_mm512_subs_epu8(s, b), _mm512_subs_epu8(b, s));
        __m512i step = StepOf(even, difference);
        if (!sameParities)
            step = _mm512_mask_blend_epi8(_mm512_test_epi8_mask(s, one), step, StepOf(odd, difference));
        __m512i v = _mm512_mask_blend_epi8(_mm512_cmpge_epu8_mask(s, b), _mm512_subs_epu8(s, step),
                                           _mm512_adds_epu8(s, step));
        if (M) {
            const __m512i c = _mm512_loadu_si512(M + x);
            const __m512i mixed =
                _mm512_packus_epi16(CoverBlend16(_mm512_unpacklo_epi8(s, zero), _mm512_unpacklo_epi8(v, zero),
                                                 _mm512_unpacklo_epi8(c, zero)),
                                    CoverBlend16(_mm512_unpackhi_epi8(s, zero), _mm512_unpackhi_epi8(v, zero),
                                                 _mm512_unpackhi_epi8(c, zero)));
            v = _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8(char(255))), mixed, v);
        }
        _mm512_storeu_si512(S + x, v);
    }
    return x;
}

// Sixteen pixels at a time; returns the first pixel left.
VISTREL_TARGET_AVX512 int32_t SharpenRowAvx512(Byte* S, const Byte* B, const Byte* M, int32_t N,
                                               const Byte* Table)
{
    int32_t x = 0;
    for (; x + 16 <= N; x += 16)
        Sharpen16(S + x, B + x, M ? M + x : nullptr, Table);
    return x;
}
#pragma GCC diagnostic pop

// One row of the sharpening rule: S moved away from B through the table, blended by the cover M
// (all covered when M is null).
void SharpenRow(Byte* S, const Byte* B, const Byte* M, int32_t N, const TSharpenTable& Table,
                TVectorLevel Level)
{
    int32_t x = 0;
    if (Level >= TVectorLevel::Avx512Vbmi && Table.Steps())
        x = SharpenRowBySteps(S, B, M, N, *Table.Steps());
    if (Level >= TVectorLevel::Avx512)
        x += SharpenRowAvx512(S + x, B + x, M ? M + x : nullptr, N - x, Table.Data());
    for (; x < N; ++x) {
        const int32_t cover = M ? M[x] : 255;
        if (cover == 0)
            continue;
        const int32_t v = Table.At(S[x], B[x]);
        S[x] = Byte(cover == 255 ? v : (S[x] * (256 - cover) + v * cover) >> 8);
    }
}

// The per-pixel part of the unsharp mask: Self's pixels of Rect moved away from Blurred through
// Self's selection, then Steps progress steps.
void SharpenFrom(TKIVLayer& Self, const TKIVLayer& Blurred, int32_t Threshold, double Amount,
                 const TRect& Rect, int32_t Steps)
{
    const TRect area = IntersectRect(Rect, Self.Bounds());
    const TChannel* coverage = Self.ActiveSelectionCoverage();
    const TSharpenTable table(Threshold, Amount);
    const auto targets = ColourPlanes(Self);
    const auto blurred = ColourPlanes(Blurred);
    const int32_t n = area.Width();
    const TVectorLevel level = VectorLevel();
    ForAreaRows(area, 2, [&](int32_t y, Byte* scratch) {
        const Byte* m = coverage ? RowRun(*coverage, area.Left, y, n, scratch + n) : nullptr;
        for (size_t c = 0; c < 3; ++c)
            SharpenRow(targets[c]->Row(y - Self.FTop) + (area.Left - Self.FLeft),
                       RowRun(*blurred[c], area.Left, y, n, scratch), m, n, table, level);
    });
    KernelSupport::ProgressSteps(std::max(Steps, 0));
}

// SharpenFrom from the small blur of ReducedBlur, enlarged row by row as its full-size resize would
// give it, so that the full-size blur is never stored; Self's colour planes are exactly Rect. The
// enlargement's progress steps follow the sharpening's.
void SharpenFromReduced(TKIVLayer& Self, const TKIVLayer& Small, int32_t Threshold, double Amount,
                        const TRect& Rect, int32_t Steps)
{
    const int32_t w = Rect.Width(), h = Rect.Height();
    const TChannel* coverage = Self.ActiveSelectionCoverage();
    const TSharpenTable table(Threshold, Amount);
    const auto targets = ColourPlanes(Self);
    const auto smalls = ColourPlanes(Small);
    const TResizedRows enlarged[3] = {{*smalls[0], w, h}, {*smalls[1], w, h}, {*smalls[2], w, h}};
    const TVectorLevel level = VectorLevel();
    ParallelRows(0, h, [&](int32_t First, int32_t Last) {
        std::vector<Byte> scratch(static_cast<size_t>(w)), blurred(static_cast<size_t>(w));
        TResizedRows::TReader readers[3] = {TResizedRows::TReader(enlarged[0]),
                                            TResizedRows::TReader(enlarged[1]),
                                            TResizedRows::TReader(enlarged[2])};
        for (int32_t i = First; i < Last; ++i) {
            const Byte* m =
                coverage ? RowRun(*coverage, Rect.Left, Rect.Top + i, w, scratch.data()) : nullptr;
            for (size_t c = 0; c < 3; ++c) {
                readers[c].Read(i, blurred.data());
                SharpenRow(targets[c]->Row(i), blurred.data(), m, w, table, level);
            }
        }
    });
    KernelSupport::ProgressSteps(std::max(Steps, 0));
    KernelSupport::ProgressSteps(3 * int64_t(h));
}

// ---- Shadow/highlight ----------------------------------------------------------------------------

// Round((R + G + B) / 3) never meets a half, so it is the integer (sum + 1) div 3.
inline Byte MeanOfThree(int32_t Sum)
{
    return Byte((Sum + 1) / 3);
}

// A plane of Rect's size at Rect's position holding Round((R + G + B) / 3) of Layer, inverted on request.
void FillLuminance(TChannel& Plane, const TKIVLayer& Layer, const TRect& Rect, bool Inverted)
{
    const TRect area = IntersectRect(Rect, Plane.Bounds());
    const auto planes = ColourPlanes(Layer);
    const int32_t n = area.Width();
    ForAreaRows(area, 3, [&](int32_t y, Byte* scratch) {
        const Byte* r = RowRun(*planes[0], area.Left, y, n, scratch);
        const Byte* g = RowRun(*planes[1], area.Left, y, n, scratch + n);
        const Byte* b = RowRun(*planes[2], area.Left, y, n, scratch + 2 * n);
        Byte* out = Plane.RowAt(y, area.Left);
        for (int32_t x = 0; x < n; ++x) {
            const Byte v = MeanOfThree(r[x] + g[x] + b[x]);
            out[x] = Inverted ? Byte(255 - v) : v;
        }
    });
}

// The tone corrections of a pass: Corrected := Source with its selection, then gamma, the levels
// stretch and the saturation change.
void CorrectTones(TKIVLayer& Corrected, const TKIVLayer& Source, double Gamma, int32_t Saturation,
                  int32_t Width, int32_t Height)
{
    Corrected.CopyFrom(Source);
    CopySelection(Corrected.FSelection, Source.FSelection);
    const TChannel* mask = Corrected.ActiveSelectionCoverage();
    for (TChannel* plane : ColourPlanes(Corrected))
        plane->ApplyLevels(*plane, 0, 255, 0, 255, Gamma, mask);
    Corrected.AutoLevels();
    THueSaturation saturation;
    saturation.SetEntry(0, 0, Saturation, 0);
    saturation.Apply(*Corrected.FRed, *Corrected.FGreen, *Corrected.FBlue, Width, Height);
}

Byte ToneBound(int32_t T)
{
    return Byte(std::clamp(T, 0, 255));
}

// The blurs of a pass: the inverted luminance blurred and the luminance blurred by tone, at reduced
// scale (with a shrunk copy of the selection) when the area or radius is large. The selection itself
// is left exactly as it was: a shrink and enlargement would blur its edge, and the cached pass, which
// limits its result by that selection afterwards, would then differ from the plain one.
void BlurToneInputs(TChannel& Inverted, TChannel& Luminance, const TKIVSelect* Selection, const TRect& Rect,
                    double Radius, int32_t T1, int32_t T4)
{
    const int32_t w = Rect.Width(), h = Rect.Height();
    const double f = ReducedScale(int64_t(w) * h, Radius);
    const Byte low = ToneBound(T1), high = ToneBound(T4);
    if (f == 1) {
        const TChannel* mask = ActiveCoverage(Selection);
        Inverted.GaussianBlur(Inverted, mask, Radius, Rect);
        Luminance.ToneWeightedBlur(Luminance, mask, Radius, low, high, Rect);
        return;
    }
    const int32_t sw = ReducedSize(f, w, false), sh = ReducedSize(f, h, false);
    Inverted.ResizeTo(sw, sh);
    Luminance.ResizeTo(sw, sh);
    std::optional<TChannel> shrunk;
    if (const TChannel* coverage = ActiveCoverage(Selection)) {
        shrunk.emplace(
            TChannel::CreateWithOrigin(coverage->FWidth, coverage->FHeight, coverage->FLeft, coverage->FTop));
        CopyPlaneOverlap(*shrunk, *coverage);
        shrunk->ResizeTo(sw, sh);
    }
    const TChannel* mask = shrunk ? &*shrunk : nullptr;
    const TRect reduced{Rect.Left, Rect.Top, Rect.Left + sw, Rect.Top + sh};
    Inverted.GaussianBlur(Inverted, mask, Radius * f, reduced);
    Luminance.ToneWeightedBlur(Luminance, mask, Radius * f, low, high, reduced);
    Inverted.ResizeTo(w, h);
    Luminance.ResizeTo(w, h);
}

// Where Coverage leaves a pixel of Rect out, Target takes Source's colour: the saturation change
// reaches every pixel of the corrected copy, and the tone-range blend keeps that copy where the
// coverage is 0.
void RestoreUnselected(TKIVLayer& Target, const TKIVLayer& Source, const TChannel* Coverage,
                       const TRect& Rect)
{
    if (!Coverage)
        return;
    const TRect area = IntersectRect(Rect, Target.Bounds());
    const auto targets = ColourPlanes(Target);
    const auto sources = ColourPlanes(Source);
    const int32_t n = area.Width();
    ForAreaRows(area, 2, [&](int32_t y, Byte* scratch) {
        const Byte* m = RowRun(*Coverage, area.Left, y, n, scratch + n);
        for (size_t c = 0; c < 3; ++c) {
            Byte* out = targets[c]->Row(y - Target.FTop) + (area.Left - Target.FLeft);
            const Byte* s = RowRun(*sources[c], area.Left, y, n, scratch);
            for (int32_t x = 0; x < n; ++x)
                if (m[x] == 0)
                    out[x] = s[x];
        }
    });
}

// Whether Plane, which covers Rect, holds Kept's bytes there; Kept lies exactly on Rect.
bool SameOver(const TChannel& Plane, const TChannel& Kept, const TRect& Rect)
{
    std::atomic<bool> same{true};
    const size_t n = size_t(Rect.Width());
    ParallelRows(Rect.Top, Rect.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last && same.load(std::memory_order_relaxed); ++y)
            if (std::memcmp(Plane.RowAt(y, Rect.Left), Kept.RowAt(y, Rect.Left), n) != 0)
                same = false;
    });
    return same;
}

bool Covers(const TChannel& Plane, const TRect& Rect)
{
    return IntersectRect(Rect, Plane.Bounds()) == Rect;
}

// A pass whose corrected layer and luminance lie exactly on Rect, from a source that covers it, with the
// source's active coverage (if any) covering it too: only then does the part before the blur depend on
// nothing but what TShadowHighlightTones records.
bool Keepable(const TKIVLayer& Self, const TKIVLayer& Source, const TChannel& Luminance, const TRect& Rect)
{
    const TChannel* coverage = Source.ActiveSelectionCoverage();
    return Self.Bounds() == Rect && Luminance.Bounds() == Rect && Covers(*Source.FRed, Rect) &&
           Covers(*Source.FGreen, Rect) && Covers(*Source.FBlue, Rect) &&
           (!Source.FHasAlpha || Covers(*Source.FAlpha, Rect)) && (!coverage || Covers(*coverage, Rect));
}

bool StillHolds(const TShadowHighlightTones& Kept, const TKIVLayer& Source, double Gamma, int32_t Saturation,
                const TRect& Rect)
{
    if (!Kept.Source || Kept.Source->Bounds() != Rect || Kept.Gamma != Gamma || Kept.Saturation != Saturation)
        return false;
    const TChannel* coverage = Source.ActiveSelectionCoverage();
    if (bool(coverage) != bool(Kept.SourceCoverage))
        return false;
    if (coverage && !SameOver(*coverage, *Kept.SourceCoverage, Rect))
        return false;
    const auto now = ColourPlanes(Source);
    const auto then = ColourPlanes(*Kept.Source);
    for (size_t c = 0; c < 3; ++c)
        if (!SameOver(*now[c], *then[c], Rect))
            return false;
    return Source.FHasAlpha == Kept.Source->FHasAlpha &&
           (!Source.FHasAlpha || SameOver(*Source.FAlpha, *Kept.Source->FAlpha, Rect));
}

void KeepLayer(std::unique_ptr<TKIVLayer>& Slot, const TKIVLayer& Layer, const TRect& Rect)
{
    if (!Slot || Slot->Bounds() != Rect)
        Slot = std::make_unique<TKIVLayer>(
            TKIVLayer::CreateWithOrigin(Rect.Width(), Rect.Height(), Rect.Left, Rect.Top));
    Slot->CopyFrom(Layer);
}

void KeepPlane(std::unique_ptr<TChannel>& Slot, const TChannel& Plane, const TRect& Rect)
{
    if (!Slot || Slot->Bounds() != Rect)
        Slot = std::make_unique<TChannel>(
            TChannel::CreateWithOrigin(Rect.Width(), Rect.Height(), Rect.Left, Rect.Top));
    CopyPlaneOverlap(*Slot, Plane);
}

void Keep(TShadowHighlightTones& Kept, const TKIVLayer& Source, const TKIVLayer& Corrected,
          const TChannel& Luminance, const TChannel& Inverted, double Gamma, int32_t Saturation,
          const TRect& Rect)
{
    KeepLayer(Kept.Source, Source, Rect);
    if (const TChannel* coverage = Source.ActiveSelectionCoverage())
        KeepPlane(Kept.SourceCoverage, *coverage, Rect);
    else
        Kept.SourceCoverage.reset();
    KeepLayer(Kept.Corrected, Corrected, Rect);
    KeepPlane(Kept.Luminance, Luminance, Rect);
    KeepPlane(Kept.Inverted, Inverted, Rect);
    Kept.Gamma = Gamma;
    Kept.Saturation = Saturation;
}

// a = Round(Amount * 256), limited so that the sums below stay far inside 64 bits.
int32_t AmountWeight(double Amount)
{
    const double a = Amount * 256;
    return std::isnan(a) ? 0 : int32_t(std::nearbyint(std::clamp(a, -1e9, 1e9)));
}

// Work := (Source (256 - a) + Work a) >> 8 over Rect; an amount outside 0..1 extrapolates, clamped
// to the byte range.
void MixByAmount(TKIVLayer& Work, const TKIVLayer& Source, double Amount, const TRect& Rect)
{
    const int64_t a = AmountWeight(Amount);
    const TRect area = IntersectRect(Rect, Work.Bounds());
    const auto targets = ColourPlanes(Work);
    const auto sources = ColourPlanes(Source);
    const int32_t n = area.Width();
    ForAreaRows(area, 1, [&](int32_t y, Byte* scratch) {
        for (size_t c = 0; c < 3; ++c) {
            Byte* out = targets[c]->Row(y - Work.FTop) + (area.Left - Work.FLeft);
            const Byte* s = RowRun(*sources[c], area.Left, y, n, scratch);
            for (int32_t x = 0; x < n; ++x) {
                const int64_t v = (s[x] * (256 - a) + out[x] * a) >> 8;
                out[x] = Byte(std::clamp<int64_t>(v, 0, 255));
            }
        }
    });
}

// ---- Colorize --------------------------------------------------------------------------------------

// The colorized colour (red low byte) of every pixel by its largest and smallest channel, which
// alone decide its lightness; hue and saturation are replaced.
class TColorizeTable
{
  public:
    TColorizeTable(int32_t Hue, int32_t Saturation, int32_t Lightness) : FColours(256 * 256)
    {
        const double hue = Hue / 360.0, saturation = Saturation / 100.0;
        ParallelRows(0, 256, [&](int32_t First, int32_t Last) {
            for (int32_t mx = First; mx < Last; ++mx)
                for (int32_t mn = 0; mn <= mx; ++mn) {
                    double h, s, l, r, g, b;
                    RGBToHSL(mx / 255.0, mn / 255.0, mn / 255.0, h, s, l);
                    const double lightness =
                        double(std::clamp((long double)l + Lightness / 100.0L, 0.0L, 1.0L));
                    HSLToRGB(hue, saturation, lightness, r, g, b);
                    FColours[size_t(mx * 256 + mn)] = RGBColor(Channel(r), Channel(g), Channel(b));
                }
        });
    }
    TColor At(int32_t Max, int32_t Min) const { return FColours[size_t(Max * 256 + Min)]; }
    const TColor* Data() const { return FColours.data(); }

  private:
    // A saturation beyond 100 % leaves the colour range: the channel stops at its ends.
    static Byte Channel(double V) { return Byte(ClampByte(RoundTimes255(std::clamp(V, -1.0, 2.0)))); }

    std::vector<TColor> FColours;
};

// (GCC 12 warns of the undefined pass-through operand inside its own 512-bit intrinsics.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// (Old (256 - Cover) + New Cover) >> 8, New where Cover is 255, in 32-bit lanes; a cover of 0
// gives Old through the blend itself.
VISTREL_TARGET_AVX512 VISTREL_INLINE __m512i CoverBlend(__m512i Old, __m512i New, __m512i Cover,
                                                        __mmask16 Full)
{
    const __m512i mixed = _mm512_srli_epi32(
        _mm512_add_epi32(_mm512_mullo_epi32(Old, _mm512_sub_epi32(_mm512_set1_epi32(256), Cover)),
                         _mm512_mullo_epi32(New, Cover)),
        8);
    return _mm512_mask_blend_epi32(Full, mixed, New);
}

// The colorize rule over [0, N) of one row, 16 pixels at a time through a gather from the table;
// Cover may be null (all covered). Returns the first pixel left.
VISTREL_TARGET_AVX512 int32_t ColorizeRowAvx512(Byte* R, Byte* G, Byte* B, const Byte* Cover, int32_t N,
                                                const TColor* Table)
{
    const __m512i low = _mm512_set1_epi32(0xFF);
    int32_t x = 0;
    for (; x + 16 <= N; x += 16) {
        const __m512i r = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(R + x)));
        const __m512i g = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(G + x)));
        const __m512i b = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(B + x)));
        const __m512i mx = _mm512_max_epi32(r, _mm512_max_epi32(g, b));
        const __m512i mn = _mm512_min_epi32(r, _mm512_min_epi32(g, b));
        const __m512i colour = _mm512_i32gather_epi32(_mm512_or_si512(_mm512_slli_epi32(mx, 8), mn),
                                                      reinterpret_cast<const int*>(Table), 4);
        __m512i nr = _mm512_and_si512(colour, low);
        __m512i ng = _mm512_and_si512(_mm512_srli_epi32(colour, 8), low);
        __m512i nb = _mm512_and_si512(_mm512_srli_epi32(colour, 16), low);
        if (Cover) {
            const __m512i c =
                _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Cover + x)));
            const __mmask16 full = _mm512_cmpeq_epi32_mask(c, low);
            nr = CoverBlend(r, nr, c, full);
            ng = CoverBlend(g, ng, c, full);
            nb = CoverBlend(b, nb, c, full);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(R + x), _mm512_cvtepi32_epi8(nr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(G + x), _mm512_cvtepi32_epi8(ng));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(B + x), _mm512_cvtepi32_epi8(nb));
    }
    return x;
}
#pragma GCC diagnostic pop

} // namespace

// ---- Unsharp mask ------------------------------------------------------------------------------------

void TKIVLayer::UnsharpMask(const TUnsharpParams& Params, const TRect& Rect, double RadiusScale)
{
    const TRect area = IntersectRect(Rect, Bounds());
    if (area.IsEmpty())
        return;
    if (const std::optional<TKIVLayer> small = ReducedBlur(*this, area, Params.Radius * RadiusScale)) {
        SharpenFromReduced(*this, *small, Params.Threshold, Params.Amount, area, area.Width());
        return;
    }
    TKIVSelect selection =
        TKIVSelect::CreateWithOrigin(area.Width(), area.Height(), area.Left, area.Top, false);
    TKIVLayer blurred = TKIVLayer::CreateWithOrigin(area.Width(), area.Height(), area.Left, area.Top);
    blurred.SetSelection(&selection);
    BlurForSharpening(*this, blurred, area, Params.Radius * RadiusScale);
    SharpenFrom(*this, blurred, Params.Threshold, Params.Amount, area, area.Width());
}

void TKIVLayer::UnsharpMaskCached(const TUnsharpParams& Params, const TRect& Rect, double RadiusScale,
                                  TKIVLayer& Cache)
{
    if (Rect.IsEmpty())
        return;
    BlurForSharpening(*this, Cache, Rect, Params.Radius * RadiusScale);
    SharpenFrom(*this, Cache, Params.Threshold, Params.Amount, Rect, Rect.Width());
}

void TKIVLayer::UnsharpMaskFromCache(const TKIVLayer& Cache, const TUnsharpParams& Params, const TRect& Rect)
{
    SharpenFrom(*this, Cache, Params.Threshold, Params.Amount, Rect, Rect.Width());
}

// ---- Shadow/highlight ----------------------------------------------------------------------------------

void TKIVLayer::ShadowHighlight(const TShadowHighlightParams& Params, const TRect& Rect, double RadiusScale)
{
    if (Rect.IsEmpty())
        return;
    TKIVSelect selection =
        TKIVSelect::CreateWithOrigin(Rect.Width(), Rect.Height(), Rect.Left, Rect.Top, false);
    TKIVLayer work = TKIVLayer::CreateWithOrigin(Rect.Width(), Rect.Height(), Rect.Left, Rect.Top);
    work.SetSelection(&selection);
    if (Params.Shadow.Amount != 0) {
        ShadowHighlightPass(*this, work, Params.Shadow, Params.ColorCorrection, Rect, RadiusScale);
        CopyFrom(work);
    }
    CopySelection(&selection, FSelection);
    if (Params.Highlight.Amount != 0) {
        ShadowHighlightPass(*this, work, Params.Highlight, Params.ColorCorrection, Rect, RadiusScale);
        CopyFrom(work);
    }
}

void TKIVLayer::ShadowHighlightPass(const TKIVLayer& Source, TKIVLayer& Work,
                                    const TShadowHighlightPassParams& Pass, int32_t Saturation,
                                    const TRect& Rect, double RadiusScale)
{
    if (Rect.IsEmpty())
        return;
    const int32_t w = Rect.Width(), h = Rect.Height();
    const TToneTrapezoid& t = Pass.Tones;
    TChannel luminance = TChannel::CreateWithOrigin(w, h, Rect.Left, Rect.Top);
    FillLuminance(luminance, Source, Rect, false);
    CorrectTones(Work, Source, Pass.Gamma, Saturation, w, h);
    TChannel inverted = TChannel::CreateWithOrigin(w, h, Rect.Left, Rect.Top);
    FillLuminance(inverted, Work, Rect, true);
    BlurToneInputs(inverted, luminance, Work.FSelection, Rect, Pass.Radius * RadiusScale, t.T1, t.T4);
    const TChannel* mask = Work.ActiveSelectionCoverage() ? SelectionCoverage() : nullptr;
    const auto works = ColourPlanes(Work);
    const auto sources = ColourPlanes(Source);
    for (size_t c = 0; c < 3; ++c)
        works[c]->ToneRangeBlend(inverted, *works[c], *sources[c], luminance, mask, t.T1, t.T2, t.T3, t.T4,
                                 Rect);
    RestoreUnselected(Work, Source, mask, Rect);
    MixByAmount(Work, Source, Pass.Amount, Rect);
}

void TKIVLayer::ShadowHighlightPassCached(const TKIVLayer& Source, TChannel& LumCache,
                                          const TShadowHighlightPassParams& Pass, int32_t Saturation,
                                          const TRect& Rect, double RadiusScale, TKIVLayer& OverlayCache,
                                          TShadowHighlightTones* Kept)
{
    if (Rect.IsEmpty())
        return;
    const int32_t w = Rect.Width(), h = Rect.Height();
    const TToneTrapezoid& t = Pass.Tones;
    const bool keepable = Kept && Keepable(*this, Source, LumCache, Rect);
    TChannel inverted = TChannel::CreateWithOrigin(w, h, Rect.Left, Rect.Top);
    if (keepable && StillHolds(*Kept, Source, Pass.Gamma, Saturation, Rect)) {
        CopyFrom(*Kept->Corrected);
        CopySelection(FSelection, Source.FSelection);
        CopyPlaneOverlap(LumCache, *Kept->Luminance);
        CopyPlaneOverlap(inverted, *Kept->Inverted);
    } else {
        CorrectTones(*this, Source, Pass.Gamma, Saturation, w, h);
        FillLuminance(LumCache, Source, Rect, false);
        FillLuminance(inverted, *this, Rect, true);
        if (keepable)
            Keep(*Kept, Source, *this, LumCache, inverted, Pass.Gamma, Saturation, Rect);
    }
    BlurToneInputs(inverted, LumCache, FSelection, Rect, Pass.Radius * RadiusScale, t.T1, t.T4);
    const TChannel* mask = ActiveSelectionCoverage();
    const auto selfs = ColourPlanes(*this);
    const auto sources = ColourPlanes(Source);
    const auto overlays = ColourPlanes(OverlayCache);
    for (size_t c = 0; c < 3; ++c)
        selfs[c]->ToneRangeBlendDual(inverted, *selfs[c], *sources[c], LumCache, *overlays[c], mask, t.T1,
                                     t.T2, t.T3, t.T4, Rect);
    RestoreUnselected(*this, Source, mask, Rect);
}

void TKIVLayer::ShadowHighlightFromCache(const TKIVLayer& Uncorrected, const TKIVLayer& Corrected,
                                         const TChannel& LumCache, const TToneTrapezoid& Tones,
                                         const TRect& Rect)
{
    const TChannel* mask = ActiveSelectionCoverage();
    const auto selfs = ColourPlanes(*this);
    const auto uncorrected = ColourPlanes(Uncorrected);
    const auto corrected = ColourPlanes(Corrected);
    for (size_t c = 0; c < 3; ++c)
        selfs[c]->ToneRangeBlendPlain(*corrected[c], *uncorrected[c], LumCache, mask, Tones.T1, Tones.T2,
                                      Tones.T3, Tones.T4, Rect);
}

// ---- Automatic levels ----------------------------------------------------------------------------------

void TKIVLayer::AutoLevels()
{
    const bool active = FSelection && FSelection->FActive;
    THistogram257 red, green, blue;
    GetHistograms(red, green, blue, active);
    std::array<int64_t, 255> sum{};
    int64_t total = 0;
    for (size_t i = 1; i <= 254; ++i) {
        sum[i] = int64_t(red[i]) + green[i] + blue[i];
        total += sum[i];
    }
    // 0.05 % of the count, truncated.
    const int64_t threshold = total / 2000;
    int32_t first = 255, last = 0;
    for (int32_t i = 1; i <= 254; ++i)
        if (sum[size_t(i)] > threshold) {
            first = std::min(first, i);
            last = i;
        }
    // Only when no level between the ends was counted: the stretch would then send every level
    // below 254 to black, and the sampled histogram of a large layer may have missed some of them.
    if (first > last)
        return;
    ApplyLevels(*this, Byte(first - 1), Byte(last + 1), 0, 255, 1.0, active);
}

// ---- Colorize ------------------------------------------------------------------------------------------

void TKIVLayer::Colorize(const TSepiaParams& Params, const TRect& Rect)
{
    const int32_t columns = std::max(Rect.Width(), 0);
    ProgressSetTotal(columns);
    const TRect area = IntersectRect(Rect, Bounds());
    const TChannel* coverage = ActiveSelectionCoverage();
    if (!area.IsEmpty()) {
        const TColorizeTable table(Params.Hue, Params.Saturation, Params.Lightness);
        const auto planes = ColourPlanes(*this);
        const int32_t n = area.Width();
        ForAreaRows(area, 1, [&](int32_t y, Byte* scratch) {
            const Byte* m = coverage ? RowRun(*coverage, area.Left, y, n, scratch) : nullptr;
            const int32_t row = y - FTop, column = area.Left - FLeft;
            Byte* r = planes[0]->Row(row) + column;
            Byte* g = planes[1]->Row(row) + column;
            Byte* b = planes[2]->Row(row) + column;
            int32_t x = 0;
            if (VectorLevel() >= TVectorLevel::Avx512)
                x = ColorizeRowAvx512(r, g, b, m, n, table.Data());
            for (; x < n; ++x) {
                const int32_t cover = m ? m[x] : 255;
                if (cover == 0)
                    continue;
                const TColor colour = table.At(std::max({r[x], g[x], b[x]}), std::min({r[x], g[x], b[x]}));
                if (cover == 255) {
                    r[x] = GetRValue(colour);
                    g[x] = GetGValue(colour);
                    b[x] = GetBValue(colour);
                } else {
                    r[x] = Byte(((256 - cover) * r[x] + cover * GetRValue(colour)) >> 8);
                    g[x] = Byte(((256 - cover) * g[x] + cover * GetGValue(colour)) >> 8);
                    b[x] = Byte(((256 - cover) * b[x] + cover * GetBValue(colour)) >> 8);
                }
            }
        });
    }
    KernelSupport::ProgressSteps(columns);
    ProgressFinish();
}
