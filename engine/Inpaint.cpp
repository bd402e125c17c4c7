// Fast-marching inpainting: arrival times of the front by waves, a smoothing of them, then a second
// march that colours each reached pixel from its known neighbours weighted by direction, distance and
// level, on a copy of the region reduced so that its shorter mask side is about 20 pixels.
#include "engine/Inpaint.h"

#include "image/common.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr TPoint MarchOffsets[4] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};

// Sigma of the detail taken from the clone source, by the region's shorter side.
double GuideSigma(int32_t ShorterSide)
{
    // Steps by the side: below 40 gives 4, 40 to 69 gives 6, 70 to 99 gives 7, 100 to 499 gives 8
    // and 500 or more gives 10.
    if (ShorterSide < 40)
        return 4;
    if (ShorterSide < 70)
        return 6;
    if (ShorterSide < 100)
        return 7;
    if (ShorterSide >= 500)
        return 10;
    return 8;
}

} // namespace

// FBounds starts as (width, height, 0, 0), left past right, the empty mark that ComputeRegion also
// sets before it searches.
TInpaint::TInpaint(int32_t Width, int32_t Height)
    : FImageWidth(Width), FImageHeight(Height), FBounds{Width, Height, 0, 0}
{
}

TInpaint::~TInpaint() = default;

// Releases the three work copies; InpaintRegion's scope guard calls it on every exit after a
// region is found, a thrown exception included.
void TInpaint::FreeWork()
{
    FRegion.reset();
    FGuide.reset();
    FMask.reset();
}

bool TInpaint::ComputeRegion(const TKIVLayer& Source, const TKIVSelect& Mask, int32_t OffsetX,
                             int32_t OffsetY, double Radius, const TRect* Within)
{
    FBounds = {FImageWidth, FImageHeight, 0, 0};
    const TChannel& coverage = *Mask.FCoverage;
    TRect scan = IntersectRect(
        IntersectRect(coverage.Bounds(), {0, 0, FImageWidth, FImageHeight}),
        {Source.FLeft, Source.FTop, Source.FLeft + Source.FWidth, Source.FTop + Source.FHeight});
    if (Within)
        scan = IntersectRect(scan, *Within);
    TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = scan.Top; y < scan.Bottom; ++y) {
        // The row pointer is shifted back by the coverage's own origin so that it is indexed by
        // image x; scan lies inside the coverage bounds, so every index read is within the row.
        const Byte* row = coverage.Row(y - coverage.FTop) - coverage.FLeft;
        for (int32_t x = scan.Left; x < scan.Right; ++x)
            if (row[x]) {
                box.Left = std::min(box.Left, x);
                box.Right = std::max(box.Right, x);
                box.Top = std::min(box.Top, y);
                box.Bottom = std::max(box.Bottom, y);
            }
    }
    // Nothing painted: no region, and no sizes to go negative below.
    if (box.Left > box.Right)
        return false;
    // A box one pixel wide or high has a shorter side of 0 and is solved at full scale.
    const int32_t shorter = std::min(box.Right - box.Left, box.Bottom - box.Top);
    // The box is inclusive, so shorter is one less than the pixel count: a box of 101 by 201
    // pixels gives shorter 100 and FScale 0.2; a box 21 pixels or less on a side stays at 1.
    FScale = shorter > 0 ? std::min(1.0, 20.0 / shorter) : 1.0;
    // The margin is FRadius grid cells turned back into image pixels, plus the brush Radius, so
    // the reduced grid has known pixels all round: with FScale 0.2 and Radius 10, m = 50 + 10 = 60
    // pixels, 12 cells; the 1e8 caps keep the sum within int32.
    const int32_t m = Round(std::min(FRadius / FScale, 1e8)) + Round(std::clamp(Radius, 0.0, 1e8));
    // The margin stops at the source layer's last row and column and at the image's; column 0 and
    // row 0 are never included.
    const int32_t lowX = std::max(Source.FLeft, 1), lowY = std::max(Source.FTop, 1);
    const int32_t highX = std::min(Source.FLeft + Source.FWidth - 1, FImageWidth - 1);
    const int32_t highY = std::min(Source.FTop + Source.FHeight - 1, FImageHeight - 1);
    // The margin arithmetic runs in 64 bits, so an edge moved by a large m cannot wrap before it
    // is clamped.
    const auto lowered = [](int32_t V, int32_t By, int32_t Floor) {
        return int32_t(std::max<int64_t>(int64_t(V) - By, Floor));
    };
    const auto raised = [](int32_t V, int32_t By, int32_t Ceiling) {
        return int32_t(std::min<int64_t>(int64_t(V) + By, Ceiling));
    };
    box = {lowered(box.Left, m, lowX), lowered(box.Top, m, lowY), raised(box.Right, m, highX),
           raised(box.Bottom, m, highY)};
    // The guide is the same rectangle at the clone source; where it would leave the source, both
    // rectangles give up that strip so that they keep one size.
    TRect guide{box.Left - OffsetX, box.Top - OffsetY, box.Right - OffsetX, box.Bottom - OffsetY};
    // Example: box.Left 40 with OffsetX 50 puts guide.Left at -10; with lowX 1 both lose 11
    // columns, so box.Left becomes 51 and guide.Left 1.
    if (guide.Left < lowX) {
        box.Left += lowX - guide.Left;
        guide.Left = lowX;
    }
    if (guide.Top < lowY) {
        box.Top += lowY - guide.Top;
        guide.Top = lowY;
    }
    if (guide.Right > highX) {
        box.Right -= guide.Right - highX;
        guide.Right = highX;
    }
    if (guide.Bottom > highY) {
        box.Bottom -= guide.Bottom - highY;
        guide.Bottom = highY;
    }
    FBounds = box;
    FGuideBounds = guide;
    // A clone offset that pushes the guide wholly out of the source leaves box inverted, and then
    // no fill is made.
    return box.Right >= box.Left && box.Bottom >= box.Top;
}

