#pragma once
// The "zcode" source: one usage entry per completed model call in the ZCode
// usage databases.

#include <filesystem>
#include <string>
#include <vector>

#include "meterly_adapter_common/sqlite.hpp"
#include "meterly_adapter_zcode/parser.hpp"
#include "meterly_core/error.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_zcode::loader {

// Never fails: a database that cannot be read costs only its own calls.
meterly_core::Result<std::vector<meterly_core::types::LoadedEntry>> load_entries(
    const meterly_core::pricing::PricingMap& pricing);

// One database's entries in row order. The connection waits up to 5 s for a
// lock held by the running agent and refuses writes. Never fails: a database
// that cannot be opened, configured, inspected or queried gives nothing, a
// failed step keeps the rows read before it.
std::vector<meterly_core::types::LoadedEntry> load_entries_from_database(
    const std::filesystem::path& path, const meterly_core::pricing::PricingMap& pricing);

using meterly_adapter_common::sqlite::read_u64;
using meterly_adapter_common::sqlite::table_columns;
// A token column: negatives, NULL and text without leading digits read as 0.
inline std::uint64_t read_token_column(const meterly_adapter_common::sqlite::Statement& statement, int index) {
    return read_u64(statement, index);
}

// Reads the current row of the usage query into `row` (its texts reuse their
// capacity from row to row); false when a required text column is NULL.
bool read_row(const meterly_adapter_common::sqlite::Statement& statement, parser::ZCodeRow& row);

// The usage query for the optional columns the tables have.
struct Layout {
    bool cache_creation = false;
    bool cache_read = false;
    bool computed_total = false;
    bool provider_id = false;
    bool session_version = false;  // "session-versioned" when set, else "legacy"
};
std::string usage_query(const Layout& layout);

}  // namespace meterly_adapter_zcode::loader
