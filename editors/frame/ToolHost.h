// The tools of an editing window as rows of one table, and the host that runs them: which tool the
// buttons and modifier keys choose, strokes from press to release framed by one undo step, the brush
// circle, the bracket keys and the brush popup.
#pragma once

#include "editors/frame/BrushOptions.h"
#include "engine/UndoRecorder.h"
#include "image/common.h"
#include "image/types.h"

#include <QPoint>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QButtonGroup;
class QKeyEvent;
class QMouseEvent;
class QObject;
class QSlider;
class QTimer;
class QToolButton;
class QWidget;
class TSettingsWriter;
class TZoomView;

// Everything about one tool. A window's tools are a vector of rows; adding a tool is adding a row.
struct TToolRow {
    int32_t Code = -1;
    // The tool button's and action's object names; a tool without a button is reached by modifiers only.
    const char* Button = nullptr;
    const char* Action = nullptr;
    const char* Shortcut = nullptr;
    TCaptionPair Hint{"", ""};
    // The canvas cursor: a number of ProgramCursor, 0 for the cross.
    int32_t Cursor = 0;
    // The brush circle's diameter in picture pixels is Round(size * CircleFactor); 0 shows no circle.
    double CircleFactor = 0;
    // The stroke steps when the mouse moved more than Spacing * radius picture pixels from the last step
    // (the radius being half the brush size), or FixedSpacing pixels when that is above 0.
    double Spacing = 0.1;
    double FixedSpacing = 0;
    // The rows of the brush popup the tool shows; -1 for none (a right press then shows nothing).
    TBrushPopupLayout PopupLayout = -1;
    // Whether the tool has brush settings of its own (size, opacity, hardness kept per tool).
    bool HasBrush = false;
    int32_t DefaultSize = 50, DefaultOpacity = 255, DefaultHardness = 128;
    // Whether the brush slot is kept in the window's settings group, and the values a stored one is
    // taken within (one outside them keeps the tool's own).
    bool StoresBrush = true;
    int32_t MinSize = 1, MaxSize = 1000, MinOpacity = 0;
    // False for a window whose brushes have no hardness: its group never held a brushHardness key.
    bool StoresHardness = true;
    // The undo step of a stroke: its caption (none: the tool records no step), the kind of layer it
    // records and what of it.
    const char* UndoCaption = nullptr;
    int32_t UndoKind = 0;
    THistoryBufferKind BufferKind = hbkColor;
    // The stroke's layer is found at the press (a window's current layer) rather than fixed.
    std::function<int32_t()> UndoKindOf;
    // The release commits or cancels the stroke's step itself; what it leaves open is rolled back.
    bool ReleaseOwnsStep = false;
    // A one-shot tool acts at the press only; the release records its step.
    bool OneShot = false;
    // False for a tool that acts at the press alone: the moves of its stroke only place the circle.
    bool ApplyOnMove = true;
    // What the tool becomes while Alt is held: SameTool for itself, HostAltTool for the host's rule.
    static constexpr int32_t SameTool = -1, HostAltTool = -2;
    int32_t AltTool = HostAltTool;
    // The slider holding the tool's brush size when the window keeps it (the host's slot otherwise);
    // the circle and the stroke spacing read it and the bracket keys step it. With OpacitySlider, the
    // sliders a tool with a brush loads its slot into and stores it from, where they are not the host's.
    QSlider* SizeSlider = nullptr;
    QSlider* OpacitySlider = nullptr;
    // The spacing for a brush radius, where it is not Spacing * radius.
    std::function<double(double Radius)> SpacingFor;
    // The window's own fact: the control whose enabled state allows the tool.
    const char* Enabler = nullptr;
    // A left press before the stroke opens: false when the tool dealt with the press itself (or refused
    // it), so that no stroke starts.
    std::function<bool(TPoint Point, Qt::KeyboardModifiers Modifiers)> Press;
    // One application at a picture point (press, and the gated moves of a stroke).
    std::function<void(TPoint Point)> Apply;
    // At the release, before the step is recorded, with the stroke's step (null for a tool that records
    // none).
    std::function<void(TUndoStep* Step)> Release;
    // When its button or action chose it, before the tool changes.
    std::function<void()> Chosen;
    // The side panel as the tool shows it, set by the host when the tool changes: the option groups
    // (object names of the window's own widgets) it shows, those only other rows name being hidden, and
    // the brush controls it takes input on (TBrushControl bits), the others disabled. UseBrush: all three
    // for a tool with a brush of its own, none otherwise. A row that keeps the groups leaves them as they
    // are (a view tool working beside the options of a mode still going).
    std::vector<const char*> Groups;
    static constexpr int32_t UseBrush = -1;
    int32_t BrushControls = UseBrush;
    bool KeepsGroups = false;
};

