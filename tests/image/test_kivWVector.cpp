// The warp field: sampling, each stamp mode against a literal sequential walk, the region and edge-mask
// rules, the slimming brush, and the mouth-closing warp with its faults at the grid's edges.
#include "image/kivWVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{

// Profile 1 everywhere, so that the weight is the opacity alone.
void FlatProfile(TKIVWVector& V, int32_t Radius, int32_t Opacity)
{
    V.SetHardness(0);
    V.SetBrushSize(Radius);
    V.SetOpacity(Opacity);
    // Filled after SetBrushSize, because setting the size gives the profile its (2r + 1)-square
    // shape and a fill made before it would not survive; with every entry 1 and opacity 255 each
    // weight is exactly 1.
    V.FBrushProfile.Fill(1.0);
}

void FillRandomField(TKIVWVector& V, std::mt19937& Rng, double Amplitude)
{
    std::uniform_real_distribution<double> d(-Amplitude, Amplitude);
    for (int32_t y = 0; y < V.FGridHeight; ++y)
        for (int32_t x = 0; x < V.FGridWidth; ++x) {
            // Clamped so that the displaced position stays inside the grid, the range the stamps
            // also keep: at x = 2 an X below -2 becomes -2, and at the last column X can only be
            // zero or negative.
            V.FVector.X(x, y) = float(std::clamp(d(Rng), -double(x), double(V.FGridWidth - 1 - x)));
            V.FVector.Y(x, y) = float(std::clamp(d(Rng), -double(y), double(V.FGridHeight - 1 - y)));
        }
}

// Comparison is exact, not within a tolerance, since the stamp and the literal walk must do the
// same arithmetic in the same order.
void ExpectFieldsEqual(const TKIVWVector& A, const TKIVWVector& B)
{
    for (int32_t y = 0; y < A.FGridHeight; ++y)
        for (int32_t x = 0; x < A.FGridWidth; ++x) {
            ASSERT_EQ(A.FVector.X(x, y), B.FVector.X(x, y)) << "X at " << x << ", " << y;
            ASSERT_EQ(A.FVector.Y(x, y), B.FVector.Y(x, y)) << "Y at " << x << ", " << y;
        }
    // The edge masks are compared only when A has one; B is expected to have one then too.
    if (!A.FHasEdgeMask)
        return;
    for (int32_t y = 0; y < A.FGridHeight; ++y)
        for (int32_t x = 0; x < A.FGridWidth; ++x)
            ASSERT_EQ(A.FEdgeMask->FCoverage->GetPixel(x, y), B.FEdgeMask->FCoverage->GetPixel(x, y))
                << "edge at " << x << ", " << y;
}

// Copies state field by field; the edge mask gets its own selection with the pixels copied, so
// stamping one copy never changes the other's mask, while the region is shared and both read the
// same coverage.
TKIVWVector Clone(const TKIVWVector& V)
{
    TKIVWVector c(V.FGridWidth, V.FGridHeight);
    c.FVector = V.FVector;
    c.FBrushSize = V.FBrushSize;
    c.FBrushSide = V.FBrushSide;
    c.FHardness = V.FHardness;
    c.FOpacity = V.FOpacity;
    c.FBrushProfile = V.FBrushProfile;
    c.FDistanceTable = V.FDistanceTable;
    c.FBrushVector = V.FBrushVector;
    c.FRegion = V.FRegion;
    if (V.FHasEdgeMask) {
        c.FEdgeMask = std::make_unique<TKIVSelect>(V.FGridWidth, V.FGridHeight, false);
        c.FEdgeMask->FCoverage->FPixels = V.FEdgeMask->FCoverage->FPixels;
        // The scratch mask is allocated at the right size but not copied, as its contents are not
        // part of the compared state.
        c.FEdgeMaskScratch = std::make_unique<TKIVSelect>(V.FGridWidth, V.FGridHeight, false);
        c.FHasEdgeMask = true;
    }
    return c;
}

