// Layer adjustments: unsharp masking (reduced-scale sizes, threshold, the fast per-pixel step against a
// literal one), the cached forms against the plain ones, shadow/highlight, automatic levels and
// colorizing (table form against a literal per-pixel loop), all through partial selections.
#include "image/kivElement.h"
#include "image/kivSelect.h"
#include "support/fixtures.h"
#include "support/vector_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>

using fixtures::Copy;
using fixtures::GreyLayer;
using fixtures::RandomLayer;
using fixtures::SameLayer;

namespace
{

// A ramp from dark to bright with noise, like a lit face: every tone range is present.
void FillRamp(TChannel& Plane, int32_t Offset, std::mt19937& Rng)
{
    // Noise of up to ±25 on top of the ramp means neighbouring pixels differ, so the blur and tone
    // passes see local contrast as well as the slow gradient.
    std::uniform_int_distribution<int> noise(-25, 25);
    for (int32_t y = 0; y < Plane.FHeight; ++y)
        for (int32_t x = 0; x < Plane.FWidth; ++x) {
            // The ramp runs from 10 at the top-left corner to 245 at the bottom-right, where x + y
            // reaches W + H - 2. For 45 x 33 the divisor is 76, so (19, 19) gives 10 + 235 * 38 /
            // 76 = 127. std::max keeps the divisor at 1 for a 1 x 1 plane.
            const int base = 10 + 235 * (x + y) / std::max(1, Plane.FWidth + Plane.FHeight - 2);
            // The offset and noise can push past the byte range: 245 + 12 + 25 = 282 for red,
            // which the clamp cuts to 255.
            Plane.Row(y)[x] = Byte(std::clamp(base + Offset + noise(Rng), 0, 255));
        }
}

// The per-channel offsets (+12 red, 0 green, -15 blue) keep the ramp from being grey. The three
// planes share one generator, so each draws different noise.
TKIVLayer RampLayer(int32_t W, int32_t H, int32_t Left, int32_t Top, std::mt19937& Rng)
{
    TKIVLayer layer = TKIVLayer::CreateWithOrigin(W, H, Left, Top);
    FillRamp(*layer.FRed, 12, Rng);
    FillRamp(*layer.FGreen, 0, Rng);
    FillRamp(*layer.FBlue, -15, Rng);
    return layer;
}

// Patches of coverage 0, 255 and partial values.
TKIVSelect PatchySelection(const TRect& R, bool Active, std::mt19937& Rng)
{
    // The plane is sized and placed exactly on R, so coverage is addressed in the same image
    // coordinates as the layer it is later attached to.
    TKIVSelect sel = TKIVSelect::CreateWithOrigin(R.Width(), R.Height(), R.Left, R.Top, false);
    std::uniform_int_distribution<int> partial(1, 254);
    TChannel& c = *sel.FCoverage;
    for (int32_t y = 0; y < c.FHeight; ++y)
        for (int32_t x = 0; x < c.FWidth; ++x) {
            // For every row the value depends only on x / 5. Columns 0..4 get 0, 5..9 get 255,
            // 10..14 a random partial value, and the cycle then repeats.
            const int k = ((x / 5) * 7 + (y / 4) * 3) % 3;
            c.Row(y)[x] = Byte(k == 0 ? 0 : k == 1 ? 255 : partial(Rng));
        }
    // Active is set after filling, so an inactive selection still carries patchy coverage.
    // CoverageAt then treats it as covering everything, which is what the inactive cases test.
    sel.FActive = Active;
    return sel;
}

// Right and Bottom are exclusive, one past the last pixel.
TRect Bounds(const TKIVLayer& L)
{
    return {L.FLeft, L.FTop, L.FLeft + L.FWidth, L.FTop + L.FHeight};
}

// Coverage at image (X, Y) as the adjustments read it; nullopt when all of the image counts.
std::optional<int32_t> CoverageAt(const TKIVLayer& L, int32_t X, int32_t Y)
{
    // No selection and an inactive one give the same answer: the full effect everywhere.
    if (!L.FSelection || !L.FSelection->FActive)
        return std::nullopt;
    return L.FSelection->FCoverage->GetPixel(X, Y);
}

// ---- Literal references -------------------------------------------------------------------------

// The unsharp mask's per-pixel rule, pixel by pixel, columns outer, in extended precision.
void SharpenLiterally(TKIVLayer& Self, const TKIVLayer& Blurred, int32_t Threshold, double Amount,
                      const TRect& Rect)
{
    // Only pixels inside both the requested rectangle and the layer are touched. A rectangle
    // reaching past the layer is therefore legal.
    const TRect area = IntersectRect(Rect, Bounds(Self));
    // Each pixel reads only its own value in Self and Blurred, so the column-outer order changes
    // nothing in the result.
    for (int32_t x = area.Left; x < area.Right; ++x)
        for (int32_t y = area.Top; y < area.Bottom; ++y)
            for (auto [s, b] : {std::pair{Self.FRed.get(), Blurred.FRed.get()},
                                std::pair{Self.FGreen.get(), Blurred.FGreen.get()},
                                std::pair{Self.FBlue.get(), Blurred.FBlue.get()}}) {
                const int32_t S = s->GetPixel(x, y);
                int32_t d = S - b->GetPixel(x, y);
                // Differences count only when twice their size reaches Threshold. With Threshold
                // 10, d = 4 gives 8 < 10 and is dropped, while d = 5 gives 10 and is kept.
                if (std::abs(2 * d) < Threshold)
                    d = 0;
                // Far beyond the byte range only the clamp matters; the cut keeps the cast defined.
                const long double exact = std::clamp(S + (long double)Amount * d, -1.0L, 256.0L);
                // std::nearbyint follows the current rounding mode; under the default one, halves
                // go to the even neighbour (100.5 to 100, 101.5 to 102).
                const int32_t v = ClampByte(int32_t(std::nearbyint(exact)));
                const auto c = CoverageAt(Self, x, y);
                // Full coverage writes the sharpened value outright, and zero coverage leaves the
                // pixel. A partial value blends: S = 100, v = 200, c = 128 gives (100 * 128 + 200
                // * 128) >> 8 = 150.
                if (!c || *c == 255)
                    s->SetPixel(x, y, Byte(v));
                else if (*c != 0)
                    s->SetPixel(x, y, Byte((S * (256 - *c) + v * *c) >> 8));
            }
}

// Unlike SharpenLiterally the rectangle is not clipped first; pixels outside the layer are skipped
// one by one instead.
void ColorizeLiterally(TKIVLayer& L, int32_t Hue, int32_t Saturation, int32_t Lightness, const TRect& Rect)
{
    const auto channel = [](double V) { return ClampByte(int32_t(std::nearbyint(255.0L * V))); };
    for (int32_t x = Rect.Left; x < Rect.Right; ++x)
        for (int32_t y = Rect.Top; y < Rect.Bottom; ++y) {
            if (x < L.FLeft || y < L.FTop || x >= L.FLeft + L.FWidth || y >= L.FTop + L.FHeight)
                continue;
            const int32_t R = L.FRed->GetPixel(x, y), G = L.FGreen->GetPixel(x, y),
                          B = L.FBlue->GetPixel(x, y);
            double h, s, l, r, g, b;
            RGBToHSL(R / 255.0, G / 255.0, B / 255.0, h, s, l);
            // Only the pixel's own lightness survives, moved by Lightness / 100 and clamped to
            // 0..1; l = 0.5 with Lightness 40 gives 0.9.
            const double lightness = double(std::clamp((long double)l + Lightness / 100.0L, 0.0L, 1.0L));
            // Hue and saturation come from the settings alone, so the pixel's original hue and
            // saturation play no part.
            HSLToRGB(Hue / 360.0, Saturation / 100.0, lightness, r, g, b);
            // The old values are kept in an array so the blend below can index them per channel
            // alongside the new ones.
            const int32_t v[3] = {channel(r), channel(g), channel(b)}, old[3] = {R, G, B};
            TChannel* planes[3] = {L.FRed.get(), L.FGreen.get(), L.FBlue.get()};
            const auto c = CoverageAt(L, x, y);
            for (int i = 0; i < 3; ++i) {
                if (!c || *c == 255)
                    planes[i]->SetPixel(x, y, Byte(v[i]));
                else if (*c != 0)
                    planes[i]->SetPixel(x, y, Byte(((256 - *c) * old[i] + *c * v[i]) >> 8));
            }
        }
}

// Work := (Source (256 - a) + Corrected a) >> 8, a = Round(Amount 256), clamped to bytes.
TKIVLayer MixLiterally(const TKIVLayer& Source, const TKIVLayer& Corrected, double Amount)
{
    // Starting from a copy of Corrected gives the output Corrected's size and origin; each pixel
    // is then overwritten from both inputs.
    TKIVLayer out = Copy(Corrected);
    // a is Amount in 256ths: 0.3 gives 76.8, rounded to 77. An amount of 2.0 gives 512 and -0.5
    // gives -128, so the mix can extrapolate beyond either input.
    const int64_t a = int64_t(std::nearbyint(Amount * 256));
    for (auto [o, s] :
         {std::pair{out.FRed.get(), Source.FRed.get()}, std::pair{out.FGreen.get(), Source.FGreen.get()},
          std::pair{out.FBlue.get(), Source.FBlue.get()}})
        for (int32_t y = o->FTop; y < o->FTop + o->FHeight; ++y)
            for (int32_t x = o->FLeft; x < o->FLeft + o->FWidth; ++x)
                o->SetPixel(x, y,
                            Byte(std::clamp<int64_t>(
                                (s->GetPixel(x, y) * (256 - a) + o->GetPixel(x, y) * a) >> 8, 0, 255)));
    return out;
}

// Progress sink for the tests. MaxParts holds the highest count ever reported, so even a reset of
// Parts cannot hide that a step was reported.
struct TRecordingBar : IProgressBar {
    int32_t Total = 0, Parts = 0, MaxParts = 0;
    void SetTotalParts(int32_t T) override { Total = T; }
    int32_t TotalParts() const override { return Total; }
    void SetPartsComplete(int32_t P) override
    {
        Parts = P;
        MaxParts = std::max(MaxParts, P);
    }
    int32_t PartsComplete() const override { return Parts; }
};

// Binds a recording bar for the life of the object.
struct TBoundBar {
    TRecordingBar Bar;
    // The target is bound globally, so the destructor must unbind it before Bar is destroyed;
    // otherwise later reports would reach a dead object.
    TBoundBar() { SetProgressTarget(&Bar, nullptr); }
    ~TBoundBar() { SetProgressTarget(nullptr, nullptr); }
};

} // namespace

