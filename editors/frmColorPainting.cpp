// The colour painting editor: its tools as rows of the frame, the label plane and its tinted view, the
// colour stamps over the stroke's start, the one-level undo, Reset, and Paint with its preview.
#include "editors/frmColorPainting.h"

#include "editors/frame/Art.h"
#include "editors/frame/ViewSampling.h"
#include "editors/frmAdjustPaintColor.h"
#include "image/BrushSettings.h"
#include "image/SettingsWriter.h"
#include "image/kivSelect.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

namespace ColorizeCaptions
{
constexpr TCaptionPair Window = {"ระบายสีภาพบุคคล", "Portrait Colorize"};
constexpr TCaptionPair FaceSelect = {"เลือกบริเวณใบหน้า", "Face Select Tool"};
constexpr TCaptionPair EyesSelect = {"เลือกบริเวณดวงตา", "Eyes Select Tool"};
constexpr TCaptionPair LipSelect = {"เลือกบริเวณริมฝีปาก", "Lip Select Tool"};
constexpr TCaptionPair HairSelect = {"เลือกบริเวณเส้นผม", "Hair Select Tool"};
constexpr TCaptionPair ClothingSelect = {"เลือกบริเวณเสื้อผ้า", "Clothing Select Tool"};
constexpr TCaptionPair EraseSelect = {"ลบบริเวณที่เลือก", "Erase Selection Tool"};
constexpr TCaptionPair ColorBrush = {"แปรงสี", "Color Brush Tool"};
constexpr TCaptionPair FaceBrush = {"แปรงสีผิวหน้า", "Face Color Brush Tool"};
constexpr TCaptionPair EyesBrush = {"แปรงสีดวงตา", "Eyes Color Brush Tool"};
constexpr TCaptionPair LipBrush = {"แปรงสีริมฝีปาก", "Lip Color Brush Tool"};
constexpr TCaptionPair HairBrush = {"แปรงสีผม", "Hair Color Brush Tool"};
constexpr TCaptionPair ClothingBrush = {"แปรงสีเสื้อผ้า", "Clothing Color Brush Tool"};
constexpr TCaptionPair BackgroundBrush = {"แปรงสีพื้นหลัง", "Background Color Brush Tool"};
constexpr TCaptionPair Hand = {"มือจับ", "Hand Tool"};
constexpr TCaptionPair Zoom = {"ย่อขยาย", "Zoom Tool"};
constexpr TCaptionPair Eyedropper = {"ดูดสี", "Eyedropper"};
constexpr TCaptionPair Multiply = {"คูณสี", "Multiply Color"};
constexpr TCaptionPair Paint = {"ระบายสี", "Paint"};
constexpr TCaptionPair AdjustColor = {"ปรับสี", "Adjust Color"};
constexpr TCaptionPair BrushOptions = {"ตัวเลือกแปรง", "Brush Options"};
constexpr TCaptionPair BrushSize = {"ขนาดแปรง", "Brush Size"};
constexpr TCaptionPair Opacity = {"ความทึบ", "Opacity"};
constexpr TCaptionPair Undo = {"เลิกทำ", "Undo"};
constexpr TCaptionPair Reset = {"เริ่มใหม่", "Reset"};
constexpr TCaptionPair Swatch = {"สีของแปรง", "Brush Color"};
constexpr TCaptionPair PickColorHint = {"Alt-คลิก หรือ Ctrl-คลิก ที่ภาพเพื่อดูดสี",
                                        "Alt-click or Ctrl-click on the picture picks the colour"};

const TNamedCaption WindowCaptions[] = {
    {"", Window},
    {"grpBrush", BrushOptions},
    {"lblBrushSize", BrushSize},
    {"lblOpacity", Opacity},
    {"btnUndo", Undo},
    {"ActUndo", Undo},
    {"chkMultiplyColor", Multiply},
    {"BtnReset", Reset},
    {"Shape1", Swatch, TCaptionTarget::Hint},
};
} // namespace ColorizeCaptions

// Hand, zoom in and zoom out are the view tools, shared by ToolRows and ToolConfig.
constexpr TViewToolCodes PaintViewTools{ptHand, ptZoomIn, ptZoomOut};

// The tint of each region in the mask view, as R, G, B.
struct TRegionTint {
    Byte Label;
    Byte R, G, B;
};
// RegionQColor gives plain grey to any label not listed here.
constexpr TRegionTint RegionTints[] = {
    {rlFace, 255, 100, 20}, {rlEyes, 220, 220, 250}, {rlMouth, 255, 0, 0},
    {rlHair, 120, 50, 10},  {rlShirt, 64, 255, 255},
};

// A labelled pixel is drawn as its summed channels plus the region's tint, a quarter of it; an
// unlabelled one as a grey.
TLabelTint MaskViewTint(const TChannel& Labels)
{
    TLabelTint tint;
    tint.Labels = &Labels;
    TTintRule grey;
    // All three channels get the same rule, so an unlabelled pixel shows as a grey.
    grey.Blue = grey.Green = grey.Red = TTintChannel{1, 2, 1, 0, 4};
    tint.SetRule(rlBackground, grey);
    // Each listed region's rule carries that region's tint value for its channel.
    for (const TRegionTint& region : RegionTints) {
        TTintRule rule;
        rule.Blue = TTintChannel{1, 1, 1, region.B, 4};
        rule.Green = TTintChannel{1, 1, 1, region.G, 4};
        rule.Red = TTintChannel{1, 1, 1, region.R, 4};
        tint.SetRule(region.Label, rule);
    }
    return tint;
}

QColor RegionQColor(Byte Label)
{
    for (const TRegionTint& region : RegionTints)
        if (region.Label == Label)
            return QColor(region.R, region.G, region.B);
    return QColor(Qt::gray);
}

