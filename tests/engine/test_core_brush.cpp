// The engine's brush tools: one stroke per brush kind with its changed area, the undo step restoring
// the exact bytes and redo reproducing them; the selection brushes and the tolerance fill; the line
// brush; the brush settings per target; the warp brush and the warp application; the heal brush.
#include "engine/Inpaint.h"
#include "engine_fixture.h"

#include <cmath>
#include <functional>

using namespace enginetest;

namespace
{

// The document pixels where two layer states differ, as their bounding box (empty when none).
TRect ChangedBox(const TLayerState& A, const TLayerState& B)
{
    TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < A.Height; ++y)
        for (int32_t x = 0; x < A.Width; ++x) {
            const size_t i = size_t(y) * size_t(A.Width) + size_t(x);
            if (A.R[i] != B.R[i] || A.G[i] != B.G[i] || A.B[i] != B.B[i]) {
                box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
                       std::max(box.Bottom, y + 1)};
            }
        }
    return box.Left == INT32_MAX ? TRect() : box;
}

bool Inside(const TRect& Inner, const TRect& Outer)
{
    return Inner.IsEmpty() || (Inner.Left >= Outer.Left && Inner.Top >= Outer.Top &&
                               Inner.Right <= Outer.Right && Inner.Bottom <= Outer.Bottom);
}

struct TStrokeCase {
    const char* Name;
    // One stamp at (X, Y).
    std::function<void(TMyFilter&, int32_t, int32_t)> Stamp;
    int32_t Reach; // how far beyond the radius a stamp may change pixels
};

} // namespace

using BrushTools = EngineTest;

TEST_F(BrushTools, OneStrokePerLayerBrushUndoesAndRedoesExactly)
{
    const std::vector<TStrokeCase> cases = {
        {"brush", [](TMyFilter& E, int32_t X, int32_t Y) { E.BrushAt(X, Y); }, 10 / 16 + 1},
        {"colour", [](TMyFilter& E, int32_t X, int32_t Y) { E.ColorBrushAt(X, Y); }, 0},
        {"automatic colour", [](TMyFilter& E, int32_t X, int32_t Y) { E.AutoColorBrushAt(X, Y); }, 0},
        {"multiply colour", [](TMyFilter& E, int32_t X, int32_t Y) { E.MultiplyColorBrushAt(X, Y); }, 0},
        {"burn highlights", [](TMyFilter& E, int32_t X, int32_t Y) { E.BurnAt(X, Y, 1); }, 0},
        {"burn shadows", [](TMyFilter& E, int32_t X, int32_t Y) { E.BurnAt(X, Y, 3); }, 0},
        {"dodge midtones", [](TMyFilter& E, int32_t X, int32_t Y) { E.DodgeAt(X, Y, 2); }, 0},
        {"desaturate", [](TMyFilter& E, int32_t X, int32_t Y) { E.DesaturateAt(X, Y); }, 0},
        {"saturate", [](TMyFilter& E, int32_t X, int32_t Y) { E.SaturateAt(X, Y); }, 0},
        {"history brush", [](TMyFilter& E, int32_t X, int32_t Y) { E.HistoryBrushAt(X, Y); }, 0},
        {"clone stamp", [](TMyFilter& E, int32_t X, int32_t Y) { E.CloneStampAt(X, Y, 12, -7); }, 0},
        {"heal stamp", [](TMyFilter& E, int32_t X, int32_t Y) { E.InpaintBrush(X, Y, 12, -7, 255, false); },
         0},
    };
    const std::vector<TPoint> stroke = {{30, 25}, {33, 26}, {36, 28}, {39, 29}, {30, 25}};
    for (const TStrokeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        RandomSeed(5);
        auto engine = MakeDocument(80, 60, 3);
        // The working layer differs from the original, so that the history brush has work to do.
        for (int32_t x = 0; x < 80; ++x)
            engine->FWorking->FRed->SetPixel(x, 26, 0);
        const int32_t r = 10;
        engine->SetBrushParams({r, 128, 200, RGBColor(200, 40, 90)}, TBrushTarget::CurrentLayer);
        engine->SetBrushParams({r, 128, 0, 0}, TBrushTarget::BrushMask);
        const TLayerState before = LayerState(*engine->FWorking);

        engine->PrepareHistoryEvent(lkWorking);
        for (const TPoint& p : stroke)
            c.Stamp(*engine, p.X, p.Y);
        engine->ClearStrokeCoverage();
        engine->AddHistoryEvent(lkWorking, c.Name, hbkColor);
        const TLayerState after = LayerState(*engine->FWorking);

        const TRect changed = ChangedBox(before, after);
        EXPECT_FALSE(changed.IsEmpty());
        const int32_t reach = r + c.Reach;
        EXPECT_TRUE(Inside(changed, {30 - reach, 25 - reach, 39 + reach + 1, 29 + reach + 1}));
        EXPECT_TRUE(engine->FDirtyRect.IsEmpty());
        // The stroke plane is clear again for the next stroke.
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 80; ++x)
                ASSERT_EQ(engine->FStrokeCoverage->Row(y)[x], 0);

        engine->Undo(1);
        EXPECT_EQ(LayerState(*engine->FWorking), before);
        engine->Redo(1);
        EXPECT_EQ(LayerState(*engine->FWorking), after);
    }
}

