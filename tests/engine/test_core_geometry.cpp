// Document geometry: quarter turns of everything the document owns (four give it back), the frame
// transform of the current layer, its free rotation and the scaled copy for the warp editor.
#include "engine_fixture.h"

#include <QImage>

#include <numbers>
#include <random>

using namespace enginetest;

namespace
{

// Every part of a document that a quarter turn moves.
struct TTurnState {
    TDocumentState Document;
    TLayerState Background, Detail, Smooth;
    TSelectionState BrushMask;
    std::vector<bool> SavedMask;
    TRect SavedMaskRect;
    int32_t Width = 0, Height = 0;
    friend bool operator==(const TTurnState&, const TTurnState&) = default;
};

TTurnState TurnState(const TMyFilter& E)
{
    TTurnState s{DocumentState(E),
                 LayerState(*E.FBackground),
                 LayerState(*E.Retouch.FRetouchDetail),
                 LayerState(*E.Retouch.FRetouchSmooth),
                 SelectionState(*E.Retouch.FRetouchMask),
                 {},
                 E.SavedMask.FSavedMaskRect,
                 E.FWidth,
                 E.FHeight};
    s.SavedMask.assign(E.SavedMask.FSavedMask.Data(),
                       E.SavedMask.FSavedMask.Data() + E.SavedMask.FSavedMask.Count());
    return s;
}

QImage RandomBitmap(int32_t W, int32_t H, uint32_t Seed)
{
    std::mt19937 rng(Seed);
    QImage image(W, H, QImage::Format_ARGB32);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            image.setPixel(x, y, qRgba(int(rng() & 255), int(rng() & 255), int(rng() & 255), 255));
    return image;
}

// A non-square document with a background, retouch layers off the origin, a painted brush mask, a
// selection set aside (mode 3) and a live selection.
std::unique_ptr<TMyFilter> FullDocument()
{
    auto e = MakeDocument(37, 23, 9);
    QImage background = RandomBitmap(37, 23, 4);
    e->LoadBackgroundImage(background);
    for (int32_t y = 3; y < 9; ++y)
        for (int32_t x = 4; x < 15; ++x)
            e->FSelection->FMask(x, y) = true;
    e->FSelection->FActive = true;
    e->SetEditMode(emSelectionAside);
    for (int32_t y = 10; y < 20; ++y)
        for (int32_t x = 20; x < 30; ++x) {
            e->FSelection->FMask(x, y) = (x + y) % 3 != 0;
            e->FSelection->FCoverage->SetPixel(x, y, Byte(x * y));
        }
    e->FSelection->FActive = true;
    e->Retouch.FRetouchDetail = std::make_unique<TKIVLayer>(TKIVLayer::CreateWithOrigin(9, 5, 6, 13));
    e->Retouch.FRetouchSmooth = std::make_unique<TKIVLayer>(TKIVLayer::CreateWithOrigin(9, 5, 6, 13));
    e->Retouch.FRetouchLines = std::make_unique<TChannel>(TChannel::CreateWithOrigin(9, 5, 6, 13));
    for (int32_t y = 13; y < 18; ++y)
        for (int32_t x = 6; x < 15; ++x) {
            e->Retouch.FRetouchDetail->FRed->SetPixel(x, y, Byte(x + 7 * y));
            e->Retouch.FRetouchSmooth->FBlue->SetPixel(x, y, Byte(3 * x + y));
            e->Retouch.FRetouchLines->SetPixel(x, y, Byte(5 * x + y));
        }
    for (int32_t x = 0; x < 37; ++x)
        e->Retouch.FRetouchMask->FCoverage->SetPixel(x, x % 23, Byte(100 + x));
    return e;
}

} // namespace

using Geometry = EngineTest;

