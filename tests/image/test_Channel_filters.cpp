// The plane filters: kernel values, masked separable blurs and their variants, the in-place edge blur,
// levels, detail recombination, mask and tone-range blends and the ellipse fill, each checked
// against a slow literal form on random planes as well as on hand-made cases.
#include "image/Channel.h"
#include "image/common.h"
#include "support/fixtures.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

using fixtures::RandomPlane;
using fixtures::SamePlane;

namespace
{

// ---- Literal reference forms: per pixel through the bounded accessors, columns outer ------------

long long RefRoundDiv(long long N, long long D)
{
    // Divides in long double and rounds with nearbyint in the default rounding mode, so exact
    // halves go to the even neighbour: 5 / 2 gives 2 and 7 / 2 gives 4.
    return (long long)std::nearbyint((long double)N / (long double)D);
}

// The kernel has 2 * Round(3 * Sigma) + 1 taps, scaled so that the outermost is 1. For Sigma 1
// that is 7 taps with edge weight exp(-4.5) = 0.0111 and scale 90.0, so the centre is 90 and the
// taps one away round 0.6065 * 90 to 55.
std::vector<int> RefKernel(double Sigma)
{
    const int size = 2 * (int)std::nearbyint(3.0L * Sigma) + 1;
    const int half = size / 2;
    // A single tap, or the negative size a negative Sigma gives (Sigma -2 makes 2 * -6 + 1 = -11),
    // leaves half below 1 and returns an empty kernel.
    if (half < 1)
        return {};
    std::vector<long double> w(size);
    w[half] = 1;
    for (int i = 1; i <= half; ++i)
        w[half - i] = w[half + i] = std::exp(-(long double)(i * i) / (2.0L * Sigma * Sigma));
    long double scale = 1 / w[2 * half];
    // Written negated so that an infinite scale, from an edge weight that underflows to 0, is
    // capped at the int32 maximum as well.
    if (!(scale <= 2147483647.0L))
        scale = 2147483647.0L;
    std::vector<int> k(size);
    for (int i = 0; i < size; ++i)
        k[i] = (int)std::nearbyint(w[i] * scale);
    return k;
}

// Kind picks both the TChannel method that RunFast calls and the output formula that RefBlur ends
// with.
enum class Kind { Plain, Weighted, HighPass, Relief, Tone };

// Strength is read only by the Weighted kind, and Low and High only by the Tone kind.
struct RefArgs {
    Kind kind = Kind::Plain;
    double sigma = 1;
    int strength = 100;
    int low = 0, high = 255;
};

// The separable blur family exactly as the algorithm reads, with 64-bit sums.
void RefBlur(TChannel& Self, const TChannel& Src, const TChannel* Mask, const TRect& R, const RefArgs& A)
{
    // A Sigma of exactly 0 is a masked copy of the whole plane, whatever the rectangle.
    if (A.sigma == 0) {
        Self.CopyMasked(Src, Mask);
        return;
    }
    double sigma = A.sigma;
    // Raising Sigma to 0.5 gives these two kinds a five-tap kernel, since Round(1.5) is 2, so they
    // never reach the single-tap case below.
    if ((A.kind == Kind::Weighted || A.kind == Kind::Tone) && sigma < 0.5)
        sigma = 0.5;
    std::vector<int> K = RefKernel(sigma);
    // With a single tap the Plain kind writes nothing at all. HighPass and Relief go on with the
    // kernel {1}, so their blur equals the source and a passing HighPass pixel comes out as 128.
    if (K.empty()) {
        if (A.kind != Kind::HighPass && A.kind != Kind::Relief)
            return;
        K = {1};
    }
    const int half = (int)K.size() / 2;
    const int W = Self.FWidth, H = Self.FHeight, L = Self.FLeft, T = Self.FTop;
    // The rectangle clipped to the plane, in buffer coordinates; it may be empty.
    const int left = std::max(0, R.Left - L), top = std::max(0, R.Top - T);
    const int right = std::min(W, R.Right - L), bottom = std::min(H, R.Bottom - T);
    // When the band does not cover the whole plane, the plane is first set to the source in every
    // column of the first n rows, so pixels outside the band end up equal to the source. n stops
    // at the source's last row, and source columns it lacks read 0.
    if (left > 0 || top > 0 || right < W || bottom < H) {
        const int n = std::min(H, Src.FHeight + Src.FTop - T);
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < n; ++y)
                Self.SetPixel(x + L, y + T, Src.GetPixel(x + L, y + T));
    }
    // A pixel passes where there is no mask or the mask reads nonzero; reads outside the mask
    // plane give 0 and so fail.
    const auto passes = [&](int x, int y) { return !Mask || Mask->GetPixel(x + L, y + T) != 0; };
    const auto S = [&](int x, int y) { return (int)Src.GetPixel(x + L, y + T); };
    // Weight tables indexed by the value of a tap: wt serves the Weighted kind and tone serves the
    // Tone kind.
    std::array<long long, 256> wt{}, tone{};
    {
        // With b = 1 - Strength / 100 and c = Round(255 - 255 * b), wt[v] = v * b + c, truncated
        // and floored at 0. Strength 100 gives b = 0 and every wt 255, a uniform weight. Strength
        // 0 gives wt[v] = v. Strength -100 gives 2v - 255, so values below 128 weigh 0. Strength
        // is clamped to +-10000 first.
        const long double b = 1.0L - std::clamp(A.strength, -10000, 10000) / 100.0L;
        const long double c = std::nearbyint(255.0L - 255.0L * b);
        for (int v = 0; v < 256; ++v)
            wt[v] = std::max(0LL, (long long)(v * b + c));
        // The tone weight rises from 0 at value 0 to 256 at Low, stays 256 up to High, and falls
        // back to 0 at 255 unless High is 255. For example, Low 40 gives tone[20] = Round(256 * 20
        // / 40) = 128.
        if (A.low > 0)
            for (int i = 0; i <= A.low; ++i)
                tone[i] = (long long)std::nearbyint(256.0L * i / A.low);
        else
            tone[0] = 256;
        for (int i = A.low; i <= A.high; ++i)
            tone[i] = 256;
        if (A.high == 255)
            tone[255] = 256;
        else
            for (int i = A.high; i <= 255; ++i)
                tone[i] = (long long)std::nearbyint(256.0L * (i - 255) / (A.high - 255));
    }
    // Weight of a tap of value v for the output pixel whose Source value is c.
    const auto weight = [&](int k, int v, int c) -> long long {
        // A Weighted tap's kernel weight is scaled by wt of its own value. A Tone tap is scaled by
        // tone of its value only when the output pixel's source value c lies in Low..High; other
        // output pixels use the plain kernel weight.
        if (A.kind == Kind::Weighted)
            return (long long)k * wt[v];
        if (A.kind == Kind::Tone && c >= A.low && c <= A.high)
            return (long long)k * tone[v];
        return k;
    };
    // Both passes weigh taps against the output pixel's source value; in the vertical pass the tap
    // value is the horizontal result from buf.
    const bool weighted = A.kind == Kind::Weighted || A.kind == Kind::Tone;
    const int bw = std::max(0, right - left);
    std::vector<int> buf((size_t)W * H);
    // Horizontal pass, rows outer. Taps outside the band are dropped rather than clamped, so the
    // weights renormalise to those inside. A masked-out tap counts as the centre's own source
    // value. Results go to buf at buffer-relative positions.
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            long long t = 0, w = 0;
            for (int s = -half; s <= half; ++s) {
                const int q = x + s;
                if (q < left || q >= right)
                    continue;
                const int v = passes(q, y) ? S(q, y) : S(x, y);
                const long long k = weighted ? weight(K[half + s], v, S(x, y)) : K[half + s];
                t += k * v;
                w += k;
            }
            int out;
            if (w > 0)
                out = (int)RefRoundDiv(t, w);
            else
                out = S(x, y); // no tap with weight: the pixel stays
            buf[(size_t)y * W + x] = out;
        }
    (void)bw;
    // Vertical pass, columns outer, over buf; a masked-out output pixel takes the source value
    // instead of a blur.
    for (int x = left; x < right; ++x)
        for (int y = top; y < bottom; ++y) {
            if (!passes(x, y)) {
                Self.SetPixel(x + L, y + T, (Byte)S(x, y));
                continue;
            }
            long long t = 0, w = 0;
            const int centre = buf[(size_t)y * W + x];
            for (int s = -half; s <= half; ++s) {
                const int q = y + s;
                if (q < top || q >= bottom)
                    continue;
                // A masked-out tap lends the centre's horizontal result rather than its own value.
                const int v = passes(x, q) ? buf[(size_t)q * W + x] : centre;
                const long long k = weighted ? weight(K[half + s], v, S(x, y)) : K[half + s];
                t += k * v;
                w += k;
            }
            int out = 0;
            const int s0 = S(x, y);
            // Plain divides without a zero check, because its kernel weights are positive and the
            // centre tap always lies inside the band. With no weight, Weighted falls back to the
            // centre's horizontal result and Tone to the source value.
            switch (A.kind) {
            case Kind::Plain:
                out = (int)RefRoundDiv(t, w);
                break;
            case Kind::Weighted:
                out = w > 0 ? (int)RefRoundDiv(t, w) : centre;
                break;
            case Kind::Tone:
                out = w > 0 ? (int)RefRoundDiv(t, w) : s0;
                break;
            // The output is 128 plus half the difference between the source and the truncated
            // blur, floored. Source 100 over blur 97 gives 129; source 97 under blur 100 gives
            // floor(-1.5) = -2 and so 126; a flat plane gives 128.
            case Kind::HighPass:
                out = 128 + (int)std::floor((s0 - (int)(t / w)) / 2.0);
                break;
            // h is the high-pass of the rounded blur, and r is an emboss from the pixels two steps
            // down-right and up-left. On a flat 100 plane h = 128 and r = 128 + 50 - 25 - 25 =
            // 128, so the interior gets (80 * 128 + 127 * 128 + 6144) >> 8 = 127. The border,
            // three pixels wide and counted from the plane's edges rather than the band's, gets
            // 128.
            case Kind::Relief: {
                const int b = (int)RefRoundDiv(t, w);
                const int h = 128 + (int)std::floor((s0 - b) / 2.0);
                const int r = 128 + s0 / 2 - S(x + 2, y + 2) / 4 - S(x - 2, y - 2) / 4;
                if (x >= 3 && x <= W - 4 && y >= 3 && y <= H - 4)
                    out = (80 * h + 127 * r + 6144) >> 8;
                else
                    out = 128 + (int)std::floor((s0 - b) / 4.0);
                break;
            }
            }
            Self.SetPixel(x + L, y + T, (Byte)out);
        }
}

