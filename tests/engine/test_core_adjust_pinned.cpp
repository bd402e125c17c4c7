// Soft blur and shadow/highlight on a photograph-sized document, pinned to the bytes they gave before
// their fast paths were written: those paths must keep every byte.
#include "engine_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace enginetest;

namespace
{

// Pins soft blur, shadow/highlight, ResizeOnto and the two weighted channel blurs to 64-bit hashes
// of their output on large synthetic photographs, so a change that moves any single byte fails.
// Fnv folds bytes into a running hash by xor then multiply, HashOf chains a layer's four planes
// and its size through it, and Photograph builds the input document with an optional feathered
// elliptical selection that has a hole. Each test builds its inputs from fixed seeds and sizes,
// runs the routine, and compares the result with stored values; preview tests first call
// CreatePreviewLayer and BackupLayer, as the engine needs.
uint64_t Fnv(uint64_t Hash, const std::vector<Byte>& Bytes)
{
    for (Byte b : Bytes)
        Hash = (Hash ^ b) * 1099511628211ull;
    return Hash;
}

uint64_t HashOf(const TKIVLayer& Layer)
{
    const TLayerState s = LayerState(Layer);
    // The same starting value is passed directly to Fnv in the channel tests below, so all the
    // pinned hashes use one seed.
    uint64_t h = 14695981039346656037ull;
    for (const auto* plane : {&s.R, &s.G, &s.B, &s.A})
        h = Fnv(h, *plane);
    // Width goes into the high 32 bits and height into the low ones, so equal bytes in a layer of
    // a different shape give a different hash.
    return h ^ (uint64_t(s.Width) << 32 | uint64_t(s.Height));
}

// Smooth gradients with grain and hard edges, like a portrait's channels, and optionally a soft-edged
// selection (an ellipse with a feathered rim and a hole).
std::unique_ptr<TMyFilter> Photograph(int32_t W, int32_t H, bool Selected)
{
    TBuffers b = RandomBuffers(W, H, 11);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            // Blocks where (x/97 + y/61) is a multiple of 3 get 25 added, which gives hard edges:
            // at y = 0, x = 300 gives 3 + 0 and is raised, while x = 200 gives 2 and is not.
            const int32_t base = (x * 180) / W + (y * 60) / H + ((x / 97 + y / 61) % 3 == 0 ? 25 : 0);
            b.R[i] = Byte(std::clamp(base + b.R[i] / 12 - 10, 0, 255));
            b.G[i] = Byte(std::clamp(base * 4 / 5 + b.G[i] / 12, 0, 255));
            b.B[i] = Byte(std::clamp(base / 2 + 30 + b.B[i] / 12, 0, 255));
        }
    auto engine = std::make_unique<TMyFilter>(b.R.data(), b.G.data(), b.B.data(), W, H);
    if (Selected) {
        TKIVSelect& s = *engine->FSelection;
        // The ellipse is centred a little left of the middle, and the hole is the same ellipse
        // shrunk to a fifth of its size.
        const double cx = W * 0.45, cy = H * 0.5, rx = W * 0.35, ry = H * 0.4;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const double d = std::hypot((x - cx) / rx, (y - cy) / ry);
                const double hole = std::hypot((x - cx) / (rx * 0.2), (y - cy) / (ry * 0.2));
                // Pixels outside the ellipse or inside the hole get 0, the inner 90 percent gets
                // 255, and the rim fades linearly: d = 0.95 gives (1 - 0.95) × 2550 = 127.
                const int32_t v = d >= 1 || hole < 1 ? 0 : d > 0.9 ? int32_t((1 - d) * 2550) : 255;
                if (v > 0) {
                    s.FCoverage->SetPixel(x, y, Byte(std::min(v, 255)));
                    s.FMask(x, y) = true;
                }
            }
        s.FActive = true;
    }
    return engine;
}

constexpr int32_t PhotoWidth = 1800, PhotoHeight = 1200;

} // namespace

