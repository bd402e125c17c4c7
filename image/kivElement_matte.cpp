// Extraction matting: alpha from a trimap by nearest zone colours, the hair rim blended toward a new
// background, the magic wand and the colour-range selection, all sharing one hue-reliability weight.
#include "image/HsvInline.h"
#include "image/Parallel.h"
#include "image/PlaneKernelSupport.h"
#include "image/SelectionPaint.h"
#include "image/VectorDispatch.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace
{

// How much a reference colour's hue can be trusted: greys and darks have an unstable hue.
double HueReliability(double S, double V)
{
    if (S <= 0.2)
        return V <= 0.33 ? 5 * S * 3 * V : 5 * S;
    return V <= 0.33 ? 3 * V : 1;
}

// The quarter and half ramps from a difference D and a tolerance T to 0..1.
double QuarterRamp(double D, double T)
{
    if (D > T)
        return 1;
    if (D <= T / 4)
        return 0;
    return (D - T / 4) / (T - T / 4);
}
double HalfRamp(double D, double T)
{
    if (D > T)
        return 1;
    if (D <= T / 2)
        return 0;
    return (D - T / 2) / (T / 2);
}

// Distance of two hues in turns around the circle.
double HueDistance(double H1, double H2)
{
    const double d = std::fabs(H1 - H2);
    return std::min(d, 1 - d);
}

// Moves hue From toward To by Share along the shorter arc; a straight blend of the numbers would
// swing a red reference (hues near 0 and near 1) across to cyan.
double BlendHue(double From, double To, double Share)
{
    double d = To - From;
    if (d > 0.5)
        d -= 1;
    else if (d < -0.5)
        d += 1;
    const double h = From + Share * d;
    return h < 0 ? h + 1 : h >= 1 ? h - 1 : h;
}

// Luma in extended precision, as the rounding of its ties expects.
long double Luma(long double R, long double G, long double B)
{
    return 0.299L * R + 0.587L * G + 0.114L * B;
}
int32_t RoundedLuma(Byte R, Byte G, Byte B)
{
    // In thousandths the luma is a whole number; away from a half its rounding is plain, and only a
    // half needs the extended-precision sum, whose tiny error decides the tie.
    const int32_t thousandths = 299 * R + 587 * G + 114 * B;
    if (thousandths % 1000 != 500)
        return (thousandths + 500) / 1000;
    return int32_t(std::nearbyintl(Luma(R, G, B)));
}

int32_t QuarterLuma(int32_t R, int32_t G, int32_t B)
{
    return (R + 2 * G + B) >> 2;
}

struct TRGB {
    int32_t R = 0, G = 0, B = 0;
};

// The layer's three planes with the selection or trimap read in the layer's own frame.
struct TLayerView {
    const Byte* R;
    const Byte* G;
    const Byte* B;
    int32_t Width;
    int32_t Height;

    explicit TLayerView(const TKIVLayer& Layer)
        : R(Layer.FRed->FPixels.Data()), G(Layer.FGreen->FPixels.Data()), B(Layer.FBlue->FPixels.Data()),
          Width(Layer.FRed->FWidth), Height(Layer.FRed->FHeight)
    {
    }
    TRGB At(int32_t X, int32_t Y) const
    {
        const size_t i = size_t(Y) * size_t(Width) + size_t(X);
        return {R[i], G[i], B[i]};
    }
    // The truncating mean of the 8 surrounding pixels more than one pixel inside the plane on every
    // side, else the pixel's own colour (plane coordinates).
    TRGB Surrounding(int32_t X, int32_t Y) const
    {
        if (!(X > 1 && X < Width - 2 && Y > 1 && Y < Height - 2))
            return At(X, Y);
        TRGB sum;
        for (const TPoint& o : NeighborOffsets8) {
            const TRGB c = At(X + o.X, Y + o.Y);
            sum.R += c.R;
            sum.G += c.G;
            sum.B += c.B;
        }
        return {sum.R / 8, sum.G / 8, sum.B / 8};
    }
};

// The store of a first-in first-out ring of plane indices that grows as it needs to: a fill's front
// is a small share of the picture, and a queue sized for the whole picture costs more to clear than
// the fill. The loop that uses it keeps the head, the tail and the mask in variables of its own.
class TIndexRing
{
  public:
    uint32_t* Items() { return FItems.data(); }
    size_t Mask() const { return FItems.size() - 1; }
    // Doubles the ring holding the items [Head, Tail); they move to [0, Tail - Head).
    __attribute__((noinline)) void Grow(size_t Head, size_t Tail)
    {
        std::vector<uint32_t> items(FItems.size() * 2);
        for (size_t i = Head; i < Tail; ++i)
            items[i - Head] = FItems[i & Mask()];
        FItems.swap(items);
    }

  private:
    std::vector<uint32_t> FItems = std::vector<uint32_t>(4096);
};

// One row of the wand's judged colours (see ToleranceFill) for selection row Coverage, whose pixel x
// lies over the layer's (x + DX, LY). Each word is written once: the columns near the layer's sides
// with their own colour, the others with the mean of their ring in a loop without branches that the
// compiler widens.
void JudgedColourRow(const TLayerView& View, const Byte* Coverage, uint32_t* Keys, int32_t Width, int32_t DX,
                     int32_t LY, uint32_t Blocked)
{
    if (LY < 0 || LY >= View.Height) {
        std::fill_n(Keys, Width, Blocked);
        return;
    }
    const size_t w = size_t(View.Width);
    const size_t row = size_t(LY) * w;
    // Selection columns whose layer column lies more than one pixel inside on both sides, in a row
    // more than one pixel inside, take the mean of their ring.
    const bool inside = LY > 1 && LY < View.Height - 2;
    const int32_t first = inside ? std::clamp(2 - DX, 0, Width) : Width,
                  last = inside ? std::clamp(View.Width - 2 - DX, first, Width) : Width;
    const auto own = [&](int32_t From, int32_t To) {
        for (int32_t x = From; x < To; ++x) {
            const int32_t lx = x + DX;
            if (lx < 0 || lx >= View.Width) {
                Keys[x] = Blocked;
                continue;
            }
            const size_t i = row + size_t(lx);
            Keys[x] = uint32_t(View.R[i]) | uint32_t(View.G[i]) << 8 | uint32_t(View.B[i]) << 16 |
                      (Coverage[x] != 0 ? Blocked : 0);
        }
    };
    own(0, first);
    if (first < last) {
        const auto at = [&](const Byte* Plane, ptrdiff_t Rows) {
            return Plane + row + Rows * ptrdiff_t(w) + DX;
        };
        const Byte *r0 = at(View.R, -1), *r1 = at(View.R, 0), *r2 = at(View.R, 1);
        const Byte *g0 = at(View.G, -1), *g1 = at(View.G, 0), *g2 = at(View.G, 1);
        const Byte *b0 = at(View.B, -1), *b1 = at(View.B, 0), *b2 = at(View.B, 1);
        for (int32_t x = first; x < last; ++x) {
            const uint32_t r = uint32_t(r0[x - 1] + r0[x] + r0[x + 1] + r1[x - 1] + r1[x + 1] + r2[x - 1] +
                                        r2[x] + r2[x + 1]) >>
                               3;
            const uint32_t g = uint32_t(g0[x - 1] + g0[x] + g0[x + 1] + g1[x - 1] + g1[x + 1] + g2[x - 1] +
                                        g2[x] + g2[x + 1]) >>
                               3;
            const uint32_t b = uint32_t(b0[x - 1] + b0[x] + b0[x + 1] + b1[x - 1] + b1[x + 1] + b2[x - 1] +
                                        b2[x] + b2[x + 1]) >>
                               3;
            Keys[x] = (r | g << 8 | b << 16) | (Coverage[x] != 0 ? Blocked : 0);
        }
    }
    own(std::max(first, last), Width);
}

// The wand's words of a selection plane, framed by one word of Blocked on every side so that the
// growth needs no bounds tests: Row(Y) is the plane's row Y, and the words at -1 and Width, and the
// rows -1 and Height, are the frame.
struct TKeyPlane {
    TKeyPlane(int32_t W, int32_t H, uint32_t Blocked)
        : Width(W), Height(H), Stride(size_t(W) + 2), Store(TArray2D<uint32_t>::Uninitialised(W + 2, H + 2)),
          Origin(Store.Data() + Stride + 1)
    {
        std::fill_n(Store.Row(0), Stride, Blocked);
        std::fill_n(Store.Row(H + 1), Stride, Blocked);
    }
    uint32_t* Row(int32_t Y) const { return Origin + ptrdiff_t(Y) * ptrdiff_t(Stride); }
    const int32_t Width, Height;
    const size_t Stride;
    TArray2D<uint32_t> Store;
    uint32_t* const Origin;
};

// The box of the pixels with Taken in rows [First, Last) of Keys, (width, height, 0, 0) without any.
// Write, when given, also sets coverage 255 (and the mask bit) at those pixels.
TRect TakenBox(const TKeyPlane& Keys, int32_t First, int32_t Last, uint32_t Taken, TKIVSelect* Write)
{
    const int32_t w = Keys.Width;
    TRect box{w, Keys.Height, 0, 0};
    std::mutex merge;
    ParallelRows(First, Last, [&](int32_t Top, int32_t Bottom) {
        TRect part{w, Keys.Height, 0, 0};
        for (int32_t y = Top; y < Bottom; ++y) {
            const uint32_t* k = Keys.Row(y);
            int32_t left = 0, right = w - 1;
            while (left < w && (k[left] & Taken) == 0)
                ++left;
            if (left == w)
                continue;
            while ((k[right] & Taken) == 0)
                --right;
            if (Write) {
                Byte* c = Write->FCoverage->Row(y);
                for (int32_t x = left; x <= right; ++x)
                    c[x] = (k[x] & Taken) != 0 ? Byte(255) : c[x];
                if (Write->FHasMask) {
                    bool* mask = Write->FMask.Row(y);
                    for (int32_t x = left; x <= right; ++x)
                        mask[x] = mask[x] || (k[x] & Taken) != 0;
                }
            }
            part = {std::min(part.Left, left), std::min(part.Top, y), std::max(part.Right, right + 1),
                    std::max(part.Bottom, y + 1)};
        }
        const std::lock_guard<std::mutex> hold(merge);
        box = {std::min(box.Left, part.Left), std::min(box.Top, part.Top), std::max(box.Right, part.Right),
               std::max(box.Bottom, part.Bottom)};
    });
    return box;
}

// The majority vote over a fill's outline, which also writes the fill: a pixel is set when at least
// half of its 3 x 3 window (clipped to the plane) is set, set meaning selected before the fill (the
// mask, or nonzero coverage, when the selection has no mask) or taken by it (Taken in Keys). A pixel
// the fill took is set or cleared by its verdict, an unset one that wins the vote is set (coverage
// 255, and the mask); pixels that were set before the fill are never touched. Every verdict reads the
// states before the vote and is kept in a plane of bytes until all are known, so the rows split over
// threads.
void VoteOnFill(const TKeyPlane& Keys, TKIVSelect& Selection, const TRect& Votes, uint32_t Taken)
{
    const int32_t w = Keys.Width, h = Keys.Height;
    TChannel& coverage = *Selection.FCoverage;
    const bool hasMask = Selection.FHasMask;
    // Whether a pixel of row V was set before the vote, over columns [U0, U1].
    const auto setRow = [&](int32_t V, int32_t U0, int32_t U1, uint8_t* Out) {
        const uint32_t* const k = Keys.Row(V);
        if (hasMask) {
            const bool* const mask = Selection.FMask.Row(V);
            for (int32_t u = U0; u <= U1; ++u)
                Out[u] = uint8_t(mask[u] | ((k[u] & Taken) != 0));
        } else {
            const Byte* const c = coverage.Row(V);
            for (int32_t u = U0; u <= U1; ++u)
                Out[u] = uint8_t((c[u] != 0) | ((k[u] & Taken) != 0));
        }
    };
    TArray2D<uint8_t> verdicts = TArray2D<uint8_t>::Uninitialised(Votes.Width(), Votes.Height());
    ParallelRows(Votes.Top, Votes.Bottom, [&](int32_t First, int32_t Last) {
        // The set pixels of the rows above, at and below the voting row, one column either side of
        // Votes, each row worked out once.
        const size_t span = size_t(Votes.Width() + 2);
        std::vector<uint8_t> window(3 * span);
        const int32_t u0 = std::max(Votes.Left - 1, 0), u1 = std::min(Votes.Right, w - 1);
        const auto windowRow = [&](int32_t V) {
            return window.data() + size_t(V % 3) * span + 1 - Votes.Left;
        };
        std::vector<int32_t> columnSets(span);
        int32_t* const sets = columnSets.data() + 1 - Votes.Left;
        for (int32_t v = std::max(First - 1, 0); v < std::min(First + 1, h); ++v)
            setRow(v, u0, u1, windowRow(v));
        for (int32_t y = First; y < Last; ++y) {
            const int32_t v0 = std::max(y - 1, 0), v1 = std::min(y + 1, h - 1);
            if (v1 > y)
                setRow(v1, u0, u1, windowRow(v1));
            const uint8_t* const r0 = windowRow(v0);
            const uint8_t* const r1 = windowRow(y);
            const uint8_t* const r2 = windowRow(v1);
            if (v0 < y && y < v1) {
                for (int32_t u = u0; u <= u1; ++u)
                    sets[u] = int32_t(r0[u]) + int32_t(r1[u]) + int32_t(r2[u]);
            } else {
                // The first or last row of the plane: its window holds two rows, or one.
                for (int32_t u = u0; u <= u1; ++u)
                    sets[u] = v0 == v1 ? int32_t(r1[u]) : int32_t(r1[u]) + int32_t(v0 < y ? r0[u] : r2[u]);
            }
            const int32_t rows = v1 - v0 + 1;
            uint8_t* const keep = verdicts.Row(y - Votes.Top) - Votes.Left;
            // Windows clipped at the plane's sides count fewer pixels.
            const auto vote = [&](int32_t X) {
                const int32_t a = std::max(X - 1, 0), b = std::min(X + 1, w - 1);
                int32_t set = 0;
                for (int32_t u = a; u <= b; ++u)
                    set += sets[u];
                keep[X] = 2 * set >= rows * (b - a + 1) ? 1 : 0;
            };
            const int32_t inFirst = std::max(Votes.Left, 1),
                          inLast = std::max(std::min(Votes.Right, w - 1), inFirst);
            for (int32_t x = Votes.Left; x < inFirst; ++x)
                vote(x);
            const int32_t half = 3 * rows;
            for (int32_t x = inFirst; x < inLast; ++x)
                keep[x] = 2 * (sets[x - 1] + sets[x] + sets[x + 1]) >= half ? 1 : 0;
            for (int32_t x = inLast; x < Votes.Right; ++x)
                vote(x);
        }
    });
    ParallelRows(Votes.Top, Votes.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const uint32_t* const k = Keys.Row(y);
            const uint8_t* const keep = verdicts.Row(y - Votes.Top) - Votes.Left;
            Byte* const c = coverage.Row(y);
            if (hasMask) {
                bool* const mask = Selection.FMask.Row(y);
                for (int32_t x = Votes.Left; x < Votes.Right; ++x) {
                    const bool taken = (k[x] & Taken) != 0, set = keep[x] != 0;
                    // A taken pixel follows its verdict; an unset one that wins becomes set.
                    const bool change = taken || (set && !mask[x]);
                    c[x] = change ? (set ? Byte(255) : Byte(0)) : c[x];
                    mask[x] = change ? set : mask[x];
                }
            } else {
                for (int32_t x = Votes.Left; x < Votes.Right; ++x) {
                    const bool taken = (k[x] & Taken) != 0, set = keep[x] != 0;
                    const bool change = taken || (set && c[x] == 0);
                    c[x] = change ? (set ? Byte(255) : Byte(0)) : c[x];
                }
            }
        }
    });
}