// The brush controls a row takes input on.
enum TBrushControl : int32_t { bcSize = 1, bcOpacity = 2, bcHardness = 4, bcAll = 7 };

// The recorder a window's strokes record on; null while the window has nothing to record on (the main
// window without a document).
using TStrokeRecorder = std::function<TUndoRecorder*()>;

// The tool codes the modifiers choose.
struct TToolHostConfig {
    int32_t HandTool = -1;
    int32_t ZoomInTool = -1;
    int32_t ZoomOutTool = -1;
    // The main window hides the circle below 9 screen pixels; the editors keep it beside the cross.
    bool HideSmallCircle = false;
    // What Alt turns a tool into whose row has no rule of its own (-1: nothing).
    int32_t AltTool = -1;
    // Ctrl with plus or minus zooms (a window with zoom shortcuts of its own leaves them to those).
    bool CtrlZoomKeys = true;
    // The poll of the brush popup.
    const char* PopupTimerName = "TmrPreview";
    int32_t PopupPollInterval = 10;
    // With Space held, Alt (zoom out) wins over Ctrl (zoom in) instead of the other way round.
    bool SpaceAltBeforeCtrl = false;
    // Brush slots kept for codes that have no tool (Code, defaults and limits of each row), so that a
    // window's stored slots survive a tool leaving it.
    std::vector<TToolRow> ToolLessSlots = {};
};

// The codes a window gives its view tools.
struct TViewToolCodes {
    int32_t Hand = -1, ZoomIn = -1, ZoomOut = -1;
};

// A row with its code, button and action names, hint and cursor; the rest as a row starts.
TToolRow ToolRow(int32_t Code, const char* Button, const char* Action, TCaptionPair Hint = {"", ""},
                 int32_t Cursor = 0);

// The brush a tool keeps of its own: the circle's diameter as a factor of the size, the brush popup's
// rows, and the size, opacity and hardness the tool starts with.
struct TToolBrush {
    double CircleFactor = 0;
    TBrushPopupLayout PopupLayout = -1;
    int32_t Size = 50, Opacity = 255, Hardness = 128;
};
// A row with a brush of its own and the cross cursor; the rest as a row starts.
TToolRow ToolRow(int32_t Code, const char* Button, const char* Action, TCaptionPair Hint,
                 const TToolBrush& Brush);

// The view tools' rows as the editors have them: the hand ("btnHand", action "actDrag", the hand
// cursor), zoom ("btnZoom", action "actZoom", the zoom-in cursor) and zoom out, which has no button of
// its own (Alt makes it of zoom).
std::vector<TToolRow> ViewToolRows(const TViewToolCodes& Codes, TCaptionPair HandHint, TCaptionPair ZoomHint);
// The host's rules naming those tools.
TToolHostConfig ViewToolConfig(const TViewToolCodes& Codes);

class TToolHost
{
  public:
    TToolHost(QWidget& Window, TZoomView& View, TStrokeRecorder Recorder, std::vector<TToolRow> Rows,
              const TToolHostConfig& Config);
    ~TToolHost();
    TToolHost(const TToolHost&) = delete;
    TToolHost& operator=(const TToolHost&) = delete;

    // The buttons and actions of the rows, in a column in Column; the first row's button is pressed.
    void CreateButtons(QWidget& Column);
    // Takes the window's own buttons and actions, found by the rows' names, instead.
    void AdoptButtons();
    // The brush controls the host reads and writes (any may be null); their rows are what a tool's
    // BrushControls enable, unless SetBrushControlWidgets names others.
    void SetBrushControls(QSlider* Size, QSlider* Opacity, QSlider* Hardness);
    void SetBrushControlWidgets(std::vector<QWidget*> Size, std::vector<QWidget*> Opacity,
                                std::vector<QWidget*> Hardness);
    // The circle over the canvas.
    void SetCircle(QWidget* Circle) { FCircle = Circle; }
    void ApplyLanguage(int32_t Language);

