// The arrow an editor draws over its view while the operator drags out a warp: a line from its tail to
// its head with the head drawn at the head's end; it takes no mouse input.
#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>

class TWarpArrow : public QWidget
{
  public:
    // The colour of an arrow still being dragged.
    static inline const QColor PendingColour{0xA0, 0xA0, 0xA4};

    explicit TWarpArrow(QWidget* Parent);
    // Tail and head in the parent's coordinates.
    void SetLine(QPoint Tail, QPoint Head, const QColor& Colour);
    QColor Colour() const { return FColour; }

  protected:
    void paintEvent(QPaintEvent* Event) override;

  private:
    QPoint FTail, FHead;
    QColor FColour;
};
