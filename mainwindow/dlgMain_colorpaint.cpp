// The colour painting editor opened from the main window: the displayed layer is painted in place and
// the session becomes one "Portrait Colorize" step when the picture was painted.
#include "mainwindow/dlgMain.h"

#include "editors/frmColorPainting.h"

#include <QAction>

namespace
{
constexpr TCaptionPair ColorizeStep = {"ระบายสีภาพบุคคล", "Portrait Colorize"};
} // namespace

void TForm1::ConnectColorPainting()
{
    connect(Action("ActColorPainting"), &QAction::triggered, this, [this] {
        // The session shows the busy cursor itself, only while it prepares and takes the result.
        Command(
            "Portrait Colorize", [&] { ActColorPaintingExecute(); }, true);
    });
}

void TForm1::ActColorPaintingExecute()
{
    if (!FDocument)
        return;
    if (!frmColorPainting) {
        // A window of its own, kept for the next use and freed with the main window; its controls are
        // no children of the main window's.
        RequireRoomForWindow();
        frmColorPainting = new TfrmColorPainting(nullptr);
        connect(this, &QObject::destroyed, [Editor = frmColorPainting] { delete Editor; });
    }
    OpenPortraitEditor(*frmColorPainting, Caption(ColorizeStep));
}
