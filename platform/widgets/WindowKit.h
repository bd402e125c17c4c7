// What every window of the program shares: controls made by name, the slider row, the number edit,
// the adapters through which the model reports into widgets, the message-box seam, the busy cursor
// and window, and the guard that every command of a window runs under.
#pragma once

#include "image/AdditionalUI.h"
#include "image/common.h"

#include <QAction>
#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

class QDialog;
class QLabel;
class QPushButton;
class QSlider;

// ---- Controls -----------------------------------------------------------------------------------

// Gives Widget the name the rest of the program and the tests find it by.
template <class T> T* Named(T* Widget, const char* Name)
{
    Widget->setObjectName(Name);
    return Widget;
}

QSlider* MakeSlider(QWidget* Parent, const char* Name, int Min, int Max, int Value);
// The position a press at X (slider pixels) stands for: the ends of the groove are 7 pixels in from the
// left and 11 from the right.
int ClickToPosition(const QSlider* Slider, int X);
// A left press on Slider puts it at the pressed point (rather than paging), and a drag goes on from there.
void JumpOnClick(QSlider* Slider);

// A hint with the keys that run the same command, so that an operator finds them: "Select Tool (Ctrl+S)".
QString WithShortcut(const QString& Hint, const QKeySequence& Keys);
// A menu line names only the first of its action's shortcuts: this names them all after the caption
// (again after each change of the caption).
void ShowEveryShortcut(QAction& Action);

// A one-line edit holding a number; its exit handler runs on editingFinished.
class TNumEdit : public QLineEdit
{
    Q_OBJECT
  public:
    explicit TNumEdit(QWidget* Parent = nullptr);
    // The finite number typed; none for text that is not one (nor for "nan" and "inf").
    std::optional<double> Number() const;
    // The number typed, 0 when there is none.
    double Value() const;
    // Rounded, held to the 32-bit range.
    int IntValue() const;
    // Rounded into Min..Max; Otherwise when the text is no number.
    int IntValueIn(int Min, int Max, int Otherwise) const;
    void SetValue(double Value);
    // From now on only numbers can be typed: digits and one decimal point (a minus sign only when Min is
    // below 0), at most Decimals decimals (any number when negative), nothing past the far end of
    // Min..Max. A number short of the near end is let through, for the commit to hold to the range.
    void AcceptNumbers(double Min, double Max, int Decimals);
};

// An action that knows whether anything runs when it is triggered: a window keeps an action without a
// handler disabled, so no enabled command does nothing.
class TAction : public QAction
{
    Q_OBJECT
  public:
    using QAction::QAction;
    // Menus and tool buttons that show the action listen to its trigger as well; they are not handlers.
    bool IsHandled() const;
};

// A labelled slider with its edit, as one row of a group; Label may be null.
QWidget* SliderRow(QWidget* Parent, QLabel* Label, QSlider* Slider, TNumEdit* Edit);

// The folder file dialogs start in when nothing better is known: the user's Pictures folder, else home.
QString DefaultDialogFolder();

// ---- Reporting into widgets ---------------------------------------------------------------------

// A full bar reads as work still going on: a moment after the work filled it, the bar empties again.
class TProgressBarTarget : public IProgressBar
{
  public:
    explicit TProgressBarTarget(QProgressBar* Bar);
    void SetTotalParts(int32_t Total) override;
    int32_t TotalParts() const override;
    void SetPartsComplete(int32_t Parts) override;
    int32_t PartsComplete() const override;

  private:
    QProgressBar* FBar;
    int32_t FTotal = 0;
    // The count the engine reported and the value last put on the bar: the bar moves only when the
    // change would show, since the loops step once per row and each move costs more than the row.
    int32_t FParts = 0;
    int32_t FShown = 0;
};

class TMemoLog : public ILogLines
{
  public:
    explicit TMemoLog(QPlainTextEdit* Memo) : FMemo(Memo) {}
    void AddLine(const std::string& Line) override;

  private:
    QPlainTextEdit* FMemo;
};

class TEditText : public ITextTarget
{
  public:
    explicit TEditText(QLineEdit* Edit) : FEdit(Edit) {}
    void SetText(const std::string& Text) override;

