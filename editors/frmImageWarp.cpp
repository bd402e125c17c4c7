// The warp editor: its tools as rows of the frame, strokes into the displacement field and renders of
// the copy from the untouched original, the slimming arrow, mouth closing, Reset and the stored brushes.
#include "editors/frmImageWarp.h"

#include "editors/frame/Art.h"
#include "editors/frame/BoxRenderer.h"
#include "image/StrokeLine.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace
{

// This is the settings group the brush slots are kept under, returned by SettingsGroup.
constexpr const char* WarpGroup = "Warping";

constexpr TCaptionPair WindowCaption = {"ดัดรูปหน้า", "Portrait Warping"};
constexpr TCaptionPair BrushGroupCaption = {" ตัวเลือกแปรง ", " Brush Options "};
constexpr TCaptionPair BrushSizeCaption = {"ขนาดแปรง", "Brush Size"};
constexpr TCaptionPair OpacityCaption = {"ความทึบ", "Opacity"};
constexpr TCaptionPair OriginalCaption = {"ภาพต้นฉบับ", "Original"};
constexpr TCaptionPair OriginalHint = {"กดค้างไว้เพื่อดูภาพต้นฉบับ",
                                       "Press and hold this button to view original image."};
constexpr TCaptionPair ResetCaption = {"ค่าเริ่มต้น", "Reset"};
// The button acts on what the mouth tools painted, and only the opening between the lips closes well: a
// mask over the lips themselves pulls them away.
constexpr TCaptionPair MouthCloseHint = {"หุบปาก: ระบายช่องที่เปิดระหว่างริมฝีปากด้วยเครื่องมือเลือกปากก่อน แล้วกดปุ่มนี้",
                                         "Close Mouth: paint the opening between the lips with the Mouth "
                                         "Select Tool first, then press this button"};
constexpr TCaptionPair ArrowHint = {"Alt-คลิก หรือ Ctrl-คลิก เพื่อกำหนดหางลูกศร",
                                    "Alt-click or Ctrl-click sets the arrow's tail"};
constexpr TCaptionPair NoArrowMessage = {
    "ยังไม่ได้ตั้งทิศทาง (Alt-click หรือ Ctrl-click)",
    "Please define warp direction. (Hold Alt and click to define the end of Arrow then click at another "
    "point to define the head of arrow.) Ctrl-click works as Alt does."};

// The arrow's colours: medium grey while the head is still to come, red once it is set.
const QColor PendingArrowColour = TWarpArrow::PendingColour;
const QColor DefinedArrowColour(255, 0, 0);

// ---- Glyphs of the tool buttons ---------------------------------------------------------------

using TGlyphPainter = void (*)(QPainter&);

// This is the default pen for the glyphs, with round caps and joins and no fill; glyphs that fill
// set a brush after calling it.
void StrokeStyle(QPainter& P, const QColor& Colour = QColor(50, 50, 60), double Width = 1.8)
{
    P.setPen(QPen(Colour, Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.setBrush(Qt::NoBrush);
}

void ArrowHead(QPainter& P, QPointF Tip, QPointF From)
{
    // This draws two 5-unit strokes back from Tip, 3.5 units to each side. Example: Tip (21,12)
    // from (10,12) gives u (1,0) and n (0,1), so strokes go to (16,15.5) and (16,8.5). A
    // zero-length shaft returns early, because it would divide by zero.
    const QPointF d = Tip - From;
    const double length = std::hypot(d.x(), d.y());
    if (length <= 0)
        return;
    const QPointF u = d / length, n(-u.y(), u.x());
    P.drawLine(Tip, Tip - u * 5 + n * 3.5);
    P.drawLine(Tip, Tip - u * 5 - n * 3.5);
}

void GlyphPush(QPainter& P)
{
    StrokeStyle(P);
    P.drawEllipse(QRectF(3, 7, 10, 10));
    P.drawLine(QPointF(10, 12), QPointF(21, 12));
    ArrowHead(P, QPointF(21, 12), QPointF(10, 12));
}

void GlyphSlim(QPainter& P)
{
    StrokeStyle(P);
    QPainterPath body;
    body.moveTo(6, 3);
    body.cubicTo(10, 9, 10, 15, 6, 21);
    body.moveTo(18, 3);
    body.cubicTo(14, 9, 14, 15, 18, 21);
    P.drawPath(body);
    P.drawLine(QPointF(1, 12), QPointF(8, 12));
    ArrowHead(P, QPointF(9, 12), QPointF(1, 12));
    P.drawLine(QPointF(23, 12), QPointF(16, 12));
    ArrowHead(P, QPointF(15, 12), QPointF(23, 12));
}

// A small circle with four diagonal arrows, pointing at it or away from it.
void CornerArrows(QPainter& P, bool Inward)
{
    StrokeStyle(P);
    P.drawEllipse(QRectF(8, 8, 8, 8));
    for (const auto& [outer, inner] :
         {std::pair{QPointF(2, 2), QPointF(7, 7)}, std::pair{QPointF(22, 2), QPointF(17, 7)},
          std::pair{QPointF(2, 22), QPointF(7, 17)}, std::pair{QPointF(22, 22), QPointF(17, 17)}}) {
        // Inward arrows run from the corner to the circle and outward ones the other way;
        // ArrowHead always gets the arrow's end as its tip.
        const QPointF from = Inward ? outer : inner, to = Inward ? inner : outer;
        P.drawLine(from, to);
        ArrowHead(P, to, from);
    }
}

void GlyphShrink(QPainter& P)
{
    CornerArrows(P, true);
}

void GlyphGrow(QPainter& P)
{
    CornerArrows(P, false);
}

void GlyphRestore(QPainter& P)
{
    StrokeStyle(P);
    // Qt takes arc angles in sixteenths of a degree: the arc starts at 60° and sweeps 280°,
    // leaving a gap where the arrowhead sits.
    P.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 280 * 16);
    ArrowHead(P, QPointF(16, 5.5), QPointF(12, 3));
    P.drawLine(QPointF(12, 12), QPointF(12, 7));
    P.drawLine(QPointF(12, 12), QPointF(16, 14));
}

void MouthShape(QPainter& P)
{
    QPainterPath mouth;
    mouth.moveTo(3, 12);
    mouth.cubicTo(8, 6, 16, 6, 21, 12);
    mouth.cubicTo(16, 18, 8, 18, 3, 12);
    P.drawPath(mouth);
}

void GlyphMouthSelect(QPainter& P)
{
    StrokeStyle(P, QColor(190, 40, 50));
    P.setBrush(QColor(230, 110, 120));
    MouthShape(P);
}

void GlyphMouthErase(QPainter& P)
{
    StrokeStyle(P, QColor(190, 40, 50));
    MouthShape(P);
    // A diagonal stroke in the default colour is drawn over the mouth outline.
    StrokeStyle(P, QColor(50, 50, 60), 2.2);
    P.drawLine(QPointF(5, 20), QPointF(19, 4));
}

void GlyphMouthClose(QPainter& P)
{
    StrokeStyle(P, QColor(190, 40, 50), 2.2);
    QPainterPath lips;
    lips.moveTo(3, 12);
    lips.cubicTo(8, 9, 16, 9, 21, 12);
    P.drawPath(lips);
    StrokeStyle(P);
    P.drawLine(QPointF(12, 2), QPointF(12, 8));
    ArrowHead(P, QPointF(12, 8), QPointF(12, 2));
    P.drawLine(QPointF(12, 22), QPointF(12, 15));
    ArrowHead(P, QPointF(12, 15), QPointF(12, 22));
}

TToolRow BrushRow(int32_t Code, const char* Button, const char* Action, TCaptionPair Hint, double Spacing,
                  int32_t Size, int32_t Opacity)
{
    // ToolRow takes no spacing argument, so the spacing is set on the returned row.
    TToolRow row = ToolRow(Code, Button, Action, Hint, TToolBrush{0.9, 0, Size, Opacity, 128});
    row.Spacing = Spacing;
    return row;
}

constexpr TViewToolCodes WarpViewTools{wtHand, wtZoomIn, wtZoomOut};

// The group keeps a slot for each code below 16, as older versions read and wrote them: 3 and 4 with
// their own brushes, the codes of tools without a brush and those that never had a tool empty.
struct TWarpSlot {
    int32_t Code, Size, Opacity;
};
// Each entry gives the code, default size and default opacity of a slot that has no tool row.
constexpr TWarpSlot WarpToolLessSlots[] = {{3, 100, 127}, {4, 100, 127}, {6, 0, 0}, {14, 0, 0}, {15, 0, 0}};

// The warp brushes are always soft: the group holds no hardness.
void WarpSlotLimits(TToolRow& Row)
{
    // Every row and every tool-less slot gets the same 400 maximum, matching the upper end of
    // trbBrushSize's range.
    Row.MaxSize = 400;
    Row.StoresHardness = false;
}

const TNamedCaption WarpCaptions[] = {
    {"", WindowCaption},
    {"lblBrushSize", BrushSizeCaption},
    {"lblOpacity", OpacityCaption},
    {"btnOrigView", OriginalCaption},
    {"btnOrigView", OriginalHint, TCaptionTarget::Hint},
    {"grpBrush", BrushGroupCaption},
    {"BtnReset", ResetCaption},
    {"Button1", MouthCloseHint, TCaptionTarget::Hint},
};

} // namespace

// ---- Creation and the hand-over ---------------------------------------------------------------------

TFrmImageWarp::TFrmImageWarp(QWidget* Parent) : TEditorWindow(Parent)
{
    setObjectName("FrmImageWarp");
    FOwnsProgress = false;
    FormCreate();

    trbBrushSize->setRange(1, 400);
    trbBrushSize->setValue(100);
    // The opacity slider starts at the push tool's default, 127.
    trbOpacity->setValue(Tools().Row(wtPush)->DefaultOpacity);
    // The warp brushes are always soft: no hardness; no undo list, progress bar or log either.
    lblHardness->parentWidget()->hide();
    ProgressBar1->hide();
    lstHistory->hide();
    btnUndo->hide();
    btnRedo->hide();

    const std::pair<int32_t, TGlyphPainter> glyphs[] = {{wtPush, GlyphPush},
                                                        {wtSlim, GlyphSlim},
                                                        {wtShrink, GlyphShrink},
                                                        {wtGrow, GlyphGrow},
                                                        {wtRestore, GlyphRestore},
                                                        {wtMouthSelect, GlyphMouthSelect},
                                                        {wtMouthErase, GlyphMouthErase}};
    // A code that has no button gets no glyph.
    for (const auto& [code, glyph] : glyphs)
        if (QToolButton* button = Tools().Button(code))
            button->setIcon(GlyphIcon(glyph));

    btnCloseMouth = Named(new QPushButton(Pntoolbar), "Button1");
    btnCloseMouth->setIcon(GlyphIcon(GlyphMouthClose));
    btnCloseMouth->setIconSize(QSize(24, 24));
    btnCloseMouth->setAutoDefault(false);
    btnCloseMouth->setFocusPolicy(Qt::NoFocus);
    if (auto* column = qobject_cast<QVBoxLayout*>(Pntoolbar->layout())) {
        // If the erase button is not in the column, indexOf gives -1, and the close button is
        // inserted at the top.
        const int after = column->indexOf(Tools().Button(wtMouthErase));
        column->insertWidget(after + 1, btnCloseMouth, 0, Qt::AlignHCenter);
    }

    BtnReset = Named(new QPushButton(pnEditorOptions), "BtnReset");
    BtnReset->setAutoDefault(false);
    pnEditorOptions->layout()->addWidget(BtnReset);
    chkBicubic = Named(new QCheckBox(pnEditorOptions), "chkBicubic");
    chkBicubic->hide();
    // What the slimming tool still needs is said here, where it stays in sight while the operator
    // sets the arrow, rather than in a box at every click.
    lblStatus = Named(new QLabel(pnBrushOptions), "lblStatus");
    lblStatus->setWordWrap(true);
    // The status label goes just above btnOrigView, and then a stretch is inserted between them.
    // The label stays near the brush controls, and the button is pushed down.
    if (auto* column = qobject_cast<QVBoxLayout*>(pnBrushOptions->layout())) {
        column->insertWidget(column->indexOf(btnOrigView), lblStatus);
        column->insertStretch(column->indexOf(btnOrigView), 1);
    }

    // The arrow is a child of PnImage and is placed in PnImage's coordinates; UpdateArrow adds
    // Image1's position to get there.
    RzLine1 = new TWarpArrow(PnImage);

    connect(btnCloseMouth, &QPushButton::clicked, this,
            [this] { Command("Shut up", [&] { Button1Click(); }); });
    connect(BtnReset, &QPushButton::clicked, this, [this] { Command("Reset", [&] { BtnResetClick(); }); });
    // While the mouse is held, the timer repeats the shrink, grow and slim stamps and forces push
    // stamps; see tmrRepeatcommandTimer.
    connect(tmrRepeatcommand, &QTimer::timeout, this, [this] {
        Command(
            "Repeat", [&] { tmrRepeatcommandTimer(); }, true);
    });
    // This lets the tool host turn the slim tool into the arrow tool; see RefineTool.
    Tools().RefineTool = [this](int32_t Tool) { return RefineTool(Tool); };
    // The arrow follows the picture when the view zooms or scrolls.
    View().OnZoomShown = [this] { UpdateArrow(); };
    View().OnScrolled = [this] { UpdateArrow(); };
    ApplyLanguage();
}

TFrmImageWarp::~TFrmImageWarp()
{
    // FreeWorkObjects also saves the brush slots, once, if a copy was made.
    FreeWorkObjects();
}

std::vector<TToolRow> TFrmImageWarp::ToolRows()
{
    std::vector<TToolRow> rows;
    rows.push_back(BrushRow(wtPush, "btnmove", "actmove", {"ดึงหน้า", "Warp Tool"}, 0.5, 100, 127));
    rows.push_back(BrushRow(wtSlim, "btnIron", "ActIron", {"ทำให้ผอม", "Slimming Tool"}, 0.1, 200, 255));
    rows.push_back(BrushRow(wtShrink, "btnShrink", "actShrink", {"หด", "Shrink Tool"}, 0.1, 100, 127));
    rows.push_back(BrushRow(wtGrow, "btnGrow", "actGrow", {"ขยาย", "Grow Tool"}, 0.1, 100, 127));
    rows.push_back(
        BrushRow(wtRestore, "btnRemove", "actRemove", {"บรัชย้อนกลับ", "History Brush Tool"}, 0.1, 100, 127));
    TToolRow mouth =
        BrushRow(wtMouthSelect, "btnMSelect", "ActMselect", {"เลือกปาก", "Mouth Select Tool"}, 0.1, 25, 0);
    mouth.CircleFactor = 1;
    mouth.PopupLayout = 3;
    rows.push_back(mouth);
    // The erase row is copied from the select row, so it keeps those settings and changes only its
    // names, hint and spacing.
    TToolRow erase = mouth;
    erase.Code = wtMouthErase;
    erase.Button = "BtnMDeselect";
    erase.Action = "ActMDeselect";
    erase.Hint = {"ลบส่วนที่เลือก", "Erase Select Tool"};
    erase.Spacing = 0; // every move that reaches a new point
    rows.push_back(erase);
    for (const TToolRow& row : ViewToolRows(WarpViewTools, {"มือจับ", "Hand Tool"}, {"ย่อขยาย", "Zoom Tool"}))
        rows.push_back(row);
    TToolRow arrow;
    arrow.Code = wtArrow;
    arrow.OneShot = true;
    rows.push_back(arrow);
    // The view tools keep their own handling; every other row, including the one-shot arrow row,
    // sends its applications to WarpToolAt with its code.
    for (TToolRow& row : rows) {
        if (row.Code != wtHand && row.Code != wtZoomIn && row.Code != wtZoomOut)
            row.Apply = [this, code = row.Code](TPoint P) { WarpToolAt(code, P.X, P.Y); };
        WarpSlotLimits(row);
        // The slot of a tool without a brush is stored empty, as it always was.
        if (!row.HasBrush)
            row.DefaultSize = row.DefaultOpacity = 0;
    }
    return rows;
}

TToolHostConfig TFrmImageWarp::ToolConfig() const
{
    TToolHostConfig config = ViewToolConfig(WarpViewTools);
    // Codes without a tool row still get a slot with the same limits, so the stored brush list
    // keeps an entry for each code in WarpToolLessSlots.
    for (const auto& [code, size, opacity] : WarpToolLessSlots) {
        TToolRow slot;
        slot.Code = code;
        slot.DefaultSize = size;
        slot.DefaultOpacity = opacity;
        WarpSlotLimits(slot);
        config.ToolLessSlots.push_back(slot);
    }
    return config;
}

const char* TFrmImageWarp::SettingsGroup() const
{
    return WarpGroup;
}

TZoomViewConfig TFrmImageWarp::ViewConfig() const
{
    TZoomViewConfig config = TEditorWindow::ViewConfig();
    // The copy is shown at actual size with no scroll margin, and the area outside it is grey 127,
    // the same grey RenderView passes.
    config.ScrollMargin = 0;
    config.Fit = TFitRule::ActualSize;
    config.OutsideGrey = 127;
    return config;
}

std::span<const int32_t> TFrmImageWarp::BrushSteps() const
{
    // std::span::first requires BrushSizeSteps to hold at least 27 entries.
    return std::span(BrushSizeSteps).first(27);
}

QSize TFrmImageWarp::PortraitSize() const
{
    // This is empty until CreateWorkObjects has made the original, and ExtendStrokeRect then clips
    // every rectangle to nothing.
    return FOriginal ? QSize(FOriginal->FWidth, FOriginal->FHeight) : QSize();
}

void TFrmImageWarp::CreateWorkObjects()
{
    // The old objects are dropped first, so a call with no working copy leaves none behind.
    FOriginal.reset();
    FMouthMask.reset();
    FWarpField.reset();
    if (!FWorking)
        return;
    const int32_t w = FWorking->FWidth, h = FWorking->FHeight;
    // FOriginal keeps the copy as it arrived. Every render warps from it through the whole field,
    // never from the already warped FWorking.
    FOriginal = std::make_unique<TKIVLayer>(w, h);
    FOriginal->CopyFrom(*FWorking);
    FMouthMask = std::make_unique<TKIVSelect>(w, h, false);
    FMouthMask->Clear();
    // The tint reads the mask's coverage, so it is rebuilt with each new mask, and FreeWorkObjects
    // clears its pointer before the mask is freed.
    FMouthTint = TLabelTint::HalfTowards(*FMouthMask->FCoverage, 0, 0, 255);
    FWarpField = std::make_unique<TKIVWVector>(w, h);
    FWarpField->SetRegion(FRegion.get());
    FShowEdited = true;
    FMaskView = false;
    // Left and top at w, h and right and bottom at 0 make an inverted, empty rectangle;
    // ApplyResult checks FHasTouchedRect, not this value.
    FTouchedRect = {w, h, 0, 0};
    FHasTouchedRect = false;
    FStrokeRect = FRedrawRect = {};
    FArrowTail = FArrowHead = {};
    FArrowPending = FArrowDefined = false;
    FForceStamp = false;
    Tools().ForgetModifiers();
    RzLine1->hide();
}

void TFrmImageWarp::Opened()
{
    // If no copy was made, there is nothing to load the brushes into.
    if (!FOriginal)
        return;
    // The stored sizes reach the sliders when their tool's button is pressed; the sliders keep their
    // creation values until then.
    LoadBrushSlots();
    ApplyBrushSettings();
    Tools().EndStroke();
}

void TFrmImageWarp::FreeWorkObjects()
{
    // FPresetsSaved makes the save happen only once, whether this runs from the destructor or
    // earlier.
    if (!FPresetsSaved && FOriginal) {
        FPresetsSaved = true;
        // Runs from the destructor and after a failure: storing the brushes may itself run out of
        // memory, and a throw from here would end the program.
        try {
            SaveBrushSlots();
        } catch (...) {
        }
    }
    Tools().HideBrushPopup();
    tmrRepeatcommand->stop();
    TEditorWindow::FreeWorkObjects();
    FWarpField.reset();
    // This is cleared before the mask is freed, because it points at the mask's coverage.
    FMouthTint.Labels = nullptr;
    FMouthMask.reset();
    FOriginal.reset();
    FWorking.reset();
    FRegion.reset();
    FSource = nullptr;
    FTarget = nullptr;
}

// ---- The session ----------------------------------------------------------------------------------

int32_t TFrmImageWarp::CopyPercent(int32_t Width, int32_t Height)
{
    const int32_t longest = std::max(Width, Height);
    // The copy's longest side is held near 1600 pixels. Example: a longest side of 3200 gives
    // 160000 / 3200 = 50 percent; 1600 or less keeps 100 percent, and 1601 also rounds to 100.
    return longest >= 1601 ? Round(160000.0 / longest) : 100;
}

void TFrmImageWarp::SetSources(const TEditorHandOver& HandOver)
{
    // The pointers point into the hand-over, which must outlive the session until ApplyResult has
    // run.
    FSource = &HandOver.Original;
    FTarget = &HandOver.Working;
    FDocumentArea = HandOver.Document;
    FChangedArea = {};
    LogLine("start image warping");
    FCopyPercent = CopyPercent(FDocumentArea.Width(), FDocumentArea.Height());
    // This fills FWorking, FRegion and FCopyRegion, which holds the copy's placement in the
    // document.
    CopyLayerRegionScaled(HandOver.Original, FDocumentArea, FCopyPercent, FWorking, FRegion, FCopyRegion);
    LogLine("import layer to filter - pass");
}

TEditorOutcome TFrmImageWarp::ShowModal()
{
    // If no copy was made, the editor is not shown and the result counts as Cancel.
    if (!FWorking)
        return TEditorOutcome::Cancel;
    return RunModalDialog(*this) == QDialog::Accepted ? TEditorOutcome::Ok : TEditorOutcome::Cancel;
}

bool TFrmImageWarp::ApplyResult()
{
    // OK without a stroke since show or Reset leaves the layer alone.
    if (!FHasTouchedRect || !FWarpField || !FSource || !FTarget)
        return false;
    const double scale = FCopyPercent / 100.0;
    // The touched rectangle is in copy pixels; WarpedArea maps it into the document using the
    // copy's offset and the scale (0.5 for a 50 percent copy).
    FChangedArea = WarpedArea(FTouchedRect, FCopyRegion.Left, FCopyRegion.Top, scale, FDocumentArea);
    if (FChangedArea.IsEmpty())
        return false;
    // Only the changed area of the full-size target is rendered, from the untouched source through
    // the field; bicubic sampling is used only if chkBicubic is checked, and it stays hidden.
    RenderWarpArea(*FTarget, *FSource, *FWarpField, FChangedArea, FCopyRegion.Left, FCopyRegion.Top, scale,
                   chkBicubic->isChecked());
    return true;
}

// ---- Language ---------------------------------------------------------------------------------------

void TFrmImageWarp::ApplyLanguage()
{
    TEditorWindow::ApplyLanguage();
    ApplyNamedCaptions(*this, WarpCaptions);
    if (QToolButton* slim = Tools().Button(wtSlim))
        slim->setToolTip(QString("%1 (%2)").arg(slim->toolTip(), Caption(ArrowHint)));
    UpdateStatus();
}

void TFrmImageWarp::UpdateStatus()
{
    if (!lblStatus)
        return;
    const int32_t tool = Tool();
    // The message shows only while slim or its arrow mode is the current tool and no arrow head
    // has been set.
    const bool arrowMissing = (tool == wtSlim || tool == wtArrow) && !FArrowDefined;
    lblStatus->setText(arrowMissing ? Caption(NoArrowMessage) : QString());
}

// ---- The view -------------------------------------------------------------------------------------------

const TKIVLayer* TFrmImageWarp::ViewLayer() const
{
    return FShowEdited ? FWorking.get() : FOriginal.get();
}

// What the view shows follows from the window's state alone, so a redraw of a stroke's rectangle gives
// the same pixels as a redraw of the whole: the copy with the mouth tinted while its mask is on view, or
// the untouched original, untinted and sampled, while Original is held.
void TFrmImageWarp::RenderView(QImage& Image, int32_t Zoom, bool, bool Smooth, bool, const TRect& Rect,
                               TPoint Origin)
{
    const TKIVLayer* source = FOriginal ? ViewLayer() : nullptr;
    if (!source) {
        View().FillOutside(Image, Rect);
        return;
    }
    TBoxViewParams params;
    params.Zoom = Zoom;
    params.Origin = Origin;
    // While Original is held, the view is unsmoothed and untinted.
    params.Smooth = Smooth && FShowEdited;
    params.OutsideGrey = 127;
    params.Tint = FShowEdited && FMaskView && FMouthTint.Labels ? &FMouthTint : nullptr;
    RenderBoxView(Image, Rect, *source, params);
}

void TFrmImageWarp::Redraw(bool Restricted)
{
    if (!View().HasImage())
        return;
    if (!Restricted) {
        View().RenderAll();
        return;
    }
    if (FRedrawRect.IsEmpty())
        return;
    const int64_t zoom = View().Zoom();
    const TPoint origin = View().Origin();
    // This converts image to canvas coordinates by scaling with the zoom percent and adding the
    // view origin. Example: zoom 200, left 10 and origin x 5 give 25. The area then grows by one
    // canvas pixel on each side, so truncated edges are repainted too.
    const auto canvas = [&](int32_t V, int32_t O) { return int32_t(int64_t(V) * zoom / 100) + O; };
    const TRect area{canvas(FRedrawRect.Left, origin.X) - 1, canvas(FRedrawRect.Top, origin.Y) - 1,
                     canvas(FRedrawRect.Right, origin.X) + 1, canvas(FRedrawRect.Bottom, origin.Y) + 1};
    View().RenderRect(area);
    // RenderRect fills the view's image, and update asks Image1 to repaint just that area.
    Image1->update(QRect(area.Left, area.Top, area.Width(), area.Height()));
}

void TFrmImageWarp::SetMaskView(bool On)
{
    // A call with the current state does nothing; a change repaints the whole view, since the tint
    // can cover any part of the picture.
    if (On == FMaskView)
        return;
    FMaskView = On;
    Redraw(false);
}

// ---- Rectangles ---------------------------------------------------------------------------------------

void TFrmImageWarp::ExtendStrokeRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom)
{
    const TRect given{Left, Top, Right, Bottom};
    // The stroke rectangle grows with every stamp and is clipped to the copy. Example: with an
    // empty stroke rectangle, a stamp at (-60, 10) with radius 50 gives (-110, -40, -10, 60),
    // which clips to empty and returns with FRedrawRect unchanged.
    FStrokeRect = FStrokeRect.IsEmpty() ? given : UnionRect(FStrokeRect, given);
    const QSize size = PortraitSize();
    FStrokeRect = IntersectRect(FStrokeRect, {0, 0, size.width(), size.height()});
    if (FStrokeRect.IsEmpty())
        return; // a stamp wholly outside the copy changes nothing
    FRedrawRect = FStrokeRect;
    // FTouchedRect collects every stroke since the show or the last Reset, and it is what
    // ApplyResult writes back.
    if (!FHasTouchedRect) {
        FTouchedRect = FStrokeRect;
        FHasTouchedRect = true;
    } else {
        FTouchedRect = UnionRect(FTouchedRect, FStrokeRect);
    }
}

