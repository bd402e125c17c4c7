// The program's windows on a real X screen, with and without a window manager (run by the suite on an
// Xvfb server of its own, see CMakeLists.txt): keys go where the X server's keyboard focus is, so a
// window that closes must hand the focus back for the next shortcut to work; windows keep their frame on
// the screen when restored, and come back where they were when shown again.
#include "mainwindow/dlgMain.h"

#include "editors/ColorPaintModel.h"
#include "editors/ExtractModel.h"
#include "editors/frame/EditorWindow.h"
#include "editors/frmImageWarp.h"

#include "support/widgets/main_window_fixture.h"
#include "support/widgets/ui_events.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <xcb/xcb.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{

bool OnXScreen()
{
    return QGuiApplication::platformName() == "xcb";
}

bool UnderWindowManager()
{
    return qgetenv("VISTREL_WINDOW_MANAGER") != "none" && !qgetenv("VISTREL_WINDOW_MANAGER").isEmpty();
}

xcb_connection_t* XConnection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The key code that gives Symbol without modifiers on the server's keyboard.
xcb_keycode_t KeyCodeOf(xcb_connection_t* Connection, xcb_keysym_t Symbol)
{
    const xcb_setup_t* setup = xcb_get_setup(Connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        Connection, xcb_get_keyboard_mapping(Connection, setup->min_keycode, uint8_t(count)), nullptr);
    xcb_keycode_t code = 0;
    if (mapping) {
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
        for (int i = 0; i < count && !code; ++i)
            if (symbols[i * mapping->keysyms_per_keycode] == Symbol)
                code = xcb_keycode_t(setup->min_keycode + i);
        free(mapping);
    }
    return code;
}

// The window X holds the keyboard focus on.
xcb_window_t XFocus()
{
    xcb_connection_t* connection = XConnection();
    xcb_get_input_focus_reply_t* focus =
        connection ? xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)
                   : nullptr;
    const xcb_window_t window = focus ? focus->focus : XCB_NONE;
    free(focus);
    return window;
}

// Window's own X window, or the frame a window manager put around it: the child of the root holding it.
xcb_window_t XTopOf(xcb_window_t Window)
{
    xcb_connection_t* connection = XConnection();
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, Window), nullptr);
        if (!tree)
            return Window;
        const bool top = tree->parent == tree->root;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (top)
            return Window;
        Window = parent;
    }
    return Window;
}

// Where the window and its frame lie on the screen, as the X server has them.
QRect XFrameGeometry(const QWidget& Window)
{
    xcb_connection_t* connection = XConnection();
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
        connection, xcb_get_geometry(connection, XTopOf(xcb_window_t(Window.winId()))), nullptr);
    if (!geometry)
        return {};
    const QRect frame(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                      geometry->height + 2 * geometry->border_width);
    free(geometry);
    return frame;
}

// X sends the keys to Window, or to a window inside its frame.
bool XFocusIn(const QWidget* Window)
{
    if (!Window)
        return false;
    const xcb_window_t focus = XFocus();
    return focus != XCB_NONE && focus > 1 && XTopOf(focus) == XTopOf(xcb_window_t(Window->winId()));
}

constexpr xcb_keysym_t KeyEscape = 0xff1b;
constexpr uint16_t Ctrl = XCB_MOD_MASK_CONTROL, Shift = XCB_MOD_MASK_SHIFT, Alt = XCB_MOD_MASK_1;

// Presses and releases a key through the X server to whichever window holds the keyboard focus, as a
// keyboard's key would go: when the focus is nowhere of the program's, the program never hears it.
void SendKey(xcb_keysym_t Symbol, uint16_t Modifiers = 0)
{
    xcb_connection_t* connection = XConnection();
    ASSERT_NE(connection, nullptr);
    const xcb_keycode_t code = KeyCodeOf(connection, Symbol);
    ASSERT_NE(code, 0) << "no key gives symbol " << Symbol;
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    ASSERT_NE(focus, nullptr);
    const xcb_window_t target = focus->focus;
    free(focus);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = code;
        event.time = XCB_CURRENT_TIME;
        event.root = root;
        event.event = target;
        event.child = XCB_NONE;
        event.same_screen = 1;
        event.state = Modifiers;
        xcb_send_event(connection, 1, XCB_SEND_EVENT_DEST_ITEM_FOCUS,
                       type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(connection);
}

// The dialog or message box up over the main window: a modal one, or a preview dialog, which holds its
// opener by hand rather than through the window system.
QWidget* ShownModal()
{
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(window) && window->isVisible())
            return window;
    return nullptr;
}

