// The colour painting editor opened from the main window: the displayed layer is painted in place and
// the session becomes one "Portrait Colorize" step when the picture was painted.
#include "mainwindow/EditorLaunch.h"
#include "mainwindow/dlgMain.h"

#include "editors/frmColorPainting.h"

namespace
{

std::shared_ptr<TPortraitEditor> MakeColorPaintingEditor(TForm1& Window, TKeptEditor& Kept)
{
    if (!Kept) {
        // A window of its own, kept for the next use and freed with the main window; its controls are
        // no children of the main window's.
        RunCommand(&Window, "Portrait Colorize", [&] {
            RequireRoomForWindow();
            Kept = std::shared_ptr<TfrmColorPainting>(new TfrmColorPainting(nullptr));
        });
    }
    return std::static_pointer_cast<TfrmColorPainting>(Kept);
}

} // namespace

const TEditorRow ColorPaintingEditor = {"ActColorPainting",
                                        nullptr,
                                        {"ระบายสีภาพบุคคล...", "Portrait Colorize..."},
                                        {},
                                        {"ระบายสีภาพบุคคล", "Portrait Colorize"},
                                        "DEDE",
                                        nullptr,
                                        MakeColorPaintingEditor};
