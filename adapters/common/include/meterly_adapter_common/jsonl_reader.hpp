#pragma once
// Reading a JSON-lines file: every candidate line once, in file order, parsed in
// place (no copy of a line), with the line's index for ids that name a place.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <type_traits>
#include <utility>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/jsonl.hpp"
#include "meterly_adapter_common/line_stream.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/line_scan.hpp"

namespace meterly_adapter_common::jsonl {

// One candidate line: its text (CR before LF kept), its index among all lines of the file (counted from 0,
// empty lines included), and `capacity` bytes readable from text.data() (>= text.size() + SIMDJSON_PADDING).
struct Line {
    std::string_view text;
    std::size_t index;
    std::size_t capacity;
};

// Reads the file once and calls sink(const Line&) for every non-empty line that passes the
// prefilter (all lines when it is null). Returns an error when the file cannot be opened or read; the
// caller then drops whatever it gathered from this file.
template <class Sink>
meterly_core::Result<void> for_each_line(const LineFile& file, const meterly_core::line_scan::LinePrefilter* prefilter,
                                         Sink&& sink);

// for_each_line + parse each line as exactly one T; sink(T&&, std::size_t line_index) or sink(T&&).
// Lines that do not parse as a T are skipped silently.
template <Record T, class Sink>
meterly_core::Result<void> read_records(const LineFile& file, const meterly_core::line_scan::LinePrefilter* prefilter,
                                        Parser& parser, Sink&& sink);

// ---------------------------------------------------------------------------

template <class Sink>
meterly_core::Result<void> for_each_line(const LineFile& file, const meterly_core::line_scan::LinePrefilter* prefilter,
                                         Sink&& sink) {
    // Streamed through one reused buffer (line_stream.hpp): memory does not grow with the file.
    return stream_lines(file, prefilter, [&](const StreamedLine& streamed) {
        const Line line{streamed.text, streamed.index, streamed.capacity};
        sink(line);
    });
}

template <Record T, class Sink>
meterly_core::Result<void> read_records(const LineFile& file, const meterly_core::line_scan::LinePrefilter* prefilter,
                                        Parser& parser, Sink&& sink) {
    return for_each_line(file, prefilter, [&](const Line& line) {
        auto record = read_document<T>(parser, line.text.data(), line.text.size(), line.capacity);
        if (!record) return;
        if constexpr (std::is_invocable_v<Sink&, T&&, std::size_t>) {
            sink(std::move(*record), line.index);
        } else {
            sink(std::move(*record));
        }
    });
}

}  // namespace meterly_adapter_common::jsonl
