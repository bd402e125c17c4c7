// The main window's tools as rows of the frame's tool host: each tool's face (button, action, shortcut,
// captions, history caption, steps), its cursor, circle, spacing, popup rows, brush slot, undo step and
// what it does at a document point, and the few command codes that DoCommand runs without a button; and
// the host configured for this window.
#include "editors/frame/Art.h"
#include "editors/frame/BrushOptions.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/SourcePoint.h"
#include "platform/widgets/ZoomView.h"

#include "engine/core.h"
#include "image/kivSelect.h"

#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QMouseEvent>
#include <QSlider>
#include <QToolButton>

namespace
{

// One face per tool that has a button: code, button, action, shortcut or null, caption pair,
// history caption pair (empty for tools that record no step) and four step letters, read by
// EnabledAt as "E" or "D" per step 0..3.
const TToolFace Faces[] = {
    {tcSelect,
     "btnSelect",
     "actSelect",
     "Ctrl+S",
     {"เครื่องมือเลือกพื้นที่", "Select Tool"},
     {"เลือกพื้นที่", "Select Tool"},
     "DEDE"},
    {tcEraseSelection,
     "btnESelect",
     "actESelect",
     "Ctrl+E",
     {"เครื่องมือลบพื้นที่เลือก", "Erase Selection Tool"},
     {"ลบพื้นที่เลือก", "Erase Selection Tool"},
     "DEDE"},
    {tcBrush, "btnBrush", "actBrush", "Ctrl+B", {"แปรง", "Brush Tool"}, {"บรัชแต่งแสง", "Brush Tool"}, "DDED"},
    {tcHistoryBrush,
     "btnHBrush",
     "actHBrush",
     "Ctrl+H",
     {"แปรงย้อนประวัติ", "History Brush Tool"},
     {"บรัชย้อนกลับ", "History Brush Tool"},
     "DEDE"},
    {tcEyedropper, "btnEyedrop", "actEyeDrop", nullptr, {"หลอดดูดสี ", "Eyedropper Tool "}, {}, "DEEE"},
    {tcZoomIn, "btnZoom", "actZoom", nullptr, {"ย่อขยาย", "Zoom Tool"}, {}, "DEEE"},
    {tcHand, "btnHand", "actHand", "Ctrl+N", {"มือจับ", "Hand Tool"}, {}, "DEEE"},
    {tcFillSelection,
     "btnFillSelect",
     "actFill",
     "Ctrl+F",
     {"เครื่องมือเติมพื้นที่เลือก", "Fill Selection Tool"},
     {"เติมพื้นที่เลือก", "Fill Selection Tool"},
     "DEDD"},
    {tcNoseLine,
     "btnLine",
     "actLine",
     "Ctrl+L",
     {"เส้นสันจมูก", "Nose Line Tool"},
     {"ลากเส้นจมูก", "Nose Line Tool"},
     "DDED"},
    {tcCloneStamp,
     "btnStamp",
     "actStamp",
     "Ctrl+T",
     {"ตราประทับ", "Stamp Tool"},
     {"สแตมป์", "Stamp Tool"},
     "DEDE"},
    {tcColorBrush,
     "btnColorBrush",
     "actColorBrush",
     "Ctrl+R",
     {"แปรงสี", "Color Brush Tool"},
     {"บรัชระบายสี", "Color Brush Tool"},
     "DEDE"},
    {tcDodge,
     "btnDodge",
     "actDodge",
     "Ctrl+G",
     {"ด็อดจ์", "Dodge Tool"},
     {"บรัชเพิ่มความสว่าง", "Dodge Tool"},
     "DEDE"},
    {tcBurn, "btnBurn", "actBurn", "Ctrl+U", {"เบิร์น", "Burn Tool"}, {"บรัชลดความสว่าง", "Burn Tool"}, "DEDE"},
    {tcSponge,
     "btnSatDesat",
     "ActSatDesat",
     "Ctrl+Shift+O",
     {"ฟองน้ำ", "Sponge Tool"},
     {"บรัชแต่งเพิ่ม/ลดความอิ่มสี", "Sponge Tool"},
     "DEDE"},
    {tcHeal,
     "btnHealBrush",
     "actHealBrush",
     nullptr,
     {"แปรงซ่อม", "Repair Brush"},
     {"บรัชซ่อมภาพ", "Repair Brush"},
     "DEDE"},
    {tcReretouch,
     "btnReprocess",
     "actReprocess",
     nullptr,
     {"ตกแต่งซ้ำ", "Retouch"},
     {"บรัชแต่งซ้ำ", "Retouch"},
     "DDED"},
    {tcPencil, "btnBrush2", "ActBrush2", nullptr, {"ดินสอ", "Pencil"}, {"ดินสอ", "Pencil"}, "DEDE"},
};

// Pattern takes the point's X and Y as its two %d fields.
void LogAt(const char* Pattern, TPoint Point)
{
    LogLine(QString::asprintf(Pattern, Point.X, Point.Y).toStdString());
}

// A point counts as unset only when both coordinates equal UnsetCoordinate.
bool IsUnset(const TPoint& P)
{
    return P.X == TForm1::UnsetCoordinate && P.Y == TForm1::UnsetCoordinate;
}

// A row with the names of its face, if any. A tool without a brush of its own leaves the brush controls
// as the last brush left them.
TToolRow MakeRow(TToolCode Code, const char* Enabler)
{
    // Codes without a face, such as tcPreviewPick, get a row without button or action names.
    const TToolFace* face = ToolFace(Code);
    TToolRow row = face ? ToolRow(Code, face->Button, face->Action) : ToolRow(Code, nullptr, nullptr);
    row.Shortcut = face ? face->Shortcut : nullptr;
    row.Enabler = Enabler;
    // Every row starts without a stored brush; GiveBrush switches this on for the tools that keep
    // one.
    row.StoresBrush = false;
    // The brush's size and opacity, in the plain opacity row, unless the tool says otherwise.
    row.Groups = {"BrushOpacityRow"};
    row.BrushControls = bcSize | bcOpacity;
    return row;
}

// A brush of the tool's own, soft, kept in its slot of the host and in the settings.
void GiveBrush(TToolRow& Row, QSlider* Size, QSlider* Opacity, int32_t StartSize = 200,
               int32_t StartOpacity = 255)
{
    // Hardness always starts at 0, the soft end; size and opacity defaults apply until the
    // settings hold the slot.
    Row.HasBrush = true;
    Row.StoresBrush = true;
    Row.SizeSlider = Size;
    Row.OpacitySlider = Opacity;
    Row.DefaultSize = StartSize;
    Row.DefaultOpacity = StartOpacity;
    Row.DefaultHardness = 0;
}

// Clone shows its own opacity row and alignment box; heal the plain row, unused, and its alignment box.
void ShowSourceGroups(TToolRow& Row, bool Stamp)
{
    // Clone keeps size and opacity controls; heal drops opacity from BrushControls, leaving only
    // size.
    if (Stamp) {
        Row.Groups = {"StampOpacityRow", "chkStampAlign"};
    } else {
        Row.Groups = {"BrushOpacityRow", "chkHealAlign"};
        Row.BrushControls = bcSize;
    }
}

// A command code that only DoCommand reaches.
TToolRow CommandRow(int32_t Code, std::function<void(TPoint)> Apply)
{
    // The row has no button, action or enabler, so CanChoose refuses it, and DoCommand is its only
    // way in.
    TToolRow row;
    row.Code = Code;
    row.StoresBrush = false;
    row.Apply = std::move(Apply);
    return row;
}

// The history caption that the tool of Code records; none for a tool without a face.
const char* UndoCaptionOf(TToolCode Code)
{
    // Undo[1] is the second caption of the pair, the English one, so the history names steps the
    // same in either language.
    const TToolFace* face = ToolFace(Code);
    return face ? face->Undo[1] : nullptr;
}

} // namespace

