// The tone and colour commands and the adjustments that dialogs preview live: layer backups, dust
// removal, soft blur, unsharp mask with its kept blur, shadow/highlight with its kept stages, sepia.
#include "engine/core.h"

#include "image/Parallel.h"
#include "image/common.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{

// Gives the layer's place in document coordinates as a half-open rectangle: Right is Left + Width
// and Bottom is Top + Height, so a layer 10 wide at Left 5 spans 5 .. 15.
TRect LayerRect(const TKIVLayer& Layer)
{
    return {Layer.FLeft, Layer.FTop, Layer.FLeft + Layer.FWidth, Layer.FTop + Layer.FHeight};
}

// Does the same as LayerRect for a single plane, which may sit at an origin of its own.
TRect PlaneRect(const TChannel& Plane)
{
    return {Plane.FLeft, Plane.FTop, Plane.FLeft + Plane.FWidth, Plane.FTop + Plane.FHeight};
}

// Makes a new layer with R's size, placed at R's top-left corner, so that it lines up pixel for
// pixel with whatever R was taken from.
std::unique_ptr<TKIVLayer> LayerAt(const TRect& R)
{
    return std::make_unique<TKIVLayer>(TKIVLayer::CreateWithOrigin(R.Width(), R.Height(), R.Left, R.Top));
}

// Makes a selection with R's size and origin, so a layer made by LayerAt over the same R can point
// at it.
std::unique_ptr<TKIVSelect> SelectionAt(const TRect& R)
{
    return std::make_unique<TKIVSelect>(
        TKIVSelect::CreateWithOrigin(R.Width(), R.Height(), R.Left, R.Top, false));
}

// The rectangle with at least one pixel, so that buffers made for an empty one still exist.
TRect AtLeastOnePixel(const TRect& R)
{
    // For example, the empty rectangle (5, 5, 5, 5) becomes (5, 5, 6, 6). A rectangle that already
    // has pixels comes back unchanged.
    return {R.Left, R.Top, std::max(R.Right, R.Left + 1), std::max(R.Bottom, R.Top + 1)};
}

// Target := (Source (256 - q) + Corrected q) >> 8 over Rect with q = Round(Amount 256) kept within
// 0 .. 256, so that no amount leaves the range between the two pictures. Target may be Source.
void BlendByAmount(TKIVLayer& Target, const TKIVLayer& Source, const TKIVLayer& Corrected, double Amount,
                   const TRect& Rect)
{
    // For example, Amount 0.5 gives q = 128. A source value of 100 and a corrected value of 200
    // then give (100·128 + 200·128) >> 8 = 150. Amount 1 gives q = 256, which yields the corrected
    // value exactly; Amount 0 yields the source.
    const double scaled = Amount * 256;
    // NaN is caught first, because std::clamp passes NaN through unchanged and Round would then
    // get an undefined value.
    const int32_t q = std::isnan(scaled) ? 0 : Round(std::clamp(scaled, 0.0, 256.0));
    // Only the part of Rect covered by all three layers is blended, so every row pointer taken
    // below lies inside its plane.
    const TRect area = IntersectRect(IntersectRect(Rect, LayerRect(Target)),
                                     IntersectRect(LayerRect(Source), LayerRect(Corrected)));
    if (area.IsEmpty())
        return;
    // Only the colour planes are blended; alpha is left as it is.
    TChannel* targets[3] = {Target.FRed.get(), Target.FGreen.get(), Target.FBlue.get()};
    const TChannel* sources[3] = {Source.FRed.get(), Source.FGreen.get(), Source.FBlue.get()};
    const TChannel* corrected[3] = {Corrected.FRed.get(), Corrected.FGreen.get(), Corrected.FBlue.get()};
    const int32_t n = area.Width();
    // Threads take separate bands of rows. Each output byte is written after its own source byte
    // is read at the same index, so Target may be Source.
    ParallelRows(area.Top, area.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y)
            for (size_t c = 0; c < 3; ++c) {
                // The document's y and x are turned into offsets within each plane, since the
                // three layers may sit at different origins.
                Byte* out = targets[c]->Row(y - targets[c]->FTop) + (area.Left - targets[c]->FLeft);
                const Byte* s = sources[c]->Row(y - sources[c]->FTop) + (area.Left - sources[c]->FLeft);
                const Byte* k = corrected[c]->Row(y - corrected[c]->FTop) + (area.Left - corrected[c]->FLeft);
                for (int32_t x = 0; x < n; ++x)
                    out[x] = Byte((s[x] * (256 - q) + k[x] * q) >> 8);
            }
    });
}

