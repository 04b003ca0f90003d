#pragma once
// The sessions query and one database's reading, for the loader and the tests.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "meterly_adapter_goose/database.hpp"
#include "meterly_core/pricing.hpp"
#include "meterly_core/types.hpp"

namespace meterly_adapter_goose::database {

// The sessions query of a table without an "updated_at" column.
extern const std::string_view kSessionsQuery;

// The sessions query. With "updated_at" the time column is the last update time
// where one is recorded, the creation time otherwise; with the cache columns
// they follow the base ones.
std::string sessions_query(SessionsSchema schema);

// One database's sessions in row order. Never fails: a database that cannot be
// opened or queried gives nothing, a failed step keeps the rows read before it.
std::vector<meterly_core::types::LoadedEntry> load_entries_from_db(const std::filesystem::path& path,
                                                                   const meterly_core::pricing::PricingMap& pricing);

}  // namespace meterly_adapter_goose::database
