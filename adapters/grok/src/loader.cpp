#include "meterly_adapter_grok/loader.hpp"

#include <iterator>
#include <string>
#include <unordered_set>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_grok/database.hpp"
#include "meterly_adapter_grok/parser.hpp"
#include "meterly_adapter_grok/paths.hpp"

namespace meterly_adapter_grok::loader {

namespace common = meterly_adapter_common;

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    parser::SessionReader reader(pricing);
    // An unreadable session only loses its own entries.
    auto sessions = common::flatten_results(common::read_each(
        paths::discover_session_files(), [&](const paths::GrokSessionFiles& files) { return reader.read(files); }));
    // Across sessions the first entry of each "<event id>|<model>" is kept;
    // entries without an event id are all kept.
    std::vector<LoadedEntry> entries;
    entries.reserve(sessions.size());
    std::unordered_set<std::string> seen;
    for (LoadedEntry& entry : sessions) {
        if (!entry.id.empty() && !seen.insert(entry.id + "|" + entry.model.value_or(std::string())).second) continue;
        entries.push_back(std::move(entry));
    }
    // The database's row ids never equal a session's event ids: nothing to drop.
    if (const auto database = paths::database_file()) {
        auto rows = database::load_database_entries(*database, pricing);
        entries.insert(entries.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    return entries;
}

}  // namespace meterly_adapter_grok::loader
