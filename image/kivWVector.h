// The warp field: for every grid pixel the displacement to the place it takes its colour from, the
// brush stamps that edit it, the mouth-closing warp and its lip-line mask.
#pragma once

#include "image/kivElement.h"
#include "image/kivSelect.h"

#include <memory>

// The modes of a warp stamp; the warp editor's tool codes share this numbering.
enum TWarpMode : int32_t {
    wmMove = 0,
    wmShrink = 1,
    wmGrow = 2,
    wmSwirlCW = 3,
    wmSwirlCCW = 4,
    wmRemove = 5,
};

// Positions are image coordinates of the grid; cell (0, 0) lies at (FLeft, FTop). FRegion, while it is
// active, confines the warp: its uncovered pixels are never changed by a stamp and sample as 0.
class TKIVWVector : public TKIVBase
{
  public:
    TKIVWVector(int32_t Width, int32_t Height);
    TKIVWVector(TKIVWVector&&) noexcept = default;
    TKIVWVector& operator=(TKIVWVector&&) noexcept = default;

    // Back to the identity; the lip-line masks are dropped.
    void Reset();
    // Borrowed; absent counts as inactive.
    void SetRegion(TKIVSelect* Region) { FRegion = Region; }
    // Also sizes the stamp scratch to the new square.
    void SetBrushSize(int32_t Size) override;

    // The field at a real position; cells the region leaves out read 0. Non-finite positions read
    // as the first cell.
    double SampleDisplacementX(double X, double Y) const { return Sample(FVector.X, X, Y); }
    double SampleDisplacementY(double X, double Y) const { return Sample(FVector.Y, X, Y); }
    // Both components at once, exactly as the two calls above give them.
    void SampleDisplacement(double X, double Y, double& DX, double& DY) const;

    // One stamp centred at (X, Y); (PrevX, PrevY) is the previous pointer position (wmMove pushes
    // along the motion). Other modes than wmMove .. wmRemove do nothing.
    void StampWarp(int32_t PrevX, int32_t PrevY, int32_t X, int32_t Y, TWarpMode Mode);
    // Pulls the field under the brush a tenth of the way (at full opacity) toward (VX, VY).
    void StampIron(int32_t X, int32_t Y, double VX, double VY);
    // Adds the displacement that closes the mouth outlined by Mouth and paints the lip-line mask; the
    // result is the part of the grid whose displacement changed (empty when nothing did).
    TRect BuildMouthCloseWarp(const TKIVSelect& Mouth);

    // Whether the region lets the warp act on grid cell (Column, Row).
    bool RegionCovers(int32_t Column, int32_t Row) const
    {
        return !FRegion || !FRegion->FActive || FRegion->FCoverage->GetPixel(Column + FLeft, Row + FTop) != 0;
    }

    TVectorArray FVector;
    TVectorArray FBrushVector;
    std::unique_ptr<TKIVSelect> FEdgeMask;
    std::unique_ptr<TKIVSelect> FEdgeMaskScratch;
    bool FHasEdgeMask = false;
    int32_t FGridWidth = 0;
    int32_t FGridHeight = 0;
    TKIVSelect* FRegion = nullptr;

  private:
    double Sample(const TArray2D<float>& Grid, double X, double Y) const;
    void CreateEdgeMasks();
    // The brush tables and the stamp scratch fit the radius, also after a direct write of FBrushSize.
    void EnsureStampTables();
    // x + Value kept within the grid columns (rows for LimitRow); a NaN becomes no displacement.
    double LimitColumn(int32_t X, double Value) const;
    double LimitRow(int32_t Y, double Value) const;
};

// ---- Inline sampling: the renderer's inner loop uses the same arithmetic -----------------------

// One axis of a sample position: the cell and the fraction toward the next one. The first interval
// is not interpolated (any position below 1 reads column 0), nor is anything at or past the last cell.
struct TGridAxis {
    int32_t Cell;
    double Fraction;
};

inline TGridAxis LocateOnGrid(double P, int32_t Cells)
{
    if (P >= Cells - 1)
        return {std::max(Cells - 1, 0), 0.0};
    if (!(P >= 1))
        return {0, 0.0};
    const int32_t cell = Trunc(P);
    return {cell, P - cell};
}

// Bilinear over the cell and its neighbours, reading only the directions whose fraction is not 0.
inline double InterpolateGrid(const TArray2D<float>& Grid, TGridAxis Col, TGridAxis Row)
{
    const float* row = Grid.Row(Row.Cell) + Col.Cell;
    if (Row.Fraction == 0) {
        if (Col.Fraction == 0)
            return row[0];
        return (1 - Col.Fraction) * row[0] + Col.Fraction * row[1];
    }
    const float* next = row + Grid.Width();
    if (Col.Fraction == 0)
        return (1 - Row.Fraction) * row[0] + Row.Fraction * next[0];
    const double top = (1 - Col.Fraction) * row[0] + Col.Fraction * row[1];
    const double bottom = (1 - Col.Fraction) * next[0] + Col.Fraction * next[1];
    return (1 - Row.Fraction) * top + Row.Fraction * bottom;
}

inline double TKIVWVector::Sample(const TArray2D<float>& Grid, double X, double Y) const
{
    if (FGridWidth <= 0 || FGridHeight <= 0)
        return 0;
    const TGridAxis col = LocateOnGrid(X - FLeft, FGridWidth);
    const TGridAxis row = LocateOnGrid(Y - FTop, FGridHeight);
    if (!RegionCovers(col.Cell, row.Cell))
        return 0;
    return InterpolateGrid(Grid, col, row);
}

inline void TKIVWVector::SampleDisplacement(double X, double Y, double& DX, double& DY) const
{
    DX = DY = 0;
    if (FGridWidth <= 0 || FGridHeight <= 0)
        return;
    const TGridAxis col = LocateOnGrid(X - FLeft, FGridWidth);
    const TGridAxis row = LocateOnGrid(Y - FTop, FGridHeight);
    if (!RegionCovers(col.Cell, row.Cell))
        return;
    DX = InterpolateGrid(FVector.X, col, row);
    DY = InterpolateGrid(FVector.Y, col, row);
}
