/*
 * Loads the Droid source. It finds every session settings file, sorts the paths and reads each
 * into at most one DroidEntry with one shared JSON parser. It then keeps one entry per session id
 * and prices each. Sorting before reading matters: under the >= rule below, the path that sorts
 * last wins a tie in time.
 */
#include "meterly_adapter_droid/loader.hpp"

#include <string_view>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_common/path_order.hpp"
#include "meterly_adapter_droid/parser.hpp"
#include "meterly_adapter_droid/paths.hpp"

namespace meterly_adapter_droid::loader {

namespace fs = std::filesystem;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& catalog) {
    auto files = paths::discover_settings_files();
    // A discovery error ends the load with no entries.
    if (!files) return std::unexpected(files.error());
    meterly_adapter_common::sort_paths(*files);

    namespace common = meterly_adapter_common;
    common::jsonl::Parser json;
    auto results =
        common::read_each(*files, [&](const fs::path& path) { return parser::load_settings_file(path, json); });
    // The latest file of a session wins; on equal times the one whose path sorts
    // last.
    std::vector<parser::DroidEntry> sessions = common::flatten_results(std::move(results));
    common::keep_first_by_key(
        sessions, [](const parser::DroidEntry& entry) { return std::string_view(entry.session_id); },
        [](const parser::DroidEntry& kept, const parser::DroidEntry& later) {
            return later.timestamp_ms >= kept.timestamp_ms;
        });

    std::vector<LoadedEntry> entries;
    entries.reserve(sessions.size());
    // Shared across sessions, so the candidate names for a given provider and model are built once
    // per load.
    common::CandidateMemo candidates;
    for (auto& session : sessions)
        entries.push_back(parser::droid_entry_to_loaded(std::move(session), catalog, candidates));
    return entries;
}

}  // namespace meterly_adapter_droid::loader
