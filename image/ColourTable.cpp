// Filling the complete colour table, one row of 65536 colours per red level.
#include "image/ColourTable.h"

#include "image/Parallel.h"

#include <atomic>

namespace
{

constexpr int32_t LevelsPerChannel = 256;
constexpr int32_t ColoursPerRed = LevelsPerChannel * LevelsPerChannel;

// Entry index bits of one channel's level: the block coordinate above, the place inside below.
uint32_t IndexBits(int32_t Level, int32_t BlockShift, int32_t InnerShift)
{
    return (uint32_t(Level >> 3) << BlockShift) | (uint32_t(Level & 7) << InnerShift);
}

} // namespace

void TColourTable::Build(const TSampler& Transform)
{
    Clear();
    if (!Transform)
        return;
    for (int32_t level = 0; level < LevelsPerChannel; ++level) {
        FRed[size_t(level)] = IndexBits(level, 19, 6);
        FGreen[size_t(level)] = IndexBits(level, 14, 3);
        FBlue[size_t(level)] = IndexBits(level, 9, 0);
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
