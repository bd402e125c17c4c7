// The image elements: the round-brush base shared by layers, selections and warp fields, and the RGB
// layer with its optional alpha, borrowed selection and borrowed stroke-coverage plane.
#pragma once

#include "image/AdjustParams.h"
#include "image/Channel.h"
#include "image/common.h"
#include "image/types.h"

#include <array>
#include <memory>

class QImage;
class TKIVSelect;

// How a warp render samples its source.
enum TInterpolation : int32_t {
    ipNearest = 0,
    ipBilinear = 1,
    ipBSpline = 2, // cubic B-spline
};

// An element with a size, an image position and a round brush. The distance table and the soft profile
// are always (2r + 1) x (2r + 1), r = FBrushSize, indexed (i, j) from the stamp's top-left corner.
class TKIVBase
{
  public:
    TKIVBase();
    TKIVBase(const TKIVBase&) = default;
    TKIVBase(TKIVBase&&) noexcept = default;
    TKIVBase& operator=(const TKIVBase&) = default;
    TKIVBase& operator=(TKIVBase&&) noexcept = default;
    virtual ~TKIVBase() = default;

    // A negative radius reads as 0.
    virtual void SetBrushSize(int32_t Value);
    // 255 is a hard edge: the profile is then rebuilt only when the radius no longer matches it.
    virtual void SetHardness(int32_t Value);
    virtual void SetOpacity(int32_t Value);
    virtual int32_t GetBrushSize() const { return FBrushSize; }
    virtual TColor GetColor() const { return FColor; }

    void SetColor(TColor Value) { FColor = Value; }
    // Moves the element's own origin fields only.
    void SetPosition(int32_t Left, int32_t Top)
    {
        FLeft = Left;
        FTop = Top;
    }
    // The element's rectangle in image coordinates.
    TRect Bounds() const { return {FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }

    void BuildDistanceTable();
    // Draws fresh noise from the program-wide generator on every call.
    void BuildBrushProfile();

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FLeft = 0;
    int32_t FTop = 0;
    TColor FColor = 0;
    int32_t FBrushSize = 0;
    int32_t FHardness = 0;
    int32_t FOpacity = 0;
    doubleArray2 FBrushProfile;
    dIntArray2 FDistanceTable;
    int32_t FBrushSide = 0;

  protected:
    // Rebuilds the tables when FBrushSize was written directly and no longer matches them.
    void EnsureBrushTables();

  private:
    void RebuildBrushTables();
};

// Copies the overlap of the two planes' image rectangles from Source into Dest, row runs at a time.
void CopyPlaneOverlap(TChannel& Dest, const TChannel& Source);

struct TShadowHighlightTones;

// Region labels of the colour-painting map: coverage values that name a region instead of a share.
enum TRegionLabel : int32_t {
    rlBackground = 0, // also what the eraser writes
    rlShirt = 50,
    rlHair = 100,
    rlMouth = 150,
    rlEyes = 200,
    rlFace = 255,
};

// The colours the all-regions recolouring paints with: the skin's hue (degrees) and saturation
// (1/240 steps) shifts, and a colour and strength per region. Only the lip and shirt strengths
// weigh anything: the eyes take a weight from their own luma, and hair and background are painted
// in full wherever their feathered region reaches.
struct TRegionColors {
    int32_t SkinHue = 0;
    int32_t SkinSat = 0;
    TColor LipColor = 0;
    Byte LipStrength = 0;
    TColor EyeColor = 0;
    Byte EyeStrength = 0;
    TColor HairColor = 0;
    Byte HairStrength = 0;
    TColor ShirtColor = 0;
    Byte ShirtStrength = 0;
    TColor BackgroundColor = 0;
    Byte BackgroundStrength = 0;
    friend bool operator==(const TRegionColors&, const TRegionColors&) = default;
};

// The tone bounds of a layer before any face was measured.
inline constexpr double UnmeasuredToneLow = 230;
inline constexpr double UnmeasuredToneHigh = 80;

// The one repair of tone bounds before skin-tone tables are built from them: a bound that is not a
// number or lies outside the face range 80..230 falls back to 100 (low) or 200 (high), and so do
// both when Low lies above High, as on a layer that was never measured.
void RepairToneBounds(double& Low, double& High);

// Feather radius of a painted region whose labels span Width x Height pixels (max - min per axis):
// Round(ln(Width Height) 1.5 - 14.28), never below 0; 0 for an empty span.
int32_t RegionFeatherRadius(int32_t Width, int32_t Height);

// How strongly an eye pixel of luma Y takes the eye colour: Round(t 80 + Base), t rising from 0 at
// luma 50 to 1 at luma 150.
int32_t EyeRecolorWeight(double Y, int32_t Base);

// Three colour planes (and an optional alpha plane) of the layer's size at the layer's origin.
class TKIVLayer : public TKIVBase
{
  public:
    TKIVLayer(int32_t Width, int32_t Height);
    static TKIVLayer CreateWithOrigin(int32_t Width, int32_t Height, int32_t Left, int32_t Top);
    // The same with alpha, every plane's contents undefined: for a result whose every pixel is written
    // next, by the threads that share its rows, so that its pages are first touched there.
    static TKIVLayer CreateForOverwrite(int32_t Width, int32_t Height, int32_t Left, int32_t Top);
    TKIVLayer(TKIVLayer&&) noexcept = default;
    TKIVLayer& operator=(TKIVLayer&&) noexcept = default;

