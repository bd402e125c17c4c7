// The engine's brush tools: one call per stamp on the right target with its changed square, the
// line brush, the brush settings of each target, the warp brush and the application of a finished
// warp field.
#include "engine/core.h"

#include "engine/EditorHandOver.h"
#include "engine/Inpaint.h"
#include "image/StrokeLine.h"
#include "image/common.h"
#include "image/kivWVector.h"

#include <cmath>
#include <cstdio>

namespace
{

// The square a stamp of radius R at (X, Y) may change, right and bottom exclusive.
TRect StampSquare(int32_t X, int32_t Y, int32_t R)
{
    return {X - R, Y - R, X + R + 1, Y + R + 1};
}

} // namespace

// ---- Brush settings ------------------------------------------------------------------------------

void TMyFilter::SetBrushParams(const TBrushSettings& Brush, TBrushTarget Target)
{
    switch (Target) {
    case TBrushTarget::Selection:
        TBrushSettings{Brush.Size, 255, 0, FSelection->FColor}.ApplyTo(*FSelection);
        break;
    case TBrushTarget::CurrentLayer:
        Brush.ApplyTo(*FCurrent);
        break;
    case TBrushTarget::BrushMaskInRetouch:
        if (FEditMode == emRetouch && Retouch.FRetouchMask)
            TBrushSettings{Brush.Size, 255, 0, Retouch.FRetouchMask->FColor}.ApplyTo(*Retouch.FRetouchMask);
        break;
    case TBrushTarget::BrushMask:
        if (Retouch.FRetouchMask)
            TBrushSettings{Brush.Size, Brush.Hardness, 0, Retouch.FRetouchMask->FColor}.ApplyTo(
                *Retouch.FRetouchMask);
        break;
    default:
        break;
    }
}

int32_t TMyFilter::GetBrushSize(TBrushTarget Target) const
{
    return Target == TBrushTarget::CurrentLayer ? FCurrent->GetBrushSize() : FSelection->GetBrushSize();
}

// ---- Layer brushes -------------------------------------------------------------------------------

const TKIVLayer* TMyFilter::StrokeBase() const
{
    // Only the snapshot of a pending step on the current layer is the layer as the stroke began; a
    // stale one from an earlier step would paint old pixels back.
    if (History.PendingKind() != FCurrentKind)
        return nullptr;
    const TKIVLayer* base = History.SnapshotLayer();
    if (!base || base->FWidth != FCurrent->FWidth || base->FHeight != FCurrent->FHeight)
        return nullptr;
    return base;
}

template <class TStamp> void TMyFilter::LayerStamp(const TRect& Square, TStamp Stamp)
{
    const TKIVLayer* base = StrokeBase();
    if (!base)
        return;
    UnionDirtyRect(Square);
    Stamp(*FCurrent, *base);
    UpdateRetouchPreview(true);
    ClearRect(FDirtyRect);
}

void TMyFilter::BrushAt(int32_t X, int32_t Y)
{
    // The jitter may move the centre by up to r / 16 + 1.
    const int32_t r = FCurrent->GetBrushSize();
    LayerStamp(StampSquare(X, Y, r + (r >> 4) + 1),
               [&](TKIVLayer& L, const TKIVLayer& Base) { L.StampColorJittered(X, Y, Base); });
}

void TMyFilter::ColorBrushAt(int32_t X, int32_t Y)
{
    LayerStamp(StampSquare(X, Y, FCurrent->GetBrushSize()),
               [&](TKIVLayer& L, const TKIVLayer& Base) { L.StampColorKeepLuma(Base, X, Y); });
}

void TMyFilter::AutoColorBrushAt(int32_t X, int32_t Y)
{
    LayerStamp(StampSquare(X, Y, FCurrent->GetBrushSize()),
               [&](TKIVLayer& L, const TKIVLayer& Base) { L.StampSkinTone(Base, X, Y, 0, 0, 0); });
}

void TMyFilter::MultiplyColorBrushAt(int32_t X, int32_t Y)
{
    LayerStamp(StampSquare(X, Y, FCurrent->GetBrushSize()),
               [&](TKIVLayer& L, const TKIVLayer& Base) { L.StampMultiplyColor(Base, X, Y); });
}

