// The File and Help menus of the main window: close and exit with unsaved work, the export to outside
// programs (stand-in scripts written here receive the picture), the colour settings, help and About
// commands, and the double clicks that open a file.
#include "mainwindow/ExportProgramsDialog.h"
#include "mainwindow/dlgMain.h"
#include "mainwindow/frmAbout.h"
#include "platform/widgets/Canvas.h"
#include "support/main_window_fixture.h"

#include "engine/core.h"
#include "files/myCMS.h"
#include "files/myCMSsettingDlg.h"
#include "image/Properties.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>
#include <QUrl>

using testsupport::Find;

namespace
{

using testsupport::TMainWindowFixture;

class FileMenuTest : public TMainWindowFixture
{
  protected:
    void TearDown() override
    {
        PropertiesSettings() = TPropertiesSettings();
        TMainWindowFixture::TearDown();
    }
    void Open(const QString& Name)
    {
        ASSERT_TRUE(FForm->LoadImageFile(Copy(Name), nullptr, -1));
        FForm->FDocument->FModified = true;
    }
    // A stand-in outside program: writes how many arguments it got and each one, a line apiece.
    QString WriteStandIn(const QString& Name)
    {
        const QString script = FFolder.filePath(Name);
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '%1.tmp'\nmv '%1.tmp' '%1'\n")
                       .arg(ReceivedFile())
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    }
    QString ReceivedFile() const { return FFolder.filePath("received.txt"); }
    // The stand-in's lines, once it has run.
    QStringList Received()
    {
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(ReceivedFile()) && clock.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        QFile file(ReceivedFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        lines.removeLast();
        file.close();
        QFile::remove(ReceivedFile());
        return lines;
    }
    static void SetProgram(int Kind, const QString& Path)
    {
        QSettings("Talvor", "Vistrel")
            .setValue(QString("%1/%2").arg(ExportProgramsGroup, TProgramExport::Programs[Kind].Key), Path);
    }
    static QByteArray Head(const QString& Path)
    {
        QFile file(Path);
        return file.open(QIODevice::ReadOnly) ? file.read(4) : QByteArray();
    }
    void DoubleClick(QWidget* Widget)
    {
        QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), Widget->mapToGlobal(QPointF(5, 5)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Widget, &click);
    }
};

} // namespace

TEST_F(FileMenuTest, QuitWithAModifiedDocumentAsksAndCancelKeepsTheWindow)
{
    // Open marks the document modified, so each Quit below has to ask the save question before the
    // window may close.
    Open("quit.jpg");
    FAnswer = TMessageAnswer::Cancel;
    FForm->Action("Quit1")->trigger();
    ASSERT_FALSE(FMessages.empty());
    EXPECT_EQ(FMessages.back(), "Save changes before closing?");
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_TRUE(FForm->FDocument);

    // Yes with a cancelled save dialog keeps the window too.
    FAnswer = TMessageAnswer::Yes;
    // An empty name from the save dialog counts as a cancelled save, so answering Yes still leaves
    // the window open.
    FForm->Hooks().SaveAsDialog = [](const QString&, QString&) { return QString(); };
    FForm->Action("Quit1")->trigger();
    EXPECT_TRUE(FForm->isVisible());

    FAnswer = TMessageAnswer::No;
    FForm->Action("Quit1")->trigger();
    EXPECT_FALSE(FForm->isVisible());
}

TEST_F(FileMenuTest, CloseWithYesClosesOnlyWhenTheSaveSucceeded)
{
    Open("close.jpg");
    FAnswer = TMessageAnswer::Yes;
    // The cases run in order on one document: the two failures must leave it loaded so that the
    // next case still has something to close.
    struct TCase {
        QString Chosen;
        bool Closed;
    };
    const TCase cases[] = {
        {QString(), false},                                  // the save dialog was cancelled
        {FFolder.filePath("no such folder/out.jpg"), false}, // the save failed
        {FFolder.filePath("saved.jpg"), true},
    };
    for (const TCase& c : cases) {
        FForm->Hooks().SaveAsDialog = [&](const QString&, QString& Filter) {
            // The filter decides the saved format, so the third case writes a real JPEG at
            // saved.jpg.
            Filter = "JPEG Image (*.jpg)";
            return c.Chosen;
        };
        FForm->Action("actClose")->trigger();
        EXPECT_EQ(FForm->FDocument == nullptr, c.Closed) << c.Chosen.toStdString();
    }
    EXPECT_TRUE(QFileInfo(FFolder.filePath("saved.jpg")).isFile());
    EXPECT_EQ(FForm->FStep, wsNoDocument);
}

