// The background-change editor: window, tools, steps, background placement and adjustments.
#include "editors/frmXtract.h"

#include "editors/ExtractArt.h"
#include "editors/frame/ViewSampling.h"
#include "editors/frame/frmHueSat.h"
#include "editors/frmExtractDialogs.h"
#include "engine/SelectionBorder.h"
#include "files/ImportBg.h"
#include "files/LibraryDialogKit.h"
#include "files/StoredItems.h"
#include "image/Finally.h"
#include "image/SettingsWriter.h"
#include "platform/PictureFile.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/myshape.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace
{

// A caption pair holds the Thai text first and the English second; StepCaption compares the
// English one with pair[1], and Caption picks whichever the current language wants.
constexpr TCaptionPair WindowCaption = {"เปลี่ยนฉากหลัง", "Change Background"};
// Asked by EndTransform only when its Ask flag is set and the frame differs from where it started;
// the answer decides whether the transform is applied.
constexpr TCaptionPair ApplyTransformQuestion = {"ต้องการใช้การปรับขนาดและหมุนนี้หรือไม่?",
                                                 "Apply this transformation?"};
// One group name serves LoadSettings, SaveSettings and SettingsGroup, so every key is read back
// from the same group it was written to.
constexpr const char* ExtractGroup = "Extract";

// Auto-default is turned off so that Enter does not press whichever panel button has the focus.
// Enter goes through EditorKeyDown and EnterPressesOk instead.
QPushButton* Button(QWidget* Parent, const char* Name)
{
    auto* button = Named(new QPushButton(Parent), Name);
    button->setAutoDefault(false);
    return button;
}

// A slider with its edit as one row of a group.
QSlider* GroupSlider(QWidget* Group, QVBoxLayout* Rows, const char* Name, const char* EditName, int Min,
                     int Max, int Value, TNumEdit*& Edit, QLabel*& Label)
{
    // The label is created without text. The caller gives it an object name right after the call,
    // and ApplyNamedCaptions fills it in by that name.
    Label = new QLabel(Group);
    QSlider* slider = MakeSlider(Group, Name, Min, Max, Value);
    Edit = Named(new TNumEdit(Group), EditName);
    // The edit starts out showing the slider's initial value. From then on the mirror set up in
    // ConnectControls keeps the two in step.
    Edit->SetValue(Value);
    Rows->addWidget(SliderRow(Group, Label, slider, Edit));
    return slider;
}

// The tools' step names in the current language.
std::string StepCaption(const std::string& English)
{
    // Maps the English undo captions the tool rows and commands use to the current language. The
    // English strings must match the rows' UndoCaption texts exactly. For example "Select Tool"
    // finds its pair, while a caption missing from the table falls through and is returned
    // unchanged.
    static const TCaptionPair pairs[] = {{"เครื่องมือเลือก", "Select Tool"},
                                         {"เติมส่วนที่เลือก", "Fill Selection Tool"},
                                         {"ลบส่วนที่เลือก", "Erase Selection Tool"},
                                         {"ไม้เท้าวิเศษ", "Magic Wand"},
                                         {"ยางลบ", "Eraser Tool"},
                                         {"แปรงคืนภาพเดิม", "History Brush Tool"},
                                         {"แปรงผสมกับฉากหลัง", "Blend with Background Brush"}};
    for (const TCaptionPair& pair : pairs)
        if (English == pair[1])
            return Caption(pair);
    return English;
}

// These four brushes write trimap codes. ApplyBrushSettings gives them hardness 255 and a radius
// of half the slider size, and ToolChosen turns the outline on for them.
bool IsTrimapBrush(int32_t Tool)
{
    return Tool == etSelect || Tool == etHairSelect || Tool == etMaskSelect || Tool == etEraseMask;
}

// These three brushes paint on the working (person) layer instead of the trimap.
// ApplyBrushSettings configures that layer's hardness, opacity and colour for them.
bool IsPersonBrush(int32_t Tool)
{
    return Tool == etDeleteAlpha || Tool == etRecoverAlpha || Tool == etMultiply;
}

// Keys are object names given by Named or setObjectName in BuildOptionPanel. A widget renamed
// there loses its caption unless this table changes with it.
const TNamedCaption ExtractCaptions[] = {
    {"", WindowCaption},
    {"GroupBox2", {"ตัดภาพ", "Extract"}},
    {"lblFuzzyness", {"ขอบ", "Edge"}},
    {"lblHFuzzyness", {"เส้นผม", "Hair"}},
    {"Button1", {"ตัดภาพ", "Extract"}},
    {"btnDeselect", {"ยกเลิกการเลือก", "Deselect"}},
    {"GrpMagicwand", {"ไม้เท้าวิเศษ", "Magic Wand"}},
    {"lblMagicwandFuzzy", {"ความคลาดเคลื่อน", "Tolerance"}},
    {"Button4", {"ตกลง", "OK"}},
    {"GrpFreetransform", {"ปรับขนาดและหมุน", "Freetransform"}},
    {"Button2", {"ตกลง", "OK"}},
    {"Button3", {"ยกเลิก", "Cancel"}},
    {"grpCutting", {"ตัดด้วยเส้นรอบรูป", "Cut Tool"}},
    {"lblFeather", {"ขอบนุ่ม", "Feather"}},
    {"Button6", {"ตกลง", "OK"}},
    {"Button5", {"ยกเลิก", "Cancel"}},
    {"GrpBackground", {"ฉากหลัง", "Background"}},
    {"BtnOpenBackground", {"เปลี่ยนฉากหลัง...", "Change Background..."}},
    {"btnLevel", {"ระดับสี", "Levels"}},
    {"BtnHueSat", {"สีสัน/ความสด", "Hue/Saturation"}},
    {"btnBlur", {"เบลอฉากหลัง...", "Blur Background..."}},
    {"btnNextstep", {"ไปขั้นเปลี่ยนฉากหลัง", "Go to background changing step."}},
    {"btnBackStep", {"กลับไปขั้นแรก", "Back to the first step."}},
    {"BtnReset", {"เริ่มใหม่", "Reset"}},
};

} // namespace

// The order matters. ConnectControls needs the widgets that BuildOptionPanel makes, and
// ApplyLanguage needs their object names to be in place.
TFrmExtract::TFrmExtract(QWidget* Parent) : TEditorWindow(Parent)
{
    setObjectName("FrmExtract");
    FormCreate();
    // Each tool button's icon is looked up by the button's object name.
    for (const TToolRow& row : Tools().Rows())
        if (QToolButton* button = Tools().Button(row.Code))
            button->setIcon(ExtractToolIcon(button->objectName()));
    BuildOptionPanel();
    ConnectControls();
    ApplyLanguage();
    // Steps put back by undo, redo or a failed command bring their consequences with them.
    TUndoTargets targets;
    // Maps an undo kind to the layer and selection a step of that kind restores. UndoLayer and
    // UndoSelection give null for any kind they do not own.
    targets.Find = [this](int32_t Kind) { return TUndoTarget{UndoLayer(Kind), UndoSelection(Kind)}; };
    targets.Restored = [this](int32_t Kind, const TRect& Area) {
        // The restored area is widened by one pixel on every side before it is marked dirty, the
        // same margin the stamps and lines use.
        ExtendDirtyRect(Area.Left - 1, Area.Top - 1, Area.Right + 1, Area.Bottom + 1);
        AfterRestore(Kind);
    };
    Undo().SetTargets(std::move(targets));
    // The person's levels go with the person's layer through undo and redo.
    Undo().SetPayload(
        ekWorking, {[this] { return std::any(FPersonLevels); },
                    [this](const std::any& State) { FPersonLevels = std::any_cast<TPersonLevels>(State); }});
    Tools().StepCaption = StepCaption;
    // The checker tables depend on the zoom, and the outline's screen points are kept at one zoom,
    // so both are rebuilt whenever the zoom changes.
    View().OnZoomChanged = [this] {
        const QSize size = PortraitSize();
        FChecker.Build(size.width(), size.height(), View().Zoom());
        if (FOutline)
            FOutline->MapToZoom(View().Zoom());
    };
    // The frame, polygon and line are kept in picture coordinates but drawn in screen coordinates.
    // A new zoom or scroll origin therefore has to redraw all three.
    View().OnZoomShown = [this] {
        UpdateTransformFrame();
        UpdatePolygonShape();
        UpdateLineShape();
    };
    // Scrolling only moves the origin, which shifts screen positions exactly as a new zoom does,
    // so the same handler serves.
    View().OnScrolled = View().OnZoomShown;
    auto* outlineTimer = Named(new QTimer(this), "tmrUpdateSelection");
    // Every 200 ms the timer does two jobs. It copies the wand popup's tolerance into the slider,
    // clamped to the slider's 1..100, and it advances the outline's phase and redraws it.
    outlineTimer->setInterval(200);
    connect(outlineTimer, &QTimer::timeout, this, [this] {
        const TfrmBrushOptions& popup = Tools().BrushPopup();
        if (Tools().Tool() == etMagicWand && popup.isVisible() && trbMagicwandFuzzy)
            trbMagicwandFuzzy->setValue(std::clamp(popup.FMagicwandFuzzy, 1, 100));
        // Nothing is drawn when there is no outline, the overlay is off, the outline has no screen
        // points, or the window is hidden.
        if (!FOutline || !FOverlay || FOutline->ScreenCount() == 0 || !isVisible())
            return;
        FOutline->NextPhase();
        FOutline->DrawMapped(Image1->Picture(), View().Origin());
        Image1->update();
    });
    outlineTimer->start();
}

TFrmExtract::~TFrmExtract()
{
    // Storing the settings needs memory, which may be what ran out; a throw here would end the program.
    try {
        SaveSettings();
    } catch (...) {
    }
    // FreeWorkObjects runs after the settings are saved, because SaveSettings reads the sliders.
    FreeWorkObjects();
}

// ---- Building ----------------------------------------------------------------------------------------

