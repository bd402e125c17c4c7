// The picture loader's bridge to Photoshop documents: their flattened picture, without the layers.
#include "platform/PictureFile_internal.h"
#include "platform/PsdLayers.h"

namespace PictureFileDetail
{

// Loads the document with layer reading turned off and with the pixel cap from the options, then
// labels the image that TPSDGraphic produced.
TPicture ReadPsd(const Byte* Data, size_t Size, const TPictureLoadOptions& Options)
{
    TPSDGraphic graphic;
    graphic.FMaxPixels = Options.MaxPixels;
    graphic.FReadLayers = false;
    graphic.LoadFromStream(Data, Size);
    TPicture picture;
    picture.Format = TPictureFormat::Psd;
    // The header mode sets only the reported colour model; the pixels come from graphic.Picture
    // unchanged. Modes 0, 1 and 8 give Grey, 2 gives Palette, 4 gives CMYK, and any other value
    // gives RGB.
    switch (graphic.FHeader.Mode) {
    case 0:
    case 1:
    case 8:
        picture.ColorModel = TPictureColorModel::Grey;
        break;
    case 2:
        picture.ColorModel = TPictureColorModel::Palette;
        break;
    case 4:
        picture.ColorModel = TPictureColorModel::CMYK;
        break;
    default:
        picture.ColorModel = TPictureColorModel::RGB;
        break;
    }
    picture.Image = std::move(graphic.Picture);
    picture.Width = picture.Image.width();
    picture.Height = picture.Image.height();
    picture.HasAlpha = picture.Image.hasAlphaChannel();
    // QImage keeps dots per metre, and multiplying by 0.0254 gives dots per inch, so 11811 per
    // metre becomes about 300.
    picture.DpiX = picture.Image.dotsPerMeterX() * 0.0254;
    picture.DpiY = picture.Image.dotsPerMeterY() * 0.0254;
    // With no resolution in the file, both values are zeroed, so whatever density the QImage
    // carries is not reported as the file's.
    if (!graphic.FImage.HasResolution)
        picture.DpiX = picture.DpiY = 0;
    return picture;
}

} // namespace PictureFileDetail
