/*
 * Reads OpenCode message JSON into the borrowed-view structs and turns them into priced entries.
 * Each read function walks an object's fields once, with a DeclaredFields slot for each key it
 * knows. The shared usage keys go through read_usage_field in slots 0 to 4, and each struct's own
 * keys start at kFirstOwnField. session_message_value_to_entry reshapes a v2 message into an
 * OpenCodeMessage, so both storage generations end in message_value_to_entry_inner. That function
 * fills a common::Call and prices it with the candidate names from open_code_model_candidates,
 * which the memos keep for each provider and model. The overloads without memos make fresh memos
 * for each call.
 */
#include "meterly_adapter_opencode/parser.hpp"

#include <algorithm>

#include "meterly_adapter_common/borrowed_text.hpp"
#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/total_adjustment.hpp"

namespace meterly_adapter_opencode::parser {

namespace common = meterly_adapter_common;
namespace jsonl = meterly_adapter_common::jsonl;
using jsonl::assign;
using jsonl::DeclaredFields;
using jsonl::for_each_field;
using jsonl::Value;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

namespace {

// The keys both storage generations share, numbered 0 to 4. Returns whether the
// key was one of them.
template <unsigned Count>
bool read_usage_field(std::string_view key, Value value, OpenCodeUsageFields& out, DeclaredFields<Count>& seen,
                      error_code& error) {
    // The template index is the slot in `seen`. Slots 0 to 4 belong to these keys, which is why
    // callers number their own keys from kFirstOwnField.
    if (key == "modelID") {
        error = seen.template assign<0>(out.model_id, jsonl::non_empty_string_view, value);
    } else if (key == "providerID") {
        error = seen.template assign<1>(out.provider_id, jsonl::non_empty_string_view, value);
    } else if (key == "time") {
        // The time goes through read_message_time inside a read callback, not through an assign
        // converter.
        error = seen.template read<2>([&] { return jsonl::read_message_time(value, out.time); });
    } else if (key == "tokens") {
        error = seen.template assign<3>(out.tokens, jsonl::lenient_object<OpenCodeTokens>, value);
    } else if (key == "cost") {
        error = seen.template assign<4>(out.cost, jsonl::lenient_f64, value);
    } else {
        // False tells the caller to try its own keys, and `error` is left as the caller set it.
        return false;
    }
    return true;
}

constexpr unsigned kFirstOwnField = 5;

// The session of a message that names none.
constexpr std::string_view kUnknownSession = "unknown";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A dotted or run-together Claude version written with "-": claude-opus-4.5 is
// claude-opus-4-5, claude-opus-41 is claude-opus-4-1.
std::optional<std::string> dashed_claude_version(std::string_view model) {
    // The prefixes share no beginning, so a model matches at most one of them.
    for (const std::string_view prefix : {"claude-haiku-", "claude-opus-", "claude-sonnet-"}) {
        if (!model.starts_with(prefix)) continue;
        const std::string_view rest = model.substr(prefix.size());
        const std::size_t dot = rest.find('.');
        // In the dotted form, the part before the dot must be digits and the part after it must
        // start with a digit. For example, "claude-opus-4.5" gives the before part "4" and the
        // after part "5", which builds "claude-opus-4-5".
        if (dot != std::string_view::npos) {
            const std::string_view before = rest.substr(0, dot);
            const bool digits_before = std::all_of(before.begin(), before.end(), is_ascii_digit);
            if (digits_before && dot + 1 < rest.size() && is_ascii_digit(rest[dot + 1])) {
                return std::string(prefix) + std::string(before) + "-" + std::string(rest.substr(dot + 1));
            }
        }
        // This is reached when there is no usable dot. For example, "claude-opus-41" becomes
        // "claude-opus-4-1", and "claude-sonnet-45-x" becomes "claude-sonnet-4-5-x".
        // "claude-opus-4-5" fails here because its second character is "-", so it gives none.
        if (rest.size() >= 2 && is_ascii_digit(rest[0]) && is_ascii_digit(rest[1])) {
            return std::string(prefix) + rest[0] + "-" + rest[1] + std::string(rest.substr(2));
        }
    }
    return std::nullopt;
}

}  // namespace

error_code OpenCodeMessage::read(Object& object, OpenCodeMessage& out) {
    // Seven slots: 0 to 4 for the shared keys, 5 for "id" and 6 for "sessionID".
    DeclaredFields<kFirstOwnField + 2> seen;
    return for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        error_code error = simdjson::SUCCESS;
        // Shared keys are tried first. Keys the struct does not know fall through to SUCCESS and
        // are ignored.
        if (read_usage_field(key, value, out, seen, error)) return error;
        if (key == "id") return seen.assign<kFirstOwnField>(out.id, jsonl::non_empty_string_view, value);
        if (key == "sessionID")
            return seen.assign<kFirstOwnField + 1>(out.session_id, jsonl::non_empty_string_view, value);
        return simdjson::SUCCESS;
    });
}

