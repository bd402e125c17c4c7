// The engine's construction, edit modes, current layer, change rectangles and accessors.
#include "engine/core.h"

#include "engine/AutoRetouch.h"

#include "image/SelectionPaint.h"
#include "image/common.h"
#include "platform/SystemMemory.h"

#include <algorithm>
#include <climits>

namespace
{

// The history may use a quarter of the machine until the owner sets its own budget.
int32_t DefaultMemoryBudgetKB()
{
    // A quarter of physical memory in kilobytes, e.g. 16 GiB gives 4 GiB, that is 4194304 KB; the
    // clamp keeps the result within the 32-bit budget field's range 0 .. INT32_MAX.
    const int64_t kilobytes = PhysicalMemoryBytes() / 4 / 1024;
    return int32_t(std::clamp<int64_t>(kilobytes, 0, INT32_MAX));
}

} // namespace

// ---- Construction -------------------------------------------------------------------------------

TMyFilter::TMyFilter(const Byte* R, const Byte* G, const Byte* B, int32_t Width, int32_t Height)
    : FWidth(Width), FHeight(Height)
{
    // The budget and heap counter are set before ConnectHistory, and the layers are created before
    // the stroke plane, because AttachStrokeMask needs FWorking to exist.
    History.FMemoryBudgetKB = DefaultMemoryBudgetKB();
    History.FHeapBytes = HeapAllocatedBytes;
    ConnectHistory();
    CreateDocumentLayers(R, G, B, true);
    FStrokeCoverage = std::make_unique<TChannel>(FWidth, FHeight);
    FWorking->AttachStrokeMask(FStrokeCoverage.get());
    FCurrent = FWorking.get();
    FCurrentKind = lkWorking;
    History.Open(FWidth, FHeight);
    ProgressStep();
    Retouch.FFilterPresets = std::make_unique<TFilterOptionPresetList>();
    View.FCheckerCols.assign(size_t(std::max(FWidth, 0)), false);
    View.FCheckerRows.assign(size_t(std::max(FHeight, 0)), false);
    FResolution = 72;
    Retouch.FRetouchActive = false;
    // SetEditMode(emNormal) clears the history, points the current layer at the working layer and
    // copies the original into it. That copy is the working layer's only fill on this path.
    SetEditMode(emNormal);
}

TMyFilter::TMyFilter(const Byte* R, const Byte* G, const Byte* B, int32_t Width, int32_t Height, TNoHistory)
    : FWidth(Width), FHeight(Height)
{
    // The light engine never calls History.Open or SetEditMode, so FEditMode stays emNone. The
    // view mode and brush-mask flag are therefore set directly, and the working layer is filled at
    // the end.
    History.FMemoryBudgetKB = DefaultMemoryBudgetKB();
    History.FHeapBytes = HeapAllocatedBytes;
    ConnectHistory();
    CreateDocumentLayers(R, G, B, false);
    FCurrent = FWorking.get();
    FCurrentKind = lkWorking;
    Retouch.FFilterPresets = std::make_unique<TFilterOptionPresetList>();
    // One flag per column and row, all false until BuildCheckerPattern sets them; std::max keeps a
    // negative size from wrapping to a huge size_t.
    View.FCheckerCols.assign(size_t(std::max(FWidth, 0)), false);
    View.FCheckerRows.assign(size_t(std::max(FHeight, 0)), false);
    Retouch.FRetouchActive = false;
    View.FViewMode = vmWorking;
    View.FShowBrushMask = 0;
    FWorking->CopyFrom(*FOriginal);
}

std::unique_ptr<TMyFilter> TMyFilter::CreateNoHistory(const Byte* R, const Byte* G, const Byte* B,
                                                      int32_t Width, int32_t Height)
{
    // The constructor taking TNoHistory is private, so std::make_unique cannot reach it and the
    // pointer is built from new here.
    return std::unique_ptr<TMyFilter>(new TMyFilter(R, G, B, Width, Height, TNoHistory{}));
}

TMyFilter::~TMyFilter() = default;

std::unique_ptr<TKIVLayer> TMyFilter::NewDocumentLayer(int32_t Width, int32_t Height) const
{
    auto layer = std::make_unique<TKIVLayer>(Width, Height);
    // Every document layer borrows the document selection, so FSelection must exist before the
    // first call.
    layer->SetSelection(FSelection.get());
    return layer;
}

