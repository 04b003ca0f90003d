#pragma once
// User model-name aliases from METERLY_MODEL_ALIASES.

#include <string>
#include <string_view>

namespace meterly_core::model_aliases {

// The name to price under: the alias target, or the input unchanged.
std::string resolve_model_name(std::string_view name);

}  // namespace meterly_core::model_aliases
