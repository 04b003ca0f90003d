#include "meterly_adapter_grok/loader.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "meterly_adapter_grok/database.hpp"
#include "meterly_adapter_grok/parser.hpp"
#include "meterly_adapter_grok/paths.hpp"

namespace meterly_adapter_grok::loader {

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    const auto sessions = paths::discover_session_files();
    parser::SessionReader reader(pricing);
    std::vector<LoadedEntry> entries;
    std::unordered_set<std::string> seen;
    for (const auto& session : sessions) {
        auto read = reader.read(session);
        if (!read) continue;  // an unreadable session only loses its own entries
        for (LoadedEntry& entry : *read) {
            if (entry.entry.message.id &&
                !seen.insert(*entry.entry.message.id + "|" + entry.model.value_or(std::string())).second) {
                continue;
            }
            entries.push_back(std::move(entry));
        }
    }
    // The database's row ids never equal a session's event ids: nothing to drop.
    if (const auto database = paths::database_file()) {
        auto rows = database::load_database_entries(*database, pricing);
        entries.insert(entries.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LoadedEntry& a, const LoadedEntry& b) { return a.timestamp_ms < b.timestamp_ms; });
    return entries;
}

}  // namespace meterly_adapter_grok::loader
