// Eyebrow and eyelash templates of the document engine: up to four template layers loaded from
// containers, previewed quickly while the operator drags the points and drawn for good as one step.
#include "engine/core.h"

#include "image/EyebrowTemplate.h"
#include "image/common.h"
#include "platform/PictureFile.h"

#include <climits>

namespace
{

constexpr size_t SlotCount = 4;

// A template must carry an alpha plane and anchor and end markers apart, or it has no scale.
std::unique_ptr<TKIVLayer> LoadTemplate(const std::string& FileName)
{
    TPicture picture = LoadPicture(FileName);
    ConvertCmykToRgb(picture);
    auto layer = std::make_unique<TKIVLayer>(picture.Width, picture.Height);
    layer->LoadFromGraphic(picture.Image);
    const TTemplateMarkers markers = FindTemplateMarkers(*layer);
    if (!layer->FAlpha || !markers.HasAnchor || !markers.HasEnd || markers.Anchor.X == markers.End.X)
        throw EVistrelError(
            "\"" + FileName +
            "\" is not an eyebrow or eyelash template: it needs transparency and its anchor and "
            "end markers apart on one row");
    return layer;
}

// What a placement reports when it draws nothing: the rectangle it was handed stays as it was.
constexpr TRect Untouched{INT_MAX, INT_MAX, INT_MIN, INT_MIN};

// A placement's rectangle names its last column and row; the engine's rectangles end after them.
TRect Exclusive(const TRect& Placed)
{
    if (Placed == Untouched)
        return {};
    return {Placed.Left, Placed.Top, Placed.Right + 1, Placed.Bottom + 1};
}

} // namespace

void TMyFilter::LoadTemplateSlots(const std::vector<std::string>& FileNames)
{
    // Every file is read before any slot changes, so a set that fails to load leaves the one before.
    std::vector<std::unique_ptr<TKIVLayer>> loaded;
    for (const std::string& name : FileNames)
        loaded.push_back(LoadTemplate(name));
    for (size_t i = 0; i < loaded.size() && i < SlotCount; ++i)
        Templates.FTemplates[i] = std::move(loaded[i]);
}

void TMyFilter::LoadEyelashTemplates(const std::string& UpperLeft, const std::string& UpperRight,
                                     const std::string& LowerLeft, const std::string& LowerRight)
{
    LoadTemplateSlots({UpperLeft, UpperRight, LowerLeft, LowerRight});
}

void TMyFilter::LoadEyebrowTemplates(const std::string& Left, const std::string& Right)
{
    LoadTemplateSlots({Left, Right});
}

void TMyFilter::FreeEyebrowTemplates()
{
    for (auto& slot : Templates.FTemplates)
        slot.reset();
}

TRect TMyFilter::PlaceTemplate(size_t Slot, const TTemplatePoints& Points, bool Lower, bool LeftSide,
                               bool Fast)
{
    TKIVLayer* templ = Templates.FTemplates[Slot].get();
    if (!templ || !FCurrent)
        return {};
    TRect placed = Untouched;
    const int32_t xc = Lower ? Points.XC2 : Points.XC, yc = Lower ? Points.YC2 : Points.YC;
    if (Fast)
        FCurrent->PlaceEyebrowTemplateFast(*templ, Points.X0, Points.Y0, xc, yc, Points.X1, Points.Y1,
                                           Points.Opacity, placed, LeftSide);
    else
        FCurrent->PlaceEyebrowTemplate(*templ, Points.X0, Points.Y0, xc, yc, Points.X1, Points.Y1,
                                       Points.Opacity, placed, LeftSide);
    const TRect changed = Exclusive(placed);
    if (!changed.IsEmpty())
        UnionDirtyRect(changed);
    return changed;
}

void TMyFilter::DrawEyebrowTemplates(const TTemplatePoints& A, const TTemplatePoints& B)
{
    PlaceTemplate(0, A, false, true, false);
    PlaceTemplate(1, B, false, false, false);
}

void TMyFilter::DrawEyelashTemplates(const TTemplatePoints& A, const TTemplatePoints& B)
{
    PlaceTemplate(0, A, false, true, false);
    PlaceTemplate(1, B, false, false, false);
    PlaceTemplate(2, A, true, true, false);
    PlaceTemplate(3, B, true, false, false);
}

void TMyFilter::EndTemplatePreview()
{
    // The preview belongs to no undo step; only the repaint area stays.
    History.ClearPendingRect();
    ClearRect(FDirtyRect);
}

void TMyFilter::PreviewEyebrowTemplates(const TTemplatePoints& A, TRect& ARect, const TTemplatePoints& B,
                                        TRect& BRect)
{
    ARect = PlaceTemplate(0, A, false, true, true);
    BRect = PlaceTemplate(1, B, false, false, true);
    EndTemplatePreview();
}

void TMyFilter::PreviewEyelashTemplates(const TTemplatePoints& A, TRect& ARect, const TTemplatePoints& B,
                                        TRect& BRect)
{
    const TRect upperA = PlaceTemplate(0, A, false, true, true);
    const TRect lowerA = PlaceTemplate(2, A, true, true, true);
    // The update region is clipped to the document and already covers what this preview drew.
    ARect = upperA.IsEmpty() && lowerA.IsEmpty() ? TRect() : FUpdateRect;
    const TRect upperB = PlaceTemplate(1, B, false, false, true);
    BRect = UnionRect(upperB, PlaceTemplate(3, B, true, false, true));
    EndTemplatePreview();
}
