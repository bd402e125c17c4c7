// The layer's noise filters: the edge-preserving mean over random similar neighbours and the
// dust filter that pulls outliers toward a rank value of running per-channel histograms.
#include "image/Parallel.h"
#include "image/PlaneKernelSupport.h"
#include "image/SampleStream.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace
{

// Sum / Count rounded to the nearest integer, halves to even (Count > 0, Sum >= 0).
inline int32_t RoundDiv(int32_t Sum, int32_t Count)
{
    const int32_t q = Sum / Count, r = Sum % Count;
    return (2 * r > Count || (2 * r == Count && (q & 1))) ? q + 1 : q;
}

// A read-only view of a plane in image coordinates: At() without checks, Get() with them.
struct TPlaneView {
    const Byte* Data = nullptr;
    int32_t Width = 0, Height = 0, Left = 0, Top = 0;

    explicit TPlaneView(const TChannel& Plane)
        : Data(Plane.FPixels.Data()), Width(Plane.FWidth), Height(Plane.FHeight), Left(Plane.FLeft),
          Top(Plane.FTop)
    {
    }
    Byte At(int32_t X, int32_t Y) const { return Data[size_t(Y - Top) * size_t(Width) + size_t(X - Left)]; }
    Byte Get(int32_t X, int32_t Y) const
    {
        const uint32_t x = uint32_t(X - Left), y = uint32_t(Y - Top);
        return (x < uint32_t(Width) && y < uint32_t(Height)) ? At(X, Y) : Byte(0);
    }
};

// ---- Edge-preserving blur --------------------------------------------------------------------------

// A sample holds red, green and blue in 21-bit fields and whether the selection covers it in the top
// bit, so that one load, two additions and a masked add test and sum a candidate.
constexpr int32_t FieldBits = 21;
constexpr uint64_t FieldMask = (uint64_t(1) << FieldBits) - 1;
constexpr uint64_t ColourFields = (uint64_t(1) << 63) - 1;
constexpr uint64_t FieldTops = (uint64_t(1) << 20) | (uint64_t(1) << 41) | (uint64_t(1) << 62);
// Field sums stay below 2^21 while a pixel sums at most 8220 samples of 255.
constexpr int32_t LargestPackedRadius = 2000;

inline uint64_t Spread(uint32_t R, uint32_t G, uint32_t B, bool Covered)
{
    return uint64_t(R) | uint64_t(G) << FieldBits | uint64_t(B) << (2 * FieldBits) | uint64_t(Covered) << 63;
}

// The packed samples over the part of the rectangle's neighbourhood that lies inside every plane.
struct TPackedSource {
    std::vector<uint64_t> Pixels;
    TRect Area;

    uint64_t At(int32_t X, int32_t Y) const
    {
        return Pixels[size_t(Y - Area.Top) * size_t(Area.Width()) + size_t(X - Area.Left)];
    }
};

struct TSelectiveInput {
    TPlaneView R, G, B;
    std::optional<TPlaneView> Coverage; // absent: everything is selected
    int32_t Radius;
    int32_t Threshold;
    TRect Rect;
    TPackedSource Packed;

    // The sample with checks: 0 outside a plane, covered everywhere without a selection.
    uint64_t Get(int32_t X, int32_t Y) const
    {
        return Spread(R.Get(X, Y), G.Get(X, Y), B.Get(X, Y), Coverage ? Coverage->Get(X, Y) != 0 : true);
    }
};

TPackedSource PackSource(const TSelectiveInput& In, const TRect& Safe)
{
    const int32_t r = In.Radius;
    const TRect grown{In.Rect.Left - r, In.Rect.Top - r, In.Rect.Right + r, In.Rect.Bottom + r};
    TPackedSource p;
    p.Area = IntersectRect(Safe, grown);
    if (p.Area.IsEmpty() || r > LargestPackedRadius)
        return {{}, {}};
    p.Pixels.resize(size_t(p.Area.Width()) * size_t(p.Area.Height()));
    ParallelRows(p.Area.Top, p.Area.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            uint64_t* out = p.Pixels.data() + size_t(y - p.Area.Top) * size_t(p.Area.Width());
            for (int32_t x = p.Area.Left; x < p.Area.Right; ++x)
                *out++ = Spread(In.R.At(x, y), In.G.At(x, y), In.B.At(x, y),
                                In.Coverage ? In.Coverage->At(x, y) != 0 : true);
        }
    });
    return p;
}

