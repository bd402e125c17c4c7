// The main window in each of its steps, and every editor opened from it, survive a seeded random walk
// of real presses, drags, double-clicks, wheel turns and keys over all their tools, every dialog they
// open answered at random; after Cancel, or Undo of what an accepting key recorded, the document is byte
// for byte what it was. VISTREL_WALK_SECONDS
// lengthens each walk and VISTREL_WALK_SEED replays one seed.
#include "mainwindow/dlgMain.h"

#include "editors/FrmAddJacket.h"
#include "editors/frmColorPainting.h"
#include "editors/frmImageWarp.h"
#include "editors/frmXtract.h"
#include "files/StoredItems.h"
#include "image/common.h"
#include "support/layer_bytes.h"
#include "support/widgets/main_window_fixture.h"
#include "support/widgets/random_walk.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

using testsupport::Find;

namespace
{

// A walk may reach whatever writes the library or the presets: they are a copy of the program's in a
// folder of the test's own, so that the program folder comes out of the walk as it went in.
class TWalkOnOwnData : public testsupport::TMainWindowTest
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(FFolder.isValid());
        const std::string data = FFolder.filePath("data").toStdString();
        ASSERT_TRUE(SeedLibrary(AppFolder() + "StoredImages", data + "/StoredImages"));
        SetProgramDataFolderForTests(data);
        TMainWindowTest::SetUp();
    }
    void TearDown() override
    {
        TMainWindowTest::TearDown();
        SetProgramDataFolderForTests("");
    }
    QTemporaryDir FFolder;
};

using RandomWalkTest = TWalkOnOwnData;

// The main window's state as it bears on a click on Button: whether the button takes it, whether the
// history would move, and what window or widget would take the click first.
std::string WindowStateFor(const QPushButton& Button, const TMyFilter& Document)
{
    const auto name = [](const QWidget* W) {
        return W ? std::string(W->metaObject()->className()) + " " + W->objectName().toStdString()
                 : std::string("none");
    };
    std::string state = std::string("button ") + (Button.isEnabled() ? "enabled" : "greyed") +
                        (Button.isVisible() ? ", shown" : ", hidden") + "; window " +
                        (Button.window()->isEnabled() ? "enabled" : "disabled") +
                        (Button.window()->isActiveWindow() ? ", active" : ", inactive");
    state += std::string("; history ") + (Document.IsHistoryPending() ? "pending" : "not pending");
    state += "; modal " + name(QApplication::activeModalWidget());
    state += "; popup " + name(QApplication::activePopupWidget());
    state += "; under the point " + name(testsupport::WidgetAt(&Button, Button.rect().center()));
    return state;
}

TEST_F(RandomWalkTest, EveryEditorSurvivesAWalkAndCancelLeavesTheDocumentAsItWas)
{
    ShowAt(1366, 768);
    Open();
    TMyFilter& doc = *FForm->FDocument;
    const std::vector<Byte> before = testsupport::LayerBytes(*doc.FWorking);
    // Steps applied: a key that accepts the editor (Return) records its step, which Undo takes back.
    const auto applied = [&doc] { return doc.History.Steps() ? doc.History.Steps()->FPosition : 0; };
    const int32_t start = applied();
    const int32_t milliseconds = testsupport::WalkMilliseconds(2500);
    for (const uint32_t seed : testsupport::WalkSeeds({1, 2})) {
        testsupport::TRandomWalk walk(seed);
        bool walking = false;
        int32_t events = 0;
        // A dialog nobody walks (a nested editor among them) is answered at random, unseen.
        FModal.On<QDialog>([&](QDialog&) { return walk.AnswerUnseen(); });
        // The time left for the editor being walked: a key that closes it (Esc) ends one walk, and the
        // editor is opened again until its time is used up.
        QElapsedTimer clock;
        const auto walkEditor = [&](TEditorWindow& Editor) {
            if (walking)
                return;
            walking = true;
            // An event the window does not handle to its end would leave through the event loop.
            try {
                QApplication::processEvents();
                events += walk.Walk(Editor, std::max<int32_t>(1, int32_t(milliseconds - clock.elapsed())),
                                    {Editor.RzBitBtn1, Editor.RzBitBtn2});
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
            int32_t openings = 0, accepted = 0;
            clock.start();
            while (clock.elapsed() < milliseconds && FForm->Action(action)->isEnabled()) {
                FForm->Action(action)->trigger();
                QApplication::processEvents();
                ++openings;
                EXPECT_TRUE(FForm->isEnabled());
                ASSERT_EQ(FForm->FDocument.get(), &doc);
                ASSERT_LE(applied() - start, 1) << "opening " << openings;
                if (applied() > start) {
                    ++accepted;
                    QPushButton* undo = Find<QPushButton>(*FForm, "btnUndo");
                    // What could have taken the click, read before it: a walk bounded by time does not
                    // replay, so a click that undid nothing must say why where it happened.
                    const std::string state = WindowStateFor(*undo, doc);
                    testsupport::Click(undo, undo->rect().center());
                    ASSERT_EQ(applied(), start) << "opening " << openings << "; before the click: " << state;
                }
                ASSERT_EQ(testsupport::LayerBytes(*doc.FWorking), before) << "opening " << openings;
            }
            EXPECT_GT(events, 0);
            std::fprintf(stderr, "walk %s seed %u: %d events, %d openings, %d accepted\n", action, seed,
                         events, openings, accepted);
        }
    }
}

// The main window walked from each step of its workflow. Every file it is given or asked for lies in a
// folder of the test's own: the portrait is a copy, Save As and the exports write beside it, the library
// and the presets are a copy of the program's. The copy the document came from must come out of the walk
// as it went in, and reopening it must give the document that was first opened.
class MainWindowWalk : public TWalkOnOwnData
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(FFolder.isValid());
        FPortrait = FFolder.filePath("portrait.jpg");
        ASSERT_TRUE(QFile::copy(testsupport::PortraitFile, FPortrait));
        TWalkOnOwnData::SetUp();
    }
    // The window at Step, with the portrait open from the first step on.
    void Reach(TWorkflowStep Step)
    {
        ShowAt(1366, 768);
        ReturnTo(Step);
    }
    // The portrait opened afresh and brought to Step, or closed for the step without a document.
    void ReturnTo(TWorkflowStep Step)
    {
        if (Step == wsNoDocument) {
            FForm->CloseDocument();
            return;
        }
        Open(FPortrait);
        if (Step >= wsRetouch) {
            FForm->Action("actSelectAll")->trigger();
            FForm->Action("ActRetouch")->trigger();
        }
        if (Step == wsFinal)
            FForm->Action("ActRetouch")->trigger();
        QApplication::processEvents();
    }
    // The file and program choosers answer at random, always with something in the test's folder.
    void AnswerChoosers(std::mt19937& Random)
    {
        FForm->Hooks().OpenDialog = [this, &Random](const QString&, const QString&) {
            return Random() % 3 ? FPortrait : QString();
        };
        FForm->Hooks().SaveAsDialog = [this, &Random](const QString&, QString& Filter) {
            const char* const names[] = {"saved.jpg", "saved.tif", "saved", "saved.png", ""};
            const QString name = names[Random() % std::size(names)];
            if (Random() % 2)
                Filter = "TIFF Image (*.tif)";
            return name.isEmpty() ? name : FFolder.filePath(name);
        };
        FForm->Hooks().ProgramDialog = [&Random](const QString&) {
            return Random() % 2 ? QString("/bin/true") : QString();
        };
        FForm->Hooks().OpenUrl = [](const QUrl&) { return true; };
    }
    void AnswerMessages(TMessageAnswer Answer)
    {
        FAnswer = Answer;
        SetMessageBoxFunction([this](QWidget*, TMessageKind, const QString& Text) {
            FMessages.push_back(Text);
            return FAnswer;
        });
    }
    QString FPortrait;
};

