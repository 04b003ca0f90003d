/*
 * Tests the line_scan helpers: ByteLines, LinePrefilter and contains_bytes through their public
 * calls, then the detail scans one instruction set at a time. The parameterized ByteScans suite
 * runs find_bytes, find_any_bytes, find_line_with, find_line_with_any and count_line_feeds under
 * both the portable and the AVX2 scan. Results are compared with std::string_view::find and
 * std::count. The texts are random, drawn from alphabets of a few bytes so that partial matches
 * are common, and needles are also placed at every offset of a buffer. SetUp skips any instruction
 * set the machine lacks.
 */
#include "meterly_core/line_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using meterly_core::line_scan::ByteLines;
using meterly_core::line_scan::contains_bytes;
using meterly_core::line_scan::LinePrefilter;
namespace detail = meterly_core::line_scan::detail;

namespace {

// Turns each yielded view into an owned string so whole results can be compared.
std::vector<std::string> lines_of(std::string_view bytes) {
    std::vector<std::string> out;
    for (const std::string_view line : ByteLines(bytes)) out.emplace_back(line);
    return out;
}

// A trailing line feed ends the last line rather than adding an empty one; "\r" stays in the line,
// and NUL is an ordinary byte.
TEST(ByteLines, SplitsAtEveryNewline) {
    using V = std::vector<std::string>;
    const struct {
        std::string_view bytes;
        V lines;
    } cases[] = {
        {"a\nb", V{"a", "b"}},
        {"a\n", V{"a"}},
        {"\n\n", V{"", ""}},
        {"", V{}},
        {"a\r\nb", V{"a\r", "b"}},
        {"a\r\nb\r\n", V{"a\r", "b\r"}},
        {"\n", V{""}},
        {"abc", V{"abc"}},
        {"a\n\nb", V{"a", "", "b"}},
        {"\r", V{"\r"}},
        {std::string_view("a\0b\nc", 5), V{std::string("a\0b", 3), "c"}},
        // Lines longer than one vector block, newline at block edges.
        {"0123456789abcdef\n0123456789abcdefg\n0123456789abcde\nx",
         V{"0123456789abcdef", "0123456789abcdefg", "0123456789abcde", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

TEST(ByteLines, YieldsViewsIntoTheBufferAndKeepsTheRest) {
    const std::string buffer = "first\nsecond\nthird";
    ByteLines lines(buffer);
    const auto first = lines.next();
    ASSERT_TRUE(first);
    // The first view points at the buffer's own first byte, so ByteLines copies nothing.
    EXPECT_EQ(first->data(), buffer.data());
    EXPECT_EQ(lines.rest(), "second\nthird");
    EXPECT_EQ(lines.next(), "second");
    EXPECT_EQ(lines.next(), "third");
    EXPECT_EQ(lines.next(), std::nullopt);
    // Once exhausted, next keeps returning nullopt.
    EXPECT_EQ(lines.next(), std::nullopt);
}

TEST(ByteLines, LongBufferMatchesANaiveSplit) {
    std::string buffer;
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        // Lengths are i * 7 % 97, from 0 to 96 bytes, so lines range from empty to several vector
        // blocks; every fifth line ends in "\r".
        std::string line(static_cast<std::size_t>(i * 7 % 97), static_cast<char>('a' + i % 26));
        if (i % 5 == 0) line += '\r';
        expected.push_back(line);
        buffer += line;
        buffer += '\n';
    }
    EXPECT_EQ(lines_of(buffer), expected);
}

TEST(LinePrefilter, AllAndAny) {
    // all needs every pattern somewhere in the line, any needs at least one, and "modelusage"
    // passes both with no separator.
    const auto all = LinePrefilter::all({"usage", "model"});
    const auto any = LinePrefilter::any({"usage", "model"});
    const struct {
        std::string_view line;
        bool all;
        bool any;
    } cases[] = {
        {R"({"usage":{},"model":"m"})", true, true},
        {R"({"model":"m","usage":1})", true, true},
        {R"({"usage":{}})", false, true},
        {R"({"model":"m"})", false, true},
        {R"({"type":"user"})", false, false},
        {"", false, false},
        {"usag", false, false},
        {"Usage MODEL", false, false},  // case-sensitive
        {"modelusage", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(all.matches(c.line), c.all) << c.line;
        EXPECT_EQ(any.matches(c.line), c.any) << c.line;
    }
}

TEST(LinePrefilter, EmptyListsAndLongPatterns) {
    // An empty pattern list makes all match everything, the empty line included, and any match
    // nothing.
    EXPECT_TRUE(LinePrefilter::all(std::vector<std::string>{}).matches("anything"));
    EXPECT_TRUE(LinePrefilter::all(std::vector<std::string>{}).matches(""));
    EXPECT_FALSE(LinePrefilter::any(std::vector<std::string>{}).matches("anything"));
    // A pattern longer than the line never occurs; `any` passes over it.
    EXPECT_FALSE(LinePrefilter::all({"\"usage\"", "a-pattern-longer-than-the-line"}).matches("\"usage\""));
    EXPECT_TRUE(LinePrefilter::any({"a-pattern-longer-than-the-line", "\"usage\""}).matches("\"usage\""));
    // Patterns given as owned strings are kept by the prefilter.
    std::vector<std::string> patterns = {"\"type\":\"assistant\"", "\"usage\""};
    const auto prefilter = LinePrefilter::all(patterns);
    patterns.clear();
    EXPECT_TRUE(prefilter.matches(R"({"type":"assistant","message":{"usage":{}}})"));
    // A space after the colon breaks the byte-exact pattern, so all fails.
    EXPECT_FALSE(prefilter.matches(R"({"type": "assistant","message":{"usage":{}}})"));
    EXPECT_EQ(prefilter.mode(), LinePrefilter::Mode::all);
}

TEST(ContainsBytes, PlainByteSearch) {
    // An empty needle occurs in any haystack, including an empty one.
    EXPECT_TRUE(contains_bytes("abc", ""));
    EXPECT_TRUE(contains_bytes("", ""));
    EXPECT_FALSE(contains_bytes("", "a"));
    EXPECT_TRUE(contains_bytes("xxabcxx", "abc"));
    EXPECT_TRUE(contains_bytes("abc", "abc"));
    EXPECT_FALSE(contains_bytes("ab", "abc"));
    EXPECT_FALSE(contains_bytes("abxabyab", "abc"));
    EXPECT_TRUE(contains_bytes(std::string_view("a\0b\0c", 5), std::string_view("\0c", 2)));
    // Occurrence at every position of a long haystack.
    const std::string needle = "\"usage\"";
    // The 7-byte needle fits in the 120-byte haystack at each pos up to 99; changing its last byte
    // to 'x' leaves no occurrence, since the rest is all 'u'.
    for (std::size_t pos = 0; pos < 100; ++pos) {
        std::string haystack(120, 'u');
        haystack.replace(pos, needle.size(), needle);
        ASSERT_TRUE(contains_bytes(haystack, needle)) << pos;
        haystack[pos + needle.size() - 1] = 'x';
        ASSERT_FALSE(contains_bytes(haystack, needle)) << pos;
    }
}

// Every implementation of the buffer search and the line-feed count against the
// plain ones, on texts made of few distinct bytes so that partial matches abound,
// with matches at every offset and near every block edge.
// `size` bytes drawn from the alphabet.
std::string random_bytes(std::mt19937_64& rng, std::string_view alphabet, std::size_t size) {
    // The alphabet must not be empty, because its size is the divisor for each draw.
    std::string text(size, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    return text;
}

// Parameterized by the scan's instruction set, so each test runs once per implementation.
class ByteScans : public testing::TestWithParam<detail::Isa> {
protected:
    void SetUp() override {
        if (!meterly_core::simd::available(GetParam())) GTEST_SKIP() << "not supported on this machine";
    }
};

// Checks find_bytes against std::string_view::find on random haystacks, on the needle placed at
// every offset, and on views that stop short of a match.
TEST_P(ByteScans, FindAgreesWithThePlainSearch) {
    const auto scan = GetParam();
    std::mt19937_64 rng(7);
    const auto random_text = [&](std::size_t size) { return random_bytes(rng, "\"uU\n\\ a", size); };
    for (int round = 0; round < 20000; ++round) {
        const std::string haystack = random_text(rng() % 300);
        std::string needle;
        // Half of the rounds cut the needle from the haystack, 1 to 20 bytes (fewer near its end,
        // since substr clips), so a match exists; the others draw 0 to 5 random bytes, which are
        // often absent and sometimes empty.
        if (!haystack.empty() && rng() % 2 == 0) {
            const std::size_t at = rng() % haystack.size();
            needle = haystack.substr(at, 1 + rng() % 20);
        } else {
            needle = random_text(rng() % 6);
        }
        // The plain search sets the expected value, including npos for no match and 0 for an empty
        // needle.
        ASSERT_EQ(detail::find_bytes(haystack, needle, scan), std::string_view(haystack).find(needle))
            << testing::PrintToString(haystack) << " / " << testing::PrintToString(needle);
    }
    // The needle alone at every offset of a buffer, the last byte differing too.
    const std::string needle = "\"usageMetadata\"";
    // The needle is 15 bytes, and the filler is '"', the needle's first and last byte, so
    // candidate starts occur at every position.
    for (std::size_t size = needle.size(); size < 200; ++size) {
        for (std::size_t at = 0; at + needle.size() <= size; ++at) {
            std::string haystack(size, '"');
            haystack.replace(at, needle.size(), needle);
            ASSERT_EQ(detail::find_bytes(haystack, needle, scan), at) << size << " " << at;
            haystack[at + needle.size() - 1] = 'x';
            ASSERT_EQ(detail::find_bytes(haystack, needle, scan), std::string_view(haystack).find(needle));
        }
    }
    // Views that end right before a match never see it.
    const std::string text = std::string(130, 'a') + needle;
    for (std::size_t end = 0; end < text.size(); ++end) {
        ASSERT_EQ(detail::find_bytes(std::string_view(text).substr(0, end), needle, scan), std::string_view::npos);
    }
}

TEST_P(ByteScans, FindAnyAgreesWithTheFirstOfPlainSearches) {
    const auto scan = GetParam();
    std::mt19937_64 rng(17);
    const auto random_text = [&](std::size_t size) { return random_bytes(rng, "\"smt\n a", size); };
    // Returns the smallest find over the needles; npos is the largest size_t, so an absent needle
    // never wins.
    const auto first_of = [](std::string_view haystack, const std::vector<std::string>& needles) {
        std::size_t first = std::string_view::npos;
        for (const std::string& needle : needles) first = std::min(first, haystack.find(needle));
        return first;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string haystack = random_text(rng() % 300);
        // Up to eleven needles: more distinct first pairs than one filter holds, shared
        // pairs, one-byte needles and now and then an empty one.
        std::vector<std::string> needles(rng() % 12);
        // One round in eight, a needle of 0 or 1 byte; otherwise 2 to 5 bytes.
        for (std::string& needle : needles) needle = random_text(rng() % 8 == 0 ? rng() % 2 : 2 + rng() % 4);
        ASSERT_EQ(detail::find_any_bytes(haystack, needles, scan), first_of(haystack, needles))
            << testing::PrintToString(haystack) << " / " << testing::PrintToString(needles);
    }
    // Needles alone at every offset, the one met first being any of them.
    const std::vector<std::string> needles = {"\"sessionId\"", "\"model\"", "\"tokens\"", "\"stats\""};
    // The longest needle is 11 bytes, so at + 12 <= size always leaves room; the needle placed
    // cycles with at % 4.
    for (std::size_t size = 12; size < 160; ++size) {
        for (std::size_t at = 0; at + 12 <= size; ++at) {
            std::string haystack(size, '"');
            const std::string& needle = needles[at % needles.size()];
            haystack.replace(at, needle.size(), needle);
            ASSERT_EQ(detail::find_any_bytes(haystack, needles, scan), at) << size << " " << at;
            haystack[at + needle.size() - 1] = 'x';
            ASSERT_EQ(detail::find_any_bytes(haystack, needles, scan), first_of(haystack, needles));
        }
    }
}

// The line of the first match in text (npos: none), as a plain search then a count gives it.
testing::AssertionResult is_line_of(std::string_view text, std::size_t match,
                                    const meterly_core::line_scan::LineMatch& found) {
    // rfind gives the last line feed at or before the match; when there is none it returns npos,
    // and npos + 1 wraps to 0, the first line.
    const std::size_t line_start = match == std::string_view::npos ? 0 : text.rfind('\n', match) + 1;
    // With no match, every line feed in the text is expected to be counted.
    const std::string_view counted = match == std::string_view::npos ? text : text.substr(0, line_start);
    const auto line_feeds = static_cast<std::size_t>(std::count(counted.begin(), counted.end(), '\n'));
    // line_start is checked only when there is a match.
    if (found.match == match && found.line_feeds == line_feeds &&
        (match == std::string_view::npos || found.line_start == line_start)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "in " << testing::PrintToString(std::string(text)) << ": match "
                                       << found.match << " at line " << found.line_start << " after "
                                       << found.line_feeds << " line feeds; expected " << match << ", " << line_start
                                       << ", " << line_feeds;
}

TEST_P(ByteScans, FindLineAgreesWithASearchThenACount) {
    const auto scan = GetParam();
    std::mt19937_64 rng(13);
    for (int round = 0; round < 20000; ++round) {
        // The line feed appears twice in the alphabet, so lines are short and frequent.
        const std::string text = random_bytes(rng, "\"uU\n\nab", rng() % 300);
        std::string needle = rng() % 2 == 0 ? "\"u" : "\"uU\"";
        // One round in four, the needle is "a"; otherwise "\"u" or "\"uU\"", one of which is a
        // prefix of the other.
        if (rng() % 4 == 0) needle = "a";
        ASSERT_TRUE(is_line_of(text, text.find(needle), detail::find_line_with(text, needle, scan))) << needle;
    }
    // A match far into a long line, its line's start many blocks before it.
    for (std::size_t before = 0; before < 300; ++before) {
        // "a\n\nb\n" is 5 bytes with 3 line feeds, so the line starts at 5 and the match sits at 5
        // + before, up to 299 bytes into its line.
        const std::string text =
            "a\n\nb\n" + std::string(before, 'x') + "\"uU\"" + std::string(before % 70, 'y') + "\n";
        const auto found = detail::find_line_with(text, "\"uU\"", scan);
        ASSERT_EQ(found.match, 5 + before) << before;
        ASSERT_EQ(found.line_start, 5u) << before;
        ASSERT_EQ(found.line_feeds, 3u) << before;
    }
}

TEST_P(ByteScans, FindLineAnyAgreesWithASearchThenACount) {
    const auto scan = GetParam();
    std::mt19937_64 rng(19);
    const auto first_of = [](std::string_view text, const std::vector<std::string>& needles) {
        std::size_t first = std::string_view::npos;
        for (const std::string& needle : needles) first = std::min(first, text.find(needle));
        return first;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string text = random_bytes(rng, "\"smt\n a", rng() % 300);
        // Up to eleven needles, none empty nor holding a line feed: shared pairs,
        // one-byte needles and more distinct pairs than one filter holds.
        std::vector<std::string> needles(rng() % 12);
        for (std::string& needle : needles) {
            do {
                // The alphabet has no line feed, so no needle spans lines; sizes are 1 byte one
                // round in eight, otherwise 2 to 5.
                needle = random_bytes(rng, "\"smt a", rng() % 8 == 0 ? 1 : 2 + rng() % 4);
            } while (needle.empty());
        }
        ASSERT_TRUE(is_line_of(text, first_of(text, needles), detail::find_line_with_any(text, needles, scan)))
            << testing::PrintToString(needles);
    }
    // The needles of one kind of log, each alone at every offset of a long line.
    const std::vector<std::string> needles = {"\"session_meta\"", "\"turn_context\"", "\"token_count\""};
    // Two lines of 12 and 7 bytes, so every match lies on the third line, after 2 line feeds.
    const std::string head = "\"timestamp\"\n\"type\"\n";
    for (std::size_t at = 0; at < 200; ++at) {
        std::string text = head + std::string(at, '"') + needles[at % 3] + "\n";
        ASSERT_TRUE(is_line_of(text, head.size() + at, detail::find_line_with_any(text, needles, scan))) << at;
        // Offset 5 lies inside each needle (13 or 14 bytes), so the 'x' breaks it; only quotes and
        // the head remain, no needle is found, and all 3 line feeds are counted.
        text[head.size() + at + 5] = 'x';
        ASSERT_TRUE(is_line_of(text, std::string_view::npos, detail::find_line_with_any(text, needles, scan))) << at;
    }
}

TEST_P(ByteScans, CountAgreesWithAPlainCount) {
    const auto scan = GetParam();
    std::mt19937_64 rng(11);
    for (int round = 0; round < 5000; ++round) {
        std::string text(rng() % 400, 'x');
        // Each byte becomes a line feed with probability 1 in density, 1 to 8; otherwise it is any
        // byte, which can also be a line feed.
        const unsigned density = 1 + static_cast<unsigned>(rng() % 8);
        for (char& c : text) c = rng() % density == 0 ? '\n' : static_cast<char>(rng() % 256);
        // A random start, so the view begins at any alignment.
        const std::size_t offset = text.empty() ? 0 : rng() % text.size();
        const std::string_view view = std::string_view(text).substr(offset);
        ASSERT_EQ(detail::count_line_feeds(view, scan),
                  static_cast<std::size_t>(std::count(view.begin(), view.end(), '\n')));
    }
}

// Runs ByteScans for the portable and the AVX2 scans and names each instance after its scan.
INSTANTIATE_TEST_SUITE_P(LineScan, ByteScans, testing::Values(detail::Isa::portable, detail::Isa::avx2),
                         [](const auto& info) {
                             return info.param == detail::Isa::avx2 ? std::string("avx2") : std::string("portable");
                         });

}  // namespace
