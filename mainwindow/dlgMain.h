// The main window of the retoucher: its controls, settings, language, workflow steps and brush slots.
#pragma once

#include "editors/frame/HistoryView.h"
#include "editors/frame/ToolHost.h"
#include "image/AdditionalUI.h"
#include "image/StepTable.h"
#include "image/common.h"
#include "mainwindow/AdjustCommands.h"
#include "mainwindow/ColorPresets.h"
#include "mainwindow/EditorLaunch.h"
#include "mainwindow/EyebrowPlacement.h"
#include "mainwindow/LibraryCommands.h"
#include "mainwindow/OneClickCommands.h"
#include "mainwindow/ProgramExport.h"
#include "mainwindow/RetouchWorkflow.h"
#include "platform/widgets/WindowKit.h"

#include <QDialog>
#include <QHash>
#include <QMainWindow>

#include <array>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QAction;
class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QUrl;
class TFrmSplashScreen;
class TmyCMS;
class TMyFilter;
class TUndoStep;
class TPortraitEditor;
class TKIVLayer;
class TKIVSelect;
class TSelectionBorder;
class TCanvas;
class TfrmBrushOptions;
class TfrmBatch;
class TFrmAcquireImage;
struct TBatchReport;
class TParamDialog;
class TfrmProperties;
class TfrmReprocess;
class TfrmRenamePreset;
class TZoomView;
struct TRetouchParams;
struct TFaceDrivenValues;
enum TLayerKind : int32_t;

// The main window's rule: a step down from above the table comes back to its last entry.
inline int32_t NextZoomStep(int32_t Zoom, bool Up)
{
    return NextStep(ZoomSteps, Zoom, Up, TBeyondTable::LastEntry);
}
inline int32_t NextBrushSizeStep(int32_t Size, bool Up)
{
    return NextStep(BrushSizeSteps, Size, Up, TBeyondTable::LastEntry);
}

// The first-run question whether to use colour management.
class TFrmCMSFirstTime : public QDialog
{
    Q_OBJECT
  public:
    explicit TFrmCMSFirstTime(QWidget* Parent = nullptr);
    // True for Yes.
    static bool Ask(QWidget* Parent);

  protected:
    void showEvent(QShowEvent* Event) override;
};

// The canvas tools; gaps in the numbering are codes no button gives.
enum TToolCode : int32_t {
    tcNone = -1, // no document
    tcSelect = 0,
    tcEraseSelection = 1,
    tcBrush = 2,
    tcHistoryBrush = 3,
    tcEyedropper = 4,
    tcZoomIn = 5,
    tcZoomOut = 6,
    tcHand = 7,
    tcFillSelection = 8,
    tcSelectAll = 9, // the menus' commands: no button gives them
    tcDeselect = 10,
    tcPreviewPick = 12, // picks the retouch preview's place
    tcNoseLine = 13,
    tcCloneStamp = 15,
    tcStampSource = 16,
    tcReretouch = 17,
    tcColorBrush = 20,
    tcAfterWarp = 23, // the repaint after an editor wrote into the layer
    tcDodge = 24,
    tcBurn = 25,
    tcSponge = 27,
    tcAfterColorPainting = 28,
    tcReselect = 31,
    tcHeal = 35,
    tcHealSource = 36,
    tcPencil = 40,
    tcEyebrow = 41, // eyebrow and eyelash placement
};

// What the window shows and records of a tool with an action of its own; the tool's row (ToolRows) takes
// its button, action and shortcut from here, and the window its captions, history captions and the
// steps that enable it.
struct TToolFace {
    TToolCode Code;
    // The button's and action's object names, and the action's shortcut (none: nullptr).
    const char* Button;
    const char* Action;
    const char* Shortcut;
    // The action's caption, which is also its tool tip and the button's.
    TCaptionPair Caption;
    // The history step's caption (the English one is recorded); {} for a tool that records no step.
    TCaptionPair Undo;
    // Enabled (E) or disabled (D) at each of the four workflow steps.
    const char* Steps;
};

// Every tool with an action of its own, in the tool column's order.
std::span<const TToolFace> ToolFaces();
// The face of Code; null for a tool without an action of its own.
const TToolFace* ToolFace(int32_t Code);

// Hands the events of the widgets it is installed on to OnEvent; true from OnEvent eats the event.
class TEventHook : public QObject
{
  public:
    std::function<bool(QObject* Watched, QEvent* Event)> OnEvent;

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override { return OnEvent && OnEvent(Watched, Event); }
};