// Cuts a displacement so that Pos + Value lands in 0..Last: at Pos 3, Value -5 gives -3, and at
// Pos 50, Value 10, Last 56 gives 6.
double LiteralLimit(double Pos, double Value, double Last)
{
    if (Pos + Value < 0)
        return -Pos;
    if (Pos + Value > Last)
        return Last - Pos;
    return Value;
}

// The stamp walk as written: x outer, new values into scratch, copied at the end.
void LiteralStampWarp(TKIVWVector& V, int32_t PrevX, int32_t PrevY, int32_t X, int32_t Y, int32_t Mode)
{
    const int32_t r = V.FBrushSize, W = V.FGridWidth, H = V.FGridHeight;
    struct TNew {
        int32_t x, y;
        float dx, dy;
        bool hasEdge;
        Byte edge;
    };
    // Updates are gathered first so that every sample reads the field as it was before this stamp;
    // writing in place would let later pixels sample neighbours already moved.
    std::vector<TNew> updates;
    for (int32_t x = std::max(X - r, 0); x <= std::min(X + r, W - 1); ++x)
        for (int32_t y = std::max(Y - r, 0); y <= std::min(Y + r, H - 1); ++y) {
            // Pixels with zero coverage in an active region are skipped entirely and keep their
            // displacement; any non-zero coverage counts as inside.
            if (V.FRegion && V.FRegion->FActive && V.FRegion->FCoverage->GetPixel(x, y) == 0)
                continue;
            // The profile is indexed by the offset from the centre plus r, so the centre sits at
            // (r, r).
            const double p = V.FBrushProfile(x - X + r, y - Y + r);
            // Profile values at or below 0.01 count as no weight at all.
            const double w = p <= 0.01 ? 0 : p * V.FOpacity / 255;
            TNew n{x, y, 0, 0, false, 0};
            // Remove runs even at weight zero: the displacement is scaled by 1 - 0.5 w, halved at
            // w = 1 and kept at w = 0.
            if (Mode == wmRemove) {
                n.dx = float(V.FVector.X(x, y) * (1 - 0.5 * w));
                n.dy = float(V.FVector.Y(x, y) * (1 - 0.5 * w));
                if (V.FHasEdgeMask) {
                    const Byte e = V.FEdgeMask->FCoverage->GetPixel(x, y);
                    // Edge strength moves towards 255 with the weight and is dropped to 0 below
                    // 127: with e = 100, w = 1 gives 224, while w = 0 leaves 100 and so drops it;
                    // e = 200 at w = 0 stays 200.
                    const double v = 0.8 * w * (255 - e) + e;
                    n.hasEdge = true;
                    n.edge = v >= 127 ? Byte(Round(v)) : 0;
                }
                updates.push_back(n);
                continue;
            }
            // Every other mode leaves zero-weight pixels untouched.
            if (w == 0)
                continue;
            const int32_t ox = x - X, oy = y - Y;
            double dx = 0, dy = 0;
            if (Mode == wmMove) {
                // Move pushes each pixel towards the previous brush position, so a stamp with
                // equal previous and current positions pushes nothing.
                dx = PrevX - X;
                dy = PrevY - Y;
            } else if (Mode == wmShrink) {
                // Shrink samples a tenth of the offset outwards: ten columns right of the centre
                // gives a push of 1.
                dx = 0.1 * ox;
                dy = 0.1 * oy;
            } else if (Mode == wmGrow) {
                dx = -0.1 * ox;
                dy = -0.1 * oy;
            } else if (Mode == wmSwirlCW) {
                dx = 0.1 * oy;
                dy = -0.1 * ox;
            } else {
                dx = -0.1 * oy;
                dy = 0.1 * ox;
            }
            // The point the new displacement comes from: this pixel plus the weighted push,
            // clamped to the grid.
            const double px = std::clamp(x + w * dx, 0.0, W - 1.0);
            const double py = std::clamp(y + w * dy, 0.0, H - 1.0);
            // The push composes with the field already there: push plus the field sampled at that
            // point, then limited so the pixel's source stays inside the grid.
            n.dx = float(LiteralLimit(x, w * dx + V.SampleDisplacementX(px, py), W - 1));
            n.dy = float(LiteralLimit(y, w * dy + V.SampleDisplacementY(px, py), H - 1));
            // The edge mask is sampled bilinearly at the same point, but only when the point is
            // below W - 2 and H - 2; elsewhere the mask is left as it is.
            if (V.FHasEdgeMask && px < W - 2 && py < H - 2) {
                const TChannel& e = *V.FEdgeMask->FCoverage;
                const int32_t i = Trunc(px), j = Trunc(py);
                const double fx = px - i, fy = py - j;
                const double top = (1 - fx) * e.GetPixel(i, j) + fx * e.GetPixel(i + 1, j);
                const double low = (1 - fx) * e.GetPixel(i, j + 1) + fx * e.GetPixel(i + 1, j + 1);
                const int32_t v = Round((1 - fy) * top + fy * low);
                n.hasEdge = true;
                // Values above 240 snap to full strength.
                n.edge = Byte(v > 240 ? 255 : v);
            }
            updates.push_back(n);
        }
    // All the new values are applied together after the walk.
    for (const TNew& n : updates) {
        V.FVector.X(n.x, n.y) = n.dx;
        V.FVector.Y(n.x, n.y) = n.dy;
        if (n.hasEdge)
            V.FEdgeMask->FCoverage->SetPixel(n.x, n.y, n.edge);
    }
}

} // namespace