// Every other field keeps its default. The brightness is clamped to the int8_t range, so 200
// becomes 127 and -300 becomes -128.
TColorBalanceParams BrightnessOnly(int32_t Brightness)
{
    TColorBalanceParams params;
    params.Brightness = int8_t(std::clamp(Brightness, -128, 127));
    return params;
}

} // namespace

// ---- Shared rules -------------------------------------------------------------------------------

TKIVLayer* TMyFilter::AdjustTarget(TLayerKind LayerKind) const
{
    // Any kind but the preview gives FCurrent, which may be null. Callers check the result.
    return LayerKind == lkPreview ? FPreview.get() : FCurrent;
}

TRect TMyFilter::SelectionOrDocument() const
{
    // With no active selection the whole document counts as changed.
    if (!FSelection->FActive)
        return {0, 0, FWidth, FHeight};
    TRect bounds;
    FSelection->GetBounds(bounds);
    return bounds;
}

// Uses the layer's own selection, clipped to the layer's rectangle. When the layer has no active
// selection, the whole layer is used.
TRect TMyFilter::AdjustRect(const TKIVLayer& Layer)
{
    if (!Layer.FSelection || !Layer.FSelection->FActive)
        return LayerRect(Layer);
    TRect bounds;
    Layer.FSelection->GetBounds(bounds);
    return IntersectRect(bounds, LayerRect(Layer));
}

// ---- Tone and colour ----------------------------------------------------------------------------

void TMyFilter::ApplyColorBalance(const TColorBalanceParams& Params, TLayerKind LayerKind)
{
    TKIVLayer* target = AdjustTarget(LayerKind);
    if (!target)
        return;
    // The second argument is true only in normal edit mode.
    target->ApplyColorBalance(Params, FEditMode == emNormal);
    // Changes to the preview are never marked as document changes; only the real layers are.
    if (LayerKind != lkPreview)
        MarkRectChanged(SelectionOrDocument());
}

void TMyFilter::ApplyHueSaturation(const THueSaturationParams& Params, TLayerKind LayerKind)
{
    const bool normal = FEditMode == emNormal;
    // In normal mode the working layer takes the change even while the original is the current layer.
    TKIVLayer* target = LayerKind == lkPreview ? FPreview.get() : normal ? FWorking.get() : FCurrent;
    if (!target)
        return;
    target->ShiftHSL(Params, normal);
    if (LayerKind != lkPreview)
        MarkRectChanged(SelectionOrDocument());
}

void TMyFilter::ApplyLevels(const TLevelsParams& Params, TLayerKind LayerKind)
{
    TKIVLayer* target = AdjustTarget(LayerKind);
    if (!target)
        return;
    // The preview is masked by its own preview mask, and other layers by the document selection.
    // Masking applies only when that selection exists and is active.
    const TKIVSelect* selection = LayerKind == lkPreview ? FPreviewMask.get() : FSelection.get();
    const bool masked = selection && selection->FActive;
    const TLevelBounds& o = Params.Overall;
    // The first set pairs the per-channel bounds with a gamma of 1.0. The second repeats the
    // overall bounds for each of the three channels and carries the chosen gamma.
    target->ApplyLevelsTwice({Params.Channels, 1.0}, {{o, o, o}, Params.Gamma}, masked);
    if (LayerKind != lkPreview)
        MarkRectChanged(SelectionOrDocument());
}

