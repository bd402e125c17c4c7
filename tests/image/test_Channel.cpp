// The plane's bounded accessors, origin handling, loading, masked copy and bilinear sampling.
#include "image/Channel.h"
#include "image/common.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <random>

using fixtures::RandomPlane;

// CreateWithOrigin(4, 3, 10, 20) puts pixel (0, 0) of the 4 by 3 buffer at (10, 20). The accessors
// therefore take x from 10 to 13 and y from 20 to 22, and a read one step beyond any edge returns
// 0.
TEST(Channel, OriginBoundsAndCorners)
{
    TChannel plane = TChannel::CreateWithOrigin(4, 3, 10, 20);
    plane.SetPixel(10, 20, 7);
    plane.SetPixel(13, 22, 9);
    EXPECT_EQ(plane.GetPixel(10, 20), 7);
    EXPECT_EQ(plane.GetPixel(13, 22), 9);
    EXPECT_EQ(plane.GetPixel(9, 20), 0);
    EXPECT_EQ(plane.GetPixel(10, 19), 0);
    EXPECT_EQ(plane.GetPixel(14, 22), 0);
    EXPECT_EQ(plane.GetPixel(13, 23), 0);

    const TChannel before = plane;
    // Each point lies one step outside an edge, and the last lies so far left that subtracting the
    // origin from it passes below the 32-bit range; none of the writes may touch the 12 bytes of
    // the plane.
    for (auto [x, y] : {std::pair{14, 20}, {10, 23}, {9, 21}, {11, 19}, {-2147483647, 0}})
        plane.SetPixel(x, y, 255);
    EXPECT_EQ(std::memcmp(before.FPixels.Data(), plane.FPixels.Data(), 12), 0);

    // The corners are in buffer coordinates, not shifted by the origin: width 4 and height 3 give
    // (0, 0), (0, 3), (4, 0) and (4, 3).
    EXPECT_EQ(plane.FCorners[0], (TPoint{0, 0}));
    EXPECT_EQ(plane.FCorners[1], (TPoint{0, 3}));
    EXPECT_EQ(plane.FCorners[2], (TPoint{4, 0}));
    EXPECT_EQ(plane.FCorners[3], (TPoint{4, 3}));
}

TEST(Channel, LoadFromBufferIsRowMajorInPlaneCoordinates)
{
    TChannel plane = TChannel::CreateWithOrigin(3, 2, 5, 5);
    const Byte data[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    // The buffer's row y starts at byte 3 * y and lands on plane row FTop + y, so byte 3, 'd', is
    // pixel (5, 6).
    plane.LoadFromBuffer(data, 3, 2);
    EXPECT_EQ(plane.GetPixel(5, 5), 'a');
    EXPECT_EQ(plane.GetPixel(7, 5), 'c');
    EXPECT_EQ(plane.GetPixel(5, 6), 'd');
    EXPECT_EQ(plane.GetPixel(7, 6), 'f');
}

TEST(Channel, ClearAndAssignKeepOrigin)
{
    TChannel plane = TChannel::CreateWithOrigin(2, 2, 3, 4);
    plane.SetPixel(3, 4, 1);
    plane.Clear();
    EXPECT_EQ(plane.GetPixel(3, 4), 0);
    TPixelArray pixels(5, 1);
    pixels(4, 0) = 42;
    // AssignPixels takes its width and height from the new array while the origin (3, 4) stays, so
    // the array's pixel (4, 0) reads back at (7, 4).
    plane.AssignPixels(std::move(pixels));
    EXPECT_EQ(plane.FWidth, 5);
    EXPECT_EQ(plane.FHeight, 1);
    EXPECT_EQ(plane.GetPixel(7, 4), 42);
}

TEST(Channel, SampleBilinear)
{
    // After these writes row 1 holds 20, 0, 0, and every position outside the plane reads 0, which
    // is why samples at the edges blend towards 0.
    TChannel plane(3, 2);
    plane.SetPixel(0, 0, 10);
    plane.SetPixel(1, 0, 11);
    plane.SetPixel(2, 0, 12);
    plane.SetPixel(0, 1, 20);
    struct Case {
        double X, Y;
        int Expected;
    };
    const Case cases[] = {
        {0, 0, 10},   {1, 0, 11},   {0, 1, 20}, // integer positions give the pixel
        {0.5, 0, 10}, {1.5, 0, 12},             // ties go to even
        {2.5, 0, 6},                            // the right edge blends with 0
        {-0.5, 0, 5},                           // so does the left edge
        {0, 0.5, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plane.SampleBilinear(c.X, c.Y), c.Expected) << c.X << "," << c.Y;
    // top = 10.25, bottom = 20 + 0.25 * (0 - 20) = 15, value = 10.25 + 0.25 * 4.75 = 11.4375
    EXPECT_EQ(plane.SampleBilinear(0.25, 0.25), 11);
    // With no plane the static form returns 255.
    EXPECT_EQ(TChannel::SampleBilinear(nullptr, 1, 1), 255);
    // An exact negative integer samples the same value as the step rule implies.
    TChannel shifted = TChannel::CreateWithOrigin(2, 2, -2, -2);
    shifted.SetPixel(-1, -1, 80);
    EXPECT_EQ(shifted.SampleBilinear(-1.0, -1.0), 80);
}

// The expected plane is built pixel by pixel. Each target pixel takes the source value, which is 0
// where the source plane has none, wherever there is no mask or the mask reads nonzero. Mask reads
// outside the mask plane give 0 and so keep the target.
TEST(Channel, CopyMaskedMatchesPixelLoop)
{
    std::mt19937 rng(7);
    struct Case {
        int W, H, L, T;     // target
        int SW, SH, SL, ST; // source
        int MW, MH, ML, MT; // mask, MW = 0 for none
    };
    const Case cases[] = {
        {13, 7, 0, 0, 13, 7, 0, 0, 0, 0, 0, 0},     // same extent, no mask
        {13, 7, 5, -3, 9, 11, 8, -6, 0, 0, 0, 0},   // partial source overlap, no mask
        {13, 7, 5, -3, 9, 11, 8, -6, 10, 5, 2, -1}, // partial mask too
        {17, 9, 0, 0, 4, 4, 40, 40, 17, 9, 0, 0},   // source outside: zeros where the mask passes
        {17, 9, 3, 3, 30, 30, 0, 0, 5, 30, 30, 0},  // mask outside: nothing changes
        {31, 5, -7, 2, 31, 5, -6, 2, 31, 5, -8, 3}, // off by one in every direction
    };
    for (const Case& c : cases) {
        TChannel target = RandomPlane(c.W, c.H, c.L, c.T, rng);
        const TChannel source = RandomPlane(c.SW, c.SH, c.SL, c.ST, rng);
        const TChannel mask = RandomPlane(std::max(c.MW, 1), std::max(c.MH, 1), c.ML, c.MT, rng, 40);
        // MW = 0 still builds a one-pixel mask plane, since a plane needs some size, but the call
        // then gets no mask.
        const TChannel* maskPtr = c.MW ? &mask : nullptr;
        TChannel expected = target;
        for (int x = expected.FLeft; x < expected.FLeft + expected.FWidth; ++x)
            for (int y = expected.FTop; y < expected.FTop + expected.FHeight; ++y)
                if (!maskPtr || maskPtr->GetPixel(x, y) != 0)
                    expected.SetPixel(x, y, source.GetPixel(x, y));
        target.CopyMasked(source, maskPtr);
        ASSERT_EQ(std::memcmp(target.FPixels.Data(), expected.FPixels.Data(), target.FPixels.Count()), 0)
            << "case " << (&c - cases);
    }
}
