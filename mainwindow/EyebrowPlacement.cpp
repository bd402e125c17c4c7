/*
 * Places eyebrow or eyelash templates on the displayed layer. In eyebrow mode, the first click on
 * the canvas anchors a base line and the second ends it. The second click backs up the layer,
 * builds a left and a right curve from the line and loads the chosen template set. The curves'
 * handles show on an overlay and are dragged there. Each preview first restores the rectangles the
 * previous one drew from the layer backup, then draws into the layer itself.
 * FinishEyebrowPlacement restores the backup and, when applying, draws the templates once more as
 * one undo step before leaving the mode.
 */
#include "mainwindow/EyebrowPlacement.h"

#include "editors/frame/Art.h"
#include "editors/frame/ToolHost.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/ZoomView.h"
#include "platform/widgets/myshape.h"

#include "engine/core.h"
#include "files/StoredItems.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace
{

// The captions of the template sets, in the order of cmbEBselect.
QStringList EyebrowSetCaptions()
{
    // Gives 4 eyelash captions, then 13 male sets and 12 female sets: 29 items in all, matching
    // EyebrowSetCount and the numbering in EyebrowTemplateFiles.
    QStringList captions;
    for (int i = 1; i <= 4; ++i)
        captions << QString("Eyelash %1").arg(i);
    for (int i = 1; i <= 13; ++i)
        captions << QString("Male %1").arg(i);
    for (int i = 1; i <= 12; ++i)
        captions << QString("Female %1").arg(i);
    return captions;
}

// Item 4 is the first eyebrow set, and it is chosen by default.
constexpr int32_t FirstEyebrowItem = 4;
constexpr int32_t EyebrowSetCount = 29;

// Eyebrow sets take 60 % of the full opacity, eyelashes all of it.
constexpr int32_t EyelashOpacity = 255;
// That is 153 of 255.
constexpr int32_t EyebrowOpacity = 255 * 60 / 100;

TTemplatePoints TemplatePointsOf(const TEyebrowPlacement::TPlacementCurve& Curve, int32_t Opacity)
{
    TTemplatePoints points;
    points.X0 = Curve.P[0].X;
    points.Y0 = Curve.P[0].Y;
    points.XC = Curve.P[1].X;
    points.YC = Curve.P[1].Y;
    points.X1 = Curve.P[2].X;
    points.Y1 = Curve.P[2].Y;
    points.XC2 = Curve.P[3].X;
    points.YC2 = Curve.P[3].Y;
    // The slider's position is clamped into a byte.
    points.Opacity = Byte(std::clamp(Opacity, 0, 255));
    return points;
}

bool IsLeftDrag(TEyebrowPlacement::TEyebrowDrag Mode)
{
    return Mode == TEyebrowPlacement::edLeftCurve || Mode == TEyebrowPlacement::edLeftP0 ||
           Mode == TEyebrowPlacement::edLeftP1 || Mode == TEyebrowPlacement::edLeftP2 ||
           Mode == TEyebrowPlacement::edLeftP3;
}

// The drag a curve handle starts: the overlay numbers the handles A0, B0, A1, B1, ... in turn.
TEyebrowPlacement::TEyebrowDrag DragOfHit(TCurveHitCode Hit)
{
    // Only the low seven bits of the hit code name the handle. Odd codes are left-side handles and
    // even codes right-side ones: 1 and 2 drag a whole curve, and 3 to 10 drag points P0 to P3 in
    // turn. For example, 7 gives edLeftP2.
    switch (Hit & 0x7F) {
    case 1:
        return TEyebrowPlacement::edLeftCurve;
    case 2:
        return TEyebrowPlacement::edRightCurve;
    case 3:
        return TEyebrowPlacement::edLeftP0;
    case 4:
        return TEyebrowPlacement::edRightP0;
    case 5:
        return TEyebrowPlacement::edLeftP1;
    case 6:
        return TEyebrowPlacement::edRightP1;
    case 7:
        return TEyebrowPlacement::edLeftP2;
    case 8:
        return TEyebrowPlacement::edRightP2;
    case 9:
        return TEyebrowPlacement::edLeftP3;
    case 10:
        return TEyebrowPlacement::edRightP3;
    default:
        return TEyebrowPlacement::edNone;
    }
}

} // namespace

