// In-place blur of an alpha or selection plane that only touches the runs around its transitions,
// so large flat areas cost one comparison per pixel.
#include "image/Channel.h"
#include "image/Parallel.h"
#include "image/PlaneKernelSupport.h"
#include "image/common.h"

#include <atomic>
#include <cstring>

using namespace KernelSupport;

namespace
{

// Columns per vertical scan block: the block's per-column state and row slices stay cached.
constexpr int32_t ColumnBlock = 64;

// A pair of neighbours needs softening unless both are 0 or both 255.
inline bool Active(Byte Previous, Byte Current)
{
    return !((Previous == 0 && Current == 0) || (Previous == 255 && Current == 255));
}

inline uint64_t WordAt(const Byte* At)
{
    uint64_t word;
    std::memcpy(&word, At, sizeof(word));
    return word;
}

// Whether eight pairs of neighbours, Previous[i] and Current[i], all need no softening: each byte of
// Current is 0 or 255 and equal to its Previous.
inline bool QuietWord(uint64_t Previous, uint64_t Current)
{
    return Previous == Current && ((Current >> 7) & 0x0101010101010101ull) * 0xFF == Current;
}

// The same over N pairs; a missing Previous row reads 0.
bool QuietRun(const Byte* Previous, const Byte* Current, int32_t N)
{
    int32_t i = 0;
    for (; i + 8 <= N; i += 8)
        if (!QuietWord(Previous ? WordAt(Previous + i) : 0, WordAt(Current + i)))
            return false;
    for (; i < N; ++i)
        if (Active(Previous ? Previous[i] : 0, Current[i]))
            return false;
    return true;
}

// Kernel sum at X over Row, positions beyond [Left, Right) reading the nearest end of the band.
int64_t ClampedSum(const Byte* Row, const TKernel& K, int32_t X, int32_t Left, int32_t Right)
{
    int64_t t = int64_t(K.Weights[0]) * Row[X];
    for (int32_t k = 1; k <= K.Half; ++k)
        t += int64_t(K.Weights[size_t(k)]) * (Row[std::max(Left, X - k)] + Row[std::min(Right - 1, X + k)]);
    return t;
}

// Kernel sums of N pixels from Row, every tap inside the band, rounded into Out: the sums ClampedSum
// makes, added in another order, which whole numbers do not mind, so that the loops vectorise.
template <class TAcc>
VISTREL_INLINE void BlurInnerRun(const Byte* Row, Byte* Out, const TKernel& K, int32_t N, TAcc* Acc)
{
    const TAcc sum = TAcc(K.Sum);
    const float inverse = 1.0f / float(K.Sum);
    const TAcc centre = TAcc(K.Weights[0]);
    for (int32_t j = 0; j < N; ++j)
        Acc[j] = centre * Row[j];
    for (int32_t k = 1; k <= K.Half; ++k) {
        const TAcc w = TAcc(K.Weights[size_t(k)]);
        const Byte *a = Row - k, *b = Row + k;
        for (int32_t j = 0; j < N; ++j)
            Acc[j] += w * (TAcc(a[j]) + TAcc(b[j]));
    }
    for (int32_t j = 0; j < N; ++j)
        Out[j] = Byte(TDivide<TAcc>::Round(Acc[j], sum, inverse));
}

// One band row: copies it into Work (the band's row, from its left end) and blurs each run around an
// active pair from Self into Work. Acc holds a band row's sums.
template <class TAcc>
void HorizontalRuns(const Byte* Row, Byte* Work, const TKernel& K, const TBand& Band, std::vector<TAcc>& Acc)
{
    std::memcpy(Work, Row + Band.Left, size_t(Band.Width()));
    const auto blurOne = [&](int32_t X) {
        Work[X - Band.Left] = Byte(RoundDiv(ClampedSum(Row, K, X, Band.Left, Band.Right), K.Sum));
    };
    // Only the pixels within a kernel's half of the band's ends need their taps clamped.
    const int32_t innerFirst = Band.Left + K.Half, innerLast = Band.Right - 1 - K.Half;
    const auto blurRun = [&](int32_t First, int32_t Last) {
        const int32_t a = std::max(First, innerFirst), b = std::min(Last, innerLast);
        if (a > b) {
            for (int32_t x = First; x <= Last; ++x)
                blurOne(x);
            return;
        }
        for (int32_t x = First; x < a; ++x)
            blurOne(x);
        CallBuiltForLevel<&BlurInnerRun<TAcc>>(Row + a, Work + (a - Band.Left), K, b - a + 1, Acc.data());
        for (int32_t x = b + 1; x <= Last; ++x)
            blurOne(x);
    };
    for (int32_t x = Band.Left; x < Band.Right; ++x) {
        // Flat stretches, the most of a mask, go by eight pixels at a time.
        while (x + 8 <= Band.Right && QuietWord(WordAt(Row + x - 1), WordAt(Row + x)))
            x += 8;
        if (x == Band.Right)
            break;
        if (!Active(Row[x - 1], Row[x]))
            continue;
        const int32_t first = std::max(Band.Left, x - K.Half);
        int32_t last = std::min(x + K.Half, Band.Right - 1);
        // The pair at the run's last position is not looked at; scanning resumes after it.
        while (x < last) {
            ++x;
            if (x < last && Active(Row[x - 1], Row[x]))
                last = std::min(x + K.Half, Band.Right - 1);
        }
        blurRun(first, last);
    }
}

template <class TAcc>
void BlurRuns(const TChannel& Self, TPixelArray& Work, const TKernel& K, const TBand& Band)
{
    ParallelRows(Band.Top, Band.Bottom, [&](int32_t y0, int32_t y1) {
        std::vector<TAcc> acc(size_t(Band.Width()));
        for (int32_t y = y0; y < y1; ++y)
            HorizontalRuns(Self.Row(y), Work.Row(y - Band.Top), K, Band, acc);
    });
}

// Marks in Covered the rows of every vertical run of columns [X0, X1), scanning rows in order
// with one open run per column; returns the number of runs. Work and Covered hold the band alone.
int64_t VerticalRuns(const TPixelArray& Work, TPixelArray& Covered, const TKernel& K, const TBand& Band,
                     int32_t X0, int32_t X1)
{
    std::vector<int32_t> last(size_t(X1 - X0), -1); // -1: no open run in the column
    int64_t runs = 0;
    int32_t open = 0; // columns with an open run
    for (int32_t y = Band.Top; y < Band.Bottom; ++y) {
        // Nothing above the band.
        const Byte* previous = y > Band.Top ? Work.Row(y - 1 - Band.Top) : nullptr;
        const Byte* current = Work.Row(y - Band.Top);
        // A row of the block that neither continues a run nor starts one changes nothing.
        const int32_t i0 = X0 - Band.Left;
        if (open == 0 && QuietRun(previous ? previous + i0 : nullptr, current + i0, X1 - X0))
            continue;
        for (int32_t x = X0; x < X1; ++x) {
            int32_t& e = last[size_t(x - X0)];
            const int32_t i = x - Band.Left;
            const bool active = Active(previous ? previous[i] : 0, current[i]);
            if (e < 0) {
                if (!active)
                    continue;
                for (int32_t r = std::max(Band.Top, y - K.Half); r < y; ++r)
                    Covered(i, r - Band.Top) = 1;
                e = std::min(y + K.Half, Band.Bottom - 1);
                ++open;
            } else if (y < e && active) {
                e = std::min(y + K.Half, Band.Bottom - 1);
            }
            Covered(i, y - Band.Top) = 1;
            if (y == e) {
                e = -1;
                ++runs;
                --open;
            }
        }
    }
    return runs;
}

// Vertical blur of the covered pixels of row Y from Work into Out, rows beyond the band reading its
// nearest row; Work and Covered hold the band alone.
template <class TAcc>
VISTREL_INLINE void BlurCoveredRow(const TPixelArray& Work, const Byte* Covered, Byte* Out, const TKernel& K,
                                   const TBand& Band, int32_t Y)
{
    const TAcc sum = TAcc(K.Sum);
    const float inverse = 1.0f / float(K.Sum);
    const auto row = [&](int32_t R) { return Work.Row(std::clamp(R, Band.Top, Band.Bottom - 1) - Band.Top); };
    std::vector<TAcc> acc;
    constexpr uint64_t AllCovered = 0x0101010101010101ull;
    for (int32_t x = Band.Left; x < Band.Right;) {
        while (x + 8 <= Band.Right && WordAt(Covered + x - Band.Left) == 0)
            x += 8;
        if (x == Band.Right)
            break;
        if (!Covered[x - Band.Left]) {
            ++x;
            continue;
        }
        int32_t end = x;
        while (end + 8 <= Band.Right && WordAt(Covered + end - Band.Left) == AllCovered)
            end += 8;
        while (end < Band.Right && Covered[end - Band.Left])
            ++end;
        const int32_t n = end - x;
        acc.assign(size_t(n), 0);
        const int32_t i = x - Band.Left;
        const Byte* c = row(Y) + i;
        for (int32_t j = 0; j < n; ++j)
            acc[size_t(j)] = TAcc(K.Weights[0]) * c[j];
        for (int32_t k = 1; k <= K.Half; ++k) {
            const TAcc w = K.Weights[size_t(k)];
            const Byte *a = row(Y - k) + i, *b = row(Y + k) + i;
            for (int32_t j = 0; j < n; ++j)
                acc[size_t(j)] += w * (TAcc(a[j]) + TAcc(b[j]));
        }
        for (int32_t j = 0; j < n; ++j)
            Out[x + j] = Byte(TDivide<TAcc>::Round(acc[size_t(j)], sum, inverse));
        x = end;
    }
}

template <class TAcc>
void BlurCovered(TChannel& Self, const TPixelArray& Work, const TPixelArray& Covered, const TKernel& K,
                 const TBand& Band)
{
    ParallelRows(Band.Top, Band.Bottom, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            CallBuiltForLevel<&BlurCoveredRow<TAcc>>(Work, Covered.Row(y - Band.Top), Self.Row(y), K, Band,
                                                     y);
    });
}

} // namespace

