// The skin retouch pipeline: a detail layer (high-pass texture) and a smooth layer (edge-preserving and
// Gaussian blur at a face-relative scale) over the selection, recombined over the original into the
// working layer; the re-smoothing brush, the texture pattern, and the batch and preview builds.
#include "engine/core.h"

#include "engine/AutoRetouch.h"
#include "engine/ScratchFloats.h"
#include "image/ChromaByLight.h"
#include "image/FloatGaussian.h"
#include "image/LineStrength.h"
#include "image/Parallel.h"
#include "image/PlaneKernelSupport.h"
#include "image/ValueAtShare.h"
#include "image/VectorDispatch.h"
#include "image/common.h"
#include "platform/PictureFile.h"

#include <QImage>
#include <QScopedValueRollback>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace
{

constexpr const char* TexturePath = "StoredImages/Patterns/Texture.ptx";
constexpr const char* TextureMissing = "Texture file, Texture.ptx, does not exist";
constexpr double TextureOpacity = 0.15;
constexpr double TextureBoost = 1.0;
constexpr int32_t SkinTypeNatural = 0;
constexpr int32_t SkinTypeTexture = 2;
// A face far smaller than the working face width enlarges the selection for the smooth layer; past
// eight times the largest working width (600) that only costs memory.
constexpr int32_t MaxEnlargedSmoothWidth = 4800;
// The least threshold of the edge-preserving blur that SetRetouchLight gives.
constexpr int32_t MinSkinStepThreshold = 10;
// Rings of the smooth layer beyond its hard part that take the skin's values before it is resampled.
constexpr int32_t SpreadRings = 3;
// Faces from this width on get the pores of their shaded skin back from the smooth layer. Below it the
// pores' band is a pixel or two of the document, the smoothing keeps it within what a retoucher accepts,
// and what would go back is mostly the features' edges, whose blotches then stayed (a 101-pixel face).
constexpr int32_t ShadedPoresFace = 130;
// The skin of a grey or sepia picture is told by light, which keeps the even skin alone: the lids, the
// nostrils, the creases, the skin by the brows and most of the shade stay out. On the pixels both
// selections hold, a grey copy lost as much of its pores as the colour picture did (the same 27-45 % of
// the band from a two-hundredth to a hundredth of the face, within two points, and no more along the
// light selection's many borders than inside); the colour picture's skin outside the light selection
// carries two to five times that band per pixel in steps over the smoothing's threshold, keeps 85-95 % of
// it, and held the colour figure at 15-24 % lost where the grey copy lost 28-40 %. On even skin all of the
// pores' band lies under the threshold: on one-toned skin it goes back on the lit skin as in shade, and
// with it the grain of the print, from faces of this width on (at 100 pixels that kept 1-5 points more of
// the pores and 1-3 more of the strongest edges, with the blotches still 6.8-10 % down).
constexpr int32_t OneTonePoresFace = 60;
// Skin whose surroundings are at most this share of the lit skin's brightness is shade in full; up to the
// lit skin's brightness it counts less and less. Counted in full from 0.8, the half-lit cheeks of a face
// lit from above got their band back too, and a portrait enlarged twice came out rougher than it went in;
// from 0.6, the cheeks of a smiling face in mild shade (three quarters of the lit skin's light) got half
// of it back and lost 3 to 4 points more of their pores than the lit ones.
constexpr double FullShade = 0.7;
// The lit skin's brightness: that which a tenth of the skin's surroundings exceed.
constexpr double LitShare = 0.9;
// What goes back is held softly to about this many levels: the faint grain of the pores and the shade's
// mottling, not the edges of the features nor the flanks of the blotches.
constexpr float PoreBandLimit = 0.75f;
// Up to this mean band of its own (in levels) the shaded skin's grain is faint; above it the limit shrinks
// as the band grows. The smoothing's threshold keeps most of a coarse grain (a scanned print's: 3.3 to 4
// levels, against 0.8 to 2 on the other portraits), and of the rest a limit of its own would give back
// only the band's sign, a speckle of one level: the print's head enlarged twice came out rougher than it
// went in, while its shaded skin kept more of its band than the lit skin did without it.
constexpr double FaintOwnBand = 2.0;
// On skin of one tone the band goes back on the lit skin too, and every pixel it moves moves by a whole
// level: rounded from half a level, the lone pixels it raised or lowered stood out of their neighbours as a
// grain finer than the pores, and grey and sepia copies of 200 to 330 pixels came out with up to 8.4 % more
// of the finest (3x3) texture than they went in with. There a level goes back only where at least
// OneToneLevelNeighbours of the pixel's eight neighbours take the same one, and from OneToneLevelFrom of a
// level on, so that the patches of a pore's size keep the pores the lone pixels no longer bring: 0.8-2.7
// points less of that texture on such copies, and the mid pores a point less lost.
constexpr float OneToneLevelFrom = 0.4f;
constexpr int32_t OneToneLevelNeighbours = 4;

// The edge-preserving blur samples its window at random. Seeding it from the pixels, the coverage and the
// settings it works with makes a retouch of the same document come out byte for byte the same on every
// run, in the window and in batch, whatever ran before it.
void SeedFromContent(const TKIVLayer& Source, const TKIVSelect& Selection, int32_t Radius, Byte Threshold)
{
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ (uint64_t(uint32_t(Radius)) << 8) ^ Threshold;
    const auto mix = [&hash](uint64_t V) {
        hash = (hash ^ V) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 33;
    };
    for (const TChannel* plane :
         {Source.FRed.get(), Source.FGreen.get(), Source.FBlue.get(), Selection.FCoverage.get()}) {
        mix(uint64_t(uint32_t(plane->FWidth)) << 32 | uint32_t(plane->FHeight));
        for (int32_t y = 0; y < plane->FHeight; ++y) {
            const Byte* row = plane->Row(y);
            int32_t x = 0;
            for (; x + 8 <= plane->FWidth; x += 8) {
                uint64_t word;
                std::memcpy(&word, row + x, 8);
                mix(word);
            }
            for (; x < plane->FWidth; ++x)
                mix(row[x]);
        }
    }
    RandomSeed(hash);
}

// The smooth layer's filters read the pixels their mask passes. Under the feathered selection that
// includes the surroundings' pixels of low coverage, and a bright collar, sky or hair pulled the skin's
// border up into a light rim. Those filters work under the selection's hard part only (the pixels the
// boolean mask would hold); the feather still blends the result in.
void KeepHardPart(TChannel& Coverage)
{
    ParallelRows(0, Coverage.FHeight, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            Byte* row = Coverage.Row(y);
            for (int32_t x = 0; x < Coverage.FWidth; ++x)
                row[x] = row[x] > 127 ? 255 : 0;
        }
    });
}

// Outside its hard part the smooth layer still holds the original, and resampling it back to the
// document's size mixed the bright surroundings into the skin's last pixels: a light rim of up to 6
// levels on small faces, whose feather is a pixel or two. Rings of pixels around the hard part take the
// mean of their neighbours inside it first, so the resampling reads skin on both sides of the border.
// The columns [First, Last) of a row of W values outside which every value is 0; [W, 0) for a row of
// zeros alone, so that rows' spans join by their least First and greatest Last.
template <class T> void NonzeroColumns(const T* Row, int32_t W, int32_t& First, int32_t& Last)
{
    KernelSupport::NonzeroEnds(Row, 0, W, First, Last);
    if (First == Last)
        First = W, Last = 0;
}

// Each row's span of nonzero bytes, [First, Last) of Width columns from RowAt(y); [Width, 0) for a row
// with none.
template <class TRowAt>
void NonzeroSpans(int32_t Width, int32_t Height, const TRowAt& RowAt, std::vector<int32_t>& First,
                  std::vector<int32_t>& Last)
{
    First.resize(size_t(std::max(Height, 0)));
    Last.resize(size_t(std::max(Height, 0)));
    ParallelRows(0, Height, [&](int32_t Top, int32_t Bottom) {
        for (int32_t y = Top; y < Bottom; ++y)
            NonzeroColumns(RowAt(y), Width, First[size_t(y)], Last[size_t(y)]);
    });
}

void SpreadInsideOutward(TKIVLayer& Smooth, const TChannel& Hard, int32_t Rings)
{
    const int32_t w = Smooth.FWidth, h = Smooth.FHeight;
    std::vector<Byte> inside(size_t(w) * h);
    ParallelRows(0, h, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const Byte* row = Hard.Row(y);
            Byte* in = inside.data() + size_t(y) * w;
            for (int32_t x = 0; x < w; ++x)
                in[x] = row[x] != 0;
        }
    });
    TChannel* planes[3] = {Smooth.FRed.get(), Smooth.FGreen.get(), Smooth.FBlue.get()};
    // A ring's pixels read only pixels inside, which the ring does not change, and join the inside
    // only once the whole ring is done: its rows are worked side by side, each row marking its own.
    std::vector<Byte> joined(size_t(w) * h);
    // Each row's span of inside pixels: a pixel further than one from the spans of its own and the
    // neighbouring rows has nothing inside around it, and is not looked at.
    std::vector<int32_t> spanFirst, spanLast;
    for (int32_t pass = 0; pass < Rings; ++pass) {
        NonzeroSpans(
            w, h, [&](int32_t Y) { return inside.data() + size_t(Y) * w; }, spanFirst, spanLast);
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                const int32_t top = std::max(0, y - 1), bottom = std::min(h - 1, y + 1);
                const Byte* in = inside.data() + size_t(y) * w;
                Byte* join = joined.data() + size_t(y) * w;
                int32_t from = w, to = 0;
                for (int32_t sy = top; sy <= bottom; ++sy) {
                    from = std::min(from, spanFirst[size_t(sy)] - 1);
                    to = std::max(to, spanLast[size_t(sy)] + 1);
                }
                from = std::max(from, 0);
                to = std::max(std::min(to, w), from);
                std::fill(join, join + from, Byte(0));
                std::fill(join + to, join + w, Byte(0));
                for (int32_t x = from; x < to; ++x) {
                    join[x] = 0;
                    if (in[x])
                        continue;
                    const int32_t left = std::max(0, x - 1), right = std::min(w - 1, x + 1);
                    int32_t sum[3] = {0, 0, 0}, n = 0;
                    for (int32_t sy = top; sy <= bottom; ++sy) {
                        const Byte* near = inside.data() + size_t(sy) * w;
                        for (int32_t sx = left; sx <= right; ++sx) {
                            if (near[sx] != 1)
                                continue;
                            for (int32_t c = 0; c < 3; ++c)
                                sum[c] += planes[c]->Row(sy)[sx];
                            ++n;
                        }
                    }
                    if (n == 0)
                        continue;
                    for (int32_t c = 0; c < 3; ++c)
                        planes[c]->Row(y)[x] = Byte((sum[c] + n / 2) / n);
                    join[x] = 1;
                }
            }
        });
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (size_t i = size_t(First) * w; i < size_t(Last) * w; ++i)
                inside[i] |= joined[i];
        });
    }
}

// The feature lines inside the selection (lids, nostrils, the lip line, creases, the shade along the jaw)
// keep the original. The recombination cannot tell a line's fine detail from a pore's, and weighed as the
// skin's texture the lines lost a tenth to a fifth of their strength on faces of 250 pixels and more;
// beside a strong dark line the edge-keeping smooth layer took the skin's value while the detail still
// added the line's bright flank, a light outline along it. A line is where the grey gradient runs one way
// over the grain's reach (the structure tensor integrated over one and a half grains); pores and specks,
// whose gradients point every way, stay retouched.
constexpr double LineIntegration = 1.5;
// How strong a line must be to keep the original: beyond the coherent gradient of three quarters of the
// selected skin, and beyond LineLow levels per pixel; in full from half as much again. A fixed step alone
// held an old face's wrinkled skin for lines over half of it, and left the soft lines of an enlarged
// picture to the smoothing; the skin's own share alone let an enlarged picture's blur keep its texture
// (its fine texture rose).
constexpr double LineSkinShare = 0.75;
constexpr double LineLow = 7;
constexpr double LineRamp = 1.5;
// Skin so even that LineOverSkin times its coherent gradient stays below LineLow (soft light, a soft
// picture: 3 levels where most faces have 4-10) has lines of that strength too, and LineLow handed the
// shading along the nose, the nostrils and the lower lids to the smoothing: faces looking down in soft
// light kept 83-86 % of their strongest edges. There a line need only stand LineOverSkin times above the
// skin, never less than LineLeast, under which the grain of an enlarged picture would pass for lines.
// At 1.4 times a warm-lit face looking down kept under 90 %; at 1.3 times a pale face under a flash kept
// so much of its brows' and lids' shading that its blotches fell by barely the 5 % a retouch must take.
// So on faces from SoftLineFace on. A smaller face's shading lines (the nose's sides, the nostrils, the
// lower lids) stand only a little above its skin: shrunk, the skin's grain averages out while its own
// soft shading, as steep per pixel as the lines, makes up most of its coherent gradient. There a line
// need stand SmallLineOverSkin times above even skin: faces of about 100 pixels looking down in soft
// light kept 88-90 % of their strongest edges with LineLow and keep 91-93 % so; faces of rougher skin
// (about 100 pixels: 7-18 levels) stay as they were. A small face's grain of a pixel or two can escape
// the coherent gradient, whose central difference skips it: the skin's level there is never taken
// below its pixel-to-pixel steps, or every feature step across such a grain would count as a line.
constexpr double LineOverSkin = 1.35;
constexpr double LineLeast = LineLow / 2;
constexpr int32_t SoftLineFace = 130;
constexpr double SmallLineOverSkin = 1.1;
// Pictures of a large face spread a line over more pixels: the slope counts as many times more as the
// face is wider than LineFace.
constexpr double LineFace = 250;

// Skin so even that LineOverSkin times its coherent gradient stays under LineLeast (soft light, or the
// even skin alone that light selects of a pale face whose box holds little of the skin's colour) has the
// strongest of its own steps in soft shading: under the lids, along the nose's flanks, faint lines on the
// forehead. Held at LineLeast, they went to the smoothing: a pale face with a white beard, told by light
// in colour at about 200 pixels, kept 89.8 % of its strongest edges. From EvenSkinFade times that
// evenness down to it, the line step falls to EvenLineShare of itself: that face keeps 93.6 %, faces in
// soft light and the grey and sepia copies of about 200 pixels 0.2-1.9 points more, and their blotches
// still fall by 5.8 % or more. Skin creased all over, whose folds make up its coherent gradient, lies
// above the fade and keeps its step.
constexpr double EvenLineShare = 0.8;
constexpr double EvenSkinFade = 1.2;

// The share of the line step that skin whose coherent gradient is SkinLevel (levels per pixel, scaled to
// the face) keeps for its evenness.
double EvenSkinStepShare(double SkinLevel)
{
    const double even = LineLeast / LineOverSkin;
    const double weight =
        std::clamp((EvenSkinFade * even - SkinLevel) / ((EvenSkinFade - 1) * even), 0.0, 1.0);
    return 1 - weight * (1 - EvenLineShare);
}

// The factor a line's slope in the document's pixels counts with. LineLow is a slope on a face no wider
// than the working width (SizeClass) the smooth layer shrinks a larger face to; a face wider than that
// spreads each line over as many times more pixels, so the slope counts at least that many times more.
// From LineFace alone, a face between the working width and LineFace had its lines held to the slope of
// a face of the working width: on faces of about 250 pixels the lower lashes, the crease under a lid and
// the nose's side, at half to all of LineLow, went to the smoothing, and 88-89 % of the strongest edges
// stayed. Beyond 500 pixels, where the working width is half the face or less, LineFace counts more.
double LineScale(const TRetouchParams& Params)
{
    const double byWorkingWidth = Params.SizeClass > 0 ? double(Params.FaceSize) / Params.SizeClass : 0;
    return std::max({1.0, Params.FaceSize / LineFace, byWorkingWidth});
}

// The tensor is integrated on cells of pixels, at most about LineCells of them over the selection's
// rectangle, and never finer than half the integration's reach, over which it changes slowly. Worked on every
// pixel, the layers of a face of 1500 pixels took fifteen times as long to build; on cells of a few
// pixels the portraits keep their edges within a few tenths of a per cent.
constexpr double LineCells = 2.5e5;