// What stands in for the window's dialogs and outside programs when set: tests drive the window
// without anything modal or anything leaving the process.
struct TTestHooks {
    // The open dialog: given the start folder and filter, returns the chosen name.
    std::function<QString(const QString& Folder, const QString& Filter)> OpenDialog;
    // The save dialog: given the start name and filter, returns the chosen name and filter.
    std::function<QString(const QString& Start, QString& Filter)> SaveAsDialog;
    // The desktop's URL opener and the export's program chooser.
    std::function<bool(const QUrl& Url)> OpenUrl;
    std::function<QString(const QString& Caption)> ProgramDialog;
    // The batch run's final message; gets the report.
    std::function<void(const TBatchReport&)> BatchDone;
    // The extraction the jacket editor's "Change Background" runs.
    std::function<void(const TKIVLayer& Portrait, const TKIVLayer& Jacket, TKIVLayer& Working,
                       TKIVSelect& Selection)>
        ExtractWithJacket;
};

class TForm1 : public QMainWindow
{
    Q_OBJECT
  public:
    // Splash, when given, shows the creation's progress.
    explicit TForm1(TFrmSplashScreen* Splash = nullptr, QWidget* Parent = nullptr);
    ~TForm1() override;
    TTestHooks& Hooks() { return FHooks; }

    // ---- Eyebrow and eyelash placement (EyebrowPlacement.cpp) ---------------------------------------
    // Closes a pending placement; false only when the operator chose Cancel at the question.
    bool FinishEyebrowPlacement(bool Apply, bool Ask)
    {
        return FEyebrows->FinishEyebrowPlacement(Apply, Ask);
    }
    void actAddEBExecute();
    // The guide line from a two-click line's first click to the mouse (the nose line, the eyebrows).
    void updateLine();
    TEyebrowPlacement& Eyebrows() { return *FEyebrows; }

    // Runs an editor on the displayed layer (dlgMain_editors.cpp); true when it recorded a step.
    bool OpenPortraitEditor(TPortraitEditor& Editor, const std::string& Caption);
    // Stops what of the main window would run on under an editor about to open.
    void StepAsideForEditor();
    // What an editor of the table (EditorLaunch.h) keeps between uses; freed with the window.
    TKeptEditor& KeptEditor(const TEditorRow& Row);

  private:
    // Connects the table's actions to their editors' launches.
    void ConnectEditors();
    std::vector<TKeptEditor> FKeptEditors;
    void CreateEyebrowPlacement(QWidget* Panel);
    std::unique_ptr<TEyebrowPlacement> FEyebrows;

  public:
    // ---- Colour presets (ColorPresets.cpp, with their handlers; the host in dlgMain_presets.cpp) -------
    TColorPresets& ColorPresets() { return *FColorPresets; }

  private:
    void CreateColorPresets(QWidget* Panel, QBoxLayout* Layout);
    std::unique_ptr<TColorPresets> FColorPresets;

  public:
    void LoadMainSettings();
    void SaveMainSettings();
    void ApplyLanguage(int32_t Index);
    void SetStep(TWorkflowStep Step);
    // The captions and pictures that depend on both the step and the language.
    void ShowStepCaptions(TWorkflowStep Step);
    // Each tool button's hint: its action's caption and keys, with the source-point advice for stamp and
    // heal.
    static QString ToolHint(int32_t Tool, const QAction& Action);
    void ShowToolHints();
    void ArrangeSidePanels();
    void FitSidePanelWidth();
    void SyncBrush();
    void SetTool(TToolCode Code);
    TToolCode ToolFromButtons();
    void ReleaseToolButtons();
    // The window's tools as rows of the frame's tool host (dlgMain_toolrows.cpp).
    std::vector<TToolRow> ToolRows();
    // The tool host: the tool, strokes, the brush circle, the modifier keys and the brush popup.
    std::unique_ptr<TToolHost> FTools;
    TToolCode Tool() const { return TToolCode(FTools->Tool()); }

