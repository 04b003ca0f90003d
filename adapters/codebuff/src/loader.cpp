#include "meterly_adapter_codebuff/loader.hpp"

#include <algorithm>
#include <unordered_map>

#include "meterly_adapter_codebuff/paths.hpp"
#include "meterly_adapter_common/entry_builder.hpp"
#include "meterly_adapter_common/files.hpp"

namespace meterly_adapter_codebuff::loader {

LoadedEntry to_loaded_entry(parser::CodebuffEntry&& record, const PricingMap& pricing) {
    // The first name with a cost above 0 prices the call (reasoning billed as
    // output), at the call's time.
    static constexpr meterly_adapter_common::PricingRule kRule{.cost =
                                                                   meterly_adapter_common::CostRule::first_positive};
    const std::vector<std::string> candidates = parser::pricing_candidates(record);
    const auto& u = record.usage;
    meterly_adapter_common::Call call;
    call.counts = {u.input_tokens, u.output_tokens, u.cache_creation_input_tokens, u.cache_read_input_tokens,
                   record.reasoning_tokens};
    call.model = std::move(record.model);
    call.message_id = std::move(record.message_id);
    call.session_key = meterly_core::types::SharedText(record.session_id);
    call.session_id = std::move(record.session_id);
    call.timestamp = std::move(record.timestamp);
    call.timestamp_ms = record.timestamp_ms;
    call.pricing_time = record.timestamp_ms;
    return meterly_adapter_common::build_entry(std::move(call), candidates, &pricing, kRule);
}

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    auto files = paths::discover_chat_files();
    if (!files) return std::unexpected(files.error());

    // Message id -> record; a later record with the same id takes the earlier one's place.
    std::vector<parser::CodebuffEntry> records;
    std::unordered_map<std::string, std::size_t> slot_of;
    parser::ChatFileReader reader;
    auto results =
        meterly_adapter_common::read_each(*files, [&](const std::filesystem::path& path) { return reader.read(path); });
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
