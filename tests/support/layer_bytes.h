// The pixels of a layer as one comparable list, for tests that check what a command left unchanged.
#pragma once

#include "image/kivElement.h"

#include <vector>

namespace testsupport
{

// The three colour planes of a layer, back to back, row by row.
inline std::vector<Byte> LayerBytes(const TKIVLayer& Layer)
{
    std::vector<Byte> bytes;
    for (const TChannel* plane : {Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get()})
        for (int32_t y = 0; y < plane->FHeight; ++y)
            bytes.insert(bytes.end(), plane->Row(y), plane->Row(y) + plane->FWidth);
    return bytes;
}

} // namespace testsupport
