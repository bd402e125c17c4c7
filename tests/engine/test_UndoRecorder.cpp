// The undo recorder over layers its owner names (as an editor owns its own), and the scoped step's
// rule for a failed edit: the target goes back to its snapshot and no step stays open.
#include "engine/UndoRecorder.h"

#include "engine_fixture.h"

#include <any>
#include <new>
#include <stdexcept>

using namespace enginetest;

namespace
{

// Kind numbers the owner's Find callback answers to; any other kind, such as the 9 used below,
// gets an empty target.
constexpr int32_t kLayerKind = 4;
constexpr int32_t kMaskKind = 3;

// Builds a Width x Height layer whose top-left corner sits at (Left, Top) in the document, filled
// from seeded random planes so that the same Seed always gives the same pixels.
TKIVLayer RandomLayer(int32_t Width, int32_t Height, int32_t Left, int32_t Top, uint32_t Seed)
{
    TKIVLayer layer = TKIVLayer::CreateWithOrigin(Width, Height, Left, Top);
    const TBuffers buffers = RandomBuffers(Width, Height, Seed);
    layer.LoadFromBuffers(buffers.R.data(), buffers.G.data(), buffers.B.data(), Width, Height);
    return layer;
}

// A small owner in the way an editor owns its recorder: one free layer (kind 4) placed away from
// the origin, one selection (kind 3), and a log of what the recorder reported back.
class TOwner
{
  public:
    // The layer is 24 x 16 at (5, 3), so it covers document pixels 5..28 by 3..18 inside the 40 x
    // 30 document the recorder is opened for; the mask starts empty.
    TOwner() : FLayer(RandomLayer(24, 16, 5, 3, 7)), FMask(24, 16, false)
    {
        TUndoTargets targets;
        // Maps a kind to the object a step saves and restores: kind 4 fills only Layer, kind 3
        // only Selection, and any other kind leaves both unset.
        targets.Find = [this](int32_t Kind) {
            TUndoTarget target;
            if (Kind == kLayerKind)
                target.Layer = &FLayer;
            else if (Kind == kMaskKind)
                target.Selection = &FMask;
            return target;
        };
        targets.ActiveSelection = [this] { return static_cast<const TKIVSelect*>(&FMask); };
        // Each restore the recorder reports is logged as (kind, area), so tests can check which
        // target came back and that the owner would repaint it.
        targets.Restored = [this](int32_t Kind, const TRect& Area) { FRestored.push_back({Kind, Area}); };
        FRecorder.SetTargets(std::move(targets));
        // Open starts the list with the "Open" entry that every caption check below begins with.
        FRecorder.Open(40, 30);
        // An unlimited budget and a heap figure of zero keep the memory check out of the way;
        // ARecordingThatFailsPutsTheLayerBackAndRecordsNothing replaces both to make a recording
        // fail.
        FRecorder.FMemoryBudgetKB = INT32_MAX;
        FRecorder.FHeapBytes = [] { return int64_t(0); };
    }

    // Writes Value into the green plane at R's coordinates as given and reports R as changed; it
    // opens no step, so the caller must already hold one open.
    void Paint(const TRect& R, Byte Value)
    {
        for (int32_t y = R.Top; y < R.Bottom; ++y)
            for (int32_t x = R.Left; x < R.Right; ++x)
                FLayer.FGreen->SetPixel(x, y, Value);
        FRecorder.AddChangedRect(R);
    }

    // If Paint throws, Commit is skipped and the open step is left to its destructor, the path
    // AFailedStrokeClosesItsStepAndPutsTheLayerBack exercises.
    void PaintStep(const TRect& R, Byte Value, const std::string& Caption)
    {
        TUndoStep step(FRecorder, kLayerKind);
        Paint(R, Value);
        step.Commit(Caption, hbkColor);
    }

    TKIVLayer FLayer;
    TKIVSelect FMask;
    TUndoRecorder FRecorder;
    // Filled by the Restored callback, oldest first.
    std::vector<std::pair<int32_t, TRect>> FRestored;
};

using UndoRecorder = EngineTest;

} // namespace