// Sums of the accepted candidates around one centre. A candidate is accepted when each channel lies
// within Threshold of the centre's and the selection covers it: per field, v + 2^20 + T - c has its
// top bit set exactly when v >= c - T, and v + 2^20 - 1 - T - c has it clear exactly when v <= c + T.
struct TCandidates {
    uint64_t Low = 0, High = 0;
    uint64_t Sum = 0;
    int32_t N = 0;

    TCandidates(uint64_t Centre, int32_t T)
    {
        for (int32_t f = 0; f < 3; ++f) {
            const int64_t c = int64_t(Centre >> (f * FieldBits) & FieldMask);
            Low += uint64_t((int64_t(1) << 20) + T - c) << (f * FieldBits);
            High += uint64_t((int64_t(1) << 20) - 1 - T - c) << (f * FieldBits);
        }
    }
    void Try(uint64_t P)
    {
        const uint64_t accept = uint64_t(((P + Low) & FieldTops) == FieldTops) &
                                uint64_t(((P + High) & FieldTops) == 0) & (P >> 63);
        Sum += P & ColourFields & (0 - accept);
        N += int32_t(accept);
    }
    Byte Mean(int32_t Field) const
    {
        return Byte(RoundDiv(int32_t(Sum >> (Field * FieldBits) & FieldMask), N));
    }
};

// The window radius at (X, Y), cut so that the window fits into the rectangle as the sampling rule
// has it (one side per axis is tested).
int32_t WindowRadius(const TSelectiveInput& In, int32_t X, int32_t Y)
{
    int32_t g = In.Radius;
    if (X - g < In.Rect.Left)
        g = X - In.Rect.Left;
    else if (X + g > In.Rect.Right - 1)
        g = In.Rect.Right - X - 1;
    if (Y - g < In.Rect.Top)
        g = Y - In.Rect.Top;
    else if (Y + g > In.Rect.Bottom - 1)
        g = In.Rect.Bottom - Y - 1;
    return g;
}

// Samples the window through Read: 4 Radius random positions once the window is wider than 9
// pixels, else every position including the centre.
template <class Reader>
VISTREL_INLINE void SampleWindow(const TSelectiveInput& In, int32_t X, int32_t Y, int32_t G,
                                 TColumnRandom& Rng, TCandidates& Cand, Reader&& Read)
{
    if (G >= 5) {
        // A local copy keeps the stream in registers: its state could otherwise alias the samples.
        TColumnRandom rng = Rng;
        for (int32_t k = 2 * In.Radius; k > 0; --k) {
            int32_t d[4];
            rng.NextQuad(2 * G, d);
            Cand.Try(Read(X + d[0] - G, Y + d[1] - G));
            Cand.Try(Read(X + d[2] - G, Y + d[3] - G));
        }
        Rng = rng;
        return;
    }
    for (int32_t dy = -G; dy <= G; ++dy)
        for (int32_t dx = -G; dx <= G; ++dx)
            Cand.Try(Read(X + dx, Y + dy));
}

// The colour of one pixel of the rectangle: the mean of the accepted candidates, or the source colour.
VISTREL_INLINE uint64_t BlurPixel(const TSelectiveInput& In, int32_t X, int32_t Y, TColumnRandom& Rng)
{
    const TRect& a = In.Packed.Area;
    const int32_t g = WindowRadius(In, X, Y);
    const bool inside = X - g >= a.Left && X + g < a.Right && Y - g >= a.Top && Y + g < a.Bottom;
    const uint64_t centre = inside ? In.Packed.At(X, Y) : In.Get(X, Y);
    if ((centre >> 63) == 0)
        return centre;
    TCandidates cand(centre, In.Threshold);
    if (inside) {
        const uint64_t* origin = In.Packed.Pixels.data();
        const size_t stride = size_t(a.Width());
        SampleWindow(In, X, Y, g, Rng, cand, [&](int32_t x, int32_t y) {
            return origin[size_t(y - a.Top) * stride + size_t(x - a.Left)];
        });
    } else {
        SampleWindow(In, X, Y, g, Rng, cand, [&](int32_t x, int32_t y) { return In.Get(x, y); });
    }
    if (cand.N == 0)
        return centre;
    return Spread(cand.Mean(0), cand.Mean(1), cand.Mean(2), true);
}

// Columns are blurred a few at a time, row by row, each column drawing from its own stream.
constexpr int32_t TileColumns = 4;
constexpr int32_t BandColumns = 1024;

