// What the plane kernels of the channels and the layers share: the processed band, planes seen over
// the target's rectangle, exact integer rounding in forms the compiler can vectorise, bulk progress steps.
#pragma once

#include "image/Channel.h"
#include "image/VectorDispatch.h"

#include <array>
#include <cstdint>

namespace KernelSupport
{

// A rectangle in the target's plane coordinates, clipped to the plane (Right and Bottom exclusive).
struct TBand {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    int32_t Width() const { return Right > Left ? Right - Left : 0; }
    int32_t Height() const { return Bottom > Top ? Bottom - Top : 0; }
    bool Empty() const { return Width() == 0 || Height() == 0; }
    bool Covers(const TChannel& Plane) const
    {
        return Left <= 0 && Top <= 0 && Right >= Plane.FWidth && Bottom >= Plane.FHeight;
    }
};

// Rect (image coordinates) in Target's plane coordinates, clipped to [MinX, FWidth) x [MinY, FHeight).
TBand ClipToPlane(const TChannel& Target, const TRect& Rect, int32_t MinX = 0, int32_t MinY = 0);

// Another plane's values over Target's own rectangle, indexed in Target's plane coordinates, reading 0
// where that plane does not reach. A plane that covers the rectangle is read in place unless a copy
// is asked for (an input that is also the output and is read at other positions than the one written).
class TRectView
{
  public:
    TRectView(const TChannel& Target, const TChannel* Plane, bool ForceCopy = false);
    // The same over a rectangle of image coordinates, indexed from its own top-left corner: a plane
    // that covers only the rectangle, not the whole target, is then still read in place.
    TRectView(const TRect& Frame, const TChannel* Plane, bool ForceCopy = false);
    explicit operator bool() const { return FBase != nullptr; }
    const Byte* Row(int32_t Y) const { return FBase + ptrdiff_t(Y) * FStride; }
    ptrdiff_t Stride() const { return FStride; }

  private:
    TPixelArray FCopy;
    const Byte* FBase = nullptr;
    ptrdiff_t FStride = 0;
};

// Round(N / D) with halves to even, for N >= 0 and D > 0, exactly.
template <class T> VISTREL_INLINE T RoundDiv(T N, T D)
{
    const T q = N / D;
    const T r2 = 2 * (N - q * D);
    return q + T(r2 > D || (r2 == D && (q & 1)));
}

// The same from an estimate through the reciprocal, corrected exactly: branch-free, so loops of it
// vectorise. Needs 0 <= N and 2 * N to fit in 32 bits.
VISTREL_INLINE int32_t RoundDivFast(int32_t N, int32_t D, float Inverse)
{
    const int32_t q = int32_t(float(N) * Inverse + 0.5f);
    const int32_t r2 = 2 * (N - q * D);
    const int32_t odd = q & 1;
    return q + int32_t(r2 > D) - int32_t(r2 < -D) + (r2 == D ? odd : 0) - (r2 == -D ? odd : 0);
}

// N div D for N >= 0, D > 0, by the same estimate-and-correct scheme.
VISTREL_INLINE int32_t TruncDivFast(int32_t N, int32_t D, float Inverse)
{
    const int32_t q = int32_t(float(N) * Inverse);
    const int32_t r = N - q * D;
    return q + int32_t(r >= D) - int32_t(r < 0);
}

// The columns [First, Last) of [Left, Right) outside which Row holds nothing but zeros; First == Last ==
// Right when it holds none there. A pass whose result is its input, or 0, wherever its mask or its input is
// 0 works out only those columns of a row.
template <class T>
VISTREL_INLINE void NonzeroEnds(const T* Row, int32_t Left, int32_t Right, int32_t& First, int32_t& Last)
{
    First = Left;
    Last = Right;
    while (First < Last && Row[First] == T(0))
        ++First;
    while (Last > First && Row[Last - 1] == T(0))
        --Last;
}

// The Gaussian kernel folded about its centre: Weights[k] is the weight of offsets -k and +k.
struct TKernel {
    dIntArray Weights;
    int32_t Half = 0;
    int64_t Sum = 0;
};

// False for a single-tap kernel.
bool BuildKernel(double Sigma, TKernel& Kernel);

// Sums of up to 2 * 255 * kernel sum stay in 32 bits for every kernel but those of Sigma just above 1/6.
inline bool Fits32(const TKernel& Kernel)
{
    return Kernel.Sum * 2 * 255 < int64_t(INT32_MAX);
}

// Exact rounding and truncating division of sums, vectorisable for 32-bit sums.
template <class TAcc> struct TDivide;
template <> struct TDivide<int32_t> {
    VISTREL_INLINE static int32_t Round(int32_t N, int32_t D, float Inverse)
    {
        return RoundDivFast(N, D, Inverse);
    }
    VISTREL_INLINE static int32_t Trunc(int32_t N, int32_t D, float Inverse)
    {
        return TruncDivFast(N, D, Inverse);
    }
};
template <> struct TDivide<int64_t> {
    VISTREL_INLINE static int64_t Round(int64_t N, int64_t D, float) { return RoundDiv(N, D); }
    VISTREL_INLINE static int64_t Trunc(int64_t N, int64_t D, float) { return N / D; }
};

// Out[i] = Table[S[i]] for i in [0, N); Out may be S.
void LookupBytes(const Byte* S, Byte* Out, size_t N, const std::array<Byte, 256>& Table);

// Raises the bound progress bar by Parts single steps, from the calling thread.
void ProgressSteps(int64_t Parts);

} // namespace KernelSupport
