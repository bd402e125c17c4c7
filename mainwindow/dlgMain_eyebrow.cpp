// Eyebrow and eyelash placement on the canvas: the base line, the two curves on the overlay, their
// dragging with a live preview, the template sets and opacities, and closing as one undo step.
#include "editors/frame/Art.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/myshape.h"

#include "engine/core.h"
#include "files/StoredItems.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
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
    QStringList captions;
    for (int i = 1; i <= 4; ++i)
        captions << QString("Eyelash %1").arg(i);
    for (int i = 1; i <= 13; ++i)
        captions << QString("Male %1").arg(i);
    for (int i = 1; i <= 12; ++i)
        captions << QString("Female %1").arg(i);
    return captions;
}

constexpr int32_t FirstEyebrowItem = 4;
constexpr int32_t EyebrowSetCount = 29;

// Eyebrow sets take 60 % of the full opacity, eyelashes all of it.
constexpr int32_t EyelashOpacity = 255;
constexpr int32_t EyebrowOpacity = 255 * 60 / 100;

TPoint ToCanvas(const TPoint& P, int32_t Zoom, const TPoint& Origin)
{
    return {int32_t(int64_t(Zoom) * P.X / 100 + Origin.X), int32_t(int64_t(Zoom) * P.Y / 100 + Origin.Y)};
}

TTemplatePoints TemplatePointsOf(const TForm1::TPlacementCurve& Curve, int32_t Opacity)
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
    points.Opacity = Byte(std::clamp(Opacity, 0, 255));
    return points;
}

TRect Enclosing(const TRect& A, const TRect& B)
{
    if (A.IsEmpty())
        return B;
    if (B.IsEmpty())
        return A;
    return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
            std::max(A.Bottom, B.Bottom)};
}

bool IsLeftDrag(TForm1::TEyebrowDrag Mode)
{
    return Mode == TForm1::edLeftCurve || Mode == TForm1::edLeftP0 || Mode == TForm1::edLeftP1 ||
           Mode == TForm1::edLeftP2 || Mode == TForm1::edLeftP3;
}

// The drag a curve handle starts: the overlay numbers the handles A0, B0, A1, B1, ... in turn.
TForm1::TEyebrowDrag DragOfHit(TCurveHitCode Hit)
{
    switch (Hit & 0x7F) {
    case 1:
        return TForm1::edLeftCurve;
    case 2:
        return TForm1::edRightCurve;
    case 3:
        return TForm1::edLeftP0;
    case 4:
        return TForm1::edRightP0;
    case 5:
        return TForm1::edLeftP1;
    case 6:
        return TForm1::edRightP1;
    case 7:
        return TForm1::edLeftP2;
    case 8:
        return TForm1::edRightP2;
    case 9:
        return TForm1::edLeftP3;
    case 10:
        return TForm1::edRightP3;
    default:
        return TForm1::edNone;
    }
}

} // namespace

std::vector<std::string> TForm1::EyebrowTemplateFiles(int32_t Item)
{
    const std::string folder = StoredImagesFolder() + "eyebrows/";
    static const char* const Lashes[4][2] = {
        {"EyeU", "EyeL"}, {"n006U", "n006L"}, {"n007U", "n007L"}, {"EyeH", "EyeL"}};
    if (Item >= 0 && Item < FirstEyebrowItem) {
        const std::string upper = Lashes[Item][0], lower = Lashes[Item][1];
        return {folder + upper + "Left.zvt", folder + upper + "Right.zvt", folder + lower + "Left.zvt",
                folder + lower + "Right.zvt"};
    }
    if (Item < FirstEyebrowItem || Item >= EyebrowSetCount)
        return {};
    const bool male = Item < FirstEyebrowItem + 13;
    const int number = male ? Item - FirstEyebrowItem + 1 : Item - FirstEyebrowItem - 13 + 1;
    char left[16], right[16];
    std::snprintf(left, sizeof left, "%c%03dl.zvt", male ? 'm' : 'w', number);
    std::snprintf(right, sizeof right, "%c%03dr.zvt", male ? 'm' : 'w', number);
    return {folder + left, folder + right};
}

// ---- Controls ----------------------------------------------------------------------------------------

