#pragma once
// Text from bytes that may not be UTF-8.

#include <string>
#include <string_view>

namespace meterly_adapter_common {

// The bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD, one
// replacement per maximal ill-formed subpart (the Unicode recommended practice).
std::string utf8_lossy(std::string_view bytes);

// The same, appended to `out`.
void append_utf8_lossy(std::string& out, std::string_view bytes);

}  // namespace meterly_adapter_common
