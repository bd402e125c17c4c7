// The levels and unsharp mask commands at photograph sizes, pinned by a hash of their result: every
// reduced blur scale, partial selections, the kept blur of the preview, and each vector path.
#include "engine_fixture.h"

#include "image/VectorDispatch.h"

#include <string>
#include <vector>

using namespace enginetest;

namespace
{

// Folds every byte of the red, green and blue planes, row by row, into a 64-bit value by xor then
// multiply, so a changed pixel or a different order changes it; alpha is not included, and each
// row is read only up to FWidth.
uint64_t HashOf(const TKIVLayer& Layer)
{
    uint64_t h = 1469598103934665603ull;
    for (const TChannel* plane : {Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get()})
        for (int32_t y = 0; y < plane->FHeight; ++y) {
            const Byte* row = plane->Row(y);
            for (int32_t x = 0; x < plane->FWidth; ++x)
                h = (h ^ row[x]) * 1099511628211ull;
        }
    return h;
}

// A smooth scene with grain and hard edges, so that the blur, the threshold and the tables all matter.
std::unique_ptr<TMyFilter> Photo(int32_t W, int32_t H, uint32_t Seed)
{
    // Where ((x / 37) xor (y / 23)) % 3 is 0 the scene is a flat 40, elsewhere a ramp of up to 179
    // across plus 59 down; (0, 0), for example, falls in a flat block. Each plane adds up to 21 of
    // grain (a random byte / 12) and is clamped to 0..255.
    TBuffers b = RandomBuffers(W, H, Seed);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            const int32_t scene = ((x / 37) ^ (y / 23)) % 3 == 0 ? 40 : (x * 180) / W + (y * 60) / H;
            b.R[i] = Byte(std::clamp(scene + b.R[i] / 12 - 10, 0, 255));
            b.G[i] = Byte(std::clamp(scene * 3 / 4 + b.G[i] / 12, 0, 255));
            b.B[i] = Byte(std::clamp(255 - scene + b.B[i] / 12 - 20, 0, 255));
        }
    return std::make_unique<TMyFilter>(b.R.data(), b.G.data(), b.B.data(), W, H);
}

// A selection over most of the picture with soft and half-covered parts; a band of the left stays out.
void SelectPatches(TMyFilter& Engine)
{
    // Rows h / 9 to h - h / 7 and columns w / 5 to w - 3 are written; at 1501 x 1003 that is x
    // 300..1497 and y 111..859.
    TKIVSelect& s = *Engine.FSelection;
    const int32_t w = Engine.FWidth, h = Engine.FHeight;
    for (int32_t y = h / 9; y < h - h / 7; ++y)
        for (int32_t x = w / 5; x < w - 3; ++x) {
            // Every 11th column gets half coverage, every 13th row a varying coverage that can be
            // 0 and then stays out of the mask, the rest full coverage.
            const int32_t v = x % 11 == 0 ? 128 : y % 13 == 0 ? (x * 7 + y) % 256 : 255;
            s.FCoverage->SetPixel(x, y, Byte(v));
            s.FMask(x, y) = v != 0;
        }
    s.FActive = true;
}

const std::vector<TVectorLevel>& Levels()
{
    // Each case runs at every one of these levels against one pinned hash, so the vector paths and
    // the scalar one must agree byte for byte.
    static const std::vector<TVectorLevel> levels = {TVectorLevel::Avx512Vbmi, TVectorLevel::Avx512,
                                                     TVectorLevel::Avx2, TVectorLevel::Scalar};
    return levels;
}

struct TPinned {
    std::string Name;
    int32_t Width, Height;
    bool Selected;
    // Runs the command and gives the hash of what it made.
    std::function<uint64_t(TMyFilter&)> Run;
    uint64_t Hash;
};

void CheckPinned(const std::vector<TPinned>& Cases)
{
    for (const TPinned& c : Cases)
        for (const TVectorLevel level : Levels()) {
            SCOPED_TRACE(c.Name + " at vector level " + std::to_string(int(level)));
            // The limit object lives until the end of the iteration, so it covers building the
            // photo, the selection and the command.
            const TVectorLimit limit(level);
            // A fresh document with seed 3 for every case and level, so each level starts from
            // identical pixels.
            auto engine = Photo(c.Width, c.Height, 3);
            if (c.Selected)
                SelectPatches(*engine);
            EXPECT_EQ(c.Run(*engine), c.Hash);
        }
}

// OnlyOverall's three channel entries are all {0, 255, 0, 255}, as is OnlyChannels' first entry,
// so each of them reaches one pass, as the case names say.
const TLevelsParams SomeLevels{
    {12, 236, 6, 250}, {{{0, 250, 0, 255}, {5, 255, 0, 255}, {9, 201, 10, 245}}}, 0.8};
