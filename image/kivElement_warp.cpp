// Warp rendering: a layer resampled through a warp field (at its own size or through a scale), the
// closed mouth's seam drawn along the field's lip line, and the soft blur stamp that softens it.
#include "image/kivElement.h"

#include "image/Parallel.h"
#include "image/PlaneKernelSupport.h"
#include "image/VectorDispatch.h"
#include "image/kivSelect.h"
#include "image/kivWVector.h"

#include <climits>
#include <cmath>
#include <vector>

namespace
{

// Round with halves to even for the small values a resampler produces (|V| < 2^51): adding and
// taking off 1.5 * 2^52 leaves the nearest integer under the default rounding, as nearbyint does.
inline double RoundSmall(double V)
{
    constexpr double Magic = 6755399441055744.0;
    return (V + Magic) - Magic;
}

inline Byte ToByte(double V)
{
    const double r = RoundSmall(V);
    return Byte(r <= 0 ? 0 : r >= 255 ? 255 : int32_t(r));
}

// Far-off positions read nothing either way; keeping them in this range keeps the integer parts exact.
constexpr double PositionLimit = 4e9;

inline double SafePosition(double P, double Unmoved)
{
    if (std::isnan(P))
        return Unmoved;
    return std::clamp(P, -PositionLimit, PositionLimit);
}

// The lip-line mask's value at a real field position, bilinear; 0 off the mask's inner part.
double EdgeValueAt(const TKIVWVector& Vector, double SX, double SY)
{
    const double gx = SX - Vector.FLeft, gy = SY - Vector.FTop;
    if (!(gx > 1 && gx < Vector.FGridWidth - 2 && gy > 1 && gy < Vector.FGridHeight - 2))
        return 0;
    const int32_t i = Trunc(gx), j = Trunc(gy);
    const double fx = gx - i, fy = gy - j;
    const TChannel& mask = *Vector.FEdgeMask->FCoverage;
    const Byte* e0 = mask.Row(j) + i;
    const Byte* e1 = mask.Row(j + 1) + i;
    return (1 - fy) * ((1 - fx) * e0[0] + fx * e0[1]) + fy * ((1 - fx) * e1[0] + fx * e1[1]);
}

constexpr double EdgePixelLevel = 16;

// Where the lip line runs: the box of the edge pixels and one row per column of it.
struct TLipLine {
    int32_t L = 0, R = 0, T = 0, B = 0;
    std::vector<int32_t> C;
    bool Empty() const { return R <= L; }
};

void SmoothLine(std::vector<int32_t>& C, int32_t Reach, int32_t Passes)
{
    const int32_t n = int32_t(C.size());
    for (int32_t pass = 0; pass < Passes; ++pass)
        for (int32_t c = Reach; c <= n - 1 - Reach; ++c) {
            double sum = 0;
            for (int32_t k = c - Reach; k <= c + Reach; ++k)
                sum += C[k];
            C[c] = Round(sum / (2 * Reach + 1));
        }
}

// The lip line among the layer pixels [X0, X1] x [Y0, Y1], each read at its field position.
TLipLine DeriveLipLine(const TKIVWVector& Vector, int64_t X0, int64_t X1, int64_t Y0, int64_t Y1,
                       int32_t OffsetX, int32_t OffsetY, double Scale)
{
    TLipLine line;
    // Only pixels whose field position lies next to a marked cell can be edge pixels.
    const TChannel& mask = *Vector.FEdgeMask->FCoverage;
    int32_t mx0 = INT32_MAX, mx1 = INT32_MIN, my0 = INT32_MAX, my1 = INT32_MIN;
    for (int32_t y = 0; y < mask.FHeight; ++y) {
        const Byte* row = mask.Row(y);
        for (int32_t x = 0; x < mask.FWidth; ++x)
            if (row[x]) {
                mx0 = std::min(mx0, x);
                mx1 = std::max(mx1, x);
                my0 = std::min(my0, y);
                my1 = std::max(my1, y);
            }
    }
    if (mx0 == INT32_MAX)
        return line;
    const auto layerSpan = [&](int32_t First, int32_t Last, int32_t Origin, int32_t Offset, int64_t& A,
                               int64_t& B) {
        const double lo = (First - 1.0 + Origin) / Scale + Offset,
                     hi = (Last + 1.0 + Origin) / Scale + Offset;
        A = std::max<int64_t>(A, int64_t(std::max(std::floor(lo), -PositionLimit)) - 1);
        B = std::min<int64_t>(B, int64_t(std::min(std::ceil(hi), PositionLimit)) + 1);
    };
    layerSpan(mx0, mx1, Vector.FLeft, OffsetX, X0, X1);
    layerSpan(my0, my1, Vector.FTop, OffsetY, Y0, Y1);
    if (X0 > X1 || Y0 > Y1)
        return line;

    const int32_t w = int32_t(X1 - X0 + 1), h = int32_t(Y1 - Y0 + 1);
    TArray2D<Byte> edge(w, h);
    int64_t L = INT64_MAX, R = INT64_MIN, T = INT64_MAX, B = INT64_MIN;
    for (int32_t v = 0; v < h; ++v)
        for (int32_t u = 0; u < w; ++u) {
            const int64_t x = X0 + u, y = Y0 + v;
            if (EdgeValueAt(Vector, Scale * double(x - OffsetX), Scale * double(y - OffsetY)) >
                EdgePixelLevel) {
                edge(u, v) = 1;
                L = std::min(L, x);
                R = std::max(R, x + 1);
                T = std::min(T, y);
                B = std::max(B, y + 1);
            }
        }
    if (L == INT64_MAX)
        return line;
    line.L = int32_t(L);
    line.R = int32_t(R);
    line.T = int32_t(T);
    line.B = int32_t(B);
    const int32_t n = line.R - line.L;
    line.C.resize(n);
    for (int32_t c = 0; c < n; ++c) {
        int32_t hi = line.T, lo = line.B - 1;
        for (int32_t y = line.T; y < line.B; ++y)
            if (edge(int32_t(line.L + c - X0), int32_t(y - Y0))) {
                hi = std::max(hi, y);
                lo = std::min(lo, y);
            }
        line.C[c] = Round((double(hi) + lo) / 2);
    }
    SmoothLine(line.C, 1, 3);
    if (n > 50)
        SmoothLine(line.C, 2, 2);
    if (n > 100)
        SmoothLine(line.C, 4, 2);
    return line;
}

// Half the width of the seam band's margin at the line's ends, in layer pixels.
int32_t SeamMargin(const TKIVWVector& Vector, double Scale)
{
    return Round(std::min(Vector.FEdgeMask->FBrushSize / Scale, 1e9));
}

// (GCC 12 warns of its own 512-bit intrinsics in the wide path.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The per-pixel work of a render, over raw rows; the planes are this layer's and Source's.
class TWarpRenderer
{
  public:
    TWarpRenderer(TKIVLayer& Dest, const TKIVLayer& Source, const TKIVWVector& Vector, int32_t OffsetX,
                  int32_t OffsetY, double Scale, TInterpolation Interpolation, const TLipLine& Line)
        : FVector(Vector), FOffsetX(OffsetX), FOffsetY(OffsetY), FScale(Scale), FInterpolation(Interpolation),
          FLine(Line)
    {
        FSameSize = Vector.FGridWidth == Dest.FWidth && Vector.FGridHeight == Dest.FHeight;
        FOut[0] = Dest.FRed.get();
        FOut[1] = Dest.FGreen.get();
        FOut[2] = Dest.FBlue.get();
        FIn[0] = Source.FRed.get();
        FIn[1] = Source.FGreen.get();
        FIn[2] = Source.FBlue.get();
        FPlanes = 3;
        if (Dest.FHasAlpha) {
            FOut[3] = Dest.FAlpha.get();
            // A source without alpha is opaque.
            FIn[3] = Source.FHasAlpha ? Source.FAlpha.get() : nullptr;
            FPlanes = 4;
        }
        FLeft = Dest.FLeft;
        FTop = Dest.FTop;
        FRight = int64_t(Dest.FLeft) + Dest.FWidth - 1;
        FBottom = int64_t(Dest.FTop) + Dest.FHeight - 1;
        const TChannel& s = *Source.FRed;
        FSourceLeft = s.FLeft;
        FSourceTop = s.FTop;
        FSourceRight = int64_t(s.FLeft) + s.FWidth - 1;
        FSourceBottom = int64_t(s.FTop) + s.FHeight - 1;
        FSourceStride = s.FWidth;
        FSourceCount = int64_t(s.FWidth) * s.FHeight;
        for (int32_t k = 0; k < 3; ++k)
            FInBase[k] = FIn[k]->FPixels.Data();
        const auto sameFrame = [&](const TChannel& p) {
            return p.FLeft == s.FLeft && p.FTop == s.FTop && p.FWidth == s.FWidth && p.FHeight == s.FHeight;
        };
        FSharedFrame = sameFrame(*FIn[1]) && sameFrame(*FIn[2]);
        if (Dest.FSelection && Dest.FSelection->FActive)
            FSelection = Dest.FSelection->FCoverage.get();
        // Eight at a time where every offset into the source fits in 32 bits.
        FEight = FSameSize && Interpolation == ipBilinear && FPlanes == 3 && FSharedFrame &&
                 int64_t(s.FWidth) * (int64_t(s.FHeight) + 1) < INT32_MAX &&
                 VectorLevel() >= TVectorLevel::Avx2;
        FEightWide = FEight && VectorLevel() >= TVectorLevel::Avx512;
        // Through a scale, eight at a time where only the field moves a pixel.
        FScaled = !FSameSize && Interpolation == ipBilinear && FPlanes == 3 && FSharedFrame && !FSelection &&
                  !(Vector.FRegion && Vector.FRegion->FActive) && Vector.FGridWidth > 0 &&
                  Vector.FGridHeight > 0 && int64_t(s.FWidth) * (int64_t(s.FHeight) + 1) < INT32_MAX &&
                  VectorLevel() >= TVectorLevel::Avx2;
        FScaledWide = FScaled && VectorLevel() >= TVectorLevel::Avx512;
        // Dividing by a power of two is multiplying by its reciprocal, exactly and much faster.
        int exponent = 0;
        if (FScaled && std::frexp(Scale, &exponent) == 0.5 && exponent > -1000 && exponent < 1000)
            FExactInverse = 1 / Scale;
        // Positions whose whole part is their floor and whose 2 x 2 block is inside both rectangles.
        FFastLeft = double(std::max<int64_t>({FLeft, FSourceLeft, 0}));
        FFastTop = double(std::max<int64_t>({FTop, FSourceTop, 0}));
        FFastRight = double(std::min(FRight, FSourceRight));
        FFastBottom = double(std::min(FBottom, FSourceBottom));
        if (!FSameSize && Vector.FHasEdgeMask && !Line.Empty()) {
            const int32_t margin = SeamMargin(Vector, Scale);
            FSeamFirst = int64_t(Line.L) + margin + 1;
            FSeamLast = int64_t(Line.R) - margin - 1;
        }
    }

