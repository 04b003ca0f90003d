#pragma once
// OpenCode's message records, from database rows and from message files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/json_text.hpp"
#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/message_tokens.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_opencode::parser {

using meterly_adapter_common::jsonl::error_code;
using meterly_adapter_common::jsonl::Object;
using meterly_core::date_utils::TimestampMs;

using OpenCodeTime = meterly_adapter_common::jsonl::MessageTime;
using OpenCodeCache = meterly_adapter_common::jsonl::MessageCache;
using OpenCodeTokens = meterly_adapter_common::jsonl::MessageTokens;

// Texts below are borrowed from the JSON reader until its next document.

// The fields a message shares between the two storage generations.
struct OpenCodeUsageFields {
    std::optional<std::string_view> model_id;
    std::optional<std::string_view> provider_id;
    std::optional<OpenCodeTime> time;
    std::optional<OpenCodeTokens> tokens;
    std::optional<double> cost;
};

// A "message" row's data, and a message file.
struct OpenCodeMessage : OpenCodeUsageFields {
    std::optional<std::string_view> id;
    std::optional<std::string_view> session_id;
    static error_code read(Object& object, OpenCodeMessage& out);
};

struct OpenCodeModelReference {
    std::optional<std::string_view> id;
    std::optional<std::string_view> model_id;
    std::optional<std::string_view> provider_id;
    static error_code read(Object& object, OpenCodeModelReference& out);
};

// A "session_message" row's data; its ids come from the row.
struct OpenCodeV2Message : OpenCodeUsageFields {
    std::optional<OpenCodeModelReference> model;
    static error_code read(Object& object, OpenCodeV2Message& out);
};

// One message as an entry, or none when it has no tokens, no token above 0, or no
// model or provider. Row ids, when given, replace the message's own; a message
// without a session belongs to the session "unknown". `memos` carries candidate
// names and session texts over to the next messages.
std::optional<meterly_core::types::LoadedEntry> message_value_to_entry_inner(
    const OpenCodeMessage& message, std::optional<std::string_view> row_id,
    std::optional<std::string_view> row_session_id, const meterly_core::pricing::PricingMap& pricing,
    std::optional<TimestampMs> pricing_time, meterly_adapter_common::EntryMemos& memos);
std::optional<meterly_core::types::LoadedEntry> message_value_to_entry_inner(
    const OpenCodeMessage& message, std::optional<std::string_view> row_id,
    std::optional<std::string_view> row_session_id, const meterly_core::pricing::PricingMap& pricing,
    std::optional<TimestampMs> pricing_time);

// One "session_message" row's data as an entry. The message's own time wins over
// the row's time_created.
std::optional<meterly_core::types::LoadedEntry> session_message_value_to_entry(
    meterly_adapter_common::jsonl::JsonTextReader& json, std::string_view data, std::string_view row_id,
    std::string_view row_session_id, std::int64_t row_time_created, const meterly_core::pricing::PricingMap& pricing,
    meterly_adapter_common::EntryMemos& memos);
std::optional<meterly_core::types::LoadedEntry> session_message_value_to_entry(
    meterly_adapter_common::jsonl::JsonTextReader& json, std::string_view data, std::string_view row_id,
    std::string_view row_session_id, std::int64_t row_time_created, const meterly_core::pricing::PricingMap& pricing);

// The names to price a model under: the model (with OpenCode's own aliases), its
// dotted Claude version written with "-", and both prefixed by the provider.
std::vector<std::string> open_code_model_candidates(std::string_view model, std::string_view provider);

// The pricing time of a message: its "created" when above 0.
std::optional<TimestampMs> pricing_time_of(const OpenCodeUsageFields& message);

}  // namespace meterly_adapter_opencode::parser
