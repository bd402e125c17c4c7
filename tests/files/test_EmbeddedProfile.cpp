// Embedded profiles: JPEG APP2 chunks in any order, TIFF tag 34675 in either byte order, and IFD
// chains that loop or point outside the file.
#include "files/EmbeddedProfile.h"
#include "support/picture_fixtures.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fixtures;

namespace
{

// Deleter that closes the lcms profile handle with cmsCloseProfile, so each TProfile releases the
// handle it gets from the readers when it goes out of scope.
struct TProfileCloser {
    void operator()(void* Profile) const { cmsCloseProfile(Profile); }
};
using TProfile = std::unique_ptr<void, TProfileCloser>;

// A null handle short-circuits before cmsGetColorSpace is called, so a failed read counts as "not
// RGB" rather than crashing.
bool IsRgbProfile(const TProfile& Profile)
{
    return Profile && cmsGetColorSpace(Profile.get()) == cmsSigRgbData;
}

TEST(EmbeddedProfile, JpegChunksStoredOutOfOrderAreJoinedInOrder)
{
    QTemporaryDir dir;
    const std::vector<Byte> icc = SRGBProfileBytes();
    // The last piece takes the remainder: for a profile of 3145 bytes, third is 1048, so a and b
    // hold 1048 bytes each and c holds 1049.
    const size_t third = icc.size() / 3;
    const std::vector<Byte> a(icc.begin(), icc.begin() + third),
        b(icc.begin() + third, icc.begin() + 2 * third), c(icc.begin() + 2 * third, icc.end());
    TJpegLayout layout;
    // The chunks are stored as 2, then a foreign APP2 block, then 1, then 3. The reader must skip
    // the block whose identifier is not ICC and join the rest by sequence number, not by file
    // order.
    layout.Markers = {{JPEG_APP0 + 2, IccChunk(2, 3, b)},
                      {JPEG_APP0 + 2, {'O', 'T', 'H', 'E', 'R', 0, 1, 1}},
                      {JPEG_APP0 + 2, IccChunk(1, 3, a)},
                      {JPEG_APP0 + 2, IccChunk(3, 3, c)}};
    const QString path = dir.filePath("chunks.jpg");
    WriteJpegWithLibjpeg(path, Gradient(8, 8), layout);
    const TPicture picture = LoadPicture(path.toStdString());
    std::vector<Byte> stream;
    const TProfile profile(ReadJpegIccProfile(picture.JpegMarkers, &stream));
    EXPECT_TRUE(IsRgbProfile(profile));
    // The joined stream must match the source bytes exactly, with no chunk headers left in and no
    // bytes lost at the thirds' boundaries.
    EXPECT_EQ(stream, icc);
    EXPECT_EQ(picture.IccProfile, icc);
}

TEST(EmbeddedProfile, JpegWithoutUsableChunksHasNoProfile)
{
    const std::vector<Byte> icc = SRGBProfileBytes();
    struct Case {
        const char* Name;
        std::vector<TJpegMarker> Markers;
    };
    // Each case lacks a usable set of chunks. The cases are: an identifier other than ICC,
    // sequence number 0, the same number twice, bytes that join but do not open as a profile, and
    // an ICC chunk on APP1 (0xE1) instead of APP2 (0xE2).
    const std::vector<Case> cases = {
        {"foreign identifier only", {{0xE2, {'X', 'M', 'P', 0, 1, 1, 2, 3}}}},
        {"chunk numbered 0", {{0xE2, IccChunk(0, 1, icc)}}},
        {"repeated chunk", {{0xE2, IccChunk(1, 2, icc)}, {0xE2, IccChunk(1, 2, icc)}}},
        {"junk bytes", {{0xE2, IccChunk(1, 1, PatternBytes(500))}}},
        {"on another marker", {{0xE1, IccChunk(1, 1, icc)}}},
    };
    for (const Case& c : cases) {
        std::vector<Byte> stream = {7};
        const TProfile profile(ReadJpegIccProfile(c.Markers, &stream));
        EXPECT_FALSE(profile) << c.Name;
    }
}

// A TIFF whose IFDs carry the profile where asked; the profile bytes sit before the IFDs.
std::vector<Byte> TiffWithProfileIn(bool BigEndian, const std::vector<Byte>& Icc,
                                    std::vector<int> ProfileIfds, int IfdCount)
{
    TTiffBuilder tiff(BigEndian);
    // AddData returns the offset where the bytes were placed. The pixels and the profile go in
    // first, so every IFD added below refers back to data already written.
    const uint32_t pixels = tiff.AddData({1, 2, 3, 4});
    const uint32_t iccOffset = tiff.AddData(Icc);
    for (int i = 0; i < IfdCount; ++i) {
        std::vector<THandEntry> entries = TTiffBuilder::GreyImage(2, 2, pixels);
        if (std::find(ProfileIfds.begin(), ProfileIfds.end(), i) != ProfileIfds.end())
            entries.push_back({TiffTagIccProfile, 7, uint32_t(Icc.size()), iccOffset});
        tiff.AddIfd(entries);
    }
    return tiff.Bytes;
}

TEST(EmbeddedProfile, TiffProfileIsFoundInTheFirstDirectoryOnlyInBothByteOrders)
{
    QTemporaryDir dir;
    const std::vector<Byte> icc = SRGBProfileBytes();
    struct Case {
        const char* Name;
        bool BigEndian;
        std::vector<int> ProfileIfds;
        bool Found;
    };
    // II marks little-endian and MM big-endian. A profile present only in the second IFD is
    // expected to go unfound, because only the first directory is read.
    const std::vector<Case> cases = {
        {"ii-first.tif", false, {0}, true},
        {"mm-first.tif", true, {0}, true},
        {"mm-second.tif", true, {1}, false},
        {"ii-none.tif", false, {}, false},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.Name);
        WriteBytes(path, TiffWithProfileIn(c.BigEndian, icc, c.ProfileIfds, 2));
        std::vector<Byte> stream;
        const TProfile profile(ReadTiffIccProfile(path.toStdString(), &stream));
        EXPECT_EQ(IsRgbProfile(profile), c.Found) << c.Name;
        // When no profile is found, the stream must be left empty rather than partly filled.
        EXPECT_EQ(stream, c.Found ? icc : std::vector<Byte>()) << c.Name;
    }
    // The big-endian files are real pictures to libtiff too, and it agrees.
    EXPECT_EQ(LoadPicture(dir.filePath("mm-first.tif").toStdString()).IccProfile, icc);
}

