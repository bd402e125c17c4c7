/*
 * Draws a drag arrow as a child widget that SetLine shrinks to the line's bounding box. SetLine
 * stores both ends in the widget's own coordinates for paintEvent. The widget starts hidden and
 * lets mouse events through to the view below.
 */
#include "editors/frame/WarpArrow.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

TWarpArrow::TWarpArrow(QWidget* Parent) : QWidget(Parent), FColour(PendingColour)
{
    setObjectName("RzLine1");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void TWarpArrow::SetLine(QPoint Tail, QPoint Head, const QColor& Colour)
{
    FColour = Colour;
    // The 4-pixel margin keeps the round-capped pen and the head's 4-pixel half-width inside the
    // widget.
    setGeometry(std::min(Tail.x(), Head.x()) - 4, std::min(Tail.y(), Head.y()) - 4,
                std::abs(Head.x() - Tail.x()) + 8, std::abs(Head.y() - Tail.y()) + 8);
    FTail = Tail - pos();
    FHead = Head - pos();
    update();
}

void TWarpArrow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(FColour, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(FTail, FHead);
    const QPointF d = FHead - FTail;
    const double length = std::hypot(d.x(), d.y());
    if (length < 1)
        return;
    const QPointF u = d / length, n(-u.y(), u.x());
    const QPointF tip = FHead;
    p.setBrush(FColour);
    p.drawPolygon(QPolygonF({tip, tip - u * 9 + n * 4, tip - u * 9 - n * 4}));
}
