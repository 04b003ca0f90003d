#pragma once
// Small text rules shared across the system.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace meterly_core::utils {

// Removes Unicode white space (as UTF-8) at both ends of the text.
std::string_view trim_unicode_whitespace(std::string_view text) noexcept;

// Removes ASCII white space at both ends.
std::string_view trim_ascii(std::string_view text) noexcept;

// The usable text of a JSON string value: trimmed of Unicode white space, and
// absent when nothing remains. `value` is the already-unescaped string, or
// nothing when the JSON value was absent or not a string.
std::optional<std::string> non_empty_json_string(std::optional<std::string_view> value);

// ASCII letters A-Z in lower case; every other byte, UTF-8 included, as it is.
constexpr char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view text);

// True when ascii_lower(text) starts with `lower_prefix` (given in lower case),
// without making the lower-case copy.
constexpr bool lower_starts_with(std::string_view text, std::string_view lower_prefix) noexcept {
    if (text.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        if (ascii_lower(text[i]) != lower_prefix[i]) return false;
    }
    return true;
}

// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace meterly_core::utils
