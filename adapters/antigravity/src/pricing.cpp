#include "meterly_adapter_antigravity/pricing.hpp"

#include "meterly_adapter_antigravity/model_names.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/saturating.hpp"

namespace meterly_adapter_antigravity::parser {

namespace common = meterly_adapter_common;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

namespace {

bool google_provider(std::optional<std::uint64_t> provider) {
    return provider == std::uint64_t{3} || provider == std::uint64_t{24} || provider == std::uint64_t{30};
}

}  // namespace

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

std::optional<meterly_core::pricing::Pricing> find_exact_pricing_with_alias(const PricingMap& pricing,
                                                                            std::string_view name) {
    return common::find_exact_with_alias(pricing, name);
}

LoadedEntry event_to_loaded(AntigravityUsageEvent&& event, const PricingMap& pricing) {
    const std::vector<std::string> candidates = model_candidates(event.model, event.api_provider);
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
    call.model = std::move(event.model);
    call.message_id = std::move(event.event_id);
    call.session_id = event.session_id.str();
    call.session_key = std::move(event.session_id);
    call.timestamp = meterly_core::date_utils::format_rfc3339_millis(event.timestamp_ms);
    call.timestamp_ms = event.timestamp_ms;
    call.pricing_time = event.timestamp_ms;
    return common::build_entry(std::move(call), candidates, &pricing, rule);
}

}  // namespace meterly_adapter_antigravity::parser