// Light leaves a one-toned face's features out, so the strongest lines of what it selects are the soft
// shading that gives the face its form: the nose's flanks, the folds beside a smile, the creases under the
// lids. Even at EvenSkinLineShare of the line step, a face whose shading is spread evenly (a smiling face of
// 200 pixels, a face looking down at 100) had most of it under the step and kept 84-88 % of its strongest
// edges, where the colour picture keeps 91-97 %. On one-toned skin (OneTone of OneToneOfSkinIn, 0..1) the
// cells of the selected skin's coherent gradient above OneToneLineShare of them keep the original in full
// where they stand OneToneLineStandOut to OneToneLineSoft times above the skin's strength (for a small face
// the larger of it and the pixel-to-pixel steps); from there the step is lowered less and less up to
// OneToneLineFarOut times, where the line step keeps such lines already. Skin creased all over and shading
// as steep as its lines (1.03-1.05 times) keep their step, and a grey copy under a colour picture's
// selection, whose strongest cells are the features it holds (1.42 times), keeps most of it: lowered in
// full there, it smoothed its blotches 0.6 points less than the colour picture does. The grey and sepia
// copies of faces of about 100 pixels and more then keep 90.7-99.8 % of their strongest edges (84.0-99.8 %
// before), the smiling and the looking-down faces lose 15-21 % of their mid pores where they lost 18-27 %,
// and their blotches still fall by 6.2 % or more. At 0.85 a smiling face's fine texture rose by 5 %; at 0.9
// the face looking down at 100 pixels kept 87-88 %.
constexpr double OneToneLineShare = 0.86;
constexpr double OneToneLineStandOut = 1.1;
constexpr double OneToneLineSoft = 1.3;
constexpr double OneToneLineFarOut = 1.5;

// The step from which a coherent gradient (levels per pixel, scaled to the face) counts as a line:
// LineLow, or the strength three quarters of the cells centred on the selection's hard part stay below,
// or on even skin of a face of SoftLineFace and more LineOverSkin times that strength, of a smaller face
// SmallLineOverSkin times the larger of that strength and the skin's pixel-to-pixel steps; all Share times
// (1, or less on one-toned even skin, see EvenSkinLineShare; on a face of SoftLineFace and more the lesser
// of it and the share of skin that even, see EvenSkinStepShare), but for the skin's own strength on a face
// of SoftLineFace and more; and on one-toned skin (OneTone, 0..1) lowered for its strongest cells (see
// OneToneLineShare).
double LineStep(const TLineStrength& Strength, double Scale, const TKIVLayer& Original,
                const TChannel& Coverage, const TRect& R, int32_t FaceSize, double Share, double OneTone)
{
    const bool small = FaceSize < SoftLineFace;
    const auto grey = [&](int32_t X, int32_t Y) {
        return 0.299f * Original.FRed->GetPixel(X, Y) + 0.587f * Original.FGreen->GetPixel(X, Y) +
               0.114f * Original.FBlue->GetPixel(X, Y);
    };
    // Which cells' centres lie on the skin, and for a small face the skin's step there, on every thread.
    const size_t cells = size_t(Strength.Width) * size_t(Strength.Height);
    std::vector<Byte> onSkin(cells);
    std::vector<float> steps(small ? cells : 0);
    const int32_t half = Strength.Cell / 2;
    ParallelRows(0, Strength.Height, [&](int32_t First, int32_t Last) {
        for (int32_t j = First; j < Last; ++j)
            for (int32_t i = 0; i < Strength.Width; ++i) {
                const size_t k = size_t(j) * Strength.Width + i;
                const int32_t x = std::min(R.Left + i * Strength.Cell + half, R.Right - 1);
                const int32_t y = std::min(R.Top + j * Strength.Cell + half, R.Bottom - 1);
                onSkin[k] = Coverage.GetPixel(x, y) > 127;
                if (small && onSkin[k]) {
                    const float at = grey(x, y);
                    steps[k] = std::max(std::abs(grey(std::min(x + 1, R.Right - 1), y) - at),
                                        std::abs(grey(x, std::min(y + 1, R.Bottom - 1)) - at));
                }
            }
    });
    const auto level = [&](const std::vector<float>& Values, float& Level) {
        float value = 0;
        const bool any = ValueAtShare(
            cells, LineSkinShare, [&](size_t I) { return onSkin[I] != 0; },
            [&](size_t I) { return Values[I]; }, value);
        Level = value;
        return any;
    };
    float skinValue = 0, stepValue = 0;
    if (!level(Strength.Values, skinValue))
        return LineLow;
    const double skinLevel = double(skinValue) * Scale;
    double step = 0, skin = skinLevel;
    if (small) {
        level(steps, stepValue);
        skin = std::max(skinLevel, double(stepValue) * Scale);
        step = Share * std::max(skinLevel, std::min(LineLow, std::max(LineLeast, SmallLineOverSkin * skin)));
    } else {
        step = std::max(skinLevel, std::min(Share, EvenSkinStepShare(skinLevel)) *
                                       std::min(LineLow, std::max(LineLeast, LineOverSkin * skinLevel)));
    }
    // One-toned skin's strongest cells keep their lines in full where they stand a little out of it.
    float top = 0;
    if (OneTone > 0 && skin > 0 &&
        ValueAtShare(
            cells, OneToneLineShare, [&](size_t I) { return onSkin[I] != 0; },
            [&](size_t I) { return Strength.Values[I]; }, top)) {
        const double stands = double(top) * Scale / skin;
        const double weight =
            stands < OneToneLineStandOut
                ? 0
                : std::clamp((OneToneLineFarOut - stands) / (OneToneLineFarOut - OneToneLineSoft), 0.0, 1.0);
        step -= std::min(OneTone, 1.0) * weight * std::max(0.0, step - double(top) * Scale / LineRamp);
    }
    return step;
}

// What light selects of a one-toned face is its even skin, and the strongest steps left in it are soft
// lines: the shading along the nose's flanks, the smile lines and the creases under the lids, which the
// line step of that even skin still handed to the smoothing (grey and sepia copies of 130 to 330 pixels
// kept 83-89 % of their strongest edges on ten of 37 rows). On one-toned skin the line step is
// EvenSkinLineShare of that: four of those rows keep under 90 % (85.6-89.8 %), and the blotches, which are
// no lines, still fall by 6.7-10.7 % (7.1-11.3 % without). At four fifths three rows more kept 90 %, but a
// line on skin creased all over with folds nearly as steep was kept too; and shrinking the smoothing's
// thresholds instead left the specks and blotches of one-toned skin rougher than colour skin's under the
// same selection. On a face under SoftLineFace the step is the skin's own strength, which its soft lines
// make up: light leaves the features out, and of a face of about 60 pixels the strongest tenth of what it
// selects are the shading along the nose, the creases under the lids and specks, whose coherent gradient
// lies mostly under that strength (medians of 4.5-11 levels per pixel against 6-11 on five faces; the
// smoothing took a fifth of them alike under the colour picture's selection, and the colour picture lost as
// much under the light's). There the share counts on the skin's own strength too: grey and sepia copies of
// 60 to 110 pixels keep up to 3 points more of their strongest edges (0.3 fewer at most) and lose up to 3
// fewer of their mid pores, and their blotches still fall by 5.8-12.5 %.
constexpr double EvenSkinLineShare = 0.9;

double OneToneOfSkinIn(const TKIVLayer& Original, const TChannel& Coverage, const TRect& R);

// A small face's lines (a lid's crease, a nostril, the lip line, a necklace's cord over the neck) are a
// pixel or two wide, and its skin's own soft shading (the nose's flanks, the cheeks' and the jaw's
// rounding) is as steep per pixel: the coherent gradient no longer tells them apart. On colour faces of
// about 60 pixels the line step stood at 15-24 levels per pixel, a necklace's cord at 12-17 lost half of
// its edges, and five of nine faces kept 82-90 % of their strongest edges. The smoothing leaves a shading's
// ramp as it is and takes a narrow line's dip: what tells the line is its curvature across it, the larger
// of the grey's second derivatives (over a Gaussian of ThinLineSigma) less the smaller, which a ramp and a
// speck both read little of. Below ThinLineFace the crest of such a line, and the pixel to either side of
// it where its gradient lies, keep the original as far as that curvature stands ThinLineOverSkin times
// above the strength three quarters of the selected skin stay below, and never from less than
// ThinLineLeast levels. Each line kept also keeps some of the band the blotches are measured in at that
// size: from 4 levels the faint folds of a face in warm light kept its blotches to 4.9 % less (6.6 %
// without), from 1.2 times the skin a pale face's to 4.5 %, and from 1.5 times the cord lost an eighth of
// its edges. So the colour faces of about 60 pixels keep 93-97 % of their strongest edges (the cord's face
// 89.7 %), their grey and sepia copies up to 3 points more, and their blotches fall by 5.2-11.6 %.
// Faces of about 100 pixels keep 90-98 % with the coherent gradient alone, and their retouch stays as it was.
constexpr int32_t ThinLineFace = 80;
constexpr double ThinLineSigma = 1.0;
constexpr double ThinLineOverSkin = 1.3;
constexpr double ThinLineLeast = 5;

void KeepThinLines(TChannel& Lines, const TKIVLayer& Original, const TChannel& Coverage, const TRect& R)
{
    const int32_t w = R.Width(), h = R.Height();
    if (w < 3 || h < 3)
        return;
    std::vector<float> grey(size_t(w) * h);
    for (int32_t y = 0; y < h; ++y) {
        const Byte *red = Original.FRed->RowAt(R.Top + y, R.Left),
                   *green = Original.FGreen->RowAt(R.Top + y, R.Left),
                   *blue = Original.FBlue->RowAt(R.Top + y, R.Left);
        for (int32_t x = 0; x < w; ++x)
            grey[size_t(y) * w + x] = 0.299f * red[x] + 0.587f * green[x] + 0.114f * blue[x];
    }
    const std::vector<float> g = FloatGaussian(grey, w, h, ThinLineSigma);
    // The curvature across the line, and the step to the neighbour across it (one of eight directions).
    std::vector<float> across(size_t(w) * h, 0.0f);
    std::vector<int8_t> stepX(size_t(w) * h, 0), stepY(size_t(w) * h, 0);
    std::vector<Byte> onSkin(size_t(w) * h, 0);
    for (int32_t y = 1; y + 1 < h; ++y) {
        const Byte* cover = Coverage.RowAt(R.Top + y, R.Left);
        for (int32_t x = 1; x + 1 < w; ++x) {
            const size_t i = size_t(y) * w + x;
            const float xx = g[i - 1] - 2 * g[i] + g[i + 1], yy = g[i - w] - 2 * g[i] + g[i + w];
            const float xy = 0.25f * (g[i + w + 1] - g[i + w - 1] - g[i - w + 1] + g[i - w - 1]);
            const float mean = 0.5f * (xx + yy), spread = std::sqrt(0.25f * (xx - yy) * (xx - yy) + xy * xy);
            // The eigenvalues are mean +- spread; the larger one's vector points across the line.
            const float l1 = mean + spread, l2 = mean - spread,
                        large = std::abs(l1) >= std::abs(l2) ? l1 : l2;
            across[i] = std::abs(std::abs(l1) - std::abs(l2));
            const float vx = xy, vy = large - xx, ux = large - yy, uy = xy;
            const bool first = vx * vx + vy * vy >= ux * ux + uy * uy;
            const float dx = first ? vx : ux, dy = first ? vy : uy, length = std::hypot(dx, dy);
            if (length > 0) {
                // Rounded to the nearest of the eight neighbours.
                stepX[i] = int8_t(std::lround(1.3f * dx / length));
                stepY[i] = int8_t(std::lround(1.3f * dy / length));
            }
            onSkin[i] = cover[x] > 127;
        }
    }
    float skin = 0;
    if (!ValueAtShare(
            across.size(), LineSkinShare, [&](size_t I) { return onSkin[I] != 0; },
            [&](size_t I) { return across[I]; }, skin))
        return;
    const double low = std::max(ThinLineLeast, ThinLineOverSkin * skin), high = low * LineRamp;
    const auto inside = [&](int32_t X, int32_t Y) { return X >= 0 && X < w && Y >= 0 && Y < h; };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            const Byte keep = Byte(std::lround(255 * std::clamp((across[i] - low) / (high - low), 0.0, 1.0)));
            bool crest = keep > 0;
            for (const int32_t side : {-1, 1}) {
                const int32_t sx = x + side * stepX[i], sy = y + side * stepY[i];
                crest = crest && !(inside(sx, sy) && across[size_t(sy) * w + sx] > across[i]);
            }
            if (!crest)
                continue;
            Lines.Row(y)[x] = std::max(Lines.Row(y)[x], keep);
            for (const int32_t side : {-1, 1}) {
                const int32_t sx = x + side * stepX[i], sy = y + side * stepY[i];
                if (inside(sx, sy))
                    Lines.Row(sy)[sx] = std::max(Lines.Row(sy)[sx], keep);
            }
        }
}

// How much of the original each pixel of R keeps for its feature line, 0..255, over R's part of Original.
std::unique_ptr<TChannel> FeatureLines(const TKIVLayer& Original, const TChannel& Coverage, const TRect& R,
                                       const TRetouchParams& Params)
{
    const TRect r = IntersectRect(R, Original.FRed->Bounds());
    if (r.IsEmpty())
        return std::make_unique<TChannel>(
            TChannel::CreateWithOrigin(std::max(r.Width(), 0), std::max(r.Height(), 0), r.Left, r.Top));
    // Every pixel is written where the cells' shares are spread, by the threads that share the rows.
    auto lines = std::make_unique<TChannel>(TChannel::CreateWithOrigin(0, 0, r.Left, r.Top));
    lines->AssignPixels(TPixelArray::Uninitialised(r.Width(), r.Height()));
    lines->ResetCorners();
    const double sigma = LineIntegration * std::max(1.0, Params.SkinGrain);
    const int32_t cell = std::max(
        {1, int32_t(sigma / 2), int32_t(std::ceil(std::sqrt(double(r.Width()) * r.Height() / LineCells)))});
    const TLineStrength strength = LineStrength(Original, r, sigma, cell);
    const double scale = LineScale(Params);
    const double oneTone = OneToneOfSkinIn(Original, Coverage, r);
    const double share = 1 - oneTone * (1 - EvenSkinLineShare);
    const double low = LineStep(strength, scale, Original, Coverage, r, Params.FaceSize, share, oneTone),
                 high = low * LineRamp;
    // The share each cell keeps, spread over the pixels between the cells' centres.
    std::vector<float> keep(strength.Values.size());
    for (size_t i = 0; i < keep.size(); ++i)
        keep[i] = float(255 * std::clamp((strength.Values[i] * scale - low) / (high - low), 0.0, 1.0));
    ParallelRows(0, r.Height(), [&](int32_t First, int32_t Last) {
        std::vector<float> row(size_t(r.Width()));
        for (int32_t y = First; y < Last; ++y) {
            strength.SpreadRow(keep, y, row.data());
            Byte* out = lines->Row(y);
            for (int32_t x = 0; x < r.Width(); ++x)
                out[x] = Byte(int32_t(row[size_t(x)] + 0.5f));
        }
    });
    if (Params.FaceSize > 0 && Params.FaceSize < ThinLineFace)
        KeepThinLines(*lines, Original, Coverage, r);
    return lines;
}

// Lets the original show on the feature lines: the smooth layer moves towards the original and the
// detail towards no lift by the share each pixel keeps. Held in the layers themselves, the lines go
// wherever the layers go, and a tool that paints on the smooth layer changes them as it changes the
// rest of the skin. Without Smooth only the detail is moved, for a detail built again over a smooth
// layer that has them already.
// From moved towards To by Share of 255, halves away from From; a share of 0 leaves it as it is, so the
// rows are worked whole, side by side.
VISTREL_INLINE int32_t Toward(int32_t From, int32_t To, int32_t Share)
{
    const int32_t q = (To - From) * Share;
    return From + (q >= 0 ? q + 127 : q - 127) / 255;
}

VISTREL_INLINE void KeepLinesRow(const Byte* __restrict Keep, const Byte* __restrict Original,
                                 Byte* __restrict Smooth, Byte* __restrict Detail, int32_t Count)
{
    for (int32_t x = 0; x < Count; ++x) {
        Smooth[x] = Byte(Toward(Smooth[x], Original[x], Keep[x]));
        Detail[x] = Byte(Toward(Detail[x], 128, Keep[x]));
    }
}

VISTREL_INLINE void KeepLinesDetailRow(const Byte* __restrict Keep, Byte* __restrict Detail, int32_t Count)
{
    for (int32_t x = 0; x < Count; ++x)
        Detail[x] = Byte(Toward(Detail[x], 128, Keep[x]));
}

bool AnyNonZero(const Byte* Values, int32_t Count)
{
    Byte any = 0;
    for (int32_t x = 0; x < Count; ++x)
        any |= Values[x];
    return any != 0;
}

