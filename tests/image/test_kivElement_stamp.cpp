// The brush stamps on layers: every stamp against a slow per-pixel reference on random layers placed
// off the origin, stamped across every edge with and without selection, stroke plane and alpha; then
// the stroke-coverage cap, the tone curves, selection scaling, clone order and the mended faults.
#include "image/StampCurves.h"
#include "image/StampWalk.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"
#include "support/fixtures.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>

using fixtures::FirstDifference;

namespace
{

// ---- Slow reference: bounded accessors, every offset of the square, one pixel at a time ----------

namespace Ref
{

// Tests a point against the plane's own origin and size. A null plane contains no point, so any
// check made on a plane that is absent fails.
bool In(const TChannel* Plane, int32_t X, int32_t Y)
{
    return Plane && X >= Plane->FLeft && X < Plane->FLeft + Plane->FWidth && Y >= Plane->FTop &&
           Y < Plane->FTop + Plane->FHeight;
}

// A pixel counts as inside the layer only when all three colour planes hold it. If the planes have
// different bounds, the reference is limited to where they overlap.
bool InLayer(const TKIVLayer& L, int32_t X, int32_t Y)
{
    return In(L.FRed.get(), X, Y) && In(L.FGreen.get(), X, Y) && In(L.FBlue.get(), X, Y);
}

// Maps index 0, 1 and 2 to red, green and blue; any other index falls through to blue. ColorOf
// uses the same index order for the brush colour.
TChannel* Planes(const TKIVLayer& L, int32_t Index)
{
    return Index == 0 ? L.FRed.get() : Index == 1 ? L.FGreen.get() : L.FBlue.get();
}

Byte ColorOf(const TKIVLayer& L, int32_t Index)
{
    return Index == 0 ? GetRValue(L.FColor) : Index == 1 ? GetGValue(L.FColor) : GetBValue(L.FColor);
}

// A selection counts only when one is attached and its active flag is set. An inactive selection
// is ignored by both Coverage and Scaled.
bool Active(const TKIVLayer& L)
{
    return L.FSelection && L.FSelection->FActive;
}

// With no active selection, every pixel reads as fully covered (255). Otherwise the selection's
// coverage plane is read at the same document coordinates as the layer.
Byte Coverage(const TKIVLayer& L, int32_t X, int32_t Y)
{
    return Active(L) ? L.FSelection->FCoverage->GetPixel(X, Y) : Byte(255);
}

// Scales a strength by selection coverage, and leaves it whole when the selection is inactive or
// the coverage is 255. For example, H 253 at coverage 128 gives (253 * 128) >> 8 = 126, and
// coverage 0 gives 0.
int32_t Scaled(const TKIVLayer& L, int32_t H, Byte S)
{
    return Active(L) && S < 255 ? (H * S) >> 8 : H;
}

// Gives the squared radius that the disc test compares against. A hard brush (hardness 255)
// reaches only Round64((0.6667 r)^2) unless FullRadius is set. So r 10 gives 44, r 8 gives 28
// (five pixels along each axis) and r 1 gives 0 (the centre only). Softer brushes, and any call
// with FullRadius, use r * r.
int64_t Threshold(const TKIVLayer& L, bool FullRadius)
{
    const int64_t r = L.FBrushSize;
    if (L.FHardness == 255 && !FullRadius)
        return Round64(std::pow(0.6667 * r, 2));
    return r * r;
}

// A hard brush weighs every reached pixel 1. Other brushes read the profile at (i, j), counted
// from the top-left corner of the (2r+1)-pixel square.
double Weight(const TKIVLayer& L, int32_t I, int32_t J)
{
    return L.FHardness == 255 ? 1.0 : L.FBrushProfile(I, J);
}

// The offsets of the square inside the disc, rows from the top: the order random draws follow.
void Square(const TKIVLayer& L, int32_t X, int32_t Y, bool FullRadius,
            const std::function<void(int32_t, int32_t, double)>& Visit)
{
    const int32_t r = L.FBrushSize;
    // The threshold is computed once per stamp, so every offset of the square is tested against
    // the same disc.
    const int64_t t = Threshold(L, FullRadius);
    for (int32_t y = Y - r; y <= Y + r; ++y)
        for (int32_t x = X - r; x <= X + r; ++x) {
            // i and j run from 0 to 2r, so (r - i, r - j) is the centre minus the pixel. The
            // squares are summed in 64 bits so that large radii cannot overflow.
            const int32_t i = x - X + r, j = y - Y + r;
            if (int64_t(r - i) * (r - i) + int64_t(r - j) * (r - j) > t)
                continue;
            Visit(x, y, Weight(L, i, j));
        }
}

// The stroke-coverage rule; 0 when the pixel is skipped.
int32_t Cover(TChannel& Stroke, int32_t X, int32_t Y, double P)
{
    // m is the coverage this stroke has already laid on the pixel.
    const int32_t m = Stroke.GetPixel(X, Y);
    // A saturated pixel takes no more paint from the current stroke.
    if (m == 255)
        return 0;
    // The brush weight becomes f in 0..255. The new coverage c moves m toward 255 by f/256. From m
    // 0 at weight 255, c is (255 * 255) >> 8 = 254. At weight 128 it climbs 127, 191, 223, 239 and
    // so on.
    const int32_t f = Round(255 * P);
    const int32_t c = (255 * f + m * (256 - f)) >> 8;
    // If the coverage does not change, the stamp adds nothing: the pixel is skipped and nothing is
    // written. At m 254 and f 255, (65025 + 254) >> 8 is still 254, so a stroke stops there. At
    // weight 1 from m 0, (255 + 0) >> 8 = 0, so the coverage never moves. At weight 2 it settles
    // at 128.
    if (c == m)
        return 0;
    Stroke.SetPixel(X, Y, Byte(c));
    return c;
}

// Unrounded luma of one pixel, using weights 0.299, 0.587 and 0.114. SkinTone rounds it to index
// its tables. KeepLuma and SkinTone pass it as the target brightness.
double Luma(const TKIVLayer& L, int32_t X, int32_t Y)
{
    return 0.299 * L.FRed->GetPixel(X, Y) + 0.587 * L.FGreen->GetPixel(X, Y) +
           0.114 * L.FBlue->GetPixel(X, Y);
}

// Takes one Random draw per written pixel, shifted down by 0.5. The same shift is added to all
// three channels before rounding and clamping. With KeepLuma, SetLumaKeepChroma then adjusts the
// three bytes toward TargetY before they are stored.
void WriteDithered(TKIVLayer& L, int32_t X, int32_t Y, const int32_t V[3], bool KeepLuma, double TargetY)
{
    const double d = Random() - 0.5;
    Byte c[3];
    for (int32_t ch = 0; ch < 3; ++ch)
        c[ch] = Byte(ClampByte(Round(V[ch] + d)));
    if (KeepLuma)
        SetLumaKeepChroma(c[0], c[1], c[2], TargetY);
    for (int32_t ch = 0; ch < 3; ++ch)
        Planes(L, ch)->SetPixel(X, Y, c[ch]);
}

int32_t Opacity(const TKIVLayer& L)
{
    return L.FOpacity;
}

// Blends each reached pixel from Base toward Source by strength h. On alpha layers, alpha is
// blended the same way. Layer, Base and Source are read at the same document coordinates.
void Restore(TKIVLayer& L, int32_t X, int32_t Y, const TKIVLayer& Base, const TKIVLayer& Source)
{
    // Restore is always capped by the stroke plane, so without one it changes nothing.
    if (!L.FStrokeMask)
        return;
    const bool alpha = L.FHasAlpha;
    Square(L, X, Y, false, [&](int32_t x, int32_t y, double p) {
        // Every plane read or written must hold the pixel, including the stroke plane, so pixels
        // off any one of them are left alone.
        if (!InLayer(L, x, y) || !InLayer(Base, x, y) || !InLayer(Source, x, y) || !In(L.FStrokeMask, x, y))
            return;
        // Alpha planes are required only where they exist. A base or source without alpha does not
        // block the pixel.
        if (alpha && (!In(L.FAlpha.get(), x, y) || (Base.FHasAlpha && !In(Base.FAlpha.get(), x, y)) ||
                      (Source.FHasAlpha && !In(Source.FAlpha.get(), x, y))))
            return;
        const Byte s = Coverage(L, x, y);
        // Zero selection coverage skips the pixel before Cover runs, so the stroke plane stays
        // unchanged there.
        if (Active(L) && s == 0)
            return;
        const int32_t c = Cover(*L.FStrokeMask, x, y, p);
        if (c == 0)
            return;
        // Strength is (c * opacity) >> 8, then scaled by the selection. With c 254 at opacity 255,
        // h is 253, and base 0 blended toward source 255 gives (255 * 253) >> 8 = 252.
        const int32_t h = Scaled(L, (c * Opacity(L)) >> 8, s);
        if (h <= 0)
            return;
        for (int32_t ch = 0; ch < 3; ++ch)
            Planes(L, ch)->SetPixel(x, y,
                                    Byte((Planes(Base, ch)->GetPixel(x, y) * (256 - h) +
                                          Planes(Source, ch)->GetPixel(x, y) * h) >>
                                         8));
        if (alpha) {
            // A base without alpha counts as opaque (255). A source without alpha blends toward
            // 255. For example, an alpha-less base with a source alpha of 0 at h 253 gives (0 +
            // 255 * 3) >> 8 = 2.
            const int32_t under = Base.FHasAlpha ? Base.FAlpha->GetPixel(x, y) : 255;
            const int32_t a = Source.FHasAlpha ? (Source.FAlpha->GetPixel(x, y) * h + under * (256 - h)) >> 8
                                               : (under * (256 - h) + 255 * h) >> 8;
            L.FAlpha->SetPixel(x, y, Byte(a));
        }
    });
}

// Changes only the alpha plane. Erase pulls alpha toward 0; otherwise alpha is pulled toward 255.
// Colour planes are never written.
void AlphaStamp(TKIVLayer& L, int32_t X, int32_t Y, bool Erase)
{
    // A layer without alpha takes no alpha stamp.
    if (!L.FHasAlpha)
        return;
    const int32_t o = Opacity(L);
    Square(L, X, Y, false, [&](int32_t x, int32_t y, double p) {
        if (!InLayer(L, x, y) || !In(L.FAlpha.get(), x, y) || (L.FStrokeMask && !In(L.FStrokeMask, x, y)))
            return;
        if (Active(L) && Coverage(L, x, y) == 0)
            return;
        // Strength t is the opacity times the weight, rounded; there is no selection scaling, only
        // the zero-coverage skip above.
        int32_t t = Round(o * p);
        // With a stroke plane and opacity below 255, the stroke plane adds up t. The total for the
        // stroke can then never exceed the opacity. At opacity 100 and weight 153, the first stamp
        // gives t 60 and stroke 60. The next gives only the 40 left, so stroke is 100. After that
        // t is 0. At opacity 255 there is no cap and the stroke plane is untouched.
        if (L.FHasStrokeMask && o < 255) {
            const int32_t m = L.FStrokeMask->GetPixel(x, y);
            if (o - m < t)
                t = o - m;
            if (t < 0)
                t = 0;
            L.FStrokeMask->SetPixel(x, y, Byte(m + t));
        }
        const int32_t a = L.FAlpha->GetPixel(x, y);
        // Starting from alpha 255, erasing with t 60 gives (196 * 255) >> 8 = 195. At t 0 both
        // formulas return a unchanged, since (256 * a) >> 8 = a.
        L.FAlpha->SetPixel(x, y, Byte(Erase ? ((256 - t) * a) >> 8 : ((256 - t) * a + 255 * t) >> 8));
    });
}

// Uncapped colour stamp. It pulls the layer's own pixel toward the brush colour and writes the
// result through WriteDithered, so it takes one draw per written pixel.
void Dithered(TKIVLayer& L, int32_t X, int32_t Y)
{
    Square(L, X, Y, false, [&](int32_t x, int32_t y, double p) {
        if (!InLayer(L, x, y) || (L.FStrokeMask && !In(L.FStrokeMask, x, y)))
            return;
        const Byte s = Coverage(L, x, y);
        if (Active(L) && s == 0)
            return;
        // Strength is the rounded opacity times the weight, scaled by selection coverage. Pixels
        // whose strength falls to 0 take no draw.
        const int32_t h = Scaled(L, Round(Opacity(L) * p), s);
        if (h <= 0)
            return;
        int32_t v[3];
        for (int32_t ch = 0; ch < 3; ++ch)
            v[ch] = (Planes(L, ch)->GetPixel(x, y) * (256 - h) + ColorOf(L, ch) * h) >> 8;
        WriteDithered(L, x, y, v, false, 0);
    });
}

void Jittered(TKIVLayer& L, int32_t X, int32_t Y, const TKIVLayer& Base)
{
    // Jitter grows by one pixel-unit for each 8 of radius: r 0 to 7 gives 1, and r 20 gives 3.
    const int32_t spread = (L.FBrushSize >> 3) + 1;
    // The x draw and then the y draw are taken before any pixel is visited. The fast stamp must
    // take them in the same order for its centre to match.
    X += Round((Random() - 0.5) * spread);
    Y += Round((Random() - 0.5) * spread);
    // A stroke plane switches the stamp from painting over the layer's own pixel to painting over
    // Base, capped by Cover.
    const bool capped = L.FHasStrokeMask;
    Square(L, X, Y, false, [&](int32_t x, int32_t y, double p) {
        if (!InLayer(L, x, y) || (L.FStrokeMask && !In(L.FStrokeMask, x, y)) ||
            (capped && !InLayer(Base, x, y)))
            return;
        const Byte s = Coverage(L, x, y);
        if (Active(L) && s == 0)
            return;
        if (capped) {
            const int32_t c = Cover(*L.FStrokeMask, x, y, p);
            if (c == 0)
                return;
            // The capped strength is (c * opacity) >> 8. It is checked for 0 before selection
            // scaling, so a half-selected pixel at h 253 still paints with 126.
            int32_t h = (c * Opacity(L)) >> 8;
            if (h <= 0)
                return;
            h = Scaled(L, h, s);
            for (int32_t ch = 0; ch < 3; ++ch)
                Planes(L, ch)->SetPixel(
                    x, y, Byte((Planes(Base, ch)->GetPixel(x, y) * (256 - h) + ColorOf(L, ch) * h) >> 8));
        } else {
            // The uncapped strength ignores selection coverage apart from the zero skip. Own 0
            // toward white at h 255 gives (255 * 255) >> 8 = 254 on full and half-selected pixels
            // alike.
            const int32_t h = Round(Opacity(L) * p);
            for (int32_t ch = 0; ch < 3; ++ch)
                Planes(L, ch)->SetPixel(
                    x, y, Byte((Planes(L, ch)->GetPixel(x, y) * (256 - h) + ColorOf(L, ch) * h) >> 8));
        }
    });
}

void Multiply(TKIVLayer& L, const TKIVLayer& Base, int32_t X, int32_t Y)
{
    const bool capped = L.FHasStrokeMask;
    Square(L, X, Y, false, [&](int32_t x, int32_t y, double p) {
        // The uncapped branch neither reads Base nor requires the stroke plane to hold the pixel.
        if (!InLayer(L, x, y) || (capped && (!InLayer(Base, x, y) || !In(L.FStrokeMask, x, y))))
            return;
        // Selection coverage only gates this stamp; neither branch scales by it. In the selection
        // test, a half-selected pixel ends as dark as a fully selected one (35).
        if (Active(L) && Coverage(L, x, y) == 0)
            return;
        if (capped) {
            const int32_t c = Cover(*L.FStrokeMask, x, y, p);
            if (c == 0)
                return;
            const int32_t h = (c * Opacity(L)) >> 8;
            if (h <= 0)
                return;
            const int32_t r = Base.FRed->GetPixel(x, y), g = Base.FGreen->GetPixel(x, y),
                          b = Base.FBlue->GetPixel(x, y);
            // The curve is indexed by (r + 2g + b) >> 2 of the base, so a grey of 200 indexes
            // entry 200. The entry is then scaled by h to give the mix weight w.
            const int32_t w = (MultiplyColorCurve[size_t((r + 2 * g + b) >> 2)] * h) >> 8;
            for (int32_t ch = 0; ch < 3; ++ch) {
                const int32_t v = Planes(Base, ch)->GetPixel(x, y);
                // Each channel mixes the base value multiplied by the colour over 256 with the
                // plain base value, weighted by w. A black colour therefore darkens toward 0 as w
                // grows.
                Planes(L, ch)->SetPixel(x, y, Byte((((ColorOf(L, ch) * v) >> 8) * w + v * (256 - w)) >> 8));
            }
        } else {
            // The uncapped branch subtracts (colour * h) >> 8 from the layer's own value and
            // floors at 0, so repeated stamps keep darkening.
            const int32_t h = Round(Opacity(L) * p);
            for (int32_t ch = 0; ch < 3; ++ch)
                Planes(L, ch)->SetPixel(
                    x, y, Byte(std::max(0, Planes(L, ch)->GetPixel(x, y) - ((ColorOf(L, ch) * h) >> 8))));
        }
    });
}

void KeepLuma(TKIVLayer& L, const TKIVLayer& Base, int32_t X, int32_t Y)
{
    // Only the capped form exists: without a stroke plane nothing changes.
    if (!L.FHasStrokeMask)
        return;
    Square(L, X, Y, false, [&](int32_t x, int32_t y, double p) {
        if (!InLayer(L, x, y) || !InLayer(Base, x, y) || !In(L.FStrokeMask, x, y))
            return;
        const Byte s = Coverage(L, x, y);
        if (Active(L) && s == 0)
            return;
        const int32_t c = Cover(*L.FStrokeMask, x, y, p);
        if (c == 0)
            return;
        // This strength uses opacity + 1. At opacity 255 and c 254 it gives 254, one more than the
        // (c * opacity) >> 8 of the other capped stamps.
        const int32_t h = Scaled(L, ((Opacity(L) + 1) * c) >> 8, s);
        if (h <= 0)
            return;
        int32_t v[3];
        for (int32_t ch = 0; ch < 3; ++ch)
            v[ch] = (Planes(Base, ch)->GetPixel(x, y) * (256 - h) + ColorOf(L, ch) * h) >> 8;
        // The target passed is the base pixel's own luma. The blend toward the colour is therefore
        // adjusted back to the brightness the base had.
        WriteDithered(L, x, y, v, true, Luma(Base, x, y));
    });
}

void SkinTone(TKIVLayer& L, const TKIVLayer& Base, int32_t X, int32_t Y, int32_t BaseHue, int32_t HueShift,
              int32_t SatShift)
{
    // The bounds are repaired before the stroke-plane check, so even a call that paints nothing
    // rewrites FToneLow and FToneHigh.
    RepairToneBounds(L.FToneLow, L.FToneHigh);
    if (!L.FHasStrokeMask)
        return;
    std::array<Byte, 256> t[3];
    // The high bound is passed before the low one, and the tables are built once per stamp from
    // the repaired bounds.
    TKIVLayer::BuildSkinToneLUTs(t[0], t[1], t[2], L.FToneHigh, L.FToneLow, BaseHue, HueShift, SatShift);
    const int32_t fleck[3] = {237, 28, 36};
    Square(L, X, Y, false, [&](int32_t x, int32_t y, double p) {
        if (!InLayer(L, x, y) || !InLayer(Base, x, y) || !In(L.FStrokeMask, x, y))
            return;
        const Byte s = Coverage(L, x, y);
        if (Active(L) && s == 0)
            return;
        const double luma = Luma(Base, x, y);
        const int32_t k = Round(luma);
        // The base's rounded luma picks one entry from each of the three tables as the target
        // colour.
        int32_t target[3] = {t[0][size_t(k)], t[1][size_t(k)], t[2][size_t(k)]};
        // This draw is taken for every pixel that passes the selection gate, before Cover can skip
        // it. So pixels that end up unchanged still use up a draw, and the fast code must draw for
        // them too. When the draw is below 3, the target is mixed 16/256 toward the fleck colour.
        if (Random(10) < 3)
            for (int32_t ch = 0; ch < 3; ++ch)
                target[ch] = (target[ch] * 240 + fleck[ch] * 16) >> 8;
        const int32_t c = Cover(*L.FStrokeMask, x, y, p);
        if (c == 0)
            return;
        // Strength here is the stroke coverage alone, scaled by the selection; layer opacity plays
        // no part.
        const int32_t h = Scaled(L, c, s);
        if (h <= 0)
            return;
        int32_t v[3];
        for (int32_t ch = 0; ch < 3; ++ch)
            v[ch] = (Planes(Base, ch)->GetPixel(x, y) * (256 - h) + target[ch] * h) >> 8;
        WriteDithered(L, x, y, v, true, luma);
    });
}

// Burn reads ZoneCurve1, 2 or 3 for ranges 1, 2 or 3. Dodge reflects a curve: ranges 1 and 3 use
// 255 - curve[255 - v] of ZoneCurve3 and ZoneCurve1, and range 2 mirrors ZoneCurve2 about the
// identity. Dodge range 3 at 0 gives 255 - ZoneCurve1[255] = 50.
int32_t CurveValue(bool Dodge, int32_t Range, int32_t V)
{
    if (!Dodge)
        return Range == 1   ? ZoneCurve1[size_t(V)]
               : Range == 2 ? ZoneCurve2[size_t(V)]
                            : ZoneCurve3[size_t(V)];
    if (Range == 1)
        return 255 - ZoneCurve3[size_t(255 - V)];
    if (Range == 2)
        return 2 * V - ZoneCurve2[size_t(V)];
    return 255 - ZoneCurve1[size_t(255 - V)];
}

// Burn, dodge, desaturate and saturate share who they read and how strong they are.
void ToneStamp(TKIVLayer& L, const TKIVLayer& Base, int32_t X, int32_t Y,
               const std::function<void(int32_t[3], int32_t)>& Change)
{
    // Capped tone stamps read Base and are limited by Cover. Uncapped ones read and rewrite the
    // layer's own pixel, so repeated stamps keep compounding.
    const bool capped = L.FHasStrokeMask;
    Square(L, X, Y, false, [&](int32_t x, int32_t y, double p) {
        if (!InLayer(L, x, y) || (capped && (!InLayer(Base, x, y) || !In(L.FStrokeMask, x, y))))
            return;
        const Byte s = Coverage(L, x, y);
        if (Active(L) && s == 0)
            return;
        int32_t h;
        const TKIVLayer* from = &L;
        if (capped) {
            const int32_t c = Cover(*L.FStrokeMask, x, y, p);
            if (c == 0)
                return;
            // The division by 256 matches >> 8, because c and opacity are never negative.
            h = Scaled(L, (c * Opacity(L)) / 256, s);
            if (h <= 0)
                return;
            from = &Base;
        } else {
            // The uncapped strength is not scaled by the selection. An uncapped burn gives 205 on
            // both full and half-selected pixels, while a capped one gives 205 and 230.
            h = Round(Opacity(L) * p);
            if (h < 1)
                return;
        }
        int32_t v[3];
        for (int32_t ch = 0; ch < 3; ++ch)
            v[ch] = Planes(*from, ch)->GetPixel(x, y);
        // Change rewrites the three values in place for strength h, and the bytes are stored
        // without further clamping.
        Change(v, h);
        for (int32_t ch = 0; ch < 3; ++ch)
            Planes(L, ch)->SetPixel(x, y, Byte(v[ch]));
    });
}

void Curve(TKIVLayer& L, const TKIVLayer& Base, int32_t X, int32_t Y, bool Dodge, int32_t Range)
{
    ToneStamp(L, Base, X, Y, [&](int32_t v[3], int32_t h) {
        for (int32_t ch = 0; ch < 3; ++ch)
            v[ch] = (v[ch] * (256 - h) + CurveValue(Dodge, Range, v[ch]) * h) >> 8;
    });
}

void Saturation(TKIVLayer& L, const TKIVLayer& Base, int32_t X, int32_t Y, bool Raise)
{
    ToneStamp(L, Base, X, Y, [&](int32_t v[3], int32_t h) {
        double H, S, Lt;
        // Converts the pixel to hue, saturation and lightness on a 0..1 scale. Only S is changed
        // before converting back.
        RGBToHSL(v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, H, S, Lt);
        if (Raise)
            S = std::min(std::max(S * (1 + 0.0015686 * h), 0.0), 1.0);
        else
            S = std::max(S * (1 - 0.0015686 * h), 0.0);
        double c[3];
        HSLToRGB(H, S, Lt, c[0], c[1], c[2]);
        for (int32_t ch = 0; ch < 3; ++ch)
            v[ch] = Round(255 * c[ch]);
    });
}

// Step 9 as written: columns outer, from the right when DX > 0; rows from the bottom when DY > 0.
void CloneOrder(const TKIVLayer& L, int32_t X, int32_t Y, int32_t DX, int32_t DY, bool FullRadius,
                const std::function<void(int32_t, int32_t, double)>& Visit)
{
    // The disc and weights are the same as in Square; only the visiting order differs.
    const int32_t r = L.FBrushSize;
    const int64_t t = Threshold(L, FullRadius);
    // Columns are the outer loop. With DX > 0 the source column x - DX lies to the left, so
    // walking right to left reads each source before the walk rewrites it. With DX <= 0 the source
    // lies to the right or in the same column, and the walk goes left to right. Rows follow DY in
    // the same way, which matters when DX is 0.
    for (int32_t a = 0; a <= 2 * r; ++a) {
        const int32_t x = DX > 0 ? X + r - a : X - r + a;
        for (int32_t b = 0; b <= 2 * r; ++b) {
            const int32_t y = DY > 0 ? Y + r - b : Y - r + b;
            const int32_t i = x - X + r, j = y - Y + r;
            if (int64_t(r - i) * (r - i) + int64_t(r - j) * (r - j) > t)
                continue;
            Visit(x, y, Weight(L, i, j));
        }
    }
}

bool CloneReaches(const TKIVLayer& L, const TKIVLayer& Source, int32_t x, int32_t y, int32_t DX, int32_t DY,
                  bool Alpha)
{
    // The source pixel lies at the destination minus the offset.
    const int32_t sx = x - DX, sy = y - DY;
    // The destination and the offset source must both lie in the layer and in Source. With a
    // centre at x 2 and DX 5, only pixels with x at least 5 qualify.
    if (!InLayer(L, x, y) || !InLayer(L, sx, sy) || !InLayer(Source, sx, sy) || !InLayer(Source, x, y))
        return false;
    // Alpha planes are checked only when both layers carry alpha; then all four points must lie in
    // them.
    return !Alpha || (In(L.FAlpha.get(), x, y) && In(L.FAlpha.get(), sx, sy) &&
                      In(Source.FAlpha.get(), x, y) && In(Source.FAlpha.get(), sx, sy));
}

void Clone(TKIVLayer& L, int32_t X, int32_t Y, int32_t DX, int32_t DY, const TKIVLayer& Source, bool Respect)
{
    // A zero offset or a missing stroke plane leaves the layer unchanged.
    if ((DX == 0 && DY == 0) || !L.FStrokeMask)
        return;
    // Alpha is cloned only when both the layer and the source have alpha planes.
    const bool alpha = L.FHasAlpha && Source.FHasAlpha;
    CloneOrder(L, X, Y, DX, DY, false, [&](int32_t x, int32_t y, double p) {
        if (!CloneReaches(L, Source, x, y, DX, DY, alpha) || !In(L.FStrokeMask, x, y))
            return;
        const Byte s = Coverage(L, x, y);
        // Without Respect the zero-coverage gate is skipped, so Cover still raises the stroke
        // plane on unselected pixels. Scaled then turns coverage 0 into h 0, so no colour is
        // written there.
        if (Respect && Active(L) && s == 0)
            return;
        const int32_t c = Cover(*L.FStrokeMask, x, y, p);
        if (c == 0)
            return;
        const int32_t h = Scaled(L, (c * Opacity(L)) >> 8, s);
        if (h <= 0)
            return;
        // The destination blends Source's own pixel at (x, y), not the layer's, toward Source's
        // pixel at the offset. When Source is the layer itself, this is the in-place clone that
        // CloneOrder makes safe.
        for (int32_t ch = 0; ch < 3; ++ch)
            Planes(L, ch)->SetPixel(x, y,
                                    Byte((Planes(Source, ch)->GetPixel(x, y) * (256 - h) +
                                          Planes(Source, ch)->GetPixel(x - DX, y - DY) * h) >>
                                         8));
        if (alpha)
            L.FAlpha->SetPixel(x, y,
                               Byte((Source.FAlpha->GetPixel(x, y) * (256 - h) +
                                     Source.FAlpha->GetPixel(x - DX, y - DY) * h) >>
                                    8));
    });
}

void Heal(TKIVLayer& L, int32_t X, int32_t Y, int32_t DX, int32_t DY, const TKIVLayer& Source,
          TKIVSelect* Record, bool UseStroke)
{
    // Only the stroke-based heal needs a stroke plane; the plain copy runs without one.
    if ((DX == 0 && DY == 0) || (UseStroke && !L.FStrokeMask))
        return;
    // Heal passes FullRadius, so even a hard brush covers the whole r * r disc.
    CloneOrder(L, X, Y, DX, DY, true, [&](int32_t x, int32_t y, double p) {
        if (!CloneReaches(L, Source, x, y, DX, DY, false))
            return;
        // The plain copy moves source bytes into every reachable disc pixel, with no weight,
        // selection or stroke plane. That is why the zero-weight test excludes HealCopy.
        if (!UseStroke) {
            for (int32_t ch = 0; ch < 3; ++ch)
                Planes(L, ch)->SetPixel(x, y, Planes(Source, ch)->GetPixel(x - DX, y - DY));
            return;
        }
        if (!In(L.FStrokeMask, x, y))
            return;
        const Byte s = Coverage(L, x, y);
        if (Active(L) && s == 0)
            return;
        const int32_t c = Cover(*L.FStrokeMask, x, y, p);
        if (c == 0)
            return;
        // Strength here is the coverage scaled by the selection, without the layer's opacity.
        const int32_t h = Scaled(L, c, s);
        if (h <= 0)
            return;
        for (int32_t ch = 0; ch < 3; ++ch)
            Planes(L, ch)->SetPixel(x, y,
                                    Byte((Planes(Source, ch)->GetPixel(x, y) * (256 - h) +
                                          Planes(Source, ch)->GetPixel(x - DX, y - DY) * h) >>
                                         8));
        // The record plane gets (h * 255) >> 8, so a full-strength h of 254 records 253.
        if (Record)
            Record->FCoverage->SetPixel(x, y, Byte((h * 255) >> 8));
    });
}

} // namespace Ref

// ---- Scenes: one random setting, stamped by the fast code and by the reference side by side ------

void FillRandom(TChannel& Plane, std::mt19937& Rng)
{
    // Fills a plane row by row with uniform bytes, so one seed always gives the same plane.
    std::uniform_int_distribution<int> value(0, 255);
    for (int32_t y = 0; y < Plane.FHeight; ++y)
        for (int32_t x = 0; x < Plane.FWidth; ++x)
            Plane.Row(y)[x] = Byte(value(Rng));
}

// Mostly 0 and 255, with partial values between: the three cases every rule tells apart.
void FillMixed(TChannel& Plane, std::mt19937& Rng)
{
    std::uniform_int_distribution<int> kind(0, 3), value(1, 254);
    for (int32_t y = 0; y < Plane.FHeight; ++y)
        for (int32_t x = 0; x < Plane.FWidth; ++x) {
            const int k = kind(Rng);
            Plane.Row(y)[x] = Byte(k == 0 ? 0 : k == 1 ? 255 : value(Rng));
        }
}

std::unique_ptr<TKIVLayer> RandomLayer(int32_t W, int32_t H, int32_t Left, int32_t Top, bool WithAlpha,
                                       std::mt19937& Rng)
{
    // The planes are filled in the order red, green, blue, then alpha if present, all from the
    // same generator. A given generator state therefore yields the same layer every time.
    auto layer = std::make_unique<TKIVLayer>(TKIVLayer::CreateWithOrigin(W, H, Left, Top));
    if (WithAlpha)
        layer->CreateAlpha();
    for (TChannel* plane : {layer->FRed.get(), layer->FGreen.get(), layer->FBlue.get(), layer->FAlpha.get()})
        if (plane)
            FillRandom(*plane, Rng);
    return layer;
}

std::unique_ptr<TKIVLayer> Duplicate(const TKIVLayer& L)
{
    auto copy =
        std::make_unique<TKIVLayer>(TKIVLayer::CreateWithOrigin(L.FWidth, L.FHeight, L.FLeft, L.FTop));
    // Pixels come from CopyFrom and brush settings from the TKIVBase assignment. The tone bounds
    // and selection pointer are set separately, and no stroke plane is attached, so each caller
    // attaches its own.
    copy->CopyFrom(L);
    static_cast<TKIVBase&>(*copy) = static_cast<const TKIVBase&>(L);
    copy->FToneLow = L.FToneLow;
    copy->FToneHigh = L.FToneHigh;
    copy->SetSelection(L.FSelection);
    return copy;
}

bool SamePlane(const TChannel* A, const TChannel* B)
{
    // Two absent planes are equal, and an absent plane never equals a present one.
    if (!A || !B)
        return !A && !B;
    // Bounds are compared first, then the bytes, over A's pixel count.
    return A->Bounds() == B->Bounds() &&
           std::memcmp(A->FPixels.Data(), B->FPixels.Data(), A->FPixels.Count()) == 0;
}

bool SameBound(double A, double B)
{
    // NaN compares equal to NaN, so an unrepaired NaN tone bound on both sides counts as a match.
    return A == B || (std::isnan(A) && std::isnan(B));
}

struct TSide {
    // Each side owns its layer and its stroke plane. The layer is given only a raw pointer to the
    // stroke plane, so that plane must live as long as the side.
    std::unique_ptr<TKIVLayer> Layer;
    std::unique_ptr<TChannel> Stroke;
    // Target plane for the heal stamps' coverage record, placed one column right and one row
    // shorter than the layer.
    std::unique_ptr<TKIVSelect> Record;
};

struct TScene {
    // Fast and Slow start as identical copies. Base, Source and Selection are shared by both, and
    // the layers reach the selection through the pointer passed to SetSelection.
    TSide Fast, Slow;
    std::unique_ptr<TKIVLayer> Base, Source;
    std::unique_ptr<TKIVSelect> Selection;
    std::string Description;
};

TScene MakeScene(uint32_t Seed)
{
    std::mt19937 rng(Seed);
    // Picks uniformly from the listed values, so a repeated value is proportionally more likely:
    // {0, 0, 13, -7, 40} gives origin 0 two times in five.
    const auto pick = [&](std::initializer_list<int32_t> Values) {
        return *(Values.begin() + std::uniform_int_distribution<size_t>(0, Values.size() - 1)(rng));
    };
    std::uniform_int_distribution<int32_t> size(9, 33), coin(0, 1), shift(-3, 3);
    TScene scene;
    const int32_t w = size(rng), h = size(rng);
    const int32_t left = pick({0, 0, 13, -7, 40}), top = pick({0, 0, 9, -11, 25});
    const bool alpha = coin(rng);
    auto layer = RandomLayer(w, h, left, top, alpha, rng);
    // Base and source usually cover the layer; sometimes they are moved a little off it.
    const bool offBase = pick({0, 0, 0, 1}), offSource = pick({0, 0, 0, 1});
    scene.Base = RandomLayer(w, h, left + (offBase ? shift(rng) : 0), top + (offBase ? shift(rng) : 0),
                             alpha ? pick({1, 1, 0}) : coin(rng), rng);
    scene.Source = RandomLayer(w, h, left + (offSource ? shift(rng) : 0), top + (offSource ? shift(rng) : 0),
                               coin(rng), rng);

    // Kind 0 means no selection (one in four), kind 1 an inactive selection (one in four), and
    // kind 2 an active one (one in two). The selection's size and origin are jittered by up to
    // three pixels.
    const int32_t selectionKind = pick({0, 1, 2, 2});
    if (selectionKind > 0) {
        scene.Selection = std::make_unique<TKIVSelect>(TKIVSelect::CreateWithOrigin(
            w + shift(rng), h + shift(rng), left + shift(rng), top + shift(rng), false));
        FillMixed(*scene.Selection->FCoverage, rng);
        scene.Selection->FActive = selectionKind == 2;
    }
    // Kinds: 0 means no stroke plane, 1 a plane from the origin (two in five), 2 one matching the
    // layer, and 3 one partly over the layer. The later checks against the stroke plane's own
    // bounds all get exercised.
    const int32_t strokeKind = pick({0, 1, 1, 2, 3});
    std::unique_ptr<TChannel> stroke;
    if (strokeKind == 1) // a document plane from the origin, as the engine attaches
        stroke = std::make_unique<TChannel>(std::max(left + w, 1) + 2, std::max(top + h, 1) + 1);
    else if (strokeKind == 2) // at the layer's origin, of its size
        stroke = std::make_unique<TChannel>(TChannel::CreateWithOrigin(w, h, left, top));
    else if (strokeKind == 3) // somewhere over part of the layer
        stroke = std::make_unique<TChannel>(
            TChannel::CreateWithOrigin(w - 2, h + 1, left + shift(rng), top + shift(rng)));
    // Half the time the stroke plane starts with mixed coverage, so saturated and partial values
    // reach Cover in the first stamp.
    if (stroke && coin(rng))
        FillMixed(*stroke, rng);

    // Size 0 gives a one-pixel disc. Hardness 255 selects the reduced hard reach, and opacity 0
    // yields strength 0 everywhere.
    layer->SetBrushSize(pick({0, 1, 3, 6, 9, 20}));
    layer->SetHardness(pick({0, 128, 254, 255}));
    layer->SetOpacity(pick({0, 1, 77, 200, 254, 255}));
    layer->SetColor(RGBColor(Byte(rng()), Byte(rng()), Byte(rng())));
    // Half-integer low bounds and a NaN high bound half the time exercise SkinTone's bound repair.
    // The sides must agree on the repaired values afterwards.
    layer->FToneLow = pick({0, 100, 150, 250}) + (coin(rng) ? 0.5 : 0.0);
    layer->FToneHigh =
        coin(rng) ? std::numeric_limits<double>::quiet_NaN() : double(pick({60, 120, 210, 300}));
    layer->SetSelection(scene.Selection.get());

    // Both sides are built the same way, so any difference after a stamp comes from the stamp code
    // alone.
    for (TSide* side : {&scene.Fast, &scene.Slow}) {
        side->Layer = Duplicate(*layer);
        if (stroke) {
            side->Stroke = std::make_unique<TChannel>(*stroke);
            side->Layer->AttachStrokeMask(side->Stroke.get());
        }
        side->Record =
            std::make_unique<TKIVSelect>(TKIVSelect::CreateWithOrigin(w, h - 1, left + 1, top, false));
    }
    // The description goes to SCOPED_TRACE, so a failure names the seed and every choice that
    // shaped the scene.
    scene.Description = "seed " + std::to_string(Seed) + ": " + std::to_string(w) + "x" + std::to_string(h) +
                        " at (" + std::to_string(left) + ", " + std::to_string(top) + "), alpha " +
                        std::to_string(alpha) + ", selection kind " + std::to_string(selectionKind) +
                        ", stroke kind " + std::to_string(strokeKind) + ", r " +
                        std::to_string(layer->FBrushSize) + ", hardness " + std::to_string(layer->FHardness) +
                        ", opacity " + std::to_string(layer->FOpacity);
    return scene;
}

// Centres on, just inside and just beyond every edge of the layer, and in its middle.
std::vector<TPoint> EdgeCentres(const TKIVLayer& L, std::mt19937& Rng)
{
    // For a full-radius disc, Low - r - 1 and Low + Size + r just miss the layer. Low - r and Low
    // + Size + r - 1 just touch it. The rest lie on or beside the edge and in the middle.
    const int32_t r = L.FBrushSize;
    const auto around = [r](int32_t Low, int32_t Size) {
        return std::vector<int32_t>{Low - r - 1,    Low - r,        Low - 1,    Low,
                                    Low + Size / 2, Low + Size - 1, Low + Size, Low + Size + r - 1,
                                    Low + Size + r};
    };
    const std::vector<int32_t> xs = around(L.FLeft, L.FWidth), ys = around(L.FTop, L.FHeight);
    std::vector<TPoint> centres;
    for (int32_t x : xs)
        for (int32_t y : ys)
            centres.push_back({x, y});
    // Nine positions per axis give 81 centres. A shuffled 24 of them are kept per scene.
    std::shuffle(centres.begin(), centres.end(), Rng);
    centres.resize(24);
    return centres;
}

// The three burns and the three dodges must stay contiguous and in range order, because Apply
// derives the tone range from the distance to Burn1 or Dodge1.
enum class EStamp {
    Restore,
    EraseAlpha,
    RestoreAlpha,
    Dithered,
    Jittered,
    Multiply,
    KeepLuma,
    SkinTone,
    Burn1,
    Burn2,
    Burn3,
    Dodge1,
    Dodge2,
    Dodge3,
    Desaturate,
    Saturate,
    Clone,
    CloneUnrespected,
    CloneInPlace,
    Heal,
    HealInPlace,
    HealCopy
};

struct TStampCase {
    EStamp Kind;
    // Used as the test-name suffix, so it must be a valid identifier and unique in AllStamps.
    const char* Name;
};

// The fast stamp or the reference on one side of a scene; Offset is the clone's (DX, DY).
void Apply(EStamp Kind, bool Fast, TSide& Side, const TScene& Scene, TPoint C, TPoint Offset)
{
    // The fast and reference paths get the same scene, centre and offset. Only Clone and Heal read
    // the offset.
    TKIVLayer& L = *Side.Layer;
    const TKIVLayer& base = *Scene.Base;
    const TKIVLayer& source = *Scene.Source;
    const int32_t dx = Offset.X, dy = Offset.Y;
    switch (Kind) {
    case EStamp::Restore:
        return Fast ? L.StampRestore(C.X, C.Y, base, source) : Ref::Restore(L, C.X, C.Y, base, source);
    case EStamp::EraseAlpha:
        return Fast ? L.StampEraseAlpha(C.X, C.Y) : Ref::AlphaStamp(L, C.X, C.Y, true);
    case EStamp::RestoreAlpha:
        return Fast ? L.StampRestoreAlpha(C.X, C.Y) : Ref::AlphaStamp(L, C.X, C.Y, false);
    case EStamp::Dithered:
        return Fast ? L.StampColorDithered(C.X, C.Y) : Ref::Dithered(L, C.X, C.Y);
    case EStamp::Jittered:
        return Fast ? L.StampColorJittered(C.X, C.Y, base) : Ref::Jittered(L, C.X, C.Y, base);
    case EStamp::Multiply:
        return Fast ? L.StampMultiplyColor(base, C.X, C.Y) : Ref::Multiply(L, base, C.X, C.Y);
    case EStamp::KeepLuma:
        return Fast ? L.StampColorKeepLuma(base, C.X, C.Y) : Ref::KeepLuma(L, base, C.X, C.Y);
    case EStamp::SkinTone:
        return Fast ? L.StampSkinTone(base, C.X, C.Y, 1, 20, -30)
                    : Ref::SkinTone(L, base, C.X, C.Y, 1, 20, -30);
    case EStamp::Burn1:
    case EStamp::Burn2:
    case EStamp::Burn3: {
        // Burn1 gives range 1, Burn2 range 2 and Burn3 range 3.
        const TToneRange range = TToneRange(int32_t(Kind) - int32_t(EStamp::Burn1) + 1);
        return Fast ? L.StampBurn(base, C.X, C.Y, range) : Ref::Curve(L, base, C.X, C.Y, false, range);
    }
    case EStamp::Dodge1:
    case EStamp::Dodge2:
    case EStamp::Dodge3: {
        const TToneRange range = TToneRange(int32_t(Kind) - int32_t(EStamp::Dodge1) + 1);
        return Fast ? L.StampDodge(base, C.X, C.Y, range) : Ref::Curve(L, base, C.X, C.Y, true, range);
    }
    case EStamp::Desaturate:
        return Fast ? L.StampDesaturate(base, C.X, C.Y) : Ref::Saturation(L, base, C.X, C.Y, false);
    case EStamp::Saturate:
        return Fast ? L.StampSaturate(base, C.X, C.Y) : Ref::Saturation(L, base, C.X, C.Y, true);
    case EStamp::Clone:
    case EStamp::CloneUnrespected: {
        const bool respect = Kind == EStamp::Clone;
        return Fast ? L.StampClone(C.X, C.Y, dx, dy, source, nullptr, nullptr, 0, respect)
                    : Ref::Clone(L, C.X, C.Y, dx, dy, source, respect);
    }
    case EStamp::CloneInPlace:
        return Fast ? L.StampClone(C.X, C.Y, dx, dy, L, &base, Scene.Selection.get(), 1, true)
                    : Ref::Clone(L, C.X, C.Y, dx, dy, L, true);
    case EStamp::Heal:
        return Fast ? L.StampHealClone(C.X, C.Y, dx, dy, source, nullptr, Side.Record.get(), 0, true)
                    : Ref::Heal(L, C.X, C.Y, dx, dy, source, Side.Record.get(), true);
    case EStamp::HealInPlace:
        return Fast ? L.StampHealClone(C.X, C.Y, dx, dy, L, nullptr, Side.Record.get(), 0, true)
                    : Ref::Heal(L, C.X, C.Y, dx, dy, L, Side.Record.get(), true);
    case EStamp::HealCopy:
        return Fast ? L.StampHealClone(C.X, C.Y, dx, dy, L, nullptr, nullptr, 0, false)
                    : Ref::Heal(L, C.X, C.Y, dx, dy, L, nullptr, false);
    }
}

class LayerStampReference : public testing::TestWithParam<TStampCase>
{
};

TEST_P(LayerStampReference, MatchesTheSlowReferenceByteForByte)
{
    const EStamp kind = GetParam().Kind;
    int32_t stampsThatChangedSomething = 0;
    // Each stamp kind gets its own seeds, so the 22 kinds do not all see identical scenes.
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        TScene scene = MakeScene(seed * 7919 + uint32_t(kind));
        SCOPED_TRACE(scene.Description);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int32_t> offset(-6, 6);
        for (const TPoint c : EdgeCentres(*scene.Fast.Layer, rng)) {
            // Every seventh seed uses offsets up to 54 across and 42 down, which moves clone
            // sources off the layer. Other seeds use offsets within six pixels.
            const TPoint shift =
                seed % 7 == 0 ? TPoint{offset(rng) * 9, offset(rng) * 7} : TPoint{offset(rng), offset(rng)};
            // The state before the stamp is kept only to count stamps that changed something.
            const TChannel redBefore = *scene.Fast.Layer->FRed;
            const std::unique_ptr<TChannel> alphaBefore =
                scene.Fast.Layer->FAlpha ? std::make_unique<TChannel>(*scene.Fast.Layer->FAlpha) : nullptr;
            // Both paths start from the same generator seed, so per-pixel draws match only if both
            // draw in the same order and number.
            RandomSeed(seed * 1000 + uint32_t(c.X * 31 + c.Y));
            Apply(kind, true, scene.Fast, scene, c, shift);
            RandomSeed(seed * 1000 + uint32_t(c.X * 31 + c.Y));
            Apply(kind, false, scene.Slow, scene, c, shift);
            const TKIVLayer& a = *scene.Fast.Layer;
            const TKIVLayer& b = *scene.Slow.Layer;
            SCOPED_TRACE("centre (" + std::to_string(c.X) + ", " + std::to_string(c.Y) + "), offset (" +
                         std::to_string(shift.X) + ", " + std::to_string(shift.Y) + ")");
            ASSERT_TRUE(SamePlane(a.FRed.get(), b.FRed.get())) << FirstDifference(*a.FRed, *b.FRed);
            ASSERT_TRUE(SamePlane(a.FGreen.get(), b.FGreen.get())) << FirstDifference(*a.FGreen, *b.FGreen);
            ASSERT_TRUE(SamePlane(a.FBlue.get(), b.FBlue.get())) << FirstDifference(*a.FBlue, *b.FBlue);
            // The layers must agree on whether an alpha plane exists as well as on its bytes.
            ASSERT_TRUE(SamePlane(a.FAlpha.get(), b.FAlpha.get()))
                << (a.FAlpha && b.FAlpha ? FirstDifference(*a.FAlpha, *b.FAlpha) : "alpha presence");
            ASSERT_TRUE(SamePlane(scene.Fast.Stroke.get(), scene.Slow.Stroke.get()))
                << FirstDifference(*scene.Fast.Stroke, *scene.Slow.Stroke);
            // The record plane is written only by the heal stamps; for every other kind it must
            // stay identical on both sides.
            ASSERT_TRUE(SamePlane(scene.Fast.Record->FCoverage.get(), scene.Slow.Record->FCoverage.get()))
                << FirstDifference(*scene.Fast.Record->FCoverage, *scene.Slow.Record->FCoverage);
            // SkinTone may rewrite the tone bounds, so they are compared too.
            ASSERT_TRUE(SameBound(a.FToneLow, b.FToneLow));
            ASSERT_TRUE(SameBound(a.FToneHigh, b.FToneHigh));
            // A stamp counts as changing something when the red or alpha plane differs from before
            // it. Over 60 scenes of 24 centres, more than 30 stamps must have done so.
            stampsThatChangedSomething +=
                !SamePlane(&redBefore, a.FRed.get()) || !SamePlane(alphaBefore.get(), a.FAlpha.get());
        }
    }
    // The scenes must exercise the stamp, not only its early returns.
    EXPECT_GT(stampsThatChangedSomething, 30);
}

