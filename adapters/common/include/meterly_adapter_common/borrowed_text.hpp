#pragma once
// Text readers that borrow from the JSON parser instead of copying: the view is
// valid until the parser starts its next document. Record types that are used
// and dropped before the next line (or file) is parsed keep their texts this way
// and allocate nothing per line.

#include <optional>
#include <string_view>

#include "meterly_adapter_common/jsonl.hpp"

namespace meterly_adapter_common::jsonl {

// A JSON string exactly as written (unescaped); none for every non-string.
Read<std::optional<std::string_view>> string_view_of(Value value);

// A JSON string trimmed of Unicode white space when something remains; none for
// blank text and every non-string (the rule of non_empty_string, borrowed).
Read<std::optional<std::string_view>> non_empty_string_view(Value value);

// The same into a record field where empty text stands for absent: `out` is the
// trimmed text or empty. Only a fault of the JSON text is an error.
error_code read_non_empty_text(Value value, std::string_view& out);

}  // namespace meterly_adapter_common::jsonl
