// The table of the editors the main window opens.
#include "mainwindow/EditorLaunch.h"

namespace
{
const TEditorRow* const Editors[] = {&WarpEditor, &ColorPaintingEditor, &ClothingEditor, &ExtractEditor};
} // namespace

std::span<const TEditorRow* const> EditorRows()
{
    return Editors;
}
