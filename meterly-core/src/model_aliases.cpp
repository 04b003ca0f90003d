#include "meterly_core/model_aliases.hpp"

namespace meterly_core::model_aliases {

std::string resolve_model_name(std::string_view name) { return std::string(name); }

}  // namespace meterly_core::model_aliases
