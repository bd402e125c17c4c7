// Whole-layer blends and levels: alpha compositing of two layers, the mask blend and the levels
// wrappers that run the plane routines over the red, green and blue planes.
#include "image/kivElement.h"

#include "image/Parallel.h"
#include "image/kivSelect.h"

#include <cstring>
#include <vector>

namespace
{

// Image row Y, columns [X0, X0 + N) of Plane into Out; 0 where the plane does not reach.
void ReadSpan(const TChannel& Plane, int32_t X0, int32_t Y, int32_t N, Byte* Out)
{
    std::memset(Out, 0, size_t(N));
    const int32_t py = Y - Plane.FTop;
    if (py < 0 || py >= Plane.FHeight)
        return;
    const int32_t first = std::max(X0, Plane.FLeft);
    const int32_t last = std::min(X0 + N, Plane.FLeft + Plane.FWidth);
    if (first < last)
        std::memcpy(Out + (first - X0), Plane.Row(py) + (first - Plane.FLeft), size_t(last - first));
}

// Red, green, blue and alpha of one image row of a layer, as four runs of N bytes; a layer
// without alpha reads as opaque.
class TLayerSpan
{
  public:
    explicit TLayerSpan(int32_t N) : FN(N), FData(4 * size_t(N)) {}
    void Read(const TKIVLayer& Layer, int32_t X0, int32_t Y)
    {
        ReadSpan(*Layer.FRed, X0, Y, FN, Run(0));
        ReadSpan(*Layer.FGreen, X0, Y, FN, Run(1));
        ReadSpan(*Layer.FBlue, X0, Y, FN, Run(2));
        if (Layer.FHasAlpha)
            ReadSpan(*Layer.FAlpha, X0, Y, FN, Run(3));
        else
            std::memset(Run(3), 255, size_t(FN));
    }
    const Byte* Run(int32_t Plane) const { return FData.data() + size_t(Plane) * size_t(FN); }

  private:
    Byte* Run(int32_t Plane) { return FData.data() + size_t(Plane) * size_t(FN); }
    int32_t FN;
    std::vector<Byte> FData;
};

// X / C for X < 65536 and C in 1..255 as a multiply and a shift: with M = ceil(2^32 / C) the error
// of X * M / 2^32 stays below 1 / C, so the quotient is exact.
class TByteDivisor
{
  public:
    TByteDivisor()
    {
        for (uint32_t c = 1; c < 256; ++c)
            FMagic[c] = ((uint64_t(1) << 32) + c - 1) / c;
    }
    uint32_t Divide(uint32_t X, uint32_t C) const { return uint32_t((X * FMagic[C]) >> 32); }

  private:
    uint64_t FMagic[256] = {}; // 2^32 itself for C = 1
};

// Non-premultiplied "over" of one row; Out holds red, green, blue and alpha destinations.
void CompositeRow(const TLayerSpan& Under, const TLayerSpan& Over, bool UnderHasAlpha, int32_t N,
                  Byte* const Out[4])
{
    static const TByteDivisor divisor;
    for (int32_t x = 0; x < N; ++x) {
        const uint32_t a = Over.Run(3)[x];
        uint32_t b = 255 - a;
        if (UnderHasAlpha)
            b = divisor.Divide(b * Under.Run(3)[x], 255);
        const uint32_t c = a + b;
        for (int32_t k = 0; k < 3; ++k) {
            const uint32_t under = Under.Run(k)[x];
            Out[k][x] = Byte(c == 0 ? under : divisor.Divide(Over.Run(k)[x] * a + b * under, c));
        }
        Out[3][x] = Byte(UnderHasAlpha ? c : 255);
    }
}

} // namespace

void TKIVLayer::CompositeOver(const TKIVLayer& Under, const TKIVLayer& Over, const TRect& R)
{
    const bool underHasAlpha = Under.FHasAlpha;
    if (!FHasAlpha)
        CreateAlpha();
    const TRect clip = IntersectRect(R, FRed->Bounds());
    if (clip.IsEmpty())
        return;
    const int32_t n = clip.Width();
    ParallelRows(clip.Top, clip.Bottom, [&](int32_t First, int32_t Last) {
        TLayerSpan under(n), over(n);
        for (int32_t y = First; y < Last; ++y) {
            // Both inputs are read before the row is written, so either may be this layer.
            under.Read(Under, clip.Left, y);
            over.Read(Over, clip.Left, y);
            const int32_t row = y - FTop, column = clip.Left - FLeft;
            Byte* const out[4] = {FRed->Row(row) + column, FGreen->Row(row) + column,
                                  FBlue->Row(row) + column, FAlpha->Row(row) + column};
            CompositeRow(under, over, underHasAlpha, n, out);
        }
    });
}

void TKIVLayer::BlendByMask(const TKIVLayer& A, const TKIVLayer& B, const TKIVSelect& Mask, const TRect& R)
{
    FRed->BlendByMask(*A.FRed, *B.FRed, Mask.FCoverage.get(), R);
    FGreen->BlendByMask(*A.FGreen, *B.FGreen, Mask.FCoverage.get(), R);
    FBlue->BlendByMask(*A.FBlue, *B.FBlue, Mask.FCoverage.get(), R);
}

void TKIVLayer::ApplyLevels(const TKIVLayer& Source, const TLevelBounds& Bounds, double Gamma, bool Masked)
{
    ApplyLevelsPerChannel(Source, TChannelLevelsParams{{Bounds, Bounds, Bounds}, Gamma}, Masked);
}

void TKIVLayer::ApplyLevelsPerChannel(const TKIVLayer& Source, const TChannelLevelsParams& Params,
                                      bool Masked)
{
    const TChannel* mask = Masked ? SelectionCoverage() : nullptr;
    const std::array<TChannel*, 3> targets{FRed.get(), FGreen.get(), FBlue.get()};
    const std::array<const TChannel*, 3> sources{Source.FRed.get(), Source.FGreen.get(), Source.FBlue.get()};
    for (size_t c = 0; c < 3; ++c) {
        const TLevelBounds& b = Params.Channels[c];
        targets[c]->ApplyLevels(*sources[c], b.InLow, b.InHigh, b.OutLow, b.OutHigh, Params.Gamma, mask);
    }
}

void TKIVLayer::ApplyLevelsTwice(const TChannelLevelsParams& First, const TChannelLevelsParams& Second,
                                 bool Masked)
{
    const TChannel* mask = Masked ? SelectionCoverage() : nullptr;
    const std::array<TChannel*, 3> planes{FRed.get(), FGreen.get(), FBlue.get()};
    for (size_t c = 0; c < 3; ++c)
        planes[c]->ApplyLevelsTwice(First.Channels[c], First.Gamma, Second.Channels[c], Second.Gamma, mask);
}
