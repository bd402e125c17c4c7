// The window every editor is: maximised and modal, its tools in a column on the left, the zoomable view
// of the portrait in the middle, the option panel with the brush controls, the undo list and OK and
// Cancel on the right. An editor derives from it, supplies its tool rows, its work objects and how its
// view is drawn, and calls FormCreate at the end of its constructor.
#pragma once

#include "editors/frame/AdjustRun.h"
#include "editors/frame/ToolHost.h"
#include "engine/UndoRecorder.h"
#include "image/common.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/ZoomView.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <span>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class TNumEdit;
class TSettingsWriter;
class TProgressBarTarget;
class TMemoLog;

class THistoryView;

class TEditorWindow : public QDialog, protected IAdjustHost
{
    Q_OBJECT
  public:
    explicit TEditorWindow(QWidget* Parent = nullptr);
    ~TEditorWindow() override;

    // ---- What an editor supplies ----------------------------------------------------------------
    // Its tools; the first row's tool is chosen at show.
    virtual std::vector<TToolRow> ToolRows() = 0;
    // The portrait's size; 0 x 0 before the work objects exist.
    virtual QSize PortraitSize() const = 0;
    // The most pixels a layer of the editor's own (a background, a jacket) may grow to by a fit or a
    // free transform: a few times the portrait's, so that a stored item of odd shape or a frame dragged
    // far out is refused with a message rather than asking for gigabytes.
    int64_t LayerPixelLimit() const;
    // Made at show for the portrait handed in, freed by FreeWorkObjects (which may run more than once).
    virtual void CreateWorkObjects() {}
    virtual void FreeWorkObjects();
    // Draws canvas rectangle Rect of Image (grey outside the portrait, the editor's composition inside,
    // colour-managed). The frame's own draws the layer ViewLayer gives.
    virtual void RenderView(QImage& Image, int32_t Zoom, bool ShowOverlay, bool Smooth, bool DirtyOnly,
                            const TRect& Rect, TPoint Origin);
    virtual const TKIVLayer* ViewLayer() const { return nullptr; }
    // The layer or selection an undo step of Kind records; null for a kind the editor has not.
    virtual TKIVLayer* UndoLayer(int32_t Kind);
    virtual TKIVSelect* UndoSelection(int32_t Kind);
    // The selection whose active flag the layer steps keep; none by default.
    virtual const TKIVSelect* ActiveSelection() const { return nullptr; }
    // The codes of the hand and zoom tools among the editor's rows.
    virtual TToolHostConfig ToolConfig() const { return {}; }
    // The undo list's length; 0 for an editor without one (its list and buttons are hidden).
    virtual int32_t HistoryCapacityAtShow() const { return 0; }
    // Whether Enter outside the zoom box presses OK.
    virtual bool EnterPressesOk() const { return false; }
    // The editor's own keys (Qt key codes); true when handled.
    virtual bool EditorKeyDown(int Key);
    // The tool changed, its row's groups and brush controls shown: the editor's own modes and cursors.
    virtual void ToolChosen(int32_t Tool);
    // At each showing, inside the frame's "Open" command once the work objects and the view are made.
    virtual void Opened() {}
    // Ends any mode that is half done (a transform, a polygon) without applying it.
    virtual void EndPendingMode() {}
    // Whether the editor has work that OK would put into the picture and Cancel would throw away, so that
    // Esc and the window's close ask first: a step in the undo list by default; an editor whose work
    // outlives its steps (a cleared list, a chosen background) says so itself.
    virtual bool HasChanges() const;
    // After Undo, Redo or a click on the history list moved through the steps: state the editor keeps
    // beside its layers.
    virtual void HistoryMoved() {}
    // The brush controls changed: the editor hands them to its brushes.
    virtual void ApplyBrushSettings() {}
    // Captions of the window and its controls in the current language; an editor adds its own.
    virtual void ApplyLanguage();
    // The view's values; the editors' defaults unless an editor says otherwise.
    virtual TZoomViewConfig ViewConfig() const;
    // The settings group the stored brush slots are kept in (brushSize<code>, brushOpacity<code>,
    // brushHardness<code> where the row keeps hardness), the tool-less slots of the tool host's
    // configuration among them; none keeps them for the session only.
    virtual const char* SettingsGroup() const { return nullptr; }
    // The brush sizes "[" and "]" step through.
    virtual std::span<const int32_t> BrushSteps() const { return BrushSizeSteps; }

