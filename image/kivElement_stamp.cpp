// Brush stamps on layers that paint toward a source layer, the alpha or a colour: restore, the two
// alpha stamps, the dithered, jittered, multiply, luma-keeping and skin-tone colour stamps.
#include "image/StampCurves.h"
#include "image/StampWalk.h"

#include <cmath>

using namespace StampWalk;

namespace
{

// Opacity as the stamps read it: within 0..255, so that no product leaves its integer range.
int32_t StampOpacity(const TKIVBase& Brush)
{
    return ClampByte(Brush.FOpacity);
}

TChannel* AttachedStrokePlane(const TKIVLayer& Layer)
{
    return Layer.FHasStrokeMask ? Layer.FStrokeMask : nullptr;
}

double Luma(Byte R, Byte G, Byte B)
{
    return 0.299 * R + 0.587 * G + 0.114 * B;
}

// One dither shared by the three channels; each is rounded within the byte range.
void DitherInto(Byte& R, Byte& G, Byte& B, int32_t VR, int32_t VG, int32_t VB)
{
    const double d = Random() - 0.5;
    R = Byte(RoundSmall(std::clamp(VR + d, 0.0, 255.0)));
    G = Byte(RoundSmall(std::clamp(VG + d, 0.0, 255.0)));
    B = Byte(RoundSmall(std::clamp(VB + d, 0.0, 255.0)));
}

// The faint red speckle of the skin-tone stamp.
constexpr int32_t FleckColor[3] = {237, 28, 36};

// The clip of the luma-keeping and skin-tone stamps: Base and the stroke plane are read, the
// selection limits.
TRect CappedClip(const TKIVLayer& Layer, const TDisc& Disc, const TKIVLayer& Base, const TChannel& Stroke,
                 const TChannel* Selection)
{
    TRect clip = ClipToLayer(Square(Disc), Layer, false);
    clip = ClipToLayer(clip, Base, false);
    return ClipTo(ClipTo(clip, &Stroke), Selection);
}

} // namespace

void TKIVLayer::StampRestore(int32_t X, int32_t Y, const TKIVLayer& Base, const TKIVLayer& Source)
{
    if (!FStrokeMask)
        return;
    EnsureBrushTables();
    const TDisc disc = MakeDisc(*this, X, Y, false);
    const TChannel* selection = ActiveSelection(*this);
    const bool withAlpha = FHasAlpha && FAlpha;
    // A base without alpha is opaque; a source without alpha restores full opacity.
    const TChannel* baseAlpha = withAlpha ? AlphaOf(Base) : nullptr;
    const TChannel* sourceAlpha = withAlpha ? AlphaOf(Source) : nullptr;
    TRect clip = ClipToLayer(Square(disc), *this, withAlpha);
    clip = ClipTo(ClipToLayer(clip, Base, false), baseAlpha);
    clip = ClipTo(ClipToLayer(clip, Source, false), sourceAlpha);
    clip = ClipTo(ClipTo(clip, FStrokeMask), selection);
    const int32_t opacity = StampOpacity(*this);
    TChannel& stroke = *FStrokeMask;
    Walk(disc, clip, selection, [&](int32_t y) {
        const TRowsOut out = RowsOut(*this, y, clip.Left);
        const TRowsIn base = RowsIn(Base, y, clip.Left);
        const TRowsIn source = RowsIn(Source, y, clip.Left);
        Byte* coverage = stroke.RowAt(y, clip.Left);
        Byte* alpha = withAlpha ? FAlpha->RowAt(y, clip.Left) : nullptr;
        const Byte* alphaBase = baseAlpha ? baseAlpha->RowAt(y, clip.Left) : nullptr;
        const Byte* alphaSource = sourceAlpha ? sourceAlpha->RowAt(y, clip.Left) : nullptr;
        return [=](int32_t k, double p, Byte s) {
            const int32_t h = CappedWeight(coverage[k], p, opacity, s);
            if (h <= 0)
                return;
            out.R[k] = Mix(base.R[k], source.R[k], h);
            out.G[k] = Mix(base.G[k], source.G[k], h);
            out.B[k] = Mix(base.B[k], source.B[k], h);
            if (alpha)
                alpha[k] = Mix(alphaBase ? alphaBase[k] : 255, alphaSource ? alphaSource[k] : 255, h);
        };
    });
}

