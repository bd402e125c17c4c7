// The picture loader's bridge to the program's own files: the first page of a "Zv" container.
#include "platform/PictureFile_internal.h"
#include "platform/TiffContainer.h"

namespace PictureFileDetail
{

TPicture ReadContainer(const Byte* Data, size_t Size, const TPictureLoadOptions& Options)
{
    TZvTIFFGraphic graphic;
    // The limit is set on the graphic before LoadFromStream runs.
    graphic.FMaxPixels = Options.MaxPixels;
    TPicture picture;
    graphic.LoadFromStream(Data, Size, picture.Image);
    const TZvImageProperties& properties = graphic.Properties();
    picture.Format = TPictureFormat::Container;
    // TIFF photometric values 0 and 1 (WhiteIsZero and BlackIsZero) are grey; every other value is
    // treated as RGB.
    picture.ColorModel = properties.Photometric <= 1 ? TPictureColorModel::Grey : TPictureColorModel::RGB;
    picture.Width = picture.Image.width();
    picture.Height = picture.Image.height();
    // Samples beyond the colour ones mean alpha: two samples for grey, or four for RGB, set
    // HasAlpha.
    picture.HasAlpha = properties.SamplesPerPixel > (properties.Photometric <= 1 ? 1u : 3u);
    // Without alpha the pixels are only relabelled, not converted, so their fourth byte is not
    // read as transparency.
    if (!picture.HasAlpha)
        picture.Image.reinterpretAsFormat(QImage::Format_RGB32);
    picture.DpiX = properties.XResolution;
    picture.DpiY = properties.YResolution;
    return picture;
}

} // namespace PictureFileDetail
