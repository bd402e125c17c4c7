// The jacket editor's free transform, warp, cut and colour adjustments: the frame the operator drags,
// one resample when it is applied, the sideways push, the feathered polygon cut, and levels and
// hue/saturation previewed over the view.
#include "editors/FrmAddJacket.h"

#include "editors/ExtractModel.h"
#include "editors/frame/Levels.h"
#include "editors/frame/ViewSampling.h"
#include "editors/frame/frmHueSat.h"
#include "image/common.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/myshape.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QListWidget>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace
{

// The question EndFreeTransform asks when Ask is set and the frame has moved; a Yes answer applies
// the frame, any other answer leaves the jacket as it was.
constexpr TCaptionPair ApplyTransformQuestion = {"ต้องการปรับขนาด/หมุนตามกรอบหรือไม่?",
                                                 "Apply this transformation?"};

// The preview's coarseness while a frame is dragged: every 2nd, 4th or 8th picture pixel below 100 %.
int32_t CoarseLevel(int32_t Zoom)
{
    // The level is the number of low bits Span clears from a sampled position. For example, zoom
    // 150 gives 0 (full sampling), 75 gives 1, 40 gives 2, and 25 or below gives 3.
    if (Zoom > 100)
        return 0;
    if (Zoom > 50)
        return 1;
    return Zoom > 25 ? 2 : 3;
}

bool SameShape(const std::array<TPoint, 4>& A, const std::array<TPoint, 4>& B)
{
    // True when B is A shifted by one offset. Each corner must differ by the same dx and dy as
    // corner 0. For example, moving every corner by (5, -3) stays the same shape, while pulling a
    // single corner does not.
    const int32_t dx = A[0].X - B[0].X, dy = A[0].Y - B[0].Y;
    for (size_t i = 1; i < 4; ++i)
        if (A[i].X - B[i].X != dx || A[i].Y - B[i].Y != dy)
            return false;
    return true;
}

} // namespace

// ---- Free transform ---------------------------------------------------------------------------------

void TFrmAddJackets::SetFreeTransform(bool Active)
{
    // Switching off while a transform runs ends it, applying the frame after asking if it has
    // moved.
    if (!Active) {
        if (FTransform.Active)
            EndFreeTransform(true, true);
        return;
    }
    // A running transform is never restarted, and there is nothing to transform without a jacket.
    if (FTransform.Active || !FJacket)
        return;
    // Clears any drag, Dragging flag and preview proxy left from an earlier transform.
    FTransform = {};
    FTransform.Active = true;
    // Start is what FrameMoved and FrameReshaped compare the frame against, and the source corners
    // ApplyTransform maps from.
    FTransform.Start = LayerContentCorners(*FJacket);
    FTransform.Frame.P = FTransform.Start;
    TPoint centre;
    FJacket->GetCenter(centre);
    FTransform.Frame.Centre = centre;
    ZvShape1->SetShape(stLayerFrame);
    // The frame control is laid over the canvas and raised so that it receives the handles' hits.
    ZvShape1->setGeometry(Image1->geometry());
    ZvShape1->show();
    ZvShape1->raise();
    UpdateFrame(false);
    PrepareTransformPreview();
}

void TFrmAddJackets::UpdateFrame(bool Preview)
{
    if (!FTransform.Active)
        return;
    // The frame is kept in picture coordinates; only its drawing is converted to view pixels by
    // the current zoom and origin.
    const double zoom = View().Zoom();
    const TPoint origin = View().Origin();
    const auto toView = [&](TPoint P) {
        return TPoint{PictureToView(P.X, zoom, origin.X), PictureToView(P.Y, zoom, origin.Y)};
    };
    const auto& p = FTransform.Frame.P;
    ZvShape1->setGeometry(Image1->geometry());
    ZvShape1->SetFrame(toView(p[0]), toView(p[1]), toView(p[2]), toView(p[3]),
                       toView(FTransform.Frame.Centre));
    // Preview repaints the whole view and reports how long the paint took.
    if (Preview) {
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        View().RenderAll();
        ShowTiming("Paint Time 2: " + std::to_string(QDateTime::currentMSecsSinceEpoch() - started) + " ms");
    }
}

