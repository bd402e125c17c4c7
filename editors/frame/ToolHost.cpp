// The tool host: tool choice, strokes, the brush circle, the bracket keys and the brush popup.
#include "editors/frame/ToolHost.h"

#include "editors/frame/Art.h"
#include "image/SettingsWriter.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/ZoomView.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The small steps of a drag or a timer show no busy cursor.
TCommandOptions Quiet()
{
    TCommandOptions options;
    options.BusyCursor = false;
    return options;
}

// Tells the host when its window gains or loses the activation.
class TActivationWatch : public QObject
{
  public:
    // Installs itself as an event filter on Window and keeps a reference to it, so Window must
    // outlive the watch; Changed runs once for each activation or deactivation that Window
    // receives.
    TActivationWatch(QWidget& Window, std::function<void()> Changed)
        : FWindow(Window), FChanged(std::move(Changed))
    {
        Window.installEventFilter(this);
    }

    // Only watches: it always returns false, so Window still gets every event, including the two
    // it reports. Events for any other watched object are ignored.
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Watched == &FWindow &&
            (Event->type() == QEvent::WindowActivate || Event->type() == QEvent::WindowDeactivate))
            FChanged();
        return false;
    }

  private:
    QWidget& FWindow;
    std::function<void()> FChanged;
};

} // namespace

// A row with no brush settings. Every field not set here keeps the default TToolRow declares, so
// HasBrush stays as declared and the brush code paths skip the tool.
TToolRow ToolRow(int32_t Code, const char* Button, const char* Action, TCaptionPair Hint, int32_t Cursor)
{
    TToolRow row;
    row.Code = Code;
    row.Button = Button;
    row.Action = Action;
    row.Hint = Hint;
    row.Cursor = Cursor;
    return row;
}

// Starts from the plain row, with the plain overload's default cursor. It then copies the brush's
// circle factor, popup layout and default size, opacity and hardness. HasBrush is set because
// LoadBrushSettings, StoreBrushSettings, BrushSize and ShowToolPanel check it before they use the
// slot or the shared sliders.
TToolRow ToolRow(int32_t Code, const char* Button, const char* Action, TCaptionPair Hint,
                 const TToolBrush& Brush)
{
    TToolRow row = ToolRow(Code, Button, Action, Hint);
    row.CircleFactor = Brush.CircleFactor;
    row.PopupLayout = Brush.PopupLayout;
    row.HasBrush = true;
    row.DefaultSize = Brush.Size;
    row.DefaultOpacity = Brush.Opacity;
    row.DefaultHardness = Brush.Hardness;
    return row;
}

std::vector<TToolRow> ViewToolRows(const TViewToolCodes& Codes, TCaptionPair HandHint, TCaptionPair ZoomHint)
{
    // Zoom out has neither a button nor an action and has an empty hint. ToolFromButtons therefore
    // reaches it only through AltToolOf, which swaps zoom in for zoom out, or through the Space
    // combinations.
    return {ToolRow(Codes.Hand, "btnHand", "actDrag", HandHint, 3),
            ToolRow(Codes.ZoomIn, "btnZoom", "actZoom", ZoomHint, 1),
            ToolRow(Codes.ZoomOut, nullptr, nullptr, {"", ""}, 2)};
}

TToolHostConfig ViewToolConfig(const TViewToolCodes& Codes)
{
    // Only the three view tool codes are filled in; every other setting keeps TToolHostConfig's
    // defaults.
    TToolHostConfig config;
    config.HandTool = Codes.Hand;
    config.ZoomInTool = Codes.ZoomIn;
    config.ZoomOutTool = Codes.ZoomOut;
    return config;
}

TToolHost::TToolHost(QWidget& Window, TZoomView& View, TStrokeRecorder Recorder, std::vector<TToolRow> Rows,
                     const TToolHostConfig& Config)
    : FWindow(Window), FView(View), FRecorder(std::move(Recorder)), FRows(std::move(Rows)), FConfig(Config)
{
    // One brush slot per row, then one per tool-less slot, in the order SlotOf counts them. With 3
    // rows and 2 tool-less slots, FSize, FOpacity and FHardness each hold 5 entries, and the
    // second tool-less slot is index 4.
    for (const auto* rows : {&FRows, &FConfig.ToolLessSlots})
        for (const TToolRow& row : *rows) {
            FSize.push_back(row.DefaultSize);
            FOpacity.push_back(row.DefaultOpacity);
            FHardness.push_back(row.DefaultHardness);
        }
    // The default step for the bracket keys walks the BrushSizeSteps table; a caller may replace
    // BrushSizeStep with its own rule.
    BrushSizeStep = [](int32_t Value, bool Up) {
        return NextStep(BrushSizeSteps, Value, Up, TBeyondTable::EntryBeforeLast);
    };
    // The wheel's zoom changes the circle's size under a mouse that has not moved.
    FView.OnWheelMoved = [this] { UpdateCirCursor(); };
    // A Space, Alt, Ctrl or Shift that was down when the window lost or gained the activation is
    // dropped, so a momentary tool does not stay chosen afterwards.
    FActivationWatch = std::make_unique<TActivationWatch>(FWindow, [this] {
        RunCommand(
            &FWindow, "Tool", [this] { ForgetModifiers(); }, Quiet());
    });
}