// ---- Backups ------------------------------------------------------------------------------------

void TMyFilter::BackupLayer(TLayerKind Kind)
{
    // Any old backup is dropped first. An unsupported kind or a missing layer then leaves no
    // backup at all, and both restore methods do nothing.
    Caches.FBackup.reset();
    Caches.FBackupKind = lkNone;
    const TKIVLayer* source = nullptr;
    // Only these five kinds can be backed up; any other kind leaves the cache empty.
    switch (Kind) {
    case lkWorking:
    case lkOriginal:
    case lkPreview:
    case lkRetouchDetail:
    case lkRetouchSmooth:
        source = LayerOfKind(Kind);
        break;
    default:
        break;
    }
    if (!source)
        return;
    // The backup takes the source's size and place, so CopyFrom can later put it back pixel for
    // pixel.
    Caches.FBackup = LayerAt(LayerRect(*source));
    Caches.FBackup->CopyFrom(*source);
    Caches.FBackupKind = Kind;
}

void TMyFilter::RestoreBackup()
{
    if (!Caches.FBackup)
        return;
    // If the layer of the recorded kind no longer exists, nothing is restored.
    if (TKIVLayer* target = LayerOfKind(Caches.FBackupKind))
        target->CopyFrom(*Caches.FBackup);
}

void TMyFilter::RestoreBackupRect(const TRect& R)
{
    if (!Caches.FBackup)
        return;
    TKIVLayer* target = LayerOfKind(Caches.FBackupKind);
    if (!target)
        return;
    const TKIVLayer& backup = *Caches.FBackup;
    // Only the colour planes are restored from the backup. A missing plane on either side is
    // skipped.
    const std::array<std::pair<TChannel*, const TChannel*>, 3> planes{
        {{target->FRed.get(), backup.FRed.get()},
         {target->FGreen.get(), backup.FGreen.get()},
         {target->FBlue.get(), backup.FBlue.get()}}};
    for (auto [to, from] : planes) {
        if (!to || !from)
            continue;
        // Each plane is clipped to R and to both planes' bounds separately, so a row copy never
        // runs past either buffer.
        const TRect area = IntersectRect(IntersectRect(R, to->Bounds()), from->Bounds());
        if (area.IsEmpty())
            continue;
        for (int32_t y = area.Top; y < area.Bottom; ++y)
            std::memcpy(to->RowAt(y, area.Left), from->RowAt(y, area.Left), size_t(area.Width()));
    }
}

void TMyFilter::FreeBackup()
{
    // Also clears the kind, so a later restore cannot pick the wrong layer.
    Caches.FBackup.reset();
    Caches.FBackupKind = lkNone;
}

void TMyFilter::FreePreviewLayer()
{
    // The after-shadows stage borrows the preview's mask.
    if (Caches.FShadowHighlight.FAfterShadows)
        Caches.FShadowHighlight.FAfterShadows->SetSelection(nullptr);
    // The mask is freed only after the after-shadows stage has let go of it.
    FPreview.reset();
    FPreviewMask.reset();
}

// ---- Dust removal -------------------------------------------------------------------------------

