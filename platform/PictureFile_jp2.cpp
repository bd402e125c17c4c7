// JPEG 2000 (JP2 boxes or a bare codestream) through libopenjp2: components of any precision and
// subsampling brought to 8-bit grey, RGB, YCC or CMYK pixels, with the box's ICC profile.
#include "platform/PictureFile_internal.h"

#include <cstring>

#include <openjpeg.h>

using namespace PictureFileDetail;

namespace
{

// The memory that the stream callbacks read. Position is the cursor within Size, and the two
// strings keep only the first message from each handler.
struct TJp2Source {
    const Byte* Data = nullptr;
    OPJ_UINT64 Size = 0;
    OPJ_UINT64 Position = 0;
    std::string FirstError;
    std::string FirstWarning;
};

// Returns -1, the library's end-of-stream value, once Position reaches Size. Otherwise it copies
// what remains, up to Bytes: with Size 100, Position 90 and Bytes 64, it copies 10.
OPJ_SIZE_T SourceRead(void* Buffer, OPJ_SIZE_T Bytes, void* User)
{
    auto* source = static_cast<TJp2Source*>(User);
    if (source->Position >= source->Size)
        return OPJ_SIZE_T(-1);
    const OPJ_SIZE_T n = OPJ_SIZE_T(std::min<OPJ_UINT64>(Bytes, source->Size - source->Position));
    std::memcpy(Buffer, source->Data + source->Position, n);
    source->Position += n;
    return n;
}

OPJ_OFF_T SourceSkip(OPJ_OFF_T Bytes, void* User)
{
    auto* source = static_cast<TJp2Source*>(User);
    const OPJ_OFF_T room = OPJ_OFF_T(source->Size - source->Position);
    // The step is clamped so the cursor stays within 0..Size. The clamped step is returned, and
    // the library takes it as the distance actually skipped.
    const OPJ_OFF_T step = std::clamp<OPJ_OFF_T>(Bytes, -OPJ_OFF_T(source->Position), room);
    source->Position = OPJ_UINT64(OPJ_OFF_T(source->Position) + step);
    return step;
}

OPJ_BOOL SourceSeek(OPJ_OFF_T Position, void* User)
{
    auto* source = static_cast<TJp2Source*>(User);
    // Seeking to exactly Size, the end, succeeds; any position past it fails.
    if (Position < 0 || OPJ_UINT64(Position) > source->Size)
        return OPJ_FALSE;
    source->Position = OPJ_UINT64(Position);
    return OPJ_TRUE;
}

void CaptureError(const char* Text, void* User)
{
    auto* source = static_cast<TJp2Source*>(User);
    // Only the first error is kept, since later ones usually follow from it. Trailing newlines are
    // stripped so the text fits inside FailJp2's parentheses.
    if (source->FirstError.empty()) {
        source->FirstError = Text;
        while (!source->FirstError.empty() && source->FirstError.back() == '\n')
            source->FirstError.pop_back();
    }
}

void CaptureWarning(const char* Text, void* User)
{
    auto* source = static_cast<TJp2Source*>(User);
    if (source->FirstWarning.empty()) {
        source->FirstWarning = Text;
        while (!source->FirstWarning.empty() && source->FirstWarning.back() == '\n')
            source->FirstWarning.pop_back();
    }
}

// Used for info messages, and for warnings while the header is read.
void Ignore(const char*, void*) {}

struct TJp2Decode {
    opj_stream_t* Stream = nullptr;
    opj_codec_t* Codec = nullptr;
    opj_image_t* Image = nullptr;

    // Each object is destroyed only if it was created, so the destructor can run after a failure
    // at any step of ReadJpeg2000.
    ~TJp2Decode()
    {
        if (Image)
            opj_image_destroy(Image);
        if (Codec)
            opj_destroy_codec(Codec);
        if (Stream)
            opj_stream_destroy(Stream);
    }
};

[[noreturn]] void FailJp2(const TJp2Source& Source, const std::string& What)
{
    Fail(What + (Source.FirstError.empty() ? std::string() : " (" + Source.FirstError + ")"));
}

// One component's value at a picture pixel, brought to 0..255 whatever its precision and sign.
struct TComponentReader {
    const opj_image_comp_t* Comp = nullptr;
    uint32_t DxScale = 1, DyScale = 1; // picture pixels per component sample
    int Shift = 0;                     // right shift for precisions above 8
    int32_t Offset = 0;                // added to signed samples
    int32_t Max = 255;                 // the largest sample value for precisions below 8