TToolHost::~TToolHost()
{
    // The timer is parented to the window, not to the host, so it can outlive the host. Its
    // timeout lambda captures this, and stopping the timer keeps that lambda from running after
    // the host is gone.
    if (FPopupTimer)
        FPopupTimer->stop();
}

// Rows are searched before tool-less slots, and the first match wins. An unknown code gives
// FSize.size(), one past every slot. Callers compare with FRows.size() when they need a row, or
// with FSize.size() when a tool-less slot also counts.
size_t TToolHost::SlotOf(int32_t Tool) const
{
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Code == Tool)
            return i;
    for (size_t i = 0; i < FConfig.ToolLessSlots.size(); ++i)
        if (FConfig.ToolLessSlots[i].Code == Tool)
            return FRows.size() + i;
    return FSize.size();
}

std::vector<const TToolRow*> TToolHost::StoredSlots() const
{
    // The pointers point into FRows and FConfig, and callers use them right away to read or write
    // settings keys.
    std::vector<const TToolRow*> stored;
    for (const TToolRow& row : FRows)
        if (row.StoresBrush)
            stored.push_back(&row);
    for (const TToolRow& row : FConfig.ToolLessSlots)
        stored.push_back(&row);
    return stored;
}

const TToolRow* TToolHost::Row(int32_t Code) const
{
    const size_t slot = SlotOf(Code);
    // Also null for the codes of tool-less slots, because their slot lies at or beyond
    // FRows.size().
    return slot < FRows.size() ? &FRows[slot] : nullptr;
}

QToolButton* TToolHost::Button(int32_t Code) const
{
    const size_t slot = SlotOf(Code);
    // FButtons stays empty until CreateButtons or AdoptButtons runs, so before either of them this
    // returns null for every code.
    return slot < FButtons.size() ? FButtons[slot] : nullptr;
}

QAction* TToolHost::Action(int32_t Code) const
{
    const size_t slot = SlotOf(Code);
    return slot < FActions.size() ? FActions[slot] : nullptr;
}

// Rows without a Button name get null entries in FButtons and FActions and no action. The vectors
// stay aligned with FRows by index, which ToolFromButtons and Button rely on.
void TToolHost::CreateButtons(QWidget& Column)
{
    FGroup = new QButtonGroup(&Column);
    FGroup->setExclusive(true);
    auto* layout = qobject_cast<QVBoxLayout*>(Column.layout());
    if (!layout)
        layout = new QVBoxLayout(&Column);
    FButtons.assign(FRows.size(), nullptr);
    FActions.assign(FRows.size(), nullptr);
    for (size_t i = 0; i < FRows.size(); ++i) {
        const TToolRow& row = FRows[i];
        if (!row.Button)
            continue;
        auto* button = Named(new QToolButton(&Column), row.Button);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setIcon(ToolIcon(row.Button));
        button->setIconSize(QSize(24, 24));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        FGroup->addButton(button);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        FButtons[i] = button;
        // The action belongs to the window and has WindowShortcut context, so its shortcut works
        // wherever the focus is in the window. Its name falls back to the button's name.
        auto* action = new TAction(&FWindow);
        action->setObjectName(row.Action ? row.Action : row.Button);
        if (row.Shortcut)
            action->setShortcut(QKeySequence(row.Shortcut));
        action->setShortcutContext(Qt::WindowShortcut);
        FWindow.addAction(action);
        FActions[i] = action;
        const int32_t code = row.Code;
        // A press of the button, or its shortcut, chooses the tool and loads its brush settings.
        QObject::connect(action, &QAction::triggered, &FWindow, [this, button, code] {
            RunCommand(
                &FWindow, "Tool",
                [&] {
                    if (const TToolRow* chosen = Row(code); chosen && chosen->Chosen)
                        chosen->Chosen();
                    button->setChecked(true);
                    ToolFromButtons();
                    if (FTool == code)
                        LoadBrushSettings();
                },
                Quiet());
        });
        // A click goes through the action, so clicks and shortcuts run the same command.
        QObject::connect(button, &QToolButton::clicked, action, &QAction::trigger);
    }
    layout->addStretch(1);
    // The first button is only checked here. FTool stays as it was until a trigger, a key or a
    // press calls ToolFromButtons.
    for (QToolButton* button : FButtons)
        if (button) {
            button->setChecked(true);
            break;
        }
    ApplyLanguage(LanguageIndex);
}

