// Glasses' rims found by their shape on drawn faces: pale rims around both dark eyes and the bridge
// between them are found and followed, also on a smaller or a tilted face; creases under the eyes, rings
// as near the eyes as lids, and a single lens are not taken for glasses; a rim broken along part of its
// arc counts beside a whole one joined to it by the bridge.
#include "image/LensRims.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{

struct TColour {
    int32_t R, G, B;
};

constexpr TColour Skin{224, 172, 140};
constexpr TColour Pale{250, 212, 182}; // a translucent amber frame, 30 levels above the skin
constexpr TColour Crease{190, 130, 100};
constexpr TColour Iris{40, 30, 30};

// A face of Scale times 100 pixels between the eyes, tilted by Tilt degrees about the middle between
// them: skin with a fine, fixed grain, dark irises, and what Draw adds. Draw gets the point in the face's
// own frame (eyes at (-50, 0) and (50, 0)) and returns the colour there, or nothing.
struct TFace {
    TKIVLayer Layer;
    TPoint Eye1, Eye2;
};

using TDraw = std::function<const TColour*(double X, double Y)>;

TFace DrawFace(const TDraw& Draw, double Scale = 1, double Tilt = 0)
{
    const int32_t w = int32_t(360 * Scale), h = int32_t(260 * Scale);
    const double cx = w / 2.0, cy = 110 * Scale, c = std::cos(Tilt * M_PI / 180),
                 s = std::sin(Tilt * M_PI / 180);
    TFace face{TKIVLayer(w, h), {}, {}};
    uint32_t seed = 12345;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int32_t grain = int32_t(seed >> 29) - 4; // -4 .. 3
            // The face's frame: turned back by the tilt, in units of the unscaled face.
            const double dx = (x - cx) / Scale, dy = (y - cy) / Scale;
            const double fx = c * dx + s * dy, fy = -s * dx + c * dy;
            TColour colour = Skin;
            if (std::hypot(std::abs(fx) - 50, fy) <= 7)
                colour = Iris;
            else if (const TColour* drawn = Draw(fx, fy))
                colour = *drawn;
            face.Layer.FRed->Row(y)[x] = Byte(std::clamp(colour.R + grain, 0, 255));
            face.Layer.FGreen->Row(y)[x] = Byte(std::clamp(colour.G + grain, 0, 255));
            face.Layer.FBlue->Row(y)[x] = Byte(std::clamp(colour.B + grain, 0, 255));
        }
    const auto at = [&](double Fx) {
        return TPoint{int32_t(std::lround(cx + Scale * c * Fx)), int32_t(std::lround(cy + Scale * s * Fx))};
    };
    face.Eye1 = at(-50), face.Eye2 = at(50);
    return face;
}

// How far (X, Y) lies off the ellipse of half-axes A and B about (Cx, Cy), about, in pixels.
double OffEllipse(double X, double Y, double Cx, double Cy, double A, double B)
{
    const double d = std::hypot((X - Cx) / A, (Y - Cy) / B);
    return std::abs(d - 1) * std::min(A, B);
}

// A ring of Width pixels on the ellipse of half-axes A and B about (Cx, Cy), between the angles From and
// To (degrees, 0 to the right, 90 below).
bool OnRing(double X, double Y, double Cx, double Cy, double A, double B, double Width, double From = -180,
            double To = 180)
{
    const double angle = std::atan2((Y - Cy) / B, (X - Cx) / A) * 180 / M_PI;
    return OffEllipse(X, Y, Cx, Cy, A, B) <= Width / 2 && angle >= From && angle <= To;
}

// The lenses: rings of 3 pixels, 40 by 34 about a point 12 below each eye.
bool OnLens(double X, double Y)
{
    return OnRing(X, Y, -50, 12, 40, 34, 3) || OnRing(X, Y, 50, 12, 40, 34, 3);
}

// The bridge: a band from one lens to the other, 10 high, its top 8 above the eyes' level.
bool OnBridge(double X, double Y)
{
    return std::abs(X) <= 12 && Y >= -8 && Y < 2;
}

const TDraw Glasses = [](double X, double Y) -> const TColour* {
    return OnLens(X, Y) || OnBridge(X, Y) ? &Pale : nullptr;
};

} // namespace

TEST(LensRims, PaleRimsAroundBothEyesAndTheBridgeAreFoundAndFollowed)
{
    for (const auto& [scale, tilt] : {std::pair{1.0, 0.0}, {0.5, 0.0}, {1.0, 8.0}, {2.5, 0.0}}) {
        SCOPED_TRACE("scale " + std::to_string(scale) + ", tilt " + std::to_string(tilt));
        const TFace face = DrawFace(Glasses, scale, tilt);
        const TLensRims rims = FindLensRims(face.Layer, face.Eye1, face.Eye2);
        ASSERT_TRUE(rims.Found()) << "match " << rims.Match[0] << ", " << rims.Match[1];
        const double cx = face.Layer.FWidth / 2.0, cy = 110 * scale, c = std::cos(tilt * M_PI / 180),
                     s = std::sin(tilt * M_PI / 180);
        // A structured binding is captured by name: clang 14 takes no binding in a capture.
        const auto inFace = [&, scale = scale](const TLensRims::TPointF& P) {
            const double dx = (P.X - cx) / scale, dy = (P.Y - cy) / scale;
            return std::pair{c * dx + s * dy, -s * dx + c * dy};
        };
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_GE(rims.Match[i], 10.0f);
            EXPECT_GE(rims.Share[i], 0.9f);
            ASSERT_GT(rims.Rims[i].size(), size_t(50 * scale));
            double worst = 0;
            for (const TLensRims::TPointF& p : rims.Rims[i]) {
                const auto [x, y] = inFace(p);
                worst = std::max(worst, OffEllipse(x, y, i == 0 ? -50 : 50, 12, 40, 34));
            }
            // Within the band that is cleared along it.
            EXPECT_LE(worst * scale, rims.RimHalfWidth) << "rim " << i + 1;
        }
        EXPECT_NEAR(rims.RimHalfWidth, std::max(0.04 * 100 * scale, 2.5), 0.1 * scale);
        ASSERT_FALSE(rims.Bridge.empty());
        for (const TLensRims::TPointF& p : rims.Bridge) {
            const auto [x, y] = inFace(p);
            EXPECT_NEAR(y, -3, 1.5);
            EXPECT_LE(std::abs(x), 26);
        }
        EXPECT_GE(rims.BridgeHalfWidth, 5 * scale);
        EXPECT_LE(rims.BridgeHalfWidth, 9 * scale);
    }
}