    Byte At(uint32_t X, uint32_t Y) const
    {
        // The index is clamped to the last sample for pictures whose size is not a multiple of the
        // subsampling. With w 50 and DxScale 2, X 101 gives 50, which becomes 49.
        const uint32_t cx = std::min(X / DxScale, Comp->w - 1);
        const uint32_t cy = std::min(Y / DyScale, Comp->h - 1);
        int32_t v = Comp->data[size_t(cy) * Comp->w + cx] + Offset;
        // At precision 12, Shift is 4 and 4095 becomes 255. At precision 4, Max is 15, so 15
        // becomes 255 and 7 becomes 119. At precision 8 the value passes unchanged.
        v = Shift > 0 ? v >> Shift : (Max == 255 ? v : v * 255 / Max);
        return Byte(std::clamp(v, 0, 255));
    }
};

TComponentReader MakeReader(const opj_image_comp_t& Comp, const opj_image_comp_t& First)
{
    TComponentReader r;
    r.Comp = &Comp;
    // The scale is this component's subsampling divided by the first component's, and at least 1.
    // The first component's grid is the picture's pixel grid.
    r.DxScale = std::max<uint32_t>(1, Comp.dx / std::max<uint32_t>(1, First.dx));
    r.DyScale = std::max<uint32_t>(1, Comp.dy / std::max<uint32_t>(1, First.dy));
    // Precision is clamped to 1..31 so the shifts below stay defined.
    const int precision = int(std::clamp<uint32_t>(Comp.prec, 1, 31));
    r.Shift = precision > 8 ? precision - 8 : 0;
    r.Max = precision < 8 ? (1 << precision) - 1 : 255;
    // Signed samples are raised by half their range: 8-bit values -128..127 become 0..255.
    r.Offset = Comp.sgnd ? int32_t(1u << (precision - 1)) : 0;
    return r;
}

// Full-range YCbCr is converted with the JFIF coefficients, writing B, G, R into Out[0..2].
void YccToBgr(Byte Y, Byte Cb, Byte Cr, Byte* Out)
{
    const double y = Y, cb = Cb - 128.0, cr = Cr - 128.0;
    Out[2] = Byte(ClampByte(Round(y + 1.402 * cr)));
    Out[1] = Byte(ClampByte(Round(y - 0.344136 * cb - 0.714136 * cr)));
    Out[0] = Byte(ClampByte(Round(y + 1.772 * cb)));
}

void ConvertPixels(const opj_image_t& Image, TPicture& Picture)
{
    // At most four components are read; any further ones are ignored.
    const uint32_t count = std::min<uint32_t>(Image.numcomps, 4);
    TComponentReader c[4];
    for (uint32_t i = 0; i < count; ++i)
        c[i] = MakeReader(Image.comps[i], Image.comps[0]);
    const bool colour = count >= 3;
    const bool ycc = Image.color_space == OPJ_CLRSPC_SYCC;
    for (int32_t y = 0; y < Picture.Height; ++y) {
        // Both the kept CMYK store and the image's scanline hold four bytes per pixel.
        Byte* out = Picture.IsCmyk() ? Picture.CmykRow(y) : Picture.Image.scanLine(y);
        for (int32_t x = 0; x < Picture.Width; ++x, out += 4) {
            const uint32_t px = uint32_t(x), py = uint32_t(y);
            if (Picture.ColorModel == TPictureColorModel::CMYK) {
                for (int i = 0; i < 4; ++i)
                    out[i] = Byte(~c[i].At(px, py));
            } else if (colour && ycc) {
                YccToBgr(c[0].At(px, py), c[1].At(px, py), c[2].At(px, py), out);
                out[3] = count == 4 ? c[3].At(px, py) : Byte(255);
            } else if (colour) {
                out[0] = c[2].At(px, py);
                out[1] = c[1].At(px, py);
                out[2] = c[0].At(px, py);
                out[3] = count == 4 ? c[3].At(px, py) : Byte(255);
            } else {
                // The picture is grey. The second component becomes alpha only when there are
                // exactly two.
                out[0] = out[1] = out[2] = c[0].At(px, py);
                out[3] = count == 2 ? c[1].At(px, py) : Byte(255);
            }
        }
        // CMYK that is not kept is converted in place once its whole row is written.
        if (Picture.ColorModel == TPictureColorModel::CMYK && !Picture.IsCmyk())
            CmykRowToBgra(Picture.Image.scanLine(y), Picture.Image.scanLine(y), Picture.Width);
    }
}

void CheckComponents(const opj_image_t& Image, const TJp2Source& Source)
{
    // Component data exist only after decoding, so this check runs then.
    if (Image.numcomps == 0 || !Image.comps)
        FailJp2(Source, "the JPEG 2000 picture has no components");
    // Only the components that ConvertPixels reads are checked.
    for (uint32_t i = 0; i < std::min<uint32_t>(Image.numcomps, 4); ++i) {
        const opj_image_comp_t& comp = Image.comps[i];
        if (!comp.data || comp.w == 0 || comp.h == 0)
            FailJp2(Source, "the JPEG 2000 data cannot be decoded");
    }
}

TPictureColorModel ModelOf(const opj_image_t& Image)
{
    // CMYK needs four components. Fewer than three components is grey, whatever the colour space
    // says.
    if (Image.color_space == OPJ_CLRSPC_CMYK && Image.numcomps >= 4)
        return TPictureColorModel::CMYK;
    if (Image.numcomps < 3)
        return TPictureColorModel::Grey;
    return Image.color_space == OPJ_CLRSPC_SYCC || Image.color_space == OPJ_CLRSPC_EYCC
               ? TPictureColorModel::YCbCr
               : TPictureColorModel::RGB;
}

} // namespace

