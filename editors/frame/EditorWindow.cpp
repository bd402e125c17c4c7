// The editor window frame: building the window, its show and resize, the view and tools wired to the
// canvas, the keys, the brush controls and the editor's own undo list.
#include "editors/frame/EditorWindow.h"

#include "editors/frame/HistoryView.h"
#include "editors/frame/ParamDialog.h"
#include "editors/frame/ViewSampling.h"
#include "image/SettingsWriter.h"
#include "platform/SystemMemory.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace
{

// The frame's own captions; each editor puts its table on top of them.
const TNamedCaption FrameCaptions[] = {
    {"RzBitBtn1", Captions::Ok},
    {"RzBitBtn2", Captions::Cancel},
    {"lblBrushSize", {"ขนาด", "Size"}},
    {"lblOpacity", {"ความทึบ", "Opacity"}},
    {"lblHardness", {"ความแข็ง", "Hardness"}},
    {"btnUndo", {"เลิกทำ", "Undo"}},
    {"btnRedo", {"ทำซ้ำ", "Redo"}},
    {"btnOrigView", {"ภาพต้นฉบับ", "Original"}},
    {"grpBrush", {"แปรง", "Brush"}},
};

// Asked on Esc and on the close button, and only when the undo list holds steps (HasChanges).
constexpr TCaptionPair DiscardQuestion = {"ยกเลิกการแก้ไขทั้งหมดในหน้าต่างนี้หรือไม่?",
                                          "Discard the changes made in this window?"};

// A percent edit shows position * 100 div 255 of a 0..255 slider.
int32_t PercentOf(int32_t Position)
{
    // Integer division truncates: 128 gives 12800 / 255 = 50, 255 gives 100, and 1 gives 0.
    return Position * 100 / 255;
}

} // namespace

TEditorWindow::TEditorWindow(QWidget* Parent) : QDialog(Parent)
{
    // The undo list reaches the editor's layer and selection only through these callbacks;
    // UndoLayer and UndoSelection return them for each kind.
    TUndoTargets targets;
    targets.Find = [this](int32_t Kind) { return TUndoTarget{UndoLayer(Kind), UndoSelection(Kind)}; };
    targets.ActiveSelection = [this] { return ActiveSelection(); };
    targets.Restored = [this](int32_t, const TRect& Area) {
        // A restored area is widened by a pixel on each side before it is marked dirty;
        // ExtendDirtyRect clips it to the image, and the caller's RenderDirty draws it.
        ExtendDirtyRect(Area.Left - 1, Area.Top - 1, Area.Right + 1, Area.Bottom + 1);
    };
    FUndo.SetTargets(std::move(targets));
    // The steps may take a quarter of the machine, less what the heap already holds.
    FUndo.FMemoryBudgetKB = int32_t(std::clamp<int64_t>(PhysicalMemoryBytes() / 4 / 1024, 0, INT32_MAX));
    FUndo.FHeapBytes = HeapAllocatedBytes;
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The window is modal; eventFilter only takes keys while activeModalWidget() is this window.
    setModal(true);
}

TEditorWindow::~TEditorWindow()
{
    // The filter is application-wide; it is removed here as well for an editor destroyed while
    // shown, and the caller's progress and log targets come back if no hide has restored them.
    qApp->removeEventFilter(this);
    if (FTargetsSwapped)
        SetProgressTarget(FSavedProgress, FSavedLog);
}

bool TEditorWindow::Command(const char* Name, const std::function<void()>& Work, bool Quiet)
{
    // The result tells whether the work ran; eventFilter counts a key whose work did not run as
    // handled.
    return RunCommand(this, Name, Work, Quiet);
}

// ---- Building ----------------------------------------------------------------------------------------

int64_t TEditorWindow::LayerPixelLimit() const
{
    const QSize portrait = PortraitSize();
    // Eight times the portrait's area, never below 2^20 pixels: a 100×100 portrait gives 80000,
    // raised to 1048576, and 1000×1000 gives 8000000.
    return std::max<int64_t>(8 * int64_t(portrait.width()) * portrait.height(), int64_t(1) << 20);
}

