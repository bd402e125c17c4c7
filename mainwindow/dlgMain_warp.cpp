// The warp editor opened from the main window: a new editor for every use, handed the current layer
// like every other editor; on OK its field is rendered onto the layer as one history step.
#include "mainwindow/EditorLaunch.h"
#include "mainwindow/dlgMain.h"

#include "editors/frmImageWarp.h"

namespace
{

std::shared_ptr<TPortraitEditor> MakeWarpEditor(TForm1& Window, TKeptEditor&)
{
    // It keeps nothing from one use to the next but its stored brushes.
    std::shared_ptr<TFrmImageWarp> editor;
    RunCommand(&Window, "Portrait Warping", [&] {
        RequireRoomForWindow();
        editor.reset(new TFrmImageWarp(&Window));
    });
    return editor;
}

} // namespace

const TEditorRow WarpEditor = {"actImageWarp",
                               nullptr,
                               {"ปรับรูปหน้า...", "Portrait Warping..."},
                               {"ปรับรูปหน้า", "Portrait Warping"},
                               {"ยืด หด ดึง หน้า", "Portrait Warping"},
                               "DEDE",
                               "ToolWarp",
                               MakeWarpEditor};
