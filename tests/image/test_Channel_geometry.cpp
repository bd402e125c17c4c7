// Plane geometry and morphology: the fast forms against slow literal references on random planes,
// and the edge cases that catch real faults.
#include "image/Channel.h"
#include "image/common.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace
{

// ---- Fixtures -----------------------------------------------------------------------------------

TChannel RandomPlane(int32_t W, int32_t H, int32_t Left, int32_t Top, std::mt19937& Rng)
{
    TChannel plane = TChannel::CreateWithOrigin(W, H, Left, Top);
    std::uniform_int_distribution<int> value(0, 255), kind(0, 3);
    // Runs of equal values and extremes, besides noise, reach the shortcuts and the clamps.
    int run = 0, current = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            if (run-- <= 0) {
                run = kind(Rng);
                const int k = kind(Rng);
                current = k == 0 ? 0 : k == 1 ? 255 : value(Rng);
            }
            plane.Row(y)[x] = Byte(kind(Rng) == 0 ? value(Rng) : current);
        }
    return plane;
}

TChannel PlaneOf(int32_t W, int32_t H, std::initializer_list<int> Values)
{
    TChannel plane(W, H);
    auto it = Values.begin();
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            plane.Row(y)[x] = Byte(*it++);
    return plane;
}

void ExpectSamePixels(const TChannel& Expected, const TChannel& Actual, const std::string& Label)
{
    ASSERT_EQ(Expected.FWidth, Actual.FWidth) << Label;
    ASSERT_EQ(Expected.FHeight, Actual.FHeight) << Label;
    for (int32_t y = 0; y < Expected.FHeight; ++y)
        for (int32_t x = 0; x < Expected.FWidth; ++x)
            ASSERT_EQ(int(Expected.FPixels(x, y)), int(Actual.FPixels(x, y)))
                << Label << " at (" << x << ", " << y << ")";
}

void ExpectSame(const TChannel& Expected, const TChannel& Actual, const std::string& Label)
{
    ExpectSamePixels(Expected, Actual, Label);
    EXPECT_EQ(Expected.FLeft, Actual.FLeft) << Label;
    EXPECT_EQ(Expected.FTop, Actual.FTop) << Label;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Expected.FCorners[k], Actual.FCorners[k]) << Label << " corner " << k;
}

// ---- Literal references -------------------------------------------------------------------------

float Ratio(int64_t A, int64_t B)
{
    return float((long double)A / (long double)B);
}
int64_t RoundX(long double V)
{
    return int64_t(std::nearbyint(V));
}

TPixelArray RefQuarterTurn(const TChannel& P, bool Clockwise)
{
    const int32_t w = P.FWidth, h = P.FHeight;
    TPixelArray out(h, w);
    for (int32_t x = 0; x < h; ++x)
        for (int32_t y = 0; y < w; ++y)
            out(x, y) = Clockwise ? P.FPixels(y, h - 1 - x) : P.FPixels(w - 1 - y, x);
    return out;
}

void RefRotateAngle(TChannel& P, double Degrees)
{
    const double a = Degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    const long double cx = P.FWidth / 2.0L, cy = P.FHeight / 2.0L;
    P.SetOrigin(0, 0);
    int32_t minX = P.FWidth, maxX = 0, minY = P.FHeight, maxY = 0;
    for (TPoint& k : P.FCorners) {
        const long double dx = k.X - cx, dy = k.Y - cy;
        k = {int32_t(RoundX(cx + dx * c - dy * s)), int32_t(RoundX(cy + dx * s + dy * c))};
        minX = std::min(minX, k.X), maxX = std::max(maxX, k.X), minY = std::min(minY, k.Y),
        maxY = std::max(maxY, k.Y);
    }
    for (TPoint& k : P.FCorners)
        k = {k.X - minX, k.Y - minY};
    const int32_t nw = maxX - minX, nh = maxY - minY;
    TPixelArray out(nw, nh);
    for (int32_t i = minX; i < maxX; ++i)
        for (int32_t j = minY; j < maxY; ++j) {
            const double x = double(cx + (i - cx) * c + (j - cy) * s);
            const double y = double(cy + (j - cy) * c - (i - cx) * s);
            out(i - minX, j - minY) = P.SampleBilinear(x, y);
        }
    for (int32_t i = 1; i < nw - 1; ++i)
        for (int32_t j = 1; j < nh - 1; ++j) {
            int32_t n = 0;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    if (dx || dy)
                        n += out(i + dx, j + dy);
            const int32_t p = out(i, j);
            out(i, j) = Byte(ClampByte(int32_t(RoundX((8 * p - n) * 0.04L + p))));
        }
    P.AssignPixels(std::move(out));
    P.SetOrigin(minX, minY);
}