// A tool glyph of the frame with a dot of the region's colour in its corner.
QIcon MarkedIcon(const char* Base, const QColor& Mark)
{
    const QIcon base = ToolIcon(Base);
    QIcon icon;
    // Both sizes and both modes are painted, so the dot shows at either scale and dims with the
    // button.
    for (int size : {24, 48})
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
            QPixmap pixmap = base.pixmap(QSize(size, size), mode);
            // A glyph missing for this size or mode still gets a transparent canvas, so the dot
            // alone marks the button.
            if (pixmap.isNull()) {
                pixmap = QPixmap(size, size);
                pixmap.fill(Qt::transparent);
            }
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.setOpacity(mode == QIcon::Disabled ? 0.3 : 1.0);
            p.setPen(QPen(QColor(40, 40, 48), size / 24.0));
            p.setBrush(Mark);
            // At size 24 the dot has radius 4.8 and is centred at 18.2, so it ends one pixel in
            // from the right and bottom edges.
            const double r = size * 0.2;
            p.drawEllipse(QPointF(size - r - 1, size - r - 1), r, r);
            p.end();
            icon.addPixmap(pixmap, mode);
        }
    return icon;
}

// The label a colour brush's button is marked with.
Byte ColorToolRegion(int32_t Tool)
{
    // The colour brush and the background brush fall through to the background label, so any dot
    // drawn for them is grey.
    switch (Tool) {
    case ptFaceBrush:
        return rlFace;
    case ptEyesBrush:
        return rlEyes;
    case ptLipBrush:
        return rlMouth;
    case ptHairBrush:
        return rlHair;
    case ptClothingBrush:
        return rlShirt;
    default:
        return rlBackground;
    }
}

// Destination plane := Source sampled for the preview: the block's first pixel, or the mean of its
// four corners (from 50 %) or eight edge points (below 50 %). Column and row D of the preview lie D
// canvas pixels from the picture's origin plus the given offsets.
void SamplePlane(const TChannel& Source, TChannel& Target, int32_t Zoom, int32_t OffsetX, int32_t OffsetY,
                 bool FirstOnly)
{
    // FirstOnly takes the nearest pixel alone, whatever the zoom.
    const int32_t points = FirstOnly ? 1 : ViewSamplePoints(Zoom, true);
    // The sum becomes a mean by a shift: 3 for 8 points, 2 for 4 points, none for 1 point.
    const int32_t shift = points == 8 ? 3 : (points == 4 ? 2 : 0);
    const int32_t last = Source.FWidth - 1, bottom = Source.FHeight - 1;
    std::array<std::vector<int32_t>, 3> columns;
    for (auto& column : columns)
        column.resize(size_t(Target.FWidth));
    // Each preview column's three picture columns are found once, clamped into the picture, and
    // reused on every row.
    for (int32_t i = 0; i < Target.FWidth; ++i) {
        const auto span = ViewSpan(int64_t(i) + OffsetX, Zoom);
        for (size_t s = 0; s < 3; ++s)
            columns[s][size_t(i)] = std::clamp(span[s], 0, last);
    }
    // Corners first, then the edge midpoints: (column set, row set) of each sample.
    constexpr std::array<std::array<size_t, 2>, 8> samples = {
        {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {2, 0}, {1, 2}, {2, 1}}};
    // Each preview row looks up its three picture rows once. At Zoom 50 with no offsets, column
    // and row 0 span picture positions 0 to 1, so four points average the 2 x 2 block. At Zoom 25
    // eight points come from the 4 x 4 block's corners and its edge points at position 1.
    for (int32_t y = 0; y < Target.FHeight; ++y) {
        auto span = ViewSpan(int64_t(y) + OffsetY, Zoom);
        std::array<const Byte*, 3> rows;
        for (size_t s = 0; s < 3; ++s)
            rows[s] = Source.Row(std::clamp(span[s], 0, bottom));
        Byte* out = Target.Row(y);
        for (int32_t i = 0; i < Target.FWidth; ++i) {
            int32_t sum = 0;
            for (int32_t p = 0; p < points; ++p) {
                const auto& sample = samples[size_t(p)];
                sum += rows[sample[1]][columns[sample[0]][size_t(i)]];
            }
            out[i] = Byte(sum >> shift);
        }
    }
}

} // namespace

TfrmColorPainting::TfrmColorPainting(QWidget* Parent) : TEditorWindow(Parent)
{
    setObjectName("FrmColorPainting");
    // Each tool slot's brush size, opacity and hardness start from the default colourise settings.
    FPresets = DefaultColorizeSettings();
    FSwatch = PaintRegionColors[prSkin].Color;
    // Region colours are computed from the current offsets, so the brushes have colours before any
    // picture is opened.
    FRegionColors = ::ComputeRegionColors(FRegionHueSat);
    FOwnsProgress = true;
    FormCreate();
    // Ctrl as well as Alt gives the eyedropper: many desktops take an Alt-click to move the window.
    Tools().RefineTool = [this](int32_t Tool) {
        const bool zoom = Tool == ptZoomIn || Tool == ptZoomOut;
        // Zoom keeps Ctrl to itself; every other tool becomes the eyedropper while Ctrl is down.
        return Tools().CtrlDown() && !zoom ? int32_t(ptEyedropper) : Tool;
    };
    CreateEditorOptions();
    SetButtonIcons();
    trbOpacity->setMinimum(1);
    // The colour brushes take their hardness from the brush popup; the panel shows size and opacity.
    trbHardness->parentWidget()->hide();
    // The size and opacity rows go to the tools' brush controls; no hardness row is given.
    Tools().SetBrushControlWidgets({trbBrushSize->parentWidget()}, {trbOpacity->parentWidget()}, {});
    trbBrushSize->setValue(FPresets.ToolSize[ptFaceSelect]);
    trbOpacity->setValue(255);
    ApplyLanguage();
}

