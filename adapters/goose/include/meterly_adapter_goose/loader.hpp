#pragma once
// The "goose" source: one usage entry per Goose session.

#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_goose::loader {

// Fails only without a home directory when "GOOSE_PATH_ROOT" does not name the data.
meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_goose::loader
