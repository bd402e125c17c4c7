// Face detection and the automatic skin selection: faces are found on a copy of at most 1000 pixels on
// the shorter side, each accepted face gets its skin rows with eyes and mouth spared, and only the
// finished mask is enlarged into the document selection.
#include "engine/core.h"

#include "engine/ScratchFloats.h"
#include "image/ChromaByLight.h"
#include "image/LensRims.h"
#include "image/Parallel.h"
#include "image/VectorDispatch.h"
#include "image/common.h"
#include "platform/FaceDetect.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <type_traits>
#include <utility>

namespace
{

constexpr int32_t AnalysisShortSide = 1000;
constexpr int32_t InitialFaceRoom = 100;
constexpr int32_t IntsPerFace = 4;

// One detector record: left, right, top, bottom in pixels of the analysis copy.
struct TFaceBox {
    int32_t Left = 0, Right = 0, Top = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
};

// The analysis copy's size: the shorter side brought down to 1000 pixels, never enlarged.
TPoint AnalysisSize(int32_t W, int32_t H)
{
    if (W < H && W > AnalysisShortSide)
        return {AnalysisShortSide, Trunc(double((long double)AnalysisShortSide / W * H))};
    if (W >= H && H > AnalysisShortSide)
        return {Trunc(double((long double)AnalysisShortSide / H * W)), AnalysisShortSide};
    return {W, H};
}

struct TDetection {
    std::vector<TFaceBox> Faces;
    std::string Error;
};

// A box holding the middles of this many narrower boxes is drawn round a group of faces, not round a face.
// In a party's photograph under a green cast the detector gave a box of 267 pixels round three faces of 91
// to 117 beside their own boxes; it passed as a face, with its eyes on the hair between two heads, a
// shirt's front was selected with it, and the retouch was sized for a face over twice as wide as any there.
// A face's box seldom holds even one other: over the pictures scanned, two held a single narrower box each,
// one a third of its width and one nearly as wide, and they are kept.
constexpr std::ptrdiff_t GroupLeastFaces = 2;
// Nor is a box whose mouth and chin are another face: one holding the middle of a box at least
// FaceBelowWidth of its width, within FaceBelowAcross of its width from its middle across and
// FaceBelowDown of its height or more below it. In a group on a staircase the detector drew a box of 359
// pixels over a bare shoulder, with a lower face of 244 in its lower half; it passed as a face, its
// shoulder and that face's hair were selected, and the retouch was sized for it. Two faces the one behind
// the other hold each other's middles near a corner: of the boxes scanned that held one narrower box,
// the nearest such pair, two girls in a crowd, lay 0.34 across and 0.42 down.
constexpr double FaceBelowWidth = 0.5;
constexpr double FaceBelowAcross = 0.2;
constexpr double FaceBelowDown = 0.25;

// Leaves out the boxes drawn round groups of the others (see GroupLeastFaces) and over a face below
// them (see FaceBelowWidth).
void DropGroupBoxes(std::vector<TFaceBox>& Faces)
{
    // Middles and edges doubled, so that an odd width's middle stays whole. A box the analysis passes over,
    // one without width or height, holds no face.
    const auto holds = [](const TFaceBox& Outer, const TFaceBox& Inner) {
        const int64_t x = int64_t(Inner.Left) + Inner.Right, y = int64_t(Inner.Top) + Inner.Bottom;
        return Inner.Width() > 0 && Inner.Height() > 0 && Inner.Width() < Outer.Width() &&
               2 * int64_t(Outer.Left) <= x && x <= 2 * int64_t(Outer.Right) && 2 * int64_t(Outer.Top) <= y &&
               y <= 2 * int64_t(Outer.Bottom);
    };
    const auto faceBelow = [&](const TFaceBox& Outer, const TFaceBox& Inner) {
        const double across = (int64_t(Inner.Left) + Inner.Right - int64_t(Outer.Left) - Outer.Right) / 2.0,
                     down = (int64_t(Inner.Top) + Inner.Bottom - int64_t(Outer.Top) - Outer.Bottom) / 2.0;
        return holds(Outer, Inner) && Inner.Width() >= FaceBelowWidth * Outer.Width() &&
               std::abs(across) <= FaceBelowAcross * Outer.Width() && down >= FaceBelowDown * Outer.Height();
    };
    std::vector<TFaceBox> kept;
    for (const TFaceBox& box : Faces)
        if (std::count_if(Faces.begin(), Faces.end(), [&](const TFaceBox& f) { return holds(box, f); }) <
                GroupLeastFaces &&
            std::none_of(Faces.begin(), Faces.end(), [&](const TFaceBox& f) { return faceBelow(box, f); }))
            kept.push_back(box);
    Faces = std::move(kept);
}

// Runs the detector on the copy; a second call with more room when it reports more faces than fit.
TDetection DetectFaces(const TKIVLayer& Copy, const std::vector<Byte>& Buffer)
{
    const std::string cascade = ProgramCascadePath();
    std::vector<int32_t> records(size_t(InitialFaceRoom) * IntsPerFace, 0);
    const auto call = [&] {
        return CallFaceDetector(Copy.FWidth, Copy.FHeight, 24, Buffer.data(), cascade.c_str(), records.data(),
                                int32_t(records.size()));
    };
    int32_t count = call();
    // More faces than pixels cannot be true; asking for room for them would only exhaust memory.
    const int64_t plausible = int64_t(Copy.FWidth) * Copy.FHeight;
    if (count > plausible) {
        return {{},
                "The face detector reported " + std::to_string(count) + " faces in a picture of " +
                    std::to_string(plausible) + " pixels."};
    }
    if (int64_t(count) * IntsPerFace > int64_t(records.size())) {
        records.assign(size_t(count) * IntsPerFace, 0);
        count = call();
    }
    TDetection result;
    if (count < 0) {
        result.Error = FaceDetectError();
        if (result.Error.empty())
            result.Error = "The face detector could not run.";
        return result;
    }
    // Only the records the array holds are read, whatever count the detector gives.
    const int32_t stored = int32_t(std::min<int64_t>(count, int64_t(records.size()) / IntsPerFace));
    for (int32_t i = 0; i < stored; ++i) {
        const int32_t* r = &records[size_t(i) * IntsPerFace];
        result.Faces.push_back({r[0], r[1], r[2], r[3]});
    }
    DropGroupBoxes(result.Faces);
    return result;
}

// A row's outermost skin pixels, both inclusive; an empty row has Left > Right.
struct TRowSpan {
    int32_t Left = 0, Right = -1;
    bool Filled() const { return Left <= Right; }
};

// The rows a row's ends are compared with, on either side, as a share of the face's width.
constexpr int32_t RowEndWindowShare = 20;
// A piece of a face's raw skin narrower than ThinPieceShare of the box's width on average, cut off from
// the face's middle and StrandGapShare of that width beyond it, is a lit strand of hair (see
// ClearThinPieces).
constexpr double ThinPieceShare = 0.04;
constexpr double StrandGapShare = 0.04;

// Each filled row's ends moved to the innermost (Inward) or outermost ends among the filled rows within
// Radius of it.
std::vector<TRowSpan> RowEndsWithin(const std::vector<TRowSpan>& Spans, int32_t Radius, bool Inward)
{
    const int32_t n = int32_t(Spans.size());
    std::vector<TRowSpan> out(Spans.size());
    for (int32_t y = 0; y < n; ++y) {
        if (!Spans[size_t(y)].Filled())
            continue;
        TRowSpan s = Spans[size_t(y)];
        for (int32_t j = std::max(0, y - Radius); j <= std::min(n - 1, y + Radius); ++j) {
            const TRowSpan& o = Spans[size_t(j)];
            if (!o.Filled())
                continue;
            s.Left = Inward ? std::max(s.Left, o.Left) : std::min(s.Left, o.Left);
            s.Right = Inward ? std::min(s.Right, o.Right) : std::max(s.Right, o.Right);
        }
        out[size_t(y)] = s;
    }
    return out;
}

// A lock of hair, a beard or a glasses' frame of the skin's colour reaches further out in a few rows than
// the face beside them, and filling those rows across drew horizontal streaks over the hair. The row
// ends are opened over a window of rows: drawn in to the innermost ends around them, then out again to
// the outermost of those. Ends that move steadily from row to row, as the oval's do, come back where
// they were; rows that reach out further than the rows around them fall back in line. Rows without
// skin stay empty.
std::vector<TRowSpan> SteadySpans(const std::vector<TRowSpan>& Spans, int32_t Radius)
{
    if (Radius < 1)
        return Spans;
    std::vector<TRowSpan> opened = RowEndsWithin(RowEndsWithin(Spans, Radius, true), Radius, false);
    // Opening never widens a row beyond its own ends.
    for (size_t i = 0; i < opened.size(); ++i)
        if (opened[i].Filled())
            opened[i] = {std::max(opened[i].Left, Spans[i].Left), std::min(opened[i].Right, Spans[i].Right)};
    return opened;
}

// One row of the column sums of a box mean: the row entering the box added and the one leaving it
// taken away (either may be missing at the plane's ends), each sum then divided by the box's Count rows.
VISTREL_INLINE void BoxMeanColumnsRow(double* __restrict Sums, const float* __restrict Add,
                                      const float* __restrict Drop, double Count, float* __restrict Out,
                                      int32_t Width)
{
    if (Add)
        for (int32_t x = 0; x < Width; ++x)
            Sums[x] += Add[x];
    if (Drop)
        for (int32_t x = 0; x < Width; ++x)
            Sums[x] -= Drop[x];
    for (int32_t x = 0; x < Width; ++x)
        Out[x] = float(Sums[x] / Count);
}

// One row of a box mean's row sums: a running sum along the row, each pixel added as it enters the box and
// taken away as it leaves, divided by the pixels the box holds there.
VISTREL_INLINE void BoxMeanRow(const float* __restrict In, float* __restrict Out, int32_t Width,
                               int32_t Radius)
{
    double sum = 0;
    for (int32_t x = 0; x < std::min(Radius, Width); ++x)
        sum += In[x];
    for (int32_t x = 0; x < Width; ++x) {
        if (x + Radius < Width)
            sum += In[x + Radius];
        if (x - Radius - 1 >= 0)
            sum -= In[x - Radius - 1];
        Out[x] = float(sum / (std::min(Width - 1, x + Radius) - std::max(0, x - Radius) + 1));
    }
}

// Rows whose row sums run side by side, two vectors of four, in BoxMeanRowsAvx2.
constexpr int32_t RowsAtOnce = 8;

// BoxMeanRow for RowsAtOnce rows interleaved (In[x * RowsAtOnce + k] is pixel x of row k, and so for Out),
// one row to a lane: each sum still adds and takes away its row's pixels in the order BoxMeanRow does, and
// each mean is the same float. One row's sum waits on each addition before the next; eight do not, and
// each division serves four of them.
VISTREL_TARGET_AVX2 void BoxMeanRowsAvx2(const float* __restrict In, float* __restrict Out, int32_t Width,
                                         int32_t Radius)
{
    __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
    for (int32_t x = 0; x < std::min(Radius, Width); ++x) {
        const float* in = In + size_t(x) * RowsAtOnce;
        low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm_loadu_ps(in)));
        high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm_loadu_ps(in + 4)));
    }
    for (int32_t x = 0; x < Width; ++x) {
        if (x + Radius < Width) {
            const float* in = In + size_t(x + Radius) * RowsAtOnce;
            low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm_loadu_ps(in)));
            high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm_loadu_ps(in + 4)));
        }
        if (x - Radius - 1 >= 0) {
            const float* in = In + size_t(x - Radius - 1) * RowsAtOnce;
            low = _mm256_sub_pd(low, _mm256_cvtps_pd(_mm_loadu_ps(in)));
            high = _mm256_sub_pd(high, _mm256_cvtps_pd(_mm_loadu_ps(in + 4)));
        }
        const __m256d count = _mm256_set1_pd(std::min(Width - 1, x + Radius) - std::max(0, x - Radius) + 1);
        float* out = Out + size_t(x) * RowsAtOnce;
        _mm_storeu_ps(out, _mm256_cvtpd_ps(_mm256_div_pd(low, count)));
        _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(_mm256_div_pd(high, count)));
    }
}

