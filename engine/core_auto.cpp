// The one-click corrections of the current layer: automatic colour (white and black points from
// spread-out candidates), automatic level (per-channel histogram cuts) and automatic balance.
#include "engine/core.h"

#include "image/Parallel.h"
#include "image/VectorDispatch.h"
#include "image/common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

namespace
{

TRect LayerRect(const TKIVLayer& Layer)
{
    return {Layer.FLeft, Layer.FTop, Layer.FLeft + Layer.FWidth, Layer.FTop + Layer.FHeight};
}

// A stretch whose input bounds meet or cross would flatten or invert the channel, and one around a
// single level (bounds two apart) would only move that level to the middle grey; such a channel
// keeps its levels.
TLevelBounds Stretch(int32_t Low, int32_t High, int32_t MinimumSpan = 1)
{
    if (High - Low < MinimumSpan)
        return {};
    return {Byte(std::clamp(Low, 0, 255)), Byte(std::clamp(High, 0, 255)), 0, 255};
}

// The walks of the histogram cuts: from below, the first bin that reaches Floor, or where the bins
// passed add up to Budget; Low is one below it and High one above the walk from the top.
template <class THist> int32_t CutFromBelow(const THist& H, double Floor, double Budget)
{
    int32_t i = 1;
    double acc = 0;
    while (i < 254 && H[size_t(i)] < Floor && acc < Budget) {
        ++i;
        acc += H[size_t(i)];
    }
    return i - 1;
}

template <class THist> int32_t CutFromAbove(const THist& H, double Floor, double Budget)
{
    int32_t i = 254;
    double acc = 0;
    while (i > 1 && H[size_t(i)] < Floor && acc < Budget) {
        --i;
        acc += H[size_t(i)];
    }
    return i + 1;
}

// Round((R + G + B) / 3) never meets a half.
inline int32_t MeanOfThree(int32_t Sum)
{
    return (Sum + 1) / 3;
}

// ---- Automatic colour's candidate lists -------------------------------------------------------

struct TCandidateRules {
    bool White;    // ordered by J descending; else ascending
    int32_t Reach; // proximity radius in copy pixels
};

bool RanksBefore(const TCandidateRules& Rules, double J, double Chroma, const TColorCandidate& E)
{
    if (J == E.J)
        return Chroma < E.Chroma;
    return Rules.White ? J > E.J : J < E.J;
}

bool Near(const TCandidateRules& Rules, int32_t X, int32_t Y, const TColorCandidate& E)
{
    return E.X > 0 && E.Y > 0 && std::abs(X - E.X) < Rules.Reach && std::abs(Y - E.Y) < Rules.Reach;
}

TColorCandidate Blank(bool White)
{
    TColorCandidate blank;
    if (!White) {
        blank.R = blank.G = blank.B = 255;
        blank.J = 255.0;
    }
    return blank;
}

void Offer(TCandidateList& List, const TCandidateRules& Rules, const TColorCandidate& Pixel)
{
    for (int32_t d = 0; d <= 9; ++d) {
        const TColorCandidate& e = List[size_t(d)];
        if (e.R == Pixel.R && e.G == Pixel.G && e.B == Pixel.B)
            return;
        if (RanksBefore(Rules, Pixel.J, Pixel.Chroma, e)) {
            for (int32_t k = d; k <= 9; ++k)
                if (Near(Rules, Pixel.X, Pixel.Y, List[size_t(k)]))
                    InsertCandidateDroppingFirst(List, 9, Blank(Rules.White), k);
            InsertCandidateDroppingLast(List, 9, Pixel, d);
            return;
        }
        if (Near(Rules, Pixel.X, Pixel.Y, e))
            return;
    }
}

struct TPoint3 {
    TPoint Point{};
    std::array<Byte, 3> Colour{};
    double Hue = 60.0;
};

// The least saturated listed candidate, the one nearest blue on a tie, among those that Keep still
// accepts; blank places are not candidates. Without one, Fallback stays.
template <class TKeep> TPoint3 ChoosePoint(TCandidateList& List, const TPoint3& Fallback, const TKeep& Keep)
{
    TPoint3 chosen = Fallback;
    double best = 1.0, bestDistance = 180.0;
    for (TColorCandidate& e : List) {
        if (e.X < 0 || !Keep(e))
            break;
        double h, s, v;
        RGBBytesToHSV(e.R, e.G, e.B, h, s, v);
        e.Hue = h;
        e.Chroma = s;
        double distance = std::abs(240 - h);
        if (distance > 180)
            distance = 360 - distance;
        if (s < best || (s == best && distance < bestDistance)) {
            if (s < best)
                best = s;
            bestDistance = distance;
            chosen = {{2 * e.X, 2 * e.Y}, {e.R, e.G, e.B}, h};
        }
    }
    return chosen;
}

int32_t Chroma(const std::array<Byte, 3>& C)
{
    return std::max({C[0], C[1], C[2]}) - std::min({C[0], C[1], C[2]});
}

double Fade(double C, double Low, double High)
{
    return C < Low ? 1.0 : C < High ? 1 - (C - Low) / (High - Low) : 0.0;
}

void LimitWhite(std::array<Byte, 3>& White)
{
    const double f = Fade(Chroma(White), 30, 40);
    for (Byte& w : White)
        w = Byte(ClampByte(Round(255 - (255 - w) * f)));
}

void LimitBlack(std::array<Byte, 3>& Black, double Hue)
{
    double lo = 16, hi = 32;
    if (Hue > 30 && Hue < 60) {
        lo = 16 - (Hue - 30) * 8 / 30;
        hi = 2 * lo;
    } else if (Hue >= 60 && Hue < 120) {
        lo = 8;
        hi = 16;
    } else if (Hue >= 120 && Hue < 150) {
        lo = (Hue - 120) * 8 / 30 + 8;
        hi = 2 * lo;
    }
    const double f = Fade(Chroma(Black), lo, hi);
    for (Byte& b : Black)
        b = Byte(ClampByte(Round(b * f)));
}

// 100 x the share of the counts of levels First .. Last among those of 1 .. 254; 0 when there are none.
double Share(const std::array<int64_t, 256>& H, int32_t First, int32_t Last)
{
    int64_t all = 0, part = 0;
    for (int32_t l = 1; l <= 254; ++l) {
        all += H[size_t(l)];
        if (l >= First && l <= Last)
            part += H[size_t(l)];
    }
    return all == 0 ? 0.0 : 100.0 * double(part) / double(all);
}

std::string PointLine(const char* Format, const TPoint3& P, const std::array<double, 3>& Shares)
{
    char line[160];
    std::snprintf(line, sizeof line, Format, P.Point.X, P.Point.Y, P.Colour[0], P.Colour[1], P.Colour[2],
                  Shares[0], Shares[1], Shares[2]);
    return line;
}

} // namespace

