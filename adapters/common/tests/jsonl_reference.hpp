/*
 * check_document accepts only an object or array at the top and walks it through check_value.
 * check_value dispatches on the value's type and recurses into check_object and check_array with
 * the depth raised by one. Keys and strings are read through simdjson's unescaping, and numbers
 * through the adapters' read_number. verdicts() starts two iterations over one padded copy of the
 * text with the same parser, because the first walk consumes the document.
 */
#pragma once
// The whole-document check in its plain, slow form, as the reference for
// validate_document: every value is visited and every string, key or value, is
// unescaped by the parser itself. validate_document must give the same verdict
// for every text.

#include <simdjson.h>

#include <string>
#include <string_view>

#include "meterly_adapter_common/jsonl.hpp"

namespace jsonl_reference {

using meterly_adapter_common::jsonl::Array;
using meterly_adapter_common::jsonl::error_code;
using meterly_adapter_common::jsonl::kMaxDepth;
using meterly_adapter_common::jsonl::Object;
using meterly_adapter_common::jsonl::Value;
using simdjson::ondemand::json_type;

// Declared ahead because check_object and check_array call check_value, which in turn calls them.
inline error_code check_value(Value value, unsigned depth);

inline error_code check_object(Object& object, unsigned depth) {
    for (auto result : object) {
        simdjson::ondemand::field field;
        // An error from the iteration itself, such as a missing comma or colon, ends the check at
        // once.
        if (const error_code error = std::move(result).get(field)) return error;
        std::string_view key;
        // The key is unescaped only for its error: an invalid escape in a key fails even though
        // the key is never used.
        if (const error_code error = field.unescaped_key().get(key)) return error;
        if (const error_code error = check_value(field.value(), depth + 1)) return error;
    }
    return simdjson::SUCCESS;
}

inline error_code check_array(Array& array, unsigned depth) {
    for (auto result : array) {
        Value element;
        if (const error_code error = std::move(result).get(element)) return error;
        if (const error_code error = check_value(element, depth + 1)) return error;
    }
    return simdjson::SUCCESS;
}

inline error_code check_value(Value value, unsigned depth) {
    // The top-level container's members are checked at depth 1, so a value at nesting depth
    // kMaxDepth or deeper gives DEPTH_ERROR before anything of it is read.
    if (depth >= kMaxDepth) return simdjson::DEPTH_ERROR;
    json_type type;
    if (const error_code error = value.type().get(type)) return error;
    switch (type) {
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
            std::string_view text;
            // get_string unescapes the whole string; its error code is the verdict.
            return value.get_string().get(text);
        }
        case json_type::number: {
            // Numbers follow read_number, so the reference accepts exactly the numbers the
            // adapters' readers accept.
            const auto number = meterly_adapter_common::jsonl::read_number(value);
            return number ? simdjson::SUCCESS : number.error();
        }
        case json_type::boolean: {
            bool flag = false;
            return value.get_bool().get(flag);
        }
        case json_type::null: {
            bool is_null = false;
            if (const error_code error = value.is_null().get(is_null)) return error;
            // A value typed null for which is_null reports false is turned into N_ATOM_ERROR.
            return is_null ? simdjson::SUCCESS : simdjson::N_ATOM_ERROR;
        }
    }
    // Reached only if type() yields a value outside the cases above.
    return simdjson::TAPE_ERROR;
}

inline error_code check_document(simdjson::ondemand::document& document) {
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
        // A scalar document such as "5" or "null" is refused.
        return simdjson::INCORRECT_TYPE;
    }
    const char* trailing = nullptr;
    // After a full walk, current_location gives OUT_OF_BOUNDS only at the end of the document. Any
    // other result, including success at leftover text such as a second value, counts as trailing
    // content.
    if (document.current_location().get(trailing) != simdjson::OUT_OF_BOUNDS) return simdjson::TRAILING_CONTENT;
    return simdjson::SUCCESS;
}

// The verdicts of the reference and of validate_document for one text.
struct Verdicts {
    // Verdict of check_document. Both fields stay false when the parser cannot even start
    // iterating the text.
    bool reference = false;
    bool checked = false;
};

// The padding is made of backslashes, so a check that reads past the text shows.
inline Verdicts verdicts(simdjson::ondemand::parser& parser, std::string_view json) {
    // Backslashes after a text that ends inside a string would start an escape, so a check that
    // reads into the padding gives a different verdict. The length passed to iterate is
    // json.size(), and the capacity is the padded size.
    std::string padded(json);
    padded.append(simdjson::SIMDJSON_PADDING, '\\');
    Verdicts out;
    simdjson::ondemand::document document;
    if (parser.iterate(padded.data(), json.size(), padded.size()).get(document)) return out;
    out.reference = check_document(document) == simdjson::SUCCESS;
    if (parser.iterate(padded.data(), json.size(), padded.size()).get(document)) return out;
    // validate_document gets the unpadded view, of the same length given to iterate.
    out.checked = meterly_adapter_common::jsonl::validate_document(
                      document, std::string_view(padded.data(), json.size())) == simdjson::SUCCESS;
    return out;
}

}  // namespace jsonl_reference