TEST(WarpField, SamplingInterpolatesInsideAndClampsOutside)
{
    TKIVWVector v(5, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            // X is 10 x + y, so a column step adds 10 and a row step adds 1, which makes each
            // interpolated case easy to check; Y is -x.
            v.FVector.X(x, y) = float(10 * x + y);
            v.FVector.Y(x, y) = float(-x);
        }
    struct TCase {
        double x, y, expect;
    };
    const TCase cases[] = {
        {2, 1, 21},       // a cell
        {2.5, 1, 26},     // across columns
        {2, 1.25, 21.25}, // across rows
        {1.5, 2.5, 17.5}, // both
        {0.5, 0, 0},      // the first interval reads column 0
        {-7, -3, 0},      // far before the grid
        {4, 3, 43},       // last cell
        {9.7, 1.5, 41.5}, // past the last column: no column fraction
        {NAN, 2, 2},      // a position that is not a number reads column 0
        {INFINITY, -INFINITY, 40},
    };
    for (const TCase& c : cases)
        EXPECT_DOUBLE_EQ(v.SampleDisplacementX(c.x, c.y), c.expect) << c.x << ", " << c.y;
    // Halfway between columns 3 and 4 of -x gives -3.5.
    EXPECT_DOUBLE_EQ(v.SampleDisplacementY(3.5, 2), -3.5);

    TKIVSelect region(5, 4, false);
    region.FCoverage->FPixels.Fill(255);
    // One uncovered cell at (2, 1) in an otherwise full region.
    region.FCoverage->SetPixel(2, 1, 0);
    region.FActive = true;
    v.SetRegion(&region);
    // (2.5, 1.5) truncates to the uncovered cell and reads zero, while (3, 1) locates a covered
    // cell and reads the field.
    EXPECT_EQ(v.SampleDisplacementX(2.5, 1.5), 0.0) << "the located cell is left out";
    EXPECT_NE(v.SampleDisplacementX(3, 1), 0.0);
    // An inactive region is ignored, so the uncovered cell reads its own value again.
    region.FActive = false;
    EXPECT_DOUBLE_EQ(v.SampleDisplacementX(2, 1), 21);

    // A 0 by 0 grid: sampling reads zero, and stamping and mouth closing must return without
    // touching any cell, even with a brush and a mouth selection larger than the grid.
    TKIVWVector empty(0, 0);
    EXPECT_EQ(empty.SampleDisplacementX(0, 0), 0.0);
    empty.SetBrushSize(3);
    empty.StampWarp(0, 0, 1, 1, wmMove);
    empty.StampIron(0, 0, 1, 1);
    TKIVSelect mouth(4, 4, false);
    mouth.FCoverage->FPixels.Fill(255);
    empty.BuildMouthCloseWarp(mouth);
}