std::vector<TToolRow> TFrmExtract::ToolRows()
{
    // The hand, zoom-in and zoom-out rows come first, followed by every editor tool.
    std::vector<TToolRow> rows =
        ViewToolRows({etHand, etZoomIn, etZoomOut}, {"เครื่องมือมือ", "Hand Tool"}, {"เครื่องมือซูม", "Zoom Tool"});
    // The hand and the zoom work beside the group of a mode still going (see ToolChosen).
    for (TToolRow& view : rows)
        view.KeepsGroups = true;
    // The returned pointer is into the vector. Each row's fields are set before the next row is
    // added, because a later push_back may reallocate and leave older pointers dangling.
    const auto row = [&](int32_t Code, const char* Button, const char* Action, TCaptionPair Hint,
                         int32_t Cursor) {
        rows.push_back(ToolRow(Code, Button, Action, Hint, Cursor));
        return &rows.back();
    };
    // Every trimap brush stamps its fixed code through StampTrimap. Its steps are ekTrimap steps
    // with a selection buffer, and releasing the brush rebuilds the outline from the new codes.
    const auto trimapBrush = [&](int32_t Code, const char* Button, const char* Action, TCaptionPair Hint,
                                 const char* Undo, int32_t Size, Byte Stamp) {
        TToolRow* r =
            &rows.emplace_back(ToolRow(Code, Button, Action, Hint, TToolBrush{1, 3, Size, 255, 128}));
        r->UndoCaption = Undo;
        r->UndoKind = ekTrimap;
        r->BufferKind = hbkSelection;
        r->Groups = {"grpBrush"};
        r->Apply = [this, Stamp](TPoint P) { StampTrimap(P, Stamp); };
        r->Release = [this](TUndoStep*) { RecollectOutline(); };
    };
    // Default sizes are 75 for the edge brush, 200 for the hair and person brushes, and 25 for the
    // selection eraser.
    trimapBrush(etSelect, "btnSelect", "actselect", {"แปรงเลือกขอบ", "Edge Selection Tool"}, "Select Tool", 75,
                tmEdgeBand);
    trimapBrush(etHairSelect, "btnHairSelect", "ActHairSelect", {"แปรงเลือกเส้นผม", "Hair Selection Tool"},
                "Select Tool", 200, tmHairBand);
    trimapBrush(etMaskSelect, "btnMaskSelect", "ActmaskSelect", {"แปรงเลือกตัวคน", "Mask Selection Tool"},
                "Select Tool", 200, tmPerson);
    // The eraser stamps tmBackground, which StampTrimap restricts to FSelection.
    trimapBrush(etEraseMask, "BtnMDeselect", "ActMDeselect", {"ยางลบส่วนที่เลือก", "Selection Eraser Tool"},
                "Erase Selection Tool", 25, tmBackground);
    // The fill acts once per press and shares the brushes' option group, undo kind and buffer.
    TToolRow* fill = row(etFillMask, "btnFillMask", "ActFillMask", {"เติมส่วนที่เลือก", "Fill Selection Tool"}, 4);
    fill->OneShot = true;
    fill->UndoCaption = "Fill Selection Tool";
    fill->UndoKind = ekTrimap;
    fill->BufferKind = hbkSelection;
    fill->Groups = {"grpBrush"};
    fill->Apply = [this](TPoint P) { FillAt(P); };
    fill->Release = [this](TUndoStep*) { RecollectOutline(); };
    // The wand has no Release handler. Its mask only becomes trimap bands, and the outline only
    // changes, when SetMagicWandMode leaves the wand.
    TToolRow* wand = row(etMagicWand, "btnMagicwand", "ActMagicWand", {"ไม้เท้าวิเศษ", "Magic Wand"}, 5);
    wand->OneShot = true;
    wand->PopupLayout = 5;
    wand->UndoCaption = "Magic Wand";
    wand->UndoKind = ekTrimap;
    wand->BufferKind = hbkSelection;
    wand->Groups = {"GrpMagicwand"};
    wand->Apply = [this](TPoint P) { WandAt(P); };
    // A left click adds a point through Apply and keeps the chain going. A right press is taken
    // earlier by the OnMousePress handler in BuildOptionPanel, which ends the chain.
    TToolRow* line = row(etLine, "btnLine", "actLine", {"เส้นแบ่งส่วนที่เลือก", "Selection Line Tool"}, 0);
    line->OneShot = true;
    line->UndoCaption = "Select Tool";
    line->UndoKind = ekTrimap;
    line->BufferKind = hbkSelection;
    line->Apply = [this](TPoint P) { LineClick(P, false); };
    // Person brushes record ekWorking steps, so the person's levels travel with them through undo.
    // The multiply brush is spaced at 0.4 of its size and the others at 0.1.
    const auto personBrush = [&](int32_t Code, const char* Button, const char* Action, TCaptionPair Hint,
                                 const char* Undo, THistoryBufferKind Kind, int32_t Opacity,
                                 int32_t Hardness) {
        TToolRow* r = &rows.emplace_back(ToolRow(
            Code, Button, Action, Hint, TToolBrush{0.6, Code == etMultiply ? 0 : 1, 200, Opacity, Hardness}));
        r->Spacing = Code == etMultiply ? 0.4 : 0.1;
        r->UndoCaption = Undo;
        r->UndoKind = ekWorking;
        r->BufferKind = Kind;
        r->Groups = {"grpBrush"};
        r->Apply = [this, Code](TPoint P) { PersonStamp(Code, P); };
        r->Release = [this](TUndoStep*) { PersonStrokeEnded(); };
    };
    personBrush(etDeleteAlpha, "btnDeleteAlpha", "ActDeleteAlpha", {"ยางลบ", "Eraser Tool"}, "Eraser Tool",
                hbkAlpha, 255, 200);
    personBrush(etRecoverAlpha, "btnRecoverAlpha", "actRecoverAlpha", {"แปรงคืนภาพเดิม", "History Brush Tool"},
                "History Brush Tool", hbkColorAlpha, 255, 200);
    personBrush(etMultiply, "btnMultiply", "ActMultiply",
                {"แปรงผสมกับฉากหลัง", "Blend with Background Brush Tool"}, "Blend with Background Brush",
                hbkColor, 51, 0);
    // Apply is called for each drag point. TransformAt treats the first call of a drag as its
    // start and every later call as movement.
    TToolRow* transform =
        row(etFreeTransform, "btnPFreetransForm", "actPFreetransform", {"ปรับขนาดและหมุน", "Freetransform"}, 0);
    transform->FixedSpacing = 0.9;
    transform->Groups = {"GrpFreetransform"};
    transform->Apply = [this](TPoint P) { TransformAt(P); };
    transform->Release = [this](TUndoStep*) { TransformReleased(); };
    // Each click of the cut tool adds one polygon point, or closes the polygon when it lands near
    // the first point.
    TToolRow* cut = row(etCut, "btnCut", "actCut", {"ตัดด้วยเส้นรอบรูป", "Cut Tool"}, 7);
    cut->OneShot = true;
    cut->Groups = {"grpCutting"};
    cut->Apply = [this](TPoint P) { CutClick(P); };
    // A stored opacity of 0 would leave a tool that paints nothing.
    for (TToolRow& r : rows)
        r.MinOpacity = 1;
    // Every row, the view tools included, leaves here with a minimum opacity of 1.
    return rows;
}

void TFrmExtract::BuildOptionPanel()
{
    // The static_cast requires the frame to have given pnEditorOptions a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(pnEditorOptions->layout());
    // The same pointer is reused as GroupSlider's out-parameter, and each label is named right
    // after its own call.
    QLabel* label = nullptr;

    GroupBox2 = Named(new QGroupBox(pnEditorOptions), "GroupBox2");
    auto* cutRows = new QVBoxLayout(GroupBox2);
    // Edge and hair fuzziness run from 1 to 120 and start at 50. LoadSettings reads them back
    // clamped to that same range.
    trbFuzzyness =
        GroupSlider(GroupBox2, cutRows, "trbFuzzyness", "edtFuzzyness", 1, 120, 50, edtFuzzyness, label);
    label->setObjectName("lblFuzzyness");
    trbHFuzzyness =
        GroupSlider(GroupBox2, cutRows, "trbHFuzzyness", "edtHFuzzyness", 1, 120, 50, edtHFuzzyness, label);
    label->setObjectName("lblHFuzzyness");
    auto* cutButtons = new QHBoxLayout;
    Button1 = Button(GroupBox2, "Button1");
    btnDeselect = Button(GroupBox2, "btnDeselect");
    cutButtons->addWidget(Button1);
    cutButtons->addWidget(btnDeselect);
    cutRows->addLayout(cutButtons);
    column->addWidget(GroupBox2);

    GrpMagicwand = Named(new QGroupBox(pnEditorOptions), "GrpMagicwand");
    auto* wandRows = new QVBoxLayout(GrpMagicwand);
    // The tolerance's caption is long in Thai: on a line of its own, it leaves the slider its length.
    wandRows->addWidget(Named(new QLabel(GrpMagicwand), "lblMagicwandFuzzy"));
    // The wand tolerance runs from 1 to 100 and starts at 30. The refresh timer clamps the popup's
    // value into this range.
    trbMagicwandFuzzy = MakeSlider(GrpMagicwand, "trbMagicwandFuzzy", 1, 100, 30);
    edtMagicwandFuzzy = Named(new TNumEdit(GrpMagicwand), "edtMagicwandFuzzy");
    edtMagicwandFuzzy->SetValue(30);
    wandRows->addWidget(SliderRow(GrpMagicwand, nullptr, trbMagicwandFuzzy, edtMagicwandFuzzy));
    Button4 = Button(GrpMagicwand, "Button4");
    wandRows->addWidget(Button4);
    column->addWidget(GrpMagicwand);

    GrpFreetransform = Named(new QGroupBox(pnEditorOptions), "GrpFreetransform");
    auto* transformRow = new QHBoxLayout(GrpFreetransform);
    Button2 = Button(GrpFreetransform, "Button2");
    Button3 = Button(GrpFreetransform, "Button3");
    transformRow->addWidget(Button2);
    transformRow->addWidget(Button3);
    column->addWidget(GrpFreetransform);

    grpCutting = Named(new QGroupBox(pnEditorOptions), "grpCutting");
    auto* cuttingRows = new QVBoxLayout(grpCutting);
    // The feather slider holds positions from 0 to 445, not feather values. FeatherOfPosition and
    // PositionOfFeather convert between the two, and the edit shows the converted value.
    trbFeather =
        GroupSlider(grpCutting, cuttingRows, "trbFeather", "edtfeather", 0, 445, 0, edtfeather, label);
    label->setObjectName("lblFeather");
    edtfeather->setText("1.0");
    auto* cuttingButtons = new QHBoxLayout;
    Button6 = Button(grpCutting, "Button6");
    Button5 = Button(grpCutting, "Button5");
    cuttingButtons->addWidget(Button6);
    cuttingButtons->addWidget(Button5);
    cuttingRows->addLayout(cuttingButtons);
    column->addWidget(grpCutting);

    GrpBackground = Named(new QGroupBox(pnEditorOptions), "GrpBackground");
    auto* backgroundRows = new QGridLayout(GrpBackground);
    BtnOpenBackground = Button(GrpBackground, "BtnOpenBackground");
    btnLevel = Button(GrpBackground, "btnLevel");
    BtnHueSat = Button(GrpBackground, "BtnHueSat");
    btnBlur = Button(GrpBackground, "btnBlur");
    backgroundRows->addWidget(BtnOpenBackground, 0, 0, 1, 2);
    backgroundRows->addWidget(btnLevel, 1, 0);
    backgroundRows->addWidget(BtnHueSat, 1, 1);
    backgroundRows->addWidget(btnBlur, 2, 0, 1, 2);
    column->addWidget(GrpBackground);

    btnNextstep = Button(pnEditorOptions, "btnNextstep");
    btnBackStep = Button(pnEditorOptions, "btnBackStep");
    BtnReset = Button(pnEditorOptions, "BtnReset");
    column->addWidget(btnNextstep);
    column->addWidget(btnBackStep);
    column->addWidget(BtnReset);
    // All four of these start hidden. SetStep shows the background group and the back button in
    // step 1, and the other groups appear with their tools' modes.
    for (QWidget* group : std::initializer_list<QWidget*>{GrpMagicwand, GrpFreetransform, grpCutting,
                                                          GrpBackground, btnBackStep})
        group->hide();

    // One shape overlay serves the transform frame, the polygon and the line. Each user sets its
    // own pen and shape before showing it, and the overlay ignores the mouse so presses still
    // reach Image1.
    ZvShape1 = Named(new TZvShape(Image1), "ZvShape1");
    ZvShape1->setAttribute(Qt::WA_TransparentForMouseEvents);
    ZvShape1->SetPen(QPen(QColor(0, 255, 0)));
    ZvShape1->SetPenMode(TPenMode::pmNotMerge);
    ZvShape1->hide();
    const auto resized = Image1->OnResize;
    // The earlier resize handler still runs after this one, which keeps the overlay exactly the
    // size of the canvas.
    Image1->OnResize = [this, resized] {
        ZvShape1->setGeometry(Image1->rect());
        if (resized)
            resized();
    };
    const auto moved = Image1->OnMouseMove;
    Image1->OnMouseMove = [this, moved](QMouseEvent* Event) {
        if (moved)
            moved(Event);
        // The last mouse point, in screen coordinates, is the free end of the polygon's and the
        // line's rubber band.
        FRubberEnd = Event->position().toPoint();
        // While the left button is held the frame is being dragged, so the handle cursor only
        // follows the mouse when no button is down.
        if (FTransforming && !(Event->buttons() & Qt::LeftButton))
            Image1->setCursor(FrameHandleCursor(FRubberEnd));
        if (FPolygonMode)
            UpdatePolygonShape();
        else if (Tools().Tool() == etLine)
            UpdateLineShape();
    };
    // A right press of the line tool ends its chain at the pressed point; every other press is the frame's.
    const auto pressed = Image1->OnMousePress;
    Image1->OnMousePress = [this, pressed](QMouseEvent* Event) {
        if (Event->button() == Qt::RightButton && Tools().Tool() == etLine && FTrimap) {
            const TPoint p = View().ImagePoint(Event->position().toPoint());
            // Ending the chain is a single undoable step, and the return keeps the frame's own
            // press handler from seeing this press at all.
            Command("Selection Line Tool", [&] {
                TUndoStep step(Undo(), ekTrimap);
                LineClick(p, true);
                step.Commit(StepCaption("Select Tool"), hbkSelection);
                RenderDirty();
            });
            return;
        }
        if (pressed)
            pressed(Event);
        // The wand's popup row is its tolerance.
        TfrmBrushOptions& popup = Tools().BrushPopup();
        // A right press opens the wand's popup, which takes the slider's tolerance here. The timer
        // copies any change made there back to the slider.
        if (Event->button() == Qt::RightButton && Tools().Tool() == etMagicWand && popup.isVisible())
            popup.SetMagicwandFuzzy(trbMagicwandFuzzy->value());
    };
}

