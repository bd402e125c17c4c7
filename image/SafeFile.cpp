// The one way the program replaces a file: a temporary beside the target, every system call checked,
// the data synced before the rename, the old file's mode kept and symbolic links followed.
#include "image/SafeFile.h"

#include "image/common.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <system_error>

#include <dirent.h>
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

// Room the temporary's name takes beside the target's: a leading dot, a dot, the suffix, ".part".
constexpr size_t TemporaryExtraBytes = 1 + 1 + 8 + 5;
// Our temporaries are older than this when a run before this one left them behind.
const timespec ProgramStart = [] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

size_t NameLimit(const std::string& Folder)
{
    const long limit = pathconf(Folder.c_str(), _PC_NAME_MAX);
    return limit > long(TemporaryExtraBytes) ? size_t(limit) : 255;
}

// The part of the target's name that its temporaries carry: the whole name when it leaves room for
// the rest, else as much of it as fits, so that a name of the longest length can still be saved.
std::string TemporaryStem(const std::string& RealTarget)
{
    const std::string name = NameOf(RealTarget);
    const size_t room = NameLimit(FolderOf(RealTarget)) - TemporaryExtraBytes;
    return name.size() <= room ? name : name.substr(0, room);
}

// A name no other file has, in the target's folder so that the rename stays on one file system.
std::string TemporaryName(const std::string& RealTarget, std::mt19937_64& Random)
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(8, 'x');
    for (char& c : suffix)
        c = Letters[Random() % (sizeof(Letters) - 1)];
    const std::string folder = FolderOf(RealTarget);
    return (folder == "/" ? std::string() : folder) + "/." + TemporaryStem(RealTarget) + "." + suffix +
           ".part";
}

// Whether Name is one of the names TemporaryName gives for a target whose stem is Stem.
bool IsTemporaryNameOf(const std::string& Name, const std::string& Stem)
{
    if (Name.size() != Stem.size() + TemporaryExtraBytes || Name[0] != '.' ||
        Name.compare(1, Stem.size(), Stem) != 0 || Name[Stem.size() + 1] != '.' ||
        Name.compare(Name.size() - 5, 5, ".part") != 0)
        return false;
    for (size_t i = Stem.size() + 2; i < Name.size() - 5; ++i)
        if (!std::islower(static_cast<unsigned char>(Name[i])) &&
            !std::isdigit(static_cast<unsigned char>(Name[i])))
            return false;
    return true;
}

std::mt19937_64 NewRandom()
{
    std::random_device seed;
    return std::mt19937_64((uint64_t(seed()) << 32) ^ seed() ^ uint64_t(getpid()));
}

bool OlderThanProgramStart(const timespec& Time)
{
    // A second's margin: the file system's clock may run a little behind the one read at start.
    return Time.tv_sec < ProgramStart.tv_sec - 1;
}

// A save cut short by a crash or a kill leaves its temporary behind. Those of this target that are
// ours and older than this run can belong to no save in progress, so they go before the next one.
void RemoveStaleTemporaries(const std::string& RealTarget)
{
    const std::string folder = FolderOf(RealTarget), stem = TemporaryStem(RealTarget);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryNameOf(name, stem))
            continue;
        const std::string path = (folder == "/" ? std::string() : folder) + "/" + name;
        struct stat info {
        };
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
            OlderThanProgramStart(info.st_mtim))
            unlink(path.c_str());
    }
    closedir(dir);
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
    // Writing under such a name would make another file than the one chosen and call it saved.
    if (IsDamagedFileName(Target))
        throw EVistrelError(prefix + DamagedFileNameReason);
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
    RemoveStaleTemporaries(FRealTarget);
    std::mt19937_64 random = NewRandom();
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

void TSafeFile::Prepare()
{
    if (FPrepared)
        return;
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
    FPrepared = true;
}

void TSafeFile::Commit()
{
    Prepare();
    if (FFinished)
        throw EVistrelError("Cannot write \"" + FTarget + "\": the file was already finished");
    if (std::rename(FTemporary.c_str(), FRealTarget.c_str()) != 0)
        FailCommit(SystemText(errno));
    FTemporary.clear();
    FFinished = true;
    SyncFolder(FolderOf(FRealTarget));
}

namespace
{

// A second name for the old content of Target, so that a commit of several files can put it back.
// A hard link costs nothing; where the file system has none, a copy stands in. Empty when neither
// could be made.
std::string KeepAside(const std::string& Target, int& Error)
{
    std::mt19937_64 random = NewRandom();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string aside = TemporaryName(Target, random);
        if (link(Target.c_str(), aside.c_str()) == 0)
            return aside;
        Error = errno;
        if (Error == EEXIST)
            continue;
        std::error_code copyError;
        if (std::filesystem::copy_file(Target, aside, copyError) && !copyError)
            return aside;
        if (copyError)
            Error = copyError.value();
        unlink(aside.c_str());
        return {};
    }
    return {};
}

} // namespace

void CommitTogether(const std::vector<TSafeFile*>& Files)
{
    // Every file complete on the disk before any target changes: a full disk stops here.
    try {
        for (TSafeFile* file : Files)
            file->Prepare();
    } catch (...) {
        for (TSafeFile* file : Files)
            file->Discard();
        throw;
    }
    std::vector<std::string> kept(Files.size());
    size_t renamed = 0;
    const auto undo = [&](const std::string& Message) {
        for (size_t i = 0; i < renamed; ++i) {
            const std::string& target = Files[i]->FRealTarget;
            if (kept[i].empty())
                unlink(target.c_str());
            else if (std::rename(kept[i].c_str(), target.c_str()) == 0)
                kept[i].clear();
        }
        // A target that could not be put back keeps its old content under the second name.
        for (size_t i = renamed; i < Files.size(); ++i)
            if (!kept[i].empty())
                unlink(kept[i].c_str());
        for (TSafeFile* file : Files)
            file->Discard();
        throw EVistrelError(Message);
    };
    for (size_t i = 0; i < Files.size(); ++i) {
        if (!Files[i]->FTargetExists)
            continue;
        int error = 0;
        kept[i] = KeepAside(Files[i]->FRealTarget, error);
        if (kept[i].empty())
            undo("Cannot write \"" + Files[i]->FTarget +
                 "\": the old file cannot be kept until the new one is in place (" + SystemText(error) + ")");
    }
    for (; renamed < Files.size(); ++renamed) {
        TSafeFile& file = *Files[renamed];
        if (std::rename(file.FTemporary.c_str(), file.FRealTarget.c_str()) != 0)
            undo("Cannot write \"" + file.FTarget + "\": " + SystemText(errno));
        file.FTemporary.clear();
        file.FFinished = true;
    }
    for (size_t i = 0; i < Files.size(); ++i) {
        if (!kept[i].empty())
            unlink(kept[i].c_str());
        SyncFolder(FolderOf(Files[i]->FRealTarget));
    }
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

bool IsDamagedFileName(const std::string& Path)
{
    struct stat info {
    };
    return Path.find("\xEF\xBF\xBD") != std::string::npos && lstat(Path.c_str(), &info) != 0;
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
