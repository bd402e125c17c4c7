// Repeatable random streams for sampling filters that run columns in parallel: one draw from the
// program-wide generator seeds a call, and every column gets its own stream from that seed.
#pragma once

#include "image/common.h"

#include <cstdint>

// The seed of one call, drawn from the program-wide generator (so RandomSeed makes runs repeatable).
inline uint64_t DrawCallSeed()
{
    return uint64_t(Random() * 9007199254740992.0);
}

// A small uniform generator (SplitMix64) for one column of one call.
class TColumnRandom
{
  public:
    TColumnRandom(uint64_t CallSeed, int32_t Column)
        : FState(CallSeed ^ (uint64_t(uint32_t(Column)) * 0xD1B54A32D192ED03ull))
    {
        Next64();
    }

    // Four draws of 0 .. N - 1 (N up to 65536) from one step, from the 16-bit quarters high to low:
    // two (x, y) offsets.
    void NextQuad(int32_t N, int32_t Out[4])
    {
        const uint64_t z = Next64();
        for (int i = 0; i < 4; ++i)
            Out[i] = int32_t((uint64_t(z >> (48 - 16 * i) & 0xFFFF) * uint64_t(N)) >> 16);
    }

    // The generator's constants and raw state, for paths that step several streams side by side.
    static constexpr uint64_t Increment = 0x9E3779B97F4A7C15ull;
    static constexpr uint64_t Mix1 = 0xBF58476D1CE4E5B9ull;
    static constexpr uint64_t Mix2 = 0x94D049BB133111EBull;
    uint64_t State() const { return FState; }
    void SetState(uint64_t State) { FState = State; }

  private:
    uint64_t Next64()
    {
        uint64_t z = (FState += Increment);
        z = (z ^ (z >> 30)) * Mix1;
        z = (z ^ (z >> 27)) * Mix2;
        return z ^ (z >> 31);
    }

    uint64_t FState;
};
