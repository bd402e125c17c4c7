// Brush stamps on layers that change the tone of the pixel they find: burn and dodge by tonal range,
// desaturate and saturate.
#include "image/StampCurves.h"
#include "image/StampWalk.h"

using namespace StampWalk;

namespace
{

using TCurve = std::array<Byte, 256>;

// Capped with a stroke plane: from Base, by the stroke coverage, weakened by the selection. Uncapped:
// from the own pixel by the profile alone. Change(r, g, b, h, R, G, B) gives the new pixel.
template <class TChange>
void SourceToneStamp(TKIVLayer& Layer, const TKIVLayer& Base, int32_t X, int32_t Y, TChange Change)
{
    const TDisc disc = MakeDisc(Layer, X, Y, false);
    const TChannel* selection = ActiveSelection(Layer);
    const int32_t opacity = ClampByte(Layer.FOpacity);
    TChannel* stroke = Layer.FHasStrokeMask ? Layer.FStrokeMask : nullptr;
    TRect clip = ClipTo(ClipToLayer(Square(disc), Layer, false), selection);
    if (stroke) {
        clip = ClipTo(ClipToLayer(clip, Base, false), stroke);
        Walk(disc, clip, selection, [&](int32_t y) {
            const TRowsOut out = RowsOut(Layer, y, clip.Left);
            const TRowsIn base = RowsIn(Base, y, clip.Left);
            Byte* coverage = stroke->RowAt(y, clip.Left);
            return [=](int32_t k, double p, Byte s) {
                const int32_t h = CappedWeight(coverage[k], p, opacity, s);
                if (h <= 0)
                    return;
                Change(base.R[k], base.G[k], base.B[k], h, out.R[k], out.G[k], out.B[k]);
            };
        });
        return;
    }
    Walk(disc, clip, selection, [&](int32_t y) {
        const TRowsOut out = RowsOut(Layer, y, clip.Left);
        return [=](int32_t k, double p, Byte) {
            const int32_t h = RoundSmall(opacity * p);
            if (h <= 0)
                return;
            Change(out.R[k], out.G[k], out.B[k], h, out.R[k], out.G[k], out.B[k]);
        };
    });
}

void CurveStamp(TKIVLayer& Layer, const TKIVLayer& Base, int32_t X, int32_t Y, const TCurve& Curve)
{
    SourceToneStamp(Layer, Base, X, Y,
                    [&Curve](Byte r, Byte g, Byte b, int32_t h, Byte& R, Byte& G, Byte& B) {
                        R = Mix(r, Curve[r], h);
                        G = Mix(g, Curve[g], h);
                        B = Mix(b, Curve[b], h);
                    });
}

// The burn curve of a range; 0 for a range callers never pass.
const TCurve* BurnCurve(int32_t Range)
{
    switch (Range) {
    case 1:
        return &ZoneCurve1;
    case 2:
        return &ZoneCurve2;
    case 3:
        return &ZoneCurve3;
    default:
        return nullptr;
    }
}

// Highlight and shadow dodges turn the burn curve of the opposite range upside down; the midtone
// dodge reflects the midtone burn about the identity.
bool DodgeCurve(int32_t Range, TCurve& Curve)
{
    for (int32_t v = 0; v < 256; ++v) {
        switch (Range) {
        case 1:
            Curve[size_t(v)] = Byte(255 - ZoneCurve3[size_t(255 - v)]);
            break;
        case 2:
            Curve[size_t(v)] = Byte(2 * v - ZoneCurve2[size_t(v)]);
            break;
        case 3:
            Curve[size_t(v)] = Byte(255 - ZoneCurve1[size_t(255 - v)]);
            break;
        default:
            return false;
        }
    }
    return true;
}

constexpr double SaturationStep = 0.0015686;

void SaturationStamp(TKIVLayer& Layer, const TKIVLayer& Base, int32_t X, int32_t Y, bool Raise)
{
    SourceToneStamp(Layer, Base, X, Y, [Raise](Byte r, Byte g, Byte b, int32_t h, Byte& R, Byte& G, Byte& B) {
        double H, S, L;
        RGBToHSL(r / 255.0, g / 255.0, b / 255.0, H, S, L);
        S = Raise ? std::clamp(S * (1 + SaturationStep * h), 0.0, 1.0)
                  : std::max(S * (1 - SaturationStep * h), 0.0);
        double nr, ng, nb;
        HSLToRGB(H, S, L, nr, ng, nb);
        R = Byte(ClampByte(RoundSmall(255 * nr)));
        G = Byte(ClampByte(RoundSmall(255 * ng)));
        B = Byte(ClampByte(RoundSmall(255 * nb)));
    });
}

} // namespace

void TKIVLayer::StampBurn(const TKIVLayer& Base, int32_t X, int32_t Y, TToneRange Range)
{
    const TCurve* curve = BurnCurve(Range);
    if (!curve)
        return;
    EnsureBrushTables();
    CurveStamp(*this, Base, X, Y, *curve);
}

void TKIVLayer::StampDodge(const TKIVLayer& Base, int32_t X, int32_t Y, TToneRange Range)
{
    TCurve curve;
    if (!DodgeCurve(Range, curve))
        return;
    EnsureBrushTables();
    CurveStamp(*this, Base, X, Y, curve);
}

void TKIVLayer::StampDesaturate(const TKIVLayer& Base, int32_t X, int32_t Y)
{
    EnsureBrushTables();
    SaturationStamp(*this, Base, X, Y, false);
}

void TKIVLayer::StampSaturate(const TKIVLayer& Base, int32_t X, int32_t Y)
{
    EnsureBrushTables();
    SaturationStamp(*this, Base, X, Y, true);
}
