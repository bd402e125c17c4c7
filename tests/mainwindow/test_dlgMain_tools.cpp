// The main window as an editor, driven headless: the layout at common screen sizes, every enabled action
// doing something, tools from buttons and keys, strokes and their undo steps, the history list and reset.
#include "editors/frame/ParamDialog.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"
#include "support/widgets/main_window_fixture.h"
#include "support/widgets/ui_events.h"

#include "engine/core.h"
#include "image/kivSelect.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using testsupport::Find;

namespace
{

const char* const Portrait = testsupport::PortraitFile;

// Closes the window an action opened; true when there was one. Parameter dialogs hold their opener back
// by themselves, so that it can still be picked from, and are not the application's modal window.
bool CloseOpenDialog()
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        return true;
    }
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<TParamDialog*>(window) && window->isVisible()) {
            window->close();
            return true;
        }
    return false;
}

// A dialog that opens and closes again before the closer looks (the scanner window finding no
// scanner) has still been opened.
class TDialogShowSpy : public QObject
{
  public:
    bool Shown = false;
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Show && qobject_cast<QDialog*>(Watched))
            Shown = true;
        return false;
    }
};

class ToolsTest : public testsupport::TMainWindowTest
{
  protected:
    // One recorded step on the working layer: a square of Value at the top left.
    void PaintStep(Byte Value, const std::string& Caption)
    {
        TMyFilter& doc = *FForm->FDocument;
        TUndoStep step(doc.History, lkWorking);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                for (TChannel* plane :
                     {doc.FWorking->FRed.get(), doc.FWorking->FGreen.get(), doc.FWorking->FBlue.get()})
                    plane->SetPixel(x, y, Value);
        doc.UnionDirtyRect(0, 0, 20, 20);
        step.Commit(Caption, hbkColor);
    }
};

// Every visible control of the panels is as large as it needs and lies inside the window.
std::vector<QString> ClippedControls(QWidget* Window)
{
    std::vector<QString> clipped;
    const QRect window = Window->rect();
    for (QWidget* w : Window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->objectName().isEmpty())
            continue;
        const bool labelled = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                              qobject_cast<QGroupBox*>(w) || qobject_cast<QLabel*>(w);
        if (!labelled || w->objectName() == "CirCursor" || w->objectName() == "StampOrigCursor")
            continue;
        const QRect place(w->mapTo(Window, QPoint(0, 0)), w->size());
        const QSize need = w->minimumSizeHint();
        const bool insideParent = w->parentWidget()->rect().contains(w->geometry());
        if (!window.contains(place) || !insideParent || w->width() < need.width() ||
            w->height() < need.height())
            clipped.push_back(w->objectName());
    }
    return clipped;
}

} // namespace

TEST_F(ToolsTest, NothingIsClippedAtCommonScreenSizes)
{
    for (QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        ShowAt(size.width(), size.height());
        Open();
        for (TWorkflowStep step : {wsLoaded, wsRetouch, wsFinal}) {
            FForm->SetStep(step);
            QApplication::processEvents();
            const std::vector<QString> clipped = ClippedControls(FForm.get());
            EXPECT_TRUE(clipped.empty())
                << "step " << step << " at " << size.width() << ": " << clipped.front().toStdString();
            if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty())
                FForm->grab().save(QString("%1/main_step%2_%3.png").arg(folder).arg(step).arg(size.width()));
        }
    }
}

TEST_F(ToolsTest, ToolButtonsShowGlyphsAndTheirCaptionsAsTooltips)
{
    for (const char* name : {"btnSelect", "btnESelect", "btnBrush", "btnHBrush", "btnEyedrop", "btnZoom",
                             "btnHand", "btnLine", "btnStamp", "btnColorBrush", "btnDodge", "btnBurn",
                             "btnSatDesat", "btnHealBrush", "btnReprocess", "btnBrush2"}) {
        QToolButton* button = FForm->ToolButton(name);
        EXPECT_FALSE(button->icon().isNull()) << name;
        EXPECT_FALSE(button->toolTip().isEmpty()) << name;
    }
    EXPECT_EQ(FForm->ToolButton("btnBrush")->toolTip(), "Brush Tool (Ctrl+B)");
}

