/*
 * Loads the entries of every ZCode database that db_paths finds, keeping one entry per call id.
 */
#include "meterly_adapter_zcode/loader.hpp"

#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_zcode/detail/database.hpp"
#include "meterly_adapter_zcode/paths.hpp"

namespace meterly_adapter_zcode::loader {

namespace fs = std::filesystem;
namespace common = meterly_adapter_common;
using meterly_core::pricing::PricingMap;

meterly_core::Result<meterly_core::EntryStore> load_entries(const PricingMap& pricing) {
    // db_paths yields each database once and in canonical form, so a file reachable through two
    // homes is read only once.
    const std::vector<fs::path> databases = paths::db_paths();
    // The first database that holds a call id wins.
    return common::first_entry_of_each_id(
        databases, [&](const fs::path& path) { return database::load_entries_from_database(path, pricing); });
}

}  // namespace meterly_adapter_zcode::loader