// The wand's judgement of one colour against its running reference, which drifts toward every colour
// judged, taken or not. Each colour's hue, saturation, quarter luma and whether it stays within the
// channel cap of the seed are remembered in a small table, since a fill meets the same few colours
// again and again; the verdict is worked out without branches, so that the growth runs on while the
// reference's chain of updates, the one thing each judgement must wait for, is computed.
// Luma and saturation travel as one pair, and the two hue distances (reference to colour, seed to
// reference) as another: lane by lane these are the scalar rule's own operations, in SSE2, which
// every x86-64 processor has, so every vector level runs this same code.
class TWandJudge
{
  public:
    // The running reference: hue, and the quarter luma and saturation as a pair. The growth keeps it
    // in a variable of its own loop, so that its chain of updates stays in registers.
    struct TReference {
        double H;
        __m128d QS;
    };

    TWandJudge(TRGB Seed, double H0, double S0, double Q0, double TH, double TS, double TV, int32_t Cap)
        : FSeed(Seed), FCap(Cap), FH0(H0), FQS0(_mm_set_pd(S0, Q0)), FNearQS(_mm_set_pd(TS, TV)),
          FSteadyQS(_mm_set_pd(2 * TS, 2 * TV)), FHueLimits(_mm_set_pd(2 * TH, TH)), FCache(CacheSize)
    {
    }
    TReference Start() const { return {FH0, FQS0}; }