namespace
{

// The share t of the alpha stamps, capped so that one stroke gives a pixel at most the opacity.
template <class TApply> void AlphaStamp(TKIVLayer& Layer, int32_t X, int32_t Y, TApply Apply)
{
    const TDisc disc = MakeDisc(Layer, X, Y, false);
    const TChannel* selection = ActiveSelection(Layer);
    const int32_t opacity = StampOpacity(Layer);
    TChannel* stroke = Layer.FStrokeMask;
    TChannel* cap = opacity < 255 ? AttachedStrokePlane(Layer) : nullptr;
    const TRect clip = ClipTo(ClipTo(ClipToLayer(Square(disc), Layer, true), stroke), selection);
    Walk(disc, clip, selection, [&](int32_t y) {
        Byte* alpha = Layer.FAlpha->RowAt(y, clip.Left);
        Byte* coverage = cap ? cap->RowAt(y, clip.Left) : nullptr;
        return [=](int32_t k, double p, Byte) {
            int32_t t = RoundSmall(opacity * p);
            if (coverage) {
                const int32_t m = coverage[k];
                t = std::max(std::min(t, opacity - m), 0);
                coverage[k] = Byte(m + t);
            }
            alpha[k] = Apply(alpha[k], t);
        };
    });
}

} // namespace

void TKIVLayer::StampEraseAlpha(int32_t X, int32_t Y)
{
    if (!FHasAlpha || !FAlpha)
        return;
    EnsureBrushTables();
    AlphaStamp(*this, X, Y, [](int32_t A, int32_t T) { return Byte(((256 - T) * A) >> 8); });
}

void TKIVLayer::StampRestoreAlpha(int32_t X, int32_t Y)
{
    if (!FHasAlpha || !FAlpha)
        return;
    EnsureBrushTables();
    AlphaStamp(*this, X, Y, [](int32_t A, int32_t T) { return Byte(((256 - T) * A + 255 * T) >> 8); });
}

void TKIVLayer::StampColorDithered(int32_t X, int32_t Y)
{
    EnsureBrushTables();
    const TDisc disc = MakeDisc(*this, X, Y, false);
    const TChannel* selection = ActiveSelection(*this);
    const int32_t opacity = StampOpacity(*this);
    const int32_t cr = GetRValue(FColor), cg = GetGValue(FColor), cb = GetBValue(FColor);
    // The stroke plane bounds the walk, as it does for every stroke of the document, but is not read.
    const TRect clip = ClipTo(ClipTo(ClipToLayer(Square(disc), *this, false), FStrokeMask), selection);
    Walk(disc, clip, selection, [&](int32_t y) {
        const TRowsOut out = RowsOut(*this, y, clip.Left);
        return [=](int32_t k, double p, Byte s) {
            const int32_t h = ScaleBySelection(RoundSmall(opacity * p), s);
            if (h <= 0)
                return;
            DitherInto(out.R[k], out.G[k], out.B[k], Mix(out.R[k], cr, h), Mix(out.G[k], cg, h),
                       Mix(out.B[k], cb, h));
        };
    });
}

void TKIVLayer::StampColorJittered(int32_t X, int32_t Y, const TKIVLayer& Base)
{
    EnsureBrushTables();
    const int32_t spread = (FBrushSize >> 3) + 1;
    X = ClampToInt(int64_t(X) + Round((Random() - 0.5) * spread));
    Y = ClampToInt(int64_t(Y) + Round((Random() - 0.5) * spread));
    const TDisc disc = MakeDisc(*this, X, Y, false);
    const TChannel* selection = ActiveSelection(*this);
    const int32_t opacity = StampOpacity(*this);
    const int32_t cr = GetRValue(FColor), cg = GetGValue(FColor), cb = GetBValue(FColor);
    TChannel* stroke = AttachedStrokePlane(*this);
    TRect clip = ClipTo(ClipTo(ClipToLayer(Square(disc), *this, false), FStrokeMask), selection);
    if (stroke) {
        clip = ClipToLayer(clip, Base, false);
        Walk(disc, clip, selection, [&](int32_t y) {
            const TRowsOut out = RowsOut(*this, y, clip.Left);
            const TRowsIn base = RowsIn(Base, y, clip.Left);
            Byte* coverage = stroke->RowAt(y, clip.Left);
            return [=](int32_t k, double p, Byte s) {
                const int32_t c = RaiseStrokeCoverage(coverage[k], p);
                if (c == 0)
                    return;
                int32_t h = (c * opacity) >> 8;
                if (h <= 0)
                    return;
                h = ScaleBySelection(h, s);
                out.R[k] = Mix(base.R[k], cr, h);
                out.G[k] = Mix(base.G[k], cg, h);
                out.B[k] = Mix(base.B[k], cb, h);
            };
        });
        return;
    }
    Walk(disc, clip, selection, [&](int32_t y) {
        const TRowsOut out = RowsOut(*this, y, clip.Left);
        return [=](int32_t k, double p, Byte) {
            const int32_t h = RoundSmall(opacity * p);
            if (h <= 0)
                return;
            out.R[k] = Mix(out.R[k], cr, h);
            out.G[k] = Mix(out.G[k], cg, h);
            out.B[k] = Mix(out.B[k], cb, h);
        };
    });
}

