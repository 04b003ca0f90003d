#include "meterly_core/cost.hpp"

namespace meterly_core::cost {

double calculate_cost_from_pricing(const TokenUsage&, const Pricing&) { return 0.0; }
double calculate_cost_for_usage_at(std::optional<std::string_view>, const TokenUsage&, std::optional<double> reported,
                                   std::optional<date_utils::TimestampMs>, CostMode, const PricingMap*) {
    return reported.value_or(0.0);
}
double calculate_cost(const UsageEntry& entry, CostMode mode, const PricingMap* catalog) {
    return calculate_cost_for_usage_at(entry.message.model, entry.message.usage, entry.reported_cost_usd, std::nullopt,
                                       mode, catalog);
}
std::optional<std::string> missing_pricing_model_for_usage(std::optional<std::string_view> model, const TokenUsage&,
                                                           bool, CostMode, const PricingMap*) {
    return model ? std::optional<std::string>(std::string(*model)) : std::nullopt;
}
std::optional<std::string> missing_pricing_model_for_token_total(std::optional<std::string_view> model, std::uint64_t,
                                                                 const PricingMap*) {
    return model ? std::optional<std::string>(std::string(*model)) : std::nullopt;
}
std::optional<std::string> missing_pricing_model_for_candidates(std::string model, std::vector<std::string>,
                                                                std::uint64_t, const PricingMap*) {
    return model;
}

}  // namespace meterly_core::cost
