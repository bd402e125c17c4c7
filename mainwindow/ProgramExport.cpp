/*
 * Hands the open picture to an outside program: a copy is saved and the program is started on that
 * copy as a detached process. ToEditor and ToAlbum first let the host settle pending work, then
 * ProgramPath finds or asks for the program, FolderFor picks the destination from the preferences,
 * SaveCopy writes the file and Start launches the program. Copies that go to this user's temporary
 * folder are tracked through the TmpFile setting, so the previous editor export is removed before
 * the next one. TempFolder checks that folder's owner and permissions before anything is written
 * into it or deleted from it.
 */
#include "mainwindow/ProgramExport.h"

#include "engine/core.h"
#include "image/Properties.h"
#include "image/SettingsWriter.h"
#include "image/common.h"
#include "mainwindow/ExportProgramsDialog.h"
#include "platform/widgets/WindowKit.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>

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

// Replaces only the last suffix: "/a/b.c.jpeg" with "tif" gives "/a/b.c.tif".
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

const TExportProgram TProgramExport::Programs[3] = {
    {"Photoshop", "Photoshop"},
    {"PhotoshopElements", "Photoshop Elements"},
    {"Albrine", "Talvor Albrine"},
};

bool TProgramExport::IsLocalFileSystemType(const QByteArray& Type)
{
    // A file system whose type cannot be read is treated as not local.
    if (Type.isEmpty())
        return false;
    // Any type not in the list counts as local: "ext4" gives true, "cifs" gives false.
    for (const char* remote : RemoteFileSystems)
        if (Type == remote)
            return false;
    return true;
}

bool TProgramExport::IsLocalDrive(const QString& Path)
{
    // Looks at the volume holding the file's folder; an invalid or not-ready volume makes the path
    // not local.
    const QStorageInfo storage(QFileInfo(Path).absolutePath());
    return storage.isValid() && storage.isReady() && IsLocalFileSystemType(storage.fileSystemType());
}

QString TProgramExport::TempFolder()
{
    // One folder per user, made by us and open to nobody else, so that what is deleted from it can
    // only be a picture of ours.
    const QString folder = QDir::temp().filePath(QString("talvor-vistrel-%1").arg(getuid()));
    const QByteArray native = QFile::encodeName(folder);
    // An existing folder is accepted here, since it is checked just below.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw EVistrelError("Cannot create the temporary folder " + folder.toStdString());
    struct stat status {
    };
    // lstat does not follow a symlink, so a link planted under the folder's name fails the
    // directory test; the folder must also be this user's and carry no group or other permission
    // bits.
    if (lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid() ||
        (status.st_mode & 077) != 0)
        throw EVistrelError("The temporary folder " + folder.toStdString() +
                            " belongs to someone else or is open to others; it is not used.");
    return folder;
}

void TProgramExport::DeleteLastTempExport()
{
    // Nothing is deleted when the setting holds no path.
    const QString last = QString::fromStdString(ReadSettingString("", TempFileKey, ""));
    if (last.isEmpty())
        return;
    // Whatever the setting says, only a plain file directly in our own folder is removed.
    const QFileInfo file(last);
    // The file's folder and the temporary folder are compared after resolving links, and
    // TempFolder throws if the folder fails its own checks.
    if (file.isFile() && !file.isSymLink() &&
        file.absoluteDir().canonicalPath() == QDir(TempFolder()).canonicalPath())
        QFile::remove(file.absoluteFilePath());
}

QString TProgramExport::ProgramPath(int32_t Kind)
{
    // Kind indexes Programs directly, so only 0, 1 and 2 are valid.
    const TExportProgram& target = Programs[Kind];
    QString program = QString::fromStdString(ReadSettingString(ExportProgramsGroup, target.Key, ""));
    QString question;
    // One question covers both cases: no program set, or a set program that can no longer be run.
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
    // Answering No leaves the export without saving anything.
    if (!Asked(FHost.Window, question))
        return {};
    const QString caption = QString("Choose the program for %1").arg(target.Name);
    program = FHost.ChooseProgram(caption);
    if (program.isEmpty())
        return {};
    // A newly chosen program is stored only when it can be run; otherwise the old setting stays.
    if (!TfrmExportPrograms::IsRunnable(program)) {
        ShowMessage(FHost.Window, TMessageKind::Warning,
                    QString("\"%1\" is not a program that can be run.").arg(program));
        return {};
    }
    TSettingsWriter(ExportProgramsGroup).Set(target.Key, program);
    return program;
}