// Calls the method under test with the same arguments as RefBlur; the Tone bounds are narrowed to
// Byte.
void RunFast(TChannel& Self, const TChannel& Src, const TChannel* Mask, const TRect& R, const RefArgs& A)
{
    switch (A.kind) {
    case Kind::Plain:
        Self.GaussianBlur(Src, Mask, A.sigma, R);
        break;
    case Kind::Weighted:
        Self.WeightedBlur(Src, Mask, A.sigma, A.strength, R);
        break;
    case Kind::HighPass:
        Self.HighPass(Src, Mask, A.sigma, R);
        break;
    case Kind::Relief:
        Self.HighPassRelief(Src, Mask, A.sigma, R);
        break;
    case Kind::Tone:
        Self.ToneWeightedBlur(Src, Mask, A.sigma, (Byte)A.low, (Byte)A.high, R);
        break;
    }
}

// The in-place edge blur as the algorithm reads: runs found by scanning, [x][y] work array.
void RefInPlace(TChannel& P, const TRect& R, double Sigma)
{
    // A Sigma of 0 or a single-tap kernel leaves the plane as it is.
    if (Sigma == 0)
        return;
    const std::vector<int> K = RefKernel(Sigma);
    if (K.empty())
        return;
    const int half = (int)K.size() / 2;
    // S, the sum of the whole kernel, divides every output; the taps are clamped to the band's
    // edges rather than dropped, so no renormalising is needed.
    long long S = 0;
    for (int k : K)
        S += k;
    const int W = P.FWidth, H = P.FHeight;
    // Left and top are at least 1 so that the reads at x - 1 and y - 1 stay inside the plane;
    // column 0 and row 0 never change.
    const int left = std::max(1, R.Left - P.FLeft), top = std::max(1, R.Top - P.FTop);
    const int right = std::min(W, R.Right - P.FLeft), bottom = std::min(H, R.Bottom - P.FTop);
    // The horizontal results, indexed [x][y]; pixels outside every run are copied from the plane
    // unchanged.
    std::vector<std::vector<Byte>> work(W, std::vector<Byte>(H, 0));
    const auto self = [&](int x, int y) -> Byte& { return P.Row(y)[x]; };
    // A pair of neighbours is quiet only when both are 0 or both are 255; any other pair opens or
    // extends a run.
    const auto active = [](int a, int b) { return !((a == 0 && b == 0) || (a == 255 && b == 255)); };
    for (int y = top; y < bottom; ++y) {
        std::vector<std::pair<int, int>> runs;
        int x = left;
        // An active pair at x opens a run from x - half to x + half, clipped to the band. An
        // active pair found further inside pushes the end out to its own x + half. The pixels
        // passed over are copied into work on the way.
        while (x < right) {
            work[x][y] = self(x, y);
            if (active(self(x - 1, y), self(x, y))) {
                const int first = std::max(left, x - half);
                int e = std::min(x + half, right - 1);
                while (x < e) {
                    ++x;
                    work[x][y] = self(x, y);
                    if (x < e && active(self(x - 1, y), self(x, y)))
                        e = std::min(x + half, right - 1);
                }
                runs.push_back({first, e});
            }
            ++x;
        }
        // Blurring reads the plane, not work, so a pixel covered by two overlapping runs gets the
        // same value both times.
        for (auto [a, b] : runs)
            for (int xx = a; xx <= b; ++xx) {
                long long t = 0;
                for (int s = -half; s <= half; ++s)
                    t += (long long)K[half + s] * self(std::clamp(xx + s, left, right - 1), y);
                work[xx][y] = (Byte)RefRoundDiv(t, S);
            }
    }
    for (int x = left; x < right; ++x) {
        std::vector<std::pair<int, int>> runs;
        int y = top;
        while (y < bottom) {
            // Since top is at least 1, y > 0 always holds. At y = top the row above in work was
            // never written and holds 0, so the first row is active unless its own value is 0.
            const int prev = y > 0 ? work[x][y - 1] : 0;
            if (active(prev, work[x][y])) {
                const int first = std::max(top, y - half);
                int e = std::min(y + half, bottom - 1);
                while (y < e) {
                    ++y;
                    if (y < e && active(work[x][y - 1], work[x][y]))
                        e = std::min(y + half, bottom - 1);
                }
                runs.push_back({first, e});
            }
            ++y;
        }
        // Results go straight into the plane while the taps read work, so earlier writes never
        // feed later taps.
        for (auto [a, b] : runs)
            for (int yy = a; yy <= b; ++yy) {
                long long t = 0;
                for (int s = -half; s <= half; ++s)
                    t += (long long)K[half + s] * work[x][std::clamp(yy + s, top, bottom - 1)];
                self(x, yy) = (Byte)RefRoundDiv(t, S);
            }
    }
}

// ---- Fixtures -----------------------------------------------------------------------------------

TChannel FlatPlane(int W, int H, Byte V, int Left = 0, int Top = 0)
{
    TChannel p = TChannel::CreateWithOrigin(W, H, Left, Top);
    p.FPixels.Fill(V);
    return p;
}

// A case of the random comparison: planes of odd size with an origin off zero.
struct RandomCase {
    TChannel self, source, mask;
    TRect rect;
};

RandomCase MakeCase(std::mt19937& Rng, bool SourceElsewhere)
{
    std::uniform_int_distribution<int> size(1, 61), origin(-20, 40), pct(0, 60);
    // Sizes are forced odd by | 1 within 1..61, and origins lie in -20..40.
    const int w = size(Rng) | 1, h = size(Rng) | 1, l = origin(Rng), t = origin(Rng);
    RandomCase c{RandomPlane(w, h, l, t, Rng),
                 RandomPlane(w, h, l, t, Rng),
                 RandomPlane(w, h, l, t, Rng, pct(Rng)),
                 {}};
    // The source and mask then differ from the plane in size and origin, so some reads fall
    // outside them and return 0.
    if (SourceElsewhere) {
        c.source = RandomPlane(w + 3, h - 1 > 0 ? h - 1 : 1, l - 2, t + 1, Rng);
        c.mask = RandomPlane(w - 1 > 0 ? w - 1 : 1, h + 2, l + 1, t - 1, Rng, 30);
    }
    std::uniform_int_distribution<int> dx(-6, w + 6), dy(-6, h + 6);
    int a = dx(Rng), b = dx(Rng), cc = dy(Rng), d = dy(Rng);
    // The rectangle reaches up to six pixels past each edge of the plane, and the + 1 keeps it
    // from ever being empty.
    c.rect = {l + std::min(a, b), t + std::min(cc, d), l + std::max(a, b) + 1, t + std::max(cc, d) + 1};
    return c;
}

} // namespace