void TForm1::CreateEyebrowControls()
{
    grpEBAdding = Named(new QGroupBox(Panel2), "grpEBAdding");
    auto* l = new QVBoxLayout(grpEBAdding);
    cmbEBselect = Named(new QComboBox(grpEBAdding), "cmbEBselect");
    cmbEBselect->addItems(EyebrowSetCaptions());
    cmbEBselect->setCurrentIndex(FirstEyebrowItem);
    l->addWidget(cmbEBselect);
    chkSingleOpa = Named(new QCheckBox(grpEBAdding), "chkSingleOpa");
    chkSingleOpa->setChecked(true);
    l->addWidget(chkSingleOpa);
    trbLeftEB = MakeSlider(grpEBAdding, "trbLeftEB", 0, 255, 101);
    EdtLeftEB = Named(new TNumEdit(grpEBAdding), "EdtLeftEB");
    EdtLeftEB->SetValue(101 * 100 / 255);
    l->addWidget(SliderRow(grpEBAdding, Named(new QLabel(grpEBAdding), "Label11"), trbLeftEB, EdtLeftEB));
    trbRightEB = MakeSlider(grpEBAdding, "trbRightEB", 0, 255, 102);
    edtRightEB = Named(new TNumEdit(grpEBAdding), "edtRightEB");
    edtRightEB->SetValue(102 * 100 / 255);
    l->addWidget(SliderRow(grpEBAdding, Named(new QLabel(grpEBAdding), "Label13"), trbRightEB, edtRightEB));
    for (QSlider* slider : {trbLeftEB, trbRightEB})
        JumpOnClick(slider);
    auto* buttons = new QHBoxLayout;
    for (const char* name : {"btnApplyEBAdding", "btnCancelEBAdding"})
        buttons->addWidget(Named(new QPushButton(grpEBAdding), name));
    l->addLayout(buttons);
    grpEBAdding->hide();

    ZvShape1 = Named(new TZvShape(pnImage), "ZvShape1");
    ZvShape1->setMouseTracking(true);
    ZvShape1->SetPenMode(TPenMode::pmNotMerge);
    ZvShape1->hide();
    // The eyebrow group is the last of the side panel's option groups: the controls of this group and
    // of the colour presets above it are wired once they all exist.
    ConnectEyebrowControls();
    for (QSlider* slider : {trbBrushSize, trbBrushOpacity, trbStampBrushOpacity, trbSelBrushSize})
        JumpOnClick(slider);
    FColorPresets->Connect();
}

void TForm1::ConnectEyebrowControls()
{
    connect(Action("actAddEB"), &QAction::triggered, this, [this] {
        Command(
            "Add Eyebrows or Eyelash", [&] { actAddEBExecute(); }, true);
    });
    connect(cmbEBselect, &QComboBox::activated, this,
            [this] { Command("Add Eyebrows or Eyelash", [&] { cmbEBselectChange(); }); });
    const auto slider = [this](QSlider* Slider, void (TForm1::*Change)(int), bool Left) {
        connect(Slider, &QSlider::valueChanged, this, [this, Change](int Position) {
            Command(
                "Opacity", [&] { (this->*Change)(Position); }, true);
        });
        connect(Slider, &QSlider::sliderReleased, this, [this, Left] {
            Command(
                "Opacity", [&] { trbEBMouseUp(Left); }, true);
        });
        // Keys and clicks beside the handle move the slider without a release: redraw once they did.
        connect(Slider, &QSlider::actionTriggered, this, [this, Slider, Left](int Action) {
            if (Action == QAbstractSlider::SliderMove || Slider->isSliderDown())
                return;
            QMetaObject::invokeMethod(
                this,
                [this, Left] {
                    Command(
                        "Opacity", [&] { trbEBMouseUp(Left); }, true);
                },
                Qt::QueuedConnection);
        });
    };
    slider(trbLeftEB, &TForm1::trbLeftEBChange, true);
    slider(trbRightEB, &TForm1::trbRightEBChange, false);
    connect(EdtLeftEB, &QLineEdit::editingFinished, this, [this] {
        Command(
            "Opacity", [&] { EdtLeftEBExit(); }, true);
    });
    connect(edtRightEB, &QLineEdit::editingFinished, this, [this] {
        Command(
            "Opacity", [&] { edtRightEBExit(); }, true);
    });
    connect(chkSingleOpa, &QCheckBox::clicked, this, [this] {
        Command(
            "Opacity", [&] { chkSingleOpaClick(); }, true);
    });
    connect(findChild<QPushButton*>("btnApplyEBAdding"), &QPushButton::clicked, this,
            [this] { Command("Add Eyebrows or Eyelash", [&] { btnApplyEBAddingClick(); }); });
    connect(findChild<QPushButton*>("btnCancelEBAdding"), &QPushButton::clicked, this,
            [this] { Command("Add Eyebrows or Eyelash", [&] { btnCancelEBAddingClick(); }); });
    connect(ZvShape1, &TZvShape::MouseDown, this,
            [this](Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
                Command(
                    "Tool", [&] { ZvShape1MouseDown(Button, QPoint(X, Y)); }, true);
            });
    connect(ZvShape1, &TZvShape::MouseMove, this,
            [this](Qt::MouseButtons Buttons, Qt::KeyboardModifiers, int X, int Y) {
                Command(
                    "Tool", [&] { ZvShape1MouseMove(Buttons, QPoint(X, Y)); }, true);
            });
    connect(ZvShape1, &TZvShape::MouseUp, this,
            [this](Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
                Command(
                    "Tool", [&] { ZvShape1MouseUp(Button, QPoint(X, Y)); }, true);
            });
}

