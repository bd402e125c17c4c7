// Painting and hit-testing of the overlay's handles; rectangles are given as the views' model gives
// them (right and bottom exclusive) and turned into Qt's inclusive outlines in one place.
#include "platform/widgets/myshape.h"

#include "image/common.h"

#include <QMouseEvent>
#include <QPainter>

namespace
{

// Half the side of the square and round handles, in widget pixels: a handle's box runs from P - 5
// to P + 5, and Near with this half accepts points from P - 4 to P + 4.
constexpr int32_t HandleHalf = 5;
// The rotation disc's half size, for both its drawn box and its hit area, so it is larger than the
// other handles.
constexpr int32_t RotationHalf = 10;
// Curve handles are drawn at HandleHalf but hit-tested with this wider half, which accepts points
// up to 6 pixels from the handle.
constexpr int32_t CurveHitHalf = 7;
constexpr int32_t CurveSegments = 20;

// The outline or fill of the box from (X1, Y1) to (X2, Y2), the far edges excluded.
QRect BoxOf(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2)
{
    // Qt's outline of a QRect covers width + 1 columns, so a width of X2 - X1 - 1 keeps the far
    // edge out; for example, X1 = 10, X2 = 20 gives width 9 and an outline over columns 10..19.
    // The max keeps reversed or empty boxes at size 0 instead of negative.
    return QRect(X1, Y1, std::max(X2 - X1 - 1, 0), std::max(Y2 - Y1 - 1, 0));
}

// With Half 5 and P = (50, 50), the box is (45, 45) with width 9, covering 45..54.
QRect HandleBox(const TPoint& P, int32_t Half)
{
    return BoxOf(P.X - Half, P.Y - Half, P.X + Half, P.Y + Half);
}

void SquareHandle(QPainter& Painter, const TPoint& P)
{
    Painter.drawRect(HandleBox(P, HandleHalf));
}

void RoundHandle(QPainter& Painter, const TPoint& P)
{
    Painter.drawEllipse(HandleBox(P, HandleHalf));
}

// The quadratic curve from E0 through the control point C to E1, as 20 straight pieces.
void QuadraticCurve(QPainter& Painter, const TPoint& E0, const TPoint& C, const TPoint& E1)
{
    QPoint previous(E0.X, E0.Y);
    for (int32_t i = 1; i <= CurveSegments; ++i) {
        // The division is done in float and then widened; i = 20 gives exactly 1, so the last
        // piece ends on E1.
        const double t = double(float(i) / float(CurveSegments));
        // The expanded form of (1-t)²E0 + 2t(1-t)C + t²E1. For example, E0 = (0,0), C = (10,20),
        // E1 = (20,0) at t = 0.5 gives (10,10): the curve reaches half the control point's height.
        const QPoint point(
            Round(t * ((double(E0.X) + E1.X - 2.0 * C.X) * t + 2.0 * (double(C.X) - E0.X)) + E0.X),
            Round(t * ((double(E0.Y) + E1.Y - 2.0 * C.Y) * t + 2.0 * (double(C.Y) - E0.Y)) + E0.Y));
        Painter.drawLine(previous, point);
        previous = point;
    }
}

void DottedCurve(QPainter& Painter, const TPoint& E0, const TPoint& C, const TPoint& E1)
{
    // Only the style is swapped and put back, so the caller's colour and width stay, and later
    // drawing is solid again.
    QPen pen = Painter.pen();
    const Qt::PenStyle style = pen.style();
    pen.setStyle(Qt::DotLine);
    Painter.setPen(pen);
    QuadraticCurve(Painter, E0, C, E1);
    pen.setStyle(style);
    Painter.setPen(pen);
}

// The bounds are strict, so the hit area is 2 * Half - 1 pixels wide, centred on P.
bool Near(const TPoint& P, int32_t X, int32_t Y, int32_t Half)
{
    return P.X - Half < X && X < P.X + Half && P.Y - Half < Y && Y < P.Y + Half;
}

// Strictly inside the box of the first Count points.
bool InsideBox(const std::array<TPoint, 4>& Points, size_t Count, int32_t X, int32_t Y)
{
    // Points[0] is read unconditionally, so Count must be 1..4. With Count 1 the box is empty and
    // nothing is inside; a point on the box's edge is outside too.
    int32_t minX = Points[0].X, maxX = minX, minY = Points[0].Y, maxY = minY;
    for (size_t i = 1; i < Count; ++i) {
        minX = std::min(minX, Points[i].X), maxX = std::max(maxX, Points[i].X);
        minY = std::min(minY, Points[i].Y), maxY = std::max(maxY, Points[i].Y);
    }
    return minX < X && X < maxX && minY < Y && Y < maxY;
}

} // namespace

