#pragma once
// Tolerant JSON field readers and JSON-lines reading over simdjson On-Demand.
//
// Readers never reject a value for its type: an unexpected value reads as zero or
// absent. Only a fault of the JSON text itself is reported (as a simdjson error
// code), which makes the enclosing record fail and `records` skip the line.
//
// A record type T provides
//     static simdjson::error_code read(simdjson::ondemand::object& object, T& out);
// which visits the object's fields once (see FieldSet for repeated keys).

#include <simdjson.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_common/files.hpp"
#include "meterly_core/fast.hpp"

namespace meterly_adapter_common::jsonl {

using simdjson::error_code;
using Value = simdjson::ondemand::value;
using Object = simdjson::ondemand::object;

template <class T>
using Read = std::expected<T, error_code>;

Read<std::uint64_t> lenient_u64(Value value);
Read<std::optional<std::int64_t>> lenient_i64(Value value);
Read<std::optional<double>> lenient_f64(Value value);
Read<std::optional<std::string>> non_empty_string(Value value);

// Tracks which declared keys a record has seen; a declared key seen twice makes
// the record invalid (returns false from first()).
class FieldSet {
public:
    bool first(unsigned index) noexcept {
        const std::uint64_t bit = std::uint64_t{1} << index;
        if (seen_ & bit) return false;
        seen_ |= bit;
        return true;
    }

private:
    std::uint64_t seen_ = 0;
};

// Error code used when a record's own rules reject it (e.g. a repeated key).
inline constexpr error_code kInvalidRecord = simdjson::INCORRECT_TYPE;

// Declared here, defined below (templates):
//   lenient_object<T>(value) -> Read<std::optional<T>>: an object that reads as T, else none
//       (a record rejected by its own rules is none; a JSON text fault is an error);
//   lenient_array<T>(value)  -> Read<std::optional<std::vector<T>>>: the elements that read as T;
//   lenient_vec<T>(value)    -> Read<std::vector<T>>: the same, empty instead of none;
//   records<T>(file, prefilter, parser, sink): calls sink(T&&) for every line of the file that
//       passes the prefilter and parses as exactly one T; other lines are skipped silently.

}  // namespace meterly_adapter_common::jsonl
