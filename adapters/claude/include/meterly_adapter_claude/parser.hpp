#pragma once
// The Claude Code transcript format: one JSON object per line. A line is a call
// line when its top-level "type" is "assistant" and its "message" is an object
// with an "id", a "usage" object and a "model" other than "<synthetic>" (the
// agent's own local and error lines), and some count in the usage is not 0.
// Every other line is passed over, among them "progress" lines, whose
// "data.message" repeats a sub-agent's call that its own transcript records.
// One API response is written as several call lines (one per content block)
// that share the message id; calls.hpp makes them one call.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/total_adjustment.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_claude::parser {

using meterly_adapter_common::TokenCounts;
using meterly_adapter_common::jsonl::error_code;
using meterly_adapter_common::jsonl::Object;
using meterly_core::date_utils::TimestampMs;
using meterly_core::types::SharedText;

// "usage.cache_creation": cache writes by cache lifetime.
struct CacheCreation {
    std::uint64_t ephemeral_5m = 0;
    std::uint64_t ephemeral_1h = 0;
    static error_code read(Object& object, CacheCreation& out);
};

// "message.usage": counts that are not non-negative integers read as 0; a
// "cache_creation" that is not an object counts nothing.
struct Usage {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t cache_creation = 0;
    std::uint64_t cache_read = 0;
    CacheCreation split;
    static error_code read(Object& object, Usage& out);
};

// "message". Texts are trimmed and borrowed from the parser; empty means absent.
struct Message {
    std::string_view id;
    std::string_view model;
    bool stopped = false;  // "stop_reason" present and not null
    bool has_usage = false;
    Usage usage;
    static error_code read(Object& object, Message& out);
};

// One transcript line. A declared key repeated in it or in its message makes
// the line (or the message) unreadable.
struct TranscriptLine {
    std::string_view type;
    std::string_view timestamp;
    std::string_view session_id;
    bool has_message = false;
    Message message;
    static error_code read(Object& object, TranscriptLine& out);
};

// One call line as the call table takes it.
struct CallLine {
    std::string message_id;
    SharedText session;  // empty when the line names none: the call is then skipped
    std::string model;   // empty when none is recorded
    TimestampMs timestamp_ms = 0;
    bool stopped = false;
    // input, output, cache read; cache write = the larger of the top-level count
    // and the sum of the nested ones (some releases wrote 0 at the top level).
    TokenCounts counts;
    std::uint64_t one_hour_writes = 0;  // of the cache write, those kept for an hour
};

// Reads transcripts one after another with one JSON parser: the call lines of a
// file in line order, or an error when it cannot be read (its lines are then
// dropped whole). A line that does not parse is skipped; a line without a
// usable time takes the file's modification time.
class TranscriptReader {
public:
    TranscriptReader();
    ~TranscriptReader();
    TranscriptReader(const TranscriptReader&) = delete;
    TranscriptReader& operator=(const TranscriptReader&) = delete;

    meterly_core::Result<std::vector<CallLine>> read(const std::filesystem::path& path);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace meterly_adapter_claude::parser