void KeepFeatureLines(TKIVLayer* Smooth, TKIVLayer& Detail, const TKIVLayer& Original, const TChannel& Lines)
{
    const TRect r = IntersectRect(
        IntersectRect(Lines.Bounds(), Original.FRed->Bounds()),
        IntersectRect(Smooth ? Smooth->FRed->Bounds() : Detail.FRed->Bounds(), Detail.FRed->Bounds()));
    if (r.IsEmpty())
        return;
    const std::array<std::tuple<TChannel*, TChannel*, const TChannel*>, 3> planes{
        {{Smooth ? Smooth->FRed.get() : nullptr, Detail.FRed.get(), Original.FRed.get()},
         {Smooth ? Smooth->FGreen.get() : nullptr, Detail.FGreen.get(), Original.FGreen.get()},
         {Smooth ? Smooth->FBlue.get() : nullptr, Detail.FBlue.get(), Original.FBlue.get()}}};
    // Most of the skin keeps nothing of the original, which leaves both layers as they are there: only
    // the blocks of a row that keep something are worked.
    constexpr int32_t Block = 64;
    ParallelRows(r.Top, r.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const Byte* keep = Lines.RowAt(y, r.Left);
            for (int32_t x0 = 0; x0 < r.Width();) {
                if (!AnyNonZero(keep + x0, std::min(Block, r.Width() - x0))) {
                    x0 += Block;
                    continue;
                }
                int32_t x1 = std::min(x0 + Block, r.Width());
                while (x1 < r.Width() && AnyNonZero(keep + x1, std::min(Block, r.Width() - x1)))
                    x1 = std::min(x1 + Block, r.Width());
                for (const auto& [smooth, detail, original] : planes) {
                    Byte* d = detail->RowAt(y, r.Left + x0);
                    if (smooth)
                        CallBuiltForLevel<&KeepLinesRow>(keep + x0, original->RowAt(y, r.Left + x0),
                                                         smooth->RowAt(y, r.Left + x0), d, x1 - x0);
                    else
                        CallBuiltForLevel<&KeepLinesDetailRow>(keep + x0, d, x1 - x0);
                }
                x0 = x1;
            }
        }
    });
}

VISTREL_TARGET_AVX2 VISTREL_INLINE __m256i BytesAvx2(const Byte* P)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(P)));
}

VISTREL_TARGET_AVX2 VISTREL_INLINE void AddMovesAvx2(int32_t* M, __m256i A, __m256i E)
{
    __m256i* moves = reinterpret_cast<__m256i*>(M);
    _mm256_storeu_si256(
        moves, _mm256_add_epi32(_mm256_loadu_si256(moves), _mm256_srai_epi32(_mm256_mullo_epi32(A, E), 8)));
}

// One tap of the smooth layer's Gaussian over pixels First to Last of a row: where the pixel and the tap
// are both masked, the pixel's value C moves by (Weighted[D] * (V - C)) >> 8 towards the tap's value V,
// per channel, D being the greatest channel difference and Weighted the tap's weight times the share it
// counts with at D. Returns the first pixel it left for the scalar rule.
VISTREL_TARGET_AVX2 int32_t EdgeTapMovesAvx2(const int32_t* Weighted, const Byte* Mask, const Byte* TapMask,
                                             const std::array<const Byte*, 3>& C,
                                             const std::array<const Byte*, 3>& V,
                                             const std::array<int32_t*, 3>& M, int32_t First, int32_t Last)
{
    const __m256i zero = _mm256_setzero_si256();
    int32_t x = First;
    for (; x + 8 <= Last; x += 8) {
        const __m256i e0 = _mm256_sub_epi32(BytesAvx2(V[0] + x), BytesAvx2(C[0] + x));
        const __m256i e1 = _mm256_sub_epi32(BytesAvx2(V[1] + x), BytesAvx2(C[1] + x));
        const __m256i e2 = _mm256_sub_epi32(BytesAvx2(V[2] + x), BytesAvx2(C[2] + x));
        const __m256i d = _mm256_max_epi32(_mm256_max_epi32(_mm256_abs_epi32(e0), _mm256_abs_epi32(e1)),
                                           _mm256_abs_epi32(e2));
        const __m256i off = _mm256_or_si256(_mm256_cmpeq_epi32(BytesAvx2(Mask + x), zero),
                                            _mm256_cmpeq_epi32(BytesAvx2(TapMask + x), zero));
        const __m256i a = _mm256_andnot_si256(off, _mm256_i32gather_epi32(Weighted, d, 4));
        AddMovesAvx2(M[0] + x, a, e0);
        AddMovesAvx2(M[1] + x, a, e1);
        AddMovesAvx2(M[2] + x, a, e2);
    }
    return x;
}

// The same sixteen pixels at a time in 512-bit registers; a tap that does not count loads no weight.
// (GCC 12 warns of its own 512-bit intrinsics here.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
VISTREL_TARGET_AVX512 VISTREL_INLINE __m512i Bytes512(const Byte* P)
{
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)));
}

VISTREL_TARGET_AVX512 VISTREL_INLINE void AddMoves512(int32_t* M, __m512i A, __m512i E)
{
    _mm512_storeu_si512(
        M, _mm512_add_epi32(_mm512_loadu_si512(M), _mm512_srai_epi32(_mm512_mullo_epi32(A, E), 8)));
}

VISTREL_TARGET_AVX512 int32_t EdgeTapMovesAvx512(const int32_t* Weighted, const Byte* Mask,
                                                 const Byte* TapMask, const std::array<const Byte*, 3>& C,
                                                 const std::array<const Byte*, 3>& V,
                                                 const std::array<int32_t*, 3>& M, int32_t First,
                                                 int32_t Last)
{
    int32_t x = First;
    for (; x + 16 <= Last; x += 16) {
        const __m512i e0 = _mm512_sub_epi32(Bytes512(V[0] + x), Bytes512(C[0] + x));
        const __m512i e1 = _mm512_sub_epi32(Bytes512(V[1] + x), Bytes512(C[1] + x));
        const __m512i e2 = _mm512_sub_epi32(Bytes512(V[2] + x), Bytes512(C[2] + x));
        const __m512i d = _mm512_max_epi32(_mm512_max_epi32(_mm512_abs_epi32(e0), _mm512_abs_epi32(e1)),
                                           _mm512_abs_epi32(e2));
        const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Mask + x));
        const __m128i tapMask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(TapMask + x));
        const __mmask16 on = _mm_test_epi8_mask(mask, mask) & _mm_test_epi8_mask(tapMask, tapMask);
        const __m512i a = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), on, d, Weighted, 4);
        AddMoves512(M[0] + x, a, e0);
        AddMoves512(M[1] + x, a, e1);
        AddMoves512(M[2] + x, a, e2);
    }
    return x;
}
#pragma GCC diagnostic pop

// The same over Count pixels, the widest path first. A weighted share is at most 4096 * 256 and a move
// at most that times 255 over 256, so the moves of a whole kernel stay far inside 32 bits.
void EdgeTapMoves(const int32_t* Weighted, const Byte* Mask, const Byte* TapMask,
                  const std::array<const Byte*, 3>& C, const std::array<const Byte*, 3>& V,
                  const std::array<int32_t*, 3>& M, int32_t Count)
{
    int32_t x = 0;
    const TVectorLevel level = VectorLevel();
    if (level >= TVectorLevel::Avx512)
        x = EdgeTapMovesAvx512(Weighted, Mask, TapMask, C, V, M, x, Count);
    if (level >= TVectorLevel::Avx2)
        x = EdgeTapMovesAvx2(Weighted, Mask, TapMask, C, V, M, x, Count);
    for (; x < Count; ++x) {
        const int32_t e0 = int32_t(V[0][x]) - C[0][x], e1 = int32_t(V[1][x]) - C[1][x],
                      e2 = int32_t(V[2][x]) - C[2][x];
        const int32_t d = std::max({std::abs(e0), std::abs(e1), std::abs(e2)});
        const int32_t a = Mask[x] && TapMask[x] ? Weighted[d] : 0;
        M[0][x] += (a * e0) >> 8;
        M[1][x] += (a * e1) >> 8;
        M[2][x] += (a * e2) >> 8;
    }
}

// One plane's row of the edge-keeping Gaussian's result: (C * Sum + Moves + Half) / Sum where Mask passes
// the pixel, C itself where it does not, Sum the weight of the taps inside the plane and Half its half
// rounded down, per column Along a row, one for the row otherwise. The sums and moves are integers far
// inside 2^53 and the quotient below 256, so the division in double precision, truncated, is the integer
// division (a quotient that is not whole lies at least 1 / Sum from the next one), and it goes through
// vectors where the 64-bit one went a pixel at a time.
template <bool Along>
VISTREL_INLINE void EdgeKeptValues(const Byte* __restrict Mask, const Byte* __restrict C,
                                   const int32_t* __restrict Moves, const double* __restrict Sum,
                                   const double* __restrict Half, Byte* __restrict Out, int32_t W)
{
    for (int32_t x = 0; x < W; ++x) {
        const double sum = Sum[Along ? x : 0], half = Half[Along ? x : 0];
        Out[x] = Byte(int32_t((double(C[x]) * sum + double(Moves[x]) + half) / sum));
    }
    for (int32_t x = 0; x < W; ++x)
        Out[x] = Mask[x] ? Out[x] : C[x];
}

// The smooth layer's Gaussian after the edge-preserving blur, with that blur's own rule for what belongs
// together: a tap whose colour differs from the pixel's by more than Threshold in any channel counts as
// the pixel's own value, as a tap outside the mask does. A plain Gaussian carried the lids, the nostrils,
// the lip line and the smile lines into the skin around them, and the retouch washed them out in white
// outlines. Up to Limit a tap still counts in part, less the further its difference lies beyond
// Threshold.
void EdgeKeepingGaussian(TKIVLayer& Layer, const TChannel& Mask, double Sigma, int32_t Threshold,
                         int32_t Limit)
{
    const int32_t half = int32_t(std::ceil(3 * Sigma));
    if (!(Sigma > 0) || half < 1)
        return;
    std::vector<int32_t> kernel(size_t(2 * half + 1));
    for (int32_t i = -half; i <= half; ++i)
        kernel[size_t(i + half)] = int32_t(std::lround(4096 * std::exp(-0.5 * i * i / (Sigma * Sigma))));
    // The kernel's sums from its first tap: taps [From, To] weigh before[To + 1] - before[From].
    std::vector<int64_t> before(kernel.size() + 1, 0);
    for (size_t i = 0; i < kernel.size(); ++i)
        before[i + 1] = before[i] + kernel[i];
    // The share (of 256) a tap counts with by its greatest channel difference from the pixel, times
    // each tap's weight.
    const int32_t limit = std::max(Limit, Threshold);
    std::vector<int32_t> weighted(kernel.size() * 256);
    for (size_t t = 0; t < kernel.size(); ++t)
        for (int32_t d = 0; d < 256; ++d)
            weighted[t * 256 + size_t(d)] =
                kernel[t] * (d <= Threshold ? 256
                             : d >= limit   ? 0
                                            : (256 * (limit - d)) / (limit - Threshold));
    const int32_t w = Layer.FWidth, h = Layer.FHeight;
    TChannel* planes[3] = {Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get()};
    // A tap moves a pixel only where both are masked: each row's masked span bounds the pixels a tap
    // is worked over.
    std::vector<int32_t> spanFirst, spanLast;
    NonzeroSpans(
        w, h, [&](int32_t Y) { return Mask.Row(Y); }, spanFirst, spanLast);
    // A tap of weight k and share a moves the pixel's value c by (k * a * (v - c)) >> 8 towards the
    // tap's v, which is what ((k * a) * v + (k * 256 - k * a) * c) >> 8 less k * c comes to; a tap that
    // does not count adds k * c alone. The sum is c times the kernel's sum plus those moves. The taps
    // are walked outermost, each over a whole row.
    const auto pass = [&](const std::array<const Byte*, 3>& In, const std::array<Byte*, 3>& Out, bool Rows) {
        // The weight of the taps inside the plane at each column of a row, or at each row of a column,
        // and its half rounded down.
        const int32_t size = Rows ? w : h;
        std::vector<double> weights(size_t(std::max(size, 0))), halves(weights.size());
        for (int32_t at = 0; at < size; ++at) {
            const int64_t sum = before[size_t(std::min(half, size - 1 - at) + half + 1)] -
                                before[size_t(std::max(-half, -at) + half)];
            weights[size_t(at)] = double(sum);
            halves[size_t(at)] = double(sum / 2);
        }
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            std::vector<int32_t> moves(size_t(w) * 3);
            int32_t *m0 = moves.data(), *m1 = m0 + w, *m2 = m1 + w;
            for (int32_t y = First; y < Last; ++y) {
                const Byte* mask = Mask.Row(y);
                const size_t row = size_t(y) * w;
                const Byte *in0 = In[0] + row, *in1 = In[1] + row, *in2 = In[2] + row;
                std::fill(moves.begin(), moves.end(), 0);
                const int32_t first = spanFirst[size_t(y)], last = spanLast[size_t(y)];
                for (int32_t t = -half; t <= half && first < last; ++t) {
                    const int32_t* tapWeighted = weighted.data() + size_t(t + half) * 256;
                    if (Rows) {
                        const int32_t x0 = std::max(first, first - t), x1 = std::min(last, last - t);
                        if (x0 < x1)
                            EdgeTapMoves(tapWeighted, mask + x0, mask + x0 + t,
                                         {in0 + x0, in1 + x0, in2 + x0},
                                         {in0 + x0 + t, in1 + x0 + t, in2 + x0 + t},
                                         {m0 + x0, m1 + x0, m2 + x0}, x1 - x0);
                    } else if (y + t >= 0 && y + t < h) {
                        const int32_t x0 = std::max(first, spanFirst[size_t(y + t)]),
                                      x1 = std::min(last, spanLast[size_t(y + t)]);
                        const size_t tap = size_t(y + t) * w + size_t(x0);
                        if (x0 < x1)
                            EdgeTapMoves(tapWeighted, mask + x0, Mask.Row(y + t) + x0,
                                         {in0 + x0, in1 + x0, in2 + x0},
                                         {In[0] + tap, In[1] + tap, In[2] + tap}, {m0 + x0, m1 + x0, m2 + x0},
                                         x1 - x0);
                    }
                }
                const std::array<const Byte*, 3> in{in0, in1, in2};
                const std::array<const int32_t*, 3> moved{m0, m1, m2};
                for (size_t c = 0; c < 3; ++c) {
                    if (Rows)
                        CallBuiltForLevel<&EdgeKeptValues<true>>(mask, in[c], moved[c], weights.data(),
                                                                 halves.data(), Out[c] + row, w);
                    else
                        CallBuiltForLevel<&EdgeKeptValues<false>>(mask, in[c], moved[c], weights.data() + y,
                                                                  halves.data() + y, Out[c] + row, w);
                }
            }
        });
    };
    // A plane's rows lie one after another, so the passes read and write the planes in place of copies.
    std::vector<Byte> buffer[3];
    for (auto& b : buffer)
        b.resize(size_t(w) * h);
    pass({planes[0]->Row(0), planes[1]->Row(0), planes[2]->Row(0)},
         {buffer[0].data(), buffer[1].data(), buffer[2].data()}, true);
    pass({buffer[0].data(), buffer[1].data(), buffer[2].data()},
         {planes[0]->Row(0), planes[1]->Row(0), planes[2]->Row(0)}, false);
}

// The smooth layer's Gaussian keeps apart what differs by more than the edge-preserving blur's threshold
// on faces of up to 250 pixels. The skin's own tone steps grow with the face, and from 500 pixels on
// the pores and creases differ by up to twice that threshold, which the Gaussian must still even out.
// Counted in full up to that limit, the lids, the nostrils and the lash lines of such faces went with
// them (under three quarters of their edges stayed): a tap counts less the nearer its difference comes
// to the limit, so the faint steps are evened out and the strong lines mostly kept.
int32_t SmoothingLimit(const TRetouchParams& Params)
{
    const double grow = std::clamp(Params.FaceSize / 250.0, 1.0, 2.0);
    return Round(Params.BlurThreshold * grow);
}

