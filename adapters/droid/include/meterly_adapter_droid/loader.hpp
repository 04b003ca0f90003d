#pragma once
// Entry point of the "droid" source: one snapshot entry per session.

#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_droid::loader {

// The latest settings file of each session id, newest first.
meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_core::pricing::PricingMap& catalog);

}  // namespace meterly_adapter_droid::loader