TZvShape::TZvShape(QWidget* Parent) : QWidget(Parent)
{
    // The overlay only draws its handles; the view beneath shows through everywhere else.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    resize(300, 300);
    const int32_t w = width(), h = height();
    // At the 300 x 300 default, FCurveA is (145,225), (75,75), (0,150), (75,300) and FCurveB is
    // (300,150), (225,75), (155,225), (225,300): mirror images about the middle.
    FCurveA = {TPoint{w / 2 - 5, h - h / 4}, TPoint{w / 4, h / 4}, TPoint{0, h / 2}, TPoint{w / 4, h}};
    FCurveB = {TPoint{w, h / 2}, TPoint{w - w / 4, h / 4}, TPoint{w / 2 + 5, h - h / 4},
               TPoint{w - w / 4, h}};
}

// Every style setter goes through here; repainting is its only effect.
void TZvShape::StyleChanged()
{
    update();
}

void TZvShape::SetPen(const QPen& Value)
{
    FPen = Value;
    StyleChanged();
}

void TZvShape::SetBrush(const QBrush& Value)
{
    FBrush = Value;
    StyleChanged();
}

void TZvShape::SetPenMode(TPenMode Value)
{
    FPenMode = Value;
    StyleChanged();
}

void TZvShape::SetShape(TShapeType Value)
{
    // Setting the same shape again returns early without a repaint.
    if (Value == FShape)
        return;
    FShape = Value;
    update();
}

void TZvShape::SetFrame(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3,
                        const TPoint& Centre)
{
    // The corners go round the frame as P0, P1, P3, P2: the midpoints pair them that way, and
    // PaintLayerFrame draws the outline P0, P2, P3, P1.
    FCorners = {P0, P1, P2, P3};
    FCentre = Centre;
    // Midpoints and the rotation handle are derived from the corners and centre, so they must be
    // recomputed before the repaint.
    UpdateFrameHandles();
    update();
}

void TZvShape::UpdateFrameHandles()
{
    const auto mid = [](const TPoint& A, const TPoint& B) {
        // Integer division truncates toward zero: (3 + 4) / 2 is 3, and (-3 + -4) / 2 is -3.
        return TPoint{(A.X + B.X) / 2, (A.Y + B.Y) / 2};
    };
    const auto& p = FCorners;
    FMidpoints = {mid(p[0], p[1]), mid(p[1], p[3]), mid(p[3], p[2]), mid(p[2], p[0])};
    // The handle lies 30 % of the way from the midpoint of edge P2–P0 toward the centre. For a
    // midpoint (100, 0) and centre (100, 100), it lands at (100, 30).
    FRotationHandle = {Round(0.7 * FMidpoints[3].X + 0.3 * FCentre.X),
                       Round(0.7 * FMidpoints[3].Y + 0.3 * FCentre.Y)};
}

void TZvShape::SetEyebrowPoints(const TPoint& A0, const TPoint& A1, const TPoint& A2, const TPoint& B0,
                                const TPoint& B1, const TPoint& B2)
{
    // Each curve's fourth point is kept, since only the eye shape uses it.
    FCurveA = {A0, A1, A2, FCurveA[3]};
    FCurveB = {B0, B1, B2, FCurveB[3]};
    update();
}

void TZvShape::SetEyePoints(const TPoint& A0, const TPoint& A1, const TPoint& A2, const TPoint& A3,
                            const TPoint& B0, const TPoint& B1, const TPoint& B2, const TPoint& B3)
{
    FCurveA = {A0, A1, A2, A3};
    FCurveB = {B0, B1, B2, B3};
    update();
}

void TZvShape::SetGuideCurves(bool ShowA, bool ShowB)
{
    FShowGuideA = ShowA;
    FShowGuideB = ShowB;
}

void TZvShape::SetPolyLine(std::vector<TPoint> Points)
{
    FPoints = std::move(Points);
    update();
}