// ---- Tools -------------------------------------------------------------------------------------------

int32_t TFrmImageWarp::Tool() const
{
    return Tools().Tool();
}

int32_t TFrmImageWarp::RefineTool(int32_t Tool) const
{
    const QToolButton* slim = Tools().Button(wtSlim);
    // Example: with slim checked and Ctrl held, the tool becomes wtArrow. After the tail is set
    // and the key released, the next click still goes to wtArrow for the head; after that, slim
    // strokes resume.
    if (!slim || !slim->isChecked())
        return Tool;
    // Alt as the operator knows it; Ctrl too, since many desktops move the window on an Alt-drag.
    if (Tools().AltDown() || Tools().CtrlDown())
        return wtArrow;
    // The head of an arrow whose tail was set can still be placed after the modifier is released.
    if (FArrowPending && !FArrowDefined)
        return wtArrow;
    return wtSlim;
}

int32_t TFrmImageWarp::StampRadius() const
{
    // This is the copy's brush radius, half the slider's size once ApplyBrushSettings has run.
    return FWorking ? FWorking->FBrushSize : 0;
}

void TFrmImageWarp::ToolChosen(int32_t Tool)
{
    TEditorWindow::ToolChosen(Tool);
    // Mouth tools show the mask, view tools leave it as it is, and every other tool hides it.
    switch (Tool) {
    case wtMouthSelect:
    case wtMouthErase:
        SetMaskView(true);
        break;
    case wtHand:
    case wtZoomIn:
    case wtZoomOut:
        break;
    default:
        SetMaskView(false);
        break;
    }
    const auto down = [this](int32_t Code) {
        const QToolButton* button = Tools().Button(Code);
        return button && button->isChecked();
    };
    // The size slider is disabled while hand or zoom-in is down. Opacity is also disabled for the
    // mouth tools, whose opacity MouthStampTo sets on each stamp.
    const bool viewTool = down(wtHand) || down(wtZoomIn);
    const bool mouthTool = down(wtMouthSelect) || down(wtMouthErase);
    trbBrushSize->parentWidget()->setEnabled(!viewTool);
    trbOpacity->parentWidget()->setEnabled(!viewTool && !mouthTool);
    UpdateArrow();
    UpdateStatus();
}

