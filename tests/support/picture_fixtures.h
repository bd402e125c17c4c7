// Small picture files made in code for the picture-file and profile tests: TIFF files built byte by
// byte, JPEG and TIFF files written with libjpeg and libtiff directly, and lcms2's sRGB profile.
#pragma once

#include "image/types.h"

#include <QFile>
#include <QImage>
#include <QString>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>
#include <openjpeg.h>
#include <tiffio.h>

namespace fixtures
{

inline void WriteBytes(const QString& Path, const std::vector<Byte>& Bytes)
{
    QFile file(Path);
    file.open(QIODevice::WriteOnly);
    file.write(reinterpret_cast<const char*>(Bytes.data()), qint64(Bytes.size()));
}

inline std::vector<Byte> ReadBytes(const QString& Path)
{
    QFile file(Path);
    file.open(QIODevice::ReadOnly);
    const QByteArray all = file.readAll();
    return std::vector<Byte>(all.begin(), all.end());
}

// lcms2's built-in sRGB profile as bytes.
inline std::vector<Byte> SRGBProfileBytes()
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<Byte> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Repeatable bytes that are not a profile, for byte-exact round trips.
inline std::vector<Byte> PatternBytes(size_t Size, unsigned Seed = 1)
{
    std::vector<Byte> bytes(Size);
    for (size_t i = 0; i < Size; ++i)
        bytes[i] = Byte((i * 131 + Seed * 17 + (i >> 7)) & 0xFF);
    return bytes;
}

// A picture with distinct values in every channel, so that swapped channels show.
inline QImage Gradient(int Width, int Height, bool Alpha = false)
{
    QImage image(Width, Height, Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < Width; ++x)
            row[x] = qRgba((x * 37 + y * 3) & 0xFF, (y * 29 + 11) & 0xFF, (x * 7 + y * 13 + 90) & 0xFF,
                           Alpha ? (x * 50 + y * 20 + 5) & 0xFF : 255);
    }
    return image;
}

// An EXIF block (from "Exif\0\0" on) holding one copyright text of TextSize characters: a source
// file's large metadata, as cameras and other editors leave it.
inline std::vector<Byte> LargeExifBlock(size_t TextSize)
{
    std::vector<Byte> block = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put = [&](uint32_t V, int Bytes) {
        for (int i = 0; i < Bytes; ++i)
            block.push_back(Byte(V >> (8 * i)));
    };
    const auto put16 = [&](uint32_t V) { put(V, 2); };
    const auto put32 = [&](uint32_t V) { put(V, 4); };
    put16(1);
    put16(0x8298); // Copyright
    put16(2);      // ASCII
    put32(uint32_t(TextSize));
    put32(8 + 2 + 12 + 4);
    put32(0);
    for (size_t i = 0; i + 1 < TextSize; ++i)
        block.push_back(Byte('a' + i % 26));
    block.push_back(0);
    return block;
}

// ---- TIFF by hand ---------------------------------------------------------------------------------

struct THandEntry {
    uint16_t Tag, Type;
    uint32_t Count, Value;
};

// Builds TIFF bytes in either byte order: data blocks and IFDs appended in call order, each IFD
// linked from the one before.
class TTiffBuilder
{
  public:
    explicit TTiffBuilder(bool BigEndian) : FBig(BigEndian)
    {
        Bytes = {Byte(BigEndian ? 'M' : 'I'), Byte(BigEndian ? 'M' : 'I')};
        Put16(42);
        Put32(0);
    }

    uint32_t AddData(const std::vector<Byte>& Data)
    {
        if (Bytes.size() & 1)
            Bytes.push_back(0);
        const uint32_t offset = uint32_t(Bytes.size());
        Bytes.insert(Bytes.end(), Data.begin(), Data.end());
        return offset;
    }