  private:
    QLineEdit* FEdit;
};

// A combo box as the preset lists see it.
class TComboItems : public IComboItems
{
  public:
    explicit TComboItems(QComboBox* Box) : FBox(Box) {}
    int32_t Count() const override { return FBox->count(); }
    void Delete(int32_t Index) override { FBox->removeItem(Index); }
    void Clear() override { FBox->clear(); }
    void Add(const std::string& Text) override { FBox->addItem(QString::fromStdString(Text)); }

  private:
    QComboBox* FBox;
};

// ---- Message boxes ------------------------------------------------------------------------------

// Every message box of the program goes through ShowMessage, which tests replace to answer them.
enum class TMessageAnswer { Yes, No, Cancel, Ok };
enum class TMessageKind { Information, Warning, Error, Confirmation, YesNoCancel };
using TMessageBoxFunction =
    std::function<TMessageAnswer(QWidget* Parent, TMessageKind Kind, const QString& Text)>;
void SetMessageBoxFunction(TMessageBoxFunction Function);
TMessageAnswer ShowMessage(QWidget* Parent, TMessageKind Kind, const QString& Text);
// The program's name in the title bar of its message boxes. It is kept here rather than as the
// application's display name, which the window system would append to every window's own title.
void SetProgramTitle(const QString& Title);
QString ProgramTitle();

// ---- Modal dialogs ------------------------------------------------------------------------------

// Every modal dialog of the program opens through RunModalDialog, which returns its result; tests
// replace the runner to answer the dialogs instead of waiting on them. Modal dialogs and message boxes
// offer no minimise button, and one minimised all the same comes back at once. When the dialog closes,
// the window it came from is made active again: without a window manager nothing else gives the
// keyboard back, and the operator's next shortcut would go nowhere.
int RunModalDialog(QDialog& Dialog);
void SetModalDialogRunner(std::function<int(QDialog&)> Runner);

// The file and colour choosers, run as every other modal dialog (RunModalDialog); each returns what
// was chosen, or an empty name, list or invalid colour when the operator cancels.
QString AskOpenFileName(QWidget* Parent, const QString& Caption, const QString& Folder,
                        const QString& Filter);
QStringList AskOpenFileNames(QWidget* Parent, const QString& Caption, const QString& Folder,
                             const QString& Filter);
// Filter names the filter shown first and receives the one chosen; existing files are not asked
// about here, the caller asks.
QString AskSaveFileName(QWidget* Parent, const QString& Caption, const QString& Start, const QString& Filters,
                        QString* Filter);
QString AskFolder(QWidget* Parent, const QString& Caption, const QString& Start);
QColor AskColor(QWidget* Parent, const QColor& Initial, const QString& Caption = {});

// Makes Window's top-level window the active one, so that keys reach it (nothing for a hidden or
// minimised window).
void ActivateWindowOf(QWidget* Window);

// ---- Windows on the screen ----------------------------------------------------------------------

// Wanted, held to the free area of Window's screen less room for a window manager's frame, for a
// window that asks for a size of its own before it has ever been shown.
QSize SizeOnScreen(const QWidget& Window, QSize Wanted);

// Keeps every window of the program on its screen, frame included, whatever a window manager does:
// a window that leaves the maximised or minimised state, or shows, with its frame past the screen's
// free area is moved and, if need be, shrunk into it; and a dialog shown again comes back at the place
// and size it had when it was hidden, rather than where the window system puts it anew. Installed
// once for the whole program; later calls do nothing.
void KeepWindowsOnScreen();

// The parts of a dialog that asks for one name: a label and the name's edit, OK (the default) and
// Cancel below them, right-aligned; Cancel rejects, the caller connects OK (and the edit's Return) and
// sets the captions.
struct TNameDialogParts {
    QLabel* Label = nullptr;
    QLineEdit* Edit = nullptr;
    QPushButton* Ok = nullptr;
    QPushButton* Cancel = nullptr;
};
struct TNameDialogNames {
    const char* Label = "Label1";
    const char* Edit = "EditName";
    const char* Ok = "BtnOk";
    const char* Cancel = "BtnCancel";
};
enum class TLabelPlace { Beside, Above };
TNameDialogParts BuildNameDialog(QDialog& Dialog, TLabelPlace Place = TLabelPlace::Beside,
                                 const TNameDialogNames& Names = {});

