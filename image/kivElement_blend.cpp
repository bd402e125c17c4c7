// Whole-layer blends and levels: alpha compositing of two layers, the mask blend and the levels
// wrappers that run the plane routines over the red, green and blue planes.
#include "image/kivElement.h"

#include "image/Parallel.h"
#include "image/VectorDispatch.h"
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

// X / C for X <= 255 * 255 and C in 1..255, exactly: the single-precision quotient is correctly
// rounded, its error stays below X / 2^24 < 1 / C, and a quotient that is not whole lies at least 1 / C
// from the integers on either side, so truncation gives the integer quotient.
inline int32_t DivideSmall(int32_t X, int32_t C)
{
    return int32_t(float(X) / float(C));
}

// Red, green, blue and alpha runs of one row of each input (Under's alpha is 255 where it has none,
// which leaves b = 255 - a and the result opaque) and of the destination.
struct TCompositeRuns {
    const Byte *Under[4], *Over[4];
    Byte* Out[4];
};

// Non-premultiplied "over" of pixels [X, N).
void CompositeRow(const TCompositeRuns& R, int32_t X, int32_t N)
{
    for (int32_t x = X; x < N; ++x) {
        const int32_t a = R.Over[3][x];
        const int32_t b = DivideSmall((255 - a) * R.Under[3][x], 255);
        const int32_t c = a + b;
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t under = R.Under[k][x];
            R.Out[k][x] = Byte(c > 0 ? DivideSmall(R.Over[k][x] * a + b * under, c) : under);
        }
        R.Out[3][x] = Byte(c);
    }
}

VISTREL_TARGET_AVX2 inline __m256i LoadRun(const Byte* Run, int32_t X)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Run + X)));
}

VISTREL_TARGET_AVX2 inline void StoreRun(Byte* Run, int32_t X, __m256i V)
{
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(V, V), _mm256_setzero_si256());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Run + X),
                     _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
}

// The same eight pixels at a time, with the same single-precision quotients; returns the first pixel
// left.
VISTREL_TARGET_AVX2 int32_t CompositeRowAvx2(const TCompositeRuns& R, int32_t N)
{
    const __m256i full = _mm256_set1_epi32(255), one = _mm256_set1_epi32(1);
    const __m256 fullF = _mm256_set1_ps(255.0f);
    int32_t x = 0;
    for (; x + 8 <= N; x += 8) {
        const __m256i a = LoadRun(R.Over[3], x);
        const __m256i b = _mm256_cvttps_epi32(_mm256_div_ps(
            _mm256_cvtepi32_ps(_mm256_mullo_epi32(_mm256_sub_epi32(full, a), LoadRun(R.Under[3], x))),
            fullF));
        const __m256i c = _mm256_add_epi32(a, b);
        const __m256i covered = _mm256_cmpgt_epi32(c, _mm256_setzero_si256());
        const __m256 divisor = _mm256_cvtepi32_ps(_mm256_max_epi32(c, one));
        for (int32_t k = 0; k < 3; ++k) {
            const __m256i under = LoadRun(R.Under[k], x);
            const __m256i sum =
                _mm256_add_epi32(_mm256_mullo_epi32(LoadRun(R.Over[k], x), a), _mm256_mullo_epi32(b, under));
            const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(sum), divisor));
            StoreRun(R.Out[k], x, _mm256_blendv_epi8(under, q, covered));
        }
        StoreRun(R.Out[3], x, c);
    }
    return x;
}

} // namespace

void TKIVLayer::CompositeOver(const TKIVLayer& Under, const TKIVLayer& Over, const TRect& R)
{
    if (!FHasAlpha)
        CreateAlpha();
    const TRect clip = IntersectRect(R, FRed->Bounds());
    if (clip.IsEmpty())
        return;
    const int32_t n = clip.Width();
    const bool wide = VectorLevel() >= TVectorLevel::Avx2;
    ParallelRows(clip.Top, clip.Bottom, [&](int32_t First, int32_t Last) {
        TLayerSpan under(n), over(n);
        for (int32_t y = First; y < Last; ++y) {
            // Both inputs are read before the row is written, so either may be this layer.
            under.Read(Under, clip.Left, y);
            over.Read(Over, clip.Left, y);
            const int32_t row = y - FTop, column = clip.Left - FLeft;
            Byte* const out[4] = {FRed->Row(row) + column, FGreen->Row(row) + column,
                                  FBlue->Row(row) + column, FAlpha->Row(row) + column};
            const TLayerSpan &u = under, &o = over;
            const TCompositeRuns runs{{u.Run(0), u.Run(1), u.Run(2), u.Run(3)},
                                      {o.Run(0), o.Run(1), o.Run(2), o.Run(3)},
                                      {out[0], out[1], out[2], out[3]}};
            CompositeRow(runs, wide ? CompositeRowAvx2(runs, n) : 0, n);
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
