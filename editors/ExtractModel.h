// What the background-change editor computes, apart from its window: the composite of person,
// background and jacket, the trimap's line and snapping rules, the cut-out, the background's fit and
// free transform, the polygon cut and the levels preview tables.
#pragma once

#include "image/FrameGeometry.h"
#include "image/ScanOutput.h"
#include "image/kivSelect.h"
#include "image/types.h"

#include <array>
#include <vector>

// The codes of the trimap's coverage plane.
enum TTrimapCode : Byte {
    tmBackground = 0,
    tmHairBand = 64,
    tmEdgeBand = 128,
    tmBorderLine = 196,
    tmPerson = 255,
};

// The editor's tool codes.
enum TExtractTool : int32_t {
    etHand = 1,
    etZoomIn = 2,
    etZoomOut = 3,
    etSelect = 4,
    etFillMask = 5,
    etEraseMask = 6,
    etDeleteAlpha = 9,
    etRecoverAlpha = 10,
    etMultiply = 12,
    etMagicWand = 15,
    etFreeTransform = 16,
    etHairSelect = 17,
    etLine = 18,
    etMaskSelect = 19,
    etCut = 20,
};

// The layers the editor's undo steps record.
enum TExtractUndoKind : int32_t {
    ekOriginal = 0,
    ekWorking = 1,
    ekBackground = 2,
    ekTrimap = 3,
};

// Input levels of the person: black point, white point and the gamma as applied.
struct TPersonLevels {
    Byte Low = 0;
    Byte High = 255;
    double Gamma = 1.0;
    friend bool operator==(const TPersonLevels&, const TPersonLevels&) = default;
};

// What one composite reads. The Show flags let a caller leave a layer out.
struct TCompositeSources {
    const TKIVLayer* Background = nullptr;
    const TKIVLayer* Person = nullptr;
    const TKIVLayer* Jacket = nullptr;
    bool HasBackground = false, HasPerson = false, HasJacket = false;
    bool ShowBackground = true, ShowPerson = true, ShowJacket = true;
    // The background counts as opaque (the wand's view shows the portrait whole through it).
    bool OpaqueBackground = false;
    // Where a background is read through a pending transform: picture point -> background plane.
    const TAffineMap* BackgroundMap = nullptr;
};

// The checkerboard behind a transparent person: parity per picture column and row, in cells of about
// eight screen pixels at every zoom.
struct TCheckerTables {
    std::vector<Byte> Columns, Rows;
    static int32_t CellSize(int32_t Zoom);
    void Build(int32_t Width, int32_t Height, int32_t Zoom);
    // Light (255) or dark (180) at a picture point; light outside the tables.
    Byte GreyAt(int32_t X, int32_t Y) const;
};

struct TBGR {
    Byte B = 0, G = 0, R = 0;
    friend bool operator==(const TBGR&, const TBGR&) = default;
};

// The composite along one picture row, its layers' rows looked up once: a view samples millions of
// points, and the per-point bounds checks of every plane cost more than the blend itself.
class TCompositeRow
{
  public:
    TCompositeRow(const TCompositeSources& Sources, const TCheckerTables* Checker, int32_t Y);
    // The colour of picture point (X, Y): jacket over person over background. What none of them covers
    // shows the checkerboard, or black without one (the result's fill).
    TBGR At(int32_t X) const;
    // The weight left for the tints under the jacket at (X, Y): 255 without a shown jacket.
    int32_t OverlayWeight(int32_t X) const;
    // Adds At(Xs[i]) to B[i], G[i] and R[i] for i < Count.
    void Accumulate(const int32_t* Xs, int32_t Count, int32_t* B, int32_t* G, int32_t* R) const;

  private:
    // One plane's bytes along the row, read as TChannel::GetPixel reads them.
    struct TPlaneRow {
        const Byte* Pixels = nullptr;
        int64_t Left = 0;
        uint64_t Width = 0;
        Byte At(int32_t X) const
        {
            const uint64_t x = uint64_t(int64_t(X) - Left);
            return x < Width ? Pixels[x] : Byte(0);
        }
    };
    struct TLayerRow {
        bool Shown = false; // the layer takes part and the row crosses it
        int64_t Left = 0;
        uint64_t Width = 0;
        bool HasAlpha = false;
        // Every plane spans the layer's columns, so that one test covers all four reads.
        bool Direct = false;
        TPlaneRow B, G, R, A;
        void Find(const TKIVLayer& Layer, int32_t Y);
        bool Inside(int32_t X) const { return uint64_t(int64_t(X) - Left) < Width; }
        Byte Alpha(int32_t X) const { return HasAlpha ? A.At(X) : Byte(255); }
    };
    struct TSum {
        int32_t B = 0, G = 0, R = 0;
        void Add(int32_t Weight, const TLayerRow& Layer, int32_t X)
        {
            B += Weight * Layer.B.At(X);
            G += Weight * Layer.G.At(X);
            R += Weight * Layer.R.At(X);
        }
    };
    void AddMappedBackground(TSum& Sum, int32_t& Free, int32_t X) const;
    // Sums of colours weighted 0..255 whose weights add up to 255, back to bytes: white stays 255.
    static Byte Weighted(int32_t Sum) { return Byte((Sum + 127) / 255); }
    static int32_t Share(int32_t Free, int32_t Alpha)
    {
        return Free == 255 ? Alpha : (Free * Alpha + 127) / 255;
    }

    const TCompositeSources& FSources;
    int32_t FY;
    TLayerRow FJacket, FPerson, FBackground;
    bool FMapped = false; // the background is read through its pending transform, point by point
    bool FOpaqueBackground = false;
    const Byte* FCheckerColumns = nullptr; // null: no checkerboard, black
    size_t FCheckerWidth = 0;
    int32_t FCheckerRow = -1; // the row's parity; -1 outside the table, where the board is light
};