// For windows that already hold their buttons and actions: each is looked up by name anywhere
// under the window, and a missing name leaves null. Nothing is connected here.
void TToolHost::AdoptButtons()
{
    FButtons.assign(FRows.size(), nullptr);
    FActions.assign(FRows.size(), nullptr);
    for (size_t i = 0; i < FRows.size(); ++i) {
        if (FRows[i].Button)
            FButtons[i] = FWindow.findChild<QToolButton*>(FRows[i].Button);
        if (FRows[i].Action)
            FActions[i] = FWindow.findChild<QAction*>(FRows[i].Action);
    }
}

void TToolHost::ApplyLanguage(int32_t Language)
{
    // A tool's hint is its button's tool tip and its action's caption.
    std::vector<TNamedCaption> table;
    for (const TToolRow& row : FRows) {
        if (row.Button)
            table.push_back({row.Button, row.Hint, TCaptionTarget::Hint});
        if (row.Action)
            table.push_back({row.Action, row.Hint});
    }
    ApplyNamedCaptions(FWindow, table, Language);
}

// The widget enabled and disabled for each slider is the slider's parent, so its label and edit
// follow along. A null slider gives an empty list.
void TToolHost::SetBrushControls(QSlider* Size, QSlider* Opacity, QSlider* Hardness)
{
    FSizeSlider = Size;
    FOpacitySlider = Opacity;
    FHardnessSlider = Hardness;
    const auto row = [](QSlider* Slider) {
        return Slider ? std::vector<QWidget*>{Slider->parentWidget()} : std::vector<QWidget*>{};
    };
    SetBrushControlWidgets(row(Size), row(Opacity), row(Hardness));
}

void TToolHost::SetBrushControlWidgets(std::vector<QWidget*> Size, std::vector<QWidget*> Opacity,
                                       std::vector<QWidget*> Hardness)
{
    // The order is the bit order ShowToolPanel reads: size is bit 0, opacity bit 1 and hardness
    // bit 2.
    FBrushControlWidgets = {std::move(Size), std::move(Opacity), std::move(Hardness)};
}

void TToolHost::ShowToolPanel(int32_t Tool)
{
    const TToolRow* row = Row(Tool);
    // Dialogs and editors parented to a window reuse its names: only the window's own widgets count.
    const auto own = [this](const char* Name) -> QWidget* {
        for (QWidget* widget : FWindow.findChildren<QWidget*>(QString::fromLatin1(Name)))
            if (widget->window() == &FWindow)
                return widget;
        return nullptr;
    };
    const auto shows = [row](const char* Name) {
        return row && std::any_of(row->Groups.begin(), row->Groups.end(),
                                  [Name](const char* Group) { return std::strcmp(Group, Name) == 0; });
    };
    // Each group named by any row is shown only if the current row lists it, so an unknown tool
    // hides them all. A row with KeepsGroups leaves every group as it is.
    if (!row || !row->KeepsGroups)
        for (const TToolRow& other : FRows)
            for (const char* name : other.Groups)
                if (QWidget* group = own(name))
                    group->setVisible(shows(name));
    // With BrushControls 5, size (bit 0) and hardness (bit 2) are enabled and opacity is disabled.
    // UseBrush turns into all or none, depending on HasBrush.
    int32_t controls = row ? row->BrushControls : 0;
    if (controls == TToolRow::UseBrush)
        controls = row->HasBrush ? bcAll : 0;
    for (size_t bit = 0; bit < FBrushControlWidgets.size(); ++bit)
        for (QWidget* control : FBrushControlWidgets[bit])
            control->setEnabled((controls & (1 << bit)) != 0);
}

// The tool is decided in this order: the pressed button, or ToolWithoutButton when none is
// pressed, then the Alt swap, then RefineTool, and last the Space combinations, which override all
// of these.
int32_t TToolHost::ToolFromButtons()
{
    // A stroke keeps its tool to the end; the change is only flagged, and MouseRelease comes back
    // here.
    if (FStrokeActive) {
        FToolChangePending = true;
        return FTool;
    }
    FToolChangePending = false;
    int32_t tool = FTool;
    bool pressed = false;
    // The first pressed button in the rows' order decides.
    for (size_t i = 0; i < FButtons.size() && !pressed; ++i)
        if (FButtons[i] && FButtons[i]->isChecked()) {
            tool = FRows[i].Code;
            pressed = true;
        }
    if (!pressed && ToolWithoutButton)
        tool = ToolWithoutButton(tool);
    if (FAltDown)
        tool = AltToolOf(tool);
    if (RefineTool)
        tool = RefineTool(tool);
    // With Space, Ctrl and Alt all held, SpaceAltBeforeCtrl gives zoom out; without it, Ctrl wins
    // and gives zoom in.
    if (FSpaceDown && FConfig.SpaceAltBeforeCtrl)
        tool = FAltDown ? FConfig.ZoomOutTool : (FCtrlDown ? FConfig.ZoomInTool : FConfig.HandTool);
    else if (FSpaceDown)
        tool = FCtrlDown ? FConfig.ZoomInTool : (FAltDown ? FConfig.ZoomOutTool : FConfig.HandTool);
    if (tool != FTool) {
        // A step still open (an editor's session, a command) keeps the tool it runs with; the change
        // comes at the next press, release or activation.
        if (UndoPending())
            FToolChangePending = true;
        else
            SetTool(tool);
    }
    UpdateCirCursor();
    return FTool;
}

