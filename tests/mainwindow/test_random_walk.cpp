// Every editor opened from the main window survives a seeded random walk of real presses, drags,
// double-clicks, wheel turns and keys over all its tools, every dialog it opens answered at random;
// after Cancel the document is byte for byte what it was. VISTREL_WALK_SECONDS lengthens each walk and
// VISTREL_WALK_SEED replays one seed.
#include "mainwindow/dlgMain.h"

#include "editors/FrmAddJacket.h"
#include "editors/frmColorPainting.h"
#include "editors/frmImageWarp.h"
#include "editors/frmXtract.h"
#include "layer_bytes.h"
#include "support/widgets/main_window_fixture.h"
#include "support/widgets/random_walk.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>

#include <cstdio>

using testsupport::Find;

namespace
{
using RandomWalkTest = testsupport::TMainWindowTest;

TEST_F(RandomWalkTest, EveryEditorSurvivesAWalkAndCancelLeavesTheDocumentAsItWas)
{
    ShowAt(1366, 768);
    Open();
    TMyFilter& doc = *FForm->FDocument;
    const std::vector<Byte> before = mainwindowtest::LayerBytes(*doc.FWorking);
    const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();
    const int32_t milliseconds = testsupport::WalkMilliseconds(2500);
    for (const uint32_t seed : testsupport::WalkSeeds({1, 2})) {
        testsupport::TRandomWalk walk(seed);
        bool walking = false;
        int32_t events = 0;
        // A dialog nobody walks (a nested editor among them) is answered at random, unseen.
        FModal.On<QDialog>([&](QDialog&) { return walk.AnswerUnseen(); });
        const auto walkEditor = [&](TEditorWindow& Editor) {
            if (walking)
                return;
            walking = true;
            // An event the window does not handle to its end would leave through the event loop.
            try {
                QApplication::processEvents();
                events += walk.Walk(Editor, milliseconds, {Editor.RzBitBtn1, Editor.RzBitBtn2});
                if (Editor.isVisible())
                    testsupport::Click(Editor.RzBitBtn2, Editor.RzBitBtn2->rect().center());
            } catch (const std::exception& error) {
                ADD_FAILURE() << "an exception left " << Editor.metaObject()->className() << ": "
                              << error.what();
            }
            walking = false;
        };
        FModal.OnShown<TFrmExtract>([&](TFrmExtract& Editor) { walkEditor(Editor); });
        FModal.OnShown<TFrmAddJackets>([&](TFrmAddJackets& Editor) { walkEditor(Editor); });
        FModal.OnShown<TFrmImageWarp>([&](TFrmImageWarp& Editor) { walkEditor(Editor); });
        FModal.OnShown<TfrmColorPainting>([&](TfrmColorPainting& Editor) { walkEditor(Editor); });
        for (const char* action : {"ActExtract", "actAddJacket", "actImageWarp", "ActColorPainting"}) {
            SCOPED_TRACE(std::string(action) + " seed " + std::to_string(seed));
            events = 0;
            FForm->Action(action)->trigger();
            QApplication::processEvents();
            EXPECT_GT(events, 0);
            std::fprintf(stderr, "walk %s seed %u: %d events\n", action, seed, events);
            EXPECT_TRUE(FForm->isEnabled());
            ASSERT_EQ(FForm->FDocument.get(), &doc);
            EXPECT_EQ(mainwindowtest::LayerBytes(*doc.FWorking), before);
            EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines);
        }
    }
}
} // namespace