void TFrmExtract::ConnectControls()
{
    // Each button's work runs inside Command under the given name. Name must point to storage that
    // outlives the connection, which the string literals passed here do.
    const auto click = [this](QPushButton* Button, const char* Name, std::function<void()> Work) {
        connect(Button, &QPushButton::clicked, this, [this, Name, Work] { Command(Name, Work); });
    };
    // OK ends a pending transform asking first, then closes.
    QObject::disconnect(RzBitBtn1, &QPushButton::clicked, nullptr, nullptr);
    click(RzBitBtn1, "OK", [this] { RzBitBtn1Click(); });
    // The untouched portrait shows without the frame over it.
    connect(btnOrigView, &QPushButton::pressed, this, [this] {
        if (FTransforming)
            ZvShape1->hide();
    });
    connect(btnOrigView, &QPushButton::released, this, [this] {
        if (FTransforming)
            ZvShape1->show();
    });
    click(Button1, "Extract", [this] { Button1Click(); });
    click(btnDeselect, "Deselect", [this] { actDeselectExecute(); });
    // Leaving wand mode turns the wand's mask into trimap bands. Then the outline is shown and the
    // tool falls back to the hand.
    click(Button4, "Magic Wand", [this] {
        if (!FMagicWandMode)
            return;
        SetMagicWandMode(false);
        SetOutlineVisible(true);
        Tools().Button(etHand)->setChecked(true);
        ToolFromButtons();
    });
    // Button2 applies the frame without asking, and Button3 discards it.
    click(Button2, "Freetransform", [this] { EndTransform(true, false); });
    click(Button3, "Freetransform", [this] { EndTransform(false, false); });
    click(Button6, "Cut Tool", [this] {
        if (FPolygonMode)
            FinishPolygonCut(true);
    });
    // SetPolygonMode(false) ends the polygon through FinishPolygonCut(false), so the points are
    // dropped without cutting.
    click(Button5, "Cut Tool", [this] { SetPolygonMode(false); });
    // A pending transform is discarded without asking, because the browser may replace the very
    // background it would apply to.
    click(BtnOpenBackground, "Change Background", [this] {
        Tools().Button(etHand)->setChecked(true);
        ToolFromButtons();
        EndTransform(false, false);
        SetPolygonMode(false);
        OpenBackground();
    });
    click(btnLevel, "Levels", [this] { btnLevelClick(); });
    click(BtnHueSat, "Hue/Saturation", [this] { BtnHueSatClick(); });
    click(btnBlur, "Gaussian Blur", [this] { btnBlurClick(); });
    click(btnNextstep, "Next step", [this] { btnNextstepClick(); });
    click(btnBackStep, "Back", [this] { btnBackStepClick(); });
    click(BtnReset, "Reset", [this] { BtnResetClick(); });

    // The slider feeds the edit directly. The edit feeds the slider only once editing finishes,
    // passing the slider's range and current value to IntValueIn, and is then rewritten to the
    // value the slider actually took.
    const auto mirror = [this](QSlider* Slider, TNumEdit* Edit) {
        connect(Slider, &QSlider::valueChanged, Edit, [Edit](int Position) { Edit->SetValue(Position); });
        connect(Edit, &TNumEdit::editingFinished, Slider, [Slider, Edit] {
            Slider->setValue(Edit->IntValueIn(Slider->minimum(), Slider->maximum(), Slider->value()));
            Edit->SetValue(Slider->value());
        });
        JumpOnClick(Slider);
    };
    mirror(trbFuzzyness, edtFuzzyness);
    mirror(trbHFuzzyness, edtHFuzzyness);
    mirror(trbMagicwandFuzzy, edtMagicwandFuzzy);
    // The edit shows the feather to one decimal, for instance 1.0, converted from the slider
    // position.
    connect(trbFeather, &QSlider::valueChanged, edtfeather, [this](int Position) {
        edtfeather->setText(QString::number(FeatherOfPosition(Position), 'f', 1));
    });
    connect(edtfeather, &TNumEdit::editingFinished, trbFeather, [this] {
        // Text that is not a number leaves the slider where it is. Either way the edit is
        // rewritten from the slider position.
        if (edtfeather->Number())
            trbFeather->setValue(PositionOfFeather(edtfeather->Value()));
        edtfeather->setText(QString::number(FeatherOfPosition(trbFeather->value()), 'f', 1));
    });
    JumpOnClick(trbFeather);
}

void TFrmExtract::ApplyLanguage()
{
    // The base class's captions are applied first, then this editor's named captions.
    TEditorWindow::ApplyLanguage();
    ApplyNamedCaptions(*this, ExtractCaptions);
}

// ---- Hand-over ---------------------------------------------------------------------------------------

void TFrmExtract::SetSources(const TEditorHandOver& HandOver)
{
    // Only pointers to the hand-over objects are kept, so those objects must outlive this use of
    // the window, up to FreeWorkObjects.
    FOriginal = &HandOver.Original;
    FWorking = &HandOver.Working;
    FSelection = &HandOver.Selection;
    FJacket = nullptr;
    // The composite sources are reset so that the working layer is the person and nothing else is
    // set. Any jacket from an earlier call is dropped.
    FSources = {};
    FSources.Person = &HandOver.Working;
    FSources.HasPerson = true;
}

void TFrmExtract::SetSourcesWithJacket(const TKIVLayer& Original, TKIVLayer& Working, const TKIVLayer& Jacket,
                                       TKIVSelect& Selection)
{
    // SetSources clears the jacket, so the jacket has to be set after it, never before.
    SetSources({Original, Working, Selection});
    FJacket = &Jacket;
    FSources.Jacket = &Jacket;
    FSources.HasJacket = true;
}

TEditorOutcome TFrmExtract::ShowModal()
{
    // RzBitBtn1Click calls accept, which is the only path shown here that yields Ok.
    return RunModalDialog(*this) == QDialog::Accepted ? TEditorOutcome::Ok : TEditorOutcome::Cancel;
}

bool TFrmExtract::ApplyResult()
{
    if (!FWorking || !FTrimap)
        return false;
    // The trimap was made at the working layer's size in CreateWorkObjects, so its size is the
    // portrait's.
    const int32_t W = FTrimap->FWidth, H = FTrimap->FHeight;
    TCompositeSources sources = FSources;
    // Every layer is shown, and the pending-transform map and the opaque-background flag are
    // cleared, so the wand and transform states of the view leave no mark on the result.
    sources.ShowBackground = sources.ShowPerson = sources.ShowJacket = true;
    sources.BackgroundMap = nullptr;
    sources.OpaqueBackground = false;
    // What the view shows at 100 %: the same composite, pixel for pixel.
    TKIVLayer result(W, H);
    // The rows are split among workers. Each worker writes only its own rows of result and reads
    // the shared sources.
    ParallelRows(0, H, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            Byte* r = result.FRed->Row(y);
            Byte* g = result.FGreen->Row(y);
            Byte* b = result.FBlue->Row(y);
            const TCompositeRow row(sources, nullptr, y);
            for (int32_t x = 0; x < W; ++x) {
                const TBGR c = row.At(x);
                r[x] = c.R;
                g[x] = c.G;
                b[x] = c.B;
            }
        }
    });
    // The working layer is reset to the portrait's place and size before the composite is copied
    // in, and it ends fully opaque.
    FWorking->SetOrigin(0, 0);
    FWorking->SetSize(W, H);
    FWorking->CopyFrom(result);
    FWorking->FillAlphaOpaque();
    return true;
}

void TFrmExtract::RevertResult()
{
    if (!FWorking || !FOriginal)
        return;
    // The working layer goes back to the original pixels, opaque. A jacket, when one was handed
    // over, is composited over it again.
    const int32_t W = FOriginal->FWidth, H = FOriginal->FHeight;
    FWorking->SetOrigin(0, 0);
    FWorking->SetSize(W, H);
    FWorking->CopyFrom(*FOriginal);
    FWorking->FillAlphaOpaque();
    if (FJacket)
        FWorking->CompositeOver(*FWorking, *FJacket, {0, 0, W, H});
}

void TFrmExtract::CreateWorkObjects()
{
    if (!FWorking || !FOriginal)
        return;
    const int32_t W = FWorking->FWidth, H = FWorking->FHeight;
    // The step starts at -1, so the first SetStep(0) from Opened finds neither step 0 nor step 1
    // and does no teardown.
    FStep = -1;
    // The working layer's own stroke mask is saved here and put back by FreeWorkObjects. In
    // between, the layer strokes into FStrokePlane.
    FSavedStrokeMask = FWorking->FStrokeMask;
    FSavedHasStrokeMask = FWorking->FHasStrokeMask;
    FStrokePlane = std::make_unique<TChannel>(W, H);
    FWorking->AttachStrokeMask(FStrokePlane.get());
    FWorking->SetSelection(FSelection);
    if (!FWorking->FHasAlpha)
        FWorking->CreateAlpha();
    FWorking->FillAlphaOpaque();
    // The trimap matches the working layer's size, starts with every code clear, and keeps
    // hardness 255 so stamped codes stay exact.
    FTrimap = std::make_unique<TKIVSelect>(W, H, true);
    FTrimap->Clear();
    FTrimap->SetHardness(255);
    FOutline = std::make_unique<TSelectionBorder>(W, H);
    FOutline->FColorA = 0x0000FF;
    FOutline->FColorB = 0x00FFFF;
    // The checker is built for 100 % here, and OnZoomChanged rebuilds it at every new zoom.
    FChecker.Build(W, H, 100);
    FShowEdited = true;
    FTransforming = false;
    FTransformTarget = nullptr;
    FMagicWandMode = false;
    FPolygonMode = false;
    FPolygon.clear();
    FOverlay = true;
    FCutReady = false;
    FLinePoint.reset();
    FPersonLevels = {};
    FBackground.reset();
    FSources.Background = nullptr;
    FSources.HasBackground = false;
    // Settings are loaded last, once the sliders and work objects exist.
    LoadSettings();
}

void TFrmExtract::FreeWorkObjects()
{
    // The base class's objects are freed first, then the preview copies.
    TEditorWindow::FreeWorkObjects();
    FreePreview();
    if (FWorking) {
        // The saved stroke mask is reattached before FStrokePlane is reset, because the layer
        // would otherwise keep pointing at the freed plane.
        FWorking->AttachStrokeMask(FSavedHasStrokeMask ? FSavedStrokeMask : nullptr);
        FWorking->FHasStrokeMask = FSavedHasStrokeMask;
    }
    FTrimap.reset();
    FBackground.reset();
    FOutline.reset();
    FStrokePlane.reset();
    FChecker = {};
    FSources = {};
    // With FWorking null, a second call skips the reattach, so calling again frees nothing twice.
    FWorking = nullptr;
    FOriginal = nullptr;
    FJacket = nullptr;
    FTransformTarget = nullptr;
    FTransforming = false;
    FMagicWandMode = false;
    FPolygonMode = false;
    FPolygon.clear();
    if (ZvShape1)
        ZvShape1->hide();
}