void TToolHost::ForgetModifiers()
{
    // All four flags are cleared together before the tool is worked out again, so the tool goes
    // back to what the buttons alone choose.
    FSpaceDown = FAltDown = FCtrlDown = FShiftDown = false;
    ToolFromButtons();
}

int32_t TToolHost::AltToolOf(int32_t Tool) const
{
    // Only zoom in swaps to zoom out; zoom out has no row AltTool of its own unless it has a row.
    // A tool without a row falls back to the host's AltTool. A negative host AltTool keeps the
    // tool.
    if (Tool == FConfig.ZoomInTool)
        return FConfig.ZoomOutTool;
    const TToolRow* row = Row(Tool);
    const int32_t alt = row ? row->AltTool : TToolRow::HostAltTool;
    if (alt == TToolRow::SameTool)
        return Tool;
    if (alt == TToolRow::HostAltTool)
        return FConfig.AltTool >= 0 ? FConfig.AltTool : Tool;
    return alt;
}

void TToolHost::SetTool(int32_t Tool)
{
    // CanChoose can veto the tool; a vetoed tool leaves FTool, the cursor and the panel unchanged.
    if (Tool == FTool || (CanChoose && !CanChoose(Tool)))
        return;
    // Resets the last point to unset, so the first move of the next stroke is never held back by
    // the spacing check.
    FLastPoint = {UnsetCoordinate, UnsetCoordinate};
    FTool = Tool;
    TCanvas& canvas = FView.Canvas();
    const TToolRow* row = Row(Tool);
    const int32_t cursor = row ? row->Cursor : 0;
    // A row cursor of zero or less, or no row at all, gives the crosshair.
    canvas.setCursor(cursor > 0 ? ProgramCursor(cursor) : QCursor(Qt::CrossCursor));
    if (FCircle)
        FCircle->setVisible(false); // until the next move places it
    ShowToolPanel(Tool);
    if (OnToolChanged)
        OnToolChanged(Tool);
}

void TToolHost::Apply(int32_t Tool, TPoint Point)
{
    // OnApply replaces the row's Apply entirely. Only ApplyToolAt records FLastPoint, which the
    // spacing check in MouseMove measures from.
    if (OnApply)
        OnApply(Tool, Point.X, Point.Y);
    else
        ApplyToolAt(Tool, Point.X, Point.Y);
}

void TToolHost::ApplyToolAt(int32_t Tool, int32_t X, int32_t Y)
{
    FLastPoint = {X, Y};
    if (const TToolRow* row = Row(Tool); row && row->Apply)
        row->Apply({X, Y});
}

double TToolHost::StrokeSpacing() const
{
    // A fixed spacing wins over everything else. Otherwise the radius is half the size in integer
    // division: size 15 gives radius 7, and a Spacing of 0.25 gives 1.75 pixels.
    const TToolRow* row = CurrentRow();
    if (!row)
        return 0;
    if (row->FixedSpacing > 0)
        return row->FixedSpacing;
    const double radius = BrushSize(FTool) / 2;
    return row->SpacingFor ? row->SpacingFor(radius) : row->Spacing * radius;
}

int32_t TToolHost::BrushSize(int32_t Tool) const
{
    // A row's own size slider comes first; the shared slider counts only for the current tool when
    // it has a brush. Otherwise the stored slot is used, and tool-less slots give 0.
    const size_t slot = SlotOf(Tool);
    if (slot >= FRows.size())
        return 0;
    if (FRows[slot].SizeSlider)
        return FRows[slot].SizeSlider->value();
    if (Tool == FTool && FSizeSlider && FRows[slot].HasBrush)
        return FSizeSlider->value();
    return FSize[slot];
}

void TToolHost::RouteCanvasMouse(std::function<void(QMouseEvent&)> Press,
                                 std::function<void(QMouseEvent&)> Move,
                                 std::function<void(QMouseEvent&)> Release)
{
    // Each canvas handler runs as a quiet "Tool" command. The event is used only during the
    // synchronous call, so capturing the pointer by reference is enough.
    const auto route = [this](std::function<void(QMouseEvent&)> Handler) {
        return [this, Handler = std::move(Handler)](QMouseEvent* Event) {
            RunCommand(
                &FWindow, "Tool", [&] { Handler(*Event); }, Quiet());
        };
    };
    TCanvas& canvas = FView.Canvas();
    canvas.OnMousePress = route(std::move(Press));
    canvas.OnMouseMove = route(std::move(Move));
    canvas.OnMouseRelease = route(std::move(Release));
}

