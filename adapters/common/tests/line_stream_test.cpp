#include "meterly_adapter_common/line_stream.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_core/line_scan.hpp"
#include "temp_dir.hpp"

namespace {

using meterly_adapter_common::kLineChunkSize;
using meterly_adapter_common::kMaxRecordSize;
using meterly_adapter_common::stream_lines;
using meterly_adapter_common::StreamedLine;
using meterly_core::line_scan::ByteLines;
using meterly_core::line_scan::LinePrefilter;

struct Seen {
    std::string text;
    std::size_t index;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* os) { *os << seen.index << ":" << testing::PrintToString(seen.text); }

// What reading the whole file and testing line by line gives.
std::vector<Seen> expected_lines(std::string_view bytes, const LinePrefilter* prefilter) {
    std::vector<Seen> out;
    std::size_t index = 0;
    for (const std::string_view line : ByteLines(bytes)) {
        if (!line.empty() && (prefilter == nullptr || prefilter->matches(line)))
            out.push_back({std::string(line), index});
        ++index;
    }
    return out;
}

std::vector<Seen> streamed_lines(const std::filesystem::path& path, const LinePrefilter* prefilter,
                                 std::size_t chunk_size) {
    std::vector<Seen> out;
    const auto result = stream_lines(
        path, prefilter,
        [&](const StreamedLine& line) {
            // The padding the parser relies on is there and readable.
            EXPECT_GE(line.capacity, line.text.size() + simdjson::SIMDJSON_PADDING);
            volatile char last = line.text.data()[line.capacity - 1];
            (void)last;
            out.push_back({std::string(line.text), line.index});
        },
        chunk_size);
    EXPECT_TRUE(result) << result.error().message;
    return out;
}

std::vector<LinePrefilter> prefilters() {
    return {
        LinePrefilter::all({"\"usage\""}),
        LinePrefilter::all({"ab", "\"usage\""}),  // the longest is searched, the other tested
        LinePrefilter::any({"ab", "\"usage\"", "zz"}),
        LinePrefilter::all(std::vector<std::string>{}),  // every line
        LinePrefilter::any(std::vector<std::string>{}),  // no line
        LinePrefilter::all({"b\na"}),                    // spans lines: never within one
        LinePrefilter::any({"", "zz"}),                  // the empty pattern is in every line
        LinePrefilter::all({"\r"}),
    };
}

// Every prefilter and chunk size (down to one byte, so that lines straddle
// chunks and outgrow the buffer) gives what reading the whole file gives.
TEST(StreamLines, AgreesWithReadingTheWholeFile) {
    const meterly_test::TempDir dir;
    std::mt19937_64 rng(3);
    const std::string_view pieces[] = {"\"usage\"", "ab", "a",  "b",     "\r",
                                       "\n",        "\n", "zz", "\"usa", "xxxxxxxxxxxxxxxxx"};
    std::vector<std::string> texts = {"",
                                      "\n",
                                      "\n\n",
                                      "a",
                                      "\"usage\"",
                                      "\"usage\"\n",
                                      "\r\n\"usage\"\r\n\n",
                                      "ab\n\"usage\"ab\nab",
                                      std::string(600, 'x') + "\"usage\"\n\nab\"usage\"\n"};
    for (int i = 0; i < 60; ++i) {
        std::string text;
        const auto count = rng() % 200;
        for (std::uint64_t j = 0; j < count; ++j) text += pieces[rng() % std::size(pieces)];
        texts.push_back(text);
    }
    const auto all = prefilters();
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const auto path = dir.write("f" + std::to_string(t) + ".jsonl", texts[t]);
        for (const std::size_t chunk :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}, kLineChunkSize}) {
            ASSERT_EQ(streamed_lines(path, nullptr, chunk), expected_lines(texts[t], nullptr)) << t << " " << chunk;
            for (std::size_t p = 0; p < all.size(); ++p) {
                ASSERT_EQ(streamed_lines(path, &all[p], chunk), expected_lines(texts[t], &all[p]))
                    << "text " << t << " chunk " << chunk << " prefilter " << p;
            }
        }
    }
}

// A file many chunks long, with lines longer than a chunk among short ones.
TEST(StreamLines, LargeFileWithLongLines) {
    const meterly_test::TempDir dir;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        if (i % 700 == 5) text += std::string(kLineChunkSize * (i % 3 + 1) + 17, 'y');
        text += i % 4 == 0 ? R"({"type":"assistant","usage":{"n":1}})"
                           : std::string(static_cast<std::size_t>(i % 500), 'x');
        text += i % 9 == 0 ? "\r\n" : "\n";
    }
    const auto path = dir.write("big.jsonl", text);
    const auto prefilter = LinePrefilter::all({"\"usage\""});
    EXPECT_EQ(streamed_lines(path, &prefilter, kLineChunkSize), expected_lines(text, &prefilter));
    EXPECT_EQ(streamed_lines(path, nullptr, kLineChunkSize), expected_lines(text, nullptr));
}

