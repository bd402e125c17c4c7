// Selection painting: the soft stamp rule, region fills, majority vote and trimap, each fast form checked
// byte for byte against a straightforward reference on random planes.
#include "image/SelectionPaint.h"
#include "image/common.h"
#include "image/kivSelect.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

// ---- Straightforward references ----------------------------------------------------------------

// Breadth first through a queue sized for the whole plane, 4-neighbours in their fixed order.
TRect ReferenceFloodFillZeros(TChannel& Plane, int32_t X, int32_t Y)
{
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    if (Plane.GetPixel(X, Y) != 0)
        return EmptyFillBounds;
    const TRect inside = Plane.Bounds();
    const auto in = [&](int32_t x, int32_t y) {
        return x >= inside.Left && y >= inside.Top && x < inside.Right && y < inside.Bottom;
    };
    TPointQueue queue(Plane.FWidth * Plane.FHeight + 1);
    Plane.SetPixel(X, Y, 255);
    queue.Push(X, Y);
    while (!queue.IsEmpty()) {
        TPoint p;
        queue.Pop(p);
        if (in(p.X, p.Y)) {
            minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
            minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
        }
        for (const TPoint& d : NeighborOffsets4) {
            const int32_t nx = p.X + d.X, ny = p.Y + d.Y;
            if (in(nx, ny) && Plane.GetPixel(nx, ny) == 0) {
                Plane.SetPixel(nx, ny, 255);
                queue.Push(nx, ny);
            }
        }
    }
    if (maxX < minX)
        return EmptyFillBounds;
    return {minX, minY, maxX + 1, maxY + 1};
}

TRect ReferenceFillOutsideRange(TChannel& Plane, int32_t X, int32_t Y, Byte Value, Byte Low, Byte High)
{
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    const auto outside = [&](Byte v) { return v < Low || v > High; };
    if (!outside(Plane.GetPixel(X, Y)))
        return EmptyFillBounds;
    const TRect inside = Plane.Bounds();
    const auto in = [&](int32_t x, int32_t y) {
        return x >= inside.Left && y >= inside.Top && x < inside.Right && y < inside.Bottom;
    };
    TBoolArray visited(Plane.FWidth, Plane.FHeight);
    const auto mark = [&](int32_t x, int32_t y) {
        if (in(x, y))
            visited(x - inside.Left, y - inside.Top) = true;
    };
    TPointQueue queue(Plane.FWidth * Plane.FHeight + 1);
    Plane.SetPixel(X, Y, Value);
    mark(X, Y);
    queue.Push(X, Y);
    while (!queue.IsEmpty()) {
        TPoint p;
        queue.Pop(p);
        if (in(p.X, p.Y)) {
            minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
            minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
        }
        for (const TPoint& d : NeighborOffsets8) {
            const int32_t nx = p.X + d.X, ny = p.Y + d.Y;
            if (in(nx, ny) && !visited(nx - inside.Left, ny - inside.Top) &&
                outside(Plane.GetPixel(nx, ny))) {
                Plane.SetPixel(nx, ny, Value);
                mark(nx, ny);
                queue.Push(nx, ny);
            }
        }
    }
    if (maxX < minX)
        return EmptyFillBounds;
    return {minX, minY, maxX + 1, maxY + 1};
}

// Counts every clipped window directly.
TPixelArray ReferenceMajority(const TPixelArray& States, int32_t Radius)
{
    const int32_t w = States.Width(), h = States.Height();
    TPixelArray out(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t set = 0, unset = 0;
            for (int32_t j = std::max(0, y - Radius); j <= std::min(h - 1, y + Radius); ++j)
                for (int32_t i = std::max(0, x - Radius); i <= std::min(w - 1, x + Radius); ++i)
                    (States(i, j) ? set : unset) += 1;
            out(x, y) = set >= unset ? 255 : 0;
        }
    return out;
}

// Stores the step count in the coverage, as a byte; good for the narrow bands used here.
void ReferenceTrimap(TPixelArray& Coverage, const TBoolArray& Mask, int32_t BandWidth, TRect R)
{
    Coverage.Fill(0);
    const int32_t w = Coverage.Width(), h = Coverage.Height();
    R = {std::clamp(R.Left, 0, w), std::clamp(R.Top, 0, h), std::clamp(R.Right, 0, w),
         std::clamp(R.Bottom, 0, h)};
    const auto in = [&](int32_t x, int32_t y) {
        return x >= R.Left && y >= R.Top && x < R.Right && y < R.Bottom;
    };
    TPointQueue queue(w * h);
    for (int32_t y = R.Top; y < R.Bottom; ++y)
        for (int32_t x = R.Left; x < R.Right; ++x) {
            if (!Mask(x, y))
                continue;
            bool seed = false;
            for (const TPoint& d : NeighborOffsets8)
                seed = seed || (in(x + d.X, y + d.Y) && !Mask(x + d.X, y + d.Y));
            if (seed) {
                Coverage(x, y) = 1;
                queue.Push(x, y);
            }
        }
    while (!queue.IsEmpty()) {
        TPoint p;
        queue.Pop(p);
        for (const TPoint& d : NeighborOffsets8) {
            const int32_t nx = p.X + d.X, ny = p.Y + d.Y;
            if (in(nx, ny) && Coverage(nx, ny) == 0) {
                Coverage(nx, ny) = Byte(Coverage(p.X, p.Y) + 1);
                if (Coverage(nx, ny) <= BandWidth)
                    queue.Push(nx, ny);
            }
        }
    }
    for (int32_t y = R.Top; y < R.Bottom; ++y)
        for (int32_t x = R.Left; x < R.Right; ++x)
            Coverage(x, y) = Coverage(x, y) ? 128 : (Mask(x, y) ? 0 : 255);
}