std::span<const TToolFace> ToolFaces()
{
    return Faces;
}

// A linear search of Faces; any code not in the table, including the command codes, gives nullptr.
const TToolFace* ToolFace(int32_t Code)
{
    for (const TToolFace& face : Faces)
        if (face.Code == Code)
            return &face;
    return nullptr;
}

// Builds every row the host knows, in a fixed order: the faced tools first, then the preview pick,
// the tools chosen by modifiers or modes, and last the menu commands that DoCommand runs.
std::vector<TToolRow> TForm1::ToolRows()
{
    std::vector<TToolRow> rows;
    // A stamp of a painting tool: the stroke's area is painted again and the document is changed.
    const auto stamped = [this] {
        // The view is rendered with true, as after every stamp of a painting tool, and the
        // document is marked changed.
        RenderView(true);
        FDocument->FModified = true;
    };
    // False without a document; the bounds are half-open, so for a 100 by 80 picture X runs 0..99
    // and Y 0..79.
    const auto inside = [this](TPoint P) {
        return FDocument && P.X >= 0 && P.Y >= 0 && P.X < FDocument->GetWidth() &&
               P.Y < FDocument->GetHeight();
    };
    // A painting tool: a brush-sized circle, popup rows 1, one step on the current layer.
    const auto painting = [&](TToolCode Code, const char* Enabler, int32_t Opacity, double Spacing,
                              std::function<void(TPoint)> Apply) {
        TToolRow row = MakeRow(Code, Enabler);
        GiveBrush(row, trbBrushSize, trbBrushOpacity, 200, Opacity);
        row.CircleFactor = 0.6;
        row.Spacing = Spacing;
        row.PopupLayout = 1;
        row.UndoCaption = UndoCaptionOf(Code);
        // The kind is read when each stroke begins, so the step records whatever layer is current
        // at that time.
        row.UndoKindOf = [this] { return int32_t(FDocument->FCurrentKind); };
        row.BufferKind = hbkColor;
        row.Apply = std::move(Apply);
        // Every painting row clears the stroke's coverage on release; clone and heal replace this
        // Release with their own.
        row.Release = [this](TUndoStep*) { FDocument->ClearStrokeCoverage(); };
        return row;
    };
    // A selection tool: the selection brush's circle, popup rows 2, one step on the selection.
    const auto selecting = [&](TToolCode Code, const char* Log, void (TMyFilter::*Paint)(int32_t, int32_t)) {
        TToolRow row = MakeRow(Code, nullptr);
        // A selection tool's enabler is its own button, so CanChoose follows that button's enabled
        // state.
        row.Enabler = row.Button;
        // No opacity slider: the selection brush has only a size, and the popup shows feather in
        // its place.
        GiveBrush(row, trbSelBrushSize, nullptr);
        row.CircleFactor = 1;
        row.PopupLayout = 2;
        row.AltTool = TToolRow::SameTool;
        row.UndoCaption = UndoCaptionOf(Code);
        row.UndoKind = lkSelection;
        row.BufferKind = hbkSelection;
        row.Chosen = [this] { grpSelOption->setEnabled(true); };
        row.Apply = [this, Log, Paint](TPoint P) {
            LogAt(Log, P);
            (FDocument.get()->*Paint)(P.X, P.Y);
            RenderView(true);
        };
        return row;
    };
    // Clone and heal: the source must be set first (Alt or Ctrl click); each stroke takes its offset.
    const auto sourced = [this](TToolRow& Row, bool Stamp) {
        // point refers to the window's own FStamp or FHeal, so the press, the chosen hook and the
        // stamps all share one state.
        TSourcePoint& point = Stamp ? FStamp : FHeal;
        Row.Press = [this, Stamp, &point](TPoint P, Qt::KeyboardModifiers Modifiers) {
            // A source-point click sets the source through DoCommand and returns false, so no
            // stroke begins.
            if (IsSourcePointClick(Modifiers)) {
                DoCommand(Stamp ? tcStampSource : tcHealSource, P.X, P.Y);
                return false;
            }
            // With no source yet the press only shows a message and starts no stroke.
            if (IsUnset(point.Source)) {
                ShowMessage(this, TMessageKind::Information, Caption(SourcePointMissingMessage));
                return false;
            }
            const bool keepAligned = (Stamp ? chkStampAlign : chkHealAlign)->isChecked();
            // Aligned strokes keep the offset of the first press; otherwise each press takes a new
            // one. With the source at (100,50) and a press at (130,70), the offset is (30,20) and
            // each stamp copies from 30 to the left and 20 up.
            if (!keepAligned || !point.Aligned) {
                point.Offset = {P.X - point.Source.X, P.Y - point.Source.Y};
                point.Aligned = keepAligned;
            }
            point.Stroke = true;
            return true;
        };
        // Choosing the tool again forgets the source, so every new choice needs a fresh source
        // click.
        Row.Chosen = [&point] {
            point.Aligned = false;
            point.Source = {UnsetCoordinate, UnsetCoordinate};
        };
        Row.AltTool = Stamp ? tcStampSource : tcHealSource;
        ShowSourceGroups(Row, Stamp);
    };
    // A source-setting row applies only on press, never while dragging, and clears alignment so
    // the next stroke takes a new offset.
    const auto sourcePoint = [this](TToolCode Code, const char* Enabler, bool Stamp) {
        TToolRow row = MakeRow(Code, Enabler);
        row.SizeSlider = trbBrushSize;
        row.ApplyOnMove = false;
        row.AltTool = TToolRow::SameTool;
        ShowSourceGroups(row, Stamp);
        row.Apply = [&point = Stamp ? FStamp : FHeal](TPoint P) {
            point.Aligned = false;
            point.Source = P;
        };
        return row;
    };

    rows.push_back(selecting(tcSelect, "Select at (%d,%d)", &TMyFilter::SelectAt));
    rows.push_back(selecting(tcEraseSelection, "ESelect at (%d,%d)", &TMyFilter::EraseSelectionAt));
    const auto brush = [this, stamped](TPoint P) {
        LogAt("Brush at (%d,%d)", P);
        FDocument->BrushAt(P.X, P.Y);
        stamped();
    };
    // The brush stamps every tenth of its spacing unit and the history brush every fifth, both at
    // a starting opacity of 64.
    rows.push_back(painting(tcBrush, "btnBrush", 64, 0.1, brush));
    rows.push_back(painting(tcHistoryBrush, "btnHBrush", 64, 0.2, [this, stamped](TPoint P) {
        LogAt("HBrush at (%d,%d)", P);
        FDocument->HistoryBrushAt(P.X, P.Y);
        stamped();
    }));

    // The eyedropper has no brush controls and a fixed spacing; a point outside the picture is
    // logged but picks nothing.
    TToolRow eyedrop = MakeRow(tcEyedropper, "btnEyedrop");
    eyedrop.Cursor = 5;
    eyedrop.BrushControls = 0;
    eyedrop.FixedSpacing = 5;
    eyedrop.Apply = [this, inside](TPoint P) {
        LogAt("Eyedrop at (%d,%d)", P);
        if (!inside(P))
            return;
        const TColor color = FDocument->GetColorAt(P.X, P.Y);
        // The TColor is split into its red, green and blue parts for the swatch, and SyncBrush
        // passes the new colour on.
        const QColor picked(GetRValue(color), GetGValue(color), GetBValue(color));
        Shape1->setProperty("color", picked);
        Shape1->setStyleSheet(QString("background-color: %1").arg(picked.name()));
        SyncBrush();
    };
    rows.push_back(eyedrop);

    const auto zoom = [this](TToolCode Code, int32_t Cursor) {
        TToolRow row = MakeRow(Code, "btnZoom");
        row.Cursor = Cursor;
        row.BrushControls = 0;
        row.Apply = [this, Code](TPoint P) {
            LogAt(Code == tcZoomIn ? "ZoomIn at (%d,%d)" : "ZoomOut at (%d,%d)", P);
            FView->ZoomAtPoint(P, Code == tcZoomIn);
        };
        return row;
    };
    rows.push_back(zoom(tcZoomIn, 1));

    // The hand's Apply only logs the point.
    TToolRow hand = MakeRow(tcHand, "btnHand");
    hand.Cursor = 3;
    hand.BrushControls = 0;
    hand.Apply = [](TPoint P) { LogAt("Hand at (%d,%d)", P); };
    rows.push_back(hand);

    TToolRow fill = MakeRow(tcFillSelection, "btnFillSelect");
    fill.Cursor = 4;
    fill.ApplyOnMove = false;
    fill.UndoCaption = UndoCaptionOf(tcFillSelection);
    fill.UndoKind = lkSelection;
    fill.BufferKind = hbkSelection;
    fill.Chosen = [this] { grpSelOption->setEnabled(false); };
    // Each press starts with nothing filled, so Release judges the click by its own fills alone.
    fill.Press = [this](TPoint, Qt::KeyboardModifiers) {
        FFillChanged = false;
        return true;
    };
    fill.Apply = [this, inside](TPoint P) {
        LogAt("Fill Select at (%d,%d)", P);
        // The fill takes the unselected region around the point: on a selected point it fills nothing.
        FFillChanged =
            FFillChanged || (inside(P) && FDocument->GetSelection()->FCoverage->GetPixel(P.X, P.Y) == 0);
        FDocument->FillSelectAt(P.X, P.Y);
        RenderView(true);
    };
    // A click that fills nothing records no step.
    fill.ReleaseOwnsStep = true;
    fill.Release = [this](TUndoStep* Step) {
        if (FFillChanged)
            Step->Commit(UndoCaptionOf(tcFillSelection), hbkSelection);
        else
            Step->Cancel();
        FFillChanged = false;
    };
    rows.push_back(fill);

    // The nose line applies only on press. Choosing the tool clears the anchor, so the first click
    // after that begins a new line.
    TToolRow line = MakeRow(tcNoseLine, "actLine");
    GiveBrush(line, trbBrushSize, trbBrushOpacity, 60, 64);
    line.CircleFactor = 0.6;
    line.PopupLayout = 0;
    line.ApplyOnMove = false;
    line.Chosen = [this] { FLine.Anchored = false; };
    line.Apply = [this](TPoint P) {
        LogAt("Lines...", P);
        NoseLineClick(P.X, P.Y);
    };
    rows.push_back(line);

    // Until a source is set the stamps paint nothing, even though the stroke runs.
    TToolRow stamp = painting(tcCloneStamp, "actStamp", 255, 0.1, [this, stamped](TPoint P) {
        if (IsUnset(FStamp.Source))
            return;
        FDocument->CloneStampAt(P.X, P.Y, FStamp.Offset.X, FStamp.Offset.Y);
        stamped();
    });
    sourced(stamp, true);
    // Clone reads its opacity from its own slider rather than the plain brush opacity.
    stamp.OpacitySlider = trbStampBrushOpacity;
    // Release also ends the stroke, so the source circle stops following the brush and is hidden.
    stamp.Release = [this](TUndoStep*) {
        FDocument->ClearStrokeCoverage();
        FStamp.Stroke = false;
        StampOrigCursor->setVisible(false);
    };
    rows.push_back(stamp);

    TToolRow color = painting(tcColorBrush, "btnColorBrush", 255, 0.1, [this, stamped](TPoint P) {
        LogAt("Brush at (%d,%d)", P);
        // The colour presets decide the mode in this order: multiply, then automatic with preset
        // 0, else the plain colour brush.
        if (FColorPresets->Multiply())
            FDocument->MultiplyColorBrushAt(P.X, P.Y);
        else if (FColorPresets->Automatic() && FColorPresets->Chosen() == 0)
            FDocument->AutoColorBrushAt(P.X, P.Y);
        else
            FDocument->ColorBrushAt(P.X, P.Y);
        stamped();
    });
    // Small colour brushes stamp closer together, large ones further apart.
    color.Groups.push_back("PnColorBrush");
    // Radius 50 gives 3.5, radius 100 gives 10 and radius 150 gives 60; at 149 it is still 14.9.
    color.SpacingFor = [](double Radius) {
        return Radius < 60 ? Radius * 0.1 * 0.7 : (Radius > 149 ? Radius * 0.4 : Radius * 0.1);
    };
    rows.push_back(color);

    for (const bool dodge : {true, false}) {
        const TToolCode code = dodge ? tcDodge : tcBurn;
        TToolRow row =
            painting(code, dodge ? "actDodge" : "actBurn", 255, 0.2, [this, stamped, dodge](TPoint P) {
                LogAt(dodge ? "Dodge at (%d,%d)" : "Burn at (%d,%d)", P);
                // The light-zone index is clamped to 0..2 and shifted, so the tone range passed is
                // 1, 2 or 3.
                const TToneRange range = TToneRange(std::clamp(CmbLightZone->currentIndex(), 0, 2) + 1);
                if (dodge)
                    FDocument->DodgeAt(P.X, P.Y, range);
                else
                    FDocument->BurnAt(P.X, P.Y, range);
                stamped();
            });
        row.Groups.push_back("CmbLightZone");
        rows.push_back(row);
    }
    TToolRow sponge = painting(tcSponge, "ActSatDesat", 255, 0.4, [this, stamped](TPoint P) {
        LogAt("Sat/DeSat at (%d,%d)", P);
        // Index 1 saturates; any other index, including none chosen, desaturates.
        if (CmbSatDeSat->currentIndex() == 1)
            FDocument->SaturateAt(P.X, P.Y);
        else
            FDocument->DesaturateAt(P.X, P.Y);
        stamped();
    });
    sponge.Groups.push_back("CmbSatDeSat");
    rows.push_back(sponge);

    TToolRow heal = painting(tcHeal, "actHealBrush", 200, 0.1, [this, stamped](TPoint P) {
        if (IsUnset(FHeal.Source))
            return;
        // During the stroke each stamp passes false as the last argument; the release makes the
        // one call with true.
        FDocument->InpaintBrush(P.X, P.Y, FHeal.Offset.X, FHeal.Offset.Y, trbBrushOpacity->value(), false);
        stamped();
    });
    // Heal uses popup layout 4, unlike the other painting tools.
    heal.PopupLayout = 4;
    sourced(heal, false);
    heal.Release = [this](TUndoStep*) {
        FDocument->ClearStrokeCoverage();
        FHeal.Stroke = false;
        StampOrigCursor->setVisible(false);
        // The finish blends with the same opacity as the stamps of the stroke.
        FDocument->InpaintBrush(0, 0, FHeal.Offset.X, FHeal.Offset.Y, trbBrushOpacity->value(), true);
        RenderView(true);
        FDocument->FModified = true;
    };
    rows.push_back(heal);

    TToolRow reretouch = MakeRow(tcReretouch, "actReprocess");
    GiveBrush(reretouch, trbBrushSize, trbBrushOpacity);
    reretouch.CircleFactor = 1;
    reretouch.BrushControls = bcSize;
    reretouch.PopupLayout = 3;
    reretouch.UndoCaption = UndoCaptionOf(tcReretouch);
    // The step is of kind lkRetouchDetail and its Release hands it to FinishReretouchStroke, which
    // decides what becomes of it.
    reretouch.UndoKind = lkRetouchDetail;
    reretouch.ReleaseOwnsStep = true;
    // The brush mask changes nothing of the picture until the stroke's area is retouched again.
    reretouch.Apply = [this](TPoint P) {
        FDocument->ReprocessBrushAt(P.X, P.Y);
        RenderView(true);
    };
    reretouch.Release = [this](TUndoStep* Step) { FinishReretouchStroke(Step); };
    rows.push_back(reretouch);

    rows.push_back(painting(tcPencil, "btnBrush2", 255, 0.1, brush));

    // The retouch preview's pick has a button without an action, hidden in the tool column.
    TToolRow pick = MakeRow(tcPreviewPick, "btnPreviewPick");
    // MakeRow finds no face for this code, so the button name is set here; without an action
    // ConnectToolActions skips it.
    pick.Button = "btnPreviewPick";
    pick.Cursor = 5;
    pick.AltTool = TToolRow::SameTool;
    // A spacing of zero for every radius.
    pick.SpacingFor = [](double) { return 0.0; };
    pick.Apply = [this](TPoint P) {
        // Select mode is left before the pick, so any pending feather is applied first.
        SetSelectMode(false);
        FRetouch->PreviewBox().Pick(P.X, P.Y);
    };
    pick.Release = [this](TUndoStep*) { FRetouch->PreviewBox().Update(); };
    rows.push_back(pick);

    // Tools that modifiers or a mode choose, without a button of their own.
    rows.push_back(zoom(tcZoomOut, 2));
    // These rows are reached through AltTool, the Alt or Ctrl click of clone and heal; their
    // enablers follow those tools' actions.
    rows.push_back(sourcePoint(tcStampSource, "actStamp", true));
    rows.push_back(sourcePoint(tcHealSource, "actHealBrush", false));
    // The eyebrow row is chosen through ToolWithoutButton whenever the eyebrows are active.
    TToolRow eyebrow = MakeRow(tcEyebrow, "actAddEB");
    eyebrow.Cursor = 8;
    eyebrow.Apply = [this](TPoint P) { FEyebrows->BaseLineClick(P); };
    rows.push_back(eyebrow);

    // Commands of the menus that run through DoCommand.
    rows.push_back(CommandRow(tcSelectAll, [this](TPoint) {
        LogLine("Select All");
        FDocument->SelectAll();
        // Restores selection display from the checkbox, since select mode turns FShowSelection
        // off.
        FShowSelection = chkShowSelection->isChecked();
        RenderView(false);
    }));
    rows.push_back(CommandRow(tcDeselect, [this](TPoint) {
        LogLine("Deselect");
        FDocument->Deselect();
        RenderView(false);
    }));
    rows.push_back(CommandRow(tcReselect, [this](TPoint) {
        LogLine("reselect");
        FDocument->ToggleSelectionActive();
        RenderView(false);
    }));
    // Both codes only render the view and, when a document is open, mark it changed.
    for (const TToolCode code : {tcAfterWarp, tcAfterColorPainting})
        rows.push_back(CommandRow(code, [this](TPoint) {
            RenderView(false);
            if (FDocument)
                FDocument->FModified = true;
        }));
    return rows;
}