void TMyFilter::ApplyMedian(const TMedianParams& Params, TLayerKind LayerKind)
{
    // The preview is filtered from the backup rather than from itself, so each new setting starts
    // from the unfiltered pixels. This needs a backup that was taken of the preview; without one
    // nothing happens.
    if (LayerKind == lkPreview) {
        if (FPreview && Caches.FBackup && Caches.FBackupKind == lkPreview)
            FPreview->MedianFilter(*Caches.FBackup, Params);
        return;
    }
    // Only the working and original layers can be filtered for real.
    if (LayerKind != lkWorking && LayerKind != lkOriginal)
        return;
    TKIVLayer& target = LayerKind == lkWorking ? *FCurrent : *FOriginal;
    // This is the kind the history records for this layer; it is compared with the pending step's
    // kind below.
    const TLayerKind recorded = LayerKind == lkWorking ? FCurrentKind : lkOriginal;
    // The pending step's before-state, so that filtering again starts afresh; an engine without
    // history (the batch runner's) filters the layer from itself.
    const TKIVLayer* snapshot = GetSnapshotLayer();
    // The snapshot is used only when the pending step belongs to this layer and covers the same
    // rectangle. Otherwise the layer is filtered from its own pixels.
    const bool fromSnapshot =
        History.PendingKind() == recorded && snapshot && LayerRect(*snapshot) == LayerRect(target);
    ProgressSetTotal(FHeight);
    target.MedianFilter(fromSnapshot ? *snapshot : target, Params);
    ProgressFinish();
    // A change to the original marks the whole document, whatever the selection.
    MarkRectChanged(LayerKind == lkWorking ? SelectionOrDocument() : TRect{0, 0, FWidth, FHeight});
}

// ---- Soft blur ----------------------------------------------------------------------------------

namespace
{

// Selection cut to Place and shrunk to Width x Height. Only an active one's coverage is ever read, so
// an inactive one is not copied; one that lies on Place is shrunk from where it is.
TKIVSelect ShrunkSelection(const TKIVSelect& Selection, const TRect& Place, int32_t Width, int32_t Height)
{
    // The result always has the requested size and Place's origin, even when the selection is
    // inactive.
    TKIVSelect shrunk = TKIVSelect::CreateWithOrigin(Width, Height, Place.Left, Place.Top, false);
    shrunk.FActive = Selection.FActive;
    if (!Selection.FActive)
        return shrunk;
    // When the coverage already matches Place, it is resampled straight into the small size with
    // no copy in between.
    if (Selection.FCoverage->Bounds() == Place) {
        shrunk.FCoverage->ResampleFromRect(*Selection.FCoverage, Place);
        return shrunk;
    }
    // Otherwise the selection is first copied into a Place-sized selection, which cuts it to
    // Place, and that copy is then resized.
    TKIVSelect cut =
        TKIVSelect::CreateWithOrigin(Place.Width(), Place.Height(), Place.Left, Place.Top, false);
    cut.CopyFrom(Selection);
    cut.ResizeTo(Width, Height);
    return cut;
}

// Small := Layer shrunk to Small's size, alpha included, as a resize of a copy would give.
void ShrinkLayer(TKIVLayer& Small, const TKIVLayer& Layer)
{
    // Alpha is made before resampling so that it is carried into the small layer.
    if (Layer.FHasAlpha)
        Small.CreateAlpha();
    const TRect whole = LayerRect(Layer);
    Small.ResampleFromRect(Layer, whole);
}

} // namespace

void TMyFilter::ApplySoftBlur(const TSoftBlurParams& Params)
{
    TKIVLayer& layer = *FCurrent;
    // An empty layer is left untouched, and no progress is started.
    const int32_t w = layer.FWidth, h = layer.FHeight;
    if (w <= 0 || h <= 0)
        return;
    ProgressSetTotal(w * 10 + h * 4);
    if (Params.Brightness != 0)
        layer.ApplyColorBalance(BrightnessOnly(Params.Brightness), true);
    if (Params.Contrast != 0)
        layer.ApplyLevels(layer, ContrastBounds(Params.Contrast), 1.0, FSelection->FActive);

    // The blur runs on a tenth of the layer. The selection is cut to the layer's own rectangle and
    // shrunk to the same size, so that mask and picture stay in register whatever the layer's place.
    const TRect place = LayerRect(layer);
    // For example, a width of 1234 gives Trunc(123.4 + 0.5) = 123. A width of 3 gives 0, which the
    // max raises to 1.
    const int32_t sw = std::max(1, Trunc(w * 0.1 + 0.5)), sh = std::max(1, Trunc(h * 0.1 + 0.5));
    TKIVSelect selection = ShrunkSelection(*FSelection, place, sw, sh);
    TKIVLayer work = TKIVLayer::CreateWithOrigin(sw, sh, place.Left, place.Top);
    ShrinkLayer(work, layer);
    // work keeps a pointer to the local selection. Both are destroyed together when the function
    // returns.
    work.SetSelection(&selection);
    TRect rect = LayerRect(work);
    // The blur is limited to the selection's bounds in the small layer's coordinates when a
    // selection is active, and otherwise covers the whole small layer.
    if (selection.FActive)
        selection.GetBounds(rect);
    // The radius is scaled to the tenth-size layer, so a radius of 20 blurs with 2.
    work.WeightedBlurRect(work, Params.Soft, Params.Radius * 0.1, rect);
    // The small result is enlarged onto the full layer through the layer's own selection and
    // blended at Opacity.
    work.ResizeOntoBase(layer, layer.FSelection, Params.Opacity);
    MarkRectChanged(place);
    ProgressFinish();
}

