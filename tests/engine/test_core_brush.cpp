// The engine's brush tools: one stroke per brush kind with its changed area, the undo step restoring
// the exact bytes and redo reproducing them; the selection brushes and the tolerance fill; the line
// brush; the brush settings per target; the warp brush and the warp application; the heal brush.
#include "engine/Inpaint.h"
#include "engine_fixture.h"

#include <cmath>
#include <functional>
#include <random>

using namespace enginetest;

namespace
{

// The document pixels where two layer states differ, as their bounding box (empty when none).
TRect ChangedBox(const TLayerState& A, const TLayerState& B)
{
    // The box starts inverted, so the first differing pixel sets all four edges. If no pixel
    // differs, Left stays INT32_MAX and an empty rectangle is returned.
    TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < A.Height; ++y)
        for (int32_t x = 0; x < A.Width; ++x) {
            const size_t i = size_t(y) * size_t(A.Width) + size_t(x);
            if (A.R[i] != B.R[i] || A.G[i] != B.G[i] || A.B[i] != B.B[i]) {
                // Right and Bottom are exclusive, hence x + 1 and y + 1.
                box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
                       std::max(box.Bottom, y + 1)};
            }
        }
    return box.Left == INT32_MAX ? TRect() : box;
}

bool Inside(const TRect& Inner, const TRect& Outer)
{
    // An empty inner box counts as inside any outer box. Otherwise all four half-open edges must
    // lie within.
    return Inner.IsEmpty() || (Inner.Left >= Outer.Left && Inner.Top >= Outer.Top &&
                               Inner.Right <= Outer.Right && Inner.Bottom <= Outer.Bottom);
}

struct TStrokeCase {
    const char* Name;
    // One stamp at (X, Y).
    std::function<void(TMyFilter&, int32_t, int32_t)> Stamp;
    // For the plain brush this is 10/16 + 1 = 1 by integer division, so it may spill one pixel
    // past its radius; the other kinds may not spill at all.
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
        {"burn highlights", [](TMyFilter& E, int32_t X, int32_t Y) { E.BurnAt(X, Y, trHighlights); }, 0},
        {"burn shadows", [](TMyFilter& E, int32_t X, int32_t Y) { E.BurnAt(X, Y, trShadows); }, 0},
        {"dodge midtones", [](TMyFilter& E, int32_t X, int32_t Y) { E.DodgeAt(X, Y, trMidtones); }, 0},
        {"desaturate", [](TMyFilter& E, int32_t X, int32_t Y) { E.DesaturateAt(X, Y); }, 0},
        {"saturate", [](TMyFilter& E, int32_t X, int32_t Y) { E.SaturateAt(X, Y); }, 0},
        {"history brush", [](TMyFilter& E, int32_t X, int32_t Y) { E.HistoryBrushAt(X, Y); }, 0},
        {"clone stamp", [](TMyFilter& E, int32_t X, int32_t Y) { E.CloneStampAt(X, Y, 12, -7); }, 0},
        {"heal stamp", [](TMyFilter& E, int32_t X, int32_t Y) { E.InpaintBrush(X, Y, 12, -7, 255, false); },
         0},
    };
    // The stroke returns to its first point, so the last stamp lands on already painted pixels.
    // The stamp centres span x 30..39 and y 25..29.
    const std::vector<TPoint> stroke = {{30, 25}, {33, 26}, {36, 28}, {39, 29}, {30, 25}};
    for (const TStrokeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Reseeded per case so every brush kind starts from the same random state.
        RandomSeed(5);
        auto engine = MakeDocument(80, 60, 3);
        // The working layer differs from the original, so that the history brush has work to do.
        for (int32_t x = 0; x < 80; ++x)
            engine->FWorking->FRed->SetPixel(x, 26, 0);
        const int32_t r = 10;
        // The fields are size, hardness, opacity and colour, as the settings test below confirms.
        // The brush mask is given opacity 0.
        engine->SetBrushParams({r, 128, 200, RGBColor(200, 40, 90)}, TBrushTarget::CurrentLayer);
        engine->SetBrushParams({r, 128, 0, 0}, TBrushTarget::BrushMask);
        const TLayerState before = LayerState(*engine->FWorking);

        // The pending step must open before stamping. Without one the layer brushes leave the
        // layer as it is, as the next test shows.
        TUndoStep edit(engine->History, lkWorking);
        for (const TPoint& p : stroke)
            c.Stamp(*engine, p.X, p.Y);
        // The stroke plane is cleared before the commit. The checks below expect it all zero and
        // the dirty rectangle empty afterwards.
        engine->ClearStrokeCoverage();
        edit.Commit(c.Name, hbkColor);
        const TLayerState after = LayerState(*engine->FWorking);

        const TRect changed = ChangedBox(before, after);
        EXPECT_FALSE(changed.IsEmpty());
        const int32_t reach = r + c.Reach;
        // The stamp centres widened by the reach on every side, plus one for the exclusive edges.
        // For the plain brush, with reach 11, this is {19, 14, 51, 41}.
        EXPECT_TRUE(Inside(changed, {30 - reach, 25 - reach, 39 + reach + 1, 29 + reach + 1}));
        EXPECT_TRUE(engine->FDirtyRect.IsEmpty());
        // The stroke plane is clear again for the next stroke.
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 80; ++x)
                ASSERT_EQ(engine->FStrokeCoverage->Row(y)[x], 0);

        // Undo must give back the bytes before the stroke exactly, and redo the bytes after it.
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
    engine->BurnAt(20, 15, trMidtones);
    EXPECT_EQ(LayerState(*engine->FWorking), before);
}

