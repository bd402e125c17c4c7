// The row splitter under the patterns that stress its hand-off to the pool: jobs in quick
// succession, callers on several threads at once, and a failing chunk.
#include "image/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

// Runs ParallelRows over [First, Last) and returns how many times each row was handed out.
std::vector<int32_t> RowVisits(int32_t First, int32_t Last)
{
    std::vector<std::atomic<int32_t>> visits(size_t(Last - First));
    ParallelRows(First, Last, [&](int32_t A, int32_t B) {
        for (int32_t y = A; y < B; ++y)
            ++visits[size_t(y - First)];
    });
    std::vector<int32_t> counts;
    for (const auto& v : visits)
        counts.push_back(v.load());
    return counts;
}

TEST(ParallelRows, HandsOutEveryRowOnceAcrossJobsInQuickSuccessionFromSeveralCallers)
{
    constexpr int32_t Callers = 4, Jobs = 300;
    std::atomic<int32_t> wrong{0};
    std::vector<std::thread> callers;
    for (int32_t c = 0; c < Callers; ++c)
        callers.emplace_back([&, c] {
            for (int32_t k = 0; k < Jobs; ++k) {
                const int32_t first = (c * 7 + k * 13) % 50, last = first + 1 + (k * 37 + c) % 700;
                for (int32_t count : RowVisits(first, last))
                    if (count != 1)
                        ++wrong;
            }
        });
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ParallelRows, RethrowsAFailedChunkAndStaysUsable)
{
    EXPECT_THROW(ParallelRows(0, 1000,
                              [](int32_t A, int32_t B) {
                                  if (A <= 500 && 500 < B)
                                      throw std::runtime_error("chunk failed");
                              }),
                 std::runtime_error);
    for (int32_t count : RowVisits(0, 1000))
        ASSERT_EQ(count, 1);
}

} // namespace
