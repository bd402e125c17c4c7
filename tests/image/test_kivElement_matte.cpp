// Matting and colour selection on small fixtures: alpha from a trimap, the hair rim blended toward a
// background, the magic wand (which only adds to a selection) and the colour-range selection.
#include "image/SelectionPaint.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>

namespace
{

// Writes one pixel into each of the three colour planes through SetPixel, which takes image
// coordinates with the layer's origin included; TwoColumns passes X0 + x for this reason.
void SetPixel(TKIVLayer& Layer, int32_t X, int32_t Y, Byte R, Byte G, Byte B)
{
    Layer.FRed->SetPixel(X, Y, R);
    Layer.FGreen->SetPixel(X, Y, G);
    Layer.FBlue->SetPixel(X, Y, B);
}

// Columns below Split are (R1, G1, B1), the others (R2, G2, B2).
TKIVLayer TwoColumns(int32_t W, int32_t H, int32_t Split, TColor Left, TColor Right, int32_t X0 = 0,
                     int32_t Y0 = 0)
{
    // The layer sits at (X0, Y0), so each SetPixel call below adds that origin back to the local
    // column and row.
    TKIVLayer layer = TKIVLayer::CreateWithOrigin(W, H, X0, Y0);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // For example, W 16 with Split 8 gives Left in columns 0 to 7 and Right in columns 8
            // to 15.
            const TColor c = x < Split ? Left : Right;
            SetPixel(layer, X0 + x, Y0 + y, GetRValue(c), GetGValue(c), GetBValue(c));
        }
    return layer;
}

// Codes by column: Outside below A, Band in [A, B), Inside from B on.
TKIVSelect ColumnTrimap(int32_t W, int32_t H, int32_t A, int32_t B, Byte Band)
{
    // The third argument is false, so only the coverage plane is written; the codes are stored in
    // it directly as bytes.
    TKIVSelect trimap(W, H, false);
    // With A equal to B the band is empty. ColumnTrimap(16, 12, 5, 5, 128) gives 0 in columns 0 to
    // 4 and 255 in columns 5 to 15, and no 128 anywhere.
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            trimap.FCoverage->Row(y)[x] = x < A ? 0 : x < B ? Band : 255;
    return trimap;
}

// Scans the whole coverage plane and counts the bytes equal to Value, adding each comparison
// result as 0 or 1.
int32_t CountCoverage(const TKIVSelect& S, Byte Value)
{
    int32_t n = 0;
    for (int32_t y = 0; y < S.FCoverage->FHeight; ++y)
        for (int32_t x = 0; x < S.FCoverage->FWidth; ++x)
            n += S.FCoverage->Row(y)[x] == Value;
    return n;
}

// Planes of different size never match. Rows are compared through Row(y) for FWidth bytes, so only
// pixel bytes are compared and nothing past the row width.
bool SamePlane(const TChannel& A, const TChannel& B)
{
    if (A.FWidth != B.FWidth || A.FHeight != B.FHeight)
        return false;
    for (int32_t y = 0; y < A.FHeight; ++y)
        if (!std::equal(A.Row(y), A.Row(y) + A.FWidth, B.Row(y)))
            return false;
    return true;
}