// The selection target takes size 4 but ends with hardness 255, whatever hardness is passed.
TEST_F(BrushTools, SelectionBrushesAndTheirUndo)
{
    auto engine = MakeDocument(60, 40);
    engine->SetBrushParams({4, 10, 99, 0}, TBrushTarget::Selection);
    EXPECT_EQ(engine->FSelection->FHardness, 255);
    EXPECT_EQ(engine->GetBrushSize(TBrushTarget::Selection), 4);

    const TSelectionState empty = SelectionState(*engine->FSelection);
    TUndoStep edit(engine->History, lkSelection);
    // Stamps of radius 4 at x 10 and 14 fully cover (12, 10), between them. (10, 15) lies five
    // rows below the first centre, outside the radius, and stays 0.
    engine->SelectAt(10, 10);
    engine->SelectAt(14, 10);
    edit.Commit("Select Tool", hbkSelection);
    EXPECT_TRUE(engine->FSelection->FActive);
    EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(12, 10), 255);
    EXPECT_TRUE(engine->FSelection->FMask(12, 10));
    EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(10, 15), 0);
    const TSelectionState selected = SelectionState(*engine->FSelection);

    TUndoStep erase(engine->History, lkSelection);
    // Erasing at (10, 10) with radius 4 clears that pixel. (17, 10) is 7 away and still held by
    // the second stamp at x 14, so it stays 255.
    engine->EraseSelectionAt(10, 10);
    erase.Commit("Erase Selection Tool", hbkSelection);
    EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(10, 10), 0);
    EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(17, 10), 255);

    // Two undos step back through the erase and then the select. Only the coverage is compared
    // with the empty state at the end.
    engine->Undo(1);
    EXPECT_EQ(SelectionState(*engine->FSelection), selected);
    engine->Undo(1);
    EXPECT_EQ(SelectionState(*engine->FSelection).Coverage, empty.Coverage);

    // A stroke on an inactive selection starts from an empty one; on an active one it adds.
    engine->FSelection->FCoverage->SetPixel(50, 30, 255);
    engine->FSelection->FActive = false;
    engine->SelectAt(5, 5);
    EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(50, 30), 0);
    // The selection is active after the previous stamp, so this stroke adds to it and (5, 5) stays
    // covered.
    engine->SelectAt(30, 30);
    EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(5, 5), 255);
}