VISTREL_INLINE void BlurTile(const TSelectiveInput& In, TKIVLayer& Target, uint64_t Seed, int32_t X0,
                             int32_t X1)
{
    std::array<std::optional<TColumnRandom>, TileColumns> streams;
    for (int32_t x = X0; x < X1; ++x)
        streams[size_t(x - X0)].emplace(Seed, x - In.Rect.Left);
    for (int32_t y = In.Rect.Top; y < In.Rect.Bottom; ++y)
        for (int32_t x = X0; x < X1; ++x) {
            const uint64_t out = BlurPixel(In, x, y, *streams[size_t(x - X0)]);
            Target.FRed->SetPixel(x, y, Byte(out & FieldMask));
            Target.FGreen->SetPixel(x, y, Byte(out >> FieldBits & FieldMask));
            Target.FBlue->SetPixel(x, y, Byte(out >> (2 * FieldBits) & FieldMask));
        }
}

// The four-lane steps of the blur below: one draw of four 16-bit quarters scaled to the span, and one
// candidate per lane tested and summed as TCandidates::Try does.
VISTREL_TARGET_AVX512 VISTREL_INLINE __m256i DrawQuarter(__m256i Z, int Shift, __m256i Span)
{
    const __m256i quarter = _mm256_and_si256(_mm256_srli_epi64(Z, Shift), _mm256_set1_epi64x(0xFFFF));
    return _mm256_srli_epi64(_mm256_mul_epu32(quarter, Span), 16);
}

struct TLaneCandidates {
    __m256i Low, High, Sum, Count;
};

VISTREL_TARGET_AVX512 VISTREL_INLINE void TryLanes(TLaneCandidates& C, __m256i p)
{
    const __m256i tops = _mm256_set1_epi64x(int64_t(FieldTops));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i inLow = _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_add_epi64(p, C.Low), tops), tops);
    const __m256i inHigh = _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_add_epi64(p, C.High), tops), zero);
    const __m256i accept = _mm256_and_si256(_mm256_and_si256(inLow, inHigh), _mm256_cmpgt_epi64(zero, p));
    C.Sum = _mm256_add_epi64(
        C.Sum, _mm256_and_si256(_mm256_and_si256(p, _mm256_set1_epi64x(int64_t(ColourFields))), accept));
    C.Count = _mm256_sub_epi64(C.Count, accept);
}

