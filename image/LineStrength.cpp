// The coherent part of the grey gradient, from the structure tensor integrated over a few pixels.
#include "image/LineStrength.h"

#include "image/FloatGaussian.h"
#include "image/Parallel.h"
#include "image/VectorDispatch.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

VISTREL_INLINE void GreyPixels(const Byte* __restrict R, const Byte* __restrict G, const Byte* __restrict B,
                               int32_t Count, float* __restrict Out)
{
    for (int32_t x = 0; x < Count; ++x)
        Out[x] = 0.299f * R[x] + 0.587f * G[x] + 0.114f * B[x];
}

// The grey of row Y of R.
void GreyRow(const TKIVLayer& Source, const TRect& R, int32_t Y, float* Out)
{
    CallBuiltForLevel<&GreyPixels>(Source.FRed->RowAt(R.Top + Y, R.Left),
                                   Source.FGreen->RowAt(R.Top + Y, R.Left),
                                   Source.FBlue->RowAt(R.Top + Y, R.Left), R.Width(), Out);
}

// The gradient's products times Share at each pixel of a row of W pixels, from the grey of the row and of
// the rows above and below; the end pixels repeated.
VISTREL_INLINE void TensorProducts(const float* __restrict Row, const float* __restrict Up,
                                   const float* __restrict Down, float Share, int32_t W, float* __restrict XX,
                                   float* __restrict XY, float* __restrict YY)
{
    const auto at = [&](int32_t X, float Left, float Right) {
        const float gx = 0.5f * (Right - Left), gy = 0.5f * (Down[X] - Up[X]);
        XX[X] = Share * gx * gx, XY[X] = Share * gx * gy, YY[X] = Share * gy * gy;
    };
    at(0, Row[0], Row[std::min(1, W - 1)]);
    for (int32_t x = 1; x < W - 1; ++x)
        at(x, Row[x - 1], Row[x + 1]);
    if (W > 1)
        at(W - 1, Row[W - 2], Row[W - 1]);
}

// The root of the eigenvalues' difference, the root of (Jxx - Jyy)^2 + 4 Jxy^2.
float Coherent(float XX, float XY, float YY)
{
    const float d = XX - YY;
    return std::sqrt(std::sqrt(d * d + 4 * XY * XY));
}

// Where each of Pixels pixels lies between the centres of cells From and From + 1 (or the last cell),
// Toward of the way to the next.
void Between(int32_t Pixels, int32_t Cell, int32_t Cells, std::vector<int32_t>& From,
             std::vector<float>& Toward)
{
    From.resize(size_t(Pixels)), Toward.resize(size_t(Pixels));
    for (int32_t p = 0; p < Pixels; ++p) {
        const float c = (float(p) + 0.5f) / float(Cell) - 0.5f;
        const int32_t a = std::clamp(int32_t(std::floor(c)), 0, Cells - 1);
        From[size_t(p)] = a;
        Toward[size_t(p)] = a + 1 < Cells ? std::clamp(c - float(a), 0.0f, 1.0f) : 0.0f;
    }
}

// Count values between two rows of cells, Fy of the way from Top to Bottom, each column From its cell
// Toward the next; the pixels of a row are worked side by side.
VISTREL_INLINE void SpreadCells(const float* __restrict Top, const float* __restrict Bottom, float Fy,
                                const int32_t* __restrict From, const float* __restrict Toward, int32_t Cells,
                                int32_t Count, float* __restrict Out)
{
    for (int32_t x = 0; x < Count; ++x) {
        const int32_t x0 = From[x], x1 = std::min(x0 + 1, Cells - 1);
        const float fx = Toward[x];
        const float upper = Top[x0] + fx * (Top[x1] - Top[x0]);
        const float lower = Bottom[x0] + fx * (Bottom[x1] - Bottom[x0]);
        Out[x] = upper + Fy * (lower - upper);
    }
}

} // namespace

