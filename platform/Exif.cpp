// EXIF through exiv2, whose interface still hands out std::auto_ptr; its warnings stay in this file.
#include "platform/Exif.h"

#include "image/common.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <filesystem>

namespace
{

const uint8_t ExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
// A JPEG marker's length field counts itself.
constexpr size_t MaxMarkerData = 65533;

// Any source that cannot be read only has no data to carry over.
template <class... Where> Exiv2::ExifData ExifOf(const Where&... Source)
{
    try {
        auto image = Exiv2::ImageFactory::open(Source...);
        image->readMetadata();
        return image->exifData();
    } catch (const std::exception&) {
        return {};
    }
}

Exiv2::ExifData SourceExif(const std::string& Source)
{
    std::error_code error;
    if (Source.empty() || !std::filesystem::is_regular_file(Source, error))
        return {};
    return ExifOf(Source);
}

Exiv2::ExifData Stamped(Exiv2::ExifData Exif, const std::string& Software, int32_t Dpi)
{
    Exif["Exif.Image.Software"] = Software;
    if (Dpi > 0) {
        Exif["Exif.Image.XResolution"] = Exiv2::Rational(Dpi, 1);
        Exif["Exif.Image.YResolution"] = Exiv2::Rational(Dpi, 1);
        Exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
    }
    return Exif;
}

std::vector<uint8_t> EncodeBlock(const Exiv2::ExifData& Exif)
{
    Exiv2::Blob tiff;
    Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, Exif);
    std::vector<uint8_t> block(sizeof(ExifHeader) + tiff.size());
    std::copy(std::begin(ExifHeader), std::end(ExifHeader), block.begin());
    std::copy(tiff.begin(), tiff.end(), block.begin() + sizeof(ExifHeader));
    return block;
}

std::vector<uint8_t> SavedBlock(Exiv2::ExifData exif, const std::string& Software, int32_t Dpi)
{
    try {
        // The source's thumbnail shows the old picture. Loading keeps the pixels in the order they are
        // stored, without turning them by the orientation tag, so the tag goes too: a saved picture
        // then looks in every viewer as it looked in the program.
        for (const char* stale : {"Exif.Thumbnail.JPEGInterchangeFormat",
                                  "Exif.Thumbnail.JPEGInterchangeFormatLength", "Exif.Image.Orientation"}) {
            auto entry = exif.findKey(Exiv2::ExifKey(stale));
            if (entry != exif.end())
                exif.erase(entry);
        }
        std::vector<uint8_t> block = EncodeBlock(Stamped(std::move(exif), Software, Dpi));
        if (block.size() > MaxMarkerData)
            block = EncodeBlock(Stamped({}, Software, Dpi));
        return block;
    } catch (const Exiv2::AnyError& error) {
        throw EVistrelError("Cannot make the picture's EXIF data: " + std::string(error.what()));
    }
}

} // namespace

std::vector<uint8_t> SavedPictureExifBlock(const std::string& Source, const std::string& Software,
                                           int32_t Dpi)
{
    return SavedBlock(SourceExif(Source), Software, Dpi);
}

std::vector<uint8_t> SavedPictureExifBlock(const uint8_t* SourceData, size_t SourceSize,
                                           const std::string& Software, int32_t Dpi)
{
    if (SourceSize == 0)
        return SavedBlock({}, Software, Dpi);
    return SavedBlock(ExifOf(SourceData, long(SourceSize)), Software, Dpi);
}

std::string ReadExifSoftware(const std::string& FileName)
{
    try {
        auto image = Exiv2::ImageFactory::open(FileName);
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        auto entry = exif.findKey(Exiv2::ExifKey("Exif.Image.Software"));
        return entry == exif.end() ? std::string() : entry->toString();
    } catch (const Exiv2::AnyError&) {
        return {};
    }
}

#pragma GCC diagnostic pop