// The wand as a plain region growing, pixel by pixel in queue order, with the hue and luma helpers
// spelled out: the fast fill must take exactly these pixels, since its drifting reference depends on
// the order in which neighbours are judged.
namespace wandref
{

double Reliability(double S, double V)
{
    if (S <= 0.2)
        return V <= 0.33 ? 5 * S * 3 * V : 5 * S;
    return V <= 0.33 ? 3 * V : 1;
}
// Hue lies on a circle of length 1, so the distance is the shorter way round. For example 0.95 and
// 0.05 give |d| 0.9, and the result is 0.1.
double HueDistance(double H1, double H2)
{
    const double d = std::fabs(H1 - H2);
    return std::min(d, 1 - d);
}
// Moves From toward To by Share along the shorter arc and wraps the result into [0, 1). For
// example From 0.95, To 0.05 and Share 0.1 give d = -0.9 + 1 = 0.1 and a result of 0.96.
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
// Integer fields, so the same type also holds the channel sums in the loops below without
// overflowing a byte.
struct TRgb {
    int32_t R = 0, G = 0, B = 0;
};
// Indexes by Row, so X and Y are layer-local and carry no origin.
TRgb At(const TKIVLayer& L, int32_t X, int32_t Y)
{
    return {L.FRed->Row(Y)[X], L.FGreen->Row(Y)[X], L.FBlue->Row(Y)[X]};
}
// A pixel at least two pixels inside every edge is judged by the truncated mean of its eight
// neighbours, with itself left out. A pixel nearer the edge keeps its own colour. For this reason
// a lone speck inside a flat area looks like its surroundings.
TRgb Surrounding(const TKIVLayer& L, int32_t X, int32_t Y)
{
    if (!(X > 1 && X < L.FWidth - 2 && Y > 1 && Y < L.FHeight - 2))
        return At(L, X, Y);
    TRgb sum;
    for (const TPoint& o : NeighborOffsets8) {
        const TRgb c = At(L, X + o.X, Y + o.Y);
        sum.R += c.R;
        sum.G += c.G;
        sum.B += c.B;
    }
    return {sum.R / 8, sum.G / 8, sum.B / 8};
}

// X and Y are image coordinates. The seed is clamped, the 7x7 window around it is averaged into
// the reference colour m, and tolerances are derived from m. A breadth-first growth then takes
// uncovered 4-neighbours while a running reference drifts, and a 3x3 majority vote tidies the
// result. The function returns the touched rectangle in image coordinates, or an empty one when
// the seed lies outside the selection or is already covered.
TRect ToleranceFill(const TKIVLayer& L, TKIVSelect& Sel, int32_t X, int32_t Y, int32_t Tolerance)
{
    TChannel& cov = *Sel.FCoverage;
    // When the size is at least 7, the seed is kept 3 pixels in from each edge so the 7x7 window
    // fits. For example, V 5 with Origin 5 and Size 20 becomes clamp(5, 8, 21) = 8.
    const auto clampSeed = [](int32_t V, int32_t Origin, int32_t Size) {
        return Size >= 7 ? std::clamp(V, Origin + 3, Origin + Size - 4)
                         : std::clamp(V, Origin, Origin + Size - 1);
    };
    const int32_t sx = clampSeed(X, L.FLeft, L.FWidth), sy = clampSeed(Y, L.FTop, L.FHeight);
    TRgb sum;
    int32_t count = 0;
    // The window bounds are converted to layer-local coordinates and clipped, so count is at least
    // 1 even on layers smaller than 7.
    for (int32_t y = std::max(sy - 3 - L.FTop, 0); y <= std::min(sy + 3 - L.FTop, L.FHeight - 1); ++y)
        for (int32_t x = std::max(sx - 3 - L.FLeft, 0); x <= std::min(sx + 3 - L.FLeft, L.FWidth - 1); ++x) {
            const TRgb c = At(L, x, y);
            sum.R += c.R;
            sum.G += c.G;
            sum.B += c.B;
            ++count;
        }
    const TRgb m{Round(double(sum.R) / count), Round(double(sum.G) / count), Round(double(sum.B) / count)};
    double h0, s0, v0;
    // The hue is divided by 360 on the next line, so hues are compared on the unit circle used by
    // HueDistance and BlendHue.
    RGBToHSV(m.R, m.G, m.B, h0, s0, v0);
    h0 /= 360;
    // Weighted luma in [0, 1] with green counted twice. For example m = (200, 30, 30) gives (200 +
    // 60 + 30) >> 2 = 72, and 72/255 is about 0.282.
    const double q0 = ((m.R + 2 * m.G + m.B) >> 2) / 255.0;
    // Adding 0.05 keeps D positive, so the divisions below never divide by zero.
    const double D = Reliability(s0, q0) + 0.05;
    // A low D widens the hue tolerance. With Tolerance 0 all three tolerances are 0, and since the
    // tests below use a strict <, only the seed is taken.
    const double tH = Tolerance * 0.3 / (D * 100);
    const double tS = q0 < 0.33 ? Tolerance * 0.4 / (D * 100) : Tolerance * D * 0.4 / 100;
    const double tV = q0 < 0.33 ? Tolerance * (3 * q0 + 0.1) * 0.5 / 100 : Tolerance * 0.55 / 100;
    // Limit on the largest channel difference from the seed mean m, checked alongside the HSV
    // tests.
    const int32_t cap = Tolerance + 70;
    // The wand only adds. A seed outside the coverage bounds, or one on a pixel with any coverage,
    // changes nothing and returns an empty rectangle.
    if (IntersectRect(cov.Bounds(), {sx, sy, sx + 1, sy + 1}).IsEmpty() || cov.GetPixel(sx, sy) != 0)
        return {};

    const int32_t cw = cov.FWidth, ch = cov.FHeight;
    // Marks the pixels taken by this fill only. The vote pass uses it to tell them apart from
    // selection made before.
    TBoolArray taken(cw, ch);
    // Every taken pixel gets full coverage, and a mask bit as well when the selection has a mask.
    const auto take = [&](int32_t PX, int32_t PY) {
        cov.Row(PY)[PX] = 255;
        taken(PX, PY) = true;
        if (Sel.FHasMask)
            Sel.FMask(PX, PY) = true;
    };
    const int32_t seedX = sx - cov.FLeft, seedY = sy - cov.FTop;
    take(seedX, seedY);
    // FActive is set as soon as the seed is taken, even if nothing else grows.
    Sel.FActive = true;
    // FIFO order, meaning breadth-first. The order matters, because each judged neighbour moves
    // the running reference.
    std::deque<TPoint> queue{{seedX, seedY}};
    // Starts inverted, so the first min and max calls set it. It stays inverted when no neighbour
    // is taken.
    TRect box{cw, ch, 0, 0};
    double hR = h0, sR = s0, qR = q0;
    while (!queue.empty()) {
        const TPoint p = queue.front();
        queue.pop_front();
        for (const TPoint& o : NeighborOffsets4) {
            const int32_t nx = p.X + o.X, ny = p.Y + o.Y;
            // Any pixel with nonzero coverage stops growth, whether it came from this fill or from
            // before. Earlier partial values are therefore never raised to 255 here.
            if (nx < 0 || ny < 0 || nx >= cw || ny >= ch || cov.Row(ny)[nx] != 0)
                continue;
            // Moves from coverage-local to layer-local through both origins. Selection pixels that
            // fall off the layer are never taken.
            const int32_t lx = nx + cov.FLeft - L.FLeft, ly = ny + cov.FTop - L.FTop;
            if (lx < 0 || ly < 0 || lx >= L.FWidth || ly >= L.FHeight)
                continue;
            const TRgb c = Surrounding(L, lx, ly);
            double hc, sc, vc;
            RGBToHSV(c.R, c.G, c.B, hc, sc, vc);
            hc /= 360;
            const double qc = ((c.R + 2 * c.G + c.B) >> 2) / 255.0;
            // near compares the pixel with the running reference, and steady checks that the
            // reference has stayed within twice the tolerances of the seed's values. Both are read
            // before the update below.
            const bool near = HueDistance(hR, hc) < tH && std::fabs(qR - qc) < tV && std::fabs(sR - sc) < tS;
            const bool steady =
                HueDistance(h0, hR) < 2 * tH && std::fabs(q0 - qR) < 2 * tV && std::fabs(s0 - sR) < 2 * tS;
            // The reference moves toward every judged neighbour, taken or not. For this reason a
            // neighbour judged out of queue order can change later decisions.
            hR = BlendHue(hR, hc, 0.1);
            qR = 0.1 * qc + 0.9 * qR;
            sR = 0.1 * sc + 0.9 * sR;
            // The cap is checked against the seed mean m using the Surrounding colour c, not the
            // raw pixel.
            if (!near || !steady ||
                std::max({std::abs(c.R - m.R), std::abs(c.G - m.G), std::abs(c.B - m.B)}) >= cap)
                continue;
            take(nx, ny);
            queue.push_back({nx, ny});
            box = {std::min(box.Left, nx), std::min(box.Top, ny), std::max(box.Right, nx + 1),
                   std::max(box.Bottom, ny + 1)};
        }
    }
    // The seed is always part of the region, even when box is still inverted.
    TRect region = UnionRect(box, {seedX, seedY, seedX + 1, seedY + 1});
    // The vote runs only when the grown pixels span at least two columns. A fill that took only
    // the seed skips it and returns the one-pixel rectangle.
    if (box.Right - box.Left > 1) {
        // The vote area is the region grown by one pixel on each side and clipped to the coverage
        // plane.
        const TRect votes = IntersectRect(
            {region.Left - 1, region.Top - 1, region.Right + 1, region.Bottom + 1}, {0, 0, cw, ch});
        // Uses the mask when there is one, and otherwise any nonzero coverage. Earlier partial
        // coverage therefore counts as set.
        const auto isSet = [&](int32_t PX, int32_t PY) {
            return Sel.FHasMask ? bool(Sel.FMask(PX, PY)) : cov.Row(PY)[PX] != 0;
        };
        // All verdicts are computed before anything changes, so every vote reads the state left by
        // the growth.
        TBoolArray verdict(cw, ch);
        for (int32_t y = votes.Top; y < votes.Bottom; ++y)
            for (int32_t x = votes.Left; x < votes.Right; ++x) {
                // Majority over the clipped 3x3 window, where 2*set >= all means ties keep. An
                // interior pixel needs 5 of 9, and a corner pixel needs 2 of 4.
                int32_t set = 0, all = 0;
                for (int32_t v = std::max(y - 1, 0); v <= std::min(y + 1, ch - 1); ++v)
                    for (int32_t u = std::max(x - 1, 0); u <= std::min(x + 1, cw - 1); ++u) {
                        set += isSet(u, v);
                        ++all;
                    }
                verdict(x, y) = 2 * set >= all;
            }
        for (int32_t y = votes.Top; y < votes.Bottom; ++y)
            for (int32_t x = votes.Left; x < votes.Right; ++x) {
                // Only pixels from this fill can lose a vote. A winning pixel is added only when
                // nothing covered it before, so values such as an earlier 77 survive.
                if (taken(x, y) && !verdict(x, y)) {
                    cov.Row(y)[x] = 0;
                    if (Sel.FHasMask)
                        Sel.FMask(x, y) = false;
                } else if (!taken(x, y) && verdict(x, y) && !isSet(x, y)) {
                    take(x, y);
                }
            }
        // The reported rectangle becomes the whole vote area, which may be one pixel wider than
        // the taken pixels on each side.
        region = votes;
    }
    // The rectangle goes back to image coordinates through the selection origin.
    return {region.Left + cov.FLeft, region.Top + cov.FTop, region.Right + cov.FLeft,
            region.Bottom + cov.FTop};
}

// A picture the wand can wander through: flat patches (where the running reference settles), soft
// gradients, noise of a few levels and a few hard specks, over an odd size and origin.
TKIVLayer Picture(std::mt19937& Rng, int32_t W, int32_t H, int32_t Left, int32_t Top)
{
    // Colours are drawn on local pixel indexes. The origin only places the layer.
    TKIVLayer layer = TKIVLayer::CreateWithOrigin(W, H, Left, Top);
    std::uniform_int_distribution<int> colour(0, 255), noise(-3, 3), speck(0, 199), size(3, 40);
    struct TPatch {
        int32_t X0, Y0, X1, Y1, R, G, B, Noise;
    };
    std::vector<TPatch> patches;
    for (int i = 0; i < 6; ++i) {
        // Patch corners come from colour(Rng) % W and % H. A patch may run past the edge, and the
        // per-pixel test clips it.
        const int32_t x0 = colour(Rng) % W, y0 = colour(Rng) % H;
        patches.push_back(
            {x0, y0, x0 + size(Rng), y0 + size(Rng), colour(Rng), colour(Rng), colour(Rng), int(Rng() % 2)});
    }
    const int r0 = colour(Rng), g0 = colour(Rng), b0 = colour(Rng);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // Base noise is drawn for every pixel even where a patch overrides it. The draw
            // sequence, and so the picture for a given seed, therefore does not depend on patch
            // placement.
            int r = r0 + x / 3 + noise(Rng), g = g0 + y / 4 + noise(Rng), b = b0 + (x + y) / 5 + noise(Rng);
            // Later patches overwrite earlier ones where they overlap.
            for (const TPatch& p : patches)
                if (x >= p.X0 && x < p.X1 && y >= p.Y0 && y < p.Y1) {
                    r = p.R + p.Noise * noise(Rng);
                    g = p.G + p.Noise * noise(Rng);
                    b = p.B;
                }
            // About one pixel in 200 becomes a grey speck of random level.
            if (speck(Rng) == 0)
                r = g = b = colour(Rng);
            layer.FRed->Row(y)[x] = Byte(std::clamp(r, 0, 255));
            layer.FGreen->Row(y)[x] = Byte(std::clamp(g, 0, 255));
            layer.FBlue->Row(y)[x] = Byte(std::clamp(b, 0, 255));
        }
    return layer;
}

} // namespace wandref