const TLevelsParams OnlyOverall{
    {30, 200, 0, 255}, {{{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}}}, 1.7};
const TLevelsParams OnlyChannels{
    {0, 255, 0, 255}, {{{40, 255, 0, 255}, {0, 180, 0, 255}, {0, 255, 60, 200}}}, 1};

} // namespace

TEST(AdjustBytes, LevelsOnTheWholeDocumentAndThroughASelection)
{
    // Turns a parameter set into a runner that applies levels to the working layer and hashes that
    // layer.
    const auto levels = [](const TLevelsParams& P) {
        return [P](TMyFilter& E) {
            E.ApplyLevels(P, lkWorking);
            return HashOf(*E.FWorking);
        };
    };
    CheckPinned({
        {"both passes", 1501, 1003, false, levels(SomeLevels), 10856253857579058004ull},
        {"both passes, selected", 1501, 1003, true, levels(SomeLevels), 2652273368490238198ull},
        {"overall only, selected", 997, 611, true, levels(OnlyOverall), 16794733342592328831ull},
        {"channels only", 997, 611, false, levels(OnlyChannels), 1058053789004908180ull},
        {"channels only, selected", 997, 611, true, levels(OnlyChannels), 7180111528419237302ull},
    });
}

TEST(AdjustBytes, UnsharpMaskAtEveryReducedScale)
{
    // Same shape for the unsharp mask; the third argument is 1.0 in every case.
    const auto unsharp = [](const TUnsharpParams& P) {
        return [P](TMyFilter& E) {
            E.ApplyUnsharpMask(P, lkWorking, 1.0);
            return HashOf(*E.FWorking);
        };
    };
    // Sizes sit just above each threshold named: 2403 x 1701 is 4,087,503 pixels, 1703 x 1251 is
    // 2,130,453, 1001 x 901 is 901,901, 703 x 651 is 457,653, and 301 x 203 is 61,103.
    CheckPinned({
        {"over 4 Mpx, radius 2", 2403, 1701, false, unsharp({2, 0.8, 0}), 5448834361411555058ull},
        {"over 4 Mpx, radius 30, selected", 2403, 1701, true, unsharp({30, 1.5, 4}), 1821815397771416189ull},
        {"over 2 Mpx, radius 12, selected", 1703, 1251, true, unsharp({12, 0.6, 0}), 530602244822676437ull},
        {"over 800 kpx, radius 1", 1001, 901, false, unsharp({1, 3.0, 0}), 14728146314384617611ull},
        {"over 400 kpx, radius 3.3", 703, 651, true, unsharp({3.3, 2.5, 6}), 7976199376117564566ull},
        {"small, radius 0.3", 301, 203, false, unsharp({0.3, 4.0, 0}), 2451610923785106014ull},
        {"small, radius 80", 301, 203, true, unsharp({80, 1.0, 0}), 8102952400850176301ull},
    });
}

TEST(AdjustBytes, UnsharpPreviewFromAFreshAndAKeptBlur)
{
    // A full-HD view at 100 % over part of the picture, then the fitted view, each with the kept blur.
    const auto preview = [](int32_t Zoom, TPoint Origin) {
        // Builds a 1920 x 1080 preview at Zoom with the picture offset by Origin and backs it up,
        // so each of the three previews starts from the same pixels after RestoreBackup.
        return [Zoom, Origin](TMyFilter& E) {
            E.CreatePreviewLayer(Zoom, Origin, {0, 0, 1920, 1080});
            E.BackupLayer(lkPreview);
            EXPECT_TRUE(E.CreateUnsharpBuffers());
            // Zoom 45 gives a scale of 0.45.
            const double scale = Zoom / 100.0;
            E.PreviewUnsharpMask({2.56, 1.0, 0}, true, scale);
            uint64_t h = HashOf(*E.FPreview);
            E.RestoreBackup();
            E.PreviewUnsharpMask({0.98, 2.0, 0}, true, scale);
            // Combining as h * 31 + next makes the pinned value depend on all three previews and
            // on their order.
            h = h * 31 + HashOf(*E.FPreview);
            E.RestoreBackup();
            // The only run with false as its second argument and the only one with a nonzero third
            // parameter.
            E.PreviewUnsharpMask({0.98, 3.5, 2}, false, scale);
            return h * 31 + HashOf(*E.FPreview);
        };
    };
    CheckPinned({
        {"100 %", 2403, 1701, false, preview(100, {-200, -150}), 5378392550361590797ull},
        {"100 %, selected", 2403, 1701, true, preview(100, {-200, -150}), 6290206822838550080ull},
        {"fitted", 2403, 1701, true, preview(45, {0, 0}), 14033591822391510968ull},
    });
}