// Eight vectors of eight floats transposed: R[j][k] becomes R[k][j].
VISTREL_TARGET_AVX2 VISTREL_INLINE void Transpose8Avx2(__m256 (&R)[8])
{
    __m256 t[8], u[8];
    for (int32_t k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_ps(R[k], R[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(R[k], R[k + 1]);
    }
    for (int32_t k = 0; k < 8; k += 4) {
        u[k] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int32_t k = 0; k < 4; ++k) {
        R[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
        R[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
    }
}

// The first Count of RowsAtOnce rows of Width pixels (Rows[k] the k-th) interleaved into Across as
// BoxMeanRowsAvx2 reads them, the other lanes zero.
VISTREL_TARGET_AVX2 void InterleaveRowsAvx2(const float* const (&Rows)[RowsAtOnce], int32_t Count,
                                            float* Across, int32_t Width)
{
    int32_t x = 0;
    for (; x + 8 <= Width; x += 8) {
        __m256 r[8];
        for (int32_t k = 0; k < 8; ++k)
            r[k] = k < Count ? _mm256_loadu_ps(Rows[k] + x) : _mm256_setzero_ps();
        Transpose8Avx2(r);
        for (int32_t k = 0; k < 8; ++k)
            _mm256_storeu_ps(Across + size_t(x + k) * RowsAtOnce, r[k]);
    }
    for (; x < Width; ++x)
        for (int32_t k = 0; k < RowsAtOnce; ++k)
            Across[size_t(x) * RowsAtOnce + size_t(k)] = k < Count ? Rows[k][x] : 0.0f;
}

// The first Count rows' means from Across, as BoxMeanRowsAvx2 writes them, into those rows.
VISTREL_TARGET_AVX2 void SpreadRowsAvx2(const float* Across, float* const (&Rows)[RowsAtOnce], int32_t Count,
                                        int32_t Width)
{
    int32_t x = 0;
    for (; x + 8 <= Width; x += 8) {
        __m256 r[8];
        for (int32_t k = 0; k < 8; ++k)
            r[k] = _mm256_loadu_ps(Across + size_t(x + k) * RowsAtOnce);
        Transpose8Avx2(r);
        for (int32_t k = 0; k < Count; ++k)
            _mm256_storeu_ps(Rows[k] + x, r[k]);
    }
    for (; x < Width; ++x)
        for (int32_t k = 0; k < Count; ++k)
            Rows[k][x] = Across[size_t(x) * RowsAtOnce + size_t(k)];
}

// Box means of Radius over W x H planes, counting only the pixels inside them: two running sums. Each
// row's sum runs along the row and each column's down the column, in the same order whichever thread
// takes them, so the rows and then blocks of columns of all the planes are worked side by side: one
// sharing out per pass for all of them, since on a busy machine each costs about as much as the work.
// The column sums run over the row means in place, keeping the few rows that still leave the box as
// they were: a second set of planes was fresh memory the size of the first on every search.
std::vector<TScratchFloats> BoxMeans(const std::vector<const TScratchFloats*>& In, int32_t W, int32_t H,
                                     int32_t Radius)
{
    const size_t n = size_t(W) * size_t(H);
    std::vector<TScratchFloats> out(In.size());
    for (TScratchFloats& plane : out)
        plane.resize(n);
    ParallelRows(0, H, [&](int32_t First, int32_t Last) {
        if (VectorLevel() < TVectorLevel::Avx2) {
            for (size_t p = 0; p < In.size(); ++p)
                for (int32_t y = First; y < Last; ++y)
                    BoxMeanRow(In[p]->data() + size_t(y) * W, out[p].data() + size_t(y) * W, W, Radius);
            return;
        }
        // A last group of fewer rows leaves the other lanes at zero, which no row reads.
        std::vector<float> across(size_t(W) * RowsAtOnce), means(across.size());
        for (size_t p = 0; p < In.size(); ++p)
            for (int32_t y = First; y < Last; y += RowsAtOnce) {
                const int32_t rows = std::min(RowsAtOnce, Last - y);
                const float* in[RowsAtOnce] = {};
                float* row[RowsAtOnce] = {};
                for (int32_t k = 0; k < rows; ++k) {
                    in[k] = In[p]->data() + size_t(y + k) * W;
                    row[k] = out[p].data() + size_t(y + k) * W;
                }
                InterleaveRowsAvx2(in, rows, across.data(), W);
                BoxMeanRowsAvx2(across.data(), means.data(), W, Radius);
                SpreadRowsAvx2(means.data(), row, rows, W);
            }
    });
    // Narrow blocks of columns, so that a face's few hundred columns still go to every thread.
    constexpr int32_t ColumnBlock = 32;
    const int32_t blocks = (W + ColumnBlock - 1) / ColumnBlock;
    // Row y's means leave the box at row y + Radius + 1, long after they were overwritten.
    const int32_t kept = std::max(1, std::min(Radius + 1, H));
    ParallelItems(0, int32_t(In.size()) * blocks, [&](int32_t FirstItem, int32_t LastItem) {
        std::vector<double> sums(size_t(ColumnBlock), 0.0);
        std::vector<float> before(size_t(kept) * ColumnBlock), row(ColumnBlock);
        for (int32_t item = FirstItem; item < LastItem; ++item) {
            float* const plane = out[size_t(item / blocks)].data();
            const int32_t x0 = item % blocks * ColumnBlock, x1 = std::min(W, x0 + ColumnBlock);
            std::fill(sums.begin(), sums.end(), 0.0);
            for (int32_t y = 0; y < std::min(Radius, H); ++y)
                for (int32_t x = x0; x < x1; ++x)
                    sums[size_t(x - x0)] += plane[size_t(y) * W + x];
            for (int32_t y = 0; y < H; ++y) {
                float* const at = plane + size_t(y) * W + x0;
                std::copy(at, at + (x1 - x0), row.begin());
                const float* add = y + Radius < H
                                       ? (Radius > 0 ? plane + size_t(y + Radius) * W + x0 : row.data())
                                       : nullptr;
                const float* drop = y - Radius - 1 >= 0
                                        ? before.data() + size_t((y - Radius - 1) % kept) * ColumnBlock
                                        : nullptr;
                const double count = std::min(H - 1, y + Radius) - std::max(0, y - Radius) + 1;
                CallBuiltForLevel<&BoxMeanColumnsRow>(sums.data(), add, drop, count, at, x1 - x0);
                std::copy(row.begin(), row.begin() + (x1 - x0),
                          before.begin() + size_t(y % kept) * ColumnBlock);
            }
        }
    });
    return out;
}

TScratchFloats BoxMean(const TScratchFloats& In, int32_t W, int32_t H, int32_t Radius)
{
    return std::move(BoxMeans({&In}, W, H, Radius).front());
}

// How far each pixel of Light stands off its mean over the box of the given radius around it: the grain
// at that scale.
TScratchFloats Roughness(const TScratchFloats& Light, int32_t W, int32_t H, int32_t Radius)
{
    const TScratchFloats smooth = BoxMean(Light, W, H, Radius);
    TScratchFloats rough(Light.size());
    ParallelRows(0, H, [&](int32_t First, int32_t Last) {
        for (size_t i = size_t(First) * size_t(W); i < size_t(Last) * size_t(W); ++i)
            rough[i] = std::abs(Light[i] - smooth[i]);
    });
    return rough;
}

double Median(std::vector<float>& Values)
{
    std::nth_element(Values.begin(), Values.begin() + ptrdiff_t(Values.size() / 2), Values.end());
    return Values[Values.size() / 2];
}

// A face whose oval passed the skin-membership table's test over less than this share is judged by its own
// chroma too, which is taken where it selects at least OwnOvalGain more of the oval. Where the table took
// half of the oval the rows filled later close the face: a child's hand over her mouth under an orange
// cast, 0.51 of the oval, was whole, and her own chroma took her lips with the skin.
constexpr double TableOvalShare = 0.5;
constexpr double OwnOvalGain = 0.2;

// Below the chin a face told by colour keeps no pixel most of whose region (RoughNeckRegion of the face,
// about 0.8 of its box, to each side) is RoughNeck times as rough as the cheeks. At twice the cheeks' grain
// the smooth necks of a group in shade and of a portrait under a green cast went too; over a region of
// 0.06 a necklace's cord took a bearded man's neck with it. Below RoughNeckLeastBox a region is a few
// pixels, and the jaw's line alone filled it: a smiling face of 42 pixels lost the foot of its chin.
constexpr double RoughNeck = 3;
constexpr double RoughNeckRegion = 0.1;
constexpr int32_t RoughNeckLeastBox = 60;

// Hair of the skin's colour is darker than the cheeks and much rougher than them over a patch about a
// thirtieth of the face wide; shade on the skin is darker but as smooth as the cheeks.
constexpr double HairDarkness = 0.85;
// Below the nose the nostrils' shade, the folds beside the mouth and the shade under the chin are rough
// and a little darker than the cheeks too; a beard and the hair beside the neck are much darker.
constexpr double BeardDarkness = 0.65;
constexpr double HairRoughness = 1.5;
constexpr float HairEdgeShare = 0.3f;
// A light moustache and chin beard are no darker than a fringe, but much rougher than the cheeks and
// than the shade of the folds beside the mouth and under the lower lip.
constexpr double StubbleRoughness = 2.5;
// An older man's moustache of grey and white hairs is as light as his cheeks, and no darker than they are
// for any kind of the beard's: on a face in colour it lay between the cheeks' skin, the rows were filled
// across it and it was smoothed. It is as rough as a light moustache and nearly grey: under GreyBeardChroma
// of the cheeks' chroma, as teeth are (see TeethChroma), where the skin below the nose keeps about the
// cheeks' own.
constexpr double GreyBeardChroma = 0.65;
// Light stubble on the chin and along the jaw is as bright as the cheeks, and at the cheeks' own scale
// it is only somewhat rougher than they are: about twice on a chin of fine fair stubble, 1.3 to 1.5
// times on smooth chins. The lips and the skin beside them are redder than the cheeks and rough too,
// stubble browner: what is more than LipHue degrees redder than the cheeks is no stubble.
constexpr double LightStubbleBrightness = 1.2;
constexpr double LightStubbleRoughness = 1.6;
constexpr double LipHue = 5;
// A face with stubble has it over 40-56 % of the band from below the lips to under the chin, a
// bearded one over 70 %; the smooth chins of the installed portraits show 0-32 % as rough (the jaw's
// wrinkles and contour, a dimple), which stays selected.
constexpr double LightStubbleShare = 0.38;
// Where a tenth of the region around a patch is light stubble and the patch is 1.2 times as rough as the
// cheeks, it is stubble too: the lit stubble just below the lower lip, too bright for the light stubble
// kind, and the thin strokes along the jaw, where under half the region is rough. It is cleared only on
// a face with stubble, and there it took 40-70 % of what the stubble kinds had left selected.
constexpr float StubbleEdgeShare = 0.1f;
constexpr double StubbleEdgeRoughness = 1.2;
// Stubble in the deep shade of a jaw is as dark as a beard but, in levels, no rougher than the lit cheeks,
// so no dark kind takes it; for its own light it is over twice as rough as they are (2.3-2.9 times in the
// median on the installed stubbled face), while shade on skin darkens the pores with it (the shaded cheek
// beside the mouth 1.3-1.7 times). On a face with stubble a patch as dark as a beard and
// ShadedStubbleRoughness times as rough for its light is stubble too.
constexpr double ShadedStubbleRoughness = 2.0;
// A full beard or a chin beard makes over 65 % of that band light stubble (stubble 40-56 %); its own
// kinds take it, and the rough patches beside it are the cheeks' shade along its edge, which stay.
constexpr double FullBeardShare = 0.62;
// Below about 60 pixels of face (a box 75 wide) stubble's strokes are under a pixel and the roughness
// only tells the JPEG's blocks.
constexpr int32_t LightStubbleLeastBox = 75;
// Under a box about 100 wide the roughness at the cheeks' scale no longer tells stubble from skin (a
// stubbled chin shows 13-16 % of the band below the lips as rough as light stubble, smooth chins 13-31 %);
// darkness still does. A stubbled chin or a chin beard makes the band's selected pixels in the median
// 0.73-0.76 as bright as the face's middle, a smooth chin 0.91-0.98 (looking down too). A laughing face's
// band reaches lit skin beside its jaw (0.87 in all), so the band's middle third, below the mouth, is
// judged alone too: 0.76 there, 0.94-1.04 on the smooth chins. Where either is darker, the whole band is
// hair: its lit stubble is as bright as the cheeks and no kind takes it. Under a box about 70 wide the
// band reaches the neck's shade, and a smooth chin looking down measured 0.77.
constexpr int32_t FineStubbleBox = 100;
constexpr int32_t HairyChinLeastBox = 70;
constexpr double HairyChinDarkness = 0.82;
// Under a box about 100 wide the hair's brown blends into the skin of the band's pixels and turns their
// hue off the face's middle toward yellow: the band's middle third lay 5-8 degrees off on the stubbled and
// the bearded chins of the installed portraits (16-21 on a pale face's dark goatee) at boxes of 50-80
// pixels, the smooth chins, in warm light, looking down or in the neck's shade, within 2. That tells a
// stubbled chin as light as the face's middle, which darkness misses, and holds under a box about 70 wide,
// where darkness no longer does.
constexpr double HairyChinHue = 3.5;
// Beside the mouth, from its row down to a hairy chin's band, lie the stubble along the jaw and a chin
// beard's arms, and the cheeks: read over the 3x3 pixels around each, what lies as far off the face's
// middle toward yellow and joins the band is stubble too (1.9 % of the selection's weight on a laughing
// face of about 60 pixels, 0.8 % on a stubbled and 0.2-0.7 % on a bearded one of 40-60). In the shade of
// a beard's darkness the cheeks' hue turns as well, and it is judged no further: a stubbled face's shaded
// cheek beside its mouth lay 8 degrees off, and 3 % of its skin went.
// Under a box about 80 wide a fringe's locks are finer than a pixel, and the fringe is as smooth as the
// forehead below it; only its darkness tells it: the blonde's fringe is 0.55-0.8 as bright as the face's
// middle there, her forehead below it 0.9-1.2. At HairDarkness the shaded sides of the foreheads went too,
// over a point of the skin reached more for a few tenths of a point less hair.
constexpr int32_t SmoothFringeBox = 80;
constexpr double SmoothFringeDarkness = 0.8;
// At the same size the selection's rows end on the face's shaded rim and the hair or backdrop beside it,
// as dark as a beard and off the cheeks' chroma: two or three pixels of the admiral's jaw beside her
// white hair, the side-lit face's far cheek. Up to a twentieth of the box is taken off each row's end
// while it is such; cleared wherever it lay, the side-lit face's whole shaded cheek went (6 points of its
// skin reached).
constexpr int32_t ShadedRimReach = 20;
// A beige collar has the skin's brightness and about its chroma, but lies toward yellow off the line of
// the cheeks' hue: 6-7 levels of chroma on the installed portraits, and most of its pixels over 7. The
// necks and chins there, in shade and in warm light too, lie within 6 (the pale ones within 1), so
// below the mouth what is further toward yellow is cloth.
constexpr double ClothYellower = 7;
// A glass pendant on the chest lets the skin show through it paler: brighter than the cheeks, under
// TeethChroma of their chroma, GlassHue degrees or more less red than they are (the glass 10-14 degrees
// on the installed portraits, lit chest skin 2-6) and GlassRoughness times as rough as they are, for the
// glass's inner edges and glints (lit chest skin is at most about as rough as the cheeks). The hue tells
// that only on skin of some colour: on a face under GlassLeastChroma of chroma a lit patch of the jaw
// was taken. Beside a white shirt or background the skin's edge mixes into pale, grey, rough patches
// too: where GlassColourlessShare of a patch is under GlassColourless of the cheeks' chroma, it is no
// glass.
constexpr double GlassHue = 4;
constexpr double GlassRoughness = 1.2;
constexpr double GlassLeastChroma = 15;
constexpr double GlassColourless = 0.2;
constexpr float GlassColourlessShare = 0.1f;
// Teeth are brighter than the cheeks and nearly grey: under two thirds of the cheeks' chroma, where the
// lips and the skin around the mouth have about the cheeks' own.
constexpr double TeethChroma = 0.65;
// A hat's brim, cloth or a wall of the skin's hue is further from the cheeks' own chroma than the skin of
// the forehead: over 20 in |Cb| + |Cr|. The rows were filled across a beige brim, which then made 7 % of
// a selection's weight.
constexpr float ForeignChroma = 20;
// A beard, stubble and a pale shirt are greyer than skin for their light: below the nose of a faded print
// whose cast was taken out, where the skin test's window let in the bearded man's lighter beard along the
// jaw and below the chin (15-19 % of it) and the pale shirt below it (10-19 %), a patch under 0.7 of the
// cheeks' chroma for its light is no skin: 2-3 % of that beard and none of the shirt stay (at 0.6 a face
// of about 83 pixels kept 11 % and 16 %; at 0.8 a group's cheeks went).
constexpr double DrabSaturation = 0.7;
// Below the oval's middle row the skin of a frontal face lies within an eighth of the box's width of
// the box's middle line (a beard, a hat's shade and a laugh move it up to 0.12); a three-quarter turn's
// lies further toward the near cheek, which the neck band cut along a straight vertical edge. The band is
// then centred on the skin, by at most TurnShift, from TurnFrom of the box's height below that row: above
// it the near side's hair hangs beside the cheek.
constexpr double TurnShare = 0.13;
constexpr double TurnShift = 0.2;
constexpr double TurnFrom = 0.2;
// The mouth as found: the lips, redder than the cheeks by LipRedder degrees or more at a good part of
// their chroma, the teeth, nearly grey, and the open mouth's dark, joined to the mouth point within a box
// of MouthReach of the face's width either side of it, MouthAbove above and MouthBelow below. The one
// flat ellipse around the point left the lower lip of a smile and the upper teeth of a laugh in the
// selection. The point is found on one lip, or a lip's height off the mouth, and an open mouth's lips and
// teeth reach up to a quarter of the face's width above or below it: within an eighth above and a seventh
// below, the far lip and the teeth beyond were cut off and stayed selected.
constexpr double LipRedder = 8;
// Teeth in warm light are no greyer than the cheeks but yellower: brighter than they are and TeethYellower
// degrees or more less red.
constexpr double TeethYellower = 12;
constexpr double LipChroma = 0.6;
constexpr double MouthReach = 0.28;
constexpr double MouthAbove = 0.25;
constexpr double MouthBelow = 0.25;
// The lower lip below an open mouth's teeth (see ClearMouth): 0.06-0.09 of the box's width high on the
// installed open smiles. At 0.09 a capped man's face at 100 pixels was then judged with more of its skin
// and his lips' edge stayed selected; at 0.06 his lower lip goes but for its blended edge.
constexpr double LowerLipShare = 0.06;
// The open mouth's dark: far darker than the shade of a side-lit cheek.
constexpr double MouthDarkness = 0.45;
// An open mouth on a face told by light: its dark OpenMouthHeight of the box's width tall or more and at its
// deepest under OpenMouthDepth of the cheeks' light. The open mouths of the installed faces in grey and
// sepia are 0.085-0.16 of the width tall and 0.09-0.10 of the cheeks deep; dark closed lips, lipstick and
// a moustache over the lips as tall reach 0.15-0.43, and a closed mouth's line as deep is 0.06 tall.
constexpr double OpenMouthHeight = 0.08;
constexpr double OpenMouthDepth = 0.12;
// Of an open mouth's dark, the hole itself is under OpenHoleDarkness of the cheeks' light and OpenHoleHeight
// of the box's width tall or more. A laughing man's moustache, the stubble below his lips and the shade under
// them are 0.25-0.45 of his cheeks' light and joined to his hole, 0.12-0.14 tall in all; his teeth fill the
// hole and the dark left between them is 0.026-0.044 tall. The open mouths of the installed grey and sepia
// faces are 0.076-0.10 tall under that light.
constexpr double OpenHoleDarkness = 0.2;
constexpr double OpenHoleHeight = 0.06;
// An open hole fills OpenHoleFill or more of the rows it spans in the columns it reaches: the installed open
// mouths 0.45-0.68. A closed mouth's lips curving between its corners and its middle span as many rows as a
// hole does, a thin line down each column: a goateed man's, between a white moustache and a white goatee,
// fills 0.12-0.18 of them.
constexpr double OpenHoleFill = 0.35;
// A mouth row found below MouthLowest of the box's height and further below the eyes than MouthFarthest times
// their distance may be a beard's edge under the lower lip: a bearded man's was found there at 0.94-0.97 of
// his box and 1.5-1.6 eye distances below his eyes, in colour and under casts, his lips 0.14 of the box's
// width higher. The mouths of the installed faces found that low in their box, looking down or laughing, lie
// 1.35-1.42 eye distances below the eyes. The row found above those rows is then the mouth where the rows
// around it over the lips' middle (MouthMiddle of the box's width either side) show HigherLipShare more of
// their width of the lips' hue than those around the lower row: the man's lips 0.17-0.40 more, at 63 to 190
// pixels, in colour and under the casts; a face whose eyes were found off them, its lips at the lower row,
// none.
constexpr double MouthLowest = 0.9;
constexpr double MouthFarthest = 1.45;
constexpr double MouthMiddle = 0.15;
constexpr double HigherLipShare = 0.15;
// An open mouth's teeth: a row over whose middle TeethRowShare or more of the pixels are greyish, as teeth
// are, within TeethReach of the box's width above a mouth found below them from TeethSearchFrom of the
// box's height down, or below a mouth found above TeethSearchTo of its height.
constexpr double TeethRowShare = 0.5;
constexpr double TeethReach = 0.2;
constexpr double TeethSearchFrom = 0.8;
constexpr double TeethSearchTo = 0.7;
// Upper teeth lit by a flash (see ClearLitTeeth): on two laughing faces 1.3-1.8 times the cheeks' light at
// their brightest and 0.65-0.9 of their chroma, 0.02-0.06 of the box's width tall, ended by an upper lip or
// a gum line of 0.6-0.9 of the cheeks' light, and in columns across 0.13-0.39 of the mouth ellipse's width
// (one face, at 0.09, is not taken). A closed mouth's lit upper lip ended such a run in one to three
// columns (0.02-0.09), and at 1.25 of the cheeks' light lit skin beside a nose and above a lip passed too.
constexpr double LitTeethLight = 1.3;
constexpr double LitTeethChroma = 0.95;
constexpr double LitTeethHeight = 0.08;
constexpr double LitTeethGap = 0.03;
constexpr double LitTeethColumns = 0.1;
// At least one pixel in EyesShare of a face's eye band is not skin, or its darkest DarkFeatureShare
// percent lie below DarkFeatureLevel of its median grey.
constexpr int64_t EyesShare = 50;
constexpr int64_t DarkFeatureShare = 2;
constexpr double DarkFeatureLevel = 0.78;
// A grey, sepia or toned print leaves under OneToneChroma levels of chroma beside what the brightness
// gives (the root mean square over the face's extended box): 0-0.6 on the installed portraits made grey
// or sepia, 4.3-23 on them as they are.
constexpr double OneToneChroma = 3;
// Under CheekDarkShare of the lighter cheek of a face is as dark as its eyes' features: at most 0.054 on
// the installed faces, in colour, grey and sepia.
constexpr double CheekDarkShare = 0.15;
// A face whose lighter cheek holds the eyes' darkness in the upright box is measured again in the box
// turned CheekTurn degrees each way, as the detector's nearer turned looks turn. A laughing blonde woman
// whose head leans toward a friend's measured 0.16-0.45 upright and none turned, in every tone. A head
// tilted further, as far as the farther looks turn, is measured turned FarCheekTurn degrees too, and
// taken only with a pair of eyes sloping along its tilt (see EyesAlongTilt): matplotlib's portrait tilted
// by 40 degrees one way was missed, and tilted by 45, where the eye search found a level pair that was
// no eyes, taken that way it kept an eye selected. Only boxes of CheekTurnLeastBox pixels and more, the
// narrowest the turned looks' cascade gives: a 64-pixel box on a dark floor in sepia measured 0.17
// upright and none turned one way, and its patch was selected.
constexpr double CheekTurn = 20;
constexpr double FarCheekTurn = 35;
constexpr int32_t CheekTurnLeastBox = 80;
// A head tilted more than 30 degrees toward a shoulder has its eyes' spots refused as too tilted for a
// pair of eyes, and the dark blobs sought instead took its lower eye's lid or brow, whose hole was cut
// there and the eye left selected (matplotlib's portrait turned by 35 to 45 degrees). The pair is taken
// where the eyes' band lines its features up at the pair's own slope, within EyesAlongTilt degrees: the
// band's turn is sought up to BandTiltMost degrees either way, by BandTiltStep. The portrait turned by
// 30 to 45 degrees measured within 5 of its pair's slope, two women of a group leaning 30-34 degrees
// within 9; pairs that were no eyes sloped 37-45 degrees in bands that lined up at 0-10 (a child biting
// a finger in OpenCV's collage, its second spot on the finger; a blurred woman of a family group; a
// skull mask).
constexpr int32_t BandTiltMost = 45, BandTiltStep = 5;
constexpr double EyesAlongTilt = 15;
// Between patches a skin's light changes by at most LightSkinStep of the face's middle (in shade, of its
// own light) over a patch's width; at the face's outline and at a shadow's edge it steps. At 0.3 the
// wrinkles of an old face, a nose's flanks and the folds beside a mouth cut the skin into islands; at 0.45
// a smooth backdrop and the shade beside a cheek joined it (on the installed grey and sepia portraits the
// skin reached 36 % of the marked skin with 4.4 % of the selection off it at 0.45, 34 % with 3.9 % here).
constexpr double LightSkinStep = 0.375;
// The skin of a face told by light alone is within LightSkinDarkest and LightSkinBrightest of the
// brightness of the face's middle and at most LightSkinRoughness times as rough, patch by patch; a lit
// forehead and a nose's shine are brighter but as smooth, the shaded side of a side-lit face darker. Hair,
// brows, a dark beard and a jacket are darker, a white beard, a moustache and the hair rougher, a white
// collar brighter.
constexpr double LightSkinDarkest = 0.35;
constexpr double LightSkinBrightest = 2.0;
constexpr double LightSkinRoughness = 1.6;
// Skin's grain, the middle's roughness for its brightness, is at most SkinGrainMost on a face of
// SkinGrainFace pixels or more; fur and a rough wall are coarser. An old face in glasses at about 100
// pixels, its wrinkles, the lenses' lower rims and the nose in its middle, has a grain of 5.4 % of its
// light, and was told to be no face at all. The roughness is read against the mean of a pixel's
// neighbours, which on a smaller face reach across more of it: the lines of its lids, lenses' rims,
// wrinkles and nose lie fewer pixels apart and fill more of its middle. That face made grey or sepia has a
// grain of 6.0 % at 78 pixels and 7.4 % at 59, and was not found there; below SkinGrainFace the limit
// grows in inverse proportion to the face's size (10 % at 60 pixels). No installed faceless picture gives
// the detector a box that this lets in, in colour, grey, sepia or under a cast, at a quarter to twice its
// size.
constexpr double SkinGrainMost = 0.06;
constexpr double SkinGrainFace = 100;
// A print's grain, even and of a pixel, makes a face's middle that rough too: Gaussian grain of 9 levels
// raised the grain of the installed faces made grey or sepia to up to twice that limit, and most of them
// were taken for fur. Measured again on the picture's light averaged over the fine window first, the grain
// is mostly gone and what has a structure of several pixels stays: the middle of those faces is then at
// most SkinGrainAbovePixel of the limit (0.16-0.40 with grain of 5 and 9 levels, up to 0.46 with 14), of a
// baboon's cheek or of grass told to be a face of 100 pixels 0.48-1.05 with grain or without. What passes
// is judged at that scale alone, its grain taken for a print's; what passes without it stays as it was.
constexpr double SkinGrainAbovePixel = 0.45;
// Holes in skin told by light smaller than HoleShare of the square of the box's width (a mole, a crease, a
// nostril) are skin; the eyes, a mouth and a moustache are larger.
constexpr double HoleShare = 0.01;
// Skin told by light fails the step where the face's own shading turns (the lids, the sockets under the eyes,
// the nose's flanks, the folds beside a smile), and left the selection full of holes and bays in the face's
// oval, along whose borders the retouch lost the pores and the feature lines: a grey copy retouched under
// its colour picture's selection keeps them as the colour picture does. An unselected piece of the oval
// that the outside of the oval does not reach, past the features' and the hair's holes, is skin where its
// patch is no darker than LightSkinDarkest, no brighter than LightSkinBrightest of the middle's light and
// at most LightHoleRoughness times its grain for its light (a white moustache or a stubbled chin ringed by
// skin is rougher), and no pixel darker than LightSkinDarkest lies within half LightHoleNeck of the box's
// width: a nostril's or a lash line's patch takes the light of the skin around it.
constexpr double LightHoleRoughness = 2.0;
// The pieces joined to the outside only through a channel narrower than twice LightHoleNeck of the box's
// width are enclosed too, but for their pixels within LightHoleNeck of the outside's: the sockets under the
// eyes open on the temples, the fold beside a smile on the cheek. Below a box of LightHoleLeastBox (a face
// of about 80 pixels) the lids and the lips are a pixel or two, and what the skin's test refused around the
// eyes', the mouth's and the hair's holes is they: there the pixels within LightHoleNeck of those holes stay
// out too. Filled up to the holes, the skin's border moved onto the lids, whose lines were then smoothed (a
// pale face of 60 pixels kept 89-90 % of its strongest edges, 93 % without the fill), and the stubble along
// the jaw, as light and smooth there as the cheeks, was joined to the skin filled between it and the mouth.
// Sparing them, the grey and sepia copies of faces of about 60 and 76 pixels keep 0.3-3 points more of their
// skin and up to 4 more of their strongest edges (0.7 fewer at most), with no more of the stubble.
// There too the nose's ridge, its shaded flank and the nostrils are a pixel or two wide and as rough for
// the patches as stubble (1.3 to 4.7 times the middle's grain), and they stayed out: what was left of the
// face held no feature, and the strongest tenth of its edges were specks and soft creases the smoothing
// takes. An enclosed piece in the band where the nose lies (see LightBridgeHalfWidth) is skin there
// whatever its grain, but for its light: the grey and sepia copies of the hat wearer at about 60 pixels
// keep 95.6-95.7 % of their strongest edges (80.6-81.4 % before), with no more selected off the skin nor
// of the stubble. The band runs from below the eyes' holes to above the mouth's as found, a lip's width
// (LightHoleNeck) clear of both, and there only the mouth's hole and those below it keep the skin that
// far: a face looking down shows its nose's tip and nostrils lower on the box than fixed shares of it
// put them, beside the holes the mouth's dark leaves under the nose. The blonde looking down keeps
// 91.2-91.3 % of her strongest edges (85.1-85.8 % with the band at 0.3-0.72 of the box), the other faces
// of that size 91.0-99.3 % (the glasses wearer of 59 pixels 81.4 %, 82.8 % before), with the smile's rim
// at 0.97 levels at most (1.02 with no hole kept off in the band) and as much selected off the skin (the
// stubbled face in glasses 7.0 % and 6.2 %, 6.9 % and 6.3 % before).
constexpr double LightHoleNeck = 0.03;
constexpr int32_t LightHoleLeastBox = 100;
// Below about 45 pixels of face a chessboard's squares and the paper between them pass for eyes on a
// face's skin, and light alone cannot tell them from one.
constexpr int32_t LightLeastBox = 56;
// The light's means, grain and step are taken over patches of 0.03 of the face, of at least LightLeastPatch
// pixels: a face of 60 pixels has patches of 1.8, and over one pixel the edges that the picture's scaling
// spread over two or three (the jaw's shade, a collar's seam, a stubbled chin's rim) step too little to part
// the skin from a light shirt below the neck or from the stubble below the lip. On the installed portraits
// made grey or sepia at that size, 7-19 % of the selection of four of them lay off the skin with patches
// of 1 pixel, 0-8 % with patches of 2; faces of 67 pixels and more have patches of 2 anyway.
constexpr int32_t LightLeastPatch = 2;
// Skin in shade keeps the grain of the lit skin for its light down to LightShadeGrainFloor of the middle's
// light, and steps for its light down to LightShadeStepFloor.
constexpr double LightShadeGrainFloor = 0.5;
constexpr double LightShadeStepFloor = 0.5;
// Skin away from the face's middle starts only where a patch is within LightSeedLight of the middle's
// light and LightSeedRoughness times its grain: a fringe or a beard there is darker or rougher.
constexpr double LightSeedLight = 0.3;
constexpr double LightSeedRoughness = 1.2;
// The chin's skin told by light, cut off from the face's middle, is over LightChinShare of the oval: the
// lit stubble amid a stubbled chin makes 1.5 % of it.
constexpr double LightChinShare = 0.04;
// A face's skin told by light is over LightSkinShare of its oval: 19-73 % on the installed faces made grey.
constexpr double LightSkinShare = 0.18;
// In a picture with colour, skin that light tells after colour found none is no face's where its mean
// chroma is under LightSkinLeastSaturation of its mean light: a white tiled wall between coloured cut-out
// figures has 0.011, a drawn robot's grey metal head 0.018. The faces told so, under casts with the cast
// taken out or kept and in a collage's pale photograph, have 0.034-0.31. A face left without any colour, a
// pencil sketch on white paper or a face brightened to white in a screenshot, is no longer taken: what
// was selected of it was mostly white.
constexpr double LightSkinLeastSaturation = 0.025;
// The neck of a face told by light reaches LightNeckDepth of the box's height below it: lower, the collar
// of a grey or sepia print is as bright and smooth as the neck and lies against it. Skin joined below the
// box that is less than LightNeckLeast of the oval is no neck but a sliver along the jaw's shaded rim (the
// necks of the installed faces made grey are 6-19 % of it, such slivers under 4.5 %).
constexpr double LightNeckDepth = 0.35;
constexpr double LightNeckLeast = 0.05;
// Skin joined below the jaw that reaches both sides of the neck's band (see NeckBandHalf), over a run of
// rows (see NeckRun) from LightNeckFills of the box's height below the box, is wider than any neck: a
// chest in a low neckline, a white collar, a scarf, or a wall and hair beside the neck, as light and as
// smooth as the skin in grey or sepia. It was selected as a block cut square by the band's sides and
// LightNeckDepth. Below a narrower neck it is the chest or the collar, and the neck ends there; filling
// the band from that row, it hides where the neck is, and none of it is taken. Above that row a jaw still
// fills the band.
constexpr double LightNeckFills = 0.15;
// Above LightGrainRow of the box's height below its top, where the forehead meets a hat's brim, a patch
// amid skin-like patches (within LightGrainReach patches' widths) that are coarser than LightGrainAbove
// times the middle's grain for their light is no skin: a straw brim as bright and smooth at a glance as
// the forehead, and joined to it, has the weave's grain. On the hat wearer made grey or sepia the brim's
// patches are 1.14 times the middle's grain, the forehead's 0.84, and so among their like 1.25 and 0.95.
// Averaged over every patch around, the brows made the skin between them coarse and cut the forehead off
// from the face's middle; from a sixth of the box down, the skin between a turned face's brows and under a
// fringe went too. The brim lower down, over the brow beside the forehead, stays (2.4-2.8 % of what is
// selected of that face).
constexpr double LightGrainRow = 0.1;
constexpr int32_t LightGrainReach = 2;
constexpr double LightGrainAbove = 1.05;
// At the oval's sides, beyond LightSideFrom of its half width from its middle, a patch darker than
// LightSideDarkest of the middle's light is the shade between the cheek and the hair, as smooth and as
// dark as the shaded cheek beside it (0.41-0.72 of the light of the face looking down, made grey). All
// along the oval's rim, rather than at its sides, it took the shaded skin of the jaw and the chin as well,
// 2 % of the skin reached on the face looking down and on a stubbled face in glasses.
constexpr double LightSideFrom = 0.7;
constexpr double LightSideDarkest = 0.6;
// There too the face's outline against a backdrop as bright as the skin is a thin line, the jaw's shaded rim,
// darker than the patches LightOutlineReach patches' widths either side of it: the old face in glasses at
// 100 pixels, made grey, has its jaw's rim at 0.65-0.75 of the darker of them. Across so thin a line the
// light barely steps from patch to patch, and the backdrop beyond it was joined to the cheek (5.1 % of the
// selection lay beyond the face's outline, 2.2 % with the line left out). A patch there under
// LightOutlineDepth of the darker of them is no skin: on the installed grey and sepia portraits that took
// only the old face's jaw rim and a sliver of her cheeks' edge (under 0.8 % of the skin reached); from 0.88
// more of her cheeks went.
constexpr double LightOutlineDepth = 0.85;
constexpr int32_t LightOutlineReach = 2;
// A piece of the face's middle apart from the skin joined to its middle half steps in light from the skin
// beside it, within LightOutlineGap of the box's width toward the face's middle, by more than LightSkinStep
// of the middle's light on average over at least LightOutlineRows of the box's width of rows: the wall beyond
// a face's outline, whose box reached over it, in grey stepped by 71-76 % of the face's light, in 0.37-0.45
// of the box's width of rows. On the installed grey and sepia portraits the pieces parted by glasses' rims,
// creases and shade that step as much do so in at most 0.04 of it, and stay.
constexpr double LightOutlineGap = 0.125;
constexpr double LightOutlineRows = 0.25;
// Between the eyes and the mouth a retoucher smooths the nose's bridge and flanks and the skin beside them,
// which shading steps across more than LightSkinStep allows, so light left them out and kept the face in
// patches, forehead and cheeks, along whose many borders the blur lost the pores. A patch there, within
// LightBridgeHalfWidth of the box's width from its middle and between LightBridgeTop and LightBridgeBottom
// of its height, as smooth as skin and no darker than LightBridgeDarkest of the middle's light, is skin
// when it steps by at most LightBridgeStep times what skin may, lies between skin on its left and its right
// within LightBridgeReach of the box's width, and joins the skin. The nostrils are darker, the brows, the
// lashes, a moustache and stubble rougher, and the eyes and the mouth are spared after. On the installed
// portraits made grey or sepia the strongest edges kept went from 68.6-99.1 % to 78.0-99.6 % (85.5 % to
// 89.2 % on average) and the mid pores lost from 28.4 % to 25.6 % on average, with no more selected off
// the skin (2.1 % to 2.0 %).
constexpr double LightBridgeHalfWidth = 0.25;
constexpr double LightBridgeTop = 0.3;
constexpr double LightBridgeBottom = 0.72;
constexpr double LightBridgeDarkest = 0.5;
constexpr double LightBridgeStep = 3.0;
constexpr double LightBridgeReach = 0.2;
// The mouth of a face told by light is looked for from 0.7 to 1.3 times the eyes' distance below them. The
// eyes of the installed faces lie 0.31-0.47 of the box's width apart and their mouths 0.30-0.53 of it below
// them. An eye found on a glasses' frame brought the eyes of the stubbled face in glasses at 60 and 75 pixels
// 0.31 apart (0.44 as marked), and the mouth's hole was put on the nostrils and the band where stubble is
// cleared above the stubbled chin (10.2 % of the selection on stubble at 75 pixels, 4.4 % with the mouth
// found); the hat wearer's mouth at 60 pixels was looked for on her nostrils too. The distance is taken as
// at least LightEyesApartLeast of the box's width: from 0.36 to 0.40 the other faces' mouths stay within a
// pixel of where they were found, from 0.41 the bearded face's moves and fewer of its edges are kept.
constexpr double LightEyesApartLeast = 0.38;
// Its row is read over the lips' sides, from LightMouthSidesFrom to LightMouthSidesTo of that distance on
// either side of the face's middle line. Over the middle the shade under the nose and the nostrils stood
// darker than a smile's or a laugh's mouth, whose teeth light it, and the mouth was put 0.09-0.15 of the
// box's width above the one marked on the installed faces made grey or sepia that smile or laugh (0.03 on
// average over them all, 0.015 over the sides; 0.06 at most, on a face looking down at 60 pixels).
constexpr double LightMouthSidesFrom = 0.25;
constexpr double LightMouthSidesTo = 0.5;
// The sides of a mouth turned down or up run lower or higher than its middle, the lips' line: the row is
// then the darkest over the middle LightMouthMiddle on either side of the line within LightMouthMiddleReach
// of the sides' row (0.012 of the box's width off the marked mouth on average, 0.05 at most; the mouth of
// the stubbled face in glasses, turned down, came 0.015 too low).
constexpr double LightMouthMiddle = 0.35;
constexpr double LightMouthMiddleReach = 0.05;
// A face whose chin is short for its eyes' distance (a head tilted back, a smile under dark glasses) has its
// mouth nearer its eyes than the band's top: the band then starts at LightMouthHighest of the box's height. A
// man's mouth under dark glasses lay 0.6 eye distances below his eyes, at 0.68 of his box, and the mouth was
// found at his chin's shade; from 0.6 of the box the band reached a glasses wearer's nose's base, darker than
// her lips.
constexpr double LightMouthHighest = 0.65;

// Where a face's eyes lie in the detector's box: UsualEyeRow of its height from its top, UsualEyesApart of
// its width apart about its middle.
constexpr double UsualEyeRow = 0.375;
constexpr double UsualEyesApart = 0.4;

// The eyes' distance, taken as at least LightEyesApartLeast of the box's Width.
double EyesApart(TPoint Eye1, TPoint Eye2, int32_t Width)
{
    return std::max(std::hypot(double(Eye2.X) - Eye1.X, double(Eye2.Y) - Eye1.Y),
                    LightEyesApartLeast * Width);
}

// Below the jaw the face's skin goes on as its neck, about as wide as at its narrowest under the chin and
// going straight down; a tie and its knot, a collar, an arm or a hand of the skin's chroma lie in the band
// below the face too, and their colour is the shaded neck's. Outside the face's oval, a piece joined to
// the face only across a neck of pixels narrower than about NeckIsthmus of the box's width on either
// side of it is no part of the face: an arm, a hand at the chin.
constexpr double NeckIsthmus = 0.05;
// The band the neck is kept in below the face reaches NeckBandHalf of the box's width to either side.
constexpr double NeckBandHalf = 0.35;
// A beard hides the chin and the neck below it where it covers BeardBelowChin of the band at the box's
// foot; what fills ClothFillsBand of the band where the beard ends is cloth (see ClearClothBelowBeard).
constexpr double BeardBelowChin = 0.5;
constexpr double ClothFillsBand = 0.9;
// A patch of the band is solid where NeckSolid of the pixels around it are selected: the raw skin has
// holes where the pores, wrinkles and shade fail the colour test.
constexpr float NeckSolid = 0.75f;
// A neck reaches about ChestDepth of the box's height below the box's foot before the collarbones. Below
// that, skin over ChestShare of a strip ChestStrip of the box's width at one of its sides, beyond the neck
// band, and over ChestOtherShare of the strip at the other, is the chest or the shoulders: a low neckline's
// chest was selected down to the extended box's foot and cut square there, the shoulders and the chest
// standing out beside a neck too broad for the neck's band to show them. Only skin at least ChestLight of the
// face's middle's light counts (hair of the skin's hue beside the neck is darker), and only below a neck seen
// beside a strip of less than ChestNeckShare skin, somewhere from the box's foot down: skin that fills both
// strips from there is a face larger than its box, or a backdrop or hair of the skin's colour and light,
// which hides where the neck is. A box cut off by the picture's top, on a picture the face fills, has its
// chin about that far below its foot.
constexpr double ChestDepth = 0.3;
constexpr double ChestStrip = 0.15;
constexpr double ChestShare = 0.6;
// Long hair falling beside the chest on one side fills that strip with strands, the chest's skin showing
// between them: a strip of ChestOtherShare skin will do beside one of ChestShare. With both strips asked
// for ChestShare, the chests of a group's women below their long hair, a shoulder under a woman's hat, a
// blonde's chest around a pendant and a lock of hair beside a chin under a cast stayed selected.
constexpr double ChestOtherShare = 0.3;
constexpr double ChestNeckShare = 0.25;
constexpr double ChestLight = 0.45;
// The neck's narrowest width is looked for over NeckMeasure of the box's height below the box's foot; a
// row's ends and a widening are judged over NeckRun of it.
constexpr double NeckMeasure = 0.15;
constexpr double NeckRun = 0.03;
// Below its narrowest row the neck keeps within its ends there, NeckMargin of its width further out and
// widening by NeckFlare pixels a row on each side as it goes down; the shoulders and the cloth beside
// them spread much faster. A row reaching beyond that on both sides is the shoulders or a chest opening
// below the collar, where the neck has ended; beyond one side only, a neck turned toward a shoulder.
constexpr double NeckMargin = 0.1;
constexpr double NeckFlare = 0.25;
// Where the neck narrows below NeckNarrow of its width and goes on, at least NeckTieWidth of that width,
// for NeckTieMargin of the box's height beyond the row where it would close were it a neckline's V
// narrowing as it did over NeckSlope of the box's height, what goes on is a tie's knot and the tie.
constexpr double NeckNarrow = 0.6;
constexpr double NeckTieWidth = 0.2;
constexpr double NeckTieMargin = 0.03;
constexpr double NeckSlope = 0.05;

// A run of selected pixels of one row (Right exclusive) and the first run of the piece it belongs to.
struct TPieceRun {
    int32_t Y, Left, Right;
    int32_t Piece;
};

// The runs of the pixels within R that Takes a pixel's value, read from RowOf(Y) at X, each joined to the
// runs it touches in the row above into pieces.
template <typename TRowOf, typename TTakes>
std::vector<TPieceRun> JoinedRunsOf(const TRect& R, TRowOf&& RowOf, TTakes&& Takes)
{
    std::vector<TPieceRun> runs;
    const auto root = [&runs](int32_t I) {
        while (runs[size_t(I)].Piece != I)
            I = runs[size_t(I)].Piece = runs[size_t(runs[size_t(I)].Piece)].Piece;
        return I;
    };
    size_t above = 0, aboveEnd = 0;
    for (int32_t y = R.Top; y < R.Bottom; ++y) {
        const auto* row = RowOf(y);
        const size_t first = runs.size();
        for (int32_t x = R.Left; x < R.Right;) {
            if (!Takes(row[x])) {
                ++x;
                continue;
            }
            const int32_t left = x;
            while (x < R.Right && Takes(row[x]))
                ++x;
            const int32_t id = int32_t(runs.size());
            runs.push_back({y, left, x, id});
            // The runs of the row above that share a column with this one.
            while (above < aboveEnd && runs[above].Right <= left)
                ++above;
            for (size_t k = above; k < aboveEnd && runs[k].Left < x; ++k) {
                const int32_t a = root(int32_t(k)), b = root(id);
                if (a != b)
                    runs[size_t(std::max(a, b))].Piece = std::min(a, b);
            }
        }
        above = first;
        aboveEnd = runs.size();
    }
    for (size_t i = 0; i < runs.size(); ++i)
        runs[i].Piece = root(int32_t(i));
    return runs;
}

// The runs of selected pixels of Coverage within R, joined into pieces.
std::vector<TPieceRun> JoinedRuns(const TChannel& Coverage, const TRect& R)
{
    return JoinedRunsOf(
        R, [&](int32_t Y) { return Coverage.Row(Y - Coverage.FTop) - Coverage.FLeft; },
        [](Byte V) { return V != 0; });
}

// Clears the runs of the pieces Cleared names from Coverage.
template <typename TCleared>
void ClearPieces(TChannel& Coverage, const std::vector<TPieceRun>& Runs, TCleared&& Cleared)
{
    for (const TPieceRun& run : Runs)
        if (Cleared(run.Piece)) {
            Byte* row = Coverage.Row(run.Y - Coverage.FTop) - Coverage.FLeft;
            std::fill(row + run.Left, row + run.Right, Byte(0));
        }
}

// Whether a run shares a pixel with M.
bool RunMeets(const TPieceRun& Run, const TRect& M)
{
    return M.Top <= Run.Y && Run.Y < M.Bottom && Run.Left < M.Right && M.Left < Run.Right;
}

// Pieces of the selection cut off from every face: a lock of hair, a patch of a hat or of the
// background of the skin's colour, left over once the rows were filled and the hair and the features
// cleared. A face's skin is one piece with its neck, holding the middle of the face; a piece that holds
// no face's middle and is smaller than Least pixels is cleared. Only the pixels within Area are looked
// at, since the faces' extended boxes hold every selected pixel.
void ClearStrayPieces(TChannel& Coverage, const TRect& Area, const std::vector<TRect>& Middles, int64_t Least)
{
    const TRect r = IntersectRect(Area, Coverage.Bounds());
    if (r.IsEmpty())
        return;
    const std::vector<TPieceRun> runs = JoinedRuns(Coverage, r);
    std::vector<int64_t> size(runs.size(), 0);
    std::vector<uint8_t> keep(runs.size(), 0);
    for (const TPieceRun& run : runs) {
        size[size_t(run.Piece)] += run.Right - run.Left;
        for (const TRect& m : Middles)
            if (RunMeets(run, m))
                keep[size_t(run.Piece)] = 1;
    }
    ClearPieces(Coverage, runs, [&](int32_t P) { return !keep[size_t(P)] && size[size_t(P)] < Least; });
}

// Pieces of a face's raw skin within Area cut off from its Middle, at least Long rows long, on average
// narrower than Thin pixels across those rows and lying at least Gap pixels beyond the piece holding the
// middle in each of them: the strands of the hair beside a cheek that pass for skin, lit ones which the
// removal of a cast gave the skin's chroma, brown or blonde ones in colour. Reaching out at the rows' ends
// they had the rows filled across the dark hair between them and the cheek, a stair of it beside the cheek
// and the jaw. A piece nearer the cheek adds little to the rows, and the rows' steady ends leave a shorter
// one out already. Given Hairy, a piece goes only where over half of what lies between it and the middle's
// piece in its rows is Hairy: a thin piece of shaded skin on a turned face's near cheek, cut off by skin in
// deeper shade, stays.
void ClearThinPieces(TChannel& Coverage, const TRect& Area, const TRect& Middle, double Thin, int32_t Gap,
                     int32_t Long, const std::function<bool(int32_t X, int32_t Y)>& Hairy = {})
{
    const TRect r = IntersectRect(Area, Coverage.Bounds());
    if (r.IsEmpty())
        return;
    const std::vector<TPieceRun> runs = JoinedRuns(Coverage, r);
    std::vector<uint8_t> keep(runs.size(), 0);
    for (const TPieceRun& run : runs)
        keep[size_t(run.Piece)] |= uint8_t(RunMeets(run, Middle));
    // The ends of the middle's piece in each row.
    std::vector<TRowSpan> middle(size_t(r.Height()));
    for (const TPieceRun& run : runs)
        if (keep[size_t(run.Piece)]) {
            TRowSpan& m = middle[size_t(run.Y - r.Top)];
            m = m.Filled() ? TRowSpan{std::min(m.Left, run.Left), std::max(m.Right, run.Right - 1)}
                           : TRowSpan{run.Left, run.Right - 1};
        }
    std::vector<int64_t> size(runs.size(), 0);
    std::vector<int32_t> top(runs.size(), r.Bottom), bottom(runs.size(), r.Top);
    std::vector<uint8_t> near(runs.size(), 0);
    for (const TPieceRun& run : runs) {
        const size_t p = size_t(run.Piece);
        size[p] += run.Right - run.Left;
        top[p] = std::min(top[p], run.Y);
        bottom[p] = std::max(bottom[p], run.Y + 1);
        const TRowSpan& m = middle[size_t(run.Y - r.Top)];
        near[p] |= uint8_t(m.Filled() && run.Left - Gap <= m.Right && m.Left <= run.Right - 1 + Gap);
    }
    const auto thin = [&](size_t P) {
        return !keep[P] && !near[P] && bottom[P] - top[P] >= Long &&
               double(size[P]) < Thin * (bottom[P] - top[P]);
    };
    // What lies between each thin piece and the middle's piece, and how much of it is hairy.
    std::vector<int64_t> between(runs.size(), 0), hairy(runs.size(), 0);
    if (Hairy)
        for (const TPieceRun& run : runs) {
            const size_t p = size_t(run.Piece);
            const TRowSpan& m = middle[size_t(run.Y - r.Top)];
            if (!thin(p) || !m.Filled())
                continue;
            const int32_t first = run.Right <= m.Left ? run.Right : m.Right + 1;
            const int32_t last = run.Right <= m.Left ? m.Left : run.Left;
            for (int32_t x = first; x < last; ++x) {
                ++between[p];
                hairy[p] += Hairy(x, run.Y);
            }
        }
    ClearPieces(Coverage, runs, [&](int32_t P) {
        const size_t p = size_t(P);
        return thin(p) && (!Hairy || 2 * hairy[p] > between[p]);
    });
}

// Calls Take(X, Y) for the side-by-side and one-above-the-other neighbours of each point on Reached, which
// Take pushes the points it takes onto, until none is left.
template <typename TTake> void SpreadFrom(std::vector<TPoint>& Reached, TTake&& Take)
{
    while (!Reached.empty()) {
        const TPoint p = Reached.back();
        Reached.pop_back();
        Take(p.X - 1, p.Y);
        Take(p.X + 1, p.Y);
        Take(p.X, p.Y - 1);
        Take(p.X, p.Y + 1);
    }
}

// Marks of a W x H plane reached from those on the Stack through side-by-side or one-above-the-other
// neighbours marked From are marked To, and Reached is told of each mark as it leaves the stack; the
// stack is left empty.
template <typename TReached>
void SpreadMarks(std::vector<uint8_t>& Marks, int32_t W, int32_t H, std::vector<size_t>& Stack, uint8_t From,
                 uint8_t To, TReached&& Reached)
{
    while (!Stack.empty()) {
        const size_t i = Stack.back();
        Stack.pop_back();
        Reached(i);
        const int32_t x = int32_t(i % size_t(W)), y = int32_t(i / size_t(W));
        for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
            if (x + dx < 0 || x + dx >= W || y + dy < 0 || y + dy >= H)
                continue;
            const size_t j = size_t(y + dy) * size_t(W) + size_t(x + dx);
            if (Marks[j] == From) {
                Marks[j] = To;
                Stack.push_back(j);
            }
        }
    }
}

// Pushes onto Stack, row by row from row First, the marks of a W x H plane marked Mark beside one marked From
// (side by side or one above the other): where SpreadMarks reports nothing as it takes them, the same marks
// are reached from these alone, since a mark with no neighbour marked From has nowhere to spread. Most of
// the plane is often marked as reached already, and taking each of those off the stack cost more than
// the spread itself.
void StackSpreadingMarks(const std::vector<uint8_t>& Marks, int32_t W, int32_t H, uint8_t Mark, uint8_t From,
                         std::vector<size_t>& Stack, int32_t First = 0)
{
    for (int32_t y = std::max(0, First); y < H; ++y) {
        const uint8_t* row = Marks.data() + size_t(y) * size_t(W);
        const uint8_t* above = y > 0 ? row - W : nullptr;
        const uint8_t* below = y + 1 < H ? row + W : nullptr;
        for (int32_t x = 0; x < W; ++x)
            if (row[x] == Mark && ((x > 0 && row[x - 1] == From) || (x + 1 < W && row[x + 1] == From) ||
                                   (above && above[x] == From) || (below && below[x] == From)))
                Stack.push_back(size_t(y) * size_t(W) + size_t(x));
    }
}

// Whether no pixel Source holds lies within Radius of each pixel of a W x H plane, side to side and up and
// down: the box means of its marks, which a single mark in the box lifts to at least a (2 Radius + 1)-th
// squared.
template <typename TSource>
std::vector<uint8_t> NoneWithin(int32_t W, int32_t H, int32_t Radius, TSource&& Source)
{
    const size_t n = size_t(W) * size_t(H);
    // Each pixel's mark and answer are its own, so rows are worked side by side.
    const auto eachPixel = [&](auto&& Body) {
        ParallelRows(0, H, [&](int32_t First, int32_t Last) {
            for (size_t i = size_t(First) * size_t(W); i < size_t(Last) * size_t(W); ++i)
                Body(i);
        });
    };
    TScratchFloats marks(n);
    eachPixel([&](size_t I) { marks[I] = Source(I) ? 1.0f : 0.0f; });
    const TScratchFloats share = BoxMean(marks, W, H, Radius);
    const float side = float(2 * Radius + 1), least = 0.5f / (side * side);
    std::vector<uint8_t> none(n);
    eachPixel([&](size_t I) { none[I] = share[I] < least; });
    return none;
}

// Whether P lies inside R.
bool InsideRect(const TRect& R, TPoint P)
{
    return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}

// The luma of the copy's pixel at X, Y.
double LumaAt(const TKIVLayer& Copy, int32_t X, int32_t Y)
{
    return 0.299 * Copy.FRed->GetPixel(X, Y) + 0.587 * Copy.FGreen->GetPixel(X, Y) +
           0.114 * Copy.FBlue->GetPixel(X, Y);
}

// The luma and the blue and red differences of the copy's pixel at X, Y, as the hair search reads them.
std::array<double, 3> LumaChromaAt(const TKIVLayer& Copy, int32_t X, int32_t Y)
{
    return TChromaByLight::LightAndChroma(Copy.FRed->RowAt(Y, X)[0], Copy.FGreen->RowAt(Y, X)[0],
                                          Copy.FBlue->RowAt(Y, X)[0]);
}

// The hue, in degrees, of a blue and a red difference: the larger, the redder.
double HueOf(double Blue, double Red)
{
    return std::atan2(Red, -Blue) * 180 / std::numbers::pi;
}

// ---- Faces in pictures whose colour tells nothing ------------------------------------------------------

// The copy's luma over R, which lies inside it, row by row.
TScratchFloats LumaOver(const TKIVLayer& Copy, const TRect& R)
{
    const int32_t w = R.Width();
    TScratchFloats out(size_t(std::max(0, w)) * size_t(std::max(0, R.Height())));
    ParallelRows(R.Top, R.Bottom, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const Byte* r = Copy.FRed->RowAt(y, R.Left);
            const Byte* g = Copy.FGreen->RowAt(y, R.Left);
            const Byte* b = Copy.FBlue->RowAt(y, R.Left);
            float* l = out.data() + size_t(y - R.Top) * size_t(w);
            for (int32_t x = 0; x < w; ++x)
                l[x] = 0.299f * r[x] + 0.587f * g[x] + 0.114f * b[x];
        }
    });
    return out;
}

// How far, in the root mean square, the chroma of R's pixels lies from the mean chroma of the pixels of
// their own brightness. A grey, sepia or toned print gives each level of light one chroma, so that
// everything in it (hair, a beard, a collar, the background) has the face's colour at the face's
// brightness; a colour photograph's skin, hair, cloth and background of one brightness differ in chroma.
double ChromaBesideLight(const TKIVLayer& Copy, const TRect& R)
{
    TChromaByLight chroma;
    for (int32_t y = R.Top; y < R.Bottom; y += 2) {
        const Byte* r = Copy.FRed->RowAt(y, R.Left);
        const Byte* g = Copy.FGreen->RowAt(y, R.Left);
        const Byte* b = Copy.FBlue->RowAt(y, R.Left);
        for (int32_t x = 0; x < R.Width(); x += 2)
            chroma.AddColour(r[x], g[x], b[x]);
    }
    return chroma.Spread();
}

// Calls Sample(Light, Blue, Red) with the light and the chroma of every second pixel of every second row of
// R, which lies inside the copy, as the one-tone tests sample a box.
template <typename TSample> void SampleLightAndChroma(const TKIVLayer& Copy, const TRect& R, TSample&& Sample)
{
    for (int32_t y = R.Top; y < R.Bottom; y += 2) {
        const Byte* r = Copy.FRed->RowAt(y, R.Left);
        const Byte* g = Copy.FGreen->RowAt(y, R.Left);
        const Byte* b = Copy.FBlue->RowAt(y, R.Left);
        for (int32_t x = 0; x < R.Width(); x += 2) {
            const auto [light, blue, red] = TChromaByLight::LightAndChroma(r[x], g[x], b[x]);
            Sample(light, blue, red);
        }
    }
}

// A one-toned picture may carry marks drawn in colour over it: a detector's box and its label around a
// grey painting's face were 5-13 % of the face's extended box and set its chroma's spread at 7-20 levels,
// so that under a warm or a blue-violet cast the colour's test took the whole box, the hair and the lips
// with it, for skin. The marks lie far off the tone, over MarkChroma levels from the median chroma of the
// pixels of their brightness; the painting's own pixels spread by 1.0-1.7 levels about it, and hardly any
// lie between (2.3 under the blue-violet cast at a face of 100 pixels, where the scaling blended the
// marks' edges into the paint: that copy is still judged by colour). A colour photograph's chroma spreads
// on from its tone: what lies within MarkChroma of it spreads by 2.36 levels or more on the installed
// portraits, in colour and under every cast, at their own size and at faces of 100 and 200 pixels. A
// picture is of one tone beside its marks where they are at most MarkShare of R and the rest spreads by
// under MarkedOneToneChroma.
constexpr double MarkChroma = 16;
constexpr double MarkShare = 0.2;
constexpr double MarkedOneToneChroma = 2;

// Whether R's pixels, but for the colour marks drawn over them, are of one tone (see MarkChroma): judged
// on every second pixel of every second row, as ChromaBesideLight judges, from each level of light's
// median chroma, which the marks do not pull as they pull the mean.
bool OneToneBesideMarks(const TKIVLayer& Copy, const TRect& R)
{
    // The chroma in half levels, offset to be counted; the light in TChromaByLight's levels.
    constexpr int32_t Bins = 641, Middle = Bins / 2, Levels = int32_t(TChromaByLight::Levels);
    const auto visit = [&](const auto& Sample) {
        SampleLightAndChroma(Copy, R, [&](double Light, double Blue, double Red) {
            Sample(int32_t(TChromaByLight::LevelOf(Light)), Blue, Red);
        });
    };
    const auto bin = [](double C) { return std::clamp(int32_t(std::lround(2 * C)) + Middle, 0, Bins - 1); };
    std::vector<int32_t> blues(size_t(Levels * Bins)), reds(size_t(Levels * Bins));
    std::array<int32_t, Levels> counts{};
    visit([&](int32_t Level, double Blue, double Red) {
        ++blues[size_t(Level * Bins + bin(Blue))];
        ++reds[size_t(Level * Bins + bin(Red))];
        ++counts[size_t(Level)];
    });
    const auto median = [&](const std::vector<int32_t>& Counts, int32_t Level) {
        int32_t seen = 0, k = 0;
        while (k < Bins - 1 && 2 * (seen + Counts[size_t(Level * Bins + k)]) <= counts[size_t(Level)])
            seen += Counts[size_t(Level * Bins + k++)];
        return 0.5 * (k - Middle);
    };
    std::array<std::array<double, 2>, Levels> middles{};
    for (int32_t k = 0; k < Levels; ++k)
        if (counts[size_t(k)] > 0)
            middles[size_t(k)] = {median(blues, k), median(reds, k)};
    double squares = 0;
    int64_t toned = 0, all = 0;
    visit([&](int32_t Level, double Blue, double Red) {
        const double blue = Blue - middles[size_t(Level)][0], red = Red - middles[size_t(Level)][1];
        const double d2 = blue * blue + red * red;
        ++all;
        if (d2 < MarkChroma * MarkChroma) {
            squares += d2;
            ++toned;
        }
    });
    return toned > 0 && double(all - toned) <= MarkShare * double(all) &&
           std::sqrt(squares / double(toned)) < MarkedOneToneChroma;
}

// A one-toned picture under a strong cast has one channel clipped in its highlights, and the scaling of a
// copy mixes clipped pixels with their unclipped neighbours: such a mixture lies off the tone's curve, and
// the chroma of one level of light spread by 2.2-4.6 levels on a grey picture of four faces under the
// casts at faces of 100 and 200 pixels, as a colour photograph's does, and faces were cut straight by the
// colour's test. Every colour of such a picture, mixed or not, still lies on the plane through the tone's
// curve and its clipped part, so at each level of light its chroma lies along one line, and moves along it
// with the light inside the level. Across that line, with its move with the light taken out and marks drawn
// over the picture left out (over MarkChroma from the mean chroma of their light), the grey picture's
// chroma spread by 0.18-0.22 levels under every cast at every size and a grey painting's under a
// blue-violet cast by 0.24; the installed colour photographs that the tests above leave to colour by 0.43
// or more, in colour and under the casts, at their own size and at faces of 100 and 200 pixels: their skin,
// hair, cloth and background of one light differ in hue, not only in how much colour they have. A picture
// is of one tone where that spread is under OneToneAcrossLine.
constexpr double OneToneAcrossLine = 0.33;

// The root mean square of the chroma of R's pixels across the line their level of light's chroma lies
// along, once its change with the light inside the level is taken out: the smaller spread of the chroma
// about its regression on the light, on every second pixel of every second row.
double ChromaAcrossItsLine(const TKIVLayer& Copy, const TRect& R)
{
    constexpr size_t Levels = TChromaByLight::Levels;
    const auto visit = [&](const auto& Sample) {
        SampleLightAndChroma(Copy, R, [&](double Light, double Blue, double Red) {
            Sample(TChromaByLight::LevelOf(Light), Light, Blue, Red);
        });
    };
    std::array<std::array<double, 3>, Levels> means{};
    visit([&](size_t Level, double, double Blue, double Red) {
        means[Level][0] += 1;
        means[Level][1] += Blue;
        means[Level][2] += Red;
    });
    for (auto& m : means)
        if (m[0] > 0) {
            m[1] /= m[0];
            m[2] /= m[0];
        }
    // Each level's count, the light's and the chroma's sums and the sums of their products, about the
    // level's mean chroma, which keeps them small.
    struct TSums {
        double N = 0, L = 0, B = 0, R = 0, LL = 0, BB = 0, RR = 0, BR = 0, LB = 0, LR = 0;
    };
    std::array<TSums, Levels> sums{};
    visit([&](size_t Level, double Light, double Blue, double Red) {
        const double b = Blue - means[Level][1], r = Red - means[Level][2];
        if (b * b + r * r >= MarkChroma * MarkChroma)
            return;
        TSums& s = sums[Level];
        s.N += 1;
        s.L += Light;
        s.B += b;
        s.R += r;
        s.LL += Light * Light;
        s.BB += b * b;
        s.RR += r * r;
        s.BR += b * r;
        s.LB += Light * b;
        s.LR += Light * r;
    });
    double across = 0, n = 0;
    for (const TSums& s : sums) {
        if (s.N < 2)
            continue;
        const double l = s.L / s.N, b = s.B / s.N, r = s.R / s.N;
        const double ll = s.LL / s.N - l * l, lb = s.LB / s.N - l * b, lr = s.LR / s.N - l * r;
        double bb = s.BB / s.N - b * b, rr = s.RR / s.N - r * r, br = s.BR / s.N - b * r;
        if (ll > 0) {
            bb -= lb * lb / ll;
            rr -= lr * lr / ll;
            br -= lb * lr / ll;
        }
        // The smaller eigenvalue of the chroma's covariance.
        const double half = (bb + rr) / 2, d = std::sqrt((bb - rr) * (bb - rr) / 4 + br * br);
        across += s.N * std::max(0.0, half - d);
        n += s.N;
    }
    return n > 0 ? std::sqrt(across / n) : 0;
}

// The luma of F's box and of Margin pixels around it, read through the box turned about its middle: At
// gives the luma the turn carries a pixel of the box to, or none beyond the picture.
class TTurnedLuma
{
  public:
    TTurnedLuma(const TKIVLayer& Copy, const TFaceBox& F, int32_t Margin)
        : FArea(IntersectRect({F.Left - Margin, F.Top - Margin, F.Right + Margin, F.Bottom + Margin},
                              Copy.Bounds())),
          FLuma(LumaOver(Copy, FArea)), FX((F.Left + F.Right) / 2.0), FY((F.Top + F.Bottom) / 2.0)
    {
    }

    void Turn(double Degrees)
    {
        const double turn = Degrees * std::numbers::pi / 180;
        FC = std::cos(turn);
        FS = std::sin(turn);
    }

    const float* At(int32_t X, int32_t Y) const
    {
        const double dx = X + 0.5 - FX, dy = Y + 0.5 - FY;
        const int32_t u = int32_t(std::floor(FX + FC * dx - FS * dy)),
                      v = int32_t(std::floor(FY + FS * dx + FC * dy));
        if (u < FArea.Left || u >= FArea.Right || v < FArea.Top || v >= FArea.Bottom)
            return nullptr;
        return &FLuma[size_t(v - FArea.Top) * size_t(FArea.Width()) + size_t(u - FArea.Left)];
    }

  private:
    TRect FArea;
    TScratchFloats FLuma;
    double FX, FY, FC = 1, FS = 0;
};

// The share of the lighter cheek's pixels beside the nose that are as dark as the features of the eyes'
// band: darker than halfway from that band's middle grey to its darkest fiftieth. A face's cheeks hold
// none of its eyes', lashes' and brows' darkness; on a wall of windows, a door or a printed grid the
// "cheeks" hold as many dark panes and lines as the "eyes". The lighter cheek, since a face lit from the
// side has its far cheek in shade. The band and the cheeks are placed in the box turned by Turn degrees
// about its middle, for a head tilted toward a shoulder.
double DarkCheekShare(const TKIVLayer& Copy, const TFaceBox& F, double Turn = 0)
{
    if (IntersectRect({F.Left, F.Top, F.Right, F.Bottom}, Copy.Bounds()).IsEmpty())
        return 0;
    // A turned band's corners reach beyond the box.
    TTurnedLuma luma(Copy, F, Turn == 0 ? 0 : F.Width() / 4);
    luma.Turn(Turn);
    // The pixels of a part of the box, in shares of its width and height, each read where the turn
    // carries it.
    const auto pixels = [&](double Left, double Right, double Top, double Bottom) {
        std::vector<float> out;
        const int32_t x0 = F.Left + int32_t(Left * F.Width()), x1 = F.Left + int32_t(Right * F.Width()),
                      y0 = F.Top + int32_t(Top * F.Height()), y1 = F.Top + int32_t(Bottom * F.Height());
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                if (const float* v = luma.At(x, y))
                    out.push_back(*v);
        return out;
    };
    std::vector<float> band = pixels(0.15, 0.85, 0.25, 0.5);
    if (band.size() < 50)
        return 0;
    std::nth_element(band.begin(), band.begin() + ptrdiff_t(band.size() / 50), band.end());
    const double dark = band[band.size() / 50];
    const double level = (dark + Median(band)) / 2;
    double share = 1;
    for (const std::vector<float>& cheek : {pixels(0.18, 0.38, 0.5, 0.6), pixels(0.62, 0.82, 0.5, 0.6)})
        if (!cheek.empty())
            share = std::min(
                share, double(std::count_if(cheek.begin(), cheek.end(), [&](float V) { return V < level; })) /
                           double(cheek.size()));
    return share;
}

// The turn, in degrees, at which the eyes' band of F's box, turned about the box's middle, lines its
// features up with its rows most: where its rows' mean light varies most from row to row. A head tilted
// toward a shoulder has its eyes, brows and lashes lined up at its tilt; a frontal face at none.
double BandTilt(const TKIVLayer& Copy, const TFaceBox& F)
{
    TTurnedLuma luma(Copy, F, F.Width() / 4);
    const int32_t x0 = F.Left + Trunc(0.15 * F.Width()), x1 = F.Left + Trunc(0.85 * F.Width()),
                  y0 = F.Top + Trunc(0.2 * F.Height()), y1 = F.Top + Trunc(0.55 * F.Height());
    double best = 0, most = -1;
    for (int32_t degrees = -BandTiltMost; degrees <= BandTiltMost; degrees += BandTiltStep) {
        luma.Turn(degrees);
        double sum = 0, squares = 0;
        int32_t rows = 0;
        for (int32_t y = y0; y < y1; ++y) {
            double row = 0;
            int32_t n = 0;
            for (int32_t x = x0; x < x1; ++x)
                if (const float* v = luma.At(x, y)) {
                    row += *v;
                    ++n;
                }
            if (n == 0)
                continue;
            row /= n;
            sum += row;
            squares += row * row;
            ++rows;
        }
        if (rows < 2)
            continue;
        const double spread = squares / rows - (sum / rows) * (sum / rows);
        if (spread > most) {
            most = spread;
            best = degrees;
        }
    }
    return best;
}

// Clears the ellipse of half axes Along and Across about At, its long axis turned by Turn radians.
void FillTurnedEllipse(TChannel& Coverage, TPoint At, int32_t Along, int32_t Across, double Turn)
{
    const double c = std::cos(Turn), s = std::sin(Turn);
    const int32_t reach = std::max(Along, Across);
    const TRect r =
        IntersectRect({At.X - reach, At.Y - reach, At.X + reach + 1, At.Y + reach + 1}, Coverage.Bounds());
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        Byte* row = Coverage.RowAt(y, r.Left);
        for (int32_t x = r.Left; x < r.Right; ++x) {
            const double dx = x - At.X, dy = y - At.Y;
            const double u = (c * dx + s * dy) / Along, v = (c * dy - s * dx) / std::max(Across, 1);
            if (u * u + v * v <= 1)
                row[x - r.Left] = 0;
        }
    }
}

