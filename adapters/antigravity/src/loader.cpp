/*
 * Gathers usage events from every conversation database, merges events that share an identity key,
 * and turns each surviving event into a priced entry. The parser memos and the seen-time set are
 * created once here and passed to every file's parse, and one candidate memo is shared by all
 * conversions. Deduplication runs before pricing, so a merged call is priced once.
 */
#include "meterly_adapter_antigravity/loader.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "meterly_adapter_antigravity/detail/loader.hpp"
#include "meterly_adapter_antigravity/parser.hpp"
#include "meterly_adapter_antigravity/paths.hpp"
#include "meterly_adapter_antigravity/pricing.hpp"

namespace meterly_adapter_antigravity::loader {

using meterly_core::pricing::PricingMap;
using meterly_core::types::LoadedEntry;
using parser::AntigravityUsageEvent;

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& pricing) {
    parser::LoadMemos memos;  // holds the events' texts
    parser::SeenTimes seen;
    std::vector<AntigravityUsageEvent> events;
    for (const auto& path : paths::conversation_db_paths()) {
        auto parsed = parser::parse_sqlite_file(path, memos, seen);
        // The first database that fails to parse ends the whole load, and the events already read
        // from earlier files are dropped with it.
        if (!parsed) return meterly_core::fail(std::move(parsed.error()));
        std::move(parsed->begin(), parsed->end(), std::back_inserter(events));
    }

    std::vector<LoadedEntry> entries;
    parser::CandidateMemos candidates;
    for (AntigravityUsageEvent& event : deduplicate_events(std::move(events))) {
        entries.push_back(parser::event_to_loaded(std::move(event), pricing, candidates));
    }
    return entries;
}

// Joins events that share any identity key, even through a chain. For A{k1}, B{k2}, C{k1,k2}: A
// takes slot 0 and B slot 1. C then finds slots 0 and 1, so B and C are merged into A, slot 1 is
// emptied, and one event results. Survivors keep the order of their earliest slot.
std::vector<AntigravityUsageEvent> deduplicate_events(std::vector<AntigravityUsageEvent> events) {
    std::vector<std::optional<AntigravityUsageEvent>> slots;
    slots.reserve(events.size());
    // The slot of each key number; kNoSlot for a key not met yet.
    static constexpr std::size_t kNoSlot = SIZE_MAX;
    // Indexed directly by KeyId and grown to the largest key seen plus one.
    std::vector<std::size_t> slot_of_key;
    const auto map_key = [&slot_of_key](parser::KeyId key, std::size_t slot) {
        if (key >= slot_of_key.size()) slot_of_key.resize(key + 1, kNoSlot);
        slot_of_key[key] = slot;
    };
    std::vector<std::size_t> positions;

    for (AntigravityUsageEvent& event : events) {
        positions.clear();
        for (const parser::KeyId key : event.identity_keys) {
            if (key < slot_of_key.size() && slot_of_key[key] != kNoSlot) positions.push_back(slot_of_key[key]);
        }
        // Two keys of one event can point at the same slot; sorting and removing repeats leaves
        // each slot once, with the lowest first.
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());

        if (positions.empty()) {
            for (const parser::KeyId key : event.identity_keys) map_key(key, slots.size());
            slots.emplace_back(std::move(event));
            continue;
        }
        // The lowest slot survives, so a merged event stays where the earliest of its parts first
        // appeared.
        const std::size_t target_position = positions.front();
        AntigravityUsageEvent& target = *slots[target_position];
        for (std::size_t i = 1; i < positions.size(); ++i) {
            std::optional<AntigravityUsageEvent>& slot = slots[positions[i]];
            if (!slot) continue;
            parser::merge_usage_event(target, std::move(*slot));
            slot.reset();
        }
        parser::merge_usage_event(target, std::move(event));
        // Points every key the merged event now holds at the surviving slot, so later events
        // sharing any of them land here too.
        for (const parser::KeyId key : target.identity_keys) map_key(key, target_position);
    }

    std::vector<AntigravityUsageEvent> kept;
    kept.reserve(slots.size());
    for (auto& slot : slots) {
        if (slot) kept.push_back(std::move(*slot));
    }
    return kept;
}

}  // namespace meterly_adapter_antigravity::loader
