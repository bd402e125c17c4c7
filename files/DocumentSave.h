// Writing a document's working image to a JPEG or TIFF file, with the colour profile embedded when
// colour management asks for it; shared by the main window's save and the batch runner.
#pragma once

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

class TMyFilter;
class TmyCMS;

// Format 0 JPEG (quality 100, the document's resolution and an EXIF block naming SourceName), 1 TIFF.
// Writes exactly FileName, through a temporary file that replaces the target only once it is
// complete, so a failure leaves an existing file as it was. CMS may be null (nothing embedded).
// Throws EVistrelError naming the file ("Cannot create file <name>").
void SaveDocumentImage(TMyFilter& Document, const TmyCMS* CMS, const std::string& FileName, int32_t Format,
                       const std::string& SourceName);

// The two halves of it, so that the writing can run on another thread: the working image as a
// Format_RGB888 picture, and writing such a picture (it touches no shared state; reports no progress).
QImage DocumentPicture(TMyFilter& Document);
void SavePicture(const QImage& Picture, int32_t Dpi, const std::vector<uint8_t>& Profile,
                 const std::string& FileName, int32_t Format, const std::string& SourceName);
