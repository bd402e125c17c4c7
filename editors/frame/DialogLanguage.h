// Captions of a dialog's controls by control name, for dialogs whose labels have no member of their own.
#pragma once

#include "image/common.h"

#include <initializer_list>

class QWidget;

struct TNamedCaption {
    const char* Name;
    TCaptionPair Text;
    // The tool tip instead of the caption.
    bool Hint = false;
};

// Sets each named control's caption (label, button, group box title, action) or tool tip from the pair of
// the current language; every control of that name in Root takes it.
void ApplyNamedCaptions(QWidget& Root, std::initializer_list<TNamedCaption> Captions);
