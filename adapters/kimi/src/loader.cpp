#include "meterly_adapter_kimi/loader.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_kimi/parser.hpp"
#include "meterly_adapter_kimi/paths.hpp"

namespace meterly_adapter_kimi::loader {

namespace {

// session:id:timestamp:model:input:output:cache creation:cache read:reasoning
void duplicate_key(const parser::KimiUsageEntry& e, std::string& key) {
    key.clear();
    key.append(e.session).append(1, ':').append(e.id.value_or(std::string())).append(1, ':');
    key.append(e.timestamp).append(1, ':').append(e.model);
    for (const std::uint64_t count : {e.input, e.output, e.cache_creation, e.cache_read, e.reasoning}) {
        char digits[20];
        const auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
        key.append(1, ':').append(digits, end);
    }
}

}  // namespace

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    const std::vector<paths::WireFile> files = paths::discover_wire_files();
    parser::WireFileReader reader;
    std::vector<LoadedEntry> entries;
    std::unordered_set<std::string> seen;
    // The file (by position) each counted message id came from. A forked session
    // starts with its source's lines copied verbatim, so a message id counted
    // from one file is not counted again from another.
    std::unordered_map<std::string, std::size_t> message_files;
    std::string key;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const paths::WireFile& file = files[index];
        auto read = reader.read(file);
        if (!read) continue;  // an unreadable file only loses its own entries
        for (parser::KimiUsageEntry& entry : *read) {
            if (entry.message_id) {
                const auto [at, first] = message_files.try_emplace(*entry.id, index);
                if (!first && at->second != index) continue;
            }
            duplicate_key(entry, key);
            if (!seen.insert(key).second) continue;
            entries.push_back(parser::kimi_entry_to_loaded(std::move(entry), pricing));
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LoadedEntry& a, const LoadedEntry& b) { return a.timestamp_ms < b.timestamp_ms; });
    return entries;
}

}  // namespace meterly_adapter_kimi::loader
