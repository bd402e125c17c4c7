// One 8-bit image plane with an image-space origin: reads outside give 0, writes outside are ignored,
// so planes of different extent combine without checks by the caller.
#pragma once

#include "image/types.h"

#include <array>
#include <memory>

struct TLevelBounds;

class TChannel
{
  public:
    TChannel(int32_t Width, int32_t Height);
    static TChannel CreateWithOrigin(int32_t Width, int32_t Height, int32_t Left, int32_t Top);
    TChannel(const TChannel&) = default;
    TChannel(TChannel&&) noexcept = default;
    TChannel& operator=(const TChannel&) = default;
    TChannel& operator=(TChannel&&) noexcept = default;
    virtual ~TChannel() = default;

    void Clear();
    // Takes Pixels over as the store; origin and corners stay.
    void AssignPixels(TPixelArray&& Pixels);
    // Row-major Width x Height bytes into plane coordinates (no origin applied).
    void LoadFromBuffer(const Byte* Data, int32_t Width, int32_t Height);
    // Over this plane's own rectangle: where Mask is absent or nonzero, take Source's value.
    void CopyMasked(const TChannel& Source, const TChannel* Mask);
    void SetOrigin(int32_t Left, int32_t Top)
    {
        FLeft = Left;
        FTop = Top;
    }

    Byte GetPixel(int32_t X, int32_t Y) const
    {
        // 64-bit differences: far-off coordinates must read as outside, not wrap inside.
        const uint64_t x = uint64_t(int64_t(X) - FLeft);
        const uint64_t y = uint64_t(int64_t(Y) - FTop);
        return (x < uint64_t(FWidth) && y < uint64_t(FHeight)) ? FPixels(int32_t(x), int32_t(y)) : Byte(0);
    }
    void SetPixel(int32_t X, int32_t Y, Byte Value)
    {
        const uint64_t x = uint64_t(int64_t(X) - FLeft);
        const uint64_t y = uint64_t(int64_t(Y) - FTop);
        if (x < uint64_t(FWidth) && y < uint64_t(FHeight))
            FPixels(int32_t(x), int32_t(y)) = Value;
    }
    // Bilinear value at real image coordinates; 255 for an absent plane.
    static Byte SampleBilinear(const TChannel* Plane, double X, double Y);
    Byte SampleBilinear(double X, double Y) const { return SampleBilinear(this, X, Y); }

