#pragma once
// The OpenClaw agent databases: one per configured agent, at
// <root>/agents/<agent>/agent/openclaw-agent.sqlite, whose "transcript_events"
// table holds the same event records as the session logs, one per row.

#include <filesystem>
#include <string>
#include <vector>

#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_openclaw::sqlite {

struct AgentDatabase {
    std::filesystem::path path;
};

// The root's databases, sorted component by component. Links are not followed
// (in place of the agent directory, its "agent" directory or the file), and a
// directory that cannot be read gives nothing.
std::vector<AgentDatabase> collect_agent_databases(const std::filesystem::path& root);

// The entries of every database of the root, database after database, each in
// the order of (session, sequence). Never fails: a database that cannot be
// opened or queried gives nothing, a failed step keeps the rows read before it,
// and a row without a session or a readable event is skipped. A row whose
// event is NULL but which holds it zstd-compressed in "event_zstd" is read from
// that; a blob that does not decompress costs only its row.
std::vector<meterly_core::types::LoadedEntry> collect_sqlite_entries(const std::filesystem::path& root,
                                                                     const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_openclaw::sqlite
