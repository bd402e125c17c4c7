// Extraction matting: alpha from a trimap by nearest zone colours, the hair rim blended toward a new
// background, the magic wand and the colour-range selection, all sharing one hue-reliability weight.
#include "image/Parallel.h"
#include "image/SelectionPaint.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{

// How much a reference colour's hue can be trusted: greys and darks have an unstable hue.
double HueReliability(double S, double V)
{
    if (S <= 0.2)
        return V <= 0.33 ? 5 * S * 3 * V : 5 * S;
    return V <= 0.33 ? 3 * V : 1;
}

// The quarter and half ramps from a difference D and a tolerance T to 0..1.
double QuarterRamp(double D, double T)
{
    if (D > T)
        return 1;
    if (D <= T / 4)
        return 0;
    return (D - T / 4) / (T - T / 4);
}
double HalfRamp(double D, double T)
{
    if (D > T)
        return 1;
    if (D <= T / 2)
        return 0;
    return (D - T / 2) / (T / 2);
}

// Distance of two hues in turns around the circle.
double HueDistance(double H1, double H2)
{
    const double d = std::fabs(H1 - H2);
    return std::min(d, 1 - d);
}

// Moves hue From toward To by Share along the shorter arc; a straight blend of the numbers would
// swing a red reference (hues near 0 and near 1) across to cyan.
double BlendHue(double From, double To, double Share)
{
    double d = To - From;
    if (d > 0.5)
        d -= 1;
    else if (d < -0.5)
        d += 1;
    const double h = From + Share * d;
    return h < 0 ? h + 1 : h >= 1 ? h - 1 : h;
}

// Luma in extended precision, as the rounding of its ties expects.
long double Luma(long double R, long double G, long double B)
{
    return 0.299L * R + 0.587L * G + 0.114L * B;
}
int32_t RoundedLuma(Byte R, Byte G, Byte B)
{
    return int32_t(std::nearbyintl(Luma(R, G, B)));
}

int32_t QuarterLuma(int32_t R, int32_t G, int32_t B)
{
    return (R + 2 * G + B) >> 2;
}

struct TRGB {
    int32_t R = 0, G = 0, B = 0;
};

// The layer's three planes with the selection or trimap read in the layer's own frame.
struct TLayerView {
    const Byte* R;
    const Byte* G;
    const Byte* B;
    int32_t Width;
    int32_t Height;

    explicit TLayerView(const TKIVLayer& Layer)
        : R(Layer.FRed->FPixels.Data()), G(Layer.FGreen->FPixels.Data()), B(Layer.FBlue->FPixels.Data()),
          Width(Layer.FRed->FWidth), Height(Layer.FRed->FHeight)
    {
    }
    TRGB At(int32_t X, int32_t Y) const
    {
        const size_t i = size_t(Y) * size_t(Width) + size_t(X);
        return {R[i], G[i], B[i]};
    }
    // The truncating mean of the 8 surrounding pixels more than one pixel inside the plane on every
    // side, else the pixel's own colour (plane coordinates).
    TRGB Surrounding(int32_t X, int32_t Y) const
    {
        if (!(X > 1 && X < Width - 2 && Y > 1 && Y < Height - 2))
            return At(X, Y);
        TRGB sum;
        for (const TPoint& o : NeighborOffsets8) {
            const TRGB c = At(X + o.X, Y + o.Y);
            sum.R += c.R;
            sum.G += c.G;
            sum.B += c.B;
        }
        return {sum.R / 8, sum.G / 8, sum.B / 8};
    }
};

// A first-in first-out list of points that grows as it needs to: a fill's front is a small share of
// the picture, and a queue sized for the whole picture costs more to clear than the fill itself.
class TGrowingQueue
{
  public:
    bool IsEmpty() const { return FCount == 0; }
    void Push(int32_t X, int32_t Y)
    {
        if (FCount == FItems.size())
            Grow();
        FItems[(FHead + FCount) & (FItems.size() - 1)] = {X, Y};
        ++FCount;
    }
    void Pop(TPoint& P)
    {
        P = FItems[FHead];
        FHead = (FHead + 1) & (FItems.size() - 1);
        --FCount;
    }

