#pragma once
// The loader's last step, reached only by tests and the fuzz target.

#include <vector>

#include "meterly_adapter_codex/parser.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_codex::loader {

// The entries of the calls that count among the rollouts read (lineage.hpp).
std::vector<meterly_core::types::LoadedEntry> entries_of(const std::vector<parser::Rollout>& rollouts,
                                                         const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_codex::loader
