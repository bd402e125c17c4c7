// The document engine: construction, change rectangles, edit modes and the current layer, whole-layer
// operations, the composite pixel, the proxy and bitmap splitting.
#include "engine_fixture.h"
#include "platform/SystemMemory.h"
#include "support/memory_limit.h"

#include <QImage>

#include <cmath>

using namespace enginetest;

namespace
{

// Marks R, right and bottom exclusive, both in the mask bits and at full coverage, then activates
// the selection, so code reading either form sees the same region.
void SelectMaskRect(TKIVSelect& Selection, const TRect& R)
{
    for (int32_t y = R.Top; y < R.Bottom; ++y)
        for (int32_t x = R.Left; x < R.Right; ++x) {
            Selection.FMask(x, y) = true;
            Selection.FCoverage->SetPixel(x, y, 255);
        }
    Selection.FActive = true;
}

// A layer of one colour, with an alpha plane of Alpha unless Alpha is negative.
std::unique_ptr<TKIVLayer> FlatLayer(int32_t W, int32_t H, Byte R, Byte G, Byte B, int Alpha)
{
    auto layer = std::make_unique<TKIVLayer>(W, H);
    layer->FRed->FPixels.Fill(R);
    layer->FGreen->FPixels.Fill(G);
    layer->FBlue->FPixels.Fill(B);
    // Alpha is an int so that a negative value can mean no alpha plane; 0..255 become the plane's
    // value.
    if (Alpha >= 0) {
        layer->CreateAlpha();
        layer->FAlpha->FPixels.Fill(Byte(Alpha));
    }
    return layer;
}

QImage FlatBitmap(int32_t W, int32_t H, QRgb Colour)
{
    // Format_ARGB32 keeps the alpha of Colour.
    QImage image(W, H, QImage::Format_ARGB32);
    image.fill(Colour);
    return image;
}

} // namespace

using Engine = EngineTest;

TEST_F(Engine, CreateOpensInNormalModeWithAnEmptyHistory)
{
    auto engine = MakeDocument(30, 20);
    EXPECT_EQ(engine->GetEditMode(), emNormal);
    EXPECT_EQ(engine->FCurrentKind, lkWorking);
    // The current layer is the working layer object itself.
    EXPECT_EQ(engine->FCurrent, engine->FWorking.get());
    EXPECT_EQ(engine->FResolution, 72);
    EXPECT_EQ(engine->View.FViewMode, vmWorking);
    EXPECT_TRUE(engine->FDirtyRect.IsEmpty() && engine->FUpdateRect.IsEmpty() &&
                engine->History.PendingRect().IsEmpty());
    const THistoryList list = engine->FillHistoryList();
    EXPECT_EQ(list.Captions, (std::vector<std::string>{"Open"}));
    EXPECT_EQ(list.Selected, 0);
    EXPECT_EQ(LayerState(*engine->FWorking), LayerState(*engine->FOriginal));
    // The working layer's stroke mask and the smooth retouch layer's selection point at the
    // engine's own objects.
    EXPECT_EQ(engine->FWorking->FStrokeMask, engine->FStrokeCoverage.get());
    EXPECT_EQ(engine->Retouch.FRetouchSmooth->FSelection, engine->FSelection.get());
    // One checker flag per column (30) and one per row (20).
    EXPECT_EQ(engine->View.FCheckerCols.size(), 30u);
    EXPECT_EQ(engine->View.FCheckerRows.size(), 20u);
    EXPECT_NE(engine->Retouch.FFilterPresets, nullptr);

    // The first entry's caption is rebuilt from the language table when the history is cleared, so
    // after LanguageIndex 0 it is that language's word.
    LanguageIndex = 0;
    engine->ClearHistory();
    EXPECT_EQ(engine->FillHistoryList().Captions[0], "เปิด");
}