TEST_F(BrushTools, LayerBrushesNeedAPreparedStep)
{
    // Without a pending step there is no stroke base: the brush leaves the layer as it is.
    auto engine = MakeDocument(40, 30);
    engine->SetBrushParams({5, 100, 255, RGBColor(255, 0, 0)}, TBrushTarget::CurrentLayer);
    const TLayerState before = LayerState(*engine->FWorking);
    engine->ColorBrushAt(20, 15);
    engine->BurnAt(20, 15, 2);
    EXPECT_EQ(LayerState(*engine->FWorking), before);
}

TEST_F(BrushTools, SelectionBrushesAndTheirUndo)
{
    auto engine = MakeDocument(60, 40);
    engine->SetBrushParams({4, 10, 99, 0}, TBrushTarget::Selection);
    EXPECT_EQ(engine->FSelection->FHardness, 255);
    EXPECT_EQ(engine->GetBrushSize(TBrushTarget::Selection), 4);

    const TSelectionState empty = SelectionState(*engine->FSelection);
    engine->PrepareHistoryEvent(lkSelection);
    engine->SelectAt(10, 10);
    engine->SelectAt(14, 10);
    engine->AddHistoryEvent(lkSelection, "Select Tool", hbkSelection);
    EXPECT_TRUE(engine->FSelection->FActive);
    EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(12, 10), 255);
    EXPECT_TRUE(engine->FSelection->FMask(12, 10));
    EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(10, 15), 0);
    const TSelectionState selected = SelectionState(*engine->FSelection);

    engine->PrepareHistoryEvent(lkSelection);
    engine->EraseSelectionAt(10, 10);
    engine->AddHistoryEvent(lkSelection, "Erase Selection Tool", hbkSelection);
    EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(10, 10), 0);
    EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(17, 10), 255);

    engine->Undo(1);
    EXPECT_EQ(SelectionState(*engine->FSelection), selected);
    engine->Undo(1);
    EXPECT_EQ(SelectionState(*engine->FSelection).Coverage, empty.Coverage);

    // A stroke on an inactive selection starts from an empty one; on an active one it adds.
    engine->FSelection->FCoverage->SetPixel(50, 30, 255);
    engine->FSelection->FActive = false;
    engine->SelectAt(5, 5);
    EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(50, 30), 0);
    engine->SelectAt(30, 30);
    EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(5, 5), 255);
}