    // Documents: loading from a file, closing, the open command, drops and the command line.
    bool LoadImageFile(const QString& FileName, const QImage* Graphic, int32_t Dpi);
    void CloseDocument();
    // The product's name, and the document's file while one is open.
    void UpdateWindowTitle();
    void Fileopen1Execute();
    void OpenDroppedFile(const QString& FileName);
    void tmrOneShotTimer();
    static bool IsSupportedDropExtension(const QString& FileName);
    // Save As: asks for a name and format, then saves; false when cancelled or failed.
    bool RunSaveAs();
    bool SaveImageFile(const QString& FileName, int32_t Format);
    // The name a save writes and its format: a typed extension of either format decides it and stays;
    // any other gives way to the extension of Format, the selected filter's.
    static QString SaveNameFor(const QString& Chosen, int32_t& Format);
    // Asks whether to save a modified document; false when the operator cancels or the save fails.
    bool AskToSaveChanges();
    // A recorded undo caption in the interface's language (both languages' captions are known).
    static QString HistoryCaption(const std::string& Recorded);
    // Undo (-1), redo (1), or a jump to a line of the history list (Line, with Steps 0).
    void MoveInHistory(int32_t Steps, int32_t Line = -1);

    // View: zoom, scrolling, painting and the selection outline.
    void SetZoom(int32_t Zoom, int32_t AnchorX, int32_t AnchorY);
    void ScrollViewTo(int32_t& X, int32_t& Y);
    void RenderView(bool UpdateRectOnly);
    void DrawSelectionBorder(bool Remap);
    int32_t ApplyZoomText();
    void ResetViewForDocument();
    void PaintCanvasRect(const TRect& Viewport, bool UpdateOnly);
    void FormResize();
    void cmbZoomExit();
    void tmrUpdateImageTimer();
    void tmrUpdateUITimer();

    // Tools and strokes on the canvas: positions are canvas pixels.
    void Image1MouseDown(Qt::MouseButton Button, QPoint Position, Qt::KeyboardModifiers Modifiers = {});
    void Image1MouseMove(Qt::MouseButtons Buttons, QPoint Position);
    void Image1MouseUp(Qt::MouseButton Button, QPoint Position);
    // Qt key codes; true when the key was handled.
    bool keyDownProcess(int Key);
    bool keyUpProcess(int Key);
    void UpdateCirCursor();
    void SetSelectMode(bool On);
    // The one place where a command code and a document point become one engine operation: the row
    // of Code applies.
    void DoCommand(int32_t Code, int32_t X, int32_t Y);
    TPoint DocumentPoint(QPoint CanvasPoint) const;
    void Shape1MouseDown();
    void actSelectAllExecute();
    void actDeselectExecute();
    void ActReselectExecute();
    // The host's poll of the popup: takes its values into the tool's controls, closes it when asked.
    void PollBrushPopup();
    void btnShowOrigMouseDown();
    void btnShowOrigMouseUp();
    // Reset: reloads the document from its file, asking first when it was changed.
    void Button1Click();
    // Actions without a handler are disabled, so that no enabled command does nothing.
    void DisableUnhandledActions();

    static constexpr int32_t UnsetCoordinate = TToolHost::UnsetCoordinate;
    // A source-point tool's state: the point Alt-clicked, the offset a stroke paints with, whether the
    // offset is kept for the next strokes, and whether a stroke of it is running.
    struct TSourcePoint {
        TPoint Source{UnsetCoordinate, UnsetCoordinate};
        TPoint Offset;
        bool Aligned = false;
        bool Stroke = false;
    };
    TSourcePoint FStamp, FHeal;
    TLineAnchor FLine;

    QAction* Action(const QString& Name) const { return FActions.value(Name); }
    // The colour manager this window owns and publishes as CMSEngine.
    TmyCMS* CMS() const { return FCMS.get(); }
    QToolButton* ToolButton(const QString& Name) const { return FToolButtons.value(Name); }

    std::unique_ptr<TMyFilter> FDocument;
    // The history list, following the document's recorder; declared after the document, so that it
    // lets go of the recorder first.
    std::unique_ptr<THistoryView> FHistoryView;
    std::unique_ptr<TSelectionBorder> FSelectionBorder;
    QString FFileName;
    // The view of the document: zoom, origin, scrolling, the zoom box and the hand.
    std::unique_ptr<TZoomView> FView;
    int32_t Zoom() const;
    TPoint ViewOrigin() const;
    // The file the title names: the one opened, or the one last saved to.
    QString FTitleFile;
    // The command line's file, opened once the message loop runs.
    QString FCommandLineFile;

