// Recolouring of three planes in HSL space by one overall entry and six hue-sector entries, through
// per-sector tables that are rebuilt whenever an entry is set.
#pragma once

#include "image/Channel.h"

#include <array>
#include <cstdint>

// The hue sector (0 red, 1 yellow, 2 green, 3 cyan, 4 blue, 5 magenta) of a hue index 0..255.
int32_t HueSector(int32_t HueIndex);

// Round(255 * V) of the exact product, halves to even: what the product gives in extended precision,
// where a double product could round onto a half and tip the other way. For |V| below 2^40.
inline int32_t RoundTimes255(double V)
{
    // 255 V = 256 V - V; 256 V is exact, and the error of the subtraction is recovered exactly (the
    // larger term comes first), so a rounded product that lands on a half is settled by the sign of
    // what the rounding dropped.
    const double scaled = V * 256;
    const double product = scaled - V;
    const double dropped = -V - (product - scaled);
    // Adding 1.5 * 2^52 leaves no fraction bits, so the sum rounds to an integer, halves to even.
    constexpr double shifter = 6755399441055744.0;
    const double nearest = (product + shifter) - shifter;
    const double fraction = product - nearest;
    if ((fraction == 0.5 || fraction == -0.5) && dropped != 0)
        return int32_t(dropped > 0 ? product + 0.5 : product - 0.5);
    return int32_t(nearest);
}

class THueSaturation
{
  public:
    // Zeroes the entries; the tables stay all zero (every pixel black) until an entry is set.
    THueSaturation();

    void ResetAll();
    // Leaves the tables as they are. An index outside 0..6 is ignored.
    void ResetEntry(int32_t Index);
    // Entry 0 is the overall one, 1..6 the sectors; rebuilds every table. An index outside 0..6 is ignored.
    void SetEntry(int32_t Index, double Hue, double Saturation, double Lightness);
    void BuildTables();
    // Plane positions 0..Width - 1 by 0..Height - 1, without origin or selection; the area is cut to
    // the smallest of the three planes.
    void Apply(TChannel& R, TChannel& G, TChannel& B, int32_t Width, int32_t Height) const;

    std::array<double, 7> FHue{};
    std::array<double, 7> FLightness{};
    std::array<double, 7> FSaturation{};
    std::array<std::array<int32_t, 256>, 6> FHueTable{};
    std::array<std::array<int32_t, 256>, 6> FLightnessTable{};
    std::array<std::array<int32_t, 256>, 6> FSaturationTable{};

  private:
    // Four pixels at a time from the row's start; returns the first pixel left.
    int32_t ApplyRowAvx2(Byte* Red, Byte* Green, Byte* Blue, int32_t Width) const;
};
