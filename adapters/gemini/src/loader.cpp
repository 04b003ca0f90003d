#include "meterly_adapter_gemini/loader.hpp"

#include "meterly_adapter_common/loader_tail.hpp"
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
    return meterly_adapter_common::entries_of_each(*files, [&](const fs::path& path) {
        auto events = path.extension() == ".jsonl" ? reader.parse_jsonl_file(path) : reader.parse_json_file(path);
        std::vector<meterly_core::types::LoadedEntry> entries;
        if (!events) return entries;
        entries.reserve(events->size());
        for (auto& event : *events) entries.push_back(parser::event_to_loaded(std::move(event), catalog, candidates));
        return entries;
    });
}

}  // namespace meterly_adapter_gemini::loader
