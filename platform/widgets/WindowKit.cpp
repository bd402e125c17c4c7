// The window kit: controls, reporting adapters, the message-box seam, busy state and the command guard.
#include "platform/widgets/WindowKit.h"

#include "platform/SystemMemory.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <new>

namespace
{

// Numbers only, within reach of a range: what more typing could not bring into it is refused as it
// is typed.
class TNumberValidator : public QValidator
{
  public:
    TNumberValidator(double Min, double Max, int Decimals, QObject* Parent)
        : QValidator(Parent), FMin(Min), FMax(Max),
          FShape(QString("^%1\\d*(\\.\\d%2)?$")
                     .arg(Min < 0 ? "-?" : "")
                     .arg(Decimals < 0 ? QString("*") : QString("{0,%1}").arg(Decimals)))
    {
    }
    State validate(QString& Input, int&) const override
    {
        const QString text = Input.trimmed();
        if (!FShape.match(text).hasMatch())
            return Invalid;
        bool number = false;
        const double value = text.toDouble(&number);
        // Digits added to a number only move it away from 0.
        if (number && ((value > FMax && value > 0) || (value < FMin && value < 0)))
            return Invalid;
        return Acceptable;
    }

  private:
    double FMin, FMax;
    QRegularExpression FShape;
};

std::function<int(QDialog&)>& ModalDialogRunner()
{
    static std::function<int(QDialog&)> runner;
    return runner;
}

TMessageBoxFunction& MessageBoxFunction()
{
    static TMessageBoxFunction function;
    return function;
}

QString& ProgramTitleStore()
{
    static QString title;
    return title;
}

// Some window managers offer a minimise button on every window, whatever it asks for, and take the
// opener down with a minimised dialog; without a task bar nothing brings either back. A modal window
// that was minimised comes back at once.
class TStaysUp : public QObject
{
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::WindowStateChange) {
            auto* window = static_cast<QWidget*>(Watched);
            if (window->isMinimized())
                QTimer::singleShot(0, window, [window] {
                    if (window->isVisible() && window->isMinimized())
                        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
                });
        }
        return false;
    }
};

void HoldAsModal(QWidget& Window)
{
    static QPointer<TStaysUp> keeper;
    if (!keeper)
        keeper = new TStaysUp(QCoreApplication::instance());
    Window.installEventFilter(keeper);
    Window.setWindowFlag(Qt::WindowMinimizeButtonHint, false);
}

// Room in a title bar beside the title for the window manager's icon and buttons.
constexpr int TitleBarFurniture = 150;

// A short message ("Finished") would make the box too narrow for the program's name in its title bar.
void WideEnoughForTitle(QMessageBox& Box)
{
    auto* grid = qobject_cast<QGridLayout*>(Box.layout());
    if (!grid)
        return;
    QFont font = Box.font();
    font.setBold(true);
    const int width = QFontMetrics(font).horizontalAdvance(Box.windowTitle()) + TitleBarFurniture;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

TMessageAnswer AskWithMessageBox(QWidget* Parent, TMessageKind Kind, const QString& Text)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (Kind) {
    case TMessageKind::Information:
        break;
    case TMessageKind::Warning:
        icon = QMessageBox::Warning;
        break;
    case TMessageKind::Error:
        icon = QMessageBox::Critical;
        break;
    case TMessageKind::Confirmation:
        icon = QMessageBox::Question;
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case TMessageKind::YesNoCancel:
        icon = QMessageBox::Question;
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    }
    QMessageBox box(icon, ProgramTitle(), Text, buttons, Parent);
    HoldAsModal(box);
    WideEnoughForTitle(box);
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes:
        return TMessageAnswer::Yes;
    case QMessageBox::No:
        return TMessageAnswer::No;
    case QMessageBox::Ok:
        return TMessageAnswer::Ok;
    default:
        // Closed without a button: a box that only tells was read, a question was not answered yes.
        return Kind == TMessageKind::Confirmation  ? TMessageAnswer::No
               : Kind == TMessageKind::YesNoCancel ? TMessageAnswer::Cancel
                                                   : TMessageAnswer::Ok;
    }
}

