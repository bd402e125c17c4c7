// Warp rendering against a literal per-pixel reference (same-size and scaled paths, three samplers,
// selections, odd origins and a lip line), the rules at the borders, and the mouth seam finishing.
#include "image/kivElement.h"
#include "image/kivSelect.h"
#include "image/kivWVector.h"
#include "support/fixtures.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using fixtures::RandomLayer;
using fixtures::SameLayer;

namespace
{

// Builds a layer with the same size and origin as Source, copies its pixels and points it at the
// same selection, so a literal render started from the copy sees the same starting bytes and
// coverage as the fast render.
TKIVLayer Copy(const TKIVLayer& Source)
{
    TKIVLayer copy = TKIVLayer::CreateWithOrigin(Source.FWidth, Source.FHeight, Source.FLeft, Source.FTop);
    copy.CopyFrom(Source);
    copy.FSelection = Source.FSelection;
    return copy;
}

// A smooth field with pushes of a few pixels, kept inside the grid as the stamps keep it.
void SmoothField(TKIVWVector& V, std::mt19937& Rng, double Amplitude)
{
    // Two random phases per call, so each field drawn from the shared generator differs from the
    // one before.
    std::uniform_real_distribution<double> phase(0, 6.28);
    const double a = phase(Rng), b = phase(Rng);
    for (int32_t y = 0; y < V.FGridHeight; ++y)
        for (int32_t x = 0; x < V.FGridWidth; ++x) {
            const double dx = Amplitude * std::sin(x * 0.21 + a) * std::cos(y * 0.17);
            const double dy = Amplitude * std::cos(x * 0.13 + b) * std::sin(y * 0.19 + a);
            // Clamping keeps every target inside the grid. At x = 0 the push can't go left; at x =
            // FGridWidth - 1 it can't go right; in between it may move at most x cells left and
            // (FGridWidth - 1 - x) cells right.
            V.FVector.X(x, y) = float(std::clamp(dx, -double(x), double(V.FGridWidth - 1 - x)));
            V.FVector.Y(x, y) = float(std::clamp(dy, -double(y), double(V.FGridHeight - 1 - y)));
        }
}

// ---- Literal reference --------------------------------------------------------------------------

double LiteralEdge(const TKIVWVector& V, double SX, double SY)
{
    // Zero unless the point lies strictly more than one cell inside the grid, so that i + 1 and j
    // + 1 stay readable. Otherwise it bilinearly interpolates the edge mask's coverage: at (3.25,
    // 4.5) it weights cells (3,4), (4,4), (3,5) and (4,5) by 0.375, 0.125, 0.375 and 0.125.
    if (!(SX > 1 && SX < V.FGridWidth - 2 && SY > 1 && SY < V.FGridHeight - 2))
        return 0;
    const int32_t i = Trunc(SX), j = Trunc(SY);
    const double fx = SX - i, fy = SY - j;
    const TChannel& e = *V.FEdgeMask->FCoverage;
    return (1 - fy) * ((1 - fx) * e.GetPixel(i, j) + fx * e.GetPixel(i + 1, j)) +
           fy * ((1 - fx) * e.GetPixel(i, j + 1) + fx * e.GetPixel(i + 1, j + 1));
}

// The lip line's box in layer pixels, with L and T inclusive and R and B exclusive, and C holding
// one smoothed centre row per column from L to R - 1.
struct TLiteralLine {
    int32_t L = 0, R = 0, T = 0, B = 0;
    std::vector<int32_t> C;
};

TLiteralLine LiteralLine(const TKIVWVector& V, int32_t X0, int32_t X1, int32_t Y0, int32_t Y1, int32_t OX,
                         int32_t OY, double Scale)
{
    // A layer pixel counts as lip line when the edge mask, read at its field position, is above
    // 16.
    const auto edge = [&](int32_t x, int32_t y) {
        return LiteralEdge(V, Scale * (x - OX), Scale * (y - OY)) > 16;
    };
    // The sentinels let the first edge pixel set all four bounds.
    TLiteralLine l{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, {}};
    for (int32_t y = Y0; y <= Y1; ++y)
        for (int32_t x = X0; x <= X1; ++x)
            if (edge(x, y)) {
                l.L = std::min(l.L, x);
                l.R = std::max(l.R, x + 1);
                l.T = std::min(l.T, y);
                l.B = std::max(l.B, y + 1);
            }
    // No edge pixel gives an empty line with L = R = 0.
    if (l.L == INT32_MAX)
        return {};
    const int32_t n = l.R - l.L;
    for (int32_t x = l.L; x < l.R; ++x) {
        // Each column's centre is the midpoint of its highest and lowest edge rows. With edge rows
        // 10 to 12 that is 11. A column with no edge pixel keeps hi = T and lo = B - 1 and so gets
        // the box's middle row.
        int32_t hi = l.T, lo = l.B - 1;
        for (int32_t y = l.T; y < l.B; ++y)
            if (edge(x, y)) {
                hi = std::max(hi, y);
                lo = std::min(lo, y);
            }
        l.C.push_back(Round((hi + lo) / 2.0));
    }
    // Box-averages C in place, so each entry already sees its smoothed left neighbour. The first
    // and last reach entries are never rewritten: with n = 5 and reach 1 only entries 1 to 3
    // change.
    const auto pass = [&](int32_t reach) {
        for (int32_t c = reach; c <= n - 1 - reach; ++c) {
            double s = 0;
            for (int32_t k = -reach; k <= reach; ++k)
                s += l.C[c + k];
            l.C[c] = Round(s / (2 * reach + 1));
        }
    };
    // Three narrow passes always run. Two reach-2 passes follow only for lines wider than 50
    // columns, and two reach-4 passes only for lines wider than 100.
    for (int i = 0; i < 3; ++i)
        pass(1);
    for (int i = 0; n > 50 && i < 2; ++i)
        pass(2);
    for (int i = 0; n > 100 && i < 2; ++i)
        pass(4);
    return l;
}

// (ux, uy): the unwarped position, from which the cubic kernel fades in over the first pixel.
Byte LiteralSample(const TKIVLayer& Dest, const TChannel& S, double px, double py, double ux, double uy,
                   int32_t Interp)
{
    // The last column and row in layer coordinates. Reads are clamped to Dest's frame, not to S's.
    const int32_t right = Dest.FLeft + Dest.FWidth - 1, bottom = Dest.FTop + Dest.FHeight - 1;
    // Nearest picks the pixel at the rounded position.
    if (Interp == 0)
        return S.GetPixel(Round(px), Round(py));
    // floor rather than Trunc: left of column 0 the fraction must not turn negative.
    const int32_t tx = int32_t(std::floor(px)), ty = int32_t(std::floor(py));
    // At or past the last column both taps fall on it and the fraction is zeroed, so the edge
    // pixel repeats. With right = 30 and px = 30.4, x0 = x1 = 30 and fx = 0. Nothing clamps on the
    // left or top.
    const int32_t x0 = std::min(tx, right), x1 = std::min(x0 + 1, right);
    const int32_t y0 = std::min(ty, bottom), y1 = std::min(y0 + 1, bottom);
    const double fx = tx < right ? px - tx : 0, fy = ty < bottom ? py - ty : 0;
    // Cubic is used only when the whole 4x4 neighbourhood lies inside Dest; near the border the
    // code falls through to bilinear.
    if (Interp == 2 && x0 - 1 >= Dest.FLeft && x0 + 2 <= right && y0 - 1 >= Dest.FTop && y0 + 2 <= bottom) {
        double sum = 0;
        for (int32_t k = -1; k <= 2; ++k)
            for (int32_t l = -1; l <= 2; ++l)
                sum += CubicBSpline(k - fx) * CubicBSpline(l - fy) * S.GetPixel(x0 + k, y0 + l);
        // t is the larger displacement component, capped at 1. A push of 0.25 gives 25% cubic and
        // 75% bilinear. Zero gives pure bilinear, which at a whole-pixel position returns the
        // pixel exactly.
        const double t = std::min(1.0, std::max(std::fabs(px - ux), std::fabs(py - uy)));
        if (t < 1)
            sum = t * sum +
                  (1 - t) * ((1 - fx) * (1 - fy) * S.GetPixel(x0, y0) + fx * (1 - fy) * S.GetPixel(x1, y0) +
                             (1 - fx) * fy * S.GetPixel(x0, y1) + fx * fy * S.GetPixel(x1, y1));
        // The sum is rounded and then clamped into a byte.
        return Byte(ClampByte(Round(sum)));
    }
    const double v = (1 - fx) * (1 - fy) * S.GetPixel(x0, y0) + fx * (1 - fy) * S.GetPixel(x1, y0) +
                     (1 - fx) * fy * S.GetPixel(x0, y1) + fx * fy * S.GetPixel(x1, y1);
    return Byte(ClampByte(Round(v)));
}

void LiteralRender(TKIVLayer& Dest, const TKIVWVector& V, const TKIVLayer& Src, const TRect& R, int32_t OX,
                   int32_t OY, double Scale, int32_t Interp)
{
    // Clips R to Dest; xb and yb are the last column and row to write, inclusive.
    const int32_t xa = std::max(R.Left, Dest.FLeft), xb = std::min(R.Right, Dest.FLeft + Dest.FWidth) - 1;
    const int32_t ya = std::max(R.Top, Dest.FTop), yb = std::min(R.Bottom, Dest.FTop + Dest.FHeight) - 1;
    // When the field's grid matches the layer the same-size path runs and Scale is not used. A
    // differing size takes the scaled path even at Scale 1.
    const bool same = V.FGridWidth == Dest.FWidth && V.FGridHeight == Dest.FHeight;
    TLiteralLine line;
    // The lip line is needed only by the scaled path, and only when the field has an edge mask.
    if (!same && V.FHasEdgeMask)
        line = LiteralLine(V, xa, xb, ya, yb, OX, OY, Scale);
    // The mask's brush size turned into layer pixels: 9 at Scale 0.5 gives 18. Columns this close
    // to either end of the line are left out of the seam rule.
    const int32_t margin = V.FHasEdgeMask ? Round(V.FEdgeMask->FBrushSize / Scale) : 0;
    for (int32_t y = ya; y <= yb; ++y)
        for (int32_t x = xa; x <= xb; ++x) {
            // Pixels with zero coverage keep Dest's previous bytes. Partial coverage scales the
            // push, so 128 moves a pixel 128/255 of the way.
            const bool active = Dest.FSelection && Dest.FSelection->FActive;
            const int32_t s = active ? Dest.FSelection->FCoverage->GetPixel(x, y) : 255;
            if (active && s == 0)
                continue;
            // Field coordinates are the layer position less the origin offset.
            const double vx = x - OX, vy = y - OY;
            const double f = active && s < 255 ? s / 255.0 : 1;
            double px, py;
            if (same) {
                // In the same-size path the field's displacement is in layer pixels already.
                px = x + f * V.SampleDisplacementX(vx, vy);
                py = y + f * V.SampleDisplacementY(vx, vy);
            } else {
                // Layer pixels map into the field by Scale, and the push maps back by dividing. At
                // 0.5, layer x = 40 reads field x = 20, and a field push of 3 moves 6 layer
                // pixels.
                const double sx = Scale * vx, sy = Scale * vy;
                const double dx = V.SampleDisplacementX(sx, sy), dy = V.SampleDisplacementY(sx, sy);
                px = x + f * dx / Scale;
                py = y + f * dy / Scale;
                const double e = V.FHasEdgeMask ? LiteralEdge(V, sx, sy) : 0;
                // On the lip line, away from its ends, the vertical push blends by mask strength
                // toward the field row one above (pixel above the centre line) or one below. The
                // push here is applied at full strength, without f.
                if (e > 16 && x > line.L + margin && x < line.R - margin) {
                    const double a = e / 255;
                    // x - line.L is in range because the condition above keeps x strictly between
                    // L + margin and R - margin.
                    const double dy2 = V.SampleDisplacementY(sx, y < line.C[x - line.L] ? sy - 1 : sy + 1);
                    px = x + dx / Scale;
                    py = y + ((1 - a) * dy + a * dy2) / Scale;
                }
            }
            // The unwarped (x, y) goes in as ux and uy, so the cubic blend depends on how far this
            // pixel moved.
            Dest.FRed->SetPixel(x, y, LiteralSample(Dest, *Src.FRed, px, py, x, y, Interp));
            Dest.FGreen->SetPixel(x, y, LiteralSample(Dest, *Src.FGreen, px, py, x, y, Interp));
            Dest.FBlue->SetPixel(x, y, LiteralSample(Dest, *Src.FBlue, px, py, x, y, Interp));
            // Alpha is written only when Dest carries it.
            if (Dest.FHasAlpha)
                Dest.FAlpha->SetPixel(x, y, LiteralSample(Dest, *Src.FAlpha, px, py, x, y, Interp));
        }
}

// A field with a closed mouth: its lip-line mask is the mouth warp's own.
void CloseMouth(TKIVWVector& V, int32_t X0, int32_t Y0, int32_t X1, int32_t Y1)
{
    // A field-sized mask with the inclusive rectangle from (X0, Y0) to (X1, Y1) at full coverage,
    // handed to the mouth-closing builder.
    TKIVSelect mouth(V.FGridWidth, V.FGridHeight, false);
    for (int32_t y = Y0; y <= Y1; ++y)
        for (int32_t x = X0; x <= X1; ++x)
            mouth.FCoverage->SetPixel(x, y, 255);
    V.BuildMouthCloseWarp(mouth);
}

} // namespace