TEST_F(ToolsTest, ToolButtonsFollowTheirActions)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsRetouch);
    for (const char* name : {"btnBrush", "btnHand", "btnZoom", "btnStamp"})
        EXPECT_EQ(FForm->ToolButton(name)->isEnabled(),
                  FForm
                      ->Action(QString(name) == "btnBrush"  ? "actBrush"
                               : QString(name) == "btnHand" ? "actHand"
                               : QString(name) == "btnZoom" ? "actZoom"
                                                            : "actStamp")
                      ->isEnabled())
            << name;
}

namespace
{

// What an action may change: the document, its selection or history, the view, the tool, or a window.
struct TWindowState {
    const void* Document;
    int HistoryLines, HistoryRow;
    int32_t Zoom, OriginX, OriginY, Tool, Step, Resolution;
    bool Modified, SelectionActive, Visible, PreviewShown;
    bool operator==(const TWindowState&) const = default;
};

TWindowState StateOf(TForm1& Form)
{
    TMyFilter* doc = Form.FDocument.get();
    return {doc,
            Find<QListWidget>(Form, "lstHistory")->count(),
            Find<QListWidget>(Form, "lstHistory")->currentRow(),
            Form.Zoom(),
            Form.ViewOrigin().X,
            Form.ViewOrigin().Y,
            Form.Tool(),
            Form.FStep,
            doc ? doc->FResolution : 0,
            doc && doc->FModified,
            doc && doc->GetSelection()->FActive,
            Form.isVisible(),
            Form.findChild<QLabel*>("imgPreview")->isVisible()};
}

} // namespace

// The actions that choose a tool.
const QStringList ToolActionNames = {
    "actSelect", "actESelect",  "actFill",      "actBrush",     "actHBrush", "actEyeDrop",
    "actLine",   "actStamp",    "actZoom",      "actHand",      "actDodge",  "actColorBrush",
    "actBurn",   "ActSatDesat", "actHealBrush", "actReprocess", "ActBrush2"};

namespace
{

// The four steps side by side: each builds a fresh window for every control it tries.
class ToolsInStep : public ToolsTest, public ::testing::WithParamInterface<TWorkflowStep>
{
  protected:
    // Whether a control reacts does not hang on the picture, so a small one keeps the loads short.
    static void SetUpTestSuite()
    {
        FPictureFolder = std::make_unique<QTemporaryDir>();
        FSmallPortrait = FPictureFolder->filePath("small.jpg");
        ASSERT_TRUE(QImage(Portrait).scaledToWidth(128, Qt::SmoothTransformation).save(FSmallPortrait));
    }
    static void TearDownTestSuite() { FPictureFolder.reset(); }
    void ShowInStep()
    {
        FForm.reset();
        FForm = std::make_unique<TForm1>();
        ShowAt(1366, 768);
        if (GetParam() > 0)
            Open(FSmallPortrait);
        FForm->SetStep(GetParam());
    }
    // Tries each control on a fresh window, so that one control's effect does not hide the next one's.
    // Arm finds the control and readies it, and gives back its use, which works it and says whether it
    // changed by itself; beside that a window opened, a message or a changed window state count.
    void ExpectEachDoesSomething(const std::vector<QString>& Names,
                                 const std::function<std::function<bool()>(const QString& Name)>& Arm)
    {
        FAnswer = TMessageAnswer::No;
        for (const QString& name : Names) {
            SCOPED_TRACE(QString("step %1, %2").arg(GetParam()).arg(name).toStdString());
            ShowInStep();
            if (FForm->FDocument)
                FForm->FDocument->FResolution = -5; // a reload shows as a new resolution
            const std::function<bool()> use = Arm(name);
            ASSERT_TRUE(use) << "not found or not enabled";
            const TWindowState before = StateOf(*FForm);
            bool windowOpened = false;
            const size_t messages = FMessages.size();
            const int dialogs = FModal.Count();
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [&] { windowOpened |= CloseOpenDialog(); });
            closer.start(20);
            const bool changedItself = use();
            closer.stop();
            windowOpened |= FModal.Count() != dialogs;
            const bool changed =
                changedItself || windowOpened || FMessages.size() != messages || !(StateOf(*FForm) == before);
            EXPECT_TRUE(changed) << "enabled and does nothing";
        }
    }

    static inline std::unique_ptr<QTemporaryDir> FPictureFolder;
    static inline QString FSmallPortrait;
};