void TKIVLayer::StampMultiplyColor(const TKIVLayer& Base, int32_t X, int32_t Y)
{
    EnsureBrushTables();
    const TDisc disc = MakeDisc(*this, X, Y, false);
    const TChannel* selection = ActiveSelection(*this);
    const int32_t opacity = StampOpacity(*this);
    const int32_t cr = GetRValue(FColor), cg = GetGValue(FColor), cb = GetBValue(FColor);
    TChannel* stroke = AttachedStrokePlane(*this);
    TRect clip = ClipTo(ClipToLayer(Square(disc), *this, false), selection);
    if (stroke) {
        clip = ClipTo(ClipToLayer(clip, Base, false), stroke);
        // The selection limits this stamp but does not weaken it.
        Walk(disc, clip, selection, [&](int32_t y) {
            const TRowsOut out = RowsOut(*this, y, clip.Left);
            const TRowsIn base = RowsIn(Base, y, clip.Left);
            Byte* coverage = stroke->RowAt(y, clip.Left);
            return [=](int32_t k, double p, Byte) {
                const int32_t c = RaiseStrokeCoverage(coverage[k], p);
                if (c == 0)
                    return;
                const int32_t h = (c * opacity) >> 8;
                if (h <= 0)
                    return;
                const int32_t r = base.R[k], g = base.G[k], b = base.B[k];
                const int32_t w = (MultiplyColorCurve[size_t((r + 2 * g + b) >> 2)] * h) >> 8;
                out.R[k] = Mix(r, (cr * r) >> 8, w);
                out.G[k] = Mix(g, (cg * g) >> 8, w);
                out.B[k] = Mix(b, (cb * b) >> 8, w);
            };
        });
        return;
    }
    Walk(disc, clip, selection, [&](int32_t y) {
        const TRowsOut out = RowsOut(*this, y, clip.Left);
        return [=](int32_t k, double p, Byte) {
            const int32_t h = RoundSmall(opacity * p);
            if (h <= 0)
                return;
            out.R[k] = Byte(std::max(0, out.R[k] - ((cr * h) >> 8)));
            out.G[k] = Byte(std::max(0, out.G[k] - ((cg * h) >> 8)));
            out.B[k] = Byte(std::max(0, out.B[k] - ((cb * h) >> 8)));
        };
    });
}

void TKIVLayer::StampColorKeepLuma(const TKIVLayer& Base, int32_t X, int32_t Y)
{
    TChannel* stroke = AttachedStrokePlane(*this);
    if (!stroke)
        return;
    EnsureBrushTables();
    const TDisc disc = MakeDisc(*this, X, Y, false);
    const TChannel* selection = ActiveSelection(*this);
    const int32_t strength = StampOpacity(*this) + 1;
    const int32_t cr = GetRValue(FColor), cg = GetGValue(FColor), cb = GetBValue(FColor);
    const TRect clip = CappedClip(*this, disc, Base, *stroke, selection);
    Walk(disc, clip, selection, [&](int32_t y) {
        const TRowsOut out = RowsOut(*this, y, clip.Left);
        const TRowsIn base = RowsIn(Base, y, clip.Left);
        Byte* coverage = stroke->RowAt(y, clip.Left);
        return [=](int32_t k, double p, Byte s) {
            const int32_t h = CappedWeight(coverage[k], p, strength, s);
            if (h <= 0)
                return;
            const Byte r = base.R[k], g = base.G[k], b = base.B[k];
            const double luma = Luma(r, g, b);
            Byte R, G, B;
            DitherInto(R, G, B, Mix(r, cr, h), Mix(g, cg, h), Mix(b, cb, h));
            SetLumaKeepChroma(R, G, B, luma);
            out.R[k] = R;
            out.G[k] = G;
            out.B[k] = B;
        };
    });
}

