// JPEG through libjpeg-turbo: decoding straight into the picture's rows (RGB, grey, CMYK and YCCK,
// with Adobe's inverted inks recognised), the APP2 ICC chunks, and the JPEG writer.
#include "platform/PictureFile_internal.h"

#include "image/Parallel.h"
#include "image/SafeFile.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

// jerror.h reads the configuration that jpeglib.h brings.
#include <jpeglib.h>

#include <jerror.h>

using namespace PictureFileDetail;

namespace
{

// A progressive file may hold any number of scans; more than this is a file built to stall us.
constexpr int MaxProgressiveScans = 1000;
constexpr int RowsPerCall = 16;

// libjpeg's default error handler ends the process; this one jumps back to the caller with the text.
struct TJpegErrorManager {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
    char Message[2 * JMSG_LENGTH_MAX];
};

[[noreturn]] void JumpWithMessage(j_common_ptr Info, const char* Text)
{
    auto* error = reinterpret_cast<TJpegErrorManager*>(Info->err);
    std::snprintf(error->Message, sizeof(error->Message), "%s", Text);
    std::longjmp(error->Jump, 1);
}

[[noreturn]] void ErrorExit(j_common_ptr Info)
{
    char text[JMSG_LENGTH_MAX];
    (*Info->err->format_message)(Info, text);
    JumpWithMessage(Info, text);
}

// The warnings after which libjpeg goes on with made-up data: grey for a missing end, zeros for a
// damaged segment. A picture with missing data is not the picture.
bool MeansLostData(int Code)
{
    switch (Code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_ARITH_BAD_CODE:
        return true;
    default:
        return false;
    }
}

void EmitMessage(j_common_ptr Info, int Level)
{
    if (Level >= 0)
        return;
    const int code = Info->err->msg_code;
    if (code == JWRN_JPEG_EOF)
        JumpWithMessage(Info, "the JPEG data end before the picture is complete");
    if (MeansLostData(code)) {
        char text[JMSG_LENGTH_MAX], message[JMSG_LENGTH_MAX + 48];
        (*Info->err->format_message)(Info, text);
        std::snprintf(message, sizeof(message), "the JPEG data are incomplete or damaged (%s)", text);
        JumpWithMessage(Info, message);
    }
    ++Info->err->num_warnings;
}

void OutputMessage(j_common_ptr) {}

void InstallErrorManager(TJpegErrorManager& Error)
{
    jpeg_std_error(&Error.Pub);
    Error.Pub.error_exit = ErrorExit;
    Error.Pub.emit_message = EmitMessage;
    Error.Pub.output_message = OutputMessage;
    Error.Message[0] = 0;
}

// ---- Reading ------------------------------------------------------------------------------------

struct TJpegDecode {
    jpeg_decompress_struct Info{};
    TJpegErrorManager Error{};
    jpeg_progress_mgr Progress{};
    TPicture* Picture = nullptr;
    const TPictureLoadOptions* Options = nullptr;
    bool Cmyk = false;
    bool InvertedInks = false;
    bool Created = false;

