/*
 * Reads a Kilo message's JSON fields and turns an assistant message into a priced usage entry.
 * KiloMessage::read fills the declared fields, each at most once. message_value_to_entry drops
 * messages that cannot be entries, normalises the time, and picks the id and session. It then
 * hands counts, recorded cost and pricing names to the shared entry builder. The overload without
 * memos makes fresh ones per call, while the database reader passes one set through all rows.
 */
#include "meterly_adapter_kilo/detail/parser.hpp"

#include <algorithm>

#include "meterly_adapter_common/borrowed_text.hpp"
#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/date_utils.hpp"

namespace meterly_adapter_kilo::parser {

namespace common = meterly_adapter_common;
namespace jsonl = meterly_adapter_common::jsonl;
using jsonl::DeclaredFields;
using jsonl::Value;

namespace {

// The first candidate the catalog knows prices the call; a recorded cost above
// 0 is the cost.
constexpr common::PricingRule kPricingRule{.reported_cost_wins = true};

}  // namespace

error_code KiloMessage::read(Object& object, KiloMessage& out) {
    // Each key needs its own slot index below 8 to match DeclaredFields<8>, so adding a field
    // means raising that count. Unknown keys are ignored.
    DeclaredFields<8> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "role") return seen.assign<0>(out.role, jsonl::non_empty_string_view, value);
        if (key == "id") return seen.assign<1>(out.id, jsonl::non_empty_string_view, value);
        if (key == "session_id") return seen.assign<2>(out.session_id, jsonl::non_empty_string_view, value);
        if (key == "modelID") return seen.assign<3>(out.model_id, jsonl::non_empty_string_view, value);
        if (key == "providerID") return seen.assign<4>(out.provider_id, jsonl::non_empty_string_view, value);
        if (key == "time") return seen.read<5>([&] { return jsonl::read_message_time(value, out.time); });
        if (key == "tokens") return seen.assign<6>(out.tokens, jsonl::lenient_object<KiloTokens>, value);
        if (key == "cost") return seen.assign<7>(out.cost, jsonl::lenient_f64, value);
        return simdjson::SUCCESS;
    });
}

std::optional<LoadedEntry> message_value_to_entry(const KiloMessage& message, std::string_view row_id,
                                                  std::string_view row_session_id, std::string_view database,
                                                  const PricingMap& pricing, common::EntryMemos& memos) {
    // An absent role compares unequal to "assistant", so messages without a role are dropped here
    // too.
    if (message.role != "assistant" || !message.tokens) return std::nullopt;
    const common::TokenCounts counts = message.tokens->adjusted_counts();
    // Counts are checked after adjustment, so a tokens object whose adjusted counts are all zero
    // drops the message.
    if (counts.all_zero() || !message.model_id) return std::nullopt;
    // A missing time or created value counts as 0, so it drops the message just as a negative time
    // does.
    const std::int64_t created = message.time && message.time->created ? *message.time->created : 0;
    if (created <= 0) return std::nullopt;

    common::Call call;
    call.counts = counts;
    // Times below 10^12 are seconds, the others milliseconds: unlike the shared
    // rule (seconds_or_millis_to_ms), exactly 10^12 is milliseconds here.
    using meterly_core::date_utils::kEpochSecondsUpTo;
    // For example, 1700000000 becomes 1700000000000, while 1700000000500 is kept as is.
    call.timestamp_ms = created < kEpochSecondsUpTo ? created * 1000 : created;
    call.pricing_time = call.timestamp_ms;
    const std::string_view model = *message.model_id;
    call.model = std::string(model);
    if (message.id) {
        call.id = std::string(*message.id);
    } else {
        // Without its own id the message gets the database path, ':' and the row id, e.g. the path
        // followed by ":a" for row 'a'.
        call.id.reserve(database.size() + 1 + row_id.size());
        call.id.append(database).append(1, ':').append(row_id);
    }
    // The message's own session id takes precedence over the row's session_id column.
    call.session = memos.sessions.of(message.session_id.value_or(row_session_id));
    call.reported_cost = message.cost;
    // A recorded cost of 0 or less stands as well: nothing is priced, but a
    // model the catalog does not know still leaves the call unpriced.
    if (message.cost && !(*message.cost > 0.0)) call.pricing_usage = meterly_core::types::TokenUsage{};
    // The lambda computes the list for this provider and model pair; an absent provider is passed
    // as empty text for the key.
    const std::vector<std::string>& candidates = memos.candidates.of(
        message.provider_id.value_or(""), model, [&] { return model_candidates(model, message.provider_id, pricing); });
    return common::build_entry(std::move(call), candidates, &pricing, kPricingRule);
}

std::optional<LoadedEntry> message_value_to_entry(const KiloMessage& message, std::string_view row_id,
                                                  std::string_view row_session_id, std::string_view database,
                                                  const PricingMap& pricing) {
    common::EntryMemos memos;
    return message_value_to_entry(message, row_id, row_session_id, database, pricing, memos);
}

std::vector<std::string> model_candidates(std::string_view model, std::optional<std::string_view> provider,
                                          const PricingMap& pricing) {
    std::vector<std::string> candidates;
    if (provider) {
        std::string prefix(*provider);
        // For provider "open-router" and model "m" the lookup is "open_router/m". find_exact takes
        // only that exact name, unlike Hermes's find_exact_with_fallback.
        std::replace(prefix.begin(), prefix.end(), '-', '_');
        if (prefix != "kilo" && prefix != "unknown") {
            std::string prefixed = prefix + "/" + std::string(model);
            if (pricing.find_exact(prefixed)) candidates.push_back(std::move(prefixed));
        }
    }
    // The bare model comes last, skipped by push_unique when it equals a candidate already
    // present.
    common::push_unique(candidates, std::string(model));
    return candidates;
}

}  // namespace meterly_adapter_kilo::parser
