// Splits a range of rows over worker threads in fixed contiguous chunks, so results never depend
// on how many threads ran.
#pragma once

#include <cstdint>
#include <functional>

// Calls Body with disjoint [first, last) ranges covering [First, Last) and returns when all are done.
// The first exception thrown by a chunk is rethrown on the calling thread.
void ParallelRows(int32_t First, int32_t Last, const std::function<void(int32_t, int32_t)>& Body);
