// Writing a document's working image as JPEG or TIFF with its profile; the savers go through a
// temporary file, so a failed save never damages an existing picture.
#include "files/DocumentSave.h"

#include "engine/core.h"
#include "files/TiffWriter.h"
#include "files/myCMS.h"
#include "platform/Exif.h"
#include "platform/PictureFile.h"

#include <QImage>

#include <new>

namespace
{

const char* const Software = "Talvor Vistrel 3.0";
constexpr size_t MaxIccChunk = 65519;

} // namespace

void SaveDocumentImage(TMyFilter& Document, const TmyCMS* CMS, const std::string& FileName, int32_t Format,
                       const std::string& SourceName)
{
    if (Format != 0 && Format != 1)
        throw EVistrelError("File Format not supported");
    try {
        ProgressStep();
        QImage picture(Document.GetWidth(), Document.GetHeight(), QImage::Format_RGB888);
        // Qt answers a failed allocation with a null picture rather than an exception.
        if (picture.isNull())
            throw std::bad_alloc();
        ProgressStep();
        Document.PaintLayer(picture, vmWorking, false);
        ProgressStep();
        const bool embed = CMS && CMS->GetEmbedProfile() && !CMS->ProfileStream().empty();
        const std::vector<Byte> noProfile;
        const std::vector<Byte>& profile = embed ? CMS->ProfileStream() : noProfile;
        const int32_t dpi = Document.FResolution;
        if (Format == 0) {
            if ((profile.size() + MaxIccChunk - 1) / MaxIccChunk > 255)
                throw EVistrelError(
                    "The colour profile is too large to embed in a JPEG file.\nCannot create file " +
                    FileName);
            SaveJpeg(FileName, picture, 100, profile, dpi, SavedPictureExifBlock(SourceName, Software, dpi));
        } else {
            TTiffWriteParams params;
            params.Software = Software;
            params.XResolution = params.YResolution = dpi > 0 ? dpi : 72;
            SaveTiffWithProfile(FileName, profile, picture, params);
        }
        ProgressStep();
    } catch (const std::exception& error) {
        // Every failure to write says which file was not made; the allocator's own words say neither.
        std::string text = dynamic_cast<const std::bad_alloc*>(&error)
                               ? "There is not enough memory to save \"" + FileName + "\"."
                               : std::string(error.what());
        if (text.find("Cannot create file") == std::string::npos)
            text += "\nCannot create file " + FileName;
        throw EVistrelError(text);
    }
}
