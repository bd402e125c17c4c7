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
#include <memory>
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
    const Byte* From(int32_t X, int32_t Y) const
    {
        return Data + size_t(Y - Top) * size_t(Width) + size_t(X - Left);
    }
    Byte At(int32_t X, int32_t Y) const { return *From(X, Y); }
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
// Draws (two candidates each) between folds of the field sums into wide ones: 8192 samples of 255
// still fit a field, and the huge radii that draw more would otherwise carry into the next channel.
constexpr int32_t FieldFoldDraws = 4096;

inline uint64_t Spread(uint32_t R, uint32_t G, uint32_t B, bool Covered)
{
    return uint64_t(R) | uint64_t(G) << FieldBits | uint64_t(B) << (2 * FieldBits) | uint64_t(Covered) << 63;
}

struct TSelectiveInput {
    TPlaneView R, G, B;
    std::optional<TPlaneView> Coverage; // absent: everything is selected
    int32_t Radius;
    int32_t Threshold;
    TRect Rect;

    // The sample with checks: 0 outside a plane, covered everywhere without a selection.
    uint64_t Get(int32_t X, int32_t Y) const
    {
        return Spread(R.Get(X, Y), G.Get(X, Y), B.Get(X, Y), Coverage ? Coverage->Get(X, Y) != 0 : true);
    }
};

// The samples over the part of the rectangle's neighbourhood that lies inside every plane, in one of
// two forms: the spread 64-bit form read one at a time, and bytes R, G, B and 0xFF where covered
// (0 where not) that the vector paths gather sixteen or eight at a time.
template <class TSample> struct TPackedSource {
    std::unique_ptr<TSample[]> Pixels;
    TRect Area;
    int64_t Stride = 0;

    const TSample* At(int32_t X, int32_t Y) const
    {
        return Pixels.get() + (Y - Area.Top) * Stride + (X - Area.Left);
    }
    static uint64_t Widen(uint64_t P) { return P; }
    static uint64_t Widen(uint32_t P)
    {
        return Spread(P & 0xFF, P >> 8 & 0xFF, P >> 16 & 0xFF, (P >> 24) != 0);
    }
};
using TPacked64 = TPackedSource<uint64_t>;
using TPacked32 = TPackedSource<uint32_t>;

TRect PackedArea(const TSelectiveInput& In, const TRect& Safe)
{
    const int32_t r = In.Radius;
    const TRect grown{In.Rect.Left - r, In.Rect.Top - r, In.Rect.Right + r, In.Rect.Bottom + r};
    return IntersectRect(Safe, grown);
}

// Rows whose length in bytes lies near a multiple of 2 KB put a window's rows into the same few
// cache sets; a little padding spreads them.
int64_t PackedStride(const TRect& Area)
{
    const int64_t stride = Area.Width();
    const int64_t offset = (stride * 4) % 2048;
    return (offset < 256 || offset > 2048 - 256) ? stride + 128 : stride;
}

void PackRow(const TSelectiveInput& In, int32_t Y, int32_t X0, int32_t X1, uint64_t* Out)
{
    for (int32_t x = X0; x < X1; ++x)
        *Out++ = Spread(In.R.At(x, Y), In.G.At(x, Y), In.B.At(x, Y),
                        In.Coverage ? In.Coverage->At(x, Y) != 0 : true);
}

void PackRow(const TSelectiveInput& In, int32_t Y, int32_t X0, int32_t X1, uint32_t* Out)
{
    const int32_t n = X1 - X0;
    const Byte *r = In.R.From(X0, Y), *g = In.G.From(X0, Y), *b = In.B.From(X0, Y);
    if (!In.Coverage) {
        for (int32_t i = 0; i < n; ++i)
            Out[i] = uint32_t(r[i]) | uint32_t(g[i]) << 8 | uint32_t(b[i]) << 16 | 0xFF000000u;
        return;
    }
    const Byte* c = In.Coverage->From(X0, Y);
    for (int32_t i = 0; i < n; ++i)
        Out[i] = uint32_t(r[i]) | uint32_t(g[i]) << 8 | uint32_t(b[i]) << 16 | (c[i] ? 0xFF000000u : 0u);
}

template <class TSample>
TPackedSource<TSample> PackSource(const TSelectiveInput& In, const TRect& Area, int64_t Stride)
{
    TPackedSource<TSample> p;
    if (Area.IsEmpty())
        return p;
    p.Area = Area;
    p.Stride = Stride;
    p.Pixels.reset(new TSample[size_t(Stride) * size_t(Area.Height())]);
    ParallelRows(Area.Top, Area.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y)
            PackRow(In, y, Area.Left, Area.Right, p.Pixels.get() + (y - Area.Top) * Stride);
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
    int32_t Folded[3] = {0, 0, 0};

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
    void Fold()
    {
        for (int32_t f = 0; f < 3; ++f)
            Folded[f] += int32_t(Sum >> (f * FieldBits) & FieldMask);
        Sum = 0;
    }
    Byte Mean(int32_t Field) const
    {
        return Byte(RoundDiv(Folded[Field] + int32_t(Sum >> (Field * FieldBits) & FieldMask), N));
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
        for (int32_t left = 2 * In.Radius; left > 0;) {
            const int32_t draws = std::min(left, FieldFoldDraws);
            left -= draws;
            for (int32_t k = draws; k > 0; --k) {
                int32_t d[4];
                rng.NextQuad(2 * G, d);
                Cand.Try(Read(X + d[0] - G, Y + d[1] - G));
                Cand.Try(Read(X + d[2] - G, Y + d[3] - G));
            }
            Cand.Fold();
        }
        Rng = rng;
        return;
    }
    for (int32_t dy = -G; dy <= G; ++dy)
        for (int32_t dx = -G; dx <= G; ++dx)
            Cand.Try(Read(X + dx, Y + dy));
}

