// Eyebrow and eyelash templates drawn onto a layer: scaled and turned onto the user's baseline and
// bent so that the template's own curve follows the user's curve, blended by the template's alpha.
#include "image/EyebrowTemplate.h"
#include "image/Parallel.h"
#include "image/kivElement.h"

#include <cmath>
#include <numbers>

namespace
{

// Round of an extended value, halves to even, without first narrowing it to a double.
int32_t RoundExtended(long double Value)
{
    return int32_t(std::nearbyint(Value));
}

// The neighbour Step away; beyond the edge the opposite one, and in a plane one pixel across the
// pixel itself.
int32_t NeighbourIndex(int32_t Index, int32_t Step, int32_t Size)
{
    if (Index + Step >= 0 && Index + Step < Size)
        return Index + Step;
    if (Index - Step >= 0 && Index - Step < Size)
        return Index - Step;
    return Index;
}

// Hides a marker: the pixel becomes the mean of its four neighbours in the same plane.
void SmoothPixel(TChannel& Plane, TPoint P)
{
    TPixelArray& px = Plane.FPixels;
    const int32_t w = Plane.FWidth, h = Plane.FHeight;
    const int32_t sum = px(NeighbourIndex(P.X, -1, w), P.Y) + px(NeighbourIndex(P.X, 1, w), P.Y) +
                        px(P.X, NeighbourIndex(P.Y, -1, h)) + px(P.X, NeighbourIndex(P.Y, 1, h));
    px(P.X, P.Y) = Byte(sum / 4);
}

// The turn about the anchor point by the angle whose cosine and sine are C and N.
struct TTurn {
    long double X0, Y0, C, N;
    void Map(long double X, long double Y, long double& I, long double& J) const
    {
        I = X0 + (X - X0) * C + (Y - Y0) * N;
        J = Y0 + (Y - Y0) * C - (X - X0) * N;
    }
    TTurn Inverse() const { return {X0, Y0, C, -N}; }
};

// Everything a placement needs once the template's markers are known.
struct TPlacement {
    int32_t L = 0;
    TTurn Turn{};      // target into the unrotated frame
    int32_t LeftX = 0; // the baseline's left end in the unrotated frame
    TPoint Origin;     // where the scaled template's pixel (0, 0) goes in the unrotated frame
    double Scale = 1;
    std::vector<float> Diff;
    TRect Box; // target pixels to visit, inclusive and clipped to the layer
};

// Nothing to place: a zero baseline, or a template whose scale is undefined.
bool Placeable(const TKIVLayer& Template, const TTemplateMarkers& Markers, int32_t L)
{
    return L > 0 && Template.FAlpha && Markers.HasAnchor && Markers.HasEnd &&
           Markers.Anchor.X != Markers.End.X;
}

// Target pixels per template pixel: the baseline over the markers' distance.
double TemplateScale(const TTemplateMarkers& Markers, int32_t L)
{
    return double(L) / std::abs(Markers.Anchor.X - Markers.End.X);
}

int32_t BaselineLength(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1)
{
    // 64 bits: far-apart points must not overflow the squares.
    const int64_t dx = int64_t(X1) - X0, dy = int64_t(Y1) - Y0;
    return RoundExtended(std::sqrt((long double)(dx * dx + dy * dy)));
}

// The turn, the curves and the drawn box of one placement; TemplateWidth and TemplateHeight are the
// scaled template's size.
TPlacement Plan(const TKIVLayer& Target, const TTemplateMarkers& Markers, double Scale, int32_t TemplateWidth,
                int32_t TemplateHeight, int32_t L, int32_t X0, int32_t Y0, int32_t XC, int32_t YC, int32_t X1,
                int32_t Y1, bool LeftSide, int32_t CurveSamples)
{
    TPlacement p;
    p.L = L;
    p.Scale = Scale;
    const long double theta = std::atan2((long double)Y0 - Y1, (long double)X1 - X0);
    const long double s = LeftSide ? std::numbers::pi_v<long double> - theta : -theta;
    p.Turn = {(long double)X0, (long double)Y0, std::cos(s), std::sin(s)};
    const TPoint endPoint{LeftSide ? X0 - L : X0 + L, Y0};
    long double cx, cy;
    p.Turn.Map(XC, YC, cx, cy);
    const TPoint control{RoundExtended(cx), RoundExtended(cy)};

    p.Origin = {RoundExtended(X0 - Markers.Anchor.X * (long double)p.Scale),
                RoundExtended(Y0 - Markers.Anchor.Y * (long double)p.Scale)};
    const TPoint templateControl{RoundExtended((long double)p.Scale * Markers.Curve.X + p.Origin.X),
                                 RoundExtended((long double)p.Scale * Markers.Curve.Y + p.Origin.Y)};

    const TPoint left = endPoint.X < X0 ? endPoint : TPoint{X0, Y0};
    const TPoint right = endPoint.X < X0 ? TPoint{X0, Y0} : endPoint;
    p.LeftX = left.X;
    const std::vector<float> target = BezierColumnTable(left, control, right, CurveSamples);
    p.Diff = BezierColumnTable(left, templateControl, right, CurveSamples);
    float largest = 0;
    for (size_t k = 0; k < p.Diff.size(); ++k) {
        p.Diff[k] -= target[k];
        largest = std::max(largest, std::fabs(p.Diff[k]));
    }

    // The template's box widened by the largest bend, turned back into the target. Clipping happens
    // only there: clipping in the unrotated frame would cut off turned templates near the layer's
    // right or bottom edge.
    const int32_t m = Round(largest + 0.5);
    const int32_t boxLeft = p.Origin.X - m, boxTop = p.Origin.Y - m;
    const int32_t boxRight = p.Origin.X + TemplateWidth + m, boxBottom = p.Origin.Y + TemplateHeight + m;
    const TTurn back = p.Turn.Inverse();
    TRect bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const TPoint corner : {TPoint{boxLeft, boxTop}, TPoint{boxRight, boxTop}, TPoint{boxLeft, boxBottom},
                                TPoint{boxRight, boxBottom}}) {
        long double x, y;
        back.Map(corner.X, corner.Y, x, y);
        const int32_t rx = RoundExtended(x), ry = RoundExtended(y);
        bounds = {std::min(bounds.Left, rx), std::min(bounds.Top, ry), std::max(bounds.Right, rx),
                  std::max(bounds.Bottom, ry)};
    }
    p.Box = {std::max(bounds.Left, Target.FLeft), std::max(bounds.Top, Target.FTop),
             std::min(bounds.Right, Target.FLeft + Target.FWidth),
             std::min(bounds.Bottom, Target.FTop + Target.FHeight)};
    return p;
}

