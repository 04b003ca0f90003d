#pragma once
// The Amp thread file: one JSON object per conversation thread. Usage is read
// from its usage ledger when it has one, else from its assistant messages.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/entry_store.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_amp::parser {

using meterly_adapter_common::jsonl::error_code;
using meterly_adapter_common::jsonl::Object;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

// Texts below are borrowed from the parser (valid until it parses the next
// document); an empty text means absent.

// A raw "usage" (message) or "tokens" (ledger event) value. Counts that are not
// non-negative integers read as 0, and a value that is not an object has none.
// Being a plain JSON value, a key written twice inside it keeps its last value.
struct AmpCounts {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t cache_write = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t total = 0;
    std::string_view timestamp;  // "usage" only
    std::string_view model;      // "usage" only
};

struct AmpMessage {
    bool is_assistant = false;  // "role" is exactly the string "assistant"
    bool has_usage = false;     // a "usage" key, whatever its value
    AmpCounts usage;
    std::string_view timestamp;
    std::string_view model;
    std::optional<std::string_view> message_id_text;  // a string "messageId", untrimmed
    std::optional<std::int64_t> message_id_integer;   // an integer "messageId" in the signed range

    static error_code read(Object& object, AmpMessage& out);
};

struct AmpLedgerEvent {
    std::string_view id;
    std::string_view timestamp;
    std::string_view model;
    bool has_tokens = false;
    AmpCounts tokens;
    std::optional<std::int64_t> to_message_id;

    static error_code read(Object& object, AmpLedgerEvent& out);
};

struct AmpUsageLedger {
    std::optional<std::vector<AmpLedgerEvent>> events;  // none when "events" is not an array

    static error_code read(Object& object, AmpUsageLedger& out);
};

// A declared key written twice makes the thread (or the message, event or ledger
// it occurs in) unreadable.
struct AmpThread {
    std::string_view id;
    std::vector<AmpMessage> messages;
    std::optional<AmpUsageLedger> usage_ledger;

    static error_code read(Object& object, AmpThread& out);
};

// Appends the entries of one thread file to `store`, with a parser, a document
// buffer and the models' candidate names kept across files; an error only when
// the file cannot be read.
meterly_core::Result<void> read_thread_file(const std::filesystem::path& path, const PricingMap& pricing,
                                            meterly_adapter_common::jsonl::Parser& json,
                                            meterly_adapter_common::FileBytes& document,
                                            meterly_adapter_common::CandidateMemo& candidates,
                                            meterly_core::EntryStore& store);

}  // namespace meterly_adapter_amp::parser