TEST_F(BrushTools, ToleranceFillUndoCoversTheFilledArea)
{
    // A flat document: the fill reaches every pixel, far beyond the brush square.
    const std::vector<Byte> flat(size_t(90 * 70), 120);
    // All three planes read the same buffer of 120, so the document is one flat grey.
    TMyFilter engine(flat.data(), flat.data(), flat.data(), 90, 70);
    engine.SetBrushParams({3, 128, 255, 0}, TBrushTarget::CurrentLayer);
    TUndoStep edit(engine.History, lkSelection);
    engine.ToleranceFillAt(45, 35, 30);
    // The pending area is the whole 90 by 70 document, not just the 3-pixel brush square, because
    // the fill reaches every pixel.
    EXPECT_EQ(engine.History.PendingRect(), (TRect{0, 0, 90, 70}));
    edit.Commit("test test", hbkSelection);
    EXPECT_EQ(engine.FSelection->FCoverage->GetPixel(1, 1), 255);
    EXPECT_EQ(engine.FSelection->FCoverage->GetPixel(88, 68), 255);
    // Undo has to clear every filled pixel, including those far outside the brush square.
    engine.Undo(1);
    for (int32_t y = 0; y < 70; ++y)
        for (int32_t x = 0; x < 90; ++x)
            ASSERT_EQ(engine.FSelection->FCoverage->Row(y)[x], 0) << x << "," << y;
}

TEST_F(BrushTools, LineBrushSpacesItsStampsAndKeepsTheHardness)
{
    auto engine = MakeDocument(40, 120);
    engine->SetBrushParams({10, 200, 255, RGBColor(250, 250, 250)}, TBrushTarget::CurrentLayer);
    TUndoStep edit(engine->History, lkWorking);
    engine->BrushLine(0, 0, 0, 100);
    // Stamps at y = 4, 10, ..., 100: the first one farther than half a radius from (-1, -1).
    EXPECT_EQ(engine->History.PendingRect(), (TRect{-10, -6, 11, 111}));
    EXPECT_EQ(engine->FWorking->FHardness, 200);
    engine->ClearStrokeCoverage();
    edit.Commit("Nose Line Tool", hbkColor);
    // The committed line makes the second caption in the history list.
    EXPECT_EQ(engine->FillHistoryList().Captions.size(), 2u);

    // Equal end points make one jittered stamp.
    TUndoStep single(engine->History, lkWorking);
    engine->BrushLine(20, 60, 20, 60);
    // One pixel wider than the radius of 10 on each side: 9..31 exclusive around (20, 60).
    EXPECT_EQ(engine->History.PendingRect(), (TRect{20 - 11, 60 - 11, 20 + 12, 60 + 12}));
    // Cancel drops the pending single stamp without recording it.
    single.Cancel();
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
    // Target 2 reads the selection's size, 5.
    EXPECT_EQ(engine->GetBrushSize(TBrushTarget(2)), 5);

    // The brush mask: target 3 only in retouch mode, target 4 always with its hardness.
    const int32_t size = engine->Retouch.FRetouchMask->FBrushSize;
    // In retouch mode only: the mask's size stays as it was here. The BrushMask target that
    // follows does take 9, hardness 90 and opacity 0.
    engine->SetBrushParams({9, 90, 120, 0}, TBrushTarget::BrushMaskInRetouch);
    EXPECT_EQ(engine->Retouch.FRetouchMask->FBrushSize, size);
    engine->SetBrushParams({9, 90, 120, 0}, TBrushTarget::BrushMask);
    EXPECT_EQ(engine->Retouch.FRetouchMask->FBrushSize, 9);
    EXPECT_EQ(engine->Retouch.FRetouchMask->FHardness, 90);
    EXPECT_EQ(engine->Retouch.FRetouchMask->FOpacity, 0);
    // Setting target 2 leaves the working layer's size of 7 unchanged.
    engine->SetBrushParams({1, 1, 1, 1}, TBrushTarget(2));
    EXPECT_EQ(engine->FWorking->FBrushSize, 7);
}

