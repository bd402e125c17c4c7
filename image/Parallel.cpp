// Row-range splitting over short-lived threads: chunks are disjoint and fixed by the range alone.
#include "image/Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Below this many rows per thread, starting a thread costs more than it saves.
constexpr int32_t MinRowsPerThread = 16;

int32_t WorkerCount(int32_t Rows)
{
    const int32_t cores = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(Rows / MinRowsPerThread, 1, cores);
}

} // namespace

void ParallelRows(int32_t First, int32_t Last, const std::function<void(int32_t, int32_t)>& Body)
{
    if (Last <= First)
        return;
    const int32_t rows = Last - First;
    const int32_t workers = WorkerCount(rows);
    if (workers == 1) {
        Body(First, Last);
        return;
    }
    // More chunks than threads so that uneven rows (edges, masks) balance out.
    const int32_t chunks = std::min(rows, workers * 4);
    std::atomic<int32_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto work = [&] {
        for (int32_t c = next++; c < chunks; c = next++) {
            const int32_t a = First + int32_t(int64_t(rows) * c / chunks);
            const int32_t b = First + int32_t(int64_t(rows) * (c + 1) / chunks);
            try {
                Body(a, b);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(failureLock);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(workers - 1));
    for (int32_t t = 1; t < workers; ++t)
        threads.emplace_back(work);
    work();
    for (auto& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}
