// Plane resampling: to a width, to a size, from a rectangle of another plane, the two-pass
// least-squares resize, and the resize that blends onto a base plane.
#include "image/Channel.h"

#include "image/Parallel.h"
#include "image/common.h"

#include <climits>
#include <emmintrin.h>
#include <memory>
#include <cmath>
#include <vector>

namespace {

// A quotient taken at extended precision and kept as a 32-bit float, as the steps are defined.
float SingleRatio(int64_t A, int64_t B) { return float((long double)A / (long double)B); }

int64_t RoundL(long double Value) { return int64_t(std::nearbyint(Value)); }

// Positions walked by repeated addition of the step in the position's own precision.
template <class Real> std::vector<Real> WalkPositions(Real Start, Real Step, int32_t Count)
{
    std::vector<Real> positions(size_t(std::max(Count, 0)));
    Real x = Start;
    for (Real& p : positions) {
        p = x;
        x = x + Step;
    }
    return positions;
}

// ---- Edge-extrapolating bilinear sample ---------------------------------------------------------

// Integer part and fraction of each sample position along one axis; Index is -1 where no sample is
// taken (left of or above the source, or past its last pixel).
struct TLinearAxis {
    std::vector<int32_t> Index;
    std::vector<double> Fraction;
};

template <class Real> TLinearAxis LinearAxis(const std::vector<Real>& Positions, int32_t Size)
{
    TLinearAxis axis;
    axis.Index.resize(Positions.size(), -1);
    axis.Fraction.resize(Positions.size(), 0);
    for (size_t k = 0; k < Positions.size(); ++k) {
        const Real x = Positions[k];
        if (x > Real(-1) && x < Real(Size)) {
            axis.Index[k] = int32_t(x);
            axis.Fraction[k] = double(x) - axis.Index[k];
        }
    }
    return axis;
}

// The literal blend at extended precision: shortcuts for equal neighbours, the two row values
// limited to the byte range, then rounding with halves to even.
int32_t BilinearLiteral(int32_t B00, int32_t B10, int32_t B01, int32_t B11, long double Fx, long double Fy)
{
    long double t = B00 == B10 ? B00 : (1 - Fx) * B00 + Fx * B10;
    long double u = B01 == B11 ? B01 : (1 - Fx) * B01 + Fx * B11;
    t = std::clamp<long double>(t, 0, 255);
    u = std::clamp<long double>(u, 0, 255);
    return int32_t(t == u ? RoundL(t) : RoundL((1 - Fy) * t + Fy * u));
}

// The same value in double precision, deferring to the literal form only near a rounding tie.
inline int32_t Bilinear(int32_t B00, int32_t B10, int32_t B01, int32_t B11, double Fx, double Fy)
{
    const double t = std::clamp(B00 + Fx * (B10 - B00), 0.0, 255.0);
    const double u = std::clamp(B01 + Fx * (B11 - B01), 0.0, 255.0);
    const double v = t + Fy * (u - t);
    const int32_t r = _mm_cvtsd_si32(_mm_set_sd(v)); // halves to even, the default rounding
    if (std::fabs(std::fabs(v - r) - 0.5) > 1e-7)
        return r;
    return BilinearLiteral(B00, B10, B01, B11, Fx, Fy);
}

// Rows of the source widened for the extrapolating sample: row y (0 .. H - 1) carries one more value
// past its last pixel, and row H is the extrapolation below the last row. Extrapolated values are
// limited to the byte range when Clamp is set. A plane one pixel wide or high repeats its edge.
class TEdgeRows {
public:
    TEdgeRows(const TPixelArray& Source, bool Clamp)
        : FSource(Source), FClamp(Clamp), FW(Source.Width()), FH(Source.Height())
    {
        for (auto& slot : FSlots)
            slot.resize(size_t(FW) + 1);
    }

    const int32_t* Get(int32_t Y)
    {
        const int32_t slot = Y & 1;
        if (FSlotRow[slot] != Y) {
            Build(Y, FSlots[size_t(slot)].data());
            FSlotRow[slot] = Y;
        }
        return FSlots[size_t(slot)].data();
    }

private:
    int32_t Extrapolate(int32_t A, int32_t B) const
    {
        const int32_t e = 2 * A - B;
        return FClamp ? ClampByte(e) : e;
    }