void TEditorWindow::FormCreate()
{
    // Later calls return at once, so the widgets are built only once.
    if (FCreated)
        return;
    FCreated = true;
    // Without a window manager nothing maximises the window: it asks for the screen's free area itself,
    // and the dialog's placing at show puts it there.
    resize(screen()->availableGeometry().size());
    setWindowState(Qt::WindowMaximized);

    Pntoolbar = Named(new QWidget(this), "Pntoolbar");
    auto* toolColumn = new QVBoxLayout(Pntoolbar);
    toolColumn->setContentsMargins(4, 4, 4, 4);
    cmbZoom = Named(new QComboBox(Pntoolbar), "cmbZoom");
    cmbZoom->setEditable(true);
    // Preset zooms; the box is editable, and a typed percentage is applied when editing finishes
    // (cmbZoomExit).
    cmbZoom->addItems({"150%", "100%", "75%", "66%", "50%", "25%", "20%"});
    cmbZoom->setEditText("100%");
    cmbZoom->setFixedWidth(72);
    toolColumn->addWidget(cmbZoom);

    PnImage = Named(new QWidget(this), "PnImage");
    PnImage->setAutoFillBackground(true);
    QPalette palette = PnImage->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Dark));
    PnImage->setPalette(palette);
    PnImage->setMinimumSize(200, 200);
    Image1 = Named(new TCanvas(PnImage), "Image1");
    // The view takes the focus at show and on a click, so that no edit keeps the editor's keys.
    Image1->setFocusPolicy(Qt::ClickFocus);
    auto* imageLayout = new QVBoxLayout(PnImage);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    imageLayout->addWidget(Image1);
    // An overlay on PnImage that lets the mouse through to the canvas; it stays hidden until the
    // tools place it.
    CirCursor = Named(new TCircleCursor(PnImage, false), "CirCursor");
    CirCursor->setAttribute(Qt::WA_TransparentForMouseEvents);
    CirCursor->hide();

    pnBrushOptions = Named(new QWidget(this), "pnBrushOptions");
    pnBrushOptions->setFixedWidth(260);
    CreateOptionPanel(*pnBrushOptions);

    // Three columns: the tool buttons, the image taking all spare width (stretch 1), and the
    // 260-pixel option panel.
    auto* main = new QHBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(Pntoolbar);
    main->addWidget(PnImage, 1);
    main->addWidget(pnBrushOptions);

    // Made in this order because each is handed what came before it: the view needs Image1 and
    // cmbZoom, the tools need FView and the brush sliders built by CreateOptionPanel.
    FView = std::make_unique<TZoomView>(*Image1, ViewConfig());
    FView->SetZoomBox(cmbZoom);
    // The view asks for a rectangle, and RenderView draws it smoothed at the current zoom and
    // origin, not limited to the dirty area.
    FView->OnRender = [this](QImage& Picture, const TRect& Rect) {
        RenderView(Picture, FView->Zoom(), true, true, false, Rect, FView->Origin());
    };
    FTools = std::make_unique<TToolHost>(
        *this, *FView, [this] { return &FUndo; }, ToolRows(), ToolConfig());
    FTools->SetCircle(CirCursor);
    FTools->SetBrushControls(trbBrushSize, trbOpacity, trbHardness);
    FTools->BrushSizeStep = [this](int32_t Value, bool Up) { return BrushSizeStep(Value, Up); };
    FTools->OnToolChanged = [this](int32_t Tool) { ToolChosen(Tool); };
    FTools->OnStrokeFailed = [this](const QString& Message) {
        ShowMessage(this, TMessageKind::Error, Message);
    };
    FTools->CreateButtons(*Pntoolbar);
    // The dialogs ask for their previews themselves as their values change.
    FAdjust = std::make_unique<TAdjustRun>(*this, static_cast<IAdjustHost&>(*this), nullptr, nullptr);

    // A press, move or release on the canvas goes to the tools, and then the dirty area is drawn.
    FTools->RouteCanvasMouse(
        [this](QMouseEvent& Event) { Image1MouseDown(Event.button(), Event.position().toPoint()); },
        [this](QMouseEvent& Event) { Image1MouseMove(Event.buttons(), Event.position().toPoint()); },
        [this](QMouseEvent& Event) { Image1MouseUp(Event.button(), Event.position().toPoint()); });
    // A double click acts as one more press at the same point (Image1DblClick).
    Image1->OnMouseDoubleClick = [this](QMouseEvent* Event) {
        Command(
            "Tool", [&] { Image1DblClick(Event->button(), Event->position().toPoint()); }, true);
    };
    Image1->OnResize = [this] {
        Command(
            "Resize", [&] { FormResize(); }, true);
    };
    // A typed zoom is applied when its editing finishes, a listed one when it is chosen.
    connect(cmbZoom->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        Command(
            "Zoom", [&] { cmbZoomExit(); }, true);
    });
    connect(cmbZoom, &QComboBox::activated, this, [this] {
        Command(
            "Zoom", [&] { cmbZoomSelect(); }, true);
    });

    tmrUpdateUI = Named(new QTimer(this), "tmrUpdateUI");
    // Every 50 ms the timer hides the circle cursor once the mouse has left the image panel.
    tmrUpdateUI->setInterval(50);
    connect(tmrUpdateUI, &QTimer::timeout, this, [this] {
        Command(
            "Update", [&] { tmrUpdateUITimer(); }, true);
    });
    tmrRepeatcommand = Named(new QTimer(this), "tmrRepeatcommand");
    // This timer is only stopped here: at show, at hide and on a mouse move without the left
    // button.
    tmrRepeatcommand->setInterval(200);
    // Connected only now that FTools exists, since each slider change calls into the tools.
    ConnectBrushControls();
    ApplyLanguage();
}

