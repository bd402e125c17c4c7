// The undo protocol: recording, the guards and their messages, the step list's limits and budget,
// and steps that move or resize a layer.
#include "engine_fixture.h"

#include <functional>
#include <optional>

using namespace enginetest;

namespace
{

// Gives only the caption lines of the history list, which start with the base line ("Open" until
// pruning drops it) and then list one line per stored step.
std::vector<std::string> ListLines(const TMyFilter& Engine)
{
    return Engine.FillHistoryList().Captions;
}

void StepsNamed(TMyFilter& Engine, const std::vector<std::string>& Names)
{
    // The value goes up by 20 before each stroke (30, 50, 70, ...), so every stroke on the shared
    // box {2, 2, 8, 8} changes its pixels and each name gets its own step.
    Byte value = 10;
    for (const std::string& name : Names)
        BrushStep(Engine, {2, 2, 8, 8}, value += 20, name);
}

} // namespace

using History = EngineTest;

TEST_F(History, StrokeRecordsItsRectangleOnly)
{
    auto engine = MakeDocument(40, 30);
    const TLayerState before = LayerState(*engine->FWorking);
    BrushStep(*engine, {10, 10, 20, 20}, 77, "Brush");
    const TEvent& step = *engine->History.Steps()->FItems[0];
    // Both the before and after buffers must hold just the 10 x 10 stroke box, not the 40 x 30
    // layer.
    for (const TEventBufferSpace* set : {&step.FBefore[0], &step.FAfter[0]}) {
        EXPECT_EQ(set->Region, (TRect{10, 10, 20, 20}));
        EXPECT_EQ(set->R.Width(), 10);
        EXPECT_EQ(set->R.Height(), 10);
        EXPECT_FALSE(set->WholeLayer);
    }
    EXPECT_EQ(step.FAfter[0].G(3, 4), 77);
    // Local (3, 4) in the stored box is layer pixel (13, 14), which is index 14 * 40 + 13 in the
    // 40-wide green plane of the saved state.
    EXPECT_EQ(step.FBefore[0].G(3, 4), before.G[size_t(14 * 40 + 13)]);
    EXPECT_EQ(engine->History.Steps()->FPosition, 1);
    EXPECT_EQ(engine->History.Steps()->FCount, 1);
    // The list has the base line plus one line per step, and Selected is the line of the current
    // state: 1 here, the "Brush" line.
    const THistoryList list = engine->FillHistoryList();
    EXPECT_EQ(list.Captions, (std::vector<std::string>{"Open", "Brush"}));
    EXPECT_EQ(list.Selected, 1);
    EXPECT_TRUE(engine->History.PendingRect().IsEmpty());

    engine->Undo(1);
    EXPECT_EQ(LayerState(*engine->FWorking), before);
    // Undo asks for a repaint of the stroke box grown by one pixel on each side: {10, 10, 20, 20}
    // becomes {9, 9, 21, 21}.
    EXPECT_EQ(engine->FUpdateRect, (TRect{9, 9, 21, 21}));
    EXPECT_TRUE(engine->FDirtyRect.IsEmpty());
}