    // ---- The frame's routines -------------------------------------------------------------------
    void FormShow();
    void FormResize();
    void ZoomTo(int32_t Zoom, int32_t Cx, int32_t Cy);
    void ScrollViewTo(int32_t& X, int32_t& Y);
    int32_t ApplyZoomText();
    void cmbZoomExit();
    void cmbZoomSelect();
    int32_t ZoomStep(int32_t Value, bool Up) const;
    int32_t BrushSizeStep(int32_t Value, bool Up) const;
    int32_t ToolFromButtons();
    void SetTool(int32_t Tool);
    void ApplyToolAt(int32_t Tool, int32_t X, int32_t Y);
    void UpdateCirCursor();
    // Widens the area tools changed (picture coordinates, clipped to the portrait) and the pending step's.
    void ExtendDirtyRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
    // Repaints what changed since the last call.
    void RenderDirty();
    // The canvas part of Rect a render draws: all of it, or with DirtyOnly what covers the dirty area.
    TRect RenderArea(const TRect& Rect, int32_t Zoom, TPoint Origin, bool DirtyOnly) const;
    // The brush slots from the settings group, a value outside its row's limits keeping the slot's
    // own, and back; the second form commits and reports a failed write.
    void LoadBrushSlots();
    void SaveBrushSlots(TSettingsWriter& Writer) const;
    void SaveBrushSlots() const;
    bool keyDownProcess(int Key);
    bool keyUpProcess(int Key);
    // Canvas mouse input and the Original button; an editor with tools beyond the rows' rules wraps them.
    virtual void Image1MouseDown(Qt::MouseButton Button, QPoint Position);
    virtual void Image1MouseMove(Qt::MouseButtons Buttons, QPoint Position);
    virtual void Image1MouseUp(Qt::MouseButton Button, QPoint Position);
    // The second press of a double-click on the canvas (or an overlay that forwards it); by default a
    // press like the first, so that a brush dabs twice.
    virtual void Image1DblClick(Qt::MouseButton Button, QPoint Position);
    void tmrUpdateUITimer();
    virtual void btnOrigViewMouseDown();
    virtual void btnOrigViewMouseUp();

    // OK, Cancel, Esc and the window's close all end here; refused while a dialog of the editor's own is
    // open, whose answer would otherwise reach an editor that has closed.
    void done(int Result) override;
    // A dialog of the editor's own that is open (an adjustment, a question), the brush popup aside; null
    // when none is.
    QWidget* OpenDialogOfItsOwn() const;

    // ---- The undo list --------------------------------------------------------------------------
    void UndoSteps(int32_t Count);
    void RedoSteps(int32_t Count);
    void GoToStep(int32_t Index);
    void ClearUndo();
    void SetHistoryCapacity(int32_t Count);
    // The Undo and Redo buttons and a click on a line of the list.
    void btnUndoClick();
    void btnRedoClick();
    void lstHistoryClick();
    TUndoRecorder& Undo() { return FUndo; }

    // ---- Adjustments with a live preview ----------------------------------------------------------
    // Shows Command's dialog with its preview over the view; true when OK applied it as one undo step
    // (or as the command's own steps). Cancel and failures leave the picture as it was.
    bool RunAdjustCommand(const TAdjustCommand& Command);
    // While a dialog is open: the preview of the visible area (one pixel a canvas pixel, its (0, 0) at
    // canvas point AdjustPreviewOrigin) and its unadjusted copy.
    const TKIVLayer* AdjustPreview() const { return FAdjustPreview.get(); }
    const TKIVLayer* AdjustCopy() const { return FAdjustCopy.get(); }
    TPoint AdjustPreviewOrigin() const { return FAdjustAt; }

    TZoomView& View() const { return *FView; }
    TToolHost& Tools() const { return *FTools; }
    TRect FDirtyRect;
    bool FShowEdited = true;