void TEditorWindow::CreateOptionPanel(QWidget& Panel)
{
    auto* column = new QVBoxLayout(&Panel);
    column->setContentsMargins(6, 6, 6, 6);
    auto* brush = Named(new QGroupBox(&Panel), "grpBrush");
    auto* brushRows = new QVBoxLayout(brush);
    lblBrushSize = Named(new QLabel(brush), "lblBrushSize");
    // The size runs 1..1000 and its edit shows it as is; opacity and hardness run 0..255 and their
    // edits show percent.
    trbBrushSize = MakeSlider(brush, "trbBrushSize", 1, 1000, 50);
    edtBrushSize = Named(new TNumEdit(brush), "edtBrushSize");
    brushRows->addWidget(SliderRow(brush, lblBrushSize, trbBrushSize, edtBrushSize));
    lblOpacity = Named(new QLabel(brush), "lblOpacity");
    trbOpacity = MakeSlider(brush, "trbOpacity", 0, 255, 255);
    edtOpacity = Named(new TNumEdit(brush), "edtOpacity");
    brushRows->addWidget(SliderRow(brush, lblOpacity, trbOpacity, edtOpacity));
    lblHardness = Named(new QLabel(brush), "lblHardness");
    trbHardness = MakeSlider(brush, "trbHardness", 0, 255, 128);
    for (QSlider* slider : {trbBrushSize, trbOpacity, trbHardness})
        JumpOnClick(slider);
    edtHardness = Named(new TNumEdit(brush), "edtHardness");
    QWidget* hardnessRow = SliderRow(brush, lblHardness, trbHardness, edtHardness);
    hardnessRow->setObjectName("HardnessRow");
    brushRows->addWidget(hardnessRow);
    column->addWidget(brush);

    // An empty column for an editor's own controls, between the brush group and the history list.
    pnEditorOptions = Named(new QWidget(&Panel), "pnEditorOptions");
    new QVBoxLayout(pnEditorOptions);
    pnEditorOptions->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pnEditorOptions);

    lstHistory = Named(new QListWidget(&Panel), "lstHistory");
    // The history list takes the panel's spare height (stretch 1).
    column->addWidget(lstHistory, 1);
    auto* undoRow = new QHBoxLayout;
    btnUndo = Named(new QPushButton(&Panel), "btnUndo");
    btnRedo = Named(new QPushButton(&Panel), "btnRedo");
    undoRow->addWidget(btnUndo);
    undoRow->addWidget(btnRedo);
    column->addLayout(undoRow);
    btnOrigView = Named(new QPushButton(&Panel), "btnOrigView");
    column->addWidget(btnOrigView);
    ProgressBar1 = Named(new QProgressBar(&Panel), "ProgressBar1");
    ProgressBar1->setTextVisible(false);
    column->addWidget(ProgressBar1);
    // Hidden: it only receives the editor's log while the editor is shown.
    Memo1 = Named(new QPlainTextEdit(&Panel), "Memo1");
    Memo1->hide();
    auto* buttons = new QHBoxLayout;
    RzBitBtn1 = Named(new QPushButton(&Panel), "RzBitBtn1");
    RzBitBtn2 = Named(new QPushButton(&Panel), "RzBitBtn2");
    // Enter presses OK only where the editor says so (keyPressEvent), never by the dialog's default.
    RzBitBtn1->setAutoDefault(false);
    RzBitBtn2->setAutoDefault(false);
    buttons->addWidget(RzBitBtn1);
    buttons->addWidget(RzBitBtn2);
    column->addLayout(buttons);

    connect(btnUndo, &QPushButton::clicked, this, [this] { Command("Undo", [&] { btnUndoClick(); }); });
    connect(btnRedo, &QPushButton::clicked, this, [this] { Command("Redo", [&] { btnRedoClick(); }); });
    // Ctrl+Z undoes and Ctrl+Alt+Z redoes while the window is active; FormShow enables them only
    // when there is an undo list.
    for (auto [action, name, keys] :
         {std::tuple{&actUndo, "actUndo", "Ctrl+Z"}, std::tuple{&actRedo, "actRedo", "Ctrl+Alt+Z"}}) {
        *action = Named(new QAction(this), name);
        (*action)->setShortcut(QKeySequence(keys));
        (*action)->setShortcutContext(Qt::WindowShortcut);
        // An editor without an undo list may give the keys a meaning of its own.
        (*action)->setEnabled(false);
        addAction(*action);
    }
    connect(actUndo, &QAction::triggered, this, [this] { Command("Undo", [&] { btnUndoClick(); }); });
    connect(actRedo, &QAction::triggered, this, [this] { Command("Redo", [&] { btnRedoClick(); }); });
    // The history view follows FUndo's steps by itself; the editor only reads its current row on a
    // click.
    FHistoryView = std::make_unique<THistoryView>(*lstHistory);
    FHistoryView->Follow(&FUndo);
    connect(lstHistory, &QListWidget::itemClicked, this,
            [this] { Command("History", [&] { lstHistoryClick(); }); });
    // Holding Original shows the unedited picture and releasing it shows the edited one again,
    // each with a full redraw.
    connect(btnOrigView, &QPushButton::pressed, this, [this] {
        Command(
            "Original", [&] { btnOrigViewMouseDown(); }, true);
    });
    connect(btnOrigView, &QPushButton::released, this, [this] {
        Command(
            "Original", [&] { btnOrigViewMouseUp(); }, true);
    });
    connect(RzBitBtn1, &QPushButton::clicked, this, [this] {
        // Any pending mode is ended first so that its work is kept, then the dialog accepts.
        Command("OK", [&] {
            EndPendingMode();
            accept();
        });
    });
    // Cancel asks no question; the discard question belongs to Esc and the close button. Like
    // accept, reject goes through done, which refuses while a dialog of the editor's own is open.
    connect(RzBitBtn2, &QPushButton::clicked, this, [this] { reject(); });
}