void TMyFilter::PreviewSoftBlur(const TSoftBlurParams& Params, double Scale)
{
    // A preview, a proxy and the proxy's selection must all exist.
    if (!FPreview || !Proxy.FProxy || !Proxy.FProxySelection)
        return;
    ProgressSetTotal(10 * Proxy.FProxySelection->FWidth);
    // The proxy is the preview shrunk by the proxy scale, or the preview itself when that is small; the
    // radius follows the zoom either way, so the preview shows what OK will give.
    const double sigma = std::min(Proxy.FProxyScale, 1.0) * Params.Radius * Scale;
    TRect rect = LayerRect(*Proxy.FProxy);
    if (Proxy.FProxySelection->FActive)
        Proxy.FProxySelection->GetBounds(rect);
    // The same tone change goes to both the preview and the proxy, because the blurred proxy is
    // blended back over the preview.
    if (Params.Brightness != 0) {
        FPreview->ApplyColorBalance(BrightnessOnly(Params.Brightness), true);
        Proxy.FProxy->ApplyColorBalance(BrightnessOnly(Params.Brightness), true);
    }
    if (Params.Contrast != 0) {
        const TLevelBounds bounds = ContrastBounds(Params.Contrast);
        FPreview->ApplyLevels(*FPreview, bounds, 1.0, FPreviewMask && FPreviewMask->FActive);
        // The proxy's contrast is unmasked; the mask is applied later by ResizeOntoBase.
        Proxy.FProxy->ApplyLevels(*Proxy.FProxy, bounds, 1.0, false);
    }
    Proxy.FProxy->WeightedBlurRect(*Proxy.FProxy, Params.Soft, sigma, rect);
    // The blurred proxy is laid onto the preview through the preview mask at the chosen opacity.
    Proxy.FProxy->ResizeOntoBase(*FPreview, FPreviewMask.get(), Params.Opacity);
    ProgressFinish();
}

// ---- Unsharp mask -------------------------------------------------------------------------------

bool TMyFilter::CreateUnsharpBuffers()
{
    if (!FPreview)
        return false;
    // The buffers cover the preview's adjust rectangle, with at least one pixel. Calling this
    // again replaces both buffers.
    const TRect rect = AtLeastOnePixel(AdjustRect(*FPreview));
    Caches.FUnsharpCacheMask = SelectionAt(rect);
    Caches.FUnsharpCache = LayerAt(rect);
    // The cache layer points at the mask, and Caches owns both of them.
    Caches.FUnsharpCache->SetSelection(Caches.FUnsharpCacheMask.get());
    return true;
}

void TMyFilter::FreeUnsharpBuffers()
{
    // The layer is freed before the mask it points at.
    Caches.FUnsharpCache.reset();
    Caches.FUnsharpCacheMask.reset();
}