void TFrmImageWarp::ApplyBrushSettings()
{
    if (!FWorking || !FWarpField || !FMouthMask)
        return;
    const int32_t size = trbBrushSize->value(), opacity = trbOpacity->value();
    // The slider gives a diameter, so size 100 becomes radius 50 for all three targets.
    const int32_t r = size / 2;
    FWorking->SetHardness(0);
    FWorking->SetBrushSize(r);
    FWorking->SetOpacity(opacity);
    FWarpField->SetHardness(0);
    FWarpField->SetBrushSize(r);
    FWarpField->SetOpacity(opacity);
    // The mask gets a hard brush, while the copy and the field stay soft at hardness 0.
    FMouthMask->SetHardness(1);
    FMouthMask->SetBrushSize(r);
}

void TFrmImageWarp::WarpToolAt(int32_t Tool, int32_t X, int32_t Y)
{
    if (!FWorking || !FWarpField)
        return;
    const int32_t r = StampRadius();
    switch (Tool) {
    case wtPush:
        // The push stamp itself is made in PushMove, which knows the drag's start; here only the
        // render follows.
        RenderStep();
        break;
    case wtShrink:
    case wtGrow:
    case wtRestore:
        ExtendStrokeRect(X - r, Y - r, X + r, Y + r);
        // The stamp is made in place, with the tool code cast to the warp mode, so these codes
        // must equal TWarpMode's values.
        FWarpField->StampWarp(X, Y, X, Y, TWarpMode(Tool));
        RenderStep();
        break;
    case wtSlim:
        // Until an arrow head is set, the slim tool stamps nothing.
        if (!FArrowDefined)
            return;
        ExtendStrokeRect(X - r, Y - r, X + r, Y + r);
        // The pull is 70 percent of the vector from head to tail. Example: tail (100,100) and head
        // (130,100) give (-21, 0).
        FWarpField->StampIron(X, Y, 0.7 * (FArrowTail.X - FArrowHead.X), 0.7 * (FArrowTail.Y - FArrowHead.Y));
        RenderStep();
        break;
    case wtMouthSelect:
    case wtMouthErase:
        MouthStampTo(Tool, {X, Y});
        break;
    case wtArrow:
        // The first arrow click sets the tail and waits. The second sets the head, completes the
        // arrow and lets ToolFromButtons return to the checked button's tool.
        if (FArrowPending) {
            FArrowHead = {X, Y};
            FArrowPending = false;
            FArrowDefined = true;
            ToolFromButtons();
            UpdateStatus();
        } else {
            FArrowTail = {X, Y};
            FArrowPending = true;
            FArrowDefined = false;
        }
        UpdateArrow();
        break;
    default:
        break;
    }
}