// ---- Fixtures ----------------------------------------------------------------------------------

// Values drawn from Palette, so that regions of one kind connect often enough to be interesting.
TChannel RandomPlane(int32_t W, int32_t H, int32_t Left, int32_t Top, std::mt19937& Rng,
                     std::initializer_list<Byte> Palette, int ZeroPercent)
{
    TChannel plane = TChannel::CreateWithOrigin(W, H, Left, Top);
    const std::vector<Byte> values(Palette);
    std::uniform_int_distribution<int> percent(0, 99), pick(0, int(values.size()) - 1);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            plane.Row(y)[x] = percent(Rng) < ZeroPercent ? 0 : values[size_t(pick(Rng))];
    return plane;
}

bool SamePixels(const TPixelArray& A, const TPixelArray& B)
{
    return A.Width() == B.Width() && A.Height() == B.Height() &&
           std::equal(A.Data(), A.Data() + A.Count(), B.Data());
}

// A W x H mask with the square [S0, S1) x [S0, S1) set.
TBoolArray SquareMask(int32_t W, int32_t H, int32_t S0, int32_t S1)
{
    TBoolArray mask(W, H);
    for (int32_t y = S0; y < S1; ++y)
        for (int32_t x = S0; x < S1; ++x)
            mask(x, y) = true;
    return mask;
}

} // namespace

// ---- Soft stamp rule ---------------------------------------------------------------------------

TEST(SelectionPaint, SoftStampValue)
{
    struct Row {
        int Coverage, P, Opacity, Expected;
    };
    const Row rows[] = {
        {0, 255, 255, 254},   // full profile and opacity never reaches 255
        {200, 0, 255, 200},   // outside the profile: unchanged
        {255, 0, 0, 255},     // unchanged also when the stamp erases
        {255, 255, 0, 0},     // full weight erases
        {100, 128, 255, 177}, // (100 * 127 + 128 * 255) >> 8
        {255, 1, 255, 254},   // the rule's loss at the lightest touch
        {10, 64, 300, 71},    // an opacity beyond 255 counts as 255
    };
    for (const Row& r : rows)
        EXPECT_EQ(SoftStampValue(Byte(r.Coverage), r.P, r.Opacity), r.Expected)
            << r.Coverage << " " << r.P << " " << r.Opacity;
}

// ---- Fills -------------------------------------------------------------------------------------

TEST(SelectionPaint, FloodFillMatchesReferenceOnRandomPlanes)
{
    std::mt19937 rng(11);
    for (int trial = 0; trial < 60; ++trial) {
        const int32_t w = 1 + 2 * int32_t(rng() % 40), h = 1 + 2 * int32_t(rng() % 30);
        const int32_t left = int32_t(rng() % 21) - 10, top = int32_t(rng() % 17) - 8;
        // Every other plane is mostly zero, with runs long enough to be searched a word at a time.
        TChannel fast = RandomPlane(w, h, left, top, rng, {0, 0, 0, 255, 7}, trial % 2 ? 30 : 96);
        TChannel slow = fast;
        const int32_t x = left - 1 + int32_t(rng() % uint32_t(w + 2));
        const int32_t y = top - 1 + int32_t(rng() % uint32_t(h + 2));
        TRect bounds;
        FloodFillZeros(fast, x, y, bounds);
        EXPECT_EQ(bounds, ReferenceFloodFillZeros(slow, x, y)) << trial;
        EXPECT_TRUE(SamePixels(fast.FPixels, slow.FPixels)) << trial;
    }
}

