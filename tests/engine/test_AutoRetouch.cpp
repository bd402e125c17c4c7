// The face-size-driven retouch parameters and the preferences they are drawn from.
#include "engine/AutoRetouch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace
{

TEST(AutoRetouch, FaceFormulasAtTheWorkedSizes)
{
    struct TRow {
        int32_t Face;
        bool MediumSkin;
        int32_t Feather;
        double Grain;
    };
    const TRow rows[] = {
        {300, false, 4, 1.4696}, // L = 11.938: feather Round(4.015), grain base 1.4696
        {300, true, 4, 2.2044},  // the medium-skin set counts the grain one and a half times
        {250, false, 3, 1.2},    // L = 11.573: the formula's 1.186 is raised to the floor of 1.2
        {100, false, 1, 0.7589}, // below 250 pixels the feather's floor is 3 times 100 / 250, the grain's
                                 // 1.2 times its square root
        {125, false, 2, 0.8485}, // the formula's feather Round(1.09) is below the floor Round(1.5)
        {40, false, 0, 0.48},    // the formula's Round(-2.70) is negative, the floor Round(0.48) is 0
    };
    for (const TRow& row : rows) {
        TAutoRetouchPreset preset;
        preset.MediumSkin = row.MediumSkin;
        const TFaceDrivenValues values = FaceDrivenRetouchValues(row.Face, FaceBoxArea(row.Face), preset);
        EXPECT_EQ(values.FaceSize, row.Face);
        EXPECT_EQ(values.Feather, row.Feather) << row.Face;
        EXPECT_NEAR(values.SkinGrain, row.Grain, 1e-4) << row.Face;
    }
}

// A hard square selection 60 pixels wide feathered as the retouch feathers it.
TKIVSelect FeatheredSquare(int32_t FaceSize, int32_t Feather)
{
    TKIVSelect s = TKIVSelect::CreateWithOrigin(60, 60, 0, 0, false);
    for (int32_t y = 15; y < 45; ++y)
        for (int32_t x = 15; x < 45; ++x)
            s.FCoverage->Row(y)[x] = 255;
    s.FActive = true;
    TRetouchParams params;
    params.FaceSize = FaceSize;
    params.FeatherRadius = Feather;
    FeatherRetouchSelection(s, params);
    return s;
}

TEST(AutoRetouch, ASmallFacesFeatherSoftensOnlyTheInsideOfTheBorderFurther)
{
    // 3 pixels at 250 and more, 3 sqrt(face / 250) below: 1.90 at 100, 2.57 at 183, 1.26 at 44.
    const std::pair<int32_t, int32_t> inner[] = {{0, 0},   {-4, 0},  {44, 1},  {100, 2},
                                                 {183, 3}, {250, 3}, {1000, 3}};
    for (const auto& [face, least] : inner)
        EXPECT_EQ(RetouchInnerFeather(face), least) << face;

    // At 100 pixels a feather of 1 keeps its outside and takes a feather of 2's softer inside.
    const TKIVSelect one = FeatheredSquare(0, 1), two = FeatheredSquare(0, 2),
                     small = FeatheredSquare(100, 1);
    int32_t softer = 0;
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 60; ++x) {
            const Byte a = one.FCoverage->Row(y)[x], b = two.FCoverage->Row(y)[x],
                       c = small.FCoverage->Row(y)[x];
            ASSERT_EQ(c, std::min(a, b)) << x << "," << y;
            if (x < 15 || x >= 45 || y < 15 || y >= 45) {
                ASSERT_EQ(c, a) << "no further onto the surroundings at " << x << "," << y;
            }
            softer += c < a;
        }
    EXPECT_GT(softer, 0);
    EXPECT_EQ(small.FCoverage->Row(30)[30], 255);

    // A feather at or above the floor, a feather of 0 and no face are feathered as asked.
    const auto same = [](const TKIVSelect& A, const TKIVSelect& B) {
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 60; ++x)
                if (A.FCoverage->Row(y)[x] != B.FCoverage->Row(y)[x])
                    return false;
        return true;
    };
    EXPECT_TRUE(same(FeatheredSquare(100, 2), two));
    EXPECT_TRUE(same(FeatheredSquare(100, 3), FeatheredSquare(0, 3)));
    const TKIVSelect hard = FeatheredSquare(100, 0);
    EXPECT_EQ(hard.FCoverage->Row(15)[15], 255);
    EXPECT_EQ(hard.FCoverage->Row(14)[15], 0);
}