TEST_F(BrushTools, ReprocessBrushPaintsTheBrushMaskWithinTheSelection)
{
    auto engine = MakeDocument(40, 30);
    engine->SetBrushParams({4, 255, 0, 0}, TBrushTarget::BrushMask);
    engine->ReprocessBrushAt(10, 10);
    EXPECT_EQ(engine->Retouch.FRetouchMask->FCoverage->GetPixel(10, 10), 0) << "no retouch layers: nothing";

    // With retouch active, the selection covers only columns 0..10. The stamp of radius 4 at x 10
    // paints (9, 10), but (12, 10) lies outside the selection and stays 0.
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
    TUndoStep edit(engine->History, lkWorking);
    engine->ApplyWarp(field, {10, 20, 30, 40}, 100, 50, 0.5, false);
    // Each edge is the field rectangle divided by the scale plus the offset, with one added on the
    // right and bottom. Left is 10 / 0.5 + 100 = 120 and right is 30 / 0.5 + 100 + 1 = 161.
    EXPECT_EQ(engine->History.PendingRect(), (TRect{120, 90, 161, 131}));
    edit.Cancel();

    // The warp brush pushes the layer along the motion inside its square, from the backup.
    auto doc = MakeDocument(60, 50);
    // The warp brush needs a warp field and a backup copy of the layer to read from; both are
    // built here by hand.
    doc->Warp.FWarpVector = std::make_unique<TKIVWVector>(60, 50);
    doc->Warp.FWarpVector->SetBrushSize(8);
    doc->Warp.FWarpVector->SetOpacity(255);
    doc->Caches.FBackup = std::make_unique<TKIVLayer>(60, 50);
    doc->Caches.FBackup->CopyFrom(*doc->FWorking);
    const TLayerState before = LayerState(*doc->FWorking);
    TUndoStep warp(doc->History, lkWorking);
    doc->WarpBrushAt(30, 25, 34, 25);
    warp.Commit("Portrait Warping", hbkColor);
    const TLayerState after = LayerState(*doc->FWorking);
    const TRect changed = ChangedBox(before, after);
    EXPECT_FALSE(changed.IsEmpty());
    // The change must lie within the 8-pixel square around the end point (34, 25), which is {26,
    // 17, 43, 34}.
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
            // A disc of radius 5 around (70, 50), 81 pixels, set darker than the gradient around
            // it.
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

    TUndoStep edit(engine.History, lkWorking);
    // Three stamps at x 68, 70 and 72, each reading from 30 pixels to the left. The call whose
    // last argument is true ends the stroke, and after it the retouch mask is inactive.
    for (int32_t x = 68; x <= 72; x += 2)
        engine.InpaintBrush(x, 50, 30, 0, 200, false);
    engine.InpaintBrush(0, 0, 30, 0, 255, true);
    engine.ClearStrokeCoverage();
    edit.Commit("Repair Brush", hbkColor);
    EXPECT_TRUE(engine.FDirtyRect.IsEmpty());
    EXPECT_FALSE(engine.Retouch.FRetouchMask->FActive);

    const TKIVLayer& layer = *engine.FWorking;
    for (int32_t y = 45; y <= 55; ++y)
        for (int32_t x = 65; x <= 75; ++x) {
            if ((x - 70) * (x - 70) + (y - 50) * (y - 50) > 25)
                continue;
            // Each spot pixel must land within 12 of the gradient value the clean picture has
            // there.
            EXPECT_NEAR(layer.FRed->GetPixel(x, y), 150 + x / 4, 12) << x << "," << y;
            EXPECT_NEAR(layer.FGreen->GetPixel(x, y), 110 + y / 5, 12) << x << "," << y;
            EXPECT_NEAR(layer.FBlue->GetPixel(x, y), 90, 12) << x << "," << y;
        }
    // Beyond the painted disc nothing moved.
    const TLayerState after = LayerState(layer);
    // Changes stay within the 16-pixel brush around stamp centres x 68..72 on row 50.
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
    // Box is exclusive and Bounds inclusive. At full scale the margin is 11 around a radius of 1
    // and 13 around a radius of 3; the 101 by 201 box is solved at scale 0.2 with a margin of 51.
    // At the document edge the low bounds stop at 1, not 0.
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
        // The working region is released once the fill is done.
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
    // With nothing painted the bounds stay inverted, width and height against zero, and the target
    // keeps its 7s.
    EXPECT_EQ(inpaint.FBounds, (TRect{50, 40, 0, 0}));
    EXPECT_EQ(target.FRed->GetPixel(25, 20), 7);
}

