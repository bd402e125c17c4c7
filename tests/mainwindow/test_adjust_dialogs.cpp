// Every adjustment dialog of the main window in one table, headless on the portrait: OK applies the
// engine command once with the dialog's values as one undo step, Cancel leaves the document and the
// view as they were, and the preview works on the visible area only. Plus the shared run's failures.
#include "editors/frame/Levels.h"
#include "editors/frame/ParamDialog.h"
#include "editors/frame/frmHueSat.h"
#include "mainwindow/AdjustColor.h"
#include "mainwindow/dlgMain.h"
#include "mainwindow/frmFloatPic.h"
#include "mainwindow/frmMedian.h"
#include "mainwindow/frmSepia.h"
#include "mainwindow/frmShadowHighlight.h"
#include "mainwindow/frmSoftBlur.h"
#include "mainwindow/frmUnsharp.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"

#include "engine/core.h"
#include "image/AdjustParams.h"
#include "image/Vignette.h"
#include "image/kivSelect.h"
#include "support/widgets/modal_answers.h"
#include "support/widgets/ui_events.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "support/widgets/find_control.h"

using testsupport::Find;

namespace
{

// The picture every test of this file opens in SetUp, and the path the open-file hook hands back
// should an open get past a dialog.
const char* const Portrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// The engine command with the values a dialog held when OK was pressed.
using TReference = std::function<void(TMyFilter&)>;

// One row per dialog.
struct TDialogCase {
    // Shown by PrintTo in failure messages and used as the test's name by both suite
    // instantiations.
    const char* Name;
    // The undo step's caption.
    const char* Caption;
    // Returns the case's own dialog object. RunOpen checks the dialog that opened is this one, and
    // the minimise test reaches the dialog through it.
    std::function<TParamDialog*(TForm1&)> Dialog;
    // Opens the dialog as the operator does (normally the action's trigger); returns when it closed.
    std::function<void(TForm1&)> Open;
    // Moves the controls away from their defaults as the operator would and returns the engine command
    // with the values the dialog then holds.
    std::function<TReference(TParamDialog&)> Change;
    // The command selects the whole document while it works when nothing is selected; the engine's
    // masked path is then what it runs.
    bool SelectsAll = false;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const TDialogCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// A bare dialog run through the shared machinery: one slider for the input black point of a levels pass.
TParamDialog* TestDialog(TForm1& Form)
{
    // The dialog is made once per form and found again by its object name. Every call therefore
    // returns the same object, which RunOpen's identity check and the table's Dialog member depend
    // on.
    if (auto* dialog = Form.findChild<TParamDialog*>("frmTestAdjust"))
        return dialog;
    auto* dialog = new TParamDialog(&Form);
    dialog->setObjectName("frmTestAdjust");
    // The pair added here is the dialog's first, which OpenTestDialog and the SharedRun row read
    // through Pairs()[0].
    dialog->AddSliderPair("Label1", "trbLow", "edtLow", 0, 200, 0, 1, 0, 200);
    dialog->AddButtons(TOkRule::AcceptOnly);
    return dialog;
}

// Only the overall input black point is set; every other level keeps the default of TLevelsParams.
TLevelsParams LevelsFromLow(int Low)
{
    TLevelsParams params;
    params.Overall.InLow = Byte(Low);
    return params;
}

// Runs the bare dialog through Adjustments().Run. The preview writes the lkPreview layer and OK
// writes lkWorking. When Throw is given, it runs after the levels were already applied, so a
// failure leaves a half-applied change for the shared run to take back.
void OpenTestDialog(TForm1& Form, const std::function<void()>& Throw = {})
{
    TParamDialog* dialog = TestDialog(Form);
    QSlider* slider = dialog->Pairs()[0].Slider;
    TAdjustCommand run;
    run.Caption = "Test Levels";
    run.Dialog = dialog;
    run.SelectAllWhenEmpty = true;
    // Both lambdas capture Form and slider by reference. They are only valid while this function
    // is still inside Run.
    run.Preview = [&] { Form.FDocument->ApplyLevels(LevelsFromLow(slider->value()), lkPreview); };
    run.Apply = [&] {
        Form.FDocument->ApplyLevels(LevelsFromLow(slider->value()), lkWorking);
        if (Throw)
            Throw();
    };
    Form.Adjustments().Run(run);
}

QSlider* SliderOf(TParamDialog& Dialog, const char* Name)
{
    return Dialog.findChild<QSlider*>(Name);
}

void Trigger(TForm1& Form, const char* Action)
{
    Form.Action(Action)->trigger();
}

// The filter dialogs: each opened by its action, moved as the operator would, compared with its engine
// command at full size.
std::vector<TDialogCase> FilterDialogCases()
{
    // Makes an opener that fires the named action of the form, as a menu line or key would.
    const auto trigger = [](const char* Action) {
        return [Action](TForm1& Form) { Form.Action(Action)->trigger(); };
    };
    return {
        {"HueSaturation", "Hue/Saturation",
         [](TForm1& Form) -> TParamDialog* { return Form.Adjustments().HueSat(); }, trigger("actHueSat"),
         [](TParamDialog& Dialog) -> TReference {
             // The cast holds only because HueSat() returns the TfrmHueSat that the action opens.
             auto& dialog = static_cast<TfrmHueSat&>(Dialog);
             dialog.Hue().Slider->setValue(100);
             dialog.Saturation().Slider->setValue(-60);
             dialog.Lightness().Slider->setValue(30);
             const THueSaturationParams params = dialog.Params();
             // Pins the parameters the dialog reports for these slider positions, so a change in
             // how positions map to values shows up here and not only as a pixel mismatch.
             EXPECT_EQ(params, (THueSaturationParams{71, -24, 12}));
             return [params](TMyFilter& Document) { Document.ApplyHueSaturation(params, lkWorking); };
         }},
        {"DustAndScratches", "Dust and Scratches",
         [](TForm1& Form) -> TParamDialog* { return Form.Adjustments().Median(); }, trigger("actMedian"),
         [](TParamDialog& Dialog) -> TReference {
             auto& dialog = static_cast<TfrmMedian&>(Dialog);
             dialog.Radius().Slider->setValue(3);
             dialog.Threshold().Slider->setValue(4);
             const TMedianParams params = dialog.Params();
             return [params](TMyFilter& Document) { Document.ApplyMedian(params, lkWorking); };
         }},
        {"SoftBlur", "Soften Filter",
         [](TForm1& Form) -> TParamDialog* { return Form.Adjustments().SoftBlurs(); }, trigger("actSoftBlur"),
         [](TParamDialog& Dialog) -> TReference {
             auto& dialog = static_cast<TfrmSoftBlurs&>(Dialog);
             dialog.Radius().Slider->setValue(120);
             dialog.Opacity().Slider->setValue(80);
             dialog.Brightness().Slider->setValue(40);
             const TSoftBlurParams params = dialog.Params();
             return [params](TMyFilter& Document) { Document.ApplySoftBlur(params); };
         }},
        {"UnsharpMask", "Unsharp Mask",
         [](TForm1& Form) -> TParamDialog* { return Form.Adjustments().Unsharps(); }, trigger("actUnsharp"),
         [](TParamDialog& Dialog) -> TReference {
             auto& dialog = static_cast<TfrmUnsharps&>(Dialog);
             dialog.Radius().Slider->setValue(100);
             // Lets what the radius move queued run before the amount moves, so the second move
             // sees the dialog as the first one left it.
             QApplication::processEvents();
             dialog.Amount().Slider->setValue(350);
             const TUnsharpParams params = dialog.Params();
             return [params](TMyFilter& Document) { Document.ApplyUnsharpMask(params, lkWorking, 1.0); };
         }},
        {"ShadowHighlight", "Shadow/Highlight",
         [](TForm1& Form) -> TParamDialog* { return Form.Adjustments().ShadowHighlights(); },
         trigger("actShadowHighlight"),
         [](TParamDialog& Dialog) -> TReference {
             auto& dialog = static_cast<TfrmShadowHighlights&>(Dialog);
             dialog.ShadowAmount().Slider->setValue(80);
             QApplication::processEvents();
             dialog.HighlightAmount().Slider->setValue(40);
             dialog.WhiteClip().Slider->setValue(50);
             const TShadowHighlightParams params = dialog.Params();
             return [params](TMyFilter& Document) { Document.ApplyShadowHighlight(params, 1.0, lkWorking); };
         }},
        {"Sepia", "Sepia Toning", [](TForm1& Form) -> TParamDialog* { return Form.Adjustments().Sepias(); },
         trigger("actSepia"),
         [](TParamDialog& Dialog) -> TReference {
             auto& dialog = static_cast<TfrmSepias&>(Dialog);
             dialog.Hue().Slider->setValue(35);
             dialog.Saturation().Slider->setValue(40);
             dialog.Lightness().Slider->setValue(-30);
             const TSepiaParams params = dialog.Params();
             return [params](TMyFilter& Document) { Document.ApplySepia(params, lkWorking); };
         }},
    };
}

// The order is relied on. Index 0 is the shared run and index 1 is Levels; the filter rows follow
// in FilterDialogCases' order, where tests take index 2 as the soft blur and index 5 as sepia.
std::vector<TDialogCase> DialogCases()
{
    std::vector<TDialogCase> cases{
        {"SharedRun", "Test Levels", TestDialog, [](TForm1& Form) { OpenTestDialog(Form); },
         [](TParamDialog& Dialog) -> TReference {
             Dialog.Pairs()[0].Slider->setValue(60);
             return [](TMyFilter& Document) { Document.ApplyLevels(LevelsFromLow(60), lkWorking); };
         },
         true},
        {"Levels", "Levels", [](TForm1& Form) -> TParamDialog* { return Form.Adjustments().Levels(); },
         [](TForm1& Form) { Trigger(Form, "actOrigLevel"); },
         [](TParamDialog& Dialog) -> TReference {
             SliderOf(Dialog, "trbInputLow")->setValue(40);
             SliderOf(Dialog, "trbGamma")->setValue(180);
             SliderOf(Dialog, "trbOutputHigh")->setValue(230);
             auto& levels = static_cast<TfrmLevels&>(Dialog);
             // The automatic level and the store run before Params() is read, so the reference
             // carries the levels they left, not only the three slider moves.
             levels.AutoLevel();
             levels.StoreLevels();
             return
                 [params = levels.Params()](TMyFilter& Document) { Document.ApplyLevels(params, lkWorking); };
         },
         true},
        {"ColorBalance", "Color Balance",
         [](TForm1& Form) -> TParamDialog* { return Form.Adjustments().AdjustColor(); },
         [](TForm1& Form) { Trigger(Form, "actAdjustColor"); },
         [](TParamDialog& Dialog) -> TReference {
             auto& balance = static_cast<TfrmAdjustColor&>(Dialog);
             SliderOf(Dialog, "trbred")->setValue(60);
             SliderOf(Dialog, "trbBlue")->setValue(-90);
             SliderOf(Dialog, "trbContrast")->setValue(40);
             // The face colour is picked before the values are read, so both the balance and the
             // contrast pass include it.
             balance.PickFaceColor(RGBColor(200, 150, 120));
             // OK is expected to make two passes, colour balance then the contrast levels. Both
             // sets of values are captured now, while the dialog holds them.
             return [params = balance.Params(), contrast = *balance.ContrastPass()](TMyFilter& Document) {
                 Document.ApplyColorBalance(params, lkWorking);
                 Document.ApplyLevels(contrast, lkWorking);
             };
         },
         true},
    };
    for (TDialogCase& row : FilterDialogCases())
        cases.push_back(std::move(row));
    return cases;
}

using TPlanes = std::array<std::vector<Byte>, 3>;

// Copies FWidth x FHeight bytes from the start of each colour channel's pixels. The three planes
// then compare by value and stay valid after the layer changes.
TPlanes PlanesOf(const TKIVLayer& Layer)
{
    TPlanes planes;
    const TChannel* channels[3] = {Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get()};
    for (size_t c = 0; c < 3; ++c)
        planes[c].assign(channels[c]->FPixels.Data(),
                         channels[c]->FPixels.Data() + size_t(channels[c]->FWidth) * channels[c]->FHeight);
    return planes;
}

class AdjustDialogTest : public ::testing::Test
{
  protected:
    // Stored settings are cleared so values remembered by another test cannot reach the dialogs.
    // Every message box is recorded and answered Yes. The window is shown unmaximised at 1366 x
    // 768, so the fitted zoom and view origin are the same on each run.
    void SetUp() override
    {
        QSettings("Talvor", "Vistrel").clear();
        SetMessageBoxFunction([this](QWidget*, TMessageKind, const QString& Text) {
            FMessages.push_back(Text);
            return TMessageAnswer::Yes;
        });
        FForm = std::make_unique<TForm1>();
        FForm->setWindowState(Qt::WindowNoState);
        FForm->resize(1366, 768);
        FForm->show();
        QApplication::processEvents();
        ASSERT_TRUE(FForm->LoadImageFile(Portrait, nullptr, -1));
        QApplication::processEvents();
    }
    // The form is destroyed while the recording message box is still installed; the hook and the
    // stored settings are reset only after it.
    void TearDown() override
    {
        FForm.reset();
        SetMessageBoxFunction({});
        QSettings("Talvor", "Vistrel").clear();
    }
    // Opens the dialog of Case and runs Work once it shows; Work ends by closing it.
    void RunOpen(const TDialogCase& Case, const std::function<void(TParamDialog&)>& Work)
    {
        // The answer runs Work from inside the dialog's own wait, once it shows. ran makes a
        // dialog that never opened fail instead of skipping Work unnoticed.
        bool ran = false;
        FModal.OnShown<TParamDialog>([&](TParamDialog& Dialog) {
            ran = true;
            EXPECT_EQ(&Dialog, Case.Dialog(*FForm)) << "the case's own dialog opened";
            Work(Dialog);
        });
        Case.Open(*FForm);
        ASSERT_TRUE(ran) << "the dialog did not open";
    }
    TPlanes Document() const { return PlanesOf(*FForm->FDocument->FCurrent); }
    // Runs a dialog's engine command on the document as its OK does, over the whole document when the
    // command selects everything while nothing is selected.
    void RunReference(const TReference& Reference, bool SelectsAll)
    {
        // Mirrors the command's own handling of an empty selection. The whole document is selected
        // only when the case selects all and nothing is active, and it is deselected again
        // afterwards, so the selection ends as it began.
        const bool selectAll = SelectsAll && !FForm->FDocument->GetSelection()->FActive;
        if (selectAll)
            FForm->FDocument->SelectAll();
        Reference(*FForm->FDocument);
        if (selectAll)
            FForm->FDocument->Deselect();
    }
    // A detached copy, so later repaints of the canvas cannot change a snapshot being compared.
    QImage View() const { return Find<TCanvas>(*FForm, "Image1")->Picture().copy(); }
    // History lines serve as the count of undo steps.
    int Steps() const { return Find<QListWidget>(*FForm, "lstHistory")->count(); }