void TKIVLayer::StampSkinTone(const TKIVLayer& Base, int32_t X, int32_t Y, int32_t BaseHue, int32_t HueShift,
                              int32_t SatShift)
{
    RepairToneBounds(FToneLow, FToneHigh);
    TChannel* stroke = AttachedStrokePlane(*this);
    if (!stroke)
        return;
    EnsureBrushTables();
    std::array<Byte, 256> tables[3];
    BuildSkinToneLUTs(tables[0], tables[1], tables[2], FToneHigh, FToneLow, BaseHue, HueShift, SatShift);
    const TDisc disc = MakeDisc(*this, X, Y, false);
    const TChannel* selection = ActiveSelection(*this);
    const TRect clip = CappedClip(*this, disc, Base, *stroke, selection);
    Walk(disc, clip, selection, [&](int32_t y) {
        const TRowsOut out = RowsOut(*this, y, clip.Left);
        const TRowsIn base = RowsIn(Base, y, clip.Left);
        Byte* coverage = stroke->RowAt(y, clip.Left);
        return [=, &tables](int32_t k, double p, Byte s) {
            const Byte r = base.R[k], g = base.G[k], b = base.B[k];
            const double luma = Luma(r, g, b);
            const int32_t level = RoundSmall(luma);
            int32_t target[3] = {tables[0][level], tables[1][level], tables[2][level]};
            if (Random(10) < 3)
                for (int32_t ch = 0; ch < 3; ++ch)
                    target[ch] = (target[ch] * 240 + FleckColor[ch] * 16) >> 8;
            const int32_t h = CappedWeight(coverage[k], p, 256, s);
            if (h <= 0)
                return;
            Byte R, G, B;
            DitherInto(R, G, B, Mix(r, target[0], h), Mix(g, target[1], h), Mix(b, target[2], h));
            SetLumaKeepChroma(R, G, B, luma);
            out.R[k] = R;
            out.G[k] = G;
            out.B[k] = B;
        };
    });
}

void TKIVLayer::BuildSkinToneLUTs(std::array<Byte, 256>& TableR, std::array<Byte, 256>& TableG,
                                  std::array<Byte, 256>& TableB, double High, double Low, int32_t BaseHue,
                                  int32_t HueShift, int32_t SatShift)
{
    const double d = High - Low;
    const int32_t k1 = Trunc(Low + d / 2);
    const int32_t k2 = Trunc(High - d / 6);
    const int32_t k3 = Trunc(Low + d / 6);
    for (int32_t i = 0; i < 256; ++i) {
        // The ramps only run where their end lies beyond their start, so they never divide by 0.
        const double lightness = i < k1 ? 160.0 : i < k2 ? (i - k1) * 40.0 / (k2 - k1) + 160.0 : 200.0;
        const double hueOffset = i < k3 ? 18.0 : i < k2 ? (i - k3) * -7.0 / (k2 - k3) + 18.0 : 11.0;
        const double H = (BaseHue + hueOffset) / 240.0 + HueShift / 360.0;
        const double S =
            BaseHue < 0 ? SatShift / 240.0 + 0.5 : SatShift / 240.0 + 0.6 + 0.2 * i / 255.0 - 0.1;
        double r, g, b;
        HSLToRGB(H, S, lightness / 240.0, r, g, b);
        // Saturations beyond 1 from the editor's outer bar settings would leave the byte range.
        TableR[size_t(i)] = Byte(ClampByte(Round(r * 255)));
        TableG[size_t(i)] = Byte(ClampByte(Round(g * 255)));
        TableB[size_t(i)] = Byte(ClampByte(Round(b * 255)));
    }
}
