// The File menu's library commands: the import windows open modally on the window's library, and the
// browsers open as managers and come back as browsers.
#include "mainwindow/dlgMain.h"

#include "files/ImportBg.h"
#include "files/ImportLayer.h"
#include "files/LibraryDialogKit.h"
#include "platform/widgets/WindowKit.h"

#include <QAction>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// Fixture in which no dialog really waits. The first-time dialog is rejected unrecorded; every
// other dialog is recorded by object name and rejected. The background browser also records its
// caption and whether Select is hidden while it runs.
class MainWindowLibrary : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        LanguageIndex = 1;
        // Clearing the settings keeps one run's stored settings out of the next, both here and in
        // TearDown.
        QSettings("Talvor", "Vistrel").clear();
        SetModalDialogRunner([this](QDialog& Dialog) {
            if (dynamic_cast<TFrmCMSFirstTime*>(&Dialog))
                return int(QDialog::Rejected);
            // The windows live only while they run: their names are kept, not the windows.
            FRun.push_back(Dialog.objectName());
            if (auto* browser = dynamic_cast<TFormImportBg*>(&Dialog)) {
                FCaptions.push_back(browser->windowTitle());
                FSelectHidden.push_back(browser->btnSelect->isHidden());
            }
            return int(QDialog::Rejected);
        });
        // The window is made after the runner is in place, so any dialog it runs goes through the
        // runner. The library root is then moved into the temporary folder.
        FForm = std::make_unique<TForm1>();
        FForm->Library().SetRoot(FTemp.filePath("StoredImages").toStdString());
    }
    void TearDown() override
    {
        // The window is destroyed while the runner is still installed, and only then is the runner
        // removed.
        FForm.reset();
        SetModalDialogRunner({});
        QSettings("Talvor", "Vistrel").clear();
    }

    QTemporaryDir FTemp;
    std::unique_ptr<TForm1> FForm;
    std::vector<QString> FRun;
    std::vector<QString> FCaptions;
    std::vector<bool> FSelectHidden;
};

TEST_F(MainWindowLibrary, TheImportCommandsOpenTheirWindowsOnTheLibrary)
{
    for (const char* name : {"smImportBg", "smImportJacket", "smManageBg", "smManageJacket"})
        EXPECT_TRUE(FForm->Action(name)->isEnabled()) << name;
    FForm->Action("smImportBg")->trigger();
    // The size is asserted before indexing, so a missing run fails the test instead of reading
    // past the end.
    ASSERT_EQ(FRun.size(), 1u);
    EXPECT_EQ(FRun[0], "FormImportBgLayer");
    FForm->Action("smImportJacket")->trigger();
    ASSERT_EQ(FRun.size(), 2u);
    EXPECT_EQ(FRun[1], "FormImportLayer");
    // Running the import commands leaves both library folders created under the temporary root.
    EXPECT_TRUE(QFileInfo(FTemp.filePath("StoredImages/Backgrounds")).isDir());
    EXPECT_TRUE(QFileInfo(FTemp.filePath("StoredImages/Jackets")).isDir());
}

TEST_F(MainWindowLibrary, TheManageCommandsShowTheBrowsersAsManagers)
{
    FForm->Action("smManageBg")->trigger();
    FForm->Action("smManageJacket")->trigger();
    EXPECT_EQ(FCaptions, std::vector<QString>({"Manage Background Images", "Manage Clothing Images"}));
    EXPECT_EQ(FSelectHidden, std::vector<bool>({true, true}));
    // Afterwards they are browsers again for the editors that pick from them.
    EXPECT_EQ(FForm->Library().FormImportBg().windowTitle(), "Select Background");
    EXPECT_FALSE(FForm->Library().FormImportBg().btnSelect->isHidden());
    EXPECT_EQ(FForm->Library().FormImportJacket().windowTitle(), "Select Clothing");
    EXPECT_EQ(FForm->Library().FormImportBg().btnCancel->text(), "Cancel");
}

} // namespace