void TEditorWindow::ShowPercent(QSlider* Slider, TNumEdit* Edit)
{
    Edit->SetValue(PercentOf(Slider->value()));
}

void TEditorWindow::ConnectBrushControls()
{
    // Each brush slider change stores the tool's settings, applies them and redraws the circle
    // cursor.
    const auto changed = [this] {
        FTools->StoreBrushSettings();
        ApplyBrushSettings();
        UpdateCirCursor();
    };
    connect(trbBrushSize, &QSlider::valueChanged, this, [this, changed](int Position) {
        // The edit follows the slider before Command runs the store.
        edtBrushSize->SetValue(Position);
        Command("Brush Size", changed, true);
    });
    connect(trbOpacity, &QSlider::valueChanged, this, [this, changed] {
        ShowPercent(trbOpacity, edtOpacity);
        Command("Opacity", changed, true);
    });
    connect(trbHardness, &QSlider::valueChanged, this, [this, changed] {
        ShowPercent(trbHardness, edtHardness);
        Command("Hardness", changed, true);
    });
    connect(edtBrushSize, &TNumEdit::editingFinished, this, [this] {
        // A size outside the slider's range, or no number at all, puts the slider's size back.
        const int32_t value = edtBrushSize->Number() ? edtBrushSize->IntValue() : trbBrushSize->minimum() - 1;
        if (value < trbBrushSize->minimum() || value > trbBrushSize->maximum())
            edtBrushSize->SetValue(trbBrushSize->value());
        else
            trbBrushSize->setValue(value);
    });
    for (auto [slider, edit] : {std::pair{trbOpacity, edtOpacity}, std::pair{trbHardness, edtHardness}})
        connect(edit, &TNumEdit::editingFinished, this, [slider = slider, edit = edit] {
            if (const std::optional<double> typed = edit->Number())
                slider->setValue(Round(std::clamp(*typed, 0.0, 100.0) * 255 / 100));
            // The edit is always rewritten from the slider: 102 shows as 10200 / 255 = 40, and
            // text that is no number shows the old value.
            edit->SetValue(PercentOf(slider->value()));
        });
    // The edits start at the sliders' first values: size 50, opacity 100 for 255, and hardness 50
    // for 128.
    edtBrushSize->SetValue(trbBrushSize->value());
    ShowPercent(trbOpacity, edtOpacity);
    ShowPercent(trbHardness, edtHardness);
}

void TEditorWindow::ApplyLanguage()
{
    // The frame's captions come first; the tools add theirs only once FormCreate has made them, so
    // this may run before that.
    ApplyNamedCaptions(*this, FrameCaptions);
    if (FTools)
        FTools->ApplyLanguage(LanguageIndex);
}

TZoomViewConfig TEditorWindow::ViewConfig() const
{
    TZoomViewConfig config;
    config.ScrollMargin = 10;
    config.Fit = TFitRule::Editor;
    config.StepRule = TBeyondTable::EntryBeforeLast;
    // The grey of the view outside the picture; RenderView passes it on when it samples.
    config.OutsideGrey = 111;
    return config;
}

// ---- Brush slots in the settings store ------------------------------------------------------------

void TEditorWindow::LoadBrushSlots()
{
    // An editor without a settings group keeps no brush slots; loading and saving are both
    // skipped.
    if (const char* group = SettingsGroup())
        FTools->LoadBrushSlots(group);
}

void TEditorWindow::SaveBrushSlots(TSettingsWriter& Writer) const
{
    FTools->SaveBrushSlots(Writer);
}

void TEditorWindow::SaveBrushSlots() const
{
    if (!SettingsGroup())
        return;
    // All slots go through one writer and are committed together.
    TSettingsWriter writer(SettingsGroup());
    SaveBrushSlots(writer);
    writer.Commit();
}

// ---- Show, resize, close -------------------------------------------------------------------------

void TEditorWindow::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // A spontaneous show comes from the window system, such as restoring a minimised window; only
    // a show by the program sets the editor up again.
    if (!Event->spontaneous())
        Command("Open", [&] {
            FormShow();
            Opened();
        });
}

