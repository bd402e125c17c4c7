// Whole-layer filters: per-plane blur wrappers, the reduced-scale blur, resampling onto a base,
// desaturation, the HSL shift and the mean colour of a selection value.
#include "image/HslLanes.h"
#include "image/Parallel.h"
#include "image/VectorDispatch.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"

#include <array>
#include <cmath>

namespace
{

// Scale and reduced sigma of the reduced-scale blur, by pixel count and radius.
void ScaleForBlur(int64_t Pixels, double Radius, double& Factor, double& Sigma)
{
    if (Pixels > 6000000) {
        Factor = Radius <= 30 ? 0.5 - 0.45 * Radius / 30 : 0.05;
        Sigma = Radius * Factor;
    } else if (Pixels > 3000000) {
        Factor = Radius <= 30 ? 0.6 - 0.5 * Radius / 30 : 0.1;
        Sigma = Radius * Factor + 0.1;
    } else {
        Factor = Radius <= 30 ? 0.75 - 0.5 * Radius / 30 : 0.25;
        Sigma = Radius * Factor + 0.1;
    }
}

// Coverage for a pixel of a per-pixel rule: 255 where nothing is selected.
struct TCoverageReader {
    const TChannel* Plane;
    Byte At(int32_t X, int32_t Y) const { return Plane ? Plane->GetPixel(X, Y) : Byte(255); }
};

// Runs Body(y) for every image row of the layer on worker threads; rows are independent.
template <class Body> void ForLayerRows(const TKIVLayer& Layer, Body&& Fn)
{
    ParallelRows(Layer.FTop, Layer.FTop + Layer.FHeight, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y)
            Fn(y);
    });
}

// The layer's three colour bytes at image row Y, plane coordinates.
struct TColourRow {
    Byte* R;
    Byte* G;
    Byte* B;
};
TColourRow ColourRow(TKIVLayer& Layer, int32_t Y)
{
    const int32_t y = Y - Layer.FRed->FTop;
    return {Layer.FRed->Row(y), Layer.FGreen->Row(y), Layer.FBlue->Row(y)};
}

Byte BlendByCoverage(int32_t Old, int32_t New, int32_t Coverage)
{
    return Byte((Old * (256 - Coverage) + New * Coverage) >> 8);
}

// (GCC 12 warns of the undefined pass-through operand inside its own 512-bit intrinsics.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The shifts of ShiftHSL as the pixel rule adds them.
struct THslSteps {
    double Hue, Saturation, Lightness;
};

// Round(255 V) of the double product, halves to even, as 32-bit lanes.
VISTREL_TARGET_AVX512 VISTREL_INLINE __m256i Nearest255(__m512d V)
{
    const __m512d shifter = _mm512_set1_pd(6755399441055744.0);
    const __m512d product = _mm512_mul_pd(_mm512_set1_pd(255), V);
    return _mm512_cvttpd_epi32(_mm512_sub_pd(_mm512_add_pd(product, shifter), shifter));
}

VISTREL_TARGET_AVX512 VISTREL_INLINE __m512d ByteFractions8(const Byte* At)
{
    return _mm512_div_pd(
        _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(At)))),
        _mm512_set1_pd(255.0));
}

// (Old (256 - Cover) + New Cover) >> 8, New where Cover is 255, in 32-bit lanes; a cover of 0 gives Old
// through the blend itself, as leaving an unselected pixel alone does.
VISTREL_TARGET_AVX512 VISTREL_INLINE __m256i CoverBlend8(const Byte* Old, __m256i New, __m256i Cover)
{
    const __m256i old = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Old)));
    const __m256i mixed = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(old, _mm256_sub_epi32(_mm256_set1_epi32(256), Cover)),
                         _mm256_mullo_epi32(New, Cover)),
        8);
    return _mm256_mask_blend_epi32(_mm256_cmpeq_epi32_mask(Cover, _mm256_set1_epi32(255)), mixed, New);
}