error_code OpenCodeModelReference::read(Object& object, OpenCodeModelReference& out) {
    DeclaredFields<3> seen;
    return for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        if (key == "id") return seen.assign<0>(out.id, jsonl::non_empty_string_view, value);
        if (key == "modelID") return seen.assign<1>(out.model_id, jsonl::non_empty_string_view, value);
        if (key == "providerID") return seen.assign<2>(out.provider_id, jsonl::non_empty_string_view, value);
        return simdjson::SUCCESS;
    });
}

error_code OpenCodeV2Message::read(Object& object, OpenCodeV2Message& out) {
    // Six slots: the shared five, and "model" in slot 5.
    DeclaredFields<kFirstOwnField + 1> seen;
    return for_each_field(object, [&](std::string_view key, Value value) -> error_code {
        error_code error = simdjson::SUCCESS;
        if (read_usage_field(key, value, out, seen, error)) return error;
        if (key == "model")
            return seen.assign<kFirstOwnField>(out.model, jsonl::lenient_object<OpenCodeModelReference>, value);
        return simdjson::SUCCESS;
    });
}

std::optional<TimestampMs> pricing_time_of(const OpenCodeUsageFields& message) {
    // A created time of 0 or below gives no pricing time.
    if (message.time && message.time->created && *message.time->created > 0) return *message.time->created;
    return std::nullopt;
}

std::optional<LoadedEntry> message_value_to_entry_inner(const OpenCodeMessage& message,
                                                        std::optional<std::string_view> row_id,
                                                        std::optional<std::string_view> row_session_id,
                                                        const PricingMap& pricing,
                                                        std::optional<TimestampMs> pricing_time,
                                                        common::EntryMemos& memos) {
    if (!message.tokens) return std::nullopt;
    const common::TokenCounts counts = message.tokens->adjusted_counts();
    // A message needs some token above 0 and both a model and a provider. Otherwise it gives no
    // entry.
    if (counts.all_zero() || !message.model_id || !message.provider_id) return std::nullopt;
    const std::string_view model = *message.model_id;
    const std::string_view provider = *message.provider_id;

    common::Call call;
    call.counts = counts;
    call.model = std::string(model);
    // A row id wins over the message's id. With neither, the id is empty, and the loader keeps
    // every such entry.
    call.id = std::string(row_id ? *row_id : message.id.value_or(std::string_view()));
    call.session = memos.sessions.of(row_session_id ? *row_session_id : message.session_id.value_or(kUnknownSession));
    // The entry's timestamp follows the same rule as the pricing time, and it falls back to 0.
    call.timestamp_ms = pricing_time_of(message).value_or(0);
    call.pricing_time = pricing_time;
    call.reported_cost = message.cost;
    const common::PricingRule rule{common::CostRule::first_positive, true};
    // The lambda builds the names only when the memos have none for this provider and model. Later
    // messages with the same pair reuse the stored vector.
    const std::vector<std::string>& candidates =
        memos.candidates.of(provider, model, [&] { return open_code_model_candidates(model, provider); });
    return common::build_entry(std::move(call), candidates, &pricing, rule);
}