    // ---- Size, alpha, stroke mask, selection, origin -------------------------------------------
    // Nothing when unchanged; else zero colour planes (and an opaque alpha when there was one).
    void SetSize(int32_t Width, int32_t Height);
    // Makes this layer what CreateWithOrigin(Width, Height, Left, Top) makes, except that colour planes
    // of that size keep their stores and contents: for a layer rebuilt whole, which then neither
    // faults in fresh pages nor frees the old ones. KeptPlanesAreZeroed: the kept contents become 0.
    void Renew(int32_t Width, int32_t Height, int32_t Left, int32_t Top, bool KeptPlanesAreZeroed);
    void CreateAlpha();
    // A layer without alpha is opaque already, so this does nothing then.
    void FillAlphaOpaque();
    void FreeAlpha();
    // Borrowed: the layer never frees it.
    void AttachStrokeMask(TChannel* Mask);
    void ClearStrokeMaskRect(const TRect& R);
    void ClearStrokeMask();
    // Borrowed. Without a selection every operation acts on the whole layer.
    void SetSelection(TKIVSelect* Selection) { FSelection = Selection; }
    void SetOrigin(int32_t Left, int32_t Top);
    void GetCenter(TPoint& P) const;
    void SetCornerPoints(TPoint TopLeft, TPoint BottomLeft, TPoint TopRight, TPoint BottomRight);

    // ---- Copies and loading --------------------------------------------------------------------
    // Copies the overlap of the two layers' rectangles; size, origin, corners, selection and stroke
    // mask stay this layer's own.
    void CopyFrom(const TKIVLayer& Source);
    // The planes take the arrays as their stores; an empty A means no alpha is handed over.
    // Throws when an array does not have the stated size.
    void AdoptPixelArrays(TPixelArray R, TPixelArray G, TPixelArray B, TPixelArray A, int32_t Width,
                          int32_t Height);
    void LoadFromBuffers(const Byte* R, const Byte* G, const Byte* B, int32_t Width, int32_t Height);
    // Bitmap pixel (x, y) goes to the layer's pixel (x, y); the layer takes the bitmap's size.
    // A bitmap with an alpha channel loads its alpha (dropped again when it is all 0); one without
    // gives a layer without alpha. The caller's bitmap is left as Format_ARGB32 or Format_RGB32.
    void LoadFromGraphic(QImage& Bitmap);
    // Format_ARGB32 when the layer has alpha, else Format_RGB32 (alpha bytes 255).
    void SaveToBitmap(QImage& Bitmap) const;

