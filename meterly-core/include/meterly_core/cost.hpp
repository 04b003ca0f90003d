#pragma once
// The cost of one usage record from a model's prices.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_cli/types.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_core::cost {

using meterly_cli::types::CostMode;
using pricing::Pricing;
using pricing::PricingMap;
using types::TokenUsage;
using types::UsageEntry;

double calculate_cost_from_pricing(const TokenUsage& usage, const Pricing& pricing);

double calculate_cost_for_usage_at(std::optional<std::string_view> model, const TokenUsage& usage,
                                   std::optional<double> reported_cost,
                                   std::optional<date_utils::TimestampMs> timestamp_ms, CostMode mode,
                                   const PricingMap* catalog);

double calculate_cost(const UsageEntry& entry, CostMode mode, const PricingMap* catalog);

std::optional<std::string> missing_pricing_model_for_usage(std::optional<std::string_view> model,
                                                           const TokenUsage& usage, bool has_reported_cost,
                                                           CostMode mode, const PricingMap* catalog);

std::optional<std::string> missing_pricing_model_for_token_total(std::optional<std::string_view> model,
                                                                 std::uint64_t token_total, const PricingMap* catalog);

std::optional<std::string> missing_pricing_model_for_candidates(std::string model, std::vector<std::string> candidates,
                                                                std::uint64_t token_total, const PricingMap* catalog);

}  // namespace meterly_core::cost