// ---- Unsharp mask --------------------------------------------------------------------------------

TEST(UnsharpMask, BlursAtTheReducedSizeAndSigmaOfTheTable)
{
    // One row per input: layer geometry, the requested rectangle, the call's arguments, and the
    // blur size and sigma the reference must use to match.
    struct TCase {
        int32_t W, H, Left, Top;
        TRect Rect;
        double Radius, Scale, Amount;
        int32_t Threshold;
        bool Selected;
        int32_t ReducedW, ReducedH; // 0: blurred at full size
        double Sigma;
    };
    // Across the rows, Sigma is Radius × Scale × the factor the size was reduced by. For example,
    // 41 × 0.75 rounds to 31 and 12 × 0.75 = 9, while 1000 × 0.5 = 500 gives 1 × 0.5. The 0.2
    // radius is the exception and uses 0.5.
    const TCase cases[] = {
        {1000, 1000, 0, 0, {0, 0, 1000, 1000}, 1, 1, 1, 0, false, 500, 500, 0.5},
        {300, 300, 3, -2, {3, -2, 303, 298}, 30, 1, 0.8, 4, true, 150, 150, 15},
        {41, 23, -7, 5, {-10, 0, 20, 40}, 2, 1, 1.5, 10, true, 0, 0, 2},
        {41, 23, -7, 5, {-7, 5, 34, 28}, 0.2, 1, 2.5, 0, true, 0, 0, 0.5},
        {41, 23, -7, 5, {-7, 5, 34, 28}, 12, 0.5, 1, 0, true, 0, 0, 6},
        {41, 23, -7, 5, {-7, 5, 34, 28}, 12, 1, 1, 0, false, 31, 17, 9},
        {700, 600, 0, 0, {0, 0, 700, 600}, 5, 1, 1.2, 3, true, 560, 480, 4},
        // Round(0.1 * 3) would leave no column to blur: one is kept.
        {3, 200, 0, 0, {0, 0, 3, 200}, 100, 1, 1, 0, false, 1, 20, 10},
    };
    std::mt19937 rng(3);
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.W << "x" << c.H << " radius " << c.Radius << " scale " << c.Scale);
        // The selection is built for every row, even where it is not attached, so the generator
        // advances the same way in each row.
        TKIVLayer layer = RandomLayer(c.W, c.H, c.Left, c.Top, rng);
        TKIVSelect sel = PatchySelection(Bounds(layer), true, rng);
        if (c.Selected)
            layer.SetSelection(&sel);
        TKIVLayer expected = Copy(layer);
        // Both layers point at the same selection object, so the literal blend reads exactly the
        // coverage the call reads.
        expected.SetSelection(layer.FSelection);

        const TRect area = IntersectRect(c.Rect, Bounds(layer));
        // The blur copy gets its own selection plane on the clipped area. When the case is
        // selected, the layer's coverage is copied in so the blur honours it too.
        TKIVSelect blurSel =
            TKIVSelect::CreateWithOrigin(area.Width(), area.Height(), area.Left, area.Top, false);
        if (c.Selected)
            blurSel.CopyFrom(sel);
        TKIVLayer blurred = TKIVLayer::CreateWithOrigin(area.Width(), area.Height(), area.Left, area.Top);
        blurred.SetSelection(&blurSel);
        blurred.CopyFrom(layer);
        if (c.ReducedW == 0) {
            // The blurred layer is both source and target, blurring in place over the clipped
            // area.
            blurred.GaussianBlurRect(blurred, area, c.Sigma);
        } else {
            // The layer and its selection are shrunk together so the reduced blur sees coverage of
            // the same size. The blur rectangle is then the reduced size at the area's origin, and
            // the result is enlarged back to the area's size.
            blurred.ResizeTo(c.ReducedW, c.ReducedH);
            blurSel.ResizeTo(c.ReducedW, c.ReducedH);
            blurred.GaussianBlurRect(
                blurred, {area.Left, area.Top, area.Left + c.ReducedW, area.Top + c.ReducedH}, c.Sigma);
            blurred.ResizeTo(area.Width(), area.Height());
        }
        // The reference sharpens over the clipped area, while the call below gets the unclipped
        // c.Rect and must clip it the same way.
        SharpenLiterally(expected, blurred, c.Threshold, c.Amount, area);

        // The braces carry radius, amount and threshold in that order, matching the cached calls
        // elsewhere in this file.
        layer.UnsharpMask({c.Radius, c.Amount, c.Threshold}, c.Rect, c.Scale);
        EXPECT_TRUE(SameLayer(layer, expected));
    }
}