// The edge-extrapolating bilinear sample; -1 where nothing is written.
int RefBilinear(const TChannel& P, long double X, long double Y, bool Clamp)
{
    const int32_t w = P.FWidth, h = P.FHeight;
    if (X <= -1 || Y <= -1 || X >= w || Y >= h)
        return -1;
    const int32_t x0 = int32_t(X), y0 = int32_t(Y);
    const long double fx = X - x0, fy = Y - y0;
    const auto px = [&](int32_t x, int32_t y) { return int32_t(P.FPixels(x, y)); };
    const auto e = [&](int32_t a, int32_t b) { return Clamp ? ClampByte(2 * a - b) : 2 * a - b; };
    const bool lastCol = x0 == w - 1, lastRow = y0 == h - 1;
    const int32_t b00 = px(x0, y0);
    const int32_t b10 = !lastCol ? px(x0 + 1, y0) : w > 1 ? e(b00, px(x0 - 1, y0)) : b00;
    const int32_t b01 = !lastRow ? px(x0, y0 + 1) : h > 1 ? e(b00, px(x0, y0 - 1)) : b00;
    int32_t b11;
    if (!lastCol && !lastRow)
        b11 = px(x0 + 1, y0 + 1);
    else if (lastCol && !lastRow)
        b11 = w > 1 ? e(px(x0, y0 + 1), px(x0 - 1, y0 + 1)) : px(x0, y0 + 1);
    else if (!lastCol && lastRow)
        b11 = h > 1 ? e(px(x0 + 1, y0), px(x0 + 1, y0 - 1)) : px(x0 + 1, y0);
    else
        b11 = (b01 + b10) / 2;
    long double t = b00 == b10 ? b00 : (1 - fx) * b00 + fx * b10;
    long double u = b01 == b11 ? b01 : (1 - fx) * b01 + fx * b11;
    t = std::clamp<long double>(t, 0, 255), u = std::clamp<long double>(u, 0, 255);
    return int(t == u ? RoundX(t) : RoundX((1 - fy) * t + fy * u));
}

int RefBoxAverage(int64_t Sum, int64_t Count)
{
    return Count <= 0 ? 255 : int(std::nearbyint(float((long double)Sum / Count)));
}

// Sum of the pixels of P in the column and row ranges, read through GetPixel in plane coordinates.
int RefBox(const TChannel& P, int64_t X0, int64_t X1, int64_t Y0, int64_t Y1)
{
    if (X1 < X0 || Y1 < Y0)
        return 255;
    int64_t sum = 0;
    for (int64_t x = X0; x <= X1; ++x)
        for (int64_t y = Y0; y <= Y1; ++y)
            sum += P.GetPixel(int32_t(x) + P.FLeft, int32_t(y) + P.FTop);
    return RefBoxAverage(sum, (X1 - X0 + 1) * (Y1 - Y0 + 1));
}

int RefCentredBox(const TChannel& P, float X, float Y, float Sx, float Sy)
{
    const int64_t x0 = std::max<int64_t>(0, RoundX((long double)X - Sx / 2));
    const int64_t x1 = std::min<int64_t>(P.FWidth - 1, RoundX((long double)X + Sx / 2));
    const int64_t y0 = std::max<int64_t>(0, RoundX((long double)Y - Sy / 2));
    const int64_t y1 = std::min<int64_t>(P.FHeight - 1, RoundX((long double)Y + Sy / 2));
    return RefBox(P, x0, x1, y0, y1);
}

void RefResizeToWidth(TChannel& P, int32_t NewWidth)
{
    const float c = Ratio(NewWidth, P.FWidth), d = Ratio(P.FWidth, NewWidth);
    const int32_t nh = int32_t((long double)P.FHeight * c);
    TPixelArray out(NewWidth, nh);
    float y = 0;
    for (int32_t i = 0; i < nh; ++i, y += d) {
        float x = 0;
        for (int32_t j = 0; j < NewWidth; ++j, x += d) {
            const int v = c > 1 ? RefBilinear(P, x, y, true)
                                : RefBox(P, int64_t(x), RoundX((long double)x + d) - 1, int64_t(y),
                                         RoundX((long double)(i + 1) * d) - 1);
            if (v >= 0)
                out(j, i) = Byte(v);
        }
    }
    P.AssignPixels(std::move(out));
    for (TPoint& k : P.FCorners)
        k = {int32_t(RoundX((long double)c * k.X)), int32_t(RoundX((long double)c * k.Y))};
}

void RefResizeTo(TChannel& P, int32_t NewWidth, int32_t NewHeight)
{
    const float sx = Ratio(P.FWidth, NewWidth), sy = Ratio(P.FHeight, NewHeight);
    TPixelArray out(NewWidth, NewHeight);
    float y = 0;
    for (int32_t i = 0; i < NewHeight; ++i, y += sy) {
        float x = 0;
        for (int32_t j = 0; j < NewWidth; ++j, x += sx) {
            const int v = sx >= 2 ? RefCentredBox(P, x, y, sx, sy) : RefBilinear(P, x, y, true);
            if (v >= 0)
                out(j, i) = Byte(v);
        }
    }
    const float fx = Ratio(NewWidth, P.FWidth), fy = Ratio(NewHeight, P.FHeight);
    P.AssignPixels(std::move(out));
    for (TPoint& k : P.FCorners)
        k = {int32_t(RoundX((long double)k.X * fx)), int32_t(RoundX((long double)k.Y * fy))};
}

void RefResampleFromRect(TChannel& P, const TChannel& Source, const TRect& R)
{
    const float sx = Ratio(R.Right - R.Left, P.FWidth), sy = Ratio(R.Bottom - R.Top, P.FHeight);
    float y = float(R.Top - Source.FTop);
    for (int32_t i = 0; i < P.FHeight; ++i, y += sy) {
        float x = float(R.Left - Source.FLeft);
        for (int32_t j = 0; j < P.FWidth; ++j, x += sx) {
            const int v = sx >= 2 ? RefCentredBox(Source, x, y, sx, sy) : RefBilinear(Source, x, y, true);
            if (v >= 0)
                P.FPixels(j, i) = Byte(v);
        }
    }
}

