// TIFF through libtiff: RGB, grey, palette and CMYK at 8 or 16 bits, with alpha, in strips or tiles,
// contiguous or planar, converted row by row; other layouts go through libtiff's RGBA reader.
#include "platform/PictureFile_internal.h"
#include "platform/TiffMessages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <tiffio.h>

using namespace PictureFileDetail;

namespace
{

// libtiff's own buffers are capped well above anything a sane file needs.
constexpr tmsize_t MaxTiffAllocation = tmsize_t(1) << 30;

// ---- A TIFF over memory, with libtiff's messages captured instead of printed ----------------------

struct TTiffSource {
    // Borrowed, not owned: the caller's buffer must outlive the TIFF handle, because the read and
    // map callbacks use this pointer directly.
    const Byte* Data = nullptr;
    toff_t Size = 0;
    // The read offset. SourceSeek may move it past Size; SourceRead then returns 0.
    toff_t Position = 0;
    // FailTiff puts this text in parentheses after its own message. It is filled through
    // CaptureTiffError, which OpenTiff registers.
    std::string FirstError;
    std::string LostData; // the first warning of JPEG-compressed data that were made up
};

// libjpeg, under libtiff's JPEG codec, only warns where data are damaged or missing and then fills in
// grey; its warnings come with the module name "JPEGLib".
int NoteTiffWarning(TIFF*, void* User, const char* Module, const char* Format, va_list Args)
{
    // Keeps only the first warning that matches. Longer messages are cut to the 512-byte buffer.
    auto* source = static_cast<TTiffSource*>(User);
    // Other modules' warnings, and every warning after one has been recorded, are passed over.
    // Returning 1 tells libtiff the message was handled, so nothing is printed.
    if (!Module || std::strcmp(Module, "JPEGLib") != 0 || !source->LostData.empty())
        return 1;
    char text[512];
    std::vsnprintf(text, sizeof(text), Format, Args);
    // Only these phrases count as lost data; any other libjpeg warning is ignored.
    if (std::strstr(text, "Corrupt JPEG data") || std::strstr(text, "Premature end") ||
        std::strstr(text, "Invalid SOS") || std::strstr(text, "Inconsistent progression"))
        source->LostData = text;
    return 1;
}

// Copies at most the remaining bytes. For example, with Size 100 and Position 90, a request for 32
// copies 10 and returns 10. At or past the end it returns 0, which libtiff treats as a short read.
tmsize_t SourceRead(thandle_t Handle, void* Buffer, tmsize_t Size)
{
    auto* source = static_cast<TTiffSource*>(Handle);
    if (Size <= 0 || source->Position >= source->Size)
        return 0;
    const toff_t n = std::min<toff_t>(toff_t(Size), source->Size - source->Position);
    std::memcpy(Buffer, source->Data + source->Position, size_t(n));
    source->Position += n;
    return tmsize_t(n);
}

// The source is read only, so every write reports failure with -1.
tmsize_t SourceWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

// SEEK_CUR counts from Position and SEEK_END from Size; SEEK_SET, and any other Whence, counts
// from 0. SEEK_END with offset 0 gives Size.
toff_t SourceSeek(thandle_t Handle, toff_t Offset, int Whence)
{
    auto* source = static_cast<TTiffSource*>(Handle);
    const toff_t base = Whence == SEEK_CUR ? source->Position : Whence == SEEK_END ? source->Size : 0;
    source->Position = base + Offset;
    return source->Position;
}

// There is nothing to release, because the memory belongs to the caller.
int SourceClose(thandle_t)
{
    return 0;
}
toff_t SourceSize(thandle_t Handle)
{
    return static_cast<TTiffSource*>(Handle)->Size;
}

// Hands out the caller's whole buffer as the mapped file. The const_cast only matches libtiff's
// void* signature; nothing writes through it.
int SourceMap(thandle_t Handle, void** Base, toff_t* Size)
{
    auto* source = static_cast<TTiffSource*>(Handle);
    *Base = const_cast<Byte*>(source->Data);
    *Size = source->Size;
    return 1;
}

void SourceUnmap(thandle_t, void*, toff_t) {}

// TIFFClose frees libtiff's state and calls SourceClose.
struct TTiffCloser {
    void operator()(TIFF* Tiff) const { TIFFClose(Tiff); }
};
using TTiffHandle = std::unique_ptr<TIFF, TTiffCloser>;

// Returns a null handle when libtiff rejects the data; the reason is then in Source.FirstError.
// Source must outlive the handle, because every callback receives its address.
TTiffHandle OpenTiff(TTiffSource& Source)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // Caps any single allocation by libtiff at 2^30 bytes.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, MaxTiffAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, CaptureTiffError<TTiffSource>, &Source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, NoteTiffWarning, &Source);
    // In libtiff's mode string, "r" opens for reading and "m" turns off memory mapping, so data
    // arrive through SourceRead.
    TIFF* tiff = TIFFClientOpenExt("picture", "rm", &Source, SourceRead, SourceWrite, SourceSeek, SourceClose,
                                   SourceSize, SourceMap, SourceUnmap, options);
    TIFFOpenOptionsFree(options);
    return TTiffHandle(tiff);
}