void TToolHost::MousePress(Qt::MouseButton Button, QPoint CanvasPoint, Qt::KeyboardModifiers Modifiers)
{
    FMousePos = CanvasPoint;
    if (!FView.HasImage())
        return;
    // A right press goes to the brush popup even while a stroke runs, and before any of the checks
    // below.
    if (Button == Qt::RightButton) {
        RightPress(CanvasPoint);
        return;
    }
    if (Button != Qt::LeftButton || FStrokeActive)
        return;
    // A tool change held back by the last stroke or step is applied before this press picks its
    // tool.
    if (FToolChangePending)
        ToolFromButtons();
    const TPoint p = FView.ImagePoint(CanvasPoint);
    if (FTool == FConfig.HandTool) {
        FView.HandPress(CanvasPoint);
        return;
    }
    const TToolRow* row = CurrentRow();
    if (FTool == FConfig.ZoomInTool || FTool == FConfig.ZoomOutTool) {
        // A zoom tool's own Apply replaces the view's zoom at the point.
        if (row && row->Apply)
            Apply(FTool, p);
        else
            FView.ZoomAtPoint(p, FTool == FConfig.ZoomInTool);
        UpdateCirCursor();
        return;
    }
    // No stroke starts for an unknown tool, or while an undo step is still open.
    if (!row || UndoPending())
        return;
    try {
        // A Press hook that returns false vetoes the stroke: no step is opened and nothing is
        // applied.
        if (row->Press && !row->Press(p, Modifiers))
            return;
        FStrokeStep.reset();
        // A step is opened only when the row has an UndoCaption and the recorder hook gives a
        // recorder. UndoKindOf, when set, picks the kind at press time.
        if (TUndoRecorder* recorder = FRecorder ? FRecorder() : nullptr; row->UndoCaption && recorder)
            FStrokeStep.emplace(*recorder, row->UndoKindOf ? row->UndoKindOf() : row->UndoKind);
        FStrokeActive = true;
        UpdateCirCursor();
        Apply(FTool, p);
        // A one-shot tool releases at once, so its step is committed and FStrokeActive is cleared
        // within this press.
        if (row->OneShot)
            MouseRelease(Qt::LeftButton, CanvasPoint);
    } catch (const std::exception&) {
        // FailStroke rethrows the current exception, so it may only be called from inside a catch
        // handler like this one.
        FailStroke();
    }
}

void TToolHost::MouseMove(Qt::MouseButtons Buttons, QPoint CanvasPoint)
{
    FMousePos = CanvasPoint;
    // While the hand tool drags, moves only pan the view; the circle is not updated.
    if (FView.Dragging()) {
        FView.HandMove(CanvasPoint);
        return;
    }
    UpdateCirCursor();
    const TToolRow* row = CurrentRow();
    if (!(Buttons & Qt::LeftButton) || !FStrokeActive || !row || !row->ApplyOnMove)
        return;
    const TPoint p = FView.ImagePoint(CanvasPoint);
    // The last point starts out unset at -2147483647: the distance is taken in 64 bits and squared in
    // double, so the first move of a stroke never wraps around.
    const double dx = double(int64_t(p.X) - FLastPoint.X);
    const double dy = double(int64_t(p.Y) - FLastPoint.Y);
    const double spacing = StrokeSpacing();
    // With a spacing of 1.75, a move of (1,1) gives 2 ≤ 3.0625 and is skipped, while (2,1) gives 5
    // and is applied.
    if (dx * dx + dy * dy <= spacing * spacing)
        return;
    try {
        Apply(FTool, p);
    } catch (const std::exception&) {
        FailStroke();
    }
}

void TToolHost::MouseRelease(Qt::MouseButton Button, QPoint CanvasPoint)
{
    if (Button != Qt::LeftButton)
        return;
    if (FView.Dragging()) {
        FView.HandRelease(CanvasPoint);
    } else if (FStrokeActive) {
        try {
            const TToolRow* row = CurrentRow();
            if (row && row->Release)
                row->Release(FStrokeStep ? &*FStrokeStep : nullptr);
            // A row with ReleaseOwnsStep commits its step itself in Release. Otherwise the step is
            // committed here, with StepCaption free to rewrite the caption.
            if (FStrokeStep && row && !row->ReleaseOwnsStep)
                FStrokeStep->Commit(StepCaption ? StepCaption(row->UndoCaption) : row->UndoCaption,
                                    row->BufferKind);
            FStrokeStep.reset();
            FStrokeActive = false;
        } catch (const std::exception&) {
            FailStroke();
        }
    }
    // Cleared on every left release, also after a hand drag or a failure, before any pending tool
    // change is applied.
    FStrokeActive = false;
    if (FToolChangePending)
        ToolFromButtons();
}

