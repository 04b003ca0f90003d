#pragma once
// Content identities of usage entries: texts under which the same model call,
// recorded twice (in two files, or in a file and a database), is recognised.

#include <cstddef>
#include <string>
#include <string_view>

#include "meterly_core/types.hpp"

namespace meterly_adapter_common {

// The shortest decimal text that reads back as the same number, never with an
// exponent: 0 as "0", one half as "0.5", 1e-7 as "0.0000001".
void append_shortest_decimal(std::string& out, double value);
std::string shortest_decimal(double value);

// Appends "<session>:<time>:<model>:<input>:<output>:<cache write>:<cache read>:
// <reasoning>", the time as the text the source keeps for it, an absent model as
// empty text, the counts in decimal. Message ids and costs are not part of it.
void append_usage_identity(std::string& out, const meterly_core::types::LoadedEntry& entry, std::string_view time_text);

// At least the length append_usage_identity adds, for reserving the text once.
std::size_t usage_identity_size(const meterly_core::types::LoadedEntry& entry, std::string_view time_text);

}  // namespace meterly_adapter_common
