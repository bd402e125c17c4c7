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
    // The noise is drawn in column-major order, so that one seed gives one profile. The profile is
    // built transposed, each of its columns a row here, so that the draws walk memory in order (a
    // large brush has a quarter of a million entries, and a column walk misses the cache on every
    // one); the ramp's weights take no draws and are worked out side by side first.
    doubleArray2 columns = doubleArray2::Uninitialised(side, side);
    ParallelRows(0, side, [&](int32_t First, int32_t Last) {
        for (int32_t i = First; i < Last; ++i) {
            double* column = columns.Row(i);
            for (int32_t j = 0; j < side; ++j)
                column[j] = RampWeight(ramp, std::sqrt((c - i) * (c - i) + (c - j) * (c - j)));
        }
    });
    for (int32_t i = 0; i < side; ++i) {
        double* column = columns.Row(i);
        for (int32_t j = 0; j < side; ++j)
            column[j] = WithNoise(column[j]);
    }
    constexpr int32_t Block = 16;
    ParallelRows(0, (side + Block - 1) / Block, [&](int32_t First, int32_t Last) {
        for (int32_t j0 = First * Block; j0 < std::min(Last * Block, side); j0 += Block)
            for (int32_t i0 = 0; i0 < side; i0 += Block)
                for (int32_t j = j0; j < std::min(j0 + Block, side); ++j)
                    for (int32_t i = i0; i < std::min(i0 + Block, side); ++i)
                        FBrushProfile(i, j) = columns(j, i);
    });
}
