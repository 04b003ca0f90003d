#pragma once
// JSON string escaping, shared by the reader's output and the usage report's:
// `"` and `\` escaped with a backslash, 0x08, 0x09, 0x0A, 0x0C and 0x0D as \b,
// \t, \n, \f and \r, every other byte below 0x20 as \u00XX (lowercase hex), all
// other bytes as they are.

#include <cstddef>
#include <string>
#include <string_view>

#include "meterly_core/simd_dispatch.hpp"

namespace vela {

// Appends `text` as a JSON string (quotes included).
void append_json_string(std::string& out, std::string_view text);

// The most bytes a text of `size` bytes takes as a JSON string: each byte
// escaped as \u00XX, and the quotes.
constexpr std::size_t json_string_bound(std::size_t size) noexcept { return 6 * size + 2; }

// Writes `text` as a JSON string (quotes included) at `out`, which has room for
// json_string_bound(text.size()) bytes; returns the end of what it wrote.
char* write_json_string(char* out, std::string_view text) noexcept;

// The offset of the first byte of `text` that a JSON string must escape (a
// quote, a backslash or a control character), or text.size() when there is none.
std::size_t find_json_escape(std::string_view text) noexcept;

namespace detail {

// find_json_escape through the kernel for the given instruction set, which
// must be available: for comparing the kernels in tests.
using meterly_core::simd::Isa;
std::size_t find_json_escape(std::string_view text, Isa isa) noexcept;

}  // namespace detail

}  // namespace vela
