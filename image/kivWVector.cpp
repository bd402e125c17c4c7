// The warp field's brush stamps (push, shrink, grow, swirl, remove, slimming) and the warp that
// closes a mouth, with the lip-line mask that the renderer and the seam finishing follow.
#include "image/kivWVector.h"

#include "image/Parallel.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace
{

// The part of [Centre - Radius, Centre + Radius] inside [Low, High], in 64 bits so that far-off
// centres cannot overflow; empty when First > Last.
struct TSpan {
    int32_t First;
    int32_t Last;
};

TSpan ClipSpan(int32_t Centre, int32_t Radius, int64_t Low, int64_t High)
{
    const int64_t first = std::max<int64_t>(int64_t(Centre) - Radius, Low);
    const int64_t last = std::min<int64_t>(int64_t(Centre) + Radius, High);
    if (first > last)
        return {1, 0};
    return {int32_t(first), int32_t(last)};
}

// The lip-line mask's new value where a stamp strengthens it: weak values drop out.
Byte StrengthenedEdge(double V)
{
    return V >= 127 ? Byte(std::min(Round(V), 255)) : Byte(0);
}

void ResizeKeeping(TArray2D<float>& Grid, int32_t Side)
{
    if (Grid.Width() == Side && Grid.Height() == Side)
        return;
    TArray2D<float> resized(Side, Side);
    const int32_t w = std::min(Side, Grid.Width()), h = std::min(Side, Grid.Height());
    for (int32_t y = 0; y < h; ++y)
        std::copy_n(Grid.Row(y), w, resized.Row(y));
    Grid = std::move(resized);
}

// The push of one grid pixel for the modes that move the field, at offset (OX, OY) from the centre.
void PushOf(TWarpMode Mode, int32_t MoveX, int32_t MoveY, int32_t OX, int32_t OY, double& DX, double& DY)
{
    switch (Mode) {
    case wmMove:
        DX = MoveX;
        DY = MoveY;
        break;
    case wmShrink:
        DX = 0.1 * OX;
        DY = 0.1 * OY;
        break;
    case wmGrow:
        DX = -0.1 * OX;
        DY = -0.1 * OY;
        break;
    case wmSwirlCW:
        DX = 0.1 * OY;
        DY = -0.1 * OX;
        break;
    default: // wmSwirlCCW
        DX = -0.1 * OY;
        DY = 0.1 * OX;
        break;
    }
}

// A mean in place from left to right, over [Reach, n - 1 - Reach], of the Reach neighbours each side.
template <class T, class Step> void SmoothInPlace(std::vector<T>& A, int32_t Reach, Step Rule)
{
    const int32_t n = int32_t(A.size());
    for (int32_t c = Reach; c <= n - 1 - Reach; ++c)
        A[c] = Rule(A, c);
}

// The steepest the closing pull may fall off along a column: the skin there is stretched at most twice.
constexpr double MaxMouthSlope = 0.5;

void SmoothNeighbourMean(std::vector<double>& A)
{
    SmoothInPlace(A, 1, [](const std::vector<double>& V, int32_t c) { return (V[c - 1] + V[c + 1]) / 2; });
}

} // namespace

// ---- Construction and brush ---------------------------------------------------------------------

TKIVWVector::TKIVWVector(int32_t Width, int32_t Height)
    : FGridWidth(std::max(Width, 0)), FGridHeight(std::max(Height, 0))
{
    FVector.X.SetSize(FGridWidth, FGridHeight);
    FVector.Y.SetSize(FGridWidth, FGridHeight);
    FBrushVector.X.SetSize(FBrushSide, FBrushSide);
    FBrushVector.Y.SetSize(FBrushSide, FBrushSide);
}

void TKIVWVector::Reset()
{
    FVector.X.SetSize(FGridWidth, FGridHeight);
    FVector.Y.SetSize(FGridWidth, FGridHeight);
    FEdgeMask.reset();
    FEdgeMaskScratch.reset();
    FHasEdgeMask = false;
}