    // Key: the colour packed as R | G << 8 | B << 16.
    bool Takes(uint32_t Key, TReference& Reference)
    {
        TEntry& e = FCache[(Key * 2654435761u) >> (32 - CacheBits)];
        if (e.Key != Key) [[unlikely]]
            Refill(e, Key);
        const double hr = Reference.H;
        const __m128d qs = Reference.QS;
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
        const __m128d nearQS = _mm_and_pd(_mm_sub_pd(qs, e.QS), magnitude);
        const __m128d steadyQS = _mm_and_pd(_mm_sub_pd(FQS0, qs), magnitude);
        // HueDistance(reference, colour) and HueDistance(seed, reference).
        const __m128d turns = _mm_and_pd(_mm_sub_pd(_mm_set_pd(FH0, hr), _mm_set_pd(hr, e.H)), magnitude);
        const __m128d hue = _mm_min_pd(_mm_sub_pd(_mm_set1_pd(1), turns), turns);
        const __m128d within =
            _mm_and_pd(_mm_and_pd(_mm_cmplt_pd(nearQS, FNearQS), _mm_cmplt_pd(steadyQS, FSteadyQS)),
                       _mm_cmplt_pd(hue, FHueLimits));
        Reference.H = BlendHue(hr, e.H, 0.1);
        Reference.QS = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(0.1), e.QS), _mm_mul_pd(_mm_set1_pd(0.9), qs));
        return (_mm_movemask_pd(within) == 3) & e.WithinCap;
    }

  private:
    static constexpr int CacheBits = 12;
    static constexpr size_t CacheSize = size_t(1) << CacheBits;
    struct TEntry {
        __m128d QS = _mm_setzero_pd(); // quarter luma, saturation
        double H = 0;
        uint32_t Key = ~0u;
        bool WithinCap = false;
    };
    // Inline, with no call: a call anywhere in the growth's loop would keep the reference in memory,
    // and every judgement would wait for it to be stored and loaded again.
    [[gnu::always_inline]] void Refill(TEntry& E, uint32_t Key) const
    {
        const int32_t R = int32_t(Key & 255), G = int32_t(Key >> 8 & 255), B = int32_t(Key >> 16 & 255);
        double hc, sc, vc;
        RGBToHSVInline(R, G, B, hc, sc, vc);
        const bool withinCap =
            std::max({std::abs(R - FSeed.R), std::abs(G - FSeed.G), std::abs(B - FSeed.B)}) < FCap;
        E = {_mm_set_pd(sc, QuarterLuma(R, G, B) / 255.0), hc / 360, Key, withinCap};
    }
    const TRGB FSeed;
    const int32_t FCap;
    const double FH0;
    const __m128d FQS0, FNearQS, FSteadyQS, FHueLimits;
    std::vector<TEntry> FCache;
};

