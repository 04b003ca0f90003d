/*
 * Turns cumulative usage snapshots, kept per (session, model, chain), into per-step increments,
 * and adds the telemetry entries those snapshots do not already cover. deduplicate_session_entries
 * collapses entries that share a key. reconcile_session_state_entries orders the snapshots by
 * chain and time and subtracts each one from its predecessor in the same chain. While doing so it
 * records the latest snapshot time of every session and model. That time is the cutoff for
 * telemetry: only telemetry strictly later than it is appended, after the time-sorted increments.
 */
#include "meterly_adapter_copilot/snapshots.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_core/saturating.hpp"

namespace meterly_adapter_copilot::snapshots {

using meterly_core::saturating_sub;
using meterly_core::date_utils::TimestampMs;

namespace {

using GroupKey = std::pair<std::string_view, std::string_view>;                  // session, model
using ChainKey = std::tuple<std::string_view, std::string_view, std::uint64_t>;  // session, model, chain

GroupKey group_of(const CopilotUsageEntry& entry) { return {entry.session.view(), entry.model}; }
// The chain number keeps separate counter runs of one model apart, so a snapshot is never
// subtracted from one in another chain.
ChainKey chain_of(const CopilotUsageEntry& entry) { return {entry.session.view(), entry.model, entry.chain}; }

// Final order of increments: time first, key on a tie, so two increments at 1000 ms keyed "m1" and
// "n1" come out in that order.
bool by_time_then_key(const CopilotUsageEntry& a, const CopilotUsageEntry& b) {
    return std::tie(a.timestamp_ms, a.key) < std::tie(b.timestamp_ms, b.key);
}

}  // namespace

std::vector<CopilotUsageEntry> deduplicate_session_entries(std::vector<CopilotUsageEntry> entries) {
    // An entry keeps the slot of the first one with its key and takes the contents of a later one
    // whose time is not earlier. Keys "k" at 100, 200 and 150 leave the 200 entry in the first
    // slot, and of two equal-time entries the second wins.
    meterly_adapter_common::keep_first_by_key(
        entries, [](const CopilotUsageEntry& entry) { return std::string_view(entry.key); },
        [](const CopilotUsageEntry& kept, const CopilotUsageEntry& later) {
            return later.timestamp_ms >= kept.timestamp_ms;
        });
    return entries;
}

std::vector<CopilotUsageEntry> reconcile_session_state_entries(std::vector<CopilotUsageEntry> snapshots,
                                                               std::vector<CopilotUsageEntry> telemetry) {
    // Chains in ascending (session, model, chain) order; inside a chain by time, then position.
    std::vector<std::size_t> order(snapshots.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The sort is stable, so snapshots of one chain with equal times keep their input order, and
    // that order decides which one is subtracted from which.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tuple(chain_of(snapshots[a]), snapshots[a].timestamp_ms) <
               std::tuple(chain_of(snapshots[b]), snapshots[b].timestamp_ms);
    });

    // Holds the latest snapshot time per (session, model) across every chain. Its keys view
    // strings inside `snapshots`, which is not changed again before return.
    std::map<GroupKey, TimestampMs> latest;
    std::vector<CopilotUsageEntry> increments;
    for (std::size_t n = 0; n < order.size(); ++n) {
        const CopilotUsageEntry& current = snapshots[order[n]];
        // The first snapshot of a chain counts whole, even when it is below what an earlier chain
        // of the same model reached.
        const bool first = n == 0 || chain_of(snapshots[order[n - 1]]) != chain_of(current);
        const auto [seen, added] = latest.try_emplace(group_of(current), current.timestamp_ms);
        if (!added) seen->second = std::max(seen->second, current.timestamp_ms);

        CopilotUsageEntry step;
        // Gives this snapshot's value minus the previous snapshot of the same chain, through
        // saturating_sub. For example, inputs of 1000 then 1500 give 1000 then 500.
        const auto delta = [&](std::uint64_t CopilotUsageEntry::*field) {
            return first ? current.*field : saturating_sub(current.*field, snapshots[order[n - 1]].*field);
        };
        step.input = delta(&CopilotUsageEntry::input);
        step.output = delta(&CopilotUsageEntry::output);
        step.cache_write = delta(&CopilotUsageEntry::cache_write);
        step.cache_read = delta(&CopilotUsageEntry::cache_read);
        step.reasoning = delta(&CopilotUsageEntry::reasoning);
        step.remainder = delta(&CopilotUsageEntry::remainder);
        step.request_count = delta(&CopilotUsageEntry::request_count);
        // The OR is 0 only when every count is 0, so a snapshot that repeats its predecessor
        // yields no increment.
        if ((step.input | step.output | step.cache_write | step.cache_read | step.reasoning | step.remainder |
             step.request_count) == 0) {
            continue;
        }
        step.session = current.session;
        step.model = current.model;
        step.key = current.key;
        step.timestamp_ms = current.timestamp_ms;
        increments.push_back(std::move(step));
    }
    // The telemetry appended below stays out of this sort and keeps its own input order after all
    // increments.
    std::stable_sort(increments.begin(), increments.end(), by_time_then_key);

    // A telemetry entry stays only when it is later than the latest snapshot of its session and model.
    for (auto& entry : telemetry) {
        const auto it = latest.find(group_of(entry));
        // Telemetry at exactly the latest snapshot time counts as covered and is dropped; a group
        // with no snapshot keeps all its telemetry.
        if (it == latest.end() || entry.timestamp_ms > it->second) increments.push_back(std::move(entry));
    }
    return increments;
}

}  // namespace meterly_adapter_copilot::snapshots
