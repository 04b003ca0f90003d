#include "meterly_adapter_grok/loader.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "meterly_adapter_common/utf8_lossy.hpp"
#include "meterly_adapter_grok/database.hpp"
#include "meterly_adapter_grok/parser.hpp"
#include "meterly_adapter_grok/paths.hpp"
#include "meterly_core/logger.hpp"
#include "meterly_core/progress.hpp"

namespace meterly_adapter_grok::loader {

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const SharedArgs& args, const PricingMap& pricing) {
    return meterly_core::progress::track_usage_load(
        "Grok", args.quiet,
        [&]() -> meterly_core::Result<std::vector<LoadedEntry>> { return load_entries_inner(args, pricing); });
}

std::vector<LoadedEntry> load_entries_inner(const SharedArgs& args, const PricingMap& pricing) {
    const auto sessions = paths::discover_session_files();
    parser::SessionReader reader(args.cost_mode, pricing);
    std::vector<LoadedEntry> entries;
    std::unordered_set<std::string> seen;
    for (const auto& session : sessions) {
        auto read = reader.read(session);
        if (!read) {
            meterly_core::logger::debug_log(args, "Failed to read Grok session file " +
                                                      meterly_adapter_common::utf8_lossy(session.updates.native()) +
                                                      ": " + read.error().message);
            continue;
        }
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
        auto rows = database::load_database_entries(*database, args, pricing);
        entries.insert(entries.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LoadedEntry& a, const LoadedEntry& b) { return a.timestamp_ms < b.timestamp_ms; });
    return entries;
}

}  // namespace meterly_adapter_grok::loader
