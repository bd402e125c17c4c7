// Plain value types shared by the whole image model: rectangles, points, colours and 2-D arrays.
#pragma once

#include "image/HugePages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

using Byte = uint8_t;
using TColor = uint32_t; // red in the low byte, then green, then blue

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Right and Bottom are exclusive, as every pixel operation expects.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

inline TRect Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom)
{
    return {Left, Top, Right, Bottom};
}

inline TRect IntersectRect(const TRect& A, const TRect& B)
{
    TRect R{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
            std::min(A.Bottom, B.Bottom)};
    if (R.IsEmpty())
        return {};
    return R;
}

// The union of two rectangles; an empty one does not widen the other.
inline TRect UnionRect(const TRect& A, const TRect& B)
{
    if (A.IsEmpty())
        return B;
    if (B.IsEmpty())
        return A;
    return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
            std::max(A.Bottom, B.Bottom)};
}

inline Byte GetRValue(TColor C)
{
    return Byte(C & 0xFF);
}
inline Byte GetGValue(TColor C)
{
    return Byte((C >> 8) & 0xFF);
}
inline Byte GetBValue(TColor C)
{
    return Byte((C >> 16) & 0xFF);
}
constexpr TColor RGBColor(Byte R, Byte G, Byte B)
{
    return TColor(R) | (TColor(G) << 8) | (TColor(B) << 16);
}

// A zero-filled 2-D array in one allocation, rows contiguous: element (x, y) is at y * Width + x.
template <class T> class TArray2D
{
  public:
    TArray2D() = default;
    TArray2D(int32_t Width, int32_t Height) { SetSize(Width, Height); }
    TArray2D(const TArray2D& Other) { *this = Other; }
    TArray2D(TArray2D&& Other) noexcept = default;
    TArray2D& operator=(TArray2D&& Other) noexcept = default;
    TArray2D& operator=(const TArray2D& Other)
    {
        if (this != &Other) {
            Allocate(Other.FWidth, Other.FHeight, false);
            if (Other.Count())
                std::memcpy(FData.get(), Other.FData.get(), Other.Count() * sizeof(T));
        }
        return *this;
    }

    // Resizes and zero-fills.
    void SetSize(int32_t Width, int32_t Height) { Allocate(Width, Height, true); }
    // Contents left undefined: for a target every element of which is written next, where the fill
    // would cost as much as the work itself.
    static TArray2D Uninitialised(int32_t Width, int32_t Height)
    {
        TArray2D array;
        array.Allocate(Width, Height, false);
        return array;
    }
    void Fill(T Value) { std::fill_n(FData.get(), Count(), Value); }

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    size_t Count() const { return size_t(FWidth) * size_t(FHeight); }
    bool Empty() const { return Count() == 0; }

    T* Data() { return FData.get(); }
    const T* Data() const { return FData.get(); }
    T* Row(int32_t Y) { return FData.get() + size_t(Y) * size_t(FWidth); }
    const T* Row(int32_t Y) const { return FData.get() + size_t(Y) * size_t(FWidth); }
    T& operator()(int32_t X, int32_t Y) { return FData[size_t(Y) * size_t(FWidth) + size_t(X)]; }
    const T& operator()(int32_t X, int32_t Y) const { return FData[size_t(Y) * size_t(FWidth) + size_t(X)]; }

  private:
    // Zeroed stores come from calloc, which hands out fresh pages without writing them: a plane
    // that is filled right away is then touched once, not twice.
    void Allocate(int32_t Width, int32_t Height, bool Zero)
    {
        Width = std::max(Width, 0);
        Height = std::max(Height, 0);
        const size_t n = size_t(Width) * size_t(Height);
        if (n != Count() || !FData) {
            FData.reset();
            if (n) {
                if (n > SIZE_MAX / sizeof(T))
                    throw std::bad_alloc();
                size_t capacity = n * sizeof(T);
                void* memory = nullptr;
                if (Zero) {
                    memory = std::calloc(n, sizeof(T));
                    if (!memory) {
                        ReleaseReserve();
                        memory = std::calloc(n, sizeof(T));
                    }
                    AdviseHugePages(memory, capacity);
                } else {
                    memory = AcquireStore(capacity, capacity);
                }
                if (!memory)
                    throw std::bad_alloc();
                FData = std::unique_ptr<T[], TFree>(static_cast<T*>(memory), TFree{capacity});
            }
        } else if (Zero) {
            std::fill_n(FData.get(), n, T{});
        }
        FWidth = Width;
        FHeight = Height;
    }

    struct TFree {
        size_t Capacity = 0;
        void operator()(T* Memory) const { ReleaseStore(Memory, Capacity); }
    };
    static_assert(std::is_trivially_copyable_v<T>, "planes hold plain values");

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::unique_ptr<T[], TFree> FData;
};

using TPixelArray = TArray2D<Byte>;
using TBoolArray = TArray2D<bool>;
using dIntArray = std::vector<int32_t>;
using dIntArray2 = TArray2D<int32_t>;
using doubleArray2 = TArray2D<double>;

struct TVectorArray {
    TArray2D<float> X;
    TArray2D<float> Y;
};
