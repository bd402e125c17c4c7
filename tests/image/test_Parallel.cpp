// The row splitter under the patterns that stress its hand-off to the pool: jobs in quick
// succession, callers on several threads at once, and a failing chunk.
#include "image/Parallel.h"
#include "support/one_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

using TSplit = void (*)(int32_t, int32_t, const std::function<void(int32_t, int32_t)>&);

// Runs Split (ParallelRows or its finer form) over [First, Last) and returns how many times each row was
// handed out.
std::vector<int32_t> RowVisits(TSplit Split, int32_t First, int32_t Last)
{
    std::vector<std::atomic<int32_t>> visits(size_t(Last - First));
    Split(First, Last, [&](int32_t A, int32_t B) {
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
                for (const TSplit split : {&ParallelRows, &ParallelRowsFine})
                    for (int32_t count : RowVisits(split, first, last))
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
    for (int32_t count : RowVisits(&ParallelRows, 0, 1000))
        ASSERT_EQ(count, 1);
}

#ifdef __linux__
// A process confined to one processor must not start threads that then wait for it: the chunks,
// slow enough for any started thread to take some, all run on the caller.
TEST(ParallelRows, KeepsToTheProcessorsTheProcessMayUse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!ConfineToOneProcessor())
                std::_Exit(100);
            std::mutex lock;
            std::set<std::thread::id> threads;
            std::atomic<int32_t> rows{0};
            ParallelRows(0, 2000, [&](int32_t A, int32_t B) {
                {
                    const std::lock_guard<std::mutex> hold(lock);
                    threads.insert(std::this_thread::get_id());
                }
                rows += B - A;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            std::_Exit(rows == 2000 ? int(threads.size()) : 101);
        },
        ::testing::ExitedWithCode(1), "");
}
#endif

} // namespace

// While a TOnThisThread lives, every range its thread splits is one call on that thread, however many rows or
// items it holds, also once a scope within it has ended; after it the rows are shared out again.
TEST(ParallelRows, KeepsARangeOnItsThreadWhileToldTo)
{
    // The calls Split makes over 2000 rows and the threads they ran on.
    const auto calls = [](TSplit Split, std::set<std::thread::id>& Threads) {
        std::mutex lock;
        int32_t count = 0;
        Split(0, 2000, [&](int32_t, int32_t) {
            const std::lock_guard<std::mutex> hold(lock);
            Threads.insert(std::this_thread::get_id());
            ++count;
        });
        return count;
    };
    const std::set<std::thread::id> caller{std::this_thread::get_id()};
    {
        const TOnThisThread alone;
        for (const TSplit split : {&ParallelRows, &ParallelRowsFine, &ParallelItems}) {
            std::set<std::thread::id> threads;
            EXPECT_EQ(calls(split, threads), 1);
            EXPECT_EQ(threads, caller);
        }
        {
            const TOnThisThread again;
        }
        std::set<std::thread::id> threads;
        EXPECT_EQ(calls(&ParallelRows, threads), 1);
        EXPECT_EQ(threads, caller);
    }
    std::set<std::thread::id> threads;
    EXPECT_GT(calls(&ParallelRows, threads), 1);
}

// Items are shared out from two on, where rows wait for a few per thread; each is still handed out once.
TEST(ParallelItems, HandsOutEveryItemOnceFromOneItemOn)
{
    for (int32_t count = 1; count <= 70; ++count) {
        std::vector<std::atomic<int32_t>> visits(static_cast<size_t>(count));
        ParallelItems(0, count, [&](int32_t A, int32_t B) {
            for (int32_t i = A; i < B; ++i)
                ++visits[size_t(i)];
        });
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(visits[size_t(i)].load(), 1) << count << " items, item " << i;
    }
}