TPicture PictureFileDetail::ReadJpeg2000(const Byte* Data, size_t Size, const TPictureLoadOptions& Options)
{
    TJp2Source source;
    source.Data = Data;
    source.Size = Size;
    TJp2Decode decode;
    // FF 4F is the codestream's SOC marker. Anything else is read as the JP2 box format.
    const bool codestream = Size >= 2 && Data[0] == 0xFF && Data[1] == 0x4F;
    decode.Codec = opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    // A 64 KiB buffer; OPJ_TRUE makes the stream an input stream.
    decode.Stream = opj_stream_create(1 << 16, OPJ_TRUE);
    if (!decode.Codec || !decode.Stream)
        FailForMemory("there is not enough memory to read the JPEG 2000 data");
    opj_set_error_handler(decode.Codec, CaptureError, &source);
    // Warnings are ignored while the header is read; see the handler swap below.
    opj_set_warning_handler(decode.Codec, Ignore, nullptr);
    opj_set_info_handler(decode.Codec, Ignore, nullptr);
    opj_stream_set_user_data(decode.Stream, &source, nullptr);
    // The total length lets the library know where the data end.
    opj_stream_set_user_data_length(decode.Stream, Size);
    opj_stream_set_read_function(decode.Stream, SourceRead);
    opj_stream_set_skip_function(decode.Stream, SourceSkip);
    opj_stream_set_seek_function(decode.Stream, SourceSeek);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    // Without strict mode a cut codestream is decoded as far as it goes and the rest left at zero.
    if (!opj_setup_decoder(decode.Codec, &parameters) ||
        !opj_decoder_set_strict_mode(decode.Codec, OPJ_TRUE) ||
        !opj_read_header(decode.Stream, decode.Codec, &decode.Image) || !decode.Image)
        FailJp2(source, "the JPEG 2000 header cannot be read");
    const opj_image_t& header = *decode.Image;
    // The decoder holds every component as 32-bit samples.
    CheckDimensions(int64_t(header.x1) - header.x0, int64_t(header.y1) - header.y0, Options,
                    4 * int64_t(std::clamp<OPJ_UINT32>(header.numcomps, 1, 16384)));
    // The boxes around the codestream may warn of harmless oddities; a warning while the data are
    // decoded (a marker missing where the file promised one) means they are damaged and the
    // pixels cannot be trusted.
    opj_set_warning_handler(decode.Codec, CaptureWarning, &source);
    if (!opj_decode(decode.Codec, decode.Stream, decode.Image) ||
        !opj_end_decompress(decode.Codec, decode.Stream))
        FailJp2(source, "the JPEG 2000 data cannot be decoded");
    // Any warning during decoding fails the read, even when opj_decode itself succeeded.
    if (!source.FirstWarning.empty())
        Fail("the JPEG 2000 data are damaged (" + source.FirstWarning + ")");
    const opj_image_t& image = *decode.Image;
    CheckComponents(image, source);
    TPicture picture;
    picture.Format = TPictureFormat::Jpeg2000;
    picture.ColorModel = ModelOf(image);
    const uint32_t count = image.numcomps;
    // Alpha is present for grey with alpha (two components) or for four or more components that
    // are not CMYK.
    picture.HasAlpha = picture.ColorModel != TPictureColorModel::CMYK && (count == 2 || count >= 4);
    if (image.icc_profile_buf && image.icc_profile_len > 0)
        picture.IccProfile.assign(image.icc_profile_buf, image.icc_profile_buf + image.icc_profile_len);
    const bool cmyk = picture.ColorModel == TPictureColorModel::CMYK;
    // Pixels are sized from the first component rather than from the reference grid checked above.
    // CMYK is kept only when the options ask for it.
    AllocatePixels(picture, image.comps[0].w, image.comps[0].h, cmyk && Options.KeepCmyk,
                   picture.HasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32, Options);
    ConvertPixels(image, picture);
    return picture;
}
