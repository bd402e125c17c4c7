// The colour painting editor's preview on one slider move of its paint-colour dialog: the full-HD
// view-scale copy recoloured by region and drawn into the view. The skin's slider moves, which
// repaints every region (the others' repaint only theirs and the ones after them). Its bar is one
// frame (16 ms).
#include "bench_support.h"

#include "editors/frame/BoxRenderer.h"
#include "image/RecolorPreview.h"
#include "image/kivSelect.h"

#include <QImage>
#include <benchmark/benchmark.h>

namespace
{

constexpr int32_t ViewWidth = 1920;
constexpr int32_t ViewHeight = 1080;

} // namespace

static void BM_ColorPaintPreview(benchmark::State& State)
{
    TKIVLayer base(ViewWidth, ViewHeight), preview(ViewWidth, ViewHeight);
    // Smooth shading with a little grain, as a photograph has.
    uint32_t seed = 7;
    for (int32_t y = 0; y < ViewHeight; ++y)
        for (int32_t x = 0; x < ViewWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int32_t grain = int32_t(seed >> 29) - 4;
            base.FRed->Row(y)[x] = Byte(std::clamp(90 + x / 16 + grain, 0, 255));
            base.FGreen->Row(y)[x] = Byte(std::clamp(70 + y / 10 + grain, 0, 255));
            base.FBlue->Row(y)[x] = Byte(std::clamp(60 + (x + y) / 30 + grain, 0, 255));
        }
    // A portrait's regions at view scale: hair, the face with eyes and mouth, the shirt.
    TKIVSelect map(ViewWidth, ViewHeight, false);
    FillLabel(*map.FCoverage, 670, 80, 1250, 290, rlHair);
    FillLabel(*map.FCoverage, 700, 250, 1220, 860, rlFace);
    FillLabel(*map.FCoverage, 800, 480, 900, 530, rlEyes);
    FillLabel(*map.FCoverage, 1020, 480, 1120, 530, rlEyes);
    FillLabel(*map.FCoverage, 880, 700, 1040, 770, rlMouth);
    FillLabel(*map.FCoverage, 380, 900, 1540, 1080, rlShirt);
    preview.SetToneRange(95, 210);
    TRegionColors colors;
    colors.LipColor = RGBColor(237, 35, 28);
    colors.LipStrength = 60;
    colors.EyeColor = RGBColor(240, 249, 254);
    colors.EyeStrength = 51;
    colors.HairColor = RGBColor(120, 70, 30);
    colors.HairStrength = 255;
    colors.ShirtColor = RGBColor(10, 141, 255);
    colors.ShirtStrength = 255;
    colors.BackgroundColor = RGBColor(0, 161, 255);
    colors.BackgroundStrength = 255;
    QImage view(ViewWidth, ViewHeight, QImage::Format_RGB32);
    TBoxViewParams params;
    params.Smooth = false;
    params.UseCMS = false;
    // Made when the dialog opens: the labels' feathers are worked out at the first preview.
    TRecolorPreview recolor(base, map);
    recolor.Render(preview, colors);
    for (auto _ : State) {
        colors.SkinHue = colors.SkinHue == 0 ? 12 : 0;
        recolor.Render(preview, colors);
        RenderBoxView(view, {0, 0, ViewWidth, ViewHeight}, preview, params);
        benchmark::DoNotOptimize(view.constBits());
    }
}
BENCHMARK(BM_ColorPaintPreview)->Unit(benchmark::kMillisecond)->UseRealTime();