// Four columns side by side, one 64-bit lane each: where every lane's window is whole and inside the
// packed samples, the streams step, the candidates load and the tests run for all four at once. Each
// lane draws, reads and accepts exactly what its column does one pixel at a time, so the bytes are
// those of BlurTile; rows near the edges go through BlurPixel lane by lane.
VISTREL_TARGET_AVX512 void BlurTileAvx512(const TSelectiveInput& In, TKIVLayer& Target, uint64_t Seed,
                                          int32_t X0)
{
    constexpr int32_t Lanes = 4;
    std::array<std::optional<TColumnRandom>, Lanes> streams;
    for (int32_t i = 0; i < Lanes; ++i)
        streams[size_t(i)].emplace(Seed, X0 + i - In.Rect.Left);
    const TRect& a = In.Packed.Area;
    const int32_t r = In.Radius;
    const int64_t stride = a.Width();
    const long long* origin = reinterpret_cast<const long long*>(In.Packed.Pixels.data());
    const int64_t lowField = (int64_t(1) << 20) + In.Threshold,
                  highField = (int64_t(1) << 20) - 1 - In.Threshold;
    const __m256i lowBase =
        _mm256_set1_epi64x(lowField | lowField << FieldBits | lowField << (2 * FieldBits));
    const __m256i highBase =
        _mm256_set1_epi64x(highField | highField << FieldBits | highField << (2 * FieldBits));
    const __m256i colour = _mm256_set1_epi64x(int64_t(ColourFields));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i increment = _mm256_set1_epi64x(int64_t(TColumnRandom::Increment));
    const __m256i mix1 = _mm256_set1_epi64x(int64_t(TColumnRandom::Mix1));
    const __m256i mix2 = _mm256_set1_epi64x(int64_t(TColumnRandom::Mix2));
    const __m256i span = _mm256_set1_epi64x(2 * r);
    const __m256i rowStride = _mm256_set1_epi64x(stride);
    const __m256i lanes = _mm256_setr_epi64x(0, 1, 2, 3);
    // Whole windows inside the packed samples for all four columns at once.
    const bool columnsFit = !In.Packed.Pixels.empty() && X0 - r >= In.Rect.Left &&
                            X0 + Lanes - 1 + r <= In.Rect.Right - 1 && X0 - r >= a.Left &&
                            X0 + Lanes - 1 + r < a.Right;
    for (int32_t y = In.Rect.Top; y < In.Rect.Bottom; ++y) {
        alignas(32) uint64_t out[Lanes];
        const bool fast = columnsFit && y - r >= In.Rect.Top && y + r <= In.Rect.Bottom - 1 &&
                          y - r >= a.Top && y + r < a.Bottom;
        if (!fast) {
            for (int32_t i = 0; i < Lanes; ++i)
                out[i] = BlurPixel(In, X0 + i, y, *streams[size_t(i)]);
        } else {
            const __m256i centre = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(origin + (y - a.Top) * stride + (X0 - a.Left)));
            const __mmask8 covered = _mm256_movepi64_mask(centre);
            _mm256_store_si256(reinterpret_cast<__m256i*>(out), centre);
            if (covered) {
                const __m256i own = _mm256_and_si256(centre, colour);
                TLaneCandidates cand{_mm256_sub_epi64(lowBase, own), _mm256_sub_epi64(highBase, own), zero,
                                     zero};
                const __m256i base =
                    _mm256_add_epi64(_mm256_set1_epi64x((y - r - a.Top) * stride + (X0 - r - a.Left)), lanes);
                alignas(32) uint64_t states[Lanes];
                for (int32_t i = 0; i < Lanes; ++i)
                    states[i] = streams[size_t(i)]->State();
                const __m256i before = _mm256_load_si256(reinterpret_cast<const __m256i*>(states));
                __m256i state = before;
                // A small window is read whole: the four columns' candidates at one offset lie side by side.
                for (int32_t dy = 0; r < 5 && dy <= 2 * r; ++dy) {
                    const long long* row = origin + (y - r + dy - a.Top) * stride + (X0 - r - a.Left);
                    for (int32_t dx = 0; dx <= 2 * r; ++dx)
                        TryLanes(cand, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + dx)));
                }
                for (int32_t k = r >= 5 ? 2 * r : 0; k > 0; --k) {
                    state = _mm256_add_epi64(state, increment);
                    __m256i z =
                        _mm256_mullo_epi64(_mm256_xor_si256(state, _mm256_srli_epi64(state, 30)), mix1);
                    z = _mm256_mullo_epi64(_mm256_xor_si256(z, _mm256_srli_epi64(z, 27)), mix2);
                    z = _mm256_xor_si256(z, _mm256_srli_epi64(z, 31));
                    const __m256i d0 = DrawQuarter(z, 48, span), d1 = DrawQuarter(z, 32, span);
                    const __m256i d2 = DrawQuarter(z, 16, span), d3 = DrawQuarter(z, 0, span);
                    const __m256i first = _mm256_add_epi64(_mm256_mul_epu32(d1, rowStride), d0);
                    const __m256i second = _mm256_add_epi64(_mm256_mul_epu32(d3, rowStride), d2);
                    TryLanes(cand, _mm256_i64gather_epi64(origin, _mm256_add_epi64(base, first), 8));
                    TryLanes(cand, _mm256_i64gather_epi64(origin, _mm256_add_epi64(base, second), 8));
                }
                // A column whose centre lies outside the selection draws nothing.
                _mm256_store_si256(reinterpret_cast<__m256i*>(states),
                                   _mm256_mask_blend_epi64(covered, before, state));
                alignas(32) uint64_t sums[Lanes], counts[Lanes];
                _mm256_store_si256(reinterpret_cast<__m256i*>(sums), cand.Sum);
                _mm256_store_si256(reinterpret_cast<__m256i*>(counts), cand.Count);
                for (int32_t i = 0; i < Lanes; ++i) {
                    streams[size_t(i)]->SetState(states[i]);
                    if (!(covered >> i & 1) || counts[i] == 0)
                        continue;
                    const int32_t n = int32_t(counts[i]);
                    const auto mean = [&](int32_t Field) {
                        return uint32_t(RoundDiv(int32_t(sums[i] >> (Field * FieldBits) & FieldMask), n));
                    };
                    out[i] = Spread(mean(0), mean(1), mean(2), true);
                }
            }
        }
        Byte* red = Target.FRed->Row(y - Target.FTop) + (X0 - Target.FLeft);
        Byte* green = Target.FGreen->Row(y - Target.FTop) + (X0 - Target.FLeft);
        Byte* blue = Target.FBlue->Row(y - Target.FTop) + (X0 - Target.FLeft);
        for (int32_t i = 0; i < Lanes; ++i) {
            red[i] = Byte(out[i] & FieldMask);
            green[i] = Byte(out[i] >> FieldBits & FieldMask);
            blue[i] = Byte(out[i] >> (2 * FieldBits) & FieldMask);
        }
    }
}