// ---- Kernel ---------------------------------------------------------------------------------------

TEST(GaussianKernel, KnownWeightsAndSizes)
{
    struct Row {
        double sigma;
        int size;
        std::vector<int> weights;
    };
    const std::vector<Row> rows = {
        {0.5, 5, {1, 403, 2981, 403, 1}},
        {1, 7, {1, 12, 55, 90, 55, 12, 1}},
        {2, 13, {1, 4, 12, 29, 55, 79, 90, 79, 55, 29, 12, 4, 1}},
        {0.1, 1, {}},
        {1.0 / 6, 1, {}}, // Round(0.5) is 0
        {-2, -11, {}},
    };
    // The kernel starts as {7, 7} to show that a single tap, or a negative size, leaves it
    // untouched while the size is still reported. Sigma 0.5 has 2 * Round(1.5) + 1 = 5 taps.
    for (const Row& r : rows) {
        dIntArray kernel = {7, 7};
        int32_t size = 0;
        TChannel::GaussianKernel(kernel, size, r.sigma);
        EXPECT_EQ(size, r.size) << r.sigma;
        if (r.weights.empty())
            EXPECT_EQ(kernel, (dIntArray{7, 7})) << "a single tap leaves the kernel as it was";
        else
            EXPECT_EQ(kernel, dIntArray(r.weights.begin(), r.weights.end())) << r.sigma;
    }
}

TEST(GaussianKernel, RejectsSigmaThatCannotMakeAKernel)
{
    dIntArray kernel;
    int32_t size = 0;
    // Not a number, infinity and a Sigma of 1e12 each throw EVistrelError.
    for (double sigma : {std::nan(""), double(INFINITY), 1e12})
        EXPECT_THROW(TChannel::GaussianKernel(kernel, size, sigma), EVistrelError) << sigma;
}

// ---- Separable blurs: fast form against the literal one ------------------------------------------

TEST(SeparableBlurs, MatchTheLiteralFormByteForByte)
{
    std::mt19937 rng(1234);
    // Sigma 0.17 makes a three-tap kernel with a very large centre. Weighted 0.3 and Tone 0.2 are
    // raised to 0.5, HighPass 0.1 has a single tap, and the last Tone row has Low above High.
    const std::vector<RefArgs> variants = {
        {Kind::Plain, 0.17},
        {Kind::Plain, 0.5},
        {Kind::Plain, 1.3},
        {Kind::Plain, 2},
        {Kind::Plain, 3.7},
        {Kind::Weighted, 0.3, 40},
        {Kind::Weighted, 1.6, 0},
        {Kind::Weighted, 2, -80},
        {Kind::Weighted, 1, 250},
        {Kind::HighPass, 0.1},
        {Kind::HighPass, 1.2},
        {Kind::HighPass, 2.5},
        {Kind::Relief, 0.9},
        {Kind::Relief, 2},
        {Kind::Tone, 0.2, 0, 40, 200},
        {Kind::Tone, 1.5, 0, 0, 255},
        {Kind::Tone, 2.2, 0, 90, 60},
    };
    // The random generator runs on from one level to the next, so each vector level meets
    // different cases. Every third trial moves the source and mask away from the plane, and trials
    // with trial % 4 == 1 run with no mask.
    ForEachVectorLevel([&](const std::string& Level) {
        for (int trial = 0; trial < 24; ++trial) {
            for (const RefArgs& v : variants) {
                RandomCase c = MakeCase(rng, trial % 3 == 2);
                const bool useMask = trial % 4 != 1;
                TChannel fast = c.self, slow = c.self;
                RunFast(fast, c.source, useMask ? &c.mask : nullptr, c.rect, v);
                RefBlur(slow, c.source, useMask ? &c.mask : nullptr, c.rect, v);
                ASSERT_TRUE(SamePlane(fast, slow))
                    << Level << " trial " << trial << " kind " << int(v.kind) << " sigma " << v.sigma
                    << " size " << c.self.FWidth << "x" << c.self.FHeight;
            }
        }
    });
}

TEST(SeparableBlurs, LargePlaneMatchesAcrossThreadsAndSigmas)
{
    // Wide enough that the passes split over threads and the interior runs in full blocks.
    std::mt19937 rng(99);
    const TChannel source = RandomPlane(1203, 157, 5, -3, rng);
    const TChannel mask = RandomPlane(1203, 157, 5, -3, rng, 25);
    // A selection's mask: zero off an ellipse and in a hole, any other value inside, so that some
    // blocks have every tap selected and others not.
    TChannel region = RandomPlane(1203, 157, 5, -3, rng);
    for (int32_t y = 0; y < 157; ++y)
        for (int32_t x = 0; x < 1203; ++x) {
            const double dx = (x - 600) / 560.0, dy = (y - 78) / 70.0, hx = (x - 300) / 40.0,
                         hy = (y - 70) / 20.0;
            if (dx * dx + dy * dy > 1 || hx * hx + hy * hy < 1)
                region.Row(y)[x] = 0;
            else
                region.Row(y)[x] = Byte(std::max<int>(1, region.Row(y)[x]));
        }
    // At every vector level the processor has: the plain sums run 32, 16 or 1 pixel at a time. The
    // kernels of Sigma 0.63 and 1.09 have sums whose single-precision reciprocals carry many exact
    // halves to the odd side, so that the 512-bit rounding must set them right; Sigma 2's carries
    // none, and its rounding takes the product alone.
    ForEachVectorLevel([&](const std::string& Level) {
        for (double sigma : {0.6, 0.63, 1.09, 2.0, 10.0}) {
            for (const TChannel* m : {(const TChannel*)nullptr, &mask, (const TChannel*)&region}) {
                for (const Kind kind : {Kind::Plain, Kind::HighPass}) {
                    // The fast and the literal forms start from the same random plane, so any
                    // pixel one of them misses shows up as a difference.
                    TChannel fast = RandomPlane(1203, 157, 5, -3, rng), slow = fast;
                    // The rectangle is exactly the plane, so RefBlur skips its band copy and every
                    // pixel is either blurred or, where masked out, set to the source.
                    const TRect rect{5, -3, 5 + 1203, -3 + 157};
                    RunFast(fast, source, m, rect, {kind, sigma});
                    RefBlur(slow, source, m, rect, {kind, sigma});
                    EXPECT_TRUE(SamePlane(fast, slow)) << sigma
                                                       << (m == &region ? " region "
                                                           : m          ? " masked "
                                                                        : " ")
                                                       << int(kind) << Level;
                }
            }
        }
    });
}

TEST(SeparableBlurs, SourceMayBeTheTargetItself)
{
    std::mt19937 rng(5);
    for (Kind kind : {Kind::Plain, Kind::HighPass, Kind::Relief, Kind::Tone, Kind::Weighted}) {
        TChannel plane = RandomPlane(37, 29, 3, 4, rng), mask = RandomPlane(37, 29, 3, 4, rng, 30);
        TChannel copy = plane, expected = plane;
        const TRect rect{6, 6, 33, 30};
        // RefBlur reads an untouched copy, so the fast call, whose source is its own target, must
        // give what reading the plane before any write would give. Sigma 1.5, Strength 60 and the
        // tone range 30..220 are passed to each kind, which reads only its own.
        RefBlur(expected, copy, &mask, rect, {kind, 1.5, 60, 30, 220});
        RunFast(plane, plane, &mask, rect, {kind, 1.5, 60, 30, 220});
        EXPECT_TRUE(SamePlane(plane, expected)) << int(kind);
    }
    // Tall enough to split over threads: one thread's rows must not be written while a neighbour
    // still reads them as source.
    TChannel plane = RandomPlane(301, 640, 0, 0, rng);
    TChannel copy = plane, expected = plane;
    const TRect rect{0, 0, 301, 640};
    RefBlur(expected, copy, nullptr, rect, {Kind::Plain, 2.0});
    plane.GaussianBlur(plane, nullptr, 2.0, rect);
    EXPECT_TRUE(SamePlane(plane, expected));
}

// ---- Separable blurs: edge cases ------------------------------------------------------------------

