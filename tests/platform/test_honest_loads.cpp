// Loads that tell the truth: a file with missing or damaged data is an error naming the file in every
// format, and a picture that would not fit in memory is refused before decoding, with its size.
#include "image/common.h"
#include "platform/PictureFile.h"
#include "platform/SystemMemory.h"
#include "support/memory_limit.h"
#include "support/picture_fixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>

#include <zlib.h>

using namespace fixtures;
using memorylimit::TAddressSpaceLimit;

namespace
{

const char* const PortraitPath = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// A picture with detail everywhere, so that every part of a file carries pixels.
QImage Busy(int Width, int Height)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    uint32_t state = 12345;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            state = state * 1103515245u + 12345u;
            image.setPixel(
                x, y, qRgb((x * 5 + (state >> 24)) & 0xFF, (y * 3 + (state >> 16)) & 0xFF, (x ^ y) & 0xFF));
        }
    return image;
}

std::vector<Byte> Cut(std::vector<Byte> Bytes, size_t Size, std::vector<Byte> Ending = {})
{
    Bytes.resize(Size);
    Bytes.insert(Bytes.end(), Ending.begin(), Ending.end());
    return Bytes;
}

// Offsets of a JPEG's start-of-scan markers.
std::vector<size_t> ScanStarts(const std::vector<Byte>& Jpeg)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 1 < Jpeg.size(); ++i)
        if (Jpeg[i] == 0xFF && Jpeg[i + 1] == 0xDA)
            starts.push_back(i);
    return starts;
}

const std::vector<Byte> JpegEnd = {0xFF, 0xD9};

// A JPEG-compressed TIFF with an end-of-image marker written over the middle of its first strip: the
// strip keeps its length, and the codec under libtiff only warns and fills in the rest.
std::vector<Byte> TiffWithDamagedJpegStrip(const QTemporaryDir& Dir)
{
    const QString path = Dir.filePath("jpeg.tif");
    TTiffLayout layout = TiffSpec(PHOTOMETRIC_RGB);
    layout.Compression = COMPRESSION_JPEG;
    layout.RowsPerStrip = 32;
    WriteTiffWithLibtiff(path, Busy(96, 64), layout);
    toff_t offset = 0, length = 0;
    if (TIFF* tiff = TIFFOpen(path.toStdString().c_str(), "r")) {
        offset = TIFFGetStrileOffset(tiff, 0);
        length = TIFFGetStrileByteCount(tiff, 0);
        TIFFClose(tiff);
    }
    std::vector<Byte> bytes = ReadBytes(path);
    EXPECT_GT(length, 100u);
    EXPECT_NO_THROW(LoadPictureFromMemory(bytes.data(), bytes.size())) << "the undamaged file";
    bytes[offset + length / 2] = 0xFF;
    bytes[offset + length / 2 + 1] = 0xD9;
    return bytes;
}
const std::vector<Byte> PngEnd = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

std::vector<Byte> FileBytes(const QTemporaryDir& Dir, const char* Name)
{
    return ReadBytes(Dir.filePath(Name));
}

// ---- Missing data -----------------------------------------------------------------------------------