// One sample of a line: least-squares fit over the centred range or linear interpolation.
int RefLine(const std::function<int(int32_t)>& At, int32_t Size, float X, float Step)
{
    const int32_t x0 = int32_t(X);
    if (Step >= 2) {
        const int64_t k0 = std::max<int64_t>(0, RoundX((long double)X - Step / 2));
        const int64_t k1 = std::min<int64_t>(Size - 1, RoundX((long double)X + Step / 2));
        if (k1 <= k0)
            return At(x0);
        long double n = 0, sk = 0, sv = 0, skk = 0, skv = 0;
        for (int64_t k = k0; k <= k1; ++k) {
            const int v = At(int32_t(k));
            n += 1, sk += k, sv += v, skk += (long double)k * k, skv += (long double)k * v;
        }
        const long double b = (skv - sk * sv / n) / (skk - sk * sk / n);
        const long double a = (sv - sk * b) / n;
        return ClampByte(int32_t(std::clamp<long double>(RoundX(a + b * X), -1, 256)));
    }
    const int m0 = At(x0);
    const int m1 = x0 + 1 < Size ? At(x0 + 1) : Size > 1 ? ClampByte(2 * m0 - At(x0 - 1)) : m0;
    const long double fx = X - x0;
    return m0 == m1 ? m0 : ClampByte(int32_t(RoundX(m0 * (1 - fx) + m1 * fx)));
}

void RefResizeTwoPass(TChannel& P, int32_t NewWidth, int32_t NewHeight)
{
    const int32_t w = P.FWidth, h = P.FHeight;
    TPixelArray across(NewWidth, h);
    const float sx = Ratio(w, NewWidth);
    for (int32_t row = 0; row < h; ++row) {
        float x = 0;
        for (int32_t j = 0; j < NewWidth; ++j, x += sx)
            if (int32_t(x) <= w - 1)
                across(j, row) = Byte(RefLine([&](int32_t k) { return P.FPixels(k, row); }, w, x, sx));
    }
    TPixelArray out(NewWidth, NewHeight);
    const float sy = Ratio(h, NewHeight);
    for (int32_t col = 0; col < NewWidth; ++col) {
        float y = 0;
        for (int32_t i = 0; i < NewHeight; ++i, y += sy)
            if (int32_t(y) <= h - 1)
                out(col, i) = Byte(RefLine([&](int32_t k) { return across(col, k); }, h, y, sy));
    }
    const float fx = Ratio(NewWidth, w), fy = Ratio(NewHeight, h);
    P.AssignPixels(std::move(out));
    for (TPoint& k : P.FCorners)
        k = {int32_t(RoundX((long double)k.X * fx)), int32_t(RoundX((long double)k.Y * fy))};
}

void RefResizeOnto(TChannel& P, int32_t NewWidth, int32_t NewHeight, const TChannel& Base,
                   const TChannel* Mask, double Opacity)
{
    const double sx = double((long double)P.FWidth / NewWidth),
                 sy = double((long double)P.FHeight / NewHeight);
    const int p = ClampByte(int32_t(RoundX((long double)Opacity * 255))), q = 255 - p;
    TPixelArray out(NewWidth, NewHeight);
    double y = 0;
    for (int32_t i = 0; i < NewHeight; ++i, y += sy) {
        double x = 0;
        for (int32_t j = 0; j < NewWidth; ++j, x += sx) {
            const int v = NewWidth > P.FWidth ? RefBilinear(P, x, y, false)
                                              : RefBox(P, int64_t(x), RoundX((long double)x + sx) - 1,
                                                       int64_t(y), RoundX((long double)(i + 1) * sy) - 1);
            if (v < 0)
                continue;
            const int b = Base.GetPixel(j + P.FLeft, i + P.FTop);
            const int r = (q * b + p * v) >> 8;
            const int m = Mask ? Mask->GetPixel(j + P.FLeft, i + P.FTop) : -1;
            out(j, i) = Byte(m < 0 ? r : m == 0 ? b : (b * (256 - m) + r * m) >> 8);
        }
    }
    P.AssignPixels(std::move(out));
}

// The disk scan as written: skip extreme pixels, stop at the extreme, keep where the mask says.
void RefMorphology(TChannel& P, int32_t Radius, const TChannel* Mask, Byte Keep, bool Erosion)
{
    const Byte extreme = Erosion ? 0 : 255;
    TPixelArray out(P.FWidth, P.FHeight);
    for (int32_t x = 0; x < P.FWidth; ++x)
        for (int32_t y = 0; y < P.FHeight; ++y) {
            const Byte in = P.FPixels(x, y);
            if (in == extreme) {
                out(x, y) = in;
                continue;
            }
            int best = Erosion ? 255 : 0;
            for (int32_t dx = -Radius; dx <= Radius && best != extreme; ++dx)
                for (int32_t dy = -Radius; dy <= Radius && best != extreme; ++dy) {
                    if (std::sqrt(double(dx * dx + dy * dy)) > Radius)
                        continue;
                    const int32_t sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= P.FWidth || sy >= P.FHeight)
                        continue;
                    best = Erosion ? std::min<int>(best, P.FPixels(sx, sy))
                                   : std::max<int>(best, P.FPixels(sx, sy));
                }
            const bool keep = Mask && Mask->GetPixel(x + P.FLeft, y + P.FTop) == Keep;
            out(x, y) = keep ? in : Byte(best);
        }
    P.AssignPixels(std::move(out));
}

} // namespace