// ---- Candidate lists ----------------------------------------------------------------------------

void InsertCandidateDroppingLast(TCandidateList& List, int32_t Last, const TColorCandidate& Candidate,
                                 int32_t Index)
{
    if (Index < 0 || Last >= int32_t(List.size()) || Index > Last)
        return;
    for (int32_t i = Last; i > Index; --i)
        List[size_t(i)] = List[size_t(i - 1)];
    List[size_t(Index)] = Candidate;
}

void InsertCandidateDroppingFirst(TCandidateList& List, int32_t Last, const TColorCandidate& Candidate,
                                  int32_t Index)
{
    if (Index < 0 || Last >= int32_t(List.size()) || Index > Last)
        return;
    for (int32_t i = Index; i < Last; ++i)
        List[size_t(i)] = List[size_t(i + 1)];
    List[size_t(Last)] = Candidate;
}

// ---- Automatic level ----------------------------------------------------------------------------

void TMyFilter::AutoLevel()
{
    TKIVLayer& layer = *FCurrent;
    THistogram257 hist[3];
    // The current layer's own counts, whatever its kind (the retouch detail layer included).
    layer.GetHistograms(hist[0], hist[1], hist[2], true);
    int64_t sum = 0;
    for (const THistogram257& h : hist)
        for (size_t i = 1; i <= 254; ++i)
            sum += h[i];
    const double t = Trunc(0.0005 * double(sum) / 3);
    TChannelLevelsParams levels;
    for (size_t c = 0; c < 3; ++c)
        levels.Channels[c] = Stretch(CutFromBelow(hist[c], t, 4 * t), CutFromAbove(hist[c], t, 4 * t), 3);
    layer.ApplyLevelsPerChannel(layer, levels, false);
    MarkRectChanged({0, 0, FWidth, FHeight});
}