    ~TJpegDecode()
    {
        if (Created)
            jpeg_destroy_decompress(&Info);
    }
};

void WatchScans(j_common_ptr Info)
{
    auto* decompress = reinterpret_cast<j_decompress_ptr>(Info);
    if (decompress->input_scan_number > MaxProgressiveScans)
        JumpWithMessage(Info, "the JPEG file holds too many scans");
}

void CollectMarkers(TJpegDecode& D)
{
    for (jpeg_saved_marker_ptr m = D.Info.marker_list; m; m = m->next)
        D.Picture->JpegMarkers.push_back(
            {Byte(m->marker), std::vector<Byte>(m->data, m->data + m->data_length)});
    if (JoinJpegIccChunks(D.Picture->JpegMarkers, D.Picture->IccProfile) != TIccChunkResult::Complete)
        D.Picture->IccProfile.clear();
}

void ReadDensity(TJpegDecode& D)
{
    if (!D.Info.saw_JFIF_marker || D.Info.X_density == 0 || D.Info.Y_density == 0)
        return;
    const double perInch = D.Info.density_unit == 1 ? 1.0 : D.Info.density_unit == 2 ? 2.54 : 0.0;
    D.Picture->DpiX = D.Info.X_density * perInch;
    D.Picture->DpiY = D.Info.Y_density * perInch;
}

// The decoder's DCT scaling skips most of the work for a picture wanted much smaller than it is.
void ChooseReducedScale(TJpegDecode& D)
{
    const int32_t fit = D.Options->ReduceToFit;
    if (fit > 0) {
        const int64_t shorter = std::min(D.Info.image_width, D.Info.image_height);
        int denominator = 8;
        while (denominator > 1 && shorter / denominator < fit)
            denominator /= 2;
        D.Info.scale_num = 1;
        D.Info.scale_denom = unsigned(denominator);
    }
    jpeg_calc_output_dimensions(&D.Info);
}

// Runs between the header and the pixels: chooses the output and allocates it.
void PrepareOutput(TJpegDecode& D)
{
    TPicture& picture = *D.Picture;
    picture.Format = TPictureFormat::Jpeg;
    CollectMarkers(D);
    ReadDensity(D);
    const J_COLOR_SPACE space = D.Info.jpeg_color_space;
    D.Cmyk = space == JCS_CMYK || space == JCS_YCCK;
    // Adobe's applications store CMYK with inverted inks and mark their files with APP14.
    D.InvertedInks = D.Cmyk && D.Info.saw_Adobe_marker;
    picture.ColorModel = D.Cmyk                   ? TPictureColorModel::CMYK
                         : space == JCS_GRAYSCALE ? TPictureColorModel::Grey
                         : space == JCS_YCbCr     ? TPictureColorModel::YCbCr
                                                  : TPictureColorModel::RGB;
    D.Info.out_color_space = D.Cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    ChooseReducedScale(D);
    // A progressive file is held whole as 16-bit coefficients, one per sample.
    CheckDimensions(D.Info.image_width, D.Info.image_height, *D.Options,
                    D.Info.progressive_mode ? 2 * int64_t(D.Info.num_components) : 0);
    AllocatePixels(picture, D.Info.output_width, D.Info.output_height, D.Cmyk && D.Options->KeepCmyk,
                   QImage::Format_RGB32, *D.Options);
}

Byte* OutputRow(TPicture& Picture, int32_t Y)
{
    return Picture.IsCmyk() ? Picture.CmykRow(Y) : Picture.Image.scanLine(Y);
}

void InvertRow(Byte* Row, int32_t Bytes)
{
    for (int32_t i = 0; i < Bytes; ++i)
        Row[i] = Byte(~Row[i]);
}

// Kept CMYK is brought to inverted inks; CMYK into an image is converted where it was decoded.
void FinishRows(TJpegDecode& D, int32_t First, int32_t Count)
{
    if (!D.Cmyk)
        return;
    TPicture& picture = *D.Picture;
    for (int32_t y = First; y < First + Count; ++y) {
        Byte* row = OutputRow(picture, y);
        if (!D.InvertedInks)
            InvertRow(row, picture.Width * 4);
        if (!picture.IsCmyk())
            CmykRowToBgra(row, row, picture.Width);
    }
}

// A progressive file cut between two scans and closed with an end marker raises no warning: the
// coefficients of the missing scans are simply zero. Every encoder sends each coefficient to its full
// precision, so one that never arrived, or arrived without its last refinement, means lost data.
// libjpeg has read every scan once the decompression has started.
void CheckAllScansArrived(TJpegDecode& D)
{
    if (!D.Info.progressive_mode || !D.Info.coef_bits)
        return;
    for (int c = 0; c < D.Info.num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (D.Info.coef_bits[c][k] != 0)
                JumpWithMessage(reinterpret_cast<j_common_ptr>(&D.Info),
                                "the JPEG data end before every scan of the picture has arrived");
}

// libjpeg may jump out of this frame, so it holds no object with a destructor.
void DecodeRows(TJpegDecode& D)
{
    JSAMPROW rows[RowsPerCall];
    const int32_t height = D.Picture->Height;
    while (D.Info.output_scanline < D.Info.output_height) {
        const int32_t first = int32_t(D.Info.output_scanline);
        const int32_t count = std::min(RowsPerCall, height - first);
        for (int32_t i = 0; i < count; ++i)
            rows[i] = OutputRow(*D.Picture, first + i);
        const int32_t got = int32_t(jpeg_read_scanlines(&D.Info, rows, JDIMENSION(count)));
        FinishRows(D, first, got);
    }
}

// libjpeg reports errors by a long jump back to here; this frame holds no object with a destructor.
bool RunDecoder(TJpegDecode& D, const Byte* Data, size_t Size)
{
    if (setjmp(D.Error.Jump))
        return false;
    jpeg_create_decompress(&D.Info);
    D.Created = true;
    D.Progress.progress_monitor = WatchScans;
    D.Info.progress = &D.Progress;
    jpeg_mem_src(&D.Info, Data, static_cast<unsigned long>(Size));
    for (int n = 0; n < 16; ++n)
        jpeg_save_markers(&D.Info, JPEG_APP0 + n, 0xFFFF);
    jpeg_read_header(&D.Info, TRUE);
    PrepareOutput(D);
    jpeg_start_decompress(&D.Info);
    CheckAllScansArrived(D);
    DecodeRows(D);
    jpeg_finish_decompress(&D.Info);
    return true;
}

// ---- Writing ------------------------------------------------------------------------------------

constexpr size_t WriteBufferSize = 1 << 16;
// A marker's length field counts itself.
constexpr size_t MaxMarkerData = 65533;

struct TJpegDestination {
    jpeg_destination_mgr Pub;
    TSafeFile* File;
    JOCTET Buffer[WriteBufferSize];
};

void InitDestination(j_compress_ptr Info)
{
    auto* dest = reinterpret_cast<TJpegDestination*>(Info->dest);
    dest->Pub.next_output_byte = dest->Buffer;
    dest->Pub.free_in_buffer = WriteBufferSize;
}

void WriteOut(j_compress_ptr Info, size_t Bytes)
{
    auto* dest = reinterpret_cast<TJpegDestination*>(Info->dest);
    if (dest->File->write(reinterpret_cast<const char*>(dest->Buffer), qint64(Bytes)) != qint64(Bytes))
        JumpWithMessage(reinterpret_cast<j_common_ptr>(Info), "the data could not be written");
}

boolean EmptyOutputBuffer(j_compress_ptr Info)
{
    WriteOut(Info, WriteBufferSize);
    InitDestination(Info);
    return TRUE;
}

void TermDestination(j_compress_ptr Info)
{
    WriteOut(Info, WriteBufferSize - Info->dest->free_in_buffer);
}

struct TJpegEncode {
    jpeg_compress_struct Info{};
    TJpegErrorManager Error{};
    std::unique_ptr<TJpegDestination> Destination = std::make_unique<TJpegDestination>();
    bool Created = false;

    ~TJpegEncode()
    {
        if (Created)
            jpeg_destroy_compress(&Info);
    }
};

void SetDensity(jpeg_compress_struct& Info, double Dpi)
{
    if (!(Dpi > 0))
        return;
    // Limited before rounding: a resolution beyond the integers (files state up to 2^32) has no Round.
    const UINT16 density = UINT16(Round(std::clamp(Dpi, 1.0, 65535.0)));
    Info.write_JFIF_header = TRUE;
    Info.density_unit = 1;
    Info.X_density = density;
    Info.Y_density = density;
}

// A picture of many rows is coded in bands of BandRows rows on all cores: each band starts a restart
// interval, so its coded data depend on no other band (the DC predictions start afresh and the bits
// end on a byte), and the bands' data joined by their RST markers are the very bytes that one coder
// with that restart interval writes. The bands follow from the picture alone, never from the number of
// threads. BandRows is a whole number of the tallest MCU (16 rows at 4:2:0).
constexpr int32_t BandRows = 128;

void SetCodingParameters(jpeg_compress_struct& Info, int32_t Width, int32_t Height, int32_t Quality)
{
    Info.image_width = JDIMENSION(Width);
    Info.image_height = JDIMENSION(Height);
    Info.input_components = 4;
    Info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&Info);
    jpeg_set_quality(&Info, std::clamp(Quality, 1, 100), TRUE);
    // At the highest qualities halved colour would be the largest loss left: every channel keeps
    // every pixel there.
    if (Quality >= FullChromaQuality)
        for (int c = 0; c < Info.num_components; ++c)
            Info.comp_info[c].h_samp_factor = Info.comp_info[c].v_samp_factor = 1;
}

// Rows per band and MCUs per restart interval; no bands (0) for a picture that fits in one, or whose
// band would hold more MCUs than the restart field can count.
struct TBands {
    int32_t Rows = 0;
    unsigned Interval = 0;
    int32_t Count = 0;
};

TBands BandsOf(int32_t Width, int32_t Height, int32_t Quality)
{
    const int32_t mcu = Quality >= FullChromaQuality ? 8 : 16;
    const int64_t perRow = (int64_t(Width) + mcu - 1) / mcu;
    int32_t rows = BandRows;
    while (rows > mcu && perRow * (rows / mcu) > 65535)
        rows /= 2;
    if (Height <= rows || perRow * (rows / mcu) > 65535)
        return {};
    return {rows, unsigned(perRow * (rows / mcu)), int32_t((int64_t(Height) + rows - 1) / rows)};
}

void WriteRows(jpeg_compress_struct& Info, const QImage& Image, int32_t First)
{
    while (Info.next_scanline < Info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(Image.constScanLine(First + int(Info.next_scanline)));
        jpeg_write_scanlines(&Info, &row, 1);
    }
}

// libjpeg reports errors by a long jump back to here; this frame holds no object with a destructor.
// With Bands, only the file's header is written, up to and with the scan's header: the coder is
// stopped after it has taken one row, before any MCU is complete.
bool RunEncoder(TJpegEncode& E, const QImage& Image, int32_t Quality, const std::vector<Byte>& Icc,
                double Dpi, const std::vector<Byte>& Exif, const TBands& Bands)
{
    if (setjmp(E.Error.Jump))
        return false;
    jpeg_create_compress(&E.Info);
    E.Created = true;
    E.Destination->Pub.init_destination = InitDestination;
    E.Destination->Pub.empty_output_buffer = EmptyOutputBuffer;
    E.Destination->Pub.term_destination = TermDestination;
    E.Info.dest = &E.Destination->Pub;
    SetCodingParameters(E.Info, Image.width(), Image.height(), Quality);
    E.Info.restart_interval = Bands.Interval;
    SetDensity(E.Info, Dpi);
    jpeg_start_compress(&E.Info, TRUE);
    if (!Exif.empty())
        jpeg_write_marker(&E.Info, JPEG_APP0 + 1, Exif.data(), unsigned(Exif.size()));
    if (!Icc.empty())
        jpeg_write_icc_profile(&E.Info, Icc.data(), unsigned(Icc.size()));
    if (Bands.Count > 0) {
        JSAMPROW row = const_cast<JSAMPROW>(Image.constScanLine(0));
        jpeg_write_scanlines(&E.Info, &row, 1);
        TermDestination(&E.Info);
        jpeg_abort_compress(&E.Info);
        return true;
    }
    WriteRows(E.Info, Image, 0);
    jpeg_finish_compress(&E.Info);
    return true;
}

// One band coded as a picture of its own; Data receives its coded data, between the scan's header and
// the end marker.
struct TBandCode {
    jpeg_compress_struct Info{};
    TJpegErrorManager Error{};
    unsigned char* Memory = nullptr;
    unsigned long Size = 0;
    bool Created = false;

