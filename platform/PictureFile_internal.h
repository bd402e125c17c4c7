// What the format readers of the picture-file layer share: the failure they raise, the size guard,
// buffer allocation and the plain CMYK conversion.
#pragma once

#include "image/common.h"
#include "platform/PictureFile.h"

namespace PictureFileDetail
{

// A reader's reason for refusing the data; LoadPictureFromMemory adds the file's name.
[[noreturn]] void Fail(const std::string& Reason);
[[noreturn]] void FailForMemory(const std::string& Reason);

// Refuses a width or height of 0 or less, a picture larger than the options allow, and one whose
// pixels (four bytes each, eight for CMYK that is converted later), the decoder's own DecoderBytes per
// pixel and the caller's extra do not fit in memory; before any buffer is allocated.
void CheckDimensions(int64_t Width, int64_t Height, const TPictureLoadOptions& Options,
                     int64_t DecoderBytes = 0);

// Sets Picture's size and allocates its pixels: the CMYK store when Cmyk is set, else an image of
// Format. Raises a failure when memory runs out.
void AllocatePixels(TPicture& Picture, int64_t Width, int64_t Height, bool Cmyk, QImage::Format Format,
                    const TPictureLoadOptions& Options);

// Inverted-ink CMYK (255 = no ink) to B, G, R, 255; Source and Target may be the same row.
void CmykRowToBgra(const Byte* Source, Byte* Target, int32_t Width);

// (A * B + 127) / 255 without a division.
inline Byte MulDiv255(uint32_t A, uint32_t B)
{
    const uint32_t t = A * B + 128;
    return Byte((t + (t >> 8)) >> 8);
}

TPicture ReadJpeg(const Byte* Data, size_t Size, const TPictureLoadOptions& Options);
TPicture ReadTiff(const Byte* Data, size_t Size, const TPictureLoadOptions& Options);
TPicture ReadPng(const Byte* Data, size_t Size, const TPictureLoadOptions& Options);
TPicture ReadJpeg2000(const Byte* Data, size_t Size, const TPictureLoadOptions& Options);
TPicture ReadRaw(const Byte* Data, size_t Size, const TPictureLoadOptions& Options);
TPicture ReadContainer(const Byte* Data, size_t Size, const TPictureLoadOptions& Options);
TPicture ReadPsd(const Byte* Data, size_t Size, const TPictureLoadOptions& Options);

} // namespace PictureFileDetail
