#pragma once
// The reader's standard output, read back as it arrives: event lines, then one
// closing status line. Bytes are fed in blocks of any size; each whole line is
// checked as soon as its newline comes, and each event is handed on at once, so
// that memory stays the same however long the output. Anything that is not the
// reader's output is refused with one line saying where and why.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

namespace vela_report {

// One event line. The texts are views into the line, valid only during the
// EventSink::add call that receives the event (the reader writes them
// unescaped; an escaped one is refused).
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

// What the closing line says of the run.
struct ClosingLine {
    std::vector<SourceOutcome> sources;
    bool truncated = false;
};

// Where the events go, one at a time in the order of the output. An error is
// one line of text; it stops the stream.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual std::expected<void, std::string> add(const Event& event) = 0;
};

// Why a stream stopped: its input is not the reader's output (the text says
// where and why, e.g. "line 3: \"input\" is not a count"), the sink failed,
// or the input could not be read (a file, or the reader that was run failed);
// the text of the last two is the whole message.
struct StreamError {
    enum class Kind { input, sink, source };
    Kind kind;
    std::string text;
};

class ReaderStream {
public:
    // A line longer than this is refused (the reader's lines are about 600 bytes).
    static constexpr std::size_t kMaxLine = 1 << 20;

    explicit ReaderStream(EventSink& sink) : sink_(sink) {}

    // The next bytes of the output. After an error the stream takes no more.
    std::expected<void, StreamError> feed(std::string_view bytes);

    // The end of the output: its last line must have been the closing line.
    std::expected<ClosingLine, StreamError> finish();

private:
    std::expected<void, StreamError> read_lines(bool at_end);
    std::expected<void, StreamError> read_line(std::size_t begin, std::size_t end);

    EventSink& sink_;
    simdjson::ondemand::parser parser_;
    // Bytes not yet read as lines are buffer_[start_, end_); the buffer keeps
    // the parser's padding past end_.
    std::string buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::size_t scanned_ = 0;  // no newline in buffer_[start_, scanned_)
    std::uint64_t line_number_ = 0;
    std::optional<ClosingLine> closing_;
    bool failed_ = false;
};

}  // namespace vela_report