void TEditorWindow::FormShow()
{
    TBusyCursor busy;
    // FTargetsSwapped stops a second show from saving the editor's own targets as if they were the
    // caller's.
    if (FOwnsProgress && !FTargetsSwapped) {
        // The editor's own bar and log for as long as it is open; the caller's come back at hide.
        FSavedProgress = ProgressTarget;
        FSavedLog = LogTarget;
        FProgress = std::make_unique<TProgressBarTarget>(ProgressBar1);
        FLog = std::make_unique<TMemoLog>(Memo1);
        SetProgressTarget(FProgress.get(), FLog.get());
        FTargetsSwapped = true;
    }
    CreateWorkObjects();
    const QSize size = PortraitSize();
    // A capacity of 0 means no undo list: history, Undo, Redo and their shortcuts are hidden or
    // disabled, and FUndo is not opened.
    const int32_t capacity = HistoryCapacityAtShow();
    lstHistory->setVisible(capacity > 0);
    btnUndo->setVisible(capacity > 0);
    btnRedo->setVisible(capacity > 0);
    actUndo->setEnabled(capacity > 0);
    actRedo->setEnabled(capacity > 0);
    if (capacity > 0) {
        // FUndo is opened for the portrait's size before its capacity is set.
        FUndo.Open(size.width(), size.height());
        SetHistoryCapacity(capacity);
    }
    FView->SetImageSize(size.width(), size.height());
    // The zoom is reset to 100 at origin 0,0 before Fit, so no view from an earlier opening
    // carries over.
    FView->SetState(100, {0, 0});
    FDirtyRect = {};
    FTools->EndStroke();
    // The first tool row is chosen, its button checked and its brush settings loaded; with no
    // rows, no tool is set.
    if (const auto& rows = FTools->Rows(); !rows.empty()) {
        if (QToolButton* first = FTools->Button(rows.front().Code))
            first->setChecked(true);
        FTools->SetTool(rows.front().Code);
        FTools->LoadBrushSettings();
    }
    FView->Fit();
    FFirstResize = true;
    // Recorded so that FormResize can tell whether the operator has moved the view before the
    // first resize.
    FFittedAt = {FView->Zoom(), FView->Origin()};
    FViewSize = Image1->Picture().size();
    Image1->setFocus();
    // The key filter and the timer live only while the window is shown; hideEvent removes and
    // stops them.
    qApp->installEventFilter(this);
    tmrUpdateUI->start();
    tmrRepeatcommand->stop();
}

void TEditorWindow::hideEvent(QHideEvent* Event)
{
    QDialog::hideEvent(Event);
    // Minimising hides the window spontaneously and keeps the editor as it is; only a hide by the
    // program takes it down.
    if (Event->spontaneous())
        return;
    qApp->removeEventFilter(this);
    tmrUpdateUI->stop();
    tmrRepeatcommand->stop();
    FTools->HideBrushPopup();
    // Hidden by other means than closing (which waits for them), the editor takes its dialogs with it,
    // each answered Cancel.
    for (const QPointer<QDialog>& dialog : OpenDialogsOfItsOwn())
        if (dialog)
            dialog->reject();
    // Clearing the flag stops the destructor from restoring the targets a second time.
    if (FTargetsSwapped) {
        SetProgressTarget(FSavedProgress, FSavedLog);
        FTargetsSwapped = false;
    }
}

void TEditorWindow::FreeWorkObjects()
{
    // Safe to run twice: everything it frees is reset to empty.
    FreeAdjustPreview();
    if (FTools)
        FTools->EndStroke();
    FUndo.Close();
    FDirtyRect = {};
    if (FView)
        FView->SetImageSize(0, 0);
}

void TEditorWindow::resizeEvent(QResizeEvent* Event)
{
    // Resizes reach FormResize through the canvas's OnResize, not through this event.
    QDialog::resizeEvent(Event);
}

void TEditorWindow::FormResize()
{
    if (!isVisible() || !FView->HasImage())
        return;
    // The first resize fits the view anew for the size the window was maximised to; where the window
    // opened at its full size already, the operator may have moved the view before it, and it stays.
    const bool fit = FFirstResize && FFittedAt == std::pair{FView->Zoom(), FView->Origin()};
    FFirstResize = false;
    if (fit) {
        FView->Fit();
    } else {
        // The picture point that was in the middle of the view before the resize stays in its middle.
        const QSize before = FViewSize.isValid() ? FViewSize : Image1->Picture().size();
        // The view's middle, less the origin: an 800×600 view at origin (−100, 50) gives (500,
        // 250), which ZoomTo keeps in the middle at the same zoom.
        ZoomTo(FView->Zoom(), before.width() / 2 - FView->Origin().X,
               before.height() / 2 - FView->Origin().Y);
    }
    FViewSize = Image1->Picture().size();
    ApplyBrushSettings();
}

// ---- View --------------------------------------------------------------------------------------------

void TEditorWindow::RenderView(QImage& Image, int32_t Zoom, bool, bool Smooth, bool DirtyOnly,
                               const TRect& Rect, TPoint Origin)
{
    // A full render draws the whole rectangle; with DirtyOnly the rectangle is cut to the dirty
    // area.
    const TRect rect = RenderArea(Rect, Zoom, Origin, DirtyOnly);
    const TKIVLayer* layer = ViewLayer();
    // With no layer to show, the whole area is filled as outside the picture.
    if (!layer) {
        FView->FillOutside(Image, rect);
        return;
    }
    SampleLayerIntoView(Image, *layer, Zoom, Origin, rect, Smooth, FView->Config().OutsideGrey, true);
}