// The hair rim's blend toward a new background written plainly, column by column and with a full
// scan of each disk: the rows of the fast form must give the same bytes.
namespace blendref
{

// Luma with the BT.601 weights, in long double.
long double Luma(long double R, long double G, long double B)
{
    return 0.299L * R + 0.587L * G + 0.114L * B;
}
// Returns 0 up to T/4, rises linearly to 1 at T, and stays 1 beyond. With T 0.2, D 0.05 gives 0, D
// 0.125 gives (0.125 - 0.05)/0.15 = 0.5, and D 0.3 gives 1.
double QuarterRamp(double D, double T)
{
    if (D > T)
        return 1;
    if (D <= T / 4)
        return 0;
    return (D - T / 4) / (T - T / 4);
}
// Scans the disk of radius D around the layer-local (X, Y), clipped to the plane. It returns true
// at the first alpha of 192 or less. The half width of each row is truncated, so with D 2 and dy 1
// it is int(sqrt(3)) = 1.
bool SeesSoftAlpha(const TChannel& Alpha, int32_t X, int32_t Y, int32_t D)
{
    for (int32_t y = std::max(Y - D, 0); y <= std::min(Y + D, Alpha.FHeight - 1); ++y) {
        const int32_t dy = y - Y;
        const int32_t half = int32_t(std::sqrt(double(D) * D - double(dy) * dy));
        for (int32_t x = std::max(X - half, 0); x <= std::min(X + half, Alpha.FWidth - 1); ++x)
            if (Alpha.Row(y)[x] <= 192)
                return true;
    }
    return false;
}

// Works in two passes. Column by column, hair-band pixels build a rim mask, and the solid ones
// also add to a mean hair colour. After feathering, each rim pixel outside the Outside zone is
// mixed from Source toward Background and given a new luma.
void Blend(TKIVLayer& L, const TKIVLayer& Background, const TKIVLayer& Source, const TKIVSelect& Trimap,
           double Radius, bool MatchLuma)
{
    // Trimap codes are looked up by image coordinate through GetPixel, because the trimap's origin
    // may differ from the layer's.
    const auto code = [&](int32_t X, int32_t Y) {
        return Trimap.FCoverage->GetPixel(X + L.FLeft, Y + L.FTop);
    };
    // The disk radius is half the feather radius, rounded: Radius 2 gives int(1.5) = 1, and Radius
    // 5 gives 3.
    const int32_t d = int32_t(std::clamp(Radius * 0.5 + 0.5, 0.0, 1e4));
    const TChannel& alpha = *L.FAlpha;
    TKIVSelect rim = TKIVSelect::CreateWithOrigin(L.FWidth, L.FHeight, L.FLeft, L.FTop, false);
    int64_t sumR = 0, sumG = 0, sumB = 0, solid = 0;
    for (int32_t x = 0; x < L.FWidth; ++x)
        for (int32_t y = 0; y < L.FHeight; ++y) {
            if (code(x, y) != TrimapHairBand)
                continue;
            bool inRim = true;
            // A solid pixel adds to the hair mean, and joins the rim only when soft alpha lies
            // within d of it. A soft pixel in the band always joins.
            if (alpha.Row(y)[x] > 192) {
                sumR += L.FRed->Row(y)[x];
                sumG += L.FGreen->Row(y)[x];
                sumB += L.FBlue->Row(y)[x];
                ++solid;
                inRim = SeesSoftAlpha(alpha, x, y, d);
            }
            rim.FCoverage->Row(y)[x] = inRim ? 255 : 0;
        }
    // With no solid hair pixel the mean and its luma stay 0, which sets the lower clamp of the
    // luma rule to 0.
    int32_t hR = 0, hG = 0, hB = 0;
    double lH = 0;
    if (solid > 0) {
        hR = Round(double(sumR) / double(solid));
        hG = Round(double(sumG) / double(solid));
        hB = Round(double(sumB) / double(solid));
        lH = double(Luma(hR, hG, hB));
    }
    rim.FActive = true;
    // Feathering by Radius spreads the rim's coverage into the weights f used below, so pixels
    // beyond the band can be changed too.
    rim.Feather(Radius);
    for (int32_t y = 0; y < L.FHeight; ++y)
        for (int32_t x = 0; x < L.FWidth; ++x) {
            const Byte f = rim.FCoverage->Row(y)[x];
            if (f == 0 || code(x, y) == TrimapOutside)
                continue;
            const int32_t ix = x + L.FLeft, iy = y + L.FTop;
            const Byte bR = Background.FRed->GetPixel(ix, iy), bG = Background.FGreen->GetPixel(ix, iy),
                       bB = Background.FBlue->GetPixel(ix, iy);
            // The colour being mixed comes from Source, not from the layer's own pixel. Only the
            // luma is read from the layer.
            const TColor m = Source.GetColorAt(ix, iy, 1);
            const int32_t mR = GetRValue(m), mG = GetGValue(m), mB = GetBValue(m);
            Byte& pR = L.FRed->Row(y)[x];
            Byte& pG = L.FGreen->Row(y)[x];
            Byte& pB = L.FBlue->Row(y)[x];
            const double lSelf = double(Luma(pR, pG, pB));
            const double lB = double(Luma(bR, bG, bB));
            // Without MatchLuma the target is the pixel's own luma, so only the colour changes.
            double t = lSelf;
            if (MatchLuma) {
                // The target is clamped to at least lH and then to at most lB. For example lSelf
                // 60 and lB 100 give k 140 and t = 60*140/255, about 32.9, which rises to 50 when
                // lH is 50.
                const double k = lSelf <= lB ? std::min(255.0, 2 * lB - lSelf) : lB;
                t = lSelf * k / 255;
                if (t < lH)
                    t = lH;
                else if (t > lB)
                    t = lB;
            }
            // v reaches 1 when any source channel differs from the hair mean by more than 0.2 of
            // the full range, and is 0 within 0.05.
            const double v = std::max({QuarterRamp(std::abs(mR - hR) / 255.0, 0.2),
                                       QuarterRamp(std::abs(mG - hG) / 255.0, 0.2),
                                       QuarterRamp(std::abs(mB - hB) / 255.0, 0.2)});
            // mix lies between f/2 and 5f/6. For example f 255 with v 0.5 gives 255 * (1/6 + 0.5)
            // = 170.
            const int32_t mix = ClampByte(Round(f * (v / 3 + 0.5)));
            // The weights total 256 and the sum is shifted right by 8, so mix 0 returns the source
            // channel unchanged.
            Byte nR = Byte(((256 - mix) * mR + mix * bR) >> 8);
            Byte nG = Byte(((256 - mix) * mG + mix * bG) >> 8);
            Byte nB = Byte(((256 - mix) * mB + mix * bB) >> 8);
            // The new luma moves from lSelf toward t by f/256, and the chroma of the mixed colour
            // is kept.
            SetLumaKeepChroma(nR, nG, nB, (f * t + (256 - f) * lSelf) / 256);
            pR = nR;
            pG = nG;
            pB = nB;
        }
}

} // namespace blendref

