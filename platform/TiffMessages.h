// libtiff's messages kept with the handle instead of printed: the first error is what the caller reports.
#pragma once

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <string>

// Holder is the per-handle record passed as the handler's user data; it has a FirstError string.
template <class Holder> int CaptureTiffError(TIFF*, void* User, const char*, const char* Format, va_list Args)
{
    auto* holder = static_cast<Holder*>(User);
    if (holder->FirstError.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof(text), Format, Args);
        holder->FirstError = text;
    }
    return 1;
}

inline int IgnoreTiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}
