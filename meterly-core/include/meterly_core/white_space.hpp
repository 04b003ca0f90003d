#pragma once
// Unicode white space in UTF-8 text, one character at a time (the set that
// trim_unicode_whitespace removes).

#include <cstddef>
#include <string_view>

namespace meterly_core::utils {

// Length in bytes of the white-space character at the start of the text, or 0
// when there is none.
std::size_t leading_white_space_length(std::string_view text) noexcept;

}  // namespace meterly_core::utils
