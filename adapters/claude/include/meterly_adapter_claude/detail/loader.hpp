#pragma once
// The last step of the load, reached only by tests.

#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_claude/parser.hpp"
#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_claude::loader {

// The model, then "anthropic/<model>".
std::vector<std::string> claude_model_candidates(std::string_view model);

// The entry of one call: its message id within its session, priced at its time.
meterly_core::types::LoadedEntry entry_of(parser::CallLine&& call, const meterly_core::pricing::PricingMap& pricing,
                                          meterly_adapter_common::CandidateMemo& candidates);

}  // namespace meterly_adapter_claude::loader