inline TBGR TCompositeRow::At(int32_t X) const
{
    TSum sum;
    int32_t free = 255;
    if (FJacket.Shown && FJacket.Inside(X)) {
        const int32_t m = FJacket.Alpha(X);
        sum.Add(m, FJacket, X);
        free -= m;
    }
    if (free > 0 && FPerson.Shown && FPerson.Inside(X)) {
        const int32_t m = Share(free, FPerson.Alpha(X));
        sum.Add(m, FPerson, X);
        free -= m;
    }
    if (free > 0 && FMapped) {
        AddMappedBackground(sum, free, X);
    } else if (free > 0 && FBackground.Shown && FBackground.Inside(X)) {
        const int32_t m = Share(free, FOpaqueBackground ? 255 : FBackground.Alpha(X));
        sum.Add(m, FBackground, X);
        free -= m;
    }
    if (free > 0) {
        // What nothing covers, the gap a moved background leaves among it, shows the checkerboard in
        // the view, so that it is never taken for white content; a result has nothing to show there and
        // takes black.
        int32_t grey = 0;
        if (FCheckerColumns)
            grey = FCheckerRow >= 0 && uint64_t(X) < FCheckerWidth && FCheckerColumns[X] != FCheckerRow ? 180
                                                                                                        : 255;
        sum.B += free * grey;
        sum.G += free * grey;
        sum.R += free * grey;
    }
    return {Weighted(sum.B), Weighted(sum.G), Weighted(sum.R)};
}

inline int32_t TCompositeRow::OverlayWeight(int32_t X) const
{
    return FJacket.Shown && FJacket.Inside(X) ? 255 - FJacket.Alpha(X) : 255;
}

// The composite at one picture point; TCompositeRow for whole rows.
TBGR CompositePixel(const TCompositeSources& Sources, const TCheckerTables* Checker, int32_t X, int32_t Y);
int32_t OverlayWeight(const TCompositeSources& Sources, int32_t X, int32_t Y);
// The trimap code's tint (magenta hair band, green edge band and line, blue person); 0 does nothing.
void TintTrimap(TBGR& Colour, Byte Code, int32_t Weight);
// The magic wand's red.
void TintWand(TBGR& Colour, int32_t Weight);

// The cut-out of the whole portrait: the working layer takes the original's colours and the alpha
// that the trimap, the edge fuzziness E and the hair fuzziness Hf give.
void CutOut(const TKIVLayer& Original, TKIVLayer& Working, const TKIVSelect& Trimap, int32_t E, int32_t Hf);
int32_t CutoutErosionRadius(int32_t E, int32_t Width, int32_t Height);
double CutoutSigma(int32_t Width, int32_t Height);
// The original's colours (not its alpha) back into the working layer where the two overlap.
void RestorePersonColors(const TKIVLayer& Original, TKIVLayer& Working);

// The band the wand's mask becomes an edge band of, in steps.
int32_t WandBandWidth(int32_t Width, int32_t Height);

// A line point: inside the picture, and on its edge when it lies within a few pixels of it.
TPoint SnapToBorder(TPoint P, int32_t Width, int32_t Height);
// The nearest code-196 pixel within Reach, searched ring by ring; P itself when there is none.
TPoint SnapToLine(const TKIVSelect& Trimap, TPoint P, int32_t Reach);
// Writes code 196 from A to B with no gap between neighbouring columns; the pixels written go to
// Written when given.
void DrawTrimapLine(TKIVSelect& Trimap, TPoint A, TPoint B, std::vector<TPoint>* Written = nullptr);

// Where a Wb x Hb background goes to cover a Width x Height portrait with 5 % to spare.
struct TBackgroundFit {
    int32_t Width = 0, Height = 0, Left = 0, Top = 0;
    bool Resize = false;
    friend bool operator==(const TBackgroundFit&, const TBackgroundFit&) = default;
};
// Throws EVistrelError, before anything is made, when the resized background would hold more than
// MaxPixels pixels.
TBackgroundFit FitBackgroundRect(int32_t Width, int32_t Height, int32_t Wb, int32_t Hb,
                                 int64_t MaxPixels = int64_t(1) << 40);

// The frame of a layer: its content's corners in picture coordinates and its centre.
TFrame LayerFrame(const TKIVLayer& Layer);
// Picture coordinates of the layer's content (plane coordinates) once its frame becomes Frame.
TAffineMap FrameMap(const TKIVLayer& Layer, const TFrame& Frame);
// The layer as Frame places it, made in one bilinear pass; what lies outside the content is
// transparent. Throws EVistrelError when the result would hold more than MaxPixels pixels or the
// frame has no area.
TKIVLayer TransformLayer(const TKIVLayer& Layer, const TFrame& Frame, int64_t MaxPixels);
// A frame that only moved: every corner shifted by one vector.
bool FrameOnlyMoved(const TFrame& Before, const TFrame& After);

// The feather slider's scale: position 0..445 <-> radius 1..100.
double FeatherOfPosition(int32_t Position);
int32_t PositionOfFeather(double Feather);
// The polygon's area as coverage of a Width x Height selection (255 inside, 0 outside), feathered.
TKIVSelect PolygonCoverage(const std::vector<TPoint>& Polygon, int32_t Width, int32_t Height, double Feather);
// The working alpha loses the coverage inside R.
void CutAlphaByCoverage(TKIVLayer& Working, const TKIVSelect& Coverage, const TRect& R);

// 256 input levels -> output levels for an input range and gamma (as applied); identity tables for
// an empty range.
std::array<Byte, 256> LevelTable(Byte Low, Byte High, double Gamma);
