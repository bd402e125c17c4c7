// Hue, saturation and lightness offsets by hue sector: table building and the per-pixel recolouring.
#include "image/HueSaturation.h"

#include "image/Parallel.h"
#include "image/common.h"

#include <cmath>

namespace
{

constexpr int32_t EntryCount = 7;

bool ValidEntry(int32_t Index)
{
    return Index >= 0 && Index < EntryCount;
}

// Trunc of a real offset already limited to [-Limit, Limit]; a value that is not a number counts as 0.
int32_t TruncLimited(long double Value, long double Limit)
{
    if (std::isnan(Value))
        return 0;
    return int32_t(std::clamp(Value, -Limit, Limit));
}

// The hue offset in table steps. Sums within one turn keep the single wrap by 255 exact; beyond a
// turn the offset is first brought back into one turn, so that every index stays within 0..255.
int32_t HueOffset(double HueSum)
{
    long double steps = (long double)HueSum * 255 / 360;
    if (!std::isfinite(steps))
        return 0;
    if (std::fabs(steps) > 255)
        steps = std::fmod(steps, 255.0L);
    return int32_t(steps);
}

std::array<int32_t, 256> MakeSectorTable()
{
    std::array<int32_t, 256> sector{};
    for (int32_t h = 0; h < 256; ++h)
        sector[size_t(h)] = HueSector(h);
    return sector;
}

const std::array<int32_t, 256> SectorOfHue = MakeSectorTable();

// Value / 255 for every byte, so that the pixel loop divides only inside the colour conversion.
std::array<double, 256> MakeByteFractions()
{
    std::array<double, 256> fraction{};
    for (int32_t i = 0; i < 256; ++i)
        fraction[size_t(i)] = i / 255.0;
    return fraction;
}

const std::array<double, 256> ByteFractions = MakeByteFractions();

double ByteFraction(int32_t Value)
{
    return ByteFractions[size_t(Value)];
}

} // namespace

int32_t HueSector(int32_t HueIndex)
{
    if (HueIndex <= 20 || HueIndex >= 234)
        return 0;
    if (HueIndex <= 63)
        return 1;
    if (HueIndex <= 105)
        return 2;
    if (HueIndex <= 148)
        return 3;
    if (HueIndex <= 191)
        return 4;
    return 5;
}

THueSaturation::THueSaturation()
{
    ResetAll();
}

void THueSaturation::ResetAll()
{
    for (int32_t i = 0; i < EntryCount; ++i)
        ResetEntry(i);
}

void THueSaturation::ResetEntry(int32_t Index)
{
    if (!ValidEntry(Index))
        return;
    FHue[size_t(Index)] = 0;
    FLightness[size_t(Index)] = 0;
    FSaturation[size_t(Index)] = 0;
}

void THueSaturation::SetEntry(int32_t Index, double Hue, double Saturation, double Lightness)
{
    if (!ValidEntry(Index))
        return;
    FHue[size_t(Index)] = Hue;
    FSaturation[size_t(Index)] = Saturation;
    FLightness[size_t(Index)] = Lightness;
    BuildTables();
}

void THueSaturation::BuildTables()
{
    for (size_t s = 0; s < 6; ++s) {
        const size_t k = s + 1;
        const int32_t hue = HueOffset(FHue[0] + FHue[k]);
        const int32_t a = TruncLimited((long double)(FLightness[0] + FLightness[k]) * 127 / 100, 255);
        const int32_t c = TruncLimited((long double)(FSaturation[0] + FSaturation[k]) * 255 / 100, 255);
        for (int32_t j = 0; j < 256; ++j) {
            int32_t n = hue + j;
            if (n < 0)
                n += 255;
            else if (n > 255)
                n -= 255;
            FHueTable[s][size_t(j)] = n;
            // Both quotients are of non-negative integers, where truncating the real quotient is
            // integer division.
            FLightnessTable[s][size_t(j)] = a < 0 ? j * (a + 255) / 255 : j + (255 - j) * a / 255;
            FSaturationTable[s][size_t(j)] = std::min(255, j * (c + 255) / 255);
        }
    }
}

void THueSaturation::Apply(TChannel& R, TChannel& G, TChannel& B, int32_t Width, int32_t Height) const
{
    const int32_t width = std::min({Width, R.FWidth, G.FWidth, B.FWidth});
    const int32_t height = std::min({Height, R.FHeight, G.FHeight, B.FHeight});
    if (width <= 0 || height <= 0)
        return;
    ParallelRows(0, height, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            Byte* red = R.Row(y);
            Byte* green = G.Row(y);
            Byte* blue = B.Row(y);
            for (int32_t x = 0; x < width; ++x) {
                double h, s, l, r, g, b;
                RGBToHSL(ByteFraction(red[x]), ByteFraction(green[x]), ByteFraction(blue[x]), h, s, l);
                const int32_t hueIndex = RoundTimes255(h);
                const size_t sector = size_t(SectorOfHue[size_t(hueIndex)]);
                HSLToRGB(ByteFraction(FHueTable[sector][size_t(hueIndex)]),
                         ByteFraction(FSaturationTable[sector][size_t(RoundTimes255(s))]),
                         ByteFraction(FLightnessTable[sector][size_t(RoundTimes255(l))]), r, g, b);
                red[x] = Byte(RoundTimes255(r));
                green[x] = Byte(RoundTimes255(g));
                blue[x] = Byte(RoundTimes255(b));
            }
        }
    });
}