// ---- Dust and noise filter -----------------------------------------------------------------------

// A 256-bin histogram of one channel's window with its rank value M (the (Q + 1)-th smallest value)
// and the count of window values below M.
struct TRankHistogram {
    std::array<int32_t, 256> Bins{};
    int32_t M = 0;
    int32_t Below = 0;

    void Add(int32_t V, int32_t Count = 1)
    {
        Bins[size_t(V)] += Count;
        if (V < M)
            Below += Count;
    }
    void Remove(int32_t V)
    {
        --Bins[size_t(V)];
        if (V < M)
            --Below;
    }
    void Settle(int32_t Q)
    {
        while (Below > Q)
            Below -= Bins[size_t(--M)];
        while (Below + Bins[size_t(M)] <= Q)
            Below += Bins[size_t(M++)];
    }
};

struct TMedianInput {
    TPlaneView Src[3];
    int32_t Radius;
    int32_t Q;
};

using TRankState = std::array<TRankHistogram, 3>;

// Adds (Sign +1) or removes (-1) the source column X over rows Y0..Y1 (image coordinates, inclusive);
// positions outside the source count as 0.
void ColumnRun(const TMedianInput& In, TRankState& S, int32_t X, int32_t Y0, int32_t Y1, int32_t Sign)
{
    const TPlaneView& p = In.Src[0];
    const int32_t px = X - p.Left;
    const int32_t a = std::max(Y0, p.Top), b = std::min(Y1, p.Top + p.Height - 1);
    const int32_t zeros = (px < 0 || px >= p.Width) ? Y1 - Y0 + 1 : (Y1 - Y0 + 1) - std::max(0, b - a + 1);
    for (int c = 0; c < 3; ++c) {
        if (zeros)
            S[size_t(c)].Add(0, Sign * zeros);
        // An empty range has nothing to read, and an empty source no store to point into.
        if (px < 0 || px >= p.Width || a > b)
            continue;
        const Byte* data = In.Src[c].Data + px;
        const size_t w = size_t(p.Width);
        for (int32_t y = a; y <= b; ++y) {
            const Byte v = data[size_t(y - p.Top) * w];
            if (Sign > 0)
                S[size_t(c)].Add(v);
            else
                S[size_t(c)].Remove(v);
        }
    }
}

// The same along source row Y over columns X0..X1.
void RowRun(const TMedianInput& In, TRankState& S, int32_t Y, int32_t X0, int32_t X1, int32_t Sign)
{
    const TPlaneView& p = In.Src[0];
    const int32_t py = Y - p.Top;
    const int32_t a = std::max(X0, p.Left), b = std::min(X1, p.Left + p.Width - 1);
    const int32_t zeros = (py < 0 || py >= p.Height) ? X1 - X0 + 1 : (X1 - X0 + 1) - std::max(0, b - a + 1);
    for (int c = 0; c < 3; ++c) {
        if (zeros)
            S[size_t(c)].Add(0, Sign * zeros);
        if (py < 0 || py >= p.Height || a > b)
            continue;
        const Byte* row = In.Src[c].Data + size_t(py) * size_t(p.Width) - p.Left;
        for (int32_t x = a; x <= b; ++x) {
            if (Sign > 0)
                S[size_t(c)].Add(row[x]);
            else
                S[size_t(c)].Remove(row[x]);
        }
    }
}

// One step right with both columns inside the source: the leaving and entering values of each row
// are swapped in the histogram without branches, as their order relative to M is unpredictable.
void SlideInside(const TMedianInput& In, TRankState& S, int32_t XOut, int32_t XIn, int32_t Y0, int32_t Y1)
{
    const TPlaneView& p = In.Src[0];
    const size_t w = size_t(p.Width);
    const size_t first = size_t(Y0 - p.Top) * w;
    for (int c = 0; c < 3; ++c) {
        TRankHistogram& h = S[size_t(c)];
        const Byte* out = In.Src[c].Data + first + size_t(XOut - p.Left);
        const Byte* in = In.Src[c].Data + first + size_t(XIn - p.Left);
        int32_t below = h.Below;
        const int32_t m = h.M;
        for (int32_t k = 0, n = Y1 - Y0; k <= n; ++k, out += w, in += w) {
            const Byte vo = *out, vi = *in;
            --h.Bins[vo];
            ++h.Bins[vi];
            below += int32_t(vi < m) - int32_t(vo < m);
        }
        h.Below = below;
    }
}

void SettleAll(TRankState& S, int32_t Q)
{
    for (auto& h : S)
        h.Settle(Q);
}