    // The plane's rectangle in image coordinates.
    TRect Bounds() const { return {FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
    // Raw rows in plane coordinates, for hot loops.
    Byte* Row(int32_t Y) { return FPixels.Row(Y); }
    const Byte* Row(int32_t Y) const { return FPixels.Row(Y); }
    // Raw row at image row Y, starting at image column Left; the caller has clipped to the plane.
    Byte* RowAt(int32_t Y, int32_t Left) { return Row(Y - FTop) + (Left - FLeft); }
    const Byte* RowAt(int32_t Y, int32_t Left) const { return Row(Y - FTop) + (Left - FLeft); }
    void ResetCorners();

    // ---- Filters: blurs and detail (Channel_filters.cpp), the edge blur (Channel_filters_edges.cpp),
    // levels, blends and the ellipse (Channel_filters_tone.cpp) -------------------------------------
    // Integer Gaussian weights, outermost 1: Size = 2 * Round(3 * Sigma) + 1 is always written; the
    // kernel only when it has more than one tap. Raises for a Sigma that is not finite or over 1e6.
    static void GaussianKernel(dIntArray& Kernel, int32_t& Size, double Sigma);

    // Separable Gaussian of Source into this plane inside Rect (image coordinates). Where Mask does
    // not pass, a pixel keeps Source's value and, as a neighbour, lends the centre's own value.
    // Pixels outside Rect end up equal to Source. Sigma 0 copies Source through Mask everywhere.
    void GaussianBlur(const TChannel& Source, const TChannel* Mask, double Sigma, const TRect& Rect);
    // As GaussianBlur with each tap also weighted by its brightness (Strength 100: plain Gaussian).
    void WeightedBlur(const TChannel& Source, const TChannel* Mask, double Sigma, int32_t Strength,
                      const TRect& Rect);
    // Detail plane 128 + (Source - blur) / 2 where Mask passes (an absent Mask passes everywhere).
    void HighPass(const TChannel& Source, const TChannel* Mask, double Sigma, const TRect& Rect);
    // HighPass of three planes over the same mask and rectangle, as Out[p]->HighPass(*Sources[p], ...).
    static void HighPassPlanes(const std::array<TChannel*, 3>& Out,
                               const std::array<const TChannel*, 3>& Sources, const TChannel* Mask,
                               double Sigma, const TRect& Rect);
    // Detail plane with a diagonal relief term mixed in away from the plane's edges.
    void HighPassRelief(const TChannel& Source, const TChannel* Mask, double Sigma, const TRect& Rect);
    // Blur in which tones inside [Low, High] are averaged mostly among themselves.
    void ToneWeightedBlur(const TChannel& Source, const TChannel* Mask, double Sigma, Byte Low, Byte High,
                          const TRect& Rect);
    // In-place blur of the runs around 0/255 transitions; flat areas stay untouched.
    void GaussianBlurInPlace(const TRect& Rect, double Sigma);

    // Levels with gamma through a table, blended by Mask where it is partial.
    void ApplyLevelsRect(const TChannel& Source, Byte InLow, Byte InHigh, Byte OutLow, Byte OutHigh,
                         double Gamma, const TChannel* Mask, const TRect& Rect);
    void ApplyLevels(const TChannel& Source, Byte InLow, Byte InHigh, Byte OutLow, Byte OutHigh, double Gamma,
                     const TChannel* Mask);
    // The levels of First and then those of Second in one pass over this plane, each step blended by
    // Mask as ApplyLevels blends it, so the bytes are those of the two passes.
    void ApplyLevelsTwice(const TLevelBounds& First, double FirstGamma, const TLevelBounds& Second,
                          double SecondGamma, const TChannel* Mask);
    // Recombines a detail plane (as made by HighPass) with a smooth plane; Base where Mask is 0.
    void ApplyDetail(const TChannel& Detail, const TChannel& Smooth, const TChannel& Base,
                     const TChannel* Mask, double Opacity, double Boost, const TRect& Rect,
                     bool UseToneCurve);
    // What each detail value adds to the smooth value: (Boost + 1) x 2 x (detail - 128), the detail
    // first passed through DetailToneCurve when UseToneCurve is set.
    static std::array<int32_t, 256> DetailLift(double Boost, bool UseToneCurve);
    // ApplyDetail with the detail's contribution given per detail value.
    void ApplyDetailLift(const TChannel& Detail, const TChannel& Smooth, const TChannel& Base,
                         const TChannel* Mask, double Opacity, const std::array<int32_t, 256>& Lift,
                         const TRect& Rect);
    // The retouch's recombination: Smooth plus Lift[Detail] given in 256ths of a level, each lift's size
    // rounded once against a threshold that follows the image position (FineDetailThreshold), so that the
    // fractions add up over an area; Base where Mask is 0, mixed by Mask between.
    void ApplyFineDetail(const TChannel& Detail, const TChannel& Smooth, const TChannel& Base,
                         const TChannel* Mask, const std::array<int32_t, 256>& Lift, const TRect& Rect);
    // The dither threshold of ApplyFineDetail at image position (X, Y), 0..255: a lift's fraction of
    // a level f/256 adds one level to its size where f + threshold reaches 256.
    static int32_t FineDetailThreshold(int32_t X, int32_t Y);
    // A where Mask is 255, B where it is 0, mixed between; an absent Mask means A.
    void BlendByMask(const TChannel& A, const TChannel& B, const TChannel* Mask, const TRect& Rect);
    // Overlay of Image with Overlay, weighted by the tone trapezoid T1..T4 over Tone, on top of Base.
    void ToneRangeBlend(const TChannel& Overlay, const TChannel& Image, const TChannel& Base,
                        const TChannel& Tone, const TChannel* Mask, int32_t T1, int32_t T2, int32_t T3,
                        int32_t T4, const TRect& Rect);
    // As ToneRangeBlend, also writing the overlay value into OverlayOut wherever this plane is written.
    void ToneRangeBlendDual(const TChannel& Overlay, const TChannel& Image, const TChannel& Base,
                            const TChannel& Tone, TChannel& OverlayOut, const TChannel* Mask, int32_t T1,
                            int32_t T2, int32_t T3, int32_t T4, const TRect& Rect);
    // Corrected over Uncorrected, weighted by the tone trapezoid over Tone.
    void ToneRangeBlendPlain(const TChannel& Corrected, const TChannel& Uncorrected, const TChannel& Tone,
                             const TChannel* Mask, int32_t T1, int32_t T2, int32_t T3, int32_t T4,
                             const TRect& Rect);
    // Fills the axis-aligned ellipse centred at image (X, Y); parts off the plane are clipped away.
    void FillEllipse(int32_t X, int32_t Y, int32_t RadiusX, int32_t RadiusY, Byte Value);
    // ---- end of filters ------------------------------------------------------------------------

    // ---- Geometry: turns (Channel_geometry.cpp), resizes (Channel_geometry_resize.cpp), erosion
    // and dilation (Channel_geometry_morphology.cpp) -------------------------------------------------
    // The height ResizeToWidth gives a Width x Height plane resized to NewWidth: the height times the
    // width ratio taken as a 32-bit float, truncated. Layers, selections and masks size themselves by
    // it so that their planes stay the same size. Height is returned unchanged when ResizeToWidth
    // would do nothing (Width or NewWidth not positive).
    static int32_t ScaledHeightForWidth(int32_t Width, int32_t Height, int32_t NewWidth);

    // Quarter turns keep the origin and reset the corners to the new rectangle.
    void Rotate90CW();
    void Rotate90CCW();
    void FlipHorizontal();
    // About the centre, clockwise on screen, into the bounding box of the turned corners, then a light
    // sharpening; the origin becomes the box's place in the frame of the unturned plane at (0, 0).
    void RotateAngle(double Degrees);
    // RotateAngle of several planes at once, their strips shared out among at most Threads threads
    // (0: every processor the process may run on); each plane comes out as RotateAngle makes it.
    static void RotateTogether(const std::vector<TChannel*>& Planes, double Degrees, int32_t Threads = 0);
    // The resizes do nothing when a size involved is not positive.
    void ResizeToWidth(int32_t NewWidth);
    void ResizeTo(int32_t NewWidth, int32_t NewHeight);
    // Target takes, in its own store and at its own origin, what ResizeTo to Target's size would make
    // of this plane: a rebuild of the same size then reuses the store instead of allocating one.
    void ResizeInto(TChannel& Target) const;
    // Fills this plane at its present size from the image rectangle Rect of Source; samples that fall
    // left of or above Source, or beyond it, leave their pixel as it was.
    void ResampleFromRect(const TChannel& Source, const TRect& Rect);
    void ResizeTwoPass(int32_t NewWidth, int32_t NewHeight);
    // Resamples to the new size and blends the result over Base by Opacity, limited by Mask when given.
    void ResizeOnto(int32_t NewWidth, int32_t NewHeight, const TChannel& Base, const TChannel* Mask,
                    double Opacity);
    // The same at Base's size, written over Base itself, which must lie at this plane's origin.
    void ResizeOntoInPlace(TChannel& Base, const TChannel* Mask, double Opacity) const;
    // Grey erosion and dilation with a disk of the radius (a radius below 0 acts as 0); offsets that
    // fall outside the plane are ignored. The masked forms keep a pixel's value where Mask reads
    // KeepValue; a null Mask keeps nothing.
    void Erode(int32_t Radius);
    void Dilate(int32_t Radius);
    void ErodeMasked(int32_t Radius, const TChannel* Mask, Byte KeepValue);
    void DilateMasked(int32_t Radius, const TChannel* Mask, Byte KeepValue);
    // ---- end of geometry -----------------------------------------------------------------------

    TPixelArray FPixels;
    int32_t FHeight = 0;
    int32_t FWidth = 0;
    int32_t FLeft = 0;
    int32_t FTop = 0;
    TPoint FCorners[4]; // top-left, bottom-left, top-right, bottom-right, in plane coordinates
};

// What ResizeTo(NewWidth, NewHeight) would make of a plane, row by row: a filter that reads the resize
// in order needs no full-size store. The plan is shared by the threads; each reads through a reader
// of its own, which keeps the source rows of its last output rows, so that rows read in rising order
// interpolate each source row once. The plane must outlive the plan and stay unchanged.
class TResizedRows
{
  public:
    TResizedRows(const TChannel& Plane, int32_t NewWidth, int32_t NewHeight);
    ~TResizedRows();
    TResizedRows(const TResizedRows&) = delete;
    TResizedRows& operator=(const TResizedRows&) = delete;

    class TReader
    {
      public:
        explicit TReader(const TResizedRows& Rows);
        ~TReader();
        TReader(const TReader&) = delete;
        TReader& operator=(const TReader&) = delete;
        // The NewWidth pixels of output row Row, 0 <= Row < NewHeight.
        void Read(int32_t Row, Byte* Out);

      private:
        struct TState;
        std::unique_ptr<TState> FState;
    };

  private:
    struct TPlan;
    std::unique_ptr<TPlan> FPlan;
};
