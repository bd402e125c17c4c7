// The clone and heal-clone stamps: pixels of a source layer at an offset painted over the source's
// own pixels, in an order that lets the source be the stamped layer itself.
#include "image/StampWalk.h"

using namespace StampWalk;

namespace
{

// A row of a plane that may cover only some of the destination's columns.
template <class TByte> struct TPartialRow {
    TByte* Row = nullptr; // the plane's row, none when the plane misses the image row
    int32_t Offset = 0;   // plane column of destination column 0
    int32_t First = 0;    // destination columns the plane covers: [First, Last)
    int32_t Last = 0;

    bool Covers(int32_t K) const { return Row && K >= First && K < Last; }
    TByte& operator[](int32_t K) const { return Row[K + Offset]; }
};

template <class TPlane> auto PartialRow(TPlane* Plane, int32_t Y, const TRect& Dest)
{
    TPartialRow<std::remove_reference_t<decltype(*Plane->Row(0))>> row;
    if (!Plane)
        return row;
    const TRect columns = IntersectRect({Dest.Left, Y, Dest.Right, Y + 1}, Plane->Bounds());
    if (columns.IsEmpty())
        return row;
    row.Row = Plane->Row(Y - Plane->FTop);
    row.Offset = Dest.Left - Plane->FLeft;
    row.First = columns.Left - Dest.Left;
    row.Last = columns.Right - Dest.Left;
    return row;
}

// The destination pixels inside the stamped layer whose source pixel (x - DX, y - DY) lies in the
// stamped layer and in Source, and which Source covers too: its pixel there is the base.
TRect CloneDestination(const TKIVLayer& Layer, const TKIVLayer& Source, const TDisc& Disc, int32_t DX,
                       int32_t DY, bool WithAlpha)
{
    const TRect dest = ClipToLayer(Square(Disc), Layer, WithAlpha);
    const TRect from = ClipToLayer(ClipToLayer(Offset(dest, -int64_t(DX), -int64_t(DY)), Layer, WithAlpha),
                                   Source, WithAlpha);
    return ClipToLayer(Offset(from, DX, DY), Source, WithAlpha);
}

// Visits the destination pixels of Dest inside the disc. Columns run from the right when DX > 0 and
// rows from the bottom when DY > 0, so every source pixel (x - DX, y - DY) is read before it is
// written. MakeRow(y) returns the per-pixel action Pixel(k, p), k the column from Dest.Left.
template <class TMakeRow>
void CloneWalk(const TDisc& Disc, const TRect& Dest, int32_t DX, int32_t DY, TMakeRow MakeRow)
{
    if (Dest.IsEmpty())
        return;
    const int32_t n = Dest.Width();
    const int32_t rows = Dest.Height();
    const int32_t i0 = Dest.Left - Disc.X + Disc.Radius;
    for (int32_t step = 0; step < rows; ++step) {
        const int32_t y = DY > 0 ? Dest.Bottom - 1 - step : Dest.Top + step;
        const int32_t j = y - Disc.Y + Disc.Radius;
        const int32_t* distance = Disc.Distance->Row(j) + i0;
        const double* profile = Disc.UnitWeight ? nullptr : Disc.Profile->Row(j) + i0;
        auto pixel = MakeRow(y);
        for (int32_t t = 0; t < n; ++t) {
            const int32_t k = DX > 0 ? n - 1 - t : t;
            if (distance[k] <= Disc.Threshold)
                pixel(k, Disc.Weight(profile, k));
        }
    }
}

} // namespace

