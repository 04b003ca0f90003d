#pragma once
// The escape-sequence check of a whole JSON text, used by the document check of
// jsonl (validate_document).

#include <string_view>

#include "meterly_core/simd_dispatch.hpp"

namespace meterly_adapter_common::jsonl {

// Whether every escape sequence of the JSON text is one that unescaping accepts:
// the eight one-letter escapes and \uXXXX, where a surrogate must be a high one
// followed by a low one. One pass over the whole text, strings and all; see the
// source for why that answers for each string of a text whose other tokens are
// well-formed.
bool escapes_are_valid(std::string_view json) noexcept;

namespace detail {

// escapes_are_valid through the kernel for the given instruction set, which
// must be available: for comparing the kernels in tests.
using meterly_core::simd::Isa;
bool escapes_are_valid(std::string_view json, Isa isa) noexcept;

}  // namespace detail

}  // namespace meterly_adapter_common::jsonl
