// Step pictures and cursors: simple line drawings, legible at a glance.
#include "mainwindow/Art.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>

namespace
{

// Both tables are indexed by language, then step. DrawStepPicture reads index 0 or 1, and each
// step from 0 to 3.
const char* const StepTitles[2][4] = {
    {"ขั้นที่ 0  เปิดภาพ", "ขั้นที่ 1  เลือกผิว", "ขั้นที่ 2  ตกแต่งผิว", "ขั้นที่ 3  ปรับแต่งขั้นสุดท้าย"},
    {"Step 0  Open a portrait", "Step 1  Select the skin", "Step 2  Retouch", "Step 3  Finish"},
};
const char* const StepHints[2][4] = {
    {"เปิดไฟล์ภาพบุคคล", "เลือกผิวอัตโนมัติหรือด้วยแปรง", "ปรับความเนียนและแก้ไขด้วยแปรง", "ปรับแสง สี และบันทึกภาพ"},
    {"Open a portrait file", "Find the face, or brush the skin", "Smooth the skin, then touch up",
     "Correct light and colour, then save"},
};

// The default ink is 2 px wide, with round caps and joins.
QPen Ink(qreal Width = 2)
{
    return QPen(QColor(40, 40, 48), Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A transparent square, so only the drawn strokes show in a cursor.
QPixmap Blank(int Size)
{
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A white halo under the ink keeps a cursor visible on dark and light pictures alike.
void StrokeWithHalo(QPainter& P, const QPainterPath& Path)
{
    // The 4 px white stroke goes first and the 1.6 px ink over it, so the ink sits centred on the
    // halo. The reverse order would hide the ink.
    P.strokePath(Path, QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    P.strokePath(Path, Ink(1.6));
}

// The lens is centred at (12, 12) with radius 8, and that centre is the hotspot. The horizontal
// bar alone draws minus, and ZoomIn adds the vertical bar for plus.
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
    return QCursor(pixmap, 12, 12);
}

QCursor Hand()
{
    QPixmap pixmap = Blank(32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The four fingers stand 4.5 px apart from x = 9. The outer two top out at y = 9 and the inner
    // two at y = 6.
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
    // The hotspot is the end of the drip at (27, 27).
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
    // The hotspot is the tip at (2, 29), where the stroke starts.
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
    // The hotspot (16, 3) lies between the blade tips at x = 10 and x = 22.
    return QCursor(pixmap, 16, 3);
}

QCursor Pointer(bool Left)
{
    QPixmap pixmap = Blank(32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The right-hand pointer is the same path mirrored across the 32 px width.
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
    // Unlike the other cursors, this one is filled white and outlined, with no halo.
    p.fillPath(path, Qt::white);
    p.strokePath(path, Ink(1.4));
    // The hotspot is the arrow tip: x = 3 on the left pointer, 28 on the mirrored one.
    return QCursor(pixmap, Left ? 3 : 28, 3);
}

} // namespace

QPixmap DrawStepPicture(int Step, int Language)
{
    // Steps outside 0 to 3 clamp to the nearest end. Any language other than 0 takes the second
    // row of the tables.
    Step = std::clamp(Step, 0, 3);
    const int language = Language == 0 ? 0 : 1;
    QPixmap picture(220, 72);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // Four dots, the finished ones filled: where the operator stands in the workflow.
    for (int i = 0; i < 4; ++i) {
        const QRectF dot(12 + i * 22, 10, 14, 14);
        p.setPen(QPen(QColor(190, 120, 90), 1.5));
        p.setBrush(i <= Step ? QColor(222, 150, 120) : QColor(Qt::white));
        p.drawEllipse(dot);
        if (i < 3)
            p.drawLine(QPointF(dot.right(), dot.center().y()), QPointF(dot.right() + 8, dot.center().y()));
    }
    p.setPen(QColor(40, 40, 48));
    QFont title = p.font();
    title.setPointSize(10);
    title.setBold(true);
    p.setFont(title);
    // The title is drawn in 10 pt bold; the hint below it is in 8 pt and may wrap within its 22 px
    // height.
    p.drawText(QRect(10, 28, 205, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8(StepTitles[language][Step]));
    QFont hint = title;
    hint.setBold(false);
    hint.setPointSize(8);
    p.setFont(hint);
    p.setPen(QColor(100, 100, 110));
    p.drawText(QRect(10, 46, 205, 22), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
               QString::fromUtf8(StepHints[language][Step]));
    return picture;
}

QCursor ProgramCursor(int Index)
{
    // Indexes 1 to 9 select the drawn cursors, and any other index gives the standard arrow.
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
