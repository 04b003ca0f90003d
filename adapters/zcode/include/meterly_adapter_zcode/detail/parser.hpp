#pragma once
// The parser's provider and pricing-name rules, for its tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_zcode/parser.hpp"

namespace meterly_adapter_zcode::parser {

// Whether the provider (trimmed, ASCII case ignored) names Z.ai.
bool is_zai_provider(std::optional<std::string_view> provider);

// The names the row's model may be priced under: the model, its lower-case
// form, and for a Z.ai row both again under "zai/"; adjacent repeats dropped.
std::vector<std::string> model_candidates(std::string_view model, bool zai);

}  // namespace meterly_adapter_zcode::parser
