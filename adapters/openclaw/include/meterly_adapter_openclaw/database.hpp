#pragma once
// The OpenClaw agent databases (paths.hpp finds them): their "transcript_events"
// table holds the same event records as the session logs, one per row.

#include <filesystem>
#include <vector>

#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_openclaw::database {

// The entries of every database of the root, database after database, each in
// the order of (session, sequence). Never fails: a database that cannot be
// opened or queried gives nothing, a failed step keeps the rows read before it,
// and a row without a session or a readable event is skipped. A row whose
// event is NULL but which holds it zstd-compressed in "event_zstd" is read from
// that; a blob that does not decompress costs only its row.
std::vector<meterly_core::types::LoadedEntry> load_database_entries(const std::filesystem::path& root,
                                                                    const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_openclaw::database
