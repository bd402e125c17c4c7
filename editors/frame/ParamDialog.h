// What every parameter dialog shares: slider and edit pairs that keep each other in range, a changed flag
// the opener's preview polls, the OK, Cancel and Reset row with the preview dropped on Cancel, and colour
// picking from the opener's canvas while the dialog stays open.
#pragma once

#include "image/common.h"
#include "platform/widgets/CaptionTable.h"

#include <QDialog>
#include <QPoint>

#include <deque>
#include <functional>

class QEventLoop;
class QGridLayout;
class QLabel;
class QPushButton;
class QSlider;
class TNumEdit;

// The row of buttons a dialog closes with; Reset only when asked for.
struct TDialogButtons {
    QPushButton* Ok = nullptr;
    QPushButton* Cancel = nullptr;
    QPushButton* Reset = nullptr;
};

// What OK does before it closes the dialog: take the controls into the result fields first (a value
// typed but not yet committed counts), or close on the values the fields already hold.
enum class TOkRule { StoreFirst, AcceptOnly };

// A slider with its numeric edit: the edit shows the position divided by Scale; a typed value outside
// [EditMin, EditMax] is clamped and the edit shows the value that was taken.
struct TSliderPair {
    QSlider* Slider = nullptr;
    TNumEdit* Edit = nullptr;
    QLabel* Label = nullptr;
    int Row = 0; // the row of the dialog's grid
    double Scale = 1;
    double EditMin = 0, EditMax = 0;
    // Fixed decimals of the edit's text; negative: as few as the value needs.
    int Decimals = -1;
    // Position := Round(value * Scale) unless this gives another rule (the popup's percent + 1).
    std::function<int(double)> ToPosition;
    std::function<double(int)> ToValue;
};

class TParamDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit TParamDialog(QWidget* Parent = nullptr);

    // The result fields hold values that the opener has not previewed yet.
    bool FChanged = false;

    // Adds a labelled row; the slider's changes and the edit's commits run Store.
    TSliderPair& AddSliderPair(const char* LabelName, const char* SliderName, const char* EditName, int Min,
                               int Max, int Position, double Scale, double EditMin, double EditMax);
    // The same pair placed at Row of Grid, for dialogs that group their pairs.
    TSliderPair& AddSliderPairIn(QGridLayout* Grid, int Row, const char* LabelName, const char* SliderName,
                                 const char* EditName, int Min, int Max, int Position, double Scale,
                                 double EditMin, double EditMax);
    std::deque<TSliderPair>& Pairs() { return FPairs; }
    // OK (the default button, closing by Rule), Cancel and, when ResetName is given, Reset on the left,
    // in a row below everything the dialog holds so far; the caller connects Reset and gives the buttons
    // their captions in its caption table.
    TDialogButtons AddButtons(TOkRule Rule, const char* OkName = "btnOK",
                              const char* CancelName = "btnCancel", const char* ResetName = nullptr);
    // The edit's text back onto its slider, clamped; an empty text changes nothing.
    void CommitEdit(TSliderPair& Pair);
    // Puts Position on the pair's slider and its value in the edit without storing.
    void SetPairPosition(TSliderPair& Pair, int Position);

    // Copies the controls into the result fields and sets FChanged.
    virtual void Store();

    // The opener's preview: run (at most once per event-loop turn) whenever the values changed.
    std::function<void()> OnPreview;
    // Opens the dialog as every modal dialog of the program opens (RunModalDialog) and waits for it; OK
    // runs Apply, anything else Restore, and the preview hook is dropped in both cases. While it shows,
    // the opener is held by hand rather than by the window system, so that a picking press on the
    // opener's canvas still comes through; the rest of the opener's input waits.
    int RunModal(const std::function<void()>& Apply, const std::function<void()>& Restore);
    // Under RunModal, the wait that holds the opener by hand; otherwise QDialog's.
    int exec() override;

    // Colour picking while RunModal waits: a left press on Canvas hands the canvas point to OnPick; the
    // press does not reach the canvas's own tools.
    void StartPicking(QWidget* Canvas, std::function<void(QPoint)> OnPick);
    void StopPicking();
    bool IsPicking() const { return FPickCanvas != nullptr; }

    // True while a dialog under RunModal holds Window's input back: a key filter of Window's own, which
    // the application may ask before the dialog's, leaves the keys alone then.
    static bool HoldsInputOf(const QWidget& Window);

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    // Under RunModal, input aimed at the opener waits (picks aside) while the dialog shows, however the
    // modal runner shows it.
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    QLayout* PairsLayout() const;

  private:
    static void ShowPairValue(TSliderPair& Pair);
    // The window RunModal holds, or null.
    QWidget* Opener() const;
    // Object is a part of the opener, or something that runs its work: an action or a shortcut of it.
    bool BelongsToOpener(const QObject* Object) const;
    void SchedulePreview();
    // A deque, so that the pair a caller holds stays where it is when more are added.
    std::deque<TSliderPair> FPairs;
    QWidget* FPickCanvas = nullptr;
    std::function<void(QPoint)> FOnPick;
    bool FPreviewQueued = false;
    bool FHoldsOpener = false;
    // The hold is on: the application's input passes the dialog's filter.
    bool FHolding = false;
    QEventLoop* FLoop = nullptr;
};
