// A cascade's search, eight or sixteen windows of a row at a time. OpenCV judges one window after another,
// and four fifths of the face detector's time went there. Every sum, product and comparison here is the one
// OpenCV 4.6 makes, in the same types and order (a stage's sum, which OpenCV makes exactly, the vector paths
// make in whole numbers), and the picture is brought down to each size by its own calls, so the hits are
// the same bits; only the order of the work changes. A window is judged further only as OpenCV would reach
// it, so the windows it passes over cost nothing past the first stage.
#include "platform/CascadeSearch.h"

#include "image/VectorDispatch.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

class TStumpCascade
{
  public:
    // A Haar feature: up to three rectangles of the window, each summed and weighted.
    struct THaarFeature {
        cv::Rect Rects[3];
        float Weights[3] = {0, 0, 0};
    };
    // A tree of one split. A Haar feature's value under Threshold adds Left to its stage's sum, else Right;
    // a pattern's code (see PatternCode) among the 256 bits of its subset adds Left, else Right.
    struct TStump {
        int Feature;
        float Threshold, Left, Right;
        int Subset;
        // Left less Right in the cascade's unit (see CountInUnits).
        int64_t Rise;
    };
    // A window passes a stage when the sum of its stumps reaches Threshold: when the sum of the Rises of
    // the stumps that took their left leaf reaches Bar.
    struct TStage {
        int First, Count;
        float Threshold;
        int64_t Bar;
    };
    // Local binary patterns instead of Haar features: each feature is a block of three by three cells, the
    // first of them Blocks[i].
    bool Patterns = false;
    cv::Size Window;
    std::vector<THaarFeature> HaarFeatures;
    std::vector<cv::Rect> Blocks;
    std::vector<int32_t> Subsets;
    std::vector<TStump> Stumps;
    std::vector<TStage> Stages;
};