TEST(WarpField, ShrinkComposesWithTheFieldAlreadyThere)
{
    TKIVWVector v(41, 31);
    // Radius 12, weight 1 everywhere in the square around (20, 15).
    FlatProfile(v, 12, 255);
    v.StampWarp(0, 0, 20, 15, wmShrink);
    // (30, 15) is ten columns right of the centre, so the push is 1; the zero field sampled at
    // (31, 15) adds nothing.
    EXPECT_FLOAT_EQ(v.FVector.X(30, 15), 1.0f);
    EXPECT_FLOAT_EQ(v.FVector.Y(30, 15), 0.0f);
    // After the first stamp (31, 15) holds 1.1, its own push.
    const double before = v.SampleDisplacementX(31, 15);
    v.StampWarp(0, 0, 20, 15, wmShrink);
    // The second stamp samples at 30 + 1 = 31 and adds that 1.1 to its push of 1, giving 2.1.
    EXPECT_FLOAT_EQ(v.FVector.X(30, 15), float(1.0 + before));

    TKIVWVector still(41, 31);
    FlatProfile(still, 12, 255);
    // A move from the centre to itself leaves the zero field zero everywhere.
    still.StampWarp(20, 15, 20, 15, wmMove);
    for (int32_t y = 0; y < 31; ++y)
        for (int32_t x = 0; x < 41; ++x)
            ASSERT_EQ(still.FVector.X(x, y), 0.0f);
}

TEST(WarpField, RemoveHalvesAndDropsWeakEdges)
{
    TKIVWVector v(21, 21);
    FlatProfile(v, 3, 255);
    v.FVector.X(10, 10) = 4;
    v.FVector.Y(10, 10) = -2;
    TKIVSelect empty(21, 21, false);
    // Closing an empty mouth selection is used here only to give the field an edge mask.
    v.BuildMouthCloseWarp(empty);
    ASSERT_TRUE(v.FHasEdgeMask);
    v.FEdgeMask->FCoverage->SetPixel(10, 10, 100);
    v.FEdgeMask->FCoverage->SetPixel(11, 10, 200);
    v.FBrushProfile(4, 3) = 0; // (11, 10): w = 0
    v.StampWarp(0, 0, 10, 10, wmRemove);
    EXPECT_FLOAT_EQ(v.FVector.X(10, 10), 2);
    EXPECT_FLOAT_EQ(v.FVector.Y(10, 10), -1);
    // w = 1: 0.8 (255 - 100) + 100 = 224
    EXPECT_EQ(v.FEdgeMask->FCoverage->GetPixel(10, 10), 224);
    EXPECT_EQ(v.FEdgeMask->FCoverage->GetPixel(11, 10), 200) << "w = 0 keeps a strong edge";
    v.FEdgeMask->FCoverage->SetPixel(11, 10, 100);
    // Second Remove: (11, 10) again has weight zero, and its weak value of 100 stays below 127.
    v.StampWarp(0, 0, 10, 10, wmRemove);
    EXPECT_EQ(v.FEdgeMask->FCoverage->GetPixel(11, 10), 0) << "w = 0 drops a weak edge";
}

