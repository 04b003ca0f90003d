/*
 * Finds where the Grok agent keeps its data: one data directory, the session files beneath it, and
 * a database file. data_dir takes a single root from the home variable, falling back to ".grok" in
 * the home directory. discover_session_files searches that root's "sessions" tree for files named
 * exactly updates.jsonl and pairs each with a summary.json beside it when that is a regular file.
 * It returns the pairs sorted by updates path. database_file reads neither the variable nor
 * data_dir; it looks only at the home directory's .grok/grok.db.
 */
#include "meterly_adapter_grok/paths.hpp"

#include "meterly_adapter_common/data_roots.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/path_components.hpp"
#include "meterly_adapter_common/path_order.hpp"
#include "meterly_core/home.hpp"

namespace meterly_adapter_grok::paths {

namespace fs = std::filesystem;

std::optional<fs::path> data_dir() {
    // The single form keeps the variable's value as one path, so a comma-separated value is not
    // split into a list. no_roots makes a missing home directory give no root instead of an error.
    static constexpr meterly_adapter_common::DataRootsRule kRule{
        .variable = kHomeVariable,
        .form = meterly_adapter_common::VariableForm::single,
        .defaults = {".grok"},
        .missing_home = meterly_adapter_common::MissingHome::no_roots,
    };
    auto roots = meterly_adapter_common::data_roots(kRule);
    // A failed lookup and an empty root list both give no directory, and any roots after the first
    // are ignored.
    if (!roots || roots->empty()) return std::nullopt;
    return std::move(roots->front());
}

std::vector<GrokSessionFiles> discover_session_files() {
    std::vector<GrokSessionFiles> sessions;
    const auto data = data_dir();
    if (!data) return sessions;
    std::vector<fs::path> found;
    // The search descends into nested folders; paths_test finds sessions/deep/er/updates.jsonl but
    // not an updates.jsonl placed directly in the data directory.
    meterly_adapter_common::collect_files_with_extension(*data / "sessions", "jsonl", found);
    for (auto& file : found) {
        // The extension filter also admits other .jsonl files, so each name is checked exactly
        // here.
        if (meterly_adapter_common::filename_text(file.native()) != "updates.jsonl") continue;
        GrokSessionFiles session{std::move(file), std::nullopt};
        fs::path summary =
            fs::path(meterly_adapter_common::parent_path_text(session.updates.native())) / "summary.json";
        std::error_code ec;
        // The error_code overload treats a stat failure as "no summary" rather than throwing, and
        // a directory named summary.json is not taken.
        if (fs::is_regular_file(summary, ec)) session.summary = std::move(summary);
        sessions.push_back(std::move(session));
    }
    // Sorting by the updates path makes the result independent of the order in which the directory
    // walk returns files.
    meterly_adapter_common::sort_by_path(sessions,
                                         [](const GrokSessionFiles& s) -> const fs::path& { return s.updates; });
    return sessions;
}

std::optional<fs::path> database_file() {
    const auto home = meterly_core::home::home_dir();
    if (!home) return std::nullopt;
    fs::path file = *home / ".grok" / "grok.db";
    std::error_code ec;
    // Any existing entry counts, not only regular files, and an error while checking counts as
    // absent.
    if (!fs::exists(file, ec)) return std::nullopt;
    return file;
}

}  // namespace meterly_adapter_grok::paths
