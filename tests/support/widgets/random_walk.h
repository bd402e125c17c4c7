// A seeded random walk of real events over a window: presses, drags, double-clicks, right presses,
// wheel turns, keys and shortcuts at random places of its visible widgets, every message box and every
// other modal dialog answered at random. A walk lasts a few seconds in the suite; VISTREL_WALK_SECONDS
// and VISTREL_WALK_SEED make a longer one, or replay one seed, by hand.
#pragma once

#include "platform/widgets/WindowKit.h"
#include "support/widgets/ui_events.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace testsupport
{

inline int32_t WalkMilliseconds(int32_t Default)
{
    const char* seconds = std::getenv("VISTREL_WALK_SECONDS");
    return seconds ? std::max(1, std::atoi(seconds)) * 1000 : Default;
}

// The seeds to walk: VISTREL_WALK_SEED alone when set, else the given rows (seeds that once failed).
inline std::vector<uint32_t> WalkSeeds(std::vector<uint32_t> Rows)
{
    if (const char* seed = std::getenv("VISTREL_WALK_SEED"))
        return {uint32_t(std::strtoul(seed, nullptr, 10))};
    return Rows;
}

class TRandomWalk
{
  public:
    explicit TRandomWalk(uint32_t Seed) : FRandom(Seed)
    {
        SetMessageBoxFunction([this](QWidget*, TMessageKind, const QString&) {
            ++FMessages;
            const TMessageAnswer answers[] = {TMessageAnswer::Ok, TMessageAnswer::Yes, TMessageAnswer::No,
                                              TMessageAnswer::Cancel};
            return answers[Pick(4)];
        });
    }
    ~TRandomWalk() { SetMessageBoxFunction({}); }
    TRandomWalk(const TRandomWalk&) = delete;
    TRandomWalk& operator=(const TRandomWalk&) = delete;

    // The answer to a modal dialog nobody walks: accepted or cancelled at random, unseen.
    int AnswerUnseen() { return Pick(2) ? QDialog::Accepted : QDialog::Rejected; }

    // Walks Window for Milliseconds or until it closes; Excluded widgets (an OK button) take nothing.
    // Returns the number of events sent.
    int32_t Walk(QWidget& Window, int32_t Milliseconds, const std::vector<QWidget*>& Excluded = {})
    {
        Activate(&Window);
        // A menu or a window's own modal loop that a press opened waits for a user: a watchdog closes
        // whatever popup or other modal window is up, from inside that loop.
        QTimer watchdog;
        watchdog.setInterval(150);
        QObject::connect(&watchdog, &QTimer::timeout, [&Window] {
            CloseOpenPopup();
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != &Window && modal->isVisible()) {
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        watchdog.start();
        QElapsedTimer clock;
        clock.start();
        int32_t events = 0;
        while (clock.elapsed() < Milliseconds && Window.isVisible()) {
            std::vector<QWidget*> targets{&Window};
            for (QWidget* w : Window.findChildren<QWidget*>())
                if (w->isVisible() && w->isEnabled() && w->width() > 2 && w->height() > 2 &&
                    w->window() == &Window &&
                    std::find(Excluded.begin(), Excluded.end(), w) == Excluded.end())
                    targets.push_back(w);
            QWidget* target = targets[Pick(targets.size())];
            const auto point = [&] {
                return QPoint(int(Pick(size_t(target->width()))), int(Pick(size_t(target->height()))));
            };
            const Qt::KeyboardModifiers modifiers[] = {
                Qt::NoModifier,      Qt::NoModifier,  Qt::ShiftModifier,
                Qt::ControlModifier, Qt::AltModifier, Qt::ControlModifier | Qt::AltModifier};
            const Qt::KeyboardModifiers mods = modifiers[Pick(6)];
            const QPoint at = point();
            // An excluded widget under the point would take the event.
            if (IsExcluded(WidgetAt(target, at), Excluded))
                continue;
            try {
                Send(Window, *target, at, mods, point);
            } catch (const std::invalid_argument&) {
                // The widget went away under the walk (a cursor circle hidden by the press itself): a
                // button still held is let go on the window.
                if (Window.isVisible())
                    QTest::mouseRelease(Window.windowHandle(), Qt::LeftButton);
            }
            ++events;
            QApplication::processEvents();
        }
        // A list's drop-down or a menu the last press opened would take the caller's next click to close
        // itself: a scanner window's Cancel pressed after a walk was lost that way, and the window stayed.
        // A menu's open submenus too, each a popup of its own.
        for (int32_t nested = 0; nested < 8; ++nested)
            if (!CloseOpenPopup())
                break;
        return events;
    }
    int32_t Messages() const { return FMessages; }

  private:
    // Closes the drop-down or menu that is open, if any; false when none was or it would not close.
    static bool CloseOpenPopup()
    {
        QWidget* popup = QApplication::activePopupWidget();
        return popup && popup->close();
    }
    template <class TPointPicker>
    void Send(QWidget& Window, QWidget& Target, QPoint At, Qt::KeyboardModifiers Mods, TPointPicker& Point)
    {
        QWidget* target = &Target;
        const QPoint at = At;
        const Qt::KeyboardModifiers mods = Mods;
        const auto point = [&] { return Point(); };
        switch (Pick(8)) {
        case 0:
        case 1:
            Click(target, at, Qt::LeftButton, mods);
            break;
        case 2: {
            const QPoint b = point(), c = point();
            Press(target, at, Qt::LeftButton, mods);
            Move(target, b, mods);
            Move(target, c, mods);
            Release(target, c, Qt::LeftButton, mods);
            break;
        }
        case 3:
            DoubleClick(target, at, Qt::LeftButton, mods);
            break;
        case 4:
            RightPress(target, at, mods);
            break;
        case 5: {
            QWheelEvent wheel(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(),
                              QPoint(0, Pick(2) ? 120 : -120), Qt::NoButton, mods, Qt::NoScrollPhase, false);
            QApplication::sendEvent(WidgetAt(target, at) ? WidgetAt(target, at) : target, &wheel);
            break;
        }
        default: {
            const Qt::Key keys[] = {Qt::Key_B,           Qt::Key_E,         Qt::Key_H,
                                    Qt::Key_Z,           Qt::Key_V,         Qt::Key_C,
                                    Qt::Key_X,           Qt::Key_M,         Qt::Key_W,
                                    Qt::Key_S,           Qt::Key_L,         Qt::Key_P,
                                    Qt::Key_G,           Qt::Key_1,         Qt::Key_5,
                                    Qt::Key_BracketLeft, Qt::Key_Space,     Qt::Key_BracketRight,
                                    Qt::Key_Delete,      Qt::Key_Backspace, Qt::Key_Tab,
                                    Qt::Key_Left,        Qt::Key_Up,        Qt::Key_Plus,
                                    Qt::Key_Minus,       Qt::Key_Escape,    Qt::Key_Y,
                                    Qt::Key_A,           Qt::Key_O,         Qt::Key_D,
                                    Qt::Key_R,           Qt::Key_U,         Qt::Key_I,
                                    Qt::Key_Return,      Qt::Key_Equal,     Qt::Key_Right,
                                    Qt::Key_Down,        Qt::Key_PageUp,    Qt::Key_Home,
                                    Qt::Key_F1};
            Key(&Window, keys[Pick(std::size(keys))], mods);
            break;
        }
        }
    }
    size_t Pick(size_t Count) { return Count ? size_t(FRandom() % Count) : 0; }
    static bool IsExcluded(const QWidget* W, const std::vector<QWidget*>& Excluded)
    {
        for (; W; W = W->parentWidget())
            if (std::find(Excluded.begin(), Excluded.end(), W) != Excluded.end())
                return true;
        return false;
    }

    std::mt19937 FRandom;
    int32_t FMessages = 0;
};

} // namespace testsupport
