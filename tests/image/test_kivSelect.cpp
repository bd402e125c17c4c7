// Selections: states, bounds, the hard stamp against a reference circle, copies, masks from planes,
// and geometry that keeps the mask at the selection's size.
#include "image/kivSelect.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

// Builds a selection at the given origin with random coverage bytes and, when WithMask is set, a
// random mask that is true for about half the pixels. Row and FMask take local indices, so the
// origin does not change which pixels are filled. One shared generator is drawn from for each
// pixel, so repeated calls with the same Rng give different selections.
TKIVSelect RandomSelection(int32_t W, int32_t H, int32_t Left, int32_t Top, bool WithMask, std::mt19937& Rng)
{
    TKIVSelect selection = TKIVSelect::CreateWithOrigin(W, H, Left, Top, WithMask);
    std::uniform_int_distribution<int> value(0, 255);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            selection.FCoverage->Row(y)[x] = Byte(value(Rng));
            if (WithMask)
                selection.FMask(x, y) = value(Rng) < 128;
        }
    return selection;
}

// Scans every pixel of the coverage plane in local coordinates and stops at the first pixel that
// differs from Value.
bool AllCoverage(const TKIVSelect& Selection, Byte Value)
{
    for (int32_t y = 0; y < Selection.FCoverage->FHeight; ++y)
        for (int32_t x = 0; x < Selection.FCoverage->FWidth; ++x)
            if (Selection.FCoverage->Row(y)[x] != Value)
                return false;
    return true;
}

// Same scan as AllCoverage, sized by the mask's own width and height instead of the coverage
// plane's.
bool AllMask(const TKIVSelect& Selection, bool Value)
{
    for (int32_t y = 0; y < Selection.FMask.Height(); ++y)
        for (int32_t x = 0; x < Selection.FMask.Width(); ++x)
            if (Selection.FMask(x, y) != Value)
                return false;
    return true;
}

} // namespace

TEST(KIVSelect, StatesNewSelectAllClear)
{
    TKIVSelect selection(5, 4, true);
    EXPECT_FALSE(selection.FActive);
    EXPECT_TRUE(AllCoverage(selection, 0));
    EXPECT_TRUE(AllMask(selection, false));
    EXPECT_EQ(selection.FMask.Width(), 5);

    selection.SelectAll();
    EXPECT_TRUE(selection.FActive);
    EXPECT_TRUE(AllCoverage(selection, 255));
    EXPECT_TRUE(AllMask(selection, true));

    selection.FFeatherRadius = 3.5;
    // Clear zeroes coverage and mask and drops FActive, but the feather radius set just before
    // survives it.
    selection.Clear();
    EXPECT_FALSE(selection.FActive);
    EXPECT_TRUE(AllCoverage(selection, 0));
    EXPECT_TRUE(AllMask(selection, false));
    EXPECT_EQ(selection.FFeatherRadius, 3.5);

    const TKIVSelect placed = TKIVSelect::CreateWithOrigin(3, 2, 7, 8, false);
    // Rect takes Left, Top, Right, Bottom with exclusive right and bottom edges: a 3x2 plane at
    // (7,8) ends at 7+3=10 and 8+2=10.
    EXPECT_EQ(placed.FCoverage->Bounds(), Rect(7, 8, 10, 10));
    EXPECT_EQ(placed.FLeft, 7);
    EXPECT_FALSE(placed.FHasMask);
}

TEST(KIVSelect, Bounds)
{
    TKIVSelect selection(8, 6, false);
    TRect r;
    selection.FActive = true;
    // FActive is set on purpose before the call, so the expectation below shows that GetBounds
    // recomputes it. An all-zero plane gives the inverted empty rect (width, height, 0, 0), not a
    // zero rect.
    selection.GetBounds(r);
    EXPECT_EQ(r, Rect(8, 6, 0, 0));
    EXPECT_FALSE(selection.FActive);

    selection.FCoverage->SetPixel(2, 4, 128);
    selection.FCoverage->SetPixel(6, 1, 1);
    selection.FCoverage->SetPixel(3, 2, 128);
    selection.GetBounds(r);
    // The nonzero pixels (2,4), (6,1) and (3,2) span x 2..6 and y 1..4, so the exclusive bounds
    // are (2,1,7,5).
    EXPECT_EQ(r, Rect(2, 1, 7, 5));
    EXPECT_TRUE(selection.FActive);
    selection.GetValueBounds(128, r);
    // Only (2,4) and (3,2) hold exactly 128, giving (2,2,4,5). The value 1 at (6,1) is not
    // counted.
    EXPECT_EQ(r, Rect(2, 2, 4, 5));
    selection.GetValueBounds(200, r);
    EXPECT_EQ(r, Rect(8, 6, 0, 0));
    EXPECT_FALSE(selection.FActive);
}