    // The field columns of layer columns X0 .. X1 - 1 on the scaled path, which every row shares.
    void PrepareColumns(int32_t X0, int32_t X1)
    {
        if (!FScaled)
            return;
        FColumnsFirst = X0;
        const size_t n = size_t(X1 - X0);
        FCell0.resize(n);
        FCell1.resize(n);
        FFraction.resize(n);
        FKeep.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const TGridAxis col = LocateOnGrid(FScale * (double(X0 + int32_t(i)) - FOffsetX) - FVector.FLeft,
                                               FVector.FGridWidth);
            FCell0[i] = col.Cell;
            FCell1[i] = col.Fraction == 0 ? col.Cell : col.Cell + 1;
            FFraction[i] = col.Fraction;
            FKeep[i] = 1 - col.Fraction;
        }
    }

    void Rows(int32_t First, int32_t Last, int32_t X0, int32_t X1) const
    {
        TScaledRow across;
        for (int32_t y = First; y < Last; ++y)
            Row(y, X0, X1, across);
    }

  private:
    // One field row interpolated along the layer's columns, both shifts.
    struct TFieldRowSums {
        int32_t Row = -1;
        std::vector<double> X, Y;
    };

    // The scaled field interpolated along the columns of the pair of field rows around a layer row, the
    // pair's fraction to come: every layer row between the two field rows shares it, and the lower row
    // of one pair is the upper row of the next, so each field row is interpolated once.
    struct TScaledRow {
        TFieldRowSums Slot[2];
        const double *X0 = nullptr, *X1 = nullptr, *Y0 = nullptr, *Y1 = nullptr;
        double Fraction = 0;
    };