void TFrmImageWarp::RenderStep()
{
    // Only the stroke rectangle is rendered, from the untouched original through the whole field
    // at scale 1.
    FWorking->RenderWarp(*FWarpField, *FOriginal, FStrokeRect, 0, 0, 1.0, ipBilinear);
    ClearRect(FStrokeRect);
    Redraw(true);
}

void TFrmImageWarp::MouthStampTo(int32_t Tool, TPoint P)
{
    // m is the mask's brush radius; opacity 255 adds to the mask and opacity 0 removes from it.
    const int32_t m = FMouthMask->FBrushSize;
    FMouthMask->SetOpacity(Tool == wtMouthSelect ? 255 : 0);
    const auto stamp = [&](int32_t X, int32_t Y) {
        // The hard disc reaches its radius on both sides.
        ExtendStrokeRect(X - m, Y - m, X + m + 1, Y + m + 1);
        FMouthMask->Stamp(X, Y);
    };
    // The moves of a fast drag lie far apart: the stamps between them keep the stroke whole, at the
    // select tool's spacing for both tools.
    TPoint last = FMouthPoint;
    if (last.X != TToolHost::UnsetCoordinate)
        last = StampAlongSegment(FMouthPoint, P, 0.1 * m, FMouthPoint, stamp);
    // P is stamped unless the segment's stamps already ended on it.
    if (last.X != P.X || last.Y != P.Y)
        stamp(P.X, P.Y);
    FMouthPoint = P;
    ClearRect(FStrokeRect);
    Redraw(true);
}

