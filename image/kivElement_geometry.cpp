// Whole-layer geometry: quarter turns, mirror, free rotation about the centre and the resizes, each
// applied to every plane so that the planes keep the layer's size.
#include "image/kivElement.h"

#include <vector>

namespace
{

// The colour planes and, when present, the alpha plane.
template <class Fn> void ForEachPlane(TKIVLayer& Layer, Fn Apply)
{
    // The planes are visited in the order red, green, blue, alpha; a null pointer, such as a layer
    // with no alpha plane, is skipped.
    for (TChannel* plane : {Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get(), Layer.FAlpha.get()})
        if (plane)
            Apply(*plane);
}

} // namespace

void TKIVLayer::Rotate90(bool CounterClockwise)
{
    ForEachPlane(*this, [CounterClockwise](TChannel& Plane) {
        if (CounterClockwise)
            Plane.Rotate90CCW();
        else
            Plane.Rotate90CW();
    });
    // The layer's size is read back from the planes only after every plane has turned.
    SizeFromPlanes();
}

void TKIVLayer::FlipHorizontal()
{
    ForEachPlane(*this, [](TChannel& Plane) { Plane.FlipHorizontal(); });
}

void TKIVLayer::RotateAngle(double Degrees)
{
    std::vector<TChannel*> planes;
    ForEachPlane(*this, [&](TChannel& Plane) { planes.push_back(&Plane); });
    TChannel::RotateTogether(planes, Degrees);
    // The old size must be read before SizeFromPlanes overwrites it. The new size comes from the
    // red plane.
    const double oldWidth = FWidth, oldHeight = FHeight;
    const double newWidth = FRed->FWidth, newHeight = FRed->FHeight;
    // This keeps the centre in place. For example, left 10, old width 100 and new width 140 give
    // 10 + 50 - 70 = -10.
    SetOrigin(Round(FLeft + oldWidth / 2 - newWidth / 2), Round(FTop + oldHeight / 2 - newHeight / 2));
    SizeFromPlanes();
}

void TKIVLayer::ResizeToWidth(int32_t NewWidth)
{
    // A zero-width layer or a non-positive target leaves the layer unchanged; the height is not
    // checked here.
    if (FWidth <= 0 || NewWidth <= 0)
        return;
    ForEachPlane(*this, [NewWidth](TChannel& Plane) { Plane.ResizeToWidth(NewWidth); });
    SizeFromPlanes();
}

void TKIVLayer::ResizeTo(int32_t NewWidth, int32_t NewHeight)
{
    if (FWidth <= 0 || NewWidth <= 0 || NewHeight <= 0)
        return;
    ForEachPlane(*this, [=](TChannel& Plane) { Plane.ResizeTo(NewWidth, NewHeight); });
    SizeFromPlanes();
}

// The target keeps its own size and receives the resampled planes. Its alpha plane is freed when
// the source has none, and created when the source has one and it lacks one.
void TKIVLayer::ResizeInto(TKIVLayer& Target) const
{
    if (FWidth <= 0 || Target.FWidth <= 0 || Target.FHeight <= 0)
        return;
    FRed->ResizeInto(*Target.FRed);
    FGreen->ResizeInto(*Target.FGreen);
    FBlue->ResizeInto(*Target.FBlue);
    if (!FAlpha) {
        Target.FreeAlpha();
        return;
    }
    if (!Target.FAlpha)
        Target.CreateAlpha();
    FAlpha->ResizeInto(*Target.FAlpha);
}

void TKIVLayer::ResampleFromRect(const TKIVLayer& Source, const TRect& R)
{
    FRed->ResampleFromRect(*Source.FRed, R);
    FGreen->ResampleFromRect(*Source.FGreen, R);
    FBlue->ResampleFromRect(*Source.FBlue, R);
    // Alpha is resampled only when both layers report alpha; otherwise this layer's alpha is left
    // as it was.
    if (FHasAlpha && Source.FHasAlpha)
        FAlpha->ResampleFromRect(*Source.FAlpha, R);
}

void TKIVLayer::ResizeTwoPass(int32_t NewWidth, int32_t NewHeight)
{
    if (FWidth <= 0 || FHeight <= 0 || NewWidth <= 0 || NewHeight <= 0)
        return;
    FRed->ResizeTwoPass(NewWidth, NewHeight);
    FGreen->ResizeTwoPass(NewWidth, NewHeight);
    FBlue->ResizeTwoPass(NewWidth, NewHeight);
    // Alpha takes the one-step resize while the colour planes take the two-pass one.
    if (FAlpha)
        FAlpha->ResizeTo(NewWidth, NewHeight);
    SizeFromPlanes();
}
