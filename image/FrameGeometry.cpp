// The turnable frame's geometry: placement, aspect, and the drags at its handles.
#include "image/FrameGeometry.h"

#include "image/common.h"

#include <algorithm>
#include <cmath>

namespace
{
struct TVec {
    double X = 0;
    double Y = 0;
};

TVec Vec(TPoint P)
{
    return {double(P.X), double(P.Y)};
}
TVec operator-(TVec A, TVec B)
{
    return {A.X - B.X, A.Y - B.Y};
}
TVec operator+(TVec A, TVec B)
{
    return {A.X + B.X, A.Y + B.Y};
}
TVec operator*(double K, TVec A)
{
    return {K * A.X, K * A.Y};
}
double Dot(TVec A, TVec B)
{
    return A.X * B.X + A.Y * B.Y;
}
double Length(TVec A)
{
    return std::sqrt(Dot(A, A));
}
TPoint Rounded(TVec A)
{
    return {Round(A.X), Round(A.Y)};
}
TVec Middle(TPoint A, TPoint B)
{
    return 0.5 * (Vec(A) + Vec(B));
}

bool FixedAspect(double Width, double Height)
{
    return Width > 0 && Height > 0;
}

// The corner opposite each corner.
constexpr int32_t Opposite[4] = {3, 2, 1, 0};

void MoveCorner(TFrame& Frame, const TFrameDrag& Drag, int32_t Corner, TPoint Mouse)
{
    const int32_t o = Opposite[Corner];
    const TVec origin = Vec(Drag.Saved.P[size_t(o)]);
    Frame.P[size_t(Corner)] = Mouse;
    Frame.P[size_t(o)] = Drag.Saved.P[size_t(o)];
    for (int32_t i = 0; i < 4; ++i) {
        if (i == Corner || i == o)
            continue;
        const TVec side = Vec(Drag.Saved.P[size_t(i)]) - origin;
        const double squared = Dot(side, side);
        // A side of no length has no direction to slide along: its corner stays.
        const double t = squared > 0 ? Dot(Vec(Mouse) - origin, side) / squared : 1.0;
        Frame.P[size_t(i)] = Rounded(origin + t * side);
    }
}

// Side kinds: the two corners of the dragged side, each with its partner across the frame.
struct TSideMove {
    int32_t Moved[2];
    int32_t Partner[2];
};
constexpr TSideMove SideMoves[4] = {
    {{0, 1}, {2, 3}}, // P0-P1
    {{1, 3}, {0, 2}}, // P1-P3
    {{2, 3}, {0, 1}}, // P2-P3
    {{0, 2}, {1, 3}}, // P0-P2
};

bool MoveSide(TFrame& Frame, const TFrameDrag& Drag, int32_t Side, TPoint Mouse)
{
    const TSideMove& move = SideMoves[Side];
    const auto& s = Drag.Saved.P;
    const TVec near = Middle(s[size_t(move.Moved[0])], s[size_t(move.Moved[1])]);
    const TVec far = Middle(s[size_t(move.Partner[0])], s[size_t(move.Partner[1])]);
    const double joining = Length(Vec(s[size_t(move.Moved[0])]) - Vec(s[size_t(move.Partner[0])]));
    if (joining <= 0)
        return false;
    const double v = Dot(Vec(Mouse) - far, near - far) / (joining * joining);
    for (int32_t i = 0; i < 2; ++i) {
        const TVec partner = Vec(s[size_t(move.Partner[i])]);
        Frame.P[size_t(move.Moved[i])] = Rounded(partner + v * (Vec(s[size_t(move.Moved[i])]) - partner));
    }
    return true;
}
} // namespace

TPoint FrameCentre(const std::array<TPoint, 4>& P)
{
    return {(P[0].X + P[1].X + P[2].X + P[3].X) / 4, (P[0].Y + P[1].Y + P[2].Y + P[3].Y) / 4};
}