    // Controls, by the names the editors and their tests use.
    QWidget* Pntoolbar = nullptr;
    QComboBox* cmbZoom = nullptr;
    QWidget* PnImage = nullptr;
    TCanvas* Image1 = nullptr;
    TCircleCursor* CirCursor = nullptr;
    QWidget* pnBrushOptions = nullptr;
    QLabel* lblBrushSize = nullptr;
    QLabel* lblOpacity = nullptr;
    QLabel* lblHardness = nullptr;
    QSlider* trbBrushSize = nullptr;
    QSlider* trbOpacity = nullptr;
    QSlider* trbHardness = nullptr;
    TNumEdit* edtBrushSize = nullptr;
    TNumEdit* edtOpacity = nullptr;
    TNumEdit* edtHardness = nullptr;
    // Where an editor puts its own option groups, above the undo list.
    QWidget* pnEditorOptions = nullptr;
    QListWidget* lstHistory = nullptr;
    QPushButton* btnUndo = nullptr;
    QPushButton* btnRedo = nullptr;
    // Ctrl+Z and Ctrl+Alt+Z, enabled for an editor with an undo list.
    QAction* actUndo = nullptr;
    QAction* actRedo = nullptr;
    QPushButton* btnOrigView = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QTimer* tmrUpdateUI = nullptr;
    QTimer* tmrRepeatcommand = nullptr;
    QPushButton* RzBitBtn1 = nullptr; // OK
    QPushButton* RzBitBtn2 = nullptr; // Cancel

  protected:
    // Builds the frame; the deriving editor calls it once at the end of its constructor, when its
    // rows can be asked for.
    void FormCreate();
    // Whether the editor has a progress bar and log of its own while it is open.
    bool FOwnsProgress = true;
    // Runs Work as a command of this window (busy cursor, errors shown, nothing escapes).
    bool Command(const char* Name, const std::function<void()>& Work, bool Quiet = false);

    // The window's side of the run. An editor's BeginAdjust makes FAdjustPreview and FAdjustCopy (or
    // leaves them empty when nothing of the picture shows); the frame puts the copy back, paints the
    // preview onto the canvas, records on the window's undo list and frees both when the dialog closed.
    bool CanStartAdjust() override { return !PortraitSize().isEmpty(); }
    void BeginAdjust(const TAdjustCommand&) override {}
    void RestoreUnadjusted(const TAdjustCommand& Run) override;
    void ShowAdjusted(const TAdjustCommand& Run, bool Preview) override;
    TUndoRecorder& AdjustRecorder() override { return FUndo; }
    int32_t AdjustKind() override { return 0; }
    void AdjustApplied(const TAdjustCommand& Run) override;
    void EndAdjust(const TAdjustCommand& Run) override;
    // Paints the preview onto the canvas, colour-managed.
    void PaintAdjustPreview();
    // Lets the preview and its copy go.
    void FreeAdjustPreview();
    std::unique_ptr<TKIVLayer> FAdjustPreview, FAdjustCopy;
    TPoint FAdjustAt;

    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    // The window's close button asks as Esc does.
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    void CreateOptionPanel(QWidget& Panel);
    void ConnectBrushControls();
    void ShowPercent(QSlider* Slider, TNumEdit* Edit);
    // Esc that nothing of the editor's own took: Cancel, asked first when there is work to lose.
    void EscapeCancels();
    // Whether the editor may close without its work: none to lose, or the operator said so.
    bool MayDiscard();
    // Brings a dialog of the editor's own to the front; false when none is open.
    bool RaiseOpenDialog();
    std::vector<QPointer<QDialog>> OpenDialogsOfItsOwn() const;

    // Before the tool host, whose stroke step records on it, and the list that follows it.
    TUndoRecorder FUndo;
    std::unique_ptr<THistoryView> FHistoryView;
    std::unique_ptr<TZoomView> FView;
    std::unique_ptr<TToolHost> FTools;
    std::unique_ptr<TAdjustRun> FAdjust;
    std::unique_ptr<TProgressBarTarget> FProgress;
    std::unique_ptr<TMemoLog> FLog;
    IProgressBar* FSavedProgress = nullptr;
    ILogLines* FSavedLog = nullptr;
    bool FTargetsSwapped = false;
    bool FFirstResize = true;
    // The zoom and origin the view was fitted to at show.
    std::pair<int32_t, TPoint> FFittedAt;
    // The canvas size the view was last laid out for.
    QSize FViewSize;
    bool FCreated = false;
};