    // Per-test answers for windows the code under test shows modally.
    testsupport::TModalAnswers FModal;
    std::unique_ptr<TForm1> FForm;
    std::vector<QString> FMessages;
};

class AdjustDialogTable : public AdjustDialogTest, public ::testing::WithParamInterface<TDialogCase>
{
};

TEST_P(AdjustDialogTable, OkAppliesTheEngineCommandOnceAsOneStep)
{
    const TDialogCase& row = GetParam();
    const TPlanes before = Document();
    const int steps = Steps();
    const bool selected = FForm->FDocument->GetSelection()->FActive;
    TReference reference;
    RunOpen(row, [&](TParamDialog& Dialog) {
        reference = row.Change(Dialog);
        QApplication::processEvents();
        // Processing events first lets a pending preview finish, so OK closes over the state an
        // operator would see.
        Dialog.accept();
    });
    ASSERT_TRUE(reference);
    const TPlanes after = Document();
    EXPECT_NE(after, before) << "the change reached the document";
    ASSERT_EQ(Steps(), steps + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(Steps() - 1)->text(), row.Caption);
    EXPECT_EQ(FForm->FDocument->GetSelection()->FActive, selected) << "the selection is given back";
    EXPECT_TRUE(FForm->FDocument->FModified);
    EXPECT_FALSE(FForm->FDocument->FPreview) << "the preview layer lives only while the dialog does";
    // One step back returns to the pixels OK started from, so the reference runs on the same input
    // and its result must match OK's exactly.
    FForm->MoveInHistory(-1);
    EXPECT_EQ(Document(), before) << "undo gives the document back";
    RunReference(reference, row.SelectsAll);
    EXPECT_EQ(Document(), after) << "OK is the engine command applied once with the dialog's values";
}

TEST_P(AdjustDialogTable, CancelLeavesDocumentAndViewAndThePreviewCoversTheVisibleAreaOnly)
{
    const TDialogCase& row = GetParam();
    // Zoomed in, so that the document reaches past the view on every side but the top left.
    FForm->SetZoom(200, 0, 0);
    QApplication::processEvents();
    const TPlanes before = Document();
    const QImage view = View();
    const int steps = Steps();
    RunOpen(row, [&](TParamDialog& Dialog) {
        row.Change(Dialog);
        QApplication::processEvents();
        const TKIVLayer* preview = FForm->FDocument->FPreview.get();
        EXPECT_TRUE(preview);
        if (preview) {
            // The preview layer may be no larger than the canvas image in either direction.
            EXPECT_LE(preview->FWidth, view.width()) << "the visible area, not the document";
            EXPECT_LE(preview->FHeight, view.height());
        }
        EXPECT_NE(View(), view) << "the view shows the preview";
        EXPECT_EQ(Document(), before) << "the preview never writes into the document";
        Dialog.reject();
    });
    EXPECT_EQ(Document(), before);
    EXPECT_EQ(Steps(), steps);
    EXPECT_EQ(View(), view) << "the view shows the document again";
    EXPECT_FALSE(FForm->FDocument->IsHistoryPending());
}

TEST_P(AdjustDialogTable, ThePreviewLeavesTheViewOutsideThePictureAlone)
{
    const TDialogCase& row = GetParam();
    // At the fitting zoom the picture sits in the middle with the view's ground beside it.
    const QImage view = View();
    const TPoint origin = FForm->ViewOrigin();
    // A positive origin means there is ground left of the picture, so the outside test below has
    // pixels to check.
    ASSERT_GT(origin.X, 0);
    RunOpen(row, [&](TParamDialog& Dialog) {
        row.Change(Dialog);
        QApplication::processEvents();
        const QImage shown = View();
        const TKIVLayer* preview = FForm->FDocument->FPreview.get();
        ASSERT_TRUE(preview);
        bool inside = false, outside = false;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const bool differs = shown.pixel(x, y) != view.pixel(x, y);
                // The picture's area on screen starts at the origin and spans the preview's size.
                // Its top is clamped at 0, the same clamp the levels picks use.
                const bool onPicture = x >= origin.X && x < origin.X + preview->FWidth &&
                                       y >= std::max(origin.Y, 0) &&
                                       y < std::max(origin.Y, 0) + preview->FHeight;
                (onPicture ? inside : outside) |= differs;
            }
        EXPECT_TRUE(inside);
        EXPECT_FALSE(outside);
        Dialog.reject();
    });
}

// Counts the presses that reach a widget.
class TPressCounter : public QObject
{
  public:
    // Counts only presses. Returning false lets every event go on, so the counter observes without
    // changing what the list receives.
    int Presses = 0;
    bool eventFilter(QObject*, QEvent* Event) override
    {
        Presses += Event->type() == QEvent::MouseButtonPress;
        return false;
    }
};

// Minimised by the window manager while it waits on its own, as on a screen, the dialog is still open:
// it comes back, previews again, the window under it takes no press, and its OK applies as one step.
TEST_P(AdjustDialogTable, AMinimisedDialogComesBackOpenAndItsOkApplies)
{
    const TDialogCase& row = GetParam();
    // With the runner cleared, the dialog waits on its own event loop as it does on screen, so the
    // two timers below fire from inside that wait.
    SetModalDialogRunner({});
    const TPlanes before = Document();
    const QImage view = View();
    const int steps = Steps();
    TPressCounter history;
    QWidget* list = Find<QListWidget>(*FForm, "lstHistory")->viewport();
    list->installEventFilter(&history);
    TParamDialog* dialog = nullptr;
    TReference reference;
    bool answered = false;
    // Each stage runs from the dialog's own wait, once what the one before did has been handled.
    QTimer minimise, answer;
    minimise.setSingleShot(true);
    answer.setSingleShot(true);
    // The answer timer is started before the minimise, so that 100 ms later it runs from the same
    // wait, after the window system has dealt with the minimise.
    QObject::connect(&minimise, &QTimer::timeout, [&] {
        dialog = row.Dialog(*FForm);
        answer.start(100);
        dialog->windowHandle()->showMinimized();
    });
    QObject::connect(&answer, &QTimer::timeout, [&] {
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isMinimized()) << "a minimised modal dialog comes back";
        // The press is aimed at the history list. If it got through, history.Presses would count
        // it and the check after the dialog closes fails.
        testsupport::Click(list, list->rect().center());
        reference = row.Change(*dialog);
        QApplication::processEvents();
        EXPECT_NE(View(), view) << "the preview runs after the dialog came back";
        // The default button is the dialog's OK. answered keeps the click to one, even if more
        // than one button is default.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->isDefault() && !answered) {
                answered = true;
                testsupport::Click(button, button->rect().center());
            }
        // A dialog still open would keep row.Open waiting. It is rejected so the test ends with a
        // failure instead of hanging.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "OK did not close the dialog";
            dialog->reject();
        }
    });
    // A zero timeout only queues the minimise. It runs once row.Open has entered the dialog's
    // wait.
    minimise.start(0);
    row.Open(*FForm);
    ASSERT_TRUE(answered) << "the dialog's wait ended when it was minimised";
    EXPECT_EQ(history.Presses, 0) << "the main window took a press while the dialog was open";
    ASSERT_EQ(Steps(), steps + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(Steps() - 1)->text(), row.Caption);
    const TPlanes after = Document();
    EXPECT_NE(after, before);
    FForm->MoveInHistory(-1);
    RunReference(reference, row.SelectsAll);
    EXPECT_EQ(Document(), after) << "OK applied the values set after the dialog came back";
}

