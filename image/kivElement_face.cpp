// Skin and face-feature analysis of a layer: the skin of a face box by its dominant chroma, two eye
// points as dark blobs near two anchors, and the mouth on the eyes' perpendicular bisector.
#include "image/ChromaByLight.h"
#include "image/FloatGaussian.h"
#include "image/Parallel.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <numbers>
#include <vector>

namespace
{

constexpr TPoint NoEye{-1000, -1000};

TRect ClipToLayer(const TKIVLayer& Layer, const TRect& Rect)
{
    return {std::max(Rect.Left, Layer.FLeft), std::max(Rect.Top, Layer.FTop),
            std::min(Rect.Right, Layer.FLeft + Layer.FWidth),
            std::min(Rect.Bottom, Layer.FTop + Layer.FHeight)};
}

struct TRGB {
    Byte R, G, B;
};
TRGB PixelAt(const TKIVLayer& Layer, int32_t X, int32_t Y)
{
    return {Layer.FRed->GetPixel(X, Y), Layer.FGreen->GetPixel(X, Y), Layer.FBlue->GetPixel(X, Y)};
}

// ---- Skin ------------------------------------------------------------------------------------------

// Cb' and Cr' of the skin model (chroma after the luma-dependent transform).
void SkinChroma(const TRGB& P, double& Cb, double& Cr)
{
    double y;
    RGBBytesToYCbCr(P.R, P.G, P.B, y, Cb, Cr);
    SkinCbCrTransform(y, Cb, Cr);
}

// Eight bins of width 10 from Base: a count and a sum of rounded values each.
struct TChromaHistogram {
    double Base;
    std::array<int32_t, 8> Count{};
    std::array<int32_t, 8> Sum{};