// Each guard's message, with the step it needs open: a second step, a step of a kind without a layer,
// a commit whose layer went while its step was open or with a buffer kind that does not exist, and
// every change to the list while a step is open.
TEST_F(History, GuardsRaiseTheirMessages)
{
    using TStepSlot = std::optional<TUndoStep>;
    // Setup builds the state the guard needs, Call must throw, and Message is the exact text
    // expected from what().
    struct TCase {
        const char* Name;
        std::function<void(TMyFilter&, TStepSlot&)> Setup, Call;
        const char* Message;
    };
    // The step is kept in the slot, so it stays open while Call runs.
    const auto open = [](TMyFilter& E, TStepSlot& Step) { Step.emplace(E.History, lkWorking); };
    // The dirty rectangle gives the open step something to record, so Commit reaches the
    // buffer-kind check.
    const auto stroked = [](TMyFilter& E, TStepSlot& Step) {
        Step.emplace(E.History, lkWorking);
        E.UnionDirtyRect(1, 1, 3, 3);
    };
    const auto nothing = [](TMyFilter&, TStepSlot&) {};
    // Opens a step only for the lambda's scope. For the "second step" case this must throw,
    // because Setup already left a step open.
    const auto opening = [](TLayerKind Kind) {
        return [Kind](TMyFilter& E, TStepSlot&) { TUndoStep step(E.History, Kind); };
    };
    const auto onList = [](std::function<void(TMyFilter&)> Call) {
        return [Call](TMyFilter& E, TStepSlot&) { Call(E); };
    };
    const std::vector<TCase> cases = {
        {"second step", open, opening(lkWorking), "PrepareHistoryEvent: Double call to this function"},
        {"step on the preview", nothing, opening(lkPreview), "prepareHistoryTEvent: Unsupported Layer"},
        {"step on an absent background", nothing, opening(lkBackground),
         "prepareHistoryTEvent: Unsupported Layer"},
        {"add without its layer",
         [](TMyFilter& E, TStepSlot& Step) {
             // The background exists only while the step opens. Dropping it before Commit leaves
             // the step with no layer to read.
             E.FBackground = std::make_unique<TKIVLayer>(12, 10);
             Step.emplace(E.History, lkBackground);
             E.UnionDirtyRect(1, 1, 3, 3);
             E.FBackground.reset();
         },
         [](TMyFilter&, TStepSlot& Step) { Step->Commit("x", hbkColor); },
         "addHistoryTEvent: Unsupported Layer"},
        {"add bad buffer kind", stroked,
         [](TMyFilter&, TStepSlot& Step) { Step->Commit("x", THistoryBufferKind(5)); },
         "TEvent: Unsupported Layer"},
        {"limit while pending", open, onList([](TMyFilter& E) { E.setHistoryLimit(5); }),
         "setHistoryLimit: called while processing history"},
        {"clear while pending", open, onList([](TMyFilter& E) { E.ClearHistory(); }),
         "Clear History while processing!!"},
        {"mode while pending", open, onList([](TMyFilter& E) { E.SetEditMode(emSelectionAside); }),
         "Clear History while processing!!"},
        {"undo while pending", open, onList([](TMyFilter& E) { E.Undo(1); }),
         "Undo: called while processing history"},
        {"redo while pending", open, onList([](TMyFilter& E) { E.Redo(1); }),
         "Redo: called while processing history"},
        {"goto while pending", open, onList([](TMyFilter& E) { E.GotoHistory(-1); }),
         "GotoHistory: called while processing history"},
    };
    // Every case starts from a fresh document with A and B recorded and B undone, so a refused
    // call that dropped the redo step or moved the position would show in the checks below.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto engine = MakeDocument(12, 10);
        StepsNamed(*engine, {"A", "B"});
        engine->Undo(1);
        // A new slot for each case, so a step left open by one case is destroyed at the end of its
        // iteration and never reaches the next case.
        TStepSlot step;
        c.Setup(*engine, step);
        try {
            c.Call(*engine, step);
            // Reached only when Call returns normally.
            ADD_FAILURE() << "no exception";
        } catch (const EVistrelError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
        // The list is untouched by a refused call.
        EXPECT_EQ(ListLines(*engine), (std::vector<std::string>{"Open", "A", "B"}));
        EXPECT_EQ(engine->History.Steps()->FPosition, 1);
        // The refused SetEditMode call must leave the mode as it was.
        EXPECT_EQ(engine->GetEditMode(), emNormal);
    }
}

// A step of a kind without a layer does not open, and leaves no step open behind it: the next edit
// records as ever.
TEST_F(History, AStepOfAnUnsupportedKindLeavesNoStepOpen)
{
    auto engine = MakeDocument(12, 10);
    // The constructor throws, so no step object exists afterwards.
    EXPECT_THROW(TUndoStep(engine->History, TLayerKind(3)), EVistrelError);
    // The engine must not count a step as pending after the throw, or the next edit would fail its
    // "Double call" guard.
    EXPECT_FALSE(engine->IsHistoryPending());
    BrushStep(*engine, {1, 1, 3, 3}, 9, "A");
    EXPECT_EQ(ListLines(*engine), (std::vector<std::string>{"Open", "A"}));
}

