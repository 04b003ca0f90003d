#include "meterly_adapter_common/jsonl.hpp"

#include "meterly_adapter_common/json_escapes.hpp"
#include "meterly_core/utils.hpp"

namespace meterly_adapter_common::jsonl {

namespace {

using simdjson::ondemand::json_type;

// The value's JSON type, or the fault of its first byte.
Read<json_type> type_of(Value& value) {
    json_type type;
    if (const error_code error = value.type().get(type)) return std::unexpected(error);
    return type;
}

[[gnu::always_inline]] inline error_code check_value(Value value, unsigned depth);

// Whether the number written at `p` is an integer of at most 18 digits without
// a leading zero, followed by white space or a structural character: the form
// of nearly every number in these logs. read_number takes every such number
// (an integer of the signed 64-bit range), so the check need not parse it; any
// other number is left to read_number. Like the parser, this reads the digits
// up to the first other byte, which a document always has.
[[gnu::always_inline]] inline bool is_short_integer(const char* p) {
    if (*p == '-') ++p;
    const char* const digits = p;
    while (static_cast<unsigned char>(*p - '0') <= 9) ++p;
    const auto count = p - digits;
    if (count == 0 || count > 18 || (count > 1 && *digits == '0')) return false;
    switch (*p) {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
        case ',':
        case ':':
        case '[':
        case ']':
        case '{':
        case '}':
            return true;
        default:
            return false;
    }
}

error_code check_object(Object& object, unsigned depth) {
    for (auto result : object) {
        simdjson::ondemand::field field;
        if (const error_code error = std::move(result).get(field)) return error;
        // The key is a string: left alone, like string values (see check_value).
        if (const error_code error = check_value(field.value(), depth + 1)) return error;
    }
    return simdjson::SUCCESS;
}

error_code check_array(Array& array, unsigned depth) {
    for (auto result : array) {
        Value element;
        if (const error_code error = std::move(result).get(element)) return error;
        if (const error_code error = check_value(element, depth + 1)) return error;
    }
    return simdjson::SUCCESS;
}

// Walks the value completely and reports the first fault of its structure, its
// numbers or its literals. The bytes of strings are not read: the parser steps
// over them by the structural index, and their escapes are checked over the
// whole text at once (escapes_are_valid). Inlined into the loops over objects
// and arrays: most values are scalars, and a call for each cost a fifth of the
// walk.
[[gnu::always_inline]] inline error_code check_value(Value value, unsigned depth) {
    if (depth >= kMaxDepth) return simdjson::DEPTH_ERROR;
    const auto type = type_of(value);
    if (!type) return type.error();
    switch (*type) {
        case json_type::object: {
            Object object;
            if (const error_code error = value.get_object().get(object)) return error;
            return check_object(object, depth);
        }
        case json_type::array: {
            Array array;
            if (const error_code error = value.get_array().get(array)) return error;
            return check_array(array, depth);
        }
        case json_type::string: {
            // Taken (not left for the parser to skip), so that what follows it is
            // checked as what follows a value: skipping a string followed by ':'
            // takes it for a key and would let ["a":"b"}] through.
            simdjson::ondemand::raw_json_string raw;
            return value.get_raw_json_string().get(raw);
        }
        case json_type::number: {
            // Left unconsumed either way, as get_number leaves a number: the
            // parser steps over it.
            if (is_short_integer(value.raw_json_token().data())) return simdjson::SUCCESS;
            const auto number = read_number(value);
            return number ? simdjson::SUCCESS : number.error();
        }
        case json_type::boolean: {
            bool flag = false;
            return value.get_bool().get(flag);
        }
        case json_type::null: {
            bool is_null = false;
            if (const error_code error = value.is_null().get(is_null)) return error;
            return is_null ? simdjson::SUCCESS : simdjson::N_ATOM_ERROR;
        }
    }
    return simdjson::TAPE_ERROR;
}

}  // namespace

Read<Number> read_number(Value value) {
    // The nearest float. Floats are never taken from get_number: for a number
    // written with 19 or more significant digits it gives 0 in this simdjson.
    const auto as_float = [&]() -> Read<Number> {
        double d = 0;
        if (const error_code error = value.get_double().get(d)) return std::unexpected(error);
        return Number{Number::Kind::floating, 0, 0, d};
    };
    simdjson::ondemand::number_type type{};
    const error_code type_error = value.get_number_type().get(type);
    if (type_error && type_error != simdjson::NUMBER_ERROR) return std::unexpected(type_error);
    if (type_error || type == simdjson::ondemand::number_type::floating_point_number) return as_float();
    simdjson::ondemand::number number;
    const error_code error = value.get_number().get(number);
    // An integer wider than 64 bits lands here; it reads as the nearest float.
    // A number that is really malformed fails the float parse too.
    if (error == simdjson::NUMBER_ERROR) return as_float();
    if (error) return std::unexpected(error);
    switch (number.get_number_type()) {
        case simdjson::ondemand::number_type::unsigned_integer:
            return Number{Number::Kind::unsigned_integer, number.get_uint64(), 0, 0};
        case simdjson::ondemand::number_type::signed_integer: {
            const std::int64_t i = number.get_int64();
            if (i >= 0) return Number{Number::Kind::unsigned_integer, static_cast<std::uint64_t>(i), 0, 0};
            return Number{Number::Kind::negative_integer, 0, i, 0};
        }
        default:
            return as_float();
    }
}

Read<std::uint64_t> lenient_u64(Value value) {
    // Nearly every count is a non-negative integer, which the parser's unsigned
    // read takes (and read_number would read as the same integer): one parse of
    // it, where asking for its type and then its value parses it twice. Any
    // other value is left as it was, for the general path below.
    std::uint64_t count = 0;
    if (value.get_uint64().get(count) == simdjson::SUCCESS) return count;
    const auto type = type_of(value);
    if (!type) return std::unexpected(type.error());
    if (*type != json_type::number) return std::uint64_t{0};
    const auto number = read_number(value);
    if (!number) return std::unexpected(number.error());
    return number->kind == Number::Kind::unsigned_integer ? number->u : 0;
}

Read<std::optional<std::int64_t>> lenient_i64(Value value) {
    const auto type = type_of(value);
    if (!type) return std::unexpected(type.error());
    if (*type != json_type::number) return std::optional<std::int64_t>{};
    const auto number = read_number(value);
    if (!number) return std::unexpected(number.error());
    switch (number->kind) {
        case Number::Kind::unsigned_integer:
            if (number->u > static_cast<std::uint64_t>(INT64_MAX)) return std::optional<std::int64_t>{};
            return std::optional<std::int64_t>(static_cast<std::int64_t>(number->u));
        case Number::Kind::negative_integer:
            return std::optional<std::int64_t>(number->i);
        case Number::Kind::floating:
            break;
    }
    return std::optional<std::int64_t>{};
}

Read<std::optional<double>> lenient_f64(Value value) {
    const auto type = type_of(value);
    if (!type) return std::unexpected(type.error());
    if (*type != json_type::number) return std::optional<double>{};
    const auto number = read_number(value);
    if (!number) return std::unexpected(number.error());
    switch (number->kind) {
        case Number::Kind::unsigned_integer:
            return std::optional<double>(static_cast<double>(number->u));
        case Number::Kind::negative_integer:
            return std::optional<double>(static_cast<double>(number->i));
        case Number::Kind::floating:
            break;
    }
    return std::optional<double>(number->d);
}

Read<std::optional<std::string>> non_empty_string(Value value) {
    std::string_view text;
    if (const error_code error = value.get_string().get(text)) {
        if (error == simdjson::INCORRECT_TYPE) return std::optional<std::string>{};
        return std::unexpected(error);
    }
    return meterly_core::utils::non_empty_json_string(text);
}

Read<std::optional<std::string>> lenient_string(Value value) {
    std::string_view text;
    if (const error_code error = value.get_string().get(text)) {
        if (error == simdjson::INCORRECT_TYPE) return std::optional<std::string>{};
        return std::unexpected(error);
    }
    return std::optional<std::string>(std::in_place, text);
}

error_code validate_document(simdjson::ondemand::document& document, std::string_view json) {
    json_type type;
    if (const error_code error = document.type().get(type)) return error;
    if (type == json_type::object) {
        Object object;
        if (const error_code error = document.get_object().get(object)) return error;
        if (const error_code error = check_object(object, 0)) return error;
    } else if (type == json_type::array) {
        Array array;
        if (const error_code error = document.get_array().get(array)) return error;
        if (const error_code error = check_array(array, 0)) return error;
    } else {
        return simdjson::INCORRECT_TYPE;
    }
    // Only white space may follow the root value.
    const char* trailing = nullptr;
    if (document.current_location().get(trailing) != simdjson::OUT_OF_BOUNDS) return simdjson::TRAILING_CONTENT;
    if (!escapes_are_valid(json)) return simdjson::STRING_ERROR;
    document.rewind();
    return simdjson::SUCCESS;
}

}  // namespace meterly_adapter_common::jsonl