    int32_t BeyondLastColumn(const Byte* Row) const
    {
        return FW >= 2 ? Extrapolate(Row[FW - 1], Row[FW - 2]) : Row[0];
    }

    void Build(int32_t Y, int32_t* Out) const
    {
        if (Y < FH) {
            const Byte* row = FSource.Row(Y);
            for (int32_t x = 0; x < FW; ++x)
                Out[x] = row[x];
            Out[FW] = BeyondLastColumn(row);
            return;
        }
        const Byte* last = FSource.Row(FH - 1);
        const Byte* above = FH >= 2 ? FSource.Row(FH - 2) : last;
        for (int32_t x = 0; x < FW; ++x)
            Out[x] = FH >= 2 ? Extrapolate(last[x], above[x]) : last[x];
        Out[FW] = (Out[FW - 1] + BeyondLastColumn(last)) / 2;
    }

    const TPixelArray& FSource;
    const bool FClamp;
    const int32_t FW, FH;
    std::vector<int32_t> FSlots[2];
    int32_t FSlotRow[2] = {-1, -1};
};

// Fills Out (one value per output column) for output row Row; -1 marks pixels not sampled.
void BilinearRow(TEdgeRows& Rows, const TLinearAxis& Xs, const TLinearAxis& Ys, int32_t Row, int16_t* Out)
{
    const int32_t y0 = Ys.Index[size_t(Row)];
    const size_t n = Xs.Index.size();
    if (y0 < 0) {
        std::fill_n(Out, n, int16_t(-1));
        return;
    }
    const int32_t* upper = Rows.Get(y0);
    const int32_t* lower = Rows.Get(y0 + 1);
    const double fy = Ys.Fraction[size_t(Row)];
    for (size_t j = 0; j < n; ++j) {
        const int32_t x0 = Xs.Index[j];
        Out[j] = x0 < 0 ? int16_t(-1)
                        : int16_t(Bilinear(upper[x0], upper[x0 + 1], lower[x0], lower[x0 + 1], Xs.Fraction[j], fy));
    }
}

// ---- Box averages -------------------------------------------------------------------------------

// For each output position along one axis: the source range summed (clipped to the source) and the
// number of pixels the average divides by (pixels outside the source count as zeros); a count of 0
// or less marks an empty box.
struct TBoxAxis {
    std::vector<int32_t> First, Last, Count;
};

TBoxAxis BoxAxis(size_t Size)
{
    TBoxAxis axis;
    axis.First.resize(Size);
    axis.Last.resize(Size);
    axis.Count.resize(Size);
    return axis;
}

void SetBox(TBoxAxis& Axis, size_t K, int64_t First, int64_t Last, int32_t SourceSize)
{
    Axis.Count[K] = int32_t(std::clamp<int64_t>(Last - First + 1, 0, INT32_MAX));
    Axis.First[K] = int32_t(std::clamp<int64_t>(First, 0, SourceSize));
    Axis.Last[K] = int32_t(std::clamp<int64_t>(Last, -1, int64_t(SourceSize) - 1));
}

// The centred box: Round(x - s/2) .. Round(x + s/2), limited to the source.
template <class Real> TBoxAxis CentredBoxAxis(const std::vector<Real>& Positions, Real Step, int32_t SourceSize)
{
    TBoxAxis axis = BoxAxis(Positions.size());
    const long double half = Step / Real(2);
    for (size_t k = 0; k < Positions.size(); ++k) {
        const int64_t first = std::max<int64_t>(0, RoundL(Positions[k] - half));
        const int64_t last = std::min<int64_t>(int64_t(SourceSize) - 1, RoundL(Positions[k] + half));
        SetBox(axis, k, first, last, SourceSize);
    }
    return axis;
}

// The box from the sample along columns: Trunc(x) .. Round(x + s) - 1.
template <class Real> TBoxAxis SampleBoxColumns(const std::vector<Real>& Positions, Real Step, int32_t SourceSize)
{
    TBoxAxis axis = BoxAxis(Positions.size());
    for (size_t k = 0; k < Positions.size(); ++k)
        SetBox(axis, k, int64_t(Positions[k]), RoundL((long double)Positions[k] + Step) - 1, SourceSize);
    return axis;
}

// The box from the sample along rows: Trunc(y) .. Round((r + 1) * s) - 1.
template <class Real> TBoxAxis SampleBoxRows(const std::vector<Real>& Positions, Real Step, int32_t SourceSize)
{
    TBoxAxis axis = BoxAxis(Positions.size());
    for (size_t k = 0; k < Positions.size(); ++k)
        SetBox(axis, k, int64_t(Positions[k]), RoundL((long double)(k + 1) * Step) - 1, SourceSize);
    return axis;
}

// Sum divided by count in single precision, rounded with halves to even. Below 2^15 pixels the float
// quotient of exact operands is the extended quotient rounded to single; larger boxes take that
// route literally.
inline int32_t BoxAverage(int64_t Sum, int64_t Count)
{
    if (Count <= 32768)
        return _mm_cvtss_si32(_mm_set_ss(float(Sum) / float(Count))); // halves to even
    return int32_t(std::nearbyint(float((long double)Sum / (long double)Count)));
}

// Box sums of one output row at a time, keeping the column sums of the last two source rows so that
// boxes sharing a boundary row do not sum it twice.
class TBoxRows {
public:
    TBoxRows(const TPixelArray& Source, const TBoxAxis& Columns)
        : FSource(Source), FColumns(Columns), FPrefix(size_t(Source.Width()) + 1), FSum(Columns.Count.size())
    {
        for (auto& slot : FSlots)
            slot.resize(Columns.Count.size());
    }

