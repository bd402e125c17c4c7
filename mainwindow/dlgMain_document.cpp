// Documents of the main window: loading from a file or a handed-over picture, closing, the open
// command, dropped files and the file named on the command line.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/ZoomView.h"

#include "engine/AutoRetouch.h"
#include "engine/SelectionBorder.h"
#include "engine/core.h"
#include "files/myCMS.h"
#include "image/HugePages.h"
#include "image/Product.h"
#include "platform/PictureFile.h"
#include "platform/SystemMemory.h"

#include <QAction>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>

#include <new>

namespace
{

const char* const DropExtensions[] = {".bmp", ".jpg", ".jpeg", ".psd", ".tif", ".tiff"};

QString OpenDialogFilter()
{
    return QString(
               "All Supported Files (%1);;"
               "BMP Image (*.bmp);;JPEG Image (*.jpg *.jpeg);;PSD Image (*.psd);;TIFF Image (*.tif *.tiff);;"
               "Camera RAW (%2);;All Files (*)")
        .arg(QString::fromStdString(ExtensionPatterns(OpenedFileExtensions())),
             QString::fromStdString(ExtensionPatterns(RawFileExtensions())));
}

} // namespace

bool TForm1::IsSupportedDropExtension(const QString& FileName)
{
    const QString suffix = "." + QFileInfo(FileName).suffix().toLower();
    for (const char* extension : DropExtensions)
        if (suffix == extension)
            return true;
    return false;
}

bool TForm1::LoadImageFile(const QString& FileName, const QImage* Graphic, int32_t Dpi)
{
    if (!FinishEyebrowPlacement(true, true))
        return false;
    ProgressSetTotal(14);
    // The open document stays until the new picture has been read, so that a file that cannot be read
    // (or a reset whose file has gone) loses nothing. Only when memory runs out is it freed first and
    // the file read once more, which is what lets a large picture replace another.
    bool closed = false;
    const auto closeDocument = [&] {
        CloseDocument();
        closed = true;
    };
    TCommandOptions options;
    options.DisableWindow = true;
    options.Restore = [&] {
        LogLine("before freemem");
        if (!closed)
            return;
        FTools->EndStroke();
        FHistoryView->Follow(nullptr);
        FDocument.reset();
        FSelectionBorder.reset();
        SetStep(wsNoDocument);
        FTitleFile.clear();
        UpdateWindowTitle();
    };
    const bool loaded = RunCommand(
        this, "Open",
        [&] {
            try {
                QImage bitmap;
                LogLine("before load image");
                if (Graphic) {
                    bitmap = Graphic->convertToFormat(QImage::Format_RGB32);
                    if (Dpi <= 0)
                        Dpi = 72;
                } else {
                    double resolution = 0;
                    // The planes split from the picture and the document made from them must fit as well.
                    const auto read = [&] {
                        FCMS->LoadFileColorManaged(FileName.toStdString(), bitmap, &resolution,
                                                   3 + TMyFilter::DocumentBytesPerPixel);
                    };
                    try {
                        read();
                    } catch (const EOutOfMemoryError&) {
                        if (!FDocument)
                            throw;
                        closeDocument();
                        read();
                    }
                    LogLine("finish load image - set imagedpi");
                    if (Dpi <= 0) {
                        LogLine("before load dpi");
                        Dpi = resolution > 0 ? Round(resolution) : 72;
                        LogLine("dpi" + std::to_string(Dpi));
                    }
                }
                if (!closed)
                    closeDocument();
                ProgressStep();
                ProgressStep();

                LogLine("before convert to kivlayer");
                TPixelArray r, g, b;
                SplitBitmapPlanes(bitmap, r, g, b);
                bitmap = QImage(); // the planes hold the picture from here on
                ProgressStep();
                FHistoryView->Follow(nullptr);
                FDocument = std::make_unique<TMyFilter>(r.Data(), g.Data(), b.Data(), r.Width(), r.Height());
                FHistoryView->Follow(&FDocument->History);
                FDocument->FResolution = Dpi;

                LogLine("set ui");
                findChild<QLabel*>("StatusImageSize")
                    ->setText(QString("%1x%2 px").arg(FDocument->GetWidth()).arg(FDocument->GetHeight()));
                // Measured with the document in memory, so the process's limits count what it already holds.
                FDocument->History.FMemoryBudgetKB =
                    int32_t(std::min<int64_t>(UndoHeapBudgetBytes() / 1024, INT32_MAX));
                FSelectionBorder =
                    std::make_unique<TSelectionBorder>(FDocument->GetWidth(), FDocument->GetHeight());
                ProgressStep();
                LogLine("before freemem");
                ProgressFinish();
            } catch (const std::bad_alloc&) {
                // The allocator's own words name neither the file nor the reason.
                throw EVistrelError(QString("Cannot open \"%1\": there is not enough memory for it")
                                        .arg(FileName)
                                        .toStdString());
            }
        },
        options);
    if (!loaded)
        return false;
    FRetouch->SetFaceSize(-1);
    SetStep(wsLoaded);
    ResetViewForDocument();
    FFileName = FileName;
    // A scanned picture has no file name yet.
    FTitleFile = FileName.isEmpty() ? QString("Scan") : FileName;
    UpdateWindowTitle();
    FEyebrows->Forget();
    return true;
}

