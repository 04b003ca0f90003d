#include "meterly_adapter_kimi/loader.hpp"

#include <charconv>
#include <string>

#include "meterly_adapter_kimi/parser.hpp"
#include "meterly_adapter_kimi/paths.hpp"
#include "meterly_core/key_index.hpp"

namespace meterly_adapter_kimi::loader {

namespace {

// The key that recognises an entry again:
// session:id:time in ms:model:input:output:cache creation:cache read:reasoning.
std::string_view duplicate_key(const meterly_core::EntryView& e, std::string& key) {
    key.clear();
    key.append(e.session).append(1, ':').append(e.id).append(1, ':');
    char digits[24];
    key.append(digits, std::to_chars(digits, digits + sizeof digits, e.timestamp_ms).ptr);
    key.append(1, ':').append(e.model.value_or(std::string_view()));
    for (const std::uint64_t count : {e.usage.input_tokens, e.usage.output_tokens, e.usage.cache_creation_input_tokens,
                                      e.usage.cache_read_input_tokens, e.reasoning_tokens}) {
        key.append(1, ':').append(digits, std::to_chars(digits, digits + sizeof digits, count).ptr);
    }
    return key;
}

}  // namespace

meterly_core::Result<meterly_core::EntryStore> load_entries(const PricingMap& pricing) {
    const std::vector<paths::WireFile> files = paths::discover_wire_files();
    parser::WireFileReader reader;
    parser::CandidateMemos candidates;

    // The first entry of each message id, found by the id. A forked session
    // starts with its source's lines copied verbatim, so a message id counted
    // from one file is not counted again from another. Each file's entries
    // follow the earlier files' in the store, from `start` on.
    meterly_core::EntryStore entries;
    meterly_core::KeyIndex first_of_message;
    meterly_core::EntryStore::Cursor earlier;
    for (const paths::WireFile& file : files) {
        auto read = reader.read(file);
        if (!read) continue;  // an unreadable file only loses its own entries
        const std::size_t start = entries.size();
        for (parser::KimiUsageEntry& entry : *read) {
            if (entry.message_id) {
                const std::string_view id = *entry.id;
                const auto same = [&](std::uint32_t first) { return earlier.read(entries, first).id == id; };
                const auto first = first_of_message.find_or_insert(meterly_core::text_key(id),
                                                                   static_cast<std::uint32_t>(entries.size()), same);
                if (first && *first < start) continue;
            }
            entries.append(parser::kimi_entry_to_loaded(std::move(entry), pricing, candidates));
        }
    }
    entries.keep_first_by_key(duplicate_key);
    return entries;
}

}  // namespace meterly_adapter_kimi::loader
