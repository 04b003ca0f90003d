#pragma once
// Entry point of the "copilot" source: telemetry records and session shutdown
// snapshots, reconciled so that each model call counts once.

#include <vector>

#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_copilot::loader {

using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

// The snapshot increments (by time), then the telemetry entries no snapshot
// covers (in file order).
meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& catalog);

}  // namespace meterly_adapter_copilot::loader