TEST(GaussianBlur, SigmaZeroCopiesThroughTheMaskOverTheWholePlane)
{
    std::mt19937 rng(7);
    const TChannel source = RandomPlane(9, 7, 2, 3, rng), mask = RandomPlane(9, 7, 2, 3, rng, 50);
    TChannel plane = RandomPlane(9, 7, 2, 3, rng), expected = plane;
    expected.CopyMasked(source, &mask);
    // With Sigma 0 the rectangle {2, 3, 4, 4} is ignored: the whole plane is copied through the
    // mask, exactly as CopyMasked does.
    plane.GaussianBlur(source, &mask, 0, {2, 3, 4, 4});
    EXPECT_TRUE(SamePlane(plane, expected));
}

TEST(GaussianBlur, SingleTapSigmaWritesNothing)
{
    std::mt19937 rng(8);
    const TChannel source = RandomPlane(9, 7, 0, 0, rng);
    TChannel plane = RandomPlane(9, 7, 0, 0, rng), before = plane;
    // Sigma 0.1 has a single tap, so even the pixels outside the band are left as they were; no
    // band copy happens in this case.
    plane.GaussianBlur(source, nullptr, 0.1, {2, 2, 5, 5});
    EXPECT_TRUE(SamePlane(plane, before));
}

TEST(GaussianBlur, NarrowBandRenormalisesAndLeavesTheRestEqualToSource)
{
    // One bright column in a band three columns wide: every band pixel uses the band's taps only.
    TChannel source = FlatPlane(20, 9, 10, 100, 50);
    for (int y = 0; y < 9; ++y)
        source.Row(y)[8] = 200;
    TChannel plane = FlatPlane(20, 9, 77, 100, 50);
    // The band's left edge 107 is column 7 of the plane at origin 100, and its right edge 110 ends
    // after column 9.
    plane.GaussianBlur(source, nullptr, 2, {107, 50, 110, 59});
    // Weights 90 (centre), 79 and 55 (one and two away): the band is columns 7..9 of the plane.
    const int edge = int(std::nearbyint((90.0 * 10 + 79.0 * 200 + 55.0 * 10) / (90 + 79 + 55)));
    const int middle = int(std::nearbyint((79.0 * 10 + 90.0 * 200 + 79.0 * 10) / (79 + 90 + 79)));
    for (int y = 0; y < 9; ++y) {
        EXPECT_EQ(plane.Row(y)[7], edge);
        EXPECT_EQ(plane.Row(y)[8], middle);
        EXPECT_EQ(plane.Row(y)[9], edge);
        // Outside the band the plane's 77 is replaced by the source's 10.
        for (int x : {0, 6, 10, 19})
            EXPECT_EQ(plane.Row(y)[x], source.Row(y)[x]) << x;
    }
}

TEST(GaussianBlur, BandOfAPlaneWithAnOriginIsInPlaneCoordinates)
{
    std::mt19937 rng(11);
    const TChannel source = RandomPlane(20, 15, 100, 50, rng);
    TChannel plane = RandomPlane(20, 15, 100, 50, rng), expected = plane;
    // The band is the top-left 10 by 10 of the plane, so the pixel at row 12 and the one at column
    // 14 lie outside it and take the source.
    plane.GaussianBlur(source, nullptr, 1, {100, 50, 110, 60});
    RefBlur(expected, source, nullptr, {100, 50, 110, 60}, {Kind::Plain, 1});
    EXPECT_TRUE(SamePlane(plane, expected));
    EXPECT_EQ(plane.Row(12)[3], source.Row(12)[3]);
    EXPECT_EQ(plane.Row(3)[14], source.Row(3)[14]);
}

TEST(GaussianBlur, MaskedOutPixelKeepsSourceAndLendsTheCentreAsNeighbour)
{
    TChannel source = FlatPlane(9, 1, 100);
    source.Row(0)[4] = 250;
    source.Row(0)[5] = 0;
    TChannel mask = FlatPlane(9, 1, 255);
    mask.Row(0)[4] = 0;
    TChannel plane(9, 1);
    plane.GaussianBlur(source, &mask, 1, {0, 0, 9, 1});
    EXPECT_EQ(plane.Row(0)[4], 250);
    // At column 3 the masked-out 250 counts as 100, so only the 0 two away pulls the value down.
    const int expected =
        int(std::nearbyint((55.0 * 100 * 2 + 90 * 100 + 12 * 0 + 12 * 100 + 1 * 100 + 1 * 100) /
                           (1 + 12 + 55 + 90 + 55 + 12 + 1)));
    // Taps at columns 0..6 weigh 1, 12, 55, 90, 55, 12, 1. Column 4 counts as 100 and column 5 is
    // 0, so 21400 / 226 = 94.7 rounds to 95. With one row, the vertical pass changes nothing.
    EXPECT_EQ(plane.Row(0)[3], expected);
}

TEST(GaussianBlur, TinySigmaSumsDoNotOverflow)
{
    // Sigma 0.17 makes a three-tap kernel with a centre near 3.3e7: sums beyond 32 bits.
    dIntArray kernel;
    int32_t size = 0;
    TChannel::GaussianKernel(kernel, size, 0.17);
    ASSERT_EQ(size, 3);
    ASSERT_GT(int64_t(kernel[1]) * 255 * 3, int64_t(INT32_MAX));
    const TChannel source = FlatPlane(7, 7, 255);
    TChannel plane(7, 7);
    // A flat 255 must stay 255, which needs the sums of products to stay exact beyond 32 bits.
    plane.GaussianBlur(source, nullptr, 0.17, {0, 0, 7, 7});
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(plane.Row(y)[x], 255);
}

TEST(HighPass, FlatPlaneGivesMidGreyAndReliefItsEdgeBand)
{
    const TChannel source = FlatPlane(12, 10, 100);
    const TChannel mask = FlatPlane(12, 10, 255);
    TChannel high(12, 10), relief(12, 10);
    high.HighPass(source, &mask, 1.5, {0, 0, 12, 10});
    relief.HighPassRelief(source, &mask, 1.5, {0, 0, 12, 10});
    // HighPass gives 128 everywhere. Relief gives 127 inside its three-pixel border, here x 3..8
    // and y 3..6, and 128 on the border, where the quarter difference is 0.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            EXPECT_EQ(high.Row(y)[x], 128);
            const bool interior = x >= 3 && x <= 8 && y >= 3 && y <= 6;
            EXPECT_EQ(relief.Row(y)[x], interior ? 127 : 128) << x << "," << y;
        }
}

TEST(HighPass, AbsentMaskPassesEverywhere)
{
    std::mt19937 rng(3);
    const TChannel source = RandomPlane(15, 11, 0, 0, rng), all = FlatPlane(15, 11, 1);
    TChannel a(15, 11), b(15, 11);
    // Any nonzero mask value passes fully, so a mask of all 1s acts like no mask.
    a.HighPass(source, nullptr, 1, {0, 0, 15, 11});
    b.HighPass(source, &all, 1, {0, 0, 15, 11});
    EXPECT_TRUE(SamePlane(a, b));
}

TEST(WeightedBlur, StrengthHundredIsThePlainGaussian)
{
    std::mt19937 rng(4);
    const TChannel source = RandomPlane(23, 17, 1, 2, rng), mask = RandomPlane(23, 17, 1, 2, rng, 30);
    TChannel a(23, 17), b(23, 17);
    a.SetOrigin(1, 2);
    b.SetOrigin(1, 2);
    // Strength 100 makes every tap weigh 255 times its kernel weight, and the common factor
    // cancels in the division, rounding included. Both targets take the origin (1, 2) of the
    // source and mask.
    a.WeightedBlur(source, &mask, 1.4, 100, {1, 2, 24, 19});
    b.GaussianBlur(source, &mask, 1.4, {1, 2, 24, 19});
    EXPECT_TRUE(SamePlane(a, b));
}

TEST(WeightedBlur, NoWeightLeavesThePixelInsteadOfDividingByZero)
{
    // Strength 0 weighs a value by itself: a black window has no weight at all. A negative
    // strength would give dark taps negative weight; they count as none.
    struct Row {
        int strength;
        Byte dark;
    };
    for (const Row r : {Row{0, 0}, Row{-100, 90}, Row{-100000, 200}}) {
        TChannel source = FlatPlane(11, 11, r.dark);
        source.Row(5)[5] = 255;
        TChannel plane = FlatPlane(11, 11, 33);
        plane.WeightedBlur(source, nullptr, 1, r.strength, {0, 0, 11, 11});
        // The corner's taps are all dark and weigh 0, so both passes fall back and the pixel keeps
        // the dark value.
        EXPECT_EQ(plane.Row(0)[0], r.dark) << r.strength;
        // wt[255] is 255 for each strength here; for the clamped -10000 it is 101 * 255 - 25500.
        // The bright pixel, its own only weighted tap, therefore stays 255.
        EXPECT_EQ(plane.Row(5)[5], 255) << r.strength;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 11; ++x)
                EXPECT_GE(plane.Row(y)[x], r.dark) << r.strength;
    }
}