// The step below which the smooth layer's filters take a neighbour for the skin's own. They work on the
// face shrunk to the working width, and shrinking averages the skin's variation (pores, noise) while a
// feature's step stays as it was. At the threshold meant for the document's pixels, the nostrils, lids,
// lip and smile lines, 15 to 30 levels off the skin around them, were averaged away on faces above the
// working width: a fifth to a quarter of the strongest edges went on faces of 500 pixels. The step
// shrinks with the face, never below the least threshold the light choices give; taps beyond it still
// count in part up to the Gaussian's limit, so the blotches are evened out as before.
int32_t SkinStepThreshold(const TRetouchParams& Params)
{
    if (Params.FaceSize <= 0 || Params.SizeClass >= Params.FaceSize)
        return Params.BlurThreshold;
    const int32_t shrunk = Round(double(Params.BlurThreshold) * Params.SizeClass / Params.FaceSize);
    return std::min<int32_t>(Params.BlurThreshold, std::max(shrunk, MinSkinStepThreshold));
}

// The smooth layer's filters tell the skin's own steps from a feature's by the greatest difference of any
// channel, and their thresholds were set on colour skin, whose red steps about a quarter further than its
// light (ColourSkinSteps, 1.12-1.43 on the portraits in colour) and whose lids, nostrils and lip lines
// step further still in chroma. A grey copy steps in every channel only as far as its light, a sepia one
// an eighth further: the same face's lids, nostrils and smile lines fell under the thresholds and were
// smoothed away with their pores (a grey copy under the colour picture's selection kept 88 % of its
// strongest edges against 91 % in colour). On skin of one tone the thresholds shrink by how much less
// far its greatest channel steps than colour skin's. Skin whose chroma beside its light spreads by
// OneToneSkinChroma levels or less is of one tone (grey and sepia copies: 0-0.5; colour skin 2.7-8.2),
// from ColourSkinChroma on it is colour and keeps its thresholds; between, the shrinking fades out. The
// steps count from two levels of light on, where the rounding of each channel no longer weighs.
constexpr double ColourSkinSteps = 1.25;
constexpr double OneToneSkinChroma = 1;
constexpr double ColourSkinChroma = 2;
constexpr int32_t LeastCountedStep = 2;
// The samples a large face's tone is judged on (see OneToneOfSkinIn).
constexpr double OneToneSamples = 65536;

// How far the skin of a W x H area is of one tone, 0 (colour skin) to 1 (a grey or sepia copy's), from the
// chroma on every second pixel of every second row, as the face search judges a picture's tone. AddRow(Y,
// Chroma) adds row Y's pixels with an even X that are skin.
template <class TAddRow> double OneToneOver(int32_t H, const TAddRow& AddRow, int32_t Step = 2)
{
    TChromaByLight chroma;
    for (int32_t y = 0; y < H; y += Step)
        AddRow(y, chroma);
    return std::clamp((ColourSkinChroma - chroma.Spread()) / (ColourSkinChroma - OneToneSkinChroma), 0.0,
                      1.0);
}

// How far the hard-selected skin of Work is of one tone: 0 for colour skin, 1 for a grey or sepia copy's.
double OneToneOfSkin(const TKIVLayer& Work, const TChannel& Hard)
{
    const int32_t w = std::min(Work.FWidth, Hard.FWidth), h = std::min(Work.FHeight, Hard.FHeight);
    return OneToneOver(h, [&](int32_t Y, TChromaByLight& Chroma) {
        const Byte* mask = Hard.Row(Y);
        const Byte *r = Work.FRed->Row(Y), *g = Work.FGreen->Row(Y), *b = Work.FBlue->Row(Y);
        for (int32_t x = 0; x < w; x += 2)
            if (mask[x])
                Chroma.AddColour(r[x], g[x], b[x]);
    });
}

// The same over the R part of the document's Original, where Coverage selects more than half.
double OneToneOfSkinIn(const TKIVLayer& Original, const TChannel& Coverage, const TRect& R)
{
    // Pixels off the coverage or the planes are unselected.
    const TRect area =
        IntersectRect(IntersectRect(IntersectRect(R, Coverage.Bounds()), Original.FRed->Bounds()),
                      IntersectRect(Original.FGreen->Bounds(), Original.FBlue->Bounds()));
    if (area.IsEmpty())
        return OneToneOver(0, [](int32_t, TChromaByLight&) {});
    // Counted on every second pixel from R's corner, and on a wider grid of as many samples over a large
    // face: the whole of a 24-megapixel portrait's face cost 6 ms for a spread that tells 1 level from 2.
    const int32_t step =
        2 * std::max<int32_t>(
                1, int32_t(std::ceil(std::sqrt(double(area.Width()) * area.Height() / OneToneSamples) / 2)));
    const int32_t left = area.Left + (step - (area.Left - R.Left) % step) % step,
                  top = area.Top + (step - (area.Top - R.Top) % step) % step;
    return OneToneOver(
        area.Bottom - top,
        [&](int32_t Y, TChromaByLight& Chroma) {
            const int32_t y = top + Y;
            const Byte* mask = Coverage.RowAt(y, left);
            const Byte *r = Original.FRed->RowAt(y, left), *g = Original.FGreen->RowAt(y, left),
                       *b = Original.FBlue->RowAt(y, left);
            for (int32_t x = 0; x < area.Right - left; x += step)
                if (mask[x] > 127)
                    Chroma.AddColour(r[x], g[x], b[x]);
        },
        step);
}

// The share of the skin steps' thresholds that the hard-selected skin of Work keeps for its tone OneTone
// (OneToneOfSkin), 0..1.
double OneToneStepShare(const TKIVLayer& Work, const TChannel& Hard, double OneTone)
{
    if (OneTone <= 0)
        return 1;
    const int32_t w = std::min(Work.FWidth, Hard.FWidth), h = std::min(Work.FHeight, Hard.FHeight);
    // The light in thousandths of a level.
    const auto light = [](int32_t R, int32_t G, int32_t B) { return 299 * R + 587 * G + 114 * B; };
    // Per row: the greatest channel steps and the light steps towards the right and lower neighbours
    // on the skin, summed in the rows' order afterwards so that the share is the same on every run.
    std::vector<int64_t> channelSteps(size_t(std::max(h, 0))), lightSteps(size_t(std::max(h, 0)));
    ParallelRows(0, h, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const Byte* mask = Hard.Row(y);
            const Byte* below = Hard.Row(std::min(y + 1, h - 1));
            const Byte *r = Work.FRed->Row(y), *g = Work.FGreen->Row(y), *b = Work.FBlue->Row(y);
            const int32_t next = y + 1 < h ? Work.FWidth : 0;
            int64_t channel = 0, steps = 0;
            const auto count = [&](int32_t X, int32_t Offset) {
                const int32_t step =
                    std::abs(light(r[X + Offset], g[X + Offset], b[X + Offset]) - light(r[X], g[X], b[X]));
                if (step < 1000 * LeastCountedStep)
                    return;
                channel += std::max({std::abs(r[X + Offset] - r[X]), std::abs(g[X + Offset] - g[X]),
                                     std::abs(b[X + Offset] - b[X])});
                steps += step;
            };
            for (int32_t x = 0; x < w; ++x) {
                if (!mask[x])
                    continue;
                if (x + 1 < w && mask[x + 1])
                    count(x, 1);
                if (next && below[x])
                    count(x, next);
            }
            channelSteps[size_t(y)] = channel;
            lightSteps[size_t(y)] = steps;
        }
    });
    int64_t channel = 0, steps = 0;
    for (int32_t y = 0; y < h; ++y)
        channel += channelSteps[size_t(y)], steps += lightSteps[size_t(y)];
    if (steps <= 0)
        return 1;
    const double share = std::min(1.0, 1000.0 * double(channel) / double(steps) / ColourSkinSteps);
    return 1 - OneTone * (1 - share);
}

// The skin step and the smoothing's limit of the smooth layer's filters over the hard-selected Work, and
// the step the settings give, which seeds the edge-preserving blur's draws: a one-toned picture draws as
// it did before its thresholds shrank, and what changes is what the thresholds let through.
struct TSkinSteps {
    int32_t Step = 0, Limit = 0, Set = 0;
    double OneTone = 0;
};

TSkinSteps SkinSteps(const TRetouchParams& Params, const TKIVLayer& Work, const TChannel& Hard)
{
    const int32_t step = SkinStepThreshold(Params), limit = SmoothingLimit(Params);
    const double oneTone = OneToneOfSkin(Work, Hard);
    const double share = OneToneStepShare(Work, Hard, oneTone);
    if (share >= 1)
        return {step, limit, step, oneTone};
    return {std::max(1, Round(step * share)), std::max(1, Round(limit * share)), step, oneTone};
}

// One row of a Kernel.size()-tap blur along the row, taps beyond it counting as 0, at the columns [From,
// To); Out is 0 at the others.
VISTREL_INLINE void BlurFloatsAcross(const float* __restrict In, float* __restrict Out, int32_t W,
                                     const float* Kernel, int32_t Half, int32_t From, int32_t To)
{
    std::fill_n(Out, W, 0.0f);
    for (int32_t t = -Half; t <= Half; ++t) {
        const float k = Kernel[t + Half];
        for (int32_t x = std::max(From, -t); x < std::min(To, W - t); ++x)
            Out[x] += k * In[x + t];
    }
}

// One row of the blur down the columns at the columns [From, To), 0 at the others: Rows[i] is the row of
// tap i, null beyond the plane.
VISTREL_INLINE void BlurFloatsDown(const float* const* Rows, float* __restrict Out, int32_t W,
                                   const float* Kernel, int32_t Taps, int32_t From, int32_t To)
{
    std::fill_n(Out, W, 0.0f);
    for (int32_t t = 0; t < Taps; ++t) {
        const float* __restrict in = Rows[t];
        if (!in)
            continue;
        const float k = Kernel[t];
        for (int32_t x = From; x < To; ++x)
            Out[x] += k * in[x];
    }
}

// A plane blurred by the symmetric Kernel into another (or into itself): From and Into may be the same.
struct TBlurPass {
    const TScratchFloats* From;
    TScratchFloats* Into;
    const std::vector<float>* Kernel;
};

// Blurs each pass's W x H floats by its kernel, rows then columns, taps beyond the plane counting as 0;
// the passes share each sharing out of the rows. Every pass reads its From along the rows before any
// writes its Into down the columns, so a pass may write a plane that another reads. Every value is summed
// in the same order whatever the threads and the vector build, so the bytes made from it are the same on
// every run.
// The skin's planes are 0 off the skin, and a sum of finite taps times zeros alone is 0 in any order: a
// value whose taps all lie on zeros is left at 0 rather than summed, which spares a quarter of the work
// of the wide blurs around a large face's skin.
void BlurFloats(const std::vector<TBlurPass>& Passes, int32_t W, int32_t H)
{
    const size_t n = size_t(W) * size_t(H);
    std::vector<TScratchFloats> across(Passes.size());
    // Per pass and row, the columns of the row blur that may be other than 0.
    std::vector<std::vector<int32_t>> spanFirst(Passes.size()), spanLast(Passes.size());
    std::vector<char> finite(Passes.size());
    for (size_t p = 0; p < Passes.size(); ++p) {
        across[p].resize(n);
        spanFirst[p].resize(size_t(std::max(H, 0)));
        spanLast[p].resize(size_t(std::max(H, 0)));
        const std::vector<float>& kernel = *Passes[p].Kernel;
        finite[p] = std::all_of(kernel.begin(), kernel.end(), [](float K) { return std::isfinite(K); });
    }
    ParallelRows(0, H, [&](int32_t First, int32_t Last) {
        for (size_t p = 0; p < Passes.size(); ++p) {
            const std::vector<float>& kernel = *Passes[p].Kernel;
            const int32_t half = int32_t(kernel.size() / 2);
            for (int32_t y = First; y < Last; ++y) {
                const float* in = Passes[p].From->data() + size_t(y) * W;
                int32_t from = 0, to = W;
                if (finite[p]) {
                    NonzeroColumns(in, W, from, to);
                    if (from < to)
                        from = std::max(0, from - half), to = std::min(W, to + half);
                }
                spanFirst[p][size_t(y)] = from;
                spanLast[p][size_t(y)] = to;
                CallBuiltForLevel<&BlurFloatsAcross>(in, across[p].data() + size_t(y) * W, W, kernel.data(),
                                                     half, from, to);
            }
        }
    });
    for (const TBlurPass& pass : Passes)
        pass.Into->resize(n);
    ParallelRows(0, H, [&](int32_t First, int32_t Last) {
        std::vector<const float*> rows;
        for (size_t p = 0; p < Passes.size(); ++p) {
            const std::vector<float>& kernel = *Passes[p].Kernel;
            const int32_t half = int32_t(kernel.size() / 2);
            rows.resize(kernel.size());
            for (int32_t y = First; y < Last; ++y) {
                int32_t from = W, to = 0;
                for (int32_t t = -half; t <= half; ++t) {
                    const bool inside = y + t >= 0 && y + t < H;
                    rows[size_t(t + half)] = inside ? across[p].data() + size_t(y + t) * W : nullptr;
                    if (inside) {
                        from = std::min(from, spanFirst[p][size_t(y + t)]);
                        to = std::max(to, spanLast[p][size_t(y + t)]);
                    }
                }
                CallBuiltForLevel<&BlurFloatsDown>(rows.data(), Passes[p].Into->data() + size_t(y) * W, W,
                                                   kernel.data(), int32_t(kernel.size()), from, to);
            }
        }
    });
}

std::vector<float> GaussianTaps(double Sigma)
{
    const int32_t half = std::max(1, int32_t(std::ceil(3 * Sigma)));
    std::vector<float> kernel(size_t(2 * half + 1));
    // A Gaussian narrowing to nothing leaves each pixel as it is; the formula would give 0 / 0 at its middle,
    // and a NaN there spread through every sum it entered (a retouch with no blur made black pixels).
    if (!(Sigma > 0)) {
        kernel[size_t(half)] = 1;
        return kernel;
    }
    for (int32_t i = -half; i <= half; ++i)
        kernel[size_t(i + half)] = float(std::exp(-0.5 * i * i / (Sigma * Sigma)));
    return kernel;
}

// How much each pixel of the W x H layer lies in shade, 0 (lit) to 1: the mean of the brightest channel
// over the skin within Radius, against the lit skin's. Empty when no skin is in shade.
TScratchFloats ShadeOfSkin(const TKIVLayer& Layer, const TScratchFloats& Skin, int32_t Radius)
{
    const int32_t w = Layer.FWidth, h = Layer.FHeight;
    const size_t n = size_t(w) * h;
    // Box sums of the brightness and of the skin over the window, rows then columns, in whole numbers.
    // A row's window holds at most 255 times the layer's width, which 32 bits hold for any layer.
    std::vector<int32_t, TLeftUnset<int32_t>> light(n), count(n);
    ParallelRows(0, h, [&](int32_t First, int32_t Last) {
        std::vector<int32_t> l(size_t(w) + 1), c(size_t(w) + 1);
        for (int32_t y = First; y < Last; ++y) {
            const Byte *r = Layer.FRed->Row(y), *g = Layer.FGreen->Row(y), *b = Layer.FBlue->Row(y);
            const float* skin = Skin.data() + size_t(y) * w;
            for (int32_t x = 0; x < w; ++x) {
                const bool in = skin[x] > 0;
                l[size_t(x) + 1] = l[size_t(x)] + (in ? std::max({r[x], g[x], b[x]}) : 0);
                c[size_t(x) + 1] = c[size_t(x)] + (in ? 1 : 0);
            }
            for (int32_t x = 0; x < w; ++x) {
                const size_t a = size_t(std::max(0, x - Radius)), z = size_t(std::min(w, x + Radius + 1));
                light[size_t(y) * w + x] = l[z] - l[a];
                count[size_t(y) * w + x] = c[z] - c[a];
            }
        }
    });
    // The rows' sums down each column's window, kept running as the window slides down: the mean's
    // sums, where a table of the sums from the top (twice the rows' sums in 64 bits) went through memory
    // once more and held up the threads on its pages.
    TScratchFloats mean(n);
    constexpr int32_t ColumnBlock = 16;
    ParallelItems(0, (w + ColumnBlock - 1) / ColumnBlock, [&](int32_t FirstBlock, int32_t LastBlock) {
        const int32_t x0 = FirstBlock * ColumnBlock, x1 = std::min(w, LastBlock * ColumnBlock);
        std::vector<int64_t> l(size_t(x1 - x0), 0), c(size_t(x1 - x0), 0);
        int32_t top = 0, bottom = 0; // the window's rows [top, bottom)
        for (int32_t y = 0; y < h; ++y) {
            for (; bottom < std::min(h, y + Radius + 1); ++bottom)
                for (int32_t x = x0; x < x1; ++x) {
                    l[size_t(x - x0)] += light[size_t(bottom) * w + x];
                    c[size_t(x - x0)] += count[size_t(bottom) * w + x];
                }
            for (; top < std::max(0, y - Radius); ++top)
                for (int32_t x = x0; x < x1; ++x) {
                    l[size_t(x - x0)] -= light[size_t(top) * w + x];
                    c[size_t(x - x0)] -= count[size_t(top) * w + x];
                }
            for (int32_t x = x0; x < x1; ++x) {
                const size_t i = size_t(y) * w + x;
                mean[i] = Skin[i] > 0 ? float(double(l[size_t(x - x0)]) / double(c[size_t(x - x0)])) : 0;
            }
        }
    });
    float lit = 0;
    if (!ValueAtShare(
            n, LitShare, [&](size_t I) { return Skin[I] > 0; }, [&](size_t I) { return mean[I]; }, lit))
        return {};
    const double reference = lit;
    TScratchFloats shade(n);
    std::atomic<bool> any = false;
    ParallelRows(0, h, [&](int32_t First, int32_t Last) {
        bool some = false;
        for (size_t i = size_t(First) * w; i < size_t(Last) * w; ++i)
            if (Skin[i] > 0 && mean[i] > 0) {
                shade[i] = float(std::clamp((reference / mean[i] - 1) / (1 / FullShade - 1), 0.0, 1.0));
                some = some || shade[i] > 0;
            } else {
                shade[i] = 0;
            }
        if (some)
            any = true;
    });
    if (!any)
        return {};
    return shade;
}