// Copies red, green and blue but not alpha, reading image position (R.Left + i, R.Top + j); Into's
// size, not R, sets how much is read.
void TInpaint::CopyRegion(const TKIVLayer& Source, const TRect& R, TKIVLayer& Into)
{
    const std::pair<const TChannel*, TChannel*> planes[3] = {{Source.FRed.get(), Into.FRed.get()},
                                                             {Source.FGreen.get(), Into.FGreen.get()},
                                                             {Source.FBlue.get(), Into.FBlue.get()}};
    for (const auto& [from, to] : planes)
        for (int32_t j = 0; j < to->FHeight; ++j) {
            Byte* out = to->Row(j);
            for (int32_t i = 0; i < to->FWidth; ++i)
                out[i] = from->GetPixel(R.Left + i, R.Top + j);
        }
}

void TInpaint::CopyMaskRegion(const TKIVSelect& Source, const TRect& R, TKIVSelect& Into)
{
    TChannel& to = *Into.FCoverage;
    for (int32_t j = 0; j < to.FHeight; ++j) {
        Byte* out = to.Row(j);
        for (int32_t i = 0; i < to.FWidth; ++i)
            out[i] = Source.FCoverage->GetPixel(R.Left + i, R.Top + j);
    }
}

// Works at the mask's current size, the reduced one when FScale is below 1.
void TInpaint::InitFlags()
{
    const int32_t w = FMask->FCoverage->FWidth, h = FMask->FCoverage->FHeight;
    FFlags.SetSize(w, h);
    FTime.SetSize(w, h);
    const TChannel& mask = *FMask->FCoverage;
    const auto covered = [&](int32_t X, int32_t Y) { return mask.Row(Y)[X] != 0; };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Border pixels stay out of the march: a covered one is band at time 0 and an
            // uncovered one is known, so no neighbour test reads off the grid.
            const bool inner = x >= 1 && x <= w - 2 && y >= 1 && y <= h - 2;
            int32_t flag = covered(x, y) ? FlagBand : FlagKnown;
            double t = 0;
            // A covered inner pixel with an uncovered edge neighbour starts the front at time 0;
            // one covered on all four edges waits inside at Infinity.
            if (inner && covered(x, y)) {
                flag = FlagInside;
                t = Infinity;
                for (const TPoint& o : MarchOffsets)
                    if (!covered(x + o.X, y + o.Y)) {
                        flag = FlagBand;
                        t = 0;
                        break;
                    }
            }
            FFlags(x, y) = flag;
            FTime(x, y) = t;
        }
    // The starting flags are kept: the fill march starts from them again, and InpaintPixel uses
    // them to tell pixels known from the start from those the march reached.
    FSavedFlags = FFlags;
    RebuildBand();
}

