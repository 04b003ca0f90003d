/*
 * Tests how a call becomes a loaded entry. Counts, model, id, session and time are copied over,
 * and the cost comes either from a catalog or from a reported figure. The small catalog holds one
 * priced model, one at zero and one with an infinite rate, which lets each cost rule's choice
 * among candidate names show. A separate test checks that session texts are shared.
 */
#include "meterly_adapter_common/entry_builder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "meterly_core/cost.hpp"

namespace {

using namespace meterly_adapter_common;
using meterly_core::pricing::Pricing;
using meterly_core::types::CostOrigin;
using Names = std::vector<std::string>;

// alpha-1: 1e-6 per input and 5e-6 per output token; beta-free: listed at 0;
// gamma-inf: an infinite input rate.
PricingMap small_catalog() {
    PricingMap catalog;
    Pricing alpha;
    alpha.input_cost_per_token = 1e-6;
    alpha.output_cost_per_token = 5e-6;
    catalog.insert("alpha-1", alpha);
    catalog.insert("beta-free", Pricing{});
    Pricing gamma;
    gamma.input_cost_per_token = std::numeric_limits<double>::infinity();
    catalog.insert("gamma-inf", gamma);
    return catalog;
}

Call call_of(std::string model, std::optional<double> reported = std::nullopt) {
    Call call;
    // The counts are, in order, input 1000, output 100, cache write 7, cache read 9 and reasoning
    // 20.
    call.counts = TokenCounts{1000, 100, 7, 9, 20};
    call.model = std::move(model);
    call.id = "id-1";
    call.session = SharedText(std::string("ses"));
    call.timestamp_ms = 1735689600000;
    call.pricing_time = call.timestamp_ms;
    call.reported_cost = reported;
    return call;
}

// A run of calls of one session shares one text; every call gets the text of
// its own session.
TEST(EntryBuilder, SessionTextIsSharedAlongARunOfOneSession) {
    SessionText sessions;
    const SharedText a = sessions.of("a");
    const SharedText a_again = sessions.of("a");
    const SharedText b = sessions.of("b");
    const SharedText a_later = sessions.of("a");
    // A repeated request for the same session returns the shared text. The later "a", which comes
    // after "b", is checked only for its text.
    EXPECT_TRUE(a_again.shares_with(a));
    EXPECT_EQ(b.str(), "b");
    EXPECT_EQ(a_later.str(), "a");
    // An empty session name still gives an empty text.
    EXPECT_EQ(sessions.of("").str(), "");
}

TEST(EntryBuilder, CopiesTheCallAndBillsReasoningAsOutput) {
    const PricingMap catalog = small_catalog();
    const LoadedEntry e = build_entry(call_of("alpha-1"), Names{"alpha-1"}, &catalog, {});
    const auto& usage = e.usage;
    EXPECT_EQ(usage.input_tokens, 1000u);
    EXPECT_EQ(usage.output_tokens, 100u);
    EXPECT_EQ(usage.cache_creation_input_tokens, 7u);
    EXPECT_EQ(usage.cache_read_input_tokens, 9u);
    EXPECT_EQ(e.reasoning_tokens, 20u);
    EXPECT_EQ(e.model, "alpha-1");
    EXPECT_EQ(e.id, "id-1");
    EXPECT_EQ(e.session.view(), "ses");
    EXPECT_EQ(e.timestamp_ms, 1735689600000);
    // 1000 input, 100 + 20 output, cache tokens at the input rate by default.
    const double expected = meterly_core::cost::calculate_cost_from_pricing(
        billed_usage(TokenCounts{1000, 100, 7, 9, 20}), *catalog.find("alpha-1"));
    EXPECT_DOUBLE_EQ(e.cost_usd, expected);
    EXPECT_EQ(e.cost_origin, CostOrigin::calculated);

    // An explicit pricing usage replaces the billed counts.
    Call call = call_of("alpha-1");
    // Two input tokens at 1e-6 each give 2e-6, so the call's own counts play no part in this cost.
    call.pricing_usage = TokenUsage{.input_tokens = 2};
    EXPECT_DOUBLE_EQ(build_entry(std::move(call), Names{"alpha-1"}, &catalog, {}).cost_usd, 2e-6);
}

TEST(EntryBuilder, CostRulesReportedCostsAndUnpricedModels) {
    const PricingMap catalog = small_catalog();
    // The candidates are, in order, an unlisted name, a name listed at price zero, and a priced
    // name.
    const Names candidates{"nope-x", "beta-free", "alpha-1"};
    struct Case {
        const char* label;
        PricingRule rule;
        std::optional<double> reported;
        Names candidates;
        bool priced;  // cost above 0
        CostOrigin origin;
    };
    // The second PricingRule field, when true, lets a positive reported cost take the place of the
    // catalog price.
    const Case cases[] = {
        {"first known stops at a zero price",
         {CostRule::first_known},
         std::nullopt,
         candidates,
         false,
         CostOrigin::none},
        {"first positive passes over it",
         {CostRule::first_positive},
         std::nullopt,
         candidates,
         true,
         CostOrigin::calculated},
        {"nothing known", {CostRule::first_positive}, std::nullopt, Names{"nope-x"}, false, CostOrigin::none},
        {"infinite cost taken",
         {CostRule::first_positive},
         std::nullopt,
         Names{"gamma-inf"},
         true,
         CostOrigin::calculated},
        {"infinite cost passed over",
         {CostRule::first_positive_finite},
         std::nullopt,
         Names{"gamma-inf", "alpha-1"},
         true,
         CostOrigin::calculated},
        {"reported cost wins", {CostRule::first_positive, true}, 0.5, Names{"nope-x"}, true, CostOrigin::reported},
        {"a zero reported cost does not",
         {CostRule::first_positive, true},
         0.0,
         Names{"nope-x"},
         false,
         CostOrigin::none},
        {"reported cost ignored without the rule",
         {CostRule::first_positive},
         0.5,
         Names{"nope-x"},
         false,
         CostOrigin::none},
    };
    for (const auto& c : cases) {
        // Every case uses the unlisted model nope-x, so only the candidate names, the rule and the
        // reported cost decide the price.
        const LoadedEntry e = build_entry(call_of("nope-x", c.reported), c.candidates, &catalog, c.rule);
        EXPECT_EQ(e.cost_usd > 0.0, c.priced) << c.label;
        EXPECT_EQ(e.cost_origin, c.origin) << c.label;
    }
    // The reported 0.5 is taken exactly, even though alpha-1 is a priced candidate.
    const LoadedEntry reported =
        build_entry(call_of("nope-x", 0.5), Names{"alpha-1"}, &catalog, {CostRule::first_positive, true});
    EXPECT_EQ(reported.cost_usd, 0.5);

    EXPECT_EQ(reported.cost_origin, CostOrigin::reported);

    // A reported 0 is a price of 0 unless the model is unpriced: without a
    // catalog, or without tokens, nothing is unpriced.
    const LoadedEntry bare = build_entry(call_of("nope-x", 0.0), Names{"nope-x"}, nullptr, {});
    EXPECT_EQ(bare.cost_usd, 0.0);
    EXPECT_EQ(bare.cost_origin, CostOrigin::reported);
    Call empty = call_of("nope-x", 0.0);
    empty.counts = {};
    EXPECT_EQ(build_entry(std::move(empty), Names{"nope-x"}, &catalog, {}).cost_origin, CostOrigin::reported);
    // Here there is a catalog, there are tokens and nope-x is unpriced, so the reported zero gives
    // way and no cost origin is set.
    EXPECT_EQ(build_entry(call_of("nope-x", 0.0), Names{"nope-x"}, &catalog, {}).cost_origin, CostOrigin::none);
}

}  // namespace
