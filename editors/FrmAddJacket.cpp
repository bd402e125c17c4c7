// The jacket editor's window: its tools and controls, the hand-over, the jacket's loading, placement,
// flip and colour adjustments, the brushes and stamps, the brush settings kept in the settings store,
// the keys and the ways out.
#include "editors/FrmAddJacket.h"

#include "editors/frame/Art.h"
#include "editors/frame/Levels.h"
#include "editors/frame/frmHueSat.h"
#include "files/ImportBg.h"
#include "image/SettingsWriter.h"
#include "platform/PictureFile.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/SourcePoint.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/myshape.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>

namespace
{

// The brush settings and slots of this editor are kept under this group name, which SettingsGroup
// returns to the settings store.
const char* const JacketGroup = "AddJacket";
// The hand and zoom codes are passed both to ViewToolConfig and to ViewToolRows, so the tool host
// and the tool rows agree on which three codes the view tools use.
constexpr TViewToolCodes JacketViewTools{jtHand, jtZoomIn, jtZoomOut};

// Each pair holds one caption in the window's two languages. The pairs reach widgets through
// JacketCaptions, or through Caption where a text is composed at run time.
constexpr TCaptionPair WindowCaption = {"เปลี่ยนชุด", "Change Clothing"};
constexpr TCaptionPair BrushGroupCaption = {" ตัวเลือกแปรง ", " Brush Options "};
constexpr TCaptionPair SizeCaption = {"ขนาดแปรง", "Brush Size"};
constexpr TCaptionPair OpacityCaption = {"ความทึบ", "Opacity"};
constexpr TCaptionPair HardnessCaption = {"ความแข็ง", "Hardness"};
constexpr TCaptionPair AlignCaption = {"ตรึงระยะ", "Align"};
constexpr TCaptionPair TransformCaption = {"ปรับขนาด/หมุน", "Free Transform"};
constexpr TCaptionPair ExitCaption = {"ออก", "Exit"};
constexpr TCaptionPair JacketGroupCaption = {"ชุด", "Clothing"};
constexpr TCaptionPair OpenJacketCaption = {"เปลี่ยนชุด...", "Change Clothing..."};
constexpr TCaptionPair FlipCaption = {"กลับด้าน", "Flip"};
constexpr TCaptionPair LevelsCaption = {"ระดับสี", "Levels"};
constexpr TCaptionPair HueSatCaption = {"สี/ความอิ่มสี", "Hue/Saturation"};
constexpr TCaptionPair HistoryHint = {"ประวัติ", "History"};
constexpr TCaptionPair ResetCaption = {"เริ่มใหม่", "Reset"};
constexpr TCaptionPair OriginalCaption = {"ภาพต้นฉบับ", "Original"};
constexpr TCaptionPair RetryCaption = {"เปลี่ยนพื้นหลัง", "Change Background"};
constexpr TCaptionPair CutGroupCaption = {"เครื่องมือตัด", "Cut Tool"};
constexpr TCaptionPair FeatherCaption = {"ขอบนุ่ม", "Feather"};
// This caption is put before the loader's own error text in the message box that ReadJacketFile
// shows when a picture cannot be used.
constexpr TCaptionPair UnreadableJacket = {"อ่านไฟล์ชุดไม่ได้", "The clothing file could not be read"};

// The edge glyphs of the tools the frame has no picture for.
QIcon DrawnIcon(int Kind)
{
    // The glyphs are drawn on a 24 x 24 transparent pixmap. Kind 0 to 3 picks a glyph, and any
    // other kind falls to the clothing-stamp glyph, which is kind 4 in BuildJacketControls' table.
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 1.6));
    switch (Kind) {
    case 0: // eraser on cloth
        painter.setBrush(QColor(240, 160, 160));
        painter.drawRect(5, 8, 14, 9);
        painter.drawLine(5, 17, 19, 17);
        break;
    case 1: // free transform: a frame with handles
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(5, 5, 14, 14);
        painter.setBrush(QColor(40, 40, 40));
        // Each handle is a 4 x 4 square centred on one corner of the 14 x 14 frame.
        for (QPoint p : {QPoint(5, 5), QPoint(19, 5), QPoint(5, 19), QPoint(19, 19)})
            painter.drawRect(p.x() - 2, p.y() - 2, 4, 4);
        break;
    case 2: // warp: a push arrow over a wave
        painter.drawLine(4, 12, 19, 12);
        painter.drawLine(19, 12, 15, 8);
        painter.drawLine(19, 12, 15, 16);
        // Qt takes arc angles in sixteenths of a degree, so 180 * 16 draws the half ellipse from 0
        // to 180 degrees.
        painter.drawArc(4, 15, 8, 6, 0, 180 * 16);
        break;
    case 3: // cut: an open polygon with a blade
        painter.drawPolyline(QPolygon({QPoint(4, 18), QPoint(8, 5), QPoint(17, 7), QPoint(20, 18)}));
        painter.drawLine(4, 18, 12, 14);
        break;
    default: // stamp on cloth
        painter.setBrush(QColor(120, 150, 210));
        painter.drawRect(8, 4, 8, 9);
        painter.drawRect(4, 13, 16, 6);
        break;
    }
    return QIcon(pixmap);
}

// The table is matched to widgets by object name, so a widget renamed through Named in
// BuildJacketControls needs the same name here. lstHistory receives its caption as a hint rather
// than as text.
const TNamedCaption JacketCaptions[] = {
    {"", WindowCaption},
    {"grpBrush", BrushGroupCaption},
    {"lblBrushSize", SizeCaption},
    {"lblOpacity", OpacityCaption},
    {"lblHardness", HardnessCaption},
    {"chkStampAlign", AlignCaption},
    {"GrpFreetransform", TransformCaption},
    {"Button2", Captions::Ok},
    {"Button3", ExitCaption},
    {"GrpJacket", JacketGroupCaption},
    {"btnOpenJacket", OpenJacketCaption},
    {"btnflip", FlipCaption},
    {"btnLevel", LevelsCaption},
    {"BtnHueSat", HueSatCaption},
    {"BtnReset", ResetCaption},
    {"btnOrigView", OriginalCaption},
    {"RzBitBtn1", Captions::Ok},
    {"RzBitBtn2", Captions::Cancel},
    {"RzBitBtn3", RetryCaption},
    {"grpCutting", CutGroupCaption},
    {"Label3", FeatherCaption},
    {"Button6", Captions::Ok},
    {"Button5", ExitCaption},
    {"lstHistory", HistoryHint, TCaptionTarget::Hint},
};

} // namespace

