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

// The colour of picture point (X, Y): jacket over person over background. What none of them covers
// shows Checker's checkerboard, or black when Checker is null (the result's fill).
TBGR CompositePixel(const TCompositeSources& Sources, const TCheckerTables* Checker, int32_t X, int32_t Y);
// The weight left for the tints under the jacket at (X, Y): 255 without a shown jacket.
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
