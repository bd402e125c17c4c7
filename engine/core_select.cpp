// Small commands on the document selection, desaturation, and the colour under the cursor.
#include "engine/core.h"

#include "image/common.h"

// Every pixel is selected, so the whole document is added to the repaint area.
void TMyFilter::SelectAll()
{
    FSelection->SelectAll();
    UnionDirtyRect(0, 0, FWidth, FHeight);
    ClearRect(FDirtyRect);
}

void TMyFilter::Deselect()
{
    // The bounds are read before Clear, because a cleared selection would report nothing left to
    // repaint.
    TRect covered;
    FSelection->GetBounds(covered);
    FSelection->Clear();
    // An empty selection adds nothing to the repaint area.
    if (!covered.IsEmpty())
        UnionDirtyRect(covered);
    ClearRect(FDirtyRect);
}

void TMyFilter::ToggleSelectionActive()
{
    FSelection->FActive = !FSelection->FActive;
    UnionDirtyRect(0, 0, FWidth, FHeight);
    ClearRect(FDirtyRect);
}

void TMyFilter::FeatherSelection(double Radius)
{
    FSelection->Feather(Radius);
}

bool TMyFilter::NoteSelectionFeather(double Radius)
{
    // Writing the test as !(Radius > 0) rejects NaN as well as zero and negative radii. A
    // selection with empty mask bounds also returns false and leaves the stored radius unchanged.
    if (!(Radius > 0) || GetSelectionMaskBounds().IsEmpty())
        return false;
    FSelection->FFeatherRadius = Radius;
    return true;
}

void TMyFilter::FillSelectAt(int32_t X, int32_t Y)
{
    TRect filled;
    // FloodFillUnselected reports in filled the rectangle it changed; an empty one adds no repaint
    // area.
    FSelection->FloodFillUnselected(X, Y, filled);
    if (!filled.IsEmpty())
        UnionDirtyRect(filled);
    ClearRect(FDirtyRect);
}

void TMyFilter::Desaturate(TLayerKind LayerKind)
{
    // Only the working layer can be desaturated; any other kind throws before anything changes.
    if (LayerKind != lkWorking)
        throw EVistrelError("Desaturate: Unsupported Layer");
    FCurrent->Desaturate(false);
    MarkRectChanged(SelectionOrDocument());
}

TColor TMyFilter::GetColorAt(int32_t X, int32_t Y) const
{
    // Outside composite mode the colour comes straight from the current layer, without averaging.
    if (FEditMode != emComposite)
        return FCurrent->GetColorAt(X, Y, 1);
    // The composite gives every point a colour, outside the document too (the checkerboard).
    std::array<int32_t, 3> sum{};
    std::array<Byte, 3> pixel{};
    // The result is the mean of the 3 x 3 block centred on (X, Y). For example, nine pixels with a
    // red byte of 200 sum to 1800, and 1800 / 9 gives 200.
    for (int32_t y = Y - 1; y <= Y + 1; ++y)
        for (int32_t x = X - 1; x <= X + 1; ++x) {
            CompositePixel(View.FCompositeLayers, x, y, pixel);
            for (size_t c = 0; c < 3; ++c)
                sum[c] += pixel[c];
        }
    // The composite's bytes are blue, green, red.
    return RGBColor(Byte(sum[2] / 9), Byte(sum[1] / 9), Byte(sum[0] / 9));
}

TColor TMyFilter::GetPreviewColorAt(int32_t X, int32_t Y) const
{
    // A backup of preview kind, when one exists, is read in place of FPreview. With neither, the
    // result is 0.
    if (Caches.FBackupKind == lkPreview && Caches.FBackup)
        return Caches.FBackup->GetColorAt(X, Y, 1);
    return FPreview ? FPreview->GetColorAt(X, Y, 1) : 0;
}