void TLineStrength::SpreadRow(const std::vector<float>& PerCell, int32_t Y, float* Out) const
{
    const int32_t y0 = FromRow[size_t(Y)], y1 = std::min(y0 + 1, Height - 1);
    CallBuiltForLevel<&SpreadCells>(PerCell.data() + size_t(y0) * Width, PerCell.data() + size_t(y1) * Width,
                                    TowardRow[size_t(Y)], FromColumn.data(), TowardColumn.data(), Width,
                                    int32_t(FromColumn.size()), Out);
}

float TLineStrength::At(int32_t X, int32_t Y) const
{
    std::vector<float> row(FromColumn.size());
    SpreadRow(Values, Y, row.data());
    return row[size_t(X)];
}

TLineStrength LineStrength(const TKIVLayer& Source, const TRect& R, double Sigma, int32_t Cell)
{
    TLineStrength s;
    const int32_t w = R.Width(), h = R.Height(), cell = std::max(Cell, 1);
    if (w <= 0 || h <= 0)
        return s;
    s.Cell = cell;
    s.Width = (w + cell - 1) / cell, s.Height = (h + cell - 1) / cell;
    Between(w, cell, s.Width, s.FromColumn, s.TowardColumn);
    Between(h, cell, s.Height, s.FromRow, s.TowardRow);
    const size_t n = size_t(s.Width) * s.Height;
    std::vector<float> xx(n), xy(n), yy(n);
    const float share = 1.0f / float(cell * cell);
    ParallelRows(0, s.Height, [&](int32_t First, int32_t Last) {
        // The grey of rows y - 1, y and y + 1 (the ends repeated), rolled along as y moves down.
        std::array<std::vector<float>, 3> rows;
        for (auto& row : rows)
            row.resize(size_t(w));
        const size_t width = size_t(w);
        std::vector<float> pxx(width), pxy(width), pyy(width);
        int32_t held = -2;
        const auto grey = [&](int32_t Y) -> const float* { return rows[size_t((Y + 3) % 3)].data(); };
        for (int32_t cy = First; cy < Last; ++cy)
            for (int32_t y = cy * cell; y < std::min(h, (cy + 1) * cell); ++y) {
                for (int32_t r = std::max(held + 1, y - 1); r <= y + 1; ++r)
                    GreyRow(Source, R, std::clamp(r, 0, h - 1), rows[size_t((r + 3) % 3)].data());
                held = y + 1;
                CallBuiltForLevel<&TensorProducts>(grey(y), grey(y - 1), grey(y + 1), share, w, pxx.data(),
                                                   pxy.data(), pyy.data());
                float *sxx = xx.data() + size_t(cy) * s.Width, *sxy = xy.data() + size_t(cy) * s.Width,
                      *syy = yy.data() + size_t(cy) * s.Width;
                // Each cell's sums go on from pixel to pixel as before, in registers.
                for (int32_t c = 0; c < s.Width; ++c) {
                    float a = sxx[c], b = sxy[c], d = syy[c];
                    for (int32_t x = c * cell; x < std::min(w, (c + 1) * cell); ++x)
                        a += pxx[size_t(x)], b += pxy[size_t(x)], d += pyy[size_t(x)];
                    sxx[c] = a, sxy[c] = b, syy[c] = d;
                }
            }
    });
    // A cell's mean already spreads the products by a box of Cell pixels.
    const double spread = std::sqrt(std::max(Sigma * Sigma - (cell * cell - 1) / 12.0, 0.25)) / cell;
    FloatGaussianPlanes({&xx, &xy, &yy}, s.Width, s.Height, spread);
    s.Values.resize(n);
    ParallelRows(0, s.Height, [&](int32_t First, int32_t Last) {
        for (size_t i = size_t(First) * s.Width; i < size_t(Last) * s.Width; ++i)
            s.Values[i] = Coherent(xx[i], xy[i], yy[i]);
    });
    return s;
}
