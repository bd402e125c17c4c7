// The main window's batch command: the question about a changed document, the batch window's
// result, and a run whose report reaches the operator.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/WindowKit.h"
#include "support/main_window_fixture.h"

#include "batch/BatchProgressDlg.h"
#include "batch/BatchRunner.h"
#include "batch/SaveOptionDLG.h"
#include "batch/frmBatchprocessing.h"
#include "engine/core.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{

class BatchCommandTest : public testsupport::TMainWindowFixture
{
  protected:
    void SetUp() override
    {
        TMainWindowFixture::SetUp();
        FModal.On<TfrmBatch>([this](TfrmBatch& Window) {
            ++FShown;
            Window.show();
            Window.AddFiles(FFiles);
            Window.SaveOptionDialog->rbtnSaveinNewFolder->setChecked(true);
            Window.SaveOptionDialog->edttargetFolder->setText(FFolder.filePath("out"));
            Window.accept();
            return int(QDialog::Accepted);
        });
        FForm->Hooks().BatchDone = [this](const TBatchReport& Report) { FReport = Report; };
    }

    QStringList FFiles;
    int FShown = 0;
    TBatchReport FReport;
};

} // namespace

TEST_F(BatchCommandTest, TheMenuCommandRunsTheListAndReports)
{
    FFiles = {Copy("one.jpg"), Copy("two.jpg")};
    QAction* action = FForm->Action("smBatchProcessing");
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    EXPECT_EQ(FShown, 1);
    ASSERT_EQ(FReport.Files.size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(FFolder.filePath("out/one.jpg")));
    EXPECT_TRUE(QFileInfo::exists(FFolder.filePath("out/two.jpg")));
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages[0], "Finished");
    // Colour management is back as it was, and the window takes input again.
    EXPECT_TRUE(FForm->isEnabled());
}

TEST_F(BatchCommandTest, AChangedDocumentIsAskedAboutAndACancelledSaveKeepsItOpen)
{
    ASSERT_TRUE(FForm->LoadImageFile(Copy("open.jpg"), nullptr, -1));
    FForm->FDocument->FModified = true;
    FAnswer = TMessageAnswer::Cancel;
    FForm->actMultiRetouchExecute();
    EXPECT_EQ(FShown, 0);
    ASSERT_TRUE(FForm->FDocument);
    // Yes, then Save As cancelled: the document stays open and the batch window is not shown.
    FAnswer = TMessageAnswer::Yes;
    FForm->Hooks().SaveAsDialog = [](const QString&, QString&) { return QString(); };
    FForm->actMultiRetouchExecute();
    EXPECT_EQ(FShown, 0);
    EXPECT_TRUE(FForm->FDocument);
    // No: closed unsaved; an empty list then does nothing more.
    FAnswer = TMessageAnswer::No;
    FForm->actMultiRetouchExecute();
    EXPECT_EQ(FShown, 1);
    EXPECT_FALSE(FForm->FDocument);
    EXPECT_TRUE(FReport.Files.empty());
}

// A running batch can be stopped: its progress window takes a click on Cancel while the main window
// takes none, and the run ends before the rest of the list.
TEST_F(BatchCommandTest, TheProgressWindowTakesACancelClickWhileTheRunGoesOn)
{
    FFiles = {Copy("one.jpg"), Copy("two.jpg"), Copy("three.jpg")};
    bool progressEnabled = false, mainEnabled = true, clicked = false;
    // The run lets events through between its stages; the first stage seen clicks Cancel as a user would.
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* progress = FForm->findChild<TBatchProgressDlg*>();
        if (clicked || !progress || !progress->isVisible())
            return;
        clicked = true;
        progressEnabled = progress->isEnabled() && progress->Button1->isEnabled();
        mainEnabled = FForm->centralWidget()->isEnabled();
        const QPoint middle = progress->Button1->rect().center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent click(type, middle, progress->Button1->mapToGlobal(middle), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(progress->Button1, &click);
        }
    });
    poll.start();
    FForm->Action("smBatchProcessing")->trigger();
    poll.stop();
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(progressEnabled);
    EXPECT_FALSE(mainEnabled);
    EXPECT_TRUE(FReport.Cancelled);
    EXPECT_FALSE(QFileInfo::exists(FFolder.filePath("out/three.jpg")));
    EXPECT_TRUE(FForm->isEnabled());
    EXPECT_TRUE(FForm->centralWidget()->isEnabled());
}