bool TFrmAddJackets::FrameMoved() const
{
    // Any corner differing from Start counts, so this covers both a pure move and a reshape.
    return FTransform.Active && FTransform.Frame.P != FTransform.Start;
}

bool TFrmAddJackets::FrameReshaped() const
{
    // A pure translation is a move only; this is true only when the corners no longer keep Start's
    // shape.
    return FTransform.Active && !SameShape(FTransform.Frame.P, FTransform.Start);
}

void TFrmAddJackets::FreeTransformPress(QPoint CanvasPoint, bool Shift)
{
    // A press with the tool chosen starts the transform. It stays off without a jacket, which the
    // second check catches.
    if (!FTransform.Active)
        SetFreeTransform(true);
    if (!FTransform.Active)
        return;
    const TPoint p = View().ImagePoint(CanvasPoint);
    // The handle is found in canvas coordinates, before the point is converted into the picture.
    const TFrameHandle handle = ZvShape1->HitTestFrame(CanvasPoint.x(), CanvasPoint.y());
    FTransform.Drag = BeginFrameDrag(FTransform.Frame, handle, p, !Shift, false);
    FTransform.Dragging = true;
    Tools().NoteLastPoint(p);
    UpdateFrame(false);
}

void TFrmAddJackets::FreeTransformMove(QPoint CanvasPoint)
{
    const TPoint p = View().ImagePoint(CanvasPoint);
    // A move drag that lands on the same picture point as before repaints nothing; other drag
    // kinds still go through.
    if (p.X == FTransform.Drag.LastMouse.X && p.Y == FTransform.Drag.LastMouse.Y &&
        FTransform.Drag.Kind == fdMove)
        return;
    DragFrame(FTransform.Frame, FTransform.Drag, p);
    // Only the outline follows every move; the picture follows at the preview's coarseness.
    FPreviewCoarse = CoarseLevel(View().Zoom());
    UpdateFrame(true);
}

void TFrmAddJackets::FreeTransformRelease()
{
    FTransform.Dragging = false;
    tmrRepeatcommand->stop();
    // Releasing drops the coarse preview, so the repaint below is at full sampling.
    FPreviewCoarse = 0;
    UpdateFrame(true);
}

void TFrmAddJackets::ApplyTransform()
{
    if (!FJacket)
        return;
    const TRect before = FJacket->Bounds();
    const bool reshaped = FrameReshaped();
    TAffineMap check;
    // A frame without area cannot be applied: nothing changes and no step is made.
    if (reshaped && !ContentMap(FTransform.Start, FTransform.Frame.P, check))
        return;
    if (reshaped) {
        // The limit is checked on the frame's bounding box, computed in doubles so that large
        // coordinates cannot overflow before the comparison.
        const auto [minX, maxX] = std::minmax({FTransform.Frame.P[0].X, FTransform.Frame.P[1].X,
                                               FTransform.Frame.P[2].X, FTransform.Frame.P[3].X});
        const auto [minY, maxY] = std::minmax({FTransform.Frame.P[0].Y, FTransform.Frame.P[1].Y,
                                               FTransform.Frame.P[2].Y, FTransform.Frame.P[3].Y});
        if ((double(maxX) - minX) * (double(maxY) - minY) > double(LayerPixelLimit()))
            throw EVistrelError("The clothing would become too large; make it smaller.");
    }
    TBusyCursor busy;
    TUndoStep step(Undo(), JacketUndoJacket);
    // Both the old and the new bounds are recorded, since a moved jacket can leave one area and
    // cover another.
    Undo().AddChangedRect(before);
    if (reshaped) {
        // Only a reshape resamples the pixels, once per apply; a move keeps them untouched.
        TKIVLayer transformed = TransformLayer(*FJacket, FTransform.Frame.P);
        *FJacket = std::move(transformed);
        AttachJacket();
    } else {
        const int32_t dx = FTransform.Frame.P[0].X - FTransform.Start[0].X;
        const int32_t dy = FTransform.Frame.P[0].Y - FTransform.Start[0].Y;
        // For example, Start corner (10, 20) and frame corner (25, 12) give dx 15 and dy -8, and
        // the origin shifts by that.
        FJacket->SetOrigin(FJacket->FLeft + dx, FJacket->FTop + dy);
    }
    const TRect after = FJacket->Bounds();
    Undo().AddChangedRect(after);
    // A move is recorded as a position change only; a resample changes colour and alpha.
    step.Commit("Freetransforms", reshaped ? hbkColorAlpha : hbkPosition);
    ExtendDirtyRect(before.Left, before.Top, before.Right, before.Bottom);
    ExtendDirtyRect(after.Left, after.Top, after.Right, after.Bottom);
    ProgressFinish();
}