std::optional<LoadedEntry> message_value_to_entry_inner(const OpenCodeMessage& message,
                                                        std::optional<std::string_view> row_id,
                                                        std::optional<std::string_view> row_session_id,
                                                        const PricingMap& pricing,
                                                        std::optional<TimestampMs> pricing_time) {
    // Fresh memos for every call, so nothing is carried between messages.
    common::EntryMemos memos;
    return message_value_to_entry_inner(message, row_id, row_session_id, pricing, pricing_time, memos);
}

std::optional<LoadedEntry> session_message_value_to_entry(jsonl::JsonTextReader& json, std::string_view data,
                                                          std::string_view row_id, std::string_view row_session_id,
                                                          std::int64_t row_time_created, const PricingMap& pricing,
                                                          common::EntryMemos& memos) {
    auto v2 = json.read<OpenCodeV2Message>(data);
    // A data text that does not parse as an object gives no entry.
    if (!v2) return std::nullopt;

    OpenCodeMessage message;
    message.tokens = std::move(v2->tokens);
    message.cost = v2->cost;
    // The model id is taken in this order: the nested model's "id", then its "modelID", then the
    // top-level "modelID". For example, {"model":{"id":"a","modelID":"b"},"modelID":"c"} gives
    // "a".
    const OpenCodeModelReference* ref = v2->model ? &*v2->model : nullptr;
    if (ref != nullptr && ref->id) {
        message.model_id = ref->id;
    } else if (ref != nullptr && ref->model_id) {
        message.model_id = ref->model_id;
    } else {
        message.model_id = std::move(v2->model_id);
    }
    // The provider comes from the nested model when it has one, else from the top level.
    message.provider_id = ref != nullptr && ref->provider_id ? ref->provider_id : std::move(v2->provider_id);
    // The message's created time wins even when it is 0 or negative. For example, created 0 with a
    // row time of 500 gives 0, so the entry has no pricing time. The row time is used only when
    // created is absent.
    const std::int64_t time = v2->time && v2->time->created ? *v2->time->created : row_time_created;
    message.time = OpenCodeTime{time};

    // The pricing time is computed from the merged time, so the row's time_created can price a
    // message that has no created time.
    return message_value_to_entry_inner(message, row_id, row_session_id, pricing, pricing_time_of(message), memos);
}

std::optional<LoadedEntry> session_message_value_to_entry(jsonl::JsonTextReader& json, std::string_view data,
                                                          std::string_view row_id, std::string_view row_session_id,
                                                          std::int64_t row_time_created, const PricingMap& pricing) {
    common::EntryMemos memos;
    return session_message_value_to_entry(json, data, row_id, row_session_id, row_time_created, pricing, memos);
}

std::vector<std::string> open_code_model_candidates(std::string_view model, std::string_view provider) {
    std::string aliased(model);
    if (model == "k2p6") {
        aliased = "kimi-k2.6";
    } else if (model == "gemini-3-pro-high") {
        aliased = "gemini-3-pro-preview";
    }

    std::vector<std::string> names{aliased};
    // The dashed form is taken from the aliased name and is added only when it differs.
    if (auto dashed = dashed_claude_version(aliased); dashed && *dashed != aliased) names.push_back(std::move(*dashed));

    // A provider of "unknown" adds no prefixed names.
    if (provider != "unknown") {
        std::string prefix(provider);
        // For example, model "claude-opus-4.5" with provider "a-b" gives "claude-opus-4.5",
        // "claude-opus-4-5", "a_b/claude-opus-4.5" and "a_b/claude-opus-4-5".
        std::replace(prefix.begin(), prefix.end(), '-', '_');
        prefix += '/';
        // The count is taken before pushing, so the loop prefixes only the plain names and not the
        // ones it appends.
        const std::size_t plain = names.size();
        for (std::size_t i = 0; i < plain; ++i) names.push_back(prefix + names[i]);
    }
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace meterly_adapter_opencode::parser
