// PNG through libpng: every bit depth and colour type expanded to B, G, R, A rows, with the iCCP
// profile and the pHYs resolution.
#include "platform/PictureFile_internal.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

using namespace PictureFileDetail;

namespace
{

struct TPngSource {
    const Byte* Data = nullptr;
    size_t Size = 0;
    size_t Position = 0;
    char Message[256] = {};
};

void ReadFromMemory(png_structp Png, png_bytep Target, size_t Length)
{
    auto* source = static_cast<TPngSource*>(png_get_io_ptr(Png));
    if (Length > source->Size - source->Position)
        png_error(Png, "the PNG data end before the picture is complete");
    std::memcpy(Target, source->Data + source->Position, Length);
    source->Position += Length;
}

// libpng reports errors here and expects no return: the jump goes back to the decoder.
void OnError(png_structp Png, png_const_charp Text)
{
    auto* source = static_cast<TPngSource*>(png_get_error_ptr(Png));
    std::snprintf(source->Message, sizeof(source->Message), "%s", Text);
    png_longjmp(Png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

struct TPngDecode {
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    TPngSource Source;
    TPicture* Picture = nullptr;
    const TPictureLoadOptions* Options = nullptr;
    std::vector<png_bytep> Rows;

    ~TPngDecode() { png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr); }
};

void ReadMetadata(TPngDecode& D)
{
    TPicture& picture = *D.Picture;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(D.Png, D.Info, &name, &compression, &profile, &length) && profile && length)
        picture.IccProfile.assign(profile, profile + length);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(D.Png, D.Info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) {
        picture.DpiX = x * 0.0254;
        picture.DpiY = y * 0.0254;
    }
}

// Runs after the header: sets libpng's transformations and allocates the rows.
void PrepareOutput(TPngDecode& D)
{
    TPicture& picture = *D.Picture;
    picture.Format = TPictureFormat::Png;
    const int type = png_get_color_type(D.Png, D.Info);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(D.Png, D.Info, PNG_INFO_tRNS);
    picture.ColorModel = type == PNG_COLOR_TYPE_PALETTE  ? TPictureColorModel::Palette
                         : (type & PNG_COLOR_MASK_COLOR) ? TPictureColorModel::RGB
                                                         : TPictureColorModel::Grey;
    picture.HasAlpha = alpha;
    ReadMetadata(D);
    png_set_expand(D.Png);
    png_set_scale_16(D.Png);
    png_set_gray_to_rgb(D.Png);
    png_set_bgr(D.Png);
    if (!alpha)
        png_set_filler(D.Png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(D.Png);
    png_read_update_info(D.Png, D.Info);
    AllocatePixels(picture, png_get_image_width(D.Png, D.Info), png_get_image_height(D.Png, D.Info), false,
                   alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32, *D.Options);
    if (png_get_rowbytes(D.Png, D.Info) != size_t(picture.Width) * 4)
        Fail("the PNG layout is not supported");
    D.Rows.resize(size_t(picture.Height));
    for (int32_t y = 0; y < picture.Height; ++y)
        D.Rows[size_t(y)] = picture.Image.scanLine(y);
}

// libpng reports errors by a long jump back to here; this frame holds no object with a destructor.
bool RunDecoder(TPngDecode& D)
{
    if (setjmp(png_jmpbuf(D.Png)))
        return false;
    png_set_read_fn(D.Png, &D.Source, ReadFromMemory);
    png_read_info(D.Png, D.Info);
    PrepareOutput(D);
    png_read_image(D.Png, D.Rows.data());
    png_read_end(D.Png, nullptr);
    return true;
}

} // namespace

TPicture PictureFileDetail::ReadPng(const Byte* Data, size_t Size, const TPictureLoadOptions& Options)
{
    TPicture picture;
    TPngDecode decode;
    decode.Source.Data = Data;
    decode.Source.Size = Size;
    decode.Picture = &picture;
    decode.Options = &Options;
    decode.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decode.Source, OnError, OnWarning);
    if (!decode.Png || !(decode.Info = png_create_info_struct(decode.Png)))
        FailForMemory("there is not enough memory to read the PNG data");
    // Checked again on the real size; this stops libpng itself from reading absurd headers.
    const int64_t side = std::min<int64_t>(Options.MaxPixels, PNG_UINT_31_MAX);
    png_set_user_limits(decode.Png, png_uint_32(side), png_uint_32(side));
    if (!RunDecoder(decode))
        Fail(std::string("the PNG data cannot be read (") + decode.Source.Message + ")");
    return picture;
}