double FrameWidth(const TFrame& Frame)
{
    return Length(Vec(Frame.P[0]) - Vec(Frame.P[2]));
}

double FrameHeight(const TFrame& Frame)
{
    return Length(Vec(Frame.P[0]) - Vec(Frame.P[1]));
}

bool FrameIsEmpty(const TFrame& Frame)
{
    return FrameWidth(Frame) < 1 || FrameHeight(Frame) < 1;
}

TFrame InitialFrame(int32_t PictureWidth, int32_t PictureHeight, double Width, double Height)
{
    TFrame frame;
    if (!FixedAspect(Width, Height)) {
        frame.P = {TPoint{0, 0}, TPoint{0, PictureHeight}, TPoint{PictureWidth, 0},
                   TPoint{PictureWidth, PictureHeight}};
    } else {
        int32_t w = PictureWidth;
        int32_t h = Trunc(Height * PictureWidth / Width);
        if (h > PictureHeight) {
            w = Trunc(PictureHeight * Width / Height);
            h = PictureHeight;
        }
        const int32_t left = (PictureWidth - w) / 2;
        const int32_t top = (PictureHeight - h) / 2;
        frame.P = {TPoint{left, top}, TPoint{left, top + h}, TPoint{left + w, top},
                   TPoint{left + w, top + h}};
    }
    frame.Centre = FrameCentre(frame.P);
    return frame;
}

TFrame DrawnFrame(TPoint Start, TPoint Mouse, double Width, double Height)
{
    TPoint corner = Mouse;
    if (FixedAspect(Width, Height)) {
        const double dx = Mouse.X - Start.X;
        const double dy = Mouse.Y - Start.Y;
        // The frame grows towards the mouse on both axes, whichever way it is drawn.
        if (std::abs(dy) > Height * std::abs(dx) / Width)
            corner = {Mouse.X, Trunc(Start.Y + std::copysign(Height * std::abs(dx) / Width, dy))};
        else
            corner = {Trunc(Start.X + std::copysign(Width * std::abs(dy) / Height, dx)), Mouse.Y};
    }
    TFrame frame;
    frame.P = {Start, TPoint{Start.X, corner.Y}, TPoint{corner.X, Start.Y}, corner};
    frame.Centre = FrameCentre(frame.P);
    return frame;
}

TFrame FitFrameToAspect(const TFrame& Frame, double Width, double Height)
{
    if (!FixedAspect(Width, Height))
        return Frame;
    const TVec p0 = Vec(Frame.P[0]);
    const TVec p2 = Vec(Frame.P[2]);
    const TVec across = p2 - p0;
    const double width = Length(across);
    if (width <= 0)
        return Frame;
    const double height = width * Height / Width;
    // The height side keeps its direction; a frame that has lost it takes the upright one.
    TVec down = Vec(Frame.P[1]) - p0;
    double downLength = Length(down);
    if (downLength <= 0) {
        down = {-across.Y, across.X};
        downLength = width;
    }
    TVec farDown = Vec(Frame.P[3]) - p2;
    if (Length(farDown) <= 0)
        farDown = down;
    TFrame fitted = Frame;
    fitted.P[1] = Rounded(p0 + (height / downLength) * down);
    fitted.P[3] = Rounded(p2 + (height / downLength) * farDown);
    fitted.Centre = FrameCentre(fitted.P);
    return fitted;
}

