// The main window's background change: the editor works on the displayed layer and its result
// becomes one step "Extract" of the history list; Cancel leaves the document as it was.
#include "mainwindow/dlgMain.h"

#include "editors/frmXtract.h"

#include <QAction>

void TForm1::ConnectExtract()
{
    connect(Action("ActExtract"), &QAction::triggered, this, [this] { ActExtractExecute(); });
}

void TForm1::ActExtractExecute()
{
    if (!FDocument)
        return;
    TFrmExtract editor(this);
    OpenPortraitEditor(editor, "Extract");
}
