#pragma once
// The Kilo database, for the loader and the tests: its "message" table holds
// one chat message a row, the message itself as a JSON document in the "data"
// column.

#include <filesystem>
#include <vector>

#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_kilo::database {

// One database's entries in row order. Never fails: a database that cannot be
// opened or queried gives nothing, a failed step keeps the rows read before it.
std::vector<meterly_core::types::LoadedEntry> load_entries_from_database(
    const std::filesystem::path& path, const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_kilo::database