TRect TEditorWindow::RenderArea(const TRect& Rect, int32_t Zoom, TPoint Origin, bool DirtyOnly) const
{
    if (!DirtyOnly)
        return Rect;
    // A pixel more all round: a sample at a fractional zoom reaches into its neighbours.
    const double z = Zoom / 100.0;
    // At zoom 50 and origin (10, 20), the dirty rect 100,100..200,150 becomes 59,69..111,96 before
    // it is cut to Rect.
    return IntersectRect(
        Rect, {Trunc(FDirtyRect.Left * z) + Origin.X - 1, Trunc(FDirtyRect.Top * z) + Origin.Y - 1,
               Trunc(FDirtyRect.Right * z) + Origin.X + 1, Trunc(FDirtyRect.Bottom * z) + Origin.Y + 1});
}

void TEditorWindow::ZoomTo(int32_t Zoom, int32_t Cx, int32_t Cy)
{
    FView->ZoomTo(Zoom, Cx, Cy);
}

void TEditorWindow::ScrollViewTo(int32_t& X, int32_t& Y)
{
    FView->ScrollViewTo(X, Y);
}

int32_t TEditorWindow::ApplyZoomText()
{
    return FView->ApplyZoomText();
}

void TEditorWindow::cmbZoomExit()
{
    FView->ZoomBoxExit();
}

void TEditorWindow::cmbZoomSelect()
{
    FView->ApplyZoomText();
}

int32_t TEditorWindow::ZoomStep(int32_t Value, bool Up) const
{
    return FView->ZoomStep(Value, Up);
}

int32_t TEditorWindow::BrushSizeStep(int32_t Value, bool Up) const
{
    return NextStep(BrushSteps(), Value, Up, TBeyondTable::EntryBeforeLast);
}

void TEditorWindow::ExtendDirtyRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom)
{
    // Clipped to the image first, so an area past the edge never grows the dirty area beyond the
    // picture.
    const TRect r =
        IntersectRect({Left, Top, Right, Bottom}, {0, 0, FView->ImageWidth(), FView->ImageHeight()});
    FDirtyRect = UnionRect(FDirtyRect, r);
    // While a step is being recorded, the same area goes into that step for the undo list.
    if (FUndo.IsPending())
        FUndo.AddChangedRect(r);
}

void TEditorWindow::RenderDirty()
{
    // With nothing dirty nothing is drawn; after a draw the area is emptied so that it is not
    // drawn again.
    if (FDirtyRect.IsEmpty())
        return;
    FView->RenderDirty(FDirtyRect);
    FDirtyRect = {};
}

// ---- Tools and mouse ---------------------------------------------------------------------------------

int32_t TEditorWindow::ToolFromButtons()
{
    return FTools->ToolFromButtons();
}

void TEditorWindow::SetTool(int32_t Tool)
{
    FTools->SetTool(Tool);
}

void TEditorWindow::ToolChosen(int32_t)
{
    FTools->LoadBrushSettings();
}

void TEditorWindow::ApplyToolAt(int32_t Tool, int32_t X, int32_t Y)
{
    FTools->ApplyToolAt(Tool, X, Y);
}

void TEditorWindow::UpdateCirCursor()
{
    FTools->UpdateCirCursor();
}

void TEditorWindow::Image1MouseDown(Qt::MouseButton Button, QPoint Position)
{
    FTools->MousePress(Button, Position);
    RenderDirty();
}

void TEditorWindow::Image1MouseMove(Qt::MouseButtons Buttons, QPoint Position)
{
    // A move without the left button held stops the repeat timer.
    if (!(Buttons & Qt::LeftButton))
        tmrRepeatcommand->stop();
    FTools->MouseMove(Buttons, Position);
    RenderDirty();
}

void TEditorWindow::Image1MouseUp(Qt::MouseButton Button, QPoint Position)
{
    FTools->MouseRelease(Button, Position);
    RenderDirty();
}

void TEditorWindow::Image1DblClick(Qt::MouseButton Button, QPoint Position)
{
    Image1MouseDown(Button, Position);
}

void TEditorWindow::tmrUpdateUITimer()
{
    // The cursor is checked in PnImage's coordinates; outside the panel the circle is hidden, and
    // inside it is left to the tools.
    const bool inside = PnImage->rect().contains(PnImage->mapFromGlobal(QCursor::pos()));
    if (!inside)
        CirCursor->setVisible(false);
}

void TEditorWindow::btnOrigViewMouseDown()
{
    // The flag is cleared while Original is held and set again on release, each time followed by a
    // full redraw.
    FShowEdited = false;
    FView->RenderAll();
}

void TEditorWindow::btnOrigViewMouseUp()
{
    FShowEdited = true;
    FView->RenderAll();
}

// ---- Keys ----------------------------------------------------------------------------------------------