TEST(KIVSelect, BoundsOfSparseSelectionsMatchAPixelScan)
{
    // Widths around the eight-byte steps, heights that split over threads; a few pixels hit, others
    // hold values next to the one sought.
    std::mt19937 rng(41);
    const struct {
        int32_t W, H, Hits;
    } cases[] = {{1, 70, 3}, {7, 90, 2}, {8, 64, 1}, {9, 200, 5}, {37, 300, 4}, {203, 150, 9}, {64, 80, 0}};
    for (const auto& c : cases) {
        TKIVSelect selection = TKIVSelect::CreateWithOrigin(c.W, c.H, -5, 11, false);
        std::uniform_int_distribution<int> x(0, c.W - 1), y(0, c.H - 1), near(0, 2);
        for (int32_t k = 0; k < 3 * c.Hits + 4; ++k)
            selection.FCoverage->Row(y(rng))[x(rng)] = Byte(128 + (k % 3 ? 1 : -1) * (1 + near(rng)));
        for (int32_t k = 0; k < c.Hits; ++k)
            selection.FCoverage->Row(y(rng))[x(rng)] = 128;
        for (const bool value : {false, true}) {
            // Starts as the inverted empty rect, so the first accepted pixel sets all four edges
            // through the min and max below. With Hits 0, the value search stays empty while the
            // nonzero bounds still cover the decoys.
            TRect expected = Rect(c.W, c.H, 0, 0);
            for (int32_t py = 0; py < c.H; ++py)
                for (int32_t px = 0; px < c.W; ++px) {
                    const Byte v = selection.FCoverage->Row(py)[px];
                    // In value mode, every pixel but 128 is skipped. In nonzero mode, only zeros
                    // are skipped.
                    if (value ? v != 128 : v == 0)
                        continue;
                    expected = Rect(std::min(expected.Left, px), std::min(expected.Top, py),
                                    std::max(expected.Right, px + 1), std::max(expected.Bottom, py + 1));
                }
            // Found bounds are placed at the selection's origin; an empty result stays as it is.
            if (!expected.IsEmpty())
                expected =
                    Rect(expected.Left - 5, expected.Top + 11, expected.Right - 5, expected.Bottom + 11);
            TRect r;
            if (value)
                selection.GetValueBounds(128, r);
            else
                selection.GetBounds(r);
            EXPECT_EQ(r, expected) << c.W << "x" << c.H << (value ? " value" : " nonzero");
            // Both GetBounds and GetValueBounds leave FActive true exactly when their result is
            // non-empty.
            EXPECT_EQ(selection.FActive, !expected.IsEmpty());
        }
    }
}

