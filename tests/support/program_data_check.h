// The program folder (the data beside the executable: the library, the patterns, the presets, the
// cascades, the help) must come out of a test run as it went in; a test that changes them works on a
// copy of its own. Every test program checks this around its whole run.
#pragma once

#include "image/common.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

namespace testsupport
{

// What the check sees of one entry of the program folder. A file's content is judged by its size and
// its modification time in nanoseconds: any write moves the time, and reading every byte of the
// folder's tens of megabytes twice in each of the thousands of test processes would cost minutes.
struct TDataEntry {
    bool Folder = false;
    uint32_t Mode = 0;
    int64_t Size = 0;
    int64_t Modified = 0;
    bool operator==(const TDataEntry&) const = default;
};

using TDataSnapshot = std::map<std::string, TDataEntry>;

// Every entry under Folder by its path inside it. The programs the build puts beside the data (files
// marked executable directly in Folder) are left out: they are the build's, not the program's data.
inline TDataSnapshot SnapshotProgramData(const std::string& Folder)
{
    namespace fs = std::filesystem;
    TDataSnapshot snapshot;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(Folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        struct stat status {
        };
        if (lstat(it->path().c_str(), &status) != 0)
            continue;
        const std::string name = it->path().lexically_relative(Folder).string();
        const bool folder = S_ISDIR(status.st_mode);
        if (it.depth() == 0 && S_ISREG(status.st_mode) && (status.st_mode & S_IXUSR))
            continue;
        // A folder's own time moves with every file made and removed inside it, which its entries show.
        snapshot[name] = {
            folder, uint32_t(status.st_mode), folder ? 0 : int64_t(status.st_size),
            folder ? 0 : int64_t(status.st_mtim.tv_sec) * 1000000000 + int64_t(status.st_mtim.tv_nsec)};
    }
    return snapshot;
}

// The entries of Before that After lacks or holds changed, and those After adds, one per line.
inline std::string DataDifferences(const TDataSnapshot& Before, const TDataSnapshot& After)
{
    std::string differences;
    for (const auto& [name, entry] : Before) {
        const auto found = After.find(name);
        if (found == After.end())
            differences += "  removed: " + name + "\n";
        else if (!(found->second == entry))
            differences += "  changed: " + name + "\n";
    }
    for (const auto& [name, entry] : After)
        if (!Before.count(name))
            differences += "  added: " + name + "\n";
    return differences;
}

class TProgramDataCheck : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        FFolder = AppFolder();
        FBefore = SnapshotProgramData(FFolder);
    }
    void TearDown() override
    {
        const std::string differences = DataDifferences(FBefore, SnapshotProgramData(FFolder));
        if (!differences.empty())
            ADD_FAILURE() << "the tests changed the program folder " << FFolder << ":\n" << differences;
    }

  private:
    std::string FFolder;
    TDataSnapshot FBefore;
};

} // namespace testsupport