// The HSL shift of a row, eight pixels at a time: RGBToHSL, the shifts and HSLToRGB in their scalar
// operations (no fused multiply-adds), branches turned into selects, then the blend by the cover
// (all covered when Cover is null). Returns the first pixel left.
VISTREL_TARGET_AVX512 int32_t ShiftHslRowAvx512(Byte* Red, Byte* Green, Byte* Blue, const Byte* Cover,
                                                int32_t N, const THslSteps& Steps)
{
    const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1);
    const __m512d hueStep = _mm512_set1_pd(Steps.Hue), saturationStep = _mm512_set1_pd(Steps.Saturation);
    const __m512d lightnessStep = _mm512_set1_pd(Steps.Lightness);
    int32_t x = 0;
    for (; x + 8 <= N; x += 8) {
        const __m512d r = ByteFractions8(Red + x), g = ByteFractions8(Green + x),
                      b = ByteFractions8(Blue + x);
        __m512d h, s, l;
        HslLanes::RgbToHsl(r, g, b, h, s, l);
        // The shifts; std::clamp keeps a value equal to a bound, as max and min return their second
        // operand then.
        h = _mm512_add_pd(h, hueStep);
        const __mmask8 over = _mm512_cmp_pd_mask(h, one, _CMP_GT_OQ);
        const __mmask8 under = __mmask8(~over & _mm512_cmp_pd_mask(h, zero, _CMP_LT_OQ));
        h = _mm512_mask_sub_pd(h, over, h, one);
        h = _mm512_mask_add_pd(h, under, h, one);
        s = _mm512_min_pd(one, _mm512_max_pd(zero, _mm512_add_pd(s, saturationStep)));
        const __m512d l2 = _mm512_min_pd(one, _mm512_max_pd(zero, _mm512_add_pd(l, lightnessStep)));
        __m512d ro, go, bo;
        HslLanes::HslToRgb(h, s, l2, ro, go, bo);
        __m256i nr = Nearest255(ro), ng = Nearest255(go), nb = Nearest255(bo);
        if (Cover) {
            const __m256i c =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Cover + x)));
            nr = CoverBlend8(Red + x, nr, c);
            ng = CoverBlend8(Green + x, ng, c);
            nb = CoverBlend8(Blue + x, nb, c);
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Red + x), _mm256_cvtepi32_epi8(nr));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Green + x), _mm256_cvtepi32_epi8(ng));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Blue + x), _mm256_cvtepi32_epi8(nb));
    }
    return x;
}
#pragma GCC diagnostic pop

} // namespace

// ---- Per-plane wrappers ------------------------------------------------------------------------

void TKIVLayer::GaussianBlur(const TKIVLayer& Source, double Sigma)
{
    GaussianBlurRect(Source, Bounds(), Sigma);
}

void TKIVLayer::GaussianBlurRect(const TKIVLayer& Source, const TRect& Rect, double Sigma)
{
    const TChannel* mask = ActiveSelectionCoverage();
    FRed->GaussianBlur(*Source.FRed, mask, Sigma, Rect);
    FGreen->GaussianBlur(*Source.FGreen, mask, Sigma, Rect);
    FBlue->GaussianBlur(*Source.FBlue, mask, Sigma, Rect);
}

void TKIVLayer::WeightedBlurRect(const TKIVLayer& Source, int32_t Strength, double Sigma, const TRect& Rect)
{
    const TChannel* mask = ActiveSelectionCoverage();
    FRed->WeightedBlur(*Source.FRed, mask, Sigma, Strength, Rect);
    FGreen->WeightedBlur(*Source.FGreen, mask, Sigma, Strength, Rect);
    FBlue->WeightedBlur(*Source.FBlue, mask, Sigma, Strength, Rect);
}

void TKIVLayer::HighPass(const TKIVLayer& Source, double Sigma)
{
    HighPassRect(Source, Bounds(), Sigma);
}

void TKIVLayer::HighPassRect(const TKIVLayer& Source, const TRect& Rect, double Sigma)
{
    TChannel::HighPassPlanes({FRed.get(), FGreen.get(), FBlue.get()},
                             {Source.FRed.get(), Source.FGreen.get(), Source.FBlue.get()},
                             ActiveSelectionCoverage(), Sigma, Rect);
}