// A code plane of the layer's size read from Trimap in image coordinates (0 where it has none).
TPixelArray CodesInLayerFrame(const TKIVLayer& Layer, const TKIVSelect& Trimap)
{
    const TChannel& coverage = *Trimap.FCoverage;
    TPixelArray codes(Layer.FWidth, Layer.FHeight);
    const TRect overlap = IntersectRect(coverage.Bounds(), Layer.Bounds());
    for (int32_t y = overlap.Top; y < overlap.Bottom; ++y)
        std::copy_n(coverage.RowAt(y, overlap.Left), overlap.Width(),
                    codes.Row(y - Layer.FTop) + (overlap.Left - Layer.FLeft));
    return codes;
}

// ---- Matting -------------------------------------------------------------------------------------

struct TZoneSample {
    int32_t Position; // Y in a column list, X in a row list
    Byte R, G, B;
    double H, S, V; // hue in turns
};
using TSampleLists = std::vector<std::vector<TZoneSample>>;

// The rows of the pixels passing Test in each column, top to bottom, found by one pass over the rows:
// walks that must go column by column then touch only these pixels, not every row of every column.
class TColumnRows
{
  public:
    template <class TTest>
    TColumnRows(const TPixelArray& Codes, TTest Test) : FStart(size_t(Codes.Width()) + 1)
    {
        const int32_t w = Codes.Width(), h = Codes.Height();
        std::vector<int32_t> count(size_t(w), 0);
        for (int32_t y = 0; y < h; ++y) {
            const Byte* code = Codes.Row(y);
            for (int32_t x = 0; x < w; ++x)
                count[size_t(x)] += Test(code[x]) ? 1 : 0;
        }
        for (int32_t x = 0; x < w; ++x)
            FStart[size_t(x) + 1] = FStart[size_t(x)] + size_t(count[size_t(x)]);
        FRows.resize(FStart[size_t(w)]);
        std::vector<size_t> next(FStart.begin(), FStart.end() - 1);
        for (int32_t y = 0; y < h; ++y) {
            const Byte* code = Codes.Row(y);
            for (int32_t x = 0; x < w; ++x)
                if (Test(code[x]))
                    FRows[next[size_t(x)]++] = y;
        }
    }
    const int32_t* begin(int32_t X) const { return FRows.data() + FStart[size_t(X)]; }
    const int32_t* end(int32_t X) const { return FRows.data() + FStart[size_t(X) + 1]; }

  private:
    std::vector<size_t> FStart;
    std::vector<int32_t> FRows;
};

class TMatting
{
  public:
    TMatting(const TLayerView& View, const TPixelArray& Codes) : FView(View), FCodes(Codes) {}

    // One sample of the zone of code Zone next to band pixel (X, Y); false when no neighbour is in it.
    bool Sample(int32_t X, int32_t Y, TTrimapCode Zone, TZoneSample& Out, int32_t Position) const
    {
        const int32_t w = FView.Width, h = FView.Height;
        int32_t nx = -1, ny = -1;
        for (const TPoint& o : NeighborOffsets8) {
            const int32_t x = std::clamp(X + o.X, 0, w - 1), y = std::clamp(Y + o.Y, 0, h - 1);
            if (FCodes(x, y) == Zone) {
                nx = x;
                ny = y;
                break;
            }
        }
        if (nx < 0)
            return false;
        TRGB sum = FView.At(nx, ny);
        int32_t count = 1;
        for (int32_t k = 0; k < 10; ++k) {
            const int32_t x = std::clamp(nx + Round((Random() - 0.5) * 8), 0, w - 1);
            const int32_t y = std::clamp(ny + Round((Random() - 0.5) * 8), 0, h - 1);
            if (FCodes(x, y) != Zone)
                continue;
            const TRGB c = FView.At(x, y);
            sum.R += c.R;
            sum.G += c.G;
            sum.B += c.B;
            ++count;
        }
        Out.Position = Position;
        Out.R = Byte(Round(double(sum.R) / count));
        Out.G = Byte(Round(double(sum.G) / count));
        Out.B = Byte(Round(double(sum.B) / count));
        RGBBytesToHSV(Out.R, Out.G, Out.B, Out.H, Out.S, Out.V);
        Out.H /= 360;
        return true;
    }

