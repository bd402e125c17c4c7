// The one way the program replaces a file: a temporary beside the target, every system call checked,
// the data synced before the rename, the old file's mode kept and symbolic links followed.
#include "platform/SafeFile.h"

#include "image/common.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Small writes (a QDataStream's, libtiff's tag entries) are gathered before they reach the system.
constexpr size_t BufferCapacity = size_t(1) << 18;
// More links than this in a row is a loop.
constexpr int MaxLinkDepth = 40;

int64_t WriteLimit = -1;
int WriteLimitError = ENOSPC;

std::string SystemText(int Error)
{
    return std::generic_category().message(Error);
}

std::string FolderOf(const std::string& Path)
{
    const size_t slash = Path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : Path.substr(0, slash);
}

std::string NameOf(const std::string& Path)
{
    const size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// Follows the links of the last part of Path (a dangling link names the file to create). Returns an
// empty string after too many links.
std::string FollowLinks(std::string Path)
{
    for (int depth = 0; depth < MaxLinkDepth; ++depth) {
        struct stat info {
        };
        if (lstat(Path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return Path;
        std::error_code error;
        const std::filesystem::path link = std::filesystem::read_symlink(Path, error);
        if (error)
            return Path;
        Path = link.is_absolute() ? link.string() : (std::filesystem::path(FolderOf(Path)) / link).string();
    }
    return {};
}

// A name no other file has, in the target's folder so that the rename stays on one file system.
std::string TemporaryName(const std::string& RealTarget, std::mt19937_64& Random)
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(8, 'x');
    for (char& c : suffix)
        c = Letters[Random() % (sizeof(Letters) - 1)];
    const std::string folder = FolderOf(RealTarget);
    return (folder == "/" ? std::string() : folder) + "/." + NameOf(RealTarget) + "." + suffix + ".part";
}

// pwrite() with the test seam's limit applied: like a full disk, a file cannot grow beyond the limit,
// while bytes it already has may be written again.
ssize_t LimitedWrite(int Descriptor, const char* Data, size_t Size, int64_t Offset)
{
    if (WriteLimit >= 0) {
        const int64_t room = WriteLimit - Offset;
        if (room <= 0) {
            errno = WriteLimitError;
            return -1;
        }
        Size = size_t(std::min<int64_t>(int64_t(Size), room));
    }
    return pwrite(Descriptor, Data, Size, off_t(Offset));
}

// Best effort: a rename is only lasting once its folder is synced, but not every file system can.
void SyncFolder(const std::string& Folder)
{
    const int descriptor = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    fsync(descriptor);
    close(descriptor);
}

} // namespace

TSafeFile::TSafeFile(const std::string& Target) : FTarget(Target)
{
    const std::string prefix = "Cannot write \"" + Target + "\": ";
    if (Target.empty())
        throw EVistrelError("Cannot write a file without a name");
    FRealTarget = FollowLinks(Target);
    if (FRealTarget.empty())
        throw EVistrelError(prefix + SystemText(ELOOP));
    struct stat info {
    };
    if (stat(FRealTarget.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            throw EVistrelError(prefix + SystemText(EISDIR));
        if (!S_ISREG(info.st_mode))
            throw EVistrelError(prefix + "it is not a regular file");
        // Renaming over a file the user may not write would bypass its protection.
        if (access(FRealTarget.c_str(), W_OK) != 0)
            throw EVistrelError(prefix + SystemText(errno));
        FTargetExists = true;
        FTargetMode = info.st_mode & 07777;
        FTargetOwner = info.st_uid;
        FTargetGroup = info.st_gid;
    }
    std::random_device seed;
    std::mt19937_64 random((uint64_t(seed()) << 32) ^ seed() ^ uint64_t(getpid()));
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        FTemporary = TemporaryName(FRealTarget, random);
        // 0666 lets the umask give a new file its usual mode.
        FDescriptor = ::open(FTemporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (FDescriptor >= 0)
            break;
        error = errno;
        if (error != EEXIST)
            break;
    }
    if (FDescriptor < 0) {
        FTemporary.clear();
        throw EVistrelError(prefix + "no file can be made in the folder \"" + FolderOf(FRealTarget) + "\" (" +
                            SystemText(error) + ")");
    }
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

TSafeFile::~TSafeFile()
{
    Discard();
}

void TSafeFile::RecordFailure(const std::string& Reason)
{
    if (!FError.empty())
        return;
    FError = Reason;
    setErrorString(QString::fromStdString(Reason));
}

void TSafeFile::RecordSystemFailure(int Error)
{
    RecordFailure(SystemText(Error));
}

std::string TSafeFile::ErrorMessage() const
{
    return FError.empty() ? std::string() : "Cannot write \"" + FTarget + "\": " + FError;
}

void TSafeFile::ThrowFailure(const std::string& Reason) const
{
    throw EVistrelError("Cannot write \"" + FTarget + "\": " + (FError.empty() ? Reason : FError));
}

bool TSafeFile::WriteAt(int64_t Offset, const char* Data, size_t Size)
{
    while (Size > 0) {
        const ssize_t written = LimitedWrite(FDescriptor, Data, Size, Offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of nothing without an error can only mean the disk is full.
            RecordSystemFailure(written < 0 ? errno : ENOSPC);
            return false;
        }
        Data += written;
        Size -= size_t(written);
        Offset += written;
        FEnd = std::max(FEnd, Offset);
    }
    return true;
}

bool TSafeFile::FlushBuffer()
{
    if (FBuffer.empty())
        return !Failed();
    const bool written = !Failed() && WriteAt(FBufferStart, FBuffer.data(), FBuffer.size());
    FBuffer.clear();
    return written;
}

qint64 TSafeFile::writeData(const char* Data, qint64 Size)
{
    if (Failed() || FDescriptor < 0)
        return -1;
    if (Size <= 0)
        return 0;
    const int64_t offset = pos();
    const bool follows = !FBuffer.empty() && offset == FBufferStart + int64_t(FBuffer.size());
    if (follows && FBuffer.size() + size_t(Size) <= BufferCapacity) {
        FBuffer.append(Data, size_t(Size));
        return Size;
    }
    if (!FlushBuffer())
        return -1;
    if (size_t(Size) >= BufferCapacity)
        return WriteAt(offset, Data, size_t(Size)) ? Size : -1;
    FBufferStart = offset;
    FBuffer.assign(Data, size_t(Size));
    return Size;
}

qint64 TSafeFile::readData(char* Data, qint64 MaxSize)
{
    if (FDescriptor < 0 || !FlushBuffer())
        return -1;
    for (;;) {
        const ssize_t got = pread(FDescriptor, Data, size_t(MaxSize), off_t(pos()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            RecordSystemFailure(errno);
        return got;
    }
}

qint64 TSafeFile::size() const
{
    return std::max<qint64>(FEnd, FBuffer.empty() ? 0 : FBufferStart + qint64(FBuffer.size()));
}

bool TSafeFile::seek(qint64 Position)
{
    if (Position < 0 || Failed())
        return false;
    return QIODevice::seek(Position);
}

void TSafeFile::Write(const void* Data, size_t Size)
{
    if (write(static_cast<const char*>(Data), qint64(Size)) != qint64(Size))
        ThrowFailure("the data could not be written");
}

void TSafeFile::FailCommit(const std::string& Reason)
{
    RecordFailure(Reason);
    const std::string message = ErrorMessage();
    Discard();
    throw EVistrelError(message);
}

void TSafeFile::Commit()
{
    if (FFinished || FDescriptor < 0)
        throw EVistrelError("Cannot write \"" + FTarget + "\": the file was already finished");
    if (!FlushBuffer())
        FailCommit("the data could not be written");
    // The content is complete once every byte up to the end exists; a gap left by a final seek
    // without a write would otherwise be missing from the size.
    if (ftruncate(FDescriptor, off_t(FEnd)) != 0)
        FailCommit(SystemText(errno));
    if (FTargetExists) {
        // Ownership first: a change of owner clears the set-id bits that the mode then restores.
        // Only a privileged process can keep another user's ownership; a plain user's copy is theirs.
        [[maybe_unused]] const int owned = fchown(FDescriptor, FTargetOwner, FTargetGroup);
        if (fchmod(FDescriptor, FTargetMode) != 0)
            FailCommit(SystemText(errno));
    }
    if (fsync(FDescriptor) != 0)
        FailCommit(SystemText(errno));
    const int descriptor = FDescriptor;
    FDescriptor = -1;
    QIODevice::close();
    if (::close(descriptor) != 0)
        FailCommit(SystemText(errno));
    if (std::rename(FTemporary.c_str(), FRealTarget.c_str()) != 0)
        FailCommit(SystemText(errno));
    FTemporary.clear();
    FFinished = true;
    SyncFolder(FolderOf(FRealTarget));
}

void TSafeFile::RemoveTemporary()
{
    if (FDescriptor >= 0) {
        ::close(FDescriptor);
        FDescriptor = -1;
    }
    if (!FTemporary.empty()) {
        unlink(FTemporary.c_str());
        FTemporary.clear();
    }
}

void TSafeFile::Discard()
{
    RemoveTemporary();
    FBuffer.clear();
    FFinished = true;
    if (isOpen())
        QIODevice::close();
}

void SaveFileSafely(const std::string& Target, const void* Data, size_t Size)
{
    TSafeFile file(Target);
    file.Write(Data, Size);
    file.Commit();
}

void SetSafeFileWriteLimitForTests(int64_t Bytes, int Error)
{
    WriteLimit = Bytes;
    WriteLimitError = Error;
}
