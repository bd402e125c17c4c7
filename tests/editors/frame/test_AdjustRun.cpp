// The hosted adjustment run: previews while the dialog is open, one step on OK, the picture untouched on
// Cancel, a failed apply or a refused preparation, and the window's view given back every time.
#include "editors/frame/AdjustRun.h"

#include "editors/frame/ParamDialog.h"
#include "engine/UndoRecorder.h"
#include "platform/widgets/WindowKit.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

// AdjustKind returns the same value, so the recorder's lookups for the run's kind reach FLayer;
// any other kind gets an empty target.
constexpr int32_t kLayerKind = 4;

// A window with one 16 x 8 layer of its own, hosting the run as an editor would.
class TTestHost : public IAdjustHost
{
  public:
    // Takes the largest memory budget and a heap reading of zero, keeping memory use out of these
    // tests. Every pixel starts at 40, the value a cancelled run must leave behind.
    TTestHost() : FLayer(16, 8)
    {
        TUndoTargets targets;
        targets.Find = [this](int32_t Kind) {
            TUndoTarget target;
            if (Kind == kLayerKind)
                target.Layer = &FLayer;
            return target;
        };
        FRecorder.SetTargets(std::move(targets));
        FRecorder.Open(16, 8);
        FRecorder.FMemoryBudgetKB = INT32_MAX;
        FRecorder.FHeapBytes = [] { return int64_t(0); };
        Fill(40);
    }

    // Sets every green pixel. While the recorder has a step pending, it also reports the whole 16
    // x 8 layer as changed, so the step captures the change.
    void Fill(Byte Value)
    {
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 16; ++x)
                FLayer.FGreen->SetPixel(x, y, Value);
        if (FRecorder.IsPending())
            FRecorder.AddChangedRect({0, 0, 16, 8});
    }
    // Fill makes all pixels equal, so one sample stands for the whole layer.
    Byte Green() const { return FLayer.FGreen->GetPixel(3, 2); }

    bool CanStartAdjust() override { return !FBusy; }
    // Keeps the value from before the run, which RestoreUnadjusted puts back before each preview.
    void BeginAdjust(const TAdjustCommand&) override
    {
        FLog += "begin ";
        FBackup = Green();
    }
    // A full-size run previews on the layer itself, any other on a preview of its own.
    void RestoreUnadjusted(const TAdjustCommand& Run) override
    {
        if (Run.FullSize)
            Fill(FBackup);
        else
            FPreview = FBackup;
    }
    // Logs which kind of display was asked for. FShown reads the layer for a full-size run, or the
    // separate preview byte otherwise.
    void ShowAdjusted(const TAdjustCommand& Run, bool Preview) override
    {
        FLog += Preview ? "preview " : "plain ";
        FShown = Run.FullSize ? Green() : FPreview;
    }
    TUndoRecorder& AdjustRecorder() override { return FRecorder; }
    int32_t AdjustKind() override { return kLayerKind; }
    void AdjustApplied(const TAdjustCommand&) override { FLog += "applied "; }
    void EndAdjust(const TAdjustCommand&) override { FLog += "end"; }

    TKIVLayer FLayer;
    TUndoRecorder FRecorder;
    Byte FBackup = 0;
    Byte FPreview = 0;
    Byte FShown = 0;
    bool FBusy = false;
    std::string FLog;
};

} // namespace

