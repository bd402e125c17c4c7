// Plane-level kernels behind selection painting: breadth-first region fills, the majority vote by
// running window counts, bounding boxes and the trimap band.
#include "image/SelectionPaint.h"

#include "image/Parallel.h"
#include "image/VectorDispatch.h"
#include "image/common.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

namespace
{

// A first-in-first-out ring of plane positions that grows on demand. It pops in the same order as a
// ring sized for the whole plane would, but holds only the frontier of a breadth-first growth, so a
// large plane neither allocates nor touches a queue of its size.
class TFrontier
{
  public:
    TFrontier() : FItems(4096), FMask(4096 - 1) {}
    bool IsEmpty() const { return FCount == 0; }
    size_t Count() const { return FCount; }
    void Push(int32_t X, int32_t Y)
    {
        if (FCount == FItems.size())
            Grow();
        FItems[FTail] = {X, Y};
        FTail = (FTail + 1) & FMask;
        ++FCount;
    }
    TPoint Pop()
    {
        const TPoint p = FItems[FHead];
        FHead = (FHead + 1) & FMask;
        --FCount;
        return p;
    }

  private:
    void Grow()
    {
        std::vector<TPoint> items(FItems.size() * 2);
        for (size_t i = 0; i < FCount; ++i)
            items[i] = FItems[(FHead + i) & FMask];
        FItems = std::move(items);
        FMask = FItems.size() - 1;
        FHead = 0;
        FTail = FCount;
    }

    std::vector<TPoint> FItems;
    size_t FMask;
    size_t FHead = 0;
    size_t FTail = 0;
    size_t FCount = 0;
};

// Bounding box of filled plane positions, kept as inclusive extremes.
struct TBoxTracker {
    int32_t MinX = INT32_MAX, MinY = INT32_MAX, MaxX = INT32_MIN, MaxY = INT32_MIN;
    void Add(int32_t X, int32_t Y)
    {
        MinX = std::min(MinX, X);
        MaxX = std::max(MaxX, X);
        MinY = std::min(MinY, Y);
        MaxY = std::max(MaxY, Y);
    }
    // Image coordinates, Right and Bottom exclusive; EmptyFillBounds when nothing was added.
    TRect Result(int32_t Left, int32_t Top) const
    {
        if (MaxX < MinX)
            return EmptyFillBounds;
        return {MinX + Left, MinY + Top, MaxX + Left + 1, MaxY + Top + 1};
    }
};

// The box of the nonzero bytes in columns [X0, X1) of rows [Y0, Y1) of an array of rows Stride bytes
// apart. Eight bytes at a time are passed over where they are all 0; rows are looked at side by side,
// and a box of minima and maxima does not depend on how they were split.
TBoxTracker NonzeroBox(const Byte* Base, size_t Stride, int32_t X0, int32_t X1, int32_t Y0, int32_t Y1)
{
    const auto zeroWord = [](const Byte* P) {
        uint64_t v;
        std::memcpy(&v, P, 8);
        return v == 0;
    };
    TBoxTracker box;
    std::mutex merge;
    ParallelRows(Y0, Y1, [&](int32_t First, int32_t Last) {
        TBoxTracker part;
        for (int32_t y = First; y < Last; ++y) {
            const Byte* row = Base + size_t(y) * Stride;
            int32_t first = X0;
            while (first + 8 <= X1 && zeroWord(row + first))
                first += 8;
            while (first < X1 && row[first] == 0)
                ++first;
            if (first == X1)
                continue;
            int32_t last = X1 - 1;
            while (last - 7 > first && zeroWord(row + last - 7))
                last -= 8;
            while (row[last] == 0)
                --last;
            part.Add(first, y);
            part.Add(last, y);
        }
        if (part.MaxX < part.MinX)
            return;
        const std::lock_guard<std::mutex> hold(merge);
        box.Add(part.MinX, part.MinY);
        box.Add(part.MaxX, part.MaxY);
    });
    return box;
}

// Plane position of an image position; false when it lies outside the plane. Computed in 64 bits so
// that a seed far outside cannot overflow.
bool ToPlane(const TChannel& Plane, int32_t X, int32_t Y, int64_t& PX, int64_t& PY)
{
    PX = int64_t(X) - Plane.FLeft;
    PY = int64_t(Y) - Plane.FTop;
    return PX >= 0 && PY >= 0 && PX < Plane.FWidth && PY < Plane.FHeight;
}

bool OutsideRange(Byte V, Byte Low, Byte High)
{
    return V < Low || V > High;
}

// The value at an image position, 0 off the plane, for any position however far away.
Byte SeedValue(const TChannel& Plane, int32_t X, int32_t Y)
{
    int64_t px, py;
    return ToPlane(Plane, X, Y, px, py) ? Plane.FPixels(int32_t(px), int32_t(py)) : Byte(0);
}

} // namespace