TEST(KIVSelect, StampWithinMatchesReferenceCircle)
{
    struct Row {
        const char* Name;
        int32_t X, Y, Radius, Hardness, Opacity;
        bool LimitActive;
    };
    const Row rows[] = {
        {"centre", 10, 8, 3, 255, 200, false},
        {"near the border", 1, 14, 4, 255, 90, false},
        {"outside entirely", -20, 3, 2, 255, 90, false},
        {"any hardness but 0 is hard", 9, 9, 5, 1, 255, false},
        {"opacity 0 erases", 10, 8, 3, 255, 0, false},
        {"full opacity", 10, 8, 2, 255, 255, false},
        {"active limit", 10, 8, 6, 255, 150, true},
        {"inactive limit", 10, 8, 6, 255, 150, false},
        {"hardness 0 writes nothing", 10, 8, 4, 0, 200, false},
        {"radius 0", 4, 4, 0, 255, 77, false},
    };
    std::mt19937 rng(41);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TKIVSelect selection = RandomSelection(20, 16, 0, 0, true, rng);
        // The snapshot is taken through CopyFrom into a fresh selection of the same size at the
        // same origin, so every pixel and mask bit is copied. The lambda lets the snapshot stay
        // const.
        const TKIVSelect before = [&] {
            TKIVSelect copy(20, 16, true);
            copy.CopyFrom(selection);
            return copy;
        }();
        TKIVSelect limit(20, 16, false);
        // The limit has coverage 1 on even columns only. The expectations below treat odd columns
        // as blocked only while the limit's FActive is true.
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 20; x += 2)
                limit.FCoverage->SetPixel(x, y, 1);
        limit.FActive = row.LimitActive;
        selection.SetHardness(row.Hardness);
        selection.SetBrushSize(row.Radius);
        selection.SetOpacity(row.Opacity);
        // FActive is cleared first so the check below proves that StampWithin sets it. This holds
        // for every row, even a stamp that lies wholly outside or has hardness 0.
        selection.FActive = false;
        selection.StampWithin(row.X, row.Y, &limit);
        EXPECT_TRUE(selection.FActive);

        const int32_t r = row.Radius;
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                const int32_t dx = x - row.X, dy = y - row.Y;
                // This is the reference disc. For example, with radius 3 at (10,8), pixel (12,10)
                // has 4+4=8<=9 and is written, while (13,9) has 9+1=10>9 and is not. A written
                // pixel takes the opacity exactly, with no blending, and its mask bit is true
                // unless the opacity is 0.
                const bool written = std::abs(dx) <= r && std::abs(dy) <= r && dx * dx + dy * dy <= r * r &&
                                     row.Hardness != 0 && (!row.LimitActive || x % 2 == 0);
                EXPECT_EQ(selection.FCoverage->GetPixel(x, y),
                          written ? Byte(row.Opacity) : before.FCoverage->GetPixel(x, y));
                EXPECT_EQ(selection.FMask(x, y), written ? row.Opacity != 0 : before.FMask(x, y));
            }
    }
}

TEST(KIVSelect, StampWithinAtAnOriginStaysInsideItsMask)
{
    TKIVSelect selection = TKIVSelect::CreateWithOrigin(6, 5, 100, 50, true);
    selection.SetHardness(255);
    selection.SetBrushSize(2);
    selection.SetOpacity(255);
    // The stamp centre is in global coordinates. (105,54) is local (5,4), the bottom-right corner,
    // so most of the disc falls outside the 6x5 plane.
    selection.StampWithin(105, 54, nullptr);
    EXPECT_EQ(selection.FCoverage->GetPixel(105, 54), 255);
    // (103,54) is 2 away, and 4<=4 puts it on the disc's edge. (104,53) is at squared distance 2.
    EXPECT_EQ(selection.FCoverage->GetPixel(103, 54), 255);
    EXPECT_EQ(selection.FCoverage->GetPixel(104, 53), 255);
    EXPECT_EQ(selection.FCoverage->GetPixel(103, 53), 0); // distance 5 > 4
    // MaskAt takes global coordinates, while FMask takes local ones. (0,0) lies outside the
    // selection's area, so MaskAt reports false there.
    EXPECT_TRUE(selection.MaskAt(105, 54));
    EXPECT_TRUE(selection.FMask(5, 4));
    EXPECT_FALSE(selection.MaskAt(0, 0));

    // A brush whose size is never set stamps one pixel.
    TKIVSelect unsized(4, 4, false);
    unsized.SetHardness(255);
    unsized.SetOpacity(60);
    unsized.StampWithin(1, 2, nullptr);
    EXPECT_EQ(unsized.FCoverage->GetPixel(1, 2), 60);
    EXPECT_EQ(unsized.FCoverage->GetPixel(2, 2), 0);

    // A radius written straight into the field, bypassing the setter, still stamps safely.
    unsized.FBrushSize = 3;
    unsized.StampWithin(0, 0, nullptr);
    EXPECT_EQ(unsized.FCoverage->GetPixel(3, 0), 60);
    // The distance table is sized from FBrushSize at stamp time, 2*3+1 = 7 wide, so the radius
    // from the field reaches (3,0).
    EXPECT_EQ(unsized.FDistanceTable.Width(), 7);
}

