#include "meterly_adapter_common/jsonl.hpp"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of the four hex digits at p (p + 4 <= end), or -1.
std::int32_t hex4(const char* p, const char* end) noexcept {
    if (end - p < 4) return -1;
    std::int32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_digit(p[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The first backslash in [p, end), or nullptr. Sixteen bytes at a time, inline:
// escapes are dense in message texts, and a library call per escape costs more
// than the scan itself.
const char* find_backslash(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
    const __m128i backslashes = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, backslashes));
        if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
        p += 16;
    }
    for (; p < end; ++p) {
        if (*p == '\\') return p;
    }
    return nullptr;
#else
    return static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
#endif
}

// Checks the escape at p (*p is a backslash) and returns the byte after it, or
// nullptr when it is not one unescaping accepts: the eight one-letter escapes
// and \uXXXX, where a surrogate must be a high one followed by a low one.
const char* skip_escape(const char* p, const char* end) noexcept {
    if (end - p < 2) return nullptr;
    switch (p[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return p + 2;
        case 'u': {
            const std::int32_t unit = hex4(p + 2, end);
            if (unit < 0) return nullptr;
            p += 6;
            if (unit >= 0xDC00 && unit <= 0xDFFF) return nullptr;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return nullptr;
                const std::int32_t low = hex4(p + 2, end);
                if (low < 0xDC00 || low > 0xDFFF) return nullptr;
                p += 6;
            }
            return p;
        }
        default:
            return nullptr;
    }
}

#if defined(__SSE2__)
// Bit i set when byte i of the 64 bytes at p equals one of the given bytes.
template <char... Bytes>
std::uint64_t byte_mask64(const char* p) noexcept {
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)))), ...);
        mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * i);
    }
    return mask;
}
#endif

// Checks the escapes of a raw string token: its opening quote, its bytes, its
// closing quote and nothing after but white space. The structural scan has
// already checked the UTF-8, the closing quote and the control characters, so
// escapes are all that is left, and checking them needs no copy (message texts
// are long and full of \n).
bool escapes_are_valid(std::string_view token) noexcept {
    const char* p = token.data();
    const char* const end = token.data() + token.size();
#if defined(__SSE2__)
    // Sixteen bytes at a time, 64 per step. A chunk whose backslashes are all
    // lone one-letter escapes ending inside it (by far the most common kind)
    // passes on masks alone; any other chunk is checked escape by escape.
    while (end - p >= 64) {
        std::uint64_t backslashes = byte_mask64<'\\'>(p);
        if (backslashes == 0) {
            p += 64;
            continue;
        }
        const std::uint64_t escaped = backslashes << 1;
        if ((backslashes & (escaped | (std::uint64_t{1} << 63))) == 0 &&
            (escaped & ~byte_mask64<'n', '"', 't', 'r', '/', 'b', 'f'>(p)) == 0) {
            p += 64;
            continue;
        }
        const char* const chunk = p;
        p += 64;
        while (backslashes != 0) {
            const char* const next = skip_escape(chunk + std::countr_zero(backslashes), end);
            if (next == nullptr) return false;
            if (next - chunk >= 64) {
                p = next;
                break;
            }
            // Drop the backslashes the escape covered (an escaped one among them).
            backslashes &= ~std::uint64_t{0} << (next - chunk);
        }
    }
#endif
    while ((p = find_backslash(p, end)) != nullptr) {
        if ((p = skip_escape(p, end)) == nullptr) return false;
    }
    return true;
}

error_code validate_object(Object& object, unsigned depth) {
    for (auto result : object) {
        simdjson::ondemand::field field;
        if (const error_code error = std::move(result).get(field)) return error;
        std::string_view key;
        if (const error_code error = field.unescaped_key().get(key)) return error;
        if (const error_code error = validate(field.value(), depth + 1)) return error;
    }
    return simdjson::SUCCESS;
}

error_code validate_array(Array& array, unsigned depth) {
    for (auto result : array) {
        Value element;
        if (const error_code error = std::move(result).get(element)) return error;
        if (const error_code error = validate(element, depth + 1)) return error;
    }
    return simdjson::SUCCESS;
}

}  // namespace

Read<Number> read_number(Value value) {
    simdjson::ondemand::number number;
    const error_code error = value.get_number().get(number);
    if (error == simdjson::NUMBER_ERROR) {
        // An integer wider than 64 bits lands here; it reads as the nearest float.
        // A number that is really malformed fails the float parse too.
        double d = 0;
        if (const error_code float_error = value.get_double().get(d)) return std::unexpected(float_error);
        return Number{Number::Kind::floating, 0, 0, d};
    }
    if (error) return std::unexpected(error);
    switch (number.get_number_type()) {
        case simdjson::ondemand::number_type::unsigned_integer:
            return Number{Number::Kind::unsigned_integer, number.get_uint64(), 0, 0};
        case simdjson::ondemand::number_type::signed_integer: {
            const std::int64_t i = number.get_int64();
            if (i >= 0) return Number{Number::Kind::unsigned_integer, static_cast<std::uint64_t>(i), 0, 0};
            return Number{Number::Kind::negative_integer, 0, i, 0};
        }
        case simdjson::ondemand::number_type::floating_point_number:
            break;
    }
    return Number{Number::Kind::floating, 0, 0, number.get_double()};
}

Read<std::uint64_t> lenient_u64(Value value) {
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

error_code validate(Value value, unsigned depth) {
    if (depth >= kMaxDepth) return simdjson::DEPTH_ERROR;
    const auto type = type_of(value);
    if (!type) return type.error();
    switch (*type) {
        case json_type::object: {
            Object object;
            if (const error_code error = value.get_object().get(object)) return error;
            return validate_object(object, depth);
        }
        case json_type::array: {
            Array array;
            if (const error_code error = value.get_array().get(array)) return error;
            return validate_array(array, depth);
        }
        case json_type::string: {
            return escapes_are_valid(value.raw_json_token()) ? simdjson::SUCCESS : simdjson::STRING_ERROR;
        }
        case json_type::number: {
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

error_code validate_document(simdjson::ondemand::document& document) {
    json_type type;
    if (const error_code error = document.type().get(type)) return error;
    if (type == json_type::object) {
        Object object;
        if (const error_code error = document.get_object().get(object)) return error;
        if (const error_code error = validate_object(object, 0)) return error;
    } else if (type == json_type::array) {
        Array array;
        if (const error_code error = document.get_array().get(array)) return error;
        if (const error_code error = validate_array(array, 0)) return error;
    } else {
        return simdjson::INCORRECT_TYPE;
    }
    // Only white space may follow the root value.
    const char* trailing = nullptr;
    if (document.current_location().get(trailing) != simdjson::OUT_OF_BOUNDS) return simdjson::TRAILING_CONTENT;
    document.rewind();
    return simdjson::SUCCESS;
}

}  // namespace meterly_adapter_common::jsonl