TEST_F(Engine, CreateNoHistoryIsLight)
{
    const TBuffers buffers = RandomBuffers(9, 7, 5);
    // A light engine: no edit mode, resolution 0, no history list, no stroke coverage and no
    // retouch mask, yet filter presets are still present.
    auto engine = TMyFilter::CreateNoHistory(buffers.R.data(), buffers.G.data(), buffers.B.data(), 9, 7);
    EXPECT_EQ(engine->GetEditMode(), emNone);
    EXPECT_EQ(engine->FResolution, 0);
    EXPECT_EQ(engine->History.Steps(), nullptr);
    EXPECT_EQ(engine->FStrokeCoverage, nullptr);
    EXPECT_EQ(engine->Retouch.FRetouchMask, nullptr);
    EXPECT_NE(engine->Retouch.FFilterPresets, nullptr);
    EXPECT_EQ(engine->FCurrent, engine->FWorking.get());
    // The buffers are row-major, so pixel (8, 6) is index 6 * 9 + 8 = 62.
    EXPECT_EQ(engine->FWorking->FGreen->GetPixel(8, 6), buffers.G[6 * 9 + 8]);
}

// The window refuses a picture whose document would not fit by this figure, so it must not be low.
TEST_F(Engine, ANewDocumentTakesNoMoreThanItsStatedBytesPerPixel)
{
    if (memorylimit::SanitizerOwnsTheHeap())
        GTEST_SKIP() << "the sanitizer's heap is not counted";
    const int32_t w = 1000, h = 700;
    const TBuffers buffers = RandomBuffers(w, h, 3);
    // Measured after the buffers exist, so only what the constructor allocates is counted.
    const int64_t before = HeapAllocatedBytes();
    auto engine = std::make_unique<TMyFilter>(buffers.R.data(), buffers.G.data(), buffers.B.data(), w, h);
    const int64_t used = HeapAllocatedBytes() - before;
    // 1000 x 700 is 700,000 pixels; the use must lie between half the stated figure times that and
    // the full figure times that.
    EXPECT_LE(used, TMyFilter::DocumentBytesPerPixel * w * h);
    EXPECT_GE(used, TMyFilter::DocumentBytesPerPixel * w * h / 2) << "the figure no longer tells the cost";
}

TEST_F(Engine, UnionDirtyRectClipsDirtyAndUpdateButNotHistory)
{
    struct TStep {
        TRect Arg, Dirty, Update, History;
    };
    // Each step gives the argument and the expected dirty, update and pending history rectangles
    // after it: dirty and update are clipped to the 40 x 30 document, history is not. {30, 1, 45,
    // 3} after {2, 2, 4, 4} unions to {2, 1, 45, 4}, clipped to {2, 1, 40, 4}.
    const std::vector<std::vector<TStep>> sequences = {
        {{{-5, -5, 10, 10}, {0, 0, 10, 10}, {0, 0, 10, 10}, {-5, -5, 10, 10}}},
        {{{2, 2, 4, 4}, {2, 2, 4, 4}, {2, 2, 4, 4}, {2, 2, 4, 4}},
         {{30, 1, 45, 3}, {2, 1, 40, 4}, {2, 1, 40, 4}, {2, 1, 45, 4}}},
        // Once the dirty rectangle is cleared the update rectangle follows the new one alone.
        {{{5, 5, 8, 8}, {5, 5, 8, 8}, {5, 5, 8, 8}, {5, 5, 8, 8}}},
        {{{50, 40, 60, 45}, {50, 40, 40, 30}, {50, 40, 40, 30}, {50, 40, 60, 45}}},
    };
    // Each sequence gets a fresh document; in the last one {50, 40, 60, 45} lies wholly outside
    // and clips to {50, 40, 40, 30}, right below left, while history keeps it whole.
    for (const auto& sequence : sequences) {
        auto engine = MakeDocument(40, 30);
        for (const TStep& s : sequence) {
            engine->UnionDirtyRect(s.Arg);
            EXPECT_EQ(engine->FDirtyRect, s.Dirty);
            EXPECT_EQ(engine->FUpdateRect, s.Update);
            EXPECT_EQ(engine->History.PendingRect(), s.History);
        }
    }
    auto engine = MakeDocument(40, 30);
    engine->UnionDirtyRect(1, 1, 3, 3);
    // Clearing the dirty rectangle makes update follow only later calls, while pending history
    // keeps growing: {1, 1, 3, 3} and {10, 10, 12, 12} give {1, 1, 12, 12}.
    TMyFilter::ClearRect(engine->FDirtyRect);
    engine->UnionDirtyRect(10, 10, 12, 12);
    EXPECT_EQ(engine->FUpdateRect, (TRect{10, 10, 12, 12}));
    EXPECT_EQ(engine->History.PendingRect(), (TRect{1, 1, 12, 12}));
}

