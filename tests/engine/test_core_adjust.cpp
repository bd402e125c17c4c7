// The tone and colour commands and the cached previews: the preview kind against the document,
// exact caches, OK after previews, backups, and the mended edges (contrast, amounts, no history).
#include "engine_fixture.h"

#include <functional>
#include <string>
#include <vector>

using namespace enginetest;

namespace
{

// Runs the engine's adjustment commands on ramp documents from RampDocument and checks what each
// one changes. Commands() wraps each adjustment in a lambda that takes a layer kind. The same list
// is run on the preview kind, where only FPreview may change and History flags nothing, and on the
// working kind, where the result must equal the matching TKIVLayer routine called directly. The
// cached-preview tests keep a fixed order: back up the preview, create the unsharp or
// shadow/highlight buffers, and call RestoreBackup before every preview so each one starts from
// the same pixels. Their results are compared with a freshly built engine or with the plain Apply
// command. Other tests cover backups, neutral and zero inputs, amounts above one, soft-blur
// contrast and widths, and median with and without history.
class Adjust : public EngineTest
{
};

// A document with a soft ramp (so that blurs and tone ranges have something to work on), a patchy
// selection over part of it, and a preview of the whole view at ZoomPercent.
std::unique_ptr<TMyFilter> RampDocument(int32_t W, int32_t H, bool Selected, int32_t ZoomPercent = 50)
{
    // Tests that build two RampDocument engines and compare them rely on equal calls giving equal
    // pixels, so the seed stays fixed.
    TBuffers b = RandomBuffers(W, H, 7);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            // The ramp runs across and down the layer; for 120 by 90 at x = 119, y = 89 it is
            // 23800/120 + 3560/90 = 198 + 39 = 237, and the noise added below brings at most 15
            // more.
            const int32_t ramp = (x * 200) / W + (y * 40) / H;
            b.R[i] = Byte(std::clamp(ramp + b.R[i] / 16, 0, 255));
            // Green takes three quarters of the ramp and blue half of it, so the channels differ
            // and the colour commands have a hue to shift.
            b.G[i] = Byte(std::clamp(ramp * 3 / 4 + b.G[i] / 16, 0, 255));
            b.B[i] = Byte(std::clamp(ramp / 2 + b.B[i] / 16, 0, 255));
        }
    auto engine = std::make_unique<TMyFilter>(b.R.data(), b.G.data(), b.B.data(), W, H);
    if (Selected) {
        TKIVSelect& s = *engine->FSelection;
        // For 120 by 90 this covers columns 20 to 89 and rows 18 to 71, which is the pending rect
        // the document-kind test expects.
        for (int32_t y = H / 5; y < H * 4 / 5; ++y)
            for (int32_t x = W / 6; x < W * 3 / 4; ++x) {
                // Every seventh column gets half coverage, giving a selection that is not
                // uniformly full; the boolean mask is set on the same pixels.
                s.FCoverage->SetPixel(x, y, Byte(x % 7 == 0 ? 128 : 255));
                s.FMask(x, y) = true;
            }
        s.FActive = true;
    }
    // The preview rect is the whole picture scaled by the zoom: at 50 percent a 120 by 90 document
    // gives {0, 0, 60, 45}.
    engine->CreatePreviewLayer(ZoomPercent, {0, 0}, {0, 0, W * ZoomPercent / 100, H * ZoomPercent / 100});
    return engine;
}

TKIVLayer CopyOf(const TKIVLayer& Layer)
{
    // The copy keeps the layer's size and origin, so pixel positions line up when it is compared
    // with or filtered from the source.
    TKIVLayer copy = TKIVLayer::CreateWithOrigin(Layer.FWidth, Layer.FHeight, Layer.FLeft, Layer.FTop);
    copy.CopyFrom(Layer);
    return copy;
}

// One command of each adjustment, applied to the layer of Kind.
struct TCommand {
    std::string Name;
    std::function<void(TMyFilter&, TLayerKind)> Run;
};

