// Row-range splitting over a fixed pool of worker threads: chunks are disjoint and fixed by the
// range alone, so which thread runs a chunk never changes a result.
#include "image/Parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// Below this many rows per thread, sharing the work costs more than it saves.
constexpr int32_t MinRowsPerThread = 16;

// Set on the pool's own threads: a range split from inside a chunk runs on the calling thread.
thread_local bool InsidePool = false;

// One job at a time: the range, the chunk counter and the first failure.
struct TJob {
    const std::function<void(int32_t, int32_t)>* Body = nullptr;
    int32_t First = 0;
    int32_t Rows = 0;
    int32_t Chunks = 0;
    std::atomic<int32_t> Next{0};
    std::atomic<int32_t> Done{0};
    std::exception_ptr Failure;
    std::mutex FailureLock;

    void RunChunks()
    {
        for (int32_t c = Next++; c < Chunks; c = Next++) {
            const int32_t a = First + int32_t(int64_t(Rows) * c / Chunks);
            const int32_t b = First + int32_t(int64_t(Rows) * (c + 1) / Chunks);
            try {
                (*Body)(a, b);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(FailureLock);
                if (!Failure)
                    Failure = std::current_exception();
            }
            ++Done;
        }
    }
};

class TPool
{
  public:
    TPool()
    {
        const int32_t cores = int32_t(std::max(1u, std::thread::hardware_concurrency()));
        for (int32_t i = 1; i < cores; ++i)
            FThreads.emplace_back([this] { Serve(); });
    }
    ~TPool()
    {
        {
            const std::lock_guard<std::mutex> hold(FLock);
            FStop = true;
        }
        FWake.notify_all();
        for (auto& thread : FThreads)
            thread.join();
    }
    int32_t Threads() const { return int32_t(FThreads.size()) + 1; }

    // False when another caller holds the pool; that caller then runs the range itself.
    bool TryRun(TJob& Job)
    {
        std::unique_lock<std::mutex> busy(FBusy, std::try_to_lock);
        if (!busy.owns_lock())
            return false;
        {
            const std::lock_guard<std::mutex> hold(FLock);
            FJob = &Job;
            ++FGeneration;
        }
        FWake.notify_all();
        InsidePool = true;
        Job.RunChunks();
        InsidePool = false;
        std::unique_lock<std::mutex> hold(FLock);
        FFinished.wait(hold, [&] { return Job.Done == Job.Chunks && FActive == 0; });
        FJob = nullptr;
        return true;
    }

  private:
    void Serve()
    {
        InsidePool = true;
        uint64_t seen = 0;
        std::unique_lock<std::mutex> hold(FLock);
        for (;;) {
            FWake.wait(hold, [&] { return FStop || (FJob && FGeneration != seen); });
            if (FStop)
                return;
            seen = FGeneration;
            TJob* job = FJob;
            ++FActive;
            hold.unlock();
            job->RunChunks();
            hold.lock();
            --FActive;
            FFinished.notify_all();
        }
    }

    std::vector<std::thread> FThreads;
    std::mutex FBusy;
    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FFinished;
    TJob* FJob = nullptr;
    uint64_t FGeneration = 0;
    int32_t FActive = 0;
    bool FStop = false;
};

TPool& Pool()
{
    static TPool pool;
    return pool;
}

} // namespace

void ParallelRows(int32_t First, int32_t Last, const std::function<void(int32_t, int32_t)>& Body)
{
    if (Last <= First)
        return;
    const int32_t rows = Last - First;
    if (InsidePool || rows < 2 * MinRowsPerThread) {
        Body(First, Last);
        return;
    }
    TPool& pool = Pool();
    const int32_t workers = std::clamp(rows / MinRowsPerThread, 1, pool.Threads());
    // More chunks than threads so that uneven rows (edges, masks) balance out.
    TJob job;
    job.Body = &Body;
    job.First = First;
    job.Rows = rows;
    job.Chunks = std::min(rows, workers * 4);
    if (!pool.TryRun(job)) {
        Body(First, Last);
        return;
    }
    if (job.Failure)
        std::rethrow_exception(job.Failure);
}