std::string StepName(const ::testing::TestParamInfo<TWorkflowStep>& Info)
{
    switch (Info.param) {
    case wsNoDocument:
        return "NoDocument";
    case wsLoaded:
        return "Loaded";
    case wsRetouch:
        return "Retouch";
    case wsFinal:
        return "Final";
    }
    return std::to_string(int(Info.param));
}

} // namespace

TEST_P(ToolsInStep, EveryEnabledActionDoesSomething)
{
    ShowInStep();
    std::vector<QString> names;
    for (QAction* action : FForm->findChildren<QAction*>())
        if (!action->objectName().isEmpty() && action->isEnabled() && action->isVisible())
            names.push_back(action->objectName());
    ExpectEachDoesSomething(names, [this](const QString& Name) -> std::function<bool()> {
        QAction* action = FForm->findChild<QAction*>(Name);
        if (!action || !action->isEnabled())
            return {};
        // A tool action must choose its tool: from no tool at all, a button that merely stays
        // pressed shows as doing nothing.
        if (ToolActionNames.contains(Name))
            FForm->FTools->SetToolQuietly(tcNone);
        return [action] {
            // A dialog that opens and closes again before the closer looks has still been opened.
            TDialogShowSpy shown;
            qApp->installEventFilter(&shown);
            action->trigger();
            QApplication::processEvents();
            qApp->removeEventFilter(&shown);
            return shown.Shown;
        };
    });
}

// Buttons that stand for no action of their own (the tool buttons follow their actions, walked above).
TEST_P(ToolsInStep, EveryEnabledLooseButtonDoesSomething)
{
    ShowInStep();
    std::vector<QString> names;
    for (QAbstractButton* button : FForm->findChildren<QAbstractButton*>()) {
        auto* tool = qobject_cast<QToolButton*>(button);
        if (!(tool || qobject_cast<QPushButton*>(button)) || (tool && tool->defaultAction()))
            continue;
        // Shows the original only while it is held; its own test holds it.
        if (button->objectName().isEmpty() || button->objectName() == "btnShowOrig")
            continue;
        if (button->isVisible() && button->isEnabled())
            names.push_back(button->objectName());
    }
    ExpectEachDoesSomething(names, [this](const QString& Name) -> std::function<bool()> {
        auto* button = FForm->findChild<QAbstractButton*>(Name);
        if (!button || !button->isEnabled())
            return {};
        return [this, button, Name, checkedBefore = button->isChecked()] {
            button->click();
            QApplication::processEvents();
            // A tool button whose tool is already chosen stays pressed, as its action does.
            const bool toolChosen = FForm->ToolButton(Name) && button->isChecked();
            return toolChosen || button->isChecked() != checkedBefore;
        };
    });
}

INSTANTIATE_TEST_SUITE_P(Steps, ToolsInStep, ::testing::Values(wsNoDocument, wsLoaded, wsRetouch, wsFinal),
                         StepName);

TEST_F(ToolsTest, ModifiersChooseTheToolAsTheTableSays)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsLoaded);
    ASSERT_EQ(FForm->Tool(), tcHand);
    struct TRow {
        std::vector<int> Keys;
        TToolCode Tool;
    };
    const TRow rows[] = {
        {{Qt::Key_Space}, tcHand},
        {{Qt::Key_Control, Qt::Key_Space}, tcZoomIn},
        {{Qt::Key_Alt, Qt::Key_Space}, tcZoomOut},
        {{Qt::Key_Space, Qt::Key_Alt}, tcZoomOut},
    };
    for (const TRow& row : rows) {
        for (int key : row.Keys)
            FForm->keyDownProcess(key);
        EXPECT_EQ(FForm->Tool(), row.Tool) << row.Keys.size();
        for (int key : row.Keys)
            FForm->keyUpProcess(key);
        EXPECT_EQ(FForm->Tool(), tcHand);
    }
    // The zoom button with Alt zooms out; releasing Alt zooms in again.
    FForm->Action("actZoom")->trigger();
    EXPECT_EQ(FForm->Tool(), tcZoomIn);
    FForm->keyDownProcess(Qt::Key_Alt);
    EXPECT_EQ(FForm->Tool(), tcZoomOut);
    FForm->keyUpProcess(Qt::Key_Alt);
    EXPECT_EQ(FForm->Tool(), tcZoomIn);
}

