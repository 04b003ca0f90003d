#include "meterly_adapter_codebuff/loader.hpp"

#include <algorithm>
#include <unordered_map>

#include "meterly_adapter_codebuff/paths.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_core/progress.hpp"

namespace meterly_adapter_codebuff::loader {

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const SharedArgs& args, const PricingMap& pricing) {
    return meterly_core::progress::track_usage_load("Codebuff", args.quiet,
                                                    [&] { return load_entries_inner(args, pricing); });
}

LoadedEntry to_loaded_entry(parser::CodebuffEntry&& record, const PricingMap& pricing) {
    LoadedEntry entry;
    entry.cost_usd = parser::calculate_codebuff_cost(record, pricing);
    entry.missing_pricing_model = parser::missing_codebuff_pricing(record, pricing);
    entry.entry.message.usage = record.usage;
    entry.entry.message.model = record.model;
    entry.model = std::move(record.model);
    entry.entry.message.id = std::move(record.message_id);
    entry.entry.timestamp = std::move(record.timestamp);
    entry.session_key = meterly_core::types::SharedText(record.session_id);
    entry.entry.session_id = std::move(record.session_id);
    entry.timestamp_ms = record.timestamp_ms;
    entry.reasoning_tokens = record.reasoning_tokens;
    return entry;
}

meterly_core::Result<std::vector<LoadedEntry>> load_entries_inner(const SharedArgs& args, const PricingMap& pricing) {
    auto files = paths::discover_chat_files();
    if (!files) return std::unexpected(files.error());

    // Message id -> record; a later record with the same id takes the earlier one's place.
    std::vector<parser::CodebuffEntry> records;
    std::unordered_map<std::string, std::size_t> slot_of;
    parser::ChatFileReader reader;
    auto results = meterly_adapter_common::read_files_parallel(
        *files, args.sequential_reads, [&](const std::filesystem::path& path) { return reader.read(path); });
    for (auto& result : results) {
        if (!result) continue;  // an unreadable file only loses its own records
        for (parser::CodebuffEntry& record : *result) {
            const auto [it, inserted] = slot_of.try_emplace(record.message_id, records.size());
            if (inserted) {
                records.push_back(std::move(record));
            } else {
                records[it->second] = std::move(record);
            }
        }
    }
    std::vector<LoadedEntry> entries;
    entries.reserve(records.size());
    for (parser::CodebuffEntry& record : records) entries.push_back(to_loaded_entry(std::move(record), pricing));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LoadedEntry& a, const LoadedEntry& b) { return a.timestamp_ms < b.timestamp_ms; });
    return entries;
}

}  // namespace meterly_adapter_codebuff::loader
