// Filling the complete colour table, one row of 65536 colours per red level.
#include "image/ColourTable.h"

#include "image/Parallel.h"

#include <atomic>

namespace
{

constexpr int32_t LevelsPerChannel = 256;
constexpr int32_t ColoursPerRed = LevelsPerChannel * LevelsPerChannel;

// Levels per block side: 1 << InnerBits.
constexpr int32_t InnerBits = 3;

// Entry index bits of one channel's level (Channel 0 blue, 1 green, 2 red): the block coordinate in
// the high part of the index, the place inside the block in the low part.
uint32_t IndexBits(int32_t Level, int32_t Channel)
{
    const int32_t blockBits = 8 - InnerBits;
    const uint32_t block = uint32_t(Level >> InnerBits) << (3 * InnerBits + Channel * blockBits);
    const uint32_t inner = uint32_t(Level & ((1 << InnerBits) - 1)) << (Channel * InnerBits);
    return block | inner;
}

} // namespace

void TColourTable::Build(const TSampler& Transform)
{
    Clear();
    if (!Transform)
        return;
    for (int32_t level = 0; level < LevelsPerChannel; ++level) {
        FRed[size_t(level)] = IndexBits(level, 2);
        FGreen[size_t(level)] = IndexBits(level, 1);
        FBlue[size_t(level)] = IndexBits(level, 0);
    }
    FTable.resize(size_t(LevelsPerChannel) * ColoursPerRed * 3);
    std::atomic<bool> identity{true};
    ParallelRows(0, LevelsPerChannel, [&](int32_t First, int32_t Last) {
        std::vector<Byte> pixels(size_t(ColoursPerRed) * 4);
        std::vector<Byte> inputs(pixels.size());
        for (int32_t red = First; red < Last; ++red) {
            for (int32_t i = 0; i < ColoursPerRed; ++i) {
                pixels[size_t(4 * i)] = Byte(i);
                pixels[size_t(4 * i + 1)] = Byte(i >> 8);
                pixels[size_t(4 * i + 2)] = Byte(red);
                pixels[size_t(4 * i + 3)] = 255;
            }
            inputs = pixels;
            Transform(pixels.data(), ColoursPerRed);
            if (pixels != inputs)
                identity = false;
            for (int32_t i = 0; i < ColoursPerRed; ++i) {
                Byte* out = FTable.data() +
                            size_t(FRed[size_t(red)] | FGreen[size_t(i >> 8)] | FBlue[size_t(i & 255)]) * 3;
                out[0] = pixels[size_t(4 * i)];
                out[1] = pixels[size_t(4 * i + 1)];
                out[2] = pixels[size_t(4 * i + 2)];
            }
        }
    });
    FIdentity = identity;
}