// ---- Quarter turns and the mirror ---------------------------------------------------------------

TEST(ChannelGeometry, QuarterTurnsMatchReferenceAndKeepOrigin)
{
    std::mt19937 rng(11);
    for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {63, 65}, {130, 67}, {257, 129}}) {
        const TChannel source = RandomPlane(w, h, 5, -3, rng);
        TChannel cw = source, ccw = source;
        cw.FCorners[0] = {9, 9};
        cw.Rotate90CW();
        ccw.Rotate90CCW();
        EXPECT_EQ(cw.FWidth, h);
        EXPECT_EQ(cw.FHeight, w);
        EXPECT_EQ(cw.FLeft, 5);
        EXPECT_EQ(cw.FTop, -3);
        EXPECT_EQ(cw.FCorners[0], (TPoint{0, 0}));
        EXPECT_EQ(cw.FCorners[1], (TPoint{0, w}));
        EXPECT_EQ(cw.FCorners[2], (TPoint{h, 0}));
        EXPECT_EQ(cw.FCorners[3], (TPoint{h, w}));
        TChannel expectCW = source, expectCCW = source;
        expectCW.AssignPixels(RefQuarterTurn(source, true));
        expectCCW.AssignPixels(RefQuarterTurn(source, false));
        ExpectSamePixels(expectCW, cw, "clockwise");
        ExpectSamePixels(expectCCW, ccw, "counter-clockwise");
    }
}

TEST(ChannelGeometry, QuarterTurnRoundTripsGiveTheInputBack)
{
    std::mt19937 rng(12);
    const TChannel source = RandomPlane(37, 23, 2, 3, rng);
    TChannel four = source, back = source, half = source;
    for (int k = 0; k < 4; ++k)
        four.Rotate90CW();
    back.Rotate90CW();
    back.Rotate90CCW();
    half.Rotate90CW(), half.Rotate90CW(), half.Rotate90CCW(), half.Rotate90CCW();
    ExpectSame(source, four, "four clockwise");
    ExpectSame(source, back, "clockwise then counter-clockwise");
    ExpectSame(source, half, "two each way");
    // The top-left pixel goes to the top-right under a clockwise turn.
    TChannel marked(3, 2);
    marked.Row(0)[0] = 9;
    marked.Rotate90CW();
    EXPECT_EQ(marked.Row(0)[1], 9);
}

TEST(ChannelGeometry, ZeroSizePlanesSurviveEveryOperation)
{
    const auto size = [](const TChannel& P) { return std::pair{P.FWidth, P.FHeight}; };
    TChannel mask(4, 4);
    for (auto [w, h] : {std::pair{0, 0}, {0, 5}, {5, 0}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        TChannel p(w, h);
        p.Rotate90CW();
        EXPECT_EQ(size(p), std::pair(h, w));
        p.Rotate90CCW(), p.FlipHorizontal();
        EXPECT_EQ(size(p), std::pair(w, h));
        // A turned line keeps the bounds of its turned outline; the morphology keeps the size.
        p.RotateAngle(33);
        const auto turned = size(p);
        EXPECT_EQ(turned, w == h ? std::pair(0, 0) : w == 0 ? std::pair(2, 5) : std::pair(5, 2));
        p.Erode(3), p.Dilate(3), p.ErodeMasked(2, &mask, 0), p.DilateMasked(2, nullptr, 0);
        EXPECT_EQ(size(p), turned);
        // A plane without columns is left as it is by the resizes; one with columns only is resized
        // by the two that read columns first.
        TChannel q(w, h);
        q.ResizeToWidth(4);
        EXPECT_EQ(size(q), w == 0 ? std::pair(w, h) : std::pair(4, 0));
        TChannel a(w, h), b(w, h), c(w, h);
        a.ResizeTwoPass(3, 3), b.ResizeOnto(3, 3, mask, &mask, 0.5), c.ResizeTo(3, 3);
        EXPECT_EQ(size(a), std::pair(w, h));
        EXPECT_EQ(size(b), std::pair(w, h));
        EXPECT_EQ(size(c), w == 0 ? std::pair(w, h) : std::pair(3, 3));
        // Resampling into a plane keeps its size; into an empty one writes nothing.
        TChannel target(3, 3);
        target.ResampleFromRect(TChannel(w, h), Rect(0, 0, 3, 3));
        EXPECT_EQ(size(target), std::pair(3, 3));
        TChannel empty(w, h);
        empty.ResampleFromRect(mask, Rect(0, 0, 3, 3));
        EXPECT_EQ(size(empty), std::pair(w, h));
    }
}

TEST(ChannelGeometry, ResamplingAnEmptySourceFromJustLeftOfItWritesNothing)
{
    // Enlarging from a rectangle that starts one pixel before the source walks positions in (-1, 0),
    // which truncate to column or row 0: an empty source has no such column or row to read.
    std::mt19937 rng(34);
    for (auto [w, h] : {std::pair{0, 0}, {0, 5}, {5, 0}}) {
        const TChannel empty = TChannel::CreateWithOrigin(w, h, 2, 3);
        const TChannel before = RandomPlane(4, 4, 0, 0, rng);
        TChannel target = before;
        target.ResampleFromRect(empty, Rect(1, 2, 3, 4));
        ExpectSame(before, target, "source " + std::to_string(w) + "x" + std::to_string(h));
    }
}

TEST(ChannelGeometry, FlipMirrorsColumnsAndTheOutline)
{
    std::mt19937 rng(13);
    const TChannel source = RandomPlane(7, 3, 1, 1, rng);
    TChannel flipped = source;
    flipped.FlipHorizontal();
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 7; ++x)
            ASSERT_EQ(flipped.FPixels(x, y), source.FPixels(6 - x, y));
    // The outline spans columns 0 .. W, so it mirrors onto itself.
    EXPECT_EQ(flipped.FCorners[0], (TPoint{7, 0}));
    EXPECT_EQ(flipped.FCorners[1], (TPoint{7, 3}));
    EXPECT_EQ(flipped.FCorners[2], (TPoint{0, 0}));
    EXPECT_EQ(flipped.FCorners[3], (TPoint{0, 3}));
    flipped.FlipHorizontal();
    ExpectSame(source, flipped, "mirror twice");
}

