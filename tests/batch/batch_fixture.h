// Small batch files made at test time: the real portrait enlarged, a faceless picture, a corrupt file
// and a TIFF, in a private folder.
#pragma once

#include "support/picture_fixtures.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace batchtest
{

inline const char* const Portrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// The portrait scaled by Factor (smooth), as RGB32.
inline QImage ScaledPortrait(double Factor)
{
    QImage image(Portrait);
    image = image.convertToFormat(QImage::Format_RGB32);
    return image.scaled(int(image.width() * Factor), int(image.height() * Factor), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

struct TBatchFolder {
    QTemporaryDir Dir;
    QString Path(const QString& Name) const { return QDir(Dir.path()).filePath(Name); }
    QString WritePortraitJpeg(const QString& Name, double Factor = 1.25)
    {
        const QString path = Path(Name);
        EXPECT_TRUE(ScaledPortrait(Factor).save(path, "JPEG", 92));
        return path;
    }
    QString WritePortraitTiff(const QString& Name, double Factor = 1.0)
    {
        const QString path = Path(Name);
        fixtures::WriteTiffWithLibtiff(path, ScaledPortrait(Factor), fixtures::TiffSpec(PHOTOMETRIC_RGB));
        return path;
    }
    QString WriteFaceless(const QString& Name)
    {
        const QString path = Path(Name);
        EXPECT_TRUE(fixtures::Gradient(400, 300).save(path, "JPEG", 92));
        return path;
    }
    QString WriteCorrupt(const QString& Name)
    {
        const QString path = Path(Name);
        std::vector<Byte> bytes = fixtures::ReadBytes(QString(Portrait));
        bytes.resize(600); // the header and nothing of the picture
        fixtures::WriteBytes(path, bytes);
        return path;
    }
};

} // namespace batchtest
