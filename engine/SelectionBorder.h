// The animated dashed outline of a selection: outline pixels in document coordinates, mapped to view
// pixels at a zoom and painted as black and white dashes straight into a 32-bit picture.
#pragma once

#include "image/types.h"

#include <QImage>

#include <vector>

class TChannel;
class TKIVSelect;

struct TBorderEdgePoint {
    int32_t X = 0;
    int32_t Y = 0;
    Byte Flags = 0; // 1 the side above, 2 the right side, 4 the left side, 8 the side below
};

struct TBorderScreenPoint {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t EdgeIndex = 0;
    int32_t Counter = 0;
};

class TSelectionBorder
{
  public:
    TSelectionBorder(int32_t Width, int32_t Height);

    // Replaces the edge points by the selection's outline; none while the selection is inactive.
    void CollectEdge(const TKIVSelect& Selection);
    void CollectEdge(const TChannel& Coverage, bool Active);
    // Replaces the edge points by every pixel whose coverage equals Value.
    void CollectValue(const TKIVSelect& Selection, int32_t Value);
    void CollectValue(const TChannel& Coverage, bool Active, int32_t Value);
    void AddPoint(int32_t X, int32_t Y, int32_t Zoom);
    void MapToZoom(int32_t Zoom);
    void MapToZoomBlocks(int32_t Zoom);
    void NextPhase();
    void DrawMapped(QImage& Image, TPoint Offset) const;
    void DrawZoomed(QImage& Image, int32_t Zoom, TPoint Offset) const;

    int32_t EdgeCount() const { return FEdgeCount; }
    int32_t ScreenCount() const { return FScreenCount; }
    const TBorderEdgePoint& EdgePoint(int32_t I) const { return FEdgePoints[size_t(I)]; }
    const TBorderScreenPoint& ScreenPoint(int32_t I) const { return FScreenPoints[size_t(I)]; }

    std::vector<TBorderScreenPoint> FScreenPoints;
    std::vector<TBorderEdgePoint> FEdgePoints;
    int32_t FScreenCount = 0;
    int32_t FEdgeCount = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    Byte FPhase = 0;
    uint32_t FColorA = 0x000000;
    uint32_t FColorB = 0xFFFFFF;

  private:
    struct TBlock {
        int32_t X0, Y0, X1, Y1;
    };
    TBlock BlockOf(int32_t X, int32_t Y, int32_t Zoom) const;
    void AddEdge(int32_t X, int32_t Y, Byte Flags);
    void ReserveEdges(int32_t Count);
    void ReserveScreen(int64_t Adding);
    void AddScreen(int32_t X, int32_t Y, int32_t EdgeIndex, int32_t Counter);
    void AddBlockPoints(int32_t EdgeIndex, int32_t Zoom);
};
