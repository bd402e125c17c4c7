/*
 * Renders a fixed 160 by 120 patch of the document into a label that CreateRows places in the
 * caller's group. CreateRows must run before anything else, since every later call shows or clears
 * that label. Pick and ShowCurrent set FOrigin, the offset that puts a document point in the
 * middle of the box at the host's zoom. Pick paints that place untouched. Update paints the same
 * place with its selection mask, copies it into a second filter without history, builds retouch
 * layers scaled to the zoom and shows the result. Everything about the document, zoom and controls
 * comes through the THost callbacks.
 */
#include "mainwindow/RetouchPreviewBox.h"

#include "editors/frame/Art.h"
#include "engine/core.h"
#include "image/common.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace
{

constexpr int PreviewWidth = 160;
constexpr int PreviewHeight = 120;

} // namespace

QLayout* TRetouchPreviewBox::CreateRows(QWidget* Group, QToolButton* Pick)
{
    // Pick is reparented into Group and given its icon here, so the caller only needs to create
    // it.
    auto* rows = new QVBoxLayout;
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Named(new QLabel(Group), "Label7"));
    buttons->addStretch(1);
    Pick->setParent(Group);
    Pick->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Pick->setIcon(ToolIcon("btnPreviewPick"));
    Pick->setIconSize(QSize(16, 16));
    Pick->setAutoRaise(false);
    Pick->show();
    buttons->addWidget(Pick);
    buttons->addWidget(Named(new QPushButton(Group), "Button2"));
    rows->addLayout(buttons);
    // The box takes its room only once there is something to show in it.
    FBox = Named(new QLabel(Group), "imgPreview");
    FBox->setFixedSize(PreviewWidth, PreviewHeight);
    FBox->setFrameShape(QFrame::StyledPanel);
    FBox->hide();
    rows->addWidget(FBox, 0, Qt::AlignHCenter);
    return rows;
}

void TRetouchPreviewBox::ShowCurrent()
{
    if (!FShown && FHost.Document()) {
        // Only before anything was shown is the box centred on the view's middle: middle (400,
        // 300) at zoom 50 gives origin (80 - 200, 60 - 150) = (-120, -90).
        const TPoint middle = FHost.ViewMiddle();
        const int32_t zoom = FHost.Zoom();
        FOrigin = {PreviewWidth / 2 - Trunc(middle.X * double(zoom) / 100),
                   PreviewHeight / 2 - Trunc(middle.Y * double(zoom) / 100)};
    }
    // Update runs whether or not the origin was reset, so the box shows the place retouched.
    Update();
}

void TRetouchPreviewBox::Pick(int32_t X, int32_t Y)
{
    TMyFilter* document = FHost.Document();
    if (!document)
        return;
    const int32_t zoom = FHost.Zoom();
    // The origin puts (X, Y) at the box centre: X 400 at zoom 200 gives 80 - 800 = -720.
    FOrigin = {PreviewWidth / 2 - Trunc(X * double(zoom) / 100),
               PreviewHeight / 2 - Trunc(Y * double(zoom) / 100)};
    QImage box(PreviewWidth, PreviewHeight, QImage::Format_RGB32);
    // Painted without a mask and with the noise fix off; Pick leaves FShown as it is, and only
    // Update sets it.
    document->PaintDocument(box, nullptr, zoom, FOrigin, {0, 0, PreviewWidth, PreviewHeight}, false, false,
                            vmEngine, true);
    Show(box);
}

void TRetouchPreviewBox::Show(const QImage& Box)
{
    FBox->setPixmap(QPixmap::fromImage(Box));
    FBox->show();
}

void TRetouchPreviewBox::Clear()
{
    FBox->clear();
    FBox->hide();
    // With FShown false the next ShowCurrent centres on the view again.
    FShown = false;
}

void TRetouchPreviewBox::Update()
{
    TMyFilter* document = FHost.Document();
    if (!document)
        return;
    const int32_t w = PreviewWidth, h = PreviewHeight;
    const int32_t z = FHost.Zoom(), faceSize = FHost.FaceSize();
    // One byte per box pixel, zero to start; it goes to the paint of the same area and is then
    // loaded as the preview's selection.
    std::vector<Byte> mask(size_t(w) * h, 0);
    const TRect bounds = document->GetSelectionMaskBounds();
    TRetouchParams params;
    FHost.ReadParams(params);
    QImage box(w, h, QImage::Format_RGB32);
    document->PaintDocument(box, &mask, z, FOrigin, {0, 0, w, h}, false, FHost.NoiseFix(), vmEngine, true);
    // Set before the empty-selection return, so the box counts as shown even then.
    FShown = true;
    // Without a selection there is nothing the retouch would change, and no width to scale it by.
    if (bounds.IsEmpty()) {
        Show(box);
        return;
    }
    // Measured before the parameters are scaled to the zoom: size class 300 with no face and a
    // selection 600 wide gives 0.5.
    const double ratio =
        double(params.SizeClass) / (faceSize > 0 ? double(faceSize) : double(bounds.Width()));

    TPixelArray r, g, b;
    SplitBitmapPlanes(box, r, g, b);
    std::unique_ptr<TMyFilter> preview = TMyFilter::CreateNoHistory(r.Data(), g.Data(), b.Data(), w, h);
    // Every size follows the zoom once; the smooth layer's sigma already does through the size class.
    params.SkinGrain = z * params.SkinGrain / 100;
    params.FeatherRadius = 0;
    params.FaceSize = faceSize * z / 100;
    params.SizeClass = z * params.SizeClass / 100;
    preview->SelectAll();
    preview->GetSelection()->LoadFromBuffer(mask.data(), w, h);
    preview->SetFilterOptions(params);
    preview->BuildRetouchLayersScaled(z, ratio);
    // The preview filter already holds the patch at box scale, so it is painted one to one from
    // its corner.
    preview->PaintDocument(box, nullptr, 100, {0, 0}, {0, 0, w, h}, false, false, vmEngine, false);
    Show(box);
}
