#pragma once
// Reading the declared fields of a record: a declared key that occurs a second
// time in one object makes the whole record invalid. Fields are numbered from 0
// in a record of Count declared fields; the number is a template argument and a
// number outside the record is a compile error.
//
//     DeclaredFields<3> seen;
//     ...
//     if (key == "model") return seen.read<2>([&] { return read_non_empty_text(value, out.model); });
//     if (key == "cost") return seen.assign<1>(out.cost, lenient_f64, value);

#include <cstdint>
#include <utility>

#include "meterly_adapter_common/jsonl.hpp"

namespace meterly_adapter_common::jsonl {

template <unsigned Count>
class DeclaredFields {
    static_assert(Count > 0 && Count <= 64, "a record declares 1 to 64 fields");

public:
    // True the first time field Index is met, false after.
    template <unsigned Index>
    bool first() noexcept {
        static_assert(Index < Count, "field index beyond the record's declared fields");
        constexpr std::uint64_t bit = std::uint64_t{1} << Index;
        if (seen_ & bit) return false;
        seen_ |= bit;
        return true;
    }

    // Runs read() -> error_code for the first occurrence of field Index; a repeat
    // is kInvalidRecord.
    template <unsigned Index, class ReadField>
    error_code read(ReadField&& read_field) {
        if (!first<Index>()) return kInvalidRecord;
        return std::forward<ReadField>(read_field)();
    }

    // Stores reader(value) in `target` (see assign) for the first occurrence of
    // field Index; a repeat is kInvalidRecord.
    template <unsigned Index, class Target, class Reader>
    error_code assign(Target& target, Reader&& reader, Value value) {
        return read<Index>([&] { return jsonl::assign(target, reader(value)); });
    }

private:
    std::uint64_t seen_ = 0;
};

}  // namespace meterly_adapter_common::jsonl
