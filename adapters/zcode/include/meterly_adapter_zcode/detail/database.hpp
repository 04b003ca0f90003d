#pragma once
// The usage query and one database's reading, for the loader and the tests.

#include <filesystem>
#include <string>
#include <vector>

#include "meterly_adapter_zcode/database.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_zcode::database {

// The usage query for the optional columns the tables have.
struct Layout {
    bool cache_creation = false;
    bool cache_read = false;
    bool computed_total = false;
    bool provider_id = false;
    bool session_version = false;  // "session-versioned" when set, else "legacy"
};
std::string usage_query(const Layout& layout);

// One database's entries in row order. The connection waits up to 5 s for a
// lock held by the running agent and refuses writes. Never fails: a database
// that cannot be opened, inspected or queried gives nothing, a failed step
// keeps the rows read before it.
std::vector<meterly_core::types::LoadedEntry> load_entries_from_database(
    const std::filesystem::path& path, const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_zcode::database
