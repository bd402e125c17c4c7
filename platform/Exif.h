// EXIF metadata of saved pictures: carries the source file's block over and stamps ours on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The APP1 block of a saved JPEG, from "Exif\0\0" on: the EXIF data of Source (when it exists and has
// any) without its thumbnail and orientation, with the Software entry and the resolution in dots per
// inch set. Made in memory, so that the saver writes it with the rest of the file. When the source's
// data do not fit in one JPEG marker, only our own entries are kept. An unreadable Source only means
// no data to carry over; throws EVistrelError when the block cannot be made.
std::vector<uint8_t> SavedPictureExifBlock(const std::string& Source, const std::string& Software,
                                           int32_t Dpi);
// The same from the source file's bytes.
std::vector<uint8_t> SavedPictureExifBlock(const uint8_t* SourceData, size_t SourceSize,
                                           const std::string& Software, int32_t Dpi);

// The Software entry of a picture file's EXIF block; empty when there is none.
std::string ReadExifSoftware(const std::string& FileName);
