/*
 * Loads all Copilot usage: it lists the source files, parses each one with a single shared
 * FileReader according to its kind, then reconciles the shutdown snapshots with the telemetry
 * records and prices every entry that survives. A failure to list the files fails the whole load.
 */
#include "meterly_adapter_copilot/loader.hpp"

#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/loader_tail.hpp"
#include "meterly_adapter_copilot/parser.hpp"
#include "meterly_adapter_copilot/paths.hpp"
#include "meterly_adapter_copilot/snapshots.hpp"

namespace meterly_adapter_copilot::loader {

using paths::CopilotSourceKind;

meterly_core::Result<std::vector<LoadedEntry>> load_entries(const PricingMap& catalog) {
    auto files = paths::paths();
    if (!files) return std::unexpected(files.error());

    parser::FileReader reader;
    // One reader, and so one parser and one arena, serves every file in turn; the results follow
    // the order of the files, which the loop below relies on when it pairs them by index.
    auto results = meterly_adapter_common::read_each(*files, [&](const paths::CopilotSourceFile& file) {
        return file.kind == CopilotSourceKind::SessionState ? reader.parse_session_state_file(file.path)
                                                            : reader.parse_otel_file(file.path);
    });

    // Split by kind, each in file order.
    using PerFile = std::vector<parser::CopilotUsageEntry>;
    std::vector<PerFile> telemetry_files;
    std::vector<PerFile> snapshot_files;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const bool session_state = (*files)[i].kind == CopilotSourceKind::SessionState;
        if (!results[i]) continue;  // an unreadable file only loses its own entries
        (session_state ? snapshot_files : telemetry_files).push_back(std::move(*results[i]));
    }

    // Snapshots are de-duplicated first, so each key enters reconciliation once.
    auto reconciled = snapshots::reconcile_session_state_entries(
        snapshots::deduplicate_session_entries(meterly_adapter_common::flatten_results(std::move(snapshot_files))),
        meterly_adapter_common::flatten_results(std::move(telemetry_files)));
    std::vector<LoadedEntry> entries;
    entries.reserve(reconciled.size());
    // Each entry is priced against the catalog as it is converted.
    for (auto& entry : reconciled) entries.push_back(parser::to_loaded_entry(std::move(entry), catalog));
    return entries;
}

}  // namespace meterly_adapter_copilot::loader