    uint32_t AddIfd(const std::vector<THandEntry>& Entries)
    {
        if (Bytes.size() & 1)
            Bytes.push_back(0);
        const uint32_t offset = uint32_t(Bytes.size());
        Patch32(FLastNext, offset);
        Put16(uint16_t(Entries.size()));
        for (const THandEntry& e : Entries) {
            Put16(e.Tag);
            Put16(e.Type);
            Put32(e.Count);
            if (e.Type == 3 && e.Count == 1) { // a SHORT sits in the first two bytes of the field
                Put16(uint16_t(e.Value));
                Put16(0);
            } else {
                Put32(e.Value);
            }
        }
        FLastNext = Bytes.size();
        Put32(0);
        return offset;
    }

    // Points the next-IFD field of the IFD at IfdOffset to Next.
    void SetNext(uint32_t IfdOffset, uint32_t Next)
    {
        const uint32_t count = FBig ? (Bytes[IfdOffset] << 8) | Bytes[IfdOffset + 1]
                                    : Bytes[IfdOffset] | (Bytes[IfdOffset + 1] << 8);
        Patch32(IfdOffset + 2 + count * 12, Next);
    }

    // The entries of a w x h 8-bit grey picture whose pixels start at PixelOffset.
    static std::vector<THandEntry> GreyImage(uint32_t Width, uint32_t Height, uint32_t PixelOffset)
    {
        return {{256, 4, 1, Width}, {257, 4, 1, Height}, {258, 3, 1, 8},
                {259, 3, 1, 1},     {262, 3, 1, 1},      {273, 4, 1, PixelOffset},
                {277, 3, 1, 1},     {278, 4, 1, Height}, {279, 4, 1, Width * Height}};
    }

    std::vector<Byte> Bytes;

  private:
    void Put16(uint16_t V)
    {
        if (FBig)
            Bytes.insert(Bytes.end(), {Byte(V >> 8), Byte(V)});
        else
            Bytes.insert(Bytes.end(), {Byte(V), Byte(V >> 8)});
    }
    void Put32(uint32_t V)
    {
        if (FBig)
            Bytes.insert(Bytes.end(), {Byte(V >> 24), Byte(V >> 16), Byte(V >> 8), Byte(V)});
        else
            Bytes.insert(Bytes.end(), {Byte(V), Byte(V >> 8), Byte(V >> 16), Byte(V >> 24)});
    }
    void Patch32(size_t At, uint32_t V)
    {
        const Byte b[4] = {Byte(V >> 24), Byte(V >> 16), Byte(V >> 8), Byte(V)};
        for (int i = 0; i < 4; ++i)
            Bytes[At + i] = FBig ? b[i] : b[3 - i];
    }

    bool FBig;
    size_t FLastNext = 4;
};

// ---- libtiff and libjpeg writers ------------------------------------------------------------------

struct TTiffLayout {
    uint16_t Photometric = PHOTOMETRIC_RGB;
    uint16_t Bits = 8;
    uint16_t Planar = PLANARCONFIG_CONTIG;
    uint16_t Compression = COMPRESSION_NONE;
    bool Tiled = false;
    bool Alpha = false;
    uint32_t RowsPerStrip = 3;
    std::vector<Byte> Icc;
    float XResolution = 300, YResolution = 300; // pixels per inch
};

inline TTiffLayout TiffSpec(uint16_t Photometric, uint16_t Bits = 8)
{
    TTiffLayout layout;
    layout.Photometric = Photometric;
    layout.Bits = Bits;
    return layout;
}