    void SampleBands()
    {
        const int32_t w = FView.Width, h = FView.Height;
        FColumnOut.assign(size_t(w), {});
        FColumnIn.assign(size_t(w), {});
        FRowOut.assign(size_t(h), {});
        FRowIn.assign(size_t(h), {});
        TZoneSample s;
        const TColumnRows bands(FCodes, IsBand);
        for (int32_t x = 0; x < w; ++x) {
            for (const int32_t* y = bands.begin(x); y != bands.end(x); ++y) {
                if (Sample(x, *y, TrimapOutside, s, *y))
                    FColumnOut[size_t(x)].push_back(s);
                if (Sample(x, *y, TrimapInside, s, *y))
                    FColumnIn[size_t(x)].push_back(s);
            }
            ProgressStep();
        }
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x)
                if (IsBand(FCodes(x, y))) {
                    if (Sample(x, y, TrimapOutside, s, x))
                        FRowOut[size_t(y)].push_back(s);
                    if (Sample(x, y, TrimapInside, s, x))
                        FRowIn[size_t(y)].push_back(s);
                }
            ProgressStep();
        }
        FDefaultOut = MeanSample(FColumnOut);
        // Which contrast rule applies before any inside sample is near: the mean inside colour.
        FLastIn = MeanSample(FColumnIn);
    }

    Byte Alpha(int32_t X, int32_t Y, Byte Code, int32_t EdgeFuzziness, int32_t HairFuzziness)
    {
        if (Code == TrimapOutside)
            return 0;
        if (Code == TrimapInside || Code == TrimapOutline)
            return 255;
        const double fz = Code == TrimapEdgeBand ? EdgeFuzziness : HairFuzziness;
        const TZoneSample* out = Nearest(FColumnOut, FRowOut, X, Y);
        const TZoneSample& O = out ? *out : FDefaultOut;
        if (const TZoneSample* in = Nearest(FColumnIn, FRowIn, X, Y))
            FLastIn = *in;

        const double w = HueReliability(O.S, O.V);
        const double tH = fz * 0.4 / ((w + 0.05) * 100);
        const double tS = fz * 0.7 / 100;
        const double tL = (0.2 * w + 0.5) * fz / 100;
        const double tC = fz * 0.6 / 100;

        const TRGB P = FView.At(X, Y);
        double hP, sP, vP;
        RGBBytesToHSV(Byte(P.R), Byte(P.G), Byte(P.B), hP, sP, vP);
        hP /= 360;
        const int32_t lP = RoundedLuma(Byte(P.R), Byte(P.G), Byte(P.B));
        const int32_t lO = RoundedLuma(O.R, O.G, O.B);

        const int32_t a1 =
            Round(255 * std::max({HalfRamp(std::fabs(O.S - sP), tS), QuarterRamp(HueDistance(O.H, hP), tH),
                                  QuarterRamp(std::abs(lO - lP) / 255.0, tL)}));
        const int32_t a2 = Round(255 * std::max({QuarterRamp(std::abs(O.R - P.R) / 255.0, tC),
                                                 QuarterRamp(std::abs(O.G - P.G) / 255.0, tC),
                                                 QuarterRamp(std::abs(O.B - P.B) / 255.0, tC)}));
        int32_t a = Round(0.8 * a1 + 0.2 * a2);

        const TRGB S = Sharpened(X, Y);
        const int32_t lS = RoundedLuma(Byte(S.R), Byte(S.G), Byte(S.B));
        const int32_t lI = RoundedLuma(FLastIn.R, FLastIn.G, FLastIn.B);
        if (lI < lO) {
            if (lP < lS && a < 255)
                a = (ClampByte(a + 3 * lP - 3 * lS) * a) >> 8;
        } else if (lS < lP && a < 255) {
            a = (ClampByte(a + 3 * lS - 3 * lP) * a) >> 8;
        }
        if (SkinProbability(O.R, O.G, O.B) < 0.5) {
            const double p = SkinProbability(Byte(P.R), Byte(P.G), Byte(P.B));
            a = Round(255 - (1 - 0.75 * p) * (255 - a));
        }
        return Byte(ClampByte(a));
    }

  private:
    static bool IsBand(Byte Code) { return Code != TrimapOutside && Code != TrimapInside; }

    static TZoneSample MeanSample(const TSampleLists& Lists)
    {
        int64_t r = 0, g = 0, b = 0, n = 0;
        for (const auto& list : Lists)
            for (const TZoneSample& s : list) {
                r += s.R;
                g += s.G;
                b += s.B;
                ++n;
            }
        TZoneSample mean{};
        if (n > 0) {
            mean.R = Byte(Round(double(r) / double(n)));
            mean.G = Byte(Round(double(g) / double(n)));
            mean.B = Byte(Round(double(b) / double(n)));
        }
        RGBBytesToHSV(mean.R, mean.G, mean.B, mean.H, mean.S, mean.V);
        mean.H /= 360;
        return mean;
    }

    // The entry nearest Position in a list sorted by position; the earlier one of two equally near.
    static const TZoneSample* NearestInList(const std::vector<TZoneSample>& List, int32_t Position,
                                            int32_t& Distance)
    {
        Distance = std::numeric_limits<int32_t>::max();
        if (List.empty())
            return nullptr;
        const auto after = std::lower_bound(List.begin(), List.end(), Position,
                                            [](const TZoneSample& S, int32_t P) { return S.Position < P; });
        const TZoneSample* best = nullptr;
        if (after != List.begin()) {
            best = &*(after - 1);
            Distance = Position - best->Position;
        }
        if (after != List.end() && after->Position - Position < Distance) {
            best = &*after;
            Distance = after->Position - Position;
        }
        return best;
    }

    // The column's nearest entry, replaced by the row's only when that is strictly nearer.
    static const TZoneSample* Nearest(const TSampleLists& Columns, const TSampleLists& Rows, int32_t X,
                                      int32_t Y)
    {
        int32_t dColumn, dRow;
        const TZoneSample* fromColumn = NearestInList(Columns[size_t(X)], Y, dColumn);
        const TZoneSample* fromRow = NearestInList(Rows[size_t(Y)], X, dRow);
        return fromRow && dRow < dColumn ? fromRow : fromColumn;
    }

    // 9 P minus the 8 neighbours per channel; neighbours off the plane read 0.
    TRGB Sharpened(int32_t X, int32_t Y) const
    {
        const TRGB p = FView.At(X, Y);
        TRGB s{9 * p.R, 9 * p.G, 9 * p.B};
        for (const TPoint& o : NeighborOffsets8) {
            const int32_t x = X + o.X, y = Y + o.Y;
            if (x < 0 || y < 0 || x >= FView.Width || y >= FView.Height)
                continue;
            const TRGB c = FView.At(x, y);
            s.R -= c.R;
            s.G -= c.G;
            s.B -= c.B;
        }
        return {ClampByte(s.R), ClampByte(s.G), ClampByte(s.B)};
    }

    const TLayerView& FView;
    const TPixelArray& FCodes;
    TSampleLists FColumnOut, FColumnIn, FRowOut, FRowIn;
    TZoneSample FDefaultOut{};
    TZoneSample FLastIn{};
};