void TToolHost::FailStroke()
{
    // The stroke's layer goes back to where the stroke found it and the step is closed, so the next
    // stroke can open its own.
    FStrokeStep.reset();
    FStrokeActive = false;
    FView.RenderAll();
    // Called from the handler that caught the failure: a lack of memory names the tool's command, as
    // every command's does; the allocator's own words would tell the operator nothing.
    QString message;
    try {
        // Rethrows the exception being handled in order to sort it by type; outside a handler this
        // would call std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        // A tool that records its steps itself has no step caption: its own name says what failed.
        const TToolRow* row = CurrentRow();
        // The fallbacks in order: the undo caption, then the hint's second caption when it is not
        // empty, then "Stroke".
        QString command = "Stroke";
        if (row && row->UndoCaption)
            command = QString::fromUtf8(row->UndoCaption);
        else if (row && *row->Hint[1])
            command = QString::fromUtf8(row->Hint[1]);
        message = FailureText(command, std::current_exception());
    } catch (const std::exception& error) {
        message = QString("The stroke could not be finished: %1").arg(QString::fromUtf8(error.what()));
    }
    if (OnStrokeFailed)
        OnStrokeFailed(message);
}

void TToolHost::TrackMouse(QPoint CanvasPoint)
{
    // Keeps the circle under the mouse for moves that do not reach MouseMove.
    FMousePos = CanvasPoint;
    UpdateCirCursor();
}

void TToolHost::EndStroke()
{
    // Drops the stroke without committing it, and forgets a pending tool change rather than
    // applying it.
    FStrokeStep.reset();
    FStrokeActive = false;
    FToolChangePending = false;
}

bool TToolHost::UndoPending() const
{
    const TUndoRecorder* recorder = FRecorder ? FRecorder() : nullptr;
    return recorder && recorder->IsPending();
}

int32_t TToolHost::CircleDiameter() const
{
    // Size 20 with factor 1 at zoom 50 gives a 10-pixel circle. A circle is never smaller than 1
    // pixel, and 0 means the tool has no circle.
    const TToolRow* row = CurrentRow();
    if (!row || row->CircleFactor <= 0)
        return 0;
    const int32_t d = Round(BrushSize(FTool) * row->CircleFactor);
    return std::max(Round(double(d) * FView.Zoom() / 100), 1);
}

void TToolHost::UpdateCirCursor()
{
    TCanvas& canvas = FView.Canvas();
    const int32_t s = CircleDiameter();
    if (s == 0) {
        if (FCircle)
            FCircle->setVisible(false);
        if (OnCircleMoved)
            OnCircleMoved(false);
        return;
    }
    const bool over = canvas.rect().contains(FMousePos) && FView.HasImage();
    // Circles under 9 pixels keep the crosshair, and HideSmallCircle hides them. Outside the
    // canvas, or with no image, the crosshair also shows and the circle does not.
    const bool small = s < 9;
    canvas.setCursor(small || !over ? QCursor(Qt::CrossCursor) : QCursor(Qt::BlankCursor));
    const bool show = over && !(small && FConfig.HideSmallCircle);
    if (FCircle) {
        // Placed in the coordinates of the canvas's parent and centred on the mouse: s 10 at mouse
        // (100,50) puts the left edge at canvas x plus 95.
        FCircle->setGeometry(canvas.x() + FMousePos.x() - s / 2, canvas.y() + FMousePos.y() - s / 2, s, s);
        FCircle->setVisible(show);
        if (show)
            FCircle->raise();
    }
    // Tells the owner whether the circle is shown, so the owner can draw a circle of its own when
    // there is none.
    if (OnCircleMoved)
        OnCircleMoved(show && FCircle);
}

void TToolHost::LoadBrushSettings()
{
    const size_t slot = SlotOf(FTool);
    // Tool-less slots and rows without a brush leave the sliders as they are. Hardness always goes
    // to the shared slider, since no row has a hardness slider of its own.
    if (slot >= FRows.size() || !FRows[slot].HasBrush)
        return;
    // Each slider's change stores all three sliders into the slot, the others still showing the previous
    // tool's values: the slot is read whole first, and the last change stores it as the sliders show it.
    const int32_t size = FSize[slot], opacity = FOpacity[slot], hardness = FHardness[slot];
    if (QSlider* slider = FRows[slot].SizeSlider ? FRows[slot].SizeSlider : FSizeSlider)
        slider->setValue(size);
    if (QSlider* slider = FRows[slot].OpacitySlider ? FRows[slot].OpacitySlider : FOpacitySlider)
        slider->setValue(opacity);
    if (FHardnessSlider)
        FHardnessSlider->setValue(hardness);
}

