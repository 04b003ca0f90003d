#pragma once
// User model-name aliases from METERLY_MODEL_ALIASES.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace meterly_core::model_aliases {

// Alias -> target model name.
using AliasTable = std::map<std::string, std::string, std::less<>>;

// Reads a METERLY_MODEL_ALIASES value: a JSON object of strings, or
// "alias=target" pairs separated by ",", ";" or newlines (optionally inside
// one pair of braces).
AliasTable parse_model_aliases(std::string_view value);

// The alias target of a name in the given table (with a "-fast" suffix carried
// over), or nothing when no alias applies.
std::optional<std::string> resolved_alias_in(const AliasTable& table, std::string_view name);

// The same against the process's table, read from the environment on first use.
std::optional<std::string> resolved_alias(std::string_view name);

// The name to price under: the alias target, or the input unchanged.
std::string resolve_model_name(std::string_view name);

}  // namespace meterly_core::model_aliases
