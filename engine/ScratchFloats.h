// Float planes for the analysis passes that write every element before reading it.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

// An allocator that leaves new elements unset: a plane of a few hundred thousand floats is otherwise
// zero-filled on the calling thread alone before its rows are shared out, which on a busy machine took
// as long as the passes themselves.
template <class T> struct TLeftUnset : std::allocator<T> {
    TLeftUnset() = default;
    template <class U> TLeftUnset(const TLeftUnset<U>&) noexcept {}
    template <class U> struct rebind {
        using other = TLeftUnset<U>;
    };
    template <class U, class... TArgs> void construct(U* At, TArgs&&... Args)
    {
        if constexpr (sizeof...(TArgs) == 0)
            ::new (static_cast<void*>(At)) U;
        else
            ::new (static_cast<void*>(At)) U(std::forward<TArgs>(Args)...);
    }
};

// Sized with (n) its elements are unset, and every pass that makes one writes all of them.
using TScratchFloats = std::vector<float, TLeftUnset<float>>;
