#pragma once
// The parser's provider and pricing names, for the row reading and the tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_hermes/parser.hpp"

namespace meterly_adapter_hermes::parser {

// The provider to price under: the billing provider when it names one, else one
// inferred from the model, else "hermes".
std::string normalize_provider(std::optional<std::string_view> billing_provider, std::string_view model);

// "<provider>/<model>" first when the catalog knows it exactly, then the model.
std::vector<std::string> model_candidates(const HermesEntry& entry, const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_hermes::parser