    // A value counts in its own bin and in the neighbouring bin on its nearer side.
    void Add(double V)
    {
        const int32_t b = Trunc((V - Base) / 10);
        const int32_t rounded = Round(V);
        Put(b, rounded);
        if (Round((V - Base) / 10) > b)
            Put(b + 1, rounded);
        else if (b > 0)
            Put(b - 1, rounded);
    }
    void Put(int32_t Bin, int32_t Value)
    {
        Count[size_t(Bin)]++;
        Sum[size_t(Bin)] += Value;
    }
    // Centre of the fullest bin (ties go to the lower bin); false when the histogram is empty.
    bool Centre(int32_t& Value) const
    {
        size_t best = 0;
        for (size_t i = 1; i < Count.size(); ++i)
            if (Count[i] > Count[best])
                best = i;
        if (Count[best] <= 0)
            return false;
        Value = Round(double(Sum[best]) / Count[best]);
        return true;
    }
};

// Membership grade / 256 at the transformed chroma, 0 outside the table.
double SkinMembership(double Cb, double Cr)
{
    // Far-off chroma is tested before rounding so that the conversion cannot overflow.
    if (!(Cb >= 69 && Cr >= 132 && Cb < 140 && Cr < 200))
        return 0;
    const int32_t cb = Round(Cb), cr = Round(Cr);
    if (cb > 136 || cr > 193)
        return 0;
    return skinFuzzymember[cr - SkinTableCrFirst][cb - SkinTableCbFirst] / 256.0;
}

// Skin of any light is redder than it is green or blue: a grey, white or black surface is not, whatever
// chroma the light gives it.
constexpr int32_t OwnChromaRedLead = 8;

bool IsSkin(const TRGB& P, int32_t CbC, int32_t CrC, bool OwnChroma)
{
    // Too dark a pixel is no skin whatever its chroma, which costs far more to work out.
    if (P.R + 2 * P.G + P.B <= 160)
        return false;
    double cb, cr;
    SkinChroma(P, cb, cr);
    if (OwnChroma ? P.R < P.G + OwnChromaRedLead || P.R < P.B + 2 * OwnChromaRedLead
                  : !(SkinMembership(cb, cr) > 0.1))
        return false;
    const double dcb = cb - CbC, dcr = cr - CrC;
    return dcr > -15 && dcr < 15 && dcb > -15 && dcb < 15 && dcb + dcr > -15 && dcb + dcr < 15;
}

// ---- Eyes ------------------------------------------------------------------------------------------

// Level stretch of the rectangle: the low and high levels past the darkest and brightest 0.1 %.
std::array<int32_t, 256> StretchTable(const TKIVLayer& Layer, const TRect& R)
{
    std::array<int64_t, 256> hist{};
    for (int32_t y = R.Top; y < R.Bottom; ++y)
        for (int32_t x = R.Left; x < R.Right; ++x) {
            const TRGB p = PixelAt(Layer, x, y);
            hist[p.R]++;
            hist[p.G]++;
            hist[p.B]++;
        }
    const double n = 3.0 * double(R.Width()) * double(R.Height());
    const int64_t t1 = int64_t(0.001 * n + 1), t2 = int64_t(0.01 * n + 1);
    int32_t low = 255, high = 0;
    int64_t passed = 0;
    for (int32_t j = 1; j <= 254; passed += hist[size_t(j)], ++j)
        if (hist[size_t(j)] >= t1 || passed >= t2) {
            low = j;
            break;
        }
    passed = 0;
    for (int32_t i = 255; i >= 1; passed += hist[size_t(i)], --i)
        if (hist[size_t(i)] >= t1 || passed >= t2) {
            high = i;
            break;
        }
    std::array<int32_t, 256> lut{};
    for (int32_t v = low; v < high; ++v)
        lut[size_t(v)] = Round(double(v - low) * 255 / (high - low));
    for (int32_t v = high; v < 256; ++v)
        lut[size_t(v)] = 255;
    return lut;
}

// Marks with 255 the work pixels whose stretched R + G + B lies below Limit, then closes the plane.
void MarkDark(const TKIVLayer& Layer, const TRect& R, const std::array<int32_t, 256>& Lut, int32_t Limit,
              TChannel& Work)
{
    for (int32_t y = R.Top; y < R.Bottom; ++y) {
        Byte* row = Work.Row(y - R.Top);
        for (int32_t x = R.Left; x < R.Right; ++x) {
            const TRGB p = PixelAt(Layer, x, y);
            if (Lut[p.R] + Lut[p.G] + Lut[p.B] < Limit)
                row[x - R.Left] = 255;
        }
    }
    Work.DilateMasked(2, nullptr, 255);
    Work.Erode(2);
}

// Bounding box of the 8-connected region of 255 pixels around (X, Y), marking it in Seen. Once the
// blob labels are used up a blob is no longer relabelled, so each one is measured only once.
TRect MeasureBlob(const TChannel& Work, TBoolArray& Seen, int32_t X, int32_t Y)
{
    TRect box{X, Y, X + 1, Y + 1};
    std::vector<TPoint> stack{{X, Y}};
    Seen(X, Y) = true;
    while (!stack.empty()) {
        const TPoint p = stack.back();
        stack.pop_back();
        box = {std::min(box.Left, p.X), std::min(box.Top, p.Y), std::max(box.Right, p.X + 1),
               std::max(box.Bottom, p.Y + 1)};
        for (const TPoint& d : NeighborOffsets8) {
            const int32_t x = p.X + d.X, y = p.Y + d.Y;
            if (x < 0 || y < 0 || x >= Work.FWidth || y >= Work.FHeight || Seen(x, y) ||
                Work.Row(y)[x] != 255)
                continue;
            Seen(x, y) = true;
            stack.push_back({x, y});
        }
    }
    return box;
}

struct TEyeSearch {
    TPoint Eye1 = NoEye, Eye2 = NoEye;
    double D1 = 99999999.0, D2 = 99999999.0;
};

void ConsiderBlob(const TRect& Box, int32_t W, int32_t H, const TRect& R, TEyeSearch& S)
{
    const bool candidate = (Box.Left > 0.05 * W && Box.Right < W - 0.05 * W) ||
                           (Box.Top > 0.15 * H && Box.Bottom - Box.Top < H / 3.0);
    if (!candidate)
        return;
    const double cx = (Box.Left + Box.Right) / 2.0, cy = (Box.Top + Box.Bottom) / 2.0;
    const TPoint eye{(Box.Left + Box.Right) / 2 + R.Left, (Box.Top + Box.Bottom) / 2 + R.Top};
    const double a1x = W * 22 / 100, a2x = W * 78 / 100, ay = H / 2;
    const double d1 = (cx - a1x) * (cx - a1x) + (cy - ay) * (cy - ay);
    const double d2 = (cx - a2x) * (cx - a2x) + (cy - ay) * (cy - ay);
    if (d1 < S.D1) {
        S.D1 = d1;
        S.Eye1 = eye;
    }
    if (d2 < S.D2) {
        S.D2 = d2;
        S.Eye2 = eye;
    }
}

// Labels the blobs of the work plane column by column and keeps the ones nearest the two anchors.
TEyeSearch SearchBlobs(TKIVSelect& WorkSelection, const TRect& R)
{
    const TChannel& Work = *WorkSelection.FCoverage;
    const int32_t W = Work.FWidth, H = Work.FHeight;
    TEyeSearch s;
    TBoolArray seen;
    int32_t label = 0;
    for (int32_t x = 0; x < W; ++x)
        for (int32_t y = 0; y < H; ++y) {
            if (Work.Row(y)[x] != 255)
                continue;
            label = std::min(label + 1, 255);
            TRect box;
            if (label < 255) {
                WorkSelection.FillOutsideRange(x, y, Byte(label), 0, Byte(label - 1), box);
            } else {
                if (seen.Empty())
                    seen.SetSize(W, H);
                if (seen(x, y))
                    continue;
                box = MeasureBlob(Work, seen, x, y);
            }
            ConsiderBlob(box, W, H, R, s);
        }
    return s;
}

// The steepest a pair of eyes offered for a tilted head lies, in radians (about 46 degrees); a frontal
// pair lies within 0.524 (30 degrees).
constexpr double SteepestEyes = 0.8;

bool EyesAcceptable(const TEyeSearch& S, int32_t W, double Steepest = 0.524)
{
    const double dx = double(S.Eye1.X) - S.Eye2.X, dy = double(S.Eye1.Y) - S.Eye2.Y;
    const int32_t d = Trunc(std::sqrt(dx * dx + dy * dy));
    const double angle = std::fabs(std::atan2(dy, double(S.Eye2.X) - S.Eye1.X));
    return !(d < Round(0.3 * W) || S.Eye1.X < 0 || S.Eye2.X < 0 || angle > Steepest);
}

// The smallest Gaussian difference a spot needs to be dark against its surroundings.
constexpr double EyeSpotDepth = 3;
// Over the portraits an eye lies 0.2-0.33 of the eye box beside the box's middle; the shade beside the
// nose lies within a tenth of it.
constexpr double EyeLeastOffMiddle = 0.1;
// The dark bridge of a pair of wire glasses lies 0.14 of the box beside its middle, under
// EyeLeastOffBridge, with the other eye's spot over EyeBridgeLopsided times as far out on its side. In
// an eye box under EyeBridgeLeastBox pixels a few pixels make spots that lopsided, and real eyes' spots
// were taken for the bridge on small faces and on faces with landmarks drawn over them.
constexpr double EyeLeastOffBridge = 0.18;
constexpr double EyeBridgeLopsided = 1.8;
constexpr int32_t EyeBridgeLeastBox = 80;
// The eye's scale against the eye box's width (about a twenty-fifth of the face).
constexpr double EyeSpotScale = 1 / 17.5;
// Skin, brows and the lids' shade are warm; the eye's white, the pupil and an iris of any colour are
// grey or cool. In the grey the spots are sought in, each level of warmth (blue difference below
// neutral) counts as this many levels of light: a brown brow darker than a blue iris stays lighter than
// it, and a colourless picture is searched by its brightness alone.
constexpr float EyeWarmthAsLight = 3;
// The iris's radius is about the spot scale, and a dark disc curves most under a Gaussian of its
// radius over the square root of 2.
constexpr double IrisScale = 0.7;
// A grey, sepia or toned picture gives each level of light one warmth: beside the mean at its level of
// light the blue difference spreads by 0-0.4 levels (root mean square) over the installed portraits'
// eye boxes made grey or sepia, and by 2-20 in colour.
constexpr double OneToneWarmth = 1;
// There the warmth leaves a brow or the shade between the brow and the lid, darker than a light iris,
// the darkest spot of the eye's size, and at the iris's scale the brow above it curves up most. The iris
// lies at or below that spot and stands out at the finer OneToneIrisScale, where the pupil and the
// iris's rim part from the lash line.
constexpr double OneToneIrisScale = 0.5;

// An eye lies 0.2-0.45 of the eye box beside its middle (a turned face's far eye the farthest), the shade
// by the nose and the eye's inner corner 0.14-0.17 of it.
constexpr double EyePitLeastOffMiddle = 0.2;

// A thick dark brow can be a darker spot at the eye's scale than the eye beneath it: over a woman's light
// green eyes her black brows drew both spots, the eyes' holes went onto the brows and the mouth's onto
// her nose, and an eye and her lips stayed selected. At faces of 100 to 300 pixels her eyes lay 1.6-2.2
// spot scales below the brows' spots, up to 1.3 aside, 0.82-0.98 as dark. So a spot within BrowEyeAcross
// scales aside and BrowEyeNearest to BrowEyeFarthest below a side's darkest one, at least BrowEyeDepth as
// dark, is taken for its eye, where the two eyes then lie within BrowEyeLevel scales of each other's
// height (a drawn dot at the cheek's edge under a man's eye lay 6 scales below his other eye). Farther
// down lies no eye: a line drawn 2.9 scales under another man's squeezed eye took its place. In an eye
// box under BrowEyeLeastBox pixels the lashes and the dots drawn on small faces' lids made such spots
// under the eyes. A colourless eye box is searched by its irises' rims instead (see OneToneIrisScale).
constexpr double BrowEyeAcross = 1.5;
constexpr double BrowEyeNearest = 1;
constexpr double BrowEyeFarthest = 2.5;
constexpr double BrowEyeDepth = 0.8;
constexpr double BrowEyeLevel = 2;
constexpr int32_t BrowEyeLeastBox = 80;

// In a one-toned eye box the shade under the brow's inner end, beside the eye's inner corner, is as round
// and as dark as a light iris and draws the spot there, within OneToneLeastOffMiddle of the box beside
// its middle (a real eye lies 0.22-0.33 of it out). The iris's rim stands out instead: darker inside
// than the white beside it on both sides, along its lower sides, which the lids leave bare. Its radius
// is 0.6-1 of the spot scale, and the rim is read on either side from 30 degrees above the level to 45
// below it. The spot gives way to the strongest rim at or below the darkest spot, on its side of the
// box and off its middle, when the spot lies by the middle or its own rim reads under OneToneLeastRim
// of that one.
constexpr double OneToneLeastOffMiddle = 0.2;
constexpr double OneToneLeastRim = 0.3;
// The irises lie within this many spot scales of each other's height (up to 0.8 over the portraits).
constexpr double OneTonePairLevel = 1.0;
constexpr double IrisLeastRadius = 0.6;
constexpr double IrisMostRadius = 1.0;
// The rim is sought this many spot scales beside the darkest spot and down from it.
constexpr double IrisRimReach = 1.5;
// The grey the rim is read in is smoothed over this share of the spot scale, against the grain.
constexpr double IrisRimSmoothing = 0.08;

// How much darker a disc around Centre is than what lies beside it, at its best radius: the smaller
// of the two sides' mean differences across the rim. Grey covers Part; what lies off it reads as its
// border.
double IrisRim(const std::vector<float>& Grey, const TRect& Part, TPoint Centre, double Sigma)
{
    const int32_t w = Part.Width();
    const auto at = [&](double X, double Y) {
        const int32_t x = std::clamp(int32_t(std::lround(X)), Part.Left, Part.Right - 1) - Part.Left;
        const int32_t y = std::clamp(int32_t(std::lround(Y)), Part.Top, Part.Bottom - 1) - Part.Top;
        return double(Grey[size_t(y) * w + x]);
    };
    constexpr int32_t Angles = 6;
    static const auto directions = [] {
        std::array<std::array<double, 2>, Angles> d{};
        for (int32_t i = 0; i < Angles; ++i) {
            const double a = (-30.0 + 15.0 * i) * std::numbers::pi / 180;
            d[size_t(i)] = {std::cos(a), std::sin(a)};
        }
        return d;
    }();
    double best = -std::numeric_limits<double>::infinity();
    for (double r = std::max(2.0, IrisLeastRadius * Sigma); r <= std::max(2.0, IrisMostRadius * Sigma);
         r += 1) {
        const double across = std::max(1.0, r / 4);
        std::array<double, 2> side{};
        for (const auto& [c, s] : directions)
            for (size_t k = 0; k < 2; ++k) {
                const double dx = k ? c : -c;
                side[k] += at(Centre.X + (r + across) * dx, Centre.Y + (r + across) * s) -
                           at(Centre.X + (r - across) * dx, Centre.Y + (r - across) * s);
            }
        best = std::max(best, std::min(side[0], side[1]) / Angles);
    }
    return best;
}

// The centre of the strongest rim in Window that is no weaker than the rims around it, and its
// strength in Most (0 without one). The rims a pixel beyond the window count too: a rim that still
// grows past the window's edge is centred outside it, on the lashes at the eye's corner or the brow
// beyond, not on the iris.
TPoint StrongestRim(const std::vector<float>& Grey, const TRect& Part, const TRect& Window, double Sigma,
                    double& Most)
{
    const int32_t w = Window.Width() + 2, h = Window.Height() + 2;
    std::vector<double> rims(size_t(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            rims[size_t(y) * w + x] = IrisRim(Grey, Part, {Window.Left - 1 + x, Window.Top - 1 + y}, Sigma);
    TPoint best{Window.Left, Window.Top};
    Most = 0;
    for (int32_t y = 1; y + 1 < h; ++y)
        for (int32_t x = 1; x + 1 < w; ++x) {
            const double rim = rims[size_t(y) * w + x];
            bool peak = rim > Most;
            for (const TPoint& d : NeighborOffsets8)
                peak = peak && rims[size_t(y + d.Y) * w + size_t(x + d.X)] <= rim;
            if (peak) {
                Most = rim;
                best = {Window.Left - 1 + x, Window.Top - 1 + y};
            }
        }
    return best;
}

// The point within Reach of Spot where the grey curves up most in its flatter direction. Across a brow,
// a lash line, a lid's crease or an edge the grey curves, but along it hardly at all; only a round dark
// spot, the iris, curves up both ways.
// The grey is given over Part, which holds the reach and a pixel around it as far as they lie in Area.
TPoint RoundestSpot(const std::vector<float>& Grey, const TRect& Part, const TRect& Area, TPoint Spot,
                    int32_t Reach)
{
    const int32_t W = Part.Width();
    TPoint best = Spot;
    double most = -std::numeric_limits<double>::infinity();
    for (int32_t y = std::max(Area.Top + 1, Spot.Y - Reach); y <= std::min(Area.Bottom - 2, Spot.Y + Reach);
         ++y) {
        const float* up = Grey.data() + size_t(y - 1 - Part.Top) * W;
        const float* row = up + W;
        const float* down = row + W;
        for (int32_t x = std::max(Area.Left + 1, Spot.X - Reach);
             x <= std::min(Area.Right - 2, Spot.X + Reach); ++x) {
            const int32_t i = x - Part.Left;
            const double xx = double(row[i + 1]) - 2.0 * row[i] + row[i - 1];
            const double yy = double(down[i]) - 2.0 * row[i] + up[i];
            const double xy = (double(down[i + 1]) - down[i - 1] - up[i + 1] + up[i - 1]) / 4;
            const double flatter = (xx + yy) / 2 - std::sqrt((xx - yy) * (xx - yy) / 4 + xy * xy);
            if (flatter > most) {
                most = flatter;
                best = {x, y};
            }
        }
    }
    return best;
}

// On a small face a glasses' frame, its rim beside the nose and the bridge, joins the eye's inner corner
// and the shade in the socket into one dark mass with the iris, and the darkest spot of an eye's size
// lies on the frame, by the box's middle, while the other eye's spot lies well out on its side. The rim
// is a line a pixel or two wide and fades at the iris's scale, where the iris, a disc as wide as that
// scale, stays dark: in Window, at the other eye's level and away from the box's middle, the darkest
// point at the iris's scale takes the spot's place when it is darker there than the spot and at least
// as dark as the other eye, and is no edge of the window (darkness that goes on past it is the frame's
// or the face's side, not a disc). On a turned face, whose near eye is a real one, the darker point is
// the hair or the shade at the face's side, on the window's edge, or no darker than the other eye.
TPoint IrisBesideAFrame(const std::vector<float>& Grey, const TRect& Area, double Scale, const TRect& Window,
                        TPoint Spot, TPoint Other)
{
    if (Window.Width() < 3 || Window.Height() < 3)
        return Spot;
    const TRect read = {std::min({Window.Left, Spot.X, Other.X}), std::min({Window.Top, Spot.Y, Other.Y}),
                        std::max({Window.Right, Spot.X + 1, Other.X + 1}),
                        std::max({Window.Bottom, Spot.Y + 1, Other.Y + 1})};
    const std::vector<float> iris = FloatGaussianPart(
        Grey, Area.Width(), Area.Height(), Scale,
        {read.Left - Area.Left, read.Top - Area.Top, read.Right - Area.Left, read.Bottom - Area.Top});
    const auto at = [&](TPoint P) {
        return iris[size_t(P.Y - read.Top) * read.Width() + size_t(P.X - read.Left)];
    };
    TPoint darkest = Spot;
    float least = std::numeric_limits<float>::max();
    for (int32_t y = Window.Top; y < Window.Bottom; ++y)
        for (int32_t x = Window.Left; x < Window.Right; ++x)
            if (const float v = at({x, y}); v < least) {
                least = v;
                darkest = {x, y};
            }
    const bool inside = darkest.X > Window.Left && darkest.X < Window.Right - 1 && darkest.Y > Window.Top &&
                        darkest.Y < Window.Bottom - 1;
    return inside && least < at(Spot) && least <= at(Other) ? darkest : Spot;
}

// The darkest spot, at least EyeSpotDepth deep, in the columns Left to Right of the eye box Box, whose
// depths Depth gives over Beyond (the box and a pixel beyond it). With Pit, only a spot no shallower
// than any pixel around it on its side of the box and beyond the box's edge: the darkest spot on the
// box's edge was dark hair reaching in from beyond it, and the eye beside it went unfound.
template <class TDepth>
bool DarkestSpot(const TDepth& Depth, const TRect& Box, const TRect& Beyond, int32_t Left, int32_t Right,
                 bool Pit, TPoint& Spot)
{
    const int32_t from = Left == Box.Left ? Beyond.Left : Left,
                  to = Right == Box.Right ? Beyond.Right : Right;
    const auto pit = [&](int32_t X, int32_t Y, double D) {
        for (const TPoint& n : NeighborOffsets8) {
            const int32_t x = X + n.X, y = Y + n.Y;
            if (x >= from && x < to && y >= Beyond.Top && y < Beyond.Bottom && Depth(x, y) < D)
                return false;
        }
        return true;
    };
    double best = -EyeSpotDepth;
    bool found = false;
    for (int32_t x = Left; x < Right; ++x)
        for (int32_t y = Box.Top; y < Box.Bottom; ++y)
            if (const double d = Depth(x, y); d < best && (!Pit || pit(x, y, d))) {
                best = d;
                Spot = {x, y};
                found = true;
            }
    return found;
}

// ---- Mouth -----------------------------------------------------------------------------------------

// cr and cb of the plain YCbCr model, scaled to 0..1.
void MouthChroma(const TRGB& P, double& cr, double& cb)
{
    double y, Cb, Cr;
    RGBBytesToYCbCr(P.R, P.G, P.B, y, Cb, Cr);
    cr = Cr / 255;
    cb = Cb / 255;
}

// The column of the eyes' perpendicular bisector in image row Y.
struct TBisector {
    TPoint Mid;
    bool Vertical;
    double K;

    int32_t ColumnAt(int32_t Y) const
    {
        if (Vertical)
            return Mid.X;
        // Nearly level bisectors run far off the layer; keep the column representable.
        const double c = Mid.X - (Y - Mid.Y) / K;
        return Round(std::clamp(c, -1e9, 1e9));
    }
};

// Index of the next peak of at least Least from M toward Step (-1 up, +1 down) within Bound, or -1.
int32_t FindSecondPeak(const std::vector<double>& S, int32_t M, int32_t Bound, int32_t Step, double Least)
{
    const auto more = [&](int32_t l) { return Step < 0 ? l > Bound : l < Bound; };
    int32_t l = M;
    bool found = false;
    while (more(l) && !found) {
        while (more(l) && S[size_t(l + Step)] - S[size_t(l)] < 0.005)
            l += Step;
        const double v = S[size_t(l)];
        while (more(l) && S[size_t(l + Step)] - S[size_t(l)] >= -0.005)
            l += Step;
        found = S[size_t(l)] - v > 0.1 && S[size_t(l)] >= Least;
    }
    return (found && more(l)) ? l : -1;
}

// The index of the profile's greatest value once each value is the median of itself and its two
// neighbours (the smaller of the two at the ends). The lips are several rows high; a single row that
// stands out (a line drawn across the chin, a glint) once outweighed them and became the mouth.
int32_t MouthPeak(const std::vector<double>& P)
{
    const int32_t c = int32_t(P.size());
    const auto median = [&](int32_t J) {
        if (c == 1)
            return P[0];
        if (J == 0)
            return std::min(P[0], P[1]);
        if (J == c - 1)
            return std::min(P[size_t(c - 2)], P[size_t(c - 1)]);
        const double a = P[size_t(J - 1)], b = P[size_t(J)], d = P[size_t(J + 1)];
        return std::max(std::min(a, b), std::min(std::max(a, b), d));
    };
    int32_t m = 0;
    double best = median(0);
    for (int32_t j = 1; j < c; ++j)
        if (const double v = median(j); v > best) {
            best = v;
            m = j;
        }
    return m;
}

// From M to the top of the smoothed profile's hill that M stands on.
int32_t HillTop(const std::vector<double>& S, int32_t M)
{
    const int32_t c = int32_t(S.size());
    int32_t top = M;
    while (top + 1 < c && S[size_t(top + 1)] > S[size_t(top)])
        ++top;
    while (top > 0 && S[size_t(top - 1)] > S[size_t(top)])
        --top;
    return top;
}

// Profile index of the mouth row from the smoothed profile.
int32_t MouthRow(const std::vector<double>& P)
{
    const int32_t c = int32_t(P.size());
    const int32_t m = MouthPeak(P);
    const double pmax = P[size_t(m)];
    std::vector<double> s(size_t(c), 0.0);
    if (pmax > 0) {
        for (int32_t k = 0; k < c; ++k) {
            if (k == 0 || k == c - 1)
                s[size_t(k)] = P[size_t(k)] / pmax;
            else
                s[size_t(k)] = (P[size_t(k - 1)] + P[size_t(k)] + P[size_t(k + 1)]) / (3 * pmax);
        }
    }
    // The 3-row mean tops out a row or two from the raw peak; searched from M itself, that rise passed
    // for the other lip, and the mouth landed on the lip instead of between the lips.
    const int32_t top = HillTop(s, m);
    // The other lip stands at least half as high as this one; the shade under the nose or a crease of
    // the chin, whose small hills were taken for it, put the mouth between the lip and the nose.
    const double least = s[size_t(top)] / 2;
    const int32_t upper = FindSecondPeak(s, top, std::max(m - c / 4, 1), -1, least);
    int32_t lower = FindSecondPeak(s, top, std::min(m + c / 4, c - 1), +1, least);
    if (lower >= std::min(m + c / 6, c - 1))
        lower = -1;
    if (upper >= 0 && lower >= 0)
        return lower - m > m - upper ? (m + upper) / 2 : (m + lower) / 2;
    if (upper >= 0)
        return (m + upper) / 2;
    if (lower >= 0)
        return (m + lower) / 2;
    return m;
}

// Marks drawn in a cool colour over a face, a detector's blue rings around its eyes, are cooler than any eye:
// their blue difference lies over EyeMarkCool levels over the median of the eyes' search area, an iris's
// within 30 of it. Counted by that coolness, a pure blue ring was far darker than any pupil in the grey the
// spots are sought in, and both eyes were found on the rings' upper arcs and left in the selection. Such
// pixels and the pixels beside them, where a scaled picture blends a mark's edge into the skin, take the
// area's median grey. A warm mark (a red dot, a flash's red eye) counts as lighter, and is left as it is.
// A picture faded under a cast keeps half its chroma or less, and its rings lie only 55-60 levels over the
// median; but a mark of a pure colour is cooler than its own light, which no eye is (a vivid blue iris's
// blue difference is 0.3-0.6 of its light): a pixel over EyeMarkLeastCool levels over the median and over
// its light is a mark too.
constexpr float EyeMarkCool = 70;
constexpr float EyeMarkLeastCool = 40;

// Leaves the cool marks out of the W x H grey of the eyes' search area (see EyeMarkCool), from each pixel's
// blue difference.
void LeaveOutCoolMarks(std::vector<float>& Grey, const std::vector<float>& Blue, int32_t W, int32_t H)
{
    if (Grey.empty())
        return;
    const auto median = [](std::vector<float> Values) {
        const auto half = Values.begin() + ptrdiff_t(Values.size() / 2);
        std::nth_element(Values.begin(), half, Values.end());
        return *half;
    };
    const float middle = median(Blue), coolest = middle + EyeMarkCool;
    std::vector<uint8_t> marks(Blue.size());
    bool any = false;
    for (size_t i = 0; i < Blue.size(); ++i) {
        const float cool = Blue[i] - middle, light = Grey[i] + EyeWarmthAsLight * Blue[i];
        marks[i] = Blue[i] > coolest || (cool > EyeMarkLeastCool && cool > light);
        any = any || marks[i];
    }
    if (!any)
        return;
    // The grey the marks take, needed only once there are any, is found beside the look for them.
    std::future<float> middleGrey = std::async(std::launch::async, [&] { return median(Grey); });
    // A pixel lies beside a mark where one lies among the 3 x 3 pixels around it: the marks of the three
    // pixels along each row, then of three such down each column.
    std::vector<uint8_t> along(marks.size());
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* row = marks.data() + size_t(y) * size_t(W);
        uint8_t* out = along.data() + size_t(y) * size_t(W);
        for (int32_t x = 0; x < W; ++x)
            out[x] = uint8_t(row[x] | (x > 0 ? row[x - 1] : 0) | (x + 1 < W ? row[x + 1] : 0));
    }
    const float grey = middleGrey.get();
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* row = along.data() + size_t(y) * size_t(W);
        const uint8_t* above = y > 0 ? row - W : row;
        const uint8_t* below = y + 1 < H ? row + W : row;
        float* out = Grey.data() + size_t(y) * size_t(W);
        for (int32_t x = 0; x < W; ++x)
            if (row[x] | above[x] | below[x])
                out[x] = grey;
    }
}

} // namespace