void TFrmImageWarp::UpdateArrow()
{
    if (!RzLine1)
        return;
    const int32_t tool = Tool();
    const auto canvas = [this](TPoint P) {
        const double z = View().Zoom() / 100.0;
        // This converts an image point to Image1's coordinates and then to PnImage's by adding
        // Image1's position, since the arrow widget lives in PnImage.
        return QPoint(Trunc(P.X * z + View().Origin().X), Trunc(P.Y * z + View().Origin().Y)) + Image1->pos();
    };
    if (tool == wtArrow && FArrowPending) {
        // While the head is pending, the grey arrow runs from the tail to the mouse.
        RzLine1->SetLine(canvas(FArrowTail), Tools().MousePos() + Image1->pos(), PendingArrowColour);
    } else if ((tool == wtArrow || tool == wtSlim) && FArrowDefined) {
        RzLine1->SetLine(canvas(FArrowTail), canvas(FArrowHead), DefinedArrowColour);
    } else {
        RzLine1->hide();
        return;
    }
    RzLine1->show();
    RzLine1->raise();
}

// ---- Mouse -------------------------------------------------------------------------------------------

void TFrmImageWarp::Image1MouseDown(Qt::MouseButton Button, QPoint Position)
{
    // Without an arrow the slimming tool has nothing to do; the status line says what it needs.
    if (Button == Qt::LeftButton && Tool() == wtSlim && !FArrowDefined && View().HasImage()) {
        UpdateStatus();
        return;
    }
    if (Button == Qt::LeftButton && !Tools().StrokeActive())
        FMouthPoint = {TToolHost::UnsetCoordinate, TToolHost::UnsetCoordinate};
    TEditorWindow::Image1MouseDown(Button, Position);
    if (Button != Qt::LeftButton || !Tools().StrokeActive())
        return;
    // The timer starts for push, shrink, grow and slim, so holding the mouse still keeps the tool
    // working.
    switch (Tool()) {
    case wtPush:
        FForceStamp = false;
        tmrRepeatcommand->start();
        break;
    case wtShrink:
    case wtGrow:
        tmrRepeatcommand->start();
        break;
    case wtSlim:
        UpdateArrow();
        tmrRepeatcommand->start();
        break;
    default:
        break;
    }
}

