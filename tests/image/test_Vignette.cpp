// The oval vignette: the oval's fill and the blend against literal per-pixel references, and the values
// that must not break it (no feather, a negative feather, opacity beyond 100, an oval off the picture).
#include "image/Vignette.h"

#include "image/common.h"
#include "image/kivElement.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{

// The literal rule: the pixel's centre inside the inscribed ellipse.
bool InsideOval(const TRect& Frame, int32_t X, int32_t Y)
{
    // a and b are the semi-axes. A frame with zero or inverted width or height has no inside at
    // all.
    const double a = (Frame.Right - Frame.Left) / 2.0, b = (Frame.Bottom - Frame.Top) / 2.0;
    if (!(a > 0 && b > 0))
        return false;
    // Each pixel is tested at its centre, X + 0.5, measured from the frame's centre and scaled by
    // the semi-axis. The ellipse is then the unit circle.
    const double dx = (X + 0.5 - (Frame.Left + Frame.Right) / 2.0) / a;
    const double dy = (Y + 0.5 - (Frame.Top + Frame.Bottom) / 2.0) / b;
    // The small tolerance keeps centres lying exactly on the boundary inside, despite rounding in
    // the divisions.
    return dx * dx + dy * dy <= 1 + 1e-12;
}

// The blend as written, pixel by pixel, through the bounded accessors.
void ReferenceBlend(TKIVLayer& Layer, const TKIVSelect& Mask, TColor Color, double Opacity)
{
    // Opacity is held to 0..100 here, which is also what the range test expects of the real
    // routine.
    const double p = std::clamp(Opacity, 0.0, 100.0);
    const Byte k[3] = {GetRValue(Color), GetGValue(Color), GetBValue(Color)};
    TChannel* planes[3] = {Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get()};
    for (int32_t y = 0; y < Layer.FHeight; ++y)
        for (int32_t x = 0; x < Layer.FWidth; ++x) {
            const int32_t s = Mask.FCoverage->GetPixel(x, y);
            if (s == 0)
                continue;
            // e is opacity over 100 times coverage over 255. Full coverage at opacity 100 gives e
            // = 1, and coverage 128 at 37.5 gives about 0.188.
            const double e = p * s / 25500;
            for (int c = 0; c < 3; ++c)
                planes[c]->SetPixel(x, y,
                                    Byte(ClampByte(Round(planes[c]->GetPixel(x, y) * (1 - e) + e * k[c]))));
        }
}

} // namespace

TEST(Vignette, TheOvalFillMatchesThePixelCentreRule)
{
    // The frames cover one inside the picture, one running off the left edge, one three pixels
    // wide, one of zero width (so every pixel reads 200), and one crossing the bottom-right edge.
    const TRect frames[] = {{1, 1, 36, 22}, {-10, 5, 20, 40}, {3, 3, 4, 30}, {5, 5, 5, 9}, {30, 30, 60, 50}};
    for (const TRect& frame : frames) {
        // The 53 by 47 plane with origin -8,-8 spans x from -8 to 44 and y from -8 to 38, exactly
        // the ranges the loops check.
        TChannel plane = TChannel::CreateWithOrigin(53, 47, -8, -8);
        FillOvalSurround(plane, frame, 200);
        for (int32_t y = -8; y < 39; ++y)
            for (int32_t x = -8; x < 45; ++x)
                ASSERT_EQ(plane.GetPixel(x, y), InsideOval(frame, x, y) ? 0 : 200)
                    << fixtures::Describe(frame) << " at " << x << "," << y;
    }
}

TEST(Vignette, TheBlendMatchesTheFormulaByteForByte)
{
    std::mt19937 rng(7);
    // 0 and 101 probe the ends, and 101 must act as 100 through the clamp.
    for (const double opacity : {0.0, 37.5, 100.0, 101.0}) {
        const TKIVLayer source = fixtures::RandomLayer(67, 41, 0, 0, rng);
        // The mask is 16 pixels larger and starts at -8, so it reaches 8 pixels past every side of
        // the layer. Only the part lying over the layer should count.
        TKIVSelect mask = TKIVSelect::CreateWithOrigin(67 + 16, 41 + 16, -8, -8, false);
        fixtures::FillRandom(*mask.FCoverage, rng, 30);
        mask.FActive = true;
        TKIVLayer fast = fixtures::Copy(source), literal = fixtures::Copy(source);
        const TColor colour = RGBColor(12, 200, 99);
        BlendVignette(fast, mask, colour, opacity);
        ReferenceBlend(literal, mask, colour, opacity);
        EXPECT_TRUE(fixtures::SameLayer(fast, literal)) << "opacity " << opacity;
    }
}

TEST(Vignette, ValuesOutsideTheirRangesAreHeldAtTheNearerEnd)
{
    std::mt19937 rng(11);
    const TKIVLayer source = fixtures::RandomLayer(90, 70, 0, 0, rng);
    // Each call copies the source again, so every variant starts from the same pixels.
    const auto vignette = [&](double Feather, double Opacity) {
        TKIVLayer layer = fixtures::Copy(source);
        ApplyOvalVignette(layer, {{10, 8, 80, 60}, RGBColor(0, 0, 255), Opacity, Feather});
        return layer;
    };
    const TKIVLayer hard = vignette(0, 100);
    EXPECT_TRUE(fixtures::SameLayer(vignette(-25, 100), hard)) << "a negative feather is no feather";
    EXPECT_TRUE(fixtures::SameLayer(vignette(0, 101), hard)) << "opacity 101 is 100, not a wrapped byte";
    EXPECT_TRUE(fixtures::SameLayer(vignette(12, 0), source)) << "opacity 0 changes nothing";
    // Opacity 100 without feather puts the colour itself around the oval and leaves the inside alone.
    for (int32_t y = 0; y < 70; ++y)
        for (int32_t x = 0; x < 90; ++x) {
            const bool inside = InsideOval({10, 8, 80, 60}, x, y);
            ASSERT_EQ(hard.FBlue->GetPixel(x, y), inside ? source.FBlue->GetPixel(x, y) : 255);
            ASSERT_EQ(hard.FRed->GetPixel(x, y), inside ? source.FRed->GetPixel(x, y) : 0);
        }
    // A feather softens the border on both sides of it.
    const TKIVLayer soft = vignette(6, 100);
    // Column 45 is the frame's centre and row 8 its top edge. The centre of (45,8) falls just
    // inside the oval and that of (45,7) just outside, so a feather of 6 must alter both.
    EXPECT_NE(soft.FBlue->GetPixel(45, 8), hard.FBlue->GetPixel(45, 8));
    EXPECT_NE(soft.FBlue->GetPixel(45, 7), hard.FBlue->GetPixel(45, 7));
}

TEST(Vignette, AnOvalMovedOffThePictureColoursAllTheRest)
{
    TKIVLayer layer = fixtures::GreyLayer(40, 30, 100);
    // This frame lies wholly to the right of and below the 40 by 30 layer. Every pixel is outside,
    // so at opacity 100 each takes green 20.
    ApplyOvalVignette(layer, {{60, 50, 90, 80}, RGBColor(10, 20, 30), 100, 0});
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(layer.FGreen->GetPixel(x, y), 20);
}