TEST(KIVSelect, CopyFromOverlapMaskAndActiveFlag)
{
    std::mt19937 rng(42);
    const TKIVSelect source = RandomSelection(6, 5, 2, 3, true, rng);
    // The source covers x 2..7 and y 3..7. The destination covers x 4..8 and y 1..6. They overlap
    // on x 4..7, y 3..6, which matches inSource below.
    TKIVSelect dest = RandomSelection(5, 6, 4, 1, false, rng);
    TKIVSelect before(5, 6, false);
    before.FCoverage->SetOrigin(4, 1);
    // The snapshot is a fresh plane moved to the destination's origin, then filled by CopyMasked
    // with no mask, so it holds the destination's coverage before the copy.
    before.FCoverage->CopyMasked(*dest.FCoverage, nullptr);
    dest.FActive = true;
    dest.CopyFrom(source);
    // The destination had no mask. It gains one sized to itself (5x6), not to the source. Outside
    // the overlap, that mask is false.
    ASSERT_TRUE(dest.FHasMask);
    EXPECT_EQ(dest.FMask.Width(), 5);
    EXPECT_EQ(dest.FMask.Height(), 6);
    EXPECT_FALSE(dest.FActive);
    for (int32_t y = 1; y < 7; ++y)
        for (int32_t x = 4; x < 9; ++x) {
            const bool inSource = x < 8 && y >= 3;
            EXPECT_EQ(dest.FCoverage->GetPixel(x, y),
                      inSource ? source.FCoverage->GetPixel(x, y) : before.FCoverage->GetPixel(x, y));
            EXPECT_EQ(dest.MaskAt(x, y), inSource && source.MaskAt(x, y));
        }

    // A source without a mask leaves the destination's mask as it was.
    TKIVSelect masked(4, 4, true);
    masked.FMask(1, 2) = true;
    const TKIVSelect unmasked(4, 4, false);
    masked.CopyFrom(unmasked);
    EXPECT_TRUE(masked.FMask(1, 2));
}

TEST(KIVSelect, MaskFromChannelThreshold)
{
    TKIVSelect selection(4, 1, false);
    TChannel plane(4, 1);
    const Byte values[] = {0, 127, 128, 255};
    plane.LoadFromBuffer(values, 4, 1);
    selection.FActive = true;
    // The threshold is strict: 127 stays false and 128 becomes true. The mask is created where
    // none existed, FActive is left as it was, and coverage is not touched.
    selection.MaskFromChannel(plane, 127);
    ASSERT_TRUE(selection.FHasMask);
    EXPECT_FALSE(selection.FMask(0, 0));
    EXPECT_FALSE(selection.FMask(1, 0));
    EXPECT_TRUE(selection.FMask(2, 0));
    EXPECT_TRUE(selection.FMask(3, 0));
    EXPECT_TRUE(selection.FActive);
    EXPECT_TRUE(AllCoverage(selection, 0));
}

// A channel placed anywhere against the selection: the mask reads it where it lies and false elsewhere.
TEST(KIVSelect, MaskFromChannelReadsTheChannelWhereItLies)
{
    struct TCase {
        int32_t Left, Top, W, H;
    };
    // The cases include planes fully inside, partly off each side, fully covering, and lying
    // entirely outside. Three of them only touch the selection's edge without overlapping it: left
    // edges at -30 and 13, or a top edge at 9.
    const TCase cases[] = {{0, 0, 13, 9},   {3, 2, 5, 4},  {-4, -3, 9, 7}, {8, 5, 20, 20},
                           {-30, 0, 10, 9}, {13, 0, 4, 9}, {0, 9, 13, 2},  {-2, -2, 30, 30}};
    for (const TCase& c : cases) {
        TKIVSelect selection = TKIVSelect::CreateWithOrigin(13, 9, 100, 50, false);
        TChannel plane(c.W, c.H);
        plane.SetOrigin(100 + c.Left, 50 + c.Top);
        for (int32_t y = 0; y < c.H; ++y)
            for (int32_t x = 0; x < c.W; ++x)
                plane.Row(y)[x] = Byte((x * 37 + y * 91) % 256);
        selection.MaskFromChannel(plane, 100);
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 13; ++x)
                EXPECT_EQ(selection.FMask(x, y), plane.GetPixel(100 + x, 50 + y) > 100)
                    << c.Left << "," << c.Top << " at " << x << "," << y;
    }
}

