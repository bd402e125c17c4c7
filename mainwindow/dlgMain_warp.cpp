// The warp editor opened from the main window: a new editor for every use, handed the current layer
// like every other editor; on OK its field is rendered onto the layer as one history step.
#include "mainwindow/dlgMain.h"

#include "editors/frmImageWarp.h"

#include <QAction>

#include <memory>

void TForm1::ConnectWarp()
{
    connect(Action("actImageWarp"), &QAction::triggered, this, [this] { actImageWarpExecute(); });
}

void TForm1::actImageWarpExecute()
{
    if (!FDocument)
        return;
    // It keeps nothing from one use to the next but its stored brushes. Building its panels may run out
    // of memory too: that is a failed command, not the end.
    std::unique_ptr<TFrmImageWarp> editor;
    if (Command("Portrait Warping", [&] {
            RequireRoomForWindow();
            editor = std::make_unique<TFrmImageWarp>(this);
        }))
        OpenPortraitEditor(*editor, "Portrait Warping");
}
