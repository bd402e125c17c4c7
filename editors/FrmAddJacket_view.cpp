// The jacket editor's view: the jacket composited over the portrait (a checkerboard where neither
// covers), sampled at the view's zoom, and the same with the jacket seen through a pending transform.
#include "editors/FrmAddJacket.h"

#include "editors/frame/ViewSampling.h"
#include "image/Parallel.h"
#include "image/VectorDispatch.h"
#include "image/common.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

// The picture rows or columns a canvas pixel samples: first, last and middle, within the picture; at
// a coarse level only the first, with its lowest Coarse bits cleared.
std::array<int32_t, 3> Span(int64_t Distance, int32_t Zoom, int32_t Size, int32_t Coarse)
{
    std::array<int32_t, 3> span = ViewSpan(Distance, Zoom);
    if (Coarse > 0)
        span[0] &= ~((1 << Coarse) - 1);
    for (int32_t& v : span)
        v = std::clamp(v, 0, std::max(Size - 1, 0));
    return span;
}

// The sample points of a canvas pixel as (column, row) indices into the spans: the first is the
// nearest pixel, the first four the corners, all eight add the edge midpoints.
constexpr std::array<std::array<int32_t, 2>, 8> SamplePoints = {
    {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {2, 0}, {1, 2}, {2, 1}}};

// The jacket at 1 / Factor of its size: per block its mean alpha and its colours weighted by alpha,
// packed as A, R, G, B bytes (R G B never above A), so that a sample between blocks mixes them as the
// view's averaging of the composite would.
struct TJacketProxy {
    int32_t Factor = 1, Width = 0, Height = 0;
    std::vector<uint32_t> Texels;

    TJacketProxy(const TKIVLayer& Jacket, int32_t Factor_) : Factor(Factor_)
    {
        Width = (Jacket.FWidth + Factor - 1) / Factor;
        Height = (Jacket.FHeight + Factor - 1) / Factor;
        Texels.resize(size_t(Width) * size_t(Height));
        const TChannel* alpha = Jacket.FHasAlpha ? Jacket.FAlpha.get() : nullptr;
        ParallelRows(0, Height, [&](int32_t First, int32_t Last) {
            std::vector<uint64_t> sums(4 * size_t(Width));
            for (int32_t j = First; j < Last; ++j) {
                std::fill(sums.begin(), sums.end(), 0);
                const int32_t y0 = j * Factor, y1 = std::min(y0 + Factor, Jacket.FHeight);
                for (int32_t y = y0; y < y1; ++y) {
                    const Byte* r = Jacket.FRed->Row(y);
                    const Byte* g = Jacket.FGreen->Row(y);
                    const Byte* b = Jacket.FBlue->Row(y);
                    const Byte* a = alpha ? alpha->Row(y) : nullptr;
                    for (int32_t x = 0; x < Jacket.FWidth; ++x) {
                        const uint64_t w = a ? a[x] : 255;
                        uint64_t* sum = &sums[4 * size_t(x / Factor)];
                        sum[0] += w;
                        sum[1] += w * r[x];
                        sum[2] += w * g[x];
                        sum[3] += w * b[x];
                    }
                }
                uint32_t* out = &Texels[size_t(j) * size_t(Width)];
                for (int32_t i = 0; i < Width; ++i) {
                    const int32_t x0 = i * Factor, x1 = std::min(x0 + Factor, Jacket.FWidth);
                    const uint64_t n = uint64_t(x1 - x0) * uint64_t(y1 - y0);
                    const uint64_t* sum = &sums[4 * size_t(i)];
                    const auto mean = [&](uint64_t V, uint64_t Scale) {
                        return uint32_t((V + Scale * n / 2) / (Scale * n));
                    };
                    out[i] = mean(sum[0], 1) << 24 | mean(sum[1], 255) << 16 | mean(sum[2], 255) << 8 |
                             mean(sum[3], 255);
                }
            }
        });
    }

    uint32_t At(int32_t I, int32_t J) const
    {
        return uint32_t(I) < uint32_t(Width) && uint32_t(J) < uint32_t(Height)
                   ? Texels[size_t(J) * size_t(Width) + size_t(I)]
                   : 0u;
    }
};

// A view row's positions in the proxy's texels: pixel k of the row at (U + k DU, V + k DV).
struct TProxyRow {
    double U, V, DU, DV;
};

