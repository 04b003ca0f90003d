#pragma once
// Field readers for records whose nested objects are strict (a broken nested
// object rejects the record) and for values that count only as JSON numbers.

#include <optional>

#include "meterly_adapter_common/borrowed_text.hpp"
#include "meterly_adapter_common/declared_field.hpp"
#include "meterly_adapter_common/jsonl.hpp"

namespace meterly_adapter_common::jsonl {

// A nested record: an object read as T, or null for none. Any other value, or
// an object that T rejects, is kInvalidRecord, so the enclosing record fails.
template <Record T>
error_code read_nested(Value value, std::optional<T>& out) {
    simdjson::ondemand::json_type type;
    if (const error_code error = value.type().get(type)) return error;
    if (type == simdjson::ondemand::json_type::null) {
        out.reset();
        return simdjson::SUCCESS;
    }
    if (type != simdjson::ondemand::json_type::object) return kInvalidRecord;
    Object object;
    if (const error_code error = value.get_object().get(object)) return error;
    T record{};
    if (const error_code error = T::read(object, record)) return error;
    out = std::move(record);
    return simdjson::SUCCESS;
}

// The number form of any value that is a JSON number; none for every other value.
inline Read<std::optional<Number>> number_of(Value value) {
    simdjson::ondemand::json_type type;
    if (const error_code error = value.type().get(type)) return std::unexpected(error);
    if (type != simdjson::ondemand::json_type::number) return std::optional<Number>{};
    auto number = read_number(value);
    if (!number) return std::unexpected(number.error());
    return std::optional<Number>(*number);
}

// Declared fields of the common kinds (see declared_field.hpp): a count read
// with lenient_u64, a borrowed trimmed text, a nested record.
template <unsigned Index, unsigned Count>
error_code declared_count(DeclaredFields<Count>& seen, Value value, std::uint64_t& out) {
    return seen.template read<Index>([&] { return assign(out, lenient_u64(value)); });
}
template <unsigned Index, unsigned Count>
error_code declared_text(DeclaredFields<Count>& seen, Value value, std::string_view& out) {
    return seen.template read<Index>([&] { return read_non_empty_text(value, out); });
}
template <unsigned Index, unsigned Count, Record T>
error_code declared_nested(DeclaredFields<Count>& seen, Value value, std::optional<T>& out) {
    return seen.template read<Index>([&] { return read_nested(value, out); });
}

}  // namespace meterly_adapter_common::jsonl