// ---- Edge blending -------------------------------------------------------------------------------

// Which pixels of the disks around hair-band pixels have an alpha of 192 or less, answered per row of
// the disk from counts of soft pixels along the rows: a row's stretch holds one when its count grows
// across it. Only the rows within reach of the hair band are counted.
class TSoftAlphaReach
{
  public:
    TSoftAlphaReach(const TChannel& Alpha, int32_t D, int32_t FirstRow, int32_t LastRow)
        : FW(Alpha.FWidth), FH(Alpha.FHeight), FD(D), FTop(std::max(FirstRow - D, 0)),
          FBottom(std::min(LastRow + D, FH - 1)), FHalf(size_t(D) + 1),
          FCounts(size_t(std::max(FBottom - FTop + 1, 0)) * (size_t(FW) + 1))
    {
        for (int32_t dy = 0; dy <= D; ++dy)
            FHalf[size_t(dy)] = int32_t(std::sqrt(double(D) * D - double(dy) * dy));
        ParallelRows(FTop, FBottom + 1, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                const Byte* a = Alpha.Row(y);
                uint32_t* c = Counts(y);
                c[0] = 0;
                for (int32_t x = 0; x < FW; ++x)
                    c[x + 1] = c[x] + (a[x] <= 192);
            }
        });
    }
    // Whether the disk of radius D around (X, Y), inside the plane, holds a soft pixel; Y must lie in
    // the rows given.
    bool Sees(int32_t X, int32_t Y) const
    {
        for (int32_t y = std::max(Y - FD, 0); y <= std::min(Y + FD, FH - 1); ++y) {
            const int32_t half = FHalf[size_t(std::abs(y - Y))];
            const uint32_t* c = Counts(y);
            if (c[std::min(X + half, FW - 1) + 1] != c[std::max(X - half, 0)])
                return true;
        }
        return false;
    }

  private:
    uint32_t* Counts(int32_t Y) { return FCounts.data() + size_t(Y - FTop) * (size_t(FW) + 1); }
    const uint32_t* Counts(int32_t Y) const { return FCounts.data() + size_t(Y - FTop) * (size_t(FW) + 1); }
    const int32_t FW, FH, FD, FTop, FBottom;
    std::vector<int32_t> FHalf;
    std::vector<uint32_t> FCounts;
};

} // namespace

void TKIVLayer::MatteFromTrimap(const TKIVSelect& Trimap, int32_t EdgeFuzziness, int32_t HairFuzziness)
{
    if (!FHasAlpha || !FAlpha || FWidth <= 0 || FHeight <= 0)
        return;
    const TLayerView view(*this);
    const TPixelArray codes = CodesInLayerFrame(*this, Trimap);
    TMatting matting(view, codes);
    matting.SampleBands();
    TChannel& alpha = *FAlpha;
    // The zones are hard and their pixels leave the matting's state alone, so they are written row by
    // row; the band pixels follow column by column, the order the carried inside sample depends on.
    const auto matted = [](Byte Code) {
        return Code != TrimapOutside && Code != TrimapInside && Code != TrimapOutline;
    };
    ParallelRows(0, FHeight, [&](int32_t First, int32_t Last) {
        // A local bound: the byte stores could alias anything else, and the loop would not widen.
        const int32_t w = FWidth;
        for (int32_t y = First; y < Last; ++y) {
            const Byte* code = codes.Row(y);
            Byte* out = alpha.Row(y);
            for (int32_t x = 0; x < w; ++x)
                out[x] = code[x] == TrimapOutside ? 0 : 255;
        }
    });
    const TColumnRows bands(codes, matted);
    for (int32_t x = 0; x < FWidth; ++x) {
        for (const int32_t* y = bands.begin(x); y != bands.end(x); ++y)
            alpha.Row(*y)[x] = matting.Alpha(x, *y, codes(x, *y), EdgeFuzziness, HairFuzziness);
        ProgressStep();
    }
}