TEST(SelectionPaint, FillOutsideRangeMatchesReferenceOnRandomPlanes)
{
    std::mt19937 rng(12);
    for (int trial = 0; trial < 60; ++trial) {
        const int32_t w = 1 + 2 * int32_t(rng() % 40), h = 1 + 2 * int32_t(rng() % 30);
        const int32_t left = int32_t(rng() % 21) - 10, top = int32_t(rng() % 17) - 8;
        TChannel fast = RandomPlane(w, h, left, top, rng, {64, 100, 128, 200, 255}, 40);
        TChannel slow = fast;
        const int32_t x = left - 1 + int32_t(rng() % uint32_t(w + 2));
        const int32_t y = top - 1 + int32_t(rng() % uint32_t(h + 2));
        // The fill value alternates between one outside the range (needs the visited map) and one in it.
        const Byte value = trial % 2 ? 255 : 100;
        TRect bounds;
        FillOutsideRangeRegion(fast, x, y, value, 64, 128, bounds);
        EXPECT_EQ(bounds, ReferenceFillOutsideRange(slow, x, y, value, 64, 128)) << trial;
        EXPECT_TRUE(SamePixels(fast.FPixels, slow.FPixels)) << trial;
    }
}

// A 5 x 4 plane at (10, 20) with a wall of 9s in column 12: zeros left and right of it.
TEST(SelectionPaint, FillSeedsOnTheEdgeAndOffThePlane)
{
    struct Row {
        int32_t X, Y;
        TRect Bounds;
        int32_t Filled;
    };
    const Row rows[] = {
        {10, 20, {10, 20, 12, 24}, 8},             // corner of the plane
        {14, 23, {13, 20, 15, 24}, 8},             // opposite corner
        {12, 21, EmptyFillBounds, 0},              // on the wall: not unselected
        {9, 22, {10, 20, 12, 24}, 8},              // just left of the plane: enters it
        {15, 20, {13, 20, 15, 24}, 8},             // just right of the plane: enters it
        {9, 19, EmptyFillBounds, 0},               // diagonal to a corner: no 4-neighbour inside
        {-2147483647 - 1, 21, EmptyFillBounds, 0}, // far away
        {2147483647, 2147483647, EmptyFillBounds, 0},
    };
    for (const Row& r : rows) {
        TChannel plane = TChannel::CreateWithOrigin(5, 4, 10, 20);
        for (int32_t y = 0; y < 4; ++y)
            plane.Row(y)[2] = 9;
        TRect bounds;
        FloodFillZeros(plane, r.X, r.Y, bounds);
        EXPECT_EQ(bounds, r.Bounds) << r.X << "," << r.Y;
        EXPECT_EQ(std::count(plane.FPixels.Data(), plane.FPixels.Data() + 20, Byte(255)), r.Filled)
            << r.X << "," << r.Y;

        // The same seeds with the range fill: 8-connected, so the diagonal seed enters too.
        TChannel ranged = TChannel::CreateWithOrigin(5, 4, 10, 20);
        for (int32_t y = 0; y < 4; ++y)
            ranged.Row(y)[2] = 100;
        FillOutsideRangeRegion(ranged, r.X, r.Y, 255, 64, 128, bounds);
        const bool diagonal = r.X == 9 && r.Y == 19;
        EXPECT_EQ(bounds, diagonal ? Rect(10, 20, 12, 24) : r.Bounds) << r.X << "," << r.Y;
        EXPECT_EQ(std::count(ranged.FPixels.Data(), ranged.FPixels.Data() + 20, Byte(255)),
                  diagonal ? 8 : r.Filled);
    }
}

TEST(SelectionPaint, FillsOfAnEmptyPlaneDoNothing)
{
    TChannel plane(0, 0);
    TRect bounds;
    FloodFillZeros(plane, 0, 0, bounds);
    EXPECT_EQ(bounds, EmptyFillBounds);
    FillOutsideRangeRegion(plane, 0, 0, 255, 64, 128, bounds);
    EXPECT_EQ(bounds, EmptyFillBounds);
}

// ---- Majority vote -----------------------------------------------------------------------------