// The slope, in radians, of the line from Eye1 to Eye2, downward positive.
double EyesSlope(TPoint Eye1, TPoint Eye2)
{
    return std::atan2(double(Eye2.Y) - Eye1.Y, double(Eye2.X) - Eye1.X);
}

// Whether the pair of eyes Eye1 and Eye2 slopes as F's eyes' band is turned (see BandTilt), within
// EyesAlongTilt degrees.
bool EyesAlongTheTilt(const TKIVLayer& Copy, const TFaceBox& F, TPoint Eye1, TPoint Eye2)
{
    return std::abs(BandTilt(Copy, F) - EyesSlope(Eye1, Eye2) * 180 / std::numbers::pi) <= EyesAlongTilt;
}

// Whether a thin dark line runs straight across LineAcross of F's box, up and down or from side to side: a
// printed grid's rule, within a slant of two pixels. A face's brows, lids, lips and the outline of its
// cheeks are short or curved: at most 0.84 of a box of 45-270 pixels over the installed portraits in grey
// and sepia, where the rules of a printed puzzle crossed 0.96-1.0 of the boxes the detector put on its
// digits.
constexpr double LineAcross = 0.9;
// A line's pixel lies under LineDarkness of the light on both of its sides, a sixteenth of the box away;
// one side is at least LineSidesLight of the box's median light and the other LineOtherSide of that:
// paper, not the strands of a dark mane nor the shade beside a cheek.
constexpr float LineDarkness = 0.9f;
constexpr float LineSidesLight = 0.8f;
constexpr float LineOtherSide = 0.75f;

bool CrossedByALine(const TKIVLayer& Copy, const TFaceBox& F)
{
    const TRect box = IntersectRect({F.Left, F.Top, F.Right, F.Bottom}, Copy.Bounds());
    const int32_t w = box.Width(), h = box.Height(), side = std::max(3, F.Width() / 16);
    if (w <= 2 * side || h <= 2 * side)
        return false;
    const TScratchFloats luma = LumaOver(Copy, box);
    std::vector<float> all(luma.begin(), luma.end());
    const float light = float(LineSidesLight * Median(all));
    // Whether V is a line's pixel between sides A and B.
    const auto between = [light](float V, float A, float B) {
        return std::max(A, B) >= light && std::min(A, B) >= LineOtherSide * light &&
               V < LineDarkness * std::min(A, B);
    };
    // 1: darker than the pixels on its left and right; 2: than those above and below. Each pixel is
    // judged on its own, so rows are judged side by side.
    std::vector<uint8_t> line(luma.size(), 0);
    ParallelRows(0, h, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const float* row = luma.data() + size_t(y) * w;
            for (int32_t x = 0; x < w; ++x) {
                uint8_t& l = line[size_t(y) * w + x];
                if (x >= side && x + side < w && between(row[x], row[x - side], row[x + side]))
                    l |= 1;
                if (y >= side && y + side < h &&
                    between(row[x], row[x - size_t(side) * w], row[x + size_t(side) * w]))
                    l |= 2;
            }
        }
    });
    constexpr int32_t slant = 2;
    // Each line across is counted on its own, so they are counted side by side; one found is enough.
    const auto crosses = [&](int32_t Along, int32_t Across, uint8_t Bit, auto&& At) {
        std::atomic<bool> found{false};
        ParallelRows(0, Across, [&](int32_t First, int32_t Last) {
            for (int32_t a = First; a < Last && !found.load(std::memory_order_relaxed); ++a) {
                int32_t dark = 0;
                for (int32_t t = 0; t < Along; ++t) {
                    bool any = false;
                    for (int32_t d = std::max(0, a - slant); d <= std::min(Across - 1, a + slant) && !any;
                         ++d)
                        any = line[At(d, t)] & Bit;
                    dark += any;
                }
                if (dark >= LineAcross * Along)
                    found = true;
            }
        });
        return found.load();
    };
    return crosses(h, w, 1, [&](int32_t X, int32_t Y) { return size_t(Y) * w + X; }) ||
           crosses(w, h, 2, [&](int32_t Y, int32_t X) { return size_t(Y) * w + X; });
}

// Whether the steps of light in a face's middle run mostly up and down. Of its pixels that step more than
// its median step, those stepping at least twice as much from side to side as up and down are counted
// against those stepping twice as much up and down: a face's middle, its lower lids, the nose's tip and
// nostrils and the mouth's lines, runs mostly across, and counts 0.3-3.5 times as many of the former over
// the installed faces in colour, grey, sepia and under a cast from 40 pixels (the most on a face turned
// aside in warm light at 42 pixels, whose nose's flank and shaded cheek run up and down). A bookshelf's
// spines run up and down, and a row of them that light took for a face's skin and their gaps for its eyes
// counts 4.5-4.6. Counted rather than summed, a bar drawn across a face does not outweigh its features.
constexpr double StripesUpAndDown = 4;

