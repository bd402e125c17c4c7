// The main window's controls, built in code; every control carries the name the rest of the program uses.
#include "editors/frame/Art.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/ZoomView.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

// Actions of the window: name and design shortcut.
struct TActionDef {
    // Serves both as the action's object name and as its key in FActions, so it must match the
    // names that CreateMenus, CreateToolPanel and ConnectControls look up.
    const char* Name;
    // Uses Qt's portable key text; nullptr leaves the action without a key.
    const char* Shortcut;
};

// Lists the window's actions that no adjustment, editor or tool row supplies. CreateActions turns
// each entry into an action before the menus, toolbar and buttons fetch them by name.
const TActionDef DocumentActions[] = {
    {"Fileopen1", "Ctrl+O"},     {"FileSaveAs1", "Ctrl+Shift+S"}, {"actClose", nullptr},
    {"actReset", nullptr},       {"actExportPsd", nullptr},       {"actExportZv", nullptr},
    {"actExportPE", nullptr},    {"actApplySelect", nullptr},     {"actSelectAll", "Ctrl+A"},
    {"actDeselect", "Ctrl+D"},   {"ActReselect", "Ctrl+Alt+R"},   {"actRotate", nullptr},
    {"ActRotateCCW", nullptr},   {"ActRotateCW", nullptr},        {"ActRotate180", nullptr},
    {"ActMultiply", nullptr},    {"actAddEB", nullptr},           {"actAutoLevel", nullptr},
    {"actAutoColor", nullptr},   {"actAutoBalance", nullptr},     {"ActAutoSelect", nullptr},
    {"actAutoRetouch", nullptr}, {"ActRetouch", nullptr},         {"actRepeatFilter", nullptr},
    {"actBackToStep1", nullptr}, {"actUndo", "Ctrl+Z"},           {"actRedo", nullptr},
};

} // namespace

// Creates a window-owned action and names it, gives it the key if there is one, and makes it
// checkable when asked. It registers the action in FActions so that Action(Name) returns it.
QAction* TForm1::AddAction(const char* Name, const char* Shortcut, bool Checkable)
{
    auto* action = new TAction(this);
    action->setObjectName(Name);
    if (Shortcut)
        action->setShortcut(QKeySequence(QString::fromLatin1(Shortcut)));
    action->setCheckable(Checkable);
    FActions.insert(Name, action);
    // Adding the action to the window makes its key work while the window is active. An action
    // that sits only in a menu or toolbar does not get that.
    addAction(action);
    return action;
}

// Builds a checkable tool button, files it in FToolButtons for name lookups and
// ReleaseToolButtons, and adds it to the non-exclusive FToolGroup. A button with an action
// forwards clicks to that action. A button without one selects its tool through PressToolButton.
QToolButton* TForm1::AddToolButton(QWidget* Parent, const char* Name, const char* ActionName)
{
    auto* button = Named(new QToolButton(Parent), Name);
    button->setCheckable(true);
    button->setAutoRaise(true);
    // The caption is three characters starting at index 3, so "btnStamp" shows "Sta".
    button->setText(QString::fromLatin1(Name).mid(3, 3));
    FToolButtons.insert(Name, button);
    FToolGroup->addButton(button);
    if (ActionName) {
        QAction* action = Action(ActionName);
        // The button follows the action's enabled state from the moment of connection. Only
        // changes are forwarded; the state at this point is not copied.
        connect(action, &QAction::enabledChanged, button, &QWidget::setEnabled);
        // Triggers the action from a click only while the action is enabled.
        connect(button, &QToolButton::clicked, action, [action] {
            if (action->isEnabled())
                action->trigger();
        });
    } else {
        // Tool rows without an action select their tool directly.
        connect(button, &QToolButton::clicked, this, [this, button] { PressToolButton(button); });
    }
    return button;
}