// The list of every stamp kind, shared by the parameterised suite and by the test that unselected
// pixels stay unchanged.
const TStampCase AllStamps[] = {
    {EStamp::Restore, "Restore"},
    {EStamp::EraseAlpha, "EraseAlpha"},
    {EStamp::RestoreAlpha, "RestoreAlpha"},
    {EStamp::Dithered, "Dithered"},
    {EStamp::Jittered, "Jittered"},
    {EStamp::Multiply, "Multiply"},
    {EStamp::KeepLuma, "KeepLuma"},
    {EStamp::SkinTone, "SkinTone"},
    {EStamp::Burn1, "Burn1"},
    {EStamp::Burn2, "Burn2"},
    {EStamp::Burn3, "Burn3"},
    {EStamp::Dodge1, "Dodge1"},
    {EStamp::Dodge2, "Dodge2"},
    {EStamp::Dodge3, "Dodge3"},
    {EStamp::Desaturate, "Desaturate"},
    {EStamp::Saturate, "Saturate"},
    {EStamp::Clone, "Clone"},
    {EStamp::CloneUnrespected, "CloneUnrespected"},
    {EStamp::CloneInPlace, "CloneInPlace"},
    {EStamp::Heal, "Heal"},
    {EStamp::HealInPlace, "HealInPlace"},
    {EStamp::HealCopy, "HealCopy"},
};

