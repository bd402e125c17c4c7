// Replays every seed and saved finding of the fuzz targets through their entry functions, so that
// the ordinary test run covers them under any compiler.
#include "fuzz/FuzzEntries.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace
{

using TEntry = void (*)(const uint8_t*, size_t);

// The folder for each target sits under the corpus root macro. A missing folder gives an empty
// entry list, so the count of 0 returned then fails the caller's check instead of passing
// silently.
int ReplayFolder(const char* Target, TEntry Entry)
{
    const QDir folder(QString(VISTREL_FUZZ_CORPUS) + "/" + Target);
    int count = 0;
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        // A file that fails to open is reported but still replayed, with the empty bytes that
        // readAll gives.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        // The entry's result is not checked; the test only requires that no input crashes or trips
        // a sanitizer.
        Entry(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        ++count;
    }
    return count;
}

TEST(FuzzCorpora, EveryFileReplaysWithoutACrash)
{
    // Every target must have at least one file, so a renamed or emptied corpus folder fails here.
    EXPECT_GT(ReplayFolder("icc_chunks", fuzz::IccChunks), 0);
    EXPECT_GT(ReplayFolder("tiff_tags", fuzz::TiffTags), 0);
    EXPECT_GT(ReplayFolder("picture_loader", fuzz::PictureLoader), 0);
    EXPECT_GT(ReplayFolder("tiff_container", fuzz::TiffContainer), 0);
    EXPECT_GT(ReplayFolder("psd_layers", fuzz::PsdLayers), 0);
    EXPECT_GT(ReplayFolder("exif", fuzz::Exif), 0);
    EXPECT_GT(ReplayFolder("icc_profile", fuzz::IccProfile), 0);
    EXPECT_GT(ReplayFolder("jpeg_thumbnail", fuzz::JpegThumbnail), 0);
    EXPECT_GT(ReplayFolder("raw_tiff", fuzz::RawTiff), 0);
    EXPECT_GT(ReplayFolder("presets", fuzz::Presets), 0);
}

} // namespace

namespace
{

// A missing seed is reported, and its empty bytes are still returned, so the checks that follow
// fail instead of crashing.
QByteArray Seed(const char* Target, const char* Name)
{
    QFile file(QString(VISTREL_FUZZ_CORPUS) + "/" + Target + "/" + Name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Target << "/" << Name;
    return file.readAll();
}

// The pointer is only valid while Bytes lives unchanged, so each call below passes a named
// QByteArray that outlives the read.
const uint8_t* BytesOf(const QByteArray& Bytes)
{
    return reinterpret_cast<const uint8_t*>(Bytes.constData());
}

// The seeds of the newer targets are worth fuzzing from only if they pass their readers' first checks.
TEST(FuzzCorpora, SeedsReachPastTheReadersFirstChecks)
{
    const QByteArray exif = Seed("exif", "exif_thumbnail.jpg");
    const std::vector<uint8_t> block = SavedPictureExifBlock(BytesOf(exif), size_t(exif.size()), "us", 300);
    // A "Maker" entry in the rebuilt block shows that entries from the source picture were carried
    // into it.
    EXPECT_NE(std::string(block.begin(), block.end()).find("Maker"), std::string::npos)
        << "the source's own entries are carried over";

    // The RGB and the CMYK profile are both expected to report the same description.
    for (const char* name : {"rgb_matrix_shaper.icc", "cmyk_table.icc"}) {
        const QByteArray profile = Seed("icc_profile", name);
        const TICCProfileInfo info = ReadProfileInfo(BytesOf(profile), size_t(profile.size()));
        EXPECT_TRUE(info.Valid) << name;
        EXPECT_EQ(info.Description, "Test RGB") << name;
    }

    const QByteArray jpeg = Seed("jpeg_thumbnail", "baseline_420.jpg");
    TPictureLoadOptions reduced;
    reduced.ReduceToFit = 20;
    const TPicture thumbnail = LoadPictureFromMemory(BytesOf(jpeg), size_t(jpeg.size()), reduced);
    // As the failure message says, the 72 x 40 seed decoded at half scale is 36 pixels wide.
    EXPECT_EQ(thumbnail.Width, 36) << "72 x 40 at half scale";

    const QByteArray raw = Seed("raw_tiff", "cfa16.dng");
    // The raw reader runs with default options; any positive width means the seed got past the DNG
    // checks.
    const TPicture developed = PictureFileDetail::ReadRaw(BytesOf(raw), size_t(raw.size()), {});
    EXPECT_GT(developed.Width, 0);

    const QByteArray brushes = Seed("presets", "brushes.txt");
    TBrushOptionPresetList brushList;
    // Each preset seed is parsed from its second byte on, and each must yield two entries.
    brushList.LoadFromText(brushes.mid(1).toStdString(), "brushes");
    EXPECT_EQ(brushList.Count, 2);
    const QByteArray levels = Seed("presets", "colour_levels.txt");
    TColorandLevelPresetList levelList;
    levelList.LoadFromText(levels.mid(1).toStdString(), "levels");
    EXPECT_EQ(levelList.Count, 2);
    // The guard keeps Items[0] from being read when the list came out empty, which would be out of
    // bounds.
    if (levelList.Count > 0) {
        EXPECT_DOUBLE_EQ(levelList.Items[0].Gamma, 1.25);
    }
}

} // namespace