void TFrmAddJackets::EndFreeTransform(bool Apply, bool Ask)
{
    if (!FTransform.Active)
        return;
    // A drag still under way is finished first, so that its coarse preview is dropped.
    if (FTransform.Dragging)
        FreeTransformRelease();
    // With Ask set and a moved frame, the answer replaces Apply.
    if (Ask && FrameMoved())
        Apply = ShowMessage(this, TMessageKind::Confirmation,
                            QString::fromUtf8(Caption(ApplyTransformQuestion))) == TMessageAnswer::Yes;
    // An unmoved frame never makes a step.
    if (Apply && FrameMoved())
        ApplyTransform();
    // Clearing the transform also drops its preview proxy.
    FTransform = {};
    FPreviewCoarse = 0;
    // The frame control is shared with the cut outline, so it stays visible while a cut is open.
    if (!FCutActive)
        ZvShape1->hide();
    View().RenderAll();
    // The tool bar returns to the hand tool when the transform's button is still checked.
    if (QToolButton* transform = Tools().Button(jtFreeTransform); transform && transform->isChecked())
        if (QToolButton* hand = Tools().Button(jtHand))
            hand->click();
}

void TFrmAddJackets::EndPendingMode()
{
    // Pending modes end without asking: the frame is dropped, and so are the cut's points.
    EndFreeTransform(false, false);
    ApplyCut(false);
}

// ---- Warp -------------------------------------------------------------------------------------------

void TFrmAddJackets::WarpClick(TPoint Point)
{
    if (!FJacket)
        return;
    // The warp takes two clicks. The first only stores the point; the second performs the push.
    if (!FWarpFirst) {
        FWarpFirst = Point;
        return;
    }
    const TPoint first = *FWarpFirst;
    FWarpFirst.reset();
    RzLine1->hide();
    const int32_t s = trbBrushSize->value();
    TBusyCursor busy;
    TUndoStep step(Undo(), JacketUndoJacket);
    // The area spans the two clicks horizontally but only the first click's row vertically,
    // widened by the brush size plus one. For example, a first click at (100, 50), a second at
    // (140, 80) and s = 10 give {89, 39, 151, 61}.
    const TRect area{std::min(first.X, Point.X) - s - 1, first.Y - s - 1, std::max(first.X, Point.X) + s + 1,
                     first.Y + s + 1};
    Undo().AddChangedRect(area);
    // Only the second click's X is passed, so the push is sideways along the first click's row.
    JacketWarp(*FJacket, *Undo().SnapshotLayer(), first, Point.X, s);
    step.Commit("Jacket Warp Tool", hbkColorAlpha);
    ExtendDirtyRect(area.Left, area.Top, area.Right, area.Bottom);
    AfterUndoable();
}

// ---- Cut ----------------------------------------------------------------------------------------------

double TFrmAddJackets::FeatherOfPosition(int32_t Position)
{
    // The slider curve is 5t² + 1. Positions 0, 50 and 100 give feathers 1.0, 2.25 and 6.0.
    const double t = Position / 100.0;
    return 5 * t * t + 1;
}

int32_t TFrmAddJackets::PositionOfFeather(double Feather)
{
    // This is the inverse curve: 2.25 gives sqrt(1.25 / 5) = 0.5, so position 50. Feathers below 1
    // map to 0.
    return Round(100 * std::sqrt(std::max(Feather - 1, 0.0) / 5));
}

void TFrmAddJackets::trbFeatherChange()
{
    edtfeather->setText(QString::number(FeatherOfPosition(trbFeather->value()), 'f', 1));
}

void TFrmAddJackets::edtfeatherExit()
{
    // The edit accepts 1 to 100, while the slider only reaches its own range. A feather beyond the
    // slider's reach keeps its typed value, and the slider stops at its end.
    const double value = std::clamp(edtfeather->Value(), 1.0, 100.0);
    trbFeather->setValue(std::clamp(PositionOfFeather(value), trbFeather->minimum(), trbFeather->maximum()));
    edtfeather->setText(QString::number(value, 'f', 1));
}