void TKIVLayer::HighPassReliefRect(const TKIVLayer& Source, const TRect& Rect, double Sigma)
{
    const TChannel* mask = ActiveSelectionCoverage();
    FRed->HighPassRelief(*Source.FRed, mask, Sigma, Rect);
    FGreen->HighPassRelief(*Source.FGreen, mask, Sigma, Rect);
    FBlue->HighPassRelief(*Source.FBlue, mask, Sigma, Rect);
}

void TKIVLayer::ApplyDetail(const TKIVLayer& Detail, const TKIVLayer& Smooth, const TKIVLayer& Base,
                            double Opacity, double Boost, bool UseToneCurve)
{
    ApplyDetailRect(Detail, Smooth, Base, Opacity, Boost, Bounds(), UseToneCurve);
}

void TKIVLayer::ApplyDetailRect(const TKIVLayer& Detail, const TKIVLayer& Smooth, const TKIVLayer& Base,
                                double Opacity, double Boost, const TRect& Rect, bool UseToneCurve)
{
    const TChannel* mask = ActiveSelectionCoverage();
    FRed->ApplyDetail(*Detail.FRed, *Smooth.FRed, *Base.FRed, mask, Opacity, Boost, Rect, UseToneCurve);
    FGreen->ApplyDetail(*Detail.FGreen, *Smooth.FGreen, *Base.FGreen, mask, Opacity, Boost, Rect,
                        UseToneCurve);
    FBlue->ApplyDetail(*Detail.FBlue, *Smooth.FBlue, *Base.FBlue, mask, Opacity, Boost, Rect, UseToneCurve);
}

// ---- Reduced-scale blur and resampling onto a base ---------------------------------------------

void TKIVLayer::BlurScaled(const TKIVLayer& Base, bool UseSelection, double Radius)
{
    if (!(Radius > 0))
        return;
    const int32_t w = FWidth, h = FHeight;
    double factor = 0, sigma = 0;
    ScaleForBlur(int64_t(w) * h, Radius, factor, sigma);
    // A tiny layer would round to nothing; one pixel is the least that can be blurred and enlarged.
    const int32_t shrunkWidth = std::max(1, Round(w * factor));
    const int32_t shrunkHeight = std::max(1, Round(h * factor));
    ProgressSetTotal(3 * shrunkHeight + 3 * h + 6 * shrunkWidth);

    ResizeTo(shrunkWidth, shrunkHeight);
    if (sigma > 0.4) {
        const TRect whole = Bounds();
        FRed->GaussianBlur(*FRed, nullptr, sigma, whole);
        FGreen->GaussianBlur(*FGreen, nullptr, sigma, whole);
        FBlue->GaussianBlur(*FBlue, nullptr, sigma, whole);
    }
    if (UseSelection && ActiveSelectionCoverage())
        ResizeOnto(w, h, Base, FSelection, 1.0);
    else
        ResizeTo(w, h);
    ProgressFinish();
}

void TKIVLayer::ResizeOnto(int32_t NewWidth, int32_t NewHeight, const TKIVLayer& Base, TKIVSelect* Selection,
                           double Opacity)
{
    if (NewWidth <= 0 || NewHeight <= 0 || FWidth <= 0 || FHeight <= 0)
        return;
    const TChannel* mask = ActiveCoverage(Selection);
    FRed->ResizeOnto(NewWidth, NewHeight, *Base.FRed, mask, Opacity);
    FGreen->ResizeOnto(NewWidth, NewHeight, *Base.FGreen, mask, Opacity);
    FBlue->ResizeOnto(NewWidth, NewHeight, *Base.FBlue, mask, Opacity);
    if (FHasAlpha) {
        if (Base.FHasAlpha) {
            FAlpha->ResizeOnto(NewWidth, NewHeight, *Base.FAlpha, mask, Opacity);
        } else {
            // A base without alpha is opaque.
            TChannel opaque = TChannel::CreateWithOrigin(Base.FWidth, Base.FHeight, Base.FLeft, Base.FTop);
            opaque.FPixels.Fill(255);
            FAlpha->ResizeOnto(NewWidth, NewHeight, opaque, mask, Opacity);
        }
    }
    if (FSelection)
        SetSelection(Selection);
    FWidth = NewWidth;
    FHeight = NewHeight;
}