// ---- The mode ----------------------------------------------------------------------------------------

void TForm1::actAddEBExecute()
{
    ReleaseToolButtons();
    if (FDocument && !FDocument->IsHistoryPending())
        SetTool(tcEyebrow);
    UpdateCirCursor();
}

void TForm1::SetEyebrowMode(bool On)
{
    if (!On) {
        if (FEyebrowMode)
            FinishEyebrowPlacement(FEyebrowShown, FEyebrowShown);
        return;
    }
    if (FEyebrowMode)
        return;
    FEyebrowMode = true;
    FEyebrowShown = false;
    FLine.Anchored = false;
    FEyebrowDragMode = edNone;
    grpBrushOption->setVisible(false);
    grpSelOption->setVisible(false);
    grpEBAdding->setVisible(true);
    grpEBAdding->setEnabled(true);
    for (QWidget* control :
         std::initializer_list<QWidget*>{chkSingleOpa, trbLeftEB, EdtLeftEB, trbRightEB, edtRightEB})
        control->setEnabled(false);
    FLeftRect = FRightRect = TRect();
    grpHistory->setEnabled(false);
    grpFilter->setEnabled(false);
    ArrangeSidePanels();
}

void TForm1::InitEyebrowCurves()
{
    // The left end is the one with the smaller x; with both alike, the second click's.
    const bool startIsLeft = FLine.Start.X < FLineEnd.X;
    const TPoint l = startIsLeft ? FLine.Start : FLineEnd, r = startIsLeft ? FLineEnd : FLine.Start;
    const int32_t xl = l.X, yl = l.Y, dx = r.X - l.X, dy = r.Y - l.Y;
    const bool lashes = FLeftCurve.Kind == 1;
    if (lashes) {
        FLeftCurve.P = {TPoint{xl + 3 * dx / 10, yl + 3 * dy / 10},
                        TPoint{xl + (3 * dx + 2 * dy) / 20, yl + (3 * dy - 2 * dx) / 20}, TPoint{xl, yl},
                        TPoint{Round(0.15 * dx - 0.12 * dy + xl), Round(0.15 * dy + 0.12 * dx + yl)}};
        FRightCurve.P = {TPoint{xl + 7 * dx / 10, yl + 7 * dy / 10},
                         TPoint{xl + (17 * dx + 2 * dy) / 20, yl + (17 * dy - 2 * dx) / 20}, r,
                         TPoint{xl + Round(0.85 * dx - 0.12 * dy), yl + Round(0.12 * dx + 0.85 * dy)}};
    } else {
        FLeftCurve.P = {TPoint{xl + 2 * dx / 5, yl + 2 * dy / 5},
                        TPoint{xl + (dx + dy) / 10, yl + (dy - dx) / 10}, TPoint{xl, yl},
                        TPoint{xl + (dx - dy) / 10, yl + (dx + dy) / 10}};
        FRightCurve.P = {TPoint{xl + 3 * dx / 5, yl + 3 * dy / 5},
                         TPoint{xl + (9 * dx + dy) / 10, yl + (9 * dy - dx) / 10}, r,
                         TPoint{xl + (9 * dx - dy) / 10, yl + (9 * dy + dx) / 10}};
    }
    const int32_t opacity = lashes ? EyelashOpacity : EyebrowOpacity;
    trbLeftEB->setValue(opacity);
    trbRightEB->setValue(opacity);
    FEyebrowShown = true;
    FRepaintLeft = FRepaintRight = true;
    FLeftGuide = FRightGuide = false;
    ZvShape1->SetShape(lashes ? stEyeShape : stEyebrowcurve);
    ZvShape1->show();
    ZvShape1->raise();
    RzLine1->hide();
    for (QWidget* control :
         std::initializer_list<QWidget*>{chkSingleOpa, trbLeftEB, EdtLeftEB, trbRightEB, edtRightEB})
        control->setEnabled(true);
    FEyebrowDragMode = edNone;
    grpEBAdding->setEnabled(true);
}

