// The library windows' shared pieces: thumbnail flattening and the grid.
#include "files/LibraryDialogKit.h"

#include "platform/widgets/WindowKit.h"

#include <QListWidget>

#include <functional>

namespace
{

// Side of one checkerboard square in pixels; the grey and white squares alternate every
// CheckerCell columns and rows.
constexpr int CheckerCell = 8;

// Blends each pixel straight over the grey level Behind gives for its position, rounding to
// nearest. For example, channel 200 at alpha 128 over white gives (200*128 + 255*127 + 127) / 255
// = 227.
QImage Composite(const QImage& Bitmap, const std::function<Byte(int32_t X, int32_t Y)>& Behind)
{
    QImage image = Bitmap.convertToFormat(QImage::Format_ARGB32);
    // A null conversion of a non-null picture means the copy could not be allocated.
    if (image.isNull() && !Bitmap.isNull())
        throw EVistrelError("there is not enough memory to flatten a thumbnail");
    for (int32_t y = 0; y < image.height(); ++y) {
        Byte* p = image.scanLine(y);
        for (int32_t x = 0; x < image.width(); ++x, p += 4) {
            const uint32_t a = p[3], back = Behind(x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = Byte((p[c] * a + back * (255 - a) + 127) / 255);
            p[3] = 255;
        }
    }
    return image;
}

} // namespace

QImage CompositeOverWhite(const QImage& Bitmap)
{
    return Composite(Bitmap, [](int32_t, int32_t) { return Byte(255); });
}

QImage CompositeOverPattern(const QImage& Bitmap)
{
    return Composite(Bitmap, [](int32_t X, int32_t Y) {
        // Square parity picks the shade: pixel (9, 0) lies in square (1, 0), an odd sum, so it is
        // grey 204, while (0, 0) is white 255.
        return Byte(((X / CheckerCell + Y / CheckerCell) & 1) ? 204 : 255);
    });
}

bool HasTransparency(const QImage& Bitmap)
{
    // A format without alpha has only opaque pixels, so the scan is skipped.
    if (!Bitmap.hasAlphaChannel())
        return false;
    const QImage image = Bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int32_t y = 0; y < image.height(); ++y) {
        const Byte* p = image.constScanLine(y);
        for (int32_t x = 0; x < image.width(); ++x, p += 4)
            if (p[3] != 255)
                return true;
    }
    return false;
}

QListWidget* MakeThumbnailGrid(QWidget* Parent, const char* Name, bool Vertical)
{
    auto* grid = new QListWidget(Parent);
    grid->setObjectName(Name);
    grid->setViewMode(QListView::IconMode);
    grid->setIconSize(QSize(LibraryThumbnailSize, LibraryThumbnailSize));
    // The grid cell leaves 30 pixels across and 36 down around the icon for the caption.
    grid->setGridSize(QSize(LibraryThumbnailSize + 30, LibraryThumbnailSize + 36));
    grid->setResizeMode(QListView::Adjust);
    grid->setMovement(QListView::Static);
    grid->setWordWrap(true);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Top-to-bottom flow without wrapping puts every thumbnail in a single column.
    if (Vertical) {
        grid->setFlow(QListView::TopToBottom);
        grid->setWrapping(false);
    }
    return grid;
}

std::string DefaultLibraryRoot()
{
    return StoredImagesFolder();
}
