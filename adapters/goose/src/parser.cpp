/*
 * Turns one GooseRow into a priced usage entry: it parses the session time, reads the model name
 * out of the configuration JSON, splits the recorded counts into input, cache and reasoning,
 * chooses a provider, and builds the entry with its pricing candidates. parse_session_time and
 * session_provider are exposed for tests as well as used here. A row with no usable time, no model
 * name, or neither a total nor any counted tokens produces nothing.
 */
#include "meterly_adapter_goose/detail/parser.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_core/saturating.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_goose::parser {

namespace common = meterly_adapter_common;
namespace jsonl = meterly_adapter_common::jsonl;
using meterly_core::date_utils::parse_ts_timestamp;
using meterly_core::date_utils::SecondFraction;
using meterly_core::date_utils::seconds_or_millis_to_ms;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using meterly_core::types::SharedText;
using meterly_core::utils::ascii_lower;

namespace {

// An optional sign and ASCII digits only, within the i64 range.
std::optional<std::int64_t> whole_integer(std::string_view text) {
    // The sign is checked on a copy so the digit test sees digits only: "+17" passes, while " 17",
    // "1.5" and "17abc" are rejected.
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes "-" but not "+".
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value outside the i64 range makes from_chars report an error, so it gives none.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

error_code GooseModelConfig::read(Object& object, GooseModelConfig& out) {
    // Only "model_name" is recorded; every other key is accepted and ignored.
    jsonl::DeclaredFields<1> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
        if (key == "model_name") return seen.assign<0>(out.model_name, jsonl::non_empty_string, value);
        return simdjson::SUCCESS;
    });
}

std::optional<TimestampMs> parse_session_time(std::string_view raw) {
    const std::string_view text = meterly_core::utils::trim_unicode_whitespace(raw);
    if (text.empty()) return std::nullopt;
    // Example: "1700000000" is seconds, giving 1700000000000 ms. A "0" written for a missing time
    // is rejected by the check below.
    if (const auto n = whole_integer(text)) {
        const auto ms = seconds_or_millis_to_ms(*n);
        if (!ms || *ms <= 0) return std::nullopt;
        return *ms;
    }
    if (const auto ms = parse_ts_timestamp(text, SecondFraction::up_to_nanos)) return ms;
    // Positions 4 and 7 are the dashes of "YYYY-MM-DD".
    const bool dashes = text.size() >= 10 && text[4] == '-' && text[7] == '-';
    // Example: "2024-05-01" becomes "2024-05-01T00:00:00Z", which is 1714521600000 ms.
    if (dashes && text.size() == 10) return parse_ts_timestamp(std::string(text) + "T00:00:00Z");
    if (dashes && text.size() == 19 && (text[10] == 'T' || text[10] == ' ')) {
        // Example: "2024-05-01 10:20:30" becomes "2024-05-01T10:20:30Z", which is 1714558830000
        // ms.
        return parse_ts_timestamp(std::string(text.substr(0, 10)) + "T" + std::string(text.substr(11)) + "Z");
    }
    return std::nullopt;
}

std::string session_provider(std::optional<std::string_view> provider_name, std::string_view model) {
    if (provider_name) {
        std::string provider(meterly_core::utils::trim_unicode_whitespace(*provider_name));
        if (!provider.empty()) {
            // Example: "open-router" becomes "open_router", which matches a catalog key such as
            // "open_router/goose-routed".
            std::replace(provider.begin(), provider.end(), '-', '_');
            return provider;
        }
    }
    if (model.starts_with("claude-")) return "anthropic";
    // Any model name beginning with the letter 'o' is taken as openai.
    if (model.starts_with("gpt-") || model.starts_with("chatgpt-") || model.starts_with('o')) return "openai";
    if (model.starts_with("gemini-")) return "google";
    // The first four characters are lowered, so "Qwen2" and "QWEN-x" both match; a name shorter
    // than four characters cannot match.
    if (ascii_lower(model.substr(0, 4)) == "qwen") return "openrouter";
    return "goose";
}

std::optional<LoadedEntry> row_to_entry(const GooseRow& row, const PricingMap& pricing, jsonl::JsonTextReader& json) {
    const auto time = parse_session_time(row.time);
    if (!time) return std::nullopt;
    const auto config = json.read<GooseModelConfig>(row.model_config);
    if (!config || !config->model_name) return std::nullopt;
    const std::string& model = *config->model_name;

    common::Call call;
    common::TokenCounts& counts = call.counts;
    // Where the cache is recorded apart, the input count holds it as well.
    counts.input =
        meterly_core::saturating_sub(row.input, meterly_core::saturating_add(row.cache_read, row.cache_write));
    counts.output = row.output;
    counts.cache_read = row.cache_read;
    counts.cache_write = row.cache_write;
    const std::uint64_t counted = counts.sum();
    // A total alone is enough to keep the row, even when every count is 0.
    if (!row.total && counted == 0) return std::nullopt;
    const std::uint64_t total = row.total.value_or(counted);
    // Example: total 500 over 120 + 80 counted gives 300 reasoning; a total of 150 below 180
    // counted gives 0.
    counts.reasoning = total >= counted ? total - counted : 0;

    const std::string provider =
        session_provider(row.provider_name ? std::optional<std::string_view>(*row.provider_name) : std::nullopt, model);
    std::vector<std::string> candidates{model};
    // With the fallback "goose" provider only the bare model is tried.
    if (provider != "goose") candidates.push_back(provider + "/" + model);

    call.model = model;
    call.id = row.id;
    call.session = SharedText(row.id);
    call.timestamp_ms = *time;
    call.pricing_time = *time;
    constexpr common::PricingRule kRule{.cost = common::CostRule::first_positive};
    return common::build_entry(std::move(call), candidates, &pricing, kRule);
}

}  // namespace meterly_adapter_goose::parser