// A script of steps run from the event loop, whichever modal loop is running: a step acts once its
// condition holds, and the script fails when one waits too long. A modal window's loop runs inside the
// step that opened it, while the next steps go on.
class TScript
{
  public:
    struct TStep {
        std::string What;
        std::function<bool()> Ready;
        std::function<void()> Act;
    };
    void Add(std::string What, std::function<bool()> Ready, std::function<void()> Act = {})
    {
        FSteps.push_back({std::move(What), std::move(Ready), std::move(Act)});
    }
    // Runs the steps to their end; every step gets StepMs to become ready.
    void Run(int StepMs = 15000)
    {
        QEventLoop done;
        QTimer driver;
        driver.setInterval(15);
        QElapsedTimer waited;
        waited.start();
        size_t next = 0;
        bool failed = false;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (failed || next >= FSteps.size())
                return;
            TStep& step = FSteps[next];
            if (!step.Ready()) {
                if (waited.elapsed() > StepMs) {
                    failed = true;
                    const QWidget* up = ShownModal();
                    const QWidget* active = QApplication::activeWindow();
                    ADD_FAILURE() << "waited in vain: " << step.What
                                  << " (up: " << (up ? up->objectName().toStdString() : "nothing")
                                  << ", active: " << (active ? active->objectName().toStdString() : "nothing")
                                  << ")";
                    // Whatever is open is closed, so that every loop returns.
                    for (int i = 0; i < 20 && ShownModal(); ++i)
                        ShownModal()->hide();
                    done.quit();
                }
                return;
            }
            ++next;
            // VISTREL_SCRIPT_TRACE=1 lists the steps as they act, to see where a run stops.
            if (qEnvironmentVariableIsSet("VISTREL_SCRIPT_TRACE"))
                fprintf(stderr, "step: %s\n", step.What.c_str());
            waited.restart();
            // Out of the driver's own call: a timer does not fire again while its call runs, and a
            // modal window's loop would run inside it.
            if (step.Act)
                QTimer::singleShot(0, &done, step.Act);
            if (next >= FSteps.size())
                done.quit();
        });
        driver.start();
        done.exec();
        driver.stop();
    }

  private:
    std::vector<TStep> FSteps;
};

class XScreen : public testsupport::TMainWindowTest
{
  protected:
    void SetUp() override
    {
        if (!OnXScreen())
            GTEST_SKIP() << "runs on an X screen (the suite's XScreen tests start one)";
        TMainWindowTest::SetUp();
        // Every window opens for real, and a question about unsaved work is answered No.
        FModal.On<QDialog>([](QDialog& Dialog) { return Dialog.exec(); });
        FAnswer = TMessageAnswer::No;
    }
    // Active for the program, and holding the X server's keyboard focus.
    bool MainActive() const
    {
        return !ShownModal() && QApplication::activeWindow() == FForm.get() && XFocusIn(FForm.get());
    }
    static bool ModalActive()
    {
        return ShownModal() && QApplication::activeWindow() == ShownModal() && XFocusIn(ShownModal());
    }
    // The frame of Window, as the X server has it, lies in its screen's free area.
    static void ExpectOnScreen(const QWidget& Window, const std::string& What)
    {
        const QRect area = Window.screen()->availableGeometry();
        const QRect frame = XFrameGeometry(Window);
        EXPECT_TRUE(area.contains(frame))
            << What << ": frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
            << frame.height() << " on " << area.width() << "x" << area.height();
    }
    // Waits until the window manager has framed Window (at once without one).
    static void WaitForFrame(const QWidget& Window)
    {
        if (UnderWindowManager()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return XFrameGeometry(Window) != Window.geometry(); }, 3000))
                << "the window manager framed no window";
        }
        // The window system's last moves of a new window arrive in the next moments.
        QTest::qWait(150);
    }
    void ShowMainWindow()
    {
        FForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get(), 5000))
            << "the main window did not take the keys";
    }
    // Opens the window of Action from the main window and, once it is active and framed, runs Check on
    // it, which closes it; then waits for the main window to be active again. The window's picture is
    // saved where VISTREL_RENDER_DIR names a folder.
    void OpenAndCheck(const char* Action, const std::function<void(QWidget&)>& Check)
    {
        TScript script;
        script.Add(
            std::string("the main window before ") + Action, [&] { return MainActive(); },
            [&] { FForm->Action(Action)->trigger(); });
        script.Add(std::string(Action) + " shown", &ModalActive, [&] {
            QWidget& window = *ShownModal();
            WaitForFrame(window);
            if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty())
                window.grab().save(QString("%1/x_%2_%3_%4_%5.png")
                                       .arg(QString(folder), QString(Action))
                                       .arg(++FShowings)
                                       .arg(window.screen()->size().width())
                                       .arg(UnderWindowManager() ? "wm" : "bare"));
            Check(window);
        });
        script.Add(std::string("the main window after ") + Action, [&] { return MainActive(); });
        script.Run();
    }
    int FShowings = 0;
};

