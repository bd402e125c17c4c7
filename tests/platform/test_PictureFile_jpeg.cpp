// Profiles written into JPEG files are split into numbered APP2 chunks of at most 65,519 bytes.
#include "platform/PictureFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include <jpeglib.h>

namespace
{

struct TChunk {
    int Length;
    int Number;
    int Count;
};

std::vector<TChunk> IccChunks(const QString& FileName)
{
    QFile file(FileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<TChunk> chunks;
    for (int i = 2; i + 4 < bytes.size();) {
        const Byte marker = Byte(bytes[i + 1]);
        const int length = (Byte(bytes[i + 2]) << 8) | Byte(bytes[i + 3]);
        if (marker == 0xE2 && bytes.mid(i + 4, 12) == QByteArray("ICC_PROFILE\0", 12))
            chunks.push_back({length, Byte(bytes[i + 16]), Byte(bytes[i + 17])});
        if (marker == 0xDA)
            break;
        i += 2 + length;
    }
    return chunks;
}

} // namespace

TEST(JpegIccChunks, SizesAndNumbering)
{
    QTemporaryDir folder;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    struct Case {
        size_t ProfileSize;
        std::vector<int> Lengths; // each segment's length field: 2 + 14 + chunk bytes
    };
    const Case cases[] = {{3144, {3160}}, {65519, {65535}}, {65520, {65535, 17}}, {0, {}}};
    for (const Case& c : cases) {
        std::vector<Byte> profile(c.ProfileSize);
        for (size_t i = 0; i < profile.size(); ++i)
            profile[i] = Byte(i * 7 + 3);
        const QString name = folder.filePath(QString("p%1.jpg").arg(c.ProfileSize));
        SaveJpeg(name.toStdString(), image, 100, profile, 72);
        const std::vector<TChunk> chunks = IccChunks(name);
        ASSERT_EQ(chunks.size(), c.Lengths.size()) << c.ProfileSize;
        for (size_t k = 0; k < chunks.size(); ++k) {
            EXPECT_EQ(chunks[k].Length, c.Lengths[k]);
            EXPECT_EQ(chunks[k].Number, int(k) + 1);
            EXPECT_EQ(chunks[k].Count, int(chunks.size()));
        }
        EXPECT_EQ(LoadPicture(name.toStdString()).IccProfile, profile) << c.ProfileSize;
    }
}

TEST(JpegReducedDecode, TakesTheSmallestScaleThatStillFits)
{
    const char* const portrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"; // 512 x 600
    struct TCase {
        int32_t Fit, Width, Height;
    };
    for (const TCase& c :
         {TCase{0, 512, 600}, {128, 128, 150}, {64, 64, 75}, {65, 128, 150}, {600, 512, 600}}) {
        TPictureLoadOptions options;
        options.ReduceToFit = c.Fit;
        const TPicture picture = LoadPicture(portrait, options);
        EXPECT_EQ(picture.Width, c.Width) << c.Fit;
        EXPECT_EQ(picture.Height, c.Height) << c.Fit;
        EXPECT_EQ(picture.Image.size(), QSize(c.Width, c.Height)) << c.Fit;
    }
}

// From quality 90 on every component keeps every pixel (4:4:4); below it the colour is halved both
// ways. A saturated picture shows what the halving costs.
TEST(JpegChroma, HighQualitiesKeepFullColourResolution)
{
    QTemporaryDir folder;
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, (x + y) % 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    struct TCase {
        int32_t Quality;
        Byte Sampling; // of the first component: horizontal << 4 | vertical
    };
    for (const TCase c : {TCase{100, 0x11}, TCase{90, 0x11}, TCase{89, 0x22}, TCase{75, 0x22}}) {
        const QString path = folder.filePath(QString("q%1.jpg").arg(c.Quality));
        SaveJpeg(path.toStdString(), image, c.Quality);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
        ASSERT_GT(frame, 0) << c.Quality;
        // Marker, length, precision, height, width, component count, then id and sampling of each.
        ASSERT_EQ(Byte(bytes[frame + 9]), 3) << c.Quality;
        for (int component = 0; component < 3; ++component)
            EXPECT_EQ(Byte(bytes[frame + 11 + component * 3]), component == 0 ? c.Sampling : 0x11)
                << c.Quality << " component " << component;
    }
}

namespace
{

// The restart interval in a file's DRI marker, 0 when it has none before the scan.
unsigned RestartInterval(const QByteArray& Bytes)
{
    for (int i = 2; i + 4 < Bytes.size();) {
        const Byte marker = Byte(Bytes[i + 1]);
        if (marker == 0xDD)
            return (Byte(Bytes[i + 4]) << 8) | Byte(Bytes[i + 5]);
        if (marker == 0xDA)
            break;
        i += 2 + ((Byte(Bytes[i + 2]) << 8) | Byte(Bytes[i + 3]));
    }
    return 0;
}

// Image written by one plain libjpeg coder with the writer's settings and the given restart interval.
QByteArray PlainJpeg(const QImage& Image, int Quality, unsigned Restart, const std::vector<Byte>& Icc,
                     double Dpi, const std::vector<Byte>& Exif)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = JDIMENSION(Image.width());
    info.image_height = JDIMENSION(Image.height());
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, Quality, TRUE);
    if (Quality >= FullChromaQuality)
        for (int c = 0; c < 3; ++c)
            info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    info.restart_interval = Restart;
    info.density_unit = 1;
    info.X_density = info.Y_density = UINT16(Dpi);
    jpeg_start_compress(&info, TRUE);
    jpeg_write_marker(&info, JPEG_APP0 + 1, Exif.data(), unsigned(Exif.size()));
    jpeg_write_icc_profile(&info, Icc.data(), unsigned(Icc.size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(Image.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(memory), qsizetype(size));
    std::free(memory);
    return bytes;
}

} // namespace

// A tall picture is coded in bands on all cores, each band a restart interval: the file is the one a
// single coder writes with that interval, markers, profile and all; a picture of one band has no
// restarts. Gradients and noise give every block its own DC difference to carry across a band's edge.
TEST(JpegBands, TheBandsJoinIntoTheFileOfOneCoder)
{
    QTemporaryDir folder;
    std::mt19937 rng(11);
    const std::vector<Byte> icc(70000, 0x5A), exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
    struct TCase {
        int Width, Height, Quality;
        bool Banded;
    };
    for (const TCase c : {TCase{517, 389, 92, true},
                          {517, 389, 75, true},
                          {1200, 1030, 90, true},
                          {64, 128, 95, false},
                          {301, 129, 40, true}}) {
        SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " at " +
                     std::to_string(c.Quality));
        QImage image(c.Width, c.Height, QImage::Format_RGB32);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x)
                image.setPixel(x, y,
                               qRgb((x * 3 + y) % 256, int(rng() % 64) + (y * 191 / c.Height),
                                    (x * y / 7 + int(rng() % 16)) % 256));
        const QString path = folder.filePath(QString("b%1.jpg").arg(c.Quality));
        SaveJpeg(path.toStdString(), image, c.Quality, icc, 300, exif);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const unsigned restart = RestartInterval(bytes);
        EXPECT_EQ(restart > 0, c.Banded);
        ASSERT_TRUE(bytes == PlainJpeg(image, c.Quality, restart, icc, 300, exif));
    }
}
