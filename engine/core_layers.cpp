// Whole-layer operations of the engine: replacing and committing layers, histograms, loading the
// composite's background and jacket, the composite pixel, the live-preview proxy, bitmap splitting.
#include "engine/core.h"
#include "image/Parallel.h"

#include "image/common.h"

#include <QImage>

#include <cmath>

namespace
{

// A layer without an alpha plane is opaque where it lies and absent elsewhere.
Byte AlphaAt(const TKIVLayer& Layer, int32_t X, int32_t Y)
{
    // The alpha plane is used only when it is both flagged and present.
    if (Layer.FHasAlpha && Layer.FAlpha)
        return Layer.FAlpha->GetPixel(X, Y);
    const bool inside = X >= Layer.FLeft && X < Layer.FLeft + Layer.FWidth && Y >= Layer.FTop &&
                        Y < Layer.FTop + Layer.FHeight;
    return inside ? Byte(255) : Byte(0);
}

// Adds Weight times the layer's colour at (X, Y) to the B, G, R sums.
void AddWeighted(std::array<int32_t, 3>& Sum, const TKIVLayer& Layer, int32_t X, int32_t Y, int32_t Weight)
{
    // The sums are kept in B, G, R order, which is also the order of the bytes in Pixel.
    Sum[0] += Weight * Layer.FBlue->GetPixel(X, Y);
    Sum[1] += Weight * Layer.FGreen->GetPixel(X, Y);
    Sum[2] += Weight * Layer.FRed->GetPixel(X, Y);
}

bool FlagAt(const std::vector<bool>& Flags, int32_t Index)
{
    // An index outside the flags reads as false.
    return Index >= 0 && size_t(Index) < Flags.size() && Flags[size_t(Index)];
}

} // namespace

// ---- Replacing and committing -------------------------------------------------------------------

void TMyFilter::ReplaceLayer(const TKIVLayer& Layer, TLayerKind Kind)
{
    // Only the working and original layers can be replaced. Any other kind is ignored.
    if (Kind != lkWorking && Kind != lkOriginal)
        return;
    TKIVLayer& target = Kind == lkWorking ? *FWorking : *FOriginal;
    // Size and origin are set first so that CopyFrom writes into a frame that matches the source.
    target.SetSize(Layer.FWidth, Layer.FHeight);
    target.SetOrigin(Layer.FLeft, Layer.FTop);
    target.CopyFrom(Layer);
    if (Kind == lkWorking && FStrokeCoverage)
        target.AttachStrokeMask(FStrokeCoverage.get());
    // The whole document is marked dirty for the preview, then the dirty rectangle is cleared.
    UnionDirtyRect(0, 0, FWidth, FHeight);
    UpdateRetouchPreview(true);
    ClearRect(FDirtyRect);
}

void TMyFilter::CommitToOriginal()
{
    CopyWorkingToOriginal();
    FSelection->Clear();
}

void TMyFilter::CopyWorkingToOriginal()
{
    FOriginal->CopyFrom(*FWorking);
}

void TMyFilter::ClearStrokeCoverage()
{
    FCurrent->ClearStrokeMaskRect(History.PendingRect());
    ClearRect(FDirtyRect);
}

void TMyFilter::LayerHistogram(THistogram257& HistR, THistogram257& HistG, THistogram257& HistB,
                               TLayerKind Kind) const
{
    // The histograms are zeroed first, so a kind with no layer yields empty histograms.
    HistR.fill(0);
    HistG.fill(0);
    HistB.fill(0);
    const TKIVLayer* layer = nullptr;
    switch (Kind) {
    case lkWorking:
        // lkWorking reads the current layer, which may be something other than FWorking.
        layer = FCurrent;
        break;
    case lkOriginal:
        layer = FOriginal.get();
        break;
    case lkBackground:
        layer = FBackground.get();
        break;
    case lkJacket:
        layer = FJacket.get();
        break;
    case lkRetouchSmooth:
        layer = Retouch.FRetouchSmooth.get();
        break;
    default:
        break;
    }
    if (layer)
        layer->GetHistograms(HistR, HistG, HistB, true);
}

// ---- Composite ----------------------------------------------------------------------------------

std::unique_ptr<TKIVLayer> TMyFilter::LoadCompositeLayer(QImage& Bitmap)
{
    auto layer = NewDocumentLayer(Bitmap.width(), Bitmap.height());
    layer->LoadFromGraphic(Bitmap);
    if (FStrokeCoverage)
        layer->AttachStrokeMask(FStrokeCoverage.get());
    return layer;
}

void TMyFilter::LoadBackgroundImage(QImage& Bitmap)
{
    FBackground = LoadCompositeLayer(Bitmap);
    // The slots are 0 background, 1 working and 2 jacket, the same order CompositePixel reads them
    // in.
    View.FCompositeLayers[0] = FBackground.get();
    View.FCompositeLayers[1] = FWorking.get();
    View.FCompositeUsed[0] = View.FCompositeUsed[1] = true;
    FEditMode = emComposite;
    // The tools may be working on the background just replaced.
    if (FCurrentKind == lkBackground)
        SetCurrentLayer(lkBackground);
}

void TMyFilter::LoadJacketImage(QImage& Bitmap)
{
    FJacket = LoadCompositeLayer(Bitmap);
    View.FCompositeLayers[2] = FJacket.get();
    View.FCompositeLayers[1] = FWorking.get();
    View.FCompositeUsed[2] = View.FCompositeUsed[1] = true;
    // A jacket needs the working layer to have an alpha plane, so that the working layer can show
    // through beneath it.
    if (!FWorking->FHasAlpha)
        FWorking->CreateAlpha();
    FEditMode = emComposite;
    if (FCurrentKind == lkJacket)
        SetCurrentLayer(lkJacket);
}