    const std::vector<TToolRow>& Rows() const { return FRows; }
    // The slots the window's settings group keeps: the rows that store theirs, then the tool-less ones.
    std::vector<const TToolRow*> StoredSlots() const;
    const TToolRow* Row(int32_t Code) const;
    QToolButton* Button(int32_t Code) const;
    QAction* Action(int32_t Code) const;
    int32_t Tool() const { return FTool; }
    const TToolRow* CurrentRow() const { return Row(FTool); }

    // The tool of the pressed button as the modifiers change it; during a stroke only noted, for the
    // release. Switches (SetTool) when no undo step is pending, else notes it for the next press.
    int32_t ToolFromButtons();
    // Keys let go while another window had the focus never reach this one: the held modifiers are
    // forgotten and the tool chosen again from the buttons. The host does it itself whenever its window
    // gains or loses the activation; a window calls it where it took the keys away by other means.
    void ForgetModifiers();
    void SetTool(int32_t Tool);
    // The window's own modifier rules on the tool the buttons and Alt give, before Space takes over.
    std::function<int32_t(int32_t Tool)> RefineTool;
    // Told after the tool changed, for the window's own option groups and cursors.
    std::function<void(int32_t Tool)> OnToolChanged;
    // The tool when no button is pressed (the current one unless the window says otherwise).
    std::function<int32_t(int32_t Current)> ToolWithoutButton;
    // Whether a tool may be chosen now; any tool when not given.
    std::function<bool(int32_t Tool)> CanChoose;
    // The window's dispatcher of one application (the row's Apply when not given).
    std::function<void(int32_t Tool, int32_t X, int32_t Y)> OnApply;
    // After the circle was placed (Shown false: hidden, or a tool without one), for the window's marks.
    std::function<void(bool Shown)> OnCircleMoved;
    // The caption a stroke's step records under, from its row's (the row's own when not given).
    std::function<std::string(const std::string& Caption)> StepCaption;
    // Told when a stroke failed, with the message naming the tool's command; the window shows it.
    std::function<void(const QString& Message)> OnStrokeFailed;

    // One application of Tool at a picture point; remembers the point for the stroke spacing.
    void ApplyToolAt(int32_t Tool, int32_t X, int32_t Y);
    // Routes the canvas's mouse to the window's handlers, each run as a quiet command of the window.
    void RouteCanvasMouse(std::function<void(QMouseEvent& Event)> Press,
                          std::function<void(QMouseEvent& Event)> Move,
                          std::function<void(QMouseEvent& Event)> Release);
    // Canvas mouse input.
    void MousePress(Qt::MouseButton Button, QPoint CanvasPoint, Qt::KeyboardModifiers Modifiers = {});
    void MouseMove(Qt::MouseButtons Buttons, QPoint CanvasPoint);
    void MouseRelease(Qt::MouseButton Button, QPoint CanvasPoint);
    // The mouse over the canvas where a window moves a stroke by rules of its own: the circle follows it.
    void TrackMouse(QPoint CanvasPoint);
    // The spacing of the current tool, in picture pixels.
    double StrokeSpacing() const;
    // Ends a stroke without its release: its open step puts the layer back, and a tool change noted
    // during it is dropped. For a window that closes its document or takes the mouse over itself.
    void EndStroke();
    // Whether a step is open on the window's recorder (the stroke's or a command's).
    bool UndoPending() const;

    // The circle placed at the last mouse position and sized to the current tool's brush.
    void UpdateCirCursor();
    // The circle's screen diameter for the current tool; 0 for a tool without one.
    int32_t CircleDiameter() const;
    // The brush settings of the current tool into the sliders, and back.
    void LoadBrushSettings();
    void StoreBrushSettings();
    int32_t BrushSize(int32_t Tool) const;
    // A tool's kept brush settings, for a window that stores them with its settings.
    void BrushSlot(int32_t Tool, int32_t& Size, int32_t& Opacity, int32_t& Hardness) const;
    void SetBrushSlot(int32_t Tool, int32_t Size, int32_t Opacity, int32_t Hardness);
    // The stored slots in and out of the settings store's Group: a stored value outside its row's
    // MinSize, MaxSize and MinOpacity keeps the slot's own; a row with StoresHardness false keeps no
    // hardness key.
    void LoadBrushSlots(const std::string& Group);
    void SaveBrushSlots(TSettingsWriter& Writer) const;