// ---- Busy state ---------------------------------------------------------------------------------

// The busy cursor for as long as it lives, whatever way the work ends; nests.
class TBusyCursor
{
  public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The busy cursor and a window that takes no input for as long as it lives; the window is given
// back the state it had, so that busy windows nest.
class TBusyWindow
{
  public:
    explicit TBusyWindow(QWidget* Window);
    ~TBusyWindow();
    TBusyWindow(const TBusyWindow&) = delete;
    TBusyWindow& operator=(const TBusyWindow&) = delete;

  private:
    TBusyCursor FCursor;
    QWidget* FWindow;
    bool FWasEnabled;
};

// ---- The command guard --------------------------------------------------------------------------

struct TCommandOptions {
    bool BusyCursor = true;     // off for the small steps of a mouse drag or a timer
    bool DisableWindow = false; // the window takes no input while the command runs
    // Puts the window and its document back after a failure, before the message is shown.
    std::function<void()> Restore;
};

// Runs one command of a window: the busy cursor (and a disabled window when asked) while it runs,
// and any exception caught, the progress bar finished, Restore run and the failure shown in an error
// message box that names the command; no exception leaves. The program's own errors are shown as
// they read; a lack of memory and unexpected errors say which command they stopped. True when Work
// ran to its end.
// What the operator is told when Command fails with Error: the program's own errors as they read,
// anything else with the command's name, since its own text rarely tells the operator what stopped.
QString FailureText(const QString& Command, const std::exception_ptr& Error);

bool RunCommand(QWidget* Window, const QString& Command, const std::function<void()>& Work,
                const TCommandOptions& Options = {});
// A window's handler as most run: with the busy cursor, or Quiet without it (a drag's or a timer's step).
bool RunCommand(QWidget* Window, const QString& Command, const std::function<void()>& Work, bool Quiet);

// Throws std::bad_alloc unless there is room to build a large window. The widgets' library cannot
// unwind a failed allocation inside its own constructors: the half-made control stays registered with
// its parent after its memory is freed, and the window's teardown then ends the program. So a window
// is refused whole, before its first control, when memory is short; a command calling this fails with
// its usual message and nothing changed.
void RequireRoomForWindow();

// Calls a connected command's work with the signal's arguments when it takes them. A function template
// of its own, so that the branches not taken are never instantiated (clang instantiates them when they
// sit in a lambda within the connecting lambda).
template <typename TWindow, typename TWork, typename... TArgs>
void InvokeCommandWork(TWindow* Window, const TWork& Work, const TArgs&... Args)
{
    if constexpr (std::is_member_function_pointer_v<TWork>) {
        if constexpr (std::is_invocable_v<TWork, TWindow*, const TArgs&...>)
            std::invoke(Work, Window, Args...);
        else
            std::invoke(Work, Window);
    } else if constexpr (std::is_invocable_v<const TWork&, const TArgs&...>) {
        Work(Args...);
    } else {
        Work();
    }
}

// Connects Signal of Sender to Work as the command Command of Window, so that it runs under RunCommand.
// Work is a function of the window's class or a callable; it takes the signal's arguments or none.
template <typename TSender, typename TSignal, typename TWindow, typename TWork>
QMetaObject::Connection ConnectCommand(TSender* Sender, TSignal Signal, TWindow* Window, const char* Command,
                                       TWork Work, const TCommandOptions& Options = {})
{
    return QObject::connect(Sender, Signal, Window, [=](auto... Args) {
        RunCommand(
            Window, QString::fromUtf8(Command), [&] { InvokeCommandWork(Window, Work, Args...); }, Options);
    });
}

// The options of a command that runs at every small step of a drag, a slider or a timer.
inline const TCommandOptions QuietCommand{.BusyCursor = false, .DisableWindow = false, .Restore = {}};