void TKIVLayer::BlendEdgeToBackground(const TKIVLayer& Background, const TKIVLayer& Source,
                                      const TKIVSelect& Trimap, double Radius, bool MatchLuma)
{
    if (!FHasAlpha || !FAlpha || FWidth <= 0 || FHeight <= 0)
        return;
    const TPixelArray codes = CodesInLayerFrame(*this, Trimap);
    const int32_t d = Trunc(std::clamp(Radius * 0.5 + 0.5, 0.0, 1e4));
    const TChannel& alpha = *FAlpha;

    // The rim: hair-band pixels that are soft themselves or see a soft pixel within the disk. The
    // plane has no mask, so the feather keeps these values instead of rebuilding them from one.
    TKIVSelect rim = TKIVSelect::CreateWithOrigin(FWidth, FHeight, FLeft, FTop, false);
    int32_t hairTop = FHeight, hairBottom = -1;
    for (int32_t y = 0; y < FHeight; ++y)
        if (std::memchr(codes.Row(y), TrimapHairBand, size_t(FWidth))) {
            hairTop = std::min(hairTop, y);
            hairBottom = y;
        }
    const TSoftAlphaReach soft(alpha, d, hairTop, hairBottom);
    // Each row's pixels are judged on their own and the colour sums are whole numbers, so the rows
    // split over threads.
    int64_t sumR = 0, sumG = 0, sumB = 0, solid = 0;
    std::mutex merge;
    ParallelRows(hairTop, hairBottom + 1, [&](int32_t First, int32_t Last) {
        int64_t r = 0, g = 0, b = 0, n = 0;
        for (int32_t y = First; y < Last; ++y) {
            const Byte* code = codes.Row(y);
            const Byte *pr = FRed->Row(y), *pg = FGreen->Row(y), *pb = FBlue->Row(y), *a = alpha.Row(y);
            Byte* out = rim.FCoverage->Row(y);
            for (int32_t x = 0; x < FWidth; ++x) {
                if (code[x] != TrimapHairBand)
                    continue;
                bool inRim = true;
                if (a[x] > 192) {
                    r += pr[x];
                    g += pg[x];
                    b += pb[x];
                    ++n;
                    inRim = soft.Sees(x, y);
                }
                out[x] = inRim ? 255 : 0;
            }
        }
        const std::lock_guard<std::mutex> hold(merge);
        sumR += r;
        sumG += g;
        sumB += b;
        solid += n;
    });
    KernelSupport::ProgressSteps(FWidth);
    TRGB hair;
    double lH = 0;
    if (solid > 0) {
        hair = {Round(double(sumR) / double(solid)), Round(double(sumG) / double(solid)),
                Round(double(sumB) / double(solid))};
        lH = double(Luma(hair.R, hair.G, hair.B));
    }
    rim.FActive = true;
    rim.Feather(Radius);

    // Each pixel reads the other layers and writes only itself.
    ParallelRows(0, FHeight, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const Byte* f = rim.FCoverage->Row(y);
            for (int32_t x = 0; x < FWidth; ++x) {
                if (f[x] == 0 || codes(x, y) == TrimapOutside)
                    continue;
                const int32_t ix = x + FLeft, iy = y + FTop;
                const Byte bR = Background.FRed->GetPixel(ix, iy), bG = Background.FGreen->GetPixel(ix, iy),
                           bB = Background.FBlue->GetPixel(ix, iy);
                const TColor m = Source.GetColorAt(ix, iy, 1);
                const int32_t mR = GetRValue(m), mG = GetGValue(m), mB = GetBValue(m);
                Byte& pR = FRed->Row(y)[x];
                Byte& pG = FGreen->Row(y)[x];
                Byte& pB = FBlue->Row(y)[x];
                const double lSelf = double(Luma(pR, pG, pB));
                const double lB = double(Luma(bR, bG, bB));
                double t = lSelf;
                if (MatchLuma) {
                    const double k = lSelf <= lB ? std::min(255.0, 2 * lB - lSelf) : lB;
                    t = lSelf * k / 255;
                    if (t < lH)
                        t = lH;
                    else if (t > lB)
                        t = lB;
                }
                const double v = std::max({QuarterRamp(std::abs(mR - hair.R) / 255.0, 0.2),
                                           QuarterRamp(std::abs(mG - hair.G) / 255.0, 0.2),
                                           QuarterRamp(std::abs(mB - hair.B) / 255.0, 0.2)});
                const int32_t mix = ClampByte(Round(f[x] * (v / 3 + 0.5)));
                Byte nR = Byte(((256 - mix) * mR + mix * bR) >> 8);
                Byte nG = Byte(((256 - mix) * mG + mix * bG) >> 8);
                Byte nB = Byte(((256 - mix) * mB + mix * bB) >> 8);
                SetLumaKeepChroma(nR, nG, nB, (f[x] * t + (256 - f[x]) * lSelf) / 256);
                pR = nR;
                pG = nG;
                pB = nB;
            }
        }
    });
    ProgressStep();
}