    // Workflow and tool state.
    TWorkflowStep FStep = wsNoDocument;
    int32_t FLastHardness = 0;
    bool FShowSelection = true;
    // Whether the fill tool's click filled anything; a click that fills nothing records no step.
    bool FFillChanged = false;
    bool FSelectMode = false;

    QHash<QString, QLabel*> FStepPictures;
    QHash<QString, QTimer*> FTimers;

  public slots:
    void trbSelBrushSizeChange(int Position);
    void trbBrushSizeChange(int Position);
    void trbBrushOpacityChange(int Position);
    void trbStampBrushOpacityChange(int Position);
    void edtSelBrushSizeExit();
    void edtBrushSizeExit();
    void edtBrushOpacityExit();
    void edtStampBrushOpacityExit();
    void trbFeatherChange(int Position);
    void edtFeatherExit();

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

  private:
    // The window's controls: no other code reaches them, and tests find them by object name.
    QPlainTextEdit* Memo1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QStatusBar* StatusBar = nullptr;
    // The tool buttons, in a column beside the canvas as image editors keep them.
    QWidget* pnTools = nullptr;
    QGroupBox* grpSelOption = nullptr;
    QWidget* PnColorBrush = nullptr;
    QWidget* PnOfButton = nullptr;
    QPushButton* btnSaveAs = nullptr;
    QPushButton* btnLevel = nullptr;
    QCheckBox* chkStampAlign = nullptr;
    QCheckBox* chkHealAlign = nullptr;
    TNumEdit* edtSelBrushSize = nullptr;
    TNumEdit* edtStampBrushOpacity = nullptr;
    QWidget* CirCursor = nullptr;
    QWidget* StampOrigCursor = nullptr;
    QWidget* RzLine1 = nullptr;
    QPushButton* btnBackToStep1 = nullptr;
    QPushButton* btnRepeatFilter = nullptr;
    QLineEdit* Edit2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    QWidget* Panel4 = nullptr;
    QWidget* pnImage = nullptr;
    TCanvas* Image1 = nullptr;
    QGroupBox* grpBrushOption = nullptr;
    QGroupBox* grpHistory = nullptr;
    QListWidget* lstHistory = nullptr;
    QPushButton* btnstep = nullptr;
    QPushButton* btnUndo = nullptr;
    QPushButton* btnRedo = nullptr;
    QToolButton* btnShowOrig = nullptr;
    QComboBox* cmbZoom = nullptr;
    QComboBox* CmbLightZone = nullptr;
    QComboBox* CmbSatDeSat = nullptr;
    QCheckBox* chkShowSelection = nullptr;
    QSlider* trbSelBrushSize = nullptr;
    QSlider* trbFeather = nullptr;
    QSlider* trbBrushSize = nullptr;
    QSlider* trbBrushOpacity = nullptr;
    QSlider* trbStampBrushOpacity = nullptr;
    TNumEdit* edtFeather = nullptr;
    TNumEdit* edtBrushSize = nullptr;
    TNumEdit* edtBrushOpacity = nullptr;
    QToolButton* Shape1 = nullptr;
    QToolBar* RzToolbar1 = nullptr;

    void CreateActions();
    void ConnectToolActions();
    void CreateToolHost();
    // The tool host's side of the window: the rows' tool changed.
    void ToolChanged(TToolCode Code);
    // The nose line: the first click anchors it, the second draws it as one step.
    void NoseLineClick(int32_t X, int32_t Y);
    // True (and says why) when a stroke or another command's step is still open.
    bool RefuseWhileBusy();
    // True (and says why) while an adjustment dialog is open: its step is still to come, on this document.
    bool RefuseUnderDialog();
    void RunSelectionCommand(int32_t Code, const char* Caption);
    void FeatherAndOutline();
    void UpdateSelectionActions();
    // The undo and redo keys and menu lines: enabled where their buttons are and there is a step to go to.
    void UpdateUndoActions();
    void ConnectCommands();
    void CreateMenus();
    void CreateToolPanel();
    void CreateSidePanel();
    void CreateCanvasAndStatus();
    void CreateView();
    void CreateTimers();
    void ConnectControls();
    QAction* AddAction(const char* Name, const char* Shortcut = nullptr, bool Checkable = false);
    // Runs Work as the window's command named Command (see RunCommand); Quiet commands, the small
    // steps of drags, timers and sliders, show no busy cursor.
    bool Command(const char* Command, const std::function<void()>& Work, bool Quiet = false);
    QToolButton* AddToolButton(QWidget* Parent, const char* Name, const char* ActionName);
    void PressToolButton(QToolButton* Button);
    bool ToolButtonDown(const char* Name) const;