TEST(ToneWeightedBlur, TonesOutsideTheRangeDoNotBleedIn)
{
    // Left half 30 (inside [20, 100]), right half 255 (outside; weight 0 when High < 255).
    TChannel source = FlatPlane(16, 5, 30);
    for (int y = 0; y < 5; ++y)
        for (int x = 8; x < 16; ++x)
            source.Row(y)[x] = 255;
    TChannel plane(16, 5);
    // Low is 20 and High is 100. The left pixels' value 30 lies in range, so their taps weigh
    // tone[v], and tone[255] is 0 because High is below 255. The right pixels' 255 lies out of
    // range, so they take plain weights and blend with the 30s.
    plane.ToneWeightedBlur(source, nullptr, 1, 20, 100, {0, 0, 16, 5});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(plane.Row(y)[x], 30) << x;
    EXPECT_GT(plane.Row(2)[8], 30); // the bright side takes plain weights and is softened
    EXPECT_LT(plane.Row(2)[8], 255);
}

// ---- In-place edge blur -----------------------------------------------------------------------------

TEST(GaussianBlurInPlace, FlatPlanesStayAndEdgesSoftenNearby)
{
    // A flat 0 or 255 plane has no active pair anywhere, so nothing is blurred.
    for (Byte v : {Byte(0), Byte(255)}) {
        TChannel plane = FlatPlane(30, 20, v), before = plane;
        plane.GaussianBlurInPlace({0, 0, 30, 20}, 2);
        EXPECT_TRUE(SamePlane(plane, before));
    }
    TChannel plane = FlatPlane(40, 12, 0);
    for (int y = 0; y < 12; ++y)
        for (int x = 20; x < 40; ++x)
            plane.Row(y)[x] = 255;
    const TChannel before = plane;
    // The only active pair in each row is at column 20, which opens a run over columns 17..23.
    // Farther pixels are copied, and column 23's taps are all 255 anyway.
    plane.GaussianBlurInPlace({0, 0, 40, 12}, 1); // half = 3
    for (int y = 1; y < 12; ++y)
        for (int x = 1; x < 40; ++x) {
            const bool near = x >= 20 - 3 && x < 20 + 3;
            if (!near) {
                EXPECT_EQ(plane.Row(y)[x], before.Row(y)[x]) << x << "," << y;
            }
        }
    EXPECT_GT(plane.Row(6)[19], 0);
    EXPECT_LT(plane.Row(6)[20], 255);
}

TEST(GaussianBlurInPlace, MatchesTheLiteralScan)
{
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> size(2, 90), kind(0, 9), pos(-5, 95);
    ForEachVectorLevel([&](const std::string& Level) {
        for (int trial = 0; trial < 60; ++trial) {
            const int w = size(rng), h = size(rng);
            TChannel plane = TChannel::CreateWithOrigin(w, h, 3, -2);
            // Mostly 0 and 255 blobs with a few soft values, as alpha planes are; every other trial
            // has blobs wider than the eight pixels that flat stretches are passed over by.
            const int bw = trial % 2 ? 7 : 29, bh = trial % 2 ? 5 : 13;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int k = kind(rng);
                    plane.Row(y)[x] = ((x / bw + y / bh) % 2) ? 255 : 0;
                    if (k == 0)
                        plane.Row(y)[x] = Byte(rng() % 256);
                }
            TChannel expected = plane;
            int a = pos(rng), b = pos(rng), c = pos(rng), d = pos(rng);
            // The rectangle may be empty or reach past the plane on any side.
            const TRect rect{3 + std::min(a, b), -2 + std::min(c, d), 3 + std::max(a, b),
                             -2 + std::max(c, d)};
            // Sigma runs from 0.4, a three-tap kernel, up to 4.0 in steps of 0.6.
            const double sigma = 0.4 + (trial % 7) * 0.6;
            plane.GaussianBlurInPlace(rect, sigma);
            RefInPlace(expected, rect, sigma);
            ASSERT_TRUE(SamePlane(plane, expected)) << Level << " trial " << trial;
        }
    });
}

// ---- Levels ------------------------------------------------------------------------------------------

TEST(ApplyLevels, IdentityAndEmptyRangeWriteNothing)
{
    std::mt19937 rng(30);
    const TChannel source = RandomPlane(8, 8, 0, 0, rng);
    // Input 0..255 onto output 0..255 with gamma 1 is the identity, and the input range 40..40
    // holds a single value; both leave the plane untouched, whatever the source.
    for (auto [inLow, inHigh] : {std::pair{0, 255}, std::pair{40, 40}}) {
        TChannel plane = RandomPlane(8, 8, 0, 0, rng), before = plane;
        plane.ApplyLevels(source, Byte(inLow), Byte(inHigh), 0, 255, 1, nullptr);
        EXPECT_TRUE(SamePlane(plane, before)) << inLow << ".." << inHigh;
    }
}

TEST(ApplyLevels, TableUnderMaskBlendsWithSource)
{
    // Output range 255..255 maps every value to 255; the mask then blends with the source.
    TChannel source = FlatPlane(4, 1, 0), mask(4, 1), plane = FlatPlane(4, 1, 9);
    const Byte masks[] = {255, 128, 1, 0};
    for (int x = 0; x < 4; ++x)
        mask.Row(0)[x] = masks[x];
    plane.ApplyLevels(source, 0, 255, 255, 255, 1, &mask);
    EXPECT_EQ(plane.Row(0)[0], 254); // full mask still gives 255/256 of the table value
    // Mask 128 gives (255 * 128) >> 8 = 127 and mask 1 gives 255 >> 8 = 0, with the source's 0
    // adding nothing.
    EXPECT_EQ(plane.Row(0)[1], 127);
    EXPECT_EQ(plane.Row(0)[2], 0);
    EXPECT_EQ(plane.Row(0)[3], 9); // mask 0 leaves the pixel
}

TEST(ApplyLevels, MatchesTheTableFormulaWithGammaAndRect)
{
    std::mt19937 rng(31);
    // Wide enough for the 64-byte table lookups and their tail.
    const TChannel source = RandomPlane(203, 13, -4, 6, rng), mask = RandomPlane(201, 13, -3, 6, rng, 30);
    struct Row {
        int inLow, inHigh, outLow, outHigh;
        double gamma;
    };
    // At every vector level: the widest looks the table up by byte permutes.
    ForEachVectorLevel([&](const std::string& Level) {
        SCOPED_TRACE(Level);
        for (const Row r : {Row{20, 230, 10, 240, 0.6}, Row{0, 128, 0, 255, 2.2}, Row{50, 200, 255, 0, 1},
                            Row{10, 245, 0, 255, -1.5}}) {
            for (const TChannel* m : {(const TChannel*)nullptr, &mask}) {
                TChannel plane = RandomPlane(203, 13, -4, 6, rng), expected = plane;
                const TRect rect{-6, 7, 190, 30};
                // The rectangle starts two columns left of the plane and ends below it, and the
                // reference loop relies on SetPixel ignoring those positions. When masked, the
                // mask starts at column -3, so column -4 reads 0 and is left alone.
                plane.ApplyLevelsRect(source, r.inLow, r.inHigh, r.outLow, r.outHigh, r.gamma, m, rect);
                for (int x = rect.Left; x < rect.Right; ++x)
                    for (int y = rect.Top; y < rect.Bottom; ++y) {
                        const int s = source.GetPixel(x, y);
                        // Below InLow the output is OutLow, below InHigh it follows the power
                        // curve, and otherwise it is OutHigh. The row 50, 200, 255, 0 runs the
                        // output downwards. With gamma -1.5, pow(0, -1.5) is infinite at s =
                        // InLow, and the clamp turns it into 255.
                        long double v = s < r.inLow ? r.outLow
                                        : s < r.inHigh
                                            ? std::pow((long double)(s - r.inLow) / (r.inHigh - r.inLow),
                                                       (long double)r.gamma) *
                                                      (r.outHigh - r.outLow) +
                                                  r.outLow
                                            : r.outHigh;
                        const int l = (int)std::nearbyint(std::clamp(v, 0.0L, 255.0L));
                        const int mv = m ? m->GetPixel(x, y) : -1;
                        if (mv == 0)
                            continue;
                        // A partial mask mixes the table value with the source, not with the
                        // plane's old value.
                        expected.SetPixel(x, y, Byte(mv < 0 ? l : (l * mv + s * (256 - mv)) >> 8));
                    }
                EXPECT_TRUE(SamePlane(plane, expected)) << r.inLow << " " << r.gamma << (m ? " masked" : "");
            }
        }
    });
}

