/*
 * Reads environment variables and turns their text into filesystem paths. The result is either one
 * trimmed path or a comma-separated list whose pieces are trimmed, with blank pieces dropped. The
 * value parsers take an optional string, so they serve both environment lookups and values that
 * callers supply. Rules decide how non-UTF-8 and empty values count.
 */
#include "meterly_adapter_common/env_paths.hpp"

#include <cstdlib>

#include "meterly_core/utils.hpp"

namespace meterly_adapter_common {

std::optional<std::string_view> env_value(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable gives nullopt, while a set but empty one gives an empty view.
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

std::vector<std::filesystem::path> split_path_list(std::string_view text) {
    std::vector<std::filesystem::path> pieces;
    while (true) {
        const std::size_t comma = text.find(',');
        // substr(0, npos) takes the rest of the text once no comma is left. Example: " a, ,b "
        // gives "a" and "b", and the blank middle piece is dropped.
        const std::string_view piece = meterly_core::utils::trim_unicode_whitespace(text.substr(0, comma));
        if (!piece.empty()) pieces.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return pieces;
}

std::optional<std::vector<std::filesystem::path>> path_list_from_value(std::optional<std::string_view> value,
                                                                       PathListRules rules) {
    if (!value) return std::nullopt;
    if (!meterly_core::utils::is_valid_utf8(*value)) {
        if (rules.non_utf8 == NonUtf8Value::unset) return std::nullopt;
        // Text that is not valid UTF-8 is neither split nor trimmed; it becomes one path exactly
        // as given.
        return std::vector<std::filesystem::path>{std::filesystem::path(*value)};
    }
    // unset_when_blank treats a whitespace-only value as unset. unset_when_no_piece also catches
    // values such as ",,". Under any other rule, an empty list is returned as a real, empty
    // configuration.
    if (rules.empty == EmptyValue::unset_when_blank && meterly_core::utils::trim_unicode_whitespace(*value).empty()) {
        return std::nullopt;
    }
    auto pieces = split_path_list(*value);
    if (pieces.empty() && rules.empty == EmptyValue::unset_when_no_piece) return std::nullopt;
    return pieces;
}

std::optional<std::vector<std::filesystem::path>> env_path_list(const char* name, PathListRules rules) {
    return path_list_from_value(env_value(name), rules);
}

std::optional<std::filesystem::path> env_single_path(const char* name) {
    return single_path_from_value(env_value(name));
}

std::optional<std::filesystem::path> single_path_from_value(std::optional<std::string_view> value) {
    // Non-UTF-8 text is refused here, unlike the list form, which can keep it.
    if (!value || !meterly_core::utils::is_valid_utf8(*value)) return std::nullopt;
    const std::string_view trimmed = meterly_core::utils::trim_unicode_whitespace(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::filesystem::path(trimmed);
}

}  // namespace meterly_adapter_common
