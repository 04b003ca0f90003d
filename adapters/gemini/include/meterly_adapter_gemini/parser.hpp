#pragma once
// The Gemini CLI log formats: whole-session ".json" files (a session object
// with its messages, or one record) and ".jsonl" logs (one record per line: a
// model reply with its "tokens", a statistics snapshot, or session metadata).
// Every reply or statistics entry with token counts becomes one usage event.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_adapter_common/text_arena.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/entry_store.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_gemini::parser {

using meterly_adapter_common::jsonl::error_code;
using meterly_adapter_common::jsonl::Object;
using meterly_adapter_common::jsonl::Read;
using meterly_adapter_common::jsonl::Value;
using meterly_core::date_utils::TimestampMs;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using meterly_core::types::SharedText;

// A token object. Each count is the first of its keys (in order of preference)
// holding a finite number, floored at 0 and truncated; none gives 0 (the total:
// absent). Inside a token object a repeated key keeps its last value.
struct GeminiTokens {
    std::uint64_t input = 0;             // "input", "prompt", "input_tokens", "prompt_tokens"
    std::uint64_t output = 0;            // "output", "candidates", "output_tokens", "candidates_tokens"
    std::uint64_t cached = 0;            // "cached", "cached_tokens"
    std::uint64_t reasoning = 0;         // "thoughts", "reasoning", "thoughts_tokens", "reasoning_tokens"
    std::uint64_t tool = 0;              // "tool", "tool_tokens"
    std::optional<std::uint64_t> total;  // "total", "total_tokens"

    bool operator==(const GeminiTokens&) const = default;
};

// The token-count keys seen in one object, each holding its last value when
// that is a finite number (else none).
class TokenSlots {
public:
    static constexpr std::size_t kKeys = 18;

    // Takes the field when `key` is a token key; other keys are left alone.
    error_code offer(std::string_view key, Value value);
    GeminiTokens tokens() const;

private:
    std::array<std::optional<std::uint64_t>, kKeys> values_{};
};

// A statistics object: its "models" entries (model name and token object, in
// document order; entries without a token object under "tokens" left out) and
// the object itself read as a token object.
struct GeminiStats {
    bool is_object = false;
    bool has_models = false;  // "models" is an object
    std::vector<std::pair<std::string_view, GeminiTokens>> models;
    GeminiTokens own;
};

// One element of a session's "messages". A repeated key keeps its last value.
struct GeminiMessage {
    bool is_gemini = false;              // "type" is exactly "gemini"
    std::optional<GeminiTokens> tokens;  // "tokens"
    std::string_view model;              // trimmed; empty means absent
    std::string_view id;                 // trimmed; empty means absent
    std::optional<TimestampMs> time;     // "timestamp", else "created_at", when parseable

    static error_code read(Object& object, GeminiMessage& out);
};

// One record: a whole ".json" file, or one line of a ".jsonl" log. Texts are
// borrowed from the parser and kept exactly as written (an empty string is
// present); a text key holding another JSON value is absent, and so is a time
// that does not parse. A declared key written twice rejects the record.
struct GeminiRecord {
    std::optional<std::string_view> type;
    std::optional<std::string_view> session_id;  // "sessionId", else "session_id"
    std::optional<std::string_view> model;
    std::optional<std::string_view> id;
    std::optional<TimestampMs> timestamp;     // "timestamp"
    std::optional<TimestampMs> created_at;    // "created_at"
    std::optional<TimestampMs> session_time;  // "startTime", else "lastUpdated"
    std::optional<GeminiTokens> tokens;
    std::optional<std::vector<GeminiMessage>> messages;  // when "messages" is an array
    std::optional<GeminiStats> stats;                    // "stats", else the "stats" of "result"

    static error_code read(Object& object, GeminiRecord& out);
};

// A line of a ".jsonl" log: the same record, its "messages" not read.
struct GeminiLine : GeminiRecord {
    static error_code read(Object& object, GeminiLine& out);
};

// One model call. Its texts are held by the reader that read it (EventTexts),
// until it reads its next file.
struct GeminiUsageEvent {
    SharedText session;
    std::string_view model;
    std::optional<std::string_view> id;
    TimestampMs timestamp_ms = 0;
    std::uint64_t input = 0;  // tool tokens included
    std::uint64_t output = 0;
    std::uint64_t cached = 0;
    std::uint64_t reasoning = 0;
    std::uint64_t total = 0;  // the reported total, else the sum of the counts
};

// The texts of one file's events, kept in one arena: a model once for each run
// of events that share it, an id once per event.
class EventTexts {
public:
    std::string_view model(std::string_view model);
    std::string_view id(std::string_view id) { return arena_.keep(id); }
    // Forgets every text (the views handed out are no longer valid).
    void clear();

private:
    meterly_adapter_common::TextArena arena_;
    std::string_view model_;  // kept last
};

// Reads log files with one JSON parser. A file that cannot be read is an error;
// one that does not parse, or lines that do not, give no events. The events of
// a file hold texts of the reader until it reads the next file.
class LogReader {
public:
    // A whole-session file (invalid UTF-8 makes it unreadable).
    meterly_core::Result<std::vector<GeminiUsageEvent>> parse_json_file(const std::filesystem::path& path);
    // A JSON-lines log. The session and model carry over from line to line; an
    // event whose "id" an earlier event of the file had replaces it in place.
    meterly_core::Result<std::vector<GeminiUsageEvent>> parse_jsonl_file(const std::filesystem::path& path);

private:
    meterly_adapter_common::jsonl::Parser parser_;
    EventTexts texts_;
};

// Appends the entry of an event to `store`: its reasoning is what the total
// leaves beyond input, output and cached tokens, and the event's reasoning is
// priced at the output rate. `memo` keeps each model's candidates for the next
// events.
void append_entry(const GeminiUsageEvent& event, const PricingMap& catalog, meterly_adapter_common::CandidateMemo& memo,
                  meterly_core::EntryStore& store);

}  // namespace meterly_adapter_gemini::parser