TEST_F(ToolsTest, ZoomToolClicksStepAboutThePointAndIgnoreTheMargin)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsLoaded);
    FForm->Action("actZoom")->trigger();
    const int32_t zoom = FForm->Zoom();
    // The grey margin left of the picture is outside the document.
    FForm->Image1MouseDown(Qt::LeftButton, QPoint(2, 2));
    FForm->Image1MouseUp(Qt::LeftButton, QPoint(2, 2));
    EXPECT_EQ(FForm->Zoom(), zoom);
    const QPoint centre(FForm->ViewOrigin().X + 100, FForm->ViewOrigin().Y + 100);
    FForm->Image1MouseDown(Qt::LeftButton, centre);
    FForm->Image1MouseUp(Qt::LeftButton, centre);
    EXPECT_EQ(FForm->Zoom(), NextZoomStep(zoom, true));
    EXPECT_FALSE(FForm->FTools->StrokeActive());
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), 1) << "a zoom is no step";
}

TEST_F(ToolsTest, HistoryListUndoesRedoesAndJumpsAndMarksTheDocumentModified)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsRetouch);
    const TKIVLayer& working = *FForm->FDocument->FWorking;
    const Byte original = working.FRed->GetPixel(5, 5);
    PaintStep(10, "one");
    PaintStep(20, "two");
    PaintStep(30, "three");
    ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), 4);
    FForm->FDocument->FModified = false;
    Find<QPushButton>(*FForm, "btnUndo")->click();
    EXPECT_EQ(working.FRed->GetPixel(5, 5), 20);
    EXPECT_TRUE(FForm->FDocument->FModified);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->currentRow(), 2);
    FForm->MoveInHistory(0, 0);
    EXPECT_EQ(working.FRed->GetPixel(5, 5), original);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->currentRow(), 0);
    FForm->MoveInHistory(0, 3);
    EXPECT_EQ(working.FRed->GetPixel(5, 5), 30);
    Find<QPushButton>(*FForm, "btnUndo")->click();
    Find<QPushButton>(*FForm, "btnRedo")->click();
    EXPECT_EQ(working.FRed->GetPixel(5, 5), 30);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(3)->text(), "three");
}

// The editors' undo and redo keys and the redo keys other programs use move through the history as the
// buttons do, and only where the buttons would: never past either end (where a key would only have
// marked the document as changed), never in the middle of a stroke.
TEST_F(ToolsTest, UndoAndRedoKeysMoveThroughTheHistoryAsTheButtonsDo)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsRetouch);
    ASSERT_TRUE(testsupport::Activate(FForm.get()));
    const TKIVLayer& working = *FForm->FDocument->FWorking;
    const Byte original = working.FRed->GetPixel(5, 5);
    PaintStep(10, "one");
    auto* history = Find<QListWidget>(*FForm, "lstHistory");
    for (const char* redo : {"Ctrl+Alt+Z", "Ctrl+Y", "Ctrl+Shift+Z"}) {
        SCOPED_TRACE(redo);
        FForm->FDocument->FModified = false;
        testsupport::Shortcut(FForm.get(), QKeySequence(redo));
        EXPECT_EQ(working.FRed->GetPixel(5, 5), 10);
        EXPECT_FALSE(FForm->FDocument->FModified) << "nothing to redo";
        testsupport::Shortcut(FForm.get(), QKeySequence("Ctrl+Z"));
        EXPECT_EQ(working.FRed->GetPixel(5, 5), original);
        EXPECT_EQ(history->currentRow(), 0);
        EXPECT_TRUE(FForm->FDocument->FModified);
        FForm->FDocument->FModified = false;
        testsupport::Shortcut(FForm.get(), QKeySequence("Ctrl+Z"));
        EXPECT_FALSE(FForm->FDocument->FModified) << "nothing to undo";
        testsupport::Shortcut(FForm.get(), QKeySequence(redo));
        EXPECT_EQ(working.FRed->GetPixel(5, 5), 10);
        EXPECT_EQ(history->currentRow(), 1);
    }
    // At the ends the buttons are greyed as the keys are; a click there moves nothing and changes nothing
    // to save.
    auto* undoButton = Find<QPushButton>(*FForm, "btnUndo");
    auto* redoButton = Find<QPushButton>(*FForm, "btnRedo");
    FForm->FDocument->FModified = false;
    EXPECT_FALSE(redoButton->isEnabled());
    testsupport::Click(redoButton, redoButton->rect().center());
    EXPECT_FALSE(FForm->FDocument->FModified) << "the redo button with nothing to redo";
    testsupport::Click(undoButton, undoButton->rect().center());
    EXPECT_EQ(history->currentRow(), 0);
    FForm->FDocument->FModified = false;
    EXPECT_FALSE(undoButton->isEnabled());
    testsupport::Click(undoButton, undoButton->rect().center());
    EXPECT_FALSE(FForm->FDocument->FModified) << "the undo button with nothing to undo";
    EXPECT_EQ(working.FRed->GetPixel(5, 5), original);
    testsupport::Click(redoButton, redoButton->rect().center());
    EXPECT_EQ(working.FRed->GetPixel(5, 5), 10);

    // Held in the middle of a brush stroke, the key is refused and the stroke records its own step.
    QToolButton* brush = Find<QToolButton>(*FForm, "btnBrush");
    testsupport::Click(brush, brush->rect().center());
    ASSERT_EQ(FForm->Tool(), tcBrush);
    const TCanvas* canvas = Find<TCanvas>(*FForm, "Image1");
    testsupport::Press(canvas, CanvasAt(100, 100));
    testsupport::Move(canvas, CanvasAt(120, 100));
    testsupport::Shortcut(FForm.get(), QKeySequence("Ctrl+Z"));
    testsupport::Move(canvas, CanvasAt(140, 100));
    testsupport::Release(canvas, CanvasAt(140, 100));
    ASSERT_EQ(history->count(), 3);
    EXPECT_EQ(history->currentRow(), 2);
    EXPECT_EQ(working.FRed->GetPixel(5, 5), 10);
    testsupport::Shortcut(FForm.get(), QKeySequence("Ctrl+Z"));
    EXPECT_EQ(history->currentRow(), 1);

    // While an eyebrow placement holds the history list, the keys are as dead as its buttons.
    FForm->findChild<QGroupBox*>("grpHistory")->setEnabled(false);
    testsupport::Shortcut(FForm.get(), QKeySequence("Ctrl+Z"));
    EXPECT_EQ(history->currentRow(), 1);
    FForm->findChild<QGroupBox*>("grpHistory")->setEnabled(true);
    testsupport::Shortcut(FForm.get(), QKeySequence("Ctrl+Z"));
    EXPECT_EQ(history->currentRow(), 0);
}

