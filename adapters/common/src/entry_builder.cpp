#include "meterly_adapter_common/entry_builder.hpp"

#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/cost.hpp"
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

double catalog_cost(std::span<const std::string> candidates, const TokenUsage& usage, std::optional<TimestampMs> time,
                    const PricingMap* catalog, const PricingRule& rule) {
    switch (rule.cost) {
        case CostRule::first_known:
            if (rule.mode == CostMode::display) return 0.0;
            return cost_of_first_priced_candidate(candidates, usage, time, rule.mode, catalog);
        case CostRule::first_positive:
            return first_positive_cost(candidates, usage, time, CostMode::calculate, catalog);
        case CostRule::first_positive_finite:
            return first_positive_cost(candidates, usage, time, CostMode::calculate, catalog,
                                       PositiveCost::finite_above_zero);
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
        if (!(entry.cost_usd > 0.0) && rule.mode != CostMode::display) {
            entry.missing_pricing_model =
                meterly_core::cost::missing_pricing_model_for_candidates(call.model, candidates, counts.sum(), catalog);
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
