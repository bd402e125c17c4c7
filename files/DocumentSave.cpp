// Writing a document's working image as JPEG or TIFF with its profile; the savers go through a
// temporary file, so a failed save never damages an existing picture.
#include "files/DocumentSave.h"

#include "engine/core.h"
#include "files/TiffWriter.h"
#include "files/myCMS.h"
#include "image/Product.h"
#include "platform/Exif.h"
#include "platform/PictureFile.h"

#include <QImage>

#include <new>

namespace
{

const char* const Software = ProductTitle.data();
constexpr size_t MaxIccChunk = 65519;

} // namespace

namespace
{

// Every failure to write says which file was not made; the allocator's own words say neither.
[[noreturn]] void RethrowNamingFile(const std::exception& Error, const std::string& FileName)
{
    std::string text = dynamic_cast<const std::bad_alloc*>(&Error)
                           ? "There is not enough memory to save \"" + FileName + "\"."
                           : std::string(Error.what());
    if (text.find("Cannot create file") == std::string::npos)
        text += "\nCannot create file " + FileName;
    throw EVistrelError(text);
}

} // namespace

QImage DocumentPicture(TMyFilter& Document)
{
    QImage picture(Document.GetWidth(), Document.GetHeight(), QImage::Format_RGB888);
    // Qt answers a failed allocation with a null picture rather than an exception.
    if (picture.isNull())
        throw std::bad_alloc();
    Document.PaintLayer(picture, vmWorking, false);
    return picture;
}

void SavePicture(const QImage& Picture, int32_t Dpi, const std::vector<uint8_t>& Profile,
                 const std::string& FileName, int32_t Format, const std::string& SourceName)
{
    if (Format != 0 && Format != 1)
        throw EVistrelError("File Format not supported");
    try {
        if (Format == 0) {
            if ((Profile.size() + MaxIccChunk - 1) / MaxIccChunk > 255)
                throw EVistrelError(
                    "The colour profile is too large to embed in a JPEG file.\nCannot create file " +
                    FileName);
            SaveJpeg(FileName, Picture, 100, Profile, Dpi, SavedPictureExifBlock(SourceName, Software, Dpi));
        } else {
            TTiffWriteParams params;
            params.Software = Software;
            params.XResolution = params.YResolution = Dpi > 0 ? Dpi : 72;
            SaveTiffWithProfile(FileName, Profile, Picture, params);
        }
    } catch (const std::exception& error) {
        RethrowNamingFile(error, FileName);
    }
}

void SaveDocumentImage(TMyFilter& Document, const TmyCMS* CMS, const std::string& FileName, int32_t Format,
                       const std::string& SourceName)
{
    if (Format != 0 && Format != 1)
        throw EVistrelError("File Format not supported");
    QImage picture;
    try {
        ProgressStep();
        picture = DocumentPicture(Document);
        ProgressStep();
        ProgressStep();
    } catch (const std::exception& error) {
        RethrowNamingFile(error, FileName);
    }
    const bool embed = CMS && CMS->GetEmbedProfile() && !CMS->ProfileStream().empty();
    SavePicture(picture, Document.FResolution, embed ? CMS->ProfileStream() : std::vector<Byte>{}, FileName,
                Format, SourceName);
    ProgressStep();
}
