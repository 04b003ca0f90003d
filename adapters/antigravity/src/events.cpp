#include "meterly_adapter_antigravity/events.hpp"

#include <algorithm>

#include "meterly_adapter_antigravity/model_names.hpp"
#include "meterly_core/saturating.hpp"

namespace meterly_adapter_antigravity::parser {

namespace {

using meterly_core::saturating_add;
using meterly_core::saturating_sub;

SeenTime event_time(const std::vector<std::string>& keys, const SeenTimes& seen, const UsageContext& context) {
    if (context.own_time) return {*context.own_time, TimeRank::own};
    for (const std::string& key : keys) {
        if (const auto it = seen.find(key); it != seen.end()) return it->second;
    }
    if (context.conversation_time) return {*context.conversation_time, TimeRank::conversation};
    return {context.file_time, TimeRank::file};
}

// Better: a higher rank, or the same rank and an earlier time.
bool better_time(const SeenTime& candidate, const SeenTime& held) {
    return candidate.rank > held.rank || (candidate.rank == held.rank && candidate.time < held.time);
}

std::string event_model(const ModelUsage& usage, const UsageContext& context) {
    std::optional<std::string> model;
    if (usage.model_id) {
        model = normalize_antigravity_model(model_name_from_id(*usage.model_id));
    } else if (context.model) {
        model = normalize_antigravity_model(*context.model);
    }
    return model ? std::move(*model) : std::string(kInternalModel);
}

}  // namespace

void append_usage_event(std::vector<AntigravityUsageEvent>& events, SeenTimes& seen, const ModelUsage& usage,
                        const UsageContext& context) {
    if ((usage.input_tokens | usage.output_tokens | usage.cache_creation_tokens | usage.cache_read_tokens |
         usage.thinking_tokens | usage.response_tokens) == 0) {
        return;
    }

    AntigravityUsageEvent event;
    event.identity_keys = usage.identity_keys();
    const SeenTime time = event_time(event.identity_keys, seen, context);
    event.timestamp_ms = time.time;
    event.time_rank = time.rank;

    // The visible output and the thinking add up to the total output, whichever
    // of the three the record left short.
    const std::uint64_t thinking = usage.thinking_tokens;
    const std::uint64_t response = usage.response_tokens;
    event.total_output_tokens = std::max(usage.output_tokens, saturating_add(thinking, response));
    event.output_tokens = std::max(response, saturating_sub(event.total_output_tokens, thinking));
    event.thinking_tokens = std::max(thinking, saturating_sub(event.total_output_tokens, event.output_tokens));

    event.model = event_model(usage, context);
    event.api_provider = usage.api_provider ? usage.api_provider : context.api_provider;
    if (usage.response_id) {
        event.event_id = std::string(*usage.response_id);
        event.id_rank = IdRank::response;
    } else if (usage.provider_id) {
        event.event_id = std::string(*usage.provider_id);
        event.id_rank = IdRank::provider;
    } else if (usage.message_id) {
        event.event_id = std::string(*usage.message_id);
    }

    for (const std::string& key : event.identity_keys) {
        const auto [it, inserted] = seen.try_emplace(key, time);
        if (!inserted && better_time(time, it->second)) it->second = time;
    }

    event.session_id = context.session_id;
    event.input_tokens = usage.input_tokens;
    event.cache_creation_tokens = usage.cache_creation_tokens;
    event.cache_read_tokens = usage.cache_read_tokens;
    events.push_back(std::move(event));
}

void merge_usage_event(AntigravityUsageEvent& target, AntigravityUsageEvent&& other) {
    target.input_tokens = std::max(target.input_tokens, other.input_tokens);
    target.output_tokens = std::max(target.output_tokens, other.output_tokens);
    target.cache_creation_tokens = std::max(target.cache_creation_tokens, other.cache_creation_tokens);
    target.cache_read_tokens = std::max(target.cache_read_tokens, other.cache_read_tokens);
    target.thinking_tokens = std::max(target.thinking_tokens, other.thinking_tokens);
    target.total_output_tokens = std::max({target.total_output_tokens, other.total_output_tokens,
                                           saturating_add(target.thinking_tokens, target.output_tokens)});

    if (target.model == kInternalModel && other.model != kInternalModel) target.model = std::move(other.model);
    if (!target.api_provider) target.api_provider = other.api_provider;
    if (better_time({other.timestamp_ms, other.time_rank}, {target.timestamp_ms, target.time_rank})) {
        target.timestamp_ms = other.timestamp_ms;
        target.time_rank = other.time_rank;
    }
    if (other.id_rank > target.id_rank) {
        target.event_id = std::move(other.event_id);
        target.id_rank = other.id_rank;
    }
    for (std::string& key : other.identity_keys) {
        if (std::find(target.identity_keys.begin(), target.identity_keys.end(), key) == target.identity_keys.end()) {
            target.identity_keys.push_back(std::move(key));
        }
    }
}

}  // namespace meterly_adapter_antigravity::parser
