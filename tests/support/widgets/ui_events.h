// Driving a shown window in a test as an operator does, with QTest events sent through the window system
// rather than to a widget: Qt itself then picks the widget under the point (an overlay over the canvas gets
// the press, a widget transparent for the mouse lets it through), the widget pressed keeps the mouse until
// the release, a second press in time turns into a double-click, a popup takes a press outside it and keys
// try the shortcuts before they reach the focus widget, as the real thing would.
//
//   Activate(Window)                    shows Window, makes it the active window and waits for it; keys
//                                       and shortcuts reach only the active window, so call it first
//   WindowPoint(Widget, P)              P (Widget's coordinates) in its top-level window's coordinates
//   WidgetAt(Widget, P)                 the deepest visible widget under P (Widget's coordinates): the
//                                       one a press there reaches
//   ViewPoint(View, P)                  the canvas point (the view's canvas widget's coordinates) that
//                                       shows picture pixel P, the middle of it when zoomed in
//   Press(Widget, P, Button, Mods)      P in Widget's coordinates; Button is left unless given
//   Move(Widget, P, Mods)               the buttons still held are those pressed and not released
//   Release(Widget, P, Button, Mods)
//   Click(Widget, P, Button, Mods)      press and release
//   RightPress(Widget, P, Mods)         a right button press and release
//   Drag(Widget, {P0, .., Pn}, Button, Mods)   press at P0, move through the rest, release at Pn
//   DoubleClick(Widget, P, Button, Mods)       press, release, press (arriving as a double-click),
//                                              release, as the window system delivers one
//   Key(Widget, Key, Mods)              press and release of Key with the modifier keys held, delivered
//                                       to the focus widget of Widget's window
//   KeyDown(Widget, Key, Mods) / KeyUp(Widget, Key, Mods)
//   Type(Widget, "12.5")                each character's key pressed and released, as Key does
//   Retype(Edit, "12.5")                a click into Edit, Ctrl+A, the text typed over, Enter
//   Shortcut(Widget, "Ctrl+Alt+Z")      the key sequence typed into Widget's window; a QShortcut or a
//                                       QAction's shortcut of the active window fires
//   Wheel(Widget, P, Angle, Mods, Pixels)  the mouse moved to P, then the wheel turned by Angle (eighths
//                                       of a degree: 120 a notch, up or right positive) with Pixels as a
//                                       touchpad gives them; the window hands it to the widget under P,
//                                       and on up its parents while none takes it
//
// As on a real screen, a press away from where the mouse last was comes after a move to the point (the
// buttons held at that time). Every call processes the posted events before it returns. A press must be
// released in the same test: QTest keeps the held buttons between calls.
#pragma once

#include "platform/widgets/ZoomView.h"

