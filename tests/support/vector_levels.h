// Runs a body once at each vector level the processor has, the widest last: the plane loops'
// narrower paths are then compared with their references on one machine.
#pragma once

#include "image/VectorDispatch.h"

#include <string>

template <class TBody> void ForEachVectorLevel(TBody Body)
{
    for (TVectorLevel level :
         {TVectorLevel::Scalar, TVectorLevel::Avx2, TVectorLevel::Avx512, TVectorLevel::Avx512Vbmi}) {
        const TVectorLimit limit(level);
        if (limit.Reached())
            Body("level " + std::to_string(int(level)));
    }
}