// ---- Rotation by a free angle -------------------------------------------------------------------

// Tests run at every vector level the processor has.
class VectorLevels : public ::testing::Test
{
  protected:
    void ResizesMatchReferenceAtThisLevel();
};

// A smooth ramp with a few steps: the samples between its pixels land on every fraction, some of
// them a hair from a rounding tie, where a fast sample must defer to the exact one.
TChannel RampPlane(int32_t W, int32_t H)
{
    TChannel plane(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            plane.Row(y)[x] = Byte((3 * x + 5 * y + (x / 97 + y / 61) * 40) % 256);
    return plane;
}

TEST_F(VectorLevels, RotateAngleMatchesReference)
{
    std::mt19937 rng(21);
    for (double degrees : {0.0, 7.0, -13.5, 45.0, 90.0, 180.0, 271.0}) {
        // The largest spans several strips of the sweep.
        for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {37, 29}, {150, 83}, {301, 140}}) {
            const TChannel source = RandomPlane(w, h, 4, 9, rng);
            TChannel slow = source;
            RefRotateAngle(slow, degrees);
            const std::string label = ": rotate " + std::to_string(degrees) + " of " + std::to_string(w);
            ForEachVectorLevel([&](const std::string& Level) {
                TChannel fast = source;
                fast.RotateAngle(degrees);
                ExpectSame(slow, fast, Level + label);
            });
        }
    }
}

// Wide enough for every thread to sweep strips side by side, and tall enough for a strip's ring of
// waves to wrap around several times.
TEST_F(VectorLevels, RotateAngleOfALargePlaneMatchesReference)
{
    for (double degrees : {7.0, -0.01, 90.0}) {
        const TChannel source = RampPlane(700, 1300);
        TChannel slow = source;
        RefRotateAngle(slow, degrees);
        ForEachVectorLevel([&](const std::string& Level) {
            TChannel fast = source;
            fast.RotateAngle(degrees);
            ExpectSame(slow, fast, Level + ": rotate " + std::to_string(degrees));
        });
        // The strips wait on their neighbours whatever the number of threads: the bytes stay.
        for (int32_t threads : {1, 2, 5, 16}) {
            TChannel fast = source;
            TChannel::RotateTogether({&fast}, degrees, threads);
            ExpectSame(slow, fast, std::to_string(threads) + " threads: rotate " + std::to_string(degrees));
        }
    }
}

// Planes of different widths turned together have different numbers of strips, which the threads
// take plane by plane as they go: each plane still comes out as it does alone.
TEST(ChannelGeometry, PlanesOfDifferentSizesTurnTogetherAsAlone)
{
    std::mt19937 rng(17);
    const std::vector<TChannel> sources = {RampPlane(700, 500), RandomPlane(301, 140, 4, 9, rng),
                                           RampPlane(2, 900), RandomPlane(64, 64, 0, 0, rng)};
    std::vector<TChannel> alone = sources;
    for (TChannel& plane : alone)
        plane.RotateAngle(-9);
    for (int32_t threads : {1, 3, 8}) {
        std::vector<TChannel> together = sources;
        std::vector<TChannel*> planes;
        for (TChannel& plane : together)
            planes.push_back(&plane);
        TChannel::RotateTogether(planes, -9, threads);
        for (size_t i = 0; i < sources.size(); ++i)
            ExpectSame(alone[i], together[i],
                       std::to_string(threads) + " threads, plane " + std::to_string(i));
    }
}

TEST(ChannelGeometry, RotateAngleSharpensOnlyTheInteriorAndTurnsLikeAQuarterTurn)
{
    std::mt19937 rng(22);
    const TChannel source = RandomPlane(20, 12, 3, 3, rng);
    TChannel still = source;
    still.RotateAngle(0);
    EXPECT_EQ(still.FWidth, 20);
    EXPECT_EQ(still.FHeight, 12);
    EXPECT_EQ(still.FLeft, 0);
    EXPECT_EQ(still.FTop, 0);
    for (int32_t x = 0; x < 20; ++x) {
        EXPECT_EQ(still.FPixels(x, 0), source.FPixels(x, 0));
        EXPECT_EQ(still.FPixels(x, 11), source.FPixels(x, 11));
    }
    // A flat interior stays flat through the sharpening.
    TChannel flat(9, 9);
    flat.FPixels.Fill(100);
    flat.RotateAngle(0);
    EXPECT_EQ(flat.FPixels(4, 4), 100);

    // By 90 degrees a W x H plane becomes H x W, centred on the old centre. Samples sit on whole pixel
    // positions while the turn is about the plane's edge-to-edge centre, so the quarter turn appears
    // one column to the right: column 0 samples just past the source (0), and the unsharpened border
    // holds the quarter turn's pixels.
    TChannel turned = source, quarter = source;
    turned.RotateAngle(90);
    quarter.Rotate90CW();
    ASSERT_EQ(turned.FWidth, 12);
    ASSERT_EQ(turned.FHeight, 20);
    EXPECT_EQ(turned.FLeft, 4);
    EXPECT_EQ(turned.FTop, -4);
    for (int32_t y = 0; y < 20; ++y) {
        EXPECT_EQ(turned.FPixels(0, y), 0);
        EXPECT_EQ(turned.FPixels(11, y), quarter.FPixels(10, y));
    }
    for (int32_t x = 1; x < 12; ++x) {
        EXPECT_EQ(turned.FPixels(x, 0), quarter.FPixels(x - 1, 0));
        EXPECT_EQ(turned.FPixels(x, 19), quarter.FPixels(x - 1, 19));
    }
}