namespace
{

// OpenCV lowers each stage's threshold by this much as it reads it.
constexpr float StageThresholdEase = 1e-5f;
// A pattern's subset: one bit for each of the 256 codes.
constexpr int SubsetInts = 8;

bool InWindow(const cv::Rect& R, cv::Size Window)
{
    return R.x >= 0 && R.y >= 0 && R.width >= 0 && R.height >= 0 && R.x + R.width <= Window.width &&
           R.y + R.height <= Window.height;
}

bool ReadHaarFeatures(const cv::FileNode& Features, TStumpCascade& Cascade)
{
    for (const cv::FileNode& node : Features) {
        const cv::FileNode rects = node["rects"];
        if (int(node["tilted"]) != 0 || rects.size() < 1 || rects.size() > 3)
            return false;
        TStumpCascade::THaarFeature feature;
        int i = 0;
        for (const cv::FileNode& rect : rects) {
            if (rect.size() != 5)
                return false;
            feature.Rects[i] = cv::Rect(int(rect[0]), int(rect[1]), int(rect[2]), int(rect[3]));
            feature.Weights[i] = float(rect[4]);
            if (!InWindow(feature.Rects[i], Cascade.Window))
                return false;
            ++i;
        }
        Cascade.HaarFeatures.push_back(feature);
    }
    return true;
}

bool ReadPatternFeatures(const cv::FileNode& Features, TStumpCascade& Cascade)
{
    for (const cv::FileNode& node : Features) {
        const cv::FileNode rect = node["rect"];
        if (rect.size() != 4)
            return false;
        const cv::Rect cell{int(rect[0]), int(rect[1]), int(rect[2]), int(rect[3])};
        if (!InWindow(cell, Cascade.Window) ||
            !InWindow(cv::Rect(cell.x, cell.y, cell.width * 3, cell.height * 3), Cascade.Window))
            return false;
        Cascade.Blocks.push_back(cell);
    }
    return true;
}

// Every leaf is a whole number of units of 2^-shift, the finest unit any leaf has; where no stage's sum
// needs more than 53 bits of them, OpenCV's sums in double precision are exact whatever their order, and the
// vector paths add whole numbers instead. Sets the stumps' Rises and the stages' Bars in that unit; false
// where a stage's sum could need more, so that OpenCV's sums could round (no cascade we read is so).
bool CountInUnits(TStumpCascade& Cascade)
{
    constexpr int LeastBits = 24, SumBits = 53, LargestShift = 60;
    int shift = 0;
    for (const TStumpCascade::TStump& stump : Cascade.Stumps)
        for (const float leaf : {stump.Left, stump.Right})
            if (leaf != 0) {
                if (!std::isfinite(leaf))
                    return false;
                int exponent;
                std::frexp(leaf, &exponent);
                shift = std::max(shift, LeastBits - exponent);
            }
    if (shift > LargestShift)
        return false;
    const auto units = [shift](double V) { return std::ldexp(V, shift); };
    for (TStumpCascade::TStage& stage : Cascade.Stages) {
        double most = 0, base = 0;
        for (int i = stage.First; i < stage.First + stage.Count; ++i) {
            TStumpCascade::TStump& stump = Cascade.Stumps[size_t(i)];
            most += std::max(std::fabs(units(stump.Left)), std::fabs(units(stump.Right)));
            base += units(stump.Right);
            stump.Rise = int64_t(units(stump.Left)) - int64_t(units(stump.Right));
        }
        const double bar = std::ceil(units(stage.Threshold));
        if (!(most < std::ldexp(1, SumBits)) || !(std::fabs(bar) < std::ldexp(1, SumBits)))
            return false;
        // Both are whole numbers under 2^53: the sum of the right leaves is exact, and the bar too.
        stage.Bar = int64_t(bar) - int64_t(base);
    }
    return true;
}

std::shared_ptr<const TStumpCascade> Read(const std::string& File)
{
    cv::FileStorage storage;
    try {
        if (!storage.open(File, cv::FileStorage::READ))
            return nullptr;
    } catch (const cv::Exception&) {
        return nullptr;
    }
    const cv::FileNode root = storage.getFirstTopLevelNode();
    if (root.empty() || !root.isMap() || std::string(root["stageType"]) != "BOOST")
        return nullptr;
    auto cascade = std::make_shared<TStumpCascade>();
    const std::string kind = root["featureType"];
    const int categories = root["featureParams"]["maxCatCount"];
    cascade->Patterns = kind == "LBP";
    if (!(kind == "HAAR" && categories == 0) && !(cascade->Patterns && categories == 256))
        return nullptr;
    cascade->Window = cv::Size(int(root["width"]), int(root["height"]));
    // Bounded so that no corner's offset can overflow, however a damaged file sizes its cells.
    constexpr int LargestWindow = 1 << 12;
    if (cascade->Window.width < 3 || cascade->Window.height < 3 || cascade->Window.width > LargestWindow ||
        cascade->Window.height > LargestWindow)
        return nullptr;
    if (!(cascade->Patterns ? ReadPatternFeatures(root["features"], *cascade)
                            : ReadHaarFeatures(root["features"], *cascade)))
        return nullptr;
    const size_t features = cascade->Patterns ? cascade->Blocks.size() : cascade->HaarFeatures.size();
    // A split is its two branches, its feature, then its threshold or its subset.
    const size_t splitSize = cascade->Patterns ? 3 + SubsetInts : 4;
    for (const cv::FileNode& node : root["stages"]) {
        TStumpCascade::TStage stage{int(cascade->Stumps.size()), 0,
                                    float(node["stageThreshold"]) - StageThresholdEase, 0};
        for (const cv::FileNode& weak : node["weakClassifiers"]) {
            const cv::FileNode split = weak["internalNodes"], leaves = weak["leafValues"];
            if (split.size() != splitSize || leaves.size() != 2)
                return nullptr;
            const int feature = int(split[2]);
            if (feature < 0 || size_t(feature) >= features)
                return nullptr;
            TStumpCascade::TStump stump{feature, 0.f, float(leaves[0]), float(leaves[1]), -1, 0};
            if (cascade->Patterns) {
                stump.Subset = int(cascade->Subsets.size());
                for (int i = 0; i < SubsetInts; ++i)
                    cascade->Subsets.push_back(int(split[3 + i]));
            } else {
                stump.Threshold = float(split[3]);
            }
            cascade->Stumps.push_back(stump);
            ++stage.Count;
        }
        if (stage.Count == 0)
            return nullptr;
        cascade->Stages.push_back(stage);
    }
    if (cascade->Stages.empty() || !CountInUnits(*cascade))
        return nullptr;
    return cascade;
}

// A Haar stump placed on one scale's planes: each rectangle's four corners as offsets from a window's top
// left.
struct TPlacedHaar {
    int32_t Corners[3][4];
    float Weights[3];
    bool Third;
    float Threshold, Left, Right;
    int64_t Rise;
};
// A pattern's stump placed likewise: the sixteen corners of its three by three cells, row by row.
struct TPlacedPattern {
    int32_t Grid[16];
    const int32_t* Subset;
    float Left, Right;
    int64_t Rise;
};

// One scale's integral planes, laid out so that the windows of a row searched one after another lie one
// after another in memory: a scale searched at every second column keeps its even and its odd columns in
// two halves. A window's top left corner for column Index of row Row is at Row * Step + Index. The squares
// are summed for Haar features alone.
struct TScalePlanes {
    const int32_t* Sum = nullptr;
    const int32_t* Squares = nullptr;
    int32_t Step = 0, OddHalf = 0, ColumnStep = 1;
    int32_t Norm[4] = {};
    double NormArea = 0;
    std::vector<TPlacedHaar> Haar;
    std::vector<TPlacedPattern> Patterns;
    std::vector<int32_t> Halves;