TEST(AutoRetouch, LightChoicesGiveTheSmoothLayersBlur)
{
    struct TRow {
        TRetouchLight Light;
        int32_t Smoothness, SizeClass, Threshold, Radius;
        double LightFactor;
    };
    const TRow rows[] = {
        {TRetouchLight::Medium, 15, 200, 30, 5, 4.0}, // 2 x 15; Round(15 x 200 / 600)
        {TRetouchLight::Soft, 10, 400, 10, 8, 4.0},   // max(Round(9.6), 10); Round(10 x 1.2 x 400 / 600)
        {TRetouchLight::Hard, 10, 600, 24, 8, 6.0},   // Round(24); Round(10 x 0.8)
        {TRetouchLight::Medium, 5, 200, 10, 2, 4.0},  // the threshold never falls below 10
    };
    for (const TRow& row : rows) {
        TRetouchParams params;
        params.SizeClass = row.SizeClass;
        SetRetouchLight(params, row.Smoothness, row.Light);
        EXPECT_EQ(params.BlurThreshold, row.Threshold) << row.Smoothness;
        EXPECT_EQ(params.BlurRadius, row.Radius) << row.Smoothness;
        EXPECT_EQ(params.LightFactor, row.LightFactor);
    }
    EXPECT_EQ(RetouchSizeClass(1201), 600);
    EXPECT_EQ(RetouchSizeClass(1200), 600);
    EXPECT_EQ(RetouchSizeClass(401), 200);
    EXPECT_EQ(RetouchSizeClass(400), 200);
}

// The fine texture goes back whole at every face size (a pore is a pore on a face of 1000 pixels too);
// only what stands out of it is enhanced.
TEST(AutoRetouch, TheRecombinationPutsTheFineTextureBackWholeAndEnhancesOnlyTheFeaturesEdges)
{
    TRetouchParams params;
    for (const bool enhance : {false, true})
        for (const bool clip : {false, true}) {
            const double k = enhance ? 77 / 255.0 : 0;
            params.HighContrast = enhance;
            params.ContrastOpacity = 77;
            params.HighlightClip = clip;
            const std::array<int32_t, 256> plain = TChannel::DetailLift(0, clip);
            for (const int32_t face : {0, 98, 150, 250, 1000, 2400}) {
                SCOPED_TRACE(testing::Message()
                             << "face " << face << ", enhance " << enhance << ", clip " << clip);
                params.FaceSize = face;
                const std::array<int32_t, 256> lift = RetouchDetailLift(params);
                for (size_t d = 0; d < 256; ++d) {
                    const int32_t p = plain[d], l = lift[d];
                    SCOPED_TRACE(d);
                    EXPECT_GE(l * p, 0);
                    const double a = std::abs(p);
                    const double lifted = a <= 16 ? a : 16 + (a - 16) * (1 + k);
                    EXPECT_NEAR(std::abs(l) / double(FineLiftUnit), lifted, 0.5 / FineLiftUnit + 1e-9);
                    // The order of the contributions stays (the highlight clip's curve falls at its top).
                    if (d > 0 && p >= plain[d - 1]) {
                        EXPECT_GE(l, lift[d - 1]);
                    }
                }
            }
        }
    // The faintest step of the detail, two levels, adds two levels on a face of 250 pixels: a weight of
    // 0.75 less half a level made it one.
    params = TRetouchParams{};
    params.FaceSize = 250;
    const std::array<int32_t, 256> lift = RetouchDetailLift(params);
    const std::array<int32_t, 256> plain = TChannel::DetailLift(0, false);
    for (size_t d = 0; d < 256; ++d) {
        if (std::abs(plain[d]) == 2) {
            EXPECT_EQ(std::abs(lift[d]), 2 * FineLiftUnit) << d;
        }
    }
}

} // namespace
