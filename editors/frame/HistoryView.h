// The history list a window shows, the main window's and every editor's alike: the base line and a line
// per step of the recorder it follows, the applied state's line current, refilled whenever the
// recorder's list changes.
#pragma once

#include "engine/UndoRecorder.h"

#include <QString>

#include <functional>
#include <string>

class QListWidget;

class THistoryView
{
  public:
    explicit THistoryView(QListWidget& List) : FList(List) {}
    ~THistoryView();
    THistoryView(const THistoryView&) = delete;
    THistoryView& operator=(const THistoryView&) = delete;

    // Follows Recorder from now on (none: the list stays empty) and fills the list. A window follows
    // nothing before the recorder it followed goes.
    void Follow(TUndoRecorder* Recorder);
    void Fill();

    // A step's caption as the list shows it (as recorded when not given).
    std::function<QString(const std::string& Caption)> CaptionOf;
    // Told after each fill from a recorder, for the window's controls that follow the list.
    std::function<void()> OnFilled;

  private:
    QListWidget& FList;
    TUndoRecorder* FRecorder = nullptr;
};
