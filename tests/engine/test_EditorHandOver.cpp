// An editor session on the displayed layer, driven by a scripted editor: one undo step or none on
// every road, the layer back at its origin without the editor's alpha plane, and nothing left open.
#include "engine/EditorHandOver.h"

#include "engine_fixture.h"

#include <stdexcept>

using namespace enginetest;

namespace
{

// Plays one road: it checks what it is handed, paints its result as a real editor would (with an
// alpha plane of its own), and throws where told.
class TScriptedEditor : public TPortraitEditor
{
  public:
    TEditorOutcome Outcome = TEditorOutcome::Ok;
    bool Applies = true;
    bool ThrowInShow = false;
    bool ThrowInRetry = false;

    const TKIVLayer* Original = nullptr;
    TKIVLayer* Working = nullptr;
    TKIVSelect* Selection = nullptr;
    // What the editor names as changed (empty: the whole layer).
    TRect Changed;
    TPoint WorkingOriginSeen{-1, -1}, OriginalOriginSeen{-1, -1};
    TRect DocumentSeen;
    bool OriginalMatchedWorking = false;
    bool SelectionActiveSeen = true;
    int Freed = 0;

    void SetSources(const TEditorHandOver& HandOver) override
    {
        Original = &HandOver.Original;
        Working = &HandOver.Working;
        Selection = &HandOver.Selection;
        DocumentSeen = HandOver.Document;
    }
    TRect ChangedArea() const override { return Changed; }
    TEditorOutcome ShowModal() override
    {
        WorkingOriginSeen = {Working->FLeft, Working->FTop};
        OriginalOriginSeen = {Original->FLeft, Original->FTop};
        OriginalMatchedWorking = LayerState(*Original) == LayerState(*Working);
        SelectionActiveSeen = Selection->FActive;
        if (!Working->FHasAlpha)
            Working->CreateAlpha();
        // Previews while the editor is open write into the working layer.
        Paint(40);
        if (ThrowInShow)
            throw std::runtime_error("editor failed");
        return Outcome;
    }
    bool ApplyResult() override
    {
        if (Applies)
            Paint(200);
        return Applies;
    }
    void RunRetry() override
    {
        Paint(120);
        if (ThrowInRetry)
            throw std::bad_alloc();
    }
    void FreeWorkObjects() override { ++Freed; }

  private:
    void Paint(Byte Value)
    {
        for (int32_t y = 2; y < 9; ++y)
            for (int32_t x = 3; x < 12; ++x)
                Working->FRed->SetPixel(x, y, Value);
    }
};

using EditorHandOver = EngineTest;

} // namespace