// The colour of one pixel of the rectangle: the mean of the accepted candidates, or the source colour.
template <class TSample>
VISTREL_INLINE uint64_t BlurPixel(const TSelectiveInput& In, const TPackedSource<TSample>& Packed, int32_t X,
                                  int32_t Y, TColumnRandom& Rng)
{
    const TRect& a = Packed.Area;
    const int32_t g = WindowRadius(In, X, Y);
    const bool inside =
        Packed.Pixels && X - g >= a.Left && X + g < a.Right && Y - g >= a.Top && Y + g < a.Bottom;
    const uint64_t centre = inside ? Packed.Widen(*Packed.At(X, Y)) : In.Get(X, Y);
    if ((centre >> 63) == 0)
        return centre;
    TCandidates cand(centre, In.Threshold);
    if (inside)
        SampleWindow(In, X, Y, g, Rng, cand,
                     [&](int32_t x, int32_t y) { return Packed.Widen(*Packed.At(x, y)); });
    else
        SampleWindow(In, X, Y, g, Rng, cand, [&](int32_t x, int32_t y) { return In.Get(x, y); });
    if (cand.N == 0)
        return centre;
    return Spread(cand.Mean(0), cand.Mean(1), cand.Mean(2), true);
}

VISTREL_INLINE void WriteBlurred(TKIVLayer& Target, int32_t X, int32_t Y, uint64_t Colour)
{
    Target.FRed->SetPixel(X, Y, Byte(Colour & FieldMask));
    Target.FGreen->SetPixel(X, Y, Byte(Colour >> FieldBits & FieldMask));
    Target.FBlue->SetPixel(X, Y, Byte(Colour >> (2 * FieldBits) & FieldMask));
}

// How far below the windows the next rows of samples are fetched: each row brings one new row of
// samples into the windows, and fetched late it stalls the reads. Rows of very wide windows are
// sampled too thinly to be worth fetching whole.
constexpr int32_t PrefetchRows = 3;
constexpr int32_t LargestPrefetchBytes = 2048;

template <class TSample>
VISTREL_INLINE void PrefetchAhead(const TPackedSource<TSample>& Packed, int32_t X0, int32_t X1, int32_t Y)
{
    const TRect& a = Packed.Area;
    X0 = std::max(X0, a.Left);
    X1 = std::min(X1, a.Right);
    const int32_t bytes = int32_t(sizeof(TSample)) * (X1 - X0);
    if (!Packed.Pixels || Y < a.Top || Y >= a.Bottom || bytes <= 0 || bytes > LargestPrefetchBytes)
        return;
    const char* row = reinterpret_cast<const char*>(Packed.At(X0, Y));
    for (int32_t byte = 0; byte < bytes; byte += 64)
        __builtin_prefetch(row + byte);
    __builtin_prefetch(row + bytes - 1);
}

// Columns are blurred a few at a time, row by row, each column drawing from its own stream.
constexpr int32_t TileColumns = 4;
constexpr int32_t BandColumns = 1024;

template <class TSample>
VISTREL_INLINE void BlurTile(const TSelectiveInput& In, const TPackedSource<TSample>& Packed,
                             TKIVLayer& Target, uint64_t Seed, int32_t X0, int32_t X1)
{
    std::array<std::optional<TColumnRandom>, TileColumns> streams;
    for (int32_t x = X0; x < X1; ++x)
        streams[size_t(x - X0)].emplace(Seed, x - In.Rect.Left);
    for (int32_t y = In.Rect.Top; y < In.Rect.Bottom; ++y) {
        PrefetchAhead(Packed, X0 - In.Radius, X1 + In.Radius, y + In.Radius + PrefetchRows);
        for (int32_t x = X0; x < X1; ++x)
            WriteBlurred(Target, x, y, BlurPixel(In, Packed, x, y, *streams[size_t(x - X0)]));
    }
}

// ---- The wide path: sixteen columns side by side ----------------------------------------------------
//
// Each column keeps its own stream and draws, reads and accepts exactly what it does one pixel at a
// time, so the bytes are those of BlurTile. Two vectors of eight 64-bit stream states step together;
// one step of a column yields its two candidates, which sit in the column's pair of 32-bit lanes, so
// that a single gather fetches sixteen candidates. Acceptance works on bytes, and the narrow sums
// hold red | blue << 16 and green | 255·count << 16 in each lane for up to 256 candidates.

// GCC 12 warns of the undefined pass-through operand inside its own 512-bit intrinsics.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

constexpr int32_t WideColumns = 16;
// Draws between folds of the narrow sums: one candidate per lane and draw, 256 of 255 fit 16 bits.
constexpr int32_t NarrowFoldDraws = 256;
// The gather's row offsets are products of 16-bit words: the draw, below 2 Radius, and the stride.
constexpr int32_t LargestWideRadius = 16383;
constexpr int64_t LargestWideStride = 32767;

struct TWideConstants {
    __m512i Increment, Mix1, Mix2;
    __m512i Threshold;  // T in the colour bytes, 0 in the coverage byte
    __m512i RedBlue;    // the bytes of red and blue
    __m512i GreenCount; // shuffle: green into the low half, the coverage byte into the high half
    __m512i PairOf;     // lane 2i and 2i + 1 from column i
    __m512i RowColumn;  // 16-bit multipliers: the stride for the row draw, 1 for the column draw
    __m512i Lanes;      // 0 .. 15
};

VISTREL_TARGET_AVX512 VISTREL_INLINE TWideConstants WideConstants(int32_t Threshold, int64_t Stride)
{
    const int32_t t = Threshold;
    return {_mm512_set1_epi64(int64_t(TColumnRandom::Increment)),
            _mm512_set1_epi64(int64_t(TColumnRandom::Mix1)),
            _mm512_set1_epi64(int64_t(TColumnRandom::Mix2)),
            _mm512_set1_epi32(t | t << 8 | t << 16),
            _mm512_set1_epi32(0x00FF00FF),
            _mm512_broadcast_i32x4(
                _mm_setr_epi8(1, -128, 3, -128, 5, -128, 7, -128, 9, -128, 11, -128, 13, -128, 15, -128)),
            _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7),
            _mm512_set1_epi32(1 << 16 | int32_t(Stride)),
            _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)};
}

