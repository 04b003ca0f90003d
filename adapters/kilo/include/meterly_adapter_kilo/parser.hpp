#pragma once
// One row of the Kilo "message" table: a chat message as a JSON document. An
// assistant message with token counts, a model and a positive time is one usage
// entry; every other message is skipped.

#include <optional>
#include <string>
#include <string_view>

#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/message_tokens.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_kilo::parser {

using meterly_adapter_common::jsonl::error_code;
using meterly_adapter_common::jsonl::Object;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

using KiloTime = meterly_adapter_common::jsonl::MessageTime;
using KiloCache = meterly_adapter_common::jsonl::MessageCache;
using KiloTokens = meterly_adapter_common::jsonl::MessageTokens;

// The "data" column. Texts are non-blank or absent; "time" that is not an
// object, "tokens" of the wrong shape and a "cost" that is not a number are
// absent. A declared key repeated makes the message invalid.
struct KiloMessage {
    // Borrowed from the JSON reader until its next document.
    std::optional<std::string_view> role;
    std::optional<std::string_view> id;
    std::optional<std::string_view> session_id;
    std::optional<std::string_view> model_id;
    std::optional<std::string_view> provider_id;
    std::optional<KiloTime> time;
    std::optional<KiloTokens> tokens;
    std::optional<double> cost;  // recorded by the agent, in USD
    static error_code read(Object& object, KiloMessage& out);
};

// The message as an entry, or none. Without its own ids the message takes
// "<database>:<row id>" as its id and the row's session id. A recorded cost
// stands whatever its value: one above 0 names no model unpriced, one of 0 or
// less is not replaced by a catalog price; without one the catalog prices the
// call at its time, reasoning billed as output.
// `memos` carries candidate names and session texts over to the next rows.
std::optional<LoadedEntry> message_value_to_entry(const KiloMessage& message, std::string_view row_id,
                                                  std::string_view row_session_id, std::string_view database,
                                                  const PricingMap& pricing, meterly_adapter_common::EntryMemos& memos);
std::optional<LoadedEntry> message_value_to_entry(const KiloMessage& message, std::string_view row_id,
                                                  std::string_view row_session_id, std::string_view database,
                                                  const PricingMap& pricing);

}  // namespace meterly_adapter_kilo::parser
