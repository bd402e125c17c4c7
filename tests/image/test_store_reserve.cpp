// Large plane stores that planes gave back serve the next plane of about their size, never a plane
// that must start zeroed, and the reserve lets go of them when memory runs short.
#include "image/HugePages.h"
#include "image/types.h"
#include "support/memory_limit.h"
#include "support/peak_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <sys/resource.h>

namespace
{

long PageFaults()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_minflt;
}

// A pass's buffers: Count of 2 MB alive together, then freed. Returns a value of the last one, so that
// the buffers are written and kept.
float PassOfBuffers(int Count)
{
    std::vector<std::vector<float>> buffers;
    for (int i = 0; i < Count; ++i)
        buffers.emplace_back((size_t(2) << 20) / sizeof(float), float(i));
    return buffers.back()[7];
}

} // namespace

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

// A plane kept in the reserve instead of freed must not leave the allocator mapping every medium
// buffer afresh: once planes of a size have come and gone, buffers up to that size come from memory
// the process already has, as they did when such planes were freed.
TEST(StoreReserve, MediumBuffersReuseMemoryOncePlanesHaveComeAndGone)
{
    if (memorylimit::SanitizerOwnsTheHeap())
        GTEST_SKIP() << "the sanitizer keeps its own heap";
    ReleaseReserve();
    {
        TPixelArray plane = TPixelArray::Uninitialised(6000, 4000);
        plane.Data()[0] = 1;
    }
    ASSERT_GT(ReserveHeldBytes(), 0u);
    // Ten buffers a pass, pass after pass.
    for (int warm = 0; warm < 2; ++warm)
        ASSERT_EQ(PassOfBuffers(10), 9.0f);
    const long before = PageFaults();
    for (int round = 0; round < 4; ++round)
        ASSERT_EQ(PassOfBuffers(10), 9.0f);
    // Fresh pages would cost some 5000 faults a pass.
    EXPECT_LT(PageFaults() - before, 1000);
    ReleaseReserve();
}

// The program's heap keeps what a face's analysis frees for its next pass, which finds the pages
// faulted in already, and gives them back when asked: many buffers of a few megabytes alive together,
// more than glibc keeps free on its own, then freed, pass after pass.
TEST(StoreReserve, TheProgramsHeapKeepsAPassesBuffersForTheNextAndGivesThemBackWhenAsked)
{
    if (memorylimit::SanitizerOwnsTheHeap())
        GTEST_SKIP() << "the sanitizer keeps its own heap";
    TuneHeapForPlanes();
    ASSERT_EQ(PassOfBuffers(40), 39.0f);
    const long before = PageFaults();
    for (int round = 0; round < 4; ++round)
        ASSERT_EQ(PassOfBuffers(40), 39.0f);
    // Fresh pages would cost some 20000 faults a pass.
    EXPECT_LT(PageFaults() - before, 2000);
    const int64_t kept = peakmemory::StatusKilobytes("VmRSS");
    ASSERT_GE(kept, 0);
    ReleaseReserve();
    EXPECT_LT(peakmemory::StatusKilobytes("VmRSS"), kept - 60 * 1024);
}
