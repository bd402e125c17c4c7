// Region recolouring on a 24-megapixel portrait with face, eyes, mouth, hair and shirt painted, and
// the colour-painting brushes at their largest size. Read BM_RecolorAllRegions beside
// BM_GaussianBlur_OpenCV/20 of the same run.
#include "bench_support.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"

#include <benchmark/benchmark.h>

namespace
{

std::unique_ptr<TKIVLayer> PortraitLayer()
{
    auto layer = std::make_unique<TKIVLayer>(BenchWidth, BenchHeight);
    layer->AdoptPixelArrays(std::move(BenchPlane(21).FPixels), std::move(BenchPlane(22).FPixels),
                            std::move(BenchPlane(23).FPixels), TPixelArray(), BenchWidth, BenchHeight);
    return layer;
}

// An upright portrait's regions in a landscape frame.
std::unique_ptr<TKIVSelect> PortraitMap()
{
    auto map = std::make_unique<TKIVSelect>(BenchWidth, BenchHeight, false);
    LabelPortraitRegions(*map->FCoverage);
    return map;
}

TRegionColors PaintColors()
{
    TRegionColors c;
    c.SkinHue = 2;
    c.SkinSat = 10;
    c.LipColor = RGBColor(237, 35, 28);
    c.LipStrength = 60;
    c.EyeColor = RGBColor(240, 249, 254);
    c.EyeStrength = 51;
    c.HairColor = RGBColor(120, 70, 30);
    c.HairStrength = 255;
    c.ShirtColor = RGBColor(10, 141, 255);
    c.ShirtStrength = 255;
    c.BackgroundColor = RGBColor(0, 161, 255);
    c.BackgroundStrength = 255;
    return c;
}

} // namespace

// The editor's Paint on OK: the layer is put back between runs, outside the timing.
static void BM_RecolorAllRegions(benchmark::State& state)
{
    const auto source = PortraitLayer();
    auto layer = PortraitLayer();
    const auto map = PortraitMap();
    TChannel stroke(BenchWidth, BenchHeight);
    layer->AttachStrokeMask(&stroke);
    const TRegionColors colors = PaintColors();
    RandomSeed(1);
    const TProcessCpu cpu;
    for (auto _ : state) {
        layer->RecolorAllRegions(*source, *map, colors);
        state.PauseTiming();
        layer->CopyFrom(*source);
        state.ResumeTiming();
    }
    cpu.Report(state);
    benchmark::DoNotOptimize(layer->FRed->FPixels.Data());
}
BENCHMARK(BM_RecolorAllRegions)->Unit(benchmark::kMillisecond)->UseRealTime();

// The editor's colour brush at its largest size: one stamp of radius 500 per iteration, the stroke
// plane cleared between stamps outside the timing.
static void BM_ColorBrushStampRadius500(benchmark::State& state)
{
    const auto base = PortraitLayer();
    auto layer = PortraitLayer();
    TChannel stroke(BenchWidth, BenchHeight);
    layer->AttachStrokeMask(&stroke);
    layer->SetBrushSize(500);
    layer->SetHardness(0);
    layer->SetOpacity(255);
    layer->SetColor(RGBColor(230, 150, 120));
    const bool skinTone = state.range(0) == 1;
    RandomSeed(1);
    int32_t i = 0;
    for (auto _ : state) {
        const int32_t x = 1000 + (i * 397) % 4000, y = 1000 + (i * 211) % 2000;
        ++i;
        if (skinTone)
            layer->StampSkinTone(*base, x, y, 0, 0, 0);
        else
            layer->StampColorKeepLuma(*base, x, y);
        state.PauseTiming();
        layer->ClearStrokeMaskRect({x - 500, y - 500, x + 501, y + 501});
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(layer->FRed->FPixels.Data());
}
// 0: the colour brush (luma kept), 1: the face colour brush (skin tones).
BENCHMARK(BM_ColorBrushStampRadius500)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
