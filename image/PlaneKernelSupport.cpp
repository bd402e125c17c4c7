// The plane kernels' shared pieces: band clipping, views of other planes over the target, progress.
#include "image/PlaneKernelSupport.h"

#include "image/common.h"

namespace
{

// 64 table lookups per step through byte permutes of the table's four quarters; returns the first
// index left.
VISTREL_TARGET_AVX512_VBMI size_t LookupPermute(const Byte* S, Byte* Out, size_t N, const Byte* Table)
{
    const __m512i q0 = _mm512_loadu_si512(Table), q1 = _mm512_loadu_si512(Table + 64);
    const __m512i q2 = _mm512_loadu_si512(Table + 128), q3 = _mm512_loadu_si512(Table + 192);
    size_t i = 0;
    for (; i + 64 <= N; i += 64) {
        const __m512i index = _mm512_loadu_si512(S + i);
        const __m512i low = _mm512_permutex2var_epi8(q0, index, q1);
        const __m512i high = _mm512_permutex2var_epi8(q2, index, q3);
        _mm512_storeu_si512(Out + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high));
    }
    return i;
}

} // namespace

namespace KernelSupport
{

void LookupBytes(const Byte* S, Byte* Out, size_t N, const std::array<Byte, 256>& Map)
{
    size_t i = 0;
    if (VectorLevel() >= TVectorLevel::Avx512Vbmi)
        i = LookupPermute(S, Out, N, Map.data());
    // A copy on the stack, so that the compiler knows the stores cannot change the table.
    Byte table[256];
    std::copy(Map.begin(), Map.end(), table);
    for (; i < N; ++i)
        Out[i] = table[S[i]];
}

TBand ClipToPlane(const TChannel& Target, const TRect& Rect, int32_t MinX, int32_t MinY)
{
    // 64-bit so that rectangles near the ends of the integer range cannot wrap.
    const auto clip = [](int64_t V, int64_t Lo, int64_t Hi) { return int32_t(std::clamp(V, Lo, Hi)); };
    TBand band;
    band.Left = clip(int64_t(Rect.Left) - Target.FLeft, MinX, std::max(MinX, Target.FWidth));
    band.Top = clip(int64_t(Rect.Top) - Target.FTop, MinY, std::max(MinY, Target.FHeight));
    band.Right = clip(int64_t(Rect.Right) - Target.FLeft, INT32_MIN, Target.FWidth);
    band.Bottom = clip(int64_t(Rect.Bottom) - Target.FTop, INT32_MIN, Target.FHeight);
    return band;
}

TRectView::TRectView(const TChannel& Target, const TChannel* Plane, bool ForceCopy)
    : TRectView(TRect{Target.FLeft, Target.FTop, Target.FLeft + Target.FWidth, Target.FTop + Target.FHeight},
                Plane, ForceCopy)
{
}

TRectView::TRectView(const TRect& Frame, const TChannel* Plane, bool ForceCopy)
{
    if (!Plane)
        return;
    const int64_t dx = int64_t(Frame.Left) - Plane->FLeft;
    const int64_t dy = int64_t(Frame.Top) - Plane->FTop;
    const int32_t w = std::max(Frame.Width(), 0), h = std::max(Frame.Height(), 0);
    const bool covers = dx >= 0 && dy >= 0 && dx + w <= Plane->FWidth && dy + h <= Plane->FHeight;
    if (covers && !ForceCopy) {
        FStride = Plane->FWidth;
        FBase = Plane->FPixels.Data() + dy * FStride + dx;
        return;
    }
    TChannel copy = TChannel::CreateWithOrigin(w, h, Frame.Left, Frame.Top);
    copy.CopyMasked(*Plane, nullptr);
    FCopy = std::move(copy.FPixels);
    FStride = w;
    FBase = FCopy.Data();
}

bool BuildKernel(double Sigma, TKernel& Kernel)
{
    dIntArray full;
    int32_t size = 0;
    TChannel::GaussianKernel(full, size, Sigma);
    if (size / 2 < 1)
        return false;
    Kernel.Half = size / 2;
    Kernel.Weights.assign(full.begin() + Kernel.Half, full.end());
    Kernel.Sum = 0;
    for (const int32_t w : full)
        Kernel.Sum += w;
    return true;
}

void ProgressSteps(int64_t Parts)
{
    if (!ProgressTarget)
        return;
    for (int64_t i = 0; i < Parts; ++i)
        ProgressStep();
}

} // namespace KernelSupport
