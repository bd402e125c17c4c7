// The walk that every brush stamp on a layer shares: the brush square clipped once to all planes the
// stamp reads or writes, the disc test, the selection rule and the per-stroke coverage cap.
#pragma once

#include "image/kivElement.h"
#include "image/kivSelect.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace StampWalk
{

// The brush square around a centre and the tables it is read through; (i, j) offsets of the square
// index both tables.
struct TDisc {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Radius = 0;
    int64_t Threshold = 0;   // largest squared distance that is stamped
    bool UnitWeight = false; // a hard brush weighs 1 everywhere inside its disc
    const dIntArray2* Distance = nullptr;
    const doubleArray2* Profile = nullptr;

    double Weight(const double* ProfileRow, int32_t I) const { return UnitWeight ? 1.0 : ProfileRow[I]; }
};

// Round (halves to even) for values well inside the integer range, without a library call per pixel:
// adding 1.5 * 2^52 leaves no bits for a fraction, so the addition itself rounds to nearest, ties to even.
inline int32_t RoundSmall(double Value)
{
    constexpr double shift = 6755399441055744.0;
    return int32_t((Value + shift) - shift);
}

inline int32_t ClampToInt(int64_t Value)
{
    return int32_t(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX));
}

// The rectangle moved by (DX, DY); coordinates that would leave the integer range are held at its
// ends, which only happens for rectangles no plane can reach.
inline TRect Offset(const TRect& R, int64_t DX, int64_t DY)
{
    return {ClampToInt(R.Left + DX), ClampToInt(R.Top + DY), ClampToInt(R.Right + DX),
            ClampToInt(R.Bottom + DY)};
}

// The brush tables must match the radius (the caller makes sure of it). FullRadius forces the
// threshold r^2 whatever the hardness.
inline TDisc MakeDisc(const TKIVBase& Brush, int32_t X, int32_t Y, bool FullRadius)
{
    TDisc disc;
    disc.X = X;
    disc.Y = Y;
    disc.Radius = Brush.FBrushSize;
    const int64_t r = Brush.FBrushSize;
    disc.UnitWeight = Brush.FHardness == 255;
    if (disc.UnitWeight && !FullRadius) {
        const double reach = 0.6667 * double(r);
        disc.Threshold = int64_t(std::nearbyint(reach * reach));
    } else {
        disc.Threshold = r * r;
    }
    disc.Distance = &Brush.FDistanceTable;
    disc.Profile = &Brush.FBrushProfile;
    return disc;
}

// [X - r, X + r] x [Y - r, Y + r] with exclusive right and bottom edges.
inline TRect Square(const TDisc& Disc)
{
    const int64_t r = Disc.Radius;
    return {ClampToInt(int64_t(Disc.X) - r), ClampToInt(int64_t(Disc.Y) - r),
            ClampToInt(int64_t(Disc.X) + r + 1), ClampToInt(int64_t(Disc.Y) + r + 1)};
}

inline TRect ClipTo(const TRect& R, const TChannel* Plane)
{
    return Plane ? IntersectRect(R, Plane->Bounds()) : R;
}

// The part of R that all colour planes of the layer cover, and its alpha plane when WithAlpha.
inline TRect ClipToLayer(const TRect& R, const TKIVLayer& Layer, bool WithAlpha)
{
    TRect clip = ClipTo(ClipTo(ClipTo(R, Layer.FRed.get()), Layer.FGreen.get()), Layer.FBlue.get());
    if (WithAlpha)
        clip = ClipTo(clip, Layer.FAlpha.get());
    return clip;
}

// The coverage plane that limits the stamps, or none when the selection is absent or inactive
// (the whole image is then selected).
inline const TChannel* ActiveSelection(const TKIVLayer& Layer)
{
    return Layer.ActiveSelectionCoverage();
}

inline const TChannel* AlphaOf(const TKIVLayer& Layer)
{
    return Layer.FHasAlpha ? Layer.FAlpha.get() : nullptr;
}