    void Row(int32_t Y, int32_t X0, int32_t X1, TScaledRow& Across) const
    {
        Byte* out[4];
        for (int32_t k = 0; k < FPlanes; ++k)
            out[k] = FOut[k]->Row(Y - FTop) - FLeft;
        const Byte* selection = nullptr;
        if (FSelection) {
            const int64_t sy = int64_t(Y) - FSelection->FTop;
            if (sy < 0 || sy >= FSelection->FHeight)
                return;
            selection = FSelection->Row(int32_t(sy)) - FSelection->FLeft;
        }
        if (FScaled && (FSeamFirst > FSeamLast || Y < FLine.T || Y >= FLine.B)) {
            ScaledRow(Y, X0, X1, out, Across);
            return;
        }
        const int64_t selectionLeft = FSelection ? FSelection->FLeft : 0;
        const int64_t selectionRight = FSelection ? int64_t(FSelection->FLeft) + FSelection->FWidth : 0;
        const double vy = double(Y) - FOffsetY;
        // At the field's own size every position is a whole cell: one field row serves the layer row.
        const float* fieldX = nullptr;
        const float* fieldY = nullptr;
        const Byte* region = nullptr;
        bool regionRowOut = false;
        if (FSameSize) {
            const int32_t gridRow = LocateOnGrid(vy - FVector.FTop, FVector.FGridHeight).Cell;
            fieldX = FVector.FVector.X.Row(gridRow);
            fieldY = FVector.FVector.Y.Row(gridRow);
            if (FVector.FRegion && FVector.FRegion->FActive) {
                const TChannel& cover = *FVector.FRegion->FCoverage;
                const int64_t ry = int64_t(gridRow) + FVector.FTop - cover.FTop;
                regionRowOut = ry < 0 || ry >= cover.FHeight;
                if (!regionRowOut)
                    region = cover.Row(int32_t(ry));
            }
        }
        const int64_t regionFirst = region ? int64_t(FVector.FRegion->FCoverage->FLeft) - FVector.FLeft : 0;
        const int64_t regionEnd = region ? regionFirst + FVector.FRegion->FCoverage->FWidth : 0;
        const bool regionActive = FVector.FRegion && FVector.FRegion->FActive;
        const TEightRow eightRow{fieldX, fieldY,      regionActive, regionActive && (regionRowOut || !region),
                                 region, regionFirst, regionEnd};
        const bool eight = FEight && fieldX && !selection;
        const TBilinearFrame frame = Frame(out);
        for (int32_t x = X0; x < X1; ++x) {
            if (eight && x + 8 <= X1 &&
                (FEightWide ? EightInteriorWide(eightRow, x, Y, frame)
                            : EightInterior(eightRow, x, Y, frame))) {
                x += 7;
                continue;
            }
            double f = 1;
            if (selection) {
                if (x < selectionLeft || x >= selectionRight)
                    continue;
                const Byte s = selection[x];
                if (s == 0)
                    continue;
                if (s < 255)
                    f = s / 255.0;
            }
            double px, py;
            if (fieldX) {
                const int64_t col =
                    std::clamp<int64_t>(int64_t(x) - FOffsetX - FVector.FLeft, 0, FVector.FGridWidth - 1);
                double dx = 0, dy = 0;
                const bool covered = !FVector.FRegion || !FVector.FRegion->FActive ||
                                     (!regionRowOut && region && col >= regionFirst && col < regionEnd &&
                                      region[col - regionFirst]);
                if (covered) {
                    dx = fieldX[col];
                    dy = fieldY[col];
                }
                px = x + f * dx;
                py = Y + f * dy;
            } else {
                SourcePosition(x, Y, double(x) - FOffsetX, vy, f, px, py);
            }
            Put(px, py, x, Y, out);
        }
    }

    // Layer pixel X of row Y from source position (PX, PY).
    void Put(double PX, double PY, int32_t X, int32_t Y, Byte* const* Out) const
    {
        if (FInterpolation == ipBilinear && FPlanes == 3 && FSharedFrame && PX >= FFastLeft &&
            PX < FFastRight && PY >= FFastTop && PY < FFastBottom) {
            BilinearInterior(PX, PY, Out, X);
            return;
        }
        Byte v[4];
        Sample(SafePosition(PX, X), SafePosition(PY, Y), X, Y, v);
        for (int32_t k = 0; k < FPlanes; ++k)
            Out[k][X] = v[k];
    }

    // What the eight-at-a-time bilinear reads and writes for one layer row, copied out of the renderer
    // so that the loops keep it in registers: their byte stores may alias any member.
    struct TBilinearFrame {
        const Byte* In[3];
        Byte* Out[3];
        ptrdiff_t Stride;
        int64_t Count;
        double SourceLeft, SourceTop;
        double FastLeft, FastTop, FastRight, FastBottom;
    };

    TBilinearFrame Frame(Byte* const* Out) const
    {
        return {{FInBase[0], FInBase[1], FInBase[2]},
                {Out[0], Out[1], Out[2]},
                FSourceStride,
                FSourceCount,
                double(FSourceLeft),
                double(FSourceTop),
                FFastLeft,
                FFastTop,
                FFastRight,
                FFastBottom};
    }

    // A row of the scaled path where nothing but the field moves a pixel: eight at a time where the eight
    // sample inside the source.
    void ScaledRow(int32_t Y, int32_t X0, int32_t X1, Byte* const* Out, TScaledRow& R) const
    {
        const double vy = double(Y) - FOffsetY;
        const TGridAxis row = LocateOnGrid(FScale * vy - FVector.FTop, FVector.FGridHeight);
        const int32_t lower = row.Fraction == 0 ? row.Cell : row.Cell + 1;
        const TFieldRowSums& upper = FieldRowSums(R, row.Cell, lower);
        const TFieldRowSums& below = FieldRowSums(R, lower, row.Cell);
        R.X0 = upper.X.data();
        R.Y0 = upper.Y.data();
        R.X1 = below.X.data();
        R.Y1 = below.Y.data();
        R.Fraction = row.Fraction;
        const TBilinearFrame frame = Frame(Out);
        for (int32_t x = X0; x < X1;) {
            x = FScaledWide ? ScaledRunWide(R, x, X1, Y, frame) : ScaledRunAvx2(R, x, X1, Y, frame);
            // The eight from x on (or the last few) leave the interior: one at a time.
            const int32_t end = std::min(x + 8, X1);
            for (; x < end; ++x) {
                double px, py;
                SourcePosition(x, Y, double(x) - FOffsetX, vy, 1, px, py);
                Put(px, py, x, Y, Out);
            }
        }
    }

    // Field row Row interpolated along the columns, kept in a slot that does not hold row Keep.
    const TFieldRowSums& FieldRowSums(TScaledRow& R, int32_t Row, int32_t Keep) const
    {
        for (const TFieldRowSums& slot : R.Slot)
            if (slot.Row == Row)
                return slot;
        TFieldRowSums& slot = R.Slot[R.Slot[0].Row == Keep ? 1 : 0];
        const size_t n = FCell0.size();
        slot.X.resize(n);
        slot.Y.resize(n);
        const float* grids[2] = {FVector.FVector.X.Row(Row), FVector.FVector.Y.Row(Row)};
        double* sums[2] = {slot.X.data(), slot.Y.data()};
        for (size_t k = 0; k < 2; ++k) {
            // InterpolateGrid's sums along the row, with its operations.
            size_t i = VectorLevel() >= TVectorLevel::Avx2 ? AlongRowAvx2(grids[k], sums[k]) : 0;
            for (; i < n; ++i)
                sums[k][i] =
                    FKeep[i] * double(grids[k][FCell0[i]]) + FFraction[i] * double(grids[k][FCell1[i]]);
        }
        slot.Row = Row;
        return slot;
    }