void TMyFilter::BurnAt(int32_t X, int32_t Y, TToneRange Range)
{
    LayerStamp(StampSquare(X, Y, FCurrent->GetBrushSize()),
               [&](TKIVLayer& L, const TKIVLayer& Base) { L.StampBurn(Base, X, Y, Range); });
}

void TMyFilter::DodgeAt(int32_t X, int32_t Y, TToneRange Range)
{
    LayerStamp(StampSquare(X, Y, FCurrent->GetBrushSize()),
               [&](TKIVLayer& L, const TKIVLayer& Base) { L.StampDodge(Base, X, Y, Range); });
}

void TMyFilter::DesaturateAt(int32_t X, int32_t Y)
{
    LayerStamp(StampSquare(X, Y, FCurrent->GetBrushSize()),
               [&](TKIVLayer& L, const TKIVLayer& Base) { L.StampDesaturate(Base, X, Y); });
}

void TMyFilter::SaturateAt(int32_t X, int32_t Y)
{
    LayerStamp(StampSquare(X, Y, FCurrent->GetBrushSize()),
               [&](TKIVLayer& L, const TKIVLayer& Base) { L.StampSaturate(Base, X, Y); });
}

void TMyFilter::HistoryBrushAt(int32_t X, int32_t Y)
{
    LayerStamp(StampSquare(X, Y, FCurrent->GetBrushSize()),
               [&](TKIVLayer& L, const TKIVLayer& Base) { L.StampRestore(X, Y, Base, *FOriginal); });
}

void TMyFilter::CloneStampAt(int32_t X, int32_t Y, int32_t DX, int32_t DY)
{
    LayerStamp(StampSquare(X, Y, FCurrent->GetBrushSize()), [&](TKIVLayer& L, const TKIVLayer& Base) {
        L.StampClone(X, Y, DX, DY, Base, FOriginal.get(), FSelection.get(), Retouch.FParams.Reserved, true);
    });
}

void TMyFilter::BrushLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2)
{
    if (X1 == X2 && Y1 == Y2) {
        BrushAt(X1, Y1);
        return;
    }
    TKIVLayer& layer = *FCurrent;
    const int32_t r = layer.GetBrushSize();
    // The line draws soft; the operator's hardness comes back afterwards.
    const int32_t hardness = layer.FHardness;
    layer.SetHardness(0);
    try {
        // Stamps at least half a radius apart; the first one farther than that from (-1, -1).
        StampAlongSegment({X1, Y1}, {X2, Y2}, r * 0.1 * 5, {-1, -1}, [&](int32_t X, int32_t Y) {
            UnionDirtyRect(StampSquare(X, Y, r));
            layer.StampColorDithered(X, Y);
        });
    } catch (...) {
        layer.SetHardness(hardness);
        throw;
    }
    layer.SetHardness(hardness);
    UpdateRetouchPreview(true);
}

// ---- Selection brushes ---------------------------------------------------------------------------

void TMyFilter::SelectAt(int32_t X, int32_t Y)
{
    TKIVSelect& selection = *FSelection;
    if (!selection.FActive)
        selection.Clear();
    selection.SetOpacity(255);
    selection.Stamp(X, Y);
    UnionDirtyRect(StampSquare(X, Y, selection.GetBrushSize()));
    ClearRect(FDirtyRect);
}

void TMyFilter::EraseSelectionAt(int32_t X, int32_t Y)
{
    TKIVSelect& selection = *FSelection;
    selection.SetOpacity(0);
    selection.Stamp(X, Y);
    UnionDirtyRect(StampSquare(X, Y, selection.GetBrushSize()));
    ClearRect(FDirtyRect);
}

void TMyFilter::ReprocessBrushAt(int32_t X, int32_t Y)
{
    if (!Retouch.FRetouchActive || !Retouch.FRetouchMask)
        return;
    TKIVSelect& mask = *Retouch.FRetouchMask;
    mask.SetOpacity(255);
    mask.StampWithin(X, Y, FSelection.get());
    UnionDirtyRect(StampSquare(X, Y, mask.GetBrushSize()));
    ClearRect(FDirtyRect);
}

