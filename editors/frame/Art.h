// The program's own pictures: the workflow step pictures and the canvas cursors, drawn once in code.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

// The picture of workflow step 0..3, in Thai (Language 0) or English.
QPixmap DrawStepPicture(int Step, int Language);

// The eight-pointed star of the glyphs that find or place something by themselves, its points Outer from
// Centre and its notches Inner.
QPainterPath StarPath(QPointF Centre, double Outer, double Inner);

// The canvas cursors by number: 1 zoom in, 2 zoom out, 3 hand, 4 fill, 5 eyedropper, 6 triangle,
// 7 scissors, 8 left, 9 right. Any other number gives the arrow.
QCursor ProgramCursor(int Index);

// The glyph of a tool button by the button's name (btnBrush, btnStamp, ...) or of a tool bar command by
// its action's name (Fileopen1, ActRotateCW, ...); an unknown name gives an empty icon.
QIcon ToolIcon(const QString& ButtonName);

// A tool glyph drawn on a 24-unit square as a button icon at 24 and 48 pixels, faint when disabled.
QIcon GlyphIcon(const std::function<void(QPainter&)>& Glyph);
