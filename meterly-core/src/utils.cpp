/*
 * Text helpers that work on raw UTF-8 bytes. Unicode white space is recognized by its exact
 * encoded bytes and trimmed from either end, and ASCII white space is trimmed separately. ASCII
 * letters are lowered, optional JSON strings are reduced to trimmed non-empty copies, and UTF-8 is
 * checked through simdjson. Trailing trimming reuses the leading matcher on the last one to three
 * bytes, so both ends accept the same characters.
 */
#include "meterly_core/utils.hpp"
#include "meterly_core/white_space.hpp"

#include <simdjson.h>

namespace meterly_core::utils {

namespace {

// Space and 0x09 to 0x0D: tab, line feed, vertical tab, form feed and carriage return.
bool is_ascii_white_space(unsigned char c) noexcept { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

// Returns the byte length, 1 to 3, of the white-space character that opens s, or 0. Each size
// check comes before its byte is read, so a truncated sequence gives 0 and the rest of s is never
// examined.
std::size_t leading_white_space_length(std::string_view s) noexcept {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return is_ascii_white_space(b0) ? 1 : 0;
    if (s.size() < 2) return 0;
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b0 == 0xC2) return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
    if (s.size() < 3) return 0;
    const auto b2 = static_cast<unsigned char>(s[2]);
    switch (b0) {
        case 0xE1:  // U+1680
            return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;
        case 0xE2:
            if (b1 == 0x80) {
                // U+2000..U+200A, U+2028, U+2029, U+202F
                return ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
            }
            return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;  // U+205F
        case 0xE3:                                      // U+3000
            return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;
        default:
            return 0;
    }
}

namespace {

// Length of the Unicode white-space character that ends `s`, or 0. Each
// candidate must be a whole character of exactly the suffix's length; a lead
// byte never occurs as a continuation byte, so a match is a real character.
std::size_t trailing_white_space_length(std::string_view s) noexcept {
    const std::size_t n = s.size();
    for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        if (n < length) break;
        // For text ending in C2 A0, the one-byte suffix A0 fails and the two-byte one matches,
        // giving 2.
        if (leading_white_space_length(s.substr(n - length)) == length) return length;
    }
    return 0;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Returns a view into text with white space stripped repeatedly from both ends, so text's storage
// must outlive the result.
std::string_view trim_unicode_whitespace(std::string_view text) noexcept {
    while (!text.empty()) {
        const std::size_t length = leading_white_space_length(text);
        if (length == 0) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        const std::size_t length = trailing_white_space_length(text);
        if (length == 0) break;
        text.remove_suffix(length);
    }
    return text;
}

std::string_view trim_ascii(std::string_view text) noexcept {
    while (!text.empty() && is_ascii_white_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && is_ascii_white_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// An absent or all-white-space value, such as a lone U+3000, gives nullopt; otherwise the trimmed
// text is copied.
std::optional<std::string> non_empty_json_string(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    const std::string_view trimmed = trim_unicode_whitespace(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

bool is_valid_utf8(std::string_view bytes) noexcept { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

}  // namespace meterly_core::utils