    QHash<QString, QAction*> FActions;
    QHash<QString, QToolButton*> FToolButtons;
    QHash<QString, QMenu*> FMenus;
    QButtonGroup* FToolGroup = nullptr;
    std::unique_ptr<TProgressBarTarget> FProgressTarget;
    std::unique_ptr<TMemoLog> FMemoLog;
    std::unique_ptr<TEditText> FTimingText;
    bool FFeatherPending = false;
    bool FShownOnce = false;
    int64_t FOutlineTime = 0;
    int32_t FOutlineTicks = 0;
    TFrmSplashScreen* FSplash = nullptr;
    std::unique_ptr<TmyCMS> FCMS; // published as CMSEngine while the window lives
    // The face detector's cascades, read beside the window's start (see the constructor); waited for as
    // the window closes.
    std::future<void> FDetectorPrepared;
    TTestHooks FHooks;

    // Preferences and re-retouch: the preferences dialog, the history length it sets, and the dialog
    // that asks for the skin grain of a re-retouch stroke.
  public:
    void mnuPropertiesClick();
    void ApplyHistoryLimit();
    TfrmProperties* frmProperties = nullptr;
    TfrmReprocess* frmReprocess = nullptr;

  private:
    void ConnectPreferences();
    // The release of a re-retouch stroke: asks for the grain and retouches the painted area as one step.
    void FinishReretouchStroke(TUndoStep* Step);
    // The zoom that shows the whole document in the canvas, centred.
    void FitDocumentToCanvas();
    bool FFitPending = false;
    int32_t FFitZoom = 0;

  public:
    // ---- Adjustment commands with a live preview (AdjustCommands.cpp; the host in dlgMain_adjust.cpp) ---
    TAdjustCommands& Adjustments() { return *FAdjustments; }
    // Leaves the selection mode with the hand tool, so that the dialog's preview shows the picture.
    void LeaveSelectModeForDialog();

  private:
    void ConnectAdjustCommands();
    std::unique_ptr<TAdjustCommands> FAdjustments;

  public:
    // ---- The stored-item library: import windows and browsers (LibraryCommands.cpp) ----
    TLibraryCommands& Library() { return *FLibrary; }

  private:
    std::unique_ptr<TLibraryCommands> FLibrary;

  public:
    // File and Help menus, double clicks that open a file, and the export to outside programs
    // (dlgMain_file.cpp).
    void actCloseExecute();
    void Quit1Click();
    void ColorSettings1Click();
    void About1Click();
    void PPHelp1Click();
    // Sets the programs the exports start.
    void smExportProgramsClick();
    void FormDblClick();
    void Panel2DblClick();

  private:
    void ConnectFileCommands();
    std::unique_ptr<TProgramExport> FExport;
    TEventHook FDoubleClicks;

  public:
    TfrmBrushOptions* frmBrushOptions = nullptr;

  public:
    // ---- Batch processing (dlgMain_batch.cpp) ------------------------------------------------------
    // Closes the document (asking first when it changed), shows the batch window and runs its list.
    void actMultiRetouchExecute();
    TfrmBatch* frmBatch = nullptr;

  private:
    void ConnectBatch();
    // ---- end of batch processing -----------------------------------------------------------------

  public:
    // ---- Scanning (dlgMain_scan.cpp) ---------------------------------------------------------------
    // Offers a changed document for saving, shows the scanner window and opens its picture as a new
    // document at the scan's output resolution.
    void Acquirefromscanner1Click();
    TFrmAcquireImage* frmAcquire = nullptr;

  private:
    void ConnectScanner();
    // ---- end of scanning ---------------------------------------------------------------------------

    // ---- One-click corrections and turns (OneClickCommands.cpp, the host in dlgMain_auto.cpp); the
    // retouch workflow (RetouchWorkflow.cpp, the host in dlgMain_retouch.cpp)
  public:
    TOneClickCommands& OneClick() { return *FOneClick; }
    TRetouchWorkflow& Retouch() { return *FRetouch; }

  private:
    void ConnectAutoCorrections();
    std::unique_ptr<TOneClickCommands> FOneClick;
    void CreateRetouchWorkflow();
    std::unique_ptr<TRetouchWorkflow> FRetouch;
};