// Solves the upwind distance equation from one horizontal and one vertical neighbour. With one
// known it is that time plus 1. With both, ta = tb = 0 gives q = √2 and s ≈ -0.71, which is
// rejected, so s + q ≈ 0.71 is returned. When |ta − tb| exceeds √2, q is 0 and the pair gives
// Infinity.
double TInpaint::SolveEikonal(int32_t AX, int32_t AY, int32_t BX, int32_t BY) const
{
    const bool a = FFlags(AX, AY) == FlagKnown, b = FFlags(BX, BY) == FlagKnown;
    if (!a && !b)
        return Infinity;
    const double ta = FTime(AX, AY), tb = FTime(BX, BY);
    if (!b)
        return ta + 1;
    if (!a)
        return tb + 1;
    const double d = ta - tb;
    const double q = d * d <= 2 ? std::sqrt(2 - d * d) : 0;
    const double s = (ta + tb - q) / 2;
    if (s >= ta && s >= tb)
        return s;
    if (s + q >= ta && s + q >= tb)
        return s + q;
    return Infinity;
}

// Takes the smallest over the four quadrants; X and Y must be at least 1 from the edge, which
// March's bounds check ensures.
double TInpaint::MinValue(int32_t X, int32_t Y) const
{
    double t = Infinity;
    t = std::min(t, SolveEikonal(X - 1, Y, X, Y - 1));
    t = std::min(t, SolveEikonal(X + 1, Y, X, Y - 1));
    t = std::min(t, SolveEikonal(X - 1, Y, X, Y + 1));
    t = std::min(t, SolveEikonal(X + 1, Y, X, Y + 1));
    return t;
}

// Gathers the band pixels column by column; the stable sort keeps that order among equal times,
// such as the 0 of the first front.
void TInpaint::RebuildBand()
{
    FBand.clear();
    for (int32_t x = 0; x < FFlags.Width(); ++x)
        for (int32_t y = 0; y < FFlags.Height(); ++y)
            if (FFlags(x, y) == FlagBand)
                FBand.push_back({x, y, FTime(x, y)});
    std::stable_sort(FBand.begin(), FBand.end(), CompareBandPoints);
}

// Mixes each inner time with its four diagonal neighbours (weights 1/2 and 1/8 each, summing to 1)
// in place, so the column to the left is already smoothed when it is read; border times stay as
// they are.
void TInpaint::SmoothDistance()
{
    const int32_t w = FTime.Width(), h = FTime.Height();
    for (int32_t x = 1; x < w - 1; ++x)
        for (int32_t y = 1; y < h - 1; ++y)
            FTime(x, y) = 0.5 * FTime(x, y) + 0.125 * (FTime(x - 1, y - 1) + FTime(x + 1, y - 1) +
                                                       FTime(x - 1, y + 1) + FTime(x + 1, y + 1));
}

void TInpaint::March(bool Fill)
{
    const int32_t w = FFlags.Width(), h = FFlags.Height();
    // Pixels reached in one wave wait for the next, which takes them in order of arrival time.
    while (!FBand.empty()) {
        // The wave does not change the list it walks; the pixels it reaches become band and
        // RebuildBand gathers them for the next wave, until a wave reaches nothing new.
        for (size_t i = 0; i < FBand.size(); ++i) {
            const TBandPoint p = FBand[i];
            FFlags(p.X, p.Y) = FlagKnown;
            for (const TPoint& o : MarchOffsets) {
                const int32_t nx = p.X + o.X, ny = p.Y + o.Y;
                // Neighbours are taken only from 1 to w - 3 and from 1 to h - 3, so MinValue and
                // the gradients read inside the grid.
                if (nx <= 0 || ny <= 0 || nx >= w - 2 || ny >= h - 2)
                    continue;
                int32_t& flag = FFlags(nx, ny);
                if (flag == FlagKnown)
                    continue;
                // The fill pass colours an inside pixel once, when it is first reached, using the
                // first pass's smoothed times.
                if (Fill) {
                    if (flag == FlagInside) {
                        flag = FlagBand;
                        InpaintPixel(nx, ny);
                    }
                } else {
                    // The first pass recomputes the time of every unknown neighbour whenever a
                    // pixel next to it turns known.
                    if (flag == FlagInside)
                        flag = FlagBand;
                    FTime(nx, ny) = MinValue(nx, ny);
                }
            }
        }
        RebuildBand();
    }
}