// With What "x" and FirstError "y", the message is "x (y)"; with no captured error it is just "x".
[[noreturn]] void FailTiff(const TTiffSource& Source, const std::string& What)
{
    Fail(What + (Source.FirstError.empty() ? std::string() : " (" + Source.FirstError + ")"));
}

// Called only after all pixels are read. libjpeg's warnings arrive during decoding, and that
// decoding still succeeds with filled-in grey.
void CheckNothingLost(const TTiffSource& Source)
{
    if (!Source.LostData.empty())
        Fail("the TIFF data are incomplete or damaged (" + Source.LostData + ")");
}

// ---- The file's layout --------------------------------------------------------------------------

enum class TTiffKind { RGB, Grey, Palette, CMYK, Other };

// ReadLayout fills this once from the tags. Kind then chooses between the row converter and
// libtiff's RGBA reader.
struct TTiffLayout {
    uint32_t Width = 0, Height = 0;
    uint16_t SamplesPerPixel = 1, BitsPerSample = 1, SampleFormat = SAMPLEFORMAT_UINT;
    uint16_t Photometric = PHOTOMETRIC_MINISBLACK, Planar = PLANARCONFIG_CONTIG,
             Compression = COMPRESSION_NONE;
    uint16_t InkSet = INKSET_CMYK;
    int AlphaIndex = -1; // sample index of the alpha channel, -1 when none
    bool Premultiplied = false;
    bool Tiled = false;
    TTiffKind Kind = TTiffKind::Other;
    int ColourSamples = 0;
    // These point into libtiff's colormap and stay valid only while the TIFF handle is open.
    // PaletteTable reads 256 entries from each.
    const uint16_t* Red = nullptr; // palette
    const uint16_t* Green = nullptr;
    const uint16_t* Blue = nullptr;
};