QSize TFrmExtract::PortraitSize() const
{
    // Gives an empty size before CreateWorkObjects or after FreeWorkObjects.
    return FTrimap ? QSize(FTrimap->FWidth, FTrimap->FHeight) : QSize();
}

void TFrmExtract::Opened()
{
    if (!FTrimap)
        return;
    // The editor opens on the selection step with the wand chosen.
    SetStep(0);
    Tools().Button(etMagicWand)->setChecked(true);
    ToolFromButtons();
    RenderAllView();
}

// ---- Undo ----------------------------------------------------------------------------------------------

TKIVLayer* TFrmExtract::UndoLayer(int32_t Kind)
{
    switch (Kind) {
    case ekOriginal:
        // The const_cast lets undo of kind ekOriginal write back into the original handed over.
        return const_cast<TKIVLayer*>(FOriginal);
    case ekWorking:
        return FWorking;
    case ekBackground:
        return FBackground.get();
    default:
        return nullptr;
    }
}

TKIVSelect* TFrmExtract::UndoSelection(int32_t Kind)
{
    return Kind == ekTrimap ? FTrimap.get() : nullptr;
}

void TFrmExtract::AfterRestore(int32_t Kind)
{
    // After a trimap restore, the cut is ready exactly when some pixel still holds the person
    // code, and the outline is rebuilt from the restored codes.
    if (Kind == ekTrimap && FTrimap) {
        TRect person;
        FTrimap->GetValueBounds(tmPerson, person);
        SetCutReady(!person.IsEmpty());
        RecollectOutline();
    } else if (Kind == ekBackground && FBackground) {
        // After a background restore, the edge colour is measured again and the person's edge is
        // blended again, and since that blend touches the whole portrait the whole portrait is
        // marked dirty.
        MeasureEdgeColors();
        BlendEdges(false);
        ExtendDirtyRect(0, 0, FTrimap->FWidth, FTrimap->FHeight);
    }
}

void TFrmExtract::EndPendingMode()
{
    // The transform is discarded without asking, and the polygon ends without cutting.
    EndTransform(false, false);
    SetPolygonMode(false);
}

// ---- View ----------------------------------------------------------------------------------------------

namespace
{

// The composite along the picture rows a canvas row samples.
std::array<TCompositeRow, 3> CompositeRows(const TCompositeSources& Sources, const TCheckerTables& Checker,
                                           const TViewRowSamples& V)
{
    // A canvas row samples up to three picture rows, and each gets its own composite row.
    return {TCompositeRow(Sources, &Checker, V.Rows[0]), TCompositeRow(Sources, &Checker, V.Rows[1]),
            TCompositeRow(Sources, &Checker, V.Rows[2])};
}

// B, G, R at Out for each canvas pixel of the row: the mean of its sample points, which
// Add(point, columns, B, G, R) adds to the running sums a sample point at a time over the whole row.
template <class TAdd> void AverageSamples(const TViewRowSamples& V, Byte* Out, const TAdd& Add)
{
    // There is one buffer per thread, reused from row to row. The B, G and R sums lie in three
    // consecutive blocks of Count entries each.
    thread_local std::vector<int32_t> sums;
    sums.assign(3 * size_t(V.Count), 0);
    int32_t* const b = sums.data();
    int32_t* const g = b + V.Count;
    int32_t* const r = g + V.Count;
    for (int32_t p = 0; p < V.Points; ++p)
        Add(p, V.Columns[size_t(ViewSampleOrder[size_t(p)][0])], b, g, r);
    // The sum of 8 samples shifts by 3 and of 4 samples by 2. Any other count is treated as a
    // single point and not divided. For example, eight samples of 255 sum to 2040, and 2040 >> 3
    // gives 255.
    const int32_t shift = V.Points == 8 ? 3 : (V.Points == 4 ? 2 : 0);
    for (int32_t i = 0; i < V.Count; ++i, Out += 4) {
        Out[0] = Byte(b[i] >> shift);
        Out[1] = Byte(g[i] >> shift);
        Out[2] = Byte(r[i] >> shift);
        // The view is written fully opaque.
        Out[3] = 255;
    }
}

} // namespace

TCompositeSources TFrmExtract::ViewSources() const
{
    TCompositeSources s = FSources;
    if (FMagicWandMode) {
        // The portrait whole and opaque while the wand's mask is edited.
        s.Background = s.Person;
        s.HasBackground = s.HasPerson;
        s.ShowBackground = true;
        s.ShowPerson = false;
        s.OpaqueBackground = true;
    } else if (FTransforming) {
        // A pending transform is drawn through the inverse frame map, without resampling the
        // background until EndTransform.
        s.BackgroundMap = &FTransformMap;
    }
    return s;
}

void TFrmExtract::RenderView(QImage& Image, int32_t Zoom, bool ShowOverlay, bool Smooth, bool DirtyOnly,
                             const TRect& Rect, TPoint Origin)
{
    const TRect rect = RenderArea(Rect, Zoom, Origin, DirtyOnly);
    if (!FWorking || !FTrimap) {
        View().FillOutside(Image, rect);
        return;
    }
    const TCompositeSources sources = ViewSources();
    const bool edited = FShowEdited;
    const bool wand = FMagicWandMode;
    // The wand shows its mask alone, in red, over the portrait.
    const bool overlay = ShowOverlay && FOverlay && edited && !wand;
    const TKIVSelect& trimap = *FTrimap;
    const TChannel& codes = *trimap.FCoverage;
    const TKIVLayer& original = *FOriginal;
    // A drag of the transform frame draws the nearest pixels only, so that it follows the mouse.
    const bool smooth = Smooth && !FTransformDragging;
    SampleRowsIntoView(
        Image, trimap.FWidth, trimap.FHeight, Zoom, Origin, rect, smooth, 111, true,
        [&](const TViewRowSamples& V, Byte* Out) {
            const std::array<TCompositeRow, 3> rows = CompositeRows(sources, FChecker, V);
            // With FShowEdited off, the original layer's planes are sampled directly instead of
            // the composite.
            if (edited)
                AverageSamples(V, Out, [&](int32_t P, const int32_t* Xs, int32_t* B, int32_t* G, int32_t* R) {
                    rows[size_t(ViewSampleOrder[size_t(P)][1])].Accumulate(Xs, V.Count, B, G, R);
                });
            else
                AverageSamples(V, Out, [&](int32_t P, const int32_t* Xs, int32_t* B, int32_t* G, int32_t* R) {
                    const int32_t y = V.Row(P);
                    for (int32_t i = 0; i < V.Count; ++i) {
                        B[i] += original.FBlue->GetPixel(Xs[i], y);
                        G[i] += original.FGreen->GetPixel(Xs[i], y);
                        R[i] += original.FRed->GetPixel(Xs[i], y);
                    }
                });
            // Each pixel is tinted by the trimap code at its first sample point. A non-zero code
            // takes precedence over the wand mask, and the weight comes from the first composite
            // row's overlay weight.
            for (int32_t i = 0; i < V.Count; ++i, Out += 4) {
                TBGR c{Out[0], Out[1], Out[2]};
                const int32_t x0 = V.Column(0, i), y0 = V.Rows[0];
                const int32_t weight = rows[0].OverlayWeight(x0);
                const Byte code = overlay ? codes.GetPixel(x0, y0) : Byte(0);
                if (code != 0)
                    TintTrimap(c, code, weight);
                else if (wand && trimap.MaskAt(x0, y0))
                    TintWand(c, weight);
                Out[0] = c.B;
                Out[1] = c.G;
                Out[2] = c.R;
            }
        });
    // The outline is drawn last, over the tinted pixels.
    if (overlay && FOutline && FOutline->ScreenCount() > 0)
        FOutline->DrawMapped(Image, Origin);
}

void TFrmExtract::RenderAllView()
{
    // The whole view is drawn, so the pending dirty area is cleared rather than drawn twice.
    FDirtyRect = {};
    View().RenderAll();
}

void TFrmExtract::RecollectOutline()
{
    if (!FOutline || !FTrimap)
        return;
    // The outline follows the pixels that carry tmBorderLine.
    FOutline->CollectValue(*FTrimap, tmBorderLine);
    FOutline->MapToZoom(View().Zoom());
}

void TFrmExtract::SetOutlineVisible(bool Visible)
{
    // Setting the same state again returns early and skips a full redraw.
    if (Visible == FOverlay)
        return;
    FOverlay = Visible;
    if (Visible)
        RecollectOutline();
    RenderAllView();
}

// ---- Steps ---------------------------------------------------------------------------------------------

void TFrmExtract::SetCutReady(bool Ready)
{
    FCutReady = Ready;
    Button1->setEnabled(Ready);
}

void TFrmExtract::SetStep(int32_t Step)
{
    const bool first = Step == 0;
    // Step 0 enables the selection tools, and step 1 enables the person brushes, the transform and
    // the cut. OK works only in step 1.
    for (int32_t code : {etSelect, etFillMask, etEraseMask, etMagicWand, etHairSelect, etLine, etMaskSelect})
        Tools().Button(code)->setEnabled(first);
    for (int32_t code : {etDeleteAlpha, etRecoverAlpha, etMultiply, etFreeTransform, etCut})
        Tools().Button(code)->setEnabled(!first);
    btnDeselect->setEnabled(first);
    btnNextstep->setVisible(first);
    btnBackStep->setVisible(!first);
    GrpBackground->setVisible(!first);
    RzBitBtn1->setEnabled(!first);
    FLinePoint.reset();
    Button1->setEnabled(FCutReady);
    if (first) {
        // Going back from step 1 discards the transform and polygon, restores the person's pixels,
        // and drops the background. Undo is cleared because its steps refer to layers that are now
        // gone. The trimap stays for the next cut.
        if (FStep == 1) {
            EndTransform(false, false);
            SetPolygonMode(false);
            // The cut-out goes; the trimap stays for the next one.
            FWorking->CopyFrom(*FOriginal);
            FWorking->FillAlphaOpaque();
            FBackground.reset();
            FSources.Background = nullptr;
            FSources.HasBackground = false;
            FTransformTarget = nullptr;
            ClearUndo();
        }
        // Next stays disabled until Extract runs again.
        btnNextstep->setEnabled(false);
    } else {
        SetOutlineVisible(false);
        // Going from step 0 to step 1 clears undo. Going from step 1 to step 1, as after loading
        // another background, leaves that to LoadBackgroundFile.
        if (FStep == 0) {
            ClearUndo();
        }
    }
    // FStep changes only after the checks above, which need the old step.
    FStep = Step;
    // A tool of the other step gives way to the hand.
    if (const QToolButton* button = Tools().Button(Tools().Tool()); button && !button->isEnabled()) {
        Tools().Button(etHand)->setChecked(true);
        ToolFromButtons();
    }
    RenderAllView();
}

void TFrmExtract::Button1Click()
{
    if (!FTrimap || !FCutReady)
        return;
    TBusyCursor busy;
    FLinePoint.reset();
    // Pending modes end before the cut: the transform is applied after asking, and the wand's mask
    // becomes bands in a step that ClearUndo then discards with the rest.
    EndTransform(true, true);
    SetOutlineVisible(false);
    SetMagicWandMode(false);
    SetPolygonMode(false);
    ClearUndo();
    CutOut(*FOriginal, *FWorking, *FTrimap, EdgeFuzziness(), HairFuzziness());
    FPersonLevels = {};
    // With a background already loaded, the new cut-out's edge is measured and blended against it.
    if (FBackground) {
        MeasureEdgeColors();
        BlendEdges(true);
    }
    btnNextstep->setEnabled(true);
    FOverlay = false;
    Tools().Button(etHand)->setChecked(true);
    ToolFromButtons();
    RenderAllView();
    if (ProgressTarget)
        ProgressTarget->SetPartsComplete(ProgressTarget->TotalParts());
}