void TInpaint::CollectKnownNeighbours(int32_t X, int32_t Y)
{
    // Only pixels that can lend a colour and its gradient: inside the inner grid, with no neighbour
    // still to fill. Pixels in the pixel's own column or row are left out.
    FNeighbours.clear();
    // r is FRadius in grid cells; the window is clamped to 1..w-2 and 1..h-2 so that each
    // neighbour's colour gradient reads inside the grid.
    const int32_t w = FFlags.Width(), h = FFlags.Height(), r = FRadius;
    for (int32_t l = std::max(Y - r, 1); l <= std::min(Y + r, h - 2); ++l)
        for (int32_t k = std::max(X - r, 1); k <= std::min(X + r, w - 2); ++k) {
            // Leaving out X's column and Y's row also keeps dst above 0 in InpaintPixel.
            if (k == X || l == Y || (k - X) * (k - X) + (l - Y) * (l - Y) > r * r ||
                FFlags(k, l) != FlagKnown)
                continue;
            if (FFlags(k + 1, l) == FlagInside || FFlags(k - 1, l) == FlagInside ||
                FFlags(k, l + 1) == FlagInside || FFlags(k, l - 1) == FlagInside)
                continue;
            FNeighbours.push_back({k, l});
        }
}

void TInpaint::InpaintPixel(int32_t X, int32_t Y)
{
    CollectKnownNeighbours(X, Y);
    // The time gradient is a central difference divided by 4, read from the smoothed times.
    const double t = FTime(X, Y);
    const double gradTX = (FTime(X + 1, Y) - FTime(X - 1, Y)) / 4;
    const double gradTY = (FTime(X, Y + 1) - FTime(X, Y - 1)) / 4;
    TChannel* planes[3] = {FRegion->FRed.get(), FRegion->FGreen.get(), FRegion->FBlue.get()};
    double sum = 0;
    double acc[3] = {0, 0, 0};
    for (const TPoint& n : FNeighbours) {
        // r points from the neighbour to the pixel; the neighbour's colour is carried along it by
        // its own gradient, v + g·r.
        const double rx = X - n.X, ry = Y - n.Y;
        const double dst = std::sqrt(rx * rx + ry * ry);
        // dir is how far r runs along the time gradient, dstW the inverse square distance and lev
        // nearness in time, with a pixel known from the start taken as time -dst. Example: r (3,
        // 4), t 2, gradient (0.25, 0): dst 5, dir 0.15, dstW 0.04, lev 1/8, weight 0.00075.
        const double dir = std::fabs(Dot(gradTX, gradTY, rx, ry) / dst);
        const double dstW = 1 / (dst * dst);
        const double lev = FSavedFlags(n.X, n.Y) == FlagKnown ? 1 / (std::fabs(dst + t) + 1)
                                                              : 1 / (std::fabs(FTime(n.X, n.Y) - t) + 1);
        // A zero gradient would zero every weight, so dir is left out then.
        const double w = dir == 0 ? lev * dstW : lev * dir * dstW;
        sum += w;
        for (int32_t c = 0; c < 3; ++c) {
            const TChannel& p = *planes[c];
            const double v = p.Row(n.Y)[n.X];
            const double gx = (p.Row(n.Y)[n.X + 1] - p.Row(n.Y)[n.X - 1]) / 4.0;
            const double gy = (p.Row(n.Y + 1)[n.X] - p.Row(n.Y - 1)[n.X]) / 4.0;
            acc[c] += (Dot(gx, gy, rx, ry) + v) * w;
        }
    }
    // With no usable neighbour the pixel keeps the colour copied from the source.
    if (sum == 0)
        return;
    for (int32_t c = 0; c < 3; ++c)
        planes[c]->Row(Y)[X] = Byte(ClampByte(Round(acc[c] / sum)));
}

// Runs on the full-size region after it is enlarged back: each covered pixel moves by twice the
// guide's distance from 128, so a guide value of 128 changes nothing and 140 adds 24, clamped to a
// byte.
void TInpaint::AddDetail()
{
    const TChannel& mask = *FMask->FCoverage;
    const std::pair<TChannel*, const TChannel*> planes[3] = {{FRegion->FRed.get(), FGuide->FRed.get()},
                                                             {FRegion->FGreen.get(), FGuide->FGreen.get()},
                                                             {FRegion->FBlue.get(), FGuide->FBlue.get()}};
    for (const auto& [region, guide] : planes)
        for (int32_t y = 0; y < region->FHeight; ++y) {
            Byte* out = region->Row(y);
            const Byte* g = guide->Row(y);
            // This is FMask after its reduction and enlargement, not the painted coverage.
            const Byte* m = mask.Row(y);
            for (int32_t x = 0; x < region->FWidth; ++x)
                if (m[x])
                    out[x] = Byte(ClampByte(out[x] + 2 * g[x] - 256));
        }
}

