// Row-range parallelism for pixel passes whose rows are independent of one another.
#include "image/Parallel.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Below this many rows per chunk a thread costs more than it saves.
constexpr int32_t MinRowsPerChunk = 16;

int32_t WorkerCount()
{
    static const int32_t count = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    return count;
}

} // namespace

void ParallelRows(int32_t First, int32_t Last, const std::function<void(int32_t, int32_t)>& Body)
{
    if (Last <= First)
        return;
    const int64_t rows = int64_t(Last) - First;
    const int32_t chunks = int32_t(std::clamp<int64_t>(rows / MinRowsPerChunk, 1, WorkerCount()));
    if (chunks == 1) {
        Body(First, Last);
        return;
    }
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto run = [&](int32_t Chunk) {
        const int32_t a = int32_t(First + rows * Chunk / chunks);
        const int32_t b = int32_t(First + rows * (Chunk + 1) / chunks);
        try {
            Body(a, b);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(size_t(chunks - 1));
    for (int32_t c = 1; c < chunks; ++c)
        workers.emplace_back(run, c);
    run(0);
    for (std::thread& worker : workers)
        worker.join();
    if (failure)
        std::rethrow_exception(failure);
}