namespace
{

// A row stretch [Left, Right] of row Y still to be searched for fillable pixels.
struct TSpan {
    int32_t Y, Left, Right;
};

// A row's fillable pixels, found by testing one pixel after another.
template <class TTest> struct TPixelRowScan {
    TTest Fillable;
    int32_t W;
    // The first fillable pixel in [X, Last], or Last + 1.
    int32_t Next(int32_t X, int32_t Last) const
    {
        while (X <= Last && !Fillable(X))
            ++X;
        return X;
    }
    // The ends of the fillable run through fillable pixel X.
    int32_t RunFirst(int32_t X) const
    {
        while (X > 0 && Fillable(X - 1))
            --X;
        return X;
    }
    int32_t RunLast(int32_t X) const
    {
        while (X + 1 < W && Fillable(X + 1))
            ++X;
        return X;
    }
};

// A row's zero pixels, found eight at a time: a fill of unselected pixels crosses long runs of both.
struct TZeroRowScan {
    const Byte* Row;
    int32_t W;
    int32_t Next(int32_t X, int32_t Last) const
    {
        if (X > Last)
            return X;
        const void* zero = std::memchr(Row + X, 0, size_t(Last - X + 1));
        return zero ? int32_t(static_cast<const Byte*>(zero) - Row) : Last + 1;
    }
    int32_t RunFirst(int32_t X) const
    {
        while (X >= 8) {
            uint64_t v;
            std::memcpy(&v, Row + X - 8, 8);
            if (v != 0) // the pixel at X - 1 is the highest byte
                return X - std::countl_zero(v) / 8;
            X -= 8;
        }
        while (X > 0 && Row[X - 1] == 0)
            --X;
        return X;
    }
    int32_t RunLast(int32_t X) const
    {
        ++X;
        while (X + 8 <= W) {
            uint64_t v;
            std::memcpy(&v, Row + X, 8);
            if (v != 0)
                return X + std::countr_zero(v) / 8 - 1;
            X += 8;
        }
        while (X < W && Row[X] == 0)
            ++X;
        return X - 1;
    }
};

// Fills the region connected to the starting positions by spans: every fillable run found is filled
// whole and hands the rows above and below (widened by one pixel for 8-connection) to the search. The
// set of filled pixels is the connected region whatever the visiting order, so it equals that of the
// pixel-by-pixel breadth-first fill. RowScan(Y) finds row Y's fillable pixels (TPixelRowScan,
// TZeroRowScan), which must stop being fillable once Fill covered them.
template <bool Eight, class RowScanMaker, class FillRun>
void FillSpans(int32_t W, int32_t H, std::vector<TSpan>& Stack, RowScanMaker RowScan, FillRun Fill,
               TBoxTracker& Box)
{
    const int32_t widen = Eight ? 1 : 0;
    while (!Stack.empty()) {
        const TSpan span = Stack.back();
        Stack.pop_back();
        const auto scan = RowScan(span.Y);
        for (int32_t x = scan.Next(span.Left, span.Right); x <= span.Right;) {
            const int32_t first = scan.RunFirst(x), last = scan.RunLast(x);
            Fill(span.Y, first, last);
            Box.Add(first, span.Y);
            Box.Add(last, span.Y);
            const int32_t a = std::max(0, first - widen), b = std::min(W - 1, last + widen);
            if (span.Y > 0)
                Stack.push_back({span.Y - 1, a, b});
            if (span.Y + 1 < H)
                Stack.push_back({span.Y + 1, a, b});
            x = scan.Next(last + 1, span.Right);
        }
    }
}

// The starting spans: the seed when it lies in the plane; otherwise the neighbours in the plane
// through which a seed just outside still reaches it.
template <size_t N>
std::vector<TSpan> SeedSpans(const TChannel& Plane, int32_t X, int32_t Y, const TPoint (&Neighbours)[N])
{
    std::vector<TSpan> stack;
    int64_t sx, sy;
    if (ToPlane(Plane, X, Y, sx, sy)) {
        stack.push_back({int32_t(sy), int32_t(sx), int32_t(sx)});
        return stack;
    }
    for (const TPoint& d : Neighbours) {
        const int64_t nx = sx + d.X, ny = sy + d.Y;
        if (nx >= 0 && ny >= 0 && nx < Plane.FWidth && ny < Plane.FHeight)
            stack.push_back({int32_t(ny), int32_t(nx), int32_t(nx)});
    }
    return stack;
}

} // namespace

