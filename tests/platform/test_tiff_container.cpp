// The "Zv" container: its exact byte layout, round trips through the writer and both readers, the
// per-write resolution, the picture loader's recognition, and damaged or foreign containers.
#include "image/common.h"
#include "platform/PictureFile.h"
#include "platform/TiffContainer.h"
#include "support/file_faults.h"
#include "support/fixtures.h"
#include "support/picture_fixtures.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <limits>
#include <random>

using namespace fixtures;

namespace
{

// Writes one container into an in-memory buffer and returns its bytes. R defaults to an empty
// resolution, for which the writer uses its default.
std::vector<Byte> ContainerBytes(const QImage& Image, const QImage& Thumbnail,
                                 const TContainerResolution& R = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WriteTiffContainer(buffer, Image, Thumbnail, R);
    return std::vector<Byte>(bytes.begin(), bytes.end());
}

// Only the sizes are compared, then width * 4 bytes of each row, so both images must hold four
// bytes a pixel; formats are not compared.
bool SameBytes(const QImage& A, const QImage& B)
{
    if (A.size() != B.size())
        return false;
    for (int y = 0; y < A.height(); ++y)
        if (std::memcmp(A.constScanLine(y), B.constScanLine(y), size_t(A.width()) * 4) != 0)
            return false;
    return true;
}

// Reads a little-endian 32-bit value at At; callers keep At + 3 inside B.
uint32_t Le32(const std::vector<Byte>& B, size_t At)
{
    return uint32_t(B[At]) | uint32_t(B[At + 1]) << 8 | uint32_t(B[At + 2]) << 16 | uint32_t(B[At + 3]) << 24;
}

void PutLe32(std::vector<Byte>& B, size_t At, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        B[At + i] = Byte(V >> (8 * i));
}

// The offset of the value field of Tag in the directory at Ifd of a little-endian container.
size_t ValueFieldOf(const std::vector<Byte>& B, size_t Ifd, uint16_t Tag)
{
    // A directory starts with a two-byte entry count. Each 12-byte entry holds tag, type and
    // count, then at +8 the value or its offset.
    const size_t count = size_t(B[Ifd]) | size_t(B[Ifd + 1]) << 8;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = Ifd + 2 + i * 12;
        if ((size_t(B[at]) | size_t(B[at + 1]) << 8) == Tag)
            return at + 8;
    }
    // A missing tag fails the test and returns 0.
    ADD_FAILURE() << "no tag " << Tag;
    return 0;
}