    int32_t Offset(int32_t X, int32_t Y) const
    {
        return ColumnStep == 1 ? Y * Step + X : Y * Step + (X >> 1) + ((X & 1) ? OddHalf : 0);
    }
    void Place(const cv::Rect& R, int32_t* Corners) const
    {
        Corners[0] = Offset(R.x, R.y);
        Corners[1] = Offset(R.x + R.width, R.y);
        Corners[2] = Offset(R.x, R.y + R.height);
        Corners[3] = Offset(R.x + R.width, R.y + R.height);
    }
};

// OpenCV's verdicts that matter to the search: a face, a window rejected by the first stage (its neighbour
// is then passed over), and any other rejection.
enum class TVerdict { Face, RejectedAtOnce, Rejected };

// A rectangle's sum from its corners in an integral plane. A plane of a wide picture may pass 2^31 and wrap,
// as OpenCV's does; the difference, worked out modulo 2^32, is the rectangle's sum all the same.
inline int32_t CornerSum(const int32_t* P, int32_t A, int32_t B, int32_t C, int32_t D)
{
    return int32_t(uint32_t(P[A]) - uint32_t(P[B]) - uint32_t(P[C]) + uint32_t(P[D]));
}

inline int32_t CornerSum(const int32_t* P, const int32_t* C)
{
    return CornerSum(P, C[0], C[1], C[2], C[3]);
}

// A cell's sum from the sixteen corners of a pattern's cells, read once.
inline int32_t CellSum(const uint32_t* V, int A, int B, int C, int D)
{
    return int32_t(V[A] - V[B] - V[C] + V[D]);
}

// The window's contrast: the factor its feature values are scaled by, or false for a window too flat to
// judge.
inline bool Contrast(const TScalePlanes& S, const int32_t* Sum, const int32_t* Squares, float& Factor)
{
    const int32_t sum = CornerSum(Sum, S.Norm);
    // The squares' plane wraps on any picture of some size; OpenCV reads a window's sum of them unsigned.
    const uint32_t squares = uint32_t(CornerSum(Squares, S.Norm));
    double spread = S.NormArea * double(squares) - double(sum) * double(sum);
    if (!(spread > 0.)) {
        Factor = 1.f;
        return false;
    }
    spread = std::sqrt(spread);
    Factor = float(1. / spread);
    return S.NormArea * double(Factor) < 1e-1;
}

inline float HaarValue(const TPlacedHaar& T, const int32_t* Sum)
{
    float value = T.Weights[0] * float(CornerSum(Sum, T.Corners[0])) +
                  T.Weights[1] * float(CornerSum(Sum, T.Corners[1]));
    if (T.Third)
        value += T.Weights[2] * float(CornerSum(Sum, T.Corners[2]));
    return value;
}

// The pattern's code: a bit for each of the eight cells around the middle one whose sum is at least its.
inline int PatternCode(const TPlacedPattern& T, const int32_t* Sum)
{
    uint32_t v[16];
    for (int k = 0; k < 16; ++k)
        v[k] = uint32_t(Sum[T.Grid[k]]);
    const int32_t middle = CellSum(v, 5, 6, 9, 10);
    return (CellSum(v, 0, 1, 4, 5) >= middle ? 128 : 0) | (CellSum(v, 1, 2, 5, 6) >= middle ? 64 : 0) |
           (CellSum(v, 2, 3, 6, 7) >= middle ? 32 : 0) | (CellSum(v, 6, 7, 10, 11) >= middle ? 16 : 0) |
           (CellSum(v, 10, 11, 14, 15) >= middle ? 8 : 0) | (CellSum(v, 9, 10, 13, 14) >= middle ? 4 : 0) |
           (CellSum(v, 8, 9, 12, 13) >= middle ? 2 : 0) | (CellSum(v, 4, 5, 8, 9) >= middle ? 1 : 0);
}

TVerdict Judge(const TStumpCascade& C, const TScalePlanes& S, int32_t Window)
{
    const int32_t* sum = S.Sum + Window;
    float factor = 1.f;
    if (!C.Patterns && !Contrast(S, sum, S.Squares + Window, factor))
        return TVerdict::Rejected;
    for (size_t si = 0; si < C.Stages.size(); ++si) {
        const TStumpCascade::TStage& stage = C.Stages[si];
        double total = 0;
        for (int i = stage.First; i < stage.First + stage.Count; ++i) {
            if (C.Patterns) {
                const TPlacedPattern& t = S.Patterns[size_t(i)];
                const int code = PatternCode(t, sum);
                total += ((uint32_t(t.Subset[code >> 5]) >> (code & 31)) & 1) != 0 ? t.Left : t.Right;
            } else {
                const TPlacedHaar& t = S.Haar[size_t(i)];
                const double value = HaarValue(t, sum) * factor;
                total += value < t.Threshold ? t.Left : t.Right;
            }
        }
        if (total < stage.Threshold)
            return si == 0 ? TVerdict::RejectedAtOnce : TVerdict::Rejected;
    }
    return TVerdict::Face;
}

// The row's windows from First to Last, one at a time; Skip carries OpenCV's passing over of the window
// after one the first stage rejected.
void RowScalar(const TStumpCascade& C, const TScalePlanes& S, int32_t RowStart, int32_t First, int32_t Last,
               bool& Skip, std::vector<int32_t>& Faces)
{
    for (int32_t i = First; i < Last; ++i) {
        if (Skip) {
            Skip = false;
            continue;
        }
        const TVerdict verdict = Judge(C, S, RowStart + i);
        if (verdict == TVerdict::Face)
            Faces.push_back(i);
        Skip = verdict == TVerdict::RejectedAtOnce;
    }
}

// Of a block of Lanes windows judged together, those still to be judged after the first stage: OpenCV walks
// them one after another and passes over the one after each the first stage rejected.
inline uint32_t Walked(int Lanes, uint32_t Usable, uint32_t FailsFirst, bool& Skip)
{
    uint32_t alive = 0;
    for (int lane = 0; lane < Lanes; ++lane) {
        if (Skip) {
            Skip = false;
            continue;
        }
        if (!((Usable >> lane) & 1))
            continue;
        if ((FailsFirst >> lane) & 1)
            Skip = true;
        else
            alive |= 1u << lane;
    }
    return alive;
}

inline void AddFaces(int32_t First, uint32_t Alive, std::vector<int32_t>& Faces)
{
    for (int lane = 0; Alive >> lane; ++lane)
        if ((Alive >> lane) & 1)
            Faces.push_back(First + lane);
}

VISTREL_TARGET_AVX2 VISTREL_INLINE __m256i Load8(const int32_t* P)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
}

