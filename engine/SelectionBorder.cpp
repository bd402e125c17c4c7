// The selection outline: collection, mapping to the view's zoom, and dashes drawn into the picture.
#include "engine/SelectionBorder.h"

#include "image/Channel.h"
#include "image/Parallel.h"
#include "image/common.h"
#include "image/kivSelect.h"

#include <cstring>

namespace
{

// The colour bytes are written raw; the picture's own alpha byte stays.
void SetPixel32(QImage& Image, int32_t X, int32_t Y, uint32_t Value)
{
    // Y must be a row and X a column inside Image, and the picture must hold four bytes per pixel;
    // both draw methods clip each point and check for a depth of 32 before calling this.
    uint32_t& pixel = reinterpret_cast<uint32_t*>(Image.scanLine(Y))[X];
    pixel = Value | (pixel & 0xFF000000u);
}

// The unselected pixels of an inner row (columns 1 to W - 2) next to a selected one, in column order.
// Eight pixels at a time are passed over when none of them is unselected beside a selected neighbour,
// which is so nearly everywhere.
void OutlineOfRow(const Byte* Up, const Byte* Row, const Byte* Down, int32_t W, int32_t Y,
                  std::vector<TBorderEdgePoint>& Points)
{
    // A coverage byte counts as selected from 128 up, which is exactly when its high bit is set;
    // the eight-at-a-time test below relies on that.
    const auto selected = [](Byte V) { return Byte(V >= 128); };
    const auto pixel = [&](int32_t X) {
        if (selected(Row[X]))
            return;
        // Each bit marks a selected 4-neighbour of this unselected pixel: 1 above, 2 right, 4
        // left, 8 below. An unselected pixel with flags 0 has no selected neighbour and gives no
        // point.
        const Byte flags = Byte(selected(Up[X]) | selected(Row[X + 1]) << 1 | selected(Row[X - 1]) << 2 |
                                selected(Down[X]) << 3);
        if (flags)
            Points.push_back({X, Y, flags});
    };
    // memcpy reads eight bytes from any address without an alignment requirement; since the test
    // only combines bytes lane by lane, byte order does not matter.
    const auto word = [](const Byte* P) {
        uint64_t v;
        std::memcpy(&v, P, 8);
        return v;
    };
    constexpr uint64_t High = 0x8080808080808080ull;
    int32_t x = 1;
    // The word at x + 1 reaches column x + 8, so a group of eight runs only while that stays at or
    // below W - 1. For W = 20 the groups start at 1 and 9, and columns 17 and 18 go to the tail
    // loop.
    for (; x + 8 <= W - 1; x += 8) {
        const uint64_t around = word(Up + x) | word(Down + x) | word(Row + x - 1) | word(Row + x + 1);
        // Zero means none of the eight is unselected with a selected neighbour, so none can give a
        // point; otherwise all eight go through pixel, which works out each one exactly.
        if ((~word(Row + x) & around & High) == 0)
            continue;
        for (int32_t i = x; i < x + 8; ++i)
            pixel(i);
    }
    for (; x <= W - 2; ++x)
        pixel(x);
}

} // namespace

// Both buffers start with room for twice the picture's width plus height, at least 16: a 100 x 50
// picture gets 300 places each.
TSelectionBorder::TSelectionBorder(int32_t Width, int32_t Height)
    : FScreenPoints(size_t(std::max(2 * (Width + Height), 16))),
      FEdgePoints(size_t(std::max(2 * (Width + Height), 16))), FWidth(Width), FHeight(Height)
{
}

// The point is written before any check, so a free place must already exist; growing once fewer
// than ten remain keeps that true for the next call.
void TSelectionBorder::AddEdge(int32_t X, int32_t Y, Byte Flags)
{
    FEdgePoints[size_t(FEdgeCount)] = {X, Y, Flags};
    ++FEdgeCount;
    if (FEdgeCount > int32_t(FEdgePoints.size()) - 10)
        FEdgePoints.resize(FEdgePoints.size() * 2);
}