QString TProgramExport::FolderFor(int32_t Method, const QString& ChosenFolder, bool& Temporary)
{
    Temporary = false;
    const QString file = FHost.DocumentFile();
    // Method 1 writes beside the original, but only on a local drive; method 2 uses the chosen
    // folder if it exists; any other method, and each failed case, falls back to the temporary
    // folder, with a warning when 1 or 2 was asked for.
    if (Method == 1) {
        if (IsLocalDrive(file))
            return QFileInfo(file).absolutePath();
        ShowMessage(FHost.Window, TMessageKind::Warning, ReplaceWarning);
    } else if (Method == 2) {
        if (!ChosenFolder.isEmpty() && QFileInfo(ChosenFolder).isDir())
            return ChosenFolder;
        ShowMessage(FHost.Window, TMessageKind::Warning, FolderWarning);
    }
    Temporary = true;
    return TempFolder();
}

void TProgramExport::Start(const QString& Program, const QString& FileName)
{
    // The file travels as one argument: blanks, quotes and leading dashes in its name mean nothing here.
    QProcess process;
    process.setProgram(Program);
    process.setArguments({FileName});
    // startDetached lets the program outlive this one; a failure is reported, but the copy already
    // saved stays where it is.
    if (!process.startDetached())
        ShowMessage(FHost.Window, TMessageKind::Error,
                    QString("The picture was saved as \"%1\", but \"%2\" could not be started: %3")
                        .arg(FileName, Program, process.errorString()));
}

bool TProgramExport::SaveCopy(const QString& FileName, int32_t Format, bool Ours)
{
    const QFileInfo target(FileName);
    const QFileInfo own(FHost.DocumentFile());
    // exists() follows links, so isSymLink also catches a link whose target is missing;
    // overwriting the document's own file, or a file in the private temporary folder, is not
    // questioned.
    if (!Ours && (target.exists() || target.isSymLink()) && target != own &&
        !Asked(FHost.Window, QString("\"%1\" is already there and is another file than this picture.\n"
                                     "Do you want to replace it?")
                                 .arg(FileName)))
        return false;
    // An export is a copy: the document stays unsaved unless the copy went over its own file.
    TMyFilter& document = *FHost.Document();
    // Save may clear the modified flag, so it is kept and put back afterwards unless the copy
    // replaced the document's own file.
    const bool modified = document.FModified;
    if (!FHost.Save(FileName, Format))
        return false;
    if (QFileInfo(FileName) != own)
        document.FModified = modified;
    return true;
}

void TProgramExport::ToEditor(int32_t Kind)
{
    // What is pending on the picture is settled first, so the copy shows what the operator chose.
    if (!FHost.Document() || !FHost.Settle())
        return;
    const QString program = ProgramPath(Kind);
    if (program.isEmpty())
        return;
    const int32_t method = PropertiesSettings().FSaveMethod;
    const QString chosen = QString::fromStdString(PropertiesSettings().FSaveFolder);
    bool temporary = false;
    const QString folder = FolderFor(method, chosen, temporary);
    // The previous temporary export is removed before the new one is written, and the new name is
    // recorded only after it has been saved.
    if (temporary)
        DeleteLastTempExport();
    const QString file = FHost.DocumentFile();
    const QString suffix = QFileInfo(file).suffix().toUpper();
    // Photoshop opens both kinds of JPEG name as JPEG; Elements only ".JPG".
    const bool jpeg = suffix == "JPG" || (Kind == 0 && suffix == "JPEG");
    const QString name = WithSuffix(QDir(folder).filePath(QFileInfo(file).fileName()), jpeg ? "jpg" : "tif");
    // Format 0 is JPEG and 1 is TIFF; in the temporary folder, a file of the same name is replaced
    // without asking.
    if (!SaveCopy(name, jpeg ? 0 : 1, temporary))
        return;
    if (temporary)
        TSettingsWriter().Set(TempFileKey, name);
    Start(program, name);
}

void TProgramExport::ToAlbum()
{
    if (!FHost.Document() || !FHost.Settle())
        return;
    const QString program = ProgramPath(2);
    if (program.isEmpty())
        return;
    const int32_t method = PropertiesSettings().FSaveZvMethod;
    const QString chosen = QString::fromStdString(PropertiesSettings().FSaveZvFolder);
    const QString file = FHost.DocumentFile();
    QString name;
    bool temporary = false;
    // Only a chosen folder that exists gets a month subfolder; otherwise the destination comes
    // from FolderFor as for the editors.
    if (method == 2 && !chosen.isEmpty() && QFileInfo(chosen).isDir()) {
        // One folder per month keeps a studio's sessions apart.
        const QString month = QDir(chosen).filePath(QDate::currentDate().toString("yyyy - MM"));
        if (!QDir().mkpath(month))
            throw EVistrelError("Cannot create " + month.toStdString() + "/");
        name = QDir(month).filePath(QFileInfo(file).completeBaseName() + ".jpg");
    } else {
        const QString folder = FolderFor(method, chosen, temporary);
        // The picture is written as JPEG, so it is named as one wherever it goes.
        name = temporary ? QDir(folder).filePath("tmpCamera.jpg")
                         : WithSuffix(QDir(folder).filePath(QFileInfo(file).fileName()), "jpg");
    }
    if (SaveCopy(name, 0, temporary))
        Start(program, name);
}