const TColor Blue = RGBColor(0, 0, 255);
const TColor Yellow = RGBColor(255, 255, 0);

} // namespace

TEST(MatteFromTrimap, ZonesOnlyGiveHardAlpha)
{
    // Fixes the random draws the matting makes, so each run of the test takes the same neighbours.
    RandomSeed(7);
    TKIVLayer layer = TwoColumns(16, 12, 8, Blue, Yellow);
    layer.CreateAlpha();
    const TKIVSelect trimap = ColumnTrimap(16, 12, 5, 5, 128);
    // With an empty band, only the zones decide alpha, whatever the colours are.
    layer.MatteFromTrimap(trimap, 50, 50);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(layer.FAlpha->Row(y)[x], x < 5 ? 0 : 255) << x << "," << y;
}

TEST(MatteFromTrimap, BandPixelsByTheirDifferenceFromTheOutside)
{
    // Blue outside, yellow inside, the band straddles the colour edge: the blue band pixels match
    // the outside colour (alpha 0), the yellow ones differ beyond every tolerance (alpha 255). The
    // drawn outline counts as inside.
    for (const Byte band : {Byte(128), Byte(64)}) {
        // The seed is reset for each band code, so both passes draw the same random neighbours.
        RandomSeed(11);
        TKIVLayer layer = TwoColumns(20, 10, 10, Blue, Yellow);
        layer.CreateAlpha();
        TKIVSelect trimap = ColumnTrimap(20, 10, 7, 13, band);
        trimap.FCoverage->Row(0)[15] = 196;
        layer.MatteFromTrimap(trimap, 40, 40);
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 20; ++x)
                ASSERT_EQ(layer.FAlpha->Row(y)[x], x < 10 ? 0 : 255) << int(band) << " at " << x << "," << y;
    }
}

