// The processor's vector level, found once, and the limit that tests lower.
#include "image/VectorDispatch.h"

#include <algorithm>
#include <atomic>

namespace
{

// AVX2 loops here also use FMA; the AVX-512 ones the foundation, byte/word, vector-length and
// doubleword/quadword sets that every processor with AVX-512 since the first Xeons has, and the
// byte permutes of the later ones where they exist.
TVectorLevel ProcessorLevel()
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        return TVectorLevel::Scalar;
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
        !__builtin_cpu_supports("avx512vl") || !__builtin_cpu_supports("avx512dq"))
        return TVectorLevel::Avx2;
    return __builtin_cpu_supports("avx512vbmi") ? TVectorLevel::Avx512Vbmi : TVectorLevel::Avx512;
}

std::atomic<TVectorLevel> Limit{TVectorLevel::Avx512Vbmi};

} // namespace

TVectorLevel VectorLevel()
{
    static const TVectorLevel processor = ProcessorLevel();
    return std::min(processor, Limit.load(std::memory_order_relaxed));
}

TVectorLimit::TVectorLimit(TVectorLevel Level) : FLimit(Level), FBefore(Limit.load())
{
    Limit.store(std::min(Level, FBefore));
}

TVectorLimit::~TVectorLimit()
{
    Limit.store(FBefore);
}

bool TVectorLimit::Reached() const
{
    return VectorLevel() == FLimit;
}
