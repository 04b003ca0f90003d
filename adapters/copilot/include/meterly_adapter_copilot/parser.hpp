#pragma once
// The two Copilot CLI log formats.
//
// Telemetry exports: one OpenTelemetry span or log record per line, with the
// generative-AI attributes. One model call may be reported by a chat span, an
// inference event, an agent-turn event and an invoke-agent span; within a file
// it counts once, through the record of the lowest of these classes.
//
// Session-state logs (session-state/<session>/events.jsonl): "session.shutdown"
// events carry the session's cumulative totals per model.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_copilot::parser {

using meterly_adapter_common::jsonl::error_code;
using meterly_adapter_common::jsonl::Object;
using meterly_adapter_common::jsonl::Read;
using meterly_adapter_common::jsonl::Value;
using meterly_core::date_utils::TimestampMs;
using meterly_core::types::SharedText;

// A value as a count: a non-negative integer, or a string of decimal digits
// with an optional leading "+" (trimmed); none for everything else.
Read<std::optional<std::uint64_t>> number_value(Value value);

// A string that is not blank, trimmed; none otherwise.
Read<std::optional<std::string_view>> attr_string(Value value);

// Trims, then drops a "-1m-internal" or "-1m" suffix.
std::string_view normalize_copilot_model(std::string_view model);

// Session candidates among the attributes, by rank (see best_session_attr).
inline constexpr std::size_t kSessionAttributes = 6;

// The attributes a record's usage is read from. Texts are trimmed, borrowed
// from the parser, and empty when absent or blank. A repeated attribute keeps
// its last value.
struct CopilotAttributes {
    std::string_view operation_name;                            // "gen_ai.operation.name"
    std::string_view event_name;                                // "event.name"
    std::string_view response_id;                               // "gen_ai.response.id"
    std::string_view response_model;                            // "gen_ai.response.model"
    std::string_view request_model;                             // "gen_ai.request.model"
    std::array<std::string_view, kSessionAttributes> sessions;  // in rank-table order
    std::optional<std::uint64_t> input, output, cache_read, cache_write, cache_creation, total, total_count;
    std::optional<std::uint64_t> turn_index, chat_turn_index;
};

// One telemetry line. "attributes" must be an object or null, else the line is
// invalid; a declared key written twice invalidates it too. null counts as
// absent throughout.
struct CopilotRecord {
    bool has_attributes = false;
    CopilotAttributes attributes;
    std::optional<std::string_view> type;   // when "type" is a string, as written
    std::string_view name;                  // trimmed; empty when absent or blank
    std::string_view trace_id;              // "traceId", else that of "spanContext" (trimmed)
    std::string_view span_id;               // "spanId", else that of "spanContext" (trimmed)
    bool has_span_id_field = false;         // top-level "spanId" is a non-blank string
    bool has_trace_id_field = false;        // top-level "traceId" is a non-blank string
    bool has_span_timing = false;           // "startTime", "endTime", "duration" or "kind" present
    std::optional<TimestampMs> array_time;  // first usable [s, ns] of endTime, startTime, hrTime, _hrTime, time
    std::optional<std::uint64_t> timestamp, observed_timestamp, time_unix_nano;
    std::string_view body;  // "body", else "_body" (trimmed, non-blank)

    static error_code read(Object& object, CopilotRecord& out);
};

bool is_span_record(const CopilotRecord& record);
std::optional<std::string_view> trace_id_from_record(const CopilotRecord& record);

// The session attribute of the highest rank (the last one met among equals),
// with its rank (3, 2 or 1).
std::optional<std::pair<std::string_view, int>> best_session_attr(const CopilotAttributes& attributes);

// "gen_ai.response.model", else "gen_ai.request.model", normalized.
std::optional<std::string_view> first_non_empty_model_attr(const CopilotAttributes& attributes);

// The class of a record: 0 chat span, 1 inference event, 2 agent-turn event,
// 3 invoke-agent span; none for every other record.
std::optional<int> record_class(const CopilotRecord& record);

// The common form of both sources.
struct CopilotUsageEntry {
    std::string timestamp;  // RFC 3339 with milliseconds
    SharedText session;
    std::string model;
    std::string key;  // de-duplication key; the message id of the entry
    TimestampMs timestamp_ms = 0;
    std::uint64_t input = 0;  // cache reads and writes excluded
    std::uint64_t output = 0;
    std::uint64_t cache_write = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t reasoning = 0;  // session-state only
    std::uint64_t remainder = 0;  // the reported total beyond the itemised counts
    std::uint64_t request_count = 0;
};

// Which classes a file's candidates were seen with, per trace id and response id.
class CandidateSets {
public:
    void add(int cls, std::string_view trace_id, std::string_view response_id);
    // Class 0 always; class k when no lower class shares its trace or response id.
    bool should_emit_candidate(int cls, std::string_view trace_id, std::string_view response_id) const;

private:
    // Views into texts that outlive the sets.
    std::array<std::unordered_set<std::string_view>, 3> traces_;
    std::array<std::unordered_set<std::string_view>, 3> responses_;
};

// session.shutdown counts of one model.
struct CopilotSessionUsage {
    std::uint64_t input_tokens = 0;  // cache reads and writes included
    std::uint64_t output_tokens = 0;
    std::uint64_t cache_read_tokens = 0;
    std::uint64_t cache_write_tokens = 0;
    std::uint64_t reasoning_tokens = 0;
    static error_code read(Object& object, CopilotSessionUsage& out);
};

struct CopilotSessionRequests {
    std::uint64_t count = 0;
    static error_code read(Object& object, CopilotSessionRequests& out);
};

struct CopilotSessionModelMetrics {
    std::optional<CopilotSessionUsage> usage;
    std::optional<CopilotSessionRequests> requests;
    static error_code read(Object& object, CopilotSessionModelMetrics& out);
};

struct CopilotSessionStateData {
    // Model name to metrics; a repeated name keeps its last value.
    std::optional<std::vector<std::pair<std::string_view, CopilotSessionModelMetrics>>> model_metrics;
    static error_code read(Object& object, CopilotSessionStateData& out);
};

// One line of a session-state log. Texts are trimmed; empty means absent.
struct CopilotSessionStateEvent {
    std::string_view type;
    std::string_view timestamp;
    std::string_view id;
    std::optional<CopilotSessionStateData> data;
    static error_code read(Object& object, CopilotSessionStateEvent& out);
};

// Reads Copilot files with one JSON parser. A file that cannot be read is an
// error; lines that do not parse are skipped.
class FileReader {
public:
    // The kept candidates of a telemetry file, in record order.
    meterly_core::Result<std::vector<CopilotUsageEntry>> parse_otel_file(const std::filesystem::path& path);
    // One snapshot per model of every usable shutdown event, in file order. The
    // session is the name of the file's directory.
    meterly_core::Result<std::vector<CopilotUsageEntry>> parse_session_state_file(const std::filesystem::path& path);

private:
    meterly_adapter_common::jsonl::Parser parser_;
    std::string arena_;  // texts of the file being read
};

meterly_core::Result<std::vector<CopilotUsageEntry>> parse_otel_file(const std::filesystem::path& path);
meterly_core::Result<std::vector<CopilotUsageEntry>> parse_session_state_file(const std::filesystem::path& path);

}  // namespace meterly_adapter_copilot::parser