// An operator finds the keys in the menus and the tool tips, in both languages: every redo key beside
// Redo, and the select tool's Ctrl+S beside Save's Ctrl+Shift+S.
TEST_F(ToolsTest, MenusAndToolTipsNameTheKeys)
{
    Open();
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)})
        for (int32_t language : {0, 1}) {
            SCOPED_TRACE(language);
            ShowAt(size.width(), size.height());
            FForm->ApplyLanguage(language);
            const QMenu* edit = FForm->findChild<QMenu*>("mnuEdit");
            ASSERT_NE(edit, nullptr);
            EXPECT_TRUE(edit->actions().contains(FForm->Action("actUndo")));
            EXPECT_TRUE(edit->actions().contains(FForm->Action("actRedo")));
            EXPECT_EQ(FForm->Action("actUndo")->shortcut(), QKeySequence("Ctrl+Z"));
            const QString redo = FForm->Action("actRedo")->text();
            for (const char* keys : {"Ctrl+Alt+Z", "Ctrl+Y", "Ctrl+Shift+Z"})
                EXPECT_TRUE(redo.contains(keys)) << redo.toStdString();
            EXPECT_TRUE(FForm->findChild<QMenu*>("N2")->actions().contains(FForm->Action("actSelect")));
            EXPECT_TRUE(FForm->findChild<QMenu*>("File1")->actions().contains(FForm->Action("FileSaveAs1")));
            EXPECT_TRUE(Find<QToolButton>(*FForm, "btnSelect")->toolTip().contains("Ctrl+S"));
            EXPECT_TRUE(Find<QToolButton>(*FForm, "btnColorBrush")->toolTip().contains("Ctrl+R"));
            EXPECT_TRUE(FForm->Action("FileSaveAs1")->toolTip().contains("Ctrl+Shift+S"));
            if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty()) {
                const QString name =
                    QString("%1/main_keys_%2_%3").arg(folder).arg(size.width()).arg(language);
                FForm->grab().save(name + ".png");
                for (const char* shown : {"File1", "mnuEdit", "N2"}) {
                    QMenu* menu = FForm->findChild<QMenu*>(shown);
                    menu->popup(FForm->mapToGlobal(QPoint(20, 30)));
                    QApplication::processEvents();
                    menu->grab().save(QString("%1_%2.png").arg(name, shown));
                    menu->hide();
                }
            }
        }
}

