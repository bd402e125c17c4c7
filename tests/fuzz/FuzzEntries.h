// The entry functions of the fuzz targets, shared by the libFuzzer programs and by the test that
// replays their corpora under every compiler.
#pragma once

#include "files/EmbeddedProfile.h"
#include "files/myCMS.h"
#include "image/AdditionalUI.h"
#include "image/common.h"
#include "platform/Exif.h"
#include "platform/PictureFile.h"
#include "platform/PictureFile_internal.h"
#include "platform/PsdLayers.h"
#include "platform/TiffContainer.h"

#include <QBuffer>
#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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

// The EXIF data of a source picture as a JPEG save carries it over (and a background import reads it).
inline void Exif(const uint8_t* Data, size_t Size)
{
    try {
        SavedPictureExifBlock(Data, Size, "fuzz", 300);
    } catch (const EVistrelError&) {
    }
}

// A profile's tags as the colour settings and the transforms read them: its description, then the
// conversions a load and the display make with it (RGB and CMYK profiles as documents' own, any
// profile as the monitor's and the proof's).
inline void IccProfile(const uint8_t* Data, size_t Size)
{
    const TICCProfileInfo info = ReadProfileInfo(Data, Size);
    if (!info.Valid)
        return;
    const CMSHandles::Profile profile(cmsOpenProfileFromMem(Data, cmsUInt32Number(Size)));
    const CMSHandles::Profile srgb(cmsCreate_sRGBProfile());
    if (!profile || !srgb)
        return;
    const cmsUInt32Number intent = IccIntentOf(Size > 0 ? Data[Size - 1] % 4 : 0);
    const cmsUInt32Number flags = cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_BLACKPOINTCOMPENSATION;
    std::array<Byte, 64 * 4> in{}, out{};
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = Byte(i * 37);
    const auto run = [&](cmsHTRANSFORM Transform) {
        if (!Transform)
            return;
        cmsDoTransform(Transform, in.data(), out.data(), 64);
        cmsDeleteTransform(Transform);
    };
    if (info.ColorSpace == cmsSigRgbData)
        run(cmsCreateProofingTransform(profile.get(), TYPE_BGRA_8, srgb.get(), TYPE_BGRA_8, nullptr, intent,
                                       INTENT_ABSOLUTE_COLORIMETRIC, flags));
    if (info.ColorSpace == cmsSigCmykData)
        run(cmsCreateProofingTransform(profile.get(), TYPE_CMYK_8_REV, srgb.get(), TYPE_BGRA_8, nullptr,
                                       intent, INTENT_ABSOLUTE_COLORIMETRIC, flags));
    if (info.ColorSpace == cmsSigRgbData) {
        run(cmsCreateTransform(srgb.get(), TYPE_BGRA_8, profile.get(), TYPE_BGRA_8, intent, flags));
        run(cmsCreateProofingTransform(srgb.get(), TYPE_BGRA_8, srgb.get(), TYPE_BGRA_8, profile.get(),
                                       intent, INTENT_ABSOLUTE_COLORIMETRIC, flags | cmsFLAGS_SOFTPROOFING));
    }
}

// The batch window's thumbnails: JPEG files decoded at a reduced scale. The last byte chooses the
// side to fit, so that every scale of the decoder is reached.
inline void JpegThumbnail(const uint8_t* Data, size_t Size)
{
    TPictureLoadOptions options;
    options.ReduceToFit = 1 + (Size > 0 ? Data[Size - 1] % 160 : 0);
    options.MaxPixels = int64_t(1) << 24;
    try {
        TPicture picture = LoadPictureFromMemory(Data, Size, options, "fuzz");
        ConvertCmykToRgb(picture);
    } catch (const EVistrelError&) {
    }
}

// Camera RAW files built on TIFF, which the loader gives to LibRaw when their name says RAW.
inline void RawTiff(const uint8_t* Data, size_t Size)
{
    TPictureLoadOptions options;
    options.MaxPixels = int64_t(1) << 22;
    try {
        PictureFileDetail::ReadRaw(Data, Size, options);
    } catch (const EVistrelError&) {
    }
}

// A preset file: the first byte chooses the list (even: brushes, odd: colour and levels).
inline void Presets(const uint8_t* Data, size_t Size)
{
    if (Size == 0)
        return;
    const std::string text(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    try {
        if (Data[0] & 1) {
            TColorandLevelPresetList list;
            list.LoadFromText(text, "fuzz");
        } else {
            TBrushOptionPresetList list;
            list.LoadFromText(text, "fuzz");
        }
    } catch (const EVistrelError&) {
    }
}

} // namespace fuzz
