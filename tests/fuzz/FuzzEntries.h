// The entry functions of the fuzz targets, shared by the libFuzzer programs and by the test that
// replays their corpora under every compiler.
#pragma once

#include "files/EmbeddedProfile.h"
#include "image/common.h"
#include "platform/PictureFile.h"
#include "platform/PsdLayers.h"
#include "platform/TiffContainer.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace fuzz
{

// The input is a list of markers, each a one-byte code and a two-byte big-endian length before its
// bytes, as a JPEG stores them after the FF.
inline void IccChunks(const uint8_t* Data, size_t Size)
{
    std::vector<TJpegMarker> markers;
    size_t position = 0;
    while (position + 3 <= Size) {
        const Byte code = Data[position];
        const size_t length =
            std::min<size_t>((size_t(Data[position + 1]) << 8) | Data[position + 2], Size - position - 3);
        markers.push_back({code, std::vector<Byte>(Data + position + 3, Data + position + 3 + length)});
        position += 3 + length;
    }
    std::vector<Byte> profile;
    if (cmsHPROFILE opened = ReadJpegIccProfile(markers, &profile))
        cmsCloseProfile(opened);
}

inline void TiffTags(const uint8_t* Data, size_t Size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(Data), qsizetype(Size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    std::vector<Byte> profile;
    ReadTiffIccBytes(buffer, profile);
    TTiffTagScan scan;
    scan.Stream = &buffer;
    scan.LittleEndian = Size > 0 && Data[0] == 'I';
    int32_t ifdNumber = 0;
    if (ReadTiffIfd(1, 8, scan, ifdNumber))
        if (cmsHPROFILE opened = OpenTiffTagProfile(scan, nullptr))
            cmsCloseProfile(opened);
}

inline void PictureLoader(const uint8_t* Data, size_t Size)
{
    // The program's own limits: a header that claims more than fits is refused by the memory check.
    TPictureLoadOptions options;
    options.KeepCmyk = Size > 0 && (Data[Size - 1] & 1);
    try {
        TPicture picture = LoadPictureFromMemory(Data, Size, options, "fuzz");
        ConvertCmykToRgb(picture);
    } catch (const EVistrelError&) {
    }
}

// Both pages of a container, as the editors and the library browsers read them.
inline void TiffContainer(const uint8_t* Data, size_t Size)
{
    TZvTIFFGraphic graphic;
    graphic.FMaxPixels = int64_t(1) << 22;
    QImage bitmap;
    try {
        graphic.LoadFromStream(Data, Size, bitmap);
    } catch (const EVistrelError&) {
    }
    graphic.LoadThumbnail(Data, Size, bitmap);
}

// A whole document with every layer taken out, as the import dialogs read it.
inline void PsdLayers(const uint8_t* Data, size_t Size)
{
    TPSDGraphic graphic;
    graphic.FMaxPixels = int64_t(1) << 22;
    try {
        graphic.LoadFromStream(Data, Size);
    } catch (const EVistrelError&) {
        return;
    }
    QImage bitmap;
    for (int32_t i = 0; i < graphic.LayerCount(); ++i)
        graphic.GetLayerBitmap(i, bitmap);
}

} // namespace fuzz