// A window reached from the main window: how it is opened, and closed as an operator would.
struct TReach {
    const char* Name;
    std::function<void(TForm1&)> Open;
    bool EscCloses = true;
};

TEST_F(XScreen, AfterEveryWindowClosesTheNextShortcutReachesTheMainWindow)
{
    // The first start asks about colour management while the main window is being built.
    FForm.reset();
    QSettings("Talvor", "Vistrel").clear();
    TScript start;
    start.Add("the first-start question", &ModalActive, [] { SendKey(KeyEscape); });
    start.Add("the main window after the question", [&] { return FForm && MainActive(); });
    QTimer::singleShot(0, [&] {
        FForm = std::make_unique<TForm1>();
        FForm->show();
    });
    start.Run();
    ASSERT_TRUE(MainActive());
    Open();
    FForm->SetStep(wsLoaded);

    const auto record = [this](QWidget*, TMessageKind, const QString& Text) {
        FMessages.push_back(Text);
        return TMessageAnswer::No;
    };
    const auto action = [](const char* Name) {
        return [Name](TForm1& Form) {
            EXPECT_TRUE(Form.Action(Name)->isEnabled()) << Name;
            Form.Action(Name)->trigger();
        };
    };
    const auto keys = [](xcb_keysym_t Symbol, uint16_t Modifiers) {
        return [=](TForm1&) { SendKey(Symbol, Modifiers); };
    };
    std::vector<TReach> reach = {
        {"Open", keys('o', Ctrl)},
        {"Save As", keys('s', Ctrl | Shift)},
        {"extraction editor", keys('x', Ctrl | Alt), false},
        {"warp editor", action("actImageWarp"), false},
        {"colour painting editor", action("ActColorPainting"), false},
        {"Color Balance", action("actAdjustColor")},
        {"Hue/Saturation", action("actHueSat")},
        {"Unsharp Mask", action("actUnsharp")},
        {"Properties", action("mnuProperties")},
        {"colour settings", action("ColorSettings1")},
        {"Export Programs", action("smExportPrograms")},
        {"Import Backgrounds", action("smImportBg")},
        {"Manage Clothing", action("smManageJacket")},
        {"About", action("About1")},
        {"a message box",
         [record](TForm1& Form) {
             SetMessageBoxFunction({});
             ShowMessage(&Form, TMessageKind::Information, "A message");
             SetMessageBoxFunction(record);
         }},
    };
    // A seeded order, so that each window follows others than in the table.
    std::shuffle(reach.begin(), reach.end(), std::mt19937(61));
    // The batch window closes the document first, so it comes last.
    reach.push_back({"batch window", action("smBatchProcessing")});
    TScript walk;
    for (const TReach& window : reach) {
        const std::string name = window.Name;
        walk.Add(
            "the main window before " + name, [&] { return MainActive(); },
            [&, window] { window.Open(*FForm); });
        walk.Add(name + " active", &ModalActive, [escape = window.EscCloses] {
            if (escape) {
                SendKey(KeyEscape);
                return;
            }
            auto* cancel = ShownModal()->findChild<QPushButton*>("RzBitBtn2");
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        // The next shortcut: Ctrl+O's file dialog opens and goes again with Esc.
        walk.Add(
            "the main window after " + name, [&] { return MainActive(); }, [] { SendKey('o', Ctrl); });
        walk.Add(
            "Ctrl+O after " + name, [] { return ModalActive() && qobject_cast<QFileDialog*>(ShownModal()); },
            [] { SendKey(KeyEscape); });
    }
    walk.Add("the main window at the end", [&] { return MainActive(); });
    walk.Run();
    for (const QString& message : FMessages)
        ADD_FAILURE() << "a message on the way: " << message.toStdString();
}

TEST_F(XScreen, ADialogShownAgainComesBackWhereItWasInsideTheScreen)
{
    ShowMainWindow();
    Open();
    FForm->SetStep(wsLoaded);
    for (const char* name : {"actAdjustColor", "actHueSat", "smBatchProcessing", "mnuProperties"}) {
        std::vector<QRect> frames;
        for (int showing = 0; showing < 2; ++showing)
            OpenAndCheck(name, [&](QWidget& Window) {
                frames.push_back(XFrameGeometry(Window));
                ExpectOnScreen(Window, name);
                SendKey(KeyEscape);
            });
        ASSERT_EQ(frames.size(), 2u) << name;
        EXPECT_EQ(frames[1], frames[0]) << name;
    }
}

TEST_F(XScreen, RestoredWindowsKeepTheirFrameOnTheScreen)
{
    ShowMainWindow();
    Open();
    FForm->SetStep(wsLoaded);
    // The title bar's restore button, as the window manager hears it.
    const auto restore = [](QWidget& Window) {
        WaitForFrame(Window);
        Window.setWindowState(Qt::WindowNoState);
        QTest::qWait(UnderWindowManager() ? 900 : 100);
    };
    restore(*FForm);
    ExpectOnScreen(*FForm, "main window");
    FForm->setWindowState(Qt::WindowMaximized);
    for (const char* name : {"ActExtract", "actImageWarp"})
        OpenAndCheck(name, [&](QWidget& Editor) {
            restore(Editor);
            ExpectOnScreen(Editor, name);
            for (const char* button : {"RzBitBtn1", "RzBitBtn2"}) {
                const auto* ok = Editor.findChild<QPushButton*>(button);
                ASSERT_NE(ok, nullptr);
                EXPECT_TRUE(Editor.screen()->availableGeometry().contains(
                    QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())))
                    << name << " " << button;
            }
            QTest::mouseClick(Editor.findChild<QPushButton*>("RzBitBtn2"), Qt::LeftButton);
        });
}

TEST_F(XScreen, TheImportWindowsLieInsideTheScreenWithTheirLayersAndClose)
{
    ShowMainWindow();
    for (const char* name : {"smImportBg", "smImportJacket"})
        OpenAndCheck(name, [&](QWidget& Window) {
            ExpectOnScreen(Window, name);
            const QRect inside = Window.rect();
            for (const char* part : {"RzPageControl", "ListViewThumb", "BtnExit", "BtnSave", "Panel1"}) {
                const auto* widget = Window.findChild<QWidget*>(part);
                ASSERT_NE(widget, nullptr) << part;
                EXPECT_TRUE(widget->isVisible()) << name << " " << part;
                EXPECT_TRUE(inside.contains(QRect(widget->mapTo(&Window, QPoint(0, 0)), widget->size())))
                    << name << " " << part;
                EXPECT_GE(widget->width(), widget->minimumSizeHint().width()) << name << " " << part;
            }
            SendKey(KeyEscape);
        });
}

// A right press on an editor's canvas opens the brush popup, and Esc from the keyboard closes only the
// popup, with no question; the next Esc is the editor's again and closes it, nothing done.
TEST_F(XScreen, EscInAnEditorsBrushPopupClosesOnlyThePopup)
{
    ShowMainWindow();
    Open();
    FForm->SetStep(wsLoaded);
    const std::pair<const char*, int32_t> editors[] = {
        {"actImageWarp", wtPush}, {"ActColorPainting", ptLipSelect}, {"ActExtract", etMaskSelect}};
    for (const auto& row : editors) {
        const char* action = row.first;
        const int32_t tool = row.second;
        const std::string name = action;
        TEditorWindow* editor = nullptr;
        TScript script;
        script.Add(
            "the main window before " + name, [&] { return MainActive(); },
            [&] { FForm->Action(action)->trigger(); });
        script.Add(name + " active", &ModalActive, [&] {
            editor = qobject_cast<TEditorWindow*>(ShownModal());
            ASSERT_NE(editor, nullptr);
            WaitForFrame(*editor);
            QToolButton* button = editor->Tools().Button(tool);
            ASSERT_NE(button, nullptr);
            testsupport::Click(button, button->rect().center());
            testsupport::RightPress(editor->Image1, editor->Image1->rect().center());
        });
        script.Add(
            "the brush popup of " + name, [] { return QApplication::activePopupWidget() != nullptr; },
            [] { SendKey(KeyEscape); });
        script.Add(
            "the popup closed over " + name, [] { return QApplication::activePopupWidget() == nullptr; },
            [&] {
                EXPECT_TRUE(editor->isVisible()) << name;
                EXPECT_TRUE(FMessages.empty()) << name;
                if (editor->isVisible())
                    SendKey(KeyEscape);
            });
        script.Add("the main window after " + name, [&] { return MainActive(); });
        script.Run();
        EXPECT_TRUE(FMessages.empty()) << name;
    }
}

} // namespace