  private:
    void Grow()
    {
        std::vector<TPoint> items(std::max<size_t>(FItems.size() * 2, 4096));
        for (size_t i = 0; i < FCount; ++i)
            items[i] = FItems[(FHead + i) & (FItems.size() - 1)];
        FItems.swap(items);
        FHead = 0;
    }
    std::vector<TPoint> FItems;
    size_t FHead = 0;
    size_t FCount = 0;
};

// A code plane of the layer's size read from Trimap in image coordinates (0 where it has none).
TPixelArray CodesInLayerFrame(const TKIVLayer& Layer, const TKIVSelect& Trimap)
{
    const TChannel& coverage = *Trimap.FCoverage;
    TPixelArray codes(Layer.FWidth, Layer.FHeight);
    const TRect overlap = IntersectRect(coverage.Bounds(), Layer.Bounds());
    for (int32_t y = overlap.Top; y < overlap.Bottom; ++y)
        std::copy_n(coverage.RowAt(y, overlap.Left), overlap.Width(),
                    codes.Row(y - Layer.FTop) + (overlap.Left - Layer.FLeft));
    return codes;
}

// ---- Matting -------------------------------------------------------------------------------------

struct TZoneSample {
    int32_t Position; // Y in a column list, X in a row list
    Byte R, G, B;
    double H, S, V; // hue in turns
};
using TSampleLists = std::vector<std::vector<TZoneSample>>;

class TMatting
{
  public:
    TMatting(const TLayerView& View, const TPixelArray& Codes) : FView(View), FCodes(Codes) {}

    // One sample of the zone of code Zone next to band pixel (X, Y); false when no neighbour is in it.
    bool Sample(int32_t X, int32_t Y, TTrimapCode Zone, TZoneSample& Out, int32_t Position) const
    {
        const int32_t w = FView.Width, h = FView.Height;
        int32_t nx = -1, ny = -1;
        for (const TPoint& o : NeighborOffsets8) {
            const int32_t x = std::clamp(X + o.X, 0, w - 1), y = std::clamp(Y + o.Y, 0, h - 1);
            if (FCodes(x, y) == Zone) {
                nx = x;
                ny = y;
                break;
            }
        }
        if (nx < 0)
            return false;
        TRGB sum = FView.At(nx, ny);
        int32_t count = 1;
        for (int32_t k = 0; k < 10; ++k) {
            const int32_t x = std::clamp(nx + Round((Random() - 0.5) * 8), 0, w - 1);
            const int32_t y = std::clamp(ny + Round((Random() - 0.5) * 8), 0, h - 1);
            if (FCodes(x, y) != Zone)
                continue;
            const TRGB c = FView.At(x, y);
            sum.R += c.R;
            sum.G += c.G;
            sum.B += c.B;
            ++count;
        }
        Out.Position = Position;
        Out.R = Byte(Round(double(sum.R) / count));
        Out.G = Byte(Round(double(sum.G) / count));
        Out.B = Byte(Round(double(sum.B) / count));
        RGBBytesToHSV(Out.R, Out.G, Out.B, Out.H, Out.S, Out.V);
        Out.H /= 360;
        return true;
    }

