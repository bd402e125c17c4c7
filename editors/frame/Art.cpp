// Step pictures, cursors and tool glyphs: simple line drawings, legible at a glance.
#include "editors/frame/Art.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace
{

// Draws the program's small artwork with QPainter: custom cursors chosen by a numeric index,
// tool-bar icons looked up by button or action name, and a workflow step banner. Cursors are
// 32-pixel pixmaps stroked through one haloed ink path, each with its own hot spot. Tool glyphs
// are plain drawing functions on a 24-unit grid, and GlyphIcon scales them into 24 and 48 pixel
// pixmaps in a normal and a faded disabled mode. Unknown names and indexes fall back to an empty
// icon or the arrow cursor. Step texts are indexed by language row and then by step column.
const char* const StepTitles[2][4] = {
    {"ขั้นที่ 0  เปิดภาพ", "ขั้นที่ 1  เลือกผิว", "ขั้นที่ 2  ตกแต่งผิว", "ขั้นที่ 3  ปรับแต่งขั้นสุดท้าย"},
    {"Step 0  Open a portrait", "Step 1  Select the skin", "Step 2  Retouch", "Step 3  Finish"},
};
// Laid out like StepTitles, with one row per language and one column per step from 0 to 3;
// DrawStepPicture shows the hint under the title.
const char* const StepHints[2][4] = {
    {"เปิดไฟล์ภาพบุคคล", "เลือกผิวอัตโนมัติหรือด้วยแปรง", "ปรับความเนียนและแก้ไขด้วยแปรง", "ปรับแสง สี และบันทึกภาพ"},
    {"Open a portrait file", "Find the face, or brush the skin", "Smooth the skin, then touch up",
     "Correct light and colour, then save"},
};

// One dark ink colour is shared by all cursors and glyphs, and round caps and joins stop thin
// strokes from ending in hard corners at small sizes.
QPen Ink(qreal Width = 2)
{
    return QPen(QColor(40, 40, 48), Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// QPixmap contents are undefined until filled, so the square is cleared to transparent and only
// what is painted shows in the cursor or icon.
QPixmap Blank(int Size)
{
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A white halo under the ink keeps a cursor visible on dark and light pictures alike.
void StrokeWithHalo(QPainter& P, const QPainterPath& Path)
{
    // The wide white stroke goes first so the 1.6-wide ink sits in its middle, leaving (4 - 1.6) /
    // 2 = 1.2 units of white on each side.
    P.strokePath(Path, QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.strokePath(Path, Ink(1.6));
}

// The lens is centred at (12, 12) with a handle to the lower right; the horizontal bar is a minus
// sign, and ZoomIn adds the vertical bar to make it a plus.
QCursor Magnifier(bool ZoomIn)
{
    QPixmap pixmap = Blank(32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 8, 8);
    path.moveTo(18, 18);
    path.lineTo(28, 28);
    path.moveTo(8, 12);
    path.lineTo(16, 12);
    if (ZoomIn) {
        path.moveTo(12, 8);
        path.lineTo(12, 16);
    }
    StrokeWithHalo(p, path);
    // The hot spot is the lens centre, so a zoom click aims at what the lens frames rather than at
    // the handle tip.
    return QCursor(pixmap, 12, 12);
}

QCursor Hand()
{
    QPixmap pixmap = Blank(32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Four fingers stand 4.5 apart from x = 9, and the outer two (fingers 0 and 3) stop 3 units
    // lower, so they end shorter than the middle two.
    for (int finger = 0; finger < 4; ++finger) {
        const qreal x = 9 + finger * 4.5;
        path.moveTo(x, 18);
        path.lineTo(x, 6 + (finger == 0 || finger == 3 ? 3 : 0));
    }
    path.moveTo(7, 20);
    path.lineTo(4, 15);
    path.moveTo(7, 20);
    path.quadTo(8, 28, 15, 28);
    path.quadTo(23, 28, 24, 20);
    path.lineTo(24, 10);
    StrokeWithHalo(p, path);
    // The hot spot is near the middle of the palm, since dragging the view has no single pointing
    // tip.
    return QCursor(pixmap, 15, 16);
}

QCursor Bucket()
{
    QPixmap pixmap = Blank(32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(6, 14);
    path.lineTo(14, 6);
    path.lineTo(24, 16);
    path.lineTo(16, 24);
    path.closeSubpath();
    path.moveTo(24, 16);
    path.quadTo(29, 22, 27, 27);
    StrokeWithHalo(p, path);
    // The hot spot is the end of the drip, where the fill lands.
    return QCursor(pixmap, 27, 27);
}

QCursor Eyedropper()
{
    QPixmap pixmap = Blank(32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(2, 29);
    path.lineTo(6, 25);
    path.lineTo(18, 13);
    path.moveTo(16, 9);
    path.lineTo(22, 15);
    path.addEllipse(QPointF(24, 7), 4, 4);
    StrokeWithHalo(p, path);
    // The hot spot is the tip at the lower left end of the tube.
    return QCursor(pixmap, 2, 29);
}

QCursor Triangle()
{
    QPixmap pixmap = Blank(32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(16, 4);
    path.lineTo(28, 26);
    path.lineTo(4, 26);
    path.closeSubpath();
    StrokeWithHalo(p, path);
    // The hot spot is the apex of the triangle.
    return QCursor(pixmap, 16, 4);
}

QCursor Scissors()
{
    QPixmap pixmap = Blank(32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addEllipse(QPointF(8, 24), 4, 4);
    path.addEllipse(QPointF(24, 24), 4, 4);
    path.moveTo(11, 21);
    path.lineTo(22, 3);
    path.moveTo(21, 21);
    path.lineTo(10, 3);
    StrokeWithHalo(p, path);
    // The hot spot lies between the blade tips at the top.
    return QCursor(pixmap, 16, 3);
}

QCursor Pointer(bool Left)
{
    QPixmap pixmap = Blank(32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A right-hand pointer is the same path mirrored: translating by the width and then flipping x
    // maps every x to 32 - x.
    if (!Left) {
        p.translate(32, 0);
        p.scale(-1, 1);
    }
    QPainterPath path;
    path.moveTo(3, 3);
    path.lineTo(3, 25);
    path.lineTo(9, 19);
    path.lineTo(14, 29);
    path.lineTo(18, 27);
    path.lineTo(13, 17);
    path.lineTo(21, 17);
    path.closeSubpath();
    // The arrow is a closed shape, so it is filled white and outlined instead of being haloed.
    p.fillPath(path, Qt::white);
    p.strokePath(path, Ink(1.4));
    // The hot spot follows the tip, which sits at the upper right when the drawing is mirrored.
    return QCursor(pixmap, Left ? 3 : 28, 3);
}

// Tool glyphs are drawn on a 24-unit grid and scaled to the pixmap, so one drawing serves every size.
using TGlyph = void (*)(QPainter&);

void GlyphSelect(QPainter& P)
{
    // The dashed circle reads as a marquee; GlyphEraseSelection and GlyphFill draw on top of it.
    P.setPen(QPen(QColor(40, 40, 48), 1.6, Qt::DashLine));
    P.drawEllipse(QRectF(3, 3, 18, 18));
}

void GlyphEraseSelection(QPainter& P)
{
    GlyphSelect(P);
    P.setPen(Ink(2));
    // A minus sign inside the marquee.
    P.drawLine(QPointF(8, 12), QPointF(16, 12));
}

void GlyphFill(QPainter& P)
{
    GlyphSelect(P);
    P.setPen(Qt::NoPen);
    // Translucent ink (alpha 90) inside the dashed circle shows the selection filled.
    P.setBrush(QColor(40, 40, 48, 90));
    P.drawEllipse(QRectF(5, 5, 14, 14));
}

// Draws a handle plus a closed tip shape filled with Tip; the three brush glyphs differ only in
// the tip colour and in what they add on top.
void BrushShape(QPainter& P, const QColor& Tip)
{
    P.setPen(Ink(2.2));
    P.drawLine(QPointF(20, 3), QPointF(11, 13));
    P.setPen(Ink(1.2));
    P.setBrush(Tip);
    QPainterPath tip;
    tip.moveTo(11, 12);
    tip.quadTo(13, 16, 9, 18);
    tip.quadTo(6, 21, 3, 21);
    tip.quadTo(4, 15, 8, 12);
    tip.closeSubpath();
    P.drawPath(tip);
}

void GlyphBrush(QPainter& P)
{
    BrushShape(P, QColor(40, 40, 48));
}

void GlyphHistoryBrush(QPainter& P)
{
    BrushShape(P, QColor(40, 40, 48));
    P.setPen(Ink(1.4));
    P.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree. The arc starts at the top (90 degrees) and
    // sweeps 270 degrees anticlockwise, leaving the upper right quarter open, and the short line
    // adds a tick at its top end.
    P.drawArc(QRectF(13, 13, 9, 9), 90 * 16, 270 * 16);
    P.drawLine(QPointF(17.5, 13), QPointF(15.5, 11.5));
}

void GlyphColorBrush(QPainter& P)
{
    BrushShape(P, QColor(222, 90, 70));
}

void GlyphPencil(QPainter& P)
{
    P.setPen(Ink(1.4));
    QPainterPath body;
    body.moveTo(4, 20);
    body.lineTo(6, 14);
    body.lineTo(17, 3);
    body.lineTo(21, 7);
    body.lineTo(10, 18);
    body.closeSubpath();
    P.drawPath(body);
    // This cross line separates the sharpened tip from the body.
    P.drawLine(QPointF(6, 14), QPointF(10, 18));
}

void GlyphEyedropper(QPainter& P)
{
    P.setPen(Ink(1.6));
    P.drawLine(QPointF(3, 21), QPointF(13, 11));
    P.drawLine(QPointF(11, 7), QPointF(17, 13));
    P.setBrush(QColor(40, 40, 48));
    // A filled bulb at the upper end of the dropper.
    P.drawEllipse(QPointF(18, 6), 3.2, 3.2);
}

void GlyphZoom(QPainter& P)
{
    P.setPen(Ink(1.8));
    P.drawEllipse(QPointF(10, 10), 6.5, 6.5);
    P.drawLine(QPointF(15, 15), QPointF(21, 21));
    P.drawLine(QPointF(7, 10), QPointF(13, 10));
    P.drawLine(QPointF(10, 7), QPointF(10, 13));
}

void GlyphHand(QPainter& P)
{
    P.setPen(Ink(1.6));
    for (int finger = 0; finger < 4; ++finger) {
        const qreal x = 7 + finger * 3.4;
        // Same hand as the Hand cursor on the smaller grid: the fingers are 3.4 apart, and the
        // outer two end at y = 6 instead of 4.
        P.drawLine(QPointF(x, 13), QPointF(x, finger == 0 || finger == 3 ? 6 : 4));
    }
    QPainterPath palm;
    palm.moveTo(5, 14);
    palm.lineTo(3, 11);
    palm.moveTo(5, 14);
    palm.quadTo(6, 21, 11, 21);
    palm.quadTo(17.5, 21, 17.5, 14);
    palm.lineTo(17.5, 7);
    P.drawPath(palm);
}

void GlyphLine(QPainter& P)
{
    P.setPen(Ink(2));
    P.drawLine(QPointF(5, 19), QPointF(19, 5));
    P.setBrush(QColor(40, 40, 48));
    P.drawEllipse(QPointF(5, 19), 2, 2);
    P.drawEllipse(QPointF(19, 5), 2, 2);
}

void GlyphStamp(QPainter& P)
{
    P.setPen(Ink(1.5));
    P.setBrush(Qt::NoBrush);
    P.drawEllipse(QRectF(8, 2, 8, 7));
    P.drawLine(QPointF(10, 9), QPointF(9, 14));
    P.drawLine(QPointF(14, 9), QPointF(15, 14));
    P.drawRoundedRect(QRectF(3, 14, 18, 4), 1.5, 1.5);
    P.drawLine(QPointF(4, 21), QPointF(20, 21));
}

void GlyphDodge(QPainter& P)
{
    P.setPen(Ink(1.6));
    P.setBrush(Qt::NoBrush);
    P.drawEllipse(QPointF(9, 9), 6, 6);
    P.drawLine(QPointF(13.5, 13.5), QPointF(21, 21));
}

void GlyphBurn(QPainter& P)
{
    P.setPen(Ink(1.6));
    P.setBrush(Qt::NoBrush);
    QPainterPath hand;
    hand.moveTo(4, 21);
    hand.lineTo(4, 12);
    hand.quadTo(4, 4, 12, 4);
    hand.quadTo(20, 4, 20, 12);
    hand.lineTo(20, 21);
    P.drawPath(hand);
    P.drawEllipse(QPointF(12, 11), 2.5, 2.5);
}

void GlyphSponge(QPainter& P)
{
    P.setPen(Ink(1.5));
    P.setBrush(QColor(240, 210, 110));
    P.drawRoundedRect(QRectF(3, 6, 18, 13), 4, 4);
    P.setBrush(QColor(40, 40, 48));
    P.setPen(Qt::NoPen);
    for (const QPointF& hole : {QPointF(8, 10), QPointF(15, 11), QPointF(11, 15), QPointF(17, 16)})
        P.drawEllipse(hole, 1.2, 1.2);
}

void GlyphHeal(QPainter& P)
{
    // Translating first centres the rectangle coordinates on (12, 12), so the rotation lays the
    // plaster diagonally about the grid centre. The transform does not leak into other icons
    // because GlyphIcon uses a fresh painter for each pixmap.
    P.translate(12, 12);
    P.rotate(-45);
    P.setPen(Ink(1.5));
    P.setBrush(QColor(245, 220, 200));
    P.drawRoundedRect(QRectF(-10, -4, 20, 8), 4, 4);
    P.setBrush(Qt::NoBrush);
    // The plaster's middle pad.
    P.drawRect(QRectF(-3, -4, 6, 8));
}

void GlyphReprocess(QPainter& P)
{
    P.setPen(Ink(1.6));
    P.drawLine(QPointF(12, 3), QPointF(12, 21));
    P.drawLine(QPointF(3, 12), QPointF(21, 12));
    P.drawLine(QPointF(6, 6), QPointF(18, 18));
    P.drawLine(QPointF(18, 6), QPointF(6, 18));
    P.setBrush(Qt::white);
    // A white disc over the crossing point hides the centre of the four lines.
    P.drawEllipse(QPointF(12, 12), 4, 4);
}

// ---- The tool bar's commands ----------------------------------------------------------------------

void GlyphOpen(QPainter& P)
{
    P.setPen(Ink(1.5));
    P.setBrush(QColor(240, 205, 120));
    QPainterPath folder;
    folder.moveTo(3, 19);
    folder.lineTo(3, 6);
    folder.lineTo(9, 6);
    folder.lineTo(11, 8);
    folder.lineTo(19, 8);
    folder.lineTo(19, 11);
    P.drawPath(folder);
    QPainterPath front;
    front.moveTo(3, 19);
    front.lineTo(6, 11);
    front.lineTo(22, 11);
    front.lineTo(19, 19);
    front.closeSubpath();
    P.drawPath(front);
}

void GlyphSave(QPainter& P)
{
    P.setPen(Ink(1.5));
    P.setBrush(QColor(110, 140, 200));
    P.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2, 2);
    P.setBrush(Qt::white);
    P.drawRect(QRectF(7, 3.5, 10, 6));
    P.drawRect(QRectF(6.5, 13, 11, 7.5));
}

void DrawTurn(QPainter& P, bool Clockwise)
{
    // The anticlockwise turn is the clockwise drawing mirrored across the 24-unit grid, so every x
    // maps to 24 - x.
    if (!Clockwise) {
        P.translate(24, 0);
        P.scale(-1, 1);
    }
    P.setPen(Ink(1.8));
    P.setBrush(Qt::NoBrush);
    // A circle open at the upper right; the head at the top points the way of the turn.
    P.drawArc(QRectF(4, 4, 16, 16), 90 * 16, 300 * 16);
    P.setBrush(QColor(40, 40, 48));
    P.setPen(Qt::NoPen);
    // The arrow head sits at the top of the circle and points right, toward the gap, for a
    // clockwise turn.
    P.drawPolygon(QPolygonF({QPointF(11, 0.5), QPointF(16.5, 4), QPointF(11, 7.5)}));
}

void GlyphRotateCW(QPainter& P)
{
    DrawTurn(P, true);
}

void GlyphRotateCCW(QPainter& P)
{
    DrawTurn(P, false);
}

void GlyphLevels(QPainter& P)
{
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(70, 70, 80));
    // Nine histogram bars, each two units wide, start at x = 3 and stand on y = 16; for example,
    // bar 3 is 14 high and spans y 2 to 16.
    const double heights[] = {3, 6, 10, 14, 12, 9, 11, 7, 4};
    for (int i = 0; i < 9; ++i)
        P.drawRect(QRectF(3 + i * 2, 16 - heights[i], 2, heights[i]));
    P.setPen(Ink(1));
    // Black, grey and white slider triangles sit under the bars at the left end, the middle and
    // the right end.
    for (const auto& [x, shade] : {std::pair{3.0, 0}, std::pair{12.0, 128}, std::pair{21.0, 255}}) {
        P.setBrush(QColor(shade, shade, shade));
        P.drawPolygon(QPolygonF({QPointF(x, 17.5), QPointF(x + 2.5, 22), QPointF(x - 2.5, 22)}));
    }
}

// A grid pulled out of square by a bulge in its middle.
void GlyphWarp(QPainter& P)
{
    P.setPen(Ink(1.2));
    P.setBrush(Qt::NoBrush);
    const auto bent = [](double U, double V) {
        // Points closer to the centre than sqrt(110), about 10.5 units, are pushed outward by up
        // to 45% of their offset, and the push falls to zero at that radius. For example, (7, 12)
        // has dx = -5, so pull = (1 - 25/110) * 0.45 ≈ 0.35 and the point moves to about (5.26,
        // 12).
        const double dx = U - 12, dy = V - 12, pull = std::max(0.0, 1 - (dx * dx + dy * dy) / 110) * 0.45;
        return QPointF(U + dx * pull, V + dy * pull);
    };
    for (int line = 0; line < 5; ++line) {
        QPainterPath across, down;
        const double at = 3 + line * 4.5;
        for (int step = 0; step <= 12; ++step) {
            const double along = 3 + step * 1.5;
            step == 0 ? across.moveTo(bent(along, at)) : across.lineTo(bent(along, at));
            step == 0 ? down.moveTo(bent(at, along)) : down.lineTo(bent(at, along));
        }
        P.drawPath(across);
        P.drawPath(down);
    }
}

void GlyphColour(QPainter& P)
{
    P.setPen(Qt::NoPen);
    // Multiply mode darkens the overlaps, so the three circles mix like colour filters; the mode
    // stays set only on this icon's painter.
    P.setCompositionMode(QPainter::CompositionMode_Multiply);
    P.setBrush(QColor(255, 110, 110));
    P.drawEllipse(QPointF(12, 8.5), 6, 6);
    P.setBrush(QColor(110, 220, 110));
    P.drawEllipse(QPointF(8, 15), 6, 6);
    P.setBrush(QColor(110, 140, 255));
    P.drawEllipse(QPointF(16, 15), 6, 6);
}

void GlyphBalance(QPainter& P)
{
    P.setPen(Ink(1.5));
    P.setBrush(Qt::NoBrush);
    P.drawLine(QPointF(12, 4), QPointF(12, 20));
    P.drawLine(QPointF(7, 20.5), QPointF(17, 20.5));
    P.drawLine(QPointF(4, 7), QPointF(20, 7));
    P.setBrush(QColor(240, 205, 120));
    for (double x : {4.0, 20.0}) {
        P.drawLine(QPointF(x, 7), QPointF(x - 3, 13));
        P.drawLine(QPointF(x, 7), QPointF(x + 3, 13));
        // A negative span draws the lower half of the ellipse as the bowl of each pan.
        P.drawChord(QRectF(x - 3.5, 10, 7, 6), 0, -180 * 16);
    }
}

void DrawFace(QPainter& P)
{
    P.drawEllipse(QRectF(5, 3, 14, 18));
    P.setBrush(QColor(40, 40, 48));
    P.drawEllipse(QPointF(9.5, 10), 1, 1);
    P.drawEllipse(QPointF(14.5, 10), 1, 1);
    P.setBrush(Qt::NoBrush);
    // A smile: a 140-degree arc across the lower part of the rectangle.
    P.drawArc(QRectF(9, 12, 6, 4), -20 * 16, -140 * 16);
}

void GlyphFindFace(QPainter& P)
{
    P.setPen(Ink(1.3));
    P.setBrush(QColor(245, 220, 200));
    DrawFace(P);
    QPen frame = Ink(1.3);
    frame.setColor(QColor(40, 120, 220));
    frame.setDashPattern({2, 2});
    P.setPen(frame);
    P.setBrush(Qt::NoBrush);
    P.drawRect(QRectF(2, 1.5, 20, 21));
}

void GlyphRetouchFace(QPainter& P)
{
    P.setPen(Ink(1.3));
    P.setBrush(QColor(250, 228, 210));
    DrawFace(P);
    P.setPen(Qt::NoPen);
    P.setBrush(QColor(240, 180, 40));
    // A star at the upper right corner marks the face as retouched.
    P.drawPath(StarPath(QPointF(19, 5), 4.5, 1.5));
}

const QHash<QString, TGlyph>& Glyphs()
{
    // Keys are the names of the buttons and actions that ToolIcon draws icons for, and two of the
    // keys share the eyedropper glyph. Any name not listed here gets no glyph.
    static const QHash<QString, TGlyph> glyphs = {
        {"btnSelect", GlyphSelect},
        {"btnESelect", GlyphEraseSelection},
        {"btnFillSelect", GlyphFill},
        {"btnBrush", GlyphBrush},
        {"btnHBrush", GlyphHistoryBrush},
        {"btnColorBrush", GlyphColorBrush},
        {"btnBrush2", GlyphPencil},
        {"btnEyedrop", GlyphEyedropper},
        {"btnZoom", GlyphZoom},
        {"btnHand", GlyphHand},
        {"btnLine", GlyphLine},
        {"btnStamp", GlyphStamp},
        {"btnDodge", GlyphDodge},
        {"btnBurn", GlyphBurn},
        {"btnSatDesat", GlyphSponge},
        {"btnHealBrush", GlyphHeal},
        {"btnReprocess", GlyphReprocess},
        {"btnPreviewPick", GlyphEyedropper},
        {"Fileopen1", GlyphOpen},
        {"FileSaveAs1", GlyphSave},
        {"ActRotateCW", GlyphRotateCW},
        {"ActRotateCCW", GlyphRotateCCW},
        {"actAutoLevel", GlyphLevels},
        {"actAutoColor", GlyphColour},
        {"actAutoBalance", GlyphBalance},
        {"ActAutoSelect", GlyphFindFace},
        {"actAutoRetouch", GlyphRetouchFace},
        {"actImageWarp", GlyphWarp},
    };
    return glyphs;
}

} // namespace

QIcon GlyphIcon(const std::function<void(QPainter&)>& Glyph)
{
    QIcon icon;
    // Two sizes times two modes make four pixmaps. The scale maps the 24-unit grid onto each size,
    // giving a factor of 2 at 48 pixels.
    for (int size : {24, 48})
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
            QPixmap pixmap = Blank(size);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(size / 24.0, size / 24.0);
            // A disabled tool is drawn faint, whatever the style does with icons.
            p.setOpacity(mode == QIcon::Disabled ? 0.3 : 1.0);
            Glyph(p);
            // The painter must be ended before the pixmap goes into the icon, because until then
            // it is still painting on it.
            p.end();
            icon.addPixmap(pixmap, mode);
        }
    return icon;
}

QIcon ToolIcon(const QString& ButtonName)
{
    // QHash::value returns a null function pointer for an unknown name, and that null pointer
    // yields an empty QIcon.
    const TGlyph glyph = Glyphs().value(ButtonName);
    return glyph ? GlyphIcon(glyph) : QIcon();
}

QPixmap DrawStepPicture(int Step, int Language)
{
    // Steps out of range are pinned to the nearest of 0 to 3 instead of indexing past the tables.
    Step = std::clamp(Step, 0, 3);
    // Only 0 picks the first text row; every other value takes the English row.
    const int language = Language == 0 ? 0 : 1;
    QPixmap picture(220, 62);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // Four dots, the finished ones filled: where the operator stands in the workflow.
    for (int i = 0; i < 4; ++i) {
        const QRectF dot(12 + i * 22, 5, 14, 14);
        p.setPen(QPen(QColor(190, 120, 90), 1.5));
        // Dots are filled up to and including the current step, so Step 2 fills dots 0, 1 and 2.
        p.setBrush(i <= Step ? QColor(222, 150, 120) : QColor(Qt::white));
        p.drawEllipse(dot);
        // Each dot except the last gets a connector that spans the 8-unit gap to the next dot,
        // since the dots are 14 wide and 22 apart.
        if (i < 3)
            p.drawLine(QPointF(dot.right(), dot.center().y()), QPointF(dot.right() + 8, dot.center().y()));
    }
    p.setPen(QColor(40, 40, 48));
    QFont title = p.font();
    title.setPointSize(10);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(10, 21, 205, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8(StepTitles[language][Step]));
    QFont hint = title;
    hint.setBold(false);
    hint.setPointSize(8);
    p.setFont(hint);
    p.setPen(QColor(100, 100, 110));
    // Word wrap lets a longer hint use two lines of the 22-pixel box.
    p.drawText(QRect(10, 38, 205, 22), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
               QString::fromUtf8(StepHints[language][Step]));
    return picture;
}

QPainterPath StarPath(QPointF Centre, double Outer, double Inner)
{
    QPainterPath star;
    // Eight points 45 degrees apart alternate between the Outer and Inner radius to make a
    // four-pointed star. With y pointing down, i = 0 lies straight above Centre and the points go
    // clockwise.
    for (int i = 0; i < 8; ++i) {
        const double radius = i % 2 == 0 ? Outer : Inner, angle = i * 3.14159265358979 / 4;
        const QPointF point(Centre.x() + radius * std::sin(angle), Centre.y() - radius * std::cos(angle));
        if (i == 0)
            star.moveTo(point);
        else
            star.lineTo(point);
    }
    star.closeSubpath();
    return star;
}

QCursor ProgramCursor(int Index)
{
    // Index 0 and any value not listed fall back to the standard arrow; every call draws a new
    // cursor.
    switch (Index) {
    case 1:
        return Magnifier(true);
    case 2:
        return Magnifier(false);
    case 3:
        return Hand();
    case 4:
        return Bucket();
    case 5:
        return Eyedropper();
    case 6:
        return Triangle();
    case 7:
        return Scissors();
    case 8:
        return Pointer(true);
    case 9:
        return Pointer(false);
    default:
        return QCursor(Qt::ArrowCursor);
    }
}