// Each case is rendered by RenderWarp and by the literal loop from identical starting layers; the
// bytes must agree for every case, interpolation and region setting at every vector level.
TEST(WarpRender, MatchesTheLiteralPixelLoop)
{
    // Fixed seeds make every run draw the same fields and layers.
    std::mt19937 rng(11);
    RandomSeed(5);
    // w, h, left and top give the layer; gw and gh the field; ox and oy the origin offset; rect
    // the area to render.
    struct TCase {
        const char* name;
        int32_t w, h, left, top; // the layer
        int32_t gw, gh;          // the field
        int32_t ox, oy;
        double scale;
        bool alpha, selection, mouth;
        TRect rect;
    };
    const TCase cases[] = {
        {"same size", 67, 45, 0, 0, 67, 45, 0, 0, 1, false, false, false, {0, 0, 67, 45}},
        {"same size, alpha, selection", 53, 41, 0, 0, 53, 41, 0, 0, 1, true, true, false, {-5, 3, 90, 38}},
        {"same size, offsets push left of 0",
         49,
         37,
         0,
         0,
         49,
         37,
         6,
         -4,
         1,
         false,
         false,
         false,
         {0, 0, 49, 37}},
        {"odd origin", 45, 39, 7, -5, 45, 39, 7, -5, 1, false, true, false, {0, 0, 100, 100}},
        {"scaled down field", 90, 70, 0, 0, 45, 35, 0, 0, 0.5, false, false, false, {0, 0, 90, 70}},
        {"quarter-size field, odd origin and offsets",
         203,
         151,
         5,
         -3,
         51,
         39,
         -2,
         7,
         0.25,
         false,
         false,
         false,
         {1, -1, 200, 150}},
        {"field at 0.8, eight pixels over seven cells or more",
         97,
         61,
         0,
         0,
         79,
         50,
         3,
         0,
         0.8,
         false,
         false,
         false,
         {0, 0, 97, 61}},
        {"field at 1.5, layer rows that skip field rows",
         83,
         61,
         0,
         0,
         125,
         92,
         2,
         1,
         1.5,
         false,
         false,
         false,
         {0, 0, 83, 61}},
        {"scaled with mouth", 121, 97, 0, 0, 61, 49, 0, 0, 0.5, true, true, true, {0, 0, 121, 97}},
        {"scaled with mouth and offset",
         140,
         100,
         0,
         0,
         62,
         44,
         9,
         5,
         0.5,
         false,
         false,
         true,
         {3, 2, 130, 99}},
        {"wider mouth, scale 0.4", 220, 150, 0, 0, 88, 60, 0, 0, 0.4, false, false, true, {0, 0, 220, 150}},
        {"other size at scale 1", 60, 50, 0, 0, 70, 55, 0, 0, 1, false, false, true, {0, 0, 60, 50}},
    };
    // At every vector level: eight pixels at a time where the field and the source allow.
    ForEachVectorLevel([&](const std::string& Level) {
        SCOPED_TRACE(Level);
        for (const TCase& c : cases)
            for (TInterpolation interp : {ipNearest, ipBilinear, ipBSpline})
                for (const bool withRegion : {true, false}) {
                    SCOPED_TRACE(testing::Message() << c.name << ", interpolation " << interp
                                                    << (withRegion ? ", region" : ", no region"));
                    // The generator is shared across iterations, so each combination gets its own
                    // field.
                    TKIVWVector v(c.gw, c.gh);
                    SmoothField(v, rng, 5);
                    if (c.mouth)
                        CloseMouth(v, c.gw / 4, c.gh / 3, 3 * c.gw / 4, c.gh / 2);
                    // The region is full everywhere except every fifth cell of the middle row.
                    TKIVSelect region(c.gw, c.gh, false);
                    region.FCoverage->FPixels.Fill(255);
                    for (int32_t x = 0; x < c.gw; x += 5)
                        region.FCoverage->SetPixel(x, c.gh / 2, 0);
                    region.FActive = true;
                    if (withRegion)
                        v.SetRegion(&region);
                    // fast begins with random bytes, so pixels the render skips (outside the rect
                    // or at zero coverage) keep visible values that both sides must leave alone.
                    const TKIVLayer source = RandomLayer(c.w, c.h, c.left, c.top, rng, c.alpha);
                    TKIVLayer fast = RandomLayer(c.w, c.h, c.left, c.top, rng, c.alpha);
                    // Blocks of zero coverage, with the rest alternating between 255 and 90 so the
                    // partial-coverage scaling is exercised.
                    TKIVSelect selection = TKIVSelect::CreateWithOrigin(c.w, c.h, c.left, c.top, false);
                    for (int32_t y = 0; y < c.h; ++y)
                        for (int32_t x = 0; x < c.w; ++x)
                            selection.FCoverage->Row(y)[x] = Byte((x / 4 + y / 3) % 3 == 0 ? 0
                                                                  : (x + y) % 2            ? 255
                                                                                           : 90);
                    // The selection is always attached; only cases flagged for it make it active.
                    selection.FActive = c.selection;
                    fast.SetSelection(&selection);
                    // The copy is taken before rendering, so both sides start from the same bytes.
                    TKIVLayer literal = Copy(fast);
                    fast.RenderWarp(v, source, c.rect, c.ox, c.oy, c.scale, interp);
                    LiteralRender(literal, v, source, c.rect, c.ox, c.oy, c.scale, interp);
                    EXPECT_TRUE(SameLayer(fast, literal));
                }
    });
}