    void SampleBands()
    {
        const int32_t w = FView.Width, h = FView.Height;
        FColumnOut.assign(size_t(w), {});
        FColumnIn.assign(size_t(w), {});
        FRowOut.assign(size_t(h), {});
        FRowIn.assign(size_t(h), {});
        TZoneSample s;
        for (int32_t x = 0; x < w; ++x) {
            for (int32_t y = 0; y < h; ++y)
                if (IsBand(FCodes(x, y))) {
                    if (Sample(x, y, TrimapOutside, s, y))
                        FColumnOut[size_t(x)].push_back(s);
                    if (Sample(x, y, TrimapInside, s, y))
                        FColumnIn[size_t(x)].push_back(s);
                }
            ProgressStep();
        }
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x)
                if (IsBand(FCodes(x, y))) {
                    if (Sample(x, y, TrimapOutside, s, x))
                        FRowOut[size_t(y)].push_back(s);
                    if (Sample(x, y, TrimapInside, s, x))
                        FRowIn[size_t(y)].push_back(s);
                }
            ProgressStep();
        }
        FDefaultOut = MeanSample(FColumnOut);
        // Which contrast rule applies before any inside sample is near: the mean inside colour.
        FLastIn = MeanSample(FColumnIn);
    }

    Byte Alpha(int32_t X, int32_t Y, Byte Code, int32_t EdgeFuzziness, int32_t HairFuzziness)
    {
        if (Code == TrimapOutside)
            return 0;
        if (Code == TrimapInside || Code == TrimapOutline)
            return 255;
        const double fz = Code == TrimapEdgeBand ? EdgeFuzziness : HairFuzziness;
        const TZoneSample* out = Nearest(FColumnOut, FRowOut, X, Y);
        const TZoneSample& O = out ? *out : FDefaultOut;
        if (const TZoneSample* in = Nearest(FColumnIn, FRowIn, X, Y))
            FLastIn = *in;

        const double w = HueReliability(O.S, O.V);
        const double tH = fz * 0.4 / ((w + 0.05) * 100);
        const double tS = fz * 0.7 / 100;
        const double tL = (0.2 * w + 0.5) * fz / 100;
        const double tC = fz * 0.6 / 100;

        const TRGB P = FView.At(X, Y);
        double hP, sP, vP;
        RGBBytesToHSV(Byte(P.R), Byte(P.G), Byte(P.B), hP, sP, vP);
        hP /= 360;
        const int32_t lP = RoundedLuma(Byte(P.R), Byte(P.G), Byte(P.B));
        const int32_t lO = RoundedLuma(O.R, O.G, O.B);

        const int32_t a1 =
            Round(255 * std::max({HalfRamp(std::fabs(O.S - sP), tS), QuarterRamp(HueDistance(O.H, hP), tH),
                                  QuarterRamp(std::abs(lO - lP) / 255.0, tL)}));
        const int32_t a2 = Round(255 * std::max({QuarterRamp(std::abs(O.R - P.R) / 255.0, tC),
                                                 QuarterRamp(std::abs(O.G - P.G) / 255.0, tC),
                                                 QuarterRamp(std::abs(O.B - P.B) / 255.0, tC)}));
        int32_t a = Round(0.8 * a1 + 0.2 * a2);

        const TRGB S = Sharpened(X, Y);
        const int32_t lS = RoundedLuma(Byte(S.R), Byte(S.G), Byte(S.B));
        const int32_t lI = RoundedLuma(FLastIn.R, FLastIn.G, FLastIn.B);
        if (lI < lO) {
            if (lP < lS && a < 255)
                a = (ClampByte(a + 3 * lP - 3 * lS) * a) >> 8;
        } else if (lS < lP && a < 255) {
            a = (ClampByte(a + 3 * lS - 3 * lP) * a) >> 8;
        }
        if (SkinProbability(O.R, O.G, O.B) < 0.5) {
            const double p = SkinProbability(Byte(P.R), Byte(P.G), Byte(P.B));
            a = Round(255 - (1 - 0.75 * p) * (255 - a));
        }
        return Byte(ClampByte(a));
    }

  private:
    static bool IsBand(Byte Code) { return Code != TrimapOutside && Code != TrimapInside; }

    static TZoneSample MeanSample(const TSampleLists& Lists)
    {
        int64_t r = 0, g = 0, b = 0, n = 0;
        for (const auto& list : Lists)
            for (const TZoneSample& s : list) {
                r += s.R;
                g += s.G;
                b += s.B;
                ++n;
            }
        TZoneSample mean{};
        if (n > 0) {
            mean.R = Byte(Round(double(r) / double(n)));
            mean.G = Byte(Round(double(g) / double(n)));
            mean.B = Byte(Round(double(b) / double(n)));
        }
        RGBBytesToHSV(mean.R, mean.G, mean.B, mean.H, mean.S, mean.V);
        mean.H /= 360;
        return mean;
    }

    // The entry nearest Position in a list sorted by position; the earlier one of two equally near.
    static const TZoneSample* NearestInList(const std::vector<TZoneSample>& List, int32_t Position,
                                            int32_t& Distance)
    {
        Distance = std::numeric_limits<int32_t>::max();
        if (List.empty())
            return nullptr;
        const auto after = std::lower_bound(List.begin(), List.end(), Position,
                                            [](const TZoneSample& S, int32_t P) { return S.Position < P; });
        const TZoneSample* best = nullptr;
        if (after != List.begin()) {
            best = &*(after - 1);
            Distance = Position - best->Position;
        }
        if (after != List.end() && after->Position - Position < Distance) {
            best = &*after;
            Distance = after->Position - Position;
        }
        return best;
    }

    // The column's nearest entry, replaced by the row's only when that is strictly nearer.
    static const TZoneSample* Nearest(const TSampleLists& Columns, const TSampleLists& Rows, int32_t X,
                                      int32_t Y)
    {
        int32_t dColumn, dRow;
        const TZoneSample* fromColumn = NearestInList(Columns[size_t(X)], Y, dColumn);
        const TZoneSample* fromRow = NearestInList(Rows[size_t(Y)], X, dRow);
        return fromRow && dRow < dColumn ? fromRow : fromColumn;
    }

    // 9 P minus the 8 neighbours per channel; neighbours off the plane read 0.
    TRGB Sharpened(int32_t X, int32_t Y) const
    {
        const TRGB p = FView.At(X, Y);
        TRGB s{9 * p.R, 9 * p.G, 9 * p.B};
        for (const TPoint& o : NeighborOffsets8) {
            const int32_t x = X + o.X, y = Y + o.Y;
            if (x < 0 || y < 0 || x >= FView.Width || y >= FView.Height)
                continue;
            const TRGB c = FView.At(x, y);
            s.R -= c.R;
            s.G -= c.G;
            s.B -= c.B;
        }
        return {ClampByte(s.R), ClampByte(s.G), ClampByte(s.B)};
    }

    const TLayerView& FView;
    const TPixelArray& FCodes;
    TSampleLists FColumnOut, FColumnIn, FRowOut, FRowIn;
    TZoneSample FDefaultOut{};
    TZoneSample FLastIn{};
};

