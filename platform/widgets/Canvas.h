// An editing view's canvas: a widget that shows a 32-bit picture the engine paints into, sized to the view.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

class TCanvas : public QWidget
{
    Q_OBJECT
  public:
    explicit TCanvas(QWidget* Parent = nullptr);

    // The picture the view is painted into; always the widget's size.
    QImage& Picture() { return FPicture; }
    // Called after the picture was resized, so that the owner repaints it.
    std::function<void()> OnResize;
    // Mouse input in canvas pixels, handed to the owner.
    std::function<void(QMouseEvent*)> OnMousePress, OnMouseMove, OnMouseRelease;
    // The second press of a double-click; without a handler it is a press like the first.
    std::function<void(QMouseEvent*)> OnMouseDoubleClick;
    // The wheel over the canvas; without a handler it goes on to the parent.
    std::function<void(QWheelEvent*)> OnWheel;

  protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;

  private:
    QImage FPicture;
};

// The outline that follows the mouse over the canvas: the brush circle (solid) or the clone source (dotted).
class TCircleCursor : public QWidget
{
    Q_OBJECT
  public:
    TCircleCursor(QWidget* Parent, bool Dotted);

  protected:
    void paintEvent(QPaintEvent* Event) override;

  private:
    bool FDotted;
};

// The guide of a two-click line while its second point is chosen: a dotted diagonal across the widget,
// 10 pixels in from its corners. Clicks pass through to the canvas beneath.
class TGuideLine : public QWidget
{
    Q_OBJECT
  public:
    explicit TGuideLine(QWidget* Parent);
    // Down: from the top left to the bottom right, else from the bottom left to the top right.
    void SetSlope(bool Down);
    bool SlopeDown() const { return FDown; }

  protected:
    void paintEvent(QPaintEvent* Event) override;

  private:
    bool FDown = true;
};