bool StripedUpAndDown(const TKIVLayer& Copy, const TRect& Middle)
{
    const TRect r = IntersectRect(Middle, Copy.Bounds());
    const int32_t w = r.Width(), h = r.Height();
    if (w < 3 || h < 3)
        return false;
    const TScratchFloats luma = LumaOver(Copy, r);
    std::vector<std::array<float, 2>> steps;
    steps.reserve(size_t(w - 2) * size_t(h - 2));
    for (int32_t y = 1; y + 1 < h; ++y) {
        const float* row = luma.data() + size_t(y) * w;
        for (int32_t x = 1; x + 1 < w; ++x)
            steps.push_back({std::abs(row[x + 1] - row[x - 1]), std::abs(row[x + w] - row[x - w])});
    }
    std::vector<float> sizes(steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
        sizes[i] = steps[i][0] * steps[i][0] + steps[i][1] * steps[i][1];
    const float median = float(Median(sizes));
    int64_t across = 0, down = 0;
    for (const auto& [dx, dy] : steps)
        if (dx * dx + dy * dy > median) {
            across += dx > 2 * dy;
            down += dy > 2 * dx;
        }
    return double(across) > StripesUpAndDown * double(down);
}

// ---- Faces under a colour cast ------------------------------------------------------------------------

// A picture's cast is strong from StrongCast levels of |Cb| + |Cr| in the tint of its edges (at a grey of
// 100): 0-7 on most of the installed colour pictures (10-11 in warm light, 21 and 34 on a blurred one and
// a video frame), 16-72 on them under a blue-violet, green or orange cast, faded or not. Below it taking
// the cast out changes too little for the skin tests; below FarCast it is only tried where the colour as
// it is finds no face's skin.
constexpr double StrongCast = 10;
// From FarCast levels (the installed pictures measure 26-72 under an orange, green or blue-violet cast, a
// portrait in warm lamplight 38-63 at the sizes the window's tests give it) the cast is taken out before the
// skin's colour is judged, and kept in only where the skin does not pass without it: a warm cast gives the
// lips, the teeth and the eyes' whites the skin's hue, the skin passed with the cast kept, and they were
// selected with it.
constexpr double FarCast = 40;

// What takes a picture's colour cast out: each channel less what the cast adds to it, times its gain.
struct TCast {
    std::array<double, 3> Black{0, 0, 0};
    std::array<double, 3> Gain{1, 1, 1};
    // The tint's chroma in levels of |Cb| + |Cr| at a grey of 100.
    double Chroma = 0;
};

// A picture's cast as its edges give it: the scene's changes of colour from pixel to pixel average to
// grey, so what their mean lies off grey in each channel is the cast's gain there. The mean colour itself
// (the grey world) is the colour of what fills the picture: a close face's skin, a wall, a sky, whose own
// colour was taken for the cast and left a face under a cast grey. Edges into clipped pixels lose the
// brighter channels' step and are left out.
TCast MeasureCast(const TKIVLayer& Copy)
{
    constexpr int32_t Step = 2;
    // Every sum here is of whole levels and counts, the same in any order: shares of the sampled rows
    // (every Step-th row from 0 up to Last) are summed side by side, each into its own sums, and those are
    // added to Total.
    std::mutex adding;
    const auto sumRows = [&](int32_t Last, auto& Total, auto&& AddRow) {
        ParallelRows(0, (Last + Step - 1) / Step, [&](int32_t First, int32_t End) {
            std::remove_reference_t<decltype(Total)> own{};
            for (int32_t y = First * Step; y < std::min(Last, End * Step); y += Step)
                AddRow(y, own);
            const std::lock_guard<std::mutex> hold(adding);
            for (size_t k = 0; k < own.size(); ++k)
                Total[k] += own[k];
        });
    };
    std::array<int64_t, 3> steps{};
    const TChannel* planes[3] = {Copy.FRed.get(), Copy.FGreen.get(), Copy.FBlue.get()};
    sumRows(Copy.FHeight - Step, steps, [&](int32_t Y, std::array<int64_t, 3>& Own) {
        const Byte* row[3];
        const Byte* below[3];
        for (size_t c = 0; c < 3; ++c) {
            row[c] = planes[c]->Row(Y);
            below[c] = planes[c]->Row(Y + Step);
        }
        for (int32_t x = 0; x + Step < Copy.FWidth; x += Step) {
            if (std::max({row[0][x], row[1][x], row[2][x], row[0][x + Step], row[1][x + Step],
                          row[2][x + Step], below[0][x], below[1][x], below[2][x]}) == 255)
                continue;
            for (size_t c = 0; c < 3; ++c)
                Own[c] += std::abs(row[c][x + Step] - row[c][x]) + std::abs(below[c][x] - row[c][x]);
        }
    });
    const std::array<double, 3> sum{double(steps[0]), double(steps[1]), double(steps[2])};
    TCast cast;
    if (!(sum[0] > 0 && sum[1] > 0 && sum[2] > 0))
        return cast;
    const double grey = (sum[0] + sum[1] + sum[2]) / 3;
    std::array<double, 3> tint{};
    for (size_t c = 0; c < 3; ++c) {
        tint[c] = sum[c] / grey;
        cast.Gain[c] = 1 / tint[c];
    }
    const double l = 0.299 * tint[0] + 0.587 * tint[1] + 0.114 * tint[2];
    cast.Chroma = 100 * (std::abs(0.564 * (tint[2] - l)) + std::abs(0.713 * (tint[0] - l)));
    // The darkest hundredth of the pixels are black with what the cast adds to them: a faded print's
    // veil, which the edges do not show.
    std::array<int64_t, 256> lights{};
    sumRows(Copy.FHeight, lights, [&](int32_t Y, std::array<int64_t, 256>& Own) {
        const Byte* r = Copy.FRed->Row(Y);
        const Byte* g = Copy.FGreen->Row(Y);
        const Byte* b = Copy.FBlue->Row(Y);
        for (int32_t x = 0; x < Copy.FWidth; x += Step)
            ++Own[size_t((77 * r[x] + 150 * g[x] + 29 * b[x]) >> 8)];
    });
    int64_t total = 0;
    for (const int64_t n : lights)
        total += n;
    int32_t darkest = 0;
    int64_t seen = lights[0];
    while (darkest < 255 && seen * 100 < total)
        seen += lights[size_t(++darkest)];
    std::array<int64_t, 4> blacks{};
    sumRows(Copy.FHeight, blacks, [&](int32_t Y, std::array<int64_t, 4>& Own) {
        const Byte* r = Copy.FRed->Row(Y);
        const Byte* g = Copy.FGreen->Row(Y);
        const Byte* b = Copy.FBlue->Row(Y);
        for (int32_t x = 0; x < Copy.FWidth; x += Step)
            if (((77 * r[x] + 150 * g[x] + 29 * b[x]) >> 8) <= darkest) {
                Own[0] += r[x];
                Own[1] += g[x];
                Own[2] += b[x];
                Own[3] += 1;
            }
    });
    const std::array<double, 3> black{double(blacks[0]), double(blacks[1]), double(blacks[2])};
    const double n = double(blacks[3]);
    if (n > 0) {
        const double least = std::min({black[0], black[1], black[2]});
        for (size_t c = 0; c < 3; ++c)
            cast.Black[c] = (black[c] - least) / n;
    }
    return cast;
}

// Every pixel of the copy with the cast taken out.
void BalanceColours(TKIVLayer& Copy, const TCast& Cast)
{
    std::array<std::array<Byte, 256>, 3> lut{};
    for (size_t c = 0; c < 3; ++c)
        for (size_t v = 0; v < 256; ++v)
            lut[c][v] = Byte(std::clamp(std::lround((double(v) - Cast.Black[c]) * Cast.Gain[c]), 0L, 255L));
    TChannel* planes[3] = {Copy.FRed.get(), Copy.FGreen.get(), Copy.FBlue.get()};
    ParallelRows(0, Copy.FHeight, [&](int32_t First, int32_t Last) {
        for (size_t c = 0; c < 3; ++c)
            for (int32_t y = First; y < Last; ++y) {
                Byte* row = planes[c]->Row(y);
                for (int32_t x = 0; x < Copy.FWidth; ++x)
                    row[x] = lut[c][row[x]];
            }
    });
}

// The analysis of one face box on the copy, whose selection is the work selection.
class TFaceAnalysis
{
  public:
    TFaceAnalysis(TKIVLayer& Copy, TChannel& Coverage) : FCopy(Copy), FCoverage(Coverage) {}

    // How many faces had their glasses' rims and bridge taken out.
    int32_t Glasses() const { return FGlasses; }

    // The largest share (percent) of a face's oval that passed as skin, of the faces found whose skin
    // could not be told apart; -1 without such a face.
    int32_t UnselectableShare() const { return FUnselectableShare; }
    // Whether a face with eyes was found whose skin was too rough to be told apart by its light.
    bool UnselectableRough() const { return FUnselectableRough; }
    // Whether a box with eyes was found that light was asked to judge but that is too small for it (see
    // LightLeastBox).
    bool UnselectableSmall() const { return FUnselectableSmall; }

    // Writes the raw skin of the extended box and says whether the box looks like a face, enough of it is
    // skin (more than a quarter of the box by colour, as it is or with the picture's cast taken out,
    // LightSkinShare of the oval by light) and its eyes are not. A box that is not accepted leaves the
    // selection as it was: its raw skin, a patch of a wall or a door that the detector took for a face,
    // stayed selected beside the real face.
    bool AcceptSkin(const TFaceBox& F)
    {
        const int32_t h = F.Height();
        const TRect extended{F.Left, F.Top - Trunc(0.25 * h), F.Right, F.Bottom + Trunc(0.5 * h)};
        const TChannel before = CoverageOver(extended);
        FByLight = false;
        PutBackCastFree();
        if (!LooksLikeAFace(F))
            return false;
        const int64_t area = int64_t(F.Width()) * extended.Height();
        // In a picture whose colour tells nothing everything in the box has the face's colour, and the
        // colour's test selected the beard, the collar and the background with the skin: light decides.
        // A surface drawn without any grain leaves light nothing to judge by, and colour decides.
        const TRect inside = IntersectRect(extended, FCopy.Bounds());
        const bool oneTone = OneToned(inside);
        // Whether the box is lined or striped (see below) reads only the copy, which light's test leaves as
        // it is: it is judged beside that test. The colour's tests may take the cast out of the copy, and
        // after them it is judged again.
        std::optional<bool> lined;
        int32_t skin = NoGrain;
        if (oneTone) {
            std::future<bool> lining;
            if (F.Width() >= LightLeastBox)
                lining = std::async(std::launch::async, [&] { return LinedOrStriped(F); });
            skin = SelectSkinByLight(F, extended);
            if (lining.valid())
                lined = lining.get();
        }
        FByLight = skin != NoGrain;
        if (!FByLight) {
            lined.reset();
            const bool farCast = TakeOutCast(FarCast);
            skin = SelectSkinByColour(F, extended, area);
            if (farCast && !(area / 4 < skin)) {
                PutBackCast();
                skin = SelectSkinByColour(F, extended, area);
            }
            if (FCastKept && !(area / 4 < skin))
                skin = SelectSkinWithCastIn(F, extended, area);
            // Under a strong cast (a print gone blue, green or orange with age or a wrong white balance)
            // no colour is the skin's, and faces below LightLeastBox were not found at all: the picture's
            // colours are judged again with its cast taken out, as a colour face's are.
            if (!farCast && !(area / 4 < skin) && TakeOutCast()) {
                skin = SelectSkinByColour(F, extended, area);
                if (!(area / 4 < skin))
                    PutBackCast();
            }
            // Then light decides, but not for a surface of no colour in a picture that has some.
            if (!(area / 4 < skin) && F.Width() >= LightLeastBox) {
                CopyPlaneOverlap(FCoverage, before);
                skin = SelectSkinByLight(F, extended);
                FByLight = skin != NoGrain;
                if (FByLight && Saturation(F) < LightSkinLeastSaturation) {
                    FByLight = false;
                    skin = 0;
                }
            }
        }
        // A face light can judge: one large enough, whose middle has the grain of skin, and no printed
        // puzzle, whose digits light takes for eyes and its paper for skin, but not its rules, nor a row of
        // books, whose gaps it takes for eyes and its spines for skin, but not their running up and down.
        // Only a face told by light is asked (a coarse grain is told by light too).
        const bool judgeable =
            FByLight && F.Width() >= LightLeastBox && !(lined ? *lined : LinedOrStriped(F));
        const bool judged = FByLight && skin != CoarseGrain && judgeable;
        // A face with eyes whose middle is rougher than skin (an old print's heavy grain, a face drawn over
        // with marks) was found all the same: saying there was none would be untrue.
        if (skin == CoarseGrain && judgeable && HasEyes(F))
            FUnselectableRough = true;
        // A box with eyes too small for light to judge: a grey group photograph's faces of 40-50 pixels, told
        // "No face was found" though the detector found them all, or a chessboard's squares. Either way no
        // face there is large enough for its skin to be told without colour, and the operator is told that.
        if (FByLight && F.Width() < LightLeastBox && HasEyes(F))
            FUnselectableSmall = true;
        if (FByLight && !judged)
            skin = 0;
        // Skin told by light lies in the face's oval alone.
        const int64_t least = FByLight ? int64_t(LightSkinShare * OvalArea(F)) : area / 4;
        if (!(least < skin) || !HasEyes(F)) {
            // A face told by light, with eyes, whose skin is too little of it: found, but its skin could not
            // be told apart from what lies around it.
            if (judged && HasEyes(F))
                FUnselectableShare = std::max(FUnselectableShare, int32_t(100.0 * skin / OvalArea(F)));
            CopyPlaneOverlap(FCoverage, before);
            FByLight = false;
            PutBackCast();
            return false;
        }
        // A face found with the cast taken out shows the picture's cast: the rest of the picture is judged
        // without it too.
        if (!FUncast.empty()) {
            FCastKept = true;
            FCastIn = std::move(FUncast);
        }
        FUncast.clear();
        KeepFaceRegion(F, extended);
        KeepEarlierOvals(before);
        return true;
    }

    // Calls Visit(Light, Blue, Red) with the light and the chroma of each selected pixel of Where, in rows.
    template <typename TVisit> void EachSelectedColour(const TRect& Where, TVisit&& Visit) const
    {
        const TRect r = IntersectRect(IntersectRect(Where, FCoverage.Bounds()), FCopy.Bounds());
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            const Byte* c = FCoverage.Row(y - FCoverage.FTop) + (r.Left - FCoverage.FLeft);
            for (int32_t x = 0; x < r.Width(); ++x)
                if (c[x]) {
                    const auto [light, blue, red] = LumaChromaAt(FCopy, r.Left + x, y);
                    Visit(light, blue, red);
                }
        }
    }

    // The mean chroma of the selected pixels of F's box over their mean light; 0 with none selected.
    double Saturation(const TFaceBox& F) const
    {
        double light = 0, chroma = 0;
        EachSelectedColour({F.Left, F.Top, F.Right, F.Bottom}, [&](double Light, double Blue, double Red) {
            light += Light;
            chroma += std::hypot(Blue, Red);
        });
        return light > 0 ? chroma / light : 0;
    }

    // Whether R's pixels are of one tone (see OneToneChroma, MarkChroma, OneToneAcrossLine). The two tests
    // after the first, a colour photograph's every time, each sum in their own order on their own: they run
    // side by side.
    bool OneToned(const TRect& R) const
    {
        if (ChromaBesideLight(FCopy, R) < OneToneChroma)
            return true;
        std::future<bool> acrossItsLine =
            std::async(std::launch::async, [&] { return ChromaAcrossItsLine(FCopy, R) < OneToneAcrossLine; });
        const bool besideMarks = OneToneBesideMarks(FCopy, R);
        return acrossItsLine.get() || besideMarks;
    }

    // Whether F's box is crossed by a printed line or its middle striped up and down (see LineAcross,
    // StripesUpAndDown): each only reads the copy, so both are judged side by side.
    bool LinedOrStriped(const TFaceBox& F) const
    {
        std::future<bool> striped =
            std::async(std::launch::async, [&] { return StripedUpAndDown(FCopy, FaceCore(F)); });
        const bool crossed = CrossedByALine(FCopy, F);
        return striped.get() || crossed;
    }

    // The colour's two tests of a face's skin, the skin-membership table's chroma and the face's own.
    int32_t SelectSkinByColour(const TFaceBox& F, const TRect& Extended, int64_t Area)
    {
        const int32_t skin = FCopy.SelectSkin(Extended, FaceCore(F));
        // A face lit pale under a flash lies bluer, one in warm light yellower, than the chroma the
        // skin-membership table grades as skin: only its beard, brows and shaded skin passed, a tenth
        // or a fifth of the box, and a clear face was dropped. Its own chroma, sampled from its middle,
        // is then the test; the eye test still tells a face from a surface of one colour.
        if (!(Area / 4 < skin))
            return FCopy.SelectSkin(Extended, FaceCore(F), true);
        // Enough of the box may pass the table while the face itself does not: a pale face in cool light
        // or under a faded print's cast, beside warm hair, a warm wall or a hand. The edges of its features
        // and bits of its skin were selected, the hair as a block, and the rows filled between them later
        // made stripes across the face. Its own chroma selects the face.
        const double tableShare = OvalShare(F);
        if (!(tableShare < TableOvalShare))
            return skin;
        const TChannel table = CoverageOver(Extended);
        const int32_t own = FCopy.SelectSkin(Extended, FaceCore(F), true);
        if (Area / 4 < own && OvalShare(F) >= tableShare + OwnOvalGain)
            return own;
        CopyPlaneOverlap(FCoverage, table);
        return skin;
    }

    // A copy of the selection over R, to be put back with CopyPlaneOverlap.
    TChannel CoverageOver(const TRect& R) const
    {
        const TRect kept = IntersectRect(R, FCoverage.Bounds());
        TChannel copy = TChannel::CreateWithOrigin(std::max(kept.Width(), 0), std::max(kept.Height(), 0),
                                                   kept.Left, kept.Top);
        CopyPlaneOverlap(copy, FCoverage);
        return copy;
    }

    // The share of F's oval (see InFaceOval) that is selected, within the selection's bounds.
    double OvalShare(const TFaceBox& F) const
    {
        // The oval reaches a twentieth of the box's height above it and a tenth below.
        const TRect r =
            IntersectRect({F.Left, F.Top - F.Height() / 20 - 1, F.Right, F.Bottom + F.Height() / 10 + 1},
                          FCoverage.Bounds());
        int64_t inside = 0, selected = 0;
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            const Byte* c = FCoverage.Row(y - FCoverage.FTop) - FCoverage.FLeft;
            for (int32_t x = r.Left; x < r.Right; ++x)
                if (InFaceOval(F, x, y)) {
                    ++inside;
                    selected += c[x] != 0;
                }
        }
        return inside > 0 ? double(selected) / double(inside) : 0;
    }

    // Takes the picture's cast out of the copy, keeping the copy as it was; false when the picture's cast
    // lies within Least or it was taken out for good.
    bool TakeOutCast(double Least = StrongCast)
    {
        if (FCastKept)
            return false;
        if (!FCast)
            FCast = MeasureCast(FCopy);
        if (!(FCast->Chroma > Least))
            return false;
        for (const TChannel* plane : {FCopy.FRed.get(), FCopy.FGreen.get(), FCopy.FBlue.get()})
            FUncast.push_back(*plane);
        BalanceColours(FCopy, *FCast);
        return true;
    }

    // The copy as it was before the cast was taken out, unless a face was found without it.
    void PutBackCast()
    {
        if (FUncast.empty())
            return;
        *FCopy.FRed = std::move(FUncast[0]);
        *FCopy.FGreen = std::move(FUncast[1]);
        *FCopy.FBlue = std::move(FUncast[2]);
        FUncast.clear();
    }

    // A later face that fails on the copy without the picture's cast is judged once more on the copy as it
    // was, as every face was before the first face's cast was taken out for good: under an orange cast a
    // collage's red-capped man and turned woman lie off the skin's chroma without it, and were lost. The copy
    // keeps the cast in while that face is judged and masked, and is without it again for the next face.
    int32_t SelectSkinWithCastIn(const TFaceBox& F, const TRect& Extended, int64_t Area)
    {
        SwapCastIn();
        const int32_t skin = SelectSkinByColour(F, Extended, Area);
        if (!(Area / 4 < skin))
            PutBackCastFree();
        return skin;
    }

    // Swaps the copy's planes with the ones kept with the cast in; FCastKept says which the copy holds.
    void SwapCastIn()
    {
        std::swap(*FCopy.FRed, FCastIn[0]);
        std::swap(*FCopy.FGreen, FCastIn[1]);
        std::swap(*FCopy.FBlue, FCastIn[2]);
        FCastKept = !FCastKept;
    }

    // The copy without the cast again after a face judged with it in.
    void PutBackCastFree()
    {
        if (!FCastKept && !FCastIn.empty())
            SwapCastIn();
    }

    // Spares the eyes and the mouth in the face's filled rows and returns the two eye points.
    std::array<TPoint, 2> MaskFeatures(const TFaceBox& F)
    {
        const int32_t w = F.Width(), h = F.Height();
        // The eyes', the mouth's and the glasses' search and the hair search, the longest step here, only
        // read the copy and the skin, so they run side by side: the eyes' short passes and the lens search
        // on one thread left most threads idle. The hair search stays on this thread, whose heap keeps its
        // planes' pages from one face to the next; a new thread's heap gave them back, and they were
        // faulted in afresh every time. The other searches keep off the row splitter's threads, which
        // serve one range at a time: a pass of the hair search that found them taken by one of the eyes'
        // short passes ran whole on one thread. Their longer sums run on threads of their own.
        TPoint eye1, eye2, mouth;
        bool tilted = false;
        std::optional<TPoint> higher;
        TLensRims rims;
        std::future<bool> features = std::async(std::launch::async, [&] {
            const TOnThisThread alone;
            const TRect eyes = EyeBand(F);
            if (!EyeSpots(F, eye1, eye2, tilted))
                FCopy.FindEyes(eyes, eye1, eye2);
            // An eye search that found no eyes leaves its points far off the face, and the rims' width, a
            // share of the eyes' distance, then took every face's skin in the picture. The rims and the
            // mouth are each sought from the eyes alone, side by side.
            std::future<void> lens = std::async(std::launch::async, [&] {
                if (tilted ? InBox(F, eye1) && InBox(F, eye2)
                           : InsideRect(eyes, eye1) && InsideRect(eyes, eye2))
                    rims = FindLensRims(FCopy, eye1, eye2);
            });
            // Without a selected pixel in the mouth box there is no mouth to spare.
            const bool found = FByLight ? FindMouthByLight(F, eye1, eye2, mouth)
                                        : FindMouthByColour(F, eye1, eye2, mouth, higher);
            lens.get();
            return found;
        });
        const THairMask hair = FindHair(F);
        const bool hasMouth = features.get();
        // A mouth found higher is the mouth where its lips show more of their hue than the lower row's.
        if (higher && LipShare(F, hair, *higher) >= LipShare(F, hair, mouth) + HigherLipShare)
            mouth = *higher;
        if (hasMouth && !FByLight)
            mouth = MouthAtTeeth(F, hair, mouth);
        const int32_t eyeRow = (eye1.Y + eye2.Y) / 2;
        const int32_t eyeToMouth = hasMouth ? mouth.Y - eyeRow : F.Height() / 3;
        // Strands of hair beside the cheeks and the jaw, below the eyes, that pass the colour's test: lit
        // strands of dark hair, which the cast's removal gave the skin's chroma, and brown or blonde ones in
        // colour. Cut off from the cheek by the darker hair between, they drew the rows filled across out
        // over that hair: a block of a group's hair beside a turned face at the eyes' height, a stair of it
        // down the jaw.
        if (!FByLight) {
            // Where a cast was taken out such a piece goes whatever lies between; in colour only where hair
            // does (dark, or rough for its light): a turned face's near cheek in shade comes apart into thin
            // pieces of skin beside smooth skin in deeper shade, and they stay.
            std::function<bool(int32_t, int32_t)> hairy;
            if (!FCastKept)
                hairy = [&](int32_t X, int32_t Y) {
                    return hair.Has(X, Y,
                                    THairMask::Fringe | THairMask::Beard | THairMask::Stubble |
                                        THairMask::LightStubble);
                };
            ClearThinPieces(FCoverage, {F.Left, eyeRow, F.Right, F.Bottom}, FaceCore(F), ThinPieceShare * w,
                            Trunc(StrandGapShare * w), w / RowEndWindowShare, hairy);
        }
        FillSkinRows(F, eye1, eye2, hasMouth ? &mouth : nullptr, hair, eyeRow);
        const int32_t r = w / 12 + 1, rv = r / 3 + 1;
        FLightNoseRows = {eyeRow + rv, hasMouth ? mouth.Y - 2 * rv : F.Top + Trunc(LightBridgeBottom * h)};
        if (tilted) {
            // A tilted head's eyes lie along their pair's slope, and a level hole left a steep eye's ends
            // selected.
            const double slope = EyesSlope(eye1, eye2);
            FillTurnedEllipse(FCoverage, eye1, r, rv, slope);
            FillTurnedEllipse(FCoverage, eye2, r, rv, slope);
        } else {
            FCoverage.FillEllipse(eye1.X, eye1.Y, r, rv, 0);
            FCoverage.FillEllipse(eye2.X, eye2.Y, r, rv, 0);
        }
        if (hasMouth) {
            FCoverage.FillEllipse(mouth.X, mouth.Y, 2 * r, 2 * rv, 0);
            ClearMouth(F, hair, mouth, 2 * r, 2 * rv);
        }
        ClearLensRims(rims);
        FGlasses += rims.Found();
        // Above the brows, where the fringe and the hairline lie, and below the nose, where a beard and
        // the hair beside the neck lie. From the brows down to the eyes only what is as dark as a beard
        // goes: the brows, the lash lines and a glasses' dark frame, which the rows filled across and the
        // smoothing smeared; the lids' shade and the creases there are dark and rough at the fringe's
        // darkness too.
        ClearHair(hair, THairMask::Fringe, std::numeric_limits<int32_t>::min(), eyeRow - eyeToMouth / 2);
        if (w < SmoothFringeBox && !FByLight) {
            ClearSmoothFringe(F, eyeRow - eyeToMouth / 2);
            ClearShadedRowEnds(F, hair, eyeRow);
        }
        ClearHair(hair, THairMask::Beard, eyeRow - eyeToMouth / 2, eyeRow);
        ClearHair(hair, THairMask::Drab, eyeRow + 2 * eyeToMouth / 3, std::numeric_limits<int32_t>::max());
        ClearHair(hair, THairMask::Beard, eyeRow + 2 * eyeToMouth / 3, std::numeric_limits<int32_t>::max());
        if (hasMouth) {
            // A light moustache, chin beard and the beard beside the jaw, from below the nose to under
            // the chin; a chin beard's lighter middle, once ringed by them, is a stray piece of its own.
            ClearHair(hair, THairMask::Stubble,
                      {F.Left, eyeRow + 2 * eyeToMouth / 3, F.Right, mouth.Y + Trunc(0.3 * w)});
            // The beard's arm from a mouth's corner down to the chin beard, narrower than half the
            // region a patch of beard is judged over: on a smaller face it went unfound, and the chin
            // beard's lighter middle stayed joined to the cheek through it and selected.
            ClearBeardLines(hair, {F.Left, mouth.Y, F.Right, mouth.Y + Trunc(0.3 * w)});
            // Light stubble on the chin and along the jaw, below the lips and a smile's creases, which
            // are as rough.
            const int32_t tx = w / 4 + 1, ty = w / 10 + 1;
            if (w >= LightStubbleLeastBox) {
                const int32_t chin = mouth.Y + Trunc(0.3 * w);
                const TRect band{F.Left, mouth.Y + ty + 1, F.Right, chin};
                const double stubble = ShareOf(hair, THairMask::LightStubble, band);
                if (stubble > LightStubbleShare) {
                    ClearHair(hair, THairMask::LightStubble, band);
                    // And the stubble going up from there along the jaw beside the mouth: a dark chin
                    // beard's kinds took it with the beard, but beside a white one it stayed. In a
                    // picture without colour the smooth cheeks beside the mouth are as rough for that
                    // kind, and a smooth chin's band joined them.
                    if (!FByLight)
                        ClearStubbleAboveBand(hair, {F.Left, mouth.Y - ty, F.Right, band.Top});
                    // On a face with stubble, the edges of its patches too, and from just below the
                    // lower lip, where the stubble is lit and only its edges are rough enough; there
                    // what they ring is stubble too; and the stubble in the jaw's shade beside them.
                    // Skin told by light had each patch's grain judged for its own light already, and
                    // in a picture without colour these kinds took the smooth chin's creases too.
                    if (stubble <= FullBeardShare && !FByLight) {
                        const TRect below{band.Left, mouth.Y + ty / 2, band.Right, band.Bottom};
                        ClearHair(hair, THairMask::StubbleEdge, below);
                        ClearStubbleIslands(F, hair, {below.Left, below.Top, below.Right, mouth.Y + 2 * ty});
                        ClearShadedStubble(
                            hair, {below.Left, below.Top, below.Right, std::numeric_limits<int32_t>::max()},
                            chin);
                    }
                }
            }
            if (w < FineStubbleBox && !FByLight)
                ClearHairyChin(F, hair, {F.Left, mouth.Y + ty + 1, F.Right, mouth.Y + Trunc(0.3 * w)},
                               {mouth.X - 2 * r, mouth.Y, mouth.X + 2 * r + 1, mouth.Y + ty + 1});
            // A collar of the skin's colour beside and below the neck, a glass pendant on the chest.
            ClearCloth(F, hair, mouth.Y);
            ClearClothBelowBeard(F, hair);
            if (!FByLight && w >= RoughNeckLeastBox)
                ClearRoughBelowChin(F);
            // Teeth in a smile reach beyond the mouth's ellipse, and the rows are filled across them.
            ClearHair(hair, THairMask::Teeth,
                      {mouth.X - tx, mouth.Y - ty, mouth.X + tx + 1, mouth.Y + ty + 1});
        }
        return {eye1, eye2};
    }

    // Below the chin, what the colour's test took of a patterned top, a checked shirt or a knitted collar
    // lies there as a block cut by the neck's band; the neck's own skin is about as smooth as the cheeks.
    // Where most of the region around a pixel is far rougher than the cheeks, it is no skin. A single rough
    // line, the jaw's shadow, a crease or a necklace's cord, fills only a part of the region, and the neck
    // below it stays joined to the face.
    void ClearRoughBelowChin(const TFaceBox& F)
    {
        const int32_t h = F.Height(), face = Trunc(0.8 * F.Width());
        const TRect r =
            IntersectRect(IntersectRect({F.Left, F.Top, F.Right, F.Bottom + Trunc(0.5 * h)}, FCopy.Bounds()),
                          FCoverage.Bounds());
        if (r.IsEmpty() || F.Bottom >= r.Bottom)
            return;
        const int32_t w = r.Width(), rh = r.Height();
        const int32_t fine = std::max(1, face / 100), patch = std::max(1, Trunc(0.03 * face));
        const int32_t region = std::max(1, Trunc(RoughNeckRegion * face));
        const TScratchFloats meanRough = BoxMean(Roughness(LumaOver(FCopy, r), w, rh, fine), w, rh, patch);
        const TRect core = IntersectRect(FaceCore(F), r);
        std::vector<float> cheeks;
        for (int32_t y = core.Top; y < core.Bottom; ++y) {
            const Byte* c = FCoverage.Row(y - FCoverage.FTop) - FCoverage.FLeft;
            const float* m = meanRough.data() + size_t(y - r.Top) * w - r.Left;
            for (int32_t x = core.Left; x < core.Right; ++x)
                if (c[x])
                    cheeks.push_back(m[x]);
        }
        if (cheeks.empty())
            return;
        const float rougher = float(RoughNeck * Median(cheeks));
        TScratchFloats rough(meanRough.size());
        for (size_t i = 0; i < rough.size(); ++i)
            rough[i] = meanRough[i] > rougher ? 1.0f : 0.0f;
        const TScratchFloats share = BoxMean(rough, w, rh, region);
        for (int32_t y = F.Bottom; y < r.Bottom; ++y) {
            Byte* c = FCoverage.Row(y - FCoverage.FTop) - FCoverage.FLeft;
            const float* m = share.data() + size_t(y - r.Top) * w - r.Left;
            for (int32_t x = r.Left; x < r.Right; ++x)
                if (c[x] && m[x] > 0.5f)
                    c[x] = 0;
        }
    }

    // The mouth of a face told by colour: the row along the line square to the eyes' through their middle
    // where the lips' chroma stands out most, in the box's lower part. A row in the box's lowest rows and far
    // below the eyes (see MouthLowest; their distance taken as at least LightEyesApartLeast of the box's
    // width) may be a beard's edge below the lower lip, whose chroma stood out more than the lips': the
    // mouth's hole was put on the beard, and both lips stayed selected. The row is then sought above those
    // rows too, into Higher, for the lips to decide.
    bool FindMouthByColour(const TFaceBox& F, TPoint Eye1, TPoint Eye2, TPoint& Mouth,
                           std::optional<TPoint>& Higher) const
    {
        const int32_t w = F.Width(), h = F.Height(), lowest = F.Top + Trunc(MouthLowest * h);
        TRect band{F.Left + Trunc(0.15 * w), F.Top + Trunc(0.6 * h), F.Right - Trunc(0.15 * w), F.Bottom};
        if (!FCopy.FindMouth(band, Eye1, Eye2, Mouth))
            return false;
        if (Mouth.Y < lowest || !InBox(F, Eye1) || !InBox(F, Eye2))
            return true;
        const double apart = EyesApart(Eye1, Eye2, w);
        band.Bottom = lowest;
        if (TPoint above; Mouth.Y - (double(Eye1.Y) + Eye2.Y) / 2 > MouthFarthest * apart &&
                          FCopy.FindMouth(band, Eye1, Eye2, above))
            Higher = above;
        return true;
    }

    // Whether P lies in the box: an eye not found lies far off it.
    static bool InBox(const TFaceBox& F, TPoint P)
    {
        return F.Left <= P.X && P.X < F.Right && F.Top <= P.Y && P.Y < F.Bottom;
    }

    // The middle of the face (cheeks, nose and the eyes' lower lids) whose chroma is the face's own. Over
    // the whole extended box the hair, a hat, the collar or a warm background outweighed the skin, and
    // the face itself then fell outside the chroma window.
    static TRect FaceCore(const TFaceBox& F)
    {
        const int32_t w = F.Width(), h = F.Height();
        return {F.Left + Trunc(0.2 * w), F.Top + Trunc(0.35 * h), F.Right - Trunc(0.2 * w),
                F.Top + Trunc(0.7 * h)};
    }

    // The parts of the face accepted last whose pieces of the selection are its skin, however small: its
    // middle, and for skin told by light also the forehead and the chin it started from, which glasses'
    // frames and the mouth's hole cut off from the middle.
    std::vector<TRect> Middles(const TFaceBox& F) const
    {
        if (!FByLight)
            return {FaceCore(F)};
        const std::array<TRect, 3> seeds = LightSkinSeeds(F);
        return {seeds.begin(), seeds.end()};
    }

    // Of a face whose skin was told by light, clears what the rows filled across beyond that skin: a white
    // beard or moustache, a collar, the lips; and the pieces the features' holes and the hair cut off from
    // the middle and the forehead that are too small for a chin: the lit stubble amid a stubbled chin,
    // which the chin's box would keep among the face's stray pieces. Then takes in the skin the light's
    // test refused that the rest encloses (see FillEnclosedByLight).
    void KeepSkinByLight()
    {
        if (!FByLight || FLightSkin.empty())
            return;
        const TRect& r = FLightArea;
        // What the faces accepted before this one selected, for KeepEarlierOvals.
        std::optional<TChannel> before;
        if (FAccepted.size() >= 2) {
            before = TChannel::CreateWithOrigin(r.Width(), r.Height(), r.Left, r.Top);
            CopyPlaneOverlap(*before, FCoverage);
        }
        const std::vector<uint8_t> filled = FilledRows();
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            Byte* row = FCoverage.RowAt(y, r.Left);
            const uint8_t* skin = FLightSkin.data() + size_t(y - r.Top) * size_t(r.Width());
            for (int32_t x = 0; x < r.Width(); ++x)
                if (!skin[x])
                    row[x] = 0;
        }
        const std::array<TRect, 3> seeds = LightSkinSeeds(FLightFace);
        ClearStrayPieces(FCoverage, r, {seeds[0], seeds[1]}, int64_t(LightChinShare * OvalArea(FLightFace)));
        FillEnclosedByLight(filled);
        if (before)
            KeepEarlierOvals(*before);
    }

  private:
    // Which pixels of FLightArea the rows MaskFeatures filled across hold, with the features' and the hair's
    // holes it cut out.
    std::vector<uint8_t> FilledRows() const
    {
        const TRect& r = FLightArea;
        std::vector<uint8_t> filled(FLightSkin.size());
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            const Byte* row = FCoverage.RowAt(y, r.Left);
            std::transform(row, row + r.Width(), filled.begin() + size_t(y - r.Top) * size_t(r.Width()),
                           [](Byte C) { return uint8_t(C != 0); });
        }
        return filled;
    }

    // Selects the pieces of the face's oval that the skin's test refused but the rows MaskFeatures filled
    // across hold (Filled) and that are enclosed (see LightHoleRoughness and LightHoleNeck): the outside
    // of the oval, the rows' ends beyond Filled and the stray pieces the skin's were cleared as do not
    // reach them. The features' and the hair's holes bound them as the skin does; the selection's other
    // pieces were cleared before, so that the pixels filled join none of them to the face.
    void FillEnclosedByLight(const std::vector<uint8_t>& Filled)
    {
        const TRect& r = FLightArea;
        const TFaceBox& F = FLightFace;
        const int32_t w = r.Width(), h = r.Height();
        // 0: selected, or a feature's or the hair's hole; 1: unselected in the rows filled; 2: reached, as
        // the skin refused beside the face is.
        // Each pixel's mark is its own and each row's ends its row's, so rows are marked side by side.
        std::vector<uint8_t> marks(FLightSkin.size(), 0);
        std::vector<size_t> stack;
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                const Byte* row = FCoverage.RowAt(r.Top + y, r.Left);
                const uint8_t* filled = Filled.data() + size_t(y) * w;
                const int32_t first = int32_t(std::find(filled, filled + w, 1) - filled);
                const int32_t last = int32_t(w - (std::find(std::make_reverse_iterator(filled + w),
                                                            std::make_reverse_iterator(filled), 1) -
                                                  std::make_reverse_iterator(filled + w)));
                for (int32_t x = 0; x < w; ++x) {
                    const size_t i = size_t(y) * w + size_t(x);
                    if (row[x])
                        continue;
                    if (x < first || x >= last || !InFaceOval(F, x + r.Left, y + r.Top) ||
                        (FLightSkin[i] && filled[x]) || FLightRefused[i]) {
                        marks[i] = 2;
                    } else if (filled[x]) {
                        marks[i] = 1;
                    }
                }
            }
        });
        const int32_t neck = Trunc(LightHoleNeck * F.Width());
        const std::vector<uint8_t> room = NoneWithin(w, h, neck, [&](size_t i) { return marks[i] == 0; });
        // 3: unselected in a channel too narrow to pass, for the while of the spread.
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (size_t i = size_t(First) * size_t(w); i < size_t(Last) * size_t(w); ++i)
                if (marks[i] == 1 && !room[i])
                    marks[i] = 3;
        });
        StackSpreadingMarks(marks, w, h, 2, 1, stack);
        SpreadMarks(marks, w, h, stack, 1, 2, [](size_t) {});
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (size_t i = size_t(First) * size_t(w); i < size_t(Last) * size_t(w); ++i)
                marks[i] = marks[i] == 3 ? 1 : marks[i];
        });
        const bool small = F.Width() < LightHoleLeastBox;
        // The holes the skin's pieces keep a lip's width from: all of them, and in the nose's band only the
        // mouth's and what lies below it.
        const int32_t mouthTop = FLightNoseRows.second - neck;
        const auto hole = [&](size_t i, int32_t From) {
            const int32_t y = int32_t(i / size_t(w));
            return small && marks[i] == 0 && y + r.Top >= From &&
                   !FCoverage.RowAt(r.Top + y, r.Left)[i % size_t(w)];
        };
        const auto awayFrom = [&](int32_t From) {
            return NoneWithin(w, h, neck, [&](size_t i) { return marks[i] == 2 || hole(i, From); });
        };
        const std::vector<uint8_t> away = awayFrom(std::numeric_limits<int32_t>::min());
        const std::vector<uint8_t> awayInTheNose = small ? awayFrom(mouthTop) : std::vector<uint8_t>();
        const TLightSkinTest& test = FLightTest;
        const TScratchFloats own = LumaOver(FCopy, r);
        const std::vector<uint8_t> light =
            NoneWithin(w, h, neck / 2, [&](size_t i) { return own[i] < LightSkinDarkest * test.Light; });
        // Each pixel is taken in on its own marks, so rows are worked side by side.
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                Byte* row = FCoverage.RowAt(r.Top + y, r.Left);
                for (int32_t x = 0; x < w; ++x) {
                    const size_t i = size_t(y) * w + size_t(x);
                    const double luma = FLightLuma[i];
                    const bool nose = small && InTheNoseBand(F, x + r.Left, y + r.Top, neck);
                    if (marks[i] == 1 && (nose ? awayInTheNose[i] : away[i]) && light[i] &&
                        luma >= LightSkinDarkest * test.Light && luma <= LightSkinBrightest * test.Light &&
                        (nose || FLightRough[i] <= test.GrainFor(luma, LightHoleRoughness)))
                        row[x] = 255;
                }
            }
        });
    }

    // A glasses' rims and bridge of the skin's colour, brightness and roughness, which the rows were
    // filled across: every pixel within a band's half width of their middle lines.
    void ClearLensRims(const TLensRims& Rims)
    {
        const auto clear = [&](const std::vector<TLensRims::TPointF>& Line, float HalfWidth) {
            const int32_t reach = int32_t(std::ceil(HalfWidth));
            for (const TLensRims::TPointF& p : Line) {
                const int32_t cx = int32_t(std::lround(p.X)), cy = int32_t(std::lround(p.Y));
                const TRect r = IntersectRect({cx - reach, cy - reach, cx + reach + 1, cy + reach + 1},
                                              FCoverage.Bounds());
                for (int32_t y = r.Top; y < r.Bottom; ++y)
                    for (int32_t x = r.Left; x < r.Right; ++x)
                        if (std::hypot(float(x) - p.X, float(y) - p.Y) <= HalfWidth)
                            FCoverage.RowAt(y, x)[0] = 0;
            }
        };
        for (const std::vector<TLensRims::TPointF>& rim : Rims.Rims)
            clear(rim, Rims.RimHalfWidth);
        clear(Rims.Bridge, Rims.BridgeHalfWidth);
    }

    // Where the eyes are searched.
    static TRect EyeBand(const TFaceBox& F)
    {
        const int32_t w = F.Width(), h = F.Height();
        return {F.Left + Trunc(0.15 * w), F.Top + Trunc(0.25 * h), F.Right - Trunc(0.15 * w),
                F.Top + Trunc(0.5 * h)};
    }

    // A face has eyes, brows and lashes; a plain surface of the skin's hue (a wall, a door) whose own
    // chroma set the skin window has none. Their pupils and lashes usually leave a fiftieth or more of the
    // band where the eyes are searched unselected. Eyes looking down, a red-eye flash, a laugh or a sepia
    // print leave as little as none, but the lashes, the lid lines and the brows still lie far darker than
    // the band's middle grey: over the installed pictures the darkest 2 % of a real face's band lie at
    // 0.72 of its median or below, a wall's at 0.81 or above. A band off the picture tells nothing and
    // passes. Skin told by light lies in the face's oval alone, which leaves the band's corners unselected
    // on any surface: its eyes are told by their darkness alone.
    bool HasEyes(const TFaceBox& F) const
    {
        const TRect band = IntersectRect(IntersectRect(EyeBand(F), FCoverage.Bounds()), FCopy.Bounds());
        if (band.IsEmpty())
            return true;
        int64_t notSkin = 0;
        for (int32_t y = band.Top; y < band.Bottom; ++y) {
            const Byte* row = FCoverage.Row(y - FCoverage.FTop) + (band.Left - FCoverage.FLeft);
            notSkin += std::count(row, row + band.Width(), Byte(0));
        }
        const int64_t area = int64_t(band.Width()) * band.Height();
        if (!FByLight && notSkin * EyesShare >= area)
            return true;
        std::array<int64_t, 256> grey{};
        for (int32_t y = band.Top; y < band.Bottom; ++y) {
            const Byte* r = FCopy.FRed->RowAt(y, band.Left);
            const Byte* g = FCopy.FGreen->RowAt(y, band.Left);
            const Byte* b = FCopy.FBlue->RowAt(y, band.Left);
            for (int32_t x = 0; x < band.Width(); ++x)
                ++grey[size_t((77 * r[x] + 150 * g[x] + 29 * b[x]) >> 8)];
        }
        const auto level = [&](int64_t Rank) {
            int64_t seen = 0;
            for (size_t v = 0; v < grey.size(); ++v)
                if ((seen += grey[v]) > Rank)
                    return double(v);
            return 255.0;
        };
        return level(area * DarkFeatureShare / 100) < DarkFeatureLevel * level(area / 2);
    }

    // A detector box is a face only when it looks like one (see DarkCheekShare). A building printed on a
    // postcard, a wall of windows or a door passed the skin and eye tests, and its panes were smoothed.
    // A head tilted toward a shoulder, which the detector finds in a turned look, has an eye where an
    // upright face's cheek is: its cheeks are also looked for in the box turned by CheekTurn, when the box
    // is as wide as CheekTurnLeastBox, and then by FarCheekTurn, where its eyes must lie along its tilt.
    bool LooksLikeAFace(const TFaceBox& F) const
    {
        if (DarkCheekShare(FCopy, F) < CheekDarkShare)
            return true;
        if (F.Width() < CheekTurnLeastBox)
            return false;
        const auto cheeksTurned = [&](double Turn) {
            return DarkCheekShare(FCopy, F, -Turn) < CheekDarkShare ||
                   DarkCheekShare(FCopy, F, Turn) < CheekDarkShare;
        };
        if (cheeksTurned(CheekTurn))
            return true;
        if (!cheeksTurned(FarCheekTurn))
            return false;
        TPoint eye1, eye2;
        bool tilted = false;
        return EyeSpots(F, eye1, eye2, tilted) && tilted;
    }

    // Seeks F's eyes by their spots; a pair refused only for its slope is taken when it lies along the
    // head's tilt (see EyesAlongTilt), and Tilted says so. False, with the eyes unchanged, when neither.
    bool EyeSpots(const TFaceBox& F, TPoint& Eye1, TPoint& Eye2, bool& Tilted) const
    {
        std::array<TPoint, 2> steep{TPoint{-1, -1}, TPoint{-1, -1}};
        Tilted = false;
        if (FCopy.FindEyeSpots(EyeBand(F), Eye1, Eye2, &steep))
            return true;
        if (steep[0].X < 0 || !EyesAlongTheTilt(FCopy, F, steep[0], steep[1]))
            return false;
        Eye1 = steep[0];
        Eye2 = steep[1];
        Tilted = true;
        return true;
    }

    // Skin judged by light against the face's middle, patch by patch. Shade darkens the skin and its
    // grain alike, so a patch darker than the middle is held to the middle's grain scaled to its own
    // light (down to LightShadeGrainFloor of it, where the picture's own noise takes over), and its steps
    // to its own light: stubble, brows and the hair beside a shaded cheek are rougher for their light than
    // the shaded skin is, and the outline of a shaded cheek against a dark backdrop steps for its light.
    struct TLightSkinTest {
        double Light, Grain;
        bool Skin(double Luma, double Rough, double Step) const
        {
            return Luma >= LightSkinDarkest * Light && Luma <= LightSkinBrightest * Light &&
                   Rough <= GrainFor(Luma, LightSkinRoughness) && Step <= StepFor(Luma);
        }
        // A patch that starts skin away from the face's middle: of about the middle's light and grain.
        bool Seed(double Luma, double Rough) const
        {
            return std::abs(Luma / Light - 1) <= LightSeedLight && Rough <= LightSeedRoughness * Grain;
        }
        // The grain a patch of skin of that light has at most, in LightSkinRoughness's stead.
        double GrainFor(double Luma, double Share) const
        {
            return Share * Grain * std::clamp(Luma / Light, LightShadeGrainFloor, 1.0);
        }
        // The step in light a patch of skin of that light makes at most.
        double StepFor(double Luma) const
        {
            return LightSkinStep * Light *
                   std::max(std::clamp(Luma / Light, LightShadeGrainFloor, 1.0), LightShadeStepFloor);
        }
    };

    // Where skin told by light starts: the face's middle, the forehead, which glasses' frames and their
    // shade cut off from it, and the chin, which the mouth and the shade beside it cut off.
    static std::array<TRect, 3> LightSkinSeeds(const TFaceBox& F)
    {
        const int32_t w = F.Width(), h = F.Height();
        return {FaceCore(F),
                TRect{F.Left + Trunc(0.3 * w), F.Top + Trunc(0.05 * h), F.Right - Trunc(0.3 * w),
                      F.Top + Trunc(0.2 * h)},
                TRect{F.Left + Trunc(0.35 * w), F.Top + Trunc(0.88 * h), F.Right - Trunc(0.35 * w),
                      F.Top + Trunc(0.98 * h)}};
    }

    // How much the patch means' light of a W x H plane change across the patch at (X, Y), side to side and
    // up and down.
    static double LightStep(const TScratchFloats& Luma, int32_t W, int32_t H, int32_t X, int32_t Y,
                            int32_t Patch)
    {
        const size_t left = size_t(Y) * W + size_t(std::max(0, X - Patch)),
                     right = size_t(Y) * W + size_t(std::min(W - 1, X + Patch)),
                     up = size_t(std::max(0, Y - Patch)) * W + size_t(X),
                     down = size_t(std::min(H - 1, Y + Patch)) * W + size_t(X);
        return std::abs(Luma[right] - Luma[left]) + std::abs(Luma[down] - Luma[up]);
    }

    // The most grain a face's middle of that box has for its light (see SkinGrainMost).
    static double SkinGrainLimit(const TFaceBox& F)
    {
        return SkinGrainMost * std::max(1.0, SkinGrainFace / (0.8 * F.Width()));
    }

    // Whether the roughness of the middle Core of a face F, too coarse for skin pixel by pixel, is a print's
    // grain over skin (see SkinGrainAbovePixel): then Rough, the patch means over R of the roughness of
    // Luma, and Grain, their median over Core, are those of its light averaged over the fine window first.
    static bool TakeOutPrintGrain(const TFaceBox& F, const TRect& R, const TRect& Core,
                                  const TScratchFloats& Luma, int32_t Fine, int32_t Patch, double Light,
                                  TScratchFloats& Rough, double& Grain)
    {
        const int32_t w = R.Width(), h = R.Height();
        TScratchFloats means = BoxMean(Roughness(BoxMean(Luma, w, h, Fine), w, h, Fine), w, h, Patch);
        std::vector<float> middle;
        for (int32_t y = Core.Top; y < Core.Bottom; ++y) {
            const float* row = means.data() + size_t(y - R.Top) * w + size_t(Core.Left - R.Left);
            middle.insert(middle.end(), row, row + Core.Width());
        }
        const double grain = Median(middle);
        if (grain > SkinGrainAbovePixel * SkinGrainLimit(F) * Light)
            return false;
        Rough = std::move(means);
        Grain = grain;
        return true;
    }

    // What SelectSkinByLight returns when the face's middle has no grain at all to judge by (a drawn
    // surface) and when its grain is too coarse for skin (fur, a rough wall).
    static constexpr int32_t NoGrain = -1, CoarseGrain = -2;
    // The mark in FLightSkin of the skin AddBridgeByLight adds until the face's skin is written.
    static constexpr uint8_t BridgeSkin = 5;

    // The skin of a face whose picture's colour tells nothing: about as bright as the face's middle and as
    // smooth, inside the face's oval, joined to the middle through such pixels, and the small holes it
    // rings. Writes it over the extended box and returns its size, or NoGrain or CoarseGrain.
    int32_t SelectSkinByLight(const TFaceBox& F, const TRect& Extended)
    {
        const TRect r = IntersectRect(IntersectRect(Extended, FCopy.Bounds()), FCoverage.Bounds());
        FLightArea = r;
        FLightSkin.clear();
        FLightFace = F;
        const TRect core = IntersectRect(FaceCore(F), r);
        if (core.IsEmpty())
            return -1;
        const int32_t w = r.Width(), h = r.Height();
        const int32_t face = Trunc(0.8 * F.Width());
        const int32_t fine = std::max(1, face / 100), patch = std::max(LightLeastPatch, Trunc(0.03 * face));
        const TScratchFloats luma = LumaOver(FCopy, r);
        const TScratchFloats rough = Roughness(luma, w, h, fine);
        std::vector<TScratchFloats> means = BoxMeans({&luma, &rough}, w, h, patch);
        const TScratchFloats& meanLuma = means[0];
        TScratchFloats& meanRough = means[1];
        std::vector<float> lights, roughs;
        for (int32_t y = core.Top; y < core.Bottom; ++y)
            for (int32_t x = core.Left; x < core.Right; ++x) {
                const size_t i = size_t(y - r.Top) * w + size_t(x - r.Left);
                lights.push_back(meanLuma[i]);
                roughs.push_back(meanRough[i]);
            }
        const double light = Median(lights);
        double grain = Median(roughs);
        if (!(grain > 0))
            return NoGrain;
        if (grain > SkinGrainLimit(F) * light &&
            !TakeOutPrintGrain(F, r, core, luma, fine, patch, light, meanRough, grain))
            return CoarseGrain;
        // 1: skin's light and smoothness; 2: that, reached from the middle.
        std::vector<uint8_t>& skin = FLightSkin;
        skin.assign(luma.size(), 0);
        const TLightSkinTest test{light, grain};
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const size_t i = size_t(y) * w + size_t(x);
                    skin[i] = test.Skin(meanLuma[i], meanRough[i], LightStep(meanLuma, w, h, x, y, patch)) &&
                              InFaceOval(F, x + r.Left, y + r.Top);
                }
        });
        FLightRefused = skin;
        RefuseBesideTheFace(F, r, test, meanLuma, meanRough, patch);
        RefuseTheOutline(F, r, meanLuma, patch);
        for (size_t i = 0; i < skin.size(); ++i)
            FLightRefused[i] = FLightRefused[i] && !skin[i];
        std::vector<size_t> stack;
        const std::array<TRect, 3> seeds = LightSkinSeeds(F);
        const std::vector<uint8_t> middle = MiddleSeeds(F, r, core, skin, meanLuma, test);
        // Marks the skin patches of the k-th seed's box as To and stacks them.
        const auto seed = [&](size_t K, uint8_t To) {
            const TRect from = IntersectRect(seeds[K], r);
            for (int32_t y = from.Top; y < from.Bottom; ++y)
                for (int32_t x = from.Left; x < from.Right; ++x)
                    if (const size_t i = size_t(y - r.Top) * w + size_t(x - r.Left);
                        skin[i] == 1 && (K == 0 ? middle[i] != 0 : test.Seed(meanLuma[i], meanRough[i]))) {
                        skin[i] = To;
                        stack.push_back(i);
                    }
        };
        const auto spread = [&](uint8_t From, uint8_t To, auto&& Reached) {
            SpreadMarks(skin, w, h, stack, From, To, Reached);
        };
        seed(0, 2);
        spread(1, 2, [](size_t) {});
        // The forehead's and the chin's skin apart from the middle's is a forehead or a chin only when it
        // is as large as one: the lit stubble in the middle of a stubbled chin is an island of a patch or
        // two, as smooth as the cheeks, and so is a patch of a hat's brim above a forehead.
        const auto seedApart = [&](size_t K) {
            int64_t reached = 0;
            seed(K, 4);
            spread(1, 4, [&](size_t) { ++reached; });
            const uint8_t to = reached >= int64_t(LightChinShare * OvalArea(F)) ? 2 : 0;
            for (uint8_t& s : skin)
                if (s == 4)
                    s = to;
        };
        seedApart(1);
        seedApart(2);
        // What is not reached: the holes it rings, the pieces of it that do not reach the area's edge; a
        // small one is skin (1), the rest is not (3). Joined run by run rather than pixel by pixel, the
        // pieces are the same.
        for (uint8_t& s : skin)
            s = s == 2 ? 1 : 0;
        const int64_t smallHole = int64_t(HoleShare * F.Width() * F.Width());
        const std::vector<TPieceRun> holes = JoinedRunsOf(
            {0, 0, w, h}, [&](int32_t Y) { return skin.data() + size_t(Y) * size_t(w); },
            [](uint8_t S) { return S == 0; });
        std::vector<int64_t> holeSize(holes.size(), 0);
        std::vector<uint8_t> open(holes.size(), 0);
        for (const TPieceRun& run : holes) {
            holeSize[size_t(run.Piece)] += run.Right - run.Left;
            open[size_t(run.Piece)] |=
                uint8_t(run.Y == 0 || run.Y == h - 1 || run.Left == 0 || run.Right == w);
        }
        for (const TPieceRun& run : holes) {
            const bool small = !open[size_t(run.Piece)] && holeSize[size_t(run.Piece)] < smallHole;
            uint8_t* row = skin.data() + size_t(run.Y) * size_t(w);
            std::fill(row + run.Left, row + run.Right, small ? uint8_t(1) : uint8_t(3));
        }
        // Only the oval's skin tells whether the face's skin could be told apart; the neck is added after.
        // A count is the same in any order: rows are counted side by side.
        std::atomic<int32_t> count{0};
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            int32_t own = 0;
            for (int32_t y = First; y < Last; ++y)
                for (int32_t x = 0; x < w; ++x)
                    own += skin[size_t(y) * w + size_t(x)] == 1 && InFaceOval(F, x + r.Left, y + r.Top);
            count += own;
        });
        AddBridgeByLight(F, r, test, meanLuma, meanRough, patch);
        AddNeckByLight(F, r, test, meanLuma, meanRough, patch);
        // The means are not read here again: the planes themselves are kept rather than copies of them.
        FLightLuma = std::move(means[0]);
        FLightRough = std::move(meanRough);
        FLightTest = test;
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                Byte* row = FCoverage.RowAt(r.Top + y, r.Left);
                for (int32_t x = 0; x < w; ++x) {
                    uint8_t& s = skin[size_t(y) * w + size_t(x)];
                    row[x] = s == 1 ? 255 : 0;
                    s = s == 1 || s == BridgeSkin;
                }
            }
        });
        return count;
    }

    // Which patches of Core, a box within R, may start the skin of face F: of the patches that passed the
    // skin's test (marked 1 in Skin over R), those joined to Core's middle half of columns, and the pieces
    // apart from them but in the light of the skin beside them (see LightOutlineGap). A detector's box off
    // the face to one side reaches over the face's outline, and the plain wall beyond it is as smooth as
    // skin and, in grey, as bright as the face's middle: skin started from it selected a strip of the wall
    // beside the face. The light steps across the outline; a cheek's pieces parted by glasses' rims or
    // creases lie in the same light.
    static std::vector<uint8_t> MiddleSeeds(const TFaceBox& F, const TRect& R, const TRect& Core,
                                            const std::vector<uint8_t>& Skin, const TScratchFloats& Luma,
                                            const TLightSkinTest& Test)
    {
        const int32_t w = R.Width(), h = R.Height();
        const TRect core{Core.Left - R.Left, Core.Top - R.Top, Core.Right - R.Left, Core.Bottom - R.Top};
        // 1: passed; 2: joined to the middle; 3: a piece being judged; 4: a piece in the light beside it;
        // 5: a piece beyond the outline.
        std::vector<uint8_t> marks(Skin.size(), 0);
        std::vector<size_t> stack;
        const int32_t middleLeft = core.Left + core.Width() / 4, middleRight = core.Right - core.Width() / 4;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + size_t(x);
                const bool middle = x >= middleLeft && x < middleRight && y >= core.Top && y < core.Bottom;
                marks[i] = Skin[i] != 1 ? 0 : middle ? 2 : 1;
                if (marks[i] == 2)
                    stack.push_back(i);
            }
        SpreadMarks(marks, w, h, stack, 1, 2, [](size_t) {});
        const double cx = (F.Left + F.Right) / 2.0 - R.Left;
        const int32_t gap = std::max(1, Trunc(LightOutlineGap * F.Width()));
        std::vector<size_t> piece;
        std::vector<int32_t> inner(size_t(std::max(0, h)));
        for (int32_t y = core.Top; y < core.Bottom; ++y)
            for (int32_t x = core.Left; x < core.Right; ++x) {
                const size_t start = size_t(y) * w + size_t(x);
                if (marks[start] != 1)
                    continue;
                piece.clear();
                marks[start] = 3;
                stack.push_back(start);
                double sumX = 0;
                SpreadMarks(marks, w, h, stack, 1, 3, [&](size_t i) {
                    piece.push_back(i);
                    sumX += double(i % size_t(w)) + 0.5;
                });
                // Which way the face's middle lies, and the piece's pixel nearest it in each row.
                const int32_t toward = sumX / double(piece.size()) > cx ? -1 : 1;
                std::fill(inner.begin(), inner.end(), -1);
                for (const size_t i : piece) {
                    const int32_t px = int32_t(i % size_t(w));
                    int32_t& in = inner[i / size_t(w)];
                    in = in < 0 || (px - in) * toward > 0 ? px : in;
                }
                double steps = 0;
                int32_t rows = 0;
                for (int32_t py = 0; py < h; ++py) {
                    const int32_t from = inner[size_t(py)];
                    for (int32_t px = from + toward;
                         from >= 0 && px >= 0 && px < w && (px - from) * toward <= gap; px += toward)
                        if (const size_t i = size_t(py) * w + size_t(px); marks[i] == 2) {
                            steps += std::abs(Luma[i] - Luma[size_t(py) * w + size_t(from)]);
                            ++rows;
                            break;
                        }
                }
                const bool beyond =
                    rows >= LightOutlineRows * F.Width() && steps > LightSkinStep * Test.Light * rows;
                for (const size_t i : piece)
                    marks[i] = beyond ? 5 : 4;
            }
        for (uint8_t& m : marks)
            m = m == 2 || m == 4;
        return marks;
    }

    // Whether (X, Y) lies in the band of face F where its nose lies: within LightBridgeHalfWidth of the box's
    // width from its middle, between the eyes' holes and the mouth's as found (FLightNoseRows), Margin
    // pixels clear of both.
    bool InTheNoseBand(const TFaceBox& F, int32_t X, int32_t Y, int32_t Margin) const
    {
        return std::abs(X + 0.5 - (F.Left + F.Right) / 2.0) <= LightBridgeHalfWidth * F.Width() &&
               Y >= FLightNoseRows.first + Margin && Y < FLightNoseRows.second - Margin;
    }

    // Whether column X of face F lies at its oval's sides, beyond LightSideFrom of its half width.
    static bool AtTheOvalsSide(const TFaceBox& F, int32_t X)
    {
        return std::abs(X + 0.5 - (F.Left + F.Right) / 2.0) > LightSideFrom * (0.42 * F.Width());
    }

    // Clears from the patches of R that passed the skin's test (marked 1 in FLightSkin) those beside the face
    // that pass it too: above LightGrainRow a hat's brim, coarser than skin among its like (only the patches
    // that passed are averaged, see LightGrainAbove), and at the oval's sides the shade beside a cheek.
    void RefuseBesideTheFace(const TFaceBox& F, const TRect& R, const TLightSkinTest& Test,
                             const TScratchFloats& Luma, const TScratchFloats& Rough, int32_t Patch)
    {
        std::vector<uint8_t>& skin = FLightSkin;
        const int32_t w = R.Width(), h = R.Height();
        const int32_t grainRows = std::clamp(F.Top + Trunc(LightGrainRow * F.Height()) - R.Top, 0, h);
        // Only the rows above grainRows are judged by the grain around them, and their box means read no
        // row further below them than the box's reach: the means over those rows alone are the same.
        const int32_t reach = LightGrainReach * Patch,
                      rows = grainRows > 0 ? std::min(h, grainRows + reach) : 0;
        TScratchFloats passed(size_t(w) * size_t(rows)), passedRough(passed.size());
        for (size_t i = 0; i < passed.size(); ++i) {
            passed[i] = skin[i];
            passedRough[i] = skin[i] ? Rough[i] : 0.0f;
        }
        const std::vector<TScratchFloats> around =
            rows > 0 ? BoxMeans({&passedRough, &passed}, w, rows, reach) : std::vector<TScratchFloats>();
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const size_t i = size_t(y) * w + size_t(x);
                    if (!skin[i])
                        continue;
                    const bool coarse = y < grainRows &&
                                        around[0][i] > around[1][i] * Test.GrainFor(Luma[i], LightGrainAbove);
                    const bool side =
                        AtTheOvalsSide(F, x + R.Left) && Luma[i] < LightSideDarkest * Test.Light;
                    skin[i] = !coarse && !side;
                }
        });
    }

    // Clears from the patches of R that passed the skin's test (marked 1 in FLightSkin) the face's outline at
    // the oval's sides (see LightOutlineDepth): a thin line darker than the patches on both sides of it.
    void RefuseTheOutline(const TFaceBox& F, const TRect& R, const TScratchFloats& Luma, int32_t Patch)
    {
        std::vector<uint8_t>& skin = FLightSkin;
        const int32_t w = R.Width(), h = R.Height(), reach = LightOutlineReach * Patch;
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                const float* row = Luma.data() + size_t(y) * w;
                for (int32_t x = 0; x < w; ++x) {
                    uint8_t& s = skin[size_t(y) * w + size_t(x)];
                    if (s && AtTheOvalsSide(F, x + R.Left) &&
                        row[x] < LightOutlineDepth *
                                     std::min(row[std::max(0, x - reach)], row[std::min(w - 1, x + reach)]))
                        s = 0;
                }
            }
        });
    }

    // The nose's bridge and flanks and the skin between the eyes and the mouth of a face told by light that
    // failed the skin's test only on its step in light (see LightBridgeStep), marked BridgeSkin in FLightSkin
    // over R. It is kept out of the raw skin the face's features, its hair and its stray pieces are judged
    // on, which the rows filled across take in again: a stubbled chin judged beside the smoother flanks
    // passed for skin, and a piece of the shade beside a cheek stayed joined through them.
    void AddBridgeByLight(const TFaceBox& F, const TRect& R, const TLightSkinTest& Test,
                          const TScratchFloats& Luma, const TScratchFloats& Rough, int32_t Patch)
    {
        std::vector<uint8_t>& skin = FLightSkin;
        const int32_t w = R.Width(), h = R.Height();
        const double cx = (F.Left + F.Right) / 2.0, half = LightBridgeHalfWidth * F.Width();
        const int32_t reach = std::max(1, Trunc(LightBridgeReach * F.Width()));
        const int32_t top = std::clamp(F.Top + Trunc(LightBridgeTop * F.Height()) - R.Top, 0, h),
                      bottom = std::clamp(F.Top + Trunc(LightBridgeBottom * F.Height()) - R.Top, 0, h);
        const int32_t left = std::clamp(Trunc(cx - half) - R.Left, 0, w),
                      right = std::clamp(Trunc(cx + half) + 1 - R.Left, 0, w);
        // 2: a patch of the band that passes but for its step, not yet reached from the skin. A row's marks
        // read only the row's skin, which they leave as it is, so rows are marked side by side.
        ParallelRows(top, bottom, [&](int32_t First, int32_t Last) {
            std::vector<int32_t> lastSkin(size_t(std::max(0, w)));
            for (int32_t y = First; y < Last; ++y) {
                const uint8_t* row = skin.data() + size_t(y) * w;
                // The nearest skin on the left of each pixel of the row, then on its right.
                int32_t seen = std::numeric_limits<int32_t>::min() / 2;
                for (int32_t x = 0; x < w; ++x) {
                    seen = row[x] == 1 ? x : seen;
                    lastSkin[size_t(x)] = seen;
                }
                seen = std::numeric_limits<int32_t>::max() / 2;
                for (int32_t x = w - 1; x >= 0; --x) {
                    seen = row[x] == 1 ? x : seen;
                    if (x < left || x >= right || row[x] == 1 || x - lastSkin[size_t(x)] > reach ||
                        seen - x > reach)
                        continue;
                    const size_t i = size_t(y) * w + size_t(x);
                    // Skin that passed but was not reached, or was refused beside the face, stays out: only
                    // the step may fail.
                    const double step = LightStep(Luma, w, h, x, y, Patch);
                    if (Luma[i] >= LightBridgeDarkest * Test.Light && Test.Skin(Luma[i], Rough[i], 0) &&
                        !Test.Skin(Luma[i], Rough[i], step) && InFaceOval(F, x + R.Left, y + R.Top) &&
                        step <= LightBridgeStep * Test.StepFor(Luma[i]))
                        skin[i] = 2;
                }
            }
        });
        std::vector<size_t> stack;
        StackSpreadingMarks(skin, w, h, 1, 2, stack);
        SpreadMarks(skin, w, h, stack, 2, BridgeSkin, [](size_t) {});
        for (uint8_t& s : skin)
            s = s == 2 ? 0 : s;
    }

    // The first row, of R's, of a run of rows from below the jaw (see LightNeckFills) down to Bottom where
    // the neck reached (marked 4 in FLightSkin over R) reaches both of the neck band's outermost columns, or
    // Bottom; NeckAbove tells whether a row above the run, from below the jaw, did not.
    int32_t BandFilledFrom(const TFaceBox& F, const TRect& R, int32_t Bottom, bool& NeckAbove) const
    {
        NeckAbove = false;
        const int32_t w = R.Width(), h = F.Height();
        const double cx = (F.Left + F.Right) / 2.0, half = NeckBandHalf * F.Width();
        // The columns InFaceRegion keeps, |x + 0.5 - cx| < half, in R's columns.
        const int32_t left = std::max(0, int32_t(std::floor(cx - half - 0.5)) + 1 - R.Left),
                      right = std::min(w - 1, int32_t(std::ceil(cx + half - 0.5)) - 1 - R.Left);
        if (left >= right)
            return Bottom;
        const int32_t run = std::max(1, Trunc(NeckRun * h));
        int32_t filled = 0;
        for (int32_t y = std::max(0, F.Bottom + Trunc(LightNeckFills * h) - R.Top); y < Bottom; ++y) {
            const uint8_t* row = FLightSkin.data() + size_t(y) * size_t(w);
            if (row[left] == 4 && row[right] == 4) {
                if (++filled == run)
                    return y - run + 1;
            } else {
                NeckAbove = true;
                filled = 0;
            }
        }
        return Bottom;
    }

    // The neck below the box of a face told by light: the patches of the neck band (see InFaceRegion), down
    // to LightNeckDepth, that pass the skin's test and are joined to the face's skin, marked 1 in FLightSkin
    // over R when they are a neck's size, down to where they grow wider than a neck (see LightNeckFills). A
    // white collar is brighter and a dark jacket darker than the test takes; what joins beside the neck on
    // one side, a smooth backdrop or an arm, is left to the neck's rules that every accepted face goes
    // through.
    void AddNeckByLight(const TFaceBox& F, const TRect& R, const TLightSkinTest& Test,
                        const TScratchFloats& Luma, const TScratchFloats& Rough, int32_t Patch)
    {
        std::vector<uint8_t>& skin = FLightSkin;
        const int32_t w = R.Width(), h = R.Height();
        const double cx = (F.Left + F.Right) / 2.0;
        const int32_t bottom = std::min(h, F.Bottom + Trunc(LightNeckDepth * F.Height()) - R.Top);
        // 2: neck skin not yet reached from the face's skin; 4: reached. Each patch is judged on its own,
        // so rows are judged side by side.
        ParallelRows(std::max(F.Bottom, R.Top) - R.Top, bottom, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const size_t i = size_t(y) * w + size_t(x);
                    if (skin[i] != 1 && !InFaceOval(F, x + R.Left, y + R.Top) &&
                        InFaceRegion(F, x + R.Left, y + R.Top, cx) &&
                        Test.Skin(Luma[i], Rough[i], LightStep(Luma, w, h, x, y, Patch)))
                        skin[i] = 2;
                }
        });
        std::vector<size_t> stack;
        StackSpreadingMarks(skin, w, h, 1, 2, stack, F.Bottom - 1 - R.Top);
        SpreadMarks(skin, w, h, stack, 2, 4, [](size_t) {});
        bool neckAbove = false;
        if (const int32_t filled = BandFilledFrom(F, R, bottom, neckAbove); filled < bottom)
            std::replace(skin.begin() + (neckAbove ? ptrdiff_t(filled) * w : 0), skin.end(), uint8_t(4),
                         uint8_t(0));
        const bool neck =
            double(std::count(skin.begin(), skin.end(), uint8_t(4))) >= LightNeckLeast * OvalArea(F);
        for (uint8_t& s : skin)
            if (s == 2 || s == 4)
                s = s == 4 && neck ? 1 : 0;
    }

    // The mouth of a face told by light: the darkest row, over the lips' sides (see LightMouthSidesFrom) and
    // then their middle, of the band below the eyes where a mouth lies (from LightMouthHighest of the box's
    // height at the latest), followed along the line square to the eyes' through their middle. The shade
    // under the lower lip is lighter.
    bool FindMouthByLight(const TFaceBox& F, TPoint Eye1, TPoint Eye2, TPoint& Mouth) const
    {
        // Eyes not found stand where a face's eyes usually lie in its box: from the eyes found off the face
        // the band lay off it too, and no mouth was found, so an open mouth kept no hole.
        if (!InBox(F, Eye1) || !InBox(F, Eye2)) {
            const int32_t row = F.Top + Trunc(UsualEyeRow * F.Height()), middle = (F.Left + F.Right) / 2,
                          half = Trunc(UsualEyesApart / 2 * F.Width());
            Eye1 = {middle - half, row};
            Eye2 = {middle + half, row};
        }
        const double apart = EyesApart(Eye1, Eye2, F.Width());
        const double mx = (double(Eye1.X) + Eye2.X) / 2, my = (double(Eye1.Y) + Eye2.Y) / 2;
        const double slope = Eye2.X != Eye1.X ? -(double(Eye2.Y) - Eye1.Y) / (double(Eye2.X) - Eye1.X) : 0;
        const TRect bounds = FCopy.Bounds();
        const int32_t top = std::max(bounds.Top, std::min(int32_t(my + 0.7 * apart),
                                                          F.Top + Trunc(LightMouthHighest * F.Height()))),
                      bottom = std::min({bounds.Bottom, F.Bottom, int32_t(my + 1.3 * apart)});
        const int32_t from = int32_t(LightMouthSidesFrom * apart),
                      to = std::max(from + 1, int32_t(LightMouthSidesTo * apart)),
                      middle = std::max(1, int32_t(LightMouthMiddle * apart));
        // Each row's mean light over the lips' sides and over their middle, three rows smoothed.
        std::vector<double> sides, centre;
        for (int32_t y = top; y < bottom; ++y) {
            const int32_t cx = int32_t(std::lround(mx + slope * (y - my)));
            const auto mean = [&](std::initializer_list<std::pair<int32_t, int32_t>> Spans) {
                double sum = 0;
                int32_t count = 0;
                for (const auto& [left, right] : Spans)
                    for (int32_t x = std::max(bounds.Left, left); x < std::min(bounds.Right, right);
                         ++x, ++count)
                        sum += LumaAt(FCopy, x, y);
                return count > 0 ? sum / count : 255.0;
            };
            sides.push_back(mean({{cx - to, cx - from + 1}, {cx + from, cx + to + 1}}));
            centre.push_back(mean({{cx - middle, cx + middle + 1}}));
        }
        const size_t n = sides.size();
        if (n == 0)
            return false;
        for (std::vector<double>* profile : {&sides, &centre}) {
            const std::vector<double> raw = *profile;
            for (size_t k = 0; k < n; ++k)
                (*profile)[k] = (raw[k > 0 ? k - 1 : k] + raw[k] + raw[std::min(k + 1, n - 1)]) / 3;
        }
        // The sides' darkest row but the band's first and those on the slope down to it: darkness at the
        // band's top that goes on above it is the nose's base beside its middle. Where the box's bottom cut
        // the band short, darkness at its end that goes on below it is the shade along the jaw and under the
        // chin, unless the middle is darker still, as an open mouth is: the smile under dark glasses, whose
        // chin is short for his eyes' distance, had his mouth found there at a face of 51 and 100 pixels.
        // Where all of the band is that slope, its darkest row stands.
        size_t tail = n;
        if (bottom == F.Bottom)
            while (tail > 1 && sides[tail - 1] <= sides[tail - 2])
                --tail;
        const auto darkest = [&](size_t Tail) {
            size_t found = 0;
            double least = std::numeric_limits<double>::max();
            for (size_t k = 1; k < n; ++k)
                if (sides[k] <= sides[k - 1] && sides[k] < least && (k < Tail || centre[k] < sides[k]))
                    least = sides[k], found = k;
            return found;
        };
        size_t row = darkest(tail);
        if (row == 0)
            row = darkest(n);
        // Then the middle's darkest row near it.
        const size_t near = size_t(std::max(1, int32_t(LightMouthMiddleReach * apart)));
        const size_t first = row > near ? row - near : 0, last = std::min(n, row + near + 1);
        row = size_t(std::min_element(centre.begin() + ptrdiff_t(first), centre.begin() + ptrdiff_t(last)) -
                     centre.begin());
        const int32_t y = top + int32_t(row);
        Mouth = {int32_t(std::lround(mx + slope * (y - my))), y};
        return true;
    }

    static double OvalArea(const TFaceBox& F)
    {
        return std::numbers::pi * 0.42 * 0.575 * F.Width() * F.Height();
    }

    // Inside the face's oval, which InFaceRegion widens by the neck below it.
    static bool InFaceOval(const TFaceBox& F, int32_t X, int32_t Y)
    {
        const double w = F.Width(), h = F.Height();
        const double dx = (X + 0.5 - (F.Left + F.Right) / 2.0) / (0.42 * w);
        const double dy = (Y + 0.5 - (F.Top + 0.525 * h)) / (0.575 * h);
        return dx * dx + dy * dy <= 1;
    }

    // The face's oval and the neck below it. Blond and brown hair, a warm white shirt and khaki cloth
    // share the skin's chroma, so the extended box's chroma alone selected the hair above and beside
    // the face and the clothing beside the neck.
    static bool InFaceRegion(const TFaceBox& F, int32_t X, int32_t Y, double NeckX)
    {
        if (InFaceOval(F, X, Y))
            return true;
        const double w = F.Width(), h = F.Height();
        const double cx = (F.Left + F.Right) / 2.0, cy = F.Top + 0.525 * h;
        const double x = X + 0.5, y = Y + 0.5;
        const double middle = y < cy + TurnFrom * h ? cx : NeckX;
        return y >= cy && std::abs(x - middle) < NeckBandHalf * w;
    }

    // The middle line of the neck band: the box's, or on a turned face the skin's below the oval's middle.
    double NeckMiddle(const TFaceBox& F, const TRect& Kept) const
    {
        const double w = F.Width(), cx = (F.Left + F.Right) / 2.0;
        const int32_t top = std::max(Kept.Top, F.Top + Trunc(0.525 * F.Height()));
        const int32_t left = std::max(Kept.Left, F.Left), right = std::min(Kept.Right, F.Right);
        // Whole sums, the same in any order: rows are summed side by side.
        std::atomic<int64_t> sum{0}, count{0};
        ParallelRows(top, Kept.Bottom, [&](int32_t First, int32_t Last) {
            int64_t ownSum = 0, ownCount = 0;
            for (int32_t y = First; y < Last; ++y) {
                const Byte* row = FCoverage.Row(y - FCoverage.FTop);
                for (int32_t x = left; x < right; ++x)
                    if (row[x - FCoverage.FLeft])
                        ownSum += x, ++ownCount;
            }
            sum += ownSum;
            count += ownCount;
        });
        if (count == 0)
            return cx;
        const double skin = double(sum) / double(count) + 0.5;
        if (std::abs(skin - cx) <= TurnShare * w)
            return cx;
        return std::clamp(skin, cx - TurnShift * w, cx + TurnShift * w);
    }

    void KeepFaceRegion(const TFaceBox& F, const TRect& Extended)
    {
        const TRect r = IntersectRect(Extended, FCoverage.Bounds());
        const double neck = NeckMiddle(F, r);
        // Skin told by light has its own neck's depth (see LightNeckDepth).
        const int32_t chest = FByLight ? r.Bottom : ChestRow(F, r);
        ParallelRows(r.Top, r.Bottom, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                Byte* row = FCoverage.Row(y - FCoverage.FTop);
                for (int32_t x = r.Left; x < r.Right; ++x)
                    if (!InFaceRegion(F, x, y, neck) || (y >= chest && !InAnOval(F, x, y)))
                        row[x - FCoverage.FLeft] = 0;
            }
        });
        // A turned face's jaw and chin reach below and beside its box, where a frontal neck's shape
        // does not hold: there the band alone decides.
        if (neck == (F.Left + F.Right) / 2.0) {
            KeepJoinedToFace(F, r);
            KeepNeck(F, r);
        }
        FAccepted.push_back(F);
    }

    // The first row of the chest or the shoulders below F within Kept (see ChestDepth), or Kept's foot.
    int32_t ChestRow(const TFaceBox& F, const TRect& Kept) const
    {
        const int32_t w = F.Width(), h = F.Height();
        const int32_t strip = std::max(1, Trunc(ChestStrip * w));
        const TRect within = IntersectRect(Kept, FCopy.Bounds());
        const TRect left = IntersectRect({F.Left, Kept.Top, F.Left + strip, Kept.Bottom}, within),
                    right = IntersectRect({F.Right - strip, Kept.Top, F.Right, Kept.Bottom}, within),
                    core = IntersectRect(FaceCore(F), within);
        if (left.IsEmpty() || right.IsEmpty() || core.IsEmpty() || (F.Top <= 0 && h < w))
            return Kept.Bottom;
        // Calls Take(Luma) for each selected pixel of row Y from X0 to X1 (exclusive).
        const auto eachSelected = [&](int32_t Y, int32_t X0, int32_t X1, auto&& Take) {
            const Byte* on = FCoverage.RowAt(Y, X0);
            const Byte* r = FCopy.FRed->RowAt(Y, X0);
            const Byte* g = FCopy.FGreen->RowAt(Y, X0);
            const Byte* b = FCopy.FBlue->RowAt(Y, X0);
            for (int32_t x = 0; x < X1 - X0; ++x)
                if (on[x])
                    Take(0.299 * r[x] + 0.587 * g[x] + 0.114 * b[x]);
        };
        double light = 0;
        int64_t count = 0;
        for (int32_t y = core.Top; y < core.Bottom; ++y)
            eachSelected(y, core.Left, core.Right, [&](double Luma) {
                light += Luma;
                ++count;
            });
        if (count == 0)
            return Kept.Bottom;
        const double least = ChestLight * light / double(count);
        const auto share = [&](const TRect& Strip, int32_t Y) {
            int32_t skin = 0;
            eachSelected(Y, Strip.Left, Strip.Right, [&](double Luma) { skin += Luma >= least; });
            return double(skin) / Strip.Width();
        };
        const int32_t from = std::min(Kept.Bottom, std::max(Kept.Top, F.Bottom + Trunc(ChestDepth * h)));
        bool neck = false;
        for (int32_t y = std::max(Kept.Top, F.Bottom); y < from && !neck; ++y)
            neck = std::min(share(left, y), share(right, y)) < ChestNeckShare;
        if (!neck)
            return Kept.Bottom;
        const int32_t run = std::max(1, Trunc(NeckRun * h));
        int32_t wide = 0;
        for (int32_t y = from; y < Kept.Bottom; ++y) {
            const double a = share(left, y), b = share(right, y);
            wide = std::max(a, b) >= ChestShare && std::min(a, b) >= ChestOtherShare ? wide + 1 : 0;
            if (wide == run)
                return y - run + 1;
        }
        return Kept.Bottom;
    }

    // Clears, outside the face's oval and below the box within Kept, what is joined to the face only across
    // a neck of pixels (see NeckIsthmus): the solid patches reached from the oval's solid patches under the
    // chin, and the pixels within an isthmus's reach of them, stay.
    void KeepJoinedToFace(const TFaceBox& F, const TRect& Kept)
    {
        const TRect r = IntersectRect({Kept.Left, F.Bottom, Kept.Right, Kept.Bottom}, Kept);
        if (r.IsEmpty())
            return;
        const int32_t w = r.Width(), h = r.Height();
        const int32_t reach = std::max(1, Trunc(NeckIsthmus * F.Width()));
        TScratchFloats on(size_t(w) * size_t(h));
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                const Byte* row = FCoverage.RowAt(r.Top + y, r.Left);
                for (int32_t x = 0; x < w; ++x)
                    on[size_t(y) * w + size_t(x)] = row[x] ? 1.0f : 0.0f;
            }
        });
        const TScratchFloats around = BoxMean(on, w, h, reach);
        // 1: solid; 2: solid and reached from the oval's solid patches. Each patch is judged on its own, so
        // rows are judged side by side.
        std::vector<uint8_t> solid(on.size(), 0);
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const size_t i = size_t(y) * w + size_t(x);
                    if (on[i] > 0 && around[i] >= NeckSolid)
                        solid[i] = InFaceOval(F, r.Left + x, r.Top + y) ? 2 : 1;
                }
        });
        std::vector<size_t> stack;
        for (size_t i = 0; i < solid.size(); ++i)
            if (solid[i] == 2)
                stack.push_back(i);
        // A neck cut off from the chin by a beard, or under a chin of holes, is not judged.
        if (stack.empty())
            return;
        SpreadMarks(solid, w, h, stack, 1, 2, [](size_t) {});
        TScratchFloats joined(on.size());
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (size_t i = size_t(First) * size_t(w); i < size_t(Last) * size_t(w); ++i)
                joined[i] = solid[i] == 2 ? 1.0f : 0.0f;
        });
        const TScratchFloats beside = BoxMean(joined, w, h, reach);
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                Byte* row = FCoverage.RowAt(r.Top + y, r.Left);
                for (int32_t x = 0; x < w; ++x)
                    if (row[x] && !(beside[size_t(y) * w + size_t(x)] > 0) &&
                        !InAnOval(F, r.Left + x, r.Top + y))
                        row[x] = 0;
            }
        });
    }

    // Puts back from Before what the faces accepted before the last one had selected inside their ovals.
    // The last face's raw skin, its region and its skin told by light were written over its whole extended
    // box, and in a row of faces side by side that box reaches over the cheek of the face beside it, which
    // was cut straight along the box's edge.
    void KeepEarlierOvals(const TChannel& Before)
    {
        if (FAccepted.size() < 2)
            return;
        const TRect r = IntersectRect(Before.Bounds(), FCoverage.Bounds());
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            const Byte* was = Before.RowAt(y, r.Left);
            Byte* row = FCoverage.RowAt(y, r.Left);
            for (int32_t x = 0; x < r.Width(); ++x)
                if (was[x] > row[x] &&
                    std::any_of(FAccepted.begin(), FAccepted.end() - 1,
                                [&](const TFaceBox& A) { return InFaceOval(A, r.Left + x, y); }))
                    row[x] = was[x];
        }
    }

    // Inside the oval of the face F or of a face accepted before it: in a group the band below a face
    // reaches over the forehead of the face below it.
    bool InAnOval(const TFaceBox& F, int32_t X, int32_t Y) const
    {
        return InFaceOval(F, X, Y) || std::any_of(FAccepted.begin(), FAccepted.end(),
                                                  [&](const TFaceBox& A) { return InFaceOval(A, X, Y); });
    }

    // The outermost selected pixels of row Y within Kept.
    TRowSpan SelectedSpan(const TRect& Kept, int32_t Y) const
    {
        const Byte* row = FCoverage.RowAt(Y, Kept.Left);
        int32_t left = 0, right = Kept.Width() - 1;
        while (left <= right && !row[left])
            ++left;
        while (right >= left && !row[right])
            --right;
        return left <= right ? TRowSpan{Kept.Left + left, Kept.Left + right} : TRowSpan{};
    }

    // Below the box, keeps the face's neck (see NeckMargin, NeckNarrow): from the row where it is narrowest
    // under the chin it goes straight down, and what is beyond its sides or below where it narrows into a
    // tie's knot is cleared, outside the face's oval.
    void KeepNeck(const TFaceBox& F, const TRect& Kept)
    {
        const int32_t h = F.Height();
        const int32_t top = std::max(Kept.Top, F.Bottom), bottom = Kept.Bottom;
        if (top >= bottom)
            return;
        std::vector<TRowSpan> spans(size_t(bottom - top));
        for (int32_t y = top; y < bottom; ++y)
            spans[size_t(y - top)] = SelectedSpan(Kept, y);
        const auto width = [&](int32_t Y) {
            const TRowSpan& s = spans[size_t(Y - top)];
            return s.Filled() ? s.Right - s.Left + 1 : 0;
        };
        // A row's ends are taken as the outermost over the rows around it: a row alone may have a notch
        // of shade or hair at its end.
        const int32_t run = std::max(1, Trunc(NeckRun * h));
        const auto outermost = [&](int32_t Y) {
            TRowSpan o;
            for (int32_t k = std::max(top, Y - run); k <= std::min(bottom - 1, Y + run); ++k) {
                const TRowSpan& s = spans[size_t(k - top)];
                if (s.Filled())
                    o = o.Filled() ? TRowSpan{std::min(o.Left, s.Left), std::max(o.Right, s.Right)} : s;
            }
            return o;
        };
        TRowSpan ends;
        int32_t narrowest = -1;
        for (int32_t y = top; y < std::min(bottom, top + std::max(1, Trunc(NeckMeasure * h))); ++y)
            if (const TRowSpan o = outermost(y);
                width(y) > 0 && (narrowest < 0 || o.Right - o.Left < ends.Right - ends.Left)) {
                narrowest = y;
                ends = o;
            }
        const double neck = ends.Right - ends.Left + 1;
        // Too little neck to follow: a neck hidden by a collar, a beard or the picture's edge.
        if (narrowest < 0 || neck < NeckTieWidth * F.Width())
            return;
        const auto clear = [&](int32_t Y, int32_t Left, int32_t Right) {
            Byte* row = FCoverage.RowAt(Y, 0);
            for (int32_t x = std::max(Left, Kept.Left); x < std::min(Right, Kept.Right); ++x)
                if (row[x] && !InAnOval(F, x, Y))
                    row[x] = 0;
        };
        const auto clearFrom = [&](int32_t Y) {
            for (int32_t k = Y; k < bottom; ++k) {
                clear(k, Kept.Left, Kept.Right);
                spans[size_t(k - top)] = {};
            }
        };
        const auto allowance = [&](int32_t Y) { return NeckMargin * neck + NeckFlare * (Y - narrowest); };
        // The shoulders or a chest opening below the collar, over a run of rows: the neck has ended.
        int32_t wide = 0;
        for (int32_t y = narrowest + 1; y < bottom && wide < run; ++y) {
            const TRowSpan& s = spans[size_t(y - top)];
            wide = s.Filled() && s.Left < ends.Left - allowance(y) && s.Right > ends.Right + allowance(y)
                       ? wide + 1
                       : 0;
            if (wide == run)
                clearFrom(y - run + 1);
        }
        for (int32_t y = narrowest + 1; y < bottom; ++y) {
            clear(y, Kept.Left, Trunc(ends.Left - allowance(y)));
            clear(y, Trunc(ends.Right + allowance(y)) + 1, Kept.Right);
            spans[size_t(y - top)] = SelectedSpan(Kept, y);
        }
        const int32_t slope = std::max(1, Trunc(NeckSlope * h)),
                      margin = std::max(1, Trunc(NeckTieMargin * h));
        for (int32_t y = narrowest + 1; y < bottom; ++y) {
            if (!(width(y) < NeckNarrow * neck))
                continue;
            // A neckline's V closes at the rate it narrowed at above this row; a tie goes on.
            const int32_t above = std::max(narrowest, y - slope);
            const double rate = double(width(above) - width(y)) / std::max(1, y - above);
            const int32_t closes = rate > 0 ? y + Trunc(width(y) / rate) + margin : bottom;
            if (!(closes < bottom && width(closes) >= NeckTieWidth * neck))
                break;
            // The tie starts where the rows stop narrowing as the V above them did, over the next rows, to
            // half the rate: the neck's skin goes down to there between the collar's points.
            int32_t knot = y;
            while (knot < closes && knot + slope < bottom &&
                   width(knot) - width(knot + slope) >= rate / 2 * slope)
                ++knot;
            clearFrom(knot);
            break;
        }
    }

    struct THairMask {
        static constexpr uint16_t Fringe = 1;  // darker than HairDarkness times the cheeks
        static constexpr uint16_t Beard = 2;   // darker than BeardDarkness times the cheeks
        static constexpr uint16_t Teeth = 4;   // brighter than the cheeks and nearly grey
        static constexpr uint16_t Foreign = 8; // of a chroma far from the cheeks'
        // Darker than HairDarkness, or on a face told by its colour greyer than GreyBeardChroma, and
        // StubbleRoughness times as rough.
        static constexpr uint16_t Stubble = 16;
        // Beard's darkness with a third of the region as dark, joined to Beard: a beard's rim or a thin
        // line of beard.
        static constexpr uint16_t BeardEdge = 32;
        static constexpr uint16_t LightStubble = 64; // LightStubbleRoughness times as rough, not redder
        static constexpr uint16_t Cloth = 128;       // ClothYellower off the cheeks' hue toward yellow
        // StubbleEdgeRoughness times as rough, with StubbleEdgeShare of the region LightStubble: the thin
        // and the lit edges of a stubble's patches.
        static constexpr uint16_t StubbleEdge = 256;
        // GlassHue less red than the cheeks, pale and rough: a glass pendant, and the pale pixels beside it.
        static constexpr uint16_t Glass = 512;
        // A patch darker than BeardDarkness and, for its light, ShadedStubbleRoughness times as rough as
        // the cheeks; unlike the kinds above, per patch: its region is judged only on a face with stubble.
        static constexpr uint16_t ShadedStubble = 1024;
        // Of the mouth, pixel by pixel: LipRedder redder than the cheeks; under TeethChroma of their
        // chroma and no darker than HairDarkness times them (teeth, also in the lip's shade; shaded skin
        // beside a dark background is as grey), or brighter and TeethYellower less red; or darker than
        // MouthDarkness times the cheeks.
        static constexpr uint16_t Lip = 2048;
        static constexpr uint16_t Greyish = 4096;
        static constexpr uint16_t Dark = 8192;
        // Of the lips' hue and chroma, on a face of little colour too (a print's faded colour, a cast taken
        // out), where the lips' kind above would take noise for them.
        static constexpr uint16_t LipHue = 16384;
        // Under DrabSaturation of the cheeks' chroma for its light, on a face whose picture had its cast
        // taken out (see FindHair).
        static constexpr uint16_t Drab = 32768;
        TRect Area;
        std::vector<uint16_t> Hair; // the kinds above, row by row over Area
        int32_t Region = 1;         // the radius of the region a patch is judged over
        double Cheeks = 0;          // the cheeks' light the kinds were judged against
        double CheeksChroma = 0;    // and their chroma and hue, as atan2(red, -blue)
        double CheeksHue = 0;

        bool Has(int32_t X, int32_t Y, uint16_t Kind) const
        {
            if (Hair.empty() || X < Area.Left || X >= Area.Right || Y < Area.Top || Y >= Area.Bottom)
                return false;
            return (Hair[size_t(Y - Area.Top) * size_t(Area.Width()) + size_t(X - Area.Left)] & Kind) != 0;
        }
    };

    // The hair of the face's box, judged against the raw skin of the face's middle. Blond and brown hair
    // pass the chroma test, and the oval reaches above the forehead, so a fringe was selected with the
    // skin; it is cleared again once the rows are filled.
    THairMask FindHair(const TFaceBox& F) const
    {
        const int32_t h = F.Height(), face = Trunc(0.8 * F.Width());
        const int32_t patch = std::max(1, Trunc(0.03 * face)), region = std::max(1, Trunc(0.05 * face));
        const int32_t fine = std::max(1, face / 100), margin = patch + region;
        THairMask out;
        out.Region = region;
        out.Area = IntersectRect({F.Left - margin, F.Top - Trunc(0.25 * h) - margin, F.Right + margin,
                                  F.Bottom + Trunc(0.5 * h) + margin},
                                 FCoverage.Bounds());
        const int32_t w = out.Area.Width(), ah = out.Area.Height();
        if (w <= 0 || ah <= 0)
            return out;
        TScratchFloats luma(size_t(w) * ah), chroma(luma.size()), blue(luma.size()), red(luma.size());
        // Every pass below but the sums of the box means and the medians works pixel by pixel, so rows
        // are worked side by side.
        const auto eachPixel = [&](const std::function<void(size_t, size_t)>& Body) {
            ParallelRows(0, ah, [&](int32_t First, int32_t Last) {
                Body(size_t(First) * size_t(w), size_t(Last) * size_t(w));
            });
        };
        ParallelRows(0, ah, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                const int32_t iy = out.Area.Top + y;
                const Byte* r = FCopy.FRed->RowAt(iy, out.Area.Left);
                const Byte* g = FCopy.FGreen->RowAt(iy, out.Area.Left);
                const Byte* b = FCopy.FBlue->RowAt(iy, out.Area.Left);
                float* l = luma.data() + size_t(y) * w;
                float* c = chroma.data() + size_t(y) * w;
                for (int32_t x = 0; x < w; ++x) {
                    l[x] = 0.299f * r[x] + 0.587f * g[x] + 0.114f * b[x];
                    const float cb = 0.564f * (b[x] - l[x]), cr = 0.713f * (r[x] - l[x]);
                    c[x] = std::sqrt(cb * cb + cr * cr);
                    blue[size_t(y) * w + size_t(x)] = cb;
                    red[size_t(y) * w + size_t(x)] = cr;
                }
            }
        });
        const TScratchFloats rough = Roughness(luma, w, ah, fine);
        // The cheeks' own brightness and roughness.
        const TRect core = IntersectRect(FaceCore(F), out.Area);
        std::array<std::vector<float>, 5> skin; // luma, roughness, chroma, blue, red
        for (int32_t y = core.Top; y < core.Bottom; ++y) {
            const Byte* c = FCoverage.Row(y - FCoverage.FTop) + (core.Left - FCoverage.FLeft);
            for (int32_t x = core.Left; x < core.Right; ++x)
                if (c[x - core.Left]) {
                    const size_t i = size_t(y - out.Area.Top) * w + size_t(x - out.Area.Left);
                    skin[0].push_back(luma[i]);
                    skin[1].push_back(rough[i]);
                    skin[2].push_back(chroma[i]);
                    skin[3].push_back(blue[i]);
                    skin[4].push_back(red[i]);
                }
        }
        if (skin[0].empty())
            return out;
        // Medians: the lower lids and nostrils of the face's middle are rough and dark too.
        std::array<double, 5> medians{};
        ParallelItems(0, int32_t(skin.size()), [&](int32_t First, int32_t Last) {
            for (int32_t k = First; k < Last; ++k)
                medians[size_t(k)] = Median(skin[size_t(k)]);
        });
        const double cheeks = medians[0];
        out.Cheeks = cheeks;
        out.CheeksChroma = medians[2];
        out.CheeksHue = std::atan2(medians[4], -medians[3]);
        const double skinRoughness = medians[1];
        const double greyer = TeethChroma * medians[2];
        // How much of a patch is nearly grey: a white shirt or background beside it.
        TScratchFloats colourless(luma.size());
        {
            const double grey = GlassColourless * medians[2];
            eachPixel([&](size_t First, size_t Last) {
                for (size_t i = First; i < Last; ++i)
                    colourless[i] = chroma[i] < grey ? 1.0f : 0.0f;
            });
        }
        const std::vector<TScratchFloats> means =
            BoxMeans({&luma, &rough, &blue, &red, &colourless}, w, ah, patch);
        const TScratchFloats &meanLuma = means[0], &meanRough = means[1], &meanBlue = means[2],
                             &meanRed = means[3], &meanColourless = means[4];
        out.Hair.assign(luma.size(), 0);
        const struct {
            uint16_t Kind;
            double Darkness, Roughness;
        } kinds[] = {{THairMask::Fringe, HairDarkness, HairRoughness},
                     {THairMask::Beard, BeardDarkness, HairRoughness},
                     {THairMask::Stubble, HairDarkness, StubbleRoughness},
                     {THairMask::LightStubble, LightStubbleBrightness, LightStubbleRoughness}};
        std::array<TScratchFloats, 6> hairy;
        for (auto& plane : hairy)
            plane.resize(luma.size());
        // Patches no more than LipHue redder than the cheeks: stubble is browner than the lips and the skin
        // beside them. The hue is read only where it counts (a light stubble's patch, or one rough enough
        // for a stubble's edge), since working it out is most of this pass.
        std::vector<uint8_t> browner(luma.size());
        const double cheeksHue = out.CheeksHue;
        const double redder = LipHue * std::numbers::pi / 180;
        const double rougher = StubbleEdgeRoughness * skinRoughness;
        // How far a pixel's chroma lies off the line of the cheeks' hue toward yellow, times the cheeks'
        // chroma.
        const double cheeksBlue = medians[3], cheeksRed = medians[4];
        const double yellower = ClothYellower * std::hypot(cheeksBlue, cheeksRed);
        TScratchFloats &light = hairy[3], &cloth = hairy[4], &glass = hairy[5];
        const double paler = GlassHue * std::numbers::pi / 180, rougherGlass = GlassRoughness * skinRoughness;
        const bool coloured = medians[2] >= GlassLeastChroma;
        // Only a face whose skin its colour told has a chroma to be greyer than.
        const double greyBeard = coloured && !FByLight ? GreyBeardChroma * medians[2] : 0;
        eachPixel([&](size_t First, size_t Last) {
            for (size_t k = 0; k < std::size(kinds); ++k) {
                const double darker = kinds[k].Darkness * cheeks;
                for (size_t i = First; i < Last; ++i)
                    hairy[k][i] = meanLuma[i] < darker && meanRough[i] > kinds[k].Roughness * skinRoughness
                                      ? 1.0f
                                      : 0.0f;
            }
            if (greyBeard > 0)
                for (size_t i = First; i < Last; ++i)
                    if (meanRough[i] > StubbleRoughness * skinRoughness &&
                        std::hypot(meanBlue[i], meanRed[i]) < greyBeard)
                        hairy[2][i] = 1.0f;
            for (size_t i = First; i < Last; ++i) {
                if (!(light[i] > 0 || meanRough[i] > rougher))
                    continue;
                browner[i] = std::atan2(double(meanRed[i]), -double(meanBlue[i])) - cheeksHue <= redder;
                if (!browner[i])
                    light[i] = 0;
            }
            for (size_t i = First; i < Last; ++i)
                cloth[i] = yellower > 0 && red[i] * cheeksBlue - blue[i] * cheeksRed > yellower ? 1.0f : 0.0f;
            for (size_t i = First; i < Last; ++i)
                glass[i] = coloured && meanLuma[i] > cheeks && meanRough[i] > rougherGlass &&
                                   meanColourless[i] < GlassColourlessShare &&
                                   std::hypot(meanBlue[i], meanRed[i]) < greyer &&
                                   std::atan2(double(meanRed[i]), -double(meanBlue[i])) < cheeksHue - paler
                               ? 1.0f
                               : 0.0f;
        });
        // A patch is hair where most of the region around it is; single dark, rough spots of the skin (a
        // mole, a pore's shade) are not. Along the fringe's edge half the region is skin, and a band of
        // hair and single locks stayed selected there: a hairy patch with a third of the region hairy is
        // hair too. At the beard's darkness the same took the rims of the brows and the beard, and the
        // smoothing then kept less of the feature lines beside them: there it is kept apart, for a thin
        // line of beard across the skin.
        const std::vector<TScratchFloats> share =
            BoxMeans({&hairy[0], &hairy[1], &hairy[2], &hairy[3], &hairy[4], &hairy[5]}, w, ah, region);
        const float cb = float(medians[3]), cr = float(medians[4]);
        const double lipChroma = LipChroma * medians[2], lipRedder = LipRedder * std::numbers::pi / 180,
                     teethYellower = TeethYellower * std::numbers::pi / 180,
                     lightAsTeeth = HairDarkness * cheeks, mouthDark = MouthDarkness * cheeks;
        const double shade = BeardDarkness * cheeks,
                     shadedRougher = cheeks > 0 ? ShadedStubbleRoughness * skinRoughness / cheeks : 0;
        eachPixel([&](size_t First, size_t Last) {
            for (size_t k = 0; k < 5; ++k) {
                const uint16_t kind = k < std::size(kinds) ? kinds[k].Kind : THairMask::Cloth;
                for (size_t i = First; i < Last; ++i)
                    if (share[k][i] > 0.5f ||
                        (kind == THairMask::Fringe && hairy[k][i] > 0 && share[k][i] > HairEdgeShare))
                        out.Hair[i] |= kind;
                    else if (kind == THairMask::Beard && hairy[k][i] > 0 && share[k][i] > HairEdgeShare)
                        out.Hair[i] |= THairMask::BeardEdge;
            }
            for (size_t i = First; i < Last; ++i) {
                if (share[3][i] > StubbleEdgeShare && meanRough[i] > rougher && browner[i])
                    out.Hair[i] |= THairMask::StubbleEdge;
                if (luma[i] > cheeks && chroma[i] < greyer)
                    out.Hair[i] |= THairMask::Teeth;
                if (std::abs(blue[i] - cb) + std::abs(red[i] - cr) > ForeignChroma)
                    out.Hair[i] |= THairMask::Foreign;
                if (share[5][i] > 0.5f)
                    out.Hair[i] |= THairMask::Glass;
                if (meanLuma[i] < shade && meanRough[i] > shadedRougher * meanLuma[i])
                    out.Hair[i] |= THairMask::ShadedStubble;
                // The hue is worked out only where it decides: it is most of this pass.
                std::optional<double> known;
                const auto hue = [&] {
                    if (!known)
                        known = std::atan2(double(red[i]), -double(blue[i])) - cheeksHue;
                    return *known;
                };
                if ((chroma[i] < greyer && luma[i] > lightAsTeeth) ||
                    (luma[i] > cheeks && hue() < -teethYellower))
                    out.Hair[i] |= THairMask::Greyish;
                else if (chroma[i] > lipChroma && hue() > lipRedder)
                    out.Hair[i] |= coloured ? THairMask::Lip | THairMask::LipHue : THairMask::LipHue;
                if (luma[i] < mouthDark)
                    out.Hair[i] |= THairMask::Dark;
            }
        });
        if (FCastKept)
            MarkDrab(out, meanLuma, meanBlue, meanRed, medians[2] / std::max(cheeks, 1.0));
        KeepBeardEdgeBesideBeard(out);
        GrowGlass(out, patch);
        return out;
    }

    // Marks Drab the patches of Hair over most of whose region the chroma for the light is under
    // DrabSaturation of the cheeks' (Saturation): a faded picture with its cast taken out has lost half its
    // chroma, and the skin test's window, as wide in levels as in a colour picture, took the lighter beard
    // along the jaw and below the chin and the pale shirt below it. For its light the chroma keeps its
    // share of the cheeks' as the picture fades and as the light falls on the skin.
    static void MarkDrab(THairMask& Hair, const TScratchFloats& MeanLuma, const TScratchFloats& MeanBlue,
                         const TScratchFloats& MeanRed, double Saturation)
    {
        const int32_t w = Hair.Area.Width(), h = Hair.Area.Height();
        TScratchFloats drab(Hair.Hair.size());
        const double least = DrabSaturation * Saturation;
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (size_t i = size_t(First) * w; i < size_t(Last) * w; ++i)
                drab[i] = std::hypot(MeanBlue[i], MeanRed[i]) < least * MeanLuma[i] ? 1.0f : 0.0f;
        });
        const TScratchFloats share = BoxMean(drab, w, h, Hair.Region);
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (size_t i = size_t(First) * w; i < size_t(Last) * w; ++i)
                if (share[i] > 0.5f)
                    Hair.Hair[i] |= THairMask::Drab;
        });
    }

    // A pendant's glass is found where it is widest; its narrow top by the bead and its rim are the pale
    // pixels (Teeth) within a patch of it. Only the glass's bounds and a patch around them lie within a patch
    // of it, and there the box mean of its marks is above zero exactly where one lies within a patch, however
    // far the plane reaches beyond: those bounds alone are worked.
    static void GrowGlass(THairMask& Hair, int32_t Patch)
    {
        std::vector<uint16_t>& bits = Hair.Hair;
        const int32_t w = Hair.Area.Width(), h = Hair.Area.Height();
        TRect glass{w, h, 0, 0};
        std::mutex bounding;
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            TRect own{w, h, 0, 0};
            for (int32_t y = First; y < Last; ++y) {
                const uint16_t* row = bits.data() + size_t(y) * w;
                for (int32_t x = 0; x < w; ++x)
                    if (row[x] & THairMask::Glass)
                        own = {std::min(own.Left, x), std::min(own.Top, y), std::max(own.Right, x + 1),
                               std::max(own.Bottom, y + 1)};
            }
            const std::lock_guard<std::mutex> hold(bounding);
            glass = {std::min(glass.Left, own.Left), std::min(glass.Top, own.Top),
                     std::max(glass.Right, own.Right), std::max(glass.Bottom, own.Bottom)};
        });
        if (glass.IsEmpty())
            return;
        const TRect r = IntersectRect(
            {glass.Left - Patch, glass.Top - Patch, glass.Right + Patch, glass.Bottom + Patch}, {0, 0, w, h});
        const int32_t rw = r.Width(), rh = r.Height();
        TScratchFloats core(size_t(rw) * size_t(rh));
        ParallelRows(0, rh, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                const uint16_t* row = bits.data() + size_t(r.Top + y) * w + r.Left;
                for (int32_t x = 0; x < rw; ++x)
                    core[size_t(y) * rw + x] = (row[x] & THairMask::Glass) ? 1.0f : 0.0f;
            }
        });
        const TScratchFloats near = BoxMean(core, rw, rh, Patch);
        ParallelRows(0, rh, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                uint16_t* row = bits.data() + size_t(r.Top + y) * w + r.Left;
                for (int32_t x = 0; x < rw; ++x)
                    if (near[size_t(y) * rw + x] > 0 && (row[x] & THairMask::Teeth))
                        row[x] |= THairMask::Glass;
            }
        });
    }

    // A patch of shade as dark and rough as a beard but apart from any, such as the shade under a jaw,
    // is skin: BeardEdge stays only where it joins Beard, through BeardEdge (eight neighbours).
    static void KeepBeardEdgeBesideBeard(THairMask& Hair)
    {
        const int32_t w = Hair.Area.Width(), h = Hair.Area.Height();
        std::vector<uint16_t>& bits = Hair.Hair;
        std::vector<uint8_t> joined(bits.size(), 0);
        // Only a Beard patch with BeardEdge beside it starts a join; a dark jacket or backdrop is Beard over
        // most of the area, and taking each of its patches off the stack cost more than the join itself.
        // Which patches are joined does not depend on the order they are reached in.
        std::vector<uint8_t> starts(bits.size(), 0);
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const size_t i = size_t(y) * size_t(w) + size_t(x);
                    if (!(bits[i] & THairMask::Beard))
                        continue;
                    bool edge = false;
                    for (int32_t ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1) && !edge; ++ny)
                        for (int32_t nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1) && !edge; ++nx)
                            edge = (bits[size_t(ny) * size_t(w) + size_t(nx)] & THairMask::BeardEdge) != 0;
                    starts[i] = edge;
                }
        });
        std::vector<size_t> stack;
        for (size_t i = 0; i < bits.size(); ++i)
            if (starts[i])
                stack.push_back(i);
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            const int32_t x = int32_t(i % size_t(w)), y = int32_t(i / size_t(w));
            for (int32_t ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
                for (int32_t nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
                    const size_t j = size_t(ny) * size_t(w) + size_t(nx);
                    if ((bits[j] & THairMask::BeardEdge) && !joined[j]) {
                        joined[j] = 1;
                        stack.push_back(j);
                    }
                }
        }
        ParallelRows(0, h, [&](int32_t First, int32_t Last) {
            for (size_t i = size_t(First) * w; i < size_t(Last) * w; ++i)
                if (!joined[i])
                    bits[i] &= uint16_t(~THairMask::BeardEdge);
        });
    }

    // The median brightness of the selected pixels in Where, or 0 without any.
    double SelectedLuma(const TRect& Where) const
    {
        const TRect r = IntersectRect(IntersectRect(Where, FCoverage.Bounds()), FCopy.Bounds());
        const TScratchFloats all = LumaOver(FCopy, r);
        std::vector<float> luma;
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            const Byte* c = FCoverage.Row(y - FCoverage.FTop) + (r.Left - FCoverage.FLeft);
            const float* l = all.data() + size_t(y - r.Top) * size_t(r.Width());
            for (int32_t x = 0; x < r.Width(); ++x)
                if (c[x])
                    luma.push_back(l[x]);
        }
        return luma.empty() ? 0 : Median(luma);
    }

    // The hue, in degrees, of the median blue and red differences of the selected pixels in Where (as
    // FindHair reads the cheeks' hue), or nothing without any.
    std::optional<double> SelectedHue(const TRect& Where) const
    {
        std::vector<float> blue, red;
        EachSelectedColour(Where, [&](double, double Blue, double Red) {
            blue.push_back(float(Blue));
            red.push_back(float(Red));
        });
        if (blue.empty())
            return std::nullopt;
        return HueOf(Median(blue), Median(red));
    }

    // Clears from the selection of a small face, above the row Bottom, what is as dark as a fringe
    // against the face's middle (see SmoothFringeDarkness), as smooth as it may be.
    void ClearSmoothFringe(const TFaceBox& F, int32_t Bottom)
    {
        const double middle = SelectedLuma(FaceCore(F));
        const TRect r = IntersectRect(
            IntersectRect({F.Left, F.Top - Trunc(0.25 * F.Height()), F.Right, Bottom}, FCoverage.Bounds()),
            FCopy.Bounds());
        if (r.IsEmpty() || !(middle > 0))
            return;
        const TScratchFloats luma = BoxMean(LumaOver(FCopy, r), r.Width(), r.Height(), 1);
        const float darker = float(SmoothFringeDarkness * middle);
        for (int32_t y = r.Top; y < r.Bottom; ++y) {
            Byte* row = FCoverage.RowAt(y, r.Left);
            const float* l = luma.data() + size_t(y - r.Top) * size_t(r.Width());
            for (int32_t x = 0; x < r.Width(); ++x)
                if (l[x] < darker)
                    row[x] = 0;
        }
    }

    // Clears from the ends of the selection's rows of a small face, from the row Top down, what is as dark
    // as a beard against the face's middle and of a chroma far from the cheeks' (see ShadedRimReach).
    void ClearShadedRowEnds(const TFaceBox& F, const THairMask& Hair, int32_t Top)
    {
        const double middle = SelectedLuma(FaceCore(F));
        const TRect r = IntersectRect(Hair.Area, FCopy.Bounds());
        if (r.IsEmpty() || !(middle > 0))
            return;
        const TScratchFloats luma = LumaOver(FCopy, r);
        const float darker = float(BeardDarkness * middle);
        const int32_t reach = F.Width() / ShadedRimReach + 1;
        EachHairRow(Hair, {r.Left, std::max(Top, r.Top), r.Right, r.Bottom},
                    [&](int32_t Y, Byte* Row, const uint16_t* Bits, int32_t Left, int32_t Right) {
                        const float* l =
                            luma.data() + size_t(Y - r.Top) * size_t(r.Width()) + (Hair.Area.Left - r.Left);
                        const auto rim = [&](int32_t X) {
                            return (Bits[X] & THairMask::Foreign) != 0 && l[X] < darker;
                        };
                        int32_t left = Left, right = Right - 1;
                        while (left <= right && !Row[left])
                            ++left;
                        while (right >= left && !Row[right])
                            --right;
                        for (int32_t k = 0; k < reach && left <= right && rim(left); ++k)
                            Row[left++] = 0;
                        for (int32_t k = 0; k < reach && right >= left && rim(right); ++k)
                            Row[right--] = 0;
                    });
    }

    // Clears the Band below the lips of a small face where its middle third lies off the face's middle
    // toward yellow as stubble and a beard do (see HairyChinHue), or, on a box HairyChinLeastBox wide and
    // more, where it or its middle third is as dark as they are against the face's middle (see
    // HairyChinDarkness). The shade below the lower lip, in the mouth's columns between it and the band
    // (BelowLip), goes with it: left alone, it lay dark along the cleared chin's lit top, and the smoothing
    // carried that light into it. So does the stubble joined to it beside the mouth, out of the shade.
    void ClearHairyChin(const TFaceBox& F, const THairMask& Hair, const TRect& Band, const TRect& BelowLip)
    {
        const double middle = SelectedLuma(FaceCore(F));
        const auto dark = [&](const TRect& Where) {
            const double chin = SelectedLuma(Where);
            return chin > 0 && chin < HairyChinDarkness * middle;
        };
        const int32_t third = Band.Width() / 3;
        const TRect below{Band.Left + third, Band.Top, Band.Right - third, Band.Bottom};
        const std::optional<double> face = SelectedHue(FaceCore(F)), chin = SelectedHue(below);
        const bool browner = face && chin && *chin < *face - HairyChinHue;
        if (!(browner || (F.Width() >= HairyChinLeastBox && (dark(Band) || dark(below)))))
            return;
        for (const TRect& r : {Band, BelowLip})
            EachHairRow(Hair, r, [](int32_t, Byte* Row, const uint16_t*, int32_t Left, int32_t Right) {
                std::fill(Row + Left, Row + Right, Byte(0));
            });
        if (face)
            ClearBrownerAbove({Band.Left, BelowLip.Top, Band.Right, Band.Top}, *face - HairyChinHue,
                              BeardDarkness * middle);
    }

    // Clears the selected pixels of Where whose hue over the 3x3 pixels around them lies under Hue degrees
    // and whose luma there is Darkest or more, and that join Where's foot through such pixels, side by side
    // or one above the other.
    void ClearBrownerAbove(const TRect& Where, double Hue, double Darkest)
    {
        const TRect r = IntersectRect(IntersectRect(Where, FCoverage.Bounds()), FCopy.Bounds());
        if (r.IsEmpty())
            return;
        const TRect bounds = FCopy.Bounds();
        const auto browner = [&](int32_t X, int32_t Y) {
            std::array<double, 3> sum{};
            int32_t n = 0;
            for (int32_t y = std::max(bounds.Top, Y - 1); y <= std::min(bounds.Bottom - 1, Y + 1); ++y)
                for (int32_t x = std::max(bounds.Left, X - 1); x <= std::min(bounds.Right - 1, X + 1);
                     ++x, ++n) {
                    const std::array<double, 3> pixel = LumaChromaAt(FCopy, x, y);
                    for (size_t k = 0; k < 3; ++k)
                        sum[k] += pixel[k];
                }
            return HueOf(sum[1], sum[2]) < Hue && sum[0] >= Darkest * n;
        };
        std::vector<TPoint> reached;
        const auto take = [&](int32_t X, int32_t Y) {
            if (X < r.Left || X >= r.Right || Y < r.Top || Y >= r.Bottom)
                return;
            Byte& c = FCoverage.RowAt(Y, X)[0];
            if (c && browner(X, Y)) {
                c = 0;
                reached.push_back({X, Y});
            }
        };
        for (int32_t x = r.Left; x < r.Right; ++x)
            take(x, r.Bottom - 1);
        SpreadFrom(reached, take);
    }

    // The share of Where's pixels inside the hair mask's area that are hair of the Kind.
    static double ShareOf(const THairMask& Hair, uint16_t Kind, const TRect& Where)
    {
        const TRect r = IntersectRect(Where, Hair.Area);
        if (Hair.Hair.empty() || r.IsEmpty())
            return 0;
        int64_t count = 0;
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            for (int32_t x = r.Left; x < r.Right; ++x)
                count += Hair.Has(x, y, Kind);
        return double(count) / (double(r.Width()) * r.Height());
    }

    // Clears the hair of the Kind of the rows from Top to Bottom (exclusive).
    void ClearHair(const THairMask& Hair, uint16_t Kind, int32_t Top, int32_t Bottom)
    {
        ClearHair(Hair, Kind,
                  {std::numeric_limits<int32_t>::min(), Top, std::numeric_limits<int32_t>::max(), Bottom});
    }
    void ClearHair(const THairMask& Hair, uint16_t Kind, const TRect& Where)
    {
        EachHairRow(Hair, Where,
                    [Kind](int32_t, Byte* Row, const uint16_t* Bits, int32_t Left, int32_t Right) {
                        for (int32_t x = Left; x < Right; ++x)
                            if (Bits[x] & Kind)
                                Row[x] = 0;
                    });
    }

    // Calls Body(Y, Row, Bits, Left, Right) for each row Y of Where inside the hair mask's area, with the
    // selection's row and the hair mask's, both indexed from the area's left, and the columns of Where
    // in them (Right exclusive).
    template <class TBody> void EachHairRow(const THairMask& Hair, const TRect& Where, TBody&& Body)
    {
        if (Hair.Hair.empty())
            return;
        const int32_t w = Hair.Area.Width();
        const int32_t left = std::max(Hair.Area.Left, Where.Left) - Hair.Area.Left,
                      right = std::min(Hair.Area.Right, Where.Right) - Hair.Area.Left;
        for (int32_t y = std::max(Hair.Area.Top, Where.Top); y < std::min(Hair.Area.Bottom, Where.Bottom);
             ++y)
            Body(y, FCoverage.Row(y - FCoverage.FTop) + (Hair.Area.Left - FCoverage.FLeft),
                 Hair.Hair.data() + size_t(y - Hair.Area.Top) * w, left, right);
    }

    // Clears the cloth beside and below the neck of the face F and a glass pendant on the chest, from
    // the row From down to the extended box's foot and within the box's columns, outside the face's
    // oval: within the oval it is the lips, the chin or marks drawn on the face, and below the box, in a
    // group, the forehead of the next face.
    void ClearCloth(const TFaceBox& F, const THairMask& Hair, int32_t From)
    {
        EachHairRow(Hair, {F.Left, From, F.Right, F.Bottom + F.Height() / 2},
                    [&](int32_t y, Byte* row, const uint16_t* bits, int32_t left, int32_t right) {
                        for (int32_t x = left; x < right; ++x)
                            if ((bits[x] & (THairMask::Cloth | THairMask::Glass)) &&
                                !InFaceOval(F, x + Hair.Area.Left, y))
                                row[x] = 0;
                    });
    }

    // Clears what lies below a beard that hides the chin, outside the ovals, when it fills the neck band
    // from side to side where the beard ends: a shirt of the skin's colour (a pale one under a warm cast),
    // cut off from the face by the beard and as large as a neck, stayed as one. A neck leaves the beard
    // narrower than the band and widens only below. The box's foot is the chin's: there the beard covers
    // over BeardBelowChin of the band.
    void ClearClothBelowBeard(const TFaceBox& F, const THairMask& Hair)
    {
        const int32_t h = F.Height();
        const double cx = (F.Left + F.Right) / 2.0, half = NeckBandHalf * F.Width();
        const int32_t left = std::max(Hair.Area.Left, int32_t(std::ceil(cx - half - 0.5))),
                      right = std::min(Hair.Area.Right, int32_t(std::ceil(cx + half - 0.5)));
        const int32_t bottom = std::min(Hair.Area.Bottom, F.Bottom + h / 2),
                      run = std::max(1, Trunc(NeckRun * h));
        if (right - left < 2 || F.Bottom + 2 * run >= bottom)
            return;
        const uint16_t beard = THairMask::Beard | THairMask::BeardEdge | THairMask::Stubble;
        // The share of the band's pixels of row Y that are beard, or selected outside the ovals.
        const auto share = [&](int32_t Y, bool Beard) {
            const Byte* row = FCoverage.RowAt(Y, 0);
            int32_t n = 0;
            for (int32_t x = left; x < right; ++x)
                n += Beard ? Hair.Has(x, Y, beard) : row[x] && !InAnOval(F, x, Y);
            return double(n) / (right - left);
        };
        double chin = 0;
        for (int32_t y = F.Bottom; y < F.Bottom + run; ++y)
            chin += share(y, true) / run;
        if (chin < BeardBelowChin)
            return;
        int32_t end = F.Bottom;
        while (end < bottom - 2 * run && share(end, true) > 0)
            ++end;
        double fill = 0;
        const int32_t last = std::min(bottom, end + 2 * run);
        for (int32_t y = end; y < last; ++y)
            fill += share(y, false) / (last - end);
        if (fill < ClothFillsBand)
            return;
        for (int32_t y = F.Bottom; y < bottom; ++y) {
            Byte* row = FCoverage.RowAt(y, 0);
            for (int32_t x = left; x < right; ++x)
                if (row[x] && !InAnOval(F, x, y))
                    row[x] = 0;
        }
    }

    // Clears the selected light stubble of Where that joins, through such pixels side by side or one above
    // the other, the light stubble of the row below Where: on a stubbled face two thirds of the stubble
    // along the jaw beside a white chin beard's arm, up to the mouth's corner, was selected, a fifth of it
    // now, and a laughing face's stubble there (1.3-1.8 % of the selection's weight, none now).
    void ClearStubbleAboveBand(const THairMask& Hair, const TRect& Where)
    {
        const TRect r = IntersectRect(IntersectRect(Where, Hair.Area), FCoverage.Bounds());
        if (r.IsEmpty() || r.Bottom >= Hair.Area.Bottom)
            return;
        std::vector<TPoint> reached;
        const auto take = [&](int32_t X, int32_t Y) {
            if (X < r.Left || X >= r.Right || Y < r.Top || Y >= r.Bottom)
                return;
            Byte& c = FCoverage.RowAt(Y, X)[0];
            if (c && Hair.Has(X, Y, THairMask::LightStubble)) {
                c = 0;
                reached.push_back({X, Y});
            }
        };
        for (int32_t x = r.Left; x < r.Right; ++x)
            if (Hair.Has(x, r.Bottom, THairMask::LightStubble))
                take(x, r.Bottom - 1);
        SpreadFrom(reached, take);
    }

    // Clears, in the rows of Where, each run of selected pixels inside the face's oval that is at most
    // two regions' radii long and has light stubble or a stubble's edge right on both sides of it: the
    // lit stubble just below the lower lip of a face of about 100 pixels, which at that size is as smooth
    // as the cheeks and of their colour and brightness, so that no kind of hair takes it, but lies as an
    // island in the stubble around it. Below the jaw a strip of the neck lies between the stubble's edge
    // and a shirt's, and stays.
    void ClearStubbleIslands(const TFaceBox& F, const THairMask& Hair, const TRect& Where)
    {
        const uint16_t stubble = THairMask::LightStubble | THairMask::StubbleEdge;
        EachHairRow(
            Hair, Where, [&](int32_t y, Byte* row, const uint16_t* hair, int32_t left, int32_t right) {
                for (int32_t x = left + 1; x < right;) {
                    if (row[x] == 0 || !(hair[x - 1] & stubble) || row[x - 1] != 0) {
                        ++x;
                        continue;
                    }
                    const int32_t first = x;
                    while (x < right && row[x] != 0)
                        ++x;
                    if (x < right && (hair[x] & stubble) && x - first <= 2 * Hair.Region &&
                        InFaceOval(F, first + Hair.Area.Left, y) && InFaceOval(F, x - 1 + Hair.Area.Left, y))
                        std::fill(row + first, row + x, Byte(0));
                }
            });
    }

    // Clears, in Where, the stubble in a jaw's deep shade: each selected pixel above the row Chin with over
    // half the region around it ShadedStubble (as a patch is judged for every kind of hair), and below
    // that row such pixels joined to it, the stubble along the chin's foot. A neck in shade, apart from the
    // jaw, stays: below jaws drawn over with dots, enlarged, the dots made its patches as rough for their
    // light.
    void ClearShadedStubble(const THairMask& Hair, const TRect& Where, int32_t Chin)
    {
        const TRect r = IntersectRect(Where, Hair.Area);
        if (Hair.Hair.empty() || r.IsEmpty())
            return;
        const int32_t w = Hair.Area.Width();
        TScratchFloats shaded(Hair.Hair.size());
        for (size_t i = 0; i < shaded.size(); ++i)
            shaded[i] = (Hair.Hair[i] & THairMask::ShadedStubble) ? 1.0f : 0.0f;
        const TScratchFloats share = BoxMean(shaded, w, Hair.Area.Height(), Hair.Region);
        const auto shadedStubble = [&](int32_t X, int32_t Y) {
            return r.Left <= X && X < r.Right && r.Top <= Y && Y < r.Bottom &&
                   share[size_t(Y - Hair.Area.Top) * size_t(w) + size_t(X - Hair.Area.Left)] > 0.5f &&
                   FCoverage.RowAt(Y, X)[0] != 0;
        };
        // Cleared as it is reached, so that no pixel is taken twice.
        std::vector<TPoint> reached;
        const auto take = [&](int32_t X, int32_t Y) {
            FCoverage.RowAt(Y, X)[0] = 0;
            reached.push_back({X, Y});
        };
        for (int32_t y = r.Top; y < std::min(r.Bottom, Chin); ++y)
            for (int32_t x = r.Left; x < r.Right; ++x)
                if (shadedStubble(x, y))
                    take(x, y);
        while (!reached.empty()) {
            const TPoint p = reached.back();
            reached.pop_back();
            for (int32_t y = p.Y - 1; y <= p.Y + 1; ++y)
                for (int32_t x = p.X - 1; x <= p.X + 1; ++x)
                    if (shadedStubble(x, y))
                        take(x, y);
        }
    }

    // The largest share of a row's pixels that are of the lips' colour, over the rows a lip's height (a
    // twentieth of the box's width) either side of P and MouthMiddle of the box's width either side of it.
    static double LipShare(const TFaceBox& F, const THairMask& Hair, TPoint P)
    {
        const int32_t w = F.Width(), half = Trunc(MouthMiddle * w), rows = w / 20 + 1;
        double most = 0;
        for (int32_t y = P.Y - rows; y <= P.Y + rows; ++y) {
            int32_t n = 0;
            for (int32_t x = P.X - half; x <= P.X + half; ++x)
                n += Hair.Has(x, y, THairMask::LipHue);
            most = std::max(most, double(n) / (2 * half + 1));
        }
        return most;
    }

    // The share of the pixels of row Y, MouthMiddle of the box's width either side of X, that are greyish as
    // teeth are.
    static double TeethShare(const TFaceBox& F, const THairMask& Hair, int32_t X, int32_t Y)
    {
        const int32_t half = Trunc(MouthMiddle * F.Width());
        int32_t n = 0;
        for (int32_t x = X - half; x <= X + half; ++x)
            n += Hair.Has(x, Y, THairMask::Greyish);
        return double(n) / (2 * half + 1);
    }

    // The mouth moved to the teeth of an open mouth when it was found off them: below them in the box's
    // lowest rows (from TeethSearchFrom of its height), on the lower lip or the chin, or above them in its
    // upper rows (above TeethSearchTo), at the nose's base. The lips' chroma on the eyes' middle line stood
    // out more there than over the teeth and an open mouth's dark, most where the lips are no redder than
    // the cheeks, and the hole grown from that row left the teeth and the far lip selected. Between those
    // rows the teeth's kind beyond a mouth found on its lips may be the nose's lit base, a lit chin, or a
    // hand or food held to the mouth.
    static TPoint MouthAtTeeth(const TFaceBox& F, const THairMask& Hair, TPoint Mouth)
    {
        const int32_t from = F.Top + Trunc(TeethSearchFrom * F.Height()),
                      to = F.Top + Trunc(TeethSearchTo * F.Height());
        if ((Mouth.Y >= to && Mouth.Y < from) || TeethShare(F, Hair, Mouth.X, Mouth.Y) >= TeethRowShare)
            return Mouth;
        const int32_t step = Mouth.Y >= from ? -1 : 1;
        for (int32_t k = 1; k <= Trunc(TeethReach * F.Width()); ++k)
            if (TeethShare(F, Hair, Mouth.X, Mouth.Y + step * k) >= TeethRowShare)
                return {Mouth.X, Mouth.Y + step * k};
        return Mouth;
    }

    // A laugh's upper teeth in a flash's light: far brighter than the cheeks and hardly greyer, they are of
    // none of the mouth's kinds, and the hole grown from a mouth found on the tongue or the lower lip stopped
    // below them. In each column of the mouth's ellipse (of half-width Rx) whose mouth as found (Found, over
    // Box) begins with teeth or the open mouth's dark rather than a lip, a run of pixels lit as teeth is
    // taken: up to LitTeethHeight of the box's width tall, within LitTeethGap above, brighter than
    // LitTeethLight times the cheeks at its brightest and ended above by a pixel darker than the cheeks (the
    // upper lip or the gum). The pixels lit as teeth joined to those runs, within their rows and the mouth's
    // columns, go with them. Lit skin above a closed mouth ends in the nose's shade or in skin of the
    // cheeks' chroma, seldom in a dark line this close; where it did, on a lit upper lip, it did in a column
    // or two, and only LitTeethColumns of the ellipse's width or more make a row of teeth.
    void ClearLitTeeth(const TFaceBox& F, const THairMask& Hair, TPoint Mouth, int32_t Rx, int32_t Ry,
                       const TRect& Box, std::vector<uint8_t>& Found) const
    {
        const int32_t w = F.Width(), bw = Box.Width();
        const auto at = [&](int32_t X, int32_t Y) -> uint8_t& {
            return Found[size_t(Y - Box.Top) * size_t(bw) + size_t(X - Box.Left)];
        };
        const double redder = LipRedder * std::numbers::pi / 180;
        // Whether the pixel is lit as teeth: brighter than the cheeks, under LitTeethChroma of their chroma
        // and no redder than a lip; Light is its light, lit or not.
        const auto litAsTeeth = [&](int32_t X, int32_t Y, double& Light) {
            const auto [light, blue, red] = LumaChromaAt(FCopy, X, Y);
            Light = light;
            return light > Hair.Cheeks && std::hypot(blue, red) < LitTeethChroma * Hair.CheeksChroma &&
                   std::atan2(red, -blue) - Hair.CheeksHue < redder;
        };
        const int32_t height = Trunc(LitTeethHeight * w), gap = std::max(1, Trunc(LitTeethGap * w));
        struct TRun {
            int32_t X, From, To;
        };
        std::vector<TRun> runs;
        int32_t left = Box.Right, right = Box.Left - 1, top = Box.Bottom, bottom = Box.Top - 1;
        for (int32_t x = Box.Left; x < Box.Right; ++x) {
            int32_t first = Box.Top;
            while (first < Box.Bottom && !at(x, first))
                ++first;
            if (first == Box.Bottom)
                continue;
            left = std::min(left, x), right = std::max(right, x);
            if (std::abs(x - Mouth.X) > Rx || first > Mouth.Y + Ry || Hair.Has(x, first, THairMask::Lip))
                continue;
            double light = 0;
            int32_t y = first - 1;
            while (y >= Box.Top && y >= first - gap && !litAsTeeth(x, y, light) && light < Hair.Cheeks)
                --y;
            const int32_t from = y;
            double brightest = 0;
            while (y >= Box.Top && y > from - height && litAsTeeth(x, y, light)) {
                brightest = std::max(brightest, light);
                --y;
            }
            if (y == from || y <= from - height || y < Box.Top || brightest < LitTeethLight * Hair.Cheeks ||
                light >= Hair.Cheeks)
                continue;
            runs.push_back({x, y + 1, first});
            top = std::min(top, y + 1), bottom = std::max(bottom, first - 1);
        }
        if (double(runs.size()) < LitTeethColumns * (2 * Rx + 1))
            return;
        std::vector<TPoint> teeth;
        for (const TRun& run : runs)
            for (int32_t y = run.From; y < run.To; ++y)
                if (InFaceOval(F, run.X, y)) {
                    at(run.X, y) = 1;
                    teeth.push_back({run.X, y});
                }
        SpreadFrom(teeth, [&](int32_t X, int32_t Y) {
            double light = 0;
            if (X >= left && X <= right && Y >= top && Y <= bottom && !at(X, Y) && InFaceOval(F, X, Y) &&
                litAsTeeth(X, Y, light)) {
                at(X, Y) = 1;
                teeth.push_back({X, Y});
            }
        });
    }

    // Clears the mouth as found: the pixels of the mouth's kinds joined, side by side or one above the
    // other, to those within the mouth's ellipse of radii Rx, Ry, inside the box the mouth may reach, and a
    // pixel around them, where the lips' edges blend into the skin.
    void ClearMouth(const TFaceBox& F, const THairMask& Hair, TPoint Mouth, int32_t Rx, int32_t Ry)
    {
        const int32_t w = F.Width(), reach = Trunc(MouthReach * w);
        const TRect box = IntersectRect({Mouth.X - reach, Mouth.Y - Trunc(MouthAbove * w),
                                         Mouth.X + reach + 1, Mouth.Y + Trunc(MouthBelow * w) + 1},
                                        Hair.Area);
        if (Hair.Hair.empty() || box.IsEmpty() || Rx < 1 || Ry < 1)
            return;
        const int32_t bw = box.Width();
        std::vector<uint8_t> found(size_t(bw) * size_t(box.Height()), 0);
        std::vector<TPoint> reached;
        // The lips and the teeth first; the open mouth's dark then only between them, since beside the
        // mouth the shade of a side-lit cheek and of the folds is as dark.
        TRect lips{Mouth.X - Rx, Mouth.Y - Ry, Mouth.X + Rx + 1, Mouth.Y + Ry + 1};
        uint16_t kinds = THairMask::Lip | THairMask::Greyish;
        const auto take = [&](int32_t X, int32_t Y) {
            if (X < box.Left || X >= box.Right || Y < box.Top || Y >= box.Bottom)
                return;
            uint8_t& f = found[size_t(Y - box.Top) * size_t(bw) + size_t(X - box.Left)];
            if (!f && Hair.Has(X, Y, kinds) && InFaceOval(F, X, Y) &&
                (Hair.Has(X, Y, THairMask::Lip | THairMask::Greyish) ||
                 (lips.Left <= X && X < lips.Right && lips.Top <= Y && Y < lips.Bottom))) {
                f = 1;
                reached.push_back({X, Y});
            }
        };
        const auto grow = [&] {
            for (int32_t y = std::max(box.Top, Mouth.Y - Ry); y <= std::min(box.Bottom - 1, Mouth.Y + Ry);
                 ++y)
                for (int32_t x = std::max(box.Left, Mouth.X - Rx); x <= std::min(box.Right - 1, Mouth.X + Rx);
                     ++x) {
                    const double dx = double(x - Mouth.X) / Rx, dy = double(y - Mouth.Y) / Ry;
                    if (dx * dx + dy * dy <= 1)
                        take(x, y);
                }
            SpreadFrom(reached, take);
        };
        grow();
        for (int32_t y = box.Top; y < box.Bottom; ++y)
            for (int32_t x = box.Left; x < box.Right; ++x)
                if (found[size_t(y - box.Top) * size_t(bw) + size_t(x - box.Left)]) {
                    lips = UnionRect(lips, {x, y, x + 1, y + 1});
                    reached.push_back({x, y});
                }
        kinds |= THairMask::Dark;
        grow();
        // Below an open mouth's teeth lies its lower lip, which on a man's open smile is no redder than his
        // cheeks and of none of the mouth's kinds: the hole grown from the teeth stopped at their edge, and
        // a fifth of his lips stayed selected at every size. The teeth found within the mouth's ellipse's
        // rows reach down by a lower lip's height; greyish pixels further down are a lit chin.
        if (!FByLight) {
            const int32_t lowerLip = Trunc(LowerLipShare * w);
            for (int32_t x = box.Left; x < box.Right; ++x) {
                int32_t lowest = -1;
                for (int32_t y = box.Top; y < box.Bottom; ++y)
                    if (found[size_t(y - box.Top) * size_t(bw) + size_t(x - box.Left)] &&
                        Hair.Has(x, y, THairMask::Greyish))
                        lowest = y;
                if (lowest < 0 || lowest > Mouth.Y + Ry)
                    continue;
                for (int32_t y = lowest + 1; y <= std::min(box.Bottom - 1, lowest + lowerLip); ++y)
                    if (InFaceOval(F, x, y))
                        found[size_t(y - box.Top) * size_t(bw) + size_t(x - box.Left)] = 1;
            }
            ClearLitTeeth(F, Hair, Mouth, Rx, Ry, box, found);
        } else {
            // On a face told by light the lips are no kind of the mouth's, and the ellipse, flatter for the
            // face's width the larger the face, left an open mouth's lips around its hole selected at 100 and
            // 200 pixels. A hole as tall and as deep as an open mouth's takes the ellipse down over it and a
            // lip beyond it above and below; dark closed lips and a moustache are no darker than a shade.
            int32_t top = box.Bottom, bottom = box.Top - 1, holeTop = box.Bottom, holeBottom = box.Top - 1;
            double least = std::numeric_limits<double>::max();
            const int32_t left = std::max(box.Left, Mouth.X - Rx),
                          right = std::min(box.Right - 1, Mouth.X + Rx);
            int64_t holePixels = 0;
            std::vector<uint8_t> holeColumns(size_t(right - left + 1), 0);
            for (int32_t y = box.Top; y < box.Bottom; ++y)
                for (int32_t x = left; x <= right; ++x)
                    if (found[size_t(y - box.Top) * size_t(bw) + size_t(x - box.Left)] &&
                        Hair.Has(x, y, THairMask::Dark)) {
                        top = std::min(top, y), bottom = std::max(bottom, y);
                        const double light = LumaAt(FCopy, x, y);
                        least = std::min(least, light);
                        if (light < OpenHoleDarkness * Hair.Cheeks) {
                            holeTop = std::min(holeTop, y), holeBottom = std::max(holeBottom, y);
                            ++holePixels;
                            holeColumns[size_t(x - left)] = 1;
                        }
                    }
            const int64_t columns = std::count(holeColumns.begin(), holeColumns.end(), uint8_t(1));
            // A laugh's teeth fill its hole: the dark around them is a moustache, stubble and shade, and a
            // lip's height beyond that took the skin above the moustache, beside the mouth's corner and on
            // the chin.
            if (bottom - top + 1 >= OpenMouthHeight * w && least < OpenMouthDepth * Hair.Cheeks &&
                holeBottom - holeTop + 1 >= OpenHoleHeight * w &&
                holePixels >= OpenHoleFill * double(columns) * (holeBottom - holeTop + 1)) {
                const int32_t cy = (top + bottom) / 2,
                              ry = std::max(1, (bottom - top) / 2 + Trunc(LowerLipShare * w));
                for (int32_t y = std::max(box.Top, cy - ry); y <= std::min(box.Bottom - 1, cy + ry); ++y)
                    for (int32_t x = left; x <= right; ++x) {
                        const double dx = double(x - Mouth.X) / Rx, dy = double(y - cy) / ry;
                        if (dx * dx + dy * dy <= 1 && InFaceOval(F, x, y))
                            found[size_t(y - box.Top) * size_t(bw) + size_t(x - box.Left)] = 1;
                    }
            }
        }
        const TRect bounds = FCoverage.Bounds();
        for (int32_t y = box.Top; y < box.Bottom; ++y)
            for (int32_t x = box.Left; x < box.Right; ++x)
                if (found[size_t(y - box.Top) * size_t(bw) + size_t(x - box.Left)])
                    for (int32_t ny = std::max(bounds.Top, y - 1); ny <= std::min(bounds.Bottom - 1, y + 1);
                         ++ny)
                        for (int32_t nx = std::max(bounds.Left, x - 1);
                             nx <= std::min(bounds.Right - 1, x + 1); ++nx)
                            FCoverage.RowAt(ny, nx)[0] = 0;
    }

    // Clears, in the rows of Where, each run of BeardEdge with the selection going on for a region's
    // radius on both sides of it: a line of beard across the skin. The rim of a beard, of the hair
    // beside the jaw or of a dark collar has hair on one side and stays, since taking it moved the
    // selection's border off the feature lines and the smoothing then kept less of them.
    void ClearBeardLines(const THairMask& Hair, const TRect& Where)
    {
        EachHairRow(Hair, Where, [&](int32_t, Byte* row, const uint16_t* hair, int32_t left, int32_t right) {
            const auto selected = [&](int32_t From, int32_t To) {
                return From >= left && To <= right &&
                       std::all_of(row + From, row + To, [](Byte B) { return B != 0; });
            };
            for (int32_t x = left; x < right;) {
                if (!(hair[x] & THairMask::BeardEdge)) {
                    ++x;
                    continue;
                }
                const int32_t first = x;
                while (x < right && (hair[x] & THairMask::BeardEdge))
                    ++x;
                if (selected(first - Hair.Region, first) && selected(x, x + Hair.Region))
                    std::fill(row + first, row + x, Byte(0));
            }
        });
    }

    // An open box of half-sizes Ex, Ey around a feature point.
    struct TSpared {
        TPoint Centre;
        int32_t Ex, Ey;
        bool Holds(int32_t X, int32_t Y) const
        {
            return Centre.X - Ex < X && X < Centre.X + Ex && Centre.Y - Ey < Y && Y < Centre.Y + Ey;
        }
    };

    // Each row of the detector's box is filled between its outermost skin pixels, held steady over the
    // rows around it, features spared. Above the eyes (rows before EyeRow) what is far from the cheeks'
    // chroma is not filled: a hat's brim. Below them a nose's shine is as far, and filling it keeps the
    // nose's lines inside the smoothing, whose edge-keeping holds them; left out, the ridge went unsmoothed
    // and its lines lay on the selection's border.
    void FillSkinRows(const TFaceBox& F, TPoint Eye1, TPoint Eye2, const TPoint* Mouth, const THairMask& Hair,
                      int32_t EyeRow)
    {
        const int32_t ex = F.Width() / 8 + 1, ey = F.Width() / 20 + 1;
        std::vector<TSpared> spared{{Eye1, ex, ey}, {Eye2, ex, ey}};
        if (Mouth)
            spared.push_back({*Mouth, 2 * ex, 2 * ey});
        // Pixels off the plane read 0, so the scans may start where the plane starts.
        const int32_t top = std::max(F.Top, 0), bottom = std::min(F.Bottom, FCoverage.FHeight);
        std::vector<TRowSpan> spans(size_t(std::max(0, bottom - top)));
        // Each row is scanned, and then filled, from its own pixels alone.
        ParallelRows(top, bottom, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                int32_t xl = std::max(F.Left, 0);
                while (xl < F.Right && FCoverage.GetPixel(xl, y) == 0)
                    ++xl;
                int32_t xr = std::min(F.Right, FCoverage.FWidth) - 1;
                while (xr > F.Left && FCoverage.GetPixel(xr, y) == 0)
                    --xr;
                if (xl < F.Right && xr > F.Left && xl < xr)
                    spans[size_t(y - top)] = {xl, xr};
            }
        });
        const std::vector<TRowSpan> steady = SteadySpans(spans, F.Width() / RowEndWindowShare);
        ParallelRows(top, bottom, [&](int32_t First, int32_t Last) {
            for (int32_t y = First; y < Last; ++y) {
                const TRowSpan &s = steady[size_t(y - top)], &raw = spans[size_t(y - top)];
                if (!s.Filled())
                    continue;
                // What lies beyond the row's steady ends is the hair or cloth that made it stand out.
                for (int32_t x = raw.Left; x <= raw.Right; ++x)
                    if (x < s.Left || x > s.Right)
                        FCoverage.SetPixel(x, y, 0);
                for (int32_t x = s.Left; x <= s.Right; ++x)
                    if (!(y < EyeRow && Hair.Has(x, y, THairMask::Foreign)) &&
                        std::none_of(spared.begin(), spared.end(),
                                     [&](const TSpared& S) { return S.Holds(x, y); }))
                        FCoverage.SetPixel(x, y, 255);
            }
        });
    }

    TKIVLayer& FCopy;
    TChannel& FCoverage;
    int32_t FGlasses = 0;
    int32_t FUnselectableShare = -1;
    bool FUnselectableRough = false;
    bool FUnselectableSmall = false;
    // Whether the face last accepted had its skin told by light, and that skin over its area.
    bool FByLight = false;
    TRect FLightArea;
    std::vector<uint8_t> FLightSkin;
    // The patches of FLightArea that passed the skin's test but lie beside the face: a hat's brim, the shade
    // beside a cheek, the face's outline.
    std::vector<uint8_t> FLightRefused;
    // The patch means of light and roughness over FLightArea, and the test the skin passed.
    TScratchFloats FLightLuma, FLightRough;
    TLightSkinTest FLightTest{0, 0};
    // The rows of the face last masked from below its eyes' holes to above its mouth's (or to
    // LightBridgeBottom of its box without a mouth found).
    std::pair<int32_t, int32_t> FLightNoseRows{0, 0};
    // The picture's cast once measured, the copy's planes as they were while it is taken out on trial,
    // and whether it was taken out for good.
    std::optional<TCast> FCast;
    std::vector<TChannel> FUncast;
    bool FCastKept = false;
    // The copy's planes with the cast in once it was taken out for good (without it while a face is judged
    // with it in).
    std::vector<TChannel> FCastIn;
    // The faces accepted so far.
    std::vector<TFaceBox> FAccepted;
    TFaceBox FLightFace;
};

} // namespace

