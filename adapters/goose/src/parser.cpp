#include "meterly_adapter_goose/parser.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/cost.hpp"
#include "meterly_core/saturating.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_goose::parser {

namespace common = meterly_adapter_common;
namespace jsonl = meterly_adapter_common::jsonl;
using meterly_adapter_common::sqlite::Statement;
using meterly_core::date_utils::parse_ts_timestamp;
using meterly_core::date_utils::SecondFraction;
using meterly_core::date_utils::seconds_or_millis_to_ms;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using meterly_core::types::SharedText;
using meterly_core::utils::ascii_lower;

const std::string_view kSessionsQuery =
    "\n"
    "SELECT\n"
    "    id,\n"
    "    model_config_json,\n"
    "    provider_name,\n"
    "    created_at,\n"
    "    total_tokens,\n"
    "    input_tokens,\n"
    "    output_tokens,\n"
    "    accumulated_total_tokens,\n"
    "    accumulated_input_tokens,\n"
    "    accumulated_output_tokens\n"
    "FROM sessions\n"
    "WHERE model_config_json IS NOT NULL\n"
    "    AND TRIM(model_config_json) != ''\n";

namespace {

constexpr std::string_view kCreatedAtLine = "    created_at,";
constexpr std::string_view kUpdatedOrCreatedAtLine = "    COALESCE(NULLIF(updated_at, ''), created_at) AS created_at,";
constexpr std::string_view kLastBaseColumnLine = "    accumulated_output_tokens\n";
constexpr std::string_view kWithCacheColumnLines =
    "    accumulated_output_tokens,\n"
    "    cache_read_tokens,\n"
    "    cache_write_tokens,\n"
    "    accumulated_cache_read_tokens,\n"
    "    accumulated_cache_write_tokens\n";

// An optional sign and ASCII digits only, within the i64 range.
std::optional<std::int64_t> whole_integer(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes "-" but not "+".
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::uint64_t non_negative(std::int64_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

// The recorded count: the accumulated one when it is at least 1, else the plain one.
std::uint64_t count(const Statement& statement, int accumulated, int plain) {
    const std::int64_t acc = statement.column_i64(accumulated).value_or(0);
    if (acc >= 1) return static_cast<std::uint64_t>(acc);
    return non_negative(statement.column_i64(plain).value_or(0));
}

}  // namespace

std::string sessions_query(SessionsSchema schema) {
    std::string query(kSessionsQuery);
    if (schema.updated_at) {
        for (std::size_t at = query.find(kCreatedAtLine); at != std::string::npos;
             at = query.find(kCreatedAtLine, at + kUpdatedOrCreatedAtLine.size())) {
            query.replace(at, kCreatedAtLine.size(), kUpdatedOrCreatedAtLine);
        }
    }
    if (schema.cache_tokens) {
        query.replace(query.find(kLastBaseColumnLine), kLastBaseColumnLine.size(), kWithCacheColumnLines);
    }
    return query;
}

error_code GooseModelConfig::read(Object& object, GooseModelConfig& out) {
    jsonl::DeclaredFields<1> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
        if (key == "model_name") return seen.assign<0>(out.model_name, jsonl::non_empty_string, value);
        return simdjson::SUCCESS;
    });
}

std::optional<TimestampMs> parse_session_time(std::string_view raw) {
    const std::string_view text = meterly_core::utils::trim_unicode_whitespace(raw);
    if (text.empty()) return std::nullopt;
    if (const auto n = whole_integer(text)) {
        const auto ms = seconds_or_millis_to_ms(*n);
        if (!ms || *ms <= 0) return std::nullopt;
        return *ms;
    }
    if (const auto ms = parse_ts_timestamp(text, SecondFraction::up_to_nanos)) return ms;
    const bool dashes = text.size() >= 10 && text[4] == '-' && text[7] == '-';
    if (dashes && text.size() == 10) return parse_ts_timestamp(std::string(text) + "T00:00:00Z");
    if (dashes && text.size() == 19 && (text[10] == 'T' || text[10] == ' ')) {
        return parse_ts_timestamp(std::string(text.substr(0, 10)) + "T" + std::string(text.substr(11)) + "Z");
    }
    return std::nullopt;
}