    // ---- Blending and levels -------------------------------------------------------------------
    // Over on Under, non-premultiplied, into this layer inside R. A missing alpha reads as opaque;
    // this layer gains an alpha plane when it has none.
    void CompositeOver(const TKIVLayer& Under, const TKIVLayer& Over, const TRect& R);
    void BlendByMask(const TKIVLayer& A, const TKIVLayer& B, const TKIVSelect& Mask, const TRect& R);
    // Masked: weighted by the selection's coverage while one is set.
    void ApplyLevels(const TKIVLayer& Source, const TLevelBounds& Bounds, double Gamma, bool Masked);
    void ApplyLevels(const TKIVLayer& Source, Byte InLow, Byte InHigh, Byte OutLow, Byte OutHigh,
                     double Gamma, bool Masked)
    {
        ApplyLevels(Source, TLevelBounds{InLow, InHigh, OutLow, OutHigh}, Gamma, Masked);
    }
    void ApplyLevelsPerChannel(const TKIVLayer& Source, const TChannelLevelsParams& Params, bool Masked);
    // ApplyLevelsPerChannel with First and then with Second on this layer, in one pass.
    void ApplyLevelsTwice(const TChannelLevelsParams& First, const TChannelLevelsParams& Second, bool Masked);

    // ---- Queries -------------------------------------------------------------------------------
    // Samples every s-th pixel of every s-th row on large layers; entry 256 is the largest count.
    void GetHistograms(THistogram257& HistR, THistogram257& HistG, THistogram257& HistB,
                       bool SelectedOnly) const;
    // Mode 0: the pixel; Mode 1: the mean of the pixel and its neighbours inside the layer; else 0.
    TColor GetColorAt(int32_t X, int32_t Y, int32_t Mode) const;

    // ---- Geometry ------------------------------------------------------------------------------
    void Rotate90(bool CounterClockwise);
    void FlipHorizontal();
    // Keeps the centre where it was.
    void RotateAngle(double Degrees);
    void ResizeToWidth(int32_t NewWidth);
    void ResizeTo(int32_t NewWidth, int32_t NewHeight);
    // Target's planes, at Target's size and origin, take what ResizeTo to that size would make of
    // this layer's planes; Target gains or loses alpha with this layer.
    void ResizeInto(TKIVLayer& Target) const;
    void ResampleFromRect(const TKIVLayer& Source, const TRect& R);
    void ResizeTwoPass(int32_t NewWidth, int32_t NewHeight);

    std::unique_ptr<TChannel> FRed;
    std::unique_ptr<TChannel> FGreen;
    std::unique_ptr<TChannel> FBlue;
    std::unique_ptr<TChannel> FAlpha;
    TChannel* FStrokeMask = nullptr;
    bool FHasStrokeMask = false;
    bool FHasAlpha = false;
    TKIVSelect* FSelection = nullptr;
    // The face's darkest and brightest smoothed luma; an unmeasured layer holds Low above High.
    double FToneLow = UnmeasuredToneLow;
    double FToneHigh = UnmeasuredToneHigh;

    // The two rules by which a selection limits an operation. Most operations are limited only while
    // the selection is active (an absent or inactive one stands for the whole image); a few follow
    // the coverage whatever the active flag says. Both give none without a selection.
    const TChannel* ActiveSelectionCoverage() const;
    const TChannel* SelectionCoverage() const;

  private:
    // Takes the size from the red plane after a geometry step changed every plane.
    void SizeFromPlanes();

