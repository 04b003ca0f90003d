#pragma once
// The sessions query and one database's reading, for the loader and the tests.

#include <filesystem>
#include <string_view>
#include <vector>

#include "meterly_adapter_hermes/database.hpp"

namespace meterly_adapter_hermes::database {

// The sessions query, run once per database.
extern const std::string_view kSessionsQuery;

// The sessions of one database in row order. Never fails: a database that cannot
// be opened or read gives nothing, a failed step keeps the rows read before it.
std::vector<parser::HermesEntry> load_state_db_entries(const std::filesystem::path& path);

}  // namespace meterly_adapter_hermes::database
