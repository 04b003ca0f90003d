/*
 * Tests the byte helpers of the fast namespace. ByteLines splits a buffer into views at every line
 * feed, LinePrefilter tells whether a line holds all or any of a set of byte patterns, and
 * contains_bytes searches for one byte string in another. A final line feed ends the last line
 * without adding an empty one. Carriage returns and NUL bytes stay in the line as ordinary bytes.
 */
#include "meterly_core/fast.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using meterly_core::fast::ByteLines;
using meterly_core::fast::contains_bytes;
using meterly_core::fast::LinePrefilter;

namespace {

// Copies each line view into an owned string so the result can be compared with an expected
// vector.
std::vector<std::string> lines_of(std::string_view bytes) {
    std::vector<std::string> out;
    for (const std::string_view line : ByteLines(bytes)) out.emplace_back(line);
    return out;
}

// Table cases: a trailing line feed closes the last line, "\r\n" leaves the "\r" in the line, an
// empty buffer yields no line at all, and a NUL byte is data.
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
    // PrintToString shows the escaped bytes of a failing input.
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

TEST(ByteLines, YieldsViewsIntoTheBufferAndKeepsTheRest) {
    const std::string buffer = "first\nsecond\nthird";
    ByteLines lines(buffer);
    // next returns a view into the buffer itself: the first line starts at the buffer's own first
    // byte, and rest is whatever has not been yielded yet.
    const auto first = lines.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data(), buffer.data());
    EXPECT_EQ(lines.rest(), "second\nthird");
    EXPECT_EQ(lines.next(), "second");
    EXPECT_EQ(lines.next(), "third");
    EXPECT_EQ(lines.next(), std::nullopt);
    // Once the lines are used up, next keeps returning nullopt.
    EXPECT_EQ(lines.next(), std::nullopt);
}

TEST(ByteLines, LongBufferMatchesANaiveSplit) {
    std::string buffer;
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        // Lengths are i * 7 % 97, from 0 to 96 bytes (i = 14 gives 98 % 97 = 1), so empty, short
        // and long lines mix; every fifth line ends in a carriage return.
        std::string line(static_cast<std::size_t>(i * 7 % 97), static_cast<char>('a' + i % 26));
        if (i % 5 == 0) line += '\r';
        expected.push_back(line);
        buffer += line;
        buffer += '\n';
    }
    EXPECT_EQ(lines_of(buffer), expected);
}

TEST(LinePrefilter, AllAndAny) {
    // all needs every pattern in the line and any needs at least one; order does not matter, and
    // "modelusage" shows that the patterns need no separator.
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
    // With no patterns, all matches every line, the empty one included, and any matches none.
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
    // Matching is byte-exact: with a space after the colon, the pattern "type":"assistant" no
    // longer occurs.
    EXPECT_FALSE(prefilter.matches(R"({"type": "assistant","message":{"usage":{}}})"));
    EXPECT_EQ(prefilter.mode(), LinePrefilter::Mode::all);
}

TEST(ContainsBytes, PlainByteSearch) {
    // An empty needle is found everywhere, even in an empty haystack.
    EXPECT_TRUE(contains_bytes("abc", ""));
    EXPECT_TRUE(contains_bytes("", ""));
    EXPECT_FALSE(contains_bytes("", "a"));
    EXPECT_TRUE(contains_bytes("xxabcxx", "abc"));
    EXPECT_TRUE(contains_bytes("abc", "abc"));
    EXPECT_FALSE(contains_bytes("ab", "abc"));
    // "ab" occurs three times, but never followed by "c".
    EXPECT_FALSE(contains_bytes("abxabyab", "abc"));
    EXPECT_TRUE(contains_bytes(std::string_view("a\0b\0c", 5), std::string_view("\0c", 2)));
    // Occurrence at every position of a long haystack.
    const std::string needle = "\"usage\"";
    // The 7-byte needle fits in the 120-byte haystack at each pos up to 99; setting its last byte
    // to 'x' removes the only occurrence, since every other byte is 'u'.
    for (std::size_t pos = 0; pos < 100; ++pos) {
        std::string haystack(120, 'u');
        haystack.replace(pos, needle.size(), needle);
        ASSERT_TRUE(contains_bytes(haystack, needle)) << pos;
        haystack[pos + needle.size() - 1] = 'x';
        ASSERT_FALSE(contains_bytes(haystack, needle)) << pos;
    }
}

}  // namespace