TEST_F(MainWindowWalk, EveryStepSurvivesAWalkAndTheOpenedFileStaysAsItWas)
{
    const QByteArray file = [&] {
        QFile f(testsupport::PortraitFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(file.isEmpty());
    const int32_t milliseconds = testsupport::WalkMilliseconds(2500);
    Open(FPortrait);
    const std::vector<Byte> opened = testsupport::LayerBytes(*FForm->FDocument->FWorking);
    // Made afresh for each walk; dialogs that come while none walks (the window's own start) get No.
    std::optional<testsupport::TRandomWalk> walk;
    std::mt19937 random;
    FModal.On<QDialog>([&](QDialog&) { return walk ? walk->AnswerUnseen() : int(QDialog::Rejected); });
    for (const TWorkflowStep step : {wsNoDocument, wsLoaded, wsRetouch, wsFinal})
        for (const uint32_t seed : testsupport::WalkSeeds({1})) {
            SCOPED_TRACE("step " + std::to_string(step) + " seed " + std::to_string(seed));
            walk.reset();
            AnswerMessages(TMessageAnswer::No);
            FForm = std::make_unique<TForm1>();
            Reach(step);
            ASSERT_EQ(FForm->FStep, step);
            walk.emplace(seed);
            random.seed(seed);
            AnswerChoosers(random);
            QElapsedTimer clock;
            clock.start();
            int32_t events = 0, shown = 0, returns = 0;
            while (clock.elapsed() < milliseconds) {
                // Quit closes the window when its question is answered so; the operator starts again.
                if (!FForm->isVisible()) {
                    FForm->show();
                    ++shown;
                }
                // A walk soon leaves its step (Back, Go to step 3, Close): it is brought back every second,
                // so that each step is walked for its whole time.
                if (FForm->FStep != step) {
                    ReturnTo(step);
                    ++returns;
                }
                try {
                    events += walk->Walk(
                        *FForm, std::clamp<int32_t>(int32_t(milliseconds - clock.elapsed()), 1, 1000));
                } catch (const std::exception& error) {
                    ADD_FAILURE() << "an exception left the main window: " << error.what();
                }
            }
            std::fprintf(
                stderr,
                "walk of the main window at step %d, seed %u: %d events, %d reshown, %d brought back\n",
                int(step), seed, events, shown, returns);
            EXPECT_GT(events, 0);
            // Whatever the walk did, the window takes input again and no busy cursor is left behind.
            EXPECT_TRUE(FForm->isEnabled());
            EXPECT_FALSE(QApplication::overrideCursor());
            QFile copy(FPortrait);
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_TRUE(copy.readAll() == file) << "the portrait's file was changed";
            // Reopened, the file gives the document first opened from it.
            walk.reset();
            AnswerMessages(TMessageAnswer::No);
            FForm->CloseDocument();
            FForm->Hooks().OpenDialog = [this](const QString&, const QString&) { return FPortrait; };
            FForm->Fileopen1Execute();
            ASSERT_TRUE(FForm->FDocument);
            EXPECT_EQ(FForm->FStep, wsLoaded);
            EXPECT_EQ(testsupport::LayerBytes(*FForm->FDocument->FWorking), opened);
        }
}
} // namespace
