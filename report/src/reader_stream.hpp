#pragma once
// The reader's standard output, read back: its event lines and its closing
// status line. Anything else is not the reader's output and is refused with one
// line saying where and why.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_report {

// One event line. The texts are views into the input buffer, which must outlive
// the event (the reader writes them unescaped; an escaped one is refused).
struct Event {
    std::int64_t at_ms = 0;
    std::string_view at;  // as written, UTC
    std::string_view id;  // the event's identity across runs and machines
    std::string_view tool;
    std::string_view model;  // empty when the reader wrote null
    std::string_view session;
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t cache_write = 0;
    std::uint64_t reasoning = 0;
    std::optional<std::int64_t> cost_micros;  // nullopt: no price
};

struct SourceOutcome {
    std::string tool;
    std::string status;  // "ok", "partial", "empty" or "error"
    std::int64_t events = 0;
    std::int64_t skipped = 0;
};

struct ReaderOutput {
    std::vector<Event> events;
    std::vector<SourceOutcome> sources;
    bool truncated = false;
};

// Reads a whole output. `buffer` must hold at least 64 readable bytes past
// `size` (the parser's padding). The error is one line of text without a newline.
std::expected<ReaderOutput, std::string> read_reader_output(const char* buffer, std::size_t size);

}  // namespace vela_report