TEST(EmbeddedProfile, IfdWalkCountsDirectoriesAndEndsEveryCycle)
{
    const std::vector<Byte> icc = SRGBProfileBytes();
    struct Case {
        const char* Name;
        int Ifds;
        int LinkLastTo; // -1: no cycle; otherwise the IFD the last one points back to
        int32_t ExpectedNumber;
    };
    const std::vector<Case> cases = {
        {"chain of three", 3, -1, 3},
        {"self loop", 1, 0, 1},
        {"two-step cycle", 2, 0, 2},
        {"three-step cycle into the middle", 3, 1, 3},
    };
    for (const Case& c : cases) {
        TTiffBuilder tiff(true);
        const uint32_t pixels = tiff.AddData({1, 2, 3, 4});
        const uint32_t iccOffset = tiff.AddData(icc);
        std::vector<uint32_t> offsets;
        for (int i = 0; i < c.Ifds; ++i) {
            auto entries = TTiffBuilder::GreyImage(2, 2, pixels);
            entries.push_back({TiffTagIccProfile, 7, uint32_t(icc.size()), iccOffset});
            offsets.push_back(tiff.AddIfd(entries));
        }
        // SetNext rewrites the last IFD's next-offset to point at an earlier IFD, turning the
        // chain into a cycle.
        if (c.LinkLastTo >= 0)
            tiff.SetNext(offsets.back(), offsets[size_t(c.LinkLastTo)]);
        QByteArray bytes(reinterpret_cast<const char*>(tiff.Bytes.data()), qsizetype(tiff.Bytes.size()));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        TTiffTagScan scan;
        scan.Stream = &buffer;
        // This must match the builder's big-endian flag above, or every SHORT and LONG would be
        // read byte-swapped.
        scan.LittleEndian = false;
        int32_t number = -1;
        // For every case, number must equal the count of distinct IFDs, including the cyclic ones.
        // This shows the walk stops when it revisits a directory instead of following the loop
        // forever.
        EXPECT_TRUE(ReadTiffIfd(c.Ifds - 1, offsets[0], scan, number)) << c.Name;
        EXPECT_EQ(number, c.ExpectedNumber) << c.Name;
        // GreyImage supplies nine entries and the profile entry makes ten.
        EXPECT_EQ(scan.EntryCount, 10) << c.Name;
        // Tag 256 is ImageWidth; its entry sits at index 0 and holds the width of 2. FindTiffTag
        // returns -1 for a tag that is absent, such as 999.
        EXPECT_EQ(FindTiffTag(256, scan), 0) << c.Name;
        EXPECT_EQ(scan.Entries[0].Value, 2u) << c.Name; // a big-endian SHORT read right
        std::vector<Byte> stream;
        const TProfile profile(OpenTiffTagProfile(scan, &stream));
        EXPECT_TRUE(IsRgbProfile(profile)) << c.Name;
        EXPECT_EQ(FindTiffTag(999, scan), -1);
    }
}