TEST(ChannelGeometry, RotateAngleLeavesZeroOutsideTheTurnedSource)
{
    TChannel bright(40, 40);
    bright.FPixels.Fill(200);
    bright.RotateAngle(45);
    EXPECT_EQ(bright.FPixels(0, 0), 0);
    EXPECT_EQ(bright.FPixels(bright.FWidth - 1, 0), 0);
    EXPECT_EQ(bright.FPixels(bright.FWidth / 2, bright.FHeight / 2), 200);
    TChannel untouched = bright;
    bright.RotateAngle(std::nan(""));
    ExpectSame(untouched, bright, "not a number");
}

// ---- Resizing -----------------------------------------------------------------------------------

TEST(ChannelGeometry, ScaledHeightForWidthFollowsTheSingleRatio)
{
    struct TCase {
        int32_t W, H, NewW, Expected;
    };
    for (const TCase& c : std::vector<TCase>{{100, 75, 50, 37},
                                             {6000, 4000, 3000, 2000},
                                             {10, 10, 7, 6}, // 0.7 as a float lies below 0.7
                                             {3, 3, 1, 1},
                                             {10, 1, 5, 0},
                                             {0, 9, 5, 9},
                                             {9, 9, 0, 9},
                                             {1, 100000, 100000, 2147483647}})
        EXPECT_EQ(TChannel::ScaledHeightForWidth(c.W, c.H, c.NewW), c.Expected)
            << c.W << "x" << c.H << " to " << c.NewW;
    TChannel plane(10, 10);
    plane.ResizeToWidth(7);
    EXPECT_EQ(plane.FHeight, TChannel::ScaledHeightForWidth(10, 10, 7));
}

TEST_F(VectorLevels, ResizesMatchReference)
{
    ForEachVectorLevel([this](const std::string& Level) {
        SCOPED_TRACE(Level);
        ResizesMatchReferenceAtThisLevel();
    });
}

void VectorLevels::ResizesMatchReferenceAtThisLevel()
{
    std::mt19937 rng(31);
    struct TCase {
        int32_t W, H, NewW, NewH;
    };
    const std::vector<TCase> cases{{1, 1, 5, 4},
                                   {1, 6, 3, 13},
                                   {6, 1, 13, 3},
                                   {31, 17, 31, 17},
                                   {31, 17, 80, 41},
                                   {97, 61, 48, 30},
                                   {97, 61, 33, 90},
                                   {97, 61, 7, 5},
                                   {100, 50, 49, 50},
                                   {100, 50, 51, 5},
                                   {64, 64, 21, 64},
                                   {57, 43, 200, 9},
                                   // Exact doubling: samples half-way between pixels, rounding ties.
                                   {20, 10, 40, 20},
                                   // Exact halves (sixteen-box blocks, row pairs, tails and edge boxes),
                                   // boxes taller than 16-bit sums allow, and boxes too large for the
                                   // integer path.
                                   {130, 41, 65, 20},
                                   {230, 37, 115, 18},
                                   {96, 80, 48, 16},
                                   {64, 400, 32, 2},
                                   {200, 150, 3, 2},
                                   // Boxes three to six columns wide at steps that are no integer, over
                                   // whole blocks of sixteen columns, a tail and clipped edge boxes;
                                   // then boxes ten and eleven wide, gathered, and seventeen and
                                   // eighteen wide, past what is gathered.
                                   {200, 70, 60, 21},
                                   {301, 31, 79, 9},
                                   {157, 40, 61, 16},
                                   {500, 30, 100, 6},
                                   {500, 20, 50, 4},
                                   {700, 20, 40, 2},
                                   // Ten-fold enlarging: walked positions land a hair from halves, where
                                   // the double sample and the extended one may round apart.
                                   {30, 20, 300, 200}};
    for (const TCase& c : cases) {
        const std::string label = std::to_string(c.W) + "x" + std::to_string(c.H) + " to " +
                                  std::to_string(c.NewW) + "x" + std::to_string(c.NewH);
        const TChannel source = RandomPlane(c.W, c.H, -7, 13, rng);
        TChannel fast = source, slow = source;
        fast.FCorners[3] = {c.W + 3, c.H - 2};
        slow.FCorners[3] = fast.FCorners[3];
        fast.ResizeToWidth(c.NewW);
        RefResizeToWidth(slow, c.NewW);
        ExpectSame(slow, fast, "ResizeToWidth " + label);

        fast = source, slow = source;
        fast.ResizeTo(c.NewW, c.NewH);
        RefResizeTo(slow, c.NewW, c.NewH);
        ExpectSame(slow, fast, "ResizeTo " + label);
        // Row by row through two readers of one plan: one in rising order, one from the last row up,
        // which finds none of the source rows it kept.
        {
            const TResizedRows rows(source, c.NewW, c.NewH);
            TResizedRows::TReader rising(rows), falling(rows);
            std::vector<Byte> up(size_t(c.NewW)), down(size_t(c.NewW));
            for (int32_t y = 0; y < c.NewH; ++y) {
                rising.Read(y, up.data());
                falling.Read(c.NewH - 1 - y, down.data());
                ASSERT_EQ(0, std::memcmp(up.data(), slow.FPixels.Row(y), up.size())) << label << " row " << y;
                ASSERT_EQ(0, std::memcmp(down.data(), slow.FPixels.Row(c.NewH - 1 - y), down.size()))
                    << label << " row " << c.NewH - 1 - y << " read last first";
            }
        }
        // Into a store of that size holding other values, which keeps its origin.
        TChannel into = RandomPlane(c.NewW, c.NewH, 4, -3, rng);
        source.ResizeInto(into);
        EXPECT_EQ(into.Bounds(), (TRect{4, -3, 4 + c.NewW, -3 + c.NewH})) << label;
        into.SetOrigin(slow.FLeft, slow.FTop);
        ExpectSame(slow, into, "ResizeInto " + label);

        fast = source, slow = source;
        fast.ResizeTwoPass(c.NewW, c.NewH);
        RefResizeTwoPass(slow, c.NewW, c.NewH);
        ExpectSame(slow, fast, "ResizeTwoPass " + label);

        const TChannel base = RandomPlane(c.NewW + 5, c.NewH + 2, -9, 12, rng);
        const TChannel mask = RandomPlane(c.NewW, c.NewH + 4, -5, 11, rng);
        for (double opacity : {0.0, 0.37, 1.0}) {
            for (const TChannel* m : {static_cast<const TChannel*>(nullptr), &mask}) {
                fast = source, slow = source;
                fast.ResizeOnto(c.NewW, c.NewH, base, m, opacity);
                RefResizeOnto(slow, c.NewW, c.NewH, base, m, opacity);
                ExpectSame(slow, fast, "ResizeOnto " + label);
            }
        }
    }
}