void TKIVLayer::StampClone(int32_t X, int32_t Y, int32_t DX, int32_t DY, const TKIVLayer& Source,
                           [[maybe_unused]] const TKIVLayer* Reserved1,
                           [[maybe_unused]] const TKIVSelect* Reserved2, [[maybe_unused]] int32_t Reserved3,
                           bool RespectSelection)
{
    if ((DX == 0 && DY == 0) || !FStrokeMask)
        return;
    EnsureBrushTables();
    const TDisc disc = MakeDisc(*this, X, Y, false);
    const TChannel* selection = ActiveSelection(*this);
    const bool withAlpha = AlphaOf(*this) && AlphaOf(Source);
    TChannel& stroke = *FStrokeMask;
    const TRect dest = ClipTo(ClipTo(CloneDestination(*this, Source, disc, DX, DY, withAlpha), &stroke),
                              RespectSelection ? selection : nullptr);
    const int32_t opacity = ClampByte(FOpacity);
    CloneWalk(disc, dest, DX, DY, [&](int32_t y) {
        const int32_t sy = y - DY, sx = dest.Left - DX;
        const TRowsOut out = RowsOut(*this, y, dest.Left);
        const TRowsIn here = RowsIn(Source, y, dest.Left);
        const TRowsIn there = RowsIn(Source, sy, sx);
        Byte* coverage = stroke.RowAt(y, dest.Left);
        Byte* alpha = withAlpha ? FAlpha->RowAt(y, dest.Left) : nullptr;
        const Byte* alphaHere = withAlpha ? Source.FAlpha->RowAt(y, dest.Left) : nullptr;
        const Byte* alphaThere = withAlpha ? Source.FAlpha->RowAt(sy, sx) : nullptr;
        // Unselected pixels are walked only when the selection is not respected; they read 0.
        const auto selected = PartialRow(selection, y, dest);
        return [=](int32_t k, double p) {
            Byte s = 255;
            if (selection) {
                s = selected.Covers(k) ? selected[k] : Byte(0);
                if (s == 0 && RespectSelection)
                    return;
            }
            const int32_t h = CappedWeight(coverage[k], p, opacity, s);
            if (h <= 0)
                return;
            out.R[k] = Mix(here.R[k], there.R[k], h);
            out.G[k] = Mix(here.G[k], there.G[k], h);
            out.B[k] = Mix(here.B[k], there.B[k], h);
            if (alpha)
                alpha[k] = Mix(alphaHere[k], alphaThere[k], h);
        };
    });
}

void TKIVLayer::StampHealClone(int32_t X, int32_t Y, int32_t DX, int32_t DY, const TKIVLayer& Source,
                               [[maybe_unused]] const TKIVLayer* Reserved1, TKIVSelect* Coverage,
                               [[maybe_unused]] int32_t Reserved2, bool UseStrokeCoverage)
{
    if (DX == 0 && DY == 0)
        return;
    EnsureBrushTables();
    const TDisc disc = MakeDisc(*this, X, Y, true);
    const TRect reach = CloneDestination(*this, Source, disc, DX, DY, false);
    if (!UseStrokeCoverage) {
        CloneWalk(disc, reach, DX, DY, [&](int32_t y) {
            const TRowsOut out = RowsOut(*this, y, reach.Left);
            const TRowsIn there = RowsIn(Source, y - DY, reach.Left - DX);
            return [=](int32_t k, double) {
                out.R[k] = there.R[k];
                out.G[k] = there.G[k];
                out.B[k] = there.B[k];
            };
        });
        return;
    }
    if (!FStrokeMask)
        return;
    const TChannel* selection = ActiveSelection(*this);
    TChannel& stroke = *FStrokeMask;
    TChannel* record = Coverage ? Coverage->FCoverage.get() : nullptr;
    const TRect dest = ClipTo(ClipTo(reach, &stroke), selection);
    CloneWalk(disc, dest, DX, DY, [&](int32_t y) {
        const TRowsOut out = RowsOut(*this, y, dest.Left);
        const TRowsIn here = RowsIn(Source, y, dest.Left);
        const TRowsIn there = RowsIn(Source, y - DY, dest.Left - DX);
        Byte* coverage = stroke.RowAt(y, dest.Left);
        const Byte* selected = selection ? selection->RowAt(y, dest.Left) : nullptr;
        const auto recorded = PartialRow(record, y, dest);
        return [=](int32_t k, double p) {
            const Byte s = selected ? selected[k] : Byte(255);
            if (s == 0)
                return;
            const int32_t h = CappedWeight(coverage[k], p, 256, s);
            if (h <= 0)
                return;
            out.R[k] = Mix(here.R[k], there.R[k], h);
            out.G[k] = Mix(here.G[k], there.G[k], h);
            out.B[k] = Mix(here.B[k], there.B[k], h);
            if (recorded.Covers(k))
                recorded[k] = Byte((h * 255) >> 8);
        };
    });
}
