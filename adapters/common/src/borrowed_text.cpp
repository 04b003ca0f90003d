/*
 * Reads a JSON value as a string view that borrows the parser's text. A value of another type and
 * text that is blank after trimming both read as absent. read_non_empty_text gives the same result
 * through an out-parameter and an error code.
 */
#include "meterly_adapter_common/borrowed_text.hpp"

#include "meterly_core/utils.hpp"

namespace meterly_adapter_common::jsonl {

Read<std::optional<std::string_view>> string_view_of(Value value) {
    std::string_view text;
    if (const error_code error = value.get_string().get(text)) {
        // A value of another type is not an error; it reads as no text. Any other parser error is
        // passed on.
        if (error == simdjson::INCORRECT_TYPE) return std::optional<std::string_view>{};
        return std::unexpected(error);
    }
    return std::optional<std::string_view>(text);
}

Read<std::optional<std::string_view>> non_empty_string_view(Value value) {
    auto text = string_view_of(value);
    // Errors and absent text pass through unchanged; only present text is trimmed.
    if (!text || !*text) return text;
    const std::string_view trimmed = meterly_core::utils::trim_unicode_whitespace(**text);
    if (trimmed.empty()) return std::optional<std::string_view>{};
    return std::optional<std::string_view>(trimmed);
}

error_code read_non_empty_text(Value value, std::string_view& out) {
    auto text = non_empty_string_view(value);
    if (!text) return text.error();
    // Absent or blank text leaves out as an empty view, so the caller gets the same result as for
    // an empty string.
    out = text->value_or(std::string_view{});
    return simdjson::SUCCESS;
}

}  // namespace meterly_adapter_common::jsonl