// The whole levels that Back (what goes back per pixel of a W x H plane, in levels) rounds to from
// OneToneLevelFrom on, kept where at least OneToneLevelNeighbours of the pixel's eight neighbours round to
// the same level.
std::vector<int8_t> LevelsInPatches(const TScratchFloats& Back, int32_t W, int32_t H)
{
    std::vector<int8_t> rounded(size_t(W) * H), levels(size_t(W) * H);
    const float up = 1 - OneToneLevelFrom;
    ParallelRows(0, H, [&](int32_t First, int32_t Last) {
        for (size_t i = size_t(First) * W; i < size_t(Last) * W; ++i)
            rounded[i] = int8_t(std::copysign(std::floor(std::abs(Back[i]) + up), Back[i]));
    });
    ParallelRows(0, H, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const int8_t level = rounded[size_t(y) * W + x];
                if (level == 0)
                    continue;
                int32_t same = 0;
                for (int32_t ny = std::max(0, y - 1); ny <= std::min(H - 1, y + 1); ++ny)
                    for (int32_t nx = std::max(0, x - 1); nx <= std::min(W - 1, x + 1); ++nx)
                        same += rounded[size_t(ny) * W + nx] == level;
                // The pixel itself is counted among them.
                if (same >= OneToneLevelNeighbours + 1)
                    levels[size_t(y) * W + x] = level;
            }
    });
    return levels;
}

// The smooth layer evens out the skin's steps below its threshold, and the faint grain of shaded skin
// lies far below it: the retouch took about two fifths of the pores' band there against under a third
// on lit skin, and a turned face's shaded cheek came out as wax. Where the skin lies in shade, the band
// of the pores (from the detail layer's grain up to a hundredth of the face) that the smoothing took
// from the Work copy goes back, held to a level or so (less on a coarse grain, see FaintOwnBand); the
// blotches, wider than that band, stay smoothed. FaceWidth and Grain are in the layer's pixels. Everywhere
// is the least share of the band that goes back on any skin, lit or in shade (0: the shade's alone); where
// it is given, what goes back is held to patches of whole levels (see OneToneLevelNeighbours).
void KeepShadedPores(TKIVLayer& Smooth, const TKIVLayer& Work, const TChannel& Hard, double FaceWidth,
                     double Grain, double Everywhere)
{
    const int32_t w = Smooth.FWidth, h = Smooth.FHeight;
    const size_t n = size_t(w) * h;
    // The grey of what the smoothing took: the pores are a matter of lightness, and one band for the three
    // channels keeps the skin's colour where it goes back. Worked out with the skin and the skin's own grey,
    // in the same pass, although no skin may lie in shade.
    TScratchFloats skin(n), taken(n), own(n);
    ParallelRows(0, h, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const Byte* row = Hard.Row(y);
            const Byte *sr = Smooth.FRed->Row(y), *sg = Smooth.FGreen->Row(y), *sb = Smooth.FBlue->Row(y);
            const Byte *wr = Work.FRed->Row(y), *wg = Work.FGreen->Row(y), *wb = Work.FBlue->Row(y);
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                skin[i] = row[x] ? 1.0f : 0.0f;
                const int32_t d = 77 * (wr[x] - sr[x]) + 150 * (wg[x] - sg[x]) + 29 * (wb[x] - sb[x]);
                taken[i] = skin[i] * float(d) / 256.0f;
                own[i] = skin[i] * float(77 * wr[x] + 150 * wg[x] + 29 * wb[x]) / 256.0f;
            }
        }
    });
    TScratchFloats shade = ShadeOfSkin(Work, skin, std::max(1, Round(FaceWidth / 12)));
    if (Everywhere > 0) {
        if (shade.empty())
            shade.assign(n, 0.0f);
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (size_t i = size_t(First) * w; i < size_t(Last) * w; ++i)
                if (skin[i] > 0)
                    shade[i] = std::max(shade[i], float(Everywhere));
        });
    }
    if (shade.empty())
        return;
    const bool fine = Grain > 0.3;
    const std::vector<float> fineTaps = fine ? GaussianTaps(Grain) : std::vector<float>{};
    const std::vector<float> wideTaps = GaussianTaps(std::max(FaceWidth / 100, 0.5));
    // The skin's own share of each blur, so that the surroundings weigh nothing in it.
    TScratchFloats fineSkin, wideSkin, wide, ownWide;
    std::vector<TBlurPass> blurs{
        {&skin, &wideSkin, &wideTaps}, {&taken, &wide, &wideTaps}, {&own, &ownWide, &wideTaps}};
    if (fine)
        blurs.insert(blurs.end(),
                     {{&skin, &fineSkin, &fineTaps}, {&taken, &taken, &fineTaps}, {&own, &own, &fineTaps}});
    BlurFloats(blurs, w, h);
    // A plane's band at I, from its blurs at the grain (itself without one) and at the wide scale.
    const auto bandOf = [&](const TScratchFloats& Fine, const TScratchFloats& Wide, size_t I) {
        return (fine ? Fine[I] / fineSkin[I] : Fine[I]) - Wide[I] / wideSkin[I];
    };
    // The shaded skin's own band, on average over the shade.
    std::vector<double> rowBand(static_cast<size_t>(h)), rowShade(static_cast<size_t>(h));
    ParallelRows(0, h, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            double b = 0, s = 0;
            for (size_t i = size_t(y) * w; i < size_t(y + 1) * w; ++i)
                if (shade[i] > 0) {
                    b += shade[i] * std::abs(bandOf(own, ownWide, i));
                    s += shade[i];
                }
            rowBand[size_t(y)] = b;
            rowShade[size_t(y)] = s;
        }
    });
    double bandSum = 0, shadeSum = 0;
    for (int32_t y = 0; y < h; ++y)
        bandSum += rowBand[size_t(y)], shadeSum += rowShade[size_t(y)];
    const double ownBand = shadeSum > 0 ? bandSum / shadeSum : 0;
    const float limit = float(PoreBandLimit * (ownBand > FaintOwnBand ? FaintOwnBand / ownBand : 1.0));
    // What goes back is at most the limit: below half a level it would change no value.
    if (limit < 0.45f)
        return;
    TChannel* planes[3] = {Smooth.FRed.get(), Smooth.FGreen.get(), Smooth.FBlue.get()};
    // What goes back on pixel I, 0 where it would be under From levels: it is at most the shade times the
    // lesser of the limit and the band (tanh never exceeds 1 nor its argument), and below that the costly
    // tanh is not worked out.
    const auto backAt = [&](size_t I, float From) {
        if (!(shade[I] > 0))
            return 0.0f;
        const float band = bandOf(taken, wide, I);
        if (shade[I] * std::min(limit, std::abs(band)) < From)
            return 0.0f;
        return shade[I] * limit * std::tanh(band / limit);
    };
    if (Everywhere > 0) {
        TScratchFloats back(n);
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (size_t i = size_t(First) * w; i < size_t(Last) * w; ++i)
                back[i] = backAt(i, OneToneLevelFrom);
        });
        const std::vector<int8_t> levels = LevelsInPatches(back, w, h);
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y)
                for (TChannel* plane : planes) {
                    Byte* row = plane->Row(y);
                    const int8_t* level = &levels[size_t(y) * w];
                    for (int32_t x = 0; x < w; ++x)
                        if (level[x] != 0)
                            row[x] = Byte(std::clamp(int32_t(row[x]) + level[x], 0, 255));
                }
        });
        return;
    }
    ParallelRows(0, h, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // What goes back changes a value only from half a level on.
                const float back = backAt(size_t(y) * w + x, 0.45f);
                if (back == 0)
                    continue;
                for (TChannel* plane : planes) {
                    Byte& v = plane->Row(y)[x];
                    v = Byte(std::clamp(int32_t(std::floor(float(v) + back + 0.5f)), 0, 255));
                }
            }
        }
    });
}
// The same for a smooth layer worked at Scale of the document's pixels, on faces of ShadedPoresFace and more;
// on skin of one tone (OneTone of OneToneOfSkin, 0..1) on faces of OneTonePoresFace and more, and the band
// goes back on the lit skin too, by that share.
void KeepShadedPoresOf(TKIVLayer& Smooth, const TKIVLayer& Work, const TChannel& Hard,
                       const TRetouchParams& Params, double Scale, double OneTone)
{
    if (Params.FaceSize >= (OneTone > 0 ? OneTonePoresFace : ShadedPoresFace))
        KeepShadedPores(Smooth, Work, Hard, Params.FaceSize * Scale, Params.SkinGrain * Scale, OneTone);
}

// The detail layer holds half the high-pass in steps of two levels over a blur of whole levels, and the
// smooth layer comes back to the document's size in whole levels: the skin's fine texture is rounded in
// each layer, and the two staircases fall in other places. In colour each channel's steps fall apart and
// mostly cancel in the light; on skin of one tone the three channels step together, and grey copies of 200
// to 300 pixels came out with 5.6-10.8 % more of their finest (3x3) texture than they went in with, 9-10
// points of it from the detail's steps alone (over the original's own blur in place of the smooth layer).
// There the smooth layer can take the steps the detail leaves out, so that the two add up to the original
// plus the smoothing's change, rounded once: the change is the smooth layer's skin, each pixel the mean of
// the skin around it weighed 1-2-1 each way (its own staircase spread back over a pixel or two), less the
// original's blur over the skin at the detail's grain. Rounded once, that change draws whole-level contours
// of its own, which on skin as even as a soft picture's (a third of a level of fine texture) add a tenth of
// that texture and more, where the detail's steps had rounded as much of it away. So the smooth layer is
// folded tile by tile (FoldTile pixels square) where that brings the tile's fine texture, in the light,
// nearer the original's without taking it above the original's where it was not above it before: the face
// in warm light keeps the texture it had and 1-5 points more of its finest pores. OneTone (of
// OneToneOfSkin, 0..1) is the share the folded skin moves the smooth layer; Lift is the recombination's,
// in 256ths of a level.
constexpr int32_t FoldTile = 9;
// Below this face width the skin comes out with a tenth to a half less of its fine texture and the fold
// has nothing to mend, while the 1-2-1 mean spreads over a larger share of the features: folded, faces of
// 60 to 110 pixels kept up to 2 points fewer of their strongest edges and of their mid pores, and the
// light rim along their border rose by up to 1.2 levels.
constexpr int32_t OneToneFoldFace = 130;

// |8 V - the eight around V| along a row of W values, with the rows Above and Below, at the columns that
// have a neighbour on either side.
VISTREL_INLINE void FineTextureRow(const uint16_t* __restrict Above, const uint16_t* __restrict Row,
                                   const uint16_t* __restrict Below, int32_t W, int32_t* __restrict Out)
{
    for (int32_t x = 1; x + 1 < W; ++x) {
        const int32_t around = Above[x - 1] + Above[x] + Above[x + 1] + Row[x - 1] + Row[x + 1] +
                               Below[x - 1] + Below[x] + Below[x + 1];
        Out[x] = std::abs(8 * Row[x] - around);
    }
}

// The fine texture, |9 V - the 3 x 3 sum|, of each of Planes (W x H, the edge repeated beyond it) summed
// over FoldTile x FoldTile tiles, tile by tile along the rows.
template <size_t Count>
std::array<std::vector<int64_t>, Count>
TileTextures(const std::array<const std::vector<uint16_t, TLeftUnset<uint16_t>>*, Count>& Planes, int32_t W,
             int32_t H)
{
    const int32_t across = (W + FoldTile - 1) / FoldTile, down = (H + FoldTile - 1) / FoldTile;
    std::array<std::vector<int64_t>, Count> sums;
    for (auto& sum : sums)
        sum.assign(size_t(across) * down, 0);
    ParallelRows(0, down, [&](int32_t First, int32_t Last) {
        std::vector<int32_t> texture(size_t(std::max(W, 0)));
        for (int32_t y = First * FoldTile; y < std::min(H, Last * FoldTile); ++y) {
            const size_t above = size_t(std::max(y - 1, 0)) * W, row = size_t(y) * W,
                         below = size_t(std::min(y + 1, H - 1)) * W;
            for (size_t k = 0; k < Count; ++k) {
                const uint16_t* v = Planes[k]->data();
                int64_t* tiles = sums[k].data() + size_t(y / FoldTile) * across;
                // The columns with a neighbour on either side go through vectors; the edges repeat.
                CallBuiltForLevel<&FineTextureRow>(v + above, v + row, v + below, W, texture.data());
                for (const int32_t x : {0, W - 1}) {
                    if (x >= W)
                        break;
                    const int32_t l = std::max(x - 1, 0), r = std::min(x + 1, W - 1);
                    const int32_t around = v[above + l] + v[above + x] + v[above + r] + v[row + l] +
                                           v[row + r] + v[below + l] + v[below + x] + v[below + r];
                    texture[size_t(x)] = std::abs(8 * v[row + x] - around);
                }
                for (int32_t x0 = 0; x0 < W; x0 += FoldTile) {
                    int64_t sum = 0;
                    for (int32_t x = x0; x < std::min(W, x0 + FoldTile); ++x)
                        sum += texture[size_t(x)];
                    tiles[x0 / FoldTile] += sum;
                }
            }
        }
    });
    return sums;
}

// Whether planes A and B hold the same bytes over R. On a grey picture they do, and all of R is read:
// six planes of a large face, which on the calling thread alone held up the others for 3 ms.
bool SameOver(const TChannel& A, const TChannel& B, const TRect& R)
{
    std::atomic<bool> same{true};
    ParallelRows(R.Top, R.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last && same.load(std::memory_order_relaxed); ++y)
            if (std::memcmp(A.RowAt(y, R.Left), B.RowAt(y, R.Left), size_t(R.Width())) != 0)
                same = false;
    });
    return same;
}

// Whether the layer's three planes hold the same bytes: a grey picture's.
bool PlanesAlike(const TKIVLayer& Layer)
{
    const TRect all = Layer.FRed->Bounds();
    return Layer.FGreen->Bounds() == all && Layer.FBlue->Bounds() == all &&
           SameOver(*Layer.FRed, *Layer.FGreen, all) && SameOver(*Layer.FRed, *Layer.FBlue, all);
}

// A level V lifted by Lift (in FineLiftUnit parts of a level), rounded half away from zero and held to a
// byte: in whole numbers, where the sum in floats was exact, without a call into the maths library for
// each pixel.
VISTREL_INLINE int32_t LiftedLevel(Byte V, int32_t Lift)
{
    static_assert(FineLiftUnit == 256, "the rounding below divides by a shift");
    return std::clamp((int32_t(V) * FineLiftUnit + Lift + FineLiftUnit / 2) >> 8, 0, 255);
}

// One row's share, by Weight, of the light of the original B, of the recombination with the smooth layer
// V as it is and with it folded (Folded), for the detail D; First starts the sums.
VISTREL_INLINE void AddFoldLights(const Byte* __restrict B, const Byte* __restrict V,
                                  const Byte* __restrict Folded, const Byte* __restrict D,
                                  const int32_t* __restrict Lift, int32_t Weight, bool First, int32_t W,
                                  uint16_t* __restrict Original, uint16_t* __restrict AsIs,
                                  uint16_t* __restrict Fold)
{
    for (int32_t x = 0; x < W; ++x) {
        const int32_t lift = Lift[D[x]];
        Original[x] = uint16_t((First ? 0 : Original[x]) + Weight * B[x]);
        AsIs[x] = uint16_t((First ? 0 : AsIs[x]) + Weight * LiftedLevel(V[x], lift));
        Fold[x] = uint16_t((First ? 0 : Fold[x]) + Weight * LiftedLevel(Folded[x], lift));
    }
}

