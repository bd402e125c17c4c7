// Selection painting: the brush stamp, the region fills, feathering (at reduced size for large radii),
// the coverage-range selection, the majority filter and the trimap.
#include "image/kivSelect.h"

#include "image/Parallel.h"
#include "image/SelectionPaint.h"
#include "image/common.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

namespace
{

std::string FormatLine(const char* Format, auto... Values)
{
    char text[256];
    std::snprintf(text, sizeof text, Format, Values...);
    return text;
}

// 3 x Radius as a margin, bounded so that a huge radius cannot overflow the rectangle arithmetic.
int32_t FeatherMargin(double Radius)
{
    return Round(std::clamp(3.0 * Radius, -1e9, 1e9));
}

// The reduction a feather of the given radius blurs at, by the thresholds that the integer radius
// callers use (Radius > 9, > 19, > 29); 1 is full size.
int32_t ReductionForIntegerRadius(int32_t Radius)
{
    return Radius > 29 ? 8 : Radius > 19 ? 5 : Radius > 9 ? 4 : 1;
}

double ReducedSigma(double Radius, int32_t Scale)
{
    switch (Scale) {
    case 4:
        return Radius * 0.25;
    case 5:
        return Radius / 5;
    case 8:
        return Radius * 0.125;
    default:
        return Radius;
    }
}

// Holds a selection's hard mask aside while the coverage makes a round trip through a reduced size,
// and puts it back exactly as it was, also when the trip fails.
class TMaskAside
{
  public:
    TMaskAside(TBoolArray& Mask, bool& HasMask)
        : FMask(Mask), FHasMask(HasMask), FKept(std::move(Mask)), FHad(HasMask)
    {
        HasMask = false;
    }
    ~TMaskAside()
    {
        FMask = std::move(FKept);
        FHasMask = FHad;
    }
    TMaskAside(const TMaskAside&) = delete;
    TMaskAside& operator=(const TMaskAside&) = delete;

  private:
    TBoolArray& FMask;
    bool& FHasMask;
    TBoolArray FKept;
    bool FHad;
};

} // namespace

void TKIVSelect::Stamp(int32_t X, int32_t Y)
{
    FActive = true;
    EnsureBrushTables();
    const int32_t r = FBrushSize;
    const int32_t side = 2 * r + 1;
    if (r < 0 || FDistanceTable.Width() != side || FDistanceTable.Height() != side)
        return;
    const bool hard = FHardness != 0;
    // Without a soft profile of the brush's size a soft stamp reaches nothing.
    if (!hard && (FBrushProfile.Width() != side || FBrushProfile.Height() != side))
        return;
    TChannel& coverage = *FCoverage;
    const TRect square = GrowAndClip({X, Y, int32_t(std::min<int64_t>(int64_t(X) + 1, INT32_MAX)),
                                      int32_t(std::min<int64_t>(int64_t(Y) + 1, INT32_MAX))},
                                     r, IntersectRect(Bounds(), coverage.Bounds()));
    const int64_t reach = int64_t(r) * r;
    const Byte hardValue = Byte(FOpacity & 0xFF);
    for (int32_t y = square.Top; y < square.Bottom; ++y) {
        Byte* row = coverage.Row(y - coverage.FTop);
        const int32_t j = int32_t(int64_t(y) - Y + r);
        for (int32_t x = square.Left; x < square.Right; ++x) {
            const int32_t i = int32_t(int64_t(x) - X + r);
            if (FDistanceTable(i, j) > reach)
                continue;
            Byte& pixel = row[x - coverage.FLeft];
            if (hard) {
                pixel = hardValue;
                if (FHasMask) {
                    const uint32_t mx = uint32_t(x - coverage.FLeft), my = uint32_t(y - coverage.FTop);
                    if (mx < uint32_t(FMask.Width()) && my < uint32_t(FMask.Height()))
                        FMask(int32_t(mx), int32_t(my)) = FOpacity != 0;
                }
            } else {
                pixel = SoftStampValue(pixel, Round(FBrushProfile(i, j) * 255), FOpacity);
            }
        }
    }
}

void TKIVSelect::FloodFillUnselected(int32_t X, int32_t Y, TRect& Bounds)
{
    FloodFillZeros(*FCoverage, X, Y, Bounds);
    FActive = true;
}

void TKIVSelect::FillOutsideRange(int32_t X, int32_t Y, Byte Value, Byte Low, Byte High, TRect& Bounds)
{
    FillOutsideRangeRegion(*FCoverage, X, Y, Value, Low, High, Bounds);
    FActive = true;
}