// Writes Image (RGB32/ARGB32) with libtiff in the layout of Layout; grey takes the green channel,
// palette the red channel through a grey ramp, CMYK the four bytes B, G, R, A as C, M, Y, K.
inline void WriteTiffWithLibtiff(const QString& Path, const QImage& Image, const TTiffLayout& Layout)
{
    TIFF* tiff = TIFFOpen(Path.toStdString().c_str(), "w");
    const int w = Image.width(), h = Image.height();
    const bool cmyk = Layout.Photometric == PHOTOMETRIC_SEPARATED;
    const int colour = Layout.Photometric == PHOTOMETRIC_RGB ? 3 : cmyk ? 4 : 1;
    const int spp = colour + (Layout.Alpha ? 1 : 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, Layout.Bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, Layout.Photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, Layout.Planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, Layout.Compression);
    if (Layout.Alpha) {
        const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (Layout.Photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> ramp(256);
        for (int i = 0; i < 256; ++i)
            ramp[i] = uint16_t(i * 257);
        TIFFSetField(tiff, TIFFTAG_COLORMAP, ramp.data(), ramp.data(), ramp.data());
    }
    if (!Layout.Icc.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(Layout.Icc.size()), Layout.Icc.data());
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, Layout.XResolution);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, Layout.YResolution);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const int bytes = Layout.Bits / 8;
    // Sample s of pixel (x, y) as stored.
    auto sample = [&](int x, int y, int s) -> uint32_t {
        const QRgb p = reinterpret_cast<const QRgb*>(Image.constScanLine(y))[x];
        uint32_t v8 = 0;
        if (cmyk)
            v8 = s == 0 ? qBlue(p) : s == 1 ? qGreen(p) : s == 2 ? qRed(p) : qAlpha(p);
        else if (colour == 3)
            v8 = s == 0 ? qRed(p) : s == 1 ? qGreen(p) : s == 2 ? qBlue(p) : qAlpha(p);
        else
            v8 = s == 0 ? (Layout.Photometric == PHOTOMETRIC_PALETTE ? qRed(p) : qGreen(p)) : qAlpha(p);
        return bytes == 2 ? v8 * 257 : v8;
    };
    auto put = [&](std::vector<Byte>& buffer, size_t index, uint32_t v) {
        if (bytes == 2)
            reinterpret_cast<uint16_t*>(buffer.data())[index] = uint16_t(v);
        else
            buffer[index] = Byte(v);
    };
    const bool planar = Layout.Planar == PLANARCONFIG_SEPARATE;
    if (Layout.Tiled) {
        const int tw = 16, th = 16;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, tw);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, th);
        for (int ty = 0; ty < h; ty += th)
            for (int tx = 0; tx < w; tx += tw)
                for (int s = 0; s < (planar ? spp : 1); ++s) {
                    std::vector<Byte> tile(size_t(tw) * th * (planar ? 1 : spp) * bytes);
                    for (int y = ty; y < std::min(h, ty + th); ++y)
                        for (int x = tx; x < std::min(w, tx + tw); ++x)
                            for (int c = 0; c < (planar ? 1 : spp); ++c)
                                put(tile, (size_t(y - ty) * tw + (x - tx)) * (planar ? 1 : spp) + c,
                                    sample(x, y, planar ? s : c));
                    TIFFWriteTile(tiff, tile.data(), tx, ty, 0, uint16_t(s));
                }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, Layout.RowsPerStrip);
        for (int s = 0; s < (planar ? spp : 1); ++s)
            for (int y = 0; y < h; ++y) {
                std::vector<Byte> row(size_t(w) * (planar ? 1 : spp) * bytes);
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < (planar ? 1 : spp); ++c)
                        put(row, size_t(x) * (planar ? 1 : spp) + c, sample(x, y, planar ? s : c));
                TIFFWriteScanline(tiff, row.data(), y, uint16_t(s));
            }
    }
    TIFFClose(tiff);
}

struct TJpegLayout {
    J_COLOR_SPACE Space = JCS_RGB; // JCS_RGB, JCS_GRAYSCALE, JCS_CMYK or JCS_YCCK
    bool AdobeMarker = true;       // CMYK only
    int Quality = 95;
    // Raw APP markers written after the header, in order (code, bytes after the length field).
    std::vector<std::pair<int, std::vector<Byte>>> Markers;
    std::vector<Byte> Icc; // written with jpeg_write_icc_profile
    bool Progressive = false;
};