void TToolHost::StoreBrushSettings()
{
    // The mirror of LoadBrushSettings: only the current tool's row slot, taken from the same
    // sliders it loads.
    const size_t slot = SlotOf(FTool);
    if (slot >= FRows.size() || !FRows[slot].HasBrush)
        return;
    if (const QSlider* slider = FRows[slot].SizeSlider ? FRows[slot].SizeSlider : FSizeSlider)
        FSize[slot] = slider->value();
    if (const QSlider* slider = FRows[slot].OpacitySlider ? FRows[slot].OpacitySlider : FOpacitySlider)
        FOpacity[slot] = slider->value();
    if (FHardnessSlider)
        FHardness[slot] = FHardnessSlider->value();
}

void TToolHost::BrushSlot(int32_t Tool, int32_t& Size, int32_t& Opacity, int32_t& Hardness) const
{
    // Unlike the row-only methods, this also reaches tool-less slots. An unknown tool leaves the
    // outputs untouched.
    const size_t slot = SlotOf(Tool);
    if (slot >= FSize.size())
        return;
    Size = FSize[slot];
    Opacity = FOpacity[slot];
    Hardness = FHardness[slot];
}

void TToolHost::SetBrushSlot(int32_t Tool, int32_t Size, int32_t Opacity, int32_t Hardness)
{
    // An unknown tool is ignored; the sliders do not change until LoadBrushSettings runs.
    const size_t slot = SlotOf(Tool);
    if (slot >= FSize.size())
        return;
    FSize[slot] = Size;
    FOpacity[slot] = Opacity;
    FHardness[slot] = Hardness;
}

void TToolHost::LoadBrushSlots(const std::string& Group)
{
    for (const TToolRow* row : StoredSlots()) {
        const size_t slot = SlotOf(row->Code);
        const std::string index = std::to_string(row->Code);
        // The keys carry the tool code, so code 7 reads "brushSize7". Values are clamped to the
        // row's ranges, and the current value is the default.
        FSize[slot] = ReadSettingInt(Group, "brushSize" + index, FSize[slot], row->MinSize, row->MaxSize);
        FOpacity[slot] = ReadSettingInt(Group, "brushOpacity" + index, FOpacity[slot], row->MinOpacity, 255);
        // Hardness is read only for rows that store it, so other rows keep their default hardness.
        if (row->StoresHardness)
            FHardness[slot] = ReadSettingInt(Group, "brushHardness" + index, FHardness[slot], 0, 255);
    }
}

void TToolHost::SaveBrushSlots(TSettingsWriter& Writer) const
{
    // Writes the same keys LoadBrushSlots reads, through the writer's own group.
    for (const TToolRow* row : StoredSlots()) {
        const size_t slot = SlotOf(row->Code);
        Writer.Set(QString("brushSize%1").arg(row->Code), FSize[slot]);
        Writer.Set(QString("brushOpacity%1").arg(row->Code), FOpacity[slot]);
        if (row->StoresHardness)
            Writer.Set(QString("brushHardness%1").arg(row->Code), FHardness[slot]);
    }
}

// Returns whether the key was used. Each handled key then works the tool out again, so a modifier
// change takes effect at once.
bool TToolHost::KeyDown(int Key)
{
    bool handled = true;
    switch (Key) {
    case Qt::Key_Space:
        FSpaceDown = true;
        break;
    case Qt::Key_Alt:
        FAltDown = true;
        break;
    case Qt::Key_Control:
        FCtrlDown = true;
        break;
    case Qt::Key_Shift:
        FShiftDown = true;
        break;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight: {
        const TToolRow* row = CurrentRow();
        QSlider* size =
            row && row->SizeSlider ? row->SizeSlider : (row && row->HasBrush ? FSizeSlider : nullptr);
        // Unused when the current tool has no size slider, so the key can go on to other handlers.
        if (!size)
            return false;
        size->setValue(BrushSizeStep(size->value(), Key == Qt::Key_BracketRight));
        break;
    }
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus: {
        // Ctrl with +, = or - zooms only when an image is open and CtrlZoomKeys is set; otherwise
        // the key passes on.
        if (!FCtrlDown || !FView.HasImage() || !FConfig.CtrlZoomKeys)
            return false;
        const int32_t zoom = FView.ZoomStep(FView.Zoom(), Key != Qt::Key_Minus);
        const QImage& picture = FView.Canvas().Picture();
        // Keeps the picture's origin where it is on the canvas, as far as the clamping allows.
        FView.ZoomTo(zoom, picture.width() / 2 - FView.Origin().X, picture.height() / 2 - FView.Origin().Y);
        break;
    }
    default:
        handled = false;
        break;
    }
    if (handled)
        ToolFromButtons();
    return handled;
}

bool TToolHost::KeyUp(int Key)
{
    // Only the four modifier keys are followed on release; every other key is left unhandled.
    switch (Key) {
    case Qt::Key_Space:
        FSpaceDown = false;
        break;
    case Qt::Key_Alt:
        FAltDown = false;
        break;
    case Qt::Key_Control:
        FCtrlDown = false;
        break;
    case Qt::Key_Shift:
        FShiftDown = false;
        break;
    default:
        return false;
    }
    ToolFromButtons();
    return true;
}

