// Plane geometry: quarter turns, the mirror and rotation by a free angle with its sharpening.
#include "image/Channel.h"

#include "image/Parallel.h"
#include "image/common.h"

#include <atomic>
#include <emmintrin.h>
#include <climits>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace {

// Square tiles small enough that a tile of the source and of the target stay in the first-level cache.
constexpr int32_t TurnTile = 64;

// Target(x, y) = Source(column y, row Height - 1 - x) for the clockwise turn, or
// Source(column Width - 1 - y, row x) for the counter-clockwise one.
template <bool Clockwise> TPixelArray QuarterTurn(const TPixelArray& Source)
{
    const int32_t w = Source.Width(), h = Source.Height();
    TPixelArray target;
    target.SetSize(h, w);
    const int32_t tw = h, th = w;
    ParallelRows(0, (th + TurnTile - 1) / TurnTile, [&](int32_t FirstBand, int32_t LastBand) {
        for (int32_t band = FirstBand; band < LastBand; ++band) {
            const int32_t y0 = band * TurnTile, y1 = std::min(th, y0 + TurnTile);
            for (int32_t x0 = 0; x0 < tw; x0 += TurnTile) {
                const int32_t x1 = std::min(tw, x0 + TurnTile);
                for (int32_t y = y0; y < y1; ++y) {
                    Byte* out = target.Row(y);
                    if constexpr (Clockwise) {
                        const Byte* column = Source.Data() + y;
                        for (int32_t x = x0; x < x1; ++x)
                            out[x] = column[size_t(h - 1 - x) * size_t(w)];
                    } else {
                        const Byte* column = Source.Data() + (w - 1 - y);
                        for (int32_t x = x0; x < x1; ++x)
                            out[x] = column[size_t(x) * size_t(w)];
                    }
                }
            }
        }
    });
    return target;
}

// Rounds a real that may lie beyond the integer range, limiting it to that range.
int32_t RoundLimited(long double Value)
{
    const long double r = std::nearbyint(Value);
    if (!(r > INT32_MIN))
        return INT32_MIN;
    if (r > INT32_MAX)
        return INT32_MAX;
    return int32_t(r);
}

// ---- Rotation by a free angle -------------------------------------------------------------------

struct TRotation {
    double C = 1, S = 0, Cx = 0, Cy = 0;

    // The source position of target pixel (I, J) in the unturned frame, exactly as written.
    void SourceOf(int32_t I, int32_t J, double& X, double& Y) const
    {
        const long double dx = (long double)I - Cx, dy = (long double)J - Cy;
        X = double(Cx + dx * C + dy * S);
        Y = double(Cy + dy * C - dx * S);
    }
};

// Bilinear value in double precision; Exact is false when the result lies so near a rounding tie
// that the extended-precision form must decide it.
Byte FastBilinear(const TChannel& Plane, double X, double Y, bool& Exact)
{
    const double fx0 = std::floor(X), fy0 = std::floor(Y);
    const int32_t w = Plane.FWidth, h = Plane.FHeight;
    if (fx0 < -1 || fy0 < -1 || fx0 >= w || fy0 >= h) {
        Exact = true;
        return 0;
    }
    const int32_t x0 = int32_t(fx0), y0 = int32_t(fy0);
    const double fx = X - fx0, fy = Y - fy0;
    int32_t p00, p10, p01, p11;
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
        const Byte* r0 = Plane.FPixels.Row(y0) + x0;
        const Byte* r1 = r0 + w;
        p00 = r0[0], p10 = r0[1], p01 = r1[0], p11 = r1[1];
    } else {
        p00 = Plane.GetPixel(x0, y0), p10 = Plane.GetPixel(x0 + 1, y0);
        p01 = Plane.GetPixel(x0, y0 + 1), p11 = Plane.GetPixel(x0 + 1, y0 + 1);
    }
    const double top = p00 + fx * (p10 - p00);
    const double bottom = p01 + fx * (p11 - p01);
    const double v = top + fy * (bottom - top);
    // Halves to even by the processor's default rounding, without a library call.
    const int32_t r = _mm_cvtsd_si32(_mm_set_sd(v));
    Exact = std::fabs(std::fabs(v - r) - 0.5) > 1e-7;
    return Byte(ClampByte(r));
}

