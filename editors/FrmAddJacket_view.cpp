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

// The transformed composite eight canvas pixels at a time: the planes it reads, and per sample column set
// the picture columns, their checker parities and their shares of the jacket map's sums.
struct TCompositeLanes {
    const Byte* Jacket[4]; // red, green, blue, alpha (null: opaque)
    int32_t JacketWidth, JacketHeight;
    const Byte* Portrait[4];
    int32_t PortraitWidth;
    double C, F;
    std::array<std::vector<int32_t>, 3> X, Parity;
    std::array<std::vector<double>, 3> MapX, MapY;
};

// The byte at each of eight offsets of a plane row whose positions are at least 4 apart from its ends in
// total: read as the word ending there where three bytes lie before it, else as the word starting there.
VISTREL_TARGET_AVX2 inline __m256i GatherBytes(const Byte* Row, const __m256i& At, const __m256i& Mask)
{
    const __m256i back = _mm256_min_epi32(At, _mm256_set1_epi32(3));
    const __m256i words = _mm256_mask_i32gather_epi32(
        _mm256_setzero_si256(), reinterpret_cast<const int*>(Row), _mm256_sub_epi32(At, back), Mask, 1);
    return _mm256_and_si256(_mm256_srlv_epi32(words, _mm256_slli_epi32(back, 3)), _mm256_set1_epi32(0xFF));
}

// N div 255 for 0 <= N < 65536.
VISTREL_TARGET_AVX2 inline __m256i Div255(const __m256i& N)
{
    return _mm256_srli_epi32(_mm256_mullo_epi32(N, _mm256_set1_epi32(0x8081)), 23);
}

// Adds the composite of canvas columns I .. I + 7 at sample column set S and the sample row (Y, its
// parity and its shares RowX, RowY) to the sums, with the scalar rule's integer steps.
VISTREL_TARGET_AVX2 void CompositeEight(const TCompositeLanes& L, size_t S, size_t I, int32_t Y,
                                        int32_t RowParity, double RowX, double RowY, __m256i* Sums)
{
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&L.X[S][I]));
    __m128i lx[2], ly[2];
    for (size_t h = 0; h < 2; ++h) {
        const __m256d px = _mm256_add_pd(
            _mm256_add_pd(_mm256_loadu_pd(&L.MapX[S][I + 4 * h]), _mm256_set1_pd(RowX)), _mm256_set1_pd(L.C));
        const __m256d py = _mm256_add_pd(
            _mm256_add_pd(_mm256_loadu_pd(&L.MapY[S][I + 4 * h]), _mm256_set1_pd(RowY)), _mm256_set1_pd(L.F));
        // Out of the integers' range or not a number converts to the least integer: outside.
        lx[h] = _mm256_cvttpd_epi32(_mm256_floor_pd(px));
        ly[h] = _mm256_cvttpd_epi32(_mm256_floor_pd(py));
    }
    const __m256i jx = _mm256_setr_m128i(lx[0], lx[1]), jy = _mm256_setr_m128i(ly[0], ly[1]);
    const __m256i lastX = _mm256_set1_epi32(L.JacketWidth - 1), lastY = _mm256_set1_epi32(L.JacketHeight - 1);
    const __m256i inside = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(jx, lastX), jx),
                                            _mm256_cmpeq_epi32(_mm256_min_epu32(jy, lastY), jy));
    // Outside lanes read column 0 of row 0, masked off.
    const __m256i at = _mm256_and_si256(
        _mm256_add_epi32(_mm256_mullo_epi32(jy, _mm256_set1_epi32(L.JacketWidth)), jx), inside);
    const __m256i a =
        L.Jacket[3] ? GatherBytes(L.Jacket[3], at, inside) : _mm256_and_si256(inside, _mm256_set1_epi32(255));
    const __m256i all = _mm256_set1_epi32(-1);
    const size_t row = size_t(Y) * size_t(L.PortraitWidth);
    const __m256i pa = L.Portrait[3] ? GatherBytes(L.Portrait[3] + row, x, all) : _mm256_set1_epi32(255);
    const __m256i rest = _mm256_sub_epi32(_mm256_set1_epi32(255), a);
    const __m256i w = Div255(_mm256_mullo_epi32(rest, pa));
    const __m256i remainder = _mm256_sub_epi32(rest, w);
    const __m256i level = _mm256_blendv_epi8(
        _mm256_set1_epi32(180), _mm256_set1_epi32(255),
        _mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(&L.Parity[S][I])),
                           _mm256_set1_epi32(RowParity)));
    const __m256i base = _mm256_add_epi32(_mm256_mullo_epi32(remainder, level), _mm256_set1_epi32(127));
    for (size_t c = 0; c < 3; ++c) {
        const __m256i j = GatherBytes(L.Jacket[c], at, inside);
        const __m256i p = GatherBytes(L.Portrait[c] + row, x, all);
        const __m256i n =
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(a, j), _mm256_mullo_epi32(w, p)), base);
        Sums[c] = _mm256_add_epi32(Sums[c], Div255(n));
    }
}