    void Row(const TBoxAxis& Rows, size_t R, int16_t* Out)
    {
        const size_t n = FSum.size();
        const int32_t rowCount = Rows.Count[R];
        if (rowCount <= 0) {
            std::fill_n(Out, n, int16_t(255));
            return;
        }
        std::fill(FSum.begin(), FSum.end(), 0);
        for (int32_t y = Rows.First[R]; y <= Rows.Last[R]; ++y) {
            const int64_t* sums = ColumnSums(y);
            for (size_t j = 0; j < n; ++j)
                FSum[j] += sums[j];
        }
        for (size_t j = 0; j < n; ++j) {
            const int32_t columnCount = FColumns.Count[j];
            Out[j] = columnCount <= 0 ? int16_t(255) : int16_t(BoxAverage(FSum[j], int64_t(columnCount) * rowCount));
        }
    }

private:
    const int64_t* ColumnSums(int32_t Y)
    {
        const int32_t slot = Y & 1;
        std::vector<int64_t>& sums = FSlots[size_t(slot)];
        if (FSlotRow[slot] == Y)
            return sums.data();
        const Byte* row = FSource.Row(Y);
        int64_t running = 0;
        FPrefix[0] = 0;
        for (int32_t x = 0; x < FSource.Width(); ++x)
            FPrefix[size_t(x) + 1] = running += row[x];
        for (size_t j = 0; j < sums.size(); ++j) {
            const int32_t a = FColumns.First[j], b = FColumns.Last[j];
            sums[j] = b >= a ? FPrefix[size_t(b) + 1] - FPrefix[size_t(a)] : 0;
        }
        FSlotRow[slot] = Y;
        return sums.data();
    }

