// A scanned picture made into the final one: mirrored and turned by quarter turns, cropped by a turned
// frame and scaled to the print size, all as one map sampled once; and the automatic levels of a
// preview.
#pragma once

#include "image/FrameGeometry.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <vector>

// Picture coordinates are continuous: pixel (i, j) covers [i, i + 1) x [j, j + 1).
struct TPointF {
    double X = 0;
    double Y = 0;
};

// x' = A x + B y + C, y' = D x + E y + F.
struct TAffineMap {
    double A = 1, B = 0, C = 0;
    double D = 0, E = 1, F = 0;

    TPointF Map(TPointF P) const { return {A * P.X + B * P.Y + C, D * P.X + E * P.Y + F}; }
    // This map after First: First's result goes through this one.
    TAffineMap After(const TAffineMap& First) const;
    // Throws EVistrelError for a map that collapses the plane.
    TAffineMap Inverse() const;
};

// A picture's size together with the map from the original picture's coordinates into it.
struct TPictureGeometry {
    int32_t Width = 0;
    int32_t Height = 0;
    TAffineMap Map; // from the original picture into this one
};

// Mirrored left-right when Mirror, then turned counter-clockwise by Turns quarter turns.
TPictureGeometry MirroredAndTurned(const TPictureGeometry& Picture, bool Mirror, int32_t Turns);

// The crop by a frame whose corners are in the coordinates of Picture: the frame is straightened by
// the angle of its width side (P0 to P2, taken towards growing x) and its rectangle, centred where the
// frame's centre is, becomes the picture. A frame steeper than 45 degrees counts as turned by a
// quarter turn (its sides exchanged) unless KeepWidthSide, which keeps P0-P2 as the width and makes the
// height Width x AspectHeight / AspectWidth.
TPictureGeometry CroppedByFrame(const TPictureGeometry& Picture, const std::array<TPoint, 4>& Corners,
                                bool KeepWidthSide, double AspectWidth, double AspectHeight);

// Scaled to Width x Height.
TPictureGeometry ScaledTo(const TPictureGeometry& Picture, int32_t Width, int32_t Height);

// A shrink below half averages the source area under each target pixel instead of sampling one point of
// it, which would alias fine patterns into false ones. The taps are offsets from the pixel's mapped centre
// in source pixels, U along the target row's step and V along its column's, spread evenly along each
// side of the footprint that is longer than two source pixels; a side no longer than that has one tap.
struct TFootprintTaps {
    std::vector<TPointF> U, V;
    bool Averaging() const { return U.size() > 1 || V.size() > 1; }
};
TFootprintTaps FootprintTaps(const TAffineMap& ToSource);

// Row Row of an affine resample into Out (Width pixels): each pixel centre mapped by ToSource into Source
// (B, G, R, A words, Stride words from one row to the next), weighted bilinearly, with Outside standing
// for whatever lies off Source.
void ResampleRow(const uint32_t* Source, int32_t SourceWidth, int32_t SourceHeight, size_t Stride,
                 uint32_t Outside, const TAffineMap& ToSource, int32_t Row, uint32_t* Out, int32_t Width);

// Where a row's pixels sample, with 32 fraction bits: pixel X of the row at (X(X), Y(X)), as one integer
// walk along the row takes it (positions wrap as its steps would). Whole parts are sample indices.
struct TRowWalk {
    int64_t StartX, StartY, StepX, StepY;
    int64_t X(int32_t Pixel) const { return int64_t(uint64_t(StartX) + uint64_t(StepX) * uint64_t(Pixel)); }
    int64_t Y(int32_t Pixel) const { return int64_t(uint64_t(StartY) + uint64_t(StepY) * uint64_t(Pixel)); }
};
TRowWalk RowWalk(const TAffineMap& ToSource, int32_t Row);

// Pixels First .. Last - 1 of ResampleRow's row, for a map that does not shrink below half
// (FootprintTaps(ToSource).Averaging() is false). Each pixel reads only the 2 x 2 words at its sample's
// whole part, so Source may point where the picture's first word would be for a block of its words that
// holds all those the pixels read, Stride then being the block's.
void ResampleSpan(const uint32_t* Source, int32_t SourceWidth, int32_t SourceHeight, size_t Stride,
                  uint32_t Outside, const TAffineMap& ToSource, int32_t Row, uint32_t* Out, int32_t First,
                  int32_t Last);

// The picture that Geometry describes, made from Source (Format_RGB32) in one bilinear pass; parts that
// fall outside Source are white. Throws EOutOfMemoryError when the result cannot be allocated.
QImage RenderGeometry(const QImage& Source, const TPictureGeometry& Geometry);

// Per channel, the low and high levels of the automatic levels: the first level from either end whose
// count reaches a twentieth of a percent of the pixels, or where the levels passed hold four times that.
struct TAutoLevels {
    std::array<uint8_t, 3> Low{}; // red, green, blue
    std::array<uint8_t, 3> High{};
};
TAutoLevels FindAutoLevels(const QImage& Picture);
// Stretches each channel from [Low, High] to [0, 255]. A channel whose low does not lie below its high
// (a flat picture) is left as it is.
void ApplyAutoLevels(QImage& Picture, const TAutoLevels& Levels);
