// Whole-layer blends and levels: alpha compositing of two layers, the mask blend and the levels
// wrappers that run the plane routines over the red, green and blue planes.
#include "image/kivElement.h"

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

// Non-premultiplied "over" of one row; Out holds red, green, blue and alpha destinations.
void CompositeRow(const TLayerSpan& Under, const TLayerSpan& Over, bool UnderHasAlpha, int32_t N,
                  Byte* const Out[4])
{
    for (int32_t x = 0; x < N; ++x) {
        const int32_t a = Over.Run(3)[x];
        int32_t b = 255 - a;
        if (UnderHasAlpha)
            b = b * Under.Run(3)[x] / 255;
        const int32_t c = a + b;
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t under = Under.Run(k)[x];
            Out[k][x] = Byte(c <= 0 ? under : (Over.Run(k)[x] * a + b * under) / c);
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
    TLayerSpan under(n), over(n);
    for (int32_t y = clip.Top; y < clip.Bottom; ++y) {
        // Both inputs are read before anything is written, so either may be this layer.
        under.Read(Under, clip.Left, y);
        over.Read(Over, clip.Left, y);
        const int32_t row = y - FTop, column = clip.Left - FLeft;
        Byte* const out[4] = {FRed->Row(row) + column, FGreen->Row(row) + column, FBlue->Row(row) + column,
                              FAlpha->Row(row) + column};
        CompositeRow(under, over, underHasAlpha, n, out);
    }
}

void TKIVLayer::BlendByMask(const TKIVLayer& A, const TKIVLayer& B, const TKIVSelect& Mask, const TRect& R)
{
    FRed->BlendByMask(*A.FRed, *B.FRed, Mask.FCoverage.get(), R);
    FGreen->BlendByMask(*A.FGreen, *B.FGreen, Mask.FCoverage.get(), R);
    FBlue->BlendByMask(*A.FBlue, *B.FBlue, Mask.FCoverage.get(), R);
}

void TKIVLayer::ApplyLevels(const TKIVLayer& Source, Byte InLow, Byte InHigh, Byte OutLow, Byte OutHigh,
                            double Gamma, bool Masked)
{
    ApplyLevelsPerChannel(Source, InLow, InHigh, OutLow, OutHigh, InLow, InHigh, OutLow, OutHigh, InLow,
                          InHigh, OutLow, OutHigh, Gamma, Masked);
}

void TKIVLayer::ApplyLevelsPerChannel(const TKIVLayer& Source, Byte RInLow, Byte RInHigh, Byte ROutLow,
                                      Byte ROutHigh, Byte GInLow, Byte GInHigh, Byte GOutLow, Byte GOutHigh,
                                      Byte BInLow, Byte BInHigh, Byte BOutLow, Byte BOutHigh, double Gamma,
                                      bool Masked)
{
    const TChannel* mask = Masked ? SelectionCoverage() : nullptr;
    FRed->ApplyLevels(*Source.FRed, RInLow, RInHigh, ROutLow, ROutHigh, Gamma, mask);
    FGreen->ApplyLevels(*Source.FGreen, GInLow, GInHigh, GOutLow, GOutHigh, Gamma, mask);
    FBlue->ApplyLevels(*Source.FBlue, BInLow, BInHigh, BOutLow, BOutHigh, Gamma, mask);
}