TEST_F(BrushTools, ToleranceFillUndoCoversTheFilledArea)
{
    // A flat document: the fill reaches every pixel, far beyond the brush square.
    const std::vector<Byte> flat(size_t(90 * 70), 120);
    TMyFilter engine(flat.data(), flat.data(), flat.data(), 90, 70);
    engine.SetBrushParams({3, 128, 255, 0}, TBrushTarget::CurrentLayer);
    engine.PrepareHistoryEvent(lkSelection);
    engine.ToleranceFillAt(45, 35, 30);
    EXPECT_EQ(engine.History.FHistoryRect, (TRect{0, 0, 90, 70}));
    engine.AddHistoryEvent(lkSelection, "test test", hbkSelection);
    EXPECT_EQ(engine.FSelection->FCoverage->GetPixel(1, 1), 255);
    EXPECT_EQ(engine.FSelection->FCoverage->GetPixel(88, 68), 255);
    engine.Undo(1);
    for (int32_t y = 0; y < 70; ++y)
        for (int32_t x = 0; x < 90; ++x)
            ASSERT_EQ(engine.FSelection->FCoverage->Row(y)[x], 0) << x << "," << y;
}

TEST_F(BrushTools, LineBrushSpacesItsStampsAndKeepsTheHardness)
{
    auto engine = MakeDocument(40, 120);
    engine->SetBrushParams({10, 200, 255, RGBColor(250, 250, 250)}, TBrushTarget::CurrentLayer);
    engine->PrepareHistoryEvent(lkWorking);
    engine->BrushLine(0, 0, 0, 100);
    // Stamps at y = 4, 10, ..., 100: the first one farther than half a radius from (-1, -1).
    EXPECT_EQ(engine->History.FHistoryRect, (TRect{-10, -6, 11, 111}));
    EXPECT_EQ(engine->FWorking->FHardness, 200);
    engine->ClearStrokeCoverage();
    engine->AddHistoryEvent(lkWorking, "Nose Line Tool", hbkColor);
    EXPECT_EQ(engine->FillHistoryList().Captions.size(), 2u);

    // Equal end points make one jittered stamp.
    engine->PrepareHistoryEvent(lkWorking);
    engine->BrushLine(20, 60, 20, 60);
    EXPECT_EQ(engine->History.FHistoryRect, (TRect{20 - 11, 60 - 11, 20 + 12, 60 + 12}));
    engine->CancelHistoryEvent(lkWorking);
}

TEST_F(BrushTools, BrushSettingsByTarget)
{
    auto engine = MakeDocument(30, 30);
    engine->SetBrushParams({7, 90, 120, RGBColor(1, 2, 3)}, TBrushTarget::CurrentLayer);
    EXPECT_EQ(engine->FWorking->FBrushSize, 7);
    EXPECT_EQ(engine->FWorking->FHardness, 90);
    EXPECT_EQ(engine->FWorking->FOpacity, 120);
    EXPECT_EQ(engine->FWorking->FColor, RGBColor(1, 2, 3));
    EXPECT_EQ(engine->GetBrushSize(TBrushTarget::CurrentLayer), 7);

    engine->SetBrushParams({5, 90, 120, 0}, TBrushTarget::Selection);
    EXPECT_EQ(engine->GetBrushSize(TBrushTarget::Selection), 5);
    EXPECT_EQ(engine->GetBrushSize(TBrushTarget(2)), 5);

    // The brush mask: target 3 only in retouch mode, target 4 always with its hardness.
    const int32_t size = engine->Retouch.FRetouchMask->FBrushSize;
    engine->SetBrushParams({9, 90, 120, 0}, TBrushTarget::BrushMaskInRetouch);
    EXPECT_EQ(engine->Retouch.FRetouchMask->FBrushSize, size);
    engine->SetBrushParams({9, 90, 120, 0}, TBrushTarget::BrushMask);
    EXPECT_EQ(engine->Retouch.FRetouchMask->FBrushSize, 9);
    EXPECT_EQ(engine->Retouch.FRetouchMask->FHardness, 90);
    EXPECT_EQ(engine->Retouch.FRetouchMask->FOpacity, 0);
    engine->SetBrushParams({1, 1, 1, 1}, TBrushTarget(2));
    EXPECT_EQ(engine->FWorking->FBrushSize, 7);
}

