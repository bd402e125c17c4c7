// The small commands of the File and Help menus: close, exit, colour settings, help, About, the double
// clicks that open a file, and handing the picture to outside programs.
#include "image/SettingsWriter.h"
#include "mainwindow/ExportProgramsDialog.h"
#include "mainwindow/dlgMain.h"
#include "mainwindow/frmAbout.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"

#include "engine/core.h"
#include "files/myCMS.h"
#include "image/Properties.h"

#include <QAction>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QStorageInfo>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr const char* TempFileKey = "TmpFile";
constexpr const char* ReplaceWarning = "Cannot replace original file, save to temp folder instead.";
constexpr const char* FolderWarning = "Cannot save to chosen folder, save to temp folder instead.";

// File systems whose files are not on this machine's own disks: the original is not written over there.
const char* const RemoteFileSystems[] = {
    "nfs",   "nfs4",  "cifs",        "smb3", "smbfs",     "sshfs",          "fuse.sshfs", "9p", "afs",
    "ncpfs", "davfs", "fuse.davfs2", "ceph", "glusterfs", "fuse.glusterfs", "iso9660",    "udf"};

QString WithSuffix(const QString& Path, const QString& Suffix)
{
    const QFileInfo info(Path);
    return QDir(info.path()).filePath(info.completeBaseName() + "." + Suffix);
}

// Runs a question through the message seam; true for Yes.
bool Asked(QWidget* Parent, const QString& Text)
{
    return ShowMessage(Parent, TMessageKind::Confirmation, Text) == TMessageAnswer::Yes;
}

} // namespace

const TExportProgram TForm1::ExportPrograms[3] = {
    {"Photoshop", "Photoshop"},
    {"PhotoshopElements", "Photoshop Elements"},
    {"Albrine", "Talvor Albrine"},
};

// ---- File menu -----------------------------------------------------------------------------------

void TForm1::actCloseExecute()
{
    // A cancelled or failed save keeps the document open.
    if (AskToSaveChanges())
        CloseDocument();
}

void TForm1::Quit1Click()
{
    // The window's close asks about unsaved work and stores the settings; a No keeps the program running.
    close();
}

void TForm1::ColorSettings1Click()
{
    if (!FCMS->ShowSettings(this))
        return;
    SaveCMSSettings(*FCMS);
    if (FDocument)
        RenderView(false);
}

void TForm1::smExportProgramsClick()
{
    TfrmExportPrograms dialog(this);
    dialog.FProgramDialog =
        FProgramDialog ? [this](const QString& Caption, const QString&) { return FProgramDialog(Caption); }
                       : std::function<QString(const QString&, const QString&)>();
    RunModalDialog(dialog);
}

void TForm1::About1Click()
{
    TfrmAbout about(this);
    RunModalDialog(about);
}