// FormCreate must run before BuildJacketControls, because the latter reads the layouts of
// pnEditorOptions and pnBrushOptions and places overlays on PnImage and Image1.
TFrmAddJackets::TFrmAddJackets(QWidget* Parent) : TEditorWindow(Parent)
{
    setObjectName("FrmaddJackets");
    FormCreate();
    BuildJacketControls();
    // The press decides before the frame does: source clicks, the free transform, the warp and the cut.
    Image1->OnMousePress = [this](QMouseEvent* Event) {
        Command(
            "Tool",
            [&] {
                // The double-click flag lets the free transform and the cut finish on a second
                // press without waiting for a separate double-click event.
                JacketMouseDown(Event->button(), Event->position().toPoint(), Event->modifiers(),
                                Event->type() == QEvent::MouseButtonDblClick);
            },
            true);
    };
    Image1->OnMouseMove = [this](QMouseEvent* Event) {
        Command(
            "Tool", [&] { JacketMouseMove(Event->buttons(), Event->position().toPoint()); }, true);
    };
    Image1->OnMouseRelease = [this](QMouseEvent* Event) {
        Command(
            "Tool", [&] { JacketMouseUp(Event->button(), Event->position().toPoint()); }, true);
    };
    // The frame and the cut's outline follow the view.
    const auto followView = [this] {
        // The two overlays never compete. The frame is redrawn while a transform is active, and
        // otherwise the cut outline is.
        if (FTransform.Active)
            UpdateFrame(false);
        else
            RefreshCutOutline();
    };
    View().OnZoomShown = followView;
    View().OnScrolled = followView;
    // An empty string means the browser was closed without a choice, and ChooseJacket then leaves
    // the current jacket alone.
    FChooseJacketFile = [this]() -> QString {
        TFormImportJacket browser(DefaultLibraryRoot(), this);
        return RunModalDialog(browser) == QDialog::Accepted ? browser.FSelectedFile : QString();
    };
    // This runs last so that the named captions reach the widgets BuildJacketControls has just
    // made. ApplyLanguage skips them while GrpJacket is still null.
    ApplyLanguage();
}

TFrmAddJackets::~TFrmAddJackets()
{
    // FreeWorkObjects detaches this window's own stroke mask from the working layer and restores
    // its selection before the members holding them are destroyed. A second call finds FWorking
    // null and only clears state.
    FreeWorkObjects();
}

