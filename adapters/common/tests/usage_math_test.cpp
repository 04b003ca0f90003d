#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "meterly_adapter_common/saturating.hpp"
#include "meterly_adapter_common/total_adjustment.hpp"

namespace {

using namespace meterly_adapter_common;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(Saturating, AdditionAndSubtractionHoldAtTheEnds) {
    static_assert(saturating_add(kMax, 1) == kMax);
    static_assert(saturating_add(kMax - 1, 1) == kMax);
    static_assert(saturating_sum(1, 2, 3, 4) == 10);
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
        EXPECT_EQ(saturating_f64_to_u64(c.value), c.u) << c.value;
        EXPECT_EQ(saturating_f64_to_i64(c.value), c.i) << c.value;
    }
}

TEST(TotalAdjustment, ExcessGoesToOutputWhenEmptyElseToReasoning) {
    struct Case {
        const char* label;
        TokenCounts before;
        std::uint64_t total;
        TokenCounts after;
    };
    const Case cases[] = {
        {"excess fills empty output", {100, 0, 0, 10, 5}, 150, {100, 35, 0, 10, 5}},
        {"excess joins reasoning", {100, 20, 0, 10, 5}, 150, {100, 20, 0, 10, 20}},
        {"no reasoning before", {100, 20, 0, 0, 0}, 150, {100, 20, 0, 0, 30}},
        {"total equal to sum", {100, 20, 0, 10, 5}, 135, {100, 20, 0, 10, 5}},
        {"total below sum", {100, 20, 0, 10, 5}, 3, {100, 20, 0, 10, 5}},
        {"only a total", {0, 0, 0, 0, 0}, 50, {0, 50, 0, 0, 0}},
        {"cache writes count in the sum", {1, 0, 9, 0, 0}, 10, {1, 0, 9, 0, 0}},
        {"sum saturates", {kMax, 1, 0, 0, 0}, kMax, {kMax, 1, 0, 0, 0}},
        {"reasoning saturates", {0, 1, 0, 0, kMax - 1}, kMax, {0, 1, 0, 0, kMax - 1}},
        {"big excess", {0, 2, 0, 0, 0}, kMax, {0, 2, 0, 0, kMax - 2}},
    };
    for (const auto& c : cases) {
        TokenCounts counts = c.before;
        apply_total_adjustment(counts, c.total);
        EXPECT_EQ(counts, c.after) << c.label;
    }
    EXPECT_TRUE(TokenCounts{}.all_zero());
    EXPECT_FALSE((TokenCounts{0, 0, 0, 0, 1}).all_zero());
}

}  // namespace