TEST(HonestLoads, PicturesWithMissingDataAreErrorsThatNameTheFile)
{
    QTemporaryDir dir;
    const std::vector<Byte> portrait = ReadBytes(PortraitPath);
    TJpegLayout progressive;
    progressive.Progressive = true;
    WriteJpegWithLibjpeg(dir.filePath("progressive.jpg"), Busy(160, 120), progressive);
    const std::vector<Byte> scans = FileBytes(dir, "progressive.jpg");
    const std::vector<size_t> starts = ScanStarts(scans);
    ASSERT_GE(starts.size(), 5u);
    ASSERT_TRUE(Busy(150, 100).save(dir.filePath("busy.png")));
    const std::vector<Byte> png = FileBytes(dir, "busy.png");
    ASSERT_TRUE(Busy(150, 100).save(dir.filePath("busy.bmp")));
    const std::vector<Byte> bmp = FileBytes(dir, "busy.bmp");
    WriteJp2WithOpenjpeg(dir.filePath("busy.j2k"), Busy(64, 64), true, false);
    const std::vector<Byte> j2k = FileBytes(dir, "busy.j2k");
    TTiffLayout lzw = TiffSpec(PHOTOMETRIC_RGB);
    lzw.Compression = COMPRESSION_LZW;
    WriteTiffWithLibtiff(dir.filePath("busy.tif"), Busy(80, 60), lzw);
    const std::vector<Byte> tiff = FileBytes(dir, "busy.tif");
    struct Case {
        const char* Name;
        std::vector<Byte> Bytes;
    };
    const std::vector<Case> cases = {
        // A baseline file cut early, with and without its end marker.
        {"cut-with-end.jpg", Cut(portrait, 2002, JpegEnd)},
        {"cut-at-half-with-end.jpg", Cut(portrait, portrait.size() / 2, JpegEnd)},
        {"cut-at-half.jpg", Cut(portrait, portrait.size() / 2)},
        // A progressive file cut inside a scan, and cut cleanly between two scans.
        {"progressive-half-with-end.jpg", Cut(scans, scans.size() / 2, JpegEnd)},
        {"progressive-between-scans.jpg", Cut(scans, starts[starts.size() - 2], JpegEnd)},
        {"progressive-half.jpg", Cut(scans, scans.size() / 2)},
        {"cut-with-end.png", Cut(png, png.size() / 2, PngEnd)},
        {"cut.png", Cut(png, png.size() / 2)},
        {"cut.bmp", Cut(bmp, bmp.size() / 2)},
        {"cut.j2k", Cut(j2k, j2k.size() / 2)},
        {"cut-with-end.j2k", Cut(j2k, j2k.size() / 2, JpegEnd)},
        {"cut.tif", Cut(tiff, tiff.size() * 3 / 4)},
        {"damaged-jpeg.tif", TiffWithDamagedJpegStrip(dir)},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.Name);
        WriteBytes(path, c.Bytes);
        try {
            LoadPicture(path.toStdString());
            ADD_FAILURE() << c.Name << " loaded with missing data";
        } catch (const EVistrelError& error) {
            EXPECT_NE(std::string(error.what()).find(path.toStdString()), std::string::npos) << error.what();
        }
    }
    // The complete files load.
    for (const char* whole : {"progressive.jpg", "busy.png", "busy.bmp", "busy.j2k", "busy.tif"})
        EXPECT_NO_THROW(LoadPicture(dir.filePath(whole).toStdString())) << whole;
    EXPECT_NO_THROW(LoadPicture(PortraitPath));
}

// ---- Memory -----------------------------------------------------------------------------------------

// A JPEG of Width x Height made from a small one by rewriting its frame header: the header claims the
// size, the data hold a few blocks.
std::vector<Byte> JpegClaiming(uint16_t Width, uint16_t Height, bool Progressive)
{
    QTemporaryDir dir;
    TJpegLayout layout;
    layout.Progressive = Progressive;
    WriteJpegWithLibjpeg(dir.filePath("small.jpg"), Busy(16, 16), layout);
    std::vector<Byte> bytes = FileBytes(dir, "small.jpg");
    for (size_t i = 0; i + 9 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            bytes[i + 5] = Byte(Height >> 8);
            bytes[i + 6] = Byte(Height);
            bytes[i + 7] = Byte(Width >> 8);
            bytes[i + 8] = Byte(Width);
            break;
        }
    return bytes;
}

void PutBigEndian(std::vector<Byte>& Bytes, uint32_t Value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        Bytes.push_back(Byte(Value >> shift));
}