void TKIVWVector::SetBrushSize(int32_t Size)
{
    // The base rebuilds the profile whenever it no longer fits the new square, so a stamp never reads
    // a profile of another size whatever the hardness.
    TKIVBase::SetBrushSize(Size);
    EnsureStampTables();
}

void TKIVWVector::EnsureStampTables()
{
    EnsureBrushTables();
    ResizeKeeping(FBrushVector.X, FBrushSide);
    ResizeKeeping(FBrushVector.Y, FBrushSide);
}

void TKIVWVector::CreateEdgeMasks()
{
    FEdgeMask = std::make_unique<TKIVSelect>(FGridWidth, FGridHeight, false);
    FEdgeMaskScratch = std::make_unique<TKIVSelect>(FGridWidth, FGridHeight, false);
    FEdgeMask->SetPosition(FLeft, FTop);
    FEdgeMask->FCoverage->SetOrigin(FLeft, FTop);
    FEdgeMaskScratch->SetPosition(FLeft, FTop);
    FEdgeMaskScratch->FCoverage->SetOrigin(FLeft, FTop);
    FHasEdgeMask = true;
}

double TKIVWVector::LimitColumn(int32_t X, double Value) const
{
    if (std::isnan(Value))
        return 0;
    if (X + Value < FLeft)
        return double(FLeft) - X;
    if (X + Value > double(FLeft) + FGridWidth - 1)
        return double(FLeft) + FGridWidth - 1 - X;
    return Value;
}

double TKIVWVector::LimitRow(int32_t Y, double Value) const
{
    if (std::isnan(Value))
        return 0;
    if (Y + Value < FTop)
        return double(FTop) - Y;
    if (Y + Value > double(FTop) + FGridHeight - 1)
        return double(FTop) + FGridHeight - 1 - Y;
    return Value;
}

// ---- Stamps -------------------------------------------------------------------------------------

