// The report's reader-output parser (ReaderStream) over fuzzed input, as
// `import` meets files from other machines: fed whole and fed in pieces of
// every small size, it hands out the same events and ends the same way (the
// closing line, or the same refusal of the same line); every event's texts
// are readable, hold no escape or quote, and its time is its text's; and a
// sink that fails stops the stream there, with the sink's own error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>

#include "event_time.hpp"
#include "reader_stream.hpp"

namespace {

using vela_report::ClosingLine;
using vela_report::Event;
using vela_report::EventSink;
using vela_report::ReaderStream;
using vela_report::StreamError;

void check_text(std::string_view text) {
    for (const char c : text) {
        if (c == '\\' || c == '"') std::abort();
    }
}

// Every event as one line of text, the events it takes before it fails
// (none: it never fails).
struct Record final : EventSink {
    explicit Record(std::size_t fail_at = SIZE_MAX) : fail_at(fail_at) {}

    std::expected<void, std::string> add(const Event& e) override {
        if (++events > fail_at) std::abort();  // a stream that failed takes no more
        for (const std::string_view text : {e.at, e.id, e.tool, e.model, e.session}) check_text(text);
        if (vela_report::parse_event_time(e.at) != e.at_ms) std::abort();
        if (e.cost_micros && *e.cost_micros < 0) std::abort();
        log.append(e.at).append("|").append(e.id).append("|").append(e.tool).append("|").append(e.model);
        log.append("|").append(e.session);
        for (const std::uint64_t n : {e.input, e.output, e.cache_read, e.cache_write, e.reasoning}) {
            log += "|" + std::to_string(n);
        }
        log += e.cost_micros ? "|" + std::to_string(*e.cost_micros) + "\n" : "|-\n";
        if (events == fail_at) return std::unexpected(std::string("the sink is full"));
        return {};
    }

    std::size_t fail_at;
    std::size_t events = 0;
    std::string log;
};

// How the stream ended, as text.
std::string outcome(const std::expected<ClosingLine, StreamError>& end) {
    if (!end) return "error " + std::to_string(static_cast<int>(end.error().kind)) + ": " + end.error().text;
    std::string text = end->truncated ? "closed, truncated" : "closed";
    for (const auto& source : end->sources) {
        text += " " + source.tool + "/" + source.status + "/" + std::to_string(source.events) + "/" +
                std::to_string(source.skipped);
    }
    return text;
}

std::string read(std::string_view input, std::size_t piece, Record& sink) {
    ReaderStream stream(sink);
    for (std::size_t at = 0; at < input.size(); at += piece) {
        if (auto fed = stream.feed(input.substr(at, piece)); !fed) {
            // Refused once, refused for good.
            if (stream.feed("\n")) std::abort();
            return outcome(std::unexpected(fed.error()));
        }
    }
    return outcome(stream.finish());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Record whole;
    const std::string ended = read(input, input.size() + 1, whole);

    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 61;
    Record pieces;
    if (read(input, piece, pieces) != ended || pieces.log != whole.log) std::abort();

    if (whole.events > 0) {
        const std::size_t fail_at = 1 + (size > 1 ? data[1] : 0) % whole.events;
        Record failing(fail_at);
        const std::string stopped = read(input, piece, failing);
        if (stopped != "error 1: the sink is full" || failing.events != fail_at) std::abort();
        if (failing.log != whole.log.substr(0, failing.log.size())) std::abort();
    }
    return 0;
}