TFrameDrag BeginFrameDrag(const TFrame& Frame, TFrameHandle Handle, TPoint Mouse, bool ScaleCorners,
                          bool ScaleSides)
{
    TFrameDrag drag;
    drag.Saved = Frame;
    drag.Start = Mouse;
    drag.LastMouse = Mouse;
    if (Handle == 1) {
        drag.Kind = fdRotate;
    } else if (Handle >= 2 && Handle <= 5) {
        const int32_t corner = Handle - 2;
        drag.Kind = ScaleCorners ? fdScale : TFrameDragKind(fdCornerP0 + corner);
        drag.Anchor = Frame.P[size_t(Opposite[corner])];
    } else if (Handle >= 6 && Handle <= 9) {
        // Middles of P0-P1, P1-P3, P2-P0, P3-P2: the sides they move, and the corner a scale keeps.
        constexpr TFrameDragKind sides[4] = {fdSideP0P1, fdSideP1P3, fdSideP0P2, fdSideP2P3};
        constexpr int32_t anchors[4] = {3, 0, 3, 0};
        drag.Kind = ScaleSides ? fdScale : sides[Handle - 6];
        drag.Anchor = Frame.P[size_t(anchors[Handle - 6])];
    } else {
        drag.Kind = fdMove;
    }
    return drag;
}

void DragFrame(TFrame& Frame, TFrameDrag& Drag, TPoint Mouse)
{
    const TFrame& s = Drag.Saved;
    switch (Drag.Kind) {
    case fdMove: {
        const int32_t dx = Mouse.X - Drag.LastMouse.X;
        const int32_t dy = Mouse.Y - Drag.LastMouse.Y;
        for (TPoint& p : Frame.P)
            p = {p.X + dx, p.Y + dy};
        Frame.Centre = {Frame.Centre.X + dx, Frame.Centre.Y + dy};
        Drag.LastMouse = Mouse;
        return;
    }
    case fdRotate: {
        const TVec c = Vec(Frame.Centre);
        const double theta =
            std::atan2(Mouse.Y - c.Y, Mouse.X - c.X) - std::atan2(Drag.Start.Y - c.Y, Drag.Start.X - c.X);
        const double cs = std::cos(theta), sn = std::sin(theta);
        const TVec sc = Vec(s.Centre);
        for (size_t i = 0; i < 4; ++i) {
            const TVec d = Vec(s.P[i]) - sc;
            Frame.P[i] = Rounded(sc + TVec{d.X * cs - d.Y * sn, d.X * sn + d.Y * cs});
        }
        return;
    }
    case fdScale: {
        const TVec a = Vec(Drag.Anchor);
        const TVec m = Vec(Mouse) - a;
        const TVec start = Vec(Drag.Start) - a;
        // The axis on which the mouse reaches further decides; a press level with the anchor on that
        // axis has nothing to measure against there, so the other axis decides.
        bool horizontal = std::abs(m.Y) < std::abs(m.X);
        if (horizontal ? start.X == 0 : start.Y == 0)
            horizontal = !horizontal;
        if (horizontal ? start.X == 0 : start.Y == 0)
            return;
        const double k = horizontal ? m.X / start.X : m.Y / start.Y;
        for (size_t i = 0; i < 4; ++i)
            Frame.P[i] = Rounded(a + k * (Vec(s.P[i]) - a));
        Frame.Centre = Rounded(a + k * (Vec(s.Centre) - a));
        return;
    }
    case fdCornerP0:
    case fdCornerP1:
    case fdCornerP2:
    case fdCornerP3:
        MoveCorner(Frame, Drag, Drag.Kind - fdCornerP0, Mouse);
        break;
    case fdSideP0P1:
    case fdSideP1P3:
    case fdSideP2P3:
    case fdSideP0P2:
        if (!MoveSide(Frame, Drag, Drag.Kind - fdSideP0P1, Mouse))
            return;
        break;
    }
    Frame.Centre = FrameCentre(Frame.P);
}

