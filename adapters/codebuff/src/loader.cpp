/*
 * Loads every Codebuff usage entry. It discovers chat files, reads each one with a single reusable
 * reader, and joins the per-file records. Records sharing a message id are then reduced to one,
 * and each surviving record becomes a priced entry through one candidate memo.
 */
#include "meterly_adapter_codebuff/loader.hpp"

#include <string_view>

#include "meterly_adapter_codebuff/parser.hpp"
#include "meterly_adapter_codebuff/paths.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"

namespace meterly_adapter_codebuff::loader {

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    auto files = paths::discover_chat_files();
    // Only discovery can fail the whole load; this happens when the home directory is needed and
    // missing.
    if (!files) return std::unexpected(files.error());

    parser::ChatFileReader reader;
    // One reader serves every file, so its parser and message buffers are reused.
    auto results =
        meterly_adapter_common::read_each(*files, [&](const std::filesystem::path& path) { return reader.read(path); });
    // An unreadable file only loses its own records.
    auto records = meterly_adapter_common::flatten_results(std::move(results));
    // A later record with the same message id takes the earlier one's place.
    meterly_adapter_common::keep_first_by_key(
        records, [](const parser::CodebuffEntry& record) { return std::string_view(record.message_id); },
        [](const parser::CodebuffEntry&, const parser::CodebuffEntry&) { return true; });
    std::vector<LoadedEntry> entries;
    entries.reserve(records.size());
    // The memo is shared by all records, so each distinct model's pricing names are computed once.
    meterly_adapter_common::CandidateMemo candidates;
    for (parser::CodebuffEntry& record : records)
        entries.push_back(parser::to_loaded_entry(std::move(record), pricing, candidates));
    return entries;
}

}  // namespace meterly_adapter_codebuff::loader
