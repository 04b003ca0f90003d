/*
 * Checks meterly_core's saturating arithmetic and float-to-integer conversions. Sums and
 * differences of 64-bit unsigned values stop at the type's maximum or at zero instead of wrapping.
 * Conversions from double truncate toward zero and clamp to the target type's range, and NaN gives
 * zero.
 */
#include "meterly_core/saturating.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using namespace meterly_core;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(Saturating, AdditionAndSubtractionHoldAtTheEnds) {
    // static_assert runs these checks at compile time, so the three functions must work in
    // constant expressions, and a failure breaks the build rather than the test run.
    static_assert(saturating_add(kMax, 1) == kMax);
    static_assert(saturating_add(kMax - 1, 1) == kMax);
    static_assert(saturating_sum(1, 2, 3, 4) == 10);
    // kMax + kMax would wrap, so the running sum holds at kMax, and adding 5 leaves it there.
    static_assert(saturating_sum(kMax, kMax, 5) == kMax);
    static_assert(saturating_sub(3, 5) == 0);
    static_assert(saturating_sub(5, 3) == 2);
}

TEST(Saturating, FloatConversionsAreDefinedEverywhere) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        std::uint64_t u;
        std::int64_t i;
    };
    // -1.9 gives 0 unsigned but -1 signed: truncate toward zero, then clamp at the unsigned floor.
    // 18446744073709549568.0 is 2^64 - 2048, the largest double below 2^64, so it converts
    // exactly. 2^63 fits u64 but is one past the i64 maximum.
    const Case cases[] = {
        {0.0, 0, 0},
        {-0.0, 0, 0},
        {1.9, 1, 1},
        {-1.9, 0, -1},
        {nan, 0, 0},
        {inf, kMax, std::numeric_limits<std::int64_t>::max()},
        {-inf, 0, std::numeric_limits<std::int64_t>::min()},
        {1e300, kMax, std::numeric_limits<std::int64_t>::max()},
        {-1e300, 0, std::numeric_limits<std::int64_t>::min()},
        {18446744073709551616.0, kMax, std::numeric_limits<std::int64_t>::max()},  // 2^64
        {18446744073709549568.0, 18446744073709549568ull, std::numeric_limits<std::int64_t>::max()},
        {9223372036854775808.0, 9223372036854775808ull, std::numeric_limits<std::int64_t>::max()},  // 2^63
        {-9223372036854775808.0, 0, std::numeric_limits<std::int64_t>::min()},
        {1735787045250.7, 1735787045250ull, 1735787045250},
    };
    for (const auto& c : cases) {
        // Streaming c.value prints the failing row's input.
        EXPECT_EQ(saturating_f64_to_u64(c.value), c.u) << c.value;
        EXPECT_EQ(saturating_f64_to_i64(c.value), c.i) << c.value;
    }
}

}  // namespace