void TSelectionBorder::ReserveEdges(int32_t Count)
{
    // The room grows as it would point by point: doubled whenever fewer than ten places are left.
    size_t length = FEdgePoints.size();
    // Example: 300 places and Count 700 double to 600 and then 1200, since 700 > 590.
    while (int64_t(Count) > int64_t(length) - 10)
        length *= 2;
    if (length != FEdgePoints.size())
        FEdgePoints.resize(length);
}

void TSelectionBorder::ReserveScreen(int64_t Adding)
{
    size_t length = FScreenPoints.size();
    // Doubles until more than Adding + 10 places are free past FScreenCount; AddScreen writes
    // without a check, so every caller reserves for its points first.
    while (int64_t(length) - FScreenCount <= Adding + 10)
        length *= 2;
    if (length != FScreenPoints.size())
        FScreenPoints.resize(length);
}

void TSelectionBorder::AddScreen(int32_t X, int32_t Y, int32_t EdgeIndex, int32_t Counter)
{
    FScreenPoints[size_t(FScreenCount++)] = {X, Y, EdgeIndex, Counter};
}

TSelectionBorder::TBlock TSelectionBorder::BlockOf(int32_t X, int32_t Y, int32_t Zoom) const
{
    const double z = Zoom / 100.0;
    // Zoom is in percent; the block holds the view pixels that document pixel (X, Y) covers. At
    // Zoom 250, X = 3 gives columns Trunc(7.5) = 7 to Trunc(10) - 1 = 9.
    TBlock b{Trunc(z * X), Trunc(z * Y), Trunc(z * (X + 1)) - 1, Trunc(z * (Y + 1)) - 1};
    const int32_t wz = Round(z * FWidth), hz = Round(z * FHeight);
    // The block stays inside the scaled picture, whose last column is Round(z * FWidth) - 1.
    b.X0 = std::min(b.X0, wz - 1);
    b.X1 = std::min(b.X1, wz - 1);
    b.Y0 = std::min(b.Y0, hz - 1);
    b.Y1 = std::min(b.Y1, hz - 1);
    // Below 100 % a pixel can cover no whole view column; it then keeps one. At Zoom 50, X = 2
    // gives 1 to 0, made 1 to 1, the same column as X = 3.
    b.X1 = std::max(b.X1, b.X0);
    b.Y1 = std::max(b.Y1, b.Y0);
    return b;
}