// Writes Image with libjpeg directly. CMYK takes B, G, R, A as the stored C, M, Y, K bytes.
inline void WriteJpegWithLibjpeg(const QString& Path, const QImage& Image, const TJpegLayout& Layout)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    FILE* file = std::fopen(Path.toStdString().c_str(), "wb");
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(Image.width());
    info.image_height = JDIMENSION(Image.height());
    const bool cmyk = Layout.Space == JCS_CMYK || Layout.Space == JCS_YCCK;
    info.input_components = cmyk ? 4 : Layout.Space == JCS_GRAYSCALE ? 1 : 3;
    info.in_color_space = cmyk ? JCS_CMYK : Layout.Space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, Layout.Space == JCS_RGB ? JCS_YCbCr : Layout.Space);
    if (cmyk)
        info.write_Adobe_marker = Layout.AdobeMarker;
    jpeg_set_quality(&info, Layout.Quality, TRUE);
    if (Layout.Progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    for (const auto& [code, bytes] : Layout.Markers)
        jpeg_write_marker(&info, code, bytes.data(), unsigned(bytes.size()));
    if (!Layout.Icc.empty())
        jpeg_write_icc_profile(&info, Layout.Icc.data(), unsigned(Layout.Icc.size()));
    std::vector<Byte> row(size_t(Image.width()) * info.input_components);
    for (int y = 0; y < Image.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(Image.constScanLine(y));
        for (int x = 0; x < Image.width(); ++x) {
            Byte* out = row.data() + size_t(x) * info.input_components;
            if (cmyk) {
                out[0] = Byte(qBlue(in[x]));
                out[1] = Byte(qGreen(in[x]));
                out[2] = Byte(qRed(in[x]));
                out[3] = Byte(qAlpha(in[x]));
            } else if (info.input_components == 1) {
                out[0] = Byte(qGreen(in[x]));
            } else {
                out[0] = Byte(qRed(in[x]));
                out[1] = Byte(qGreen(in[x]));
                out[2] = Byte(qBlue(in[x]));
            }
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

// Writes Image losslessly with libopenjp2, as a JP2 file or a bare codestream, in RGB or grey (green).
// Markers: a start-of-packet marker before every packet, which lets a reader see damage.
inline void WriteJp2WithOpenjpeg(const QString& Path, const QImage& Image, bool Codestream, bool Grey,
                                 bool Markers = false)
{
    const int count = Grey ? 1 : 3;
    std::vector<opj_image_cmptparm_t> parts(static_cast<size_t>(count));
    for (auto& part : parts) {
        part = {};
        part.dx = part.dy = 1;
        part.w = OPJ_UINT32(Image.width());
        part.h = OPJ_UINT32(Image.height());
        part.prec = 8;
    }
    opj_image_t* image =
        opj_image_create(OPJ_UINT32(count), parts.data(), Grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    image->x1 = OPJ_UINT32(Image.width());
    image->y1 = OPJ_UINT32(Image.height());
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x) {
            const QRgb p = Image.pixel(x, y);
            const size_t i = size_t(y) * Image.width() + x;
            if (Grey) {
                image->comps[0].data[i] = qGreen(p);
            } else {
                image->comps[0].data[i] = qRed(p);
                image->comps[1].data[i] = qGreen(p);
                image->comps[2].data[i] = qBlue(p);
            }
        }
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    parameters.numresolution = 2;
    if (Markers)
        parameters.csty |= 0x02;
    opj_codec_t* codec = opj_create_compress(Codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    opj_setup_encoder(codec, &parameters, image);
    opj_stream_t* stream = opj_stream_create_default_file_stream(Path.toStdString().c_str(), OPJ_FALSE);
    opj_start_compress(codec, image, stream);
    opj_encode(codec, stream);
    opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
}

// An APP2 ICC chunk: identifier, sequence number, count, payload.
inline std::vector<Byte> IccChunk(int Sequence, int Count, const std::vector<Byte>& Payload)
{
    static const char Identifier[12] = "ICC_PROFILE";
    std::vector<Byte> bytes(14 + Payload.size());
    std::copy(Identifier, Identifier + 12, bytes.begin());
    bytes[12] = Byte(Sequence);
    bytes[13] = Byte(Count);
    std::copy(Payload.begin(), Payload.end(), bytes.begin() + 14);
    return bytes;
}

} // namespace fixtures