VISTREL_TARGET_AVX2 VISTREL_INLINE __m256i CornerSums8(const int32_t* P, const int32_t* C)
{
    return _mm256_add_epi32(
        _mm256_sub_epi32(_mm256_sub_epi32(Load8(P + C[0]), Load8(P + C[1])), Load8(P + C[2])),
        Load8(P + C[3]));
}

// A bit of eight windows' codes: Bit where the cell's sum is at least the middle one's.
VISTREL_TARGET_AVX2 VISTREL_INLINE __m256i CodeBit8(const __m256i* G, int A, int B, int C, int D,
                                                    __m256i Middle, int Bit)
{
    const __m256i cell = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(G[A], G[B]), G[C]), G[D]);
    return _mm256_andnot_si256(_mm256_cmpgt_epi32(Middle, cell), _mm256_set1_epi32(Bit));
}

// Which of eight windows take the stump's left leaf: all ones in their lanes.
VISTREL_TARGET_AVX2 VISTREL_INLINE __m256i Left8(const TPlacedHaar& T, const int32_t* Sum, __m256 Factor)
{
    __m256 value = _mm256_add_ps(
        _mm256_mul_ps(_mm256_set1_ps(T.Weights[0]), _mm256_cvtepi32_ps(CornerSums8(Sum, T.Corners[0]))),
        _mm256_mul_ps(_mm256_set1_ps(T.Weights[1]), _mm256_cvtepi32_ps(CornerSums8(Sum, T.Corners[1]))));
    if (T.Third)
        value = _mm256_add_ps(value, _mm256_mul_ps(_mm256_set1_ps(T.Weights[2]),
                                                   _mm256_cvtepi32_ps(CornerSums8(Sum, T.Corners[2]))));
    value = _mm256_mul_ps(value, Factor);
    return _mm256_castps_si256(_mm256_cmp_ps(value, _mm256_set1_ps(T.Threshold), _CMP_LT_OQ));
}

VISTREL_TARGET_AVX2 VISTREL_INLINE __m256i Left8(const TPlacedPattern& T, const int32_t* Sum, __m256)
{
    __m256i g[16];
    for (int k = 0; k < 16; ++k)
        g[k] = Load8(Sum + T.Grid[k]);
    const __m256i middle = _mm256_add_epi32(_mm256_sub_epi32(_mm256_sub_epi32(g[5], g[6]), g[9]), g[10]);
    __m256i code = _mm256_or_si256(CodeBit8(g, 0, 1, 4, 5, middle, 128), CodeBit8(g, 1, 2, 5, 6, middle, 64));
    code = _mm256_or_si256(code, CodeBit8(g, 2, 3, 6, 7, middle, 32));
    code = _mm256_or_si256(code, CodeBit8(g, 6, 7, 10, 11, middle, 16));
    code = _mm256_or_si256(code, CodeBit8(g, 10, 11, 14, 15, middle, 8));
    code = _mm256_or_si256(code, CodeBit8(g, 9, 10, 13, 14, middle, 4));
    code = _mm256_or_si256(code, CodeBit8(g, 8, 9, 12, 13, middle, 2));
    code = _mm256_or_si256(code, CodeBit8(g, 4, 5, 8, 9, middle, 1));
    // The subset's eight words fill one register: each window's word is picked from it, not gathered.
    const __m256i word = _mm256_permutevar8x32_epi32(Load8(T.Subset), _mm256_srli_epi32(code, 5));
    const __m256i bit = _mm256_and_si256(
        _mm256_srlv_epi32(word, _mm256_and_si256(code, _mm256_set1_epi32(31))), _mm256_set1_epi32(1));
    return _mm256_cmpeq_epi32(bit, _mm256_set1_epi32(1));
}