void TSelectionBorder::CollectEdge(const TChannel& C, bool Active)
{
    FEdgeCount = 0;
    if (!Active)
        return;
    // The coverage plane has the document's size; a smaller one is read as 0 beyond its end.
    const int32_t w = std::min(FWidth, C.FWidth), h = std::min(FHeight, C.FHeight);
    const auto at = [&](int32_t x, int32_t y) { return C.Row(y)[x]; };
    // The outline is dashed column by column, rows inner. Walking the plane that way missed the cache
    // on every pixel of a large picture, so the plane is read row by row, in blocks of rows side by
    // side, and the points found are then put in column order; within a column they stay in row order.
    constexpr int32_t BlockRows = 64;
    // Only rows 1 to h - 2 have both neighbours; they form blocks of 64. For h = 130, inner is 128
    // and the blocks cover rows 1 to 64 and 65 to 128; for h of 2 or less there are none.
    const int32_t inner = std::max(h - 2, 0);
    std::vector<std::vector<TBorderEdgePoint>> blocks(size_t((inner + BlockRows - 1) / BlockRows));
    // Each block fills its own vector, so the parallel ranges never write to a shared one.
    ParallelRows(0, int32_t(blocks.size()), [&](int32_t First, int32_t Last) {
        for (int32_t b = First; b < Last; ++b)
            for (int32_t y = 1 + b * BlockRows; y < std::min(1 + (b + 1) * BlockRows, h - 1); ++y)
                OutlineOfRow(C.Row(y - 1), C.Row(y), C.Row(y + 1), w, y, blocks[size_t(b)]);
    });
    // A counting sort by column: entry x + 1 first counts the points of column x, the running sum
    // turns each entry into the first place of its column, and blocks are read in row order, which
    // keeps rows ascending inside a column.
    std::vector<int32_t> columnStart(size_t(std::max(w, 0)) + 1, 0);
    int64_t count = 0;
    for (const auto& block : blocks) {
        for (const TBorderEdgePoint& p : block)
            ++columnStart[size_t(p.X) + 1];
        count += int64_t(block.size());
    }
    for (size_t x = 1; x < columnStart.size(); ++x)
        columnStart[x] += columnStart[x - 1];
    ReserveEdges(int32_t(count));
    for (const auto& block : blocks)
        for (const TBorderEdgePoint& p : block)
            FEdgePoints[size_t(columnStart[size_t(p.X)]++)] = p;
    // Selected pixels on the picture's edge follow the sorted inner points, flagged on their outer
    // side and appended after the sort, so they are not in column order; a corner pixel is added
    // once per side it lies on.
    FEdgeCount = int32_t(count);
    if (w <= 0 || h <= 0)
        return;
    for (int32_t y = 0; y < h; ++y) {
        if (at(0, y) > 128)
            AddEdge(0, y, 4);
        if (at(w - 1, y) > 128)
            AddEdge(w - 1, y, 2);
    }
    for (int32_t x = 0; x < w; ++x) {
        if (at(x, 0) > 128)
            AddEdge(x, 0, 1);
        if (at(x, h - 1) > 128)
            AddEdge(x, h - 1, 8);
    }
}

void TSelectionBorder::CollectEdge(const TKIVSelect& Selection)
{
    CollectEdge(*Selection.FCoverage, Selection.FActive);
}

void TSelectionBorder::CollectValue(const TKIVSelect& Selection, int32_t Value)
{
    CollectValue(*Selection.FCoverage, Selection.FActive, Value);
}

void TSelectionBorder::CollectValue(const TChannel& C, bool Active, int32_t Value)
{
    FEdgeCount = 0;
    if (!Active)
        return;
    const int32_t w = std::min(FWidth, C.FWidth), h = std::min(FHeight, C.FHeight);
    // Every pixel equal to Value becomes a point flagged 1, in column order; MapToZoom then draws
    // only the top row of its block, MapToZoomBlocks fills the block.
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y)
            if (C.Row(y)[x] == Value)
                AddEdge(x, y, 1);
}

void TSelectionBorder::AddBlockPoints(int32_t EdgeIndex, int32_t Zoom)
{
    const TBorderEdgePoint& e = FEdgePoints[size_t(EdgeIndex)];
    const TBlock b = BlockOf(e.X, e.Y, Zoom);
    // The product is taken in 64 bits; at Zoom 1600 a block is 16 x 16, so 256 points.
    ReserveScreen(int64_t(b.X1 - b.X0 + 1) * (b.Y1 - b.Y0 + 1));
    for (int32_t y = b.Y0; y <= b.Y1; ++y)
        for (int32_t x = b.X0; x <= b.X1; ++x)
            AddScreen(x, y, EdgeIndex, Zoom > 100 ? e.X + e.Y : x + y);
}

void TSelectionBorder::AddPoint(int32_t X, int32_t Y, int32_t Zoom)
{
    if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
        return;
    FEdgePoints[size_t(FEdgeCount)] = {X, Y, 1};
    // The point is mapped to screen points at once, so it shows without a new MapToZoom; the
    // growth check follows the write as in AddEdge.
    AddBlockPoints(FEdgeCount, Zoom);
    ++FEdgeCount;
    if (FEdgeCount > int32_t(FEdgePoints.size()) - 10)
        FEdgePoints.resize(FEdgePoints.size() * 2);
}

