// The round brush of every image element: radius, hardness, opacity, the squared-distance table and
// the soft stamp profile with its small noise.
#include "image/Parallel.h"
#include "image/kivElement.h"

#include <cmath>

namespace
{

// The blurred radial edge of a soft brush: 255 inside the core, fading out by r.
TChannel SoftEdgeRamp(int32_t Radius, int32_t Hardness)
{
    const int32_t core = Round((Hardness / 1275.0 + 0.4) * Radius);
    const double sigma = (1.0 - Hardness / 255.0) * ((1.0 - double(core) / Radius) * Radius / 3.0) + 1.0;
    TChannel ramp(Radius + 1, 1);
    for (int32_t i = 0; i < std::min(core, Radius + 1); ++i)
        ramp.Row(0)[i] = 255;
    ramp.GaussianBlur(ramp, nullptr, sigma, Rect(0, 0, Radius + 1, 1));
    return ramp;
}

// The ramp's weight at distance D, blended between whole-pixel samples.
double RampWeight(const TChannel& Ramp, double D)
{
    const double f = D - Trunc(D);
    return Ramp.SampleBilinear(D, 0) * (1.0 - f) + Ramp.SampleBilinear(D + 1, 0) * f;
}

// Up to 5 % of the weight V added as noise, so that repeated stamps do not band.
double WithNoise(double V)
{
    const double p = (Random() - 0.5) * (V / 255.0) / 10.0 + V / 255.0;
    return std::clamp(p, 0.0, 1.0);
}

} // namespace

TKIVBase::TKIVBase()
{
    // A brush that is never sized still stamps: one pixel at full weight.
    RebuildBrushTables();
}

void TKIVBase::SetBrushSize(int32_t Value)
{
    Value = std::max(Value, 0);
    if (Value == FBrushSize)
        return;
    FBrushSize = Value;
    RebuildBrushTables();
}

void TKIVBase::SetHardness(int32_t Value)
{
    if (Value == FHardness)
        return;
    FHardness = Value;
    RebuildBrushTables();
}

void TKIVBase::SetOpacity(int32_t Value)
{
    FOpacity = ClampByte(Value);
}

void TKIVBase::RebuildBrushTables()
{
    BuildDistanceTable();
    // A hard brush keeps the profile of its last soft setting, but never one of another size:
    // the stamps index both tables with the same offsets.
    if (FHardness < 255 || FBrushProfile.Width() != FBrushSide)
        BuildBrushProfile();
}

void TKIVBase::EnsureBrushTables()
{
    FBrushSize = std::max(FBrushSize, 0);
    if (FBrushSide != 2 * FBrushSize + 1 || FDistanceTable.Width() != FBrushSide ||
        FBrushProfile.Width() != FBrushSide)
        RebuildBrushTables();
}

void TKIVBase::BuildDistanceTable()
{
    const int32_t r = FBrushSize;
    FBrushSide = 2 * r + 1;
    FDistanceTable.SetSize(FBrushSide, FBrushSide);
    for (int32_t j = 0; j < FBrushSide; ++j) {
        int32_t* row = FDistanceTable.Row(j);
        for (int32_t i = 0; i < FBrushSide; ++i)
            row[i] = (r - i) * (r - i) + (r - j) * (r - j);
    }
}

void TKIVBase::BuildBrushProfile()
{
    const int32_t r = std::max(FBrushSize, 0);
    const int32_t side = 2 * r + 1;
    FBrushProfile.SetSize(side, side);
    if (r == 0) {
        FBrushProfile(0, 0) = 1.0;
        return;
    }
    const TChannel ramp = SoftEdgeRamp(r, ClampByte(FHardness));
    // Centred half a pixel off the distance table's centre.
    const double c = side / 2.0;
    // The ramp's weights take no draws, so rows of them are worked out side by side (a large brush has
    // a quarter of a million); the noise is drawn after, in the column-major order that makes one
    // seed give one profile.
    ParallelRows(0, side, [&](int32_t First, int32_t Last) {
        for (int32_t j = First; j < Last; ++j) {
            double* row = FBrushProfile.Row(j);
            for (int32_t i = 0; i < side; ++i)
                row[i] = RampWeight(ramp, std::sqrt((c - i) * (c - i) + (c - j) * (c - j)));
        }
    });
    for (int32_t i = 0; i < side; ++i)
        for (int32_t j = 0; j < side; ++j)
            FBrushProfile(i, j) = WithNoise(FBrushProfile(i, j));
}
