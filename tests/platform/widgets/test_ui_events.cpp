// The test helper that drives windows: its events reach the widget a real press would reach, in the order
// the window system sends them, and its keys fire the window's shortcuts.
#include "support/widgets/ui_events.h"

#include <QAction>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Writes down the mouse events it gets: "press L 10,10 ctrl".
class TRecorder : public QWidget
{
  public:
    TRecorder(QWidget* Parent, const char* Name) : QWidget(Parent) { setObjectName(Name); }
    std::vector<std::string> Seen;

  protected:
    void mousePressEvent(QMouseEvent* Event) override { Note("press", Event); }
    void mouseMoveEvent(QMouseEvent* Event) override { Note("move", Event); }
    void mouseReleaseEvent(QMouseEvent* Event) override { Note("release", Event); }
    void mouseDoubleClickEvent(QMouseEvent* Event) override { Note("double", Event); }

  private:
    void Note(const char* What, QMouseEvent* Event)
    {
        QString line = What;
        line += Event->buttons() & Qt::LeftButton ? " L" : "";
        line += Event->buttons() & Qt::RightButton ? " R" : "";
        const QPoint p = Event->position().toPoint();
        line += QString(" %1,%2").arg(p.x()).arg(p.y());
        line += Event->modifiers() & Qt::ControlModifier ? " ctrl" : "";
        line += Event->modifiers() & Qt::ShiftModifier ? " shift" : "";
        line += Event->modifiers() & Qt::AltModifier ? " alt" : "";
        Seen.push_back(line.toStdString());
    }
};

// A 300 x 200 base with an overlay over its corner and a widget over its middle that lets the mouse
// through, as a canvas with a frame and a brush circle over it.
struct TWindow {
    TWindow()
    {
        Window.resize(300, 200);
        Base.setGeometry(0, 0, 300, 200);
        Overlay.setGeometry(0, 0, 50, 50);
        Circle.setGeometry(100, 50, 100, 100);
        Circle.setAttribute(Qt::WA_TransparentForMouseEvents);
        Base.setMouseTracking(true);
        Undo.setShortcut(QKeySequence("Ctrl+Alt+Z"));
        Window.addAction(&Undo);
        QObject::connect(&Undo, &QAction::triggered, [this] { ++Undone; });
        Edit.setGeometry(200, 0, 100, 20);
        testsupport::Activate(&Window);
    }
    QWidget Window;
    TRecorder Base{&Window, "Base"};
    TRecorder Overlay{&Base, "Overlay"};
    TRecorder Circle{&Base, "Circle"};
    QLineEdit Edit{&Window};
    QAction Undo{&Window};
    int Undone = 0;
};

using Lines = std::vector<std::string>;

TEST(UiEvents, PressesReachTheWidgetUnderThePointAndTheMouseStaysWithIt)
{
    TWindow w;
    using namespace testsupport;
    EXPECT_EQ(WidgetAt(&w.Base, {10, 10}), &w.Overlay);
    EXPECT_EQ(WidgetAt(&w.Base, {150, 100}), &w.Base);
    // A press away from the mouse's last place comes after a move there (the overlay does not track).
    // Pressing on the overlay reaches it in its own coordinates; the circle lets the press through.
    Click(&w.Base, {10, 12}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(w.Overlay.Seen, (Lines{"press L 10,12 shift", "release 10,12 shift"}));
    EXPECT_TRUE(w.Base.Seen.empty());
    // A drag from the base over the overlay stays with the base, the button held, Ctrl with it.
    Drag(&w.Base, {{150, 100}, {60, 60}, {20, 20}}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(w.Base.Seen, (Lines{"move 150,100 ctrl", "press L 150,100 ctrl", "move L 60,60 ctrl",
                                  "move L 20,20 ctrl", "release 20,20 ctrl"}));
    w.Base.Seen.clear();
    RightPress(&w.Base, {150, 100}, Qt::AltModifier);
    EXPECT_EQ(w.Base.Seen, (Lines{"move 150,100 alt", "press R 150,100 alt", "release 150,100 alt"}));
}

TEST(UiEvents, ADoubleClickArrivesAsTheWindowSystemSendsIt)
{
    TWindow w;
    testsupport::Move(&w.Base, {120, 80});
    w.Base.Seen.clear();
    testsupport::DoubleClick(&w.Base, {120, 80});
    // The second press is the double-click, never a press of its own.
    EXPECT_EQ(w.Base.Seen, (Lines{"press L 120,80", "release 120,80", "double L 120,80", "release 120,80"}));
    // Two separate clicks are two presses.
    w.Base.Seen.clear();
    testsupport::Click(&w.Base, {120, 80});
    testsupport::Click(&w.Base, {120, 80});
    EXPECT_EQ(w.Base.Seen, (Lines{"press L 120,80", "release 120,80", "press L 120,80", "release 120,80"}));
}

TEST(UiEvents, KeysReachTheFocusWidgetAndShortcutsFire)
{
    TWindow w;
    using namespace testsupport;
    Shortcut(&w.Window, QKeySequence("Ctrl+Z"));
    EXPECT_EQ(w.Undone, 0);
    Shortcut(&w.Window, QKeySequence("Ctrl+Alt+Z"));
    EXPECT_EQ(w.Undone, 1);
    Key(&w.Window, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(w.Undone, 2);
    w.Edit.setFocus();
    Key(&w.Window, Qt::Key_A);
    Key(&w.Window, Qt::Key_B);
    EXPECT_EQ(w.Edit.text(), "ab");
}

} // namespace
