// The streaming line reader (stream_lines, under jsonl::for_each_line) over a
// fuzzed file: for small chunk sizes, the default one, and prefilters of every
// kind, the lines handed out (text with any CR, index, empty lines skipped)
// equal a plain split of the whole text, and each line's padding is readable.

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_file.hpp"
#include "meterly_adapter_common/jsonl_reader.hpp"
#include "meterly_adapter_common/line_stream.hpp"
#include "meterly_core/line_scan.hpp"

namespace {

using meterly_adapter_common::StreamedLine;
using meterly_core::line_scan::LinePrefilter;

struct Line {
    std::string text;
    std::size_t index;
    bool operator==(const Line&) const = default;
};

// Split at every line feed; the bytes after the last one are the last line.
std::vector<Line> split(std::string_view text, const LinePrefilter* prefilter) {
    std::vector<Line> out;
    std::size_t index = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n') continue;
        const std::string_view line = text.substr(start, i - start);
        if (!line.empty() && (prefilter == nullptr || prefilter->matches(line)))
            out.push_back({std::string(line), index});
        ++index;
        start = i + 1;
    }
    return out;
}

// Touches the last byte the line claims readable (the sanitizer checks it).
void check_capacity(std::string_view text, std::size_t capacity) {
    if (capacity < text.size() + simdjson::SIMDJSON_PADDING) std::abort();
    volatile char last = text.data()[capacity - 1];
    (void)last;
}

const std::vector<LinePrefilter>& prefilters() {
    static const std::vector<LinePrefilter> all = {
        LinePrefilter::all({"\"usage\""}),               // one needle, searched per chunk
        LinePrefilter::all({"ab", "\"usage\""}),         // the longest searched, the other tested
        LinePrefilter::any({"ab", "\"usage\"", "zz"}),   // several needles, the first match of any
        LinePrefilter::any(std::vector<std::string>{}),  // no line
        LinePrefilter::all({"b\na"}),                    // spans lines: tested line by line
        LinePrefilter::any({"", "zz"}),                  // the empty pattern is in every line
        LinePrefilter::all({"\r"}),
    };
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vela_fuzz::FuzzFile file("session.jsonl");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto& path = file.write(data, size);

    const auto streamed = [&](const LinePrefilter* prefilter, std::size_t chunk) {
        std::vector<Line> out;
        const auto read = meterly_adapter_common::stream_lines(
            path, prefilter,
            [&](const StreamedLine& line) {
                check_capacity(line.text, line.capacity);
                out.push_back({std::string(line.text), line.index});
            },
            chunk);
        if (!read) std::abort();
        return out;
    };

    const std::size_t chunks[] = {1, 2, 3, 7, 64, 1 + size / 2, meterly_adapter_common::kLineChunkSize};
    const auto expected_all = split(text, nullptr);
    for (const std::size_t chunk : chunks) {
        if (streamed(nullptr, chunk) != expected_all) std::abort();
    }
    for (const LinePrefilter& prefilter : prefilters()) {
        const auto expected = split(text, &prefilter);
        for (const std::size_t chunk : {std::size_t{3}, std::size_t{64}, meterly_adapter_common::kLineChunkSize}) {
            if (streamed(&prefilter, chunk) != expected) std::abort();
        }
    }

    // The jsonl entry point hands out the same lines.
    std::vector<Line> lines;
    const auto read = meterly_adapter_common::jsonl::for_each_line(
        path, &prefilters()[0], [&](const meterly_adapter_common::jsonl::Line& line) {
            check_capacity(line.text, line.capacity);
            lines.push_back({std::string(line.text), line.index});
        });
    if (!read || lines != split(text, &prefilters()[0])) std::abort();
    return 0;
}
