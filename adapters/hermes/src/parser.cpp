/*
 * Turns a Hermes session record into a usage entry. The provider is normalised from the billing
 * provider text, or guessed from the model name's prefix when that text is absent or blank.
 * Pricing names are then built from provider and model, and the shared entry builder combines
 * token counts, the reported cost and the catalog.
 */
#include "meterly_adapter_hermes/detail/parser.hpp"

#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_hermes::parser {

namespace common = meterly_adapter_common;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using meterly_core::types::SharedText;
using meterly_core::utils::ascii_lower;

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The name is lowercased and each '-' becomes '_' before alias matching, so "OpenAI-Codex" becomes
// "openai_codex" and maps to "openai". Unknown names pass through normalised, e.g.
// "Some-New-Cloud" gives "some_new_cloud".
std::string provider_from_billing(std::string_view billing) {
    std::string name = ascii_lower(billing);
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    if (name == "claude") return "anthropic";
    if (meterly_adapter_common::is_google_provider_alias(name)) return "google";
    if (name == "openai_codex") return "openai";
    return name;
}

std::string provider_from_model(std::string_view model) {
    const std::string name = ascii_lower(model);
    const std::string_view m = name;
    if (m.starts_with("claude-") || m.starts_with("claude/")) return "anthropic";
    // An 'o' followed by a digit counts as OpenAI ("o3-mini", "O4-mini"), but "omni" does not. A
    // bare "claude" with no '-' or '/' after it falls through to "hermes".
    if (m.starts_with("gpt") || m.starts_with("chatgpt") || (m.size() >= 2 && m[0] == 'o' && is_ascii_digit(m[1])))
        return "openai";
    if (m.starts_with("gemini-") || m.starts_with("gemini/")) return "google";
    return "hermes";
}

}  // namespace

// Billing text that is only whitespace counts as absent, so billing "   " with model "gpt-5"
// yields "openai" from the model.
std::string normalize_provider(std::optional<std::string_view> billing_provider, std::string_view model) {
    if (billing_provider) {
        const std::string_view billing = meterly_core::utils::trim_unicode_whitespace(*billing_provider);
        if (!billing.empty()) return provider_from_billing(billing);
    }
    return provider_from_model(model);
}

// The provider-prefixed name is offered first only when the catalog resolves it, and never for the
// fallback provider "hermes". The bare model follows unless push_unique finds it already present.
std::vector<std::string> model_candidates(const HermesEntry& entry, const PricingMap& pricing) {
    std::vector<std::string> candidates;
    if (entry.provider != "hermes") {
        std::string prefixed = entry.provider + "/" + entry.model;
        if (pricing.find_exact_with_fallback(prefixed)) candidates.push_back(std::move(prefixed));
    }
    common::push_unique(candidates, entry.model);
    return candidates;
}

LoadedEntry to_loaded_entry(const HermesEntry& entry, const PricingMap& pricing) {
    const auto& usage = entry.usage;
    common::Call call;
    call.counts = common::TokenCounts{usage.input_tokens, usage.output_tokens, usage.cache_creation_input_tokens,
                                      usage.cache_read_input_tokens, entry.reasoning_tokens};
    call.model = entry.model;
    call.id = "hermes:" + entry.id;
    call.session = SharedText(entry.id);
    call.timestamp_ms = entry.timestamp_ms;
    // The session's start time serves both as the entry time and as the time at which catalog
    // prices are looked up.
    call.pricing_time = entry.timestamp_ms;
    call.reported_cost = entry.reported_cost_usd;
    constexpr common::PricingRule kRule{common::CostRule::first_positive_finite, true};
    return common::build_entry(std::move(call), model_candidates(entry, pricing), &pricing, kRule);
}

}  // namespace meterly_adapter_hermes::parser
