// The canvas widget: the painted picture is blitted as it is, with no scaling of its own.
#include "platform/widgets/Canvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

TCanvas::TCanvas(QWidget* Parent) : QWidget(Parent)
{
    // The picture covers every pixel that paintEvent draws, because resizeEvent keeps it at the
    // widget's size, so Qt can skip erasing the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // A grey 1×1 picture until the first resize means Picture() never hands out a null image.
    FPicture = QImage(1, 1, QImage::Format_RGB32);
    FPicture.fill(QColor(127, 127, 127));
}

void TCanvas::paintEvent(QPaintEvent* Event)
{
    QPainter painter(this);
    // Source and target rectangles are the same, so the picture is copied pixel for pixel with no
    // scaling.
    painter.drawImage(Event->rect(), FPicture, Event->rect());
}

void TCanvas::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    // A zero-sized widget still gets a 1×1 picture, since a QImage of zero size is null.
    const QSize size = this->size().expandedTo(QSize(1, 1));
    // A new image loses the old contents, so the picture is only replaced when the size changes;
    // OnResize runs either way so the owner can repaint.
    if (FPicture.size() != size) {
        FPicture = QImage(size, QImage::Format_RGB32);
        FPicture.fill(QColor(127, 127, 127));
    }
    if (OnResize)
        OnResize();
}

void TCanvas::mousePressEvent(QMouseEvent* Event)
{
    if (OnMousePress)
        OnMousePress(Event);
}

void TCanvas::mouseMoveEvent(QMouseEvent* Event)
{
    if (OnMouseMove)
        OnMouseMove(Event);
}

void TCanvas::mouseReleaseEvent(QMouseEvent* Event)
{
    if (OnMouseRelease)
        OnMouseRelease(Event);
}

void TCanvas::mouseDoubleClickEvent(QMouseEvent* Event)
{
    if (OnMouseDoubleClick)
        OnMouseDoubleClick(Event);
    else if (OnMousePress)
        OnMousePress(Event);
}

void TCanvas::wheelEvent(QWheelEvent* Event)
{
    if (OnWheel)
        OnWheel(Event);
    else
        QWidget::wheelEvent(Event);
}

TCircleCursor::TCircleCursor(QWidget* Parent, bool Dotted) : QWidget(Parent), FDotted(Dotted)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TCircleCursor::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 3-pixel rim is centred on the outline, so insetting by one pixel keeps most of it inside
    // the widget.
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    // A dark rim under the lime line keeps the circle visible on light skin and on dark hair alike.
    p.setPen(QPen(QColor(0, 0, 0, 140), 3));
    p.drawEllipse(circle);
    p.setPen(QPen(QColor(0, 255, 0), 1, FDotted ? Qt::DotLine : Qt::SolidLine));
    p.drawEllipse(circle);
}

TGuideLine::TGuideLine(QWidget* Parent) : QWidget(Parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TGuideLine::SetSlope(bool Down)
{
    if (Down != FDown) {
        FDown = Down;
        update();
    }
}

void TGuideLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // For a 100×50 widget sloping down, a=(10,10) and b=(90,40); otherwise a=(10,40) and
    // b=(90,10).
    const QPointF a(10, FDown ? 10 : height() - 10), b(width() - 10, FDown ? height() - 10 : 10);
    // A light line under a dark dotted one shows on any picture.
    painter.setPen(QPen(QColor(255, 255, 255, 200), 3));
    painter.drawLine(a, b);
    painter.setPen(QPen(QColor(0, 0, 0), 1, Qt::DashLine));
    painter.drawLine(a, b);
}