// The commands and the direct routines in the document-kind test share these settings, so both
// sides run with identical parameters.
const TShadowHighlightParams ShadowHighlight{
    20, {0.6, 0.2, 12, {10, 105, 105, 200}}, {0.4, 1.11, 8, {55, 155, 155, 240}}};

// The order of this list must match the direct list in the document-kind test, which pairs the two
// by index.
std::vector<TCommand> Commands()
{
    return {
        {"colour balance",
         [](TMyFilter& E, TLayerKind K) {
             E.ApplyColorBalance({{5, 20, -10, 0}, {0, -8, 4, 10}, {3, 0, 0, -12}, 6, -4, 2, 150, 3, false},
                                 K);
         }},
        {"hue/saturation",
         [](TMyFilter& E, TLayerKind K) {
             E.ApplyHueSaturation({20, 30, -10}, K);
         }},
        {"levels",
         [](TMyFilter& E, TLayerKind K) {
             E.ApplyLevels(
                 {{10, 240, 5, 250}, {{{0, 250, 0, 255}, {5, 255, 0, 255}, {0, 255, 10, 245}}}, 0.8}, K);
         }},
        {"sepia",
         [](TMyFilter& E, TLayerKind K) {
             E.ApplySepia({30, 25, 5}, K);
         }},
        {"unsharp",
         [](TMyFilter& E, TLayerKind K) {
             E.ApplyUnsharpMask({3, 1.2, 2}, K, 0.5);
         }},
        {"shadow/highlight",
         [](TMyFilter& E, TLayerKind K) { E.ApplyShadowHighlight(ShadowHighlight, 0.5, K); }},
        {"median",
         [](TMyFilter& E, TLayerKind K) {
             // Gives the preview median a fresh backup of the current preview to start from, in
             // place of the undo step's before-state the working kind uses.
             if (K == lkPreview) {
                 E.FreeBackup();
                 E.BackupLayer(lkPreview);
             }
             E.ApplyMedian({2, 0}, K);
         }},
    };
}

} // namespace

TEST_F(Adjust, PreviewKindChangesOnlyThePreviewAndNothingWithoutOne)
{
    for (const TCommand& command : Commands()) {
        SCOPED_TRACE(command.Name);
        auto engine = RampDocument(120, 90, true);
        const TDocumentState document = DocumentState(*engine);
        const TLayerState preview = LayerState(*engine->FPreview);
        command.Run(*engine, lkPreview);
        // A preview-kind command must leave the original and working layers exactly as they were.
        EXPECT_EQ(DocumentState(*engine), document);
        EXPECT_TRUE(engine->History.PendingRect().IsEmpty()) << "nothing in the document is flagged";
        // The ramp and noise make sure every command has something to change, so an unchanged
        // preview means the command did nothing.
        EXPECT_NE(LayerState(*engine->FPreview), preview);

        // With both the backup and the preview gone, the same command must do nothing at all
        // rather than fall back to a document layer.
        engine->FreeBackup();
        engine->FreePreviewLayer();
        command.Run(*engine, lkPreview);
        EXPECT_EQ(DocumentState(*engine), document);
    }
}