    // The interpolation along one field row, eight columns at a time; returns the first column it left.
    VISTREL_TARGET_AVX2 size_t AlongRowAvx2(const float* Grid, double* Sums) const
    {
        const size_t n = FCell0.size();
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256 left = _mm256_i32gather_ps(
                Grid, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&FCell0[i])), 4);
            const __m256 right = _mm256_i32gather_ps(
                Grid, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&FCell1[i])), 4);
            for (size_t h = 0; h < 2; ++h) {
                const __m256d a =
                    _mm256_cvtps_pd(h ? _mm256_extractf128_ps(left, 1) : _mm256_castps256_ps128(left));
                const __m256d b =
                    _mm256_cvtps_pd(h ? _mm256_extractf128_ps(right, 1) : _mm256_castps256_ps128(right));
                _mm256_storeu_pd(Sums + i + 4 * h,
                                 _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(&FKeep[i + 4 * h]), a),
                                               _mm256_mul_pd(_mm256_loadu_pd(&FFraction[i + 4 * h]), b)));
            }
        }
        return i;
    }

    // Layer pixels X .. End - 1 of row Y through the scaled field, eight at a time, as SourcePosition and
    // Put take them one by one, while all eight take the bilinear interior; returns the first pixel left.
    VISTREL_TARGET_AVX2 int32_t ScaledRunAvx2(const TScaledRow& R, int32_t X, int32_t End, int32_t Y,
                                              const TBilinearFrame& F) const
    {
        const __m256d rf = _mm256_set1_pd(R.Fraction);
        const __m256d keepRow = _mm256_sub_pd(_mm256_set1_pd(1.0), rf);
        const double exactInverse = FExactInverse;
        const __m256d scale = _mm256_set1_pd(FScale), inverse = _mm256_set1_pd(exactInverse);
        const __m256d y = _mm256_set1_pd(double(Y));
        const ptrdiff_t first = FColumnsFirst;
        for (; X + 8 <= End; X += 8) {
            __m256d px[2], py[2];
            for (int32_t h = 0; h < 2; ++h) {
                // The operations of InterpolateGrid: its shortcuts for a fraction of 0 differ from the full
                // sum at most in the sign of a zero, which adding the pixel's own coordinate takes away.
                const ptrdiff_t at = X + 4 * h - first;
                const __m256d dx = _mm256_add_pd(_mm256_mul_pd(keepRow, _mm256_loadu_pd(R.X0 + at)),
                                                 _mm256_mul_pd(rf, _mm256_loadu_pd(R.X1 + at)));
                const __m256d dy = _mm256_add_pd(_mm256_mul_pd(keepRow, _mm256_loadu_pd(R.Y0 + at)),
                                                 _mm256_mul_pd(rf, _mm256_loadu_pd(R.Y1 + at)));
                const __m256d sx = exactInverse ? _mm256_mul_pd(dx, inverse) : _mm256_div_pd(dx, scale);
                const __m256d sy = exactInverse ? _mm256_mul_pd(dy, inverse) : _mm256_div_pd(dy, scale);
                px[h] = _mm256_add_pd(
                    _mm256_add_pd(_mm256_set1_pd(double(X + 4 * h)), _mm256_setr_pd(0, 1, 2, 3)), sx);
                py[h] = _mm256_add_pd(y, sy);
            }
            if (!EightBilinear(F, px, py, X))
                break;
        }
        return X;
    }

    VISTREL_TARGET_AVX512 int32_t ScaledRunWide(const TScaledRow& R, int32_t X, int32_t End, int32_t Y,
                                                const TBilinearFrame& F) const
    {
        const __m512d rf = _mm512_set1_pd(R.Fraction);
        const __m512d keepRow = _mm512_sub_pd(_mm512_set1_pd(1.0), rf);
        const double exactInverse = FExactInverse;
        const __m512d scale = _mm512_set1_pd(FScale), inverse = _mm512_set1_pd(exactInverse);
        const __m512d y = _mm512_set1_pd(double(Y)), lanes = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
        const TBilinearFrame frame = F;
        const double *x0 = R.X0 - FColumnsFirst, *x1 = R.X1 - FColumnsFirst, *y0 = R.Y0 - FColumnsFirst,
                     *y1 = R.Y1 - FColumnsFirst;
        for (; X + 8 <= End; X += 8) {
            const __m512d dx = _mm512_add_pd(_mm512_mul_pd(keepRow, _mm512_loadu_pd(x0 + X)),
                                             _mm512_mul_pd(rf, _mm512_loadu_pd(x1 + X)));
            const __m512d dy = _mm512_add_pd(_mm512_mul_pd(keepRow, _mm512_loadu_pd(y0 + X)),
                                             _mm512_mul_pd(rf, _mm512_loadu_pd(y1 + X)));
            const __m512d sx = exactInverse ? _mm512_mul_pd(dx, inverse) : _mm512_div_pd(dx, scale);
            const __m512d sy = exactInverse ? _mm512_mul_pd(dy, inverse) : _mm512_div_pd(dy, scale);
            const __m512d px = _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(double(X)), lanes), sx);
            const __m512d py = _mm512_add_pd(y, sy);
            if (!EightBilinearWide(frame, px, py, X))
                break;
        }
        return X;
    }

    // The field's row for one layer row at the field's own size, and its region's row.
    struct TEightRow {
        const float *FieldX, *FieldY;
        bool RegionActive, RegionRowOut;
        const Byte* Region;
        int64_t RegionFirst, RegionEnd;
    };

    // Sixteen bytes of a plane from Base on and, for eight blocks inside them, the indices of their
    // upper-left corners (low half) and of the corners right of them (high half).
    struct TWindow {
        int64_t Base;
        __m128i Index;
    };

    // Whether the eight blocks at flat offsets At all start within one sixteen-byte window, as they do
    // where the field is smooth: byte shuffles then read them in place of the slower gathers.
    VISTREL_TARGET_AVX2 VISTREL_INLINE static bool Window(const TBilinearFrame& F, __m256i At, TWindow& W)
    {
        W.Base = int64_t(_mm256_cvtsi256_si32(At)) - 3;
        if (W.Base < 0 || W.Base + F.Stride + 16 > F.Count)
            return false;
        const __m256i rel = _mm256_sub_epi32(At, _mm256_set1_epi32(int32_t(W.Base)));
        const __m256i limit = _mm256_set1_epi32(14);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_min_epu32(rel, limit), rel)) != -1)
            return false;
        const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,
                                              4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m256i bytes = _mm256_shuffle_epi8(rel, pick);
        const __m128i first =
            _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        W.Index = _mm_unpacklo_epi64(first, _mm_add_epi8(first, _mm_set1_epi8(1)));
        return true;
    }

    // The corners of plane K's eight 2 x 2 blocks at flat offsets At, as 32-bit values: upper left,
    // upper right, lower left, lower right. Below holds each block's lower offset less two.
    VISTREL_TARGET_AVX2 VISTREL_INLINE static void Corners(const TBilinearFrame& F, int32_t K, __m256i At,
                                                           __m256i Below, const TWindow* W, __m256i* P)
    {
        if (W) {
            const Byte* from = F.In[K] + W->Base;
            const __m128i upper =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), W->Index);
            const __m128i lower = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + F.Stride)), W->Index);
            P[0] = _mm256_cvtepu8_epi32(upper);
            P[1] = _mm256_cvtepu8_epi32(_mm_srli_si128(upper, 8));
            P[2] = _mm256_cvtepu8_epi32(lower);
            P[3] = _mm256_cvtepu8_epi32(_mm_srli_si128(lower, 8));
            return;
        }
        const __m256i low = _mm256_set1_epi32(0xFF);
        const int* base = reinterpret_cast<const int*>(F.In[K]);
        const __m256i upper = _mm256_i32gather_epi32(base, At, 1),
                      lower = _mm256_i32gather_epi32(base, Below, 1);
        P[0] = _mm256_and_si256(upper, low);
        P[1] = _mm256_and_si256(_mm256_srli_epi32(upper, 8), low);
        P[2] = _mm256_and_si256(_mm256_srli_epi32(lower, 16), low);
        P[3] = _mm256_srli_epi32(lower, 24);
    }

    // The field's shifts of layer pixels X .. X + 7 of the row, none where the region leaves a pixel out;
    // false when the eight do not lie wholly inside the field, or cross the region's edge.
    VISTREL_TARGET_AVX2 inline bool EightShifts(const TEightRow& R, int32_t X, __m256& Dx, __m256& Dy) const
    {
        const int64_t col = int64_t(X) - FOffsetX - FVector.FLeft;
        if (col < 0 || col + 8 > FVector.FGridWidth)
            return false;
        Dx = _mm256_loadu_ps(R.FieldX + col);
        Dy = _mm256_loadu_ps(R.FieldY + col);
        if (!R.RegionActive)
            return true;
        if (R.RegionRowOut) {
            Dx = Dy = _mm256_setzero_ps();
            return true;
        }
        if (col < R.RegionFirst || col + 8 > R.RegionEnd)
            return false;
        const __m256i cover = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(R.Region + (col - R.RegionFirst))));
        const __m256 covered = _mm256_castsi256_ps(
            _mm256_xor_si256(_mm256_cmpeq_epi32(cover, _mm256_setzero_si256()), _mm256_set1_epi32(-1)));
        Dx = _mm256_and_ps(Dx, covered);
        Dy = _mm256_and_ps(Dy, covered);
        return true;
    }

    // Layer pixels X .. X + 7 of row Y when all eight take the bilinear interior path; false, with
    // nothing written, when any of them does not.
    VISTREL_TARGET_AVX2 bool EightInterior(const TEightRow& R, int32_t X, int32_t Y,
                                           const TBilinearFrame& F) const
    {
        __m256 dx, dy;
        if (!EightShifts(R, X, dx, dy))
            return false;
        const __m256d y = _mm256_set1_pd(double(Y));
        __m256d px[2], py[2];
        for (int32_t half = 0; half < 2; ++half) {
            px[half] = _mm256_add_pd(
                _mm256_add_pd(_mm256_set1_pd(double(X + 4 * half)), _mm256_setr_pd(0, 1, 2, 3)),
                _mm256_cvtps_pd(half ? _mm256_extractf128_ps(dx, 1) : _mm256_castps256_ps128(dx)));
            py[half] = _mm256_add_pd(
                y, _mm256_cvtps_pd(half ? _mm256_extractf128_ps(dy, 1) : _mm256_castps256_ps128(dy)));
        }
        return EightBilinear(F, px, py, X);
    }

    // Layer pixels X .. X + 7 from source positions (PX, PY), four to a register, with the very
    // operations of BilinearInterior (no fused multiply-adds, which would round differently); false, with
    // nothing written, when any of them does not take the bilinear interior path. In the interior the
    // weights are not negative and add up to 1, so the sum lies in 0 .. 255 and only needs rounding,
    // which the conversion does with the mode RoundSmall's addition uses.
    VISTREL_TARGET_AVX2 VISTREL_INLINE static bool EightBilinear(const TBilinearFrame& F, const __m256d* PX,
                                                                 const __m256d* PY, int32_t X)
    {
        const __m256d one = _mm256_set1_pd(1.0);
        __m256d w[2][4];
        __m128i x0[2], y0[2];
        for (int32_t half = 0; half < 2; ++half) {
            const __m256d px = PX[half], py = PY[half];
            // Not a number fails every comparison and leaves the eight to the scalar path.
            const __m256d fast =
                _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(px, _mm256_set1_pd(F.FastLeft), _CMP_GE_OQ),
                                            _mm256_cmp_pd(px, _mm256_set1_pd(F.FastRight), _CMP_LT_OQ)),
                              _mm256_and_pd(_mm256_cmp_pd(py, _mm256_set1_pd(F.FastTop), _CMP_GE_OQ),
                                            _mm256_cmp_pd(py, _mm256_set1_pd(F.FastBottom), _CMP_LT_OQ)));
            if (_mm256_movemask_pd(fast) != 0xF)
                return false;
            // Positions are not negative here, so truncation is the floor.
            x0[half] = _mm256_cvttpd_epi32(px);
            y0[half] = _mm256_cvttpd_epi32(py);
            const __m256d fx = _mm256_sub_pd(px, _mm256_cvtepi32_pd(x0[half]));
            const __m256d fy = _mm256_sub_pd(py, _mm256_cvtepi32_pd(y0[half]));
            const __m256d gx = _mm256_sub_pd(one, fx), gy = _mm256_sub_pd(one, fy);
            w[half][0] = _mm256_mul_pd(gx, gy);
            w[half][1] = _mm256_mul_pd(fx, gy);
            w[half][2] = _mm256_mul_pd(gx, fy);
            w[half][3] = _mm256_mul_pd(fx, fy);
        }
        const __m256i at = _mm256_add_epi32(
            _mm256_mullo_epi32(
                _mm256_sub_epi32(_mm256_setr_m128i(y0[0], y0[1]), _mm256_set1_epi32(int32_t(F.SourceTop))),
                _mm256_set1_epi32(int32_t(F.Stride))),
            _mm256_sub_epi32(_mm256_setr_m128i(x0[0], x0[1]), _mm256_set1_epi32(int32_t(F.SourceLeft))));
        // The lower pair is read as the word ending at x0 + 1, so that no read passes the plane.
        const __m256i below = _mm256_add_epi32(at, _mm256_set1_epi32(int32_t(F.Stride) - 2));
        TWindow window;
        const bool near = Window(F, at, window);
        for (int32_t k = 0; k < 3; ++k) {
            __m256i p[4];
            Corners(F, k, at, below, near ? &window : nullptr, p);
            __m128i values[2];
            for (int32_t half = 0; half < 2; ++half) {
                __m256d term[4];
                for (int32_t n = 0; n < 4; ++n)
                    term[n] =
                        _mm256_mul_pd(w[half][n], _mm256_cvtepi32_pd(half ? _mm256_extracti128_si256(p[n], 1)
                                                                          : _mm256_castsi256_si128(p[n])));
                values[half] = _mm256_cvtpd_epi32(
                    _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(term[0], term[1]), term[2]), term[3]));
            }
            const __m128i words = _mm_packs_epi32(values[0], values[1]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(F.Out[k] + X), _mm_packus_epi16(words, words));
        }
        return true;
    }

    // EightInterior with all eight in one register of doubles: the same operations in the same order,
    // so the same bytes, in half the instructions.
    VISTREL_TARGET_AVX512 bool EightInteriorWide(const TEightRow& R, int32_t X, int32_t Y,
                                                 const TBilinearFrame& F) const
    {
        __m256 dx, dy;
        if (!EightShifts(R, X, dx, dy))
            return false;
        const __m512d px =
            _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(double(X)), _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7)),
                          _mm512_cvtps_pd(dx));
        const __m512d py = _mm512_add_pd(_mm512_set1_pd(double(Y)), _mm512_cvtps_pd(dy));
        return EightBilinearWide(F, px, py, X);
    }

    // EightBilinear with all eight in one register of doubles. The floors of the positions are exact
    // doubles, and so is the flat offset worked out from them.
    VISTREL_TARGET_AVX512 VISTREL_INLINE static bool EightBilinearWide(const TBilinearFrame& F, __m512d px,
                                                                       __m512d py, int32_t X)
    {
        // Not a number fails every comparison and leaves the eight to the scalar path.
        const __mmask8 fast = _mm512_cmp_pd_mask(px, _mm512_set1_pd(F.FastLeft), _CMP_GE_OQ) &
                              _mm512_cmp_pd_mask(px, _mm512_set1_pd(F.FastRight), _CMP_LT_OQ) &
                              _mm512_cmp_pd_mask(py, _mm512_set1_pd(F.FastTop), _CMP_GE_OQ) &
                              _mm512_cmp_pd_mask(py, _mm512_set1_pd(F.FastBottom), _CMP_LT_OQ);
        if (fast != 0xFF)
            return false;
        const __m512d xf = _mm512_roundscale_pd(px, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m512d yf = _mm512_roundscale_pd(py, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m512d one = _mm512_set1_pd(1.0);
        const __m512d fx = _mm512_sub_pd(px, xf), fy = _mm512_sub_pd(py, yf);
        const __m512d gx = _mm512_sub_pd(one, fx), gy = _mm512_sub_pd(one, fy);
        const __m512d w[4] = {_mm512_mul_pd(gx, gy), _mm512_mul_pd(fx, gy), _mm512_mul_pd(gx, fy),
                              _mm512_mul_pd(fx, fy)};
        const __m256i at = _mm512_cvttpd_epi32(_mm512_add_pd(
            _mm512_mul_pd(_mm512_sub_pd(yf, _mm512_set1_pd(F.SourceTop)), _mm512_set1_pd(double(F.Stride))),
            _mm512_sub_pd(xf, _mm512_set1_pd(F.SourceLeft))));
        // The lower pair is read as the word ending at x0 + 1, so that no read passes the plane.
        const __m256i below = _mm256_add_epi32(at, _mm256_set1_epi32(int32_t(F.Stride) - 2));
        TWindow window;
        const bool near = Window(F, at, window);
        // From a window, a row's sixteen bytes go to every quarter of a register and one byte shuffle
        // takes each quarter's four corners to 32-bit lanes: the left corners of the eight blocks in the
        // lower half, the right ones in the upper half.
        const __m512i spread =
            near ? _mm512_or_si512(_mm512_cvtepu8_epi32(window.Index), _mm512_set1_epi32(int32_t(0x80808000)))
                 : _mm512_setzero_si512();
        for (int32_t k = 0; k < 3; ++k) {
            __m256i p[4];
            if (near) {
                const Byte* from = F.In[k] + window.Base;
                for (int32_t row = 0; row < 2; ++row) {
                    const __m512i pair =
                        _mm512_shuffle_epi8(_mm512_broadcast_i32x4(_mm_loadu_si128(
                                                reinterpret_cast<const __m128i*>(from + row * F.Stride))),
                                            spread);
                    p[2 * row] = _mm512_castsi512_si256(pair);
                    p[2 * row + 1] = _mm512_extracti64x4_epi64(pair, 1);
                }
            } else {
                Corners(F, k, at, below, nullptr, p);
            }
            __m512d term[4];
            for (int32_t n = 0; n < 4; ++n)
                term[n] = _mm512_mul_pd(w[n], _mm512_cvtepi32_pd(p[n]));
            const __m512d sum =
                _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(term[0], term[1]), term[2]), term[3]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(F.Out[k] + X),
                             _mm256_cvtepi32_epi8(_mm512_cvtpd_epi32(sum)));
        }
        return true;
    }

    // Bilinear where the 2 x 2 block lies inside Source and before the layer's last column and row,
    // with the arithmetic of Sample.
    void BilinearInterior(double PX, double PY, Byte* const* Out, int32_t X) const
    {
        const int64_t x0 = int64_t(PX), y0 = int64_t(PY);
        const double fx = PX - double(x0), fy = PY - double(y0);
        const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
        // The colour planes of a layer share one frame, so one offset serves all three.
        const ptrdiff_t at = ptrdiff_t(y0 - FSourceTop) * FSourceStride + ptrdiff_t(x0 - FSourceLeft);
        for (int32_t k = 0; k < 3; ++k) {
            const Byte* r0 = FInBase[k] + at;
            const Byte* r1 = r0 + FSourceStride;
            Out[k][X] = ToByte(w00 * r0[0] + w10 * r0[1] + w01 * r1[0] + w11 * r1[1]);
        }
    }

    void SourcePosition(int32_t X, int32_t Y, double VX, double VY, double F, double& PX, double& PY) const
    {
        double dx, dy;
        if (FSameSize) {
            FVector.SampleDisplacement(VX, VY, dx, dy);
            PX = X + F * dx;
            PY = Y + F * dy;
            return;
        }
        const double sx = FScale * VX, sy = FScale * VY;
        FVector.SampleDisplacement(sx, sy, dx, dy);
        if (X >= FSeamFirst && X <= FSeamLast && Y >= FLine.T && Y < FLine.B) {
            const double e = EdgeValueAt(FVector, sx, sy);
            if (e > EdgePixelLevel) {
                // Toward the line the vertical pull comes partly from the next field row on the far
                // side, which closes the seam.
                const double a = e / 255;
                const double farSide =
                    FVector.SampleDisplacementY(sx, Y < FLine.C[X - FLine.L] ? sy - 1 : sy + 1);
                PX = X + dx / FScale;
                PY = Y + ((1 - a) * dy + a * farSide) / FScale;
                return;
            }
        }
        PX = X + F * dx / FScale;
        PY = Y + F * dy / FScale;
    }

    // The integer part and fraction of one axis, as the bilinear rule takes them: the fraction is
    // dropped at and past the layer's last pixel.
    static void Axis(double P, int64_t Last, int64_t& P0, int64_t& P1, double& Fraction)
    {
        // floor without a library call: the integer conversion truncates toward zero.
        int64_t whole = int64_t(P);
        whole -= int64_t(double(whole) > P);
        P0 = std::min(whole, Last);
        P1 = std::min(P0 + 1, Last);
        Fraction = whole < Last ? P - double(whole) : 0.0;
    }

    Byte SourceAt(int32_t K, int64_t X, int64_t Y) const
    {
        if (!FIn[K])
            return 255;
        const TChannel& p = *FIn[K];
        return (X >= p.FLeft && X < int64_t(p.FLeft) + p.FWidth && Y >= p.FTop &&
                Y < int64_t(p.FTop) + p.FHeight)
                   ? p.Row(int32_t(Y - p.FTop))[X - p.FLeft]
                   : Byte(0);
    }

    bool SourceHolds(int64_t X0, int64_t X1, int64_t Y0, int64_t Y1) const
    {
        return X0 >= FSourceLeft && X1 <= FSourceRight && Y0 >= FSourceTop && Y1 <= FSourceBottom;
    }

    // (UX, UY): where the pixel would sample without the warp.
    void Sample(double PX, double PY, double UX, double UY, Byte* V) const
    {
        if (FInterpolation == ipNearest) {
            const int64_t x = int64_t(RoundSmall(PX)), y = int64_t(RoundSmall(PY));
            for (int32_t k = 0; k < FPlanes; ++k)
                V[k] = SourceAt(k, x, y);
            return;
        }
        int64_t x0, x1, y0, y1;
        double fx, fy;
        Axis(PX, FRight, x0, x1, fx);
        Axis(PY, FBottom, y0, y1, fy);
        double linear[4];
        if (FInterpolation == ipBSpline && x0 - 1 >= FLeft && x0 + 2 <= FRight && y0 - 1 >= FTop &&
            y0 + 2 <= FBottom) {
            // The B-spline softens even an unmoved pixel, so it fades in with the displacement over
            // the first pixel: unwarped pixels stay exact and no edge of the rendered area shows.
            double cubic[4];
            Cubic(x0, y0, fx, fy, cubic);
            const double t = std::min(1.0, std::max(std::fabs(PX - UX), std::fabs(PY - UY)));
            if (t < 1)
                Bilinear(x0, x1, y0, y1, fx, fy, linear);
            for (int32_t k = 0; k < FPlanes; ++k)
                V[k] = ToByte(t < 1 ? t * cubic[k] + (1 - t) * linear[k] : cubic[k]);
            return;
        }
        Bilinear(x0, x1, y0, y1, fx, fy, linear);
        for (int32_t k = 0; k < FPlanes; ++k)
            V[k] = ToByte(linear[k]);
    }

    void Bilinear(int64_t X0, int64_t X1, int64_t Y0, int64_t Y1, double FX, double FY, double* V) const
    {
        const double w00 = (1 - FX) * (1 - FY), w10 = FX * (1 - FY), w01 = (1 - FX) * FY, w11 = FX * FY;
        const bool inside = SourceHolds(X0, X1, Y0, Y1);
        for (int32_t k = 0; k < FPlanes; ++k) {
            double p00, p10, p01, p11;
            if (inside && FIn[k]) {
                const TChannel& p = *FIn[k];
                const Byte* r0 = p.Row(int32_t(Y0 - p.FTop)) - p.FLeft;
                const Byte* r1 = p.Row(int32_t(Y1 - p.FTop)) - p.FLeft;
                p00 = r0[X0];
                p10 = r0[X1];
                p01 = r1[X0];
                p11 = r1[X1];
            } else {
                p00 = SourceAt(k, X0, Y0);
                p10 = SourceAt(k, X1, Y0);
                p01 = SourceAt(k, X0, Y1);
                p11 = SourceAt(k, X1, Y1);
            }
            V[k] = w00 * p00 + w10 * p10 + w01 * p01 + w11 * p11;
        }
    }

    void Cubic(int64_t X0, int64_t Y0, double FX, double FY, double* V) const
    {
        double wx[4], wy[4];
        for (int32_t k = 0; k < 4; ++k) {
            wx[k] = CubicBSpline((k - 1) - FX);
            wy[k] = CubicBSpline((k - 1) - FY);
        }
        const bool inside = SourceHolds(X0 - 1, X0 + 2, Y0 - 1, Y0 + 2);
        for (int32_t p = 0; p < FPlanes; ++p) {
            double sum = 0;
            for (int32_t k = 0; k < 4; ++k)
                for (int32_t l = 0; l < 4; ++l) {
                    const int64_t x = X0 + k - 1, y = Y0 + l - 1;
                    const double s = inside && FIn[p]
                                         ? FIn[p]->Row(int32_t(y - FIn[p]->FTop))[x - FIn[p]->FLeft]
                                         : SourceAt(p, x, y);
                    sum += wx[k] * wy[l] * s;
                }
            V[p] = sum;
        }
    }

    const TKIVWVector& FVector;
    int32_t FOffsetX, FOffsetY;
    double FScale;
    TInterpolation FInterpolation;
    const TLipLine& FLine;
    bool FSameSize = true;
    TChannel* FOut[4] = {};
    const TChannel* FIn[4] = {};
    int32_t FPlanes = 3;
    int32_t FLeft = 0, FTop = 0;
    int64_t FRight = 0, FBottom = 0;
    int64_t FSourceLeft = 0, FSourceTop = 0, FSourceRight = -1, FSourceBottom = -1;
    const TChannel* FSelection = nullptr;
    const Byte* FInBase[3] = {};
    ptrdiff_t FSourceStride = 0;
    int64_t FSourceCount = 0;
    bool FSharedFrame = false;
    bool FEight = false, FEightWide = false;
    bool FScaled = false, FScaledWide = false;
    double FExactInverse = 0; // 1 / FScale when that is exact, else 0
    int32_t FColumnsFirst = 0;
    std::vector<int32_t> FCell0, FCell1;
    std::vector<double> FFraction, FKeep;
    double FFastLeft = 0, FFastTop = 0, FFastRight = 0, FFastBottom = 0;
    // Columns of the seam band; empty unless the scaled path has a lip line.
    int64_t FSeamFirst = 1, FSeamLast = 0;
};
#pragma GCC diagnostic pop

