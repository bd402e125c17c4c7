// Random edits of every kind, sizes changing among them, under a budget that forces pruning: every
// line of the history list must bring back exactly the document it names.
#include "engine_fixture.h"

#include <map>

using namespace enginetest;

namespace
{

// Makes random recorded edits, cancelled edits and undo/redo moves on one engine, all from one
// seeded generator, so a failing seed repeats exactly.
class TRandomEditor
{
  public:
    // The engine is held by reference and must outlive the editor.
    TRandomEditor(TMyFilter& Engine, uint32_t Seed) : FEngine(Engine), FRng(Seed) {}

    // One random edit (or cancelled edit, or undo/redo); returns the caption of a recorded step or "".
    std::string Step(int32_t Index)
    {
        const std::string caption = "Edit " + std::to_string(Index);
        // Ten equal outcomes: working paint takes two, travel takes two (8 and 9), and each other
        // edit takes one.
        switch (Pick(0, 9)) {
        case 0:
        case 1:
            return Paint(lkWorking, hbkColor, caption);
        case 2:
            return Paint(lkOriginal, hbkColor, caption);
        case 3:
            return PaintAlpha(caption);
        case 4:
            return Select(caption);
        case 5:
            return Move(caption);
        case 6:
            return Resize(caption);
        case 7:
            Cancelled();
            return "";
        default:
            Travel();
            return "";
        }
    }

  private:
    int32_t Pick(int32_t Low, int32_t High)
    {
        // Both bounds are inclusive.
        return std::uniform_int_distribution<int32_t>(Low, High)(FRng);
    }

    TRect RandomRect()
    {
        // The rectangle can start up to 10 pixels outside the picture and have a width or height
        // of 0, so edge, outside and empty cases all occur.
        const int32_t left = Pick(-10, FEngine.FWidth + 5), top = Pick(-10, FEngine.FHeight + 5);
        return {left, top, left + Pick(0, 30), top + Pick(0, 30)};
    }

    void Scribble(TChannel& Plane, const TRect& R)
    {
        for (int32_t y = R.Top; y < R.Bottom; ++y)
            for (int32_t x = R.Left; x < R.Right; ++x)
                Plane.SetPixel(x, y, Byte(Pick(0, 255)));
    }

    // Returns the caption only if the commit added it as the newest line. An edit that records
    // nothing leaves the list unchanged and gives "", so the caller saves no state for it.
    std::string Record(TUndoStep& Step, THistoryBufferKind BufferKind, const std::string& Caption)
    {
        const std::vector<std::string> before = FEngine.FillHistoryList().Captions;
        Step.Commit(Caption, BufferKind);
        const std::vector<std::string> after = FEngine.FillHistoryList().Captions;
        return after.back() == Caption && after != before ? Caption : "";
    }

    std::string Paint(TLayerKind Kind, THistoryBufferKind BufferKind, const std::string& Caption)
    {
        TUndoStep step(FEngine.History, Kind);
        // Gives the working or original layer, matching the kind the step was opened with.
        TKIVLayer& layer = *FEngine.LayerOfKind(Kind);
        const TRect r = RandomRect();
        for (TChannel* plane : {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get()})
            Scribble(*plane, r);
        FEngine.UnionDirtyRect(r);
        return Record(step, BufferKind, Caption);
    }

    std::string PaintAlpha(const std::string& Caption)
    {
        TUndoStep step(FEngine.History, lkWorking);
        TKIVLayer& layer = *FEngine.FWorking;
        // A new alpha plane changes the whole layer, so the whole layer rectangle is reported
        // dirty.
        if (!layer.FHasAlpha) {
            layer.CreateAlpha();
            FEngine.UnionDirtyRect(layer.FLeft, layer.FTop, layer.FLeft + layer.FWidth,
                                   layer.FTop + layer.FHeight);
        }
        const TRect r = RandomRect();
        Scribble(*layer.FAlpha, r);
        FEngine.UnionDirtyRect(r);
        // Records with either the alpha-only or the colour-plus-alpha kind at random.
        return Record(step, Pick(0, 1) ? hbkAlpha : hbkColorAlpha, Caption);
    }

    std::string Select(const std::string& Caption)
    {
        TUndoStep step(FEngine.History, lkSelection);
        TKIVSelect& selection = *FEngine.FSelection;
        // Clipped to the picture, because the selection's coverage and mask are written element by
        // element.
        const TRect r = IntersectRect(RandomRect(), {0, 0, FEngine.FWidth, FEngine.FHeight});
        Scribble(*selection.FCoverage, r);
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            for (int32_t x = r.Left; x < r.Right; ++x)
                selection.FMask(x, y) = Pick(0, 1) == 1;
        // Callers report every change; a flag change comes with the region it affects.
        if (!r.IsEmpty())
            selection.FActive = Pick(0, 3) != 0;
        FEngine.UnionDirtyRect(r);
        return Record(step, hbkSelection, Caption);
    }

