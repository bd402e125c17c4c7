// The plane's core: construction, clearing, loading, masked copy and bilinear sampling.
#include "image/Channel.h"

#include "image/Parallel.h"
#include "image/common.h"

#include <cstring>

TChannel::TChannel(int32_t Width, int32_t Height) : FPixels(Width, Height)
{
    FWidth = FPixels.Width();
    FHeight = FPixels.Height();
    ResetCorners();
}

TChannel TChannel::CreateWithOrigin(int32_t Width, int32_t Height, int32_t Left, int32_t Top)
{
    TChannel plane(Width, Height);
    plane.SetOrigin(Left, Top);
    return plane;
}

void TChannel::ResetCorners()
{
    FCorners[0] = {0, 0};
    FCorners[1] = {0, FHeight};
    FCorners[2] = {FWidth, 0};
    FCorners[3] = {FWidth, FHeight};
}

void TChannel::Clear()
{
    ParallelRows(0, FHeight, [&](int32_t First, int32_t Last) {
        std::memset(Row(First), 0, size_t(Last - First) * size_t(FWidth));
    });
}

void TChannel::AssignPixels(TPixelArray&& Pixels)
{
    FPixels = std::move(Pixels);
    FWidth = FPixels.Width();
    FHeight = FPixels.Height();
}

void TChannel::LoadFromBuffer(const Byte* Data, int32_t Width, int32_t Height)
{
    // Bounded to the plane: a larger buffer must not write past the store.
    const int32_t w = std::min(Width, FWidth);
    const int32_t h = std::min(Height, FHeight);
    if (w <= 0 || h <= 0 || !Data)
        return;
    ParallelRows(0, h, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y)
            std::memcpy(Row(y), Data + size_t(y) * size_t(Width), size_t(w));
    });
}

namespace
{

// Columns [First, Last) of the plane's row that a plane covering image columns [Left, Right) reaches.
void ClipColumns(int32_t PlaneLeft, int32_t Left, int32_t Right, int32_t& First, int32_t& Last)
{
    First = std::max(First, Left - PlaneLeft);
    Last = std::min(Last, Right - PlaneLeft);
}

} // namespace

namespace
{

// out := src where mask passes, else out; written without branches so that it vectorises.
void SelectRun(Byte* Out, const Byte* Src, const Byte* Mask, int32_t First, int32_t Last)
{
    for (int32_t x = First; x < Last; ++x) {
        const Byte pass = Byte(-Byte(Mask[x] != 0));
        Out[x] = Byte((Src[x] & pass) | (Out[x] & ~pass));
    }
}

// out := 0 where mask passes.
void ZeroRun(Byte* Out, const Byte* Mask, int32_t First, int32_t Last)
{
    if (!Mask) {
        if (Last > First)
            std::memset(Out + First, 0, size_t(Last - First));
        return;
    }
    for (int32_t x = First; x < Last; ++x)
        Out[x] = Byte(Out[x] & -Byte(Mask[x] == 0));
}

} // namespace

void TChannel::CopyMasked(const TChannel& Source, const TChannel* Mask)
{
    // An empty mask reads 0 everywhere and has no row store to point into.
    if (Mask && Mask->FPixels.Empty())
        return;
    // Each pixel depends only on its own position, so rows may be visited in any order.
    const auto copyRow = [&](int32_t y) {
        const int32_t iy = y + FTop;
        int32_t first = 0, last = FWidth;
        const Byte* mask = nullptr;
        if (Mask) {
            if (iy < Mask->FTop || iy >= Mask->FTop + Mask->FHeight)
                return; // the mask reads 0 on this whole row
            ClipColumns(FLeft, Mask->FLeft, Mask->FLeft + Mask->FWidth, first, last);
            mask = Mask->RowAt(iy, FLeft);
        }
        if (first >= last)
            return;
        Byte* out = Row(y);
        const bool sourceRow = iy >= Source.FTop && iy < Source.FTop + Source.FHeight;
        int32_t sFirst = first, sLast = last;
        if (sourceRow)
            ClipColumns(FLeft, Source.FLeft, Source.FLeft + Source.FWidth, sFirst, sLast);
        else
            sFirst = sLast = first;
        if (sFirst > sLast)
            sFirst = sLast = first;
        ZeroRun(out, mask, first, sFirst);
        if (sLast > sFirst) {
            const Byte* src = Source.RowAt(iy, FLeft);
            if (mask)
                SelectRun(out, src, mask, sFirst, sLast);
            else if (src != out)
                std::memmove(out + sFirst, src + sFirst, size_t(sLast - sFirst));
        }
        ZeroRun(out, mask, std::max(sLast, first), last);
    };
    ParallelRows(0, FHeight, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y)
            copyRow(y);
    });
}

Byte TChannel::SampleBilinear(const TChannel* Plane, double X, double Y)
{
    if (!Plane)
        return 255;
    if (!std::isfinite(X) || !std::isfinite(Y) || std::fabs(X) > 1e9 || std::fabs(Y) > 1e9)
        return 0;
    const int32_t x0 = X >= 0 ? Trunc(X) : Trunc(X) - 1;
    const int32_t y0 = Y >= 0 ? Trunc(Y) : Trunc(Y) - 1;
    const long double fx = X - x0;
    const long double fy = Y - y0;
    const long double p00 = Plane->GetPixel(x0, y0), p10 = Plane->GetPixel(x0 + 1, y0);
    const long double p01 = Plane->GetPixel(x0, y0 + 1), p11 = Plane->GetPixel(x0 + 1, y0 + 1);
    const long double top = p00 + fx * (p10 - p00);
    const long double bottom = p01 + fx * (p11 - p01);
    return Byte(ClampByte(Round(double(top + fy * (bottom - top)))));
}
