// Brush stamps on layers that paint toward a source layer, the alpha or a colour: restore, the two
// alpha stamps, the dithered, jittered, multiply, luma-keeping and skin-tone colour stamps.
#include "image/LumaKeepRow.h"
#include "image/Parallel.h"
#include "image/StampCurves.h"
#include "image/StampWalk.h"

#include <cmath>
#include <vector>

using namespace StampWalk;

namespace
{

// Opacity as the stamps read it: within 0..255, so that no product leaves its integer range.
int32_t StampOpacity(const TKIVBase& Brush)
{
    return ClampByte(Brush.FOpacity);
}

// Gives the stroke plane only while FHasStrokeMask is set; StampRestore and StampColorDithered
// read FStrokeMask directly and so do not check the flag.
TChannel* AttachedStrokePlane(const TKIVLayer& Layer)
{
    return Layer.FHasStrokeMask ? Layer.FStrokeMask : nullptr;
}

double Luma(Byte R, Byte G, Byte B)
{
    // The weights 0.299, 0.587 and 0.114 sum to 1, so white gives 255 and the result stays within
    // 0..255; the skin-tone stamp relies on this to index its 256-entry tables.
    return 0.299 * R + 0.587 * G + 0.114 * B;
}

// One dither D shared by the three channels; each is rounded within the byte range.
void DitherWith(double D, Byte& R, Byte& G, Byte& B, int32_t VR, int32_t VG, int32_t VB)
{
    R = Byte(RoundSmall(std::clamp(VR + D, 0.0, 255.0)));
    G = Byte(RoundSmall(std::clamp(VG + D, 0.0, 255.0)));
    B = Byte(RoundSmall(std::clamp(VB + D, 0.0, 255.0)));
}

void DitherInto(Byte& R, Byte& G, Byte& B, int32_t VR, int32_t VG, int32_t VB)
{
    // Makes one call to Random() each time, so the number of pixels painted decides how far a
    // stamp moves the generator on.
    DitherWith(Random() - 0.5, R, G, B, VR, VG, VB);
}

// Below this many pixels a stamp walks on one core: sharing it out would cost more than it saves.
constexpr int64_t ParallelStampArea = 128 * 128;

// The walk of a capped stamp that draws one dither for every pixel it weighs above 0, on all cores:
// first every pixel's weight (each raises only its own stroke coverage), then the dithers drawn in
// the single walk's order, then the pixels, each with the dither the single walk would have drawn
// for it. So the bytes, and what the generator is left at, are those of the single walk.
// WeighRow(y) gives Weigh(k, p, s) -> weight; ApplyRow(y, weights, dithers) paints row y, whose pixel k
// has weights[k] (0: left alone), taking the dithers in order for the weighted pixels.
template <class TWeighRow, class TApplyRow>
void WalkDitheredOnAllCores(const TDisc& Disc, const TRect& Clip, const TChannel* Selection,
                            TWeighRow WeighRow, TApplyRow ApplyRow)
{
    const int32_t n = Clip.Width(), rows = Clip.Height();
    // Scratch kept for the calling thread and reused across stamps: weights has one int16_t per
    // clip pixel, firstDraw one slot per row plus one, and dithers one value per weighted pixel.
    thread_local std::vector<int16_t> weights;
    thread_local std::vector<int32_t> firstDraw;
    thread_local std::vector<double> dithers;
    weights.resize(size_t(n) * size_t(rows));
    // assign, not resize, so slot 0 is zero; the prefix sum below needs it as the start of the
    // first row.
    firstDraw.assign(size_t(rows) + 1, 0);
    // i0 here and j below turn layer coordinates into the disc's grid, whose column 0 and row 0
    // lie Radius to the left of and above the centre.
    const int32_t i0 = Clip.Left - Disc.X + Disc.Radius;
    const int64_t threshold = Disc.Threshold;
    const bool unitWeight = Disc.UnitWeight;
    // The workers must use these raw pointers: a thread_local vector named inside the lambdas
    // would be the worker thread's own instance, not the caller's.
    int16_t* weightStore = weights.data();
    int32_t* drawStore = firstDraw.data();
    ParallelRows(Clip.Top, Clip.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const int32_t j = y - Disc.Y + Disc.Radius;
            const int32_t* distance = Disc.Distance->Row(j) + i0;
            const double* profile = unitWeight ? nullptr : Disc.Profile->Row(j) + i0;
            const Byte* selection = Selection ? Selection->RowAt(y, Clip.Left) : nullptr;
            int16_t* weight = weightStore + size_t(y - Clip.Top) * size_t(n);
            auto weigh = WeighRow(y);
            int32_t count = 0;
            for (int32_t k = 0; k < n; ++k) {
                // Every slot is written, so stale weights left in the reused buffer by an earlier,
                // larger stamp never reach ApplyRow.
                weight[k] = 0;
                if (distance[k] > threshold)
                    continue;
                Byte s = 255;
                if (selection) {
                    s = selection[k];
                    if (s == 0)
                        continue;
                }
                const int32_t h = weigh(k, unitWeight ? 1.0 : profile[k], s);
                if (h > 0) {
                    weight[k] = int16_t(h);
                    ++count;
                }
            }
            // Each count is stored one slot after its row, so the prefix sum below leaves in slot
            // r the number of draws made before row r.
            drawStore[y - Clip.Top + 1] = count;
        }
    });
    // Serial prefix sum: row counts 3, 0, 2 give slots 0, 3, 3, 5, so row 2 starts at dither index
    // 3 and 5 draws are made in all.
    for (int32_t r = 0; r < rows; ++r)
        firstDraw[size_t(r) + 1] += firstDraw[size_t(r)];
    dithers.resize(size_t(firstDraw[size_t(rows)]));
    // The draws are made on this thread in row-major order of the weighted pixels.
    for (double& d : dithers)
        d = Random() - 0.5;
    const double* ditherStore = dithers.data();
    // Each row gets the slice of dithers that starts at its offset. ApplyRow must use exactly one
    // dither for each pixel whose weight is above 0, or rows would take each other's draws.
    ParallelRows(Clip.Top, Clip.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y)
            ApplyRow(y, weightStore + size_t(y - Clip.Top) * size_t(n),
                     ditherStore + drawStore[y - Clip.Top]);
    });
}