TEST(EmbeddedProfile, CountsAndOffsetsOutsideTheFileReadNothing)
{
    const std::vector<Byte> icc = SRGBProfileBytes();
    // Builds a little-endian TIFF whose only IFD holds a profile entry with the given count and
    // offset. Offset 8 is just past the 8-byte header, where the profile bytes were added.
    auto withEntry = [&](uint32_t Count, uint32_t Offset) {
        TTiffBuilder tiff(false);
        tiff.AddData(icc);
        tiff.AddIfd({{TiffTagIccProfile, 7, Count, Offset}});
        return tiff.Bytes;
    };
    std::vector<Byte> hugeEntryCount = withEntry(uint32_t(icc.size()), 8);
    // A one-entry IFD takes 18 bytes: a 2-byte count, one 12-byte entry and a 4-byte next-offset.
    // It is the last thing in the file, so this index is its entry-count field.
    const size_t ifd = hugeEntryCount.size() - 18;
    hugeEntryCount[ifd] = 0xFF; // 65535 entries, far more than the file holds
    hugeEntryCount[ifd + 1] = 0xFF;
    std::vector<Byte> firstIfdBeyond = withEntry(uint32_t(icc.size()), 8);
    // Bytes 4 to 7 hold the first IFD offset in little-endian order. With byte 7 set to 0x7F, the
    // offset is at least 0x7F000000, far past the file's end.
    firstIfdBeyond[4] = 0xF0;
    firstIfdBeyond[7] = 0x7F;
    struct Case {
        const char* Name;
        std::vector<Byte> Bytes;
    };
    // The count-near-4 GB case makes offset plus count overflow 32 bits. In the inline case a
    // count of 4 fits inside the value field, so 0x01020304 is data, not an offset.
    const std::vector<Case> cases = {
        {"profile reaching past the end", withEntry(0x10000, 8)},
        {"profile offset past the end", withEntry(16, 0xFFFFFF00u)},
        {"count near 4 GB", withEntry(0xFFFFFFF0u, 8)},
        {"inline value", withEntry(4, 0x01020304)},
        {"entry count past the end", hugeEntryCount},
        {"first IFD past the end", firstIfdBeyond},
        {"not a TIFF", {'P', 'K', 3, 4, 0, 0, 0, 0}},
        {"header only", {'I', 'I', 42, 0}},
        {"first IFD 0", {'I', 'I', 42, 0, 0, 0, 0, 0}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = dir.filePath("case.tif");
        WriteBytes(path, c.Bytes);
        std::vector<Byte> stream;
        const TProfile profile(ReadTiffIccProfile(path.toStdString(), &stream));
        EXPECT_FALSE(profile) << c.Name;
        EXPECT_TRUE(stream.empty()) << c.Name;
    }
    // A missing file must also give a null profile, with a null stream pointer allowed.
    EXPECT_FALSE(TProfile(ReadTiffIccProfile(dir.filePath("absent.tif").toStdString(), nullptr)));
}

TEST(EmbeddedProfile, JunkProfileBytesAreKeptButNotOpened)
{
    QTemporaryDir dir;
    const std::vector<Byte> junk = PatternBytes(600);
    const QString path = dir.filePath("junk.tif");
    // The stream keeps the raw bytes even though they cannot be opened as a profile.
    WriteBytes(path, TiffWithProfileIn(false, junk, {0}, 1));
    std::vector<Byte> stream;
    EXPECT_FALSE(TProfile(ReadTiffIccProfile(path.toStdString(), &stream)));
    EXPECT_EQ(stream, junk);
}

} // namespace