  public:
    // ---- Blurs and noise filters (kivElement_blur.cpp, kivElement_noise.cpp) ------------------
    // The per-plane wrappers act on red, green and blue with the same arguments; an inactive or
    // absent selection lets them act everywhere. Source may be this layer.
    void GaussianBlur(const TKIVLayer& Source, double Sigma);
    void GaussianBlurRect(const TKIVLayer& Source, const TRect& Rect, double Sigma);
    void WeightedBlurRect(const TKIVLayer& Source, int32_t Strength, double Sigma, const TRect& Rect);
    void HighPass(const TKIVLayer& Source, double Sigma);
    void HighPassRect(const TKIVLayer& Source, const TRect& Rect, double Sigma);
    void HighPassReliefRect(const TKIVLayer& Source, const TRect& Rect, double Sigma);
    void ApplyDetail(const TKIVLayer& Detail, const TKIVLayer& Smooth, const TKIVLayer& Base, double Opacity,
                     double Boost, bool UseToneCurve);
    void ApplyDetailRect(const TKIVLayer& Detail, const TKIVLayer& Smooth, const TKIVLayer& Base,
                         double Opacity, double Boost, const TRect& Rect, bool UseToneCurve);
    // Blurs in place on a shrunk copy; with UseSelection and an active selection the result is
    // enlarged back through the selection over Base. Radius <= 0 does nothing.
    void BlurScaled(const TKIVLayer& Base, bool UseSelection, double Radius);
    // Resamples to the new size blended over Base's planes through Selection (inactive: everywhere);
    // a layer that has a selection takes Selection as its own.
    void ResizeOnto(int32_t NewWidth, int32_t NewHeight, const TKIVLayer& Base, TKIVSelect* Selection,
                    double Opacity);
    // Base := a copy of this layer resized onto Base at Base's size as above, copied into Base; written
    // straight into Base's planes where they lie at this layer's origin.
    void ResizeOntoBase(TKIVLayer& Base, TKIVSelect* Selection, double Opacity) const;
    // Edge-preserving mean of similar neighbours (random samples once the window is wide); pixels the
    // selection leaves out get Source's colour. Repeatable under RandomSeed.
    void SelectiveBlur(const TKIVLayer& Source, int32_t Radius, Byte Threshold);
    void SelectiveBlurRect(const TKIVLayer& Source, int32_t Radius, Byte Threshold, const TRect& Rect);
    // Pulls each pixel toward the (2 Radius^2 + 1)-th smallest value of its window per channel, by a
    // weight that grows with the difference beyond Threshold. MedianFilter keeps a frame of Radius.
    void MedianFilter(const TKIVLayer& Source, const TMedianParams& Params);
    void MedianFilterRect(const TKIVLayer& Source, const TMedianParams& Params, const TRect& Rect);
    // Grey by 30/59/11; partial coverage blends, and OnlySelected skips unselected pixels.
    void Desaturate(bool OnlySelected);
    // Hue in degrees, saturation and lightness in steps of 1/240.
    void ShiftHSL(const THueSaturationParams& Shift, bool OnlySelected);
    // Mean colour of random samples where Selection's coverage equals Value; the colour at the centre
    // of the layer when no pixel holds it.
    TColor MeanColorOfLabel(const TKIVSelect& Selection, Byte Value) const;