std::string session_provider(std::optional<std::string_view> provider_name, std::string_view model) {
    if (provider_name) {
        std::string provider(meterly_core::utils::trim_unicode_whitespace(*provider_name));
        if (!provider.empty()) {
            std::replace(provider.begin(), provider.end(), '-', '_');
            return provider;
        }
    }
    if (model.starts_with("claude-")) return "anthropic";
    if (model.starts_with("gpt-") || model.starts_with("chatgpt-") || model.starts_with('o')) return "openai";
    if (model.starts_with("gemini-")) return "google";
    if (ascii_lower(model.substr(0, 4)) == "qwen") return "openrouter";
    return "goose";
}

std::optional<LoadedEntry> row_to_entry(const Statement& statement, const SessionsSchema& schema,
                                        const PricingMap& pricing, jsonl::JsonTextReader& json) {
    auto id = statement.column_text(kId);
    const auto config_text = statement.column_text(kModelConfigJson);
    if (!id || !config_text) return std::nullopt;
    const auto provider_name = statement.column_text(kProviderName);

    std::string time_text;
    if (!statement.column_text_into(kCreatedAt, time_text))
        time_text = std::to_string(statement.column_i64(kCreatedAt).value_or(0));
    const auto time = parse_session_time(time_text);
    if (!time) return std::nullopt;

    const auto config = json.read<GooseModelConfig>(*config_text);
    if (!config || !config->model_name) return std::nullopt;
    const std::string& model = *config->model_name;

    std::uint64_t cache_read = 0;
    std::uint64_t cache_write = 0;
    if (schema.cache_tokens) {
        cache_read = count(statement, kAccumulatedCacheReadTokens, kCacheReadTokens);
        cache_write = count(statement, kAccumulatedCacheWriteTokens, kCacheWriteTokens);
    }
    // Where the cache is recorded apart, the input count holds it as well.
    const std::uint64_t input = meterly_core::saturating_sub(count(statement, kAccumulatedInputTokens, kInputTokens),
                                                             meterly_core::saturating_add(cache_read, cache_write));
    const std::uint64_t output = count(statement, kAccumulatedOutputTokens, kOutputTokens);
    const std::uint64_t counted = meterly_core::saturating_sum(input, output, cache_read, cache_write);
    std::uint64_t total = counted;
    if (const std::int64_t acc = statement.column_i64(kAccumulatedTotalTokens).value_or(0); acc >= 1) {
        total = static_cast<std::uint64_t>(acc);
    } else if (const std::int64_t plain = statement.column_i64(kTotalTokens).value_or(0); plain >= 1) {
        total = static_cast<std::uint64_t>(plain);
    } else if (counted == 0) {
        return std::nullopt;
    }
    const std::uint64_t extra = total >= counted ? total - counted : 0;

    const std::string provider =
        session_provider(provider_name ? std::optional<std::string_view>(*provider_name) : std::nullopt, model);
    std::vector<std::string> candidates{model};
    if (provider != "goose") candidates.push_back(provider + "/" + model);

    meterly_core::types::TokenUsage priced;
    priced.input_tokens = input;
    priced.output_tokens = meterly_core::saturating_add(output, extra);
    priced.cache_read_input_tokens = cache_read;
    priced.cache_creation_input_tokens = cache_write;

    LoadedEntry loaded;
    loaded.cost_usd = common::first_positive_cost(candidates, priced, *time, &pricing);
    loaded.missing_pricing_model = meterly_core::cost::missing_pricing_model_for_candidates(
        model, std::move(candidates), meterly_core::saturating_add(counted, extra), &pricing);
    auto& usage = loaded.entry.message.usage;
    usage.input_tokens = input;
    usage.output_tokens = output;
    usage.cache_read_input_tokens = cache_read;
    usage.cache_creation_input_tokens = cache_write;
    loaded.reasoning_tokens = extra;
    loaded.entry.message.model = model;
    loaded.model = model;
    loaded.timestamp_ms = *time;
    loaded.entry.timestamp = meterly_core::date_utils::format_rfc3339_millis(*time);
    loaded.session_key = SharedText(*id);
    loaded.entry.session_id = *id;
    loaded.entry.message.id = std::move(*id);
    return loaded;
}

}  // namespace meterly_adapter_goose::parser
