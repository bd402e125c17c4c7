// Runs a body once at each vector level the processor has, the widest last, and leaves the widest
// in force: the plane loops' narrower paths are then compared with their references on one machine.
#pragma once

#include "image/VectorLevel.h"

#include <string>

template <class TBody> void ForEachVectorLevel(TBody Body)
{
    for (TVectorLevel level : {TVectorLevel::Scalar, TVectorLevel::Avx2, TVectorLevel::Avx512}) {
        LimitVectorLevel(level);
        if (VectorLevel() == level)
            Body("level " + std::to_string(int(level)));
    }
    LimitVectorLevel(TVectorLevel::Avx512);
}