// With threshold 10, column 11 (d = 5) has blurred value 95. 2 * 5 is not below 10, so the pixel
// becomes 100 + 1.0 * 5 = 105, while columns with |d| <= 4 stay 100.
TEST(UnsharpMask, ThresholdKeepsSmallDifferences)
{
    // Self is flat 100; the blurred copy holds 100 - d in column d + 6.
    TKIVLayer self = GreyLayer(13, 1, 100);
    // The blurred layer is sized like self, so every column of the rectangle has a cached value to
    // compare against.
    TKIVLayer blurred(13, 1);
    for (int32_t d = -6; d <= 6; ++d)
        for (TChannel* p : {blurred.FRed.get(), blurred.FGreen.get(), blurred.FBlue.get()})
            p->SetPixel(d + 6, 0, Byte(100 - d));
    // The radius is 0 because the cached form takes the blur as given and only applies amount and
    // threshold.
    self.UnsharpMaskFromCache(blurred, {0, 1.0, 10}, {0, 0, 13, 1});
    for (int32_t d = -6; d <= 6; ++d)
        EXPECT_EQ(self.FGreen->GetPixel(d + 6, 0), std::abs(d) <= 4 ? 100 : 100 + d) << "difference " << d;
}

TEST(UnsharpMask, FastStepMatchesTheLiteralOneThroughSelectionsAndPartialCaches)
{
    std::mt19937 rng(21);
    // Halves (0.5) meet ties that the parity of the value decides; a negative amount moves values
    // the other way; a huge one saturates every difference.
    const double amounts[] = {0.5, 0.8, 1.5, 2.5, -0.75, 3.3, 1e12};
    // Threshold 0 keeps every difference; 7 and 40 drop progressively larger ones.
    const int32_t thresholds[] = {0, 7, 40};
    int round = 0;
    for (double amount : amounts)
        for (int32_t threshold : thresholds) {
            SCOPED_TRACE(testing::Message() << "amount " << amount << " threshold " << threshold);
            // Rows of 157 pixels: whole blocks of the widest path and a tail.
            const TKIVLayer original = RandomLayer(157, 37, 9, -4, rng);
            // The selection and the cache reach only part of the layer and beyond it.
            TKIVSelect sel = PatchySelection({5, 0, 150, 40}, round % 2 == 0, rng);
            // Over the 21 rounds, round % 2 and round % 3 together give every mix of active,
            // inactive and absent selections.
            const bool selected = round % 3 != 2;
            // The cache spans x 15..155 and y -10..20, while the layer spans x 9..166 and y
            // -4..33. The rectangle 0..170 by -2..30 therefore runs past both on different sides.
            const TKIVLayer cache = RandomLayer(140, 30, 15, -10, rng);
            const TRect rect{0, -2, 170, 30};
            TKIVLayer expected = Copy(original);
            expected.SetSelection(selected ? &sel : nullptr);
            SharpenLiterally(expected, cache, threshold, amount, rect);
            // Each vector level starts from a fresh copy of the original, and every level must
            // equal the same literal result.
            ForEachVectorLevel([&](const std::string& Level) {
                TKIVLayer layer = Copy(original);
                layer.SetSelection(selected ? &sel : nullptr);
                layer.UnsharpMaskFromCache(cache, {0, amount, threshold}, rect);
                EXPECT_TRUE(SameLayer(layer, expected)) << Level;
            });
            ++round;
        }
}

