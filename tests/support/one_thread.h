// Ways to run a body with the row splitter's work on one thread, to compare with what the threads give.
#pragma once

#include "image/Parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#ifdef __linux__
#include <sched.h>
#endif

// Runs Body with every row split collapsed onto one thread: a split requested from inside a pool chunk
// runs there in one piece.
inline void SingleThreaded(const std::function<void()>& Body)
{
    std::atomic<bool> ran{false};
    ParallelRows(0, 4096, [&](int32_t First, int32_t) {
        if (First == 0) {
            Body();
            ran = true;
        }
    });
    ASSERT_TRUE(ran.load());
}

#ifdef __linux__
// Confines the calling process to the first processor it may use; false when the system refuses. Called
// in a death test's child before the splitter has started any thread, it leaves that child one processor.
inline bool ConfineToOneProcessor()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof(allowed), &allowed);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &allowed))
        ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof(one), &one) == 0;
}
#endif