QString TForm1::ToolHint(int32_t Tool, const QAction& Action)
{
    const QString caption = WithShortcut(Action.text(), Action.shortcut());
    // Clone and heal tooltips carry the source-point hint around the caption and its shortcut.
    return Tool == tcCloneStamp || Tool == tcHeal ? SourcePointToolTip(caption) : caption;
}

void TForm1::ShowToolHints()
{
    // Only rows that have both a button and an action whose widgets exist get a tooltip.
    for (const TToolRow& row : FTools->Rows())
        if (QToolButton* button = row.Button ? ToolButton(row.Button) : nullptr)
            if (QAction* action = row.Action ? Action(row.Action) : nullptr)
                button->setToolTip(ToolHint(row.Code, *action));
}

void TForm1::ConnectToolActions()
{
    // Rows lacking a button or an action, or whose widgets are not found, get no icon and no
    // connections.
    for (const TToolRow& row : FTools->Rows()) {
        QToolButton* button = row.Button ? ToolButton(row.Button) : nullptr;
        QAction* action = row.Action ? Action(row.Action) : nullptr;
        if (!button || !action)
            continue;
        button->setIcon(ToolIcon(row.Button));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(24, 24));
        // The button shows its action's caption as its tooltip, in whatever language is chosen.
        connect(action, &QAction::changed, button,
                [button, action, code = row.Code] { button->setToolTip(ToolHint(code, *action)); });
        const int32_t code = row.Code;
        connect(action, &QAction::triggered, this, [this, button, code] {
            Command(
                "Tool",
                [&] {
                    // A pending placement is applied or dropped first; Cancel keeps it and the tool.
                    if (!FinishEyebrowPlacement(true, true))
                        return;
                    // All buttons are released before this one is checked, then the row's Chosen
                    // hook runs, the circle is updated and the host reads the tool back from the
                    // buttons.
                    ReleaseToolButtons();
                    button->setChecked(true);
                    if (const TToolRow* chosen = FTools->Row(code); chosen && chosen->Chosen)
                        chosen->Chosen();
                    UpdateCirCursor();
                    ToolFromButtons();
                },
                true);
        });
    }
}

