// Splits a range of rows into chunks run on worker threads; each row is handled exactly once,
// so the result never depends on the number of threads.
#pragma once

#include <cstdint>
#include <functional>

// Calls Body with [first, last) sub-ranges covering [First, Last); returns when all are done.
// An exception thrown by a chunk is rethrown on the calling thread.
void ParallelRows(int32_t First, int32_t Last, const std::function<void(int32_t, int32_t)>& Body);