TEST_F(FileMenuTest, ExportWithNoProgramSaysSoAndWritesNothing)
{
    Open("portrait.jpg");
    QString asked;
    FForm->Hooks().ProgramDialog = [&](const QString& Caption) {
        asked = Caption;
        return QString();
    };
    // With the answer No the program chooser is never offered, so the caption hook must stay empty
    // for all three actions.
    for (const char* action : {"actExportPsd", "actExportPE", "actExportZv"}) {
        FMessages.clear();
        FAnswer = TMessageAnswer::No;
        FForm->Action(action)->trigger();
        ASSERT_EQ(FMessages.size(), 1u) << action;
        EXPECT_TRUE(FMessages[0].startsWith("No program is set up to receive pictures exported to"))
            << action;
        EXPECT_TRUE(asked.isEmpty());
    }
    // A configured program that is gone is named, and Yes offers the chooser.
    SetProgram(0, FFolder.filePath("gone/editor"));
    FMessages.clear();
    FAnswer = TMessageAnswer::Yes;
    FForm->Action("actExportPsd")->trigger();
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(FMessages[0].contains(FFolder.filePath("gone/editor")));
    // The chooser returns an empty name, so nothing is exported: no copy appears in the temporary
    // folder and the document keeps its unsaved state.
    EXPECT_EQ(asked, "Choose the program for Photoshop");
    EXPECT_TRUE(QDir(TProgramExport::TempFolder()).entryList(QDir::Files).filter("portrait").isEmpty());
    EXPECT_TRUE(FForm->FDocument->FModified);
}

TEST_F(FileMenuTest, StandInProgramReceivesTheFileAsOneArgument)
{
    // The quotes, $HOME and the semicolon would split or change the path if it passed through a
    // shell, so a single unchanged argument proves it went to the program as is.
    const QString name = "my \"best\" portrait's copy $HOME; rm -f x.JPEG";
    Open(name);
    const QString chosen = FFolder.filePath("chosen folder");
    QDir().mkpath(chosen);
    TPropertiesSettings& properties = PropertiesSettings();
    // Method 2 saves into the chosen folder, and the trailing slash is part of the stored folder
    // string.
    properties.FSaveMethod = 2;
    properties.FSaveFolder = chosen.toStdString() + "/";
    properties.FSaveZvMethod = 2;
    properties.FSaveZvFolder = chosen.toStdString() + "/";
    const QString base = "my \"best\" portrait's copy $HOME; rm -f x";
    // The layout export files its copy under a per-month subfolder, for example "2024 - 05" for
    // May, inside the chosen folder.
    const QString month = QDir(chosen).filePath(QDate::currentDate().toString("yyyy - MM"));
    struct TCase {
        int Kind;
        const char* Action;
        QString Expected;
        QByteArray Magic;
    };
    const TCase cases[] = {
        // Photoshop opens both JPEG extensions as JPEG; Elements gets a TIFF for ".JPEG".
        {0, "actExportPsd", QDir(chosen).filePath(base + ".jpg"), QByteArray("\xFF\xD8\xFF", 3)},
        {1, "actExportPE", QDir(chosen).filePath(base + ".tif"), QByteArray("II*\0", 4)},
        // The layout program's copy is a JPEG, so it is named as one, in the month's folder.
        {2, "actExportZv", QDir(month).filePath(base + ".jpg"), QByteArray("\xFF\xD8\xFF", 3)},
    };
    for (const TCase& c : cases) {
        SetProgram(c.Kind, WriteStandIn(QString("stand in %1.sh").arg(c.Kind)));
        FMessages.clear();
        FForm->Action(c.Action)->trigger();
        EXPECT_TRUE(FMessages.empty()) << c.Action << ": " << FMessages.front().toStdString();
        const QStringList received = Received();
        // Two lines means the count line plus one argument, for example "1" and the full path of
        // the copy.
        ASSERT_EQ(received.size(), 2) << c.Action;
        EXPECT_EQ(received[0], "1") << c.Action;
        EXPECT_EQ(received[1], c.Expected) << c.Action;
        // Head reads the first four bytes, so this checks the written copy's format as well as its
        // name.
        EXPECT_TRUE(Head(c.Expected).startsWith(c.Magic)) << c.Action;
        // The export is a copy: the document still has unsaved work.
        EXPECT_TRUE(FForm->FDocument->FModified) << c.Action;
    }
}

