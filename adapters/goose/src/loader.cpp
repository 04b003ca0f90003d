/*
 * Finds the Goose session databases, reads each one's sessions into its own list, removes repeated
 * session ids within each list, then joins the lists into one. The only failure passed on is from
 * finding the paths; a database that cannot be opened or queried adds nothing.
 */
#include "meterly_adapter_goose/loader.hpp"

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_goose/detail/database.hpp"
#include "meterly_adapter_goose/paths.hpp"

namespace meterly_adapter_goose::loader {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    auto databases = paths::goose_db_paths();
    // No databases are read when the path lookup fails.
    if (!databases) return std::unexpected(std::move(databases.error()));
    auto per_database = common::read_each(
        *databases, [&](const fs::path& path) { return database::load_entries_from_db(path, pricing); });

    // A session once per database (the databases are distinct files).
    for (auto& sessions : per_database) {
        common::keep_first_by_key(sessions, [](const LoadedEntry& e) { return std::string_view(e.id); });
    }
    return common::flatten_results(std::move(per_database));
}

}  // namespace meterly_adapter_goose::loader