void TChannel::GaussianBlurInPlace(const TRect& Rect, double Sigma)
{
    if (Sigma == 0)
        return;
    TKernel kernel;
    if (!BuildKernel(Sigma, kernel))
        return;
    const TBand band = ClipToPlane(*this, Rect, 1, 1);
    if (band.Empty()) {
        ProgressSteps(band.Height());
        return;
    }
    // Band-sized: a face's band on a large picture is a small part of the plane, whose every page the
    // plane-sized stores had to be given zeroed. Every element of the band's rows is written.
    TPixelArray work = TPixelArray::Uninitialised(band.Width(), band.Height());
    if (Fits32(kernel))
        BlurRuns<int32_t>(*this, work, kernel, band);
    else
        BlurRuns<int64_t>(*this, work, kernel, band);
    ProgressSteps(band.Height());

    TPixelArray covered(band.Width(), band.Height());
    std::atomic<int64_t> runs{0};
    const int32_t blocks = (band.Width() + ColumnBlock - 1) / ColumnBlock;
    ParallelItems(0, blocks, [&](int32_t b0, int32_t b1) {
        for (int32_t b = b0; b < b1; ++b) {
            const int32_t x0 = band.Left + b * ColumnBlock;
            runs += VerticalRuns(work, covered, kernel, band, x0, std::min(band.Right, x0 + ColumnBlock));
        }
    });
    if (Fits32(kernel))
        BlurCovered<int32_t>(*this, work, covered, kernel, band);
    else
        BlurCovered<int64_t>(*this, work, covered, kernel, band);
    ProgressSteps(runs);
}