// ---- Automatic colour ---------------------------------------------------------------------------

void TMyFilter::AutoColor(bool QuantityClip, bool Limited, double BlackClip, double WhiteClip)
{
    TKIVLayer& layer = *FCurrent;
    if (layer.FWidth <= 0 || layer.FHeight <= 0)
        return;
    const int32_t cw =
        std::max(1, layer.FWidth > layer.FHeight ? 500 : Round(500.0 * layer.FWidth / layer.FHeight));
    const int32_t ch =
        std::max(1, layer.FWidth > layer.FHeight ? Round(500.0 * layer.FHeight / layer.FWidth) : 500);
    TKIVLayer copy(cw, ch);
    copy.ResampleFromRect(layer, LayerRect(layer));
    const int32_t x0 = cw / 10, x1 = 9 * cw / 10, y0 = ch / 10, y1 = 9 * ch / 10;

    std::array<std::array<int64_t, 256>, 3> hist{};
    std::array<int64_t, 256> luminance{};
    int64_t counted = 0;
    for (int32_t y = y0; y < y1; ++y) {
        const Byte* r = copy.FRed->Row(y);
        const Byte* g = copy.FGreen->Row(y);
        const Byte* b = copy.FBlue->Row(y);
        for (int32_t x = x0; x < x1; ++x) {
            ++hist[0][r[x]];
            ++hist[1][g[x]];
            ++hist[2][b[x]];
            const int32_t l = MeanOfThree(r[x] + g[x] + b[x]);
            if (l > 3 && l < 252) {
                ++luminance[size_t(l)];
                ++counted;
            }
        }
    }

    double black, white;
    if (QuantityClip) {
        int32_t lo = -1, hi = -1;
        int64_t acc = 0;
        for (int32_t l = 0; l <= 255; ++l) {
            if (double(acc) > BlackClip * double(counted) / 100 && lo < 0)
                lo = l;
            acc += luminance[size_t(l)];
            if (double(acc) > (100 - WhiteClip) * double(counted) / 100 && hi < 0)
                hi = l;
        }
        black = lo < 0 ? 0 : lo;
        white = hi < 0 ? 255 : hi;
    } else {
        black = 2.55 * BlackClip;
        white = 2.55 * (100 - WhiteClip);
    }

    double darkest = 255.0, brightest = 0.0;
    bool foundDark = false, foundBright = false;
    TPoint3 dark{{0, 0}, {0, 0, 0}, 60.0}, bright{{0, 0}, {255, 255, 255}, 60.0};
    TCandidateList whites, blacks;
    whites.fill(Blank(true));
    blacks.fill(Blank(false));
    const TCandidateRules whiteRules{true, std::min(cw, ch) / 20 + 1}, blackRules{false, whiteRules.Reach};
    for (int32_t x = x0; x < x1; ++x)
        for (int32_t y = y0; y < y1; ++y) {
            const Byte r = copy.FRed->Row(y)[x], g = copy.FGreen->Row(y)[x], b = copy.FBlue->Row(y)[x];
            const double j = (r + g + b) / 3.0;
            if (black < j && j < darkest) {
                darkest = j;
                dark = {{2 * x, 2 * y}, {r, g, b}, 60.0};
                foundDark = true;
            }
            if (brightest < j && j < white) {
                brightest = j;
                bright = {{2 * x, 2 * y}, {r, g, b}, 60.0};
                foundBright = true;
            }
            if (!(black < j && j < white))
                continue;
            TColorCandidate pixel{x, y, r, g, b, 0, double(std::max({r, g, b}) - std::min({r, g, b})), j};
            if (j > whites[9].J)
                Offer(whites, whiteRules, pixel);
            if (j < blacks[9].J)
                Offer(blacks, blackRules, pixel);
        }

    TPoint3 whitePoint =
        ChoosePoint(whites, bright, [&](const TColorCandidate& e) { return e.J >= 0.98 * brightest; });
    TPoint3 blackPoint = ChoosePoint(
        blacks, dark, [&](const TColorCandidate& e) { return 255 - e.J >= 0.98 * (255 - darkest); });
    if (Limited) {
        LimitWhite(whitePoint.Colour);
        LimitBlack(blackPoint.Colour, blackPoint.Hue);
    }

    std::array<double, 3> blackShares, whiteShares;
    for (size_t c = 0; c < 3; ++c) {
        blackShares[c] = Share(hist[c], 1, blackPoint.Colour[c]);
        whiteShares[c] = Share(hist[c], whitePoint.Colour[c], 254);
    }
    LogLine(PointLine("BP@(%d,%d)-(%d,%d,%d)[%f,%f,%f]", blackPoint, blackShares));
    LogLine(PointLine("WP@(%d,%d)-(%d,%d,%d)[%f,%f,%f]", whitePoint, whiteShares));

    // A picture without pixels between the clip levels on both sides (a flat one) has no points to
    // stretch between: a default black or white point would only brighten or darken it.
    if (!foundDark || !foundBright)
        return;
    TChannelLevelsParams levels;
    for (size_t c = 0; c < 3; ++c)
        levels.Channels[c] = Stretch(blackPoint.Colour[c], whitePoint.Colour[c]);
    layer.ApplyLevelsPerChannel(layer, levels, false);
    MarkRectChanged({0, 0, FWidth, FHeight});
}

