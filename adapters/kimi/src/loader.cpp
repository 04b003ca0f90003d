#include "meterly_adapter_kimi/loader.hpp"

#include <charconv>
#include <string>
#include <unordered_map>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_kimi/parser.hpp"
#include "meterly_adapter_kimi/paths.hpp"

namespace meterly_adapter_kimi::loader {

namespace common = meterly_adapter_common;

namespace {

// A usage entry with the key that recognises it again:
// session:id:time in ms:model:input:output:cache creation:cache read:reasoning.
struct Keyed {
    std::string key;
    parser::KimiUsageEntry entry;
};

std::string duplicate_key(const parser::KimiUsageEntry& e) {
    std::string key;
    key.reserve(128);
    key.append(e.session.view()).append(1, ':');
    if (e.id) key.append(*e.id);
    key.append(1, ':');
    char digits[24];
    key.append(digits, std::to_chars(digits, digits + sizeof digits, e.timestamp_ms).ptr);
    key.append(1, ':').append(e.model);
    for (const std::uint64_t count : {e.input, e.output, e.cache_creation, e.cache_read, e.reasoning}) {
        key.append(1, ':').append(digits, std::to_chars(digits, digits + sizeof digits, count).ptr);
    }
    return key;
}

}  // namespace

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    const std::vector<paths::WireFile> files = paths::discover_wire_files();
    parser::WireFileReader reader;
    auto results = common::read_each(files, [&](const paths::WireFile& file) { return reader.read(file); });

    // The file (by position) each message id was first met in. A forked session
    // starts with its source's lines copied verbatim, so a message id counted
    // from one file is not counted again from another.
    std::unordered_map<std::string, std::size_t> message_files;
    std::vector<Keyed> usage;
    for (std::size_t index = 0; index < results.size(); ++index) {
        if (!results[index]) continue;  // an unreadable file only loses its own entries
        for (parser::KimiUsageEntry& entry : *results[index]) {
            if (entry.message_id) {
                const auto [at, first] = message_files.try_emplace(*entry.id, index);
                if (!first && at->second != index) continue;
            }
            std::string key = duplicate_key(entry);
            usage.push_back({std::move(key), std::move(entry)});
        }
    }
    common::keep_first_by_key(usage, [](const Keyed& item) { return std::string_view(item.key); });

    std::vector<LoadedEntry> entries;
    entries.reserve(usage.size());
    parser::CandidateMemos candidates;
    for (Keyed& item : usage) {
        entries.push_back(parser::kimi_entry_to_loaded(std::move(item.entry), pricing, candidates));
    }
    return entries;
}

}  // namespace meterly_adapter_kimi::loader