void TForm1::CloseDocument()
{
    FinishEyebrowPlacement(false, false);
    FTools->EndStroke();
    FHistoryView->Follow(nullptr);
    FDocument.reset();
    FSelectionBorder.reset();
    // The blocks kept for the next plane were the closed picture's: the system gets them back.
    ReleaseReserve();
    SetStep(wsNoDocument);
    Image1->Picture().fill(QColor(127, 127, 127));
    Image1->update();
    // Nothing of the closed picture may stay on show.
    FRetouch->PreviewBox().Clear();
    if (auto* size = findChild<QLabel*>("StatusImageSize"))
        size->clear();
    FTitleFile.clear();
    UpdateWindowTitle();
}

void TForm1::UpdateWindowTitle()
{
    // The product's name reads the same in both languages.
    const QString product = ProductTitle.data();
    setWindowTitle(FDocument && !FTitleFile.isEmpty() ? QString("%1 - [%2]").arg(product, FTitleFile)
                                                      : product);
}

bool TForm1::AskToSaveChanges()
{
    // A pending placement is part of the work: it is applied or dropped before anything else. An open
    // adjustment dialog's step would be recorded on whatever document follows.
    if (RefuseUnderDialog() || !FinishEyebrowPlacement(true, true))
        return false;
    if (!FDocument || !FDocument->FModified)
        return true;
    switch (ShowMessage(this, TMessageKind::YesNoCancel, "Save changes before closing?")) {
    case TMessageAnswer::Yes:
        return RunSaveAs();
    case TMessageAnswer::No:
        return true;
    default:
        return false;
    }
}

void TForm1::Fileopen1Execute()
{
    Command("Open", [&] {
        // A modified document is not replaced without asking.
        if (!AskToSaveChanges())
            return;
        const QString folder =
            FFileName.isEmpty() ? DefaultDialogFolder() : QFileInfo(FFileName).absolutePath();
        const QString name = FHooks.OpenDialog ? FHooks.OpenDialog(folder, OpenDialogFilter())
                                               : AskOpenFileName(this, "Open", folder, OpenDialogFilter());
        if (!name.isEmpty())
            LoadImageFile(name, nullptr, -1);
    });
}

void TForm1::OpenDroppedFile(const QString& FileName)
{
    if (!IsSupportedDropExtension(FileName)) {
        const QString extension = "." + QFileInfo(FileName).suffix().toLower();
        ShowMessage(this, TMessageKind::Information,
                    QString("Cannot support file extension  \"%1\"").arg(extension));
        return;
    }
    if (AskToSaveChanges())
        LoadImageFile(FileName, nullptr, -1);
}

void TForm1::dragEnterEvent(QDragEnterEvent* Event)
{
    if (Event->mimeData()->hasUrls())
        Event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* Event)
{
    const QList<QUrl> urls = Event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    Event->acceptProposedAction();
    // Only the first file counts.
    const QString name = urls.first().toLocalFile();
    Command("Open", [&] { OpenDroppedFile(name); });
}

void TForm1::tmrOneShotTimer()
{
    FTimers.value("tmrOneShot")->stop();
    FView->SetState(100, ViewOrigin());
    if (FCommandLineFile.isEmpty())
        return;
    if (QFileInfo(FCommandLineFile).isFile()) {
        FFileName = FCommandLineFile;
        LoadImageFile(FCommandLineFile, nullptr, -1);
    } else {
        ShowMessage(this, TMessageKind::Information, QString("File \"%1\" not found.").arg(FCommandLineFile));
    }
}

void TForm1::UpdateUndoActions()
{
    QAction* undo = Action("actUndo");
    QAction* redo = Action("actRedo");
    if (!undo || !redo || !btnUndo || !btnRedo)
        return; // the window is still being built
    const THistory* steps = FDocument ? FDocument->History.Steps() : nullptr;
    // The buttons are greyed where they would move nothing, as their keys are; the history's group still
    // greys them all while an eyebrow placement holds the list.
    btnUndo->setEnabled(steps && steps->FPosition > 0);
    btnRedo->setEnabled(steps && steps->FPosition < steps->FCount);
    undo->setEnabled(btnUndo->isEnabled());
    redo->setEnabled(btnRedo->isEnabled());
}

void TForm1::MoveInHistory(int32_t Steps, int32_t Line)
{
    if (!FDocument || FDocument->IsHistoryPending() || RefuseUnderDialog())
        return;
    bool closed = false;
    Command("History", [&] { closed = FinishEyebrowPlacement(true, true); });
    if (!closed)
        return;
    Command(Steps < 0 ? "Undo" : (Steps > 0 ? "Redo" : "History"), [&] {
        const THistory* steps = FDocument->History.Steps();
        const int32_t was = steps ? steps->FPosition : 0;
        if (Steps < 0)
            FDocument->Undo(-Steps);
        else if (Steps > 0)
            FDocument->Redo(Steps);
        else
            FDocument->GotoHistory(Line - 1);
        // Moving through the history changes what would be saved; a button pressed at either end of it
        // moved nothing, and the closing question would have asked to save an unchanged picture.
        steps = FDocument->History.Steps();
        if (steps && steps->FPosition != was)
            FDocument->FModified = true;
        if (Steps > 0)
            RenderView(false);
        if (FSelectMode || !FDocument->History.FSelectionRestored) {
            RenderView(true);
        } else {
            RenderView(false);
            FDocument->FeatherSelection(edtFeather->IntValue());
            FSelectionBorder->CollectEdge(*FDocument->GetSelection());
            DrawSelectionBorder(true);
        }
    });
}