TfrmColorPainting::~TfrmColorPainting()
{
    // Frees the preview and the mask, and hands the layer's planes back if a session is still
    // open.
    FreeWorkObjects();
}

// ---- Tools ---------------------------------------------------------------------------------------------

TToolRow TfrmColorPainting::RegionRow(int32_t Code, const char* Button, const char* Action, TCaptionPair Hint)
{
    // The tool code is also the index of its preset slot.
    const size_t slot = size_t(Code);
    TToolRow row = ToolRow(
        Code, Button, Action, Hint,
        TToolBrush{1, 3, FPresets.ToolSize[slot], FPresets.ToolOpacity[slot], FPresets.ToolHardness[slot]});
    // Stamp spacing along a stroke depends on the tool and on the radius, rounded down.
    row.SpacingFor = [Code](double Radius) { return StampSpacing(Code, int32_t(Radius)); };
    // The opacity is the window's rule (see ToolChosen).
    row.BrushControls = bcSize;
    // Each stamp writes the tool's label into the region mask.
    row.Apply = [this, Code](TPoint P) { RegionStamp(Code, P); };
    return row;
}

TToolRow TfrmColorPainting::ColorRow(int32_t Code, const char* Button, const char* Action, TCaptionPair Hint)
{
    // Starts from the region row, then replaces the press, stamp and release handlers.
    TToolRow row = RegionRow(Code, Button, Action, Hint);
    row.CircleFactor = 0.6;
    row.PopupLayout = Code == ptColorBrush ? 1 : 4;
    // The Multiply checkbox belongs to the colour tools' option group.
    row.Groups = {"chkMultiplyColor"};
    // Every stamp of a stroke blends over the layer as the stroke found it.
    row.Press = [this](TPoint, Qt::KeyboardModifiers) {
        // The press snapshot serves both as the undo step and as the base that ColorStamp reads.
        UndoSnapshot();
        return true;
    };
    row.Apply = [this, Code](TPoint P) { ColorStamp(Code, P); };
    // Release clears the stroke mask over the area the stroke touched.
    row.Release = [this](TUndoStep*) { ColorStrokeEnd(); };
    return row;
}

std::vector<TToolRow> TfrmColorPainting::ToolRows()
{
    using namespace ColorizeCaptions;
    std::vector<TToolRow> rows = {
        RegionRow(ptFaceSelect, "btnFSelect", "actFselect", FaceSelect),
        RegionRow(ptEyesSelect, "btnESelect", "ActESelect", EyesSelect),
        RegionRow(ptLipSelect, "btnMSelect", "ActMselect", LipSelect),
        RegionRow(ptHairSelect, "btnHSelect", "ActHSelect", HairSelect),
        RegionRow(ptClothingSelect, "btnShSelect", "actShSelect", ClothingSelect),
        RegionRow(ptEraseSelect, "BtnMDeselect", "ActMDeselect", EraseSelect),
        ColorRow(ptColorBrush, "btnColorBrush", "ActColorBrush", ColorBrush),
        ColorRow(ptFaceBrush, "btnFace", "actFace", FaceBrush),
        ColorRow(ptEyesBrush, "btnEyes", "actEyes", EyesBrush),
        ColorRow(ptLipBrush, "btnLip", "ActLip", LipBrush),
        ColorRow(ptHairBrush, "btnHair", "ActHair", HairBrush),
        ColorRow(ptClothingBrush, "btnShirt", "actShirt", ClothingBrush),
        ColorRow(ptBackgroundBrush, "btnBg", "actBackground", BackgroundBrush),
    };
    for (const TToolRow& row : ViewToolRows(PaintViewTools, Hand, Zoom))
        rows.push_back(row);
    // The eyedropper is a one-shot row with no button. It is reached through Alt or Ctrl, as
    // ToolConfig and RefineTool set up.
    TToolRow eyedropper;
    eyedropper.Code = ptEyedropper;
    eyedropper.Hint = ColorizeCaptions::Eyedropper;
    eyedropper.Cursor = 5;
    eyedropper.OneShot = true;
    eyedropper.Apply = [this](TPoint P) { Eyedropper(P); };
    rows.push_back(eyedropper);
    return rows;
}

TToolHostConfig TfrmColorPainting::ToolConfig() const
{
    TToolHostConfig config = ViewToolConfig(PaintViewTools);
    // Alt gives the eyedropper with every tool but zoom, whose Alt is zoom out.
    config.AltTool = ptEyedropper;
    return config;
}

TZoomViewConfig TfrmColorPainting::ViewConfig() const
{
    TZoomViewConfig config;
    // No scroll margin, opening at actual size, and grey 127 outside the picture.
    config.ScrollMargin = 0;
    config.Fit = TFitRule::ActualSize;
    config.StepRule = TBeyondTable::EntryBeforeLast;
    config.OutsideGrey = 127;
    return config;
}

void TfrmColorPainting::ToolChosen(int32_t Tool)
{
    Tools().LoadBrushSettings();
    const bool colour = IsColorTool(Tool);
    ShowOpacityRow();
    // The swatch is disabled for every colour tool except the colour brush; other tools leave it
    // enabled.
    Shape1->setEnabled(!colour || Tool == ptColorBrush);
    // Region tools turn the tinted label view on, and colour tools and the eyedropper turn it off.
    // The view tools leave it as it was.
    if (IsRegionTool(Tool))
        SetMaskView(true);
    else if (colour || Tool == ptEyedropper)
        SetMaskView(false);
    ApplyBrushSettings();
}

