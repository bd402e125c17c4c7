#include "image/VectorLevel.h"

#include <algorithm>
#include <atomic>

namespace
{

// AVX2 loops here also use FMA; the AVX-512 ones the foundation, byte/word, vector-length and
// doubleword/quadword sets that every processor with AVX-512 since the first Xeons has.
TVectorLevel ProcessorLevel()
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        return TVectorLevel::Scalar;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq"))
        return TVectorLevel::Avx512;
    return TVectorLevel::Avx2;
}

std::atomic<TVectorLevel> Limit{TVectorLevel::Avx512};

} // namespace

TVectorLevel VectorLevel()
{
    static const TVectorLevel processor = ProcessorLevel();
    return std::min(processor, Limit.load(std::memory_order_relaxed));
}

void LimitVectorLevel(TVectorLevel Level)
{
    Limit.store(Level, std::memory_order_relaxed);
}
