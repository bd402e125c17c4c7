// Eyebrow and eyelash placement on a 24-megapixel portrait: one move of a curve drag (the two quick
// placements after the last preview's areas went back, and the repaint of what changed at the view's
// zoom) and the final placement of both templates. The shipped template sets are the templates.
#include "bench_support.h"
#include "engine/core.h"
#include "image/common.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr int32_t ViewWidth = 1600;
constexpr int32_t ViewHeight = 1000;

std::string TemplateFolder()
{
    return AppFolder() + "../bin/StoredImages/eyebrows/";
}

std::unique_ptr<TMyFilter> BenchDocument()
{
    const TChannel r = BenchPlane(1), g = BenchPlane(2), b = BenchPlane(3);
    return std::make_unique<TMyFilter>(r.FPixels.Data(), g.FPixels.Data(), b.FPixels.Data(), BenchWidth,
                                       BenchHeight);
}

// A brow line 1400 pixels long across a portrait's face, as the window lays the curves out from it.
struct TPlacement {
    TTemplatePoints Left, Right;
};

TPlacement BrowPlacement()
{
    const int32_t xl = 2300, yl = 1500, dx = 1400, dy = 40;
    TPlacement p;
    p.Left = {xl + 2 * dx / 5, yl + 2 * dy / 5, xl + (dx + dy) / 10, yl + (dy - dx) / 10, xl, yl, 0, 0, 153};
    p.Right = {xl + 3 * dx / 5,
               yl + 3 * dy / 5,
               xl + (9 * dx + dy) / 10,
               yl + (9 * dy - dx) / 10,
               xl + dx,
               yl + dy,
               0,
               0,
               153};
    return p;
}

TPlacement LashPlacement()
{
    const int32_t xl = 2300, yl = 1800, dx = 1400, dy = 40;
    TPlacement p;
    p.Left = {xl + 3 * dx / 10,
              yl + 3 * dy / 10,
              xl + (3 * dx + 2 * dy) / 20,
              yl + (3 * dy - 2 * dx) / 20,
              xl,
              yl,
              Round(0.15 * dx - 0.12 * dy + xl),
              Round(0.15 * dy + 0.12 * dx + yl),
              255};
    p.Right = {xl + 7 * dx / 10,
               yl + 7 * dy / 10,
               xl + (17 * dx + 2 * dy) / 20,
               yl + (17 * dy - 2 * dx) / 20,
               xl + dx,
               yl + dy,
               xl + Round(0.85 * dx - 0.12 * dy),
               yl + Round(0.12 * dx + 0.85 * dy),
               255};
    return p;
}

void LoadSet(TMyFilter& Engine, bool Lashes)
{
    const std::string folder = TemplateFolder();
    if (Lashes)
        Engine.LoadEyelashTemplates(folder + "EyeULeft.zvt", folder + "EyeURight.zvt",
                                    folder + "EyeLLeft.zvt", folder + "EyeLRight.zvt");
    else
        Engine.LoadEyebrowTemplates(folder + "m001l.zvt", folder + "m001r.zvt");
}

TRect Enclosing(const TRect& A, const TRect& B)
{
    if (A.IsEmpty())
        return B;
    if (B.IsEmpty())
        return A;
    return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
            std::max(A.Bottom, B.Bottom)};
}

// Arguments: the view's zoom, and 1 for eyelashes.
void DragMove(benchmark::State& State)
{
    const int32_t zoom = int32_t(State.range(0));
    const bool lashes = State.range(1) != 0;
    auto engine = BenchDocument();
    LoadSet(*engine, lashes);
    engine->BackupLayer(lkWorking);
    TPlacement placement = lashes ? LashPlacement() : BrowPlacement();
    QImage view(ViewWidth, ViewHeight, QImage::Format_RGB32);
    // The brows in the middle of the view.
    const TPoint origin{ViewWidth / 2 - 3000 * zoom / 100, ViewHeight / 2 - 1500 * zoom / 100};
    TRect leftRect, rightRect;
    int32_t step = 0;
    for (auto _ : State) {
        // The right curve's control point follows the mouse a few pixels at a time.
        placement.Right.YC += (step++ % 20 < 10) ? 3 : -3;
        const TRect before = Enclosing(leftRect, rightRect);
        engine->RestoreBackupRect(leftRect);
        engine->RestoreBackupRect(rightRect);
        if (lashes)
            engine->PreviewEyelashTemplates(placement.Left, leftRect, placement.Right, rightRect);
        else
            engine->PreviewEyebrowTemplates(placement.Left, leftRect, placement.Right, rightRect);
        engine->SetUpdateRect(IntersectRect(Enclosing(before, Enclosing(leftRect, rightRect)),
                                            {0, 0, BenchWidth, BenchHeight}));
        engine->PaintDocument(view, nullptr, zoom, origin, {0, 0, ViewWidth, ViewHeight}, true, true,
                              vmWorking, false);
        benchmark::DoNotOptimize(view.constBits());
    }
}

void FinalPlacement(benchmark::State& State)
{
    const bool lashes = State.range(0) != 0;
    auto engine = BenchDocument();
    const TPlacement placement = lashes ? LashPlacement() : BrowPlacement();
    for (auto _ : State) {
        State.PauseTiming();
        LoadSet(*engine, lashes);
        State.ResumeTiming();
        if (lashes)
            engine->DrawEyelashTemplates(placement.Left, placement.Right);
        else
            engine->DrawEyebrowTemplates(placement.Left, placement.Right);
    }
}

} // namespace

static void BM_EyebrowDragMove(benchmark::State& State)
{
    DragMove(State);
}
BENCHMARK(BM_EyebrowDragMove)
    ->Args({25, 0})
    ->Args({100, 0})
    ->Args({25, 1})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

static void BM_EyebrowFinalPlacement(benchmark::State& State)
{
    FinalPlacement(State);
}
BENCHMARK(BM_EyebrowFinalPlacement)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