    // ---- Skin and face features (kivElement_face.cpp) --------------------------------------------
    // Writes 255 for skin and 0 for the rest of Rect into the selection (and its mask), makes it
    // active and returns the number of skin pixels; 0 without a selection or a dominant skin chroma.
    // The dominant chroma is sampled over Sample (within Rect), or over Rect itself. A pixel is skin when
    // it is not dark, its chroma is near the dominant one and, unless OwnChroma, of a chroma that skin
    // commonly has (the skin-membership table's grade above a tenth).
    int32_t SelectSkin(const TRect& Rect);
    int32_t SelectSkin(const TRect& Rect, const TRect& Sample, bool OwnChroma = false);
    // Eye points in image coordinates; (-1000, -1000) for an eye not found (then mirrored when both
    // are the same point).
    void FindEyes(const TRect& Rect, TPoint& Eye1, TPoint& Eye2);
    // The darkest eye-sized spot of each half of Rect (a difference of Gaussians at a seventeenth of its
    // width), Eye1 in the left half; false, with the eyes unchanged, when a half has no such spot or the
    // pair is too close or too tilted to be eyes. A pair refused when it slopes by 30 to about 46 degrees
    // is put in Steep, for a caller that can tell whether the head is tilted so.
    bool FindEyeSpots(const TRect& Rect, TPoint& Eye1, TPoint& Eye2,
                      std::array<TPoint, 2>* Steep = nullptr) const;
    // False, with Mouth at (-1000, -1000), when no pixel of Rect is selected; otherwise true with the
    // mouth point on the eyes' perpendicular bisector (their midpoint when they are one above the other).
    bool FindMouth(const TRect& Rect, TPoint Eye1, TPoint Eye2, TPoint& Mouth);

    // ---- Warp rendering (kivElement_warp.cpp) ---------------------------------------------------
    // Source resampled through Vector into this layer inside Rect. Pixel (x, y) reads the field at
    // (Scale (x - OffsetX), Scale (y - OffsetY)), or at (x - OffsetX, y - OffsetY) when the field has
    // this layer's size. A value outside TInterpolation reads as bilinear. Source may
    // be this layer; a scaled render with a Scale that is not positive and finite writes nothing.
    void RenderWarp(const class TKIVWVector& Vector, const TKIVLayer& Source, const TRect& Rect,
                    int32_t OffsetX, int32_t OffsetY, double Scale, TInterpolation Interpolation);
    // Darkens and softens the closed mouth's seam along the field's lip line; the brush is left
    // exactly as it was.
    void BlurMouthEdge(const class TKIVWVector& Vector, int32_t OffsetX, int32_t OffsetY, double Scale);
    // One soft blur stamp of the layer's own brush, ignoring the selection.
    void StampBlur(int32_t X, int32_t Y);

    // ---- Adjustments (kivElement_adjust.cpp) ---------------------------------------------------
    // Each honours the layer's selection; an absent or inactive one stands for the whole image.
    // Radii are multiplied by RadiusScale (the view's zoom for a preview layer), and large areas and
    // radii are blurred on shrunk copies.
    // Moves each pixel of Rect away from a blurred copy by Amount times the difference, unless twice
    // the difference is below Threshold.
    void UnsharpMask(const TUnsharpParams& Params, const TRect& Rect, double RadiusScale);
    // The same with the caller's Cache (exactly Rect, with a selection of its own) as the blurred
    // copy, which it keeps for UnsharpMaskFromCache.
    void UnsharpMaskCached(const TUnsharpParams& Params, const TRect& Rect, double RadiusScale,
                           TKIVLayer& Cache);
    // The per-pixel step alone from a kept blurred copy; the radius is not read.
    void UnsharpMaskFromCache(const TKIVLayer& Cache, const TUnsharpParams& Params, const TRect& Rect);
    // A shadow pass, then a highlight pass; a zero amount skips its pass.
    void ShadowHighlight(const TShadowHighlightParams& Params, const TRect& Rect, double RadiusScale);
    // Work := Source overlaid, within the tone range of its blurred luminance, with the blurred
    // inverted luminance of a corrected copy, mixed with Source by the pass's amount. Work's own
    // selection takes Source's; this layer's coverage limits the result, and pixels it leaves out
    // keep Source.
    void ShadowHighlightPass(const TKIVLayer& Source, TKIVLayer& Work, const TShadowHighlightPassParams& Pass,
                             int32_t Saturation, const TRect& Rect, double RadiusScale);
    // The pass without the amount step (the amount is not read) into this cache layer, keeping the
    // blurred luminance in LumCache and the overlay values in OverlayCache for
    // ShadowHighlightFromCache. With Kept, what comes before the blur is taken from there while it
    // still holds for Source, gamma and saturation, and is kept there otherwise.
    void ShadowHighlightPassCached(const TKIVLayer& Source, TChannel& LumCache,
                                   const TShadowHighlightPassParams& Pass, int32_t Saturation,
                                   const TRect& Rect, double RadiusScale, TKIVLayer& OverlayCache,
                                   TShadowHighlightTones* Kept = nullptr);
    void ShadowHighlightFromCache(const TKIVLayer& Uncorrected, const TKIVLayer& Corrected,
                                  const TChannel& LumCache, const TToneTrapezoid& Tones, const TRect& Rect);
    // Stretches the levels between the first and last of 1..254 holding more than 0.05 % of the
    // counted pixels; nothing when none does.
    void AutoLevels();
    void Colorize(const TSepiaParams& Params, const TRect& Rect);

