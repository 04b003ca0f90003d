#include "meterly_adapter_amp/loader.hpp"

#include <algorithm>

#include "meterly_adapter_amp/parser.hpp"
#include "meterly_adapter_amp/paths.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_core/progress.hpp"

namespace meterly_adapter_amp::loader {

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const SharedArgs& args, const PricingMap& pricing) {
    return meterly_core::progress::track_usage_load("Amp", args.quiet,
                                                    [&] { return load_entries_inner(args, pricing); });
}

meterly_core::Result<std::vector<LoadedEntry>> load_entries_inner(const SharedArgs& args, const PricingMap& pricing) {
    auto roots = paths::roots();
    if (!roots) return std::unexpected(roots.error());

    meterly_adapter_common::jsonl::Parser json;
    std::vector<LoadedEntry> entries;
    for (const auto& root : *roots) {
        const auto files = paths::thread_files(root);
        auto results = meterly_adapter_common::read_files_parallel(
            files, args.sequential_reads, [&](const std::filesystem::path& file) {
                return parser::read_thread_file(file, args.cost_mode, pricing, json);
            });
        for (auto& result : results) {
            if (!result) continue;  // an unreadable file only loses its own entries
            std::move(result->begin(), result->end(), std::back_inserter(entries));
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LoadedEntry& a, const LoadedEntry& b) { return a.timestamp_ms < b.timestamp_ms; });
    return entries;
}

}  // namespace meterly_adapter_amp::loader
