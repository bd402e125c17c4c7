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