void TFrmAddJackets::BuildJacketControls()
{
    // These are tool codes paired with DrawnIcon kinds. A tool whose button the host did not make
    // is skipped, because Button returns null for it.
    static const std::pair<int32_t, int> drawn[] = {
        {jtEraser, 0}, {jtFreeTransform, 1}, {jtWarp, 2}, {jtCut, 3}, {jtStampClothing, 4}};
    for (auto [code, kind] : drawn)
        if (QToolButton* button = Tools().Button(code))
            button->setIcon(DrawnIcon(kind));
    // The image stamp and the history brush reuse pictures the frame already has, found by name.
    if (QToolButton* button = Tools().Button(jtStampImage))
        button->setIcon(ToolIcon("btnStamp"));
    if (QToolButton* button = Tools().Button(jtRestore))
        button->setIcon(ToolIcon("btnHBrush"));

    // The groups below are added once and shown or hidden per tool through the Groups names in
    // ToolRows, which must equal these object names.
    auto* options = pnEditorOptions->layout();
    chkStampAlign = Named(new QCheckBox(pnEditorOptions), "chkStampAlign");
    // Align starts on, so StampAt keeps one source offset across strokes until a new source point
    // is set.
    chkStampAlign->setChecked(true);
    options->addWidget(chkStampAlign);

    GrpFreetransform = Named(new QGroupBox(pnEditorOptions), "GrpFreetransform");
    auto* transformRow = new QHBoxLayout(GrpFreetransform);
    Button2 = Named(new QPushButton(GrpFreetransform), "Button2");
    Button3 = Named(new QPushButton(GrpFreetransform), "Button3");
    transformRow->addWidget(Button2);
    transformRow->addWidget(Button3);
    options->addWidget(GrpFreetransform);

    grpCutting = Named(new QGroupBox(pnEditorOptions), "grpCutting");
    auto* cutColumn = new QVBoxLayout(grpCutting);
    Label3 = Named(new QLabel(grpCutting), "Label3");
    // The slider's 0..445 range matches the positions that FeatherOfPosition and PositionOfFeather
    // convert to and from a radius of 1..100.
    trbFeather = MakeSlider(grpCutting, "trbFeather", 0, 445, 0);
    edtfeather = Named(new TNumEdit(grpCutting), "edtfeather");
    cutColumn->addWidget(SliderRow(grpCutting, Label3, trbFeather, edtfeather));
    auto* cutButtons = new QHBoxLayout;
    Button6 = Named(new QPushButton(grpCutting), "Button6");
    Button5 = Named(new QPushButton(grpCutting), "Button5");
    cutButtons->addWidget(Button6);
    cutButtons->addWidget(Button5);
    cutColumn->addLayout(cutButtons);
    options->addWidget(grpCutting);

    GrpJacket = Named(new QGroupBox(pnEditorOptions), "GrpJacket");
    auto* jacketColumn = new QVBoxLayout(GrpJacket);
    btnOpenJacket = Named(new QPushButton(GrpJacket), "btnOpenJacket");
    jacketColumn->addWidget(btnOpenJacket);
    auto* jacketRow = new QHBoxLayout;
    btnflip = Named(new QPushButton(GrpJacket), "btnflip");
    btnLevel = Named(new QPushButton(GrpJacket), "btnLevel");
    BtnHueSat = Named(new QPushButton(GrpJacket), "BtnHueSat");
    jacketRow->addWidget(btnflip);
    jacketRow->addWidget(btnLevel);
    jacketColumn->addLayout(jacketRow);
    jacketColumn->addWidget(BtnHueSat);
    options->addWidget(GrpJacket);

    // Turning off auto-default keeps Enter from pressing these buttons when they have focus. Enter
    // is handled by EditorKeyDown instead.
    BtnReset = Named(new QPushButton(pnBrushOptions), "BtnReset");
    RzBitBtn3 = Named(new QPushButton(pnBrushOptions), "RzBitBtn3");
    RzBitBtn3->setAutoDefault(false);
    BtnReset->setAutoDefault(false);
    if (auto* column = qobject_cast<QVBoxLayout*>(pnBrushOptions->layout())) {
        // Reset beside the Original button, Change Background above OK and Cancel.
        const int original = column->indexOf(btnOrigView);
        column->insertWidget(original + 1, BtnReset);
        column->insertWidget(column->count() - 1, RzBitBtn3);
    }
    // Every tool-specific group starts hidden until a tool whose row names it is chosen.
    GrpFreetransform->hide();
    grpCutting->hide();
    chkStampAlign->hide();
    // The Change Background button appears only when the session offers a retry, through
    // SetRetryOffered.
    RzBitBtn3->setVisible(false);

    // One overlay serves both the transform frame and the cut polygon. Its mouse events are
    // converted to Image1 coordinates by ShapeToView and sent to the same handlers, so a click on
    // the overlay acts as a click on the picture.
    ZvShape1 = Named(new TZvShape(PnImage), "ZvShape1");
    ZvShape1->SetPen(QPen(Qt::green, 1));
    ZvShape1->SetBrush(Qt::NoBrush);
    ZvShape1->SetPenMode(TPenMode::pmNotMerge);
    ZvShape1->hide();
    connect(ZvShape1, &TZvShape::MouseDown, this,
            [this](Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers, int X, int Y) {
                Command(
                    "Tool", [&] { JacketMouseDown(Button, ShapeToView(X, Y), Modifiers); }, true);
            });
    connect(ZvShape1, &TZvShape::MouseMove, this,
            [this](Qt::MouseButtons Buttons, Qt::KeyboardModifiers, int X, int Y) {
                Command(
                    "Tool", [&] { JacketMouseMove(Buttons, ShapeToView(X, Y)); }, true);
            });
    connect(ZvShape1, &TZvShape::MouseUp, this,
            [this](Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
                Command(
                    "Tool", [&] { JacketMouseUp(Button, ShapeToView(X, Y)); }, true);
            });
    // Unlike Image1's press, the overlay reports double clicks as a separate signal, which goes
    // straight to JacketDoubleClick.
    connect(ZvShape1, &TZvShape::DblClick, this,
            [this](int X, int Y) { Command("Double Click", [&] { JacketDoubleClick(ShapeToView(X, Y)); }); });
    // The source circle lets mouse events through, so it never takes a click meant for the picture
    // under it.
    StampOrigCursor = Named(new TCircleCursor(PnImage, true), "StampOrigCursor");
    StampOrigCursor->setAttribute(Qt::WA_TransparentForMouseEvents);
    StampOrigCursor->hide();
    // RzLine1 is the warp's pending arrow and RzLine2 is the cut's line from the last polygon
    // point to the pointer. Both are moved by JacketMouseMove.
    RzLine1 = new TWarpArrow(PnImage);
    RzLine1->hide();
    RzLine2 = Named(new TGuideLine(PnImage), "RzLine2");
    RzLine2->setAttribute(Qt::WA_TransparentForMouseEvents);
    RzLine2->hide();

    // While "Original" is held the frame or polygon outline is hidden with the jacket.
    connect(btnOrigView, &QPushButton::pressed, this, [this] { ZvShape1->hide(); });
    // Release brings back whichever outline was live before the press. With neither a transform
    // nor a cut, the overlay stays hidden.
    connect(btnOrigView, &QPushButton::released, this, [this] {
        if (FTransform.Active) {
            ZvShape1->show();
            UpdateFrame(true);
        } else if (FCutActive) {
            // The polygon must stay in sight while points are still being added to it.
            ZvShape1->show();
            RefreshCutOutline();
        }
    });
    connect(btnOpenJacket, &QPushButton::clicked, this,
            [this] { Command("Change Clothing", [&] { btnOpenJacketClick(); }); });
    connect(btnflip, &QPushButton::clicked, this, [this] { Command("Flip", [&] { btnflipClick(); }); });
    connect(btnLevel, &QPushButton::clicked, this, [this] { Command("Levels", [&] { btnLevelClick(); }); });
    connect(BtnHueSat, &QPushButton::clicked, this,
            [this] { Command("Hue/Saturation", [&] { BtnHueSatClick(); }); });
    connect(BtnReset, &QPushButton::clicked, this, [this] { Command("Reset", [&] { BtnResetClick(); }); });
    // Accepted + 1 is the code TJacketSession::ShowModal reads as Retry. A pending transform is
    // settled as OK settles it, and an unfinished polygon is closed without cutting.
    connect(RzBitBtn3, &QPushButton::clicked, this, [this] {
        Command("Change Background", [&] {
            if (!HasJacket())
                return;
            EndFreeTransform(false, true);
            ApplyCut(false);
            done(QDialog::Accepted + 1);
        });
    });
    // OK asks about a pending transform; its frame handler then accepts.
    disconnect(RzBitBtn1, &QPushButton::clicked, nullptr, nullptr);
    connect(RzBitBtn1, &QPushButton::clicked, this, [this] {
        Command("OK", [&] {
            // Without a jacket OK does nothing. UpdateJacketActions also disables the button in
            // that state.
            if (!HasJacket())
                return;
            EndFreeTransform(false, true);
            ApplyCut(false);
            accept();
        });
    });
    connect(Button2, &QPushButton::clicked, this,
            [this] { Command("Free Transform", [&] { EndFreeTransform(true, false); }); });
    connect(Button3, &QPushButton::clicked, this,
            [this] { Command("Free Transform", [&] { EndFreeTransform(false, false); }); });
    // Button6 cuts with the polygon and Button5 leaves the cut without cutting, in the same way as
    // Button2 and Button3 for the free transform.
    connect(Button6, &QPushButton::clicked, this, [this] { Command("Cut", [&] { ApplyCut(true); }); });
    connect(Button5, &QPushButton::clicked, this, [this] { Command("Cut", [&] { ApplyCut(false); }); });
    connect(trbFeather, &QSlider::valueChanged, this, [this] { trbFeatherChange(); });
    connect(edtfeather, &TNumEdit::editingFinished, this, [this] { edtfeatherExit(); });
    // The timer stops itself on its first timeout, so it acts as a single delayed redraw of the
    // frame. The redraw happens only if the free transform is still the tool and still active.
    connect(tmrRepeatcommand, &QTimer::timeout, this, [this] {
        Command(
            "Free Transform",
            [&] {
                tmrRepeatcommand->stop();
                if (Tools().Tool() == jtFreeTransform && FTransform.Active)
                    UpdateFrame(true);
            },
            true);
    });
    // Called once here so that the feather edit shows the slider's starting position before any
    // change.
    trbFeatherChange();
}

TToolHostConfig TFrmAddJackets::ToolConfig() const
{
    // The view tools come from the same three codes that ToolRows uses, so the host and the rows
    // name the same tools.
    TToolHostConfig config = ViewToolConfig(JacketViewTools);
    config.SpaceAltBeforeCtrl = true;
    return config;
}

TZoomViewConfig TFrmAddJackets::ViewConfig() const
{
    TZoomViewConfig config = TEditorWindow::ViewConfig();
    // There is no margin to scroll past the picture's edge, and the area outside the picture is
    // drawn in mid grey.
    config.ScrollMargin = 0;
    config.OutsideGrey = 127;
    config.Fit = TFitRule::EditorRounded;
    return config;
}