std::vector<std::string> TEyebrowPlacement::EyebrowTemplateFiles(int32_t Item)
{
    const std::string folder = StoredImagesFolder() + "eyebrows/";
    static const char* const Lashes[4][2] = {
        {"EyeU", "EyeL"}, {"n006U", "n006L"}, {"n007U", "n007L"}, {"EyeH", "EyeL"}};
    // An eyelash item gives four files in the order upper left, upper right, lower left, lower
    // right.
    if (Item >= 0 && Item < FirstEyebrowItem) {
        const std::string upper = Lashes[Item][0], lower = Lashes[Item][1];
        return {folder + upper + "Left.zvt", folder + upper + "Right.zvt", folder + lower + "Left.zvt",
                folder + lower + "Right.zvt"};
    }
    if (Item < FirstEyebrowItem || Item >= EyebrowSetCount)
        return {};
    const bool male = Item < FirstEyebrowItem + 13;
    // For example, item 5 gives male number 2, so the files are m002l.zvt and m002r.zvt. Item 17
    // gives female number 17 − 4 − 13 + 1 = 1, so w001l.zvt and w001r.zvt.
    const int number = male ? Item - FirstEyebrowItem + 1 : Item - FirstEyebrowItem - 13 + 1;
    char left[16], right[16];
    std::snprintf(left, sizeof left, "%c%03dl.zvt", male ? 'm' : 'w', number);
    std::snprintf(right, sizeof right, "%c%03dr.zvt", male ? 'm' : 'w', number);
    return {folder + left, folder + right};
}

// ---- Controls ----------------------------------------------------------------------------------------

TEyebrowPlacement::TEyebrowPlacement(THost Host, QWidget* Panel) : FHost(std::move(Host))
{
    FGroup = Named(new QGroupBox(Panel), "grpEBAdding");
    auto* l = new QVBoxLayout(FGroup);
    cmbEBselect = Named(new QComboBox(FGroup), "cmbEBselect");
    cmbEBselect->addItems(EyebrowSetCaptions());
    cmbEBselect->setCurrentIndex(FirstEyebrowItem);
    l->addWidget(cmbEBselect);
    chkSingleOpa = Named(new QCheckBox(FGroup), "chkSingleOpa");
    chkSingleOpa->setChecked(true);
    l->addWidget(chkSingleOpa);
    trbLeftEB = MakeSlider(FGroup, "trbLeftEB", 0, 255, 101);
    EdtLeftEB = Named(new TNumEdit(FGroup), "EdtLeftEB");
    // The edits show the positions as whole percentages: 101 gives 39 and 102 gives 40.
    EdtLeftEB->SetValue(101 * 100 / 255);
    l->addWidget(SliderRow(FGroup, Named(new QLabel(FGroup), "Label11"), trbLeftEB, EdtLeftEB));
    trbRightEB = MakeSlider(FGroup, "trbRightEB", 0, 255, 102);
    edtRightEB = Named(new TNumEdit(FGroup), "edtRightEB");
    edtRightEB->SetValue(102 * 100 / 255);
    l->addWidget(SliderRow(FGroup, Named(new QLabel(FGroup), "Label13"), trbRightEB, edtRightEB));
    for (QSlider* slider : {trbLeftEB, trbRightEB})
        JumpOnClick(slider);
    auto* buttons = new QHBoxLayout;
    for (const char* name : {"btnApplyEBAdding", "btnCancelEBAdding"})
        buttons->addWidget(Named(new QPushButton(FGroup), name));
    l->addLayout(buttons);
    // The group stays hidden until SetEyebrowMode turns the mode on.
    FGroup->hide();

    ZvShape1 = Named(new TZvShape(FHost.Area), "ZvShape1");
    // Mouse tracking lets the overlay set hover cursors over the handles while no button is held.
    ZvShape1->setMouseTracking(true);
    ZvShape1->SetPenMode(TPenMode::pmNotMerge);
    ZvShape1->hide();
}