void TKIVSelect::BlurAtScale(const TRect& Box, double Sigma, int32_t Scale, bool ResizeWholeToScale,
                             bool BoxRelativeToOrigin, bool Log)
{
    if (Scale <= 1) {
        FCoverage->GaussianBlurInPlace(Box, Sigma);
        return;
    }
    const int32_t w = FWidth, h = FHeight;
    const auto scaled = [&](int32_t V, int32_t Origin) {
        return BoxRelativeToOrigin ? Origin + (V - Origin) / Scale : V / Scale;
    };
    const TRect box{scaled(Box.Left, FLeft), scaled(Box.Top, FTop), scaled(Box.Right, FLeft),
                    scaled(Box.Bottom, FTop)};
    const TMaskAside maskAside(FMask, FHasMask);
    if (ResizeWholeToScale)
        ResizeTo(w / Scale, h / Scale);
    else
        ResizeToWidth(w / Scale);
    if (Log) {
        const TRect plane = FCoverage->Bounds();
        LogLine(FormatLine(" - resize selection rect(%d,%d,%d,%d) chanel(%d,%d,%d,%d)", box.Left, box.Top,
                           box.Right, box.Bottom, plane.Left, plane.Top, plane.Right, plane.Bottom));
    }
    FCoverage->GaussianBlurInPlace(box, Sigma);
    ResizeTo(w, h);
}

void TKIVSelect::Feather(double Radius)
{
    if (!FActive)
        return;
    const TRect all = Bounds();
    TRect box;
    if (FHasMask) {
        box = CoverageFromMask();
    } else {
        box = NonzeroBounds(*FCoverage, all);
    }
    FActive = !box.IsEmpty();
    box = GrowAndClip(box, FeatherMargin(Radius), all);
    LogLine(" - feather find Rect - pass");
    if (!(Radius > 0) || !FActive)
        return;
    const int32_t scale = Radius < 10 ? 1 : Radius < 20 ? 4 : Radius < 30 ? 5 : 8;
    BlurAtScale(box, ReducedSigma(Radius, scale), scale, scale == 4, true, true);
    LogLine(FormatLine(" - feather generate (%f) - pass", Radius));
    FFeatherRadius = Radius;
}

void TKIVSelect::FeatherFrom(const TKIVSelect& Source, int32_t Radius)
{
    if (!Source.FActive) {
        FActive = false;
        return;
    }
    const TRect all = Bounds();
    TRect box = NonzeroBounds(*Source.FCoverage, all);
    FActive = !box.IsEmpty();
    box = GrowAndClip(box, FeatherMargin(Radius), all);
    LogLine(" - feather find Rect - pass");
    if (Radius <= 0 || !FActive)
        return;
    if (&Source != this)
        CopyFrom(Source);
    const int32_t scale = ReductionForIntegerRadius(Radius);
    BlurAtScale(box, ReducedSigma(Radius, scale), scale, false, false, true);
    LogLine(FormatLine(" - feather generate (%d) - pass", Radius));
}

void TKIVSelect::SelectCoverageRange(const TKIVSelect& Source, int32_t Radius, Byte Low, Byte High)
{
    TRect box = SelectValueRange(*FCoverage, *Source.FCoverage, Low, High);
    FActive = !box.IsEmpty();
    box = GrowAndClip(box, FeatherMargin(Radius), Bounds());
    if (Radius < 1 || !FActive)
        return;
    const int32_t scale = ReductionForIntegerRadius(Radius);
    BlurAtScale(box, ReducedSigma(Radius, scale), scale, false, false, false);
}

void TKIVSelect::MajorityFilter(int32_t Radius)
{
    if (FHasMask)
        MajorityFilterMask(FMask, Radius);
    else
        MajorityFilterCoverage(FCoverage->FPixels, Radius);
}

// Every pixel is voted over its whole clipped window, so the rectangle cannot change the result.
void TKIVSelect::MajorityFilterRect(int32_t Radius, const TRect& /*Rect*/)
{
    MajorityFilter(Radius);
}

void TKIVSelect::BuildTrimap(int32_t BandWidth, const TRect& Rect)
{
    if (FHasMask)
        BuildTrimapCodes(*FCoverage, FMask, BandWidth, Rect);
}

TRect TKIVSelect::CoverageFromMask()
{
    TChannel& coverage = *FCoverage;
    const int32_t w = std::min(coverage.FWidth, FMask.Width());
    // The mask's bounds are taken from each share of rows just read, still in the cache: looked for
    // afterwards, the whole mask went through memory once more.
    TRect bounds;
    std::mutex merge;
    const auto add = [&](const TRect& Part) {
        if (Part.IsEmpty())
            return;
        const std::lock_guard<std::mutex> hold(merge);
        bounds = UnionRect(bounds, Part);
    };
    ParallelRows(0, coverage.FHeight, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            Byte* out = coverage.Row(y);
            int32_t x = 0;
            if (y < FMask.Height()) {
                const bool* mask = FMask.Row(y);
                for (; x < w; ++x)
                    out[x] = mask[x] ? 255 : 0;
            }
            std::fill(out + x, out + coverage.FWidth, Byte(0));
        }
        add(MaskBounds(FMask, coverage.FLeft, coverage.FTop, First, Last));
    });
    // Rows of a mask taller than the coverage.
    add(MaskBounds(FMask, coverage.FLeft, coverage.FTop, coverage.FHeight, FMask.Height()));
    return bounds;
}
