// Commands whose undo step cannot be recorded (the memory runs out while the step is stored) leave the
// picture and the selection exactly as before, say so, and leave the document ready for the next edit.
#include "mainwindow/dlgMain.h"

#include "engine/core.h"
#include "support/layer_bytes.h"
#include "support/widgets/main_window_fixture.h"

#include <QAction>
#include <QListWidget>

#include <functional>
#include <new>

using testsupport::Find;

namespace
{

using testsupport::LayerBytes;

class UndoFailureTest : public testsupport::TMainWindowTest
{
  protected:
    TMyFilter& Document() { return *FForm->FDocument; }
    std::vector<Byte> SelectionBytes()
    {
        const TChannel& coverage = *Document().GetSelection()->FCoverage;
        std::vector<Byte> bytes(coverage.FPixels.Data(), coverage.FPixels.Data() + coverage.FPixels.Count());
        bytes.push_back(Document().GetSelection()->FActive);
        return bytes;
    }
};

TEST_F(UndoFailureTest, ACommandWhoseStepCannotBeRecordedLeavesThePictureAsBefore)
{
    struct TCase {
        const char* Name;
        std::function<void(TForm1&)> Command;
    };
    const std::vector<TCase> cases = {
        {"desaturate", [](TForm1& F) { F.Action("actDesaturate")->trigger(); }},
        {"auto levels", [](TForm1& F) { F.Action("actAutoLevel")->trigger(); }},
        {"select all", [](TForm1& F) { F.Action("actSelectAll")->trigger(); }},
        {"brush stroke",
         [this](TForm1& F) {
             F.SetStep(wsRetouch);
             F.Action("actBrush")->trigger();
             Stroke({{100, 100}, {140, 100}, {180, 110}});
         }},
    };
    ShowAt(1366, 768);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Open();
        FMessages.clear();
        const std::vector<Byte> picture = LayerBytes(*Document().FWorking);
        const std::vector<Byte> selection = SelectionBytes();
        const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();
        // The budget check runs while the step is stored: an exhausted heap surfaces right there.
        Document().History.FHeapBytes = []() -> int64_t { throw std::bad_alloc(); };
        c.Command(*FForm);
        EXPECT_FALSE(FMessages.empty()) << "the failure is reported";
        EXPECT_FALSE(Document().IsHistoryPending());
        EXPECT_FALSE(FForm->FTools->StrokeActive());
        EXPECT_TRUE(LayerBytes(*Document().FWorking) == picture) << "the picture changed without a step";
        EXPECT_TRUE(SelectionBytes() == selection);
        EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines);

        // With memory back the same command records its step: nothing stayed open.
        Document().History.FHeapBytes = [] { return int64_t(0); };
        FMessages.clear();
        c.Command(*FForm);
        EXPECT_TRUE(FMessages.empty()) << (FMessages.empty() ? "" : FMessages.front().toStdString());
        EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines + 1);
    }
}

} // namespace
