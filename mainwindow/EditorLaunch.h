// The editors the main window opens on the displayed layer: each editor's launch file defines its row
// (action, captions, the steps that enable it, how the editor is made for a use), and one table lists
// the rows in the order of the Adjustments menu. The window builds, captions, enables and connects the
// actions from the table.
#pragma once

#include "image/common.h"

#include <memory>
#include <span>

class TForm1;
class TFrmAddJackets;
class TPortraitEditor;

// What a row keeps of its editor from one use to the next; empty for an editor made anew each time.
using TKeptEditor = std::shared_ptr<void>;

struct TEditorRow {
    // The action's object name and shortcut (none: nullptr).
    const char* Action;
    const char* Shortcut;
    // The menu item, and the tool tip where it says something else (none: {}).
    TCaptionPair Caption;
    TCaptionPair Hint;
    // The command's name (the English one) and the history step's caption.
    TCaptionPair Step;
    // Enabled (E) or disabled (D) at each of the four workflow steps.
    const char* Steps;
    // The name of its button on the tool bar; none for an editor reached from the menu only.
    const char* ToolButton;
    // The editor for one use, made as the command Step (a failure to build it is that command's) or
    // taken from Kept; none when the use is refused or making it failed.
    std::shared_ptr<TPortraitEditor> (*Make)(TForm1& Window, TKeptEditor& Kept);
};

extern const TEditorRow WarpEditor, ColorPaintingEditor, ClothingEditor, ExtractEditor;

// Every editor, in the menu's order.
std::span<const TEditorRow* const> EditorRows();

// The clothing editor kept for the next use, made at its first.
TFrmAddJackets& KeptClothingEditor(TForm1& Window);