TEST_F(Engine, MarkersWidenHistoryAndClearDirty)
{
    auto engine = MakeDocument(40, 30);
    // With no selection the whole document counts as changed.
    engine->MarkSelectionChanged();
    EXPECT_EQ(engine->History.PendingRect(), (TRect{0, 0, 40, 30}));
    EXPECT_TRUE(engine->FDirtyRect.IsEmpty());

    engine = MakeDocument(40, 30);
    SelectMaskRect(*engine->FSelection, {3, 4, 9, 7});
    engine->MarkSelectionChanged();
    EXPECT_EQ(engine->History.PendingRect(), (TRect{3, 4, 9, 7}));

    engine = MakeDocument(40, 30);
    engine->FWorking->SetOrigin(-3, 2);
    // The 40 x 30 layer at (-3, 2) has bounds {-3, 2, 37, 32}; history takes them as they are,
    // update clipped to {0, 2, 37, 30}.
    engine->MarkCurrentLayerChanged();
    EXPECT_EQ(engine->History.PendingRect(), (TRect{-3, 2, 37, 32}));
    EXPECT_EQ(engine->FUpdateRect, (TRect{0, 2, 37, 30}));
    EXPECT_TRUE(engine->FDirtyRect.IsEmpty());
}

TEST_F(Engine, CurrentLayerByModeAndKind)
{
    struct TCase {
        TEditMode Mode;
        TLayerKind Asked, Expected;
    };
    // Each row asks for a kind in a mode and gives the kind the engine ends on; kinds the mode
    // does not take, unknown kinds and layers not loaded end on the working layer.
    const std::vector<TCase> cases = {
        {emNormal, lkOriginal, lkOriginal},
        {emNormal, lkJacket, lkWorking},
        {emNormal, TLayerKind(42), lkWorking},
        {emRetouch, lkOriginal, lkWorking},
        {emRetouch, lkRetouchDetail, lkRetouchDetail},
        {emRetouch, lkRetouchSmooth, lkRetouchSmooth},
        {emSelectionAside, lkOriginal, lkOriginal},
        {emComposite, lkJacket, lkJacket},
        {emComposite, lkBackground, lkWorking}, // no background loaded
        {emComposite, lkOriginal, lkWorking},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Mode << " " << c.Asked);
        auto engine = MakeDocument(16, 12);
        // Composite mode is reached by loading a jacket rather than through SetEditMode.
        if (c.Mode == emComposite) {
            QImage jacket = FlatBitmap(16, 12, qRgba(1, 2, 3, 255));
            engine->LoadJacketImage(jacket);
        } else {
            engine->SetEditMode(c.Mode);
        }
        engine->SetCurrentLayer(c.Asked);
        EXPECT_EQ(engine->FCurrentKind, c.Expected);
        // FCurrent must be the very object LayerOfKind gives for the expected kind.
        EXPECT_EQ(engine->FCurrent, engine->LayerOfKind(c.Expected));
    }
}

TEST_F(Engine, SelectionSetAsideComesBack)
{
    struct TCase {
        std::vector<TEditMode> Modes;
    };
    // Every way back from mode 3 restores the mask region that was set aside.
    const std::vector<TCase> cases = {{{emSelectionAside, emRetouch, emNormal}},
                                      {{emSelectionAside, emNormal}},
                                      {{emRetouch, emSelectionAside, emRetouch}}};
    for (const TCase& c : cases) {
        auto engine = MakeDocument(50, 60);
        SelectMaskRect(*engine->FSelection, {10, 20, 30, 40});
        const std::vector<bool> mask = SelectionState(*engine->FSelection).Mask;
        // Set before the selection is set aside, to check that it is saved and used again on the
        // way back.
        engine->FSelection->FFeatherRadius = 2.5;
        for (TEditMode mode : c.Modes) {
            engine->SetEditMode(mode);
            if (mode == emSelectionAside) {
                EXPECT_EQ(engine->SavedMask.FSavedMaskRect, (TRect{10, 20, 30, 40}));
                EXPECT_EQ(engine->SavedMask.FSavedMask.Width(), 20);
                EXPECT_EQ(engine->SavedMask.FSavedMask.Height(), 20);
                EXPECT_DOUBLE_EQ(engine->SavedMask.FSavedFeather, 2.5);
                EXPECT_FALSE(engine->FSelection->FActive);
                // While set aside the bounds come back as {50, 60, 0, 0}: the document size as
                // left and top, zero as right and bottom, an empty rectangle.
                EXPECT_EQ(engine->GetSelectionMaskBounds(), (TRect{50, 60, 0, 0}));
            }
        }
        EXPECT_EQ(engine->GetEditMode(), c.Modes.back());
        EXPECT_TRUE(engine->FSelection->FActive);
        EXPECT_EQ(SelectionState(*engine->FSelection).Mask, mask);
        EXPECT_TRUE(engine->SavedMask.FSavedMask.Empty());
        // The coverage is rebuilt from the mask and feathered by the saved radius.
        const TChannel& coverage = *engine->FSelection->FCoverage;
        // (20, 30) is deep inside and (45, 5) far outside the restored 20 x 20 region; (9, 30),
        // one pixel left of it, is raised by the feather and (10, 30), on its edge, lowered.
        EXPECT_EQ(coverage.GetPixel(20, 30), 255);
        EXPECT_EQ(coverage.GetPixel(45, 5), 0);
        EXPECT_GT(coverage.GetPixel(9, 30), 0);
        EXPECT_LT(coverage.GetPixel(10, 30), 255);
    }
}