TEST(MatteFromTrimap, SkinRuleSkippedForSkinColouredOutside)
{
    // Against a skin-coloured outside a band pixel of that colour stays transparent; the skin rule
    // would otherwise raise its alpha by three quarters of its skin probability.
    const Byte r = 224, g = 172, b = 138;
    // Guards the fixture. The colour must count as skin, or the test would not exercise the rule.
    ASSERT_GE(SkinProbability(r, g, b), 0.5);
    RandomSeed(3);
    TKIVLayer layer = fixtures::FlatLayer(12, 8, r, g, b);
    layer.CreateAlpha();
    const TKIVSelect trimap = ColumnTrimap(12, 8, 4, 8, 128);
    layer.MatteFromTrimap(trimap, 40, 40);
    for (int32_t x = 4; x < 8; ++x)
        EXPECT_EQ(layer.FAlpha->Row(4)[x], 0) << x;
}

TEST(MatteFromTrimap, KeepsTheBytesOfTheColumnByColumnMatting)
{
    // The matting walks band pixels column by column, drawing random neighbours and carrying the last
    // inside sample from one band pixel to the next: whatever skips the zones must keep that walk.
    // The alpha planes of these portraits were recorded from the plain walk over every pixel.
    const uint64_t expected[] = {0xee43fe4f663ef5c1ull, 0x45293b5186a2cc69ull, 0x340531e17888d9cbull,
                                 0x9e057fb5adcfc043ull, 0xfcaa0f1f56affa97ull, 0x313a433a5eba0b61ull};
    for (uint32_t trial = 0; trial < std::size(expected); ++trial) {
        std::mt19937 rng(4912 + trial);
        const int32_t w = 40 + int32_t(rng() % 50), h = 36 + int32_t(rng() % 40);
        const int32_t left = int32_t(rng() % 7) - 3, top = int32_t(rng() % 7) - 3;
        TKIVLayer layer = wandref::Picture(rng, w, h, left, top);
        layer.CreateAlpha();
        TKIVSelect trimap = TKIVSelect::CreateWithOrigin(w, h, left, top, false);
        const double cx = w / 2.0, cy = h * 0.6, r = std::min(w, h) * 0.3, band = 2 + rng() % 5;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const double dist = std::hypot(x - cx, y - cy);
                // Inside pixels become outline pixels about once in 40. The band is hair above the
                // disk centre and edge band below it.
                trimap.FCoverage->Row(y)[x] = dist < r - band
                                                  ? (rng() % 40 == 0 ? TrimapOutline : TrimapInside)
                                              : dist < r + band ? (y < cy ? TrimapHairBand : TrimapEdgeBand)
                                                                : TrimapOutside;
            }
        // The seed changes with each trial, and the tolerance rises by 10 per trial from 30.
        RandomSeed(trial + 1);
        layer.MatteFromTrimap(trimap, 30 + int32_t(trial) * 10, 60);
        // 64-bit FNV-1a over the alpha bytes in row order.
        uint64_t hash = 14695981039346656037ull;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                hash = (hash ^ layer.FAlpha->Row(y)[x]) * 1099511628211ull;
        EXPECT_EQ(hash, expected[trial]) << "trial " << trial;
    }
}