    // Keys of the frame (Qt key codes): true when handled.
    bool KeyDown(int Key);
    bool KeyUp(int Key);
    // The next brush size of the window's table.
    std::function<int32_t(int32_t Value, bool Up)> BrushSizeStep;

    // A window's key filter: modifier repeats are eaten, an edit keeps its keys (the modifiers are still
    // followed), and Process(Key, Down) runs the rest; true when the event is eaten.
    static bool FilterKey(QKeyEvent& Key, const std::function<bool(int Key, bool Down)>& Process);

    // The brush popup: a right press toggles it; the poll takes its values. A window that keeps the
    // brush values itself fills the popup (false: nothing to show) and takes its values back.
    TfrmBrushOptions& BrushPopup();
    // Hides the popup when it was ever made; makes none, so that it costs nothing as a window closes.
    void HideBrushPopup();
    std::function<bool(TfrmBrushOptions& Popup)> FillPopup;
    std::function<void(const TfrmBrushOptions& Popup)> TakePopup;
    void RightPress(QPoint CanvasPoint);
    void PollBrushPopup();

    // The stroke, the mouse and the modifier keys as the host follows them.
    bool StrokeActive() const { return FStrokeActive; }
    // Whether a tool change came during a stroke, for its release.
    bool ToolChangePending() const { return FToolChangePending; }
    // The last point a tool was applied at, for the stroke spacing.
    TPoint LastPoint() const { return FLastPoint; }
    // Off the canvas until the mouse first moves over it.
    QPoint MousePos() const { return FMousePos; }
    bool SpaceDown() const { return FSpaceDown; }
    bool AltDown() const { return FAltDown; }
    bool CtrlDown() const { return FCtrlDown; }
    bool ShiftDown() const { return FShiftDown; }
    // For a window that takes the mouse itself: a drag of its own holds the mouse as a stroke does (no
    // stroke starts under it), or a tool that finished its work at the press ends its stroke.
    void SetStrokeActive(bool Active) { FStrokeActive = Active; }
    // The mouse where a window follows it by rules of its own, without moving the circle.
    void NoteMousePos(QPoint CanvasPoint) { FMousePos = CanvasPoint; }
    // Where a window's own drag starts, for the spacing of what follows.
    void NoteLastPoint(TPoint Point) { FLastPoint = Point; }
    // The tool without the window being told (none, for a window without a picture).
    void SetToolQuietly(int32_t Tool) { FTool = Tool; }
    static constexpr int32_t UnsetCoordinate = -2147483647;

  private:
    int32_t FTool = -1;
    TPoint FLastPoint{UnsetCoordinate, UnsetCoordinate};
    QPoint FMousePos{-1, -1};
    bool FSpaceDown = false, FAltDown = false, FCtrlDown = false, FShiftDown = false;
    bool FStrokeActive = false;
    bool FToolChangePending = false;

    // Only inside the handler that caught the stroke's failure.
    void FailStroke();
    int32_t AltToolOf(int32_t Tool) const;
    void Apply(int32_t Tool, TPoint Point);
    size_t SlotOf(int32_t Tool) const;
    // Shows the option groups and enables the brush controls of Tool's row.
    void ShowToolPanel(int32_t Tool);

    QWidget& FWindow;
    TZoomView& FView;
    // Watches the window's activation.
    std::unique_ptr<QObject> FActivationWatch;
    TStrokeRecorder FRecorder;
    std::vector<TToolRow> FRows;
    TToolHostConfig FConfig;
    // What each TBrushControl bit enables.
    std::array<std::vector<QWidget*>, 3> FBrushControlWidgets;
    // The running stroke's step, from the press to the release.
    std::optional<TUndoStep> FStrokeStep;
    std::vector<int32_t> FSize, FOpacity, FHardness;
    QSlider* FSizeSlider = nullptr;
    QSlider* FOpacitySlider = nullptr;
    QSlider* FHardnessSlider = nullptr;
    QWidget* FCircle = nullptr;
    QButtonGroup* FGroup = nullptr;
    std::vector<QToolButton*> FButtons;
    std::vector<QAction*> FActions;
    TfrmBrushOptions* FPopup = nullptr;
    QTimer* FPopupTimer = nullptr;
};