INSTANTIATE_TEST_SUITE_P(EveryStamp, LayerStampReference, testing::ValuesIn(AllStamps),
                         [](const testing::TestParamInfo<TStampCase>& Info) {
                             return std::string(Info.param.Name);
                         });

// ---- Small fixtures for the rules themselves -----------------------------------------------------

// A W x H layer at the origin filled with one value per plane, with a one-pixel brush of weight Weight
// (hardness 0) or a hard brush of radius Radius (hardness 255).
std::unique_ptr<TKIVLayer> FlatLayer(int32_t W, int32_t H, Byte Value)
{
    // Only the three colour planes are filled; alpha is added by callers that need it.
    auto layer = std::make_unique<TKIVLayer>(W, H);
    for (TChannel* plane : {layer->FRed.get(), layer->FGreen.get(), layer->FBlue.get()})
        plane->FPixels.Fill(Value);
    return layer;
}

void OnePixelBrush(TKIVLayer& L, int32_t Weight, int32_t Opacity)
{
    L.SetBrushSize(0);
    L.SetHardness(0);
    L.SetOpacity(Opacity);
    // The profile's single entry is set directly, so the stroke coverage rule sees weight Weight /
    // 255 and Cover rounds it back to Weight.
    L.FBrushProfile(0, 0) = Weight / 255.0;
}