// Only the first extra sample is examined, and it is taken to follow the colour samples. With
// SamplesPerPixel 4 and one extra sample, AlphaIndex is 3; with 5 samples and two extras, it is
// also 3.
void ReadAlpha(TIFF* Tiff, TTiffLayout& L)
{
    uint16_t count = 0;
    const uint16_t* kinds = nullptr;
    if (!TIFFGetField(Tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0)
        return;
    // An extra sample of any other kind leaves AlphaIndex at -1, so it is carried in the rows but
    // never read.
    if (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA) {
        L.AlphaIndex = L.SamplesPerPixel - count;
        L.Premultiplied = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
}

// Only unsigned 8- or 16-bit samples qualify for the row path. Palette also needs 8 bits and a
// colormap, and CMYK needs exactly four colour samples with the CMYK ink set. This function can
// change the handle (JPEGCOLORMODE), so it must run before any data are read.
TTiffKind KindOf(TIFF* Tiff, TTiffLayout& L)
{
    if ((L.BitsPerSample != 8 && L.BitsPerSample != 16) || L.SampleFormat != SAMPLEFORMAT_UINT)
        return TTiffKind::Other;
    // Counts the samples in front of alpha. RGB with alpha at index 3 gives 3; four samples
    // without alpha gives 4, which still qualifies as RGB, and the fourth sample is ignored.
    const int colour = L.AlphaIndex >= 0 ? L.AlphaIndex : L.SamplesPerPixel;
    switch (L.Photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        L.ColourSamples = 1;
        return colour >= 1 ? TTiffKind::Grey : TTiffKind::Other;
    case PHOTOMETRIC_PALETTE:
        L.ColourSamples = 1;
        return L.BitsPerSample == 8 && TIFFGetField(Tiff, TIFFTAG_COLORMAP, &L.Red, &L.Green, &L.Blue)
                   ? TTiffKind::Palette
                   : TTiffKind::Other;
    case PHOTOMETRIC_YCBCR:
        // JPEG-compressed YCbCr is turned into RGB by the codec; other YCbCr needs libtiff's reader.
        if (L.Compression != COMPRESSION_JPEG || L.BitsPerSample != 8)
            return TTiffKind::Other;
        // This must be set before the first strip is decoded, because it changes what the codec
        // returns.
        TIFFSetField(Tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        [[fallthrough]];
    case PHOTOMETRIC_RGB:
        L.ColourSamples = 3;
        return colour >= 3 ? TTiffKind::RGB : TTiffKind::Other;
    case PHOTOMETRIC_SEPARATED:
        L.ColourSamples = 4;
        return L.InkSet == INKSET_CMYK && colour == 4 ? TTiffKind::CMYK : TTiffKind::Other;
    default:
        return TTiffKind::Other;
    }
}

// Width and height are read without defaults and stay 0 when the tags are missing. ReadAlpha must
// run before KindOf, because KindOf depends on AlphaIndex.
TTiffLayout ReadLayout(TIFF* Tiff)
{
    TTiffLayout L;
    TIFFGetField(Tiff, TIFFTAG_IMAGEWIDTH, &L.Width);
    TIFFGetField(Tiff, TIFFTAG_IMAGELENGTH, &L.Height);
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_SAMPLESPERPIXEL, &L.SamplesPerPixel);
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_BITSPERSAMPLE, &L.BitsPerSample);
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_SAMPLEFORMAT, &L.SampleFormat);
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_PLANARCONFIG, &L.Planar);
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_COMPRESSION, &L.Compression);
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_INKSET, &L.InkSet);
    // A file without the tag is treated as RGB when it has three or more samples, and otherwise as
    // black-is-zero grey.
    if (!TIFFGetField(Tiff, TIFFTAG_PHOTOMETRIC, &L.Photometric))
        L.Photometric = L.SamplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    L.Tiled = TIFFIsTiled(Tiff);
    ReadAlpha(Tiff, L);
    L.Kind = KindOf(Tiff, L);
    return L;
}

// Reports the file's own colour model whichever decoding path is used; JPEG YCbCr still reports
// YCbCr although its rows arrive as RGB.
TPictureColorModel ModelOf(uint16_t Photometric)
{
    switch (Photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        return TPictureColorModel::Grey;
    case PHOTOMETRIC_PALETTE:
        return TPictureColorModel::Palette;
    case PHOTOMETRIC_RGB:
        return TPictureColorModel::RGB;
    case PHOTOMETRIC_SEPARATED:
        return TPictureColorModel::CMYK;
    case PHOTOMETRIC_YCBCR:
        return TPictureColorModel::YCbCr;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        return TPictureColorModel::Lab;
    default:
        return TPictureColorModel::Other;
    }
}