// ---- Skin ----------------------------------------------------------------------------------------

int32_t TKIVLayer::SelectSkin(const TRect& Rect)
{
    return SelectSkin(Rect, Rect);
}

int32_t TKIVLayer::SelectSkin(const TRect& Rect, const TRect& Sample, bool OwnChroma)
{
    if (!FSelection)
        return 0;
    TKIVSelect& sel = *FSelection;
    const TRect r = ClipToLayer(*this, Rect);
    const auto centres = [&](const TRect& Area, int32_t& CbC, int32_t& CrC) {
        TChromaHistogram cbHist{70}, crHist{130};
        for (int32_t x = Area.Left; x < Area.Right; x += 4)
            for (int32_t y = Area.Top; y < Area.Bottom; y += 4) {
                double cb, cr;
                SkinChroma(PixelAt(*this, x, y), cb, cr);
                if (cb > 70 && cb < 140 && cr > 130 && cr < 200) {
                    cbHist.Add(cb);
                    crHist.Add(cr);
                }
            }
        return cbHist.Centre(CbC) && crHist.Centre(CrC);
    };
    int32_t cbC = 0, crC = 0;
    // A sample without skin chroma leaves the whole rectangle to find it; without a dominant skin
    // chroma there either, nothing in the box is skin.
    const TRect sample = IntersectRect(r, Sample);
    const bool haveCentre = centres(sample, cbC, crC) || (sample != r && centres(r, cbC, crC));
    const TRect selBounds = sel.FCoverage->Bounds();
    std::atomic<int32_t> count{0};
    // Each pixel is judged on its own, so rows are judged side by side. Neighbours often share their
    // colour, whose judgement is then taken over.
    ParallelRows(r.Top, r.Bottom, [&](int32_t First, int32_t Last) {
        int32_t found = 0;
        for (int32_t y = First; y < Last; ++y) {
            const bool rowInSelection = y >= selBounds.Top && y < selBounds.Bottom;
            if (sel.FHasMask && !rowInSelection)
                continue;
            const Byte* red = FRed->RowAt(y, r.Left) - r.Left;
            const Byte* green = FGreen->RowAt(y, r.Left) - r.Left;
            const Byte* blue = FBlue->RowAt(y, r.Left) - r.Left;
            Byte* coverage =
                rowInSelection ? sel.FCoverage->RowAt(y, selBounds.Left) - selBounds.Left : nullptr;
            bool* mask = sel.FHasMask && y - selBounds.Top < sel.FMask.Height()
                             ? sel.FMask.Row(y - selBounds.Top)
                             : nullptr;
            TRGB last{0, 0, 0};
            bool lastSkin = false, judged = false;
            for (int32_t x = r.Left; x < r.Right; ++x) {
                const bool inSelection = rowInSelection && x >= selBounds.Left && x < selBounds.Right;
                if (sel.FHasMask && !inSelection)
                    continue;
                const TRGB p{red[x], green[x], blue[x]};
                if (!judged || p.R != last.R || p.G != last.G || p.B != last.B) {
                    lastSkin = haveCentre && IsSkin(p, cbC, crC, OwnChroma);
                    last = p;
                    judged = true;
                }
                const bool skin = lastSkin;
                if (inSelection)
                    coverage[x] = skin ? 255 : 0;
                if (mask && x - selBounds.Left < sel.FMask.Width())
                    mask[x - selBounds.Left] = skin;
                found += skin;
            }
        }
        count += found;
    });
    sel.FActive = true;
    return count;
}