// A PNG chunk: length, type, data, checksum.
void PutChunk(std::vector<Byte>& Bytes, const char* Type, const std::vector<Byte>& Data)
{
    PutBigEndian(Bytes, uint32_t(Data.size()));
    std::vector<Byte> body(Type, Type + 4);
    body.insert(body.end(), Data.begin(), Data.end());
    Bytes.insert(Bytes.end(), body.begin(), body.end());
    PutBigEndian(Bytes, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// A PNG whose header claims Width x Height, with one row's worth of data.
std::vector<Byte> PngClaiming(uint32_t Width, uint32_t Height)
{
    std::vector<Byte> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Byte> header;
    PutBigEndian(header, Width);
    PutBigEndian(header, Height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(bytes, "IHDR", header);
    const std::vector<Byte> row(64, 0);
    std::vector<Byte> packed(compressBound(uLong(row.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, row.data(), uLong(row.size()));
    packed.resize(packedSize);
    PutChunk(bytes, "IDAT", packed);
    PutChunk(bytes, "IEND", {});
    return bytes;
}

TEST(HonestLoads, AHeaderClaimingMoreThanFitsIsRefusedAtOnceWithItsSize)
{
    struct Case {
        const char* Name;
        std::vector<Byte> Bytes;
        const char* Size;
        const char* Need;
    };
    // With 400 MB to spare: 46000 x 46000 needs 7.9 GB for its pixels; 30000 x 30000, 3.4 GB; a
    // progressive 9000 x 9000 fits with its 309 MB of pixels but not with its 463 MB of coefficients.
    const std::vector<Case> cases = {
        {"huge.jpg", JpegClaiming(46000, 46000, false), "46000 x 46000", "7.9 GB"},
        {"huge-progressive.jpg", JpegClaiming(46000, 46000, true), "46000 x 46000", "19.7 GB"},
        {"huge.png", PngClaiming(30000, 30000), "30000 x 30000", "3.4 GB"},
        {"coefficients.jpg", JpegClaiming(9000, 9000, true), "9000 x 9000", "772 MB"},
    };
    for (const Case& c : cases) {
        std::string message;
        const auto start = std::chrono::steady_clock::now();
        {
            TAddressSpaceLimit limit(int64_t(400) << 20);
            try {
                LoadPictureFromMemory(c.Bytes.data(), c.Bytes.size(), {}, c.Name);
            } catch (const EVistrelError& error) {
                message = error.what();
            }
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_NE(message.find(c.Name), std::string::npos) << message;
        EXPECT_NE(message.find(c.Size), std::string::npos) << message;
        EXPECT_NE(message.find("needs about " + std::string(c.Need)), std::string::npos) << message;
        EXPECT_LT(seconds, 0.5) << c.Name;
    }
    // The caller's own need counts: a picture that fits alone is refused when its document would not.
    const std::vector<Byte> png = PngClaiming(6000, 6000);
    TPictureLoadOptions options;
    options.ExtraBytesPerPixel = 15;
    std::string message;
    {
        TAddressSpaceLimit limit(int64_t(400) << 20);
        try {
            LoadPictureFromMemory(png.data(), png.size(), options, "document.png");
        } catch (const EVistrelError& error) {
            message = error.what();
        }
    }
    EXPECT_NE(message.find("6000 x 6000 needs about 652 MB"), std::string::npos) << message;
}

TEST(HonestLoads, MemorySizesReadWell)
{
    EXPECT_EQ(MemorySizeText(512 * 1024), "512 KB");
    EXPECT_EQ(MemorySizeText(int64_t(37) << 20), "37 MB");
    EXPECT_EQ(MemorySizeText(int64_t(8500) << 20), "8.3 GB");
    EXPECT_GT(AvailableMemoryBytes(), int64_t(64) << 20);
    EXPECT_TRUE(MemoryFits(int64_t(1) << 20));
    EXPECT_FALSE(MemoryFits(int64_t(1) << 62));
}

} // namespace
