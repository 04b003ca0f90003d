// The cost formula, reported costs and the missing-price name.
// METERLY_MODEL_ALIASES for this binary is set in pricing_lookup_test.cpp:
// corp-sonnet -> claude-sonnet-4-5, corp-missing -> no-such-model-zz.

#include "meterly_core/cost.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace meterly_core::cost;
using meterly_core::types::CacheCreationSplit;

// Base rates only, with no threshold and no above-200k rates; the 1-hour write rate the tests
// expect, 6e-6, is twice input_cost_per_token.
Pricing sonnet_rates() {
    Pricing p;
    p.input_cost_per_token = 3e-6;
    p.output_cost_per_token = 1.5e-5;
    p.cache_creation_input_token_cost = 3.75e-6;
    p.cache_read_input_token_cost = 3e-7;
    return p;
}

// Puts writes in the flat cache_creation_input_tokens count, with no 5-minute/1-hour split.
TokenUsage usage(std::uint64_t input, std::uint64_t output, std::uint64_t writes, std::uint64_t reads) {
    TokenUsage u;
    u.input_tokens = input;
    u.output_tokens = output;
    u.cache_creation_input_tokens = writes;
    u.cache_read_input_tokens = reads;
    return u;
}

TEST(CostFormula, AllFourKinds) {
    const TokenUsage u = usage(1000, 500, 2000, 10000);
    // 0.003 input + 0.0075 output + 0.0075 writes + 0.003 reads = 0.021. The 0.0 holds the place
    // of 1-hour writes in an explicitly grouped sum, since EXPECT_EQ compares the doubles exactly.
    const double expected = (((3e-6 * 1000.0 + 1.5e-5 * 500.0) + 3.75e-6 * 2000.0) + 0.0) + 3e-7 * 10000.0;
    EXPECT_EQ(calculate_cost_from_pricing(u, sonnet_rates()), expected);
    EXPECT_NEAR(calculate_cost_from_pricing(u, sonnet_rates()), 0.021, 1e-15);
}

TEST(CostFormula, OneHourCacheWritesCostTwiceTheInputRate) {
    TokenUsage u = usage(1000, 500, 2000, 10000);
    u.cache_creation = CacheCreationSplit{1500, 500};
    const double cost = calculate_cost_from_pricing(u, sonnet_rates());
    // 1500 five-minute writes at 3.75e-6 cost 0.005625 and 500 one-hour writes at 6e-6 cost 0.003.
    // The split therefore prices the same 2000 writes 0.001125 higher than the flat count.
    const double writes = 1500 * 3.75e-6 + 500 * 6e-6;
    EXPECT_NEAR(writes, 0.008625, 1e-15);
    EXPECT_NEAR(cost, 0.003 + 0.0075 + writes + 0.003, 1e-15);
    // With a split, cache_creation_input_tokens is not used.
    u.cache_creation_input_tokens = 999999;
    EXPECT_EQ(calculate_cost_from_pricing(u, sonnet_rates()), cost);
}

TEST(CostFormula, EachKindSplitsAt200kWithoutAThreshold) {
    Pricing p = sonnet_rates();
    // Without an above rate, all 250,000 input tokens cost 3e-6 each (0.75). With one, the first
    // 200,000 cost 0.6 and the other 50,000 at 6e-6 cost 0.3. Exactly 200,000 stays wholly at the
    // base rate.
    EXPECT_NEAR(calculate_cost_from_pricing(usage(250000, 0, 0, 0), p), 0.75, 1e-12);
    p.input_cost_per_token_above_200k_tokens = 6e-6;
    EXPECT_EQ(calculate_cost_from_pricing(usage(250000, 0, 0, 0), p), 3e-6 * 200000.0 + 6e-6 * 50000.0);
    EXPECT_NEAR(calculate_cost_from_pricing(usage(250000, 0, 0, 0), p), 0.9, 1e-12);
    EXPECT_EQ(calculate_cost_from_pricing(usage(200000, 0, 0, 0), p), 3e-6 * 200000.0);
    // The 1-hour writes split with twice the input rates.
    TokenUsage u;
    u.cache_creation = CacheCreationSplit{0, 300000};
    // 300,000 one-hour writes: 200,000 at 6e-6 and 100,000 at 1.2e-5, twice the base and above
    // input rates, 2.4 in all.
    EXPECT_EQ(calculate_cost_from_pricing(u, p), 6e-6 * 200000.0 + 1.2e-5 * 100000.0);
    // Output has no "above" rate here: never split.
    EXPECT_EQ(calculate_cost_from_pricing(usage(0, 300000, 0, 0), p), 1.5e-5 * 300000.0);
}