void TfrmColorPainting::ApplyBrushSettings()
{
    // Does nothing until SetSources has given a layer and CreateWorkObjects has made the mask.
    if (!FWorking || !FRegionMask)
        return;
    const int32_t tool = Tools().Tool();
    // The tool, the region colours, the swatch, the opacity slider and Multiply together decide
    // the brush colour and opacity.
    const TPaintBrushColor brush =
        PaintBrushColor(tool, FRegionColors, FSwatch, trbOpacity->value(), chkMultiplyColor->isChecked());
    // The edit holds a diameter, clamped to 1..1000 and then halved: 25 gives radius 12, and 1
    // gives 0.
    const int32_t radius = std::clamp(edtBrushSize->IntValue(), 1, 1000) / 2;
    TBrushSettings settings;
    settings.Size = radius;
    int32_t size = 0, opacity = 0, hardness = 0;
    // Only the hardness of the tool's slot is used; size and opacity come from the edit and from
    // the brush colour.
    Tools().BrushSlot(tool, size, opacity, hardness);
    settings.Hardness = EffectiveBrushHardness(hardness);
    settings.Opacity = brush.Opacity;
    settings.Color = brush.Color;
    settings.ApplyTo(*FWorking);
    // The label mask stamps fully hard at the same radius, so labels cover the brush's whole
    // footprint.
    FRegionMask->SetHardness(255);
    FRegionMask->SetBrushSize(radius);
}

void TfrmColorPainting::RegionStamp(int32_t Tool, TPoint P)
{
    const int32_t m = FRegionMask->FBrushSize;
    // A stamp of radius m touches a (2m+1)-pixel square around P, and the dirty rectangle grows by
    // that square.
    ExtendDirtyRect(P.X - m, P.Y - m, P.X + m + 1, P.Y + m + 1);
    // The tool's label value goes in as the mask's stamp opacity.
    FRegionMask->SetOpacity(RegionToolLabel(Tool));
    FRegionMask->Stamp(P.X, P.Y);
    // A label stamp shows its tint even when Original was held last.
    FMaskView = true;
}

void TfrmColorPainting::ColorStamp(int32_t Tool, TPoint P)
{
    // The base is the snapshot taken at Press; without one, nothing is stamped.
    const TKIVLayer* base = FUndoState.Layer();
    if (!base)
        return;
    const int32_t r = FWorking->FBrushSize;
    const TRect area{P.X - r, P.Y - r, P.X + r + 1, P.Y + r + 1};
    ExtendDirtyRect(area.Left, area.Top, area.Right, area.Bottom);
    // The stroke's touched area grows with each stamp, for ColorStrokeEnd to clear.
    FStrokeMaskRect = FStrokeMaskRect.IsEmpty() ? area : UnionRect(FStrokeMaskRect, area);
    // Multiply wins over the tool. Otherwise the face brush stamps skin tone with the skin
    // offsets, and the other brushes use StampColorKeepLuma.
    if (chkMultiplyColor->isChecked())
        FWorking->StampMultiplyColor(*base, P.X, P.Y);
    else if (Tool == ptFaceBrush)
        FWorking->StampSkinTone(*base, P.X, P.Y, 0, RegionHue(FRegionHueSat, pgSkin),
                                RegionSat(FRegionHueSat, pgSkin));
    else
        FWorking->StampColorKeepLuma(*base, P.X, P.Y);
    FChanged = true;
}

void TfrmColorPainting::ColorStrokeEnd()
{
    // Only the touched area is cleared; the rectangle is empty when no stamp landed.
    if (!FStrokeMaskRect.IsEmpty())
        FWorking->ClearStrokeMaskRect(FStrokeMaskRect);
    // Reset so the next stroke starts a fresh area.
    FStrokeMaskRect = {};
}

void TfrmColorPainting::Eyedropper(TPoint P)
{
    // Points off the picture are ignored.
    if (P.X < 0 || P.Y < 0 || P.X >= FWorking->FWidth || P.Y >= FWorking->FHeight)
        return;
    SetSwatch(FWorking->GetColorAt(P.X, P.Y, 1));
    // The new swatch reaches the brush at once.
    ApplyBrushSettings();
}

void TfrmColorPainting::SetSwatch(TColor Color)
{
    FSwatch = Color;
    // The button shows the colour through its style sheet, with a dark border.
    Shape1->setStyleSheet(
        QString("QToolButton { background-color: rgb(%1, %2, %3); border: 1px solid #303038; }")
            .arg(GetRValue(Color))
            .arg(GetGValue(Color))
            .arg(GetBValue(Color)));
}

void TfrmColorPainting::Shape1MouseDown()
{
    const QColor current(GetRValue(FSwatch), GetGValue(FSwatch), GetBValue(FSwatch));
    const QColor chosen = AskColor(this, current, Caption(ColorizeCaptions::Swatch));
    // An invalid colour leaves the swatch and the brush unchanged.
    if (!chosen.isValid())
        return;
    SetSwatch(RGBColor(Byte(chosen.red()), Byte(chosen.green()), Byte(chosen.blue())));
    ApplyBrushSettings();
}

void TfrmColorPainting::chkMultiplyColorClick()
{
    // Multiply changes both whether opacity applies and the brush colour.
    ShowOpacityRow();
    ApplyBrushSettings();
}

void TfrmColorPainting::ShowOpacityRow()
{
    const int32_t tool = Tools().Tool();
    // Opacity applies to the colour brush always, and to any other colour tool only while Multiply
    // is on.
    trbOpacity->parentWidget()->setEnabled(tool == ptColorBrush ||
                                           (IsColorTool(tool) && chkMultiplyColor->isChecked()));
}

// ---- Building --------------------------------------------------------------------------------------------