// ---- Detail, mask blend --------------------------------------------------------------------------

TEST(DetailToneCurve, KeepsDarkDetailAndCompressesBright)
{
    // Identity up to 133, then a slow rise to 143 over 204..220, and a small fall to 140 at 255.
    const std::vector<std::pair<int, int>> rows = {{0, 0},     {133, 133}, {134, 133}, {136, 134}, {139, 135},
                                                   {143, 136}, {148, 137}, {155, 138}, {164, 139}, {175, 140},
                                                   {188, 141}, {203, 142}, {204, 143}, {220, 143}, {221, 142},
                                                   {235, 142}, {248, 141}, {249, 140}, {255, 140}};
    for (auto [index, value] : rows)
        EXPECT_EQ(DetailToneCurve[size_t(index)], value) << index;
}

TEST(ApplyDetail, UndoesTheHighPassOnTheBlurredPlane)
{
    // Even differences survive the halving exactly: detail 128 + d/2 on top of the blur gives the source.
    TChannel source = FlatPlane(6, 1, 100), blur = FlatPlane(6, 1, 100), detail(6, 1), out(6, 1);
    const int diffs[] = {0, 20, -40, 100, -100, 2};
    for (int x = 0; x < 6; ++x) {
        source.Row(0)[x] = Byte(100 + diffs[x]);
        detail.Row(0)[x] = Byte(128 + diffs[x] / 2);
    }
    const TChannel mask = FlatPlane(6, 1, 255);
    // Boost 0 makes the lift 2 * (detail - 128), so each pixel recombines to blur + diff = source;
    // for example, detail 138 lifts the blur 100 by 20 to 120.
    out.ApplyDetail(detail, blur, source, &mask, 1, 0, {0, 0, 6, 1}, false);
    // Opacity 1 clamps to 255/256 of the recombined value.
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(out.Row(0)[x], (100 * 1 + source.Row(0)[x] * 255) >> 8) << x;
}

TEST(ApplyDetail, MaskAndToneCurveSelectTheSources)
{
    TChannel detail = FlatPlane(3, 1, 200), smooth = FlatPlane(3, 1, 50), base = FlatPlane(3, 1, 180),
             mask(3, 1), out(3, 1);
    mask.Row(0)[0] = 0;
    mask.Row(0)[1] = 255;
    mask.Row(0)[2] = 64;
    out.ApplyDetail(detail, smooth, base, &mask, 0.5, 0.5, {0, 0, 3, 1}, true);
    // Boost 0.5 scales the lift by 1.5 * 2, and the tone curve replaces the detail value before
    // 128 is taken off. Opacity 0.5 becomes 128, mixing the smooth and lifted values half and
    // half.
    const int v = std::clamp(50 + (int)std::nearbyint(1.5 * 2 * (DetailToneCurve[200] - 128)), 0, 255);
    const int f = (50 * 128 + v * 128) >> 8;
    // Mask 0 keeps the base, 255 takes the result whole, and 64 mixes a quarter of the result with
    // three quarters of the base.
    EXPECT_EQ(out.Row(0)[0], 180);
    EXPECT_EQ(out.Row(0)[1], f);
    EXPECT_EQ(out.Row(0)[2], (180 * 192 + f * 64) >> 8);
}

TEST(ApplyDetail, WideRowsMatchTheLiteralFormAtEveryVectorLevel)
{
    // Rows of 150 pixels reach the 64-pixel steps and their tails; a mask of 0, 255 and partial values;
    // boosts whose lifts pass +-255 saturate. The target is also the smooth plane and the base.
    std::mt19937 rng(27);
    const TChannel detail = RandomPlane(150, 7, 0, 0, rng), smooth = RandomPlane(150, 7, 0, 0, rng);
    const TChannel base = RandomPlane(150, 7, 0, 0, rng), partial = RandomPlane(150, 7, 0, 0, rng);
    TChannel mask = partial;
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 150; ++x)
            mask.Row(y)[x] = x % 5 == 0 ? 0 : x % 5 == 1 ? 255 : partial.Row(y)[x];
    const struct {
        double Opacity, Boost;
        bool Curve, Masked;
    } cases[] = {{1, 0, false, true}, {0.5, 0.35, true, true}, {0.8, 3, false, false}, {0, 1, true, true}};
    for (const auto& c : cases) {
        // Opacity in 256ths, capped at 255: 1 gives 255, 0.5 gives 128, 0.8 gives Round(204.8) =
        // 205 and 0 gives 0.
        const int o = int(std::nearbyint(std::clamp(c.Opacity * 256, 0.0, 255.0)));
        TChannel expected = base;
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 150; ++x) {
                const int mv = c.Masked ? mask.Row(y)[x] : 255, s = smooth.Row(y)[x], b = base.Row(y)[x];
                const int d = c.Curve ? DetailToneCurve[detail.Row(y)[x]] : detail.Row(y)[x];
                // Boost 3 scales by 8, so detail 255 would lift by 1016. The lift stops at +-1000,
                // and the sum then stops at 0..255.
                const long double lift =
                    std::clamp(((long double)c.Boost + 1) * 2 * (d - 128), -1000.0L, 1000.0L);
                const int v = std::clamp(s + int(std::nearbyint(lift)), 0, 255);
                const int f = (s * (256 - o) + v * o) >> 8;
                expected.Row(y)[x] = Byte(mv == 0 ? b : mv == 255 ? f : (b * (256 - mv) + f * mv) >> 8);
            }
        ForEachVectorLevel([&](const std::string& Level) {
            TChannel out = smooth;
            out.ApplyDetail(detail, out, out, c.Masked ? &mask : nullptr, c.Opacity, c.Boost, {0, 0, 150, 7},
                            c.Curve);
            if (c.Masked) {
                // In place, the base is the smooth plane too.
                for (int32_t y = 0; y < 7; ++y)
                    for (int32_t x = 0; x < 150; ++x) {
                        const int mv = mask.Row(y)[x], s = smooth.Row(y)[x];
                        // A partial mask blends over the smooth plane here, not over base. Only
                        // positions with mask 0, which keep the smooth value, and mask 255 are
                        // compared.
                        if (mv != 0 && mv != 255)
                            continue;
                        EXPECT_EQ(out.Row(y)[x], mv == 0 ? s : expected.Row(y)[x]) << Level << " " << x;
                    }
                // A call with separate planes then checks every position.
                TChannel apart = base;
                apart.ApplyDetail(detail, smooth, base, &mask, c.Opacity, c.Boost, {0, 0, 150, 7}, c.Curve);
                EXPECT_TRUE(SamePlane(apart, expected)) << Level << " opacity " << c.Opacity;
            } else {
                EXPECT_TRUE(SamePlane(out, expected)) << Level << " opacity " << c.Opacity;
            }
        });
    }
}

// The retouch's recombination in 256ths of a level, in the literal form: the size of each lift rounded
// by the position's threshold, its sign kept, the sum clamped, then the mask's blend over the base.
TChannel LiteralFineDetail(const TChannel& Detail, const TChannel& Smooth, const TChannel& Base,
                           const TChannel* Mask, const std::array<int32_t, 256>& Lift, const TRect& Rect)
{
    TChannel out = Base;
    for (int32_t y = Rect.Top; y < Rect.Bottom; ++y)
        for (int32_t x = Rect.Left; x < Rect.Right; ++x) {
            // An absent mask reads as 255. The caller clips the rectangle to the planes' bounds
            // before these direct row reads.
            const int32_t mv = Mask ? Mask->RowAt(y, x)[0] : 255, b = Base.RowAt(y, x)[0];
            const int32_t l = std::clamp(Lift[Detail.RowAt(y, x)[0]], -255 * 256, 255 * 256);
            // The lift's size is rounded up to the next whole level where the position's threshold
            // makes up the rest. A lift of 358, one level and 102/256, becomes 2 levels where the
            // threshold is at least 154 and 1 level elsewhere. Taking the sign after rounding
            // makes -358 the mirror of 358.
            const int32_t size = (std::abs(l) + TChannel::FineDetailThreshold(x, y)) >> 8;
            const int32_t v = std::clamp(Smooth.RowAt(y, x)[0] + (l < 0 ? -size : size), 0, 255);
            out.RowAt(y, x)[0] = Byte(mv == 0 ? b : mv == 255 ? v : (b * (256 - mv) + v * mv) >> 8);
        }
    return out;
}