// Rows per progress step batch: the bar is stepped on the calling thread only.
constexpr int32_t ProgressBand = 256;

} // namespace

void TKIVLayer::RenderWarp(const TKIVWVector& Vector, const TKIVLayer& Source, const TRect& Rect,
                           int32_t OffsetX, int32_t OffsetY, double Scale, TInterpolation Interpolation)
{
    if (&Source == this) {
        // Every pixel must come from the unwarped picture, not from one warped a moment before.
        TKIVLayer unwarped = TKIVLayer::CreateWithOrigin(FWidth, FHeight, FLeft, FTop);
        unwarped.CopyFrom(*this);
        RenderWarp(Vector, unwarped, Rect, OffsetX, OffsetY, Scale, Interpolation);
        return;
    }
    const int32_t x0 = std::max(Rect.Left, FLeft);
    const int32_t x1 = int32_t(std::min<int64_t>(Rect.Right, int64_t(FLeft) + FWidth));
    const int32_t y0 = std::max(Rect.Top, FTop);
    const int32_t y1 = int32_t(std::min<int64_t>(Rect.Bottom, int64_t(FTop) + FHeight));
    if (x0 >= x1 || y0 >= y1)
        return;
    const bool sameSize = Vector.FGridWidth == FWidth && Vector.FGridHeight == FHeight;
    if (!sameSize && !(Scale > 0 && std::isfinite(Scale)))
        return;
    TLipLine line;
    // The seam rule of the scaled path needs the line also when Scale happens to be 1.
    if (!sameSize && Vector.FHasEdgeMask)
        line = DeriveLipLine(Vector, x0, x1 - 1, y0, y1 - 1, OffsetX, OffsetY, Scale);
    TWarpRenderer renderer(*this, Source, Vector, OffsetX, OffsetY, Scale, Interpolation, line);
    renderer.PrepareColumns(x0, x1);
    const auto body = [&](int32_t First, int32_t Last) { renderer.Rows(First, Last, x0, x1); };
    if (!ProgressTarget) {
        ParallelRows(y0, y1, body);
        return;
    }
    for (int32_t band = y0; band < y1; band += std::min(ProgressBand, y1 - band)) {
        const int32_t end = band + std::min(ProgressBand, y1 - band);
        ParallelRows(band, end, body);
        KernelSupport::ProgressSteps(end - band);
    }
}

