/*
 * Builds the pricing-name candidates for a model and turns a usage event into a priced
 * LoadedEntry. The candidates start with the model itself and add provider-prefixed forms for
 * certain providers. They then add the flash family alias when there is one. The three-argument
 * event_to_loaded caches the candidates per model.
 */
#include "meterly_adapter_antigravity/pricing.hpp"

#include "meterly_adapter_antigravity/model_names.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/saturating.hpp"

namespace meterly_adapter_antigravity::parser {

namespace common = meterly_adapter_common;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

namespace {

// Only provider numbers 3, 24 and 30 count; an absent provider never does.
bool google_provider(std::optional<std::uint64_t> provider) {
    return provider == std::uint64_t{3} || provider == std::uint64_t{24} || provider == std::uint64_t{30};
}

}  // namespace

// Order matters for first_known costing. A tiered flash name yields itself, then its prefixed
// forms when the provider qualifies, then the family alias and its prefixed forms, with repeats
// skipped.
std::vector<std::string> model_candidates(std::string_view model, std::optional<std::uint64_t> api_provider) {
    std::vector<std::string> candidates;
    const auto add_base = [&](std::string_view base) {
        common::push_unique(candidates, std::string(base));
        if (!google_provider(api_provider)) return;
        for (const std::string_view prefix : common::kGooglePrefixes) {
            common::push_unique(candidates, std::string(prefix) + std::string(base));
        }
    };
    add_base(model);
    if (const auto alias = gemini_flash_pricing_alias(model)) add_base(*alias);
    return candidates;
}

// Uses a throwaway candidate memo, so nothing is cached between calls.
LoadedEntry event_to_loaded(AntigravityUsageEvent&& event, const PricingMap& pricing) {
    CandidateMemos memos;
    return event_to_loaded(std::move(event), pricing, memos);
}

LoadedEntry event_to_loaded(AntigravityUsageEvent&& event, const PricingMap& pricing, CandidateMemos& memos) {
    // Qualifying providers and all others use separate memos, because the candidates depend on the
    // provider as well as the model.
    const std::vector<std::string>& candidates = memos[google_provider(event.api_provider) ? 1 : 0].of(
        event.model, [&] { return model_candidates(event.model, event.api_provider); });
    const common::PricingRule rule{
        .cost = common::CostRule::first_known,
        .lookup = gemini_flash_pricing_alias(event.model) ? common::CandidateLookup::find_exact_with_alias
                                                          : common::CandidateLookup::find,
    };

    common::Call call;
    call.counts = {
        .input = event.input_tokens,
        .output = event.output_tokens,
        .cache_write = event.cache_creation_tokens,
        .cache_read = event.cache_read_tokens,
        .reasoning = meterly_core::saturating_sub(event.total_output_tokens, event.output_tokens),
    };
    call.model = std::string(event.model);
    // An event without an id gets an empty id.
    call.id = std::string(event.event_id.value_or(std::string_view()));
    call.session = std::move(event.session_id);
    call.timestamp_ms = event.timestamp_ms;
    call.pricing_time = event.timestamp_ms;
    return common::build_entry(std::move(call), candidates, &pricing, rule);
}

}  // namespace meterly_adapter_antigravity::parser