TEST(WarpField, EveryModeMatchesTheLiteralWalk)
{
    std::mt19937 rng(7);
    const int32_t W = 57, H = 43;
    TKIVSelect region(W, H, false);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            region.FCoverage->SetPixel(x, y, Byte((x * 7 + y * 3) % 11 == 0 ? 0 : 200));
    struct TCentre {
        int32_t px, py, x, y;
    };
    // Inside, at each edge, past the corners, and with a long push that reaches outside.
    const TCentre centres[] = {{25, 18, 28, 20}, {0, 0, 1, 2},   {60, 50, 56, 42},  {-5, 30, -3, 30},
                               {30, -9, 30, 45}, {0, 0, 28, 21}, {28, 21, -40, 100}};
    RandomSeed(3);
    // Each combination of edge mask, region, mode and centre starts from a fresh grid with its own
    // random field.
    for (const bool withEdge : {false, true})
        for (const bool withRegion : {false, true})
            for (int32_t mode = wmMove; mode <= wmRemove; ++mode)
                for (const TCentre& c : centres) {
                    TKIVWVector v(W, H);
                    v.SetHardness(0);
                    // Radius 9 at opacity 200, so the weights stay below 1 and the weighted pushes
                    // are fractional.
                    v.SetBrushSize(9);
                    v.SetOpacity(200);
                    FillRandomField(v, rng, 6);
                    if (withEdge) {
                        // An empty selection gives the field an edge mask, then filled with random
                        // bytes so both the snapping above 240 and the dropping below 127 are
                        // exercised.
                        TKIVSelect none(W, H, false);
                        v.BuildMouthCloseWarp(none);
                        for (int32_t y = 0; y < H; ++y)
                            for (int32_t x = 0; x < W; ++x)
                                v.FEdgeMask->FCoverage->SetPixel(x, y, Byte(rng() % 256));
                    }
                    region.FActive = withRegion;
                    v.SetRegion(&region);
                    // Cloned after all setup, so both walks start from the same field, mask and
                    // region.
                    TKIVWVector literal = Clone(v);
                    v.StampWarp(c.px, c.py, c.x, c.y, TWarpMode(mode));
                    LiteralStampWarp(literal, c.px, c.py, c.x, c.y, mode);
                    SCOPED_TRACE(testing::Message() << "mode " << mode << " centre " << c.x << ", " << c.y
                                                    << " edge " << withEdge << " region " << withRegion);
                    ExpectFieldsEqual(v, literal);
                    // Besides matching the literal walk, every pixel's source column must lie
                    // inside the grid.
                    for (int32_t y = 0; y < H; ++y)
                        for (int32_t x = 0; x < W; ++x) {
                            ASSERT_GE(x + v.FVector.X(x, y), 0);
                            ASSERT_LE(x + v.FVector.X(x, y), W - 1);
                        }
                }
}

TEST(WarpField, UncoveredPixelsKeepTheirDisplacementThroughEveryStamp)
{
    TKIVWVector v(31, 31);
    FlatProfile(v, 8, 255);
    TKIVSelect region(31, 31, false);
    region.FCoverage->FPixels.Fill(255);
    // A single uncovered pixel just below the centre, given a displacement of its own.
    region.FCoverage->SetPixel(15, 16, 0);
    region.FActive = true;
    v.SetRegion(&region);
    v.FVector.X(15, 16) = 3;
    v.FVector.Y(15, 16) = -1;
    for (int32_t mode = wmMove; mode <= wmRemove; ++mode)
        v.StampWarp(12, 12, 15, 15, TWarpMode(mode));
    v.StampIron(15, 15, 5, 5);
    EXPECT_EQ(v.FVector.X(15, 16), 3);
    EXPECT_EQ(v.FVector.Y(15, 16), -1);
    // The stored value survives, but sampling at that pixel still reads zero because its cell is
    // uncovered.
    EXPECT_EQ(v.SampleDisplacementX(15, 16), 0);
    EXPECT_NE(v.FVector.X(16, 16), 0) << "its neighbours did move";
}