TEST(MatteFromTrimap, LayerWithoutAlphaIsLeftAlone)
{
    TKIVLayer layer = TwoColumns(10, 6, 5, Blue, Yellow);
    const TKIVLayer before = fixtures::Copy(layer);
    // Without an alpha plane the call must not create one or touch the colours.
    layer.MatteFromTrimap(ColumnTrimap(10, 6, 3, 7, 128), 40, 40);
    EXPECT_FALSE(layer.FHasAlpha);
    EXPECT_TRUE(SamePlane(*layer.FRed, *before.FRed));
    EXPECT_TRUE(SamePlane(*layer.FBlue, *before.FBlue));
}

TEST(BlendEdgeToBackground, RecoloursTheSoftHairRimOnly)
{
    // Dark-brown hair: solid (alpha 255) on the left of the band, soft (alpha 100) on its right.
    const int32_t w = 40, h = 20;
    TKIVLayer layer = fixtures::FlatLayer(w, h, 90, 60, 40);
    layer.CreateAlpha();
    // Columns 10 to 29 form the hair band. The alpha set below makes columns 14 to 17 soft.
    const TKIVSelect trimap = ColumnTrimap(w, h, 10, 30, 64); // outside | hair band | inside
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            layer.FAlpha->Row(y)[x] = x < 10 ? 0 : (x >= 14 && x < 18) ? 100 : 255;
    const TKIVLayer source = fixtures::Copy(layer);
    const TKIVLayer background = fixtures::FlatLayer(w, h, 250, 30, 30);
    const TChannel alphaBefore = *layer.FAlpha;

    // Radius 2 gives a disk radius of 1. The solid columns 13 and 18 see soft alpha and join the
    // rim, and feathering spreads it by a few more columns.
    layer.BlendEdgeToBackground(background, source, trimap, 2.0, false);

    EXPECT_TRUE(SamePlane(*layer.FAlpha, alphaBefore));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < 10; ++x)
            ASSERT_EQ(layer.FRed->Row(y)[x], 90) << "outside " << x << "," << y;
        // Columns 27 and beyond are far enough from the rim for feathering to leave them alone.
        // The band columns between are only checked at column 15.
        for (int32_t x = 27; x < w; ++x)
            ASSERT_EQ(layer.FRed->Row(y)[x], 90) << "beyond the rim " << x << "," << y;
        // The soft hair takes on the red background's hue.
        EXPECT_GT(layer.FRed->Row(y)[15] - layer.FGreen->Row(y)[15], 30 + 10) << y;
    }
}

TEST(BlendEdgeToBackground, LayerWithoutAlphaIsLeftAlone)
{
    TKIVLayer layer = fixtures::FlatLayer(12, 12, 90, 60, 40);
    const TKIVLayer other = fixtures::FlatLayer(12, 12, 250, 30, 30);
    // The background and the source are the same layer here. The luma rule is on.
    layer.BlendEdgeToBackground(other, other, ColumnTrimap(12, 12, 2, 8, 64), 3, true);
    EXPECT_EQ(layer.FRed->Row(5)[5], 90);
}

TEST(BlendEdgeToBackground, MatchesThePlainBlendOnRandomPortraits)
{
    // A person's disk with a hair band over its top and an edge band below, soft alpha through the
    // band, a trimap and layers at different origins, both luma rules, radii from a few pixels to
    // more than the band.
    std::mt19937 rng(4911);
    for (int trial = 0; trial < 24; ++trial) {
        const int32_t w = 31 + int32_t(rng() % 60), h = 29 + int32_t(rng() % 50);
        const int32_t left = int32_t(rng() % 9) - 4, top = int32_t(rng() % 9) - 4;
        // The final argument gives this layer an alpha plane, which is filled below. expected
        // copies it after CreateAlpha.
        TKIVLayer layer = fixtures::RandomLayer(w, h, left, top, rng, true);
        // The background is 3 pixels larger on every side, so image-coordinate lookups from the
        // rim stay on it.
        const TKIVLayer background = fixtures::RandomLayer(w + 6, h + 6, left - 3, top - 3, rng);
        const TKIVLayer source = fixtures::RandomLayer(w, h, left, top, rng);
        // The trimap origin is shifted by up to 2 pixels, so some layer pixels read codes from off
        // the trimap plane.
        TKIVSelect trimap = TKIVSelect::CreateWithOrigin(w, h, left + int32_t(rng() % 5) - 2,
                                                         top + int32_t(rng() % 5) - 2, false);
        const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) * 0.35, band = 2 + rng() % 6;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const double dist = std::hypot(x - cx, y - cy);
                Byte& a = layer.FAlpha->Row(y)[x];
                // About a quarter of band pixels get a random alpha, and the rest of the band
                // stays solid.
                a = dist < r - band ? 255 : dist < r + band ? Byte(rng() % 4 == 0 ? rng() % 256 : 255) : 0;
                trimap.FCoverage->Row(y)[x] = dist < r - band   ? TrimapInside
                                              : dist < r + band ? (y < cy ? TrimapHairBand : TrimapEdgeBand)
                                                                : TrimapOutside;
            }
        TKIVLayer expected = TKIVLayer::CreateWithOrigin(w, h, left, top);
        expected.CreateAlpha();
        expected.CopyFrom(layer);
        const double radius = 2 + double(rng() % 30);
        const bool matchLuma = trial % 2 == 0;
        layer.BlendEdgeToBackground(background, source, trimap, radius, matchLuma);
        blendref::Blend(expected, background, source, trimap, radius, matchLuma);
        ASSERT_TRUE(fixtures::SameLayer(layer, expected)) << "trial " << trial;
    }
}