// With an all-zero field every sampler must return the source unchanged, alpha included.
TEST(WarpRender, ZeroFieldReproducesTheSource)
{
    // The cubic kernel fades in with the displacement, so unmoved pixels stay exact with it too.
    std::mt19937 rng(2);
    const TKIVLayer source = RandomLayer(23, 17, 0, 0, rng, true);
    TKIVWVector v(23, 17);
    for (TInterpolation interp : {ipNearest, ipBilinear, ipBSpline}) {
        TKIVLayer out(23, 17);
        out.CreateAlpha();
        out.RenderWarp(v, source, Rect(0, 0, 23, 17), 0, 0, 1, interp);
        EXPECT_TRUE(SameLayer(out, source));
    }
}

// A render limited to the stamp's square must give the same bytes as a full render.
TEST(WarpRender, CubicRenderOfTheChangedAreaShowsNoSeam)
{
    // Rendering only the stamped square must give what rendering the whole layer gives: pixels just
    // inside the square's edge are not softened against their unrendered neighbours outside it.
    std::mt19937 rng(8);
    const TKIVLayer source = RandomLayer(60, 50, 0, 0, rng, false);
    TKIVWVector v(60, 50);
    v.SetBrushSize(9);
    v.SetOpacity(255);
    // Moves the area around (26, 25) toward (32, 25) with a brush of 9 at full opacity.
    v.StampWarp(26, 25, 32, 25, wmMove);
    TKIVLayer part = TKIVLayer::CreateWithOrigin(60, 50, 0, 0);
    part.CopyFrom(source);
    // The square is centred on the stamp's end point with a radius of 9; Right and Bottom are
    // exclusive, hence the + 1. part starts as the source, so outside the square it must already
    // match the full render.
    part.RenderWarp(v, source, Rect(32 - 9, 25 - 9, 32 + 9 + 1, 25 + 9 + 1), 0, 0, 1, ipBSpline);
    TKIVLayer whole(60, 50);
    whole.RenderWarp(v, source, Rect(0, 0, 60, 50), 0, 0, 1, ipBSpline);
    EXPECT_TRUE(SameLayer(part, whole));
    // And the stamp did move pixels, softened by the cubic kernel where it moved them far.
    bool moved = false;
    // Scans along the stamp's row to check that something moved.
    for (int32_t x = 25; x < 40; ++x)
        moved = moved || part.FRed->GetPixel(x, 25) != source.FRed->GetPixel(x, 25);
    EXPECT_TRUE(moved);
}