// ---- Mouth seam ----------------------------------------------------------------------------------

void TKIVLayer::BlurMouthEdge(const TKIVWVector& Vector, int32_t OffsetX, int32_t OffsetY, double Scale)
{
    if (!Vector.FHasEdgeMask || !(Scale > 0 && std::isfinite(Scale)))
        return;
    const int32_t h = Round(std::min(2 / Scale, 1e9));
    const int64_t xa = std::max<int64_t>(FLeft, int64_t(OffsetX) + h);
    const int64_t xb =
        std::min<int64_t>(int64_t(FLeft) + FWidth - 1,
                          int64_t(std::min(Vector.FEdgeMask->FWidth / Scale, 4e9)) + OffsetX - h - 1);
    const int64_t ya = std::max<int64_t>(FTop, int64_t(OffsetY) + h);
    const int64_t yb =
        std::min<int64_t>(int64_t(FTop) + FHeight - 1,
                          int64_t(std::min(Vector.FEdgeMask->FHeight / Scale, 4e9)) + OffsetY - h - 1);
    if (xa > xb || ya > yb)
        return;
    const TLipLine line = DeriveLipLine(Vector, xa, xb, ya, yb, OffsetX, OffsetY, Scale);
    if (line.Empty())
        return;

    struct TSeamRow {
        int32_t Offset;
        double Factor;
        bool Fine;
    };
    static constexpr TSeamRow SeamRows[] = {
        {0, 0.8, false}, {-1, 0.95, true}, {1, 0.9, false}, {2, 0.95, true}};
    const int32_t margin = SeamMargin(Vector, Scale);
    for (int64_t x = std::max<int64_t>(line.L, int64_t(line.L) + margin + 1);
         x <= std::min<int64_t>(line.R - 1, int64_t(line.R) - margin - 1); ++x)
        for (const TSeamRow& seam : SeamRows) {
            const int64_t y = int64_t(line.C[x - line.L]) + seam.Offset;
            if ((seam.Fine && Scale >= 0.75) || y < line.T || y >= line.B)
                continue;
            for (TChannel* plane : {FRed.get(), FGreen.get(), FBlue.get()}) {
                Byte& v = plane->Row(int32_t(y - plane->FTop))[x - plane->FLeft];
                v = Byte(ClampByte(Round(v * seam.Factor)));
            }
        }

    // The seam's blur uses a brush of its own; the caller's brush, noise included, comes back as it was.
    const int32_t savedSize = FBrushSize, savedHardness = FHardness, savedOpacity = FOpacity,
                  savedSide = FBrushSide;
    doubleArray2 savedProfile = FBrushProfile;
    dIntArray2 savedDistances = FDistanceTable;
    SetBrushSize(h + 1);
    SetOpacity(96);
    SetHardness(0);
    for (int32_t x = line.L; x < line.R; ++x)
        StampBlur(x, line.C[x - line.L]);
    FBrushSize = savedSize;
    FOpacity = savedOpacity;
    FHardness = savedHardness;
    FBrushSide = savedSide;
    FBrushProfile = std::move(savedProfile);
    FDistanceTable = std::move(savedDistances);
}