void TFrmExtract::btnNextstepClick()
{
    Tools().Button(etHand)->setChecked(true);
    ToolFromButtons();
    // In step 0 the browser opens, and LoadBackgroundFile moves to step 1. A cancelled browser
    // leaves the step as it was.
    if (FStep == 0)
        OpenBackground();
}

void TFrmExtract::btnBackStepClick()
{
    EndTransform(false, false);
    if (FStep == 1)
        SetStep(0);
}

void TFrmExtract::BtnResetClick()
{
    EndTransform(false, false);
    SetPolygonMode(false);
    // In step 1, SetStep(0) already restores the person and drops the background.
    if (FStep == 1) {
        SetStep(0);
        return;
    }
    // In step 0 nothing restores the person, so it is done here. The trimap is not cleared.
    FWorking->CopyFrom(*FOriginal);
    FWorking->FillAlphaOpaque();
    ClearUndo();
    SetStep(0);
}

void TFrmExtract::RzBitBtn1Click()
{
    // A changed frame is applied only if the operator says yes to the question. The polygon ends
    // without cutting, then the window accepts.
    if (FTransforming)
        EndTransform(true, true);
    SetPolygonMode(false);
    accept();
}

void TFrmExtract::actDeselectExecute()
{
    if (!FTrimap || FStep != 0)
        return;
    // The clear is one undoable trimap step. It dirties the whole portrait because every code may
    // change.
    TUndoStep step(Undo(), ekTrimap);
    TRect bounds;
    FTrimap->GetBounds(bounds);
    ExtendDirtyRect(0, 0, FTrimap->FWidth, FTrimap->FHeight);
    FTrimap->Clear();
    RecollectOutline();
    step.Commit(std::string(Caption({"ยกเลิกการเลือก", "Deselect"})), hbkSelection);
    SetCutReady(false);
    RenderAllView();
}

bool TFrmExtract::HasChanges() const
{
    // Anything done in step 1, or a loaded background, counts as a change. In step 0 only trimap
    // marks count.
    if (TEditorWindow::HasChanges() || FStep == 1 || FBackground)
        return true;
    if (!FTrimap)
        return false;
    // Extract needs marks, and a cut-out is never made without them.
    TRect marked;
    FTrimap->GetBounds(marked);
    return !marked.IsEmpty();
}

bool TFrmExtract::EnterPressesOk() const
{
    // While transforming, Enter applies the frame through EditorKeyDown instead of closing the
    // window. In step 0 OK is disabled.
    return !FTransforming && RzBitBtn1->isEnabled();
}

bool TFrmExtract::EditorKeyDown(int Key)
{
    // Enter applies the frame, and Escape discards the frame or else the polygon. Any other Escape
    // is left unhandled.
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && FTransforming) {
        EndTransform(true, false);
        return true;
    }
    if (Key == Qt::Key_Escape) {
        if (FTransforming) {
            EndTransform(false, false);
            return true;
        }
        if (FPolygonMode) {
            SetPolygonMode(false);
            return true;
        }
        return false;
    }
    // Backspace removes the last polygon point, and the mode ends when none remain.
    if (Key == Qt::Key_Backspace && FPolygonMode) {
        if (!FPolygon.empty())
            FPolygon.pop_back();
        if (FPolygon.empty())
            SetPolygonMode(false);
        UpdatePolygonShape();
        return true;
    }
    if (Key == Qt::Key_D && Tools().CtrlDown()) {
        actDeselectExecute();
        return true;
    }
    return false;
}

// ---- Tools ---------------------------------------------------------------------------------------------

void TFrmExtract::ShowToolGroup(int32_t Tool)
{
    // Only the view tools pass through here. Any other tool's groups are decided by the frame.
    if (Tool != etHand && Tool != etZoomIn && Tool != etZoomOut)
        return;
    // The hand and the zoom (held with Space or Alt, too) keep the group of a mode still going, and only
    // that: a group whose mode has ended would act on the wrong step.
    GrpMagicwand->setVisible(GrpMagicwand->isVisibleTo(this) && FMagicWandMode);
    GrpFreetransform->setVisible(GrpFreetransform->isVisibleTo(this) && FTransforming);
    grpCutting->setVisible(grpCutting->isVisibleTo(this) && FPolygonMode);
}

void TFrmExtract::ToolChosen(int32_t Tool)
{
    // The base class handles the choice first. Nothing more happens before the work objects exist.
    TEditorWindow::ToolChosen(Tool);
    if (!FTrimap || !GroupBox2)
        return;
    ShowToolGroup(Tool);
    // The view tools leave every mode running and only refresh the line's rubber band.
    if (Tool == etHand || Tool == etZoomIn || Tool == etZoomOut) {
        UpdateLineShape();
        return;
    }
    if (Tool != etLine)
        FLinePoint.reset();
    UpdateLineShape();
    // Leaving the transform tool applies the frame through SetTransformMode after asking, leaving
    // the cut tool drops the polygon, and leaving the wand turns its mask into bands.
    if (Tool != etFreeTransform)
        SetTransformMode(false);
    if (Tool != etCut)
        SetPolygonMode(false);
    if (Tool != etMagicWand)
        SetMagicWandMode(false);
    // The trimap tools show the outline, the wand enters its mode, and every other tool hides the
    // outline before entering its own mode.
    if (IsTrimapBrush(Tool) || Tool == etFillMask || Tool == etLine) {
        SetOutlineVisible(true);
    } else if (Tool == etMagicWand) {
        SetMagicWandMode(true);
    } else {
        SetOutlineVisible(false);
        if (Tool == etFreeTransform)
            SetTransformMode(true);
        else if (Tool == etCut)
            SetPolygonMode(true);
    }
    ApplyBrushSettings();
}

void TFrmExtract::ApplyBrushSettings()
{
    if (!FTrimap || !FWorking)
        return;
    const int32_t tool = Tools().Tool();
    const int32_t size = trbBrushSize->value();
    // Trimap brushes are kept at hardness 255 so their codes stay exact. The radius is half the
    // slider size, so a size of 75 stamps with radius 37.
    if (IsTrimapBrush(tool)) {
        FTrimap->SetHardness(255);
        FTrimap->SetBrushSize(size / 2);
    } else if (IsPersonBrush(tool)) {
        // Person brushes are capped at hardness 254 and kept at opacity 1 or more.
        FWorking->SetHardness(std::min(trbHardness->value(), 254));
        FWorking->SetBrushSize(size / 2);
        FWorking->SetOpacity(std::max(trbOpacity->value(), 1));
        // The paint colour is the background's edge colour, or 0 without a background. A multiply
        // stroke that has started keeps the colour PersonStamp makes drift.
        if (tool != etMultiply || !FPersonStrokeStarted)
            FWorking->SetColor(FBackground ? FEdgeColor : 0);
    }
}

void TFrmExtract::StampTrimap(TPoint P, Byte Code)
{
    // Settings are applied before every stamp, because the slider may have moved between stamps.
    ApplyBrushSettings();
    const int32_t r = FTrimap->FBrushSize;
    // The right and bottom edges are exclusive, hence the extra 1. For example, P = (100, 50) with
    // r = 10 dirties (90, 40, 111, 61).
    ExtendDirtyRect(P.X - r, P.Y - r, P.X + r + 1, P.Y + r + 1);
    // The code is passed as the stamp's opacity, so the trimap value it writes is the code itself.
    FTrimap->SetOpacity(Code);
    if (Code == tmBackground)
        FTrimap->StampWithin(P.X, P.Y, FSelection);
    else
        FTrimap->Stamp(P.X, P.Y);
}

void TFrmExtract::FillAt(TPoint P)
{
    // Once per press; the step keeps only what the fill changed.
    TRect bounds;
    // An empty bounds means nothing was filled, so nothing is dirtied and the cut's readiness
    // stays as it was.
    FTrimap->FloodFillUnselected(P.X, P.Y, bounds);
    if (bounds.IsEmpty())
        return;
    ExtendDirtyRect(bounds.Left, bounds.Top, bounds.Right, bounds.Bottom);
    SetCutReady(true);
}

void TFrmExtract::WandAt(TPoint P)
{
    const int32_t W = FTrimap->FWidth, H = FTrimap->FHeight;
    // Without Shift, the trimap is cleared first so the fill replaces the selection. With Shift,
    // the fill adds to it.
    if (!Tools().ShiftDown()) {
        ExtendDirtyRect(0, 0, W, H);
        FTrimap->Clear();
    }
    TRect filled;
    // The trimap is made the working layer's selection for the fill, so the fill writes into it.
    // FSelection is put back whether the fill succeeds or throws.
    FWorking->SetSelection(FTrimap.get());
    try {
        FWorking->ToleranceFill(P.X, P.Y, trbMagicwandFuzzy->value(), &filled);
    } catch (...) {
        FWorking->SetSelection(FSelection);
        throw;
    }
    FWorking->SetSelection(FSelection);
    ExtendDirtyRect(filled.Left, filled.Top, filled.Right, filled.Bottom);
    SetCutReady(true);
}

void TFrmExtract::SetMagicWandMode(bool On)
{
    if (On == FMagicWandMode || !FTrimap)
        return;
    FMagicWandMode = On;
    if (On) {
        // Entering the wand starts from an empty mask.
        if (FTrimap->FHasMask)
            FTrimap->FMask.Fill(false);
        RenderAllView();
        return;
    }
    bool any = false;
    if (FTrimap->FHasMask) {
        const bool* m = FTrimap->FMask.Data();
        // The mask counts as used when any pixel of it is set.
        any = std::find(m, m + FTrimap->FMask.Count(), true) != m + FTrimap->FMask.Count();
    }
    if (any) {
        // Leaving the wand makes its mask into bands: an undoable change of the trimap like any other.
        TBusyCursor busy;
        const int32_t W = FTrimap->FWidth, H = FTrimap->FHeight;
        TUndoStep step(Undo(), ekTrimap);
        ExtendDirtyRect(0, 0, W, H);
        // The mask is smoothed with a majority filter of 3, then banded with a width taken from
        // the portrait's size.
        FTrimap->MajorityFilter(3);
        FTrimap->BuildTrimap(WandBandWidth(W, H), {0, 0, W, H});
        RecollectOutline();
        step.Commit(std::string(Caption({"ไม้เท้าวิเศษ", "Magic Wand"})), hbkSelection);
    }
    // With the wand's mode over, its group gives way when a view tool is current.
    ShowToolGroup(Tools().Tool());
    RenderAllView();
}

void TFrmExtract::LineClick(TPoint P, bool EndChain)
{
    const int32_t W = FTrimap->FWidth, H = FTrimap->FHeight;
    // The point is first snapped to the portrait's border.
    TPoint p = SnapToBorder(P, W, H);
    const int32_t zoom = View().Zoom();
    TPoint snapped = p;
    // Only interior points at zoom 300 % or less snap to a trimap line, within Trunc(600 / zoom) -
    // 1 pixels: 5 at 100 %, and 1 at 300 %.
    if (p.X > 0 && p.X < W - 1 && p.Y > 0 && p.Y < H - 1 && zoom <= 300)
        snapped = SnapToLine(*FTrimap, p, Trunc(600.0 / zoom) - 1);
    if (FLinePoint) {
        // A snap that lands on the chain's previous point is ignored and the unsnapped point kept,
        // so the segment does not collapse to a point.
        if (!(snapped == *FLinePoint))
            p = snapped;
        const TPoint a = *FLinePoint;
        // The segment's box is widened by 1 before and 2 after, which covers the line's width with
        // exclusive right and bottom edges.
        ExtendDirtyRect(std::min(a.X, p.X) - 1, std::min(a.Y, p.Y) - 1, std::max(a.X, p.X) + 2,
                        std::max(a.Y, p.Y) + 2);
        DrawTrimapLine(*FTrimap, a, p);
        RecollectOutline();
    } else {
        p = snapped;
    }
    FLinePoint = p;
    // With EndChain the segment is still drawn, and then the chain is forgotten so the next click
    // starts a new one.
    if (EndChain)
        FLinePoint.reset();
    UpdateLineShape();
}