// Weight of the pull toward the rank values, by the largest channel difference.
std::array<double, 256> MedianWeights(int32_t Threshold)
{
    std::array<double, 256> w{};
    for (int32_t d = 0; d < 256; ++d) {
        if (Threshold <= 0)
            w[size_t(d)] = 1;
        else if (d >= Threshold)
            w[size_t(d)] = 1 - std::exp(-double(d - Threshold) * double(d - Threshold) / 200);
    }
    return w;
}

// Pulls V toward the rank value M by weight W, through coverage C (255: fully).
inline Byte PullTowardRank(int32_t V, int32_t M, double W, int32_t C)
{
    int32_t t;
    if (W > 0.98)
        t = M;
    else if (W > 0)
        t = Round(V * (1 - W) + W * M);
    else
        return Byte(V);
    return C == 255 ? Byte(t) : Byte(((256 - C) * V + C * t) >> 8);
}

struct TMedianOutput {
    TKIVLayer& Target;
    const TChannel* Coverage;
    const std::array<double, 256>& Weights;
    TRect Rect; // clipped to the target
};

// One output row from the settled state of its first pixel; the state slides right along the row.
void MedianRow(const TMedianInput& In, const TMedianOutput& Out, TRankState S, int32_t Y)
{
    const int32_t r = In.Radius;
    const int32_t ty = Y - Out.Target.FRed->FTop;
    Byte* rows[3] = {Out.Target.FRed->Row(ty), Out.Target.FGreen->Row(ty), Out.Target.FBlue->Row(ty)};
    const int32_t tl = Out.Target.FRed->FLeft;
    const TPlaneView& src = In.Src[0];
    const bool inside = Y - r >= src.Top && Y + r < src.Top + src.Height;
    for (int32_t x = Out.Rect.Left; x < Out.Rect.Right; ++x) {
        if (x > Out.Rect.Left) {
            if (inside && x - r - 1 >= src.Left && x + r < src.Left + src.Width) {
                SlideInside(In, S, x - r - 1, x + r, Y - r, Y + r);
            } else {
                ColumnRun(In, S, x - r - 1, Y - r, Y + r, -1);
                ColumnRun(In, S, x + r, Y - r, Y + r, +1);
            }
            SettleAll(S, In.Q);
        }
        const int32_t c = Out.Coverage ? Out.Coverage->GetPixel(x, Y) : 255;
        if (c == 0)
            continue;
        int32_t d = 0;
        for (int i = 0; i < 3; ++i)
            d = std::max(d, std::abs(int32_t(In.Src[i].Get(x, Y)) - S[size_t(i)].M));
        const double w = Out.Weights[size_t(d)];
        if (w <= 0)
            continue;
        for (int i = 0; i < 3; ++i) {
            Byte& v = rows[i][x - tl];
            v = PullTowardRank(v, S[size_t(i)].M, w, c);
        }
    }
}

// Rows First..Last - 1 of the clipped rectangle: the state of each row's first pixel is carried down.
void MedianRows(const TMedianInput& In, const TMedianOutput& Out, int32_t First, int32_t Last)
{
    const int32_t r = In.Radius, x0 = Out.Rect.Left;
    TRankState S{};
    for (int32_t x = x0 - r; x <= x0 + r; ++x)
        ColumnRun(In, S, x, First - r, First + r, +1);
    SettleAll(S, In.Q);
    for (int32_t y = First; y < Last; ++y) {
        if (y > First) {
            RowRun(In, S, y - r - 1, x0 - r, x0 + r, -1);
            RowRun(In, S, y + r, x0 - r, x0 + r, +1);
            SettleAll(S, In.Q);
        }
        MedianRow(In, Out, S, y);
    }
}

// Radius 1 (the preview's usual size): the rank value of each 3 x 3 window straight from a sorting
// network run over whole rows, which the compiler widens to byte vectors; the histograms would cost
// far more per pixel at this size. Positions outside the source count as 0, as in ColumnRun.
class TSmallMedianRows
{
  public:
    TSmallMedianRows(const TMedianInput& In, const TMedianOutput& Out)
        : FIn(In), FOut(Out), FWidth(size_t(Out.Rect.Width())), FPadded(FWidth + 2), FWindow(9 * FWidth),
          FRank(3 * FWidth), FCentre(3 * FWidth)
    {
    }

    void Run(int32_t First, int32_t Last)
    {
        for (int32_t y = First; y < Last; ++y) {
            for (int c = 0; c < 3; ++c)
                RankRow(c, y);
            PullRow(y);
        }
    }