void HardBrush(TKIVLayer& L, int32_t Radius, int32_t Opacity)
{
    // With hardness 255 the weight is 1 and the reach shrinks: radius 0 and radius 1 touch only
    // the centre.
    L.SetBrushSize(Radius);
    L.SetHardness(255);
    L.SetOpacity(Opacity);
}

} // namespace

TEST(LayerStamps, CappedStampsSaturateWithinAStroke)
{
    struct TRow {
        int32_t Weight;
        std::vector<int32_t> Coverages; // after each stamp until it stops
        int32_t Result;                 // the pixel once the stroke has stopped changing it
    };
    // Base 0 and target 255 at opacity 255: h = (c' * 255) >> 8, the pixel (255 * h) >> 8.
    const TRow rows[] = {
        {255, {254}, 252},
        {128, {127, 191, 223, 239, 247, 251, 253, 254}, 252},
        {1, {}, 77},
    };
    for (const TRow& row : rows) {
        // Each row stamps the centre of a 3-by-3 layer 20 times, starting from a fresh stroke
        // plane, and records only the coverages that changed.
        SCOPED_TRACE(row.Weight);
        auto layer = FlatLayer(3, 3, 77);
        const auto base = FlatLayer(3, 3, 0), source = FlatLayer(3, 3, 255);
        TChannel stroke(3, 3);
        layer->AttachStrokeMask(&stroke);
        OnePixelBrush(*layer, row.Weight, 255);
        std::vector<int32_t> seen;
        for (int32_t n = 0; n < 20; ++n) {
            const Byte before = stroke.GetPixel(1, 1);
            layer->StampRestore(1, 1, *base, *source);
            if (stroke.GetPixel(1, 1) != before)
                seen.push_back(stroke.GetPixel(1, 1));
        }
        EXPECT_EQ(seen, row.Coverages);
        EXPECT_EQ(layer->FRed->GetPixel(1, 1), row.Result);
        // A one-pixel brush leaves the neighbouring pixel at its fill value.
        EXPECT_EQ(layer->FRed->GetPixel(0, 1), 77);
    }

    // A weight of 2 stops the coverage at 128, however long the stroke.
    auto layer = FlatLayer(3, 3, 0);
    const auto base = FlatLayer(3, 3, 0);
    TChannel stroke(3, 3);
    layer->AttachStrokeMask(&stroke);
    OnePixelBrush(*layer, 2, 255);
    for (int32_t n = 0; n < 1000; ++n)
        layer->StampColorKeepLuma(*base, 1, 1);
    EXPECT_EQ(stroke.GetPixel(1, 1), 128);
}

