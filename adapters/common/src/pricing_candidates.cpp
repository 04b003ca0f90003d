/*
 * Picks a price for usage from a list of candidate model names, tried strictly in list order so
 * earlier names win. A candidate can be looked up in the pricing catalog in one of three ways, the
 * third adding model-alias resolution after a failed exact lookup. Usage is costed either with the
 * first candidate the catalog prices or with the first candidate whose computed cost is positive.
 */
#include "meterly_adapter_common/pricing_candidates.hpp"

#include <algorithm>
#include <cmath>

#include "meterly_core/cost.hpp"
#include "meterly_core/model_aliases.hpp"

namespace meterly_adapter_common {

// Appends only names not yet present, so the list keeps the order of first insertion; the check is
// a linear scan.
void push_unique(std::vector<std::string>& names, std::string name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

bool is_google_provider_alias(std::string_view name) noexcept {
    return name == "google" || name == "gemini" || name == "vertex" || name == "google_ai" || name == "vertex_ai";
}

// Returns preferred only when the catalog has an exact entry for it, else fallback.
std::string_view exact_name_or(const PricingMap& catalog, std::string_view preferred, std::string_view fallback) {
    return catalog.find_exact(preferred) ? preferred : fallback;
}

std::optional<meterly_core::pricing::Pricing> find_exact_with_alias(const PricingMap& catalog, std::string_view name) {
    // The name as given is tried first. Alias resolution is tried only when that fails, and a
    // second lookup is made only when resolution actually changes the name.
    if (auto pricing = catalog.find_exact_with_fallback(name)) return pricing;
    const std::string resolved = meterly_core::model_aliases::resolve_model_name(name);
    if (resolved != name) return catalog.find_exact_with_fallback(resolved);
    return std::nullopt;
}

std::optional<meterly_core::pricing::Pricing> lookup_price(const PricingMap& catalog, std::string_view name,
                                                           CandidateLookup lookup) {
    switch (lookup) {
        case CandidateLookup::find:
            return catalog.find(name);
        case CandidateLookup::find_exact:
            return catalog.find_exact(name);
        case CandidateLookup::find_exact_with_alias:
            return find_exact_with_alias(catalog, name);
    }
    // Reached only for a value outside the three enumerators.
    return std::nullopt;
}

std::optional<std::size_t> first_priced_candidate(const PricingMap& catalog, std::span<const std::string> candidates,
                                                  CandidateLookup lookup) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (lookup_price(catalog, candidates[i], lookup)) return i;
    }
    return std::nullopt;
}

double cost_of_first_priced_candidate(std::span<const std::string> candidates, const TokenUsage& usage,
                                      std::optional<TimestampMs> timestamp_ms, const PricingMap* catalog) {
    // No catalog, or no candidate with a price, costs 0.0.
    if (catalog == nullptr) return 0.0;
    const auto index = first_priced_candidate(*catalog, candidates);
    if (!index) return 0.0;
    return meterly_core::cost::calculate_cost_for_usage_at(candidates[*index], usage, std::nullopt, timestamp_ms,
                                                           catalog);
}

double first_positive_cost(std::span<const std::string> candidates, const TokenUsage& usage,
                           std::optional<TimestampMs> timestamp_ms, const PricingMap* catalog, PositiveCost rule) {
    for (const std::string& candidate : candidates) {
        const double cost =
            meterly_core::cost::calculate_cost_for_usage_at(candidate, usage, std::nullopt, timestamp_ms, catalog);
        // Under above_zero any positive result wins, infinity included; under the other rule an
        // infinite cost is skipped and the next candidate tried. NaN fails cost > 0.0 under both
        // rules, so it never returns.
        if (cost > 0.0 && (rule == PositiveCost::above_zero || std::isfinite(cost))) return cost;
    }
    return 0.0;
}

}  // namespace meterly_adapter_common