// The layout spelt out by hand for a 1 x 1 picture and a 1 x 1 thumbnail, independent of the writer.
std::vector<Byte> HandMadeOnePixelContainer(const Byte ImageBgra[4], const Byte ThumbBgra[4])
{
    // Builds the layout from the TIFF rules alone, so the writer's output can be compared byte for
    // byte.
    std::vector<Byte> b;
    auto u16 = [&](uint32_t v) {
        b.push_back(Byte(v));
        b.push_back(Byte(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // Each page's data is 43 bytes: X and Y resolution rationals of 877/10 at +0 and +8, four
    // bits-per-sample values of 8 at +16, the Software text at +24, and the single pixel at +39.
    auto page = [&](const Byte* Bgra) {
        u32(877), u32(10), u32(877), u32(10);
        u16(8), u16(8), u16(8), u16(8);
        for (const char* c = ContainerSoftwareText; *c; ++c)
            b.push_back(Byte(*c));
        // The pixel is given in BGRA memory order and stored as R, G, B, A.
        b.insert(b.end(), {Bgra[2], Bgra[1], Bgra[0], Bgra[3]});
    };
    // Sixteen entries in ascending tag order, with offsets pointing back into the page at Start.
    // Next links to the following directory, or is 0 after the last.
    auto ifd = [&](uint32_t Start, uint32_t Subfile, uint32_t Next) {
        const uint32_t entries[16][4] = {
            {254, 4, 1, Subfile}, {256, 3, 1, 1}, {257, 3, 1, 1},           {258, 3, 4, Start + 16},
            {259, 3, 1, 1},       {262, 3, 1, 2}, {273, 4, 1, Start + 39},  {277, 3, 1, 4},
            {278, 4, 1, 1},       {279, 4, 1, 4}, {282, 5, 1, Start},       {283, 5, 1, Start + 8},
            {284, 3, 1, 1},       {296, 3, 1, 2}, {305, 2, 15, Start + 24}, {338, 3, 1, 1}};
        // A directory takes 2 + 16 * 12 + 4 = 198 bytes, with its next-directory link at +194.
        u16(16);
        for (const auto& e : entries)
            u16(e[0]), u16(e[1]), u32(e[2]), u32(e[3]);
        u32(Next);
    };
    // The header is 10 bytes: "Zv", "II" for little-endian, 42, and the offset of the first
    // directory.
    b.insert(b.end(), {'Z', 'v', 'I', 'I'});
    u16(42);
    // The pages occupy bytes 10 to 53 and 53 to 96, so the first directory is at 96, the second at
    // 96 + 198 = 294, and the file ends at 294 + 198 = 492.
    u32(96);
    page(ImageBgra);
    page(ThumbBgra);
    // NewSubfileType is 0 for the picture's page and 1 for the thumbnail's.
    ifd(10, 0, 294);
    ifd(53, 1, 0);
    return b;
}

TEST(TiffContainer, OnePixelContainerHasTheExactLayout)
{
    QImage image(1, 1, QImage::Format_ARGB32), thumb(1, 1, QImage::Format_ARGB32);
    const Byte imagePixel[4] = {10, 20, 30, 40}, thumbPixel[4] = {50, 60, 70, 80};
    std::memcpy(image.scanLine(0), imagePixel, 4);
    std::memcpy(thumb.scanLine(0), thumbPixel, 4);
    const std::vector<Byte> bytes = ContainerBytes(image, thumb);
    // The size and both directory links follow from the layout worked out in
    // HandMadeOnePixelContainer.
    ASSERT_EQ(bytes.size(), 492u);
    EXPECT_EQ(Le32(bytes, 6), 96u);
    EXPECT_EQ(Le32(bytes, 96 + 194), 294u);
    EXPECT_EQ(Le32(bytes, 294 + 194), 0u);
    EXPECT_EQ(bytes, HandMadeOnePixelContainer(imagePixel, thumbPixel));
}

TEST(TiffContainer, RoundTripKeepsPixelsAlphaThumbnailAndResolution)
{
    const QImage image = RandomArgb(37, 23, 1), thumb = RandomArgb(96, 96, 2);
    const QImage imageBefore = image.copy(), thumbBefore = thumb.copy();
    // 300 << 16 is 300 in 16.16 fixed point, with unit 2 on both axes; it is read back as 300 dpi.
    const std::vector<Byte> bytes =
        ContainerBytes(image, thumb, SetTiffContainerResolution(300 << 16, 2, 300 << 16, 2));
    // The writer leaves its callers' pictures as they were.
    EXPECT_TRUE(SameBytes(image, imageBefore));
    EXPECT_TRUE(SameBytes(thumb, thumbBefore));

    // The page loaded is the first, in ARGB32, with its alpha as written.
    ASSERT_TRUE(TZvTIFFGraphic::CanLoad(bytes.data(), bytes.size()));
    TZvTIFFGraphic graphic;
    QImage page;
    graphic.LoadFromStream(bytes.data(), bytes.size(), page);
    EXPECT_EQ(page.format(), QImage::Format_ARGB32);
    EXPECT_TRUE(SameBytes(page, image));
    EXPECT_FLOAT_EQ(graphic.Properties().XResolution, 300.0f);
    EXPECT_EQ(graphic.Properties().Software, ContainerSoftwareText);

    QImage thumbnail;
    // The thumbnail comes from the second page; on failure, LastError says why.
    ASSERT_TRUE(graphic.LoadThumbnail(bytes.data(), bytes.size(), thumbnail)) << graphic.LastError();
    EXPECT_TRUE(SameBytes(thumbnail, thumb));

    // The picture loader knows a container by its bytes, whatever its name says.
    QTemporaryDir dir;
    const QString path = dir.filePath("item.jpg");
    WriteBytes(path, bytes);
    const TPicture picture = LoadPicture(path.toStdString());
    EXPECT_EQ(picture.Format, TPictureFormat::Container);
    EXPECT_TRUE(picture.HasAlpha);
    EXPECT_TRUE(SameBytes(picture.Image, image));
    // The picture loader also passes the resolution on as dots per inch.
    EXPECT_DOUBLE_EQ(picture.DpiX, 300.0);
}

TEST(TiffContainer, ResolutionBelongsToTheWriteItIsPassedTo)
{
    struct Case {
        TContainerResolution Resolution;
        uint32_t Numerator, Denominator, Unit;
        float Dpi;
    };
    // The default writes 877/10 per inch, read back as 87.7 dpi. Set values become a numerator
    // over 10000 with the fraction dropped, so 299.9 is written as 2990000 / 10000 and read as
    // 299. Unit 3 is per centimetre, so 118 reads as 118 * 2.54 dpi.
    const std::vector<Case> cases = {
        {{}, 877, 10, 2, 87.7f},
        {SetTiffContainerResolution(300u << 16, 2, 300u << 16, 2), 3000000, 10000, 2, 300.0f},
        {SetTiffContainerResolution(uint32_t(299.9 * 65536), 2, uint32_t(299.9 * 65536), 2), 2990000, 10000,
         2, 299.0f},
        {SetTiffContainerResolution(118u << 16, 3, 118u << 16, 3), 1180000, 10000, 3, 118.0f * 2.54f},
        // A write after one with a set resolution carries the default again.
        {{}, 877, 10, 2, 87.7f},
    };
    const QImage image = RandomArgb(3, 2, 3), thumb = RandomArgb(2, 2, 4);
    for (const Case& c : cases) {
        const std::vector<Byte> bytes = ContainerBytes(image, thumb, c.Resolution);
        // The second directory's offset is the first directory's link at +194.
        const uint32_t ifd1 = Le32(bytes, 6), ifd2 = Le32(bytes, ifd1 + 194);
        // Both pages must carry the same resolution.
        for (uint32_t ifd : {ifd1, ifd2}) {
            const uint32_t x = Le32(bytes, ValueFieldOf(bytes, ifd, 282));
            EXPECT_EQ(Le32(bytes, x), c.Numerator);
            EXPECT_EQ(Le32(bytes, x + 4), c.Denominator);
            EXPECT_EQ(Le32(bytes, ValueFieldOf(bytes, ifd, 296)), c.Unit);
        }
        TZvTIFFGraphic graphic;
        // The resolution is read back from page 1's properties alone, in dots per inch.
        ASSERT_TRUE(graphic.ReadImageProperties(bytes.data(), bytes.size(), 1));
        EXPECT_NEAR(graphic.Properties().YResolution, c.Dpi, 1e-3);
    }
}

TEST(TiffContainer, ResolutionsBeyondTheSaneRangeAreTakenAsNone)
{
    struct Case {
        const char* Name;
        uint32_t Type; // 5 rational (Value over Denominator), 11 float (Value as its bits)
        uint32_t Value, Denominator;
        uint16_t Unit;
        float Dpi; // 0: none
    };
    const auto floatBits = [](float F) {
        uint32_t bits = 0;
        std::memcpy(&bits, &F, 4);
        return bits;
    };
    // Values out of range, tiny or huge rationals, non-finite floats and negative floats all read
    // as no resolution (0), while 300 and 65535 per inch are kept. 30000 per centimetre is 76200
    // per inch and is refused.
    const std::vector<Case> cases = {
        {"4294967295 / 1", 5, 4294967295u, 1, 2, 0},
        {"1 / 4294967295", 5, 1, 4294967295u, 2, 0},
        {"30000 per centimetre", 5, 30000, 1, 3, 0},
        {"1e30 as a float", 11, floatBits(1e30f), 1, 2, 0},
        {"infinity as a float", 11, floatBits(std::numeric_limits<float>::infinity()), 1, 2, 0},
        {"NaN as a float", 11, floatBits(std::numeric_limits<float>::quiet_NaN()), 1, 2, 0},
        {"-300 as a float", 11, floatBits(-300.0f), 1, 2, 0},
        {"300 / 1", 5, 300, 1, 2, 300},
        {"300 as a float", 11, floatBits(300.0f), 1, 2, 300},
        {"65535 / 1", 5, 65535, 1, 2, 65535},
    };
    const QImage image = RandomArgb(3, 2, 5), thumb = RandomArgb(2, 2, 6);
    for (const Case& c : cases) {
        std::vector<Byte> bytes = ContainerBytes(image, thumb);
        const uint32_t ifd1 = Le32(bytes, 6), ifd2 = Le32(bytes, ifd1 + 194);
        for (uint32_t ifd : {ifd1, ifd2}) {
            for (uint16_t tag : {282, 283}) {
                const size_t field = ValueFieldOf(bytes, ifd, tag);
                // field - 6 is the low byte of the entry's type, so the entry becomes type 5 or 11
                // in place.
                bytes[field - 6] = Byte(c.Type);
                if (c.Type == 11) {
                    // A float fits in the four-byte value field itself, while a rational's field
                    // holds the offset of its numerator and denominator.
                    PutLe32(bytes, field, c.Value);
                } else {
                    PutLe32(bytes, Le32(bytes, field), c.Value);
                    PutLe32(bytes, Le32(bytes, field) + 4, c.Denominator);
                }
            }
            // The unit is a SHORT held in the low-addressed bytes of the field, so its first byte
            // carries the value.
            bytes[ValueFieldOf(bytes, ifd, 296)] = Byte(c.Unit);
        }
        TZvTIFFGraphic graphic;
        QImage bitmap;
        ASSERT_NO_THROW(graphic.LoadFromStream(bytes.data(), bytes.size(), bitmap)) << c.Name;
        EXPECT_EQ(graphic.Properties().XResolution, c.Dpi) << c.Name;
        EXPECT_EQ(graphic.Properties().YResolution, c.Dpi) << c.Name;
        // A kept resolution must reach the bitmap as dots per metre, rounded: 300 dpi gives
        // int(300 / 0.0254 + 0.5) = 11811.
        if (c.Dpi > 0) {
            EXPECT_EQ(bitmap.dotsPerMeterX(), int(c.Dpi / 0.0254f + 0.5f)) << c.Name;
        }
        // Even with no resolution, the bitmap carries a positive dots-per-metre figure.
        EXPECT_GT(bitmap.dotsPerMeterX(), 0) << c.Name;
        EXPECT_GT(bitmap.dotsPerMeterY(), 0) << c.Name;
        // The general loader reports the same figures, with 0 when there is none.
        const TPicture picture = LoadPictureFromMemory(bytes.data(), bytes.size());
        EXPECT_EQ(picture.DpiX, c.Dpi) << c.Name;
        EXPECT_EQ(picture.DpiY, c.Dpi) << c.Name;
    }
}

TEST(TiffContainer, OrdinaryTiffReadersDoNotTakeItForATiff)
{
    // tiffinfo must fail on a container, which starts with "Zv" rather than a TIFF byte order
    // mark.
    const QString tiffinfo = QStandardPaths::findExecutable("tiffinfo");
    if (tiffinfo.isEmpty())
        GTEST_SKIP() << "tiffinfo is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath("item.tif");
    WriteBytes(path, ContainerBytes(RandomArgb(5, 4, 5), RandomArgb(2, 2, 6)));
    QProcess process;
    process.start(tiffinfo, {path});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_NE(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
    // And a real TIFF is no container.
    const std::vector<Byte> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(TZvTIFFGraphic::CanLoad(tiff.data(), tiff.size()));
}

TEST(TiffContainer, WriterRefusesWhatTheLayoutCannotHold)
{
    const QImage thumb = RandomArgb(2, 2, 7);
    // The layout writes width and height as SHORT, so 65535 is the largest side. 65536 in either
    // direction must throw before any byte reaches the buffer.
    const QImage wide(65536, 1, QImage::Format_ARGB32), tall(1, 65536, QImage::Format_ARGB32);
    for (const QImage* image : {&wide, &tall}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_THROW(WriteTiffContainer(buffer, *image, thumb), EVistrelError);
        EXPECT_TRUE(bytes.isEmpty());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A null thumbnail is refused as well.
    EXPECT_THROW(WriteTiffContainer(buffer, thumb, QImage()), EVistrelError);
}

TEST(TiffContainer, FailedFileWriteLeavesTheOldFileWhole)
{
    QTemporaryDir dir;
    // A good file is written first, so the failed writes can be checked against its bytes.
    const std::string path = dir.filePath("jacket.zvt").toStdString();
    WriteTiffContainerFile(path, RandomArgb(4, 4, 8), RandomArgb(2, 2, 9));
    const std::vector<Byte> before = ReadBytes(QString::fromStdString(path));
    // A 70000-wide picture is refused; the old file keeps its bytes and no other file is left in
    // the directory.
    EXPECT_THROW(WriteTiffContainerFile(path, QImage(70000, 1, QImage::Format_ARGB32), RandomArgb(2, 2, 9)),
                 EVistrelError);
    EXPECT_EQ(ReadBytes(QString::fromStdString(path)), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"jacket.zvt"});

    // A full disk is told with the file's name and the system's reason.
    std::string message;
    {
        // TWriteLimit is given 1000 bytes and ENOSPC, while a 300 x 300 picture alone holds 360000
        // bytes of pixels, so the save cannot complete within it.
        const filefaults::TWriteLimit limit(1000, ENOSPC);
        message = filefaults::SaveMessage(
            [&] { WriteTiffContainerFile(path, RandomArgb(300, 300, 8), RandomArgb(2, 2, 9)); });
    }
    // The message quotes the path and gives the system text for ENOSPC, and the old file still has
    // its earlier bytes.
    EXPECT_EQ(message, "Cannot write \"" + path + "\": No space left on device");
    EXPECT_EQ(ReadBytes(QString::fromStdString(path)), before);
}

TEST(TiffContainer, ThumbnailIsOnlyTakenFromTheProgramsOwnStripPages)
{
    const QImage image = RandomArgb(6, 5, 10), thumb = RandomArgb(3, 3, 11);
    const std::vector<Byte> good = ContainerBytes(image, thumb);
    const uint32_t ifd1 = Le32(good, 6), ifd2 = Le32(good, ifd1 + 194);

    // One character of the thumbnail's Software text differs: the thumbnail is refused, the picture
    // still loads.
    std::vector<Byte> foreign = good;
    // The Software offset is read from the unchanged copy, and bit 0x20 of the text's fourth
    // character is flipped.
    foreign[Le32(good, ValueFieldOf(good, ifd2, 305)) + 3] ^= 0x20;
    TZvTIFFGraphic graphic;
    QImage untouched = RandomArgb(1, 1, 12), copy = untouched.copy();
    EXPECT_FALSE(graphic.LoadThumbnail(foreign.data(), foreign.size(), untouched));
    EXPECT_TRUE(SameBytes(untouched, copy));
    QImage page;
    graphic.LoadFromStream(foreign.data(), foreign.size(), page);
    EXPECT_TRUE(SameBytes(page, image));

    // A tiled thumbnail page (its tile tags stand in for two entries that follow ResolutionUnit).
    std::vector<Byte> tiled = good;
    const size_t entry = ifd2 + 2 + 12 * 12; // PlanarConfiguration's entry becomes TileWidth
    tiled[entry] = 322 & 0xFF, tiled[entry + 1] = 322 >> 8;
    const size_t extra = ifd2 + 2 + 15 * 12; // ExtraSamples' entry becomes TileLength
    tiled[extra] = 323 & 0xFF, tiled[extra + 1] = 323 >> 8;
    // The tiled thumbnail is refused, again leaving the output image unchanged.
    EXPECT_FALSE(graphic.LoadThumbnail(tiled.data(), tiled.size(), untouched));
    EXPECT_TRUE(SameBytes(untouched, copy));

    // A container whose first page is damaged still gives its thumbnail: the first page is not decoded.
    std::vector<Byte> badFirst = good;
    // The first page's strip offset points near the end of the 32-bit range, past any data.
    PutLe32(badFirst, ValueFieldOf(good, ifd1, 273), 0xFFFFFF00u);
    QImage thumbnail;
    EXPECT_TRUE(graphic.LoadThumbnail(badFirst.data(), badFirst.size(), thumbnail)) << graphic.LastError();
    EXPECT_TRUE(SameBytes(thumbnail, thumb));
}

TEST(TiffContainer, DamagedContainersAreRefusedWithAReason)
{
    const QImage image = RandomArgb(6, 5, 13), thumb = RandomArgb(3, 3, 14);
    const std::vector<Byte> good = ContainerBytes(image, thumb);
    const uint32_t ifd1 = Le32(good, 6), ifd2 = Le32(good, ifd1 + 194);
    struct Case {
        const char* Name;
        std::function<void(std::vector<Byte>&)> Damage;
        uint32_t Page;
        const char* Reason;
    };
    // Page 0 cases must make LoadFromStream throw. Page 1 cases make LoadThumbnail return false,
    // and page 2 cases make ReadImageProperties of page 2 return false; either may also throw. The
    // reason must appear in LastError or in the exception.
    const std::vector<Case> cases = {
        {"truncated inside the pixels", [](auto& b) { b.resize(60); }, 0, "not a container"},
        {"truncated inside the second directory", [&](auto& b) { b.resize(ifd2 + 40); }, 1, "beyond the end"},
        {"second directory pointing to itself", [&](auto& b) { PutLe32(b, ifd2 + 194, ifd2); }, 2, "loop"},
        {"first directory pointing to itself", [&](auto& b) { PutLe32(b, ifd1 + 194, ifd1); }, 1, "loop"},
        {"strip beyond the end",
         [&](auto& b) { PutLe32(b, ValueFieldOf(b, ifd1, 273), uint32_t(b.size()) - 8); }, 0,
         "beyond the end"},
        {"strip count too short", [&](auto& b) { PutLe32(b, ValueFieldOf(b, ifd1, 279), 7); }, 0,
         "beyond the end"},
        {"zero denominator", [&](auto& b) { PutLe32(b, Le32(b, ValueFieldOf(b, ifd1, 282)) + 4, 0); }, 0,
         "zero denominator"},
        {"no width", [&](auto& b) { PutLe32(b, ValueFieldOf(b, ifd1, 256), 0); }, 0, "no pixels"},
        {"Software text beyond the end",
         [&](auto& b) { PutLe32(b, ValueFieldOf(b, ifd1, 305), 0xFFFFFFF0u); }, 0, "beyond the end"},
        {"a side too large to allocate",
         [&](auto& b) {
             // Set to type 4, the width takes all four bytes of the field, so 0x7FFFFFFF fits.
             b[ValueFieldOf(b, ifd1, 256) - 6] = 4; // ImageWidth as LONG
             PutLe32(b, ValueFieldOf(b, ifd1, 256), 0x7FFFFFFF);
         },
         0, "too large"},
        {"directory entry count beyond the end", [&](auto& b) { b[ifd1] = 0xFF, b[ifd1 + 1] = 0xFF; }, 0,
         "beyond the end"},
    };
    for (const Case& c : cases) {
        std::vector<Byte> bytes = good;
        c.Damage(bytes);
        TZvTIFFGraphic graphic;
        // A random bitmap and its copy check that no failed load writes into the caller's image.
        QImage bitmap = RandomArgb(2, 2, 15), before = bitmap.copy();
        try {
            if (c.Page == 1) {
                EXPECT_FALSE(graphic.LoadThumbnail(bytes.data(), bytes.size(), bitmap)) << c.Name;
                EXPECT_NE(graphic.LastError().find(c.Reason), std::string::npos)
                    << c.Name << ": " << graphic.LastError();
            } else if (c.Page == 2) {
                EXPECT_FALSE(graphic.ReadImageProperties(bytes.data(), bytes.size(), 2)) << c.Name;
                EXPECT_NE(graphic.LastError().find(c.Reason), std::string::npos)
                    << c.Name << ": " << graphic.LastError();
            } else {
                graphic.LoadFromStream(bytes.data(), bytes.size(), bitmap);
                ADD_FAILURE() << c.Name << " was read";
            }
        } catch (const EVistrelError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Reason), std::string::npos)
                << c.Name << ": " << error.what();
        }
        EXPECT_TRUE(SameBytes(bitmap, before)) << c.Name;
        // The picture loader gives the same refusal with the file's name.
        if (c.Page == 0) {
            EXPECT_THROW(LoadPictureFromMemory(bytes.data(), bytes.size(), {}, "x.zvt"), EVistrelError)
                << c.Name;
        }
    }
}

TEST(TiffContainer, BigEndianGreyAndPackBitsPagesAreRead)
{
    // A hand-made "MM" container: one 3 x 2 grey page with alpha in two PackBits strips.
    std::vector<Byte> b = {'Z', 'v', 'M', 'M', 0, 42, 0, 0, 0, 0};
    auto u16 = [&](uint32_t v) { b.insert(b.end(), {Byte(v >> 8), Byte(v)}); };
    auto u32 = [&](uint32_t v) { b.insert(b.end(), {Byte(v >> 24), Byte(v >> 16), Byte(v >> 8), Byte(v)}); };
    // In PackBits, control 0xFB is -5 and repeats the next byte 6 times: one row of three
    // grey-and-alpha pairs.
    const uint32_t strip0 = uint32_t(b.size());
    b.insert(b.end(), {0xFB, 100}); // six bytes of 100: row 0 = grey 100, alpha 100 three times
    const uint32_t strip1 = uint32_t(b.size());
    // Control 5 copies the next six bytes as they are, so row 1 is (1, 2), (3, 4), (5, 6) as grey
    // and alpha, and pixel (2, 1) is grey 5 with alpha 6.
    b.insert(b.end(), {5, 1, 2, 3, 4, 5, 6});
    const uint32_t offsets = uint32_t(b.size());
    u32(strip0), u32(strip1);
    const uint32_t counts = uint32_t(b.size());
    // The strip byte counts, 2 and 7, are the compressed sizes of the two strips.
    u32(2), u32(7);
    const uint32_t ifd = uint32_t(b.size());
    b[6] = Byte(ifd >> 24), b[7] = Byte(ifd >> 16), b[8] = Byte(ifd >> 8), b[9] = Byte(ifd);
    // The entries give a 3 x 2 page, 8 bits a sample, compression 32773 (PackBits), photometric 1
    // (black is zero), and two strip offsets and counts held in the arrays above. They also give
    // two samples a pixel, one row a strip, and one extra sample of type 2, unassociated alpha in
    // TIFF.
    const uint32_t entries[][4] = {
        {256, 3, 1, 3},       {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 32773},  {262, 3, 1, 1},
        {273, 4, 2, offsets}, {277, 3, 1, 2}, {278, 4, 1, 1}, {279, 4, 2, counts}, {338, 3, 1, 2}};
    u16(10);
    for (const auto& e : entries) {
        u16(e[0]), u16(e[1]), u32(e[2]);
        // A big-endian SHORT with count 1 is left-justified in the four-byte field: its two bytes
        // come first, then two zero bytes. Arrays and LONG values fill the whole field.
        if (e[1] == 3 && e[2] == 1)
            u16(e[3]), u16(0);
        else
            u32(e[3]);
    }
    // A next-directory link of 0 ends the chain after one page.
    u32(0);
    ASSERT_TRUE(TZvTIFFGraphic::CanLoad(b.data(), b.size()));
    TZvTIFFGraphic graphic;
    QImage page;
    graphic.LoadFromStream(b.data(), b.size(), page);
    ASSERT_EQ(page.size(), QSize(3, 2));
    EXPECT_EQ(page.pixel(0, 0), qRgba(100, 100, 100, 100));
    EXPECT_EQ(page.pixel(2, 1), qRgba(5, 5, 5, 6));
}

} // namespace
