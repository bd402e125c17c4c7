// TIFF writing over a Qt device through libtiff's client interface. libtiff places every value
// that does not fit in its entry at an even offset, the profile under tag 34675 included.
#include "files/TiffWriter.h"

#include "image/common.h"
#include "platform/TiffMessages.h"

#include "image/SafeFile.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include <tiffio.h>

namespace
{

// Per-write state passed to libtiff as the client handle. Every callback casts the handle back to
// this type, and FirstError keeps only the earliest device failure so later ones cannot replace
// it.
struct TDeviceHandle {
    QIODevice* Device = nullptr;
    std::string FirstError;
};

QIODevice& DeviceOf(thandle_t Handle)
{
    return *static_cast<TDeviceHandle*>(Handle)->Device;
}

tmsize_t DeviceRead(thandle_t Handle, void* Buffer, tmsize_t Size)
{
    // A Qt read error gives -1, which is passed on to libtiff as its failure value.
    return tmsize_t(DeviceOf(Handle).read(static_cast<char*>(Buffer), qint64(Size)));
}

// The device's own reason is kept before libtiff's, which names only a strip or a scanline.
void NoteDeviceFailure(thandle_t Handle)
{
    auto* handle = static_cast<TDeviceHandle*>(Handle);
    if (handle->FirstError.empty())
        handle->FirstError = handle->Device->errorString().isEmpty()
                                 ? std::string("the output cannot be written")
                                 : handle->Device->errorString().toStdString();
}

tmsize_t DeviceWrite(thandle_t Handle, void* Buffer, tmsize_t Size)
{
    // A short write is recorded, but the real count is still returned so that libtiff sees the
    // shortfall and fails its own call.
    const qint64 written = DeviceOf(Handle).write(static_cast<const char*>(Buffer), qint64(Size));
    if (written != qint64(Size))
        NoteDeviceFailure(Handle);
    return tmsize_t(written);
}

// A seek past the end fills the gap with zero bytes, so that padding never holds stray data.
toff_t DeviceSeek(thandle_t Handle, toff_t Offset, int Whence)
{
    QIODevice& device = DeviceOf(Handle);
    const qint64 base = Whence == SEEK_CUR ? device.pos() : Whence == SEEK_END ? device.size() : 0;
    const qint64 target = base + qint64(Offset);
    const qint64 size = device.size();
    // Example: a writable device of 100 bytes asked for offset 110 gets 10 zero bytes appended,
    // ends positioned at 110 and returns 110. A read-only device goes to the plain seek below.
    if (target > size && device.isWritable()) {
        if (!device.seek(size) || device.write(QByteArray(target - size, '\0')) != target - size) {
            NoteDeviceFailure(Handle);
            return toff_t(-1);
        }
        return toff_t(target);
    }
    // Inside the device, or when it cannot be written, an ordinary seek is tried, and -1 reports
    // failure to libtiff.
    return device.seek(target) ? toff_t(target) : toff_t(-1);
}

// Nothing is closed here: Stream belongs to the caller, which still checks and commits it after
// TIFFClose.
int DeviceClose(thandle_t)
{
    return 0;
}
toff_t DeviceSize(thandle_t Handle)
{
    return toff_t(DeviceOf(Handle).size());
}
// Returning 0 refuses memory mapping, so libtiff does all its input through the read and seek
// callbacks.
int NoMap(thandle_t, void**, toff_t*)
{
    return 0;
}
void NoUnmap(thandle_t, void*, toff_t) {}

TIFF* OpenForWriting(TDeviceHandle& Handle, bool IsInsertion)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, CaptureTiffError<TDeviceHandle>, &Handle);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreTiffWarning, &Handle);
    // Mode "a" adds a new directory after those already in the stream, and "w" writes a new
    // header.
    TIFF* tiff = TIFFClientOpenExt("picture", IsInsertion ? "a" : "w", &Handle, DeviceRead, DeviceWrite,
                                   DeviceSeek, DeviceClose, DeviceSize, NoMap, NoUnmap, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

void SetText(TIFF* Tiff, ttag_t Tag, const std::string& Text)
{
    if (!Text.empty())
        TIFFSetField(Tiff, Tag, Text.c_str());
}

void SetFields(TIFF* Tiff, const QImage& Bitmap, const TTiffWriteParams& Params,
               const std::vector<Byte>& Profile, bool Grey)
{
    TIFFSetField(Tiff, TIFFTAG_SUBFILETYPE, Params.PageCount > 1 ? FILETYPE_PAGE : 0);
    TIFFSetField(Tiff, TIFFTAG_IMAGEWIDTH, uint32_t(Bitmap.width()));
    TIFFSetField(Tiff, TIFFTAG_IMAGELENGTH, uint32_t(Bitmap.height()));
    TIFFSetField(Tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(Tiff, TIFFTAG_SAMPLESPERPIXEL, Grey ? 1 : 3);
    TIFFSetField(Tiff, TIFFTAG_PHOTOMETRIC, Grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(Tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(Tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Compression is set before the JPEG quality because that tag exists only once JPEG is the
    // codec. The quality is clamped, so 0 writes 1 and 150 writes 100.
    TIFFSetField(Tiff, TIFFTAG_COMPRESSION, Params.Compression);
    if (Params.Compression == COMPRESSION_JPEG)
        TIFFSetField(Tiff, TIFFTAG_JPEGQUALITY, std::clamp(Params.JpegQuality, 1, 100));
    // TIFFDefaultStripSize works from the width, bits and samples per pixel set above, so this
    // call must stay after them.
    TIFFSetField(Tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(Tiff, 0));
    // Both resolutions must be positive. Otherwise no resolution tags are written, not even the
    // unit.
    if (Params.XResolution > 0 && Params.YResolution > 0) {
        TIFFSetField(Tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(Tiff, TIFFTAG_XRESOLUTION, float(Params.XResolution));
        TIFFSetField(Tiff, TIFFTAG_YRESOLUTION, float(Params.YResolution));
    }
    SetText(Tiff, TIFFTAG_DOCUMENTNAME, Params.DocumentName);
    SetText(Tiff, TIFFTAG_IMAGEDESCRIPTION, Params.ImageDescription);
    SetText(Tiff, TIFFTAG_SOFTWARE, Params.Software);
    SetText(Tiff, TIFFTAG_ARTIST, Params.Artist);
    SetText(Tiff, TIFFTAG_DATETIME, Params.DateTime);
    SetText(Tiff, TIFFTAG_COPYRIGHT, Params.Copyright);
    if (Params.PageCount > 1)
        TIFFSetField(Tiff, TIFFTAG_PAGENUMBER, uint16_t(Params.PageNumber), uint16_t(Params.PageCount));
    // An empty profile (the built-in sRGB has no bytes) writes no tag rather than one of count 0.
    if (!Profile.empty())
        TIFFSetField(Tiff, TIFFTAG_ICCPROFILE, uint32_t(Profile.size()), Profile.data());
}

bool WriteRows(TIFF* Tiff, const QImage& Source, bool Grey)
{
    const int32_t width = Source.width();
    // This is one output row: width bytes for grey and three per pixel for RGB, so a 640-pixel RGB
    // row takes 1920 bytes.
    std::vector<Byte> row(size_t(width) * (Grey ? 1 : 3));
    for (int32_t y = 0; y < Source.height(); ++y) {
        const Byte* in = Source.constScanLine(y);
        if (Grey) {
            std::copy(in, in + width, row.begin());
        } else {
            Byte* out = row.data();
            // Each 4-byte RGB32 pixel gives its bytes 2, 1 and 0 as red, green and blue, and the
            // fourth byte is dropped.
            for (int32_t x = 0; x < width; ++x, in += 4, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
        // Rows go in order from 0 with sample plane 0, and the first failed row stops the write.
        if (TIFFWriteScanline(Tiff, row.data(), uint32_t(y), 0) < 0)
            return false;
    }
    return true;
}

// Always returns 0, so a caller can return the result directly as the page count of a failed
// write. The device's first error, if any, is appended in parentheses, as in "the TIFF data could
// not be written (disk full)".
int32_t Failed(TTiffWriteProgress& Progress, const std::string& Reason, const TDeviceHandle& Handle)
{
    Progress.Aborting = true;
    Progress.ErrorMessage =
        Reason + (Handle.FirstError.empty() ? std::string() : " (" + Handle.FirstError + ")");
    return 0;
}

} // namespace

int32_t WriteTiffStreamWithProfile(QIODevice& Stream, const std::vector<Byte>& ProfileStream,
                                   bool IsInsertion, const QImage& Bitmap, TTiffWriteParams& Params,
                                   TTiffWriteProgress& Progress)
{
    TDeviceHandle handle{&Stream, {}};
    if (Bitmap.isNull())
        return Failed(Progress, "there is no picture to write", handle);
    // Only a Photometric of MINISBLACK writes grey, and any other value writes RGB.
    const bool grey = Params.Photometric == PHOTOMETRIC_MINISBLACK;
    // Converting gives the byte layout that WriteRows expects, and a null result here is reported
    // as lack of memory.
    const QImage source = Bitmap.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (source.isNull())
        return Failed(Progress, "there is not enough memory", handle);
    if (!Stream.seek(0))
        return Failed(Progress, "the output cannot be written", handle);
    // The pointer calls TIFFClose on every early return below.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(OpenForWriting(handle, IsInsertion), TIFFClose);
    if (!tiff)
        return Failed(Progress, "the TIFF output cannot be started", handle);
    // The pages are counted before this one is added, so the result is the stream's new total. A
    // new file starts from 0.
    const int32_t pagesBefore = IsInsertion ? int32_t(TIFFNumberOfDirectories(tiff.get())) : 0;
    SetFields(tiff.get(), source, Params, ProfileStream, grey);
    // The directory and the data still buffered are written by the flush; closing would drop its result.
    if (!WriteRows(tiff.get(), source, grey) || !TIFFWriteDirectory(tiff.get()) || !TIFFFlush(tiff.get()))
        return Failed(Progress, "the TIFF data could not be written", handle);
    // Closing can still write through DeviceWrite, so the device's error record is checked only
    // after it.
    tiff.reset();
    if (!handle.FirstError.empty())
        return Failed(Progress, "the TIFF data could not be written", handle);
    return pagesBefore + 1;
}

void SaveTiffWithProfile(const std::string& FileName, const std::vector<Byte>& Profile, const QImage& Bitmap,
                         TTiffWriteParams& Params)
{
    TSafeFile file(FileName);
    TTiffWriteProgress progress;
    // The page count is not used: failure is read from progress and from the file itself.
    WriteTiffStreamWithProfile(file, Profile, false, Bitmap, Params, progress);
    // The file's own record of a failed write names the system's reason, where libtiff's does not.
    if (progress.Aborting || file.Failed())
        file.ThrowFailure(progress.ErrorMessage);
    file.Commit();
}
