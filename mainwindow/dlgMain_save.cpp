// Saving the document as JPEG or TIFF, with its profile embedded when colour management asks for it,
// and the Save As command. The savers replace the target only once the new file is complete, so a
// failed save never damages an existing picture.
#include "mainwindow/dlgMain.h"

#include "engine/core.h"
#include "files/DocumentSave.h"
#include "files/myCMS.h"
#include "image/Properties.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString TForm1::SaveNameFor(const QString& Chosen, int32_t& Format)
{
    const QFileInfo chosen(Chosen);
    const QString suffix = chosen.suffix().toLower();
    // A typed extension the program writes says what the operator wants, whatever filter is selected.
    if (suffix == "jpg" || suffix == "jpeg") {
        Format = 0;
        return Chosen;
    }
    if (suffix == "tif" || suffix == "tiff") {
        Format = 1;
        return Chosen;
    }
    // Any other extension gives way to the filter's.
    const QString wanted = Format == 1 ? "tif" : "jpg";
    if (suffix.isEmpty())
        return Chosen + "." + wanted;
    return Chosen.left(Chosen.size() - suffix.size()) + wanted;
}

bool TForm1::SaveImageFile(const QString& FileName, int32_t Format)
{
    if (!FDocument)
        return false;
    if (Format != 0 && Format != 1) {
        ShowMessage(this, TMessageKind::Information, "File Format not supported");
        return false;
    }
    ProgressSetTotal(5);
    const bool saved = RunCommand(this, "Save", [&] {
        SaveDocumentImage(*FDocument, FCMS.get(), FileName.toStdString(), Format, FFileName.toStdString());
        ProgressFinish();
    });
    // The document counts as saved only when the file really is complete.
    if (saved) {
        FDocument->FModified = false;
        // The window names the file the work now is in.
        FTitleFile = FileName;
        UpdateWindowTitle();
    }
    return saved;
}

bool TForm1::RunSaveAs()
{
    // What is saved is the placement applied or dropped, never its preview.
    if (!FDocument || !FinishEyebrowPlacement(true, true))
        return false;
    QString folder = QFileInfo(FFileName).absolutePath();
    const QString fixedFolder = QString::fromStdString(PropertiesSettings().FFixSaveFolder);
    if (PropertiesSettings().FUseFixSaveFolder && !fixedFolder.isEmpty() && QFileInfo(fixedFolder).isDir())
        folder = fixedFolder;
    else if (FFileName.isEmpty() || !QFileInfo(folder).isDir())
        folder = DefaultDialogFolder();
    const QString suffix = QFileInfo(FFileName).suffix().toLower();
    const QString jpeg = "JPEG Image (*.jpg)", tiff = "TIFF Image (*.tif)";
    QString filter = (suffix == "tif" || suffix == "tiff") ? tiff : jpeg;
    const QString start = QDir(folder).filePath(QFileInfo(FFileName).completeBaseName());
    QString chosen = FHooks.SaveAsDialog ? FHooks.SaveAsDialog(start, filter)
                                         : AskSaveFileName(this, "Save", start, jpeg + ";;" + tiff, &filter);
    if (chosen.isEmpty())
        return false;
    int32_t format = filter == tiff ? 1 : 0;
    const QString name = SaveNameFor(chosen, format);
    // Every replacement of an existing file is asked about, whatever extension was added.
    if (QFileInfo::exists(name) &&
        ShowMessage(this, TMessageKind::Confirmation,
                    QString("%1 already exists.\nDo you want to replace it?").arg(name)) !=
            TMessageAnswer::Yes)
        return false;
    return SaveImageFile(name, format);
}
