#include "meterly_adapter_copilot/loader.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/utf8_lossy.hpp"
#include "meterly_adapter_copilot/paths.hpp"
#include "meterly_core/cost.hpp"
#include "meterly_core/logger.hpp"
#include "meterly_core/progress.hpp"
#include "meterly_core/saturating.hpp"
#include "meterly_core/string_map.hpp"

namespace meterly_adapter_copilot::loader {

namespace fs = std::filesystem;
using meterly_core::saturating_add;
using meterly_core::saturating_sub;
using meterly_core::date_utils::TimestampMs;
using paths::CopilotSourceKind;

namespace {

using GroupKey = std::pair<std::string_view, std::string_view>;  // session, model

GroupKey group_of(const CopilotUsageEntry& entry) { return {entry.session.view(), entry.model}; }

bool by_time_then_key(const CopilotUsageEntry& a, const CopilotUsageEntry& b) {
    return std::tie(a.timestamp_ms, a.key) < std::tie(b.timestamp_ms, b.key);
}

}  // namespace

std::vector<CopilotUsageEntry> deduplicate_session_entries(std::vector<CopilotUsageEntry> entries) {
    meterly_core::StringMap<std::size_t> position_of_key;
    std::vector<CopilotUsageEntry> kept;
    kept.reserve(entries.size());
    for (auto& entry : entries) {
        const auto [it, inserted] = position_of_key.try_emplace(entry.key, kept.size());
        if (inserted) {
            kept.push_back(std::move(entry));
        } else if (entry.timestamp_ms >= kept[it->second].timestamp_ms) {
            kept[it->second] = std::move(entry);
        }
    }
    return kept;
}

std::vector<CopilotUsageEntry> reconcile_session_state_entries(std::vector<CopilotUsageEntry> snapshots,
                                                               std::vector<CopilotUsageEntry> telemetry) {
    // Groups in ascending (session, model) order; inside a group by time, then position.
    std::vector<std::size_t> order(snapshots.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tuple(group_of(snapshots[a]), snapshots[a].timestamp_ms) <
               std::tuple(group_of(snapshots[b]), snapshots[b].timestamp_ms);
    });

    std::map<GroupKey, TimestampMs> latest;
    std::vector<CopilotUsageEntry> increments;
    for (std::size_t n = 0; n < order.size(); ++n) {
        const CopilotUsageEntry& current = snapshots[order[n]];
        const bool first = n == 0 || group_of(snapshots[order[n - 1]]) != group_of(current);
        const bool last = n + 1 == order.size() || group_of(snapshots[order[n + 1]]) != group_of(current);
        if (last) latest[group_of(current)] = current.timestamp_ms;

        CopilotUsageEntry step;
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
        if ((step.input | step.output | step.cache_write | step.cache_read | step.reasoning | step.remainder |
             step.request_count) == 0) {
            continue;
        }
        step.timestamp = current.timestamp;
        step.session = current.session;
        step.model = current.model;
        step.key = current.key;
        step.timestamp_ms = current.timestamp_ms;
        increments.push_back(std::move(step));
    }
    std::stable_sort(increments.begin(), increments.end(), by_time_then_key);

    // A telemetry entry stays only when it is later than the latest snapshot of its session and model.
    for (auto& entry : telemetry) {
        const auto it = latest.find(group_of(entry));
        if (it == latest.end() || entry.timestamp_ms > it->second) increments.push_back(std::move(entry));
    }
    return increments;
}

LoadedEntry usage_entry_to_loaded(CopilotUsageEntry&& entry, CostMode cost_mode, const PricingMap& catalog) {
    LoadedEntry loaded;
    auto& usage = loaded.entry.message.usage;
    usage.input_tokens = entry.input;
    usage.output_tokens = entry.output;
    usage.cache_creation_input_tokens = entry.cache_write;
    usage.cache_read_input_tokens = entry.cache_read;
    loaded.reasoning_tokens = entry.remainder;

    meterly_core::types::TokenUsage pricing_usage = usage;
    pricing_usage.output_tokens = saturating_add(entry.output, entry.remainder);
    loaded.cost_usd = meterly_core::cost::calculate_cost_for_usage_at(entry.model, pricing_usage, std::nullopt,
                                                                      entry.timestamp_ms, cost_mode, &catalog);
    loaded.missing_pricing_model =
        meterly_core::cost::missing_pricing_model_for_usage(entry.model, pricing_usage, false, cost_mode, &catalog);

    loaded.entry.message.model = entry.model;
    loaded.model = std::move(entry.model);
    loaded.entry.message.id = std::move(entry.key);
    loaded.entry.timestamp = std::move(entry.timestamp);
    loaded.entry.session_id = entry.session.str();
    loaded.session_key = std::move(entry.session);
    loaded.timestamp_ms = entry.timestamp_ms;
    return loaded;
}

meterly_core::Result<std::vector<LoadedEntry>> load_entries_inner(const SharedArgs& args, const PricingMap& catalog) {
    auto files = paths::paths();
    if (!files) return std::unexpected(files.error());

    parser::FileReader reader;
    auto results = meterly_adapter_common::read_files_parallel(
        *files, args.sequential_reads, [&](const paths::CopilotSourceFile& file) {
            return file.kind == CopilotSourceKind::SessionState ? reader.parse_session_state_file(file.path)
                                                                : reader.parse_otel_file(file.path);
        });

    std::vector<CopilotUsageEntry> telemetry;
    std::vector<CopilotUsageEntry> snapshots;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const bool session_state = (*files)[i].kind == CopilotSourceKind::SessionState;
        if (!results[i]) {
            meterly_core::logger::debug_log(args, std::string("Failed to read Copilot ") +
                                                      (session_state ? "session-state" : "OTEL") + " file " +
                                                      meterly_adapter_common::utf8_lossy((*files)[i].path.native()) +
                                                      ": " + results[i].error().message);
            continue;
        }
        auto& into = session_state ? snapshots : telemetry;
        std::move(results[i]->begin(), results[i]->end(), std::back_inserter(into));
    }

    auto reconciled =
        reconcile_session_state_entries(deduplicate_session_entries(std::move(snapshots)), std::move(telemetry));
    std::vector<LoadedEntry> entries;
    entries.reserve(reconciled.size());
    for (auto& entry : reconciled) entries.push_back(usage_entry_to_loaded(std::move(entry), args.cost_mode, catalog));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LoadedEntry& a, const LoadedEntry& b) { return a.timestamp_ms < b.timestamp_ms; });
    return entries;
}

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const SharedArgs& args, const PricingMap& catalog) {
    return meterly_core::progress::track_usage_load("GitHub Copilot CLI", args.quiet,
                                                    [&] { return load_entries_inner(args, catalog); });
}

}  // namespace meterly_adapter_copilot::loader
