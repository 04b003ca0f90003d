#include "meterly_adapter_gemini/loader.hpp"

#include "meterly_adapter_common/pricing_candidates.hpp"
#include "meterly_adapter_gemini/parser.hpp"
#include "meterly_adapter_gemini/paths.hpp"

namespace meterly_adapter_gemini::loader {

namespace fs = std::filesystem;
using meterly_core::pricing::PricingMap;

meterly_core::Result<meterly_core::EntryStore> load_entries(const PricingMap& catalog) {
    auto files = paths::discover_log_files();
    if (!files) return std::unexpected(files.error());

    // Each file's events become entries as soon as the file is read; an
    // unreadable file only loses its own events.
    parser::LogReader reader;
    meterly_adapter_common::CandidateMemo candidates;
    meterly_core::EntryStore store;
    for (const fs::path& path : *files) {
        const auto events = path.extension() == ".jsonl" ? reader.parse_jsonl_file(path) : reader.parse_json_file(path);
        if (!events) continue;
        for (const auto& event : *events) parser::append_entry(event, catalog, candidates, store);
    }
    return store;
}

}  // namespace meterly_adapter_gemini::loader