// ---- Automatic balance --------------------------------------------------------------------------

namespace
{

using TCounts = std::array<int64_t, 256>;

struct TBlockCounts {
    TCounts Combined{};
    TCounts Luminance{};
};

// (GCC 12 warns of the undefined pass-through operand inside its own 512-bit intrinsics.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// Means (sum >> 4) of the 4 x 4 blocks [First, Last) of one block row of a plane, whose four pixel
// rows start at Rows; sixteen blocks at a time, returning the first block left.
VISTREL_TARGET_AVX512 int32_t BlockMeansAvx512(const Byte* const (&Rows)[4], int32_t First, int32_t Last,
                                               int32_t* Out)
{
    const __m512i ones8 = _mm512_set1_epi8(1), ones16 = _mm512_set1_epi16(1);
    int32_t bx = First;
    for (; bx + 16 <= Last; bx += 16) {
        // Pairs of a row as words (at most 510), four rows summed (at most 2040), then pairs of words.
        __m512i pairs = _mm512_setzero_si512();
        for (const Byte* row : Rows)
            pairs = _mm512_add_epi16(pairs, _mm512_maddubs_epi16(_mm512_loadu_si512(row + 4 * bx), ones8));
        _mm512_storeu_si512(Out + bx, _mm512_srli_epi32(_mm512_madd_epi16(pairs, ones16), 4));
    }
    return bx;
}
#pragma GCC diagnostic pop

void BlockMeans(const TChannel& Plane, int32_t BlockRow, int32_t Blocks, int32_t* Out)
{
    const Byte* const rows[4] = {Plane.Row(4 * BlockRow), Plane.Row(4 * BlockRow + 1),
                                 Plane.Row(4 * BlockRow + 2), Plane.Row(4 * BlockRow + 3)};
    int32_t bx = VectorLevel() >= TVectorLevel::Avx512 ? BlockMeansAvx512(rows, 0, Blocks, Out) : 0;
    for (; bx < Blocks; ++bx) {
        int32_t sum = 0;
        for (const Byte* row : rows)
            sum += row[4 * bx] + row[4 * bx + 1] + row[4 * bx + 2] + row[4 * bx + 3];
        Out[bx] = sum >> 4;
    }
}

// Round for the small non-negative values of a weighted mean of bytes: adding 1.5 * 2^52 leaves no
// fraction bits, so the sum rounds halves to even as nearbyint does, without saving the
// floating-point state on every call.
int32_t RoundSmall(double Value)
{
    constexpr double shifter = 6755399441055744.0;
    return int32_t((Value + shifter) - shifter);
}

// Counts of the 4 x 4 block means: every block's three means in Combined, the luminance of the
// central blocks (beyond a fifth of the blocks from every side) in Luminance.
TBlockCounts CountBlocks(const TKIVLayer& Layer)
{
    const int32_t qw = Layer.FWidth / 4, qh = Layer.FHeight / 4;
    TBlockCounts total;
    if (qw <= 0 || qh <= 0)
        return total;
    std::mutex guard;
    ParallelRows(0, qh, [&](int32_t First, int32_t Last) {
        TBlockCounts counts;
        std::vector<int32_t> means(3 * size_t(qw));
        int32_t* const mr = means.data();
        int32_t* const mg = mr + qw;
        int32_t* const mb = mg + qw;
        for (int32_t by = First; by < Last; ++by) {
            BlockMeans(*Layer.FRed, by, qw, mr);
            BlockMeans(*Layer.FGreen, by, qw, mg);
            BlockMeans(*Layer.FBlue, by, qw, mb);
            for (int32_t bx = 0; bx < qw; ++bx) {
                ++counts.Combined[size_t(mr[bx])];
                ++counts.Combined[size_t(mg[bx])];
                ++counts.Combined[size_t(mb[bx])];
            }
            if (qh / 5 < by && by < (4 * qh) / 5)
                for (int32_t bx = qw / 5 + 1; bx < (4 * qw) / 5; ++bx)
                    ++counts.Luminance[size_t(RoundSmall(0.299 * mr[bx] + 0.587 * mg[bx] + 0.114 * mb[bx]))];
        }
        const std::lock_guard<std::mutex> lock(guard);
        for (size_t i = 0; i < 256; ++i) {
            total.Combined[i] += counts.Combined[i];
            total.Luminance[i] += counts.Luminance[i];
        }
    });
    return total;
}

int64_t InnerTotal(const TCounts& H)
{
    int64_t t = 0;
    for (size_t i = 1; i <= 254; ++i)
        t += H[i];
    return t;
}

double BalanceGamma(int32_t M)
{
    if (M < 32)
        return 1.0;
    if (M < 96)
        return 1 - (M - 32) * 0.225 / 64;
    if (M < 112)
        return 0.775 + (M - 96) * 0.075 / 16;
    if (M < 128)
        return 0.85 + (M - 112) * 0.15 / 16;
    return 1.0 + (M - 128) * 0.22 / 128;
}

} // namespace

