// SetLumaKeepChroma over a run of pixels: the recolourings and colour brushes move every painted pixel
// back to the luma it had, and most of a bright background or shirt leaves the byte range on the way.
#pragma once

#include "image/types.h"

#include <cstdint>

struct TLumaKeepRow {
    const Byte *LumaR, *LumaG, *LumaB; // the pixels whose luma the colours take
    const Byte *R, *G, *B;             // the colours
    const Byte* Write;                 // 0 leaves the output pixel as it is
    Byte *OutR, *OutG, *OutB;          // may be the luma planes themselves
};

// For each x of [First, Last) with Write[x] != 0: the colour (R, G, B)[x] moved by SetLumaKeepChroma to
// the unrounded luma 0.299 R + 0.587 G + 0.114 B of (LumaR, LumaG, LumaB)[x], written to Out. The same
// bytes at every vector level as the scalar rule.
void SetLumaKeepChromaRow(const TLumaKeepRow& Row, int32_t First, int32_t Last);