void TEyebrowPlacement::Connect()
{
    QWidget* window = FHost.Window;
    // Wraps any handler in a slot that runs it as the host's command named Caption; Quiet means
    // the command shows no busy cursor.
    const auto command = [this](const char* Caption, bool Quiet, auto Work) {
        return [this, Caption, Quiet, Work](auto... Arguments) {
            FHost.Command(
                Caption, [&] { Work(Arguments...); }, Quiet);
        };
    };
    QObject::connect(cmbEBselect, &QComboBox::activated, window,
                     command("Add Eyebrows or Eyelash", false, [this](int) { cmbEBselectChange(); }));
    const auto slider = [&](QSlider* Slider, void (TEyebrowPlacement::*Change)(int), bool Left) {
        // Moving a slider only updates its edit and its linked slider; the templates are redrawn
        // on release.
        QObject::connect(
            Slider, &QSlider::valueChanged, window,
            command("Opacity", true, [this, Change](int Position) { (this->*Change)(Position); }));
        QObject::connect(Slider, &QSlider::sliderReleased, window,
                         command("Opacity", true, [this, Left] { trbEBMouseUp(Left); }));
        // Keys and clicks beside the handle move the slider without a release: redraw once they did.
        QObject::connect(Slider, &QSlider::actionTriggered, window, [this, window, Slider, Left](int Action) {
            // Drags are left to sliderReleased. The redraw is queued because, when this signal
            // fires, the slider's value has not changed yet.
            if (Action == QAbstractSlider::SliderMove || Slider->isSliderDown())
                return;
            QMetaObject::invokeMethod(
                window,
                [this, Left] {
                    FHost.Command(
                        "Opacity", [&] { trbEBMouseUp(Left); }, true);
                },
                Qt::QueuedConnection);
        });
    };
    slider(trbLeftEB, &TEyebrowPlacement::trbLeftEBChange, true);
    slider(trbRightEB, &TEyebrowPlacement::trbRightEBChange, false);
    QObject::connect(EdtLeftEB, &QLineEdit::editingFinished, window,
                     command("Opacity", true, [this] { EdtLeftEBExit(); }));
    QObject::connect(edtRightEB, &QLineEdit::editingFinished, window,
                     command("Opacity", true, [this] { edtRightEBExit(); }));
    QObject::connect(chkSingleOpa, &QCheckBox::clicked, window,
                     command("Opacity", true, [this](bool) { chkSingleOpaClick(); }));
    QObject::connect(FGroup->findChild<QPushButton*>("btnApplyEBAdding"), &QPushButton::clicked, window,
                     command("Add Eyebrows or Eyelash", false, [this](bool) { btnApplyEBAddingClick(); }));
    QObject::connect(FGroup->findChild<QPushButton*>("btnCancelEBAdding"), &QPushButton::clicked, window,
                     command("Add Eyebrows or Eyelash", false, [this](bool) { btnCancelEBAddingClick(); }));
    QObject::connect(
        ZvShape1, &TZvShape::MouseDown, window,
        command("Tool", true, [this](Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
            ZvShape1MouseDown(Button, QPoint(X, Y));
        }));
    QObject::connect(
        ZvShape1, &TZvShape::MouseMove, window,
        command("Tool", true, [this](Qt::MouseButtons Buttons, Qt::KeyboardModifiers, int X, int Y) {
            ZvShape1MouseMove(Buttons, QPoint(X, Y));
        }));
    QObject::connect(
        ZvShape1, &TZvShape::MouseUp, window,
        command("Tool", true, [this](Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
            ZvShape1MouseUp(Button, QPoint(X, Y));
        }));
}

TPoint TEyebrowPlacement::ToCanvas(const TPoint& P) const
{
    const TZoomView& view = FHost.View();
    const int64_t zoom = view.Zoom();
    // Zoom is a percentage, worked in 64 bits. For example, zoom 200 with origin (10, 5) maps
    // image point (30, 40) to (70, 85).
    return {int32_t(zoom * P.X / 100 + view.Origin().X), int32_t(zoom * P.Y / 100 + view.Origin().Y)};
}

void TEyebrowPlacement::EnableOpacities(bool On)
{
    for (QWidget* control :
         std::initializer_list<QWidget*>{chkSingleOpa, trbLeftEB, EdtLeftEB, trbRightEB, edtRightEB})
        control->setEnabled(On);
}

// ---- The mode ----------------------------------------------------------------------------------------