TEST_F(BrushTools, HealFinishWithAnEmptyMaskChangesNothing)
{
    auto engine = MakeDocument(40, 30);
    const TLayerState before = LayerState(*engine->FWorking);
    TUndoStep edit(engine->History, lkWorking);
    engine->InpaintBrush(0, 0, 5, 5, 255, true);
    edit.Commit("Repair Brush", hbkColor);
    EXPECT_EQ(LayerState(*engine->FWorking), before);
    EXPECT_FALSE(engine->Retouch.FRetouchMask->FActive);
    // The commit of an unchanged step adds no caption: one caption here, against two after the
    // committed line stroke above.
    EXPECT_EQ(engine->FillHistoryList().Captions.size(), 1u);
}

TEST_F(BrushTools, WarpApplicationRendersTheEditorsFieldAndUndoes)
{
    // The editor worked on a half-size copy at the document's origin and pushed a patch sideways.
    auto engine = MakeDocument(120, 90);
    TKIVWVector field(60, 45);
    field.SetBrushSize(6);
    field.SetOpacity(255);
    // The field is half the document's size. The patch pushed from (25, 20) to (30, 20) with a
    // 6-pixel brush lies inside the rectangle passed below.
    field.StampWarp(25, 20, 30, 20, wmMove);
    const TLayerState before = LayerState(*engine->FWorking);
    TUndoStep edit(engine->History, lkWorking);
    engine->ApplyWarp(field, {24, 14, 37, 27}, 0, 0, 0.5, true);
    edit.Commit("Portrait Warping", hbkColor);
    const TLayerState after = LayerState(*engine->FWorking);
    const TRect changed = ChangedBox(before, after);
    EXPECT_FALSE(changed.IsEmpty());
    // The field rectangle doubled, with one added on the exclusive edges: 24*2 = 48, 14*2 = 28,
    // 37*2 + 1 = 75, 27*2 + 1 = 55.
    EXPECT_TRUE(Inside(changed, {48, 28, 75, 55}));
    EXPECT_TRUE(engine->FDirtyRect.IsEmpty());
    engine->Undo(1);
    EXPECT_EQ(LayerState(*engine->FWorking), before);
    engine->Redo(1);
    EXPECT_EQ(LayerState(*engine->FWorking), after);
}

namespace
{

// The heal fill written out the slow way, word for word: whole-grid scans for the waves and for the
// neighbours of each pixel, so that the fast form's shortcuts are checked against it.
struct TLiteralInpaint {
    // Flags hold 1 for known pixels, 0 for the band and 2 for painted pixels not yet reached.
    // Saved keeps the flags as they were before the first march. T holds arrival times, with Inf
    // for pixels not yet reached.
    int32_t W = 0, H = 0;
    std::vector<int32_t> Flags, Saved;
    std::vector<double> T;
    TKIVLayer* Region = nullptr;
    static constexpr double Inf = 4294967295.0;

    int32_t& F(int32_t X, int32_t Y) { return Flags[size_t(Y * W + X)]; }
    double& Tm(int32_t X, int32_t Y) { return T[size_t(Y * W + X)]; }

    // Two-neighbour arrival time. With neither neighbour known it is Inf, and with one known it is
    // that time + 1. With both known it takes the smaller root of (s-ta)^2 + (s-tb)^2 = 1 if that
    // root is not below either time, else the larger root. For ta = tb = 0, q = sqrt(2): s =
    // -0.707 fails and 0.707 is returned.
    double Solve(int32_t AX, int32_t AY, int32_t BX, int32_t BY)
    {
        const bool a = F(AX, AY) == 1, b = F(BX, BY) == 1;
        if (!a && !b)
            return Inf;
        if (a && !b)
            return Tm(AX, AY) + 1;
        if (!a)
            return Tm(BX, BY) + 1;
        const double ta = Tm(AX, AY), tb = Tm(BX, BY), d = ta - tb;
        // When the two times differ by more than sqrt(2), q is 0. s is then their mean, below the
        // larger time, so Inf is returned.
        const double q = d * d <= 2 ? std::sqrt(2 - d * d) : 0;
        const double s = (ta + tb - q) / 2;
        if (s >= ta && s >= tb)
            return s;
        if (s + q >= ta && s + q >= tb)
            return s + q;
        return Inf;
    }

    // Collects every band pixel in column-major order, x outer, and sorts stably. Points that
    // compare equal keep that scan order.
    std::vector<TInpaint::TBandPoint> Band()
    {
        std::vector<TInpaint::TBandPoint> band;
        for (int32_t x = 0; x < W; ++x)
            for (int32_t y = 0; y < H; ++y)
                if (F(x, y) == 0)
                    band.push_back({x, y, Tm(x, y)});
        std::stable_sort(band.begin(), band.end(), CompareBandPoints);
        return band;
    }