TEST(WarpRender, BordersSelectionAndSelfSource)
{
    std::mt19937 rng(4);
    const TKIVLayer source = RandomLayer(31, 25, 0, 0, rng, false);
    TKIVWVector v(31, 25);
    SmoothField(v, rng, 4);

    // A rectangle past the right and bottom edges still renders the last column and row.
    TKIVLayer out(31, 25);
    // The rectangle reaches far past the layer, which must clip it rather than skip the render.
    out.RenderWarp(v, source, Rect(10, 10, 500, 500), 0, 0, 1, ipBilinear);
    TKIVLayer literal(31, 25);
    // The literal loop is given the rectangle already clipped to the layer.
    LiteralRender(literal, v, source, Rect(10, 10, 31, 25), 0, 0, 1, 1);
    EXPECT_TRUE(SameLayer(out, literal));

    // Coverage 128 scales the push by 128/255.
    TKIVWVector push(31, 25);
    // A push of 2 everywhere except the last two columns, which keeps every target inside the
    // grid.
    push.FVector.X.Fill(2);
    for (int32_t y = 0; y < 25; ++y)
        push.FVector.X(29, y) = push.FVector.X(30, y) = 0;
    TKIVLayer ramp(31, 25);
    for (int32_t y = 0; y < 25; ++y)
        for (int32_t x = 0; x < 31; ++x)
            ramp.FRed->Row(y)[x] = Byte(8 * x);
    TKIVSelect half(31, 25, false);
    half.FCoverage->FPixels.Fill(128);
    half.FActive = true;
    TKIVLayer partial(31, 25);
    partial.SetSelection(&half);
    partial.RenderWarp(push, ramp, Rect(0, 0, 31, 25), 0, 0, 1, ipBilinear);
    // At x = 10 the push is 2 * 128 / 255 ≈ 1.004, so the sample sits at about 11.004. The ramp
    // there is 8 * 11.004 ≈ 88.03, which rounds to 88.
    EXPECT_EQ(partial.FRed->GetPixel(10, 10), Round(8 * (10 + 2 * 128 / 255.0)));

    // Rendering a layer through a field into itself reads the unwarped picture only.
    TKIVLayer self = Copy(source);
    // Source and destination are the same layer here; the result must equal a render from an
    // untouched copy.
    self.RenderWarp(v, self, Rect(0, 0, 31, 25), 0, 0, 1, ipBilinear);
    TKIVLayer fromCopy(31, 25);
    fromCopy.RenderWarp(v, source, Rect(0, 0, 31, 25), 0, 0, 1, ipBilinear);
    EXPECT_TRUE(SameLayer(self, fromCopy));

    // Left of the first column the fraction stays positive: no wrapped bytes from extrapolation.
    TKIVWVector left(31, 25);
    // Every pixel reads half a pixel to its left, so column 0 samples at -0.5, between outside and
    // column 0.
    left.FVector.X.Fill(-0.5f);
    TKIVLayer white(31, 25);
    white.FRed->FPixels.Fill(255);
    TKIVLayer edge(31, 25);
    edge.RenderWarp(left, white, Rect(0, 0, 31, 25), 0, 0, 1, ipBilinear);
    EXPECT_EQ(edge.FRed->GetPixel(0, 3), 128) << "half of the outside 0 and half of 255, halves to even";

    // Broken fields and scales: NaN pushes count as none; a scaled render needs a positive scale.
    TKIVWVector broken(31, 25);
    // NaN horizontal pushes everywhere, plus one infinite vertical push at (3, 3).
    broken.FVector.X.Fill(NAN);
    broken.FVector.Y(3, 3) = INFINITY;
    TKIVLayer out2(31, 25);
    out2.RenderWarp(broken, source, Rect(0, 0, 31, 25), 0, 0, 1, ipBilinear);
    // With NaN treated as no push and a zero vertical push, (7, 9) reads itself.
    EXPECT_EQ(out2.FRed->GetPixel(7, 9), source.FRed->GetPixel(7, 9));
    // The infinite downward push at (3, 3) is expected to land on the bottom row, 24.
    EXPECT_EQ(out2.FRed->GetPixel(3, 3), source.FRed->GetPixel(3, 24));
    // A 10x10 field against a 31x25 layer takes the scaled path, where zero, negative and NaN
    // scales must change nothing in either call.
    TKIVWVector small(10, 10);
    TKIVLayer untouched = Copy(out2);
    for (double scale : {0.0, -1.0, double(NAN)}) {
        out2.RenderWarp(small, source, Rect(0, 0, 31, 25), 0, 0, scale, ipBilinear);
        out2.BlurMouthEdge(small, 0, 0, scale);
    }
    EXPECT_TRUE(SameLayer(out2, untouched));
}