// Adds the candidates P of the lanes in Lanes that pass the centre's test to the narrow sums.
VISTREL_TARGET_AVX512 VISTREL_INLINE void AcceptLanes(const TWideConstants& K, __m512i Centre, __m512i P,
                                                      __mmask16 Lanes, __m512i& RedBlue, __m512i& GreenCount)
{
    const __m512i diff = _mm512_or_si512(_mm512_subs_epu8(P, Centre), _mm512_subs_epu8(Centre, P));
    const __m512i over = _mm512_subs_epu8(diff, K.Threshold);
    const __mmask16 accept = _mm512_mask_testn_epi32_mask(Lanes, over, over);
    RedBlue = _mm512_mask_add_epi32(RedBlue, accept, RedBlue, _mm512_and_si512(P, K.RedBlue));
    GreenCount = _mm512_mask_add_epi32(GreenCount, accept, GreenCount, _mm512_shuffle_epi8(P, K.GreenCount));
}

// Per-lane wide sums of red, green, blue and the count.
struct TWideSums {
    __m512i R, G, B, N;
};

VISTREL_TARGET_AVX512 VISTREL_INLINE TWideSums Unpack(__m512i RedBlue, __m512i GreenCount)
{
    const __m512i low = _mm512_set1_epi32(0xFFFF);
    const __m512i count255 = _mm512_srli_epi32(GreenCount, 16);
    // 255 n -> n for n <= 256.
    const __m512i n = _mm512_srli_epi32(
        _mm512_add_epi32(_mm512_add_epi32(count255, _mm512_srli_epi32(count255, 8)), _mm512_set1_epi32(1)),
        8);
    return {_mm512_and_si512(RedBlue, low), _mm512_and_si512(GreenCount, low), _mm512_srli_epi32(RedBlue, 16),
            n};
}

VISTREL_TARGET_AVX512 VISTREL_INLINE void AddSums(TWideSums& To, const TWideSums& S)
{
    To.R = _mm512_add_epi32(To.R, S.R);
    To.G = _mm512_add_epi32(To.G, S.G);
    To.B = _mm512_add_epi32(To.B, S.B);
    To.N = _mm512_add_epi32(To.N, S.N);
}

// Eight columns' streams and the state of their current pixel.
struct TWideHalf {
    __m512i State;
    __m512i Centre; // the centre of column i in lanes 2i and 2i + 1, coverage byte 0xFF
    __m512i Span;   // 2 g in every 16-bit word of column i
    __m512i Offset; // the start of column i's window from Base, in lanes 2i and 2i + 1
    const int* Base;
    __mmask16 Lanes;
    __m512i RedBlue, GreenCount;
    TWideSums Sums;
};

VISTREL_TARGET_AVX512 VISTREL_INLINE void DrawAndAccept(const TWideConstants& K, TWideHalf& H)
{
    H.State = _mm512_add_epi64(H.State, K.Increment);
    __m512i z = _mm512_mullo_epi64(_mm512_xor_si512(H.State, _mm512_srli_epi64(H.State, 30)), K.Mix1);
    z = _mm512_mullo_epi64(_mm512_xor_si512(z, _mm512_srli_epi64(z, 27)), K.Mix2);
    z = _mm512_xor_si512(z, _mm512_srli_epi64(z, 31));
    // Each 16-bit quarter scaled to the span; the high pair (column, row) is the first candidate and
    // lands in the odd lane, the low pair the second in the even lane.
    const __m512i d = _mm512_mulhi_epu16(z, H.Span);
    const __m512i at = _mm512_add_epi32(_mm512_madd_epi16(d, K.RowColumn), H.Offset);
    const __m512i p = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), H.Lanes, at, H.Base, 4);
    AcceptLanes(K, H.Centre, p, H.Lanes, H.RedBlue, H.GreenCount);
}

// The narrow sums of a half folded into its columns: lanes 2i and 2i + 1 added, eight columns.
VISTREL_TARGET_AVX512 VISTREL_INLINE __m256i FoldPairs(__m512i V)
{
    return _mm512_cvtepi64_epi32(_mm512_add_epi64(V, _mm512_srli_epi64(V, 32)));
}

// Both halves' columns side by side.
VISTREL_TARGET_AVX512 VISTREL_INLINE __m512i JoinHalves(__m512i Low, __m512i High)
{
    return _mm512_inserti64x4(_mm512_castsi256_si512(FoldPairs(Low)), FoldPairs(High), 1);
}

VISTREL_TARGET_AVX512 VISTREL_INLINE void FoldNarrow(TWideHalf& H)
{
    AddSums(H.Sums, Unpack(H.RedBlue, H.GreenCount));
    H.RedBlue = _mm512_setzero_si512();
    H.GreenCount = _mm512_setzero_si512();
}

// The draws of a pixel, folded before the narrow sums could overflow. Local copies keep the halves
// in registers through the loop.
VISTREL_TARGET_AVX512 VISTREL_INLINE void SampleOneHalf(const TWideConstants& K, TWideHalf& Half,
                                                        int32_t Draws)
{
    TWideHalf h = Half;
    for (int32_t left = Draws; left > 0;) {
        const int32_t draws = std::min(left, NarrowFoldDraws);
        left -= draws;
        for (int32_t k = 0; k < draws; ++k)
            DrawAndAccept(K, h);
        FoldNarrow(h);
    }
    Half = h;
}

VISTREL_TARGET_AVX512 VISTREL_INLINE void SampleBothHalves(const TWideConstants& K, TWideHalf& Low,
                                                           TWideHalf& High, int32_t Draws)
{
    TWideHalf a = Low, b = High;
    for (int32_t left = Draws; left > 0;) {
        const int32_t draws = std::min(left, NarrowFoldDraws);
        left -= draws;
        for (int32_t k = 0; k < draws; ++k) {
            DrawAndAccept(K, a);
            DrawAndAccept(K, b);
        }
        FoldNarrow(a);
        FoldNarrow(b);
    }
    Low = a;
    High = b;
}