TEST_F(Geometry, FourQuarterTurnsGiveTheWholeDocumentBack)
{
    for (const bool counterClockwise : {false, true}) {
        auto e = FullDocument();
        const TTurnState start = TurnState(*e);
        e->Rotate90(counterClockwise);
        EXPECT_EQ(e->FWidth, 23);
        EXPECT_EQ(e->FHeight, 37);
        for (int32_t i = 0; i < 3; ++i)
            e->Rotate90(counterClockwise);
        EXPECT_EQ(TurnState(*e), start) << counterClockwise;
        const TChannel& lines = *e->Retouch.FRetouchLines;
        EXPECT_EQ(lines.Bounds(), (TRect{6, 13, 15, 18}));
        EXPECT_EQ(lines.GetPixel(14, 17), Byte(5 * 14 + 17));
        // And the selection set aside comes back into the document where it was.
        e->SetEditMode(emNormal);
        EXPECT_TRUE(e->FSelection->FMask(4, 3));
        EXPECT_TRUE(e->FSelection->FMask(14, 8));
        EXPECT_FALSE(e->FSelection->FMask(15, 8));
    }
}

TEST_F(Geometry, OneQuarterTurnMovesEveryPixelAndEmptiesTheHistory)
{
    auto e = FullDocument();
    const TTurnState before = TurnState(*e);
    BrushStep(*e, {1, 1, 3, 3}, 9, "Brush Tool");
    e->Undo(1);
    e->Rotate90(false);
    EXPECT_EQ(e->FillHistoryList().Captions.size(), 1u);
    EXPECT_EQ(e->View.FCheckerCols.size(), 23u);
    EXPECT_EQ(e->View.FCheckerRows.size(), 37u);
    EXPECT_EQ(e->FStrokeCoverage->FWidth, 23);
    EXPECT_EQ(e->FStrokeCoverage->FHeight, 37);
    EXPECT_EQ(e->FWorking->FStrokeMask, e->FStrokeCoverage.get());
    // Clockwise: document (x, y) goes to (H - 1 - y, x).
    const int32_t h = 23;
    for (const TPoint p : {TPoint{0, 0}, TPoint{36, 22}, TPoint{10, 5}, TPoint{7, 14}}) {
        const TPoint q{h - 1 - p.Y, p.X};
        EXPECT_EQ(e->FWorking->FRed->GetPixel(q.X, q.Y), before.Document.Working.R[size_t(p.Y * 37 + p.X)]);
        EXPECT_EQ(e->FBackground->FGreen->GetPixel(q.X, q.Y), before.Background.G[size_t(p.Y * 37 + p.X)]);
        EXPECT_EQ(e->Retouch.FRetouchMask->FCoverage->GetPixel(q.X, q.Y),
                  before.BrushMask.Coverage[size_t(p.Y * 37 + p.X)]);
    }
    // A layer off the origin keeps its pixels on the same document pixels.
    EXPECT_EQ(e->Retouch.FRetouchDetail->FRed->GetPixel(h - 1 - 15, 10), Byte(10 + 7 * 15));
    EXPECT_EQ(e->Retouch.FRetouchLines->GetPixel(h - 1 - 15, 10), Byte(5 * 10 + 15));
    EXPECT_EQ(e->SavedMask.FSavedMaskRect, (TRect{h - 9, 4, h - 3, 15}));
    // A document step is possible at the new size.
    BrushStep(*e, {20, 30, 23, 37}, 9, "Brush Tool");
    e->Undo(1);
    EXPECT_EQ(e->FWorking->FRed->GetPixel(0, 0), before.Document.Working.R[size_t(22 * 37 + 0)]);
}

TEST_F(Geometry, QuarterTurnWhileAStepIsPendingChangesNothing)
{
    auto e = FullDocument();
    const TTurnState before = TurnState(*e);
    TUndoStep edit(e->History, lkWorking);
    EXPECT_THROW(e->Rotate90(true), EVistrelError);
    EXPECT_EQ(TurnState(*e), before);
    edit.Cancel();
}

