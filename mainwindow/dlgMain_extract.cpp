// The main window's background change: the editor works on the displayed layer and its result
// becomes one step "Extract" of the history list; Cancel leaves the document as it was.
#include "mainwindow/dlgMain.h"

#include "editors/frmXtract.h"
#include "files/ImportBg.h"

#include <QAction>

#include <memory>

void TForm1::ConnectExtract()
{
    connect(Action("ActExtract"), &QAction::triggered, this, [this] { ActExtractExecute(); });
}

void TForm1::ActExtractExecute()
{
    if (!FDocument)
        return;
    // Building the editor's panels may run out of memory too: that is a failed command, not the end.
    std::unique_ptr<TFrmExtract> editor;
    if (Command("Extract", [&] {
            RequireRoomForWindow();
            editor = std::make_unique<TFrmExtract>(this);
            editor->FBackgroundBrowser = [this]() -> TFormImportBg& { return FLibrary->FormImportBg(); };
        }))
        OpenPortraitEditor(*editor, "Extract");
}