TEST(LayerStamps, SelectionScalesOnlyTheStampsThatUseIt)
{
    // Left pixel fully selected, right pixel half; a hard radius-1 brush reaches its centre only.
    struct TRow {
        const char* Name;
        bool Stroke;
        Byte Own, Base;
        std::function<void(TKIVLayer&, const TKIVLayer&, int32_t)> Stamp;
        int32_t Full, Half;
    };
    // Each call builds its own white source, so restoring pulls toward 255 while the base supplies
    // the other end.
    const auto restoreTo255 = [](TKIVLayer& L, const TKIVLayer& B, int32_t X) {
        const auto source = FlatLayer(2, 1, 255);
        L.StampRestore(X, 0, B, *source);
    };
    const TRow rows[] = {
        {"restore", true, 9, 0, restoreTo255, 252, 125},
        {"jittered capped", true, 9, 0,
         [](TKIVLayer& L, const TKIVLayer& B, int32_t X) { L.StampColorJittered(X, 0, B); }, 252, 125},
        {"jittered uncapped", false, 0, 9,
         [](TKIVLayer& L, const TKIVLayer& B, int32_t X) { L.StampColorJittered(X, 0, B); }, 254, 254},
        {"multiply capped", true, 9, 200,
         [](TKIVLayer& L, const TKIVLayer& B, int32_t X) { L.StampMultiplyColor(B, X, 0); }, 35, 35},
        {"burn capped", true, 9, 255,
         [](TKIVLayer& L, const TKIVLayer& B, int32_t X) { L.StampBurn(B, X, 0, trHighlights); }, 205, 230},
        {"burn uncapped", false, 255, 9,
         [](TKIVLayer& L, const TKIVLayer& B, int32_t X) { L.StampBurn(B, X, 0, trHighlights); }, 205, 205},
        {"dodge uncapped", false, 0, 9,
         [](TKIVLayer& L, const TKIVLayer& B, int32_t X) { L.StampDodge(B, X, 0, trShadows); }, 49, 49},
    };
    // Each row stamps the left pixel and then the right one. The hard radius-1 brush touches only
    // the pixel it is centred on, so each result reflects its own coverage alone. A half-selected
    // pixel scales h 253 to 126, giving (255 * 126) >> 8 = 125 for restore.
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        auto layer = FlatLayer(2, 1, row.Own);
        const auto base = FlatLayer(2, 1, row.Base);
        TKIVSelect selection(2, 1, false);
        selection.FCoverage->Row(0)[0] = 255;
        selection.FCoverage->Row(0)[1] = 128;
        selection.FActive = true;
        layer->SetSelection(&selection);
        TChannel stroke(2, 1);
        if (row.Stroke)
            layer->AttachStrokeMask(&stroke);
        HardBrush(*layer, 1, 255);
        // Multiply needs a black colour to darken the base; the other rows paint white.
        layer->SetColor(row.Name[0] == 'm' ? RGBColor(0, 0, 0) : RGBColor(255, 255, 255));
        row.Stamp(*layer, *base, 0);
        row.Stamp(*layer, *base, 1);
        EXPECT_EQ(layer->FRed->GetPixel(0, 0), row.Full);
        EXPECT_EQ(layer->FRed->GetPixel(1, 0), row.Half);
    }
}

