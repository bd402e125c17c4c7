// Document geometry: the quarter turn of everything the document owns, the free rotation and the frame
// transform of the current layer, and the scaled copy of the current layer for the warp editor.
#include "engine/core.h"

#include "engine/EditorHandOver.h"
#include "image/common.h"

#include <cmath>
#include <numbers>

namespace
{

// Where the rectangle (Left, Top, Width x Height) of a Width x Height document lies after a quarter
// turn of the document: clockwise (x, y) goes to (H - 1 - y, x), counter-clockwise to (y, W - 1 - x).
TPoint TurnedOrigin(const TRect& R, int32_t DocWidth, int32_t DocHeight, bool CounterClockwise)
{
    // The new top-left corner is the turned image of the corner that ends up smallest on both
    // axes. For a 10 x 6 document and the rectangle (2, 1)-(5, 3), counter-clockwise gives (1, 10
    // - 5) = (1, 5) and clockwise gives (6 - 3, 2) = (3, 2).
    if (CounterClockwise)
        return {R.Top, DocWidth - R.Right};
    return {DocHeight - R.Bottom, R.Left};
}

// Right and Bottom lie one past the last pixel, which is the form TurnedOrigin expects.
TRect Bounds(const TKIVBase& Element)
{
    return {Element.FLeft, Element.FTop, Element.FLeft + Element.FWidth, Element.FTop + Element.FHeight};
}

void TurnLayer(TKIVLayer* Layer, int32_t DocWidth, int32_t DocHeight, bool CounterClockwise)
{
    // An empty layer is left where it is, so it is never moved to an origin worked out from a
    // zero-sized rectangle.
    if (!Layer || Layer->FWidth <= 0 || Layer->FHeight <= 0)
        return;
    // The origin is taken from the bounds before Rotate90 changes the layer's shape.
    const TPoint origin = TurnedOrigin(Bounds(*Layer), DocWidth, DocHeight, CounterClockwise);
    Layer->Rotate90(CounterClockwise);
    Layer->SetOrigin(origin.X, origin.Y);
}

void TurnSelection(TKIVSelect* Selection, int32_t DocWidth, int32_t DocHeight, bool CounterClockwise)
{
    if (!Selection || Selection->FWidth <= 0 || Selection->FHeight <= 0)
        return;
    const TPoint origin = TurnedOrigin(Bounds(*Selection), DocWidth, DocHeight, CounterClockwise);
    Selection->Rotate90(CounterClockwise);
    Selection->SetPosition(origin.X, origin.Y);
    // The coverage plane must follow the selection's new position, or the mask would stay in the
    // old frame.
    Selection->FCoverage->SetOrigin(origin.X, origin.Y);
}

// Builds an h x w mask with the same mapping as TurnedOrigin. Clockwise, a 3 x 2 mask's pixel (0,
// 0) lands at (2 - 1 - 0, 0) = (1, 0).
TBoolArray TurnMask(const TBoolArray& Mask, bool CounterClockwise)
{
    const int32_t w = Mask.Width(), h = Mask.Height();
    TBoolArray turned(h, w);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (CounterClockwise)
                turned(y, w - 1 - x) = Mask(x, y);
            else
                turned(h - 1 - y, x) = Mask(x, y);
        }
    return turned;
}

} // namespace

void TMyFilter::Rotate90(bool CounterClockwise)
{
    // The history is emptied by the turn; refusing before anything turns keeps the document whole.
    History.RequireIdle("Clear History while processing!!");
    // The old size is kept because every turn below is worked in the old frame, before the swap
    // further down.
    const int32_t w = FWidth, h = FHeight;
    const auto turnLayer = [&](TKIVLayer* Layer) { TurnLayer(Layer, w, h, CounterClockwise); };
    // The five progress steps match the five ProgressStep calls in this method.
    ProgressSetTotal(5);
    turnLayer(FOriginal.get());
    ProgressStep();
    turnLayer(FWorking.get());
    ProgressStep();
    TurnSelection(FSelection.get(), w, h, CounterClockwise);
    ProgressStep();

    // Everything else the document owns turns with it, so that nothing is left in the old frame.
    for (TKIVLayer* layer : {FBackground.get(), FJacket.get(), Retouch.FRetouchDetail.get(),
                             Retouch.FRetouchSmooth.get(), Caches.FBackup.get()})
        if (layer && (layer->FWidth > 1 || layer->FHeight > 1))
            turnLayer(layer);
    for (auto& layer : Templates.FTemplates)
        turnLayer(layer.get());
    // TurnSelection returns at once when there is no retouch mask.
    TurnSelection(Retouch.FRetouchMask.get(), w, h, CounterClockwise);
    if (TChannel* lines = Retouch.FRetouchLines.get()) {
        const TPoint origin = TurnedOrigin(lines->Bounds(), w, h, CounterClockwise);
        CounterClockwise ? lines->Rotate90CCW() : lines->Rotate90CW();
        lines->SetOrigin(origin.X, origin.Y);
    }
    if (!SavedMask.FSavedMask.Empty() && !SavedMask.FSavedMaskRect.IsEmpty()) {
        // The saved mask is turned only when both the mask and its rectangle hold something. The
        // new rectangle's width is the old height.
        const TPoint origin = TurnedOrigin(SavedMask.FSavedMaskRect, w, h, CounterClockwise);
        SavedMask.FSavedMask = TurnMask(SavedMask.FSavedMask, CounterClockwise);
        SavedMask.FSavedMaskRect = {origin.X, origin.Y, origin.X + SavedMask.FSavedMaskRect.Height(),
                                    origin.Y + SavedMask.FSavedMaskRect.Width()};
    }
    // A warp field belongs to the frame it was painted in.
    Warp.FWarpVector.reset();

    // After the turn the checker holds one column flag per old row and one row flag per old
    // column.
    View.FCheckerCols.assign(size_t(h), false);
    View.FCheckerRows.assign(size_t(w), false);
    std::swap(FWidth, FHeight);
    // The history's sizes and rectangles are changed only after every layer has turned.
    History.RotateSize();
    ClearRect(FDirtyRect);
    ClearRect(FUpdateRect);
    History.ClearPendingRect();
    ProgressStep();

    // The stroke plane is made anew at the swapped size, since FWidth and FHeight have already
    // been swapped here.
    if (FStrokeCoverage) {
        FStrokeCoverage = std::make_unique<TChannel>(FWidth, FHeight);
        for (TKIVLayer* layer :
             {FWorking.get(), Retouch.FRetouchSmooth.get(), FBackground.get(), FJacket.get()})
            if (layer && layer->FHasStrokeMask)
                layer->AttachStrokeMask(FStrokeCoverage.get());
        // The working layer gets the new plane whether or not it had a stroke mask before.
        FWorking->AttachStrokeMask(FStrokeCoverage.get());
    }
    ProgressStep();
    ProgressFinish();
}