TEST(UnsharpMask, CachedFormsAgreeWithThePlainOne)
{
    std::mt19937 rng(8);
    for (const TRect rect : {TRect{2, 3, 43, 30}, TRect{0, 0, 700, 600}}) {
        SCOPED_TRACE(testing::Message() << rect.Width() << "x" << rect.Height());
        // The layer extends 3 columns and 2 rows past the rectangle, so pixels outside it exist
        // and must stay untouched.
        TKIVLayer layer = RandomLayer(rect.Right + 3, rect.Bottom + 2, 0, 0, rng);
        TKIVSelect sel = PatchySelection(Bounds(layer), true, rng);
        layer.SetSelection(&sel);
        TKIVLayer plain = Copy(layer);
        plain.SetSelection(&sel);
        TKIVLayer cached = Copy(layer);
        cached.SetSelection(&sel);
        TKIVLayer later = Copy(layer);
        later.SetSelection(&sel);

        TKIVSelect cacheSel =
            TKIVSelect::CreateWithOrigin(rect.Width(), rect.Height(), rect.Left, rect.Top, false);
        // The cache starts sized and placed on the rectangle, with a selection of its own for the
        // cached call to use while blurring.
        TKIVLayer cache = TKIVLayer::CreateWithOrigin(rect.Width(), rect.Height(), rect.Left, rect.Top);
        cache.SetSelection(&cacheSel);

        plain.UnsharpMask({14, 1.3, 5}, rect, 1);
        cached.UnsharpMaskCached({14, 1.3, 5}, rect, 1, cache);
        EXPECT_TRUE(SameLayer(cached, plain)) << "cached";
        // Whatever sizes the cached call uses internally, the cache and its selection must end on
        // the rectangle again, or a later FromCache call would read a mis-sized blur.
        EXPECT_EQ(cache.FRed->Bounds(), rect);
        EXPECT_EQ(cacheSel.FCoverage->Bounds(), rect) << "the cache's selection is resized back";

        // A new amount and threshold from the kept blur.
        TKIVLayer again = Copy(layer);
        again.SetSelection(&sel);
        // Only amount and threshold change; the radius stays 14, so the kept blur is still the
        // right one.
        again.UnsharpMask({14, 0.6, 2}, rect, 1);
        later.UnsharpMaskFromCache(cache, {14, 0.6, 2}, rect);
        EXPECT_TRUE(SameLayer(later, again)) << "from cache";
    }
}