void TMyFilter::ApplyUnsharpMask(const TUnsharpParams& Params, TLayerKind LayerKind, double Scale)
{
    TKIVLayer* target = AdjustTarget(LayerKind);
    if (!target)
        return;
    const TRect rect = AdjustRect(*target);
    const bool preview = LayerKind == lkPreview;
    // Progress is counted per column of the rectangle, with 8 units for the preview and 20 for the
    // real pass.
    ProgressSetTotal((preview ? 8 : 20) * rect.Width());
    // The zoom scale applies only to the preview. A real layer is always sharpened at scale 1.0.
    target->UnsharpMask(Params, rect, preview ? Scale : 1.0);
    if (!preview)
        MarkRectChanged(rect);
    ProgressFinish();
}

void TMyFilter::PreviewUnsharpMask(const TUnsharpParams& Params, bool RadiusChanged, double Scale)
{
    if (!FPreview || !Caches.FUnsharpCache)
        return;
    const TRect rect = AdjustRect(*FPreview);
    if (rect.IsEmpty())
        return;
    // The kept blur is only good for the rectangle it was made for.
    if (LayerRect(*Caches.FUnsharpCache) != rect) {
        // The new buffers hold no blur yet, so a full pass is forced.
        CreateUnsharpBuffers();
        RadiusChanged = true;
    }
    TKIVLayer& cache = *Caches.FUnsharpCache;
    // A full pass recomputes the blur and stores it in the cache. Otherwise only the stored blur
    // is reused, which is why the progress total falls from 10 units per column to one.
    if (RadiusChanged) {
        ProgressSetTotal(10 * rect.Width());
        FPreview->UnsharpMaskCached(Params, rect, Scale, cache);
    } else {
        ProgressSetTotal(rect.Width());
        FPreview->UnsharpMaskFromCache(cache, Params, rect);
    }
    ProgressFinish();
}

// ---- Shadow/highlight ---------------------------------------------------------------------------

bool TMyFilter::CreateShadowHighlightBuffers()
{
    if (!FPreview)
        return false;
    // All buffers share this one rectangle. PreviewShadowHighlight compares it with the current
    // adjust rectangle to tell when they are stale.
    const TRect rect = AtLeastOnePixel(AdjustRect(*FPreview));
    TCachesState::TShadowHighlight& c = Caches.FShadowHighlight;
    c.FSelection = SelectionAt(rect);
    // All five stage layers start out on the shared selection c.FSelection.
    for (auto* layer : {&c.FAfterShadows, &c.FShadowCorrected, &c.FHighlightCorrected, &c.FShadowCache,
                        &c.FHighlightCache}) {
        *layer = LayerAt(rect);
        (*layer)->SetSelection(c.FSelection.get());
    }
    // The after-shadows layer is the source of the highlight pass, which copies its source's
    // selection into the shared one: it reads the preview's own, so the copy is never of itself.
    c.FAfterShadows->SetSelection(FPreviewMask.get());
    // The two mask planes have the same size and place as the stage layers.
    for (auto* plane : {&c.FShadowMask, &c.FHighlightMask})
        *plane = std::make_unique<TChannel>(
            TChannel::CreateWithOrigin(rect.Width(), rect.Height(), rect.Left, rect.Top));
    return true;
}

void TMyFilter::FreeShadowHighlightBuffers()
{
    // Assigning a default-constructed value releases every stage layer, mask and selection at
    // once.
    Caches.FShadowHighlight = TCachesState::TShadowHighlight();
}

void TMyFilter::ApplyShadowHighlight(const TShadowHighlightParams& Params, double Scale, TLayerKind LayerKind)
{
    if (LayerKind == lkPreview) {
        // The preview path computes everything afresh and uses none of the kept stages.
        if (FPreview)
            FPreview->ShadowHighlight(Params, AdjustRect(*FPreview), Scale);
        return;
    }
    // With both amounts zero, nothing is changed, counted or marked.
    const bool shadows = Params.Shadow.Amount != 0, highlights = Params.Highlight.Amount != 0;
    if (!shadows && !highlights)
        return;
    TKIVLayer& layer = *FCurrent;
    const TRect rect = AdjustRect(layer);
    // Each active pass adds to the progress count per column: 25 units when both run, 15 when only
    // one does.
    ProgressSetTotal((shadows && highlights ? 25 : 15) * rect.Width());
    layer.ShadowHighlight(Params, rect, 1.0);
    MarkRectChanged(rect);
    ProgressFinish();
}