// Pixel K of the row over the portrait's view pixel P: the jacket's texels around its position mixed
// bilinearly (8-bit weights, along the row then across), then laid over P by their alpha.
inline void ProxyPixel(const TJacketProxy& Jacket, const TProxyRow& Row, int32_t K, uint32_t& P)
{
    const double u = Row.U + Row.DU * K, v = Row.V + Row.DV * K;
    if (!(u > -1 && v > -1 && u < Jacket.Width && v < Jacket.Height))
        return;
    const double fu = std::floor(u), fv = std::floor(v);
    const int32_t i = int32_t(fu), j = int32_t(fv);
    const uint64_t t0 = Jacket.At(i, j), t1 = Jacket.At(i + 1, j), t2 = Jacket.At(i, j + 1),
                   t3 = Jacket.At(i + 1, j + 1);
    if ((t0 | t1 | t2 | t3) == 0)
        return;
    const uint64_t wx = uint64_t((u - fu) * 256), wy = uint64_t((v - fv) * 256);
    // A, G, R, B in 16-bit lanes, mixed along the row, then between the two rows.
    const auto lanes = [](uint64_t T) { return ((T & 0xFF00FF00u) << 24) | (T & 0x00FF00FFu); };
    constexpr uint64_t low = 0x00FF00FF00FF00FFull;
    const uint64_t top = ((lanes(t0) * (256 - wx) + lanes(t1) * wx) >> 8) & low;
    const uint64_t bottom = ((lanes(t2) * (256 - wx) + lanes(t3) * wx) >> 8) & low;
    const uint64_t mixed = ((top * (256 - wy) + bottom * wy + 0x0080008000800080ull) >> 8) & low;
    const uint32_t a = uint32_t(mixed >> 48);
    if (a == 0)
        return;
    const uint32_t colour[3] = {uint32_t(mixed >> 16) & 0xFF, uint32_t(mixed >> 32) & 0xFF,
                                uint32_t(mixed) & 0xFF};
    uint32_t out = 0xFF000000u;
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t shift = 16 - 8 * k;
        const uint32_t c = colour[k] + ((255 - a) * ((P >> shift) & 0xFF) + 127) / 255;
        out |= std::min(c, 255u) << shift;
    }
    P = out;
}

// The byte at bit Shift of each 32-bit lane.
VISTREL_TARGET_AVX2 inline __m256i ByteLane(const __m256i& Words, const __m128i& Shift)
{
    return _mm256_and_si256(_mm256_srl_epi32(Words, Shift), _mm256_set1_epi32(0xFF));
}

