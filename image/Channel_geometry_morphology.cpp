// Grey erosion and dilation of a plane with a disk, through horizontal chords of the disk: each
// source row is widened by running minima (or maxima) once per chord half-width, and every output
// row takes the extreme of the chords that reach it.
#include "image/Channel.h"

#include "image/Parallel.h"

#include <cmath>
#include <vector>

namespace
{

// Half-width of the disk's chord at each row offset: the largest dx with dx^2 + dy^2 <= r^2.
std::vector<int32_t> ChordHalfWidths(int32_t Radius)
{
    std::vector<int32_t> half(size_t(2 * Radius + 1));
    for (int32_t dy = -Radius; dy <= Radius; ++dy) {
        int32_t h = 0;
        while (int64_t(h + 1) * (h + 1) + int64_t(dy) * dy <= int64_t(Radius) * Radius)
            ++h;
        half[size_t(dy + Radius)] = h;
    }
    return half;
}

struct TMin {
    static constexpr Byte Neutral = 255;
    static Byte Pick(Byte A, Byte B) { return A < B ? A : B; }
};
struct TMax {
    static constexpr Byte Neutral = 0;
    static Byte Pick(Byte A, Byte B) { return A > B ? A : B; }
};

// Acc := extreme of Acc and Row, element by element.
template <class Op> void Fold(Byte* __restrict Acc, const Byte* __restrict Row, int32_t Count)
{
    for (int32_t x = 0; x < Count; ++x)
        Acc[x] = Op::Pick(Acc[x], Row[x]);
}

// Next := extreme over each element and its two neighbours; Cur has a readable cell on each side.
template <class Op> void WidenByOne(Byte* __restrict Next, const Byte* __restrict Cur, int32_t Count)
{
    for (int32_t x = 0; x < Count; ++x)
        Next[x] = Op::Pick(Op::Pick(Cur[x - 1], Cur[x]), Cur[x + 1]);
}

// Output rows [First, Last) of the morphology of Source by the disk; pixels outside the plane are
// neutral, which is the same as leaving offsets outside the plane out.
template <class Op> class TDiskPass
{
  public:
    TDiskPass(const TPixelArray& Source, int32_t Radius, TPixelArray& Target)
        : FSource(Source), FTarget(Target), FR(Radius), FW(Source.Width()), FH(Source.Height()),
          FHalf(ChordHalfWidths(Radius))
    {
        // Row offsets grouped by chord half-width, so each widening step feeds every row it serves.
        FOffsetsByHalf.resize(size_t(Radius) + 1);
        for (int32_t dy = -Radius; dy <= Radius; ++dy)
            FOffsetsByHalf[size_t(FHalf[size_t(dy + Radius)])].push_back(dy);
    }

    void Rows(int32_t First, int32_t Last)
    {
        const int32_t slots = 2 * FR + 1;
        std::vector<Byte> ring(size_t(slots) * size_t(FW));
        std::vector<Byte> a(size_t(FW) + 2, Op::Neutral), b(size_t(FW) + 2, Op::Neutral);
        const auto slot = [&](int32_t Y) { return ring.data() + size_t((Y - First) % slots) * size_t(FW); };
        int32_t started = First; // output rows below this have their slot set up
        const int32_t sourceFirst = std::max(0, First - FR), sourceLast = std::min(FH, Last + FR);
        for (int32_t s = sourceFirst; s < sourceLast; ++s) {
            for (; started < std::min(Last, s + FR + 1); ++started)
                std::fill_n(slot(started), FW, Op::Neutral);
            Widen(s, First, Last, a.data() + 1, b.data() + 1, slot);
            const int32_t done = s - FR;
            if (done >= First && done < Last)
                std::copy_n(slot(done), FW, FTarget.Row(done));
        }
        // Output rows whose lower chords fall past the plane's last row.
        for (int32_t y = std::max(First, sourceLast - FR); y < Last; ++y) {
            if (y >= started)
                std::fill_n(slot(y), FW, Op::Neutral), started = y + 1;
            std::copy_n(slot(y), FW, FTarget.Row(y));
        }
    }

  private:
    // Widens source row S step by step and folds each width into the output rows its chords reach.
    // Cur and Next carry one neutral cell on each side.
    template <class Slot>
    void Widen(int32_t S, int32_t First, int32_t Last, Byte* Cur, Byte* Next, Slot SlotOf)
    {
        std::copy_n(FSource.Row(S), FW, Cur);
        for (int32_t h = 0; h <= FR; ++h) {
            for (int32_t dy : FOffsetsByHalf[size_t(h)]) {
                const int32_t y = S - dy;
                if (y < First || y >= Last)
                    continue;
                Fold<Op>(SlotOf(y), Cur, FW);
            }
            if (h == FR)
                break;
            WidenByOne<Op>(Next, Cur, FW);
            std::swap(Cur, Next);
        }
    }

    const TPixelArray& FSource;
    TPixelArray& FTarget;
    const int32_t FR, FW, FH;
    const std::vector<int32_t> FHalf;
    std::vector<std::vector<int32_t>> FOffsetsByHalf;
};

template <class Op> TPixelArray DiskMorphology(const TPixelArray& Source, int32_t Radius)
{
    TPixelArray target(Source.Width(), Source.Height());
    TDiskPass<Op> pass(Source, std::max(0, Radius), target);
    ParallelRows(0, Source.Height(), [&](int32_t First, int32_t Last) { pass.Rows(First, Last); });
    return target;
}

// Where Mask (read through its origin at this plane's pixels) equals KeepValue, the input value
// replaces the morphology's result.
void KeepWhereMasked(const TChannel& Plane, const TPixelArray& Input, const TChannel& Mask, Byte KeepValue,
                     TPixelArray& Result)
{
    ParallelRows(0, Plane.FHeight, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const Byte* in = Input.Row(y);
            Byte* out = Result.Row(y);
            for (int32_t x = 0; x < Plane.FWidth; ++x)
                if (Mask.GetPixel(x + Plane.FLeft, y + Plane.FTop) == KeepValue)
                    out[x] = in[x];
        }
    });
}

template <class Op>
void MaskedMorphology(TChannel& Plane, int32_t Radius, const TChannel* Mask, Byte KeepValue)
{
    TPixelArray result = DiskMorphology<Op>(Plane.FPixels, Radius);
    if (Mask)
        KeepWhereMasked(Plane, Plane.FPixels, *Mask, KeepValue, result);
    Plane.AssignPixels(std::move(result));
}

} // namespace

void TChannel::Erode(int32_t Radius)
{
    MaskedMorphology<TMin>(*this, Radius, nullptr, 0);
}

void TChannel::Dilate(int32_t Radius)
{
    MaskedMorphology<TMax>(*this, Radius, nullptr, 0);
}

void TChannel::ErodeMasked(int32_t Radius, const TChannel* Mask, Byte KeepValue)
{
    MaskedMorphology<TMin>(*this, Radius, Mask, KeepValue);
}

void TChannel::DilateMasked(int32_t Radius, const TChannel* Mask, Byte KeepValue)
{
    MaskedMorphology<TMax>(*this, Radius, Mask, KeepValue);
}