void TInpaint::BlendRegionInto(const TKIVLayer& Source, TKIVLayer& Target, const TKIVSelect& BlendMask) const
{
    const TChannel& mask = *BlendMask.FCoverage;
    const std::tuple<const TChannel*, TChannel*, const TChannel*> planes[3] = {
        {Source.FRed.get(), Target.FRed.get(), FRegion->FRed.get()},
        {Source.FGreen.get(), Target.FGreen.get(), FRegion->FGreen.get()},
        {Source.FBlue.get(), Target.FBlue.get(), FRegion->FBlue.get()}};
    for (const auto& [from, to, region] : planes)
        for (int32_t j = 0; j < mask.FHeight; ++j) {
            const Byte* m = mask.Row(j);
            const Byte* fill = region->Row(j);
            for (int32_t i = 0; i < mask.FWidth; ++i) {
                // With coverage d the result is (source × (256 − d) + fill × d) / 256: d 128 over
                // source 100 and fill 200 gives 150.
                const int32_t d = m[i];
                if (!d)
                    continue;
                // The mask and the fill are region-local; FBounds brings them to image
                // coordinates.
                const int32_t x = FBounds.Left + i, y = FBounds.Top + j;
                to->SetPixel(x, y, Byte((from->GetPixel(x, y) * (256 - d) + d * fill[i]) >> 8));
            }
        }
}

void TInpaint::InpaintRegion(const TKIVLayer& Source, TKIVLayer& Target, const TKIVSelect& Mask,
                             int32_t OffsetX, int32_t OffsetY, double Radius, const TRect* Within)
{
    // When nothing is painted, no work copies are made and Target is left as it is.
    if (!ComputeRegion(Source, Mask, OffsetX, OffsetY, Radius, Within))
        return;
    struct TFreeWork {
        TInpaint& Owner;
        ~TFreeWork() { Owner.FreeWork(); }
    } freeWork{*this};

    const int32_t w = FBounds.Right - FBounds.Left + 1, h = FBounds.Bottom - FBounds.Top + 1;
    FMask = std::make_unique<TKIVSelect>(w, h, false);
    CopyMaskRegion(Mask, FBounds, *FMask);
    FMask->FActive = true;
    // Copied before FMask is reduced and enlarged, so the final blend uses the exact painted
    // coverage.
    TKIVSelect blendMask(w, h, false);
    blendMask.CopyFrom(*FMask);

    FRegion = std::make_unique<TKIVLayer>(w, h);
    CopyRegion(Source, FBounds, *FRegion);
    FRegion->SetSelection(FMask.get());
    {
        // The clone-source pixels, the same size as the region; FGuide is high-passed from them
        // with a sigma chosen by the shorter side.
        TKIVLayer guideSource(w, h);
        CopyRegion(Source, FGuideBounds, guideSource);
        FGuide = std::make_unique<TKIVLayer>(w, h);
        FGuide->CopyFrom(guideSource);
        FGuide->SetSelection(FMask.get());
        FGuide->HighPass(guideSource, GuideSigma(std::min(w, h)));
    }

    // Example: 221 by 321 pixels at FScale 0.2 gives 44 by 64.
    FRegionWidth = std::max(1, Round(w * FScale));
    FRegionHeight = std::max(1, Round(h * FScale));
    if (FScale != 1) {
        FRegion->ResizeTo(FRegionWidth, FRegionHeight);
        FMask->ResizeTo(FRegionWidth, FRegionHeight);
    }

    InitFlags();
    // The first march uses up the band, so the starting band is kept and restored with the flags;
    // the fill then starts from the same front with the smoothed times.
    const std::vector<TBandPoint> initialBand = FBand;
    March(false);
    SmoothDistance();
    FFlags = FSavedFlags;
    FBand = initialBand;
    March(true);

    // A radius-3 blur over the whole reduced region softens the fill before it is enlarged.
    FRegion->GaussianBlurRect(*FRegion, {0, 0, FRegion->FWidth, FRegion->FHeight}, 3);
    if (FScale != 1) {
        FRegion->ResizeTo(w, h);
        FMask->ResizeTo(w, h);
    }
    // A region 40 pixels or less on its shorter side gets no grain from the clone source.
    if (std::min(w, h) > 40)
        AddDetail();
    BlendRegionInto(Source, Target, blendMask);
}