void SampleRotated(const TChannel& Source, const TRotation& Turn, int32_t MinX, int32_t MinY, TPixelArray& Target)
{
    const int32_t nw = Target.Width();
    ParallelRows(0, Target.Height(), [&](int32_t First, int32_t Last) {
        for (int32_t row = First; row < Last; ++row) {
            const int32_t j = row + MinY;
            const double dy = j - Turn.Cy;
            const double baseX = Turn.Cx + dy * Turn.S, baseY = Turn.Cy + dy * Turn.C;
            Byte* out = Target.Row(row);
            for (int32_t col = 0; col < nw; ++col) {
                const int32_t i = col + MinX;
                const double dx = i - Turn.Cx;
                bool exact;
                out[col] = FastBilinear(Source, baseX + dx * Turn.C, baseY - dx * Turn.S, exact);
                if (!exact) {
                    double x, y;
                    Turn.SourceOf(i, j, x, y);
                    out[col] = TChannel::SampleBilinear(&Source, x, y);
                }
            }
        }
    });
}

// Round(d * 0.04) for d = 8p - n in -2040 .. 2040: d / 25 never lies on a half, so this is exact.
struct TSharpenTable {
    int8_t Step[4081];
    TSharpenTable()
    {
        for (int32_t d = -2040; d <= 2040; ++d)
            Step[d + 2040] = int8_t(d >= 0 ? (d + 12) / 25 : -((12 - d) / 25));
    }
};
const TSharpenTable SharpenTable;

// The sharpening runs in place column by column, top to bottom, so each pixel sees the sharpened
// values of the column to its left and of the pixel above. Pixels (i, j) with equal j + 2i do not
// depend on one another; a strip of columns is swept along that wavefront, and strips run on
// separate threads, each trailing the strip to its left far enough to keep the column order's result.
class TInPlaceSharpen {
public:
    explicit TInPlaceSharpen(TPixelArray& Pixels) : FPixels(Pixels), FW(Pixels.Width()), FH(Pixels.Height()) {}

    void Run()
    {
        if (FW < 3 || FH < 3)
            return;
        const int32_t strips = (FW - 2 + StripWidth - 1) / StripWidth;
        FProgress = std::vector<std::atomic<int32_t>>(size_t(strips));
        for (auto& p : FProgress)
            p.store(INT32_MIN, std::memory_order_relaxed);
        const int32_t workers =
            std::min<int32_t>(strips, int32_t(std::max(1u, std::thread::hardware_concurrency())));
        std::vector<std::thread> threads;
        for (int32_t k = 1; k < workers; ++k)
            threads.emplace_back([this, k, workers, strips] { Worker(k, workers, strips); });
        Worker(0, workers, strips);
        for (auto& t : threads)
            t.join();
    }

private:
    static constexpr int32_t StripWidth = 64;
    static constexpr int32_t PublishEvery = 16;

    void Worker(int32_t First, int32_t Step, int32_t Strips)
    {
        for (int32_t k = First; k < Strips; k += Step)
            SweepStrip(k);
    }

    void WaitFor(int32_t Strip, int32_t Wave) const
    {
        for (int32_t spins = 0; FProgress[size_t(Strip)].load(std::memory_order_acquire) < Wave; ++spins)
            if (spins < 64)
                _mm_pause();
            else
                std::this_thread::yield();
    }

    void SweepStrip(int32_t Strip)
    {
        const int32_t xs = 1 + Strip * StripWidth;
        const int32_t xe = std::min(FW - 1, xs + StripWidth);
        const int32_t lastWave = (FH - 2) + 2 * (xe - 1 - xs);
        // Column xs at row j needs the strip on the left finished through its wave j + 2S - 1,
        // which is also the last wave that reads column xs before it changes.
        const int32_t lead = 2 * StripWidth - 1;
        for (int32_t t = 1; t <= lastWave; ++t) {
            if (Strip > 0 && (t - 1) % PublishEvery == 0)
                WaitFor(Strip - 1, std::min(t + PublishEvery - 1 + lead, LastWaveOf(Strip - 1)));
            SweepWave(xs, xe, t);
            if (t % PublishEvery == 0)
                FProgress[size_t(Strip)].store(t, std::memory_order_release);
        }
        FProgress[size_t(Strip)].store(INT32_MAX, std::memory_order_release);
    }

