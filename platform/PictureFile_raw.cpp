// Camera RAW files through LibRaw: demosaiced with the camera's white balance into 8-bit sRGB.
#include "platform/PictureFile_internal.h"

#include <libraw/libraw.h>

using namespace PictureFileDetail;

namespace
{

constexpr int64_t RawWorkBytesPerPixel = 2 + 8 + 6;

// Called by LibRaw where the data are damaged or end early; it decodes on with made-up values, so the
// note is kept and the picture refused.
void NoteDataError(void* User, const char*, const int Offset)
{
    *static_cast<int*>(User) = Offset < 0 ? 2 : 1;
}

[[noreturn]] void FailRaw(const char* What, int Code)
{
    Fail(std::string(What) + " (" + libraw_strerror(Code) + ")");
}

struct TRawImageDeleter {
    void operator()(libraw_processed_image_t* Image) const { LibRaw::dcraw_clear_mem(Image); }
};

void CopyPixels(const libraw_processed_image_t& Image, TPicture& Picture)
{
    const int colours = Image.colors;
    for (int32_t y = 0; y < Picture.Height; ++y) {
        const Byte* in = Image.data + size_t(y) * Picture.Width * colours;
        Byte* out = Picture.Image.scanLine(y);
        for (int32_t x = 0; x < Picture.Width; ++x, in += colours, out += 4) {
            out[0] = in[colours >= 3 ? 2 : 0];
            out[1] = in[colours >= 3 ? 1 : 0];
            out[2] = in[0];
            out[3] = 255;
        }
    }
}

} // namespace

TPicture PictureFileDetail::ReadRaw(const Byte* Data, size_t Size, const TPictureLoadOptions& Options)
{
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    int dataError = 0;
    raw->set_dataerror_handler(NoteDataError, &dataError);
    raw->imgdata.params.output_bps = 8;
    raw->imgdata.params.use_camera_wb = 1;
    // LibRaw only reads the buffer, but its interface is not const.
    if (const int code = raw->open_buffer(const_cast<Byte*>(Data), Size); code != LIBRAW_SUCCESS)
        FailRaw("the camera RAW file cannot be read", code);
    CheckDimensions(raw->imgdata.sizes.width, raw->imgdata.sizes.height, Options);
    // LibRaw keeps the raw samples, four 16-bit channels per pixel while developing, and its output.
    CheckDimensions(raw->imgdata.sizes.raw_width, raw->imgdata.sizes.raw_height, Options,
                    RawWorkBytesPerPixel);
    if (const int code = raw->unpack(); code != LIBRAW_SUCCESS)
        FailRaw("the camera RAW data cannot be unpacked", code);
    if (dataError)
        Fail(dataError == 2 ? "the camera RAW data end before the picture is complete"
                            : "the camera RAW data are damaged");
    if (const int code = raw->dcraw_process(); code != LIBRAW_SUCCESS)
        FailRaw("the camera RAW data cannot be developed", code);
    int code = LIBRAW_SUCCESS;
    std::unique_ptr<libraw_processed_image_t, TRawImageDeleter> image(raw->dcraw_make_mem_image(&code));
    if (!image || code != LIBRAW_SUCCESS)
        FailRaw("the camera RAW picture cannot be made", code);
    if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || (image->colors != 1 && image->colors < 3))
        Fail("the camera RAW picture has an unexpected layout");
    TPicture picture;
    picture.Format = TPictureFormat::Raw;
    picture.ColorModel = image->colors == 1 ? TPictureColorModel::Grey : TPictureColorModel::RGB;
    AllocatePixels(picture, image->width, image->height, false, QImage::Format_RGB32, Options);
    CopyPixels(*image, picture);
    return picture;
}
