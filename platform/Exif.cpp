// EXIF through exiv2, whose interface still hands out std::auto_ptr; its warnings stay in this file.
#include "platform/Exif.h"

#include "image/common.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <filesystem>

namespace
{

Exiv2::ExifData SourceExif(const std::string& Source)
{
    std::error_code error;
    if (Source.empty() || !std::filesystem::is_regular_file(Source, error))
        return {};
    try {
        auto image = Exiv2::ImageFactory::open(Source);
        image->readMetadata();
        return image->exifData();
    } catch (const Exiv2::AnyError&) {
        return {};
    }
}

} // namespace

void WriteSavedPictureExif(const std::string& Target, const std::string& Source, const std::string& Software,
                           int32_t Dpi)
{
    try {
        Exiv2::ExifData exif = SourceExif(Source);
        // The source's thumbnail shows the old picture, and its orientation was already applied.
        for (const char* stale : {"Exif.Thumbnail.JPEGInterchangeFormat",
                                  "Exif.Thumbnail.JPEGInterchangeFormatLength", "Exif.Image.Orientation"}) {
            auto entry = exif.findKey(Exiv2::ExifKey(stale));
            if (entry != exif.end())
                exif.erase(entry);
        }
        exif["Exif.Image.Software"] = Software;
        if (Dpi > 0) {
            exif["Exif.Image.XResolution"] = Exiv2::Rational(Dpi, 1);
            exif["Exif.Image.YResolution"] = Exiv2::Rational(Dpi, 1);
            exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
        }
        auto image = Exiv2::ImageFactory::open(Target);
        image->readMetadata();
        image->setExifData(exif);
        image->writeMetadata();
    } catch (const Exiv2::AnyError& error) {
        throw EVistrelError("Cannot write the picture's EXIF data: " + std::string(error.what()));
    }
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