void TMyFilter::ToleranceFillAt(int32_t X, int32_t Y, int32_t Tolerance)
{
    // The fill can reach far beyond the brush: the repaint and the undo step take what it filled.
    TRect filled;
    FCurrent->ToleranceFill(X, Y, Tolerance, &filled);
    if (!filled.IsEmpty())
        UnionDirtyRect(filled);
    UpdateRetouchPreview(true);
    ClearRect(FDirtyRect);
}

// ---- Warp ----------------------------------------------------------------------------------------

void TMyFilter::WarpBrushAt(int32_t FromX, int32_t FromY, int32_t ToX, int32_t ToY)
{
    TKIVWVector* field = Warp.FWarpVector.get();
    const TKIVLayer* source = Caches.FBackup.get();
    if (!field || !source || field->FGridWidth != FCurrent->FWidth ||
        field->FGridHeight != FCurrent->FHeight || source->FWidth != FCurrent->FWidth ||
        source->FHeight != FCurrent->FHeight)
        return;
    field->StampWarp(FromX, FromY, ToX, ToY, wmMove);
    // The stamp's disc reaches r on every side, its last column and row included.
    const int32_t r = field->GetBrushSize();
    UnionDirtyRect(StampSquare(ToX, ToY, r));
    FCurrent->RenderWarp(*field, *source, FDirtyRect, 0, 0, 1, ipBilinear);
    UpdateRetouchPreview(true);
    ClearRect(FDirtyRect);
}

void TMyFilter::ApplyWarp(const TKIVWVector& Vector, const TRect& Area, int32_t Left, int32_t Top,
                          double Scale, bool Bicubic)
{
    const TKIVLayer* base = StrokeBase();
    if (!base)
        return;
    const TRect region = WarpedArea(Area, Left, Top, Scale, {0, 0, FWidth, FHeight});
    if (region.IsEmpty())
        return;
    UnionDirtyRect(region);
    RenderWarpArea(*FCurrent, *base, Vector, FDirtyRect, Left, Top, Scale, Bicubic);
    UpdateRetouchPreview(true);
    ClearRect(FDirtyRect);
}

// ---- Heal brush ----------------------------------------------------------------------------------

void TMyFilter::InpaintBrush(int32_t X, int32_t Y, int32_t OffsetX, int32_t OffsetY, int32_t Opacity,
                             bool Finish)
{
    const TKIVLayer* base = StrokeBase();
    if (!base || !Retouch.FRetouchMask)
        return;
    const int32_t r = FCurrent->GetBrushSize();
    const int32_t softness = r - Trunc(double(Opacity) * r / 255);
    if (!Finish) {
        UnionDirtyRect(StampSquare(X, Y, r));
        FCurrent->StampHealClone(X, Y, OffsetX, OffsetY, *base, FOriginal.get(), Retouch.FRetouchMask.get(),
                                 softness / 4, true);
        ClearRect(FDirtyRect);
        return;
    }
    ProgressSetTotal(r * r);
    try {
        TInpaint inpaint(FWidth, FHeight);
        // Every heal stamp of the stroke widened the history rectangle, so only it holds painted
        // pixels; while retouching, the re-retouch brush may have painted the mask too: search it all.
        const TRect stroke = History.PendingRect();
        const bool strokeOnly = !stroke.IsEmpty() && !Retouch.FRetouchActive;
        inpaint.InpaintRegion(*base, *FCurrent, *Retouch.FRetouchMask, OffsetX, OffsetY, softness / 4.0 + 1,
                              strokeOnly ? &stroke : nullptr);
        // The region is inclusive; the change rectangles exclude their right and bottom edges.
        const TRect& b = inpaint.FBounds;
        if (b.Right >= b.Left && b.Bottom >= b.Top)
            UnionDirtyRect(b.Left, b.Top, b.Right + 1, b.Bottom + 1);
    } catch (...) {
        ProgressFinish();
        throw;
    }
    ProgressFinish();
    Retouch.FRetouchMask->Clear();
    UpdateRetouchPreview(true);
    ClearRect(FDirtyRect);
}