    ~TBandCode()
    {
        if (Created)
            jpeg_destroy_compress(&Info);
        std::free(Memory);
    }
};

bool RunBandEncoder(TBandCode& B, const QImage& Image, int32_t Quality, int32_t First, int32_t Rows)
{
    if (setjmp(B.Error.Jump))
        return false;
    jpeg_create_compress(&B.Info);
    B.Created = true;
    jpeg_mem_dest(&B.Info, &B.Memory, &B.Size);
    SetCodingParameters(B.Info, Image.width(), Rows, Quality);
    B.Info.write_JFIF_header = FALSE;
    jpeg_start_compress(&B.Info, TRUE);
    WriteRows(B.Info, Image, First);
    jpeg_finish_compress(&B.Info);
    return true;
}

// The coded data of a whole file that libjpeg wrote: what follows the scan's header, less the end
// marker.
std::pair<size_t, size_t> CodedData(const unsigned char* Data, size_t Size)
{
    size_t i = 2;
    while (i + 4 <= Size && Data[i] == 0xFF) {
        const size_t length = (size_t(Data[i + 2]) << 8) | Data[i + 3];
        if (Data[i + 1] == 0xDA)
            return {i + 2 + length, Size - 2};
        i += 2 + length;
    }
    return {Size, Size};
}

// Codes the bands side by side and writes their data, each after the RST marker that ends the one
// before, and the end marker.
void WriteBands(TSafeFile& File, const QImage& Image, int32_t Quality, const TBands& Bands)
{
    std::vector<std::unique_ptr<TBandCode>> codes(size_t(Bands.Count));
    ParallelItems(0, Bands.Count, [&](int32_t First, int32_t Last) {
        for (int32_t band = First; band < Last; ++band) {
            auto& code = codes[size_t(band)] = std::make_unique<TBandCode>();
            InstallErrorManager(code->Error);
            code->Info.err = &code->Error.Pub;
            const int32_t top = band * Bands.Rows;
            if (!RunBandEncoder(*code, Image, Quality, top, std::min(Bands.Rows, Image.height() - top)))
                code->Size = 0;
        }
    });
    for (size_t band = 0; band < codes.size(); ++band) {
        const TBandCode& code = *codes[band];
        const auto [begin, end] = CodedData(code.Memory, code.Size);
        if (begin >= end)
            File.ThrowFailure(code.Error.Message[0] ? code.Error.Message : "the picture could not be coded");
        File.Write(code.Memory + begin, end - begin);
        const unsigned char marker[2] = {0xFF, band + 1 < codes.size() ? Byte(JPEG_RST0 + band % 8)
                                                                       : Byte(JPEG_EOI)};
        File.Write(marker, 2);
    }
}

bool IsFourByteBgr(QImage::Format Format)
{
    return Format == QImage::Format_RGB32 || Format == QImage::Format_ARGB32;
}

} // namespace