void TFrmImageWarp::Image1MouseMove(Qt::MouseButtons Buttons, QPoint Position)
{
    if (Tool() == wtPush && (Buttons & Qt::LeftButton) && Tools().StrokeActive() && !View().Dragging()) {
        // A push drag skips the base handler's stroke spacing; PushMove places its own stamps.
        PushMove(Position);
        return;
    }
    TEditorWindow::Image1MouseMove(Buttons, Position);
    UpdateArrow();
}

void TFrmImageWarp::PushMove(QPoint Position)
{
    TToolHost& tools = Tools();
    tools.TrackMouse(Position);
    const TPoint p = View().ImagePoint(Position);
    const TPoint last = tools.LastPoint();
    const double dx = double(int64_t(p.X) - last.X), dy = double(int64_t(p.Y) - last.Y);
    const int32_t r = StampRadius();
    // Example: radius 50 gives 25-pixel spacing, so moves within 25 pixels of the last stamp point
    // are skipped unless the timer has set FForceStamp.
    const double spacing = 0.5 * r;
    if (dx * dx + dy * dy <= spacing * spacing && !FForceStamp)
        return;
    FForceStamp = false;
    // The first move of a stroke has no previous point and stamps no push; ApplyToolAt still
    // applies the tool at p.
    if (last.X != TToolHost::UnsetCoordinate) {
        // The push follows the drag from the previous stamp point.
        ExtendStrokeRect(p.X - r, p.Y - r, p.X + r, p.Y + r);
        FWarpField->StampWarp(last.X, last.Y, p.X, p.Y, wmMove);
    }
    tools.ApplyToolAt(wtPush, p.X, p.Y);
}

