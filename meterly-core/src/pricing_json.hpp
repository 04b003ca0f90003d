#pragma once
// Typed field readers for the price documents. A field that is absent or null
// reads as nothing; a field of the wrong type fails the record that holds it.

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace meterly_core::pricing::json {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Parses a whole document into the parser (which then owns its values); the
// root when the text is JSON.
inline std::optional<element> parse_document(simdjson::dom::parser& parser, std::string_view text) {
    element root;
    if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
    return root;
}

// The same, when the root is an object.
inline std::optional<simdjson::dom::object> parse_object(simdjson::dom::parser& parser, std::string_view text) {
    const auto root = parse_document(parser, text);
    if (!root || root->type() != element_type::OBJECT) return std::nullopt;
    return simdjson::dom::object(*root);
}

inline bool read_f64(element value, std::optional<double>& out) {
    switch (value.type()) {
        case element_type::DOUBLE:
            out = double(value);
            return true;
        case element_type::INT64:
            out = static_cast<double>(std::int64_t(value));
            return true;
        case element_type::UINT64:
            out = static_cast<double>(std::uint64_t(value));
            return true;
        case element_type::NULL_VALUE:
            out.reset();
            return true;
        default:
            return false;
    }
}

inline bool read_u64(element value, std::optional<std::uint64_t>& out) {
    switch (value.type()) {
        case element_type::INT64: {
            const std::int64_t v = value;
            if (v < 0) return false;
            out = static_cast<std::uint64_t>(v);
            return true;
        }
        case element_type::UINT64:
            out = std::uint64_t(value);
            return true;
        case element_type::NULL_VALUE:
            out.reset();
            return true;
        default:
            return false;
    }
}

inline bool read_string(element value, std::optional<std::string>& out) {
    if (value.type() == element_type::NULL_VALUE) {
        out.reset();
        return true;
    }
    if (value.type() != element_type::STRING) return false;
    out = std::string(std::string_view(value));
    return true;
}

inline bool read_bool(element value, bool& out) {
    if (value.type() == element_type::NULL_VALUE) return true;
    if (value.type() != element_type::BOOL) return false;
    out = bool(value);
    return true;
}

inline bool read_string_array(element value, std::optional<std::vector<std::string>>& out) {
    if (value.type() == element_type::NULL_VALUE) {
        out.reset();
        return true;
    }
    if (value.type() != element_type::ARRAY) return false;
    std::vector<std::string> items;
    for (element item : simdjson::dom::array(value)) {
        if (item.type() != element_type::STRING) return false;
        items.emplace_back(std::string_view(item));
    }
    out = std::move(items);
    return true;
}

// Marks a struct field as seen; false when it was seen before (a repeated key
// makes the record unreadable).
inline bool first_sighting(std::uint32_t& seen, unsigned field) {
    const std::uint32_t bit = std::uint32_t{1} << field;
    if (seen & bit) return false;
    seen |= bit;
    return true;
}

// Reads an object field by field into a record; read_field(record, key, value,
// seen) returns false on a field it cannot read.
template <class T, class ReadField>
bool read_record(element value, T& record, ReadField&& read_field) {
    if (value.type() != element_type::OBJECT) return false;
    std::uint32_t seen = 0;
    for (auto field : simdjson::dom::object(value)) {
        if (!read_field(record, std::string_view(field.key), field.value, seen)) return false;
    }
    return true;
}

// The same for an optional member, which null leaves absent.
template <class T, class ReadField>
bool read_optional_record(element value, std::optional<T>& out, ReadField&& read_field) {
    if (value.type() == element_type::NULL_VALUE) {
        out.reset();
        return true;
    }
    T record{};
    if (!read_record(value, record, read_field)) return false;
    out = std::move(record);
    return true;
}

}  // namespace meterly_core::pricing::json