TEST_F(UndoRecorder, ShrinkingTransformOfAFreeLayerComesBackByteForByte)
{
    struct TCase {
        const char* Name;
        bool Alpha;
        std::function<void(TKIVLayer&)> Change;
    };
    const std::vector<TCase> cases = {
        {"shrink in place", false, [](TKIVLayer& L) { L.ResizeTo(11, 7); }},
        {"shrink and move", false,
         [](TKIVLayer& L) {
             L.ResizeTo(9, 13);
             L.SetOrigin(-4, 20);
         }},
        {"shrink with alpha", true, [](TKIVLayer& L) { L.ResizeTo(6, 5); }},
        {"shrink and drop alpha", true,
         [](TKIVLayer& L) {
             L.ResizeTo(10, 10);
             L.FreeAlpha();
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOwner owner;
        if (c.Alpha) {
            owner.FLayer.CreateAlpha();
            // The alpha pixel is set before the first step, so the alpha plane is part of every
            // state compared below, initial included.
            owner.FLayer.FAlpha->SetPixel(6, 4, 17);
        }
        // Three snapshots: initial before any step, before after "Paint", after after "Transform";
        // every undo, redo and jump below must match one of them exactly.
        const TLayerState initial = LayerState(owner.FLayer);
        owner.PaintStep({6, 4, 9, 8}, 200, "Paint");
        const TLayerState before = LayerState(owner.FLayer);
        {
            TUndoStep step(owner.FRecorder, kLayerKind);
            c.Change(owner.FLayer);
            // Reports the layer's new, smaller bounds as changed; undo must still bring back the
            // larger layer, pixels outside these bounds included.
            owner.FRecorder.AddChangedRect(owner.FLayer.Bounds());
            // The paint steps pass hbkColor, this one hbkColorAlpha; the "drop alpha" case needs
            // its alpha plane back on undo.
            step.Commit("Transform", hbkColorAlpha);
        }
        const TLayerState after = LayerState(owner.FLayer);
        // Guards against a change that did nothing, which would let the undo and redo checks pass
        // trivially.
        ASSERT_NE(after, before);
        EXPECT_EQ(owner.FRecorder.List().Captions, (std::vector<std::string>{"Open", "Paint", "Transform"}));

        owner.FRecorder.Undo(1);
        EXPECT_EQ(LayerState(owner.FLayer), before);
        ASSERT_FALSE(owner.FRestored.empty());
        EXPECT_EQ(owner.FRestored.back().first, kLayerKind);
        owner.FRecorder.Redo(1);
        EXPECT_EQ(LayerState(owner.FLayer), after);
        // The test expects GoToStep(-1) to end with entry 0, "Open", selected and the layer back
        // in its state before any step.
        owner.FRecorder.GoToStep(-1);
        EXPECT_EQ(owner.FRecorder.List().Selected, 0);
        EXPECT_EQ(LayerState(owner.FLayer), initial);
    }
}

TEST_F(UndoRecorder, AFullListDropsItsOldestStepIntoTheBaseLine)
{
    TOwner owner;
    // Room for 5 steps with 7 recorded (values 30, 60, ... 210): the list keeps B as its base line
    // and C..G as the steps that can be undone, six entries in all.
    owner.FRecorder.SetCapacity(5);
    Byte value = 0;
    for (const char* caption : {"A", "B", "C", "D", "E", "F", "G"})
        owner.PaintStep({6, 4, 8, 6}, value += 30, caption);
    const THistoryList list = owner.FRecorder.List();
    EXPECT_EQ(list.Captions, (std::vector<std::string>{"B", "C", "D", "E", "F", "G"}));
    // Entry 5, the last of the six, is G, the current state.
    EXPECT_EQ(list.Selected, 5);
    // Asking for more undos than exist stops at the base line, so (6, 4) holds B's 60, not A's 30
    // or the untouched layer.
    owner.FRecorder.Undo(99);
    EXPECT_EQ(owner.FLayer.FGreen->GetPixel(6, 4), 60) << "undo stops at the state after the dropped B";
}

TEST_F(UndoRecorder, GuardsRaiseTheirMessagesAndLeaveTheListAsItWas)
{
    struct TCase {
        const char* Name;
        std::function<void(TUndoRecorder&)> Call;
        const char* Message;
    };
    const std::vector<TCase> cases = {
        {"capacity", [](TUndoRecorder& R) { R.SetCapacity(3); },
         "setHistoryLimit: called while processing history"},
        {"second step", [](TUndoRecorder& R) { TUndoStep second(R, kLayerKind); },
         "PrepareHistoryEvent: Double call to this function"},
        {"undo", [](TUndoRecorder& R) { R.Undo(1); }, "Undo: called while processing history"},
        {"redo", [](TUndoRecorder& R) { R.Redo(1); }, "Redo: called while processing history"},
        {"clear", [](TUndoRecorder& R) { R.Clear(); }, "Clear History while processing!!"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOwner owner;
        owner.PaintStep({6, 4, 8, 6}, 9, "A");
        // The test's own step stays open through each call; every call in the table must refuse
        // while it is.
        TUndoStep step(owner.FRecorder, kLayerKind);
        try {
            // For "second step" the throw comes from the constructor, so that inner step never
            // existed and has no destructor that could close the outer one.
            c.Call(owner.FRecorder);
            // Reached only if Call returned normally.
            ADD_FAILURE() << "no exception";
        } catch (const EVistrelError& error) {
            EXPECT_STREQ(error.what(), c.Message);
        }
        EXPECT_TRUE(owner.FRecorder.IsPending()) << "the step stays its owner's";
        // A freshly built THistory's capacity, which a SetCapacity(3) that took effect would have
        // changed.
        EXPECT_EQ(owner.FRecorder.Steps()->Capacity(), THistory(1, 1).Capacity());
        EXPECT_EQ(owner.FRecorder.List().Captions, (std::vector<std::string>{"Open", "A"}));
    }
}

TEST_F(UndoRecorder, AFailedStrokeClosesItsStepAndPutsTheLayerBack)
{
    // One owner serves all cases, so each failed step must leave layer, mask, list and pending
    // state exactly as before or the next case starts from the wrong state.
    TOwner owner;
    owner.PaintStep({6, 4, 8, 6}, 9, "A");
    const TLayerState before = LayerState(owner.FLayer);
    const TSelectionState maskBefore = SelectionState(owner.FMask);
    struct TCase {
        const char* Name;
        int32_t Kind;
        std::function<void(TOwner&)> Work;
    };
    const std::vector<TCase> cases = {
        {"paint, then fail", kLayerKind,
         [](TOwner& O) {
             // {5, 3, 29, 19} is the whole layer: origin (5, 3) plus 24 x 16.
             O.Paint({5, 3, 29, 19}, 1);
             throw std::runtime_error("stroke failed");
         }},
        {"resize, then fail", kLayerKind,
         [](TOwner& O) {
             // Shrinks the layer to 3 x 3 and moves it to the origin, then reports the whole 40 x
             // 30 document; the rollback must restore size, origin and pixels.
             O.FLayer.ResizeTo(3, 3);
             O.FLayer.SetOrigin(0, 0);
             O.FRecorder.AddChangedRect({0, 0, 40, 30});
             // A bad_alloc rather than a runtime_error, so the rollback is shown for more than one
             // exception type.
             throw std::bad_alloc();
         }},
        {"select, then fail", kMaskKind,
         [](TOwner& O) {
             // A kind 3 step, so the mask rather than the layer must come back.
             O.FMask.SelectAll();
             O.FRecorder.AddChangedRect(O.FMask.Bounds());
             throw std::runtime_error("fill failed");
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        owner.FRestored.clear();
        // The step is destroyed during unwinding, before the macro catches the exception; its
        // destructor is what the checks below observe.
        EXPECT_ANY_THROW({
            TUndoStep step(owner.FRecorder, c.Kind);
            c.Work(owner);
        });
        EXPECT_FALSE(owner.FRecorder.IsPending());
        EXPECT_TRUE(owner.FRecorder.PendingRect().IsEmpty());
        EXPECT_EQ(LayerState(owner.FLayer), before);
        EXPECT_EQ(SelectionState(owner.FMask), maskBefore);
        // Exactly one restore per failed step, reported under that step's own kind.
        ASSERT_EQ(owner.FRestored.size(), 1u) << "the owner repaints what came back";
        EXPECT_EQ(owner.FRestored[0].first, c.Kind);
        EXPECT_EQ(owner.FRecorder.List().Captions, (std::vector<std::string>{"Open", "A"}));
    }
    // The next stroke starts cleanly: no "Double call".
    EXPECT_NO_THROW(owner.PaintStep({6, 4, 8, 6}, 50, "B"));
    EXPECT_EQ(owner.FRecorder.List().Captions, (std::vector<std::string>{"Open", "A", "B"}));
}

TEST_F(UndoRecorder, ARecordingThatFailsPutsTheLayerBackAndRecordsNothing)
{
    TOwner owner;
    owner.PaintStep({6, 4, 8, 6}, 9, "A");
    const TLayerState before = LayerState(owner.FLayer);
    // The budget check runs inside the recording, so an exhausted heap surfaces there.
    owner.FRecorder.FHeapBytes = []() -> int64_t { throw std::bad_alloc(); };
    // Together with the throwing heap callback, this makes the recording for B fail with
    // bad_alloc, as the next line expects.
    owner.FRecorder.FMemoryBudgetKB = 0;
    EXPECT_THROW(owner.PaintStep({5, 3, 20, 12}, 77, "B"), std::bad_alloc);
    EXPECT_EQ(LayerState(owner.FLayer), before);
    EXPECT_FALSE(owner.FRecorder.IsPending());
    // The heap callback is put back so that the Undo below can run.
    owner.FRecorder.FHeapBytes = [] { return int64_t(0); };
    owner.FRecorder.Undo(1);
    // Undo(1) landing on entry 0 shows the last recorded step was A: B left no entry.
    EXPECT_EQ(owner.FRecorder.List().Selected, 0) << "A is still the step to undo";
}

TEST_F(UndoRecorder, AStepThatCouldNotOpenLeavesNothingOpen)
{
    TOwner owner;
    // A kind without a target opens nothing; another owner's open step is not touched.
    EXPECT_THROW(TUndoStep(owner.FRecorder, 9), EVistrelError);
    EXPECT_FALSE(owner.FRecorder.IsPending());
    TUndoStep outer(owner.FRecorder, kLayerKind);
    // The nested step on the same recorder fails with EVistrelError; the outer one stays pending
    // until Cancel closes it.
    EXPECT_THROW(TUndoStep(owner.FRecorder, kLayerKind), EVistrelError);
    EXPECT_TRUE(owner.FRecorder.IsPending());
    outer.Cancel();
    EXPECT_FALSE(owner.FRecorder.IsPending());

    // Without a list nothing is recorded and nothing is put back.
    TUndoRecorder none;
    TUndoStep step(none, kLayerKind);
    EXPECT_FALSE(step.IsOpen());
}

// State kept beside a kind's layer (an editor's levels) travels with the steps of that kind only:
// undo gives back what it was when the step opened, redo what it was when it was recorded, and a
// step that fails puts it back with the pixels.
TEST_F(UndoRecorder, APayloadGoesWithTheStepsOfItsKind)
{
    TOwner owner;
    int32_t level = 10;
    int32_t captures = 0;
    // The first callback captures the level, the second puts a captured value back; the
    // constructor's Open ran before this, so it captured nothing.
    owner.FRecorder.SetPayload(kLayerKind,
                               {[&] {
                                    ++captures;
                                    return std::any(level);
                                },
                                [&](const std::any& State) { level = std::any_cast<int32_t>(State); }});
    {
        TUndoStep step(owner.FRecorder, kLayerKind);
        owner.Paint({6, 4, 10, 8}, 1);
        level = 20;
        step.Commit("Levels", hbkColor);
    }
    {
        TUndoStep step(owner.FRecorder, kMaskKind);
        owner.FMask.FCoverage->SetPixel(6, 6, 255);
        owner.FRecorder.AddChangedRect({6, 6, 7, 7});
        level = 25; // changed beside a step of another kind: no step of this kind records it
        step.Commit("Select", hbkSelection);
    }
    // Both captures come from the "Levels" step, one when it opened (level 10) and one when it
    // committed (20), the two values undo and redo give back below.
    EXPECT_EQ(captures, 2) << "the mask's step takes no payload";
    // Undoing "Select", a kind 3 step, leaves the level at 25.
    owner.FRecorder.Undo(1);
    EXPECT_EQ(level, 25);
    owner.FRecorder.Undo(1);
    EXPECT_EQ(level, 10);
    owner.FRecorder.Redo(1);
    EXPECT_EQ(level, 20);

    // 30 is the level when the step opens; the step is destroyed during unwinding before the
    // catch, and the check below expects 30 back, not 40.
    level = 30;
    try {
        TUndoStep step(owner.FRecorder, kLayerKind);
        owner.Paint({6, 4, 10, 8}, 9);
        level = 40;
        throw std::runtime_error("the brush ran dry");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(level, 30);
    EXPECT_FALSE(owner.FRecorder.IsPending());
}
