/*
 * Loads Kilo entries from every database path found, reading each database on its own and keeping,
 * for each message id, only the entry from the first database that has it.
 */
#include "meterly_adapter_kilo/loader.hpp"

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_kilo/detail/database.hpp"
#include "meterly_adapter_kilo/paths.hpp"

namespace meterly_adapter_kilo::loader {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    // No error path: an empty path list just yields no entries.
    const std::vector<fs::path> databases = paths::database_paths();
    auto per_database = common::read_each(
        databases, [&](const fs::path& path) { return database::load_entries_from_database(path, pricing); });

    // The first database that holds a message id wins.
    return common::first_entry_of_each_id(std::move(per_database));
}

}  // namespace meterly_adapter_kilo::loader
