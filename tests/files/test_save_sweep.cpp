// JPEG and TIFF saves with the disk failing at every possible size: either the save reports the failure
// and the old file is byte-identical with no temporary left, or it reports success and the new file is
// complete. Also the new file's mode and saving through symbolic links.
#include "files/TiffWriter.h"
#include "image/common.h"
#include "platform/Exif.h"
#include "platform/PictureFile.h"
#include "support/file_faults.h"
#include "support/picture_fixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>

using namespace filefaults;

namespace
{

// Smooth enough that a JPEG at quality 100 keeps every value within a few levels.
QImage SmoothPicture(int Width, int Height)
{
    // Red climbs 3 per column, green 4 per row and blue falls by one per step in either direction,
    // so at 61 x 43 red ends at 220, green at 228 and blue at 98, and no channel clips.
    QImage image(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            image.setPixel(x, y, qRgb(40 + x * 3, 60 + y * 4, 200 - x - y));
    return image;
}

int LargestDifference(const QImage& A, const QImage& B)
{
    // Pictures of different sizes return 256, one more than any channel difference can be, so
    // every tolerance check against them fails.
    if (A.size() != B.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b))});
        }
    return largest;
}

// Tiff picks the TIFF branch of Saver, else JPEG; Exif only reaches the JPEG branch, and
// Compression only the TIFF one.
struct TSaveCase {
    const char* Name;
    bool Tiff;
    bool Profile;
    bool Exif;
    uint16_t Compression;
};

// Each cut point adds to exactly one of Failures and Successes, so CutPoints is always their sum.
struct TSweepCounts {
    int CutPoints = 0, Failures = 0, Successes = 0;
};

class SaveSweep : public ::testing::Test
{
  protected:
    QTemporaryDir Dir;
    // Built from Dir, which is declared first, so these two members must keep their order.
    std::string Folder = Dir.path().toStdString();
    QImage Picture = SmoothPicture(61, 43);
    std::vector<Byte> Exif;

    void SetUp() override
    {
        // The EXIF of a source file with a 40 KB block, carried over as the window does.
        const std::string source = Folder + "/source/source.jpg";
        std::filesystem::create_directory(Folder + "/source");
        // The source is saved with a 40000-byte fixture block, and the bytes read back from it are
        // the block later carried into the EXIF cases.
        SaveJpeg(source, Picture, 90, {}, 0, fixtures::LargeExifBlock(40000));
        Exif = SavedPictureExifBlock(source, "Talvor Vistrel 3.0", 300);
        ASSERT_GT(Exif.size(), 40000u);
        std::filesystem::create_directory(Folder + "/out");
    }

    std::function<void(const std::string&)> Saver(const TSaveCase& Case) const
    {
        // The profile and EXIF bytes are copied into the returned lambda, but it also captures
        // this, so it must not outlive the fixture.
        const std::vector<Byte> profile = Case.Profile ? fixtures::SRGBProfileBytes() : std::vector<Byte>();
        const std::vector<Byte> exif = Case.Exif ? Exif : std::vector<Byte>();
        return [this, Case, profile, exif](const std::string& Target) {
            if (Case.Tiff) {
                TTiffWriteParams params;
                params.Compression = Case.Compression;
                params.Software = "Talvor Vistrel 3.0";
                params.XResolution = params.YResolution = 300;
                // The TIFF save gets the profile but never the EXIF bytes.
                SaveTiffWithProfile(Target, profile, Picture, params);
            } else {
                SaveJpeg(Target, Picture, 100, profile, 300, exif);
            }
        };
    }

    // Saves over an old picture once per cut point with Limit set up at that size, and checks each
    // outcome against the complete file.
    TSweepCounts Sweep(const TSaveCase& Case,
                       const std::function<std::string(int64_t, std::function<void()>)>& Limit,
                       const std::string& Reason)
    {
        // An unlimited save first gives the complete bytes that every reported success must
        // reproduce.
        const auto save = Saver(Case);
        const std::string reference = Folder + "/reference";
        save(reference);
        const std::string complete = ReadText(reference);
        // TIFF must round-trip the pixels exactly; JPEG at quality 100 may differ by up to 4
        // levels.
        EXPECT_LE(LargestDifference(LoadPicture(reference).Image, Picture), Case.Tiff ? 0 : 4) << Case.Name;
        std::remove(reference.c_str());
        const std::string target = Folder + "/out/" + Case.Name;
        const std::string old = "an older picture that must survive every failed save";
        // The old text is plainly not a picture, so any partial overwrite shows in the byte
        // comparison.
        WriteText(target, old);
        std::vector<int64_t> cuts;
        // Every size up to 4 KB and through the last 512 bytes, an odd stride between, and one past the end.
        const int64_t size = int64_t(complete.size());
        // For example, with a 10000-byte file the cuts are 0 to 4095, then 4096, 4157 and so on up
        // to 9525, the first at or past 9488, then every byte to 10001. A file under 4096 bytes is
        // swept byte by byte, and the last two cuts always admit the whole file.
        for (int64_t cut = 0; cut <= size + 1; cut += (cut < 4096 || cut >= size - 512) ? 1 : 61)
            cuts.push_back(cut);
        TSweepCounts counts;
        for (const int64_t cut : cuts) {
            ++counts.CutPoints;
            // An empty message means the save reported success under this cut.
            const std::string message = Limit(cut, [&] { save(target); });
            const std::string now = ReadText(target);
            if (message.empty()) {
                ++counts.Successes;
                EXPECT_EQ(now, complete) << Case.Name << " reported success with a broken file at " << cut;
                // The old file is put back so that the next cut again saves over it.
                WriteText(target, old);
            } else {
                ++counts.Failures;
                EXPECT_EQ(now, old) << Case.Name << " damaged the old file at " << cut;
                EXPECT_EQ(message, "Cannot write \"" + target + "\": " + Reason)
                    << Case.Name << " at " << cut;
            }
            // Whether the save failed or succeeded, the out folder must hold only the target.
            EXPECT_EQ(FolderEntries(Folder + "/out"), std::vector<std::string>{Case.Name})
                << Case.Name << " left a temporary at " << cut;
            // The sweep stops at the first failing cut instead of repeating the same failure at
            // every later one.
            if (::testing::Test::HasFailure())
                break;
        }
        std::remove(target.c_str());
        EXPECT_GT(counts.Failures, 0);
        EXPECT_GT(counts.Successes, 0);
        // Successes must number exactly the cuts at or above the complete size, so a save that
        // fails although it fitted, or succeeds without fitting, is caught.
        EXPECT_EQ(counts.Successes,
                  int(std::count_if(cuts.begin(), cuts.end(),
                                    [&](int64_t c) { return c >= int64_t(complete.size()); })))
            << Case.Name << ": a save failed although the whole file fitted";
        return counts;
    }
};