  private:
    // Source row Y of channel C over columns Left - 1 .. Right, zero outside the source.
    void FetchRow(int c, int32_t Y, Byte* Dst) const
    {
        const TPlaneView& p = FIn.Src[c];
        std::fill(Dst, Dst + FWidth + 2, Byte(0));
        const int32_t py = Y - p.Top, from = FOut.Rect.Left - 1;
        if (py < 0 || py >= p.Height)
            return;
        const int32_t a = std::max(from, p.Left), b = std::min(FOut.Rect.Right + 1, p.Left + p.Width);
        if (a < b)
            std::memcpy(Dst + (a - from), p.Data + size_t(py) * size_t(p.Width) + size_t(a - p.Left),
                        size_t(b - a));
    }

    void RankRow(int c, int32_t Y)
    {
        const size_t n = FWidth;
        for (int32_t dy = 0; dy < 3; ++dy) {
            FetchRow(c, Y - 1 + dy, FPadded.data());
            for (int32_t dx = 0; dx < 3; ++dx)
                std::memcpy(&FWindow[size_t(3 * dy + dx) * n], FPadded.data() + dx, n);
            if (dy == 1)
                std::memcpy(&FCentre[size_t(c) * n], FPadded.data() + 1, n);
        }
        // The 25 exchanges of the optimal nine-element sorting network.
        static constexpr std::array<std::array<uint8_t, 2>, 25> exchanges{{
            {0, 3}, {1, 7}, {2, 5}, {4, 8}, {0, 7}, {2, 4}, {3, 8}, {5, 6}, {0, 2},
            {1, 3}, {4, 5}, {7, 8}, {1, 4}, {3, 6}, {5, 7}, {0, 1}, {2, 4}, {3, 5},
            {6, 8}, {2, 3}, {4, 5}, {6, 7}, {1, 2}, {3, 4}, {5, 6},
        }};
        for (const auto& e : exchanges)
            Exchange(&FWindow[size_t(e[0]) * n], &FWindow[size_t(e[1]) * n], n);
        std::memcpy(&FRank[size_t(c) * n], &FWindow[size_t(FIn.Q) * n], n);
    }

    // The rows never overlap; saying so lets the compiler take them a vector at a time.
    static void Exchange(Byte* __restrict Lo, Byte* __restrict Hi, size_t N)
    {
        for (size_t x = 0; x < N; ++x) {
            const Byte a = Lo[x], b = Hi[x];
            // Written as choices: std::min on bytes is not widened by this compiler.
            Lo[x] = a < b ? a : b;
            Hi[x] = a < b ? b : a;
        }
    }

    void PullRow(int32_t Y)
    {
        TKIVLayer& t = FOut.Target;
        const int32_t ty = Y - t.FRed->FTop, tl = t.FRed->FLeft;
        Byte* rows[3] = {t.FRed->Row(ty), t.FGreen->Row(ty), t.FBlue->Row(ty)};
        const size_t n = FWidth;
        const Byte* rank = FRank.data();
        const Byte* centre = FCentre.data();
        for (size_t i = 0; i < n; ++i) {
            const int32_t x = FOut.Rect.Left + int32_t(i);
            const int32_t c = FOut.Coverage ? FOut.Coverage->GetPixel(x, Y) : 255;
            if (c == 0)
                continue;
            int32_t d = 0;
            for (size_t k = 0; k < 3; ++k)
                d = std::max(d, std::abs(int32_t(centre[k * n + i]) - int32_t(rank[k * n + i])));
            const double w = FOut.Weights[size_t(d)];
            if (w <= 0)
                continue;
            for (size_t k = 0; k < 3; ++k) {
                Byte& v = rows[k][x - tl];
                v = PullTowardRank(v, rank[k * n + i], w, c);
            }
        }
    }

    const TMedianInput& FIn;
    const TMedianOutput& FOut;
    size_t FWidth;
    std::vector<Byte> FPadded, FWindow, FRank, FCentre;
};

constexpr int32_t MedianBandRows = 256;

} // namespace

// ---- Edge-preserving blur ------------------------------------------------------------------------

void TKIVLayer::SelectiveBlur(const TKIVLayer& Source, int32_t Radius, Byte Threshold)
{
    SelectiveBlurRect(Source, Radius, Threshold, Bounds());
}