    std::string Move(const std::string& Caption)
    {
        TUndoStep step(FEngine.History, lkWorking);
        TKIVLayer& layer = *FEngine.FWorking;
        const TRect old{layer.FLeft, layer.FTop, layer.FLeft + layer.FWidth, layer.FTop + layer.FHeight};
        layer.SetOrigin(layer.FLeft + Pick(-6, 6), layer.FTop + Pick(-6, 6));
        // Both the old and the new place are reported dirty.
        FEngine.UnionDirtyRect(UnionRect(
            old, {layer.FLeft, layer.FTop, layer.FLeft + layer.FWidth, layer.FTop + layer.FHeight}));
        return Record(step, hbkPosition, Caption);
    }

    std::string Resize(const std::string& Caption)
    {
        TUndoStep step(FEngine.History, lkWorking);
        TKIVLayer& layer = *FEngine.FWorking;
        const int32_t left = layer.FLeft, top = layer.FTop;
        // The new size is 1..50 by 1..40, so the layer can grow past the 37 x 29 picture or
        // shrink.
        layer.SetSize(Pick(1, 50), Pick(1, 40));
        layer.SetOrigin(left + Pick(-3, 3), top + Pick(-3, 3));
        const TRect r{layer.FLeft, layer.FTop, layer.FLeft + layer.FWidth, layer.FTop + layer.FHeight};
        for (TChannel* plane : {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get()})
            Scribble(*plane, r);
        FEngine.UnionDirtyRect(r);
        return Record(step, Pick(0, 1) ? hbkColor : hbkColorAlpha, Caption);
    }

    void Cancelled()
    {
        TUndoStep edit(FEngine.History, lkWorking);
        const TRect r = RandomRect();
        Scribble(*FEngine.FWorking->FGreen, r);
        FEngine.UnionDirtyRect(r);
        // The scribble is undone from the snapshot before Cancel, so the document is the same as
        // before and no step is recorded.
        FEngine.ReplaceLayer(*FEngine.GetSnapshotLayer(), lkWorking);
        edit.Cancel();
    }

    void Travel()
    {
        // A count of 0 moves nothing. Larger counts stop at the ends.
        if (Pick(0, 1))
            FEngine.Undo(Pick(0, 3));
        else
            FEngine.Redo(Pick(0, 3));
    }

    TMyFilter& FEngine;
    std::mt19937 FRng;
};

// The state a history line stands for must be the document's state at that line.
void ExpectLineRestores(TMyFilter& Engine, const std::map<std::string, TDocumentState>& States, int32_t Line)
{
    // Line L is position L, which GotoHistory reaches with index L - 1.
    Engine.GotoHistory(Line - 1);
    const THistoryList list = Engine.FillHistoryList();
    ASSERT_EQ(list.Selected, Line);
    // The state saved under the line's caption when it was recorded must equal the document now.
    EXPECT_TRUE(DocumentState(Engine) == States.at(list.Captions[size_t(Line)])) << "line " << Line;
}

} // namespace

using HistoryProperty = EngineTest;

TEST_F(HistoryProperty, EveryLineRestoresItsDocumentUnderPruning)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // Each seed draws its own slot limit, 2..12, and budget, 4..60 KB.
        HistoryLimitSetting.Limit = std::uniform_int_distribution<int32_t>(2, 12)(rng);
        auto engine = MakeDocument(37, 29, seed);
        // The heap is reported as the history's own stored bytes, so pruning depends only on the
        // steps kept.
        engine->History.FHeapBytes = [&] { return engine->History.Steps()->StoredBytes(); };
        engine->History.FMemoryBudgetKB = std::uniform_int_distribution<int32_t>(4, 60)(rng);

        // Captions are unique per edit index, so each recorded line maps to exactly one saved
        // state. "Open" covers the base line until pruning replaces it.
        std::map<std::string, TDocumentState> states{{"Open", DocumentState(*engine)}};
        TRandomEditor editor(*engine, seed);
        for (int32_t i = 0; i < 80; ++i) {
            const std::string caption = editor.Step(i);
            if (!caption.empty())
                states[caption] = DocumentState(*engine);
            const THistoryList list = engine->FillHistoryList();
            // After every action, including undo, redo and cancelled edits, the document must
            // match the selected line. After pruning, that line's caption is the step whose state
            // became the base line.
            ASSERT_TRUE(DocumentState(*engine) == states.at(list.Captions[size_t(list.Selected)])) << i;
        }
        const int32_t lines = int32_t(engine->FillHistoryList().Captions.size());
        // Checks the first and last lines, then ten random lines, by jumping to each one directly.
        ExpectLineRestores(*engine, states, 0);
        ExpectLineRestores(*engine, states, lines - 1);
        for (int32_t i = 0; i < 10; ++i)
            ExpectLineRestores(*engine, states, std::uniform_int_distribution<int32_t>(0, lines - 1)(rng));
        // Pruning must never leave more steps than the drawn limit.
        EXPECT_LE(engine->History.Steps()->FCount, HistoryLimitSetting.Limit);
    }
}