void TMyFilter::CreateDocumentLayers(const Byte* R, const Byte* G, const Byte* B, bool WithBrushMask)
{
    FSelection = std::make_unique<TKIVSelect>(FWidth, FHeight, true);
    FOriginal = NewDocumentLayer(FWidth, FHeight);
    ProgressStep();
    ProgressStep();
    if (WithBrushMask) {
        Retouch.FRetouchMask = std::make_unique<TKIVSelect>(FWidth, FHeight, false);
        ProgressStep();
    }
    // 1 x 1 placeholders; a width above 1 is what SetEditMode tests to tell that retouch layers
    // were built.
    Retouch.FRetouchSmooth = NewDocumentLayer(1, 1);
    ProgressStep();
    Retouch.FRetouchDetail = NewDocumentLayer(1, 1);
    ProgressStep();
    FSelection->Clear();
    if (Retouch.FRetouchMask)
        Retouch.FRetouchMask->Clear();
    FOriginal->LoadFromBuffers(R, G, B, FWidth, FHeight);
    ProgressStep();
    // Both constructors fill the working layer from the original afterwards; one copy is enough.
    FWorking = NewDocumentLayer(FWidth, FHeight);
    ProgressStep();
}

// ---- Edit modes ---------------------------------------------------------------------------------

void TMyFilter::SetEditMode(TEditMode Mode)
{
    // Only modes 1 to 3 are accepted: emNone and emComposite (4) return without touching the
    // history or anything else.
    if (Mode < emNormal || Mode > emSelectionAside)
        return;
    // Every switch clears the history; refuse before anything changes rather than half-way.
    ClearHistory();
    View.FViewMode = vmWorking;
    // The old mode is kept before FEditMode changes, so the branches below know whether a
    // selection set aside must be restored.
    const TEditMode previous = FEditMode;
    if (Mode == emNormal) {
        View.FShowBrushMask = 0;
        FEditMode = emNormal;
        SetCurrentLayer(lkWorking);
        FWorking->CopyFrom(*FOriginal);
        if (previous == emSelectionAside)
            RestoreSelectionAside();
        if (Retouch.FRetouchDetail->FWidth > 1 || Retouch.FRetouchSmooth->FWidth > 1)
            ResetRetouchLayers();
        // The retouch layers are gone, so the brushes that need them must not act.
        Retouch.FRetouchActive = false;
    } else if (Mode == emRetouch) {
        View.FShowBrushMask = 1;
        if (previous == emNormal) {
            EnterRetouchFromNormal();
        } else {
            if (previous == emSelectionAside)
                RestoreSelectionAside();
            // Taking the bounds refreshes the active flag from the coverage.
            TRect bounds;
            FSelection->GetBounds(bounds);
            // FEditMode must be emRetouch before SetCurrentLayer, which accepts the retouch kinds
            // only in that mode; otherwise it would fall back to the working layer.
            FEditMode = emRetouch;
            SetCurrentLayer(lkRetouchSmooth);
            // False blends the retouch over the whole working layer, not only the dirty rectangle.
            UpdateRetouchPreview(false);
        }
    } else {
        // The mask is copied out before the selection is cleared; the retouch layers are not reset
        // on this path.
        SaveSelectionAside();
        View.FShowBrushMask = 0;
        FEditMode = emSelectionAside;
        SetCurrentLayer(lkWorking);
    }
}

void TMyFilter::EnterRetouchFromNormal()
{
    // The mode is set first. With an empty feathered selection it stays emRetouch, but the current
    // layer is the working layer and no retouch is active.
    FEditMode = emRetouch;
    FeatherRetouchSelection(*FSelection, Retouch.FParams);
    TRect bounds;
    FSelection->GetBounds(bounds);
    ResetRetouchLayers();
    if (bounds.IsEmpty()) {
        Retouch.FRetouchActive = false;
        FWorking->CopyFrom(*FOriginal);
        SetCurrentLayer(lkWorking);
        return;
    }
    Retouch.FRetouchActive = true;
    FWorking->SetSelection(FSelection.get());
    if (Retouch.FRetouchMask)
        Retouch.FRetouchMask->Clear();
    // The bounds just taken: scanned again, the whole coverage went through memory once more.
    BuildRetouchLayersOver(bounds);
    SetCurrentLayer(lkRetouchSmooth);
}