void TFrmAddJackets::ApplyLanguage()
{
    TEditorWindow::ApplyLanguage();
    // GrpJacket is null until BuildJacketControls has run, so the named captions and hints wait
    // until the widgets exist.
    if (!GrpJacket)
        return;
    ApplyNamedCaptions(*this, JacketCaptions);
    // The stamp hints are composed at run time by SourcePointToolTip around the caption, so they
    // cannot be plain entries in JacketCaptions.
    const QString stampHint = SourcePointToolTip(QString::fromUtf8(Caption({"ประทับภาพ", "Stamp Image"})));
    if (QToolButton* button = Tools().Button(jtStampImage))
        button->setToolTip(stampHint);
    if (QToolButton* button = Tools().Button(jtStampClothing))
        button->setToolTip(SourcePointToolTip(QString::fromUtf8(Caption({"ประทับชุด", "Stamp Clothing"}))));
}

// ---- Tools ---------------------------------------------------------------------------------------

std::vector<TToolRow> TFrmAddJackets::ToolRows()
{
    // All brush rows share this lambda. UndoKind picks the layer a step records through UndoLayer:
    // JacketUndoPortrait is the working portrait and JacketUndoJacket is the jacket. BufferKind
    // says what the step saves, and the eraser uses hbkAlpha because it only changes alpha.
    const auto brush = [](int32_t Code, const char* Button, const char* Action, TCaptionPair Hint,
                          int32_t Hardness, const char* UndoCaption, int32_t Kind,
                          THistoryBufferKind Buffer) {
        TToolRow row = ToolRow(Code, Button, Action, Hint, TToolBrush{0.6, 1, 200, 255, Hardness});
        row.Groups = {"grpBrush", "HardnessRow"};
        row.UndoCaption = UndoCaption;
        row.UndoKind = Kind;
        row.BufferKind = Buffer;
        return row;
    };
    TToolRow stampImage = brush(jtStampImage, "btnJStamp", "ActJStamp", {"ประทับภาพ", "Stamp Image"}, 0,
                                "Stamp Tool", JacketUndoPortrait, hbkColorAlpha);
    // The alternate tool is the source-picking tool, which shares this stamp's source point
    // through SetStampSource.
    stampImage.AltTool = jtStampImageSource;
    stampImage.Groups.push_back("chkStampAlign");
    stampImage.Apply = [this](TPoint P) { StampAt(jtStampImage, P); };
    // Choosing a stamp again starts it afresh: a source set for earlier work would clone from a stale
    // place without a word.
    stampImage.Chosen = [this] { FImageSource = {}; };
    // The history brush and the eraser start with hardness 200, while both stamps start at 0.
    TToolRow restore = brush(jtRestore, "btnRecoverAlpha", "actRecoverAlpha", {"แปรงคืนชุด", "History Brush"},
                             200, "History Brush Tool", JacketUndoJacket, hbkColorAlpha);
    restore.Apply = [this](TPoint P) { StampAt(jtRestore, P); };
    TToolRow eraser = brush(jtEraser, "btnDeleteAlpha", "ActDeleteAlpha", {"ลบชุด", "Delete Clothing"}, 200,
                            "Eraser Tool", JacketUndoJacket, hbkAlpha);
    eraser.Apply = [this](TPoint P) { StampAt(jtEraser, P); };
    TToolRow cut = ToolRow(jtCut, "btnCut", nullptr, {"ตัดชุด", "Cut Clothing"}, 7);
    cut.Groups = {"grpCutting"};
    TToolRow transform =
        ToolRow(jtFreeTransform, "btnPFreetransForm", "actPFreetransform", {"ปรับขนาด/หมุน", "Free Transform"});
    transform.FixedSpacing = 50;
    transform.Groups = {"GrpFreetransform"};
    TToolRow stampClothing =
        brush(jtStampClothing, "btnJacketStamp", "actJacketStamp", {"ประทับชุด", "Stamp Clothing"}, 0,
              "Clothing Stamp Tool", JacketUndoJacket, hbkColorAlpha);
    stampClothing.AltTool = jtStampClothingSource;
    stampClothing.Groups.push_back("chkStampAlign");
    stampClothing.Apply = [this](TPoint P) { StampAt(jtStampClothing, P); };
    stampClothing.Chosen = [this] { FClothingSource = {}; };
    TToolRow warp =
        ToolRow(jtWarp, "btnWarp", nullptr, {"ดึงชุด", "Jacket Warp Tool"}, TToolBrush{1, -1, 0, 0, 0});
    // The warp's size is the pull's reach in this picture, not a brush to keep.
    warp.StoresBrush = false;
    warp.Groups = {"grpBrush"};
    warp.BrushControls = bcSize | bcHardness;
    // The view tools also show the brush group, so the brush controls stay in sight while zooming
    // or scrolling.
    std::vector<TToolRow> view = ViewToolRows(JacketViewTools, {"มือ", "Hand Tool"}, {"ซูม", "Zoom Tool"});
    for (TToolRow& row : view)
        row.Groups = {"grpBrush"};
    // The source-picking tools have no button or action. Their rows exist so that choosing one
    // shows the brush group and the align box, and clothingSource copies these groups.
    TToolRow imageSource;
    imageSource.Code = jtStampImageSource;
    imageSource.Groups = {"grpBrush", "chkStampAlign"};
    TToolRow clothingSource = imageSource;
    clothingSource.Code = jtStampClothingSource;
    // view[0] to view[2] assume ViewToolRows returns one row for each of the three codes in
    // JacketViewTools.
    return {stampImage, restore, eraser,  cut,     transform,   stampClothing,
            warp,       view[0], view[1], view[2], imageSource, clothingSource};
}

void TFrmAddJackets::ToolChosen(int32_t Tool)
{
    // Hand and zoom leave a transform or a cut open so the view can move during either. Any other
    // tool settles them before the base class switches tools.
    const auto keepsModes = Tool == jtHand || Tool == jtZoomIn || Tool == jtZoomOut;
    if (!keepsModes) {
        if (Tool != jtFreeTransform)
            EndFreeTransform(false, true);
        if (Tool != jtCut)
            ApplyCut(false);
    }
    TEditorWindow::ToolChosen(Tool);
    const bool stamp = Tool == jtStampImage || Tool == jtStampClothing || Tool == jtStampImageSource ||
                       Tool == jtStampClothingSource;
    if (Tool == jtFreeTransform) {
        Image1->setCursor(Qt::SizeAllCursor);
        SetFreeTransform(true);
    } else if (Tool == jtCut) {
        // A polygon under way is shown again, whatever hid its outline meanwhile.
        if (!FCutActive) {
            FCutActive = true;
            FCutPoints.clear();
        }
        ZvShape1->SetShape(stPolyLine);
        ZvShape1->setGeometry(Image1->geometry());
        ZvShape1->show();
        RefreshCutOutline();
    } else if (Tool == jtWarp) {
        Image1->setCursor(Qt::ArrowCursor);
    }
    // These lines follow the base class's ToolChosen, so the cursors set here are the ones that
    // stay.
    if (Tool == jtStampImageSource || Tool == jtStampClothingSource)
        Image1->setCursor(Qt::CrossCursor);
    if (!stamp)
        StampOrigCursor->hide();
    if (Tool != jtWarp)
        RzLine1->hide();
    if (Tool != jtCut)
        RzLine2->hide();
    // The panel around the picture takes the picture's cursor, so the pointer does not change at
    // the picture's edge.
    PnImage->setCursor(Image1->cursor());
}