TEST(WarpField, IronMovesATenthOfTheWayPerStamp)
{
    TKIVWVector v(40, 40);
    FlatProfile(v, 5, 255);
    // Each stamp moves the displacement a tenth of the remaining way towards the pull: 7 gives 0.7
    // and -3 gives -0.3.
    v.StampIron(20, 20, 7, -3);
    EXPECT_FLOAT_EQ(v.FVector.X(20, 20), 0.7f);
    EXPECT_FLOAT_EQ(v.FVector.Y(20, 20), -0.3f);
    v.StampIron(20, 20, 7, -3);
    // Second stamp: 0.7 + 0.1 (7 - 0.7) = 1.33.
    EXPECT_NEAR(v.FVector.X(20, 20), 1.33, 1e-6);
    // Outside the disc and on the square's last column and row nothing moves.
    EXPECT_EQ(v.FVector.X(24, 24), 0);
    EXPECT_EQ(v.FVector.X(25, 20), 0);
    EXPECT_NE(v.FVector.X(15, 20), 0);
    // At the grid's corner the pull is limited to the grid.
    v.StampIron(0, 0, -50, -50);
    EXPECT_EQ(v.FVector.X(0, 0), 0);
    EXPECT_GE(1 + v.FVector.Y(1, 1), 0);
    // A pull that is not a number leaves no NaN behind.
    v.StampIron(30, 30, NAN, 2);
    EXPECT_EQ(v.FVector.X(30, 30), 0);
}

TEST(WarpField, BrushSizeKeepsProfileAndScratchInStep)
{
    TKIVWVector v(30, 30);
    v.SetHardness(100);
    // Resizing from 4 to 9 must grow the profile and the scratch field to 2 * 9 + 1 = 19.
    v.SetBrushSize(4);
    v.SetBrushSize(9);
    EXPECT_EQ(v.FBrushProfile.Width(), 19);
    EXPECT_EQ(v.FBrushVector.X.Width(), 19);
    EXPECT_EQ(v.FBrushVector.Y.Height(), 19);
    // A radius written directly is picked up by the next stamp.
    v.FBrushSize = 12;
    v.SetOpacity(255);
    v.StampWarp(0, 0, 15, 15, wmGrow);
    EXPECT_EQ(v.FBrushVector.X.Width(), 25);
}

TEST(WarpField, MouthClosingPullsBothLipsOntoTheLine)
{
    const int32_t W = 80, H = 60;
    TKIVWVector v(W, H);
    TKIVSelect mouth(W, H, false);
    // An open mouth: rows 25..34 over columns 20..59.
    for (int32_t y = 25; y <= 34; ++y)
        for (int32_t x = 20; x <= 59; ++x)
            mouth.FCoverage->SetPixel(x, y, 255);
    v.BuildMouthCloseWarp(mouth);
    ASSERT_TRUE(v.FHasEdgeMask);
    // m = 0.2 * 34 + 0.8 * 25 = 26.8 in the middle; the upper lip samples from above, the lower from below.
    EXPECT_LT(v.FVector.Y(40, 24), -0.5);
    // The lower lip row 33 takes its pixels from more than three rows below.
    EXPECT_GT(v.FVector.Y(40, 33), 3);
    // The edge mask is expected to carry a brush size of 7 after closing.
    EXPECT_EQ(v.FEdgeMask->FBrushSize, 7);
    // The mask is strong along the meeting line near row 26.8 and empty far below it; its scratch
    // is left cleared.
    EXPECT_GT(v.FEdgeMask->FCoverage->GetPixel(40, 26), 200);
    EXPECT_EQ(v.FEdgeMask->FCoverage->GetPixel(40, 45), 0);
    EXPECT_EQ(v.FEdgeMaskScratch->FCoverage->GetPixel(40, 26), 0);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            ASSERT_TRUE(std::isfinite(v.FVector.Y(x, y)));
            ASSERT_EQ(v.FVector.X(x, y), 0) << "an identity field has no sideways pull to smooth";
        }
    EXPECT_EQ(v.FVector.Y(40, 2), 0) << "beyond the reach of the warp";

    // Reset clears the field and drops the edge mask.
    v.Reset();
    EXPECT_FALSE(v.FHasEdgeMask);
    EXPECT_EQ(v.FVector.Y(40, 33), 0);
}