void LayerRectToRGB24(const TKIVLayer& Layer, std::vector<Byte>& Buffer, const TRect& Rect)
{
    const TRect r{std::max(Rect.Left, Layer.FLeft), std::max(Rect.Top, Layer.FTop),
                  std::min(Rect.Right, Layer.FLeft + Layer.FWidth),
                  std::min(Rect.Bottom, Layer.FTop + Layer.FHeight)};
    Buffer.assign(r.IsEmpty() ? 0 : size_t(r.Width()) * size_t(r.Height()) * 3, 0);
    if (r.IsEmpty())
        return;
    ParallelRows(r.Top, r.Bottom, [&](int32_t First, int32_t Last) {
        Byte* out = Buffer.data() + size_t(First - r.Top) * size_t(r.Width()) * 3;
        for (int32_t y = First; y < Last; ++y) {
            const Byte* red = Layer.FRed->Row(y - Layer.FRed->FTop) + (r.Left - Layer.FRed->FLeft);
            const Byte* green = Layer.FGreen->Row(y - Layer.FGreen->FTop) + (r.Left - Layer.FGreen->FLeft);
            const Byte* blue = Layer.FBlue->Row(y - Layer.FBlue->FTop) + (r.Left - Layer.FBlue->FLeft);
            for (int32_t x = 0; x < r.Width(); ++x) {
                *out++ = blue[x];
                *out++ = green[x];
                *out++ = red[x];
            }
        }
    });
}

