// The glyphs of the background-change editor's own tool buttons.
#pragma once

#include <QIcon>
#include <QString>

// The glyph of one of the editor's tool buttons by the button's name; the frame's glyph for the
// buttons it already draws, an empty icon for an unknown name.
QIcon ExtractToolIcon(const QString& ButtonName);
