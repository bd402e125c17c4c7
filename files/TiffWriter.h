// Baseline TIFF writing through libtiff, with the document's ICC profile stored under tag 34675.
#pragma once

#include "image/types.h"

#include <QIODevice>
#include <QImage>

#include <string>
#include <vector>

// What the file's tags say besides the pixels.
struct TTiffWriteParams {
    uint16_t Compression = 1; // libtiff's COMPRESSION_* (1 none, 5 LZW, 7 JPEG, 8 Deflate, 32773 PackBits)
    uint16_t Photometric = 2; // 2 RGB, 1 grey (black is zero)
    int32_t JpegQuality = 90; // for JPEG compression
    double XResolution = 72;  // dots per inch
    double YResolution = 72;
    std::string DocumentName, ImageDescription, Software, Artist, DateTime, Copyright;
    int32_t PageNumber = 0;
    int32_t PageCount = 1;
};

// How the writing went: a failure sets Aborting and the reason.
struct TTiffWriteProgress {
    bool Aborting = false;
    std::string ErrorMessage;
};

// Writes Bitmap into Stream as baseline TIFF from Stream's position 0 (IsInsertion False) or as one
// more page of the TIFF that Stream already holds (True, Stream open for reading and writing).
// A non-empty ProfileStream is stored under tag 34675 (UNDEFINED, at an even offset); an empty one
// writes no such tag. Returns the number of pages in the stream afterwards, 0 after a failure,
// which is flagged in Progress.
int32_t WriteTiffStreamWithProfile(QIODevice& Stream, const std::vector<Byte>& ProfileStream,
                                   bool IsInsertion, const QImage& Bitmap, TTiffWriteParams& Params,
                                   TTiffWriteProgress& Progress);

// Writes a new TIFF file through TSafeFile: FileName is replaced only once the new file is complete,
// and a failure leaves it as it was. Throws EVistrelError.
void SaveTiffWithProfile(const std::string& FileName, const std::vector<Byte>& Profile, const QImage& Bitmap,
                         TTiffWriteParams& Params);