void TKIVLayer::ResizeOntoBase(TKIVLayer& Base, TKIVSelect* Selection, double Opacity) const
{
    if (FWidth <= 0 || FHeight <= 0 || Base.FWidth <= 0 || Base.FHeight <= 0)
        return;
    const auto atOrigin = [&](const TChannel& Plane) { return Plane.FLeft == FLeft && Plane.FTop == FTop; };
    const bool inPlace = atOrigin(*FRed) && atOrigin(*FGreen) && atOrigin(*FBlue) && atOrigin(*Base.FRed) &&
                         atOrigin(*Base.FGreen) && atOrigin(*Base.FBlue) &&
                         (!FHasAlpha || atOrigin(*FAlpha)) && (!Base.FHasAlpha || atOrigin(*Base.FAlpha));
    if (!inPlace) {
        TKIVLayer copy = TKIVLayer::CreateWithOrigin(FWidth, FHeight, FLeft, FTop);
        copy.CopyFrom(*this);
        copy.ResizeOnto(Base.FWidth, Base.FHeight, Base, Selection, Opacity);
        Base.CopyFrom(copy);
        return;
    }
    const TChannel* mask = ActiveCoverage(Selection);
    FRed->ResizeOntoInPlace(*Base.FRed, mask, Opacity);
    FGreen->ResizeOntoInPlace(*Base.FGreen, mask, Opacity);
    FBlue->ResizeOntoInPlace(*Base.FBlue, mask, Opacity);
    // A base without alpha is opaque; a result without alpha makes the base opaque, as a copy would.
    if (FHasAlpha) {
        if (!Base.FHasAlpha)
            Base.CreateAlpha();
        FAlpha->ResizeOntoInPlace(*Base.FAlpha, mask, Opacity);
    } else {
        Base.FillAlphaOpaque();
    }
}

// ---- Per-pixel colour rules --------------------------------------------------------------------

void TKIVLayer::Desaturate(bool OnlySelected)
{
    if (ProgressTarget) {
        ProgressTarget->SetPartsComplete(0);
        ProgressTarget->SetTotalParts(FWidth);
    }
    const TChannel* coverage = ActiveSelectionCoverage();
    const TCoverageReader cover{coverage};
    ForLayerRows(*this, [&](int32_t y) {
        const TColourRow row = ColourRow(*this, y);
        for (int32_t i = 0; i < FWidth; ++i) {
            const int32_t c = cover.At(FLeft + i, y);
            if (OnlySelected && c == 0)
                continue;
            const int32_t grey = (30 * row.R[i] + 59 * row.G[i] + 11 * row.B[i]) / 100;
            if (coverage && c != 255) {
                row.R[i] = BlendByCoverage(row.R[i], grey, c);
                row.G[i] = BlendByCoverage(row.G[i], grey, c);
                row.B[i] = BlendByCoverage(row.B[i], grey, c);
            } else {
                row.R[i] = row.G[i] = row.B[i] = Byte(grey);
            }
        }
    });
    for (int32_t i = 0; i < FWidth; ++i)
        ProgressStep();
}