// Each generated test is named after its row's Name, so the names must be unique and made of
// characters gtest accepts.
INSTANTIATE_TEST_SUITE_P(Dialogs, AdjustDialogTable, ::testing::ValuesIn(DialogCases()),
                         [](const ::testing::TestParamInfo<TDialogCase>& Info) { return Info.param.Name; });

// ---- The window under an open dialog ---------------------------------------------------------------

// One way an operator reaches the main window under an open dialog, once a click made it the active
// window as a window manager does.
struct TWindowInput {
    // Names the input in the scoped trace, so a failure says which way in got through.
    const char* Name;
    std::function<void(TForm1&)> Send;
};

std::vector<TWindowInput> WindowInputs()
{
    // Builds the sequence from portable text, so "Ctrl+Z" sends the key that the undo action's
    // shortcut uses.
    const auto keys = [](const char* Keys) {
        return
            [Keys](TForm1& Form) { testsupport::Shortcut(&Form, QKeySequence(QString::fromLatin1(Keys))); };
    };
    return {
        {"undo key", keys("Ctrl+Z")},
        {"open key", keys("Ctrl+O")},
        {"change background key", keys("Ctrl+Alt+X")},
        // The window's own key filter: Enter goes on to the next step.
        {"Enter", [](TForm1& Form) { testsupport::Key(&Form, Qt::Key_Return); }},
        {"tool bar button",
         [](TForm1& Form) {
             QWidget* button =
                 Find<QToolBar>(Form, "RzToolbar1")->widgetForAction(Form.Action("ActRotateCW"));
             testsupport::Click(button, button->rect().center());
         }},
        {"menu bar",
         [](TForm1& Form) {
             QMenuBar* bar = Form.menuBar();
             testsupport::Click(bar, bar->actionGeometry(bar->actions().first()).center());
         }},
        {"history line",
         [](TForm1& Form) {
             auto* list = Find<QListWidget>(Form, "lstHistory");
             testsupport::Click(list->viewport(), list->visualItemRect(list->item(0)).center());
         }},
        // The window system's close, as the window manager's close button sends it.
        {"close button",
         [](TForm1& Form) {
             // Closing through the window handle asks the window system, the same route the title
             // bar's close button takes.
             Form.windowHandle()->close();
             QApplication::processEvents();
         }},
    };
}

