// How far a picture's chroma lies from the mean chroma of the pixels of its own brightness: a grey,
// sepia or toned print gives each level of light one colour, a colour photograph's skin, hair, cloth and
// background of one brightness differ in it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

class TChromaByLight
{
  public:
    static constexpr size_t Levels = 32;

    // The level of light (0-255) a pixel is counted at.
    static size_t LevelOf(double Light)
    {
        return std::min(Levels - 1, size_t(std::max(0.0, Light)) / (256 / Levels));
    }
    // The light, blue difference and red difference of a pixel of the given red, green and blue.
    static std::array<double, 3> LightAndChroma(double R, double G, double B)
    {
        const double l = 0.299 * R + 0.587 * G + 0.114 * B;
        return {l, 0.564 * (B - l), 0.713 * (R - l)};
    }
    // One pixel of the given light (0-255) and chroma: its blue and its red difference.
    void Add(double Light, double Blue, double Red = 0)
    {
        const size_t level = LevelOf(Light);
        FCount[level] += 1;
        FBlue[level] += Blue;
        FRed[level] += Red;
        FSquares[level] += Blue * Blue + Red * Red;
    }
    // One pixel of the given red, green and blue.
    void AddColour(int R, int G, int B)
    {
        const auto [light, blue, red] = LightAndChroma(R, G, B);
        Add(light, blue, red);
    }
    // The root mean square of the chroma beside its mean at each level of light.
    double Spread() const
    {
        double spread = 0, n = 0;
        for (size_t k = 0; k < Levels; ++k)
            if (FCount[k] > 0) {
                spread += FSquares[k] - (FBlue[k] * FBlue[k] + FRed[k] * FRed[k]) / FCount[k];
                n += FCount[k];
            }
        return n > 0 ? std::sqrt(std::max(0.0, spread) / n) : 0;
    }

  private:
    std::array<double, Levels> FCount{}, FBlue{}, FRed{}, FSquares{};
};
