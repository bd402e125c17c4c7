// Picture files in and out: reads JPEG, TIFF, PNG, BMP, JPEG 2000, camera RAW, PSD and the program's
// own containers into 8-bit pixels with their resolution, colour model and embedded ICC profile, and
// writes JPEG files.
#pragma once

#include "image/types.h"

#include <QImage>

#include <memory>
#include <string>
#include <vector>

class TSafeFile;

enum class TPictureFormat { Unknown, Jpeg, Tiff, Png, Bmp, Jpeg2000, Raw, Container, Psd };

// One name under which pictures are offered: its extension (lower case, no dot), what the open
// dialogs call it and the reader that its files usually call for. The reader that actually runs is
// always the one the file's first bytes call for.
struct TPictureFormatEntry {
    std::string Extension;
    std::string Description;
    TPictureFormat Format = TPictureFormat::Unknown;
};

// The registry of every picture name the program reads, in the order the open dialogs list them;
// built once on first use. Among them the program's own: "zvj" and "tmb" (stored backgrounds and
// their thumbnails, JPEG), "zvt" and "zvi" (containers), "psd" and "pdd", and "ptx" (the texture).
const std::vector<TPictureFormatEntry>& RegisterPictureFormats();

// The colour model the file stores. Every model but a kept CMYK arrives as RGB(A) pixels.
enum class TPictureColorModel { RGB, Grey, Palette, YCbCr, CMYK, Lab, Other };

// One APP marker of a JPEG file: its code (0xE0 + n) and the bytes after its length field.
struct TJpegMarker {
    Byte Code = 0;
    std::vector<Byte> Data;
};

// The resolutions, in pixels per inch, that a picture is taken to have: every format the program
// writes can hold them, and every use of them stays within the integers.
constexpr double MinResolution = 1;
constexpr double MaxResolution = 65535;

// A resolution read from a file as it is used: PixelsPerInch when it lies within the range above, 0
// ("the file states none") for anything else, infinities and NaN included.
inline double SaneResolution(double PixelsPerInch)
{
    return PixelsPerInch >= MinResolution && PixelsPerInch <= MaxResolution ? PixelsPerInch : 0;
}

struct TPicture {
    TPictureFormat Format = TPictureFormat::Unknown;
    TPictureColorModel ColorModel = TPictureColorModel::RGB;
    int32_t Width = 0;
    int32_t Height = 0;
    double DpiX = 0; // 0 when the file states none, or one beyond SaneResolution's range
    double DpiY = 0;
    bool HasAlpha = false;
    std::vector<Byte> IccProfile;         // empty when the file carries none (or a malformed one)
    std::vector<TJpegMarker> JpegMarkers; // the APP markers of a JPEG file, in file order

    // Format_RGB32, Format_ARGB32, or Format_ARGB32_Premultiplied when the file stores its alpha
    // premultiplied; null while Cmyk holds the pixels.
    QImage Image;
    // Kept CMYK pixels: Width x Height x 4 bytes, rows contiguous, C M Y K per pixel with inverted
    // inks (255 = no ink, lcms2's TYPE_CMYK_8_REV), whatever convention the file used.
    std::unique_ptr<Byte[]> Cmyk;

    bool IsCmyk() const { return Cmyk != nullptr; }
    Byte* CmykRow(int32_t Y) { return Cmyk.get() + size_t(Y) * size_t(Width) * 4; }
    const Byte* CmykRow(int32_t Y) const { return Cmyk.get() + size_t(Y) * size_t(Width) * 4; }
};

struct TPictureLoadOptions {
    // Keep CMYK pixels as CMYK for a colour-managed conversion; otherwise they are converted naively.
    bool KeepCmyk = false;
    // Pictures with more pixels than this are refused before anything is allocated.
    int64_t MaxPixels = (int64_t(1) << 31) - 1;
    // Memory the caller will need per pixel beside the picture (the document it builds from it). A
    // picture whose pixels, decoder and this do not fit in the memory the process can get is refused
    // before it is decoded, with its size and the memory it needs in the message.
    int64_t ExtraBytesPerPixel = 0;
    // When above 0, a JPEG file is decoded at the smallest of the decoder's scales (1/8 .. 1) that
    // still gives both sides at least this many pixels, for thumbnails and previews; Width and Height
    // then tell the decoded size. Other formats are read whole.
    int32_t ReduceToFit = 0;
};

// The reader a file's first bytes call for; the name's extension only separates camera RAW files
// that are built like TIFF files from plain TIFF files.
TPictureFormat SniffPictureFormat(const Byte* Data, size_t Size, const std::string& FileName = {});

// Both throw EVistrelError with a message that names the file and the reason.
TPicture LoadPicture(const std::string& FileName, const TPictureLoadOptions& Options = {});
TPicture LoadPictureFromMemory(const Byte* Data, size_t Size, const TPictureLoadOptions& Options = {},
                               const std::string& Name = "picture");

// The plain conversion used when no CMYK profile is at hand: turns kept CMYK pixels into RGB32.
void ConvertCmykToRgb(TPicture& Picture);

// Lower-case extensions without the dot, for an open dialog's filter.
const std::vector<std::string>& RawFileExtensions();
// The same of every picture the program opens by name (Open, the batch's files), camera RAW last.
const std::vector<std::string>& OpenedFileExtensions();
// "*.jpg *.jpeg ..." of Extensions, for a file dialog's filter.
std::string ExtensionPatterns(const std::vector<std::string>& Extensions);

// ---- ICC profiles in JPEG APP2 markers ------------------------------------------------------------

enum class TIccChunkResult { None, Complete, Malformed };

// Joins the "ICC_PROFILE" chunks of the APP2 markers by their sequence numbers. A chunk numbered 0
// or beyond the count, a repeated or missing chunk, a disagreeing count or a marker too short to
// hold the chunk header makes the profile Malformed; Profile is then left empty.
TIccChunkResult JoinJpegIccChunks(const std::vector<TJpegMarker>& Markers, std::vector<Byte>& Profile);

// ---- Writing ----------------------------------------------------------------------------------

// From this quality on a JPEG keeps its colour at full resolution (4:4:4); below it, halved both ways.
inline constexpr int32_t FullChromaQuality = 90;

// Writes Image as a baseline JPEG (Quality 1..100) with ExifBlock as its APP1 marker when one is given
// (the bytes from "Exif\0\0" on, at most 65533), the ICC profile in APP2 markers when one is given
// and the resolution in the JFIF header when Dpi > 0. The file is written through TSafeFile: the
// target is replaced only once the new file is complete, and a failure leaves it as it was.
// Throws EVistrelError.
void SaveJpeg(const std::string& FileName, const QImage& Image, int32_t Quality,
              const std::vector<Byte>& IccProfile = {}, double Dpi = 0,
              const std::vector<Byte>& ExifBlock = {});
// As SaveJpeg, into File without committing it, for a caller that commits several files together.
void WriteJpeg(TSafeFile& File, const QImage& Image, int32_t Quality,
               const std::vector<Byte>& IccProfile = {}, double Dpi = 0,
               const std::vector<Byte>& ExifBlock = {});