void FloodFillZeros(TChannel& Plane, int32_t X, int32_t Y, TRect& Bounds)
{
    Bounds = EmptyFillBounds;
    if (SeedValue(Plane, X, Y) != 0)
        return;
    std::vector<TSpan> stack = SeedSpans(Plane, X, Y, NeighborOffsets4);
    TBoxTracker box;
    FillSpans<false>(
        Plane.FWidth, Plane.FHeight, stack,
        [&](int32_t Y) {
            return TZeroRowScan{Plane.Row(Y), Plane.FWidth};
        },
        [&](int32_t Y, int32_t First, int32_t Last) {
            std::memset(Plane.Row(Y) + First, 255, size_t(Last - First + 1));
        },
        box);
    Bounds = box.Result(Plane.FLeft, Plane.FTop);
}

void FillOutsideRangeRegion(TChannel& Plane, int32_t X, int32_t Y, Byte Value, Byte Low, Byte High,
                            TRect& Bounds)
{
    Bounds = EmptyFillBounds;
    if (!OutsideRange(SeedValue(Plane, X, Y), Low, High))
        return;
    const int32_t w = Plane.FWidth;
    // A filled pixel whose new value is still outside the range must not be filled again.
    TPixelArray visited(w, Plane.FHeight);
    std::vector<TSpan> stack = SeedSpans(Plane, X, Y, NeighborOffsets8);
    TBoxTracker box;
    FillSpans<true>(
        w, Plane.FHeight, stack,
        [&](int32_t Y) {
            const auto fillable = [row = Plane.Row(Y), seen = visited.Row(Y), Low, High](int32_t X) {
                return !seen[X] && OutsideRange(row[X], Low, High);
            };
            return TPixelRowScan<decltype(fillable)>{fillable, w};
        },
        [&](int32_t Y, int32_t First, int32_t Last) {
            std::memset(Plane.Row(Y) + First, Value, size_t(Last - First + 1));
            std::memset(visited.Row(Y) + First, 1, size_t(Last - First + 1));
        },
        box);
    Bounds = box.Result(Plane.FLeft, Plane.FTop);
}

TRect NonzeroBounds(const TChannel& Plane, const TRect& Within)
{
    const TRect r = IntersectRect(Within, Plane.Bounds());
    if (r.IsEmpty())
        return {};
    const TBoxTracker box = NonzeroBox(Plane.FPixels.Data(), size_t(Plane.FWidth), r.Left - Plane.FLeft,
                                       r.Right - Plane.FLeft, r.Top - Plane.FTop, r.Bottom - Plane.FTop);
    const TRect result = box.Result(Plane.FLeft, Plane.FTop);
    return result == EmptyFillBounds ? TRect{} : result;
}

TRect MaskBounds(const TBoolArray& Mask, int32_t Left, int32_t Top)
{
    return MaskBounds(Mask, Left, Top, 0, Mask.Height());
}

TRect MaskBounds(const TBoolArray& Mask, int32_t Left, int32_t Top, int32_t FirstRow, int32_t LastRow)
{
    static_assert(sizeof(bool) == 1, "the mask is read as bytes");
    FirstRow = std::clamp(FirstRow, 0, Mask.Height());
    LastRow = std::clamp(LastRow, FirstRow, Mask.Height());
    const TBoxTracker box = NonzeroBox(reinterpret_cast<const Byte*>(Mask.Data()), size_t(Mask.Width()), 0,
                                       Mask.Width(), FirstRow, LastRow);
    const TRect result = box.Result(Left, Top);
    return result == EmptyFillBounds ? TRect{} : result;
}