    int32_t LastWaveOf(int32_t Strip) const
    {
        const int32_t xs = 1 + Strip * StripWidth;
        const int32_t xe = std::min(FW - 1, xs + StripWidth);
        return (FH - 2) + 2 * (xe - 1 - xs);
    }

    void SweepWave(int32_t Xs, int32_t Xe, int32_t Wave)
    {
        // Columns whose row Wave - 2c lies in 1 .. FH - 2.
        const int32_t cFirst = std::max(0, (Wave - (FH - 2) + 1) / 2);
        const int32_t cLast = std::min(Xe - Xs - 1, (Wave - 1) / 2);
        const size_t w = size_t(FW);
        for (int32_t c = cFirst; c <= cLast; ++c) {
            const int32_t i = Xs + c, j = Wave - 2 * c;
            Byte* p = FPixels.Row(j) + i;
            const Byte* up = p - w;
            const Byte* down = p + w;
            const int32_t n = up[-1] + up[0] + up[1] + p[-1] + p[1] + down[-1] + down[0] + down[1];
            const int32_t d = 8 * p[0] - n;
            *p = Byte(ClampByte(p[0] + SharpenTable.Step[d + 2040]));
        }
    }

    TPixelArray& FPixels;
    const int32_t FW, FH;
    std::vector<std::atomic<int32_t>> FProgress;
};

void StepProgress(int32_t Steps)
{
    for (int32_t k = 0; k < Steps; ++k)
        ProgressStep();
}

} // namespace

void TChannel::Rotate90CW()
{
    AssignPixels(QuarterTurn<true>(FPixels));
    ResetCorners();
}

void TChannel::Rotate90CCW()
{
    AssignPixels(QuarterTurn<false>(FPixels));
    ResetCorners();
}

void TChannel::FlipHorizontal()
{
    ParallelRows(0, FHeight, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y)
            std::reverse(Row(y), Row(y) + FWidth);
    });
    // The content spans plane columns 0 .. FWidth, so its mirror image is FWidth - x.
    for (TPoint& corner : FCorners)
        corner.X = FWidth - corner.X;
}

void TChannel::RotateAngle(double Degrees)
{
    if (!std::isfinite(Degrees))
        return;
    const double a = Degrees * std::numbers::pi / 180;
    TRotation turn{std::cos(a), std::sin(a), FWidth / 2.0, FHeight / 2.0};
    SetOrigin(0, 0);

    int32_t minX = FWidth, maxX = 0, minY = FHeight, maxY = 0;
    for (TPoint& corner : FCorners) {
        const long double dx = (long double)corner.X - turn.Cx, dy = (long double)corner.Y - turn.Cy;
        corner = {RoundLimited(turn.Cx + dx * turn.C - dy * turn.S), RoundLimited(turn.Cy + dx * turn.S + dy * turn.C)};
        minX = std::min(minX, corner.X), maxX = std::max(maxX, corner.X);
        minY = std::min(minY, corner.Y), maxY = std::max(maxY, corner.Y);
    }
    for (TPoint& corner : FCorners)
        corner = {corner.X - minX, corner.Y - minY};
    const int32_t nw = int32_t(std::min<int64_t>(int64_t(maxX) - minX, INT32_MAX));
    const int32_t nh = int32_t(std::min<int64_t>(int64_t(maxY) - minY, INT32_MAX));

    TPixelArray rotated(nw, nh);
    SampleRotated(*this, turn, minX, minY, rotated);
    StepProgress(nw);
    TInPlaceSharpen(rotated).Run();
    StepProgress(std::max(0, nw - 2));

    AssignPixels(std::move(rotated));
    SetOrigin(minX, minY);
}