// The same rule eight pixels at a time: positions as the scalar rule computes them, each channel in
// its own 32-bit lanes (the mixing of 16-bit lanes above gives the same integers); returns the first
// pixel left.
VISTREL_TARGET_AVX2 int32_t ProxyRowAvx2(const TJacketProxy& Jacket, const TProxyRow& Row, uint32_t* Out,
                                         int32_t Count)
{
    const __m256d u0 = _mm256_set1_pd(Row.U), v0 = _mm256_set1_pd(Row.V);
    const __m256d du = _mm256_set1_pd(Row.DU), dv = _mm256_set1_pd(Row.DV);
    const __m256d minus1 = _mm256_set1_pd(-1), width = _mm256_set1_pd(Jacket.Width),
                  height = _mm256_set1_pd(Jacket.Height), scale = _mm256_set1_pd(256);
    const __m256i w = _mm256_set1_epi32(Jacket.Width), h = _mm256_set1_epi32(Jacket.Height);
    const __m256i full = _mm256_set1_epi32(256), byte = _mm256_set1_epi32(0xFF);
    const int* texels = reinterpret_cast<const int*>(Jacket.Texels.data());
    int32_t k = 0;
    for (; k + 8 <= Count; k += 8) {
        __m128i ii[2], jj[2], wxs[2], wys[2], in[2];
        for (int32_t half = 0; half < 2; ++half) {
            const __m256d kk =
                _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(k + 4 * half), _mm_setr_epi32(0, 1, 2, 3)));
            const __m256d u = _mm256_add_pd(u0, _mm256_mul_pd(du, kk)),
                          v = _mm256_add_pd(v0, _mm256_mul_pd(dv, kk));
            const __m256d inside = _mm256_and_pd(
                _mm256_and_pd(_mm256_cmp_pd(u, minus1, _CMP_GT_OQ), _mm256_cmp_pd(v, minus1, _CMP_GT_OQ)),
                _mm256_and_pd(_mm256_cmp_pd(u, width, _CMP_LT_OQ), _mm256_cmp_pd(v, height, _CMP_LT_OQ)));
            // Lanes outside take position 0 so that their conversions stay defined; their mask drops them.
            const __m256d su = _mm256_and_pd(u, inside), sv = _mm256_and_pd(v, inside);
            const __m256d fu = _mm256_floor_pd(su), fv = _mm256_floor_pd(sv);
            ii[half] = _mm256_cvttpd_epi32(fu);
            jj[half] = _mm256_cvttpd_epi32(fv);
            wxs[half] = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(su, fu), scale));
            wys[half] = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_sub_pd(sv, fv), scale));
            const __m256i m = _mm256_castpd_si256(inside);
            in[half] = _mm_castps_si128(_mm256_castps256_ps128(_mm256_castsi256_ps(
                _mm256_permutevar8x32_epi32(m, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)))));
        }
        const __m256i inside = _mm256_setr_m128i(in[0], in[1]);
        if (_mm256_testz_si256(inside, inside)) {
            continue;
        }
        const __m256i i = _mm256_setr_m128i(ii[0], ii[1]), j = _mm256_setr_m128i(jj[0], jj[1]);
        const __m256i wx = _mm256_setr_m128i(wxs[0], wxs[1]), wy = _mm256_setr_m128i(wys[0], wys[1]);
        __m256i t[4];
        for (int32_t n = 0; n < 4; ++n) {
            const __m256i ti = _mm256_add_epi32(i, _mm256_set1_epi32(n & 1));
            const __m256i tj = _mm256_add_epi32(j, _mm256_set1_epi32(n >> 1));
            // Unsigned below the size: a position left of or above the proxy wraps far beyond it.
            const __m256i valid = _mm256_and_si256(
                _mm256_and_si256(
                    _mm256_cmpeq_epi32(_mm256_min_epu32(ti, _mm256_sub_epi32(w, _mm256_set1_epi32(1))), ti),
                    _mm256_cmpgt_epi32(w, _mm256_setzero_si256())),
                _mm256_and_si256(
                    _mm256_cmpeq_epi32(_mm256_min_epu32(tj, _mm256_sub_epi32(h, _mm256_set1_epi32(1))), tj),
                    inside));
            const __m256i at = _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(tj, w), ti), valid);
            t[n] = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), texels, at, valid, 4);
        }
        const __m256i keepX = _mm256_sub_epi32(full, wx), keepY = _mm256_sub_epi32(full, wy);
        __m256i mixed[4];
        for (int32_t c = 0; c < 4; ++c) {
            const __m128i shift = _mm_cvtsi32_si128(8 * c);

            const __m256i top =
                _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(ByteLane(t[0], shift), keepX),
                                                   _mm256_mullo_epi32(ByteLane(t[1], shift), wx)),
                                  8);
            const __m256i bottom =
                _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(ByteLane(t[2], shift), keepX),
                                                   _mm256_mullo_epi32(ByteLane(t[3], shift), wx)),
                                  8);
            mixed[c] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(top, keepY),
                                                                           _mm256_mullo_epi32(bottom, wy)),
                                                          _mm256_set1_epi32(128)),
                                         8);
        }
        // mixed[0] blue, [1] green, [2] red, [3] alpha.
        const __m256i a = mixed[3];
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Out + k));
        const __m256i rest = _mm256_sub_epi32(_mm256_set1_epi32(255), a);
        __m256i result = _mm256_set1_epi32(int32_t(0xFF000000u));
        for (int32_t c = 0; c < 3; ++c) {
            const __m128i shift = _mm_cvtsi32_si128(8 * c);
            const __m256i under = ByteLane(p, shift);
            const __m256i n = _mm256_add_epi32(_mm256_mullo_epi32(rest, under), _mm256_set1_epi32(127));
            const __m256i value = _mm256_min_epu32(
                _mm256_add_epi32(mixed[c],
                                 _mm256_srli_epi32(_mm256_mullo_epi32(n, _mm256_set1_epi32(0x8081)), 23)),
                byte);
            result = _mm256_or_si256(result, _mm256_sll_epi32(value, shift));
        }
        // Outside the jacket, or where its alpha mixes to nothing, the portrait's pixel stays.
        const __m256i take = _mm256_andnot_si256(_mm256_cmpeq_epi32(a, _mm256_setzero_si256()), inside);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + k), _mm256_blendv_epi8(p, result, take));
    }
    return k;
}

} // namespace