void TSelectionBorder::MapToZoom(int32_t Zoom)
{
    FScreenCount = 0;
    for (int32_t i = 0; i < FEdgeCount; ++i) {
        const TBorderEdgePoint& e = FEdgePoints[size_t(i)];
        const TBlock b = BlockOf(e.X, e.Y, Zoom);
        // Room for all four sides is reserved whether or not each flag is set.
        ReserveScreen(2 * int64_t(b.X1 - b.X0 + 1) + 2 * int64_t(b.Y1 - b.Y0 + 1));
        // Each flag draws one side of the block: 1 the top row, 2 the right column, 4 the left
        // column, 8 the bottom row. The counter x + y runs diagonally, so dashes continue from one
        // block into the next.
        if (e.Flags & 1)
            for (int32_t x = b.X0; x <= b.X1; ++x)
                AddScreen(x, b.Y0, i, x + b.Y0);
        if (e.Flags & 2)
            for (int32_t y = b.Y0; y <= b.Y1; ++y)
                AddScreen(b.X1, y, i, b.X1 + y);
        if (e.Flags & 4)
            for (int32_t y = b.Y0; y <= b.Y1; ++y)
                AddScreen(b.X0, y, i, b.X0 + y);
        if (e.Flags & 8)
            for (int32_t x = b.X0; x <= b.X1; ++x)
                AddScreen(x, b.Y1, i, x + b.Y1);
    }
}

void TSelectionBorder::MapToZoomBlocks(int32_t Zoom)
{
    FScreenCount = 0;
    for (int32_t i = 0; i < FEdgeCount; ++i)
        AddBlockPoints(i, Zoom);
}

void TSelectionBorder::NextPhase()
{
    // FPhase is a byte and wraps at 256, a multiple of the 8-step dash period, so the pattern
    // moves on without a jump.
    ++FPhase;
    // Raising every counter by one shifts the mapped dashes one step; DrawZoomed reads FPhase
    // instead.
    for (int32_t i = 0; i < FScreenCount; ++i)
        ++FScreenPoints[size_t(i)].Counter;
}

void TSelectionBorder::DrawMapped(QImage& Image, TPoint Offset) const
{
    if (Image.depth() != 32)
        return;
    const int32_t w = Image.width(), h = Image.height();
    for (int32_t i = 0; i < FScreenCount; ++i) {
        const TBorderScreenPoint& p = FScreenPoints[size_t(i)];
        const int32_t x = Offset.X + p.X, y = Offset.Y + p.Y;
        if (x >= 0 && y >= 0 && x < w && y < h)
            SetPixel32(Image, x, y, (p.Counter & 4) ? FColorA : FColorB);
    }
}

void TSelectionBorder::DrawZoomed(QImage& Image, int32_t Zoom, TPoint Offset) const
{
    if (Image.depth() != 32)
        return;
    // At or below 100 % the mapped screen points are drawn; above it blocks are filled straight
    // from the edge points, so no MapToZoom is needed for a large zoom.
    if (Zoom <= 100) {
        DrawMapped(Image, Offset);
        return;
    }
    const int32_t w = Image.width(), h = Image.height();
    for (int32_t i = 0; i < FEdgeCount; ++i) {
        const TBorderEdgePoint& e = FEdgePoints[size_t(i)];
        TBlock b = BlockOf(e.X, e.Y, Zoom);
        b = {b.X0 + Offset.X, b.Y0 + Offset.Y, b.X1 + Offset.X, b.Y1 + Offset.Y};
        // A block reaching past any edge of the picture is left out whole, not clipped.
        if (b.X0 < 0 || b.X1 >= w || b.Y0 < 0 || b.Y1 >= h)
            continue;
        // The same 8-step pattern as the counters, taken from the document position plus FPhase.
        const uint32_t colour = ((e.X + e.Y + FPhase) & 4) ? FColorA : FColorB;
        for (int32_t y = b.Y0; y <= b.Y1; ++y)
            for (int32_t x = b.X0; x <= b.X1; ++x)
                SetPixel32(Image, x, y, colour);
    }
}