void TKIVLayer::SelectiveBlurRect(const TKIVLayer& Source, int32_t Radius, Byte Threshold, const TRect& Rect)
{
    if (Rect.IsEmpty())
        return;
    // A negative radius has no window and keeps every pixel, as the centre alone does; the offsets
    // are drawn with 16 bits, enough for any window a picture can hold.
    Radius = std::clamp(Radius, 0, 32767);
    // Reading a layer while writing it would make each column depend on its neighbours' progress.
    std::optional<TKIVLayer> copy;
    if (&Source == this) {
        copy.emplace(TKIVLayer::CreateWithOrigin(FWidth, FHeight, FLeft, FTop));
        copy->CopyFrom(*this);
    }
    const TKIVLayer& src = copy ? *copy : Source;
    const TChannel* coverage = ActiveSelectionCoverage();
    TRect safe = IntersectRect(IntersectRect(src.FRed->Bounds(), src.FGreen->Bounds()), src.FBlue->Bounds());
    if (coverage)
        safe = IntersectRect(safe, coverage->Bounds());
    TSelectiveInput in{TPlaneView(*src.FRed),
                       TPlaneView(*src.FGreen),
                       TPlaneView(*src.FBlue),
                       coverage ? std::optional<TPlaneView>(TPlaneView(*coverage)) : std::nullopt,
                       Radius,
                       Threshold,
                       Rect,
                       {}};
    in.Packed = PackSource(in, safe);
    const uint64_t seed = DrawCallSeed();
    // The four-lane path writes its rows straight into the planes, so it needs them to hold the rectangle.
    const auto holds = [&](const TChannel& Plane) { return IntersectRect(Plane.Bounds(), Rect) == Rect; };
    const bool wide =
        VectorLevel() >= TVectorLevel::Avx512 && holds(*FRed) && holds(*FGreen) && holds(*FBlue);
    for (int32_t band = Rect.Left; band < Rect.Right; band += BandColumns) {
        const int32_t bandEnd = std::min(Rect.Right, band + BandColumns);
        const int32_t tiles = (bandEnd - band + TileColumns - 1) / TileColumns;
        ParallelRows(0, tiles, [&](int32_t First, int32_t Last) {
            for (int32_t t = First; t < Last; ++t) {
                const int32_t x0 = band + t * TileColumns;
                if (wide && x0 + TileColumns <= bandEnd)
                    BlurTileAvx512(in, *this, seed, x0);
                else
                    CallBuiltForLevel<&BlurTile>(in, *this, seed, x0, std::min(bandEnd, x0 + TileColumns));
            }
        });
        for (int32_t x = band; x < bandEnd; ++x)
            ProgressStep();
    }
}

// ---- Dust and noise filter -----------------------------------------------------------------------

void TKIVLayer::MedianFilter(const TKIVLayer& Source, const TMedianParams& Params)
{
    const int32_t r = Params.Radius;
    MedianFilterRect(Source, Params, {FLeft + r, FTop + r, FLeft + FWidth - r, FTop + FHeight - r});
}

void TKIVLayer::MedianFilterRect(const TKIVLayer& Source, const TMedianParams& Params, const TRect& Rect)
{
    const int32_t Radius = Params.Radius, Threshold = Params.Threshold;
    // Beyond this radius the window's count would not fit the histograms' 32-bit bins.
    if (Radius < 0 || Radius > 20000 || Rect.IsEmpty())
        return;
    std::optional<TKIVLayer> copy;
    if (&Source == this) {
        copy.emplace(TKIVLayer::CreateWithOrigin(FWidth, FHeight, FLeft, FTop));
        copy->CopyFrom(*this);
    }
    const TKIVLayer& src = copy ? *copy : Source;
    const TMedianInput in{{TPlaneView(*src.FRed), TPlaneView(*src.FGreen), TPlaneView(*src.FBlue)},
                          Radius,
                          2 * Radius * Radius};
    const std::array<double, 256> weights = MedianWeights(Threshold);
    const TMedianOutput out{*this, ActiveSelectionCoverage(), weights, IntersectRect(Rect, FRed->Bounds())};
    if (!out.Rect.IsEmpty() && Radius == 1) {
        ParallelRows(out.Rect.Top, out.Rect.Bottom,
                     [&](int32_t First, int32_t Last) { TSmallMedianRows(in, out).Run(First, Last); });
    } else if (!out.Rect.IsEmpty()) {
        for (int32_t band = out.Rect.Top; band < out.Rect.Bottom; band += MedianBandRows) {
            ParallelRows(band, std::min(out.Rect.Bottom, band + MedianBandRows),
                         [&](int32_t First, int32_t Last) { MedianRows(in, out, First, Last); });
        }
    }
    for (int32_t y = Rect.Top + 1; y < Rect.Bottom; ++y)
        ProgressStep();
}
