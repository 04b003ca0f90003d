/*
 * Turns one Amp thread document into usage entries priced by model name. Each struct's read walks
 * its JSON object once and keeps views into the parsed document. append_thread_entries takes the
 * ledger path when the thread has a ledger with an events array, and the messages path otherwise.
 * Both paths fill a Call and hand it to push_entry, which reconciles the counts with the total,
 * drops all-zero calls and appends the rest. Those views must be used up before the shared parser
 * reads the next file.
 */
#include "meterly_adapter_amp/parser.hpp"

#include <charconv>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "meterly_adapter_amp/detail/parser.hpp"
#include "meterly_adapter_common/borrowed_text.hpp"
#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/total_adjustment.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/key_index.hpp"

namespace meterly_adapter_amp::parser {

namespace common = meterly_adapter_common;
namespace jsonl = meterly_adapter_common::jsonl;
using meterly_adapter_common::TokenCounts;
using meterly_core::date_utils::TimestampMs;
using meterly_core::types::SharedText;
using simdjson::ondemand::json_type;

namespace {

// Selects the key names read_counts knows: the message names, which include time and model, or the
// shorter ledger names, which carry no cache counts.
enum class CountKeys { usage, tokens };

// The counts (and, for "usage", the time and model) of a raw value. Every
// occurrence of a key is read, so the last one stands.
error_code read_counts(jsonl::Value value, AmpCounts& out, CountKeys keys) {
    json_type type;
    if (const error_code error = value.type().get(type)) return error;
    // A non-object such as null or 7 leaves every count at 0 and is not an error, so the caller
    // still records that the key was present.
    if (type != json_type::object) return simdjson::SUCCESS;
    Object object;
    if (const error_code error = value.get_object().get(object)) return error;
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value field) -> error_code {
        if (keys == CountKeys::usage) {
            if (key == "inputTokens") return jsonl::assign(out.input, jsonl::lenient_u64(field));
            if (key == "outputTokens") return jsonl::assign(out.output, jsonl::lenient_u64(field));
            if (key == "cacheCreationInputTokens") return jsonl::assign(out.cache_write, jsonl::lenient_u64(field));
            if (key == "cacheReadInputTokens") return jsonl::assign(out.cache_read, jsonl::lenient_u64(field));
            if (key == "totalTokens") return jsonl::assign(out.total, jsonl::lenient_u64(field));
            if (key == "timestamp") return jsonl::read_non_empty_text(field, out.timestamp);
            if (key == "model") return jsonl::read_non_empty_text(field, out.model);
        } else {
            if (key == "input") return jsonl::assign(out.input, jsonl::lenient_u64(field));
            if (key == "output") return jsonl::assign(out.output, jsonl::lenient_u64(field));
            if (key == "total") return jsonl::assign(out.total, jsonl::lenient_u64(field));
        }
        return simdjson::SUCCESS;
    });
}

// "role": the message counts only when this is exactly the string "assistant".
error_code read_role(jsonl::Value value, AmpMessage& out) {
    auto role = jsonl::string_view_of(value);
    if (!role) return role.error();
    // A non-string role gives an empty optional, which never equals "assistant". The match is
    // exact, so "Assistant" and " assistant" do not count.
    out.is_assistant = *role == std::optional<std::string_view>("assistant");
    return simdjson::SUCCESS;
}

// "messageId": a string as written, or an integer in the signed 64-bit range.
error_code read_message_id(jsonl::Value value, AmpMessage& out) {
    json_type type;
    if (const error_code error = value.type().get(type)) return error;
    if (type == json_type::string) return jsonl::assign(out.message_id_text, jsonl::string_view_of(value));
    // Any non-string goes through lenient_i64, so a fraction, boolean, null, object or integer
    // beyond the signed range leaves both forms unset without failing the message.
    return jsonl::assign(out.message_id_integer, jsonl::lenient_i64(value));
}

// One model call as both paths describe it, before the total adjustment.
struct Call {
    TimestampMs timestamp_ms = 0;
    std::string_view model;
    TokenCounts counts;
    std::uint64_t total = 0;
    std::string_view message_id;  // empty: none
};