    const TPixelArray& FSource;
    const TBoxAxis& FColumns;
    std::vector<int64_t> FPrefix;
    std::vector<int64_t> FSum;
    std::vector<int64_t> FSlots[2];
    int32_t FSlotRow[2] = {-1, -1};
};

// Runs a row sampler over the output rows in parallel and stores the sampled pixels; pixels the
// sampler marks with -1 keep their value in Target.
template <class MakeSampler> void StoreRows(TPixelArray& Target, MakeSampler Make)
{
    ParallelRows(0, Target.Height(), [&](int32_t First, int32_t Last) {
        auto sample = Make();
        std::vector<int16_t> values(size_t(Target.Width()));
        for (int32_t i = First; i < Last; ++i) {
            sample(i, values.data());
            Byte* out = Target.Row(i);
            for (size_t j = 0; j < values.size(); ++j)
                if (values[j] >= 0)
                    out[j] = Byte(values[j]);
        }
    });
}

template <class Real>
void BilinearInto(const TPixelArray& Source, const std::vector<Real>& Xs, const std::vector<Real>& Ys, TPixelArray& Target)
{
    // Positions in (-1, 0) truncate to index 0, which an empty source does not have.
    if (Source.Empty())
        return;
    const TLinearAxis columns = LinearAxis(Xs, Source.Width());
    const TLinearAxis rows = LinearAxis(Ys, Source.Height());
    StoreRows(Target, [&] {
        return [&, edges = std::make_shared<TEdgeRows>(Source, true)](int32_t Row, int16_t* Out) {
            BilinearRow(*edges, columns, rows, Row, Out);
        };
    });
}

void BoxInto(const TPixelArray& Source, const TBoxAxis& Columns, const TBoxAxis& Rows, TPixelArray& Target)
{
    StoreRows(Target, [&] {
        return [&, box = std::make_shared<TBoxRows>(Source, Columns)](int32_t Row, int16_t* Out) {
            box->Row(Rows, size_t(Row), Out);
        };
    });
}

void StepProgress(int32_t Steps)
{
    for (int32_t k = 0; k < Steps; ++k)
        ProgressStep();
}

// Corner coordinates scaled per axis by single-precision factors.
void ScaleCorners(TPoint (&Corners)[4], float FactorX, float FactorY)
{
    for (TPoint& corner : Corners) {
        corner.X = int32_t(RoundL((long double)corner.X * FactorX));
        corner.Y = int32_t(RoundL((long double)corner.Y * FactorY));
    }
}

} // namespace

int32_t TChannel::ScaledHeightForWidth(int32_t Width, int32_t Height, int32_t NewWidth)
{
    if (Width <= 0 || NewWidth <= 0)
        return Height;
    const long double height = (long double)Height * SingleRatio(NewWidth, Width);
    return int32_t(std::clamp<long double>(std::trunc(height), 0, INT32_MAX));
}

void TChannel::ResizeToWidth(int32_t NewWidth)
{
    if (FWidth <= 0 || NewWidth <= 0)
        return;
    const float c = SingleRatio(NewWidth, FWidth), d = SingleRatio(FWidth, NewWidth);
    const int32_t newHeight = ScaledHeightForWidth(FWidth, FHeight, NewWidth);
    const std::vector<float> xs = WalkPositions(0.0f, d, NewWidth), ys = WalkPositions(0.0f, d, newHeight);
    TPixelArray resized(NewWidth, newHeight);
    if (c > 1)
        BilinearInto(FPixels, xs, ys, resized);
    else
        BoxInto(FPixels, SampleBoxColumns(xs, d, FWidth), SampleBoxRows(ys, d, FHeight), resized);
    StepProgress(newHeight);
    AssignPixels(std::move(resized));
    ScaleCorners(FCorners, c, c);
}

void TChannel::ResizeTo(int32_t NewWidth, int32_t NewHeight)
{
    if (FWidth <= 0 || NewWidth <= 0 || NewHeight <= 0)
        return;
    const float sx = SingleRatio(FWidth, NewWidth), sy = SingleRatio(FHeight, NewHeight);
    const std::vector<float> xs = WalkPositions(0.0f, sx, NewWidth), ys = WalkPositions(0.0f, sy, NewHeight);
    TPixelArray resized(NewWidth, NewHeight);
    if (sx >= 2)
        BoxInto(FPixels, CentredBoxAxis(xs, sx, FWidth), CentredBoxAxis(ys, sy, FHeight), resized);
    else
        BilinearInto(FPixels, xs, ys, resized);
    StepProgress(NewHeight);
    const float factorX = SingleRatio(NewWidth, FWidth);
    const float factorY = FHeight > 0 ? SingleRatio(NewHeight, FHeight) : 0.0f;
    AssignPixels(std::move(resized));
    ScaleCorners(FCorners, factorX, factorY);
}

