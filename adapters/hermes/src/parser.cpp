#include "meterly_adapter_hermes/parser.hpp"

#include <algorithm>
#include <cmath>

#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/saturating.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_hermes::parser {

namespace common = meterly_adapter_common;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using meterly_core::types::SharedText;
using meterly_core::utils::ascii_lower;

const std::string_view kSessionsQuery =
    "\n"
    "            SELECT\n"
    "                id,\n"
    "                model,\n"
    "                billing_provider,\n"
    "                started_at,\n"
    "                message_count,\n"
    "                input_tokens,\n"
    "                output_tokens,\n"
    "                cache_read_tokens,\n"
    "                cache_write_tokens,\n"
    "                reasoning_tokens,\n"
    "                estimated_cost_usd,\n"
    "                actual_cost_usd\n"
    "            FROM sessions\n"
    "            WHERE model IS NOT NULL\n"
    "                AND TRIM(model) != ''\n"
    "        ";

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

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
    if (m.starts_with("gpt") || m.starts_with("chatgpt") || (m.size() >= 2 && m[0] == 'o' && is_ascii_digit(m[1])))
        return "openai";
    if (m.starts_with("gemini-") || m.starts_with("gemini/")) return "google";
    return "hermes";
}

}  // namespace

std::optional<HermesEntry> read_session_row(const meterly_adapter_common::sqlite::Statement& statement) {
    auto id = statement.column_text(kId);
    auto raw_model = statement.column_text(kModel);
    if (!id || !raw_model) return std::nullopt;
    const std::string_view model = meterly_core::utils::trim_unicode_whitespace(*raw_model);
    if (id->empty() || model.empty()) return std::nullopt;

    const auto billing = statement.column_text(kBillingProvider);

    const auto started_at = read_f64(statement, kStartedAt);
    if (!started_at || !std::isfinite(*started_at)) return std::nullopt;
    const double started_ms = meterly_core::date_utils::seconds_or_millis_to_ms(*started_at);
    if (!(started_ms > 0.0)) return std::nullopt;

    HermesEntry entry;
    entry.usage.input_tokens = read_u64(statement, kInputTokens);
    entry.usage.output_tokens = read_u64(statement, kOutputTokens);
    entry.usage.cache_read_input_tokens = read_u64(statement, kCacheReadTokens);
    entry.usage.cache_creation_input_tokens = read_u64(statement, kCacheWriteTokens);
    entry.reasoning_tokens = read_u64(statement, kReasoningTokens);
    entry.reported_cost_usd = std::max(0.0, read_f64(statement, kActualCostUsd).value_or(0.0));

    const auto& usage = entry.usage;
    const bool has_tokens = usage.input_tokens > 0 || usage.output_tokens > 0 || usage.cache_read_input_tokens > 0 ||
                            usage.cache_creation_input_tokens > 0 || entry.reasoning_tokens > 0;
    if (!has_tokens && entry.reported_cost_usd == 0.0) return std::nullopt;

    entry.timestamp_ms = meterly_core::saturating_f64_to_i64(started_ms);
    entry.timestamp = meterly_core::date_utils::format_rfc3339_millis(entry.timestamp_ms);
    entry.provider = normalize_provider(billing ? std::optional<std::string_view>(*billing) : std::nullopt, model);
    entry.model = std::string(model);
    entry.id = std::move(*id);
    return entry;
}

std::string normalize_provider(std::optional<std::string_view> billing_provider, std::string_view model) {
    if (billing_provider) {
        const std::string_view billing = meterly_core::utils::trim_unicode_whitespace(*billing_provider);
        if (!billing.empty()) return provider_from_billing(billing);
    }
    return provider_from_model(model);
}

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
    call.message_id = "hermes:" + entry.id;
    call.session_id = entry.id;
    call.session_key = SharedText(entry.id);
    call.timestamp = entry.timestamp;
    call.timestamp_ms = entry.timestamp_ms;
    call.pricing_time = entry.timestamp_ms;
    call.reported_cost = entry.reported_cost_usd;
    constexpr common::PricingRule kRule{common::CostRule::first_positive_finite, true};
    return common::build_entry(std::move(call), model_candidates(entry, pricing), &pricing, kRule);
}

}  // namespace meterly_adapter_hermes::parser
