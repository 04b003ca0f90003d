#pragma once
// The "zcode" source: one usage entry per completed model call in the ZCode
// usage databases.

#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_zcode::loader {

// Never fails: a database that cannot be read costs only its own calls.
meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_zcode::loader