// The counts are reconciled with the reported total first. In the tests, input 10, output 0 and
// cache 5 and 6 with total 100 become output 79, and input 100, output 20 with total 150 put the
// remaining 30 into reasoning.
void push_entry(meterly_core::EntryStore& out, const SharedText& session, Call&& call, const PricingMap& pricing,
                common::CandidateMemo& candidates_of) {
    common::apply_total_adjustment(call.counts, call.total);
    // Checked after the adjustment, so zero counts with a positive total still give an entry.
    if (call.counts.all_zero()) return;
    common::BorrowedCall built;
    built.counts = call.counts;
    built.model = call.model;
    built.id = call.message_id;
    built.session = session;
    built.timestamp_ms = call.timestamp_ms;
    built.pricing_time = call.timestamp_ms;
    // The model is its only candidate.
    const std::vector<std::string>& candidates =
        candidates_of.of(call.model, [&] { return std::vector<std::string>{std::string(call.model)}; });
    // first_known gets the one candidate; with an empty catalog the entry is still appended, with
    // cost origin none.
    common::append_entry(built, candidates, &pricing, {common::CostRule::first_known}, out);
}

void messages_path(const AmpThread& thread, const SharedText& session, const PricingMap& pricing,
                   common::CandidateMemo& candidates, meterly_core::EntryStore& out) {
    // digits10 of int64 is 18; one more digit and a minus sign make 20, enough for
    // -9223372036854775808, so to_chars cannot run out of room.
    char integer_id[std::numeric_limits<std::int64_t>::digits10 + 2];  // the digits of an integer messageId
    for (const AmpMessage& message : thread.messages) {
        if (!message.is_assistant || !message.has_usage) continue;
        // The usage object's own time wins. The message's time is used only when the usage has
        // none, not when the usage time fails to parse.
        const std::string_view timestamp =
            message.usage.timestamp.empty() ? message.timestamp : message.usage.timestamp;
        if (timestamp.empty()) continue;
        const auto parsed = meterly_core::date_utils::parse_ts_timestamp(timestamp);
        if (!parsed) continue;
        Call call;
        call.timestamp_ms = *parsed;
        // The model falls back the same way; with neither one, the message is skipped.
        call.model = message.usage.model.empty() ? message.model : message.usage.model;
        if (call.model.empty()) continue;
        const AmpCounts& usage = message.usage;
        call.counts = TokenCounts{usage.input, usage.output, usage.cache_write, usage.cache_read, 0};
        call.total = usage.total;
        // At most one form can be set, since a repeated messageId makes the message unreadable.
        // The view into integer_id is used by push_entry before the next message rewrites the
        // buffer.
        if (message.message_id_text) {
            call.message_id = *message.message_id_text;
        } else if (message.message_id_integer) {
            const auto end = std::to_chars(std::begin(integer_id), std::end(integer_id), *message.message_id_integer);
            call.message_id = std::string_view(integer_id, end.ptr);
        }
        push_entry(out, session, std::move(call), pricing, candidates);
    }
}

// Emits one entry per usable ledger event; the messages serve only as the source of cache counts.
void ledger_path(const AmpThread& thread, const std::vector<AmpLedgerEvent>& events, const SharedText& session,
                 const PricingMap& pricing, common::CandidateMemo& candidates, meterly_core::EntryStore& out) {
    // Cache counts live on the messages the events point back to: the last
    // assistant message with a given id, found by its id as the key.
    meterly_core::KeyIndex cache_by_message(thread.messages.size());
    const auto has_id = [](const AmpMessage& message) { return message.is_assistant && message.message_id_integer; };
    // The cast gives each signed id its own unsigned key, so negative ids are looked up like any
    // other.
    const auto key_of = [](std::int64_t id) { return static_cast<std::uint64_t>(id); };
    const auto any = [](std::uint32_t) { return true; };
    // Walking backward and inserting only unseen keys keeps the last message for each id. With two
    // messages numbered 8 holding cache 30/40 and then 5/6, the key points at the second.
    for (std::size_t i = thread.messages.size(); i-- > 0;) {
        const AmpMessage& message = thread.messages[i];
        if (!has_id(message)) continue;
        const std::uint64_t key = key_of(*message.message_id_integer);
        if (!cache_by_message.find(key, any)) cache_by_message.insert(key, static_cast<std::uint32_t>(i));
    }
    for (const AmpLedgerEvent& event : events) {
        // An event without a tokens key is skipped. One whose tokens is null or not an object
        // passes, but its only counts are the cache counts of the message it points to.
        if (event.timestamp.empty() || event.model.empty() || !event.has_tokens) continue;
        const auto parsed = meterly_core::date_utils::parse_ts_timestamp(event.timestamp);
        if (!parsed) continue;
        Call call;
        call.timestamp_ms = *parsed;
        call.model = event.model;
        call.counts.input = event.tokens.input;
        call.counts.output = event.tokens.output;
        call.total = event.tokens.total;
        // Only an integer toMessageId is looked up. A text one such as "7", or an id with no
        // assistant message behind it, leaves the cache counts at 0.
        if (event.to_message_id) {
            if (const auto found = cache_by_message.find(key_of(*event.to_message_id), any)) {
                call.counts.cache_write = thread.messages[*found].usage.cache_write;
                call.counts.cache_read = thread.messages[*found].usage.cache_read;
            }
        }
        call.message_id = event.id;
        push_entry(out, session, std::move(call), pricing, candidates);
    }
}

}  // namespace