    void Fill(int32_t X, int32_t Y)
    {
        TChannel* planes[3] = {Region->FRed.get(), Region->FGreen.get(), Region->FBlue.get()};
        // The arrival-time gradient at the pixel, from central differences divided by 4.
        const double gx = (Tm(X + 1, Y) - Tm(X - 1, Y)) / 4, gy = (Tm(X, Y + 1) - Tm(X, Y - 1)) / 4;
        double sum = 0, acc[3] = {0, 0, 0};
        for (int32_t l = 0; l < H; ++l)
            for (int32_t k = 0; k < W; ++k) {
                // Only known pixels within distance 10 count, skipping those on the target's own
                // row or column. Pixels on the border or next to a still-unreached pixel are
                // skipped too.
                if (F(k, l) != 1 || (k - X) * (k - X) + (l - Y) * (l - Y) > 100 || k == X || l == Y)
                    continue;
                if (k < 1 || k > W - 2 || l < 1 || l > H - 2 || F(k + 1, l) == 2 || F(k - 1, l) == 2 ||
                    F(k, l + 1) == 2 || F(k, l - 1) == 2)
                    continue;
                const double rx = X - k, ry = Y - l, dst = std::sqrt(rx * rx + ry * ry);
                const double dir = std::fabs((gx * rx + gy * ry) / dst), dstW = 1 / (dst * dst);
                // Pixels known from the start are weighted by distance plus the target's time;
                // others by the difference in arrival times.
                const double lev = Saved[size_t(l * W + k)] == 1 ? 1 / (std::fabs(dst + Tm(X, Y)) + 1)
                                                                 : 1 / (std::fabs(Tm(k, l) - Tm(X, Y)) + 1);
                // A zero direction term would zero the weight, so it is dropped rather than
                // multiplied.
                const double w = dir == 0 ? lev * dstW : lev * dir * dstW;
                sum += w;
                for (int32_t c = 0; c < 3; ++c) {
                    const TChannel& p = *planes[c];
                    const double ix = (p.GetPixel(k + 1, l) - p.GetPixel(k - 1, l)) / 4.0;
                    const double iy = (p.GetPixel(k, l + 1) - p.GetPixel(k, l - 1)) / 4.0;
                    // Each neighbour's value is extrapolated toward the target along its image
                    // gradient, using differences divided by 4.
                    acc[c] += (ix * rx + iy * ry + p.GetPixel(k, l)) * w;
                }
            }
        // With no usable neighbours the pixel keeps its old value.
        if (sum != 0)
            for (int32_t c = 0; c < 3; ++c)
                planes[c]->SetPixel(X, Y, Byte(ClampByte(Round(acc[c] / sum))));
    }

    // Each pass marks every band point known, then visits its right, up, left and down neighbours
    // in that order. Neighbours on column or row 0, or in the last two columns or rows, are
    // skipped. The march ends once no pixel has flag 0.
    void March(std::vector<TInpaint::TBandPoint> band, bool Filling)
    {
        while (!band.empty()) {
            for (const auto& p : band) {
                F(p.X, p.Y) = 1;
                for (const TPoint o : {TPoint{1, 0}, TPoint{0, -1}, TPoint{-1, 0}, TPoint{0, 1}}) {
                    const int32_t nx = p.X + o.X, ny = p.Y + o.Y;
                    if (nx <= 0 || ny <= 0 || nx >= W - 2 || ny >= H - 2 || F(nx, ny) == 1)
                        continue;
                    // In the filling pass a reached pixel is coloured the moment it joins the
                    // band. In the timing pass its time is the least of the four corner solves,
                    // and band pixels already present are updated too.
                    if (Filling) {
                        if (F(nx, ny) == 2) {
                            F(nx, ny) = 0;
                            Fill(nx, ny);
                        }
                    } else {
                        if (F(nx, ny) == 2)
                            F(nx, ny) = 0;
                        Tm(nx, ny) =
                            std::min({Inf, Solve(nx - 1, ny, nx, ny - 1), Solve(nx + 1, ny, nx, ny - 1),
                                      Solve(nx - 1, ny, nx, ny + 1), Solve(nx + 1, ny, nx, ny + 1)});
                    }
                }
            }
            band = Band();
        }
    }