TEST_F(BrushTools, ReprocessBrushPaintsTheBrushMaskWithinTheSelection)
{
    auto engine = MakeDocument(40, 30);
    engine->SetBrushParams({4, 255, 0, 0}, TBrushTarget::BrushMask);
    engine->ReprocessBrushAt(10, 10);
    EXPECT_EQ(engine->Retouch.FRetouchMask->FCoverage->GetPixel(10, 10), 0) << "no retouch layers: nothing";

    engine->Retouch.FRetouchActive = true;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 11; ++x)
            engine->FSelection->FCoverage->SetPixel(x, y, 255);
    engine->FSelection->FActive = true;
    engine->ReprocessBrushAt(10, 10);
    EXPECT_EQ(engine->Retouch.FRetouchMask->FCoverage->GetPixel(9, 10), 255);
    EXPECT_EQ(engine->Retouch.FRetouchMask->FCoverage->GetPixel(12, 10), 0);
}

TEST_F(BrushTools, WarpApplicationRegionAndWarpBrush)
{
    auto engine = MakeDocument(200, 150);
    TKIVWVector field(50, 40);
    engine->PrepareHistoryEvent(lkWorking);
    engine->ApplyWarp(field, {10, 20, 30, 40}, 100, 50, 0.5, false);
    EXPECT_EQ(engine->History.FHistoryRect, (TRect{120, 90, 161, 131}));
    engine->CancelHistoryEvent(lkWorking);

    // The warp brush pushes the layer along the motion inside its square, from the backup.
    auto doc = MakeDocument(60, 50);
    doc->Warp.FWarpVector = std::make_unique<TKIVWVector>(60, 50);
    doc->Warp.FWarpVector->SetBrushSize(8);
    doc->Warp.FWarpVector->SetOpacity(255);
    doc->Caches.FBackup = std::make_unique<TKIVLayer>(60, 50);
    doc->Caches.FBackup->CopyFrom(*doc->FWorking);
    const TLayerState before = LayerState(*doc->FWorking);
    doc->PrepareHistoryEvent(lkWorking);
    doc->WarpBrushAt(30, 25, 34, 25);
    doc->AddHistoryEvent(lkWorking, "Portrait Warping", hbkColor);
    const TLayerState after = LayerState(*doc->FWorking);
    const TRect changed = ChangedBox(before, after);
    EXPECT_FALSE(changed.IsEmpty());
    EXPECT_TRUE(Inside(changed, {34 - 8, 25 - 8, 34 + 9, 25 + 9}));
    doc->Undo(1);
    EXPECT_EQ(LayerState(*doc->FWorking), before);
}

TEST_F(BrushTools, HealStrokeFillsASpotFromItsSurroundings)
{
    // A smooth gradient with a dark spot; the clone source lies 30 pixels to the left on clean skin.
    const int32_t w = 120, h = 100;
    TBuffers b;
    for (auto* plane : {&b.R, &b.G, &b.B})
        plane->resize(size_t(w * h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y * w + x);
            const bool spot = (x - 70) * (x - 70) + (y - 50) * (y - 50) <= 25;
            b.R[i] = spot ? 40 : Byte(150 + x / 4);
            b.G[i] = spot ? 20 : Byte(110 + y / 5);
            b.B[i] = spot ? 20 : 90;
        }
    TMyFilter engine(b.R.data(), b.G.data(), b.B.data(), w, h);
    // The spot lies well inside the brush, where the painted strength is nearly full.
    engine.SetBrushParams({16, 254, 255, 0}, TBrushTarget::CurrentLayer);
    engine.SetBrushParams({16, 254, 0, 0}, TBrushTarget::BrushMask);
    const TLayerState before = LayerState(*engine.FWorking);

    engine.PrepareHistoryEvent(lkWorking);
    for (int32_t x = 68; x <= 72; x += 2)
        engine.InpaintBrush(x, 50, 30, 0, 200, false);
    engine.InpaintBrush(0, 0, 30, 0, 255, true);
    engine.ClearStrokeCoverage();
    engine.AddHistoryEvent(lkWorking, "Repair Brush", hbkColor);
    EXPECT_TRUE(engine.FDirtyRect.IsEmpty());
    EXPECT_FALSE(engine.Retouch.FRetouchMask->FActive);

    const TKIVLayer& layer = *engine.FWorking;
    for (int32_t y = 45; y <= 55; ++y)
        for (int32_t x = 65; x <= 75; ++x) {
            if ((x - 70) * (x - 70) + (y - 50) * (y - 50) > 25)
                continue;
            EXPECT_NEAR(layer.FRed->GetPixel(x, y), 150 + x / 4, 12) << x << "," << y;
            EXPECT_NEAR(layer.FGreen->GetPixel(x, y), 110 + y / 5, 12) << x << "," << y;
            EXPECT_NEAR(layer.FBlue->GetPixel(x, y), 90, 12) << x << "," << y;
        }
    // Beyond the painted disc nothing moved.
    const TLayerState after = LayerState(layer);
    EXPECT_TRUE(Inside(ChangedBox(before, after), {68 - 16, 50 - 16, 72 + 17, 50 + 17}));
    engine.Undo(1);
    EXPECT_EQ(LayerState(*engine.FWorking), before);
}