TEST(ToleranceFill, GrowsOverSimilarColourOnly)
{
    // Red on the left eleven columns, blue on the right nine, at origin (5, 7). The columns next to
    // the colour edge are judged by a mixed mean colour, so only the columns beyond them are checked.
    struct TCase {
        const char* Name;
        int32_t SeedX, SeedY, Tolerance;
        bool LeftSide;
        bool SeedOnly;
    };
    const TCase cases[] = {
        {"left half", 8, 12, 30, true, false},
        {"right half", 20, 12, 30, false, false},
        {"seed near the edge is clamped inward", 5, 7, 30, true, false},
        {"tolerance 0 takes the seed only", 9, 12, 0, true, true},
    };
    for (const TCase& c : cases) {
        // Red fills columns 0 to 10 and blue fills 11 to 19, with the layer and the selection both
        // at (5, 7).
        TKIVLayer layer = TwoColumns(20, 16, 11, RGBColor(200, 30, 30), RGBColor(30, 30, 200), 5, 7);
        TKIVSelect selection = TKIVSelect::CreateWithOrigin(20, 16, 5, 7, true);
        layer.SetSelection(&selection);
        TRect filled;
        // Seed coordinates are image coordinates. The seed (5, 7) is clamped to (8, 10). The seed
        // (9, 12) is already 4 columns in and stays put.
        layer.ToleranceFill(c.SeedX, c.SeedY, c.Tolerance, &filled);
        EXPECT_TRUE(selection.FActive) << c.Name;
        // Tolerance 0 fails every strict comparison, so no neighbour is taken, the vote is skipped
        // and the rectangle is the seed alone.
        if (c.SeedOnly) {
            EXPECT_EQ(CountCoverage(selection, 255), 1) << c.Name;
            EXPECT_EQ(selection.FCoverage->GetPixel(c.SeedX, c.SeedY), 255) << c.Name;
            EXPECT_EQ(filled, (TRect{c.SeedX, c.SeedY, c.SeedX + 1, c.SeedY + 1})) << c.Name;
            continue;
        }
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                const bool set = selection.FCoverage->Row(y)[x] == 255;
                // With a mask, every pixel's mask bit must agree with its coverage after the fill.
                ASSERT_EQ(set, selection.FMask(x, y)) << c.Name;
                if (x < 10 || x > 11) {
                    ASSERT_EQ(set, (x < 10) == c.LeftSide) << c.Name << " at " << x << "," << y;
                }
                if (set) {
                    // Coverage is local, so the origin (5, 7) is added before comparing with the
                    // image-coordinate rectangle.
                    EXPECT_GE(x + 5, filled.Left) << c.Name;
                    EXPECT_LT(x + 5, filled.Right) << c.Name;
                    EXPECT_GE(y + 7, filled.Top) << c.Name;
                    EXPECT_LT(y + 7, filled.Bottom) << c.Name;
                }
            }
    }
}

TEST(ToleranceFill, FillsAUniformPlaneAndLeavesEarlierSelectionAlone)
{
    // The wand adds: a feathered value and a lone selected pixel from before keep their coverage,
    // and a seed on a selected pixel does nothing at all.
    TKIVLayer layer = fixtures::FlatLayer(30, 20, 120, 140, 90);
    layer.FRed->SetPixel(25, 5, 20); // a dark speck, judged by its neighbours' mean colour
    layer.FGreen->SetPixel(25, 5, 20);
    layer.FBlue->SetPixel(25, 5, 20);
    TKIVSelect selection(30, 20, false);
    selection.FCoverage->SetPixel(2, 2, 255);
    selection.FCoverage->SetPixel(20, 15, 77);
    layer.SetSelection(&selection);

    selection.FActive = true;
    TRect filled;
    // The grown pixels span the plane, and the vote area clips to all of it. That gives the full
    // rectangle, and every pixel except the one holding 77 ends at 255.
    layer.ToleranceFill(2, 2, 40, &filled); // the clamped seed (3, 3) is not yet selected
    EXPECT_EQ(selection.FCoverage->GetPixel(20, 15), 77);
    EXPECT_EQ(selection.FCoverage->GetPixel(2, 2), 255);
    EXPECT_EQ(filled, (TRect{0, 0, 30, 20}));
    EXPECT_EQ(CountCoverage(selection, 255), 30 * 20 - 1);

    const TChannel before = *selection.FCoverage;
    // (10, 10) is now covered, so the fill returns at once with an empty rectangle.
    layer.ToleranceFill(10, 10, 40, &filled);
    EXPECT_TRUE(SamePlane(*selection.FCoverage, before));
    EXPECT_TRUE(filled.IsEmpty());
}