void FoldDetailSteps(TKIVLayer& Smooth, const TKIVLayer& Detail, const TKIVLayer& Original,
                     const TChannel& Coverage, const std::array<int32_t, 256>& Lift, double Grain,
                     double OneTone)
{
    const TRect r = IntersectRect(IntersectRect(Smooth.FRed->Bounds(), Detail.FRed->Bounds()),
                                  IntersectRect(Coverage.Bounds(), Original.FRed->Bounds()));
    if (r.IsEmpty() || !(OneTone > 0) || !(Grain > 0))
        return;
    const float share = float(std::min(OneTone, 1.0));
    // The original's blur over the skin alone, read as far around the skin's rectangle as the kernel
    // reaches, so that the surroundings weigh nothing in it.
    const std::vector<float> taps = GaussianTaps(Grain);
    const int32_t reach = int32_t(taps.size() / 2);
    const TRect p = IntersectRect(TRect{r.Left - reach, r.Top - reach, r.Right + reach, r.Bottom + reach},
                                  IntersectRect(Original.FRed->Bounds(), Coverage.Bounds()));
    const int32_t pw = p.Width(), ph = p.Height(), w = r.Width(), h = r.Height();
    const size_t n = size_t(w) * h;
    // The skin, blurred in place with the first channel.
    TScratchFloats skinBlur(size_t(pw) * ph), plane(size_t(pw) * ph);
    ParallelRows(0, ph, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const Byte* hard = Coverage.RowAt(p.Top + y, p.Left);
            float* out = skinBlur.data() + size_t(y) * pw;
            for (int32_t x = 0; x < pw; ++x)
                out[x] = hard[x] > 127 ? 1.0f : 0.0f;
        }
    });
    const std::array<std::tuple<TChannel*, const TChannel*, const TChannel*>, 3> planes{
        {{Smooth.FRed.get(), Detail.FRed.get(), Original.FRed.get()},
         {Smooth.FGreen.get(), Detail.FGreen.get(), Original.FGreen.get()},
         {Smooth.FBlue.get(), Detail.FBlue.get(), Original.FBlue.get()}}};
    // A channel with the same bytes as the one before it in all three layers (every channel of a grey
    // picture) is worked once, with the weights of both.
    std::array<int32_t, 3> weights{77, 150, 29};
    std::array<size_t, 3> worked{0, 1, 2};
    for (size_t c = 1; c < planes.size(); ++c) {
        const auto& [smooth, detail, original] = planes[c];
        const auto& [smoothBefore, detailBefore, originalBefore] = planes[c - 1];
        if (SameOver(*original, *originalBefore, p) && SameOver(*detail, *detailBefore, r) &&
            SameOver(*smooth, *smoothBefore, r)) {
            worked[c] = worked[c - 1];
            weights[worked[c]] += weights[c];
            weights[c] = 0;
        }
    }
    // The light (in 256ths) of the original and of the recombination with the smooth layer as it is and
    // folded, and each channel's folded smooth layer; the first channel writes every pixel of them, on
    // every thread, rather than the calling thread filling them first.
    std::vector<uint16_t, TLeftUnset<uint16_t>> lightOriginal(n), lightAsIs(n), lightFolded(n);
    std::array<std::vector<Byte, TLeftUnset<Byte>>, 3> folded;
    for (size_t c = 0; c < planes.size(); ++c) {
        if (worked[c] != c)
            continue;
        // Named one by one: the rows' lambdas below capture them, which a structured binding cannot be
        // under every compiler the house builds with.
        TChannel* const smooth = std::get<0>(planes[c]);
        const TChannel* const detail = std::get<1>(planes[c]);
        const TChannel* const original = std::get<2>(planes[c]);
        ParallelRows(0, ph, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                const Byte* in = original->RowAt(p.Top + y, p.Left);
                const Byte* hard = Coverage.RowAt(p.Top + y, p.Left);
                float* out = plane.data() + size_t(y) * pw;
                for (int32_t x = 0; x < pw; ++x)
                    out[x] = hard[x] > 127 ? float(in[x]) : 0.0f;
            }
        });
        // The skin's own blur goes with the first channel's, in the same sharing out of the rows. The
        // channel's plane is blurred in place, since the next channel fills it afresh, and the skin too,
        // since the planes read the hard part itself: two planes of the rectangle's size less of fresh
        // memory.
        if (c == 0)
            BlurFloats({{&skinBlur, &skinBlur, &taps}, {&plane, &plane, &taps}}, pw, ph);
        else
            BlurFloats({{&plane, &plane, &taps}}, pw, ph);
        const TScratchFloats& blur = plane;
        folded[c].resize(n);
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                const Byte* d = detail->RowAt(r.Top + y, r.Left);
                const Byte* b = original->RowAt(r.Top + y, r.Left);
                const Byte* v = smooth->RowAt(r.Top + y, r.Left);
                Byte* out = folded[c].data() + size_t(y) * w;
                const size_t at = size_t(y + r.Top - p.Top) * pw + size_t(r.Left - p.Left);
                // The rows above, at and below, with their hard part, where they lie in the rectangle.
                std::array<const Byte*, 3> hard{}, rows{};
                for (int32_t dy = -1; dy <= 1; ++dy)
                    if (y + dy >= 0 && y + dy < h) {
                        hard[size_t(dy + 1)] = Coverage.RowAt(r.Top + y + dy, r.Left);
                        rows[size_t(dy + 1)] = smooth->RowAt(r.Top + y + dy, r.Left);
                    }
                std::memcpy(out, v, size_t(w));
                // Where the rows above and below lie in the rectangle, a pixel with a neighbour on either
                // side takes its taps without asking where they lie.
                const bool between = hard[0] && hard[2];
                for (int32_t x = 0; x < w; ++x) {
                    if (hard[1][x] <= 127 || !(skinBlur[at + x] > 0))
                        continue;
                    int32_t sum = 0, count = 0;
                    if (between && x >= 1 && x + 1 < w) {
                        for (size_t j = 0; j < 3; ++j)
                            for (int32_t dx = -1; dx <= 1; ++dx)
                                if (hard[j][x + dx] > 127) {
                                    const int32_t k = (dx == 0 ? 2 : 1) * (j == 1 ? 2 : 1);
                                    sum += k * rows[j][x + dx], count += k;
                                }
                    } else {
                        for (size_t j = 0; j < 3; ++j)
                            for (int32_t dx = -1; hard[j] && dx <= 1; ++dx)
                                if (x + dx >= 0 && x + dx < w && hard[j][x + dx] > 127) {
                                    const int32_t k = (dx == 0 ? 2 : 1) * (j == 1 ? 2 : 1);
                                    sum += k * rows[j][x + dx], count += k;
                                }
                    }
                    const float lift = float(Lift[d[x]]) / FineLiftUnit;
                    const float change = float(sum) / float(count) - blur[at + x] / skinBlur[at + x];
                    const float moved = float(v[x]) + share * (float(b[x]) + change - lift - float(v[x]));
                    out[x] = Byte(std::clamp(int32_t(std::floor(moved + 0.5f)), 0, 255));
                }
                const size_t i = size_t(y) * w;
                CallBuiltForLevel<&AddFoldLights>(b, v, static_cast<const Byte*>(out), d, Lift.data(),
                                                  weights[c], c == 0, w, lightOriginal.data() + i,
                                                  lightAsIs.data() + i, lightFolded.data() + i);
            }
        });
    }
    const auto textures = TileTextures<3>({&lightOriginal, &lightAsIs, &lightFolded}, w, h);
    const auto &own = textures[0], &asIs = textures[1], &fold = textures[2];
    const int32_t across = (w + FoldTile - 1) / FoldTile;
    ParallelRows(0, h, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t t = size_t(y / FoldTile) * across + size_t(x / FoldTile);
                const bool nearer = std::abs(fold[t] - own[t]) < std::abs(asIs[t] - own[t]);
                if (!nearer || (fold[t] > own[t] && asIs[t] <= own[t]))
                    continue;
                const size_t i = size_t(y) * w + x;
                for (size_t c = 0; c < planes.size(); ++c)
                    std::get<0>(planes[c])->RowAt(r.Top + y, r.Left)[x] = folded[worked[c]][i];
            }
    });
}

// The same for the smooth layer of a retouch with Params, on faces of OneToneFoldFace and more whose detail
// is the original's own high-pass.
void FoldDetailStepsOf(TKIVLayer& Smooth, const TKIVLayer& Detail, const TKIVLayer& Original,
                       const TChannel& Coverage, const TRetouchParams& Params, double OneTone)
{
    if (Params.FaceSize >= OneToneFoldFace && Params.SkinType == SkinTypeNatural)
        FoldDetailSteps(Smooth, Detail, Original, Coverage, RetouchDetailLift(Params), Params.SkinGrain,
                        OneTone);
}

// The smooth layer's filters average the skin under the hard part alone, so towards its border their
// window holds less and less skin, all of it on the inside. On skin told by light the border lies where
// the skin darkens, and a dark line or band of shade runs along it or into it: the cheek's shade before a
// pale backdrop, the groove beside the nose's bridge below a lid left out. The smoothing evens out the
// part of it inside the border and leaves the part outside as it was, and the feather blends the lifted
// skin into the untouched surroundings: the grey and sepia copies of a blonde's face showed a light rim of
// 1.3-1.4 levels at 60 and 100 pixels, where her colour picture, whose border lies on the face's outline,
// showed none. Mirroring the skin through the border for the filters took a tenth of it off, for the
// shade at the border is a groove or a band rather than a slope. So where the smoothing lifts the skin's
// level, its change counts at a pixel by how much of its reach lies on the hard part: in full where all of
// it does, not at all where half of it does, on the border. Where it lowers the level (a light blotch or
// speck by the border) it counts in full: faded both ways, the smoothing left the blotches of the patchy
// selections of faces looking down by 4.4-4.9 % (the goal is 5 %) with half this reach. The lift counts
// in full from BorderLift levels of the skin's mean over that reach on; on skin of one tone (OneTone of
// OneToneOfSkin, 0..1) by that share. The copies' rims stay under 0.9 levels and their blotches fall by
// 5.4 % and more (5.5 % before). Counted in full from a level, the sepia copy of a face of 240 pixels
// under its colour picture's selection smoothed its blotches 0.48 points less than the colour picture
// (0.28 before; 0.44 now), next to the half point a copy may fall behind.
constexpr float BorderLift = 1.5f;

// The share of the smoothing's change that each pixel of the working layer keeps: Work before the
// smoothing, Smooth after it, under the hard part Hard, for a smoothing that reaches Reach pixels.
TScratchFloats SmoothingKeptAtBorder(const TChannel& Hard, const TKIVLayer& Work, const TKIVLayer& Smooth,
                                     double Reach)
{
    const int32_t w = Hard.FWidth, h = Hard.FHeight;
    const size_t n = size_t(w) * h;
    TScratchFloats skin(n), lift(n), skinBlur, liftBlur;
    ParallelRows(0, h, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const Byte* hard = Hard.Row(y);
            const Byte *r = Work.FRed->Row(y), *g = Work.FGreen->Row(y), *b = Work.FBlue->Row(y);
            const Byte *sr = Smooth.FRed->Row(y), *sg = Smooth.FGreen->Row(y), *sb = Smooth.FBlue->Row(y);
            float* in = skin.data() + size_t(y) * w;
            float* up = lift.data() + size_t(y) * w;
            for (int32_t x = 0; x < w; ++x) {
                in[x] = hard[x] ? 1.0f : 0.0f;
                up[x] = in[x] * (0.299f * float(sr[x] - r[x]) + 0.587f * float(sg[x] - g[x]) +
                                 0.114f * float(sb[x] - b[x]));
            }
        }
    });
    std::vector<float> taps = GaussianTaps(Reach);
    float sum = 0;
    for (const float t : taps)
        sum += t;
    for (float& t : taps)
        t /= sum;
    BlurFloats({{&skin, &skinBlur, &taps}, {&lift, &liftBlur, &taps}}, w, h);
    TScratchFloats kept(n);
    ParallelRows(0, h, [&](int32_t First, int32_t Last) {
        for (size_t i = size_t(First) * w; i < size_t(Last) * w; ++i) {
            const float share = skinBlur[i], lifted = share > 1e-3f ? liftBlur[i] / share : 0.0f;
            const float fade = std::clamp(lifted / BorderLift, 0.0f, 1.0f);
            kept[i] = 1 - fade * (1 - std::clamp(2 * share - 1, 0.0f, 1.0f));
        }
    });
    return kept;
}

// What a smooth layer worked at Across x Down pixels keeps of its change along its hard part's border.
struct TBorderKept {
    TScratchFloats Kept;
    int32_t Across = 0, Down = 0;
};

// For the smooth layer Smooth of a retouch with Params, made from Work under Hard by the edge-preserving
// blur of Radius and a Gaussian of Sigma, on skin of one tone OneTone; nothing on colour skin or for a
// detail that is not the original's own high-pass.
TBorderKept BorderKeptOf(const TKIVLayer& Smooth, const TKIVLayer& Work, const TChannel& Hard,
                         const TRetouchParams& Params, int32_t Radius, double Sigma, double OneTone)
{
    if (!(OneTone > 0) || Params.SkinType != SkinTypeNatural)
        return {};
    return {SmoothingKeptAtBorder(Hard, Work, Smooth, Radius + 3 * Sigma), Smooth.FWidth, Smooth.FHeight};
}

// Moves the document-sized smooth layer Smooth, over the pixels Coverage selects, towards the layer that
// recombined with Detail gives Original back, by the share of its change Kept leaves out (worked out over
// the same rectangle), times OneTone.
void KeepBorderOf(TKIVLayer& Smooth, const TKIVLayer& Detail, const TKIVLayer& Original,
                  const TChannel& Coverage, const TRetouchParams& Params, const TBorderKept& Kept,
                  double OneTone)
{
    const TRect r = IntersectRect(IntersectRect(Smooth.FRed->Bounds(), Detail.FRed->Bounds()),
                                  IntersectRect(Coverage.Bounds(), Original.FRed->Bounds()));
    const int32_t across = Kept.Across, down = Kept.Down;
    if (r.IsEmpty() || across < 1 || down < 1 || Kept.Kept.size() != size_t(across) * size_t(down))
        return;
    const std::array<int32_t, 256> lift = RetouchDetailLift(Params);
    const float tone = float(std::min(OneTone, 1.0));
    const double kx = double(across) / Smooth.FWidth, ky = double(down) / Smooth.FHeight;
    const std::array<std::tuple<TChannel*, const TChannel*, const TChannel*>, 3> planes{
        {{Smooth.FRed.get(), Detail.FRed.get(), Original.FRed.get()},
         {Smooth.FGreen.get(), Detail.FGreen.get(), Original.FGreen.get()},
         {Smooth.FBlue.get(), Detail.FBlue.get(), Original.FBlue.get()}}};
    // The working layer's columns around each column of the rectangle, and the share between them, are
    // the same on every row: worked out per pixel, they took a third of this pass's time.
    const int32_t w = r.Width();
    std::vector<int32_t> left(size_t(w), 0), right(size_t(w), 0);
    std::vector<float> towardRight(size_t(w), 0.0f);
    for (int32_t x = 0; x < w; ++x) {
        const double wx = std::clamp((x + r.Left - Smooth.FLeft + 0.5) * kx - 0.5, 0.0, double(across - 1));
        left[size_t(x)] = int32_t(wx);
        right[size_t(x)] = std::min(left[size_t(x)] + 1, across - 1);
        towardRight[size_t(x)] = float(wx - left[size_t(x)]);
    }
    ParallelRows(r.Top, r.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const Byte* cover = Coverage.RowAt(y, r.Left);
            // The working layer's rows around this one, and the share between them.
            const double wy = std::clamp((y - Smooth.FTop + 0.5) * ky - 0.5, 0.0, double(down - 1));
            const int32_t y0 = int32_t(wy), y1 = std::min(y0 + 1, down - 1);
            const float fy = float(wy - y0);
            const float *top = Kept.Kept.data() + size_t(y0) * across,
                        *bottom = Kept.Kept.data() + size_t(y1) * across;
            std::array<Byte*, 3> smooth{};
            std::array<const Byte*, 3> detail{}, original{};
            for (size_t c = 0; c < planes.size(); ++c) {
                smooth[c] = std::get<0>(planes[c])->RowAt(y, r.Left);
                detail[c] = std::get<1>(planes[c])->RowAt(y, r.Left);
                original[c] = std::get<2>(planes[c])->RowAt(y, r.Left);
            }
            for (int32_t x = 0; x < w; ++x) {
                if (!cover[x])
                    continue;
                const int32_t x0 = left[size_t(x)], x1 = right[size_t(x)];
                const float fx = towardRight[size_t(x)];
                const float kept = (1 - fy) * ((1 - fx) * top[x0] + fx * top[x1]) +
                                   fy * ((1 - fx) * bottom[x0] + fx * bottom[x1]);
                const float share = 1 - tone * (1 - kept);
                if (share >= 1)
                    continue;
                for (size_t c = 0; c < planes.size(); ++c) {
                    Byte& v = smooth[c][x];
                    const float own = float(original[c][x]) - float(lift[detail[c][x]]) / FineLiftUnit;
                    const float moved = own + share * (float(v) - own);
                    v = Byte(std::clamp(int32_t(std::floor(moved + 0.5f)), 0, 255));
                }
            }
        }
    });
}