// Which of eight windows fail the stage: bit i for window i.
template <class TPlaced>
VISTREL_TARGET_AVX2 VISTREL_INLINE uint32_t StageFails8(const TStumpCascade::TStage& Stage,
                                                        const std::vector<TPlaced>& Stumps,
                                                        const int32_t* Sum, __m256 Factor)
{
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    for (int i = Stage.First; i < Stage.First + Stage.Count; ++i) {
        const auto& stump = Stumps[size_t(i)];
        const __m256i left = Left8(stump, Sum, Factor), rise = _mm256_set1_epi64x(stump.Rise);
        low = _mm256_add_epi64(low,
                               _mm256_and_si256(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(left)), rise));
        high = _mm256_add_epi64(
            high, _mm256_and_si256(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(left, 1)), rise));
    }
    const __m256i bar = _mm256_set1_epi64x(Stage.Bar);
    return uint32_t(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(bar, low))) |
                    (_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(bar, high))) << 4));
}

template <bool Patterns>
VISTREL_TARGET_AVX2 VISTREL_INLINE uint32_t Fails8(const TStumpCascade& C, const TScalePlanes& S,
                                                   size_t Stage, const int32_t* Sum, __m256 Factor)
{
    if constexpr (Patterns)
        return StageFails8(C.Stages[Stage], S.Patterns, Sum, Factor);
    else
        return StageFails8(C.Stages[Stage], S.Haar, Sum, Factor);
}

// Four windows' contrast factors from their sums and sums of squares, and which of them can be judged.
VISTREL_TARGET_AVX2 VISTREL_INLINE __m128 Contrast4(__m128i Sum, __m128i Squares, __m256d Area, int& Usable)
{
    const __m256d sum = _mm256_cvtepi32_pd(Sum);
    // Unsigned to double: flip the top bit, convert as signed, and add it back.
    const __m256d squares =
        _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(Squares, _mm_set1_epi32(int32_t(0x80000000u)))),
                      _mm256_set1_pd(2147483648.0));
    const __m256d spread = _mm256_sub_pd(_mm256_mul_pd(Area, squares), _mm256_mul_pd(sum, sum));
    const __m256d positive = _mm256_cmp_pd(spread, _mm256_setzero_pd(), _CMP_GT_OQ);
    const __m128 factor = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_set1_pd(1.), _mm256_sqrt_pd(spread)));
    const __m256d judged =
        _mm256_cmp_pd(_mm256_mul_pd(Area, _mm256_cvtps_pd(factor)), _mm256_set1_pd(1e-1), _CMP_LT_OQ);
    Usable = _mm256_movemask_pd(_mm256_and_pd(positive, judged));
    return factor;
}

// The row's windows eight at a time from First while eight remain; returns the first it left.
template <bool Patterns>
VISTREL_TARGET_AVX2 int32_t RowAvx2(const TStumpCascade& C, const TScalePlanes& S, int32_t RowStart,
                                    int32_t First, int32_t Last, bool& Skip, std::vector<int32_t>& Faces)
{
    const __m256d area = _mm256_set1_pd(S.NormArea);
    int32_t i = First;
    for (; i + 8 <= Last; i += 8) {
        const int32_t* sum = S.Sum + RowStart + i;
        uint32_t usable = 0xFF;
        __m256 factor = _mm256_set1_ps(1.f);
        if constexpr (!Patterns) {
            const __m256i sums = CornerSums8(sum, S.Norm),
                          squares = CornerSums8(S.Squares + RowStart + i, S.Norm);
            int low, high;
            const __m128 lowFactor =
                Contrast4(_mm256_castsi256_si128(sums), _mm256_castsi256_si128(squares), area, low);
            const __m128 highFactor = Contrast4(_mm256_extracti128_si256(sums, 1),
                                                _mm256_extracti128_si256(squares, 1), area, high);
            usable = uint32_t(low | (high << 4));
            factor = _mm256_set_m128(highFactor, lowFactor);
        }
        uint32_t alive = Walked(8, usable, usable ? Fails8<Patterns>(C, S, 0, sum, factor) : 0, Skip);
        for (size_t si = 1; alive && si < C.Stages.size(); ++si)
            alive &= ~Fails8<Patterns>(C, S, si, sum, factor);
        AddFaces(i, alive, Faces);
    }
    return i;
}

// The same sixteen windows at a time. (GCC 12 warns of its own 512-bit intrinsics here.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
VISTREL_TARGET_AVX512 VISTREL_INLINE __m512i CornerSums16(const int32_t* P, const int32_t* C)
{
    return _mm512_add_epi32(
        _mm512_sub_epi32(_mm512_sub_epi32(_mm512_loadu_si512(P + C[0]), _mm512_loadu_si512(P + C[1])),
                         _mm512_loadu_si512(P + C[2])),
        _mm512_loadu_si512(P + C[3]));
}

VISTREL_TARGET_AVX512 VISTREL_INLINE __m512i CodeBit16(const __m512i* G, int A, int B, int C, int D,
                                                       __m512i Middle, int Bit)
{
    const __m512i cell = _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(G[A], G[B]), G[C]), G[D]);
    return _mm512_maskz_mov_epi32(_mm512_cmp_epi32_mask(cell, Middle, _MM_CMPINT_NLT),
                                  _mm512_set1_epi32(Bit));
}

