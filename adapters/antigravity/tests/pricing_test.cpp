#include "meterly_adapter_antigravity/pricing.hpp"

#include <gtest/gtest.h>

namespace meterly_adapter_antigravity::parser {
namespace {

using meterly_core::pricing::Pricing;
using meterly_core::pricing::PricingMap;
using meterly_core::types::CostOrigin;

AntigravityUsageEvent flash_call(std::string_view model, std::optional<std::uint64_t> provider) {
    AntigravityUsageEvent event;
    event.model = model;
    event.api_provider = provider;
    event.session_id = SharedText(std::string("conv-1"));
    event.event_id = "resp-1";
    event.timestamp_ms = 1'767'225'600'000;
    event.input_tokens = 1000;
    event.output_tokens = 60;
    event.thinking_tokens = 40;
    event.total_output_tokens = 100;
    return event;
}

// A tiered flash model is priced exactly, under the family name its Google
// provider spells; the prices apply as found, thinking billed as output.
TEST(EventToLoaded, FlashModelsTakeTheExactPricesOfTheirFamily) {
    PricingMap catalog;
    catalog.insert("google/gemini-3.7-flash", Pricing{.input_cost_per_token = 1e-6, .output_cost_per_token = 4e-6});

    const auto entry = event_to_loaded(flash_call("gemini-3.7-flash-medium", 24), catalog);
    EXPECT_DOUBLE_EQ(entry.cost_usd, 1000 * 1e-6 + 100 * 4e-6);
    EXPECT_EQ(entry.cost_origin, CostOrigin::calculated);
    EXPECT_EQ(entry.usage.input_tokens, 1000u);
    EXPECT_EQ(entry.usage.output_tokens, 60u);
    EXPECT_EQ(entry.reasoning_tokens, 40u);
    EXPECT_EQ(entry.id, "resp-1");
    EXPECT_EQ(entry.model, "gemini-3.7-flash-medium");
    EXPECT_EQ(entry.session.str(), "conv-1");
    EXPECT_EQ(entry.timestamp_ms, 1'767'225'600'000);

    // Another provider does not try the Google spellings: nothing is priced.
    const auto elsewhere = event_to_loaded(flash_call("gemini-3.7-flash-medium", 5), catalog);
    EXPECT_EQ(elsewhere.cost_usd, 0.0);
    EXPECT_EQ(elsewhere.cost_origin, CostOrigin::none);
}

}  // namespace
}  // namespace meterly_adapter_antigravity::parser
