// The single-instance guard: a lock file in the user's runtime folder that a crashed run does not leave
// stuck.
#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

class TSingleInstance
{
  public:
    // Takes the lock named Name; Folder defaults to the user's runtime folder.
    explicit TSingleInstance(const QString& Name, const QString& Folder = QString());
    // False when another running instance holds the lock.
    bool IsFirst() const { return FFirst; }

  private:
    std::unique_ptr<QLockFile> FLock;
    bool FFirst = false;
};
