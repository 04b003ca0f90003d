#pragma once
// Tolerant JSON field readers and whole-document reading over simdjson On-Demand.
//
// Readers never reject a value for its type: an unexpected value reads as zero or
// absent. Only a fault of the JSON text itself is reported (as a simdjson error
// code), which makes the enclosing record fail and read_records skip the line.
//
// A record type T provides
//     static simdjson::error_code read(simdjson::ondemand::object& object, T& out);
// which visits the object's fields once, in order, dispatching on the unescaped key
// (for_each_field does this). A declared key seen twice makes the record invalid
// (DeclaredFields, declared_field.hpp). Keys the record does not know are left alone.
//
// Documents are always entered through read_document (read_records in
// jsonl_reader.hpp, JsonTextReader in json_text.hpp): it checks
// the whole text first (On-Demand alone would never look at the fields a record
// skips), so T::read and the readers below only meet well-formed JSON.

#include <simdjson.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "meterly_adapter_common/files.hpp"

namespace meterly_adapter_common::jsonl {

using simdjson::error_code;
using Value = simdjson::ondemand::value;
using Object = simdjson::ondemand::object;
using Array = simdjson::ondemand::array;
using Parser = simdjson::ondemand::parser;

template <class T>
using Read = std::expected<T, error_code>;

// Error code used when a record's own rules reject it (e.g. a repeated key).
inline constexpr error_code kInvalidRecord = simdjson::INCORRECT_TYPE;

// Nesting deeper than this is refused as a JSON fault (simdjson's own default).
inline constexpr unsigned kMaxDepth = 1024;

// A JSON number in one of its three forms.
struct Number {
    enum class Kind { unsigned_integer, negative_integer, floating };
    Kind kind = Kind::unsigned_integer;
    std::uint64_t u = 0;  // unsigned_integer
    std::int64_t i = 0;   // negative_integer
    double d = 0;         // floating: written with a fraction or exponent, or an integer beyond 64 bits
};

// The number form of a value known to be a number; a malformed number, or one
// beyond the range of a 64-bit float (1e400), is an error.
Read<Number> read_number(Value value);

// The non-negative integer, else 0.
Read<std::uint64_t> lenient_u64(Value value);
// An integer in the signed 64-bit range, else none.
Read<std::optional<std::int64_t>> lenient_i64(Value value);
// Any number as a 64-bit float (nearest float for integers it cannot hold), else none.
Read<std::optional<double>> lenient_f64(Value value);
// A string trimmed of Unicode white space when something remains, else none.
Read<std::optional<std::string>> non_empty_string(Value value);
// A string exactly as written (unescaped), else none.
Read<std::optional<std::string>> lenient_string(Value value);

// Checks a whole document (object or array at its root, nothing but white space
// after it) and rewinds it for reading. `json` is the text the document was
// iterated from (its string escapes are checked over it in one pass). Scalar
// documents are INCORRECT_TYPE.
error_code validate_document(simdjson::ondemand::document& document, std::string_view json);

template <class T>
concept Record = std::default_initializable<T> && requires(Object& object, T& out) {
    { T::read(object, out) } -> std::same_as<error_code>;
};

// Calls visit(std::string_view key, Value value) -> error_code for every field in
// order; the key is unescaped. Stops at the first error and returns it.
template <class Visit>
error_code for_each_field(Object& object, Visit&& visit) {
    for (auto result : object) {
        simdjson::ondemand::field field;
        if (const error_code error = std::move(result).get(field)) return error;
        std::string_view key;
        if (const error_code error = field.unescaped_key().get(key)) return error;
        if (const error_code error = visit(key, field.value())) return error;
    }
    return simdjson::SUCCESS;
}

// Stores a reader's result in `target`, or passes its error on:
//     if (auto e = assign(out.tokens, lenient_u64(value))) return e;
template <class Target, class T>
error_code assign(Target& target, Read<T>&& read) {
    if (!read) return read.error();
    target = std::move(*read);
    return simdjson::SUCCESS;
}

// An object read as T; none for a non-object or an object that T rejects (the
// reason is discarded). A record given up half-way is skipped by the parser when
// the enclosing object or array moves on.
template <Record T>
Read<std::optional<T>> lenient_object(Value value) {
    Object object;
    if (const error_code error = value.get_object().get(object)) {
        if (error == simdjson::INCORRECT_TYPE) return std::optional<T>{};
        return std::unexpected(error);
    }
    T out{};
    if (T::read(object, out) != simdjson::SUCCESS) return std::optional<T>{};
    return std::optional<T>(std::move(out));
}

namespace detail {

// One array element as T: records through lenient_object, strings as written,
// numbers of the matching form; anything else is none.
template <class T>
Read<std::optional<T>> read_element(Value value) {
    if constexpr (Record<T>) {
        return lenient_object<T>(value);
    } else if constexpr (std::same_as<T, std::string>) {
        return lenient_string(value);
    } else if constexpr (std::same_as<T, std::uint64_t>) {
        simdjson::ondemand::json_type type;
        if (const error_code error = value.type().get(type)) return std::unexpected(error);
        if (type != simdjson::ondemand::json_type::number) return std::optional<T>{};
        auto number = read_number(value);
        if (!number) return std::unexpected(number.error());
        if (number->kind != Number::Kind::unsigned_integer) return std::optional<T>{};
        return std::optional<T>(number->u);
    } else if constexpr (std::same_as<T, std::int64_t>) {
        return lenient_i64(value);
    } else if constexpr (std::same_as<T, double>) {
        return lenient_f64(value);
    } else {
        static_assert(Record<T>, "lenient_array: unsupported element type");
    }
}

}  // namespace detail

// The elements of an array that read as T, in order, the others dropped; none for
// a non-array.
template <class T>
Read<std::optional<std::vector<T>>> lenient_array(Value value) {
    Array array;
    if (const error_code error = value.get_array().get(array)) {
        if (error == simdjson::INCORRECT_TYPE) return std::optional<std::vector<T>>{};
        return std::unexpected(error);
    }
    std::vector<T> out;
    for (auto result : array) {
        Value element;
        if (const error_code error = std::move(result).get(element)) return std::unexpected(error);
        auto item = detail::read_element<T>(element);
        if (!item) return std::unexpected(item.error());
        if (*item) out.push_back(std::move(**item));
    }
    return std::optional<std::vector<T>>(std::move(out));
}

// Like lenient_array, with an empty list instead of none.
template <class T>
Read<std::vector<T>> lenient_vec(Value value) {
    auto array = lenient_array<T>(value);
    if (!array) return std::unexpected(array.error());
    if (!*array) return std::vector<T>{};
    return std::move(**array);
}

// Parses `length` bytes at `data` (with `capacity` bytes readable from `data`, at
// least length + SIMDJSON_PADDING) as exactly one JSON object read as T.
template <Record T>
Read<T> read_document(Parser& parser, const char* data, std::size_t length, std::size_t capacity) {
    simdjson::ondemand::document document;
    if (const error_code error = parser.iterate(data, length, capacity).get(document)) return std::unexpected(error);
    if (const error_code error = validate_document(document, std::string_view(data, length))) {
        return std::unexpected(error);
    }
    Object object;
    if (const error_code error = document.get_object().get(object)) return std::unexpected(error);
    T out{};
    if (const error_code error = T::read(object, out)) return std::unexpected(error);
    return out;
}

// A whole file as one JSON object read as T.
template <Record T>
Read<T> read_document(Parser& parser, const FileBytes& file) {
    return read_document<T>(parser, file.data(), file.size(), file.capacity_from(file.data()));
}

}  // namespace meterly_adapter_common::jsonl
