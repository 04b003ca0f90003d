#pragma once
// Entry point of the "pi" source: every session file below the roots, with the
// usage a forked session repeats from its parent removed, each identity once,
// in file order.

#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_pi::loader {

meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_pi::loader
