#include "meterly_adapter_kimi/loader.hpp"

#include <charconv>
#include <string>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_kimi/parser.hpp"
#include "meterly_adapter_kimi/paths.hpp"
#include "meterly_core/key_index.hpp"

namespace meterly_adapter_kimi::loader {

namespace common = meterly_adapter_common;

namespace {

// A usage entry with the key that recognises it again:
// session:id:time in ms:model:input:output:cache creation:cache read:reasoning.
struct Keyed {
    std::string key;
    parser::KimiUsageEntry entry;
    std::size_t file = 0;  // the position of the file it was read from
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

    // The first entry of each message id, found by the id. A forked session
    // starts with its source's lines copied verbatim, so a message id counted
    // from one file is not counted again from another.
    std::size_t read = 0;
    for (const auto& result : results) read += result ? result->size() : 0;
    std::vector<Keyed> usage;
    usage.reserve(read);
    meterly_core::KeyIndex first_of_message(read);
    for (std::size_t index = 0; index < results.size(); ++index) {
        if (!results[index]) continue;  // an unreadable file only loses its own entries
        for (parser::KimiUsageEntry& entry : *results[index]) {
            if (entry.message_id) {
                const auto same = [&](std::uint32_t earlier) { return usage[earlier].entry.id == entry.id; };
                const auto first = first_of_message.find_or_insert(meterly_core::text_key(*entry.id),
                                                                   static_cast<std::uint32_t>(usage.size()), same);
                if (first && usage[*first].file != index) continue;
            }
            std::string key = duplicate_key(entry);
            usage.push_back({std::move(key), std::move(entry), index});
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