// ---- Eyes ----------------------------------------------------------------------------------------

void TKIVLayer::FindEyes(const TRect& Rect, TPoint& Eye1, TPoint& Eye2)
{
    const TRect r = ClipToLayer(*this, Rect);
    TEyeSearch found;
    if (!r.IsEmpty()) {
        const std::array<int32_t, 256> lut = StretchTable(*this, r);
        TKIVSelect work(r.Width(), r.Height(), false);
        MarkDark(*this, r, lut, 30, *work.FCoverage);
        found = SearchBlobs(work, r);
        if (!EyesAcceptable(found, r.Width())) {
            // The second attempt keeps what the first left on the plane, its labels included.
            MarkDark(*this, r, lut, 90, *work.FCoverage);
            found = SearchBlobs(work, r);
        }
    }
    Eye1 = found.Eye1;
    Eye2 = found.Eye2;
    if (Eye1 == Eye2) {
        if (Eye1.X > (r.Left + r.Right) / 2)
            Eye1.X = r.Left + r.Right - Eye2.X;
        else
            Eye2.X = r.Left + r.Right - Eye1.X;
    }
}

// The dark blobs of the level-stretched box merge an eye with a brow, a lash line or the shade at the
// face's side, and their bounding boxes' centres then lie off the eye. An eye is the darkest spot of
// its own size on its side of the face, which a difference of Gaussians at that size finds. At that
// size a brow or a lash line close above the eye still joins it into one dark mass whose centre lies
// above the iris, and lashes at the eye's corner pull it sideways; the iris is the roundest dark spot
// around that centre.
bool TKIVLayer::FindEyeSpots(const TRect& Rect, TPoint& Eye1, TPoint& Eye2,
                             std::array<TPoint, 2>* Steep) const
{
    const TRect r = ClipToLayer(*this, Rect);
    if (r.Width() < 4 || r.Height() < 2)
        return false;
    const double sigma = std::max(0.5, r.Width() * EyeSpotScale);
    const int32_t margin = int32_t(std::ceil(6 * sigma));
    const TRect area =
        ClipToLayer(*this, {r.Left - margin, r.Top - margin, r.Right + margin, r.Bottom + margin});
    const int32_t w = area.Width(), h = area.Height();
    std::vector<float> grey(size_t(w) * h), blues(grey.size()), lights(grey.size());
    for (int32_t y = 0; y < h; ++y) {
        const Byte* red = FRed->RowAt(area.Top + y, area.Left);
        const Byte* green = FGreen->RowAt(area.Top + y, area.Left);
        const Byte* blue = FBlue->RowAt(area.Top + y, area.Left);
        float* out = grey.data() + size_t(y) * w;
        float* blueDifferences = blues.data() + size_t(y) * w;
        float* light = lights.data() + size_t(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            blueDifferences[x] = -0.168736f * red[x] - 0.331264f * green[x] + 0.5f * blue[x];
            light[x] = 0.299f * red[x] + 0.587f * green[x] + 0.114f * blue[x];
            out[x] = light[x] - EyeWarmthAsLight * blueDifferences[x];
        }
    }
    // The warmth's sums in doubles depend on their order: they are added pixel by pixel as the rows run,
    // and as the warmth tells only how the iris is sought once the spots are found, beside their search.
    std::future<bool> oneToned = std::async(std::launch::async, [&] {
        TChromaByLight warmth;
        for (size_t i = 0; i < lights.size(); ++i)
            warmth.Add(lights[i], blues[i]);
        return warmth.Spread() < OneToneWarmth;
    });
    LeaveOutCoolMarks(grey, blues, w, h);
    // The spots are sought within the eye box alone, and the iris only around them: the Gaussians are
    // summed for those values, each the same float as over the whole area.
    const auto part = [&](const TRect& R) {
        return TFloatPart{R.Left - area.Left, R.Top - area.Top, R.Right - area.Left, R.Bottom - area.Top};
    };
    // And a pixel beyond the box, to tell a spot on its edge from darkness going on past it.
    const TRect beyond = IntersectRect({r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1}, area);
    // A Gaussian's value is the same float whatever part of the plane it is summed for: the coarse one,
    // twice the fine one's work, is summed in two halves of columns, each beside the fine one on a thread of
    // its own. The search runs beside the hair search, whose passes keep the row splitter's threads.
    const TFloatPart all = part(beyond);
    const int32_t half = (all.Left + all.Right) / 2;
    const auto coarseOver = [&](int32_t Left, int32_t Right) {
        return std::async(std::launch::async, [&, Left, Right] {
            return FloatGaussianPart(grey, w, h, 2 * sigma, {Left, all.Top, Right, all.Bottom}, true);
        });
    };
    std::future<std::vector<float>> coarseLeft = coarseOver(all.Left, half),
                                    coarseRight = coarseOver(half, all.Right);
    const std::vector<float> fine = FloatGaussianPart(grey, w, h, sigma, all, true);
    std::vector<float> coarse(fine.size());
    {
        const std::vector<float> left = coarseLeft.get(), right = coarseRight.get();
        const size_t lw = size_t(half - all.Left), rw = size_t(all.Right - half);
        for (size_t y = 0; y < size_t(all.Bottom - all.Top); ++y) {
            std::copy(left.begin() + ptrdiff_t(y * lw), left.begin() + ptrdiff_t((y + 1) * lw),
                      coarse.begin() + ptrdiff_t(y * (lw + rw)));
            std::copy(right.begin() + ptrdiff_t(y * rw), right.begin() + ptrdiff_t((y + 1) * rw),
                      coarse.begin() + ptrdiff_t(y * (lw + rw) + lw));
        }
    }
    const auto depth = [&](int32_t X, int32_t Y) {
        const size_t i = size_t(Y - beyond.Top) * size_t(beyond.Width()) + size_t(X - beyond.Left);
        return double(fine[i]) - coarse[i];
    };
    const int32_t middle = r.Left + r.Width() / 2;
    // A side's darkest spot may be dark hair reaching in over the box's edge: its darkest spot within
    // the box stands for the eye where eyes lie, well off the box's middle; nearer the middle it lay on
    // the shade by the nose or the eye's inner corner, and the spot on the edge is kept.
    const int32_t pitOffMiddle = int32_t(std::ceil(EyePitLeastOffMiddle * r.Width()));
    const auto darkest = [&](int32_t Left, int32_t Right, TPoint& Spot) {
        TPoint pit;
        if (DarkestSpot(depth, r, beyond, Left, Right, true, pit) &&
            std::abs(pit.X - middle) >= pitOffMiddle) {
            Spot = pit;
            return true;
        }
        return DarkestSpot(depth, r, beyond, Left, Right, false, Spot);
    };
    TEyeSearch spots;
    if (!darkest(r.Left, middle, spots.Eye1) || !darkest(middle, r.Right, spots.Eye2))
        return false;
    const int32_t reach = int32_t(std::ceil(sigma));
    const bool oneTone = oneToned.get();
    if (!oneTone && r.Width() >= BrowEyeLeastBox) {
        const int32_t across = int32_t(BrowEyeAcross * sigma),
                      nearest = int32_t(std::ceil(BrowEyeNearest * sigma)),
                      farthest = int32_t(BrowEyeFarthest * sigma);
        const auto eyeUnder = [&](TPoint Brow, int32_t Left, int32_t Right) {
            const TRect window = IntersectRect({std::max(Left, Brow.X - across), Brow.Y + nearest,
                                                std::min(Right, Brow.X + across + 1), Brow.Y + farthest + 1},
                                               r);
            TPoint eye;
            if (!window.IsEmpty() &&
                DarkestSpot(depth, window, beyond, window.Left, window.Right, true, eye) &&
                depth(eye.X, eye.Y) <= BrowEyeDepth * depth(Brow.X, Brow.Y))
                return eye;
            return Brow;
        };
        const TEyeSearch under{eyeUnder(spots.Eye1, r.Left, middle), eyeUnder(spots.Eye2, middle, r.Right)};
        if (std::abs(under.Eye1.Y - under.Eye2.Y) <= BrowEyeLevel * sigma)
            spots = under;
    }
    const auto roundest = [&](TPoint Spot, bool InBox) {
        const TRect around = IntersectRect(
            {Spot.X - reach - 1, Spot.Y - reach - 1, Spot.X + reach + 2, Spot.Y + reach + 2}, area);
        const std::vector<float> iris =
            FloatGaussianPart(grey, w, h, (oneTone ? OneToneIrisScale : IrisScale) * sigma, part(around));
        const TRect within = oneTone ? TRect{area.Left, Spot.Y - 1, area.Right, area.Bottom}
                             : InBox ? TRect{area.Left, r.Top - 1, area.Right, area.Bottom}
                                     : area;
        return RoundestSpot(iris, around, within, Spot, reach);
    };
    const TEyeSearch darkSpots = spots;
    spots.Eye1 = roundest(darkSpots.Eye1, false);
    spots.Eye2 = roundest(darkSpots.Eye2, false);
    // Where the box sits low on a face, as on a picture cut off above the brows, or on one eye of a
    // tilted head, a brow's darkness reaches into the box's top rows and joins the eye under it into one
    // spot there: the roundest spot around it was the brow, above the box, its hole was cut and the eye
    // left selected. An iris above the box beside one within it is that brow, and the roundest spot
    // within the box is taken. Two above it are left there: no roundness told a pair of brows over eyes
    // in the box from a pair of eyes above it, whose lower lids lie within it.
    if (!oneTone && (spots.Eye1.Y < r.Top) != (spots.Eye2.Y < r.Top)) {
        if (spots.Eye1.Y < r.Top)
            spots.Eye1 = roundest(darkSpots.Eye1, true);
        else
            spots.Eye2 = roundest(darkSpots.Eye2, true);
    }
    if (oneTone) {
        const int32_t rimReach = int32_t(std::ceil(IrisRimReach * sigma));
        // The rim's outer reading lies a quarter of the radius out.
        const int32_t rimOut = int32_t(std::ceil(1.25 * IrisMostRadius * sigma)) + 2;
        const int32_t offMiddle = int32_t(std::ceil(OneToneLeastOffMiddle * r.Width()));
        const auto byRim = [&](TPoint Dark, TPoint Spot, bool Left) {
            const TRect side = Left ? TRect{r.Left, r.Top, middle - offMiddle + 1, r.Bottom}
                                    : TRect{middle + offMiddle, r.Top, r.Right, r.Bottom};
            const TRect window = IntersectRect(
                {Dark.X - rimReach, Dark.Y - 1, Dark.X + rimReach + 1, Dark.Y + rimReach + 1}, side);
            if (window.IsEmpty())
                return Spot;
            const TRect read = IntersectRect(
                {window.Left - rimOut, window.Top - rimOut, window.Right + rimOut, window.Bottom + rimOut},
                area);
            const std::vector<float> plane =
                FloatGaussianPart(grey, w, h, IrisRimSmoothing * sigma, part(read));
            double most = 0;
            const TPoint best = StrongestRim(plane, read, window, sigma, most);
            const bool byMiddle = std::abs(Spot.X - middle) < offMiddle;
            return most > 0 && (byMiddle || IrisRim(plane, read, Spot, sigma) < OneToneLeastRim * most)
                       ? best
                       : Spot;
        };
        // Each side's rim is read on its own: the two sides are read side by side.
        std::future<TPoint> leftRim = std::async(std::launch::async, [&] {
            const TOnThisThread alone;
            return byRim(darkSpots.Eye1, spots.Eye1, true);
        });
        const TPoint rightRim = byRim(darkSpots.Eye2, spots.Eye2, false);
        const TEyeSearch rims{leftRim.get(), rightRim};
        // A rim taken in a spot's place stands only level with the other eye: in a glasses' frame or
        // under the brow a rim stands well above or below it.
        const double level = OneTonePairLevel * sigma;
        if (std::abs(rims.Eye1.Y - rims.Eye2.Y) <= level) {
            spots.Eye1 = rims.Eye1;
            spots.Eye2 = rims.Eye2;
        } else if (rims.Eye1 != spots.Eye1 && std::abs(rims.Eye1.Y - spots.Eye2.Y) <= level) {
            spots.Eye1 = rims.Eye1;
        } else if (rims.Eye2 != spots.Eye2 && std::abs(rims.Eye2.Y - spots.Eye1.Y) <= level) {
            spots.Eye2 = rims.Eye2;
        }
    }
    // A head tilted further than 30 degrees has its eyes' pair refused below for its slope, and its higher
    // eye nearer the box's middle than a frontal face's: the pair is offered as it stands.
    if (Steep && !EyesAcceptable(spots, r.Width()) && EyesAcceptable(spots, r.Width(), SteepestEyes))
        *Steep = {spots.Eye1, spots.Eye2};
    // An eye looking down in shade is lighter than the shade beside the nose, and the spot found on its
    // side then lay there, by the box's middle: the spots then stand for no eye, and the dark blobs,
    // which take in the lid's lashes, are searched instead. So too for a spot on a glasses' bridge; on a
    // small face, whose spots can be that lopsided without it, the iris is sought beside the frame.
    const int32_t offMiddle = int32_t(std::ceil(EyeLeastOffMiddle * r.Width()));
    if (spots.Eye1.X > middle - offMiddle || spots.Eye2.X < middle + offMiddle)
        return false;
    const int32_t off1 = middle - spots.Eye1.X, off2 = spots.Eye2.X - middle;
    const int32_t bridge = int32_t(std::ceil(EyeLeastOffBridge * r.Width()));
    if ((off1 < bridge && off2 > EyeBridgeLopsided * off1) ||
        (off2 < bridge && off1 > EyeBridgeLopsided * off2)) {
        if (r.Width() >= EyeBridgeLeastBox)
            return false;
        const bool leftNear = off1 < off2;
        TPoint& nearSpot = leftNear ? spots.Eye1 : spots.Eye2;
        const TPoint other = leftNear ? spots.Eye2 : spots.Eye1;
        const int32_t level = int32_t(std::ceil(OneTonePairLevel * sigma));
        const TRect side = leftNear ? TRect{r.Left, r.Top, middle - bridge + 1, r.Bottom}
                                    : TRect{middle + bridge, r.Top, r.Right, r.Bottom};
        nearSpot = IrisBesideAFrame(
            grey, area, IrisScale * sigma,
            IntersectRect({side.Left, other.Y - level, side.Right, other.Y + level + 1}, side), nearSpot,
            other);
    }
    if (!EyesAcceptable(spots, r.Width()))
        return false;
    Eye1 = spots.Eye1;
    Eye2 = spots.Eye2;
    return true;
}