TEST_F(Geometry, TransformLayerMovesScalesAndTurns)
{
    auto e = MakeDocument(60, 40);
    const TLayerState start = LayerState(*e->FWorking);

    // An untransformed frame only moves the layer.
    e->TransformLayer(7, -3, 0, 1, 1);
    TLayerState moved = start;
    moved.Left = 7;
    moved.Top = -3;
    EXPECT_EQ(LayerState(*e->FWorking), moved);
    EXPECT_EQ(e->History.PendingRect(), (TRect{0, -3, 67, 40}));

    // Two quarter turns read the first from the corners and make a half turn.
    auto turned = MakeDocument(60, 40);
    turned->TransformLayer(0, 0, std::numbers::pi / 2, 1, 1);
    turned->TransformLayer(0, 0, std::numbers::pi / 2, 1, 1);
    const TPoint* c = turned->FWorking->FRed->FCorners;
    EXPECT_NEAR(std::fabs(std::atan2(c[2].Y - c[0].Y, c[2].X - c[0].X)), std::numbers::pi, 0.02);

    // Scaling to half, and a scale that would leave no pixel is refused.
    auto scaled = MakeDocument(60, 40);
    scaled->TransformLayer(5, 6, 0, 0.5, 0.25);
    EXPECT_EQ(scaled->FWorking->FWidth, 30);
    EXPECT_EQ(scaled->FWorking->FHeight, 10);
    EXPECT_EQ(scaled->FWorking->FLeft, 5);
    const TLayerState small = LayerState(*scaled->FWorking);
    scaled->TransformLayer(0, 0, 0, 0.01, 1);
    EXPECT_EQ(LayerState(*scaled->FWorking), small);
}

TEST_F(Geometry, RotateLayerGrowsAboutItsCentreAndMarksBothRectangles)
{
    auto e = MakeDocument(50, 30);
    e->RotateLayer(30);
    const TKIVLayer& layer = *e->FWorking;
    EXPECT_GT(layer.FWidth, 50);
    EXPECT_GT(layer.FHeight, 30);
    EXPECT_NEAR(layer.FLeft + layer.FWidth / 2.0, 25, 1);
    EXPECT_NEAR(layer.FTop + layer.FHeight / 2.0, 15, 1);
    EXPECT_EQ(e->History.PendingRect(),
              (TRect{layer.FLeft, layer.FTop, layer.FLeft + layer.FWidth, layer.FTop + layer.FHeight}));
    EXPECT_TRUE(e->FDirtyRect.IsEmpty());
}

TEST_F(Geometry, ScaledCopyOfTheLayerPartInsideTheDocument)
{
    auto e = MakeDocument(200, 80);
    e->FWorking->SetOrigin(100, 0); // reaches 100 pixels beyond the right edge
    std::unique_ptr<TKIVLayer> layer;
    std::unique_ptr<TKIVSelect> selection;
    TRect region;
    e->CopyLayerRegionScaled(layer, selection, 50, region);
    EXPECT_EQ(region, (TRect{100, 0, 200, 80}));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->FWidth, 50);
    EXPECT_EQ(layer->FHeight, 40);
    EXPECT_EQ(selection->FWidth, 50);
    EXPECT_EQ(selection->FHeight, 40);
    EXPECT_EQ(layer->FSelection, selection.get());
    EXPECT_TRUE(selection->FActive);
    EXPECT_TRUE(selection->FMask(49, 39));

    // At 100 % the copy is exact.
    e->FWorking->SetOrigin(-20, 10);
    e->CopyLayerRegionScaled(layer, selection, 100, region);
    EXPECT_EQ(region, (TRect{0, 10, 180, 80}));
    EXPECT_EQ(layer->FGreen->GetPixel(0, 0), e->FWorking->FGreen->GetPixel(0, 10));
    EXPECT_EQ(layer->FBlue->GetPixel(179, 69), e->FWorking->FBlue->GetPixel(179, 79));

    // Nothing inside, or a percentage that scales to nothing: no copy.
    e->CopyLayerRegionScaled(layer, selection, 0, region);
    EXPECT_EQ(layer, nullptr);
    EXPECT_EQ(selection, nullptr);
}
