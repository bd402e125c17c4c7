// Profiles written into JPEG files are split into numbered APP2 chunks of at most 65,519 bytes.
#include "platform/PictureFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
