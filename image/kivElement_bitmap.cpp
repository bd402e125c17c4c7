// The layer's bridge to 32-bit bitmaps: rows of B, G, R, A bytes split into planes and joined back.
#include "image/kivElement.h"

#include <QImage>

namespace
{

bool IsRowFormat(QImage::Format Format)
{
    return Format == QImage::Format_ARGB32 || Format == QImage::Format_RGB32;
}

} // namespace

void TKIVLayer::LoadFromGraphic(QImage& Bitmap)
{
    const bool hadAlpha = Bitmap.hasAlphaChannel();
    if (!IsRowFormat(Bitmap.format()))
        Bitmap.convertTo(QImage::Format_ARGB32);
    // The planes must hold the whole bitmap, or the rows below would run past them.
    SetSize(Bitmap.width(), Bitmap.height());
    if (!FHasAlpha)
        CreateAlpha();
    Byte largestAlpha = 0;
    for (int32_t y = 0; y < FHeight; ++y) {
        const Byte* bgra = Bitmap.constScanLine(y);
        Byte* red = FRed->Row(y);
        Byte* green = FGreen->Row(y);
        Byte* blue = FBlue->Row(y);
        Byte* alpha = FAlpha->Row(y);
        for (int32_t x = 0; x < FWidth; ++x, bgra += 4) {
            blue[x] = bgra[0];
            green[x] = bgra[1];
            red[x] = bgra[2];
            if (hadAlpha) {
                alpha[x] = bgra[3];
                largestAlpha = std::max(largestAlpha, bgra[3]);
            }
        }
    }
    // An alpha that is 0 everywhere is no alpha at all: such files never meant to be transparent.
    if (largestAlpha == 0)
        FreeAlpha();
}

void TKIVLayer::SaveToBitmap(QImage& Bitmap) const
{
    Bitmap = QImage(FWidth, FHeight, FHasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int32_t y = 0; y < FHeight; ++y) {
        Byte* bgra = Bitmap.scanLine(y);
        const Byte* red = FRed->Row(y);
        const Byte* green = FGreen->Row(y);
        const Byte* blue = FBlue->Row(y);
        const Byte* alpha = FHasAlpha ? FAlpha->Row(y) : nullptr;
        for (int32_t x = 0; x < FWidth; ++x, bgra += 4) {
            bgra[0] = blue[x];
            bgra[1] = green[x];
            bgra[2] = red[x];
            bgra[3] = alpha ? alpha[x] : Byte(255);
        }
    }
}