// Every dialog the main window holds open by hand, the full-size levels of the retouch step among them.
std::vector<TDialogCase> HeldDialogCases()
{
    // The Levels row (index 1) is copied and opened through actLevelExecute, the full-size variant
    // that previews on the layer itself, instead of through its action.
    std::vector<TDialogCase> cases = DialogCases();
    TDialogCase fullSize = cases[1];
    fullSize.Name = "FullSizeLevels";
    fullSize.Open = [](TForm1& Form) { Form.Adjustments().actLevelExecute(); };
    cases.push_back(fullSize);
    return cases;
}

class DialogHoldsWindow : public AdjustDialogTest, public ::testing::WithParamInterface<TDialogCase>
{
  protected:
    // The history cursor catches an undo or redo that moved under the dialog even if the number of
    // lines stayed the same.
    int Position() const { return FForm->FDocument->History.Steps()->FPosition; }
};

TEST_P(DialogHoldsWindow, NoActionOfTheMainWindowRunsUnderTheDialogAndItsOkAppliesToItsDocument)
{
    const TDialogCase& row = GetParam();
    // A step to undo, and a change that the open command would ask about.
    RunOpen(DialogCases()[0], [&](TParamDialog& Dialog) {
        DialogCases()[0].Change(Dialog);
        Dialog.accept();
    });
    ASSERT_TRUE(FForm->FDocument->FModified);
    // From here every question is answered No and still recorded, so any message shown under the
    // dialog fails the empty check below.
    SetMessageBoxFunction([this](QWidget*, TMessageKind, const QString& Text) {
        FMessages.push_back(Text);
        return TMessageAnswer::No;
    });
    int opened = 0;
    // An open that got past the dialog would load the portrait without a file dialog; the counter
    // shows whether it happened.
    FForm->Hooks().OpenDialog = [&](const QString&, const QString&) {
        ++opened;
        return QString(Portrait);
    };
    std::vector<std::string> triggered;
    // Context object for the connections below; they are dropped when it goes out of scope at the
    // end of the test.
    const QObject listening;
    for (QAction* action : FForm->findChildren<QAction*>())
        QObject::connect(action, &QAction::triggered, &listening,
                         [&triggered, action] { triggered.push_back(action->objectName().toStdString()); });
    // These actions must be enabled beforehand, so that only the dialog's hold can keep them from
    // running.
    for (const char* name : {"actUndo", "Fileopen1", "ActExtract", "ActRotateCW"})
        ASSERT_TRUE(FForm->Action(name)->isEnabled()) << name << " would run without the dialog";
    const TMyFilter* document = FForm->FDocument.get();
    const TPlanes before = Document();
    const int steps = Steps();
    const int position = Position();
    const TWorkflowStep step = FForm->FStep;
    TReference reference;
    bool okByEnter = false;
    RunOpen(row, [&](TParamDialog& Dialog) {
        reference = row.Change(Dialog);
        QApplication::processEvents();
        const QImage preview = View();
        // The full-size levels preview on the layer itself.
        const TPlanes previewed = Document();
        triggered.clear();
        for (const TWindowInput& input : WindowInputs()) {
            SCOPED_TRACE(input.Name);
            // Each input first makes the main window active, as a click on it would under a window
            // manager.
            ASSERT_TRUE(testsupport::Activate(FForm.get()));
            input.Send(*FForm);
            EXPECT_EQ(triggered, std::vector<std::string>{}) << "an action of the window ran";
            triggered.clear();
            // A menu opened by the menu bar click is closed, so it cannot swallow the inputs that
            // follow.
            if (QWidget* popup = QApplication::activePopupWidget()) {
                ADD_FAILURE() << "a menu of the window opened: " << popup->objectName().toStdString();
                popup->close();
            }
            EXPECT_EQ(FForm->FDocument.get(), document);
            EXPECT_EQ(Steps(), steps);
            EXPECT_EQ(Position(), position);
            EXPECT_EQ(Document(), previewed);
            EXPECT_EQ(View(), preview);
            EXPECT_EQ(FForm->FStep, step);
            EXPECT_EQ(opened, 0);
            EXPECT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
            FMessages.clear();
            EXPECT_TRUE(FForm->isVisible());
            EXPECT_TRUE(Dialog.isVisible());
        }
        // The dialog's own keys still work: Enter is its OK.
        ASSERT_TRUE(testsupport::Activate(&Dialog));
        // Return sent to the dialog must act as its default button, closing it with the accepted
        // result.
        testsupport::Key(&Dialog, Qt::Key_Return);
        okByEnter = !Dialog.isVisible() && Dialog.result() == QDialog::Accepted;
    });
    EXPECT_TRUE(okByEnter);
    ASSERT_EQ(FForm->FDocument.get(), document);
    ASSERT_EQ(Steps(), steps + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(Steps() - 1)->text(), row.Caption);
    const TPlanes after = Document();
    // Closed, the dialog holds nothing: the undo key reaches the window again. (The action that opened
    // the dialog told of its trigger only once the dialog closed.)
    triggered.clear();
    // The same shortcut now has to trigger undo, and undoing must land on the document the dialog
    // was opened on.
    ASSERT_TRUE(testsupport::Activate(FForm.get()));
    testsupport::Shortcut(FForm.get(), QKeySequence("Ctrl+Z"));
    EXPECT_EQ(triggered, std::vector<std::string>{"actUndo"});
    EXPECT_EQ(Document(), before) << "the step was recorded on the document the dialog was opened on";
    RunReference(reference, row.SelectsAll);
    EXPECT_EQ(Document(), after);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogHoldsWindow, ::testing::ValuesIn(HeldDialogCases()),
                         [](const ::testing::TestParamInfo<TDialogCase>& Info) { return Info.param.Name; });

