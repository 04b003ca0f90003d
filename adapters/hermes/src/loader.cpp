/*
 * Gathers the Hermes usage entries. It finds every state.db path, reads each database's sessions
 * through the database reader, and flattens the results into one list. Later records whose session
 * id repeats an earlier one are dropped, and each remaining record becomes a priced entry.
 */
#include "meterly_adapter_hermes/loader.hpp"

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_hermes/detail/database.hpp"
#include "meterly_adapter_hermes/paths.hpp"

namespace meterly_adapter_hermes::loader {

namespace fs = std::filesystem;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using parser::HermesEntry;

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    auto databases = paths::hermes_state_db_paths();
    // Only the path lookup can return an error here, and its error is passed on unchanged.
    if (!databases) return std::unexpected(std::move(databases.error()));

    auto per_database = meterly_adapter_common::read_each(
        *databases, [](const fs::path& path) { return database::load_state_db_entries(path); });

    // The first database that holds a session wins.
    auto records = meterly_adapter_common::flatten_results(std::move(per_database));
    meterly_adapter_common::keep_first_by_key(records,
                                              [](const HermesEntry& record) { return std::string_view(record.id); });
    // Conversion and pricing happen after deduplication, so a session found in two databases is
    // priced once.
    std::vector<LoadedEntry> entries;
    entries.reserve(records.size());
    for (const HermesEntry& record : records) entries.push_back(parser::to_loaded_entry(record, pricing));
    return entries;
}

}  // namespace meterly_adapter_hermes::loader
