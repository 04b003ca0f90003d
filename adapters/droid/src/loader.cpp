#include "meterly_adapter_droid/loader.hpp"

#include <algorithm>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/path_order.hpp"
#include "meterly_adapter_droid/parser.hpp"
#include "meterly_adapter_droid/paths.hpp"
#include "meterly_core/progress.hpp"
#include "meterly_core/string_map.hpp"

namespace meterly_adapter_droid::loader {

namespace fs = std::filesystem;
using meterly_cli::types::SharedArgs;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

meterly_core::Result<std::vector<LoadedEntry>> load_entries_inner(const SharedArgs& args, const PricingMap& catalog) {
    auto files = paths::discover_settings_files();
    if (!files) return std::unexpected(files.error());
    meterly_adapter_common::sort_paths(*files);

    meterly_adapter_common::jsonl::Parser json;
    auto results = meterly_adapter_common::read_files_parallel(
        *files, args.sequential_reads, [&](const fs::path& path) { return parser::load_settings_file(path, json); });
    std::vector<parser::DroidEntry> sessions;
    for (auto& result : results) {
        if (result && *result) sessions.push_back(std::move(**result));
    }
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const auto& a, const auto& b) { return a.timestamp_ms < b.timestamp_ms; });

    // The latest file of a session wins; on equal times the one whose path sorts last.
    meterly_core::StringSet seen;
    std::vector<LoadedEntry> entries;
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
        if (!seen.insert(it->session_id).second) continue;
        entries.push_back(parser::droid_entry_to_loaded(std::move(*it), catalog));
    }
    return entries;
}

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const SharedArgs& args, const PricingMap& catalog) {
    return meterly_core::progress::track_usage_load("Droid", args.quiet,
                                                    [&] { return load_entries_inner(args, catalog); });
}

}  // namespace meterly_adapter_droid::loader
