#include "meterly_adapter_gemini/loader.hpp"

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_gemini/parser.hpp"
#include "meterly_adapter_gemini/paths.hpp"

namespace meterly_adapter_gemini::loader {

namespace fs = std::filesystem;
using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& catalog) {
    auto files = paths::discover_log_files();
    if (!files) return std::unexpected(files.error());

    parser::LogReader reader;
    auto results = meterly_adapter_common::read_each(*files, [&](const fs::path& path) {
        return path.extension() == ".jsonl" ? reader.parse_jsonl_file(path) : reader.parse_json_file(path);
    });

    auto events = meterly_adapter_common::flatten_results(std::move(results));
    std::vector<LoadedEntry> entries;
    entries.reserve(events.size());
    meterly_adapter_common::CandidateMemo candidates;
    for (auto& event : events) entries.push_back(parser::event_to_loaded(std::move(event), catalog, candidates));
    return entries;
}

}  // namespace meterly_adapter_gemini::loader