void TFrmExtract::PersonStamp(int32_t Tool, TPoint P)
{
    if (!FWorking->FHasAlpha)
        FWorking->CreateAlpha();
    if (Tool == etMultiply && FBackground) {
        // The first multiply stamp takes the background colour under the point.
        const TColor picked = FBackground->GetColorAt(P.X, P.Y, 1);
        if (!FPersonStrokeStarted) {
            FWorking->SetColor(picked);
        } else {
            // The colour drifts toward the background under the pointer.
            const TColor current = FWorking->GetColor();
            TColor mixed = 0;
            for (int32_t shift : {0, 8, 16}) {
                const int32_t a = (picked >> shift) & 255, b = (current >> shift) & 255;
                // Each channel moves 16/256 of the way toward the picked colour. For example,
                // picked 200 and current 100 give (3200 + 24000) >> 8 = 106.
                mixed |= TColor(((a * 16 + b * 240) >> 8) & 255) << shift;
            }
            FWorking->SetColor(mixed);
        }
    }
    FPersonStrokeStarted = true;
    ApplyBrushSettings();
    const int32_t r = FWorking->FBrushSize;
    ExtendDirtyRect(P.X - r, P.Y - r, P.X + r + 1, P.Y + r + 1);
    // The snapshot taken at the start of the step is what the restore and multiply brushes read
    // from. Without one they do nothing.
    const TKIVLayer* base = Undo().SnapshotLayer();
    switch (Tool) {
    case etDeleteAlpha:
        FWorking->StampEraseAlpha(P.X, P.Y);
        break;
    case etRecoverAlpha:
        if (base)
            FWorking->StampRestore(P.X, P.Y, *base, *FOriginal);
        break;
    case etMultiply:
        if (base)
            FWorking->StampColorKeepLuma(*base, P.X, P.Y);
        break;
    default:
        break;
    }
}

void TFrmExtract::PersonStrokeEnded()
{
    FPersonStrokeStarted = false;
    // The stroke mask is cleared over the area the stroke changed, so the next stroke starts on an
    // empty mask.
    FWorking->ClearStrokeMaskRect(Undo().PendingRect());
}

// ---- Polygon cut ---------------------------------------------------------------------------------------

void TFrmExtract::SetPolygonMode(bool On)
{
    if (On == FPolygonMode)
        return;
    // Turning the mode off drops the points through FinishPolygonCut(false).
    if (!On) {
        FinishPolygonCut(false);
        return;
    }
    FPolygonMode = true;
    FPolygon.clear();
    ZvShape1->SetPen(QPen(QColor(255, 0, 255)));
    ZvShape1->SetShape(stPolyLine);
    ZvShape1->setGeometry(Image1->rect());
    ZvShape1->show();
    UpdatePolygonShape();
}

void TFrmExtract::CutClick(TPoint P)
{
    if (!FPolygonMode)
        SetPolygonMode(true);
    const int32_t zoom = View().Zoom();
    // A click within 5 screen pixels of the first point closes the polygon once it has two or more
    // points. At 200 %, a picture distance of 2 is 4 screen pixels, which closes it.
    if (FPolygon.size() > 1 && std::abs(P.X - FPolygon[0].X) * zoom / 100 < 5 &&
        std::abs(P.Y - FPolygon[0].Y) * zoom / 100 < 5) {
        FinishPolygonCut(true);
        return;
    }
    FPolygon.push_back(P);
    UpdatePolygonShape();
}

void TFrmExtract::FinishPolygonCut(bool Apply)
{
    FPolygonMode = false;
    // The points are moved out and the shape is cleared before any check, so every path leaves the
    // mode ended.
    const std::vector<TPoint> polygon = std::move(FPolygon);
    FPolygon.clear();
    ZvShape1->SetPolyLine({});
    ZvShape1->hide();
    if (!Apply || polygon.empty() || !FWorking || !FTrimap)
        return;
    const int32_t W = FTrimap->FWidth, H = FTrimap->FHeight;
    // The coverage carries the feather shown in the edit. Its bounds are clipped to the working
    // layer, and an empty clip changes nothing and records no step.
    TKIVSelect coverage = PolygonCoverage(polygon, W, H, edtfeather->Value());
    TRect r;
    coverage.GetBounds(r);
    r = IntersectRect(r, FWorking->Bounds());
    if (r.IsEmpty())
        return;
    // The cut is one undoable person step with an alpha buffer.
    TUndoStep step(Undo(), ekWorking);
    ExtendDirtyRect(r.Left, r.Top, r.Right, r.Bottom);
    CutAlphaByCoverage(*FWorking, coverage, r);
    step.Commit(std::string(Caption({"ตัดด้วยเส้นรอบรูป", "Cut Tool"})), hbkAlpha);
    RenderDirty();
}

void TFrmExtract::Image1DblClick(Qt::MouseButton Button, QPoint Position)
{
    // The first click of the two already placed its point or ended its drag: the second press is no
    // point of its own.
    if (Button == Qt::LeftButton && FPolygonMode && Tools().Tool() == etCut) {
        FinishPolygonCut(true);
        return;
    }
    if (Button == Qt::LeftButton && FTransforming && Tools().Tool() == etFreeTransform) {
        EndTransform(true, false);
        return;
    }
    // The wand's second press would select the same area again, as a second step of its own.
    if (Button == Qt::LeftButton && Tools().Tool() == etMagicWand)
        return;
    TEditorWindow::Image1DblClick(Button, Position);
}

void TFrmExtract::UpdatePolygonShape()
{
    if (!ZvShape1 || !FPolygonMode || FPolygon.empty()) {
        if (ZvShape1)
            ZvShape1->SetPolyLine({});
        return;
    }
    const int32_t zoom = View().Zoom();
    const TPoint origin = View().Origin();
    std::vector<TPoint> points;
    for (const TPoint& p : FPolygon)
        points.push_back({Round(p.X * zoom / 100.0 + origin.X), Round(p.Y * zoom / 100.0 + origin.Y)});
    // The side that the next click adds follows the mouse.
    points.push_back({FRubberEnd.x(), FRubberEnd.y()});
    ZvShape1->SetPolyLine(std::move(points));
}

void TFrmExtract::UpdateLineShape()
{
    // The shape is left alone while the transform frame or the polygon is using it.
    if (!ZvShape1 || FTransforming || FPolygonMode)
        return;
    if (Tools().Tool() != etLine || !FLinePoint) {
        ZvShape1->SetPolyLine({});
        ZvShape1->hide();
        return;
    }
    const int32_t zoom = View().Zoom();
    const TPoint origin = View().Origin();
    ZvShape1->SetPen(QPen(QColor(255, 0, 255)));
    ZvShape1->SetShape(stPolyLine);
    ZvShape1->setGeometry(Image1->rect());
    ZvShape1->SetPolyLine(
        {{Round(FLinePoint->X * zoom / 100.0 + origin.X), Round(FLinePoint->Y * zoom / 100.0 + origin.Y)},
         {FRubberEnd.x(), FRubberEnd.y()}});
    ZvShape1->show();
}

// ---- Cut-out helpers -----------------------------------------------------------------------------------

int32_t TFrmExtract::EdgeFuzziness() const
{
    return trbFuzzyness->value();
}

int32_t TFrmExtract::HairFuzziness() const
{
    return trbHFuzzyness->value();
}

double TFrmExtract::BlendAmount() const
{
    // For example, hair 50 on a 2000 x 2000 portrait gives (10 + 1) * 4e6 / 4e6 = 11.
    return (HairFuzziness() / 5.0 + 1) * FTrimap->FWidth * FTrimap->FHeight / 4e6;
}

void TFrmExtract::MeasureEdgeColors()
{
    if (!FBackground || !FTrimap)
        return;
    // The edge colour is the background's mean under the hair band. The next blend is marked as a
    // first one.
    FEdgeColor = FBackground->MeanColorOfLabel(*FTrimap, tmHairBand);
    FFirstBlend = true;
}

void TFrmExtract::BlendEdges(bool First)
{
    // The caller's flag replaces the one MeasureEdgeColors set.
    FFirstBlend = First;
    if (!FBackground || !FTrimap)
        return;
    FWorking->BlendEdgeToBackground(*FBackground, *FOriginal, *FTrimap, BlendAmount(), FFirstBlend);
}

// ---- Background ----------------------------------------------------------------------------------------

TFormImportBg& TFrmExtract::BackgroundBrowser()
{
    // A browser supplied from outside is used when one is provided. Otherwise the window makes its
    // own on first use and keeps it.
    if (FBackgroundBrowser)
        return FBackgroundBrowser();
    if (!FOwnBackgroundBrowser)
        FOwnBackgroundBrowser = std::make_unique<TFormImportBg>(DefaultLibraryRoot(), this);
    return *FOwnBackgroundBrowser;
}

bool TFrmExtract::OpenBackground()
{
    if (!FWorking)
        return false;
    const int32_t wp = FWorking->FWidth, hp = FWorking->FHeight;
    // The preview's longer side is 120. For example, 2400 x 1600 gives k = 0.05 and a 120 x 80
    // cut-out.
    const double k = 120.0 / std::max(wp, hp);
    TFormImportBg& browser = BackgroundBrowser();
    if (Round(wp * k) >= 1 && Round(hp * k) >= 1) {
        TKIVLayer small(Round(wp * k), Round(hp * k));
        small.CreateAlpha();
        small.ResampleFromRect(*FWorking, {0, 0, wp, hp});
        // The jacket handed over stays on the person in the preview, scaled the same way.
        if (FJacket && FSources.HasJacket && FSources.ShowJacket && FJacket->FHasAlpha) {
            const int32_t jw = Round(FJacket->FWidth * k), jh = Round(FJacket->FHeight * k);
            if (jw >= 1 && jh >= 1) {
                TKIVLayer jacket =
                    TKIVLayer::CreateWithOrigin(jw, jh, Round(FJacket->FLeft * k), Round(FJacket->FTop * k));
                jacket.CreateAlpha();
                jacket.ResampleFromRect(*FJacket, FJacket->Bounds());
                small.CompositeOver(small, jacket, small.Bounds());
            }
        }
        QImage cutout;
        small.SaveToBitmap(cutout);
        QImage preview(120, 120, QImage::Format_ARGB32);
        preview.fill(Qt::transparent);
        MakeThumbnail(cutout, preview);
        browser.SetCutoutPreview(preview);
    }
    // A cancelled browser, or one with no file chosen, changes nothing.
    if (RunModalDialog(browser) != QDialog::Accepted || browser.FSelectedFile.isEmpty())
        return false;
    LoadBackgroundFile(browser.FSelectedFile);
    return true;
}

