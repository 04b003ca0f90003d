/*
 * Tests meterly_core's text helpers: Unicode and ASCII trimming, optional JSON strings, UTF-8
 * validation and ASCII lower-casing. The two white-space tables drive loops that put each
 * character at the ends and in the middle of some text. The nearby non-space characters show where
 * trimming stops. Malformed byte sequences show that the trimmer leaves alone what it cannot
 * decode.
 */
#include "meterly_core/utils.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

using namespace meterly_core::utils;

namespace {

// Every character with the Unicode White_Space property, as UTF-8.
constexpr std::string_view kWhiteSpace[] = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

// Characters next to them that are not white space.
constexpr std::string_view kNotWhiteSpace[] = {
    "\u200B",  // zero width space
    "\u180E",  // mongolian vowel separator (no longer white space)
    "\uFEFF",  // byte order mark
    "\u00A1", "\u0084", "\u1681", "\u200C", "\u2027", "\u202A", "\u202E",
    "\u2060", "\u205E", "\u3001", "\x1C",   "\x1F",   "x",      "\u00E9",
};

TEST(TrimUnicodeWhitespace, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
    for (const auto ws : kWhiteSpace) {
        // The character sits before, between and after the letters, twice at the end. Only the
        // ends are removed, so the inner copy survives.
        const std::string text = std::string(ws) + "x" + std::string(ws) + "y" + std::string(ws) + std::string(ws);
        EXPECT_EQ(trim_unicode_whitespace(text), std::string("x") + std::string(ws) + "y") << text;
        EXPECT_EQ(trim_unicode_whitespace(std::string(ws)), "") << text;
    }
    std::string all;
    for (const auto ws : kWhiteSpace) all += ws;
    EXPECT_EQ(trim_unicode_whitespace(all + "a b" + all), "a b");
    EXPECT_EQ(trim_unicode_whitespace(all), "");
}

TEST(TrimUnicodeWhitespace, KeepsEverythingElse) {
    for (const auto other : kNotWhiteSpace) {
        const std::string text = std::string(other) + " x " + std::string(other);
        EXPECT_EQ(trim_unicode_whitespace(text), text) << text;
        // The outer ASCII space and U+3000 are removed, and trimming then stops at the non-space
        // character on each side.
        EXPECT_EQ(trim_unicode_whitespace(" " + text + "\u3000"), text) << text;
    }
    EXPECT_EQ(trim_unicode_whitespace(""), "");
    // Invalid or cut-off sequences are left as they are.
    EXPECT_EQ(trim_unicode_whitespace("\xC2"), "\xC2");
    // A cut-off multi-byte sequence at the end is not a complete character, so nothing is trimmed
    // there.
    EXPECT_EQ(trim_unicode_whitespace("a\xE2\x80"), "a\xE2\x80");
    EXPECT_EQ(trim_unicode_whitespace("\xE3\x80"), "\xE3\x80");
    // Stray continuation bytes are kept while the trailing ASCII space goes.
    EXPECT_EQ(trim_unicode_whitespace("\x80\x80 "), "\x80\x80");
}

TEST(TrimAscii, RemovesOnlyAsciiWhiteSpace) {
    EXPECT_EQ(trim_ascii(" \t\r\n\v\fa b\f\v\n\r\t "), "a b");
    // U+00A0 is Unicode white space but not ASCII, so trim_ascii keeps it.
    EXPECT_EQ(trim_ascii("\u00A0a\u00A0"), "\u00A0a\u00A0");
    EXPECT_EQ(trim_ascii("   "), "");
    EXPECT_EQ(trim_ascii(""), "");
}

TEST(NonEmptyJsonString, Table) {
    const struct {
        std::optional<std::string_view> value;
        std::optional<std::string> expected;
    } cases[] = {
        {" x ", "x"},
        {"", std::nullopt},
        {"  \t\n", std::nullopt},
        {"\u3000\u00A0", std::nullopt},
        {std::nullopt, std::nullopt},
        {"a b", "a b"},
        {"\u00A0claude-sonnet-4\u2003", "claude-sonnet-4"},
        {"\u200B", "\u200B"},
    };
    // Absent, empty or all-white-space input gives nullopt, and anything else gives the trimmed
    // text. U+200B is not white space, so it survives as it is.
    for (const auto& c : cases) EXPECT_EQ(non_empty_json_string(c.value), c.expected);
}

TEST(IsValidUtf8, Table) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("plain ascii"));
    EXPECT_TRUE(is_valid_utf8("\u00E9\u3000\U0001F600"));
    EXPECT_FALSE(is_valid_utf8("\xC3"));              // cut off
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("a\xFFz"));
    // The invalid byte comes after a long ASCII run, so validation must keep checking beyond it.
    EXPECT_FALSE(is_valid_utf8(std::string(100, 'a') + "\x80"));
}

}  // namespace

TEST(AsciiLower, LowersOnlyAsciiLetters) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"", ""},
        {"Gemini-2.5-PRO", "gemini-2.5-pro"},
        {"@[\\`{", "@[\\`{"},  // the neighbours of A-Z and a-z stay
        {"AZaz09", "azaz09"},
        {"\u00C9T\u0130", "\u00C9t\u0130"},  // non-ASCII letters stay as they are
        {std::string_view("A\0B", 3), std::string_view("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii_lower(c.in), c.out) << c.in;
        std::string by_char;
        // The char overload must agree byte for byte with the string overload, including across
        // the embedded NUL.
        for (const char ch : c.in) by_char.push_back(ascii_lower(ch));
        EXPECT_EQ(by_char, c.out) << c.in;
    }
}
