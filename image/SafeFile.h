// Writing a file so that no failure can damage what was there: the new content goes to a temporary
// file beside the target and replaces the target only once it is complete and on the disk.
#pragma once

#include <QIODevice>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One file being replaced. Typical use:
//
//     TSafeFile file(Target);   // throws EVistrelError when no temporary can be made
//     file.Write(Data, Size);   // or hand the object to anything that writes a QIODevice
//     file.Commit();            // throws EVistrelError; the target changes only here
//
// Destroying the object without a successful Commit (an exception, a cancelled save) removes the
// temporary and leaves the target byte for byte as it was.
//
// A failed write is remembered: every later write fails at once and Commit throws the first reason,
// so a library that overlooks a failed write (or a failed seek) can never commit a broken file.
// Commit flushes, syncs the data to the disk, closes and checks the close, then renames over the
// target. The new file keeps the old file's permission bits (and owner, where allowed); a new file
// gets the usual default of the process's umask. A target that is a symbolic link is followed, so
// that the real file is replaced and the link stays. A target that exists but may not be written,
// or is not a regular file, is refused.
//
// Temporaries are named ".<name>.<8 letters or digits>.part", the name shortened where the whole
// would be too long for the file system. Those of ours that a save cut short in an earlier run left
// beside the target are removed when it is next saved.
//
// Every message reads `Cannot write "<Target as given>": <reason>`, the reason in the system's own
// words where the system gave one ("No space left on device").
//
// As a QIODevice the file is open for reading and writing, random access, positions from 0; a seek
// beyond the end followed by a write leaves zero bytes in between. Not for use from several threads.
class TSafeFile : public QIODevice
{
  public:
    explicit TSafeFile(const std::string& Target);
    ~TSafeFile() override;

    TSafeFile(const TSafeFile&) = delete;
    TSafeFile& operator=(const TSafeFile&) = delete;

    // Appends at the current position; throws EVistrelError on failure.
    void Write(const void* Data, size_t Size);
    // Makes the written content the target's. Throws EVistrelError and removes the temporary on
    // failure. Calling it a second time, or after Discard, throws.
    void Commit();
    // Everything of Commit but the last step: the content complete, synced and closed, the target
    // still as it was. Throws EVistrelError and removes the temporary on failure.
    void Prepare();
    // Removes the temporary; the target stays as it was. Safe to call at any time.
    void Discard();

    // True once a write, seek or read has failed; Commit will throw ErrorMessage().
    bool Failed() const { return !FError.empty(); }
    // The full message of the first failure, empty while there was none.
    std::string ErrorMessage() const;
    // Throws EVistrelError with the first failure's message, or with Reason when none was recorded.
    [[noreturn]] void ThrowFailure(const std::string& Reason) const;

    const std::string& Target() const { return FTarget; }
    // The file that will be replaced: Target with its symbolic links followed.
    const std::string& RealTarget() const { return FRealTarget; }
    const std::string& TemporaryPath() const { return FTemporary; }

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 Position) override;

  protected:
    qint64 readData(char* Data, qint64 MaxSize) override;
    qint64 writeData(const char* Data, qint64 Size) override;

  private:
    friend void CommitTogether(const std::vector<TSafeFile*>& Files);

    bool FlushBuffer();
    bool WriteAt(int64_t Offset, const char* Data, size_t Size);
    void RecordFailure(const std::string& Reason);
    void RecordSystemFailure(int Error);
    [[noreturn]] void FailCommit(const std::string& Reason);
    void RemoveTemporary();

    std::string FTarget, FRealTarget, FTemporary;
    int FDescriptor = -1;
    bool FTargetExists = false;
    uint32_t FTargetMode = 0;
    uint32_t FTargetOwner = 0, FTargetGroup = 0;
    int64_t FEnd = 0;    // the largest offset written so far, the file's size
    std::string FBuffer; // bytes not yet handed to the system, starting at FBufferStart
    int64_t FBufferStart = 0;
    std::string FError;     // the reason of the first failure
    bool FFinished = false; // committed or discarded
    bool FPrepared = false; // complete on the disk, only the rename left
};

// Commits several files so that either every target takes its new content or every one keeps its
// old: all are prepared first, then renamed in turn, and a failure puts back the targets already
// replaced (a target that did not exist is removed again). Each file is finished afterwards, whatever
// happened. Throws EVistrelError with the first failure.
void CommitTogether(const std::vector<TSafeFile*>& Files);

// A file name whose bytes are not UTF-8 reaches the program's windows with U+FFFD in place of each
// such byte, and no longer names its file. True when Path (UTF-8) holds U+FFFD and no file of
// exactly that name exists: the name came from such a file and must not be used to open or write.
bool IsDamagedFileName(const std::string& Path);
// Why such a name is refused, for the messages.
inline constexpr char DamagedFileNameReason[] =
    "the name holds bytes that are not UTF-8 text, so the program cannot reach the file by it; please "
    "rename the file";

// Writes the whole new content of Target in one go through a TSafeFile. Throws EVistrelError.
void SaveFileSafely(const std::string& Target, const void* Data, size_t Size);

// A test seam: makes the writes of every TSafeFile fail like a full disk once a file would grow beyond
// Bytes (a negative Bytes switches the limit off), with the system error Error. The write that crosses
// the limit writes what fits first, as a real disk does. Not for use while another thread saves.
void SetSafeFileWriteLimitForTests(int64_t Bytes, int Error);