VISTREL_TARGET_AVX512 VISTREL_INLINE __mmask16 Left16(const TPlacedHaar& T, const int32_t* Sum, __m512 Factor)
{
    __m512 value = _mm512_add_ps(
        _mm512_mul_ps(_mm512_set1_ps(T.Weights[0]), _mm512_cvtepi32_ps(CornerSums16(Sum, T.Corners[0]))),
        _mm512_mul_ps(_mm512_set1_ps(T.Weights[1]), _mm512_cvtepi32_ps(CornerSums16(Sum, T.Corners[1]))));
    if (T.Third)
        value = _mm512_add_ps(value, _mm512_mul_ps(_mm512_set1_ps(T.Weights[2]),
                                                   _mm512_cvtepi32_ps(CornerSums16(Sum, T.Corners[2]))));
    value = _mm512_mul_ps(value, Factor);
    return _mm512_cmp_ps_mask(value, _mm512_set1_ps(T.Threshold), _CMP_LT_OQ);
}

VISTREL_TARGET_AVX512 VISTREL_INLINE __mmask16 Left16(const TPlacedPattern& T, const int32_t* Sum, __m512)
{
    __m512i g[16];
    for (int k = 0; k < 16; ++k)
        g[k] = _mm512_loadu_si512(Sum + T.Grid[k]);
    const __m512i middle = _mm512_add_epi32(_mm512_sub_epi32(_mm512_sub_epi32(g[5], g[6]), g[9]), g[10]);
    __m512i code =
        _mm512_or_si512(CodeBit16(g, 0, 1, 4, 5, middle, 128), CodeBit16(g, 1, 2, 5, 6, middle, 64));
    code = _mm512_or_si512(code, CodeBit16(g, 2, 3, 6, 7, middle, 32));
    code = _mm512_or_si512(code, CodeBit16(g, 6, 7, 10, 11, middle, 16));
    code = _mm512_or_si512(code, CodeBit16(g, 10, 11, 14, 15, middle, 8));
    code = _mm512_or_si512(code, CodeBit16(g, 9, 10, 13, 14, middle, 4));
    code = _mm512_or_si512(code, CodeBit16(g, 8, 9, 12, 13, middle, 2));
    code = _mm512_or_si512(code, CodeBit16(g, 4, 5, 8, 9, middle, 1));
    const __m512i word =
        _mm512_permutexvar_epi32(_mm512_srli_epi32(code, 5), _mm512_castsi256_si512(Load8(T.Subset)));
    const __m512i bit = _mm512_srlv_epi32(word, _mm512_and_si512(code, _mm512_set1_epi32(31)));
    return _mm512_test_epi32_mask(bit, _mm512_set1_epi32(1));
}

template <class TPlaced>
VISTREL_TARGET_AVX512 VISTREL_INLINE uint32_t StageFails16(const TStumpCascade::TStage& Stage,
                                                           const std::vector<TPlaced>& Stumps,
                                                           const int32_t* Sum, __m512 Factor)
{
    __m512i low = _mm512_setzero_si512(), high = _mm512_setzero_si512();
    for (int i = Stage.First; i < Stage.First + Stage.Count; ++i) {
        const auto& stump = Stumps[size_t(i)];
        const __mmask16 left = Left16(stump, Sum, Factor);
        const __m512i rise = _mm512_set1_epi64(stump.Rise);
        low = _mm512_mask_add_epi64(low, __mmask8(left), low, rise);
        high = _mm512_mask_add_epi64(high, __mmask8(left >> 8), high, rise);
    }
    const __m512i bar = _mm512_set1_epi64(Stage.Bar);
    return uint32_t(_mm512_cmplt_epi64_mask(low, bar)) | (uint32_t(_mm512_cmplt_epi64_mask(high, bar)) << 8);
}

template <bool Patterns>
VISTREL_TARGET_AVX512 VISTREL_INLINE uint32_t Fails16(const TStumpCascade& C, const TScalePlanes& S,
                                                      size_t Stage, const int32_t* Sum, __m512 Factor)
{
    if constexpr (Patterns)
        return StageFails16(C.Stages[Stage], S.Patterns, Sum, Factor);
    else
        return StageFails16(C.Stages[Stage], S.Haar, Sum, Factor);
}

VISTREL_TARGET_AVX512 VISTREL_INLINE __m256 Contrast8(__m256i Sum, __m256i Squares, __m512d Area,
                                                      uint32_t& Usable)
{
    const __m512d sum = _mm512_cvtepi32_pd(Sum), squares = _mm512_cvtepu32_pd(Squares);
    const __m512d spread = _mm512_sub_pd(_mm512_mul_pd(Area, squares), _mm512_mul_pd(sum, sum));
    const __mmask8 positive = _mm512_cmp_pd_mask(spread, _mm512_setzero_pd(), _CMP_GT_OQ);
    const __m256 factor = _mm512_cvtpd_ps(_mm512_div_pd(_mm512_set1_pd(1.), _mm512_sqrt_pd(spread)));
    const __mmask8 judged =
        _mm512_cmp_pd_mask(_mm512_mul_pd(Area, _mm512_cvtps_pd(factor)), _mm512_set1_pd(1e-1), _CMP_LT_OQ);
    Usable = uint32_t(positive & judged);
    return factor;
}