TRect SelectValueRange(TChannel& Target, const TChannel& Source, Byte Low, Byte High)
{
    // A plane without columns has no row store to fill, and nothing in it can be selected.
    if (Target.FWidth <= 0)
        return {};
    // Source pixels outside Source read 0; one test of 0 decides them all.
    const Byte outsideValue = (Low == 0) ? 255 : 0;
    const TRect overlap = IntersectRect(Target.Bounds(), Source.Bounds());
    ParallelRows(0, Target.FHeight, [&](int32_t First, int32_t Last) {
        // Locals: a byte store may alias a captured bound and keep the loop from being widened.
        const Byte low = Low, high = High;
        for (int32_t y = First; y < Last; ++y) {
            Byte* out = Target.Row(y);
            const int32_t iy = y + Target.FTop;
            int32_t first = 0, last = 0; // Target columns [first, last) that Source covers on this row
            if (!overlap.IsEmpty() && iy >= overlap.Top && iy < overlap.Bottom) {
                first = overlap.Left - Target.FLeft;
                last = overlap.Right - Target.FLeft;
            }
            std::memset(out, outsideValue, size_t(first));
            std::memset(out + last, outsideValue, size_t(Target.FWidth - last));
            if (last > first) {
                const Byte* in = Source.RowAt(iy, Target.FLeft);
                for (int32_t x = first; x < last; ++x)
                    out[x] = (in[x] >= low && in[x] <= high) ? 255 : 0;
            }
        }
    });
    const TRect result = NonzeroBox(Target.Row(0), size_t(Target.FWidth), 0, Target.FWidth, 0, Target.FHeight)
                             .Result(Target.FLeft, Target.FTop);
    return result == EmptyFillBounds ? TRect{} : result;
}

TRect GrowAndClip(const TRect& R, int32_t Margin, const TRect& Limit)
{
    const auto grow = [](int32_t V, int64_t D) {
        return int32_t(std::clamp<int64_t>(V + D, INT32_MIN, INT32_MAX));
    };
    return IntersectRect({grow(R.Left, -int64_t(Margin)), grow(R.Top, -int64_t(Margin)),
                          grow(R.Right, Margin), grow(R.Bottom, Margin)},
                         Limit);
}

namespace
{

// Column gains row Added and loses row Removed; either may be absent.
template <class TCount>
VISTREL_INLINE void UpdateColumnCounts(int32_t W, const Byte* Added, const Byte* Removed, TCount* Column)
{
    if (Added && Removed)
        for (int32_t x = 0; x < W; ++x)
            Column[x] = TCount(Column[x] + Added[x] - Removed[x]);
    else if (Added)
        for (int32_t x = 0; x < W; ++x)
            Column[x] = TCount(Column[x] + Added[x]);
    else if (Removed)
        for (int32_t x = 0; x < W; ++x)
            Column[x] = TCount(Column[x] - Removed[x]);
}

// Prefix[x + 1] = Column[0] + ... + Column[x], wrapping, sixteen at a time: sums within each half by
// shifted additions, the low half's total added to the high half, then the total so far; returns the
// first x left.
VISTREL_TARGET_AVX2 int32_t PrefixSumsAvx2(int32_t W, const uint16_t* Column, uint16_t* Prefix)
{
    const __m256i lastWord = _mm256_set1_epi16(0x0F0E);
    __m256i carry = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 16 <= W; x += 16) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Column + x));
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
        v = _mm256_add_epi16(v, _mm256_shuffle_epi8(_mm256_permute2x128_si256(v, v, 0x08), lastWord));
        v = _mm256_add_epi16(v, carry);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Prefix + x + 1), v);
        carry = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(v, 0xFF), lastWord);
    }
    return x;
}

template <class TCount> void PrefixSums(int32_t W, const TCount* Column, TCount* Prefix)
{
    int32_t x = 0;
    Prefix[0] = 0;
    if constexpr (std::is_same_v<TCount, uint16_t>)
        if (VectorLevel() >= TVectorLevel::Avx2)
            x = PrefixSumsAvx2(W, Column, Prefix);
    // Carried in a local, the chain of additions stays in a register.
    TCount run = Prefix[x];
    for (; x < W; ++x) {
        run = TCount(run + Column[x]);
        Prefix[x + 1] = run;
    }
}

