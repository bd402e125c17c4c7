// The safe replacement of files: content, modes, symbolic links, refused targets, and failures at
// every step leaving the old file byte for byte and no temporary behind.
#include "image/SafeFile.h"
#include "image/common.h"
#include "support/file_faults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace filefaults;

namespace
{

class SafeFileTest : public ::testing::Test
{
  protected:
    QTemporaryDir Dir;
    std::string Folder = Dir.path().toStdString();

    std::string Path(const std::string& Name) const { return Folder + "/" + Name; }
};

TEST_F(SafeFileTest, WritesTheContentAndReplacesTheTargetOnlyAtCommit)
{
    const std::string target = Path("a.bin");
    WriteText(target, "old content");
    {
        TSafeFile file(target);
        file.Write("new", 3);
        EXPECT_EQ(ReadText(target), "old content");
        EXPECT_EQ(FolderEntries(Folder).size(), 2u) << "the temporary sits beside the target";
        file.Commit();
    }
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(FolderEntries(Folder), std::vector<std::string>{"a.bin"});
    {
        TSafeFile abandoned(target);
        abandoned.Write("never", 5);
    }
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(FolderEntries(Folder), std::vector<std::string>{"a.bin"});
}

// As a device: random access, a gap left by a seek reads as zeros, buffered bytes are read back, and
// writes larger than the buffer go straight through.
TEST_F(SafeFileTest, WorksAsARandomAccessDevice)
{
    const std::string target = Path("device.bin");
    std::string expected(300000, '\0');
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = char(i * 7 + (i >> 9));
    {
        TSafeFile file(target);
        ASSERT_EQ(file.write(expected.data(), 10), 10);
        ASSERT_TRUE(file.seek(1000));
        ASSERT_EQ(file.write(expected.data() + 1000, qint64(expected.size() - 1000)),
                  qint64(expected.size() - 1000));
        ASSERT_TRUE(file.seek(10));
        ASSERT_EQ(file.write(expected.data() + 10, 990), 990);
        EXPECT_EQ(file.size(), qint64(expected.size()));
        ASSERT_TRUE(file.seek(5));
        char back[8] = {};
        ASSERT_EQ(file.read(back, 8), 8);
        EXPECT_EQ(std::string(back, 8), expected.substr(5, 8));
        ASSERT_TRUE(file.seek(qint64(expected.size()) + 100));
        ASSERT_EQ(file.write("tail", 4), 4);
        file.Commit();
    }
    expected += std::string(100, '\0') + "tail";
    EXPECT_EQ(ReadText(target), expected);
}

TEST_F(SafeFileTest, KeepsTheModeOfTheOldFileAndGivesNewFilesTheUmaskDefault)
{
    const mode_t saved = umask(022);
    for (const mode_t mode : {0644, 0600, 0640, 0755, 0444 | 0200}) {
        const std::string target = Path("kept.bin");
        WriteText(target, "x");
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        SaveFileSafely(target, "y", 1);
        EXPECT_EQ(ModeOf(target), mode) << std::oct << mode;
    }
    SaveFileSafely(Path("new.bin"), "z", 1);
    EXPECT_EQ(ModeOf(Path("new.bin")), 0644u);
    umask(027);
    SaveFileSafely(Path("new2.bin"), "z", 1);
    EXPECT_EQ(ModeOf(Path("new2.bin")), 0640u);
    umask(saved);
}

TEST_F(SafeFileTest, FollowsSymbolicLinksSoThatTheRealFileIsReplaced)
{
    std::filesystem::create_directory(Path("real"));
    const std::string real = Path("real/picture.jpg");
    WriteText(real, "old");
    ASSERT_EQ(chmod(real.c_str(), 0644), 0);
    // A relative link, a chain of links and an absolute one all lead to the same file.
    ASSERT_EQ(symlink("real/picture.jpg", Path("relative.jpg").c_str()), 0);
    ASSERT_EQ(symlink("relative.jpg", Path("chained.jpg").c_str()), 0);
    ASSERT_EQ(symlink(real.c_str(), Path("absolute.jpg").c_str()), 0);
    for (const char* link : {"relative.jpg", "chained.jpg", "absolute.jpg"}) {
        SaveFileSafely(Path(link), link, strlen(link));
        EXPECT_EQ(ReadText(real), link);
        EXPECT_TRUE(std::filesystem::is_symlink(Path(link))) << link;
        EXPECT_EQ(ModeOf(real), 0644u);
    }
    // A dangling link names the file to make.
    ASSERT_EQ(symlink("real/later.jpg", Path("dangling.jpg").c_str()), 0);
    SaveFileSafely(Path("dangling.jpg"), "made", 4);
    EXPECT_EQ(ReadText(Path("real/later.jpg")), "made");
    EXPECT_TRUE(std::filesystem::is_symlink(Path("dangling.jpg")));
    // A loop of links is refused with the system's words.
    ASSERT_EQ(symlink("loop2", Path("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", Path("loop2").c_str()), 0);
    EXPECT_THROW(
        try { SaveFileSafely(Path("loop1"), "x", 1); } catch (const EVistrelError& error) {
            EXPECT_NE(std::string(error.what()).find("Too many levels of symbolic links"), std::string::npos)
                << error.what();
            throw;
        },
        EVistrelError);
}

TEST_F(SafeFileTest, RefusesTargetsThatAreNotPlainFiles)
{
    std::filesystem::create_directory(Path("folder"));
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
    struct Case {
        std::string Target;
        std::string Reason;
    };
    const std::vector<Case> cases = {
        {Path("folder"), "Is a directory"},
        {Path("pipe"), "not a regular file"},
        {Path("missing/a.jpg"), "No such file or directory"},
        {"", "without a name"},
    };
    for (const Case& c : cases) {
        const std::string message = SaveMessage([&] { SaveFileSafely(c.Target, "x", 1); });
        EXPECT_NE(message.find(c.Reason), std::string::npos) << message;
        EXPECT_NE(message.find(c.Target), std::string::npos) << message;
    }
}

// A plain user may neither make files in a read-only folder nor replace a read-only file; the
// message gives the system's reason. Root may do both, so the checks run as nobody.
TEST_F(SafeFileTest, ReadOnlyFolderAndFileAreRefusedWithTheSystemReason)
{
    ASSERT_EQ(chmod(Folder.c_str(), 0755), 0);
    std::filesystem::create_directory(Path("locked"));
    WriteText(Path("locked/a.jpg"), "old");
    WriteText(Path("readonly.jpg"), "old");
    ASSERT_EQ(chmod(Path("locked/a.jpg").c_str(), 0666), 0);
    ASSERT_EQ(chmod(Path("locked").c_str(), 0555), 0);
    ASSERT_EQ(chmod(Path("readonly.jpg").c_str(), 0444), 0);
    ASSERT_EQ(chmod(Folder.c_str(), 0777), 0);
    const std::string folderMessage =
        RunAsPlainUser([&] { return SaveMessage([&] { SaveFileSafely(Path("locked/a.jpg"), "new", 3); }); });
    EXPECT_NE(folderMessage.find("Permission denied"), std::string::npos) << folderMessage;
    EXPECT_NE(folderMessage.find(Path("locked/a.jpg")), std::string::npos) << folderMessage;
    const std::string fileMessage =
        RunAsPlainUser([&] { return SaveMessage([&] { SaveFileSafely(Path("readonly.jpg"), "new", 3); }); });
    EXPECT_NE(fileMessage.find("Permission denied"), std::string::npos) << fileMessage;
    EXPECT_EQ(ReadText(Path("locked/a.jpg")), "old");
    EXPECT_EQ(ReadText(Path("readonly.jpg")), "old");
    chmod(Path("locked").c_str(), 0755);
}

// A failed write is remembered even when the writer overlooks it, and the commit refuses.
TEST_F(SafeFileTest, AFailedWriteStopsTheCommitEvenWhenOverlooked)
{
    const std::string target = Path("full.bin");
    WriteText(target, "the old picture");
    const std::string big(LargerThanAnyBuffer, 'x');
    {
        TWriteLimit limit(100, ENOSPC);
        TSafeFile file(target);
        file.write(big.data(), qint64(big.size())); // the result deliberately ignored, as libraries do
        EXPECT_TRUE(file.Failed());
        EXPECT_EQ(file.write("more", 4), -1);
        const std::string message = SaveMessage([&] { file.Commit(); });
        EXPECT_EQ(message, "Cannot write \"" + target + "\": No space left on device");
    }
    EXPECT_EQ(ReadText(target), "the old picture");
    EXPECT_EQ(FolderEntries(Folder), std::vector<std::string>{"full.bin"});
}

// The real limit of the system: a file-size limit makes the write fail where it falls.
TEST_F(SafeFileTest, ASystemFileSizeLimitFailsTheSaveAndKeepsTheOldFile)
{
    const std::string target = Path("limited.bin");
    const std::string old(5000, 'o');
    WriteText(target, old);
    const std::string content(LargerThanAnyBuffer * 2 + 77, 'n');
    int failures = 0;
    for (const int64_t cut : {int64_t(0), int64_t(1), int64_t(4096), int64_t(LargerThanAnyBuffer),
                              int64_t(content.size() - 1), int64_t(content.size())}) {
        const std::string message = WithFileSizeLimit(cut, [&] {
            return SaveMessage([&] { SaveFileSafely(target, content.data(), content.size()); });
        });
        if (message.empty()) {
            EXPECT_EQ(ReadText(target), content) << cut;
            WriteText(target, old);
        } else {
            ++failures;
            EXPECT_EQ(message, "Cannot write \"" + target + "\": File too large") << cut;
            EXPECT_EQ(ReadText(target), old) << cut;
        }
        EXPECT_EQ(FolderEntries(Folder), std::vector<std::string>{"limited.bin"}) << cut;
    }
    EXPECT_EQ(failures, 5);
}

// A save cut short in an earlier run leaves ".<name>.<8 letters or digits>.part" behind; the next
// save of that file removes such leftovers, and nothing else: not another file's, not another
// pattern, not one made since the program started, not another user's.
TEST_F(SafeFileTest, TheNextSaveRemovesOurStaleTemporariesOnly)
{
    const std::string longName = std::string(250, 'L') + ".jpg";
    struct TEntry {
        std::string Name;
        bool Old;
        bool OtherOwner;
        bool Removed;
    };
    std::vector<TEntry> entries = {
        {".a.jpg.abcd1234.part", true, false, true},
        {".a.jpg.0a1b2c3d.part", true, false, true},
        {".a.jpg.zz99yy88.part", false, false, false}, // this run may still be writing it
        {".b.jpg.abcd1234.part", true, false, false},  // another file's
        {".a.jpg.ABCD1234.part", true, false, false},  // not a name we give
        {".a.jpg.abcd123.part", true, false, false},
        {"a.jpg.abcd1234.part", true, false, false},
        {".a.jpg.abcd1234.part.bak", true, false, false},
        // A name too long to carry whole is cut in the temporary's name the same way every time.
        {"." + longName.substr(0, 240) + ".k3k3k3k3.part", true, false, true},
    };
    if (geteuid() == 0)
        entries.push_back({".a.jpg.nobody12.part", true, true, false});
    const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const TEntry& e : entries) {
        WriteText(Path(e.Name), "left over");
        if (e.Old) {
            ASSERT_EQ(utimensat(AT_FDCWD, Path(e.Name).c_str(), hourAgo, 0), 0) << e.Name;
        }
        if (e.OtherOwner) {
            ASSERT_EQ(chown(Path(e.Name).c_str(), 65534, 65534), 0);
        }
    }
    SaveFileSafely(Path("a.jpg"), "new", 3);
    SaveFileSafely(Path(longName), "new", 3);
    for (const TEntry& e : entries)
        EXPECT_EQ(std::filesystem::exists(Path(e.Name)), !e.Removed) << e.Name;
    EXPECT_EQ(ReadText(Path("a.jpg")), "new");
}

// Names up to the file system's limit can be saved: the temporary's name is never longer.
TEST_F(SafeFileTest, NamesOfEveryLengthCanBeSaved)
{
    for (const size_t length : {size_t(1), size_t(200), size_t(240), size_t(241), size_t(254), size_t(255)}) {
        const std::string target = Path(std::string(length, 'n'));
        EXPECT_EQ(SaveMessage([&] { SaveFileSafely(target, "first", 5); }), "") << length;
        EXPECT_EQ(SaveMessage([&] { SaveFileSafely(target, "second", 6); }), "") << length;
        EXPECT_EQ(ReadText(target), "second") << length;
        EXPECT_EQ(FolderEntries(Folder).size(), 1u) << length;
        std::filesystem::remove(target);
    }
}

// Files committed together: when the last one cannot take its place, the ones already in place go
// back to their old content (or away, when they were new), and no temporary stays.
TEST_F(SafeFileTest, FilesCommittedTogetherAllKeepTheirOldContentOnAFailure)
{
    WriteText(Path("item.jpg"), "old item");
    {
        TSafeFile item(Path("item.jpg")), fresh(Path("fresh.jpg")), thumbnail(Path("item.tmb"));
        item.Write("new item", 8);
        fresh.Write("new fresh", 9);
        thumbnail.Write("new thumbnail", 13);
        // Something takes the thumbnail's name after the files were opened: its rename must fail.
        std::filesystem::create_directory(Path("item.tmb"));
        WriteText(Path("item.tmb/inside"), "x");
        const std::string message = SaveMessage([&] { CommitTogether({&item, &fresh, &thumbnail}); });
        EXPECT_NE(message.find("Cannot write \"" + Path("item.tmb") + "\": "), std::string::npos) << message;
    }
    EXPECT_EQ(ReadText(Path("item.jpg")), "old item");
    EXPECT_EQ(FolderEntries(Folder), (std::vector<std::string>{"item.jpg", "item.tmb"}));

    std::filesystem::remove_all(Path("item.tmb"));
    WriteText(Path("item.tmb"), "old thumbnail");
    TSafeFile item(Path("item.jpg")), thumbnail(Path("item.tmb"));
    item.Write("new item", 8);
    thumbnail.Write("new thumbnail", 13);
    CommitTogether({&item, &thumbnail});
    EXPECT_EQ(ReadText(Path("item.jpg")), "new item");
    EXPECT_EQ(ReadText(Path("item.tmb")), "new thumbnail");
    EXPECT_EQ(FolderEntries(Folder), (std::vector<std::string>{"item.jpg", "item.tmb"}));
}

} // namespace