// The faint red speckle of the skin-tone stamp.
constexpr int32_t FleckColor[3] = {237, 28, 36};

// The clip of the luma-keeping and skin-tone stamps: Base and the stroke plane are read, the
// selection limits.
TRect CappedClip(const TKIVLayer& Layer, const TDisc& Disc, const TKIVLayer& Base, const TChannel& Stroke,
                 const TChannel* Selection)
{
    // Each step narrows the rectangle in turn, so that every row pointer taken from this layer,
    // Base or the stroke plane during the walk lies inside its plane.
    TRect clip = ClipToLayer(Square(Disc), Layer, false);
    clip = ClipToLayer(clip, Base, false);
    return ClipTo(ClipTo(clip, &Stroke), Selection);
}

} // namespace

void TKIVLayer::StampRestore(int32_t X, int32_t Y, const TKIVLayer& Base, const TKIVLayer& Source)
{
    // With no stroke plane this stamp does nothing, because its capped weight reads stroke
    // coverage for every pixel.
    if (!FStrokeMask)
        return;
    EnsureBrushTables();
    const TDisc disc = MakeDisc(*this, X, Y, false);
    const TChannel* selection = ActiveSelection(*this);
    // Alpha is written only when this layer has the alpha flag set and also has the alpha plane.
    const bool withAlpha = FHasAlpha && FAlpha;
    // A base without alpha is opaque; a source without alpha restores full opacity.
    const TChannel* baseAlpha = withAlpha ? AlphaOf(Base) : nullptr;
    const TChannel* sourceAlpha = withAlpha ? AlphaOf(Source) : nullptr;
    // Every plane that is read narrows the clip in turn, so each row pointer taken below lies
    // within its plane.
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
            // A result of 0 or less, for example where the pixel's stroke coverage has already
            // reached the cap, leaves the pixel as it is.
            const int32_t h = CappedWeight(coverage[k], p, opacity, s);
            if (h <= 0)
                return;
            // The colour is rebuilt from Base and Source rather than from the layer's current
            // bytes, so stamping the same pixel again does not build up.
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
    // The coverage cap applies only below full opacity. At 255, t is just the rounded disc weight,
    // and the stroke plane is neither read nor raised.
    TChannel* cap = opacity < 255 ? AttachedStrokePlane(Layer) : nullptr;
    const TRect clip = ClipTo(ClipTo(ClipToLayer(Square(disc), Layer, true), stroke), selection);
    Walk(disc, clip, selection, [&](int32_t y) {
        Byte* alpha = Layer.FAlpha->RowAt(y, clip.Left);
        Byte* coverage = cap ? cap->RowAt(y, clip.Left) : nullptr;
        return [=](int32_t k, double p, Byte) {
            // Example: opacity 128, p 1 and coverage 100 give t 128. That is cut to 128 - 100 =
            // 28, and the coverage rises to 128, the cap.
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
    // Keeps (256 - T)/256 of the alpha: A 200 with T 128 gives (128 * 200) >> 8 = 100, and T 0
    // gives A back unchanged.
    AlphaStamp(*this, X, Y, [](int32_t A, int32_t T) { return Byte(((256 - T) * A) >> 8); });
}

void TKIVLayer::StampRestoreAlpha(int32_t X, int32_t Y)
{
    if (!FHasAlpha || !FAlpha)
        return;
    EnsureBrushTables();
    // Blends toward 255 by T/256: A 200 with T 128 gives (25600 + 32640) >> 8 = 227, and T 0
    // leaves A as it is.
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
            // No stroke coverage is kept, so stamps that overlap keep pushing the same pixel
            // toward the colour.
            const int32_t h = ScaleBySelection(RoundSmall(opacity * p), s);
            if (h <= 0)
                return;
            // Mixes from the layer's own current bytes, then one dither shared by all three
            // channels rounds them.
            DitherInto(out.R[k], out.G[k], out.B[k], Mix(out.R[k], cr, h), Mix(out.G[k], cg, h),
                       Mix(out.B[k], cb, h));
        };
    });
}

