// Row-range splitting over a fixed pool of worker threads: chunks are disjoint and fixed by the
// range alone, so which thread runs a chunk never changes a result.
#include "image/Parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace
{

// Below this many rows per thread, sharing the work costs more than it saves.
constexpr int32_t MinRowsPerThread = 16;

// How long a thread that ran a job watches for the next before it goes to sleep. A command shares out
// its passes one after another with a few microseconds of the caller's own work between them; a thread
// gone to sleep is woken through the system, and on a virtual machine that wake-up and the waiting for
// the slowest thread to come back cost more than many of the passes themselves (the automatic retouch
// of a 24-megapixel portrait spent a fifth of its time on 8 cores that way).
constexpr auto WatchForNextJob = std::chrono::microseconds(500);

// Set on the pool's own threads: a range split from inside a chunk runs on the calling thread.
thread_local bool InsidePool = false;

// One job at a time: the range, the chunk counter and the first failure.
struct TJob {
    const std::function<void(int32_t, int32_t)>* Body = nullptr;
    int32_t First = 0;
    int32_t Rows = 0;
    int32_t Chunks = 0;
    // Pool threads the job wants: the caller wakes one, which wakes the others.
    int32_t Helpers = 0;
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
        const int32_t cores = UsableCores();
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
        // Read before the job is shared: the woken thread clears it.
        const bool helped = Job.Helpers > 0;
        {
            const std::lock_guard<std::mutex> hold(FLock);
            FJob = &Job;
            ++FGeneration;
            FPosted.store(FGeneration, std::memory_order_release);
        }
        // The caller wakes one thread, which wakes the rest: waking them all from here kept the
        // caller in the system call, or off its processor behind the threads it woke, for as long as
        // a small job takes on a busy machine.
        if (helped)
            FWake.notify_one();
        InsidePool = true;
        Job.RunChunks();
        InsidePool = false;
        AwaitChunks(Job);
        std::unique_lock<std::mutex> hold(FLock);
        FFinished.wait(hold, [&] { return Job.Done == Job.Chunks && FActive == 0; });
        FJob = nullptr;
        return true;
    }

  private:
    // The last chunks are as long as a few hundredths of the job: the caller watches for them for a
    // short while rather than going to sleep, since being woken again takes about as long on a busy
    // or virtual machine.
    static void AwaitChunks(const TJob& Job)
    {
        constexpr auto Watch = std::chrono::microseconds(200);
        const auto start = std::chrono::steady_clock::now();
        while (Job.Done.load() != Job.Chunks) {
            for (int32_t k = 0; k < 64 && Job.Done.load() != Job.Chunks; ++k)
                Pause();
            if (std::chrono::steady_clock::now() - start > Watch)
                return;
        }
    }

    static void Pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }

    void Serve()
    {
        InsidePool = true;
        uint64_t seen = 0;
        std::unique_lock<std::mutex> hold(FLock);
        for (;;) {
            if (!FStop && !(FJob && FGeneration != seen))
                WatchForJob(hold, seen);
            FWake.wait(hold, [&] { return FStop || (FJob && FGeneration != seen); });
            if (FStop)
                return;
            seen = FGeneration;
            TJob* job = FJob;
            ++FActive;
            const int32_t others = job->Next.load() < job->Chunks ? job->Helpers - 1 : 0;
            job->Helpers = 0;
            hold.unlock();
            for (int32_t k = 0; k < others; ++k)
                FWake.notify_one();
            job->RunChunks();
            hold.lock();
            --FActive;
            FFinished.notify_all();
        }
    }

    // Unlocks Hold while it watches for a job newer than Seen or the pool's end, at most WatchForNextJob;
    // the caller then waits under the lock as before, so a job posted meanwhile is not missed.
    void WatchForJob(std::unique_lock<std::mutex>& Hold, uint64_t Seen)
    {
        Hold.unlock();
        const auto start = std::chrono::steady_clock::now();
        while (FPosted.load(std::memory_order_acquire) == Seen && !FStop.load()) {
            for (int32_t k = 0; k < 32; ++k)
                Pause();
            if (std::chrono::steady_clock::now() - start > WatchForNextJob)
                break;
        }
        Hold.lock();
    }

    std::vector<std::thread> FThreads;
    std::mutex FBusy;
    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FFinished;
    TJob* FJob = nullptr;
    uint64_t FGeneration = 0;
    // The last generation posted, read without the lock by threads watching for work.
    std::atomic<uint64_t> FPosted{0};
    int32_t FActive = 0;
    std::atomic<bool> FStop{false};
};

TPool& Pool()
{
    static TPool pool;
    return pool;
}

void RunSplit(int32_t First, int32_t Last, int32_t MinPerThread, int32_t ChunksPerThread,
              const std::function<void(int32_t, int32_t)>& Body)
{
    if (Last <= First)
        return;
    const int32_t rows = Last - First;
    if (InsidePool || rows < 2 * MinPerThread) {
        Body(First, Last);
        return;
    }
    TPool& pool = Pool();
    const int32_t workers = std::clamp(rows / MinPerThread, 1, pool.Threads());
    // More chunks than threads so that uneven rows (edges, masks) balance out.
    TJob job;
    job.Body = &Body;
    job.First = First;
    job.Rows = rows;
    job.Chunks = std::min(rows, workers * ChunksPerThread);
    job.Helpers = workers - 1;
    if (!pool.TryRun(job)) {
        Body(First, Last);
        return;
    }
    if (job.Failure)
        std::rethrow_exception(job.Failure);
}

} // namespace

void ParallelRows(int32_t First, int32_t Last, const std::function<void(int32_t, int32_t)>& Body)
{
    RunSplit(First, Last, MinRowsPerThread, 4, Body);
}

void ParallelRowsFine(int32_t First, int32_t Last, const std::function<void(int32_t, int32_t)>& Body)
{
    RunSplit(First, Last, MinRowsPerThread, 16, Body);
}

void ParallelItems(int32_t First, int32_t Last, const std::function<void(int32_t, int32_t)>& Body)
{
    RunSplit(First, Last, 1, 4, Body);
}

TOnThisThread::TOnThisThread() : FWas(InsidePool)
{
    InsidePool = true;
}

TOnThisThread::~TOnThisThread()
{
    InsidePool = FWas;
}

// A process confined to some processors (taskset, a container's CPU set) would otherwise run more threads
// than processors, and a chunk whose thread waits for a processor holds up the whole range.
int32_t UsableCores()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    return int32_t(std::max(1u, std::thread::hardware_concurrency()));
}