TFrameHitCode TZvShape::HitTestFrame(int32_t X, int32_t Y) const
{
    // Codes 2–5 answer corners P0–P3. The first match wins, so where handles overlap on a small
    // frame, a corner beats a midpoint, and both beat the larger rotation handle tested last. A
    // miss is 0.
    static constexpr TFrameHitCode cornerCodes[4] = {2, 3, 4, 5};
    // M2 and M3 are tested in that order but answer 9 and 8.
    static constexpr std::pair<size_t, TFrameHitCode> midpointCodes[4] = {{0, 6}, {1, 7}, {2, 9}, {3, 8}};
    for (size_t i = 0; i < 4; ++i)
        if (Near(FCorners[i], X, Y, HandleHalf))
            return cornerCodes[i];
    for (const auto& [index, code] : midpointCodes)
        if (Near(FMidpoints[index], X, Y, HandleHalf))
            return code;
    if (Near(FRotationHandle, X, Y, RotationHalf))
        return 1;
    return 0;
}

TCurveHitCode TZvShape::HitTestCurve(int32_t X, int32_t Y) const
{
    const bool eyes = FShape == stEyeShape;
    const size_t handles = eyes ? 4 : 3;
    // A and B alternate per index: A[i] gives 3 + 2i and B[i] gives 4 + 2i. For example, B[1] is 6
    // and the eye's A[3] is 9. Handles are tested before the curves' boxes (1 for A, 2 for B).
    for (size_t i = 0; i < handles; ++i) {
        if (Near(FCurveA[i], X, Y, CurveHitHalf))
            return TCurveHitCode(3 + 2 * i);
        if (Near(FCurveB[i], X, Y, CurveHitHalf))
            return TCurveHitCode(4 + 2 * i);
    }
    if (InsideBox(FCurveA, handles, X, Y))
        return 1;
    if (InsideBox(FCurveB, handles, X, Y))
        return 2;
    return 0;
}

void TZvShape::ApplyPen(QPainter& Painter) const
{
    Painter.setPen(FPen);
    Painter.setBrush(FBrush);
    // pmNotMerge draws with a raster operation; every other mode draws normally over the view.
    Painter.setCompositionMode(FPenMode == TPenMode::pmNotMerge
                                   ? QPainter::RasterOp_NotSourceAndNotDestination
                                   : QPainter::CompositionMode_SourceOver);
}

void TZvShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ApplyPen(painter);
    // The shape is inset by half the pen width so the stroke stays inside the widget. With a 300 x
    // 300 widget and a 1-pixel pen, wd = 300 and BoxOf gives QRect(0, 0, 299, 299), whose outline
    // covers 0..299. With no pen, wd drops to 299.
    const int32_t penWidth = FPen.style() == Qt::NoPen ? 0 : FPen.width();
    int32_t x = penWidth / 2, y = penWidth / 2;
    int32_t wd = width() - penWidth + 1, ht = height() - penWidth + 1;
    if (penWidth == 0)
        --wd, --ht;
    // Square shapes take the shorter side and are centred along the longer. In 300 x 200 with a
    // 1-pixel pen, s = 200 and x moves right by 50.
    const int32_t s = std::min(wd, ht);
    if (FShape == stSquare || FShape == stRoundSquare || FShape == stCircle) {
        x += (wd - s) / 2;
        y += (ht - s) / 2;
        wd = ht = s;
    }
    switch (FShape) {
    case stRectangle:
    case stSquare:
        painter.drawRect(BoxOf(x, y, x + wd, y + ht));
        break;
    case stRoundRect:
    case stRoundSquare:
        // The corner radius is an eighth of the shorter side, for example 25 pixels at s = 200,
        // even for a non-square rectangle.
        painter.drawRoundedRect(BoxOf(x, y, x + wd, y + ht), s / 8.0, s / 8.0);
        break;
    case stEllipse:
    case stCircle:
        painter.drawEllipse(BoxOf(x, y, x + wd, y + ht));
        break;
    case stLayerFrame:
        PaintLayerFrame(painter);
        break;
    case stBSplineCurve:
        PaintBSplineCurve(painter);
        break;
    case stEyebrowcurve:
        PaintEyebrowCurves(painter);
        break;
    case stEyeShape:
        PaintEyeShape(painter);
        break;
    case stPolyLine:
        PaintPolyLine(painter);
        break;
    }
}