// What faces without glasses show around the eyes is no lens: creases and bags under the eyes (partial
// arcs), a full ring as near the eyes as the lids, a lens's rim around one eye only, and a skin without
// anything drawn.
TEST(LensRims, CreasesLidsAndASingleLensAreNoGlasses)
{
    const TColour* none = nullptr;
    const struct {
        const char* Name;
        TDraw Draw;
    } cases[] = {
        {"bare skin", [&](double, double) { return none; }},
        {"creases under the eyes",
         [](double X, double Y) -> const TColour* {
             for (double eye : {-50.0, 50.0})
                 if (OnRing(X, Y, eye, 0, 28, 18, 2, 25, 155) || OnRing(X, Y, eye, 4, 38, 28, 2, 40, 140) ||
                     OnRing(X, Y, eye, 10, 44, 30, 2, 60, 120))
                     return &Crease;
             return nullptr;
         }},
        {"rings as near the eyes as lids",
         [](double X, double Y) -> const TColour* {
             return OnRing(X, Y, -50, 0, 20, 12, 3) || OnRing(X, Y, 50, 0, 20, 12, 3) ? &Crease : nullptr;
         }},
        {"one lens",
         [](double X, double Y) -> const TColour* {
             return OnRing(X, Y, -50, 12, 40, 34, 3) ? &Pale : nullptr;
         }},
    };
    for (const auto& c : cases) {
        const TFace face = DrawFace(c.Draw);
        const TLensRims rims = FindLensRims(face.Layer, face.Eye1, face.Eye2);
        EXPECT_FALSE(rims.Found()) << c.Name << ": match " << rims.Match[0] << ", " << rims.Match[1];
        EXPECT_TRUE(rims.Rims[0].empty() && rims.Rims[1].empty() && rims.Bridge.empty()) << c.Name;
    }
}

// Eyes too close together to show a rim, or on one point, find nothing and read nothing off the layer.
TEST(LensRims, EyesTooCloseFindNothing)
{
    const TFace face = DrawFace(Glasses, 0.1);
    EXPECT_FALSE(FindLensRims(face.Layer, face.Eye1, face.Eye2).Found());
    EXPECT_FALSE(FindLensRims(face.Layer, face.Eye1, face.Eye1).Found());
}

// On a small face, or with the cheek's shade under one lens, part of one rim shows no line. Beside a whole
// rim around the other eye, with the bridge between them, the lens still counts; without the bridge, as
// around bare eyes whose lids and creases make such arcs, it does not, and two rims as broken as that are
// no glasses, nor is a broken one beside a bare eye.
TEST(LensRims, ABrokenRimCountsBesideAWholeOne)
{
    // A ring of the lens around the eye at Eye, with the arc from 10 to 95 degrees left out: on the right
    // lens, its lower outer part.
    const auto broken = [](double X, double Y, double Eye) {
        return OnRing(X, Y, Eye, 12, 40, 34, 3, -180, 10) || OnRing(X, Y, Eye, 12, 40, 34, 3, 95, 180);
    };
    const struct {
        const char* Name;
        TDraw Draw;
        bool Found;
    } cases[] = {
        {"a broken rim beside a whole one",
         [&](double X, double Y) -> const TColour* {
             return OnRing(X, Y, -50, 12, 40, 34, 3) || broken(X, Y, 50) || OnBridge(X, Y) ? &Pale : nullptr;
         },
         true},
        {"a broken rim beside a whole one without a bridge",
         [&](double X, double Y) -> const TColour* {
             return OnRing(X, Y, -50, 12, 40, 34, 3) || broken(X, Y, 50) ? &Pale : nullptr;
         },
         false},
        {"two broken rims",
         [&](double X, double Y) -> const TColour* {
             return broken(X, Y, -50) || broken(X, Y, 50) || OnBridge(X, Y) ? &Pale : nullptr;
         },
         false},
        {"a broken rim beside a bare eye",
         [&](double X, double Y) -> const TColour* { return broken(X, Y, 50) ? &Pale : nullptr; }, false},
    };
    for (const auto& c : cases) {
        const TFace face = DrawFace(c.Draw);
        const TLensRims rims = FindLensRims(face.Layer, face.Eye1, face.Eye2);
        EXPECT_EQ(rims.Found(), c.Found) << c.Name << ": match " << rims.Match[0] << "/" << rims.Share[0]
                                         << ", " << rims.Match[1] << "/" << rims.Share[1];
    }
}
