// The picture-file layer's front: recognises a file by its first bytes, maps it into memory and
// hands it to the reader of its format; BMP files are read by Qt. Also the registry of picture names.
#include "platform/PictureFile.h"
#include "platform/PictureFile_internal.h"
#include "platform/SystemMemory.h"

#include "image/HugePages.h"
#include "image/SafeFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PictureFileDetail
{

// Throws EVistrelError; a reader's reasons are rethrown by LoadSniffed with the picture's name in
// front, so Reason states only what is wrong.
void Fail(const std::string& Reason)
{
    throw EVistrelError(Reason);
}

// Throws EOutOfMemoryError rather than EVistrelError, so that LoadSniffed can rethrow a memory
// failure as its own kind.
void FailForMemory(const std::string& Reason)
{
    throw EOutOfMemoryError(Reason);
}

// Refuses a picture before anything is allocated: empty sides, more pixels than Options.MaxPixels,
// a row of 4-byte pixels beyond int32, or a total the process cannot get. DecoderBytes is the
// reader's own extra bytes per pixel.
void CheckDimensions(int64_t Width, int64_t Height, const TPictureLoadOptions& Options, int64_t DecoderBytes)
{
    if (Width <= 0 || Height <= 0)
        Fail("the picture has no pixels (width " + std::to_string(Width) + ", height " +
             std::to_string(Height) + ")");
    const std::string size = std::to_string(Width) + " x " + std::to_string(Height);
    // Checked one side at a time first so that the product cannot overflow.
    if (Width > Options.MaxPixels || Height > Options.MaxPixels || Width * Height > Options.MaxPixels ||
        Width * 4 > INT32_MAX)
        Fail("the picture's size " + size + " is too large to load");
    // Four bytes for the kept pixels, plus the decoder's and the caller's shares; negative shares
    // count as 0. Example: 1000 x 1000 with DecoderBytes 4 and no extra needs 1000 * 1000 * 8 =
    // 8,000,000 bytes.
    const int64_t perPixel =
        4 + std::max<int64_t>(0, DecoderBytes) + std::max<int64_t>(0, Options.ExtraBytesPerPixel);
    const int64_t need = Width * Height * perPixel;
    if (!MemoryFits(need))
        FailForMemory("the picture's size " + size + " needs about " + MemorySizeText(need) +
                      " of memory, and this process can get only " + MemorySizeText(AvailableMemoryBytes()));
}

// Sets Width and Height and makes the pixel store: the Cmyk array when Cmyk is true, which leaves
// Image null, otherwise a QImage of Format. Each failure throws, so on return the store exists.
void AllocatePixels(TPicture& Picture, int64_t Width, int64_t Height, bool Cmyk, QImage::Format Format,
                    const TPictureLoadOptions& Options)
{
    // Kept CMYK pixels are converted into a second buffer later.
    CheckDimensions(Width, Height, Options, Cmyk ? 4 : 0);
    // Set before the allocation; the casts are in range because CheckDimensions has already
    // bounded both sides.
    Picture.Width = int32_t(Width);
    Picture.Height = int32_t(Height);
    if (Cmyk) {
        // Allocated with nothrow, so a failure comes back as null and is reported with the
        // picture's size instead of as a bare std::bad_alloc.
        Picture.Cmyk.reset(new (std::nothrow) Byte[size_t(Width) * size_t(Height) * 4]);
        if (!Picture.Cmyk)
            FailForMemory("there is not enough memory for a picture of " + std::to_string(Width) + " x " +
                          std::to_string(Height) + " pixels");
        AdviseHugePages(Picture.Cmyk.get(), size_t(Width) * size_t(Height) * 4);
        return;
    }
    // A QImage that cannot get its memory is null rather than throwing, hence the check below.
    Picture.Image = QImage(int(Width), int(Height), Format);
    if (Picture.Image.isNull())
        FailForMemory("there is not enough memory for a picture of " + std::to_string(Width) + " x " +
                      std::to_string(Height) + " pixels");
    AdviseHugePages(Picture.Image.bits(), size_t(Picture.Image.sizeInBytes()));
}

// Writes one row of blue, green, red and opaque alpha from kept CMYK, whose inverted inks make 255
// mean no ink. Each colour channel joins its opposing ink with black through MulDiv255.
void CmykRowToBgra(const Byte* Source, Byte* Target, int32_t Width)
{
    for (int32_t x = 0; x < Width; ++x, Source += 4, Target += 4) {
        const uint32_t c = Source[0], m = Source[1], y = Source[2], k = Source[3];
        Target[0] = MulDiv255(y, k);
        Target[1] = MulDiv255(m, k);
        Target[2] = MulDiv255(c, k);
        Target[3] = 255;
    }
}

} // namespace PictureFileDetail