// The window's own key filter, were it asked before the dialog's (installed again after it), leaves the
// window's keys alone as well; the dialog keeps its own keys: typing in its edits and Esc for Cancel.
TEST_F(AdjustDialogTest, TheDialogKeepsItsKeysAndTheWindowsKeyFilterLetsGoOfThemWhileItIsOpen)
{
    // Index 2 of the filter rows is the soft blur, which the cast below relies on.
    const TDialogCase& row = FilterDialogCases()[2];
    int stepped = 0;
    QObject::connect(FForm->Action("ActRetouch"), &QAction::triggered, FForm.get(), [&] { ++stepped; });
    const TPlanes before = Document();
    const int steps = Steps();
    bool cancelledByEsc = false;
    RunOpen(row, [&](TParamDialog& Dialog) {
        auto& dialog = static_cast<TfrmSoftBlurs&>(Dialog);
        // The form becomes an application-wide event filter. Qt calls filters installed later
        // first, so the form's key filter now sees keys before the dialog's.
        qApp->installEventFilter(FForm.get());
        ASSERT_TRUE(testsupport::Activate(FForm.get()));
        auto* step = Find<QPushButton>(*FForm, "btnstep");
        // The step button must be usable, otherwise Enter would not step anyway and the check that
        // follows would prove nothing.
        ASSERT_TRUE(step->isVisible() && step->isEnabled()) << "Enter would go on to the next step";
        testsupport::Key(FForm.get(), Qt::Key_Return);
        EXPECT_EQ(stepped, 0) << "the window's key filter took Enter under the dialog";
        ASSERT_TRUE(testsupport::Activate(&Dialog));
        TNumEdit* radius = dialog.Radius().Edit;
        testsupport::Click(radius, radius->rect().center());
        // Ctrl+A selects the edit's text so the typed 5 replaces it, and Tab moves focus on so the
        // edit commits.
        testsupport::Key(radius, Qt::Key_A, Qt::ControlModifier);
        testsupport::Type(radius, "5");
        testsupport::Key(radius, Qt::Key_Tab);
        // The slider holds tenths of the radius: the typed 5 becomes 50, as a slider position of
        // 120 shows 12.0 in the edit.
        EXPECT_EQ(dialog.Radius().Slider->value(), 50) << "the typed radius reached the dialog";
        testsupport::Key(&Dialog, Qt::Key_Escape);
        cancelledByEsc = !Dialog.isVisible() && Dialog.result() == QDialog::Rejected;
    });
    EXPECT_TRUE(cancelledByEsc);
    EXPECT_EQ(Document(), before);
    EXPECT_EQ(Steps(), steps);
    EXPECT_EQ(stepped, 0);
}

// Should a command of the window get past the dialog's hold all the same (run here as its menu line
// would run it), the window refuses what would change the document under the dialog or replace it.
TEST_F(AdjustDialogTest, TheWindowRefusesDocumentCommandsWhileADialogIsOpen)
{
    // An accepted shared run gives undo something to undo, so a refused undo is told apart from
    // one with no step.
    RunOpen(DialogCases()[0], [&](TParamDialog& Dialog) {
        DialogCases()[0].Change(Dialog);
        Dialog.accept();
    });
    int opened = 0;
    FForm->Hooks().OpenDialog = [&](const QString&, const QString&) {
        ++opened;
        return QString(Portrait);
    };
    const TMyFilter* document = FForm->FDocument.get();
    const int steps = Steps();
    const int position = FForm->FDocument->History.Steps()->FPosition;
    RunOpen(FilterDialogCases()[2], [&](TParamDialog& Dialog) {
        FilterDialogCases()[2].Change(Dialog);
        QApplication::processEvents();
        const TPlanes previewed = Document();
        const QImage preview = View();
        // Each action is triggered directly, skipping the dialog's hold on input. The document,
        // history cursor, preview and dialog must all stay as they were, with no message shown.
        for (const char* name : {"actUndo", "Fileopen1", "actClose", "ActRotateCW", "actDesaturate"}) {
            SCOPED_TRACE(name);
            FForm->Action(name)->trigger();
            EXPECT_EQ(FForm->FDocument.get(), document);
            EXPECT_EQ(FForm->FDocument->History.Steps()->FPosition, position);
            EXPECT_EQ(Document(), previewed);
            EXPECT_EQ(View(), preview);
            EXPECT_TRUE(FMessages.empty());
            EXPECT_TRUE(Dialog.isVisible());
        }
        EXPECT_EQ(opened, 0);
        // The refusal is told on the status bar instead of in a message box.
        EXPECT_EQ(Find<QStatusBar>(*FForm, "StatusBar")->currentMessage(),
                  "Finish the current stroke or dialog first.");
        Dialog.accept();
    });
    EXPECT_EQ(Steps(), steps + 1);
}

// ---- The shared run's failures --------------------------------------------------------------------