struct TRowsIn {
    const Byte* R = nullptr;
    const Byte* G = nullptr;
    const Byte* B = nullptr;
};
struct TRowsOut {
    Byte* R = nullptr;
    Byte* G = nullptr;
    Byte* B = nullptr;
};
inline TRowsIn RowsIn(const TKIVLayer& Layer, int32_t Y, int32_t Left)
{
    return {Layer.FRed->RowAt(Y, Left), Layer.FGreen->RowAt(Y, Left), Layer.FBlue->RowAt(Y, Left)};
}
inline TRowsOut RowsOut(TKIVLayer& Layer, int32_t Y, int32_t Left)
{
    return {Layer.FRed->RowAt(Y, Left), Layer.FGreen->RowAt(Y, Left), Layer.FBlue->RowAt(Y, Left)};
}

// The stroke-coverage cap: the coverage M of the pixel rises toward 254 by the weight P. Returns the
// new coverage c' (at least 1), or 0 when the pixel is full or the stamp would not raise it.
inline int32_t RaiseStrokeCoverage(Byte& M, double P)
{
    const int32_t m = M;
    if (m == 255)
        return 0;
    const int32_t f = RoundSmall(255.0 * P);
    const int32_t c = (255 * f + m * (256 - f)) >> 8;
    if (c == m)
        return 0;
    M = Byte(c);
    return c;
}

// Partial selection coverage scales the strength; an unselected pixel never reaches here, and an
// inactive selection reads as 255.
inline int32_t ScaleBySelection(int32_t H, Byte S)
{
    return S < 255 ? (H * S) >> 8 : H;
}

// The weight of one stamped pixel under the stroke-coverage cap: the coverage rises first, then the
// strength (applied as (c * Strength) >> 8, 256 for none) is scaled by the selection. A weight of 0
// or less leaves the pixel as it is.
inline int32_t CappedWeight(Byte& M, double P, int32_t Strength, Byte S)
{
    const int32_t c = RaiseStrokeCoverage(M, P);
    return c == 0 ? 0 : ScaleBySelection((c * Strength) >> 8, S);
}

inline Byte Mix(int32_t From, int32_t To, int32_t H)
{
    return Byte((From * (256 - H) + To * H) >> 8);
}

// Visits the pixels of Clip (inside the square of Disc) in rows from the top, each row from the left,
// that lie inside the disc and, when Selection is given, have nonzero coverage. MakeRow(y) prepares the
// row's pointers and returns the per-pixel action Pixel(k, p, s) with k the column from Clip.Left,
// p the profile weight and s the selection coverage (255 without a selection).
template <class TMakeRow>
void Walk(const TDisc& Disc, const TRect& Clip, const TChannel* Selection, TMakeRow MakeRow)
{
    if (Clip.IsEmpty())
        return;
    // Locals, not the disc's fields: the byte stores of the pixels could otherwise alias them.
    const int32_t n = Clip.Width();
    const int32_t i0 = Clip.Left - Disc.X + Disc.Radius;
    const int64_t threshold = Disc.Threshold;
    const bool unitWeight = Disc.UnitWeight;
    for (int32_t y = Clip.Top; y < Clip.Bottom; ++y) {
        const int32_t j = y - Disc.Y + Disc.Radius;
        const int32_t* distance = Disc.Distance->Row(j) + i0;
        const double* profile = unitWeight ? nullptr : Disc.Profile->Row(j) + i0;
        const Byte* selection = Selection ? Selection->RowAt(y, Clip.Left) : nullptr;
        auto pixel = MakeRow(y);
        for (int32_t k = 0; k < n; ++k) {
            if (distance[k] > threshold)
                continue;
            Byte s = 255;
            if (selection) {
                s = selection[k];
                if (s == 0)
                    continue;
            }
            pixel(k, unitWeight ? 1.0 : profile[k], s);
        }
    }
}

} // namespace StampWalk