void TFrmAddJackets::RenderView(QImage& Image, int32_t Zoom, bool, bool, bool, const TRect& Rect,
                                TPoint Origin)
{
    if (!FWorking) {
        View().FillOutside(Image, Rect);
        return;
    }
    TAffineMap map;
    const bool transformed = FTransform.Active && FJacket && FShowComposite && FShowEdited &&
                             ContentMap(FTransform.Frame.P, LayerContentCorners(*FJacket), map);
    if (transformed)
        map = TAffineMap{1, 0, -double(FJacket->FLeft), 0, 1, -double(FJacket->FTop)}.After(map);
    if (transformed && Zoom < 100)
        RenderTransformProxy(Image, Rect, Zoom, Origin, map);
    else
        RenderComposite(Image, Rect, Zoom, Origin, transformed ? &map : nullptr,
                        transformed ? FPreviewCoarse : 0);
}

// The preview of a pending transform below 100 %, as a frame drag needs it within a frame's time: the
// jacket is shrunk once per transform to about the view's scale and sampled once per view pixel
// through the frame, over the portrait as the view shows it without the jacket, drawn once per zoom
// and scroll position. Where the jacket is transparent the view is exactly the portrait's; elsewhere it
// is the applied result's view within the rounding of the two samplings.
struct TTransformProxy {
    std::unique_ptr<TJacketProxy> Jacket;
    QImage Portrait;
    int32_t Zoom = 0;
    TPoint Origin;
    TRect Rect;
};

const TTransformProxy& TFrmAddJackets::TransformProxy(QSize Size, const TRect& Rect, int32_t Zoom,
                                                      TPoint Origin)
{
    if (!FTransform.Proxy)
        FTransform.Proxy = std::make_shared<TTransformProxy>();
    TTransformProxy& proxy = *FTransform.Proxy;
    // About one block a view pixel; never the jacket itself, which would copy it whole.
    const int32_t factor = std::max(100 / std::max(Zoom, 1), 2);
    if (!proxy.Jacket || proxy.Jacket->Factor != factor)
        proxy.Jacket = std::make_unique<TJacketProxy>(*FJacket, factor);
    if (proxy.Portrait.size() != Size || proxy.Zoom != Zoom || proxy.Origin != Origin || proxy.Rect != Rect) {
        proxy.Portrait = QImage(Size, QImage::Format_RGB32);
        RenderComposite(proxy.Portrait, Rect, Zoom, Origin, nullptr, 0, false, false);
        proxy.Zoom = Zoom;
        proxy.Origin = Origin;
        proxy.Rect = Rect;
    }
    return proxy;
}

void TFrmAddJackets::PrepareTransformPreview()
{
    const QImage& canvas = Image1->Picture();
    if (FTransform.Active && FJacket && View().Zoom() < 100 && !canvas.isNull())
        TransformProxy(canvas.size(), {0, 0, canvas.width(), canvas.height()}, View().Zoom(),
                       View().Origin());
}