TEST(WarpField, MouthClosingAtTheGridEdgesAndDegenerateMouths)
{
    struct TCase {
        const char* name;
        int32_t x0, y0, x1, y1; // inclusive, may touch the grid's edges
    };
    const TCase cases[] = {
        {"top row", 10, 0, 40, 6},       {"bottom row", 10, 33, 40, 39}, {"left and right", 0, 10, 49, 20},
        {"two columns", 20, 10, 21, 20}, {"one pixel", 25, 25, 25, 25},  {"whole grid", 0, 0, 49, 39},
    };
    for (const TCase& c : cases) {
        TKIVWVector v(50, 40);
        TKIVSelect mouth(50, 40, false);
        // Inclusive corners, so the one-pixel case fills only (25, 25).
        for (int32_t y = c.y0; y <= c.y1; ++y)
            for (int32_t x = c.x0; x <= c.x1; ++x)
                mouth.FCoverage->SetPixel(x, y, 255);
        v.BuildMouthCloseWarp(mouth);
        EXPECT_TRUE(v.FHasEdgeMask) << c.name;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 50; ++x) {
                ASSERT_TRUE(std::isfinite(v.FVector.Y(x, y))) << c.name << " at " << x << ", " << y;
                // Every source row must stay finite and within one row of the grid on either side.
                ASSERT_GE(y + v.FVector.Y(x, y), -1) << c.name;
                ASSERT_LE(y + v.FVector.Y(x, y), 40) << c.name;
            }
    }
    // A mouth selection of another size is read where it overlaps the grid.
    TKIVWVector v(50, 40);
    // A selection larger than the grid, all covered.
    TKIVSelect big(90, 90, false);
    big.FCoverage->FPixels.Fill(255);
    v.BuildMouthCloseWarp(big);
    EXPECT_TRUE(v.FHasEdgeMask);
}

// ---- Closing an open mouth on a grid texture ------------------------------------------------------

namespace
{

// A lens-shaped opening 140 wide and up to 24 tall, a third above row 120, on a grid of lines every
// 10 pixels; the mask is the opening itself, an ellipse over the whole mouth, or a bar over lips that
// are already closed (no opening painted).
struct TMouthFixture {
    // Gap is the opening's height at its middle column.
    static constexpr int32_t W = 300, H = 320, Gap = 24;
    TKIVLayer Picture{W, H};
    TKIVSelect Mask{W, H, false};

    enum TMask { OverTheOpening, OverTheWholeMouth, BarOverClosedLips };
    explicit TMouthFixture(TMask Kind)
    {
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const bool line = x % 10 == 0 || y % 10 == 0;
                Picture.FRed->Row(y)[x] = line ? 30 : 220;
                Picture.FGreen->Row(y)[x] = line ? 30 : 190;
                Picture.FBlue->Row(y)[x] = line ? 120 : 170;
            }
        for (int32_t x = 80; x <= 220; ++x) {
            // t runs from -1 at column 80 to 1 at column 220, so the height g falls from 24 in the
            // middle to 0 at both corners.
            const double t = (x - 150) / 70.0;
            const double g = Gap * std::sqrt(std::max(1 - t * t, 0.0));
            // One third of the height lies above row 120 and two thirds below: at column 150 rows
            // 112 to 135.
            for (int32_t y = Round(120 - g / 3); y < Round(120 + 2 * g / 3); ++y) {
                if (Kind != BarOverClosedLips)
                    Picture.FRed->Row(y)[x] = Picture.FGreen->Row(y)[x] = Picture.FBlue->Row(y)[x] = 8;
                if (Kind == OverTheOpening)
                    Mask.FCoverage->SetPixel(x, y, 255);
            }
        }
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                // The whole-mouth ellipse is centred on (150, 124) with half-axes 74 and 22; the
                // bar covers columns 105 to 194 and rows 113 to 126.
                const double ex = (x - 150) / 74.0, ey = (y - 124) / 22.0;
                if ((Kind == OverTheWholeMouth && ex * ex + ey * ey <= 1) ||
                    (Kind == BarOverClosedLips && x >= 105 && x < 195 && y >= 113 && y < 127))
                    Mask.FCoverage->SetPixel(x, y, 255);
            }
    }
    // Counts pixels with green below 20; the grid lines have green 30, so only the dark opening is
    // counted.
    int32_t Dark(const TKIVLayer& Layer) const
    {
        int32_t n = 0;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                n += Layer.FGreen->Row(y)[x] < 20;
        return n;
    }
};

} // namespace