TEST(ToleranceFill, TakesThePixelsOfTheStraightforwardFillOnRandomPictures)
{
    // Odd sizes, a selection frame offset from the layer's (so that part of it lies off the layer),
    // with and without a mask, some coverage selected before, seeds anywhere, tolerances from 0 up.
    std::mt19937 rng(4909);
    for (int trial = 0; trial < 60; ++trial) {
        const int32_t w = 9 + int32_t(rng() % 90), h = 9 + int32_t(rng() % 70);
        const int32_t left = int32_t(rng() % 7) - 3, top = int32_t(rng() % 7) - 3;
        TKIVLayer layer = wandref::Picture(rng, w, h, left, top);
        const int32_t sl = left + int32_t(rng() % 5) - 2, st = top + int32_t(rng() % 5) - 2;
        // The selection's size and origin differ from the layer's by up to 2, so part of the
        // selection can lie off the layer.
        TKIVSelect fast = TKIVSelect::CreateWithOrigin(w + int32_t(rng() % 5) - 2, h + int32_t(rng() % 5) - 2,
                                                       sl, st, rng() % 2 == 0);
        fast.Clear();
        for (int i = 0; i < 3; ++i) {
            const int32_t x = int32_t(rng() % uint32_t(fast.FCoverage->FWidth)),
                          y = int32_t(rng() % uint32_t(fast.FCoverage->FHeight));
            // Earlier coverage of 1 to 255 blocks growth and must survive the vote in both
            // implementations.
            fast.FCoverage->Row(y)[x] = Byte(1 + rng() % 255);
            if (fast.FHasMask)
                fast.FMask(x, y) = true;
        }
        TKIVSelect slow = TKIVSelect::CreateWithOrigin(fast.FCoverage->FWidth, fast.FCoverage->FHeight, sl,
                                                       st, fast.FHasMask);
        // slow starts from the same coverage and mask, so both fills see identical earlier
        // selection.
        slow.CopyFrom(fast);
        // Tolerances cycle through six values per trial, including 0.
        const int32_t tolerance = std::array{0, 5, 12, 30, 55, 100}[size_t(trial % 6)];
        const int32_t x = left + int32_t(rng() % uint32_t(w)), y = top + int32_t(rng() % uint32_t(h));
        layer.SetSelection(&fast);
        TRect filled;
        layer.ToleranceFill(x, y, tolerance, &filled);
        const TRect expected = wandref::ToleranceFill(layer, slow, x, y, tolerance);
        const std::string name =
            "trial " + std::to_string(trial) + ", tolerance " + std::to_string(tolerance);
        ASSERT_TRUE(fixtures::SamePlane(*fast.FCoverage, *slow.FCoverage)) << name;
        ASSERT_EQ(filled, expected) << name;
        ASSERT_EQ(fast.FActive, slow.FActive) << name;
        if (fast.FHasMask) {
            for (int32_t v = 0; v < fast.FCoverage->FHeight; ++v)
                for (int32_t u = 0; u < fast.FCoverage->FWidth; ++u) {
                    ASSERT_EQ(fast.FMask(u, v), slow.FMask(u, v)) << name << " mask at " << u << "," << v;
                }
        }
    }
}

TEST(ToleranceFill, KeepsItsOrderWhenTheFrontOutgrowsItsFirstQueue)
{
    // A front of more than four thousand points (the diamond around a central seed on a picture over
    // two thousand pixels across) makes the queue grow while the fill runs; a soft gradient with
    // noise keeps the drifting reference moving, so that a point taken out of order changes pixels.
    std::mt19937 rng(4911);
    std::uniform_int_distribution<int> noise(-4, 4);
    const int32_t w = 2300, h = 2200;
    TKIVLayer layer(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            layer.FRed->Row(y)[x] = Byte(std::clamp(90 + x / 60 + noise(rng), 0, 255));
            layer.FGreen->Row(y)[x] = Byte(std::clamp(120 + y / 50 + noise(rng), 0, 255));
            layer.FBlue->Row(y)[x] = Byte(std::clamp(60 + (x + y) / 90 + noise(rng), 0, 255));
        }
    for (const bool withMask : {false, true}) {
        TKIVSelect fast(w, h, withMask), slow(w, h, withMask);
        fast.Clear();
        slow.Clear();
        layer.SetSelection(&fast);
        TRect filled;
        // The fast fill and the reference use the same central seed and tolerance, so any
        // difference in the judging order shows up as different pixels.
        layer.ToleranceFill(w / 2, h / 2, 25, &filled);
        const TRect expected = wandref::ToleranceFill(layer, slow, w / 2, h / 2, 25);
        ASSERT_GT(filled.Width(), w / 2) << "the fill must spread far enough to grow its queue";
        EXPECT_EQ(filled, expected);
        EXPECT_TRUE(fixtures::SamePlane(*fast.FCoverage, *slow.FCoverage)) << "mask " << withMask;
    }
}

TEST(ColorRangeSelect, SelectsTheColourIntoCoverageOrMask)
{
    for (const bool withMask : {false, true}) {
        TKIVLayer layer = TwoColumns(40, 30, 20, RGBColor(200, 40, 40), RGBColor(40, 180, 60));
        TKIVSelect selection(40, 30, withMask);
        // Coverage is prefilled with 9. Unlike the wand, this selection replaces it: without a
        // mask it ends at 0 or 255, and with a mask the coverage is cleared and the mask holds the
        // result.
        selection.FCoverage->FPixels.Fill(9);
        layer.SetSelection(&selection);
        layer.ColorRangeSelect(200, 40, 40, 40);
        EXPECT_TRUE(selection.FActive);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                // Pixels next to the colour edge are judged by a mixed mean and then by the vote.
                if (x == 19 || x == 20)
                    continue;
                const bool expected = x < 20;
                if (withMask) {
                    ASSERT_EQ(selection.FMask(x, y), expected) << x << "," << y;
                    ASSERT_EQ(selection.FCoverage->Row(y)[x], 0);
                } else {
                    ASSERT_EQ(selection.FCoverage->Row(y)[x], expected ? 255 : 0) << x << "," << y;
                }
            }
    }
}