TEST_F(History, EmptyAddKeepsRedoStepsAndNewStepDropsThem)
{
    auto engine = MakeDocument(12, 10);
    StepsNamed(*engine, {"A", "B"});
    engine->Undo(1);
    // The step is opened and committed with no dirty rectangle, so there is nothing to store.
    TUndoStep edit(engine->History, lkWorking);
    edit.Commit("Nothing", hbkColor);
    EXPECT_FALSE(engine->IsHistoryPending());
    // Nothing was recorded, so B survives as a redo step and Selected stays on A's line.
    EXPECT_EQ(ListLines(*engine), (std::vector<std::string>{"Open", "A", "B"}));
    EXPECT_EQ(engine->FillHistoryList().Selected, 1);

    // A real step replaces everything after the position, so C takes B's place.
    BrushStep(*engine, {0, 0, 2, 2}, 5, "C");
    EXPECT_EQ(ListLines(*engine), (std::vector<std::string>{"Open", "A", "C"}));
    // The dropped B no longer counts in the total: only A (item 0) and C (item 1) remain.
    EXPECT_EQ(engine->History.Steps()->StoredBytes(), engine->History.Steps()->FItems[0]->StoredBytes() +
                                                          engine->History.Steps()->FItems[1]->StoredBytes());
}

// Four steps in three slots: A's state becomes the base line, so "Open" leaves the list. D's line
// (3) is the current one.
TEST_F(History, SlotLimitDropsOldestIntoTheBaseLine)
{
    HistoryLimitSetting.Limit = 3;
    auto engine = MakeDocument(12, 10);
    StepsNamed(*engine, {"A", "B", "C", "D"});
    EXPECT_EQ(ListLines(*engine), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(engine->FillHistoryList().Selected, 3);
    EXPECT_EQ(engine->History.Steps()->Capacity(), 3);
}

TEST_F(History, LimitSettingsGiveAtLeastOneSlot)
{
    // Pairs of setting and resulting capacity. 0 gives one slot, -1 gives 1000, and positive
    // values are taken as they are. Even with one slot, the newest step B stays listed.
    for (auto [limit, slots] : {std::pair{0, 1}, {-1, 1000}, {1, 1}, {20, 20}}) {
        HistoryLimitSetting.Limit = limit;
        auto engine = MakeDocument(6, 5);
        EXPECT_EQ(engine->History.Steps()->Capacity(), slots) << limit;
        StepsNamed(*engine, {"A", "B"});
        EXPECT_EQ(ListLines(*engine).back(), "B");
    }
}

TEST_F(History, UndoRedoAndGotoStopAtTheEnds)
{
    auto engine = MakeDocument(12, 10);
    const TDocumentState opened = DocumentState(*engine);
    StepsNamed(*engine, {"A", "B"});
    const TDocumentState last = DocumentState(*engine);

    // Counts larger than the steps available stop at the ends: Undo(5) stops at position 0 and
    // Redo(5) stops at 2.
    engine->Undo(5);
    EXPECT_EQ(engine->History.Steps()->FPosition, 0);
    EXPECT_EQ(DocumentState(*engine), opened);
    engine->Redo(5);
    EXPECT_EQ(engine->History.Steps()->FPosition, 2);
    EXPECT_EQ(DocumentState(*engine), last);

    struct TGoto {
        int32_t Index, Position;
    };
    // Goto index i moves to position i + 1, so -1 is the base line. Going to the current line
    // twice changes nothing, and 7 stops at the last position, 2.
    for (const TGoto& g : {TGoto{-1, 0}, {1, 2}, {0, 1}, {0, 1}, {-1, 0}, {7, 2}}) {
        engine->GotoHistory(g.Index);
        EXPECT_EQ(engine->History.Steps()->FPosition, g.Position) << g.Index;
        EXPECT_EQ(engine->FillHistoryList().Selected, g.Position);
    }
}

TEST_F(History, PositionOnlyStepMovesTheLayerBackAndRepaintsAll)
{
    auto engine = MakeDocument(50, 40);
    TUndoStep edit(engine->History, lkWorking);
    // The layer moves 30 pixels right without any pixel change, and the dirty rectangle covers the
    // old and new places.
    engine->FWorking->SetOrigin(30, 0);
    engine->UnionDirtyRect(0, 0, 80, 40);
    edit.Commit("Move", hbkPosition);
    const TEvent& step = *engine->History.Steps()->FItems[0];
    // A position-only step stores no pixel data, so it costs 0 bytes.
    EXPECT_FALSE(step.FHasData);
    EXPECT_EQ(step.StoredBytes(), 0);

    engine->Undo(1);
    EXPECT_EQ(engine->FWorking->FLeft, 0);
    // Undoing the move repaints the whole 50 x 40 layer at its restored place, grown by one pixel:
    // {-1, -1, 51, 41}.
    EXPECT_EQ(engine->FUpdateRect, (TRect{-1, -1, 51, 41}));
    engine->Redo(1);
    EXPECT_EQ(engine->FWorking->FLeft, 30);
}

TEST_F(History, SelectionStepRestoresActiveFlagAndMask)
{
    auto engine = MakeDocument(20, 16);
    const TSelectionState empty = SelectionState(*engine->FSelection);
    TUndoStep edit(engine->History, lkSelection);
    TKIVSelect& selection = *engine->FSelection;
    for (int32_t y = 3; y < 9; ++y)
        for (int32_t x = 4; x < 12; ++x) {
            // An 8 x 6 box of coverage 200 with its mask set, inside the open selection step.
            selection.FCoverage->SetPixel(x, y, 200);
            selection.FMask(x, y) = true;
        }
    selection.FActive = true;
    engine->UnionDirtyRect(4, 3, 12, 9);
    edit.Commit("Select", hbkSelection);
    const TSelectionState selected = SelectionState(selection);

    engine->Undo(1);
    // The flag is set by an undo that restored a selection step.
    EXPECT_TRUE(engine->History.FSelectionRestored);
    EXPECT_EQ(SelectionState(selection), empty);
    engine->Redo(1);
    EXPECT_EQ(SelectionState(selection), selected);
    // Undo(0) moves nothing, and it still leaves the flag false.
    engine->Undo(0);
    EXPECT_FALSE(engine->History.FSelectionRestored);
}

// A selection step over the whole picture keeps only the boxes that hold coverage or mask, yet undo and
// redo put back every element of the recorded region, also after changes the step did not record.
TEST_F(History, SelectionStepStoresTheSelectedBoxAndRestoresTheWholeRegion)
{
    struct TCase {
        const char* Name;
        // CoverageOnly is a lone pixel of coverage 40 with no mask, and MaskOnly is a lone mask
        // element with no coverage. A -1 x means the pixel is not set. StoredBytes is the expected
        // size of the step.
        TRect Before, After; // boxes of coverage 90 / 255 with their mask
        TPoint CoverageOnly, MaskOnly;
        int64_t StoredBytes;
    };
    // "from nothing": the after box {20, 10, 30, 20} with (19, 15) and (29, 9) spans x 19..29 and
    // y 9..19, which is 11 x 11, times 2. "to nothing" keeps only the 4 x 3 before box, 12 * 2.
    const TCase cases[] = {
        // Before: 4 x 3, after: 10 x 10 grown by the lone pixels to 13 x 11, coverage and mask each.
        {"apart", {2, 2, 6, 5}, {20, 10, 30, 20}, {19, 15}, {31, 20}, (12 + 13 * 11) * 2},
        {"from nothing", {}, {20, 10, 30, 20}, {19, 15}, {29, 9}, 11 * 11 * 2},
        {"to nothing", {2, 2, 6, 5}, {}, {-1, -1}, {-1, -1}, 12 * 2},
        {"nothing at all", {}, {}, {-1, -1}, {-1, -1}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto engine = MakeDocument(40, 30);
        TKIVSelect& selection = *engine->FSelection;
        const auto paint = [&](const TRect& R, Byte Value) {
            for (int32_t y = R.Top; y < R.Bottom; ++y)
                for (int32_t x = R.Left; x < R.Right; ++x) {
                    selection.FCoverage->SetPixel(x, y, Value);
                    selection.FMask(x, y) = true;
                }
        };
        paint(c.Before, 90);
        // The active flag follows whether a box was painted, so the "nothing" cases start
        // inactive.
        selection.FActive = !c.Before.IsEmpty();
        const TSelectionState before = SelectionState(selection);

        TUndoStep edit(engine->History, lkSelection);
        // The selection is cleared inside the step, so the step must put back the before box as
        // well.
        selection.Clear();
        paint(c.After, 255);
        if (c.CoverageOnly.X >= 0)
            selection.FCoverage->SetPixel(c.CoverageOnly.X, c.CoverageOnly.Y, 40);
        if (c.MaskOnly.X >= 0)
            selection.FMask(c.MaskOnly.X, c.MaskOnly.Y) = true;
        selection.FActive = !c.After.IsEmpty();
        // The dirty region is the whole picture, yet the expected byte counts cover only the boxes
        // holding coverage or mask.
        engine->UnionDirtyRect(0, 0, 40, 30);
        edit.Commit("Select", hbkSelection);
        const TSelectionState after = SelectionState(selection);
        ASSERT_EQ(engine->History.Steps()->FPosition, 1);
        EXPECT_EQ(engine->History.Steps()->FItems[0]->StoredBytes(), c.StoredBytes);

        // Unrecorded changes all over the picture, as a feather after the step makes at its edges.
        selection.FCoverage->FPixels.Fill(7);
        selection.FMask.Fill(true);
        // After the unrecorded fills, undo must still reproduce every element, so the restore
        // writes the whole recorded region and not only the stored boxes.
        engine->Undo(1);
        EXPECT_EQ(SelectionState(selection), before);
        selection.FCoverage->FPixels.Fill(7);
        selection.FMask.Fill(true);
        engine->Redo(1);
        EXPECT_EQ(SelectionState(selection), after);
    }
}

TEST_F(History, ShrinkingTheLimitKeepsTheNewestSteps)
{
    struct TCase {
        int32_t Applied, Limit;
        std::vector<std::string> Expected;
        int32_t Position;
    };
    // Limit 2 keeps D and E with C as the base line. Limits 0 and -3 leave all five steps. Limit 4
    // with three applied drops only E. Limit 2 with one applied keeps A and B.
    const std::vector<TCase> cases = {
        {5, 2, {"C", "D", "E"}, 2},
        {5, 0, {"Open", "A", "B", "C", "D", "E"}, 5},
        {5, -3, {"Open", "A", "B", "C", "D", "E"}, 5},
        {3, 4, {"Open", "A", "B", "C", "D"}, 3}, // redo step D is kept: it still fits
        {2, 3, {"Open", "A", "B", "C"}, 2},
        {1, 2, {"Open", "A", "B"}, 1}, // redo steps beyond the new capacity go
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Limit);
        auto engine = MakeDocument(12, 10);
        StepsNamed(*engine, {"A", "B", "C", "D", "E"});
        // Leaves c.Applied steps applied, with the rest as redo steps.
        engine->Undo(5 - c.Applied);
        engine->setHistoryLimit(c.Limit);
        EXPECT_EQ(ListLines(*engine), c.Expected);
        EXPECT_EQ(engine->FillHistoryList().Selected, c.Position);
        // Going to the base line and redoing everything must reach the last kept step, so every
        // kept line is still reachable.
        engine->GotoHistory(-1);
        engine->Redo(99);
        EXPECT_EQ(engine->History.Steps()->FPosition, int32_t(c.Expected.size()) - 1);
    }
}

TEST_F(History, MemoryBudgetDropsOldestButNeverTheNewStep)
{
    auto engine = MakeDocument(64, 64);
    EXPECT_GT(engine->History.FMemoryBudgetKB, 0); // from the machine until the owner sets it
    int64_t heap = 0;
    // The heap size now comes from the test's variable instead of the machine, so the test decides
    // when the budget is exceeded.
    engine->History.FHeapBytes = [&] { return heap; };
    engine->History.FMemoryBudgetKB = 100;
    // With heap at 0, three small steps fit: the base line and A, B, C make four lines.
    StepsNamed(*engine, {"A", "B", "C"});
    EXPECT_EQ(ListLines(*engine).size(), 4u);

    // A 32 x 32 step needs 6 KB, 20 KB over the budget; the small steps weigh 0 KB each, so all go.
    heap = 114 * 1024;
    BrushStep(*engine, {0, 0, 32, 32}, 9, "Big");
    // Dropping A, B and C in turn leaves C's state as the base line, so only "C" and the new step
    // are listed, and the position is 1.
    EXPECT_EQ(ListLines(*engine), (std::vector<std::string>{"C", "Big"}));
    EXPECT_EQ(engine->History.Steps()->FPosition, 1);

    // Far beyond the budget: the new step still goes in, alone.
    heap = int64_t(1) << 40;
    BrushStep(*engine, {0, 0, 4, 4}, 9, "Last");
    // Big is dropped into the base line, but the new step is kept even though the heap stays over
    // the budget.
    EXPECT_EQ(ListLines(*engine), (std::vector<std::string>{"Big", "Last"}));
}

TEST_F(History, ResizingStepsComeBackExactly)
{
    struct TCase {
        const char* Name;
        // Change reshapes, moves or adds planes to the working layer inside an open step, and
        // BufferKind is the kind it is committed with.
        std::function<void(TKIVLayer&)> Change;
        THistoryBufferKind BufferKind;
    };
    const std::vector<TCase> cases = {
        {"quarter turn", [](TKIVLayer& L) { L.Rotate90(false); }, hbkColor},
        {"scale down", [](TKIVLayer& L) { L.ResizeTo(12, 8); }, hbkColor},
        {"scale down and move",
         [](TKIVLayer& L) {
             L.ResizeTo(12, 8);
             L.SetOrigin(6, 4);
         },
         hbkColorAlpha},
        {"shrink in place", [](TKIVLayer& L) { L.SetSize(10, 7); }, hbkColor},
        {"shrink and move",
         [](TKIVLayer& L) {
             L.SetSize(9, 12);
             L.SetOrigin(5, -3);
         },
         hbkColor},
        {"grow, alpha only",
         [](TKIVLayer& L) {
             L.SetSize(40, 9);
             L.CreateAlpha();
         },
         hbkAlpha},
        {"swap sides", [](TKIVLayer& L) { L.SetSize(L.FHeight, L.FWidth); }, hbkColorAlpha},
        {"resize, position kind", [](TKIVLayer& L) { L.SetSize(6, 6); }, hbkPosition},
        {"move and paint",
         [](TKIVLayer& L) {
             L.SetOrigin(4, 2);
             L.FRed->SetPixel(5, 3, 1);
         },
         hbkColor},
        {"gain alpha",
         [](TKIVLayer& L) {
             L.CreateAlpha();
             L.FAlpha->SetPixel(1, 1, 0);
         },
         hbkColor},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto engine = MakeDocument(24, 17);
        const TLayerState before = LayerState(*engine->FWorking);
        TUndoStep edit(engine->History, lkWorking);
        c.Change(*engine->FWorking);
        // Marks the pixel at the layer's top-left corner in red and blue, so every case also has a
        // colour change.
        for (TChannel* plane : {engine->FWorking->FRed.get(), engine->FWorking->FBlue.get()})
            plane->SetPixel(engine->FWorking->FLeft, engine->FWorking->FTop, 123);
        // The dirty rectangle is only 3 x 3, yet undo must bring back the layer's full size, place
        // and planes.
        engine->UnionDirtyRect(0, 0, 3, 3);
        edit.Commit("Transform", c.BufferKind);
        const TLayerState after = LayerState(*engine->FWorking);
        ASSERT_EQ(engine->History.Steps()->FCount, 1);

        // Two rounds, to show that undo and redo can repeat without drifting.
        for (int round = 0; round < 2; ++round) {
            engine->Undo(1);
            EXPECT_EQ(LayerState(*engine->FWorking), before);
            // After undo, the restored layer must again point its stroke mask at the engine's
            // stroke coverage.
            EXPECT_EQ(engine->FWorking->FStrokeMask, engine->FStrokeCoverage.get());
            engine->Redo(1);
            EXPECT_EQ(LayerState(*engine->FWorking), after);
        }
    }
}

TEST_F(History, OriginalLayerStepsRestoreTheOriginal)
{
    auto engine = MakeDocument(16, 12);
    const TLayerState before = LayerState(*engine->FOriginal);
    engine->SetCurrentLayer(lkOriginal);
    // The step takes the current kind, which is now lkOriginal.
    TUndoStep paint(engine->History, engine->FCurrentKind);
    PaintRect(*engine, *engine->FOriginal, {-4, 5, 6, 30}, 3);
    paint.Commit("Paint", hbkColor);
    // The paint box {-4, 5, 6, 30} is clipped to the 16 x 12 layer, so the step records {0, 5, 6,
    // 12}.
    EXPECT_EQ(engine->History.Steps()->FItems[0]->FRect, (TRect{0, 5, 6, 12}));
    engine->Undo(1);
    EXPECT_EQ(LayerState(*engine->FOriginal), before);
}

TEST_F(History, CancelClearsTheRectangleAndRecordsNothing)
{
    auto engine = MakeDocument(16, 12);
    TUndoStep edit(engine->History, lkWorking);
    PaintRect(*engine, *engine->FWorking, {1, 1, 5, 5}, 3);
    // Cancel records nothing, so the pixels are put back from the snapshot by hand before the step
    // is cancelled.
    engine->ReplaceLayer(*engine->GetSnapshotLayer(), lkWorking);
    edit.Cancel();
    EXPECT_FALSE(engine->IsHistoryPending());
    EXPECT_TRUE(engine->History.PendingRect().IsEmpty());
    EXPECT_EQ(ListLines(*engine), (std::vector<std::string>{"Open"}));
    // The working layer is back to the state the document was opened with.
    EXPECT_EQ(LayerState(*engine->FWorking), LayerState(*engine->FOriginal));
}

TEST_F(History, EngineWithoutHistoryIgnoresTheProtocol)
{
    const TBuffers buffers = RandomBuffers(8, 6, 3);
    auto engine = TMyFilter::CreateNoHistory(buffers.R.data(), buffers.G.data(), buffers.B.data(), 8, 6);
    // Without history, opening a step, committing and undoing are all accepted without error, and
    // nothing is kept.
    TUndoStep edit(engine->History, lkWorking);
    engine->UnionDirtyRect(0, 0, 2, 2);
    edit.Commit("x", hbkColor);
    engine->Undo(1);
    EXPECT_FALSE(engine->IsHistoryPending());
    EXPECT_TRUE(engine->FillHistoryList().Captions.empty());
    EXPECT_EQ(engine->GetSnapshotLayer(), nullptr);
}

TEST_F(History, QuarterTurnClearsAndSwapsTheSnapshotSize)
{
    auto engine = MakeDocument(16, 10);
    StepsNamed(*engine, {"A"});
    // RotateSize drops every step and swaps the stored size from 16 x 10 to 10 x 16.
    engine->History.RotateSize();
    EXPECT_EQ(ListLines(*engine), (std::vector<std::string>{"Open"}));
    EXPECT_EQ(engine->History.Steps()->FWidth, 10);
    EXPECT_EQ(engine->History.Steps()->FHeight, 16);
    EXPECT_EQ(engine->History.Steps()->StoredBytes(), 0);

    engine->FWorking->Rotate90(false);
    const TLayerState turned = LayerState(*engine->FWorking);
    // A full 10 x 16 stroke after the turn records against the swapped size, and the snapshot
    // follows it.
    BrushStep(*engine, {0, 0, 10, 16}, 3, "B");
    EXPECT_EQ(engine->GetSnapshotLayer()->FWidth, 10);
    engine->Undo(1);
    EXPECT_EQ(LayerState(*engine->FWorking), turned);
}