// Round(Sum / N) with halves to even, exactly, for 0 <= Sum < 2^24 and N >= 1.
VISTREL_TARGET_AVX512 VISTREL_INLINE __m512i RoundDivLanes(__m512i Sum, __m512i N, __m512 Inverse)
{
    const __m512i one = _mm512_set1_epi32(1);
    __m512i q = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(Sum), Inverse));
    __m512i rest = _mm512_sub_epi32(Sum, _mm512_mullo_epi32(q, N));
    const __mmask16 under = _mm512_cmplt_epi32_mask(rest, _mm512_setzero_si512());
    q = _mm512_mask_sub_epi32(q, under, q, one);
    rest = _mm512_mask_add_epi32(rest, under, rest, N);
    const __mmask16 over = _mm512_cmpge_epi32_mask(rest, N);
    q = _mm512_mask_add_epi32(q, over, q, one);
    rest = _mm512_mask_sub_epi32(rest, over, rest, N);
    const __m512i twice = _mm512_add_epi32(rest, rest);
    const __mmask16 up = _mm512_cmpgt_epi32_mask(twice, N) |
                         (_mm512_cmpeq_epi32_mask(twice, N) & _mm512_test_epi32_mask(q, one));
    return _mm512_mask_add_epi32(q, up, q, one);
}

struct TWideTile {
    const TSelectiveInput& In;
    const TPacked32& Packed;
    TKIVLayer& Target;
    int32_t X0;
    int32_t Columns; // 1 .. 16 (8 in 256-bit registers)
};

// Every position of the windows of radius G of the columns in Lanes (all inside the packed area).
VISTREL_TARGET_AVX512 VISTREL_INLINE void WholeWindows(const TWideConstants& K, const TWideTile& T, int32_t Y,
                                                       int32_t G, __m512i Centre, __mmask16 Lanes,
                                                       TWideSums& Sums)
{
    __m512i redBlue = _mm512_setzero_si512(), greenCount = _mm512_setzero_si512();
    // A whole tile's windows lie inside the packed area for every lane, so plain loads may read them;
    // a part-filled tile's must not reach past its last column.
    const __mmask16 readable = __mmask16((1u << T.Columns) - 1);
    for (int32_t dy = -G; dy <= G; ++dy) {
        const uint32_t* row = T.Packed.At(T.X0 - G, Y + dy);
        if (T.Columns == WideColumns) {
            for (int32_t dx = 0; dx <= 2 * G; ++dx)
                AcceptLanes(K, Centre, _mm512_loadu_si512(row + dx), Lanes, redBlue, greenCount);
        } else {
            for (int32_t dx = 0; dx <= 2 * G; ++dx)
                AcceptLanes(K, Centre, _mm512_maskz_loadu_epi32(readable, row + dx), Lanes, redBlue,
                            greenCount);
        }
    }
    AddSums(Sums, Unpack(redBlue, greenCount));
}

VISTREL_TARGET_AVX512 VISTREL_INLINE void SetUpHalf(const TWideConstants& K, const TWideTile& T, TWideHalf& H,
                                                    int32_t Half, int32_t Y, __m512i Centre, __m512i G,
                                                    __mmask16 Sampled)
{
    const int32_t r = T.In.Radius;
    const __m512i pick = _mm512_add_epi32(K.PairOf, _mm512_set1_epi32(8 * Half));
    const __m512i g = _mm512_permutexvar_epi32(pick, G);
    const __m512i twice = _mm512_slli_epi32(g, 1);
    H.Centre = _mm512_permutexvar_epi32(pick, Centre);
    H.Span = _mm512_or_si512(twice, _mm512_slli_epi32(twice, 16));
    // From the window of radius r at the half's first column to column i's own window of radius g.
    H.Offset = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(_mm512_set1_epi32(r), g),
                                                   _mm512_set1_epi32(int32_t(T.Packed.Stride) + 1)),
                                K.PairOf);
    H.Base = reinterpret_cast<const int*>(T.Packed.At(T.X0 + 8 * Half - r, Y - r));
    H.Lanes = _mm512_movepi32_mask(_mm512_permutexvar_epi32(pick, _mm512_movm_epi32(Sampled)));
    H.RedBlue = _mm512_setzero_si512();
    H.GreenCount = _mm512_setzero_si512();
    H.Sums = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
}