void TfrmColorPainting::CreateEditorOptions()
{
    auto* layout = qobject_cast<QVBoxLayout*>(pnEditorOptions->layout());
    chkMultiplyColor = Named(new QCheckBox(pnEditorOptions), "chkMultiplyColor");
    chkMultiplyColor->hide();
    layout->addWidget(chkMultiplyColor);
    BtnReset = Named(new QPushButton(pnEditorOptions), "BtnReset");
    layout->addWidget(BtnReset);
    Button1 = Named(new QPushButton(pnEditorOptions), "Button1");
    Button1->setMinimumHeight(36);
    layout->addWidget(Button1);
    // Neither button may become the default, so Enter does not press Reset or Paint.
    for (QPushButton* button : {BtnReset, Button1})
        button->setAutoDefault(false);
    // Without the frame's undo list, this group takes the panel's spare height, below its buttons.
    layout->addStretch(1);
    if (auto* column = qobject_cast<QVBoxLayout*>(pnBrushOptions->layout()))
        column->setStretchFactor(pnEditorOptions, 1);

    Shape1 = Named(new QToolButton(Pntoolbar), "Shape1");
    Shape1->setFixedSize(32, 32);
    if (auto* column = qobject_cast<QVBoxLayout*>(Pntoolbar->layout()))
        column->insertWidget(column->count() - 1, Shape1, 0, Qt::AlignHCenter);
    SetSwatch(FSwatch);

    ActUndo = new TAction(this);
    ActUndo->setObjectName("ActUndo");
    ActUndo->setShortcut(QKeySequence("Ctrl+Z"));
    ActUndo->setShortcutContext(Qt::WindowShortcut);
    addAction(ActUndo);
    actDeselect = new TAction(this);
    actDeselect->setObjectName("actDeselect");
    actDeselect->setShortcut(QKeySequence("Ctrl+D"));
    actDeselect->setShortcutContext(Qt::WindowShortcut);
    addAction(actDeselect);

    TmrPreview = Named(new QTimer(this), "TmrPaintPreview");
    // Every 10 ms while it runs, the timer polls the adjust dialog for changes.
    TmrPreview->setInterval(10);

    // The frame's Undo button and Original button run this editor's own kind of undo and view.
    disconnect(btnUndo, nullptr, this, nullptr);
    // Both wrappers run a handler inside Command under a name. quiet passes true as Command's
    // third argument; busy leaves it out.
    const auto quiet = [this](const char* Name, void (TfrmColorPainting::*Handler)()) {
        return [this, Name, Handler] {
            Command(
                Name, [&] { (this->*Handler)(); }, true);
        };
    };
    const auto busy = [this](const char* Name, void (TfrmColorPainting::*Handler)()) {
        return [this, Name, Handler] { Command(Name, [&] { (this->*Handler)(); }); };
    };
    // The Undo button only triggers ActUndo, so the button and Ctrl+Z run the same path.
    connect(btnUndo, &QPushButton::clicked, ActUndo, &QAction::trigger);
    connect(ActUndo, &QAction::triggered, this, busy("Undo", &TfrmColorPainting::ActUndoExecute));
    connect(actDeselect, &QAction::triggered, this,
            busy("Clear Regions", &TfrmColorPainting::actDeselectExecute));
    connect(BtnReset, &QPushButton::clicked, this, busy("Reset", &TfrmColorPainting::BtnResetClick));
    connect(Button1, &QPushButton::clicked, this, quiet("Paint", &TfrmColorPainting::Button1Click));
    connect(chkMultiplyColor, &QCheckBox::clicked, this,
            quiet("Multiply Color", &TfrmColorPainting::chkMultiplyColorClick));
    connect(Shape1, &QToolButton::clicked, this, quiet("Brush Color", &TfrmColorPainting::Shape1MouseDown));
    connect(TmrPreview, &QTimer::timeout, this, quiet("Preview", &TfrmColorPainting::TmrPreviewTimer));

    // One adjust dialog lives with the editor, so its checked region carries over between Paint
    // runs.
    frmAdjustPaintColors = new TfrmAdjustPaintColors(this);
}

void TfrmColorPainting::SetButtonIcons()
{
    for (const TToolRow& row : Tools().Rows()) {
        QToolButton* button = Tools().Button(row.Code);
        if (!button)
            continue;
        // Region tools other than erase get the selection glyph with their label's dot, and erase
        // gets its own glyph. Colour tools other than the colour brush get the brush glyph with
        // their region's dot. The rest keep the frame's icons.
        if (IsRegionTool(row.Code) && row.Code != ptEraseSelect)
            button->setIcon(MarkedIcon("btnSelect", RegionQColor(RegionToolLabel(row.Code))));
        else if (row.Code == ptEraseSelect)
            button->setIcon(ToolIcon("btnESelect"));
        else if (IsColorTool(row.Code) && row.Code != ptColorBrush)
            button->setIcon(MarkedIcon("btnColorBrush", RegionQColor(ColorToolRegion(row.Code))));
    }
}

void TfrmColorPainting::ApplyLanguage()
{
    TEditorWindow::ApplyLanguage();
    ApplyNamedCaptions(*this, ColorizeCaptions::WindowCaptions);
    // The eyedropper has no button of its own: the colour brush and the swatch tell how to reach it.
    const QString pick = QString::fromUtf8(Caption(ColorizeCaptions::PickColorHint));
    // The pick hint is appended to the colour brush's and the swatch's tooltips.
    if (QToolButton* brush = Tools().Button(ptColorBrush))
        brush->setToolTip(
            QString("%1 (%2)").arg(QString::fromUtf8(Caption(ColorizeCaptions::ColorBrush)), pick));
    if (Shape1)
        Shape1->setToolTip(
            QString("%1 (%2)").arg(QString::fromUtf8(Caption(ColorizeCaptions::Swatch)), pick));
    // The Paint button's caption also depends on state, so it is set through ShowPaintCaption.
    if (Button1)
        ShowPaintCaption();
}

void TfrmColorPainting::ShowPaintCaption()
{
    // After a Paint, and with the tint view off, the button offers Adjust Color instead of Paint.
    Button1->setText(
        Caption(FPainted && !FMaskView ? ColorizeCaptions::AdjustColor : ColorizeCaptions::Paint));
}

// ---- Session -------------------------------------------------------------------------------------------