namespace
{

// How far the frame's furthest corner lies off the picture; 0 when every corner is on it.
int32_t Overhang(const TFrame& Frame, int32_t Width, int32_t Height)
{
    int32_t most = 0;
    for (const TPoint& p : Frame.P)
        most = std::max({most, -p.X, p.X - Width, -p.Y, p.Y - Height});
    return most;
}

// The shift that brings [Low, High] within [0, Size]; none for a span longer than Size.
int32_t ShiftWithin(int32_t Low, int32_t High, int32_t Size)
{
    if (High - Low > Size)
        return 0;
    if (Low < 0)
        return -Low;
    return High > Size ? Size - High : 0;
}

// The frame that Make gives for the point furthest along the way from From to To whose frame lies off
// the picture by no more than Allowed; Otherwise when not even From's does.
template <class TMake>
TFrame FurthestOn(const TMake& Make, TPoint From, TPoint To, int32_t Allowed, int32_t Width, int32_t Height,
                  const TFrame& Otherwise)
{
    const TFrame whole = Make(To);
    if (Overhang(whole, Width, Height) <= Allowed)
        return whole;
    const auto along = [&](double T) {
        return Make(TPoint{Round(From.X + T * (To.X - From.X)), Round(From.Y + T * (To.Y - From.Y))});
    };
    TFrame best = along(0);
    if (Overhang(best, Width, Height) > Allowed)
        return Otherwise;
    // The way is at most a few thousand pixels long: twenty halvings find its last pixel.
    double on = 0, off = 1;
    for (int i = 0; i < 20; ++i) {
        const double middle = (on + off) / 2;
        const TFrame frame = along(middle);
        if (Overhang(frame, Width, Height) <= Allowed) {
            on = middle;
            best = frame;
        } else {
            off = middle;
        }
    }
    return best;
}

} // namespace

void DragFrameOn(TFrame& Frame, TFrameDrag& Drag, TPoint Mouse, int32_t Width, int32_t Height)
{
    if (Drag.Kind == fdMove) {
        const TFrame before = Frame;
        DragFrame(Frame, Drag, Mouse);
        TRect box{Frame.P[0].X, Frame.P[0].Y, Frame.P[0].X, Frame.P[0].Y};
        for (const TPoint& p : Frame.P)
            box = {std::min(box.Left, p.X), std::min(box.Top, p.Y), std::max(box.Right, p.X),
                   std::max(box.Bottom, p.Y)};
        const int32_t dx = ShiftWithin(box.Left, box.Right, Width);
        const int32_t dy = ShiftWithin(box.Top, box.Bottom, Height);
        for (TPoint& p : Frame.P)
            p = {p.X + dx, p.Y + dy};
        Frame.Centre = {Frame.Centre.X + dx, Frame.Centre.Y + dy};
        // A frame larger than the picture cannot be brought onto it: it moves no further off.
        if (Overhang(Frame, Width, Height) > Overhang(before, Width, Height))
            Frame = before;
        return;
    }
    const TFrame current = Frame;
    const auto dragged = [&](TPoint P) {
        TFrame frame = current;
        TFrameDrag drag = Drag;
        DragFrame(frame, drag, P);
        return frame;
    };
    // A corner or a side follows the mouse along the picture's edge; a turn follows its angle.
    const TPoint to = Drag.Kind == fdRotate ? Mouse : PointOn(Mouse, Width, Height);
    Frame = FurthestOn(dragged, Drag.Start, to, Overhang(Drag.Saved, Width, Height), Width, Height, current);
}

TFrame DrawnFrameOn(TPoint Start, TPoint Mouse, double AspectWidth, double AspectHeight, int32_t Width,
                    int32_t Height)
{
    const auto drawn = [&](TPoint P) { return DrawnFrame(Start, P, AspectWidth, AspectHeight); };
    return FurthestOn(drawn, Start, PointOn(Mouse, Width, Height), 0, Width, Height, drawn(Start));
}

TPoint PointOn(TPoint P, int32_t Width, int32_t Height)
{
    return {std::clamp(P.X, 0, std::max(Width, 0)), std::clamp(P.Y, 0, std::max(Height, 0))};
}

int32_t PictureToView(int32_t Picture, double Zoom, double Origin)
{
    return Round(Picture * Zoom / 100 + Origin);
}

int32_t ViewToPicture(int32_t View, double Zoom, double Origin)
{
    return Zoom > 0 ? Trunc((View - Origin) * 100 / Zoom) : 0;
}