// Returns true when the key is used up. Auto-repeats of modifiers and Space are swallowed, so
// holding one does not work the tool out again on each repeat.
bool TToolHost::FilterKey(QKeyEvent& Key, const std::function<bool(int Key, bool Down)>& Process)
{
    const int key = Key.key();
    const bool modifier = key == Qt::Key_Alt || key == Qt::Key_Control || key == Qt::Key_Shift;
    if (Key.isAutoRepeat() && (modifier || key == Qt::Key_Space))
        return true;
    // Typing into an edit keeps its keys; the modifiers are still followed.
    const bool typing = qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr;
    if (Key.type() == QEvent::KeyPress) {
        // While an edit has the focus, only modifiers, Return and Enter reach Process.
        if (typing && !modifier && key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        // A modifier press is processed but never used up, so other handlers still see it.
        return Process(key, true) && !modifier;
    }
    // Of the releases, only Space's is used up, and not while typing.
    return Process(key, false) && key == Qt::Key_Space && !typing;
}

TfrmBrushOptions& TToolHost::BrushPopup()
{
    // The popup and its timer are made once, on first use, and both belong to the window.
    if (!FPopup) {
        FPopup = new TfrmBrushOptions(&FWindow);
        FPopupTimer = new QTimer(&FWindow);
        FPopupTimer->setObjectName(FConfig.PopupTimerName);
        FPopupTimer->setInterval(FConfig.PopupPollInterval);
        QObject::connect(FPopupTimer, &QTimer::timeout, &FWindow, [this] {
            RunCommand(
                &FWindow, "Brush Options", [&] { PollBrushPopup(); }, Quiet());
        });
    }
    return *FPopup;
}

void TToolHost::HideBrushPopup()
{
    if (FPopup)
        FPopup->hide();
}

void TToolHost::RightPress(QPoint CanvasPoint)
{
    TfrmBrushOptions& popup = BrushPopup();
    // A right press toggles: an open popup is closed, and polling stops either way.
    FPopupTimer->stop();
    if (!popup.FClosed) {
        popup.hide();
        popup.FClosed = true;
        return;
    }
    const TToolRow* row = CurrentRow();
    // A tool without brush settings shows nothing and leaves the popup closed, so that the next right
    // press on a brush tool opens it at once.
    if (!row || row->PopupLayout < 0)
        return;
    // FillPopup can refuse, which leaves the popup closed. Without it, the sliders are stored
    // first so that the popup shows what they show.
    if (FillPopup) {
        if (!FillPopup(popup))
            return;
    } else {
        StoreBrushSettings();
        const size_t slot = SlotOf(FTool);
        popup.SetBrushSize(FSize[slot]);
        popup.SetBrushOpacity(FOpacity[slot]);
        popup.SetBrushHardness(FHardness[slot]);
    }
    TCanvas& canvas = FView.Canvas();
    QWidget* panel = canvas.parentWidget() ? canvas.parentWidget() : &canvas;
    const QPoint origin = panel->mapToGlobal(QPoint(0, 0));
    const QPoint press = canvas.mapTo(panel, CanvasPoint);
    // The height is read after ShowForTool sets the layout. With a panel 400 high, a popup 150
    // high and a press at y 300 (over 250), the top is moved to the panel's y plus 250.
    popup.ShowForTool(row->PopupLayout);
    popup.FClosed = false;
    const int height = popup.frameGeometry().height();
    int top = origin.y() + press.y();
    if (press.y() > panel->height() - height)
        top = origin.y() + panel->height() - height;
    popup.move(origin.x() + press.x(), top);
    FPopupTimer->start();
}

void TToolHost::PollBrushPopup()
{
    TfrmBrushOptions& popup = BrushPopup();
    // FChanged is the popup's own flag. TakePopup, when set, replaces the copy into the slot, and
    // without it a tool-less slot takes nothing.
    if (popup.isVisible() && popup.FChanged) {
        popup.FChanged = false;
        const size_t slot = SlotOf(FTool);
        if (TakePopup) {
            TakePopup(popup);
        } else if (slot < FRows.size()) {
            FSize[slot] = popup.FBrushSize;
            FOpacity[slot] = popup.FBrushOpacity;
            FHardness[slot] = popup.FBrushHardness;
            LoadBrushSettings();
        }
    }
    // The circle is hidden while the mouse is over the popup.
    if (popup.isVisible() && popup.FMouseOver) {
        popup.FMouseOver = false;
        if (FCircle)
            FCircle->setVisible(false);
    }
    // A popup hidden some other way is marked closed and polling stops, so the next right press
    // opens it.
    if (!popup.isVisible() || popup.FClosed) {
        popup.hide();
        popup.FClosed = true;
        FPopupTimer->stop();
    }
}