void TFrmAddJackets::CutClick(TPoint Point, bool DoubleClick)
{
    // A double click closes the polygon and applies it.
    if (DoubleClick) {
        ApplyCut(true);
        return;
    }
    if (!FCutActive) {
        FCutActive = true;
        FCutPoints.clear();
        ZvShape1->SetShape(stPolyLine);
        ZvShape1->show();
    }
    const double z = View().Zoom() / 100.0;
    // With at least two points, a click within 5 view pixels of the first point closes the
    // polygon. For example, at zoom 50, a click 9 picture pixels away is 4.5 view pixels away and
    // closes it.
    if (FCutPoints.size() > 1 && std::abs(Point.X - FCutPoints[0].X) * z < 5 &&
        std::abs(Point.Y - FCutPoints[0].Y) * z < 5) {
        ApplyCut(true);
        return;
    }
    FCutPoints.push_back(Point);
    RefreshCutOutline();
}

void TFrmAddJackets::ApplyCut(bool Apply)
{
    // Nothing to end: no cut running and no points left.
    if (!FCutActive && FCutPoints.empty())
        return;
    FCutActive = false;
    // Without points or a jacket, the cut is only dropped.
    if (Apply && !FCutPoints.empty() && FJacket) {
        TBusyCursor busy;
        // A scratch selection of its own: the document's selection is never touched.
        const TRect jacket = FJacket->Bounds();
        // The scratch covers exactly the jacket's bounds, in picture coordinates.
        FCutScratch =
            TKIVSelect::CreateWithOrigin(jacket.Width(), jacket.Height(), jacket.Left, jacket.Top, false);
        FillPolygonIntoSelection(FCutScratch, FCutPoints);
        if (FCutScratch.FActive) {
            FCutScratch.Feather(edtfeather->Value());
            TRect bounds;
            FCutScratch.GetBounds(bounds);
            // Only the feathered polygon's part within the jacket is changed and recorded.
            const TRect area = IntersectRect(bounds, jacket);
            if (!area.IsEmpty()) {
                TUndoStep step(Undo(), JacketUndoJacket);
                Undo().AddChangedRect(area);
                CutAlphaByCoverage(*FJacket, FCutScratch, area);
                step.Commit("Cut Tool", hbkAlpha);
                ExtendDirtyRect(area.Left, area.Top, area.Right, area.Bottom);
            }
        }
        // The scratch goes back to 1×1 between cuts instead of holding a jacket-sized mask.
        FCutScratch = TKIVSelect(1, 1, false);
    }
    if (!FTransform.Active)
        ZvShape1->hide();
    FCutPoints.clear();
    RzLine2->hide();
    // With the points cleared, this sends the control an empty outline.
    RefreshCutOutline();
    AfterUndoable();
}

void TFrmAddJackets::RefreshCutOutline()
{
    // While a transform runs, the shared control draws its frame, so no outline is sent.
    if (FTransform.Active)
        return;
    std::vector<TPoint> points;
    // Fewer than two points draw no line.
    if (FCutActive && FCutPoints.size() >= 2) {
        const double zoom = View().Zoom();
        const TPoint origin = View().Origin();
        for (const TPoint& p : FCutPoints)
            points.push_back({PictureToView(p.X, zoom, origin.X), PictureToView(p.Y, zoom, origin.Y)});
    }
    ZvShape1->setGeometry(Image1->geometry());
    ZvShape1->SetPolyLine(std::move(points));
}

// ---- Levels and hue/saturation ----------------------------------------------------------------------

void TFrmAddJackets::btnLevelClick()
{
    RunAdjustment(true);
}

void TFrmAddJackets::BtnHueSatClick()
{
    RunAdjustment(false);
}