void TMyFilter::StepBatchBar(int32_t Steps)
{
    for (int32_t i = 0; i < Steps && BatchStepBar; ++i)
        BatchStepBar->IncPartsComplete();
}

void TMyFilter::DetectFaceSkinMask()
{
    SelectFaceSkin(FindFaceSkin());
}

TChannel TMyFilter::FindFaceSkin()
{
    const int32_t W = FWidth, H = FHeight;
    const TPoint size = AnalysisSize(W, H);
    const int32_t w0 = size.X, h0 = size.Y;
    TKIVLayer copy(w0, h0);
    copy.ResampleFromRect(*FCurrent, {0, 0, W, H});

    std::vector<Byte> buffer;
    LayerRectToRGB24(copy, buffer, {0, 0, w0, h0});
    StepBatchBar();
    TDetection detection = DetectFaces(copy, buffer);
    StepBatchBar();
    buffer = {};
    Face.FFaceDetectError = detection.Error;
    if (!Face.FFaceDetectError.empty())
        ReportProblem(Face.FFaceDetectError);

    TKIVSelect work(w0, h0, false);
    copy.SetSelection(&work);
    work.Clear();
    TFaceAnalysis analysis(copy, *work.FCoverage);
    int32_t widest = 0;
    TPoint centre;
    std::vector<TRect> middles;
    TRect boxes{w0, h0, 0, 0};
    int64_t least = std::numeric_limits<int64_t>::max();
    std::array<TPoint, 2> eyes{{{-1000, -1000}, {-1000, -1000}}};
    for (const TFaceBox& face : detection.Faces) {
        if (face.Width() <= 0 || face.Height() <= 0 || !analysis.AcceptSkin(face))
            continue;
        const std::vector<TRect> kept = analysis.Middles(face);
        middles.insert(middles.end(), kept.begin(), kept.end());
        const int32_t h = face.Height();
        boxes = UnionRect(boxes,
                          {face.Left, face.Top - Trunc(0.25 * h), face.Right, face.Bottom + Trunc(0.5 * h)});
        // A neck cut off from the face by a beard is larger than a tenth of the face's box.
        least = std::min(least, int64_t(face.Width()) * h / 10);
        const std::array<TPoint, 2> found = analysis.MaskFeatures(face);
        analysis.KeepSkinByLight();
        if (face.Width() > widest) {
            widest = face.Width();
            centre = {int32_t((int64_t(face.Left) + face.Right) / 2),
                      int32_t((int64_t(face.Top) + face.Bottom) / 2)};
            eyes = found;
        }
    }
    StepBatchBar();

    work.MajorityFilter(2);
    if (!middles.empty())
        ClearStrayPieces(*work.FCoverage, boxes, middles, least);

    // Without an accepted face the centre goes back to its start with the size, rather than being
    // scaled again from whatever an earlier run left.
    const auto toDocument = [&](int64_t V) { return Round(double(V * W) / w0); };
    Face.FFaceSize = widest > 0 ? Round(double(int64_t(W) * widest) * 0.8 / w0) : 0;
    Face.FFaceCenterX = widest > 0 ? toDocument(centre.X) : 0;
    Face.FFaceCenterY = widest > 0 ? toDocument(centre.Y) : 0;
    // A pixel of the copy stands for the document pixels under it, so its centre is carried over.
    const auto eyeToDocument = [&](TPoint P) {
        if (P.X == -1000 && P.Y == -1000)
            return P;
        return TPoint{Round((P.X + 0.5) * W / w0 - 0.5), Round((P.Y + 0.5) * H / h0 - 0.5)};
    };
    Face.FEye1 = eyeToDocument(eyes[0]);
    Face.FEye2 = eyeToDocument(eyes[1]);
    Face.FGlasses = analysis.Glasses();
    Face.FUnselectableSkinShare = widest > 0 ? -1 : analysis.UnselectableShare();
    Face.FUnselectableSkinRough = widest == 0 && analysis.UnselectableRough();
    Face.FUnselectableSkinSmall = widest == 0 && analysis.UnselectableSmall();
    return std::move(*work.FCoverage);
}

