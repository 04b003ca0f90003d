#pragma once
// The escape-sequence check of a whole JSON text, used by the document check of
// jsonl (validate_document).

#include <string_view>

namespace meterly_adapter_common::jsonl {

// Whether every escape sequence of the JSON text is one that unescaping accepts:
// the eight one-letter escapes and \uXXXX, where a surrogate must be a high one
// followed by a low one. One pass over the whole text, strings and all; see the
// source for why that answers for each string of a text whose other tokens are
// well-formed.
bool escapes_are_valid(std::string_view json) noexcept;

namespace detail {

// The implementations behind escapes_are_valid, for comparing them in tests.
enum class EscapeScan { portable, sse2, avx2 };

// Whether this build on this machine can run the implementation.
bool escape_scan_available(EscapeScan scan) noexcept;

// escapes_are_valid through the given implementation, which must be available.
bool escapes_are_valid(std::string_view json, EscapeScan scan) noexcept;

}  // namespace detail

}  // namespace meterly_adapter_common::jsonl
