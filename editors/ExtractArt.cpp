// The background-change editor's tool glyphs, drawn on a 24-unit grid like the frame's.
#include "editors/ExtractArt.h"

#include "editors/frame/Art.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace
{

using TGlyph = std::function<void(QPainter&)>;

// Every outline shares this dark pen with round caps and joins, so strokes end softly on the
// 24-unit grid; only the width changes between glyphs.
QPen Ink(qreal Width = 2)
{
    return QPen(QColor(40, 40, 48), Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A filled head circle over shoulders: two quadratic curves rise from the bottom edge at x 4 and
// 20 to meet at (12, 12), and closeSubpath joins them along the bottom.
void Person(QPainter& P, const QColor& Fill)
{
    P.setPen(Ink(1.2));
    P.setBrush(Fill);
    P.drawEllipse(QRectF(8, 3, 8, 8));
    QPainterPath body;
    body.moveTo(4, 22);
    body.quadTo(4, 12, 12, 12);
    body.quadTo(20, 12, 20, 22);
    body.closeSubpath();
    P.drawPath(body);
}

void Hair(QPainter& P)
{
    P.setPen(QPen(QColor(200, 40, 200), 1.6, Qt::SolidLine, Qt::RoundCap));
    // Four strands five units apart, each a cubic from y 21 to y 3 that bends left, then right,
    // around its base x.
    for (int i = 0; i < 4; ++i) {
        QPainterPath strand;
        strand.moveTo(4 + 5 * i, 21);
        strand.cubicTo(1 + 5 * i, 15, 7 + 5 * i, 9, 4 + 5 * i, 3);
        P.drawPath(strand);
    }
}

void Wand(QPainter& P)
{
    P.setPen(Ink(2.4));
    P.drawLine(QPointF(4, 20), QPointF(15, 9));
    // The star is drawn without a pen, so it has no dark outline, and the stick stops at (15, 9)
    // just short of the star.
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(240, 180, 40));
    P.drawPath(StarPath(QPointF(18, 6), 5, 1.8));
}

void Eraser(QPainter& P)
{
    P.setPen(Ink(1.3));
    P.setBrush(QColor(240, 150, 170));
    QPolygonF block;
    block << QPointF(3, 15) << QPointF(13, 5) << QPointF(21, 13) << QPointF(11, 23);
    P.drawPolygon(block);
    P.setBrush(QColor(250, 250, 250));
    QPolygonF tip;
    // The white tip shares the block's lower-left edge from (3, 15) to (11, 23) and is drawn
    // second, so it covers that end of the pink block.
    tip << QPointF(3, 15) << QPointF(8, 10) << QPointF(16, 18) << QPointF(11, 23);
    P.drawPolygon(tip);
}

void Blend(QPainter& P)
{
    P.setPen(Ink(1.2));
    P.setBrush(QColor(80, 140, 220, 200));
    P.drawEllipse(QRectF(2, 6, 13, 13));
    // Both discs have alpha 200 and the orange one is drawn last, so the blue one still shows
    // through where they overlap.
    P.setBrush(QColor(240, 170, 110, 200));
    P.drawEllipse(QRectF(9, 6, 13, 13));
}

void Transform(QPainter& P)
{
    P.setPen(Ink(1.3));
    P.setBrush(Qt::NoBrush);
    P.drawRect(QRectF(5, 7, 14, 12));
    P.setBrush(QColor(40, 200, 60));
    for (QPointF c : {QPointF(5, 7), QPointF(19, 7), QPointF(5, 19), QPointF(19, 19)})
        P.drawRect(QRectF(c.x() - 2, c.y() - 2, 4, 4));
    P.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree: the arc starts at 20 degrees and sweeps 140 degrees
    // over the top of the rectangle.
    P.drawArc(QRectF(8, 1, 8, 6), 20 * 16, 140 * 16);
}

void Scissors(QPainter& P)
{
    P.setPen(Ink(1.6));
    P.setBrush(Qt::NoBrush);
    P.drawEllipse(QRectF(2, 14, 7, 7));
    P.drawEllipse(QRectF(15, 14, 7, 7));
    P.drawLine(QPointF(8, 15), QPointF(17, 3));
    P.drawLine(QPointF(16, 15), QPointF(7, 3));
}

} // namespace

QIcon ExtractToolIcon(const QString& ButtonName)
{
    // Both tables are built once, on the first call; lookups are by exact button name.
    static const QHash<QString, TGlyph> glyphs = {
        {"btnHairSelect", Hair}, {"btnMaskSelect", [](QPainter& P) { Person(P, QColor(60, 110, 230)); }},
        {"btnMagicwand", Wand},  {"btnDeleteAlpha", Eraser},
        {"btnMultiply", Blend},  {"btnPFreetransForm", Transform},
        {"btnCut", Scissors},
    };
    // The frame draws the others under its own names.
    static const QHash<QString, QString> frame = {
        {"BtnMDeselect", "btnESelect"}, {"btnFillMask", "btnFillSelect"}, {"btnRecoverAlpha", "btnHBrush"}};
    if (const auto glyph = glyphs.find(ButtonName); glyph != glyphs.end())
        return GlyphIcon(*glyph);
    // A name that is neither drawn here nor in the alias table goes to ToolIcon unchanged, because
    // value falls back to ButtonName.
    return ToolIcon(frame.value(ButtonName, ButtonName));
}