// Columns are name, Tiff, Profile, Exif and Compression; the mode test uses index 3, the JPEG with
// profile and EXIF, and index 5, the TIFF with profile.
const std::vector<TSaveCase> Cases = {
    {"plain.jpg", false, false, false, 1},     {"profile.jpg", false, true, false, 1},
    {"exif.jpg", false, false, true, 1},       {"profile-exif.jpg", false, true, true, 1},
    {"plain.tif", true, false, false, 1},      {"profile.tif", true, true, false, 1},
    {"lzw-profile.tif", true, true, false, 5},
};

void Report(const char* Kind, const std::vector<std::pair<std::string, TSweepCounts>>& All)
{
    TSweepCounts total;
    for (const auto& [name, counts] : All) {
        std::printf("%s %-18s cut points %5d, failures reported %5d, successes %3d\n", Kind, name.c_str(),
                    counts.CutPoints, counts.Failures, counts.Successes);
        total.CutPoints += counts.CutPoints;
        total.Failures += counts.Failures;
        total.Successes += counts.Successes;
    }
    std::printf("%s all                cut points %5d, failures reported %5d, successes %3d\n", Kind,
                total.CutPoints, total.Failures, total.Successes);
}

// A full disk, through the safe-file layer's write limit.
TEST_F(SaveSweep, EveryCutOfAFullDiskFailsCleanlyOrSavesTheWholeFile)
{
    std::vector<std::pair<std::string, TSweepCounts>> all;
    for (const TSaveCase& c : Cases) {
        all.emplace_back(c.Name, Sweep(
                                     c,
                                     [](int64_t Cut, std::function<void()> Step) {
                                         // The limit is an object, active only while SaveMessage
                                         // runs in this scope.
                                         TWriteLimit limit(Cut, ENOSPC);
                                         return SaveMessage(Step);
                                     },
                                     "No space left on device"));
        // Later cases are skipped after a failure, but the counts gathered so far are still
        // reported.
        if (HasFailure())
            break;
    }
    Report("full disk", all);
}

// The system's own file-size limit: the real write calls fail, whatever layer makes them.
TEST_F(SaveSweep, EveryCutOfAFileSizeLimitFailsCleanlyOrSavesTheWholeFile)
{
    std::vector<std::pair<std::string, TSweepCounts>> all;
    for (const TSaveCase& c : Cases) {
        all.emplace_back(c.Name, Sweep(
                                     c,
                                     [](int64_t Cut, std::function<void()> Step) {
                                         // Here the cut is the process's file-size limit, so the
                                         // failure comes from the write calls themselves.
                                         return WithFileSizeLimit(Cut, [&] { return SaveMessage(Step); });
                                     },
                                     "File too large"));
        if (HasFailure())
            break;
    }
    Report("size limit", all);
}

TEST_F(SaveSweep, SavesKeepTheOldModeGiveNewFilesTheDefaultAndFollowLinks)
{
    // The umask is fixed so that the mode of a fresh file is predictable; the old mask is put back
    // at the end.
    const mode_t savedMask = umask(022);
    for (const TSaveCase& c : {Cases[3], Cases[5]}) {
        const auto save = Saver(c);
        const std::string fresh = Folder + "/out/new-" + c.Name;
        save(fresh);
        EXPECT_EQ(ModeOf(fresh), 0644u) << c.Name;
        // 0664 would lose its group write bit to the 022 umask, so its surviving a resave shows
        // the old mode is carried over.
        for (const mode_t mode : {0644, 0640, 0664}) {
            ASSERT_EQ(chmod(fresh.c_str(), mode), 0);
            save(fresh);
            EXPECT_EQ(ModeOf(fresh), mode) << c.Name;
        }
        const std::string real = Folder + "/source/real-" + c.Name;
        WriteText(real, "old");
        const std::string link = Folder + "/out/link-" + c.Name;
        ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
        // Saving through the link must replace the file it points to and leave the link itself in
        // place.
        save(link);
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.Name;
        EXPECT_EQ(LoadPicture(real).Width, Picture.width()) << c.Name;
    }
    umask(savedMask);
}

} // namespace