TEST_F(Adjust, DocumentKindChangesTheCurrentLayerLikeTheLayerRoutineAndFlagsTheSelection)
{
    const std::vector<std::pair<std::string, std::function<void(TKIVLayer&)>>> direct = {
        {"colour balance",
         [](TKIVLayer& L) {
             L.ApplyColorBalance({{5, 20, -10, 0}, {0, -8, 4, 10}, {3, 0, 0, -12}, 6, -4, 2, 150, 3, false},
                                 true);
         }},
        {"hue/saturation",
         [](TKIVLayer& L) {
             L.ShiftHSL({20, 30, -10}, true);
         }},
        {"levels",
         [](TKIVLayer& L) {
             // The levels command is matched by two passes in this order: the per-channel bounds
             // with gamma 1.0, then the overall bounds with gamma 0.8.
             L.ApplyLevelsPerChannel(L, {{{{0, 250, 0, 255}, {5, 255, 0, 255}, {0, 255, 10, 245}}}, 1.0},
                                     true);
             L.ApplyLevels(L, TLevelBounds{10, 240, 5, 250}, 0.8, true);
         }},
        {"sepia",
         [](TKIVLayer& L) {
             // The rect is the selection's bounds, the same area the engine flags for the
             // document-kind command.
             L.Colorize({30, 25, 5}, {20, 18, 90, 72});
         }},
        {"unsharp",
         [](TKIVLayer& L) {
             L.UnsharpMask({3, 1.2, 2}, {20, 18, 90, 72}, 1.0);
         }},
        {"shadow/highlight",
         [](TKIVLayer& L) {
             L.ShadowHighlight(ShadowHighlight, {20, 18, 90, 72}, 1.0);
         }},
        {"median",
         [](TKIVLayer& L) {
             // The median reads from a copy so that it never reads pixels it has already written.
             L.MedianFilter(CopyOf(L), {2, 0});
         }},
    };
    const std::vector<TCommand> commands = Commands();
    for (size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i].Name);
        auto engine = RampDocument(120, 90, true);
        TKIVLayer expected = CopyOf(*engine->FWorking);
        // The expected layer gets the engine's selection, so the direct routine honours the same
        // partial coverage as the command.
        expected.SetSelection(engine->FSelection.get());
        direct[i].second(expected);
        // The open undo step lets the command report its changed area through PendingRect; Cancel
        // at the end drops it before the next engine is built.
        TUndoStep edit(engine->History, lkWorking);
        commands[i].Run(*engine, lkWorking);
        EXPECT_EQ(LayerState(*engine->FWorking), LayerState(expected));
        // The selection's bounds: columns 20 .. 89, rows 18 .. 71.
        EXPECT_EQ(engine->History.PendingRect(), (TRect{20, 18, 90, 72}));
        // The change is reported only through History, not through the engine's dirty rect.
        EXPECT_TRUE(engine->FDirtyRect.IsEmpty());
        edit.Cancel();
    }
}

TEST_F(Adjust, NeutralLevelsChangeNothingAndHueSaturationInNormalModeWorksOnTheWorkingLayer)
{
    auto engine = RampDocument(60, 40, false);
    const TDocumentState before = DocumentState(*engine);
    // Default level parameters must be an exact identity on every layer.
    engine->ApplyLevels({}, lkWorking);
    EXPECT_EQ(DocumentState(*engine), before);

    // Even with the original layer current and lkOriginal passed, the expectations below are that
    // the original stays as it was and the working layer takes the hue shift.
    engine->SetCurrentLayer(lkOriginal);
    ASSERT_EQ(engine->FCurrent, engine->FOriginal.get());
    engine->ApplyHueSaturation({90, 0, 0}, lkOriginal);
    EXPECT_EQ(LayerState(*engine->FOriginal), before.Original);
    EXPECT_NE(LayerState(*engine->FWorking), before.Working);
}

TEST_F(Adjust, BackupsRestoreExactly)
{
    auto engine = RampDocument(80, 60, true);
    const std::vector<TLayerKind> kinds = {lkWorking, lkOriginal, lkPreview};
    for (TLayerKind kind : kinds) {
        // Each of the three kinds is backed up, overwritten and restored in turn; the backup is
        // freed each time, so no kind inherits the previous one.
        SCOPED_TRACE(kind);
        TKIVLayer& layer = *engine->LayerOfKind(kind);
        const TLayerState before = LayerState(layer);
        engine->BackupLayer(kind);
        EXPECT_EQ(engine->Caches.FBackupKind, kind);
        // Filling red and blue with constants changes every pixel, so a restore that copied only
        // part of the layer would fail the comparison.
        layer.FRed->FPixels.Fill(1);
        layer.FBlue->FPixels.Fill(2);
        engine->RestoreBackup();
        EXPECT_EQ(LayerState(layer), before);
        engine->FreeBackup();
        EXPECT_EQ(engine->Caches.FBackupKind, lkNone) << "freeing the backup forgets its kind";
    }

    const TDocumentState document = DocumentState(*engine);
    // A kind value that BackupLayer does not accept must leave no backup, and RestoreBackup with
    // no backup must change nothing.
    engine->BackupLayer(TLayerKind(3));
    EXPECT_EQ(engine->Caches.FBackupKind, lkNone);
    EXPECT_FALSE(engine->Caches.FBackup);
    engine->RestoreBackup();
    EXPECT_EQ(DocumentState(*engine), document);

    engine->FreePreviewLayer();
    engine->BackupLayer(lkPreview);
    EXPECT_EQ(engine->Caches.FBackupKind, lkNone) << "no preview, no backup";
    engine->RestoreBackup();
    EXPECT_EQ(DocumentState(*engine), document);
}