    // ---- Brush stamps (kivElement_stamp*.cpp) -------------------------------------------------
    // One imprint of the round brush at image (X, Y), limited by the selection (absent or inactive:
    // everywhere). Base is the layer as it was when the stroke began. A capped stamp blends from Base
    // toward its target by the coverage the stroke has built up in the stroke plane, so that stamps
    // overlapping within one stroke saturate; an uncapped one blends from the layer's own pixel and
    // piles up. Pixels that a plane the stamp reads or writes does not cover are left as they are,
    // and so are pixels where the brush profile weighs 0.
    // Capped (needs a stroke plane, else does nothing): Source's colour, and alpha, over Base.
    void StampRestore(int32_t X, int32_t Y, const TKIVLayer& Base, const TKIVLayer& Source);
    // Alpha only, on layers that have it; within a stroke a pixel receives at most the opacity in
    // total while a stroke plane is attached and the opacity is below 255.
    void StampEraseAlpha(int32_t X, int32_t Y);
    void StampRestoreAlpha(int32_t X, int32_t Y);
    // The brush colour over the layer's own pixels with a random dither.
    void StampColorDithered(int32_t X, int32_t Y);
    // The brush colour at a centre shifted at random by up to r / 16 + 1; capped with a stroke plane.
    void StampColorJittered(int32_t X, int32_t Y, const TKIVLayer& Base);
    // Capped with a stroke plane: Base times the brush colour, mixed in most in the light tones;
    // uncapped: the brush colour's share subtracted from the own pixel. The selection only limits.
    void StampMultiplyColor(const TKIVLayer& Base, int32_t X, int32_t Y);
    // Capped only: the brush colour with Base's luma kept.
    void StampColorKeepLuma(const TKIVLayer& Base, int32_t X, int32_t Y);
    // Capped only: a luma-indexed skin colour with a faint red fleck and Base's luma kept. The layer's
    // tone bounds are first repaired (RepairToneBounds), also without a stroke plane.
    void StampSkinTone(const TKIVLayer& Base, int32_t X, int32_t Y, int32_t BaseHue, int32_t HueShift,
                       int32_t SatShift);
    // Range 1 highlights, 2 midtones, 3 shadows; any other range does nothing. Capped with a stroke
    // plane (from Base), else uncapped (from the own pixel, unscaled by the selection).
    void StampBurn(const TKIVLayer& Base, int32_t X, int32_t Y, TToneRange Range);
    void StampDodge(const TKIVLayer& Base, int32_t X, int32_t Y, TToneRange Range);
    // HSL saturation times 1 -/+ 0.0015686 h, capped and scaled as burn and dodge.
    void StampDesaturate(const TKIVLayer& Base, int32_t X, int32_t Y);
    void StampSaturate(const TKIVLayer& Base, int32_t X, int32_t Y);
    // Capped (needs a stroke plane): Source at (x - DX, y - DY) over Source at (x, y). Source may be
    // this layer. With RespectSelection false, unselected pixels still raise the stroke coverage.
    // The reserved arguments are not used.
    void StampClone(int32_t X, int32_t Y, int32_t DX, int32_t DY, const TKIVLayer& Source,
                    const TKIVLayer* Reserved1, const TKIVSelect* Reserved2, int32_t Reserved3,
                    bool RespectSelection);
    // As the clone at full strength by coverage (opacity unused), recording the painted strength in
    // Coverage's plane when given; without UseStrokeCoverage a plain copy inside the disc.
    void StampHealClone(int32_t X, int32_t Y, int32_t DX, int32_t DY, const TKIVLayer& Source,
                        const TKIVLayer* Reserved1, TKIVSelect* Coverage, int32_t Reserved2,
                        bool UseStrokeCoverage);
    // Skin colours by luma between the tone bounds Low and High, in HSL; only their chroma matters,
    // as every user restores the pixel's luma.
    static void BuildSkinToneLUTs(std::array<Byte, 256>& TableR, std::array<Byte, 256>& TableG,
                                  std::array<Byte, 256>& TableB, double High, double Low, int32_t BaseHue,
                                  int32_t HueShift, int32_t SatShift);
    // ---- end of brush stamps -------------------------------------------------------------------