void TFrmAddJackets::RenderTransformProxy(QImage& Image, const TRect& Rect, int32_t Zoom, TPoint Origin,
                                          const TAffineMap& JacketMap)
{
    Zoom = std::max(Zoom, 1);
    const TRect rect = IntersectRect(Rect, {0, 0, Image.width(), Image.height()});
    if (rect.IsEmpty())
        return;
    const TTransformProxy& proxy = TransformProxy(Image.size(), rect, Zoom, Origin);
    const int32_t factor = proxy.Jacket->Factor;
    const TJacketProxy& jacket = *proxy.Jacket;
    const QImage& portrait = proxy.Portrait;
    const double step = 100.0 / Zoom, scale = 1.0 / factor;
    const TRect area{Origin.X, Origin.Y, Origin.X + int32_t(int64_t(FWorking->FWidth) * Zoom / 100),
                     Origin.Y + int32_t(int64_t(FWorking->FHeight) * Zoom / 100)};
    const TRect drawn = IntersectRect(area, rect);
    ParallelRows(rect.Top, rect.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const uint32_t* under = reinterpret_cast<const uint32_t*>(portrait.constScanLine(y));
            uint32_t* row = reinterpret_cast<uint32_t*>(Image.scanLine(y));
            // The portrait's view holds the grey outside the picture already.
            std::copy(under + rect.Left, under + rect.Right, row + rect.Left);
            if (drawn.IsEmpty() || y < drawn.Top || y >= drawn.Bottom)
                continue;
            // The view pixel's centre in the picture, then in the proxy's texels (centres at + 0.5),
            // the k-th pixel of the row at the row's start plus k steps.
            const double py = (y - Origin.Y + 0.5) * step;
            const double px0 = (drawn.Left - Origin.X + 0.5) * step;
            const TProxyRow line{(JacketMap.A * px0 + JacketMap.B * py + JacketMap.C) * scale - 0.5,
                                 (JacketMap.D * px0 + JacketMap.E * py + JacketMap.F) * scale - 0.5,
                                 JacketMap.A * step * scale, JacketMap.D * step * scale};
            uint32_t* const out = row + drawn.Left;
            int32_t k = 0;
            if (VectorLevel() >= TVectorLevel::Avx2)
                k = ProxyRowAvx2(jacket, line, out, drawn.Width());
            for (; k < drawn.Width(); ++k)
                ProxyPixel(jacket, line, k, out[k]);
            if (CMSEngine)
                CMSEngine->DoTransform(row + rect.Left, row + rect.Left, rect.Width());
        }
    });
}