TEST(SelectionPaint, MajorityMatchesDirectCountsOnRandomPlanes)
{
    std::mt19937 rng(13);
    // Beyond the random small planes: one tall enough to be split into row chunks that count on their
    // own, one so wide that the running sums along a row pass 16 bits (at every vector level), and one whose
    // radius is too large for 16-bit counts.
    struct TSpecial {
        int32_t W, H, Radius;
    };
    const TSpecial special[] = {{203, 401, 4}, {8001, 31, 15}, {140, 61, 128}};
    for (int trial = 0; trial < 43; ++trial) {
        const bool large = trial >= 40;
        const TSpecial plain{1 + 2 * int32_t(rng() % 25), 1 + 2 * int32_t(rng() % 20), int32_t(rng() % 7)};
        const TSpecial& size = large ? special[trial - 40] : plain;
        const int32_t w = size.W, h = size.H, radius = size.Radius;
        TChannel plane = RandomPlane(w, h, 3, -5, rng, {1, 255, 90}, 45 + int(rng() % 10));
        TPixelArray states(w, h);
        TBoolArray mask(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                mask(x, y) = (states(x, y) = Byte(plane.FPixels(x, y) != 0)) != 0;
        const TPixelArray expected = ReferenceMajority(states, radius);

        ForEachVectorLevel([&](const std::string& Level) {
            TPixelArray coverage = plane.FPixels;
            MajorityFilterCoverage(coverage, radius);
            EXPECT_TRUE(SamePixels(coverage, expected)) << trial << " " << Level;
            TBoolArray voted = mask;
            MajorityFilterMask(voted, radius);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    ASSERT_EQ(voted(x, y), expected(x, y) == 255)
                        << trial << " " << Level << " " << x << "," << y;
        });
    }
}

TEST(SelectionPaint, MajorityRemovesSpecksFillsHolesAndTiesToSet)
{
    TPixelArray plane(7, 7);
    plane(3, 3) = 255;             // an isolated speck
    plane(0, 0) = plane(1, 0) = 9; // the corner's clipped 2 x 2 window holds two set pixels
    MajorityFilterCoverage(plane, 1);
    EXPECT_EQ(plane(3, 3), 0);
    EXPECT_EQ(plane(0, 0), 255);
    EXPECT_EQ(plane(1, 0), 0); // a clipped 2 x 3 window with two of six set

    TBoolArray mask(7, 7);
    mask.Fill(true);
    mask(3, 3) = false; // an isolated hole
    MajorityFilterMask(mask, 1);
    EXPECT_TRUE(mask(3, 3));

    TPixelArray same(5, 5);
    same(2, 2) = 7;
    MajorityFilterCoverage(same, -3); // a negative radius is a window of one pixel
    EXPECT_EQ(same(2, 2), 255);
    EXPECT_EQ(same(1, 2), 0);
}

// ---- Trimap ------------------------------------------------------------------------------------

// A 20 x 20 plane whose mask is the square [6, 14)^2: the band is the square's border ring plus
// max(1, BandWidth) rings on each side.
TEST(SelectionPaint, TrimapRingsByBandWidth)
{
    struct Row {
        int32_t BandWidth, RingsEachSide;
    };
    for (const Row& r : {Row{0, 1}, Row{1, 1}, Row{2, 2}, Row{3, 3}, Row{-5, 1}}) {
        TChannel coverage(20, 20);
        coverage.FPixels.Fill(77);
        BuildTrimapCodes(coverage, SquareMask(20, 20, 6, 14), r.BandWidth, {0, 0, 20, 20});
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                // Chessboard distance outside the square's border ring (0 on it, negative inside).
                const int32_t out = std::max({6 - x, x - 13, 6 - y, y - 13});
                const Byte expected = std::abs(out) <= r.RingsEachSide ? TrimapEdgeBand
                                      : out < 0                        ? TrimapOutside
                                                                       : TrimapInside;
                ASSERT_EQ(coverage.FPixels(x, y), expected) << r.BandWidth << " at " << x << "," << y;
            }
    }
}

TEST(SelectionPaint, TrimapMatchesReferenceOnRandomMasks)
{
    std::mt19937 rng(14);
    for (int trial = 0; trial < 40; ++trial) {
        const int32_t w = 1 + 2 * int32_t(rng() % 30), h = 1 + 2 * int32_t(rng() % 25);
        TBoolArray mask(w, h);
        // Blocks of 3 x 3 so that there are insides and outsides as well as edges.
        std::bernoulli_distribution set(0.5);
        for (int32_t by = 0; by < h; by += 3)
            for (int32_t bx = 0; bx < w; bx += 3) {
                const bool v = set(rng);
                for (int32_t y = by; y < std::min(h, by + 3); ++y)
                    for (int32_t x = bx; x < std::min(w, bx + 3); ++x)
                        mask(x, y) = v;
            }
        const int32_t band = int32_t(rng() % 5);
        const TRect r{int32_t(rng() % 7) - 3, int32_t(rng() % 7) - 3, w - int32_t(rng() % 7) + 3,
                      h - int32_t(rng() % 7) + 3};
        TChannel coverage(w, h);
        BuildTrimapCodes(coverage, mask, band, r);
        TPixelArray expected(w, h);
        ReferenceTrimap(expected, mask, band, r);
        EXPECT_TRUE(SamePixels(coverage.FPixels, expected)) << trial;
    }
}

// A band wider than a byte can count: the step count must not wrap and restart the growth.
TEST(SelectionPaint, TrimapWideBandDoesNotWrap)
{
    TChannel coverage(600, 3);
    TBoolArray mask(600, 3);
    for (int32_t y = 0; y < 3; ++y)
        mask(0, y) = true;
    BuildTrimapCodes(coverage, mask, 400, {0, 0, 600, 3});
    for (int32_t x = 0; x < 600; ++x)
        ASSERT_EQ(coverage.FPixels(x, 1), x <= 400 ? TrimapEdgeBand : TrimapInside) << x;
}