#include <QApplication>
#include <QKeySequence>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace testsupport
{

namespace detail
{

inline QWindow& WindowOf(const QWidget* Widget)
{
    if (!Widget)
        throw std::invalid_argument("no widget to send the event to");
    QWindow* window = Widget->window()->windowHandle();
    if (!window || !Widget->isVisible())
        throw std::invalid_argument("widget " + Widget->objectName().toStdString() + " is not shown");
    return *window;
}

inline void Mouse(QTest::MouseAction Action, const QWidget* Widget, QPoint At, Qt::MouseButton Button,
                  Qt::KeyboardModifiers Modifiers)
{
    QWindow& window = WindowOf(Widget);
    QTest::mouseEvent(Action, &window, Button, Modifiers, window.mapFromGlobal(Widget->mapToGlobal(At)));
    QApplication::processEvents();
}

} // namespace detail

inline bool Activate(QWidget* Window)
{
    QWidget* top = Window->window();
    if (!top->isVisible())
        top->show();
    top->activateWindow();
    const bool active = QTest::qWaitForWindowActive(top, 2000);
    QApplication::processEvents();
    return active;
}

inline QPoint WindowPoint(const QWidget* Widget, QPoint At)
{
    return Widget->mapTo(Widget->window(), At);
}

inline QWidget* WidgetAt(const QWidget* Widget, QPoint At)
{
    QWidget* top = Widget->window();
    const QPoint p = WindowPoint(Widget, At);
    QWidget* child = top->childAt(p);
    return child ? child : top;
}

inline QPoint ViewPoint(const TZoomView& View, TPoint P)
{
    const QPoint corner = View.CanvasPoint(P);
    const QPoint next = View.CanvasPoint({P.X + 1, P.Y + 1});
    return corner + (next - corner) / 2;
}

inline void Press(const QWidget* Widget, QPoint At, Qt::MouseButton Button = Qt::LeftButton,
                  Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    detail::Mouse(QTest::MousePress, Widget, At, Button, Modifiers);
}

inline void Move(const QWidget* Widget, QPoint At, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    detail::Mouse(QTest::MouseMove, Widget, At, Qt::NoButton, Modifiers);
}

inline void Release(const QWidget* Widget, QPoint At, Qt::MouseButton Button = Qt::LeftButton,
                    Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    detail::Mouse(QTest::MouseRelease, Widget, At, Button, Modifiers);
}

inline void Click(const QWidget* Widget, QPoint At, Qt::MouseButton Button = Qt::LeftButton,
                  Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    detail::Mouse(QTest::MouseClick, Widget, At, Button, Modifiers);
}

inline void RightPress(const QWidget* Widget, QPoint At, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    Click(Widget, At, Qt::RightButton, Modifiers);
}

inline void Drag(const QWidget* Widget, std::initializer_list<QPoint> Path,
                 Qt::MouseButton Button = Qt::LeftButton, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    if (Path.size() == 0)
        return;
    Press(Widget, *Path.begin(), Button, Modifiers);
    for (auto it = Path.begin() + 1; it != Path.end(); ++it)
        Move(Widget, *it, Modifiers);
    Release(Widget, *(Path.end() - 1), Button, Modifiers);
}

inline void DoubleClick(const QWidget* Widget, QPoint At, Qt::MouseButton Button = Qt::LeftButton,
                        Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    // Two clicks at one time stamp: the window system makes the second press the double-click.
    detail::Mouse(QTest::MouseDClick, Widget, At, Button, Modifiers);
}

inline void Key(const QWidget* Widget, Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    QTest::keyClick(&detail::WindowOf(Widget), Key, Modifiers);
    QApplication::processEvents();
}

inline void KeyDown(const QWidget* Widget, Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    QTest::keyPress(&detail::WindowOf(Widget), Key, Modifiers);
    QApplication::processEvents();
}

inline void KeyUp(const QWidget* Widget, Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    QTest::keyRelease(&detail::WindowOf(Widget), Key, Modifiers);
    QApplication::processEvents();
}

inline void Type(const QWidget* Widget, const QString& Text)
{
    for (const QChar c : Text)
        QTest::keyClick(&detail::WindowOf(Widget), c.toLatin1());
    QApplication::processEvents();
}

inline void Retype(const QWidget* Edit, const QString& Text)
{
    Click(Edit, Edit->rect().center());
    Key(Edit, Qt::Key_A, Qt::ControlModifier);
    Type(Edit, Text);
    Key(Edit, Qt::Key_Return);
}

inline void Wheel(const QWidget* Widget, QPoint At, QPoint Angle,
                  Qt::KeyboardModifiers Modifiers = Qt::NoModifier, QPoint Pixels = {})
{
    Move(Widget, At, Modifiers);
    QWindow& window = detail::WindowOf(Widget);
    const QPointF global = Widget->mapToGlobal(QPointF(At));
    QWheelEvent wheel(window.mapFromGlobal(global), global, Pixels, Angle, QGuiApplication::mouseButtons(),
                      Modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&window, &wheel);
    QApplication::processEvents();
}

inline void Shortcut(const QWidget* Widget, const QKeySequence& Keys)
{
    QTest::keySequence(&detail::WindowOf(Widget), Keys);
    QApplication::processEvents();
}

} // namespace testsupport
