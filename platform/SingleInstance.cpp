// The single-instance guard over QLockFile, which notices a lock left behind by a process that died.
#include "platform/SingleInstance.h"

#include <QDir>
#include <QStandardPaths>

TSingleInstance::TSingleInstance(const QString& Name, const QString& Folder)
{
    QString folder = Folder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QDir().mkpath(folder);
    FLock = std::make_unique<QLockFile>(QDir(folder).filePath(Name + ".lock"));
    // A lock whose owner no longer runs is taken over at once.
    FLock->setStaleLockTime(0);
    FFirst = FLock->tryLock(0);
}