    // ---- Region recolouring (kivElement_recolor.cpp) --------------------------------------------
    // Region is a label map (TRegionLabel) read over this layer's rectangle. Every written pixel keeps
    // its luma. The layer's selection limits each operation (absent or inactive: everywhere).
    // FToneLow / FToneHigh := the darkest and brightest 3 x 3 mean luma strictly between 80 and 230
    // of the face pixels inside the labels' box shrunk by an eighth on every side; 230 / 80 when
    // there are none.
    void MeasureToneRange(const TKIVSelect& Region);
    void SetToneRange(double Low, double High)
    {
        FToneLow = Low;
        FToneHigh = High;
    }
    double GetToneLow() const { return FToneLow; }
    double GetToneHigh() const { return FToneHigh; }
    // One label, feathered, blended toward Color by Strength (0..255; full inside the region).
    // Source is not read. Nothing when the labels span no area.
    void RecolorRegionFlat(const TKIVLayer& Source, const TKIVSelect& Region, int32_t Label, TColor Color,
                           int32_t Strength);
    // One label toward skin-tone tables tinted by Color; eyes weigh the tint by their luma, hair and
    // full strength blend from Source. The face also gets eleven faint red stamps, which need a
    // stroke plane. Repairs the tone bounds first.
    void RecolorRegionTone(const TKIVLayer& Source, const TKIVSelect& Region, int32_t Label, int32_t BaseHue,
                           int32_t HueShift, int32_t SatShift, TColor Color, int32_t Strength);
    // The mouth toward Color, fading into the skin tone at its feathered edge. Repairs the tone
    // bounds first.
    void RecolorLips(const TKIVSelect& Region, int32_t BaseHue, int32_t HueShift, int32_t SatShift,
                     TColor Color, int32_t Strength);
    // Every region in one pass: skin from the tone tables (measured afresh), then eyes, mouth, shirt
    // and background; what lies near the labels but is no skin starts as hair. Six faint red stamps
    // on the face need a stroke plane and draw from the program-wide generator. Nothing when the
    // labels span no area. Source is the layer as it was before (the selection's partial coverage
    // blends toward it).
    void RecolorAllRegions(const TKIVLayer& Source, const TKIVSelect& Region, const TRegionColors& Colors);
    // The same on a reduced copy, with the tone bounds the layer holds and without the red stamps.
    void RecolorAllRegionsPreview(const TKIVLayer& Source, const TKIVSelect& Region,
                                  const TRegionColors& Colors);
    // ---- end of region recolouring ---------------------------------------------------------------

