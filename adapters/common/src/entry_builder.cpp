#include "meterly_adapter_common/entry_builder.hpp"

#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/cost.hpp"
#include "meterly_core/model_aliases.hpp"
#include "meterly_core/saturating.hpp"

namespace meterly_adapter_common {

TokenUsage billed_usage(const TokenCounts& counts) {
    TokenUsage usage;
    usage.input_tokens = counts.input;
    usage.output_tokens = meterly_core::saturating_add(counts.output, counts.reasoning);
    usage.cache_creation_input_tokens = counts.cache_write;
    usage.cache_read_input_tokens = counts.cache_read;
    return usage;
}

namespace {

// The cost at the prices an exact lookup finds for the first candidate it knows.
double cost_of_first_exact_candidate(std::span<const std::string> candidates, const TokenUsage& usage,
                                     const PricingMap* catalog, CandidateLookup lookup) {
    if (catalog == nullptr) return 0.0;
    for (const std::string& candidate : candidates) {
        if (const auto pricing = lookup_price(*catalog, candidate, lookup)) {
            return meterly_core::cost::calculate_cost_from_pricing(usage, *pricing);
        }
    }
    return 0.0;
}

// The alias-resolved model when there are tokens and no candidate is known to
// the rule's lookup.
std::optional<std::string> unpriced_model(const std::string& model, std::span<const std::string> candidates,
                                          std::uint64_t token_total, const PricingMap* catalog,
                                          const PricingRule& rule) {
    if (rule.lookup == CandidateLookup::find) {
        return meterly_core::cost::missing_pricing_model_for_candidates(model, candidates, token_total, catalog);
    }
    if (token_total == 0 || catalog == nullptr) return std::nullopt;
    if (first_priced_candidate(*catalog, candidates, rule.lookup)) return std::nullopt;
    return meterly_core::model_aliases::resolve_model_name(model);
}

double catalog_cost(std::span<const std::string> candidates, const TokenUsage& usage, std::optional<TimestampMs> time,
                    const PricingMap* catalog, const PricingRule& rule) {
    switch (rule.cost) {
        case CostRule::first_known:
            if (rule.lookup == CandidateLookup::find) {
                return cost_of_first_priced_candidate(candidates, usage, time, catalog);
            }
            return cost_of_first_exact_candidate(candidates, usage, catalog, rule.lookup);
        case CostRule::first_positive:
            return first_positive_cost(candidates, usage, time, catalog);
        case CostRule::first_positive_finite:
            return first_positive_cost(candidates, usage, time, catalog, PositiveCost::finite_above_zero);
    }
    return 0.0;
}

}  // namespace

LoadedEntry build_entry(Call&& call, std::span<const std::string> candidates, const PricingMap* catalog,
                        const PricingRule& rule) {
    LoadedEntry entry;
    const TokenCounts& counts = call.counts;
    const bool reported_wins = rule.reported_cost_wins && call.reported_cost && *call.reported_cost > 0.0;
    if (reported_wins) {
        entry.cost_usd = *call.reported_cost;
    } else {
        const TokenUsage priced = call.pricing_usage ? *call.pricing_usage : billed_usage(counts);
        entry.cost_usd = catalog_cost(candidates, priced, call.pricing_time, catalog, rule);
        if (!(entry.cost_usd > 0.0)) {
            entry.missing_pricing_model = unpriced_model(call.model, candidates, counts.sum(), catalog, rule);
        }
    }

    auto& usage = entry.entry.message.usage;
    usage.input_tokens = counts.input;
    usage.output_tokens = counts.output;
    usage.cache_creation_input_tokens = counts.cache_write;
    usage.cache_read_input_tokens = counts.cache_read;
    entry.reasoning_tokens = counts.reasoning;
    entry.model = call.model;
    entry.entry.message.model = std::move(call.model);
    entry.entry.message.id = std::move(call.message_id);
    entry.entry.session_id = std::move(call.session_id);
    entry.entry.reported_cost_usd = call.reported_cost;
    entry.entry.timestamp = std::move(call.timestamp);
    entry.session_key = std::move(call.session_key);
    entry.timestamp_ms = call.timestamp_ms;
    return entry;
}

}  // namespace meterly_adapter_common