TEST(StreamLines, UnreadableFilesAreErrors) {
    const meterly_test::TempDir dir;
    const auto sink = [](const StreamedLine&) { ADD_FAILURE() << "no line expected"; };
    EXPECT_FALSE(stream_lines(dir / "missing.jsonl", nullptr, sink));
    std::filesystem::create_directories(dir / "a-directory.jsonl");
    EXPECT_FALSE(stream_lines(dir / "a-directory.jsonl", nullptr, sink));
}

// A line up to kMaxRecordSize bytes is handed out whole; a longer one is
// dropped as it is read (never held) and keeps its line number, and the lines
// after it are read. The long lines are runs of zero bytes in a sparse file.
TEST(StreamLines, LinesLongerThanTheRecordLimitAreSkipped) {
    const meterly_test::TempDir dir;
    const std::uintmax_t far_over = kMaxRecordSize + 3 * kLineChunkSize + 5;
    const auto path = dir.write_sparse("long.jsonl", {"a\n", kMaxRecordSize, "\nb\n",  // at the limit: held
                                                      kMaxRecordSize + 1, "\r\nc\n",   // one byte over
                                                      far_over, "\n\nd\n",             // many chunks over
                                                      kMaxRecordSize + 7});            // over, at the end
    std::vector<Seen> short_lines;
    std::vector<std::size_t> long_lines;
    const auto result = stream_lines(path, nullptr, [&](const StreamedLine& line) {
        if (line.text.size() > 100) {
            EXPECT_EQ(line.text.find_first_not_of('\0'), std::string_view::npos);
            long_lines.push_back(line.text.size());
        } else {
            short_lines.push_back({std::string(line.text), line.index});
        }
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(short_lines, (std::vector<Seen>{{"a", 0}, {"b", 2}, {"c", 4}, {"d", 7}}));
    EXPECT_EQ(long_lines, std::vector<std::size_t>{kMaxRecordSize});
}

// A file changed by its agent while it is read: what lies within the size it
// had when opened and is still there is read, nothing more, and the stream
// ends cleanly. A removed file is read whole through its open descriptor.
TEST(StreamLines, FilesThatShrinkGrowOrVanishWhileRead) {
    const meterly_test::TempDir dir;
    std::string text;
    for (int i = 0; i < 20; ++i) text += "line-" + std::to_string(10 + i) + "\n";  // 8 bytes a line
    struct Case {
        const char* name;
        void (*change)(const std::filesystem::path& path);
        std::vector<Seen> expected;
    };
    const Case cases[] = {
        // Cut to 20 bytes after the first chunk (16 bytes: two lines) was read.
        {"shrinks",
         [](const std::filesystem::path& path) { std::filesystem::resize_file(path, 20); },
         {{"line-10", 0}, {"line-11", 1}, {"line", 2}}},
        {"grows", [](const std::filesystem::path& path) { std::ofstream(path, std::ios::app) << "appended\n"; },
         expected_lines(text, nullptr)},
        {"vanishes", [](const std::filesystem::path& path) { std::filesystem::remove(path); },
         expected_lines(text, nullptr)},
    };
    for (const Case& c : cases) {
        const auto path = dir.write(std::string(c.name) + ".jsonl", text);
        std::vector<Seen> seen;
        const auto result = stream_lines(
            path, nullptr,
            [&](const StreamedLine& line) {
                if (line.index == 0) c.change(path);
                seen.push_back({std::string(line.text), line.index});
            },
            16);
        EXPECT_TRUE(result) << c.name;
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

// A sink may read another file while the first is being read.
TEST(StreamLines, NestedStreams) {
    const meterly_test::TempDir dir;
    const auto outer = dir.write("outer.jsonl", "1\n2\n");
    const auto inner = dir.write("inner.jsonl", "a\nb\n");
    std::string seen;
    const auto result = stream_lines(outer, nullptr, [&](const StreamedLine& line) {
        seen += line.text;
        EXPECT_TRUE(stream_lines(inner, nullptr, [&](const StreamedLine& nested) { seen += nested.text; }));
        seen += line.text;
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(seen, "1ab12ab2");
}

}  // namespace
