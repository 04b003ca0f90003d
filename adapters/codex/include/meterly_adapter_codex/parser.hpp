#pragma once
// The Codex CLI rollout format: one JSON object per line,
// {"timestamp": ..., "type": ..., "payload": {...}}. Three types are read:
// "session_meta" (the thread: its id, start time and the threads it was forked
// or spawned from), "turn_context" (the model of the calls after it) and
// "event_msg" whose payload is a "token_count" (the usage of a model call:
// "info" holds the thread's running "total_token_usage" and the
// "last_token_usage" of the latest call). A line that does not parse, or
// repeats a key, is skipped; other types are ignored.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/line_stream.hpp"
#include "meterly_core/date_utils.hpp"
#include "meterly_core/error.hpp"

namespace meterly_adapter_codex::parser {

using meterly_adapter_common::jsonl::error_code;
using meterly_adapter_common::jsonl::Object;
using meterly_core::date_utils::TimestampMs;

// A usage object: counts that are not non-negative integers read as 0;
// "cache_write_input_tokens" is absent (0) before the agent recorded it.
struct Usage {
    std::uint64_t input = 0;        // "input_tokens": all input, the cached and cache-written parts included
    std::uint64_t cached = 0;       // "cached_input_tokens"
    std::uint64_t cache_write = 0;  // "cache_write_input_tokens"
    std::uint64_t output = 0;       // "output_tokens": reasoning included
    std::uint64_t reasoning = 0;    // "reasoning_output_tokens"
    std::uint64_t total = 0;        // "total_tokens"

    static error_code read(Object& object, Usage& out);
    bool operator==(const Usage&) const = default;
};

// A "token_count" that records a call: after the rules of which lines are
// calls within one file (see RolloutReader).
struct TokenCount {
    Usage total;
    Usage last;
    TimestampMs at = 0;
    std::string model;  // of the latest "turn_context" before it; empty: none
};

// What one rollout file holds.
struct Rollout {
    // The "id" of the first "session_meta"; else the id in the file name.
    std::string thread;
    // The "timestamp" of the first "session_meta"'s payload, when it reads.
    std::optional<TimestampMs> started;
    // The other threads the file names: every "forked_from_id",
    // "parent_thread_id", "source.subagent.thread_spawn.parent_thread_id" and
    // "history_base.thread_id", and the ids of later "session_meta" lines (a
    // fork's copy of its parent's). Repeats and the file's own thread included.
    std::vector<std::string> links;
    std::vector<TokenCount> calls;
};

// Reads rollout files with one JSON parser. Of the "token_count" lines only
// these are calls: "info" is an object with both usages; the total differs
// from that of the file's previous "token_count" with an "info" (the agent
// repeats a line on rate-limit updates and interrupted turns); and the last
// call's input, cached, cache-write or output count is not 0 (an estimate
// written after compaction). A call's time is its line's, else the file's
// modification time, else the present moment.
class RolloutReader {
public:
    RolloutReader();
    ~RolloutReader();
    RolloutReader(const RolloutReader&) = delete;
    RolloutReader& operator=(const RolloutReader&) = delete;

    // An error when the file cannot be read whole (compressed data damaged or
    // cut short included).
    meterly_core::Result<Rollout> read(const meterly_adapter_common::LineFile& file);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The thread id a rollout file's name carries:
// "rollout-<YYYY-MM-DDThh-mm-ss>-<id>.jsonl[.zst]" gives <id>; a name of
// another shape gives what follows "rollout-".
std::string thread_from_file_name(std::string_view file_name);

}  // namespace meterly_adapter_codex::parser