bool TEditorWindow::eventFilter(QObject* Watched, QEvent* Event)
{
    const QEvent::Type type = Event->type();
    // Only key presses and releases are filtered; every other event goes on as usual.
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QDialog::eventFilter(Watched, Event);
    // Keys belong to the editor only while it is the active window and they are aimed at it. A popup that
    // is open (the brush popup, a list's drop-down) keeps its keys, Esc there closing only the popup; a
    // dialog of the editor's own, or an adjustment dialog holding it, holds its keys back itself, and the
    // editor takes none of them meanwhile, whichever filter the application asks first. Qt hands a key to
    // the window before the widget with the focus: both passes are checked.
    const auto* receiver = qobject_cast<const QWidget*>(Watched);
    const auto* window = qobject_cast<const QWindow*>(Watched);
    // A widget counts by its top-level window, a QWindow by being this dialog's own handle.
    const bool aimedHere = receiver ? receiver->window() == this : window && window == windowHandle();
    if (!aimedHere || QApplication::activePopupWidget() || !isActiveWindow() ||
        QApplication::activeModalWidget() != this || OpenDialogOfItsOwn() ||
        TParamDialog::HoldsInputOf(*this))
        return false;
    return TToolHost::FilterKey(*static_cast<QKeyEvent*>(Event), [this](int Key, bool Down) {
        bool handled = false;
        const bool ran = Command(
            "Keyboard", [&] { handled = Down ? keyDownProcess(Key) : keyUpProcess(Key); }, true);
        // A key whose work failed was the editor's all the same: passed on up the parents, it would
        // be filtered here again and fail as often.
        return handled || !ran;
    });
}

bool TEditorWindow::keyDownProcess(int Key)
{
    // Enter, in order: the zoom box applies its text and gives the focus away; another line edit
    // commits by losing focus; then OK if the editor allows it; else the editor decides.
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        if (cmbZoom->hasFocus() || cmbZoom->lineEdit()->hasFocus()) {
            cmbZoomExit();
            Pntoolbar->setFocus();
        } else if (qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
            QApplication::focusWidget()->clearFocus(); // commits the edit through its exit handler
        } else if (EnterPressesOk()) {
            RzBitBtn1->click();
        } else {
            return EditorKeyDown(Key);
        }
        return true;
    }
    // The tools get every other key first; only the keys they pass on reach the editor.
    if (FTools->KeyDown(Key))
        return true;
    const bool handled = EditorKeyDown(Key);
    // After an editor key the tool is read again from the buttons, since the key may have checked
    // another one.
    if (handled)
        ToolFromButtons();
    else if (Key == Qt::Key_Escape)
        EscapeCancels();
    // Esc always counts as handled, even when the editor stays open.
    return handled || Key == Qt::Key_Escape;
}

bool TEditorWindow::HasChanges() const
{
    const THistory* steps = FUndo.Steps();
    // No undo list (null) or an empty one counts as unchanged, so Esc closes without asking.
    return steps && steps->FCount > 0;
}

bool TEditorWindow::MayDiscard()
{
    return !HasChanges() ||
           ShowMessage(this, TMessageKind::Confirmation, CaptionText(DiscardQuestion)) == TMessageAnswer::Yes;
}

void TEditorWindow::EscapeCancels()
{
    // An open dialog of the editor's own is brought forward instead; only without one is the
    // question asked, and Yes presses Cancel.
    if (!RaiseOpenDialog() && MayDiscard())
        RzBitBtn2->click();
}

bool TEditorWindow::keyUpProcess(int Key)
{
    return FTools->KeyUp(Key);
}

bool TEditorWindow::EditorKeyDown(int)
{
    return false;
}

void TEditorWindow::keyPressEvent(QKeyEvent* Event)
{
    // The dialog's own Esc would close the editor without a question, and Enter presses OK only through
    // keyDownProcess. Esc from an edit, which keeps its keys from the editor's filter, ends up here.
    if (Event->key() == Qt::Key_Escape || Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
        Event->accept();
        if (Event->key() == Qt::Key_Escape)
            Command(
                "Keyboard", [&] { EscapeCancels(); }, true);
        return;
    }
    QDialog::keyPressEvent(Event);
}

void TEditorWindow::closeEvent(QCloseEvent* Event)
{
    if (!isVisible()) {
        QDialog::closeEvent(Event);
        return;
    }
    // The close button is Esc: the same question, and on Yes the same Cancel.
    Command(
        "Close", [&] { EscapeCancels(); }, true);
    // The close is accepted only if Cancel has hidden the window; on No the editor stays open.
    Event->setAccepted(!isVisible());
}

// ---- Closing under a dialog of the editor's own ----------------------------------------------------

std::vector<QPointer<QDialog>> TEditorWindow::OpenDialogsOfItsOwn() const
{
    std::vector<QPointer<QDialog>> open;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        // Hidden dialogs, popups and the editor itself are skipped; a dialog counts when the
        // editor is anywhere among its parents.
        if (!dialog || dialog == this || !dialog->isVisible() || dialog->windowType() == Qt::Popup)
            continue;
        for (const QWidget* parent = dialog->parentWidget(); parent; parent = parent->parentWidget())
            if (parent == this) {
                open.emplace_back(dialog);
                break;
            }
    }
    return open;
}

QWidget* TEditorWindow::OpenDialogOfItsOwn() const
{
    const std::vector<QPointer<QDialog>> open = OpenDialogsOfItsOwn();
    // The first one found; the QPointer gives null if that dialog has been deleted in the
    // meantime.
    return open.empty() ? nullptr : open.front().data();
}