void TKIVWVector::StampWarp(int32_t PrevX, int32_t PrevY, int32_t X, int32_t Y, TWarpMode Mode)
{
    if (Mode < wmMove || Mode > wmRemove || FGridWidth <= 0 || FGridHeight <= 0)
        return;
    EnsureStampTables();
    const int32_t r = FBrushSize;
    const TSpan xs = ClipSpan(X, r, FLeft, int64_t(FLeft) + FGridWidth - 1);
    const TSpan ys = ClipSpan(Y, r, FTop, int64_t(FTop) + FGridHeight - 1);
    if (xs.First > xs.Last || ys.First > ys.Last)
        return;
    const double opacity = FOpacity;
    // A far-off previous position would overflow the difference; it is clamped like any push.
    const int32_t moveX = int32_t(std::clamp<int64_t>(int64_t(PrevX) - X, -INT32_MAX, INT32_MAX));
    const int32_t moveY = int32_t(std::clamp<int64_t>(int64_t(PrevY) - Y, -INT32_MAX, INT32_MAX));
    const double right = double(FLeft) + FGridWidth - 1, bottom = double(FTop) + FGridHeight - 1;
    TChannel* edge = FHasEdgeMask ? FEdgeMask->FCoverage.get() : nullptr;
    TChannel* edgeNew = FHasEdgeMask ? FEdgeMaskScratch->FCoverage.get() : nullptr;

    // What the walk decided per square cell: keep, new displacement, new displacement and edge value.
    enum : Byte { Keep, Displacement, DisplacementAndEdge };
    TArray2D<Byte> outcome(FBrushSide, FBrushSide);

    // Every new value reads the field and mask as they were before the stamp, so rows are independent.
    ParallelRows(ys.First, ys.Last + 1, [&](int32_t FirstRow, int32_t LastRow) {
        for (int32_t y = FirstRow; y < LastRow; ++y) {
            const int32_t j = y - Y + r;
            const int32_t gy = y - FTop;
            for (int32_t x = xs.First; x <= xs.Last; ++x) {
                const int32_t i = x - X + r;
                const int32_t gx = x - FLeft;
                if (!RegionCovers(gx, gy))
                    continue;
                const double p = FBrushProfile(i, j);
                const double w = p <= 0.01 ? 0.0 : p * opacity / 255;
                if (Mode == wmRemove) {
                    FBrushVector.X(i, j) = float(FVector.X(gx, gy) * (1 - 0.5 * w));
                    FBrushVector.Y(i, j) = float(FVector.Y(gx, gy) * (1 - 0.5 * w));
                    outcome(i, j) = Displacement;
                    if (edge) {
                        const Byte e = edge->Row(gy)[gx];
                        edgeNew->Row(gy)[gx] = StrengthenedEdge(0.8 * w * (255 - e) + e);
                        outcome(i, j) = DisplacementAndEdge;
                    }
                    continue;
                }
                if (w == 0)
                    continue;
                double dx, dy;
                PushOf(Mode, moveX, moveY, x - X, y - Y, dx, dy);
                const double px = std::clamp(x + w * dx, double(FLeft), right);
                const double py = std::clamp(y + w * dy, double(FTop), bottom);
                FBrushVector.X(i, j) = float(LimitColumn(x, w * dx + SampleDisplacementX(px, py)));
                FBrushVector.Y(i, j) = float(LimitRow(y, w * dy + SampleDisplacementY(px, py)));
                outcome(i, j) = Displacement;
                if (edge && px < right - 1 && py < bottom - 1) {
                    // The mask moves with the pixels it marks.
                    const int32_t ex = Trunc(px - FLeft), ey = Trunc(py - FTop);
                    const double fx = px - FLeft - ex, fy = py - FTop - ey;
                    const Byte* e0 = edge->Row(ey) + ex;
                    const Byte* e1 = edge->Row(ey + 1) + ex;
                    const double top = (1 - fx) * e0[0] + fx * e0[1];
                    const double low = (1 - fx) * e1[0] + fx * e1[1];
                    const int32_t v = Round((1 - fy) * top + fy * low);
                    edgeNew->Row(gy)[gx] = Byte(v > 240 ? 255 : v);
                    outcome(i, j) = DisplacementAndEdge;
                }
            }
        }
    });

    for (int32_t y = ys.First; y <= ys.Last; ++y)
        for (int32_t x = xs.First; x <= xs.Last; ++x) {
            const int32_t i = x - X + r, j = y - Y + r;
            const int32_t gx = x - FLeft, gy = y - FTop;
            if (outcome(i, j) == Keep)
                continue;
            FVector.X(gx, gy) = FBrushVector.X(i, j);
            FVector.Y(gx, gy) = FBrushVector.Y(i, j);
            if (outcome(i, j) == DisplacementAndEdge)
                edge->Row(gy)[gx] = edgeNew->Row(gy)[gx];
        }
}

void TKIVWVector::StampIron(int32_t X, int32_t Y, double VX, double VY)
{
    if (FGridWidth <= 0 || FGridHeight <= 0)
        return;
    EnsureBrushTables();
    const int32_t r = FBrushSize;
    // The square's last column and row are left out.
    const TSpan xs = ClipSpan(X, r, FLeft, int64_t(FLeft) + FGridWidth);
    const TSpan ys = ClipSpan(Y, r, FTop, int64_t(FTop) + FGridHeight);
    const int64_t reach = int64_t(r) * r;
    const double opacity = FOpacity;
    TChannel* edge = FHasEdgeMask ? FEdgeMask->FCoverage.get() : nullptr;
    for (int32_t x = xs.First; x < xs.Last; ++x)
        for (int32_t y = ys.First; y < ys.Last; ++y) {
            const int32_t i = x - X + r, j = y - Y + r;
            const int32_t gx = x - FLeft, gy = y - FTop;
            if (FDistanceTable(i, j) > reach || !RegionCovers(gx, gy))
                continue;
            const double l = opacity / 2550 * FBrushProfile(i, j);
            float& dx = FVector.X(gx, gy);
            float& dy = FVector.Y(gx, gy);
            dx = float(LimitColumn(x, VX * l + (1 - l) * dx));
            dy = float(LimitRow(y, VY * l + (1 - l) * dy));
            if (edge) {
                Byte& e = edge->Row(gy)[gx];
                e = StrengthenedEdge(2 * l * (255 - e) + e);
            }
        }
}

