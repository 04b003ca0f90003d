#pragma once
// The Codebuff chat file: one JSON array of chat messages per chat. Assistant
// messages carry their usage in their metadata, in a nested "codebuff" block of
// it, and in the provider options of the agent's message history kept inside
// it; the readings are merged by fixed precedence. Being plain JSON, a key
// written twice keeps its last value.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_codebuff::parser {

using meterly_core::date_utils::TimestampMs;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using meterly_core::types::TokenUsage;

// The adapter's record of one assistant message.
struct CodebuffEntry {
    TokenUsage usage;
    meterly_core::types::SharedText session;  // one text for all records of a chat file
    std::string model;
    std::string provider;
    std::string message_id;  // empty when the message has no "id"
    TimestampMs timestamp_ms = 0;
    double credits = 0;
    std::uint64_t reasoning_tokens = 0;
};

// Reads many chat files with one JSON parser.
class ChatFileReader {
public:
    ChatFileReader();
    ~ChatFileReader();
    ChatFileReader(const ChatFileReader&) = delete;
    ChatFileReader& operator=(const ChatFileReader&) = delete;

    // The records of one chat file in message order; an error only when the
    // file cannot be read (a file that is not a JSON array has none).
    meterly_core::Result<std::vector<CodebuffEntry>> read(const std::filesystem::path& path);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The entry of one record; the cost is always calculated from the catalog.
// `candidates` keeps each model's pricing names for the next records (the
// provider of a record read from a file follows from its model).
LoadedEntry to_loaded_entry(CodebuffEntry&& record, const PricingMap& pricing,
                            meterly_adapter_common::CandidateMemo& candidates);
LoadedEntry to_loaded_entry(CodebuffEntry&& record, const PricingMap& pricing);

}  // namespace meterly_adapter_codebuff::parser