void TMyFilter::AutoBalance(double BlackClip, double WhiteClip)
{
    TKIVLayer& layer = *FCurrent;
    const TBlockCounts counts = CountBlocks(layer);
    const int64_t total = InnerTotal(counts.Combined), totalL = InnerTotal(counts.Luminance);
    if (total == 0 || totalL == 0)
        return;
    const double t = double(total), tl = double(totalL);
    const int32_t lowC = CutFromBelow(counts.Combined, 0.0002 * t, 0.001 * t);
    const int32_t highC = CutFromAbove(counts.Combined, 0.0002 * t, 0.001 * t);
    const int32_t lowL = CutFromBelow(counts.Luminance, 0.0002 * tl, 0.001 * tl);
    const int32_t highL = CutFromAbove(counts.Luminance, 0.0002 * tl, 0.001 * tl);
    // Crossed cuts, or cuts around one level, leave nothing to stretch (and no range to measure the
    // mean in): a flat picture stays as it is.
    if (highC - lowC < 3 || highL - lowL < 3)
        return;
    const int32_t span = highL - lowL;
    const int32_t a = std::clamp(Trunc(span * BlackClip / 100 + lowL), 0, 255);
    int32_t b = std::clamp(Trunc((1 - WhiteClip / 100) * span + lowL), 0, 256);
    if (b < a)
        b = a + 1;
    int64_t n = 0;
    double weighted = 0;
    for (int32_t l = a; l < b; ++l) {
        n += counts.Luminance[size_t(l)];
        weighted += double(counts.Luminance[size_t(l)]) * l;
    }
    if (n == 0)
        return;
    const int32_t m = Round(weighted / double(n));
    const int32_t mapped = Round(double(m - lowL) * 255 / span);
    if (mapped == 0)
        return;
    double g = BalanceGamma(mapped);
    if (highC < 160)
        g = (g - 1) * highC / 160 + 1;
    char line[96];
    std::snprintf(line, sizeof line, "Balance m=%d level- (%d, %d, %2f)", mapped, lowC, highC, g);
    LogLine(line);

    layer.ApplyLevels(layer, TLevelBounds{Byte(lowC), Byte(highC), 0, 255}, g, false);
    const int32_t s = g < 0.8 ? 10 : g < 0.95 ? Round(10 - (g - 0.8) / 0.015) : 0;
    if (s > 0)
        layer.ShiftHSL({0, s, 0}, true);
    MarkRectChanged({0, 0, FWidth, FHeight});
}
