#pragma once
// Session shutdown snapshots are cumulative per session, model and chain (a
// chain starts again where the agent restarted its counters); telemetry records
// each call. Reconciled, each model call counts once.

#include <vector>

#include "meterly_adapter_copilot/parser.hpp"

namespace meterly_adapter_copilot::snapshots {

using parser::CopilotUsageEntry;

// Of the snapshots sharing a key, the latest (on equal times the later one)
// takes the place of the first; the survivors keep their order.
std::vector<CopilotUsageEntry> deduplicate_session_entries(std::vector<CopilotUsageEntry> entries);

// Snapshots are cumulative per session, model and chain: each becomes its
// increment over the one before it (by time, then position; floored at 0), and
// the first of a chain counts whole. The telemetry entries that the latest
// snapshot of their session and model (of any chain) covers (time at or before
// it) are dropped. Returns the increments, then the telemetry entries that
// remain.
std::vector<CopilotUsageEntry> reconcile_session_state_entries(std::vector<CopilotUsageEntry> snapshots,
                                                               std::vector<CopilotUsageEntry> telemetry);

}  // namespace meterly_adapter_copilot::snapshots