void TChannel::ResampleFromRect(const TChannel& Source, const TRect& Rect)
{
    if (FWidth <= 0 || FHeight <= 0)
        return;
    if (&Source == this) {
        const TChannel copy = Source;
        ResampleFromRect(copy, Rect);
        return;
    }
    const float sx = SingleRatio(int64_t(Rect.Right) - Rect.Left, FWidth);
    const float sy = SingleRatio(int64_t(Rect.Bottom) - Rect.Top, FHeight);
    const std::vector<float> xs = WalkPositions(float(int64_t(Rect.Left) - Source.FLeft), sx, FWidth);
    const std::vector<float> ys = WalkPositions(float(int64_t(Rect.Top) - Source.FTop), sy, FHeight);
    if (sx >= 2)
        BoxInto(Source.FPixels, CentredBoxAxis(xs, sx, Source.FWidth), CentredBoxAxis(ys, sy, Source.FHeight),
                FPixels);
    else
        BilinearInto(Source.FPixels, xs, ys, FPixels);
    StepProgress(FHeight);
}

// ---- Two-pass resize ----------------------------------------------------------------------------

namespace {

// One output sample of a line resampled with least-squares fitting or linear interpolation, the
// line being given through its sums (for the fit) or its neighbours (for the interpolation).
struct TFitSums {
    int64_t N = 0, Sk = 0, Skk = 0, Sv = 0, Skv = 0;
};

int32_t FitValue(const TFitSums& S, float X)
{
    const long double n = S.N, sk = S.Sk, sv = S.Sv;
    const long double b = (S.Skv - sk * sv / n) / (S.Skk - sk * sk / n);
    const long double a = (sv - sk * b) / n;
    return ClampByte(int32_t(std::clamp<long double>(std::nearbyint(a + b * X), -1, 256)));
}

int32_t LinearValue(int32_t M0, int32_t M1, double Fx)
{
    if (M0 == M1)
        return M0;
    return ClampByte(int32_t(RoundL(M0 * (1 - (long double)Fx) + M1 * (long double)Fx)));
}

// Where each output sample of one axis reads: a fitting range K0 .. K1 (when the step is 2 or more
// and the range holds two samples or more), else the sample Index and its fraction; Index is -1 for
// samples past the line's end.
struct TLineAxis {
    std::vector<int32_t> Index, K0, K1;
    std::vector<double> Fraction;
    std::vector<float> Position;
    bool Fit = false;
};

TLineAxis LineAxis(int32_t Size, int32_t NewSize)
{
    TLineAxis axis;
    const float step = SingleRatio(Size, NewSize);
    axis.Fit = step >= 2;
    axis.Position = WalkPositions(0.0f, step, NewSize);
    const size_t n = axis.Position.size();
    axis.Index.assign(n, -1);
    axis.K0.assign(n, 0);
    axis.K1.assign(n, -1);
    axis.Fraction.assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
        const float x = axis.Position[k];
        if (!(x < float(Size)))
            continue;
        axis.Index[k] = int32_t(x);
        axis.Fraction[k] = double(x) - axis.Index[k];
        if (axis.Fit) {
            axis.K0[k] = int32_t(std::max<int64_t>(0, RoundL((long double)x - step / 2)));
            axis.K1[k] = int32_t(std::min<int64_t>(Size - 1, RoundL((long double)x + step / 2)));
        }
    }
    return axis;
}

TFitSums RangeSums(int64_t K0, int64_t K1)
{
    TFitSums s;
    s.N = K1 - K0 + 1;
    for (int64_t k = K0; k <= K1; ++k)
        s.Sk += k, s.Skk += k * k;
    return s;
}

// Linear neighbour past the last sample: extrapolated and limited, or the sample itself on a line
// of one sample.
int32_t NextOrExtrapolated(int32_t M0, const Byte* Next, const Byte* Previous)
{
    if (Next)
        return *Next;
    return Previous ? ClampByte(2 * M0 - *Previous) : M0;
}