bool TEditorWindow::RaiseOpenDialog()
{
    QWidget* dialog = OpenDialogOfItsOwn();
    if (!dialog)
        return false;
    dialog->raise();
    dialog->activateWindow();
    return true;
}

void TEditorWindow::done(int Result)
{
    // A dialog of the editor's own waits inside the editor's run, and its answer goes to the editor's
    // picture and undo list: the editor stays until the dialog is answered.
    if (isVisible() && RaiseOpenDialog())
        return;
    QDialog::done(Result);
}

// ---- The undo list -------------------------------------------------------------------------------------

TKIVLayer* TEditorWindow::UndoLayer(int32_t)
{
    // With no layer for any kind, the undo list has nothing to restore into.
    return nullptr;
}

TKIVSelect* TEditorWindow::UndoSelection(int32_t)
{
    return nullptr;
}

void TEditorWindow::UndoSteps(int32_t Count)
{
    FUndo.Undo(Count);
}

void TEditorWindow::RedoSteps(int32_t Count)
{
    FUndo.Redo(Count);
}

void TEditorWindow::GoToStep(int32_t Index)
{
    FUndo.GoToStep(Index);
}

void TEditorWindow::ClearUndo()
{
    FUndo.Clear();
}

void TEditorWindow::SetHistoryCapacity(int32_t Count)
{
    FUndo.SetCapacity(Count);
}

void TEditorWindow::btnUndoClick()
{
    // Any pending mode ends before stepping, so its work is part of the list; the undo's Restored
    // callback marks the area dirty, and RenderDirty draws it.
    TBusyCursor busy;
    EndPendingMode();
    UndoSteps(1);
    HistoryMoved();
    RenderDirty();
}

void TEditorWindow::btnRedoClick()
{
    TBusyCursor busy;
    EndPendingMode();
    RedoSteps(1);
    HistoryMoved();
    RenderDirty();
}

void TEditorWindow::lstHistoryClick()
{
    pnBrushOptions->setFocus();
    TBusyCursor busy;
    EndPendingMode();
    // The list's rows are one ahead of the step indices: row 3 goes to step 2, and row 0 to −1.
    GoToStep(lstHistory->currentRow() - 1);
    HistoryMoved();
    RenderDirty();
}

// ---- Adjustments with a live preview ------------------------------------------------------------------

bool TEditorWindow::RunAdjustCommand(const TAdjustCommand& Command)
{
    return FAdjust->Run(Command);
}

void TEditorWindow::RestoreUnadjusted(const TAdjustCommand&)
{
    // The untouched copy is put back into the preview layer before each new preview; without both
    // layers there is nothing to do.
    if (FAdjustPreview && FAdjustCopy)
        FAdjustPreview->CopyFrom(*FAdjustCopy);
}

void TEditorWindow::ShowAdjusted(const TAdjustCommand&, bool Preview)
{
    // A preview paints the preview layer straight onto the canvas; a final result redraws the
    // whole view.
    if (Preview)
        PaintAdjustPreview();
    else
        FView->RenderAll();
}

void TEditorWindow::AdjustApplied(const TAdjustCommand&)
{
    // The list follows the recorder by itself.
}

void TEditorWindow::EndAdjust(const TAdjustCommand&)
{
    // The preview layers are freed and the view is redrawn in full from the picture.
    FreeAdjustPreview();
    FView->RenderAll();
}

void TEditorWindow::PaintAdjustPreview()
{
    if (!FAdjustPreview)
        return;
    QImage& canvas = Image1->Picture();
    const TKIVLayer& preview = *FAdjustPreview;
    // Columns are cut at the canvas's right edge: a 300-wide preview at X 900 on a 1000-wide
    // canvas writes 100, and at or past the edge it writes nothing.
    const int32_t width = std::min(preview.FWidth, canvas.width() - FAdjustAt.X);
    if (width <= 0)
        return;
    // Rows stop at the canvas's bottom in the same way.
    for (int32_t y = 0; y < preview.FHeight && FAdjustAt.Y + y < canvas.height(); ++y) {
        auto* out = reinterpret_cast<uint32_t*>(canvas.scanLine(FAdjustAt.Y + y)) + FAdjustAt.X;
        const Byte* r = preview.FRed->Row(y);
        const Byte* g = preview.FGreen->Row(y);
        const Byte* b = preview.FBlue->Row(y);
        for (int32_t x = 0; x < width; ++x)
            out[x] = 0xFF000000u | uint32_t(r[x]) << 16 | uint32_t(g[x]) << 8 | b[x];
        // With colour management on, each finished row is transformed in place.
        if (CMSEngine)
            CMSEngine->DoTransform(out, out, width);
    }
    // The canvas is only repainted; the preview never enters the dirty area.
    Image1->update();
}

void TEditorWindow::FreeAdjustPreview()
{
    // With both layers dropped, RestoreUnadjusted and PaintAdjustPreview do nothing until a new
    // preview is made.
    FAdjustPreview.reset();
    FAdjustCopy.reset();
}