template <bool Patterns>
VISTREL_TARGET_AVX512 int32_t RowAvx512(const TStumpCascade& C, const TScalePlanes& S, int32_t RowStart,
                                        int32_t First, int32_t Last, bool& Skip, std::vector<int32_t>& Faces)
{
    const __m512d area = _mm512_set1_pd(S.NormArea);
    int32_t i = First;
    for (; i + 16 <= Last; i += 16) {
        const int32_t* sum = S.Sum + RowStart + i;
        uint32_t usable = 0xFFFF;
        __m512 factor = _mm512_set1_ps(1.f);
        if constexpr (!Patterns) {
            const __m512i sums = CornerSums16(sum, S.Norm),
                          squares = CornerSums16(S.Squares + RowStart + i, S.Norm);
            uint32_t low, high;
            const __m256 lowFactor =
                Contrast8(_mm512_castsi512_si256(sums), _mm512_castsi512_si256(squares), area, low);
            const __m256 highFactor = Contrast8(_mm512_extracti64x4_epi64(sums, 1),
                                                _mm512_extracti64x4_epi64(squares, 1), area, high);
            usable = low | (high << 8);
            factor = _mm512_insertf32x8(_mm512_castps256_ps512(lowFactor), highFactor, 1);
        }
        uint32_t alive = Walked(16, usable, usable ? Fails16<Patterns>(C, S, 0, sum, factor) : 0, Skip);
        for (size_t si = 1; alive && si < C.Stages.size(); ++si)
            alive &= ~Fails16<Patterns>(C, S, si, sum, factor);
        AddFaces(i, alive, Faces);
    }
    return i;
}
#pragma GCC diagnostic pop

// The scale's planes: the picture brought down as OpenCV brings it, its integral (and for Haar features the
// integral of its squares), and every stump placed on them.
void Prepare(const TStumpCascade& C, const cv::Mat& Grey, float Scale, cv::Size Size, cv::Mat& Sum,
             cv::Mat& Squares, TScalePlanes& S)
{
    cv::Mat scaled;
    cv::resize(Grey, scaled, Size, 1. / Scale, 1. / Scale, cv::INTER_LINEAR_EXACT);
    if (C.Patterns)
        cv::integral(scaled, Sum, CV_32S);
    else
        cv::integral(scaled, Sum, Squares, CV_32S, CV_32S);
    const int planes = C.Patterns ? 1 : 2;
    S.ColumnStep = Scale >= 2 ? 1 : 2;
    if (S.ColumnStep == 1) {
        S.Sum = Sum.ptr<int32_t>();
        S.Squares = C.Patterns ? nullptr : Squares.ptr<int32_t>();
        S.Step = int32_t(Sum.step1());
        S.OddHalf = 0;
    } else {
        // Even columns in the first half of each plane, odd ones in the second.
        const int32_t rows = Sum.rows, columns = Sum.cols;
        S.Step = (columns + 1) / 2;
        S.OddHalf = rows * S.Step;
        S.Halves.assign(size_t(S.OddHalf) * 2 * size_t(planes), 0);
        for (int plane = 0; plane < planes; ++plane) {
            const cv::Mat& from = plane == 0 ? Sum : Squares;
            int32_t* to = S.Halves.data() + size_t(plane) * 2 * size_t(S.OddHalf);
            for (int32_t y = 0; y < rows; ++y) {
                const int32_t* row = from.ptr<int32_t>(y);
                int32_t* even = to + size_t(y) * size_t(S.Step);
                int32_t* odd = even + S.OddHalf;
                // One pass over each half. GCC 12, checking shifts or signed overflow (the sanitizer build),
                // built the single pass that picked the half per column, ((x & 1) ? odd : even)[x >> 1],
                // with the even columns' index read from a slot only the odd ones wrote: it wrote far
                // outside the planes from the first column on.
                for (int32_t x = 0, i = 0; x < columns; x += 2, ++i)
                    even[i] = row[x];
                for (int32_t x = 1, i = 0; x < columns; x += 2, ++i)
                    odd[i] = row[x];
            }
        }
        S.Sum = S.Halves.data();
        S.Squares = C.Patterns ? nullptr : S.Halves.data() + 2 * size_t(S.OddHalf);
    }
    if (C.Patterns) {
        S.Patterns.resize(C.Stumps.size());
        for (size_t i = 0; i < C.Stumps.size(); ++i) {
            const TStumpCascade::TStump& stump = C.Stumps[i];
            const cv::Rect& cell = C.Blocks[size_t(stump.Feature)];
            TPlacedPattern& placed = S.Patterns[i];
            for (int row = 0; row < 4; ++row)
                for (int column = 0; column < 4; ++column)
                    placed.Grid[row * 4 + column] =
                        S.Offset(cell.x + column * cell.width, cell.y + row * cell.height);
            placed.Subset = C.Subsets.data() + stump.Subset;
            placed.Left = stump.Left;
            placed.Right = stump.Right;
            placed.Rise = stump.Rise;
        }
        return;
    }
    const cv::Rect norm(1, 1, C.Window.width - 2, C.Window.height - 2);
    S.Place(norm, S.Norm);
    S.NormArea = double(norm.area());
    S.Haar.resize(C.Stumps.size());
    for (size_t i = 0; i < C.Stumps.size(); ++i) {
        const TStumpCascade::TStump& stump = C.Stumps[i];
        const TStumpCascade::THaarFeature& feature = C.HaarFeatures[size_t(stump.Feature)];
        TPlacedHaar& placed = S.Haar[i];
        for (int r = 0; r < 3; ++r) {
            S.Place(feature.Rects[r], placed.Corners[r]);
            placed.Weights[r] = feature.Weights[r];
        }
        placed.Third = feature.Weights[2] != 0.0f;
        placed.Threshold = stump.Threshold;
        placed.Left = stump.Left;
        placed.Right = stump.Right;
        placed.Rise = stump.Rise;
    }
}

} // namespace