std::unique_ptr<TKIVLayer> NewLayerAt(int32_t Width, int32_t Height, int32_t Left, int32_t Top,
                                      TKIVSelect* Selection)
{
    auto layer = std::make_unique<TKIVLayer>(TKIVLayer::CreateWithOrigin(Width, Height, Left, Top));
    layer->SetSelection(Selection);
    return layer;
}

// Small resized into Layer, every pixel of Layer written. A grey picture's smooth layer has three like
// planes: one is enlarged and copied, as the fold works such planes once. The others' steps still move
// the bar.
void ResizeSmoothInto(const TKIVLayer& Small, TKIVLayer& Layer)
{
    const auto& corners = Small.FRed->FCorners;
    const bool sameCorners =
        std::equal(std::begin(corners), std::end(corners), std::begin(Small.FGreen->FCorners)) &&
        std::equal(std::begin(corners), std::end(corners), std::begin(Small.FBlue->FCorners));
    const TRect target = Layer.FRed->Bounds();
    if (Small.FAlpha || Layer.FAlpha || !sameCorners || Small.FWidth <= 0 || Layer.FWidth <= 0 ||
        Layer.FHeight <= 0 || Layer.FGreen->Bounds() != target || Layer.FBlue->Bounds() != target ||
        !PlanesAlike(Small)) {
        Small.ResizeInto(Layer);
        return;
    }
    Small.FRed->ResizeInto(*Layer.FRed);
    for (TChannel* plane : {Layer.FGreen.get(), Layer.FBlue.get()}) {
        CopyPlaneOverlap(*plane, *Layer.FRed);
        std::copy(std::begin(Layer.FRed->FCorners), std::end(Layer.FRed->FCorners),
                  std::begin(plane->FCorners));
        for (int32_t row = 0; row < Layer.FHeight; ++row)
            ProgressStep();
    }
}

// The held layer renewed for a build of Width x Height at (Left, Top); see TKIVLayer::Renew. A build
// that writes every pixel (KeptPlanesAreZeroed false) gets planes of a new size unset: the retouch stage
// begins with placeholder layers, and zeroing the six planes of a face of 1,500 pixels (40 MB) took the
// calling thread 3 ms while the others waited, for bytes the build overwrote at once.
TKIVLayer& RenewedLayer(std::unique_ptr<TKIVLayer>& Held, int32_t Width, int32_t Height, int32_t Left,
                        int32_t Top, bool KeptPlanesAreZeroed)
{
    const auto sized = [&](const std::unique_ptr<TChannel>& Plane) {
        return Plane && Plane->FWidth == std::max(Width, 0) && Plane->FHeight == std::max(Height, 0);
    };
    if (Held && sized(Held->FRed) && sized(Held->FGreen) && sized(Held->FBlue)) {
        Held->Renew(Width, Height, Left, Top, KeptPlanesAreZeroed);
    } else if (KeptPlanesAreZeroed) {
        Held = std::make_unique<TKIVLayer>(TKIVLayer::CreateWithOrigin(Width, Height, Left, Top));
    } else {
        Held = std::make_unique<TKIVLayer>(TKIVLayer::CreateWithOrigin(0, 0, Left, Top));
        Held->AdoptPixelArrays(TPixelArray::Uninitialised(Width, Height),
                               TPixelArray::Uninitialised(Width, Height),
                               TPixelArray::Uninitialised(Width, Height), TPixelArray(), std::max(Width, 0),
                               std::max(Height, 0));
        for (TChannel* plane : {Held->FRed.get(), Held->FGreen.get(), Held->FBlue.get()})
            plane->ResetCorners();
    }
    return *Held;
}

// The progress bar is completed however the build ends.
struct TProgressCompletion {
    TProgressCompletion(int32_t DocumentWidth, int32_t DocumentHeight)
    {
        const int64_t total = (int64_t(DocumentWidth) + DocumentHeight) * 9 + 600;
        ProgressSetTotal(int32_t(std::min<int64_t>(total, INT32_MAX)));
    }
    ~TProgressCompletion() { ProgressFinish(); }
    TProgressCompletion(const TProgressCompletion&) = delete;
    TProgressCompletion& operator=(const TProgressCompletion&) = delete;
};

void HighPassBySkinType(TKIVLayer& Detail, const TKIVLayer& Source, const TRect& R, double Grain,
                        int32_t SkinType)
{
    if (SkinType == SkinTypeNatural || SkinType == SkinTypeTexture)
        Detail.HighPassRect(Source, R, Grain);
    else
        Detail.HighPassReliefRect(Source, R, Grain);
}

// The pieces of Area around Inner (Inner itself first), none of them empty.
std::vector<TRect> PiecesAround(const TRect& Area, const TRect& Inner)
{
    if (Inner.IsEmpty())
        return {Area};
    const std::vector<TRect> all{Inner,
                                 {Area.Left, Area.Top, Area.Right, Inner.Top},
                                 {Area.Left, Inner.Bottom, Area.Right, Area.Bottom},
                                 {Area.Left, Inner.Top, Inner.Left, Inner.Bottom},
                                 {Inner.Right, Inner.Top, Area.Right, Inner.Bottom}};
    std::vector<TRect> pieces;
    std::copy_if(all.begin(), all.end(), std::back_inserter(pieces),
                 [](const TRect& R) { return !R.IsEmpty(); });
    return pieces;
}

// Whether the plane reads 0 everywhere in R (it reads 0 off its own rectangle).
bool ZeroOver(const TChannel& Plane, const TRect& R)
{
    const TRect r = IntersectRect(R, Plane.Bounds());
    std::atomic<bool> zero{true};
    ParallelRows(r.Top, r.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last && zero.load(std::memory_order_relaxed); ++y) {
            const Byte* row = Plane.RowAt(y, r.Left);
            Byte any = 0;
            for (int32_t x = 0; x < r.Width(); ++x)
                any |= row[x];
            if (any)
                zero = false;
        }
    });
    return zero;
}

bool Contains(const TRect& Outer, const TRect& Inner)
{
    return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
           Inner.Bottom <= Outer.Bottom;
}

// R's rows of the three planes of Source into Dest's, in one sharing out of the rows.
void CopyRows(TKIVLayer& Dest, const TKIVLayer& Source, const TRect& R)
{
    const std::array<std::pair<TChannel*, const TChannel*>, 3> planes{
        {{Dest.FRed.get(), Source.FRed.get()},
         {Dest.FGreen.get(), Source.FGreen.get()},
         {Dest.FBlue.get(), Source.FBlue.get()}}};
    ParallelRows(R.Top, R.Bottom, [&](int32_t First, int32_t Last) {
        for (const auto& [to, from] : planes)
            for (int32_t y = First; y < Last; ++y)
                std::copy_n(from->RowAt(y, R.Left), R.Width(), to->RowAt(y, R.Left));
    });
}

// The scaled pattern repeated from the layer's top-left pixel.
void TileInto(TKIVLayer& Layer, const QImage& Pattern)
{
    const int32_t pw = Pattern.width(), ph = Pattern.height();
    for (int32_t y = 0; y < Layer.FHeight; ++y) {
        const Byte* source = Pattern.constScanLine(y % ph);
        Byte* red = Layer.FRed->Row(y);
        Byte* green = Layer.FGreen->Row(y);
        Byte* blue = Layer.FBlue->Row(y);
        for (int32_t x = 0; x < Layer.FWidth; ++x) {
            const Byte* p = source + 4 * (x % pw);
            blue[x] = p[0];
            green[x] = p[1];
            red[x] = p[2];
        }
    }
}

// ---- Bitmap scaling -----------------------------------------------------------------------------

// One channel of a 32-bit bitmap row.
inline int32_t At(const Byte* Row, int32_t X, int32_t Channel)
{
    return Row[4 * X + Channel];
}

long double Lerp(int32_t A, int32_t B, long double F)
{
    return A == B ? A : (1 - F) * A + F * B;
}

void EnlargeInto(const QImage& Source, QImage& Target, long double Step)
{
    const int32_t w = Source.width(), h = Source.height();
    long double sy = 0;
    for (int32_t y = 0; y < Target.height(); ++y, sy += Step) {
        const int32_t r = std::min(int32_t(sy), h - 1);
        const long double fy = sy - r;
        const Byte* row0 = Source.constScanLine(r);
        const Byte* row1 = Source.constScanLine(std::min(r + 1, h - 1));
        Byte* out = Target.scanLine(y);
        long double sx = 0;
        for (int32_t x = 0; x < Target.width(); ++x, sx += Step) {
            const int32_t t = std::min(int32_t(sx), w - 1);
            const long double fx = sx - t;
            for (int32_t c = 0; c < 3; ++c) {
                if (t >= w - 1 || r >= h - 1) {
                    out[4 * x + c] = Byte(At(row0, t, c));
                    continue;
                }
                const long double top = Lerp(At(row0, t, c), At(row0, t + 1, c), fx);
                const long double bottom = Lerp(At(row1, t, c), At(row1, t + 1, c), fx);
                const long double v = top == bottom ? top : top * (1 - fy) + bottom * fy;
                out[4 * x + c] = Byte(std::clamp(Round(double(v)), 0, 255));
            }
            out[4 * x + 3] = 255;
        }
    }
}

void ShrinkInto(const QImage& Source, QImage& Target, long double Step)
{
    const int32_t w = Source.width(), h = Source.height();
    long double sy = 0;
    for (int32_t y = 0; y < Target.height(); ++y, sy += Step) {
        const int32_t rowFirst = int32_t(sy);
        const int32_t rowLast = std::min(Round(double((y + 1) * Step)), h);
        Byte* out = Target.scanLine(y);
        long double sx = 0;
        for (int32_t x = 0; x < Target.width(); ++x, sx += Step) {
            const int32_t colFirst = int32_t(sx);
            const int32_t colLast = std::min(Round(double(sx + Step)), w);
            int64_t sum[3] = {0, 0, 0};
            int64_t count = 0;
            for (int32_t r = rowFirst; r < rowLast; ++r) {
                const Byte* row = Source.constScanLine(r);
                for (int32_t t = colFirst; t < colLast; ++t, ++count)
                    for (int32_t c = 0; c < 3; ++c)
                        sum[c] += At(row, t, c);
            }
            for (int32_t c = 0; c < 3; ++c)
                out[4 * x + c] = count > 0 ? Byte(Round(double(sum[c]) / double(count))) : Byte(255);
            out[4 * x + 3] = 255;
        }
    }
}

} // namespace

// ---- Reporting ----------------------------------------------------------------------------------

void TProblemReporter::Report(const std::string& Message)
{
    if (std::find(FShown.begin(), FShown.end(), Message) != FShown.end())
        return;
    FShown.push_back(Message);
    if (FShow)
        FShow(Message);
}

void TMyFilter::ReportProblem(const std::string& Message)
{
    LogLine(Message);
    if (FReporter)
        FReporter->Report(Message);
}

// ---- Options ------------------------------------------------------------------------------------

void TMyFilter::SetHighContrast(bool Value, int32_t Opacity)
{
    Retouch.FParams.HighContrast = Value;
    Retouch.FParams.ContrastOpacity = Opacity;
    UpdateRetouchPreview(false);
}

void TMyFilter::SetHighlightClip(bool Value)
{
    Retouch.FParams.HighlightClip = Value;
    UpdateRetouchPreview(false);
}

// ---- Recombination ------------------------------------------------------------------------------

void TMyFilter::UpdateRetouchPreview(bool DirtyOnly)
{
    if (FEditMode != emRetouch || !Retouch.FRetouchActive)
        return;
    BlendRetouch(DirtyOnly ? FDirtyRect : FWorking->Bounds());
}

// Recombines piece by piece straight into the working layer; the retouch layers, which cover only the
// selection's bounds, are read in place instead of being copied out to the document's size.
void TMyFilter::BlendRetouch(const TRect& Area)
{
    const TRect area = IntersectRect(Area, FWorking->Bounds());
    if (area.IsEmpty())
        return;
    const TRect layers = IntersectRect(Retouch.FRetouchDetail->Bounds(), Retouch.FRetouchSmooth->Bounds());
    const TChannel* mask = FWorking->FSelection ? FWorking->FSelection->FCoverage.get() : nullptr;
    const std::array<int32_t, 256> lift = RetouchDetailLift(Retouch.FParams);
    const TRect inner = IntersectRect(area, layers);
    for (const TRect& piece : PiecesAround(area, inner)) {
        // Where nothing is selected the result is the original itself.
        if (piece != inner && mask && ZeroOver(*mask, piece) && Contains(FOriginal->Bounds(), piece)) {
            if (!Retouch.FWorkingIsOriginal)
                CopyRows(*FWorking, *FOriginal, piece);
            continue;
        }
        BlendRetouchPiece(piece, mask, lift);
    }
}

void TMyFilter::BlendRetouchPiece(const TRect& Piece, const TChannel* Mask,
                                  const std::array<int32_t, 256>& Lift)
{
    const auto blend = [&](TChannel& Out, const TChannel& Detail, const TChannel& Smooth,
                           const TChannel& Base) {
        Out.ApplyFineDetail(Detail, Smooth, Base, Mask, Lift, Piece);
    };
    blend(*FWorking->FRed, *Retouch.FRetouchDetail->FRed, *Retouch.FRetouchSmooth->FRed, *FOriginal->FRed);
    blend(*FWorking->FGreen, *Retouch.FRetouchDetail->FGreen, *Retouch.FRetouchSmooth->FGreen,
          *FOriginal->FGreen);
    blend(*FWorking->FBlue, *Retouch.FRetouchDetail->FBlue, *Retouch.FRetouchSmooth->FBlue,
          *FOriginal->FBlue);
}

// ---- Building the retouch layers ----------------------------------------------------------------

void TMyFilter::BuildRetouchLayers()
{
    BuildRetouchLayersOverSelection();
}

bool TMyFilter::BuildRetouchLayersOverSelection()
{
    TRect rect;
    FSelection->GetBounds(rect);
    return BuildRetouchLayersOver(rect);
}

bool TMyFilter::BuildRetouchLayersOver(const TRect& Bounds)
{
    const TRect rect = Bounds;
    if (rect.IsEmpty())
        return false;
    {
        TProgressCompletion progress(FWidth, FHeight);
        try {
            BuildDetailLayer(rect);
            StepBatchBar();
            BuildSmoothLayer(rect);
            Retouch.FRetouchLines = FeatureLines(*FOriginal, *FSelection->FCoverage, rect, Retouch.FParams);
            KeepFeatureLines(Retouch.FRetouchSmooth.get(), *Retouch.FRetouchDetail, *FOriginal,
                             *Retouch.FRetouchLines);
            // A light engine has no stroke plane to lend.
            if (FStrokeCoverage)
                Retouch.FRetouchSmooth->AttachStrokeMask(FStrokeCoverage.get());
            FWorking->SetSelection(FSelection.get());
            // The tools may be holding a layer that a build of another size replaced.
            if (FCurrentKind == lkRetouchDetail || FCurrentKind == lkRetouchSmooth)
                SetCurrentLayer(FCurrentKind);
        } catch (...) {
            // Half-built layers must not be blended; the placeholders say that nothing is built.
            ResetRetouchLayers();
            Retouch.FRetouchActive = false;
            throw;
        }
        UpdateRetouchPreview(false);
    }
    return true;
}

