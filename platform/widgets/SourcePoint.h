// How a click picks the source point of a clone or heal tool. Alt-click is the usual way, but window
// managers commonly take Alt with the mouse for moving windows, so Ctrl-click, which desktops leave
// alone, picks the source too. Every window with such a tool asks here, so they all agree.
#pragma once

#include "image/common.h"

#include <QString>

// Whether a click with these modifiers sets the source point rather than painting.
bool IsSourcePointClick(Qt::KeyboardModifiers Modifiers);

// The tool tip of a tool that needs a source point: its name and both ways to set the source, in the
// chosen language.
QString SourcePointToolTip(const QString& ToolName);

// What is said when such a tool is used before its source point was set.
extern const TCaptionPair SourcePointMissingMessage;