bool TMyFilter::CheckerFlagsEqual(int32_t X, int32_t Y) const
{
    // Equal flags give a light checker square (255) and unequal flags a darker one (180).
    return FlagAt(View.FCheckerCols, X) == FlagAt(View.FCheckerRows, Y);
}

void TMyFilter::CompositePixel(const std::array<TKIVLayer*, 3>& Layers, int32_t X, int32_t Y,
                               std::array<Byte, 3>& Pixel) const
{
    const TKIVLayer* background = Layers[0];
    const TKIVLayer* working = Layers[1];
    const TKIVLayer* jacket = Layers[2];
    std::array<int32_t, 3> sum{};
    // The weights of the layers add up to at most 255, and the final >> 8 divides by 256.
    int32_t remaining = 255;
    if (jacket) {
        const int32_t a = AlphaAt(*jacket, X, Y);
        AddWeighted(sum, *jacket, X, Y, a);
        remaining = 255 - a;
    }
    if (remaining > 0 && working) {
        const int32_t alpha = AlphaAt(*working, X, Y);
        // Under a jacket the working layer's alpha is scaled by what the jacket leaves. With
        // jacket alpha 64, 191 is left, and an opaque working layer then weighs (191 * 255) >> 8 =
        // 190.
        const int32_t o = remaining == 255 ? alpha : (remaining * alpha) >> 8;
        AddWeighted(sum, *working, X, Y, o);
        remaining -= o;
    }
    if (remaining > 0) {
        if (background) {
            AddWeighted(sum, *background, X, Y, remaining);
        } else {
            // With no background, whatever weight is left goes to the checker grey.
            const int32_t grey = CheckerFlagsEqual(X, Y) ? 255 : 180;
            for (int32_t& s : sum)
                s += remaining * grey;
        }
    }
    for (size_t i = 0; i < 3; ++i)
        Pixel[i] = Byte(sum[i] >> 8);
}

// ---- Proxy --------------------------------------------------------------------------------------

void TMyFilter::CreateProxy()
{
    if (!FPreview)
        return;
    const int32_t w = FPreview->FWidth;
    const int32_t h = FPreview->FHeight;
    Proxy.FProxy = std::make_unique<TKIVLayer>(w, h);
    Proxy.FProxy->SetOrigin(FPreview->FLeft, FPreview->FTop);
    Proxy.FProxy->CopyFrom(*FPreview);
    Proxy.FProxySelection = std::make_unique<TKIVSelect>(w, h, false);
    // The selection is cleared before copying, so without a preview mask it stays empty.
    Proxy.FProxySelection->Clear();
    if (FPreviewMask)
        Proxy.FProxySelection->CopyFrom(*FPreviewMask);
    Proxy.FProxy->SetSelection(Proxy.FProxySelection.get());
    // The scale makes the proxy about 100000 pixels. A 1000 x 800 preview gives 0.354 and is
    // shrunk to 354 x 283. A smaller preview keeps its size.
    Proxy.FProxyScale = std::sqrt(100000.0 / (double(w) * double(h)));
    if (Proxy.FProxyScale < 1) {
        const int32_t newWidth = Trunc(Proxy.FProxyScale * w + 0.5);
        const int32_t newHeight = Trunc(Proxy.FProxyScale * h + 0.5);
        Proxy.FProxy->ResizeTo(newWidth, newHeight);
        Proxy.FProxySelection->ResizeTo(newWidth, newHeight);
    }
}

void TMyFilter::BackupProxy()
{
    if (!Proxy.FProxy)
        return;
    // Each backup replaces the previous one with a fresh copy of the current proxy.
    Proxy.FProxyBackup = std::make_unique<TKIVLayer>(Proxy.FProxy->FWidth, Proxy.FProxy->FHeight);
    Proxy.FProxyBackup->SetOrigin(Proxy.FProxy->FLeft, Proxy.FProxy->FTop);
    Proxy.FProxyBackup->CopyFrom(*Proxy.FProxy);
}

void TMyFilter::RestoreProxy()
{
    // Restoring needs both a proxy and a backup. Otherwise it does nothing.
    if (Proxy.FProxy && Proxy.FProxyBackup)
        Proxy.FProxy->CopyFrom(*Proxy.FProxyBackup);
}

void TMyFilter::FreeProxy()
{
    // The backup and the scale are kept.
    Proxy.FProxy.reset();
    Proxy.FProxySelection.reset();
}

// ---- Bitmaps ------------------------------------------------------------------------------------

void SplitBitmapPlanes(QImage& Bitmap, TPixelArray& R, TPixelArray& G, TPixelArray& B)
{
    // The bitmap is converted in place, so afterwards each row can be read as QRgb values.
    if (Bitmap.format() != QImage::Format_RGB32 && Bitmap.format() != QImage::Format_ARGB32)
        Bitmap.convertTo(Bitmap.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int32_t width = Bitmap.width();
    const int32_t height = Bitmap.height();
    R.SetSize(width, height);
    G.SetSize(width, height);
    B.SetSize(width, height);
    const QImage& bitmap = Bitmap;
    // Each thread writes only its own rows of the three planes, at offset y times width.
    ParallelRows(0, height, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(bitmap.constScanLine(y));
            const size_t offset = size_t(y) * size_t(width);
            Byte* r = R.Data() + offset;
            Byte* g = G.Data() + offset;
            Byte* b = B.Data() + offset;
            for (int32_t x = 0; x < width; ++x) {
                r[x] = Byte(qRed(row[x]));
                g[x] = Byte(qGreen(row[x]));
                b[x] = Byte(qBlue(row[x]));
            }
        }
    });
}