TEST(UnsharpMask, StepsOnePartPerColumnAndIgnoresEmptyRects)
{
    std::mt19937 rng(2);
    TKIVLayer layer = RandomLayer(30, 20, 0, 0, rng);
    const TKIVLayer before = Copy(layer);
    TBoundBar bound;
    // A zero-width rectangle and one wholly right of the 30-pixel-wide layer must both leave
    // pixels alone and report no progress.
    layer.UnsharpMask({3, 1, 0}, {10, 10, 10, 15}, 1);
    layer.UnsharpMask({3, 1, 0}, {40, 0, 50, 10}, 1);
    EXPECT_TRUE(SameLayer(layer, before));
    EXPECT_EQ(bound.Bar.MaxParts, 0);
    const TKIVLayer cache = RandomLayer(30, 20, 0, 0, rng);
    // Columns 5..29 of the rectangle make 25 parts, one per column.
    layer.UnsharpMaskFromCache(cache, {3, 1, 0}, {5, 0, 30, 20});
    EXPECT_EQ(bound.Bar.Parts, 25);
}

// ---- Automatic levels ----------------------------------------------------------------------------

TEST(AutoLevels, LeavesLayersWithoutRoomToStretch)
{
    TKIVLayer grey = GreyLayer(20, 10, 128);
    // A single level has no ends to pull apart, so nothing moves.
    grey.AutoLevels();
    EXPECT_TRUE(SameLayer(grey, GreyLayer(20, 10, 128))) << "flat grey";

    TKIVLayer blackWhite = GreyLayer(20, 10, 0);
    // Red and blue get 255 on some pixels and all else stays 0, so every channel already spans
    // 0..255.
    for (int32_t x = 0; x < 20; x += 3) {
        blackWhite.FRed->SetPixel(x, 4, 255);
        blackWhite.FBlue->SetPixel(x, 7, 255);
    }
    const TKIVLayer before = Copy(blackWhite);
    blackWhite.AutoLevels();
    EXPECT_TRUE(SameLayer(blackWhite, before)) << "black and white";

    // 1200 x 1000 is counted on every second pixel: mid-tones on the skipped columns must survive.
    TKIVLayer large = GreyLayer(1200, 1000, 0);
    for (int32_t y = 0; y < 1000; ++y)
        for (int32_t x = 0; x < 1200; ++x)
            large.FGreen->Row(y)[x] = x % 2 ? Byte(100 + y % 50) : Byte(255 * (y % 2));
    const TKIVLayer largeBefore = Copy(large);
    large.AutoLevels();
    EXPECT_TRUE(SameLayer(large, largeBefore)) << "sampled black and white";
}

