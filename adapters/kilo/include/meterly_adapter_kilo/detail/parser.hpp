#pragma once
// The parser's pricing names, for its tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_kilo/parser.hpp"

namespace meterly_adapter_kilo::parser {

// "<provider>/<model>" first when the catalog holds that name exactly (provider
// "-" written "_"; never for the providers "kilo" and "unknown"), then the model.
std::vector<std::string> model_candidates(std::string_view model, std::optional<std::string_view> provider,
                                          const PricingMap& pricing);

}  // namespace meterly_adapter_kilo::parser
