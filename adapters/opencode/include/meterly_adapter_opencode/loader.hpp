#pragma once
// The "opencode" source: the database tables and the older message files of every
// OpenCode data directory, each message id once.

#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_opencode::loader {

// Fails only without a home directory when one is needed to find the data.
meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_opencode::loader
