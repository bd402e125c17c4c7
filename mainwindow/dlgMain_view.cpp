// The main window's view: zoom steps, scrolling with the hand, painting through the engine, and the
// marching-ants outline of the selection.
#include "editors/frame/Canvas.h"
#include "mainwindow/dlgMain.h"

#include "engine/SelectionBorder.h"
#include "engine/core.h"
#include "platform/SystemMemory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace
{

int32_t CentredOrStuck(int32_t Origin, int32_t Scaled, int32_t View)
{
    if (Scaled < View)
        return (View - Scaled) / 2;
    Origin = std::min(Origin, 0);
    if (Origin + Scaled < View)
        Origin = View - Scaled;
    return Origin;
}

} // namespace

void TForm1::PaintCanvasRect(const TRect& Viewport, bool UpdateOnly)
{
    if (!FDocument)
        return;
    FDocument->PaintDocument(Image1->Picture(), nullptr, FZoom, FViewOrigin, Viewport, UpdateOnly,
                             chkNoiseFix->isChecked(), vmEngine, true);
}

void TForm1::RenderView(bool UpdateRectOnly)
{
    if (!FDocument)
        return;
    if (!UpdateRectOnly)
        FDocument->BuildCheckerPattern(FZoom);
    const QImage& picture = Image1->Picture();
    PaintCanvasRect({0, 0, picture.width(), picture.height()}, UpdateRectOnly);
    Image1->update();
}

void TForm1::SetZoom(int32_t Zoom, int32_t AnchorX, int32_t AnchorY)
{
    const int32_t w = Image1->Picture().width(), h = Image1->Picture().height();
    int32_t x = w / 2 - AnchorX, y = h / 2 - AnchorY;
    FZoom = std::clamp(Zoom, 1, 1600);
    ScrollViewTo(x, y);
    RenderView(false);
    DrawSelectionBorder(true);
    cmbZoom->setEditText(QString("%1%").arg(FZoom));
    UpdateEyebrowPreview(false);
}

void TForm1::ScrollViewTo(int32_t& X, int32_t& Y)
{
    if (!FDocument)
        return;
    QImage& picture = Image1->Picture();
    const int32_t w = picture.width(), h = picture.height();
    const int32_t sw = int32_t(int64_t(FDocument->GetWidth()) * FZoom / 100);
    const int32_t sh = int32_t(int64_t(FDocument->GetHeight()) * FZoom / 100);
    X = CentredOrStuck(X, sw, w);
    Y = CentredOrStuck(Y, sh, h);
    const int32_t dx = X - FViewOrigin.X, dy = Y - FViewOrigin.Y;
    if (dx == 0 && dy == 0)
        return;
    ShiftCanvas(dx, dy);
    FViewOrigin = {X, Y};
    // Only the strips that came into view are painted again.
    if (dy != 0)
        PaintCanvasRect(dy < 0 ? TRect{0, std::max(h + dy, 0), w, h} : TRect{0, 0, w, std::min(dy, h)},
                        false);
    if (dx != 0)
        PaintCanvasRect(dx < 0 ? TRect{std::max(w + dx, 0), 0, w, h} : TRect{0, 0, std::min(dx, w), h},
                        false);
    Image1->update();
    UpdateEyebrowPreview(false);
    updateLine();
}

void TForm1::ShiftCanvas(int32_t DX, int32_t DY)
{
    QImage& picture = Image1->Picture();
    const int32_t w = picture.width(), h = picture.height();
    const int32_t run = w - std::abs(DX);
    if (run <= 0 || std::abs(DY) >= h)
        return; // everything comes into view and is painted anew
    const int32_t from = std::max(-DX, 0), to = std::max(DX, 0);
    const auto moveRow = [&](int32_t y) {
        const uint32_t* source = reinterpret_cast<const uint32_t*>(picture.constScanLine(y - DY));
        uint32_t* target = reinterpret_cast<uint32_t*>(picture.scanLine(y));
        std::memmove(target + to, source + from, size_t(run) * 4);
    };
    if (DY > 0)
        for (int32_t y = h - 1; y >= DY; --y)
            moveRow(y);
    else
        for (int32_t y = 0; y < h + DY; ++y)
            moveRow(y);
}

void TForm1::DrawSelectionBorder(bool Remap)
{
    if (!FDocument || !FSelectionBorder)
        return;
    if (Remap)
        FSelectionBorder->MapToZoom(FZoom);
    if (FShowSelection) {
        FSelectionBorder->DrawMapped(Image1->Picture(), FViewOrigin);
        Image1->update();
    } else if (Remap) {
        RenderView(false);
    }
}

int32_t TForm1::ApplyZoomText()
{
    QString text = cmbZoom->currentText().trimmed();
    text.chop(1);
    bool ok = false;
    int32_t zoom = text.toInt(&ok);
    if (!ok) {
        cmbZoom->setEditText(QString("%1%").arg(FZoom));
        zoom = FZoom;
    }
    zoom = std::clamp(zoom, 1, 1600);
    if (zoom != FZoom) {
        const int32_t w = Image1->Picture().width(), h = Image1->Picture().height();
        SetZoom(zoom, w / 2 - FViewOrigin.X, h / 2 - FViewOrigin.Y);
    }
    return zoom;
}