void TKIVLayer::ShiftHSL(const THueSaturationParams& Shift, bool OnlySelected)
{
    const int32_t HueShift = Shift.Hue;
    // Quotients of the shifts taken once; each pixel adds the very same doubles.
    const double saturationStep = Shift.Saturation / 240.0, lightnessStep = Shift.Lightness / 240.0;
    const int32_t wrapped = (HueShift > 360 || HueShift < -360) ? HueShift % 360 : HueShift;
    const double hueStep = wrapped / 360.0;
    // The hue is wrapped into 0..1 once, as a single wrap does for shifts within a turn.
    std::array<double, 256> fraction;
    for (int32_t v = 0; v < 256; ++v)
        fraction[size_t(v)] = v / 255.0;
    // std::nearbyint saves and restores the floating-point state on every call; adding 1.5 * 2^52
    // rounds the same way (halves to even) for the small values met here.
    const auto nearest = [](double V) {
        constexpr double shifter = 6755399441055744.0;
        return int32_t((V + shifter) - shifter);
    };
    const TChannel* coverage = ActiveSelectionCoverage();
    const TCoverageReader cover{coverage};
    const bool vector = VectorLevel() >= TVectorLevel::Avx512;
    const THslSteps steps{hueStep, saturationStep, lightnessStep};
    ForLayerRows(*this, [&](int32_t y) {
        const TColourRow row = ColourRow(*this, y);
        // The vector path reads the cover in place, where the selection spans the row.
        const bool spanned =
            !coverage || (y >= coverage->FTop && y < coverage->FTop + coverage->FHeight &&
                          coverage->FLeft <= FLeft && FLeft + FWidth <= coverage->FLeft + coverage->FWidth);
        const Byte* coverRow = coverage && spanned ? coverage->RowAt(y, FLeft) : nullptr;
        const int32_t done =
            vector && spanned ? ShiftHslRowAvx512(row.R, row.G, row.B, coverRow, FWidth, steps) : 0;
        for (int32_t i = done; i < FWidth; ++i) {
            const int32_t c = cover.At(FLeft + i, y);
            if (OnlySelected && c == 0)
                continue;
            double h, s, l, r, g, b;
            RGBToHSL(fraction[row.R[i]], fraction[row.G[i]], fraction[row.B[i]], h, s, l);
            h += hueStep;
            if (h > 1)
                h -= 1;
            else if (h < 0)
                h += 1;
            s = std::clamp(s + saturationStep, 0.0, 1.0);
            l = std::clamp(l + lightnessStep, 0.0, 1.0);
            HSLToRGB(h, s, l, r, g, b);
            const int32_t nr = nearest(255 * r), ng = nearest(255 * g), nb = nearest(255 * b);
            if (coverage && c != 255) {
                row.R[i] = BlendByCoverage(row.R[i], nr, c);
                row.G[i] = BlendByCoverage(row.G[i], ng, c);
                row.B[i] = BlendByCoverage(row.B[i], nb, c);
            } else {
                row.R[i] = Byte(nr);
                row.G[i] = Byte(ng);
                row.B[i] = Byte(nb);
            }
        }
    });
}

// ---- Mean colour of a selection value ----------------------------------------------------------

TColor TKIVLayer::MeanColorOfLabel(const TKIVSelect& Selection, Byte Value) const
{
    const TChannel& labels = *Selection.FCoverage;
    TRect bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = FTop; y < FTop + FHeight; ++y)
        for (int32_t x = FLeft; x < FLeft + FWidth; ++x)
            if (labels.GetPixel(x, y) == Value) {
                bounds = {std::min(bounds.Left, x), std::min(bounds.Top, y), std::max(bounds.Right, x + 1),
                          std::max(bounds.Bottom, y + 1)};
            }
    if (bounds.Left == INT32_MAX)
        bounds = Bounds();

    const int32_t wanted = std::min(bounds.Width(), bounds.Height()) / 2 + 1;
    // Integer sums: a mean of equal values must come out as that value, not one below it.
    int64_t sumR = 0, sumG = 0, sumB = 0;
    int32_t hits = 0;
    for (int32_t t = 0; t < 10 * wanted && hits < wanted; ++t) {
        const double r1 = Random();
        const double r2 = Random();
        const int32_t x = bounds.Left + Round(r1 * bounds.Width());
        const int32_t y = bounds.Top + Round(r2 * bounds.Height());
        if (labels.GetPixel(x, y) != Value)
            continue;
        sumR += FRed->GetPixel(x, y);
        sumG += FGreen->GetPixel(x, y);
        sumB += FBlue->GetPixel(x, y);
        ++hits;
    }
    if (hits == 0) {
        const int32_t x = (bounds.Left + bounds.Right) / 2, y = (bounds.Top + bounds.Bottom) / 2;
        return RGBColor(FRed->GetPixel(x, y), FGreen->GetPixel(x, y), FBlue->GetPixel(x, y));
    }
    return RGBColor(Byte(sumR / hits), Byte(sumG / hits), Byte(sumB / hits));
}
