// The undo budget: the machine's share, held to what the process's own limits leave.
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

} // namespace