int32_t TFrmAddJackets::BrushSizeNow() const
{
    // This is the slider's raw value. ApplyBrushSettings and StampAt halve it to get the radius.
    return trbBrushSize->value();
}

void TFrmAddJackets::ApplyBrushSettings()
{
    if (!FWorking)
        return;
    // Both layers receive the same settings, because the brushes and stamps paint on either the
    // portrait or the jacket depending on the tool.
    for (TKIVLayer* layer : {FWorking, FJacket.get()}) {
        if (!layer)
            continue;
        layer->SetHardness(std::min(trbHardness->value(), 254));
        layer->SetBrushSize(trbBrushSize->value() / 2);
        layer->SetColor(0);
        layer->SetOpacity(trbOpacity->value());
    }
}

// ---- Hand-over and show ------------------------------------------------------------------------------

void TFrmAddJackets::SetSources(const TKIVLayer& Source, TKIVLayer& Working, TKIVSelect& Selection)
{
    // The window does not own these pointers. They must outlive the session until FreeWorkObjects,
    // and CreateWorkObjects throws if any is missing.
    FSource = &Source;
    FWorking = &Working;
    FDocSelection = &Selection;
}

QSize TFrmAddJackets::PortraitSize() const
{
    // The size is empty before SetSources and after FreeWorkObjects, which clears FWorking.
    return FWorking ? QSize(FWorking->FWidth, FWorking->FHeight) : QSize();
}

void TFrmAddJackets::CreateWorkObjects()
{
    if (!FWorking || !FSource || !FDocSelection)
        throw EVistrelError("The clothing editor was opened without a portrait.");
    // The portrait must have an alpha plane, which is then made fully opaque, before any eraser or
    // stamp step is recorded on it.
    if (!FWorking->FHasAlpha)
        FWorking->CreateAlpha();
    FWorking->FillAlphaOpaque();
    // The selection in use before the session is kept so that FreeWorkObjects can restore it.
    // During the session, strokes are limited by the document's selection.
    FSelectionBefore = FWorking->FSelection;
    FWorking->SetSelection(FDocSelection);
    // A mask is made only when the portrait has none. FAttachedOwnMask tells FreeWorkObjects to
    // detach it again before releasing it.
    if (!FWorking->FStrokeMask) {
        FOwnStrokeMask = std::make_unique<TChannel>(FWorking->FWidth, FWorking->FHeight);
        FWorking->AttachStrokeMask(FOwnStrokeMask.get());
        FAttachedOwnMask = true;
    }
    // The whole per-session state is cleared, so an editor opened again starts without the
    // previous jacket, polygon, frame or stamp sources.
    FJacket.reset();
    FJacketFile.clear();
    FCutPoints.clear();
    FCutActive = false;
    FTransform = {};
    FImageSource = {};
    FClothingSource = {};
    FWarpFirst.reset();
    FShowComposite = true;
    ZvShape1->hide();
}

void TFrmAddJackets::Opened()
{
    if (!FWorking)
        return;
    // The brush slots are loaded before the tools read their brush settings. The hand is then
    // clicked so every session starts with a tool that needs no jacket.
    LoadBrushSlots();
    Tools().LoadBrushSettings();
    ApplyLanguage();
    UpdateJacketActions();
    if (QToolButton* hand = Tools().Button(jtHand))
        hand->click();
    // The library browser opens once the editor is on screen.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && FWorking && !FJacket)
            Command("Change Clothing", [&] { ChooseJacket(); });
    });
}

const char* TFrmAddJackets::SettingsGroup() const
{
    return JacketGroup;
}

void TFrmAddJackets::SetRetryOffered(bool Offered)
{
    FRetryOffered = Offered;
    RzBitBtn3->setVisible(Offered);
}

void TFrmAddJackets::FreeWorkObjects()
{
    // Brush slots are saved only while a portrait is attached, so a second call, such as the one
    // from the destructor, does not save again.
    if (FWorking)
        SaveBrushSlots();
    if (isVisible() || FTransform.Active)
        FTransform = {};
    TEditorWindow::FreeWorkObjects();
    FJacket.reset();
    FPreviewSelection.reset();
    // The own mask is detached before FOwnStrokeMask is reset at the end, so the portrait never
    // holds a pointer to a freed mask. The jacket, which shared that mask, is already gone by
    // then.
    if (FWorking && FAttachedOwnMask)
        FWorking->AttachStrokeMask(nullptr);
    // The document's strokes after the session are limited by its selection again.
    if (FWorking)
        FWorking->SetSelection(FSelectionBefore);
    FSelectionBefore = nullptr;
    FAttachedOwnMask = false;
    FOwnStrokeMask.reset();
    FCutPoints.clear();
    FCutActive = false;
    FWorking = nullptr;
    if (ZvShape1)
        ZvShape1->hide();
}

bool TFrmAddJackets::MergeJacket()
{
    if (!FJacket || !FWorking)
        return false;
    // Progress is counted in portrait columns. The jacket is composited over the portrait across
    // the portrait's whole rectangle, in place.
    ProgressSetTotal(FWorking->FWidth);
    FWorking->CompositeOver(*FWorking, *FJacket, {0, 0, FWorking->FWidth, FWorking->FHeight});
    ProgressFinish();
    return true;
}

// This maps the undo kinds named in ToolRows to layers. It returns null for an unknown kind, or
// for the jacket kind while no jacket is loaded.
TKIVLayer* TFrmAddJackets::UndoLayer(int32_t Kind)
{
    if (Kind == JacketUndoPortrait)
        return FWorking;
    if (Kind == JacketUndoJacket)
        return FJacket.get();
    return nullptr;
}

// ---- The jacket ------------------------------------------------------------------------------------

void TFrmAddJackets::UpdateJacketActions()
{
    const bool jacket = HasJacket();
    // Every tool that paints on or moves the jacket is disabled without one. If such a tool is
    // current, the hand is clicked so no disabled tool stays chosen.
    for (int32_t code :
         {jtRestore, jtEraser, jtStampImage, jtStampClothing, jtFreeTransform, jtWarp, jtCut}) {
        if (QToolButton* button = Tools().Button(code))
            button->setEnabled(jacket);
        if (QAction* action = Tools().Action(code))
            action->setEnabled(jacket);
    }
    btnflip->setEnabled(jacket);
    btnLevel->setEnabled(jacket);
    BtnHueSat->setEnabled(jacket);
    RzBitBtn1->setEnabled(jacket);
    RzBitBtn3->setEnabled(jacket);
    if (!jacket && Tools().Tool() != jtHand && Tools().Tool() != jtZoomIn && Tools().Tool() != jtZoomOut)
        if (QToolButton* hand = Tools().Button(jtHand))
            hand->click();
}

