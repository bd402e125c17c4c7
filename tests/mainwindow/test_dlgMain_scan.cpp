// The main window's scanner command on SANE's test device: no scanner is said at once, a changed document
// is offered for saving once a scan will replace it, and a 4x6 frame scanned through the window becomes a
// new, unsaved document at its resolution.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/WindowKit.h"
#include "support/main_window_fixture.h"
#include "support/sane_test_device.h"
#include "support/widgets/ui_events.h"

#include "batch/frmAcquire.h"
#include "batch/selectScannerDLG.h"
#include "engine/core.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace
{

class ScanCommandTest : public testsupport::TMainWindowFixture
{
  protected:
    void SetUp() override
    {
        TMainWindowFixture::SetUp();
        FModal.On<TfrmSelectScanner>([](TfrmSelectScanner& Dialog) {
            Dialog.ListBox1->setCurrentRow(0);
            return int(QDialog::Accepted);
        });
        FModal.On<TFrmAcquireImage>([this](TFrmAcquireImage& Window) {
            ++FShown;
            Window.show();
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 10000 && Window.isVisible() && !Window.FFrameActive)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (Window.isVisible())
                Window.BitBtn1->click();
            return Window.result();
        });
    }
    int FShown = 0;
};

TEST_F(ScanCommandTest, AFourBySixFrameOpensA1600By2400DocumentAt400Dpi)
{
    const testsupport::TSaneTestDevice device;
    const int filesBefore = int(QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
    QAction* action = FForm->Action("Acquirefromscanner1");
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    EXPECT_EQ(FShown, 1);
    ASSERT_TRUE(FForm->FDocument);
    EXPECT_EQ(FForm->FDocument->GetWidth(), 1600);
    EXPECT_EQ(FForm->FDocument->GetHeight(), 2400);
    EXPECT_EQ(FForm->FDocument->FResolution, 400);
    // It lives in no file yet: closing it will ask.
    EXPECT_TRUE(FForm->FDocument->FModified);
    EXPECT_TRUE(FMessages.empty());
    // Nothing was left in the temporary folder, and the window let its picture go.
    EXPECT_EQ(int(QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size()), filesBefore);
    EXPECT_TRUE(FForm->frmAcquire->FScanImage.isNull());
}

// A changed document is asked about once a scan is there to replace it: Cancel keeps it, No replaces it.
TEST_F(ScanCommandTest, AChangedDocumentIsOfferedForSavingOnceAScanWillReplaceIt)
{
    const testsupport::TSaneTestDevice device;
    ASSERT_TRUE(FForm->LoadImageFile(Copy("open.jpg"), nullptr, -1));
    FForm->FDocument->FModified = true;
    const TMyFilter* open = FForm->FDocument.get();
    FAnswer = TMessageAnswer::Cancel;
    FForm->Action("Acquirefromscanner1")->trigger();
    EXPECT_EQ(FShown, 1);
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages[0], "Save changes before closing?");
    EXPECT_EQ(FForm->FDocument.get(), open);
    FAnswer = TMessageAnswer::No;
    FForm->Action("Acquirefromscanner1")->trigger();
    EXPECT_EQ(FShown, 2);
    ASSERT_TRUE(FForm->FDocument);
    EXPECT_EQ(FForm->FDocument->GetWidth(), 1600);
}

// With no scanner the command says so at once, from the menu, and neither opens the window nor asks
// about the changed document.
TEST_F(ScanCommandTest, NoScannerIsSaidAtOnceWithoutAnEmptyWindowOrAQuestion)
{
    const testsupport::TSaneTestDevice none({}, false);
    ASSERT_TRUE(FForm->LoadImageFile(Copy("open.jpg"), nullptr, -1));
    FForm->FDocument->FModified = true;
    const TMyFilter* open = FForm->FDocument.get();
    ASSERT_TRUE(testsupport::Activate(FForm.get()));
    // Through the File menu as the operator opens it.
    QAction* command = FForm->Action("Acquirefromscanner1");
    QMenu* file = nullptr;
    for (QMenu* menu : FForm->menuBar()->findChildren<QMenu*>())
        if (menu->actions().contains(command))
            file = menu;
    ASSERT_NE(file, nullptr);
    QMenuBar* bar = FForm->menuBar();
    testsupport::Click(bar, bar->actionGeometry(file->menuAction()).center());
    ASSERT_TRUE(file->isVisible());
    testsupport::Click(file, file->actionGeometry(command).center());
    EXPECT_EQ(FShown, 0);
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages[0], "No scanner was found");
    EXPECT_EQ(FForm->FDocument.get(), open);
}

TEST_F(ScanCommandTest, ACancelledOrFailedScanLeavesTheDocumentAsItWas)
{
    const testsupport::TSaneTestDevice device(
        testsupport::TSaneSettings{{"read-status-code", "\"SANE_STATUS_JAMMED\""}});
    ASSERT_TRUE(FForm->LoadImageFile(Copy("open.jpg"), nullptr, -1));
    const TMyFilter* open = FForm->FDocument.get();
    FForm->Action("Acquirefromscanner1")->trigger();
    EXPECT_EQ(FShown, 1);
    EXPECT_EQ(FForm->FDocument.get(), open);
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(FMessages[0].contains("jammed")) << FMessages[0].toStdString();
}

} // namespace
