#pragma once
// Reading the declared fields of a record: a declared key that occurs a second
// time in one object makes the whole record invalid.
//
//     if (key == "model") return read_declared(seen, 2, [&] { return read_text(value, out.model); });

#include "meterly_adapter_common/jsonl.hpp"

namespace meterly_adapter_common::jsonl {

// Runs `read` for the first occurrence of the field numbered `index`; a repeat
// is kInvalidRecord.
template <class ReadField>
error_code read_declared(FieldSet& seen, unsigned index, ReadField&& read) {
    if (!seen.first(index)) return kInvalidRecord;
    return read();
}

}  // namespace meterly_adapter_common::jsonl