void TFrmAddJackets::RenderComposite(QImage& Image, const TRect& Rect, int32_t Zoom, TPoint Origin,
                                     const TAffineMap* JacketMap, int32_t Coarse, bool UseCMS,
                                     bool WithJacket)
{
    Zoom = std::max(Zoom, 1);
    const TRect rect = IntersectRect(Rect, {0, 0, Image.width(), Image.height()});
    if (rect.IsEmpty())
        return;
    const int32_t width = FWorking->FWidth, height = FWorking->FHeight;
    const TRect area{Origin.X, Origin.Y, Origin.X + int32_t(int64_t(width) * Zoom / 100),
                     Origin.Y + int32_t(int64_t(height) * Zoom / 100)};
    const TRect drawn = IntersectRect(area, rect);
    const int32_t points = Coarse > 0 ? 1 : ViewSamplePoints(Zoom, true);
    const int32_t shift = points == 8 ? 3 : (points == 4 ? 2 : 0);
    std::array<std::vector<int32_t>, 3> columns;
    for (auto& column : columns)
        column.resize(size_t(std::max(drawn.Width(), 0)));
    for (int32_t i = 0; i < drawn.Width(); ++i) {
        const auto span = Span(int64_t(drawn.Left + i) - Origin.X, Zoom, width, Coarse);
        for (size_t s = 0; s < 3; ++s)
            columns[s][size_t(i)] = span[s];
    }
    const int32_t cell = std::max(Round(800.0 / Zoom + 0.5), 1);
    // "Original" held: the portrait as it was handed over, without the jacket.
    const bool showComposite = FShowComposite && FShowEdited;
    const TKIVLayer& portrait = showComposite ? *FWorking : *FSource;
    const TKIVLayer* jacket = showComposite && WithJacket ? FJacket.get() : nullptr;
    const uint32_t grey = 0xFF000000u | (0x010101u * View().Config().OutsideGrey);

    // What a sample needs of its picture column, and of its row: the position, the checker's parity, and
    // its share of the jacket map's two sums, added later in the order the map adds them.
    struct TAxisSample {
        int32_t At = 0, Parity = 0;
        double MapX = 0, MapY = 0;
    };
    const auto axisSample = [&](int32_t At, double CoefficientX, double CoefficientY) {
        const double centre = At + 0.5;
        return TAxisSample{At, (At / cell) & 1, CoefficientX * centre, CoefficientY * centre};
    };
    std::array<std::vector<TAxisSample>, 3> columnSamples;
    for (size_t s = 0; s < 3; ++s)
        for (const int32_t x : columns[s])
            columnSamples[s].push_back(JacketMap ? axisSample(x, JacketMap->A, JacketMap->D)
                                                 : axisSample(x, 0, 0));
    // Floor as an integer; a position too far off to convert lies outside the jacket either way.
    const auto floorOf = [](double V) -> int64_t {
        if (!(std::fabs(V) < 4e18))
            return -1;
        const int64_t whole = int64_t(V);
        return whole - int64_t(double(whole) > V);
    };

    // One composite pixel: the jacket by its alpha, the portrait by its alpha under what is left, and
    // the checkerboard under both.
    const auto composite = [&](const TAxisSample& Column, const TAxisSample& Row, int32_t& R, int32_t& G,
                               int32_t& B) {
        const int32_t X = Column.At, Y = Row.At;
        const int32_t pr = portrait.FRed->Row(Y)[X], pg = portrait.FGreen->Row(Y)[X],
                      pb = portrait.FBlue->Row(Y)[X];
        if (!showComposite) {
            R += pr;
            G += pg;
            B += pb;
            return;
        }
        int32_t a = 0, jr = 0, jg = 0, jb = 0;
        if (jacket) {
            int64_t lx, ly;
            if (JacketMap) {
                lx = floorOf(Column.MapX + Row.MapX + JacketMap->C);
                ly = floorOf(Column.MapY + Row.MapY + JacketMap->F);
            } else {
                lx = int64_t(X) - jacket->FLeft;
                ly = int64_t(Y) - jacket->FTop;
            }
            if (uint64_t(lx) < uint64_t(jacket->FWidth) && uint64_t(ly) < uint64_t(jacket->FHeight)) {
                const size_t x = size_t(lx);
                a = jacket->FAlpha ? jacket->FAlpha->Row(int32_t(ly))[x] : 255;
                jr = jacket->FRed->Row(int32_t(ly))[x];
                jg = jacket->FGreen->Row(int32_t(ly))[x];
                jb = jacket->FBlue->Row(int32_t(ly))[x];
            }
        }
        const int32_t rest = 255 - a;
        const int32_t pa = portrait.FAlpha ? portrait.FAlpha->Row(Y)[X] : 255;
        const int32_t w = rest * pa / 255;
        const int32_t remainder = rest - w;
        const int32_t level = Column.Parity == Row.Parity ? 255 : 180;
        R += (a * jr + w * pr + remainder * level + 127) / 255;
        G += (a * jg + w * pg + remainder * level + 127) / 255;
        B += (a * jb + w * pb + remainder * level + 127) / 255;
    };

    ParallelRows(rect.Top, rect.Bottom, [&](int32_t First, int32_t Last) {
        int32_t previousRow = -1;
        WalkViewRows(Image, rect, drawn, grey, First, Last, [&](int32_t y, uint32_t* row) {
            const auto span = Span(int64_t(y) - Origin.Y, Zoom, height, Coarse);
            uint32_t* out = row + drawn.Left;
            // A coarse preview repeats what it has already drawn for the same picture row or column.
            if (Coarse > 0 && previousRow == span[0] && y > First) {
                const uint32_t* above =
                    reinterpret_cast<const uint32_t*>(Image.constScanLine(y - 1)) + drawn.Left;
                std::copy(above, above + drawn.Width(), out);
                return;
            }
            previousRow = span[0];
            std::array<TAxisSample, 3> rowSamples;
            for (size_t s = 0; s < 3; ++s)
                rowSamples[s] =
                    JacketMap ? axisSample(span[s], JacketMap->B, JacketMap->E) : axisSample(span[s], 0, 0);
            int32_t previousColumn = -1;
            uint32_t previousPixel = 0;
            int32_t i = 0;
            for (; i < drawn.Width(); ++i) {
                if (Coarse > 0 && columns[0][size_t(i)] == previousColumn) {
                    out[i] = previousPixel;
                    continue;
                }
                int32_t r = 0, g = 0, b = 0;
                for (int32_t p = 0; p < points; ++p)
                    composite(columnSamples[size_t(SamplePoints[size_t(p)][0])][size_t(i)],
                              rowSamples[size_t(SamplePoints[size_t(p)][1])], r, g, b);
                out[i] = 0xFF000000u | uint32_t(r >> shift) << 16 | uint32_t(g >> shift) << 8 |
                         uint32_t(b >> shift);
                previousColumn = columns[0][size_t(i)];
                previousPixel = out[i];
            }
            if (UseCMS && CMSEngine)
                CMSEngine->DoTransform(out, out, drawn.Width());
        });
    });
}
