// User model-name aliases: read once per process from METERLY_MODEL_ALIASES.

#include "meterly_core/model_aliases.hpp"

#include <simdjson.h>

#include <cstdlib>

#include "meterly_core/utils.hpp"

namespace meterly_core::model_aliases {

namespace {

// Suffix that can be aliased through its base name: the alias target of the base gets the suffix
// put back on.
constexpr std::string_view kFastSuffix = "-fast";

// The JSON form: an object whose values are all strings.
std::optional<AliasTable> parse_json_object(std::string_view value) {
    // Any parse error, a root that is not an object, or one value that is not a string rejects the
    // whole text, so the caller can fall back to the pair form; a repeated key keeps its last
    // value.
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(value);
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS) return std::nullopt;
    simdjson::dom::object object;
    if (root.get(object) != simdjson::SUCCESS) return std::nullopt;
    AliasTable table;
    for (auto member : object) {
        std::string_view target;
        if (member.value.get(target) != simdjson::SUCCESS) return std::nullopt;
        table.insert_or_assign(std::string(member.key), std::string(target));
    }
    return table;
}

// Reads "alias=target" pieces split on ',', ';' or newline, each split at its first '='; a piece
// with no '=' or with an empty side after trimming is skipped. Example: "a=b; c = d,x" yields a→b
// and c→d.
AliasTable parse_pairs(std::string_view value) {
    AliasTable table;
    while (true) {
        const std::size_t end = value.find_first_of(",;\n");
        const std::string_view piece = value.substr(0, end);
        const std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view alias = utils::trim_unicode_whitespace(piece.substr(0, eq));
            const std::string_view target = utils::trim_unicode_whitespace(piece.substr(eq + 1));
            if (!alias.empty() && !target.empty()) table.insert_or_assign(std::string(alias), std::string(target));
        }
        // The last piece has no separator after it, so the loop ends once that piece is read.
        if (end == std::string_view::npos) break;
        value.remove_prefix(end + 1);
    }
    return table;
}

const AliasTable& process_table() {
    // Built once, on the first call; an unset variable or text that is not valid UTF-8 gives an
    // empty table.
    static const AliasTable table = [] {
        const char* raw = std::getenv("METERLY_MODEL_ALIASES");
        if (raw == nullptr) return AliasTable{};
        const std::string_view value(raw);
        if (!simdjson::validate_utf8(value.data(), value.size())) return AliasTable{};
        return parse_model_aliases(value);
    }();
    return table;
}

}  // namespace

AliasTable parse_model_aliases(std::string_view value) {
    value = utils::trim_unicode_whitespace(value);
    // Text starting with '{' is tried as JSON first; if that fails and it ends with '}', the
    // braces are stripped and the inside is read as pairs, so "{a=b}" still maps a to b.
    if (!value.empty() && value.front() == '{') {
        if (auto table = parse_json_object(value)) return std::move(*table);
        if (value.size() > 1 && value.back() == '}') value = value.substr(1, value.size() - 2);
    }
    return parse_pairs(value);
}

std::optional<std::string> resolved_alias_in(const AliasTable& table, std::string_view name) {
    if (table.empty()) return std::nullopt;
    // An alias whose target is empty, which the JSON form can produce, is treated as absent.
    if (auto it = table.find(name); it != table.end() && !it->second.empty()) return it->second;
    // Example: with base→other in the table, "base-fast" resolves to "other-fast".
    if (name.size() > 4 && name.ends_with(kFastSuffix)) {
        const std::string_view base = name.substr(0, name.size() - kFastSuffix.size());
        if (auto it = table.find(base); it != table.end() && !it->second.empty()) {
            return it->second + std::string(kFastSuffix);
        }
    }
    return std::nullopt;
}

std::optional<std::string> resolved_alias(std::string_view name) { return resolved_alias_in(process_table(), name); }

std::string resolve_model_name(std::string_view name) {
    if (auto target = resolved_alias(name)) return std::move(*target);
    return std::string(name);
}

}  // namespace meterly_core::model_aliases
