#pragma once
// Entry point of the "claude" source.

#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_claude::loader {

// One entry per API call of every Claude Code transcript (calls.hpp), priced
// from the run's catalog, with cache writes priced by lifetime. Never fails:
// missing or unreadable files give fewer entries.
meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_claude::loader