void TKIVLayer::StampColorJittered(int32_t X, int32_t Y, const TKIVLayer& Base)
{
    EnsureBrushTables();
    // The jitter spread grows with brush size: a size of 40 gives 6, so each coordinate moves by
    // Round of a value of up to about 3 either way.
    const int32_t spread = (FBrushSize >> 3) + 1;
    // The sum is formed in 64 bits and clamped back to int, so a centre near the int limits cannot
    // overflow.
    X = ClampToInt(int64_t(X) + Round((Random() - 0.5) * spread));
    Y = ClampToInt(int64_t(Y) + Round((Random() - 0.5) * spread));
    const TDisc disc = MakeDisc(*this, X, Y, false);
    const TChannel* selection = ActiveSelection(*this);
    const int32_t opacity = StampOpacity(*this);
    const int32_t cr = GetRValue(FColor), cg = GetGValue(FColor), cb = GetBValue(FColor);
    TChannel* stroke = AttachedStrokePlane(*this);
    // FStrokeMask bounds the clip here even when the flag is off and the stroke branch below is
    // skipped.
    TRect clip = ClipTo(ClipTo(ClipToLayer(Square(disc), *this, false), FStrokeMask), selection);
    if (stroke) {
        // Base narrows the clip only in this branch, since only this branch reads Base.
        clip = ClipToLayer(clip, Base, false);
        Walk(disc, clip, selection, [&](int32_t y) {
            const TRowsOut out = RowsOut(*this, y, clip.Left);
            const TRowsIn base = RowsIn(Base, y, clip.Left);
            Byte* coverage = stroke->RowAt(y, clip.Left);
            return [=](int32_t k, double p, Byte s) {
                const int32_t c = RaiseStrokeCoverage(coverage[k], p);
                if (c == 0)
                    return;
                // Coverage scales the opacity: c 128 and opacity 200 give 100, and the selection
                // then scales that once more.
                int32_t h = (c * opacity) >> 8;
                if (h <= 0)
                    return;
                h = ScaleBySelection(h, s);
                // The pixel is mixed from Base, so stamping again within a stroke repaints from
                // Base instead of adding to earlier stamps.
                out.R[k] = Mix(base.R[k], cr, h);
                out.G[k] = Mix(base.G[k], cg, h);
                out.B[k] = Mix(base.B[k], cb, h);
            };
        });
        return;
    }
    Walk(disc, clip, selection, [&](int32_t y) {
        const TRowsOut out = RowsOut(*this, y, clip.Left);
        // With no stroke plane the selection value is ignored, and each stamp mixes from the
        // layer's current colour, so overlaps build up.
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
    // Unlike the other colour stamps, this clip is narrowed by the stroke plane only when one is
    // attached.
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
                // (r + 2g + b) >> 2 is a 0..255 brightness index into MultiplyColorCurve, whose
                // entry scales h; r 100, g 200 and b 60 give index 140.
                const int32_t w = (MultiplyColorCurve[size_t((r + 2 * g + b) >> 2)] * h) >> 8;
                // The target is the base multiplied by the colour: r 200 with cr 128 gives 100.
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
            // With no stroke plane the colour, scaled by h, is subtracted and floored at 0: out
            // 100, cr 255 and h 128 give 100 - 127, which clamps to 0.
            out.R[k] = Byte(std::max(0, out.R[k] - ((cr * h) >> 8)));
            out.G[k] = Byte(std::max(0, out.G[k] - ((cg * h) >> 8)));
            out.B[k] = Byte(std::max(0, out.B[k] - ((cb * h) >> 8)));
        };
    });
}