void TForm1::CreateToolHost()
{
    TToolHostConfig config;
    config.HandTool = tcHand;
    config.ZoomInTool = tcZoomIn;
    config.ZoomOutTool = tcZoomOut;
    config.HideSmallCircle = true;
    config.AltTool = tcEyedropper;
    config.CtrlZoomKeys = false; // the window's zoom shortcuts step about the middle of the view
    config.PopupTimerName = "tmrBrushOptionsPoll";
    config.PopupPollInterval = 200;
    FTools = std::make_unique<TToolHost>(
        *this, *FView, [this] { return FDocument ? &FDocument->History : nullptr; }, ToolRows(), config);
    FTools->AdoptButtons();
    FTools->SetBrushControlWidgets({trbBrushSize, edtBrushSize}, {trbBrushOpacity, edtBrushOpacity}, {});
    FTools->SetCircle(CirCursor);
    FTools->BrushSizeStep = NextBrushSizeStep;
    // Every apply goes through DoCommand, which runs the row's Apply at the document point.
    FTools->OnApply = [this](int32_t Tool, int32_t X, int32_t Y) { DoCommand(Tool, X, Y); };
    FTools->ToolWithoutButton = [this](int32_t Current) {
        return FEyebrows->Active() ? int32_t(tcEyebrow) : Current;
    };
    FTools->CanChoose = [this](int32_t Code) {
        const TToolRow* row = FTools->Row(Code);
        if (!row || !row->Enabler)
            return false;
        const QString enabler = QString::fromLatin1(row->Enabler);
        // A command that keeps the window disabled while it runs may change the tool: what counts is
        // whether the button would take clicks once the window takes input again.
        return enabler.startsWith("btn") ? ToolButton(enabler)->isEnabledTo(this)
                                         : Action(enabler)->isEnabled();
    };
    FTools->OnToolChanged = [this](int32_t Code) { ToolChanged(TToolCode(Code)); };
    FTools->OnStrokeFailed = [this](const QString& Message) {
        // Clearing the coverage may throw again; that is swallowed so that the stroke flags are
        // still reset and the first message is shown.
        try {
            FDocument->ClearStrokeCoverage();
        } catch (const std::exception&) {
        }
        FStamp.Stroke = false;
        FHeal.Stroke = false;
        ShowMessage(this, TMessageKind::Error, Message);
    };
    FTools->OnCircleMoved = [this](bool Shown) {
        updateLine();
        // While clone or heal paints, a second circle marks where the stroke takes its pixels from.
        const bool sourceShown =
            Shown && ((Tool() == tcCloneStamp && FStamp.Stroke) || (Tool() == tcHeal && FHeal.Stroke));
        if (sourceShown) {
            const TPoint offset = (Tool() == tcCloneStamp ? FStamp : FHeal).Offset;
            // The offset is in document pixels, scaled by the zoom percent: offset (30,20) at zoom
            // 200 moves the source circle 60 left and 40 up.
            StampOrigCursor->setGeometry(CirCursor->geometry().translated(
                -Round(offset.X * double(Zoom()) / 100), -Round(offset.Y * double(Zoom()) / 100)));
            StampOrigCursor->raise();
        }
        StampOrigCursor->setVisible(sourceShown);
    };
    FTools->FillPopup = [this](TfrmBrushOptions& Popup) {
        const TToolRow* row = FTools->CurrentRow();
        // Returning false leaves the popup unfilled for tools without a brush.
        if (!row || !row->HasBrush)
            return false;
        int32_t size = 0, opacity = 0, hardness = 0;
        FTools->BrushSlot(row->Code, size, opacity, hardness);
        Popup.SetBrushSize(size);
        // Layout 2, the selection tools, shows the feather in place of opacity and hardness.
        if (row->PopupLayout == 2) {
            Popup.SetFeather(trbFeather->value());
        } else {
            Popup.SetBrushOpacity(opacity);
            Popup.SetBrushHardness(hardness);
        }
        return true;
    };
    FTools->TakePopup = [this](const TfrmBrushOptions& Popup) {
        const TToolRow* row = FTools->CurrentRow();
        // The selection tools write size and feather to their own sliders; the opacity of the
        // popup is ignored for them.
        if (Tool() == tcSelect || Tool() == tcEraseSelection) {
            trbSelBrushSize->setValue(Popup.FBrushSize);
            trbFeather->setValue(Popup.FFeather);
        } else if (row && row->HasBrush) {
            trbBrushSize->setValue(Popup.FBrushSize);
            int32_t size = 0, opacity = 0, hardness = 0;
            FTools->BrushSlot(row->Code, size, opacity, hardness);
            // Hardness is stored in the slot and capped at 254; size and opacity reach the slot
            // through the sliders and SyncBrush.
            FTools->SetBrushSlot(row->Code, size, opacity, std::min(Popup.FBrushHardness, 254));
            (row->OpacitySlider ? row->OpacitySlider : trbBrushOpacity)->setValue(Popup.FBrushOpacity);
            SyncBrush();
        }
    };
    FTools->RouteCanvasMouse(
        [this](QMouseEvent& Event) {
            // Positions are rounded to whole widget points before the window's handlers see them.
            Image1MouseDown(Event.button(), Event.position().toPoint(), Event.modifiers());
        },
        [this](QMouseEvent& Event) { Image1MouseMove(Event.buttons(), Event.position().toPoint()); },
        [this](QMouseEvent& Event) { Image1MouseUp(Event.button(), Event.position().toPoint()); });
}
