// The main window's scanner command: a changed document is offered for saving first, the scanner
// window does its work, and its picture becomes a new document at the scan's output resolution.
#include "mainwindow/dlgMain.h"

#include "batch/frmAcquire.h"
#include "engine/core.h"
#include "platform/widgets/WindowKit.h"

void TForm1::ConnectScanner()
{
    connect(Action("Acquirefromscanner1"), &QAction::triggered, this, [this] { Acquirefromscanner1Click(); });
}

void TForm1::Acquirefromscanner1Click()
{
    bool go = false;
    Command("Acquire From Scanner", [&] { go = AskToSaveChanges(); });
    if (!go)
        return;
    if (!frmAcquire)
        frmAcquire = new TFrmAcquireImage(this);
    const int result = RunModalDialog(*frmAcquire);
    const QImage picture = result == QDialog::Accepted ? frmAcquire->FScanImage : QImage();
    const int32_t dpi = Round(frmAcquire->FOutputDpi);
    frmAcquire->ClearScan();
    if (picture.isNull())
        return;
    // The picture lives in no file: the document counts as unsaved, so that closing it asks first.
    if (LoadImageFile(QString(), &picture, dpi) && FDocument)
        FDocument->FModified = true;
}