// ---- Edge blending -------------------------------------------------------------------------------

// Whether some pixel of the disk around (X, Y), inside the plane, has an alpha of 192 or less.
bool SeesSoftAlpha(const TChannel& Alpha, int32_t X, int32_t Y, int32_t D)
{
    const int32_t top = std::max(Y - D, 0), bottom = std::min(Y + D, Alpha.FHeight - 1);
    for (int32_t y = top; y <= bottom; ++y) {
        const int32_t dy = y - Y;
        const int32_t half = int32_t(std::sqrt(double(D) * D - double(dy) * dy));
        const Byte* row = Alpha.Row(y);
        const int32_t left = std::max(X - half, 0), right = std::min(X + half, Alpha.FWidth - 1);
        for (int32_t x = left; x <= right; ++x)
            if (row[x] <= 192)
                return true;
    }
    return false;
}

} // namespace

void TKIVLayer::MatteFromTrimap(const TKIVSelect& Trimap, int32_t EdgeFuzziness, int32_t HairFuzziness)
{
    if (!FHasAlpha || !FAlpha || FWidth <= 0 || FHeight <= 0)
        return;
    const TLayerView view(*this);
    const TPixelArray codes = CodesInLayerFrame(*this, Trimap);
    TMatting matting(view, codes);
    matting.SampleBands();
    TChannel& alpha = *FAlpha;
    for (int32_t x = 0; x < FWidth; ++x) {
        for (int32_t y = 0; y < FHeight; ++y)
            alpha.Row(y)[x] = matting.Alpha(x, y, codes(x, y), EdgeFuzziness, HairFuzziness);
        ProgressStep();
    }
}