TEST(AutoLevels, StretchesBetweenTheCountedEndsThroughTheSelection)
{
    // 100 x 100 in three channels: 30000 counts, so a level needs more than 15.
    TKIVLayer layer(100, 100);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 100; ++x) {
            // x + y runs 0..198, and % 121 folds it onto 0..120, so each of levels 60..180 covers
            // many pixels in every channel.
            const Byte v = Byte(60 + (x + y) % 121); // 60 .. 180, each level well counted
            layer.FRed->Row(y)[x] = layer.FGreen->Row(y)[x] = layer.FBlue->Row(y)[x] = v;
        }
    // Five red pixels at 5 and five at 250 fall below the count needed, so they must not move the
    // ends. They still get mapped, to 0 and 255.
    for (int32_t i = 0; i < 5; ++i) { // 5 counts each: too few
        layer.FRed->SetPixel(i, 0, 5);
        layer.FRed->SetPixel(i, 1, 250);
    }
    layer.AutoLevels();
    // Input 59 .. 181 to 0 .. 255.
    EXPECT_EQ(layer.FRed->GetPixel(0, 0), 0);
    EXPECT_EQ(layer.FRed->GetPixel(0, 1), 255);
    // The map is (in - 59) * 255 / 122. Level 60 gives 2.09, so 2, and 180 gives 252.9, so 253.
    // Level 120 gives exactly 127.5, which is expected as 128.
    const std::pair<int32_t, int32_t> points[] = {{60, 2}, {120, 128}, {180, 253}};
    for (auto [in, out] : points) {
        // This finds a pixel whose x + y equals in - 60. For 180 that is 120, so x = 99 and y =
        // 21, giving (99 + 21) % 121 = 120, which is level 180.
        const int32_t x = std::min(in - 60, 99), y = (in - 60) - x;
        EXPECT_EQ(layer.FGreen->GetPixel(x, y), out) << "level " << in;
    }

    // With a selection only its pixels are counted and changed.
    std::mt19937 rng(4);
    TKIVLayer two = GreyLayer(40, 20, 0);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x)
            for (TChannel* p : {two.FRed.get(), two.FGreen.get(), two.FBlue.get()})
                p->Row(y)[x] = x < 20 ? Byte(100 + x) : Byte(10 + rng() % 240);
    TKIVSelect sel = TKIVSelect::CreateWithOrigin(40, 20, 0, 0, false);
    for (int32_t y = 0; y < 20; ++y)
        std::fill_n(sel.FCoverage->Row(y), 20, Byte(255));
    sel.FActive = true;
    two.SetSelection(&sel);
    const TKIVLayer before = Copy(two);
    two.AutoLevels();
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 20; x < 40; ++x)
            ASSERT_EQ(two.FBlue->GetPixel(x, y), before.FBlue->GetPixel(x, y));
    // Levels 100 .. 119 stretch over 99 .. 120 (full coverage blends as (255 L + s) >> 8).
    EXPECT_EQ(two.FRed->GetPixel(0, 3), (255 * 12 + 100) >> 8);
    EXPECT_EQ(two.FRed->GetPixel(19, 3), (255 * 243 + 119) >> 8);
}

// ---- Colorize ------------------------------------------------------------------------------------

TEST(Colorize, TableFormMatchesTheLiteralLoop)
{
    std::mt19937 rng(17);
    // Settings include values outside the usual ranges: hue 720, saturation 150 and -40, and
    // lightness 100.
    const int32_t settings[][3] = {{30, 25, 0},    {200, 100, 40}, {0, 0, -30},
                                   {359, 60, 100}, {45, 150, -10}, {720, -40, 7}};
    int round = 0;
    for (const auto& s : settings) {
        SCOPED_TRACE(testing::Message() << "hue " << s[0] << " saturation " << s[1] << " lightness " << s[2]);
        const TKIVLayer original = RandomLayer(47, 31, -3, 11, rng);
        // The layer spans x -3..44 and y 11..42, and the selection x -6..40 and y 8..45, so
        // coverage extends past the layer on three sides. Active alternates by round.
        TKIVSelect sel = PatchySelection({-6, 8, 40, 45}, round % 2 == 1, rng);
        TKIVLayer expected = Copy(original);
        expected.SetSelection(&sel);
        // The rectangle starts left of the layer and ends below it, so the call must skip pixels
        // outside the layer as the literal loop does.
        const TRect rect{-10, 12, 30, 50};
        ColorizeLiterally(expected, s[0], s[1], s[2], rect);
        ForEachVectorLevel([&](const std::string& Level) {
            TKIVLayer layer = Copy(original);
            layer.SetSelection(&sel);
            layer.Colorize({s[0], s[1], s[2]}, rect);
            EXPECT_TRUE(SameLayer(layer, expected)) << Level;
        });
        ++round;
    }
}

TEST(Colorize, LightnessAndSaturationEnds)
{
    std::mt19937 rng(9);
    TKIVLayer layer = RandomLayer(25, 15, 0, 0, rng);
    const TKIVLayer original = Copy(layer);
    // Lightness -100 subtracts 1 from a lightness of at most 1, and the clamp leaves 0, so every
    // pixel turns black.
    layer.Colorize({30, 50, -100}, Bounds(layer));
    EXPECT_TRUE(SameLayer(layer, GreyLayer(25, 15, 0))) << "lightness -100";

    TKIVLayer greyed = Copy(original);
    // Saturation 0 gives grey at the shifted lightness, whatever the hue.
    greyed.Colorize({210, 0, 20}, Bounds(greyed));
    for (int32_t y = 0; y < 15; ++y)
        for (int32_t x = 0; x < 25; ++x) {
            const int32_t r = original.FRed->GetPixel(x, y), g = original.FGreen->GetPixel(x, y),
                          b = original.FBlue->GetPixel(x, y);
            // HSL lightness is the mean of the largest and smallest channel. For 200, 100, 50 that
            // is (200 + 50) / 255 / 2 = 0.490, and adding 0.2 gives 0.690, so 255 × 0.690 rounds
            // to 176.
            const long double l = (std::max({r, g, b}) / 255.0 + std::min({r, g, b}) / 255.0) / 2;
            const int32_t v = int32_t(std::nearbyint(255.0L * double(std::min(1.0L, l + 0.2L))));
            ASSERT_EQ(greyed.FRed->GetPixel(x, y), v);
            ASSERT_EQ(greyed.FGreen->GetPixel(x, y), v);
            ASSERT_EQ(greyed.FBlue->GetPixel(x, y), v);
        }
}