TEST(ChannelGeometry, ResampleFromRectMatchesReference)
{
    std::mt19937 rng(32);
    const TChannel source = RandomPlane(120, 90, 30, -20, rng);
    struct TCase {
        int32_t W, H;
        TRect R;
    };
    const std::vector<TCase> cases{{40, 30, Rect(30, -20, 150, 70)}, {13, 11, Rect(40, -10, 140, 60)},
                                   {70, 50, Rect(35, -15, 105, 45)}, {50, 40, Rect(31, -19, 80, 20)},
                                   {9, 7, Rect(140, 60, 170, 90)},   {9, 7, Rect(0, -60, 30, -30)},
                                   {20, 20, Rect(60, 10, 40, 0)}};
    for (const TCase& c : cases) {
        TChannel fast = RandomPlane(c.W, c.H, 3, 4, rng);
        TChannel slow = fast;
        fast.ResampleFromRect(source, c.R);
        RefResampleFromRect(slow, source, c.R);
        ExpectSame(slow, fast, "rect " + std::to_string(c.R.Left) + "," + std::to_string(c.R.Top));
    }
}

TEST(ChannelGeometry, ResizeEdgeCases)
{
    // Same width copies through one-pixel boxes.
    std::mt19937 rng(33);
    const TChannel source = RandomPlane(23, 19, 2, 2, rng);
    TChannel same = source;
    same.ResizeToWidth(23);
    ExpectSame(source, same, "same width");

    // The step decides the path: 1000 -> 499 columns boxes, 1000 -> 501 interpolates even when the
    // height shrinks tenfold. A ramp tells them apart at the first pixel: the centred box averages
    // columns 0 .. 1, the bilinear sample reads column 0.
    TChannel ramp(1000, 20);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 1000; ++x)
            ramp.Row(y)[x] = Byte(x % 2 ? 100 : 0);
    TChannel boxed = ramp, interpolated = ramp;
    boxed.ResizeTo(499, 20);
    interpolated.ResizeTo(501, 2);
    EXPECT_EQ(boxed.FPixels(0, 0), 50);
    EXPECT_EQ(interpolated.FPixels(0, 0), 0);

    // A bright edge extrapolates upwards to 260, limited to 255 (never wrapped to a dark 4): half-way
    // past the last pixel the sample is Round(252.5) = 252.
    TChannel edge = PlaneOf(2, 1, {240, 250});
    edge.ResizeTo(4, 1);
    EXPECT_EQ(edge.FPixels(3, 0), 252);

    // Sizes that are not positive leave the plane as it was.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-3, 5}, {5, -3}}) {
        TChannel p = source;
        p.ResizeTo(w, h);
        p.ResizeTwoPass(w, h);
        p.ResizeOnto(w, h, source, nullptr, 1);
        p.ResizeToWidth(std::min(w, h));
        ExpectSame(source, p, "size " + std::to_string(w) + "x" + std::to_string(h));
    }
}