TPicture PictureFileDetail::ReadJpeg(const Byte* Data, size_t Size, const TPictureLoadOptions& Options)
{
    TPicture picture;
    TJpegDecode decode;
    decode.Picture = &picture;
    decode.Options = &Options;
    InstallErrorManager(decode.Error);
    decode.Info.err = &decode.Error.Pub;
    if (!RunDecoder(decode, Data, Size))
        Fail(std::string("the JPEG data cannot be read (") + decode.Error.Message + ")");
    return picture;
}

TIccChunkResult JoinJpegIccChunks(const std::vector<TJpegMarker>& Markers, std::vector<Byte>& Profile)
{
    static const char Identifier[12] = "ICC_PROFILE";
    Profile.clear();
    std::vector<const TJpegMarker*> chunks;
    size_t seen = 0, total = 0;
    bool any = false;
    for (const TJpegMarker& marker : Markers) {
        if (marker.Code != JPEG_APP0 + 2 || marker.Data.size() < sizeof(Identifier) ||
            std::memcmp(marker.Data.data(), Identifier, sizeof(Identifier)) != 0)
            continue;
        any = true;
        if (marker.Data.size() < 14)
            return TIccChunkResult::Malformed;
        const size_t sequence = marker.Data[12], count = marker.Data[13];
        if (count == 0 || sequence == 0 || sequence > count || (!chunks.empty() && count != chunks.size()))
            return TIccChunkResult::Malformed;
        if (chunks.empty())
            chunks.assign(count, nullptr);
        if (chunks[sequence - 1])
            return TIccChunkResult::Malformed;
        chunks[sequence - 1] = &marker;
        total += marker.Data.size() - 14;
        if (++seen == count)
            break;
    }
    if (!any)
        return TIccChunkResult::None;
    if (seen != chunks.size())
        return TIccChunkResult::Malformed;
    if (total == 0)
        return TIccChunkResult::None;
    Profile.reserve(total);
    for (const TJpegMarker* chunk : chunks)
        Profile.insert(Profile.end(), chunk->Data.begin() + 14, chunk->Data.end());
    return TIccChunkResult::Complete;
}