    // ---- Matting and colour selection (kivElement_matte.cpp) -----------------------------------
    // Trimap codes: 0 outside, 64 hair band, 128 edge band, 196 drawn outline, 255 inside.
    // Alpha of every pixel from Trimap (read in this layer's frame): 0 outside, 255 inside and on the
    // outline, and on the bands a value that grows with the pixel's difference from the nearest
    // sampled outside colour. Nothing without an alpha plane. Samples draw from the program-wide
    // generator.
    void MatteFromTrimap(const TKIVSelect& Trimap, int32_t EdgeFuzziness, int32_t HairFuzziness);
    // Recolours the soft rim of the hair band toward Background (Source: the uncut colours), luma
    // matched to the background when asked; alpha is left as it is. Nothing without an alpha plane.
    void BlendEdgeToBackground(const TKIVLayer& Background, const TKIVLayer& Source, const TKIVSelect& Trimap,
                               double Radius, bool MatchLuma);
    // The magic wand: grows a 4-connected region of similar colour from (X, Y) into the selection.
    // It only adds: coverage that was there before the fill is never changed, and the closing majority
    // vote over the fill's outline decides only about unselected pixels and the fill's own. Filled,
    // when given, receives the rectangle that may have changed (empty when nothing did).
    void ToleranceFill(int32_t X, int32_t Y, int32_t Tolerance, TRect* Filled = nullptr);
    // Replaces the selection by the pixels within Fuzziness of the colour (R, G, B); with a mask only
    // the mask is written and the coverage stays cleared.
    void ColorRangeSelect(Byte R, Byte G, Byte B, int32_t Fuzziness);
    // ---- end of matting ------------------------------------------------------------------------

    // ---- Colour balance and templates (kivElement_balance.cpp, kivElement_templates.cpp) -------
  public:
    // Balance per tonal range (broad, highlights, midtones, shadows; positive toward red, green,
    // blue), with the face-colour correction Delta spread over the ranges by their weights at
    // TargetLevel, optional luminance keeping, then Brightness. An absent or inactive selection means
    // the whole layer; partial coverage blends, and UseSelection skips uncovered pixels.
    void ApplyColorBalance(const TColorBalanceParams& Params, bool UseSelection);
    // Draws an eyebrow or eyelash template (alpha and three marker pixels) so that its anchor marker
    // lands on (X0, Y0), its end marker on (X1, Y1) and its curve follows the bend through (XC, YC),
    // blended by its alpha times Opacity. Rect receives the area that may have changed, clipped to
    // the layer, with Right and Bottom INCLUSIVE (empty when Right < Left or Bottom < Top). A zero
    // baseline, or a template without alpha or without anchor and end markers at different x,
    // draws nothing and leaves Rect and the template alone.
    // The smooth form samples a resized copy bilinearly; it erases the markers from the template,
    // resizes it and moves it, so a template serves one placement.
    void PlaceEyebrowTemplate(TKIVLayer& Template, int32_t X0, int32_t Y0, int32_t XC, int32_t YC, int32_t X1,
                              int32_t Y1, Byte Opacity, TRect& Rect, bool LeftSide);
    // The preview form samples the nearest template pixel, hides the markers and only moves the
    // template to (0, 0), so it can be repeated.
    void PlaceEyebrowTemplateFast(TKIVLayer& Template, int32_t X0, int32_t Y0, int32_t XC, int32_t YC,
                                  int32_t X1, int32_t Y1, Byte Opacity, TRect& Rect, bool LeftSide);
    // ---- end of colour balance and templates ----------------------------------------------------
};

// What a shadow/highlight pass makes of its source before the blur, which only the radius changes:
// the corrected copy, the source's luminance and the corrected copy's inverted luminance, with the
// source (colour and active coverage over the pass's rectangle), gamma and saturation they came from.
struct TShadowHighlightTones {
    std::unique_ptr<TKIVLayer> Source;
    std::unique_ptr<TChannel> SourceCoverage;
    std::unique_ptr<TKIVLayer> Corrected;
    std::unique_ptr<TChannel> Luminance, Inverted;
    double Gamma = 0;
    int32_t Saturation = 0;
};