TEST(Colorize, StepsOncePerColumnOfTheRect)
{
    TKIVLayer layer = GreyLayer(10, 10, 50);
    TBoundBar bound;
    // The rectangle is 20 columns wide but only 5 lie on the 10-pixel-wide layer; the progress
    // counts all 20.
    layer.Colorize({30, 40, 0}, {5, 0, 25, 10});
    EXPECT_EQ(bound.Bar.Total, 20);
    EXPECT_EQ(bound.Bar.Parts, 20);
}

// ---- Shadow/highlight ----------------------------------------------------------------------------

namespace
{

// Shadows and Highlights are full pass settings; tests derive variants from them with WithAmount
// or by changing Radius and Tones.
constexpr TShadowHighlightPassParams Shadows{0.5, 0.2, 6, {10, 105, 105, 200}};
constexpr TShadowHighlightPassParams Highlights{0.4, 1.11, 6, {55, 155, 155, 235}};
// Saturation is passed straight to the single passes below; the combined call takes its own value
// (40 or 80) as the first brace.
constexpr int32_t Saturation = 30;

TShadowHighlightPassParams WithAmount(TShadowHighlightPassParams Pass, double Amount)
{
    Pass.Amount = Amount;
    return Pass;
}

// A layer with its own selection (Rect's size at Rect's position), as the caches are kept.
struct TOwnedLayer {
    TKIVSelect Selection;
    TKIVLayer Layer;
    explicit TOwnedLayer(const TRect& R)
        : Selection(TKIVSelect::CreateWithOrigin(R.Width(), R.Height(), R.Left, R.Top, false)),
          Layer(TKIVLayer::CreateWithOrigin(R.Width(), R.Height(), R.Left, R.Top))
    {
        Layer.SetSelection(&Selection);
    }
};

} // namespace

TEST(ShadowHighlight, ZeroAmountsSkipTheirPass)
{
    std::mt19937 rng(12);
    TKIVLayer layer = RampLayer(45, 33, 6, -3, rng);
    TKIVSelect sel = PatchySelection(Bounds(layer), true, rng);
    layer.SetSelection(&sel);
    const TKIVLayer before = Copy(layer);
    const TRect rect = Bounds(layer);
    const TShadowHighlightPassParams noShadows = WithAmount(Shadows, 0);
    // With both amounts 0 neither pass may run, so even the colour saturation setting of 40 must
    // leave the layer as it was.
    layer.ShadowHighlight({40, noShadows, WithAmount(Highlights, 0)}, rect, 1);
    EXPECT_TRUE(SameLayer(layer, before)) << "both amounts 0";

    // Highlights only: the one pass into a work layer, copied back.
    TKIVLayer expected = Copy(layer);
    expected.SetSelection(&sel);
    TOwnedLayer work(rect);
    // The reference runs the highlights pass from the layer into a separate work layer and copies
    // the result back, as the combined call is expected to do when only highlights remain.
    expected.ShadowHighlightPass(expected, work.Layer, Highlights, 40, rect, 1);
    expected.CopyFrom(work.Layer);
    layer.ShadowHighlight({40, noShadows, Highlights}, rect, 1);
    EXPECT_TRUE(SameLayer(layer, expected)) << "highlights only";
}