void TEyebrowPlacement::SetEyebrowMode(bool On)
{
    if (!On) {
        // Leaving asks whether to apply only when curves are shown; a cancelled answer is ignored
        // here.
        if (FEyebrowMode)
            FinishEyebrowPlacement(FEyebrowShown, FEyebrowShown);
        return;
    }
    if (FEyebrowMode)
        return;
    FEyebrowMode = true;
    FEyebrowShown = false;
    FHost.Line->Anchored = false;
    // Each entry starts without curves, without an anchored line and without a drag.
    FEyebrowDragMode = edNone;
    // The window's groups give way first, so that the panel never holds both at once.
    FHost.Entering();
    FGroup->setVisible(true);
    FGroup->setEnabled(true);
    // The opacity controls stay disabled until the base line gives the curves something to shade.
    EnableOpacities(false);
    FLeftRect = FRightRect = TRect();
    FHost.ArrangePanels();
}

void TEyebrowPlacement::Forget()
{
    FEyebrowMode = false;
    // Clears the mode's flags without touching the widgets, the overlay or the layer backup.
    FEyebrowShown = false;
}

void TEyebrowPlacement::InitEyebrowCurves()
{
    // The left end is the one with the smaller x; with both alike, the second click's.
    const TPoint start = FHost.Line->Start;
    const bool startIsLeft = start.X < FLineEnd.X;
    const TPoint l = startIsLeft ? start : FLineEnd, r = startIsLeft ? FLineEnd : start;
    const int32_t xl = l.X, yl = l.Y, dx = r.X - l.X, dy = r.Y - l.Y;
    // The kind comes from the set loaded last; cmbEBselectChange calls this again when a newly
    // loaded set changes it.
    const bool lashes = FLeftCurve.Kind == 1;
    if (lashes) {
        FLeftCurve.P = {TPoint{xl + 3 * dx / 10, yl + 3 * dy / 10},
                        TPoint{xl + (3 * dx + 2 * dy) / 20, yl + (3 * dy - 2 * dx) / 20}, TPoint{xl, yl},
                        TPoint{Round(0.15 * dx - 0.12 * dy + xl), Round(0.15 * dy + 0.12 * dx + yl)}};
        FRightCurve.P = {TPoint{xl + 7 * dx / 10, yl + 7 * dy / 10},
                         TPoint{xl + (17 * dx + 2 * dy) / 20, yl + (17 * dy - 2 * dx) / 20}, r,
                         TPoint{xl + Round(0.85 * dx - 0.12 * dy), yl + Round(0.12 * dx + 0.85 * dy)}};
    } else {
        // Each curve is laid out relative to the line, with P[2] at the line's end. For example,
        // with ends (100, 200) and (200, 200), so dx = 100 and dy = 0, the left curve is (140,
        // 200), (110, 190), (100, 200), (110, 210) and the right is (160, 200), (190, 190), (200,
        // 200), (190, 210).
        FLeftCurve.P = {TPoint{xl + 2 * dx / 5, yl + 2 * dy / 5},
                        TPoint{xl + (dx + dy) / 10, yl + (dy - dx) / 10}, TPoint{xl, yl},
                        TPoint{xl + (dx - dy) / 10, yl + (dx + dy) / 10}};
        FRightCurve.P = {TPoint{xl + 3 * dx / 5, yl + 3 * dy / 5},
                         TPoint{xl + (9 * dx + dy) / 10, yl + (9 * dy - dx) / 10}, r,
                         TPoint{xl + (9 * dx - dy) / 10, yl + (9 * dy + dx) / 10}};
    }
    // New curves reset both opacities to the kind's default.
    const int32_t opacity = lashes ? EyelashOpacity : EyebrowOpacity;
    trbLeftEB->setValue(opacity);
    trbRightEB->setValue(opacity);
    FEyebrowShown = true;
    FRepaintLeft = FRepaintRight = true;
    FLeftGuide = FRightGuide = false;
    ZvShape1->SetShape(lashes ? stEyeShape : stEyebrowcurve);
    ZvShape1->show();
    ZvShape1->raise();
    // The base line's guide gives way to the overlay once the curves exist.
    FHost.Guide->hide();
    EnableOpacities(true);
    FEyebrowDragMode = edNone;
    FGroup->setEnabled(true);
}

