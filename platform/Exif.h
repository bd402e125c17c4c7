// EXIF metadata of saved pictures: carries the source file's block over and stamps ours on it.
#pragma once

#include <cstdint>
#include <string>

// Copies the EXIF block of Source (when it exists and has one) into the picture file Target, then sets
// the Software entry and the resolution in dots per inch. Throws EVistrelError when Target cannot be
// rewritten; an unreadable Source only means no block to carry over.
void WriteSavedPictureExif(const std::string& Target, const std::string& Source, const std::string& Software,
                           int32_t Dpi);

// The Software entry of a picture file's EXIF block; empty when there is none.
std::string ReadExifSoftware(const std::string& FileName);
