// One mouse move of the warp editor's push brush at radius 100 on a 24-megapixel copy: the stamp into the
// field, the render of the stamp's square from the original, and the repaint of that square in a
// full-HD view at 100 %.
#include "bench_support.h"

#include "editors/frame/BoxRenderer.h"
#include "image/kivWVector.h"

#include <QImage>
#include <benchmark/benchmark.h>

static void BM_WarpEditorPushMove(benchmark::State& State)
{
    constexpr int32_t Radius = 100, Step = 30;
    const TKIVLayer original = BenchLayer(1);
    TKIVLayer working = BenchLayer(1);
    TKIVWVector field(BenchWidth, BenchHeight);
    field.SetHardness(0);
    field.SetBrushSize(Radius);
    field.SetOpacity(127);
    QImage view(1920, 1080, QImage::Format_RGB32);
    const TPoint origin{-(BenchWidth - 1920) / 2, -(BenchHeight - 1080) / 2};
    TBoxViewParams params;
    params.Origin = origin;
    params.UseCMS = false;
    int32_t x = BenchWidth / 2 - 800, y = BenchHeight / 2;
    for (auto _ : State) {
        int32_t fromX = x;
        x += Step;
        if (x > BenchWidth / 2 + 800) {
            x = BenchWidth / 2 - 800;
            fromX = x;
        }
        const TRect square =
            IntersectRect({x - Radius, y - Radius, x + Radius, y + Radius}, {0, 0, BenchWidth, BenchHeight});
        field.StampWarp(fromX, y, x, y, wmMove);
        working.RenderWarp(field, original, square, 0, 0, 1.0, ipBilinear);
        RenderBoxView(view,
                      {square.Left + origin.X - 1, square.Top + origin.Y - 1, square.Right + origin.X + 1,
                       square.Bottom + origin.Y + 1},
                      working, params);
        benchmark::DoNotOptimize(view.constBits());
    }
    State.SetItemsProcessed(int64_t(State.iterations()));
}
BENCHMARK(BM_WarpEditorPushMove)->Unit(benchmark::kMillisecond)->UseRealTime();