TEST_F(AdjustDialogTest, AFailureOnOkClosesTheStepAndKeepsTheDocument)
{
    const TPlanes before = Document();
    const int steps = Steps();
    TDialogCase row = DialogCases()[0];
    // The opener throws after the levels were applied. Wrapping it in RunCommand then lets the
    // command guard catch the error and report it through the recording message box.
    row.Open = [](TForm1& Form) {
        OpenTestDialog(Form, [] { throw std::runtime_error("the engine ran out of room"); });
    };
    // Through the window's command guard, as a menu item runs it.
    row.Open = [Open = row.Open](TForm1& Form) { RunCommand(&Form, "Test Levels", [&] { Open(Form); }); };
    // Accepting runs Apply, and with it the throw, while the dialog is closing.
    RunOpen(row, [&](TParamDialog& Dialog) {
        row.Change(Dialog);
        QApplication::processEvents();
        Dialog.accept();
    });
    EXPECT_EQ(Document(), before) << "the half-applied change is taken back";
    EXPECT_EQ(Steps(), steps);
    EXPECT_FALSE(FForm->FDocument->IsHistoryPending()) << "no step stays open";
    EXPECT_FALSE(FForm->FDocument->FPreview);
    EXPECT_FALSE(FForm->Adjustments().Adjust().Active());
    // The guard reports exactly one message, and its text carries the exception's own message.
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(FMessages[0].contains("the engine ran out of room")) << FMessages[0].toStdString();
    // The window works on: the next command applies and undoes as usual.
    RunOpen(DialogCases()[0], [&](TParamDialog& Dialog) {
        DialogCases()[0].Change(Dialog);
        Dialog.accept();
    });
    EXPECT_EQ(Steps(), steps + 1);
}

// ---- Levels ---------------------------------------------------------------------------------------

void PressOn(QWidget* Widget, QPoint Point)
{
    // Sends only a press, straight to the widget with no release, as the picker's canvas press
    // does.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(Point), Widget->mapToGlobal(QPointF(Point)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Widget, &press);
}

TEST_F(AdjustDialogTest, LevelsPicksBlackAndWhitePointsFromTheViewInsideThePictureOnly)
{
    const TDialogCase levels = DialogCases()[1];
    const TPoint origin = FForm->ViewOrigin();
    ASSERT_GT(origin.X, 0) << "the picture sits in the middle of the view";
    struct TPick {
        const char* Button;
        QPoint Point;
        bool Delivered;
    };
    const TPick picks[] = {
        {"btnPickBlack", QPoint(origin.X, std::max(origin.Y, 0)), true}, // the picture's first pixel
        {"btnPickWhite", QPoint(origin.X, std::max(origin.Y, 0)), true},
        {"btnPickBlack", QPoint(origin.X + 100, std::max(origin.Y, 0) + 150), true},
        {"btnPickWhite", QPoint(origin.X + 200, std::max(origin.Y, 0) + 80), true},
        {"btnPickBlack", QPoint(origin.X - 1, 40), false}, // the view's ground left of the picture
        {"btnPickWhite", QPoint(Find<TCanvas>(*FForm, "Image1")->width() - 1, 40), false},
    };
    for (const TPick& pick : picks) {
        SCOPED_TRACE(pick.Button);
        RunOpen(levels, [&](TParamDialog& Dialog) {
            auto& dialog = static_cast<TfrmLevels&>(Dialog);
            dialog.findChild<QToolButton*>(pick.Button)->click();
            const bool black = std::string(pick.Button) == "btnPickBlack";
            // The preview starts at the view origin clamped at 0, so subtracting the clamped
            // origin gives the point's position in the preview layer.
            const QPoint inPreview = pick.Point - QPoint(std::max(origin.X, 0), std::max(origin.Y, 0));
            const TColor expected =
                pick.Delivered ? FForm->FDocument->GetPreviewColorAt(inPreview.x(), inPreview.y()) : 0;
            PressOn(Find<TCanvas>(*FForm, "Image1"), pick.Point);
            const Byte bytes[3] = {GetRValue(expected), GetGValue(expected), GetBValue(expected)};
            for (size_t c = 0; c < 3; ++c) {
                // Each channel takes four entries: low at 4 * c and high at 4 * c + 1. A picked
                // black is held 2 below high, so a channel byte of 254 under a high of 255 gives a
                // low of 253; a picked white is held 2 above low in the same way.
                const Byte low = dialog.FChannelLevels[4 * c], high = dialog.FChannelLevels[4 * c + 1];
                if (!pick.Delivered)
                    EXPECT_EQ(black ? low : high, black ? 0 : 255) << "nothing is delivered";
                else if (black)
                    EXPECT_EQ(low, std::min<int>(bytes[c], high - 2));
                else
                    EXPECT_EQ(high, std::max<int>(bytes[c], low + 2));
                EXPECT_LT(low, high) << "the points keep their order";
            }
            // A delivered pick must mark the dialog changed. A pick outside the picture may leave
            // the flag either way.
            EXPECT_EQ(dialog.FChanged || !pick.Delivered, true);
            Dialog.reject();
        });
    }
}

TEST_F(AdjustDialogTest, LevelsHistogramShowsTheLayerAndFollowsThePickedAndAutomaticPoints)
{
    // The current layer's histograms, which the dialog must show as they are when it opens.
    std::array<THistogram257, 3> layer{};
    FForm->FDocument->LayerHistogram(layer[0], layer[1], layer[2], FForm->FDocument->FCurrentKind);
    const TPoint origin = FForm->ViewOrigin();
    RunOpen(DialogCases()[1], [&](TParamDialog& Dialog) {
        auto& dialog = static_cast<TfrmLevels&>(Dialog);
        auto* picture = dialog.findChild<QLabel*>("Image1");
        const auto drawn = [picture] { return picture->grab().toImage(); };
        EXPECT_EQ(dialog.FSavedHistograms, layer) << "the opener fills the histograms before the showing";
        const QImage shown = drawn();
        // A pixel near the bottom of the middle column that is not the background grey shows a bar
        // was drawn there.
        EXPECT_NE(shown.pixel(shown.width() / 2, shown.height() - 3), QColor(192, 192, 192).rgb())
            << "the middle tones of a portrait draw bars";

        SliderOf(dialog, "trbInputLow")->setValue(50);
        SliderOf(dialog, "trbGamma")->setValue(100);
        EXPECT_EQ(drawn(), shown) << "the overall points leave the picture's histogram alone";

        dialog.findChild<QToolButton*>("btnPickBlack")->click();
        PressOn(Find<TCanvas>(*FForm, "Image1"), QPoint(origin.X + 100, std::max(origin.Y, 0) + 150));
        // The black pick raised the low point of at least one channel, so the histogram has
        // something to re-bin by.
        ASSERT_GT(dialog.FChannelLevels[0] + dialog.FChannelLevels[4] + dialog.FChannelLevels[8], 0);
        const QImage picked = drawn();
        EXPECT_NE(picked, shown) << "a picked black point re-bins the histogram";

        dialog.findChild<QPushButton*>("btnReset")->click();
        EXPECT_EQ(drawn(), shown) << "reset shows the histogram as it came";
        dialog.findChild<QPushButton*>("btnAutolevel")->click();
        // The automatic level may leave every point in place on some pictures, so the redraw is
        // expected only when a point moved.
        const bool moved = dialog.FChannelLevels[0] > 0 || dialog.FChannelLevels[1] < 255 ||
                           dialog.FChannelLevels[4] > 0 || dialog.FChannelLevels[5] < 255 ||
                           dialog.FChannelLevels[8] > 0 || dialog.FChannelLevels[9] < 255;
        EXPECT_EQ(drawn() != shown, moved) << "the automatic level redraws what it moved";
        Dialog.reject();
    });
}