TEST(ShadowHighlight, ShadowsOpenUpAndUnselectedPixelsStay)
{
    std::mt19937 rng(13);
    TKIVLayer layer = RampLayer(64, 48, 0, 0, rng);
    TKIVSelect sel = TKIVSelect::CreateWithOrigin(64, 48, 0, 0, false);
    for (int32_t y = 0; y < 48; ++y)
        std::fill_n(sel.FCoverage->Row(y), 48, Byte(255)); // the right 16 columns are not selected
    sel.FActive = true;
    layer.SetSelection(&sel);
    const TKIVLayer before = Copy(layer);
    // A strong colour correction changes every pixel of the corrected copy, selected or not.
    layer.ShadowHighlight({80, WithAmount(Shadows, 1.0), WithAmount(Highlights, 0.6)}, Bounds(layer), 1);
    int64_t darkBefore = 0, darkAfter = 0;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            // Columns 48..63 have zero coverage and must keep their values in every channel,
            // despite the strong correction.
            if (x >= 48) {
                ASSERT_EQ(layer.FRed->GetPixel(x, y), before.FRed->GetPixel(x, y)) << x << ", " << y;
                ASSERT_EQ(layer.FGreen->GetPixel(x, y), before.FGreen->GetPixel(x, y)) << x << ", " << y;
                ASSERT_EQ(layer.FBlue->GetPixel(x, y), before.FBlue->GetPixel(x, y)) << x << ", " << y;
            } else if (x + y < 30) {
                darkBefore += before.FGreen->GetPixel(x, y);
                darkAfter += layer.FGreen->GetPixel(x, y);
            }
        }
    // The corner must brighten by more than a fifth of its original green sum.
    EXPECT_GT(darkAfter, darkBefore + darkBefore / 5) << "the shadows are lifted";
}

TEST(ShadowHighlight, CachedPassMixedByAmountEqualsThePlainPass)
{
    struct TCase {
        int32_t W, H;
        bool Selected, Active;
        double Amount, Radius;
    };
    // Amounts above 1 and below 0 check that the mix extrapolates the same way as the plain pass.
    // Inactive selections and the large 700 x 600 layers cover the other blur paths.
    const TCase cases[] = {
        {45, 33, false, false, 0.3, 6},
        {45, 33, true, true, 1.0, 6},
        {45, 33, true, true, 2.0, 4},
        {45, 33, true, false, -0.5, 6},
        {80, 70, true, false, 0.7, 30},
        {700, 600, false, false, 0.5, 3},
        // Blurred at a reduced size through an active selection.
        {700, 600, true, true, 0.5, 3},
        {80, 70, true, true, 0.7, 30},
    };
    std::mt19937 rng(14);
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.W << "x" << c.H << " amount " << c.Amount << " radius " << c.Radius);
        TKIVLayer source = RampLayer(c.W, c.H, 4, 9, rng);
        const TRect rect = Bounds(source);
        TKIVSelect sel = PatchySelection(rect, c.Active, rng);
        if (c.Selected)
            source.SetSelection(&sel);
        TShadowHighlightPassParams pass = WithAmount(Shadows, c.Amount);
        pass.Radius = c.Radius;

        TOwnedLayer work(rect);
        // The plain pass applies Amount itself and writes into the work layer.
        source.ShadowHighlightPass(source, work.Layer, pass, Saturation, rect, 1);

        TOwnedLayer corrected(rect), overlay(rect);
        TChannel lum = TChannel::CreateWithOrigin(c.W, c.H, rect.Left, rect.Top);
        // The cached pass fills the luminance plane and overlay, and leaves its result in the
        // corrected layer. Mixing that result with the source at the same amount must reproduce
        // the plain pass exactly.
        corrected.Layer.ShadowHighlightPassCached(source, lum, pass, Saturation, rect, 1, overlay.Layer);
        EXPECT_TRUE(SameLayer(work.Layer, MixLiterally(source, corrected.Layer, c.Amount)));
    }
}

TEST(ShadowHighlight, FromCacheRecombinesForNewMiddleThresholds)
{
    std::mt19937 rng(15);
    for (bool active : {false, true}) {
        TKIVLayer source = RampLayer(51, 37, -5, 2, rng);
        const TRect rect = Bounds(source);
        TKIVSelect sel = PatchySelection(rect, active, rng);
        source.SetSelection(&sel);
        TOwnedLayer corrected(rect), overlay(rect);
        TChannel lum = TChannel::CreateWithOrigin(rect.Width(), rect.Height(), rect.Left, rect.Top);
        corrected.Layer.ShadowHighlightPassCached(source, lum, Highlights, 20, rect, 1, overlay.Layer);

        TShadowHighlightPassParams moved = Highlights;
        // Only the middle tone thresholds change; the other pass settings stay as they were.
        moved.Tones.T2 = 120;
        moved.Tones.T3 = 200;
        TOwnedLayer fresh(rect), freshOverlay(rect);
        TChannel freshLum = TChannel::CreateWithOrigin(rect.Width(), rect.Height(), rect.Left, rect.Top);
        fresh.Layer.ShadowHighlightPassCached(source, freshLum, moved, 20, rect, 1, freshOverlay.Layer);
        // The luminance plane must be byte-for-byte the same for both tone settings; the
        // recombination relies on this to reuse it.
        ASSERT_EQ(std::memcmp(lum.FPixels.Data(), freshLum.FPixels.Data(), lum.FPixels.Count()), 0);

        // Recombining from the kept overlay and luminance with the new tones must equal a full
        // cached pass run with those tones.
        corrected.Layer.ShadowHighlightFromCache(source, overlay.Layer, lum, moved.Tones, rect);
        EXPECT_TRUE(SameLayer(corrected.Layer, fresh.Layer)) << (active ? "active" : "inactive");
    }
}