void TZvShape::PaintLayerFrame(QPainter& Painter) const
{
    const auto& p = FCorners;
    const QPoint outline[4] = {{p[0].X, p[0].Y}, {p[2].X, p[2].Y}, {p[3].X, p[3].Y}, {p[1].X, p[1].Y}};
    Painter.drawPolygon(outline, 4);
    Painter.drawEllipse(HandleBox(FCentre, HandleHalf));
    // A cross reaching 10 pixels each way marks the centre over its round handle.
    Painter.drawLine(FCentre.X - 10, FCentre.Y, FCentre.X + 10, FCentre.Y);
    Painter.drawLine(FCentre.X, FCentre.Y - 10, FCentre.X, FCentre.Y + 10);
    for (const TPoint& corner : FCorners)
        SquareHandle(Painter, corner);
    for (const TPoint& midpoint : FMidpoints)
        SquareHandle(Painter, midpoint);
    // The rotation handle is a solid black disc, plainly different from the square handles, in a white
    // ring that shows it over dark clothing as well.
    Painter.save();
    // SourceOver is forced so the disc keeps its black and white in pmNotMerge mode; save and
    // restore hand back the caller's pen, brush and mode.
    Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPen ring = FPen;
    ring.setColor(Qt::white);
    ring.setWidth(3);
    Painter.setPen(ring);
    Painter.setBrush(Qt::black);
    Painter.drawEllipse(HandleBox(FRotationHandle, RotationHalf));
    Painter.restore();
}

void TZvShape::PaintBSplineCurve(QPainter& Painter) const
{
    // Only FCurveA's first three points are used: the ends and the control point between them.
    for (size_t i = 0; i < 3; ++i)
        SquareHandle(Painter, FCurveA[i]);
    QuadraticCurve(Painter, FCurveA[0], FCurveA[1], FCurveA[2]);
}

void TZvShape::PaintEyebrowCurves(QPainter& Painter) const
{
    for (const auto* curve : {&FCurveA, &FCurveB}) {
        // End points get square handles and control points round ones.
        SquareHandle(Painter, (*curve)[0]);
        SquareHandle(Painter, (*curve)[2]);
        RoundHandle(Painter, (*curve)[1]);
        if (curve == &FCurveA ? FShowGuideA : FShowGuideB)
            DottedCurve(Painter, (*curve)[0], (*curve)[1], (*curve)[2]);
    }
}

void TZvShape::PaintEyeShape(QPainter& Painter) const
{
    for (const auto* eye : {&FCurveA, &FCurveB}) {
        SquareHandle(Painter, (*eye)[0]);
        SquareHandle(Painter, (*eye)[2]);
        RoundHandle(Painter, (*eye)[1]);
        RoundHandle(Painter, (*eye)[3]);
        if (eye == &FCurveA ? FShowGuideA : FShowGuideB) {
            // Both guide curves share the ends 0 and 2 and bend toward controls 1 and 3.
            DottedCurve(Painter, (*eye)[0], (*eye)[1], (*eye)[2]);
            DottedCurve(Painter, (*eye)[0], (*eye)[3], (*eye)[2]);
        }
    }
}

void TZvShape::PaintPolyLine(QPainter& Painter) const
{
    // Fewer than two points draws nothing.
    for (size_t i = 1; i < FPoints.size(); ++i)
        Painter.drawLine(FPoints[i - 1].X, FPoints[i - 1].Y, FPoints[i].X, FPoints[i].Y);
}

void TZvShape::mousePressEvent(QMouseEvent* Event)
{
    // Positions are rounded to whole widget pixels. Press and release report the button that
    // changed, while a move reports all the buttons held.
    const QPoint p = Event->position().toPoint();
    emit MouseDown(Event->button(), Event->modifiers(), p.x(), p.y());
}

void TZvShape::mouseMoveEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    emit MouseMove(Event->buttons(), Event->modifiers(), p.x(), p.y());
}

void TZvShape::mouseReleaseEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    emit MouseUp(Event->button(), Event->modifiers(), p.x(), p.y());
}

void TZvShape::mouseDoubleClickEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    emit DblClick(p.x(), p.y());
}