// One row of the vote: each pixel's window count is a difference of two prefix sums along the row.
template <class TCount>
VISTREL_INLINE void VoteFromPrefixSums(int32_t W, int32_t R, uint32_t Rows, const TCount* Prefix, Byte* Out)
{
    const int32_t interiorFirst = std::min(R, W), interiorLast = std::max(interiorFirst, W - R);
    const auto border = [&](int32_t x) {
        const int32_t a = std::max(0, x - R), b = std::min(W, x + R + 1);
        Out[x] = Byte(2 * uint32_t(TCount(Prefix[b] - Prefix[a])) >= uint32_t(b - a) * Rows);
    };
    for (int32_t x = 0; x < interiorFirst; ++x)
        border(x);
    const uint32_t full = uint32_t(2 * R + 1) * Rows;
    const TCount* high = Prefix + interiorFirst + R + 1;
    const TCount* low = Prefix + interiorFirst - R;
    Byte* out = Out + interiorFirst;
    const int32_t n = interiorLast - interiorFirst;
    for (int32_t x = 0; x < n; ++x)
        out[x] = Byte(2 * uint32_t(TCount(high[x] - low[x])) >= full);
    for (int32_t x = interiorLast; x < W; ++x)
        border(x);
}

// New states of rows [Y0, Y1) of a W x H plane of 0/1 states by the clipped-window majority, R >= 0.
// A running count per column over the window's rows, then a prefix sum along the row, gives every
// window's count exactly. States are read from StateRow only, so the result may go to another plane.
// Counts are kept in TCount and may wrap: a window's count is a difference of two prefix sums, exact as
// long as no window holds more pixels than TCount counts (16 bits up to radius 127), and the narrow
// type lets the column loops take twice the pixels per instruction.
template <class TCount, class In, class Out>
void MajorityVoteRows(int32_t W, int32_t H, int32_t R, int32_t Y0, int32_t Y1, In StateRow, Out WriteRow)
{
    std::vector<TCount> column(size_t(W), 0), prefix(size_t(W) + 1, 0);
    std::vector<Byte> result(static_cast<size_t>(W));
    // The window of row Y0 less its last row, which the first step adds.
    for (int32_t y = std::max(0, Y0 - R); y < std::min(H, Y0 + R); ++y)
        CallBuiltForLevel<&UpdateColumnCounts<TCount>>(W, StateRow(y), nullptr, column.data());
    for (int32_t y = Y0; y < Y1; ++y) {
        const Byte* added = y + R < H ? StateRow(y + R) : nullptr;
        const Byte* removed = y > Y0 && y - R - 1 >= 0 ? StateRow(y - R - 1) : nullptr;
        const uint32_t rows = uint32_t(std::min(H - 1, y + R) - std::max(0, y - R) + 1);
        CallBuiltForLevel<&UpdateColumnCounts<TCount>>(W, added, removed, column.data());
        PrefixSums(W, column.data(), prefix.data());
        CallBuiltForLevel<&VoteFromPrefixSums<TCount>>(W, R, rows, prefix.data(), result.data());
        WriteRow(y, result.data());
    }
}

template <class In, class Out>
void MajorityVote(int32_t W, int32_t H, int32_t Radius, In StateRow, Out WriteRow)
{
    if (W <= 0 || H <= 0)
        return;
    const int32_t r = std::clamp(Radius, 0, std::max(W, H));
    // Each chunk starts its own column counts, so the bytes do not depend on how rows are split.
    ParallelRows(0, H, [&](int32_t First, int32_t Last) {
        if (r <= 127)
            MajorityVoteRows<uint16_t>(W, H, r, First, Last, StateRow, WriteRow);
        else
            MajorityVoteRows<uint32_t>(W, H, r, First, Last, StateRow, WriteRow);
    });
}

} // namespace

