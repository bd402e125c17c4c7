// What the library's windows share: the flattening of thumbnails for showing and saving, and the
// thumbnail grid.
#pragma once

#include "files/StoredItems.h"
#include "image/common.h"
#include "platform/widgets/CaptionTable.h"

#include <QImage>
#include <QString>

class QDialog;
class QListWidget;
class QWidget;

// Every pixel's colour over white by its alpha, made opaque; the result is Format_ARGB32.
QImage CompositeOverWhite(const QImage& Bitmap);
// Every pixel's colour over a grey checkerboard by its alpha, made opaque, so transparent parts show.
QImage CompositeOverPattern(const QImage& Bitmap);
// Whether any pixel of Bitmap is less than opaque.
bool HasTransparency(const QImage& Bitmap);

// A grid of 96 x 96 thumbnails with captions below them; Vertical lays them out in one column.
QListWidget* MakeThumbnailGrid(QWidget* Parent, const char* Name, bool Vertical);
// Item data role that holds an entry's identity (an item path, a layer index).
inline constexpr int ItemIdentityRole = 0x0100 + 1;

// The library these windows use when none is named: the program's own.
std::string DefaultLibraryRoot();