// Gives the keyboard back, when a modal window closes, to the window it came from: its parent's window
// when that shows, else the window that was active when it opened.
class TFocusReturn
{
  public:
    explicit TFocusReturn(QWidget* Parent)
        : FWindow(Parent && Parent->window()->isVisible() ? Parent->window() : QApplication::activeWindow())
    {
    }
    // A modal window still up (one opened on the way out, or one a box was not parented to) keeps them.
    // Runs while a failure may be unwinding, so it must not throw: out of memory, the keyboard stays
    // where it is, which loses nothing.
    ~TFocusReturn()
    {
        try {
            ActivateWindowOf(QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                               : FWindow.data());
        } catch (...) {
        }
    }
    TFocusReturn(const TFocusReturn&) = delete;
    TFocusReturn& operator=(const TFocusReturn&) = delete;

  private:
    QPointer<QWidget> FWindow;
};

QStringList RunFileDialog(QWidget* Parent, const QString& Caption, const QString& Start,
                          const QString& Filters, QFileDialog::FileMode Mode, QString* Filter)
{
    QFileDialog dialog(Parent, Caption, Start, Filters);
    dialog.setFileMode(Mode);
    if (Mode == QFileDialog::AnyFile) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (Mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    if (Filter && !Filter->isEmpty())
        dialog.selectNameFilter(*Filter);
    if (RunModalDialog(dialog) != QDialog::Accepted)
        return {};
    if (Filter)
        *Filter = dialog.selectedNameFilter();
    return dialog.selectedFiles();
}

} // namespace

QString FailureText(const QString& Command, const std::exception_ptr& Error)
{
    try {
        std::rethrow_exception(Error);
    } catch (const EVistrelError& error) {
        return QString::fromUtf8(error.what());
    } catch (const std::bad_alloc&) {
        return QString("There is not enough memory to finish \"%1\". Close other programs or work on a "
                       "smaller picture, then try again.")
            .arg(Command);
    } catch (const std::exception& error) {
        return QString("\"%1\" could not finish: %2").arg(Command, QString::fromUtf8(error.what()));
    } catch (...) {
        return QString("\"%1\" could not finish because of an unexpected error.").arg(Command);
    }
}

void RequireRoomForWindow()
{
    // An editor's controls take a few megabytes; the rest is room for their first paint.
    constexpr int64_t WindowBytes = int64_t(16) << 20;
    if (!MemoryFits(WindowBytes))
        throw std::bad_alloc();
}

// ---- Controls -----------------------------------------------------------------------------------

QSlider* MakeSlider(QWidget* Parent, const char* Name, int Min, int Max, int Value)
{
    auto* slider = Named(new QSlider(Qt::Horizontal, Parent), Name);
    slider->setRange(Min, Max);
    slider->setValue(Value);
    return slider;
}

int ClickToPosition(const QSlider* Slider, int X)
{
    const int span = std::max(Slider->width() - 18, 1);
    const int position =
        Slider->minimum() + Round(double(Slider->maximum() - Slider->minimum()) * (X - 7) / span);
    return std::clamp(position, Slider->minimum(), Slider->maximum());
}

namespace
{

class TJumpOnClick : public QObject
{
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        auto* slider = static_cast<QSlider*>(Watched);
        if (Event->type() == QEvent::MouseButtonRelease && FHeld) {
            // The press kept from the slider ends here, released as a drag of the handle would be.
            FHeld = false;
            slider->setSliderDown(false);
            return true;
        }
        if (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::MouseButtonDblClick) {
            auto* press = static_cast<QMouseEvent*>(Event);
            if (press->button() == Qt::LeftButton && slider->orientation() == Qt::Horizontal) {
                slider->setValue(ClickToPosition(slider, press->position().toPoint().x()));
                // Where the style's handle does not sit under the pressed point after the jump, the
                // slider would page on towards it as well: it gets the press only to start a drag.
                QStyleOptionSlider option;
                option.initFrom(slider);
                option.orientation = slider->orientation();
                option.minimum = slider->minimum();
                option.maximum = slider->maximum();
                option.sliderPosition = slider->sliderPosition();
                option.sliderValue = slider->value();
                option.subControls = QStyle::SC_SliderHandle;
                const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                                     QStyle::SC_SliderHandle, slider);
                if (handle.contains(press->position().toPoint()))
                    return false;
                // What listens for the handle's press and release (a dialog that stores its value when
                // a drag ends) hears them all the same.
                FHeld = true;
                slider->setSliderDown(true);
                return true;
            }
        }
        return false;
    }

  private:
    bool FHeld = false;
};

} // namespace