TEST(CostFormula, AThresholdPricesTheWholeRequestAtOneTier) {
    Pricing p = sonnet_rates();
    p.long_context_threshold = 200000;
    p.input_cost_per_token_above_200k_tokens = 6e-6;
    p.output_cost_per_token_above_200k_tokens = 2.25e-5;
    p.cache_read_input_token_cost_above_200k_tokens = 6e-7;
    // No cache-creation "above" rate: its base rate stays.
    TokenUsage u = usage(150000, 1000, 0, 60000);  // prompt size 210,000
    u.cache_creation = CacheCreationSplit{100, 10};
    // The prompt of 150,000 input, 110 writes and 60,000 reads exceeds 200,000. Every token of
    // each kind therefore takes that kind's above rate, not only the part past 200,000, and 1-hour
    // writes take twice the above input rate.
    const double long_cost =
        (((6e-6 * 150000.0 + 2.25e-5 * 1000.0) + 3.75e-6 * 100.0) + 1.2e-5 * 10.0) + 6e-7 * 60000.0;
    EXPECT_EQ(calculate_cost_from_pricing(u, p), long_cost);

    const TokenUsage at = usage(140000, 1000, 0, 60000);  // exactly 200,000: base rates
    // 140,000 + 60,000 reaches the threshold without exceeding it, so everything stays at base
    // rates.
    EXPECT_EQ(calculate_cost_from_pricing(at, p), ((3e-6 * 140000.0 + 1.5e-5 * 1000.0) + 0.0 + 0.0) + 3e-7 * 60000.0);

    // The 1-hour rate falls back to twice the base input rate when no "above" input rate exists.
    p.input_cost_per_token_above_200k_tokens.reset();
    TokenUsage hour;
    hour.input_tokens = 300000;
    hour.cache_creation = CacheCreationSplit{0, 10};
    // 300,010 exceeds the threshold, but with no above input rate, input and 1-hour writes keep
    // base-derived rates: 0.9 plus 10 × 6e-6.
    EXPECT_EQ(calculate_cost_from_pricing(hour, p), ((3e-6 * 300000.0 + 0.0) + 0.0) + 6e-6 * 10.0 + 0.0);
}

TEST(CostFormula, PromptSizeAndTotalsSaturate) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    TokenUsage u = usage(max, max, max, max);
    EXPECT_EQ(prompt_size(u), max);
    EXPECT_EQ(token_total(u), max);
    u.cache_creation = CacheCreationSplit{max, 1};
    // token_total adds all four kinds. With a split, 5 + 6 replaces the flat 100, giving 1 + 2 +
    // 11 + 4 = 18, and prompt_size leaves output out, giving 16.
    EXPECT_EQ(token_total(usage(1, 2, 3, 4)), 10u);
    TokenUsage split = usage(1, 2, 100, 4);
    split.cache_creation = CacheCreationSplit{5, 6};
    EXPECT_EQ(token_total(split), 18u);
    EXPECT_EQ(prompt_size(split), 16u);
}

PricingMap test_catalog() {
    PricingMap m;
    m.load_json(R"({
        "claude-sonnet-4-5": {"i": 3e-6, "o": 1.5e-5, "cc": 3.75e-6, "cr": 3e-7},
        "claude-opus-4-6": {"i": 5e-6, "o": 2.5e-5, "fast": 6.0},
        "deepseek-v4-pro": {"i": 1e-3, "o": 1e-3}
    })");
    return m;
}