void TFrmAddJackets::AttachJacket()
{
    // The jacket shares the document's selection and the portrait's stroke mask, so both layers
    // are limited by the same areas. This needs CreateWorkObjects to have run first.
    FJacket->SetSelection(FDocSelection);
    FJacket->AttachStrokeMask(FWorking->FStrokeMask);
    if (!FJacket->FHasAlpha)
        FJacket->CreateAlpha();
    ApplyBrushSettings();
}

void TFrmAddJackets::SetJacket(std::unique_ptr<TKIVLayer> Jacket)
{
    // A null jacket is allowed. It leaves the editor without a jacket and disables its actions.
    FJacket = std::move(Jacket);
    if (FJacket)
        AttachJacket();
    UpdateJacketActions();
}

void TFrmAddJackets::ChooseJacket()
{
    if (!FChooseJacketFile)
        return;
    const QString file = FChooseJacketFile();
    if (file.isEmpty())
        return;
    // The frame and the polygon refer to the current jacket, so both are closed before another one
    // is read.
    EndFreeTransform(false, false);
    ApplyCut(false);
    TBusyCursor busy;
    // The jacket and its history stay until the new one is whole.
    std::unique_ptr<TKIVLayer> jacket = ReadJacketFile(file);
    if (!jacket)
        return;
    // The history is cleared only after the new jacket is whole. A failed read keeps the old
    // jacket together with its undo steps.
    ClearUndo();
    FJacketFile = file;
    SetJacket(std::move(jacket));
    RefreshView();
}

bool TFrmAddJackets::LoadJacketFile(const QString& FileName)
{
    // Unlike ChooseJacket, this neither clears the history nor refreshes the view. Its caller,
    // BtnResetClick, does both itself.
    std::unique_ptr<TKIVLayer> jacket = ReadJacketFile(FileName);
    if (!jacket)
        return false;
    FJacketFile = FileName;
    SetJacket(std::move(jacket));
    return true;
}

std::unique_ptr<TKIVLayer> TFrmAddJackets::ReadJacketFile(const QString& FileName)
{
    QImage picture;
    try {
        // Only EVistrelError is caught here. It is reported in a box and gives null, and any other
        // exception goes on to the caller.
        TPicture loaded = LoadPicture(FileName.toStdString());
        if (loaded.IsCmyk() || loaded.Image.isNull())
            throw EVistrelError("The picture has no colour pixels to use.");
        // The jacket is made as wide as the portrait; a strip would grow to gigabytes.
        const int64_t width = FWorking->FWidth;
        // This is the height estimate with a tenth added. For a 3000-wide portrait and a 500 x
        // 2000 picture, the height is 2200 and the estimate is 3000 * 2200 * 3000 / 500 = 39.6
        // million pixels, which is then compared with LayerPixelLimit.
        const int64_t height = loaded.Image.height() + loaded.Image.height() / 10;
        if (JacketNeedsWidthFit(FWorking->FWidth, loaded.Image.width()) &&
            double(width) * height * width / loaded.Image.width() > double(LayerPixelLimit()))
            throw EVistrelError(
                "The clothing's shape does not suit the portrait: made as wide as it, it would be " +
                std::to_string(width) + " x " +
                std::to_string(std::llround(double(height) * width / loaded.Image.width())) + " pixels.");
        picture = loaded.Image;
    } catch (const EVistrelError& error) {
        ShowMessage(this, TMessageKind::Error,
                    QString("%1:\n%2").arg(QString::fromUtf8(Caption(UnreadableJacket)), error.what()));
        return nullptr;
    }
    TBusyCursor busy;
    auto jacket = std::make_unique<TKIVLayer>(BuildJacketLayer(picture));
    // After a width fit, the corner points are set to the resized rectangle (top-left,
    // bottom-left, top-right, bottom-right) so that a later free transform starts from the
    // jacket's new shape.
    if (JacketNeedsWidthFit(FWorking->FWidth, jacket->FWidth)) {
        jacket->ResizeTo(FWorking->FWidth,
                         FittedJacketHeight(FWorking->FWidth, jacket->FWidth, jacket->FHeight));
        jacket->SetCornerPoints({0, 0}, {0, jacket->FHeight}, {jacket->FWidth, 0},
                                {jacket->FWidth, jacket->FHeight});
    }
    // The jacket sits at the portrait's left edge with its bottom on the portrait's bottom. A
    // jacket taller than the portrait gets a negative top.
    jacket->SetOrigin(0, FWorking->FHeight - jacket->FHeight);
    return jacket;
}

void TFrmAddJackets::btnOpenJacketClick()
{
    // The hand keeps an open transform or cut in place, so EndFreeTransform below is what actually
    // closes the frame. ChooseJacket then closes the cut.
    if (QToolButton* hand = Tools().Button(jtHand))
        hand->click();
    EndFreeTransform(false, false);
    ChooseJacket();
}

void TFrmAddJackets::btnflipClick()
{
    if (!FJacket)
        return;
    // The frame and the polygon describe the unflipped jacket, so both are settled before the
    // flip.
    EndFreeTransform(false, true);
    ApplyCut(false);
    TBusyCursor busy;
    // The flip is not a step: the list starts again from the flipped jacket.
    ClearUndo();
    FJacket->FlipHorizontal();
    RefreshView();
}

void TFrmAddJackets::BtnResetClick()
{
    EndFreeTransform(false, false);
    ApplyCut(false);
    TBusyCursor busy;
    // The portrait returns to the source's pixels with a fully opaque alpha. The jacket is then
    // read again from its file, which drops every edit made to it.
    FWorking->CopyFrom(*FSource);
    FWorking->FillAlphaOpaque();
    ClearUndo();
    FJacket.reset();
    // A jacket file that can no longer be read leaves the editor without a jacket, its actions off.
    if (FJacketFile.isEmpty() || !LoadJacketFile(FJacketFile))
        SetJacket(nullptr);
    RefreshView();
}

void TFrmAddJackets::RefreshView()
{
    // The whole view is rendered before the frame is redrawn, so the frame is drawn over the new
    // picture.
    View().RenderAll();
    if (FTransform.Active)
        UpdateFrame(true);
}

void TFrmAddJackets::AfterUndoable()
{
    // After an undo step, only the area marked dirty is redrawn, not the whole view.
    RenderDirty();
}

// ---- Brushes and stamps -------------------------------------------------------------------------------

void TFrmAddJackets::SetStampSource(int32_t Tool, TPoint Point)
{
    // The source tool and its stamp share one source. Clearing OffsetFixed makes the next press
    // compute the offset again from the new point.
    TStampSource& source =
        Tool == jtStampImage || Tool == jtStampImageSource ? FImageSource : FClothingSource;
    source.Point = Point;
    source.OffsetFixed = false;
}

