#pragma once
// Token arithmetic that never wraps, and float-to-integer conversions that are
// defined for every input (NaN, infinities and huge values included).

#include <cstdint>
#include <limits>

namespace meterly_core {

// a + b, held at the largest u64.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    const std::uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The saturating sum of all arguments, added left to right.
template <class... Counts>
constexpr std::uint64_t saturating_sum(std::uint64_t first, Counts... rest) noexcept {
    std::uint64_t sum = first;
    ((sum = saturating_add(sum, static_cast<std::uint64_t>(rest))), ...);
    return sum;
}

// a - b, held at 0.
constexpr std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) noexcept { return a > b ? a - b : 0; }

// Truncates towards zero; NaN and values at or below 0 give 0, values at or
// above 2^64 give the largest u64.
constexpr std::uint64_t saturating_f64_to_u64(double value) noexcept {
    if (!(value > 0.0)) return 0;  // NaN too
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// Truncates towards zero; NaN gives 0, values beyond the i64 range give its ends.
constexpr std::int64_t saturating_f64_to_i64(double value) noexcept {
    if (value != value) return 0;
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace meterly_core