TEST(SelectionPaint, TrimapBandWidthForThePicture)
{
    EXPECT_EQ(TrimapBandWidth(6000, 4000), 15);
    EXPECT_EQ(TrimapBandWidth(1000, 1000), 3); // 0.5 rounds to the even 0
    EXPECT_EQ(TrimapBandWidth(50000, 50000), 1253);
}

// ---- Coverage range ----------------------------------------------------------------------------

TEST(SelectionPaint, SelectValueRangeMatchesPixelReadsAcrossOrigins)
{
    std::mt19937 rng(15);
    for (int trial = 0; trial < 40; ++trial) {
        const int32_t w = 1 + 2 * int32_t(rng() % 20), h = 1 + 2 * int32_t(rng() % 15);
        TChannel target = RandomPlane(w, h, int32_t(rng() % 9) - 4, int32_t(rng() % 9) - 4, rng, {7}, 0);
        const TChannel source =
            RandomPlane(1 + int32_t(rng() % 30), 1 + int32_t(rng() % 20), int32_t(rng() % 15) - 7,
                        int32_t(rng() % 15) - 7, rng, {50, 64, 100, 128, 200}, 20);
        const Byte low = trial % 3 ? 64 : 0, high = 128;
        const TRect bounds = SelectValueRange(target, source, low, high);
        int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
        for (int32_t y = target.FTop; y < target.FTop + h; ++y)
            for (int32_t x = target.FLeft; x < target.FLeft + w; ++x) {
                const Byte v = source.GetPixel(x, y);
                const bool in = v >= low && v <= high;
                ASSERT_EQ(target.GetPixel(x, y), in ? 255 : 0) << trial << " at " << x << "," << y;
                if (in)
                    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
                    maxY = std::max(maxY, y);
            }
        EXPECT_EQ(bounds, maxX < minX ? TRect{} : Rect(minX, minY, maxX + 1, maxY + 1)) << trial;
    }
}

// ---- Selections ------------------------------------------------------------------------------------

namespace
{

// Collects the diagnostic lines while it lives.
class TLogCapture : public ILogLines
{
  public:
    TLogCapture() { SetProgressTarget(nullptr, this); }
    ~TLogCapture() override { SetProgressTarget(nullptr, nullptr); }
    void AddLine(const std::string& Line) override { Lines.push_back(Line); }
    bool Has(const std::string& Text) const
    {
        return std::find(Lines.begin(), Lines.end(), Text) != Lines.end();
    }
    std::vector<std::string> Lines;
};

// A selection of W x H whose coverage holds Inside on the square [S0, S1)^2 and Outside elsewhere.
TKIVSelect SquareSelection(int32_t W, int32_t H, int32_t S0, int32_t S1, Byte Inside, Byte Outside,
                           bool WithMask)
{
    TKIVSelect sel(W, H, WithMask);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const bool in = x >= S0 && x < S1 && y >= S0 && y < S1;
            sel.FCoverage->FPixels(x, y) = in ? Inside : Outside;
            if (WithMask)
                sel.FMask(x, y) = in;
        }
    sel.FActive = true;
    return sel;
}

} // namespace

TEST(SelectionStamp, SoftStampLeavesPixelsOutsideItsProfileAlone)
{
    TKIVSelect sel = SquareSelection(9, 9, 0, 9, 200, 200, true);
    sel.SetBrushSize(3);
    sel.SetHardness(0);
    sel.SetOpacity(255);
    // A profile that reaches only the centre and its right-hand neighbour.
    sel.FBrushProfile.Fill(0.0);
    sel.FBrushProfile(3, 3) = 1.0;
    sel.FBrushProfile(4, 3) = 0.5;
    sel.FActive = false;
    sel.Stamp(4, 4);
    EXPECT_TRUE(sel.FActive);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            const Byte expected = (x == 4 && y == 4) ? 254 // (200 * 0 + 255 * 255) >> 8
                                  : (x == 5 && y == 4)
                                      ? Byte((200 * 127 + 128 * 255) >> 8) // p = Round(127.5) = 128
                                      : 200;
            ASSERT_EQ(sel.FCoverage->FPixels(x, y), expected) << x << "," << y;
            ASSERT_TRUE(sel.FMask(x, y)); // a soft stamp never touches the mask
        }
}

TEST(SelectionStamp, SoftStampLiftsZeroTo254)
{
    TKIVSelect sel(5, 5, false);
    sel.SetBrushSize(1);
    sel.SetHardness(0);
    sel.SetOpacity(255);
    sel.FBrushProfile.Fill(1.0);
    sel.Stamp(2, 2);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            const bool reached = std::abs(x - 2) + std::abs(y - 2) <= 1; // squared distance <= 1
            EXPECT_EQ(sel.FCoverage->FPixels(x, y), reached ? 254 : 0) << x << "," << y;
        }
}