// ---- Mouth closing ------------------------------------------------------------------------------

TRect TKIVWVector::BuildMouthCloseWarp(const TKIVSelect& Mouth)
{
    if (!FHasEdgeMask)
        CreateEdgeMasks();
    const TChannel& cover = *Mouth.FCoverage;
    // A mouth selection of another size is read where it overlaps the grid.
    const TRect area =
        IntersectRect(Rect(FLeft, FTop, FLeft + FGridWidth, FTop + FGridHeight), cover.Bounds());
    int32_t L = INT32_MAX, R = INT32_MIN, T = INT32_MAX, B = INT32_MIN;
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        const Byte* row = cover.Row(y - cover.FTop) - cover.FLeft;
        for (int32_t x = area.Left; x < area.Right; ++x)
            if (row[x]) {
                L = std::min(L, x);
                R = std::max(R, x + 1);
                T = std::min(T, y);
                B = std::max(B, y + 1);
            }
    }
    // The centre line reads both neighbours of a column: a box narrower than three has no line.
    if (L == INT32_MAX || R - L < 3)
        return {};
    const int32_t W = R - L;
    std::vector<int32_t> top(W, B), bottom(W, T);
    for (int32_t y = T; y < B; ++y) {
        const Byte* row = cover.Row(y - cover.FTop) - cover.FLeft;
        for (int32_t x = L; x < R; ++x)
            if (row[x]) {
                top[x - L] = std::min(top[x - L], y);
                bottom[x - L] = std::max(bottom[x - L], y);
            }
    }
    const auto pairMean = [](const std::vector<int32_t>& A, int32_t c) {
        return (double(A[c - 1]) + A[c + 1]) / 2;
    };

    // The line a fifth of the way down from the upper lip's outline, smoothed.
    std::vector<double> m(W);
    for (int32_t c = 1; c <= W - 2; ++c)
        m[c] = 0.2 * pairMean(bottom, c) + 0.8 * pairMean(top, c);
    m[0] = m[1];
    m[W - 1] = m[W - 2];
    SmoothNeighbourMean(m);
    SmoothNeighbourMean(m);
    const auto mean3 = [](const std::vector<double>& V, int32_t c) {
        return (V[c - 1] + V[c] + V[c + 1]) / 3;
    };
    SmoothInPlace(m, 1, mean3);

    // How far each lip moves to reach the line.
    std::vector<double> up(W), down(W);
    for (int32_t c = 1; c <= W - 2; ++c) {
        up[c] = pairMean(top, c) - m[c];
        down[c] = pairMean(bottom, c) - m[c];
    }
    for (std::vector<double>* a : {&up, &down}) {
        (*a)[0] = (*a)[1];
        (*a)[W - 1] = (*a)[W - 2];
        SmoothNeighbourMean(*a);
        SmoothNeighbourMean(*a);
    }

    FEdgeMask->SetHardness(0);
    FEdgeMask->SetBrushSize(7);
    FEdgeMask->SetOpacity(255);
    FEdgeMask->Clear();
    FEdgeMaskScratch->Clear();
    for (int32_t c = 1; c <= W - 2; ++c) {
        up[c] = mean3(up, c);
        down[c] = mean3(down, c);
        FEdgeMask->Stamp(L + c, Trunc(m[c]));
    }

    // Both lips move onto the line: full pull over the lips, a raised-cosine taper beyond them to nothing
    // at the ends of the reach. The reach is half the mouth's width, unless the pull is too large for
    // a taper that short: then the taper grows with the pull, because a steeper one stretches the skin
    // into streaks and, past a slope of one, folds it (a wide-open mouth's chin turned into a bone).
    const int32_t h = Round(W / 2.0);
    const auto reachFor = [&](double Pull) {
        return std::max(
            h, int32_t(std::ceil(h / 2.0 + std::numbers::pi * std::fabs(Pull) / (2 * MaxMouthSlope))));
    };
    int32_t reachUp = h, reachDown = h;
    for (int32_t c = 0; c < W; ++c) {
        reachUp = std::max(reachUp, reachFor(up[c]));
        reachDown = std::max(reachDown, reachFor(down[c]));
    }
    const int32_t Emin = int32_t(std::max<int64_t>(int64_t(T) - reachUp, FTop));
    const int32_t Dmax = int32_t(std::min<int64_t>(int64_t(B) + reachDown, int64_t(FTop) + FGridHeight));
    const int32_t E2 = int32_t(std::max<int64_t>(int64_t(T) - reachUp, int64_t(FTop) + 1));
    const int32_t D2 = int32_t(std::min<int64_t>(int64_t(B) + reachDown, int64_t(FTop) + FGridHeight - 2));
    const int32_t e = Trunc(0.1 * W);
    const int32_t Ls = std::max(L - e - 1, FLeft + 1);
    const int32_t Re = int32_t(std::min<int64_t>(int64_t(R) + e + 1, int64_t(FLeft) + FGridWidth - 1));
    const int32_t spread = std::max(h / 2, 1);
    // Everything below changes only this part of the grid (the 3 x 3 mean reaches one row past the
    // pull); what was there before is kept to tell this warp's pull from earlier strokes.
    const TRect changed =
        Rect(int32_t(std::max<int64_t>(int64_t(std::min(L, Ls)) - spread, FLeft)), std::min(Emin, E2),
             int32_t(std::min<int64_t>(int64_t(std::max(R, Re + 1)) + spread, int64_t(FLeft) + FGridWidth)),
             std::max(Dmax, D2 + 1));
    TArray2D<float> before(changed.Width(), changed.Height());
    for (int32_t y = changed.Top; y < changed.Bottom; ++y)
        std::copy_n(FVector.Y.Row(y - FTop) + (changed.Left - FLeft), changed.Width(),
                    before.Row(y - changed.Top));

    const int64_t gridTop = FTop, gridEnd = int64_t(FTop) + FGridHeight;
    for (int32_t x = L; x < R; ++x) {
        const int32_t c = x - L;
        const int64_t E = std::max<int64_t>(int64_t(top[c]) - reachFor(up[c]), gridTop);
        const int64_t D = std::min<int64_t>(int64_t(bottom[c]) + reachFor(down[c]), gridEnd);
        // The full pull reaches h / 2 beyond each lip, the rest of the reach is taper; both shrink
        // in proportion where the grid's edge cuts the reach short.
        const double taperTop = (top[c] - E) * (1 - std::min(h / 2.0 / reachFor(up[c]), 1.0));
        const double taperBottom = (D - bottom[c]) * (1 - std::min(h / 2.0 / reachFor(down[c]), 1.0));
        for (int64_t y = E; y < D; ++y) {
            const bool below = y > m[c];
            double add = below ? down[c] : up[c];
            // A lip on the grid's first or last row has no taper beyond it and gets the full pull.
            if (!below && taperTop > 0 && y < E + taperTop)
                add *= (1 - std::cos(std::numbers::pi * double(y - E) / taperTop)) / 2;
            else if (below && taperBottom > 0 && y > D - taperBottom)
                add *= (1 - std::cos(std::numbers::pi * double(D - y) / taperBottom)) / 2;
            float& dy = FVector.Y(x - FLeft, int32_t(y - FTop));
            dy = float(LimitRow(int32_t(y), dy + add));
        }
    }

    // 3 x 3 mean in place: neighbours already smoothed in this pass count as they now are.
    for (int32_t x = L + 1; x <= R - 2; ++x)
        for (int32_t y = E2; y <= D2; ++y)
            for (TArray2D<float>* grid : {&FVector.X, &FVector.Y}) {
                const int32_t gx = x - FLeft, gy = y - FTop;
                double sum = 0;
                for (int32_t v = gy - 1; v <= gy + 1; ++v)
                    for (int32_t u = gx - 1; u <= gx + 1; ++u)
                        sum += (*grid)(u, v);
                (*grid)(gx, gy) = float(sum / 9);
            }

    // The seam band: rows next to the line take the pull of rows a little farther out, so the lips
    // meet along a line instead of a smear. The offsets n are i (1 + cos(i pi / 3)) / 2.
    static constexpr double SeamOffset[7] = {0, -0.5, -0.75, 0, 0.75, 0.5, 0};
    for (int32_t x = L; x < R; ++x) {
        const int32_t k = Round(m[x - L]);
        double v[7];
        for (int32_t i = -3; i <= 3; ++i) {
            const double n = SeamOffset[i + 3];
            v[i + 3] = n + SampleDisplacementY(x, double(k) + i + 3 * n);
        }
        for (int32_t i = -3; i <= 3; ++i) {
            const int64_t gy = int64_t(k) + i - FTop;
            if (gy >= 0 && gy < FGridHeight)
                FVector.Y(x - FLeft, int32_t(gy)) = float(v[i + 3]);
        }
    }
    for (int32_t x = L; x < R; ++x) {
        const int64_t at = int64_t(Round(m[x - L])) - FTop, from = int64_t(Round(m[x - L] + 1)) - FTop;
        if (at >= 0 && at < FGridHeight && from >= 0 && from < FGridHeight)
            FVector.Y(x - FLeft, int32_t(at)) = FVector.Y(x - FLeft, int32_t(from));
    }

    // The corners of the mouth fade into the columns beside them over a tenth of its width.
    const auto taper = [&](int32_t First, int32_t Last, int32_t Toward, auto Weight) {
        for (int32_t x = First; x <= Last; ++x) {
            const double P = Weight(x);
            for (int32_t y = E2; y <= D2 - 1; ++y) {
                float& dy = FVector.Y(x - FLeft, y - FTop);
                dy = float((1 - P) * dy + P * FVector.Y(Toward - FLeft, y - FTop));
            }
        }
        for (int32_t x = First; x <= Last; ++x)
            for (int32_t y = E2 + 1; y <= D2 - 2; ++y) {
                const int32_t gx = x - FLeft, gy = y - FTop;
                FVector.Y(gx, gy) =
                    float((double(FVector.Y(gx, gy - 1)) + FVector.Y(gx, gy) + FVector.Y(gx, gy + 1)) / 3);
            }
    };
    if (L - Ls > 0)
        taper(Ls, L, L + 1,
              [&](int32_t x) { return (1 + std::cos((L - x) * std::numbers::pi / (L - Ls))) / 2; });
    if (Re - R + 1 > 0)
        taper(R, Re, R - 1,
              [&](int32_t x) { return (1 + std::cos((x - R + 1) * std::numbers::pi / (Re - R + 1))) / 2; });

    // This warp's pull is spread sideways the more the farther a row lies from the opening, so the
    // corners of a round opening and the ends of a square one do not shear the skin above and below
    // them into wedges; inside the opening it stays as it is, so the lips still meet there.
    std::vector<double> added(size_t(changed.Width())), sums(size_t(changed.Width()) + 1);
    for (int32_t y = changed.Top; y < changed.Bottom; ++y) {
        float* row = FVector.Y.Row(y - FTop) + (changed.Left - FLeft);
        const float* old = before.Row(y - changed.Top);
        sums[0] = 0;
        for (int32_t i = 0; i < changed.Width(); ++i) {
            added[i] = double(row[i]) - old[i];
            sums[i + 1] = sums[i] + added[i];
        }
        for (int32_t i = 0; i < changed.Width(); ++i) {
            const int32_t x = changed.Left + i, c = std::clamp(x - L, 0, W - 1);
            const int32_t d = y < top[c] ? top[c] - y : y > bottom[c] ? y - bottom[c] : 0;
            const int32_t r = std::min(d, spread);
            // Past the part that changed the pull is 0; so it is past the grid's edge.
            const int32_t first = std::max(i - r, 0), last = std::min(i + r, changed.Width() - 1);
            row[i] = float(LimitRow(y, old[i] + (sums[last + 1] - sums[first]) / (2 * r + 1)));
        }
    }
    return changed;
}