// Sixteen columns (fewer at a band's end) from X0, top to bottom.
VISTREL_TARGET_AVX512 void BlurWideTile(const TWideTile& T, uint64_t Seed)
{
    const TSelectiveInput& In = T.In;
    const TRect& rect = In.Rect;
    const TRect& a = T.Packed.Area;
    const int32_t r = In.Radius, n = T.Columns;
    const TWideConstants K = WideConstants(In.Threshold, T.Packed.Stride);
    const __mmask16 columns = __mmask16((1u << n) - 1);
    const __m512i zero = _mm512_setzero_si512();

    alignas(64) uint64_t states[WideColumns] = {};
    for (int32_t i = 0; i < n; ++i)
        states[i] = TColumnRandom(Seed, T.X0 + i - rect.Left).State();
    TWideHalf halves[2];
    halves[0].State = _mm512_load_si512(states);
    halves[1].State = _mm512_load_si512(states + 8);

    // The window radius of each column as cut by the rectangle's sides.
    const __m512i x = _mm512_add_epi32(_mm512_set1_epi32(T.X0), K.Lanes);
    const __mmask16 cutLeft =
        _mm512_cmplt_epi32_mask(_mm512_sub_epi32(x, _mm512_set1_epi32(r)), _mm512_set1_epi32(rect.Left));
    const __mmask16 cutRight = ~cutLeft & _mm512_cmpgt_epi32_mask(_mm512_add_epi32(x, _mm512_set1_epi32(r)),
                                                                  _mm512_set1_epi32(rect.Right - 1));
    __m512i gx = _mm512_mask_sub_epi32(_mm512_set1_epi32(r), cutLeft, x, _mm512_set1_epi32(rect.Left));
    gx = _mm512_mask_sub_epi32(gx, cutRight, _mm512_set1_epi32(rect.Right - 1), x);
    // Every window of the tile lies within r of its columns.
    const bool columnsInside = T.Packed.Pixels && T.X0 - r >= a.Left && T.X0 + n - 1 + r < a.Right;

    for (int32_t y = rect.Top; y < rect.Bottom; ++y) {
        Byte* red = T.Target.FRed->RowAt(y, T.X0);
        Byte* green = T.Target.FGreen->RowAt(y, T.X0);
        Byte* blue = T.Target.FBlue->RowAt(y, T.X0);
        if (!columnsInside || y - r < a.Top || y + r >= a.Bottom) {
            // Near the planes' edges: one column at a time, with checked reads where a window leaves them.
            _mm512_store_si512(states, halves[0].State);
            _mm512_store_si512(states + 8, halves[1].State);
            for (int32_t i = 0; i < n; ++i) {
                TColumnRandom rng(0, 0);
                rng.SetState(states[i]);
                const uint64_t out = BlurPixel(In, T.Packed, T.X0 + i, y, rng);
                states[i] = rng.State();
                red[i] = Byte(out & FieldMask);
                green[i] = Byte(out >> FieldBits & FieldMask);
                blue[i] = Byte(out >> (2 * FieldBits) & FieldMask);
            }
            halves[0].State = _mm512_load_si512(states);
            halves[1].State = _mm512_load_si512(states + 8);
            continue;
        }
        PrefetchAhead(T.Packed, T.X0 - r, T.X0 + n + r, y + r + PrefetchRows);
        const __m512i source = _mm512_maskz_loadu_epi32(columns, T.Packed.At(T.X0, y));
        const __m512i centre = _mm512_or_si512(source, _mm512_set1_epi32(int32_t(0xFF000000)));
        const __mmask16 covered =
            _mm512_mask_test_epi32_mask(columns, source, _mm512_set1_epi32(int32_t(0xFF000000)));
        // The cut by the top or bottom side, tested with the column's own radius.
        const __mmask16 cutTop =
            _mm512_cmplt_epi32_mask(_mm512_sub_epi32(_mm512_set1_epi32(y), gx), _mm512_set1_epi32(rect.Top));
        const __mmask16 cutBottom =
            ~cutTop & _mm512_cmpgt_epi32_mask(_mm512_add_epi32(_mm512_set1_epi32(y), gx),
                                              _mm512_set1_epi32(rect.Bottom - 1));
        __m512i g = _mm512_mask_mov_epi32(gx, cutTop, _mm512_set1_epi32(y - rect.Top));
        g = _mm512_mask_mov_epi32(g, cutBottom, _mm512_set1_epi32(rect.Bottom - 1 - y));
        const __mmask16 sampled = covered & _mm512_cmpge_epi32_mask(g, _mm512_set1_epi32(5));
        __mmask16 whole = covered & ~sampled;

        TWideSums sums{zero, zero, zero, zero};
        if (sampled) {
            const bool both = (sampled & 0xFF) && (sampled >> 8);
            const int32_t first = (sampled & 0xFF) ? 0 : 1;
            const __m512i before0 = halves[0].State, before1 = halves[1].State;
            for (int32_t h = 0; h < 2; ++h)
                SetUpHalf(K, T, halves[h], h, y, centre, g, sampled);
            if (both)
                SampleBothHalves(K, halves[0], halves[1], 2 * r);
            else
                SampleOneHalf(K, halves[first], 2 * r);
            // Columns that did not sample keep their streams where they were.
            halves[0].State = _mm512_mask_blend_epi64(__mmask8(sampled), before0, halves[0].State);
            halves[1].State = _mm512_mask_blend_epi64(__mmask8(sampled >> 8), before1, halves[1].State);
            sums = {JoinHalves(halves[0].Sums.R, halves[1].Sums.R),
                    JoinHalves(halves[0].Sums.G, halves[1].Sums.G),
                    JoinHalves(halves[0].Sums.B, halves[1].Sums.B),
                    JoinHalves(halves[0].Sums.N, halves[1].Sums.N)};
        }
        // Whole windows, one radius at a time (near the rectangle's sides the columns' radii differ).
        while (whole) {
            const int32_t gi = _mm512_mask_reduce_max_epi32(whole, g);
            const __mmask16 same = whole & _mm512_cmpeq_epi32_mask(g, _mm512_set1_epi32(gi));
            WholeWindows(K, T, y, gi, centre, same, sums);
            whole &= ~same;
        }
        const __mmask16 blurred = covered & _mm512_cmpgt_epi32_mask(sums.N, zero);
        const __m512i count = _mm512_max_epi32(sums.N, _mm512_set1_epi32(1));
        const __m512 inverse = _mm512_div_ps(_mm512_set1_ps(1.0f), _mm512_cvtepi32_ps(count));
        const __m512i lowByte = _mm512_set1_epi32(0xFF);
        const __m512i r8 = _mm512_mask_mov_epi32(_mm512_and_si512(source, lowByte), blurred,
                                                 RoundDivLanes(sums.R, count, inverse));
        const __m512i g8 = _mm512_mask_mov_epi32(_mm512_and_si512(_mm512_srli_epi32(source, 8), lowByte),
                                                 blurred, RoundDivLanes(sums.G, count, inverse));
        const __m512i b8 = _mm512_mask_mov_epi32(_mm512_and_si512(_mm512_srli_epi32(source, 16), lowByte),
                                                 blurred, RoundDivLanes(sums.B, count, inverse));
        _mm_mask_storeu_epi8(red, columns, _mm512_cvtepi32_epi8(r8));
        _mm_mask_storeu_epi8(green, columns, _mm512_cvtepi32_epi8(g8));
        _mm_mask_storeu_epi8(blue, columns, _mm512_cvtepi32_epi8(b8));
    }
}

// ---- The same eight columns at a time in 256-bit registers ------------------------------------------
//
// For processors without the 512-bit instructions: lane masks are vectors, the 64-bit products of the
// streams are put together from 32-bit ones, and two vectors of four streams feed one gather each.

constexpr int32_t NarrowColumns = 8;

struct TNarrowConstants {
    __m256i Increment, Mix1, Mix1High, Mix2, Mix2High;
    __m256i Threshold, RedBlue, GreenCount, RowColumn, Low16, One;
};