    // The work-size region and mask as the fast form builds them; fills Region in place.
    void Run(TKIVLayer& WorkRegion, const TKIVSelect& WorkMask)
    {
        Region = &WorkRegion;
        W = WorkMask.FWidth;
        H = WorkMask.FHeight;
        // Unpainted pixels count as known with time 0. A painted pixel on the image border, or
        // with an unpainted 4-neighbour, starts the band at time 0; deeper ones start unreached at
        // Inf.
        Flags.assign(size_t(W * H), 1);
        T.assign(size_t(W * H), 0);
        const auto m = [&](int32_t X, int32_t Y) { return WorkMask.FCoverage->GetPixel(X, Y) != 0; };
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                if (!m(x, y))
                    continue;
                const bool inner = x >= 1 && x <= W - 2 && y >= 1 && y <= H - 2;
                const bool edge = !inner || !m(x + 1, y) || !m(x - 1, y) || !m(x, y + 1) || !m(x, y - 1);
                F(x, y) = edge ? 0 : 2;
                Tm(x, y) = edge ? 0 : Inf;
            }
        Saved = Flags;
        // The first band is taken once and reused for the filling march, so both marches start in
        // the same order.
        const auto initial = Band();
        March(initial, false);
        // In-place smoothing: half the pixel's time plus an eighth of each diagonal's. The x-outer
        // order means later pixels read neighbours already smoothed.
        for (int32_t x = 1; x < W - 1; ++x)
            for (int32_t y = 1; y < H - 1; ++y)
                Tm(x, y) = 0.5 * Tm(x, y) + 0.125 * (Tm(x - 1, y - 1) + Tm(x + 1, y - 1) + Tm(x - 1, y + 1) +
                                                     Tm(x + 1, y + 1));
        // Restoring the saved flags lets the filling march walk the same region again, now guided
        // by the smoothed times.
        Flags = Saved;
        March(initial, true);
    }
};

} // namespace