void TForm1::cmbZoomExit()
{
    if (!cmbZoom->currentText().trimmed().endsWith('%'))
        cmbZoom->setEditText(cmbZoom->currentText().trimmed() + "%");
    ApplyZoomText();
}

void TForm1::ResetViewForDocument()
{
    if (!FDocument)
        return;
    FSelectionBorder->CollectEdge(*FDocument->GetSelection());
    FEyebrowMode = false;
    FEyebrowShown = false;
    FSelectMode = false;
    FTimers.value("tmrUpdateImage")->start();
    FTimers.value("tmrUpdateUI")->start();
    chkShowSelection->setChecked(true);
    // Opened before the window was shown, the canvas has no size of its own yet: the picture is fitted
    // again as the canvas gets its size, until the operator chooses a zoom.
    FFitPending = !Image1->isVisible();
    FitDocumentToCanvas();
    SyncBrush();
}

void TForm1::FitDocumentToCanvas()
{
    FViewOrigin = {0, 0};
    const QImage& picture = Image1->Picture();
    const double fit = std::min({picture.width() * 0.98 / FDocument->GetWidth(),
                                 picture.height() * 0.98 / FDocument->GetHeight(), 1.0});
    // A huge picture in a small view still gets the smallest step, never 0 %.
    SetZoom(std::max(Trunc(fit * 100), 1), 0, 0);
    FFitZoom = FZoom;
}

void TForm1::FormResize()
{
    if (FStep != wsNoDocument)
        ApplyZoomText();
    if (!FDocument)
        return;
    if (FFitPending && FZoom == FFitZoom) {
        FitDocumentToCanvas();
        return;
    }
    const QImage& picture = Image1->Picture();
    const int32_t w = picture.width(), h = picture.height();
    const int32_t sw = int32_t(int64_t(FDocument->GetWidth()) * FZoom / 100);
    const int32_t sh = int32_t(int64_t(FDocument->GetHeight()) * FZoom / 100);
    if (w >= sw)
        FViewOrigin.X = (w - sw) / 2;
    else if (FViewOrigin.X + sw < w)
        FViewOrigin.X = w - sw;
    if (h >= sh)
        FViewOrigin.Y = (h - sh) / 2;
    else if (FViewOrigin.Y + sh < h)
        FViewOrigin.Y = h - sh;
    RenderView(false);
    DrawSelectionBorder(true);
    UpdateEyebrowPreview(false);
}

void TForm1::tmrUpdateImageTimer()
{
    findChild<QLabel*>("StatusMemory")
        ->setText(QString("Memory: %1/%2 MB")
                      .arg(HeapAllocatedBytes() / 1048576.0, 0, 'f', 1)
                      .arg(PhysicalMemoryBytes() / 1048576.0, 0, 'f', 1));
    if (FStep == wsNoDocument || !FSelectionBorder || (FSelectMode && FStep == wsLoaded))
        return;
    QElapsedTimer timer;
    timer.start();
    FSelectionBorder->NextPhase();
    DrawSelectionBorder(false);
    FOutlineTime += timer.nsecsElapsed();
    if (++FOutlineTicks == 20) {
        if (FOutlineTime > 0)
            Edit1->setText(QString::number(FOutlineTime / 20 / 1e6, 'f', 3));
        FOutlineTicks = 0;
        FOutlineTime = 0;
    }
}

void TForm1::HandPress(QPoint Position)
{
    if (FTool != tcHand || !FDocument)
        return;
    FHandDragging = true;
    FDragStartCursor = Position;
    FDragStartOrigin = FViewOrigin;
}

void TForm1::HandMove(QPoint Position)
{
    if (!FHandDragging)
        return;
    int32_t x = Position.x() + FDragStartOrigin.X - FDragStartCursor.x();
    int32_t y = Position.y() + FDragStartOrigin.Y - FDragStartCursor.y();
    if (x != FViewOrigin.X || y != FViewOrigin.Y) {
        ScrollViewTo(x, y);
        DrawSelectionBorder(false);
    }
}

void TForm1::HandRelease(QPoint Position)
{
    HandMove(Position);
    FHandDragging = false;
}

void TForm1::ZoomStep(bool In)
{
    if (!FDocument)
        return;
    const int32_t w = Image1->Picture().width(), h = Image1->Picture().height();
    const int32_t zoom = NextZoomStep(FZoom, In);
    // The document point in the middle of the view stays there.
    const int64_t centreX = int64_t(w / 2 - FViewOrigin.X) * zoom / FZoom;
    const int64_t centreY = int64_t(h / 2 - FViewOrigin.Y) * zoom / FZoom;
    SetZoom(zoom, int32_t(centreX), int32_t(centreY));
}

void TForm1::tmrUpdateUITimer()
{
    if (FStep == wsNoDocument || !isActiveWindow())
        return;
    // Outside the canvas the brush circle would hang where the mouse left it.
    if (!pnImage->rect().contains(pnImage->mapFromGlobal(QCursor::pos())))
        CirCursor->setVisible(false);
}
