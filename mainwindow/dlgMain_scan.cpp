// The main window's scanner command: with a scanner found the scanner window does its work, a changed
// document is offered for saving once a scan is to replace it, and the picture becomes a new document at
// the scan's output resolution.
#include "mainwindow/dlgMain.h"

#include "batch/frmAcquire.h"
#include "engine/core.h"
#include "platform/Scanner.h"
#include "platform/widgets/WindowKit.h"

void TForm1::ConnectScanner()
{
    connect(Action("Acquirefromscanner1"), &QAction::triggered, this, [this] { Acquirefromscanner1Click(); });
}

void TForm1::Acquirefromscanner1Click()
{
    // Without a scanner there is nothing to open the window for, and nothing to say but that.
    std::vector<TScannerDevice> scanners;
    Command("Acquire From Scanner", [&] { scanners = ListScanners(); });
    if (scanners.empty()) {
        ShowMessage(this, TMessageKind::Information,
                    QString::fromUtf8(Caption({"ไม่พบสแกนเนอร์", "No scanner was found"})));
        return;
    }
    if (!frmAcquire)
        Command("Acquire From Scanner", [&] {
            RequireRoomForWindow();
            frmAcquire = new TFrmAcquireImage(this);
        });
    if (!frmAcquire)
        return;
    frmAcquire->FListedScanners = std::move(scanners);
    const int result = RunModalDialog(*frmAcquire);
    const QImage picture = result == QDialog::Accepted ? frmAcquire->FScanImage : QImage();
    const int32_t dpi = Round(frmAcquire->FOutputDpi);
    frmAcquire->ClearScan();
    frmAcquire->FListedScanners.reset();
    if (picture.isNull())
        return;
    // Only a scan that will replace the document makes its changes worth asking about.
    bool go = false;
    Command("Acquire From Scanner", [&] { go = AskToSaveChanges(); });
    if (!go)
        return;
    // The picture lives in no file: the document counts as unsaved, so that closing it asks first.
    if (LoadImageFile(QString(), &picture, dpi) && FDocument)
        FDocument->FModified = true;
}
