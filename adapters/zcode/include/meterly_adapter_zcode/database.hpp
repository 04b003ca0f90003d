#pragma once
// The ZCode usage database: its "model_usage" table holds one row per model
// call, joined to the "session" table for the session's directory and version.
// Older databases lack some columns; the query reads 0 or NULL in their place.

#include <filesystem>
#include <string>
#include <vector>

#include "meterly_adapter_common/sqlite.hpp"
#include "meterly_adapter_zcode/parser.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_zcode::database {

// The columns of the usage query, in result order.
enum Column : int {
    kId,
    kSessionId,
    kStartedAt,
    kModelId,
    kInputTokens,
    kOutputTokens,
    kCacheCreationTokens,
    kCacheReadTokens,
    kTotalTokens,
    kProviderId,
    kDirectory,
    kVersion,
};

// The usage query for the optional columns the tables have.
struct Layout {
    bool cache_creation = false;
    bool cache_read = false;
    bool computed_total = false;
    bool provider_id = false;
    bool session_version = false;  // "session-versioned" when set, else "legacy"
};
std::string usage_query(const Layout& layout);

// Reads the current row of the usage query into `row` (its texts reuse their
// capacity from row to row); false when a required text column is NULL. Counts
// that are negative, NULL or text without leading digits read as 0.
bool read_row(const meterly_adapter_common::sqlite::Statement& statement, parser::ZCodeRow& row);

// One database's entries in row order. The connection waits up to 5 s for a
// lock held by the running agent and refuses writes. Never fails: a database
// that cannot be opened, inspected or queried gives nothing, a failed step
// keeps the rows read before it.
std::vector<meterly_core::types::LoadedEntry> load_entries_from_database(
    const std::filesystem::path& path, const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_zcode::database