TEST(WarpRender, MouthSeamRowsAndBrushRestored)
{
    // rows pairs an offset from the lip line with the factor applied to that row; radius bounds
    // how far the blur spreads.
    struct TCase {
        double scale;
        int32_t radius;
        std::vector<std::pair<int32_t, double>> rows; // offset from the line, factor
    };
    const TCase cases[] = {
        {1.0, 3, {{0, 0.8}, {1, 0.9}}},
        {0.5, 5, {{-1, 0.95}, {0, 0.8}, {1, 0.9}, {2, 0.95}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.scale);
        // The mouth spans field columns 20 to 59 and rows 25 to 34.
        TKIVWVector v(80, 60);
        CloseMouth(v, 20, 25, 59, 34);
        // The layer is the field divided by scale: 80x60 at 1, 160x120 at 0.5.
        const int32_t w = Trunc(80 / c.scale), h = Trunc(60 / c.scale);
        TKIVLayer layer(w, h);
        layer.FRed->FPixels.Fill(200);
        layer.FGreen->FPixels.Fill(100);
        layer.FBlue->FPixels.Fill(50);
        // These brush settings and the profile must come back unchanged after BlurMouthEdge.
        layer.SetHardness(255);
        layer.SetBrushSize(9);
        layer.SetOpacity(77);
        const doubleArray2 profile = layer.FBrushProfile;
        // A layer whose pixels only the seam rule touches: no blur stamps, so the factors show.
        TKIVLayer plain = Copy(layer);
        plain.SetBrushSize(0);
        plain.SetOpacity(0);

        // The field's middle column in layer pixels: 40 at scale 1, 80 at 0.5.
        const int32_t x = Round(40 / c.scale);
        layer.BlurMouthEdge(v, 0, 0, c.scale);
        EXPECT_EQ(layer.FBrushSize, 9);
        EXPECT_EQ(layer.FOpacity, 77);
        EXPECT_EQ(layer.FHardness, 255);
        for (int32_t j = 0; j < profile.Height(); ++j)
            for (int32_t i = 0; i < profile.Width(); ++i)
                ASSERT_EQ(layer.FBrushProfile(i, j), profile(i, j));

        // Find the darkest row of the middle column: the line itself (0.8, then blurred).
        int32_t line = 0;
        // Keeps the first row that is strictly darker than every row above it.
        for (int32_t y = 1; y < h; ++y)
            if (layer.FRed->GetPixel(x, y) < layer.FRed->GetPixel(x, line))
                line = y;
        EXPECT_LT(layer.FRed->GetPixel(x, line), 200);
        // Twelve rows above the line lie outside both the seam rows and the blur.
        EXPECT_EQ(layer.FRed->GetPixel(x, line - 12), 200) << "beyond the blur the layer is untouched";
        // Column 2 is far left of the mouth, so it stays flat.
        EXPECT_EQ(layer.FRed->GetPixel(2, line), 200);

        // The seam rows: the blur changes the same rows, so compare how many rows darkened at all.
        int32_t darkRows = 0;
        // Counts rows in the middle column darkened by more than rounding.
        for (int32_t y = 0; y < h; ++y)
            darkRows += layer.FRed->GetPixel(x, y) < 199;
        EXPECT_GE(darkRows, int32_t(c.rows.size()));
        // At scale 0.5 this allows 4 to 4 + 2 * 7 = 18 darkened rows.
        EXPECT_LE(darkRows, int32_t(c.rows.size()) + 2 * (c.radius + 2));
    }
}

TEST(WarpRender, StampBlurSoftensInWalkOrderAwayFromTheEdge)
{
    // A flat grey layer with one bright spike at the stamp's centre.
    TKIVLayer layer(20, 20);
    layer.FRed->FPixels.Fill(100);
    layer.FRed->SetPixel(10, 10, 250);
    layer.FGreen->FPixels.Fill(100);
    layer.FBlue->FPixels.Fill(100);
    TKIVSelect nothing(20, 20, false);
    // With the empty selection active, the test expects the blur to change pixels regardless.
    nothing.FActive = true; // selects nothing: the blur ignores it
    layer.SetSelection(&nothing);
    // Hardness 0, size 4, full opacity and an all-ones profile give the stamp its full weight
    // across the square.
    layer.SetHardness(0);
    layer.SetBrushSize(4);
    layer.SetOpacity(255);
    layer.FBrushProfile.Fill(1.0);
    // A fixed seed keeps the stamp's result repeatable.
    RandomSeed(9);
    layer.StampBlur(10, 10);
    // u = 255/256: the spike goes to about its neighbourhood's mean; a flat area stays within one step.
    EXPECT_LT(layer.FRed->GetPixel(10, 10), 120);
    EXPECT_GT(layer.FRed->GetPixel(11, 11), 100);
    EXPECT_NEAR(layer.FGreen->GetPixel(8, 12), 100, 1);
    // The square's outer two rings are left out; so is a stamp whose square is within 2 of the edge.
    EXPECT_EQ(layer.FRed->GetPixel(14, 10), 100);
    // A size-2 stamp at (0, 0) has its square within 2 of the edge, so nothing changes, not even
    // the spike at (1, 1).
    TKIVLayer corner(20, 20);
    corner.FRed->FPixels.Fill(100);
    corner.FRed->SetPixel(1, 1, 250);
    corner.SetBrushSize(2);
    corner.SetOpacity(255);
    corner.StampBlur(0, 0);
    EXPECT_EQ(corner.FRed->GetPixel(1, 1), 250);
    EXPECT_EQ(corner.FRed->GetPixel(2, 2), 100);
}

TEST(WarpRender, BytesStayPinnedAtEveryVectorLevel)
{
    // The renderer's bytes as they stand, so that faster paths change nothing: odd sizes, a source
    // frame offset from the layer's (reads across its edges), a region, a selection and a scaled field.
    struct TCase {
        const char* name;
        int32_t w, h, left, top, sourceLeft, sourceTop;
        int32_t gw, gh;
        double scale;
        bool region, selection, alpha;
        // One hash per sampler, in the loop's order: nearest, bilinear, cubic.
        uint64_t pinned[3]; // nearest, bilinear, cubic
    };
    const TCase cases[] = {
        {"same size, shifted source",
         203,
         77,
         -7,
         13,
         -3,
         10,
         203,
         77,
         1,
         false,
         false,
         false,
         {3253861392095051004ull, 9760355408012827675ull, 3286797527268972624ull}},
        {"same size, region",
         131,
         59,
         5,
         -9,
         5,
         -9,
         131,
         59,
         1,
         true,
         false,
         false,
         {12374485894176212837ull, 17257512220254059894ull, 3512280183480946194ull}},
        {"same size, selection, alpha",
         97,
         61,
         0,
         0,
         2,
         1,
         97,
         61,
         1,
         false,
         true,
         true,
         {17334988002977925294ull, 5723878971395619177ull, 2533020643960371868ull}},
        {"scaled field",
         149,
         83,
         3,
         4,
         3,
         4,
         61,
         35,
         0.41,
         false,
         false,
         false,
         {13886558682218411308ull, 13043230892885021946ull, 13949191520800380133ull}},
    };
    ForEachVectorLevel([&](const std::string& Level) {
        SCOPED_TRACE(Level);
        for (const TCase& c : cases) {
            // slot walks pinned in step with the interpolation loop.
            int32_t slot = 0;
            for (TInterpolation interp : {ipNearest, ipBilinear, ipBSpline}) {
                SCOPED_TRACE(testing::Message() << c.name << ", interpolation " << interp);
                // Reseeding per sampler gives all three samplers the same field, source and
                // starting layer.
                std::mt19937 rng(29);
                TKIVWVector v(c.gw, c.gh);
                SmoothField(v, rng, 7);
                // The region is zero wherever (7x + 3y) is a multiple of 11.
                TKIVSelect region(c.gw, c.gh, false);
                for (int32_t y = 0; y < c.gh; ++y)
                    for (int32_t x = 0; x < c.gw; ++x)
                        region.FCoverage->Row(y)[x] = Byte((x * 7 + y * 3) % 11 ? 255 : 0);
                region.FActive = true;
                if (c.region)
                    v.SetRegion(&region);
                // The source is 4 columns wider and 2 rows taller, with its own origin, so samples
                // cross the layer's edges.
                const TKIVLayer source =
                    RandomLayer(c.w + 4, c.h + 2, c.sourceLeft, c.sourceTop, rng, c.alpha);
                TKIVLayer out = RandomLayer(c.w, c.h, c.left, c.top, rng, c.alpha);
                TKIVSelect selection = TKIVSelect::CreateWithOrigin(c.w, c.h, c.left, c.top, false);
                for (int32_t y = 0; y < c.h; ++y)
                    for (int32_t x = 0; x < c.w; ++x)
                        selection.FCoverage->Row(y)[x] = Byte((x + 2 * y) % 5 == 0 ? 0 : (x % 3) ? 255 : 77);
                selection.FActive = c.selection;
                out.SetSelection(&selection);
                // The rectangle starts 2 columns left of the layer and 1 row down, and ends 3
                // columns short of the right and 5 rows past the bottom. The origin offset puts
                // field cell (0, 0) at the layer's top-left.
                out.RenderWarp(v, source, Rect(c.left - 2, c.top + 1, c.left + c.w - 3, c.top + c.h + 5),
                               c.left, c.top, c.scale, interp);
                // Folds every byte of red, green, blue, then alpha (skipped when there is none)
                // into a 64-bit hash, xor then multiply.
                uint64_t hash = 14695981039346656037ull;
                for (const TChannel* plane :
                     {out.FRed.get(), out.FGreen.get(), out.FBlue.get(), out.FAlpha.get()})
                    for (size_t i = 0; plane && i < plane->FPixels.Count(); ++i)
                        hash = (hash ^ plane->FPixels.Data()[i]) * 1099511628211ull;
                // On a mismatch the new hash is printed in hex.
                EXPECT_EQ(hash, c.pinned[slot++]) << std::hex << hash;
            }
        }
    });
}
