/*
 * Turns a parsed call into a usage entry with its cost. build_entry makes an owned LoadedEntry,
 * and append_entry appends a borrowed EntryView to an EntryStore. Both use fill_entry, which
 * chooses between the reported cost and a catalog price for the call's candidate names, under the
 * rule's lookup and cost rules. It records where the cost came from, then copies the token counts
 * and the time. Reasoning tokens are priced as output but stored in a separate field.
 */
#include "meterly_adapter_common/entry_builder.hpp"

#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/cost.hpp"
#include "meterly_core/saturating.hpp"

namespace meterly_adapter_common {

TokenUsage billed_usage(const TokenCounts& counts) {
    TokenUsage usage;
    usage.input_tokens = counts.input;
    // Reasoning is billed as output, and the sum saturates instead of wrapping. Example: output
    // 100 and reasoning 40 give output_tokens 140.
    usage.output_tokens = meterly_core::saturating_add(counts.output, counts.reasoning);
    usage.cache_creation_input_tokens = counts.cache_write;
    usage.cache_read_input_tokens = counts.cache_read;
    return usage;
}

namespace {

// The cost at the prices an exact lookup finds for the first candidate it knows.
double cost_of_first_exact_candidate(std::span<const std::string> candidates, const TokenUsage& usage,
                                     const PricingMap* catalog, CandidateLookup lookup) {
    // Without a catalog the cost is 0.
    if (catalog == nullptr) return 0.0;
    for (const std::string& candidate : candidates) {
        // Candidates are tried in order, and the first one with a price decides, even if its cost
        // comes out as 0.
        if (const auto pricing = lookup_price(*catalog, candidate, lookup)) {
            return meterly_core::cost::calculate_cost_from_pricing(usage, *pricing);
        }
    }
    return 0.0;
}

// True when there are tokens and the rule's lookup knows no candidate.
bool unpriced(std::string_view model, std::span<const std::string> candidates, std::uint64_t token_total,
              const PricingMap* catalog, const PricingRule& rule) {
    // The find lookup uses the core's missing-price check. Other lookups count as unpriced only
    // when there are tokens, there is a catalog, and no candidate has a price.
    if (rule.lookup == CandidateLookup::find) {
        return meterly_core::cost::missing_pricing_model_for_candidates(model, candidates, token_total, catalog)
            .has_value();
    }
    if (token_total == 0 || catalog == nullptr) return false;
    return !first_priced_candidate(*catalog, candidates, rule.lookup);
}

double catalog_cost(std::span<const std::string> candidates, const TokenUsage& usage, std::optional<TimestampMs> time,
                    const PricingMap* catalog, const PricingRule& rule) {
    switch (rule.cost) {
        case CostRule::first_known:
            // Only the find and first_positive paths use the pricing time; an exact non-find
            // lookup ignores it.
            if (rule.lookup == CandidateLookup::find) {
                return cost_of_first_priced_candidate(candidates, usage, time, catalog);
            }
            return cost_of_first_exact_candidate(candidates, usage, catalog, rule.lookup);
        case CostRule::first_positive:
            return first_positive_cost(candidates, usage, time, catalog);
        case CostRule::first_positive_finite:
            return first_positive_cost(candidates, usage, time, catalog, PositiveCost::finite_above_zero);
    }
    // Reached only for a CostRule value outside its enumerators.
    return 0.0;
}

// Everything of the entry but its texts (the same fields on a LoadedEntry and
// an EntryView): the counts, the cost and where it comes from, the time.
template <class Text, class Entry>
void fill_entry(const BasicCall<Text>& call, std::span<const std::string> candidates, const PricingMap* catalog,
                const PricingRule& rule, Entry& entry) {
    const TokenCounts& counts = call.counts;
    // A reported cost is used only when the rule allows it and the cost is above zero. A reported
    // 0 or a negative value falls through to catalog pricing.
    const bool reported_wins = rule.reported_cost_wins && call.reported_cost && *call.reported_cost > 0.0;
    bool no_price = false;
    if (reported_wins) {
        entry.cost_usd = *call.reported_cost;
    } else {
        // A call can carry its own usage for pricing; otherwise the billed form of its counts is
        // used. In either case the call's cache-creation details replace the usage's own.
        TokenUsage priced = call.pricing_usage ? *call.pricing_usage : billed_usage(counts);
        if (call.cache_creation) priced.cache_creation = call.cache_creation;
        entry.cost_usd = catalog_cost(candidates, priced, call.pricing_time, catalog, rule);
        // The !(x > 0) form treats 0, negative and NaN costs alike, so each of them triggers the
        // missing-price check.
        if (!(entry.cost_usd > 0.0)) no_price = unpriced(call.model, candidates, counts.sum(), catalog, rule);
    }
    entry.cost_origin = meterly_core::cost::cost_origin(entry.cost_usd, call.reported_cost, no_price);

    entry.usage.input_tokens = counts.input;
    // The stored output excludes reasoning, unlike the billed usage. Example: output 100 and
    // reasoning 40 are priced as 140 output tokens but stored as 100 and 40.
    entry.usage.output_tokens = counts.output;
    entry.usage.cache_creation_input_tokens = counts.cache_write;
    entry.usage.cache_read_input_tokens = counts.cache_read;
    entry.usage.cache_creation = call.cache_creation;
    entry.reasoning_tokens = counts.reasoning;
    entry.timestamp_ms = call.timestamp_ms;
}

}  // namespace

LoadedEntry build_entry(Call&& call, std::span<const std::string> candidates, const PricingMap* catalog,
                        const PricingRule& rule) {
    LoadedEntry entry;
    fill_entry(call, candidates, catalog, rule, entry);
    // The texts are moved only after fill_entry, which still reads call.model for the
    // missing-price check.
    entry.model = std::move(call.model);
    entry.id = std::move(call.id);
    entry.session = std::move(call.session);
    return entry;
}

void append_entry(const BorrowedCall& call, std::span<const std::string> candidates, const PricingMap* catalog,
                  const PricingRule& rule, meterly_core::EntryStore& store) {
    meterly_core::EntryView entry;
    fill_entry(call, candidates, catalog, rule, entry);
    entry.model = call.model;
    entry.id = call.id;
    // The view only borrows model, id and session text from the call; the session object is also
    // handed to the store.
    entry.session = call.session.view();
    store.append(entry, &call.session);
}

}  // namespace meterly_adapter_common