TEST(LayerStamps, UnselectedAndUnweightedPixelsStayAsTheyWere)
{
    for (const TStampCase& stamp : AllStamps) {
        // HealCopy has no weights and no selection gate, so it would change pixels in both passes.
        if (stamp.Kind == EStamp::HealCopy) // a plain copy inside the disc: it has no weights
            continue;
        SCOPED_TRACE(stamp.Name);
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            TScene scene = MakeScene(seed * 31 + uint32_t(stamp.Kind));
            TKIVLayer& layer = *scene.Fast.Layer;
            // Weight 0 over the whole square, and, in a second pass, a selection of coverage 0.
            const bool zeroWeight = seed % 2 == 0;
            // Hardness 128 makes the brush read its profile, and filling the profile with 0 gives
            // every pixel weight 0. Cover then finds the coverage unchanged, and the uncapped
            // stamps compute a strength of 0.
            if (zeroWeight) {
                layer.FHardness = 128;
                layer.FBrushProfile.Fill(0.0);
            } else {
                // This pass uses a new active selection over the layer with no coverage written.
                scene.Selection = std::make_unique<TKIVSelect>(TKIVSelect::CreateWithOrigin(
                    layer.FWidth, layer.FHeight, layer.FLeft, layer.FTop, false));
                scene.Selection->FActive = true;
                layer.SetSelection(scene.Selection.get());
            }
            const auto before = Duplicate(layer);
            const std::unique_ptr<TChannel> strokeBefore =
                scene.Fast.Stroke ? std::make_unique<TChannel>(*scene.Fast.Stroke) : nullptr;
            std::mt19937 rng(seed);
            for (const TPoint c : EdgeCentres(layer, rng))
                Apply(stamp.Kind, true, scene.Fast, scene, c, {3, -2});
            EXPECT_TRUE(SamePlane(before->FRed.get(), layer.FRed.get()));
            EXPECT_TRUE(SamePlane(before->FGreen.get(), layer.FGreen.get()));
            EXPECT_TRUE(SamePlane(before->FBlue.get(), layer.FBlue.get()));
            EXPECT_TRUE(SamePlane(before->FAlpha.get(), layer.FAlpha.get()));
            // Only the clone that ignores the selection still raises the coverage of unselected pixels.
            if (zeroWeight || stamp.Kind != EStamp::CloneUnrespected) {
                EXPECT_TRUE(SamePlane(strokeBefore.get(), scene.Fast.Stroke.get()));
            }
        }
    }
}