void TKIVLayer::ToleranceFill(int32_t X, int32_t Y, int32_t Tolerance, TRect* Filled)
{
    if (Filled)
        *Filled = TRect();
    if (!FSelection || FWidth <= 0 || FHeight <= 0)
        return;
    TKIVSelect& sel = *FSelection;
    TChannel& coverage = *sel.FCoverage;
    const TLayerView view(*this);

    // The seed keeps its 7 x 7 block inside the layer where the layer is large enough for one.
    const auto clampSeed = [](int32_t V, int32_t Origin, int32_t Size) {
        return Size >= 7 ? std::clamp(V, Origin + 3, Origin + Size - 4)
                         : std::clamp(V, Origin, Origin + Size - 1);
    };
    const int32_t sx = clampSeed(X, FLeft, FWidth), sy = clampSeed(Y, FTop, FHeight);
    TRGB sum;
    int32_t count = 0;
    for (int32_t y = std::max(sy - 3 - FTop, 0); y <= std::min(sy + 3 - FTop, FHeight - 1); ++y)
        for (int32_t x = std::max(sx - 3 - FLeft, 0); x <= std::min(sx + 3 - FLeft, FWidth - 1); ++x) {
            const TRGB c = view.At(x, y);
            sum.R += c.R;
            sum.G += c.G;
            sum.B += c.B;
            ++count;
        }
    const TRGB m{Round(double(sum.R) / count), Round(double(sum.G) / count), Round(double(sum.B) / count)};
    double h0, s0, v0;
    RGBToHSV(m.R, m.G, m.B, h0, s0, v0);
    h0 /= 360;
    const double q0 = QuarterLuma(m.R, m.G, m.B) / 255.0;
    const double w = HueReliability(s0, q0), D = w + 0.05;
    const double tH = Tolerance * 0.3 / (D * 100);
    const double tS = q0 < 0.33 ? Tolerance * 0.4 / (D * 100) : Tolerance * D * 0.4 / 100;
    const double tV = q0 < 0.33 ? Tolerance * (3 * q0 + 0.1) * 0.5 / 100 : Tolerance * 0.55 / 100;
    const int32_t cap = Tolerance + 70;

    if (IntersectRect(coverage.Bounds(), {sx, sy, sx + 1, sy + 1}).IsEmpty() ||
        coverage.GetPixel(sx, sy) != 0)
        return;

    // Per pixel of the selection, the colour the wand judges it by (the truncating mean of its 8
    // surrounding pixels more than one pixel inside the layer, else its own), packed, or Blocked when
    // it cannot be taken (selected already, or off the layer). Reading one word per pixel keeps the
    // fill's front, which crosses thousands of rows at once, inside the cache; judged colours do not
    // depend on the fill, so the rows are worked out side by side.
    constexpr uint32_t Blocked = 1u << 24, Taken = 1u << 25;
    const int32_t cw = coverage.FWidth, ch = coverage.FHeight;
    const int32_t dx = coverage.FLeft - FLeft, dy = coverage.FTop - FTop;
    TKeyPlane keys(cw, ch, Blocked);
    ParallelRows(0, ch, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            uint32_t* row = keys.Row(y);
            row[-1] = row[cw] = Blocked;
            JudgedColourRow(view, coverage.Row(y), row, cw, dx, y + dy, Blocked);
        }
    });

    const int32_t seedX = sx - coverage.FLeft, seedY = sy - coverage.FTop;
    uint32_t* const key = keys.Row(0);
    const ptrdiff_t stride = ptrdiff_t(keys.Stride);
    const ptrdiff_t seed = ptrdiff_t(seedY) * stride + seedX;
    key[seed] |= Blocked | Taken;
    sel.FActive = true;
    // Queued as offsets from the frame's first word, which keeps them positive.
    uint32_t* const frame = keys.Store.Data();
    const ptrdiff_t origin = key - frame;
    TIndexRing ring;
    uint32_t* items = ring.Items();
    size_t mask = ring.Mask(), head = 0, tail = 0;
    items[tail++] = uint32_t(seed + origin);
    // The rows the fill took pixels in; its columns are found when the taken pixels are written.
    ptrdiff_t firstTaken = PTRDIFF_MAX, lastTaken = -1;
    TWandJudge judge(m, h0, s0, q0, tH, tS, tV, cap);
    TWandJudge::TReference reference = judge.Start();
    // The words above and below a point a few places ahead in the queue are fetched early: the front
    // crosses more rows than the cache holds lines.
    constexpr size_t Ahead = 32;
    // The neighbours in the order of NeighborOffsets4: right, up, left, down; most are taken already.
    const ptrdiff_t steps[4] = {1, -stride, -1, stride};
    // The inner loop runs while the ring has room for a point's four neighbours, so that it calls
    // nothing and its values stay in registers; the ring grows between its runs.
    for (;;) {
        while (head != tail && tail - head + 4 <= mask) {
            const ptrdiff_t p = items[head++ & mask];
            const uint32_t* const ahead = frame + items[(head + (Ahead < tail - head ? Ahead : 0)) & mask];
            __builtin_prefetch(ahead - stride, 1);
            __builtin_prefetch(ahead, 1);
            __builtin_prefetch(ahead + stride, 1);
            for (const ptrdiff_t step : steps) {
                const ptrdiff_t n = p + step;
                const uint32_t k = frame[n];
                if ((k & Blocked) != 0)
                    continue;
                if (!judge.Takes(k, reference))
                    continue;
                frame[n] = k | Blocked | Taken;
                items[tail++ & mask] = uint32_t(n);
                firstTaken = std::min(firstTaken, n);
                lastTaken = std::max(lastTaken, n);
            }
        }
        if (head == tail)
            break;
        ring.Grow(head, tail);
        tail -= head;
        head = 0;
        items = ring.Items();
        mask = ring.Mask();
    }

    // The box of the taken pixels besides the seed.
    key[seed] &= ~Taken;
    const int32_t firstRow = int32_t((firstTaken - origin) / stride),
                  lastRow = int32_t((lastTaken - origin) / stride) + 1;
    const TRect box = lastTaken < 0 ? TRect{cw, ch, 0, 0} : TakenBox(keys, firstRow, lastRow, Taken, nullptr);
    key[seed] |= Taken;
    TRect region = UnionRect(box, {seedX, seedY, seedX + 1, seedY + 1});
    if (box.Right - box.Left > 1) {
        // Writes the fill, the seed with it, and smooths its outline: isolated taken pixels go,
        // pinholes between them close. Whatever was selected before the fill keeps its coverage, soft
        // values included; only the pixels this fill took may be undone. Nothing is written before
        // the vote has the memory it needs.
        const TRect votes = IntersectRect(
            {region.Left - 1, region.Top - 1, region.Right + 1, region.Bottom + 1}, {0, 0, cw, ch});
        VoteOnFill(keys, sel, votes, Taken);
        region = votes;
    } else {
        coverage.Row(seedY)[seedX] = 255;
        if (sel.FHasMask)
            sel.FMask(seedX, seedY) = true;
        if (lastTaken >= 0)
            TakenBox(keys, firstRow, lastRow, Taken, &sel);
    }
    if (Filled)
        *Filled = {region.Left + coverage.FLeft, region.Top + coverage.FTop, region.Right + coverage.FLeft,
                   region.Bottom + coverage.FTop};
}

void TKIVLayer::ColorRangeSelect(Byte R, Byte G, Byte B, int32_t Fuzziness)
{
    if (!FSelection)
        return;
    TKIVSelect& sel = *FSelection;
    sel.Clear();
    double hK, sK, vK;
    RGBBytesToHSV(R, G, B, hK, sK, vK);
    hK /= 360;
    const double m = HueReliability(sK, vK) + 0.05;
    const double F = Fuzziness;
    const double tH = F * 0.4 / (m * 100);
    const double tS = vK >= 0.33 ? F * m * 0.5 / 100 : F * 0.5 / (m * 100);
    const double tL = vK >= 0.33 ? F * 0.55 / 100 : F * (3 * vK + 0.1) * 0.5 / 100;
    const int32_t qK = QuarterLuma(R, G, B);

    const TLayerView view(*this);
    TChannel& coverage = *sel.FCoverage;
    const TRect area = IntersectRect(coverage.Bounds(), Bounds());
    ParallelRows(area.Top, area.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const int32_t cy = y - coverage.FTop;
            Byte* out = coverage.Row(cy);
            for (int32_t x = area.Left; x < area.Right; ++x) {
                const TRGB c = view.Surrounding(x - FLeft, y - FTop);
                double hc, sc, vc;
                RGBBytesToHSV(Byte(c.R), Byte(c.G), Byte(c.B), hc, sc, vc);
                const double dL = std::abs(qK - QuarterLuma(c.R, c.G, c.B)) / 255.0;
                const bool in = HueDistance(hK, hc / 360) < tH && dL < tL && std::fabs(sK - sc) < tS;
                const int32_t cx = x - coverage.FLeft;
                if (sel.FHasMask)
                    sel.FMask(cx, cy) = in;
                else
                    out[cx] = in ? 255 : 0;
            }
        }
    });
    sel.MajorityFilter(Round(double(sel.FWidth) * sel.FHeight / 1000000 + 0.5));
    sel.FActive = true;
}