void TKIVLayer::BlendEdgeToBackground(const TKIVLayer& Background, const TKIVLayer& Source,
                                      const TKIVSelect& Trimap, double Radius, bool MatchLuma)
{
    if (!FHasAlpha || !FAlpha || FWidth <= 0 || FHeight <= 0)
        return;
    const TPixelArray codes = CodesInLayerFrame(*this, Trimap);
    const int32_t d = Trunc(std::clamp(Radius * 0.5 + 0.5, 0.0, 1e4));
    const TChannel& alpha = *FAlpha;

    // The rim: hair-band pixels that are soft themselves or see a soft pixel within the disk. The
    // plane has no mask, so the feather keeps these values instead of rebuilding them from one.
    TKIVSelect rim = TKIVSelect::CreateWithOrigin(FWidth, FHeight, FLeft, FTop, false);
    int64_t sumR = 0, sumG = 0, sumB = 0, solid = 0;
    for (int32_t x = 0; x < FWidth; ++x) {
        for (int32_t y = 0; y < FHeight; ++y) {
            if (codes(x, y) != TrimapHairBand)
                continue;
            bool inRim = true;
            if (alpha.Row(y)[x] > 192) {
                sumR += FRed->Row(y)[x];
                sumG += FGreen->Row(y)[x];
                sumB += FBlue->Row(y)[x];
                ++solid;
                inRim = SeesSoftAlpha(alpha, x, y, d);
            }
            rim.FCoverage->Row(y)[x] = inRim ? 255 : 0;
        }
        ProgressStep();
    }
    TRGB hair;
    double lH = 0;
    if (solid > 0) {
        hair = {Round(double(sumR) / double(solid)), Round(double(sumG) / double(solid)),
                Round(double(sumB) / double(solid))};
        lH = double(Luma(hair.R, hair.G, hair.B));
    }
    rim.FActive = true;
    rim.Feather(Radius);

    for (int32_t y = 0; y < FHeight; ++y) {
        const Byte* f = rim.FCoverage->Row(y);
        for (int32_t x = 0; x < FWidth; ++x) {
            if (f[x] == 0 || codes(x, y) == TrimapOutside)
                continue;
            const int32_t ix = x + FLeft, iy = y + FTop;
            const Byte bR = Background.FRed->GetPixel(ix, iy), bG = Background.FGreen->GetPixel(ix, iy),
                       bB = Background.FBlue->GetPixel(ix, iy);
            const TColor m = Source.GetColorAt(ix, iy, 1);
            const int32_t mR = GetRValue(m), mG = GetGValue(m), mB = GetBValue(m);
            Byte& pR = FRed->Row(y)[x];
            Byte& pG = FGreen->Row(y)[x];
            Byte& pB = FBlue->Row(y)[x];
            const double lSelf = double(Luma(pR, pG, pB));
            const double lB = double(Luma(bR, bG, bB));
            double t = lSelf;
            if (MatchLuma) {
                const double k = lSelf <= lB ? std::min(255.0, 2 * lB - lSelf) : lB;
                t = lSelf * k / 255;
                if (t < lH)
                    t = lH;
                else if (t > lB)
                    t = lB;
            }
            const double v = std::max({QuarterRamp(std::abs(mR - hair.R) / 255.0, 0.2),
                                       QuarterRamp(std::abs(mG - hair.G) / 255.0, 0.2),
                                       QuarterRamp(std::abs(mB - hair.B) / 255.0, 0.2)});
            const int32_t mix = ClampByte(Round(f[x] * (v / 3 + 0.5)));
            Byte nR = Byte(((256 - mix) * mR + mix * bR) >> 8);
            Byte nG = Byte(((256 - mix) * mG + mix * bG) >> 8);
            Byte nB = Byte(((256 - mix) * mB + mix * bB) >> 8);
            SetLumaKeepChroma(nR, nG, nB, (f[x] * t + (256 - f[x]) * lSelf) / 256);
            pR = nR;
            pG = nG;
            pB = nB;
        }
    }
    ProgressStep();
}