TEST(AdjustPinned, SoftBlurOnTheDocumentAndItsPreview)
{
    struct TCase {
        std::string Name;
        bool Selected;
        TSoftBlurParams Params;
        uint64_t Document, Preview;
    };
    const std::vector<TCase> cases = {
        {"plain", false, {20, 0, 3.0, 0.4, 0}, 16927231039244261885ull, 17655203975518746910ull},
        {"edge-keeping, opaque", false, {80, 0, 25, 1.0, 0}, 2016886513925190517ull, 15500046020473965013ull},
        {"selected, brightness and contrast",
         true,
         {20, 12, 30, 0.6, 25},
         6393841097345064957ull,
         12461148173978698013ull},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto engine = Photograph(PhotoWidth, PhotoHeight, c.Selected);
        // At 40 percent the picture is 720 by 480, and the rect takes 600 by 400 of it, so the
        // preview covers only part of the view.
        engine->CreatePreviewLayer(40, {0, 0}, {0, 0, 600, 400});
        engine->BackupLayer(lkPreview);
        engine->CreateProxy();
        engine->BackupProxy();
        // The scale 0.4 matches the 40 percent zoom of the preview.
        engine->PreviewSoftBlur(c.Params, 0.4);
        EXPECT_EQ(HashOf(*engine->FPreview), c.Preview);
        // Applying after a preview must still give the document hash, so the preview may leave no
        // trace on the working layer.
        engine->ApplySoftBlur(c.Params);
        EXPECT_EQ(HashOf(*engine->FWorking), c.Document);
    }
}

TEST(AdjustPinned, ShadowHighlightPreviewAsTheDetailMovesAndOnTheDocument)
{
    const TShadowHighlightParams first{
        20, {0.5, 0.2, 60, {10, 105, 105, 200}}, {0, 1.11, 60, {55, 155, 155, 255}}};
    struct TStep {
        std::string Change;
        double ShadowRadius, HighlightAmount, HighlightRadius;
        TMyFilter::TShadowHighlightRecompute Recompute;
    };
    const std::vector<TStep> steps = {
        {"opened", 60, 0, 60, {true, true, true, true, true}},
        {"shadow detail", 80, 0, 60, {true, true, false, false, false}},
        {"highlight amount", 80, 0.4, 60, {false, false, false, true, false}},
        {"shadow detail with highlights", 45, 0.4, 60, {true, true, false, false, false}},
        {"highlight detail", 45, 0.4, 90, {false, false, false, true, false}},
    };
    // Row 0 holds the unselected hashes and row 1 the selected ones, indexed through the bool
    // below; each row has one hash per step.
    const std::vector<std::vector<uint64_t>> pinned = {
        {2010482194514389577ull, 8958377340900840232ull, 5103109880557221170ull, 12447041277965395374ull,
         9096454321153410523ull},
        {11835097995944564254ull, 17423152849566442027ull, 793765673704331550ull, 2163108184178360235ull,
         4339088479645683048ull}};
    for (bool selected : {false, true}) {
        auto engine = Photograph(PhotoWidth, PhotoHeight, selected);
        // At 60 percent the picture is 1080 by 720, and the rect takes 1000 by 700 of it; the
        // preview scale 0.6 passed below matches this zoom.
        engine->CreatePreviewLayer(60, {0, 0}, {0, 0, 1000, 700});
        engine->BackupLayer(lkPreview);
        ASSERT_TRUE(engine->CreateShadowHighlightBuffers());
        TShadowHighlightParams params = first;
        for (size_t k = 0; k < steps.size(); ++k) {
            const TStep& step = steps[k];
            SCOPED_TRACE(step.Change + (selected ? ", selected" : ""));
            params.Shadow.Radius = step.ShadowRadius;
            params.Highlight.Amount = step.HighlightAmount;
            params.Highlight.Radius = step.HighlightRadius;
            // Each step restores the preview and redoes only the stages its flags mark, so the
            // hashes also pin what the stage caches carry from step to step.
            engine->RestoreBackup();
            engine->PreviewShadowHighlight(params, 0.6, step.Recompute);
            EXPECT_EQ(HashOf(*engine->FPreview), pinned[selected][k]);
        }
    }
    auto engine = Photograph(PhotoWidth, PhotoHeight, true);
    TShadowHighlightParams both = first;
    both.Highlight.Amount = 0.3;
    // The final check applies both corrections to the full selected document, with a highlight
    // amount none of the steps used.
    engine->ApplyShadowHighlight(both, 1.0, lkWorking);
    EXPECT_EQ(HashOf(*engine->FWorking), 2229147431944315133ull);
}