void TForm1::UpdateEyebrowPreview(bool Render)
{
    if (!FEyebrowShown || !FDocument)
        return;
    std::array<TPoint, 4> a, b;
    for (size_t i = 0; i < 4; ++i) {
        a[i] = ToCanvas(FLeftCurve.P[i], Zoom(), ViewOrigin());
        b[i] = ToCanvas(FRightCurve.P[i], Zoom(), ViewOrigin());
    }
    ZvShape1->setGeometry(Image1->geometry());
    ZvShape1->SetGuideCurves(FLeftGuide, FRightGuide);
    if (FLeftCurve.Kind == 1)
        ZvShape1->SetEyePoints(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
    else
        ZvShape1->SetEyebrowPoints(a[0], a[1], a[2], b[0], b[1], b[2]);
    ZvShape1->update();
    if (!Render)
        return;
    // Only what the last preview drew goes back to the kept layer; both sides are drawn anew, so an
    // overlap of the two never loses one side.
    const TRect before = Enclosing(FLeftRect, FRightRect);
    FDocument->RestoreBackupRect(FLeftRect);
    FDocument->RestoreBackupRect(FRightRect);
    const TTemplatePoints left = TemplatePointsOf(FLeftCurve, trbLeftEB->value());
    const TTemplatePoints right = TemplatePointsOf(FRightCurve, trbRightEB->value());
    if (FLeftCurve.Kind == 1)
        FDocument->PreviewEyelashTemplates(left, FLeftRect, right, FRightRect);
    else
        FDocument->PreviewEyebrowTemplates(left, FLeftRect, right, FRightRect);
    const TRect changed = IntersectRect(Enclosing(before, Enclosing(FLeftRect, FRightRect)),
                                        {0, 0, FDocument->GetWidth(), FDocument->GetHeight()});
    FDocument->SetUpdateRect(changed);
    if (!changed.IsEmpty())
        RenderView(true);
    FRepaintLeft = FRepaintRight = false;
}

void TForm1::RedrawEyebrowSides(bool Left, bool Right)
{
    if (!FEyebrowShown)
        return;
    FRepaintLeft = FRepaintLeft || Left;
    FRepaintRight = FRepaintRight || Right;
    UpdateEyebrowPreview(true);
}

bool TForm1::FinishEyebrowPlacement(bool Apply, bool Ask)
{
    if (!FEyebrowMode)
        return true;
    bool apply = Apply;
    if (Ask) {
        apply = false;
        if (FEyebrowShown) {
            switch (ShowMessage(this, TMessageKind::YesNoCancel, "Apply this change?")) {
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
    if (!FEyebrowShown || !FDocument) {
        LeaveEyebrowMode();
        return true;
    }
    // Whatever happens below, the placement ends and leaves no preview behind.
    const auto close = [this] {
        FDocument->FreeBackup();
        FDocument->FreeEyebrowTemplates();
        LeaveEyebrowMode();
        RenderView(false);
    };
    try {
        FDocument->RestoreBackup();
        if (apply)
            DrawEyebrowPlacement();
    } catch (...) {
        close();
        throw;
    }
    close();
    return true;
}

void TForm1::DrawEyebrowPlacement()
{
    TBusyCursor busy;
    const TTemplatePoints left = TemplatePointsOf(FLeftCurve, trbLeftEB->value());
    const TTemplatePoints right = TemplatePointsOf(FRightCurve, trbRightEB->value());
    TUndoStep step(FDocument->History, FEyebrowLayer);
    try {
        if (FLeftCurve.Kind == 1)
            FDocument->DrawEyelashTemplates(left, right);
        else
            FDocument->DrawEyebrowTemplates(left, right);
    } catch (...) {
        // The placement's own backup ends with it; the step then puts the layer back.
        FDocument->RestoreBackup();
        throw;
    }
    step.Commit("Add Eyebrows or Eyelash", hbkColor);
    // The placement changed the picture like any other step.
    FDocument->FModified = true;
    FillHistoryList();
    ProgressBar1->setValue(ProgressBar1->maximum());
}

void TForm1::LeaveEyebrowMode()
{
    ZvShape1->hide();
    RzLine1->hide();
    FEyebrowMode = false;
    FEyebrowShown = false;
    FLine.Anchored = false;
    FEyebrowDragMode = edNone;
    FLeftRect = FRightRect = TRect();
    grpSelOption->setVisible(false);
    grpEBAdding->setVisible(false);
    grpBrushOption->setVisible(FStep != wsNoDocument);
    ReleaseToolButtons();
    if (QToolButton* hand = ToolButton("btnHand"); hand && FDocument) {
        hand->setChecked(true);
        ToolFromButtons();
    }
    grpHistory->setEnabled(FStep != wsNoDocument);
    grpFilter->setEnabled(FStep == wsLoaded);
    ArrangeSidePanels();
}

// ---- The base line -----------------------------------------------------------------------------------

void TForm1::EyebrowBaseLineClick(int32_t X, int32_t Y)
{
    if (!FLine.Anchored) {
        FLine.Start = {X, Y};
        FLine.Anchored = true;
        RzLine1->show();
        RzLine1->raise();
        Image1->setCursor(ProgramCursor(9));
    } else {
        FLine.Anchored = false;
        FLineEnd = {X, Y};
        Image1->setCursor(ProgramCursor(8));
        FEyebrowLayer = FDocument->FCurrentKind;
        // The preview draws into the layer itself: without a copy to go back to there is no placement.
        FDocument->BackupLayer(FEyebrowLayer);
        if (FDocument->Caches.FBackupKind != FEyebrowLayer || !FDocument->Caches.FBackup) {
            FDocument->FreeBackup();
            RzLine1->hide();
            throw EVistrelError("Eyebrows and eyelashes cannot be added to this layer.");
        }
        InitEyebrowCurves();
        cmbEBselectChange();
        RzLine1->hide();
    }
    updateLine();
    FTools->FStrokeActive = false;
}

void TForm1::updateLine()
{
    const bool guided = FLine.Anchored && (Tool() == tcNoseLine || (Tool() == tcEyebrow && !FEyebrowShown));
    if (!guided) {
        RzLine1->hide();
        return;
    }
    const QPoint a(Trunc(FLine.Start.X * Zoom() / 100.0 + ViewOrigin().X),
                   Trunc(FLine.Start.Y * Zoom() / 100.0 + ViewOrigin().Y));
    const QPoint b = FTools->FMousePos;
    auto* line = static_cast<TGuideLine*>(RzLine1);
    line->SetSlope((b.x() > a.x() && b.y() > a.y()) || (b.x() < a.x() && b.y() < a.y()));
    const QPoint topLeft =
        Image1->mapTo(pnImage, QPoint(std::min(a.x(), b.x()) - 10, std::min(a.y(), b.y()) - 10));
    line->setGeometry(topLeft.x(), topLeft.y(), std::abs(b.x() - a.x()) + 20, std::abs(b.y() - a.y()) + 20);
    line->show();
    line->raise();
}

// ---- Template sets and opacities ---------------------------------------------------------------------

void TForm1::cmbEBselectChange()
{
    if (!FEyebrowMode || !FEyebrowShown || !FDocument)
        return;
    const int32_t kindBefore = FLeftCurve.Kind;
    const std::vector<std::string> files = EyebrowTemplateFiles(cmbEBselect->currentIndex());
    bool present = !files.empty();
    for (const std::string& file : files)
        present = present && QFileInfo(QString::fromStdString(file)).isFile();
    if (!present) {
        const QString first = files.size() > 0 ? QString::fromStdString(files[0]) : QString();
        const QString second = files.size() > 1 ? QString::fromStdString(files[1]) : QString();
        ShowMessage(this, TMessageKind::Error,
                    QString("Error: file- '%1' and '%2' are missing.").arg(first, second));
        FinishEyebrowPlacement(false, false);
        return;
    }
    try {
        if (files.size() == 4) {
            FDocument->LoadEyelashTemplates(files[0], files[1], files[2], files[3]);
            FLeftCurve.Kind = FRightCurve.Kind = 1;
        } else {
            FDocument->LoadEyebrowTemplates(files[0], files[1]);
            FLeftCurve.Kind = FRightCurve.Kind = 0;
        }
    } catch (const std::exception& error) {
        // A set that cannot be read ends the placement as a missing one does, and says why.
        FinishEyebrowPlacement(false, false);
        ShowMessage(this, TMessageKind::Error, QString::fromUtf8(error.what()));
        return;
    }
    ZvShape1->SetShape(FLeftCurve.Kind == 1 ? stEyeShape : stEyebrowcurve);
    if (FLeftCurve.Kind != kindBefore)
        InitEyebrowCurves();
    RedrawEyebrowSides(true, true);
}

void TForm1::trbLeftEBChange(int Position)
{
    EdtLeftEB->SetValue(Position * 100 / 255);
    if (chkSingleOpa->isChecked() && trbRightEB->value() != Position)
        trbRightEB->setValue(Position);
}

void TForm1::trbRightEBChange(int Position)
{
    edtRightEB->SetValue(Position * 100 / 255);
    if (chkSingleOpa->isChecked() && trbLeftEB->value() != Position)
        trbLeftEB->setValue(Position);
}

void TForm1::trbEBMouseUp(bool Left)
{
    const bool both = chkSingleOpa->isChecked();
    RedrawEyebrowSides(Left || both, !Left || both);
}

void TForm1::EdtLeftEBExit()
{
    trbLeftEB->setValue(std::clamp(EdtLeftEB->IntValue() * 255 / 100, 0, 255));
    EdtLeftEB->SetValue(trbLeftEB->value() * 100 / 255);
    trbEBMouseUp(true);
}

void TForm1::edtRightEBExit()
{
    trbRightEB->setValue(std::clamp(edtRightEB->IntValue() * 255 / 100, 0, 255));
    edtRightEB->SetValue(trbRightEB->value() * 100 / 255);
    trbEBMouseUp(false);
}

void TForm1::chkSingleOpaClick()
{
    if (!chkSingleOpa->isChecked())
        return;
    const int mean = (trbLeftEB->value() + trbRightEB->value()) / 2;
    trbLeftEB->setValue(mean);
    trbRightEB->setValue(mean);
    RedrawEyebrowSides(true, true);
}

void TForm1::btnApplyEBAddingClick()
{
    FinishEyebrowPlacement(true, false);
}

void TForm1::btnCancelEBAddingClick()
{
    FinishEyebrowPlacement(false, false);
}

// ---- Dragging the curves -----------------------------------------------------------------------------

void TForm1::EyebrowDragPress(QPoint Position)
{
    FDragStart = DocumentPoint(Position);
    FLeftBackup = FLeftCurve;
    FRightBackup = FRightCurve;
    FEyebrowDragMode = DragOfHit(ZvShape1->HitTestCurve(Position.x(), Position.y()));
    FLeftGuide = FEyebrowDragMode != edNone && IsLeftDrag(FEyebrowDragMode);
    FRightGuide = FEyebrowDragMode != edNone && !IsLeftDrag(FEyebrowDragMode);
    FTools->FStrokeActive = FEyebrowDragMode != edNone;
    UpdateEyebrowPreview(false);
}

void TForm1::EyebrowDragMove(QPoint Position)
{
    if (FEyebrowDragMode == edNone)
        return;
    const TPoint p = DocumentPoint(Position);
    const int32_t dx = p.X - FDragStart.X, dy = p.Y - FDragStart.Y;
    const bool left = IsLeftDrag(FEyebrowDragMode);
    TPlacementCurve& curve = left ? FLeftCurve : FRightCurve;
    const TPlacementCurve& backup = left ? FLeftBackup : FRightBackup;
    const auto move = [&](size_t Index) {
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

void TForm1::EyebrowDragRelease()
{
    FLeftGuide = FRightGuide = false;
    if (FEyebrowDragMode != edNone)
        RedrawEyebrowSides(IsLeftDrag(FEyebrowDragMode), !IsLeftDrag(FEyebrowDragMode));
    else
        UpdateEyebrowPreview(false);
    FEyebrowDragMode = edNone;
    FTools->FStrokeActive = false;
}

// ---- The overlay's mouse ------------------------------------------------------------------------------

void TForm1::ZvShape1MouseDown(Qt::MouseButton Button, QPoint Position)
{
    Image1MouseDown(Button, Position);
}

void TForm1::ZvShape1MouseMove(Qt::MouseButtons Buttons, QPoint Position)
{
    if (!(Buttons & Qt::LeftButton) && Tool() == tcEyebrow) {
        switch (ZvShape1->HitTestCurve(Position.x(), Position.y()) & 0x7F) {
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
    Image1MouseMove(Buttons, Position);
}

void TForm1::ZvShape1MouseUp(Qt::MouseButton Button, QPoint Position)
{
    Image1MouseUp(Button, Position);
}
