// The one switch for the plane loops' vector paths: the widest instructions they may use, the build
// attribute of each level, and a scoped limit through which tests run every path on one machine.
#pragma once

#include <utility>

// The plane loops are written for x86-64; this is the only place that includes the intrinsics.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#else
#error "the plane loops' vector paths need x86-64 and GCC or clang"
#endif

// Ordered: each level has every instruction set of the ones below it on every processor that has it.
enum class TVectorLevel { Scalar, Avx2, Avx512, Avx512Vbmi };

// The processor's level, or the limit in force if that is lower.
TVectorLevel VectorLevel();

// Lowers the level while it lives and restores the one before when it goes: tests run a narrower
// path with it. Limits nest; they are meant for one thread at a time.
class TVectorLimit
{
  public:
    explicit TVectorLimit(TVectorLevel Limit);
    ~TVectorLimit();
    TVectorLimit(const TVectorLimit&) = delete;
    TVectorLimit& operator=(const TVectorLimit&) = delete;

    // Whether the processor reaches the limit, so that the paths of that level are the ones running.
    bool Reached() const;

  private:
    TVectorLevel FLimit, FBefore;
};

// Functions built for one level. A function of a lower level (or of none) may be inlined into one
// of a higher level, never the other way; fused multiply-adds come only from explicit intrinsics,
// since the whole program is built without contraction.
#define VISTREL_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define VISTREL_TARGET_AVX512 __attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512dq")))
#define VISTREL_TARGET_AVX512_VBMI                                                                           \
    __attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))
// Helpers that must be inlined into each build of the loops that call them.
#define VISTREL_INLINE inline __attribute__((always_inline))

// Kernels written in plain C++ that the compiler vectorises are built twice, for AVX2 and for the
// baseline, and called through CallBuiltForLevel<&Kernel>(args...): the level in force picks the
// build. Kernel must be VISTREL_INLINE so that each build holds a copy of it compiled for its target.
// Hand-written kernels instead take the widest path first, each path returning the first index it
// left, and finish with a scalar tail:
//     int32_t x = First;
//     if (level >= TVectorLevel::Avx512) x = RowAvx512(..., x, Last);
//     if (level >= TVectorLevel::Avx2) x = RowAvx2(..., x, Last);
//     for (; x < Last; ++x) ... the scalar rule ...
namespace VectorBuilds
{
template <auto Kernel, class... TArgs> VISTREL_TARGET_AVX2 void Avx2(TArgs&&... Args)
{
    Kernel(std::forward<TArgs>(Args)...);
}
template <auto Kernel, class... TArgs> void Baseline(TArgs&&... Args)
{
    Kernel(std::forward<TArgs>(Args)...);
}
} // namespace VectorBuilds

template <auto Kernel, class... TArgs> inline void CallBuiltForLevel(TArgs&&... Args)
{
    if (VectorLevel() >= TVectorLevel::Avx2)
        VectorBuilds::Avx2<Kernel>(std::forward<TArgs>(Args)...);
    else
        VectorBuilds::Baseline<Kernel>(std::forward<TArgs>(Args)...);
}
