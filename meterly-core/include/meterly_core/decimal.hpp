#pragma once
// Unsigned decimal numbers written as text.

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace meterly_core::utils {

// An optional "+" then one or more decimal digits, within 64 bits; nothing
// else (no white space, no other sign).
constexpr std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) noexcept {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace meterly_core::utils
