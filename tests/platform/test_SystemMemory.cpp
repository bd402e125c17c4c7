// The undo budget: the machine's share, held to what the process's own limits leave.
#include "image/HugePages.h"
#include "image/types.h"
#include "platform/SystemMemory.h"
#include "support/memory_limit.h"

#include <gtest/gtest.h>

namespace
{

TEST(UndoBudget, TheProcessLimitsHoldTheBudgetBelowTheMachinesShare)
{
    if (memorylimit::UnderAddressSanitizer())
        GTEST_SKIP() << "the sanitizer's heap has no counters";
    const int64_t machine = UndoHeapBudgetBytes();
    EXPECT_LE(machine, PhysicalMemoryBytes() / 100 * 90);
    EXPECT_GT(machine, HeapAllocatedBytes());

    constexpr int64_t Room = int64_t(400) << 20;
    int64_t limited = 0;
    int64_t heap = 0;
    {
        memorylimit::TAddressSpaceLimit limit(Room);
        heap = HeapAllocatedBytes();
        limited = UndoHeapBudgetBytes();
    }
    // What the limit leaves goes to the steps, less a margin for the edits' own work.
    EXPECT_LE(limited, heap + Room);
    EXPECT_GE(limited, heap + Room / 2);
    EXPECT_LT(limited, machine);
    EXPECT_EQ(UndoHeapBudgetBytes() > limited, true) << "the limit is lifted again";
}

// Blocks kept for the next plane are room the program can always give back: they are not counted as
// the program's use, and a check that would refuse something for want of them frees them first.
TEST(UndoBudget, TheStoreReserveIsRoomTheChecksCanTakeBack)
{
    if (memorylimit::SanitizerOwnsTheHeap())
        GTEST_SKIP() << "the sanitizer's heap has no counters";
    ReleaseReserve();
    const int64_t before = HeapAllocatedBytes();
    {
        TPixelArray plane = TPixelArray::Uninitialised(8000, 6000);
        plane.Data()[0] = 1;
    }
    ASSERT_EQ(ReserveHeldBytes(), size_t(48000000));
    EXPECT_LT(HeapAllocatedBytes(), before + (int64_t(8) << 20));

    constexpr int64_t Need = int64_t(100) << 20;
    bool fits = false;
    {
        // Beside the held 48 MB, 140 MB more leave less than the need and the check's margin; with
        // them given back there is enough.
        memorylimit::TAddressSpaceLimit limit(int64_t(140) << 20);
        fits = MemoryFits(Need);
    }
    EXPECT_TRUE(fits);
    EXPECT_EQ(ReserveHeldBytes(), 0u);

    // A check that would say no anyway says no, reserve or not.
    {
        TPixelArray plane = TPixelArray::Uninitialised(8000, 6000);
    }
    memorylimit::TAddressSpaceLimit limit(int64_t(64) << 20);
    EXPECT_FALSE(MemoryFits(Need));
}

} // namespace
