// One-click commands of the main window: automatic levels, colour and balance as one undo step each,
// and the quarter and half turns of the whole document.
#pragma once

#include "image/common.h"

#include <functional>

class QAction;
class QWidget;
class TMyFilter;

class TOneClickCommands
{
  public:
    // What the commands reach of their window.
    struct THost {
        // Parents the messages and carries the connections.
        QWidget* Window = nullptr;
        std::function<TMyFilter*()> Document;
        std::function<QAction*(const char* Name)> Action;
        // True (and says why) when a stroke or another command's step is still open.
        std::function<bool()> RefuseWhileBusy;
        std::function<void(bool UpdateRectOnly)> Render;
        // The document turned: the window fits its outline, size and view to it; Failed after a turn
        // that threw, with whatever turned shown as it is.
        std::function<void()> Turned, TurnFailed;
    };

    enum class TRotation { None = 0, CounterClockwise = 1, Clockwise = 2, HalfTurn = 3 };

    // Wires the commands' actions.
    explicit TOneClickCommands(THost Host);

    void actAutoLevelExecute();
    void actAutoColorExecute();
    void actAutoBalanceExecute();
    void ActRotateCCWExecute() { RunRotation(TRotation::CounterClockwise); }
    void ActRotateCWExecute() { RunRotation(TRotation::Clockwise); }
    void ActRotate180Execute() { RunRotation(TRotation::HalfTurn); }
    // Turns the document the way FRotateTag says, then forgets it; nothing when it says none.
    void actRotateExecute();
    TRotation FRotateTag = TRotation::None;

  private:
    void RunAutoCorrection(const TCaptionPair& StepCaption, const std::function<void(TMyFilter&)>& Correct);
    void RunRotation(TRotation Direction);

    THost FHost;
};
