// TIFF writing with an embedded profile: the tag, its even offset, the empty profile, pages, and
// a failed save that leaves the old file alone.
#include "files/EmbeddedProfile.h"
#include "files/TiffWriter.h"
#include "image/common.h"
#include "support/picture_fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fixtures;

namespace
{

// The entries of the first IFD of Bytes, read by the program's own tag reader.
TTiffTagScan FirstIfd(QBuffer& Buffer)
{
    // The scan reads straight from the buffer the writer filled, so the tests check the bytes with
    // the program's own tag reader rather than a separate parser.
    TTiffTagScan scan;
    scan.Stream = &Buffer;
    // The writer leaves the position at the end of its output, so rewinding is needed; peek then
    // takes the 8-byte header without moving the position again.
    Buffer.seek(0);
    const QByteArray head = Buffer.peek(8);
    // In a TIFF header "II" marks little-endian order; any other start, including a damaged one,
    // is read as big-endian.
    scan.LittleEndian = head.startsWith("II");
    const auto* p = reinterpret_cast<const Byte*>(head.constData());
    // The first IFD offset sits in header bytes 4 to 7. For example, little-endian bytes 08 00 00
    // 00 give 8. The top byte is widened to uint32_t first, so a value of 0x80 or more is not
    // shifted into the sign bit of an int.
    const uint32_t first = scan.LittleEndian ? p[4] | (p[5] << 8) | (p[6] << 16) | (uint32_t(p[7]) << 24)
                                             : (uint32_t(p[4]) << 24) | (p[5] << 16) | (p[6] << 8) | p[7];
    int32_t number = 0;
    // ReadTiffIfd collects the directory at offset first into scan.Entries, which the tests then
    // search with FindTiffTag.
    ReadTiffIfd(0, first, scan, number);
    return scan;
}

TEST(TiffWriter, ProfileRoundTripsUnderItsTagAtAnEvenOffset)
{
    // Odd widths and an odd-length text make libtiff's data end on odd offsets before the profile.
    for (const QSize size : {QSize(1, 1), QSize(3, 5), QSize(7, 2)}) {
        // Seeding the pattern with the width gives each size a different profile, so a stale
        // profile from an earlier pass could not match.
        const std::vector<Byte> icc = PatternBytes(3144, uint32_t(size.width()));
        QBuffer buffer;
        // ReadWrite is needed because FirstIfd and ReadTiffIccBytes read back from the same buffer
        // after the write.
        buffer.open(QIODevice::ReadWrite);
        TTiffWriteParams params;
        params.Software = "Talvor Vistrel";
        params.ImageDescription = "odd";
        TTiffWriteProgress progress;
        // The return value is the page count after writing, so one page is expected here;
        // InsertionAddsAPage expects 2 after a second page.
        EXPECT_EQ(WriteTiffStreamWithProfile(buffer, icc, false, Gradient(size.width(), size.height()),
                                             params, progress),
                  1);
        // On failure the writer's own error message is printed alongside the assertion.
        EXPECT_FALSE(progress.Aborting) << progress.ErrorMessage;
        const TTiffTagScan scan = FirstIfd(buffer);
        const int32_t index = FindTiffTag(TiffTagIccProfile, scan);
        ASSERT_GE(index, 0);
        const TTiffEntry entry = scan.Entries[size_t(index)];
        // Type 7 is the TIFF UNDEFINED byte type, and Count is the profile's length in bytes.
        EXPECT_EQ(entry.Type, 7);
        EXPECT_EQ(entry.Count, 3144u);
        // A value longer than four bytes is stored elsewhere, so Value is an offset into the file,
        // and TIFF requires that offset to be even.
        EXPECT_EQ(entry.Value % 2, 0u);
        const QByteArray& data = buffer.data();
        // Comparing the bytes at that offset confirms that the offset points at the profile and
        // not only that the tag exists.
        EXPECT_TRUE(std::equal(icc.begin(), icc.end(),
                               reinterpret_cast<const Byte*>(data.constData()) + entry.Value));
        std::vector<Byte> read;
        // The profile is read a second time through the loader's own route, which must agree with
        // the raw bytes.
        EXPECT_TRUE(ReadTiffIccBytes(buffer, read));
        EXPECT_EQ(read, icc);
    }
}

TEST(TiffWriter, SavedFileLoadsWithItsPixelsAndProfile)
{
    QTemporaryDir dir;
    // The file lives in the temporary directory and is removed with it. Both passes of the loop
    // write to the same path, so the LZW save replaces the uncompressed one.
    const std::string path = dir.filePath("saved.tif").toStdString();
    const std::vector<Byte> icc = SRGBProfileBytes();
    const QImage image = Gradient(33, 17);
    for (const uint16_t compression : {uint16_t(COMPRESSION_NONE), uint16_t(COMPRESSION_LZW)}) {
        TTiffWriteParams params;
        params.Compression = compression;
        params.XResolution = params.YResolution = 240;
        SaveTiffWithProfile(path, icc, image, params);
        const TPicture picture = LoadPicture(path);
        EXPECT_EQ(picture.IccProfile, icc);
        EXPECT_DOUBLE_EQ(picture.DpiX, 240);
        // The loaded picture is converted to RGB32 before comparing, so a different stored pixel
        // format does not fail an exact pixel match.
        EXPECT_EQ(picture.Image.convertToFormat(QImage::Format_RGB32), image);
        std::vector<Byte> stream;
        // ReadTiffIccProfile returns an lcms profile handle and also fills the raw stream; the
        // handle is closed once it has been checked.
        cmsHPROFILE profile = ReadTiffIccProfile(path, &stream);
        EXPECT_NE(profile, nullptr);
        cmsCloseProfile(profile);
        EXPECT_EQ(stream, icc);
    }
}

TEST(TiffWriter, EmptyProfileWritesNoTag)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    TTiffWriteParams params;
    TTiffWriteProgress progress;
    EXPECT_EQ(WriteTiffStreamWithProfile(buffer, {}, false, Gradient(4, 4), params, progress), 1);
    const TTiffTagScan scan = FirstIfd(buffer);
    // A non-empty entry list proves the IFD was read, so the -1 below means the tag is absent
    // rather than that the file could not be parsed.
    EXPECT_FALSE(scan.Entries.empty());
    EXPECT_EQ(FindTiffTag(TiffTagIccProfile, scan), -1);
}

