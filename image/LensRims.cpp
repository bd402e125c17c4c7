// Lens rims around the eyes, searched as ellipses along which the grey structure tensor says a line runs.
#include "image/LensRims.h"

#include "image/FloatGaussian.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace
{

// The search's scale: the eyes this many pixels apart.
constexpr double EyeGap = 80;
constexpr double LeastEyeGap = 16;
// The window around the eyes, from the middle between them, in eye distances.
constexpr double WindowHalfWidth = 1.35, WindowAbove = 0.45, WindowBelow = 1.0;
// The structure tensor's integration, in the window's pixels.
constexpr double TensorSigma = 1.0;
// A line's strength counts up to Cap levels per pixel, so that one strong crease does not outweigh a
// rim's weaker but whole arc; a point lies on a clear line from half of it.
constexpr float Cap = 12;
// The arc scored: from Reach above the level of the ellipse's centre on one side around the bottom to
// the other; the top bar of a frame and the lids lie above it.
constexpr double Reach = 20 * 3.14159265358979323846 / 180;
constexpr int32_t ArcPoints = 48, CoarseArcPoints = 32;
// The rim is followed further up its sides, to the frame's top bar.
constexpr double FollowReach = 40 * 3.14159265358979323846 / 180;
// A rim: its mean capped strength and the share of its points on a clear line.
constexpr float LeastMatch = 8.0f, LeastShare = 0.7f;
// A frame's two lenses are of one make, but one rim may show less of its line than the other: on a face
// of 60 to 100 pixels the rim is a pixel or two wide and the cheek's shade under one lens blurs part of
// it away (7.6 and 0.62 on a face of 60 pixels, 8.3 and 0.69 of 100, the other lens 9.0-9.9 and
// 0.77-0.88). Such a rim counts from these beside a whole one when the bridge joins them too. Around bare
// eyes the lids, creases and sockets match that much as well, on both eyes (up to 8.4 and 0.69 on a grey
// portrait with drawn dots, 8.7 and 0.81 on one eye of another), but no bridge lies between them.
constexpr float LeastPairedMatch = 7.0f, LeastPairedShare = 0.55f;
// The two lenses' widths differ by less than this factor.
constexpr double LensLikeness = 1.4;
// How far the rim's line may lie off the ellipse, in the window's pixels, when it is followed.
constexpr int32_t Slack = 6;
// The rims' band, in eye distances, on either side of their middle line, and at least LeastRimHalfWidth
// pixels of the layer: on a small face a rim is blurred over the pixels beside it.
constexpr double RimHalfWidth = 0.04, LeastRimHalfWidth = 2.5;
// The bridge is searched from BridgeAbove above the eyes' level to BridgeBelow below it, across the middle
// BridgeStrip on either side of the middle between the eyes, as a band BridgeLeast to BridgeMost high; it
// is cleared from BridgeFromEye beside each eye, with BridgeEdge beyond its edges' lines; eye distances.
constexpr double BridgeAbove = 0.3, BridgeBelow = 0.15, BridgeStrip = 0.08, BridgeLeast = 0.05,
                 BridgeMost = 0.25, BridgeFromEye = 0.25, BridgeEdge = 0.02;

struct TEllipse {
    double Dx = 0, Dy = 0, A = 0, B = 0; // centre from the eye, half-axes; eye distances
};

// Where the ellipses are searched, in eye distances.
struct TRange {
    double From, To;
};
constexpr TRange CentreBeside{-0.15, 0.15}, CentreBelow{-0.05, 0.28}, Wide{0.30, 0.63}, High{0.22, 0.58};
// The climbs start from this many of the coarse grid's best ellipses.
constexpr int32_t ClimbStarts = 4;
constexpr double LeastBottom = 0.3, LeastAspect = 0.6, MostAspect = 1.1;

bool Plausible(const TEllipse& E)
{
    return E.Dx >= CentreBeside.From - 1e-9 && E.Dx <= CentreBeside.To + 1e-9 &&
           E.Dy >= CentreBelow.From - 1e-9 && E.Dy <= CentreBelow.To + 1e-9 && E.A >= Wide.From - 1e-9 &&
           E.A <= Wide.To + 1e-9 && E.B >= High.From - 1e-9 && E.B <= High.To + 1e-9 &&
           E.B >= LeastAspect * E.A - 1e-9 && E.B <= MostAspect * E.A + 1e-9 &&
           E.Dy + E.B >= LeastBottom - 1e-9;
}

// The structure tensor of a grey plane: Jxx - Jyy and 2 Jxy, from which the line's strength along a unit
// normal at angle a is the root of Diff cos 2a + Twice sin 2a.
struct TTensor {
    int32_t W = 0, H = 0;
    std::vector<float> Diff, Twice;

    float Strength(size_t I, float Cos2, float Sin2) const
    {
        const float s = Diff[I] * Cos2 + Twice[I] * Sin2;
        return s > 0 ? std::min(Cap, std::sqrt(s)) : 0.0f;
    }
    float Strength(double U, double V, double Cos2, double Sin2) const
    {
        const int32_t u = std::clamp(int32_t(std::lround(U)), 0, W - 1),
                      v = std::clamp(int32_t(std::lround(V)), 0, H - 1);
        return Strength(size_t(v) * size_t(W) + size_t(u), float(Cos2), float(Sin2));
    }
};

TTensor Tensor(const std::vector<float>& Grey, int32_t W, int32_t H)
{
    TTensor t;
    t.W = W, t.H = H;
    std::vector<float> xx(Grey.size()), xy(Grey.size()), yy(Grey.size());
    for (int32_t v = 0; v < H; ++v) {
        const float* row = Grey.data() + size_t(v) * W;
        const float* up = Grey.data() + size_t(std::max(v - 1, 0)) * W;
        const float* down = Grey.data() + size_t(std::min(v + 1, H - 1)) * W;
        for (int32_t u = 0; u < W; ++u) {
            const float gx = 0.5f * (row[std::min(u + 1, W - 1)] - row[std::max(u - 1, 0)]);
            const float gy = 0.5f * (down[u] - up[u]);
            const size_t i = size_t(v) * W + size_t(u);
            xx[i] = gx * gx, xy[i] = gx * gy, yy[i] = gy * gy;
        }
    }
    // The window is small: its rows handed to other threads cost more than the sums.
    for (std::vector<float>* plane : {&xx, &xy, &yy})
        *plane = FloatGaussian(*plane, W, H, TensorSigma, true);
    for (size_t i = 0; i < xx.size(); ++i)
        xx[i] -= yy[i], xy[i] *= 2;
    t.Diff = std::move(xx), t.Twice = std::move(xy);
    return t;
}

// The grey of the eyes' region, turned so that the eyes lie on a row, EyeGap pixels apart, with its
// tensor, and the same at half the scale for the coarse search.
struct TWindow {
    int32_t W = 0, H = 0;
    double Scale = 1;      // window pixels per layer pixel
    double Ux = 1, Uy = 0; // the layer's direction of the window's rows
    double Cx = 0, Cy = 0; // the layer point of the window's origin
    std::vector<float> Grey;
    TTensor Fine, Coarse;

    TLensRims::TPointF ToLayer(double U, double V) const
    {
        const double x = U / Scale, y = V / Scale;
        return {float(Cx + x * Ux - y * Uy), float(Cy + x * Uy + y * Ux)};
    }
    float Strength(double U, double V, double Cos2, double Sin2) const
    {
        return Fine.Strength(U, V, Cos2, Sin2);
    }
};

// The layer's grey over a rectangle, a point outside it read at the nearest pixel inside, and the sums
// of the grey over every rectangle from the top left corner on, for box means.
struct TGreyArea {
    TRect R;
    std::vector<float> Grey;
    std::vector<double> Sums; // (width + 1) x (height + 1)

    TGreyArea(const TKIVLayer& Source, const TRect& Wanted, bool WithSums)
        : R(IntersectRect(Wanted, {Source.FLeft, Source.FTop, Source.FLeft + Source.FWidth,
                                   Source.FTop + Source.FHeight}))
    {
        if (R.IsEmpty())
            R = {Source.FLeft, Source.FTop, Source.FLeft + 1, Source.FTop + 1};
        const int32_t w = R.Width(), h = R.Height();
        Grey.resize(size_t(w) * h);
        for (int32_t y = 0; y < h; ++y) {
            const Byte* r = Source.FRed->RowAt(R.Top + y, R.Left);
            const Byte* g = Source.FGreen->RowAt(R.Top + y, R.Left);
            const Byte* b = Source.FBlue->RowAt(R.Top + y, R.Left);
            float* out = Grey.data() + size_t(y) * w;
            for (int32_t x = 0; x < w; ++x)
                out[x] = 0.299f * r[x] + 0.587f * g[x] + 0.114f * b[x];
        }
        if (!WithSums)
            return;
        Sums.assign(size_t(w + 1) * (h + 1), 0.0);
        for (int32_t y = 0; y < h; ++y) {
            double row = 0;
            for (int32_t x = 0; x < w; ++x) {
                row += Grey[size_t(y) * w + size_t(x)];
                Sums[size_t(y + 1) * (w + 1) + size_t(x + 1)] =
                    Sums[size_t(y) * (w + 1) + size_t(x + 1)] + row;
            }
        }
    }
    float At(int32_t X, int32_t Y) const
    {
        X = std::clamp(X, R.Left, R.Right - 1) - R.Left, Y = std::clamp(Y, R.Top, R.Bottom - 1) - R.Top;
        return Grey[size_t(Y) * size_t(R.Width()) + size_t(X)];
    }
    // The mean of the pixels of [X0, X1) x [Y0, Y1) that lie inside; the nearest pixel when none does.
    float Mean(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) const
    {
        const int32_t l = std::max(X0, R.Left) - R.Left, t = std::max(Y0, R.Top) - R.Top,
                      r = std::min(X1, R.Right) - R.Left, b = std::min(Y1, R.Bottom) - R.Top;
        if (l >= r || t >= b)
            return At(X0, Y0);
        const size_t stride = size_t(R.Width()) + 1;
        const double sum = Sums[size_t(b) * stride + size_t(r)] - Sums[size_t(t) * stride + size_t(r)] -
                           Sums[size_t(b) * stride + size_t(l)] + Sums[size_t(t) * stride + size_t(l)];
        return float(sum / (double(r - l) * (b - t)));
    }
};

TWindow EyesWindow(const TKIVLayer& Source, TPoint Eye1, TPoint Eye2)
{
    TWindow w;
    const double gap = std::hypot(double(Eye2.X) - Eye1.X, double(Eye2.Y) - Eye1.Y);
    w.Scale = EyeGap / gap;
    w.Ux = (Eye2.X - Eye1.X) / gap, w.Uy = (Eye2.Y - Eye1.Y) / gap;
    w.W = int32_t(2 * WindowHalfWidth * EyeGap), w.H = int32_t((WindowAbove + WindowBelow) * EyeGap);
    const double mx = (Eye1.X + Eye2.X) / 2.0, my = (Eye1.Y + Eye2.Y) / 2.0;
    const double x0 = -WindowHalfWidth * gap, y0 = -WindowAbove * gap;
    w.Cx = mx + x0 * w.Ux - y0 * w.Uy, w.Cy = my + x0 * w.Uy + y0 * w.Ux;
    // Shrinking averages the layer's pixels under a window pixel; enlarging interpolates between them.
    const int32_t box = std::max(1, int32_t(std::lround(1 / w.Scale)));
    TRect around{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
                 std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
    for (const auto& [u, v] : {std::pair{0, 0}, {w.W, 0}, {0, w.H}, {w.W, w.H}}) {
        const TLensRims::TPointF p = w.ToLayer(u, v);
        around = {std::min(around.Left, int32_t(std::floor(p.X)) - box - 1),
                  std::min(around.Top, int32_t(std::floor(p.Y)) - box - 1),
                  std::max(around.Right, int32_t(std::ceil(p.X)) + box + 2),
                  std::max(around.Bottom, int32_t(std::ceil(p.Y)) + box + 2)};
    }
    const TGreyArea grey(Source, around, box > 1);
    w.Grey.resize(size_t(w.W) * w.H);
    for (int32_t v = 0; v < w.H; ++v)
        for (int32_t u = 0; u < w.W; ++u) {
            const TLensRims::TPointF p = w.ToLayer(u, v);
            float g = 0;
            if (box > 1) {
                const int32_t xb = int32_t(std::floor(p.X + 0.5f)) - box / 2,
                              yb = int32_t(std::floor(p.Y + 0.5f)) - box / 2;
                g = grey.Mean(xb, yb, xb + box, yb + box);
            } else {
                const int32_t x = int32_t(std::floor(p.X)), y = int32_t(std::floor(p.Y));
                const float fx = p.X - float(x), fy = p.Y - float(y);
                const float a = grey.At(x, y), b = grey.At(x + 1, y), c = grey.At(x, y + 1),
                            d = grey.At(x + 1, y + 1);
                const float top = a + fx * (b - a), bottom = c + fx * (d - c);
                g = top + fy * (bottom - top);
            }
            w.Grey[size_t(v) * w.W + size_t(u)] = g;
        }
    w.Fine = Tensor(w.Grey, w.W, w.H);
    const int32_t hw = w.W / 2, hh = w.H / 2;
    std::vector<float> half(size_t(hw) * hh);
    for (int32_t v = 0; v < hh; ++v)
        for (int32_t u = 0; u < hw; ++u) {
            const float* a = w.Grey.data() + size_t(2 * v) * w.W + size_t(2 * u);
            half[size_t(v) * hw + size_t(u)] = 0.25f * (a[0] + a[1] + a[w.W] + a[w.W + 1]);
        }
    w.Coarse = Tensor(half, hw, hh);
    return w;
}

// A point of the arc: its offset from the ellipse's centre and its normal's doubled angle.
struct TArcPoint {
    double X, Y, Cos2, Sin2;
};

// The point of the ellipse of half-axes A and B at the angle of cosine C and sine S.
TArcPoint OnArc(double A, double B, double C, double S)
{
    // The normal of (A cos t, B sin t) runs along (B cos t, A sin t).
    const double nx = B * C, ny = A * S, n2 = nx * nx + ny * ny;
    return {A * C, B * S, (nx * nx - ny * ny) / n2, 2 * nx * ny / n2};
}

// The arc's points at even steps of the ellipse's angle, from Above above the centre's level on one side
// to as far on the other.
std::vector<TArcPoint> Arc(double A, double B, int32_t Points, double Above)
{
    std::vector<TArcPoint> arc(static_cast<size_t>(Points));
    for (int32_t k = 0; k < Points; ++k) {
        const double t = -Above + (3.14159265358979323846 + 2 * Above) * k / (Points - 1);
        arc[size_t(k)] = OnArc(A, B, std::cos(t), std::sin(t));
    }
    return arc;
}

// The scored arc, for half-axes A and B, its angles' cosines and sines worked out once; fewer points on
// the coarse grid, whose ellipses are half as large.
std::vector<TArcPoint> ScoredArc(double A, double B, bool Coarse)
{
    static const std::vector<TArcPoint> fine = Arc(1, 1, ArcPoints, Reach),
                                        coarse = Arc(1, 1, CoarseArcPoints, Reach);
    const std::vector<TArcPoint>& unit = Coarse ? coarse : fine;
    std::vector<TArcPoint> arc(unit.size());
    for (size_t k = 0; k < unit.size(); ++k)
        arc[k] = OnArc(A, B, unit[k].X, unit[k].Y);
    return arc;
}

struct TScore {
    float Match = -1, Share = 0;
};

// An ellipse of whole pixels of a tensor's plane: centre and half-axes.
struct TPixelEllipse {
    int32_t U = 0, V = 0, A = 0, B = 0;
};

// The arc of an ellipse of half-axes A and B as offsets into a plane W pixels wide, with how far it
// reaches from the centre.
struct TArcTable {
    std::vector<ptrdiff_t> At;
    std::vector<float> Cos2, Sin2;
    int32_t Left = 0, Right = 0, Up = 0, Down = 0;
};

TArcTable ArcTable(int32_t A, int32_t B, int32_t W, bool Coarse)
{
    TArcTable t;
    for (const TArcPoint& p : ScoredArc(A, B, Coarse)) {
        const int32_t du = int32_t(std::lround(p.X)), dv = int32_t(std::lround(p.Y));
        t.At.push_back(ptrdiff_t(dv) * W + du);
        t.Cos2.push_back(float(p.Cos2)), t.Sin2.push_back(float(p.Sin2));
        t.Left = std::min(t.Left, du), t.Right = std::max(t.Right, du);
        t.Up = std::min(t.Up, dv), t.Down = std::max(t.Down, dv);
    }
    return t;
}

TScore ScoreArc(const TTensor& T, int32_t U, int32_t V, const TArcTable& Arc)
{
    if (U + Arc.Left < 0 || U + Arc.Right >= T.W || V + Arc.Up < 0 || V + Arc.Down >= T.H)
        return {};
    const size_t centre = size_t(V) * size_t(T.W) + size_t(U);
    float sum = 0;
    int32_t clear = 0;
    for (size_t k = 0; k < Arc.At.size(); ++k) {
        const float s = T.Strength(size_t(ptrdiff_t(centre) + Arc.At[k]), Arc.Cos2[k], Arc.Sin2[k]);
        sum += s;
        clear += s > Cap / 2;
    }
    return {sum / float(Arc.At.size()), float(clear) / float(Arc.At.size())};
}

// The ellipse in eye distances, for an eye at (EyeU, EyeV) of a plane whose eyes lie Gap pixels apart.
TEllipse InEyeDistances(const TPixelEllipse& E, int32_t EyeU, int32_t EyeV, double Gap)
{
    return {(E.U - EyeU) / Gap, (E.V - EyeV) / Gap, E.A / Gap, E.B / Gap};
}

// The best ellipse around the eye at (EyeU, EyeV) of the window (EyeGap pixels to the other eye): a grid
// over the plausible ellipses at half the scale in steps of a twentieth of the eyes' distance, then
// from the best few of it a climb at the full scale by two pixels and then one, a half-axis or the
// centre at a time.
std::pair<TEllipse, TScore> BestEllipse(const TWindow& W, int32_t EyeU, int32_t EyeV)
{
    constexpr double half = EyeGap / 2;
    constexpr int32_t step = 2;
    struct TFound {
        TPixelEllipse E;
        TScore S;
        size_t Order = 0;
    };
    std::vector<TFound> coarse;
    const int32_t cu = EyeU / 2, cv = EyeV / 2;
    for (int32_t a = int32_t(std::ceil(Wide.From * half)); a <= int32_t(Wide.To * half); a += step)
        for (int32_t b = int32_t(std::ceil(High.From * half)); b <= int32_t(High.To * half); b += step) {
            if (!Plausible(InEyeDistances({cu, cv + int32_t(CentreBelow.To * half), a, b}, cu, cv, half)))
                continue;
            const TArcTable arc = ArcTable(a, b, W.Coarse.W, true);
            for (int32_t dv = int32_t(std::ceil(CentreBelow.From * half));
                 dv <= int32_t(CentreBelow.To * half); dv += step)
                for (int32_t du = int32_t(std::ceil(CentreBeside.From * half));
                     du <= int32_t(CentreBeside.To * half); du += step) {
                    const TPixelEllipse e{cu + du, cv + dv, a, b};
                    if (Plausible(InEyeDistances(e, cu, cv, half)))
                        coarse.push_back({e, ScoreArc(W.Coarse, e.U, e.V, arc), coarse.size()});
                }
        }
    // Ties go to the ellipse found first, whatever the sort does with them.
    const size_t starts = std::min(coarse.size(), size_t(ClimbStarts));
    std::partial_sort(coarse.begin(), coarse.begin() + ptrdiff_t(starts), coarse.end(),
                      [](const TFound& X, const TFound& Y) {
                          return X.S.Match > Y.S.Match || (X.S.Match == Y.S.Match && X.Order < Y.Order);
                      });
    coarse.resize(starts);
    TFound best{{}, {}};
    // The climbs move the centre more often than the half-axes, and meet the same half-axes again.
    std::map<std::pair<int32_t, int32_t>, TArcTable> arcs;
    for (const TFound& start : coarse) {
        TFound at{{EyeU + 2 * (start.E.U - cu), EyeV + 2 * (start.E.V - cv), 2 * start.E.A, 2 * start.E.B},
                  {}};
        const auto score = [&](const TPixelEllipse& E) {
            if (!Plausible(InEyeDistances(E, EyeU, EyeV, EyeGap)))
                return TScore{};
            auto arc = arcs.find({E.A, E.B});
            if (arc == arcs.end())
                arc = arcs.emplace(std::pair{E.A, E.B}, ArcTable(E.A, E.B, W.Fine.W, false)).first;
            return ScoreArc(W.Fine, E.U, E.V, arc->second);
        };
        at.S = score(at.E);
        for (int32_t move : {2, 1})
            for (bool better = true; better;) {
                better = false;
                TFound next = at;
                for (int32_t TPixelEllipse::*side :
                     {&TPixelEllipse::U, &TPixelEllipse::V, &TPixelEllipse::A, &TPixelEllipse::B})
                    for (int32_t sign : {-1, 1}) {
                        TPixelEllipse e = at.E;
                        e.*side += sign * move;
                        const TScore s = score(e);
                        if (s.Match > next.S.Match)
                            next = {e, s};
                    }
                if (next.S.Match > at.S.Match)
                    at = next, better = true;
            }
        if (at.S.Match > best.S.Match)
            best = at;
    }
    return {InEyeDistances(best.E, EyeU, EyeV, EyeGap), best.S};
}

// The rim's line followed near the ellipse: at each of about a point per window pixel along the arc, the
// offset along the normal (by at most one pixel from the neighbour's) that makes the line strongest in
// sum. A lens is seldom a true ellipse, and a pale rim's two edges both read as lines: the path steps
// between them, and the band along it covers the rim where the ellipse alone left its sides half
// selected (grey sitter 4.8 to 5.4 % of the weight on what is not skin along the ellipse, 4.2 to 4.9 %
// along the path).
std::vector<TLensRims::TPointF> FollowRim(const TWindow& W, double EyeU, double EyeV, const TEllipse& E)
{
    const double a = E.A * EyeGap, b = E.B * EyeGap;
    const int32_t points =
        int32_t(std::ceil((3.14159265358979323846 + 2 * FollowReach) * std::max(a, b))) + 1;
    const std::vector<TArcPoint> arc = Arc(a, b, points, FollowReach);
    const double cu = EyeU + E.Dx * EyeGap, cv = EyeV + E.Dy * EyeGap;
    constexpr int32_t offsets = 2 * Slack + 1;
    std::vector<float> total(size_t(points) * offsets);
    std::vector<int8_t> from(total.size(), 0);
    const auto normal = [&](const TArcPoint& P) {
        const double nx = b * P.X / a, ny = a * P.Y / b, n = std::hypot(nx, ny);
        return std::pair<double, double>{nx / n, ny / n};
    };
    for (int32_t k = 0; k < points; ++k) {
        const TArcPoint& p = arc[size_t(k)];
        const auto [nx, ny] = normal(p);
        for (int32_t o = 0; o < offsets; ++o) {
            const float s =
                W.Strength(cu + p.X + (o - Slack) * nx, cv + p.Y + (o - Slack) * ny, p.Cos2, p.Sin2);
            float before = 0;
            int8_t step = 0;
            if (k > 0) {
                before = -1;
                for (int8_t d = -1; d <= 1; ++d) {
                    const int32_t q = o + d;
                    if (q >= 0 && q < offsets && total[size_t(k - 1) * offsets + size_t(q)] > before)
                        before = total[size_t(k - 1) * offsets + size_t(q)], step = d;
                }
            }
            total[size_t(k) * offsets + size_t(o)] = before + s;
            from[size_t(k) * offsets + size_t(o)] = step;
        }
    }
    const float* last = total.data() + size_t(points - 1) * offsets;
    int32_t o = int32_t(std::max_element(last, last + offsets) - last);
    std::vector<TLensRims::TPointF> path(static_cast<size_t>(points));
    for (int32_t k = points - 1; k >= 0; --k) {
        const TArcPoint& p = arc[size_t(k)];
        const auto [nx, ny] = normal(p);
        path[size_t(k)] = W.ToLayer(cu + p.X + (o - Slack) * nx, cv + p.Y + (o - Slack) * ny);
        o += from[size_t(k) * offsets + size_t(o)];
    }
    return path;
}

// The bridge between the lenses: a band across the nose's top, between EyeV less BridgeAbove and EyeV
// plus BridgeBelow, whose upper and lower edges both read as clear lines across the middle of the gap
// between the eyes. Its middle line runs from beside one eye to beside the other; false without such a
// band.
bool FindBridge(const TWindow& W, const std::array<int32_t, 2>& EyeU, int32_t EyeV, TLensRims& Rims)
{
    const int32_t top = std::max(0, int32_t(std::lround(EyeV - BridgeAbove * EyeGap))),
                  bottom = std::min(W.H - 1, int32_t(std::lround(EyeV + BridgeBelow * EyeGap)));
    const double middle = (EyeU[0] + EyeU[1]) / 2;
    const int32_t from = int32_t(std::lround(middle - BridgeStrip * EyeGap)),
                  to = int32_t(std::lround(middle + BridgeStrip * EyeGap));
    std::vector<float> across(size_t(std::max(0, bottom - top + 1)), 0);
    for (int32_t v = top; v <= bottom; ++v) {
        float sum = 0;
        for (int32_t u = from; u <= to; ++u)
            sum += W.Strength(u, v, -1, 0);
        across[size_t(v - top)] = sum / float(to - from + 1);
    }
    const int32_t least = int32_t(std::lround(BridgeLeast * EyeGap)),
                  most = int32_t(std::lround(BridgeMost * EyeGap));
    float best = 0;
    int32_t upper = -1, lower = -1;
    for (int32_t a = 0; a < int32_t(across.size()); ++a)
        for (int32_t b = a + least; b <= std::min(a + most, int32_t(across.size()) - 1); ++b) {
            const float both = across[size_t(a)] + across[size_t(b)];
            if (across[size_t(a)] > Cap / 2 && across[size_t(b)] > Cap / 2 && both > best)
                best = both, upper = a, lower = b;
        }
    if (upper < 0)
        return false;
    const double v = top + (upper + lower) / 2.0;
    const double left = EyeU[0] + BridgeFromEye * EyeGap, right = EyeU[1] - BridgeFromEye * EyeGap;
    for (double u = left; u <= right; u += 1)
        Rims.Bridge.push_back(W.ToLayer(u, v));
    Rims.BridgeHalfWidth = float(((lower - upper) / 2.0 + BridgeEdge * EyeGap) / W.Scale);
    return true;
}

} // namespace

TLensRims FindLensRims(const TKIVLayer& Source, TPoint Eye1, TPoint Eye2)
{
    TLensRims rims;
    const double gap = std::hypot(double(Eye2.X) - Eye1.X, double(Eye2.Y) - Eye1.Y);
    // Eyes closer than this leave a rim under a pixel wide, which the picture cannot show as a line.
    if (Source.FWidth <= 0 || Source.FHeight <= 0 || gap < LeastEyeGap)
        return rims;
    const TWindow w = EyesWindow(Source, Eye1, Eye2);
    const int32_t eyeV = int32_t(WindowAbove * EyeGap);
    const std::array<int32_t, 2> eyeU{int32_t((WindowHalfWidth - 0.5) * EyeGap),
                                      int32_t((WindowHalfWidth + 0.5) * EyeGap)};
    // A first eye without even a partial rim needs no search for the second.
    std::array<TEllipse, 2> lens;
    std::array<bool, 2> whole{};
    for (size_t i = 0; i < 2; ++i) {
        const auto [e, s] = BestEllipse(w, eyeU[i], eyeV);
        lens[i] = e, rims.Match[i] = s.Match, rims.Share[i] = s.Share;
        if (s.Match < LeastPairedMatch || s.Share < LeastPairedShare)
            return rims;
        whole[i] = s.Match >= LeastMatch && s.Share >= LeastShare;
    }
    const bool bridged = FindBridge(w, eyeU, eyeV, rims);
    const bool alike = std::max(lens[0].A, lens[1].A) <= LensLikeness * std::min(lens[0].A, lens[1].A);
    if (!alike || !((whole[0] && whole[1]) || ((whole[0] || whole[1]) && bridged))) {
        rims.Bridge.clear(), rims.BridgeHalfWidth = 0;
        return rims;
    }
    for (size_t i = 0; i < 2; ++i)
        rims.Rims[i] = FollowRim(w, eyeU[i], eyeV, lens[i]);
    rims.RimHalfWidth = float(std::max(RimHalfWidth * gap, LeastRimHalfWidth));
    return rims;
}