// Creates every action: the fixed list first, then each adjustment, editor and tool row that names
// an action. It must run before CreateMenus, CreateToolPanel and ConnectControls, because they all
// fetch actions by name.
void TForm1::CreateActions()
{
    for (const TActionDef& def : DocumentActions)
        AddAction(def.Name, def.Shortcut);
    for (const TAdjustRow* adjustment : AdjustRows())
        AddAction(adjustment->Action, adjustment->Shortcut);
    for (const TEditorRow* editor : EditorRows())
        AddAction(editor->Action, editor->Shortcut);
    // Tool rows with no action get none here. Their buttons are wired to PressToolButton instead.
    for (const TToolRow& tool : ToolRows())
        if (tool.Action)
            AddAction(tool.Action, tool.Shortcut);
    // Redo has the editors' key and the keys other programs give it.
    Action("actRedo")->setShortcuts(
        {QKeySequence("Ctrl+Alt+Z"), QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")});
}

// Builds the menu bar. The menu helper adds a menu with an empty title, either top-level or under
// a parent menu, and records it in FMenus. The item helper adds a menu-only action to FActions.
// Shared actions are the same objects that the toolbar and buttons use, so their enabled state is
// shared as well.
void TForm1::CreateMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    const auto menu = [&](QMenu* parentMenu, const char* name) {
        // A menu gets no title here; only its object name identifies it.
        QMenu* m = parentMenu ? parentMenu->addMenu(QString()) : bar->addMenu(QString());
        m->setObjectName(name);
        FMenus.insert(name, m);
        return m;
    };
    const auto item = [&](QMenu* m, const char* name) {
        // Menu-only items belong to their menu, not to the window, and get no key.
        QAction* a = new TAction(m);
        a->setObjectName(name);
        m->addAction(a);
        FActions.insert(name, a);
        return a;
    };
    QMenu* file = menu(nullptr, "File1");
    file->addAction(Action("Fileopen1"));
    file->addAction(Action("FileSaveAs1"));
    // The Export submenu sits under File and lists the PE, Psd and Zv exports in that order.
    QMenu* exportMenu = menu(file, "N5");
    exportMenu->addAction(Action("actExportPE"));
    exportMenu->addAction(Action("actExportPsd"));
    exportMenu->addAction(Action("actExportZv"));
    file->addSeparator();
    item(file, "smBatchProcessing");
    item(file, "Acquirefromscanner1");
    file->addSeparator();
    item(file, "smImportJacket");
    item(file, "smImportBg");
    item(file, "smManageJacket");
    item(file, "smManageBg");
    file->addSeparator();
    item(file, "ColorSettings1");
    item(file, "mnuProperties");
    file->addAction(Action("actClose"));
    // Quit comes after the Close action at the end of File.
    item(file, "Quit1");

    QMenu* edit = menu(nullptr, "mnuEdit");
    edit->addAction(Action("actUndo"));
    edit->addAction(Action("actRedo"));

    QMenu* select = menu(nullptr, "N2");
    // The select tool's key (Ctrl+S) is easily taken for Save's (Ctrl+Shift+S): both show in the menus.
    select->addAction(Action("actSelect"));
    select->addSeparator();
    select->addAction(Action("actSelectAll"));
    select->addAction(Action("actDeselect"));
    select->addAction(Action("actApplySelect"));
    select->addAction(Action("ActAutoSelect"));

    // The adjustments of a group of the menus, in the table's order.
    const auto adjustments = [&](QMenu* m, TAdjustMenu Group) {
        // Keeps the adjustments table's order. An adjustment whose group is never passed to this
        // helper appears in no menu.
        for (const TAdjustRow* adjustment : AdjustRows())
            if (adjustment->Menu == Group)
                m->addAction(Action(adjustment->Action));
    };
    // The Adjust menu holds the top adjustments, then the three auto corrections, then the colour
    // adjustments, a separator, actAddEB, the lower adjustments, every editor, and finally the
    // Rotate submenu.
    QMenu* adjust = menu(nullptr, "N6");
    adjustments(adjust, TAdjustMenu::AdjustmentsTop);
    for (const char* name : {"actAutoLevel", "actAutoColor", "actAutoBalance"})
        adjust->addAction(Action(name));
    adjustments(adjust, TAdjustMenu::AdjustmentsColor);
    adjust->addSeparator();
    adjust->addAction(Action("actAddEB"));
    adjustments(adjust, TAdjustMenu::AdjustmentsLower);
    for (const TEditorRow* editor : EditorRows())
        adjust->addAction(Action(editor->Action));
    // The Rotate submenu goes last because menu() appends it after the editors.
    QMenu* rotate = menu(adjust, "N7");
    for (const char* name : {"ActRotateCCW", "ActRotateCW", "ActRotate180"})
        rotate->addAction(Action(name));

    // The Filter menu puts Retouch first, followed by the Filters group of the adjustments table.
    QMenu* filter = menu(nullptr, "mnuFilter");
    filter->addAction(Action("ActRetouch"));
    adjustments(filter, TAdjustMenu::Filters);

    QMenu* help = menu(nullptr, "Help1");
    item(help, "PPHelp1");
    item(help, "About1");
    // These two items are created and registered like the others but stay hidden.
    item(help, "smHelpMovie")->setVisible(false);
    item(help, "menuSwitchLanguage")->setVisible(false);
}

// Builds the top strip (Panel3) and the tool button column (pnTools), both inside Panel1, so
// Panel1 must exist first. FToolGroup is created before any button is added to it. The toolbar and
// its icons are also set up here.
void TForm1::CreateToolPanel()
{
    Panel3 = Named(new QWidget(Panel1), "Panel3");
    // Strong focus lets Panel3 take the keyboard focus; the history list hands focus to it when a
    // row is clicked.
    Panel3->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(Panel3);
    layout->setContentsMargins(2, 2, 2, 2);
    pnTools = Named(new QWidget(Panel1), "pnTools");
    auto* column = new QVBoxLayout(pnTools);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(1);
    FToolGroup = new QButtonGroup(this);
    FToolGroup->setExclusive(false); // tools are released and pressed by hand, as a group
    // Only rows with a button name get one, placed in the order of the tools table.
    for (const TToolRow& tool : ToolRows())
        if (tool.Button)
            column->addWidget(AddToolButton(pnTools, tool.Button, tool.Action));
    column->addStretch(1);
    // These two buttons exist and can be found by name, but they are never shown in the column.
    for (const char* hidden : {"btnFillSelect", "btnPreviewPick"})
        ToolButton(hidden)->hide();
    // Editable, so a typed percentage reaches cmbZoomExit; the minimum width keeps text like
    // "150%" readable.
    cmbZoom = Named(new QComboBox(Panel3), "cmbZoom");
    cmbZoom->setEditable(true);
    cmbZoom->setMinimumWidth(84);
    layout->addWidget(cmbZoom);
    chkShowSelection = Named(new QCheckBox(Panel3), "chkShowSelection");
    layout->addWidget(chkShowSelection);
    btnShowOrig = Named(new QToolButton(Panel3), "btnShowOrig");
    layout->addWidget(btnShowOrig);
    btnBackToStep1 = Named(new QPushButton(Panel3), "btnBackToStep1");
    // The button only triggers the action. Its enabled state follows the action through the
    // connection below.
    connect(btnBackToStep1, &QPushButton::clicked, Action("actBackToStep1"), &QAction::trigger);
    layout->addWidget(btnBackToStep1);
    btnLevel = Named(new QPushButton(Panel3), "btnLevel");
    layout->addWidget(btnLevel);
    btnRepeatFilter = Named(new QPushButton(Panel3), "btnRepeatFilter");
    connect(btnRepeatFilter, &QPushButton::clicked, Action("actRepeatFilter"), &QAction::trigger);
    // Connected only after the buttons are created, so both buttons track their actions from here
    // on.
    connect(Action("actRepeatFilter"), &QAction::enabledChanged, btnRepeatFilter, &QWidget::setEnabled);
    connect(Action("actBackToStep1"), &QAction::enabledChanged, btnBackToStep1, &QWidget::setEnabled);
    layout->addWidget(btnRepeatFilter);
    layout->addStretch(1);

    // The toolbar sits at the top, with text shown beside each icon.
    RzToolbar1 = Named(new QToolBar(this), "RzToolbar1");
    addToolBar(Qt::TopToolBarArea, RzToolbar1);
    RzToolbar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (const char* name : {"Fileopen1", "FileSaveAs1", "ActRotateCW", "ActRotateCCW", "actAutoLevel",
                             "actAutoColor", "actAutoBalance", "ActAutoSelect", "actAutoRetouch"}) {
        // The icon is set on the action itself, so every widget that shows this action gets it.
        Action(name)->setIcon(ToolIcon(name));
        RzToolbar1->addAction(Action(name));
    }
    // An editor may have a tool button of its own beside its menu item.
    for (const TEditorRow* editor : EditorRows())
        if (editor->ToolButton) {
            QAction* action = Action(editor->Action);
            action->setIcon(ToolIcon(editor->Action));
            RzToolbar1->addAction(action);
            // Gives the toolbar's button for this action the editor's button name, so it can be
            // found by name like a designed control.
            RzToolbar1->widgetForAction(action)->setObjectName(editor->ToolButton);
        }
    // An empty-text toolbar entry registered as "ToolLevel". It has no key and is not added to the
    // window.
    QAction* toolLevel = RzToolbar1->addAction(QString());
    toolLevel->setObjectName("ToolLevel");
    FActions.insert("ToolLevel", toolLevel);
}

// Stacks Panel2 from top to bottom: step pictures, selection options, the retouch workflow, brush
// options, the retouch group, eyebrow placement, history, the bottom buttons and a hidden memo.
// FRetouch, FEyebrows and FColorPresets must exist before this runs. The final loops tighten the
// spacing of every group.
void TForm1::CreateSidePanel()
{
    Panel2 = Named(new QWidget(this), "Panel2");
    auto* side = new QVBoxLayout(Panel2);
    side->setContentsMargins(4, 2, 4, 2);
    side->setSpacing(2);

    // The step pictures share one place; SetStep shows one of them.
    for (const char* name : {"imgStep0", "imgStep1", "imgStep2", "imgStep3", "imgstep0e", "imgStep1e",
                             "imgStep2e", "imgstep3e"}) {
        auto* picture = Named(new QLabel(Panel2), name);
        picture->setAlignment(Qt::AlignCenter);
        const QString pictureName = QString::fromLatin1(name);
        // Index 7 holds the step digit. "imgStep2e" gives step 2 and the second picture variant,
        // while "imgStep2" gives variant 0.
        const int step = pictureName.mid(7, 1).toInt();
        picture->setPixmap(DrawStepPicture(step, pictureName.endsWith('e') ? 1 : 0));
        picture->hide();
        FStepPictures.insert(name, picture);
        side->addWidget(picture);
    }

    grpSelOption = Named(new QGroupBox(Panel2), "grpSelOption");
    {
        auto* l = new QVBoxLayout(grpSelOption);
        trbSelBrushSize = MakeSlider(grpSelOption, "trbSelBrushSize", 1, 1000, 20);
        edtSelBrushSize = Named(new TNumEdit(grpSelOption), "edtSelBrushSize");
        // Typing in the selection size edit is capped at four characters; the brush size edit gets
        // no cap here.
        edtSelBrushSize->setMaxLength(4);
        edtSelBrushSize->SetValue(20);
        l->addWidget(SliderRow(grpSelOption, Named(new QLabel(grpSelOption), "Label1"), trbSelBrushSize,
                               edtSelBrushSize));
        trbFeather = MakeSlider(grpSelOption, "trbFeather", 0, 254, 15);
        // The feather slider jumps to a click now; the brush and selection sliders get the same
        // behaviour further down, in one loop.
        JumpOnClick(trbFeather);
        edtFeather = Named(new TNumEdit(grpSelOption), "edtFeather");
        l->addWidget(
            SliderRow(grpSelOption, Named(new QLabel(grpSelOption), "Label8"), trbFeather, edtFeather));
    }
    side->addWidget(grpSelOption);

    // The retouch workflow's controls are built between the selection group and the brush group.
    CreateRetouchWorkflow();
    grpBrushOption = Named(new QGroupBox(Panel2), "grpBrushOption");
    {
        auto* l = new QVBoxLayout(grpBrushOption);
        trbBrushSize = MakeSlider(grpBrushOption, "trbBrushSize", 1, 1000, 20);
        edtBrushSize = Named(new TNumEdit(grpBrushOption), "edtBrushSize");
        edtBrushSize->SetValue(20);
        l->addWidget(SliderRow(grpBrushOption, Named(new QLabel(grpBrushOption), "Label9"), trbBrushSize,
                               edtBrushSize));
        auto* label3 = Named(new QLabel(grpBrushOption), "Label3");
        trbBrushOpacity = MakeSlider(grpBrushOption, "trbBrushOpacity", 0, 255, 49);
        edtBrushOpacity = Named(new TNumEdit(grpBrushOption), "edtBrushOpacity");
        edtBrushOpacity->SetValue(20);
        auto* opacityRow = SliderRow(grpBrushOption, label3, trbBrushOpacity, edtBrushOpacity);
        // Both opacity rows are named so they can be found and swapped for each other when the
        // stamp tool takes over.
        opacityRow->setObjectName("BrushOpacityRow");
        l->addWidget(opacityRow);
        trbStampBrushOpacity = MakeSlider(grpBrushOption, "trbStampBrushOpacity", 0, 255, 49);
        edtStampBrushOpacity = Named(new TNumEdit(grpBrushOption), "edtStampBrushOpacity");
        edtStampBrushOpacity->SetValue(0);
        // The stamp's opacity stands in for the brush's row, label and all.
        auto* stampRow = SliderRow(grpBrushOption, Named(new QLabel(grpBrushOption), "lblStampOpacity"),
                                   trbStampBrushOpacity, edtStampBrushOpacity);
        stampRow->setObjectName("StampOpacityRow");
        // Stamp opacity starts hidden, as do the align checkboxes and the light-zone and
        // saturation combos below.
        stampRow->hide();
        l->addWidget(stampRow);
        chkStampAlign = Named(new QCheckBox(grpBrushOption), "chkStampAlign");
        chkHealAlign = Named(new QCheckBox(grpBrushOption), "chkHealAlign");
        chkStampAlign->hide();
        chkHealAlign->hide();
        l->addWidget(chkStampAlign);
        l->addWidget(chkHealAlign);
        CmbLightZone = Named(new QComboBox(grpBrushOption), "CmbLightZone");
        CmbSatDeSat = Named(new QComboBox(grpBrushOption), "CmbSatDeSat");
        CmbLightZone->hide();
        CmbSatDeSat->hide();
        l->addWidget(CmbLightZone);
        l->addWidget(CmbSatDeSat);
        // The swatch's "color" property is what SyncBrush reads, falling back to white if it is
        // invalid. The style sheet only paints the swatch, so a new colour has to go to both.
        Shape1 = Named(new QToolButton(grpBrushOption), "Shape1");
        Shape1->setAutoFillBackground(true);
        // The brush colour is one for every tool, white until the operator picks another.
        Shape1->setProperty("color", QColor(Qt::white));
        Shape1->setStyleSheet(QString("background-color: %1").arg(QColor(Qt::white).name()));
        l->addWidget(Shape1);

        // The contrast panel is built by FRetouch but placed inside the brush group.
        l->addWidget(FRetouch->CreateContrastPanel(grpBrushOption));

        // Holds the colour presets built by CreateColorPresets and starts hidden.
        PnColorBrush = Named(new QWidget(grpBrushOption), "PnColorBrush");
        auto* cb = new QVBoxLayout(PnColorBrush);
        cb->setContentsMargins(0, 0, 0, 0);
        CreateColorPresets(PnColorBrush, cb);
        PnColorBrush->hide();
        l->addWidget(PnColorBrush);
    }
    side->addWidget(grpBrushOption);

    side->addWidget(FRetouch->CreateGroup(Panel2));

    CreateEyebrowPlacement(Panel2);
    side->addWidget(FEyebrows->Group());
    // The eyebrow group is the last of the side panel's option groups: the colour presets above it
    // are wired once they all exist.
    for (QSlider* slider : {trbBrushSize, trbBrushOpacity, trbStampBrushOpacity, trbSelBrushSize})
        JumpOnClick(slider);
    FColorPresets->Connect();

    grpHistory = Named(new QGroupBox(Panel2), "grpHistory");
    {
        auto* l = new QVBoxLayout(grpHistory);
        lstHistory = Named(new QListWidget(grpHistory), "lstHistory");
        // Wraps lstHistory. Once the list has been refilled, OnFilled refreshes the selection and
        // undo actions so they match the new history.
        FHistoryView = std::make_unique<THistoryView>(*lstHistory);
        FHistoryView->CaptionOf = HistoryCaption;
        FHistoryView->OnFilled = [this] {
            UpdateSelectionActions();
            UpdateUndoActions();
        };
        lstHistory->setMinimumHeight(60);
        l->addWidget(lstHistory);
        auto* buttons = new QHBoxLayout;
        btnUndo = Named(new QPushButton(grpHistory), "btnUndo");
        btnRedo = Named(new QPushButton(grpHistory), "btnRedo");
        buttons->addWidget(btnUndo);
        buttons->addWidget(btnRedo);
        // A third history button with no handler connected here.
        buttons->addWidget(Named(new QPushButton(grpHistory), "Button1"));
        l->addLayout(buttons);
    }
    side->addWidget(grpHistory);

    PnOfButton = Named(new QWidget(Panel2), "PnOfButton");
    {
        auto* l = new QVBoxLayout(PnOfButton);
        l->setContentsMargins(0, 2, 0, 0);
        l->setSpacing(2);
        btnstep = Named(new QPushButton(PnOfButton), "btnstep");
        // The step button runs ActRetouch and is enabled only while that action is.
        connect(btnstep, &QPushButton::clicked, Action("ActRetouch"), &QAction::trigger);
        connect(Action("ActRetouch"), &QAction::enabledChanged, btnstep, &QWidget::setEnabled);
        btnSaveAs = Named(new QPushButton(PnOfButton), "btnSaveAs");
        connect(btnSaveAs, &QPushButton::clicked, Action("FileSaveAs1"), &QAction::trigger);
        connect(Action("FileSaveAs1"), &QAction::enabledChanged, btnSaveAs, &QWidget::setEnabled);
        l->addWidget(btnstep);
        l->addWidget(btnSaveAs);
        // Each export button triggers its action and follows the action's enabled state.
        for (auto [name, action] : {std::pair{"btnPhotoshop", "actExportPsd"},
                                    {"btnKrevada", "actExportZv"},
                                    {"btnPhotoshopElement", "actExportPE"}}) {
            auto* button = Named(new QPushButton(PnOfButton), name);
            connect(button, &QPushButton::clicked, Action(action), &QAction::trigger);
            connect(Action(action), &QAction::enabledChanged, button, &QWidget::setEnabled);
            l->addWidget(button);
        }
        // The image editors are reached from the Export menu; only the layout program has a button.
        findChild<QPushButton*>("btnPhotoshop")->hide();
        findChild<QPushButton*>("btnPhotoshopElement")->hide();
    }
    // The stretch pushes everything to the top when the panel is taller than its contents.
    side->addStretch(1);
    // The groups sit close to their frames and their rows close together: the tallest panel, the
    // colour brush's in the first step, then fits a 1366 x 768 screen under a window manager's title
    // bar and a task bar without scrolling.
    for (QGroupBox* group : Panel2->findChildren<QGroupBox*>())
        if (QLayout* layout = group->layout()) {
            // Applies to every group box with a layout anywhere under Panel2, including those
            // built by FRetouch and FEyebrows, because findChildren searches recursively.
            layout->setContentsMargins(6, 4, 6, 4);
            layout->setSpacing(3);
        }
    for (QWidget* panel : {PnColorBrush, findChild<QWidget*>("pnHighContrast")})
        panel->layout()->setSpacing(3);

    // A read-only text box that starts hidden.
    Memo1 = Named(new QPlainTextEdit(Panel2), "Memo1");
    Memo1->setReadOnly(true);
    Memo1->hide();
}

// Lays out Panel1 as the central area: the top strip from CreateToolPanel, a row with the tool
// column and the image area, then the progress and status strip. Panel1 is created first because
// CreateToolPanel parents its widgets to it.
void TForm1::CreateCanvasAndStatus()
{
    Panel1 = Named(new QWidget(this), "Panel1");
    auto* centre = new QVBoxLayout(Panel1);
    centre->setContentsMargins(0, 0, 0, 0);
    CreateToolPanel();
    centre->addWidget(Panel3);
    pnImage = Named(new QWidget(Panel1), "pnImage");
    pnImage->setAutoFillBackground(true);
    // The area around the canvas is painted mid-grey (127, 127, 127).
    QPalette grey = pnImage->palette();
    grey.setColor(QPalette::Window, QColor(127, 127, 127));
    pnImage->setPalette(grey);
    Image1 = Named(new TCanvas(pnImage), "Image1");
    auto* canvasLayout = new QVBoxLayout(pnImage);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    canvasLayout->addWidget(Image1);
    // The two circle cursors and the guide line are children of pnImage outside its layout, so
    // they float over the canvas wherever they are moved. All three start hidden.
    CirCursor = Named(new TCircleCursor(pnImage, false), "CirCursor");
    CirCursor->hide();
    StampOrigCursor = Named(new TCircleCursor(pnImage, true), "StampOrigCursor");
    StampOrigCursor->hide();
    RzLine1 = Named(new TGuideLine(pnImage), "RzLine1");
    RzLine1->hide();
    auto* work = new QHBoxLayout;
    work->setSpacing(0);
    work->addWidget(pnTools);
    // Stretch 1 gives the image area all the width the tool column does not use.
    work->addWidget(pnImage, 1);
    centre->addLayout(work, 1);

    Panel4 = Named(new QWidget(Panel1), "Panel4");
    auto* bottom = new QHBoxLayout(Panel4);
    bottom->setContentsMargins(0, 0, 0, 0);
    ProgressBar1 = Named(new QProgressBar(Panel4), "ProgressBar1");
    ProgressBar1->setTextVisible(false);
    StatusBar = Named(new QStatusBar(Panel4), "StatusBar");
    StatusBar->setSizeGripEnabled(false);
    for (const char* name : {"StatusImageSize", "StatusMemory"}) {
        auto* panel = Named(new QLabel(StatusBar), name);
        // Room for the longest text from the start, so the bar does not jump as the numbers change.
        panel->setMinimumWidth(panel->fontMetrics().horizontalAdvance(
            name == std::string_view("StatusMemory") ? "Memory: 99999.9/99999.9 MB" : "99999x99999 px"));
        StatusBar->addPermanentWidget(panel);
    }
    // The progress bar is capped at 240 px and shares the row with the status bar in a 1:3
    // stretch.
    ProgressBar1->setMaximumWidth(240);
    bottom->addWidget(ProgressBar1, 1);
    bottom->addWidget(StatusBar, 3);
    centre->addWidget(Panel4);

    Edit1 = Named(new QLineEdit(Panel1), "Edit1");
    Edit2 = Named(new QLineEdit(Panel1), "Edit2");
    Edit1->hide();
    Edit2->hide();
}

// Creates named timers with their intervals in milliseconds and files them in FTimers. None is
// started here, and ConnectControls wires only tmrOneShot, tmrUpdateImage and tmrUpdateUI.
void TForm1::CreateTimers()
{
    const std::pair<const char*, int> timers[] = {
        {"tmrUpdateUI", 200},
        {"tmrUpdateImage", 200},
        {"tmrLevelPreview", 100},
        {"tmrOrigLevelPreview", 200},
        {"tmrPickingpreviewColor", 100},
        {"tmrrepeatCommand", 100},
        {"TmrInteruptRequest", 10},
        {"tmrOneShot", 10},
    };
    for (auto [name, interval] : timers) {
        auto* timer = Named(new QTimer(this), name);
        timer->setInterval(interval);
        FTimers.insert(name, timer);
    }
    // Only tmrOneShot stops after firing once; the others repeat once started.
    FTimers.value("tmrOneShot")->setSingleShot(true);
}

// Selects a tool as a quiet "Tool" command. The group is not exclusive, so every button is
// released by hand before this one is checked. ToolFromButtons then reads the buttons to pick the
// tool, and its result is discarded here.
void TForm1::PressToolButton(QToolButton* Button)
{
    Command(
        "Tool",
        [&] {
            ReleaseToolButtons();
            Button->setChecked(true);
            ToolFromButtons();
        },
        true);
}

// Every handler runs under the command guard; value changes and edits are quiet commands.
void TForm1::ConnectControls()
{
    // Connects an int-valued signal to a member handler and runs it as a quiet command under Name.
    // Name is a string literal, so the stored pointer stays valid.
    const auto value = [this](auto* Sender, auto Signal, const char* Name, void (TForm1::*Handler)(int)) {
        connect(Sender, Signal, this, [this, Name, Handler](int Position) {
            Command(
                Name, [&] { (this->*Handler)(Position); }, true);
        });
    };
    // editingFinished fires on Return or when the edit loses focus, so the handlers finish what
    // the operator typed.
    const auto edit = [this](TNumEdit* Sender, const char* Name, void (TForm1::*Handler)()) {
        connect(Sender, &QLineEdit::editingFinished, this, [this, Name, Handler] {
            Command(
                Name, [&] { (this->*Handler)(); }, true);
        });
    };
    // Both size bars share the "Brush Size" caption, and both opacity bars share "Brush Opacity".
    value(trbSelBrushSize, &QSlider::valueChanged, "Brush Size", &TForm1::trbSelBrushSizeChange);
    value(trbBrushSize, &QSlider::valueChanged, "Brush Size", &TForm1::trbBrushSizeChange);
    value(trbBrushOpacity, &QSlider::valueChanged, "Brush Opacity", &TForm1::trbBrushOpacityChange);
    value(trbStampBrushOpacity, &QSlider::valueChanged, "Brush Opacity", &TForm1::trbStampBrushOpacityChange);
    edit(edtSelBrushSize, "Brush Size", &TForm1::edtSelBrushSizeExit);
    edit(edtBrushSize, "Brush Size", &TForm1::edtBrushSizeExit);
    edit(edtBrushOpacity, "Brush Opacity", &TForm1::edtBrushOpacityExit);
    edit(edtStampBrushOpacity, "Brush Opacity", &TForm1::edtStampBrushOpacityExit);
    value(trbFeather, &QSlider::valueChanged, "Feather", &TForm1::trbFeatherChange);
    edit(edtFeather, "Feather", &TForm1::edtFeatherExit);

    // Open is connected directly, not through Command here.
    connect(Action("Fileopen1"), &QAction::triggered, this, &TForm1::Fileopen1Execute);
    // Save As runs as a command without the quiet flag, unlike the control handlers.
    connect(Action("FileSaveAs1"), &QAction::triggered, this,
            [this] { Command("Save As", [&] { RunSaveAs(); }); });
    const auto timer = [this](const char* Name, void (TForm1::*Handler)()) {
        connect(FTimers.value(Name), &QTimer::timeout, this, [this, Name, Handler] {
            Command(
                Name, [&] { (this->*Handler)(); }, true);
        });
    };
    // Each timer's command carries the timer's own name as its caption.
    timer("tmrOneShot", &TForm1::tmrOneShotTimer);
    timer("tmrUpdateImage", &TForm1::tmrUpdateImageTimer);
    timer("tmrUpdateUI", &TForm1::tmrUpdateUITimer);
    // A resize of the canvas re-fits the view under the "Zoom" command.
    Image1->OnResize = [this] {
        Command(
            "Zoom", [&] { FormResize(); }, true);
    };
    // Uses the platform's standard zoom keys, active anywhere in the window.
    for (auto [keys, in] : {std::pair{QKeySequence::ZoomIn, true}, {QKeySequence::ZoomOut, false}}) {
        auto* zoom = new QAction(this);
        zoom->setShortcuts(keys);
        zoom->setShortcutContext(Qt::WindowShortcut);
        connect(zoom, &QAction::triggered, this,
                [this, in = in] { Command("Zoom", [&] { FView->ZoomStepAboutMiddle(in); }); });
        addAction(zoom);
    }
    // Preset zoom levels; the edit starts at "100%".
    cmbZoom->addItems({"150%", "100%", "75%", "66%", "50%", "25%", "20%"});
    cmbZoom->setEditText("100%");
    connect(cmbZoom, &QComboBox::textActivated, this, [this] { Command("Zoom", [&] { ApplyZoomText(); }); });
    connect(cmbZoom->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { Command("Zoom", [&] { cmbZoomExit(); }); });
    // clicked fires only from the operator or click(), not from setChecked, so updating the box
    // from code does not redraw the selection.
    connect(chkShowSelection, &QCheckBox::clicked, this, [this] {
        Command("Show Selection", [&] {
            FShowSelection = chkShowSelection->isChecked();
            DrawSelectionBorder(true);
        });
    });
    ConnectToolActions();
    ConnectCommands();
    ConnectAdjustCommands();
    ConnectPreferences();
    // The library commands receive the window, a way to run work as a named command, and the
    // action lookup by name. They are created before the editors, file and batch commands are
    // connected.
    FLibrary = std::make_unique<TLibraryCommands>(TLibraryCommands::THost{
        this, [this](const char* Caption, const std::function<void()>& Work) { Command(Caption, Work); },
        [this](const char* Name) { return Action(Name); }});
    ConnectEditors();
    ConnectFileCommands();
    ConnectBatch();
    ConnectScanner();
    FAdjustments->CreateFilters();
    ConnectAutoCorrections();
    FRetouch->Connect();
    // -1 steps back and 1 steps forward through the history.
    connect(btnUndo, &QPushButton::clicked, this, [this] { MoveInHistory(-1); });
    connect(btnRedo, &QPushButton::clicked, this, [this] { MoveInHistory(1); });
    // The keys and menu lines press the buttons, so that they are refused wherever the buttons are.
    connect(Action("actUndo"), &QAction::triggered, btnUndo, &QPushButton::click);
    connect(Action("actRedo"), &QAction::triggered, btnRedo, &QPushButton::click);
    // Focus moves to Panel3, which accepts it thanks to its strong focus policy, and the history
    // then jumps to the clicked row.
    connect(lstHistory, &QListWidget::itemClicked, this, [this](QListWidgetItem* Item) {
        Panel3->setFocus();
        MoveInHistory(0, lstHistory->row(Item));
    });
}
