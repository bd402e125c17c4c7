// Splits a range of rows into chunks run on worker threads; each row is handled exactly once,
// so the result never depends on the number of threads.
#pragma once

#include <cstdint>
#include <functional>

// Calls Body with [first, last) sub-ranges covering [First, Last); returns when all are done.
// An exception thrown by a chunk is rethrown on the calling thread.
void ParallelRows(int32_t First, int32_t Last, const std::function<void(int32_t, int32_t)>& Body);
// ParallelRows in four times as many chunks, for long even work on many rows: on a busy machine a thread
// that loses its processor then holds up the end of the range by a smaller share of it.
void ParallelRowsFine(int32_t First, int32_t Last, const std::function<void(int32_t, int32_t)>& Body);
// The same over items that each carry much work (blocks of columns, whole planes): shared out from two
// items on, where rows are shared out only when each thread gets a few.
void ParallelItems(int32_t First, int32_t Last, const std::function<void(int32_t, int32_t)>& Body);

// While one lives, the ranges its thread splits run on that thread alone: for a search run beside another
// whose passes share out the rows. The pool serves one range at a time, and a pass that found it taken by
// the other search's short passes ran whole on one thread.
class TOnThisThread
{
  public:
    TOnThisThread();
    ~TOnThisThread();
    TOnThisThread(const TOnThisThread&) = delete;
    TOnThisThread& operator=(const TOnThisThread&) = delete;

  private:
    bool FWas;
};

// The processors this process may run on (its affinity, as taskset or a container's CPU set confine it).
int32_t UsableCores();