TEST_F(ToolsTest, ResetAsksWhenModifiedAndKeepsTheWorkOnNo)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsRetouch);
    PaintStep(10, "one");
    FForm->FDocument->FModified = true;
    FAnswer = TMessageAnswer::No;
    FForm->findChild<QPushButton*>("Button1")->click();
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), 2) << "the work is kept";
    FAnswer = TMessageAnswer::Yes;
    FForm->findChild<QPushButton*>("Button1")->click();
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), 1) << "reloaded from the file";
    EXPECT_FALSE(FForm->FDocument->FModified);
    // Unchanged: no question.
    FForm->findChild<QPushButton*>("Button1")->click();
    EXPECT_EQ(FMessages.size(), 2u);
}

TEST_F(ToolsTest, ShowOriginalWhileHeld)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsRetouch);
    Find<QToolButton>(*FForm, "btnShowOrig")->setDown(true);
    emit Find<QToolButton>(*FForm, "btnShowOrig")->pressed();
    EXPECT_EQ(FForm->FDocument->View.FViewMode, 2);
    emit Find<QToolButton>(*FForm, "btnShowOrig")->released();
    EXPECT_EQ(FForm->FDocument->View.FViewMode, 1);
}

TEST_F(ToolsTest, AStrokeIsRefusedWhileAnotherStepIsPending)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsLoaded);
    TUndoStep edit(FForm->FDocument->History, lkWorking);
    FForm->Action("actZoom")->trigger();
    FForm->FTools->SetToolQuietly(tcBrush); // a stroke tool, whatever is built
    FForm->Image1MouseDown(Qt::LeftButton, QPoint(FForm->ViewOrigin().X + 10, FForm->ViewOrigin().Y + 10));
    EXPECT_FALSE(FForm->FTools->StrokeActive());
    edit.Cancel();
}

TEST_F(ToolsTest, SelectAllThenDeselectAreTwoStepsAndUndoRestoresTheFullSelection)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsLoaded);
    TKIVSelect& selection = *FForm->FDocument->GetSelection();
    FForm->Action("actSelectAll")->trigger();
    EXPECT_TRUE(selection.FActive);
    FForm->Action("actDeselect")->trigger();
    EXPECT_FALSE(selection.FActive);
    ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), 3);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(1)->text(), "Select All");
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(2)->text(), "Deselect");
    Find<QPushButton>(*FForm, "btnUndo")->click();
    EXPECT_TRUE(selection.FActive);
    // Reselect flips the active flag and records nothing; twice is where it started.
    FForm->Action("ActReselect")->trigger();
    EXPECT_FALSE(selection.FActive);
    FForm->Action("ActReselect")->trigger();
    EXPECT_TRUE(selection.FActive);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), 3);
}

TEST_F(ToolsTest, CommandsAreRefusedWhileAStepIsPending)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsLoaded);
    TUndoStep edit(FForm->FDocument->History, lkWorking);
    FForm->Action("actSelectAll")->trigger();
    EXPECT_FALSE(FForm->FDocument->GetSelection()->FActive);
    EXPECT_TRUE(FMessages.empty()) << "refused quietly, no error box";
    edit.Cancel();
    FForm->Action("actSelectAll")->trigger();
    EXPECT_TRUE(FForm->FDocument->GetSelection()->FActive);
}

TEST_F(ToolsTest, EyedropperTakesTheColourIntoTheSwatch)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsLoaded);
    FForm->Action("actEyeDrop")->trigger();
    ASSERT_EQ(FForm->Tool(), tcEyedropper);
    const TColor expected = FForm->FDocument->GetColorAt(100, 100);
    FForm->DoCommand(4, 100, 100);
    const QColor swatch = Find<QToolButton>(*FForm, "Shape1")->property("color").value<QColor>();
    EXPECT_EQ(swatch, QColor(GetRValue(expected), GetGValue(expected), GetBValue(expected)));
    // Outside the document nothing is picked.
    FForm->DoCommand(4, -5, 100);
    EXPECT_EQ(Find<QToolButton>(*FForm, "Shape1")->property("color").value<QColor>(), swatch);
    EXPECT_EQ(FForm->FTools->LastPoint().X, -5);
    EXPECT_TRUE(Find<QLineEdit>(*FForm, "Edit2")->text().startsWith("command time = "));
}

