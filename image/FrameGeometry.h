// The turnable frame that the scanner window crops by and the jacket editor transforms with: its four
// corners, how a drag at a handle moves them, and the mapping between picture and view pixels.
#pragma once

#include "image/types.h"

#include <array>
#include <cstdint>

// P0 the first corner, P1 the corner joined to P0 by the height side, P2 the corner joined to P0 by the
// width side, P3 the corner opposite P0; upright, P0 is top-left, P1 bottom-left, P2 top-right.
struct TFrame {
    std::array<TPoint, 4> P{};
    TPoint Centre;
    friend bool operator==(const TFrame&, const TFrame&) = default;
};

// (P0 + P1 + P2 + P3) div 4 per coordinate, truncating toward zero.
TPoint FrameCentre(const std::array<TPoint, 4>& P);
double FrameWidth(const TFrame& Frame);  // |P0 - P2|
double FrameHeight(const TFrame& Frame); // |P0 - P1|
// A frame whose width or height side is shorter than a pixel: it frames nothing.
bool FrameIsEmpty(const TFrame& Frame);

// The upright frame of the aspect Width:Height as large as a picture of PictureWidth x PictureHeight
// allows, centred in it; the whole picture when the aspect is free (Width or Height not positive).
TFrame InitialFrame(int32_t PictureWidth, int32_t PictureHeight, double Width, double Height);

// A new frame drawn from its first corner Start to the mouse: upright, P3 at the mouse or, with an
// aspect, at the point of that aspect that the mouse's larger reach decides, on the mouse's side.
TFrame DrawnFrame(TPoint Start, TPoint Mouse, double Width, double Height);

// Keeps P0, P2 and the frame's angle and gives the height side the length |P0 - P2| x Height / Width.
// A frame without a width side, or no aspect, is left as it is.
TFrame FitFrameToAspect(const TFrame& Frame, double Width, double Height);

// Handle under the mouse, as the frame overlay reports it: 0 none, 1 the rotation handle, 2..5 the
// corners P0..P3, 6 the middle of P0-P1, 7 of P1-P3, 8 of P2-P0, 9 of P3-P2.
using TFrameHandle = Byte;

// What a drag does: 0 move, 1 rotate about the centre, 2 scale about Anchor, 3..6 move corner P0..P3
// keeping the opposite corner and the angle, 7..10 move the side P0-P1, P1-P3, P2-P3, P0-P2 parallel
// to itself.
enum TFrameDragKind : Byte {
    fdMove = 0,
    fdRotate = 1,
    fdScale = 2,
    fdCornerP0 = 3,
    fdCornerP1 = 4,
    fdCornerP2 = 5,
    fdCornerP3 = 6,
    fdSideP0P1 = 7,
    fdSideP1P3 = 8,
    fdSideP2P3 = 9,
    fdSideP0P2 = 10,
};

struct TFrameDrag {
    TFrameDragKind Kind = fdMove;
    TPoint Anchor;    // the fixed point of a scale
    TFrame Saved;     // the frame when the drag began
    TPoint Start;     // the press
    TPoint LastMouse; // the previous point of a move
};

// Starts a drag at Mouse on Handle. ScaleCorners makes a corner scale the whole frame about the
// opposite corner (else the corner moves alone); ScaleSides does the same for the side middles, about
// P3 for the middles of P0-P1 and P2-P0 and about P0 for those of P1-P3 and P3-P2.
TFrameDrag BeginFrameDrag(const TFrame& Frame, TFrameHandle Handle, TPoint Mouse, bool ScaleCorners,
                          bool ScaleSides);

// Moves the frame for the mouse at Mouse; a move also advances Drag.LastMouse. A drag that would divide
// by a side or distance of zero leaves the frame as it was.
void DragFrame(TFrame& Frame, TFrameDrag& Drag, TPoint Mouse);

// For a frame that crops a picture of Width x Height, and so keeps on it since what lies beyond is no
// picture at all: a move stops at the picture's edges; any other drag follows the mouse only as far as
// the frame stays on the picture (a frame partly off it when the drag began, no further off than it was).
void DragFrameOn(TFrame& Frame, TFrameDrag& Drag, TPoint Mouse, int32_t Width, int32_t Height);
// A frame drawn from Start (on the picture) stops growing where it reaches the picture's edge.
TFrame DrawnFrameOn(TPoint Start, TPoint Mouse, double AspectWidth, double AspectHeight, int32_t Width,
                    int32_t Height);
// P moved onto the picture of Width x Height, its far edges included.
TPoint PointOn(TPoint P, int32_t Width, int32_t Height);

// View pixels and picture pixels at a zoom in percent; Origin is where picture (0, 0) lies in the view.
int32_t PictureToView(int32_t Picture, double Zoom, double Origin);
int32_t ViewToPicture(int32_t View, double Zoom, double Origin);