void TEyebrowPlacement::UpdateEyebrowPreview(bool Render)
{
    TMyFilter* document = FHost.Document();
    if (!FEyebrowShown || !document)
        return;
    std::array<TPoint, 4> a, b;
    for (size_t i = 0; i < 4; ++i) {
        a[i] = ToCanvas(FLeftCurve.P[i]);
        b[i] = ToCanvas(FRightCurve.P[i]);
    }
    // The overlay covers the canvas exactly and takes its handles in canvas coordinates.
    ZvShape1->setGeometry(FHost.Canvas->geometry());
    ZvShape1->SetGuideCurves(FLeftGuide, FRightGuide);
    if (FLeftCurve.Kind == 1)
        ZvShape1->SetEyePoints(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
    else
        ZvShape1->SetEyebrowPoints(a[0], a[1], a[2], b[0], b[1], b[2]);
    ZvShape1->update();
    // Without Render, only the overlay moves and the layer is left untouched.
    if (!Render)
        return;
    // Only what the last preview drew goes back to the kept layer; both sides are drawn anew, so an
    // overlap of the two never loses one side.
    const TRect before = UnionRect(FLeftRect, FRightRect);
    document->RestoreBackupRect(FLeftRect);
    document->RestoreBackupRect(FRightRect);
    const TTemplatePoints left = TemplatePointsOf(FLeftCurve, trbLeftEB->value());
    const TTemplatePoints right = TemplatePointsOf(FRightCurve, trbRightEB->value());
    if (FLeftCurve.Kind == 1)
        document->PreviewEyelashTemplates(left, FLeftRect, right, FRightRect);
    else
        document->PreviewEyebrowTemplates(left, FLeftRect, right, FRightRect);
    // The changed area covers both the old and the new preview rectangles, clipped to the picture.
    const TRect changed = IntersectRect(UnionRect(before, UnionRect(FLeftRect, FRightRect)),
                                        {0, 0, document->GetWidth(), document->GetHeight()});
    document->SetUpdateRect(changed);
    if (!changed.IsEmpty())
        FHost.Render(true);
    FRepaintLeft = FRepaintRight = false;
}

void TEyebrowPlacement::RedrawEyebrowSides(bool Left, bool Right)
{
    if (!FEyebrowShown)
        return;
    // The requested sides are added to any already pending, but the preview then draws both sides
    // and clears both flags.
    FRepaintLeft = FRepaintLeft || Left;
    FRepaintRight = FRepaintRight || Right;
    UpdateEyebrowPreview(true);
}

bool TEyebrowPlacement::FinishEyebrowPlacement(bool Apply, bool Ask)
{
    // Outside the mode there is nothing to finish, and the placement counts as finished.
    if (!FEyebrowMode)
        return true;
    bool apply = Apply;
    if (Ask) {
        apply = false;
        if (FEyebrowShown) {
            // Asks only when curves are shown. Cancel returns false and leaves the placement as it
            // is.
            switch (ShowMessage(FHost.Window, TMessageKind::YesNoCancel, "Apply this change?")) {
            case TMessageAnswer::Yes:
                apply = true;
                break;
            case TMessageAnswer::No:
                break;
            default:
                return false;
            }
        }
    }
    TMyFilter* document = FHost.Document();
    // Without curves there is no preview and no backup to undo, so the mode simply ends.
    if (!FEyebrowShown || !document) {
        LeaveEyebrowMode();
        return true;
    }
    // Whatever happens below, the placement ends and leaves no preview behind.
    const auto close = [this, document] {
        document->FreeBackup();
        document->FreeEyebrowTemplates();
        LeaveEyebrowMode();
        FHost.Render(false);
    };
    try {
        // The layer goes back to its state before the preview first, so the final templates are
        // drawn onto the untouched layer.
        document->RestoreBackup();
        if (apply)
            DrawEyebrowPlacement();
    } catch (...) {
        close();
        throw;
    }
    close();
    return true;
}

void TEyebrowPlacement::DrawEyebrowPlacement()
{
    TBusyCursor busy;
    TMyFilter& document = *FHost.Document();
    const TTemplatePoints left = TemplatePointsOf(FLeftCurve, trbLeftEB->value());
    const TTemplatePoints right = TemplatePointsOf(FRightCurve, trbRightEB->value());
    // The undo step covers the layer the placement backed up, which is not necessarily the layer
    // that is current now.
    TUndoStep step(document.History, FEyebrowLayer);
    try {
        if (FLeftCurve.Kind == 1)
            document.DrawEyelashTemplates(left, right);
        else
            document.DrawEyebrowTemplates(left, right);
    } catch (...) {
        // The placement's own backup ends with it; the step then puts the layer back.
        document.RestoreBackup();
        throw;
    }
    // The step is committed only after both sides are drawn; a failure above leaves it
    // uncommitted.
    step.Commit("Add Eyebrows or Eyelash", hbkColor);
    // The placement changed the picture like any other step.
    document.FModified = true;
    FHost.Drawn();
}

void TEyebrowPlacement::LeaveEyebrowMode()
{
    ZvShape1->hide();
    FHost.Guide->hide();
    FEyebrowMode = false;
    FEyebrowShown = false;
    FHost.Line->Anchored = false;
    FEyebrowDragMode = edNone;
    FLeftRect = FRightRect = TRect();
    FGroup->setVisible(false);
    // The host is told last, once every flag and control is back to its state outside the mode.
    FHost.Left();
}

// ---- The base line -----------------------------------------------------------------------------------

void TEyebrowPlacement::BaseLineClick(TPoint Point)
{
    // Once the curves exist, clicks drag handles instead of drawing a new line.
    if (FEyebrowShown)
        return;
    TLineAnchor& line = *FHost.Line;
    if (!line.Anchored) {
        line.Start = Point;
        // The first click anchors the line; the canvas then follows the mouse with it until the
        // second click.
        line.Anchored = true;
        FHost.Guide->show();
        FHost.Guide->raise();
        FHost.Canvas->setCursor(ProgramCursor(9));
    } else {
        line.Anchored = false;
        FLineEnd = Point;
        FHost.Canvas->setCursor(ProgramCursor(8));
        TMyFilter& document = *FHost.Document();
        // The layer current at the second click is the one the whole placement draws into and
        // undoes.
        FEyebrowLayer = document.FCurrentKind;
        // The preview draws into the layer itself: without a copy to go back to there is no placement.
        document.BackupLayer(FEyebrowLayer);
        // The backup must exist and be of this layer; otherwise the placement is refused with an
        // error.
        if (document.Caches.FBackupKind != FEyebrowLayer || !document.Caches.FBackup) {
            document.FreeBackup();
            FHost.Guide->hide();
            throw EVistrelError("Eyebrows and eyelashes cannot be added to this layer.");
        }
        // The curves come first because cmbEBselectChange does nothing until FEyebrowShown is set.
        InitEyebrowCurves();
        cmbEBselectChange();
        FHost.Guide->hide();
    }
    FHost.UpdateLine();
    // Either click ends any stroke the tool had marked active.
    FHost.Tools().SetStrokeActive(false);
}

// ---- Template sets and opacities ---------------------------------------------------------------------

void TEyebrowPlacement::cmbEBselectChange()
{
    TMyFilter* document = FHost.Document();
    if (!FEyebrowMode || !FEyebrowShown || !document)
        return;
    const int32_t kindBefore = FLeftCurve.Kind;
    const std::vector<std::string> files = EyebrowTemplateFiles(cmbEBselect->currentIndex());
    // The set counts as present only when every file it names is an existing file; an out-of-range
    // item names none.
    bool present = !files.empty();
    for (const std::string& file : files)
        present = present && QFileInfo(QString::fromStdString(file)).isFile();
    if (!present) {
        const QString first = files.size() > 0 ? QString::fromStdString(files[0]) : QString();
        const QString second = files.size() > 1 ? QString::fromStdString(files[1]) : QString();
        ShowMessage(FHost.Window, TMessageKind::Error,
                    QString("Error: file- '%1' and '%2' are missing.").arg(first, second));
        FinishEyebrowPlacement(false, false);
        return;
    }
    try {
        if (files.size() == 4) {
            document->LoadEyelashTemplates(files[0], files[1], files[2], files[3]);
            // Four files mean an eyelash set, kind 1; two files mean an eyebrow set, kind 0.
            FLeftCurve.Kind = FRightCurve.Kind = 1;
        } else {
            document->LoadEyebrowTemplates(files[0], files[1]);
            FLeftCurve.Kind = FRightCurve.Kind = 0;
        }
    } catch (const std::exception& error) {
        // A set that cannot be read ends the placement as a missing one does, and says why.
        FinishEyebrowPlacement(false, false);
        ShowMessage(FHost.Window, TMessageKind::Error, QString::fromUtf8(error.what()));
        return;
    }
    ZvShape1->SetShape(FLeftCurve.Kind == 1 ? stEyeShape : stEyebrowcurve);
    // The two kinds lay out their curves differently, so a change of kind rebuilds them from the
    // base line.
    if (FLeftCurve.Kind != kindBefore)
        InitEyebrowCurves();
    RedrawEyebrowSides(true, true);
}

void TEyebrowPlacement::trbLeftEBChange(int Position)
{
    // The edit shows a whole percentage; for example, position 153 gives 60.
    EdtLeftEB->SetValue(Position * 100 / 255);
    // Checking for a different value first stops the two linked sliders from setting each other
    // back and forth.
    if (chkSingleOpa->isChecked() && trbRightEB->value() != Position)
        trbRightEB->setValue(Position);
}

void TEyebrowPlacement::trbRightEBChange(int Position)
{
    edtRightEB->SetValue(Position * 100 / 255);
    if (chkSingleOpa->isChecked() && trbLeftEB->value() != Position)
        trbLeftEB->setValue(Position);
}

void TEyebrowPlacement::trbEBMouseUp(bool Left)
{
    // With single opacity ticked, a release on either slider redraws both sides.
    const bool both = chkSingleOpa->isChecked();
    RedrawEyebrowSides(Left || both, !Left || both);
}

void TEyebrowPlacement::EdtLeftEBExit()
{
    // Converts the typed percentage to a position and writes the edit back from the slider. For
    // example, 150 gives 382, which is clamped to 255, so the edit then shows 100.
    trbLeftEB->setValue(std::clamp(EdtLeftEB->IntValue() * 255 / 100, 0, 255));
    EdtLeftEB->SetValue(trbLeftEB->value() * 100 / 255);
    trbEBMouseUp(true);
}

void TEyebrowPlacement::edtRightEBExit()
{
    trbRightEB->setValue(std::clamp(edtRightEB->IntValue() * 255 / 100, 0, 255));
    edtRightEB->SetValue(trbRightEB->value() * 100 / 255);
    trbEBMouseUp(false);
}

void TEyebrowPlacement::chkSingleOpaClick()
{
    if (!chkSingleOpa->isChecked())
        return;
    // Ticking the box brings both sides to the integer mean; for example, 101 and 102 give 101.
    const int mean = (trbLeftEB->value() + trbRightEB->value()) / 2;
    trbLeftEB->setValue(mean);
    trbRightEB->setValue(mean);
    RedrawEyebrowSides(true, true);
}

void TEyebrowPlacement::btnApplyEBAddingClick()
{
    FinishEyebrowPlacement(true, false);
}

void TEyebrowPlacement::btnCancelEBAddingClick()
{
    FinishEyebrowPlacement(false, false);
}

// ---- Dragging the curves -----------------------------------------------------------------------------

void TEyebrowPlacement::DragPress(QPoint Position)
{
    // Keeps the press point and copies of both curves, so each move is measured from the press
    // rather than added up.
    FDragStart = FHost.View().ImagePoint(Position);
    FLeftBackup = FLeftCurve;
    FRightBackup = FRightCurve;
    FEyebrowDragMode = DragOfHit(ZvShape1->HitTestCurve(Position.x(), Position.y()));
    // Only the dragged curve's side shows its guide.
    FLeftGuide = FEyebrowDragMode != edNone && IsLeftDrag(FEyebrowDragMode);
    FRightGuide = FEyebrowDragMode != edNone && !IsLeftDrag(FEyebrowDragMode);
    FHost.Tools().SetStrokeActive(FEyebrowDragMode != edNone);
    // A press only updates the overlay; the layer is not redrawn until the handle moves.
    UpdateEyebrowPreview(false);
}

void TEyebrowPlacement::DragMove(QPoint Position)
{
    if (FEyebrowDragMode == edNone)
        return;
    const TPoint p = FHost.View().ImagePoint(Position);
    const int32_t dx = p.X - FDragStart.X, dy = p.Y - FDragStart.Y;
    const bool left = IsLeftDrag(FEyebrowDragMode);
    TPlacementCurve& curve = left ? FLeftCurve : FRightCurve;
    const TPlacementCurve& backup = left ? FLeftBackup : FRightBackup;
    const auto move = [&](size_t Index) {
        // Every moved point is the backup's point plus the whole offset since the press.
        curve.P[Index] = {backup.P[Index].X + dx, backup.P[Index].Y + dy};
    };
    switch (FEyebrowDragMode) {
    case edLeftCurve:
    case edRightCurve:
        for (size_t i = 0; i < 4; ++i)
            move(i);
        break;
    case edLeftP0:
    case edRightP0:
        move(0);
        break;
    case edLeftP1:
    case edRightP1:
        move(1);
        break;
    case edLeftP2:
    case edRightP2:
        move(2);
        break;
    case edLeftP3:
    case edRightP3:
        move(3);
        break;
    case edNone:
        break;
    }
    // The templates follow the drag: the quick placement keeps up with the mouse.
    (left ? FRepaintLeft : FRepaintRight) = true;
    UpdateEyebrowPreview(true);
}

void TEyebrowPlacement::DragRelease()
{
    FLeftGuide = FRightGuide = false;
    // A real drag redraws its side once more on release; a press that hit nothing only refreshes
    // the overlay.
    if (FEyebrowDragMode != edNone)
        RedrawEyebrowSides(IsLeftDrag(FEyebrowDragMode), !IsLeftDrag(FEyebrowDragMode));
    else
        UpdateEyebrowPreview(false);
    FEyebrowDragMode = edNone;
    FHost.Tools().SetStrokeActive(false);
}

// ---- The canvas's and the overlay's mouse
// ------------------------------------------------------------------------------

void TEyebrowPlacement::ZvShape1MouseDown(Qt::MouseButton Button, QPoint Position)
{
    FHost.Press(Button, Position);
}

void TEyebrowPlacement::ZvShape1MouseMove(Qt::MouseButtons Buttons, QPoint Position)
{
    // Hover cursors change only while the left button is up and the tool is on.
    if (!(Buttons & Qt::LeftButton) && FHost.ToolOn()) {
        switch (ZvShape1->HitTestCurve(Position.x(), Position.y()) & 0x7F) {
        // The codes follow DragOfHit: whole curves get the move cursor, P1 and P3 get program
        // cursor 6, and P0 and P2 get the cross.
        case 1:
        case 2:
            ZvShape1->setCursor(Qt::SizeAllCursor);
            break;
        case 5:
        case 6:
        case 9:
        case 10:
            ZvShape1->setCursor(ProgramCursor(6));
            break;
        case 3:
        case 4:
        case 7:
        case 8:
            ZvShape1->setCursor(Qt::CrossCursor);
            break;
        default:
            ZvShape1->unsetCursor();
            break;
        }
    }
    // The move also goes on to the host, so the overlay's mouse reaches the canvas handlers.
    FHost.Move(Buttons, Position);
}

void TEyebrowPlacement::ZvShape1MouseUp(Qt::MouseButton Button, QPoint Position)
{
    FHost.Release(Button, Position);
}

bool TEyebrowPlacement::CanvasPress(Qt::MouseButton Button, QPoint Position)
{
    // The overlay steps aside while the right button is held, to show the picture beneath.
    if (Button == Qt::RightButton && FEyebrowShown)
        ZvShape1->hide();
    // Returns false to leave the event to others; only a left press with the tool on and no stroke
    // already active is taken.
    if (Button != Qt::LeftButton || FHost.Tools().StrokeActive() || !FHost.ToolOn())
        return false;
    if (FEyebrowShown)
        DragPress(Position);
    else if (!FHost.Document()->IsHistoryPending())
        FHost.Click(FHost.View().ImagePoint(Position));
    return true;
}

void TEyebrowPlacement::CanvasMove(Qt::MouseButtons Buttons, QPoint Position)
{
    if (!FEyebrowShown)
        FHost.UpdateLine();
    else if ((Buttons & Qt::LeftButton) && FHost.Tools().StrokeActive())
        DragMove(Position);
}

void TEyebrowPlacement::CanvasRelease(Qt::MouseButton Button, QPoint)
{
    if (Button == Qt::RightButton && FEyebrowShown)
        ZvShape1->show();
    // Ends a drag only if the press started one.
    if (Button == Qt::LeftButton && FHost.ToolOn() && FHost.Tools().StrokeActive())
        DragRelease();
}

bool TEyebrowPlacement::OverlayBack()
{
    // Returns whether there was an overlay to bring back, which is only while curves are shown.
    if (!FEyebrowShown)
        return false;
    ZvShape1->show();
    return true;
}