TEST(Inpaint, RegionScaleAndMargin)
{
    struct TCase {
        const char* Name;
        TRect Box; // painted pixels, exclusive
        double Radius;
        double Scale;
        TRect Bounds; // inclusive
    };
    const std::vector<TCase> cases = {
        {"10 x 40 at full scale", {100, 100, 111, 141}, 1, 1, {100 - 11, 100 - 11, 110 + 11, 140 + 11}},
        {"100 x 200 at a fifth", {100, 100, 201, 301}, 1, 0.2, {100 - 51, 100 - 51, 200 + 51, 300 + 51}},
        {"a single pixel at full scale",
         {150, 150, 151, 151},
         3,
         1,
         {150 - 13, 150 - 13, 150 + 13, 150 + 13}},
        {"clamped at the document's edge", {0, 0, 11, 41}, 1, 1, {1, 1, 10 + 11, 40 + 11}},
    };
    TKIVLayer source(400, 400);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKIVLayer target(400, 400);
        TKIVSelect mask(400, 400, false);
        for (int32_t y = c.Box.Top; y < c.Box.Bottom; ++y)
            for (int32_t x = c.Box.Left; x < c.Box.Right; ++x)
                mask.FCoverage->SetPixel(x, y, 255);
        TInpaint inpaint(400, 400);
        inpaint.InpaintRegion(source, target, mask, 0, 0, c.Radius);
        EXPECT_DOUBLE_EQ(inpaint.FScale, c.Scale);
        EXPECT_EQ(inpaint.FBounds, c.Bounds);
        EXPECT_EQ(inpaint.FRegion, nullptr);
    }
}

TEST(Inpaint, EmptyMaskChangesNothing)
{
    TKIVLayer source(50, 40), target(50, 40);
    target.FRed->FPixels.Fill(7);
    TKIVSelect mask(50, 40, false);
    TInpaint inpaint(50, 40);
    inpaint.InpaintRegion(source, target, mask, 3, 3, 2);
    EXPECT_EQ(inpaint.FBounds, (TRect{50, 40, 0, 0}));
    EXPECT_EQ(target.FRed->GetPixel(25, 20), 7);
}

TEST_F(BrushTools, HealFinishWithAnEmptyMaskChangesNothing)
{
    auto engine = MakeDocument(40, 30);
    const TLayerState before = LayerState(*engine->FWorking);
    engine->PrepareHistoryEvent(lkWorking);
    engine->InpaintBrush(0, 0, 5, 5, 255, true);
    engine->AddHistoryEvent(lkWorking, "Repair Brush", hbkColor);
    EXPECT_EQ(LayerState(*engine->FWorking), before);
    EXPECT_FALSE(engine->Retouch.FRetouchMask->FActive);
    EXPECT_EQ(engine->FillHistoryList().Captions.size(), 1u);
}