TEST(SelectionStamp, HardStampWritesOpacityAndMaskClippedToThePlane)
{
    struct Row {
        int32_t Opacity;
        Byte Written;
        bool Mask;
    };
    for (const Row& r : {Row{0, 0, false}, Row{128, 128, true}, Row{255, 255, true}}) {
        TKIVSelect sel = SquareSelection(6, 5, 0, 6, 77, 77, true);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 6; ++x)
                sel.FMask(x, y) = !r.Mask;
        sel.SetHardness(255);
        sel.SetBrushSize(2);
        sel.SetOpacity(r.Opacity);
        sel.Stamp(0, 0); // a corner: only the quarter circle inside the plane
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                const bool reached = x * x + y * y <= 4;
                EXPECT_EQ(sel.FCoverage->FPixels(x, y), reached ? r.Written : 77)
                    << r.Opacity << " " << x << "," << y;
                EXPECT_EQ(sel.FMask(x, y), reached ? r.Mask : !r.Mask) << r.Opacity << " " << x << "," << y;
            }
    }
}

TEST(SelectionFill, FillsReportNothingForASelectedOrInRangeSeed)
{
    TKIVSelect sel = SquareSelection(8, 8, 2, 6, 1, 0, false);
    TRect bounds;
    sel.FActive = false;
    sel.FloodFillUnselected(3, 3, bounds);
    EXPECT_EQ(bounds, EmptyFillBounds);
    EXPECT_TRUE(sel.FActive);
    EXPECT_EQ(sel.FCoverage->FPixels(0, 0), 0);

    TKIVSelect ranged = SquareSelection(8, 8, 2, 6, 100, 0, false);
    ranged.FActive = false;
    ranged.FillOutsideRange(3, 3, 255, 64, 128, bounds);
    EXPECT_EQ(bounds, EmptyFillBounds);
    EXPECT_TRUE(ranged.FActive);

    // From the outside, the fill stops at the ring of 100s and leaves the inside alone.
    ranged.FillOutsideRange(0, 0, 255, 64, 128, bounds);
    EXPECT_EQ(bounds, Rect(0, 0, 8, 8));
    EXPECT_EQ(ranged.FCoverage->FPixels(0, 7), 255);
    EXPECT_EQ(ranged.FCoverage->FPixels(3, 3), 100);
}

// Which reduction a feather used shows in its log: the reduced plane's rectangle.
TEST(SelectionFeather, RadiusThresholdsPickTheReduction)
{
    struct Row {
        double Radius;
        const char* ResizeLine; // nullptr: blurred at full size
    };
    const Row rows[] = {
        {9.9, nullptr},
        {10.0, " - resize selection rect(2,2,37,37) chanel(0,0,50,40)"},
        {19.99, " - resize selection rect(0,0,45,40) chanel(0,0,50,40)"},
        {20.0, " - resize selection rect(0,0,36,32) chanel(0,0,40,32)"},
        {30.0, " - resize selection rect(0,0,25,20) chanel(0,0,25,20)"},
    };
    for (const Row& r : rows) {
        TKIVSelect sel = SquareSelection(200, 160, 40, 120, 255, 0, false);
        TLogCapture log;
        sel.Feather(r.Radius);
        EXPECT_TRUE(log.Has(" - feather find Rect - pass")) << r.Radius;
        char generate[64];
        std::snprintf(generate, sizeof generate, " - feather generate (%f) - pass", r.Radius);
        EXPECT_TRUE(log.Has(generate)) << r.Radius;
        EXPECT_EQ(log.Lines.size(), r.ResizeLine ? 3u : 2u) << r.Radius;
        if (r.ResizeLine) {
            EXPECT_TRUE(log.Has(r.ResizeLine)) << r.Radius;
        }
        EXPECT_EQ(sel.FWidth, 200);
        EXPECT_EQ(sel.FHeight, 160);
        EXPECT_EQ(sel.FFeatherRadius, r.Radius);
        // Softened: the square's centre stays high, its corner drops, the far corner stays low.
        EXPECT_GT(sel.FCoverage->FPixels(80, 80), 100) << r.Radius;
        EXPECT_LT(sel.FCoverage->FPixels(40, 40), 255) << r.Radius;
        EXPECT_LT(sel.FCoverage->FPixels(0, 0), 64) << r.Radius;
    }
}

TEST(SelectionFeather, InactiveSelectionIsLeftAlone)
{
    TKIVSelect sel = SquareSelection(40, 30, 10, 20, 255, 0, true);
    sel.FCoverage->FPixels(0, 0) = 9; // differs from the mask: a rebuild would show
    sel.FActive = false;
    const TPixelArray before = sel.FCoverage->FPixels;
    TLogCapture log;
    sel.Feather(5);
    EXPECT_FALSE(sel.FActive);
    EXPECT_TRUE(log.Lines.empty());
    EXPECT_TRUE(std::equal(before.Data(), before.Data() + before.Count(), sel.FCoverage->FPixels.Data()));
}