using namespace PictureFileDetail;

namespace
{

// Length is passed explicitly because several signatures hold zero bytes that strlen would stop
// at. The size test keeps a short buffer from being read past its end, so short data never match.
bool StartsWith(const Byte* Data, size_t Size, size_t Offset, const char* Magic, size_t Length)
{
    return Size >= Offset + Length && std::memcmp(Data + Offset, Magic, Length) == 0;
}

// The text after the last dot, lower-cased, only when that dot is in the last path part. Example:
// "/a/Shot.NEF" gives "nef", while "/a.b/file" and "file" give an empty string.
std::string LowerExtension(const std::string& FileName)
{
    const size_t dot = FileName.find_last_of('.');
    const size_t slash = FileName.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = FileName.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// RawFileExtensions holds lower-case names, so the extension is lower-cased before the lookup; a
// name without an extension never counts as RAW.
bool HasRawExtension(const std::string& FileName)
{
    const std::string ext = LowerExtension(FileName);
    const auto& list = RawFileExtensions();
    return !ext.empty() && std::find(list.begin(), list.end(), ext) != list.end();
}

// Matches the TIFF signatures in both byte orders, with "*" or "+" as the version byte.
bool IsTiffHeader(const Byte* Data, size_t Size)
{
    return StartsWith(Data, Size, 0, "II*\0", 4) || StartsWith(Data, Size, 0, "MM\0*", 4) ||
           StartsWith(Data, Size, 0, "II+\0", 4) || StartsWith(Data, Size, 0, "MM\0+", 4);
}

// Signatures that call for the RAW reader whatever the file's name; two of them sit at offsets 6
// and 4 rather than at the start.
bool IsRawOfItsOwnKind(const Byte* Data, size_t Size)
{
    return StartsWith(Data, Size, 0, "IIRO", 4) || StartsWith(Data, Size, 0, "IIRS", 4) ||
           StartsWith(Data, Size, 0, "MMOR", 4) || StartsWith(Data, Size, 0, "IIU\0", 4) ||
           StartsWith(Data, Size, 6, "HEAPCCDR", 8) || StartsWith(Data, Size, 0, "FUJIFILMCCD-RAW", 15) ||
           StartsWith(Data, Size, 0, "\0MRM", 4) || StartsWith(Data, Size, 0, "FOVb", 4) ||
           StartsWith(Data, Size, 4, "ftypcrx ", 8);
}

// Reads Bytes bytes, the lowest first. Example: {0x34, 0x12} with Bytes 2 gives 0x1234.
uint32_t LittleEndian(const Byte* Data, int Bytes)
{
    uint32_t value = 0;
    for (int i = Bytes - 1; i >= 0; --i)
        value = (value << 8) | Data[i];
    return value;
}

// Qt's reader stops quietly where uncompressed rows end and leaves the rest of the picture unset; the
// length those rows need is known from the header.
void CheckBmpLength(const Byte* Data, size_t Size)
{
    // Too short for the fields read below; Qt's reader is left to report such a file.
    if (Size < 30)
        return;
    const uint64_t offset = LittleEndian(Data + 10, 4);
    const uint32_t headerSize = LittleEndian(Data + 14, 4);
    uint64_t width = 0, height = 0, bits = 0, compression = 0;
    // A 12-byte header stores width, height and bit depth in 2-byte fields. A header of 40 bytes
    // or more stores 4-byte signed sizes, whose sign is dropped because a negative height only
    // gives the row order.
    if (headerSize == 12) {
        width = LittleEndian(Data + 18, 2);
        height = LittleEndian(Data + 20, 2);
        bits = LittleEndian(Data + 24, 2);
    } else if (headerSize >= 40 && Size >= 34) {
        width = uint64_t(std::abs(int64_t(int32_t(LittleEndian(Data + 18, 4)))));
        height = uint64_t(std::abs(int64_t(int32_t(LittleEndian(Data + 22, 4)))));
        bits = LittleEndian(Data + 28, 2);
        compression = LittleEndian(Data + 30, 4);
    } else {
        return;
    }
    // Uncompressed and bit-field rows only; the run-length kinds have no fixed length.
    if (compression != 0 && compression != 3 && compression != 6)
        return;
    // Rows are padded to whole 4-byte words. Example: 24 bits and 10 pixels give (240 + 31) / 32 *
    // 4 = 32 bytes per row.
    const uint64_t rowBytes = (bits * width + 31) / 32 * 4;
    if (offset + rowBytes * height > Size)
        Fail("the BMP data end before the picture is complete");
}

// Reads a BMP file through Qt's reader straight from Data, with no copy, into Format_ARGB32 pixels
// when the file has alpha and Format_RGB32 otherwise.
TPicture ReadBmp(const Byte* Data, size_t Size, const TPictureLoadOptions& Options)
{
    // A header that claims more rows than the file holds is told as such, before any size check.
    CheckBmpLength(Data, Size);
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(Data), qsizetype(Size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    // Qt's own allocation limit would refuse large valid pictures as unreadable; the program's
    // memory check below is the one that holds.
    reader.setAllocationLimit(int(std::clamp<int64_t>(AvailableMemoryBytes() >> 20, 1, INT32_MAX)));
    // Only the header is read here, so the size is checked before any pixels are decoded.
    const QSize size = reader.size();
    if (!size.isValid())
        Fail(reader.error() == QImageReader::UnknownError
                 ? std::string("the BMP header is damaged")
                 : "the BMP header cannot be read (" + reader.errorString().toStdString() + ")");
    // Qt reads into an image of its own before the conversion into ours.
    CheckDimensions(size.width(), size.height(), Options, 4);
    TPicture picture;
    picture.Format = TPictureFormat::Bmp;
    QImage image;
    if (!reader.read(&image))
        Fail(reader.error() == QImageReader::UnknownError
                 ? std::string("the BMP data are damaged")
                 : "the BMP data cannot be read (" + reader.errorString().toStdString() + ")");
    picture.HasAlpha = image.hasAlphaChannel();
    picture.ColorModel = image.isGrayscale() ? TPictureColorModel::Grey : TPictureColorModel::RGB;
    // The converted copy becomes the picture; the decoded image is still needed after this for its
    // resolution.
    picture.Image = image.convertToFormat(picture.HasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (picture.Image.isNull())
        FailForMemory("there is not enough memory for the picture");
    picture.Width = picture.Image.width();
    picture.Height = picture.Image.height();
    // Qt gives dots per metre, and 0.0254 turns them into dots per inch; 2835 becomes about 72.
    // LoadSniffed clears values outside the sane range.
    picture.DpiX = image.dotsPerMeterX() * 0.0254;
    picture.DpiY = image.dotsPerMeterY() * 0.0254;
    return picture;
}

// Lists every format; Unknown reaches the failure below.
TPicture ReadByFormat(TPictureFormat Format, const Byte* Data, size_t Size,
                      const TPictureLoadOptions& Options)
{
    switch (Format) {
    case TPictureFormat::Jpeg:
        return ReadJpeg(Data, Size, Options);
    case TPictureFormat::Tiff:
        return ReadTiff(Data, Size, Options);
    case TPictureFormat::Png:
        return ReadPng(Data, Size, Options);
    case TPictureFormat::Bmp:
        return ReadBmp(Data, Size, Options);
    case TPictureFormat::Jpeg2000:
        return ReadJpeg2000(Data, Size, Options);
    case TPictureFormat::Raw:
        return ReadRaw(Data, Size, Options);
    case TPictureFormat::Container:
        return ReadContainer(Data, Size, Options);
    case TPictureFormat::Psd:
        return ReadPsd(Data, Size, Options);
    case TPictureFormat::Unknown:
        break;
    }
    Fail("the file is not a picture of a known type");
}

// Runs the reader that the data's first bytes call for and sets unusable resolutions to 0. Every
// failure is rethrown as EVistrelError or EOutOfMemoryError with Name in front, and std::bad_alloc
// becomes the latter.
TPicture LoadSniffed(const Byte* Data, size_t Size, const TPictureLoadOptions& Options,
                     const std::string& Name, const std::string& FileName)
{
    try {
        // Checked first so that an empty file gets its own message instead of "not a picture of a
        // known type".
        if (Size == 0)
            Fail("the file is empty");
        TPicture picture = ReadByFormat(SniffPictureFormat(Data, Size, FileName), Data, Size, Options);
        picture.DpiX = SaneResolution(picture.DpiX);
        picture.DpiY = SaneResolution(picture.DpiY);
        return picture;
    } catch (const EOutOfMemoryError& error) {
        throw EOutOfMemoryError("Cannot read \"" + Name + "\": " + error.what());
    } catch (const EVistrelError& error) {
        throw EVistrelError("Cannot read \"" + Name + "\": " + error.what());
    } catch (const std::bad_alloc&) {
        throw EOutOfMemoryError("Cannot read \"" + Name + "\": there is not enough memory");
    }
}

} // namespace

// The order of the tests decides between signatures. TIFF-built RAW files are told apart from
// plain TIFF only after the formats with their own signatures, and BMP's two bytes are tried last.
// Data too short for every signature gives Unknown.
TPictureFormat SniffPictureFormat(const Byte* Data, size_t Size, const std::string& FileName)
{
    if (StartsWith(Data, Size, 0, "\xFF\xD8\xFF", 3))
        return TPictureFormat::Jpeg;
    if (StartsWith(Data, Size, 0, "\x89PNG\r\n\x1A\n", 8))
        return TPictureFormat::Png;
    if (StartsWith(Data, Size, 0, "\0\0\0\x0CjP  \r\n\x87\n", 12) ||
        StartsWith(Data, Size, 0, "\xFF\x4F\xFF\x51", 4))
        return TPictureFormat::Jpeg2000;
    if (IsRawOfItsOwnKind(Data, Size))
        return TPictureFormat::Raw;
    if (StartsWith(Data, Size, 0, "ZvII", 4) || StartsWith(Data, Size, 0, "ZvMM", 4))
        return TPictureFormat::Container;
    if (StartsWith(Data, Size, 0, "8BPS\0\x01", 6))
        return TPictureFormat::Psd;
    if (IsTiffHeader(Data, Size)) {
        // Most camera RAW files are TIFF structures; only the signature of some and the name of
        // the others tell them apart.
        if (StartsWith(Data, Size, 8, "CR", 2) || HasRawExtension(FileName))
            return TPictureFormat::Raw;
        return TPictureFormat::Tiff;
    }
    if (StartsWith(Data, Size, 0, "BM", 2))
        return TPictureFormat::Bmp;
    return TPictureFormat::Unknown;
}

TPicture LoadPictureFromMemory(const Byte* Data, size_t Size, const TPictureLoadOptions& Options,
                               const std::string& Name)
{
    // Without a file name, a TIFF-built RAW file without its own signature reads as TIFF.
    return LoadSniffed(Data, Size, Options, Name, {});
}

// Refuses directories, then maps the file, or reads it whole when it cannot be mapped, and passes
// the bytes to LoadSniffed with FileName as the name in its messages.
TPicture LoadPicture(const std::string& FileName, const TPictureLoadOptions& Options)
{
    // Opened by its bytes: a name is the file system's bytes, whatever text they make.
    const int descriptor = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        // Saved at once, before any later call can change errno.
        const int error = errno;
        throw EVistrelError("Cannot read \"" + FileName + "\": " +
                            (IsDamagedFileName(FileName) ? DamagedFileNameReason : std::strerror(error)));
    }
    struct stat info {
    };
    // Opening a directory read-only can succeed on POSIX, so it is refused here with the system's
    // text for EISDIR. A failed fstat lets the read go on.
    if (fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        throw EVistrelError("Cannot read \"" + FileName + "\": " + std::strerror(EISDIR));
    }
    QFile file;
    // With AutoCloseHandle the QFile owns the descriptor once open succeeds; only a failed open
    // leaves it to be closed here.
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        throw EVistrelError("Cannot read \"" + FileName + "\": " + file.errorString().toStdString());
    }
    const qint64 size = file.size();
    // Mapping spares a copy of the file; a file that cannot be mapped is read instead.
    if (size > 0) {
        // The mapping lives as long as file, which outlives the LoadSniffed call in this return.
        if (const uchar* mapped = file.map(0, size))
            return LoadSniffed(mapped, size_t(size), Options, FileName, FileName);
    }
    // Reached for an empty file, which LoadSniffed then reports as empty, or for one that cannot
    // be mapped.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EVistrelError("Cannot read \"" + FileName + "\": " + file.errorString().toStdString());
    return LoadSniffed(reinterpret_cast<const Byte*>(bytes.constData()), size_t(bytes.size()), Options,
                       FileName, FileName);
}

// Does nothing unless the picture holds kept CMYK. On success Image holds RGB32 pixels and Cmyk is
// released, so IsCmyk turns false.
void ConvertCmykToRgb(TPicture& Picture)
{
    if (!Picture.IsCmyk())
        return;
    QImage image(Picture.Width, Picture.Height, QImage::Format_RGB32);
    if (image.isNull())
        throw EVistrelError("Cannot convert the CMYK picture: there is not enough memory");
    for (int32_t y = 0; y < Picture.Height; ++y)
        CmykRowToBgra(Picture.CmykRow(y), image.scanLine(y), Picture.Width);
    // Image is set before Cmyk is released, so the picture holds its pixels at every step.
    Picture.Image = std::move(image);
    Picture.Cmyk.reset();
    Picture.HasAlpha = false;
}

// Built once by the initialiser of a function-local static, which C++ runs a single time even
// across threads. The camera RAW names are appended after the fixed entries.
const std::vector<TPictureFormatEntry>& RegisterPictureFormats()
{
    static const std::vector<TPictureFormatEntry> registry = [] {
        const std::string jpeg = "JPEG images", tiff = "Tagged image file format images",
                          macTiff = "Macintosh TIFF images";
        std::vector<TPictureFormatEntry> entries = {
            {"jpg", jpeg, TPictureFormat::Jpeg},
            {"jpe", jpeg, TPictureFormat::Jpeg},
            {"jpeg", jpeg, TPictureFormat::Jpeg},
            {"zvj", jpeg, TPictureFormat::Jpeg},
            {"tmb", jpeg, TPictureFormat::Jpeg},
            {"tif", tiff, TPictureFormat::Tiff},
            {"tiff", tiff, TPictureFormat::Tiff},
            {"fax", "Facsimile images", TPictureFormat::Tiff},
            {"zvt", tiff, TPictureFormat::Container},
            {"zvi", macTiff, TPictureFormat::Container},
            {"ptx", "texture", TPictureFormat::Tiff},
            {"psd", "Photoshop images", TPictureFormat::Psd},
            {"pdd", "Photoshop images", TPictureFormat::Psd},
            {"png", "Portable network graphic images", TPictureFormat::Png},
            {"bmp", "Windows bitmaps", TPictureFormat::Bmp},
            {"dib", "Windows bitmaps", TPictureFormat::Bmp},
            {"jp2", "JPEG 2000 images", TPictureFormat::Jpeg2000},
            {"j2k", "JPEG 2000 images", TPictureFormat::Jpeg2000},
        };
        for (const std::string& extension : RawFileExtensions())
            entries.push_back({extension, "Camera RAW images", TPictureFormat::Raw});
        return entries;
    }();
    return registry;
}

const std::vector<std::string>& OpenedFileExtensions()
{
    static const std::vector<std::string> extensions = [] {
        std::vector<std::string> list = {"jpg", "jpeg", "bmp", "tif", "tiff", "psd", "png", "jp2"};
        // Both calls return the same static vector, so the two iterators belong to one range.
        list.insert(list.end(), RawFileExtensions().begin(), RawFileExtensions().end());
        return list;
    }();
    return extensions;
}

// Example: {"jpg", "png"} gives "*.jpg *.png"; an empty list gives an empty string.
std::string ExtensionPatterns(const std::vector<std::string>& Extensions)
{
    std::string patterns;
    for (const std::string& extension : Extensions)
        patterns += (patterns.empty() ? "*." : " *.") + extension;
    return patterns;
}

// The names must stay lower case because HasRawExtension compares them with a lower-cased
// extension.
const std::vector<std::string>& RawFileExtensions()
{
    static const std::vector<std::string> extensions = {
        "3fr", "ari", "arw", "bay", "cap", "cr2", "cr3", "crw", "dcr", "dcs", "dng", "drf", "eip",
        "erf", "fff", "iiq", "k25", "kdc", "mdc", "mef", "mos", "mrw", "nef", "nrw", "orf", "pef",
        "pxn", "r3d", "raf", "raw", "rw2", "rwl", "rwz", "sr2", "srf", "srw", "x3f"};
    return extensions;
}