void TMyFilter::ResetRetouchLayers()
{
    // Replacing the layers destroys the ones FCurrent may point to. Re-selecting the same kind
    // re-points FCurrent at the new placeholder.
    Retouch.FRetouchDetail = NewDocumentLayer(1, 1);
    Retouch.FRetouchSmooth = NewDocumentLayer(1, 1);
    Retouch.FRetouchLines.reset();
    if (FCurrentKind == lkRetouchDetail || FCurrentKind == lkRetouchSmooth)
        SetCurrentLayer(FCurrentKind);
}

TRect TMyFilter::GetSelectionMaskBounds() const
{
    // The "no mask" value documented in the header: left and top at the document's far edge, right
    // and bottom at 0.
    const TRect none{FWidth, FHeight, 0, 0};
    const TKIVSelect& selection = *FSelection;
    if (!selection.FActive || !selection.FHasMask)
        return none;
    // In the mask's own coordinates, whatever the selection's origin.
    const TRect bounds = MaskBounds(selection.FMask, 0, 0);
    if (bounds.IsEmpty())
        return none;
    // Left and top are limited to the document size; right and bottom are passed on as MaskBounds
    // gave them.
    return {std::min(bounds.Left, FWidth), std::min(bounds.Top, FHeight), bounds.Right, bounds.Bottom};
}

void TMyFilter::SaveSelectionAside()
{
    const TRect bounds = GetSelectionMaskBounds();
    // The rectangle is kept even when empty. Rows are copied from the mask at its offset: bounds
    // (10, 20, 30, 25) give a 20 x 5 array whose row y comes from mask row 20 + y, from column 10.
    SavedMask.FSavedMaskRect = bounds;
    SavedMask.FSavedMask = TBoolArray();
    if (!bounds.IsEmpty()) {
        SavedMask.FSavedMask.SetSize(bounds.Width(), bounds.Height());
        for (int32_t y = 0; y < bounds.Height(); ++y)
            std::copy_n(FSelection->FMask.Row(bounds.Top + y) + bounds.Left, bounds.Width(),
                        SavedMask.FSavedMask.Row(y));
    }
    SavedMask.FSavedFeather = FSelection->FFeatherRadius;
    FSelection->Clear();
}

void TMyFilter::RestoreSelectionAside()
{
    FSelection->Clear();
    const TRect& bounds = SavedMask.FSavedMaskRect;
    // Rows go back at the saved offset only when something was saved and the selection has a hard
    // mask; the saved feather radius is applied again afterwards.
    if (!bounds.IsEmpty() && !SavedMask.FSavedMask.Empty() && FSelection->FHasMask) {
        for (int32_t y = 0; y < SavedMask.FSavedMask.Height(); ++y)
            std::copy_n(SavedMask.FSavedMask.Row(y), SavedMask.FSavedMask.Width(),
                        FSelection->FMask.Row(bounds.Top + y) + bounds.Left);
        FSelection->FActive = true;
        FSelection->Feather(SavedMask.FSavedFeather);
    }
    // The saved copy is dropped either way, so a second restore only clears the selection.
    SavedMask.FSavedMask = TBoolArray();
}

// ---- Current layer ------------------------------------------------------------------------------

void TMyFilter::SetCurrentLayer(TLayerKind Kind)
{
    // Any kind not allowed in the current mode falls back to the working layer. For example,
    // lkRetouchSmooth in normal mode gives lkWorking, and lkPreview is never chosen.
    TLayerKind chosen = lkWorking;
    if (FEditMode == emComposite) {
        if ((Kind == lkBackground && FBackground) || (Kind == lkJacket && FJacket))
            chosen = Kind;
    } else if (FEditMode == emRetouch) {
        if (Kind == lkRetouchDetail || Kind == lkRetouchSmooth)
            chosen = Kind;
    } else if (Kind == lkOriginal) {
        chosen = lkOriginal;
    }
    FCurrentKind = chosen;
    FCurrent = LayerOfKind(chosen);
}