TEST(SelectionFeather, MaskIsRebuiltIntoCoverageAndKeptThroughTheReduction)
{
    TKIVSelect sel = SquareSelection(120, 90, 40, 60, 0, 0, true); // coverage empty, mask holds the square
    const TBoolArray mask = sel.FMask;
    sel.Feather(30);
    EXPECT_TRUE(sel.FActive);
    EXPECT_GT(sel.FCoverage->FPixels(50, 50), 0);
    ASSERT_EQ(sel.FMask.Width(), 120);
    ASSERT_EQ(sel.FMask.Height(), 90);
    EXPECT_TRUE(std::equal(mask.Data(), mask.Data() + mask.Count(), sel.FMask.Data()));

    TKIVSelect empty(50, 40, true);
    empty.FActive = true;
    empty.Feather(4);
    EXPECT_FALSE(empty.FActive); // nothing to feather
}

// The mask's bounds are gathered from the rows that each thread writes into the coverage: marks far
// apart must all widen the feather's box, which the reduction's log line shows.
TEST(SelectionFeather, TheBoxReachesEveryMarkOfTheMask)
{
    TKIVSelect sel(400, 400, true);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            sel.FMask(100 + x, 40 + y) = true;
            sel.FMask(292 + x, 352 + y) = true;
        }
    sel.FActive = true;
    TLogCapture log;
    sel.Feather(10);
    // Bounds (100, 40, 300, 360) grown by three radii, at a quarter: (70, 10, 330, 390) / 4.
    EXPECT_TRUE(log.Has(" - resize selection rect(17,2,82,97) chanel(0,0,100,100)"));
    EXPECT_GT(sel.FCoverage->FPixels(104, 44), 0);
    EXPECT_GT(sel.FCoverage->FPixels(296, 356), 0);

    TKIVSelect none(400, 400, true);
    none.FActive = true;
    none.Feather(0);
    EXPECT_FALSE(none.FActive);
}

TEST(SelectionFeather, FeatherFromFollowsTheSourceAndKeepsItsRadius)
{
    TKIVSelect source = SquareSelection(100, 80, 20, 60, 255, 0, false);
    TKIVSelect target(100, 80, false);
    target.FFeatherRadius = 3;
    TLogCapture log;
    target.FeatherFrom(source, 12);
    EXPECT_TRUE(target.FActive);
    EXPECT_EQ(target.FFeatherRadius, 3);
    EXPECT_TRUE(log.Has(" - feather generate (12) - pass"));
    EXPECT_TRUE(log.Has(" - resize selection rect(0,0,24,20) chanel(0,0,25,20)"));
    EXPECT_GT(target.FCoverage->FPixels(40, 40), 100);
    EXPECT_LT(target.FCoverage->FPixels(20, 20), 255);

    // An inactive source only clears the active flag; Radius 0 copies nothing.
    target.FCoverage->FPixels(0, 0) = 5;
    source.FActive = false;
    target.FeatherFrom(source, 12);
    EXPECT_FALSE(target.FActive);
    EXPECT_EQ(target.FCoverage->FPixels(0, 0), 5);
    source.FActive = true;
    target.FeatherFrom(source, 0);
    EXPECT_TRUE(target.FActive);
    EXPECT_EQ(target.FCoverage->FPixels(0, 0), 5);
}

TEST(SelectionFeather, SmallSelectionSurvivesTheLargestReduction)
{
    for (int32_t size : {1, 3, 7, 9}) {
        TKIVSelect sel = SquareSelection(size, size, 0, 1, 255, 0, true);
        sel.Feather(30);
        EXPECT_EQ(sel.FWidth, size);
        EXPECT_EQ(sel.FCoverage->FWidth, size);
        EXPECT_EQ(sel.FMask.Width(), size);
        TKIVSelect copy(size, size, false);
        copy.FeatherFrom(sel, 40);
        EXPECT_EQ(copy.FCoverage->FWidth, size);
    }
}

TEST(SelectionRange, CutsOneLabelOutOfARegionMap)
{
    TKIVSelect map = SquareSelection(60, 50, 20, 40, 150, 100, false);
    TKIVSelect cut(60, 50, false);
    cut.SelectCoverageRange(map, 0, 150, 150);
    EXPECT_TRUE(cut.FActive);
    EXPECT_EQ(cut.FCoverage->FPixels(20, 20), 255);
    EXPECT_EQ(cut.FCoverage->FPixels(19, 20), 0);
    cut.SelectCoverageRange(map, 4, 150, 150);
    EXPECT_LT(cut.FCoverage->FPixels(20, 20), 255); // softened at full size
    EXPECT_GT(cut.FCoverage->FPixels(19, 20), 0);
    cut.SelectCoverageRange(map, 0, 200, 255);
    EXPECT_FALSE(cut.FActive);
}