TEST_F(EditorHandOver, EveryRoadEndsInOneStepOrNoneWithTheLayerInPlace)
{
    struct TCase {
        const char* Name;
        TEditorOutcome Outcome;
        bool Applies, ThrowInShow, ThrowInRetry;
        bool Recorded, Throws;
    };
    const std::vector<TCase> cases = {
        {"OK", TEditorOutcome::Ok, true, false, false, true, false},
        {"OK with nothing applied", TEditorOutcome::Ok, false, false, false, false, false},
        {"Cancel", TEditorOutcome::Cancel, true, false, false, false, false},
        {"Retry", TEditorOutcome::Retry, true, false, false, true, false},
        {"Retry that fails", TEditorOutcome::Retry, true, false, true, false, true},
        {"editor that fails", TEditorOutcome::Ok, true, true, false, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto document = MakeDocument(24, 16);
        TKIVLayer& layer = *document->FWorking;
        // The handed-over layer sits away from (0, 0), and the selection is in force.
        layer.SetOrigin(5, 3);
        document->GetSelection()->SelectAll();
        const TLayerState before = LayerState(layer);
        const auto linesBefore = document->FillHistoryList().Captions;

        TScriptedEditor editor;
        editor.Outcome = c.Outcome;
        editor.Applies = c.Applies;
        editor.ThrowInShow = c.ThrowInShow;
        editor.ThrowInRetry = c.ThrowInRetry;
        bool recorded = false;
        bool threw = false;
        try {
            recorded = RunPortraitEditor(*document, editor, "Extract");
        } catch (...) {
            threw = true;
        }
        EXPECT_EQ(threw, c.Throws);
        EXPECT_EQ(recorded, c.Recorded);

        // What the editor was handed: both layers at (0, 0), the original equal to the working layer,
        // the selection out of force.
        EXPECT_EQ(editor.WorkingOriginSeen, (TPoint{0, 0}));
        EXPECT_EQ(editor.OriginalOriginSeen, (TPoint{0, 0}));
        EXPECT_TRUE(editor.OriginalMatchedWorking);
        EXPECT_FALSE(editor.SelectionActiveSeen);
        EXPECT_EQ(editor.DocumentSeen, (TRect{-5, -3, 19, 13}))
            << "the document where the moved layer sees it";

        // Every road: cleaned up once, the layer at its origin without the editor's alpha, nothing open.
        EXPECT_EQ(editor.Freed, 1);
        EXPECT_EQ(layer.FLeft, 5);
        EXPECT_EQ(layer.FTop, 3);
        EXPECT_FALSE(layer.FHasAlpha);
        EXPECT_FALSE(document->IsHistoryPending());
        EXPECT_TRUE(document->GetSelection()->FActive);

        auto lines = linesBefore;
        if (c.Recorded)
            lines.push_back("Extract");
        EXPECT_EQ(document->FillHistoryList().Captions, lines);
        if (!c.Recorded) {
            EXPECT_EQ(LayerState(layer), before);
            continue;
        }
        const TLayerState after = LayerState(layer);
        EXPECT_NE(after, before);
        const TEvent& step = *document->History.Steps()->FItems[0];
        EXPECT_EQ(step.FRect, (TRect{5, 3, 29, 19}));
        EXPECT_FALSE(step.FAfter[0].WholeLayer) << "recorded at the layer's own place, not as a move";
        EXPECT_FALSE(step.FAfter[0].HasAlpha);
        document->Undo(1);
        EXPECT_EQ(LayerState(layer), before);
        document->Redo(1);
        EXPECT_EQ(LayerState(layer), after) << "Redo brings no alpha plane back";
    }
}

TEST_F(EditorHandOver, AStepKeepsNoMoreThanTheAreaTheEditorNamesAtTheLayersOwnPlace)
{
    auto document = MakeDocument(24, 16);
    TKIVLayer& layer = *document->FWorking;
    layer.SetOrigin(5, 3);
    const TLayerState before = LayerState(layer);
    TScriptedEditor editor;
    editor.Changed = {3, 2, 12, 9}; // what it paints
    ASSERT_TRUE(RunPortraitEditor(*document, editor, "Portrait Warping"));
    const TLayerState after = LayerState(layer);
    EXPECT_EQ(document->History.Steps()->FItems[0]->FRect, (TRect{8, 5, 17, 12}));
    document->Undo(1);
    EXPECT_EQ(LayerState(layer), before);
    document->Redo(1);
    EXPECT_EQ(LayerState(layer), after);
}

TEST_F(EditorHandOver, ALayerWithItsOwnAlphaKeepsIt)
{
    auto document = MakeDocument(24, 16);
    TKIVLayer& layer = *document->FWorking;
    layer.CreateAlpha();
    layer.FAlpha->SetPixel(1, 1, 33);
    TScriptedEditor editor;
    ASSERT_TRUE(RunPortraitEditor(*document, editor, "Add Clothing"));
    ASSERT_TRUE(layer.FHasAlpha);
    EXPECT_EQ(layer.FAlpha->GetPixel(1, 1), 33);
    document->Undo(1);
    EXPECT_EQ(layer.FAlpha->GetPixel(1, 1), 33);
}
