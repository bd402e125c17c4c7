// The step tables the zoom boxes and brush sizes move through, and the one rule for a step through them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The zoom percentages of the main window and the editors.
inline constexpr std::array<int32_t, 24> ZoomSteps = {
    1, 2, 3, 4, 5, 6, 8, 13, 17, 25, 33, 50, 67, 100, 150, 200, 300, 400, 500, 600, 700, 800, 1200, 1600};
// The brush sizes of the main window and the editors; a window with a smaller largest brush takes the
// first entries only.
inline constexpr std::array<int32_t, 31> BrushSizeSteps = {
    1,  3,  5,   7,   9,   10,  15,  20,  25,  30,  35,  40,  45,  50,  60,  70,
    80, 90, 100, 125, 150, 175, 200, 250, 300, 350, 400, 500, 600, 800, 1000};

// Where a step down from a value above the whole table lands: the main window comes back to the last
// entry, the editors to the one before it (they look for the entry before the first not below the value,
// and take the last entry as that one when there is none).
enum class TBeyondTable { LastEntry, EntryBeforeLast };

// Up: the smallest entry above Value (the last entry when none); down: the largest entry below Value
// (the first entry when none), except for a Value above every entry, which steps down as Beyond says.
// Steps is ascending and not empty.
template <typename T>
T NextStep(std::span<const T> Steps, T Value, bool Up, TBeyondTable Beyond = TBeyondTable::LastEntry)
{
    const size_t n = Steps.size();
    size_t i = 0;
    while (i < n && Steps[i] < Value)
        ++i;
    if (Up) {
        if (i < n && Steps[i] == Value)
            ++i;
        return Steps[std::min(i, n - 1)];
    }
    if (i == n)
        return Beyond == TBeyondTable::LastEntry || n == 1 ? Steps[n - 1] : Steps[n - 2];
    return Steps[i == 0 ? 0 : i - 1];
}

template <typename T, size_t N>
T NextStep(const std::array<T, N>& Steps, T Value, bool Up, TBeyondTable Beyond = TBeyondTable::LastEntry)
{
    return NextStep(std::span<const T>(Steps), Value, Up, Beyond);
}
