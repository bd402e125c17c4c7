// The main window's view: the frame's zoom view configured as this window shows the document (no
// scroll margin, the fit within 98 %, the engine painting over its checkerboard), and the marching-ants
// outline of the selection.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/ZoomView.h"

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

void TForm1::CreateView()
{
    TZoomViewConfig config;
    config.ScrollMargin = 0;
    config.Fit = TFitRule::MainWindow;
    config.StepRule = TBeyondTable::LastEntry;
    config.OutsideGrey = 127;
    FView = std::make_unique<TZoomView>(*Image1, config);
    FView->SetZoomBox(cmbZoom);
    FView->ImageSizeOf = [this] {
        return FDocument ? QSize(FDocument->GetWidth(), FDocument->GetHeight()) : QSize();
    };
    FView->OnRender = [this](QImage&, const TRect& Rect) { PaintCanvasRect(Rect, false); };
    FView->OnZoomChanged = [this] {
        if (FDocument)
            FDocument->BuildCheckerPattern(FView->Zoom());
    };
    FView->OnZoomShown = [this] {
        DrawSelectionBorder(true);
        FEyebrows->UpdateEyebrowPreview(false);
    };
    FView->OnScrolled = [this] {
        FEyebrows->UpdateEyebrowPreview(false);
        updateLine();
        // The hand's drag shows the outline over the strips that came into view.
        if (FView->Dragging())
            DrawSelectionBorder(false);
    };
    CreateToolHost();
}

int32_t TForm1::Zoom() const
{
    return FView->Zoom();
}

TPoint TForm1::ViewOrigin() const
{
    return FView->Origin();
}

void TForm1::PaintCanvasRect(const TRect& Viewport, bool UpdateOnly)
{
    if (!FDocument)
        return;
    FDocument->PaintDocument(Image1->Picture(), nullptr, FView->Zoom(), FView->Origin(), Viewport, UpdateOnly,
                             FRetouch->NoiseFix(), vmEngine, true);
}

void TForm1::RenderView(bool UpdateRectOnly)
{
    if (!FDocument)
        return;
    if (!UpdateRectOnly)
        FDocument->BuildCheckerPattern(FView->Zoom());
    const QImage& picture = Image1->Picture();
    PaintCanvasRect({0, 0, picture.width(), picture.height()}, UpdateRectOnly);
    Image1->update();
}

void TForm1::SetZoom(int32_t Zoom, int32_t AnchorX, int32_t AnchorY)
{
    FView->ZoomTo(Zoom, AnchorX, AnchorY);
}

void TForm1::ScrollViewTo(int32_t& X, int32_t& Y)
{
    if (FDocument)
        FView->ScrollViewTo(X, Y);
}

void TForm1::DrawSelectionBorder(bool Remap)
{
    if (!FDocument || !FSelectionBorder)
        return;
    if (Remap)
        FSelectionBorder->MapToZoom(FView->Zoom());
    if (FShowSelection) {
        FSelectionBorder->DrawMapped(Image1->Picture(), FView->Origin());
        Image1->update();
    } else if (Remap) {
        RenderView(false);
    }
}

int32_t TForm1::ApplyZoomText()
{
    return FView->ApplyZoomText();
}

void TForm1::cmbZoomExit()
{
    FView->ZoomBoxExit();
}

void TForm1::ResetViewForDocument()
{
    if (!FDocument)
        return;
    FSelectionBorder->CollectEdge(*FDocument->GetSelection());
    FEyebrows->Forget();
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
    FView->Fit();
    FFitZoom = FView->Zoom();
}

void TForm1::FormResize()
{
    if (FStep != wsNoDocument)
        ApplyZoomText();
    if (!FDocument)
        return;
    if (FFitPending && FView->Zoom() == FFitZoom) {
        FitDocumentToCanvas();
        return;
    }
    FView->ClampOrigin();
    RenderView(false);
    DrawSelectionBorder(true);
    FEyebrows->UpdateEyebrowPreview(false);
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

void TForm1::tmrUpdateUITimer()
{
    if (FStep == wsNoDocument || !isActiveWindow())
        return;
    // Outside the canvas the brush circle would hang where the mouse left it.
    if (!pnImage->rect().contains(pnImage->mapFromGlobal(QCursor::pos())))
        CirCursor->setVisible(false);
}