// However the mask is laid, the pull must be a smooth, fold-free field confined to a band around the
// mouth: a pull that falls off faster than the rows it moves folds the chin over itself, one that
// differs sharply between neighbouring columns shears the skin into wedges and streaks.
TEST(WarpField, MouthClosingPullIsSmoothFoldFreeAndStaysNearTheMouth)
{
    struct TCase {
        const char* name;
        TMouthFixture::TMask mask;
    };
    const TCase cases[] = {{"mask over the opening", TMouthFixture::OverTheOpening},
                           {"mask over the whole mouth", TMouthFixture::OverTheWholeMouth},
                           {"bar over closed lips", TMouthFixture::BarOverClosedLips}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMouthFixture f(c.mask);
        TKIVWVector v(f.W, f.H);
        // The returned rectangle must hold every pixel the warp moved.
        const TRect changed = v.BuildMouthCloseWarp(f.Mask);
        TRect mask;
        f.Mask.GetBounds(mask);
        // worstStretch is the smallest local vertical scale, 1 plus the central difference of the
        // pull; it falls to 0 or below where rows fold over each other.
        double worstStretch = 1, worstShear = 0;
        for (int32_t x = 0; x < f.W - 1; ++x)
            for (int32_t y = 1; y < f.H - 1; ++y) {
                const double dy = v.FVector.Y(x, y);
                if (dy != 0) {
                    EXPECT_TRUE(x >= changed.Left && x < changed.Right && y >= changed.Top &&
                                y < changed.Bottom)
                        << x << ", " << y << " lies outside the changed area";
                }
                // The lips meet along the seam rows; away from them the field must be smooth.
                const int32_t fromMask = std::max(mask.Top - y, y - mask.Bottom + 1);
                if (fromMask <= 0)
                    continue;
                worstStretch =
                    std::min(worstStretch, 1 + (double(v.FVector.Y(x, y + 1)) - v.FVector.Y(x, y - 1)) / 2);
                // Shear between neighbouring columns is measured only more than a mask height
                // away.
                if (fromMask > mask.Height())
                    worstShear = std::max(worstShear, std::fabs(double(v.FVector.Y(x + 1, y)) - dy));
                // The nose and the neck stay where they are.
                if (2 * fromMask > 9 * mask.Height()) {
                    ASSERT_EQ(dy, 0) << x << ", " << y;
                }
            }
        EXPECT_GE(worstStretch, 0.4) << "the skin is stretched more than 2.5 times or folded";
        EXPECT_LE(worstShear, 0.6) << "neighbouring columns are pulled apart";
    }

    // The opening itself is closed: hardly any of its dark pixels are left.
    TMouthFixture f(TMouthFixture::OverTheOpening);
    TKIVWVector v(f.W, f.H);
    v.BuildMouthCloseWarp(f.Mask);
    TKIVLayer closed(f.W, f.H);
    // Renders the dark-opening picture through the field over the whole grid.
    closed.RenderWarp(v, f.Picture, {0, 0, f.W, f.H}, 0, 0, 1.0, ipBilinear);
    // Fewer than a tenth of the dark pixels may be left.
    EXPECT_LT(f.Dark(closed), f.Dark(f.Picture) / 10);
}