TEST(AdjustPinned, EnlargingOntoABaseThroughAMask)
{
    // Sizes that do not divide, a base and mask at their own origins, partial and full opacity.
    auto source = MakeDocument(61, 47, 5);
    auto base = Photograph(643, 467, true);
    const TChannel* mask = base->FSelection->FCoverage.get();
    struct TCase {
        double Opacity;
        uint64_t Masked, Plain;
    };
    const std::vector<TCase> cases = {{0.35, 5746445345865191925ull, 7918799808828404814ull},
                                      {1.0, 725449278746088652ull, 11091691352166198606ull}};
    for (const auto& [opacity, masked, plainHash] : cases) {
        SCOPED_TRACE(opacity);
        TChannel small = *source->FWorking->FGreen;
        // A 61 by 47 plane is enlarged to 643 by 467, sizes that do not divide, over the base's
        // red channel through its feathered mask.
        small.ResizeOnto(643, 467, *base->FWorking->FRed, mask, opacity);
        EXPECT_EQ(Fnv(14695981039346656037ull, PlaneBytes(small)), masked);
        TChannel plain = *source->FWorking->FBlue;
        // Without a mask the opacity alone decides the blend, so the two hashes show what the mask
        // changes.
        plain.ResizeOnto(643, 467, *base->FWorking->FRed, nullptr, opacity);
        EXPECT_EQ(Fnv(14695981039346656037ull, PlaneBytes(plain)), plainHash);
    }
}

TEST(AdjustPinned, WeightedBlursOfAPlane)
{
    // Brightness- and tone-weighted blurs of one channel, through a feathered mask and without, at
    // strengths and ranges that take every path of the weights (including ones too heavy for 32 bits).
    auto photo = Photograph(1200, 800, true);
    const TChannel& source = *photo->FWorking->FGreen;
    const TChannel* mask = photo->FSelection->FCoverage.get();
    const TRect rect{30, 20, 1150, 790};
    struct TCase {
        std::string Name;
        bool Tone;
        int32_t Strength;
        Byte Low, High;
        double Sigma;
        bool Masked;
        uint64_t Pinned;
    };
    const std::vector<TCase> cases = {
        {"soft", false, 20, 0, 0, 0.3, false, 11835232992230928223ull},
        {"soft, masked", false, 20, 0, 0, 2.5, true, 13532740883161477570ull},
        {"edge-keeping", false, 80, 0, 0, 4.0, false, 15202681243684341784ull},
        {"negative strength", false, -50, 0, 0, 3.0, true, 2731756590419397860ull},
        {"heavy strength", false, 300, 0, 0, 6.0, false, 16625387986281708999ull},
        {"tones", true, 0, 10, 200, 6.1, false, 1656521841674790493ull},
        {"tones, masked", true, 0, 0, 255, 3.0, true, 5082733508558321953ull},
        {"narrow tones, masked", true, 0, 60, 120, 9.0, true, 5293935284105622466ull},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The output starts as a copy of the source, so pixels outside the rect keep their source
        // values and still count in the hash.
        TChannel out = source;
        // Low and High are read only by the tone-weighted blur, and Strength only by the
        // brightness-weighted one.
        if (c.Tone)
            out.ToneWeightedBlur(source, c.Masked ? mask : nullptr, c.Sigma, c.Low, c.High, rect);
        else
            out.WeightedBlur(source, c.Masked ? mask : nullptr, c.Sigma, c.Strength, rect);
        EXPECT_EQ(Fnv(14695981039346656037ull, PlaneBytes(out)), c.Pinned);
    }
}
