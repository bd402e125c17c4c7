// Large plane stores that planes gave back serve the next plane of about their size, never a plane
// that must start zeroed, and the reserve lets go of them when memory runs short.
#include "image/HugePages.h"
#include "image/types.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(StoreReserve, AFreedPlaneServesTheNextOfItsSizeButNeverAZeroedOne)
{
    ReleaseReserve();
    const Byte* first = nullptr;
    {
        TPixelArray turned = TPixelArray::Uninitialised(4000, 3000);
        std::fill_n(turned.Data(), turned.Count(), Byte(0xA5));
        first = turned.Data();
    }
    // A plane that must start zeroed takes fresh memory, whatever the reserve holds.
    {
        const TPixelArray zeroed(4000, 3000);
        ASSERT_NE(zeroed.Data(), first);
        EXPECT_TRUE(
            std::all_of(zeroed.Data(), zeroed.Data() + zeroed.Count(), [](Byte b) { return b == 0; }));
    }
    struct TCase {
        int32_t Width, Height;
        bool Reused;
    };
    // 12 MB held: a request of 9 to 12 MB takes it; a smaller one would leave most of it idle, a larger
    // one does not fit.
    for (const TCase c :
         {TCase{4000, 3001, false}, {4000, 2000, false}, {4000, 2250, true}, {4000, 3000, true}}) {
        ReleaseReserve();
        {
            const TPixelArray held = TPixelArray::Uninitialised(4000, 3000);
            first = held.Data();
        }
        const TPixelArray next = TPixelArray::Uninitialised(c.Width, c.Height);
        EXPECT_EQ(next.Data() == first, c.Reused) << c.Width << " x " << c.Height;
    }

    // Small stores never enter the reserve; ReleaseReserve empties it, so a request it would have
    // served gets a block of its own size.
    size_t capacity = 0;
    void* small = AcquireStore(size_t(1) << 16, capacity);
    ASSERT_NE(small, nullptr);
    ReleaseStore(small, capacity);
    void* large = AcquireStore(size_t(20) << 20, capacity);
    ASSERT_NE(large, nullptr);
    ReleaseStore(large, capacity);
    void* reused = AcquireStore(size_t(16) << 20, capacity);
    EXPECT_EQ(capacity, size_t(20) << 20);
    ReleaseStore(reused, capacity);
    ReleaseReserve();
    void* fresh = AcquireStore(size_t(16) << 20, capacity);
    EXPECT_EQ(capacity, size_t(16) << 20);
    ReleaseStore(fresh, capacity);
    ReleaseReserve();
}