void HorizontalPass(const TPixelArray& Source, const TLineAxis& Axis, TPixelArray& Target)
{
    const int32_t w = Source.Width();
    std::vector<TFitSums> shapes(Axis.Position.size());
    for (size_t j = 0; j < shapes.size(); ++j)
        if (Axis.Fit && Axis.K1[j] > Axis.K0[j])
            shapes[j] = RangeSums(Axis.K0[j], Axis.K1[j]);
    ParallelRows(0, Source.Height(), [&](int32_t First, int32_t Last) {
        std::vector<int64_t> sumV(size_t(w) + 1), sumKV(size_t(w) + 1);
        for (int32_t y = First; y < Last; ++y) {
            const Byte* in = Source.Row(y);
            Byte* out = Target.Row(y);
            if (Axis.Fit)
                for (int32_t k = 0; k < w; ++k) {
                    sumV[size_t(k) + 1] = sumV[size_t(k)] + in[k];
                    sumKV[size_t(k) + 1] = sumKV[size_t(k)] + int64_t(k) * in[k];
                }
            for (size_t j = 0; j < shapes.size(); ++j) {
                const int32_t x0 = Axis.Index[j];
                if (x0 < 0)
                    continue;
                if (!Axis.Fit) {
                    const int32_t m1 = NextOrExtrapolated(in[x0], x0 + 1 < w ? in + x0 + 1 : nullptr,
                                                          x0 > 0 ? in + x0 - 1 : nullptr);
                    out[j] = Byte(LinearValue(in[x0], m1, Axis.Fraction[j]));
                } else if (shapes[j].N == 0) {
                    out[j] = in[x0];
                } else {
                    TFitSums s = shapes[j];
                    const size_t a = size_t(Axis.K0[j]), b = size_t(Axis.K1[j]) + 1;
                    s.Sv = sumV[b] - sumV[a];
                    s.Skv = sumKV[b] - sumKV[a];
                    out[j] = Byte(FitValue(s, Axis.Position[j]));
                }
            }
        }
    });
}

void VerticalPass(const TPixelArray& Source, const TLineAxis& Axis, TPixelArray& Target)
{
    const int32_t h = Source.Height();
    const size_t w = size_t(Source.Width());
    ParallelRows(0, Target.Height(), [&](int32_t First, int32_t Last) {
        std::vector<int64_t> sumV(w), sumKV(w);
        for (int32_t i = First; i < Last; ++i) {
            const int32_t y0 = Axis.Index[size_t(i)];
            if (y0 < 0)
                continue;
            Byte* out = Target.Row(i);
            const Byte* row0 = Source.Row(y0);
            if (!Axis.Fit) {
                const Byte* next = y0 + 1 < h ? Source.Row(y0 + 1) : nullptr;
                const Byte* previous = y0 > 0 ? Source.Row(y0 - 1) : nullptr;
                for (size_t j = 0; j < w; ++j) {
                    const int32_t m1 = NextOrExtrapolated(row0[j], next ? next + j : nullptr,
                                                          previous ? previous + j : nullptr);
                    out[j] = Byte(LinearValue(row0[j], m1, Axis.Fraction[size_t(i)]));
                }
                continue;
            }
            const int32_t k0 = Axis.K0[size_t(i)], k1 = Axis.K1[size_t(i)];
            if (k1 <= k0) {
                std::copy_n(row0, w, out);
                continue;
            }
            std::fill(sumV.begin(), sumV.end(), 0);
            std::fill(sumKV.begin(), sumKV.end(), 0);
            for (int32_t k = k0; k <= k1; ++k) {
                const Byte* in = Source.Row(k);
                for (size_t j = 0; j < w; ++j) {
                    sumV[j] += in[j];
                    sumKV[j] += int64_t(k) * in[j];
                }
            }
            TFitSums s = RangeSums(k0, k1);
            for (size_t j = 0; j < w; ++j) {
                s.Sv = sumV[j];
                s.Skv = sumKV[j];
                out[j] = Byte(FitValue(s, Axis.Position[size_t(i)]));
            }
        }
    });
}

} // namespace