TEST(ChannelGeometry, ResizeOntoBlendsWithTheDocumentedWeights)
{
    const TChannel source = PlaneOf(2, 2, {200, 200, 200, 200});
    const TChannel base = PlaneOf(2, 2, {100, 100, 100, 100});
    const TChannel mask = PlaneOf(2, 2, {0, 128, 255, 0});
    struct TCase {
        double Opacity;
        const TChannel* Mask;
        int Expected[4];
    };
    const std::vector<TCase> cases{
        {1.0, nullptr, {199, 199, 199, 199}}, // (200 * 255) shr 8
        {0.0, nullptr, {99, 99, 99, 99}},     // (255 * 100) shr 8
        {1.0, &mask, {100, 149, 198, 100}},   // the base where the mask is 0
    };
    for (const TCase& c : cases) {
        TChannel p = source;
        p.ResizeOnto(2, 2, base, c.Mask, c.Opacity);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(p.FPixels(k % 2, k / 2), c.Expected[k]) << "opacity " << c.Opacity << " pixel " << k;
    }
}

TEST(ChannelGeometry, EmptyBoxGivesWhite)
{
    // A rectangle wholly right of the source: every centred box is clipped away.
    const TChannel source = PlaneOf(4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    TChannel target(2, 2);
    target.ResampleFromRect(source, Rect(10, 0, 14, 4));
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(target.FPixels(k % 2, k / 2), 255);
}

// ---- Morphology ---------------------------------------------------------------------------------

TEST(ChannelGeometry, MorphologyMatchesTheDiskScan)
{
    std::mt19937 rng(41);
    for (int32_t radius : {0, 1, 2, 3, 5, 9}) {
        for (auto [w, h] : {std::pair{1, 1}, {1, 9}, {13, 1}, {33, 21}, {70, 45}}) {
            const TChannel source = RandomPlane(w, h, 6, -2, rng);
            const TChannel mask = RandomPlane(w + 3, h + 1, 4, -3, rng);
            const std::string label = "radius " + std::to_string(radius) + " on " + std::to_string(w);
            TChannel fast = source, slow = source;
            fast.Erode(radius);
            RefMorphology(slow, radius, nullptr, 0, true);
            ExpectSame(slow, fast, "erode " + label);
            fast = source, slow = source;
            fast.Dilate(radius);
            RefMorphology(slow, radius, nullptr, 0, false);
            ExpectSame(slow, fast, "dilate " + label);
            for (Byte keep : {Byte(0), Byte(255), source.FPixels(0, 0)}) {
                fast = source, slow = source;
                fast.ErodeMasked(radius, &mask, keep);
                RefMorphology(slow, radius, &mask, keep, true);
                ExpectSame(slow, fast, "erode masked " + label);
                fast = source, slow = source;
                fast.DilateMasked(radius, &mask, keep);
                RefMorphology(slow, radius, &mask, keep, false);
                ExpectSame(slow, fast, "dilate masked " + label);
            }
        }
    }
}

TEST(ChannelGeometry, ErosionShapesFollowTheDisk)
{
    // A single dark pixel in white grows to the disk of radius 2: 21 pixels.
    TChannel white(9, 9);
    white.FPixels.Fill(255);
    white.FPixels(4, 4) = 0;
    white.Erode(2);
    int dark = 0;
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            const bool inDisk = (x - 4) * (x - 4) + (y - 4) * (y - 4) <= 4;
            EXPECT_EQ(white.FPixels(x, y), inDisk ? 0 : 255) << x << "," << y;
            dark += white.FPixels(x, y) == 0;
        }
    EXPECT_EQ(dark, 13);

    // A single bright pixel vanishes; a disk of radius 3 eroded by 1 keeps only the radius-2 core
    // that fits, and the border of the plane does not erode (offsets outside are ignored).
    TChannel spot(5, 5);
    spot.FPixels(2, 2) = 255;
    spot.Erode(1);
    EXPECT_EQ(spot.FPixels(2, 2), 0);
    TChannel full(6, 4);
    full.FPixels.Fill(90);
    full.Erode(4);
    EXPECT_EQ(full.FPixels(0, 0), 90);

    // The nil mask is a plain dilation; a negative radius acts as radius 0.
    std::mt19937 rng(42);
    const TChannel source = RandomPlane(15, 11, 0, 0, rng);
    TChannel a = source, b = source, c = source;
    a.DilateMasked(2, nullptr, 255);
    b.Dilate(2);
    ExpectSame(b, a, "nil mask");
    c.Erode(-4);
    ExpectSame(source, c, "negative radius");
}

TEST(ChannelGeometry, MaskedErosionKeepsWhereTheMaskSaysAndZeroStaysZero)
{
    const TChannel source = PlaneOf(3, 3, {9, 9, 9, 9, 0, 9, 9, 9, 9});
    TChannel mask = TChannel::CreateWithOrigin(3, 3, 1, 0);
    mask.FPixels.Fill(64);
    TChannel eroded = source;
    eroded.ErodeMasked(1, &mask, 64);
    // Column 0 lies outside the mask (reads 0), so it erodes; the others keep their values.
    EXPECT_EQ(eroded.FPixels(0, 1), 0);
    EXPECT_EQ(eroded.FPixels(1, 0), 9);
    EXPECT_EQ(eroded.FPixels(2, 2), 9);
    EXPECT_EQ(eroded.FPixels(1, 1), 0);
    TChannel unmasked = source;
    unmasked.ErodeMasked(1, nullptr, 64);
    TChannel plain = source;
    plain.Erode(1);
    ExpectSame(plain, unmasked, "nil mask erodes");
}