VISTREL_TARGET_AVX2 VISTREL_INLINE TNarrowConstants NarrowConstants(int32_t Threshold, int64_t Stride)
{
    const int32_t t = Threshold;
    return {_mm256_set1_epi64x(int64_t(TColumnRandom::Increment)),
            _mm256_set1_epi64x(int64_t(TColumnRandom::Mix1)),
            _mm256_set1_epi64x(int64_t(TColumnRandom::Mix1 >> 32)),
            _mm256_set1_epi64x(int64_t(TColumnRandom::Mix2)),
            _mm256_set1_epi64x(int64_t(TColumnRandom::Mix2 >> 32)),
            _mm256_set1_epi32(t | t << 8 | t << 16),
            _mm256_set1_epi32(0x00FF00FF),
            _mm256_setr_epi8(1, -128, 3, -128, 5, -128, 7, -128, 9, -128, 11, -128, 13, -128, 15, -128, 1,
                             -128, 3, -128, 5, -128, 7, -128, 9, -128, 11, -128, 13, -128, 15, -128),
            _mm256_set1_epi32(1 << 16 | int32_t(Stride)),
            _mm256_set1_epi32(0xFFFF),
            _mm256_set1_epi32(1)};
}

// A times the constant (Low, High) modulo 2^64, from three 32-bit products.
VISTREL_TARGET_AVX2 VISTREL_INLINE __m256i Times64(__m256i A, __m256i Low, __m256i High)
{
    const __m256i cross =
        _mm256_add_epi32(_mm256_mul_epu32(_mm256_srli_epi64(A, 32), Low), _mm256_mul_epu32(A, High));
    return _mm256_add_epi64(_mm256_mul_epu32(A, Low), _mm256_slli_epi64(cross, 32));
}

VISTREL_TARGET_AVX2 VISTREL_INLINE void AcceptLanes8(const TNarrowConstants& K, __m256i Centre, __m256i P,
                                                     __m256i Lanes, __m256i& RedBlue, __m256i& GreenCount)
{
    const __m256i diff = _mm256_or_si256(_mm256_subs_epu8(P, Centre), _mm256_subs_epu8(Centre, P));
    const __m256i over = _mm256_subs_epu8(diff, K.Threshold);
    const __m256i accept = _mm256_and_si256(_mm256_cmpeq_epi32(over, _mm256_setzero_si256()), Lanes);
    RedBlue = _mm256_add_epi32(RedBlue, _mm256_and_si256(_mm256_and_si256(P, K.RedBlue), accept));
    GreenCount = _mm256_add_epi32(GreenCount, _mm256_and_si256(_mm256_shuffle_epi8(P, K.GreenCount), accept));
}

struct TNarrowSums {
    __m256i R, G, B, N;
};

VISTREL_TARGET_AVX2 VISTREL_INLINE void AddNarrow(const TNarrowConstants& K, TNarrowSums& To, __m256i RedBlue,
                                                  __m256i GreenCount)
{
    const __m256i count255 = _mm256_srli_epi32(GreenCount, 16);
    const __m256i n = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(count255, _mm256_srli_epi32(count255, 8)), K.One), 8);
    To.R = _mm256_add_epi32(To.R, _mm256_and_si256(RedBlue, K.Low16));
    To.G = _mm256_add_epi32(To.G, _mm256_and_si256(GreenCount, K.Low16));
    To.B = _mm256_add_epi32(To.B, _mm256_srli_epi32(RedBlue, 16));
    To.N = _mm256_add_epi32(To.N, n);
}

struct TNarrowHalf {
    __m256i State, Centre, Span, Offset, Lanes;
    const int* Base;
    __m256i RedBlue, GreenCount;
    TNarrowSums Sums;
};

VISTREL_TARGET_AVX2 VISTREL_INLINE void DrawAndAccept8(const TNarrowConstants& K, TNarrowHalf& H)
{
    H.State = _mm256_add_epi64(H.State, K.Increment);
    __m256i z = Times64(_mm256_xor_si256(H.State, _mm256_srli_epi64(H.State, 30)), K.Mix1, K.Mix1High);
    z = Times64(_mm256_xor_si256(z, _mm256_srli_epi64(z, 27)), K.Mix2, K.Mix2High);
    z = _mm256_xor_si256(z, _mm256_srli_epi64(z, 31));
    const __m256i d = _mm256_mulhi_epu16(z, H.Span);
    const __m256i at = _mm256_add_epi32(_mm256_madd_epi16(d, K.RowColumn), H.Offset);
    const __m256i p = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), H.Base, at, H.Lanes, 4);
    AcceptLanes8(K, H.Centre, p, H.Lanes, H.RedBlue, H.GreenCount);
}

VISTREL_TARGET_AVX2 VISTREL_INLINE void SampleNarrowHalves(const TNarrowConstants& K, TNarrowHalf& Low,
                                                           TNarrowHalf& High, int32_t Draws)
{
    TNarrowHalf a = Low, b = High;
    for (int32_t left = Draws; left > 0;) {
        const int32_t draws = std::min(left, NarrowFoldDraws);
        left -= draws;
        for (int32_t k = 0; k < draws; ++k) {
            DrawAndAccept8(K, a);
            DrawAndAccept8(K, b);
        }
        AddNarrow(K, a.Sums, a.RedBlue, a.GreenCount);
        AddNarrow(K, b.Sums, b.RedBlue, b.GreenCount);
        a.RedBlue = a.GreenCount = b.RedBlue = b.GreenCount = _mm256_setzero_si256();
    }
    Low = a;
    High = b;
}

// Lanes 2i and 2i + 1 of both halves added: the eight columns in order.
VISTREL_TARGET_AVX2 VISTREL_INLINE __m256i JoinNarrow(__m256i Low, __m256i High)
{
    const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i low = _mm256_permutevar8x32_epi32(_mm256_add_epi64(Low, _mm256_srli_epi64(Low, 32)), pick);
    const __m256i high =
        _mm256_permutevar8x32_epi32(_mm256_add_epi64(High, _mm256_srli_epi64(High, 32)), pick);
    return _mm256_permute2x128_si256(low, high, 0x20);
}