TEST(LayerStamps, BurnAndDodgeAtFullStrength)
{
    struct TRow {
        bool Dodge;
        TToneRange Range;
        Byte Value;
        int32_t Expected;
    };
    // Full coverage 254 at opacity 255 gives h = 253.
    const TRow rows[] = {{false, trHighlights, 255, 205},
                         {true, trShadows, 0, 49},
                         {false, trMidtones, 128, (128 * 3 + 103 * 253) >> 8},
                         {true, trMidtones, 128, (128 * 3 + 153 * 253) >> 8},
                         {false, trShadows, 40, 0}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.Dodge) + " range " + std::to_string(row.Range));
        auto layer = FlatLayer(1, 1, 7);
        const auto base = FlatLayer(1, 1, row.Value);
        TChannel stroke(1, 1);
        layer->AttachStrokeMask(&stroke);
        HardBrush(*layer, 0, 255);
        if (row.Dodge)
            layer->StampDodge(*base, 0, 0, row.Range);
        else
            layer->StampBurn(*base, 0, 0, row.Range);
        EXPECT_EQ(layer->FRed->GetPixel(0, 0), row.Expected);
    }
    // A range no caller passes does nothing.
    auto layer = FlatLayer(1, 1, 7);
    HardBrush(*layer, 0, 255);
    // No stroke plane is attached here either, so these calls also go through the uncapped path.
    layer->StampBurn(*layer, 0, 0, TToneRange(4));
    layer->StampDodge(*layer, 0, 0, trBroad);
    EXPECT_EQ(layer->FRed->GetPixel(0, 0), 7);
}

TEST(LayerStamps, AlphaStampsCapAStrokeAtTheOpacityBelow255)
{
    struct TRow {
        int32_t Opacity;
        int32_t Weight;
        std::vector<int32_t> Alphas, Coverages;
    };
    // Each row stamps three times, starting from alpha 255. The opacity-100 row is capped by the
    // stroke plane; the opacity-255 row is not.
    const TRow rows[] = {
        {100, 153, {195, 164, 164}, {60, 100, 100}}, // t = 60, then the 40 left, then nothing
        {255, 128, {127, 63, 31}, {0, 0, 0}},        // no cap: t = 128 every time
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Opacity);
        auto layer = FlatLayer(1, 1, 9);
        layer->CreateAlpha();
        TChannel stroke(1, 1);
        layer->AttachStrokeMask(&stroke);
        OnePixelBrush(*layer, row.Weight, row.Opacity);
        std::vector<int32_t> alphas, coverages;
        for (int32_t n = 0; n < 3; ++n) {
            layer->StampEraseAlpha(0, 0);
            alphas.push_back(layer->FAlpha->GetPixel(0, 0));
            coverages.push_back(stroke.GetPixel(0, 0));
        }
        EXPECT_EQ(alphas, row.Alphas);
        EXPECT_EQ(coverages, row.Coverages);
        // Alpha stamps leave the colour planes at their fill value.
        EXPECT_EQ(layer->FRed->GetPixel(0, 0), 9);
    }
}

TEST(LayerStamps, HardBrushReachesTwoThirdsOfTheRadius)
{
    auto layer = FlatLayer(31, 31, 0);
    const auto base = FlatLayer(31, 31, 0), source = FlatLayer(31, 31, 255);
    TChannel stroke(31, 31);
    layer->AttachStrokeMask(&stroke);
    HardBrush(*layer, 10, 255);
    // A hard radius-10 restore from a black base toward a white source is stamped at the centre of
    // a 31-by-31 layer.
    layer->StampRestore(15, 15, *base, *source);
    for (int32_t y = 0; y < 31; ++y)
        for (int32_t x = 0; x < 31; ++x) {
            const int32_t d2 = (x - 15) * (x - 15) + (y - 15) * (y - 15);
            // A pixel changes exactly when its squared distance is at most 44, the rounded square
            // of 0.6667 * 10.
            ASSERT_EQ(layer->FRed->GetPixel(x, y) != 0, d2 <= 44) << x << ", " << y;
        }
}

TEST(LayerStamps, CloneInPlaceReadsEverySourceBeforeWritingIt)
{
    std::mt19937 rng(5);
    for (int32_t dx : {-7, -1, 0, 3, 40})
        for (int32_t dy : {-5, 0, 2, -30}) {
            SCOPED_TRACE(std::to_string(dx) + ", " + std::to_string(dy));
            auto layer = RandomLayer(40, 30, 0, 0, true, rng);
            // The snapshot stays as it was, so the copy's clone reads unchanged sources. The layer
            // cloning onto itself must match the copy only if every source is read before it is
            // overwritten.
            const auto snapshot = Duplicate(*layer);
            auto copy = Duplicate(*layer);
            TChannel strokeA(40, 30), strokeB(40, 30);
            layer->AttachStrokeMask(&strokeA);
            copy->AttachStrokeMask(&strokeB);
            for (TKIVLayer* l : {layer.get(), copy.get()}) {
                l->SetBrushSize(8);
                l->SetOpacity(255);
            }
            // This copies the brush settings just set on the layer to the copy, so both stamp with
            // the same brush.
            static_cast<TKIVBase&>(*copy) = static_cast<const TKIVBase&>(*layer);
            layer->StampClone(20, 15, dx, dy, *layer, nullptr, nullptr, 0, true);
            copy->StampClone(20, 15, dx, dy, *snapshot, nullptr, nullptr, 0, true);
            EXPECT_TRUE(SamePlane(layer->FRed.get(), copy->FRed.get()));
            EXPECT_TRUE(SamePlane(layer->FAlpha.get(), copy->FAlpha.get()));
            const bool changed = !SamePlane(layer->FRed.get(), snapshot->FRed.get());
            // A zero offset changes nothing, nor does one whose sources all lie off the layer.
            EXPECT_EQ(changed, (dx != 0 || dy != 0) && dx != 40 && dy != -30);
            layer->StampHealClone(20, 15, dx, dy, *layer, nullptr, nullptr, 0, false);
            // The plain heal copy is checked in place the same way, against a fresh duplicate of
            // the copy.
            copy->StampHealClone(20, 15, dx, dy, *Duplicate(*copy), nullptr, nullptr, 0, false);
            EXPECT_TRUE(SamePlane(layer->FRed.get(), copy->FRed.get()));
        }
}

TEST(LayerStamps, ClonePaintsOnlyWhereItsSourceLiesInTheLayer)
{
    auto layer = FlatLayer(20, 20, 0);
    const auto source = FlatLayer(20, 20, 200);
    TChannel stroke(20, 20);
    layer->AttachStrokeMask(&stroke);
    HardBrush(*layer, 8, 255); // reaches 5 pixels either side
    // Centred at x 2, the disc spans x 0 to 7 after clipping. With DX 5 only x 5 to 7 have a
    // source in the layer.
    layer->StampClone(2, 10, 5, 0, *source, nullptr, nullptr, 0, true);
    int32_t painted = 0;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            if (layer->FRed->GetPixel(x, y) != 0) {
                ++painted;
                EXPECT_GE(x - 5, 0) << x << ", " << y;
            }
    EXPECT_GT(painted, 0);
}

TEST(LayerStamps, MissingPlanesLeaveTheLayerAlone)
{
    auto layer = FlatLayer(9, 9, 50);
    const auto base = FlatLayer(9, 9, 0), source = FlatLayer(9, 9, 255);
    HardBrush(*layer, 3, 255);
    // Record plane for the heal call below; with no stroke plane, that call returns before writing
    // it.
    TKIVSelect coverage(9, 9, false);
    // No stroke plane: the stamps that are always capped do nothing.
    layer->StampRestore(4, 4, *base, *source);
    layer->StampClone(4, 4, 2, 1, *source, nullptr, nullptr, 0, true);
    layer->StampHealClone(4, 4, 2, 1, *source, nullptr, &coverage, 0, true);
    layer->StampColorKeepLuma(*base, 4, 4);
    layer->StampSkinTone(*base, 4, 4, 0, 0, 0);
    // Entry 40 is pixel (4, 4) of the 9-wide plane, the centre of every stamp above.
    EXPECT_EQ(layer->FRed->FPixels.Data()[40], 50);
    EXPECT_EQ(std::count(layer->FRed->FPixels.Data(), layer->FRed->FPixels.Data() + 81, 50), 81);
    // Centres and offsets at the ends of the integer range reach no pixel.
    TChannel stroke(9, 9);
    layer->AttachStrokeMask(&stroke);
    // Centres and offsets at both ends of the 32-bit range must leave all 81 pixels at their fill
    // value.
    for (int32_t far : {INT32_MAX, INT32_MIN}) {
        layer->StampRestore(far, far, *base, *source);
        layer->StampColorJittered(far, 4, *base);
        layer->StampClone(4, 4, far, far, *source, nullptr, nullptr, 0, false);
        layer->StampHealClone(4, 4, far, 0, *source, nullptr, nullptr, 0, false);
    }
    EXPECT_EQ(std::count(layer->FRed->FPixels.Data(), layer->FRed->FPixels.Data() + 81, 50), 81);
    // An alpha layer restored from a base without alpha reads the base as opaque.
    layer->CreateAlpha();
    auto clear = FlatLayer(9, 9, 255);
    clear->CreateAlpha();
    clear->FAlpha->FPixels.Fill(0);
    // The new stroke plane is still empty, so the first stamp covers the centre at 254, and h is
    // (254 * 255) >> 8 = 253.
    layer->StampRestore(4, 4, *base, *clear);
    EXPECT_EQ(layer->FAlpha->GetPixel(4, 4), (255 * 3 + 0 * 253) >> 8);
    EXPECT_EQ(layer->FRed->GetPixel(4, 4), 252);
}

