#pragma once
// The "antigravity" source: one usage entry per model call recorded in the
// Antigravity conversation databases. Unlike the other database sources, a
// database that cannot be read fails the whole source.

#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_antigravity::loader {

meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_antigravity::loader