VISTREL_TARGET_AVX2 VISTREL_INLINE __m256i RoundDivLanes8(__m256i Sum, __m256i N, __m256 Inverse, __m256i One)
{
    __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(Sum), Inverse));
    __m256i rest = _mm256_sub_epi32(Sum, _mm256_mullo_epi32(q, N));
    const __m256i under = _mm256_cmpgt_epi32(_mm256_setzero_si256(), rest);
    q = _mm256_add_epi32(q, under);
    rest = _mm256_add_epi32(rest, _mm256_and_si256(under, N));
    const __m256i over = _mm256_cmpgt_epi32(rest, _mm256_sub_epi32(N, One));
    q = _mm256_sub_epi32(q, over);
    rest = _mm256_sub_epi32(rest, _mm256_and_si256(over, N));
    const __m256i twice = _mm256_add_epi32(rest, rest);
    const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(q, One), One);
    const __m256i up =
        _mm256_or_si256(_mm256_cmpgt_epi32(twice, N), _mm256_and_si256(_mm256_cmpeq_epi32(twice, N), odd));
    return _mm256_sub_epi32(q, up);
}

// Up to eight columns from X0, top to bottom; the same steps as BlurWideTile.
VISTREL_TARGET_AVX2 void BlurNarrowTile(const TWideTile& T, uint64_t Seed)
{
    const TSelectiveInput& In = T.In;
    const TRect& rect = In.Rect;
    const TRect& a = T.Packed.Area;
    const int32_t r = In.Radius, n = T.Columns;
    const TNarrowConstants K = NarrowConstants(In.Threshold, T.Packed.Stride);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i columns = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes);
    const __m256i top = _mm256_set1_epi32(int32_t(0xFF000000));

    alignas(32) uint64_t states[NarrowColumns] = {};
    for (int32_t i = 0; i < n; ++i)
        states[i] = TColumnRandom(Seed, T.X0 + i - rect.Left).State();
    TNarrowHalf halves[2];
    halves[0].State = _mm256_load_si256(reinterpret_cast<const __m256i*>(states));
    halves[1].State = _mm256_load_si256(reinterpret_cast<const __m256i*>(states + 4));

    const __m256i x = _mm256_add_epi32(_mm256_set1_epi32(T.X0), lanes);
    const __m256i rv = _mm256_set1_epi32(r);
    const __m256i cutLeft = _mm256_cmpgt_epi32(_mm256_set1_epi32(rect.Left), _mm256_sub_epi32(x, rv));
    const __m256i cutRight = _mm256_andnot_si256(
        cutLeft, _mm256_cmpgt_epi32(_mm256_add_epi32(x, rv), _mm256_set1_epi32(rect.Right - 1)));
    __m256i gx = _mm256_blendv_epi8(rv, _mm256_sub_epi32(x, _mm256_set1_epi32(rect.Left)), cutLeft);
    gx = _mm256_blendv_epi8(gx, _mm256_sub_epi32(_mm256_set1_epi32(rect.Right - 1), x), cutRight);
    const bool columnsInside = T.Packed.Pixels && T.X0 - r >= a.Left && T.X0 + n - 1 + r < a.Right;
    const __m256i pairOf = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);

    for (int32_t y = rect.Top; y < rect.Bottom; ++y) {
        Byte* red = T.Target.FRed->RowAt(y, T.X0);
        Byte* green = T.Target.FGreen->RowAt(y, T.X0);
        Byte* blue = T.Target.FBlue->RowAt(y, T.X0);
        if (!columnsInside || y - r < a.Top || y + r >= a.Bottom) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(states), halves[0].State);
            _mm256_store_si256(reinterpret_cast<__m256i*>(states + 4), halves[1].State);
            for (int32_t i = 0; i < n; ++i) {
                TColumnRandom rng(0, 0);
                rng.SetState(states[i]);
                const uint64_t out = BlurPixel(In, T.Packed, T.X0 + i, y, rng);
                states[i] = rng.State();
                red[i] = Byte(out & FieldMask);
                green[i] = Byte(out >> FieldBits & FieldMask);
                blue[i] = Byte(out >> (2 * FieldBits) & FieldMask);
            }
            halves[0].State = _mm256_load_si256(reinterpret_cast<const __m256i*>(states));
            halves[1].State = _mm256_load_si256(reinterpret_cast<const __m256i*>(states + 4));
            continue;
        }
        PrefetchAhead(T.Packed, T.X0 - r, T.X0 + n + r, y + r + PrefetchRows);
        const int* centreRow = reinterpret_cast<const int*>(T.Packed.At(T.X0, y));
        const __m256i source = n == NarrowColumns
                                   ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centreRow))
                                   : _mm256_maskload_epi32(centreRow, columns);
        const __m256i centre = _mm256_or_si256(source, top);
        const __m256i covered =
            _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_and_si256(source, top), zero), columns);
        const __m256i yv = _mm256_set1_epi32(y);
        const __m256i cutTop = _mm256_cmpgt_epi32(_mm256_set1_epi32(rect.Top), _mm256_sub_epi32(yv, gx));
        const __m256i cutBottom = _mm256_andnot_si256(
            cutTop, _mm256_cmpgt_epi32(_mm256_add_epi32(yv, gx), _mm256_set1_epi32(rect.Bottom - 1)));
        __m256i g = _mm256_blendv_epi8(gx, _mm256_set1_epi32(y - rect.Top), cutTop);
        g = _mm256_blendv_epi8(g, _mm256_set1_epi32(rect.Bottom - 1 - y), cutBottom);
        const __m256i sampled = _mm256_and_si256(covered, _mm256_cmpgt_epi32(g, _mm256_set1_epi32(4)));
        const __m256i whole = _mm256_andnot_si256(sampled, covered);

        TNarrowSums sums{zero, zero, zero, zero};
        if (!_mm256_testz_si256(sampled, sampled)) {
            const __m256i before0 = halves[0].State, before1 = halves[1].State;
            for (int32_t h = 0; h < 2; ++h) {
                TNarrowHalf& H = halves[h];
                const __m256i pick = _mm256_add_epi32(pairOf, _mm256_set1_epi32(4 * h));
                const __m256i gp = _mm256_permutevar8x32_epi32(g, pick);
                const __m256i twice = _mm256_slli_epi32(gp, 1);
                H.Centre = _mm256_permutevar8x32_epi32(centre, pick);
                H.Span = _mm256_or_si256(twice, _mm256_slli_epi32(twice, 16));
                H.Offset =
                    _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(rv, gp),
                                                        _mm256_set1_epi32(int32_t(T.Packed.Stride) + 1)),
                                     pairOf);
                H.Base = reinterpret_cast<const int*>(T.Packed.At(T.X0 + 4 * h - r, y - r));
                H.Lanes = _mm256_permutevar8x32_epi32(sampled, pick);
                H.RedBlue = H.GreenCount = zero;
                H.Sums = {zero, zero, zero, zero};
            }
            SampleNarrowHalves(K, halves[0], halves[1], 2 * r);
            // Columns that did not sample keep their streams where they were.
            halves[0].State = _mm256_blendv_epi8(before0, halves[0].State,
                                                 _mm256_cvtepi32_epi64(_mm256_castsi256_si128(sampled)));
            halves[1].State = _mm256_blendv_epi8(before1, halves[1].State,
                                                 _mm256_cvtepi32_epi64(_mm256_extracti128_si256(sampled, 1)));
            sums = {JoinNarrow(halves[0].Sums.R, halves[1].Sums.R),
                    JoinNarrow(halves[0].Sums.G, halves[1].Sums.G),
                    JoinNarrow(halves[0].Sums.B, halves[1].Sums.B),
                    JoinNarrow(halves[0].Sums.N, halves[1].Sums.N)};
        }
        for (int32_t gi = 0; gi <= 4 && !_mm256_testz_si256(whole, whole); ++gi) {
            const __m256i same = _mm256_and_si256(whole, _mm256_cmpeq_epi32(g, _mm256_set1_epi32(gi)));
            if (_mm256_testz_si256(same, same))
                continue;
            __m256i redBlue = zero, greenCount = zero;
            for (int32_t dy = -gi; dy <= gi; ++dy) {
                const int* row = reinterpret_cast<const int*>(T.Packed.At(T.X0 - gi, y + dy));
                for (int32_t dx = 0; dx <= 2 * gi; ++dx) {
                    const __m256i p = n == NarrowColumns
                                          ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + dx))
                                          : _mm256_maskload_epi32(row + dx, columns);
                    AcceptLanes8(K, centre, p, same, redBlue, greenCount);
                }
            }
            AddNarrow(K, sums, redBlue, greenCount);
        }
        const __m256i blurred = _mm256_and_si256(covered, _mm256_cmpgt_epi32(sums.N, zero));
        const __m256i count = _mm256_max_epi32(sums.N, K.One);
        const __m256 inverse = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_cvtepi32_ps(count));
        const __m256i lowByte = _mm256_set1_epi32(0xFF);
        alignas(32) int32_t out[3][NarrowColumns];
        const __m256i means[3] = {RoundDivLanes8(sums.R, count, inverse, K.One),
                                  RoundDivLanes8(sums.G, count, inverse, K.One),
                                  RoundDivLanes8(sums.B, count, inverse, K.One)};
        for (int32_t c = 0; c < 3; ++c) {
            const __m256i own = _mm256_and_si256(_mm256_srli_epi32(source, 8 * c), lowByte);
            _mm256_store_si256(reinterpret_cast<__m256i*>(out[c]),
                               _mm256_blendv_epi8(own, means[c], blurred));
        }
        for (int32_t i = 0; i < n; ++i) {
            red[i] = Byte(out[0][i]);
            green[i] = Byte(out[1][i]);
            blue[i] = Byte(out[2][i]);
        }
    }
}