void TFrmImageWarp::Image1MouseUp(Qt::MouseButton Button, QPoint Position)
{
    if (Button == Qt::LeftButton) {
        // Releasing the button ends the repeats, and the slim tool's arrow is hidden until
        // UpdateArrow shows it again.
        tmrRepeatcommand->stop();
        if (Tool() == wtSlim)
            RzLine1->hide();
    }
    TEditorWindow::Image1MouseUp(Button, Position);
}

void TFrmImageWarp::tmrRepeatcommandTimer()
{
    // The timer stops itself once the stroke has ended.
    if (!Tools().StrokeActive()) {
        tmrRepeatcommand->stop();
        return;
    }
    switch (Tool()) {
    case wtPush:
        // Push does not stamp on a tick; it only forces the next move to stamp, however short that
        // move is.
        FForceStamp = true;
        break;
    case wtShrink:
    case wtGrow:
    case wtSlim: {
        // Shrink, grow and slim stamp again where the mouse rests, for as long as the stroke
        // lasts.
        const TPoint p = View().ImagePoint(Tools().MousePos());
        Tools().ApplyToolAt(Tool(), p.X, p.Y);
        break;
    }
    default:
        break;
    }
}

// ---- Buttons -----------------------------------------------------------------------------------------

void TFrmImageWarp::Button1Click()
{
    if (!FWorking || !FWarpField || !FMouthMask)
        return;
    // The close warp is built from the mask before the mask's bounds are read and the mask is
    // cleared.
    const TRect changed = FWarpField->BuildMouthCloseWarp(*FMouthMask);
    TRect bounds;
    FMouthMask->GetBounds(bounds);
    // An empty mask returns here, before anything is rendered.
    if (bounds.IsEmpty())
        return;
    const QSize size = PortraitSize();
    // The render area extends 10 percent of the mouth's width to each side and a full width up and
    // down, clipped to the copy. Example: a mouth 60 pixels wide at left 100 and top 200 gives e =
    // 6, so the area starts at x 94 and y 140.
    const int32_t w = bounds.Width(), e = Round(0.1 * w);
    TRect area{std::max(bounds.Left - e, 0), std::max(bounds.Top - w, 0),
               std::min(bounds.Right + e, size.width()), std::min(bounds.Bottom + w, size.height())};
    // A wide-open mouth's pull tapers off farther away than the mouth's width.
    if (!changed.IsEmpty())
        area = UnionRect(area, changed);
    // Once cleared, the mask must be painted again before another close.
    FMouthMask->Clear();
    ExtendStrokeRect(area.Left, area.Top, area.Right, area.Bottom);
    // The whole area is rendered from the original through the field, as RenderStep does for a
    // stroke.
    FWorking->RenderWarp(*FWarpField, *FOriginal, area, 0, 0, 1.0, ipBilinear);
    ClearRect(FStrokeRect);
    Redraw(true);
}

void TFrmImageWarp::BtnResetClick()
{
    if (!FWorking || !FWarpField)
        return;
    // The field and the copy return to the original. With FHasTouchedRect false, OK changes
    // nothing until a new stroke is made.
    FWarpField->Reset();
    FWorking->CopyFrom(*FOriginal);
    FHasTouchedRect = false;
    FTouchedRect = {0, 0, 0, 0};
    Redraw(false);
}