void JumpOnClick(QSlider* Slider)
{
    Slider->installEventFilter(new TJumpOnClick(Slider));
}

QString WithShortcut(const QString& Hint, const QKeySequence& Keys)
{
    const QString keys = QString(" (%1)").arg(Keys.toString(QKeySequence::NativeText));
    // A hint that names its keys already is left as it is.
    if (Keys.isEmpty() || Hint.endsWith(keys))
        return Hint;
    return Hint.trimmed() + keys;
}

void ShowEveryShortcut(QAction& Action)
{
    QStringList keys;
    for (const QKeySequence& shortcut : Action.shortcuts())
        keys.push_back(shortcut.toString(QKeySequence::NativeText));
    // A tab in the caption puts what follows it where the menu shows the keys.
    const QString caption = Action.text().section('\t', 0, 0);
    Action.setText(keys.size() > 1 ? caption + '\t' + keys.join(", ") : caption);
}

TNumEdit::TNumEdit(QWidget* Parent) : QLineEdit(Parent)
{
    setMaximumWidth(64);
}

std::optional<double> TNumEdit::Number() const
{
    bool ok = false;
    const double value = text().trimmed().toDouble(&ok);
    // "nan" and "inf" read as numbers, and no control has a use for them.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double TNumEdit::Value() const
{
    return Number().value_or(0.0);
}

int TNumEdit::IntValue() const
{
    // Rounding a number beyond 32 bits into an int is undefined.
    return Round(std::clamp(Value(), double(INT32_MIN), double(INT32_MAX)));
}

int TNumEdit::IntValueIn(int Min, int Max, int Otherwise) const
{
    const std::optional<double> number = Number();
    if (!number)
        return Otherwise;
    return Round(std::clamp(*number, double(Min), double(Max)));
}

void TNumEdit::SetValue(double Value)
{
    setText(QString::number(Value, 'g', 10));
}

void TNumEdit::AcceptNumbers(double Min, double Max, int Decimals)
{
    delete validator();
    setValidator(new TNumberValidator(Min, Max, Decimals, this));
}

bool TAction::IsHandled() const
{
    int shown = 0;
    for (QObject* object : associatedObjects())
        if (qobject_cast<QMenu*>(object))
            ++shown;
        else if (auto* button = qobject_cast<QToolButton*>(object); button && button->defaultAction() == this)
            ++shown;
    return receivers(SIGNAL(triggered(bool))) > shown;
}

QWidget* SliderRow(QWidget* Parent, QLabel* Label, QSlider* Slider, TNumEdit* Edit)
{
    auto* row = new QWidget(Parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (Label)
        layout->addWidget(Label);
    layout->addWidget(Slider, 1);
    layout->addWidget(Edit);
    return row;
}

QString DefaultDialogFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
}

// ---- Reporting into widgets ---------------------------------------------------------------------

TProgressBarTarget::TProgressBarTarget(QProgressBar* Bar) : FBar(Bar)
{
    // The bar keeps one idle timer however many targets it serves in turn.
    if (Bar->findChild<QTimer*>("ProgressIdle", Qt::FindDirectChildrenOnly))
        return;
    auto* idle = new QTimer(Bar);
    idle->setObjectName("ProgressIdle");
    idle->setSingleShot(true);
    idle->setInterval(600);
    QObject::connect(Bar, &QProgressBar::valueChanged, idle, [Bar, idle](int Value) {
        if (Value > Bar->minimum() && Value >= Bar->maximum())
            idle->start();
    });
    QObject::connect(idle, &QTimer::timeout, Bar, [Bar] {
        if (Bar->value() >= Bar->maximum())
            Bar->setValue(Bar->minimum());
    });
}

void TProgressBarTarget::SetTotalParts(int32_t Total)
{
    FTotal = Total;
    FBar->setMaximum(std::max(Total, 1));
}
int32_t TProgressBarTarget::TotalParts() const
{
    return FTotal;
}
void TProgressBarTarget::SetPartsComplete(int32_t Parts)
{
    const int32_t top = FBar->maximum();
    FParts = std::clamp(Parts, 0, top);
    // A move from outside is taken as what the bar shows.
    FShown = FBar->value();
    // A bar is at most a few hundred pixels long: finer moves than 1/500 of it are not seen.
    const int32_t grain = std::max(top / 500, 1);
    if (FParts == 0 || FParts == top || std::abs(FParts - FBar->value()) >= grain) {
        FBar->setValue(FParts);
        FShown = FBar->value();
    }
}
int32_t TProgressBarTarget::PartsComplete() const
{
    // Someone else moved the bar: its value is the count from then on.
    return FBar->value() != FShown ? FBar->value() : FParts;
}

void TMemoLog::AddLine(const std::string& Line)
{
    FMemo->appendPlainText(QString::fromStdString(Line));
}

void TEditText::SetText(const std::string& Text)
{
    FEdit->setText(QString::fromStdString(Text));
}

// ---- Message boxes ------------------------------------------------------------------------------

void SetMessageBoxFunction(TMessageBoxFunction Function)
{
    MessageBoxFunction() = std::move(Function);
}

TMessageAnswer ShowMessage(QWidget* Parent, TMessageKind Kind, const QString& Text)
{
    if (MessageBoxFunction())
        return MessageBoxFunction()(Parent, Kind, Text);
    const TFocusReturn back(Parent);
    return AskWithMessageBox(Parent, Kind, Text);
}

// ---- Modal dialogs ------------------------------------------------------------------------------

void SetProgramTitle(const QString& Title)
{
    ProgramTitleStore() = Title;
}

QString ProgramTitle()
{
    return ProgramTitleStore().isEmpty() ? QGuiApplication::applicationName() : ProgramTitleStore();
}

int RunModalDialog(QDialog& Dialog)
{
    HoldAsModal(Dialog);
    KeepWindowsOnScreen();
    const TFocusReturn back(Dialog.parentWidget());
    if (ModalDialogRunner())
        return ModalDialogRunner()(Dialog);
    return Dialog.exec();
}

QString AskOpenFileName(QWidget* Parent, const QString& Caption, const QString& Folder, const QString& Filter)
{
    return RunFileDialog(Parent, Caption, Folder, Filter, QFileDialog::ExistingFile, nullptr).value(0);
}

QStringList AskOpenFileNames(QWidget* Parent, const QString& Caption, const QString& Folder,
                             const QString& Filter)
{
    return RunFileDialog(Parent, Caption, Folder, Filter, QFileDialog::ExistingFiles, nullptr);
}

QString AskSaveFileName(QWidget* Parent, const QString& Caption, const QString& Start, const QString& Filters,
                        QString* Filter)
{
    return RunFileDialog(Parent, Caption, Start, Filters, QFileDialog::AnyFile, Filter).value(0);
}

QString AskFolder(QWidget* Parent, const QString& Caption, const QString& Start)
{
    return RunFileDialog(Parent, Caption, Start, {}, QFileDialog::Directory, nullptr).value(0);
}

QColor AskColor(QWidget* Parent, const QColor& Initial, const QString& Caption)
{
    QColorDialog dialog(Initial, Parent);
    if (!Caption.isEmpty())
        dialog.setWindowTitle(Caption);
    return RunModalDialog(dialog) == QDialog::Accepted ? dialog.selectedColor() : QColor();
}

void ActivateWindowOf(QWidget* Window)
{
    if (!Window)
        return;
    QWidget* window = Window->window();
    if (window->isVisible() && !window->isMinimized())
        window->activateWindow();
}

void SetModalDialogRunner(std::function<int(QDialog&)> Runner)
{
    ModalDialogRunner() = std::move(Runner);
}

// ---- Windows on the screen ----------------------------------------------------------------------

namespace
{

// What a window manager's title bar and borders take, before a window has shown and its frame is known.
constexpr QSize FrameAllowance(16, 48);

bool IsKeptWindow(const QObject* Object)
{
    if (!Object->isWidgetType())
        return false;
    const auto* widget = static_cast<const QWidget*>(Object);
    return widget->isWindow() && (widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog);
}

// The headless platform draws a frame of its own, but no window manager placed the window in it.
bool HasWindowManager()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

bool InNormalState(const QWidget& Window)
{
    return !(Window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// Moves Window, and shrinks it down to its least size if need be, so that its frame lies in its screen's
// free area. Only a framed window is moved: a window manager placed it, and what it did is mended;
// without one the program's own placing stands. Nothing for a window in a maximised, minimised or
// full-screen state either, which the window manager places.
void FitFrameIntoScreen(QWidget& Window)
{
    const QScreen* screen = Window.screen();
    if (!screen || !Window.isVisible() || !InNormalState(Window) || !HasWindowManager())
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = Window.frameGeometry();
    if (frame == Window.geometry() || area.contains(frame))
        return;
    const QSize margins = frame.size() - Window.size();
    const QSize size = Window.size().boundedTo(area.size() - margins).expandedTo(Window.minimumSize());
    if (size != Window.size())
        Window.resize(size);
    const QSize outer = size + margins;
    // A move places the frame's corner.
    Window.move(
        std::clamp(frame.x(), area.x(), std::max(area.x(), area.x() + area.width() - outer.width())),
        std::clamp(frame.y(), area.y(), std::max(area.y(), area.y() + area.height() - outer.height())));
}

// The place a hidden window had, kept on the window itself so that it goes with it.
constexpr const char* KeptPlace = "vistrelKeptPlace";
// Set while the window system may still be settling a window that was just shown or restored.
constexpr const char* Settling = "vistrelSettling";

class TScreenKeeper : public QObject
{
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (!IsKeptWindow(Watched))
            return false;
        auto* window = static_cast<QWidget*>(Watched);
        switch (Event->type()) {
        case QEvent::Hide:
            // The program's own hiding, not a minimising by the window manager.
            if (!Event->spontaneous() && InNormalState(*window)) {
                window->setProperty(KeptPlace, window->geometry());
                // A dialog shown again keeps that place rather than being centred anew.
                window->setAttribute(Qt::WA_Moved);
            }
            break;
        case QEvent::Show:
            if (!Event->spontaneous()) {
                // Before the window maps, so that the window system puts it back where it was.
                if (const QVariant place = window->property(KeptPlace); place.isValid()) {
                    window->setProperty(KeptPlace, QVariant());
                    if (InNormalState(*window))
                        window->setGeometry(place.toRect());
                }
                Settle(*window);
            }
            break;
        case QEvent::WindowStateChange:
            if (InNormalState(*window))
                Settle(*window);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // The window manager's own placing after a show or a restore arrives as moves and resizes.
            if (window->property(Settling).toBool())
                FitFrameIntoScreen(*window);
            break;
        default:
            break;
        }
        return false;
    }

  private:
    // Fits the window now and for the moves and resizes the window system sends it in the next moment.
    static void Settle(QWidget& Window)
    {
        constexpr int SettleMs = 500;
        Window.setProperty(Settling, true);
        QPointer<QWidget> window(&Window);
        QTimer::singleShot(0, &Window, [window] {
            if (window)
                FitFrameIntoScreen(*window);
        });
        QTimer::singleShot(SettleMs, &Window, [window] {
            if (!window)
                return;
            window->setProperty(Settling, QVariant());
            FitFrameIntoScreen(*window);
        });
    }
};

} // namespace

QSize SizeOnScreen(const QWidget& Window, QSize Wanted)
{
    const QScreen* screen = Window.screen();
    if (!screen)
        return Wanted;
    return Wanted.boundedTo(screen->availableGeometry().size() - FrameAllowance)
        .expandedTo(Window.minimumSize());
}

void KeepWindowsOnScreen()
{
    static QPointer<TScreenKeeper> keeper;
    if (keeper || !qApp)
        return;
    keeper = new TScreenKeeper(qApp);
    qApp->installEventFilter(keeper);
}

TNameDialogParts BuildNameDialog(QDialog& Dialog, TLabelPlace Place, const TNameDialogNames& Names)
{
    TNameDialogParts parts;
    parts.Label = Named(new QLabel(&Dialog), Names.Label);
    parts.Edit = Named(new QLineEdit(&Dialog), Names.Edit);
    parts.Edit->setMinimumWidth(220);
    parts.Label->setBuddy(parts.Edit);
    parts.Ok = Named(new QPushButton(&Dialog), Names.Ok);
    parts.Cancel = Named(new QPushButton(&Dialog), Names.Cancel);
    parts.Ok->setDefault(true);
    QBoxLayout* field = Place == TLabelPlace::Beside ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                                     : static_cast<QBoxLayout*>(new QVBoxLayout);
    field->addWidget(parts.Label);
    field->addWidget(parts.Edit, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(parts.Ok);
    buttons->addWidget(parts.Cancel);
    auto* layout = new QVBoxLayout(&Dialog);
    layout->addLayout(field);
    layout->addLayout(buttons);
    ConnectCommand(parts.Cancel, &QPushButton::clicked, &Dialog, "Cancel", &QDialog::reject);
    return parts;
}

// ---- Busy state ---------------------------------------------------------------------------------

TBusyCursor::TBusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor()
{
    QApplication::restoreOverrideCursor();
}

TBusyWindow::TBusyWindow(QWidget* Window) : FWindow(Window), FWasEnabled(Window->isEnabled())
{
    FWindow->setEnabled(false);
}

TBusyWindow::~TBusyWindow()
{
    FWindow->setEnabled(FWasEnabled);
}

// ---- The command guard --------------------------------------------------------------------------

namespace
{

// The commands running in each window: a window's work ends with its outermost command. A bar that
// work left part of the way (a pass that skipped its last steps) would read as work still going on, so
// it is finished then, and empties a moment later as a filled bar does.
class TWorkOfWindow
{
  public:
    explicit TWorkOfWindow(const QWidget* Window) : FWindow(Window ? Window->window() : nullptr)
    {
        ++Running()[FWindow];
    }
    ~TWorkOfWindow()
    {
        auto it = Running().find(FWindow);
        if (--it->second > 0)
            return;
        Running().erase(it);
        if (!ProgressTarget)
            return;
        const int32_t parts = ProgressTarget->PartsComplete();
        if (parts > 0 && parts < ProgressTarget->TotalParts())
            ProgressFinish();
    }
    TWorkOfWindow(const TWorkOfWindow&) = delete;
    TWorkOfWindow& operator=(const TWorkOfWindow&) = delete;

  private:
    static std::map<const QWidget*, int>& Running()
    {
        static std::map<const QWidget*, int> running;
        return running;
    }
    const QWidget* FWindow;
};

} // namespace

bool RunCommand(QWidget* Window, const QString& Command, const std::function<void()>& Work, bool Quiet)
{
    TCommandOptions options;
    options.BusyCursor = !Quiet;
    return RunCommand(Window, Command, Work, options);
}

bool RunCommand(QWidget* Window, const QString& Command, const std::function<void()>& Work,
                const TCommandOptions& Options)
{
    const TWorkOfWindow work(Window);
    std::exception_ptr failure;
    {
        std::optional<TBusyCursor> cursor;
        std::optional<TBusyWindow> busy;
        if (Options.DisableWindow && Window)
            busy.emplace(Window);
        else if (Options.BusyCursor)
            cursor.emplace();
        try {
            Work();
            return true;
        } catch (...) {
            failure = std::current_exception();
        }
        ProgressFinish();
        if (Options.Restore) {
            // A second failure while putting things back must not hide the first.
            try {
                Options.Restore();
            } catch (...) {
                LogLine("Restoring after a failed command failed as well");
            }
        }
    }
    const QString text = FailureText(Command, failure);
    LogLine((Command + " failed: " + text).toStdString());
    ShowMessage(Window, TMessageKind::Error, text);
    return false;
}