TEST(ApplyFineDetail, MatchesTheLiteralFormAtEveryVectorLevelAndPosition)
{
    // Rows of 150 pixels reach the 64-pixel steps and their tails; planes placed off the origin and
    // rectangles that start at any column give the threshold's every phase. The lifts hold fractions
    // of both signs, whole levels and values past +-255 levels that saturate.
    std::mt19937 rng(41);
    std::array<int32_t, 256> lift{};
    std::uniform_int_distribution<int32_t> any(-300 * 256, 300 * 256), small(-4 * 256, 4 * 256);
    for (size_t d = 0; d < 256; ++d)
        lift[d] = d % 7 == 0 ? any(rng) : d % 5 == 0 ? int32_t(d - 128) * 256 : small(rng);
    const TChannel detail = RandomPlane(150, 9, 13, 6, rng), smooth = RandomPlane(150, 9, 13, 6, rng);
    const TChannel base = RandomPlane(150, 9, 13, 6, rng), partial = RandomPlane(150, 9, 13, 6, rng);
    TChannel mask = partial;
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 150; ++x)
            mask.Row(y)[x] = x % 5 == 0 ? 0 : x % 5 == 1 ? 255 : partial.Row(y)[x];
    // The rectangles equal the planes' bounds, start five columns and one row inside them, and
    // reach far past all their edges. ApplyFineDetail gets each rectangle unclipped, while the
    // reference gets it clipped to base.
    for (const TRect rect : {TRect{13, 6, 163, 15}, TRect{18, 7, 160, 14}, TRect{0, 0, 300, 40}})
        for (const bool masked : {true, false}) {
            const TRect clipped = IntersectRect(rect, base.Bounds());
            const TChannel expected =
                LiteralFineDetail(detail, smooth, base, masked ? &mask : nullptr, lift, clipped);
            ForEachVectorLevel([&](const std::string& Level) {
                TChannel out = base;
                out.ApplyFineDetail(detail, smooth, base, masked ? &mask : nullptr, lift, rect);
                EXPECT_TRUE(SamePlane(out, expected))
                    << Level << " from " << rect.Left << " masked " << masked;
            });
        }
}

TEST(ApplyFineDetail, FractionsOfALevelAddUpOverAnAreaWithoutSpeckle)
{
    // A flat detail whose lift is a fraction of a level: over any 64 x 64 window the rounded steps add up
    // to the lift exactly, each pixel is within a level of it, and neighbours are mostly rounded alike
    // (a dither from pixel to pixel would part every second pair). Whole lifts stay exact.
    for (const int32_t lift : {358, -691, 128, 512, -256, 0}) {
        std::array<int32_t, 256> table{};
        table.fill(lift);
        const TChannel detail = FlatPlane(64, 64, 140, 37, 11), smooth = FlatPlane(64, 64, 100, 37, 11);
        TChannel out = TChannel::CreateWithOrigin(64, 64, 37, 11);
        // The table holds one lift, so every pixel of the 64 by 64 window gets the same lift
        // whatever its detail value.
        out.ApplyFineDetail(detail, smooth, smooth, nullptr, table, out.Bounds());
        int32_t sum = 0, parted = 0;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                const int32_t step = out.Row(y)[x] - 100;
                sum += step;
                // Each step is one of the two whole levels around the lift: -691 is -2.7 levels,
                // so -2 or -3.
                EXPECT_LT(std::abs(step * 256 - lift), 256) << lift;
                parted += x > 0 && out.Row(y)[x] != out.Row(y)[x - 1];
                parted += y > 0 && out.Row(y)[x] != out.Row(y - 1)[x];
            }
        // For 358 this means 358 * 4096 / 256 = 5728 exactly, so the rounded steps over the window
        // must total that.
        EXPECT_EQ(sum * 256, lift * 64 * 64) << lift;
        // Fewer than a tenth of the 8064 neighbour pairs may differ, that is at most 806.
        EXPECT_LT(parted, 2 * 64 * 63 / 10) << lift;
        // 512, -256 and 0 are whole levels; 128, a half level, is not.
        if (lift % 256 == 0) {
            EXPECT_EQ(parted, 0) << lift;
        }
    }
}

TEST(BlendByMask, ChoosesAAtFullBAtNoneAndMixesBetween)
{
    TChannel a = FlatPlane(4, 1, 200), b = FlatPlane(4, 1, 40), mask(4, 1), out = FlatPlane(4, 1, 7);
    const Byte m[] = {0, 255, 100, 1};
    for (int x = 0; x < 4; ++x)
        mask.Row(0)[x] = m[x];
    out.BlendByMask(a, b, &mask, {0, 0, 4, 1});
    // Mask 0 gives b and 255 gives a whole, unlike ApplyLevels, where a full mask keeps 255/256.
    EXPECT_EQ(out.Row(0)[0], 40);
    EXPECT_EQ(out.Row(0)[1], 200);
    // In between the result is (m * a + (256 - m) * b) >> 8: mask 100 gives 26240 / 256 = 102.5,
    // so 102, and mask 1 gives 10400 / 256, so 40.
    EXPECT_EQ(out.Row(0)[2], (100 * 200 + 156 * 40) >> 8);
    EXPECT_EQ(out.Row(0)[3], (200 + 255 * 40) >> 8);
}

// ---- Tone-range blends ------------------------------------------------------------------------------

namespace
{

// The trapezoid as seen through ToneRangeBlendPlain with Corrected 255 and Uncorrected 0:
// each output is (w * 255) >> 8, so w is recovered from it for the tested points.
int PlainWeightProbe(int Tone, int T1, int T2, int T3, int T4)
{
    TChannel corrected = FlatPlane(1, 1, 255), uncorrected = FlatPlane(1, 1, 0),
             tone = FlatPlane(1, 1, Byte(Tone)), out(1, 1);
    out.ToneRangeBlendPlain(corrected, uncorrected, tone, nullptr, T1, T2, T3, T4, {0, 0, 1, 1});
    return out.Row(0)[0];
}

} // namespace

TEST(ToneRangeBlend, TrapezoidWeights)
{
    struct Row {
        int t1, t2, t3, t4, tone, weight;
    };
    // Weight is 1 at and below T1 and at and above T4. It ramps as Round((tone - T1) * 256 / (T2 -
    // T1)) up to T2, is 256 across T2..T3, and ramps down to T4. Tone 75 between 50 and 100 gives
    // 128. With T1 = -50 and T2 = 300, tone 0 gives Round(50 * 256 / 350) = 37 and tone 255 gives
    // 223. The probe shows weight 1 as 0 and 256 as 255.
    const std::vector<Row> rows = {
        {50, 100, 150, 200, 50, 1},    {50, 100, 150, 200, 75, 128},
        {50, 100, 150, 200, 100, 256}, {50, 100, 150, 200, 150, 256},
        {50, 100, 150, 200, 175, 128}, {50, 100, 150, 200, 200, 1},
        {50, 100, 150, 200, 0, 1},     {50, 100, 150, 200, 255, 1},
        {0, 0, 255, 255, 0, 256},      {0, 0, 255, 255, 255, 256},
        {0, 0, 255, 255, 128, 256},    {80, 60, 40, 20, 80, 1},        // reordered: T3 = T4 ends at 1
        {-50, 300, 400, 500, 0, 37},   {-50, 300, 400, 500, 255, 223}, // thresholds beyond the table
    };
    for (const Row& r : rows)
        EXPECT_EQ(PlainWeightProbe(r.tone, r.t1, r.t2, r.t3, r.t4), (r.weight * 255) >> 8)
            << r.t1 << "," << r.t2 << "," << r.t3 << "," << r.t4 << " at " << r.tone;
}