TEST_F(Adjust, UnsharpPreviewFromTheKeptBlurEqualsAFreshOne)
{
    auto engine = RampDocument(400, 300, true, 100);
    engine->BackupLayer(lkPreview);
    ASSERT_TRUE(engine->CreateUnsharpBuffers());
    // The true flag lets this call fill the kept blur; the next preview passes false and so reuses
    // it with new amount and threshold at the same radius of 4.
    engine->PreviewUnsharpMask({4, 1.0, 0}, true, 1.0);
    // Only amount and threshold move: the kept blur serves them.
    engine->RestoreBackup();
    engine->PreviewUnsharpMask({4, 2.5, 6}, false, 1.0);
    const TLayerState cached = LayerState(*engine->FPreview);

    engine->RestoreBackup();
    // Freeing and recreating the buffers forces a blur from scratch, which is the reference the
    // cached result must equal byte for byte.
    engine->FreeUnsharpBuffers();
    ASSERT_TRUE(engine->CreateUnsharpBuffers());
    engine->PreviewUnsharpMask({4, 2.5, 6}, true, 1.0);
    EXPECT_EQ(cached, LayerState(*engine->FPreview));

    engine->RestoreBackup();
    // The plain command on the preview kind must give the same bytes as both preview paths.
    engine->ApplyUnsharpMask({4, 2.5, 6}, lkPreview, 1.0);
    EXPECT_EQ(cached, LayerState(*engine->FPreview)) << "the plain command on the preview";
}

TEST_F(Adjust, ShadowHighlightPreviewFromCachedStagesEqualsAFreshOne)
{
    struct TStep {
        std::string Change;
        TShadowHighlightParams Params;
        TMyFilter::TShadowHighlightRecompute Recompute;
    };
    TShadowHighlightParams base = ShadowHighlight;
    TShadowHighlightParams shadowTones = base;
    shadowTones.Shadow.Tones = {10, 80, 80, 200};
    TShadowHighlightParams shadowAmount = shadowTones;
    shadowAmount.Shadow.Amount = 0.9;
    TShadowHighlightParams highlightTones = shadowAmount;
    highlightTones.Highlight.Tones = {55, 170, 170, 240};
    TShadowHighlightParams highlightRadius = highlightTones;
    highlightRadius.Highlight.Radius = 20;
    TShadowHighlightParams highlightAmount = highlightRadius;
    highlightAmount.Highlight.Amount = 0.7;
    // Each step changes one setting from the step before and marks which of the five cached stages
    // must be redone; the unmarked stages come from what the earlier steps left in the buffers, so
    // the steps must run in this order.
    const std::vector<TStep> steps = {
        {"first", base, {true, true, true, true, true}},
        {"shadow tones", shadowTones, {true, false, true, false, false}},
        {"shadow amount", shadowAmount, {true, false, false, false, false}},
        {"highlight tones", highlightTones, {false, false, false, false, true}},
        {"highlight radius", highlightRadius, {false, false, false, true, false}},
        {"highlight amount", highlightAmount, {false, false, false, false, false}},
    };
    // Both an unselected and a selected document are tried, since the selection changes which
    // pixels the stages touch.
    for (bool selected : {false, true}) {
        auto engine = RampDocument(500, 400, selected, 100);
        engine->BackupLayer(lkPreview);
        ASSERT_TRUE(engine->CreateShadowHighlightBuffers());
        // The fresh engine is built from the same seed and size, so its preview is the uncached
        // reference for every step.
        auto fresh = RampDocument(500, 400, selected, 100);
        fresh->BackupLayer(lkPreview);
        for (const TStep& step : steps) {
            SCOPED_TRACE(step.Change + (selected ? ", selected" : ""));
            engine->RestoreBackup();
            // Restoring first makes every step start from the same preview pixels, so only the
            // stage cache carries over between steps.
            engine->PreviewShadowHighlight(step.Params, 1.0, step.Recompute);

            fresh->RestoreBackup();
            fresh->FreeShadowHighlightBuffers();
            ASSERT_TRUE(fresh->CreateShadowHighlightBuffers());
            // Freed and recreated buffers with every flag set make this a full recomputation.
            fresh->PreviewShadowHighlight(step.Params, 1.0, {true, true, true, true, true});
            EXPECT_EQ(LayerState(*engine->FPreview), LayerState(*fresh->FPreview));

            fresh->RestoreBackup();
            fresh->ApplyShadowHighlight(step.Params, 1.0, lkPreview);
            EXPECT_EQ(LayerState(*engine->FPreview), LayerState(*fresh->FPreview)) << "the plain command";
        }
    }
}