std::shared_ptr<const TStumpCascade> LoadStumpCascade(const std::string& File)
{
    static std::mutex guard;
    static std::map<std::string, std::shared_ptr<const TStumpCascade>> read;
    std::lock_guard lock(guard);
    const auto found = read.find(File);
    if (found != read.end())
        return found->second;
    return read[File] = Read(File);
}

bool CascadeHits(const TStumpCascade& Cascade, const cv::Mat& Grey, double ScaleStep, cv::Size Smallest,
                 cv::Size Largest, std::vector<cv::Rect>& Hits)
{
    Hits.clear();
    CV_Assert(ScaleStep > 1 && Grey.type() == CV_8UC1);
    const cv::Size picture = Grey.size();
    if (Largest.width == 0 || Largest.height == 0)
        Largest = picture;
    std::vector<float> scales;
    for (double factor = 1;; factor *= ScaleStep) {
        const cv::Size window(cvRound(Cascade.Window.width * factor),
                              cvRound(Cascade.Window.height * factor));
        if (window.width > Largest.width || window.height > Largest.height || window.width > picture.width ||
            window.height > picture.height)
            break;
        if (window.width < Smallest.width || window.height < Smallest.height)
            continue;
        scales.push_back(float(factor));
    }
    if (scales.empty())
        return false;
    // The scaled picture's size, and the windows' top left corners searched in it.
    const auto scaledSize = [&](float Scale) {
        return cv::Size(cvRound(float(picture.width) / Scale), cvRound(float(picture.height) / Scale));
    };
    const auto searched = [&](cv::Size Scaled) {
        return cv::Size(std::max(Scaled.width + 1 - Cascade.Window.width, 0),
                        std::max(Scaled.height + 1 - Cascade.Window.height, 0));
    };
    // OpenCV cuts the rows into stripes, as many as the first size has columns of 32 windows, and a row past
    // the last whole stripe is not searched.
    const int stripes = cvCeil(searched(scaledSize(scales.front())).width / 32.);
    if (stripes == 0)
        return true;
    const TVectorLevel level = VectorLevel();
    cv::Mat sum, squares;
    TScalePlanes planes;
    std::vector<int32_t> faces;
    for (const float scale : scales) {
        const cv::Size scaled = scaledSize(scale), area = searched(scaled);
        Prepare(Cascade, Grey, scale, scaled, sum, squares, planes);
        const int step = planes.ColumnStep;
        const int stripe = std::max((area.height / step + stripes - 1) / stripes, 1) * step;
        const int lastRow = std::min(stripes * stripe, area.height);
        const int32_t columns = (area.width + step - 1) / step;
        const cv::Size window(cvRound(float(Cascade.Window.width) * scale),
                              cvRound(float(Cascade.Window.height) * scale));
        for (int y = 0; y < lastRow; y += step) {
            faces.clear();
            const int32_t rowStart = y * planes.Step;
            bool skip = false;
            int32_t first = 0;
            if (level >= TVectorLevel::Avx512)
                first = Cascade.Patterns
                            ? RowAvx512<true>(Cascade, planes, rowStart, first, columns, skip, faces)
                            : RowAvx512<false>(Cascade, planes, rowStart, first, columns, skip, faces);
            if (level >= TVectorLevel::Avx2)
                first = Cascade.Patterns
                            ? RowAvx2<true>(Cascade, planes, rowStart, first, columns, skip, faces)
                            : RowAvx2<false>(Cascade, planes, rowStart, first, columns, skip, faces);
            RowScalar(Cascade, planes, rowStart, first, columns, skip, faces);
            for (const int32_t column : faces)
                Hits.emplace_back(cvRound(float(column * step) * scale), cvRound(float(y) * scale),
                                  window.width, window.height);
        }
    }
    return true;
}