void TMyFilter::BuildDetailLayer(const TRect& R)
{
    const int32_t w = R.Width(), h = R.Height();
    // The high-pass writes every pixel of its rectangle, except at a grain of 0, where it copies the
    // selected ones only; the pattern's blend reads the layer before that.
    const bool overwritten = Retouch.FParams.SkinType != SkinTypeTexture && Retouch.FParams.SkinGrain != 0;
    TKIVLayer& detail = RenewedLayer(Retouch.FRetouchDetail, w, h, 0, 0, !overwritten);
    detail.SetSelection(FSelection.get());
    if (Retouch.FParams.SkinType == SkinTypeTexture) {
        TKIVLayer textured = TKIVLayer::CreateWithOrigin(w, h, R.Left, R.Top);
        textured.CopyFrom(*FOriginal);
        textured.SetSelection(FSelection.get());
        LoadTextureLayer(detail);
        detail.SetOrigin(R.Left, R.Top);
        textured.ApplyDetailRect(detail, *FOriginal, *FOriginal, TextureOpacity, TextureBoost, R, false);
        detail.HighPassRect(textured, R, Retouch.FParams.SkinGrain);
    } else if (overwritten && PlanesAlike(*FOriginal)) {
        // A grey picture's three planes are one: its high-pass is worked once and copied, where the three
        // passes took 40 ms more of the processors' time on a 24-megapixel portrait's face. The others'
        // steps still move the bar.
        detail.SetOrigin(R.Left, R.Top);
        const TChannel* mask = detail.ActiveSelectionCoverage();
        if (Retouch.FParams.SkinType == SkinTypeNatural)
            detail.FRed->HighPass(*FOriginal->FRed, mask, Retouch.FParams.SkinGrain, R);
        else
            detail.FRed->HighPassRelief(*FOriginal->FRed, mask, Retouch.FParams.SkinGrain, R);
        CopyPlaneOverlap(*detail.FGreen, *detail.FRed);
        CopyPlaneOverlap(*detail.FBlue, *detail.FRed);
        for (int64_t step = 0; step < 2 * (int64_t(h) + w); ++step)
            ProgressStep();
    } else {
        detail.SetOrigin(R.Left, R.Top);
        HighPassBySkinType(detail, *FOriginal, R, Retouch.FParams.SkinGrain, Retouch.FParams.SkinType);
    }
}

void TMyFilter::BuildSmoothLayer(const TRect& R)
{
    const int32_t w = R.Width(), h = R.Height();
    const int64_t wanted = Retouch.FParams.FaceSize <= 0
                               ? int64_t(Retouch.FParams.SizeClass)
                               : Round64(double(Retouch.FParams.SizeClass) * w / Retouch.FParams.FaceSize);
    Retouch.FSmoothWidth = int32_t(std::clamp<int64_t>(wanted, 1, std::max(w, MaxEnlargedSmoothWidth)));
    const int32_t hs = std::max(1, Round(double(Retouch.FSmoothWidth) * h / w));

    // The smooth layer's filters read the coverage alone, so the hard mask is not carried along.
    TKIVSelect workSelection = TKIVSelect::CreateWithOrigin(w, h, R.Left, R.Top, false);
    CopyPlaneOverlap(*workSelection.FCoverage, *FSelection->FCoverage);
    workSelection.FActive = FSelection->FActive;
    KeepHardPart(*workSelection.FCoverage);
    TKIVLayer work = TKIVLayer::CreateWithOrigin(Retouch.FSmoothWidth, hs, R.Left, R.Top);
    work.ResampleFromRect(*FOriginal, R);
    workSelection.ResizeTo(Retouch.FSmoothWidth, hs);
    KeepHardPart(*workSelection.FCoverage);
    work.SetSelection(&workSelection);
    StepBatchBar();

    auto smooth = NewLayerAt(Retouch.FSmoothWidth, hs, R.Left, R.Top, &workSelection);
    const TSkinSteps steps = SkinSteps(Retouch.FParams, work, *workSelection.FCoverage);
    SeedFromContent(work, workSelection, Retouch.FParams.BlurRadius, Byte(steps.Set));
    smooth->SelectiveBlur(work, Retouch.FParams.BlurRadius, Byte(steps.Step));
    StepBatchBar();
    const double sigma = Retouch.FParams.SizeClass * Retouch.FParams.LightFactor / 600;
    EdgeKeepingGaussian(*smooth, *workSelection.FCoverage, sigma, steps.Step, steps.Limit);
    const TBorderKept border = BorderKeptOf(*smooth, work, *workSelection.FCoverage, Retouch.FParams,
                                            Retouch.FParams.BlurRadius, sigma, steps.OneTone);
    KeepShadedPoresOf(*smooth, work, *workSelection.FCoverage, Retouch.FParams,
                      double(Retouch.FSmoothWidth) / w, steps.OneTone);
    SpreadInsideOutward(*smooth, *workSelection.FCoverage, SpreadRings);
    StepBatchBar();
    // Every pixel of the layer is written by the enlargement.
    TKIVLayer& layer = RenewedLayer(Retouch.FRetouchSmooth, w, h, R.Left, R.Top, false);
    ResizeSmoothInto(*smooth, layer);
    FoldDetailStepsOf(layer, *Retouch.FRetouchDetail, *FOriginal, *FSelection->FCoverage, Retouch.FParams,
                      steps.OneTone);
    KeepBorderOf(layer, *Retouch.FRetouchDetail, *FOriginal, *FSelection->FCoverage, Retouch.FParams, border,
                 steps.OneTone);
    StepBatchBar();
    layer.SetSelection(FSelection.get());
}

void TMyFilter::AdoptRetouchLayers(std::unique_ptr<TKIVLayer> Detail, std::unique_ptr<TKIVLayer> Smooth)
{
    Retouch.FRetouchDetail = std::move(Detail);
    Retouch.FRetouchSmooth = std::move(Smooth);
    // The tools may be holding one of the layers just replaced.
    if (FCurrentKind == lkRetouchDetail || FCurrentKind == lkRetouchSmooth)
        SetCurrentLayer(FCurrentKind);
}

// ---- The re-smoothing brush ---------------------------------------------------------------------

void TMyFilter::RetouchBrushArea(double Grain)
{
    if (Retouch.FRetouchActive)
        SmoothBrushArea(Grain);
}

void TMyFilter::SmoothBrushArea(double Grain)
{
    TRect rect;
    if (Retouch.FRetouchMask) {
        Retouch.FRetouchMask->Feather(Retouch.FParams.FeatherRadius / 2.0);
        Retouch.FRetouchMask->GetBounds(rect);
    }
    if (rect.Width() > 0) {
        TKIVSelect& brush = *Retouch.FRetouchMask;
        TKIVLayer fresh = TKIVLayer::CreateWithOrigin(rect.Width(), rect.Height(), rect.Left, rect.Top);
        fresh.SetSelection(&brush);
        TKIVLayer source = TKIVLayer::CreateWithOrigin(rect.Width(), rect.Height(), rect.Left, rect.Top);
        source.SetSelection(&brush);
        source.CopyFrom(*FOriginal);
        if (Retouch.FParams.SkinType == SkinTypeTexture) {
            source.SetOrigin(0, 0);
            LoadTextureLayer(source);
            source.SetOrigin(rect.Left, rect.Top);
            source.ApplyDetailRect(source, *FOriginal, *FOriginal, TextureOpacity, TextureBoost, rect, false);
        }
        HighPassBySkinType(fresh, source, rect, Grain, Retouch.FParams.SkinType);
        // The smooth layer shows the original on the feature lines; a full detail there would add the
        // lines' steps a second time.
        if (Retouch.FRetouchLines)
            KeepFeatureLines(nullptr, fresh, *FOriginal, *Retouch.FRetouchLines);
        Retouch.FRetouchDetail->SetSelection(&brush);
        Retouch.FRetouchDetail->BlendByMask(fresh, *Retouch.FRetouchDetail, brush, rect);
        Retouch.FRetouchDetail->SetSelection(FSelection.get());
        UnionDirtyRect(rect);
        UpdateRetouchPreview(true);
        ClearRect(FDirtyRect);
    }
    ProgressFinish();
}

void TMyFilter::ClearBrushMask()
{
    if (Retouch.FRetouchMask)
        Retouch.FRetouchMask->Clear();
}

// ---- Texture pattern ----------------------------------------------------------------------------

double TextureScaleFactor(int32_t FaceSize, int32_t SelectionWidth)
{
    if (FaceSize <= 0)
        return SelectionWidth / 300.0;
    if (FaceSize <= 800)
        return FaceSize / (300 - (800 - FaceSize) / 6.0);
    return FaceSize / 300.0;
}

void TMyFilter::LoadTextureLayer(TKIVLayer& Layer)
{
    const std::string path = Retouch.FTextureFile.empty() ? AppFolder() + TexturePath : Retouch.FTextureFile;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        ReportProblem(TextureMissing);
        return;
    }
    const TPicture picture = LoadPicture(path);
    if ((picture.Format != TPictureFormat::Tiff && picture.Format != TPictureFormat::Jpeg) ||
        picture.Image.isNull())
        throw EVistrelError("File format is not supported");
    QImage pattern = picture.Image.convertToFormat(QImage::Format_RGB32);
    int32_t selectionWidth = 0;
    if (Retouch.FParams.FaceSize <= 0) {
        TRect bounds;
        FSelection->GetBounds(bounds);
        selectionWidth = std::max(bounds.Width(), 0);
    }
    ScaleBitmap(pattern, TextureScaleFactor(Retouch.FParams.FaceSize, selectionWidth));
    TileInto(Layer, pattern);
}

void TMyFilter::ScaleBitmap(QImage& Bitmap, double Factor)
{
    if (Bitmap.isNull() || !(Factor > 0) || !std::isfinite(Factor))
        return;
    const QImage::Format format =
        Bitmap.format() == QImage::Format_ARGB32 ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const QImage source = Bitmap.convertToFormat(format);
    // A pattern scaled to nothing could not be tiled; one pixel is the least it keeps.
    const auto scaled = [&](int32_t Size) {
        return int32_t(
            std::clamp<long double>(std::trunc((long double)Factor * Size + 0.5L), 1, INT32_MAX / 4));
    };
    QImage target(scaled(source.width()), scaled(source.height()), format);
    const long double step = 1.0L / Factor;
    if (Factor > 1)
        EnlargeInto(source, target, step);
    else
        ShrinkInto(source, target, step);
    Bitmap = target;
}

// ---- Batch and preview builds -------------------------------------------------------------------

void TMyFilter::EnterRetouchFromWorking()
{
    CopyWorkingToOriginal();
    // Copied back where nothing is selected, the whole picture outside the face went through memory
    // twice more for bytes that were there already.
    const QScopedValueRollback same(Retouch.FWorkingIsOriginal, true);
    SetEditMode(emRetouch);
}

void TMyFilter::ApplyRetouch()
{
    FOriginal->CopyFrom(*FWorking);
    // The working picture is the original outside what the retouch changes, for as long as this runs.
    const QScopedValueRollback same(Retouch.FWorkingIsOriginal, true);
    View.FViewMode = vmWorking;
    FeatherRetouchSelection(*FSelection, Retouch.FParams);
    StepBatchBar();
    ResetRetouchLayers();
    if (Retouch.FParams.FaceSize <= 0) {
        Retouch.FRetouchActive = false;
        FWorking->CopyFrom(*FOriginal);
        SetCurrentLayer(lkWorking);
        StepBatchBar(6);
        return;
    }
    Retouch.FRetouchActive = true;
    FWorking->SetSelection(FSelection.get());
    if (BuildRetouchLayersOverSelection()) {
        BlendRetouch(FWorking->Bounds());
    } else {
        Retouch.FRetouchActive = false;
        // The build's own steps, so that the batch bar moves by the same amount either way.
        StepBatchBar(5);
    }
    StepBatchBar();
}

void TMyFilter::BuildRetouchLayersScaled(int32_t RadiusPercent, double Scale)
{
    FEditMode = emRetouch;
    View.FViewMode = vmWorking;
    TRect rect;
    FSelection->GetBounds(rect);
    if (rect.Width() < 1) {
        Retouch.FRetouchActive = false;
        return;
    }
    Retouch.FRetouchActive = true;
    try {
        BuildScaledLayers(rect, RadiusPercent, Scale);
    } catch (...) {
        ResetRetouchLayers();
        Retouch.FRetouchActive = false;
        throw;
    }
    UpdateRetouchPreview(false);
}

void TMyFilter::BuildScaledLayers(const TRect& R, int32_t RadiusPercent, double Scale)
{
    const int32_t w = R.Width(), h = R.Height();
    const int32_t sw = std::max(1, Round(Scale * w)), sh = std::max(1, Round(Scale * h));
    auto smooth = NewLayerAt(sw, sh, R.Left, R.Top, nullptr);
    auto detail = NewLayerAt(w, h, R.Left, R.Top, FSelection.get());
    // The brush mask keeps the document's frame, which the brushes and the heal fill rely on.
    auto& mask = Retouch.FRetouchMask;
    if (!mask || mask->FWidth != FWidth || mask->FHeight != FHeight || mask->FLeft != 0 || mask->FTop != 0)
        mask = std::make_unique<TKIVSelect>(FWidth, FHeight, false);
    mask->Clear();

    TKIVLayer source = TKIVLayer::CreateWithOrigin(w, h, R.Left, R.Top);
    source.SetSelection(FSelection.get());
    source.CopyFrom(*FOriginal);
    if (Retouch.FParams.SkinType == SkinTypeTexture) {
        TKIVLayer pattern(w, h);
        LoadTextureLayer(pattern);
        pattern.SetOrigin(R.Left, R.Top);
        source.ApplyDetailRect(pattern, source, source, TextureOpacity, TextureBoost, R, false);
    }
    // The smooth layer's filters read the coverage alone, so the hard mask is not carried along.
    TKIVSelect workSelection = TKIVSelect::CreateWithOrigin(w, h, R.Left, R.Top, false);
    CopyPlaneOverlap(*workSelection.FCoverage, *FSelection->FCoverage);
    workSelection.FActive = FSelection->FActive;
    TProgressCompletion progress(FWidth, FHeight);
    HighPassBySkinType(*detail, source, R, Retouch.FParams.SkinGrain, Retouch.FParams.SkinType);
    source.CopyFrom(*FOriginal);
    source.ResizeTo(sw, sh);
    KeepHardPart(*workSelection.FCoverage);
    workSelection.ResizeTo(sw, sh);
    KeepHardPart(*workSelection.FCoverage);
    smooth->SetSelection(&workSelection);
    const int32_t radius = std::max(1, Round(double(Retouch.FParams.BlurRadius) * RadiusPercent / 100));
    // The previews count the same steps as the skin's as the full build does, so that they look alike.
    const TSkinSteps steps = SkinSteps(Retouch.FParams, source, *workSelection.FCoverage);
    SeedFromContent(source, workSelection, radius, Byte(steps.Set));
    smooth->SelectiveBlur(source, radius, Byte(steps.Step));
    const double sigma = Retouch.FParams.SizeClass * Retouch.FParams.LightFactor / 600;
    if (sigma > 0.2)
        EdgeKeepingGaussian(*smooth, *workSelection.FCoverage, sigma, steps.Step, steps.Limit);
    const TBorderKept border = BorderKeptOf(*smooth, source, *workSelection.FCoverage, Retouch.FParams,
                                            radius, sigma > 0.2 ? sigma : 0, steps.OneTone);
    KeepShadedPoresOf(*smooth, source, *workSelection.FCoverage, Retouch.FParams, double(sw) / w,
                      steps.OneTone);
    SpreadInsideOutward(*smooth, *workSelection.FCoverage, SpreadRings);
    smooth->ResizeTo(w, h);
    smooth->SetSelection(FSelection.get());
    smooth->SetOrigin(R.Left, R.Top);
    FoldDetailStepsOf(*smooth, *detail, *FOriginal, *FSelection->FCoverage, Retouch.FParams, steps.OneTone);
    KeepBorderOf(*smooth, *detail, *FOriginal, *FSelection->FCoverage, Retouch.FParams, border,
                 steps.OneTone);
    FWorking->SetSelection(FSelection.get());
    Retouch.FRetouchLines = FeatureLines(*FOriginal, *FSelection->FCoverage, R, Retouch.FParams);
    KeepFeatureLines(smooth.get(), *detail, *FOriginal, *Retouch.FRetouchLines);
    AdoptRetouchLayers(std::move(detail), std::move(smooth));
}