// A small grey picture gives the retouch no blur and no reach: its Gaussians have no width. They must leave
// the skin as it is, not make their sums NaN and the pixels black.
TEST_F(Engine, ARetouchWithNoBlurLeavesAGreyPictureGrey)
{
    const std::vector<Byte> grey(size_t(50) * 60, 128);
    // The same grey buffer serves all three planes.
    auto engine = std::make_unique<TMyFilter>(grey.data(), grey.data(), grey.data(), 50, 60);
    SelectMaskRect(*engine->FSelection, {10, 20, 30, 40});
    engine->SetEditMode(emRetouch);
    for (const TChannel* plane :
         {engine->FWorking->FRed.get(), engine->FWorking->FGreen.get(), engine->FWorking->FBlue.get()})
        for (int32_t y = 20; y < 40; ++y)
            for (int32_t x = 10; x < 30; ++x)
                ASSERT_NEAR(plane->GetPixel(x, y), 128, 2) << x << ", " << y;
}

TEST_F(Engine, NormalModeFromRetouchResetsWorkingAndRetouchLayers)
{
    auto engine = MakeDocument(20, 16);
    engine->SetEditMode(emRetouch); // empty selection: no retouch
    EXPECT_EQ(engine->GetEditMode(), emRetouch);
    EXPECT_FALSE(engine->Retouch.FRetouchActive);
    EXPECT_EQ(engine->FCurrentKind, lkWorking);
    EXPECT_EQ(engine->View.FShowBrushMask, 1);

    // Gives the detail layer a real size so that its reset to width 1 below shows.
    engine->Retouch.FRetouchDetail->SetSize(20, 16);
    PaintRect(*engine, *engine->FWorking, {0, 0, 5, 5}, 1);
    // Leaves a working layer that differs from the original and a history with one more entry,
    // both undone by the switch below.
    BrushStep(*engine, {1, 1, 2, 2}, 9, "A");
    engine->SetEditMode(emNormal);
    EXPECT_EQ(engine->Retouch.FRetouchDetail->FWidth, 1);
    EXPECT_EQ(engine->Retouch.FRetouchSmooth->FWidth, 1);
    EXPECT_EQ(LayerState(*engine->FWorking), LayerState(*engine->FOriginal));
    // Only the "Open" entry is left.
    EXPECT_EQ(engine->FillHistoryList().Captions.size(), 1u);
    EXPECT_EQ(engine->View.FShowBrushMask, 0);

    SelectMaskRect(*engine->FSelection, {2, 2, 6, 6});
    engine->SetEditMode(emRetouch);
    EXPECT_TRUE(engine->Retouch.FRetouchActive);
    // With a selection, retouch becomes active and the smooth layer becomes current.
    EXPECT_EQ(engine->FCurrentKind, lkRetouchSmooth);
}