TEST_F(AdjustDialogTest, FullSizeLevelsPreviewOnTheLayerAndGiveItBackOnCancel)
{
    const TPlanes before = Document();
    const int steps = Steps();
    TDialogCase row = DialogCases()[1];
    row.Open = [](TForm1& Form) { Form.Adjustments().actLevelExecute(); };
    // Cancel runs first, then OK, each time from the document as SetUp left it; Cancel must leave
    // it unchanged for the OK pass.
    for (bool ok : {false, true}) {
        TReference reference;
        RunOpen(row, [&](TParamDialog& Dialog) {
            reference = row.Change(Dialog);
            QApplication::processEvents();
            EXPECT_NE(Document(), before) << "the layer shows the preview";
            // Calling the timer's slot directly runs any preview still waiting before the dialog
            // is closed.
            FForm->Adjustments().tmrLevelPreviewTimer();
            ok ? Dialog.accept() : Dialog.reject();
        });
        if (!ok) {
            EXPECT_EQ(Document(), before);
            EXPECT_EQ(Steps(), steps);
            continue;
        }
        const TPlanes after = Document();
        ASSERT_EQ(Steps(), steps + 1);
        FForm->MoveInHistory(-1);
        EXPECT_EQ(Document(), before);
        // Applied directly with no select-all: the full-size levels are compared on the document
        // exactly as it is.
        reference(*FForm->FDocument);
        EXPECT_EQ(Document(), after) << "the preview is taken away before the step is applied";
    }
}

TEST_F(AdjustDialogTest, DesaturateGreysTheWholeDocumentAsOneStepAndGivesTheEmptySelectionBack)
{
    const TPlanes before = Document();
    const int steps = Steps();
    FForm->Action("actDesaturate")->trigger();
    const TPlanes after = Document();
    EXPECT_NE(after, before);
    // After desaturation all three planes hold the same bytes.
    EXPECT_EQ(after[0], after[1]);
    EXPECT_EQ(after[1], after[2]);
    ASSERT_EQ(Steps(), steps + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(Steps() - 1)->text(), "Desaturate");
    // The command selected everything while it worked; the empty selection is given back
    // afterwards.
    EXPECT_FALSE(FForm->FDocument->GetSelection()->FActive);
    FForm->MoveInHistory(-1);
    EXPECT_EQ(Document(), before);
}

// ---- The filter commands' own behaviour -----------------------------------------------------------

TEST_F(AdjustDialogTest, DustPreviewFollowsTheZoomAndItsPreviewBox)
{
    FForm->SetZoom(50, 0, 0);
    QApplication::processEvents();
    const QImage document = View();
    TfrmMedian& dialog = *FForm->Adjustments().Median();
    RunOpen(FilterDialogCases()[1], [&](TParamDialog&) {
        dialog.Radius().Slider->setValue(3);
        QApplication::processEvents();
        // At 50 % the radius 3 is previewed as Round(1.5) = 2.
        TMyFilter& engine = *FForm->FDocument;
        // The backup is restored before each median preview, so both radii start from the same
        // pixels and their results can be compared.
        engine.RestoreBackup();
        engine.ApplyMedian({2, dialog.FThreshold}, lkPreview);
        const TPlanes expected = PlanesOf(*engine.FPreview);
        engine.RestoreBackup();
        engine.ApplyMedian({3, dialog.FThreshold}, lkPreview);
        EXPECT_NE(PlanesOf(*engine.FPreview), expected) << "the two radii differ on this picture";
        // Moving the slider away and back forces a fresh preview at radius 3, which must match the
        // preview computed at radius 2.
        dialog.Radius().Slider->setValue(2);
        dialog.Radius().Slider->setValue(3);
        QApplication::processEvents();
        EXPECT_EQ(PlanesOf(*engine.FPreview), expected);
        const QImage preview = View();
        EXPECT_NE(preview, document);
        dialog.CBPreview->setChecked(false);
        EXPECT_EQ(View(), document) << "unticked, the view shows the document at once";
        dialog.CBPreview->setChecked(true);
        EXPECT_EQ(View(), preview) << "ticked again, the last preview comes back";
        dialog.reject();
    });
}

TEST_F(AdjustDialogTest, FilterValuesComeBackAtTheNextOpening)
{
    // Sepia is accepted and the soft blur is cancelled. Both sets of values must still come back
    // at the next opening, so Cancel keeps what was set as well.
    RunOpen(FilterDialogCases()[5], [&](TParamDialog& Dialog) {
        FilterDialogCases()[5].Change(Dialog);
        Dialog.accept();
    });
    RunOpen(FilterDialogCases()[2], [&](TParamDialog& Dialog) {
        FilterDialogCases()[2].Change(Dialog);
        Dialog.reject();
    });
    RunOpen(FilterDialogCases()[5], [&](TParamDialog&) {
        EXPECT_EQ(FForm->Adjustments().Sepias()->Params(), (TSepiaParams{35, 40, -12}));
        // The lightness set at -30 comes back at -31, holding the stored -12 from the table row.
        EXPECT_EQ(FForm->Adjustments().Sepias()->Lightness().Slider->value(), -31);
        FForm->Adjustments().Sepias()->reject();
    });
    RunOpen(FilterDialogCases()[2], [&](TParamDialog&) {
        EXPECT_EQ(FForm->Adjustments().SoftBlurs()->Radius().Edit->text(), "12.0");
        EXPECT_EQ(FForm->Adjustments().SoftBlurs()->Opacity().Slider->value(), 80);
        FForm->Adjustments().SoftBlurs()->reject();
    });
    // Kept across runs of the program as well.
    FForm.reset();
    QSettings settings("Talvor", "Vistrel");
    EXPECT_EQ(settings.value("Sepia/Hue").toInt(), 35);
    EXPECT_EQ(settings.value("Sepia/LightChange").toInt(), -12);
    EXPECT_DOUBLE_EQ(settings.value("SoftBlur/Radius").toDouble(), 12.0);
}

// Opens the vignette window from its action and runs Work once it shows; Work ends by closing it.
void RunVignette(TForm1& Form, testsupport::TModalAnswers& Modal,
                 const std::function<void(TFrmFloatpicture&)>& Work)
{
    // Same pattern as RunOpen, for the vignette window, which is not a TParamDialog.
    bool ran = false;
    Modal.OnShown<TFrmFloatpicture>([&](TFrmFloatpicture& Window) {
        ran = true;
        Work(Window);
    });
    Form.Action("actFloatPic")->trigger();
    ASSERT_TRUE(ran) << "the window did not open";
}