void TMyFilter::SelectFaceSkin(const TChannel& Skin, bool Hard)
{
    TKIVSelect& selection = *FSelection;
    TChannel& coverage = *selection.FCoverage;
    if (!selection.FHasMask) {
        selection.FMask.SetSize(selection.FWidth, selection.FHeight);
        selection.FHasMask = true;
    }
    TBoolArray& mask = selection.FMask;
    // The enlargement's rows as a resize gives them, 0 where no sample falls, are what clearing the
    // coverage and enlarging the skin into it gave; each row goes into the coverage and, above the
    // middle level, into the hard mask as it is made: one pass over the document's size instead of three.
    try {
        const TResizedRows enlarged(Skin, coverage.FWidth, coverage.FHeight);
        ParallelRows(0, coverage.FHeight, [&](int32_t First, int32_t Last) {
            TResizedRows::TReader rows(enlarged);
            const int32_t w = std::min(coverage.FWidth, mask.Width());
            for (int32_t y = First; y < Last; ++y) {
                Byte* row = coverage.Row(y);
                rows.Read(y, row);
                if (y >= mask.Height()) {
                    if (Hard)
                        std::fill(row, row + coverage.FWidth, Byte(0));
                    continue;
                }
                bool* hard = mask.Row(y);
                for (int32_t x = 0; x < w; ++x)
                    hard[x] = row[x] > 127;
                std::fill(hard + w, hard + mask.Width(), false);
                if (Hard) {
                    for (int32_t x = 0; x < w; ++x)
                        row[x] = hard[x] ? 255 : 0;
                    std::fill(row + w, row + coverage.FWidth, Byte(0));
                }
            }
        });
        for (int32_t y = coverage.FHeight; y < mask.Height(); ++y)
            std::fill(mask.Row(y), mask.Row(y) + mask.Width(), false);
    } catch (...) {
        // Half enlarged over a hard mask of before, the selection would be neither: without an undo
        // step to put it back (a caller that drops the step anyway takes none) it is left empty.
        selection.Clear();
        throw;
    }
    for (int32_t y = 0; y < coverage.FHeight; ++y)
        ProgressStep();
    selection.FActive = true;

    UnionDirtyRect(0, 0, FWidth, FHeight);
    ClearRect(FDirtyRect);
    StepBatchBar();
}
