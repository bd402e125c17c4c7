// What the library's windows share: the seam through which they open their modal sub-dialogs, the
// flattening of thumbnails for showing and saving, and the thumbnail grid.
#pragma once

#include "files/StoredItems.h"
#include "image/common.h"

#include <QImage>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class QDialog;
class QListWidget;
class QWidget;

// Opens Dialog modally and returns its result; tests replace the runner to answer sub-dialogs.
int RunModalDialog(QDialog& Dialog);

// The parts of a dialog that asks for one name: a label and the name's edit in a row, OK (the
// default) and Cancel below; Cancel rejects, the caller connects OK and the edit's Return.
struct TNameDialogParts {
    QLabel* Label = nullptr;
    QLineEdit* Edit = nullptr;
    QPushButton* Ok = nullptr;
    QPushButton* Cancel = nullptr;
};
TNameDialogParts BuildNameDialog(QDialog& Dialog);
void SetModalDialogRunner(std::function<int(QDialog&)> Runner);

// The caption pair in the interface's language as a QString.
inline QString Text(const TCaptionPair& Pair)
{
    return QString::fromUtf8(Caption(Pair));
}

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