TEST_F(Engine, ReplaceLayerTakesSizePlaceAndPixelsOfKindsOneAndTwo)
{
    auto engine = MakeDocument(20, 16);
    auto source = FlatLayer(7, 5, 10, 20, 30, -1);
    source->SetOrigin(3, 4);

    const TDocumentState untouched = DocumentState(*engine);
    // Kinds ReplaceLayer does not take leave the document, the pending history and the update
    // rectangle untouched.
    for (TLayerKind kind :
         {lkSelection, lkPreview, lkBackground, lkJacket, lkRetouchSmooth, TLayerKind(42)}) {
        engine->ReplaceLayer(*source, kind);
        EXPECT_EQ(DocumentState(*engine), untouched);
        EXPECT_TRUE(engine->History.PendingRect().IsEmpty() && engine->FUpdateRect.IsEmpty());
    }

    engine->ReplaceLayer(*source, lkWorking);
    // The working layer takes the source's 7 x 5 size, origin (3, 4) and pixels, while its stroke
    // mask is pointed back at the engine's coverage.
    EXPECT_EQ(LayerState(*engine->FWorking), LayerState(*source));
    EXPECT_EQ(engine->FWorking->FStrokeMask, engine->FStrokeCoverage.get());
    // History and update cover the document {0, 0, 20, 16}, not the source's bounds.
    EXPECT_EQ(engine->History.PendingRect(), (TRect{0, 0, 20, 16}));
    EXPECT_EQ(engine->FUpdateRect, (TRect{0, 0, 20, 16}));
    EXPECT_TRUE(engine->FDirtyRect.IsEmpty());

    engine->ReplaceLayer(*source, lkOriginal);
    EXPECT_EQ(LayerState(*engine->FOriginal), LayerState(*source));
}

TEST_F(Engine, CommitToOriginalCopiesAndClearsTheSelection)
{
    auto engine = MakeDocument(20, 16);
    PaintRect(*engine, *engine->FWorking, {0, 0, 20, 3}, 4);
    SelectMaskRect(*engine->FSelection, {1, 1, 4, 4});
    engine->CommitToOriginal();
    EXPECT_EQ(LayerState(*engine->FOriginal), LayerState(*engine->FWorking));
    EXPECT_FALSE(engine->FSelection->FActive);
}

