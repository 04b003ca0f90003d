#pragma once
// The cost of one usage record from a model's prices.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_core/date_utils.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_core::cost {

using pricing::Pricing;
using pricing::PricingMap;
using types::CostOrigin;
using types::TokenUsage;

// input + cache reads + cache writes (both lifetimes), saturating.
std::uint64_t prompt_size(const TokenUsage& usage) noexcept;
// Every token of the record, saturating.
std::uint64_t token_total(const TokenUsage& usage) noexcept;

// Dollars for the record at these prices.
double calculate_cost_from_pricing(const TokenUsage& usage, const Pricing& pricing);

// The reported cost when there is one (also 0 or below), else the catalog
// price of the model at that time (DeepSeek V4 prices depend on it).
double calculate_cost_for_usage_at(std::optional<std::string_view> model, const TokenUsage& usage,
                                   std::optional<double> reported_cost,
                                   std::optional<date_utils::TimestampMs> timestamp_ms, const PricingMap* catalog);

// What an event says of a cost: none for an unpriced model, a negative cost, or
// a cost of 0 that the agent did not report as 0; "reported" when the agent
// reported a cost (not negative) within 10^-7 of it; else "calculated".
CostOrigin cost_origin(double cost_usd, std::optional<double> reported_cost_usd, bool unpriced) noexcept;

// Nothing when any candidate has a price; else the resolved name of `model`.
std::optional<std::string> missing_pricing_model_for_candidates(std::string_view model,
                                                                std::span<const std::string> candidates,
                                                                std::uint64_t token_total, const PricingMap* catalog);

}  // namespace meterly_core::cost