TEST_F(FileMenuTest, TemporaryExportsDeleteOnlyTheirOwnEarlierFile)
{
    // Each export goes to the temporary folder, and the last file written there is remembered in
    // the TmpFile setting.
    SetProgram(0, WriteStandIn("editor.sh"));
    Open("first.jpg");
    FForm->Action("actExportPsd")->trigger();
    const QString first = QDir(TProgramExport::TempFolder()).filePath("first.jpg");
    ASSERT_EQ(Received(), QStringList({"1", first}));
    EXPECT_TRUE(QFileInfo(first).isFile());
    EXPECT_EQ(QSettings("Talvor", "Vistrel").value("TmpFile").toString(), first);

    Open("second.jpg");
    FForm->Action("actExportPsd")->trigger();
    const QString second = QDir(TProgramExport::TempFolder()).filePath("second.jpg");
    ASSERT_EQ(Received(), QStringList({"1", second}));
    // The second export deletes the copy named by TmpFile, because that copy lies inside the
    // temporary folder.
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo(second).isFile());

    // A remembered name outside our folder is never deleted, whatever the settings say.
    const QString keep = Copy("keep.jpg");
    // This points TmpFile at a file outside the temporary folder, and the next export must leave
    // that file alone.
    QSettings("Talvor", "Vistrel").setValue("TmpFile", keep);
    FForm->Action("actExportPsd")->trigger();
    Received();
    EXPECT_TRUE(QFileInfo(keep).isFile());
    QFile::remove(second);
    // The temporary folder must give no read or write access to other users.
    EXPECT_EQ(QFileInfo(TProgramExport::TempFolder()).permissions() & (QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

TEST_F(FileMenuTest, ExportOverTheOriginalAndFallbacks)
{
    SetProgram(2, WriteStandIn("layout.sh"));
    Open("studio.tif.jpg");
    TPropertiesSettings& properties = PropertiesSettings();
    // Over the original: the picture is saved beside it as a JPEG and the document counts as saved
    // only where the copy went over its own file.
    properties.FSaveZvMethod = 1;
    FForm->Action("actExportZv")->trigger();
    EXPECT_EQ(Received(), QStringList({"1", FFolder.filePath("studio.tif.jpg")}));
    EXPECT_FALSE(FForm->FDocument->FModified);

    // A chosen folder that is missing falls back to the temporary folder with a warning.
    FForm->FDocument->FModified = true;
    properties.FSaveZvMethod = 2;
    properties.FSaveZvFolder = FFolder.filePath("missing/").toStdString();
    FMessages.clear();
    FForm->Action("actExportZv")->trigger();
    // tmpCamera.jpg is the fixed name used for the fallback in the temporary folder, and because
    // nothing went over the original the document stays modified.
    EXPECT_EQ(Received(), QStringList({"1", QDir(TProgramExport::TempFolder()).filePath("tmpCamera.jpg")}));
    EXPECT_EQ(FMessages, std::vector<QString>{"Cannot save to chosen folder, save to temp folder instead."});
    EXPECT_TRUE(FForm->FDocument->FModified);
}

// An export never replaces another file unasked: over the original, into the chosen folder or the
// month's folder, a file of the export's name that is not the document's own is kept on No and
// replaced on Yes; the program is started only with a copy that was written.
TEST_F(FileMenuTest, AnExportAsksBeforeReplacingAnotherFile)
{
    const QString chosen = FFolder.filePath("chosen");
    QDir().mkpath(chosen);
    const QString month = QDir(chosen).filePath(QDate::currentDate().toString("yyyy - MM"));
    QDir().mkpath(month);
    struct TCase {
        const char* Name;
        int Kind;
        const char* Action;
        bool Zv;
        int32_t Method;
        QString Existing;
    };
    const auto Contents = [](const QString& Path) {
        QFile file(Path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const std::vector<TCase> cases = {
        {"beside the original", 0, "actExportPsd", false, 1, FFolder.filePath("portrait.tif")},
        {"in the chosen folder", 1, "actExportPE", false, 2, QDir(chosen).filePath("portrait.tif")},
        {"beside the original as JPEG", 2, "actExportZv", true, 1, FFolder.filePath("portrait.jpg")},
        {"in the month's folder", 2, "actExportZv", true, 2, QDir(month).filePath("portrait.jpg")},
    };
    // The document is a PNG, so each case's copy gets a new extension and lands on the other file
    // made for that case, never on the document itself.
    Open("portrait.png");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetProgram(c.Kind, WriteStandIn(QString("stand in %1.sh").arg(c.Kind)));
        TPropertiesSettings& properties = PropertiesSettings();
        (c.Zv ? properties.FSaveZvMethod : properties.FSaveMethod) = c.Method;
        (c.Zv ? properties.FSaveZvFolder : properties.FSaveFolder) = chosen.toStdString() + "/";
        QFile other(c.Existing);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("somebody else's picture");
        other.close();

        FMessages.clear();
        FAnswer = TMessageAnswer::No;
        FForm->Action(c.Action)->trigger();
        ASSERT_EQ(FMessages.size(), 1u);
        EXPECT_TRUE(FMessages[0].contains(c.Existing)) << FMessages[0].toStdString();
        EXPECT_EQ(Contents(c.Existing), QByteArray("somebody else's picture"));
        // This is checked at once, without waiting in Received: after No the program must not be
        // started at all.
        EXPECT_FALSE(QFileInfo::exists(ReceivedFile()));

        FMessages.clear();
        FAnswer = TMessageAnswer::Yes;
        FForm->Action(c.Action)->trigger();
        EXPECT_EQ(FMessages.size(), 1u);
        EXPECT_EQ(Received(), QStringList({"1", c.Existing}));
        EXPECT_TRUE(Contents(c.Existing).startsWith("\xFF\xD8\xFF") ||
                    Contents(c.Existing).startsWith("II*"));
        // Removing the file lets the next case start without a leftover copy.
        QFile::remove(c.Existing);
    }
}

// Settings the window cannot store are reported once, naming the file, and the window still closes.
TEST_F(FileMenuTest, SettingsThatCannotBeStoredAreReportedOnce)
{
    // A directory is put where the settings file belongs, so writing the settings on close has to
    // fail.
    const QString file = QSettings("Talvor", "Vistrel").fileName();
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file));
    FMessages.clear();
    EXPECT_TRUE(FForm->close());
    // The directory is removed before the ASSERTs, so a failed check does not leave later tests
    // unable to store settings.
    QDir(file).removeRecursively();
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(FMessages[0].contains("could not be saved")) << FMessages[0].toStdString();
    EXPECT_TRUE(FMessages[0].contains(file)) << FMessages[0].toStdString();
}

TEST_F(FileMenuTest, AProgramThatCannotStartIsReported)
{
    const QString broken = FFolder.filePath("broken.sh");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The named interpreter does not exist, so starting the script fails even though the file is
    // executable.
    file.write("#!/no/such/interpreter\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    SetProgram(0, broken);
    Open("start.jpg");
    FForm->Action("actExportPsd")->trigger();
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(FMessages[0].contains("could not be started")) << FMessages[0].toStdString();
    EXPECT_TRUE(FMessages[0].contains(broken));
}

TEST(FileSystems, OnlyLocalDisksAreWrittenOver)
{
    // Network, removable-disc and unknown or empty types count as not local, so exports are never
    // written over files on them.
    const std::pair<const char*, bool> cases[] = {
        {"ext4", true},  {"btrfs", true}, {"tmpfs", true},       {"vfat", true},     {"nfs", false},
        {"nfs4", false}, {"cifs", false}, {"fuse.sshfs", false}, {"iso9660", false}, {"", false},
    };
    for (auto [type, local] : cases)
        EXPECT_EQ(TProgramExport::IsLocalFileSystemType(type), local) << type;
    EXPECT_TRUE(TProgramExport::IsLocalDrive(QDir::tempPath() + "/x.jpg"));
}

TEST_F(FileMenuTest, ColourSettingsOkIsStoredAndCancelIsNot)
{
    const auto answer = [this](bool Ok) {
        // The handler runs in place of the modal dialog: it picks intent index 2, presses BitBtn1
        // for Ok or BitBtn2 for Cancel, and its return value stands in for the dialog's result.
        FModal.On<TmyCMSsettingDlg>([Ok](TmyCMSsettingDlg& Dialog) {
            Dialog.cmbIntent->setCurrentIndex(2);
            Dialog.findChild<QPushButton*>(Ok ? "BitBtn1" : "BitBtn2")->click();
            return Dialog.result();
        });
    };
    Open("colour.jpg");
    answer(false);
    FForm->Action("ColorSettings1")->trigger();
    TICCProfileProperties props;
    FForm->CMS()->GetProperties(props);
    // After Cancel the intent keeps its default of 0.
    EXPECT_EQ(props.Intent, 0);
    answer(true);
    FForm->Action("ColorSettings1")->trigger();
    FForm->CMS()->GetProperties(props);
    EXPECT_EQ(props.Intent, 2);
    // Ok applies the intent to the colour management object and also stores it in the
    // application's settings.
    EXPECT_EQ(QSettings("Talvor", "Vistrel").value("CMS/Intent").toInt(), 2);
}

TEST_F(FileMenuTest, HelpAndAbout)
{
    QUrl opened;
    FForm->Hooks().OpenUrl = [&](const QUrl& Url) {
        opened = Url;
        return true;
    };
    FForm->Action("PPHelp1")->trigger();
    EXPECT_TRUE(opened.isLocalFile());
    // The help page is a local file under the application folder, and the size check makes sure
    // the page has real content.
    EXPECT_EQ(opened.toLocalFile(), QString::fromStdString(AppFolder()) + "help/help.html");
    EXPECT_TRUE(QFileInfo(opened.toLocalFile()).size() > 1000);
    EXPECT_TRUE(FMessages.empty());

    // No browser: the operator is told rather than left waiting.
    FForm->Hooks().OpenUrl = [](const QUrl&) { return false; };
    FForm->Action("PPHelp1")->trigger();
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(FMessages[0].startsWith("Cannot open the help page"));

    QString title;
    FModal.On<TfrmAbout>([&](TfrmAbout& About) {
        title = About.windowTitle();
        // Escape closes the About dialog, so the action returns without a real click.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&About, &escape);
        return About.result();
    });
    FForm->Action("About1")->trigger();
    EXPECT_EQ(title, "About Talvor Vistrel 3.0");
}

TEST_F(FileMenuTest, DoubleClicksOpenAFile)
{
    int dialogs = 0;
    FForm->Hooks().OpenDialog = [&](const QString&, const QString&) {
        ++dialogs;
        return QString();
    };
    // With no document loaded, each of the three panels and the picture canvas opens the file
    // dialog once.
    for (QWidget* place :
         {Find<QWidget>(*FForm, "Panel1"), Find<QWidget>(*FForm, "Panel2"), Find<QWidget>(*FForm, "Panel3"),
          static_cast<QWidget*>(Find<TCanvas>(*FForm, "Image1"))})
        DoubleClick(place);
    EXPECT_EQ(dialogs, 4);

    // With a modified document the side panels ask first; the window and the picture do nothing.
    Open("open.jpg");
    dialogs = 0;
    // Cancel on the save question stops the open, so the dialog hook is not called.
    FAnswer = TMessageAnswer::Cancel;
    DoubleClick(Find<QWidget>(*FForm, "Panel2"));
    EXPECT_EQ(FMessages.back(), "Save changes before closing?");
    EXPECT_EQ(dialogs, 0);
    FAnswer = TMessageAnswer::No;
    DoubleClick(Find<QWidget>(*FForm, "Panel3"));
    EXPECT_EQ(dialogs, 1);
    // With a document loaded, Panel1 and the canvas do not react, so the count stays at 1.
    DoubleClick(Find<QWidget>(*FForm, "Panel1"));
    DoubleClick(Find<TCanvas>(*FForm, "Image1"));
    EXPECT_EQ(dialogs, 1);
}

TEST(FirstRunColour, YesOpensTheColourSettings)
{
    // Clearing the settings makes the next form behave as on a first run, so it shows the
    // first-time colour prompt while it is built.
    QSettings("Talvor", "Vistrel").clear();
    testsupport::TModalAnswers modal;
    modal.On<TFrmCMSFirstTime>([](TFrmCMSFirstTime&) { return int(QDialog::Accepted); });
    bool shown = false;
    modal.On<TmyCMSsettingDlg>([&](TmyCMSsettingDlg& Dialog) {
        shown = true;
        EXPECT_TRUE(Dialog.chkEnableCMS->isChecked());
        // BitBtn2 cancels the settings dialog, yet colour management stays on, because accepting
        // the first-time prompt already turned it on.
        Dialog.findChild<QPushButton*>("BitBtn2")->click();
        return Dialog.result();
    });
    {
        TForm1 form;
        EXPECT_TRUE(shown);
        EXPECT_TRUE(form.CMS()->Enabled());
    }
    // The settings are cleared again after the form is destroyed, so nothing it stored reaches
    // later tests.
    QSettings("Talvor", "Vistrel").clear();
}

TEST_F(FileMenuTest, ExportProgramsAreChosenAndChecked)
{
    const QString editor = WriteStandIn("editor.sh");
    const QString picture = Copy("picture.jpg");
    SetProgram(2, editor);
    EXPECT_TRUE(FForm->Action("smExportPrograms")->isEnabled());
    bool refusedKeptOpen = false;
    // OnShown runs once the dialog is visible, so its buttons and fields can be used while it is
    // open.
    FModal.OnShown<TfrmExportPrograms>([&](TfrmExportPrograms& Dialog) {
        auto* layout = Dialog.findChild<QLineEdit*>("edtAlbrine");
        EXPECT_EQ(layout->text(), editor);
        Dialog.FProgramDialog = [&](const QString&, const QString&) { return editor; };
        Dialog.findChild<QPushButton*>("btnBrowsePhotoshop")->click();
        layout->setText(picture);
        // picture.jpg is a plain copy with no execute permission, so OK is refused and the dialog
        // stays open with one message.
        Dialog.findChild<QPushButton*>("btnOK")->click();
        refusedKeptOpen = Dialog.isVisible();
        // An empty field is accepted, and saving it removes that key instead of storing an empty
        // path.
        layout->clear();
        Dialog.findChild<QPushButton*>("btnOK")->click();
    });
    FForm->Action("smExportPrograms")->trigger();
    EXPECT_TRUE(refusedKeptOpen);
    EXPECT_EQ(FMessages,
              std::vector<QString>{QString("\"%1\" is not a program that can be run.").arg(picture)});
    const QSettings settings("Talvor", "Vistrel");
    // Only the browsed entry is stored; the layout key was cleared and the third key was never
    // set.
    EXPECT_EQ(settings.value("ExportPrograms/Photoshop").toString(), editor);
    EXPECT_FALSE(settings.contains("ExportPrograms/Albrine"));
    EXPECT_FALSE(settings.contains("ExportPrograms/PhotoshopElements"));
}
