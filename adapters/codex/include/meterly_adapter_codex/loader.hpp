#pragma once
// Entry point of the "codex" source.

#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_codex::loader {

// Every model call of the Codex CLI rollout files, each once (see lineage.hpp),
// priced with the run's catalog under the model the thread recorded. The
// event's session is the thread the call counts in, its id the call's usages.
// The output count holds the reasoning tokens (reported apart as well). Never
// fails: missing or unreadable files give fewer entries.
meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_codex::loader