// ---- Mouth ---------------------------------------------------------------------------------------

bool TKIVLayer::FindMouth(const TRect& Rect, TPoint Eye1, TPoint Eye2, TPoint& Mouth)
{
    Mouth = NoEye;
    if (!FSelection)
        return false;
    const TRect r = ClipToLayer(*this, Rect);
    const TChannel& coverage = *FSelection->FCoverage;
    double s1 = 0, s2 = 0;
    int64_t n = 0;
    for (int32_t x = r.Left; x < r.Right; ++x)
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            if (coverage.GetPixel(x, y) == 0)
                continue;
            double cr, cb;
            MouthChroma(PixelAt(*this, x, y), cr, cb);
            s1 += cr * cr;
            s2 += cr / cb;
            ++n;
        }
    if (n == 0)
        return false;
    const double eta = 0.95 * s1 / s2;

    // Summed in 64 bits: eye points far off the layer must not overflow.
    const TPoint mid{int32_t((int64_t(Eye1.X) + Eye2.X) / 2), int32_t((int64_t(Eye1.Y) + Eye2.Y) / 2)};
    // Eyes one above the other leave no bisector column to follow: their midpoint stands for the mouth.
    if (Eye1.X == Eye2.X && Eye1.Y != Eye2.Y) {
        Mouth = mid;
        return true;
    }
    const TBisector bisector{mid, Eye1.Y == Eye2.Y,
                             Eye1.Y == Eye2.Y ? 0.0 : (double(Eye2.X) - Eye1.X) / (double(Eye2.Y) - Eye1.Y)};
    std::vector<double> profile(size_t(r.Height()));
    for (int32_t j = 0; j < r.Height(); ++j) {
        const int32_t y = r.Top + j;
        double cr, cb;
        MouthChroma(PixelAt(*this, bisector.ColumnAt(y), y), cr, cb);
        const double t = cr * cr - eta * cr / cb;
        profile[size_t(j)] = cr * cr * t * t;
    }
    const int32_t row = r.Top + MouthRow(profile);
    Mouth = {bisector.ColumnAt(row), row};
    return true;
}