void TfrmColorPainting::SetSources(const TEditorHandOver& HandOver)
{
    // The editor only points at the hand-over's layers; FreeWorkObjects drops the pointers.
    FOriginal = &HandOver.Original;
    FWorking = &HandOver.Working;
    FSelection = &HandOver.Selection;
}

TEditorOutcome TfrmColorPainting::ShowModal()
{
    const int result = RunModalDialog(*this);
    // The document's layer gets its own plane stores back before anyone else looks at it.
    if (FWorking)
        FUndoState.Finish(*FWorking);
    return result == QDialog::Accepted ? TEditorOutcome::Ok : TEditorOutcome::Cancel;
}

QSize TfrmColorPainting::PortraitSize() const
{
    return FWorking && FRegionMask ? QSize(FWorking->FWidth, FWorking->FHeight) : QSize();
}

void TfrmColorPainting::CreateWorkObjects()
{
    // Both layers are required; opening without them throws.
    if (!FWorking || !FOriginal)
        throw EVistrelError("The colour painting editor was opened without a picture");
    IProgressBar* progress = ProgressTarget;
    // Three progress parts: the mask, then the presets and the undo start, then the region
    // colours.
    if (progress) {
        progress->SetTotalParts(3);
        progress->SetPartsComplete(0);
    }
    // The label mask has the working layer's size and starts cleared; the tint reads its coverage
    // plane.
    FRegionMask = std::make_unique<TKIVSelect>(FWorking->FWidth, FWorking->FHeight, false);
    FRegionMask->Clear();
    FTint = MaskViewTint(*FRegionMask->FCoverage);
    if (progress)
        progress->SetPartsComplete(1);
    LoadBrushPresets();
    // A new session starts unchanged and unpainted before FUndoState.Start records the layer, the
    // offsets and the painted flag.
    FChanged = FPainted = FUndoChanged = false;
    FUndoState.Start(*FWorking, FRegionHueSat, FPainted);
    if (progress)
        progress->SetPartsComplete(2);
    // View source 1 shows the working layer; RenderView shows the original for 0 and the preview
    // for 2.
    FViewSource = 1;
    FMaskView = false;
    FStrokeMaskRect = {};
    // Colours follow the offsets just loaded from the presets.
    FRegionColors = ::ComputeRegionColors(FRegionHueSat);
    if (progress)
        progress->SetPartsComplete(3);
}

void TfrmColorPainting::Opened()
{
    // There is nothing to show if the work objects were not made.
    if (!FRegionMask)
        return;
    // The main window may have changed the language since this window was made.
    ApplyLanguage();
    // One-level undo: Undo shows and Redo stays hidden, since a second Undo swaps back.
    btnUndo->setVisible(true);
    btnRedo->setVisible(false);
    ComputeRegionColors();
    FPainted = false;
    FMaskView = false;
    ShowPaintCaption();
    // Opening starts on the hand tool, unpainted, untinted and unchanged.
    if (QAction* hand = Tools().Action(ptHand))
        hand->trigger();
    FMaskView = false;
    FChanged = false;
    View().RenderAll();
}

void TfrmColorPainting::FreeWorkObjects()
{
    // The timer stops before the preview it renders is freed.
    if (TmrPreview)
        TmrPreview->stop();
    FreePreview();
    // Presets are saved only when a session made its mask.
    if (FRegionMask)
        SaveBrushPresets();
    // The layer gets its plane stores back before the pointers are dropped.
    if (FWorking)
        FUndoState.Finish(*FWorking);
    FRegionMask.reset();
    // The tint's label pointer would dangle once the mask is gone.
    FTint.Labels = nullptr;
    TEditorWindow::FreeWorkObjects();
    FWorking = nullptr;
    FOriginal = nullptr;
    FSelection = nullptr;
}

// ---- View ----------------------------------------------------------------------------------------------

void TfrmColorPainting::RenderView(QImage& Image, int32_t Zoom, bool, bool Smooth, bool, const TRect& Rect,
                                   TPoint Origin)
{
    TBoxViewParams params;
    params.OutsideGrey = View().Config().OutsideGrey;
    // Source 2 with a preview draws the preview at 100 %, placed where the picture's visible part
    // starts.
    if (FViewSource == 2 && FPreview) {
        // The preview is already at view scale: drawn pixel for pixel where the picture shows.
        params.Zoom = 100;
        params.Origin = FPreviewOrigin;
        params.Smooth = false;
        RenderBoxView(Image, Rect, *FPreview, params);
        return;
    }
    // The original shows for source 0 or while Original is held.
    const TKIVLayer* source = (FViewSource == 0 || !FShowEdited) ? FOriginal : FWorking;
    if (!source) {
        // With no layer, only the outside grey is drawn.
        View().FillOutside(Image, Rect);
        return;
    }
    params.Zoom = Zoom;
    params.Origin = Origin;
    params.Smooth = Smooth;
    // Labels tint the edited picture only, never the original.
    if (FMaskView && FShowEdited && FTint.Labels)
        params.Tint = &FTint;
    RenderBoxView(Image, Rect, *source, params);
}

void TfrmColorPainting::SetMaskView(bool On)
{
    // Redraws only on a real change, and only once a session is open and the window shows; the
    // caption updates either way.
    const bool changed = On != FMaskView;
    FMaskView = On;
    if (changed && FRegionMask && isVisible())
        View().RenderAll();
    ShowPaintCaption();
}

void TfrmColorPainting::btnOrigViewMouseDown()
{
    // While Original is held, the untinted original shows.
    FShowEdited = false;
    View().RenderAll();
}

void TfrmColorPainting::btnOrigViewMouseUp()
{
    FShowEdited = true;
    // The labels come back with the picture when a region tool is in hand.
    FMaskView = IsRegionTool(Tools().Tool());
    ShowPaintCaption();
    View().RenderAll();
}

// ---- Undo, Reset, clearing the labels ----------------------------------------------------------------

