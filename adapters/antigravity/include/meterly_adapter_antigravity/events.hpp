#pragma once
// Antigravity usage events: one recorded model call each. A conversation database
// records a call more than once (in its step, its generator, their retries, and
// again in other databases); the records of one call share an identity key
// ("response:", "provider:", "message:") and are merged into one event, keeping
// the best time and id any of them had.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "meterly_adapter_antigravity/records.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_antigravity::parser {

using meterly_core::types::SharedText;

// The model of a call whose records name none.
inline constexpr std::string_view kInternalModel = "gemini-internal-model";

// How good an event's time is (higher is better). A time borrowed from an
// earlier record of the same call keeps the rank it had there.
enum class TimeRank : std::uint8_t { file = 0, conversation = 1, own = 3 };

// How good an event's id is (higher is better).
enum class IdRank : std::uint8_t { message_or_none = 1, provider = 2, response = 3 };

struct AntigravityUsageEvent {
    std::optional<std::uint64_t> api_provider;
    SharedText session_id;
    std::string model;  // normalised
    std::vector<std::string> identity_keys;
    std::optional<std::string> event_id;
    TimestampMs timestamp_ms = 0;  // its RFC 3339 text is made when the entry is built
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;  // visible output
    std::uint64_t cache_creation_tokens = 0;
    std::uint64_t cache_read_tokens = 0;
    std::uint64_t thinking_tokens = 0;
    std::uint64_t total_output_tokens = 0;  // output including thinking
    TimeRank time_rank = TimeRank::file;
    IdRank id_rank = IdRank::message_or_none;
};

// What a usage record inherits from the step or generator holding it, and from
// its database.
struct UsageContext {
    std::optional<std::uint64_t> api_provider;
    std::optional<TimestampMs> own_time;
    std::optional<TimestampMs> conversation_time;
    SharedText session_id;
    std::optional<std::string> model;  // normalised
    TimestampMs file_time = 0;
};

// The best (time, rank) seen so far under each identity key of one database.
struct SeenTime {
    TimestampMs time = 0;
    TimeRank rank = TimeRank::file;
};
using SeenTimes = std::unordered_map<std::string, SeenTime>;

// Appends the event of `usage`, unless its six token counts are all 0. Its time
// is the context's own time, else the time seen under its first known identity
// key, else the conversation time, else the file time; the keys then remember
// this time when it is better than what they hold.
void append_usage_event(std::vector<AntigravityUsageEvent>& events, SeenTimes& seen, const ModelUsage& usage,
                        const UsageContext& context);

// Folds `other` into `target`: the larger counts, the better time and id, a
// named model over the internal one, and every key of both.
void merge_usage_event(AntigravityUsageEvent& target, AntigravityUsageEvent&& other);

}  // namespace meterly_adapter_antigravity::parser