// Centimetre values are multiplied by 2.54, so 118.11 per cm gives about 300 dpi. A unit of none
// gives a factor of 0, so such values report 0. A missing tag leaves the picture's default in
// place.
void ReadResolution(TIFF* Tiff, TPicture& Picture)
{
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(Tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    const double perInch = unit == RESUNIT_INCH ? 1.0 : unit == RESUNIT_CENTIMETER ? 2.54 : 0.0;
    if (TIFFGetField(Tiff, TIFFTAG_XRESOLUTION, &x))
        Picture.DpiX = x * perInch;
    if (TIFFGetField(Tiff, TIFFTAG_YRESOLUTION, &y))
        Picture.DpiY = y * perInch;
}

// The profile is copied because its bytes belong to libtiff and disappear with the handle.
void ReadProfile(TIFF* Tiff, TPicture& Picture)
{
    uint32_t size = 0;
    const Byte* data = nullptr;
    if (TIFFGetField(Tiff, TIFFTAG_ICCPROFILE, &size, &data) && data && size > 0)
        Picture.IccProfile.assign(data, data + size);
}

// ---- Sample rows to pixels ----------------------------------------------------------------------

inline Byte To8(Byte V)
{
    return V;
}
inline Byte To8(uint16_t V)
{
    // Rounds to nearest: 65535 gives 255, 32768 gives 128 and 257 gives 1.
    return Byte((uint32_t(V) * 255 + 32767) / 65535);
}

// Palettes are 16-bit by rule, but some writers store 8-bit values; all entries below 256 tell.
std::array<uint32_t, 256> PaletteTable(const TTiffLayout& L)
{
    // A true 16-bit palette whose entries all happen to lie below 256 is also read as 8-bit. A
    // 16-bit entry of 51400 scales to 200.
    bool eightBit = true;
    for (int i = 0; i < 256; ++i)
        eightBit = eightBit && L.Red[i] < 256 && L.Green[i] < 256 && L.Blue[i] < 256;
    auto scale = [eightBit](uint16_t v) { return uint32_t(eightBit ? v : To8(v)); };
    std::array<uint32_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = 0xFF000000u | (scale(L.Red[i]) << 16) | (scale(L.Green[i]) << 8) | scale(L.Blue[i]);
    return table;
}

// Called once per picture row, with Src pointing at interleaved samples, SamplesPerPixel per
// pixel, of type Byte or uint16_t.
struct TRowConverter {
    const TTiffLayout& L;
    TPicture& Picture;
    std::array<uint32_t, 256> Palette{};

    template <class T> void Convert(const T* Src, int32_t Y)
    {
        const int32_t width = Picture.Width;
        const int spp = L.SamplesPerPixel;
        const int alpha = L.AlphaIndex;
        if (L.Kind == TTiffKind::CMYK) {
            // TIFF stores plain inks (0 = none); the kept store holds them inverted.
            Byte* out = Picture.IsCmyk() ? Picture.CmykRow(Y) : Picture.Image.scanLine(Y);
            // Alpha is never read for CMYK, which is why ReadTiff reports no alpha for it. When no
            // CMYK store is kept, CmykRowToBgra converts the row in place in the image scan line.
            for (int32_t x = 0; x < width; ++x, Src += spp)
                for (int c = 0; c < 4; ++c)
                    out[x * 4 + c] = Byte(~To8(Src[c]));
            if (!Picture.IsCmyk())
                CmykRowToBgra(out, out, width);
            return;
        }
        Byte* out = Picture.Image.scanLine(Y);
        for (int32_t x = 0; x < width; ++x, Src += spp, out += 4) {
            // Alpha is copied as stored; premultiplied files were given a premultiplied format, so
            // no conversion is needed.
            const Byte a = alpha >= 0 ? To8(Src[alpha]) : Byte(255);
            if (L.Kind == TTiffKind::RGB) {
                // TIFF order is R, G, B; the picture rows take B, G, R, A in memory.
                out[0] = To8(Src[2]);
                out[1] = To8(Src[1]);
                out[2] = To8(Src[0]);
            } else if (L.Kind == TTiffKind::Palette) {
                // Palette kind is 8-bit only, so the index always falls within the 256 entries.
                const uint32_t bgra = Palette[Byte(Src[0])];
                out[0] = Byte(bgra);
                out[1] = Byte(bgra >> 8);
                out[2] = Byte(bgra >> 16);
            } else {
                // MinIsWhite stores white as 0, so the value is inverted.
                const Byte g = L.Photometric == PHOTOMETRIC_MINISWHITE ? Byte(~To8(Src[0])) : To8(Src[0]);
                out[0] = out[1] = out[2] = g;
            }
            out[3] = a;
        }
    }
};

// ---- Strips and tiles ---------------------------------------------------------------------------

// Contiguous strips are read a row at a time into one row buffer, the cheapest path for the
// common files.
template <class T>
void ReadScanlines(TIFF* Tiff, const TTiffSource& Source, const TTiffLayout& L, TRowConverter& C)
{
    // Used only for contiguous strips, so sample plane 0 holds every sample. The check makes sure
    // each row holds Width × SamplesPerPixel values.
    const size_t rowSamples = size_t(L.Width) * size_t(L.SamplesPerPixel);
    const tmsize_t scanline = TIFFScanlineSize(Tiff);
    if (scanline <= 0 || size_t(scanline) < rowSamples * sizeof(T))
        FailTiff(Source, "the TIFF strips have an unexpected size");
    // The extra element covers a scanline size that is not a multiple of sizeof(T): 7 bytes of
    // uint16_t give 3 elements, plus 1.
    std::vector<T> row(size_t(scanline) / sizeof(T) + 1);
    // Rows are requested strictly top to bottom, the order libtiff's scanline reading of
    // compressed strips needs.
    for (uint32_t y = 0; y < L.Height; ++y) {
        if (TIFFReadScanline(Tiff, row.data(), y, 0) < 0)
            FailTiff(Source, "the TIFF strip data cannot be read");
        C.Convert(row.data(), int32_t(y));
    }
}

// Tiles, and the strips of planar files, are gathered into a band one block high across the
// picture, then converted by rows.
template <class T>
void ReadBlocks(TIFF* Tiff, const TTiffSource& Source, const TTiffLayout& L, TRowConverter& C)
{
    // For strips, the block spans the full width. RowsPerStrip defaults to a very large value when
    // absent, so it is capped at the picture height.
    uint32_t blockWidth = L.Width, blockHeight = 0;
    tmsize_t blockSize = 0;
    if (L.Tiled) {
        TIFFGetField(Tiff, TIFFTAG_TILEWIDTH, &blockWidth);
        TIFFGetField(Tiff, TIFFTAG_TILELENGTH, &blockHeight);
        blockSize = TIFFTileSize(Tiff);
    } else {
        TIFFGetFieldDefaulted(Tiff, TIFFTAG_ROWSPERSTRIP, &blockHeight);
        blockHeight = std::min(blockHeight, L.Height);
        blockSize = TIFFStripSize(Tiff);
    }
    const int spp = L.SamplesPerPixel;
    // In planar files each block holds one sample plane, so its samples per pixel is 1.
    const int blockSpp = L.Planar == PLANARCONFIG_SEPARATE ? 1 : spp;
    const size_t blockSamples = size_t(blockWidth) * blockHeight * blockSpp;
    const uint64_t bandBytes = uint64_t(L.Width) * blockHeight * spp * sizeof(T);
    if (blockWidth == 0 || blockHeight == 0 || blockSize <= 0 ||
        size_t(blockSize) < blockSamples * sizeof(T) || bandBytes > uint64_t(MaxTiffAllocation))
        FailTiff(Source, "the TIFF strips or tiles have an unexpected size");
    // As in ReadScanlines, the extra element covers a block size that is not a multiple of
    // sizeof(T).
    std::vector<T> block(size_t(blockSize) / sizeof(T) + 1);
    std::vector<T> band(size_t(L.Width) * blockHeight * spp);
    for (uint32_t top = 0; top < L.Height; top += blockHeight) {
        // The last band may be shorter: with Height 1000 and 256-row blocks, the final band has
        // 232 rows.
        const uint32_t rows = std::min(blockHeight, L.Height - top);
        for (uint32_t left = 0; left < L.Width; left += blockWidth) {
            const uint32_t columns = std::min(blockWidth, L.Width - left);
            // Contiguous files make a single pass with s = 0; planar files make one pass per
            // sample plane, each scattered into its slot.
            for (int s = 0; s < spp; s += blockSpp) {
                const tmsize_t got =
                    L.Tiled ? TIFFReadTile(Tiff, block.data(), left, top, 0, uint16_t(s))
                            : TIFFReadEncodedStrip(Tiff, TIFFComputeStrip(Tiff, top, uint16_t(s)),
                                                   block.data(), blockSize);
                if (got < 0)
                    FailTiff(Source, "the TIFF data cannot be read");
                for (uint32_t r = 0; r < rows; ++r) {
                    // Offset example: with r = 2, Width 1000, left 256 and 3 samples per pixel,
                    // the offset is (2000 + 256) × 3.
                    T* target = band.data() + (size_t(r) * L.Width + left) * spp;
                    // The block stride is the full block width, so padding columns in edge tiles
                    // are skipped.
                    const T* from = block.data() + size_t(r) * blockWidth * blockSpp;
                    if (blockSpp == spp)
                        std::memcpy(target, from, size_t(columns) * spp * sizeof(T));
                    else
                        for (uint32_t x = 0; x < columns; ++x)
                            target[size_t(x) * spp + s] = from[x];
                }
            }
        }
        // Rows are converted only after every block across the band has been gathered.
        for (uint32_t r = 0; r < rows; ++r)
            C.Convert(band.data() + size_t(r) * L.Width * spp, int32_t(top + r));
    }
}

template <class T>
void ReadSamples(TIFF* Tiff, const TTiffSource& Source, const TTiffLayout& L, TRowConverter& C)
{
    if (L.Tiled || L.Planar == PLANARCONFIG_SEPARATE)
        ReadBlocks<T>(Tiff, Source, L, C);
    else
        ReadScanlines<T>(Tiff, Source, L, C);
}

// libtiff's RGBA reader covers the rest (bilevel, 4-bit, Lab, YCbCr, old JPEG, ...); its output
// is R, G, B, A with premultiplied alpha.
void ReadThroughRgba(TIFF* Tiff, const TTiffSource& Source, TPicture& Picture,
                     const TPictureLoadOptions& Options)
{
    // libtiff writes its reason for refusal into this buffer.
    char message[1024] = {};
    if (!TIFFRGBAImageOK(Tiff, message))
        Fail(std::string("the TIFF layout is not supported (") + message + ")");
    const bool alpha = Picture.HasAlpha;
    // The raster is written straight into the image bits. This relies on 32-bit rows with no gap
    // between them, as QImage lays out for these formats.
    AllocatePixels(Picture, Picture.Width, Picture.Height, false,
                   alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32, Options);
    auto* raster = reinterpret_cast<uint32_t*>(Picture.Image.bits());
    // ORIENTATION_TOPLEFT puts the top row first, and the final 1 stops reading at the first
    // error.
    if (!TIFFReadRGBAImageOriented(Tiff, uint32_t(Picture.Width), uint32_t(Picture.Height), raster,
                                   ORIENTATION_TOPLEFT, 1))
        FailTiff(Source, "the TIFF data cannot be read");
    const size_t count = size_t(Picture.Width) * size_t(Picture.Height);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = raster[i];
        // libtiff packs red in the low byte, while the picture expects 0xAARRGGBB, so bytes 0 and
        // 2 are swapped: 0xFF0000FF (opaque red) becomes 0xFFFF0000.
        raster[i] = (v & 0xFF00FF00u) | ((v & 0xFF) << 16) | ((v >> 16) & 0xFF);
    }
}

} // namespace