// The bend at real column offset K from the baseline's left end: the curves' difference, linearly
// interpolated; none beyond the baseline's ends.
long double BendAt(const TPlacement& P, long double K)
{
    if (!(K >= 0 && K <= P.L))
        return 0;
    if (K == P.L)
        return P.Diff[size_t(P.L)];
    const int32_t k = int32_t(K);
    const long double f = K - k;
    return (1 - f) * P.Diff[size_t(k)] + f * P.Diff[size_t(k) + 1];
}

// Visits every target pixel of the box that lies on the layer with its template sample position,
// and blends in the colour Sample gives when its alpha is not 0. Pixels do not depend on one
// another, so rows run on worker threads.
template <class SampleFn> void DrawPlacement(TKIVLayer& Target, const TPlacement& P, SampleFn Sample)
{
    const int32_t right = std::min(P.Box.Right, Target.FLeft + Target.FWidth - 1);
    const int32_t bottom = std::min(P.Box.Bottom, Target.FTop + Target.FHeight - 1);
    if (right < P.Box.Left || bottom < P.Box.Top)
        return;
    ParallelRows(P.Box.Top, bottom + 1, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            Byte* red = Target.FRed->Row(y - Target.FTop);
            Byte* green = Target.FGreen->Row(y - Target.FTop);
            Byte* blue = Target.FBlue->Row(y - Target.FTop);
            for (int32_t x = P.Box.Left; x <= right; ++x) {
                long double i, j;
                P.Turn.Map(x, y, i, j);
                Byte a, r, g, b;
                if (!Sample(i, j + BendAt(P, i - P.LeftX), a, r, g, b) || a == 0)
                    continue;
                const int32_t k = x - Target.FLeft;
                red[k] = Byte(((256 - a) * red[k] + a * r) >> 8);
                green[k] = Byte(((256 - a) * green[k] + a * g) >> 8);
                blue[k] = Byte(((256 - a) * blue[k] + a * b) >> 8);
            }
        }
    });
}

// Round of a double, halves to even, for |Value| below 2^51: adding and taking away 1.5 * 2^52 leaves
// the nearest integer under the default rounding mode, without a call into the maths library.
double RoundHalfEven(double Value)
{
    constexpr double Shift = 6755399441055744.0;
    return (Value + Shift) - Shift;
}