TEST_F(Adjust, AmountsBeyondOneBlendNoFurtherThanTheCorrection)
{
    auto engine = RampDocument(200, 150, false, 100);
    engine->BackupLayer(lkPreview);
    ASSERT_TRUE(engine->CreateShadowHighlightBuffers());
    TShadowHighlightParams full = ShadowHighlight;
    full.Shadow.Amount = 1.0;
    full.Highlight.Amount = 1.0;
    engine->PreviewShadowHighlight(full, 1.0, {true, true, true, true, true});
    const TLayerState once = LayerState(*engine->FPreview);
    TShadowHighlightParams beyond = full;
    // Amounts of 3 and 1e12 must give the same bytes as 1.0, so the blend is held at the full
    // correction however large the amount.
    beyond.Shadow.Amount = 3.0;
    beyond.Highlight.Amount = 1e12;
    engine->RestoreBackup();
    engine->PreviewShadowHighlight(beyond, 1.0, {true, true, true, true, true});
    EXPECT_EQ(LayerState(*engine->FPreview), once);
}

TEST_F(Adjust, OkAfterPreviewsEqualsOneDirectApplication)
{
    const std::vector<TCommand> oks = {
        {"median",
         [](TMyFilter& E, TLayerKind K) {
             E.ApplyMedian({2, 0}, K);
         }},
        {"soft blur",
         [](TMyFilter& E, TLayerKind) {
             E.ApplySoftBlur({20, 10, 30, 0.6, 30});
         }},
        {"unsharp",
         [](TMyFilter& E, TLayerKind K) {
             E.ApplyUnsharpMask({3, 1.2, 2}, K, 1.0);
         }},
        {"shadow/highlight",
         [](TMyFilter& E, TLayerKind K) { E.ApplyShadowHighlight(ShadowHighlight, 1.0, K); }},
        {"sepia",
         [](TMyFilter& E, TLayerKind K) {
             E.ApplySepia({30, 25, 5}, K);
         }},
    };
    for (const TCommand& ok : oks) {
        SCOPED_TRACE(ok.Name);
        auto previewed = RampDocument(160, 120, true);
        previewed->BackupLayer(lkPreview);
        previewed->CreateProxy();
        previewed->BackupProxy();
        ASSERT_TRUE(previewed->CreateUnsharpBuffers());
        ASSERT_TRUE(previewed->CreateShadowHighlightBuffers());
        // Two rounds with different parameters, including a reused unsharp blur in the second,
        // exercise the backups, proxy and caches before the OK.
        for (int round = 0; round < 2; ++round) {
            previewed->RestoreBackup();
            previewed->RestoreProxy();
            previewed->ApplyMedian({1 + round, 5}, lkPreview);
            previewed->RestoreBackup();
            previewed->PreviewSoftBlur({10 + round, 5, 20, 0.5, 10}, 0.5);
            previewed->RestoreBackup();
            previewed->PreviewUnsharpMask({2, 1.0 + round, 0}, round == 0, 0.5);
            previewed->RestoreBackup();
            previewed->PreviewShadowHighlight(ShadowHighlight, 0.5, {true, true, true, true, true});
        }
        // Everything the previews created is freed before the OK, as a closed dialog would, so
        // only the command itself can leave a mark on the document.
        previewed->FreeUnsharpBuffers();
        previewed->FreeShadowHighlightBuffers();
        previewed->FreeBackup();
        previewed->FreePreviewLayer();
        TUndoStep edit(previewed->History, lkWorking);
        ok.Run(*previewed, lkWorking);
        edit.Commit("Adjust", hbkColor);

        auto direct = RampDocument(160, 120, true);
        TUndoStep directEdit(direct->History, lkWorking);
        ok.Run(*direct, lkWorking);
        directEdit.Commit("Adjust", hbkColor);
        // The whole document state, including what the committed step left, must equal a document
        // that never saw a preview.
        EXPECT_EQ(DocumentState(*previewed), DocumentState(*direct));
    }
}