TEST(TiffWriter, InsertionAddsAPage)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    TTiffWriteParams params;
    TTiffWriteProgress progress;
    EXPECT_EQ(WriteTiffStreamWithProfile(buffer, {}, false, Gradient(4, 4), params, progress), 1);
    // The true flag inserts a second 6 x 2 page into the existing stream instead of starting over,
    // which raises the page count to 2.
    EXPECT_EQ(WriteTiffStreamWithProfile(buffer, SRGBProfileBytes(), true, Gradient(6, 2), params, progress),
              2);
    EXPECT_FALSE(progress.Aborting) << progress.ErrorMessage;
    // Loading from memory takes the first page; a width of 4 shows that the original page still
    // comes first.
    const TPicture first = LoadPictureFromMemory(reinterpret_cast<const Byte*>(buffer.data().constData()),
                                                 size_t(buffer.size()));
    EXPECT_EQ(first.Width, 4);
}

TEST(TiffWriter, FailedSaveLeavesTheOldFileAndNoTemporaryBehind)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("keep.tif").toStdString();
    TTiffWriteParams params;
    // A valid file is saved first so that the failed saves below have an existing file that they
    // must not disturb.
    SaveTiffWithProfile(path, {}, Gradient(5, 5), params);
    const std::vector<Byte> before = ReadBytes(QString::fromStdString(path));
    // A null QImage must make the save throw.
    EXPECT_THROW(SaveTiffWithProfile(path, {}, QImage(), params), EVistrelError);
    TTiffWriteParams badCompression;
    // The writer does not accept this compression code, so this save must also throw.
    badCompression.Compression = 12345;
    EXPECT_THROW(SaveTiffWithProfile(path, {}, Gradient(5, 5), badCompression), EVistrelError);
    // The old file stays byte for byte the same after both failures.
    EXPECT_EQ(ReadBytes(QString::fromStdString(path)), before);
    // Only keep.tif is left in the folder, so a failed save leaves no temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.tif"});
    // A path in a folder that does not exist must throw instead of creating the folder.
    EXPECT_THROW(
        SaveTiffWithProfile(dir.filePath("no/such/folder.tif").toStdString(), {}, Gradient(5, 5), params),
        EVistrelError);
}

} // namespace