// Steps run in order: open, read the layout, check dimensions, read metadata, then decode by rows
// or through the RGBA reader. CheckNothingLost comes last on both paths.
TPicture PictureFileDetail::ReadTiff(const Byte* Data, size_t Size, const TPictureLoadOptions& Options)
{
    TTiffSource source;
    source.Data = Data;
    source.Size = Size;
    TTiffHandle tiff = OpenTiff(source);
    if (!tiff)
        FailTiff(source, "the TIFF structure cannot be read");
    TTiffLayout layout = ReadLayout(tiff.get());
    CheckDimensions(layout.Width, layout.Height, Options);
    TPicture picture;
    picture.Format = TPictureFormat::Tiff;
    picture.ColorModel = ModelOf(layout.Photometric);
    picture.Width = int32_t(layout.Width);
    picture.Height = int32_t(layout.Height);
    // CMYK rows never carry alpha, so it is not reported for them even when the file has it.
    picture.HasAlpha = layout.AlphaIndex >= 0 && layout.Kind != TTiffKind::CMYK;
    ReadResolution(tiff.get(), picture);
    ReadProfile(tiff.get(), picture);
    if (layout.Kind == TTiffKind::Other) {
        ReadThroughRgba(tiff.get(), source, picture, Options);
        CheckNothingLost(source);
        return picture;
    }
    // When kept, AllocatePixels provides a CMYK store, and Convert writes inverted inks there
    // instead of converting.
    const bool keepCmyk = layout.Kind == TTiffKind::CMYK && Options.KeepCmyk;
    const QImage::Format format = !picture.HasAlpha      ? QImage::Format_RGB32
                                  : layout.Premultiplied ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_ARGB32;
    AllocatePixels(picture, layout.Width, layout.Height, keepCmyk, format, Options);
    TRowConverter converter{layout, picture};
    if (layout.Kind == TTiffKind::Palette)
        converter.Palette = PaletteTable(layout);
    // Any kind other than Other has 8 or 16 bits, so everything else is read as Byte.
    if (layout.BitsPerSample == 16)
        ReadSamples<uint16_t>(tiff.get(), source, layout, converter);
    else
        ReadSamples<Byte>(tiff.get(), source, layout, converter);
    CheckNothingLost(source);
    return picture;
}
