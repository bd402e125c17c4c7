// The main window opening an editor on the displayed layer: one history line on OK, none on Cancel,
// and a failing editor reported with the picture as it was.
#include "mainwindow/dlgMain.h"

#include "engine/EditorHandOver.h"
#include "engine/core.h"
#include "layer_bytes.h"
#include "support/widgets/main_window_fixture.h"

#include <QListWidget>

#include <stdexcept>

using testsupport::Find;

namespace
{

using namespace mainwindowtest;

class TPaintingEditor : public TPortraitEditor
{
  public:
    TEditorOutcome Outcome = TEditorOutcome::Ok;
    bool Fails = false;
    bool ParentEnabledWhileShown = false;
    QWidget* Parent = nullptr;
    TKIVLayer* Working = nullptr;

    void SetSources(const TKIVLayer&, TKIVLayer& W, TKIVSelect&) override { Working = &W; }
    TEditorOutcome ShowModal() override
    {
        ParentEnabledWhileShown = Parent->isEnabled();
        for (int32_t x = 10; x < 60; ++x)
            Working->FGreen->SetPixel(x, 20, 0);
        if (Fails)
            throw std::runtime_error("The editor stopped");
        return Outcome;
    }
    bool ApplyResult() override { return true; }
    void FreeWorkObjects() override {}
};

using OpenEditorTest = testsupport::TMainWindowTest;

TEST_F(OpenEditorTest, OneHistoryLineOnOkNoneOnCancelOrFailure)
{
    struct TCase {
        const char* Name;
        TEditorOutcome Outcome;
        bool Fails;
        int NewLines;
    };
    const TCase cases[] = {
        {"OK", TEditorOutcome::Ok, false, 1},
        {"Cancel", TEditorOutcome::Cancel, false, 0},
        {"failure", TEditorOutcome::Ok, true, 0},
    };
    ShowAt(1366, 768);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Open();
        FMessages.clear();
        FForm->FTools->FAltDown = true;
        const std::vector<Byte> before = LayerBytes(*FForm->FDocument->FWorking);
        const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();
        TPaintingEditor editor;
        editor.Parent = FForm.get();
        editor.Outcome = c.Outcome;
        editor.Fails = c.Fails;
        EXPECT_EQ(FForm->OpenPortraitEditor(editor, "Extract"), c.NewLines == 1);
        EXPECT_TRUE(editor.ParentEnabledWhileShown);
        EXPECT_TRUE(FForm->isEnabled());
        EXPECT_FALSE(FForm->FTools->FAltDown);
        EXPECT_FALSE(FForm->FDocument->IsHistoryPending());
        ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines + c.NewLines);
        EXPECT_EQ(FMessages.size(), c.Fails ? 1u : 0u);
        if (c.NewLines == 0) {
            EXPECT_TRUE(LayerBytes(*FForm->FDocument->FWorking) == before);
            continue;
        }
        EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(lines)->text(), "Extract");
        EXPECT_TRUE(FForm->FDocument->FModified);
        EXPECT_FALSE(LayerBytes(*FForm->FDocument->FWorking) == before);
    }
}

} // namespace
