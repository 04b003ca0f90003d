/*
 * Checks two count adjustments against tables of counts before and after, with the five counts in
 * the order input, output, cache write, cache read, reasoning, as the case labels show. Each case
 * runs on a copy of its before counts, and a failing row is named by its label.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "meterly_adapter_common/total_adjustment.hpp"

namespace {

using namespace meterly_adapter_common;
// Lets cases show that sums stop at the maximum instead of wrapping.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Counts before a rule, the reported total, and the counts after it.
struct Case {
    const char* label;
    TokenCounts before;
    std::uint64_t total;
    TokenCounts after;
};

// The sum 100+20+0+10+5 is 135, so a total of 150 leaves 15, which joins reasoning 5 to make 20;
// with output at 0 the whole excess becomes output instead. A total at or below the sum changes
// nothing.
TEST(TotalAdjustment, ExcessGoesToOutputWhenEmptyElseToReasoning) {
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

// The prompt loses its cache reads only when the total is below the sum of all parts:
// 12143+9+11535 exceeds 12152, so the prompt drops to 608, while 1200+300+200 equals 1700 and
// stays; a cache larger than the prompt floors it at 0.
TEST(CacheInsidePrompt, TakenOutOnlyWhenTheTotalLeavesNoRoomForIt) {
    const Case cases[] = {
        {"total is prompt + output", {12143, 9, 0, 11535, 0}, 12152, {608, 9, 0, 11535, 0}},
        {"total with reasoning", {100, 10, 0, 40, 5}, 115, {60, 10, 0, 40, 5}},
        {"total below the parts", {100, 10, 0, 40, 5}, 20, {60, 10, 0, 40, 5}},
        {"cache larger than prompt", {30, 10, 0, 50, 0}, 40, {0, 10, 0, 50, 0}},
        {"cache counted apart", {1200, 300, 0, 200, 0}, 1700, {1200, 300, 0, 200, 0}},
        {"no total", {100, 10, 0, 40, 0}, 0, {100, 10, 0, 40, 0}},
        {"no cache", {100, 10, 0, 0, 0}, 110, {100, 10, 0, 0, 0}},
        {"parts saturate", {kMax, 1, 0, 7, 0}, kMax, {kMax - 7, 1, 0, 7, 0}},
    };
    for (const auto& c : cases) {
        TokenCounts counts = c.before;
        take_cache_out_of_prompt(counts, c.total);
        EXPECT_EQ(counts, c.after) << c.label;
    }
}

}  // namespace
