// A colour transform of 8-bit B, G, R pixels held as the result for every one of the 2^24 input
// colours: one lookup per pixel in place of a slow transform, with its results to the last level.
#pragma once

#include "image/types.h"

#include <array>
#include <functional>
#include <vector>

class TColourTable
{
  public:
    // Converts Count pixels of 4 bytes (B, G, R and a fourth it may ignore) in place.
    using TSampler = std::function<void(Byte* Pixels, int32_t Count)>;

    // Records Transform's result for every input colour, over parallel rows: Transform must allow
    // calls from several threads at once. An empty Transform leaves an empty table.
    void Build(const TSampler& Transform);
    void Clear()
    {
        FTable = std::vector<Byte>();
        FIdentity = false;
    }
    bool Empty() const { return FTable.empty(); }
    // Whether the transform leaves every colour as it is (the fourth byte is not compared).
    bool Identity() const { return FIdentity; }

    // Count pixels of 4 bytes (B, G, R and a fourth) from Src to Dst, which may be the same row;
    // the fourth byte of Dst is left alone.
    void Apply(const Byte* Src, Byte* Dst, int32_t Count) const
    {
        const Byte* table = FTable.data();
        for (int32_t i = 0; i < Count; ++i, Src += 4, Dst += 4) {
            const Byte* out = table + size_t(FRed[Src[2]] | FGreen[Src[1]] | FBlue[Src[0]]) * 3;
            Dst[0] = out[0];
            Dst[1] = out[1];
            Dst[2] = out[2];
        }
    }

  private:
    // Colours are stored in blocks of 8 x 8 x 8 levels, so that the similar colours of neighbouring
    // pixels are read from a few nearby cache lines rather than from all over the table. Each
    // channel's level gives its own bits of the entry index.
    std::array<uint32_t, 256> FRed{}, FGreen{}, FBlue{};
    std::vector<Byte> FTable; // B, G, R per entry
    bool FIdentity = false;
};
