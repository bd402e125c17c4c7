// Fast-marching inpainting of the heal brush: the painted pixels are filled from their unpainted
// surroundings on a reduced copy of the region, then the clone source's fine grain is laid over them.
#pragma once

#include "image/kivElement.h"
#include "image/kivSelect.h"
#include "image/types.h"

#include <memory>
#include <vector>

class TInpaint
{
  public:
    // For a document of Width x Height.
    TInpaint(int32_t Width, int32_t Height);
    virtual ~TInpaint();
    TInpaint(const TInpaint&) = delete;
    TInpaint& operator=(const TInpaint&) = delete;

    // Fills the pixels of Target that Mask covers from Source (Target's state before the stroke),
    // with the detail of Source at (x - OffsetX, y - OffsetY) laid over the fill, and blends the result
    // into Target by Mask's coverage. Afterwards FBounds holds the region worked on (inclusive); it is
    // empty ((width, height, 0, 0)) when Mask covers nothing.
    // Within, when given, holds every painted pixel (the stroke's changed area), so that only it is
    // searched for them.
    void InpaintRegion(const TKIVLayer& Source, TKIVLayer& Target, const TKIVSelect& Mask, int32_t OffsetX,
                       int32_t OffsetY, double Radius, const TRect* Within = nullptr);

    struct TBandPoint {
        int32_t X = 0;
        int32_t Y = 0;
        double T = 0;
    };
    // Flags of the work grid.
    static constexpr int32_t FlagBand = 0;
    static constexpr int32_t FlagKnown = 1;
    static constexpr int32_t FlagInside = 2;
    static constexpr double Infinity = 4294967295.0;

    TArray2D<int32_t> FFlags;
    TArray2D<int32_t> FSavedFlags;
    TArray2D<double> FTime;
    std::vector<TBandPoint> FBand;
    std::vector<TPoint> FNeighbours;
    int32_t FRadius = 10;
    int32_t FImageWidth = 0;
    int32_t FImageHeight = 0;
    int32_t FRegionWidth = 0;
    int32_t FRegionHeight = 0;
    TRect FBounds;      // inclusive
    TRect FGuideBounds; // inclusive
    std::unique_ptr<TKIVLayer> FRegion;
    std::unique_ptr<TKIVLayer> FGuide;
    std::unique_ptr<TKIVSelect> FMask;
    double FScale = 1;

  private:
    // False when the mask covers nothing.
    bool ComputeRegion(const TKIVLayer& Source, const TKIVSelect& Mask, int32_t OffsetX, int32_t OffsetY,
                       double Radius, const TRect* Within);
    static void CopyRegion(const TKIVLayer& Source, const TRect& R, TKIVLayer& Into);
    static void CopyMaskRegion(const TKIVSelect& Source, const TRect& R, TKIVSelect& Into);
    void InitFlags();
    double SolveEikonal(int32_t AX, int32_t AY, int32_t BX, int32_t BY) const;
    double MinValue(int32_t X, int32_t Y) const;
    void RebuildBand();
    void SmoothDistance();
    // One march of the front in waves; Fill: the second pass, which colours the pixels it reaches.
    void March(bool Fill);
    void CollectKnownNeighbours(int32_t X, int32_t Y);
    static double Dot(double AX, double AY, double BX, double BY) { return AX * BX + AY * BY; }
    void InpaintPixel(int32_t X, int32_t Y);
    void AddDetail();
    void BlendRegionInto(const TKIVLayer& Source, TKIVLayer& Target, const TKIVSelect& BlendMask) const;
    void FreeWork();
};

// Band points by ascending arrival time.
inline bool CompareBandPoints(const TInpaint::TBandPoint& A, const TInpaint::TBandPoint& B)
{
    return A.T < B.T;
}