void TKIVLayer::ToleranceFill(int32_t X, int32_t Y, int32_t Tolerance, TRect* Filled)
{
    if (Filled)
        *Filled = TRect();
    if (!FSelection || FWidth <= 0 || FHeight <= 0)
        return;
    TKIVSelect& sel = *FSelection;
    TChannel& coverage = *sel.FCoverage;
    const TLayerView view(*this);

    // The seed keeps its 7 x 7 block inside the layer where the layer is large enough for one.
    const auto clampSeed = [](int32_t V, int32_t Origin, int32_t Size) {
        return Size >= 7 ? std::clamp(V, Origin + 3, Origin + Size - 4)
                         : std::clamp(V, Origin, Origin + Size - 1);
    };
    const int32_t sx = clampSeed(X, FLeft, FWidth), sy = clampSeed(Y, FTop, FHeight);
    TRGB sum;
    int32_t count = 0;
    for (int32_t y = std::max(sy - 3 - FTop, 0); y <= std::min(sy + 3 - FTop, FHeight - 1); ++y)
        for (int32_t x = std::max(sx - 3 - FLeft, 0); x <= std::min(sx + 3 - FLeft, FWidth - 1); ++x) {
            const TRGB c = view.At(x, y);
            sum.R += c.R;
            sum.G += c.G;
            sum.B += c.B;
            ++count;
        }
    const TRGB m{Round(double(sum.R) / count), Round(double(sum.G) / count), Round(double(sum.B) / count)};
    double h0, s0, v0;
    RGBToHSV(m.R, m.G, m.B, h0, s0, v0);
    h0 /= 360;
    const double q0 = QuarterLuma(m.R, m.G, m.B) / 255.0;
    const double w = HueReliability(s0, q0), D = w + 0.05;
    const double tH = Tolerance * 0.3 / (D * 100);
    const double tS = q0 < 0.33 ? Tolerance * 0.4 / (D * 100) : Tolerance * D * 0.4 / 100;
    const double tV = q0 < 0.33 ? Tolerance * (3 * q0 + 0.1) * 0.5 / 100 : Tolerance * 0.55 / 100;
    const int32_t cap = Tolerance + 70;

    if (IntersectRect(coverage.Bounds(), {sx, sy, sx + 1, sy + 1}).IsEmpty() ||
        coverage.GetPixel(sx, sy) != 0)
        return;

    // Pixels this fill takes, in the selection's frame: the majority vote below may only undo these.
    const int32_t cw = coverage.FWidth, ch = coverage.FHeight;
    TBoolArray taken(cw, ch);
    const auto take = [&](int32_t PX, int32_t PY) {
        coverage.Row(PY)[PX] = 255;
        taken(PX, PY) = true;
        if (sel.FHasMask)
            sel.FMask(PX, PY) = true;
    };
    const int32_t seedX = sx - coverage.FLeft, seedY = sy - coverage.FTop;
    take(seedX, seedY);
    sel.FActive = true;
    TGrowingQueue queue;
    queue.Push(seedX, seedY);
    TRect box{cw, ch, 0, 0};
    double hR = h0, sR = s0, qR = q0;
    TPoint p;
    while (!queue.IsEmpty()) {
        queue.Pop(p);
        for (const TPoint& o : NeighborOffsets4) {
            const int32_t nx = p.X + o.X, ny = p.Y + o.Y;
            if (nx < 0 || ny < 0 || nx >= cw || ny >= ch || coverage.Row(ny)[nx] != 0)
                continue;
            // The layer's pixel under the selection's (nx, ny); off the layer it cannot be judged.
            const int32_t lx = nx + coverage.FLeft - FLeft, ly = ny + coverage.FTop - FTop;
            if (lx < 0 || ly < 0 || lx >= FWidth || ly >= FHeight)
                continue;
            const TRGB c = view.Surrounding(lx, ly);
            double hc, sc, vc;
            RGBToHSV(c.R, c.G, c.B, hc, sc, vc);
            hc /= 360;
            const double qc = QuarterLuma(c.R, c.G, c.B) / 255.0;
            const bool near = HueDistance(hR, hc) < tH && std::fabs(qR - qc) < tV && std::fabs(sR - sc) < tS;
            const bool steady =
                HueDistance(h0, hR) < 2 * tH && std::fabs(q0 - qR) < 2 * tV && std::fabs(s0 - sR) < 2 * tS;
            hR = BlendHue(hR, hc, 0.1);
            qR = 0.1 * qc + 0.9 * qR;
            sR = 0.1 * sc + 0.9 * sR;
            if (!near || !steady ||
                std::max({std::abs(c.R - m.R), std::abs(c.G - m.G), std::abs(c.B - m.B)}) >= cap)
                continue;
            take(nx, ny);
            queue.Push(nx, ny);
            box = {std::min(box.Left, nx), std::min(box.Top, ny), std::max(box.Right, nx + 1),
                   std::max(box.Bottom, ny + 1)};
        }
    }

    TRect region = UnionRect(box, {seedX, seedY, seedX + 1, seedY + 1});
    if (box.Right - box.Left > 1) {
        // Smooths the fill's own outline: isolated taken pixels go, pinholes between them close.
        // Whatever was selected before the fill keeps its coverage, soft values included.
        const TRect votes = IntersectRect(
            {region.Left - 1, region.Top - 1, region.Right + 1, region.Bottom + 1}, {0, 0, cw, ch});
        const auto isSet = [&](int32_t PX, int32_t PY) {
            return sel.FHasMask ? bool(sel.FMask(PX, PY)) : coverage.Row(PY)[PX] != 0;
        };
        // Every verdict reads the state before the vote and each pixel's change is its own, so the
        // rows split over threads.
        TBoolArray verdict(votes.Width(), votes.Height());
        ParallelRows(votes.Top, votes.Bottom, [&](int32_t First, int32_t Last) {
            std::vector<int32_t> columnSets(size_t(votes.Width() + 2));
            for (int32_t y = First; y < Last; ++y) {
                const int32_t v0 = std::max(y - 1, 0), v1 = std::min(y + 1, ch - 1);
                // Set pixels per column over the rows of the window, then summed across three columns.
                for (int32_t u = std::max(votes.Left - 1, 0); u <= std::min(votes.Right, cw - 1); ++u) {
                    int32_t n = 0;
                    for (int32_t v = v0; v <= v1; ++v)
                        n += isSet(u, v);
                    columnSets[size_t(u - votes.Left + 1)] = n;
                }
                const int32_t rows = v1 - v0 + 1;
                for (int32_t x = votes.Left; x < votes.Right; ++x) {
                    const int32_t u0 = std::max(x - 1, 0), u1 = std::min(x + 1, cw - 1);
                    int32_t set = 0;
                    for (int32_t u = u0; u <= u1; ++u)
                        set += columnSets[size_t(u - votes.Left + 1)];
                    verdict(x - votes.Left, y - votes.Top) = 2 * set >= rows * (u1 - u0 + 1);
                }
            }
        });
        ParallelRows(votes.Top, votes.Bottom, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y)
                for (int32_t x = votes.Left; x < votes.Right; ++x) {
                    const bool keep = verdict(x - votes.Left, y - votes.Top);
                    if (taken(x, y) && !keep) {
                        coverage.Row(y)[x] = 0;
                        if (sel.FHasMask)
                            sel.FMask(x, y) = false;
                    } else if (!taken(x, y) && keep && !isSet(x, y)) {
                        take(x, y);
                    }
                }
        });
        region = votes;
    }
    if (Filled)
        *Filled = {region.Left + coverage.FLeft, region.Top + coverage.FTop, region.Right + coverage.FLeft,
                   region.Bottom + coverage.FTop};
}

