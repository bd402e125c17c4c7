// The spread of chroma beside light that tells a one-toned picture from a colour one.
#include "image/ChromaByLight.h"

#include <gtest/gtest.h>

#include <cmath>

// One chroma per level of light (eight grey levels each) spreads by nothing, however the chroma changes
// from level to level, as a sepia tint's does; two colours at one level spread by half their distance,
// and a level of one colour beside them adds nothing but its pixels.
TEST(ChromaByLight, OneColourPerLightSpreadsByNothingAndColoursOfOneLightApart)
{
    TChromaByLight sepia;
    for (int light = 0; light < 256; ++light)
        sepia.Add(light, -0.8 * (light / 8), 0.4 * (light / 8));
    EXPECT_NEAR(sepia.Spread(), 0, 1e-6);

    TChromaByLight colour;
    for (int i = 0; i < 100; ++i) {
        colour.Add(120, -6, 8);
        colour.Add(121, 6, -8);
        colour.Add(250, 30, 0);
    }
    EXPECT_NEAR(colour.Spread(), 10 * std::sqrt(2.0 / 3.0), 1e-9);
    EXPECT_EQ(TChromaByLight().Spread(), 0);
}