TEST(KIVSelect, LoadFromBufferFillsCoverageOnly)
{
    TKIVSelect selection(3, 2, true);
    const Byte data[] = {1, 2, 3, 4, 5, 6};
    // The buffer is read row by row, so pixel (x,y) takes data[y*3+x]. (2,1) takes index 5, which
    // holds 6. (0,1) takes index 3, which holds 4.
    selection.LoadFromBuffer(data, 3, 2);
    EXPECT_EQ(selection.FCoverage->GetPixel(2, 1), 6);
    EXPECT_EQ(selection.FCoverage->GetPixel(0, 1), 4);
    EXPECT_FALSE(selection.FActive);
    EXPECT_TRUE(AllMask(selection, false));
}

TEST(KIVSelect, QuarterTurnsCarryTheMask)
{
    std::mt19937 rng(71);
    for (const bool counterClockwise : {false, true}) {
        SCOPED_TRACE(counterClockwise);
        TKIVSelect selection = RandomSelection(5, 3, 0, 0, true, rng);
        // Coverage mirrors the mask so both can be checked against one mapping.
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x)
                selection.FCoverage->SetPixel(x, y, Byte(selection.FMask(x, y) ? 200 + x + 10 * y : 0));
        TKIVSelect original(5, 3, true);
        original.CopyFrom(selection);
        selection.Rotate90(counterClockwise);
        EXPECT_EQ(selection.FWidth, 3);
        EXPECT_EQ(selection.FHeight, 5);
        ASSERT_EQ(selection.FMask.Width(), 3);
        ASSERT_EQ(selection.FMask.Height(), 5);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                // For clockwise turns, new (x,y) reads original (y, 2-x), so new (0,0) comes from
                // the original bottom-left (0,2). For counter-clockwise turns, it reads (4-y, x),
                // so new (0,0) comes from the original top-right (4,0).
                const int32_t ox = counterClockwise ? 5 - 1 - y : y;
                const int32_t oy = counterClockwise ? x : 3 - 1 - x;
                EXPECT_EQ(selection.FMask(x, y), original.FMask(ox, oy));
                EXPECT_EQ(selection.FCoverage->GetPixel(x, y), original.FCoverage->GetPixel(ox, oy));
            }
    }
}

TEST(KIVSelect, ResizeCarriesTheMask)
{
    TKIVSelect selection(100, 75, true);
    for (int32_t y = 0; y < 75; ++y)
        for (int32_t x = 0; x < 50; ++x)
            selection.FMask(x, y) = true;
    // The left half of the mask is true. Halving the width maps it onto columns 0..24, while the
    // height follows ScaledHeightForWidth.
    selection.ResizeToWidth(50);
    EXPECT_EQ(selection.FWidth, 50);
    EXPECT_EQ(selection.FHeight, TChannel::ScaledHeightForWidth(100, 75, 50));
    ASSERT_EQ(selection.FMask.Width(), 50);
    ASSERT_EQ(selection.FMask.Height(), selection.FHeight);
    for (int32_t y = 0; y < selection.FHeight; ++y)
        for (int32_t x = 0; x < 50; ++x)
            EXPECT_EQ(selection.FMask(x, y), x < 25);

    TKIVSelect unmasked(10, 10, false);
    // ResizeTo on a selection without a mask does not create one. The coverage stays at origin
    // (0,0) with the new exclusive bounds.
    unmasked.ResizeTo(4, 6);
    EXPECT_FALSE(unmasked.FHasMask);
    EXPECT_EQ(unmasked.FCoverage->Bounds(), Rect(0, 0, 4, 6));
}
