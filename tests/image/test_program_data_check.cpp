// The check every test program runs around its tests: a program folder changed in any way is named,
// the programs beside its data are not.
#include "support/program_data_check.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

void Write(const fs::path& File, const std::string& Text)
{
    // Binary mode, so the text is written byte for byte.
    std::ofstream(File, std::ios::binary) << Text;
}

TEST(ProgramDataCheck, NamesEveryChangeToTheDataAndNothingElse)
{
    struct TCase {
        const char* Name;
        std::function<void(const fs::path& Folder)> Change;
        std::string Differences;
    };
    // Moves the modification time back five seconds, so the rewritten file has neither a new size
    // nor a later time than before.
    const auto older = [](const fs::path& File) {
        fs::last_write_time(File, fs::last_write_time(File) - std::chrono::seconds(5));
    };
    const std::vector<TCase> cases = {
        {"nothing", [](const fs::path&) {}, ""},
        {"a pattern removed", [](const fs::path& F) { fs::remove(F / "StoredImages/Patterns/Texture.ptx"); },
         "  removed: StoredImages/Patterns/Texture.ptx\n"},
        {"a folder removed with its file",
         [](const fs::path& F) { fs::remove_all(F / "StoredImages/Patterns"); },
         "  removed: StoredImages/Patterns\n  removed: StoredImages/Patterns/Texture.ptx\n"},
        {"presets rewritten at the same size",
         [&](const fs::path& F) {
             // "PRESETS" has the same length as "presets", so only the content differs.
             Write(F / "color.bps", "PRESETS");
             older(F / "color.bps");
         },
         "  changed: color.bps\n"},
        {"an item added", [](const fs::path& F) { Write(F / "StoredImages/new.zvj", "x"); },
         "  added: StoredImages/new.zvj\n"},
        {"the library made read-only",
         [](const fs::path& F) {
             // A folder losing its write permission counts as changed, even though nothing inside
             // it is.
             fs::permissions(F / "StoredImages", fs::perms::owner_write, fs::perm_options::remove);
         },
         "  changed: StoredImages\n"},
        {"a file renamed", [](const fs::path& F) { fs::rename(F / "color.bps", F / "colour.bps"); },
         "  removed: color.bps\n  added: colour.bps\n"},
        {"the build's program rebuilt", [](const fs::path& F) { Write(F / "vistrel", "a newer program"); },
         ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        // Each case gets its own fresh folder with the same layout of data and program.
        const fs::path folder = dir.path().toStdString();
        fs::create_directories(folder / "StoredImages/Patterns");
        Write(folder / "StoredImages/Patterns/Texture.ptx", "texture");
        Write(folder / "color.bps", "presets");
        Write(folder / "vistrel", "the program");
        // Made executable, which marks it as one of the programs beside the data.
        fs::permissions(folder / "vistrel", fs::perms::owner_exec, fs::perm_options::add);
        const testsupport::TDataSnapshot before = testsupport::SnapshotProgramData(folder.string());
        c.Change(folder);
        EXPECT_EQ(testsupport::DataDifferences(before, testsupport::SnapshotProgramData(folder.string())),
                  c.Differences);
        // Write permission is restored so the temporary folder can be deleted afterwards.
        fs::permissions(folder / "StoredImages", fs::perms::owner_all, fs::perm_options::add);
    }
}

} // namespace