TEST_F(Adjust, MedianStartsFromTheStepsBeforeStateOrFromItselfWithoutHistory)
{
    auto engine = RampDocument(90, 70, false);
    TKIVLayer expected = CopyOf(*engine->FWorking);
    expected.MedianFilter(CopyOf(expected), {2, 0});
    TUndoStep edit(engine->History, lkWorking);
    engine->ApplyMedian({2, 0}, lkWorking);
    // The second call in the same undo step must start again from the step's before-state, so two
    // calls give the same result as one median.
    engine->ApplyMedian({2, 0}, lkWorking);
    EXPECT_EQ(LayerState(*engine->FWorking), LayerState(expected)) << "repeated calls do not pile up";
    edit.Cancel();

    const TBuffers b = RandomBuffers(90, 70, 3);
    // Without history there is no before-state, so the median reads from the working layer itself;
    // the expected result is one median of the unchanged layer.
    auto batch = TMyFilter::CreateNoHistory(b.R.data(), b.G.data(), b.B.data(), 90, 70);
    TKIVLayer batchExpected = CopyOf(*batch->FWorking);
    batchExpected.MedianFilter(CopyOf(batchExpected), {2, 0});
    batch->ApplyMedian({2, 0}, lkWorking);
    EXPECT_EQ(LayerState(*batch->FWorking), LayerState(batchExpected));
}

TEST_F(Adjust, SoftBlurContrastKeepsTheOrderOfLevels)
{
    // A horizontal ramp: whatever the contrast, a brighter column never ends up darker.
    const int32_t W = 256, H = 40;
    TBuffers b;
    // Each plane gets the value of its column, so each row runs from 0 at the left to 255 at the
    // right.
    for (auto* plane : {&b.R, &b.G, &b.B}) {
        plane->resize(size_t(W) * H);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                (*plane)[size_t(y) * W + x] = Byte(x);
    }
    // The values include levels below -255 and exactly plus and minus 128, which are edge cases
    // for the contrast curve.
    for (int32_t contrast : {-300, -128, 100, 128, 200}) {
        SCOPED_TRACE(contrast);
        TMyFilter engine(b.R.data(), b.G.data(), b.B.data(), W, H);
        engine.ApplySoftBlur({1, 0, 1, 0, contrast});
        const TChannel& red = *engine.FWorking->FRed;
        for (int32_t x = 1; x < W; ++x)
            ASSERT_GE(red.GetPixel(x, 20), red.GetPixel(x - 1, 20)) << "column " << x;
        // The row must also stay a ramp: column 10 has to remain darker than column 245 rather
        // than being flattened to one level.
        EXPECT_LT(red.GetPixel(10, 20), red.GetPixel(245, 20));
    }
}

