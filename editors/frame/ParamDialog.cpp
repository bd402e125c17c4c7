// Parameter dialog conventions shared by every adjustment dialog of the main window and the editors.
#include "editors/frame/ParamDialog.h"

#include "editors/frame/Art.h"
#include "image/Finally.h"
#include "image/common.h"
#include "platform/widgets/WindowKit.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>

namespace
{

// The window whose input Widget is: a popup (a menu, a drop-down list) is a window of its own, but it
// opens from a window and does that window's work.
const QWidget* InputWindow(const QWidget& Widget)
{
    const QWidget* window = Widget.window();
    while (window->windowType() == Qt::Popup && window->parentWidget())
        window = window->parentWidget()->window();
    return window;
}

// Every event through which an operator makes a window do something.
bool IsInput(const QEvent& Event)
{
    switch (Event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    // The window manager's close button; only the window itself counts (see eventFilter).
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

} // namespace

TParamDialog::TParamDialog(QWidget* Parent) : QDialog(Parent)
{
    new QGridLayout(this);
}

QLayout* TParamDialog::PairsLayout() const
{
    return layout();
}

TSliderPair& TParamDialog::AddSliderPair(const char* LabelName, const char* SliderName, const char* EditName,
                                         int Min, int Max, int Position, double Scale, double EditMin,
                                         double EditMax)
{
    auto* grid = static_cast<QGridLayout*>(layout());
    // A new row goes below everything the grid holds; an empty grid still reports one row.
    const int row = grid->count() ? grid->rowCount() : 0;
    return AddSliderPairIn(grid, row, LabelName, SliderName, EditName, Min, Max, Position, Scale, EditMin,
                           EditMax);
}

TSliderPair& TParamDialog::AddSliderPairIn(QGridLayout* Grid, int Row, const char* LabelName,
                                           const char* SliderName, const char* EditName, int Min, int Max,
                                           int Position, double Scale, double EditMin, double EditMax)
{
    TSliderPair pair;
    pair.Label = new QLabel(this);
    pair.Label->setObjectName(LabelName);
    pair.Slider = new QSlider(Qt::Horizontal, this);
    pair.Slider->setObjectName(SliderName);
    pair.Slider->setRange(Min, Max);
    pair.Slider->setValue(Position);
    JumpOnClick(pair.Slider);
    pair.Edit = new TNumEdit(this);
    pair.Edit->setObjectName(EditName);
    pair.Edit->setMaximumWidth(56);
    pair.Scale = Scale;
    pair.EditMin = EditMin;
    pair.EditMax = EditMax;
    pair.Row = Row;
    Grid->addWidget(pair.Label, Row, 0);
    Grid->addWidget(pair.Slider, Row, 1);
    Grid->addWidget(pair.Edit, Row, 2);
    FPairs.push_back(pair);
    ShowPairValue(FPairs.back());
    const size_t index = FPairs.size() - 1;
    connect(pair.Slider, &QSlider::valueChanged, this, [this, index] {
        ShowPairValue(FPairs[index]);
        Store();
    });
    connect(pair.Edit, &QLineEdit::editingFinished, this, [this, index] { CommitEdit(FPairs[index]); });
    return FPairs.back();
}

TDialogButtons TParamDialog::AddButtons(TOkRule Rule, const char* OkName, const char* CancelName,
                                        const char* ResetName)
{
    TDialogButtons buttons;
    auto* row = new QHBoxLayout;
    if (ResetName) {
        buttons.Reset = Named(new QPushButton(this), ResetName);
        buttons.Reset->setAutoDefault(false);
        row->addWidget(buttons.Reset);
    }
    row->addStretch(1);
    buttons.Ok = Named(new QPushButton(this), OkName);
    buttons.Ok->setDefault(true);
    buttons.Cancel = Named(new QPushButton(this), CancelName);
    buttons.Cancel->setAutoDefault(false);
    row->addWidget(buttons.Ok);
    row->addWidget(buttons.Cancel);
    ConnectCommand(buttons.Ok, &QPushButton::clicked, this, "OK", [this, Rule] {
        if (Rule == TOkRule::StoreFirst) {
            for (TSliderPair& pair : FPairs)
                if (pair.Edit->hasFocus())
                    CommitEdit(pair);
            Store();
        }
        accept();
    });
    ConnectCommand(buttons.Cancel, &QPushButton::clicked, this, "Cancel", &QDialog::reject);
    auto* grid = static_cast<QGridLayout*>(layout());
    grid->addLayout(row, grid->count() ? grid->rowCount() : 0, 0, 1, -1);
    return buttons;
}

void TParamDialog::CommitEdit(TSliderPair& Pair)
{
    if (Pair.Edit->text().trimmed().isEmpty())
        return;
    // Text that is no number ("nan" among it) leaves the value as it was.
    const std::optional<double> typed = Pair.Edit->Number();
    if (!typed) {
        ShowPairValue(Pair);
        return;
    }
    const double value = std::clamp(*typed, Pair.EditMin, Pair.EditMax);
    const int position = Pair.ToPosition ? Pair.ToPosition(value) : Round(value * Pair.Scale);
    const QSignalBlocker quiet(Pair.Slider);
    Pair.Slider->setValue(position);
    // The edit says what was taken, also when the typed value was out of range.
    ShowPairValue(Pair);
    Store();
}

void TParamDialog::SetPairPosition(TSliderPair& Pair, int Position)
{
    const QSignalBlocker quiet(Pair.Slider);
    Pair.Slider->setValue(Position);
    ShowPairValue(Pair);
}

void TParamDialog::ShowPairValue(TSliderPair& Pair)
{
    const int position = Pair.Slider->value();
    const double value = Pair.ToValue ? Pair.ToValue(position) : Round(position / Pair.Scale);
    if (Pair.Decimals >= 0)
        Pair.Edit->setText(QString::number(value, 'f', Pair.Decimals));
    else
        Pair.Edit->SetValue(value);
}

void TParamDialog::Store()
{
    FChanged = true;
    SchedulePreview();
}

void TParamDialog::SchedulePreview()
{
    if (!OnPreview || FPreviewQueued)
        return;
    FPreviewQueued = true;
    QTimer::singleShot(0, this, [this] {
        FPreviewQueued = false;
        if (!FChanged || !OnPreview || !isVisible())
            return;
        FChanged = false;
        OnPreview();
    });
}

int TParamDialog::RunModal(const std::function<void()>& Apply, const std::function<void()>& Restore)
{
    int result = QDialog::Rejected;
    {
        FHoldsOpener = true;
        const TFinally plain([this] { FHoldsOpener = false; });
        result = RunModalDialog(*this);
    }
    OnPreview = nullptr;
    StopPicking();
    FChanged = false;
    if (result == QDialog::Accepted) {
        if (Apply)
            Apply();
    } else if (Restore) {
        Restore();
    }
    return result;
}

int TParamDialog::exec()
{
    if (!FHoldsOpener)
        return QDialog::exec();
    QEventLoop loop;
    FLoop = &loop;
    setResult(QDialog::Rejected);
    show();
    raise();
    activateWindow();
    // However the dialog is closed, by its buttons or otherwise, the wait ends with it.
    if (isVisible())
        loop.exec();
    FLoop = nullptr;
    return result();
}

void TParamDialog::showEvent(QShowEvent* Event)
{
    // Modal to its window by hand: input to the opener is held back here rather than by the window
    // system, so that a picking press on the canvas can still come through.
    if (FHoldsOpener) {
        qApp->installEventFilter(this);
        FHolding = true;
    }
    QDialog::showEvent(Event);
}

void TParamDialog::hideEvent(QHideEvent* Event)
{
    // A hide from the window system is a minimise: the dialog is still open, so its wait, its preview
    // and its hold on the opener go on until it comes back and is answered.
    if (!Event->spontaneous()) {
        qApp->removeEventFilter(this);
        FHolding = false;
        if (FLoop)
            FLoop->quit();
    }
    QDialog::hideEvent(Event);
}

void TParamDialog::StartPicking(QWidget* Canvas, std::function<void(QPoint)> OnPick)
{
    StopPicking();
    FPickCanvas = Canvas;
    FOnPick = std::move(OnPick);
    FPickCanvas->setCursor(ProgramCursor(5));
}

void TParamDialog::StopPicking()
{
    if (!FPickCanvas)
        return;
    FPickCanvas->unsetCursor();
    FPickCanvas = nullptr;
    FOnPick = nullptr;
}

QWidget* TParamDialog::Opener() const
{
    return FHolding && parentWidget() ? parentWidget()->window() : nullptr;
}

bool TParamDialog::HoldsInputOf(const QWidget& Window)
{
    const QList<TParamDialog*> dialogs = Window.findChildren<TParamDialog*>();
    return std::any_of(dialogs.begin(), dialogs.end(),
                       [&](const TParamDialog* Dialog) { return Dialog->Opener() == &Window; });
}

bool TParamDialog::BelongsToOpener(const QObject* Object) const
{
    const QWidget* opener = Opener();
    if (!opener)
        return false;
    // A widget, or an action or a shortcut kept by one: the nearest widget up its parents says whose it is.
    for (const QObject* owner = Object; owner; owner = owner->parent())
        if (owner->isWidgetType()) {
            if (InputWindow(*static_cast<const QWidget*>(owner)) == opener)
                return true;
            break;
        }
    // An action fires its shortcut for the windows it was added to, whoever keeps it.
    if (const auto* action = qobject_cast<const QAction*>(Object))
        for (const QObject* shown : action->associatedObjects())
            if (shown->isWidgetType() && InputWindow(*static_cast<const QWidget*>(shown)) == opener)
                return true;
    return false;
}

bool TParamDialog::eventFilter(QObject* Watched, QEvent* Event)
{
    if (!IsInput(*Event) || !BelongsToOpener(Watched) ||
        (Event->type() == QEvent::Close && Watched != Opener()))
        return QDialog::eventFilter(Watched, Event);
    if (Watched == FPickCanvas && Event->type() == QEvent::MouseButtonPress && FOnPick) {
        auto* mouse = static_cast<QMouseEvent*>(Event);
        if (mouse->button() == Qt::LeftButton)
            FOnPick(mouse->position().toPoint());
    }
    // Everything else aimed at the opener waits until the dialog is closed: its keys, its menus, the
    // shortcuts of its actions (delivered to the action, which is no widget of it) and its close button.
    // A close event still accepted would close the opener all the same; the dialog that holds it comes
    // forward instead, as a window system brings a modal dialog forward.
    if (Event->type() == QEvent::Close) {
        Event->ignore();
        raise();
        activateWindow();
    }
    return true;
}