// The quick placement's walk: the same turn, bend and nearest template pixel as DrawPlacement, in
// double and with each row's share of the turn taken once, since it runs at every mouse move.
void DrawFastPlacement(TKIVLayer& Target, const TKIVLayer& Template, const TPlacement& P,
                       const TTemplateMarkers& Markers, Byte Opacity)
{
    const int32_t right = std::min(P.Box.Right, Target.FLeft + Target.FWidth - 1);
    const int32_t bottom = std::min(P.Box.Bottom, Target.FTop + Target.FHeight - 1);
    if (right < P.Box.Left || bottom < P.Box.Top)
        return;
    const double x0 = double(P.Turn.X0), y0 = double(P.Turn.Y0), c = double(P.Turn.C), n = double(P.Turn.N);
    const double originX = P.Origin.X, originY = P.Origin.Y, scale = P.Scale, leftX = P.LeftX, L = P.L;
    const int32_t tw = Template.FWidth, th = Template.FHeight;
    const float* diff = P.Diff.data();
    ParallelRows(P.Box.Top, bottom + 1, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            Byte* red = Target.FRed->Row(y - Target.FTop);
            Byte* green = Target.FGreen->Row(y - Target.FTop);
            Byte* blue = Target.FBlue->Row(y - Target.FTop);
            const double dy = y - y0;
            const double rowI = dy * n, rowJ = y0 + dy * c;
            for (int32_t x = P.Box.Left; x <= right; ++x) {
                const double dx = x - x0;
                const double i = x0 + dx * c + rowI;
                const double j = rowJ - dx * n;
                const double k = i - leftX;
                double bend = 0;
                if (k >= 0 && k <= L) {
                    const int32_t whole = int32_t(k);
                    const double f = k - whole;
                    bend = k == L ? diff[whole] : (1 - f) * diff[whole] + f * diff[whole + 1];
                }
                const double u = (i - originX) / scale, v = (j + bend - originY) / scale;
                if (!(u > -1 && u < tw && v > -1 && v < th))
                    continue;
                const TPoint at{int32_t(RoundHalfEven(u)), int32_t(RoundHalfEven(v))};
                if (at.X < 0 || at.Y < 0 || at.X >= tw || at.Y >= th || at == Markers.Anchor ||
                    at == Markers.End || at == Markers.Curve)
                    continue;
                const int32_t a = (Opacity * Template.FAlpha->Row(at.Y)[at.X]) >> 8;
                if (a == 0)
                    continue;
                const int32_t t = x - Target.FLeft;
                red[t] = Byte(((256 - a) * red[t] + a * Template.FRed->Row(at.Y)[at.X]) >> 8);
                green[t] = Byte(((256 - a) * green[t] + a * Template.FGreen->Row(at.Y)[at.X]) >> 8);
                blue[t] = Byte(((256 - a) * blue[t] + a * Template.FBlue->Row(at.Y)[at.X]) >> 8);
            }
        }
    });
}

} // namespace

void TKIVLayer::PlaceEyebrowTemplate(TKIVLayer& Template, int32_t X0, int32_t Y0, int32_t XC, int32_t YC,
                                     int32_t X1, int32_t Y1, Byte Opacity, TRect& Rect, bool LeftSide)
{
    const int32_t L = BaselineLength(X0, Y0, X1, Y1);
    const TTemplateMarkers markers = FindTemplateMarkers(Template);
    if (!Placeable(Template, markers, L))
        return;
    std::vector<TPoint> found{markers.Anchor, markers.End};
    if (markers.HasCurve)
        found.push_back(markers.Curve);
    for (const TPoint marker : found)
        for (TChannel* plane :
             {Template.FAlpha.get(), Template.FRed.get(), Template.FGreen.get(), Template.FBlue.get()})
            SmoothPixel(*plane, marker);

    const double scale = TemplateScale(markers, L);
    Template.ResizeToWidth(Round(scale * Template.FWidth));
    const TPlacement p = Plan(*this, markers, scale, Template.FWidth, Template.FHeight, L, X0, Y0, XC, YC, X1,
                              Y1, LeftSide, 30);
    Template.SetOrigin(p.Origin.X, p.Origin.Y);
    Rect = p.Box;

    const TKIVLayer& t = Template;
    DrawPlacement(*this, p, [&](long double I, long double J, Byte& A, Byte& R, Byte& G, Byte& B) {
        A = Byte((Opacity * TChannel::SampleBilinear(t.FAlpha.get(), double(I), double(J))) >> 8);
        if (A == 0)
            return false;
        R = TChannel::SampleBilinear(t.FRed.get(), double(I), double(J));
        G = TChannel::SampleBilinear(t.FGreen.get(), double(I), double(J));
        B = TChannel::SampleBilinear(t.FBlue.get(), double(I), double(J));
        return true;
    });
}

void TKIVLayer::PlaceEyebrowTemplateFast(TKIVLayer& Template, int32_t X0, int32_t Y0, int32_t XC, int32_t YC,
                                         int32_t X1, int32_t Y1, Byte Opacity, TRect& Rect, bool LeftSide)
{
    const int32_t L = BaselineLength(X0, Y0, X1, Y1);
    const TTemplateMarkers markers = FindTemplateMarkers(Template);
    if (!Placeable(Template, markers, L))
        return;
    Template.SetOrigin(0, 0);
    const double scale = TemplateScale(markers, L);
    const TPlacement p = Plan(*this, markers, scale, Round(Template.FWidth * scale),
                              Round(Template.FHeight * scale), L, X0, Y0, XC, YC, X1, Y1, LeftSide, 10);
    Rect = p.Box;

    DrawFastPlacement(*this, Template, p, markers, Opacity);
}
