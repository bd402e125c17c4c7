// The transparent overlay laid over image views: it draws the handles of a layer frame, a curve, two
// eyebrows, two eyes or a polyline in its own client coordinates, and says which handle is under a point.
#pragma once

#include "image/types.h"

#include <QBrush>
#include <QPen>
#include <QWidget>

#include <array>
#include <vector>

enum TShapeType : Byte {
    stRectangle = 0,
    stSquare = 1,
    stRoundRect = 2,
    stRoundSquare = 3,
    stEllipse = 4,
    stCircle = 5,
    stLayerFrame = 6,
    stBSplineCurve = 7,
    stEyebrowcurve = 8,
    stEyeShape = 9,
    stPolyLine = 10,
};

// How the pen meets the pixels beneath: copied, or the inverse of the pen OR-ed with them, which shows
// on light and dark pictures alike.
enum class TPenMode { pmCopy, pmNotMerge };

// Handle under a point of a frame: 0 none, 1 the rotation handle, 2..5 the corners P0..P3, 6 M0 (P0-P1),
// 7 M1 (P1-P3), 8 M3 (P2-P0), 9 M2 (P3-P2).
using TFrameHitCode = Byte;
// Handle under a point of the curves: 0 none, 1 inside curve A's box, 2 inside curve B's box, 3 A0,
// 4 B0, 5 A1, 6 B1, 7 A2, 8 B2, 9 A3, 10 B3.
using TCurveHitCode = Byte;

class TZvShape : public QWidget
{
    Q_OBJECT

  public:
    explicit TZvShape(QWidget* Parent = nullptr);

    const QPen& Pen() const { return FPen; }
    const QBrush& Brush() const { return FBrush; }
    TPenMode PenMode() const { return FPenMode; }
    TShapeType Shape() const { return FShape; }
    void SetPen(const QPen& Value);
    void SetBrush(const QBrush& Value);
    void SetPenMode(TPenMode Value);
    // Repaints only when the shape changes.
    void SetShape(TShapeType Value);
    // Corners of a layer: top-left P0, bottom-left P1, top-right P2, bottom-right P3, and its centre.
    void SetFrame(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3,
                  const TPoint& Centre);
    // The eyebrows: end A0, control A1, end A2, and likewise B; A3 and B3 stay.
    void SetEyebrowPoints(const TPoint& A0, const TPoint& A1, const TPoint& A2, const TPoint& B0,
                          const TPoint& B1, const TPoint& B2);
    // The eyes: corners A0 and A2, upper-lid control A1, lower-lid control A3, and likewise B.
    void SetEyePoints(const TPoint& A0, const TPoint& A1, const TPoint& A2, const TPoint& A3,
                      const TPoint& B0, const TPoint& B1, const TPoint& B2, const TPoint& B3);
    // Whether the curves' dotted guides are drawn; takes effect at the next repaint.
    void SetGuideCurves(bool ShowA, bool ShowB);
    // The polyline's points; repaints.
    void SetPolyLine(std::vector<TPoint> Points);

    TFrameHitCode HitTestFrame(int32_t X, int32_t Y) const;
    TCurveHitCode HitTestCurve(int32_t X, int32_t Y) const;

    // ---- State, read by the owners -----------------------------------------------------------
    std::array<TPoint, 4> FCorners{};
    TPoint FCentre;
    std::array<TPoint, 4> FMidpoints{};
    TPoint FRotationHandle;
    std::array<TPoint, 4> FCurveA{};
    std::array<TPoint, 4> FCurveB{};
    bool FShowGuideA = false;
    bool FShowGuideB = false;
    std::vector<TPoint> FPoints;

  signals:
    // The mouse over the overlay, in its client coordinates, for the owner's handlers.
    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers, int X, int Y);
    void MouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers, int X, int Y);
    void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers, int X, int Y);
    void DblClick(int X, int Y);

  public slots:
    void StyleChanged();

  protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;

  private:
    QPen FPen;
    QBrush FBrush;
    TPenMode FPenMode = TPenMode::pmCopy;
    TShapeType FShape = stRectangle;

    void UpdateFrameHandles();
    void ApplyPen(QPainter& Painter) const;
    void PaintLayerFrame(QPainter& Painter) const;
    void PaintBSplineCurve(QPainter& Painter) const;
    void PaintEyebrowCurves(QPainter& Painter) const;
    void PaintEyeShape(QPainter& Painter) const;
    void PaintPolyLine(QPainter& Painter) const;
};