TEST(LayerStamps, SkinToneRepairsToneBoundsOutsideTheFaceRangeOrCrossed)
{
    struct TRow {
        double Low, High, ExpectedLow, ExpectedHigh;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Pairs within 80 to 230 with the low bound not above the high one are kept, including an
    // equal pair. The other rows, which are out of that span, NaN or crossed, come back as 100 and
    // 200.
    const TRow rows[] = {{50, 300, 100, 200},
                         {nan, 79.5, 100, 200},
                         {120, 180, 120, 180},
                         {80, 230, 80, 230},
                         {150, 150, 150, 150},
                         // Low above High: a layer never measured, or bounds crossed by hand.
                         {230, 80, 100, 200},
                         {200, 150, 100, 200},
                         {250, 90, 100, 200}};
    for (const TRow& row : rows) {
        auto layer = FlatLayer(3, 3, 120);
        layer->FToneLow = row.Low;
        layer->FToneHigh = row.High;
        HardBrush(*layer, 1, 255);
        // There is no stroke plane, so the stamp only repairs the bounds and leaves the pixel at
        // 120.
        layer->StampSkinTone(*layer, 1, 1, 0, 0, 0); // without a stroke plane: bounds only
        EXPECT_EQ(layer->FToneLow, row.ExpectedLow);
        EXPECT_EQ(layer->FToneHigh, row.ExpectedHigh);
        EXPECT_EQ(layer->FRed->GetPixel(1, 1), 120);
    }
}

TEST(LayerStamps, SkinToneTablesOfAnUnmeasuredFaceAreTwoSteps)
{
    std::array<Byte, 256> r, g, b;
    // Passes 80 as the high bound and 230 as the low, a crossed pair.
    TKIVLayer::BuildSkinToneLUTs(r, g, b, 80, 230, 0, 0, 0);
    for (int32_t i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        double H, S, L;
        RGBBytesToHSL(r[size_t(i)], g[size_t(i)], b[size_t(i)], H, S, L);
        // With the crossed pair, lightness is flat except for one step at index 155, and hue has
        // one step at 205. Saturation rises evenly from 0.5 to 0.7 across the table.
        EXPECT_NEAR(L, i < 155 ? 160 / 240.0 : 200 / 240.0, 1.0 / 255);
        EXPECT_NEAR(H, i < 205 ? 18 / 240.0 : 11 / 240.0, 0.01);
        EXPECT_NEAR(S, 0.5 + 0.2 * i / 255.0, 0.02);
    }
    // A measured face ramps its lightness between the bounds.
    TKIVLayer::BuildSkinToneLUTs(r, g, b, 200, 100, 0, 0, 0);
    double H, S, L0, L1;
    RGBBytesToHSL(r[160], g[160], b[160], H, S, L0);
    RGBBytesToHSL(r[170], g[170], b[170], H, S, L1);
    EXPECT_LT(L0, L1);
}

TEST(LayerStamps, ToneCurvesHaveTheirDocumentedShape)
{
    // Every curve starts at 0 and never decreases.
    for (const auto* curve : {&ZoneCurve1, &ZoneCurve2, &ZoneCurve3, &MultiplyColorCurve}) {
        EXPECT_EQ((*curve)[0], 0);
        EXPECT_TRUE(std::is_sorted(curve->begin(), curve->end()));
    }
    EXPECT_EQ(ZoneCurve1[255], 205);
    EXPECT_EQ(ZoneCurve2[255], 255);
    EXPECT_EQ(ZoneCurve3[255], 255);
    EXPECT_EQ(MultiplyColorCurve[255], 241);
    EXPECT_EQ(ZoneCurve3[49], 0);
    EXPECT_EQ(ZoneCurve3[50], 1);
    EXPECT_EQ(ZoneCurve2[145], 120);
    EXPECT_EQ(ZoneCurve2[146], 122);
    EXPECT_EQ(MultiplyColorCurve[17], 1);
    // The midtone dodge reflects the midtone burn about the identity and stays a byte.
    for (int32_t v = 0; v < 256; ++v) {
        EXPECT_LE(ZoneCurve2[size_t(v)], v);
        // ZoneCurve2 never exceeds the identity, so the midtone dodge 2v - ZoneCurve2[v] stays
        // between v and 255.
        EXPECT_LE(2 * v - ZoneCurve2[size_t(v)], 255);
    }
    // The sums pin the tables as a whole beyond the single entries checked above.
    EXPECT_EQ(std::accumulate(ZoneCurve1.begin(), ZoneCurve1.end(), 0), 26217);
    EXPECT_EQ(std::accumulate(ZoneCurve2.begin(), ZoneCurve2.end(), 0), 28384);
    EXPECT_EQ(std::accumulate(ZoneCurve3.begin(), ZoneCurve3.end(), 0), 26370);
    EXPECT_EQ(std::accumulate(MultiplyColorCurve.begin(), MultiplyColorCurve.end(), 0), 31443);
}

TEST(LayerStamps, FastRoundingRoundsHalvesToEvenLikeRound)
{
    // k / 2 covers every integer and half from -300 to 300. The values just above and just below
    // each are checked as well.
    for (int32_t k = -600; k <= 600; ++k) {
        const double v = k / 2.0;
        ASSERT_EQ(StampWalk::RoundSmall(v), Round(v)) << v;
        ASSERT_EQ(StampWalk::RoundSmall(std::nextafter(v, 1e9)), Round(std::nextafter(v, 1e9))) << v;
        ASSERT_EQ(StampWalk::RoundSmall(std::nextafter(v, -1e9)), Round(std::nextafter(v, -1e9))) << v;
    }
    std::mt19937 rng(3);
    // Random values up to 70000 in size cover the range the rounding must handle beyond the
    // halves.
    std::uniform_real_distribution<double> value(-70000, 70000);
    for (int32_t n = 0; n < 100000; ++n) {
        const double v = value(rng);
        ASSERT_EQ(StampWalk::RoundSmall(v), Round(v)) << v;
    }
}

TEST(LayerStamps, LargeLumaKeepingStampsMatchTheReferenceAndDrawAsItDoes)
{
    // Brushes this large share their rows out over the cores; the bytes, the stroke plane and the
    // generator's next draw must be those of the single walk, over partial selection and coverage.
    std::mt19937 rng(41);
    // The layer and base are 330 by 290 at (7, -5), and the stroke plane covers only part of them.
    // The brushes below therefore reach past several edges.
    const auto layer = RandomLayer(330, 290, 7, -5, false, rng);
    const auto base = RandomLayer(330, 290, 7, -5, false, rng);
    TKIVSelect selection = TKIVSelect::CreateWithOrigin(330, 290, 7, -5, false);
    FillMixed(*selection.FCoverage, rng);
    TChannel stroke = TChannel::CreateWithOrigin(300, 280, 12, 0);
    FillMixed(stroke, rng);
    // The last row stamps the layer with itself as the base, as the face stamps of the recolouring do.
    struct TRow {
        int32_t Radius, Hardness, Opacity, X, Y;
        bool Active, OwnBase;
    } rows[] = {{100, 0, 255, 160, 140, false, false},
                {120, 255, 140, 40, 250, true, false},
                {90, 128, 3, 300, 20, true, false},
                {110, 60, 200, 150, 120, true, true}};
    // The whole table is run once for each level the helper names, so every level is compared with
    // the same reference.
    ForEachVectorLevel([&](const std::string& Level) {
        for (const TRow& row : rows) {
            SCOPED_TRACE(Level + ", radius " + std::to_string(row.Radius));
            selection.FActive = row.Active;
            // Each row starts from fresh duplicates and fresh copies of the stroke plane, so rows
            // do not affect each other.
            auto fast = Duplicate(*layer), slow = Duplicate(*layer);
            TChannel fastStroke = stroke, slowStroke = stroke;
            fast->AttachStrokeMask(&fastStroke);
            slow->AttachStrokeMask(&slowStroke);
            for (TKIVLayer* l : {fast.get(), slow.get()}) {
                l->SetSelection(&selection);
                l->SetBrushSize(row.Radius);
                l->SetHardness(row.Hardness);
                l->SetOpacity(row.Opacity);
                l->SetColor(RGBColor(230, 150, 120));
            }
            // Both sides read the same weights, whatever each layer's own profile would have been.
            slow->FBrushProfile = fast->FBrushProfile;
            RandomSeed(9);
            // Passing the layer itself as base makes the stamp read pixels it may already have
            // written. The reference does the same, pixel by pixel in its own order.
            fast->StampColorKeepLuma(row.OwnBase ? *fast : *base, row.X, row.Y);
            // The next draw after each stamp must match, which shows both consumed the same number
            // of draws.
            const double fastNext = Random();
            RandomSeed(9);
            Ref::KeepLuma(*slow, row.OwnBase ? *slow : *base, row.X, row.Y);
            const double slowNext = Random();
            EXPECT_TRUE(SamePlane(fast->FRed.get(), slow->FRed.get()))
                << FirstDifference(*fast->FRed, *slow->FRed);
            EXPECT_TRUE(SamePlane(fast->FGreen.get(), slow->FGreen.get()));
            EXPECT_TRUE(SamePlane(fast->FBlue.get(), slow->FBlue.get()));
            EXPECT_TRUE(SamePlane(&fastStroke, &slowStroke));
            EXPECT_EQ(fastNext, slowNext);
            // The stamp must actually have changed the red plane, so the match is not between two
            // untouched layers.
            EXPECT_FALSE(SamePlane(fast->FRed.get(), layer->FRed.get()));
        }
    });
}