TEST(SelectionMajority, MaskIsVotedAndCoverageLeftAlone)
{
    TKIVSelect sel = SquareSelection(9, 9, 4, 5, 33, 33, true); // one set mask pixel
    sel.MajorityFilterRect(1, {2, 2, 7, 7});
    EXPECT_FALSE(sel.FMask(4, 4));
    EXPECT_EQ(sel.FCoverage->FPixels(4, 4), 33);

    TKIVSelect plain = SquareSelection(9, 9, 4, 5, 33, 0, false);
    plain.MajorityFilter(1);
    EXPECT_EQ(plain.FCoverage->FPixels(4, 4), 0);
}

TEST(SelectionTrimap, NeedsAMaskAndWritesCodesOnlyInsideRect)
{
    TKIVSelect noMask = SquareSelection(10, 10, 3, 7, 50, 50, false);
    noMask.BuildTrimap(0, {0, 0, 10, 10});
    EXPECT_EQ(noMask.FCoverage->FPixels(0, 0), 50);

    TKIVSelect sel = SquareSelection(20, 20, 6, 14, 50, 50, true);
    sel.FActive = false;
    sel.BuildTrimap(1, {0, 0, 14, 20});
    EXPECT_FALSE(sel.FActive);
    EXPECT_EQ(sel.FCoverage->FPixels(10, 10), TrimapOutside);
    EXPECT_EQ(sel.FCoverage->FPixels(6, 10), TrimapEdgeBand);
    EXPECT_EQ(sel.FCoverage->FPixels(0, 0), TrimapInside);
    EXPECT_EQ(sel.FCoverage->FPixels(16, 0), 0); // outside Rect
    // Rect ends at the square's last column: its clear neighbours lie outside Rect, so that edge
    // holds no seeds and stays outside except where the top and bottom edges reach it.
    EXPECT_EQ(sel.FCoverage->FPixels(13, 10), TrimapOutside);
    EXPECT_EQ(sel.FCoverage->FPixels(13, 6), TrimapEdgeBand);
}

// The boxes of nonzero coverage and of set mask elements against a look at every element, on sparse
// random planes whose few set elements fall anywhere, also in the last bytes of a row.
TEST(SelectionPaint, NonzeroAndMaskBoundsMatchAnElementWalk)
{
    struct TCase {
        int32_t W, H, Left, Top, Set;
        TRect Within;
    };
    const TCase cases[] = {{1, 1, 0, 0, 1, {0, 0, 1, 1}},         {17, 5, 3, -2, 2, {3, -2, 20, 3}},
                           {64, 33, -10, 4, 3, {-10, 4, 54, 37}}, {65, 40, 0, 0, 1, {5, 3, 60, 39}},
                           {31, 12, 7, 7, 0, {0, 0, 100, 100}},   {130, 9, 0, 0, 5, {-50, -50, 300, 300}}};
    std::mt19937 random(99);
    for (const TCase& c : cases) {
        for (int round = 0; round < 20; ++round) {
            TChannel plane(c.W, c.H);
            plane.SetOrigin(c.Left, c.Top);
            TBoolArray mask(c.W, c.H);
            for (int32_t i = 0; i < c.Set; ++i) {
                const int32_t x = int32_t(random() % uint32_t(c.W)), y = int32_t(random() % uint32_t(c.H));
                plane.Row(y)[x] = Byte(1 + random() % 255);
                mask(x, y) = true;
            }
            TRect inWithin{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}, inMask = inWithin;
            for (int32_t y = 0; y < c.H; ++y)
                for (int32_t x = 0; x < c.W; ++x) {
                    if (!mask(x, y))
                        continue;
                    const int32_t ix = x + c.Left, iy = y + c.Top;
                    inMask = {std::min(inMask.Left, ix), std::min(inMask.Top, iy),
                              std::max(inMask.Right, ix + 1), std::max(inMask.Bottom, iy + 1)};
                    if (ix >= c.Within.Left && ix < c.Within.Right && iy >= c.Within.Top &&
                        iy < c.Within.Bottom)
                        inWithin = {std::min(inWithin.Left, ix), std::min(inWithin.Top, iy),
                                    std::max(inWithin.Right, ix + 1), std::max(inWithin.Bottom, iy + 1)};
                }
            const auto orEmpty = [](const TRect& R) { return R.Left == INT32_MAX ? TRect{} : R; };
            EXPECT_EQ(NonzeroBounds(plane, c.Within), orEmpty(inWithin)) << c.W << "x" << c.H;
            EXPECT_EQ(MaskBounds(mask, c.Left, c.Top), orEmpty(inMask)) << c.W << "x" << c.H;
        }
    }
}