namespace
{

// The vote reads a copy of the states: a chunk's rows are rewritten while the chunks beside it still
// count them. Value turns a new state (0 or 1) into the plane's value.
template <class T, class TValue> void MajorityFilterPlane(TArray2D<T>& Plane, int32_t Radius, TValue Value)
{
    const int32_t w = Plane.Width(), h = Plane.Height();
    TPixelArray states = TPixelArray::Uninitialised(w, h);
    // The width is copied into a local of each loop: a byte store may alias anything in memory, a
    // captured width included, which keeps the compiler from widening the loop.
    ParallelRows(0, h, [&](int32_t First, int32_t Last) {
        const int32_t width = w;
        for (int32_t y = First; y < Last; ++y) {
            const T* in = Plane.Row(y);
            Byte* out = states.Row(y);
            for (int32_t x = 0; x < width; ++x)
                out[x] = Byte(in[x] != 0);
        }
    });
    MajorityVote(
        w, h, Radius, [&](int32_t Y) { return static_cast<const Byte*>(states.Row(Y)); },
        [&](int32_t Y, const Byte* Set) {
            const int32_t width = w;
            T* out = Plane.Row(Y);
            for (int32_t x = 0; x < width; ++x)
                out[x] = Value(Set[x]);
        });
}

} // namespace

void MajorityFilterCoverage(TPixelArray& Coverage, int32_t Radius)
{
    MajorityFilterPlane(Coverage, Radius, [](Byte Set) { return Byte(0 - Set); });
}

void MajorityFilterMask(TBoolArray& Mask, int32_t Radius)
{
    MajorityFilterPlane(Mask, Radius, [](Byte Set) { return Set != 0; });
}

namespace
{

// Set mask pixels inside [X0, X1) x [Y0, Y1) with a clear 8-neighbour inside the same rectangle.
bool IsTrimapSeed(const TBoolArray& Mask, int32_t X, int32_t Y, int32_t X0, int32_t Y0, int32_t X1,
                  int32_t Y1)
{
    if (!Mask(X, Y))
        return false;
    for (const TPoint& d : NeighborOffsets8) {
        const int32_t nx = X + d.X, ny = Y + d.Y;
        if (nx >= X0 && ny >= Y0 && nx < X1 && ny < Y1 && !Mask(nx, ny))
            return true;
    }
    return false;
}

} // namespace

void BuildTrimapCodes(TChannel& Coverage, const TBoolArray& Mask, int32_t BandWidth, const TRect& Rect)
{
    Coverage.Clear();
    const int32_t w = std::min(Coverage.FWidth, Mask.Width());
    const int32_t h = std::min(Coverage.FHeight, Mask.Height());
    const auto toPlane = [](int32_t V, int32_t Origin, int32_t Size) {
        return int32_t(std::clamp<int64_t>(int64_t(V) - Origin, 0, Size));
    };
    const int32_t x0 = toPlane(Rect.Left, Coverage.FLeft, w), x1 = toPlane(Rect.Right, Coverage.FLeft, w);
    const int32_t y0 = toPlane(Rect.Top, Coverage.FTop, h), y1 = toPlane(Rect.Bottom, Coverage.FTop, h);
    if (x0 >= x1 || y0 >= y1)
        return;
    TFrontier queue;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            if (IsTrimapSeed(Mask, x, y, x0, y0, x1, y1)) {
                Coverage.Row(y)[x] = 1;
                queue.Push(x, y);
            }
    // Breadth first, one ring per step. A pixel reached at step n + 1 is queued for the next ring only
    // while n + 1 <= BandWidth; the seeds (step 1) always are. Counting the ring in hand instead of
    // storing the step in the coverage keeps wide bands from wrapping a byte.
    int64_t step = 1;
    size_t leftInStep = queue.Count();
    while (!queue.IsEmpty()) {
        if (leftInStep == 0) {
            ++step;
            leftInStep = queue.Count();
        }
        const TPoint p = queue.Pop();
        --leftInStep;
        const bool expandNext = step + 1 <= BandWidth;
        for (const TPoint& d : NeighborOffsets8) {
            const int32_t nx = p.X + d.X, ny = p.Y + d.Y;
            if (nx < x0 || ny < y0 || nx >= x1 || ny >= y1)
                continue;
            Byte& c = Coverage.Row(ny)[nx];
            if (c == 0) {
                c = 1;
                if (expandNext)
                    queue.Push(nx, ny);
            }
        }
    }
    for (int32_t y = y0; y < y1; ++y) {
        Byte* out = Coverage.Row(y);
        const bool* mask = Mask.Row(y);
        for (int32_t x = x0; x < x1; ++x)
            out[x] = out[x] ? TrimapEdgeBand : (mask[x] ? TrimapOutside : TrimapInside);
    }
}

int32_t TrimapBandWidth(int32_t Width, int32_t Height)
{
    return Round(2.0 * double(Width) * double(Height) / 4000000.0) + 3;
}