void TMyFilter::RotateLayer(double Degrees)
{
    // A NaN or infinite angle leaves the layer untouched.
    if (!std::isfinite(Degrees))
        return;
    TKIVLayer& layer = *FCurrent;
    // Marking the bounds both before and after the rotation repaints what the layer leaves and
    // what it now covers.
    UnionDirtyRect(Bounds(layer));
    ProgressSetTotal(6 * FWidth);
    layer.RotateAngle(Degrees);
    UnionDirtyRect(Bounds(layer));
    ClearRect(FDirtyRect);
    ProgressFinish();
}

void TMyFilter::TransformLayer(int32_t Left, int32_t Top, double Angle, double ScaleX, double ScaleY)
{
    TKIVLayer& layer = *FCurrent;
    const bool moveOnly = Angle == 0 && ScaleX == 1 && ScaleY == 1;
    // The size test clamps to 1e9 before Round so that a huge product stays in range, and it also
    // refuses any result wider or taller than 1e5 pixels. A scale of 0.001 on a 400-pixel layer
    // gives 0.4, which rounds to 0 and is refused.
    if (!moveOnly) {
        // A scale that would leave no pixel is refused before anything changes.
        if (!std::isfinite(Angle) || !(ScaleX > 0) || !(ScaleY > 0) || !std::isfinite(ScaleX) ||
            !std::isfinite(ScaleY) || Round(std::min(ScaleX * layer.FWidth, 1e9)) < 1 ||
            Round(std::min(ScaleY * layer.FHeight, 1e9)) < 1 || ScaleX * layer.FWidth > 1e5 ||
            ScaleY * layer.FHeight > 1e5)
            return;
    }
    UnionDirtyRect(Bounds(layer));
    ProgressSetTotal(12 * std::max(layer.FWidth, layer.FHeight));
    if (!moveOnly) {
        const TPoint* c = layer.FRed->FCorners;
        // The layer's current angle in degrees is read from the red plane's corners 0 and 2. The
        // layer is turned back to level so that the resize works on unrotated pixels.
        const double own = std::atan2(c[2].Y - c[0].Y, c[2].X - c[0].X) * 180 / std::numbers::pi;
        if (own != 0)
            layer.RotateAngle(-own);
        const int32_t total = 12 * Round(ScaleY * layer.FHeight);
        ProgressSetTotal(total);
        // The bar is placed a third of the way, then two thirds, as each stage sets a new total.
        if (ProgressTarget)
            ProgressTarget->SetPartsComplete(total / 3);
        // A scale within 0.0002 of 1 on both axes skips the resize.
        if (ScaleX < 0.9998 || ScaleX > 1.0002 || ScaleY < 0.9998 || ScaleY > 1.0002)
            layer.ResizeTo(std::max(1, Round(ScaleX * layer.FWidth)),
                           std::max(1, Round(ScaleY * layer.FHeight)));
        const int32_t total2 = 15 * std::max(layer.FWidth, layer.FHeight);
        ProgressSetTotal(total2);
        if (ProgressTarget)
            ProgressTarget->SetPartsComplete(total2 * 2 / 3);
        // Angle is in radians. The old angle is added back, so a layer at 30 degrees given pi / 6
        // ends at 60 degrees.
        layer.RotateAngle(Angle * 180 / std::numbers::pi + own);
    }
    // The origin is set last because the rotations and the resize may change the layer's bounds.
    layer.SetOrigin(Left, Top);
    UnionDirtyRect(Bounds(layer));
    ClearRect(FDirtyRect);
    ProgressFinish();
}

// The leading :: calls the free function of the same name over the whole document, not this
// method.
void TMyFilter::CopyLayerRegionScaled(std::unique_ptr<TKIVLayer>& Layer,
                                      std::unique_ptr<TKIVSelect>& Selection, int32_t Percent, TRect& Region)
{
    ::CopyLayerRegionScaled(*FCurrent, {0, 0, FWidth, FHeight}, Percent, Layer, Selection, Region);
}
