// The product's name and version, spelled here once for every title, caption and file text that
// carries them.
#pragma once

#include <array>
#include <cstddef>

inline constexpr char ProductName[] = "Talvor Vistrel";
inline constexpr char ProductVersion[] = "3.0";

// Texts joined as the program is built, for tables that hold plain strings; the result ends in a zero.
template <size_t... N>
constexpr std::array<char, (N + ...) - sizeof...(N) + 1> JoinTexts(const char (&... Parts)[N])
{
    std::array<char, (N + ...) - sizeof...(N) + 1> joined{};
    size_t at = 0;
    const auto append = [&](const char* Part, size_t Length) {
        for (size_t i = 0; i < Length; ++i)
            joined[at++] = Part[i];
    };
    (append(Parts, N - 1), ...);
    return joined;
}

// "Talvor Vistrel 3.0": the main window's title and the Software entry of the pictures the program saves.
inline constexpr auto ProductTitle = JoinTexts(ProductName, " ", ProductVersion);