TEST_F(ToolsTest, AnEngineFailureMidStrokeEndsTheStrokeAndLeavesNoPendingStep)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsLoaded);
    // A current layer the history cannot record makes the engine throw at the press.
    FForm->FDocument->FCurrentKind = lkPreview;
    FForm->FTools->SetToolQuietly(tcBrush);
    const QPoint at(FForm->ViewOrigin().X + 40, FForm->ViewOrigin().Y + 40);
    FForm->Image1MouseDown(Qt::LeftButton, at);
    EXPECT_FALSE(FForm->FTools->StrokeActive());
    EXPECT_FALSE(FForm->FDocument->IsHistoryPending());
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(FMessages[0].contains("could not be finished")) << FMessages[0].toStdString();
    FForm->Image1MouseUp(Qt::LeftButton, at);
    // The document is still usable.
    FForm->FDocument->FCurrentKind = lkWorking;
    FForm->Action("actSelectAll")->trigger();
    EXPECT_TRUE(FForm->FDocument->GetSelection()->FActive);
}

namespace
{

using testsupport::ChangedArea;
using testsupport::WorkingBytes;

} // namespace

// Whatever tool is chosen, each slider row the brush options show carries its caption.
TEST_F(ToolsTest, EverySliderTheBrushOptionsShowHasItsCaption)
{
    ShowAt(1366, 768);
    Open();
    const std::pair<const char*, int> tools[] = {{"actBrush", 2}, {"actStamp", 1},    {"actHealBrush", 1},
                                                 {"actDodge", 1}, {"ActSatDesat", 1}, {"actColorBrush", 1},
                                                 {"ActBrush2", 1}};
    for (const auto& [action, step] : tools) {
        SCOPED_TRACE(action);
        FForm->SetStep(TWorkflowStep(step));
        FForm->Action(action)->trigger();
        QApplication::processEvents();
        int shown = 0;
        for (QSlider* slider : Find<QGroupBox>(*FForm, "grpBrushOption")->findChildren<QSlider*>()) {
            if (!slider->isVisible())
                continue;
            ++shown;
            const auto* label = slider->parentWidget()->findChild<QLabel*>();
            EXPECT_TRUE(label && label->isVisible() && !label->text().isEmpty())
                << slider->objectName().toStdString() << " shows without its caption";
        }
        EXPECT_GE(shown, 2) << "size and opacity";
    }
}

TEST_F(ToolsTest, AStrokeOfEachToolChangesOnlyWhereItWentAndUndoesToTheExactBytes)
{
    ShowAt(1366, 768);
    Open();
    struct TRow {
        const char* Action;
        int Step;
        int32_t Tool;
        const char* Caption;
    };
    const TRow rows[] = {
        {"actBrush", 2, 2, "Brush Tool"},      {"actColorBrush", 1, 20, "Color Brush Tool"},
        {"actDodge", 1, 24, "Dodge Tool"},     {"actBurn", 1, 25, "Burn Tool"},
        {"ActSatDesat", 1, 27, "Sponge Tool"}, {"ActBrush2", 1, 40, "Pencil"},
        {"actStamp", 1, 15, "Stamp Tool"},     {"actHealBrush", 1, 35, "Repair Brush"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Caption);
        FForm->SetStep(TWorkflowStep(row.Step));
        FForm->Action(row.Action)->trigger();
        ASSERT_EQ(FForm->Tool(), row.Tool);
        Find<QSlider>(*FForm, "trbBrushSize")->setValue(40);
        Find<QSlider>(*FForm, "trbBrushOpacity")->setValue(255);
        Find<QSlider>(*FForm, "trbStampBrushOpacity")->setValue(255);
        TMyFilter& doc = *FForm->FDocument;
        const auto canvas = [&](int32_t X, int32_t Y) {
            return QPoint(FForm->ViewOrigin().X + X * FForm->Zoom() / 100,
                          FForm->ViewOrigin().Y + Y * FForm->Zoom() / 100);
        };
        if (row.Tool == 15 || row.Tool == 35) {
            FForm->keyDownProcess(Qt::Key_Alt);
            FForm->Image1MouseDown(Qt::LeftButton, canvas(300, 400));
            FForm->Image1MouseUp(Qt::LeftButton, canvas(300, 400));
            FForm->keyUpProcess(Qt::Key_Alt);
            ASSERT_EQ(FForm->Tool(), row.Tool);
        }
        const std::vector<Byte> before = WorkingBytes(doc);
        const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();
        FForm->Image1MouseDown(Qt::LeftButton, canvas(100, 100));
        for (int x = 102; x <= 160; x += 2)
            FForm->Image1MouseMove(Qt::LeftButton, canvas(x, 100));
        FForm->Image1MouseUp(Qt::LeftButton, canvas(160, 100));
        EXPECT_FALSE(FForm->FTools->StrokeActive());
        EXPECT_FALSE(doc.IsHistoryPending());
        const std::vector<Byte> after = WorkingBytes(doc);
        ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines + 1);
        EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(lines)->text(), row.Caption);
        const TRect area = ChangedArea(before, after, doc.GetWidth(), doc.GetHeight());
        EXPECT_FALSE(area.IsEmpty());
        // Inside the stroke's line widened by the brush radius (and a pixel of rounding).
        EXPECT_GE(area.Left, 100 - 21);
        EXPECT_LE(area.Right, 160 + 22);
        EXPECT_GE(area.Top, 100 - 21);
        EXPECT_LE(area.Bottom, 100 + 22);
        Find<QPushButton>(*FForm, "btnUndo")->click();
        EXPECT_TRUE(WorkingBytes(doc) == before) << "undo restores the exact bytes";
        Find<QPushButton>(*FForm, "btnRedo")->click();
        EXPECT_TRUE(WorkingBytes(doc) == after) << "redo restores the stroke";
    }
}

