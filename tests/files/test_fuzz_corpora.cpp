// Replays every seed and saved finding of the fuzz targets through their entry functions, so that
// the ordinary test run covers them under any compiler.
#include "fuzz/FuzzEntries.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace
{

using TEntry = void (*)(const uint8_t*, size_t);

int ReplayFolder(const char* Target, TEntry Entry)
{
    const QDir folder(QString(VISTREL_FUZZ_CORPUS) + "/" + Target);
    int count = 0;
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        Entry(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        ++count;
    }
    return count;
}

TEST(FuzzCorpora, EveryFileReplaysWithoutACrash)
{
    EXPECT_GT(ReplayFolder("icc_chunks", fuzz::IccChunks), 0);
    EXPECT_GT(ReplayFolder("tiff_tags", fuzz::TiffTags), 0);
    EXPECT_GT(ReplayFolder("picture_loader", fuzz::PictureLoader), 0);
    EXPECT_GT(ReplayFolder("tiff_container", fuzz::TiffContainer), 0);
    EXPECT_GT(ReplayFolder("psd_layers", fuzz::PsdLayers), 0);
}

} // namespace