TEST(AdjustRun, PreviewsWhileOpenAndEndsInOneStepOrNone)
{
    QWidget window;
    window.show();
    struct TCase {
        const char* Name;
        bool FullSize, Ok, ApplyThrows, PrepareRefuses;
        const char* Log;
        Byte Final;
        size_t Steps;
    };
    // Each case starts from 40. A preview adds 50 to the restored 40, so 90 is shown. An accepted
    // apply adds 50 to the layer, leaving 90 and one step; any other ending leaves 40 and no step.
    const TCase cases[] = {
        {"OK", false, true, false, false, "begin preview applied end", 90, 1},
        {"Cancel", false, false, false, false, "begin preview end", 40, 0},
        {"full-size OK", true, true, false, false, "begin preview applied end", 90, 1},
        {"full-size Cancel", true, false, false, false, "begin preview end", 40, 0},
        {"failed apply", false, true, true, false, "begin preview end", 40, 0},
        {"refused preparation", false, true, false, true, "begin end", 40, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestHost host;
        QTimer poll;
        // The same timer is passed in both timer places, and it must be stopped once the run ends.
        TAdjustRun run(window, host, &poll, &poll);
        TParamDialog dialog(&window);
        TAdjustCommand command;
        command.Caption = "Brighten";
        command.Dialog = &dialog;
        command.FullSize = c.FullSize;
        int finished = 0;
        command.Prepare = [&] { return !c.PrepareRefuses; };
        command.Preview = [&] {
            if (c.FullSize)
                host.Fill(Byte(host.Green() + 50));
            else
                host.FPreview = Byte(host.FPreview + 50);
        };
        command.Apply = [&] {
            host.Fill(Byte(host.Green() + 50));
            if (c.ApplyThrows)
                throw std::runtime_error("no room");
        };
        command.Finish = [&] { ++finished; };
        Byte previewed = 0;
        bool activeWhileOpen = false;
        // Tied to the dialog: a run refused before its dialog opens leaves the call queued, and the next
        // event loop, a later case's or test's, must not run it on this case's locals.
        QTimer::singleShot(0, &dialog, [&] {
            activeWhileOpen = run.Active() == &command;
            dialog.FChanged = true;
            run.Poll(c.FullSize);
            // FChanged was set only once, so this Poll does nothing. previewed stays 90 instead of
            // reaching 140.
            run.Poll(c.FullSize); // nothing changed since: no second pass
            previewed = host.FShown;
            c.Ok ? dialog.accept() : dialog.reject();
        });
        bool applied = false;
        // A failed apply may throw out of Run; it is caught here so that every case still reaches
        // the checks below.
        try {
            applied = run.Run(command);
        } catch (const std::exception&) {
        }
        EXPECT_EQ(applied, c.Ok && !c.ApplyThrows && !c.PrepareRefuses);
        EXPECT_EQ(host.FLog, c.Log);
        EXPECT_EQ(activeWhileOpen, !c.PrepareRefuses);
        if (!c.PrepareRefuses) {
            EXPECT_EQ(previewed, 90) << "the preview starts from the unadjusted picture";
        }
        EXPECT_EQ(host.Green(), c.Final);
        // The recorder lists one caption more than the run's steps, so a run that records nothing
        // leaves one caption.
        EXPECT_EQ(host.FRecorder.List().Captions.size(), c.Steps + 1);
        EXPECT_FALSE(host.FRecorder.IsPending());
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(run.Active(), nullptr);
        EXPECT_FALSE(poll.isActive());
        EXPECT_FALSE(dialog.OnPreview);
    }
}

// A busy host makes Run return false before BeginAdjust, so nothing is logged. A second Run
// started while the first one's dialog is open also returns false, and only the outer run logs
// "begin end".
TEST(AdjustRun, ABusyWindowOrAnOpenRunStartsNothing)
{
    QWidget window;
    TTestHost host;
    TAdjustRun run(window, host, nullptr, nullptr);
    TParamDialog dialog(&window);
    TAdjustCommand command;
    command.Dialog = &dialog;
    command.Apply = [] {};
    host.FBusy = true;
    EXPECT_FALSE(run.Run(command));
    EXPECT_EQ(host.FLog, "");
    host.FBusy = false;
    bool nested = true;
    QTimer::singleShot(0, &dialog, [&] {
        nested = run.Run(command);
        dialog.reject();
    });
    EXPECT_FALSE(run.Run(command));
    EXPECT_FALSE(nested);
    EXPECT_EQ(host.FLog, "begin end");
}

// With OwnSteps, Apply records its two steps itself, each adding 10: 40 becomes 50 and then 60.
// The run adds no "Levels" step of its own, so there are three captions. No Poll is called, so
// "preview" never appears in the log.
TEST(AdjustRun, ACommandWithStepsOfItsOwnRecordsThemAlone)
{
    QWidget window;
    window.show();
    TTestHost host;
    TAdjustRun run(window, host, nullptr, nullptr);
    TParamDialog dialog(&window);
    TAdjustCommand command;
    command.Caption = "Levels";
    command.Dialog = &dialog;
    command.OwnSteps = true;
    command.Preview = [] {};
    command.Apply = [&] {
        for (const char* caption : {"Levels (background)", "Levels (person)"}) {
            TUndoStep step(host.FRecorder, kLayerKind);
            host.Fill(Byte(host.Green() + 10));
            step.Commit(caption, hbkColor);
        }
    };
    QTimer::singleShot(0, &dialog, [&] { dialog.accept(); });
    EXPECT_TRUE(run.Run(command));
    EXPECT_EQ(host.Green(), 60);
    const std::vector<std::string> captions = host.FRecorder.List().Captions;
    ASSERT_EQ(captions.size(), 3u);
    EXPECT_EQ(captions[1], "Levels (background)");
    EXPECT_EQ(captions[2], "Levels (person)");
    EXPECT_EQ(host.FLog, "begin applied end");
}
