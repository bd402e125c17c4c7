// Whole-layer filters: per-plane blur wrappers, the reduced-scale blur, resampling onto a base,
// desaturation, the HSL shift and the mean colour of a selection value.
#include "image/Parallel.h"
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
    const TChannel* mask = ActiveSelectionCoverage();
    FRed->HighPass(*Source.FRed, mask, Sigma, Rect);
    FGreen->HighPass(*Source.FGreen, mask, Sigma, Rect);
    FBlue->HighPass(*Source.FBlue, mask, Sigma, Rect);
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
    ForLayerRows(*this, [&](int32_t y) {
        const TColourRow row = ColourRow(*this, y);
        for (int32_t i = 0; i < FWidth; ++i) {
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
