// The layer's bridge to 32-bit bitmaps: rows of B, G, R, A bytes split into planes and joined back.
#include "image/kivElement.h"

#include "image/Parallel.h"

#include <QImage>

#include <atomic>

namespace
{

bool IsRowFormat(QImage::Format Format)
{
    return Format == QImage::Format_ARGB32 || Format == QImage::Format_RGB32;
}

// Splits one B, G, R, A row; returns the largest alpha when the alpha is taken, else 0.
template <bool TakeAlpha>
Byte SplitRow(const Byte* Bgra, int32_t Width, Byte* Red, Byte* Green, Byte* Blue, Byte* Alpha)
{
    Byte largest = 0;
    for (int32_t x = 0; x < Width; ++x) {
        Blue[x] = Bgra[4 * x];
        Green[x] = Bgra[4 * x + 1];
        Red[x] = Bgra[4 * x + 2];
        if constexpr (TakeAlpha) {
            Alpha[x] = Bgra[4 * x + 3];
            largest = std::max(largest, Alpha[x]);
        }
    }
    return largest;
}

// Joins one row; without an alpha plane the alpha bytes are 255.
template <bool HasAlpha>
void JoinRow(const Byte* Red, const Byte* Green, const Byte* Blue, const Byte* Alpha, int32_t Width,
             Byte* Bgra)
{
    for (int32_t x = 0; x < Width; ++x) {
        Bgra[4 * x] = Blue[x];
        Bgra[4 * x + 1] = Green[x];
        Bgra[4 * x + 2] = Red[x];
        if constexpr (HasAlpha)
            Bgra[4 * x + 3] = Alpha[x];
        else
            Bgra[4 * x + 3] = 255;
    }
}

// Raises Target to Value when Value is larger, whatever other threads do at the same time.
void RaiseTo(std::atomic<int32_t>& Target, int32_t Value)
{
    int32_t seen = Target.load();
    while (Value > seen && !Target.compare_exchange_weak(seen, Value))
        continue;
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
    const Byte* bits = Bitmap.constBits();
    const qsizetype stride = Bitmap.bytesPerLine();
    std::atomic<int32_t> largestAlpha{0};
    ParallelRows(0, FHeight, [&](int32_t First, int32_t Last) {
        Byte largest = 0;
        for (int32_t y = First; y < Last; ++y) {
            const Byte* bgra = bits + stride * y;
            Byte* alpha = FAlpha->Row(y);
            largest = std::max(
                largest,
                hadAlpha ? SplitRow<true>(bgra, FWidth, FRed->Row(y), FGreen->Row(y), FBlue->Row(y), alpha)
                         : SplitRow<false>(bgra, FWidth, FRed->Row(y), FGreen->Row(y), FBlue->Row(y), alpha));
        }
        RaiseTo(largestAlpha, largest);
    });
    // An alpha that is 0 everywhere is no alpha at all: such files never meant to be transparent.
    if (largestAlpha.load() == 0)
        FreeAlpha();
}

void TKIVLayer::SaveToBitmap(QImage& Bitmap) const
{
    const QImage::Format format = FHasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    // Every byte is rewritten, so a bitmap of the right shape is reused rather than allocated again.
    if (Bitmap.width() != FWidth || Bitmap.height() != FHeight || Bitmap.format() != format)
        Bitmap = QImage(FWidth, FHeight, format);
    // Each row is written once through its own pointer, so the image must not detach inside the loop.
    Byte* bits = Bitmap.bits();
    const qsizetype stride = Bitmap.bytesPerLine();
    ParallelRows(0, FHeight, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            Byte* bgra = bits + stride * y;
            if (FHasAlpha)
                JoinRow<true>(FRed->Row(y), FGreen->Row(y), FBlue->Row(y), FAlpha->Row(y), FWidth, bgra);
            else
                JoinRow<false>(FRed->Row(y), FGreen->Row(y), FBlue->Row(y), nullptr, FWidth, bgra);
        }
    });
}