TEST_F(Adjust, SoftBlurKeepsUnselectedPixelsWhateverTheLayerWidth)
{
    // Widths whose tenth ends in a half: the picture and its mask must shrink to one size.
    for (int32_t w : {25, 35, 45}) {
        SCOPED_TRACE(w);
        auto engine = RampDocument(w, 30, true);
        const TLayerState before = LayerState(*engine->FWorking);
        engine->ApplySoftBlur({20, 0, 20, 1.0, 0});
        const TLayerState after = LayerState(*engine->FWorking);
        const TKIVSelect& s = *engine->FSelection;
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (s.FCoverage->GetPixel(x, y) == 0) {
                    const size_t i = size_t(y) * w + x;
                    ASSERT_EQ(after.R[i], before.R[i]) << x << ", " << y;
                }
        // The selected pixels must still change, so an unchanged layer cannot pass the test.
        EXPECT_NE(after.R, before.R);
    }
}

TEST_F(Adjust, SoftBlurPreviewRadiusFollowsTheZoomOnASmallPreview)
{
    // The preview is small enough to be its own proxy: the radius must still be scaled by the zoom.
    auto half = RampDocument(200, 150, false, 50);
    half->CreateProxy();
    // A proxy scale of one or more means the preview is used as its own proxy with no further
    // shrinking.
    ASSERT_GE(half->Proxy.FProxyScale, 1.0);
    // Radius 8 at scale 0.5 must equal radius 4 at scale 1.0: 8 × 0.5 = 4 × 1.0, so the radius is
    // scaled by the preview factor even on this path.
    half->PreviewSoftBlur({30, 0, 8, 1.0, 0}, 0.5);
    auto whole = RampDocument(200, 150, false, 50);
    whole->CreateProxy();
    whole->PreviewSoftBlur({30, 0, 4, 1.0, 0}, 1.0);
    EXPECT_EQ(LayerState(*half->FPreview), LayerState(*whole->FPreview));
}

TEST_F(Adjust, ShadowHighlightWithBothAmountsZeroDoesNothing)
{
    auto engine = RampDocument(80, 60, true);
    const TDocumentState before = DocumentState(*engine);
    TShadowHighlightParams none = ShadowHighlight;
    // With both amounts zero the command must be an exact identity and must not flag any area.
    none.Shadow.Amount = none.Highlight.Amount = 0;
    engine->ApplyShadowHighlight(none, 1.0, lkWorking);
    EXPECT_EQ(DocumentState(*engine), before);
    EXPECT_TRUE(engine->History.PendingRect().IsEmpty());
}

TEST_F(Adjust, ShadowHighlightBuffersOutliveANewPreview)
{
    // The dialog's buffers stay while the view is rebuilt: the stages must follow the new preview.
    auto engine = RampDocument(200, 150, true, 100);
    ASSERT_TRUE(engine->CreateShadowHighlightBuffers());
    // With the preview freed while the buffers remain, the preview call must run without a preview
    // to work on.
    engine->FreePreviewLayer();
    engine->PreviewShadowHighlight(ShadowHighlight, 1.0, {true, true, true, true, true});
    engine->CreatePreviewLayer(100, {0, 0}, {0, 0, 200, 150});
    engine->BackupLayer(lkPreview);
    // The stages are rebuilt for the new preview here; the plain command below is the reference
    // they must match.
    engine->PreviewShadowHighlight(ShadowHighlight, 1.0, {true, true, true, true, true});
    const TLayerState cached = LayerState(*engine->FPreview);
    engine->RestoreBackup();
    engine->ApplyShadowHighlight(ShadowHighlight, 1.0, lkPreview);
    EXPECT_EQ(cached, LayerState(*engine->FPreview));
}
