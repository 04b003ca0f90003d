#pragma once
// Antigravity usage events: one recorded model call each. A conversation database
// records a call more than once (in its step, its generator, their retries, and
// again in other databases); the records of one call share an identity key
// ("response:", "provider:", "message:") and are merged into one event, keeping
// the best time and id any of them had.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_antigravity/model_names.hpp"
#include "meterly_adapter_antigravity/records.hpp"
#include "meterly_adapter_common/text_arena.hpp"
#include "meterly_core/key_index.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_antigravity::parser {

using meterly_adapter_common::TextArena;
using meterly_core::types::SharedText;

// The model of a call whose records name none.
inline constexpr std::string_view kInternalModel = "gemini-internal-model";

// How good an event's time is (higher is better). A time borrowed from an
// earlier record of the same call keeps the rank it had there.
enum class TimeRank : std::uint8_t { file = 0, conversation = 1, own = 3 };

// How good an event's id is (higher is better).
enum class IdRank : std::uint8_t { message_or_none = 1, provider = 2, response = 3 };

// An identity key by number: the same number for the same key text throughout
// one load (IdentityKeys), so that keys are compared and looked up without
// their texts.
using KeyId = std::uint32_t;

// The identity keys of one load, each text numbered once.
class IdentityKeys {
public:
    // The numbers of usage.identity_keys(), in their order.
    std::vector<KeyId> of(const ModelUsage& usage);
    // The number of a key text.
    KeyId id(std::string_view key);
    std::string_view text(KeyId key) const { return texts_[key]; }

private:
    // The number of the key kind + id (kind: its text up to its first ':').
    KeyId id(std::string_view kind, std::string_view id);

    TextArena arena_;
    std::vector<std::string_view> texts_;  // by number, into arena_
    // Numbers by a hash of the kind and the id, confirmed against texts_: a
    // key is found without writing its text, and its text is kept once.
    meterly_core::KeyIndex ids_;
    std::string scratch_;  // a new key's text
};

// Its texts are held by the load's memos (LoadMemos): it lives no longer.
struct AntigravityUsageEvent {
    std::optional<std::uint64_t> api_provider;
    SharedText session_id;
    std::string_view model;  // normalised
    std::vector<KeyId> identity_keys;
    std::optional<std::string_view> event_id;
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
    std::optional<std::string_view> model;  // normalised
    TimestampMs file_time = 0;
};

// What the databases of one load share, and what holds its events' texts.
struct LoadMemos {
    ModelNames models;
    IdentityKeys keys;
    TextArena event_ids;
};

struct SeenTime {
    TimestampMs time = 0;
    TimeRank rank = TimeRank::file;
};

// The best (time, rank) seen so far under each identity key of one database.
class SeenTimes {
public:
    const SeenTime* find(KeyId key) const;
    // Stores `time` under the key when the key holds none or a worse one.
    void offer(KeyId key, SeenTime time);
    // Forgets every key, keeping the storage for the next database.
    void clear();

private:
    std::vector<std::optional<SeenTime>> by_key_;
    std::vector<KeyId> held_;  // the keys holding a time
};

// The event of `usage` without its time, unless its six token counts are all 0.
std::optional<AntigravityUsageEvent> usage_event(const ModelUsage& usage, const UsageContext& context,
                                                 LoadMemos& memos);

// Gives the event its time: the context's own time, else the time seen under
// its first known identity key, else the conversation time, else the file time;
// its keys then remember this time when it is better than what they hold.
void settle_time(AntigravityUsageEvent& event, const UsageContext& context, SeenTimes& seen);

// Appends the event of `usage` with its time (the two steps above), unless its
// six token counts are all 0.
void append_usage_event(std::vector<AntigravityUsageEvent>& events, SeenTimes& seen, const ModelUsage& usage,
                        const UsageContext& context, LoadMemos& memos);

// Folds `other` into `target`: the larger counts, the better time and id, a
// named model over the internal one, and every key of both.
void merge_usage_event(AntigravityUsageEvent& target, AntigravityUsageEvent&& other);

}  // namespace meterly_adapter_antigravity::parser
