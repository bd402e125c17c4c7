// The value at a share of the way through a large set of values in their order, found on every thread.
#pragma once

#include "image/Parallel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace ValueAtShareDetail
{

// Floats as whole numbers in the same order (a < b exactly when their keys are), and back.
inline uint32_t OrderedKey(float Value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &Value, sizeof bits);
    return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

inline float FromOrderedKey(uint32_t Key)
{
    const uint32_t bits = Key & 0x80000000u ? Key & 0x7FFFFFFFu : ~Key;
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace ValueAtShareDetail

// The value std::nth_element puts at place Share * (n - 1) (truncated) of the n values Value(i) gives
// where Taken(i), i in [0, Count), gathered in a list; false when none is taken. NaN is not a value.
// Gathered and selected on one thread, such a place held up every other thread for milliseconds on a
// large face: it is found instead by counting the values' keys in three passes of 11, 11 and 10 bits,
// each shared among the threads, and comes out the same whatever the threads.
template <class TTaken, class TValue>
bool ValueAtShare(size_t Count, double Share, const TTaken& Taken, const TValue& Value, float& Result)
{
    using namespace ValueAtShareDetail;
    constexpr size_t Block = 16384;
    const int32_t blocks = int32_t((Count + Block - 1) / Block);
    uint32_t prefix = 0, fixed = 0;
    size_t rank = 0;
    for (const int32_t shift : {21, 10, 0}) {
        const uint32_t bins = shift == 0 ? 1024 : 2048;
        std::vector<size_t> counts(bins, 0);
        std::mutex merge;
        ParallelItems(0, blocks, [&](int32_t First, int32_t Last) {
            std::vector<size_t> local(bins, 0);
            for (size_t i = size_t(First) * Block; i < std::min(Count, size_t(Last) * Block); ++i)
                if (Taken(i)) {
                    const uint32_t key = OrderedKey(Value(i));
                    if ((key & fixed) == prefix)
                        ++local[(key >> shift) & (bins - 1)];
                }
            const std::lock_guard<std::mutex> hold(merge);
            for (uint32_t b = 0; b < bins; ++b)
                counts[b] += local[b];
        });
        if (shift == 21) {
            size_t taken = 0;
            for (const size_t c : counts)
                taken += c;
            if (taken == 0)
                return false;
            rank = size_t(std::ptrdiff_t(Share * double(taken - 1)));
        }
        uint32_t bin = 0;
        while (rank >= counts[bin])
            rank -= counts[bin++];
        prefix |= bin << shift;
        fixed |= (bins - 1) << shift;
    }
    Result = FromOrderedKey(prefix);
    return true;
}