TKIVLayer* TMyFilter::LayerOfKind(TLayerKind Kind) const
{
    switch (Kind) {
    case lkWorking:
        return FWorking.get();
    case lkOriginal:
        return FOriginal.get();
    case lkPreview:
        return FPreview.get();
    case lkBackground:
        return FBackground.get();
    case lkJacket:
        return FJacket.get();
    case lkRetouchDetail:
        return Retouch.FRetouchDetail.get();
    case lkRetouchSmooth:
        return Retouch.FRetouchSmooth.get();
    default:
        // lkNone, lkSelection and unknown values name no layer.
        return nullptr;
    }
}

TKIVLayer* TMyFilter::GetDisplayLayer() const
{
    switch (View.FViewMode) {
    case vmWorking:
        // In vmWorking the current layer is shown, which in retouch mode can be a retouch layer.
        // vmSelection, vmTinted, vmAlpha and unknown modes fall to the default, the working layer.
        return FCurrent;
    case vmOriginal:
        return FOriginal.get();
    case vmPreview:
        return FPreview ? FPreview.get() : FWorking.get();
    default:
        return FWorking.get();
    }
}

// ---- Change rectangles --------------------------------------------------------------------------

void TMyFilter::UnionDirtyRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom)
{
    const auto unite = [](TRect& Into, const TRect& R) {
        // An empty accumulated rectangle takes R as it is; otherwise the two are joined into their
        // bounding box.
        Into = Into.IsEmpty() ? R
                              : TRect{std::min(Into.Left, R.Left), std::min(Into.Top, R.Top),
                                      std::max(Into.Right, R.Right), std::max(Into.Bottom, R.Bottom)};
    };
    const TRect r{Left, Top, Right, Bottom};
    unite(FDirtyRect, r);
    // Only the dirty rectangle is clipped to the document, and the update rectangle is replaced by
    // it. The history receives the unclipped R: in a 100 x 100 document, (-5, -5, 10, 10) leaves a
    // dirty rectangle of (0, 0, 10, 10).
    FDirtyRect.Left = std::max(FDirtyRect.Left, 0);
    FDirtyRect.Top = std::max(FDirtyRect.Top, 0);
    FDirtyRect.Right = std::min(FDirtyRect.Right, FWidth);
    FDirtyRect.Bottom = std::min(FDirtyRect.Bottom, FHeight);
    FUpdateRect = FDirtyRect;
    History.AddChangedRect(r);
}

void TMyFilter::MarkRectChanged(const TRect& R)
{
    UnionDirtyRect(R);
    // The retouch refresh reads the dirty rectangle, so it must run before the rectangle is
    // cleared; FUpdateRect still holds the area afterwards.
    UpdateRetouchPreview(true);
    ClearRect(FDirtyRect);
}

void TMyFilter::MarkSelectionChanged()
{
    if (FSelection->FActive) {
        TRect bounds;
        FSelection->GetBounds(bounds);
        UnionDirtyRect(bounds);
    } else {
        // With an inactive selection the whole document is marked changed.
        UnionDirtyRect(0, 0, FWidth, FHeight);
    }
    ClearRect(FDirtyRect);
}

void TMyFilter::MarkCurrentLayerChanged()
{
    UnionDirtyRect(FCurrent->Bounds());
    ClearRect(FDirtyRect);
}

// ---- Accessors ----------------------------------------------------------------------------------

void TMyFilter::GetCurrentLayerCenter(TPoint& P) const
{
    // Integer halves: a layer at left 10 with width 5 gives X = 12.
    P = {FCurrent->FLeft + FCurrent->FWidth / 2, FCurrent->FTop + FCurrent->FHeight / 2};
}

void TMyFilter::GetCurrentLayerCorners(TPoint& TopLeft, TPoint& BottomLeft, TPoint& TopRight,
                                       TPoint& BottomRight) const
{
    // The red plane's corners, relative to the layer, in the order top-left, bottom-left,
    // top-right, bottom-right; each is shifted by the layer's position into document pixels.
    const TPoint* corners = FCurrent->FRed->FCorners;
    const auto offset = [&](const TPoint& P) { return TPoint{P.X + FCurrent->FLeft, P.Y + FCurrent->FTop}; };
    TopLeft = offset(corners[0]);
    BottomLeft = offset(corners[1]);
    TopRight = offset(corners[2]);
    BottomRight = offset(corners[3]);
}