TEST_F(AdjustDialogTest, VignetteOkIsTheVignetteOnceAndCancelChangesNothing)
{
    const TPlanes before = Document();
    const int steps = Steps();
    RunVignette(*FForm, FModal, [&](TFrmFloatpicture& Window) {
        EXPECT_EQ(Window.FSourceWidth, FForm->FDocument->GetWidth());
        EXPECT_FALSE(Window.Shown().isNull());
        Window.edtfeather->setText("40");
        emit Window.edtfeather->editingFinished();
        Window.reject();
    });
    EXPECT_EQ(Document(), before);
    EXPECT_EQ(Steps(), steps);
    // The window holds the document's picture only while it is open.
    EXPECT_EQ(FForm->Adjustments().Floatpicture()->FSourcePicture, nullptr)
        << "the borrowed picture is let go";

    // Feather 0 and a negative feather give the same hard edge; opacity 101 is 100.
    std::vector<TPlanes> results;
    // Each pair is a feather and an opacity typed into the window. The first pair is the plain
    // case, and the other two must give the same pixels.
    for (const auto& entry :
         std::vector<std::pair<const char*, const char*>>{{"0", "100"}, {"-30", "100"}, {"0", "101"}}) {
        // Named copies: clang 14 cannot capture a structured binding in a lambda.
        const char* const feather = entry.first;
        const char* const opacity = entry.second;
        TVignetteParams used;
        RunVignette(*FForm, FModal, [&](TFrmFloatpicture& Window) {
            // The oval dragged by its bottom-right handle, in view coordinates.
            const QRect frame = Window.FrameInView();
            // The press lands on the frame's bottom-right corner, its handle, and the move drags
            // it to the middle across and three quarters down, shrinking the oval.
            Window.ViewMouseDown(frame.topLeft() + QPoint(frame.width(), frame.height()));
            Window.ImageEnView1MouseMove(frame.topLeft() + QPoint(frame.width() / 2, frame.height() * 3 / 4));
            Window.ImageEnView1MouseUp();
            Window.edtfeather->setText(feather);
            emit Window.edtfeather->editingFinished();
            Window.edtOpa->setText(opacity);
            emit Window.edtOpa->editingFinished();
            // The window holds a negative feather at 0 and an opacity above 100 at 100.
            EXPECT_GE(Window.edtfeather->Value(), 0.0);
            EXPECT_LE(Window.edtOpa->Value(), 100.0);
            EXPECT_EQ(Window.trbOpa->value(), 100);
            Window.SetColor(RGBColor(20, 40, 200));
            Window.accept();
        });
        // The values are read after the window closed, and the reference vignette is built from
        // them.
        used = FForm->Adjustments().Floatpicture()->Params();
        ASSERT_EQ(Steps(), steps + 1);
        EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(Steps() - 1)->text(), "Vignette Filter");
        results.push_back(Document());
        FForm->MoveInHistory(-1);
        EXPECT_EQ(Document(), before);
        // After undo, the current layer is copied and the vignette applied to the copy once; the
        // result must equal OK's.
        TKIVLayer expected = TKIVLayer(FForm->FDocument->GetWidth(), FForm->FDocument->GetHeight());
        expected.CopyFrom(*FForm->FDocument->FCurrent);
        ApplyOvalVignette(expected, used);
        EXPECT_EQ(PlanesOf(expected), results.back()) << "OK is the vignette once with the window's values";
    }
    EXPECT_NE(results[0], before);
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
}

// The view steps through the window's own zooms (1 to 100 %) with the picture centred and the grey
// around it, the buttons enabled while a step is left, and the oval's handle lands on the nearest pixel.
TEST_F(AdjustDialogTest, VignetteViewZoomsByItsOwnStepsWithThePictureCentred)
{
    RunVignette(*FForm, FModal, [&](TFrmFloatpicture& Window) {
        struct TStep {
            int32_t Zoom;
            bool In;
            int32_t Expected;
        };
        // The window's zoom stepping. A value on a step moves to its neighbour, so 100 out gives
        // 75. A value between steps goes to the next one in that direction: 4 gives 5 in and 3
        // out, and 16 in gives 20. 1 out stays at 1, and 5000 out comes down to 75.
        const TStep steps[] = {{100, true, 100}, {100, false, 75},  {4, true, 5},   {4, false, 3},
                               {1, false, 1},    {5000, false, 75}, {16, true, 20}, {75, true, 100}};
        for (const TStep& step : steps)
            EXPECT_EQ(Window.NextZoomStep(step.Zoom, step.In), step.Expected) << step.Zoom << " " << step.In;

        auto* view = Window.findChild<TCanvas*>("ImageEnView1");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(Window.Zoom(), 100);
        EXPECT_FALSE(Window.btnZoomin->isEnabled());
        const QSize shown = Window.Shown().size();
        // Steps out to 25 % and back in to 100 %, checking the centring and the grey ground at
        // each zoom on the way.
        for (const int32_t zoom : {75, 50, 33, 25, 33, 50, 75, 100}) {
            (zoom < Window.Zoom() ? Window.BtnZoomOut : Window.btnZoomin)->click();
            ASSERT_EQ(Window.Zoom(), zoom);
            EXPECT_EQ(Window.btnZoomin->isEnabled(), zoom < 100);
            const QPoint offset = Window.PictureOffset();
            // The picture is centred by half the spare room. For example, a view 800 wide showing
            // a 600-wide picture at 50 % gives (800 - 300) / 2 = 250.
            EXPECT_EQ(offset.x(), (view->width() - shown.width() * zoom / 100) / 2) << zoom;
            EXPECT_EQ(offset.y(), (view->height() - shown.height() * zoom / 100) / 2) << zoom;
            // The pixel just left of the picture belongs to the ground around it.
            EXPECT_EQ(view->Picture().pixel(offset.x() - 1, offset.y()), qRgb(96, 96, 96)) << zoom;
        }
        Window.SetZoom(75);
        const QRect frame = Window.FrameInView();
        const QPoint offset = Window.PictureOffset();
        Window.ViewMouseDown(frame.topLeft() + QPoint(frame.width(), frame.height()));
        Window.ImageEnView1MouseMove(offset + QPoint(101, 76));
        EXPECT_EQ(Window.FFrameRect.Right, 135) << "101 / 0.75 = 134.7";
        EXPECT_EQ(Window.FFrameRect.Bottom, 101) << "76 / 0.75 = 101.3";
        Window.ImageEnView1MouseUp();
        Window.reject();
    });
}

// A window manager maximises the window only after it showed: the picture is fitted again to 95 % of the
// view it then has, and the oval still goes round the whole picture.
TEST_F(AdjustDialogTest, VignettePictureFillsTheViewItEndsUpWith)
{
    RunVignette(*FForm, FModal, [&](TFrmFloatpicture& Window) {
        Window.setWindowState(Qt::WindowNoState);
        for (const QSize size : {QSize(700, 500), QSize(1300, 900)}) {
            Window.resize(size);
            QApplication::processEvents();
            const QSize view = Window.findChild<QWidget*>("ImageEnView1")->size();
            const QSize shown = Window.Shown().size();
            // Fitting keeps the aspect ratio, so only one side has to reach 95 % of the view.
            const bool heightBound = shown.height() == Round(0.95 * view.height());
            const bool widthBound = shown.width() == Round(0.95 * view.width());
            EXPECT_TRUE(heightBound || widthBound)
                << shown.width() << "x" << shown.height() << " in " << view.width() << "x" << view.height();
            // The oval's frame still spans the picture shown, to within a pixel on the right and
            // the bottom.
            EXPECT_NEAR(Window.FFrameRect.Right, shown.width() - 1, 1);
            EXPECT_NEAR(Window.FFrameRect.Bottom, shown.height() - 1, 1);
        }
        Window.reject();
    });
}

} // namespace