void TFrmAddJackets::StampAt(int32_t Tool, TPoint Point)
{
    // The square covers the dab, with its right and bottom edges exclusive. For a brush size of 21
    // at (50, 40), r is 10 and the rectangle runs from 40 to 61 across and from 30 to 51 down.
    const int32_t r = trbBrushSize->value() / 2;
    const TRect square{Point.X - r, Point.Y - r, Point.X + r + 1, Point.Y + r + 1};
    // Reading and clearing the flag at once means only the first dab after a press sees it.
    // JacketMouseDown sets the flag only around the base press handler.
    const bool pressing = std::exchange(FStampPress, false);
    switch (Tool) {
    case jtEraser:
        if (!FJacket)
            return;
        FJacket->StampEraseAlpha(Point.X, Point.Y);
        break;
    case jtRestore:
        if (!FJacket)
            return;
        FJacket->StampRestoreAlpha(Point.X, Point.Y);
        break;
    case jtStampImage:
    case jtStampClothing: {
        TStampSource& source = Tool == jtStampImage ? FImageSource : FClothingSource;
        TKIVLayer* target = Tool == jtStampImage ? FWorking : FJacket.get();
        // The clone reads from the undo snapshot rather than from the live target. With no
        // snapshot, or no source point, the dab does nothing.
        const TKIVLayer* before = Undo().SnapshotLayer();
        if (!target || !before || !source.Point)
            return;
        // With align off, each stroke takes its offset from where it begins. With align on, the
        // first offset is kept. For example, a source at (100, 100) and a press at (150, 120) give
        // an offset of (50, 20).
        if (pressing && !(chkStampAlign->isChecked() && source.OffsetFixed)) {
            source.Offset = {Point.X - source.Point->X, Point.Y - source.Point->Y};
            source.OffsetFixed = true;
        }
        target->StampClone(Point.X, Point.Y, source.Offset.X, source.Offset.Y, *before, FSource,
                           FDocSelection, 0, true);
        break;
    }
    default:
        return;
    }
    // The same square is recorded as the step's changed area and marked for redraw, and this
    // applies to the eraser and the restore brush as well.
    Undo().AddChangedRect(square);
    ExtendDirtyRect(square.Left, square.Top, square.Right, square.Bottom);
    UpdateStampCursors();
}

void TFrmAddJackets::UpdateStampCursors()
{
    const int32_t tool = Tools().Tool();
    const TStampSource* source = tool == jtStampImage      ? &FImageSource
                                 : tool == jtStampClothing ? &FClothingSource
                                                           : nullptr;
    const int32_t d = Tools().CircleDiameter();
    // The source circle is shown only while a stamp stroke is under way with a source point and a
    // visible brush circle.
    if (!source || !source->Point || d == 0 || !Tools().StrokeActive()) {
        StampOrigCursor->hide();
        return;
    }
    const QPoint mouse = Tools().MousePos();
    const double z = View().Zoom() / 100.0;
    // The offset is in picture pixels, so it is scaled by the zoom. An offset of (50, 20) at 200 %
    // puts the circle 100 screen pixels left of the pointer and 40 up.
    StampOrigCursor->setGeometry(Image1->x() + mouse.x() - d / 2 - Round(source->Offset.X * z),
                                 Image1->y() + mouse.y() - d / 2 - Round(source->Offset.Y * z), d, d);
    StampOrigCursor->show();
    StampOrigCursor->raise();
}

QPoint TFrmAddJackets::ShapeToView(int X, int Y) const
{
    // Overlay coordinates are mapped to PnImage and then to Image1, the space that the view's
    // ImagePoint expects.
    return Image1->mapFrom(PnImage, ZvShape1->mapToParent(QPoint(X, Y)));
}

// ---- Mouse --------------------------------------------------------------------------------------------

void TFrmAddJackets::JacketMouseDown(Qt::MouseButton Button, QPoint Position, Qt::KeyboardModifiers Modifiers,
                                     bool DoubleClick)
{
    const int32_t tool = Tools().Tool();
    // Other buttons, presses without a picture, and presses during a stroke all go to the frame's
    // default handling.
    if (Button != Qt::LeftButton || !View().HasImage() || Tools().StrokeActive()) {
        Image1MouseDown(Button, Position);
        return;
    }
    const TPoint p = View().ImagePoint(Position);
    const bool stamp = tool == jtStampImage || tool == jtStampClothing;
    // A source is set either by the source tool itself or by a stamp press with the source-point
    // modifier, and in both cases no dab is painted.
    if (tool == jtStampImageSource || tool == jtStampClothingSource ||
        (stamp && IsSourcePointClick(Modifiers))) {
        SetStampSource(tool, p);
        return;
    }
    if (stamp && !(tool == jtStampImage ? FImageSource : FClothingSource).Point) {
        // Asked before any step is prepared: the box takes the release, and nothing is left pending.
        ShowMessage(this, TMessageKind::Warning, QString::fromUtf8(Caption(SourcePointMissingMessage)));
        return;
    }
    // These tools paint on the jacket or clone into it, so a press without a jacket is ignored.
    if (!HasJacket() && (stamp || tool == jtEraser || tool == jtRestore))
        return;
    switch (tool) {
    case jtFreeTransform:
        if (DoubleClick)
            EndFreeTransform(true, false);
        else
            FreeTransformPress(Position, Modifiers.testFlag(Qt::ShiftModifier) || Tools().ShiftDown());
        return;
    case jtWarp:
        WarpClick(p);
        return;
    case jtCut:
        CutClick(p, DoubleClick);
        return;
    default:
        FStampPress = true;
        Image1MouseDown(Button, Position);
        FStampPress = false;
        if (stamp)
            UpdateStampCursors();
    }
}