TEST(ToneRangeBlend, OverlayBlendAndDualOutputUnderMask)
{
    std::mt19937 rng(40);
    const int w = 13, h = 9;
    const TChannel overlay = RandomPlane(w, h, 2, 2, rng), image = RandomPlane(w, h, 2, 2, rng),
                   base = RandomPlane(w, h, 2, 2, rng), tone = RandomPlane(w, h, 2, 2, rng),
                   mask = RandomPlane(w, h, 2, 2, rng, 40);
    std::array<int, 256> W{};
    // The same trapezoid for the thresholds 30, 90, 160 and 220.
    for (int i = 0; i < 256; ++i)
        W[i] = i <= 30    ? 1
               : i < 90   ? (int)std::nearbyint((i - 30) * 256.0 / 60)
               : i <= 160 ? 256
               : i < 220  ? (int)std::nearbyint((220 - i) * 256.0 / 60)
                          : 1;
    for (const TChannel* m : {(const TChannel*)nullptr, &mask}) {
        TChannel out = RandomPlane(w, h, 2, 2, rng), dual = out, plain = out,
                 overlayOut = FlatPlane(w, h, 3, 2, 2);
        const TChannel before = out, overlayBefore = overlayOut;
        // The rectangle covers plane columns 1..11 and rows 0..7 of the 13 by 9 plane at origin
        // (2, 2). Everything else, and every pixel where the mask reads 0, must stay, in the
        // overlay output too.
        const TRect rect{3, 1, 14, 10};
        out.ToneRangeBlend(overlay, image, base, tone, m, 30, 90, 160, 220, rect);
        dual.ToneRangeBlendDual(overlay, image, base, tone, overlayOut, m, 30, 90, 160, 220, rect);
        plain.ToneRangeBlendPlain(image, base, tone, m, 30, 90, 160, 220, rect);
        // The dual form's main output must equal ToneRangeBlend's, and its extra plane receives
        // the overlay value hv itself.
        EXPECT_TRUE(SamePlane(out, dual));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inRect = x + 2 >= 3 && x + 2 < 14 && y + 2 < 10;
                const int mv = m ? m->Row(y)[x] : 255;
                const int i = image.Row(y)[x], o = overlay.Row(y)[x], b = base.Row(y)[x];
                // An image value of 128 or above screens with the overlay, and a lower one
                // multiplies with it, each doubled by the shift of 7. That result, weighted by the
                // tone, mixes over base, while the plain form mixes the image itself.
                const int hv = i >= 128 ? 255 - (((255 - i) * (255 - o)) >> 7) : (i * o) >> 7;
                const int wt = W[tone.Row(y)[x]];
                const int r = ((256 - wt) * b + hv * wt) >> 8;
                const int v = (wt * i + (256 - wt) * b) >> 8;
                if (!inRect || mv == 0) {
                    EXPECT_EQ(out.Row(y)[x], before.Row(y)[x]);
                    EXPECT_EQ(plain.Row(y)[x], before.Row(y)[x]);
                    EXPECT_EQ(overlayOut.Row(y)[x], overlayBefore.Row(y)[x]);
                    continue;
                }
                // A partial mask mixes the result with base, not with the plane's old value.
                EXPECT_EQ(out.Row(y)[x], !m || mv == 255 ? r : ((256 - mv) * b + r * mv) >> 8)
                    << x << "," << y;
                EXPECT_EQ(plain.Row(y)[x], !m || mv == 255 ? v : ((256 - mv) * b + mv * v) >> 8)
                    << x << "," << y;
                EXPECT_EQ(overlayOut.Row(y)[x], hv);
            }
    }
}

// ---- Ellipse --------------------------------------------------------------------------------------

TEST(FillEllipse, ShapeAndClipping)
{
    TChannel plane = TChannel::CreateWithOrigin(11, 9, 10, 20);
    // The centre (15, 24) is buffer position (5, 4) of the plane at origin (10, 20), with radii 3
    // across and 2 down; rows 2 away have half-width 0, a single pixel.
    plane.FillEllipse(15, 24, 3, 2, 9);
    // Half-widths: row 0 Round(3) = 3, row 1 Round(sqrt(3/4) * 3) = 3, row 2 0.
    const int halfWidth[] = {0, 3, 3, 3, 0};
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 11; ++x) {
            const int dy = y - 4;
            const bool in = std::abs(dy) <= 2 && std::abs(x - 5) <= halfWidth[dy + 2];
            EXPECT_EQ(plane.Row(y)[x], in ? 9 : 0) << x << "," << y;
        }
}

TEST(FillEllipse, OffThePlaneIsClippedNotSmearedOntoTheEdge)
{
    struct Row {
        int x, y, rx, ry;
    };
    // Entirely left, right, above and below the plane, and a huge radius far away.
    for (const Row r : {Row{-20, 4, 5, 3}, Row{40, 4, 5, 3}, Row{5, -30, 5, 3}, Row{5, 40, 5, 3},
                        Row{-2000000000, 4, 1000000000, 2}}) {
        TChannel plane(11, 9);
        // The last centre lies two billion columns left with a radius of one billion, so even its
        // right end is far off the plane.
        plane.FillEllipse(r.x, r.y, r.rx, r.ry, 200);
        EXPECT_TRUE(SamePlane(plane, TChannel(11, 9))) << r.x << "," << r.y;
    }
    TChannel plane(11, 9);
    plane.FillEllipse(-2, 4, 4, 0, 7); // reaches columns 0..2 only
    for (int x = 0; x < 11; ++x)
        EXPECT_EQ(plane.Row(4)[x], x <= 2 ? 7 : 0) << x;
}

TEST(FillEllipse, ZeroHeightDrawsTheCentreRowOnly)
{
    TChannel plane(11, 9);
    // A vertical radius of 0 fills one row of 2 * 3 + 1 = 7 pixels centred on column 5.
    plane.FillEllipse(5, 4, 3, 0, 5);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 11; ++x)
            EXPECT_EQ(plane.Row(y)[x], (y == 4 && x >= 2 && x <= 8) ? 5 : 0) << x << "," << y;
}

// The three planes' high-pass in one sharing out gives what each plane's own gives, over masks with and
// without, rectangles inside, across and outside the planes, a sigma of 0 and a large one, and a plane
// that is its own source (done one by one), at every vector level.
TEST(HighPassPlanes, GivesWhatEachPlanesOwnHighPassGives)
{
    std::mt19937 rng(48);
    // The planes are 150 wide at origin (2, 1). The cases take rectangles inside, across and
    // beyond them, a Sigma of 0 and one of 9, a rectangle wholly outside at (200, 200), an
    // in-place case and two planes 645 rows tall.
    struct TCase {
        double Sigma;
        TRect Rect;
        bool Masked;
        bool InPlace;
        int32_t Height = 90; // tall planes are shared out in runs of each plane's rows
    };
    const TCase cases[] = {
        {1.6, {2, 1, 150, 90}, true, false},       {3.9, {-10, -5, 300, 300}, true, false},
        {0.4, {20, 10, 60, 50}, false, false},     {0, {0, 0, 150, 90}, true, false},
        {9, {5, 3, 140, 85}, true, false},         {2.2, {200, 200, 300, 300}, true, false},
        {2.2, {0, 0, 150, 90}, true, true},        {2.2, {3, 1, 150, 641}, true, false, 645},
        {6, {0, -4, 150, 700}, false, false, 645},
    };
    ForEachVectorLevel([&](const std::string& Level) {
        for (const TCase& c : cases) {
            const int32_t h = c.Height;
            const TChannel mask = RandomPlane(150, h, 2, 1, rng, 40);
            std::array<TChannel, 3> sources{RandomPlane(150, h, 2, 1, rng), RandomPlane(150, h, 2, 1, rng),
                                            RandomPlane(150, h, 2, 1, rng)};
            std::array<TChannel, 3> one{RandomPlane(150, h, 2, 1, rng), RandomPlane(150, h, 2, 1, rng),
                                        RandomPlane(150, h, 2, 1, rng)};
            // In the in-place case both sets start as copies of the sources and each plane is its
            // own source; otherwise both start from the same random planes.
            std::array<TChannel, 3> together = c.InPlace ? sources : one;
            if (c.InPlace)
                one = sources;
            const TChannel* m = c.Masked ? &mask : nullptr;
            // The reference runs each plane's own HighPass, one plane at a time.
            for (size_t p = 0; p < 3; ++p)
                one[p].HighPass(c.InPlace ? one[p] : sources[p], m, c.Sigma, c.Rect);
            TChannel::HighPassPlanes(
                {&together[0], &together[1], &together[2]},
                c.InPlace ? std::array<const TChannel*, 3>{&together[0], &together[1], &together[2]}
                          : std::array<const TChannel*, 3>{&sources[0], &sources[1], &sources[2]},
                m, c.Sigma, c.Rect);
            for (size_t p = 0; p < 3; ++p)
                EXPECT_TRUE(SamePlane(together[p], one[p]))
                    << Level << " sigma " << c.Sigma << " plane " << p;
        }
    });
}