void TChannel::ResizeTwoPass(int32_t NewWidth, int32_t NewHeight)
{
    if (FWidth <= 0 || FHeight <= 0 || NewWidth <= 0 || NewHeight <= 0)
        return;
    TPixelArray across(NewWidth, FHeight);
    HorizontalPass(FPixels, LineAxis(FWidth, NewWidth), across);
    TPixelArray resized(NewWidth, NewHeight);
    VerticalPass(across, LineAxis(FHeight, NewHeight), resized);
    StepProgress(NewWidth);
    const float factorX = SingleRatio(NewWidth, FWidth), factorY = SingleRatio(NewHeight, FHeight);
    AssignPixels(std::move(resized));
    ScaleCorners(FCorners, factorX, factorY);
}

// ---- Resize onto a base -------------------------------------------------------------------------

namespace {

// A run of Plane read through its origin: Count pixels from image (X, Y) onwards, 0 outside.
void ReadRun(const TChannel& Plane, int32_t X, int32_t Y, int32_t Count, Byte* Out)
{
    std::fill_n(Out, Count, Byte(0));
    const int64_t y = int64_t(Y) - Plane.FTop;
    if (y < 0 || y >= Plane.FHeight)
        return;
    const int64_t first = std::max<int64_t>(0, int64_t(Plane.FLeft) - X);
    const int64_t last = std::min<int64_t>(Count, int64_t(Plane.FLeft) + Plane.FWidth - X);
    if (last > first)
        std::copy_n(Plane.Row(int32_t(y)) + (X + first - Plane.FLeft), last - first, Out + first);
}

// The opacity as a weight p of 0 .. 255 (Round(Opacity * 255), limited).
int32_t OpacityWeight(double Opacity)
{
    const long double weight = (long double)Opacity * 255;
    if (!(weight > 0))
        return 0;
    return weight >= 255 ? 255 : int32_t(RoundL(weight));
}

} // namespace

void TChannel::ResizeOnto(int32_t NewWidth, int32_t NewHeight, const TChannel& Base, const TChannel* Mask,
                          double Opacity)
{
    if (FWidth <= 0 || FHeight <= 0 || NewWidth <= 0 || NewHeight <= 0)
        return;
    const double sx = double((long double)FWidth / NewWidth), sy = double((long double)FHeight / NewHeight);
    const int32_t p = OpacityWeight(Opacity), q = 255 - p;
    const std::vector<double> xs = WalkPositions(0.0, sx, NewWidth), ys = WalkPositions(0.0, sy, NewHeight);
    const bool enlarging = NewWidth > FWidth;
    const TLinearAxis linearX = enlarging ? LinearAxis(xs, FWidth) : TLinearAxis{};
    const TLinearAxis linearY = enlarging ? LinearAxis(ys, FHeight) : TLinearAxis{};
    const TBoxAxis boxX = enlarging ? TBoxAxis{} : SampleBoxColumns(xs, sx, FWidth);
    const TBoxAxis boxY = enlarging ? TBoxAxis{} : SampleBoxRows(ys, sy, FHeight);

    TPixelArray resized(NewWidth, NewHeight);
    ParallelRows(0, NewHeight, [&](int32_t First, int32_t Last) {
        TEdgeRows edges(FPixels, false);
        TBoxRows box(FPixels, boxX);
        std::vector<int16_t> values(static_cast<size_t>(NewWidth));
        std::vector<Byte> base(static_cast<size_t>(NewWidth)), mask(static_cast<size_t>(NewWidth));
        for (int32_t i = First; i < Last; ++i) {
            if (enlarging)
                BilinearRow(edges, linearX, linearY, i, values.data());
            else
                box.Row(boxY, size_t(i), values.data());
            ReadRun(Base, FLeft, i + FTop, NewWidth, base.data());
            if (Mask)
                ReadRun(*Mask, FLeft, i + FTop, NewWidth, mask.data());
            Byte* out = resized.Row(i);
            for (size_t j = 0; j < values.size(); ++j) {
                if (values[j] < 0)
                    continue;
                const int32_t b = base[j];
                const int32_t r = (q * b + p * values[j]) >> 8;
                if (!Mask)
                    out[j] = Byte(r);
                else
                    out[j] = mask[j] == 0 ? Byte(b) : Byte((b * (256 - mask[j]) + r * mask[j]) >> 8);
            }
        }
    });
    StepProgress(NewHeight);
    AssignPixels(std::move(resized));
}
