#pragma once
// Entry point of the "copilot" source: telemetry records and session shutdown
// snapshots, reconciled so that each model call counts once.

#include <vector>

#include "meterly_adapter_copilot/parser.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_copilot::loader {

using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using parser::CopilotUsageEntry;

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& catalog);

// Of the snapshots sharing a key, the latest (on equal times the later one)
// takes the place of the first; the survivors keep their order.
std::vector<CopilotUsageEntry> deduplicate_session_entries(std::vector<CopilotUsageEntry> entries);

// Snapshots are cumulative per session and model: each becomes its increment
// over the one before it (by time). The telemetry entries that the latest
// snapshot of their session and model covers (time at or before it) are
// dropped. Returns the increments, then the telemetry entries that remain.
std::vector<CopilotUsageEntry> reconcile_session_state_entries(std::vector<CopilotUsageEntry> snapshots,
                                                               std::vector<CopilotUsageEntry> telemetry);

// The entry for the driver; the unitemised remainder is priced as output and
// reported as reasoning.
LoadedEntry usage_entry_to_loaded(CopilotUsageEntry&& entry, const PricingMap& catalog);

}  // namespace meterly_adapter_copilot::loader