TEST(Inpaint, FillEqualsTheLiteralMarchAtFullAndReducedScale)
{
    // A textured picture and an irregular painted blob; 30 pixels across is solved at full scale, 120
    // across at a reduced one. Everything but the march is shared, so the march's order is what is checked.
    for (const int32_t size : {30, 120}) {
        SCOPED_TRACE(size);
        std::mt19937 rng{uint32_t(size)};
        const int32_t w = 300, h = 260;
        TKIVLayer source(w, h);
        for (TChannel* p : {source.FRed.get(), source.FGreen.get(), source.FBlue.get()})
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    p->Row(y)[x] = Byte(100 + (x * 3 + y * 2) % 60 + int(rng() % 20));
        TKIVSelect mask(w, h, false);
        const int32_t cx = 150, cy = 130;
        for (int32_t y = cy - size / 2; y <= cy + size / 2; ++y)
            for (int32_t x = cx - size / 2; x <= cx + size / 2; ++x)
                if ((x - cx) * (x - cx) + 2 * (y - cy) * (y - cy) <= size * size / 4)
                    mask.FCoverage->SetPixel(x, y, Byte(160 + (x + y) % 96));

        TKIVLayer fast(w, h);
        fast.CopyFrom(source);
        TInpaint inpaint(w, h);
        inpaint.InpaintRegion(source, fast, mask, 40, 10, 2);

        // The same steps around a literal march.
        const TRect b = inpaint.FBounds;
        // FBounds is inclusive, hence the + 1 on each side.
        const int32_t rw = b.Right - b.Left + 1, rh = b.Bottom - b.Top + 1;
        TKIVSelect workMask(rw, rh, false);
        for (int32_t y = 0; y < rh; ++y)
            for (int32_t x = 0; x < rw; ++x)
                workMask.FCoverage->Row(y)[x] = mask.FCoverage->GetPixel(b.Left + x, b.Top + y);
        workMask.FActive = true;
        TKIVSelect blend(rw, rh, false);
        // The blend weights are copied from the full-size mask before any resize and are used
        // unchanged in the final mix.
        blend.CopyFrom(workMask);
        TKIVLayer region(rw, rh);
        TKIVLayer guideSource(rw, rh), guide(rw, rh);
        for (int32_t y = 0; y < rh; ++y)
            for (int32_t x = 0; x < rw; ++x) {
                region.FRed->Row(y)[x] = source.FRed->GetPixel(b.Left + x, b.Top + y);
                region.FGreen->Row(y)[x] = source.FGreen->GetPixel(b.Left + x, b.Top + y);
                region.FBlue->Row(y)[x] = source.FBlue->GetPixel(b.Left + x, b.Top + y);
                const TRect& g = inpaint.FGuideBounds;
                guideSource.FRed->Row(y)[x] = source.FRed->GetPixel(g.Left + x, g.Top + y);
                guideSource.FGreen->Row(y)[x] = source.FGreen->GetPixel(g.Left + x, g.Top + y);
                guideSource.FBlue->Row(y)[x] = source.FBlue->GetPixel(g.Left + x, g.Top + y);
            }
        region.SetSelection(&workMask);
        guide.CopyFrom(guideSource);
        guide.SetSelection(&workMask);
        const int32_t shorter = std::min(rw, rh);
        // Radius chosen from the shorter side: below 40 gives 4, below 70 gives 6, below 100 gives
        // 7, 500 and up gives 10, and 8 otherwise. A shorter side of 60 gives 6.
        guide.HighPass(guideSource, shorter < 40     ? 4
                                    : shorter < 70   ? 6
                                    : shorter < 100  ? 7
                                    : shorter >= 500 ? 10
                                                     : 8);
        const double scale = inpaint.FScale;
        EXPECT_EQ(scale < 1, size == 120);
        // A reduced scale shrinks region and mask before the march, then the blurred result is
        // grown back to the bounds' size.
        if (scale != 1) {
            region.ResizeTo(Round(rw * scale), Round(rh * scale));
            workMask.ResizeTo(Round(rw * scale), Round(rh * scale));
        }
        TLiteralInpaint literal;
        literal.Run(region, workMask);
        region.GaussianBlurRect(region, {0, 0, region.FWidth, region.FHeight}, 3);
        if (scale != 1) {
            region.ResizeTo(rw, rh);
            workMask.ResizeTo(rw, rh);
        }
        TKIVLayer slow(w, h);
        slow.CopyFrom(source);
        for (int32_t y = 0; y < rh; ++y)
            for (int32_t x = 0; x < rw; ++x) {
                // d is the blend weight, 0..255. A zero leaves the source pixel as it is.
                const int32_t d = blend.FCoverage->Row(y)[x];
                if (!d)
                    continue;
                const std::pair<TChannel*, TChannel*> planes[3] = {{region.FRed.get(), guide.FRed.get()},
                                                                   {region.FGreen.get(), guide.FGreen.get()},
                                                                   {region.FBlue.get(), guide.FBlue.get()}};
                TChannel* outs[3] = {slow.FRed.get(), slow.FGreen.get(), slow.FBlue.get()};
                const TChannel* ins[3] = {source.FRed.get(), source.FGreen.get(), source.FBlue.get()};
                for (int32_t c = 0; c < 3; ++c) {
                    int32_t v = planes[c].first->Row(y)[x];
                    // For regions whose shorter side exceeds 40, painted pixels add 2 * guide -
                    // 256 of high-pass detail, clamped to a byte.
                    if (shorter > 40 && workMask.FCoverage->Row(y)[x])
                        v = ClampByte(v + 2 * planes[c].second->Row(y)[x] - 256);
                    // out = (source*(256-d) + d*v) >> 8. For d = 160, source 120 and v 200 this
                    // gives (11520 + 32000) >> 8 = 170.
                    outs[c]->SetPixel(
                        b.Left + x, b.Top + y,
                        Byte((ins[c]->GetPixel(b.Left + x, b.Top + y) * (256 - d) + d * v) >> 8));
                }
            }
        EXPECT_EQ(LayerState(fast), LayerState(slow));
        // The result must differ from the source as well, so an empty fill cannot pass as equal.
        EXPECT_NE(LayerState(fast), LayerState(source));
    }
}