void TFrmAddJackets::RunAdjustment(bool Levels)
{
    if (!FJacket)
        return;
    // Each dialog is created on first use, parented to the editor, and reused afterwards.
    if (Levels && !frmLevels) {
        frmLevels = new TfrmLevels(this);
        frmLevels->setObjectName("frmLevels");
    }
    if (!Levels && !frmHueSat) {
        frmHueSat = new TfrmHueSat(this);
        frmHueSat->setObjectName("frmHueSat");
    }
    TAdjustCommand command;
    command.Caption = Levels ? "Levels" : "Hue/Saturation";
    command.Dialog = Levels ? static_cast<TParamDialog*>(frmLevels) : frmHueSat;
    if (Levels)
        command.Prepare = [this] {
            auto& h = frmLevels->FHistograms;
            JacketHistograms(*FJacket, h[0], h[1], h[2]);
            frmLevels->FSavedHistograms = h;
            frmLevels->FCompact = true;
            return true;
        };
    command.Preview = [this, Levels] {
        if (!FAdjustPreview)
            return;
        if (Levels) {
            const TLevelsParams params = frmLevels->Params();
            // Levels are computed from the untouched copy each time, so repeated previews do not
            // build on one another.
            FAdjustPreview->ApplyLevels(*FAdjustCopy, params.Overall, params.Gamma, true);
        } else {
            FAdjustPreview->ShiftHSL(frmHueSat->Params(), true);
        }
    };
    command.Apply = [this, Levels] {
        // The jacket's whole bounds are recorded, since the adjustment touches every pixel.
        Undo().AddChangedRect(FJacket->Bounds());
        if (Levels) {
            const TLevelsParams params = frmLevels->Params();
            FJacket->ApplyLevels(*FJacket, params.Overall, params.Gamma, false);
        } else {
            FJacket->ShiftHSL(frmHueSat->Params(), false);
        }
    };
    command.Finish = [this, Levels] {
        if (Levels)
            frmLevels->ResetLevels();
    };
    RunAdjustCommand(command);
}

bool TFrmAddJackets::CanStartAdjust()
{
    // Starting an adjustment ends a pending transform (asking if it moved) and drops an open cut.
    if (!FJacket)
        return false;
    EndFreeTransform(false, true);
    ApplyCut(false);
    return true;
}

// The preview works on the composite at the view's scale, weighted by the jacket's cover.
void TFrmAddJackets::BeginAdjust(const TAdjustCommand&)
{
    // The preview covers only the part of the picture the canvas shows, rendered at the view's
    // scale without colour management.
    const TRect shown =
        IntersectRect(View().PictureArea(), {0, 0, Image1->Picture().width(), Image1->Picture().height()});
    FAdjustAt = {shown.Left, shown.Top};
    QImage picture(std::max(shown.Width(), 1), std::max(shown.Height(), 1), QImage::Format_RGB32);
    const TPoint origin = View().Origin();
    RenderComposite(picture, {0, 0, picture.width(), picture.height()}, View().Zoom(),
                    {origin.X - shown.Left, origin.Y - shown.Top}, nullptr, 0, false);
    FAdjustCopy = std::make_unique<TKIVLayer>(picture.width(), picture.height());
    FAdjustCopy->LoadFromGraphic(picture);
    FAdjustPreview = std::make_unique<TKIVLayer>(picture.width(), picture.height());
    FAdjustPreview->CopyFrom(*FAdjustCopy);
    FPreviewSelection = std::make_unique<TKIVSelect>(picture.width(), picture.height(), false);
    // Each preview pixel's cover is the jacket alpha at the first picture point its canvas pixel
    // samples, or 255 when the jacket has no alpha.
    for (int32_t y = 0; y < shown.Height(); ++y) {
        const int32_t iy = ViewSpan(int64_t(shown.Top + y) - origin.Y, View().Zoom())[0];
        Byte* cover = FPreviewSelection->FCoverage->Row(y);
        for (int32_t x = 0; x < shown.Width(); ++x) {
            const int32_t ix = ViewSpan(int64_t(shown.Left + x) - origin.X, View().Zoom())[0];
            cover[x] = FJacket->FAlpha ? FJacket->FAlpha->GetPixel(ix, iy) : 255;
        }
    }
    FPreviewSelection->FActive = true;
    FAdjustPreview->SetSelection(FPreviewSelection.get());
}

int32_t TFrmAddJackets::AdjustKind()
{
    return JacketUndoJacket;
}

void TFrmAddJackets::EndAdjust(const TAdjustCommand& Run)
{
    TEditorWindow::EndAdjust(Run);
    // The cover is released only after the base class has finished with the preview.
    FPreviewSelection.reset();
}