// A second role, usage, timestamp, model or messageId fails the whole message, and the thread's
// message list then leaves it out.
error_code AmpMessage::read(Object& object, AmpMessage& out) {
    jsonl::DeclaredFields<5> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
        if (key == "role") return seen.read<0>([&] { return read_role(value, out); });
        if (key == "usage") {
            return seen.read<1>([&] {
                // Set before the value is read, so any usage value, even a non-object, marks the
                // message.
                out.has_usage = true;
                return read_counts(value, out.usage, CountKeys::usage);
            });
        }
        if (key == "timestamp") return seen.read<2>([&] { return jsonl::read_non_empty_text(value, out.timestamp); });
        if (key == "model") return seen.read<3>([&] { return jsonl::read_non_empty_text(value, out.model); });
        if (key == "messageId") return seen.read<4>([&] { return read_message_id(value, out); });
        return simdjson::SUCCESS;
    });
}

error_code AmpLedgerEvent::read(Object& object, AmpLedgerEvent& out) {
    jsonl::DeclaredFields<5> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
        if (key == "id") return seen.read<0>([&] { return jsonl::read_non_empty_text(value, out.id); });
        if (key == "timestamp") return seen.read<1>([&] { return jsonl::read_non_empty_text(value, out.timestamp); });
        if (key == "model") return seen.read<2>([&] { return jsonl::read_non_empty_text(value, out.model); });
        if (key == "tokens") {
            return seen.read<3>([&] {
                out.has_tokens = true;
                return read_counts(value, out.tokens, CountKeys::tokens);
            });
        }
        if (key == "toMessageId") return seen.assign<4>(out.to_message_id, jsonl::lenient_i64, value);
        return simdjson::SUCCESS;
    });
}

error_code AmpUsageLedger::read(Object& object, AmpUsageLedger& out) {
    jsonl::DeclaredFields<1> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
        // Keys other than "events" are ignored.
        if (key != "events") return simdjson::SUCCESS;
        // Elements that are not readable events, such as a text or an event with a repeated key,
        // are dropped while the rest are kept.
        return seen.assign<0>(out.events, jsonl::lenient_array<AmpLedgerEvent>, value);
    });
}

error_code AmpThread::read(Object& object, AmpThread& out) {
    jsonl::DeclaredFields<3> seen;
    return jsonl::for_each_field(object, [&](std::string_view key, jsonl::Value value) -> error_code {
        if (key == "id") return seen.read<0>([&] { return jsonl::read_non_empty_text(value, out.id); });
        if (key == "messages") return seen.assign<1>(out.messages, jsonl::lenient_vec<AmpMessage>, value);
        // A non-object or unreadable ledger leaves the optional empty instead of failing the
        // thread, which sends it to the messages path.
        if (key == "usageLedger") return seen.assign<2>(out.usage_ledger, jsonl::lenient_object<AmpUsageLedger>, value);
        return simdjson::SUCCESS;
    });
}

void append_thread_entries(const AmpThread& thread, const PricingMap& pricing, common::CandidateMemo& candidates,
                           meterly_core::EntryStore& store) {
    // Every entry uses the id as its session, so a thread without one gives nothing.
    if (thread.id.empty()) return;
    const SharedText session(thread.id);
    // A ledger with an events array wins even when the array is empty, and then the thread gives
    // no entries.
    if (thread.usage_ledger && thread.usage_ledger->events) {
        ledger_path(thread, *thread.usage_ledger->events, session, pricing, candidates, store);
    } else {
        messages_path(thread, session, pricing, candidates, store);
    }
}

std::vector<LoadedEntry> thread_entries(const AmpThread& thread, const PricingMap& pricing) {
    common::CandidateMemo candidates;
    meterly_core::EntryStore store;
    append_thread_entries(thread, pricing, candidates, store);
    return store.entries();
}

meterly_core::Result<void> read_thread_file(const std::filesystem::path& path, const PricingMap& pricing,
                                            jsonl::Parser& json, meterly_adapter_common::FileBytes& document,
                                            common::CandidateMemo& candidates, meterly_core::EntryStore& store) {
    if (auto read = meterly_adapter_common::read_file_into(path, document); !read) {
        return std::unexpected(read.error());
    }
    // Not a thread: no entries, no error.
    if (auto thread = jsonl::read_document<AmpThread>(json, document)) {
        append_thread_entries(*thread, pricing, candidates, store);
    }
    return {};
}

}  // namespace meterly_adapter_amp::parser