void TKIVLayer::StampBlur(int32_t X, int32_t Y)
{
    EnsureBrushTables();
    const int32_t r = FBrushSize;
    const int64_t reach = FHardness == 255 ? int64_t(Round((0.6667 * r) * (0.6667 * r))) : int64_t(r) * r;
    // The clipped square loses two pixels on every side, so every 5 x 5 neighbourhood lies in the layer.
    const int64_t xa = std::max<int64_t>(int64_t(X) - r, FLeft) + 2;
    const int64_t xb = std::min<int64_t>(int64_t(X) + r, int64_t(FLeft) + FWidth - 1) - 2;
    const int64_t ya = std::max<int64_t>(int64_t(Y) - r, FTop) + 2;
    const int64_t yb = std::min<int64_t>(int64_t(Y) + r, int64_t(FTop) + FHeight - 1) - 2;
    const double strength = FOpacity / 256.0;
    TChannel* planes[3] = {FRed.get(), FGreen.get(), FBlue.get()};
    // In place and in walk order: later pixels see the ones already softened.
    for (int64_t x = xa; x <= xb; ++x)
        for (int64_t y = ya; y <= yb; ++y) {
            const int32_t i = int32_t(x - X + r), j = int32_t(y - Y + r);
            if (FDistanceTable(i, j) > reach)
                continue;
            const double u = strength * FBrushProfile(i, j);
            const double d = Random() - 0.5;
            const int32_t px = int32_t(x - FLeft), py = int32_t(y - FTop);
            for (TChannel* plane : planes) {
                int32_t sum = 0;
                for (int32_t v = py - 2; v <= py + 2; ++v) {
                    const Byte* row = plane->Row(v);
                    for (int32_t w = px - 2; w <= px + 2; ++w)
                        sum += row[w];
                }
                Byte& own = plane->Row(py)[px];
                const double value = (1 - u) * own + u * (sum / 25.0) + d;
                own = Byte(Round(std::clamp(value, 0.0, 255.0)));
            }
        }
}