void TFrmExtract::LoadBackgroundFile(const QString& FileName)
{
    TBusyCursor busy;
    // The new background is read whole before the old one goes, so a failure keeps the old one.
    TPicture picture = LoadPicture(FileName.toStdString());
    if (picture.IsCmyk())
        ConvertCmykToRgb(picture);
    // The picture becomes 32-bit, and keeps its alpha only when it has one.
    QImage image = picture.Image.hasAlphaChannel() ? picture.Image.convertToFormat(QImage::Format_ARGB32)
                                                   : picture.Image.convertToFormat(QImage::Format_RGB32);
    // Qt says a conversion it had no memory for only by an empty picture.
    if (image.isNull() && !picture.Image.isNull())
        throw std::bad_alloc();
    auto layer = std::make_unique<TKIVLayer>(1, 1);
    layer->LoadFromGraphic(image);
    // A picture that loads with no size is refused before the old background is touched.
    if (layer->FWidth < 1 || layer->FHeight < 1)
        throw EVistrelError("File format is not supported");
    FitBackground(*layer);
    // Any pending frame belongs to the old background, so it is discarded.
    EndTransform(false, false);
    layer->SetSelection(FSelection);
    FBackground = std::move(layer);
    FSources.Background = FBackground.get();
    FSources.HasBackground = true;
    FSources.Person = FWorking;
    FSources.HasPerson = true;
    // The person's colours go back to the original and the levels are reset, then the edge is
    // blended against the new background.
    RestorePersonColors(*FOriginal, *FWorking);
    FPersonLevels = {};
    MeasureEdgeColors();
    BlendEdges(true);
    FTransformTarget = FBackground.get();
    // In step 1 the undo steps refer to the old background, so undo is cleared. From step 0,
    // SetStep(1) clears it instead.
    if (FStep == 1) {
        ClearUndo();
    }
    SetStep(1);
}

void TFrmExtract::FitBackground(TKIVLayer& Background) const
{
    if (!FTrimap)
        return;
    // The background is fitted to the portrait within the pixel limit, resized only when the fit
    // asks for it, and then placed at the fit's origin.
    const TBackgroundFit fit = FitBackgroundRect(FTrimap->FWidth, FTrimap->FHeight, Background.FWidth,
                                                 Background.FHeight, LayerPixelLimit());
    if (fit.Resize)
        Background.ResizeTo(fit.Width, fit.Height);
    Background.SetOrigin(fit.Left, fit.Top);
}

void TFrmExtract::SetTransformMode(bool On)
{
    if (On == FTransforming)
        return;
    // Turning the mode off applies the frame after asking. Turning it on does nothing without a
    // background.
    if (!On) {
        EndTransform(true, true);
        return;
    }
    if (!FBackground)
        return;
    FTransformTarget = FBackground.get();
    FTransforming = true;
    FTransformDragging = false;
    // FFrameStart keeps the starting frame, so that EndTransform can tell a change from none and a
    // plain move from a reshape.
    FFrame = FFrameStart = LayerFrame(*FTransformTarget);
    ZvShape1->SetPen(QPen(QColor(0, 255, 0)));
    ZvShape1->SetShape(stLayerFrame);
    ZvShape1->setGeometry(Image1->rect());
    ZvShape1->show();
    UpdateTransformFrame();
}

void TFrmExtract::SetTransformFrame(const TFrame& Frame)
{
    FFrame = Frame;
    UpdateTransformFrame();
    RenderAllView();
}

void TFrmExtract::UpdateTransformFrame()
{
    if (!FTransforming || !FTransformTarget)
        return;
    // The inverse map lets the view draw the background as the frame shows it, before any pixel is
    // resampled.
    FTransformMap = FrameMap(*FTransformTarget, FFrame).Inverse();
    const int32_t zoom = View().Zoom();
    const TPoint origin = View().Origin();
    const auto screen = [&](TPoint P) {
        return TPoint{Round(P.X * zoom / 100.0 + origin.X), Round(P.Y * zoom / 100.0 + origin.Y)};
    };
    ZvShape1->SetFrame(screen(FFrame.P[0]), screen(FFrame.P[1]), screen(FFrame.P[2]), screen(FFrame.P[3]),
                       screen(FFrame.Centre));
}

Qt::CursorShape TFrmExtract::FrameHandleCursor(QPoint Mouse) const
{
    const TFrameHandle handle = ZvShape1->HitTestFrame(Mouse.x(), Mouse.y());
    // The two values checked first get the move and pointing cursors. Every other handle is judged
    // by its offset from the centre.
    if (handle == 0)
        return Qt::SizeAllCursor;
    if (handle == 1)
        return Qt::PointingHandCursor;
    // A corner or side handle: the arrow along which it pulls, by where it lies from the centre.
    const QPoint centre = View().CanvasPoint(FFrame.Centre);
    const int dx = Mouse.x() - centre.x(), dy = Mouse.y() - centre.y();
    // Within 10 pixels of the centre's column the cursor is vertical, and within 10 of its row it
    // is horizontal. Otherwise it is diagonal: dx = 30, dy = -20 gives SizeBDiagCursor.
    if (std::abs(dx) < 10)
        return Qt::SizeVerCursor;
    if (std::abs(dy) < 10)
        return Qt::SizeHorCursor;
    return (dx > 0) == (dy < 0) ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor;
}

void TFrmExtract::TransformAt(TPoint P)
{
    if (!FTransforming)
        return;
    // The first call of a drag only records the handle under the mouse and where the drag started,
    // and later calls move the frame.
    if (!FTransformDragging) {
        const QPoint mouse = Tools().MousePos();
        const TFrameHandle handle = ZvShape1->HitTestFrame(mouse.x(), mouse.y());
        FDrag = BeginFrameDrag(FFrame, handle, P, !Tools().ShiftDown(), false);
        FTransformDragging = true;
        return;
    }
    TFrame frame = FFrame;
    DragFrame(frame, FDrag, P);
    // A side of no length frames nothing: the frame stays as it was.
    if (FrameIsEmpty(frame))
        return;
    FFrame = frame;
    UpdateTransformFrame();
    RenderAllView();
}

void TFrmExtract::TransformReleased()
{
    FTransformDragging = false;
    RenderAllView();
}

void TFrmExtract::EndTransform(bool Apply, bool Ask)
{
    if (!FTransforming)
        return;
    // An unchanged frame applies nothing, whatever the answer or the Apply flag.
    const bool changed = !(FFrame == FFrameStart);
    if (Ask && changed)
        Apply = ShowMessage(this, TMessageKind::Confirmation, Caption(ApplyTransformQuestion)) ==
                TMessageAnswer::Yes;
    Apply = Apply && changed && FTransformTarget;
    const bool moved = FrameOnlyMoved(FFrameStart, FFrame);
    std::optional<TKIVLayer> turned;
    // A pure move only shifts the origin. Any other change is resampled here, while the frame is
    // still up, and if this throws the mode stays on.
    if (Apply && !moved) {
        TBusyCursor busy;
        // Made while the frame is still up: a background refused as too large leaves the operator the
        // frame to make it smaller with.
        turned = TransformLayer(*FTransformTarget, FFrame, LayerPixelLimit());
        turned->SetSelection(FSelection);
    }
    FTransforming = false;
    FTransformDragging = false;
    ZvShape1->hide();
    if (Apply) {
        TBusyCursor busy;
        TKIVLayer& target = *FTransformTarget;
        TUndoStep step(Undo(), ekBackground);
        const TRect before = target.Bounds();
        // The step takes the layer's whole place, not only what shows on the portrait: a background moved
        // wholly off it is still a step (a move keeps no pixels).
        Undo().AddChangedRect(before);
        ExtendDirtyRect(before.Left, before.Top, before.Right, before.Bottom);
        if (moved)
            target.SetOrigin(target.FLeft + FFrame.P[0].X - FFrameStart.P[0].X,
                             target.FTop + FFrame.P[0].Y - FFrameStart.P[0].Y);
        else
            target = std::move(*turned);
        const TRect after = target.Bounds();
        Undo().AddChangedRect(after);
        ExtendDirtyRect(after.Left, after.Top, after.Right, after.Bottom);
        // The person's edge is blended again against the background's new place.
        BlendEdges(false);
        step.Commit(std::string(Caption({"ปรับขนาดและหมุน", "Freetransforms"})),
                    moved ? hbkPosition : hbkColorAlpha);
    }
    RenderAllView();
    // The transform tool gives way to the hand once its frame is gone.
    if (Tools().Tool() == etFreeTransform) {
        Tools().Button(etHand)->setChecked(true);
        ToolFromButtons();
    }
    ShowToolGroup(Tools().Tool());
}

// ---- Adjustments ---------------------------------------------------------------------------------------

void TFrmExtract::PreparePreview()
{
    FreePreview();
    const QImage& canvas = Image1->Picture();
    const int32_t zoom = View().Zoom();
    const TPoint origin = View().Origin();
    // Only the part of the canvas the picture covers is prepared, at screen resolution.
    const TRect area = IntersectRect(View().PictureArea(), {0, 0, canvas.width(), canvas.height()});
    if (area.IsEmpty() || !FTrimap)
        return;
    FAdjustAt = {area.Left, area.Top};
    const int32_t w = area.Width(), h = area.Height();
    FAdjustPreview = std::make_unique<TKIVLayer>(w, h);
    FAdjustPreview->CreateAlpha();
    FPreviewTarget = std::make_unique<TKIVSelect>(w, h, false);
    FPreviewTarget->Clear();
    FPreviewTarget->FActive = true;
    const TCompositeSources sources = ViewSources();
    QImage colours(w, h, QImage::Format_RGB32);
    SampleRowsIntoView(
        colours, FTrimap->FWidth, FTrimap->FHeight, zoom, {origin.X - area.Left, origin.Y - area.Top},
        {0, 0, w, h}, true, 111, false, [&](const TViewRowSamples& V, Byte* Out) {
            const std::array<TCompositeRow, 3> rows = CompositeRows(sources, FChecker, V);
            AverageSamples(V, Out, [&](int32_t P, const int32_t* Xs, int32_t* B, int32_t* G, int32_t* R) {
                rows[size_t(ViewSampleOrder[size_t(P)][1])].Accumulate(Xs, V.Count, B, G, R);
            });
            for (int32_t i = 0; i < V.Count; ++i, Out += 4) {
                // The background's share of the pixel, for the adjustments to weigh by.
                const int32_t x0 = V.Column(0, i);
                // j is 255 minus the first sample's overlay weight, and p is the person's alpha
                // there. Out[3] is 255 - j - p * (255 - j) / 256. For example, j = 0 with p = 0
                // gives 255, and j = 0 with p = 255 gives 1.
                const int32_t j = 255 - rows[0].OverlayWeight(x0);
                const int32_t p = FWorking->FHasAlpha ? FWorking->FAlpha->GetPixel(x0, V.Rows[0]) : 255;
                Out[3] = Byte(std::clamp(255 - j - ((p * (255 - j)) >> 8), 0, 255));
            }
        });
    // Colours go into the preview layer and the weight goes into the target's coverage, which the
    // adjustments weigh by.
    TChannel& target = *FPreviewTarget->FCoverage;
    for (int32_t y = 0; y < h; ++y) {
        const Byte* in = colours.constScanLine(y);
        Byte* r = FAdjustPreview->FRed->Row(y);
        Byte* g = FAdjustPreview->FGreen->Row(y);
        Byte* b = FAdjustPreview->FBlue->Row(y);
        Byte* t = target.Row(y);
        for (int32_t x = 0; x < w; ++x, in += 4) {
            b[x] = in[0];
            g[x] = in[1];
            r[x] = in[2];
            t[x] = in[3];
        }
    }
    // With a jacket, each screen pixel keeps 255 minus the overlay weight at its nearest picture
    // point, for PreviewLevels to hold the jacket back.
    if (FSources.HasJacket && FJacket) {
        FPreviewJacket = std::make_unique<TChannel>(w, h);
        for (int32_t y = 0; y < h; ++y) {
            const TCompositeRow row(sources, nullptr, ViewSpan(int64_t(area.Top + y) - origin.Y, zoom)[0]);
            for (int32_t x = 0; x < w; ++x) {
                const int32_t ix = ViewSpan(int64_t(area.Left + x) - origin.X, zoom)[0];
                FPreviewJacket->Row(y)[x] = Byte(255 - row.OverlayWeight(ix));
            }
        }
    }
    // The unchanged copy is what every preview reads from, so each preview starts from the same
    // colours.
    FAdjustCopy = std::make_unique<TKIVLayer>(w, h);
    FAdjustCopy->CreateAlpha();
    FAdjustCopy->CopyFrom(*FAdjustPreview);
    // Adjustments on the preview are weighed by the target coverage through the selection.
    FAdjustPreview->SetSelection(FPreviewTarget.get());
}

