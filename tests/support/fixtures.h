// Fixtures shared by the tests: random and flat planes, layers and bitmaps, exact copies, and comparisons
// that name the first pixel where two planes differ.
#pragma once

#include "image/kivElement.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace fixtures
{

// Uniform random values over the whole plane, ZeroPercent of them 0.
inline void FillRandom(TChannel& Plane, std::mt19937& Rng, int ZeroPercent = 0)
{
    std::uniform_int_distribution<int> value(0, 255), percent(0, 99);
    for (int32_t y = 0; y < Plane.FHeight; ++y)
        for (int32_t x = 0; x < Plane.FWidth; ++x)
            Plane.Row(y)[x] = percent(Rng) < ZeroPercent ? 0 : Byte(value(Rng));
}

// A W x H plane at (Left, Top) of random values.
inline TChannel RandomPlane(int32_t W, int32_t H, int32_t Left, int32_t Top, std::mt19937& Rng,
                            int ZeroPercent = 0)
{
    TChannel plane = TChannel::CreateWithOrigin(W, H, Left, Top);
    FillRandom(plane, Rng, ZeroPercent);
    return plane;
}

// A W x H layer at (Left, Top) of random colours, with a random alpha plane if asked for.
inline TKIVLayer RandomLayer(int32_t W, int32_t H, int32_t Left, int32_t Top, std::mt19937& Rng,
                             bool WithAlpha = false)
{
    TKIVLayer layer = TKIVLayer::CreateWithOrigin(W, H, Left, Top);
    if (WithAlpha)
        layer.CreateAlpha();
    for (TChannel* plane : {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get(), layer.FAlpha.get()})
        if (plane)
            FillRandom(*plane, Rng);
    return layer;
}

// A W x H layer at (Left, Top) filled with one colour.
// A bitmap of random bytes, alpha included, as pictures and containers are handed to writers.
inline QImage RandomArgb(int Width, int Height, uint32_t Seed)
{
    QImage image(Width, Height, QImage::Format_ARGB32);
    std::mt19937 random(Seed);
    for (int y = 0; y < Height; ++y) {
        Byte* row = image.scanLine(y);
        for (int x = 0; x < Width * 4; ++x)
            row[x] = Byte(random());
    }
    return image;
}

inline TKIVLayer FlatLayer(int32_t W, int32_t H, Byte R, Byte G, Byte B, int32_t Left = 0, int32_t Top = 0)
{
    TKIVLayer layer = TKIVLayer::CreateWithOrigin(W, H, Left, Top);
    layer.FRed->FPixels.Fill(R);
    layer.FGreen->FPixels.Fill(G);
    layer.FBlue->FPixels.Fill(B);
    return layer;
}

// The same with one grey level.
inline TKIVLayer GreyLayer(int32_t W, int32_t H, Byte Value, int32_t Left = 0, int32_t Top = 0)
{
    return FlatLayer(W, H, Value, Value, Value, Left, Top);
}

// The same pixels at the same place; the selection and stroke plane are not borrowed.
inline TKIVLayer Copy(const TKIVLayer& Source)
{
    TKIVLayer copy = TKIVLayer::CreateWithOrigin(Source.FWidth, Source.FHeight, Source.FLeft, Source.FTop);
    copy.CopyFrom(Source);
    return copy;
}

inline std::string Describe(const TRect& R)
{
    return std::to_string(R.Right - R.Left) + " x " + std::to_string(R.Bottom - R.Top) + " at (" +
           std::to_string(R.Left) + ", " + std::to_string(R.Top) + ")";
}

// Where two planes first differ, in image coordinates with both values, or their rectangles when
// those differ; empty when they are the same.
inline std::string FirstDifference(const TChannel& A, const TChannel& B)
{
    if (!(A.Bounds() == B.Bounds()))
        return Describe(A.Bounds()) + " against " + Describe(B.Bounds());
    for (int32_t y = 0; y < A.FHeight; ++y) {
        const Byte *a = A.Row(y), *b = B.Row(y);
        if (std::memcmp(a, b, size_t(A.FWidth)) == 0)
            continue;
        for (int32_t x = 0; x < A.FWidth; ++x)
            if (a[x] != b[x])
                return "at image (" + std::to_string(x + A.FLeft) + ", " + std::to_string(y + A.FTop) +
                       "): " + std::to_string(a[x]) + " against " + std::to_string(b[x]);
    }
    return {};
}

// The same rectangle and bytes; a failure says where they first differ.
inline ::testing::AssertionResult SamePlane(const TChannel& A, const TChannel& B)
{
    const std::string difference = FirstDifference(A, B);
    if (difference.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

// The colour planes of two layers, and their alpha planes where either has one.
inline ::testing::AssertionResult SameLayer(const TKIVLayer& A, const TKIVLayer& B)
{
    const char* names[] = {"red", "green", "blue", "alpha"};
    const TChannel* a[] = {A.FRed.get(), A.FGreen.get(), A.FBlue.get(), A.FAlpha.get()};
    const TChannel* b[] = {B.FRed.get(), B.FGreen.get(), B.FBlue.get(), B.FAlpha.get()};
    for (size_t k = 0; k < 4; ++k) {
        if (!a[k] || !b[k]) {
            if (a[k] || b[k])
                return ::testing::AssertionFailure() << "only one layer has " << names[k];
            continue;
        }
        const std::string difference = FirstDifference(*a[k], *b[k]);
        if (!difference.empty())
            return ::testing::AssertionFailure() << names[k] << " " << difference;
    }
    return ::testing::AssertionSuccess();
}

} // namespace fixtures