void WriteJpeg(TSafeFile& File, const QImage& Image, int32_t Quality, const std::vector<Byte>& IccProfile,
               double Dpi, const std::vector<Byte>& ExifBlock)
{
    const std::string prefix = "Cannot write \"" + File.Target() + "\": ";
    if (Image.isNull())
        throw EVistrelError(prefix + "there is no picture to write");
    if (Image.width() > JPEG_MAX_DIMENSION || Image.height() > JPEG_MAX_DIMENSION)
        throw EVistrelError(prefix + "the picture is too large for a JPEG file");
    if (ExifBlock.size() > MaxMarkerData)
        throw EVistrelError(prefix + "the EXIF block is too large for a JPEG file");
    const QImage rgb = IsFourByteBgr(Image.format()) ? Image : Image.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull())
        throw EVistrelError(prefix + "there is not enough memory");
    const TBands bands = BandsOf(rgb.width(), rgb.height(), Quality);
    {
        TJpegEncode encode;
        InstallErrorManager(encode.Error);
        encode.Info.err = &encode.Error.Pub;
        encode.Destination->File = &File;
        if (!RunEncoder(encode, rgb, Quality, IccProfile, Dpi, ExifBlock, bands))
            File.ThrowFailure(encode.Error.Message);
    }
    if (bands.Count > 0)
        WriteBands(File, rgb, Quality, bands);
}

void SaveJpeg(const std::string& FileName, const QImage& Image, int32_t Quality,
              const std::vector<Byte>& IccProfile, double Dpi, const std::vector<Byte>& ExifBlock)
{
    TSafeFile file(FileName);
    WriteJpeg(file, Image, Quality, IccProfile, Dpi, ExifBlock);
    file.Commit();
}
