#include "meterly_adapter_kilo/parser.hpp"

#include <algorithm>

#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/cost.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/saturating.hpp"

namespace meterly_adapter_kilo::parser {

namespace common = meterly_adapter_common;
namespace jsonl = meterly_adapter_common::jsonl;
using jsonl::DeclaredFields;
using jsonl::Value;
using meterly_core::types::SharedText;

namespace {

std::uint64_t token_total(const UsageEntry& usage) {
    const auto& u = usage.message.usage;
    return meterly_core::saturating_sum(u.input_tokens, u.output_tokens, u.cache_creation_input_tokens,
                                        u.cache_read_input_tokens);
}

double cost_from_tokens(const UsageEntry& usage, const std::vector<std::string>& candidates,
                        const PricingMap& pricing) {
    return common::cost_of_first_priced_candidate(
        candidates, usage.message.usage, meterly_core::date_utils::parse_ts_timestamp(usage.timestamp), &pricing);
}

double settled_cost(const UsageEntry& usage, const std::vector<std::string>& candidates, const PricingMap& pricing) {
    if (usage.reported_cost_usd) return *usage.reported_cost_usd;
    return cost_from_tokens(usage, candidates, pricing);
}

std::optional<std::string> missing_pricing(const UsageEntry& usage, std::vector<std::string> candidates,
                                           const PricingMap& pricing) {
    if (usage.reported_cost_usd && *usage.reported_cost_usd > 0.0) return std::nullopt;
    return meterly_core::cost::missing_pricing_model_for_candidates(
        usage.message.model.value_or(""), std::move(candidates), token_total(usage), &pricing);
}

std::string_view model_of(const UsageEntry& usage) {
    return usage.message.model ? std::string_view(*usage.message.model) : std::string_view();
}

}  // namespace

error_code KiloMessage::read(Object& object, KiloMessage& out) {
    DeclaredFields<8> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "role") return seen.assign<0>(out.role, jsonl::non_empty_string, value);
        if (key == "id") return seen.assign<1>(out.id, jsonl::non_empty_string, value);
        if (key == "session_id") return seen.assign<2>(out.session_id, jsonl::non_empty_string, value);
        if (key == "modelID") return seen.assign<3>(out.model_id, jsonl::non_empty_string, value);
        if (key == "providerID") return seen.assign<4>(out.provider_id, jsonl::non_empty_string, value);
        if (key == "time") return seen.read<5>([&] { return jsonl::read_message_time(value, out.time); });
        if (key == "tokens") return seen.assign<6>(out.tokens, jsonl::lenient_object<KiloTokens>, value);
        if (key == "cost") return seen.assign<7>(out.cost, jsonl::lenient_f64, value);
        return simdjson::SUCCESS;
    });
}

std::optional<LoadedEntry> message_value_to_entry(const KiloMessage& message, std::string_view row_id,
                                                  std::string_view row_session_id, std::string_view database,
                                                  const PricingMap& pricing) {
    if (message.role != "assistant" || !message.tokens) return std::nullopt;
    const common::TokenCounts counts = message.tokens->adjusted_counts();
    if (counts.all_zero() || !message.model_id) return std::nullopt;
    const std::int64_t created = message.time && message.time->created ? *message.time->created : 0;
    if (created <= 0) return std::nullopt;

    LoadedEntry loaded;
    // Times below 10^12 are seconds, the others milliseconds: unlike the shared
    // rule (seconds_or_millis_to_ms), exactly 10^12 is milliseconds here.
    using meterly_core::date_utils::kEpochSecondsUpTo;
    loaded.timestamp_ms = created < kEpochSecondsUpTo ? created * 1000 : created;
    loaded.entry.timestamp = meterly_core::date_utils::format_rfc3339_millis(loaded.timestamp_ms);
    auto& usage = loaded.entry.message.usage;
    usage.input_tokens = counts.input;
    usage.output_tokens = counts.output;
    usage.cache_creation_input_tokens = counts.cache_write;
    usage.cache_read_input_tokens = counts.cache_read;
    loaded.reasoning_tokens = counts.reasoning;
    loaded.entry.message.model = message.model_id;
    loaded.model = message.model_id;
    loaded.entry.message.id = message.id ? *message.id : std::string(database) + ":" + std::string(row_id);
    loaded.entry.session_id = message.session_id ? *message.session_id : std::string(row_session_id);
    loaded.session_key = SharedText(*loaded.entry.session_id);
    loaded.entry.reported_cost_usd = message.cost;

    UsageEntry priced = loaded.entry;
    priced.message.usage.output_tokens = meterly_core::saturating_add(counts.output, counts.reasoning);
    std::vector<std::string> candidates = model_candidates(*message.model_id, message.provider_id, pricing);
    loaded.cost_usd = settled_cost(priced, candidates, pricing);
    loaded.missing_pricing_model = missing_pricing(priced, std::move(candidates), pricing);
    return loaded;
}

std::vector<std::string> model_candidates(std::string_view model, std::optional<std::string_view> provider,
                                          const PricingMap& pricing) {
    std::vector<std::string> candidates;
    if (provider) {
        std::string prefix(*provider);
        std::replace(prefix.begin(), prefix.end(), '-', '_');
        if (prefix != "kilo" && prefix != "unknown") {
            std::string prefixed = prefix + "/" + std::string(model);
            if (pricing.find_exact(prefixed)) candidates.push_back(std::move(prefixed));
        }
    }
    common::push_unique(candidates, std::string(model));
    return candidates;
}

double calculate_kilo_cost(const UsageEntry& usage, std::optional<std::string_view> provider,
                           const PricingMap& pricing) {
    return settled_cost(usage, model_candidates(model_of(usage), provider, pricing), pricing);
}

double calculate_kilo_cost_from_tokens(const UsageEntry& usage, std::optional<std::string_view> provider,
                                       const PricingMap& pricing) {
    return cost_from_tokens(usage, model_candidates(model_of(usage), provider, pricing), pricing);
}

std::optional<std::string> missing_kilo_pricing(const UsageEntry& usage, std::optional<std::string_view> provider,
                                                const PricingMap& pricing) {
    return missing_pricing(usage, model_candidates(model_of(usage), provider, pricing), pricing);
}

}  // namespace meterly_adapter_kilo::parser