void TFrmExtract::FreePreview()
{
    FreeAdjustPreview();
    FPreviewTarget.reset();
    FPreviewJacket.reset();
}

void TFrmExtract::PreviewLevels(Byte BgLow, Byte BgHigh, double BgGamma, Byte PersonLow, Byte PersonHigh,
                                double PersonGamma)
{
    // An empty input range or identity levels leave the preview as it is.
    if (!FAdjustPreview || BgHigh == BgLow || PersonHigh == PersonLow)
        return;
    if (BgLow == 0 && BgHigh == 255 && PersonLow == 0 && PersonHigh == 255 && BgGamma == 1 &&
        PersonGamma == 1)
        return;
    const auto tb = LevelTable(BgLow, BgHigh, BgGamma);
    const auto tp = LevelTable(PersonLow, PersonHigh, PersonGamma);
    const int32_t w = FAdjustPreview->FWidth, h = FAdjustPreview->FHeight;
    const TChannel& target = *FPreviewTarget->FCoverage;
    for (int32_t y = 0; y < h; ++y) {
        const Byte* t = target.Row(y);
        const Byte* j = FPreviewJacket ? FPreviewJacket->Row(y) : nullptr;
        for (auto [plane, copy] : {std::pair{FAdjustPreview->FRed.get(), FAdjustCopy->FRed.get()},
                                   std::pair{FAdjustPreview->FGreen.get(), FAdjustCopy->FGreen.get()},
                                   std::pair{FAdjustPreview->FBlue.get(), FAdjustCopy->FBlue.get()}}) {
            Byte* out = plane->Row(y);
            const Byte* in = copy->Row(y);
            for (int32_t x = 0; x < w; ++x) {
                const int32_t v = in[x], T = t[x];
                if (j) {
                    const int32_t J = j[x];
                    // Where J is 255 the pixel is left unchanged. Elsewhere the weights are J for
                    // the unchanged value, b for the background table and p for the person table,
                    // with p being what remains of 256.
                    if (J == 255)
                        continue;
                    // The target plane already leaves the jacket out: it is the background's share.
                    const int32_t b = T, p = std::max(256 - J - b, 0);
                    out[x] = Byte(std::min((v * J + tb[size_t(v)] * b + tp[size_t(v)] * p) >> 8, 255));
                } else if (T == 0) {
                    out[x] = tp[size_t(v)];
                } else if (T == 255) {
                    out[x] = tb[size_t(v)];
                } else {
                    out[x] = Byte((tb[size_t(v)] * T + tp[size_t(v)] * (256 - T)) >> 8);
                }
            }
        }
    }
}

bool TFrmExtract::CanStartAdjust()
{
    // Adjustments need a background, and they apply a pending frame after asking before the
    // preview is taken.
    if (!FBackground)
        return false;
    EndTransform(true, true);
    SetOutlineVisible(false);
    SetMagicWandMode(false);
    SetPolygonMode(false);
    return true;
}

void TFrmExtract::BeginAdjust(const TAdjustCommand&)
{
    PreparePreview();
}

int32_t TFrmExtract::AdjustKind()
{
    // Adjustment steps restore the background layer.
    return ekBackground;
}

void TFrmExtract::EndAdjust(const TAdjustCommand&)
{
    FreePreview();
    RenderAllView();
}

void TFrmExtract::BtnHueSatClick()
{
    if (!FHueSatDialog)
        FHueSatDialog = std::make_unique<TfrmHueSat>(this);
    TfrmHueSat& dialog = *FHueSatDialog;
    const std::string caption = std::string(Caption({"สีสัน/ความสด", "Hue/Saturation"}));
    TAdjustCommand command;
    // The caption's storage must live until RunAdjustCommand returns, which the local string does.
    command.Caption = caption.c_str();
    command.Dialog = &dialog;
    command.Preview = [&] {
        if (FAdjustPreview)
            FAdjustPreview->ShiftHSL(dialog.Params(), true);
    };
    command.Apply = [&] {
        const TRect r = FBackground->Bounds();
        ExtendDirtyRect(r.Left, r.Top, r.Right, r.Bottom);
        // After the background changes, the edge colour is measured again and the person's edge is
        // blended again.
        FBackground->ShiftHSL(dialog.Params(), false);
        MeasureEdgeColors();
        BlendEdges(false);
    };
    RunAdjustCommand(command);
}

void TFrmExtract::btnLevelClick()
{
    // A pending transform is applied, and the person's edge blended towards the background's new place,
    // before the copies that the dialog's Cancel puts back are taken.
    if (!CanStartAdjust())
        return;
    if (!FLevelsDialog)
        FLevelsDialog = std::make_unique<Tfrmbglevels>(this);
    Tfrmbglevels& dialog = *FLevelsDialog;
    // The preview shows the person without its present levels.
    const TPersonLevels levels = FPersonLevels;
    const auto preview = [&] {
        PreviewLevels(dialog.FBgInputLow, dialog.FBgInputHigh, dialog.FBgGamma, dialog.FPersonInputLow,
                      dialog.FPersonInputHigh, dialog.FPersonGamma);
    };
    const auto apply = [&] {
        TBusyCursor busy;
        // A background step is recorded only when the background's levels differ from the
        // identity.
        if (dialog.FBgInputLow > 0 || dialog.FBgInputHigh < 255 || dialog.FBgGamma != 1) {
            TUndoStep step(Undo(), ekBackground);
            const TRect r = FBackground->Bounds();
            ExtendDirtyRect(r.Left, r.Top, r.Right, r.Bottom);
            FBackground->ApplyLevels(*FBackground, dialog.FBgInputLow, dialog.FBgInputHigh, 0, 255,
                                     dialog.FBgGamma, false);
            step.Commit(std::string(Caption({"ระดับสี", "Levels"})) + "ฉากหลัง", hbkColor);
        }
        const TPersonLevels wanted{dialog.FPersonInputLow, dialog.FPersonInputHigh, dialog.FPersonGamma};
        // Person levels are applied to the original colours, not on top of the previous levels.
        if (!(wanted == levels)) {
            TUndoStep step(Undo(), ekWorking);
            RestorePersonColors(*FOriginal, *FWorking);
            FPersonLevels = wanted;
            ExtendDirtyRect(0, 0, FTrimap->FWidth, FTrimap->FHeight);
            FWorking->ApplyLevels(*FWorking, wanted.Low, wanted.High, 0, 255, wanted.Gamma, false);
            MeasureEdgeColors();
            BlendEdges(true);
            step.Commit(std::string(Caption({"ระดับสี", "Levels"})) + "ตัวคน", hbkColor);
        } else {
            MeasureEdgeColors();
            BlendEdges(false);
        }
    };
    // Histograms: background where it shows whole, the person elsewhere.
    {
        // Histograms are taken with the person in its original colours, and the working layer gets
        // its pixels back right afterwards.
        TBusyCursor busy;
        TKIVLayer kept(FWorking->FWidth, FWorking->FHeight);
        kept.SetOrigin(FWorking->FLeft, FWorking->FTop);
        kept.CopyFrom(*FWorking);
        RestorePersonColors(*FOriginal, *FWorking);
        PreparePreview();
        FWorking->CopyFrom(kept);
    }
    dialog.FHistograms = {};
    if (FAdjustPreview) {
        const TChannel& target = *FPreviewTarget->FCoverage;
        for (int32_t y = 0; y < FAdjustPreview->FHeight; ++y)
            for (int32_t x = 0; x < FAdjustPreview->FWidth; ++x) {
                // Pixels whose coverage is 255, background only, count in the first three
                // histograms. All others count in the last three.
                const size_t first = target.Row(y)[x] == 255 ? 0 : 3;
                dialog.FHistograms[first][FAdjustPreview->FRed->Row(y)[x]]++;
                dialog.FHistograms[first + 1][FAdjustPreview->FGreen->Row(y)[x]]++;
                dialog.FHistograms[first + 2][FAdjustPreview->FBlue->Row(y)[x]]++;
            }
    }
    for (THistogram257Array& histogram : dialog.FHistograms)
        histogram[256] = *std::max_element(histogram.begin(), histogram.begin() + 256);
    dialog.FPersonInputLow = levels.Low;
    dialog.FPersonInputHigh = levels.High;
    dialog.FPersonGamma = levels.Gamma;
    // The run makes the preview again from the view as it is; the person's levels stay out of it until
    // the dialog closes.
    TKIVLayer kept(FWorking->FWidth, FWorking->FHeight);
    kept.SetOrigin(FWorking->FLeft, FWorking->FTop);
    kept.CopyFrom(*FWorking);
    RestorePersonColors(*FOriginal, *FWorking);
    bool restored = false;
    const auto restore = [&] {
        if (!restored) {
            FWorking->CopyFrom(kept);
            restored = true;
        }
    };
    const TFinally putBack(restore);
    TAdjustCommand command;
    command.Dialog = &dialog;
    // Background and person are two layers: each that changes gets a step of its own.
    command.OwnSteps = true;
    command.Preview = [&] { preview(); };
    command.Apply = [&] {
        restore();
        apply();
    };
    // Before the view is drawn again.
    command.Finish = [&] {
        restore();
        dialog.ResetLevels();
    };
    RunAdjustCommand(command);
}

void TFrmExtract::btnBlurClick()
{
    if (!FBlurDialog)
        FBlurDialog = std::make_unique<TFrmGaussianBlur>(this);
    TFrmGaussianBlur& dialog = *FBlurDialog;
    const std::string caption = std::string(Caption({"เบลอแบบเกาส์เซียน", "Gaussian Blur"}));
    TAdjustCommand command;
    command.Caption = caption.c_str();
    command.Dialog = &dialog;
    command.Preview = [&] {
        if (FAdjustPreview)
            FAdjustPreview->BlurScaled(*FAdjustCopy, true, View().Zoom() * dialog.FRadius / 100);
    };
    command.Apply = [&] {
        const TRect r = FBackground->Bounds();
        ExtendDirtyRect(r.Left, r.Top, r.Right, r.Bottom);
        // The blur reads from the snapshot of the background taken at the step's start.
        FBackground->BlurScaled(*Undo().SnapshotLayer(), false, dialog.FRadius);
    };
    RunAdjustCommand(command);
}

// ---- Settings ------------------------------------------------------------------------------------------

const char* TFrmExtract::SettingsGroup() const
{
    return ExtractGroup;
}

void TFrmExtract::LoadSettings()
{
    // Each value is clamped to its range, and the current value is kept when nothing is stored.
    const auto read = [](const char* Key, int32_t Current, int32_t Min, int32_t Max) {
        return ReadSettingInt(ExtractGroup, Key, Current, Min, Max);
    };
    trbFuzzyness->setValue(read("Fuzzyness", trbFuzzyness->value(), 1, 120));
    FAutoFuzzyness = read("AFuzzyness", FAutoFuzzyness, 1, 100);
    trbHFuzzyness->setValue(read("Hair Fuzzyness", trbHFuzzyness->value(), 1, 120));
    trbMagicwandFuzzy->setValue(read("Magicwand Fuzzy", trbMagicwandFuzzy->value(), 1, 100));
    // Every tool's slot, the fill's size and the wand's opacity among them, not only the brushes'.
    LoadBrushSlots();
}

void TFrmExtract::SaveSettings()
{
    // The window has not been built yet, so there is nothing to store.
    if (!trbFuzzyness)
        return;
    TSettingsWriter writer(ExtractGroup);
    writer.Set("Fuzzyness", trbFuzzyness->value());
    writer.Set("AFuzzyness", FAutoFuzzyness);
    writer.Set("Hair Fuzzyness", trbHFuzzyness->value());
    writer.Set("Magicwand Fuzzy", trbMagicwandFuzzy->value());
    SaveBrushSlots(writer);
    // Nothing is written until Commit.
    writer.Commit();
}
