/*
 * Builds usage events from decoded usage records and folds the records of one call together.
 * IdentityKeys numbers each "kind:id" text once per load so that keys compare and index as
 * integers; SeenTimes keeps, per key number, the best time given to any event of that key in one
 * database, so a record without its own time borrows from an earlier record of the same call.
 * usage_event derives the counts, model and id; settle_time then picks the time and offers it back
 * to every key; merge_usage_event combines duplicates by maxima and by the better rank.
 */
#include "meterly_adapter_antigravity/events.hpp"

#include <algorithm>

#include "meterly_adapter_antigravity/model_names.hpp"
#include "meterly_core/saturating.hpp"

namespace meterly_adapter_antigravity::parser {

namespace {

using meterly_core::saturating_add;
using meterly_core::saturating_sub;

// Better: a higher rank, or the same rank and an earlier time.
bool better_time(const SeenTime& candidate, const SeenTime& held) {
    // For example, (own, 200) beats (conversation, 100), and at equal rank (own, 100) beats (own,
    // 200); an equal pair is not better, so the held one stays.
    return candidate.rank > held.rank || (candidate.rank == held.rank && candidate.time < held.time);
}

std::string_view event_model(const ModelUsage& usage, const UsageContext& context, ModelNames& models) {
    std::optional<std::string_view> model;
    // The usage's own model number wins over the context's model text; with neither, the call is
    // put under kInternalModel.
    if (usage.model_id) {
        model = models.of_id(*usage.model_id);
    } else if (context.model) {
        model = models.of_text(*context.model);
    }
    return model.value_or(kInternalModel);
}

}  // namespace

KeyId IdentityKeys::id(std::string_view kind, std::string_view id) {
    // The kinds differ in their first letter.
    const std::uint64_t hash =
        meterly_core::text_key(id) ^ (kind.empty() ? 0 : std::uint64_t{static_cast<unsigned char>(kind.front())} << 56);
    // A hash hit is confirmed by length, prefix and suffix against the stored text, so a lookup
    // never concatenates the key.
    const auto same = [&](std::uint32_t n) {
        const std::string_view text = texts_[n];
        return text.size() == kind.size() + id.size() && text.starts_with(kind) && text.ends_with(id);
    };
    if (const auto found = ids_.find(hash, same)) return *found;
    // Numbers are dense, 0, 1, 2 and so on, equal to the index in texts_, which text() and the
    // SeenTimes vector index by.
    const auto number = static_cast<KeyId>(texts_.size());
    scratch_.assign(kind).append(id);
    texts_.push_back(arena_.keep(scratch_));
    ids_.insert(hash, number);
    return number;
}

KeyId IdentityKeys::id(std::string_view key) {
    // For example, "provider:abc" splits after its first colon into "provider:" and "abc"; a key
    // with no colon has an empty kind, hashed with 0 in the top byte.
    const std::size_t colon = key.find(':');
    const std::size_t kind_size = colon == std::string_view::npos ? 0 : colon + 1;
    return id(key.substr(0, kind_size), key.substr(kind_size));
}

std::vector<KeyId> IdentityKeys::of(const ModelUsage& usage) {
    std::vector<KeyId> keys;
    keys.reserve(3);
    usage.for_each_identity_key(
        [&](std::string_view kind, std::string_view id) { keys.push_back(this->id(kind, id)); });
    return keys;
}

const SeenTime* SeenTimes::find(KeyId key) const {
    // A key never offered, or numbered beyond the vector, holds no time.
    if (key >= by_key_.size() || !by_key_[key]) return nullptr;
    return &*by_key_[key];
}

void SeenTimes::offer(KeyId key, SeenTime time) {
    // The vector grows to the largest key offered, one slot per KeyId.
    if (key >= by_key_.size()) by_key_.resize(key + 1);
    std::optional<SeenTime>& held = by_key_[key];
    if (!held) {
        held = time;
        // Each key is recorded in held_ only on its first store, so clear() resets just those
        // slots rather than scanning the whole vector.
        held_.push_back(key);
    } else if (better_time(time, *held)) {
        held = time;
    }
}

void SeenTimes::clear() {
    for (const KeyId key : held_) by_key_[key].reset();
    held_.clear();
}

std::optional<AntigravityUsageEvent> usage_event(const ModelUsage& usage, const UsageContext& context,
                                                 LoadMemos& memos) {
    // ORing the six counts tests them all for zero at once; a record with ids or a model but no
    // counts yields no event.
    if ((usage.input_tokens | usage.output_tokens | usage.cache_creation_tokens | usage.cache_read_tokens |
         usage.thinking_tokens | usage.response_tokens) == 0) {
        return std::nullopt;
    }

    AntigravityUsageEvent event;
    event.identity_keys = memos.keys.of(usage);

    // The visible output and the thinking add up to the total output, whichever
    // of the three the record left short.
    const std::uint64_t thinking = usage.thinking_tokens;
    const std::uint64_t response = usage.response_tokens;
    // For example, output 10, thinking 4, response 3 give total max(10, 7) = 10, output max(3, 6)
    // = 6, thinking max(4, 4) = 4; output 0 with the same thinking and response gives total 7,
    // output 3, thinking 4.
    event.total_output_tokens = std::max(usage.output_tokens, saturating_add(thinking, response));
    event.output_tokens = std::max(response, saturating_sub(event.total_output_tokens, thinking));
    event.thinking_tokens = std::max(thinking, saturating_sub(event.total_output_tokens, event.output_tokens));

    event.model = event_model(usage, context, memos.models);
    event.api_provider = usage.api_provider ? usage.api_provider : context.api_provider;
    // The id comes from the best present of response, provider, message; a message id, or none,
    // leaves id_rank at message_or_none.
    if (usage.response_id) {
        event.event_id = memos.event_ids.keep(*usage.response_id);
        event.id_rank = IdRank::response;
    } else if (usage.provider_id) {
        event.event_id = memos.event_ids.keep(*usage.provider_id);
        event.id_rank = IdRank::provider;
    } else if (usage.message_id) {
        event.event_id = memos.event_ids.keep(*usage.message_id);
    }

    // The time stays 0 with rank file here; settle_time sets both.
    event.session_id = context.session_id;
    event.input_tokens = usage.input_tokens;
    event.cache_creation_tokens = usage.cache_creation_tokens;
    event.cache_read_tokens = usage.cache_read_tokens;
    return event;
}

void settle_time(AntigravityUsageEvent& event, const UsageContext& context, SeenTimes& seen) {
    const SeenTime time = [&]() -> SeenTime {
        // An own time wins outright; otherwise the first of the event's keys, in response,
        // provider, message order, that holds a time lends both its time and its rank.
        if (context.own_time) return {*context.own_time, TimeRank::own};
        for (const KeyId key : event.identity_keys) {
            if (const SeenTime* held = seen.find(key)) return *held;
        }
        if (context.conversation_time) return {*context.conversation_time, TimeRank::conversation};
        return {context.file_time, TimeRank::file};
    }();
    event.timestamp_ms = time.time;
    event.time_rank = time.rank;
    // The time is offered under every key, borrowed or not, so later records meeting on any of
    // these keys find it; offer only replaces a worse one.
    for (const KeyId key : event.identity_keys) seen.offer(key, time);
}

void append_usage_event(std::vector<AntigravityUsageEvent>& events, SeenTimes& seen, const ModelUsage& usage,
                        const UsageContext& context, LoadMemos& memos) {
    auto event = usage_event(usage, context, memos);
    if (!event) return;
    // Only kept events are settled, so zero-count records neither lend nor borrow times.
    settle_time(*event, context, seen);
    events.push_back(std::move(*event));
}

void merge_usage_event(AntigravityUsageEvent& target, AntigravityUsageEvent&& other) {
    // Counts take the larger value instead of a sum, since both records describe the same call.
    target.input_tokens = std::max(target.input_tokens, other.input_tokens);
    target.output_tokens = std::max(target.output_tokens, other.output_tokens);
    target.cache_creation_tokens = std::max(target.cache_creation_tokens, other.cache_creation_tokens);
    target.cache_read_tokens = std::max(target.cache_read_tokens, other.cache_read_tokens);
    target.thinking_tokens = std::max(target.thinking_tokens, other.thinking_tokens);
    // Output and thinking may come from different records: target (output 6, thinking 0, total 6)
    // and other (output 2, thinking 4, total 6) give output 6, thinking 4, total 10.
    target.total_output_tokens = std::max({target.total_output_tokens, other.total_output_tokens,
                                           saturating_add(target.thinking_tokens, target.output_tokens)});

    if (target.model == kInternalModel && other.model != kInternalModel) target.model = other.model;
    // The target keeps its provider when it has one; the other's is taken only to fill an absent
    // one.
    if (!target.api_provider) target.api_provider = other.api_provider;
    if (better_time({other.timestamp_ms, other.time_rank}, {target.timestamp_ms, target.time_rank})) {
        target.timestamp_ms = other.timestamp_ms;
        target.time_rank = other.time_rank;
    }
    // At equal rank the target's id stays.
    if (other.id_rank > target.id_rank) {
        target.event_id = other.event_id;
        target.id_rank = other.id_rank;
    }
    // Keys are appended without repeats, the target's first, so the merged event can meet later
    // records under any key of either.
    for (const KeyId key : other.identity_keys) {
        if (std::find(target.identity_keys.begin(), target.identity_keys.end(), key) == target.identity_keys.end()) {
            target.identity_keys.push_back(key);
        }
    }
}

}  // namespace meterly_adapter_antigravity::parser