// Window managers take Alt with the mouse for themselves, so the clone and heal tools also take their
// source from a Ctrl-click; a click the canvas receives carries its modifiers to the tool. Other
// modifier mixes paint as usual, and the tool tip says how to set the source.
TEST_F(ToolsTest, CloneAndHealTakeTheirSourceFromAltOrCtrlClicks)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsLoaded);
    const auto press = [&](Qt::KeyboardModifiers Modifiers, QPoint At) {
        QMouseEvent down(QEvent::MouseButtonPress, At, Find<TCanvas>(*FForm, "Image1")->mapToGlobal(At),
                         Qt::LeftButton, Qt::LeftButton, Modifiers);
        QApplication::sendEvent(Find<TCanvas>(*FForm, "Image1"), &down);
        QMouseEvent up(QEvent::MouseButtonRelease, At, Find<TCanvas>(*FForm, "Image1")->mapToGlobal(At),
                       Qt::LeftButton, Qt::NoButton, Modifiers);
        QApplication::sendEvent(Find<TCanvas>(*FForm, "Image1"), &up);
    };
    struct TRow {
        Qt::KeyboardModifiers Modifiers;
        bool Source;
    };
    const TRow rows[] = {{Qt::AltModifier, true},
                         {Qt::ControlModifier, true},
                         {Qt::ControlModifier | Qt::ShiftModifier, false},
                         {Qt::ShiftModifier, false}};
    for (const char* action : {"actStamp", "actHealBrush"}) {
        SCOPED_TRACE(action);
        const bool stamp = action == std::string("actStamp");
        const QToolButton* button = FForm->ToolButton(stamp ? "btnStamp" : "btnHealBrush");
        EXPECT_TRUE(button->toolTip().contains("Ctrl-click")) << button->toolTip().toStdString();
        for (const TRow& row : rows) {
            FForm->Action(action)->trigger();
            const TPoint& source = (stamp ? FForm->FStamp : FForm->FHeal).Source;
            FMessages.clear();
            const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();
            press(row.Modifiers, CanvasAt(210, 230));
            EXPECT_EQ(FForm->Tool(), stamp ? tcCloneStamp : tcHeal);
            EXPECT_FALSE(FForm->FTools->StrokeActive());
            if (row.Source) {
                EXPECT_EQ(source.X, 210);
                EXPECT_EQ(source.Y, 230);
                EXPECT_TRUE(FMessages.empty());
                EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines)
                    << "setting the source paints nothing";
            } else {
                EXPECT_EQ(source.X, TForm1::UnsetCoordinate);
                ASSERT_EQ(FMessages.size(), 1u) << "a painting click without a source says how to set it";
                EXPECT_TRUE(FMessages[0].contains("Ctrl-click"));
            }
        }
    }
}
