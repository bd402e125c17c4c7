// The place-in-order search against std::nth_element on the same values gathered in a list.
#include "image/ValueAtShare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{

// What std::nth_element gives at Share of the way through the taken values; false when none is taken.
bool BySorting(const std::vector<float>& Values, const std::vector<bool>& Taken, double Share, float& Result)
{
    std::vector<float> list;
    for (size_t i = 0; i < Values.size(); ++i)
        if (Taken[i])
            list.push_back(Values[i]);
    if (list.empty())
        return false;
    // The index is Share times the last index, truncated: with five taken values and Share 0.75 it
    // is int(3.0) = 3. Share 0 therefore picks the smallest value and Share 1 the largest. Results
    // are compared as exact floats, so ValueAtShare has to land on this same index.
    const auto at = list.begin() + std::ptrdiff_t(Share * double(list.size() - 1));
    // nth_element puts at that index the value a full sort would put there; the other elements are
    // only partly ordered.
    std::nth_element(list.begin(), at, list.end());
    Result = *at;
    return true;
}

} // namespace

TEST(ValueAtShare, FindsTheValueThatSelectingFromTheGatheredListFinds)
{
    struct TCase {
        const char* Name;
        size_t Count;
        // How the values are drawn: 0 spread over both signs and many scales, 1 few distinct values
        // (long runs of equal keys), 2 means of brightness as the shade search makes them.
        int32_t Kind;
        // The chance that each value is taken. Cases with fewer than ten values take every value
        // regardless.
        double TakenShare;
    };
    // The counts run from one value to 300000, and the taken shares from all down to 0.001. At
    // that low share, 50000 values leave about fifty taken, so both dense and sparse subsets are
    // searched.
    const TCase cases[] = {
        {"one value", 1, 0, 1.0},
        {"a few values", 7, 0, 1.0},
        {"signs and scales, several blocks", 100000, 0, 0.6},
        {"many equal values", 70000, 1, 0.9},
        {"brightness means, most taken", 300000, 2, 0.95},
        {"brightness means, few taken", 50000, 2, 0.001},
    };
    // A fixed seed makes every case, and any failure, repeat exactly.
    std::mt19937 rng(7);
    for (const TCase& c : cases) {
        std::vector<float> values(c.Count);
        std::vector<bool> taken(c.Count);
        std::uniform_real_distribution<float> unit(0, 1);
        for (size_t i = 0; i < c.Count; ++i) {
            // Kind 0 shifts a unit draw down by 0.3, so about 30% of values are negative, then
            // scales it by ten to a power from -6 to 6. Kind 1 gives only -1, -0.5, 0, 0.5 and 1.
            // Kind 2 divides a count below 200000 by a divisor from 1 to 900.
            if (c.Kind == 0)
                values[i] = (unit(rng) - 0.3f) * std::pow(10.0f, float(int(rng() % 13) - 6));
            else if (c.Kind == 1)
                values[i] = float(int(rng() % 5) - 2) * 0.5f;
            else
                values[i] = float(double(rng() % 200000) / double(1 + rng() % 900));
            // Forcing every value in small cases keeps "one value" and "a few values" from drawing
            // an empty subset.
            taken[i] = unit(rng) < c.TakenShare || c.Count < 10;
        }
        for (const double share : {0.0, 0.25, 0.75, 0.9, 1.0}) {
            float expected = 0, found = 0;
            const bool any = BySorting(values, taken, share, expected);
            // Both must first agree on whether anything was taken; the values are compared only
            // when something was.
            ASSERT_EQ(ValueAtShare(
                          c.Count, share, [&](size_t I) { return bool(taken[I]); },
                          [&](size_t I) { return values[I]; }, found),
                      any)
                << c.Name;
            if (any) {
                // Exact equality requires the result to be one of the inputs, never a blend of two
                // neighbours.
                EXPECT_EQ(found, expected) << c.Name << " at " << share;
            }
        }
    }
}

TEST(ValueAtShare, NothingTakenFindsNothing)
{
    const std::vector<float> values{1, 2, 3};
    float found = -1;
    // Both an empty range and a full range with nothing taken must report false.
    for (const size_t count : {size_t(0), values.size()})
        EXPECT_FALSE(ValueAtShare(
            count, 0.5, [](size_t) { return false; }, [&](size_t I) { return values[I]; }, found));
    // found still holding -1 shows that a search that finds nothing leaves its output untouched.
    EXPECT_EQ(found, -1);
}

TEST(ValueAtShare, HoldsTheExtremesOfTheFloats)
{
    const float lowest = std::numeric_limits<float>::lowest(), highest = std::numeric_limits<float>::max();
    // Sorted, these are lowest, -1, -denorm_min, 0, denorm_min, max. The order has to keep the
    // tiny negative below zero and the extremes at both ends. For example, share 0.4 gives index
    // int(0.4 * 5) = 2, which is -denorm_min.
    const std::vector<float> values{highest,
                                    0.0f,
                                    -std::numeric_limits<float>::denorm_min(),
                                    lowest,
                                    std::numeric_limits<float>::denorm_min(),
                                    -1.0f};
    const std::vector<bool> taken(values.size(), true);
    for (const double share : {0.0, 0.2, 0.4, 0.6, 0.8, 1.0}) {
        float expected = 0, found = 0;
        // Every value is taken here, so the reference always finds one and its return value is not
        // needed.
        BySorting(values, taken, share, expected);
        ASSERT_TRUE(ValueAtShare(
            values.size(), share, [](size_t) { return true; }, [&](size_t I) { return values[I]; }, found));
        EXPECT_EQ(found, expected) << share;
    }
}