void TfrmColorPainting::UndoSnapshot()
{
    // The snapshot records the layer, the offsets and the painted flag. FChanged is kept beside it
    // so Undo can swap it too.
    FUndoState.Snapshot(*FWorking, FRegionHueSat, FPainted);
    FUndoChanged = FChanged;
}

void TfrmColorPainting::ActUndoExecute()
{
    if (!FWorking || !FUndoState.Layer())
        return;
    // Swapping makes a second Undo return to the state the first one left, so one level serves as
    // both undo and redo.
    FUndoState.Swap(*FWorking, FRegionHueSat, FPainted);
    std::swap(FChanged, FUndoChanged);
    ShowPaintCaption();
    View().RenderAll();
}

void TfrmColorPainting::BtnResetClick()
{
    if (!FWorking)
        return;
    // Reset is undoable because the snapshot comes before the layer is copied back from the
    // original.
    UndoSnapshot();
    // Labels and offsets stay as they are; only the picture returns to the original.
    FWorking->CopyFrom(*FOriginal);
    FChanged = false;
    FPainted = false;
    ShowPaintCaption();
    View().RenderAll();
}

void TfrmColorPainting::actDeselectExecute()
{
    if (!FRegionMask)
        return;
    // Clearing the labels takes no snapshot.
    FRegionMask->Clear();
    View().RenderAll();
}

// ---- Region colours and Paint ----------------------------------------------------------------------------

void TfrmColorPainting::ComputeRegionColors()
{
    FRegionColors = ::ComputeRegionColors(FRegionHueSat);
    ApplyBrushSettings();
}

bool TfrmColorPainting::HasLabels() const
{
    // Stops at the first nonzero label; an all-zero plane means nothing was marked.
    const TChannel& labels = *FRegionMask->FCoverage;
    for (int32_t y = 0; y < labels.FHeight; ++y) {
        const Byte* row = labels.Row(y);
        if (std::any_of(row, row + labels.FWidth, [](Byte V) { return V != 0; }))
            return true;
    }
    return false;
}

void TfrmColorPainting::Button1Click()
{
    if (!FWorking || !FRegionMask)
        return;
    // Kept so Cancel can restore the offsets and the undo snapshot can record them as they were
    // before the dialog.
    const TRegionHueSat offsetsBefore = FRegionHueSat;
    const int32_t sourceBefore = FViewSource;
    TfrmAdjustPaintColors& dialog = *frmAdjustPaintColors;
    // Whatever happens in between, the view, the preview and the tool are put back.
    struct TCleanUp {
        TfrmColorPainting& Editor;
        int32_t Source;
        // Runs on every way out of Button1Click, Cancel and exceptions included. The catch keeps a
        // throwing redraw from escaping a destructor during unwinding.
        ~TCleanUp()
        {
            Editor.TmrPreview->stop();
            Editor.FViewSource = Source;
            Editor.FreePreview();
            Editor.FMaskView = false;
            try {
                if (QAction* hand = Editor.Tools().Action(ptHand))
                    hand->trigger();
                Editor.FMaskView = false;
                Editor.ShowPaintCaption();
                Editor.View().RenderAll();
            } catch (...) {
            }
        }
    } cleanUp{*this, sourceBefore};
    {
        TBusyCursor busy;
        const QImage& picture = Image1->Picture();
        // The preview covers the whole visible view, sampled from the original at the current zoom
        // and origin.
        CopyViewToPreview(View().Zoom(), View().Origin(), {0, 0, picture.width(), picture.height()});
        // The tone range is measured on the working layer against the region mask and handed to
        // the preview.
        FWorking->MeasureToneRange(*FRegionMask);
        FPreview->SetToneRange(FWorking->GetToneLow(), FWorking->GetToneHigh());
        // From here on, the view shows the preview.
        FViewSource = 2;
    }
    // The dialog starts from the editor's current offsets for the five regions it can change.
    dialog.SetRegionValues(RegionHue(FRegionHueSat, pgSkin), RegionSat(FRegionHueSat, pgSkin),
                           RegionHue(FRegionHueSat, pgHair), RegionSat(FRegionHueSat, pgHair),
                           RegionHue(FRegionHueSat, pgLips), RegionSat(FRegionHueSat, pgLips),
                           RegionHue(FRegionHueSat, pgClothing), RegionSat(FRegionHueSat, pgClothing),
                           RegionHue(FRegionHueSat, pgBackground), RegionSat(FRegionHueSat, pgBackground));
    // The timer polls the dialog while RunModalDialog runs its event loop.
    TmrPreview->start();
    const int result = RunModalDialog(dialog);
    TmrPreview->stop();
    if (result != QDialog::Accepted) {
        // Cancel leaves the offsets and colours as they were before the dialog.
        FRegionHueSat = offsetsBefore;
        // Colours and brush follow the restored offsets; the cleanup then puts the view back.
        ComputeRegionColors();
        return;
    }
    // The dialog's last values count even when the poll has not taken them yet.
    TakeDialogValues();
    TBusyCursor busy;
    // The closed dialog's place is drawn again now, not once the recolouring is over; the bar then
    // shows its progress.
    repaint();
    // The snapshot holds the offsets from before the dialog, so Undo returns both the picture and
    // the offsets.
    FUndoState.Snapshot(*FWorking, offsetsBefore, FPainted);
    FUndoChanged = FChanged;
    if (HasLabels()) {
        // The regions are recoloured from the snapshot just taken.
        FWorking->RecolorAllRegions(*FUndoState.Layer(), *FRegionMask, FRegionColors);
        FWorking->ClearStrokeMask();
        FChanged = true;
    }
    // Marked painted even with no labels, so the button then offers Adjust Color.
    FPainted = true;
}

