// The main window's batch command: closes the open document, shows the batch window and runs its
// list with the progress window, colour management off and the window disabled meanwhile.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"

#include "batch/BatchProgressDlg.h"
#include "batch/BatchRunner.h"
#include "batch/frmBatchprocessing.h"
#include "engine/core.h"
#include "files/myCMS.h"
#include "platform/widgets/WindowKit.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>

namespace
{

// A part of the window that takes no input while it lives, given back the state it had; the window's
// cursor shows it busy. Unlike the busy window of other commands this leaves the pointer free to reach
// the progress window's Cancel.
class TInputOff
{
  public:
    explicit TInputOff(QWidget* Part) : FPart(Part), FWasEnabled(Part->isEnabled())
    {
        FPart->setEnabled(false);
    }
    ~TInputOff()
    {
        FPart->setEnabled(FWasEnabled);
        FPart->window()->unsetCursor();
    }
    TInputOff(const TInputOff&) = delete;
    TInputOff& operator=(const TInputOff&) = delete;

  private:
    QWidget* FPart;
    bool FWasEnabled;
};

} // namespace

void TForm1::ConnectBatch()
{
    connect(Action("smBatchProcessing"), &QAction::triggered, this, [this] { actMultiRetouchExecute(); });
}

void TForm1::actMultiRetouchExecute()
{
    if (FDocument) {
        // Yes saves first; a Save As that is cancelled or fails keeps the document open.
        if (!AskToSaveChanges())
            return;
        CloseDocument();
    }
    if (!frmBatch)
        frmBatch = new TfrmBatch(this);
    frmBatch->FAutoColor = LoadAutoColorOptions();
    const int result = RunModalDialog(*frmBatch);
    if (result != QDialog::Accepted || frmBatch->FCount == 0)
        return;

    TBatchProgressDlg progress(this);
    TBatchReport report;
    const bool cmsWasOn = FCMS->Enabled();
    {
        // The main window takes no input while the list runs, but the progress window must: its
        // Cancel is the only way to stop a long run. Disabling the whole main window would disable
        // the progress window with it, so only its content is, and the progress window is modal.
        const TInputOff content(centralWidget()), menus(menuBar());
        setCursor(Qt::BusyCursor);
        progress.setWindowModality(Qt::ApplicationModal);
        FCMS->SetEnabled(false);
        progress.show();
        QApplication::processEvents();
        IProgressBar* const previousStepBar = BatchStepBar;
        BatchStepBar = progress.StepTarget();
        TBatchRunner runner(LoadAutoColorOptions());
        runner.CancelRequested = [&] {
            QApplication::processEvents();
            return progress.FCancelRequested;
        };
        runner.OnFile = [&](int32_t Index, int32_t Count, const QString& Path) {
            progress.ShowFile(Index, Count, Path);
            QApplication::processEvents();
        };
        runner.OnFileDone = [&](int32_t Done, int32_t) {
            progress.ShowFilesDone(Done);
            QApplication::processEvents();
        };
        runner.OnProblem = [&](const QString& Problem) {
            ShowMessage(this, TMessageKind::Warning,
                        "No face will be retouched: " + Problem + "\nThe other corrections are made.");
        };
        runner.OnStage = [&](const QString& Stage) {
            progress.ShowStage(Stage);
            QApplication::processEvents();
        };
        report = runner.Run(frmBatch->RunItems());
        BatchStepBar = previousStepBar;
        FCMS->SetEnabled(cmsWasOn);
        progress.hide();
    }
    const TBatchTimes times = report.TotalTimes();
    const double files = std::max<double>(1, double(report.Files.size()));
    LogLine(QString("batch: %1 files in %2 s, %3 s per file (load %4, detect %5, retouch %6, corrections %7, "
                    "save %8)")
                .arg(report.Files.size())
                .arg(report.Seconds, 0, 'f', 2)
                .arg(report.Seconds / files, 0, 'f', 2)
                .arg(times.Load / files, 0, 'f', 2)
                .arg(times.Detect / files, 0, 'f', 2)
                .arg(times.Retouch / files, 0, 'f', 2)
                .arg(times.Corrections / files, 0, 'f', 2)
                .arg(times.Save / files, 0, 'f', 2)
                .toStdString());
    Image1->Picture().fill(QColor(127, 127, 127));
    Image1->update();
    FRetouch->PreviewBox().Clear();
    if (FHooks.BatchDone)
        FHooks.BatchDone(report);
    // A cancelled run is told too: what was done before it, and what failed, would not be seen else.
    if (!report.Aborted.isEmpty())
        ShowMessage(this, TMessageKind::Error, report.Summary());
    else
        ShowMessage(this, TMessageKind::Information, report.Summary());
}