TEST_F(Engine, CompositePixelLayersByAlphaOverTheChecker)
{
    struct TCase {
        const char* Name;
        int JacketAlpha;  // -2: no jacket, -1: jacket without alpha
        int WorkingAlpha; // -1: no alpha plane
        bool Background;
        int32_t X, Y;
        std::array<Byte, 3> Expected; // B, G, R
    };
    // Jacket (B, G, R) = (30, 20, 10), working (60, 50, 40), background (90, 80, 70).
    const std::vector<TCase> cases = {
        {"checker, equal flags", -2, 0, false, 0, 0, {254, 254, 254}},
        {"checker, unequal flags", -2, 0, false, 1, 0, {179, 179, 179}},
        {"checker out of range", -2, 0, false, -7, 100000, {254, 254, 254}},
        {"opaque jacket", 255, 255, true, 2, 2, {29, 19, 9}},
        {"jacket without alpha", -1, 255, true, 2, 2, {29, 19, 9}},
        {"working without alpha", -2, -1, true, 2, 2, {59, 49, 39}},
        {"working beside the document", -2, -1, false, 40, 3, {179, 179, 179}},
        {"half jacket over working", 128, 255, true, 2, 2, {44, 34, 24}},
        {"half jacket, half working", 128, 128, true, 2, 2, {52, 42, 32}},
        {"transparent over background", 0, 0, true, 2, 2, {89, 79, 69}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto engine = MakeDocument(8, 6);
        // Columns alternate true and false and every row is true, so x = 0 has equal flags and x =
        // 1 unequal ones, the two checker shades 254 and 179 the cases expect.
        engine->View.FCheckerCols = {true, false, true, false, true, false, true, false};
        engine->View.FCheckerRows.assign(6, true);
        auto jacket = FlatLayer(8, 6, 10, 20, 30, c.JacketAlpha);
        auto working = FlatLayer(8, 6, 40, 50, 60, c.WorkingAlpha);
        auto background = FlatLayer(8, 6, 70, 80, 90, -1);
        // Bottom to top: background, working, jacket; a null entry is a layer left out. -2 also
        // gives FlatLayer a negative alpha, but that jacket's pointer is dropped here.
        const std::array<TKIVLayer*, 3> layers = {c.Background ? background.get() : nullptr, working.get(),
                                                  c.JacketAlpha == -2 ? nullptr : jacket.get()};
        std::array<Byte, 3> pixel{};
        // Writes the pixel in B, G, R order.
        engine->CompositePixel(layers, c.X, c.Y, pixel);
        EXPECT_EQ(pixel, c.Expected);
    }
}

TEST_F(Engine, LoadingJacketAndBackgroundEntersCompositeMode)
{
    auto engine = MakeDocument(16, 12);
    QImage jacket = FlatBitmap(16, 12, qRgba(1, 2, 3, 200));
    engine->LoadJacketImage(jacket);
    EXPECT_EQ(engine->GetEditMode(), emComposite);
    // Loading a jacket gives the working layer an alpha plane.
    EXPECT_TRUE(engine->FWorking->FHasAlpha);
    EXPECT_EQ(engine->View.FCompositeLayers[2], engine->FJacket.get());
    EXPECT_EQ(engine->View.FCompositeLayers[1], engine->FWorking.get());
    // The jacket shares the engine's selection and stroke coverage.
    EXPECT_EQ(engine->FJacket->FSelection, engine->FSelection.get());
    EXPECT_EQ(engine->FJacket->FStrokeMask, engine->FStrokeCoverage.get());

    QImage background = FlatBitmap(16, 12, qRgba(9, 8, 7, 255));
    engine->LoadBackgroundImage(background);
    // The background is made current and then replaced; FCurrent must follow to the new background
    // object.
    engine->SetCurrentLayer(lkBackground);
    QImage another = FlatBitmap(16, 12, qRgba(5, 5, 5, 255));
    engine->LoadBackgroundImage(another);
    EXPECT_EQ(engine->FCurrent, engine->FBackground.get());
    EXPECT_EQ(engine->View.FCompositeLayers[0], engine->FBackground.get());
    // All three composite slots are in use once jacket and background are loaded.
    EXPECT_TRUE(engine->View.FCompositeUsed[0] && engine->View.FCompositeUsed[1] &&
                engine->View.FCompositeUsed[2]);
}

TEST_F(Engine, LayerHistogramZeroesForKindsWithoutOne)
{
    auto engine = MakeDocument(16, 12);
    THistogram257 r, g, b;
    // Kinds without a histogram: the arrays, filled with 5 beforehand, must come back zeroed.
    for (TLayerKind kind : {lkSelection, lkPreview, lkBackground, lkRetouchDetail, TLayerKind(77)}) {
        r.fill(5);
        g.fill(5);
        b.fill(5);
        engine->LayerHistogram(r, g, b, kind);
        EXPECT_EQ(r, THistogram257{});
        EXPECT_EQ(b, THistogram257{});
    }
    engine->LayerHistogram(r, g, b, lkOriginal);
    int64_t total = 0;
    // Only bins 0..255 are summed; the 16 x 12 original has 192 pixels.
    for (int i = 0; i < 256; ++i)
        total += g[size_t(i)];
    EXPECT_EQ(total, 16 * 12);
}

TEST_F(Engine, ProxyKeepsAboutOneHundredThousandPixels)
{
    struct TCase {
        int32_t W, H, ProxyW, ProxyH;
        double Scale;
    };
    // The scale is the square root of 100,000 over the pixel count: 1000 x 800 gives 0.35355 and
    // 354 x 283; 300 x 300 gives 1.05409, yet the proxy stays 300 x 300.
    for (const TCase& c : {TCase{1000, 800, 354, 283, 0.35355}, TCase{300, 300, 300, 300, 1.05409}}) {
        auto engine = MakeDocument(4, 4);
        // With no preview layer there is nothing to build a proxy from.
        engine->CreateProxy();
        EXPECT_EQ(engine->Proxy.FProxy, nullptr);
        engine->FPreview = FlatLayer(c.W, c.H, 1, 2, 3, 255);
        engine->FPreviewMask = std::make_unique<TKIVSelect>(c.W, c.H, false);
        engine->FPreviewMask->SelectAll();
        engine->CreateProxy();
        EXPECT_NEAR(engine->Proxy.FProxyScale, c.Scale, 1e-5);
        EXPECT_EQ(engine->Proxy.FProxy->FWidth, c.ProxyW);
        EXPECT_EQ(engine->Proxy.FProxy->FHeight, c.ProxyH);
        EXPECT_EQ(engine->Proxy.FProxySelection->FWidth, c.ProxyW);
        EXPECT_TRUE(engine->Proxy.FProxySelection->FActive);
        EXPECT_EQ(engine->Proxy.FProxy->FSelection, engine->Proxy.FProxySelection.get());

        // The backup must outlast the fill: after the restore the red plane is 1 again.
        engine->BackupProxy();
        engine->Proxy.FProxy->FRed->FPixels.Fill(99);
        engine->RestoreProxy();
        EXPECT_EQ(engine->Proxy.FProxy->FRed->GetPixel(0, 0), 1);
        engine->FreeProxyBackup();
        engine->FreeProxy();
        EXPECT_EQ(engine->Proxy.FProxy, nullptr);
        EXPECT_EQ(engine->Proxy.FProxySelection, nullptr);
    }
}

TEST_F(Engine, SplitBitmapPlanesSwitchesTo32BitsAndSplitsRows)
{
    // An RGB888 bitmap, which the test expects to be converted in place to 32 bits before the
    // split.
    QImage bitmap(3, 2, QImage::Format_RGB888);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            bitmap.setPixel(x, y, qRgb(10 * x + y, 100 + x, 200 + y));
    TPixelArray r, g, b;
    SplitBitmapPlanes(bitmap, r, g, b);
    EXPECT_EQ(bitmap.depth(), 32);
    // Copies a plane's bytes in row-major order for comparison.
    const auto bytes = [](const TPixelArray& P) { return std::vector<Byte>(P.Data(), P.Data() + P.Count()); };
    EXPECT_EQ(bytes(r), (std::vector<Byte>{0, 10, 20, 1, 11, 21}));
    EXPECT_EQ(bytes(g), (std::vector<Byte>{100, 101, 102, 100, 101, 102}));
    EXPECT_EQ(bytes(b), (std::vector<Byte>{200, 200, 200, 201, 201, 201}));

    auto engine = std::make_unique<TMyFilter>(r.Data(), g.Data(), b.Data(), 3, 2);
    EXPECT_EQ(engine->FWorking->FRed->GetPixel(2, 1), 21);
}

TEST_F(Engine, CurrentLayerCornersAndCentreInDocumentPixels)
{
    auto engine = MakeDocument(10, 8);
    // A 10 x 8 layer at (5, -2): centre (5 + 5, -2 + 4) = (10, 2); the right and bottom corners
    // use the exclusive edges 15 and 6.
    engine->FWorking->SetOrigin(5, -2);
    TPoint centre, tl, bl, tr, br;
    engine->GetCurrentLayerCenter(centre);
    EXPECT_EQ(centre, (TPoint{10, 2}));
    engine->GetCurrentLayerCorners(tl, bl, tr, br);
    EXPECT_EQ(tl, (TPoint{5, -2}));
    EXPECT_EQ(bl, (TPoint{5, 6}));
    EXPECT_EQ(tr, (TPoint{15, -2}));
    EXPECT_EQ(br, (TPoint{15, 6}));
}

TEST_F(Engine, StrokeCoverageIsClearedInsideTheHistoryRectangle)
{
    auto engine = MakeDocument(20, 16);
    engine->FStrokeCoverage->FPixels.Fill(7);
    // A step on the working layer is held open and cancelled at the end, so nothing is recorded.
    TUndoStep edit(engine->History, lkWorking);
    engine->UnionDirtyRect(-2, 3, 5, 6);
    // Zeroes coverage inside the pending history rectangle {-2, 3, 5, 6} clipped to the document,
    // and clears dirty; right and bottom are exclusive, so (5, 5) and (0, 6) keep 7.
    engine->ClearStrokeCoverage();
    EXPECT_TRUE(engine->FDirtyRect.IsEmpty());
    EXPECT_EQ(engine->History.PendingRect(), (TRect{-2, 3, 5, 6}));
    EXPECT_EQ(engine->FStrokeCoverage->GetPixel(0, 3), 0);
    EXPECT_EQ(engine->FStrokeCoverage->GetPixel(4, 5), 0);
    EXPECT_EQ(engine->FStrokeCoverage->GetPixel(5, 5), 7);
    EXPECT_EQ(engine->FStrokeCoverage->GetPixel(0, 6), 7);
    edit.Cancel();
}
