/*
 * Loads the Claude source in two passes: every discovered transcript is read into one CallTable,
 * which merges the copies of a call across files, then each merged call becomes a priced entry. A
 * transcript that fails to read is skipped and the rest still load.
 */
#include "meterly_adapter_claude/loader.hpp"

#include "meterly_adapter_claude/calls.hpp"
#include "meterly_adapter_claude/detail/loader.hpp"
#include "meterly_adapter_claude/paths.hpp"
#include "meterly_adapter_common/entry_builder.hpp"

namespace meterly_adapter_claude::loader {

namespace common = meterly_adapter_common;
using meterly_core::types::CacheCreationSplit;
using meterly_core::types::LoadedEntry;

std::vector<std::string> claude_model_candidates(std::string_view model) {
    return {std::string(model), "anthropic/" + std::string(model)};
}

LoadedEntry entry_of(parser::CallLine&& call, const meterly_core::pricing::PricingMap& pricing,
                     common::CandidateMemo& candidates) {
    common::Call entry;
    entry.counts = call.counts;
    // One-hour writes cost twice the input rate, five-minute ones 1.25 times; a
    // write of unknown lifetime is a five-minute one.
    if (call.one_hour_writes != 0) {
        // The split is five-minute then one-hour: a cache write of 1000 with 300 one-hour writes
        // gives {700, 300}. The parser's cache write is at least its one-hour count, and the table
        // copies both from the same line.
        entry.cache_creation = CacheCreationSplit{call.counts.cache_write - call.one_hour_writes, call.one_hour_writes};
    }
    entry.id = std::move(call.message_id);
    entry.session = std::move(call.session);
    entry.timestamp_ms = call.timestamp_ms;
    entry.pricing_time = call.timestamp_ms;
    // The candidate names are looked up before call.model is moved on the next line; the memo
    // builds each model's list once.
    const auto& names = candidates.of(call.model, [&] { return claude_model_candidates(call.model); });
    entry.model = std::move(call.model);
    return common::build_entry(std::move(entry), names, &pricing, {});
}

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const meterly_core::pricing::PricingMap& pricing) {
    parser::TranscriptReader reader;
    calls::CallTable table;
    // Paths come sorted, which fixes the reading order that the table's later-line tie break
    // depends on.
    for (const auto& path : paths::discover_transcripts()) {
        auto lines = reader.read(path);
        if (!lines) continue;  // an unreadable transcript loses only its own lines
        for (parser::CallLine& line : *lines) table.add(std::move(line));
    }
    std::vector<parser::CallLine> calls = table.take();
    std::vector<LoadedEntry> entries;
    entries.reserve(calls.size());
    common::CandidateMemo candidates;
    for (parser::CallLine& call : calls) entries.push_back(entry_of(std::move(call), pricing, candidates));
    return entries;
}

}  // namespace meterly_adapter_claude::loader