void TfrmColorPainting::TakeDialogValues()
{
    const TRegionHueSat& values = frmAdjustPaintColors->FRegionHueSat;
    // Eyes are not taken from the dialog; their offsets stay the editor's own.
    for (const TPaintRegion region : {pgSkin, pgHair, pgLips, pgClothing, pgBackground}) {
        RegionHue(FRegionHueSat, region) = RegionHue(values, region);
        RegionSat(FRegionHueSat, region) = RegionSat(values, region);
    }
    // Offsets are clamped into range before the colours are computed.
    ClampRegionHueSat(FRegionHueSat);
    ComputeRegionColors();
}

void TfrmColorPainting::TmrPreviewTimer()
{
    TfrmAdjustPaintColors& dialog = *frmAdjustPaintColors;
    // Polls only while the dialog is the active modal window, so a window opened over it pauses
    // the preview.
    if (!dialog.isVisible() || QApplication::activeModalWidget() != &dialog)
        return;
    bool renew = false;
    // A fresh show renders at once; a change takes the dialog's offsets first.
    if (dialog.FShowPreview) {
        dialog.FShowPreview = false;
        renew = true;
    }
    if (dialog.FChanged) {
        dialog.FChanged = false;
        TakeDialogValues();
        renew = true;
    }
    if (renew)
        RenderPreview();
}

void TfrmColorPainting::RenderPreview()
{
    if (!FPreview)
        return;
    TBusyCursor busy;
    // The preview is recoloured from its base copy with the current region colours.
    FPreviewRecolor->Render(*FPreview, FRegionColors);
    View().RenderAll();
}

void TfrmColorPainting::CopyViewToPreview(int32_t Zoom, TPoint Origin, const TRect& Area)
{
    FreePreview();
    Zoom = std::max(Zoom, 1);
    // ox and oy are the negative parts of the origin: how far the picture is scrolled past the
    // view's left and top.
    const int32_t ox = std::min(Origin.X, 0), oy = std::min(Origin.Y, 0);
    const int32_t scaledWidth = int32_t(int64_t(FOriginal->FWidth) * Zoom / 100);
    const int32_t scaledHeight = int32_t(int64_t(FOriginal->FHeight) * Zoom / 100);
    // Preview width is the picture's scaled width less its scrolled-off part, cut at the area's
    // right edge, and at least 1. A 1000-pixel picture at 50 % with origin X -100 and area 0..300
    // gives min(400, 300) - 0 = 300.
    const int32_t width = std::max(std::min(scaledWidth + ox, Area.Right) - Area.Left, 1);
    const int32_t height = std::max(std::min(scaledHeight + oy, Area.Bottom) - Area.Top, 1);
    // Where the picture's visible part starts on the canvas: 0 when scrolled past, otherwise the
    // origin.
    FPreviewOrigin = {std::max(Origin.X, 0), std::max(Origin.Y, 0)};
    FPreview = std::make_unique<TKIVLayer>(width, height);
    FPreviewBase = std::make_unique<TKIVLayer>(width, height);
    FPreviewSelection = std::make_unique<TKIVSelect>(width, height, false);
    FPreviewSelection->Clear();
    // The preview selection is active only when the document has an active selection.
    FPreviewSelection->FActive = FSelection && FSelection->FActive;
    FPreview->SetSelection(FPreviewSelection.get());
    FPreviewMask = std::make_unique<TKIVSelect>(width, height, false);
    FPreviewMask->Clear();
    FPreviewMask->FActive = FRegionMask->FActive;
    // Preview column i shows canvas column Area.Left + i, that many canvas pixels right of the picture's
    // origin less its negative part.
    const int32_t dx = Area.Left - ox, dy = Area.Top - oy;
    SamplePlane(*FOriginal->FRed, *FPreview->FRed, Zoom, dx, dy, false);
    SamplePlane(*FOriginal->FGreen, *FPreview->FGreen, Zoom, dx, dy, false);
    SamplePlane(*FOriginal->FBlue, *FPreview->FBlue, Zoom, dx, dy, false);
    if (FOriginal->FHasAlpha) {
        FPreview->CreateAlpha();
        SamplePlane(*FOriginal->FAlpha, *FPreview->FAlpha, Zoom, dx, dy, false);
    }
    // Without a document selection, the preview selection stays cleared.
    if (FSelection)
        SamplePlane(*FSelection->FCoverage, *FPreviewSelection->FCoverage, Zoom, dx, dy, false);
    // Labels are names, not amounts: a mean of two labels would be a third region's label.
    SamplePlane(*FRegionMask->FCoverage, *FPreviewMask->FCoverage, Zoom, dx, dy, true);
    // The base keeps the unrecoloured sample for every preview render.
    FPreviewBase->CopyFrom(*FPreview);
    FPreviewRecolor = std::make_unique<TRecolorPreview>(*FPreviewBase, *FPreviewMask);
}

void TfrmColorPainting::FreePreview()
{
    // The recolourer goes first, as it was built over the base and the mask.
    FPreviewRecolor.reset();
    FPreview.reset();
    FPreviewBase.reset();
    FPreviewSelection.reset();
    FPreviewMask.reset();
}

// ---- Stored settings -----------------------------------------------------------------------------------

const char* TfrmColorPainting::SettingsGroup() const
{
    return ColorizeSettingsGroup;
}

void TfrmColorPainting::LoadBrushPresets()
{
    // Loads the offsets and brush slots, then the tools reload their brush settings.
    LoadColorizeHueSat(FRegionHueSat);
    LoadBrushSlots();
    Tools().LoadBrushSettings();
}

void TfrmColorPainting::SaveBrushPresets() const
{
    TSettingsWriter store(ColorizeSettingsGroup);
    // Offsets and brush slots go to the colourise settings group.
    SaveColorizeHueSat(store, FRegionHueSat);
    SaveBrushSlots(store);
    // A store that cannot be written is reported, as every other window's settings are.
    store.Commit();
}