void TKIVLayer::StampColorKeepLuma(const TKIVLayer& Base, int32_t X, int32_t Y)
{
    // An attached stroke plane is required, both to cap the weight and to bound the clip.
    TChannel* stroke = AttachedStrokePlane(*this);
    if (!stroke)
        return;
    EnsureBrushTables();
    const TDisc disc = MakeDisc(*this, X, Y, false);
    const TChannel* selection = ActiveSelection(*this);
    // Opacity plus one, so a full opacity of 255 gives a strength of 256.
    const int32_t strength = StampOpacity(*this) + 1;
    const int32_t cr = GetRValue(FColor), cg = GetGValue(FColor), cb = GetBValue(FColor);
    const TRect clip = CappedClip(*this, disc, Base, *stroke, selection);
    // The base's pixel k of a row mixed toward the colour by weight H and dithered by D.
    const auto mixed = [&](const TRowsIn& In, int32_t K, int32_t H, double D, Byte& R, Byte& G, Byte& B) {
        DitherWith(D, R, G, B, Mix(In.R[K], cr, H), Mix(In.G[K], cg, H), Mix(In.B[K], cb, H));
    };
    const auto paint = [&](int32_t y) {
        const TRowsOut out = RowsOut(*this, y, clip.Left);
        const TRowsIn base = RowsIn(Base, y, clip.Left);
        return [=](int32_t k, int32_t h, double d) {
            Byte R, G, B;
            mixed(base, k, h, d, R, G, B);
            SetLumaKeepChroma(R, G, B, Luma(base.R[k], base.G[k], base.B[k]));
            out.R[k] = R;
            out.G[k] = G;
            out.B[k] = B;
        };
    };
    // The test uses the clip's area, not the disc's: a 128 by 128 clip is the smallest that is
    // shared out to all cores.
    if (int64_t(clip.Width()) * clip.Height() >= ParallelStampArea) {
        // A large stamp's rows are mixed first and moved back to the base's luma together.
        const int32_t n = clip.Width();
        WalkDitheredOnAllCores(
            disc, clip, selection,
            [&](int32_t y) {
                Byte* coverage = stroke->RowAt(y, clip.Left);
                // The cap here is strength, not the opacity, as it is in the single-core walk
                // below.
                return [=](int32_t k, double p, Byte s) { return CappedWeight(coverage[k], p, strength, s); };
            },
            [&](int32_t y, const int16_t* Weight, const double* Dither) {
                // Per-thread scratch laid out as four runs of n bytes: red, green, blue, then a
                // flag for each pixel that was mixed.
                thread_local std::vector<Byte> colours;
                colours.resize(4 * size_t(n));
                Byte *red = colours.data(), *green = red + n, *blue = green + n, *write = blue + n;
                const TRowsIn base = RowsIn(Base, y, clip.Left);
                for (int32_t k = 0; k < n; ++k) {
                    // The Dither pointer moves on only for flagged pixels, matching the one draw
                    // per weighted pixel that the dithers were counted by.
                    write[k] = Weight[k] > 0;
                    if (write[k])
                        mixed(base, k, Weight[k], *Dither++, red[k], green[k], blue[k]);
                }
                const TRowsOut out = RowsOut(*this, y, clip.Left);
                SetLumaKeepChromaRow({base.R, base.G, base.B, red, green, blue, write, out.R, out.G, out.B},
                                     0, n);
            });
        return;
    }
    Walk(disc, clip, selection, [&](int32_t y) {
        Byte* coverage = stroke->RowAt(y, clip.Left);
        const auto apply = paint(y);
        return [=](int32_t k, double p, Byte s) {
            const int32_t h = CappedWeight(coverage[k], p, strength, s);
            // Random() is called only when h is above 0, the same rule that sized the dithers of
            // the large-stamp path.
            if (h > 0)
                apply(k, h, Random() - 0.5);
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
    // Three 256-entry tables, for red, green and blue, are built for each stamp from the tone
    // bounds and shifts. They are indexed by the base pixel's rounded luma.
    std::array<Byte, 256> tables[3];
    BuildSkinToneLUTs(tables[0], tables[1], tables[2], FToneHigh, FToneLow, BaseHue, HueShift, SatShift);
    const TDisc disc = MakeDisc(*this, X, Y, false);
    const TChannel* selection = ActiveSelection(*this);
    const TRect clip = CappedClip(*this, disc, Base, *stroke, selection);
    Walk(disc, clip, selection, [&](int32_t y) {
        const TRowsOut out = RowsOut(*this, y, clip.Left);
        const TRowsIn base = RowsIn(Base, y, clip.Left);
        Byte* coverage = stroke->RowAt(y, clip.Left);
        // tables is captured by reference: the arrays outlive Walk, and this avoids copying 768
        // bytes into each row's lambda.
        return [=, &tables](int32_t k, double p, Byte s) {
            const Byte r = base.R[k], g = base.G[k], b = base.B[k];
            const double luma = Luma(r, g, b);
            const int32_t level = RoundSmall(luma);
            int32_t target[3] = {tables[0][level], tables[1][level], tables[2][level]};
            // Random(10) is drawn for every walked pixel before the weight test, so pixels left
            // alone still move the generator on. Below 3, the target moves 16/256 toward
            // FleckColor; for example, red 200 becomes 202.
            if (Random(10) < 3)
                for (int32_t ch = 0; ch < 3; ++ch)
                    target[ch] = (target[ch] * 240 + FleckColor[ch] * 16) >> 8;
            // Brush opacity is not passed here; the cap is a fixed 256.
            const int32_t h = CappedWeight(coverage[k], p, 256, s);
            if (h <= 0)
                return;
            Byte R, G, B;
            DitherInto(R, G, B, Mix(r, target[0], h), Mix(g, target[1], h), Mix(b, target[2], h));
            // The mix changes hue and saturation, then the pixel is moved back to the base's own
            // luma, so light and shade are kept.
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
    // Break points of the ramps: High 200 and Low 80 give d 120, k1 140, k2 180 and k3 100.
    const int32_t k1 = Trunc(Low + d / 2);
    const int32_t k2 = Trunc(High - d / 6);
    const int32_t k3 = Trunc(Low + d / 6);
    for (int32_t i = 0; i < 256; ++i) {
        // The ramps only run where their end lies beyond their start, so they never divide by 0.
        const double lightness = i < k1 ? 160.0 : i < k2 ? (i - k1) * 40.0 / (k2 - k1) + 160.0 : 200.0;
        // The hue offset holds at 18 below k3, falls by 7 between k3 and k2, then stays at 11. It
        // is added to BaseHue on a 240 scale, while HueShift is in degrees.
        const double hueOffset = i < k3 ? 18.0 : i < k2 ? (i - k3) * -7.0 / (k2 - k3) + 18.0 : 11.0;
        const double H = (BaseHue + hueOffset) / 240.0 + HueShift / 360.0;
        // A negative BaseHue gives a flat saturation. Otherwise the saturation starts at 0.5 plus
        // SatShift / 240 and rises by 0.2 across the table.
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
