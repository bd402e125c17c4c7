// The oval vignette's mask and blend.
#include "image/Vignette.h"

#include "image/Parallel.h"
#include "image/common.h"
#include "image/kivElement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// Sets every pixel to Outside, then 0 where the pixel centre (image row row + FTop) lies inside
// the ellipse inscribed in Frame. Example: Frame from 0 to 10 across gives cx 5, a 5; the middle
// row has half 5, first ceil(-0.5) = 0, last floor(9.5) = 9, so columns 0 to 9 become 0.
void FillOvalSurround(TChannel& Coverage, const TRect& Frame, Byte Outside)
{
    const double cx = (Frame.Left + Frame.Right) / 2.0, cy = (Frame.Top + Frame.Bottom) / 2.0;
    const double a = (Frame.Right - Frame.Left) / 2.0, b = (Frame.Bottom - Frame.Top) / 2.0;
    // A frame with no width or height, or an inverted one, has no inside: every pixel stays
    // Outside.
    const bool hasInside = a > 0 && b > 0;
    for (int32_t row = 0; row < Coverage.FHeight; ++row) {
        Byte* out = Coverage.Row(row);
        std::fill(out, out + Coverage.FWidth, Outside);
        if (!hasInside)
            continue;
        const double dy = (row + Coverage.FTop + 0.5 - cy) / b;
        // Rows whose centre lies above or below the ellipse stay wholly Outside.
        if (dy * dy > 1)
            continue;
        const double half = a * std::sqrt(1 - dy * dy);
        // Pixel x is inside when |x + 0.5 - cx| <= half.
        const int64_t first = int64_t(std::ceil(cx - half - 0.5)) - Coverage.FLeft;
        const int64_t last = int64_t(std::floor(cx + half - 0.5)) - Coverage.FLeft;
        // Clipped to the plane's columns; the 64-bit ends keep a far-off frame from overflowing
        // the subtraction of FLeft.
        const int64_t from = std::max<int64_t>(first, 0), to = std::min<int64_t>(last, Coverage.FWidth - 1);
        if (from <= to)
            std::fill(out + from, out + to + 1, Byte(0));
    }
}

TKIVSelect BuildVignetteMask(int32_t Width, int32_t Height, const TRect& Frame, Byte Outside, double Feather,
                             const std::function<void()>& RowDone)
{
    // The plane reaches VignetteMargin past each image edge with a negative origin, and
    // FillOvalSurround covers that margin too.
    TKIVSelect mask = TKIVSelect::CreateWithOrigin(Width + 2 * VignetteMargin, Height + 2 * VignetteMargin,
                                                   -VignetteMargin, -VignetteMargin, false);
    FillOvalSurround(*mask.FCoverage, Frame, Outside);
    // Progress is told once per mask row, all at once after the fill.
    if (RowDone)
        for (int32_t row = 0; row < mask.FCoverage->FHeight; ++row)
            RowDone();
    mask.FActive = true;
    // A negative feather would only mean no softening; NaN likewise.
    mask.Feather(Feather > 0 ? Feather : 0.0);
    return mask;
}

void BlendVignette(TKIVLayer& Layer, const TKIVSelect& Mask, TColor Color, double Opacity,
                   const std::function<void()>& RowDone)
{
    // Opacity is a percentage; NaN counts as 0, so nothing changes.
    const double p = std::isnan(Opacity) ? 0.0 : std::clamp(Opacity, 0.0, 100.0);
    const std::array<Byte, 3> k = {GetRValue(Color), GetGValue(Color), GetBValue(Color)};
    // Per channel, per coverage and per value: the blended byte, as the formula gives it in doubles.
    std::vector<std::array<std::array<Byte, 256>, 256>> table(3);
    // e is (p / 100) * (s / 255). Example: p 50, s 255 gives e 0.5, so value 100 under a colour
    // channel of 200 becomes 150.
    for (size_t c = 0; c < 3; ++c)
        for (int32_t s = 0; s < 256; ++s) {
            const double e = p * s / 25500;
            for (int32_t v = 0; v < 256; ++v)
                table[c][size_t(s)][size_t(v)] = Byte(ClampByte(Round(v * (1 - e) + e * k[c])));
        }
    TChannel* planes[3] = {Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get()};
    const TChannel& coverage = *Mask.FCoverage;
    // Layer pixel (x, y) reads the mask at image point (x, y): mask pixel (x + 8, y + 8).
    const int32_t width = Layer.FWidth, height = Layer.FHeight;
    // Only the columns that both the layer and the mask cover are blended.
    const int32_t x0 = std::max(0, coverage.FLeft);
    const int32_t x1 = std::min(width, coverage.FLeft + coverage.FWidth);
    const auto blendRows = [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            const int32_t my = y - coverage.FTop;
            // Rows the mask does not cover, or no shared columns, leave the layer as it is.
            if (my < 0 || my >= coverage.FHeight || x0 >= x1)
                continue;
            const Byte* s = coverage.Row(my);
            const int32_t left = coverage.FLeft;
            for (size_t c = 0; c < 3; ++c) {
                Byte* row = planes[c]->Row(y);
                const auto& byCoverage = table[c];
                for (int32_t x = x0; x < x1; ++x)
                    if (const Byte f = s[x - left]; f != 0)
                        row[x] = byCoverage[f][row[x]];
            }
        }
    };
    // Bands keep the progress on the calling thread while the rows of a band run in parallel.
    constexpr int32_t Band = 256;
    // RowDone runs once per layer row after each band, so ApplyOvalVignette tells mask rows plus
    // layer rows in all.
    for (int32_t top = 0; top < height; top += Band) {
        const int32_t bottom = std::min(height, top + Band);
        ParallelRows(top, bottom, blendRows);
        if (RowDone)
            for (int32_t y = top; y < bottom; ++y)
                RowDone();
    }
}

void ApplyOvalVignette(TKIVLayer& Layer, const TVignetteParams& Params, const std::function<void()>& RowDone)
{
    // Outside 255 puts full coverage round the oval, so the colour is laid there at the given
    // opacity and the oval itself stays untouched before feathering.
    const TKIVSelect mask =
        BuildVignetteMask(Layer.FWidth, Layer.FHeight, Params.Frame, 255, Params.Feather, RowDone);
    BlendVignette(Layer, mask, Params.Color, Params.Opacity, RowDone);
}