void TMyFilter::PreviewShadowHighlight(const TShadowHighlightParams& Params, double Scale,
                                       const TShadowHighlightRecompute& Recompute)
{
    TCachesState::TShadowHighlight& c = Caches.FShadowHighlight;
    if (!FPreview || !c.FSelection)
        return;
    const TRect rect = AdjustRect(*FPreview);
    if (rect.IsEmpty())
        return;
    TShadowHighlightRecompute redo = Recompute;
    // A changed adjust rectangle makes the kept stages useless, so the buffers are rebuilt and
    // every stage is redone.
    if (PlaneRect(*c.FShadowMask) != rect) {
        CreateShadowHighlightBuffers();
        redo.fill(true);
    }
    // The preview (and its mask) may have been made anew since the buffers were.
    c.FAfterShadows->SetSelection(FPreviewMask.get());
    const int32_t saturation = Params.ColorCorrection;
    // Flag 0 gates the whole shadow stage. When it is false, the after-shadows layer from the last
    // call is used as it stands.
    if (redo[0]) {
        // With no shadow amount, the after-shadows stage is simply the preview.
        if (Params.Shadow.Amount == 0) {
            c.FAfterShadows->CopyFrom(*FPreview);
        } else {
            // Flag 1 recomputes the shadow pass and refills its cache. Flag 2 redoes it from the
            // cache with new tones. With neither flag set, the last corrected result is only
            // blended again.
            if (redo[1])
                c.FShadowCorrected->ShadowHighlightPassCached(*FPreview, *c.FShadowMask, Params.Shadow,
                                                              saturation, rect, Scale, *c.FShadowCache,
                                                              &c.FShadowTones);
            else if (redo[2])
                c.FShadowCorrected->ShadowHighlightFromCache(*FPreview, *c.FShadowCache, *c.FShadowMask,
                                                             Params.Shadow.Tones, rect);
            // This mixes the preview and its shadow correction into the after-shadows stage, which
            // feeds the highlight pass.
            BlendByAmount(*c.FAfterShadows, *FPreview, *c.FShadowCorrected, Params.Shadow.Amount, rect);
        }
    }
    // With no highlight amount, the preview gets the after-shadows stage as it is.
    if (Params.Highlight.Amount == 0) {
        FPreview->CopyFrom(*c.FAfterShadows);
        return;
    }
    // A redone shadow stage changes the highlight pass's source, so the full highlight pass must
    // run again as well.
    if (redo[0] || redo[3])
        c.FHighlightCorrected->ShadowHighlightPassCached(*c.FAfterShadows, *c.FHighlightMask,
                                                         Params.Highlight, saturation, rect, Scale,
                                                         *c.FHighlightCache, &c.FHighlightTones);
    else if (redo[4])
        c.FHighlightCorrected->ShadowHighlightFromCache(*c.FAfterShadows, *c.FHighlightCache,
                                                        *c.FHighlightMask, Params.Highlight.Tones, rect);
    // The final blend is written straight into the preview, from the after-shadows stage and its
    // highlight correction.
    BlendByAmount(*FPreview, *c.FAfterShadows, *c.FHighlightCorrected, Params.Highlight.Amount, rect);
}

// ---- Sepia --------------------------------------------------------------------------------------

void TMyFilter::ApplySepia(const TSepiaParams& Params, TLayerKind LayerKind)
{
    TKIVLayer* target = AdjustTarget(LayerKind);
    if (!target)
        return;
    // Sepia covers only the target's adjust rectangle, and that same rectangle is marked as
    // changed below.
    const TRect rect = AdjustRect(*target);
    target->Colorize(Params, rect);
    if (LayerKind != lkPreview)
        MarkRectChanged(rect);
}