#pragma GCC diagnostic pop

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
    const TSelectiveInput in{TPlaneView(*src.FRed),
                             TPlaneView(*src.FGreen),
                             TPlaneView(*src.FBlue),
                             coverage ? std::optional<TPlaneView>(TPlaneView(*coverage)) : std::nullopt,
                             Radius,
                             Threshold,
                             Rect};
    const uint64_t seed = DrawCallSeed();
    const TRect area = PackedArea(in, safe);
    const int64_t stride = PackedStride(area);
    // The wide path writes its rows straight into the planes, so it needs them to hold the rectangle.
    const auto holds = [&](const TChannel& Plane) { return IntersectRect(Plane.Bounds(), Rect) == Rect; };
    const TVectorLevel level = VectorLevel();
    const bool vectors = level >= TVectorLevel::Avx2 && holds(*FRed) && holds(*FGreen) && holds(*FBlue) &&
                         Radius <= LargestWideRadius && stride <= LargestWideStride;
    const auto run = [&](const auto& Blur) {
        for (int32_t band = Rect.Left; band < Rect.Right; band += BandColumns) {
            const int32_t bandEnd = std::min(Rect.Right, band + BandColumns);
            ParallelRows(band, bandEnd,
                         [&](int32_t First, int32_t Last) { Blur(band, bandEnd, First, Last); });
            for (int32_t x = band; x < bandEnd; ++x)
                ProgressStep();
        }
    };
    if (vectors) {
        const TPacked32 packed = PackSource<uint32_t>(in, area, stride);
        const bool widest = level >= TVectorLevel::Avx512;
        const int32_t group = widest ? WideColumns : NarrowColumns;
        // Chunks start on whole groups of columns counted from the band's start.
        run([&](int32_t Band, int32_t BandEnd, int32_t First, int32_t Last) {
            const auto groupStart = [&](int32_t X) { return Band + (X - Band + group - 1) / group * group; };
            for (int32_t x0 = groupStart(First), x1 = std::min(groupStart(Last), BandEnd); x0 < x1;
                 x0 += group) {
                const TWideTile tile{in, packed, *this, x0, std::min(group, x1 - x0)};
                if (widest)
                    BlurWideTile(tile, seed);
                else
                    BlurNarrowTile(tile, seed);
            }
        });
    } else {
        const TPacked64 packed = PackSource<uint64_t>(in, area, area.Width());
        run([&](int32_t, int32_t, int32_t First, int32_t Last) {
            for (int32_t x0 = First; x0 < Last; x0 += TileColumns)
                CallBuiltForLevel<&BlurTile<uint64_t>>(in, packed, *this, seed, x0,
                                                       std::min(Last, x0 + TileColumns));
        });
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
