#include "meterly_adapter_gemini/loader.hpp"

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_common/utf8_lossy.hpp"
#include "meterly_adapter_gemini/parser.hpp"
#include "meterly_adapter_gemini/paths.hpp"
#include "meterly_core/logger.hpp"
#include "meterly_core/progress.hpp"

namespace meterly_adapter_gemini::loader {

namespace fs = std::filesystem;
using meterly_cli::types::SharedArgs;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

meterly_core::Result<std::vector<LoadedEntry>> load_entries_inner(const SharedArgs& args, const PricingMap& catalog) {
    auto files = paths::discover_log_files();
    if (!files) return std::unexpected(files.error());

    parser::LogReader reader;
    auto results =
        meterly_adapter_common::read_files_parallel(*files, args.sequential_reads, [&](const fs::path& path) {
            return path.extension() == ".jsonl" ? reader.parse_jsonl_file(path) : reader.parse_json_file(path);
        });

    auto events = meterly_adapter_common::flatten_results(
        std::move(results), [&](std::size_t index, const meterly_core::CliError& error) {
            meterly_core::logger::debug_log(args, "Failed to read Gemini log file " +
                                                      meterly_adapter_common::utf8_lossy((*files)[index].native()) +
                                                      ": " + error.message);
        });
    std::vector<LoadedEntry> entries;
    entries.reserve(events.size());
    for (auto& event : events) entries.push_back(parser::event_to_loaded(std::move(event), args.cost_mode, catalog));
    meterly_adapter_common::sort_by_time(entries);
    return entries;
}

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const SharedArgs& args, const PricingMap& catalog) {
    return meterly_core::progress::track_usage_load("Gemini CLI", args.quiet,
                                                    [&] { return load_entries_inner(args, catalog); });
}

}  // namespace meterly_adapter_gemini::loader