TEST(CostForUsage, AReportedCostWinsWhateverItsValue) {
    const PricingMap m = test_catalog();
    const TokenUsage u = usage(1000, 500, 2000, 10000);
    const double priced = calculate_cost_from_pricing(u, *m.find("claude-sonnet-4-5"));

    // A reported cost is returned as is, even 0 or negative. Otherwise a missing name, a null
    // catalog or an unknown model costs 0.
    EXPECT_EQ(calculate_cost_for_usage_at("claude-sonnet-4-5", u, 0.0, std::nullopt, &m), 0.0);
    EXPECT_EQ(calculate_cost_for_usage_at("claude-sonnet-4-5", u, -1.5, std::nullopt, &m), -1.5);
    EXPECT_EQ(calculate_cost_for_usage_at("claude-sonnet-4-5", u, std::nullopt, std::nullopt, &m), priced);
    EXPECT_EQ(calculate_cost_for_usage_at(std::nullopt, u, std::nullopt, std::nullopt, &m), 0.0);
    EXPECT_EQ(calculate_cost_for_usage_at("claude-sonnet-4-5", u, std::nullopt, std::nullopt, nullptr), 0.0);
    EXPECT_EQ(calculate_cost_for_usage_at("unknown", u, std::nullopt, std::nullopt, &m), 0.0);
    EXPECT_EQ(calculate_cost_for_usage_at("corp-sonnet", u, std::nullopt, std::nullopt, &m), priced);
}

TEST(CostForUsage, TimestampsSelectDeepseekRates) {
    const PricingMap m = test_catalog();
    const TokenUsage u = usage(1000000, 0, 0, 0);
    const std::int64_t tuesday_0730 = 1787038200000;
    // With a timestamp, 1,000,000 tokens cost 1.32, not the catalog's 1e-3 per token; without one,
    // the catalog rate gives 1000.
    EXPECT_EQ(calculate_cost_for_usage_at("deepseek-v4-pro", u, std::nullopt, tuesday_0730, &m),
              1.32 / 1e6 * 1000000.0);
    EXPECT_EQ(calculate_cost_for_usage_at("deepseek-v4-pro", u, std::nullopt, std::nullopt, &m), 1e-3 * 1000000.0);
}

TEST(MissingPrice, Candidates) {
    using Names = std::vector<std::string>;
    const PricingMap m = test_catalog();
    // Nothing is reported once any candidate has a price, when the third argument is 0, or without
    // a catalog. An aliased model with unpriced candidates is named by its alias target, and an
    // empty candidate list names the model itself.
    EXPECT_EQ(missing_pricing_model_for_candidates("x", Names{"nope", "claude-sonnet-4-5"}, 10, &m), std::nullopt);
    EXPECT_EQ(missing_pricing_model_for_candidates("corp-missing", Names{"nope", "nada"}, 10, &m), "no-such-model-zz");
    EXPECT_EQ(missing_pricing_model_for_candidates("x", Names{}, 10, &m), "x");
    EXPECT_EQ(missing_pricing_model_for_candidates("x", Names{"nope"}, 0, &m), std::nullopt);
    EXPECT_EQ(missing_pricing_model_for_candidates("x", Names{"nope"}, 10, nullptr), std::nullopt);
}

}  // namespace

TEST(CostOrigin, WhatAnEventSaysOfACost) {
    using meterly_core::types::CostOrigin;
    struct Case {
        double cost;
        std::optional<double> reported;
        bool unpriced;
        CostOrigin origin;
    };
    // A reported cost counts only when the cost matches it closely: 5e-8 away is still reported,
    // while 2e-7 away is calculated. A positive cost that no report matches is calculated. A zero
    // or negative cost that no report matches, or an unpriced event, gives none.
    const Case cases[] = {
        {0.0000005, std::nullopt, false, CostOrigin::calculated},
        {0.0, std::nullopt, false, CostOrigin::none},
        {0.0, 0.0, false, CostOrigin::reported},
        {0.0, 0.5, false, CostOrigin::none},
        {1.00000005, 1.0, false, CostOrigin::reported},
        {1.0000002, 1.0, false, CostOrigin::calculated},
        {1.0, -1.0, false, CostOrigin::calculated},
        {2.5, std::nullopt, true, CostOrigin::none},
        {-1.0, 0.0, false, CostOrigin::none},
        {0.00000005, 0.0, false, CostOrigin::reported},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(meterly_core::cost::cost_origin(c.cost, c.reported, c.unpriced), c.origin)
            << c.cost << " " << c.reported.value_or(-99) << " " << c.unpriced;
    }
}
