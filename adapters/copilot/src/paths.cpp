/*
 * Gathers the Copilot files to read as a deduplicated, path-sorted list tagged by kind. For each
 * base root from the home variable it takes the .jsonl files found under otel and each session
 * directory's events.jsonl. It then adds any exporter file named by its variable. Lookup and
 * filesystem errors skip that source rather than fail the result.
 */
#include "meterly_adapter_copilot/paths.hpp"

#include <algorithm>
#include <system_error>

#include "meterly_adapter_common/data_roots.hpp"
#include "meterly_adapter_common/files.hpp"
#include "meterly_adapter_common/path_order.hpp"

namespace meterly_adapter_copilot::paths {

namespace fs = std::filesystem;

namespace {

// Appends the file unless its path is already listed (the first kind stays).
void add_file(std::vector<CopilotSourceFile>& files, fs::path path, CopilotSourceKind kind) {
    // Duplicates are judged by same_path rather than operator==, with a linear scan on each
    // insert.
    const bool listed = std::any_of(files.begin(), files.end(), [&](const CopilotSourceFile& file) {
        return meterly_adapter_common::same_path(file.path, path);
    });
    if (!listed) files.push_back({std::move(path), kind});
}

}  // namespace

meterly_core::Result<std::vector<CopilotSourceFile>> paths() {
    namespace common = meterly_adapter_common;
    // Without a base directory the exporter file is all there is.
    static constexpr common::DataRootsRule kBaseRule{
        .variable = kHomeVariable,
        .form = common::VariableForm::single,
        .defaults = {".copilot"},
        .missing_home = common::MissingHome::no_roots,
    };
    // The exporter variable yields a root only when it names an existing regular file.
    static constexpr common::DataRootsRule kExporterRule{
        .variable = kExporterFileVariable,
        .form = common::VariableForm::single,
        .existing = common::Existing::regular_file,
    };
    std::vector<CopilotSourceFile> files;
    // With value_or, a failed root lookup gives no bases instead of an error.
    for (const fs::path& base : common::data_roots(kBaseRule).value_or(std::vector<fs::path>{})) {
        std::error_code ec;
        const fs::path otel = base / "otel";
        if (fs::is_directory(otel, ec)) {
            std::vector<fs::path> found;
            common::collect_files_with_extension(otel, "jsonl", found);
            for (auto& path : found) add_file(files, std::move(path), CopilotSourceKind::Otel);
        }
        // Each session directory (not a link to one) holds its events.jsonl.
        fs::directory_iterator it(base / "session-state", ec);
        // If session-state is missing, the constructor sets ec and the loop never runs; a failed
        // increment also ends it.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code entry_ec;
            // An entry whose type can't be read counts as not a directory and is skipped.
            if (!it->is_directory(entry_ec) || it->is_symlink(entry_ec)) continue;
            fs::path events = it->path() / "events.jsonl";
            if (fs::exists(events, entry_ec)) add_file(files, std::move(events), CopilotSourceKind::SessionState);
        }
    }
    // The exporter is added after all bases, so a path already found there keeps its earlier kind.
    for (fs::path& exporter : common::data_roots(kExporterRule).value_or(std::vector<fs::path>{})) {
        add_file(files, std::move(exporter), CopilotSourceKind::Otel);
    }
    // Sorting makes the result independent of directory iteration order.
    common::sort_by_path(files, [](const CopilotSourceFile& file) -> const fs::path& { return file.path; });
    return files;
}

}  // namespace meterly_adapter_copilot::paths