// Eight sums of Points samples, each shifted down to a byte, as opaque B, G, R words.
VISTREL_TARGET_AVX2 void StoreEight(const __m256i* Sums, int32_t Shift, uint32_t* Out)
{
    const __m128i shift = _mm_cvtsi32_si128(Shift);
    const __m256i r = _mm256_srl_epi32(Sums[0], shift), g = _mm256_srl_epi32(Sums[1], shift),
                  b = _mm256_srl_epi32(Sums[2], shift);
    const __m256i words =
        _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32(int32_t(0xFF000000u)), _mm256_slli_epi32(r, 16)),
                        _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out), words);
}

// A canvas row's sample rows: picture row, checker parity and shares of the jacket map's sums.
struct TRowLanes {
    int32_t At[3], Parity[3];
    double MapX[3], MapY[3];
};

// Canvas columns 0 .. of a row eight at a time, each the sum of its Points samples shifted down by Shift;
// returns the first column left.
VISTREL_TARGET_AVX2 int32_t CompositeRowAvx2(const TCompositeLanes& L, const TRowLanes& R, int32_t Points,
                                             int32_t Shift, uint32_t* Out, int32_t Count)
{
    int32_t i = 0;
    for (; i + 8 <= Count; i += 8) {
        __m256i sums[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
        for (int32_t p = 0; p < Points; ++p) {
            const size_t column = size_t(SamplePoints[size_t(p)][0]),
                         row = size_t(SamplePoints[size_t(p)][1]);
            CompositeEight(L, column, size_t(i), R.At[row], R.Parity[row], R.MapX[row], R.MapY[row], sums);
        }
        StoreEight(sums, Shift, Out + i);
    }
    return i;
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
    RenderComposite(Image, Rect, Zoom, Origin, transformed ? &map : nullptr,
                    transformed ? FPreviewCoarse : 0);
}

void TFrmAddJackets::RenderComposite(QImage& Image, const TRect& Rect, int32_t Zoom, TPoint Origin,
                                     const TAffineMap* JacketMap, int32_t Coarse, bool UseCMS)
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
    const TKIVLayer* jacket = showComposite ? FJacket.get() : nullptr;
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

    // A full-quality transform preview takes eight canvas pixels at a time.
    std::unique_ptr<TCompositeLanes> lanes;
    if (JacketMap && jacket && showComposite && Coarse == 0 && VectorLevel() >= TVectorLevel::Avx2 &&
        jacket->FWidth >= 4 && portrait.FWidth >= 4 &&
        int64_t(jacket->FWidth) * jacket->FHeight < INT32_MAX &&
        int64_t(portrait.FWidth) * portrait.FHeight < INT32_MAX) {
        lanes = std::make_unique<TCompositeLanes>();
        lanes->Jacket[0] = jacket->FRed->FPixels.Data();
        lanes->Jacket[1] = jacket->FGreen->FPixels.Data();
        lanes->Jacket[2] = jacket->FBlue->FPixels.Data();
        lanes->Jacket[3] = jacket->FAlpha ? jacket->FAlpha->FPixels.Data() : nullptr;
        lanes->JacketWidth = jacket->FWidth;
        lanes->JacketHeight = jacket->FHeight;
        lanes->Portrait[0] = portrait.FRed->FPixels.Data();
        lanes->Portrait[1] = portrait.FGreen->FPixels.Data();
        lanes->Portrait[2] = portrait.FBlue->FPixels.Data();
        lanes->Portrait[3] = portrait.FAlpha ? portrait.FAlpha->FPixels.Data() : nullptr;
        lanes->PortraitWidth = portrait.FWidth;
        lanes->C = JacketMap->C;
        lanes->F = JacketMap->F;
        for (size_t s = 0; s < 3; ++s)
            for (const TAxisSample& sample : columnSamples[s]) {
                lanes->X[s].push_back(sample.At);
                lanes->Parity[s].push_back(sample.Parity);
                lanes->MapX[s].push_back(sample.MapX);
                lanes->MapY[s].push_back(sample.MapY);
            }
    }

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
            if (lanes) {
                TRowLanes rowLanes;
                for (size_t k = 0; k < 3; ++k) {
                    rowLanes.At[k] = rowSamples[k].At;
                    rowLanes.Parity[k] = rowSamples[k].Parity;
                    rowLanes.MapX[k] = rowSamples[k].MapX;
                    rowLanes.MapY[k] = rowSamples[k].MapY;
                }
                i = CompositeRowAvx2(*lanes, rowLanes, points, shift, out, drawn.Width());
            }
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