void TFrmAddJackets::JacketMouseMove(Qt::MouseButtons Buttons, QPoint Position)
{
    const int32_t tool = Tools().Tool();
    // While the frame is being dragged, moves go only to the transform, and the pointer position
    // is still recorded for the host.
    if (tool == jtFreeTransform && FTransform.Dragging && (Buttons & Qt::LeftButton)) {
        Tools().NoteMousePos(Position);
        FreeTransformMove(Position);
        return;
    }
    // Releasing the button cancels a pending frame redraw from the timer.
    if (!(Buttons & Qt::LeftButton))
        tmrRepeatcommand->stop();
    if (tool == jtFreeTransform && FTransform.Active && !(Buttons & Qt::LeftButton))
        ZvShape1->setCursor(FrameCursor(Position));
    Image1MouseMove(Buttons, Position);
    if (tool == jtStampImage || tool == jtStampClothing)
        UpdateStampCursors();
    if (tool == jtWarp && FWarpFirst) {
        const QPoint first = View().CanvasPoint(*FWarpFirst);
        // Level with the first point: the warp pushes along the row.
        RzLine1->SetLine(Image1->pos() + first, Image1->pos() + QPoint(Position.x(), first.y()),
                         TWarpArrow::PendingColour);
        RzLine1->show();
        RzLine1->raise();
        // The circle follows the pointer's column on the first point's row.
        const int d = Tools().CircleDiameter();
        if (d > 0) {
            CirCursor->setGeometry(Image1->x() + Position.x() - d / 2, Image1->y() + first.y() - d / 2, d, d);
            CirCursor->show();
        }
    } else if (tool == jtCut && FCutActive && !FCutPoints.empty()) {
        const QPoint last = View().CanvasPoint(FCutPoints.back());
        // The line's box is padded by 10 pixels on each side. The slope is true when the pointer
        // is both right of and below the last point, or both left of and above it.
        const QRect box = QRect(last, Position).normalized().adjusted(-10, -10, 10, 10);
        RzLine2->SetSlope((Position.x() >= last.x()) == (Position.y() >= last.y()));
        RzLine2->setGeometry(box.translated(Image1->pos()));
        RzLine2->show();
        RzLine2->raise();
        if (Image1->cursor().shape() != Qt::ArrowCursor)
            Image1->setCursor(Qt::ArrowCursor);
    }
}

Qt::CursorShape TFrmAddJackets::FrameCursor(QPoint Position) const
{
    // Hit codes 0 and 1 get the move and pointing cursors. Any other hit picks a resize cursor by
    // the pointer's direction from the frame's centre.
    const TFrameHandle hit = ZvShape1->HitTestFrame(Position.x(), Position.y());
    if (hit == 0)
        return Qt::SizeAllCursor;
    if (hit == 1)
        return Qt::PointingHandCursor;
    const QPoint centre = View().CanvasPoint(FTransform.Frame.Centre);
    const int dx = Position.x() - centre.x(), dy = Position.y() - centre.y();
    // Within 10 pixels of the centre's vertical line the cursor is vertical. Otherwise, for
    // example with dx = 40 and dy = -30 (up and right), the result is the "/" diagonal.
    if (std::abs(dx) < 10)
        return Qt::SizeVerCursor;
    if (std::abs(dy) < 10)
        return Qt::SizeHorCursor;
    return (dx > 0) == (dy < 0) ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor;
}

void TFrmAddJackets::JacketMouseUp(Qt::MouseButton Button, QPoint Position)
{
    if (Button == Qt::LeftButton && Tools().Tool() == jtFreeTransform && FTransform.Dragging) {
        FreeTransformRelease();
        return;
    }
    const bool stroke = Tools().StrokeActive();
    const int32_t tool = Tools().Tool();
    if (stroke && Button == Qt::LeftButton) {
        // The stroke plane is cleared inside the step's area before the step is recorded.
        const TRect area = Undo().PendingRect();
        if (TKIVLayer* target = tool == jtStampImage ? FWorking : FJacket.get())
            target->ClearStrokeMaskRect({area.Left - 1, area.Top - 1, area.Right + 1, area.Bottom + 1});
    }
    Image1MouseUp(Button, Position);
    if (stroke)
        StampOrigCursor->hide();
}

void TFrmAddJackets::JacketDoubleClick(QPoint Position)
{
    const int32_t tool = Tools().Tool();
    // Double click finishes whichever mode is active: it applies the frame or makes the cut.
    if (tool == jtFreeTransform && FTransform.Active)
        EndFreeTransform(true, false);
    else if (tool == jtCut)
        ApplyCut(true);
    (void)Position;
}

// ---- Keys -----------------------------------------------------------------------------------------------

bool TFrmAddJackets::EditorKeyDown(int Key)
{
    const int32_t tool = Tools().Tool();
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter applies a pending frame first, and only presses OK when no frame is open and OK is
        // enabled.
        if (FTransform.Active)
            EndFreeTransform(true, false);
        else if (RzBitBtn1->isEnabled())
            RzBitBtn1->click();
        return true;
    case Qt::Key_Escape:
        // With no frame or cut to drop, Esc is the window's Cancel.
        if (tool == jtFreeTransform)
            EndFreeTransform(false, false);
        else if (tool == jtCut)
            ApplyCut(false);
        else
            return false;
        return true;
    case Qt::Key_Backspace:
        if (tool != jtCut)
            return false;
        // Removing the last point closes the cut and reopens it empty, so the tool stays ready for
        // a new polygon with its outline visible.
        if (!FCutPoints.empty())
            FCutPoints.pop_back();
        if (FCutPoints.empty()) {
            ApplyCut(false);
            FCutActive = true;
            ZvShape1->show();
        }
        RefreshCutOutline();
        return true;
    default:
        return false;
    }
}

// ---- The session as the main window runs it ---------------------------------------------------------------

TEditorOutcome TJacketSession::ShowModal()
{
    // A retry is offered only when an extraction callback is set. Accepted + 1 is the code the
    // Change Background button closes with.
    FEditor.SetRetryOffered(bool(RunExtraction));
    FWorking = FEditor.FWorking;
    FSelection = FEditor.FDocSelection;
    const int result = RunModalDialog(FEditor);
    if (result == QDialog::Accepted)
        return TEditorOutcome::Ok;
    if (result == QDialog::Accepted + 1)
        return TEditorOutcome::Retry;
    return TEditorOutcome::Cancel;
}

void TJacketSession::RunRetry()
{
    // Without a jacket there is nothing to carry over, and the retry does nothing.
    if (!FEditor.FJacket || !FWorking || !FSelection)
        return;
    // Copies, taken before the editor lets its layers go.
    TKIVLayer portrait =
        TKIVLayer::CreateWithOrigin(FWorking->FWidth, FWorking->FHeight, FWorking->FLeft, FWorking->FTop);
    portrait.CopyFrom(*FWorking);
    const TKIVLayer& jacket = *FEditor.FJacket;
    TKIVLayer jacketCopy =
        TKIVLayer::CreateWithOrigin(jacket.FWidth, jacket.FHeight, jacket.FLeft, jacket.FTop);
    // The copy gets an alpha plane before CopyFrom, so it has one to receive the jacket's alpha.
    jacketCopy.CreateAlpha();
    jacketCopy.CopyFrom(jacket);
    // The copies are taken first because FreeWorkObjects drops the jacket and detaches the
    // session's state from the portrait.
    FEditor.FreeWorkObjects();
    if (RunExtraction) {
        RunExtraction(portrait, jacketCopy, *FWorking, *FSelection);
    } else {
        // Without an extraction callback, the jacket copy is composited over the portrait copy
        // into the portrait across its whole rectangle.
        FWorking->CompositeOver(portrait, jacketCopy, {0, 0, FWorking->FWidth, FWorking->FHeight});
    }
}