void TForm1::PPHelp1Click()
{
    const QString page = QString::fromStdString(AppFolder()) + "help/help.html";
    if (!QFileInfo(page).isFile()) {
        ShowMessage(this, TMessageKind::Warning, QString("The help file \"%1\" is missing.").arg(page));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(page);
    const bool opened = FOpenUrl ? FOpenUrl(url) : QDesktopServices::openUrl(url);
    if (!opened)
        ShowMessage(
            this, TMessageKind::Warning,
            QString("Cannot open the help page \"%1\": no web browser is set up on this desktop.").arg(page));
}

// ---- Double clicks -------------------------------------------------------------------------------

void TForm1::FormDblClick()
{
    if (FStep == wsNoDocument)
        Fileopen1Execute();
}

void TForm1::Panel2DblClick()
{
    // The open command asks about unsaved work itself and opens only when it was saved or let go.
    Fileopen1Execute();
}

void TForm1::ConnectFileCommands()
{
    const auto bind = [this](const char* Name, const char* Caption, void (TForm1::*Handler)()) {
        connect(Action(Name), &QAction::triggered, this,
                [this, Caption, Handler] { Command(Caption, [&] { (this->*Handler)(); }); });
    };
    // The programs are set up whether a picture is open or not.
    QMenu* exportMenu = FMenus.value("N5");
    exportMenu->addSeparator();
    auto* programs = new TAction(exportMenu);
    programs->setObjectName("smExportPrograms");
    exportMenu->addAction(programs);
    FActions.insert("smExportPrograms", programs);
    bind("smExportPrograms", "Export Programs", &TForm1::smExportProgramsClick);
    bind("actClose", "Close", &TForm1::actCloseExecute);
    bind("Quit1", "Exit", &TForm1::Quit1Click);
    bind("ColorSettings1", "Color Settings", &TForm1::ColorSettings1Click);
    bind("About1", "About", &TForm1::About1Click);
    bind("PPHelp1", "Help", &TForm1::PPHelp1Click);
    bind("actExportPsd", "Export to Photoshop", &TForm1::actExportPsdExecute);
    bind("actExportPE", "Export to Photoshop Elements", &TForm1::actExportPEExecute);
    bind("actExportZv", "Send to Talvor Albrine", &TForm1::actExportZvExecute);
    for (QWidget* panel : {static_cast<QWidget*>(Panel1), Panel2, Panel3, static_cast<QWidget*>(Image1)})
        panel->installEventFilter(&FDoubleClicks);
    FDoubleClicks.OnEvent = [this](QObject* Watched, QEvent* Event) {
        if (Event->type() != QEvent::MouseButtonDblClick)
            return false;
        if (Watched == Panel2 || Watched == Panel3) {
            Command("Open", [&] { Panel2DblClick(); });
            return true;
        }
        // On the picture itself a double click belongs to the tools.
        if (Watched == Image1 && FDocument)
            return false;
        Command("Open", [&] { FormDblClick(); });
        return true;
    };
}

// ---- Export to outside programs ------------------------------------------------------------------

bool TForm1::IsLocalFileSystemType(const QByteArray& Type)
{
    if (Type.isEmpty())
        return false;
    for (const char* remote : RemoteFileSystems)
        if (Type == remote)
            return false;
    return true;
}

bool TForm1::IsLocalDrive(const QString& Path)
{
    const QStorageInfo storage(QFileInfo(Path).absolutePath());
    return storage.isValid() && storage.isReady() && IsLocalFileSystemType(storage.fileSystemType());
}

QString TForm1::ExportTempFolder()
{
    // One folder per user, made by us and open to nobody else, so that what is deleted from it can
    // only be a picture of ours.
    const QString folder = QDir::temp().filePath(QString("talvor-vistrel-%1").arg(getuid()));
    const QByteArray native = QFile::encodeName(folder);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw EVistrelError("Cannot create the temporary folder " + folder.toStdString());
    struct stat status {
    };
    if (lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid() ||
        (status.st_mode & 077) != 0)
        throw EVistrelError("The temporary folder " + folder.toStdString() +
                            " belongs to someone else or is open to others; it is not used.");
    return folder;
}

void TForm1::DeleteLastTempExport()
{
    const QString last = QString::fromStdString(ReadSettingString("", TempFileKey, ""));
    if (last.isEmpty())
        return;
    // Whatever the setting says, only a plain file directly in our own folder is removed.
    const QFileInfo file(last);
    if (file.isFile() && !file.isSymLink() &&
        file.absoluteDir().canonicalPath() == QDir(ExportTempFolder()).canonicalPath())
        QFile::remove(file.absoluteFilePath());
}

QString TForm1::ExportProgramPath(int32_t Kind)
{
    const TExportProgram& target = ExportPrograms[Kind];
    QString program = QString::fromStdString(ReadSettingString(ExportProgramsGroup, target.Key, ""));
    QString question;
    if (program.isEmpty())
        question = QString("No program is set up to receive pictures exported to %1.\n"
                           "Do you want to choose the program now?")
                       .arg(target.Name);
    else if (!TfrmExportPrograms::IsRunnable(program))
        question = QString("The program set up for %1, \"%2\", is not there or cannot be run.\n"
                           "Do you want to choose another program?")
                       .arg(target.Name, program);
    if (question.isEmpty())
        return program;
    if (!Asked(this, question))
        return {};
    const QString caption = QString("Choose the program for %1").arg(target.Name);
    program =
        FProgramDialog ? FProgramDialog(caption) : QFileDialog::getOpenFileName(this, caption, "/usr/bin");
    if (program.isEmpty())
        return {};
    if (!TfrmExportPrograms::IsRunnable(program)) {
        ShowMessage(this, TMessageKind::Warning,
                    QString("\"%1\" is not a program that can be run.").arg(program));
        return {};
    }
    TSettingsWriter(ExportProgramsGroup).Set(target.Key, program);
    return program;
}

QString TForm1::ExportFolderFor(int32_t Method, const QString& ChosenFolder, bool& Temporary)
{
    Temporary = false;
    if (Method == 1) {
        if (IsLocalDrive(FFileName))
            return QFileInfo(FFileName).absolutePath();
        ShowMessage(this, TMessageKind::Warning, ReplaceWarning);
    } else if (Method == 2) {
        if (!ChosenFolder.isEmpty() && QFileInfo(ChosenFolder).isDir())
            return ChosenFolder;
        ShowMessage(this, TMessageKind::Warning, FolderWarning);
    }
    Temporary = true;
    return ExportTempFolder();
}

void TForm1::StartExportProgram(const QString& Program, const QString& FileName)
{
    // The file travels as one argument: blanks, quotes and leading dashes in its name mean nothing here.
    QProcess process;
    process.setProgram(Program);
    process.setArguments({FileName});
    if (!process.startDetached())
        ShowMessage(this, TMessageKind::Error,
                    QString("The picture was saved as \"%1\", but \"%2\" could not be started: %3")
                        .arg(FileName, Program, process.errorString()));
}

bool TForm1::SaveExport(const QString& FileName, int32_t Format, bool Ours)
{
    const QFileInfo target(FileName);
    if (!Ours && (target.exists() || target.isSymLink()) && target != QFileInfo(FFileName) &&
        !Asked(this, QString("\"%1\" is already there and is another file than this picture.\n"
                             "Do you want to replace it?")
                         .arg(FileName)))
        return false;
    // An export is a copy: the document stays unsaved unless the copy went over its own file.
    const bool modified = FDocument->FModified;
    if (!SaveImageFile(FileName, Format))
        return false;
    if (QFileInfo(FileName) != QFileInfo(FFileName))
        FDocument->FModified = modified;
    return true;
}

void TForm1::ExportToEditor(int32_t Kind)
{
    // An open eyebrow placement is settled first, so the copy shows what the operator chose.
    if (!FDocument || !FinishEyebrowPlacement(true, true))
        return;
    const QString program = ExportProgramPath(Kind);
    if (program.isEmpty())
        return;
    const int32_t method = PropertiesSettings().FSaveMethod;
    const QString chosen = QString::fromStdString(PropertiesSettings().FSaveFolder);
    bool temporary = false;
    const QString folder = ExportFolderFor(method, chosen, temporary);
    if (temporary)
        DeleteLastTempExport();
    const QString suffix = QFileInfo(FFileName).suffix().toUpper();
    // Photoshop opens both kinds of JPEG name as JPEG; Elements only ".JPG".
    const bool jpeg = suffix == "JPG" || (Kind == 0 && suffix == "JPEG");
    const QString name =
        WithSuffix(QDir(folder).filePath(QFileInfo(FFileName).fileName()), jpeg ? "jpg" : "tif");
    if (!SaveExport(name, jpeg ? 0 : 1, temporary))
        return;
    if (temporary)
        TSettingsWriter().Set(TempFileKey, name);
    StartExportProgram(program, name);
}

void TForm1::actExportPsdExecute()
{
    ExportToEditor(0);
}

void TForm1::actExportPEExecute()
{
    ExportToEditor(1);
}

void TForm1::actExportZvExecute()
{
    if (!FDocument || !FinishEyebrowPlacement(true, true))
        return;
    const QString program = ExportProgramPath(2);
    if (program.isEmpty())
        return;
    const int32_t method = PropertiesSettings().FSaveZvMethod;
    const QString chosen = QString::fromStdString(PropertiesSettings().FSaveZvFolder);
    QString name;
    bool temporary = false;
    if (method == 2 && !chosen.isEmpty() && QFileInfo(chosen).isDir()) {
        // One folder per month keeps a studio's sessions apart.
        const QString month = QDir(chosen).filePath(QDate::currentDate().toString("yyyy - MM"));
        if (!QDir().mkpath(month))
            throw EVistrelError("Cannot create " + month.toStdString() + "/");
        name = QDir(month).filePath(QFileInfo(FFileName).completeBaseName() + ".jpg");
    } else {
        const QString folder = ExportFolderFor(method, chosen, temporary);
        // The picture is written as JPEG, so it is named as one wherever it goes.
        name = temporary ? QDir(folder).filePath("tmpCamera.jpg")
                         : WithSuffix(QDir(folder).filePath(QFileInfo(FFileName).fileName()), "jpg");
    }
    if (SaveExport(name, 0, temporary))
        StartExportProgram(program, name);
}