void TKIVLayer::ColorRangeSelect(Byte R, Byte G, Byte B, int32_t Fuzziness)
{
    if (!FSelection)
        return;
    TKIVSelect& sel = *FSelection;
    sel.Clear();
    double hK, sK, vK;
    RGBBytesToHSV(R, G, B, hK, sK, vK);
    hK /= 360;
    const double m = HueReliability(sK, vK) + 0.05;
    const double F = Fuzziness;
    const double tH = F * 0.4 / (m * 100);
    const double tS = vK >= 0.33 ? F * m * 0.5 / 100 : F * 0.5 / (m * 100);
    const double tL = vK >= 0.33 ? F * 0.55 / 100 : F * (3 * vK + 0.1) * 0.5 / 100;
    const int32_t qK = QuarterLuma(R, G, B);

    const TLayerView view(*this);
    TChannel& coverage = *sel.FCoverage;
    const TRect area = IntersectRect(coverage.Bounds(), Bounds());
    ParallelRows(area.Top, area.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const int32_t cy = y - coverage.FTop;
            Byte* out = coverage.Row(cy);
            for (int32_t x = area.Left; x < area.Right; ++x) {
                const TRGB c = view.Surrounding(x - FLeft, y - FTop);
                double hc, sc, vc;
                RGBBytesToHSV(Byte(c.R), Byte(c.G), Byte(c.B), hc, sc, vc);
                const double dL = std::abs(qK - QuarterLuma(c.R, c.G, c.B)) / 255.0;
                const bool in = HueDistance(hK, hc / 360) < tH && dL < tL && std::fabs(sK - sc) < tS;
                const int32_t cx = x - coverage.FLeft;
                if (sel.FHasMask)
                    sel.FMask(cx, cy) = in;
                else
                    out[cx] = in ? 255 : 0;
            }
        }
    });
    sel.MajorityFilter(Round(double(sel.FWidth) * sel.FHeight / 1000000 + 0.5));
    sel.FActive = true;
}
